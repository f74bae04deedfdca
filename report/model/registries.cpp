// The object, property-editor and export-filter registries.
#include "report/model/registries.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/model/utils.h"

namespace report {

using namespace platform;

// Keeps three process-wide lists, built on first use: the object classes with their buttons and
// categories, the property editors, and the export filters. Each is a collection whose Register
// methods append an item and whose Unregister methods scan backwards to delete the matching ones.
// Order matters for the property editors, where the lookup runs from the newest entry to the
// oldest and one entry is remembered by its index as the editor of events.
PLATFORM_CLASS_INFO(TqvxObjectItem) {}
PLATFORM_CLASS_INFO(TqvxObjectCollection) {}
PLATFORM_CLASS_INFO(TqvxPropertyEditorItem) {}
PLATFORM_CLASS_INFO(TqvxPropertyEditorCollection) {}
PLATFORM_CLASS_INFO(TqvxExportFilterItem) {}
PLATFORM_CLASS_INFO(TqvxExportFilterCollection) {}

TqvxObjectItem::TqvxObjectItem(TCollection* collection) : TCollectionItem(collection) {}

TqvxObjectCollection::TqvxObjectCollection() : TCollection(TqvxObjectItem::StaticClass()) {}

// A class already listed with the same flags is left as it is, while the same class with other
// flags gets an item of its own. A null class marks a plain category: it skips the duplicate
// check, the class registration and the choice of category below.
void TqvxObjectCollection::RegisterObject1(TClass class_ref, TBitmap* button_bmp, const String& button_hint,
                                           const String& category_name, uint16_t flags, int32_t image_index,
                                           TqvxObjectCategories category) {
  for (int i = 0; i < Count(); ++i) {
    const TqvxObjectItem* item = ItemAt(i);
    if (class_ref != nullptr && item->ClassRef == class_ref && item->Flags == flags) return;
  }
  if (class_ref != nullptr) RegisterClass(class_ref);
  auto* item = static_cast<TqvxObjectItem*>(Add());
  item->ClassRef = class_ref;
  item->ButtonBmp = button_bmp;
  item->ButtonImageIndex = image_index;
  item->ButtonHint = button_hint;
  item->CategoryName = category_name;
  item->Flags = flags;
  item->Category = category;
  // Only an empty category set is filled in; a category given by the caller stands.
  if (class_ref != nullptr && category.ToInt() == 0) {
    auto inherits = [&](const String& name) {
      // Walks from the class up through its parents comparing names, so the classes named below
      // need not be declared here.
      for (TClass c = class_ref; c != nullptr; c = c->Parent()) {
        if (SameText(c->Name(), name)) return true;
      }
      return false;
    };
    // Data is tested before dialog and the first match wins; a class that descends from none of
    // the four names counts as a report object.
    if (inherits(u"TqvxDataSet") || inherits(u"TqvxCustomDatabase")) {
      item->Category = TqvxObjectCategories{ctData};
    } else if (inherits(u"TqvxDialogControl") || inherits(u"TqvxDialogComponent")) {
      item->Category = TqvxObjectCategories{ctDialog};
    } else {
      item->Category = TqvxObjectCategories{ctReport};
    }
  }
}

void TqvxObjectCollection::RegisterObject(TClass class_ref, TBitmap* button_bmp, const String& category_name) {
  // The empty category set makes RegisterObject1 derive one from the class's ancestors.
  RegisterObject1(class_ref, button_bmp, String(), category_name, 0, -1, {});
}

void TqvxObjectCollection::RegisterCategory(const String& category_name, TBitmap* button_bmp,
                                            const String& button_hint, int32_t image_index) {
  RegisterObject1(nullptr, button_bmp, button_hint, category_name, 0, image_index, {});
}

void TqvxObjectCollection::Unregister(TClass class_ref) {
  // Backwards, because a deletion moves the later items down and a forward scan would skip one.
  // Every entry of the class goes, whatever its flags.
  for (int i = Count() - 1; i >= 0; --i) {
    if (ItemAt(i)->ClassRef == class_ref) Delete(i);
  }
}

TqvxObjectItem* TqvxObjectCollection::ItemAt(int index) const { return static_cast<TqvxObjectItem*>(Items(index)); }

TqvxPropertyEditorItem::TqvxPropertyEditorItem(TCollection* collection) : TCollectionItem(collection) {}

TqvxPropertyEditorCollection::TqvxPropertyEditorCollection() : TCollection(TqvxPropertyEditorItem::StaticClass()) {}

// Duplicates are not checked: a later entry for the same named property is found first by
// GetPropertyEditor and so overrides the earlier one.
void TqvxPropertyEditorCollection::Register(PTypeInfo property_type, TClass component_class,
                                            const String& property_name, TClass editor_class) {
  auto* item = static_cast<TqvxPropertyEditorItem*>(Add());
  item->PropertyType = property_type;
  item->ComponentClass = component_class;
  item->PropertyName = property_name;
  item->EditorClass = editor_class;
}

void TqvxPropertyEditorCollection::RegisterEventEditor(TClass editor_class) {
  Register(nullptr, nullptr, String(), editor_class);
  // Register appends, so the new item is the last. A further call moves the index to its own item.
  event_editor_item_ = Count() - 1;
}

void TqvxPropertyEditorCollection::UnRegister(TClass editor_class) {
  for (int i = Count() - 1; i >= 0; --i) {
    if (ItemAt(i)->EditorClass != editor_class) continue;
    Delete(i);
    // Keeps the remembered index on the same item. With the event editor at 5, deleting item 2
    // makes it 4, and deleting item 5 itself makes it -1.
    if (event_editor_item_ == i) {
      event_editor_item_ = -1;
    } else if (event_editor_item_ > i) {
      --event_editor_item_;
    }
  }
}

// Returns an index into this collection, or -1 when nothing fits. The index holds only until an
// UnRegister moves the items.
int TqvxPropertyEditorCollection::GetPropertyEditor(PTypeInfo property_type, const TObject* component,
                                                    const String& property_name) const {
  if (property_type != nullptr && property_type->Name != nullptr) {
    const String type_name = LowerCase(Utf8ToString(property_type->Name));
    // Event types are recognised by name alone, in any case: TqvxClickEvent would match. The
    // answer is then the event editor, or -1 when none is registered, and the list is not
    // searched.
    if (type_name.starts_with(u"tqvx") && type_name.ends_with(u"event")) return event_editor_item_;
  }
  int candidate = -1;
  for (int i = Count() - 1; i >= 0; --i) {
    const TqvxPropertyEditorItem* item = ItemAt(i);
    // An entry without a component class needs the same property type. If it names a property, a
    // matching name decides at once; a nameless one is kept only as a fallback.
    if (item->ComponentClass == nullptr) {
      if (item->PropertyType != property_type) continue;
      if (item->PropertyName.empty()) {
        // The scan goes on and may overwrite this: with nameless entries at 6 and 2, the result is
        // 2.
        candidate = i;
      } else if (SameText(item->PropertyName, property_name)) {
        return i;
      }
    } else if (component != nullptr && component->InheritsFrom(item->ComponentClass) &&
               SameText(item->PropertyName, property_name)) {
      // For an entry bound to a class, the component's class and the property name decide; the
      // property type is not compared.
      return i;
    }
  }
  return candidate;
}

TqvxPropertyEditorItem* TqvxPropertyEditorCollection::ItemAt(int index) const {
  return static_cast<TqvxPropertyEditorItem*>(Items(index));
}

TqvxExportFilterItem::TqvxExportFilterItem(TCollection* collection) : TCollectionItem(collection) {}

TqvxExportFilterCollection::TqvxExportFilterCollection() : TCollection(TqvxExportFilterItem::StaticClass()) {}

// A null filter or one already listed is ignored, so a filter has at most one item through this
// method.
void TqvxExportFilterCollection::Register(TqvxCustomExportFilter* filter) {
  if (filter == nullptr) return;
  for (int i = 0; i < Count(); ++i) {
    if (ItemAt(i)->Filter == filter) return;
  }
  static_cast<TqvxExportFilterItem*>(Add())->Filter = filter;
}

void TqvxExportFilterCollection::Unregister(TqvxCustomExportFilter* filter) {
  for (int i = Count() - 1; i >= 0; --i) {
    if (ItemAt(i)->Filter == filter) Delete(i);
  }
}

TqvxExportFilterItem* TqvxExportFilterCollection::ItemAt(int index) const {
  return static_cast<TqvxExportFilterItem*>(Items(index));
}

// The registries live until the process ends (they are never destroyed, so
// the order of static destructors does not matter).
TqvxObjectCollection& qvxObjectRegistry() {
  static auto* registry = new TqvxObjectCollection();
  return *registry;
}

TqvxPropertyEditorCollection& qvxPropertyEditorRegistry() {
  static auto* registry = new TqvxPropertyEditorCollection();
  return *registry;
}

TqvxExportFilterCollection& qvxExportFilterRegistry() {
  // Built on the first call, so code that registers a filter during start-up finds the list ready.
  static auto* registry = new TqvxExportFilterCollection();
  return *registry;
}

}  // namespace report
