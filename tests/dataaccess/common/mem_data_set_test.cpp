// The dataset over the record store: field definitions and every field
// type, navigation, bookmarks across sort and filter changes, search,
// editing sequences and a data-aware link.
#include "dataaccess/common/mem_data_set.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/clr_classes.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/db/blob_field.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "tests/dataaccess/common/point_table.h"
#include "tests/dataaccess/common/test_table.h"

namespace dataaccess::test {
namespace {

using namespace platform;

// The NAME column from the first record on.
std::vector<String> Names(TMemDataSet& ds) {
  // The walk moves the current record and ends at Eof, so a test that needs its old place has to
  // go back by itself, for example with a bookmark. A null name appears as an empty string.
  std::vector<String> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(u"NAME")->AsString());
    ds.Next();
  }
  return out;
}

// A people table with rows (id, name, city).
void Fill(TTestTable& t, std::initializer_list<std::tuple<int, const char16_t*, const char16_t*>> rows) {
  // A null pointer for name or city stands for a null field, which is different from an empty
  // text.
  for (const auto& [id, name, city] : rows) {
    t.AddRow({Variant(id), name ? Variant(String(name)) : Variant::Null(), city ? Variant(String(city)) : Variant::Null()});
  }
}

class MemDataSetTest : public ::testing::Test {
 protected:
  // The tests compare numbers and dates as text, such as "2,5" and "05.03.2023", so the global
  // settings are put into a known state before each test.
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = DefaultFormatSettings();
  }
  // The framework runs this even after a fatal assertion has ended the test body early, so the
  // settings do not leak into other tests.
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

// Sets one field of each type in a single record, posts it, moves away and comes back, so that the
// values checked have been through the record store and not just through the edit buffer.
TEST_F(MemDataSetTest, EveryFieldTypeMapsAndRoundTrips) {
  TTestTable t(AllTypeSpecs());
  t.Open();
  struct Case {
    const char16_t* field;
    TFieldType type;
    Variant value;
    String text;  // AsString after a reload
  };
  const TDateTime day = EncodeDate(2023, 3, 5);
  const TDateTime tod = EncodeTime(10, 7, 9, 0);
  // Several store types have a wider field type: an 8-bit integer is offered as ftSmallint, and an
  // unsigned 32-bit one as ftLargeint, because 4000000000 does not fit a signed 32-bit field. The
  // value and the text are listed apart, since the text depends on the format settings.
  const std::vector<Case> cases = {
      {u"STR", ftString, Variant(String(u"Skopje")), u"Skopje"},
      {u"WSTR", ftWideString, Variant(String(u"Охрид")), u"Охрид"},
      {u"XSTR", ftString, Variant(String(u"heap text")), u"heap text"},
      {u"XWSTR", ftWideString, Variant(String(u"Битола")), u"Битола"},
      {u"I8", ftSmallint, Variant(-100), u"-100"},
      {u"I16", ftSmallint, Variant(-30000), u"-30000"},
      {u"U16", ftWord, Variant(65000), u"65000"},
      {u"I64", ftLargeint, Variant(int64_t{9000000000}), u"9000000000"},
      {u"U32", ftLargeint, Variant(int64_t{4000000000}), u"4000000000"},
      {u"FLT", ftFloat, Variant(2.5), u"2,5"},
      {u"CUR", ftCurrency, Variant(12.25), u"12,25"},
      {u"BCD", ftBCD, Variant(1234.56), u"1234,56"},
      {u"FBCD", ftFMTBcd, VarFMTBcdCreate(StrToBcd(u"12345678901234,5678")), u"12345678901234,5678"},
      {u"FLAG", ftBoolean, Variant(true), u"True"},
      {u"DAY", ftDate, Variant(day), u"05.03.2023"},
      {u"TOD", ftTime, Variant(tod), u"10:07:09"},
      {u"STAMP", ftDateTime, Variant(day + tod), u"05.03.2023 10:07:09"},
      {u"GID", ftGuid, Variant(String(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
       u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
      {u"BYT", ftBytes, Variant(String(u"abcd")), u"abcd"},
      {u"VBYT", ftVarBytes, Variant(String(u"xyz")), u"xyz"},
      {u"XVBYT", ftVarBytes, Variant(String(u"uvw")), u"uvw"},
      {u"MEMO", ftMemo, Variant(String(u"a long memo\r\nline two")), u"a long memo\r\nline two"},
      {u"WMEMO", ftWideMemo, Variant(String(u"широк мемо")), u"широк мемо"},
      {u"BLB", ftBlob, Variant(String(u"\x01\x02 bytes")), u"\x01\x02 bytes"},
      {u"VAR", ftVariant, Variant(42), u"42"},
  };
  t.Append();
  t.FieldByName(u"ID")->SetAsInteger(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.field));
    // The type is checked in two places, the definition and the field made from it, before
    // anything is written.
    EXPECT_EQ(t.FieldDefs()->Find(c.field)->DataType(), c.type);
    EXPECT_EQ(t.FieldByName(c.field)->DataType(), c.type);
    t.FieldByName(c.field)->SetAsVariant(c.value);
  }
  t.Post();
  t.AddRow({Variant(2)});  // every other field null
  t.First();
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.field));
    TField* f = t.FieldByName(c.field);
    EXPECT_FALSE(f->IsNull());
    EXPECT_EQ(f->AsString(), c.text);
  }
  // The number has 18 significant digits, more than a double keeps for certain, so it is compared
  // as BCD and must not have passed through a floating-point value.
  EXPECT_EQ(BcdCompare(t.FieldByName(u"FBCD")->AsBCD(), StrToBcd(u"12345678901234,5678")), 0);
  EXPECT_EQ(t.FieldByName(u"DAY")->AsDateTime(), day);
  // The sum is formed in the same way as the value that was stored, so an exact comparison of the
  // two doubles is justified.
  EXPECT_EQ(t.FieldByName(u"STAMP")->AsDateTime(), day + tod);
  t.Next();
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.field));
    EXPECT_TRUE(t.FieldByName(c.field)->IsNull());
  }
  // Sizes and attributes of the definitions.
  EXPECT_EQ(t.FieldDefs()->Find(u"STR")->Size(), 20);
  // For a BCD column the definition splits the numbers: Precision counts all digits, here 10, and
  // Size holds the digits after the decimal point, here 2.
  EXPECT_EQ(t.FieldDefs()->Find(u"BCD")->Precision(), 10);
  EXPECT_EQ(t.FieldDefs()->Find(u"BCD")->Size(), 2);
  EXPECT_EQ(t.FieldDefs()->Find(u"VBYT")->Size(), 8);
}

TEST_F(MemDataSetTest, FieldDefinitionsFollowTheDescriptors) {
  TTestTable t({{u"ID", dcInt32}, {u"CODE", dcString, 0}, {u"NOTE", dcString, 5}});
  // Update describes the columns without opening the table, which the Active check below confirms.
  t.FieldDefs()->Update();
  ASSERT_EQ(t.FieldDefs()->Count(), 3);
  EXPECT_EQ(t.FieldDefs()->Items(1)->Size(), 1);  // a string of length 0
  EXPECT_TRUE(t.FieldDefs()->Updated());
  EXPECT_FALSE(t.Active());

  // An empty store leaves the definitions stale, so they are built again.
  TTestTable empty({});
  empty.Prepare();
  EXPECT_EQ(empty.FieldDefs()->Count(), 0);
  EXPECT_FALSE(empty.FieldDefs()->Updated());

  // A required column is required only with LocalConstraints.
  for (bool local : {true, false}) {
    TTestTable r({{u"ID", dcInt32, 0, false, 0, fdkData, true}});
    // The last item in the braces marks the column as required. The option is set before Open, so
    // it is in force when the definitions are made.
    r.SetLocalConstraints(local);
    r.Open();
    EXPECT_EQ(r.FieldDefs()->Items(0)->Required(), local);
  }
}

