// TDataSetUpdater, TDataSetService and TDataTypesMap: the bases of a
// dataset's updater and service, and the map between data-type codes and
// field types.
#include "dataaccess/common/data_set_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/db/db_register.h"
#include "platform/db/field_defs.h"
#include "platform/db/numeric_field.h"

namespace dataaccess {

using namespace platform;

namespace {
// Decides what happens when a record change is to reach the database, sets numeric field limits
// and maps data-type codes to field types. The dataset calls the updater's handlers, which keep
// local changes back and pass others to the virtual Send methods. Applying a cached record adds
// the update event, batching and the error event, and reports one result for the record. The
// service owns its updater, and the updater points back to the service and its dataset.
constexpr const char* kUnit = "MemDS";
constexpr const char16_t* SUpdateFailed = u"Update failed";

// Keeps the dataset's Modified flag across database work.
class KeepModified {
 public:
  // The flag is saved here and put back by the destructor, so it is also restored when the work in
  // between throws.
  explicit KeepModified(TMemDataSet* data_set) : data_set_(data_set), modified_(data_set->Modified()) {}
  ~KeepModified() { data_set_->SetModifiedFlag(modified_); }
  KeepModified(const KeepModified&) = delete;
  KeepModified& operator=(const KeepModified&) = delete;

