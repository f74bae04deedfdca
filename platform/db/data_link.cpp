/*
 * Keeps a link's active and editing flags, and its window onto the dataset's record buffers, in
 * step with a data source. The source calls DataEvent: deUpdateState recomputes the flags, while
 * other events reach the virtual handlers only when the link is active. The window starts at
 * first_record_ and is moved to hold the dataset's active record. The master link builds on these
 * handlers to look up key fields and notify the detail side.
 */
#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/core/scope_exit.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"

namespace platform {

PLATFORM_CLASS_INFO(TDataLink) {}
PLATFORM_CLASS_INFO(TDetailDataLink) {}
PLATFORM_CLASS_INFO(TMasterDataLink) {}

// ---- TDataLink -------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
  data_source_fixed_ = false;
  // The link's overrides are gone by now: leave without notifications.
  if (data_source_ != nullptr) {
    TDataSource* source = data_source_;
    active_ = false;
    source->data_links_.erase(std::remove(source->data_links_.begin(), source->data_links_.end(), this),
                              source->data_links_.end());
    // The link is detached on both sides before the dataset works out its buffer count again, so
    // its window no longer counts.
    data_source_ = nullptr;
    if (source->DataSet() != nullptr) source->DataSet()->UpdateBufferCount();
  }
}

TDataSet* TDataLink::DataSet() const { return data_source_ != nullptr ? data_source_->DataSet() : nullptr; }

// Setting the same source again returns before the fixed check, so it does not raise. Otherwise
// the link leaves the old source, and goes inactive, before joining the new one.
void TDataLink::SetDataSource(TDataSource* value) {
  if (value == data_source_) return;
  if (data_source_fixed_) DatabaseError(dbmsg::SDataSourceChange, data_source_);
  if (data_source_ != nullptr) data_source_->RemoveDataLink(this);
  if (value != nullptr) value->AddDataLink(this);
}

void TDataLink::SetReadOnly(bool value) {
  if (read_only_ == value) return;
  read_only_ = value;
  UpdateState();
}

void TDataLink::UpdateState() {
  SetActive(data_source_ != nullptr && data_source_->State() != dsInactive);
  SetEditing(data_source_ != nullptr && IsEditMode(data_source_->State()) && !read_only_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value) return;
  active_ = value;
  if (value) {
    // The window is fitted before ActiveChanged, so overrides can already read ActiveRecord and
    // RecordCount.
    UpdateRange();
  } else {
    first_record_ = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value) return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::UpdateRange() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  // With a ring of 10, active record 7 and a link window of 5, min is 3 and max is 5, so a
  // first_record_ of 0 becomes 3 and the window covers 3 to 7.
  const int min = std::max(dataset->active_record_ - buffer_count_ + 1, 0);
  const int max = std::min(std::max(dataset->buffer_count_ - buffer_count_, 0), dataset->active_record_);
  first_record_ = std::clamp(first_record_, min, std::max(min, max));
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1) value = 1;
  if (buffer_count_ == value) return;
  buffer_count_ = value;
  if (active_) {
    UpdateRange();
    DataSet()->UpdateBufferCount();
    UpdateRange();
  }
}

int TDataLink::ActiveRecord() const {
  // An active link has a source with a dataset, so neither is tested. In dsSetKey the link shows a
  // single record at position 0.
  if (!active_ || data_source_->State() == dsSetKey) return 0;
  return DataSet()->active_record_ - first_record_;
}

void TDataLink::SetActiveRecord(int value) {
  if (!active_ || data_source_->State() == dsSetKey) return;
  DataSet()->active_record_ = value + first_record_;
}

int TDataLink::RecordCount() const {
  if (!active_) return 0;
  if (data_source_->State() == dsSetKey) return 1;
  // With 12 records in the ring, first_record_ 10 and a window of 5, the result is 2.
  return std::clamp(DataSet()->record_count_ - first_record_, 0, buffer_count_);
}

bool TDataLink::Bof() const { return DataSet() == nullptr || DataSet()->Bof(); }

bool TDataLink::Eof() const { return DataSet() == nullptr || DataSet()->Eof(); }

bool TDataLink::Edit() {
  if (!read_only_ && data_source_ != nullptr) data_source_->Edit();
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While UpdateData runs, the field and record changes it causes are kept from RecordChanged. The
  // flag is reset even on an exception.
  updating_ = true;
  const ScopeExit done([this]() noexcept { updating_ = false; });
  UpdateData();
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  // Handled before the active check because this event is what can activate the link.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // Keep the active record inside this link's window, scrolled by the
      // distance the ring moved.
      int count = 0;
      TDataSet* dataset = DataSet();
      if (dataset->State() != dsSetKey) {
        const int active = dataset->active_record_;
        // With first_record_ 2, info 0, a window of 5 and active record 7, last is 6, so count is
        // 1 and the window moves to 3. An active record still inside gives count 0.
        const int first = first_record_ + static_cast<int>(info);
        const int last = first + buffer_count_ - 1;
        if (active > last) {
          count = active - last;
        } else if (active < first) {
          count = active - first;
        }
        first_record_ = first + count;
      }
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        DataSetScrolled(count);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField**>(info));
      break;
    default:
      break;
  }
}

// ---- TMasterDataLink -------------------------------------------------------------

TMasterDataLink::TMasterDataLink(TDataSet* dataset) : dataset_(dataset) {}

void TMasterDataLink::SetFieldNames(const String& value) {
  if (field_names_ == value) return;
  field_names_ = value;
  ActiveChanged();
}

// A failed lookup leaves no partial field list behind. An active master with no fields found is
// treated like an inactive one and goes to the disable callback.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, field_names_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (!dataset_->Active() || dataset_->ComponentState().Contains(csDestroying)) return;
  if (Active() && !fields_.empty()) {
    if (on_master_change_) on_master_change_(this);
  } else if (on_master_disable_) {
    on_master_disable_(this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (dataset_->Active()) dataset_->CheckBrowseMode();
}

// A null field stands for the whole record and passes the filter; a change to a field outside
// fields_ does not concern the detail.
void TMasterDataLink::RecordChanged(TField* field) {
  if (DataSource()->State() == dsSetKey || !dataset_->Active() || fields_.empty()) return;
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (on_master_change_) on_master_change_(this);
}

}  // namespace platform