// Uses IDs equal to the record positions, so one number serves to check the value and RecNo
// together.
TEST_F(MemDataSetTest, OpenCloseAndNavigationBothWays) {
  TTestTable t(PeopleSpecs());
  t.Open();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  // Record numbers start at 1, so 0 stands for having no current record.
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_TRUE(t.FieldByName(u"NAME")->IsNull());  // no buffer: no value
  Fill(t, {{1, u"Ana", u"Skopje"}, {2, u"Boris", u"Bitola"}, {3, u"Vera", u"Ohrid"}, {4, u"Goce", u"Stip"}});
  EXPECT_EQ(t.RecordCount(), 4);

  t.First();
  EXPECT_TRUE(t.Bof());
  std::vector<int> forward;
  // Eof becomes true only when Next fails to move, so the last record is still handled in the loop
  // and remains current after it.
  while (!t.Eof()) {
    forward.push_back(t.FieldByName(u"ID")->AsInteger());
    EXPECT_EQ(t.RecNo(), forward.back());
    t.Next();
  }
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 4);  // Eof stays on the last record

  t.Last();
  EXPECT_TRUE(t.Eof());
  std::vector<int> backward;
  // The mirror image of the forward walk: Bof is set when Prior finds nothing before the first
  // record, so ID 1 is collected too.
  while (!t.Bof()) {
    backward.push_back(t.FieldByName(u"ID")->AsInteger());
    t.Prior();
  }
  EXPECT_EQ(backward, (std::vector<int>{4, 3, 2, 1}));

  t.SetRecNo(3);
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Vera");
  // From record 3 only two steps back are possible. MoveBy returns the distance really covered, -2
  // instead of -5, and sets Bof because it ran into the start.
  EXPECT_EQ(t.MoveBy(-5), -2);
  EXPECT_TRUE(t.Bof());

  t.Close();
  EXPECT_EQ(t.RecordCount(), 0);
  t.Open();  // the table is in memory only: reopening starts empty
  EXPECT_TRUE(t.IsEmpty());
}

TEST_F(MemDataSetTest, BookmarksSurviveSortAndFilterChanges) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"Dana", u"Skopje"}, {2, u"Ana", u"Bitola"}, {3, u"Cvete", u"Skopje"}, {4, u"Bojan", u"Ohrid"}});
  // Both bookmarks are taken while the table is unsorted and unfiltered, where Dana, ID 1, comes
  // before Cvete, ID 3. Everything after this changes positions while the bookmarks have to keep
  // pointing to the same two records.
  t.Locate(u"ID", Variant(3), {});
  const TBookmark cvete = t.GetBookmark();
  t.First();
  const TBookmark dana = t.GetBookmark();

  t.SetIndexFieldNames(u"NAME");
  EXPECT_EQ(Names(t), (std::vector<String>{u"Ana", u"Bojan", u"Cvete", u"Dana"}));
  EXPECT_LT(t.CompareBookmarks(cvete, dana), 0);  // follows the new order
  t.GotoBookmark(cvete);
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Cvete");
  // By name the order is Ana, Bojan, Cvete, Dana, so Cvete is third both by position and by ID at
  // this point.
  EXPECT_EQ(t.RecNo(), 3);

  t.SetFilterText(u"CITY = 'Skopje'");
  t.SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<String>{u"Cvete", u"Dana"}));
  t.GotoBookmark(dana);
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Dana");
  // Under the filter just Cvete and Dana are left, and Dana moves from number 4 to number 2.
  EXPECT_EQ(t.RecNo(), 2);

  // The order changes while two records are hidden. When the filter is then switched off, all four
  // must appear in the new order, including those that were not visible during the sort.
  t.SetIndexFieldNames(u"NAME DESC");
  t.SetFiltered(false);
  EXPECT_EQ(Names(t), (std::vector<String>{u"Dana", u"Cvete", u"Bojan", u"Ana"}));
  t.GotoBookmark(cvete);
  EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 3);
  EXPECT_TRUE(t.BookmarkValid(cvete));
}

TEST_F(MemDataSetTest, FilterEventAndFindFirstOnAnUnfilteredDataset) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"Ana", u"Skopje"}, {2, u"Boris", u"Bitola"}, {3, u"Vera", u"Skopje"}});
  auto not_first = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() != 1; };
  // The event is made from the address of the lambda, so the lambda is a named local that lives
  // until the event is cleared.
  t.SetOnFilterRecord(TFilterRecordEvent::Of(&not_first));
  t.SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<String>{u"Boris", u"Vera"}));
  t.SetFiltered(false);
  // The event is removed before the text filter is tried, so that the result of FindFirst comes
  // from the text alone. The event would refuse Ana, whom the search has to find.
  t.SetOnFilterRecord({});
  t.SetFilterText(u"CITY = 'Skopje'");
  ASSERT_TRUE(t.FindFirst());  // honours the filter text although not filtered
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Ana");
  // Boris lives in Bitola and is skipped, so the search goes from record 1 straight to record 3; a
  // further step finds nothing.
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Vera");
  EXPECT_FALSE(t.FindNext());
  EXPECT_EQ(t.RecordCount(), 3);  // the dataset itself stays unfiltered
}

// Turning the filter on with a text the store refuses raises and leaves no
// part of the filter behind: the event alone would hide records later.
TEST_F(MemDataSetTest, ARefusedFilterTextLeavesNoFilterBehind) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"Ana", nullptr}, {2, u"Boris", nullptr}});
  auto not_first = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() != 1; };
  t.SetOnFilterRecord(TFilterRecordEvent::Of(&not_first));
  // The event is usable but the text is not. SetFiltered has to deal with both, so the failure
  // comes while one half could already be in force.
  t.SetFilterText(u"ID = ((");
  EXPECT_THROW(t.SetFiltered(true), Exception);
  EXPECT_FALSE(t.Filtered());
  // Posting a change to the first record is the probe. If the event were still at work in the
  // store, ID 1 would be refused at this moment, the count would drop to 1 and Ana would be
  // missing from the list.
  t.First();
  t.Edit();
  t.FieldByName(u"CITY")->SetAsString(u"Ohrid");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(Names(t), (std::vector<String>{u"Ana", u"Boris"}));
}

// An 8-bit text field answers from the record its dataset's state names: the
// candidate while filtering, the edited copy, the value being validated, a
// new record; only browsing reads the stored text in place.
TEST_F(MemDataSetTest, TextFieldsReadTheRecordOfEveryState) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"Ana", u"Skopje"}, {2, u"Boris", nullptr}, {3, u"Vera ", u"Ohrid"}});
  // The same two field objects are used through every state below. They have to find the right
  // record on each read, since nothing is fetched again after a change of state.
  TField* name = t.FieldByName(u"NAME");
  TField* city = t.FieldByName(u"CITY");
  // The filter reads NAME through the dataset and must get the name of the record being tested. If
  // it got that of the current record, all records would be judged alike.
  auto not_ana = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"NAME")->AsString() != u"Ana"; };
  t.SetOnFilterRecord(TFilterRecordEvent::Of(&not_ana));
  t.SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<String>{u"Boris", u"Vera "}));
  t.SetFiltered(false);
  t.SetOnFilterRecord({});
  t.First();
  t.Edit();
  name->SetAsString(u"Anna");
  EXPECT_EQ(name->AsString(), u"Anna");
  // The 8-bit text is read as well, because it is a second way to the same value and has to follow
  // the edited copy in the same manner.
  EXPECT_EQ(static_cast<TStringField*>(name)->AsAnsiString(), "Anna");
  t.Cancel();
  EXPECT_EQ(name->AsString(), u"Ana");
  String seen;
  // Reads the field while its new value is being validated. At that moment the text has to be the
  // proposed "Ann", even though it is not yet accepted into the record.
  auto validate = [&seen](TField* sender) { seen = sender->AsString(); };
  name->SetOnValidate(TFieldNotifyEvent::Of(&validate));
  t.Edit();
  name->SetAsString(u"Ann");
  EXPECT_EQ(seen, u"Ann");
  t.Post();
  name->SetOnValidate({});
  EXPECT_EQ(name->AsString(), u"Ann");
  t.Next();
  EXPECT_TRUE(city->IsNull());
  // A null text reads as an empty string, so IsNull is needed to tell the two apart.
  EXPECT_EQ(city->AsString(), u"");
  t.Insert();
  EXPECT_TRUE(name->IsNull());
  EXPECT_EQ(name->AsString(), u"");
  t.Cancel();
  t.Last();
  // The trailing blank is part of the stored name and must still be there after the reload.
  EXPECT_EQ(name->AsString(), u"Vera ");
}

