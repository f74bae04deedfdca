/*
 * Tests the record store through small stores built from lists of field specifications. Opening a
 * store creates its field descriptors and lays out the record; a Rec then supplies a record
 * buffer, and PutField and GetField convert between the caller's exchange form and the stored
 * form. Several tests read the buffer directly to pin down offsets, null bytes and heap pointers.
 * Heap strings and blobs are held by pointer, so copying or dropping a record needs matching
 * reference calls. The later tests cover composite types with child fields, and opening and
 * closing, including failures part of the way.
 */
#include "dataaccess/common/data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/string_heap.h"
#include "platform/core/sysexcept.h"
#include "platform/core/types.h"
#include "platform/core/variant.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "test_store.h"
#include "tests/dataaccess/common/test_table.h"

using namespace dataaccess;
using dataaccess::test::FieldSpec;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;

namespace {

std::vector<String> NamesOf(const TData& d) {
  std::vector<String> names;
  for (const auto& f : d.Fields()) names.push_back(f->Name());
  return names;
}

// T has to be the exchange type of the field, at least as large as what GetField writes, or the
// write would run past v. A dcUInt32 field, for instance, needs 8 bytes.
template <typename T>
T Get(TData& d, int field_no, void* rec) {
  T v{};
  bool blank = false;
  d.GetField(field_no, rec, &v, blank);
  EXPECT_FALSE(blank);
  return v;
}

// Passing true for db marks the value as coming from the database, which keeps a float from being
// rounded to the field's scale.
template <typename T>
void Put(TData& d, int field_no, void* rec, T v, bool db = false) {
  d.PutField(field_no, rec, &v, db);
}

// Reads into a zeroed buffer of 256 bytes, so it suits fields of up to 255 characters. Null gets a
// marker text to tell it from an empty string.
std::string GetText(TData& d, int field_no, void* rec) {
  char buf[256] = {};
  bool blank = false;
  d.GetField(field_no, rec, buf, blank);
  return blank ? std::string("<null>") : std::string(buf);
}

// The same for UTF-16 text, with room for 127 units and the terminator.
String GetWide(TData& d, int field_no, void* rec) {
  char16_t buf[128] = {};
  bool blank = false;
  d.GetField(field_no, rec, buf, blank);
  return blank ? String(u"<null>") : String(buf);
}

}  // namespace

TEST(RecordLayout, OffsetsNullBytesAndOddSizes) {
  // A field specification gives name, type, length, fixed-length flag, scale and kind, in that
  // order. String lengths leave out the terminator, which the layout adds: a dcString of 5 takes 6
  // bytes.
  const struct {
    std::vector<FieldSpec> fields;
    std::vector<uint32_t> offsets;
    int data_size, record_size, calc_data_size, calc_record_size;
  } cases[] = {
      // UTF-16 at an even offset; two null bytes; 12 is even so one pad byte.
      {{{u"A", dcInt8}, {u"W", dcWideString, 3}}, {0, 2}, 10, 13, 0, 0},
      {{{u"S", dcString, 5}}, {0}, 6, 7, 0, 0},
      // Calculated values follow the record, aligned by their absolute offset.
      {{{u"I", dcInt32}, {u"W", dcWideString, 1}, {u"C", dcInt16, 0, false, 0, fdkCalculated},
        {u"D", dcWideString, 2, false, 0, fdkCalculated}},
       {0, 4, 13, 16},
       8,
       13,
       9,
       9},
      {{{u"X", dcInt32}, {u"Y", dcInt16, 0, false, 0, fdkCalculated}}, {0, 7}, 4, 7, 2, 3},
  };
  for (const auto& c : cases) {
    TestStore s(c.fields);
    s.Open();
    for (size_t i = 0; i < c.offsets.size(); ++i) EXPECT_EQ(s.Fields()[static_cast<int>(i)]->Offset(), c.offsets[i]);
    EXPECT_EQ(s.DataSize(), c.data_size);
    EXPECT_EQ(s.RecordSize(), c.record_size);
    EXPECT_EQ(s.CalcDataSize(), c.calc_data_size);
    EXPECT_EQ(s.CalcRecordSize(), c.calc_record_size);
    // Holds for every row, whatever sizes the table lists.
    EXPECT_EQ(s.RecordSize() % 2, 1);
  }
}

TEST(RecordLayout, NullBytesSitAfterTheData) {
  TestStore s({{u"A", dcInt8}, {u"W", dcWideString, 3}});
  s.Open();
  Rec r(s);
  auto* bytes = static_cast<uint8_t*>(r.get());
  // The data size is 10, so the null byte of a field lies at 10 + FieldNo - 1. A new record starts
  // with both set to 1, meaning null.
  EXPECT_EQ(bytes[10], 1);
  EXPECT_EQ(bytes[11], 1);
  Put<int8_t>(s, 1, r, 5);
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(bytes[11], 1);
  EXPECT_TRUE(s.GetNull(2, r));
  EXPECT_FALSE(s.GetNull(1, r));
}

TEST(RecordLayout, UniqueNames) {
  // Names are compared without regard to case. An empty name becomes an underscore and a number
  // counted from 0. In the fourth row both later B fields are numbered in turn, and the A between
  // them is left alone.
  const struct {
    std::vector<const char16_t*> names;
    std::vector<String> result;
  } cases[] = {
      {{u"Name", u"NAME"}, {u"Name", u"NAME_1"}},  // the higher FieldNo is numbered
      {{u"", u"", u""}, {u"_0", u"_1", u"_2"}},
      {{u"A", u"A", u"A_1"}, {u"A", u"A_1", u"A_1_1"}},  // a new name that collides renames the later one
      {{u"B", u"A", u"B", u"B"}, {u"B", u"A", u"B_1", u"B_2"}},
      {{u"X", u"Y"}, {u"X", u"Y"}},
  };
  for (const auto& c : cases) {
    std::vector<FieldSpec> specs;
    for (const char16_t* n : c.names) specs.push_back({n, dcInt32});
    TestStore s(specs);
    s.Open();
    EXPECT_EQ(NamesOf(s), c.result);
  }
}

