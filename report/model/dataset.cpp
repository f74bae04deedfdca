// Report datasets.
#include "report/model/dataset.h"

#include <atomic>

#include "platform/classes/class_describer.h"
#include "platform/classes/string_list.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Describes the report dataset classes to the property system and implements the row cursor they
// share. A walk runs First, then tests Eof, reads values and calls Next until Eof answers true.
// The base holds no data: it counts rows from zero, raises the navigation events and leaves values
// to events or overrides. Opening, closing and moving also advance one process-wide counter, by
// which cached values can be recognised as still current. Constructors and destructors keep the
// global list in step under its lock.
PLATFORM_ENUM_INFO(TqvxRangeBegin, "rbFirst", "rbCurrent")
PLATFORM_ENUM_INFO(TqvxRangeEnd, "reLast", "reCurrent", "reCount")

const TTypeInfo kTypeTqvxCheckEOFEvent = TTypeInfo::MethodType("TqvxCheckEOFEvent", TqvxCheckEOFEvent::Signature());

}  // namespace report

namespace platform {
PLATFORM_EVENT_INFO(report::TqvxGetValueEvent)
PLATFORM_EVENT_INFO(report::TqvxNewGetValueEvent)
}  // namespace platform

namespace report {

PLATFORM_CLASS_INFO(TqvxGlobalDataSetList) {}

PLATFORM_CLASS_INFO(TqvxDataSet) {
  // The defaults repeat the initial values of the fields behind them (Enabled true, reLast, count
  // 0), so change both together.
  c.Property<&TqvxDataSet::Enabled, &TqvxDataSet::SetEnabled>("Enabled").Default(1);
  c.Property<&TqvxDataSet::RangeBegin, &TqvxDataSet::SetRangeBegin>("RangeBegin").Default(rbFirst);
  c.Property<&TqvxDataSet::RangeEnd, &TqvxDataSet::SetRangeEnd>("RangeEnd").Default(reLast);
  c.Property<&TqvxDataSet::RangeEndCount, &TqvxDataSet::SetRangeEndCount>("RangeEndCount").Default(0);
  c.Property<&TqvxDataSet::UserName, &TqvxDataSet::SetUserName>("UserName");
  c.Property<&TqvxDataSet::OnCheckEOF, &TqvxDataSet::OnCheckEOF>("OnCheckEOF", &kTypeTqvxCheckEOFEvent);
  c.Property<&TqvxDataSet::OnFirst, &TqvxDataSet::OnFirst>("OnFirst");
  c.Property<&TqvxDataSet::OnNext, &TqvxDataSet::OnNext>("OnNext");
  c.Property<&TqvxDataSet::OnPrior, &TqvxDataSet::OnPrior>("OnPrior");
}

PLATFORM_CLASS_INFO(TqvxUserDataSet) {
  c.Property<&TqvxUserDataSet::Fields, &TqvxUserDataSet::SetFields>("Fields");
  c.Property<&TqvxUserDataSet::OnGetValue, &TqvxUserDataSet::OnGetValue>("OnGetValue");
  c.Property<&TqvxUserDataSet::OnNewGetValue, &TqvxUserDataSet::OnNewGetValue>("OnNewGetValue");
}

PLATFORM_CLASS_INFO(TqvxCustomDBDataSet) {
  // These flags and events belong to TqvxDataSet but are published from this class down, so the
  // user dataset does not offer them as properties.
  c.Property<&TqvxDataSet::CloseDataSource, &TqvxDataSet::SetCloseDataSource>("CloseDataSource");
  c.Property<&TqvxCustomDBDataSet::FieldAliases, &TqvxCustomDBDataSet::SetFieldAliases>("FieldAliases");
  c.Property<&TqvxDataSet::OpenDataSource, &TqvxDataSet::SetOpenDataSource>("OpenDataSource").Default(1);
  c.Property<&TqvxDataSet::OnClose, &TqvxDataSet::OnClose>("OnClose");
  c.Property<&TqvxDataSet::OnOpen, &TqvxDataSet::OnOpen>("OnOpen");
}

PLATFORM_CLASS_INFO(TqvxCustomDatabase) {}

// Creation on the first call is thread safe by the language's rule for local statics; reading or
// changing the entries still needs the list's lock.
TqvxGlobalDataSetList& qvxGlobalDataSetList() {
  // Never destroyed: datasets of objects torn down late may still leave it.
  static auto* list = new TqvxGlobalDataSetList();
  return *list;
}

namespace {

std::atomic<uint64_t> data_set_moves{0};

// Relaxed order is enough because the number is only compared with an earlier one; it does not
// publish other data between threads.
void Moved() { data_set_moves.fetch_add(1, std::memory_order_relaxed); }

// A row kept by its number.
struct NumberedRow : TqvxDataSet::KeptRow {
  explicit NumberedRow(int32_t rec_no) : rec_no(rec_no) {}
  int32_t rec_no;
};

}  // namespace

uint64_t qvxDataSetMoves() { return data_set_moves.load(std::memory_order_relaxed); }

// --- TqvxDataSet ----------------------------------------------------------------

TqvxDataSet::TqvxDataSet(TComponent* owner) : TqvxDialogComponent(owner) {
  // The guard lasts to the end of the body, so a thread walking the list under the same lock does
  // not meet it half changed.
  TqvxGlobalDataSetList& list = qvxGlobalDataSetList();
  TqvxLockGuard guard(list.CriticalSection());
  list.Add(this);
}

TqvxDataSet::~TqvxDataSet() {
  TqvxGlobalDataSetList& list = qvxGlobalDataSetList();
  TqvxLockGuard guard(list.CriticalSection());
  list.Remove(this);
}

Variant TqvxDataSet::Value(const String& field) { return Variant::Null(); }

// FieldType is virtual, so a subclass steers the result by its field types alone. Numeric leaves
// the switch to share the final 0.
Variant TqvxDataSet::ConvertedNull(const String& field) {
  switch (FieldType(field)) {
    case fftString: return Variant(String());
    case fftBoolean: return Variant(false);
    case fftNumeric: break;
  }
  return Variant(0);
}

// Trim serves the test only: " Sales " is accepted and stored with its blanks.
void TqvxDataSet::SetUserName(const String& value) {
  if (Trim(value).empty()) throw Exception(qvxSharedResources().Get(u"prInvProp"));
  user_name_ = value;
}

// The first name "Orders" also becomes the user name; renaming the component later leaves the user
// name as it is.
void TqvxDataSet::SetName(const String& value) {
  inherited::SetName(value);
  if (!value.empty() && user_name_.empty()) SetUserName(value);
}

// The move is counted before the event, so a handler that compares counters already sees the
// change.
void TqvxDataSet::Open() {
  Moved();
  if (OnOpen) OnOpen(this);
}

void TqvxDataSet::Close() {
  Moved();
  if (OnClose) OnClose(this);
}

// Row number and end flag are reset before the event, so OnFirst finds RecNo at 0.
void TqvxDataSet::First() {
  Moved();
  rec_no_ = 0;
  eof_ = false;
  if (OnFirst) OnFirst(this);
}

// With reCount and a count of 3, rows are 0, 1 and 2. The step from 2 reaches 3, is set back to 2
// and raises the end flag, so RecNo still names the last row. OnNext does not run for that step.
void TqvxDataSet::Next() {
  Moved();
  eof_ = false;
  ++rec_no_;
  if (range_end_ == reCount && rec_no_ >= range_end_count_) {
    rec_no_ = range_end_count_ - 1;
    eof_ = true;
    return;
  }
  if (OnNext) OnNext(this);
}

void TqvxDataSet::Prior() {
  // Back from its end it stands on a row again.
  Moved();
  eof_ = false;
  --rec_no_;
  if (OnPrior) OnPrior(this);
}

// Only reCount can end the walk here; for the other ranges the base answers false. A count of 0 is
// at its end right after First. OnCheckEOF comes last and may overturn the result either way.
bool TqvxDataSet::Eof() {
  bool result = false;
  if (range_end_ == reCount) result = rec_no_ >= range_end_count_ || eof_;
  if (OnCheckEOF) OnCheckEOF(this, result);
  return result;
}

std::unique_ptr<TqvxDataSet::KeptRow> TqvxDataSet::KeepRow() { return std::make_unique<NumberedRow>(rec_no_); }

Variant TqvxDataSet::KeptValue(const KeptRow& row, const String& field) {
  const auto* numbered = dynamic_cast<const NumberedRow*>(&row);
  if (numbered == nullptr) return Value(field);
  // The number is captured by value before it changes and put back on leaving, even when Value
  // throws. The move counter stays untouched, since the cursor has not really moved.
  const ScopeExit restore([this, rec_no = rec_no_] { rec_no_ = rec_no; });
  rec_no_ = numbered->rec_no;
  return Value(field);
}

// 0 also stands for "not known here": a count of 10 is reported as 10 from rbFirst, but as 0 from
// rbCurrent.
int32_t TqvxDataSet::RecordCount() {
  return range_begin_ == rbFirst && range_end_ == reCount ? range_end_count_ : 0;
}

void TqvxDataSet::GetFieldList(TStrings& list) { list.Clear(); }

// Builds the whole list on each call, so keep the answer when asking in a loop.
bool TqvxDataSet::HasField(const String& field_name) {
  TStringList list;
  GetFieldList(list);
  return list.IndexOf(field_name) >= 0;
}

// --- TqvxKeptRows ---------------------------------------------------------------

void TqvxKeptRows::Keep(TqvxDataSet* data_set) { rows_.emplace_back(data_set, data_set->KeepRow()); }

// The first match wins: if a dataset was kept twice, the earlier row is read.
Variant TqvxKeptRows::Value(TqvxDataSet* data_set, const String& field) const {
  for (const auto& [kept, row] : rows_)
    if (kept == data_set) return data_set->KeptValue(*row, field);
  return data_set->Value(field);
}

// --- TqvxUserDataSet ---------------------------------------------------------------

TqvxUserDataSet::TqvxUserDataSet(TComponent* owner)
    : TqvxDataSet(owner), fields_(std::make_unique<TStringList>()) {}

TqvxUserDataSet::~TqvxUserDataSet() = default;

TStrings* TqvxUserDataSet::Fields() const { return fields_.get(); }

void TqvxUserDataSet::SetFields(TStrings* value) { fields_->Assign(value); }

Variant TqvxUserDataSet::Value(const String& field) {
  Variant value = Variant::Null();
  if (OnGetValue) OnGetValue(field, value);
  if (OnNewGetValue) OnNewGetValue(this, field, value);
  return value;
}

// Unlike Value, the handlers do not build on each other. If OnGetValue gives 5 and OnNewGetValue
// leaves its argument alone, Value returns 5 but this returns the text of Null.
String TqvxUserDataSet::DisplayText(const String& field) {
  String text;
  if (OnGetValue) {
    Variant value = Variant::Null();
    OnGetValue(field, value);
    text = VarToWideStr(value);
  }
  if (OnNewGetValue) {
    Variant value = Variant::Null();
    OnNewGetValue(this, field, value);
    text = VarToWideStr(value);
  }
  return text;
}

void TqvxUserDataSet::GetFieldList(TStrings& list) { list.Assign(fields_.get()); }

int32_t TqvxUserDataSet::FieldsCount() { return fields_->Count(); }

// --- TqvxCustomDBDataSet --------------------------------------------------------------

TqvxCustomDBDataSet::TqvxCustomDBDataSet(TComponent* owner)
    : TqvxDataSet(owner), aliases_(std::make_unique<TStringList>()), fields_(std::make_unique<TStringList>()) {
  // Ignoring duplicates relies on the list being sorted, so the two settings belong together.
  fields_->SetSorted(true);
  fields_->SetDuplicates(dupIgnore);
}

TqvxCustomDBDataSet::~TqvxCustomDBDataSet() = default;

TStrings* TqvxCustomDBDataSet::FieldAliases() const { return aliases_.get(); }

void TqvxCustomDBDataSet::SetFieldAliases(TStrings* value) { aliases_->Assign(value); }

// For the line "CustNo=Customer", "custno" gives "Customer". The split is at the first equals
// sign, lines without one are skipped, and the first match wins.
String TqvxCustomDBDataSet::GetAlias(const String& field_name) const {
  for (int i = 0; i < aliases_->Count(); ++i) {
    const String& line = aliases_->Strings(i);
    const size_t eq = line.find(u'=');
    if (eq == String::npos) continue;
    if (AnsiCompareText(line.substr(0, eq), field_name) == 0) return line.substr(eq + 1);
  }
  return field_name;
}

// The same line read backwards: "customer" gives "CustNo". Text that matches no alias comes back
// unchanged, so callers may pass a field name as well.
String TqvxCustomDBDataSet::ConvertAlias(const String& alias) const {
  for (int i = 0; i < aliases_->Count(); ++i) {
    const String& line = aliases_->Strings(i);
    const size_t eq = line.find(u'=');
    if (eq == String::npos) continue;
    if (AnsiCompareText(line.substr(eq + 1), alias) == 0) return line.substr(0, eq);
  }
  return alias;
}

// Counts through the virtual GetFieldList, so a subclass that lists its fields gets a matching
// count.
int32_t TqvxCustomDBDataSet::FieldsCount() {
  TStringList list;
  GetFieldList(list);
  return list.Count();
}

TqvxCustomDatabase::TqvxCustomDatabase(TComponent* owner) : TqvxDialogComponent(owner) {}

}  // namespace report
