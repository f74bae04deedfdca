// TCustomDADataSet: the editing steps handed to the updater (edit, insert,
// delete, post, cancel), refresh of all rows or one row, row locks, key
// values and the searches built on them, default values of new records, and
// field access by descriptor.
#include "dataaccess/components/da_dataset.h"

#include <iterator>
#include <utility>

#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/core/char_class.h"
#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "platform/db/numeric_field.h"

namespace uni {

using namespace platform;
// ---- Refresh, data events, new records -------------------------------------------------

void TCustomDADataSet::ReopenRecordStore() {
  // The size is taken before the reopen, 0 when there is no store yet. A different size afterwards
  // means the record layout changed, so the dataset is closed and opened as a whole instead of
  // going on with rows of another shape.
  const int old_size = data_ != nullptr ? data_->RecordSize() : 0;
  command_->WriteParams(true);
  BeginConnection(true);
  ScopeExit end([this] { EndConnection(); });
  // Cleared first, so that a true value after the inherited call can only come from this reopen.
  // That is what the service branch below tests.
  fields_described_ = false;
  TMemDataSet::ReopenRecordStore();
  if (data_ != nullptr && data_->RecordSize() != old_size) {
    Close();
    Open();
  } else if (data_ != nullptr && (data_->IsFullReopen() || fields_described_) && Service() != nullptr) {
    // The fields were described anew: the service marks them again.
    Service()->AfterDataPrepared();
  }
}

namespace {
// The first %s takes the dataset's name, the second the list built by ChangeCounts; the
// single-record message further down takes the name only.
constexpr const char16_t* kRefreshDropsPending =
    u"Cannot refresh %s: its pending cached changes (%s) would be lost; apply or cancel them first";
constexpr const char16_t* kRefreshDropsApplied =
    u"Cannot refresh %s: its cached changes applied in the running transaction (%s) would not be sent again "
    u"should it go back; commit or cancel them first";
constexpr const char16_t* kRefreshRecordDropsApplied =
    u"Cannot refresh the record of %s: its cached change applied in the running transaction would not be sent "
    u"again should it go back; commit or cancel it first";

// "1 modified, 2 inserted" from counts by item status.
String ChangeCounts(const int (&counts)[4]) {
  // The order here is the order in the message, whatever the numeric values of the statuses, which
  // serve as indexes into counts.
  const std::pair<dataaccess::TItemStatus, const char16_t*> kinds[] = {
      {dataaccess::isUpdated, u"modified"}, {dataaccess::isAppended, u"inserted"}, {dataaccess::isDeleted, u"deleted"}};
  String list;
  for (const auto& [status, word] : kinds) {
    // Kinds without changes are left out: one modified and two deleted give "1 modified, 2
    // deleted". With all counts zero the list stays empty.
    if (counts[status] == 0) continue;
    if (!list.empty()) list += u", ";
    list += IntToStr(counts[status]) + u" " + word;
  }
  return list;
}
}  // namespace

// Reading the rows again would drop the cached changes not applied yet, and
// those applied in a transaction still running (its rollback makes them
// pending again): refused, naming them.
void TCustomDADataSet::CheckNoPendingUpdates() {
  if (!CachedUpdates() || IRecordSet() == nullptr) return;
  int counts[4] = {};
  // Pending changes are reported first, and DatabaseError raises, so the test of applied changes
  // below runs only when nothing is pending.
  if (UpdatesPending()) {
    for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next)
      if (e->Item->UpdateResult != dataaccess::urApplied && e->Item->Status < std::size(counts))
        ++counts[e->Item->Status];
    DatabaseError(Format(kRefreshDropsPending, {Name(), ChangeCounts(counts)}), this);
  }
  // Applied changes are at risk only while the very transaction they went out in still runs. The
  // same object started again has another start generation, and its earlier changes can no longer
  // be rolled back, so the refresh may go on.
  TDATransaction* tr = UsedUpdateTransaction();
  if (applied_in_transaction_.empty() || tr == nullptr || tr != applied_transaction_ || !tr->Active() ||
      applied_generation_ != tr->StartGeneration())
    return;
  // Kept apart from the counts: an item whose status lies outside the array is not counted but
  // still blocks the refresh.
  bool held = false;
  for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next) {
    if (e->Item->UpdateResult != dataaccess::urApplied || !applied_in_transaction_.contains(e->Item->Serial)) continue;
    held = true;
    if (e->Item->Status < std::size(counts)) ++counts[e->Item->Status];
  }
  if (held) DatabaseError(Format(kRefreshDropsApplied, {Name(), ChangeCounts(counts)}), this);
}

