/*
 * Checks a registry kept in INI files, one for each root key, and the INI-style interface on top
 * of it. The fixture points XDG_CONFIG_HOME at a scratch directory, so each test starts with an
 * empty store and can read or write the file behind the registry's back. Most tests write through
 * one object and read through another or from the raw file, which shows that the data really went
 * through the store. Keys are opened first; reads and writes then act on the open key.
 */
#include "platform/classes/registry.h"

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/classes/string_list.h"
#include "tests/platform/classes/scratch_dir.h"

namespace platform {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

class RegistryKeyTest : public ::testing::Test {
 protected:
  // A file that does not exist reads as an empty text, which a test below uses to show that
  // nothing was created. Binary mode keeps the byte order mark and line ends as they are.
  std::string StoreText(const char* root = "HKEY_CURRENT_USER") const {
    std::ifstream in(dir_.path() + "/kvd/registry/" + root + ".ini", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void WriteStore(const std::string& text) const {
    // No registry object has written yet, so the directory may be missing. The temporary stream on
    // the next line closes at the end of its statement, so the text is on disk before a registry
    // reads it.
    std::filesystem::create_directories(dir_.path() + "/kvd/registry");
    std::ofstream(dir_.path() + "/kvd/registry/HKEY_CURRENT_USER.ini", std::ios::binary) << text;
  }

  ScratchDir dir_;
  // Initialised from dir_.path(), so dir_ must stay declared before it.
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().c_str()};
};

String Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return u"(no error)";
}

TEST_F(RegistryKeyTest, ValuesPersistInAnIniFileUnderTheConfigDirectory) {
  EXPECT_EQ(RegistryDirectory(), Utf8ToString(dir_.path()) + u"/kvd/registry");
  {
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(u"\\Software\\Quavelsoft", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\Quavelsoft");
    reg.WriteString(u"Name", u"Извештај");
    reg.WriteInteger(u"Units", 42);
    reg.WriteBool(u"Visible", true);
  }
  // The section is the key path without its leading backslash, and each value carries its type in
  // front. Integers are eight hex digits, so 42 is 0000002A, and a boolean is stored as the
  // integer 0 or 1.
  EXPECT_EQ(StoreText(),
            "\xEF\xBB\xBF[Software\\Quavelsoft]\r\n"
            "Name=sz:\xD0\x98\xD0\xB7\xD0\xB2\xD0\xB5\xD1\x88\xD1\x82\xD0\xB0\xD1\x98\r\n"
            "Units=dword:0000002A\r\n"
            "Visible=dword:00000001\r\n");
  TRegistry reg;
  // Keys and values are found without regard to case, though the file keeps the case they were
  // written in.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\SOFTWARE\\quavelsoft"));
  EXPECT_EQ(reg.ReadString(u"name"), u"Извештај");
  EXPECT_EQ(reg.ReadInteger(u"UNITS"), 42);
  EXPECT_TRUE(reg.ReadBool(u"Visible"));
  EXPECT_EQ(reg.GetDataType(u"Units"), rdInteger);
  EXPECT_EQ(reg.GetDataType(u"Name"), rdString);
  EXPECT_EQ(reg.GetDataType(u"none"), rdUnknown);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<String>{u"Name", u"Units", u"Visible"}));
}

