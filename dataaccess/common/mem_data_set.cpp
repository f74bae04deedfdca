// TMemDataSet: binding to the record store and the service, preparing,
// opening and closing, field definitions from the store's descriptors.
#include "dataaccess/common/mem_data_set.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace dataaccess {

using namespace platform;

namespace {
constexpr const char* kUnit = "MemDS";
constexpr const char16_t* SDataSetNotPrepared = u"DataSet is not prepared";
constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";

std::unique_ptr<TDataSetService> MakeBaseService(TMemDataSet* owner) {
  return std::make_unique<TDataSetService>(owner);
}
}  // namespace

// Each record type sets one bit. The constructor's default set (modified, inserted, unmodified)
// gives the bits for isUpdated, isAppended and isUnmodified, so deleted records stay out of the
// mask; an empty set gives 0.
TItemTypes ItemTypesOf(TUpdateRecordTypes types) {
  TItemTypes result = 0;
  if (types.Contains(rtModified)) result |= ItemTypeBit(isUpdated);
  if (types.Contains(rtInserted)) result |= ItemTypeBit(isAppended);
  if (types.Contains(rtDeleted)) result |= ItemTypeBit(isDeleted);
  if (types.Contains(rtUnmodified)) result |= ItemTypeBit(isUnmodified);
  return result;
}

PLATFORM_CLASS_INFO(TMemDataSet) {}

TMemDataSet::TMemDataSet(TComponent* owner)
    : TDataSet(owner), update_record_types_{rtModified, rtInserted, rtUnmodified} {}

// Destroying comes first so that UnPrepare sees csDestroying and leaves the field definitions
// alone. The store is freed before the service because its handlers look the service up through
// this object. UnPrepare may raise, and an exception must not leave a destructor.
TMemDataSet::~TMemDataSet() {
  Destroying();
  Close();
  try {
    UnPrepare();
  } catch (...) {
    // nothing to report to while being destroyed
  }
  data_.reset();
  data_set_service_.reset();
}

void TMemDataSet::CheckData() const { DA_ASSERT(kUnit, data_ != nullptr); }

// ---- Record store and service -----------------------------------------------------

void TMemDataSet::CreateData() { AttachData(std::make_unique<TMemData>()); }

// Takes ownership of the store and hands it the options kept here, so values set before a store
// existed still reach it. A null pointer just drops the old store.
void TMemDataSet::AttachData(std::unique_ptr<TData> data) {
  data_ = std::move(data);
  if (data_ == nullptr) return;
  data_->SetCachedUpdates(cached_updates_);
  data_->SetLocalUpdate(local_update_);
  data_->SetSparseArrays(sparse_arrays_);
  data_->SetFilterItemTypes(ItemTypesOf(update_record_types_));
  if (auto* mem = dynamic_cast<TMemData*>(data_.get())) mem->SetIndexFieldNames(index_field_names_);
  // The service is looked up at each event, not captured, because CheckDataSetService may replace
  // it while the store lives on. Without a service or an updater the event is ignored.
  auto updater = [this]() { return data_set_service_ != nullptr ? data_set_service_->Updater() : nullptr; };
  data_->SetOnAppend([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleAppend();
  });
  data_->SetOnDelete([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleDelete();
  });
  data_->SetOnUpdate([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleUpdate();
  });
  data_->SetOnApplyRecord([updater](TUpdateRecKind kind, TUpdateRecAction& action, bool last_item) {
    if (TDataSetUpdater* u = updater()) u->HandleApplyRecord(kind, action, last_item);
  });
  data_->SetOnCacheChanged([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleCacheChanged();
  });
  data_->SetOnCacheApplied([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleCacheApplied();
  });
  data_->SetOnCacheCanceled([updater] {
    if (TDataSetUpdater* u = updater()) u->HandleCacheCanceled();
  });
  // These two bypass the updater: the data set itself adds the descriptors of its calculated
  // fields and computes their values.
  data_->SetOnGetCachedFields([this] { CreateCalcFieldDescs(); });
  data_->SetOnGetCachedBuffer([this](void* buffer, void* source) { FillCachedCalcFields(buffer, source); });
}

// The service class is represented by a factory function, which CheckDataSetService calls with
// this data set as owner.
TDataSetServiceClass TMemDataSet::GetDataSetServiceClass() const { return &MakeBaseService; }

