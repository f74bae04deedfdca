// TCustomDADataSet: the options object, the link to the master data source
// and master/detail (the values the detail takes from its master, the
// detail's re-read, and the local filter of local master/detail).
#include "dataaccess/components/da_dataset.h"

#include <algorithm>
#include <functional>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/win32_timer.h"
#include "dataaccess/components/da_dataset_service.h"
#include "platform/classes/class_describer.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;

namespace {
// Keeps a dataset's options in step with the record store and command beneath it, and keeps a
// detail dataset in step with its master. An option setter stores the value and, where needed,
// passes it to the owner, its record set, its command or its timer. Master events reach the detail
// link, which filters them and calls MasterRecordChanged. That pulls the master's values in
// through ApplyMasterValues and then re-reads through RequeryDetail, or starts the delay timer
// instead. In local mode the rows stay in the store and a filter compares them with
// local_md_links_, so those links must be renewed before the filter runs again.
constexpr const char16_t* kMasterDetailCachedUpdates = u"Can not use Master/Detail with CachedUpdates";
}  // namespace

// Options that need side effects bind to a setter, and the plain ones bind the same field for
// reading and writing. A plain option that later needs to notify the owner has to get a setter
// here and in AssignTo, which writes those fields directly.
PLATFORM_CLASS_INFO(TDADataSetOptions) {
  c.Property<&TDADataSetOptions::set_fields_read_only, &TDADataSetOptions::set_fields_read_only>(
       "SetFieldsReadOnly")
      .Default(1);
  c.Property<&TDADataSetOptions::RequiredFields, &TDADataSetOptions::SetRequiredFields>("RequiredFields").Default(1);
  c.Property<&TDADataSetOptions::strict_update, &TDADataSetOptions::strict_update>("StrictUpdate").Default(1);
  c.Property<&TDADataSetOptions::NumberRange, &TDADataSetOptions::SetNumberRange>("NumberRange").Default(0);
  c.Property<&TDADataSetOptions::query_rec_count, &TDADataSetOptions::query_rec_count>("QueryRecCount").Default(0);
  c.Property<&TDADataSetOptions::AutoPrepare, &TDADataSetOptions::SetAutoPrepare>("AutoPrepare").Default(0);
  c.Property<&TDADataSetOptions::return_params, &TDADataSetOptions::return_params>("ReturnParams").Default(0);
  c.Property<&TDADataSetOptions::TrimFixedChar, &TDADataSetOptions::SetTrimFixedChar>("TrimFixedChar").Default(1);
  c.Property<&TDADataSetOptions::TrimVarChar, &TDADataSetOptions::SetTrimVarChar>("TrimVarChar").Default(0);
  c.Property<&TDADataSetOptions::LongStrings, &TDADataSetOptions::SetLongStrings>("LongStrings").Default(1);
  c.Property<&TDADataSetOptions::remove_on_refresh, &TDADataSetOptions::remove_on_refresh>("RemoveOnRefresh")
      .Default(1);
  c.Property<&TDADataSetOptions::FlatBuffers, &TDADataSetOptions::SetFlatBuffers>("FlatBuffers").Default(0);
  c.Property<&TDADataSetOptions::QuoteNames, &TDADataSetOptions::SetQuoteNames>("QuoteNames").Default(0);
  c.Property<&TDADataSetOptions::DetailDelay, &TDADataSetOptions::SetDetailDelay>("DetailDelay").Default(0);
  c.Property<&TDADataSetOptions::CompressBlobMode, &TDADataSetOptions::SetCompressBlobMode>("CompressBlobMode")
      .Default(cbNone);
  c.Property<&TDADataSetOptions::full_refresh, &TDADataSetOptions::full_refresh>("FullRefresh").Default(0);
  c.Property<&TDADataSetOptions::LocalMasterDetail, &TDADataSetOptions::SetLocalMasterDetail>("LocalMasterDetail")
      .Default(0);
  c.Property<&TDADataSetOptions::FieldsOrigin, &TDADataSetOptions::SetFieldsOrigin>("FieldsOrigin").Default(0);
  c.Property<&TDADataSetOptions::DefaultValues, &TDADataSetOptions::SetDefaultValues>("DefaultValues").Default(0);
  c.Property<&TDADataSetOptions::update_batch_size, &TDADataSetOptions::update_batch_size>("UpdateBatchSize")
      .Default(1);
  c.Property<&TDADataSetOptions::update_all_fields, &TDADataSetOptions::update_all_fields>("UpdateAllFields")
      .Default(0);
  c.Property<&TDADataSetOptions::prepare_update_sql, &TDADataSetOptions::prepare_update_sql>("PrepareUpdateSQL")
      .Default(0);
  c.Property<&TDADataSetOptions::EnableBCD, &TDADataSetOptions::SetEnableBCD>("EnableBCD").Default(0);
  c.Property<&TDADataSetOptions::EnableFMTBCD, &TDADataSetOptions::SetEnableFMTBCD>("EnableFMTBCD").Default(0);
  c.Property<&TDADataSetOptions::CacheCalcFields, &TDADataSetOptions::SetCacheCalcFields>("CacheCalcFields")
      .Default(0);
}

