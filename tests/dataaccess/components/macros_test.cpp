// Macros: scanning names in order while keeping values, expansion with
// strings, numbers, keywords and unknown names, typed accessors, owner
// notification and the legacy stored "Data" property.
#include "dataaccess/components/macros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/reader.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/db/db_consts.h"

namespace uni {
namespace {

// Names come back in collection order, so comparing with a literal vector checks the order of the
// macros and also that there are no extra ones.
std::vector<String> Names(const TMacros& macros) {
  std::vector<String> names;
  for (int i = 0; i < macros.Count(); ++i) names.push_back(macros.Items(i)->Name());
  return names;
}

TEST(Macros, ScanFindsNamesInOrderAndKeepsValues) {
  TMacros macros;
  // Two ampersands here must yield no macro: the one inside the string literal, and the one before
  // a digit, because a name cannot start with a digit.
  macros.Scan(u"select * from &tab where &cond and x = '&notamacro' and y = &1");
  EXPECT_EQ(Names(macros), (std::vector<String>{u"tab", u"cond"}));
  // The lookup ignores case: TAB finds the macro scanned as tab. The value set here must survive
  // the next scan.
  macros.MacroByName(u"TAB")->SetValue(u"people");
  macros.Scan(u"select * from &tab where &cond");
  EXPECT_EQ(macros.FindMacro(u"tab")->Value(), u"people");

  // The tab macro moves from first to second place, so its value has to follow the name and not
  // the position.
  macros.Scan(u"select &Where, &tab");  // keywords are names, as written
  EXPECT_EQ(Names(macros), (std::vector<String>{u"Where", u"tab"}));
  EXPECT_EQ(macros.FindMacro(u"tab")->Value(), u"people");

  macros.Scan(u"select array[1,2]&&array[2,3] from &tab");
  EXPECT_EQ(Names(macros), (std::vector<String>{u"tab"}));

  // A scan also removes macros the text no longer mentions, so a text without references empties
  // the collection.
  macros.Scan(u"select 1");
  EXPECT_EQ(macros.Count(), 0);
}

TEST(Macros, Expand) {
  TMacros macros;
  macros.Scan(u"&a &b &c");
  macros.FindMacro(u"a")->SetValue(u"people");
  macros.FindMacro(u"b")->SetValue(u"x = 1");
  macros.FindMacro(u"c")->SetValue(u"ignored");
  // The macro keeps its value while inactive, so the case with &c shows that the flag alone makes
  // it expand to nothing.
  macros.FindMacro(u"c")->SetActive(false);
  struct Case {
    const char16_t* sql;
    const char16_t* expected;
    const char* why;
  } const cases[] = {
      {u"select * from &a where &b", u"select * from people where x = 1", "values replace references"},
      {u"select '&a', \"&b\" from t -- &a\r\n", u"select '&a', \"&b\" from t -- &a\r\n",
       "strings, quoted names and comments stay"},
      {u"select &1 from t", u"select &1 from t", "a digit is no name"},
      {u"select & a", u"select & a", "a blank after the character: no reference"},
      {u"select * from t &unknown;", u"select * from t ;", "an unknown name is left out"},
      {u"select * from t &c", u"select * from t ", "an inactive macro is empty"},
      {u"select array[1,2]&&array[2,3]", u"select array[1,2]&&array[2,3]",
       "the lexeme after a lone character is text, not a reference"},
      {u"select 1 &&a", u"select 1 &&a", "two characters and a name: no reference"},
      {u"select 5&1", u"select 5&1", "a number after the character stays"},
  };
  for (const Case& c : cases) {
    // Expand rewrites its argument in place, so each case works on a fresh copy.
    String sql = c.sql;
    macros.Expand(sql);
    EXPECT_EQ(sql, c.expected) << c.why;
  }
}

TEST(Macros, TypedAccessors) {
  TMacros macros;
  auto* m = static_cast<TMacro*>(macros.Add());
  // Value holds the raw SQL text. Reading it as a string drops the outer blanks and the quotes,
  // and writing a string adds the quotes back.
  m->SetValue(u"  'abc'  ");
  EXPECT_EQ(m->AsString(), u"abc");
  m->SetAsString(u"abc");
  EXPECT_EQ(m->Value(), u"'abc'");
  m->SetAsInteger(42);
  EXPECT_EQ(m->AsInteger(), 42);
  m->SetValue(u"x");
  EXPECT_THROW((void)m->AsInteger(), platform::EConvertError);
  const platform::TDateTime day = platform::EncodeDate(2024, 2, 29);
  m->SetAsDateTime(day);
  EXPECT_EQ(m->AsDateTime(), day);
}

// Records each notification as the macro's name, or as * when the call passes no particular macro.
class Owner : public platform::TComponent, public TMacrosOwner {
 public:
  // The component name matters: it becomes the prefix of the error message checked for an unknown
  // macro.
  Owner() : platform::TComponent(nullptr), macros(this) { SetName(u"Query1"); }
  void MacroChanged(TMacro* macro) override { changes.push_back(macro ? macro->Name() : String(u"*")); }
  TMacros macros;
  std::vector<String> changes;
};

TEST(Macros, OwnerIsToldOfChangesOutsideUpdates) {
  Owner owner;
  owner.macros.Scan(u"&a &b");
  // Drops whatever the scan itself reported, so that only the later edits are compared.
  owner.changes.clear();
  owner.macros.FindMacro(u"a")->SetValue(u"1");
  owner.macros.FindMacro(u"a")->SetValue(u"1");  // same text: nothing
  owner.macros.FindMacro(u"b")->SetActive(false);
  owner.macros.BeginUpdate();
  owner.macros.FindMacro(u"a")->SetValue(u"2");
  // Checked before EndUpdate: the first edit of a and the deactivation of b are listed, while the
  // repeated value and the edit inside the update block add nothing.
  EXPECT_EQ(owner.changes, (std::vector<String>{u"a", u"b"}));
  owner.macros.EndUpdate();
  // Closing the block reports the held-back edit as one general change, without naming a.
  EXPECT_EQ(owner.changes.back(), u"*");

  try {
    (void)owner.macros.MacroByName(u"zz");
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: Macro zz not found");
  }
}

// A minimal component that publishes a macro collection, so the reader can load one from form
// text.
class TMacroHolder : public platform::TComponent {
  PLATFORM_CLASS(TMacroHolder, platform::TComponent)