TEST(FieldAccess, ScalarsTravelInTheirExchangeForm) {
  TestStore s({{u"I8", dcInt8},
               {u"I16", dcInt16},
               {u"I32", dcInt32},
               {u"I64", dcInt64},
               {u"U16", dcUInt16},
               {u"U32", dcUInt32},
               {u"B", dcBoolean},
               {u"F", dcFloat},
               {u"C", dcCurrency},
               {u"BCD", dcBCD},
               {u"FMT", dcFMTBCD},
               {u"TS", dcSQLTimeStamp},
               {u"BY", dcBytes, 4},
               {u"G", dcGuid, 38}});
  s.Open();
  Rec r(s);
  Put<int8_t>(s, 1, r, -5);
  Put<int16_t>(s, 2, r, -300);
  Put<int32_t>(s, 3, r, 123456789);
  Put<int64_t>(s, 4, r, int64_t{-1} << 40);
  Put<uint16_t>(s, 5, r, 65535);
  Put<uint32_t>(s, 6, r, 4000000000u);
  Put<int16_t>(s, 7, r, 7);  // any non-zero is true
  Put<double>(s, 8, r, 2.5);
  Put<double>(s, 9, r, -1.25);
  // A dcBCD value travels as a whole number of ten-thousandths: 123450000 is 12345, just as 25000
  // reads as 2.5 in ComparisonView.
  Put<int64_t>(s, 10, r, 123450000);
  // The braces zero the unused fraction bytes; the comparison further down covers the whole
  // structure, so they need known values.
  platform::TBcd bcd{};
  bcd.Precision = 5;
  bcd.SignSpecialPlaces = 0x82;
  bcd.Fraction[0] = 0x12;
  bcd.Fraction[1] = 0x34;
  s.PutField(11, r, &bcd);
  const platform::TSQLTimeStamp ts{2024, 2, 29, 23, 59, 58, 999};
  s.PutField(12, r, &ts);
  // The leading zero shows that a dcBytes value is copied by length and not ended by a terminator.
  const uint8_t bytes[4] = {0, 1, 0xFE, 0xFF};
  s.PutField(13, r, bytes);
  // A GUID travels as text; the length of 38 counts the braces and hyphens.
  s.PutField(14, r, "{F19D8C39-5558-3849-A652-87CEE0C6DA7E}");

  EXPECT_EQ(Get<int8_t>(s, 1, r), -5);
  EXPECT_EQ(Get<int16_t>(s, 2, r), -300);
  EXPECT_EQ(Get<int32_t>(s, 3, r), 123456789);
  EXPECT_EQ(Get<int64_t>(s, 4, r), int64_t{-1} << 40);
  EXPECT_EQ(Get<uint16_t>(s, 5, r), 65535);
  EXPECT_EQ(Get<uint64_t>(s, 6, r), 4000000000u);  // zero-extended to 8 bytes
  // The stored number comes back as it was put in, not reduced to 1.
  EXPECT_EQ(Get<int16_t>(s, 7, r), 7);
  EXPECT_EQ(Get<double>(s, 8, r), 2.5);
  EXPECT_EQ(Get<double>(s, 9, r), -1.25);
  EXPECT_EQ(Get<int64_t>(s, 10, r), 123450000);
  const auto bcd_out = Get<platform::TBcd>(s, 11, r);
  EXPECT_EQ(std::memcmp(&bcd_out, &bcd, sizeof bcd), 0);
  const auto ts_out = Get<platform::TSQLTimeStamp>(s, 12, r);
  EXPECT_EQ(std::memcmp(&ts_out, &ts, sizeof ts), 0);
  uint8_t bytes_out[4] = {};
  bool blank;
  s.GetField(13, r, bytes_out, blank);
  EXPECT_EQ(std::memcmp(bytes_out, bytes, 4), 0);
  EXPECT_EQ(GetText(s, 14, r), "{F19D8C39-5558-3849-A652-87CEE0C6DA7E}");
  // Each put also cleared the null byte of its field.
  for (int i = 1; i <= s.FieldCount(); ++i) EXPECT_FALSE(s.GetNull(i, r)) << i;
}

TEST(FieldAccess, DatesInTheirExchangeFormats) {
  TestStore s({{u"D", dcDate}, {u"T", dcTime}, {u"DT", dcDateTime}});
  s.Open();
  Rec r(s);
  // Reads the stored double straight from the record, past GetField, to show the inner form: days
  // since 30 Dec 1899 with the time as a fraction. It uses memcpy because an offset need not be
  // aligned for a double.
  const auto stored = [&](int field_no) {
    double v;
    std::memcpy(&v, static_cast<uint8_t*>(r.get()) + s.Fields()[field_no - 1]->Offset(), 8);
    return v;
  };
  // The exchange day number of 30 Dec 1899 is 693594, so this is stored as 45000. Six hours are a
  // quarter of a day, 0.25, and the third value is day 2 plus 18 hours, 2.75, once its 0.4 ms are
  // rounded away.
  Put<int32_t>(s, 1, r, 693594 + 45000);  // day number
  Put<int32_t>(s, 2, r, 6 * 3600000);      // milliseconds since midnight
  Put<double>(s, 3, r, (693594.0 + 2) * 86400000.0 + 18 * 3600000.0 + 0.4);  // rounds to whole ms
  EXPECT_EQ(stored(1), 45000.0);
  EXPECT_EQ(stored(2), 0.25);
  EXPECT_EQ(stored(3), 2.75);
  EXPECT_EQ(Get<int32_t>(s, 1, r), 693594 + 45000);
  EXPECT_EQ(Get<int32_t>(s, 2, r), 6 * 3600000);
  EXPECT_EQ(Get<double>(s, 3, r), (693594.0 + 2) * 86400000.0 + 18 * 3600000.0);

  // Before 30 Dec 1899 the time is subtracted: -1.25 is 29 Dec 1899 06:00.
  Put<double>(s, 3, r, (693593.0) * 86400000.0 + 6 * 3600000.0);
  EXPECT_EQ(stored(3), -1.25);

  // Day numbers below 1 are no date.
  EXPECT_THROW(Put<int32_t>(s, 1, r, 0), platform::EConvertError);
  EXPECT_EQ(Get<int32_t>(s, 1, r), 693594 + 45000);  // the old value stays
  // Nor are millisecond counts whose day no time stamp holds.
  Put<double>(s, 3, r, 693596.5 * 86400000.0);
  // NaN and the infinities are no number of days, 9.3e18 is more than a signed 64-bit integer
  // holds, and the last entry is day 2147483648, one more than a signed 32-bit day number can be.
  // After each refusal the earlier value, 693596.5 - 693594 = 2.5, is still stored.
  for (const double ms : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 9.3e18, 2147483648.0 * 86400000.0}) {
    EXPECT_THROW(Put<double>(s, 3, r, ms), platform::EConvertError) << ms;
    EXPECT_EQ(stored(3), 2.5) << ms;
  }
  Put<double>(s, 3, r, 2147483646.0 * 86400000.0);  // far, but a day there is
  EXPECT_EQ(Get<double>(s, 3, r), 2147483646.0 * 86400000.0);
}