// Re-reads all rows and comes back to the row of the same key (the first
// row when it is gone).
void TCustomDADataSet::InternalRefresh() {
  // Comes before any row is let go, so a refused refresh leaves the dataset as it was.
  CheckNoPendingUpdates();
  TCustomDAConnection* c = UsedConnection();
  // The operation is pushed only with a connection, and the scope exit below pops it on every way
  // out, exceptions included.
  if (c != nullptr) c->PushOperation(dataaccess::clRefresh, c->IsFailOverAllowed());
  ScopeExit pop([c] {
    if (c != nullptr) c->PopOperation();
  });
  // The key must be read now, as the current row does not survive the re-read. On an empty dataset
  // key_fields stays empty, which sends the cursor to the first row at the end.
  std::vector<TField*> key_fields;
  Variant key_values;
  if (!IsEmpty()) key_values = CaptureKeyValues(key_fields);
  // One pass is the normal case. A fail-over restores the connection's transactions and reads once
  // more from the top, count included; any other failure leaves the loop by its exception.
  for (;;) {
    try {
      // The count of rows not fetched yet follows the rows read again.
      record_count_ = 0;
      if (options_->query_rec_count && !GetFetchAll()) {
        CheckDataSetService();
        record_count_ = Service()->GetRecCount();
      }
      uint32_t msg_id = 0;
      const bool report = Report();
      if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"Refresh", msg_id, true);
      TMemDataSet::InternalRefresh();
      if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"Refresh", msg_id, false);
      break;
    } catch (const EFailOver&) {
      if (c == nullptr) throw;
      c->RestoreTransactionsAfterFailOver();
    } catch (...) {
      // The rows were let go before the read failed: the dataset closes
      // rather than stay open over a store without rows or fields.
      if (data_ == nullptr || !data_->Active()) Close();
      throw;
    }
  }
  // -1 is neither of the outcomes RefreshRecord acts on (0 for a row that is gone, above 0 for a
  // row read), so no earlier count is taken for this refresh's result.
  rows_affected_ = -1;
  if (key_fields.empty() || !LocateByFields(key_fields, key_values, false, {})) InternalFirst();
}

void TCustomDADataSet::HandleDataEvent(TDataEvent event, intptr_t info) {
  if (event == deConnectChange) return;  // handled by ConnectChange
  TMemDataSet::HandleDataEvent(event, info);
  // Runs after the inherited handling, so the service fills the expressions into the field list as
  // it stands after the change.
  if (event == deFieldListChange && options_->DefaultValues() && Service() != nullptr)
    Service()->FillDefaultExpressions();
}

// ---- Default values of new records ------------------------------------------------------

namespace {
const char16_t kSelectDefaultValues[] = u"Select default values";
}  // namespace

