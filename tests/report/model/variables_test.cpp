// Report variables: categories, lookup, the stored file and value arrays.
#include "report/model/variables.h"

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// " A", x, y, " B", z
void Fill(TqvxVariables& vars) {
  // The entries form one flat list. A name that starts with a blank is a category heading, and the
  // entries after it, up to the next such name, belong to that category.
  vars.Add()->SetName(u" A");
  vars.Set(u"x", Variant(1));
  vars.Set(u"y", Variant(2));
  vars.Add()->SetName(u" B");
  vars.Set(u"z", Variant(String(u"'t'")));
}

String Names(const TqvxVariables& vars) {
  String s;
  for (int i = 0; i < vars.Count(); ++i) s += vars.ItemAt(i)->Name() + u"|";
  return s;
}

TEST(Variables, LookupIgnoresCaseAndAbsentNamesAreNull) {
  TqvxVariables vars;
  Fill(vars);
  EXPECT_EQ(vars.IndexOf(u"Y"), 2);
  EXPECT_EQ(vars.IndexOf(u" a"), 0);
  // A lookup must not create the missing name, so the count below stays at 5: two headings and
  // three variables.
  EXPECT_TRUE(vars.Get(u"nope").VarType() == varNull);
  EXPECT_EQ(vars.Count(), 5);
  vars.Set(u"w", Variant(9));
  EXPECT_EQ(Names(vars), u" A|x|y| B|z|w|");  // appended outside any category
}

TEST(Variables, CategoryOperations) {
  TqvxVariables vars;
  Fill(vars);
  // The category is given without the heading's blank, and n goes to the end of A's own run,
  // before " B".
  vars.AddVariable(u"A", u"n", Variant(3));
  EXPECT_EQ(Names(vars), u" A|x|y|n| B|z|");
  vars.AddVariable(u"Missing", u"m", Variant(3));
  EXPECT_EQ(vars.IndexOf(u"m"), -1);
  vars.AddVariable(u"B", u"x", Variant(7));  // exists in A: value replaced in place
  EXPECT_EQ(vars.IndexOf(u"x"), 1);
  EXPECT_EQ(vars.Get(u"x").AsInteger(), 7);
  TStringList list;
  // GetCategoriesList adds to what the list holds, so "kept" survives; GetVariablesList below
  // replaces the contents.
  list.Add(u"kept");
  vars.GetCategoriesList(list, false);
  EXPECT_EQ(list.CommaText(), u"kept,A,B");
  vars.GetVariablesList(u"A", list);
  EXPECT_EQ(list.CommaText(), u"x,y,n");
  // Deleting a category takes its heading and the variables under it, here z.
  vars.DeleteCategory(u"B");
  EXPECT_EQ(Names(vars), u" A|x|y|n|");
  vars.DeleteVariable(u"Y");
  EXPECT_EQ(Names(vars), u" A|x|n|");
}

TEST(Variables, FileKeepsNamesAndValuesAsText) {
  RegisterTestObjects();
  TqvxVariables vars;
  Fill(vars);
  TMemoryStream stream;
  vars.SaveToStream(stream);
  const std::string text(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_NE(text.find("<variables>"), std::string::npos);
  // Saving leaves the position behind the last byte written, so it is set back before loading.
  stream.SetPosition(0);
  TqvxVariables back;
  back.LoadFromStream(stream);
  EXPECT_EQ(Names(back), Names(vars));
  EXPECT_EQ(back.Get(u"x").VarType(), varUString);  // numbers come back as their text
  EXPECT_EQ(VarToStr(back.Get(u"x")), u"1");
  EXPECT_EQ(VarToStr(back.Get(u"z")), u"'t'");
}

TEST(Variables, ArrayKeysByText) {
  TqvxArray array;
  // The key is compared as text: the integer 5 and the string "5" reach the same entry.
  array.Set(Variant(5), Variant(String(u"five")));
  EXPECT_EQ(VarToStr(array.Get(Variant(String(u"5")))), u"five");
  EXPECT_TRUE(array.Get(Variant(6)).VarType() == varNull);
  EXPECT_EQ(array.Count(), 1);
}

}  // namespace
}  // namespace report::model_test
