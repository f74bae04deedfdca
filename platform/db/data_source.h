// TDataSource: the connector between one dataset and the data links of
// controls and detail datasets. It follows the dataset's state (or
// dsInactive while disabled), passes the dataset's events to its links and
// reports them through OnStateChange, OnDataChange and OnUpdateData.
#pragma once

#include <vector>

#include "platform/classes/component.h"
#include "platform/db/db_consts.h"

namespace platform {

class TDataLink;
class TDataSet;
class TField;

using TDataChangeEvent = Event<void(TObject* sender, TField* field)>;
PLATFORM_TYPEINFO(TDataChangeEvent);

class TDataSource : public TComponent {
  PLATFORM_CLASS(TDataSource, TComponent)

 public:
  explicit TDataSource(TComponent* owner);
  // Leaves the dataset and detaches every link.
  ~TDataSource() override;

  [[nodiscard]] TDataSet* DataSet() const { return dataset_; }
  // Raises "Circular datalinks are not allowed" when `value` takes its
  // data (directly or through its masters) from this source.
  void SetDataSet(TDataSet* value);
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  [[nodiscard]] bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool value) { auto_edit_ = value; }
  [[nodiscard]] TDataSetState State() const { return state_; }
  // Puts a browsing dataset into edit state when AutoEdit is on.
  void Edit();
  // Whether `dataset` takes its data from this source, directly or through
  // its masters.
  [[nodiscard]] bool IsLinkedTo(TDataSet* dataset) const;
  [[nodiscard]] int DataLinkCount() const { return static_cast<int>(data_links_.size()); }

  [[nodiscard]] const TNotifyEvent& OnStateChange() const { return on_state_change_; }
  void SetOnStateChange(const TNotifyEvent& value) { on_state_change_ = value; }
  [[nodiscard]] const TDataChangeEvent& OnDataChange() const { return on_data_change_; }
  void SetOnDataChange(const TDataChangeEvent& value) { on_data_change_ = value; }
  [[nodiscard]] const TNotifyEvent& OnUpdateData() const { return on_update_data_; }
  void SetOnUpdateData(const TNotifyEvent& value) { on_update_data_ = value; }

  // From the dataset: deUpdateState updates State; other events reach the
  // links (those showing one record first) while the source is active.
  virtual void DataEvent(TDataEvent event, intptr_t info);

 private:
  friend class TDataLink;
  friend class TDataSet;

  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void SetState(TDataSetState value);
  void UpdateState();

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> data_links_;
  TNotifyEvent on_state_change_;
  TDataChangeEvent on_data_change_;
  TNotifyEvent on_update_data_;
};

}  // namespace platform