// default-expr -> { "(" } [ literal ] { ")" }, as many ")" as "(";
// literal -> string | number | "true" | "false".
bool TCustomDADataSet::ParseDefaultExpression(TField* field, const String& expression, String& value) {
  // One index walks the text, and anything that is not a whole literal returns false, which sends
  // the expression to the server. "(('it''s'))" gives it's, while "nextval('s')" fails at the word
  // and "1+2" at the plus sign. On false, value may hold a partial text and must not be used.
  size_t pos = 0;
  // Every character up to the space counts as blank, so tabs and line breaks are skipped too.
  auto skip_blanks = [&] {
    while (pos < expression.size() && expression[pos] <= u' ') ++pos;
  };
  int depth = 0;
  skip_blanks();
  while (pos < expression.size() && expression[pos] == u'(') {
    ++depth;
    ++pos;
    skip_blanks();
  }
  value.clear();
  bool number = false;
  if (pos < expression.size()) {
    const char16_t ch = expression[pos];
    if (ch == u'\'') {
      ++pos;
      for (;;) {
        if (pos >= expression.size()) return false;  // unterminated
        if (expression[pos] == u'\'') {
          // Two quotes in a row stand for one quote inside the string, as in SQL; a single one
          // ends it.
          if (pos + 1 < expression.size() && expression[pos + 1] == u'\'') {
            value += u'\'';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        value += expression[pos++];
      }
    } else if (platform::IsAsciiDigit(ch)) {
      number = true;
      while (pos < expression.size() && (platform::IsAsciiDigit(expression[pos]) || expression[pos] == u'.'))
        value += expression[pos++];
    } else if (platform::IsIdentStart(ch)) {
      while (pos < expression.size() && platform::IsIdentChar(expression[pos]))
        value += expression[pos++];
      // Other bare words, such as null or a function name, are not taken as literals.
      if (!SameText(value, u"true") && !SameText(value, u"false")) return false;
    } else if (ch != u')') {
      return false;
    }
  }
  skip_blanks();
  while (pos < expression.size() && expression[pos] == u')') {
    --depth;
    ++pos;
    skip_blanks();
  }
  // Text left over after the literal, or unequal parentheses, makes it no literal: "5)" ends with
  // depth -1 and "(5" with depth 1. An empty pair "()" passes with an empty value.
  if (pos != expression.size() || depth != 0) return false;
  const char16_t separator = FormatSettings().DecimalSeparator;
  const TFieldType type = field->DataType();
  const bool numeric = type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd ||
                       type == ftSingle || type == ftExtended;
  // The server writes a point, but the text is converted to a number under the local format
  // settings: with a comma as separator "1.5" becomes "1,5". A quoted literal is changed only for
  // the listed numeric field types, so the points in a text default stay.
  if ((number || numeric) && separator != u'.') {
    if (const size_t dot = value.find(u'.'); dot != String::npos) value[dot] = separator;
  }
  return true;
}

// Literal defaults are set at once; the other expressions (nextval('s'),
// now()) are read from the server in one SELECT.
void TCustomDADataSet::AssignFieldDefaults() {
  // A column the program made read-only still shows the value the new
  // row gets.
  auto write = [](TField* field, const Variant& value) {
    // The flag is put back by the scope exit even when the assignment raises, so a refused value
    // does not leave the column writable.
    const bool read_only = field->ReadOnly();
    field->SetReadOnly(false);
    ScopeExit back([field, read_only] { field->SetReadOnly(read_only); });
    // 64-bit integer fields take a string through their own string setter rather than through the
    // general variant path.
    if (auto* large = dynamic_cast<TLargeintField*>(field); large != nullptr && VarIsStr(value)) {
      large->SetAsString(value.AsString());
    } else {
      field->SetValue(value);
    }
  };
  // Grows in step with list: the expression of selected[i] becomes column i of the SELECT, which
  // the loop after Open relies on.
  std::vector<TField*> selected;
  String list;
  for (int i = 0; i < Fields()->Count(); ++i) {
    TField* field = Fields()->Fields(i);
    const String& expression = field->DefaultExpression();
    if (expression.empty()) continue;
    // A column of another table of the SELECT is not inserted: its
    // table's default says nothing about the new row.
    if (field->ReadOnly() && Service() != nullptr && !Service()->IsUpdatingTableField(field)) continue;
    String value;
    // A default of 0 or 'new' ends here without touching the server; now() goes on to the list.
    if (ParseDefaultExpression(field, expression, value)) {
      write(field, Variant(value));
      continue;
    }
    if (!list.empty()) list += u", ";
    list += expression;
    selected.push_back(field);
  }
  // With literal defaults only, no connection is needed, so the check for one comes after this
  // line.
  if (list.empty()) return;
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) DatabaseError(u"Connection is not defined");
  BeginConnection(true);
  ScopeExit end([this] { EndConnection(); });
  // The helper dataset belongs to this method and is freed on every way out. Its SELECT runs in
  // the transaction used for updates.
  std::unique_ptr<TCustomDADataSet> query(c->CreateDataSet());
  query->SetTransaction(UsedUpdateTransaction());
  query->SQL()->SetText(TDASQLGenerator::GenerateSelectValues(list));
  uint32_t msg_id = 0;
  const bool report = Report();
  const String text = query->SQL()->Text();
  if (report) Monitor().SQLExecute(this, text, query->Params(), kSelectDefaultValues, msg_id, true);
  query->Open();
  // Bounded by both counts, so fewer columns than expected leave the remaining fields unset
  // instead of reading past the result.
  for (size_t i = 0; i < selected.size() && static_cast<int>(i) < query->Fields()->Count(); ++i)
    write(selected[i], query->Fields()->Fields(static_cast<int>(i))->Value());
  query->Close();
  if (report) Monitor().SQLExecute(this, text, query->Params(), kSelectDefaultValues, msg_id, false);
}

void TCustomDADataSet::DoOnNewRecord() {
  // While this flag is set the new record gets neither master values nor insert preparation, and
  // the inherited step is skipped as well.
  if (storing_server_row_) return;
  if (data_link_->DataSet() != nullptr && data_link_->DataSet()->Active() && !master_fields_.empty() &&
      !detail_fields_.empty()) {
    // The link values go in before the updater prepares the insert and before the inherited step,
    // so both already find the detail record tied to its master.
    for (const auto& [master_name, detail_name] : FieldLinkNames()) CopyMasterFieldValue(master_name, detail_name);
  }
  if (!LocalUpdate() && Service() != nullptr && Service()->DAUpdater() != nullptr)
    Service()->DAUpdater()->PrepareInsert();
  TMemDataSet::DoOnNewRecord();
}

void TCustomDADataSet::CopyMasterFieldValue(const String& master_field, const String& detail_field) {
  TField* master = data_link_->DataSet()->FindField(master_field);
  TField* detail = FindField(detail_field);
  // A link name without a field on either side, or a read-only detail field, is passed over
  // silently.
  if (master == nullptr || detail == nullptr || detail->ReadOnly()) return;
  if (auto* large = dynamic_cast<TLargeintField*>(detail)) {
    large->SetAsLargeInt(master->AsLargeInt());
  } else {
    detail->Assign(master);
  }
}

// ---- Editing steps ---------------------------------------------------------------------

TDADataSetUpdater* TCustomDADataSet::EditUpdater() {
  // A null result tells the callers that edits stay local, and they then skip the updater's step.
  // Otherwise the service is made sure of before it is asked for its updater.
  if (LocalUpdate()) return nullptr;
  CheckDataSetService();
  return Service()->DAUpdater();
}

void TCustomDADataSet::InternalEdit() {
  // Comes before the inherited step because it may re-read the row, lock it, or both. A refused
  // lock raises here, before the dataset enters editing, and a row re-read first is the one the
  // user edits.
  if (TDADataSetUpdater* updater = EditUpdater()) updater->PrepareEdit();
  TMemDataSet::InternalEdit();
}

void TCustomDADataSet::InternalDelete() {
  // Under pessimistic locking the row is locked here, so a refusal stops the delete before the
  // record is touched.
  if (TDADataSetUpdater* updater = EditUpdater()) updater->PrepareDelete();
  DeletingDoubtedInsert();
  TMemDataSet::InternalDelete();
}

// The row lock ends with the edit; the record is cancelled also when
// ending the lock fails (its transaction's commit refused, or the session
// lost), and Cancel raises that failure afterwards.
void TCustomDADataSet::InternalCancel() {
  if (TDADataSetUpdater* updater = EditUpdater()) {
    try {
      updater->CancelEditing();
    } catch (...) {
      // Only stored here, so that the inherited cancel below still runs; Cancel raises it once the
      // record is back.
      unlock_failure_ = std::current_exception();
    }
  }
  TMemDataSet::InternalCancel();
}

void TCustomDADataSet::Cancel() {
  // Cleared so that a failure left by an InternalCancel reached some other way is not raised by
  // this call.
  unlock_failure_ = nullptr;
  TMemDataSet::Cancel();
  // The member is emptied before the rethrow, so the same failure is raised once only.
  if (std::exception_ptr failure = std::exchange(unlock_failure_, nullptr)) std::rethrow_exception(failure);
}

// A posted detail record whose link fields no longer match the master's
// leaves this detail set.
void TCustomDADataSet::InternalPost() {
  // The post comes first, so the comparison sees the values as they stand after it, and a failed
  // post never removes the record.
  TMemDataSet::InternalPost();
  TDataSet* master = data_link_->DataSet();
  if (!HasFieldLink() || options_->LocalMasterDetail() || master == nullptr || !master->Active()) return;
  for (const auto& [master_name, detail_name] : FieldLinkNames()) {
    TField* m = master->FindField(master_name);
    TField* d = FindField(detail_name);
    if (m == nullptr || d == nullptr) continue;
    const Variant mv = m->Value();
    const Variant dv = d->Value();
    bool same;
    // Two nulls count as equal, a null against a value as different; the comparisons below
    // therefore see no nulls.
    if (VarIsNull(mv) || VarIsNull(dv)) {
      same = VarIsNull(mv) && VarIsNull(dv);
    } else if (VarIsStr(mv) && VarIsStr(dv)) {
      // Follows the record set's own case rule: when it ignores case, "ab" and "AB" keep the
      // record in the detail set.
      same = IRecordSet() != nullptr && !IRecordSet()->IsCaseSensitive() ? SameText(mv.AsString(), dv.AsString())
                                                                         : mv.AsString() == dv.AsString();
    } else {
      // Values of types that cannot be compared raise, which is taken as a difference.
      try {
        same = mv == dv;
      } catch (const Exception&) {
        same = false;
      }
    }
    if (same) continue;
    if (CachedUpdates()) AssertFailed(__FILE__, __LINE__, u"Can not use Master/Detail with CachedUpdates");
    UpdateCursorPos();
    // Takes the record out of the in-memory store without going through the delete steps, so no
    // DELETE is prepared for it. The first differing pair is enough, hence the return.
    if (auto* mem = dynamic_cast<dataaccess::TMemData*>(data_.get())) mem->RemoveRecord();
    return;
  }
}

// Switching the filter keeps the current row when it passes.
void TCustomDADataSet::SetFiltered(bool value) {
  if (value == Filtered()) return;
  std::vector<TField*> key_fields;
  Variant key_values;
  // Taken before the switch, since the current row may not be visible under the new filter. The
  // result of the later Locate is ignored: a row that no longer passes is simply not returned to.
  if (Active() && !IsEmpty()) key_values = CaptureKeyValues(key_fields);
  TMemDataSet::SetFiltered(value);
  if (Active() && !key_fields.empty()) Locate(key_fields, key_values, {});
}

void TCustomDADataSet::RefreshRecord() {
  CheckActive();
  switch (State()) {
    // An edit is given up and its row then read again. A cancelled insert returns at once, as it
    // had no row on the server to read.
    case dsEdit: Cancel(); break;
    case dsInsert: Cancel(); return;
    case dsSetKey: Post(); break;
    default: break;
  }
  if (IsEmpty()) return;
  // Brings the store's cursor to the row shown before the serial is asked for and the row is read.
  UpdateCursorPos();
  // Reading the row would overwrite what the change went out with, and a
  // rollback makes the record pending again with the server's values.
  if (CachedUpdates() && AppliedInRunningTransaction(ActiveRowSerial()))
    DatabaseError(Format(kRefreshRecordDropsApplied, {Name()}), this);
  CheckDataSetService();
  Service()->DAUpdater()->RefreshCurrentRecord();
  // The count tells how the read ended: 0 is a row not found, above 0 a row read. A negative
  // count, such as the -1 that InternalRefresh leaves, changes nothing on display.
  if (rows_affected_ == 0) {
    // The row is gone on the server.
    if (options_->remove_on_refresh) {
      // Without this option the record stays in the store with its old values; the Resync below
      // runs either way.
      UpdateCursorPos();
      if (auto* mem = dynamic_cast<dataaccess::TMemData*>(data_.get())) mem->RemoveRecord();
    }
    Resync({});
  } else if (rows_affected_ > 0) {
    Resync({});
  }
}

// Past the last record there is no row to lock. (An edit's own lock of
// the current record is taken also there.)
void TCustomDADataSet::Lock() {
  CheckActive();
  CheckDataSetService();
  if (Eof()) return;
  // The updater sets its savepoint before the locking statement, and takes the lock attempt back
  // when the server refuses it.
  Service()->DAUpdater()->LockRecord();
}

void TCustomDADataSet::UnLock() {
  CheckActive();
  CheckDataSetService();
  Service()->DAUpdater()->UnLockRecord();
}

// The shape of the result follows the number of fields: one field gives its plain value, say 7,
// and two give an array such as [7, 'a']. An empty dataset gives an empty variant, though fields
// may still be filled, so callers that need a row must test for one themselves.
Variant TCustomDADataSet::CaptureKeyValues(std::vector<TField*>& fields) {
  CheckDataSetService();
  fields = Service()->KeyFields();
  // Without a key, all plain data fields together identify the row; blobs and structured types are
  // left out. Rows equal in every one of these fields cannot be told apart.
  if (fields.empty()) {
    for (TField* f : Service()->DataFields()) {
      const TFieldType t = f->DataType();
      if (!f->IsBlob() && t != ftADT && t != ftArray && t != ftReference && t != ftDataSet && t != ftCursor)
        fields.push_back(f);
    }
  }
  if (fields.empty() || IsEmpty()) return {};
  if (fields.size() == 1) return fields[0]->Value();
  std::vector<Variant> values;
  for (TField* f : fields) values.push_back(f->Value());
  return platform::VarArrayOf(values);
}

bool TCustomDADataSet::FindKey(const std::vector<Variant>& values) {
  CheckBrowseMode();
  CheckDataSetService();
  std::vector<TField*> keys = Service()->KeyFields();
  if (keys.empty()) DatabaseError(u"Key fields required to call FindKey or FindNearest");
  Variant key;
  if (keys.size() == 1) {
    key = values.empty() ? Variant() : values[0];
  } else {
    std::vector<Variant> all(keys.size());
    // Missing values stay unassigned and surplus ones are ignored: three key fields with the
    // values 1 and 2 search for [1, 2, unassigned].
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) all[i] = values[i];
    key = platform::VarArrayOf(all);
  }
  // The options are empty for a direct call; FindNearest sets them for the length of its own.
  return LocateEx(keys, key, find_key_options_);
}

