/*
 * Checks a string builder, byte conversion, raw memory access, text encodings and a growable byte
 * stream against exact values. The cases build their own objects, but the ANSI code page and the
 * objects returned by GetEncoding belong to the whole process. Cases that depend on the code page
 * therefore set it through a scope object before they touch an encoding. Several expected sizes
 * follow from the growth arithmetic, so a different growth policy has to change these numbers too.
 */
#include "dataaccess/common/clr_classes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;

namespace {

// Keeps the process code page of a test from leaking into the next one.
class CodePageScope {
 public:
  // saved_ is filled in the initializer list, before the body calls SetACP, so it holds the
  // earlier page and not cp.
  explicit CodePageScope(int cp) : saved_(platform::GetACP()) { platform::SetACP(cp); }
  ~CodePageScope() { platform::SetACP(saved_); }

 private:
  int saved_;
};

}  // namespace

TEST(StringBuilder, GrowsByHalfItsCapacityPlusTheRequest) {
  AnsiStringBuilder b(0);
  b.Append("abc");
  EXPECT_EQ(b.Capacity(), 3);  // 3 needed + 0 used + 0 / 2
  b.Append('d');
  EXPECT_EQ(b.Capacity(), 5);  // a full builder grows to used + capacity / 2 + 1
  // Four of the five places are used, so six more characters force a growth to 6 + 4 + 2 = 12; the
  // integer division drops the half.
  b.Append("efghij");
  EXPECT_EQ(b.Capacity(), 6 + 4 + 5 / 2);
  EXPECT_EQ(b.ToString(), "abcdefghij");
  EXPECT_EQ(b.Length(), 10);

  WideStringBuilder w(u"xy", 2);
  w.Append(u'z', 3);
  EXPECT_EQ(w.ToString(), u"xyzzz");
  EXPECT_EQ(w.Capacity(), 3 + 2 + 1);
}

TEST(StringBuilder, ReplaceNeverRescansInsertedText) {
  // The "abab" row shows what a second look would do: the result "baba" again contains "ab" at
  // index 1, and replacing that would give "bbaa".
  const struct {
    const char* text;
    const char* old_value;
    const char* new_value;
    const char* result;
  } cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // growing replacement
      {"abcabc", "bc", "", "aa"},    // shrinking to nothing
      {"xyz", "q", "r", "xyz"},      // no occurrence
      {"abab", "ab", "ba", "baba"},  // same length, scan resumes after the insert
      {"Aa", "a", "b", "Ab"},        // case-sensitive
  };
  for (const auto& c : cases) {
    AnsiStringBuilder b(c.text, 0);
    b.Replace(c.old_value, c.new_value);
    EXPECT_EQ(b.ToString(), c.result) << c.text;
  }
}

TEST(StringBuilder, InsertAppendRangeAndLength) {
  WideStringBuilder w(u"held", 4);
  // Positions refer to the text left by the preceding call: "[held", then "[held]", then
  // "[he-ld]".
  w.Insert(0, u"[").Insert(5, u"]").Insert(3, u"-");
  EXPECT_EQ(w.ToString(), u"[he-ld]");
  w.Append(u"0123456", 2, 3);
  EXPECT_EQ(w.ToString(), u"[he-ld]234");
  // The builder is its own source here, so growing must not lose the ten characters still to be
  // copied.
  w.Append(w);
  EXPECT_EQ(w.ToString(), u"[he-ld]234[he-ld]234");
  w.SetLength(2);
  EXPECT_EQ(w.ToString(), u"[h");
}

TEST(BitConverter, BytesAreLittleEndianImages) {
  // The braced type picks the overload and with it the array size: four bytes here, two for the
  // int16_t below.
  const TBytes b = BitConverter::GetBytes(int32_t{0x01020304});
  EXPECT_EQ(b, (TBytes{4, 3, 2, 1}));
  EXPECT_EQ(BitConverter::ToInt32(b, 0), 0x01020304);
  EXPECT_EQ(BitConverter::ToInt16(BitConverter::GetBytes(int16_t{-2}), 0), -2);
  const TBytes d = BitConverter::GetBytes(1.5);
  EXPECT_EQ(BitConverter::ToDouble(d, 0), 1.5);
  EXPECT_EQ(BitConverter::Int64BitsToDouble(BitConverter::DoubleToInt64Bits(-0.25)), -0.25);
  EXPECT_EQ(BitConverter::DoubleToInt64Bits(1.0), 0x3FF0000000000000);
}

TEST(Marshal, UnalignedAccessAndStrings) {
  uint8_t buf[16] = {};
  Marshal::WriteInt32(buf, 3, -7);
  // The 32-bit value covers bytes 3 to 6 and this one bytes 7 to 14, so they do not overlap, and
  // neither offset is a multiple of the value's size.
  Marshal::WriteInt64(buf, 7, int64_t{1} << 40);
  EXPECT_EQ(Marshal::ReadInt32(buf, 3), -7);
  EXPECT_EQ(Marshal::ReadInt64(buf, 7), int64_t{1} << 40);
  int x = 0;
  // Overwrites part of both numbers, which is why they are read back first.
  Marshal::WriteIntPtr(buf, 1, &x);
  EXPECT_EQ(Marshal::ReadIntPtr(buf, 1), &x);

  const char16_t wide[] = u"abc";
  EXPECT_EQ(Marshal::PtrToStringUni(wide), u"abc");
  EXPECT_EQ(Marshal::PtrToStringUni(wide, 2), u"ab");
  // A length of 0 means "up to the terminator", not an empty result.
  EXPECT_EQ(Marshal::PtrToStringAnsi("hello", 0), "hello");
  EXPECT_EQ(Marshal::PtrToStringAnsi("hello", 3), "hel");
}

