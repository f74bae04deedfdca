/*
 * Runs typed and raw reads and writes through TIniFile and TMemIniFile on real files in a scratch
 * folder, checking both the values returned and the exact bytes on disk. A typical test creates
 * its input with File(), opens an ini object on the returned name and, after writing, compares
 * Bytes(). Writes through TIniFile show up in the file at once, while TMemIniFile works on a copy
 * in memory until UpdateFile(). The fixture sets the code page and format settings first, because
 * the expected bytes and parsed values depend on both.
 */
#include "platform/classes/ini_files.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "tests/platform/classes/scratch_dir.h"

namespace platform {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // an ini object opens the file. Binary mode keeps CR and LF exactly as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

class IniFilesTest : public ::testing::Test {
 protected:
  // Code page 1251 governs how text without a byte order mark is decoded and encoded. The default
  // format settings supply the decimal comma and the day.month.year order that the tests expect.
  void SetUp() override {
    SetACP(1251);
    FormatSettings() = DefaultFormatSettings();
  }
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }

  // A file with the given bytes; returns its name.
  String File(const std::string& bytes, const char* name = "test.ini") {
    // Bytes() reads whichever file was made last, because path_ is replaced here. Calling again
    // with the same name overwrites the earlier content.
    path_ = dir_.path() + "/" + name;
    WriteBytes(path_, bytes);
    return Utf8ToString(path_);
  }
  std::string Bytes() const { return ReadBytes(path_); }

  ScratchDir dir_;
  std::string path_;
};

// Both classes answer reads alike; each test runs its reads on both.
std::unique_ptr<TCustomIniFile> Open(bool mem, const String& name) {
  if (mem) return std::make_unique<TMemIniFile>(name);
  return std::make_unique<TIniFile>(name);
}

TEST_F(IniFilesTest, LookupIgnoresCaseAndBlanks) {
  const String name = File(
      "; settings\r\n"
      "[Server]\r\n"
      "  IP =  10.0.0.5  \r\n"
      "Port=5432\n"
      "[ Other ]\r"
      "ip=elsewhere\r\n");
  for (bool mem : {false, true}) {
    auto ini = Open(mem, name);
    EXPECT_EQ(ini->ReadString(u"server", u"ip", u"-"), u"10.0.0.5") << mem;
    EXPECT_EQ(ini->ReadString(u"SERVER", u"PORT", u"-"), u"5432") << "LF line ends";
    EXPECT_EQ(ini->ReadString(u"other", u"IP", u"-"), u"elsewhere") << "CR line ends, blanks in brackets";
    EXPECT_EQ(ini->ReadString(u"server", u"missing", u"-"), u"-");
    EXPECT_EQ(ini->ReadString(u"missing", u"ip", u"-"), u"-");
  }
}

TEST_F(IniFilesTest, TypedReadsFallBackToTheDefault) {
  const String name = File(
      "[t]\r\n"
      "dec=-42\r\nhex=$1F\r\nc=0x10\r\nbad=12a\r\nempty=\r\n"
      "zero=0\r\ntwo=2\r\nyes=yes\r\n"
      "f=1,5\r\nfdot=1.5\r\n"
      "d=31.12.2024\r\nbaddate=31.02.2024\r\n");
  // The whole value must be a number: "12a" gives the default 7, not 12. Both hex prefixes are
  // accepted, so $1F is 1*16 + 15 = 31 and 0x10 is 16.
  struct IntCase {
    const char16_t* key;
    int expected;
  } ints[] = {{u"dec", -42}, {u"hex", 31}, {u"c", 16}, {u"bad", 7}, {u"empty", 7}, {u"missing", 7}};
  // A number is true unless it is zero. "yes" is not a number, so it is tried with both defaults
  // to show that the default comes back rather than a parsed word.
  struct BoolCase {
    const char16_t* key;
    bool def;
    bool expected;
  } bools[] = {{u"zero", true, false}, {u"two", false, true}, {u"yes", true, true}, {u"yes", false, false},
               {u"missing", true, true}};
  for (bool mem : {false, true}) {
    auto ini = Open(mem, name);
    for (const auto& c : ints) EXPECT_EQ(ini->ReadInteger(u"t", c.key, 7), c.expected) << StringToUtf8(c.key);
    for (const auto& c : bools) EXPECT_EQ(ini->ReadBool(u"t", c.key, c.def), c.expected) << StringToUtf8(c.key);
    EXPECT_EQ(ini->ReadFloat(u"t", u"f", 9), 1.5) << "the process decimal separator";
    // With a comma as the separator, "1.5" does not parse and the default 9 is returned.
    EXPECT_EQ(ini->ReadFloat(u"t", u"fdot", 9), 9);
    EXPECT_EQ(ini->ReadDate(u"t", u"d", 0), EncodeDate(2024, 12, 31));
    // 31 February is rejected rather than rolled over into March, so the default 1 comes back.
    EXPECT_EQ(ini->ReadDate(u"t", u"baddate", 1), 1);
    EXPECT_EQ(ini->ReadDateTime(u"t", u"missing", 2), 2);
  }
}