bool TCustomDADataSet::FindNearest(const std::vector<Variant>& values) {
  find_key_options_ = dataaccess::TLocateExOptions{dataaccess::lxNearest};
  // The options travel to FindKey in a member, so they must be cleared even when the search
  // raises, or the next plain FindKey would look for the nearest row as well.
  struct Reset {
    dataaccess::TLocateExOptions& o;
    ~Reset() { o = {}; }
  } reset{find_key_options_};
  return FindKey(values);
}

void TCustomDADataSet::GotoCurrent(TCustomDADataSet* other) {
  std::vector<TField*> theirs;
  const Variant values = other->CaptureKeyValues(theirs);
  if (theirs.empty()) {
    First();
    return;
  }
  std::vector<TField*> ours;
  // The key fields are chosen by the other dataset and matched here by name; FieldByName raises
  // when this dataset lacks one of them.
  for (TField* f : theirs) ours.push_back(FieldByName(f->FieldName()));
  if (!Locate(ours, values, {})) First();
}

void TCustomDADataSet::RefreshQuick(bool check_deleted) {
  CheckActive();
  CheckDataSetService();
  Service()->DAUpdater()->RefreshChangedRecords(check_deleted);
}

// ---- Field access by descriptor ----------------------------------------------------------

namespace {
const char16_t kFieldNotFound[] = u"Field %s not found";
}  // namespace

