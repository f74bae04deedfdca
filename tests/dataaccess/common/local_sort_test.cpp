/*
 * Checks how a record store orders its records, from the sort text that names the columns down to
 * the comparison of two single values. The sorting tests fill a small store, set a sort text and
 * read the ID column back, so an expected order is written as a list of IDs. The later tests call
 * the comparison methods directly, with one pair of values for each type or option. Each test
 * builds its own store, and the store has to be open before a sort text turns into columns,
 * because the names are looked up among its fields.
 */
#include "dataaccess/common/local_sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dataaccess/common/mem_data.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::AppendValues;
using dataaccess::test::Column;
using dataaccess::test::FieldSpec;
using dataaccess::test::CurrentValue;
using dataaccess::test::PutValues;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;
using platform::String;
using platform::Variant;

namespace {

// Builds the expected ID lists as strings, because the column read back from a store is compared
// as a vector of String and not of numbers.
std::vector<String> L(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* s : items) out.emplace_back(s);
  return out;
}

// ID, NAME, PRICE, a field with a blank and one named like a filter keyword.
class Items : public TestStore {
 public:
  // Field numbers count from 1 in this order, so 1 is ID, 2 is NAME and 3 is PRICE in the calls
  // below, while Fields().Items counts from 0.
  Items()
      : TestStore({{u"ID", dcInt32},
                   {u"NAME", dcString, 20},
                   {u"PRICE", dcFloat},
                   {u"FULL NAME", dcString, 20},
                   {u"NULL", dcInt32}}) {}

  // The rows carry the ties and nulls that the sort tests rely on: 3 and 6 have the same NAME, 1
  // and 4 the same PRICE, 2 has no PRICE, and 4 has neither NAME nor FULL NAME. Changing a value
  // here changes most of the expected orders.
  void Fill() {
    const Variant null = Variant::Null();
    AppendValues(*this, {1, String(u"boris"), 2.0, String(u"b"), 1});
    AppendValues(*this, {2, String(u"Ana"), null, String(u"a"), 1});
    AppendValues(*this, {3, String(u"ana"), 1.0, String(u"c"), 2});
    AppendValues(*this, {4, null, 2.0, null, 1});
    AppendValues(*this, {5, String(u"Boris"), 0.5, String(u"a"), 2});
    AppendValues(*this, {6, String(u"ana"), 3.0, String(u"d"), 1});
  }

  // The record numbers of a forward walk, which must run 1..RecordCount.
  bool NumbersInOrder() {
    // The counter ends one past the last number seen. With three visible records it stops at 4 and
    // 4 - 1 is compared with RecordCount; an empty store gives 0 on both sides.
    int expected = 1;
    SetToBegin();
    // SetToBegin stands before the first record, so the first GetNextRecord belongs in the loop's
    // start. The Eof test comes after each move, before the record number is read.
    for (GetNextRecord(nullptr); !Eof(); GetNextRecord(nullptr))
      if (RecordNo() != expected++) return false;
    return expected - 1 == RecordCount();
  }

  // Updates the record with the given ID through a copy of it.
  void Update(int id, int field_no, const Variant& value) {
    // The walk stops on the matching record and leaves it current, which UpdateRecord needs later.
    // It starts from the beginning, so the result does not depend on where the cursor stood.
    SetToBegin();
    for (GetNextRecord(nullptr); !Eof(); GetNextRecord(nullptr))
      if (CurrentValue(*this, 1).AsInteger() == id) break;
    // A fatal assertion returns from this helper and not from the test that called it, so a
    // missing ID is reported and the test goes on without the update.
    ASSERT_FALSE(Eof());
    Rec r(*this, false);
    // The copy takes over all values of the current record first, so that only the one field
    // changed next differs when the copy is written back.
    GetRecord(r);
    PutFieldAsVariant(field_no, r, value);
    UpdateRecord(r);
  }
};

}  // namespace