 public:
  explicit TMacroHolder(platform::TComponent* owner) : platform::TComponent(owner), macros_(this) {}
  // The getter is const, yet the reader must fill the collection it returns, hence the cast.
  [[nodiscard]] TMacros* Macros() const { return const_cast<TMacros*>(&macros_); }

 private:
  TMacros macros_;
};

PLATFORM_CLASS_INFO(TMacroHolder) { c.Property<&TMacroHolder::Macros>("Macros"); }

TEST(Macros, LegacyDataIsRead) {
  // The reader finds the class by the name in the text, so it must be registered before loading.
  platform::RegisterClasses({TMacroHolder::StaticClass()});
  // "d" format, then for each macro: name, value (16-bit length), active flag.
  const String text =
      u"object Q: TMacroHolder\n"
      u"  Macros = <\n    item\n      Name = 'a'\n    end\n    item\n      Name = 'b'\n    end>\n"
      u"  Macros.Data = {6400 0161 0300 6F6E65 00 0142 0200 7879 01}\n"
      u"end\n";
  std::unique_ptr<platform::TComponent> holder(platform::ObjectTextToComponent(text));
  TMacros* macros = static_cast<TMacroHolder*>(holder.get())->Macros();
  // The items in the text carry names only, so these values and flags can come only from the Data
  // property.
  EXPECT_EQ(macros->FindMacro(u"a")->Value(), u"one");
  EXPECT_FALSE(macros->FindMacro(u"a")->Active());
  EXPECT_EQ(macros->FindMacro(u"b")->Value(), u"xy");
  EXPECT_TRUE(macros->FindMacro(u"b")->Active());

  const String unknown = u"object Q: TMacroHolder\n  Macros = <\n    item\n      Name = 'a'\n    end>\n"
                         u"  Macros.Data = {00 017A 0000}\nend\n";
  // Data that does not fit the loaded items must stop the load with an exception, not be skipped.
  EXPECT_THROW(platform::ObjectTextToComponent(unknown), platform::Exception);
}

}  // namespace
}  // namespace uni