PLATFORM_CLASS_INFO(TDADetailDataLink) {}

// ---- Options ---------------------------------------------------------------------------

void TDADataSetOptions::WriteRecordSetProp(dataaccess::TCRPropId prop, const Variant& value) {
  // Without an owner or a record set nothing is sent and nothing is queued: the value then stays
  // just in the option's own field.
  if (owner_ != nullptr && owner_->IRecordSet() != nullptr) owner_->IRecordSet()->SetProp(prop, value);
}

void TDADataSetOptions::WriteCommandProp(dataaccess::TCRPropId prop, const Variant& value) {
  // The owner's command object is taken to exist; it is the inner ICommand that may still be
  // missing, and then the property is not sent.
  if (owner_ != nullptr && owner_->Command()->ICommand() != nullptr) {
    owner_->Command()->ICommand()->SetProp(prop, value);
  }
}

void TDADataSetOptions::SetAutoPrepare(bool value) {
  if (value == auto_prepare_) return;
  // The statement is unprepared while the old setting is still in force, and the flag changes
  // afterwards.
  if (owner_ != nullptr) owner_->UnPrepare();
  auto_prepare_ = value;
}

void TDADataSetOptions::SetLongStrings(bool value) {
  // The check comes before the assignment, so a refusal on an open dataset leaves both the option
  // and the record store as they were.
  if (owner_ != nullptr) owner_->CheckInactive();
  long_strings_ = value;
  WriteRecordSetProp(prop::LongStrings, value);
  // The definitions were built under the old string setting, so they are marked out of date and
  // not reused.
  if (owner_ != nullptr) owner_->FieldDefs()->SetUpdated(false);
}

void TDADataSetOptions::SetFlatBuffers(bool value) {
  if (owner_ != nullptr) owner_->CheckInactive();
  flat_buffers_ = value;
  WriteRecordSetProp(prop::FlatBuffers, value);
}

void TDADataSetOptions::SetQuoteNames(bool value) {
  quote_names_ = value;
  WriteCommandProp(prop::QuoteNames, value);
}

void TDADataSetOptions::SetDetailDelay(int32_t value) {
  detail_delay_ = value;
  if (owner_ == nullptr) return;
  // The timer is created on the first call, even for a delay of 0, and belongs to the dataset. It
  // starts disabled because MasterRecordChanged is what arms it. With an interval of 0 it stays
  // idle and the detail is re-read at once.
  if (owner_->detail_refresh_timer_ == nullptr) {
    owner_->detail_refresh_timer_ = std::make_unique<dataaccess::TWin32Timer>(nullptr);
    owner_->detail_refresh_timer_->SetEnabled(false);
    owner_->detail_refresh_timer_->SetOnTimer(TNotifyEvent::Of(&owner_->detail_timer_proc_));
  }
  owner_->detail_refresh_timer_->SetInterval(static_cast<uint32_t>(value));
}

