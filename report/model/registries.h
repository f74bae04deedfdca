// Three process-wide registries: the report object classes with their
// palette pictures and categories (registering one also registers it for
// streaming), the property editors of the designer, and the export filters
// that exist. Each is created on first use of its accessor.
#pragma once

#include <cstdint>

#include "platform/classes/collection.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"

namespace platform {
class TBitmap;
}  // namespace platform

namespace report {

class TqvxCustomExportFilter;

enum TqvxObjectCategory : uint8_t { ctData, ctReport, ctDialog, ctDMP };
using TqvxObjectCategories = platform::Set<TqvxObjectCategory>;

class TqvxObjectItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxObjectItem, platform::TCollectionItem)

 public:
  explicit TqvxObjectItem(platform::TCollection* collection);

  platform::TClass ClassRef = nullptr;      // nil for a category entry
  platform::TBitmap* ButtonBmp = nullptr;   // palette picture, not owned
  int32_t ButtonImageIndex = -1;            // in the shared object images
  platform::String ButtonHint;
  platform::String CategoryName;
  uint16_t Flags = 0;
  TqvxObjectCategories Category;
};

class TqvxObjectCollection : public platform::TCollection {
  PLATFORM_CLASS(TqvxObjectCollection, platform::TCollection)

 public:
  TqvxObjectCollection();

  // Nothing when the class is listed with the same flags. The class is
  // registered for streaming; an empty category is derived from the class
  // (datasets and databases ctData, dialog components and controls
  // ctDialog, others ctReport).
  void RegisterObject1(platform::TClass class_ref, platform::TBitmap* button_bmp, const platform::String& button_hint,
                       const platform::String& category_name, uint16_t flags, int32_t image_index,
                       TqvxObjectCategories category);
  void RegisterObject(platform::TClass class_ref, platform::TBitmap* button_bmp,
                      const platform::String& category_name);
  void RegisterCategory(const platform::String& category_name, platform::TBitmap* button_bmp,
                        const platform::String& button_hint, int32_t image_index);
  // Removes every item of the class.
  void Unregister(platform::TClass class_ref);
  [[nodiscard]] TqvxObjectItem* ItemAt(int index) const;
};

class TqvxPropertyEditorItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxPropertyEditorItem, platform::TCollectionItem)

 public:
  explicit TqvxPropertyEditorItem(platform::TCollection* collection);

  platform::PTypeInfo PropertyType = nullptr;
  platform::TClass ComponentClass = nullptr;
  platform::String PropertyName;
  platform::TClass EditorClass = nullptr;
};

class TqvxPropertyEditorCollection : public platform::TCollection {
  PLATFORM_CLASS(TqvxPropertyEditorCollection, platform::TCollection)

 public:
  TqvxPropertyEditorCollection();

  void Register(platform::PTypeInfo property_type, platform::TClass component_class,
                const platform::String& property_name, platform::TClass editor_class);
  void RegisterEventEditor(platform::TClass editor_class);
  void UnRegister(platform::TClass editor_class);
  // The index of the editor for a property, -1 for none: event types get
  // the event editor; a class-and-name or type-and-name item wins at once,
  // searching from the last; else the first item for the type alone.
  [[nodiscard]] int GetPropertyEditor(platform::PTypeInfo property_type, const platform::TObject* component,
                                      const platform::String& property_name) const;
  [[nodiscard]] TqvxPropertyEditorItem* ItemAt(int index) const;
  [[nodiscard]] int EventEditorItem() const { return event_editor_item_; }

 private:
  int event_editor_item_ = -1;
};

class TqvxExportFilterItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TqvxExportFilterItem, platform::TCollectionItem)

 public:
  explicit TqvxExportFilterItem(platform::TCollection* collection);

  TqvxCustomExportFilter* Filter = nullptr;  // not owned
};

class TqvxExportFilterCollection : public platform::TCollection {
  PLATFORM_CLASS(TqvxExportFilterCollection, platform::TCollection)

 public:
  TqvxExportFilterCollection();

  // Nothing for nil or a filter already listed.
  void Register(TqvxCustomExportFilter* filter);
  void Unregister(TqvxCustomExportFilter* filter);
  [[nodiscard]] TqvxExportFilterItem* ItemAt(int index) const;
};

[[nodiscard]] TqvxObjectCollection& qvxObjectRegistry();
[[nodiscard]] TqvxPropertyEditorCollection& qvxPropertyEditorRegistry();
[[nodiscard]] TqvxExportFilterCollection& qvxExportFilterRegistry();

}  // namespace report
