// TMemDataSet: navigation and editing over the record store's cursor, the
// deferred post, the local filter, IndexFieldNames and the search
// operations (Locate, LocateEx, Lookup, FindRecord).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"
#include "platform/db/blob_field.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace dataaccess {

using namespace platform;

namespace {
// Passed to DA_ASSERT in this unit to say where a failed check came from.
constexpr const char* kUnit = "MemDS";
constexpr const char16_t* SCannotConvertType = u"Cannot convert type";

// Frees the key buffers of a search on every exit.
struct KeyBuffers {
  // One slot per search key. A slot left null stands for a null key, so the pointer is tested as
  // well as read during the search.
  std::vector<void*> items;
  ~KeyBuffers() {
    for (void* p : items) Marshal::FreeHGlobal(p);
  }
};

bool IsIntegerField(const TFieldDesc* desc) {
  switch (desc->DataType()) {
    case dcInt8: case dcInt16: case dcInt32: case dcUInt16: case dcUInt32: case dcInt64: return true;
    default: return false;
  }
}

// A number key with a fraction, for an integer field: the key becomes its
// whole part and `fraction` is set. It then lies just above that whole part,
// so it matches no row and still orders between its neighbours.
void SplitFractionalKey(Variant& value, const TFieldDesc* desc, bool& fraction) {
  // Cleared first, because each early return below means the key keeps its value. Text and
  // whole-number variants leave here and are judged by IntegerKeyRange instead.
  fraction = false;
  if (!IsIntegerField(desc) || VarIsNullOrEmpty(value) || VarIsStr(value) || VarIsOrdinal(value) ||
      !VarIsNumeric(value))
    return;
  const double d = value.AsDouble();
  // Infinities are left as they are, and IntegerKeyRange then places them outside the range.
  if (!std::isfinite(d) || d == std::floor(d)) return;
  // Rounded down, not toward zero, so that "just above the whole part" also holds for negatives:
  // 2.5 becomes 2, and -2.5 becomes -3, which still orders between -3 and -2.
  value = Variant(std::floor(d));
  fraction = true;
}

// Where a number key lies against an integer field's range: -1 below every
// value the field holds, 1 above every one, 0 within (or no integer field,
// or a text compared as text). Such a key matches nothing.
int IntegerKeyRange(const Variant& value, const TFieldDesc* desc, bool convert_strings) {
  int64_t low;
  int64_t high;
  switch (desc->DataType()) {
    case dcInt8: low = INT8_MIN; high = INT8_MAX; break;
    case dcInt16: low = INT16_MIN; high = INT16_MAX; break;
    case dcInt32: low = INT32_MIN; high = INT32_MAX; break;
    case dcUInt16: low = 0; high = UINT16_MAX; break;
    case dcUInt32: low = 0; high = UINT32_MAX; break;
    case dcInt64: low = INT64_MIN; high = INT64_MAX; break;
    default: return 0;
  }
  // The inclusive test shared by the branches below: for dcInt8, -129 gives -1, 127 gives 0 and
  // 128 gives 1.
  auto place = [&](int64_t v) { return v < low ? -1 : (v > high ? 1 : 0); };
  if (VarIsNullOrEmpty(value)) return 0;
  // A text is measured only when it will be compared as a number. One that does not parse counts
  // as within range here; KeyValueToBuffer then throws on it and the search ends as not found.
  if (VarIsStr(value)) {
    int64_t v;
    if (!convert_strings || !TryStrToInt64(value.AsString(), v)) return 0;
    return place(v);
  }
  // Unsigned 64-bit values are kept out of this branch, since those above INT64_MAX do not fit the
  // signed result; they take the double path below.
  if (VarIsOrdinal(value) && value.VarType() != varUInt64) return place(value.AsInt64());
  if (!VarIsNumeric(value)) return 0;
  // Floats, currency and unsigned 64-bit values, rounded as the key is.
  const double d = std::nearbyint(value.AsDouble());
  if (d < static_cast<double>(low)) return -1;
  // INT64_MAX has no exact double and rounds up to 2^63, so "d > high" alone would let 2^63
  // through to a cast that overflows. The literal is that 2^63 and catches it first.
  if (d >= 9223372036854775808.0 || d > static_cast<double>(high)) return 1;
  return place(static_cast<int64_t>(d));
}
}  // namespace

// ---- Moving and editing steps -------------------------------------------------------------

void TMemDataSet::InternalFirst() { data_->SetToBegin(); }

void TMemDataSet::InternalLast() { data_->SetToEnd(); }

// The store takes a non-const pointer, hence the cast. Append and insert differ in the store call
// they reach.
void TMemDataSet::InternalAddRecord(const void* buffer, bool append) {
  void* rec = const_cast<void*>(buffer);
  if (append) {
    data_->AppendRecord(rec);
  } else {
    data_->InsertRecord(rec);
  }
}