// A time field counts milliseconds of one day: the day's end the server
// keeps (24:00:00, stored as a whole day) and a time rounding up to it read
// as the day's last millisecond, not as its first.
TEST(FieldAccess, TheDaysEndReadsAsTheLastMillisecondOfTheDay) {
  TestStore s({{u"T", dcTime}});
  s.Open();
  Rec r(s);
  // In the second row the time is 86399999.999 ms, which would round to 86400000, a full day, and
  // so is held at 86399999. The third is 86399999.4 ms and gets there by plain rounding.
  const struct {
    double stored;
    int32_t ms;
  } cases[] = {
      {1.0, 86399999},                                  // 24:00:00
      {86399.999999 / 86400, 86399999},                 // 23:59:59.999999
      {86399.9994 / 86400, 86399999},                   // the last millisecond, rounded down
      {0.5, 43200000},                                  // noon
      {0.0, 0},                                         // midnight
  };
  for (const auto& t : cases) {
    // Written directly, since the point is how given stored values read. A direct write does not
    // touch the null byte, so it is cleared separately.
    std::memcpy(static_cast<uint8_t*>(r.get()) + s.Fields()[0]->Offset(), &t.stored, 8);
    s.SetNull(1, r, false);
    EXPECT_EQ(Get<int32_t>(s, 1, r), t.ms) << t.stored;
  }
}

TEST(FieldAccess, StringsAreBoundedTrimmedAndNullWhenEmpty) {
  TestStore s({{u"S", dcString, 3},
               {u"F", dcString, 5, true},
               {u"W", dcWideString, 3},
               {u"V", dcVarBytes, 4},
               {u"FW", dcWideString, 5, true},
               {u"XS", dcExtString, 3},
               {u"XW", dcExtWideString, 3},
               {u"XV", dcExtVarBytes, 4}});
  s.Open();
  Rec r(s);
  s.PutField(1, r, "abcdef");
  EXPECT_EQ(GetText(s, 1, r), "abc");
  s.PutField(2, r, "ab   ");
  EXPECT_EQ(GetText(s, 2, r), "ab   ");
  // Trimming happens on reading: the record is unchanged, yet the same value now comes back
  // without its trailing blanks. The setting stays on for the rest of the test.
  s.SetTrimFixedChar(true);
  EXPECT_EQ(GetText(s, 2, r), "ab");
  {
    // What the caller's buffer held past a shorter value does not stop the trim.
    s.PutField(2, r, "ab ");
    char text[8];
    std::memset(text, 'X', sizeof text);
    bool blank;
    s.GetField(2, r, text, blank);
    EXPECT_STREQ(text, "ab");
    s.PutField(5, r, u"\u0436 ");
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'X');
    s.GetField(5, r, wide, blank);
    EXPECT_EQ(String(wide), u"\u0436");
  }
  s.PutField(1, r, "x  ");
  EXPECT_EQ(GetText(s, 1, r), "x  ");  // TrimVarChar is separate
  s.SetTrimVarChar(true);
  EXPECT_EQ(GetText(s, 1, r), "x");
  s.PutField(3, r, u"\u0436\u0430\u0431\u0430");
  EXPECT_EQ(GetWide(s, 3, r), u"\u0436\u0430\u0431");

  // Heap text is bounded by the field too, so that a reader's buffer holds it.
  s.PutField(6, r, "abcdef");
  EXPECT_EQ(GetText(s, 6, r), "abc");
  // Four UTF-16 units for a field of three. A cut after the third would split the last character's
  // pair, so just two are kept.
  s.PutField(7, r, u"ab\U0001F600");
  EXPECT_EQ(GetWide(s, 7, r), u"ab");

  // A heap text the driver stored longer than its field reads as the field
  // holds it.
  for (const int field_no : {6, 7}) {
    const TFieldDesc* fd = s.Fields().Items(field_no - 1);
    const bool wide = fd->DataType() == dcExtWideString;
    // Sizes are in bytes and include the terminator: seven units of two bytes, or seven single
    // bytes. PutField cannot set this up, because it cuts the text to the field.
    void* long_text = s.StringHeap().NewBuf(wide ? 14 : 7);
    if (wide)
      std::memcpy(long_text, u"abcdef", 14);
    else
      std::memcpy(long_text, "abcdef", 7);
    // Lets go of the buffer the slot still holds before the next line overwrites its pointer;
    // otherwise that reference would be lost.
    s.PutField(field_no, r, nullptr);
    Marshal::WriteIntPtr(r.get(), static_cast<int>(fd->Offset()), long_text);
    s.SetNull(field_no, r, false);
    if (wide)
      EXPECT_EQ(GetWide(s, field_no, r), u"abc");
    else
      EXPECT_EQ(GetText(s, field_no, r), "abc");
  }

  // Empty strings are null unless enabled.
  s.PutField(1, r, "");
  EXPECT_TRUE(s.GetNull(1, r));
  s.PutField(3, r, u"");
  EXPECT_TRUE(s.GetNull(3, r));
  s.SetEnableEmptyStrings(true);
  s.PutField(1, r, "");
  EXPECT_FALSE(s.GetNull(1, r));
  EXPECT_EQ(GetText(s, 1, r), "");
  // A null pointer means null even while empty strings are enabled.
  s.PutField(1, r, nullptr);
  EXPECT_TRUE(s.GetNull(1, r));

  // A stored length never exceeds the field.
  const uint8_t var[12] = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  s.PutField(4, r, var);
  uint8_t out[12] = {};
  bool blank;
  s.GetField(4, r, out, blank);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[5], 4);
  EXPECT_EQ(out[6], 0);
  // In the heap as well: a reader's buffer of the field's size holds it.
  s.PutField(8, r, var);
  uint8_t heap_out[12] = {};
  s.GetField(8, r, heap_out, blank);
  EXPECT_EQ(heap_out[0], 4);
  EXPECT_EQ(heap_out[5], 4);
  EXPECT_EQ(heap_out[6], 0);
}