TEST_F(IniFilesTest, TypedWritesReadBack) {
  const String name = File("");
  TIniFile ini(name);
  // A TDateTime counts days, with the time of day as the fraction, so adding the two parts gives
  // one moment. WriteDate and WriteTime below each store just one half of it.
  const TDateTime when = EncodeDate(2025, 3, 9) + EncodeTime(14, 30, 5, 0);
  ini.WriteInteger(u"s", u"i", -7);
  ini.WriteBool(u"s", u"b", true);
  ini.WriteFloat(u"s", u"f", 2.25);
  ini.WriteDateTime(u"s", u"dt", when);
  ini.WriteDate(u"s", u"d", when);
  ini.WriteTime(u"s", u"t", when);
  EXPECT_EQ(Bytes(), "[s]\r\ni=-7\r\nb=1\r\nf=2,25\r\ndt=09.03.2025 14:30:05\r\nd=09.03.2025\r\nt=14:30:05\r\n");
  // Created after the last write, so that it loads the finished file; this also shows that one
  // class reads what the other wrote.
  TMemIniFile mem(name);
  EXPECT_EQ(mem.ReadInteger(u"s", u"i", 0), -7);
  EXPECT_TRUE(mem.ReadBool(u"s", u"b", false));
  EXPECT_EQ(mem.ReadFloat(u"s", u"f", 0), 2.25);
  EXPECT_EQ(mem.ReadDateTime(u"s", u"dt", 0), when);
  EXPECT_EQ(mem.ReadDate(u"s", u"d", 0), EncodeDate(2025, 3, 9));
  // The tolerance is in days: 1e-9 is about 0.09 milliseconds, far below the one-second step of
  // the stored text.
  EXPECT_NEAR(mem.ReadTime(u"s", u"t", 0), EncodeTime(14, 30, 5, 0), 1e-9);
}

TEST_F(IniFilesTest, ListingSectionsAndKeys) {
  const String name = File(
      "top=outside any section\r\n"
      "[A]\r\nx=1\r\n; note\r\ny = 2\r\nnot a pair\r\n"
      "[Empty]\r\n"
      "[B]\r\nz=3\r\n"
      "[a]\r\nw=4\r\n");
  for (bool mem : {false, true}) {
    auto ini = Open(mem, name);
    // [A] and [a] are one section, listed under its first spelling. The pair above the first
    // header belongs to no section and adds none.
    EXPECT_EQ(ini->ReadSections(), (std::vector<String>{u"A", u"Empty", u"B"})) << "same-named sections once";
    EXPECT_EQ(ini->ReadSection(u"a"), (std::vector<String>{u"x", u"y", u"w"}));
    // Keys from both parts of the section are joined in file order. Comments and lines without '='
    // are left out, and "y = 2" comes back without its blanks.
    EXPECT_EQ(ini->ReadSectionValues(u"A"), (std::vector<String>{u"x=1", u"y=2", u"w=4"}));
    EXPECT_TRUE(ini->SectionExists(u"b"));
    EXPECT_FALSE(ini->SectionExists(u"Empty")) << "a section without keys does not count";
    EXPECT_FALSE(ini->SectionExists(u"none"));
    EXPECT_TRUE(ini->ValueExists(u"A", u"W"));
    EXPECT_FALSE(ini->ValueExists(u"A", u"z"));
    EXPECT_FALSE(ini->ValueExists(u"A", u"not a pair"));
  }
}

