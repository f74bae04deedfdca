// Report variables: an ordered list of named values grouped under
// category headers (items whose name begins with one blank), the report's
// own and the process's global list; and TqvxArray, values keyed by any
// Variant. Both are stored as XML ("variables" with one "item" a value).
#pragma once

#include "platform/classes/collection.h"
#include "platform/core/variant.h"

namespace platform {
class TStream;
class TStrings;
}  // namespace platform

namespace report {

class TqvxXMLItem;

class TqvxVariable : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxVariable, platform::TCollectionItem)

 public:
  // Value starts Null.
  explicit TqvxVariable(platform::TCollection* collection);
  // Leaves the list while it still has its name.
  ~TqvxVariable() override;

  void Assign(platform::TPersistent* source) override;
  void SetIndex(int value) override;

  [[nodiscard]] const platform::String& Name() const { return name_; }
  void SetName(const platform::String& value);
  [[nodiscard]] const platform::Variant& Value() const { return value_; }
  void SetValue(const platform::Variant& value);

 private:
  platform::String name_;
  platform::Variant value_;
};

class TqvxVariables : public platform::TCollection {
  PLATFORM_CLASS(TqvxVariables, platform::TCollection)

 public:
  TqvxVariables();

  TqvxVariable* Add() { return static_cast<TqvxVariable*>(platform::TCollection::Add()); }
  TqvxVariable* Insert(int index) { return static_cast<TqvxVariable*>(platform::TCollection::Insert(index)); }
  [[nodiscard]] TqvxVariable* ItemAt(int index) const { return static_cast<TqvxVariable*>(Items(index)); }
  // The first item of that name (case ignored, headers with their blank); -1.
  [[nodiscard]] int IndexOf(const platform::String& name) const;
  // Null when absent.
  [[nodiscard]] platform::Variant Get(const platform::String& name) const;
  // Appends a variable at the end when none has that name.
  void Set(const platform::String& name, const platform::Variant& value);
  // Into an existing category, as its last variable; an existing variable
  // of that name only gets the value. Nothing when the category is absent.
  void AddVariable(const platform::String& category, const platform::String& name, const platform::Variant& value);
  void DeleteCategory(const platform::String& name);
  void DeleteVariable(const platform::String& name);
  void GetCategoriesList(platform::TStrings& list, bool clear_list = true) const;
  // The variables of a category ("" : those before the first header).
  void GetVariablesList(const platform::String& category, platform::TStrings& list) const;

  void LoadFromFile(const platform::String& file_name);
  void LoadFromStream(platform::TStream& stream);
  void LoadFromXMLItem(TqvxXMLItem* item, bool old_xml_format);
  void SaveToFile(const platform::String& file_name);
  void SaveToStream(platform::TStream& stream);
  void SaveToXMLItem(TqvxXMLItem* item);

 protected:
  void Notify(platform::TCollectionItem* item, platform::TCollectionNotification action) override;

 private:
  [[nodiscard]] int IndexOfCategory(const platform::String& category) const;
  // A header, or an empty name: the end of a category.
  [[nodiscard]] bool EndsCategory(int index) const;
};

class TqvxArray : public platform::TCollection {
  PLATFORM_CLASS(TqvxArray, platform::TCollection)

 public:
  TqvxArray();

  [[nodiscard]] TqvxVariable* ItemAt(int index) const { return static_cast<TqvxVariable*>(Items(index)); }
  // The item whose name is the key's text (case ignored); -1.
  [[nodiscard]] int IndexOf(const platform::Variant& key) const;
  [[nodiscard]] platform::Variant Get(const platform::Variant& key) const;
  void Set(const platform::Variant& key, const platform::Variant& value);
};

}  // namespace report