std::unique_ptr<TStream> TCustomDADataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // A field object of another dataset is no handle to this one's data, so its blob is looked up by
  // name.
  dataaccess::TBlob* blob = field->DataSet() == this ? GetBlob(field) : GetBlob(field->FieldName());
  const TFieldType type = field->DataType();
  // Line ends are converted only where existing text will be read; a stream opened just for
  // writing does not need the old content.
  if (blob != nullptr && mode != bmWrite && UsedConnection() != nullptr && UsedConnection()->ConvertEOL() &&
      (type == ftMemo || type == ftOraClob || type == ftWideMemo)) {
    // Rollback is off during the conversion, so that it is not recorded as a change to take back,
    // and comes on again only if it was on before.
    const bool rollback = blob->RollbackEnabled();
    blob->DisableRollback();
    ScopeExit back([blob, rollback] {
      if (rollback) blob->EnableRollback();
    });
    // Must come before the inherited call, whose stream is then opened over the converted text.
    blob->AddCR();
  }
  return TMemDataSet::CreateBlobStream(field, mode);
}

TField* TCustomDADataSet::GetField(const dataaccess::TFieldDesc* field_desc) const {
  PLATFORM_ASSERT(field_desc != nullptr);
  for (int i = 0; i < Fields()->Count(); ++i) {
    // Field objects and descriptors are matched by field number, not by position in the list. A
    // descriptor without a field object gives null.
    if (Fields()->Fields(i)->FieldNo() == field_desc->FieldNo()) return Fields()->Fields(i);
  }
  return nullptr;
}