TEST_F(RegistryKeyTest, KeysNestOpenRelativelyAndDeleteWithTheirSubkeys) {
  TRegistry reg;
  // Without leave to create, a missing key gives false and no exception.
  EXPECT_FALSE(reg.OpenKey(u"\\Software\\Quavelsoft", false));
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Quavelsoft\\Connections\\", true));
  reg.WriteString(u"Main", u"x");
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));
  ASSERT_TRUE(reg.OpenKey(u"Quavelsoft\\Forms\\Designer", true)) << "relative to the open key";
  EXPECT_EQ(reg.CurrentPath(), u"Software\\Quavelsoft\\Forms\\Designer");
  EXPECT_TRUE(reg.KeyExists(u"\\software\\QUAVELSOFT\\forms"));
  // "Quavel" is only the beginning of an existing key's name, so keys must be compared by whole
  // path parts and not as text prefixes.
  EXPECT_FALSE(reg.KeyExists(u"\\Software\\Quavel"));

  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Quavelsoft", false));
  // Only direct children are listed. Forms appears although just Forms\Designer was opened,
  // because a key exists as soon as something lies below it.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<String>{u"Connections", u"Forms"}));
  EXPECT_TRUE(reg.HasSubKeys());
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false)) << "exists through its subkeys";
  EXPECT_EQ(reg.GetKeyNames(), std::vector<String>{u"Quavelsoft"});

  TStringList list;
  list.Add(u"old");
  reg.GetKeyNames(list);
  EXPECT_EQ(list.Text(), u"Quavelsoft\r\n") << "the list is cleared first";

  EXPECT_TRUE(reg.DeleteKey(u"\\Software\\Quavelsoft"));
  EXPECT_FALSE(reg.KeyExists(u"\\Software\\Quavelsoft\\Connections"));
  // Deleting a missing key gives false, and so does deleting the root itself on the next line.
  EXPECT_FALSE(reg.DeleteKey(u"\\Software\\Quavelsoft"));
  EXPECT_FALSE(reg.DeleteKey(u"\\"));
}

TEST_F(RegistryKeyTest, ErrorsUseTheClassLibraryTexts) {
  TRegistry reg;
  EXPECT_EQ(Message([&] { reg.WriteString(u"v", u"x"); }), u"Failed to set data for 'v'") << "no key open";
  ASSERT_TRUE(reg.OpenKey(u"\\K", true));
  reg.WriteString(u"s", u"text");
  // A missing string reads as empty, while a missing integer raises an error, having no such
  // neutral value.
  EXPECT_EQ(reg.ReadString(u"missing"), u"");
  EXPECT_EQ(Message([&] { (void)reg.ReadInteger(u"missing"); }), u"Failed to get data for 'missing'");
  EXPECT_EQ(Message([&] { (void)reg.ReadBool(u"s"); }), u"Invalid data type for 's'");
  reg.WriteInteger(u"n", -1);
  EXPECT_EQ(reg.ReadInteger(u"n"), -1);
  EXPECT_EQ(Message([&] { (void)reg.ReadString(u"n"); }), u"Invalid data type for 'n'");
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\K"));
  // Under a read-only key a write raises an error, but DeleteValue just returns false, so the key
  // is opened again for writing before the deletion that must succeed.
  EXPECT_EQ(Message([&] { reg.WriteInteger(u"n", 1); }), u"Failed to set data for 'n'");
  EXPECT_FALSE(reg.DeleteValue(u"n"));
  ASSERT_TRUE(reg.OpenKey(u"\\K", false));
  EXPECT_TRUE(reg.DeleteValue(u"n"));
  EXPECT_FALSE(reg.ValueExists(u"n"));
  EXPECT_THROW(reg.SetRootKey(0x1234), ERegistryException);
}

TEST_F(RegistryKeyTest, NamesAndTextsALineCannotHoldRoundTrip) {
  // Written plainly, these would be misread in an INI line: '=' ends a name, '[' opens a section,
  // ';' starts a comment, and outer blanks are commonly trimmed. The empty name and "@" must stay
  // two separate values.
  const String names[] = {u"", u"@", u"a=b", u" lead", u"trail ", u"[x]", u";c", u"50%", u"tab\there"};
  // Line breaks would split the entry, and "sz:nested" looks like a type mark but must come back
  // whole.
  const String values[] = {u"two\r\nlines", u"  padded  ", u"100%", u"", u"sz:nested", u"ok"};
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"\\Odd]Key\\ spaced ", true));
  // There are nine names and six values, so the values start over: name 6, ";c", gets value 0 with
  // its line break.
  for (size_t i = 0; i < std::size(names); ++i) reg.WriteString(names[i], values[i % std::size(values)]);
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly(u"\\Odd]Key\\ spaced "));
  // The names come back in the order they were written, not sorted.
  EXPECT_EQ(again.GetValueNames(), std::vector<String>(std::begin(names), std::end(names)));
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(again.ReadString(names[i]), values[i % std::size(values)]) << StringToUtf8(names[i]);
  ASSERT_TRUE(again.OpenKey(u"\\Odd]Key", false));
  EXPECT_EQ(again.GetKeyNames(), std::vector<String>{u" spaced "});
}