// Ends a deferred post: clears the flag and gives up the snapshot that DeferredPost took. The
// complex fields go before the memory that refers to them, and the pointer is nulled so that a
// repeated call returns early.
void TMemDataSet::DropDeferredPost() {
  in_deferred_post_ = false;
  if (old_deferred_post_buf_ == nullptr) return;
  FreeRecBufComplexFields(old_deferred_post_buf_, false);
  delete[] old_deferred_post_buf_;
  old_deferred_post_buf_ = nullptr;
}

// A snapshot from an earlier record must not survive into the new one, so it is dropped before the
// insert flag is raised.
void TMemDataSet::InternalInsert() {
  DropDeferredPost();
  in_inserting_ = true;
}

// Starts an edit without an old snapshot. What the active buffer holds in complex fields is
// released before the store is given that buffer for editing.
void TMemDataSet::InternalEdit() {
  DropDeferredPost();
  in_editing_ = true;
  FreeRecBufComplexFields(ActiveBuffer(), true);
  data_->EditRecord(ActiveBuffer());
}

// Sends the active buffer to the store. The snapshot and the editing flags are cleared last, so
// when the store throws they still describe the record being edited.
void TMemDataSet::InternalPost() {
  TDataSet::InternalPost();
  TRecordBuffer active = ActiveBuffer();
  for (int i = 0; i < FieldCount(); ++i) {
    auto* field = dynamic_cast<TBlobField*>(Fields()->Fields(i));
    // The descriptor list is indexed by FieldNo - 1, so a field numbered below 1 has no entry
    // there.
    if (field == nullptr || field->FieldNo() < 1) continue;
    TFieldDesc* desc = data_->Fields().Items(field->FieldNo() - 1);
    if (!data_->IsBlobFieldType(desc->DataType())) continue;
    auto* blob = static_cast<TBlob*>(data_->InternalGetObject(desc->FieldNo(), active));
    // A blob's content can change through its object without the field noticing. One that can roll
    // back has such a change, so the field is marked modified before the record is stored.
    if (blob != nullptr && blob->CanRollback()) field->SetModified(true);
  }
  // Only an edit has an existing record to overwrite; any other state adds a new one.
  if (State() == dsEdit) {
    data_->PostRecord(active);
  } else {
    data_->InsertRecord(active);
  }
  DropDeferredPost();
  in_inserting_ = false;
  in_editing_ = false;
}

// The read-only check raises before the store is touched, so a refused delete leaves the record
// and both flags as they were.
void TMemDataSet::InternalDelete() {
  if (!CanModify()) DatabaseError(dbmsg::SDataSetReadOnly, this);
  data_->DeleteRecord();
  in_inserting_ = false;
  in_editing_ = false;
}

// An edit has a record in the store whose change must be undone. An insert has none yet, so there
// it is enough to release the objects its buffer holds.
void TMemDataSet::InternalCancel() {
  DropDeferredPost();
  in_inserting_ = false;
  in_editing_ = false;
  if (State() == dsEdit) {
    data_->CancelRecord(ActiveBuffer());
  } else if (State() == dsInsert) {
    data_->FreeComplexFields(ActiveBuffer(), true);
  }
}

void TMemDataSet::Cancel() {
  // The spare copy below is needed only when a record is being edited or inserted and the store
  // has complex fields; otherwise the base cancel runs alone.
  const bool keep = (State() == dsEdit || State() == dsInsert) && data_ != nullptr && data_->HasComplexFields();
  if (!keep) {
    TDataSet::Cancel();
    return;
  }
  // The values stay alive through the base cancel for whoever still reads them.
  struct Spare {
    // The destructor gives back the extra references and then the memory, also when the base
    // cancel throws.
    TMemDataSet* self;
    TRecordBuffer buffer;
    ~Spare() {
      self->data_->FreeComplexFields(buffer, true);
      delete[] buffer;
    }
  } spare{this, AllocRecordBuffer()};
  // The byte copy duplicates object pointers without counting them. AddRefComplexFields then takes
  // references for the spare, and must do so before the base cancel releases those of the active
  // buffer.
  std::memcpy(spare.buffer, ActiveBuffer(), static_cast<size_t>(rec_buf_size_));
  HoldsReferences(spare.buffer) = false;
  data_->AddRefComplexFields(spare.buffer);
  TDataSet::Cancel();
}

// Defaults are assigned before the base call, so an OnNewRecord handler sees them and can replace
// them. If either step throws, the half-made insert is cancelled and the exception passed on.
void TMemDataSet::DoOnNewRecord() {
  try {
    AssignFieldDefaults();
    TDataSet::DoOnNewRecord();
  } catch (...) {
    InternalCancel();
    throw;
  }
}