// A case puts success and failure into one string: either the parsed columns or the text of the
// exception. One comparison is therefore enough, and a case that should fail but parses shows its
// columns in the failure output.
TEST(LocalSort, IndexFieldNamesText) {
  Items s;
  s.Open();
  struct Case {
    const char16_t* text;
    const char16_t* columns;  // name/direction/type per column, or the error message
  };
  const Case cases[] = {
      {u"NAME DESC CIS; ID", u"NAME D CIS;ID A CS;"},
      {u"name, id desc", u"NAME A CS;ID D CS;"},
      {u";NAME;;ID;", u"NAME A CS;ID A CS;"},
      {u"NAME ASC BIN", u"NAME A BIN;"},
      {u"NAME bin Desc", u"NAME D BIN;"},
      {u"[FULL NAME] CIS", u"FULL NAME A CIS;"},
      {u"'FULL NAME'", u"FULL NAME A CS;"},
      {u"[NULL] DESC", u"NULL D CS;"},
      {u"   ", u""},
      {u"NAME DESC ASC", u"Invalid IndexFieldNames format!"},
      {u"NAME CS BIN", u"Invalid IndexFieldNames format!"},
      {u"NAME UP", u"Invalid IndexFieldNames format!"},
      {u"NAME 1", u"Invalid IndexFieldNames format!"},
      {u"NAME.X", u"Invalid IndexFieldNames format!"},      // a dotted name needs brackets
      {u"NULL", u"Invalid IndexFieldNames format!"},        // a keyword needs brackets
      {u"(NAME)", u"Invalid IndexFieldNames format!"},
      {u"[FULL  NAME]", u"Field FULL  NAME not found"},
      {u"ID; NOPE", u"Field NOPE not found"},
  };
  for (const Case& c : cases) {
    String got;
    try {
      s.SetIndexFieldNames(c.text);
      // Each column adds its name, A or D, and the comparison type. "NAME DESC CIS; ID" gives
      // "NAME D CIS;" and then "ID A CS;", so a column without options counts as ascending and
      // case-sensitive. The name is taken from the field descriptor, which is why "name, id desc"
      // comes back in upper case.
      for (int i = 0; i < s.IndexFields().Count(); ++i) {
        const TSortColumn* col = s.IndexFields().Items(i);
        got += col->FieldDesc->Name() + (col->DescendingOrder ? u" D " : u" A ") +
               (col->SortType == stCaseSensitive ? u"CS" : col->SortType == stCaseInsensitive ? u"CIS" : u"BIN") + u";";
      }
    } catch (const platform::Exception& e) {
      // The message replaces the whole string, so the expected text for a refused case is the
      // message alone, without columns.
      got = e.Message();
    }
    EXPECT_EQ(got, c.columns) << platform::StringToUtf8(c.text);
  }
  // A failure keeps the columns before the bad name.
  EXPECT_THROW(s.SetIndexFieldNames(u"ID DESC; NOPE"), platform::Exception);
  // ID DESC was parsed before NOPE was looked up, so one column is left. The dataset above the
  // store has its own rule for such a text; this one holds for the store itself.
  ASSERT_EQ(s.IndexFields().Count(), 1);
  EXPECT_EQ(s.IndexFields().Items(0)->FieldDesc->Name(), u"ID");
}

// All cases run on the same store one after another, so each sort starts from the order the case
// before it left. That matters where keys are equal, and moving a case may change the expected
// list of the next one.
TEST(LocalSort, SortsBySeveralColumnsWithOptions) {
  Items s;
  s.Open();
  s.Fill();
  struct Case {
    const char16_t* index;
    std::vector<String> ids;
    const char* why;
  };
  // Ties keep their order in both directions: 3 stays before 6 under NAME and also under NAME
  // DESC. NAME BIN shows 6 before 3 because the case before it ordered equal names by descending
  // ID. In the PRICE case 4 and 1 both cost 2.0, and the null name of 4 puts it first.
  const Case cases[] = {
      {u"NAME", L({u"4", u"3", u"6", u"2", u"1", u"5"}), "null first; the locale puts lower case first"},
      {u"NAME DESC", L({u"5", u"1", u"2", u"3", u"6", u"4"}), "null last"},
      {u"NAME CIS; ID DESC", L({u"4", u"6", u"3", u"2", u"5", u"1"}), "case ignored, ties by ID descending"},
      {u"NAME BIN", L({u"4", u"2", u"5", u"6", u"3", u"1"}), "bytes: upper case first; 6 and 3 keep their order"},
      {u"PRICE DESC; NAME", L({u"6", u"4", u"1", u"3", u"5", u"2"}), ""},
      {u"[NULL]; [FULL NAME] DESC", L({u"6", u"1", u"2", u"4", u"3", u"5"}), ""},
      {u"ID", L({u"1", u"2", u"3", u"4", u"5", u"6"}), ""},
  };
  for (const Case& c : cases) {
    s.SetIndexFieldNames(c.index);
    EXPECT_EQ(Column(s, 1), c.ids) << platform::StringToUtf8(c.index) << ": " << c.why;
    // Sorting moves records within the list, so the numbers have to be checked again after each
    // new order.
    EXPECT_TRUE(s.NumbersInOrder());
  }
}

