// Report datasets over the dataset framework.
#include "report/model/db_dataset.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/strings.h"
#include "platform/core/format.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "platform/db/blob_field.h"
#include "platform/db/dataset.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "report/model/charset_conversion.h"
#include "report/model/resources.h"
#include "report/model/wide_strings.h"

namespace report {

using namespace platform;

// Lets the report walk and read a dataset of the dataset framework. Each move goes to the linked
// dataset first and then to the base, which keeps the row number, the move counter and the events
// in step. Reads go through GetField, which accepts an alias or a field name and raises when
// neither is found. Initialize and Finalize frame a run and decide whether the linked dataset is
// opened and closed. A row can also be kept as copied values and read later without moving back.
PLATFORM_CLASS_INFO(TqvxDBDataSet) {
  c.Property<&TqvxDBDataSet::DataSet, &TqvxDBDataSet::SetDataSet>("DataSet");
}

TqvxDBDataSet::TqvxDBDataSet(TComponent* owner) : TqvxCustomDBDataSet(owner) {}

// Clearing the link withdraws the free notification, so the linked dataset does not later notify a
// destroyed object.
TqvxDBDataSet::~TqvxDBDataSet() { SetDataSet(nullptr); }

// Setting the same dataset again changes nothing, not even the record of who opened it. For a new
// one that record is cleared, as it spoke of the former dataset.
void TqvxDBDataSet::SetDataSet(TDataSet* value) {
  if (data_set_ == value) return;
  if (data_set_ != nullptr) data_set_->RemoveFreeNotification(this);
  data_set_ = value;
  opened_here_ = false;
  if (data_set_ != nullptr) data_set_->FreeNotification(this);
}

void TqvxDBDataSet::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // The pointer is cleared directly, since the component is already going away. From then on Eof
  // answers true and field reads raise.
  if (operation == opRemove && component == data_set_) data_set_ = nullptr;
}

void TqvxDBDataSet::Initialize() {
  if (data_set_ == nullptr) throw Exception(Format(qvxSharedResources().Get(u"dbNotConn"), {Name()}));
  // The flag is set only after Open returns, so a failed opening is not taken for ours. A dataset
  // that was already active leaves it false, and Finalize then keeps that dataset open.
  opened_here_ = false;
  if (OpenDataSource() && !data_set_->Active()) {
    data_set_->Open();
    opened_here_ = true;
  }
  initialized_ = true;
}

void TqvxDBDataSet::Finalize() {
  if (data_set_ != nullptr && CloseDataSource() && opened_here_) data_set_->Close();
  opened_here_ = false;
  initialized_ = false;
}

// The linked dataset moves before the base raises its event, so an OnFirst handler reads the new
// row. Next and Prior keep the same order.
void TqvxDBDataSet::First() {
  if (data_set_ != nullptr) data_set_->First();
  inherited::First();
}

void TqvxDBDataSet::Next() {
  if (data_set_ != nullptr) data_set_->Next();
  inherited::Next();
}

void TqvxDBDataSet::Prior() {
  if (data_set_ != nullptr) data_set_->Prior();
  inherited::Prior();
}

bool TqvxDBDataSet::Eof() {
  // The base is asked first and without condition, so OnCheckEOF runs on each call. Its handler
  // can end the walk early but cannot carry it past the end of the data.
  const bool own = inherited::Eof();
  return own || data_set_ == nullptr || !data_set_->Active() || data_set_->Eof();
}

int32_t TqvxDBDataSet::RecordCount() {
  // A count range is answered by the base even while the dataset is open, so the range's own limit
  // is reported and not the table's size.
  if (data_set_ == nullptr || !data_set_->Active() || RangeEnd() == reCount) return inherited::RecordCount();
  return data_set_->RecordCount();
}

void TqvxDBDataSet::GetFieldList(TStrings& list) {
  list.Clear();
  if (data_set_ == nullptr) return;
  for (int i = 0; i < data_set_->FieldCount(); ++i) list.Add(GetAlias(data_set_->Fields()->Fields(i)->FieldName()));
}

// Does not return null, which is why callers use the result without a test. The message carries
// the name as it was asked for, not the converted one.
TField* TqvxDBDataSet::GetField(const String& field) {
  TField* result = data_set_ != nullptr ? data_set_->FindField(ConvertAlias(field)) : nullptr;
  if (result == nullptr) throw Exception(qvxSharedResources().Get(u"dbFldNotFound") + u" " + field);
  return result;
}

Variant TqvxDBDataSet::Value(const String& field) { return GetField(field)->Value(); }

String TqvxDBDataSet::DisplayText(const String& field) { return GetField(field)->DisplayText(); }

int32_t TqvxDBDataSet::DisplayWidth(const String& field) { return GetField(field)->DisplayWidth(); }

// Whatever is not listed counts as a string, including dates, memos and blobs.
TqvxFieldType TqvxDBDataSet::FieldType(const String& field) {
  switch (GetField(field)->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
    case ftShortint:
    case ftByte:
    case ftLongWord:
    case ftExtended:
    case ftSingle:
      return fftNumeric;
    case ftBoolean:
      return fftBoolean;
    default:
      return fftString;
  }
}