// The in-place text read answers what GetField writes into a zeroed buffer
// of the field's data size, for every trim setting, nulls and blank text.
TEST(FieldAccess, InPlaceTextMatchesTheCopy) {
  TestStore s({{u"S", dcString, 5}, {u"F", dcString, 5, true}, {u"X", dcExtString, 10}, {u"W", dcWideString, 5}});
  s.Open();
  Rec r(s);
  const char* values[] = {"ab", "ab   ", "   ", "abcde", "a b  ", nullptr};
  for (const bool trim_fixed : {false, true}) {
    for (const bool trim_var : {false, true}) {
      s.SetTrimFixedChar(trim_fixed);
      s.SetTrimVarChar(trim_var);
      for (const char* value : values) {
        for (int field_no = 1; field_no <= 3; ++field_no) {
          SCOPED_TRACE(std::string(value ? value : "<null>") + " field " + std::to_string(field_no) +
                       (trim_fixed ? " trim fixed" : "") + (trim_var ? " trim var" : ""));
          s.PutField(field_no, r, value);
          // Room for the text and a terminator, which is the buffer size a GetField caller would
          // provide.
          const size_t dest_size = s.Fields().Items(field_no - 1)->Length() + 1u;
          std::string_view text;
          bool is_null = false;
          // Stops the test on a refusal, since the text would then not be valid to compare.
          ASSERT_TRUE(s.GetFieldText(field_no, r, dest_size, text, is_null));
          EXPECT_EQ(is_null ? std::string("<null>") : std::string(text), GetText(s, field_no, r));
        }
      }
    }
  }
  // Wide text, and a heap text the buffer would not hold, are left to GetField.
  std::string_view text;
  bool is_null = false;
  s.PutField(4, r, u"ab");
  // Twelve bytes would hold five units and a terminator, so it is the type that is refused here
  // and not the size.
  EXPECT_FALSE(s.GetFieldText(4, r, 12, text, is_null));
  s.PutField(3, r, "abcdef");
  // Six characters and a terminator need 7 bytes: a size of 6 is turned down and 7 accepted.
  EXPECT_FALSE(s.GetFieldText(3, r, 6, text, is_null));
  EXPECT_TRUE(s.GetFieldText(3, r, 7, text, is_null));
  EXPECT_EQ(text, "abcdef");
}

namespace {

// Turns on the conversion of line ends when text is read.
class EolStore : public TestStore {
 public:
  using TestStore::TestStore;
  bool NeedConvertEOL() override { return true; }
};

}  // namespace

TEST(FieldAccess, LineEndsConvertedOnRead) {
  EolStore s({{u"S", dcString, 4}, {u"S3", dcString, 3}, {u"X", dcExtString, 10}, {u"W", dcWideString, 6}});
  s.Open();
  Rec r(s);
  s.PutField(1, r, "a\nb");
  s.PutField(2, r, "a\nb");
  // Mixes both kinds of line end: the pair that is already complete stays as it is, and the lone
  // line feed gains a carriage return.
  s.PutField(3, r, "1\r\n2\n3");
  s.PutField(4, r, u"\nx\r\ny");
  // Converting makes this one character longer, 4 in all, which just fits the field; the same text
  // in the field of 3 loses its last letter.
  EXPECT_EQ(GetText(s, 1, r), "a\r\nb");
  EXPECT_EQ(GetText(s, 2, r), "a\r\n");  // the copy ends at Length characters
  EXPECT_EQ(GetText(s, 3, r), "1\r\n2\r\n3");
  EXPECT_EQ(GetWide(s, 4, r), u"\r\nx\r\ny");
  // Text with line ends to convert is not read in place.
  std::string_view text;
  bool is_null = false;
  // A size of 5 would hold the converted text, so the refusal comes from the line end.
  EXPECT_FALSE(s.GetFieldText(1, r, 5, text, is_null));
}

