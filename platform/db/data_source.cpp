/*
 * Relays a dataset's state and events to the attached data links and to the component's own event
 * handlers. The links follow state_, which is dsInactive whenever the source is disabled or has no
 * dataset. State changes run through UpdateState and SetState; other events pass through
 * DataEvent, links first and handlers after.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/db/data_link.h"
#include "platform/db/dataset.h"

namespace platform {

PLATFORM_EVENT_INFO(TDataChangeEvent)

PLATFORM_CLASS_INFO(TDataSource) {
  c.Property<&TDataSource::auto_edit_, &TDataSource::SetAutoEdit>("AutoEdit").Default(1);
  c.Property<&TDataSource::dataset_, &TDataSource::SetDataSet>("DataSet");
  c.Property<&TDataSource::enabled_, &TDataSource::SetEnabled>("Enabled").Default(1);
  c.Property<&TDataSource::on_data_change_, &TDataSource::SetOnDataChange>("OnDataChange");
  c.Property<&TDataSource::on_state_change_, &TDataSource::SetOnStateChange>("OnStateChange");
  c.Property<&TDataSource::on_update_data_, &TDataSource::SetOnUpdateData>("OnUpdateData");
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // Marks the component as being destroyed first, so that SetState still updates the links while
  // detaching but stops before calling the user's handlers.
  Destroying();
  on_state_change_ = nullptr;
  SetDataSet(nullptr);
  while (!data_links_.empty()) RemoveDataLink(data_links_.back());
}

bool TDataSource::IsLinkedTo(TDataSet* dataset) const {
  return dataset != nullptr && dataset->IsLinkedTo(const_cast<TDataSource*>(this));
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == dataset_) return;
  // Checked before the old dataset is left, so a refused value keeps the present connection.
  if (IsLinkedTo(value)) DatabaseError(dbmsg::SCircularDataLink, this);
  if (dataset_ != nullptr) dataset_->RemoveDataSource(this);
  if (value != nullptr) value->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value) {
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // dsBrowse is only reached with a dataset set, so dataset_ needs no test.
  if (auto_edit_ && state_ == dsBrowse) dataset_->Edit();
}

void TDataSource::AddDataLink(TDataLink* link) {
  data_links_.push_back(link);
  link->data_source_ = this;
  // The ring is sized for the new link before UpdateState may activate it and fit its window to
  // that ring.
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
  link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  // Cleared before UpdateState, which then finds no source and turns the link inactive.
  link->data_source_ = nullptr;
  data_links_.erase(std::remove(data_links_.begin(), data_links_.end(), link), data_links_.end());
  link->UpdateState();
  if (dataset_ != nullptr) dataset_->UpdateBufferCount();
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // Links showing one record first, so that controls of the current record
  // are up to date before grids redraw; a handler may unlink, so walk a copy.
  const std::vector<TDataLink*> links = data_links_;
  auto still_linked = [this](TDataLink* link) {
    return std::find(data_links_.begin(), data_links_.end(), link) != data_links_.end();
  };
  // Both passes run from the newest link to the oldest. Links added by a handler are not in the
  // copy and miss this event.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if ((*it)->buffer_count_ == 1 && still_linked(*it)) (*it)->DataEvent(event, info);
  }
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if ((*it)->buffer_count_ > 1 && still_linked(*it)) (*it)->DataEvent(event, info);
  }
}

void TDataSource::SetState(TDataSetState value) {
  if (state_ == value) return;
  const TDataSetState prior = state_;
  // Stored before the links are told, because they read State() to set their own flags.
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (ComponentState().Contains(csDestroying)) return;
  if (on_state_change_) on_state_change_(this);
  // Leaving dsInactive also counts as a data change, since a current record may now be there to
  // show.
  if (prior == dsInactive && on_data_change_) on_data_change_(this, nullptr);
}

void TDataSource::UpdateState() {
  SetState(enabled_ && dataset_ != nullptr ? dataset_->State() : dsInactive);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Must come before the inactive check, or a source in dsInactive would not follow its dataset
  // when that opens.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (state_ == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (on_data_change_) on_data_change_(this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (on_data_change_) on_data_change_(this, nullptr);
      break;
    // The links have already been asked to write their pending values when this handler runs.
    case deUpdateRecord:
      if (on_update_data_) on_update_data_(this);
      break;
    default:
      break;
  }
}

}  // namespace platform