// FieldType counts dates as strings, so without these cases the base would turn their Null into
// empty text.
Variant TqvxDBDataSet::ConvertedNull(const String& field) {
  switch (GetField(field)->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset:
    case ftVariant:
      return Variant::Null();
    default:
      return inherited::ConvertedNull(field);
  }
}

bool TqvxDBDataSet::IsBlobField(const String& field_name) { return GetField(field_name)->IsBlob(); }

void TqvxDBDataSet::AssignBlobTo(const String& field_name, TObject* obj) {
  // A field that is no blob, or a target of another kind, leaves the target unchanged; an unknown
  // field name raises.
  auto* blob = dynamic_cast<TBlobField*>(GetField(field_name));
  if (blob == nullptr) return;
  if (auto* stream = dynamic_cast<TStream*>(obj)) {
    blob->SaveToStream(*stream);
  } else if (auto* lines = dynamic_cast<TqvxWideStrings*>(obj)) {
    // A wide memo already yields Unicode text; the bytes of other blobs have to be decoded first.
    if (dynamic_cast<TWideMemoField*>(blob) != nullptr) {
      lines->SetText(blob->AsString());
    } else {
      lines->SetText(CodePageToString(blob->AsAnsiString(), qvxCodePageOfLocale(qvxThreadLocale())));
    }
  }
}

namespace {

// A row kept by its fields' values, with the fields' names then, in their
// order (Empty for a field not kept).
struct FieldsRow : TqvxDataSet::KeptRow {
  // Compared for identity only. Null names mark a row kept while no open dataset was linked;
  // otherwise names and values run in parallel.
  const TDataSet* data_set = nullptr;
  std::shared_ptr<const std::vector<String>> names;
  std::vector<Variant> values;
};

// Whether a row keeps the field's value: not a binary blob's (it may be
// large), nor that of a field without a value of its own (a cursor, an
// interface). A memo's text is kept: a database's text columns are memos.
bool KeepsValue(const TField* field) {
  // Memos are settled first because the blob test below would turn them away.
  const TFieldType data_type = field->DataType();
  if (data_type == ftMemo || data_type == ftWideMemo || data_type == ftFmtMemo) return true;
  const TVarType type = FieldTypeVarType(data_type);
  return !field->IsBlob() && type != varEmpty && type != varUnknown && type != varDispatch;
}

}  // namespace

std::unique_ptr<TqvxDataSet::KeptRow> TqvxDBDataSet::KeepRow() {
  auto row = std::make_unique<FieldsRow>();
  if (data_set_ == nullptr || !data_set_->Active()) return row;
  row->data_set = data_set_;
  const int count = data_set_->FieldCount();
  // The names are shared by the rows kept while the fields stay the same.
  const auto same_names = [this, count] {
    // The sizes are compared first, which keeps the index below within the kept names.
    if (kept_names_ == nullptr || static_cast<int>(kept_names_->size()) != count) return false;
    for (int i = 0; i < count; ++i)
      if ((*kept_names_)[static_cast<size_t>(i)] != data_set_->Fields()->Fields(i)->FieldName()) return false;
    return true;
  };
  if (!same_names()) {
    auto names = std::make_shared<std::vector<String>>();
    for (int i = 0; i < count; ++i) names->push_back(data_set_->Fields()->Fields(i)->FieldName());
    // A new list replaces the pointer, not the old contents: rows kept earlier still share the
    // list they were made with.
    kept_names_ = std::move(names);
  }
  row->names = kept_names_;
  // New entries start Empty, the mark for "not kept". A field whose value is Null is stored as
  // Null and stays distinct from it.
  row->values.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TField* field = data_set_->Fields()->Fields(i);
    if (KeepsValue(field)) row->values[static_cast<size_t>(i)] = field->Value();
  }
  return row;
}

Variant TqvxDBDataSet::KeptValue(const KeptRow& row, const String& field) {
  // Resolved before the row is looked at, so an unknown name raises even for a kept row.
  TField* found = GetField(field);
  const auto* kept = dynamic_cast<const FieldsRow*>(&row);
  if (kept == nullptr || kept->data_set != data_set_ || kept->names == nullptr) return found->Value();
  // By the field's name: the dataset may have been opened again since with
  // its fields in another order (fields made anew since are read as they
  // are).
  const std::vector<String>& names = *kept->names;
  // A field without an index starts at 0 and the name check settles it. If the kept names are Id,
  // Name and the fields now run Name, Id, then Name has index 0, finds Id there, and the search
  // gives 1.
  auto index = static_cast<size_t>(std::max(data_set_->Fields()->IndexOf(found), 0));
  if (index >= names.size() || names[index] != found->FieldName())
    index = static_cast<size_t>(std::find(names.begin(), names.end(), found->FieldName()) - names.begin());
  if (index >= names.size()) return found->Value();
  const Variant& value = kept->values[index];
  // A kept Null is returned as Null; only Empty falls back to the field's present value.
  return value.VarType() == varEmpty ? found->Value() : value;
}

}  // namespace report