void TMemDataSet::AssignFieldDefaults() {
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()->Fields(i);
    const String& expression = field->DefaultExpression();
    if (expression.empty()) continue;
    // A quoted default is a text literal and loses its quotes, so 'abc' is stored as abc. Anything
    // else, such as 10, goes to the field as it is written.
    field->SetAsString(expression[0] == u'\'' ? AnsiDequotedStr(expression, u'\'') : expression);
  }
}

// Without a service or an updater there is nowhere to send the change, and the call does nothing.
// Otherwise the state decides between an update and an append.
void TMemDataSet::ApplyDeferredChange() {
  TDataSetUpdater* updater = data_set_service_ != nullptr ? data_set_service_->Updater() : nullptr;
  if (updater == nullptr) return;
  if (State() == dsEdit) {
    updater->HandleUpdate();
  } else {
    updater->HandleAppend();
  }
}

// Sends the current change through the updater while the record stays in its edit or insert state,
// then keeps a copy of the buffer as it was sent. With cached updates on it returns at once, as
// changes are not sent record by record.
void TMemDataSet::DeferredPost() {
  CheckData();
  if (cached_updates_) return;
  UpdateRecord();
  // Tested after UpdateRecord, which can run field code that changes the state. Outside an edit or
  // insert there is nothing to send.
  if (State() != dsEdit && State() != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()->Fields(i);
    // Required data fields are checked here because the record goes out without passing through
    // InternalPost. The focus event comes before the error, which leaves the function.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      DataEvent(deFocusControl, reinterpret_cast<intptr_t>(field));
      DatabaseErrorFmt(dbmsg::SFieldRequired, {field->DisplayName()});
    }
  }
  UpdateCursorPos();
  // Runs before the snapshot is touched, so a failed update leaves the previous snapshot and flag
  // in place.
  ApplyDeferredChange();
  // The snapshot buffer is allocated on the first deferred post of a record and reused by later
  // ones, until DropDeferredPost frees it.
  if (old_deferred_post_buf_ == nullptr) {
    old_deferred_post_buf_ = AllocRecordBuffer();
    data_->CreateComplexFields(old_deferred_post_buf_, false);
    HoldsReferences(old_deferred_post_buf_) = true;
  }
  CopyRecBuf(ActiveBuffer(), old_deferred_post_buf_);
  in_deferred_post_ = true;
}

// ---- Local filter -------------------------------------------------------------------------

bool TMemDataSet::RecordFilter(void* rec_buf) {
  // The dsFilter state and filter_buffer_ direct the handler's field reads to the record under
  // test instead of the active one, so both are set before the event fires.
  const TDataSetState saved = SetTempState(dsFilter);
  filter_buffer_ = static_cast<TRecordBuffer>(rec_buf);
  bool accept = true;
  try {
    OnFilterRecord()(this, accept);
  } catch (...) {
    // A handler that throws is reported here and does not break the store's walk over its records.
    // The record then gets whatever accept held at that moment, which is true if the handler had
    // not set it.
    HandleCurrentException();
  }
  RestoreState(saved);
  return accept;
}

void TMemDataSet::InstallFilter() {
  // Both old filters go first, so nothing of the previous state remains if the text is refused.
  // The text and the event can then be installed together.
  data_->SetFilterFunc(nullptr);
  data_->SetFilterText(String());
  // A text the store refuses leaves no filter at all behind.
  if (!Trim(Filter()).empty()) data_->SetFilterText(Filter());
  if (OnFilterRecord()) data_->SetFilterFunc([this](void* rec_buf) { return RecordFilter(rec_buf); });
  data_->SetFilterCaseInsensitive(FilterOptions().Contains(foCaseInsensitive));
  data_->SetFilterNoPartialCompare(FilterOptions().Contains(foNoPartialCompare));
}

// Clears the filter in the store alone. The Filter text and the event handler stay with the
// dataset, so InstallFilter can put them back.
void TMemDataSet::RemoveFilter() {
  data_->SetFilterFunc(nullptr);
  data_->SetFilterText(String());
}

// The store must apply the new filter before Resync refills the buffers from it. The old current
// record may be filtered out, so the view moves to the first record.
void TMemDataSet::AfterFilterChange() {
  data_->FilterUpdated();
  Resync({});
  First();
}

// Settles a pending edit first, even when the value does not change. The store gets its filter
// before the base records the new value, so a refused text throws with Filtered() unchanged.
void TMemDataSet::SetFiltered(bool value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value == Filtered()) return;
  if (data_ != nullptr) {
    if (value) {
      InstallFilter();
    } else {
      RemoveFilter();
    }
  }
  TDataSet::SetFiltered(value);
  if (Active()) AfterFilterChange();
}

