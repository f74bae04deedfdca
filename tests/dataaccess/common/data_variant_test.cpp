/*
 * Checks how record fields travel to and from Variant values, through GetFieldAsVariant,
 * PutFieldAsVariant and the VariantsEqual comparison. The field tests build a TestStore from
 * FieldSpecs, open it, take a Rec from it and address fields by numbers that start at 1 in spec
 * order. Larger rule sets sit in tables, whose loops give each field case a new store and record
 * so that its field starts out null. Tests that convert text or change the process-wide format
 * settings hold a scope object that puts those settings back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/mem_utils.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::FieldSpec;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;
using platform::Variant;

namespace {

Variant Bytes(std::initializer_list<uint8_t> b) {
  const std::vector<uint8_t> v(b);
  return platform::VarArrayFromBytes(v);
}

// Keeps the process format settings of a test from leaking.
class SettingsScope {
 public:
  // Takes a copy by value, because FormatSettings() gives access to the one shared object. The
  // destructor assigns the copy back, which also happens when an ASSERT macro returns early from a
  // test.
  SettingsScope() : saved_(platform::FormatSettings()) {}
  ~SettingsScope() { platform::FormatSettings() = saved_; }

 private:
  platform::TFormatSettings saved_;
};

}  // namespace

// Each case reads its field twice: first untouched, where the result must be Null, then after a
// raw PutField or a write through the blob object. Both the kind and the value of the second read
// are checked.
TEST(FieldVariants, GetGivesTheKindOfEachType) {
  SettingsScope settings;
  // Some stored forms differ from what is read back. A date is a day count offset by 693594, so
  // 693594 + 3 reads as date 3.0. A boolean is a 16-bit integer, where 2 already reads as true. A
  // BCD value is an integer scaled by 10000, so 15000 stands for 1.5. A currency field, by
  // contrast, exchanges a double and reads as varDouble, not varCurrency.
  const struct {
    FieldSpec field;
    std::function<void(TData&, void*)> put;  // the value in its exchange form
    platform::TVarType kind;
    Variant expected;
  } cases[] = {
      {{u"S", dcString, 5}, [](TData& d, void* r) { d.PutField(1, r, "ab  "); }, platform::varString, Variant(std::string("ab  "))},
      {{u"I8", dcInt8}, [](TData& d, void* r) { int8_t v = -3; d.PutField(1, r, &v); }, platform::varShortInt, Variant(-3)},
      {{u"I16", dcInt16}, [](TData& d, void* r) { int16_t v = -300; d.PutField(1, r, &v); }, platform::varSmallint, Variant(-300)},
      {{u"I32", dcInt32}, [](TData& d, void* r) { int32_t v = 70000; d.PutField(1, r, &v); }, platform::varInteger, Variant(70000)},
      {{u"U16", dcUInt16}, [](TData& d, void* r) { uint16_t v = 65000; d.PutField(1, r, &v); }, platform::varWord, Variant(65000)},
      {{u"U32", dcUInt32}, [](TData& d, void* r) { uint32_t v = 4000000000u; d.PutField(1, r, &v); }, platform::varLongWord, Variant(4000000000ll)},
      {{u"F", dcFloat}, [](TData& d, void* r) { double v = 1.5; d.PutField(1, r, &v); }, platform::varDouble, Variant(1.5)},
      {{u"C", dcCurrency}, [](TData& d, void* r) { double v = -2.25; d.PutField(1, r, &v); }, platform::varDouble, Variant(-2.25)},
      {{u"D", dcDate}, [](TData& d, void* r) { int32_t v = 693594 + 3; d.PutField(1, r, &v); }, platform::varDate, Variant::FromDate(3.0)},
      {{u"B", dcBoolean}, [](TData& d, void* r) { int16_t v = 2; d.PutField(1, r, &v); }, platform::varBoolean, Variant(true)},
      {{u"I64", dcInt64}, [](TData& d, void* r) { int64_t v = int64_t{1} << 40; d.PutField(1, r, &v); }, platform::varInt64, Variant(int64_t{1} << 40)},
      {{u"X", dcExtString, 10}, [](TData& d, void* r) { d.PutField(1, r, "heap"); }, platform::varString, Variant(std::string("heap"))},
      {{u"W", dcWideString, 3}, [](TData& d, void* r) { d.PutField(1, r, u"\u0436\u0430"); }, platform::varUString, Variant(u"\u0436\u0430")},
      {{u"XW", dcExtWideString, 3}, [](TData& d, void* r) { d.PutField(1, r, u"xy"); }, platform::varUString, Variant(u"xy")},
      {{u"BCD", dcBCD}, [](TData& d, void* r) { int64_t v = 15000; d.PutField(1, r, &v); }, platform::varCurrency, Variant(platform::Currency{15000})},
      {{u"G", dcGuid, 38}, [](TData& d, void* r) { d.PutField(1, r, "{0}"); }, platform::varString, Variant(std::string("{0}"))},
      {{u"M", dcMemo}, [](TData& d, void* r) { static_cast<TBlob*>(d.GetObject(1, r))->SetAsAnsiString("memo"); }, platform::varString, Variant(std::string("memo"))},
      {{u"WM", dcWideMemo}, [](TData& d, void* r) { static_cast<TBlob*>(d.GetObject(1, r))->SetAsWideString(u"\u0436"); }, platform::varUString, Variant(u"\u0436")},
  };
  for (const auto& c : cases) {
    TestStore s({c.field});
    s.Open();
    Rec r(s);
    Variant v;
    s.GetFieldAsVariant(1, r, v);
    EXPECT_TRUE(platform::VarIsNull(v)) << platform::StringToUtf8(c.field.name);
    c.put(s, r);
    s.GetFieldAsVariant(1, r, v);
    // Equality alone would not pin the kind: the expected value of the 8-bit case is built from a
    // plain int, yet the field has to answer varShortInt.
    EXPECT_EQ(v.VarType(), c.kind) << platform::StringToUtf8(c.field.name);
    EXPECT_TRUE(v == c.expected) << platform::StringToUtf8(c.field.name);
  }
}

TEST(FieldVariants, GetOfStructuredTypes) {
  TestStore s({{u"BY", dcBytes, 3}, {u"VB", dcVarBytes, 5}, {u"XB", dcExtVarBytes, 5}, {u"FMT", dcFMTBCD},
               {u"TS", dcSQLTimeStamp}, {u"T", dcString, 4, true}, {u"BL", dcBlob}, {u"V", dcVariant}});
  s.Open();
  Rec r(s);
  const uint8_t by[3] = {1, 2, 3};
  // Variable-length bytes carry a two-byte length, low byte first, ahead of the data: {2, 0}
  // announces two bytes, and 9 and 8 follow. Reading must return the data without that prefix.
  const uint8_t vb[4] = {2, 0, 9, 8};
  s.PutField(1, r, by);
  s.PutField(2, r, vb);
  s.PutField(3, r, vb);
  // The lambda supplies its own settings with a point as separator, so parsing "-12.5" does not
  // depend on the process-wide settings, which this test neither sets nor saves.
  const platform::TBcd bcd = platform::StrToBcd(u"-12.5", [] {
    platform::TFormatSettings f;
    f.DecimalSeparator = u'.';
    return f;
  }());
  s.PutField(4, r, &bcd);
  const platform::TSQLTimeStamp ts{2001, 2, 3, 4, 5, 6, 7};
  s.PutField(5, r, &ts);
  // The text fills all four characters of the field and ends in a tab and a blank, so the two
  // reads below can show whether trailing characters survive.
  s.PutField(6, r, "ab\t ");
  static_cast<TBlob*>(s.GetObject(7, r))->SetAsAnsiString("raw");

  Variant v;
  s.GetFieldAsVariant(1, r, v);
  EXPECT_EQ(platform::VarArrayToBytes(v), (std::vector<uint8_t>{1, 2, 3}));
  s.GetFieldAsVariant(2, r, v);
  EXPECT_EQ(platform::VarArrayToBytes(v), (std::vector<uint8_t>{9, 8}));
  s.GetFieldAsVariant(3, r, v);
  EXPECT_EQ(platform::VarArrayToBytes(v), (std::vector<uint8_t>{9, 8}));
  s.GetFieldAsVariant(4, r, v);
  // ASSERT rather than EXPECT, as the conversion below makes sense only if the variant really
  // holds a BCD value.
  ASSERT_TRUE(platform::VarIsFMTBcd(v));
  // Compares the raw bytes of the whole structure, so the same number in another internal
  // representation would fail.
  EXPECT_EQ(std::memcmp(&bcd, &static_cast<const platform::TBcd&>(platform::VarToBcd(v)), sizeof bcd), 0);
  s.GetFieldAsVariant(5, r, v);
  ASSERT_TRUE(platform::VarIsSQLTimeStamp(v));
  EXPECT_TRUE(platform::VarToSQLTimeStamp(v) == ts);
  // Trimming works on reading: the record is not written again between this read and the one after
  // SetTrimFixedChar, yet the results differ.
  s.GetFieldAsVariant(6, r, v);
  EXPECT_EQ(v.AsAnsiString(), "ab\t ");
  s.SetTrimFixedChar(true);  // trims every character up to code 32
  s.GetFieldAsVariant(6, r, v);
  EXPECT_EQ(v.AsAnsiString(), "ab");
  try {
    s.GetFieldAsVariant(7, r, v);  // raw blobs have no variant form
    ADD_FAILURE();
  } catch (const platform::EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot convert type 13");
  }
  s.PutFieldAsVariant(8, r, Variant(u"held"));
  s.GetFieldAsVariant(8, r, v);
  EXPECT_EQ(v.AsString(), u"held");
}

TEST(FieldVariants, PutAcceptsOnlyTheKindsOfEachType) {
  SettingsScope settings;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Must come before the table, because its "12,5" entry is parsed by StrToBcd while the table is
  // being built. The texts "1,5" and "45000,5" need the comma later, when they are put.
  platform::FormatSettings().DecimalSeparator = u',';
  // kCannotConvert means an EConvertError with the exact message "Cannot convert type", kInternal
  // an EAssertionFailed, and kOtherError any other library exception or an EConvertError whose
  // message is not checked.
  enum Outcome { kStored, kCannotConvert, kInternal, kOtherError };
  // Lengths of wide fields count UTF-16 units and a surrogate pair is never split. With length 3,
  // "a" plus two pairs keeps "a" and the first pair (1 + 2 units), while "ab" plus a pair keeps
  // only "ab", since one unit is left. Float values are rounded to the digits of the spec, 1.239
  // with 2 digits giving 1.24. For bytes, dcBytes wants exactly its length, dcVarBytes accepts up
  // to it, and dcExtVarBytes takes 4 bytes despite a length of 3.
  const struct {
    FieldSpec field;
    Variant value;
    Outcome outcome;
    Variant read_back;  // for kStored
  } cases[] = {
      {{u"I64", dcInt64}, Variant(int64_t{5}), kStored, Variant(int64_t{5})},
      {{u"I64", dcInt64}, Variant(5), kCannotConvert, {}},  // only a 64-bit integer
      {{u"B", dcBoolean}, Variant(true), kStored, Variant(true)},
      {{u"B", dcBoolean}, Variant(1), kCannotConvert, {}},
      {{u"U32", dcUInt32}, Variant(7u), kStored, Variant(7u)},
      {{u"U32", dcUInt32}, Variant(7), kCannotConvert, {}},
      {{u"I32", dcInt32}, Variant(2.5), kStored, Variant(2)},  // rounded as the class library rounds
      {{u"I32", dcInt32}, Variant(u"12"), kStored, Variant(12)},
      {{u"I32", dcInt32}, Variant(u"x"), kOtherError, {}},
      {{u"I32", dcInt32}, Variant(true), kCannotConvert, {}},
      {{u"I16", dcInt16}, Variant(int64_t{-7}), kStored, Variant(-7)},
      {{u"I16", dcInt16}, Variant(70000), kOtherError, {}},  // out of range, not cut
      {{u"I16", dcInt16}, Variant(1.0), kCannotConvert, {}},
      {{u"I8", dcInt8}, Variant(-100), kStored, Variant(-100)},
      {{u"F", dcFloat, 0, false, 2}, Variant(1.239), kStored, Variant(1.24)},
      {{u"F", dcFloat, 0, false, 2}, Variant(u"1,5"), kStored, Variant(1.5)},
      {{u"F", dcFloat, 0, false, 2}, Variant(3), kStored, Variant(3.0)},
      {{u"F", dcFloat}, Variant(true), kCannotConvert, {}},
      {{u"F", dcFloat, 0, false, 2}, Variant(kInf), kStored, Variant(kInf)},  // nothing to round
      {{u"F", dcFloat, 0, false, 2}, Variant(-kInf), kStored, Variant(-kInf)},
      {{u"F", dcFloat}, Variant(18446744073709551615ull), kStored, Variant(18446744073709551615.0)},
      {{u"D", dcDateTime}, Variant::FromDate(45000.25), kStored, Variant::FromDate(45000.25)},
      {{u"D", dcDate}, Variant(u"45000,5"), kStored, Variant::FromDate(45000.5)},
      {{u"S", dcString, 3}, Variant(u"abcdef"), kStored, Variant(std::string("abc"))},
      {{u"S", dcString, 3}, Variant(42), kStored, Variant(std::string("42"))},
      {{u"W", dcWideString, 2}, Variant(u"\u0436\u0430\u0431"), kStored, Variant(u"\u0436\u0430")},
      {{u"X", dcExtString, 9}, Variant(u"heap"), kStored, Variant(std::string("heap"))},
      {{u"X", dcExtString, 3}, Variant(u"heap"), kStored, Variant(std::string("hea"))},  // as the field holds
      {{u"XW", dcExtWideString, 3}, Variant(u"a\U0001F600\U0001F601"), kStored, Variant(u"a\U0001F600")},
      {{u"XW", dcExtWideString, 3}, Variant(u"ab\U0001F600"), kStored, Variant(u"ab")},
      {{u"BCD", dcBCD}, Variant(2.25), kStored, Variant(platform::Currency{22500})},
      {{u"FMT", dcFMTBCD}, Variant(12.5), kStored, platform::VarFMTBcdCreate(platform::StrToBcd(u"12,5"))},
      {{u"BY", dcBytes, 3}, Bytes({1, 2, 3}), kStored, Bytes({1, 2, 3})},
      {{u"BY", dcBytes, 3}, Bytes({1, 2}), kInternal, {}},  // not exactly Length bytes
      {{u"BY", dcBytes, 3}, Variant(1), kInternal, {}},
      {{u"VB", dcVarBytes, 3}, Bytes({4, 5}), kStored, Bytes({4, 5})},
      {{u"VB", dcVarBytes, 3}, Bytes({1, 2, 3, 4}), kInternal, {}},
      {{u"XB", dcExtVarBytes, 3}, Bytes({6, 7, 8, 9}), kStored, Bytes({6, 7, 8, 9})},
      {{u"M", dcMemo}, Variant(u"text"), kStored, Variant(std::string("text"))},
      {{u"O", dcObject}, Variant(1), kCannotConvert, {}},
  };
  for (const auto& c : cases) {
    const std::string name = platform::StringToUtf8(c.field.name);
    TestStore s({c.field});
    s.Open();
    Rec r(s);
    try {
      s.PutFieldAsVariant(1, r, c.value);
      // Reached only when the put did not throw, so a case that expects an error fails here.
      EXPECT_EQ(c.outcome, kStored) << name;
    } catch (const platform::EConvertError& e) {
      // Accepts two outcomes: a kOtherError case compares equal to itself, and every other case is
      // measured against kCannotConvert, so a kStored case that throws is reported.
      EXPECT_EQ(c.outcome, c.outcome == kOtherError ? kOtherError : kCannotConvert) << name;
      if (c.outcome == kCannotConvert) {
        EXPECT_EQ(e.Message(), u"Cannot convert type") << name;
      }
    } catch (const platform::EAssertionFailed&) {
      EXPECT_EQ(c.outcome, kInternal) << name;
    } catch (const platform::Exception&) {
      EXPECT_EQ(c.outcome, kOtherError) << name;
    }
    if (c.outcome != kStored) {
      EXPECT_TRUE(s.GetNull(1, r)) << name;  // a failed put leaves the field as it was
      continue;
    }
    // A failure here leaves the whole test, so the remaining cases of the table do not run.
    ASSERT_FALSE(s.GetNull(1, r)) << name;
    Variant v;
    s.GetFieldAsVariant(1, r, v);
    // Byte arrays are compared by their contents, other values with the Variant operator, which
    // ignores differences of integer kind such as an int64 -7 read back from a 16-bit field.
    if (platform::VarIsArray(v)) {
      EXPECT_EQ(platform::VarArrayToBytes(v), platform::VarArrayToBytes(c.read_back)) << name;
    } else {
      EXPECT_TRUE(v == c.read_back) << name << " " << platform::StringToUtf8(platform::VarToStr(v));
    }
  }
}

// An empty array is a value and must stay distinct from null. The dcBytes field has length 0, so
// zero bytes meet its exact-length rule.
TEST(FieldVariants, EmptyByteArraysAreStored) {
  TestStore s({{u"VB", dcVarBytes, 3}, {u"XB", dcExtVarBytes, 3}, {u"BY", dcBytes, 0}});
  s.Open();
  Rec r(s);
  for (int field_no = 1; field_no <= 3; ++field_no) {
    s.PutFieldAsVariant(field_no, r, platform::VarArrayFromBytes({}));  // an array without data
    ASSERT_FALSE(s.GetNull(field_no, r)) << field_no;
    Variant v;
    s.GetFieldAsVariant(field_no, r, v);
    EXPECT_TRUE(platform::VarArrayToBytes(v).empty()) << field_no;
  }
}

TEST(FieldVariants, PutNullAndDatabaseValues) {
  TestStore s({{u"F", dcFloat, 0, false, 1}, {u"I", dcInt32}});
  s.Open();
  Rec r(s);
  // The final argument marks the value as coming from the database. The field keeps one digit, so
  // a put without it would round 1.26 to 1.3.
  s.PutFieldAsVariant(1, r, Variant(1.26), true);
  Variant v;
  s.GetFieldAsVariant(1, r, v);
  EXPECT_EQ(v.AsDouble(), 1.26);  // from the database: as given
  // Stores a value first, so the null check below proves that the put cleared the field and not
  // merely that it was never set.
  s.PutFieldAsVariant(2, r, Variant(5));
  s.PutFieldAsVariant(2, r, Variant::Null());
  EXPECT_TRUE(s.GetNull(2, r));
  // Fills the field again, because a default-constructed Variant has to clear it just as Null
  // does.
  s.PutFieldAsVariant(2, r, Variant(5));
  s.PutFieldAsVariant(2, r, Variant());
  EXPECT_TRUE(s.GetNull(2, r));
}

// Null equals Null but not an empty string, and an empty string differs from 0 in either order of
// arguments. Numbers compare by value across kinds, so 1 equals 1.0. Arrays need the same length
// and the same bytes, and {1} is not equal to the number 1.
TEST(VariantsEqual, Rules) {
  const struct {
    Variant a, b;
    bool equal;
  } cases[] = {
      {Variant(u"abc"), Variant(std::string("abc")), true},  // UTF-16 against ANSI, exactly
      {Variant(u"abc"), Variant(u"ABC"), false},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(u""), false},
      {Variant(std::string("")), Variant(std::string("")), true},
      {Variant(std::string("")), Variant(0), false},
      {Variant(0), Variant(std::string("")), false},
      {Variant(1), Variant(1.0), true},
      {Variant(1), Variant(2), false},
      {Bytes({1, 2}), Bytes({1, 2}), true},
      {Bytes({1, 2}), Bytes({1, 3}), false},
      {Bytes({1, 2}), Bytes({1, 2, 3}), false},
      {Bytes({}), Bytes({}), true},
      {Bytes({1}), Variant(1), false},
  };
  // The cases have no names, so the message gives the zero-based position in the table.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(VariantsEqual(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
}