dataaccess::TFieldDesc* TCustomDADataSet::GetFieldDesc(int field_no) const {
  // Field numbers start at 1 and the list at 0, so field 1 is item 0. Zero, negative numbers and
  // numbers above the count give null instead of an error.
  if (data_ == nullptr || field_no <= 0 || field_no > data_->FieldCount()) return nullptr;
  return data_->Fields().Items(field_no - 1);
}

dataaccess::TDataTypeCode TCustomDADataSet::GetDataType(const String& field_name) const {
  if (data_ == nullptr) throw Exception(Format(kFieldNotFound, {field_name}));
  return data_->Fields().FieldByName(field_name)->DataType();
}

namespace {

// Precision and scale mean something for numeric types only.
bool HasPrecision(const dataaccess::TFieldDesc& desc) {
  switch (desc.DataType()) {
    case dataaccess::dcInt32:
    case dataaccess::dcFloat:
    case dataaccess::dcInt64:
    case dataaccess::dcBCD:
    case dataaccess::dcFMTBCD: return true;
    default: return false;
  }
}

}  // namespace

int TCustomDADataSet::GetFieldPrecision(const String& field_name) const {
  if (data_ == nullptr) throw Exception(Format(kFieldNotFound, {field_name}));
  const dataaccess::TFieldDesc* desc = data_->Fields().FieldByName(field_name);
  // For the numeric types the descriptor's length holds the precision. For others, such as
  // strings, it is a size, so 0 is returned instead.
  return HasPrecision(*desc) ? desc->Length() : 0;
}