// The exact type is compared, so a class derived from TDataSetService does not match. A data set
// that overrides GetDataSetServiceClass has to override this too, or CheckDataSetService would
// build a new service on each call.
bool TMemDataSet::IsDataSetServiceOfClass(const TDataSetService* service) const {
  return typeid(*service) == typeid(TDataSetService);
}

// Keeps a service of the right class and otherwise replaces it. The updater is made before the
// service is installed, so store events do not reach a service still being set up.
void TMemDataSet::CheckDataSetService() {
  if (data_set_service_ != nullptr && IsDataSetServiceOfClass(data_set_service_.get())) return;
  data_set_service_.reset();
  std::unique_ptr<TDataSetService> service = GetDataSetServiceClass()(this);
  service->MakeUpdater();
  SetDataSetService(std::move(service));
}

void TMemDataSet::SetDataSetService(std::unique_ptr<TDataSetService> service) {
  data_set_service_ = std::move(service);
}

void TMemDataSet::ReopenRecordStore() { data_->Reopen(); }

const TDataTypesMap& TMemDataSet::GetDataTypesMapClass() const {
  static const TDataTypesMap map;
  return map;
}

TFieldType TMemDataSet::GetFieldTypeOf(TDataTypeCode data_type) const {
  return GetDataTypesMapClass().GetFieldType(data_type);
}

TFieldType TMemDataSet::GetFieldTypeOfDesc(TFieldDesc* field_desc) const {
  return GetFieldTypeOf(field_desc->DataType());
}

// ---- Preparing -----------------------------------------------------------------------

void TMemDataSet::Prepare() {
  if (data_ == nullptr) CreateData();
  // CreateData can be overridden, so the store may still be null here; then nothing is prepared.
  if (Prepared() || data_ == nullptr) return;
  data_->Prepare();
  CheckDataSetService();
  data_set_service_->AfterDataPrepared();
  BuildFieldDefs();
}

// An open data set is closed first. The calculated field mapping holds plain pointers to
// descriptors owned by the store, so it is emptied along with them. Marking the definitions as not
// updated makes the next BuildFieldDefs rebuild them.
void TMemDataSet::UnPrepare() {
  if (Active()) Close();
  if (data_ != nullptr) data_->UnPrepare();
  calc_fields_mapping_.clear();
  if (!ComponentState().Contains(csDestroying)) FieldDefs()->SetUpdated(false);
}

void TMemDataSet::CheckPrepared() {
  if (!Prepared()) DatabaseError(SDataSetNotPrepared);
}

void TMemDataSet::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

// A real change closes and unprepares the data set before the store learns of it, so the next
// Prepare works under the new setting throughout. Setting the same value leaves an open data set
// untouched.
void TMemDataSet::SetSparseArrays(bool value) {
  if (sparse_arrays_ == value) return;
  UnPrepare();
  sparse_arrays_ = value;
  if (data_ != nullptr) data_->SetSparseArrays(value);
}

// ---- Opening and closing ---------------------------------------------------------------

bool TMemDataSet::IsCursorOpen() const { return data_ != nullptr && data_->Active(); }

