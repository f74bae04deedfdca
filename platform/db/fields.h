// TFields: the ordered list of a dataset's fields. It refers to the fields
// without owning them as components (a persistent field belongs to its
// form), but Clear frees them, as the dataset's DestroyFields and its
// destructor expect. Names are looked up without regard to case.
#pragma once

#include <vector>

#include "platform/classes/object.h"

namespace platform {

class TDataSet;
class TField;
class TStrings;

class TFields : public TObject {
  PLATFORM_CLASS(TFields, TObject)

 public:
  explicit TFields(TDataSet* dataset);
  ~TFields() override;

  [[nodiscard]] TDataSet* DataSet() const { return dataset_; }
  [[nodiscard]] int Count() const { return static_cast<int>(list_.size()); }
  // Raises "Field index out of range".
  [[nodiscard]] TField* Fields(int index) const;
  [[nodiscard]] int IndexOf(const TField* field) const;
  // Appends the field and makes this dataset its dataset.
  void Add(TField* field);
  // Takes the field out (nothing when it is not here).
  void Remove(TField* field);
  // Frees every field, last first.
  void Clear();
  [[nodiscard]] TField* FindField(const String& name) const;
  // Raises "<dataset>: Field '%s' not found".
  [[nodiscard]] TField* FieldByName(const String& name) const;
  // The field bound to the 1-based field number; nullptr when none.
  [[nodiscard]] TField* FieldByNumber(int field_no) const;
  // Raises "Field name missing" for "" and "Duplicate field name '%s'".
  void CheckFieldName(const String& name) const;
  // Raises for the first name of the ";"-separated list that is missing.
  void CheckFieldNames(const String& names) const;
  void GetFieldNames(TStrings* list) const;

 private:
  friend class TField;
  void SetFieldIndex(TField* field, int value);
  void Changed();

  TDataSet* dataset_;
  std::vector<TField*> list_;
};

}  // namespace platform