TEST_F(RegistryKeyTest, RootsAreSeparateFiles) {
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey(u"\\Software\\Quavelsoft\\Connections", true));
  machine.WriteString(u"Main", u"db");
  TRegistry user;
  EXPECT_FALSE(user.OpenKeyReadOnly(u"\\Software\\Quavelsoft\\Connections"));
  // `machine` is still alive with its key open, so the write must have reached the file without
  // waiting for the destructor.
  EXPECT_NE(StoreText("HKEY_LOCAL_MACHINE").find("Main=sz:db"), std::string::npos);
}

TEST_F(RegistryKeyTest, IniInterfaceOverAKey) {
  // Sections are subkeys of this key, and their entries are the values in them.
  TRegistryIniFile ini(u"\\Software\\Quavelsoft");
  EXPECT_EQ(ini.ReadInteger(u"Form.TqvxDesignerForm", u"Units", 3), 3);
  EXPECT_TRUE(ini.ReadSections().empty());
  EXPECT_EQ(StoreText(), "") << "reading creates nothing";

  ini.WriteInteger(u"Form.TqvxDesignerForm", u"Units", 1);
  ini.WriteString(u"Form.TqvxDesignerForm", u"Left", u"120");
  ini.WriteBool(u"Preview", u"Outline", true);
  EXPECT_EQ(ini.ReadInteger(u"form.tqvxdesignerform", u"units", 0), 1);
  EXPECT_EQ(ini.ReadString(u"Form.TqvxDesignerForm", u"Units", u""), u"1") << "an integer reads as text";
  EXPECT_EQ(ini.ReadInteger(u"Form.TqvxDesignerForm", u"Left", 0), 120) << "text reads as an integer";
  ini.WriteInteger(u"Form.TqvxDesignerForm", u"Left", 130);
  // This moves the open key of the registry object under `ini`. The calls after it, deletions
  // included, must still find their sections under \Software\Quavelsoft.
  EXPECT_EQ(ini.RegIniFile().OpenKeyReadOnly(u"\\Software\\Quavelsoft\\Form.TqvxDesignerForm"), true);
  EXPECT_EQ(ini.RegIniFile().GetDataType(u"Left"), rdString) << "a value keeps its type";
  EXPECT_TRUE(ini.ReadBool(u"Preview", u"Outline", false));
  EXPECT_EQ(ini.ReadSections(), (std::vector<String>{u"Form.TqvxDesignerForm", u"Preview"}));
  EXPECT_EQ(ini.ReadSectionValues(u"Form.TqvxDesignerForm"), (std::vector<String>{u"Units=1", u"Left=130"}));
  EXPECT_TRUE(ini.ValueExists(u"Preview", u"outline"));
  EXPECT_TRUE(ini.SectionExists(u"Preview"));

  // Here DeleteKey removes one value, not a section: Preview is still listed at the end, though
  // empty.
  ini.DeleteKey(u"Preview", u"Outline");
  EXPECT_FALSE(ini.ValueExists(u"Preview", u"Outline"));
  ini.EraseSection(u"Form.TqvxDesignerForm");
  EXPECT_EQ(ini.ReadSections(), std::vector<String>{u"Preview"});
}

TEST_F(RegistryKeyTest, HandWrittenValuesReadAsText) {
  // Plain line feeds, no byte order mark and no type marks: such values count as text, so "1"
  // still reads as an integer and the percent sign comes back unchanged.
  WriteStore("[Software\\Quavelsoft\\Form.TqvxDesignerForm]\nUnits=1\nPath=C:\\50%\n");
  TRegistryIniFile ini(u"\\Software\\Quavelsoft");
  EXPECT_EQ(ini.ReadInteger(u"Form.TqvxDesignerForm", u"Units", 0), 1);
  EXPECT_EQ(ini.ReadString(u"Form.TqvxDesignerForm", u"Path", u""), u"C:\\50%");
}

}  // namespace
}  // namespace platform