// The order matters: the opened store supplies descriptors, the definitions are built from them,
// fields are created or checked against the definitions and then bound. Only after that are cached
// calculated values filled, rows sorted, buffer offsets computed and the filter installed.
void TMemDataSet::InternalOpen() {
  if (data_ == nullptr) CreateData();
  CheckData();
  data_->Open();
  CheckDataSetService();
  data_set_service_->AfterDataPrepared();
  BuildFieldDefs();
  if (DefaultFields()) {
    CreateFields();
  } else {
    // Fields that were set up beforehand are kept, but string fields take the size the store
    // reports now, after their compatibility has been checked. Definitions without a matching data
    // field are passed over.
    for (int i = 0; i < FieldDefs()->Count(); ++i) {
      TFieldDef* def = FieldDefs()->Items(i);
      if (def->DataType() != ftString) continue;
      TField* field = FindField(def->Name());
      if (field == nullptr || field->FieldKind() != fkData) continue;
      CheckFieldCompatibility(field, def);
      field->SetSize(def->Size());
    }
  }
  if (number_range_ && data_set_service_ != nullptr) {
    for (int i = 0; i < FieldDefs()->Count(); ++i) data_set_service_->SetNumberRange(FieldDefs()->Items(i));
  }
  BindFields(true);
  auto* mem = dynamic_cast<TMemData*>(data_.get());
  // CreateCalcFieldDescs appends its descriptors after the existing ones, so the last descriptor
  // tells whether cached calculated fields are present. The two null arguments mean the whole
  // list.
  if (mem != nullptr && data_->FieldCount() > 0 &&
      data_->Fields().Items(data_->FieldCount() - 1)->FieldDescKind() == fdkCached) {
    mem->UpdateCachedBuffer(nullptr, nullptr);
  }
  // Sorting follows the filling of cached values, so a sort column that is a cached calculated
  // field is compared on its computed value.
  if (mem != nullptr && mem->IndexFields().Count() > 0) mem->SortItems();

  SetBookmarkSize(static_cast<int>(sizeof(TRecBookmark)));
  // A record buffer holds the record, the calculated area unless it is cached, the record info and
  // the bookmark. With RecordSize 100 and CalcRecordSize 20, rec_info_ofs_ is 120 and
  // bookmark_ofs_ 127; with cached calculated fields they are 100 and 107.
  rec_info_ofs_ = data_->RecordSize() + (cache_calc_fields_ ? 0 : data_->CalcRecordSize());
  bookmark_ofs_ = rec_info_ofs_ + 7;
  rec_buf_size_ = bookmark_ofs_ + static_cast<int>(sizeof(TRecBookmark));
  in_cache_processing_ = false;
  narrow_int8_ = false;
  for (const auto& d : data_->Fields()) narrow_int8_ = narrow_int8_ || (d->DataType() == dcInt8 && d->Size() == 1);
  // FilterUpdated discards filter results already kept in the items, so each row is judged again
  // by the filter just installed.
  if (Filtered()) {
    InstallFilter();
    data_->FilterUpdated();
  }
}

// Fields are unbound, and default ones destroyed, while the store is still open. If the store
// stays prepared after closing, its descriptors survive and the mapping to them is kept.
void TMemDataSet::InternalClose() {
  if (data_ == nullptr) return;
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  data_->Close();
  if (!data_->Prepared()) calc_fields_mapping_.clear();
}

// The buffer for the old record is allocated after the base call because InternalOpen computes the
// buffer size. A query for field information alone needs no such buffer.
void TMemDataSet::OpenCursor(bool info_query) {
  TDataSet::OpenCursor(info_query);
  if (!info_query && IsCursorOpen()) {
    if (old_rec_buf_ != nullptr) FreeRecordBuffer(old_rec_buf_);
    old_rec_buf_ = AllocRecordBuffer();
  }
}

void TMemDataSet::CloseCursor() {
  if (data_ != nullptr) {
    TRecordBuffer active = ActiveBuffer();
    // An insert or edit in progress may hold complex values in the active buffer. They are
    // released here, before the base call closes the store and while the flags still tell which
    // case applies.
    if (data_->HasComplexFields() && active != nullptr) {
      if (in_inserting_) {
        FreeRecBufComplexFields(active, true);
        data_->FreeComplexFields(active, true);
      }
      if (in_editing_) {
        FreeRecBufComplexFields(active, false);
        data_->FreeComplexFields(active, false);
      }
    }
    in_inserting_ = false;
    in_editing_ = false;
    DropDeferredPost();
    if (old_rec_buf_ != nullptr) FreeRecordBuffer(old_rec_buf_);
  }
  TDataSet::CloseCursor();
}

void TMemDataSet::InternalRefresh() {
  // The loop covers one buffer beyond BufferRecordCount but never goes past index BufferCount.
  // With 3 records and 10 buffers it visits 0 to 3; with 10 and 10 it visits 0 to 10. Complex
  // values are released before the store replaces its rows.
  for (int i = 0; i <= BufferRecordCount() && i < BufferCount() + 1; ++i) {
    if (TRecordBuffer b = Buffers(i)) FreeRecBufComplexFields(b, true);
  }
  ReopenRecordStore();
  auto* mem = dynamic_cast<TMemData*>(data_.get());
  // Reopening reads the rows anew, so the local order has to be applied again.
  if (mem != nullptr && mem->IndexFields().Count() > 0) mem->SortItems();
}