// Forty records share two keys, enough ties to expose a sort that is not stable. The IDs were
// appended in ascending order, so each group must come out ascending too.
TEST(LocalSort, EqualKeysKeepTheirOrder) {
  Items s;
  s.Open();
  for (int i = 1; i <= 40; ++i) AppendValues(s, {i, String(i % 3 == 0 ? u"x" : u"y")});
  s.SetIndexFieldNames(u"NAME");
  const std::vector<String> ids = Column(s, 1);
  std::vector<String> expected;
  // The multiples of three have the name "x", which sorts before "y". So 3, 6 up to 39 come first,
  // thirteen records, followed by the other twenty-seven from 1 to 40.
  for (int i = 3; i <= 40; i += 3) expected.push_back(platform::IntToStr(i));
  for (int i = 1; i <= 40; ++i)
    if (i % 3 != 0) expected.push_back(platform::IntToStr(i));
  EXPECT_EQ(ids, expected);
}

// Each step starts from the order the previous one left, so the expected lists have to be read in
// sequence. ID is the second sort column, which makes the place of every record definite even
// where names are equal or null.
TEST(LocalSort, EditedAndInsertedRecordsFindTheirPlace) {
  Items s;
  s.Open();
  s.Fill();
  s.SetIndexFieldNames(u"NAME CIS; ID");
  ASSERT_EQ(Column(s, 1), L({u"4", u"2", u"3", u"6", u"1", u"5"}));

  // A change outside the key keeps the record where it is.
  s.Update(3, 3, 9.0);
  EXPECT_EQ(Column(s, 1), L({u"4", u"2", u"3", u"6", u"1", u"5"}));
  // A key that sorts equal to its neighbours keeps it too.
  s.Update(3, 2, String(u"ANA"));
  EXPECT_EQ(Column(s, 1), L({u"4", u"2", u"3", u"6", u"1", u"5"}));
  // A new key moves the record forward or back; the record stays current.
  s.Update(2, 2, String(u"zed"));
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 2);
  EXPECT_EQ(s.RecordNo(), 6);
  EXPECT_EQ(Column(s, 1), L({u"4", u"3", u"6", u"1", u"5", u"2"}));
  // A null name ties with that of record 4, and ID 5 puts it right behind 4, at place 2.
  s.Update(5, 2, Variant::Null());
  EXPECT_EQ(Column(s, 1), L({u"4", u"5", u"3", u"6", u"1", u"2"}));
  EXPECT_TRUE(s.NumbersInOrder());

  // Inserted records go to their place wherever the cursor stands.
  s.SetRecordNo(2);
  AppendValues(s, {7, String(u"b")});
  EXPECT_EQ(s.RecordNo(), 5);
  // Now the cursor stands before the first record, yet the record does not go to the front: its
  // name ties with those of 3 and 6, and ID 0 places it just before 3, behind the two null names.
  s.SetToBegin();
  Rec r(s);
  PutValues(s, r, {0, String(u"ANA")});
  s.InsertRecord(r.Give());
  EXPECT_EQ(Column(s, 1), L({u"4", u"5", u"0", u"3", u"6", u"7", u"1", u"2"}));
  EXPECT_TRUE(s.NumbersInOrder());
}