std::vector<String> Items(const TStrings& list) {
  std::vector<String> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TEST_F(IniFilesTest, StringListForms) {
  const String name = File("; c\r\n[A]\r\nx=1\r\ny=2\r\n[B]\r\n");
  TMemIniFile ini(name);
  TStringList list;
  list.Add(u"old");
  ini.ReadSection(u"a", list);
  EXPECT_EQ(Items(list), (std::vector<String>{u"x", u"y"})) << "the list is cleared first";
  ini.ReadSections(list);
  EXPECT_EQ(Items(list), (std::vector<String>{u"A", u"B"}));
  ini.ReadSectionValues(u"A", list);
  EXPECT_EQ(list.Values(u"y"), u"2");
  list.Clear();
  list.Add(u"kept");
  ini.GetStrings(list);
  // Unlike the section readers above, this returns the raw lines, including the comment and the
  // headers.
  EXPECT_EQ(Items(list), (std::vector<String>{u"kept", u"; c", u"[A]", u"x=1", u"y=2", u"[B]"})) << "GetStrings appends";
  list.SetText(u"[N]\r\nk=v\r\n");
  // Replaces the whole content in memory, so sections A and B are gone afterwards.
  ini.SetStrings(list);
  EXPECT_EQ(ini.ReadSections(), std::vector<String>{u"N"});
}

TEST_F(IniFilesTest, BinaryStreamsAsHexText) {
  const String name = File("[s]\r\nbad=0A0bZZ11\r\n");
  TMemIniFile ini(name);
  TMemoryStream out;
  const unsigned char bytes[] = {0x00, 0x7F, 0xAB, 0xFF};
  out.WriteBuffer(bytes, 4);
  // Writing left the position at 4, the end, where nothing would remain to be stored. Moving it to
  // 1 skips the 0x00 byte and leaves three bytes, or six hex digits.
  out.SetPosition(1);
  ini.WriteBinaryStream(u"s", u"bin", out);
  EXPECT_EQ(ini.ReadString(u"s", u"bin", u""), u"7FABFF") << "from the position to the end";

  TMemoryStream in;
  in.WriteBuffer("xy", 2);
  // The stream stands at 2 after "xy", so the three decoded bytes land at offsets 2 to 4 and the
  // size becomes 5. The position returns to 2, ready for reading them.
  EXPECT_EQ(ini.ReadBinaryStream(u"s", u"bin", in), 3);
  EXPECT_EQ(in.Position(), 2) << "a memory stream is set back to the start of the bytes";
  EXPECT_EQ(in.Size(), 5);
  EXPECT_EQ(std::string(static_cast<const char*>(in.Memory()), 5), std::string("xy\x7F\xAB\xFF", 5));
  TMemoryStream partial;
  // "0A" and "0b" decode to two bytes, so either letter case is accepted. "ZZ" ends the reading,
  // and the valid "11" behind it is not reached.
  EXPECT_EQ(ini.ReadBinaryStream(u"s", u"bad", partial), 2) << "stops at the first pair that is no number";
  EXPECT_EQ(ini.ReadBinaryStream(u"s", u"missing", partial), 0);
}

TEST_F(IniFilesTest, RewriteKeepsEveryOtherLine) {
  const std::string original =
      "; written by hand\r\n"
      "[server]\r\n"
      "IP = 10.0.0.5   ; old\r\n"
      "Name=main\r\n"
      "\r\n"
      "; next part\r\n"
      "[client]\r\n"
      "Id=1\r\n";
  const String name = File(original);
  TIniFile ini(name);
  // The matching line is replaced as a whole: the key takes the spelling passed here, and the
  // blanks and the trailing "; old" go. The section header keeps its own spelling.
  ini.WriteString(u"SERVER", u"ip", u"db.local");
  // A new key goes right after the section's last key, before the blank line, so the blank and the
  // comment still stand in front of the next header.
  ini.WriteString(u"server", u"Port", u"5432");
  // A section that does not exist yet is appended at the end of the file.
  ini.WriteString(u"new", u"k", u"v");
  EXPECT_EQ(Bytes(),
            "; written by hand\r\n"
            "[server]\r\n"
            "ip=db.local\r\n"
            "Name=main\r\n"
            "Port=5432\r\n"
            "\r\n"
            "; next part\r\n"
            "[client]\r\n"
            "Id=1\r\n"
            "[new]\r\n"
            "k=v\r\n");
  ini.DeleteKey(u"Server", u"NAME");
  // Erasing takes the header and the lines below it. "; next part" stands above the header, so it
  // stays.
  ini.EraseSection(u"CLIENT");
  EXPECT_EQ(Bytes(),
            "; written by hand\r\n"
            "[server]\r\n"
            "ip=db.local\r\n"
            "Port=5432\r\n"
            "\r\n"
            "; next part\r\n"
            "[new]\r\n"
            "k=v\r\n");
}

TEST_F(IniFilesTest, MemIniFileWritesOnlyOnUpdate) {
  const String name = File("[s]\r\nk=\"quoted\"\r\n");
  TMemIniFile mem(name);
  EXPECT_EQ(mem.ReadString(u"s", u"k", u""), u"\"quoted\"") << "quotes are kept in memory";
  // This separate object reads the file itself, so it shows how the same line looks through the
  // other class.
  EXPECT_EQ(TIniFile(name).ReadString(u"s", u"k", u""), u"quoted") << "the profile reader strips them";
  mem.WriteString(u"s", u"k", u"new");
  EXPECT_EQ(Bytes(), "[s]\r\nk=\"quoted\"\r\n");
  mem.UpdateFile();
  EXPECT_EQ(Bytes(), "[s]\r\nk=new\r\n");

  mem.SetStrings({u"[x]", u"a=1"});
  EXPECT_EQ(mem.ReadString(u"X", u"A", u""), u"1");
  EXPECT_EQ(mem.GetStrings(), (std::vector<String>{u"[x]", u"a=1"}));
  mem.Clear();
  EXPECT_TRUE(mem.ReadSections().empty());
  // SetStrings() and Clear() changed memory alone; the file still holds what the last UpdateFile()
  // wrote.
  EXPECT_EQ(Bytes(), "[s]\r\nk=new\r\n");
}

TEST_F(IniFilesTest, CyrillicInTheAnsiCodePage) {
  // "[Сервер]\r\nИме=Скопје\r\n" in code page 1251.
  const String name = File("[\xD1\xE5\xF0\xE2\xE5\xF0]\r\n\xC8\xEC\xE5=\xD1\xEA\xEE\xEF\xBC\xE5\r\n");
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadString(u"сервер", u"ИМЕ", u""), u"Скопје") << "Cyrillic names ignore case";
  // The capitals still find the existing section, whose header keeps its spelling. The new line is
  // encoded at one byte per letter, so "Град" becomes C3 F0 E0 E4.
  ini.WriteString(u"СЕРВЕР", u"Град", u"Битола");
  EXPECT_EQ(Bytes(),
            "[\xD1\xE5\xF0\xE2\xE5\xF0]\r\n\xC8\xEC\xE5=\xD1\xEA\xEE\xEF\xBC\xE5\r\n"
            "\xC3\xF0\xE0\xE4=\xC1\xE8\xF2\xEE\xEB\xE0\r\n");
}