void TMemDataSet::SetFilterText(const String& value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value != Filter() && data_ != nullptr) {
    data_->SetFilterCaseInsensitive(FilterOptions().Contains(foCaseInsensitive));
    data_->SetFilterNoPartialCompare(FilterOptions().Contains(foNoPartialCompare));
    // While filtering is off the store is given an empty text; SetFiltered(true) later installs
    // the real one through InstallFilter. A text of blanks also counts as no filter.
    data_->SetFilterText(Filtered() && !Trim(value).empty() ? value : String());
  }
  // Reached only once the store has accepted the text, so a refused one does not become the Filter
  // property.
  TDataSet::SetFilterText(value);
  if (Active() && Filtered()) AfterFilterChange();
}

// The store learns the options before the base does, and records are filtered again only when a
// filter is in force.
void TMemDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  if (value != FilterOptions() && data_ != nullptr) {
    data_->SetFilterCaseInsensitive(value.Contains(foCaseInsensitive));
    data_->SetFilterNoPartialCompare(value.Contains(foNoPartialCompare));
  }
  TDataSet::SetFilterOptions(value);
  if (Active() && Filtered()) AfterFilterChange();
}

void TMemDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  // The base setter comes first because RecordFilter fetches the handler through OnFilterRecord()
  // on each call and must find the new one.
  TDataSet::SetOnFilterRecord(value);
  if (data_ != nullptr) {
    if (Filtered() && value) {
      data_->SetFilterFunc([this](void* rec_buf) { return RecordFilter(rec_buf); });
    } else {
      data_->SetFilterFunc(nullptr);
    }
  }
  if (Active()) AfterFilterChange();
}

// Moves to a neighbouring record that passes the filter, or to the first or last one with restart.
// When filtering is off, the filter is installed just for this move and taken out again.
bool TMemDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  UpdateCursorPos();
  CursorPosChanged();
  auto* mem = dynamic_cast<TMemData*>(data_.get());
  const bool temporary = !Filtered();
  // Removes the temporary filter if the move throws. On the normal path it is switched off below,
  // because the filter must be gone before Resync refills the buffers.
  struct RemoveTemporary {
    TMemDataSet* self;
    TMemData* mem;
    bool active;
    ~RemoveTemporary() {
      if (!active) return;
      self->RemoveFilter();
      if (mem != nullptr) mem->ClearItemsOmittedStatus();
    }
  } remove_temporary{this, mem, temporary};
  if (temporary) {
    InstallFilter();
    // Marks left from earlier filtering would hide or admit the wrong records, so they are cleared
    // when the temporary filter arrives and again when it leaves.
    if (mem != nullptr) mem->ClearItemsOmittedStatus();
  }
  if (go_forward) {
    if (restart) data_->SetToBegin();
    data_->GetNextRecord(nullptr);
  } else {
    if (restart) data_->SetToEnd();
    data_->GetPriorRecord(nullptr);
  }
  // Read while the filter is still in place, since it says whether the filtered move ran off
  // either end.
  const bool at_end = data_->Bof() || data_->Eof();
  if (temporary) {
    remove_temporary.active = false;
    RemoveFilter();
    if (mem != nullptr) mem->ClearItemsOmittedStatus();
  }
  if (!at_end) {
    Resync({rmExact, rmCenter});
    found = true;
  }
  if (found) DoAfterScroll();
  return found;
}

// ---- Sorting ------------------------------------------------------------------------------

void TMemDataSet::SetIndexFieldNames(const String& value) {
  if (Active()) {
    CheckBrowseMode();
    UpdateCursorPos();
  }
  // With no store open the text is just remembered. The member changes only after the store has
  // accepted the text, which is why the handler below can restore from it.
  if (auto* mem = dynamic_cast<TMemData*>(data_.get())) {
    try {
      mem->SetIndexFieldNames(value);
    } catch (...) {
      // A text the store refuses must not stay there to fail every later open.
      mem->SetIndexFieldNames(index_field_names_);
      throw;
    }
    if (Active() && mem->IndexFields().Count() > 0) Resync({});
  }
  index_field_names_ = value;
}

// ---- Search -------------------------------------------------------------------------------

