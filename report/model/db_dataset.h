// TqvxDBDataSet: a report dataset over a dataset of the dataset framework.
// The report walks it with First, Next and Eof; field values and texts
// come from the dataset's fields, found through the field aliases.
#pragma once

#include <memory>
#include <vector>

#include "report/model/dataset.h"

namespace platform {
class TDataSet;
class TField;
}  // namespace platform

namespace report {

class TqvxDBDataSet : public TqvxCustomDBDataSet {
  PLATFORM_CLASS(TqvxDBDataSet, TqvxCustomDBDataSet)

 public:
  explicit TqvxDBDataSet(platform::TComponent* owner);
  ~TqvxDBDataSet() override;

  // The dataset read; not owned (its free clears the link).
  [[nodiscard]] platform::TDataSet* DataSet() const { return data_set_; }
  void SetDataSet(platform::TDataSet* value);

  // Raises dbNotConn ("DataSet %s is not connected to data") without a
  // dataset; opens it when OpenDataSource is set and it is closed.
  void Initialize() override;
  // Closes it again when CloseDataSource is set and Initialize opened it.
  void Finalize() override;
  void First() override;
  void Next() override;
  void Prior() override;
  [[nodiscard]] bool Eof() override;
  [[nodiscard]] int32_t RecordCount() override;
  // The fields by their aliases.
  void GetFieldList(platform::TStrings& list) override;
  // By alias or field name; "Field not found: X" for neither.
  [[nodiscard]] platform::Variant Value(const platform::String& field) override;
  [[nodiscard]] platform::String DisplayText(const platform::String& field) override;
  [[nodiscard]] int32_t DisplayWidth(const platform::String& field) override;
  [[nodiscard]] TqvxFieldType FieldType(const platform::String& field) override;
  // Dates, times and fields of no fixed type keep their Null: they have no
  // empty value, and the empty text would not compare with their values.
  [[nodiscard]] platform::Variant ConvertedNull(const platform::String& field) override;
  [[nodiscard]] bool IsBlobField(const platform::String& field_name) override;
  // Into a stream: the blob's bytes; into text lines: a memo's text, its
  // bytes read in the code page of the thread's locale.
  void AssignBlobTo(const platform::String& field_name, platform::TObject* obj) override;
  // The values of the row's fields, by their names: a dataset that cannot
  // go back is not moved to read them again. Binary blobs (and fields
  // without a value of their own) are left out, and read as they are.
  [[nodiscard]] std::unique_ptr<KeptRow> KeepRow() override;
  [[nodiscard]] platform::Variant KeptValue(const KeptRow& row, const platform::String& field) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  [[nodiscard]] platform::TField* GetField(const platform::String& field);

  platform::TDataSet* data_set_ = nullptr;
  bool opened_here_ = false;
  // The names of the fields the rows kept last hold, in their order.
  std::shared_ptr<const std::vector<platform::String>> kept_names_;
};

}  // namespace report