// A UTF-16 field of length n keeps whole characters: a cut that would fall
// inside a surrogate pair moves before it, however the value arrives (a
// driver's native write, a variant, a line-end converting read).
TEST(FieldAccess, Utf16FieldsAreCutBeforeASurrogatePair) {
  const String smile = u"\U0001F600";  // D83D DE00
  // The emoji takes two units. After "ab" it would need units 3 and 4, so it is dropped whole;
  // after "a" it takes units 2 and 3 and stays.
  const struct {
    String value;
    String stored;  // in a field of length 3
  } cases[] = {
      {u"ab" + smile, u"ab"},
      {u"a" + smile + u"b", u"a" + smile},
      {smile + smile, smile},
      {u"abc" + smile, u"abc"},
      {u"a\xD83D", u"a\xD83D"},  // a lone half that fits stays as it is
  };
  TestStore s({{u"W", dcWideString, 3}});
  s.Open();
  Rec r(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.value));
    s.PutField(1, r, c.value.c_str());
    EXPECT_EQ(GetWide(s, 1, r), c.stored);
    // The variant route must cut at the same place as the native write above.
    s.PutFieldAsVariant(1, r, platform::Variant(c.value));
    EXPECT_EQ(GetWide(s, 1, r), c.stored);
  }
  // Reading with line ends converted: "\n" + smile grows to four units.
  EolStore eol({{u"W", dcWideString, 3}});
  eol.Open();
  Rec e(eol);
  eol.PutField(1, e, (u"\n" + smile).c_str());
  // The converted text is carriage return, line feed and the pair; cutting at three units would
  // split the pair, so the cut moves back to two.
  EXPECT_EQ(GetWide(eol, 1, e), u"\r\n");
  // Through the dataset's string field.
  test::TTestTable t({{u"W", dcWideString, 3}});
  t.Open();
  t.Append();
  t.FieldByName(u"W")->SetAsString(u"ab" + smile);
  t.Post();
  EXPECT_EQ(t.FieldByName(u"W")->AsString(), u"ab");
}

TEST(FieldAccess, FloatsRoundToScaleUnlessFromTheDatabase) {
  // A scale of 0 means no rounding, as the last check below shows.
  TestStore s({{u"F2", dcFloat, 0, false, 2}, {u"F0", dcFloat, 0, false, 0}});
  s.Open();
  Rec r(s);
  Put<double>(s, 1, r, 1.23456);
  EXPECT_EQ(Get<double>(s, 1, r), 1.23);
  Put<double>(s, 1, r, 2.675);  // binary 2.67499999... shows as 2.67 at 18 digits
  EXPECT_EQ(Get<double>(s, 1, r), 2.67);
  // This value is exact in binary and so a true half, which makes it a fair test of the rounding
  // direction.
  Put<double>(s, 1, r, -0.125);
  EXPECT_EQ(Get<double>(s, 1, r), -0.13);  // halves away from zero
  Put<double>(s, 1, r, 1.23456, true);
  EXPECT_EQ(Get<double>(s, 1, r), 1.23456);
  Put<double>(s, 2, r, 1.23456);
  EXPECT_EQ(Get<double>(s, 2, r), 1.23456);
}

TEST(FieldAccess, HeapStringsAreCountedReferences) {
  TestStore s({{u"X", dcExtString, 20}, {u"W", dcExtWideString, 20}, {u"B", dcExtVarBytes, 20}});
  s.Open();
  EXPECT_TRUE(s.HasComplexFields());
  Rec a(s);
  s.PutField(1, a, "heap text");
  s.PutField(2, a, u"\u0436\u0430");
  const uint8_t bytes[5] = {3, 0, 7, 8, 9};
  s.PutField(3, a, bytes);
  EXPECT_EQ(GetText(s, 1, a), "heap text");
  EXPECT_EQ(GetWide(s, 2, a), u"\u0436\u0430");
  uint8_t out[8] = {};
  bool blank;
  s.GetField(3, a, out, blank);
  EXPECT_EQ(std::memcmp(out, bytes, 5), 0);

  // Reads the raw heap pointer in the record, so that the test can tell a shared buffer from a
  // copied one.
  const auto slot = [&](void* rec, int field_no) {
    return Marshal::ReadIntPtr(rec, s.Fields()[field_no - 1]->Offset());
  };
  void* text = slot(a, 1);
  s.AddRefComplexFields(a);
  // Counts start from 100: a buffer with one owner shows 101, a second reference makes 102, and
  // 100 means that nobody refers to it.
  EXPECT_EQ(TStringHeap::BufRefCount(text), 102);
  s.FreeComplexFields(a, true);  // one reference less, slot kept
  EXPECT_EQ(TStringHeap::BufRefCount(text), 101);
  EXPECT_EQ(slot(a, 1), text);

  // A copy gets buffers of its own.
  Rec b(s, false);
  // The record was made without its complex fields, so they have to be created before anything is
  // copied into them.
  s.CreateComplexFields(b, false);
  s.CopyComplexFields(a, b, false);
  EXPECT_NE(slot(b, 1), text);
  EXPECT_EQ(std::string(static_cast<char*>(slot(b, 1))), "heap text");
  EXPECT_THROW(s.CopyComplexFields(a, b, true), platform::EAssertionFailed);
  s.FreeComplexFields(b, true);
  EXPECT_EQ(slot(b, 1), nullptr);  // the last reference empties the slot

  // Overwriting releases the old buffer: it is handed out again.
  s.PutField(1, a, "next");
  EXPECT_EQ(TStringHeap::BufRefCount(text), 100);
}