 private:
  TMemDataSet* data_set_;
  bool modified_;
};

// Both namespaces have an ukInsert and an ukDelete, so the returned ones are qualified. The
// default branch turns ukUpdate into ukModify.
TUpdateKind UpdateKindOf(TUpdateRecKind kind) {
  switch (kind) {
    case ukInsert:
      return platform::ukInsert;
    case ukDelete:
      return platform::ukDelete;
    default:
      return ukModify;
  }
}
}  // namespace

// ---- TDataSetUpdater ----------------------------------------------------------------------

TDataSetUpdater::TDataSetUpdater(TDataSetService* owner) : data_set_(nullptr), data_set_service_(owner) {
  // Must come before the next line, which already uses owner.
  DA_ASSERT(kUnit, owner != nullptr);
  data_set_ = owner->DataSet();
}

TDataSetUpdater::~TDataSetUpdater() = default;

void TDataSetUpdater::HandleAppend() {
  KeepModified keep(data_set_);
  // In a local update the change stays in the record store and nothing is sent.
  if (data_set_->LocalUpdate()) return;
  // During a deferred post the appended record is sent as an update, not as an insert.
  if (data_set_->InDeferredPost()) {
    SendUpdate();
  } else {
    SendInsert();
  }
}

void TDataSetUpdater::HandleDelete() {
  KeepModified keep(data_set_);
  if (data_set_->LocalUpdate()) return;
  SendDelete();
}

void TDataSetUpdater::HandleUpdate() {
  KeepModified keep(data_set_);
  if (data_set_->LocalUpdate()) return;
  SendUpdate();
}

void TDataSetUpdater::HandleCacheChanged() { CacheChangedHook(); }

void TDataSetUpdater::HandleCacheApplied() { CacheAppliedHook(); }

void TDataSetUpdater::HandleCacheCanceled() { CacheCanceledHook(); }

// The result reaches action only when the method returns normally; after an exception action keeps
// the caller's value.
void TDataSetUpdater::HandleApplyRecord(TUpdateRecKind update_kind, TUpdateRecAction& action, bool last_item) {
  KeepModified keep(data_set_);
  const TUpdateKind kind = UpdateKindOf(update_kind);
  // Starting from uaFail means that an event handler which gives no answer counts as a failure.
  TUpdateAction working = uaFail;
  TUpdateRecAction result = urApplied;
  try {
    bool own_apply = true;
    if (const TUpdateRecordEvent& event = data_set_->OnUpdateRecord()) {
      event(data_set_, kind, working);
      // Raised inside the try block, so OnUpdateError gets to see this failure as well.
      if (working == uaFail) DatabaseError(SUpdateFailed);
      if (working == uaAbort) Abort();
      if (working != uaDefaultApply) {
        own_apply = false;
        // The cast relies on both enumerations using the same values for the remaining answers.
        // uaDefaultApply has no counterpart and must be sorted out before it.
        result = static_cast<TUpdateRecAction>(working);
      }
    }
    if (own_apply) {
      switch (update_kind) {
        case ukUpdate:
          SendUpdate();
          break;
        case ukInsert:
          SendInsert();
          break;
        case ukDelete:
          SendDelete();
          break;
      }
      result = urApplied;
      if (BatchActive()) {
        // A suspended record waits for its batch. If BatchFull turns true at the third of five
        // records, records 1, 2 and 4 are suspended, while 3 and 5 send the batch, 5 because it is
        // the last.
        if (!last_item && !BatchFull()) {
          result = urSuspended;
        } else {
          SendBatch();
        }
      }
    }
  } catch (EDatabaseError& e) {
    const TUpdateErrorEvent& on_error = data_set_->OnUpdateError();
    // Without an error handler, or when the handler leaves the answer at uaFail, the original
    // exception goes on to the caller.
    if (!on_error) throw;
    working = uaFail;
    on_error(data_set_, &e, kind, working);
    if (working == uaFail) throw;
    if (working == uaAbort) Abort();
    // The updater's own apply does not run from the error handler: asked
    // for, it leaves the record pending instead of counting it applied.
    result = working == uaDefaultApply ? urSkip : static_cast<TUpdateRecAction>(working);
  }
  action = result;
}

// ---- TDataSetService ----------------------------------------------------------------------

TDataSetService::TDataSetService(TMemDataSet* owner) : data_set_(owner) {}

TDataSetService::~TDataSetService() = default;

// Runs through the virtual ReplaceUpdater, so a subclass that overrides it also sees the first
// updater.
void TDataSetService::MakeUpdater() { ReplaceUpdater(std::make_unique<TDataSetUpdater>(this)); }

// The move frees the previous updater, so pointers obtained from Updater() before this call become
// invalid.
void TDataSetService::ReplaceUpdater(std::unique_ptr<TDataSetUpdater> updater) { updater_ = std::move(updater); }

TClass TDataSetService::FieldClassOf(TFieldType field_type) const { return DefaultFieldClass(field_type); }

// The base has no properties, so any identifier ends in an internal error; subclasses must handle
// theirs before coming here.
bool TDataSetService::SetProp(int, const Variant&) { AssertFailed(kUnit, __LINE__); }

bool TDataSetService::GetProp(int, Variant&) { AssertFailed(kUnit, __LINE__); }

// Does nothing for other field types or when the dataset lacks the field or its descriptor. Length
// is the number of digits in the column, and scale is the number of them after the decimal point.
void TDataSetService::SetNumberRange(TFieldDef* field_def) {
  const TFieldType type = field_def->DataType();
  if (type != ftSmallint && type != ftInteger && type != ftFloat && type != ftLargeint) return;
  TField* field = data_set_->FindField(field_def->Name());
  if (field == nullptr) return;
  data_set_->CheckFieldCompatibility(field, field_def);
  TFieldDesc* desc = data_set_->GetFieldDesc(field_def->Name());
  if (desc == nullptr) return;
  const int length = desc->Length();
  const int scale = desc->Scale();
  // Exact decimal bounds, -(10^length - 1) to 10^length - 1. A length the
  // field's type cannot hold (more than 18 digits, or beyond the type) or
  // no length at all gives the type's whole range, its minimum included.
  auto bounds = [length](int64_t type_min, int64_t type_max) -> std::pair<int64_t, int64_t> {
    // 10^18 still fits in 64 bits and 10^19 does not, so the limit keeps the multiplication below
    // from overflowing.
    if (length <= 0 || length > 18) return {type_min, type_max};
    int64_t bound = 1;
    for (int i = 0; i < length; ++i) bound *= 10;
    --bound;
    // For a 32-bit range, length 5 gives -99999 to 99999, while length 10 would give 9999999999
    // and falls back to the whole type.
    if (bound > type_max) return {type_min, type_max};
    return {-bound, bound};
  };
  switch (type) {
    case ftSmallint:
    case ftInteger: {
      auto* f = dynamic_cast<TIntegerField*>(field);
      DA_ASSERT(kUnit, f != nullptr);
      const auto [min, max] = bounds(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      f->SetMaxValue(static_cast<int32_t>(max));
      f->SetMinValue(static_cast<int32_t>(min));
      break;
    }
    case ftLargeint: {
      auto* f = dynamic_cast<TLargeintField*>(field);
      DA_ASSERT(kUnit, f != nullptr);
      // An unsigned 32-bit column is held in a 64-bit field.
      const bool u32 = desc->DataType() == dcUInt32;
      auto [min, max] = u32 ? bounds(0, std::numeric_limits<uint32_t>::max())
                            : bounds(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
      // bounds answers symmetrically when the length fits, so the lower end is raised: length 5
      // gives 0 to 99999.
      if (u32) min = std::max<int64_t>(min, 0);
      f->SetMaxValue(max);
      f->SetMinValue(min);
      break;
    }
    default: {
      // A double keeps 15 decimal digits exactly; for longer columns, or when no length is given,
      // the field's precision and limits are left as they are.
      if (length < 1 || length > 15) break;
      auto* f = dynamic_cast<TFloatField*>(field);
      DA_ASSERT(kUnit, f != nullptr);
      f->SetPrecision(length);
      // In double precision, rounded to the column's scale.
      const double max = std::pow(10.0, length - scale) - std::pow(10.0, -scale);
      f->SetMaxValue(max);
      f->SetMinValue(-max);
      break;
    }
  }
}

// ---- TDataTypesMap ------------------------------------------------------------------------

TFieldType TDataTypesMap::GetFieldType(TDataTypeCode data_type) const {
  switch (data_type) {
    case dcUnknown:
      return ftUnknown;
    case dcString:
    case dcExtString:
      return ftString;
    case dcInt8:
    case dcInt16:
      return ftSmallint;
    case dcInt32:
      return ftInteger;
    case dcFloat:
      return ftFloat;
    case dcDate:
      return ftDate;
    case dcTime:
      return ftTime;
    case dcDateTime:
      return ftDateTime;
    case dcUInt16:
      return ftWord;
    case dcBoolean:
      return ftBoolean;
    case dcInt64:
    case dcUInt32:
      return ftLargeint;
    case dcCurrency:
      return ftCurrency;
    case dcBlob:
      return ftBlob;
    case dcMemo:
      return ftMemo;
    case dcObject:
      return ftADT;
    case dcReference:
      return ftReference;
    case dcArray:
      return ftArray;
    case dcTable:
      return ftDataSet;
    case dcVariant:
      return ftVariant;
    case dcBytes:
      return ftBytes;
    case dcVarBytes:
    case dcExtVarBytes:
      return ftVarBytes;
    case dcWideString:
    case dcExtWideString:
      return ftWideString;
    case dcBCD:
      return ftBCD;
    case dcFMTBCD:
      return ftFMTBcd;
    case dcGuid:
      return ftGuid;
    case dcWideMemo:
      return ftWideMemo;
    case dcCursor:
      return ftCursor;
    default:
      // A new code needs its own case above, or it ends here as an internal error.
      AssertFailed(kUnit, __LINE__, u"Unknown data type");
  }
}

TDataTypeCode TDataTypesMap::GetDataType(TFieldType field_type) const {
  // Built once, on the first call. Entries not named below stay 0, the answer for field types
  // without a code.
  static const std::array<TDataTypeCode, kFieldTypeCount> table = [] {
    std::array<TDataTypeCode, kFieldTypeCount> t{};
    t[ftString] = t[ftFixedChar] = dcString;
    t[ftSmallint] = dcInt16;
    t[ftInteger] = t[ftAutoInc] = dcInt32;
    t[ftWord] = dcUInt16;
    t[ftBoolean] = dcBoolean;
    t[ftFloat] = t[ftExtended] = t[ftSingle] = dcFloat;
    t[ftCurrency] = dcCurrency;
    t[ftBCD] = dcBCD;
    t[ftDate] = dcDate;
    t[ftTime] = dcTime;
    t[ftDateTime] = dcDateTime;
    t[ftBytes] = dcBytes;
    t[ftVarBytes] = dcVarBytes;
    t[ftBlob] = dcBlob;
    t[ftMemo] = dcMemo;
    t[ftCursor] = dcCursor;
    t[ftWideString] = t[ftFixedWideChar] = dcWideString;
    t[ftLargeint] = dcInt64;
    t[ftADT] = dcObject;
    t[ftArray] = dcArray;
    t[ftReference] = dcReference;
    t[ftDataSet] = dcTable;
    t[ftVariant] = dcVariant;
    t[ftGuid] = dcGuid;
    t[ftFMTBcd] = dcFMTBCD;
    t[ftWideMemo] = dcWideMemo;
    t[ftLongWord] = dcUInt32;
    t[ftShortint] = dcInt8;
    // A byte runs up to 255, which a signed 8-bit value cannot hold, so it takes the 16-bit code.
    t[ftByte] = dcInt16;
    return t;
  }();
  // The index is not checked, so field_type must be below kFieldTypeCount.
  return table[field_type];
}

}  // namespace dataaccess
