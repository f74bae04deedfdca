// TFieldDef and TFieldDefs: the description of the columns a dataset
// offers (name, type, size, precision, attributes, number), filled by the
// descendant when it opens or is asked for its definitions. Default fields
// are created from them; persistent fields are bound to them by name.
#pragma once

#include <cstdint>

#include "platform/classes/collection.h"
#include "platform/db/db_consts.h"

namespace platform {

class TComponent;
class TDataSet;
class TField;
class TFieldDefs;

class TFieldDef : public TCollectionItem {
  PLATFORM_CLASS(TFieldDef, TCollectionItem)

 public:
  explicit TFieldDef(TCollection* collection);

  [[nodiscard]] TFieldDefs* FieldDefs() const;
  [[nodiscard]] const String& Name() const { return name_; }
  // Raises "Duplicate name '%s' in %s" for a name the collection has.
  void SetName(const String& value);
  [[nodiscard]] TFieldType DataType() const { return data_type_; }
  void SetDataType(TFieldType value);
  [[nodiscard]] int32_t Size() const { return size_; }
  void SetSize(int32_t value);
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value);
  [[nodiscard]] TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  [[nodiscard]] bool Required() const { return attributes_.Contains(faRequired); }
  void SetRequired(bool value);
  // The number given when added, else Index + 1.
  [[nodiscard]] int FieldNo() const { return field_no_ > 0 ? field_no_ : Index() + 1; }
  void SetFieldNo(int value) { field_no_ = value; }
  [[nodiscard]] bool InternalCalcField() const { return internal_calc_field_; }
  void SetInternalCalcField(bool value) { internal_calc_field_ = value; }
  // The dataset's field class for the type; nullptr when none.
  [[nodiscard]] TClass FieldClass() const;
  // A new field of FieldClass owned by `owner`, named `field_name` (the
  // definition's name when empty), joined to the dataset. Raises "Field
  // '%s' is of an unknown type" when the type has no class.
  TField* CreateField(TComponent* owner, const String& field_name = String());

  [[nodiscard]] String GetDisplayName() const override { return name_; }
  void Assign(TPersistent* source) override;

 private:
  String name_;
  TFieldType data_type_ = ftUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  TFieldAttributes attributes_;
  int field_no_ = 0;
  bool internal_calc_field_ = false;
};

class TFieldDefs : public TOwnedCollection {
  PLATFORM_CLASS(TFieldDefs, TOwnedCollection)

 public:
  explicit TFieldDefs(TDataSet* dataset);

  [[nodiscard]] TDataSet* DataSet() const { return dataset_; }
  [[nodiscard]] TFieldDef* Items(int index) const;
  [[nodiscard]] TFieldDef* AddFieldDef();
  // Raises "Field name missing" for an empty name.
  TFieldDef* Add(const String& name, TFieldType data_type, int32_t size = 0, bool required = false);
  // Without regard to case; -1 / nullptr when missing.
  [[nodiscard]] int IndexOf(const String& name) const;
  [[nodiscard]] TFieldDef* FindDef(const String& name) const;
  // Raises "<dataset>: Field '%s' not found".
  [[nodiscard]] TFieldDef* Find(const String& name) const;
  // False after any change until Update (or the descendant) marks them.
  [[nodiscard]] bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Asks the dataset for its definitions (InitFieldDefs), then marks
  // them updated; nothing while the dataset is being loaded.
  void Update();

 protected:
  // A change: the dataset's dePropertyChange event (which marks the
  // definitions not updated).
  void Update(TCollectionItem* item) override;

 private:
  TDataSet* dataset_;
  bool updated_ = false;
};

}  // namespace platform