// 70,000 records copied from one share its heap values; the reference field
// holds 16 bits, so past it a record gets a copy of its own.
TEST(FieldAccess, HeapValuesSharedByManyRecordsStayIntact) {
  TestStore s({{u"X", dcExtString, 20}, {u"L", dcExtString, 3000}, {u"W", dcExtWideString, 20},
               {u"B", dcExtVarBytes, 20}});
  s.Open();
  Rec a(s);
  const std::string longText(2500, 'q');
  s.PutField(1, a, "shared");
  s.PutField(2, a, longText.c_str());
  s.PutField(3, a, u"\u0436\U0001F600");
  const uint8_t bytes[5] = {3, 0, 7, 8, 9};
  s.PutField(4, a, bytes);
  const auto slot = [&](void* rec, int field_no) {
    return Marshal::ReadIntPtr(rec, s.Fields()[field_no - 1]->Offset());
  };
  void* const first = slot(a, 1);

  // More than the 65535 that 16 bits can count, so the limit is passed on the way.
  constexpr int kCopies = 70000;
  const auto size = static_cast<size_t>(s.RecordSize());
  std::vector<uint8_t> copies(size * kCopies);
  for (int i = 0; i < kCopies; ++i) {
    // A byte copy duplicates the pointers without counting them, so the reference call has to
    // follow at once. Near the limit that call may also change the slots of the copy, which is why
    // it is given the copy and not the original.
    std::memcpy(&copies[size * i], a.get(), size);
    s.AddRefComplexFields(&copies[size * i]);
  }
  // Checks a sample of 71 records. The steps run up to index 69790, so records past the limit are
  // among them.
  for (int i = 0; i < kCopies; i += 997) {
    void* rec = &copies[size * i];
    ASSERT_EQ(GetText(s, 1, rec), "shared") << i;
    ASSERT_EQ(std::string(static_cast<char*>(slot(rec, 2))), longText) << i;
    ASSERT_EQ(GetWide(s, 3, rec), u"\u0436\U0001F600") << i;
    uint8_t out[8] = {};
    bool blank;
    s.GetField(4, rec, out, blank);
    ASSERT_EQ(std::memcmp(out, bytes, 5), 0) << i;
  }
  // The last copy lies beyond the limit and therefore has a buffer of its own.
  EXPECT_NE(slot(&copies[size * (kCopies - 1)], 1), first);
  // Gives back what each copy holds, shared or its own. A reference counted twice or missed would
  // show in the count checked next.
  for (int i = 0; i < kCopies; ++i) s.FreeComplexFields(&copies[size * i], true);
  EXPECT_EQ(TStringHeap::BufRefCount(first), 101);  // the original's own reference
  EXPECT_EQ(GetText(s, 1, a), "shared");
}

TEST(FieldAccess, BlobFieldsAndObjects) {
  TestStore s({{u"ID", dcInt32}, {u"M", dcMemo}, {u"WM", dcWideMemo}, {u"B", dcBlob}});
  s.Open();
  Rec r(s);
  TSharedObject* obj = s.GetObject(2, r);
  auto* memo = dynamic_cast<TCompressedBlob*>(obj);
  ASSERT_NE(memo, nullptr);
  EXPECT_FALSE(memo->IsUnicode());
  EXPECT_TRUE(memo->RollbackEnabled());
  EXPECT_TRUE(static_cast<TBlob*>(s.GetObject(3, r))->IsUnicode());

  try {
    (void)s.GetObject(1, r);
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Field is not BLOB");
  }

  // A null byte over a blob holding data reads as not null and is cleared.
  EXPECT_TRUE(s.GetNull(2, r));
  memo->SetAsAnsiString("text");
  // The blob was written directly, not through the store, so the null byte of field 2 still says
  // null. GetNull notices the content and corrects the byte, which means that this query can
  // change the record.
  EXPECT_EQ(static_cast<uint8_t*>(r.get())[s.DataSize() + 1], 1);
  EXPECT_FALSE(s.GetNull(2, r));
  EXPECT_EQ(static_cast<uint8_t*>(r.get())[s.DataSize() + 1], 0);
  // Setting it null clears the content.
  s.SetNull(2, r, true);
  EXPECT_EQ(memo->GetSize(), 0u);
  EXPECT_TRUE(s.GetNull(2, r));

  // Made without blob objects, so there is nothing for GetObject to return or for
  // AddRefComplexFields to count.
  Rec empty(s, false);
  EXPECT_THROW((void)s.GetObject(2, empty), platform::EAssertionFailed);
  EXPECT_THROW(s.AddRefComplexFields(empty), platform::EAssertionFailed);
}

TEST(FieldAccess, ComparisonView) {
  TestStore s({{u"D", dcDate}, {u"BY", dcBytes, 3}, {u"BCD", dcBCD}, {u"X", dcExtString, 10}, {u"M", dcMemo},
               {u"I", dcInt32}});
  s.Open();
  Rec r(s);
  Put<int32_t>(s, 1, r, 693594 + 10);
  const uint8_t bytes[3] = {1, 2, 3};
  s.PutField(2, r, bytes);
  Put<int64_t>(s, 3, r, 25000);
  s.PutField(4, r, "heap");
  static_cast<TBlob*>(s.GetObject(5, r))->SetAsAnsiString("memo");
  Put<int32_t>(s, 6, r, 9);

  for (int i = 1; i <= 6; ++i) {
    TDataTypeCode type;
    bool blank;
    bool native;
    // A native result points at memory the store still owns. Otherwise the value was converted
    // into a new block, which the caller has to free, as the end of the loop does.
    void* p = s.GetFieldBuf(r, s.Fields()[i - 1], type, blank, native);
    ASSERT_FALSE(blank);
    switch (i) {
      case 1:
        EXPECT_FALSE(native);
        EXPECT_EQ(BitConverter::ToDouble(p, 0), 10.0);
        break;
      case 2:
        EXPECT_FALSE(native);
        // The converted form puts a two-byte length before the data, so offset 3 is the second
        // data byte, 2.
        EXPECT_EQ(Marshal::ReadInt16(p), 3);
        EXPECT_EQ(Marshal::ReadByte(p, 3), 2);
        break;
      case 3:
        EXPECT_EQ(BitConverter::ToDouble(p, 0), 2.5);
        break;
      case 4:
        EXPECT_TRUE(native);
        // The heap type is reported as the plain string type, so a comparison needs no case of its
        // own for it.
        EXPECT_EQ(type, dcString);
        EXPECT_STREQ(static_cast<char*>(p), "heap");
        break;
      case 5:
        EXPECT_FALSE(native);
        EXPECT_EQ(type, dcString);
        // The content of the memo arrives as a terminated string in a block of its own.
        EXPECT_STREQ(static_cast<char*>(p), "memo");
        break;
      case 6:
        EXPECT_TRUE(native);
        EXPECT_EQ(Marshal::ReadInt32(p), 9);
        break;
    }
    if (!native) Marshal::FreeHGlobal(p);
  }
}

