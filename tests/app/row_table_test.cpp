// The diagnosis row tables: the row notation matched against a visit's
// category and subdivision, and the reader's errors.
#include "app/row_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/report_runs.h"

namespace {

using app::LoadRowTable;
using app::TRowTable;

// Pins the size of each built-in table, so adding or dropping a row in one means changing its
// count here as well.
TEST(RowTable, BuiltInTablesHaveTheirRowsAndChapters) {
  const struct {
    const char* name;
    int rows;
    const char* last_prefix;
  } cases[] = {{"adult", 308, "s020"}, {"youth", 318, "s021"}, {"children", 244, "s021"}};
  for (const auto& c : cases) {
    const TRowTable& t = LoadRowTable(c.name);
    EXPECT_EQ(t.RowCount(), c.rows) << c.name;
    // Must stop the test on failure, because the lines below call back() on the chapters, which is
    // undefined for an empty list.
    ASSERT_EQ(t.Chapters().size(), 20u) << c.name;
    EXPECT_EQ(t.Chapters().back().prefix, platform::S(c.last_prefix)) << c.name;
    // The last chapter has to end on the last row: for "adult" it ends at 308, the row count.
    EXPECT_EQ(t.Chapters().back().last, c.rows) << c.name;
  }
  // Compares addresses, not contents: a second load by the same name must return the same table
  // object.
  EXPECT_EQ(&LoadRowTable("adult"), &LoadRowTable("adult"));
  EXPECT_THROW(LoadRowTable("nobody"), app::EReportRunError);
}

TEST(RowTable, VisitsMatchTheRowNotation) {
  // The rows overlap on purpose, so that one visit can belong to several: A18.0+ fits row 2
  // exactly and row 3 by its range.
  const TRowTable text = TRowTable::Parse(
      "# comment\n"
      "chapter 1 1-6 s1\n"
      "row 1 A01\n"
      "row 2 A18.0+\n"
      "row 3 A17-A19\n"
      "row 4 K59.1/2/empty, K60\n"
      "row 5 K59 except .3/4\n"
      "row 6 A99-B01\n",
      "test");
  // Matching is exact. K59 without a subdivision hits row 4 through "empty" and row 5 because it
  // is not excepted, while a single space is not empty and hits only row 5. Likewise "0+ " with a
  // trailing space misses row 2 and keeps only row 3.
  const struct {
    const char16_t* category;
    const char16_t* subdivision;
    std::vector<int> rows;
  } cases[] = {
      {u"A01", u"", {1}},      {u"A01", u"9", {1}},     {u"A18", u"0+", {2, 3}}, {u"A18", u"0", {3}},
      {u"A17", u"0+", {3}},    {u"A19", u"", {3}},      {u"A20", u"", {}},       {u"K59", u"1", {4, 5}},
      {u"K59", u"", {4, 5}},   {u"K59", u"3", {}},      {u"K59", u"4", {}},      {u"K59", u"8", {5}},
      {u"K60", u"3", {4}},     {u"B00", u"", {6}},      {u"B01", u"x", {6}},     {u"B02", u"", {}},
      {u"a01", u"", {}},       {u"A01 ", u"", {}},      {u"A0", u"", {}},        {u"", u"", {}},
      {u"A18", u"0+ ", {3}},   {u"K59", u" ", {5}},
  };
  // Shared by all cases, so MatchingRows must replace the old contents: A20 expects no rows right
  // after A19 left row 3 in it.
  std::vector<int> rows;
  for (const auto& c : cases) {
    text.MatchingRows(c.category, c.subdivision, rows);
    EXPECT_EQ(rows, c.rows) << platform::StringToUtf8(c.category) << "." << platform::StringToUtf8(c.subdivision);
  }
  // A row counts a visit once even when two of its codes match.
  const TRowTable twice = TRowTable::Parse("chapter 1 1-1 s1\nrow 1 A01, A00-A02, A01.1\n", "test");
  // This visit fits all three codes of the row: the plain category, the range and the exact
  // subdivision.
  twice.MatchingRows(u"A01", u"1", rows);
  EXPECT_EQ(rows, std::vector<int>{1});
}

TEST(RowTable, BuiltInRowsOfThePrintedOverlaps) {
  std::vector<int> rows;
  LoadRowTable("adult").MatchingRows(u"A18", u"0+", rows);
  EXPECT_EQ(rows, (std::vector<int>{9, 10}));
  LoadRowTable("adult").MatchingRows(u"K59", u"3", rows);
  EXPECT_EQ(rows, std::vector<int>{195});
  // The vector still holds 195 from the call before, so this also checks that a visit without a
  // match empties it.
  LoadRowTable("adult").MatchingRows(u"K59", u"0", rows);
  EXPECT_TRUE(rows.empty());
  LoadRowTable("youth").MatchingRows(u"A18", u"0+", rows);
  EXPECT_EQ(rows, std::vector<int>{9});
  LoadRowTable("children").MatchingRows(u"A18", u"0+", rows);
  EXPECT_EQ(rows, (std::vector<int>{9, 10}));
}

TEST(RowTable, MalformedTablesNameTheLine) {
  // Messages start with the table name given to Parse and a line number counted from 1. The
  // chapter coverage error has no line number, as it concerns the table as a whole: in its case
  // the chapter ends at row 1 but two rows follow.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"chapter 1 1-1 s1\nrow 1 A1\n", "t:2: malformed code 'A1'"},
      {"chapter 1 1-1 s1\nrow 1 A02-A01\n", "t:2: malformed code 'A02-A01'"},
      {"chapter 1 1-1 s1\nrow 1 A01.\n", "t:2: malformed code 'A01.'"},
      {"chapter 1 1-1 s1\nrow 1 A01 except 3\n", "t:2: malformed code 'A01 except 3'"},
      {"chapter 1 1-1 s1\nrow 1 A01,\n", "t:2: malformed code ''"},
      {"chapter 1 1-2 s1\nrow 1 A01\nrow 1 A02\n", "t:3: row 1 out of order"},
      {"chapter 1 1-1 s1\nrow 1\n", "t:2: row 1 has no codes"},
      {"chapter 1 2-1 s1\n", "t:1: malformed chapter '1 2-1 s1'"},
      {"chapter 1 1-1\n", "t:1: a chapter needs a slot, a row range and a memo prefix"},
      {"rows 1 A01\n", "t:1: unknown line kind 'rows'"},
      {"chapter 1 1-1 s1\nrow 1 A01\nrow 2 A02\n", "t: the chapters do not cover the rows once, in order"},
  };
  for (const auto& c : cases) {
    try {
      (void)TRowTable::Parse(c.text, "t");
      // Reached only when Parse accepts the text; without it such a case would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const app::EReportRunError& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()), c.message);
    }
  }
}

}  // namespace