void TMemDataSet::DoAfterOpen() {
  TDataSet::DoAfterOpen();
  DataEvent(deDataSetChange, 0);
}

void TMemDataSet::InternalHandleException() { HandleCurrentException(); }

TClass TMemDataSet::GetFieldClass(TFieldType type) const {
  // The service is created on demand even for this const query, hence the cast.
  auto* self = const_cast<TMemDataSet*>(this);
  self->CheckDataSetService();
  return data_set_service_->FieldClassOf(type);
}

void TMemDataSet::DataEvent(TDataEvent event, intptr_t info) { HandleDataEvent(event, info); }

// The qualified call goes straight to the base. An unqualified one would return through the
// override above and recurse without end.
void TMemDataSet::HandleDataEvent(TDataEvent event, intptr_t info) { TDataSet::DataEvent(event, info); }

// ---- Field definitions -----------------------------------------------------------------

void TMemDataSet::InternalInitFieldDefs() {
  if (data_ == nullptr) CreateData();
  CheckData();
  if (data_->Active()) return;
  // The names known before are compared by position with those read afresh, and a difference
  // discards the definitions. Going from ID, NAME to NAME, ID counts as a change at index 0. If
  // the definitions were not up to date, the list stays empty and any descriptor at all counts as
  // a change.
  std::vector<String> names;
  if (FieldDefs()->Updated()) {
    for (const auto& d : data_->Fields()) names.push_back(d->Name());
  }
  data_->ExplicitInitFields();
  bool changed = static_cast<int>(names.size()) != data_->FieldCount();
  for (size_t i = 0; !changed && i < names.size(); ++i) changed = names[i] != data_->Fields().Items(int(i))->Name();
  if (changed) FieldDefs()->SetUpdated(false);
  CheckDataSetService();
  data_set_service_->AfterDataPrepared();
  BuildFieldDefs();
}

// Text of length 0 gets size 1, while byte fields keep their length even when it is 0. Other types
// answer 0; for BCD types BuildFieldDefs sets the scale as the size afterwards.
int TMemDataSet::GetFieldDefSize(TFieldType field_type, TFieldDesc* field_desc) {
  switch (field_type) {
    case ftString:
    case ftWideString:
    case ftGuid:
      return field_desc->Length() == 0 ? 1 : field_desc->Length();
    case ftBytes:
    case ftVarBytes:
      return field_desc->Length();
    default:
      return 0;
  }
}

String TMemDataSet::GetChildFieldName(TFieldDef*, int index) { return IntToStr(index); }