void TDADataSetOptions::SetLocalMasterDetail(bool value) {
  if (value == local_master_detail_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  local_master_detail_ = value;
  // InstallLocalDetailFilter reads the option back to choose between installing and removing the
  // filter, so the field has to hold the new value by now.
  if (owner_ != nullptr) owner_->InstallLocalDetailFilter();
  // The final SQL loses its master conditions, or takes them back.
  if (owner_ != nullptr) owner_->RescanSQL();
}

void TDADataSetOptions::SetNumberRange(bool value) {
  number_range_ = value;
  if (owner_ != nullptr) owner_->SetNumberRange(value);
}

void TDADataSetOptions::SetTrimFixedChar(bool value) {
  trim_fixed_char = value;
  if (owner_ != nullptr && owner_->IRecordSet() != nullptr) owner_->IRecordSet()->SetTrimFixedChar(value);
}

void TDADataSetOptions::SetTrimVarChar(bool value) {
  trim_var_char = value;
  if (owner_ != nullptr && owner_->IRecordSet() != nullptr) owner_->IRecordSet()->SetTrimVarChar(value);
}

void TDADataSetOptions::SetRequiredFields(bool value) {
  if (value == required_fields) return;
  required_fields = value;
  if (owner_ == nullptr) return;
  owner_->SetLocalConstraints(value);
  // A closed dataset gets its definitions marked stale and nothing more; an open one also has them
  // rebuilt right away below.
  owner_->FieldDefs()->SetUpdated(false);
  // The record store of an open dataset keeps its descriptors: the
  // definitions are built again from them.
  if (owner_->Active()) owner_->BuildFieldDefs();
}

void TDADataSetOptions::SetFieldsOrigin(bool value) {
  if (value == fields_origin_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  fields_origin_ = value;
  WriteRecordSetProp(prop::FieldsOrigin, value);
}

void TDADataSetOptions::SetDefaultValues(bool value) {
  if (value == default_values_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  default_values_ = value;
  WriteRecordSetProp(prop::DefaultValues, value);
}

void TDADataSetOptions::SetExtendedFieldsInfo(bool value) {
  if (value == extended_fields_info_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  extended_fields_info_ = value;
  WriteRecordSetProp(prop::ExtendedFieldsInfo, value);
}

void TDADataSetOptions::SetEnableBCD(bool value) {
  if (value == enable_bcd_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  enable_bcd_ = value;
  WriteCommandProp(prop::EnableBCD, value);
}

void TDADataSetOptions::SetEnableFMTBCD(bool value) {
  if (value == enable_fmt_bcd_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  enable_fmt_bcd_ = value;
  WriteCommandProp(prop::EnableFMTBCD, value);
}

void TDADataSetOptions::SetCompressBlobMode(TCompressBlobMode value) {
  if (value == compress_blob_mode_) return;
  if (owner_ != nullptr) owner_->CheckInactive();
  compress_blob_mode_ = value;
  WriteRecordSetProp(prop::CompressBlobMode, static_cast<int32_t>(value));
  if (owner_ != nullptr) owner_->FieldDefs()->SetUpdated(false);
}

// The value lives in the dataset, not in this object. Options without an owner therefore read as
// false, and the setter ignores the write.
bool TDADataSetOptions::CacheCalcFields() const { return owner_ != nullptr && owner_->CacheCalcFields(); }

void TDADataSetOptions::SetCacheCalcFields(bool value) {
  if (owner_ == nullptr || value == owner_->CacheCalcFields()) return;
  owner_->CheckInactive();
  owner_->SetCacheCalcFields(value);
}

// Copies through the destination's setters so that its own record set, command and timer follow.
// Several setters call CheckInactive on the destination's owner, and the LongStrings and
// FlatBuffers ones do so even when the value is unchanged. A refusal partway leaves the options
// copied before it in place.
void TDADataSetOptions::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TDADataSetOptions*>(dest);
  if (d == nullptr) {
    // Another kind of destination is left to the base class.
    TPersistent::AssignTo(dest);
    return;
  }
  d->set_fields_read_only = set_fields_read_only;
  d->SetRequiredFields(required_fields);
  d->strict_update = strict_update;
  d->SetNumberRange(number_range_);
  d->query_rec_count = query_rec_count;
  d->SetAutoPrepare(auto_prepare_);
  d->return_params = return_params;
  d->SetTrimFixedChar(trim_fixed_char);
  d->SetLongStrings(long_strings_);
  d->SetFlatBuffers(flat_buffers_);
  d->remove_on_refresh = remove_on_refresh;
  d->SetQuoteNames(quote_names_);
  d->SetDetailDelay(detail_delay_);
  d->SetCompressBlobMode(compress_blob_mode_);
  d->SetLocalMasterDetail(local_master_detail_);
  d->SetCacheCalcFields(CacheCalcFields());
  d->SetFieldsOrigin(fields_origin_);
  d->SetDefaultValues(default_values_);
  d->update_batch_size = update_batch_size;
  d->update_all_fields = update_all_fields;
  d->full_refresh = full_refresh;
  d->SetTrimVarChar(trim_var_char);
  d->prepare_update_sql = prepare_update_sql;
  d->SetExtendedFieldsInfo(extended_fields_info_);
  d->SetEnableBCD(enable_bcd_);
  d->SetEnableFMTBCD(enable_fmt_bcd_);
}

// ---- Detail link -----------------------------------------------------------------------

TDataSet* TDADetailDataLink::GetDetailDataSet() const { return data_set_; }

// Reacts when the master becomes active under an open detail. When the master closes, Active() is
// false and nothing happens here, so the detail keeps the rows it has. A detail being destroyed is
// left alone.
void TDADetailDataLink::ActiveChanged() {
  if (data_set_->Active() && !data_set_->ComponentState().Contains(csDestroying) && Active()) {
    data_set_->MasterRecordChanged();
  }
}

void TDADetailDataLink::RecordChanged(TField* field) {
  if (!data_set_->Active()) return;
  // A null field stands for a change of the whole record and goes straight to MasterRecordChanged.
  // A named field must matter to the detail first: with master fields "ID;REGION", an edit of
  // "region" passes because case is ignored, while "NAME" passes just when a parameter has that
  // name.
  if (field != nullptr) {
    bool is_link_field = false;
    for (const String& name : SplitFieldNames(data_set_->master_fields_)) {
      if (SameText(name, field->FieldName())) is_link_field = true;
    }
    if (!is_link_field && data_set_->Params()->FindParam(field->FieldName()) == nullptr) return;
    const TDataSetState detail_state = data_set_->State();
    // RequeryDetail calls CheckBrowseMode, which would end the record the user is still entering
    // in the detail, so a single field edit in the master does not trigger it.
    if (detail_state == dsEdit || detail_state == dsInsert) return;
    // While the master is inserting, its field values are still being filled in, and a re-read for
    // each of them is skipped. The null-field path is not held back by this test.
    if (DataSet() != nullptr && DataSet()->State() == dsInsert) return;
  }
  data_set_->MasterRecordChanged();
}

// Ends a pending detail edit when the master asks for browse mode. The exception is a master in
// insert with a detail in edit or insert: there the detail record stays open. A master inserting
// over a detail that is merely browsing still passes the call on.
void TDADetailDataLink::CheckBrowseMode() {
  if (!data_set_->Active()) return;
  const bool master_inserting = DataSet() != nullptr && DataSet()->State() == dsInsert;
  const bool detail_editing = data_set_->State() == dsEdit || data_set_->State() == dsInsert;
  if (!master_inserting || !detail_editing) data_set_->CheckBrowseMode();
}

// ---- Master/detail ---------------------------------------------------------------------

TDataSource* TCustomDADataSet::MasterSource() const { return data_link_->DataSource(); }

TDataSource* TCustomDADataSet::GetDataSource() const { return data_link_->DataSource(); }

void TCustomDADataSet::SetMasterSource(TDataSource* value) {
  if (value == data_link_->DataSource()) return;
  // The check runs before the link is switched, so a source that leads back to this dataset is
  // refused with the old link intact.
  if (value != nullptr && IsLinkedTo(value)) DatabaseError(dbmsg::SCircularDataLink, this);
  // The old state is taken before the switch because losing a link matters as much as gaining one:
  // either way the SQL conditions change and the dataset has to reopen. The setters for master and
  // detail fields follow the same pattern. Setting master fields to "ID" while detail fields are
  // empty gives false before and after, so nothing is reopened.
  const bool had_link = HasFieldLink();
  data_link_->SetDataSource(value);
  if (had_link || HasFieldLink()) ReopenForLink();
}

void TCustomDADataSet::SetMasterFields(const String& value) {
  if (value == master_fields_) return;
  const bool had_link = HasFieldLink();
  master_fields_ = value;
  if (had_link || HasFieldLink()) ReopenForLink();
}

void TCustomDADataSet::SetDetailFields(const String& value) {
  if (value == detail_fields_) return;
  const bool had_link = HasFieldLink();
  detail_fields_ = value;
  if (had_link || HasFieldLink()) ReopenForLink();
}

// A field link needs the data source and both name lists. With just a data source the dataset can
// still take master values, but through parameters matched by name.
bool TCustomDADataSet::HasFieldLink() const {
  return data_link_->DataSource() != nullptr && !master_fields_.empty() && !detail_fields_.empty();
}

std::vector<std::pair<String, String>> TCustomDADataSet::FieldLinkNames() const {
  const std::vector<String> masters = SplitFieldNames(master_fields_);
  const std::vector<String> details = SplitFieldNames(detail_fields_);
  std::vector<std::pair<String, String>> pairs;
  // Names pair up by position and the surplus of the longer list is dropped: "A;B" against "X"
  // yields the single pair A and X.
  for (size_t i = 0; i < masters.size() && i < details.size(); ++i) pairs.emplace_back(masters[i], details[i]);
  return pairs;
}

void TCustomDADataSet::ReopenForLink() {
  // During loading the source and the two field lists arrive one at a time, and reopening on each
  // would work with a half-set link.
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading)) return;
  // Read before Close, which would otherwise always make the answer false. The statement prepared
  // for the old link is then dropped before the SQL is scanned again, and the dataset opens last,
  // on the new text.
  const bool was_active = Active();
  Close();
  UnPrepare();
  RescanSQL();
  if (was_active) Open();
}

void TCustomDADataSet::MasterRecordChanged() {
  FreeBuffersComplexFields();
  TDataSet* master = data_link_->DataSet();
  // In dsSetKey the master's fields hold search values, not a record, so they must not drive the
  // detail.
  if (master == nullptr || !master->Active() || master->State() == dsSetKey) return;
  const bool changed = ApplyMasterValues(Params());
  // Unchanged values normally need no re-read. The exception follows a read made during a master
  // edit: if ID goes from 1 to 2 in dsEdit, the detail is read and the flag set. Once the master
  // is back in dsBrowse the flag forces one more read, though ID is still 2, and the next line
  // clears it.
  if (!changed && !(read_for_unposted_master_ && master->State() == dsBrowse)) return;
  read_for_unposted_master_ = master->State() == dsEdit;
  if (detail_refresh_timer_ != nullptr && detail_refresh_timer_->Interval() != 0) {
    // Switching the timer off and on restarts its countdown, so quick scrolling collapses into one
    // re-read. With a delay of 300, changes at 0, 100 and 200 lead to a read at about 500.
    detail_refresh_timer_->SetEnabled(false);
    detail_refresh_timer_->SetEnabled(true);
  } else {
    RequeryDetail();
  }
}

void TCustomDADataSet::InstallLocalDetailFilter() {
  if (data_ == nullptr) return;
  if (options_->LocalMasterDetail()) {
    // The callback captures this and looks at local_md_links_ when called, so new master values
    // need no new installation, just another run of the filter.
    data_->SetFilterMDFunc([this](void* rec_buf) { return LocalDetailFilter(rec_buf); });
  } else {
    data_->SetFilterMDFunc(nullptr);
    // Cleared so that values from an earlier use of local mode cannot be compared later.
    local_md_links_.clear();
  }
}

bool TCustomDADataSet::LocalDetailFilter(void* rec_buf) {
  TDataSet* master = data_link_->DataSet();
  // An open master without rows has no details, so every row is hidden. With no master, or a
  // closed one, the last stored links decide, and an empty list lets every row through.
  if (master != nullptr && master->Active() && master->IsEmpty()) return false;
  return HoldsLinkValues(rec_buf, local_md_links_);
}

// True when the record agrees with all links, and so also true for an empty list; callers that
// need a real match must rule that case out themselves.
bool TCustomDADataSet::HoldsLinkValues(void* rec_buf, const std::vector<TLocalMDLink>& links) {
  for (const TLocalMDLink& link : links) {
    const bool null = data_->GetNull(link.FieldNo, rec_buf);
    // Null matches null here, unlike an SQL comparison. A null link against a field holding 5
    // fails, and two nulls go on to the next link.
    if (VarIsNull(link.Value) || null) {
      if (VarIsNull(link.Value) != null) return false;
      continue;
    }
    Variant value;
    // Byte values compare as bytes; the record store gives a blob of bytes
    // no variant.
    if (VarIsArray(link.Value)) {
      std::vector<uint8_t> bytes;
      // Field numbers start at 1 while the descriptor list starts at 0, hence the subtraction.
      if (data_->Fields()[link.FieldNo - 1]->DataType() == dataaccess::dcBlob) {
        bytes = static_cast<TBlob*>(data_->GetObject(link.FieldNo, rec_buf))->AsBytes();
      } else {
        data_->GetFieldAsVariant(link.FieldNo, rec_buf, value);
        if (!VarIsArray(value)) return false;
        bytes = VarArrayToBytes(value);
      }
      if (!std::ranges::equal(bytes, VarArrayBytes(link.Value))) return false;
      continue;
    }
    data_->GetFieldAsVariant(link.FieldNo, rec_buf, value);
    // Comparing variants whose types cannot be converted may throw. Such a pair is compared as
    // text instead, so one odd value does not break the whole filter run.
    try {
      if (!(value == link.Value)) return false;
    } catch (const Exception&) {
      if (value.AsString() != link.Value.AsString()) return false;
    }
  }
  return true;
}

void TCustomDADataSet::RequeryDetail() {
  // Switching the timer off first cancels a delayed read still waiting, since this one already
  // uses the current values.
  if (detail_refresh_timer_ != nullptr) detail_refresh_timer_->SetEnabled(false);
  if (!Active()) return;
  if (options_->LocalMasterDetail()) {
    // A record being edited is posted first: the filter changes the
    // records under its buffer.
    CheckBrowseMode();
    if (data_ != nullptr) data_->FilterUpdated();
    Resync(TResyncMode());
    First();
    return;
  }
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"Refresh", msg_id, true);
  BeginConnection(true);
  // Releases the connection on every way out. The guard declared below is destroyed before this
  // one, so its recovery steps still run with the connection held.
  ScopeExit end([this] { EndConnection(); });
  DisableControls();
  // After a failure controls come back and the after-refresh and
  // after-scroll events still fire; the first failure is the one reported.
  bool done = false;
  // Runs its steps whenever done is still false, which covers exceptions and also the early return
  // for cached updates. Each step has its own try block, so one failing step does not stop the
  // rest and nothing escapes while another exception is on its way.
  ScopeExit failed([this, &done] {
    if (done) return;
    const std::function<void()> steps[] = {[this] { Resync(TResyncMode()); }, [this] { EnableControls(); },
                                           [this] { DoAfterRefresh(); }, [this] { DoAfterScroll(); }};
    for (const auto& step : steps) {
      try {
        step();
      } catch (...) {
      }
    }
  });
  DoBeforeRefresh();
  DoBeforeScroll();
  // A record still being edited is dealt with before the store is reopened and its buffer's row
  // goes away.
  CheckBrowseMode();
  // Reading the rows again would drop the changes not yet applied, and
  // those applied in the running transaction (its rollback makes them
  // pending again). Records that all hold the master's new values (added
  // while it inserted) are its rows already and stay as they are.
  if (CachedUpdates() && (UpdatesPending() || HoldsAppliedInRunningTransaction())) {
    if (!RecordsHoldMasterValues()) DatabaseError(kMasterDetailCachedUpdates, this);
    return;
  }
  UpdateCursorPos();
  ReopenRecordStore();
  auto* mem = dynamic_cast<dataaccess::TMemData*>(data_.get());
  // The reopened store holds newly read rows, so a local index order has to be applied again
  // before the buffers are synchronized.
  if (mem != nullptr && mem->IndexFields().Count() > 0) mem->SortItems();
  Resync(TResyncMode());
  // Set before EnableControls: if a later event handler throws, the guard must not enable controls
  // a second time or repeat the events.
  done = true;
  EnableControls();
  DoAfterRefresh();
  DoAfterScroll();
  if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"Refresh", msg_id, false);
  // A separate count is requested when the option is on and the rows are not all fetched;
  // otherwise the stored count goes back to 0.
  record_count_ = options_->query_rec_count && !fetch_all_ && Service() != nullptr ? Service()->GetRecCount() : 0;
  rows_affected_ = -1;
}

// Pairs the detail's store field numbers with the master's values as they are now. A pair with a
// field missing on either side is skipped, which makes the later comparison looser. An empty
// result means there is no usable link.
std::vector<TCustomDADataSet::TLocalMDLink> TCustomDADataSet::MasterLinkValues() {
  std::vector<TLocalMDLink> links;
  TDataSet* master = data_link_->DataSet();
  if (master == nullptr || !HasFieldLink() || data_ == nullptr) return links;
  for (const auto& [master_name, detail_name] : FieldLinkNames()) {
    TField* m = master->FindField(master_name);
    TField* d = FindField(detail_name);
    if (m == nullptr || d == nullptr) continue;
    dataaccess::TFieldDesc* desc = data_->Fields().FieldByName(d->FieldName());
    links.push_back({desc->FieldNo(), m->Value()});
  }
  return links;
}

bool TCustomDADataSet::RecordsHoldMasterValues() {
  auto* mem = dynamic_cast<dataaccess::TMemData*>(data_.get());
  const std::vector<TLocalMDLink> links = MasterLinkValues();
  // Without links every record would count as matching, so that case answers false. A store with
  // links but no records answers true, since no row contradicts the master.
  if (mem == nullptr || links.empty()) return false;
  for (dataaccess::TItemHeader* item = mem->FirstItem(); item != nullptr; item = item->Next)
    if (!HoldsLinkValues(dataaccess::TBlockManager::GetRecordPtr(item), links)) return false;
  return true;
}

bool TCustomDADataSet::ApplyMasterValues(TDAParams* params) {
  TDataSet* master = data_link_->DataSet();
  if (master == nullptr || !master->Active()) return false;
  if (options_->LocalMasterDetail()) {
    // Local mode leaves the parameters alone and always reports a change, so the filter runs again
    // on each accepted master event.
    local_md_links_ = MasterLinkValues();
    return true;
  }
  bool changed = false;
  auto* da_master = dynamic_cast<TCustomDADataSet*>(master);
  for (int i = 0; i < params->Count(); ++i) {
    TDAParam* p = params->Items(i);
    TField* field = master->FindField(p->Name());
    // A parameter with no master field of its name keeps the value it was given elsewhere.
    if (field == nullptr) continue;
    p->SetParamType(ptInput);
    // A large or composite value is the master's own object, not a copy.
    if (da_master != nullptr && field->FieldKind() == fkData && p->IsObjectDataType() &&
        p->IsObjectDataType(field->DataType())) {
      // The type is set before the object is attached, because setting a type can replace the
      // object the parameter holds.
      p->SetDataType(field->DataType());
      TSharedObject* object = da_master->GetFieldObject(field->FieldName());
      bool attached = AttachParamObject(p, object);
      // The same blob holds another value once the master edited it.
      if (auto* blob = dynamic_cast<TBlob*>(object)) {
        std::optional<std::vector<uint8_t>> value;
        if (!field->IsNull()) value = blob->AsBytes();
        // The object's identity does not show an edit made inside it, so its bytes are remembered
        // per parameter. If [1,2] was stored and the master's same blob now holds [1,3],
        // AttachParamObject reports no change but this comparison does. The optional keeps a null
        // apart from an empty value.
        auto [last, added] = master_blob_values_.try_emplace(p->Name(), value);
        if (!added && last->second != value) {
          attached = true;
          last->second = std::move(value);
        }
      }
      changed = attached || changed;
      // An empty value is one; a null one goes as NULL.
      p->SetObjectNull(field->IsNull());
      continue;
    }
    const Variant value = field->Value();
    const Variant current = p->Bound() ? p->AsVariant() : Variant();
    bool same = false;
    // An unbound parameter already stands for null when the master has rows or is inserting. For
    // an empty master it does not, so null is assigned explicitly and counts as a change.
    if (VarIsEmpty(current)) {
      // An unassigned value stands for the null of a master that has rows.
      same = VarIsNull(value) && (!master->IsEmpty() || master->State() == dsInsert);
    } else {
      try {
        same = VarIsNull(current) ? VarIsNull(value) : (!VarIsNull(value) && current == value);
      } catch (const Exception&) {
        same = false;
      }
      // Equal values still count as a change when the detail is closed or the types differ, so the
      // parameter is assigned again and takes the field's type.
      same = same && Active() && p->DataType() == field->DataType();
    }
    if (same) continue;
    p->AssignField(field);
    p->SetParamType(ptInput);
    changed = true;
  }
  return changed;
}

// Returns whether the parameter now holds something else. The same object again gives false, while
// a missing object gives true on each call because a fresh one is made.
bool TCustomDADataSet::AttachParamObject(TDAParam* param, dataaccess::TSharedObject* object) {
  if (object != nullptr) {
    if (object == param->ParamObject()) return false;
    param->SetParamObject(object);
    return true;
  }
  // Setting the type again drops the object and makes a fresh one.
  const TFieldType type = param->DataType();
  param->SetDataType(ftUnknown);
  param->SetDataType(type);
  return true;
}

}  // namespace uni