// The filter is set before the sort, so the order is built with hidden records in the store. IDs
// 2, 4 and 6 pass, and the hidden ones must not use up record numbers: number 2 has to be ID 4.
TEST(LocalSort, SortingUnderAFilterNumbersOnlyVisibleRecords) {
  Items s;
  s.Open();
  s.Fill();
  s.SetFilterFunc([&s](void* rec) {
    Variant v;
    // The value is read from the record passed in, which is the candidate under test and need not
    // be the current record of the store.
    s.GetFieldAsVariant(1, rec, v);
    return v.AsInteger() % 2 == 0;
  });
  // Setting the function is a separate step from applying it; this call comes after it, so the
  // records already in the store are tested again.
  s.FilterUpdated();
  s.SetIndexFieldNames(u"ID DESC");
  EXPECT_EQ(Column(s, 1), L({u"6", u"4", u"2"}));
  EXPECT_EQ(s.RecordCount(), 3);
  EXPECT_TRUE(s.NumbersInOrder());
  s.SetRecordNo(2);
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 4);
}

TEST(LocalSort, OrderIsAppliedAtOpenAndBadTextFailsOpen) {
  Items s;
  s.SetIndexFieldNames(u"ID DESC");
  EXPECT_EQ(s.IndexFields().Count(), 0);  // parsed when the fields are known
  s.Open();
  EXPECT_EQ(s.IndexFields().Count(), 1);
  // The rows arrive with ascending IDs into a store already sorted by ID DESC, so each new record
  // has to go in front of those before it.
  s.Fill();
  EXPECT_EQ(Column(s, 1), L({u"6", u"5", u"4", u"3", u"2", u"1"}));
  s.Close();
  // On a closed store even a wrong name is accepted, since nothing can be looked up yet. The error
  // comes from Open, which must then leave the store inactive.
  s.SetIndexFieldNames(u"NOPE");
  EXPECT_THROW(s.Open(), platform::Exception);
  EXPECT_FALSE(s.Active());
}

// NEG is not stored by the test but computed in the callback as the negative of ID. Sorting
// ascending by NEG gives -5, -4, -2, -1, which is ID 5, 4, 2, 1; sorting on an uncomputed column
// could not give that order.
TEST(LocalSort, CalculatedColumnsCompareComputedValues) {
  TestStore s({{u"ID", dcInt32}, {u"NEG", dcInt32, 0, false, 0, fdkCalculated}});
  int fills = 0;
  // The callback gets two buffers: it reads the ID from the source record and writes the result
  // into buf. Both are addressed by field number, 1 for ID and 2 for NEG.
  s.SetOnGetCachedBuffer([&](void* buf, void* source) {
    ASSERT_NE(source, nullptr);
    ++fills;
    bool blank;
    int32_t id;
    s.GetField(1, source, &id, blank);
    const int32_t neg = -id;
    s.PutField(2, buf, &neg);
  });
  s.Open();
  for (int id : {2, 5, 1, 4}) AppendValues(s, {id});
  s.SetIndexFieldNames(u"NEG; ID");
  EXPECT_EQ(Column(s, 1), L({u"5", u"4", u"2", u"1"}));
  // The exact number of calls depends on how often the sort and the walk ask for the value, so the
  // test demands just one or more.
  EXPECT_GT(fills, 0);
}

// A store whose comparison fails on one value, as a driver's may.
class FailingCompare : public TestStore {
 public:
  FailingCompare() : TestStore({{u"ID", dcInt32}}) {}
  // The value arrives as an untyped pointer to its bytes. This store has a single 32-bit column,
  // so four bytes can be copied out whatever the type code says; with another column type the copy
  // would need its own size.
  int CompareFieldValue(const void* value, TDataTypeCode type, TFieldDesc* fd, void* rec, TCompareOptions o) override {
    int32_t v;
    std::memcpy(&v, value, 4);
    if (v == 13) throw platform::EConvertError(u"Cannot convert type");
    return TMemData::CompareFieldValue(value, type, fd, rec, o);
  }
};

// The error is raised from inside the sort, when 13 is the value being compared. The list must
// still hold all four records in the order they were appended, neither half sorted nor shortened.
TEST(LocalSort, AComparisonErrorLeavesTheListAsItWas) {
  FailingCompare s;
  s.Open();
  for (int id : {3, 13, 1, 2}) AppendValues(s, {id});
  EXPECT_THROW(s.SetIndexFieldNames(u"ID"), platform::EConvertError);
  EXPECT_EQ(Column(s, 1), L({u"3", u"13", u"1", u"2"}));
  EXPECT_EQ(s.RecordCount(), 4);
}