void TMemDataSet::KeyValueToBuffer(const Variant& value, void*& buffer, bool convert_strings, TFieldDesc* field_desc,
                                   TDataTypeCode& data_type) {
  // A null buffer on return means a null key. data_type tells the comparison how to read the
  // buffer, and becomes a string type when a key is compared as text instead of in the field's own
  // type.
  buffer = nullptr;
  data_type = field_desc->DataType();
  if (VarIsNullOrEmpty(value)) return;
  const bool is_string = VarIsStr(value);
  auto ansi = [&](const AnsiString& text) {
    // One byte more than the text, for the terminator that is copied along.
    buffer = Marshal::AllocHGlobal(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    data_type = dcString;
  };
  auto wide = [&](const String& text) {
    buffer = Marshal::AllocHGlobal((text.size() + 1) * 2);
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * 2);
    data_type = dcWideString;
  };
  auto bytes = [&](const std::vector<uint8_t>& b) {
    // The layout is a 16-bit length followed by the data, so longer values are cut at 65535 bytes.
    // A length of 40000 is written as -25536, which has the same 16 bits.
    const size_t n = std::min<size_t>(b.size(), 0xFFFF);
    buffer = Marshal::AllocHGlobal(n + 2);
    Marshal::WriteInt16(buffer, static_cast<int16_t>(n));
    if (n > 0) std::memcpy(static_cast<uint8_t*>(buffer) + 2, b.data(), n);
  };
  // Integers are written 64 bits wide: the comparison reads the field's own
  // width from the low bytes.
  auto integer = [&](int64_t v) {
    buffer = Marshal::AllocHGlobal(8);
    std::memcpy(buffer, &v, 8);
  };
  auto real = [&](double v) {
    buffer = Marshal::AllocHGlobal(8);
    std::memcpy(buffer, &v, 8);
  };
  auto text_of = [&]() { return StringToAnsi(value.AsString()); };
  const TDataTypeCode t = field_desc->DataType();
  switch (t) {
    case dcString:
    case dcExtString:
      ansi(is_string ? text_of() : StringToAnsi(VarToStr(value)));
      return;
    case dcInt8:
    case dcInt16:
    case dcInt32:
    case dcUInt16:
    case dcUInt32:
    case dcInt64:
      // With convert_strings off a text key is compared as text. On a sort column it must be
      // parsed, because the binary search depends on the column's own order, where 9 comes before
      // 10.
      if (is_string && !convert_strings) return ansi(text_of());
      // A text that is no integer throws here, and LocateRecord turns that into "not found".
      integer(is_string ? StrToInt64(value.AsString()) : value.AsInt64());
      return;
    case dcFloat:
    case dcCurrency:
    case dcBCD:
      if (is_string && !convert_strings) return ansi(text_of());
      // These types share one key form, an 8-byte double, while data_type keeps naming the field's
      // own type.
      real(is_string ? static_cast<double>(StrToFloat(value.AsString())) : value.AsDouble());
      return;
    case dcFMTBCD: {
      if (is_string && !convert_strings) return ansi(text_of());
      const TBcd bcd = is_string ? StrToBcd(value.AsString()) : VarToBcd(value);
      buffer = Marshal::AllocHGlobal(sizeof(TBcd));
      std::memcpy(buffer, &bcd, sizeof bcd);
      return;
    }
    case dcDate:
    case dcTime:
    case dcDateTime: {
      if (is_string && !convert_strings) return ansi(text_of());
      TDateTime v;
      if (is_string) {
        v = t == dcDate ? StrToDate(value.AsString()) : t == dcTime ? StrToTime(value.AsString())
                                                                    : StrToDateTime(value.AsString());
      } else {
        v = VarToDateTime(value);
      }
      real(v);
      return;
    }
    case dcBoolean:
      buffer = Marshal::AllocHGlobal(1);
      *static_cast<uint8_t*>(buffer) = value.AsBoolean() ? 1 : 0;
      return;
    case dcBytes:
    case dcVarBytes:
    case dcExtVarBytes:
      if (is_string) {
        const AnsiString text = text_of();
        bytes(std::vector<uint8_t>(text.begin(), text.end()));
      } else {
        // A value that is neither text nor an array has no byte form.
        DA_ASSERT(kUnit, VarIsArray(value));
        bytes(VarArrayToBytes(value));
      }
      return;
    case dcWideString:
    case dcExtWideString:
      wide(VarToStr(value));
      return;
    case dcWideMemo:
      // Compared as UTF-16: in the code page every character it lacks would be "?".
      if (!is_string) throw EConvertError(SCannotConvertType);
      return wide(value.AsString());
    default:
      // Types without a case of their own take text keys only. For a sort column some of them are
      // refused even then, as their text cannot be turned into a value that orders like the field.
      if (!is_string) throw EConvertError(SCannotConvertType);
      if (convert_strings && (t == dcUnknown || (t >= dcObject && t <= dcTable) || t > dcWideMemo))
        throw EConvertError(SCannotConvertType);
      return ansi(text_of());
  }
}

// ExtractFieldName advances pos past each name, which is what ends the loop; positions count from
// 1. An empty list makes LocateRecord return false.
std::vector<TFieldDesc*> TMemDataSet::KeyDescs(const String& key_fields) const {
  std::vector<TFieldDesc*> result;
  int pos = 1;
  while (pos <= static_cast<int>(key_fields.size())) {
    const String name = ExtractFieldName(key_fields, pos);
    if (TFieldDesc* desc = data_->FindField(name)) result.push_back(desc);
  }
  return result;
}