TEST_F(IniFilesTest, ByteOrderMarkDecidesTheEncoding) {
  // The UTF-16 texts contain zero bytes, which would end a plain C string, so their length is
  // passed: a 2-byte mark plus 10 characters of 2 bytes is 22. The letter is U+0416: D0 96 in
  // UTF-8, 16 04 in little endian and 04 16 in big endian.
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF[s]\r\nk=\xD0\x96\r\n"},
      {"UTF-16 LE", std::string("\xFF\xFE[\0s\0]\0\r\0\n\0k\0=\0\x16\x04\r\0\n\0", 22)},
      {"UTF-16 BE", std::string("\xFE\xFF\0[\0s\0]\0\r\0\n\0k\0=\x04\x16\0\r\0\n", 22)},
  };
  for (const auto& c : cases) {
    const String name = File(c.bytes);
    TMemIniFile ini(name);
    EXPECT_EQ(ini.ReadString(u"s", u"k", u""), u"Ж") << c.why;
    ini.UpdateFile();
    EXPECT_EQ(Bytes(), c.bytes) << c.why << ": written back in the same encoding";
  }
}

TEST_F(IniFilesTest, DrivePathsMapToTheConfiguredTree) {
  // Stands in for drive C: during this test, so C:\velornplus\velornplus.ini resolves to
  // velornplus/velornplus.ini inside the scratch folder.
  ScopedEnv drive("KVD_DRIVE_C", dir_.path().c_str());
  // File() creates no folders, so the file is made at the top and then moved. After the move path_
  // names the old place, and Bytes() would not find the file.
  File("[server]\r\nIP=192.168.1.10\r\n", "velornplus.ini");
  std::filesystem::create_directory(dir_.path() + "/velornplus");
  std::filesystem::rename(path_, dir_.path() + "/velornplus/velornplus.ini");
  TIniFile ini(u"C:\\velornplus\\velornplus.ini");
  EXPECT_EQ(ini.ReadString(u"server", u"IP", u""), u"192.168.1.10");
  // The name stays as the caller gave it; the mapped path does not show through.
  EXPECT_EQ(ini.FileName(), u"C:\\velornplus\\velornplus.ini");
}