namespace {

// A composite value keeping its attributes in a map of paths.
class MapObject : public TDBObject {
 public:
  std::map<String, int32_t> values;
  void GetAttributeValue(const String& name, void*& value_buf, bool& is_blank, bool& native_buffer) override {
    auto it = values.find(name);
    is_blank = it == values.end();
    // The pointer leads into the map, so the caller must not free it, and it stays valid until
    // that entry is erased.
    native_buffer = true;
    value_buf = is_blank ? nullptr : &it->second;
  }
  void SetAttributeValue(const String& name, const void* value_buf) override {
    // A null buffer removes the entry, which is how an attribute becomes null.
    if (value_buf == nullptr)
      values.erase(name);
    else
      values[name] = *static_cast<const int32_t*>(value_buf);
  }
  bool GetAttrIsNull(const String& name) override { return !values.contains(name); }
};

// Builds a layout with one composite field, stored as a pointer, and lets AddObjectFieldDescs
// append descriptors for the type's attributes below it.
class ObjectStore : public TestStore {
 public:
  ObjectStore(TObjectType* type) : TestStore({}), type_(type) {}

 protected:
  void InternalInitFields() override {
    std::unique_ptr<TFieldDesc> d = GetFieldDescType()();
    d->SetName(u"OBJ");
    d->SetActualName(u"OBJ");
    d->SetDataType(type_->DataType());
    d->SetSize(sizeof(void*));
    d->SetObjectType(type_);
    d->SetFieldNo(1);
    // Ownership moves to the list, and the returned pointer serves as the parent of the child
    // descriptors.
    TFieldDesc* parent = Fields().Add(std::move(d));
    AddObjectFieldDescs(type_, parent);
  }

 private:
  TObjectType* type_;
};

// The caller owns the returned type and gives it up with Release.
TObjectType* NewType(const char16_t* name, TDataTypeCode type, int size) {
  auto* t = new TObjectType;
  t->SetName(name);
  t->SetDataType(type);
  t->SetSize(size);
  return t;
}

void AddAttr(TObjectType* t, const char16_t* name, TDataTypeCode type, TObjectType* object_type = nullptr) {
  auto a = std::make_unique<TAttribute>();
  a->SetName(name);
  a->SetDataType(type);
  a->SetSize(DefaultFieldSize(type, 0));
  a->SetObjectType(object_type);
  t->AddAttribute(std::move(a));
}

}  // namespace

TEST(ChildFields, DescriptorsForCompositeTypes) {
  TObjectType* point = NewType(u"POINT", dcObject, 0);
  AddAttr(point, u"X", dcInt32);
  AddAttr(point, u"Y", dcInt32);
  // For an array type the size is the number of elements, here two, and the single attribute
  // describes each of them.
  TObjectType* path = NewType(u"PATH", dcArray, 2);
  AddAttr(path, u"ELEMENT", dcObject, point);
  TObjectType* shape = NewType(u"SHAPE", dcObject, 0);
  AddAttr(shape, u"ID", dcInt32);
  AddAttr(shape, u"POINTS", dcArray, path);
  // The two types are still needed when the store opens, so the attributes must keep references of
  // their own for these releases to be in order.
  point->Release();
  path->Release();

  ObjectStore s(shape);
  s.Open();
  std::vector<String> actual;
  for (const auto& f : s.Fields()) actual.push_back(f->ActualName());
  // Descriptors are listed depth first, each parent before its children, and an array element that
  // is an object gets an entry before its attributes.
  EXPECT_EQ(actual, (std::vector<String>{u"OBJ", u"OBJ.ID", u"OBJ.POINTS", u"OBJ.POINTS[0]", u"OBJ.POINTS[0].X",
                                         u"OBJ.POINTS[0].Y", u"OBJ.POINTS[1]", u"OBJ.POINTS[1].X",
                                         u"OBJ.POINTS[1].Y"}));
  EXPECT_EQ(s.DataSize(), static_cast<int>(sizeof(void*)));  // children take no room
  EXPECT_EQ(s.FindField(u"obj.points[1].y")->FieldNo(), 9);

  // Child values go through the composite value by their path.
  Rec r(s);
  auto* value = new MapObject;
  // The composite field lies at offset 0, so the pointer is written there directly.
  Marshal::WriteIntPtr(r.get(), 0, value);
  const int32_t y = 42;
  s.PutField(9, r, &y);
  // The path given to the composite value leaves out the name of the root field.
  EXPECT_EQ(value->values.count(u"POINTS[1].Y"), 1u);
  EXPECT_FALSE(s.GetNull(9, r));
  EXPECT_EQ(Get<int32_t>(s, 9, r), 42);
  // Field 8 is OBJ.POINTS[1].X, which was never set.
  EXPECT_TRUE(s.GetNull(8, r));
  s.SetNull(9, r, true);
  EXPECT_TRUE(s.GetNull(9, r));
  value->Release();
  shape->Release();
}

TEST(ChildFields, ArraysAreCappedAtAHundredElements) {
  for (const bool sparse : {false, true}) {
    TObjectType* big = NewType(u"BIG", dcArray, 500);
    AddAttr(big, u"ELEMENT", dcInt32);
    ObjectStore s(big);
    s.SetSparseArrays(sparse);
    s.Open();
    // The extra one is the array field itself. It takes index 0, so element 99 is at index 100; a
    // sparse store describes just the first element.
    EXPECT_EQ(s.FieldCount(), 1 + (sparse ? 1 : 100));
    EXPECT_EQ(s.Fields()[sparse ? 1 : 100]->Name(), sparse ? u"[0]" : u"[99]");
    s.Close();
    big->Release();
  }
}

