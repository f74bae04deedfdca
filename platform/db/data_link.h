// Data links: how a control or a detail dataset follows a data source.
// TDataLink keeps a window of BufferCount records of the dataset's buffer
// ring (the dataset makes its ring as large as its largest link needs) and
// turns the source's events into virtual notifications. TDetailDataLink
// names the dataset that depends on the link; TMasterDataLink is the link
// a detail dataset keeps to its master, reporting OnMasterChange when the
// master's key fields change.
#pragma once

#include <vector>

#include "platform/classes/persistent.h"
#include "platform/db/db_consts.h"

namespace platform {

class TDataSet;
class TDataSource;
class TField;

class TDataLink : public TPersistent {
  PLATFORM_CLASS(TDataLink, TPersistent)

 public:
  TDataLink();
  // Leaves the data source.
  ~TDataLink() override;

  [[nodiscard]] TDataSource* DataSource() const { return data_source_; }
  // Raises "DataSource cannot be changed" while DataSourceFixed.
  void SetDataSource(TDataSource* value);
  [[nodiscard]] bool DataSourceFixed() const { return data_source_fixed_; }
  void SetDataSourceFixed(bool value) { data_source_fixed_ = value; }
  // The source is set, enabled and its dataset open.
  [[nodiscard]] bool Active() const { return active_; }
  // The source's dataset is in dsEdit, dsInsert or dsSetKey.
  [[nodiscard]] bool Editing() const { return editing_; }
  [[nodiscard]] TDataSet* DataSet() const;
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  // Records this link shows at once (1 for a single-record control).
  [[nodiscard]] int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int value);
  // The active record's position in this link's window.
  [[nodiscard]] int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Records in this link's window (at most BufferCount).
  [[nodiscard]] int RecordCount() const;
  [[nodiscard]] bool Bof() const;
  [[nodiscard]] bool Eof() const;
  // Asks the source to edit (AutoEdit); answers Editing.
  bool Edit();
  // Tells the link to write its pending value (UpdateData) now.
  void UpdateRecord();
  [[nodiscard]] bool Updating() const { return updating_; }

  // From the data source.
  virtual void DataEvent(TDataEvent event, intptr_t info);

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField** field) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;

  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* data_source_ = nullptr;
  int buffer_count_ = 1;
  int first_record_ = 0;
  bool read_only_ = false;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  bool data_source_fixed_ = false;
};

class TDetailDataLink : public TDataLink {
  PLATFORM_CLASS(TDetailDataLink, TDataLink)

 public:
  // The dataset that depends on this link; none here.
  [[nodiscard]] virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
  PLATFORM_CLASS(TMasterDataLink, TDetailDataLink)

 public:
  // `dataset` is the detail dataset (it owns the link).
  explicit TMasterDataLink(TDataSet* dataset);

  [[nodiscard]] TDataSet* GetDetailDataSet() const override { return dataset_; }
  // The master's key fields, ";"-separated.
  [[nodiscard]] const String& FieldNames() const { return field_names_; }
  void SetFieldNames(const String& value);
  // The master's fields of FieldNames while the link is active.
  [[nodiscard]] const std::vector<TField*>& Fields() const { return fields_; }
  [[nodiscard]] const TNotifyEvent& OnMasterChange() const { return on_master_change_; }
  void SetOnMasterChange(const TNotifyEvent& value) { on_master_change_ = value; }
  [[nodiscard]] const TNotifyEvent& OnMasterDisable() const { return on_master_disable_; }
  void SetOnMasterDisable(const TNotifyEvent& value) { on_master_disable_ = value; }

 protected:
  // Looks the fields up; OnMasterChange when there are any, else
  // OnMasterDisable (only while the detail is open).
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  // OnMasterChange for a new record or a change of one of the fields.
  void RecordChanged(TField* field) override;

 private:
  TDataSet* dataset_;
  String field_names_;
  std::vector<TField*> fields_;
  TNotifyEvent on_master_change_;
  TNotifyEvent on_master_disable_;
};

}  // namespace platform