// Runs the same search through different orders of the table, then checks Lookup, which returns
// values without moving, and LocateEx with its extra options.
TEST_F(MemDataSetTest, LocateAndLookup) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"Ana", u"Skopje"},
           {2, u"Boris", u"Bitola"},
           {3, u"ana", u"Ohrid"},
           {4, u"Boris", u"Ohrid"},
           {5, nullptr, u"Stip"},
           {6, u"Anastasija", u"Skopje"}});
  struct Case {
    const char* what;
    const char16_t* index;  // IndexFieldNames: sorted keys search by bisection
    const char16_t* fields;
    Variant values;
    TLocateOptions options;
    int id;  // 0: not found
  };
  // Where several records match, the first in the current order wins: "ANA" without regard to case
  // finds ID 1, not 3, and a sorted search for Boris finds 2, not 4. The case with two keys names
  // them in the opposite order to the index, so key values have to be matched to sort columns by
  // field and not by position.
  const std::vector<Case> cases = {
      {"exact", u"", u"NAME", Variant(String(u"ana")), {}, 3},
      {"case-insensitive", u"", u"NAME", Variant(String(u"ANA")), {loCaseInsensitive}, 1},
      {"partial key", u"", u"NAME", Variant(String(u"Anas")), {loPartialKey}, 6},
      {"several fields", u"", u"NAME;CITY", VarArrayOf({String(u"Boris"), String(u"Ohrid")}), {}, 4},
      {"not found", u"", u"NAME", Variant(String(u"Zoran")), {}, 0},
      {"null key matches null only", u"", u"NAME", Variant::Null(), {}, 5},
      {"number as text", u"", u"ID", Variant(String(u"4")), {}, 4},
      {"sorted, duplicates: the first", u"NAME", u"NAME", Variant(String(u"Boris")), {}, 2},
      {"sorted, two keys", u"NAME;CITY", u"CITY;NAME", VarArrayOf({String(u"Ohrid"), String(u"Boris")}), {}, 4},
      {"sorted, not found", u"NAME", u"NAME", Variant(String(u"Bz")), {}, 0},
      {"sorted case-sensitive column, insensitive search", u"NAME", u"NAME", Variant(String(u"ANASTASIJA")),
       {loCaseInsensitive}, 6},
      {"sorted descending", u"ID DESC", u"ID", Variant(2), {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.SetIndexFieldNames(c.index);
    // Starting from the last record shows that the search covers the records before the current
    // one, and gives a known place that a failed search must leave unchanged.
    t.Last();
    const int before = t.FieldByName(u"ID")->AsInteger();
    const bool found = t.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.id != 0);
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), c.id != 0 ? c.id : before);
  }

  t.SetIndexFieldNames(u"NAME");
  t.First();
  const TBookmark here = t.GetBookmark();
  EXPECT_EQ(t.Lookup(u"ID", Variant(4), u"CITY").AsString(), u"Ohrid");
  EXPECT_TRUE(VarIsNull(t.Lookup(u"ID", Variant(99), u"CITY")));
  // With two result fields the answer is an array in the order they were asked for, so element 0
  // is the ID and element 1 the name.
  const Variant both = t.Lookup(u"NAME;CITY", VarArrayOf({String(u"Boris"), String(u"Bitola")}), u"ID;NAME");
  EXPECT_EQ(VarArrayGet(both, {0}).AsInteger(), 2);
  EXPECT_EQ(t.CompareBookmarks(t.GetBookmark(), here), 0);  // Lookup leaves the cursor

  // LocateEx: upwards lands on the last duplicate; nearest past the end.
  t.Last();
  // The table is sorted by NAME, where 2 and 4 are neighbours with the same name. Coming from the
  // end, the search meets 4 first.
  EXPECT_TRUE(t.LocateEx(u"NAME", Variant(String(u"Boris")), {lxUp}));
  EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 4);
  EXPECT_TRUE(t.LocateEx(u"NAME", Variant(String(u"Zz")), {lxNearest}));
  t.Last();
  const int last = t.FieldByName(u"ID")->AsInteger();
  // lxNext starts behind the current record. The cursor is on the last one, so nothing is left to
  // search, although Ana is in the table.
  EXPECT_FALSE(t.LocateEx(u"NAME", Variant(String(u"Ana")), {lxNext}));
  EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), last);

  TTestTable empty(PeopleSpecs());
  empty.Open();
  EXPECT_FALSE(empty.Locate(u"ID", Variant(1), {}));
  EXPECT_TRUE(empty.IsEmpty());
}

// A sort text naming an unknown column is refused as a whole: the order in
// force stays (also for records added later) and the dataset opens again.
TEST_F(MemDataSetTest, AnUnknownSortColumnLeavesTheOrderInForce) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{2, u"B", nullptr}, {3, u"C", nullptr}, {1, u"A", nullptr}});
  t.SetIndexFieldNames(u"ID DESC");
  // The list covers a wrong name alone, a good column followed by a wrong one, and a bracketed
  // name with one bracket too many. The second is the hard one: its first part is valid and must
  // still not be applied.
  for (const char16_t* bad : {u"NOPE", u"ID; NOPE DESC", u"[ID]]"}) {
    SCOPED_TRACE(StringToUtf8(bad));
    EXPECT_THROW(t.SetIndexFieldNames(bad), Exception);
    EXPECT_EQ(t.IndexFieldNames(), u"ID DESC");
  }
  // A new record shows which order is really in use: under ID DESC, number 4 has to come first.
  t.AddRow({Variant(4), String(u"D")});
  EXPECT_EQ(Names(t), (std::vector<String>{u"D", u"C", u"B", u"A"}));
  t.Close();
  // Open reads the sort text again. It succeeds only if the table still holds "ID DESC" and not
  // one of the refused texts.
  t.Open();
  EXPECT_TRUE(t.Active());
}

// A key that is no value of its sorted column's type matches nothing, not
// the record whose key is null; the current record stays.
TEST_F(MemDataSetTest, SortedLocateWithAnUnconvertibleKeyFindsNothing) {
  TTestTable t({{u"ID", dcInt32}, {u"NAME", dcString, 20}, {u"DAY", dcDate}});
  t.Open();
  // This row has null in both columns that are searched, so it is the first in either order and
  // the one a failed conversion could be mistaken for.
  t.AddRow({Variant::Null(), Variant(String(u"Nobody")), Variant::Null()});
  t.AddRow({Variant(1), Variant(String(u"Ana")), Variant(EncodeDate(2020, 2, 28))});
  t.AddRow({Variant(2), Variant(String(u"Boris")), Variant(EncodeDate(2020, 3, 1))});
  const struct {
    const char16_t* field;
    Variant key;
  } cases[] = {
      {u"ID", Variant(String(u"x"))},
      {u"DAY", Variant(String(u"31.02.2020"))},
      {u"DAY", Variant(String(u"not a day"))},
  };
  for (const auto& c : cases) {
    t.SetIndexFieldNames(c.field);
    for (bool from_last : {true, false}) {
      SCOPED_TRACE(platform::StringToUtf8(String(c.field)) + (from_last ? ", from the last" : ", from the first"));
      // Starting at the first record makes the row with nulls the current one, and starting at the
      // last makes it the farthest, so both a false match and an unwanted move would show.
      if (from_last) t.Last(); else t.First();
      const String at = t.FieldByName(u"NAME")->AsString();
      EXPECT_FALSE(t.Locate(c.field, c.key, {}));
      EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), at);
    }
  }
  // A null key still finds the null field.
  t.SetIndexFieldNames(u"ID");
  t.Last();
  // The other side of the rule: a key that is null on purpose is still a search for null, so the
  // refusal must depend on the failed conversion and not on the null.
  EXPECT_TRUE(t.Locate(u"ID", Variant::Null(), {}));
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"Nobody");
}