// ---- Comparing values ---------------------------------------------------------------

namespace {

// Two records of a one-field store holding a smaller and a greater value.
struct Pair {
  const char* what;
  TDataTypeCode type;
  uint16_t length;
  // Writes the value into field 1 of the given record: the greater one when the flag is set,
  // otherwise the smaller. The same function fills three records, so it must give the same value
  // on each call.
  std::function<void(TData&, void*, bool greater)> put;
};

void PutVariant(TData& d, void* rec, const Variant& v) { d.PutFieldAsVariant(1, rec, v); }

Variant Bytes(std::initializer_list<uint8_t> b) { return platform::VarArrayFromBytes(std::vector<uint8_t>(b)); }

}  // namespace

// Checks each type in both argument orders, for equality and against null. Only the sign of a
// result counts here, so the comparison may return any negative or positive number.
TEST(LocalSort, CompareFieldsByType) {
  using platform::TSQLTimeStamp;
  // The values are picked so that a wrong reading of the type turns the order round. 4000000000
  // would be negative as a signed 32-bit number, and 0xF0 would be below 3 as a signed byte. "memo
  // 10" comes before "memo 2" as text but not as a number. {0x80} is greater than the longer
  // {0x7F, 9}, because the first differing byte decides before the length.
  const Pair pairs[] = {
      {"int8", dcInt8, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 5 : -5)); }},
      {"int16", dcInt16, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 300 : -300)); }},
      {"int32", dcInt32, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 70000 : -70000)); }},
      {"int64", dcInt64, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 1LL << 40 : -(1LL << 40))); }},
      {"uint16", dcUInt16, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 60000 : 2)); }},
      {"uint32", dcUInt32, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 4000000000u : 2u)); }},
      {"float", dcFloat, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 0.5 : -0.25)); }},
      {"currency", dcCurrency, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g ? 2.5 : 2.25)); }},
      {"date", dcDate, 0,
       [](TData& d, void* r, bool g) { PutVariant(d, r, Variant::FromDate(platform::EncodeDate(g ? 2001 : 1999, 1, 1))); }},
      {"time", dcTime, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant::FromDate(g ? 0.75 : 0.25)); }},
      {"datetime", dcDateTime, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant::FromDate(g ? 1000.5 : 1000.25)); }},
      {"boolean", dcBoolean, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(g)); }},
      {"bcd", dcBCD, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Variant(platform::Currency{g ? 10001 : 10000})); }},
      {"fmtbcd", dcFMTBCD, 0,
       [](TData& d, void* r, bool g) { PutVariant(d, r, platform::VarFMTBcdCreate(platform::StrToBcd(g ? u"12,5" : u"-99"))); }},
      {"sqltimestamp", dcSQLTimeStamp, 0,
       [](TData& d, void* r, bool g) {
         TSQLTimeStamp ts{2020, 5, 6, 7, 8, 9, 10};
         // Only the last part differs, 10 against 11, so a comparison that stopped at the seconds
         // would call the two equal.
         if (g) ts.Fractions = 11;
         PutVariant(d, r, platform::VarSQLTimeStampCreate(ts));
       }},
      {"bytes", dcBytes, 3, [](TData& d, void* r, bool g) { PutVariant(d, r, Bytes({1, 2, uint8_t(g ? 0xF0 : 3)})); }},
      {"varbytes, shorter first", dcVarBytes, 5,
       [](TData& d, void* r, bool g) { PutVariant(d, r, g ? Bytes({1, 2, 0}) : Bytes({1, 2})); }},
      {"extvarbytes", dcExtVarBytes, 5, [](TData& d, void* r, bool g) { PutVariant(d, r, g ? Bytes({0x80}) : Bytes({0x7F, 9})); }},
      {"string", dcString, 10, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"b" : u"a")); }},
      {"extstring", dcExtString, 10, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"ab" : u"a")); }},
      {"widestring", dcWideString, 10, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"ж" : u"е")); }},
      {"extwidestring", dcExtWideString, 10, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"Б" : u"а")); }},
      {"guid", dcGuid, 38, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"{B}" : u"{a}")); }},
      {"memo", dcMemo, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, String(g ? u"memo 2" : u"memo 10")); }},
      {"variant numbers", dcVariant, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, g ? Variant(2.5) : Variant(2)); }},
      {"variant byte arrays", dcVariant, 0, [](TData& d, void* r, bool g) { PutVariant(d, r, Bytes({uint8_t(g ? 2 : 1)})); }},
      {"variant text and number", dcVariant, 0,
       [](TData& d, void* r, bool g) { PutVariant(d, r, g ? Variant(String(u"b")) : Variant(10)); }},
  };
  for (const Pair& p : pairs) {
    TestStore s({{u"F", p.type, p.length}});
    s.Open();
    // The second low record holds the same value in a record of its own. Equality must therefore
    // come from the values, not from both sides being the same record or the same memory.
    Rec lo(s), hi(s), lo2(s);
    p.put(s, lo, false);
    p.put(s, lo2, false);
    p.put(s, hi, true);
    TFieldDesc* fd = s.Fields().Items(0);
    EXPECT_LT(s.CompareFields(lo, hi, fd, 0), 0) << p.what;
    EXPECT_GT(s.CompareFields(hi, lo, fd, 0), 0) << p.what;
    EXPECT_EQ(s.CompareFields(lo, lo2, fd, 0), 0) << p.what;
    // A null sorts before any value.
    Rec null(s);
    // The null record gets no value at all, and it is tried on both sides: below the smaller value
    // on the left, and with the greater value above it.
    EXPECT_LT(s.CompareFields(null, lo, fd, 0), 0) << p.what;
    EXPECT_GT(s.CompareFields(hi, null, fd, 0), 0) << p.what;
  }
}