int TCustomDADataSet::GetFieldScale(const String& field_name) const {
  if (data_ == nullptr) throw Exception(Format(kFieldNotFound, {field_name}));
  const dataaccess::TFieldDesc* desc = data_->Fields().FieldByName(field_name);
  return HasPrecision(*desc) ? desc->Scale() : 0;
}

dataaccess::TSharedObject* TCustomDADataSet::FieldObjectOf(dataaccess::TFieldDesc* field_desc) {
  TRecordBuffer rec_buf = nullptr;
  // Without an active record there is no object to give: null, not an error. A field of a plain
  // type, by contrast, raises below.
  if (!GetActiveRecBuf(rec_buf)) return nullptr;
  PLATFORM_ASSERT(data_ != nullptr);
  if (!data_->IsComplexFieldType(field_desc->DataType())) DatabaseError(u"Field is not BLOB");
  return data_->GetObject(field_desc->FieldNo(), rec_buf);
}

dataaccess::TSharedObject* TCustomDADataSet::GetFieldObject(const String& field_name) {
  if (data_ == nullptr) throw Exception(Format(kFieldNotFound, {field_name}));
  return FieldObjectOf(data_->Fields().FieldByName(field_name));
}

// ---- Provider support and link fields ---------------------------------------------------

void TCustomDADataSet::ProviderReset() {
  // A closed dataset is left closed; only an open one is run again.
  if (!Active()) return;
  Close();
  Open();
}