// Number keys are compared as numbers: a key outside its integer field's
// range matches nothing (not the record whose low bytes it shares), and a
// BCD key given as text keeps every digit, sorted or not.
TEST_F(MemDataSetTest, LocateNumberKeysOutOfRangeAndExactBcd) {
  TTestTable t({{u"ID", dcInt32},
                {u"I8", dcInt8},
                {u"I16", dcInt16},
                {u"U16", dcUInt16},
                {u"U32", dcUInt32},
                {u"I64", dcInt64},
                {u"FBCD", dcFMTBCD, 20, false, 4}});
  t.Open();
  const Variant one(1);
  // The two rows are set up for near misses. Row 1 has the largest unsigned 32-bit number in U32
  // and a BCD value that differs from row 2 only in its twentieth digit.
  t.AddRow({one, one, one, one, Variant(static_cast<long long>(4294967295LL)), one,
            VarFMTBcdCreate(StrToBcd(u"1234567890123456,0001"))});
  const Variant two(2);
  t.AddRow({two, two, two, two, two, two, VarFMTBcdCreate(StrToBcd(u"1234567890123456"))});
  struct Case {
    const char16_t* field;
    Variant key;
    int id;  // 0: not found
  };
  // The keys out of range are chosen to hit a row if cut to the width of the field. 4294967297 is
  // 2^32 + 1 and has 1 in its low four bytes, as does -4294967295; 65537 and 257 do the same for
  // two bytes and one. For U32, -1 cut to four bytes would be 4294967295, the value in row 1. 1e19
  // is above the 64-bit range.
  const std::vector<Case> cases = {
      {u"ID", Variant(static_cast<long long>(4294967297LL)), 0},
      {u"ID", Variant(static_cast<long long>(-4294967295LL)), 0},
      {u"ID", Variant(4294967297.0), 0},
      {u"ID", Variant(String(u"4294967297")), 0},
      {u"I16", Variant(65537), 0},
      {u"I8", Variant(257), 0},
      {u"U16", Variant(65537), 0},
      {u"U32", Variant(-1), 0},
      {u"U32", Variant(static_cast<long long>(4294967295LL)), 1},
      {u"I64", Variant(1e19), 0},
      {u"I64", Variant(static_cast<long long>(2)), 2},
      // A key with a fraction matches no whole number.
      {u"ID", Variant(1.5), 0},
      {u"ID", Variant(0.5), 0},
      {u"I8", Variant(-0.5), 0},
      {u"I64", Variant(1.0000001), 0},
      {u"U16", Variant(2.0), 2},
      {u"ID", VarAsType(Variant(1.5), varCurrency), 0},
      {u"FBCD", Variant(String(u"1234567890123456,0001")), 1},
      {u"FBCD", Variant(String(u"1234567890123456")), 2},
  };
  // The whole list runs twice, because a sorted column is searched in another way than an unsorted
  // one and both ways have to give the same answer.
  for (bool sorted : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sorted ? "sorted " : "") + StringToUtf8(c.field) + " " +
                   StringToUtf8(VarToStr(c.key)));
      t.SetIndexFieldNames(sorted ? c.field : u"");
      t.Last();
      const int before = t.FieldByName(u"ID")->AsInteger();
      EXPECT_EQ(t.Locate(c.field, c.key, {}), c.id != 0);
      EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), c.id != 0 ? c.id : before);
      // Lookup has to agree with Locate on every key; a null result counts as 0, the mark for not
      // found.
      const Variant looked = t.Lookup(c.field, c.key, u"ID");
      EXPECT_EQ(VarIsNull(looked) ? 0 : looked.AsInteger(), c.id);
    }
  }
  // The nearest row to a key with a fraction is the next whole number.
  t.SetIndexFieldNames(u"ID");
  // 1.5 matches no record exactly, but its place in the order is between 1 and 2. lxNearest
  // therefore stops at 2, the first record not below the key.
  EXPECT_TRUE(t.LocateEx(u"ID", Variant(1.5), {lxNearest}));
  EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 2);
}

// A key on a UTF-16 memo is compared as UTF-16 text: letters outside the
// 8-bit code page and characters outside the basic plane stay themselves.
TEST_F(MemDataSetTest, LocateOnAWideMemoComparesUtf16Text) {
  TTestTable t({{u"ID", dcInt32}, {u"NOTE", dcWideMemo}});
  t.Open();
  // The row number plus one is the ID, so the position in this list fixes the expected numbers
  // below.
  const std::vector<const char16_t*> notes = {u"čć", u"šđ", u"\U0001F600", u"\U0001F601", u"Žaba je zelena"};
  for (size_t i = 0; i < notes.size(); ++i) t.AddRow({Variant(static_cast<int>(i + 1)), Variant(String(notes[i]))});
  struct Case {
    const char* what;
    const char16_t* key;
    TLocateExOptions options;
    int id;  // 0: not found
  };
  // "žž" has as many letters as the first two notes. If letters missing from the code page were
  // replaced by one common character, it would match them. The emoji differ just in the second of
  // their two UTF-16 units, so both units have to take part in the comparison.
  const std::vector<Case> cases = {
      {"letters outside the code page", u"šđ", {}, 2},
      {"none of them matches others", u"žž", {}, 0},
      {"an emoji", u"\U0001F601", {}, 4},
      {"another emoji", u"\U0001F602", {}, 0},
      {"mixed case, case-insensitive", u"ŠĐ", {lxCaseInsensitive}, 2},
      {"mixed case, case-sensitive", u"ŠĐ", {}, 0},
      {"partial key", u"Žaba", {lxPartialKey}, 5},
      {"partial key, case-insensitive", u"žABA JE", {lxCaseInsensitive, lxPartialKey}, 5},
      {"partial key outside the code page", u"žž", {lxPartialKey}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Last();
    const int before = t.FieldByName(u"ID")->AsInteger();
    EXPECT_EQ(t.LocateEx(u"NOTE", Variant(String(c.key)), c.options), c.id != 0);
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), c.id != 0 ? c.id : before);
    // Lookup is called without options, so it can be expected to agree only in the cases that use
    // none.
    if (c.options.Empty()) {
      const Variant looked = t.Lookup(u"NOTE", Variant(String(c.key)), u"ID");
      EXPECT_EQ(VarIsNull(looked) ? 0 : looked.AsInteger(), c.id);
    }
  }
}