TEST_F(IniFilesTest, BadInputRaisesAndLosesNothing) {
  const std::string original = "[s]\r\nk=v\r\n";
  const String name = File(original);
  TIniFile ini(name);
  // Each of these would change the structure of the file if written as is: the first value, for
  // example, would leave "k=two" followed by a stray line "lines".
  struct Case {
    const char16_t *section, *ident, *value;
    const char* why;
  } cases[] = {
      {u"s", u"k", u"two\r\nlines", "a line break would add lines"},
      {u"s", u"a=b", u"v", "'=' in a key"},
      {u"s", u";k", u"v", "a key read back as a comment"},
      {u"s]x", u"k", u"v", "']' in a section"},
      {u"s\n[t", u"k", u"v", "a line break in a section"},
  };
  for (const auto& c : cases) EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException) << c.why;
  // Every refusal comes before the file is touched, so a failed write costs no data.
  EXPECT_EQ(Bytes(), original);

  EXPECT_THROW(TIniFile(Utf8ToString(dir_.path() + "/no/such/dir.ini")).WriteString(u"s", u"k", u"v"), EFCreateError);
  // A missing file is no error for reading: it acts like an empty one and gives the default.
  // Writing into a missing folder, just above, does raise.
  EXPECT_EQ(TIniFile(Utf8ToString(dir_.path() + "/missing.ini")).ReadString(u"s", u"k", u"d"), u"d");
  std::filesystem::create_directory(dir_.path() + "/adir.ini");
  // TMemIniFile loads its file on construction, so an unreadable path, here a folder, fails at
  // once.
  EXPECT_THROW(TMemIniFile(Utf8ToString(dir_.path() + "/adir.ini")), EFOpenError);
}

}  // namespace
}  // namespace platform