std::vector<TFieldDesc*> TMemDataSet::KeyDescs(const std::vector<TField*>& key_fields) const {
  std::vector<TFieldDesc*> result;
  for (TField* field : key_fields) {
    if (field == nullptr) continue;
    if (TFieldDesc* desc = GetFieldDesc(field)) result.push_back(desc);
  }
  return result;
}

bool TMemDataSet::LocateByFields(const std::vector<TField*>& fields, const Variant& key_values, bool lookup_mode,
                                 TLocateExOptions options) {
  return LocateRecord(KeyDescs(fields), key_values, lookup_mode, options);
}

// Finds a record by its key values in two stages: a binary search on the keys that match leading
// sort columns, then a scan that tests the remaining keys. The record found is left in
// TempBuffer(). The store's cursor stays on it, except in lookup mode or after a failure, when it
// goes back to where it was.
bool TMemDataSet::LocateRecord(const std::vector<TFieldDesc*>& fields, const Variant& key_values, bool lookup_mode,
                               TLocateExOptions options) {
  if (fields.empty() || data_ == nullptr) return false;
  CheckBrowseMode();
  CursorPosChanged();
  UpdateCursorPos();
  TRecordBuffer work = TempBuffer();
  // The work buffer is shared between searches, so objects from an earlier one are released before
  // it is filled again.
  FreeRecBufComplexFields(work, true);
  auto* mem = dynamic_cast<TMemData*>(data_.get());
  DA_ASSERT(kUnit, mem != nullptr);

  TCompareOptions compare = 0;
  if (options.Contains(lxCaseInsensitive)) compare |= coCaseInsensitive;
  if (options.Contains(lxPartialKey)) compare |= coPartialKey;
  if (options.Contains(lxPartialCompare)) compare |= coPartialCompare;

  const size_t n = fields.size();
  std::vector<TFieldDesc*> keys = fields;
  // Fields for which no value is given keep Null and so match only null fields.
  std::vector<Variant> values(n, Variant::Null());
  // For a single field, an array with bounds 0..3 is itself the key, such as the bytes of a binary
  // field, while one with bounds 0..0 is unwrapped to its element. For several fields the elements
  // pair up by position.
  if (!VarIsArray(key_values)) {
    values[0] = key_values;
  } else if (n == 1 && VarArrayHighBound(key_values, 1) != 0) {
    values[0] = key_values;
  } else {
    const int high = VarArrayHighBound(key_values, 1);
    const int low = VarArrayLowBound(key_values, 1);
    for (size_t i = 0; i < n; ++i) {
      if (low + static_cast<int>(i) <= high) values[i] = VarArrayGet(key_values, {low + static_cast<int>(i)});
    }
  }
  // Calculated values are not part of the stored record, so with such a key every record read must
  // be calculated before it is compared.
  bool calc_keys = false;
  for (TFieldDesc* d : keys) calc_keys = calc_keys || d->FieldDescKind() == fdkCalculated;

  // Keys on the leading sort columns (same case rule) go first: they allow
  // a binary search.
  std::vector<TSortColumn*> columns;
  // Partial and nearest matching accept more than equal keys, which the binary search cannot find,
  // so they leave columns empty and use the scan.
  if (!options.Contains(lxPartialKey) && !options.Contains(lxPartialCompare) && !options.Contains(lxNearest)) {
    const TSortColumns& sort = mem->IndexFields();
    for (int c = 0; c < sort.Count(); ++c) {
      TSortColumn* column = sort.Items(c);
      if ((column->SortType == stCaseInsensitive) != options.Contains(lxCaseInsensitive)) break;
      // Stops at the first sort column without a key, since records are ordered by a prefix of the
      // columns. Sorted by Country;City;Name with keys Name and Country, Country moves to the
      // front, City ends the loop, and Name is left to the scan.
      size_t j = columns.size();
      while (j < n && keys[j] != column->FieldDesc) ++j;
      if (j == n) break;
      std::swap(keys[j], keys[columns.size()]);
      // Values move together with their keys; they are paired by index from here on.
      std::swap(values[j], values[columns.size()]);
      columns.push_back(column);
    }
  }
  const size_t sorted = columns.size();

  KeyBuffers buffers;
  buffers.items.assign(n, nullptr);
  std::vector<TDataTypeCode> types(n, dcUnknown);
  // Keys outside their integer field's range: compared by this alone.
  std::vector<int> out_of_range(n, 0);
  // Keys with a fraction for an integer field: held as their whole part.
  std::vector<char> fraction(n, 0);
  bool prepared = true;
  try {
    for (size_t i = 0; i < n; ++i) {
      bool has_fraction = false;
      // Must come before the range check. For a dcInt8 field 127.5 becomes 127 with a fraction and
      // stays in range, whereas the range check alone would round it to 128.
      SplitFractionalKey(values[i], keys[i], has_fraction);
      fraction[i] = has_fraction;
      out_of_range[i] = IntegerKeyRange(values[i], keys[i], i < sorted);
      if (out_of_range[i] != 0) {
        // The contents are never read, because compare_value answers from out_of_range first. The
        // buffer exists so that the key is not taken for a null one.
        buffers.items[i] = Marshal::AllocHGlobal(8);
        types[i] = keys[i]->DataType();
        continue;
      }
      KeyValueToBuffer(values[i], buffers.items[i], i < sorted, keys[i], types[i]);
    }
  } catch (const Exception&) {
    prepared = false;
  }
  // A key that is no value of its field's type matches nothing (not the
  // null fields its empty buffer would).
  if (!prepared) return false;
  auto compare_value = [&](size_t i, TCompareOptions opts) {
    if (out_of_range[i] != 0) return out_of_range[i];
    const int c = mem->CompareFieldValue(buffers.items[i], types[i], keys[i], work, opts);
    // A key of 2.5 is held as 2. Against a stored 2 the result 0 becomes 1, so the key counts as
    // larger; against 3 it is already smaller. No row is equal to it.
    return c == 0 && fraction[i] ? 1 : c;
  };

  auto read = [&]() {
    data_->GetRecord(work);
    if (calc_keys) GetCalcFields(work);
  };
  // The key against the record in `work` on key i: negative when the key is smaller.
  auto compare_key = [&](size_t i, TCompareOptions opts) {
    const bool null = data_->GetNull(keys[i]->FieldNo(), work);
    void* key = buffers.items[i];
    // Nulls order below every value: two nulls are equal, and a null key is smaller than any
    // value.
    if (null) return key == nullptr ? 0 : 1;
    if (key == nullptr) return -1;
    return compare_value(i, opts);
  };
  auto compare_sorted = [&](int rec_no) {
    mem->SetRecordNo(rec_no);
    read();
    for (size_t i = 0; i < sorted; ++i) {
      const TSortColumn* column = columns[i];
      int c = compare_key(i, compare | (column->SortType == stBinary ? coOrdinalCompare : 0));
      // Flipped for descending columns, so that the sign speaks of position and not of value:
      // negative means the key belongs before this record, positive after it.
      if (column->DescendingOrder) c = -c;
      if (c != 0) return c;
    }
    return 0;
  };
  auto matches = [&]() {
    for (size_t i = 0; i < n; ++i) {
      const bool null = data_->GetNull(keys[i]->FieldNo(), work);
      // A null key matches null fields alone, and a null field never matches a key with a value,
      // not even with lxNearest.
      if (buffers.items[i] == nullptr) {
        if (!null) return false;
        continue;
      }
      if (null) return false;
      const int c = compare_value(i, compare);
      // With lxNearest a record also matches when its value is above the key: for key 5, a record
      // with 7 is accepted.
      if (!(c == 0 || (options.Contains(lxNearest) && c < 0))) return false;
    }
    return true;
  };

  TRecBookmark saved;
  data_->GetBookmark(&saved);
  auto restore = [&]() {
    // On an empty set both ends are reported at once and there is no record to go back to.
    if (!(data_->Bof() && data_->Eof())) data_->SetToBookmark(&saved);
  };
  int lower = 1;
  int upper = data_->RecordCount();
  bool found = false;
  bool scan = true;
  bool test_current = false;
  const bool up = options.Contains(lxUp);

  // Continuing a search narrows the range to the records beyond the current one, so that it is not
  // found again. Stepping off the end means nothing is left to search.
  if (sorted > 0 && options.Contains(lxNext)) {
    data_->GetNextRecord(nullptr);
    if (data_->Eof()) {
      restore();
      return false;
    }
    lower = data_->RecordNo();
  } else if (sorted > 0 && up) {
    data_->GetPriorRecord(nullptr);
    if (data_->Bof()) {
      restore();
      return false;
    }
    upper = data_->RecordNo();
  }

  if (sorted > 0) {
    scan = false;
    mem->PrepareRecNoCache();
    int hit = 0;
    if (upper >= lower && upper > 0) {
      // Both ends are tested first. A key before the first record or after the last lies outside
      // the range, and the search ends without a hit.
      int c = compare_sorted(lower);
      if (c <= 0) {
        hit = c == 0 ? lower : 0;
      } else {
        c = compare_sorted(upper);
        if (c >= 0) {
          hit = c == 0 ? upper : 0;
        } else {
          int lo = lower;
          int hi = upper;
          // The key lies strictly after lo and strictly before hi, so mid never repeats an end. In
          // 1..10 with the match at 7, mid is 5, then lo becomes 5 and mid is 7. When lo and hi
          // are neighbours there is no match.
          while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            c = compare_sorted(mid);
            if (c == 0) {
              hit = mid;
              break;
            }
            if (c > 0) {
              lo = mid;
            } else {
              hi = mid;
            }
          }
        }
      }
    }
    // The hit can be any record in a run of equal ones, so the code walks to the run's near end.
    // Without a hit scan stays false, as no record can match the remaining keys either.
    if (hit > 0) {
      // To the first equal record in the search direction.
      int at = hit;
      if (!up) {
        while (at > lower && compare_sorted(at - 1) == 0) --at;
      } else {
        while (at < upper && compare_sorted(at + 1) == 0) ++at;
      }
      // The walk may have left the cursor and the work buffer on an unequal neighbour, so both are
      // set back to the chosen record.
      mem->SetRecordNo(at);
      read();
      if (sorted == n) {
        found = true;
      } else {
        scan = true;
        // The record under the cursor matches the sorted keys but its other keys are untested, so
        // the scan must examine it before moving on.
        test_current = true;
      }
    }
  }

  if (scan) {
    // Without a binary search the scan covers every record from the first
    // one, unless it goes on from the current record.
    if (!test_current && !options.Contains(lxNext) && !up && sorted == 0) data_->SetToBegin();
    for (;;) {
      if (!test_current) {
        if (up) {
          data_->GetPriorRecord(nullptr);
        } else {
          data_->GetNextRecord(nullptr);
        }
      }
      test_current = false;
      if (data_->Bof() || data_->Eof()) {
        // With lxNearest, running off the end still counts as found, although no record is current
        // then. DoLocate allows for that.
        found = options.Contains(lxNearest);
        break;
      }
      read();
      if (matches()) {
        found = true;
        break;
      }
    }
  }
  // Restoring moves the cursor but leaves the work buffer alone, which is how Lookup can still
  // read the record found.
  if (lookup_mode || !found) restore();
  return found;
}