TEST(StoreLifecycle, OpenCloseAndPrepare) {
  TestStore s({{u"A", dcInt32}});
  s.Open();
  s.Open();  // already active: nothing
  EXPECT_EQ(s.internal_open_calls, 1);
  EXPECT_TRUE(s.Active());
  s.Close();
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.FieldCount(), 0);  // not prepared: descriptors go at Close
  s.Close();                     // clean-up again, InternalClose not called
  EXPECT_EQ(s.internal_close_calls, 1);

  // Preparing creates the descriptors ahead of opening and ties their life to UnPrepare instead of
  // Close.
  s.Prepare();
  s.Open();
  s.Close();
  EXPECT_EQ(s.FieldCount(), 1);  // prepared: descriptors stay
  s.UnPrepare();
  EXPECT_EQ(s.FieldCount(), 0);
  s.UnPrepare();  // not prepared: nothing

  s.fail_open = true;
  EXPECT_THROW(s.Open(), platform::Exception);
  EXPECT_FALSE(s.Active());
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
}

namespace {

// The filter fails after the driver part has opened, so the counters can show whether the store
// undid both.
class BadFilterStore : public TestStore {
 public:
  BadFilterStore() : TestStore({{u"A", dcInt32}}) {}
  int filters_freed = 0;

 protected:
  void CreateFilterExpression() override { throw platform::Exception(u"Illegal filter expression"); }
  void FreeFilterExpression() override { ++filters_freed; }
};

}  // namespace

TEST(StoreLifecycle, AFilterThatFailsAtOpenClosesAgain) {
  BadFilterStore s;
  EXPECT_THROW(s.Open(), platform::Exception);
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.internal_open_calls, 1);
  EXPECT_EQ(s.internal_close_calls, 1);
  EXPECT_EQ(s.filters_freed, 1);
  EXPECT_EQ(s.RecordCount(), 0);
}

namespace {

// Loads rows holding a heap string and a memo while it opens; opening or
// closing can be made to fail after that.
class LoadingStore : public TestStore {
 public:
  LoadingStore() : TestStore({{u"ID", dcInt32}, {u"NAME", dcExtString, 20}, {u"MEMO", dcMemo}}) {}
  bool fail_after_rows = false;
  bool fail_close = false;

 protected:
  void InternalOpen(bool disable_init_fields) override {
    // The fields have to exist before rows can be appended, so the inherited open goes first.
    TestStore::InternalOpen(disable_init_fields);
    for (int i = 1; i <= 3; ++i)
      dataaccess::test::AppendValues(*this, {i, platform::String(u"name ") + u"абв😀", platform::String(200, u'm')});
    if (fail_after_rows) throw platform::Exception(u"fetch failed");
  }
  void InternalClose() override {
    // The inherited close runs first, so the failure comes after the driver part has done its
    // work.
    TestStore::InternalClose();
    if (fail_close) throw platform::Exception(u"close failed");
  }
};

}  // namespace

// A store that fails while opening or closing ends closed, without its
// rows, values or filter (the sanitizer sees any value left behind), and
// opens again cleanly.
TEST(StoreLifecycle, FailuresWhileOpeningOrClosingLeaveNothingBehind) {
  struct Case {
    const char* what;
    bool fail_after_rows;
    const char16_t* filter;
    bool fail_close;
  };
  const Case cases[] = {
      {"rows fetched, then the driver fails", true, u"", false},
      {"rows fetched, then the filter text does not parse", false, u"ID = = 1", false},
      {"the driver fails to close", false, u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadingStore s;
    s.fail_after_rows = c.fail_after_rows;
    s.fail_close = c.fail_close;
    // Accepted here even when the text does not parse; the error appears at Open.
    s.SetFilterText(c.filter);
    // A failing close needs a successful open first, so this case takes a path of its own.
    if (c.fail_close) {
      s.Open();
      EXPECT_EQ(s.RecordCount(), 3);
      EXPECT_THROW(s.Close(), platform::Exception);
    } else {
      EXPECT_THROW(s.Open(), platform::Exception);
    }
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.RecordCount(), 0);
    EXPECT_EQ(s.FirstItem(), nullptr);
    EXPECT_FALSE(s.IsFilterActive());
    EXPECT_TRUE(s.Bof() && s.Eof());
    // The same store is used again, to show that the failure left it usable.
    s.fail_after_rows = s.fail_close = false;
    s.SetFilterText(u"ID > 1");
    s.Open();
    s.FilterUpdated();  // rows fetched while opening meet the filter now
    // The rows have IDs 1, 2 and 3, of which two pass the filter.
    EXPECT_EQ(s.RecordCount(), 2);
  }
}

TEST(StoreLifecycle, AbstractRecordOperations) {
  // The base store can be created, but its record operations raise abstract errors, and it reports
  // -1 as its record count.
  TData d;
  void* buf = nullptr;
  EXPECT_THROW(d.GetRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.GetNextRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.GetPriorRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.PutRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.AppendRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.InsertRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.UpdateRecord(buf), platform::EAbstractError);
  EXPECT_THROW(d.DeleteRecord(), platform::EAbstractError);
  EXPECT_EQ(d.RecordCount(), -1);
  EXPECT_TRUE(d.Bof() && d.Eof());
}

TEST(StoreLifecycle, FieldsChangedEventsAndFieldNumbers) {
  int changed = 0;  // outlives the store, whose destructor fires the event too
  TestStore s({{u"A", dcInt32}, {u"B", dcInt32}});
  s.SetOnFieldsChanged([&] { ++changed; });
  s.Open();
  EXPECT_EQ(changed, 1);  // once for the new layout, not for the clearing before it
  // The null record is never reached, because the field number is checked first; valid numbers
  // here are 1 and 2.
  EXPECT_THROW((void)s.GetNull(3, nullptr), platform::EAssertionFailed);
  EXPECT_THROW((void)s.GetNull(0, nullptr), platform::EAssertionFailed);
  EXPECT_EQ(s.FieldByName(u"b")->FieldNo(), 2);
  EXPECT_THROW((void)s.FieldByName(u"C"), platform::Exception);
  s.Close();
  // Closing removes the descriptors of an unprepared store, and that counts as a second change.
  EXPECT_EQ(changed, 2);
}