TEST(Encoding, SharedObjectsAndCache) {
  // With 1252 as the process page, GetEncoding(1252) must return the very object Default returns;
  // these checks compare pointers, not contents.
  CodePageScope cp(1252);
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  EXPECT_EQ(Encoding::GetEncoding(1252), Encoding::Default());
  Encoding* e1 = Encoding::GetEncoding(1251);
  EXPECT_EQ(Encoding::GetEncoding(1251), e1);
  EXPECT_NE(e1, Encoding::Default());
  EXPECT_EQ(e1->CodePage(), 1251);
}

TEST(Encoding, CacheIsSharedAcrossThreads) {
  // Connections on several threads set up their encodings at once: each
  // page has one object, whichever thread asked first.
  const int pages[] = {866, 1250, 1253, 1254, 1255, 1256, 1257, 1258, 20866, 21866, 28592, 28595};
  constexpr int kThreads = 6;
  // Sized before the threads start, so the outer vector does not move and each thread appends to
  // its own element without a lock.
  std::vector<std::vector<Encoding*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (int page : pages) seen[t].push_back(Encoding::GetEncoding(page));
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  // The first twelve entries come from round 0 and so stand in the order of pages.
  for (size_t i = 0; i < std::size(pages); ++i) EXPECT_EQ(seen[0][i]->CodePage(), pages[i]);
}

TEST(Encoding, TextInAndOutByEncoding) {
  // The page must be able to hold the Cyrillic word, or the 8-bit copy made below would lose its
  // letters.
  CodePageScope cp(1251);
  const String word = u"\u0436\u0430\u0431\u0430";  // "жаба"
  const AnsiString ansi = platform::StringToAnsi(word);

  EXPECT_EQ(Encoding::Default()->GetBytes(ansi), TBytes(ansi.begin(), ansi.end()));
  EXPECT_EQ(Encoding::Default()->GetWideString(Encoding::Default()->GetBytes(word)), word);

  const TBytes utf16 = Encoding::Unicode()->GetBytes(word);
  EXPECT_EQ(utf16.size(), 8u);
  EXPECT_EQ(Encoding::Unicode()->GetString(utf16), ansi);  // 8-bit out through the ANSI page
  // Offset and count are in bytes: skipping 2 and taking 4 yields the second and third letters.
  EXPECT_EQ(Encoding::Unicode()->GetWideString(utf16, 2, 4), word.substr(1, 2));

  const TBytes utf8 = Encoding::UTF8()->GetBytes(ansi);
  EXPECT_EQ(utf8.size(), 8u);
  EXPECT_EQ(Encoding::UTF8()->GetWideString(utf8), word);

  Encoding* koi8 = Encoding::GetEncoding(20866);
  EXPECT_EQ(koi8->GetWideString(koi8->GetBytes(word)), word);
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), koi8, utf8), koi8->GetBytes(word));
  // Source and target are the same encoding, so the requested bytes 2 to 5 come out unchanged.
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), utf8, 2, 4), TBytes(utf8.begin() + 2, utf8.begin() + 6));

  // The bound is two bytes per character for both UTF-16 pages, three for UTF-8 and one for a
  // single-byte page.
  EXPECT_EQ(Encoding::Unicode()->GetMaxByteCount(5), 10);
  EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(5), 15);
  EXPECT_EQ(Encoding::GetEncoding(1201)->GetMaxByteCount(5), 10);
  EXPECT_EQ(koi8->GetMaxByteCount(5), 5);

  TBytes out(2, 0xFF);
  // One character becomes two bytes written from index 1, so the array grows from 2 to 1 + 2 = 3
  // and the byte before the index stays.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(word, 1, 1, out, 1), 2);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0xFF);
  TBytes unused;
  EXPECT_THROW((void)Encoding::UTF8()->GetBytes(word, 0, 1, unused, 0), platform::EAssertionFailed);
}

TEST(MemoryStream, LengthPositionAndCapacity) {
  MemoryStream s(4);
  s.Write("abcdef", 0, 6);
  EXPECT_EQ(s.Length(), 6);
  EXPECT_EQ(s.GetBuffer().size(), 6u);  // larger of 6 and 4 * 3 / 2
  s.SetLength(7);
  EXPECT_EQ(s.GetBuffer().size(), 9u);  // 6 * 3 / 2
  s.SetLength(2);
  EXPECT_EQ(s.GetBuffer().size(), 9u);  // never shrinks
  s.SetPosition(5);
  EXPECT_EQ(s.Length(), 5);  // a position past the end extends the length

  // Reads run to the end of the array, not to Length.
  char out[16] = {};
  s.SetPosition(0);
  EXPECT_EQ(s.Read(out, 0, 16), 9);
  // An offset from End is subtracted: 9 - 3 = 6. Targets outside the array are clamped, so the
  // next two calls give 9 and 0.
  EXPECT_EQ(s.Seek(3, SeekOrigin::End), 6);
  EXPECT_EQ(s.Seek(100, SeekOrigin::Begin), 9);
  EXPECT_EQ(s.Seek(-100, SeekOrigin::Current), 0);
  EXPECT_EQ(s.ReadByte(), 'a');
  s.SetPosition(-4);  // never before the start
  EXPECT_EQ(s.Position(), 0);
  s.WriteByte('z');
  EXPECT_EQ(s.GetBuffer()[0], 'z');
  s.Close();
  EXPECT_EQ(s.GetBuffer().size(), 0u);
}