bool TCustomDADataSet::ProviderUpdateRecord(TUpdateKind kind, TDataSet* delta) {
  if (const TUpdateRecordEvent& event = OnUpdateRecord()) {
    // The action starts as a failure, so a handler that does nothing does not count as having
    // applied the change. Any outcome but uaApplied goes on to the updater.
    TUpdateAction action = uaFail;
    event(delta, kind, action);
    if (action == uaApplied) return true;
  }
  // Tested after the event, so a handler can settle the update even without a delta; the updater
  // needs one.
  if (delta == nullptr) return false;
  CheckDataSetService();
  return Service()->DAUpdater()->ApplyFromDelta(kind, delta);
}

void TCustomDADataSet::GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields) {
  master_fields.clear();
  detail_fields.clear();
  TDataSet* master = data_link_->DataSet();
  if (master == nullptr) return;
  // With parameters in the SQL, the link is made by parameter names and the link field lists are
  // not looked at. Parameters without a master field of that name are skipped.
  if (ParamCount() > 0) {
    for (int i = 0; i < ParamCount(); ++i) {
      TField* m = master->FindField(Params()->Items(i)->Name());
      if (m == nullptr) continue;
      master_fields.push_back(m);
      // A detail field is added only when found, so the two lists can differ in length and must
      // not be paired by index without checking.
      if (TField* d = FindField(m->FieldName())) detail_fields.push_back(d);
    }
    return;
  }
  // Linking by field names needs an open master, unlike linking by parameters above.
  if (master_fields_.empty() || detail_fields_.empty() || !master->Active()) return;
  for (const auto& [master_name, detail_name] : FieldLinkNames()) {
    TField* m = master->FindField(master_name);
    if (m == nullptr) continue;
    master_fields.push_back(m);
    if (TField* d = FindField(detail_name)) detail_fields.push_back(d);
  }
}

// ---- Copying to another SQL dataset -----------------------------------------------------

void TCustomDADataSet::AssignTo(TPersistent* dest) {
  // Any destination gets the inherited part; the rest is copied only to another SQL dataset.
  // Connection and transactions are then shared with it, not duplicated.
  TMemDataSet::AssignTo(dest);
  auto* d = dynamic_cast<TCustomDADataSet*>(dest);
  if (d == nullptr) return;
  d->SetConnection(connection_);
  d->SetTransaction(transaction_);
  d->SetUpdateTransaction(update_transaction_);
  d->SetMasterSource(MasterSource());
  d->SetMasterFields(master_fields_);
  d->SetDetailFields(detail_fields_);
  d->SetParamCheck(ParamCheck());
  d->SQL()->SetText(SQL()->Text());
  for (size_t i = 0; i < update_sql_.size(); ++i) {
    // The texts are copied into the destination's own lists; a statement missing on either side
    // leaves the destination as it is.
    if (update_sql_[i] != nullptr && d->update_sql_[i] != nullptr) d->update_sql_[i]->SetText(update_sql_[i]->Text());
  }
  d->SetFilterSQL(filter_sql_);
  // Macros and parameters follow the SQL text, so that the source's values replace whatever
  // setting the text put into those lists.
  d->Macros()->Assign(Macros());
  d->Params()->Assign(Params());
  d->SetDebug(debug_);
  d->SetFetchRows(fetch_rows_);
  d->SetUniDirectional(uni_directional_);
  d->SetAutoCommit(auto_commit_);
  d->SetRefreshOptions(refresh_options_);
  d->SetUpdatingTable(updating_table_);
  d->SetKeyFields(key_fields_);
  d->SetLockMode(lock_mode_);
  d->SetDMLRefresh(dml_refresh_);
  d->Options()->Assign(options_.get());
  d->command_->SetStoredProcName(command_->StoredProcName());
  d->command_->SetStoredProcIsQuery(command_->StoredProcIsQuery());
}

}  // namespace uni
