// The object, property-editor and export-filter registries.
#include "report/model/registries.h"

#include <gtest/gtest.h>

#include "platform/classes/class_registry.h"
#include "platform/graphics/font.h"
#include "report/model/dataset.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Exercises three registries that keep their entries in order of registration and guard against
// repeats. The object registry works out a category from the class, the property-editor registry
// answers lookups with an item's index or -1, and the filter registry stores bare pointers. Most
// tests use local registries, so their entries do not leak into one another.
TEST(Registries, ObjectsRegisterOncePerFlagsWithADerivedCategory) {
  TqvxObjectCollection registry;
  registry.RegisterObject(TqvxMemoView::StaticClass(), nullptr, u"");
  registry.RegisterObject(TqvxMemoView::StaticClass(), nullptr, u"");
  EXPECT_EQ(registry.Count(), 1);
  // The same class with flags 1 instead of the default counts as a new entry.
  registry.RegisterObject1(TqvxMemoView::StaticClass(), nullptr, u"", u"", 1, -1, {});
  EXPECT_EQ(registry.Count(), 2);
  registry.RegisterObject(TqvxUserDataSet::StaticClass(), nullptr, u"");
  registry.RegisterCategory(u"Shapes", nullptr, u"Shapes", 3);
  EXPECT_EQ(registry.ItemAt(0)->Category, TqvxObjectCategories{ctReport});
  EXPECT_EQ(registry.ItemAt(2)->Category, TqvxObjectCategories{ctData});
  EXPECT_EQ(registry.ItemAt(3)->ClassRef, nullptr);
  EXPECT_NE(GetClass(u"TqvxMemoView"), nullptr);  // registered for streaming
  // Both memo entries go, whatever their flags, leaving the data set and the category.
  registry.Unregister(TqvxMemoView::StaticClass());
  EXPECT_EQ(registry.Count(), 2);
  EXPECT_EQ(&qvxObjectRegistry(), &qvxObjectRegistry());
}

TEST(Registries, ThePropertyEditorOfAClassRuleWinsOverAName) {
  TqvxPropertyEditorCollection registry;
  const TClass name_editor = TqvxMemoView::StaticClass();  // any classes stand for editors
  const TClass color_editor = TqvxBand::StaticClass();
  const TClass font_name_editor = TqvxPage::StaticClass();
  registry.Register(&kTypeTComponentName, nullptr, u"Name", name_editor);
  registry.Register(&kTypeTColor, nullptr, u"", color_editor);
  registry.Register(&kTypeString, TFont::StaticClass(), u"Name", font_name_editor);
  TFont font;
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeString, &font, u"Name"), 2);
  // The class rule holds whatever the type; other classes get the name rule.
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeTComponentName, &font, u"NAME"), 2);
  TqvxMemoView memo(nullptr);
  // A memo is no TFont, so the class rule at index 2 does not apply and the name rule at 0 does.
  // Names match without regard to case.
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeTComponentName, &memo, u"NAME"), 0);
  // The color rule was registered with an empty name, so it serves a property of any name.
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeTColor, &font, u"Color"), 1);
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeInteger, &font, u"Size"), -1);
  registry.RegisterEventEditor(name_editor);
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeTqvxCheckEOFEvent, nullptr, u"OnCheckEOF"), 3);
  registry.UnRegister(color_editor);
  EXPECT_EQ(registry.GetPropertyEditor(&kTypeTColor, &font, u"Color"), -1);
  // Removing the color rule at index 1 shifts later items down, and the event editor's index has
  // to follow from 3 to 2.
  EXPECT_EQ(registry.EventEditorItem(), 2);
}

TEST(Registries, AnExportFilterIsListedOnce) {
  TqvxExportFilterCollection registry;
  // The pointer leads to no real filter, so this test holds only while the registry never calls
  // through it.
  auto* filter = reinterpret_cast<TqvxCustomExportFilter*>(&registry);  // only its address is kept
  registry.Register(filter);
  registry.Register(filter);
  registry.Register(nullptr);
  EXPECT_EQ(registry.Count(), 1);
  EXPECT_EQ(registry.ItemAt(0)->Filter, filter);
  registry.Unregister(filter);
  EXPECT_EQ(registry.Count(), 0);
}

}  // namespace
}  // namespace report::model_test
