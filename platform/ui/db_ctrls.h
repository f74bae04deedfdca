// The lookup combo box: a drop-down list filled from the records of a list
// data source, showing ListField and choosing by KeyField. KeyValue is the
// chosen record's key (Null when none). The list follows the dataset: it
// is read again when the dataset opens, closes or changes, and the
// dataset's current record is left where it was.
#pragma once

#include <memory>
#include <vector>

#include "platform/core/variant.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/ui/controls.h"

namespace platform {

class TDBLookupComboBox;

// The link from a lookup control to its list source.
class TLookupListLink : public TDataLink {
  PLATFORM_CLASS(TLookupListLink, TDataLink)

 public:
  explicit TLookupListLink(TDBLookupComboBox* control) : control_(control) {}

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void LayoutChanged() override;

 private:
  TDBLookupComboBox* control_;
};

class TDBLookupComboBox : public TWinControl {
  PLATFORM_CLASS(TDBLookupComboBox, TWinControl)

 public:
  explicit TDBLookupComboBox(TComponent* owner);
  ~TDBLookupComboBox() override;

  [[nodiscard]] TDataSource* ListSource() const { return list_link_->DataSource(); }
  void SetListSource(TDataSource* value);
  [[nodiscard]] const String& ListField() const { return list_field_; }
  void SetListField(const String& value);
  [[nodiscard]] const String& KeyField() const { return key_field_; }
  void SetKeyField(const String& value);
  [[nodiscard]] const Variant& KeyValue() const { return key_value_; }
  // Chooses the record with that key; a key not in the list clears the choice.
  void SetKeyValue(const Variant& value);
  // The shown text of the chosen record ("" when none).
  [[nodiscard]] String Text() const;
  [[nodiscard]] int32_t DropDownRows() const { return drop_down_rows_; }
  void SetDropDownRows(int32_t value) { drop_down_rows_ = value; }
  // The list as read from the dataset: shown texts and keys.
  [[nodiscard]] int ItemCount() const { return static_cast<int>(texts_.size()); }
  [[nodiscard]] const String& ItemText(int index) const { return texts_.at(static_cast<size_t>(index)); }
  [[nodiscard]] const Variant& ItemKey(int index) const { return keys_.at(static_cast<size_t>(index)); }
  // The chosen item's position in the list (-1 when none).
  [[nodiscard]] int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  // What the user's choice of an item does: chooses it, moves the list's
  // dataset to the record of its key, then OnClick.
  void ChooseItem(int index);

 protected:
  friend class TLookupListLink;
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void Notification(TComponent* component, TOperation operation) override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }
  void Loaded() override;
  // Reads the list from the dataset again.
  void ListChanged();
  // The user chose an item: OnClick.
  virtual void Change();

 private:
  void FillWidget();
  std::unique_ptr<TLookupListLink> list_link_;
  String list_field_;
  String key_field_;
  Variant key_value_;
  std::vector<String> texts_;
  std::vector<Variant> keys_;
  int item_index_ = -1;
  int32_t drop_down_rows_ = 7;
  bool reading_ = false;
};

}  // namespace platform
