/*
 * Checks a list of wide text lines and the functions that convert between charsets, code pages and
 * wide text. Lines enter the list through SetText, single edits, streams or stored component text,
 * and small helpers turn lists and streams into plain values to compare. The stored form is tested
 * through a little component that owns such a list. Many expected values depend on ANSI page 1251
 * and OEM page 866, which are process-wide; one test switches the ANSI page and has to set it back
 * for those that follow.
 */
#include "report/model/wide_strings.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/classes/writer.h"
#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"
#include "report/model/charset_conversion.h"

namespace report {
namespace {

using namespace platform;
using namespace std::string_literals;

std::string U8(const String& s) { return StringToUtf8(s); }

std::vector<String> Lines(const TStrings& list) {
  std::vector<String> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Reads the whole stream whatever its position was and leaves the position at the end, so a caller
// that wants to read again must rewind first.
std::string Bytes(TStream& stream) {
  std::string out(static_cast<std::size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

// The position is set back to 0 so that the load under test starts at the first byte.
void Fill(TStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(0);
}

TEST(WideStrings, TextSplitsAtEachKindOfLineBreak) {
  const struct {
    String text;
    std::vector<String> lines;
    const char* why;
  } cases[] = {
      {u"a\r\nb", {u"a", u"b"}, "CR LF"},
      {u"a\rb\nc", {u"a", u"b", u"c"}, "lone CR and lone LF"},
      {u"a\n\rb", {u"a", u"", u"b"}, "LF CR ends two lines"},
      {u"a\u2028b\r\n\u2028c", {u"a", u"b", u"c"}, "line separator, also after CR LF"},
      {u"a\r\n", {u"a"}, "no empty last line"},
      {u"\r\n\r\n", {u"", u""}, "empty lines"},
      {u"", {}, "empty text"},
      {u" x\t\0y"s, {u" x\t\0y"s}, "blanks, tabs and NUL are text"},
  };
  // Each list starts with "old", so every case also shows that SetText replaces the lines. Only CR
  // followed by LF counts as one break, which is why LF CR leaves an empty line between a and b. A
  // line separator directly after CR LF belongs to the same break.
  for (const auto& c : cases) {
    TqvxWideStrings list;
    list.Add(u"old");
    list.SetText(c.text);
    EXPECT_EQ(Lines(list), c.lines) << c.why;
  }
  TqvxWideStrings list;
  EXPECT_EQ(list.Text(), u"");
  list.SetText(u"a\rb");
  EXPECT_EQ(list.Text(), u"a\r\nb\r\n") << "every line ends with CR LF";
}

TEST(WideStrings, InsertReplacesInsideAndAppendsAtTheEnd) {
  TObject tag;
  TqvxWideStrings list;
  list.AddObject(u"a", &tag);
  list.Add(u"b");
  // Unlike the usual Insert, an index below Count overwrites that line: x takes the place of a and
  // the count stays 2.
  list.Insert(0, u"x");
  EXPECT_EQ(Lines(list), (std::vector<String>{u"x", u"b"}));
  EXPECT_EQ(list.Objects(0), &tag) << "the line keeps its object";
  list.SetStrings(1, u"y");
  // An index equal to Count appends, here at 2.
  list.Insert(2, u"z");
  EXPECT_EQ(Lines(list), (std::vector<String>{u"x", u"y", u"z"}));
  // With three lines, 0 to 2 overwrite and 3 appends, so 4 and -1 are the nearest indexes out of
  // range.
  for (int bad : {4, -1}) {
    try {
      list.Insert(bad, u"w");
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(U8(e.Message()), "Wide String Out of Bounds");
    }
  }
  EXPECT_THROW(list.SetStrings(5, u"w"), Exception);
  EXPECT_EQ(list.Count(), 3) << "unchanged by the failed calls";

  // Reading out of range gives an empty string or a null object, while writing a line out of range
  // raises.
  EXPECT_EQ(list.Strings(5), u"");
  EXPECT_EQ(list.Strings(-1), u"");
  EXPECT_EQ(list.Objects(5), nullptr);
  list.SetObjects(5, &tag);  // nothing happens
  EXPECT_EQ(list.IndexOf(u"y"), 1);
  EXPECT_EQ(list.IndexOf(u"Y"), -1) << "case-sensitive";
  list.Add(u"y");
  EXPECT_EQ(list.IndexOf(u"y"), 1) << "the first of equal lines";

  // A move keeps every line (with an overwriting Insert it lost one).
  list.Move(0, 2);
  // The line x goes from 0 to 2 and the two lines between move up; its object travels with it, as
  // the next check shows.
  EXPECT_EQ(Lines(list), (std::vector<String>{u"y", u"z", u"x", u"y"}));
  EXPECT_EQ(list.Objects(2), &tag);
  list.Delete(0);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"z", u"x", u"y"}));
  EXPECT_THROW(list.Delete(3), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(WideStrings, AssignToAndFromOtherLists) {
  // The lists store the object pointer without owning it, so an object on the stack will do.
  TObject tag;
  TStringList source;
  source.AddObject(u"\u0414\u0430", &tag);
  source.Add(u"b");
  TqvxWideStrings list;
  list.Add(u"old");
  list.Assign(&source);
  EXPECT_EQ(Lines(list), (std::vector<String>{u"\u0414\u0430", u"b"}));
  EXPECT_EQ(list.Objects(0), &tag);
  // If Assign cleared the target before reading the source, this call would leave the list empty.
  list.Assign(&list);
  EXPECT_EQ(list.Count(), 2) << "assigning a list to itself keeps it";

  TStringList dest;
  dest.Add(u"old");
  dest.Assign(&list);
  EXPECT_EQ(Lines(dest), Lines(list));
  EXPECT_EQ(dest.Objects(0), &tag);
}

TEST(WideStrings, StreamForms) {
  // The 8-bit cases below are written for page 1251; under another page they would fail for the
  // wrong reason, so the test stops here.
  ASSERT_EQ(GetACP(), 1251);
  TqvxWideStrings list;
  list.SetText(u"\u0414\u0430\r\nb");
  TMemoryStream saved;
  list.SaveToStream(saved);
  // The length is given because the bytes contain NULs. There are 7 units of 2 bytes: two letters,
  // CR LF, b, CR LF. The last line gets its line break although the text set above had none.
  const std::string utf16("\x14\x04\x30\x04\r\0\n\0b\0\r\0\n\0", 14);
  EXPECT_EQ(Bytes(saved), utf16) << "UTF-16LE without a byte-order mark";

  TqvxWideStrings back;
  saved.SetPosition(0);
  back.LoadFromWStream(saved);
  EXPECT_EQ(Lines(back), Lines(list));

  saved.SetPosition(0);
  back.LoadFromStream(saved);  // no mark: 8-bit text
  // Read as single bytes, every CR is followed by a NUL and no longer pairs with the LF. The four
  // lone breaks split the 14 bytes into five lines, with the NULs kept as text.
  EXPECT_EQ(Lines(back), (std::vector<String>{u"\u0014\u0004\u0030\u0004", u"\0"s, u"\0b\0"s, u"\0"s, u"\0"s}));

  const struct {
    std::string bytes;
    std::vector<String> lines;
    const char* why;
  } cases[] = {
      {"\xff\xfe" + utf16, {u"\u0414\u0430", u"b"}, "UTF-16LE after FF FE"},
      {"\xff\xfe", {u"\u044f\u044e"}, "a lone mark is 8-bit text"},
      {"\xc4\xe0\r\nx", {u"\u0414\u0430", u"x"}, "ANSI code page 1251"},
  };
  // A stream of just FF FE has no text after the mark, so its bytes are read in page 1251, where
  // they are U+044F and U+044E.
  for (const auto& c : cases) {
    TMemoryStream stream;
    Fill(stream, c.bytes);
    back.LoadFromStream(stream);
    EXPECT_EQ(Lines(back), c.lines) << c.why;
  }

  TMemoryStream odd;
  Fill(odd, "skip" + std::string("a\0b\0c", 5));
  // Skips the four bytes of "skip". The five bytes left hold two whole units, a and b, and a
  // single byte that cannot form a third.
  odd.SetPosition(4);
  back.LoadFromWStream(odd);
  EXPECT_EQ(Lines(back), (std::vector<String>{u"ab"})) << "from the position; an odd last byte ignored";
}

// ---- Stored form ---------------------------------------------------------------------------

class TMemoHolder : public TComponent {
  PLATFORM_CLASS(TMemoHolder, TComponent)

 public:
  explicit TMemoHolder(TComponent* owner) : TComponent(owner) {}
  // The holder keeps ownership; the pointer is valid as long as the holder lives.
  [[nodiscard]] TqvxWideStrings* Memo() const { return memo_.get(); }

 private:
  std::unique_ptr<TqvxWideStrings> memo_ = std::make_unique<TqvxWideStrings>();
};

// The property is given a getter and no setter, so reading stored text fills the list the holder
// already owns.
PLATFORM_CLASS_INFO(TMemoHolder) { c.Property<&TMemoHolder::Memo>("Memo"); }

TMemoHolder* ReadHolder(const String& body) {
  // The class must be registered before the text is read, because the reader finds it by the name
  // in the "object" line. The flag keeps repeated calls from registering it again. The caller owns
  // the component returned.
  static std::once_flag once;
  std::call_once(once, [] { RegisterClass(TMemoHolder::StaticClass()); });
  return static_cast<TMemoHolder*>(ObjectTextToComponent(u"object M: TMemoHolder\n" + body + u"end\n"));
}

TEST(WideStrings, StoredFormIsUtf8WAndOlderFormsAreRead) {
  std::unique_ptr<TMemoHolder> holder(ReadHolder(u""));
  EXPECT_EQ(U8(ComponentToObjectText(holder.get())).find("Memo."), std::string::npos) << "no lines, no entry";

  holder->Memo()->SetText(u"\u041f\u0440\u0438\u043c\u0435\u0440 it's\r\n\r\n[Value]");
  const String text = ComponentToObjectText(holder.get());
  EXPECT_NE(U8(text).find("Memo.UTF8W = ("), std::string::npos) << U8(text);
  std::unique_ptr<TMemoHolder> copy(static_cast<TMemoHolder*>(ObjectTextToComponent(text)));
  EXPECT_EQ(Lines(*copy->Memo()), Lines(*holder->Memo()));
  // Given an existing component, the reader fills it and does not create a new one, so the result
  // can be ignored.
  ObjectTextToComponent(u"object M: TMemoHolder\nMemo.UTF8W = (\n'only')\nend\n", copy.get());
  EXPECT_EQ(Lines(*copy->Memo()), std::vector<String>{u"only"}) << "reading replaces every line";

  const struct {
    String entry;
    std::vector<String> lines;
    const char* why;
  } cases[] = {
      {u"Memo.UTF8W = (\n'a'\n'b')\n", {u"a", u"b"}, "current form"},
      {u"Memo.UTF8 = (\n#208#148#208#176\n'x')\n", {u"\u0414\u0430", u"x"}, "UTF-8 bytes as character codes"},
      {u"Memo.UTF8 = (\n'\u0420\u201d'\n#192#175)\n", {u"\u0414", u""}, "ANSI characters of the bytes; an overlong form is empty"},
      {u"Memo.Strings = (\n'old'\n'\u0416')\n", {u"old", u"\u0416"}, "oldest form"},
  };
  // The bytes 208 148 are D0 94, the UTF-8 form of U+0414. The second UTF8 entry stores the same
  // bytes as the characters page 1251 shows for them, U+0420 and U+201D, and must give the same
  // letter.
  for (const auto& c : cases) {
    std::unique_ptr<TMemoHolder> read(ReadHolder(c.entry));
    EXPECT_EQ(Lines(*read->Memo()), c.lines) << c.why;
  }
}

// ---- Charsets and code pages --------------------------------------------------------------

TEST(CharsetConversion, CodePageOfCharset) {
  ASSERT_EQ(GetACP(), 1251);
  const struct {
    unsigned char charset;
    int page;
  } cases[] = {{1, 1251}, {77, 2}, {255, 1}, {0, 1252}, {204, 1251}, {238, 1250}, {161, 1253}, {222, 874}, {128, 932}};
  // Charset 1 yields the number of the ANSI page in force, while 255 and 77 yield 1 and 2, the
  // Windows constants for the OEM and Mac pages, which are not real page numbers.
  for (const auto& c : cases) EXPECT_EQ(qvxCodePageOfCharset(c.charset), c.page) << int(c.charset);
  for (unsigned char unknown : {3, 100, 254}) EXPECT_THROW((void)qvxCodePageOfCharset(unknown), EOSError);
}

TEST(CharsetConversion, AnsiAndWideByCharsetOrPage) {
  const AnsiString cp1251 = "\xcf\xf0\xe8\xec\xe5\xf0";  // "Пример"
  const String cyrillic = u"\u041f\u0440\u0438\u043c\u0435\u0440";
  EXPECT_EQ(qvxAnsiToWideByCharset(cp1251, 204), cyrillic) << "RUSSIAN_CHARSET: code page 1251";
  EXPECT_EQ(qvxAnsiToWideByCharset(cp1251, 1), cyrillic) << "DEFAULT_CHARSET: the ANSI code page";
  EXPECT_EQ(qvxWideToAnsiByCharset(cyrillic, 204), cp1251);
  // Charset 204 alone would mean page 1251; the third argument overrides it, and 8F E0 A8 is
  // decoded by page 866.
  EXPECT_EQ(qvxAnsiToWideByCharset("\x8f\xe0\xa8", 204, 866), u"\u041f\u0440\u0438") << "an explicit page wins";
  EXPECT_EQ(qvxAnsiToWideByCharset("\x8f\xe0\xa8", 255), u"\u041f\u0440\u0438") << "OEM_CHARSET: the OEM page";
  EXPECT_EQ(qvxAnsiToWideByCharset("\xe0", 238), u"\u0155") << "EASTEUROPE: 1250";
  EXPECT_EQ(qvxWideToAnsiByCharset(u"a\u0416\u00f1", 238), "a??") << "characters the page lacks";
  // MAC_CHARSET: the Mac page of the system, Mac Cyrillic beside 1251.
  EXPECT_EQ(qvxAnsiToWideByCharset("abc", 77), u"abc");
  EXPECT_EQ(qvxWideToAnsiByCharset(u"abc", 77), "abc");
  // Mac Cyrillic and page 1251 share the small letters used here; only the capital differs, 8F
  // against CF.
  EXPECT_EQ(qvxAnsiToWideByCharset("\x8f\xf0\xe8\xec\xe5\xf0", 77), cyrillic);
  EXPECT_EQ(qvxWideToAnsiByCharset(cyrillic, 77), "\x8f\xf0\xe8\xec\xe5\xf0");
  // Charset 128 is known and maps to page 932, yet its text converts to an empty string, whereas
  // the unknown charset 3 raises.
  EXPECT_EQ(qvxAnsiToWideByCharset("abc", 128), u"") << "nor for multi-byte Far-East pages";
  EXPECT_EQ(qvxWideToAnsiByCharset(u"", 204), "");
  EXPECT_THROW((void)qvxAnsiToWideByCharset("abc", 3), EOSError);

  SetACP(1250);
  EXPECT_EQ(qvxAnsiToWideByCharset("\xe0", 1), u"\u0155") << "the ANSI page in force";
  EXPECT_EQ(qvxAnsiToWideByCharset("\x8e", 77), u"\u00e9") << "Mac Roman beside 1250";
  // The ANSI page belongs to the whole process, and other tests assert that it is 1251.
  SetACP(1251);
}

TEST(CharsetConversion, LocaleAndOemText) {
  const struct {
    unsigned char charset;
    int locale;
  } cases[] = {{204, 1049}, {128, 1041}, {178, 13313}, {238, 1029}, {0, 1071}, {1, 1071}, {255, 1071}};
  // The locale does not follow from the code page: charsets 1 and 204 both mean page 1251 here but
  // give 1071 and 1049.
  for (const auto& c : cases) EXPECT_EQ(qvxLocaleOfCharset(c.charset), c.locale) << int(c.charset);

  ASSERT_EQ(GetOEMCP(), 866);
  EXPECT_EQ(qvxOemToAnsiText("\x8f\xe0\xa8 1\xc4"), "\xcf\xf0\xe8 1?") << "866 to 1251; a box line has no place";
  EXPECT_EQ(qvxOemToAnsiText(""), "");
}

}  // namespace
}  // namespace report