void TMemDataSet::BuildFieldDefs() {
  CheckData();
  TFieldDefs* defs = FieldDefs();
  // Definitions that are up to date are kept, so a caller that wants a rebuild must first call
  // SetUpdated(false).
  if (defs->Updated()) return;
  defs->BeginUpdate();
  // EndUpdate runs from a destructor so that it also matches BeginUpdate when an unsupported type
  // raises in the loop. In that case SetUpdated at the end is skipped and a later call builds
  // again.
  struct EndUpdate {
    TFieldDefs* defs;
    ~EndUpdate() { defs->EndUpdate(); }
  };
  {
    EndUpdate end_update{defs};
    defs->Clear();
    // A child's path may be a column's name too: the column keeps it.
    std::vector<const String*> column_names;
    for (const auto& d : data_->Fields()) {
      if (d->FieldDescKind() == fdkData && !d->HasParent()) column_names.push_back(&d->Name());
    }
    // A name is taken if a definition already has it or if any top-level column bears it,
    // including columns the loop has yet to reach.
    auto taken = [&](const String& name) {
      return defs->IndexOf(name) >= 0 ||
             std::any_of(column_names.begin(), column_names.end(), [&](const String* n) { return AnsiSameText(*n, name); });
    };
    for (const auto& d : data_->Fields()) {
      TFieldDesc* desc = d.get();
      if (desc->HiddenObject() || desc->FieldDescKind() != fdkData) continue;
      // Elements of composite values are offered flat, under their path,
      // since the class library's object fields are not part of this layer.
      const bool child = desc->HasParent() && !desc->ParentField()->HiddenObject();
      TFieldType type = GetFieldTypeOfDesc(desc);
      if (type == ftUnknown) DatabaseError(SDataTypeNotSupported, this);
      // The composite value itself gets no definition; its elements have descriptors of their own
      // and are added in their turn.
      if (type == ftADT || type == ftArray) continue;
      const int size = GetFieldDefSize(type, desc);
      String name = child ? desc->ActualName() : desc->Name();
      // If an element's path X is taken, X_1 is tried, then X_2, until a free name is found.
      if (child && taken(name)) {
        int k = 1;
        while (taken(desc->ActualName() + u"_" + IntToStr(k))) ++k;
        name = desc->ActualName() + u"_" + IntToStr(k);
      }
      // A required column is marked as such only while local constraints are on.
      TFieldDef* def = defs->Add(name, type, size, desc->Required() && local_constraints_);
      // The number ties a definition to its descriptor, since skipped descriptors make the
      // positions differ. If the second of three is hidden, definitions 0 and 1 carry numbers 1
      // and 3.
      def->SetFieldNo(desc->FieldNo());
      TFieldAttributes attributes = def->Attributes();
      if (desc->ReadOnly()) attributes.Include(faReadonly);
      if (desc->Hidden()) attributes.Include(faHiddenCol);
      if (desc->Fixed()) attributes.Include(faFixed);
      def->SetAttributes(attributes);
      switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftFloat:
        case ftLargeint:
          def->SetPrecision(desc->Length());
          break;
        case ftBCD:
        case ftFMTBcd:
          // Length 10 and scale 2 become precision 10 and size 2.
          def->SetPrecision(desc->Length());
          def->SetSize(desc->Scale());
          break;
        default:
          break;
      }
    }
  }
  // Without descriptors the definitions stay marked as not updated, so the next call tries again.
  defs->SetUpdated(data_->FieldCount() > 0);
}

// Tries the field number first (number 3 is descriptor 2), then the field's index when default
// fields match the descriptors in count, and the name last. A data field matches by Name only;
// other kinds match only non-data descriptors, by Name or ActualName. Answers nullptr when nothing
// fits.
TFieldDesc* TMemDataSet::GetFieldDesc(const TField* field) const {
  DA_ASSERT_MSG(kUnit, data_ != nullptr, u"FIRecordSet must be setted to this time");
  DA_ASSERT_MSG(kUnit, field != nullptr, u"Field cannot be nil");
  DA_ASSERT_MSG(kUnit, field->DataSet() == this || field->DataSet() == nullptr, u"Wrong DataSet");
  const TFieldDescs& descs = data_->Fields();
  if (field->FieldNo() >= 1 && field->FieldNo() <= descs.Count()) return descs.Items(field->FieldNo() - 1);
  if (DefaultFields() && FieldCount() == descs.Count() && field->Index() >= 0) return descs.Items(field->Index());
  for (const auto& d : descs) {
    const bool data_kind = d->FieldDescKind() == fdkData;
    if (field->FieldKind() == fkData) {
      if (AnsiSameText(d->Name(), field->FieldName())) return d.get();
    } else if (!data_kind) {
      if (AnsiSameText(d->Name(), field->FieldName()) || AnsiSameText(d->ActualName(), field->FieldName()))
        return d.get();
    }
  }
  return nullptr;
}

TFieldDesc* TMemDataSet::GetFieldDesc(const String& field_name) const {
  CheckData();
  return data_->FindField(field_name);
}

// Unlike GetFieldDesc, raises when the field has no descriptor, so callers can use the number
// directly.
int TMemDataSet::GetFieldDescNo(const TField* field) const {
  TFieldDesc* desc = GetFieldDesc(field);
  if (desc == nullptr) throw Exception(Format(u"Field %s not found", {field->FieldName()}));
  return desc->FieldNo();
}

// ---- Calculated fields held in the record store -----------------------------------------