// Runs a search that moves the dataset. The before-scroll event fires even when nothing is found,
// the after-scroll event only on success.
bool TMemDataSet::DoLocate(const std::vector<TFieldDesc*>& descs, const Variant& key_values, TLocateExOptions options,
                           bool extended) {
  DoBeforeScroll();
  const bool found = LocateRecord(descs, key_values, false, options);
  if (found) {
    // An extended search can succeed at either end with no current record. An exact resync needs
    // one, so the tolerant form is used there.
    if (extended && (data_->Bof() || data_->Eof())) {
      Resync({});
    } else {
      Resync({rmExact, rmCenter});
    }
    DoAfterScroll();
  }
  return found;
}

namespace {
// Translates the plain options into the extended set that LocateRecord understands.
TLocateExOptions ExOptionsOf(TLocateOptions options) {
  TLocateExOptions result;
  if (options.Contains(loCaseInsensitive)) result.Include(lxCaseInsensitive);
  if (options.Contains(loPartialKey)) result.Include(lxPartialKey);
  return result;
}
}  // namespace

bool TMemDataSet::Locate(const String& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckActive();
  return DoLocate(KeyDescs(key_fields), key_values, ExOptionsOf(options), false);
}

bool TMemDataSet::Locate(const std::vector<TField*>& key_fields, const Variant& key_values, TLocateOptions options) {
  CheckActive();
  return DoLocate(KeyDescs(key_fields), key_values, ExOptionsOf(options), false);
}