TEST(LocalSort, TextComparisonOptions) {
  TestStore s({{u"F", dcString, 10}});
  struct Case {
    // The two texts are not interchangeable. With the partial options the first is the key that is
    // looked for and the second is the text searched.
    const char16_t* value;
    const char16_t* field;
    TCompareOptions options;
    int ansi;  // sign of CompareAnsiStrEx
    int wide;  // sign of CompareWideStrEx
    const char* why;
  };
  // With coPartialCompare, 1 means not found and not an order: "BC" gives 1 against "abcd"
  // although 'B' is below 'a'. Adding coCaseInsensitive makes the same key match. With
  // coPartialKey, "abcd" against "abc" gives 1, because the field ends before the key does.
  const Case cases[] = {
      {u"abc", u"abc", 0, 0, 0, ""},
      {u"a", u"B", 0, -1, -1, "the locale: letters before case"},
      {u"a", u"B", coOrdinalCompare, 1, 1, "ordinal: 'a' is after 'B'"},
      {u"a", u"A", coCaseInsensitive, 0, 0, ""},
      {u"ab", u"abc", coPartialKey, 0, 0, "a key matches the start"},
      {u"abcd", u"abc", coPartialKey, 1, 1, "a key longer than the field"},
      {u"", u"abc", coPartialKey, -1, 0, "an empty 8-bit key matches only an empty field, a UTF-16 one every field"},
      {u"", u"", coPartialKey, 0, 0, ""},
      {u"bc", u"abcd", coPartialCompare, 0, 0, "anywhere in the field"},
      {u"BC", u"abcd", coPartialCompare, 1, 1, ""},
      {u"BC", u"abcd", coPartialCompare | coCaseInsensitive, 0, 0, ""},
      {u"x", u"abcd", coPartialCompare, 1, 1, ""},
  };
  for (const Case& c : cases) {
    const std::string a = platform::StringToAnsi(c.value);
    const std::string b = platform::StringToAnsi(c.field);
    // The results are compared with exact numbers and not just by sign, so these two methods have
    // to return -1, 0 or 1 in each of these cases.
    EXPECT_EQ(s.CompareAnsiStrEx(a, b, c.options), c.ansi) << platform::StringToUtf8(c.value) << " / " << c.why;
    EXPECT_EQ(s.CompareWideStrEx(c.value, c.field, c.options), c.wide) << platform::StringToUtf8(c.value) << " / " << c.why;
  }
}

