/*
 * Keeps a window of records over a cursor that descendants supply, and builds opening, navigation,
 * editing, calculated fields and notification on it. Slots 0 to record_count_ - 1 of buffers_ hold
 * the window, the slot after them is the spare that GetRecord fills, and active_record_ picks the
 * record in use. Navigation and edits first settle pending changes through CheckBrowseMode, then
 * call the descendant's Internal methods, refill the window and report through DataEvent to the
 * data sources. current_record_ is the slot the cursor stands on, so UpdateCursorPos has to run
 * before work on the active record.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/classes/strings.h"
#include "platform/core/datetime.h"
#include "platform/core/scope_exit.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/db_register.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace platform {

PLATFORM_EVENT_INFO(TDataSetNotifyEvent)
PLATFORM_EVENT_INFO(TDataSetErrorEvent)
PLATFORM_EVENT_INFO(TFilterRecordEvent)
PLATFORM_EVENT_INFO(TUpdateRecordEvent)
PLATFORM_EVENT_INFO(TUpdateErrorEvent)

PLATFORM_CLASS_INFO(TDataSet) {
  // Active is listed ahead of the filter and the events, yet a streamed value opens nothing at
  // this point: SetActive holds it back while the component is being read, and Loaded acts on it.
  c.Property<&TDataSet::Active, &TDataSet::SetActive>("Active").Default(0);
  c.Property<&TDataSet::auto_calc_fields_, &TDataSet::SetAutoCalcFields>("AutoCalcFields").Default(1);
  c.Property<&TDataSet::filter_text_, &TDataSet::SetFilterText>("Filter");
  c.Property<&TDataSet::filtered_, &TDataSet::SetFiltered>("Filtered").Default(0);
  c.Property<&TDataSet::filter_options_, &TDataSet::SetFilterOptions>("FilterOptions").Default(0);
  c.Property<&TDataSet::before_open_, &TDataSet::SetBeforeOpen>("BeforeOpen");
  c.Property<&TDataSet::after_open_, &TDataSet::SetAfterOpen>("AfterOpen");
  c.Property<&TDataSet::before_close_, &TDataSet::SetBeforeClose>("BeforeClose");
  c.Property<&TDataSet::after_close_, &TDataSet::SetAfterClose>("AfterClose");
  c.Property<&TDataSet::before_insert_, &TDataSet::SetBeforeInsert>("BeforeInsert");
  c.Property<&TDataSet::after_insert_, &TDataSet::SetAfterInsert>("AfterInsert");
  c.Property<&TDataSet::before_edit_, &TDataSet::SetBeforeEdit>("BeforeEdit");
  c.Property<&TDataSet::after_edit_, &TDataSet::SetAfterEdit>("AfterEdit");
  c.Property<&TDataSet::before_post_, &TDataSet::SetBeforePost>("BeforePost");
  c.Property<&TDataSet::after_post_, &TDataSet::SetAfterPost>("AfterPost");
  c.Property<&TDataSet::before_cancel_, &TDataSet::SetBeforeCancel>("BeforeCancel");
  c.Property<&TDataSet::after_cancel_, &TDataSet::SetAfterCancel>("AfterCancel");
  c.Property<&TDataSet::before_delete_, &TDataSet::SetBeforeDelete>("BeforeDelete");
  c.Property<&TDataSet::after_delete_, &TDataSet::SetAfterDelete>("AfterDelete");
  c.Property<&TDataSet::before_scroll_, &TDataSet::SetBeforeScroll>("BeforeScroll");
  c.Property<&TDataSet::after_scroll_, &TDataSet::SetAfterScroll>("AfterScroll");
  c.Property<&TDataSet::before_refresh_, &TDataSet::SetBeforeRefresh>("BeforeRefresh");
  c.Property<&TDataSet::after_refresh_, &TDataSet::SetAfterRefresh>("AfterRefresh");
  c.Property<&TDataSet::on_calc_fields_, &TDataSet::SetOnCalcFields>("OnCalcFields");
  c.Property<&TDataSet::on_delete_error_, &TDataSet::SetOnDeleteError>("OnDeleteError");
  c.Property<&TDataSet::on_edit_error_, &TDataSet::SetOnEditError>("OnEditError");
  c.Property<&TDataSet::on_filter_record_, &TDataSet::SetOnFilterRecord>("OnFilterRecord");
  c.Property<&TDataSet::on_new_record_, &TDataSet::SetOnNewRecord>("OnNewRecord");
  c.Property<&TDataSet::on_post_error_, &TDataSet::SetOnPostError>("OnPostError");
}

namespace {

// Upper limit on the window that SetBufferCount accepts; SetBufListSize adds the spare, so at most
// 1025 buffers exist.
constexpr int kMaxBufferCount = 1024;

// dsSetKey is left out on purpose of the callers: Post and Cancel return early for it, so a
// descendant with key editing has to handle that state itself.
bool Editing(TDataSetState s) { return s == dsEdit || s == dsInsert; }

// An event with no handler is skipped, so callers need not test it first.
void Fire(const TDataSetNotifyEvent& event, TDataSet* dataset) {
  if (event) event(dataset);
}

}  // namespace

// Both collections get the dataset under construction as their owner, so their constructors must
// not rely on its later state.
TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fields_(std::make_unique<TFields>(this)), field_defs_(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
  Destroying();
  // The overrides are gone: unlink the sources without reaching them.
  while (!data_sources_.empty()) {
    // The source leaves the list and loses its dataset_ before it hears the event, so while
    // handling it the source finds no dataset to call back.
    TDataSource* source = data_sources_.back();
    data_sources_.pop_back();
    source->dataset_ = nullptr;
    source->DataEvent(deUpdateState, 0);
  }
  DestroyFields();
  // A descendant deleted while open without closing leaks its buffers: the
  // overrides that free them are gone by now.
}

// Closing happens here and not in the destructor because virtual calls still reach the descendant,
// whose InternalClose and FreeRecordBuffer are needed to close properly.
void TDataSet::BeforeDestruction() {
  TComponent::BeforeDestruction();
  if (state_ != dsInactive) Close();
}

// ---- Opening and closing ----------------------------------------------------------

void TDataSet::SetActive(bool value) {
  // While properties are being streamed in, the rest of the setup may not be there yet, so the
  // wish is only recorded.
  if (ComponentState().Contains(csReading)) {
    streamed_active_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    try {
      // Normally this does the whole internal open and OpenCursorComplete then enters dsBrowse. If
      // an override leaves the state at dsOpening instead, the completion is put off, and a later
      // OpenCursorComplete call does the internal open.
      OpenCursor(false);
    } catch (...) {
      // Whatever step failed, the dataset stays closed.
      internal_open_complete_ = false;
      // With internal_open_complete_ false this takes the closing branch of OpenCursorComplete,
      // which releases whatever the failed open had set up.
      if (state_ != dsOpening) OpenCursorComplete();
      throw;
    }
    if (state_ != dsOpening) OpenCursorComplete();
  } else {
    // A dataset being destroyed closes without BeforeClose and AfterClose, so handlers are not
    // called on a half-dismantled owner.
    const bool destroying = ComponentState().Contains(csDestroying);
    if (!destroying) DoBeforeClose();
    // The state changes before the cursor closes, so links hear of the closing while the buffers
    // still exist and stop using them in time.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

// With info_query true only the field definitions are loaded: no buffers are allocated and no
// state changes. InitFieldDefs uses this on a closed dataset.
void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
  } else if (state_ != dsOpening) {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  // Has to be read before InternalOpen, which may create fields itself; afterwards the count no
  // longer tells whether the dataset started without any.
  default_fields_ = FieldCount() == 0;
  InternalOpen();
  internal_open_complete_ = true;
  // Allocates the ring and fills it, so the first records are already read when the state becomes
  // dsBrowse.
  UpdateBufferCount();
  // Reading the first record cleared bof_ through ActivateBuffers, so the flag is set again: a
  // freshly opened dataset stands at its start.
  bof_ = true;
}

// Second half of opening. It does the internal open itself when that was put off in dsOpening,
// then either enters dsBrowse or undoes the attempt, depending on internal_open_complete_.
void TDataSet::OpenCursorComplete() {
  try {
    if (state_ == dsOpening) DoInternalOpen();
  } catch (...) {
    internal_open_complete_ = false;
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  if (internal_open_complete_) {
    SetState(dsBrowse);
    DoAfterOpen();
    // An empty dataset has no record to scroll to, so AfterScroll is left out.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    SetState(dsInactive);
    CloseCursor();
  }
}

// Undoes an open, complete or partial, so it must cope with steps that never ran. Record buffers
// are freed before InternalClose, while the descendant still has the cursor they were allocated
// for.
void TDataSet::CloseCursor() {
  if (block_read_size_ != 0) SetBlockReadSize(0);
  internal_open_complete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  // Without this reset the next open could find buffer_count_ equal to the wanted size, and
  // SetBufferCount would return before allocating the ring.
  buffer_count_ = 0;
  default_fields_ = false;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive) DatabaseError(dbmsg::SDataSetClosed, this);
}

// Guards changes that need a closed dataset. During design or updating the dataset is closed
// quietly; at run time an open dataset is an error for the caller to resolve.
void TDataSet::CheckInactive() {
  if (!Active()) return;
  if (ComponentState().Contains(csUpdating) || ComponentState().Contains(csDesigning)) {
    Close();
  } else {
    DatabaseError(dbmsg::SDataSetOpen, this);
  }
}

// Carries out the opening that SetActive put off during streaming. At design time a failure goes
// to InternalHandleException, so loading carries on with the dataset closed; otherwise it reaches
// the loader.
void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!streamed_active_) return;
  try {
    SetActive(true);
  } catch (...) {
    if (!ComponentState().Contains(csDesigning)) throw;
    InternalHandleException();
  }
}

// Loads the definitions through the open cursor if there is one. Otherwise it opens for
// information only and closes again on both the normal and the failing path, so the dataset ends
// as closed as it began.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

// ---- Fields ----------------------------------------------------------------------

int TDataSet::FieldCount() const { return fields_->Count(); }

TField* TDataSet::FieldByName(const String& name) const { return fields_->FieldByName(name); }

TField* TDataSet::FindField(const String& name) const { return fields_->FindField(name); }

TField* TDataSet::FieldByNumber(int field_no) const { return fields_->FieldByNumber(field_no); }

// Appends to the list without clearing it. pos is 1-based and ExtractFieldName moves it past each
// name, which is what ends the loop; an empty string adds nothing.
void TDataSet::GetFieldList(std::vector<TField*>& list, const String& field_names) const {
  int pos = 1;
  while (pos <= static_cast<int>(field_names.size())) {
    String name = ExtractFieldName(field_names, pos);
    list.push_back(FieldByName(name));
  }
}

void TDataSet::GetFieldNames(TStrings* list) const { fields_->GetFieldNames(list); }

// One name gives the plain value, while a semicolon in the text gives a variant array in the order
// of the names: \"A;B\" yields elements 0 and 1.
Variant TDataSet::FieldValues(const String& field_names) const {
  if (field_names.find(u';') == String::npos) return FieldByName(field_names)->AsVariant();
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  Variant result = VarArrayCreate({0, static_cast<int>(list.size()) - 1}, varVariant);
  for (size_t i = 0; i < list.size(); ++i) VarArrayPut(result, list[i]->AsVariant(), {static_cast<int>(i)});
  return result;
}

void TDataSet::SetFieldValues(const String& field_names, const Variant& value) {
  if (field_names.find(u';') == String::npos) {
    FieldByName(field_names)->SetAsVariant(value);
    return;
  }
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  // With several names the value must be an array indexed from 0 with an element for each name.
  // Fields are assigned one by one, so a failure midway leaves the earlier ones changed.
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(VarArrayGet(value, {static_cast<int>(i)}));
}

void TDataSet::SetObjectView(bool value) {
  CheckInactive();
  object_view_ = value;
}

TClass TDataSet::GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }

// Turns definitions into fields, leaving out those of unknown type and those marked hidden.
void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef* def = field_defs_->Items(i);
    if (def->DataType() != ftUnknown && !def->Attributes().Contains(faHiddenCol)) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() { fields_->Clear(); }

namespace {

// Types that bind to definitions of another type of the same family.
TFieldType BaseFieldType(TFieldType type) {
  switch (type) {
    case ftAutoInc:
      return ftInteger;
    case ftFixedChar:
      return ftString;
    case ftFixedWideChar:
      return ftWideString;
    default:
      return type;
  }
}

}  // namespace

// Types are compared by family, so an ftAutoInc field binds to an ftInteger definition. Sizes must
// match just for the byte and BCD types; other types may differ in size from their definition.
void TDataSet::CheckFieldCompatibility(TField* field, TFieldDef* field_def) {
  if (BaseFieldType(field->DataType()) != BaseFieldType(field_def->DataType())) {
    DatabaseErrorFmt(dbmsg::SFieldTypeMismatch,
                     {field->DisplayName(), FieldTypeName(field->DataType()), FieldTypeName(field_def->DataType())},
                     this);
  }
  const TFieldType t = field->DataType();
  if ((t == ftBytes || t == ftVarBytes || t == ftBCD || t == ftFMTBcd) && field->Size() != field_def->Size()) {
    DatabaseErrorFmt(dbmsg::SFieldSizeMismatch, {field->DisplayName(), field->Size(), field_def->Size()}, this);
  }
}

// Ties each field to its definition, or unties it. Calculated and lookup fields have no
// definition: they get number -1 and an offset into the calculated area that follows from their
// order. The totals are reset first, so calling it again starts from zero.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  internal_calc_fields_ = false;
  for (int i = 0; i < fields_->Count(); ++i) {
    TField* field = fields_->Fields(i);
    if (!binding) {
      field->Bind(false);
      field->field_no_ = 0;
      field->offset_ = 0;
      continue;
    }
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
      field->field_no_ = -1;
      field->offset_ = calc_fields_size_;
      // The extra byte is the flag that tells whether the slot holds a value. Two calculated
      // fields of 4 and 8 bytes get offsets 0 and 5, and the area takes 14 bytes.
      calc_fields_size_ += field->DataSize() + 1;
    } else {
      TFieldDef* def = field_defs_->FindDef(field->FieldName());
      if (def == nullptr) DatabaseErrorFmt(dbmsg::SFieldNotFound, {field->DisplayName()}, this);
      if (def->InternalCalcField() || field->FieldKind() == fkInternalCalc) internal_calc_fields_ = true;
      CheckFieldCompatibility(field, def);
      field->field_no_ = def->FieldNo();
    }
    field->Bind(true);
  }
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < fields_->Count(); ++i) fields_->Fields(i)->FreeBuffers();
}

// Reports just the fields owned by root, so fields that belong to another owner are not streamed
// with it.
void TDataSet::GetChildren(const TGetChildProc& proc, TComponent* root) {
  for (int i = 0; i < fields_->Count(); ++i) {
    TField* field = fields_->Fields(i);
    if (field->Owner() == root) proc(field);
  }
}

// A child that is not a field of this dataset is ignored.
void TDataSet::SetChildOrder(TComponent* child, int order) {
  auto* field = dynamic_cast<TField*>(child);
  if (field != nullptr && fields_->IndexOf(field) >= 0) field->SetIndex(order);
}

// ---- The buffer ring --------------------------------------------------------------

TRecordBuffer TDataSet::TempBuffer() const {
  return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(record_count_)];
}

// Allocates one buffer more than the window needs, so a read always has a spare to fill: a value
// of 3 gives 4 buffers, 0 frees them all. Existing buffers and their contents stay when the list
// grows.
void TDataSet::SetBufListSize(int value) {
  const int old_size = static_cast<int>(buffers_.size());
  const int new_size = value > 0 ? value + 1 : 0;
  if (old_size == new_size) return;
  if (new_size > old_size) {
    // With the room reserved, push_back cannot fail after AllocRecordBuffer has returned, so no
    // new buffer gets lost.
    buffers_.reserve(static_cast<size_t>(new_size));
    for (int i = old_size; i < new_size; ++i) buffers_.push_back(AllocRecordBuffer());
  } else {
    for (int i = old_size - 1; i >= new_size; --i) FreeRecordBuffer(buffers_[static_cast<size_t>(i)]);
    buffers_.resize(static_cast<size_t>(new_size));
  }
}

// Moves one buffer to another slot and shifts those between by one, keeping their order; just
// pointers move, never record data. From A B C D, moving 0 to 3 gives B C D A, and moving 3 to 0
// gives D A B C.
void TDataSet::MoveBuffer(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  auto begin = buffers_.begin();
  if (cur_index - new_index == 1 || new_index - cur_index == 1) {
    // The ring of two buffers, as a row walk has it.
    std::iter_swap(begin + cur_index, begin + new_index);
    return;
  }
  if (cur_index < new_index) {
    std::rotate(begin + cur_index, begin + cur_index + 1, begin + new_index + 1);
  } else {
    std::rotate(begin + new_index, begin + cur_index, begin + cur_index + 1);
  }
}

// Empties the window but keeps the memory. With no record both bof_ and eof_ are true, and -1
// marks the cursor as standing on no slot.
void TDataSet::ClearBuffers() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Starts the window with the single record now in slot 0. Both edge flags are cleared, so callers
// that want one set, such as First and Last, do it after their reads.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  current_record_ = 0;
  active_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Puts the descendant's cursor on the record held in a slot. Records inserted into an empty
// dataset or appended carry bfBOF or bfEOF and have no position of their own, so the cursor goes
// to that end instead. current_record_ changes last, so a failed move does not claim a position it
// never reached.
void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  current_record_ = index;
}

// An empty window leaves the cursor where it is.
void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

// Reads the record after the window into the spare slot. While the window is not full, the spare
// simply becomes its last record. When it is full, the oldest buffer moves to the end as the new
// spare, so the same active_record_ now means the following record. The callers adjust for that.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    SetCurrentRecord(record_count_ - 1);
    // An inserted record not yet posted is not in the source: the record
    // after it is the cursor's current one.
    if (state_ == dsInsert && current_record_ == active_record_ && GetBookmarkFlag(ActiveBuffer()) == bfInserted) {
      mode = gmCurrent;
    }
  }
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      if (record_count_ < buffer_count_) {
        ++record_count_;
      } else {
        MoveBuffer(0, record_count_);
      }
    }
    current_record_ = record_count_ - 1;
  } else {
    // A failed read may have moved the cursor, so current_record_ can no longer be relied on.
    CursorPosChanged();
  }
  return ok;
}

// Mirror of GetNextRecord: the spare moves to slot 0. If the window still has room, active_record_
// grows with it and keeps pointing at the same record; if not, the last record drops into the
// spare slot and active_record_ now means the preceding one.
bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<size_t>(record_count_)], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Fills the window downwards until it is full or the data ends, and returns the number of records
// added.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

// Each record added here shifts the others up by one slot, so SetBufferCount uses the returned
// count to move the links' windows along.
int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the flat list of links and sizes the window for the most demanding one: links asking
// for 12 and 1 records give 12. Without links it is 1, so there is room for the active record.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int max_count = 1;
  data_links_.clear();
  for (TDataSource* source : data_sources_) {
    for (TDataLink* link : source->data_links_) {
      data_links_.push_back(link);
      max_count = std::max(max_count, link->buffer_count_);
    }
  }
  SetBufferCount(max_count);
}

// Resizes the window around the active record. Shrinking first moves the records worth keeping to
// the front, because SetBufListSize frees buffers from the end.
void TDataSet::SetBufferCount(int value) {
  value = std::min(value, kMaxBufferCount);
  if (buffer_count_ == value) return;
  auto adjust_first_record = [this](int delta) {
    if (delta == 0) return;
    for (TDataLink* link : data_links_) {
      if (link->Active()) link->first_record_ += delta;
    }
  };
  if (buffer_count_ > value && record_count_ > 0) {
    // Keep the active record and as much of the links' windows as fits.
    int delta = active_record_;
    for (TDataLink* link : data_links_) {
      if (link->Active() && link->first_record_ < delta) delta = link->first_record_;
    }
    // The active record must stay inside the smaller window. With a window of 10, active_record_
    // 7, a link starting at 5 and a new size of 4, delta is max(5, 7 - 4 + 1) = 5. Slots 5 to 8
    // move to 0 to 3 and active_record_ becomes 2.
    delta = std::max(delta, active_record_ - value + 1);
    for (int i = 0; i < value && i + delta < static_cast<int>(buffers_.size()); ++i) MoveBuffer(i + delta, i);
    active_record_ -= delta;
    if (current_record_ != -1) current_record_ -= delta;
    record_count_ = std::min(record_count_ - delta, value);
    // The cursor stands on a record that has just fallen out of the window, so its slot is no
    // longer valid.
    if (current_record_ > record_count_ - 1 || current_record_ < -1) CursorPosChanged();
    adjust_first_record(-delta);
  }
  SetBufListSize(value);
  // Must be set before the reads below, which fill the window up to buffer_count_.
  buffer_count_ = value;
  GetNextRecords();
  adjust_first_record(GetPriorRecords());
}

// Rebuilds the window around the cursor's position after the data changed. With rmExact the record
// must still exist, otherwise an error is raised. Without it the nearest survivor will do: the
// current record, else the next, else the prior one. If none is found, the window is emptied and
// the links are told.
void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[static_cast<size_t>(record_count_)];
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbmsg::SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Number of records wanted above the active one. rmCenter puts it mid-window, so with 10 buffers
  // (10 - 1) / 2 = 4 go above; otherwise it keeps the row it had.
  int count = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data too few records follow, so the remaining slots are filled from
    // above.
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// ---- Navigation ------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after the reads, since the first of them cleared it in ActivateBuffers.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Mirror of First. Each prior record read pushes active_record_ up, so it ends on the last record:
// with a window of 3 and enough data it becomes 2.
void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Next() {
  if (block_read_size_ > 0) {
    BlockReadNext();
  } else {
    MoveBy(1);
  }
}

void TDataSet::Prior() { MoveBy(-1); }

// Moves by up to distance records and returns the signed number really moved. An edge flag is set
// when a read finds nothing further, not on arrival: after a step onto the last record eof_ is
// still false, and the next step sets it and returns 0.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scroll_count = 0;
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Taken before the read, which may fill the window. Just a full window scrolls its
          // contents; otherwise the active row itself moves down.
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetNextRecord()) {
            eof_ = true;
            break;
          }
          // scroll_count tells the links how far the records moved within the window. Two steps
          // down from the last row of a full window give -2, two steps up from its first row give
          // 2.
          scroll_count -= shift;
          if (active_record_ < record_count_ - 1) ++active_record_;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const int shift = record_count_ < buffer_count_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          scroll_count += shift;
          if (active_record_ > 0) --active_record_;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scroll_count);
      throw;
    }
    DataEvent(deDataSetScroll, scroll_count);
    DoAfterScroll();
  }
  return result;
}

// The cursor is put on the active record first, so that Resync rereads the window around it and
// not around some other row left by earlier reads.
void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

bool TDataSet::FindRecord(bool restart, bool go_forward) { return false; }

// ---- Bookmarks -------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

// Returns an empty bookmark when the active record has no position of its own, as with a new
// record; GotoBookmark ignores an empty one.
TBookmark TDataSet::GetBookmark() const {
  TBookmark result;
  if (BookmarkAvailable() && bookmark_size_ > 0) {
    result.resize(static_cast<size_t>(bookmark_size_));
    GetBookmarkData(ActiveBuffer(), result.data());
  }
  return result;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // rmExact raises an error if the marked record is gone, instead of landing on a neighbour.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---- Editing ---------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!CanModify()) DatabaseError(dbmsg::SDataSetReadOnly, this);
}

// Runs an operation on the active record and lets the error event decide after a database error.
// The action starts as daFail, so without a handler the error goes on to the caller. An action
// other than daFail and daAbort runs the operation again, with the cursor repositioned first.
void TDataSet::CheckOperation(TDataOperation operation, const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (error_event) error_event(this, &e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

// Without a record to change this turns into Insert. The state becomes dsEdit after InternalEdit
// has succeeded, so a failure leaves the dataset browsing.
void TDataSet::Edit() {
  if (Editing(state_)) return;
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, on_edit_error_);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
}

// Shared end of Insert and Append, called with the new record already in the active slot. If
// OnNewRecord throws, the new record is dropped and the window is reread in dsBrowse.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Defaults set in OnNewRecord do not count as changes, so CheckBrowseMode cancels a new record
  // nobody touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Taken before the buffers move, because afterwards the active slot holds the new record. Given
  // to the new record, it marks the position to insert at.
  const TBookmark current = GetBookmark();
  // The spare becomes the active slot and the records from there on shift down one row. In a full
  // window the last one ends up as the spare, as record_count_ does not grow.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = ActiveBuffer();
  try {
    InitRecord(buffer);
  } catch (...) {
    // Puts the spare back, so a failed initialisation leaves the window as it was.
    MoveBuffer(active_record_, record_count_);
    throw;
  }
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (!current.empty()) {
    SetBookmarkData(buffer, current.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

// Starts a window holding just the new record, marked bfEOF so that the reads above it begin from
// the end. With 5 buffers and 3 existing records the window ends with 4 records and active_record_
// 3.
void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalLast();
  EndInsertAppend();
}

// Sets bfInserted last; Insert and Append replace it afterwards where the record has no neighbour
// to stand at.
void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

// Looks at writable data fields alone: a required field that is read-only or calculated could not
// be filled in by the user.
void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_->Count(); ++i) {
    TField* field = fields_->Fields(i);
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      DatabaseErrorFmt(dbmsg::SFieldRequired, {field->DisplayName()});
    }
  }
}

// UpdateRecord comes first, so controls hand over what they still hold, and it raises an error
// outside the edit modes. BeforePost runs ahead of InternalPost, so its handler can still fill in
// required fields. A failed post leaves the dataset in its editing state.
void TDataSet::Post() {
  UpdateRecord();
  if (!Editing(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::InternalPost, on_post_error_);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!Editing(state_)) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Cancelling an insert leaves the new record for another one, hence the scroll events;
  // cancelling an edit stays on the same record. Noted now because SetState below changes state_.
  const bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A record still being inserted is not in the data yet, so dropping it is a cancel.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0) DatabaseError(dbmsg::SDataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, on_delete_error_);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

// Values go to fields by position. An empty variant skips its field and a null clears it, so with
// {1, empty, null} the first field becomes 1, the second keeps its value and the third is cleared.
void TDataSet::ApplyFields(std::initializer_list<Variant> values) {
  int i = 0;
  for (const Variant& value : values) {
    TField* field = fields_->Fields(i++);
    if (VarIsEmpty(value)) continue;
    if (VarIsNull(value)) {
      field->Clear();
    } else {
      field->SetAsVariant(value);
    }
  }
}

void TDataSet::SetFields(std::initializer_list<Variant> values) {
  if (!IsEditMode(state_)) DatabaseError(dbmsg::SNotEditing, this);
  ApplyFields(values);
}

// Post runs after the values are in. If one of them is refused, the exception leaves the dataset
// in dsInsert with the new record pending.
void TDataSet::AppendRecord(std::initializer_list<Variant> values) {
  Append();
  ApplyFields(values);
  Post();
}

void TDataSet::InsertRecord(std::initializer_list<Variant> values) {
  Insert();
  ApplyFields(values);
  Post();
}

// Field buffers are dropped before the record is reset, so no field keeps showing an old value.
void TDataSet::ClearFields() {
  if (!IsEditMode(state_)) DatabaseError(dbmsg::SNotEditing, this);
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// Settles pending work before navigation and similar steps: a changed record is posted, an
// unchanged one cancelled. An exception from the post stops the caller before it moves off the
// record.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // Tested after UpdateRecord, because values the controls hand over there are what may set
      // modified_.
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(state_)) DatabaseError(dbmsg::SNotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

// ---- States ----------------------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches state_ without an event and raises disable_count_, so field changes made meanwhile do
// not reach the sources. Each call needs a matching RestoreState with the returned value, or the
// controls stay silent.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = state_;
  state_ = value;
  ++disable_count_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disable_count_;
}

// A positive size enters dsBlockRead, in which DataEvent passes nothing on to the sources; zero or
// less leaves it and has the links reread.
void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    SetState(dsBlockRead);
    block_read_size_ = value;
  } else {
    block_read_size_ = value;
    if (state_ == dsBlockRead) {
      // The links heard nothing while the dataset read blocks.
      SetState(dsBrowse);
      DataEvent(deDataSetChange, 0);
    }
  }
}

// ---- Calculated fields -----------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calc_fields_size_ <= 0 && !internal_calc_fields_) return;
  const TDataSetState saved = state_;
  state_ = dsCalcFields;
  const ScopeExit restore([this, saved]() noexcept { state_ = saved; });
  CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calc_buffer_ = buffer;
  if (state_ != dsInternalCalc) {
    ClearCalcFields(buffer);
    for (int i = 0; i < fields_->Count(); ++i) {
      TField* field = fields_->Fields(i);
      // Lookups are computed before OnCalcFields, so the handler can use their results.
      if (field->FieldKind() == fkLookup) field->CalcLookupValue();
    }
  }
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (state_ != dsSetKey && auto_calc_fields_ && (calc_fields_size_ > 0 || internal_calc_fields_)) {
    GetCalcFields(ActiveBuffer());
  }
}

// A slot starts with a flag byte, 0 meaning null, followed by the value. A null buffer asks just
// whether there is a value.
bool TDataSet::GetCalcFieldData(const uint8_t* calc_area, const TField* field, void* buffer) const {
  if (calc_area == nullptr) return false;
  const uint8_t* slot = calc_area + field->Offset();
  if (slot[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
  return true;
}

// A null buffer clears the flag and thereby makes the field null; the old value bytes stay but are
// no longer read.
void TDataSet::SetCalcFieldData(uint8_t* calc_area, const TField* field, const void* buffer) const {
  if (calc_area == nullptr) return;
  uint8_t* slot = calc_area + field->Offset();
  slot[0] = buffer != nullptr ? 1 : 0;
  if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
}

// ---- Field data ------------------------------------------------------------------

bool TDataSet::GetFieldData(TField* field, void* buffer) { return false; }

// The base class holds no data, so its readers report null; descendants supply the real ones.
bool TDataSet::GetFieldData(int field_no, void* buffer) { return false; }

bool TDataSet::GetFieldText(TField* field, std::string_view& text, bool& is_null) { return false; }

// Reads in the native layout into a local buffer and converts from there, so the caller's buffer
// is untouched when the field is null. The local buffer is zeroed, so bytes a descendant leaves
// unwritten have a known value.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool native_format) {
  if (native_format || buffer == nullptr) return GetFieldData(field, buffer);
  // Dates and numbers, read row by row, fit the stack.
  const auto size = static_cast<size_t>(std::max(field->DataSize(), 1));
  alignas(std::max_align_t) std::array<uint8_t, 64> small;
  std::vector<uint8_t> large;
  uint8_t* native = small.data();
  if (size > small.size()) {
    large.resize(size);
    native = large.data();
  } else {
    std::memset(native, 0, size);
  }
  const bool result = GetFieldData(field, native);
  if (result) DataConvert(field, native, buffer, false);
  return result;
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {}

// A null buffer means clearing the field and needs no conversion, so it is passed straight
// through.
void TDataSet::SetFieldData(TField* field, const void* buffer, bool native_format) {
  if (native_format || buffer == nullptr) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<uint8_t> native(static_cast<size_t>(std::max(field->DataSize(), 1)));
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

// Converts between TDateTime and the native layouts: a day number for ftDate, milliseconds since
// midnight for ftTime, and a double of milliseconds for ftDateTime. Noon as ftTime is 43200000.
// Other types are copied unchanged. memcpy is used because the buffers are untyped and may not be
// aligned.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  const TFieldType type = field->DataType();
  if (type == ftDate || type == ftTime || type == ftDateTime) {
    if (to_native) {
      TDateTime value;
      std::memcpy(&value, source, sizeof value);
      const TTimeStamp stamp = DateTimeToTimeStamp(value);
      if (type == ftDate) {
        std::memcpy(dest, &stamp.Date, sizeof stamp.Date);
      } else if (type == ftTime) {
        std::memcpy(dest, &stamp.Time, sizeof stamp.Time);
      } else {
        const double msecs = static_cast<double>(TimeStampToMSecs(stamp));
        std::memcpy(dest, &msecs, sizeof msecs);
      }
    } else {
      TTimeStamp stamp;
      if (type == ftDate) {
        std::memcpy(&stamp.Date, source, sizeof stamp.Date);
        stamp.Time = 0;
      } else if (type == ftTime) {
        // A native time has no day, so it gets the one that TDateTime counts as zero; noon then
        // reads as 0.5.
        stamp.Date = DateDelta;
        std::memcpy(&stamp.Time, source, sizeof stamp.Time);
      } else {
        double msecs;
        std::memcpy(&msecs, source, sizeof msecs);
        stamp = MSecsToTimeStamp(static_cast<int64_t>(msecs));
      }
      const TDateTime value = TimeStampToDateTime(stamp);
      std::memcpy(dest, &value, sizeof value);
    }
    return;
  }
  std::memcpy(dest, source, static_cast<size_t>(field->DataSize()));
}

// Reads the field as if the dataset were in the given state; state_ is swapped without an event
// and put back even if the read throws. Calculated and lookup fields give null.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Variant::Null();
  const TDataSetState saved = state_;
  state_ = state;
  const ScopeExit restore([this, saved]() noexcept { state_ = saved; });
  return field->AsVariant();
}

// Uses SetTempState and not a plain swap because a write raises deFieldChange, which must not
// reach the controls here.
void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  if (field->FieldKind() != fkData) return;
  const TDataSetState saved = SetTempState(state);
  const ScopeExit restore([this, saved]() noexcept { RestoreState(saved); });
  field->SetAsVariant(value);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) { return nullptr; }

// ---- Filters and search ----------------------------------------------------------

void TDataSet::SetFiltered(bool value) {
  if (Active()) CheckBrowseMode();
  filtered_ = value;
}

void TDataSet::SetFilterText(const String& value) {
  if (Active()) CheckBrowseMode();
  filter_text_ = value;
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  if (Active()) CheckBrowseMode();
  filter_options_ = value;
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
  if (Active()) CheckBrowseMode();
  on_filter_record_ = value;
}

bool TDataSet::Locate(const String& key_fields, const Variant& key_values, TLocateOptions options) { return false; }

Variant TDataSet::Lookup(const String& key_fields, const Variant& key_values, const String& result_fields) {
  return Variant::Null();
}

// ---- Data sources and events -----------------------------------------------------

bool TDataSet::IsLinkedTo(TDataSource* data_source) const {
  const TDataSet* dataset = this;
  // A chain longer than every component in memory would be a cycle.
  for (int guard = 0; dataset != nullptr && guard < 100000; ++guard) {
    TDataSource* source = dataset->GetDataSource();
    if (source == nullptr) return false;
    if (source == data_source) return true;
    dataset = source->DataSet();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* data_source) {
  data_sources_.push_back(data_source);
  data_source->dataset_ = this;
  // The window is enlarged for the new links before they hear of the state, so the records they
  // need are already read.
  UpdateBufferCount();
  data_source->DataEvent(deUpdateState, 0);
}

void TDataSet::RemoveDataSource(TDataSource* data_source) {
  // Cleared before the event, so the source sees itself without a dataset; UpdateBufferCount
  // afterwards drops its links from the list and may shrink the window.
  data_source->dataset_ = nullptr;
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), data_source), data_sources_.end());
  data_source->DataEvent(deUpdateState, 0);
  UpdateBufferCount();
}

// Calls nest, and just the outermost records the state to compare with later. Each needs its
// EnableControls.
void TDataSet::DisableControls() {
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ != 0) return;
  if (disable_state_ != state_) DataEvent(deUpdateState, 0);
  // Sent when the dataset was open at both ends of the pause. If it was closed and reopened in
  // between, the states match but enable_event_ has become deLayoutChange, so the links still
  // learn that the fields may differ.
  if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
}

// Does the dataset's own part first, even while controls are disabled, then passes the event to
// the sources. For deFieldChange, info carries the TField pointer.
void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  switch (event) {
    case deFieldChange: {
      auto* field = reinterpret_cast<TField*>(info);
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) SetModified(true);
      field->Change();
      // Runs after Change, so calculated values take in whatever the field's handlers have set,
      // and before the sources are told.
      UpdateCalcFields();
      break;
    }
    case dePropertyChange:
      field_defs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (!ControlsDisabled() && state_ != dsBlockRead) {
    if (data_sources_.empty()) return;
    // A handler may unlink a source; walk a copy.
    const std::vector<TDataSource*> sources = data_sources_;
    for (TDataSource* source : sources) source->DataEvent(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
}

// The After hooks are called once the links have been notified, so handlers find the controls up
// to date. The Before hooks run ahead of the operation's own work, so an exception from a handler
// stops it there.
void TDataSet::DoAfterCancel() { Fire(after_cancel_, this); }
void TDataSet::DoAfterClose() { Fire(after_close_, this); }
void TDataSet::DoAfterDelete() { Fire(after_delete_, this); }
void TDataSet::DoAfterEdit() { Fire(after_edit_, this); }
void TDataSet::DoAfterInsert() { Fire(after_insert_, this); }
void TDataSet::DoAfterOpen() { Fire(after_open_, this); }
void TDataSet::DoAfterPost() { Fire(after_post_, this); }
void TDataSet::DoAfterRefresh() { Fire(after_refresh_, this); }
void TDataSet::DoAfterScroll() { Fire(after_scroll_, this); }
void TDataSet::DoBeforeCancel() { Fire(before_cancel_, this); }
void TDataSet::DoBeforeClose() { Fire(before_close_, this); }
void TDataSet::DoBeforeDelete() { Fire(before_delete_, this); }
void TDataSet::DoBeforeEdit() { Fire(before_edit_, this); }
void TDataSet::DoBeforeInsert() { Fire(before_insert_, this); }
void TDataSet::DoBeforeOpen() { Fire(before_open_, this); }
void TDataSet::DoBeforePost() { Fire(before_post_, this); }
void TDataSet::DoBeforeRefresh() { Fire(before_refresh_, this); }
void TDataSet::DoBeforeScroll() { Fire(before_scroll_, this); }
void TDataSet::DoOnCalcFields() { Fire(on_calc_fields_, this); }
void TDataSet::DoOnNewRecord() { Fire(on_new_record_, this); }

}  // namespace platform