// Passes the extended flag, which makes DoLocate allow for a nearest search that stopped at an
// end.
bool TMemDataSet::LocateEx(const String& key_fields, const Variant& key_values, TLocateExOptions options) {
  CheckActive();
  return DoLocate(KeyDescs(key_fields), key_values, options, true);
}

bool TMemDataSet::LocateEx(const std::vector<TField*>& key_fields, const Variant& key_values,
                           TLocateExOptions options) {
  CheckActive();
  return DoLocate(KeyDescs(key_fields), key_values, options, true);
}

// Returns values from a matching record without moving the dataset or firing scroll events;
// without a match the result is Null.
Variant TMemDataSet::Lookup(const String& key_fields, const Variant& key_values, const String& result_fields) {
  Variant result = Variant::Null();
  CheckActive();
  if (!LocateRecord(KeyDescs(key_fields), key_values, true, {})) return result;
  // Switched only after the search, which needs the normal state. The guard puts the state back
  // even if a calculation or a field read throws.
  const TDataSetState saved = SetTempState(dsCalcFields);
  struct Restore {
    TMemDataSet* self;
    TDataSetState state;
    ~Restore() { self->RestoreState(state); }
  } restore{this, saved};
  // The work buffer holds the record found; it answers field reads now.
  CalculateFields(TempBuffer());
  result = FieldValues(result_fields);
  return result;
}

}  // namespace dataaccess