TEST(LocalSort, TextValueAgainstOtherFieldTypes) {
  platform::TFormatSettings saved = platform::FormatSettings();
  // The settings are global. The comma makes "12,5" a number with one decimal, both in the record
  // below and in the value compared with it, and the saved copy is put back at the end.
  platform::FormatSettings().DecimalSeparator = u',';
  TestStore s({{u"N", dcInt32},
               {u"B", dcFMTBCD},
               {u"G", dcGuid, 38},
               {u"FLAG", dcBoolean},
               {u"FIXED", dcString, 6, true},
               {u"BYTES", dcVarBytes, 4}});
  // Set before the record is written and compared. The field holds "ab  " and the value is "ab ";
  // they have different numbers of blanks and are equal only once both are cut to "ab".
  s.SetTrimFixedChar(true);
  s.Open();
  Rec r(s);
  PutValues(s, r,
            {42, platform::VarFMTBcdCreate(platform::StrToBcd(u"12,5")), String(u"{ABCD}"), true, String(u"ab  "),
             Bytes({1, 2, 3})});
  // Takes an index from 0, so fd(0) is N and fd(5) is BYTES, one less than the field numbers.
  auto fd = [&s](int i) { return s.Fields().Items(i); };
  // CompareFieldValue gets a bare pointer and learns from the type code how to read it, so each
  // array must have the character width its code names: char for dcString, char16_t for
  // dcWideString.
  const char ansi_42[] = "42";
  const char16_t wide_bcd[] = u"12,5";
  const char16_t wide_guid[] = u"{abcd}";
  const char ansi_guid[] = "{abcd}";
  const char ansi_fixed[] = "ab ";
  EXPECT_EQ(s.CompareFieldValue(ansi_42, dcString, fd(0), r, 0), 0);
  EXPECT_EQ(s.CompareFieldValue(ansi_guid, dcString, fd(2), r, 0), 0);  // GUIDs ignore case
  // A UTF-16 value converts FMTBCD and GUID fields as an 8-bit one does.
  EXPECT_EQ(s.CompareFieldValue(wide_bcd, dcWideString, fd(1), r, 0), 0);
  EXPECT_EQ(s.CompareFieldValue(wide_guid, dcWideString, fd(2), r, 0), 0);
  // Trimmed fixed strings compare with the value trimmed the same way.
  EXPECT_EQ(s.CompareFieldValue(ansi_fixed, dcString, fd(4), r, 0), 0);
  // A partial binary comparison of the whole field value matches.
  const uint8_t key[] = {3, 0, 1, 2, 3};
  EXPECT_EQ(s.CompareFieldValue(key, dcVarBytes, fd(5), r, coPartialCompare), 0);
  const uint8_t middle[] = {1, 0, 2};
  EXPECT_EQ(s.CompareFieldValue(middle, dcVarBytes, fd(5), r, coPartialCompare), 0);
  // Byte 2 is in the middle of 1, 2, 3, so it is found as a part of the value but not as its
  // beginning.
  EXPECT_EQ(s.CompareFieldValue(middle, dcVarBytes, fd(5), r, coPartialKey), 1);
  // Booleans have no text form.
  EXPECT_THROW((void)s.CompareFieldValue("1", dcString, fd(3), r, 0), platform::EConvertError);
  EXPECT_THROW((void)s.CompareFieldValue(u"1", dcWideString, fd(3), r, 0), platform::EConvertError);
  platform::FormatSettings() = saved;
}