void TMemDataSet::CreateCalcFieldDescs() {
  // The mapping is rebuilt from scratch each time. Default fields are created from the
  // definitions, so they include no calculated or lookup fields to describe.
  calc_fields_mapping_.clear();
  if (DefaultFields() || data_ == nullptr) return;
  const TDataTypesMap& map = GetDataTypesMapClass();
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()->Fields(i);
    if (field->FieldKind() != fkCalculated && field->FieldKind() != fkLookup) continue;
    std::unique_ptr<TFieldDesc> desc = data_->GetFieldDescType()();
    desc->SetName(field->FullName());
    desc->SetActualName(field->FullName());
    // Numbers continue after the existing descriptors: with 5 present the first new one gets 6
    // and, as it is added before the next pass, the second gets 7. Lookups rely on the number
    // being the position plus one.
    desc->SetFieldNo(static_cast<uint16_t>(data_->FieldCount() + 1));
    const TDataTypeCode data_type = map.GetDataType(field->DataType());
    desc->SetDataType(data_type);
    int size = field->DataSize();
    // Some types take a different size in the store than in the field. A date of 4 bytes takes 8,
    // and a wide string of size 20 takes 42: two bytes per character and two for the terminator.
    switch (field->DataType()) {
      case ftDate:
      case ftTime:
        size *= 2;
        break;
      case ftWideString:
        size = field->Size() * 2 + 2;
        break;
      case ftByte:
      case ftLongWord:
      case ftSingle:
      case ftExtended:
        // Held in the store's form of the type, converted on reads and writes.
        size = static_cast<int>(DefaultFieldSize(data_type, 0));
        break;
      default:
        break;
    }
    desc->SetSize(static_cast<uint32_t>(size));
    desc->SetLength(static_cast<uint16_t>(field->Size()));
    // The kind decides where values live: cached ones are kept with the stored items and filled
    // through FillCachedCalcFields, the others in the calculated area of each record buffer.
    desc->SetFieldDescKind(cache_calc_fields_ ? fdkCached : fdkCalculated);
    // The store owns the descriptor from here on; the mapping only refers to it.
    TFieldDesc* added = data_->Fields().Add(std::move(desc));
    calc_fields_mapping_.push_back({field, added});
  }
}

// Calculates in a scratch buffer laid out like a full record buffer, then copies the record and
// its calculated values back to the item. The record is read from source, or from buffer itself
// when source is null.
void TMemDataSet::FillCachedCalcFields(void* buffer, void* source) {
  if (CalcFieldsSize() <= 0 || data_ == nullptr) return;
  const size_t record_size = static_cast<size_t>(data_->RecordSize());
  const size_t calc_size = static_cast<size_t>(data_->CalcRecordSize());
  // InternalOpen fills cached values before it sets rec_buf_size_, so the size needed is also
  // computed here and the larger one is used.
  const size_t size = std::max<size_t>(record_size + calc_size + 7 + sizeof(TRecBookmark),
                                       static_cast<size_t>(rec_buf_size_));
  std::vector<uint8_t> scratch(size);
  std::memcpy(scratch.data(), source != nullptr ? source : buffer, record_size);
  GetCalcFields(scratch.data());
  std::memcpy(buffer, scratch.data(), record_size + calc_size);
}

// Mapped calculated fields are found by pointer. Any other field goes through GetFieldDescNo,
// which raises if it has no descriptor.
TFieldDesc* TMemDataSet::CalcFieldDesc(const TField* field) const {
  for (const CalcFieldMapping& m : calc_fields_mapping_) {
    if (m.field == field) return m.field_desc;
  }
  const int no = GetFieldDescNo(field);
  return data_->Fields().Items(no - 1);
}

// ---- Options ---------------------------------------------------------------------------

void TMemDataSet::AssignTo(TPersistent* dest) {
  // Only these three options are passed on, through the setters of the target. A target of another
  // class is left to the base.
  if (auto* other = dynamic_cast<TMemDataSet*>(dest)) {
    other->SetCachedUpdates(cached_updates_);
    other->SetLocalConstraints(local_constraints_);
    other->SetLocalUpdate(local_update_);
    return;
  }
  TDataSet::AssignTo(dest);
}

void TMemDataSet::SaveToXML(TStream& stream) {
  CheckDataSetService();
  data_set_service_->SaveToXML(stream);
}

void TMemDataSet::SaveToXML(const String& file_name) {
  TSafeFile file(file_name);
  SaveToXML(file.Stream());
  // Reached only when writing succeeded; an exception from SaveToXML leaves the file uncommitted.
  file.Commit();
}

}  // namespace dataaccess