// Each case gets a new table with the rows A, B, C and the cursor on A, runs its steps, and must
// end in browse state with the listed names. The steps may leave errors or changed field settings
// behind without touching the next case.
TEST_F(MemDataSetTest, EditSequences) {
  struct Case {
    const char* what;
    std::function<void(TTestTable&)> steps;
    std::vector<String> names;  // after the steps, in order
    const char16_t* error;      // the message the steps raise, if any
  };
  auto name = [](TTestTable& t) { return t.FieldByName(u"NAME"); };
  const std::vector<Case> cases = {
      {"insert before the second", [&](TTestTable& t) {
         t.SetRecNo(2);
         // Insert opens the new record in front of the current one, so X comes to stand between A
         // and B.
         t.Insert();
         t.FieldByName(u"ID")->SetAsInteger(9);
         name(t)->SetAsString(u"X");
         t.Post();
       }, {u"A", u"X", u"B", u"C"}, nullptr},
      {"append", [&](TTestTable& t) { t.AppendRecord({Variant(9), String(u"Z")}); }, {u"A", u"B", u"C", u"Z"}, nullptr},
      {"edit and post", [&](TTestTable& t) {
         t.SetRecNo(3);
         t.Edit();
         name(t)->SetAsString(u"Cc");
         t.Post();
       }, {u"A", u"B", u"Cc"}, nullptr},
      {"edit and cancel", [&](TTestTable& t) {
         // No move is made before Edit, so the record changed and then restored is A.
         t.Edit();
         name(t)->SetAsString(u"gone");
         t.Cancel();
       }, {u"A", u"B", u"C"}, nullptr},
      {"insert and cancel", [&](TTestTable& t) {
         t.Insert();
         name(t)->SetAsString(u"gone");
         t.Cancel();
       }, {u"A", u"B", u"C"}, nullptr},
      {"delete the middle", [&](TTestTable& t) {
         t.SetRecNo(2);
         t.Delete();
         // After a deletion the cursor is on the record that took the free place, here C.
         EXPECT_EQ(name(t)->AsString(), u"C");
       }, {u"A", u"C"}, nullptr},
      {"post without a required value", [&](TTestTable& t) {
         // The check for a required value is made by Post, not while fields are being set. The
         // unfinished record stays in the edit buffer until the Cancel after the steps.
         t.FieldByName(u"ID")->SetRequired(true);
         t.Append();
         name(t)->SetAsString(u"no id");
         t.Post();
       }, {u"A", u"B", u"C"}, u"Field 'ID' must have a value"},
      {"read-only field", [&](TTestTable& t) {
         name(t)->SetReadOnly(true);
         t.Edit();
         name(t)->SetAsString(u"x");
       }, {u"A", u"B", u"C"}, u"Field 'NAME' cannot be modified"},
      {"write in browse state", [&](TTestTable& t) { name(t)->SetAsString(u"x"); }, {u"A", u"B", u"C"},
       u"Dataset not in edit or insert mode"},
      {"default expression", [&](TTestTable& t) {
         // The default is an expression, not plain text: the outer quotes make it a string and the
         // doubled quote inside stands for one, which gives O'Neil. It fills the name because the
         // steps set just the ID.
         name(t)->SetDefaultExpression(u"'O''Neil'");
         t.Append();
         t.FieldByName(u"ID")->SetAsInteger(4);
         t.Post();
       }, {u"A", u"B", u"C", u"O'Neil"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestTable t(PeopleSpecs());
    t.Open();
    Fill(t, {{1, u"A", nullptr}, {2, u"B", nullptr}, {3, u"C", nullptr}});
    t.First();
    if (c.error != nullptr) {
      try {
        c.steps(t);
        ADD_FAILURE() << "no error";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      // After a failed step the table can still be in edit or insert state. Cancel drops the
      // pending record, which the checks of state and names below depend on.
      t.Cancel();
    } else {
      c.steps(t);
    }
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(Names(t), c.names);
  }
}

// ClearFields on a record with blobs and heap texts: the values it drops
// are released, and a cancelled edit keeps the record's own values.
TEST_F(MemDataSetTest, ClearingTheFieldsOfANewOrEditedRecord) {
  struct Case {
    const char* what;
    bool edit;
    const char16_t* memo_after_clear;  // nullptr: leave it null
    bool post;
    // One text for each record, with the three values separated by slashes. A null shows as
    // nothing, so "n//" is a record with a memo and two nulls.
    std::vector<String> rows;  // MEMO/X/W of every record afterwards
  };
  const std::vector<Case> cases = {
      {"insert, post", false, u"n", true, {u"a/x/ш", u"n//"}},
      {"insert, cancel", false, u"n", false, {u"a/x/ш"}},
      {"edit, post", true, u"e2", true, {u"e2//"}},
      {"edit, post all null", true, nullptr, true, {u"//"}},
      {"edit, cancel", true, u"e2", false, {u"a/x/ш"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestTable t({{u"ID", dcInt32}, {u"MEMO", dcMemo}, {u"X", dcExtString, 8}, {u"W", dcWideMemo}});
    t.Open();
    t.AddRow({Variant(1), Variant(String(u"a")), Variant(String(u"x")), Variant(String(u"ш"))});
    TField* memo = t.FieldByName(u"MEMO");
    if (c.edit) {
      t.Edit();
    } else {
      t.Append();
    }
    // Gives the memo and the text column a new value just before the clearing, so that ClearFields
    // has to drop values made during this edit as well as those the record came with.
    memo->SetAsString(u"before clearing");
    t.FieldByName(u"X")->SetAsString(u"gone");
    t.ClearFields();
    EXPECT_TRUE(memo->IsNull());
    EXPECT_TRUE(t.FieldByName(u"X")->IsNull());
    // Writing to the memo after it was cleared shows that the field can be used again. In the case
    // that leaves it null, posting must store three nulls.
    if (c.memo_after_clear != nullptr) memo->SetAsString(c.memo_after_clear);
    if (c.post) {
      t.Post();
    } else {
      // On Cancel the stored record has to come back with "a", "x" and "ш", so clearing the edited
      // copy must not have released values that the stored one still uses.
      t.Cancel();
    }
    std::vector<String> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      rows.push_back(memo->AsString() + u"/" + t.FieldByName(u"X")->AsString() + u"/" +
                     t.FieldByName(u"W")->AsString());
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(MemDataSetTest, OldValueWhileEditingAndInserting) {
  TTestTable t(PeopleSpecs());
  t.Open();
  Fill(t, {{1, u"A", u"x"}});
  t.Edit();
  t.FieldByName(u"NAME")->SetAsString(u"B");
  // During an edit the field has two values at once: OldValue answers with the stored "A", while
  // AsString already gives the new "B".
  EXPECT_EQ(t.FieldByName(u"NAME")->OldValue().AsString(), u"A");
  EXPECT_EQ(t.FieldByName(u"NAME")->AsString(), u"B");
  t.Post();
  t.Insert();
  // A record being inserted has no place among the stored ones yet, so its number is 0, and
  // without a stored version its old value is null.
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_TRUE(VarIsNull(t.FieldByName(u"NAME")->OldValue()));
  t.Cancel();
}

// Runs once with the computed text kept in the records and once without. Searching and sorting by
// the calculated column have to work in both modes.
TEST_F(MemDataSetTest, CalculatedFieldsLiveInTheRecordStore) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached in the records" : "computed on every fill");
    TTestTable t(PeopleSpecs());
    t.SetCacheCalcFields(cached);
    t.FieldDefs()->Update();
    // Once a field has been created by hand, the table no longer makes the others at Open. All
    // stored columns therefore get their fields here, before the calculated one is added.
    for (int i = 0; i < t.FieldDefs()->Count(); ++i) t.FieldDefs()->Items(i)->CreateField(&t);
    auto* calc = new TStringField(&t);
    calc->SetFieldName(u"LABEL");
    calc->SetSize(40);
    calc->SetFieldKind(fkCalculated);
    // The field joins the table last, after its name, size and kind are set, so the table sees a
    // finished calculated field.
    calc->SetDataSet(&t);
    int calls = 0;
    // Counts its own calls, then builds the label from two stored columns. The text "Boris /
    // Bitola" exists in no stored column, so finding it later proves that computed values are
    // compared.
    auto label = [&calls](TDataSet* ds) {
      ++calls;
      ds->FieldByName(u"LABEL")->SetAsString(ds->FieldByName(u"NAME")->AsString() + u" / " +
                                             ds->FieldByName(u"CITY")->AsString());
    };
    t.SetOnCalcFields(TDataSetNotifyEvent::Of(&label));
    t.Open();
    Fill(t, {{1, u"Boris", u"Bitola"}, {2, u"Ana", u"Skopje"}});
    t.First();
    EXPECT_EQ(t.FieldByName(u"LABEL")->AsString(), u"Boris / Bitola");
    t.Next();
    EXPECT_EQ(t.FieldByName(u"LABEL")->AsString(), u"Ana / Skopje");
    EXPECT_TRUE(t.Locate(u"LABEL", Variant(String(u"Boris / Bitola")), {}));
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 1);
    t.SetIndexFieldNames(u"LABEL");
    // The labels are "Ana / Skopje" and "Boris / Bitola", so the second record added comes first.
    EXPECT_EQ(Names(t), (std::vector<String>{u"Ana", u"Boris"}));
    // The count is taken after the sort and the walk through the names, when each label has been
    // needed at least once.
    const int before = calls;
    t.First();
    t.Next();
    EXPECT_EQ(t.FieldByName(u"LABEL")->AsString(), u"Boris / Bitola");
    if (cached) {
      // In the cached mode, moving to a record must not run the handler again. The other mode gets
      // no such check, as it may compute the label on each fill.
      EXPECT_EQ(calls, before);  // read from the record, not computed again
    }
  }
}

// Calculated number fields whose native width differs from the store's form
// of their type keep their values whole (and stay inside their buffers).
TEST_F(MemDataSetTest, CalculatedNumbersOfEveryWidth) {
  struct Case {
    const char16_t* name;
    // Creates the field for the given owner. A function is needed because each case has its own
    // field class and runs for two tables.
    std::function<TField*(TComponent*)> make;
    Variant value;
  };
  // Values near the limits of a type, such as 65000 for WORD and 4000000000 for LONGWORD, would
  // come back changed if they were read as signed or with too few bytes.
  const std::vector<Case> cases = {
      {u"SHORT", [](TComponent* o) { return new TShortintField(o); }, Variant(-100)},
      {u"BYTE", [](TComponent* o) { return new TByteField(o); }, Variant(200)},
      {u"WORD", [](TComponent* o) { return new TWordField(o); }, Variant(65000)},
      {u"LONGWORD", [](TComponent* o) { return new TLongWordField(o); }, Variant(4000000000LL)},
      {u"SINGLE", [](TComponent* o) { return new TSingleField(o); }, Variant(1.5)},
      {u"EXTENDED", [](TComponent* o) { return new TExtendedField(o); }, Variant(-2.25)},
  };
  for (const bool cached : {false, true}) {
    TTestTable t(PeopleSpecs());
    t.SetCacheCalcFields(cached);
    t.FieldDefs()->Update();
    for (int i = 0; i < t.FieldDefs()->Count(); ++i) t.FieldDefs()->Items(i)->CreateField(&t);
    for (const Case& c : cases) {
      TField* f = c.make(&t);
      f->SetFieldName(c.name);
      f->SetFieldKind(fkCalculated);
      f->SetDataSet(&t);
    }
    auto calc = [&cases](TDataSet* ds) {
      // Only the record with ID 1 gets values. In the other the calculated fields stay null, so a
      // search has one record it can match.
      if (ds->FieldByName(u"ID")->AsInteger() != 1) return;
      for (const Case& c : cases) ds->FieldByName(c.name)->SetAsVariant(c.value);
    };
    t.SetOnCalcFields(TDataSetNotifyEvent::Of(&calc));
    t.Open();
    // ID 1 is added second. Since each search starts from First, it has to leave the record it
    // starts on to succeed.
    Fill(t, {{2, u"B", nullptr}, {1, u"A", nullptr}});
    for (const Case& c : cases) {
      SCOPED_TRACE(StringToUtf8(c.name) + (cached ? " cached" : ""));
      t.First();
      ASSERT_TRUE(t.Locate(c.name, c.value, {}));
      EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 1);
      EXPECT_EQ(t.FieldByName(c.name)->AsString(), VarToStr(c.value));
    }
  }
}

TEST_F(MemDataSetTest, ObjectColumnsAreOfferedByTheirPaths) {
  // The object type is created here and released at the end of the test, after the table that
  // describes its column with it is gone.
  auto* point = new TObjectType;
  point->SetName(u"POINT");
  point->SetDataType(dcObject);
  for (const char16_t* name : {u"X", u"Y"}) {
    auto a = std::make_unique<TAttribute>();
    a->SetName(name);
    a->SetDataType(dcInt32);
    // The size is given in bytes, four for a 32-bit integer.
    a->SetSize(4);
    point->AddAttribute(std::move(a));
  }
  std::vector<PointValue*> values;
  {
    PointTable t(point);
    t.Open();
    std::vector<String> names;
    for (int i = 0; i < t.FieldCount(); ++i) names.push_back(t.Fields()->Fields(i)->FieldName());
    // The object column itself does not appear: its two attributes take its place, each under the
    // column name, a dot and the attribute name.
    EXPECT_EQ(names, (std::vector<String>{u"ID", u"POS.X", u"POS.Y"}));
    // The records are built in the store directly, past the dataset, because an object is put into
    // its column as a pointer and not as a field value.
    TData& store = *t.Data();
    for (int id = 1; id <= 3; ++id) {
      Rec r(store);
      const int32_t key = id;
      store.PutField(1, r, &key);
      auto* value = new PointValue;
      value->values[u"X"] = id * 10;
      // Record 2 gets no Y, which must read as a null and not as 0.
      if (id != 2) value->values[u"Y"] = -id;
      values.push_back(value);
      // Writes the pointer at the place of the object column inside the record. Items counts from
      // 0, so Items(1) is the second column, after ID.
      Marshal::WriteIntPtr(r.get(), static_cast<int>(store.Fields().Items(1)->Offset()), value);
      store.AppendRecord(r.Give());
    }
    // The dataset has not seen the records added below it, so it is sent to the first one before
    // its fields are read.
    t.First();
    EXPECT_EQ(t.FieldByName(u"POS.X")->AsInteger(), 10);
    // The search value 20 belongs to an attribute inside the object, and 2 * 10 makes it record 2,
    // the one without Y.
    ASSERT_TRUE(t.Locate(u"POS.X", Variant(20), {}));
    EXPECT_EQ(t.FieldByName(u"ID")->AsInteger(), 2);
    EXPECT_TRUE(t.FieldByName(u"POS.Y")->IsNull());
    t.Next();
    EXPECT_EQ(t.FieldByName(u"POS.Y")->AsInteger(), -3);
  }
  // The objects are released after the inner block has ended, so the table and its records, which
  // hold their addresses, are already destroyed.
  for (PointValue* v : values) v->Release();
  point->Release();
}

// Columns may be named like an element's path, also like the name the
// element would get instead: the columns keep their names, the element
// takes the next free suffix and still reads its own value.
TEST_F(MemDataSetTest, ElementPathsGiveWayToColumnsOfTheSameName) {
  auto* point = new TObjectType;
  point->SetName(u"POINT");
  point->SetDataType(dcObject);
  for (const char16_t* name : {u"X", u"Y"}) {
    auto a = std::make_unique<TAttribute>();
    a->SetName(name);
    a->SetDataType(dcInt32);
    a->SetSize(4);
    point->AddAttribute(std::move(a));
  }
  auto* value = new PointValue;
  value->values[u"X"] = 7;
  {
    // The object column comes after these three. Its element X would be POS.X, which is taken, and
    // then POS.X_1, which is taken too because names are compared without regard to case. So it
    // becomes POS.X_2, while Y finds POS.Y free.
    PointTable t(point, {{u"ID", dcInt32}, {u"POS.X", dcInt32}, {u"pos.x_1", dcString, 4}});
    t.Open();
    std::vector<String> names;
    for (int i = 0; i < t.FieldCount(); ++i) names.push_back(t.Fields()->Fields(i)->FieldName());
    EXPECT_EQ(names, (std::vector<String>{u"ID", u"POS.X", u"pos.x_1", u"POS.X_2", u"POS.Y"}));
    TData& store = *t.Data();
    Rec r(store);
    const int32_t id = 1;
    // 70 in the column and 7 in the object: the two values with similar names differ, so a read
    // from the wrong one is noticed.
    const int32_t column = 70;
    store.PutField(1, r, &id);
    store.PutField(2, r, &column);
    store.PutField(3, r, "c");
    // The object is the fourth column, index 3, behind the three that PutField has just filled by
    // their numbers 1 to 3.
    Marshal::WriteIntPtr(r.get(), static_cast<int>(store.Fields().Items(3)->Offset()), value);
    store.AppendRecord(r.Give());
    t.First();
    EXPECT_EQ(t.FieldByName(u"POS.X")->AsInteger(), 70);
    EXPECT_EQ(t.FieldByName(u"pos.x_1")->AsString(), u"c");
    EXPECT_EQ(t.FieldByName(u"POS.X_2")->AsInteger(), 7);
    // Uses the form of Locate that takes field objects, so the search does not depend on resolving
    // the name with its suffix.
    EXPECT_TRUE(t.Locate(std::vector<TField*>{t.FieldByName(u"POS.X_2")}, Variant(7), {}));
  }
  value->Release();
  point->Release();
}

// Each case goes from a field type to a store type and back. Several field types share one store
// type, so the way back gives the general type: ftFixedChar becomes dcString and returns as
// ftString, ftSingle becomes dcFloat and returns as ftFloat.
TEST(DataTypesMap, BothDirectionsAreNotInverse) {
  const TDataTypesMap map;
  struct Case {
    TFieldType field_type;
    TDataTypeCode code;
    TFieldType back;
  } cases[] = {
      {ftString, dcString, ftString},       {ftFixedChar, dcString, ftString},
      {ftByte, dcInt16, ftSmallint},        {ftShortint, dcInt8, ftSmallint},
      {ftLongWord, dcUInt32, ftLargeint},   {ftAutoInc, dcInt32, ftInteger},
      {ftSingle, dcFloat, ftFloat},         {ftFixedWideChar, dcWideString, ftWideString},
      {ftFMTBcd, dcFMTBCD, ftFMTBcd},       {ftWideMemo, dcWideMemo, ftWideMemo},
      {ftGuid, dcGuid, ftGuid},             {ftCursor, dcCursor, ftCursor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(FieldTypeName(c.field_type)));
    EXPECT_EQ(map.GetDataType(c.field_type), c.code);
    EXPECT_EQ(map.GetFieldType(c.code), c.back);
  }
  // The two directions treat a missing entry differently: an unmapped field type gives dcUnknown,
  // whereas asking for the field type of dcSQLTimeStamp fails an assertion.
  EXPECT_EQ(map.GetDataType(ftTimeStamp), dcUnknown);
  EXPECT_EQ(map.GetFieldType(dcExtVarBytes), ftVarBytes);
  EXPECT_THROW((void)map.GetFieldType(dcSQLTimeStamp), EAssertionFailed);
}

TEST_F(MemDataSetTest, RefusalsOfTheCachedUpdateInterface) {
  TTestTable t(PeopleSpecs());
  // The same call is made before and after Prepare: first it has to raise, and then to pass
  // without an error.
  EXPECT_THROW(t.CheckPrepared(), EDatabaseError);
  t.Prepare();
  t.CheckPrepared();
  t.Open();
  EXPECT_THROW(t.SetCachedUpdates(true), EDatabaseError);  // only while closed
  // Caching stays off, since turning it on was just refused. The calls that work on cached changes
  // raise for that reason, while UpdatesPending simply answers false.
  EXPECT_THROW((void)t.UpdateRecordTypes(), EDatabaseError);
  EXPECT_THROW(t.CommitUpdates(), EDatabaseError);
  EXPECT_THROW(t.RevertRecord(), EDatabaseError);
  EXPECT_FALSE(t.UpdatesPending());
  t.CheckDataSetService();
  Variant v;
  EXPECT_THROW(t.DataSetService()->GetProp(101, v), EAssertionFailed);
}

// A store whose second column's name the test changes between describes.
class RenamingStore : public TestStore {
 public:
  // Keeps a pointer to the name and not a copy, so a later change of the string shows the next
  // time the columns are described. The string has to outlive its use by the store.
  explicit RenamingStore(const String* name) : TestStore({{u"ID", dcInt32}}), name_(name) {}

 protected:
  void InternalInitFields() override {
    // The base class adds ID first; the extra column then follows as number 2. Calling it in the
    // other order would put the columns out of step with their numbers.
    TestStore::InternalInitFields();
    std::unique_ptr<TFieldDesc> d = GetFieldDescType()();
    d->SetName(*name_);
    d->SetDataType(dcInt32);
    d->SetSize(4);
    d->SetFieldNo(2);
    // The list takes over the descriptor, which is no longer usable through d afterwards.
    Fields().Add(std::move(d));
  }

 private:
  const String* name_;
};

class RenamingTable : public TTestTable {
 public:
  RenamingTable() : TTestTable({}) {}
  String name = u"QTY";

 protected:
  // Passes the address of the table's own member, which is how an assignment to name in the test
  // reaches the store.
  void CreateData() override { AttachData(std::make_unique<RenamingStore>(&name)); }
};

TEST_F(MemDataSetTest, RenamedColumnMakesTheDefinitionsStale) {
  RenamingTable t;
  t.Prepare();  // a prepared store keeps its descriptors between describes
  t.FieldDefs()->Update();
  EXPECT_EQ(t.FieldDefs()->Items(1)->Name(), u"QTY");
  // Only the case of two letters changes, so a comparison that ignored case would keep the old
  // definition.
  t.name = u"Qty";  // the comparison is exact
  t.FieldDefs()->Update();
  EXPECT_EQ(t.FieldDefs()->Items(1)->Name(), u"Qty");
  t.FieldDefs()->Update();  // unchanged: kept
  EXPECT_EQ(t.FieldDefs()->Count(), 2);
}

// A single-record control: remembers the NAME it shows after each event.
class NameLink : public TDataLink {
 public:
  // Grows by one entry for each event, including events that change nothing visible, so repeated
  // names are normal.
  std::vector<String> shown;

 protected:
  void ActiveChanged() override { Show(); }
  void RecordChanged(TField*) override { Show(); }

 private:
  void Show() {
    // A missing or closed dataset is tested first, then an empty one, because a name can be read
    // only when there is an open dataset with a record.
    if (DataSet() == nullptr || !DataSet()->Active()) {
      shown.push_back(u"(closed)");
    } else if (DataSet()->IsEmpty()) {
      shown.push_back(u"(empty)");
    } else {
      shown.push_back(DataSet()->FieldByName(u"NAME")->AsString());
    }
  }
};

TEST_F(MemDataSetTest, DataLinkFollowsNavigationAndEdits) {
  TTestTable t(PeopleSpecs());
  TDataSource source(nullptr);
  source.SetDataSet(&t);
  NameLink link;
  // Completes the chain from the table through the source to the link; from here on events of the
  // table reach the link.
  link.SetDataSource(&source);
  t.Open();
  Fill(t, {{1, u"Ana", nullptr}, {2, u"Boris", nullptr}, {3, u"Vera", nullptr}});
  // Opening and filling have already produced events. They are dropped so that the first entry
  // comes from the call to First.
  link.shown.clear();
  t.First();
  t.Next();
  t.Last();
  t.Locate(u"ID", Variant(2), {});
  t.Edit();
  EXPECT_TRUE(link.Editing());
  t.FieldByName(u"NAME")->SetAsString(u"Bojan");
  t.Post();
  EXPECT_FALSE(link.Editing());
  t.Close();
  ASSERT_GE(link.shown.size(), 6u);
  EXPECT_EQ(link.shown.front(), u"Ana");
  EXPECT_EQ(link.shown.back(), u"(closed)");
  std::vector<String> distinct;
  // The number of events for one action is not fixed by this test, so neighbouring repeats are
  // reduced to one. What remains is the path: Ana, Boris, Vera, back to Boris through Locate,
  // Bojan after the edit, and closed.
  for (const String& s : link.shown) {
    if (distinct.empty() || distinct.back() != s) distinct.push_back(s);
  }
  EXPECT_EQ(distinct, (std::vector<String>{u"Ana", u"Boris", u"Vera", u"Boris", u"Bojan", u"(closed)"}));
  // Disconnects the link while the source and the table still exist, before the locals are
  // destroyed.
  link.SetDataSource(nullptr);
}

TEST_F(MemDataSetTest, NumberRangeFromPrecision) {
  TTestTable t({{u"AMOUNT", dcFloat, 5, false, 2},
                {u"QTY", dcInt32, 3},
                {u"BIG", dcInt64, 19},
                {u"WIDE", dcInt32, 12}});
  // Set before Open, because the limits are given to the fields when the table opens.
  t.SetNumberRange(true);
  t.Open();
  auto* amount = static_cast<TFloatField*>(t.FieldByName(u"AMOUNT"));
  // Five digits with two after the decimal point leave three before it, which gives 999.99. QTY
  // has three digits and no decimals, hence 999.
  EXPECT_DOUBLE_EQ(amount->MaxValue(), 999.99);
  EXPECT_DOUBLE_EQ(amount->MinValue(), -999.99);
  auto* qty = static_cast<TIntegerField*>(t.FieldByName(u"QTY"));
  EXPECT_EQ(qty->MaxValue(), 999);
  EXPECT_EQ(qty->MinValue(), -999);
  // 19 digits do not fit: the whole 64-bit range, not a wrapped bound.
  auto* big = static_cast<TLargeintField*>(t.FieldByName(u"BIG"));
  EXPECT_EQ(big->MaxValue(), INT64_MAX);
  EXPECT_EQ(big->MinValue(), INT64_MIN);
  auto* wide = static_cast<TIntegerField*>(t.FieldByName(u"WIDE"));
  // Twelve digits are more than a 32-bit integer can hold, so the limit stops at the largest value
  // of the type.
  EXPECT_EQ(wide->MaxValue(), INT32_MAX);
  t.Append();
  // The limit is enforced when the value is set, before any Post: 1000 is refused and 999, the
  // limit itself, is accepted.
  EXPECT_THROW(qty->SetAsInteger(1000), EDatabaseError);
  qty->SetAsInteger(999);
  t.Cancel();
}

// A column without a length, or one longer than its type, keeps every value
// of the type, the minimum too; a shorter one refuses what has more digits.
// An unsigned 32-bit column refuses what its four bytes cannot hold, with
// NumberRange or without.
TEST_F(MemDataSetTest, NumberRangeKeepsEveryValueOfTheType) {
  struct Case {
    TDataTypeCode type;
    uint16_t length;
    int64_t value;
    // False means that setting the value has to raise a database error; true means that it must be
    // taken and read back unchanged.
    bool accepted;
    bool number_range = true;
  };
  // A length of n digits allows values up to n nines: 9 digits refuse -1000000000, and 2 digits
  // refuse -100. INT32_MIN has 10 digits, so length 10 takes it, although ten nines lie beyond the
  // type. The rows with a second false turn the range off, and values the type cannot hold are
  // still refused.
  const Case cases[] = {
      {dcInt32, 0, INT32_MIN, true},   {dcInt32, 0, INT32_MAX, true},   {dcInt32, 10, INT32_MIN, true},
      {dcInt32, 12, INT32_MIN, true},  {dcInt32, 9, 999999999, true},   {dcInt32, 9, -1000000000, false},
      {dcInt16, 0, -32768, true},      {dcInt16, 5, -32768, true},      {dcInt16, 2, -100, false},
      {dcInt64, 0, INT64_MIN, true},   {dcInt64, 19, INT64_MIN, true},  {dcInt64, 25, INT64_MAX, true},
      {dcInt64, 18, INT64_MIN, false}, {dcInt64, 18, -999999999999999999, true},
      {dcUInt32, 0, 4294967295, true}, {dcUInt32, 0, 4294967296, false}, {dcUInt32, 0, -1, false},
      {dcUInt32, 0, 4294967295, true, false}, {dcUInt32, 0, 5000000000, false, false},
      {dcUInt32, 0, -1, false, false}, {dcUInt32, 5, 99999, true}, {dcUInt32, 5, 100000, false},
      {dcInt8, 0, -128, true},         {dcInt8, 0, 127, true},          {dcInt8, 0, 128, false},
      {dcInt8, 0, 200, false, false},  {dcInt8, 0, -129, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.length << ": " << c.value << (c.number_range ? "" : ", no range"));
    TTestTable t({{u"N", c.type, c.length}});
    t.SetNumberRange(c.number_range);
    t.Open();
    t.Append();
    TField* n = t.FieldByName(u"N");
    if (c.accepted) {
      EXPECT_NO_THROW(n->SetAsLargeInt(c.value));
      // Reading the value back catches a number that was accepted but cut on the way into the
      // buffer.
      EXPECT_EQ(n->AsLargeInt(), c.value);
    } else {
      EXPECT_THROW(n->SetAsLargeInt(c.value), EDatabaseError);
    }
    t.Cancel();
  }
  // A range of the field's own does not let a value be stored cut.
  TTestTable t({{u"N", dcUInt32}});
  t.Open();
  auto* n = static_cast<TLargeintField*>(t.FieldByName(u"N"));
  // Both values are inside the limits set on the field, yet outside the column: -1 is below zero,
  // and 5000000000 is above 4294967295. The limits of the type have to hold in addition to the
  // field's own.
  for (const auto& [min, max, value] : {std::tuple<int64_t, int64_t, int64_t>{-5, 0, -1}, {0, 10000000000, 5000000000}}) {
    n->SetMinValue(min);
    n->SetMaxValue(max);
    t.Append();
    EXPECT_THROW(n->SetAsLargeInt(value), EDatabaseError) << value;
    t.Cancel();
  }
}

// A blob's old value while it is edited is the value it had, null included:
// the edited and the old version share the blob object.
TEST_F(MemDataSetTest, OldValueOfAnEditedBlob) {
  struct Case {
    const char* name;
    // An absent value means null, whereas a present but empty string means a blob of length zero.
    // The cases go through both kinds of start, since the old value has to tell them apart.
    std::optional<String> before;
    std::optional<String> after;  // nullopt: cleared
  };
  const Case cases[] = {
      {"null to text", std::nullopt, u"X"}, {"null to empty", std::nullopt, u""},
      {"text to null", u"a", std::nullopt}, {"text to text", u"a", u"X"},
      {"empty to text", u"", u"X"},         {"empty to null", u"", std::nullopt},
  };
  for (TDataTypeCode type : {dcMemo, dcWideMemo, dcBlob}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << type << ": " << c.name);
      TTestTable t({{u"ID", dcInt32}, {u"M", type}});
      t.Open();
      t.Append();
      t.FieldByName(u"ID")->SetAsInteger(1);
      // Without a starting value the field is not touched at all, so it is posted as null.
      if (c.before) t.FieldByName(u"M")->SetAsString(*c.before);
      t.Post();
      t.Edit();
      TField* m = t.FieldByName(u"M");
      // The old value is read twice, first in edit state before any change and then after the
      // change. Both readings must give the value the record was opened with.
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
          if (c.after) {
            m->SetAsString(*c.after);
          } else {
            m->Clear();
          }
        }
        const Variant old = m->OldValue();
        EXPECT_EQ(VarIsNull(old), !c.before.has_value()) << "pass " << pass;
        if (c.before && !VarIsNull(old)) {
          // A binary blob can give its old value as an array of bytes, while the text types give a
          // string. Bytes are turned into text here, so one comparison serves for all three types.
          const String text = VarIsArray(old) ? [&] { const auto b = platform::VarArrayToBytes(old); return platform::AnsiToString(std::string_view(reinterpret_cast<const char*>(b.data()), b.size())); }() : VarToStr(old);
          EXPECT_EQ(text, *c.before) << "pass " << pass;
        }
      }
      EXPECT_EQ(m->IsNull(), !c.after.has_value());
      t.Cancel();
      // Cancel gives the blob its first state back, so the null check now follows the value before
      // the edit instead of the one after it.
      EXPECT_EQ(m->IsNull(), !c.before.has_value());
    }
  }
}

}  // namespace
}  // namespace dataaccess::test