// Extreme values of each type, a null among them, sorted both ways: the
// null first ascending and last descending, the values in their order.
TEST(LocalSort, ExtremeValuesAndNullsInBothDirections) {
  using platform::EncodeDate;
  using platform::EncodeTime;
  using platform::TSQLTimeStamp;
  const auto bcd = [](const char16_t* text) { return platform::VarFMTBcdCreate(platform::StrToBcd(text)); };
  const auto stamp = [](int16_t year, uint16_t hour) {
    return platform::VarSQLTimeStampCreate(TSQLTimeStamp{year, 12, 31, hour, 0, 0, 0});
  };
  struct Case {
    const char* what;
    FieldSpec field;
    // Holds the values without the null, smallest first. The position in this list gives the row
    // its ID, so the list is input and expected result at once.
    std::vector<Variant> ascending;
  };
  // The date-times before 1900 show why the raw number is not enough. Such a value is a negative
  // day with the time of day subtracted, so June 1, 1850 at 23:00 is a smaller number than the
  // same day at 1:00 but a later moment, and it must sort after it. The unsigned cases cross the
  // point where a signed reading would turn negative.
  const Case cases[] = {
      {"int64", {u"F", dcInt64}, {Variant(INT64_MIN), Variant(-1LL), Variant(0LL), Variant(INT64_MAX)}},
      {"int32", {u"F", dcInt32}, {Variant(INT32_MIN), Variant(-1), Variant(INT32_MAX)}},
      {"uint32", {u"F", dcUInt32}, {Variant(0u), Variant(2147483648u), Variant(UINT32_MAX)}},
      {"uint16", {u"F", dcUInt16}, {Variant(0), Variant(32768), Variant(65535)}},
      {"float", {u"F", dcFloat}, {Variant(-1.7e308), Variant(-4.9e-324), Variant(0.0), Variant(1.7e308)}},
      {"fmtbcd, many digits", {u"F", dcFMTBCD, 40, false, 10},
       {bcd(u"-999999999999999999999999999999,9999999999"), bcd(u"-0,0000000001"), bcd(u"0,0000000001"),
        bcd(u"123456789012345678901234567890,0000000001"), bcd(u"123456789012345678901234567890,0000000002")}},
      {"date before 1900 and in 9999", {u"F", dcDate},
       {Variant::FromDate(EncodeDate(1, 1, 1)), Variant::FromDate(EncodeDate(1899, 12, 29)),
        Variant::FromDate(EncodeDate(1899, 12, 30)), Variant::FromDate(EncodeDate(9999, 12, 31))}},
      {"date-time before 1900", {u"F", dcDateTime},
       {Variant::FromDate(EncodeDate(1, 1, 1) - EncodeTime(23, 0, 0, 0)),
        Variant::FromDate(EncodeDate(1850, 6, 1) - EncodeTime(1, 0, 0, 0)),
        Variant::FromDate(EncodeDate(1850, 6, 1) - EncodeTime(23, 0, 0, 0)),
        Variant::FromDate(EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999))}},
      {"sql time stamp", {u"F", dcSQLTimeStamp}, {stamp(-44, 5), stamp(1, 0), stamp(1, 23), stamp(9999, 1)}},
      {"wide text outside the code page (symbols before letters)", {u"F", dcWideString, 10},
       {Variant(u""), Variant(u"😀"), Variant(u"a"), Variant(u"я")}},
      {"heap wide text", {u"F", dcExtWideString, 10}, {Variant(u"Ђ"), Variant(u"ж"), Variant(u"ж😀")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestStore s({{u"ID", dcInt32}, c.field});
    // One of the lists contains an empty string. It has to stay a value of its own, with rank 1
    // behind the null, and not be taken for a null.
    s.SetEnableEmptyStrings(true);
    s.Open();
    // Rows in a scrambled order: ID is the rank, 0 the null.
    const int n = static_cast<int>(c.ascending.size());
    AppendValues(s, {0, Variant::Null()});
    for (int k = 0; k < n; ++k) {
      // Takes ranks in turn from the top and the bottom, so the rows do not arrive sorted. With n
      // = 4, k from 0 to 3 gives ranks 3, 0, 2, 1; each rank occurs once.
      const int rank = k % 2 == 0 ? n - 1 - k / 2 : k / 2;
      AppendValues(s, {rank + 1, c.ascending[static_cast<size_t>(rank)]});
    }
    std::vector<String> up{u"0"};
    for (int k = 1; k <= n; ++k) up.push_back(platform::IntToStr(k));
    s.SetIndexFieldNames(u"F");
    EXPECT_EQ(Column(s, 1), up);
    s.SetIndexFieldNames(u"F DESC");
    // No two keys are equal, so the descending order is the exact reverse, and the null, first
    // before, is now last.
    EXPECT_EQ(Column(s, 1), std::vector<String>(up.rbegin(), up.rend()));
  }
}
