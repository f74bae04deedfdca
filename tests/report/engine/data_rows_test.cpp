// A data band's rows: RowCount over a dataset of more rows, with groups
// that restart its line numbers, horizontal and vertical; group breaks
// over values of different kinds; a row's subreports side by side; on
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class DataRowsTest : public EngineTest {
 protected:
  // Every page as "Name:text" of its bands, pages separated by " | ".
  std::string Bands() const { return BandsByPage(pages_, BandText); }

  // The texts of the cells of every prepared page, in page order.
  std::string Cells() {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      const std::vector<std::string> lines = Describe(pages_->PageAt(p));
      for (const std::string& line : lines) {
        if (line.find("Cell@") == std::string::npos) continue;
        out += (out.empty() ? "" : " ");
        out += line.substr(line.find(' ', line.find('@')) + 1);
      }
    }
    return out;
  }
};

// RowCount caps the rows a band prints however its groups run: the groups
// restart the band's line number, which the cap was taken from, so a band
// printed every row when no group reached RowCount + 1 rows.
TEST_F(DataRowsTest, RowCountCapsTheRowsOfABandWithGroups) {
  struct Case {
    const char16_t* condition;  // empty: no group
    const char* bands;
  };
  const Case cases[] = {
      {u"", "M:1 M:2 M:3 M:4"},
      // Groups of three rows.
      {u"Rows.\"G\"", "GH:G0 M:1 M:2 M:3 GF:end 3 GH:G1 M:4 GF:end 4"},
      // A group for every row.
      {u"Rows.\"N\"", "GH:G1 M:1 GF:end 1 GH:G2 M:2 GF:end 2 GH:G3 M:3 GF:end 3 GH:G4 M:4 GF:end 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.condition));
    NewReport();
    if (*c.condition != u'\0') {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 10);
      group->SetCondition(c.condition);
      AddMemo(group, u"GT", String(u"G[") + c.condition + u"]");
      AddMemo(AddBand<TqvxGroupFooter>(u"GF", 60, 10), u"FT", u"end [Rows.\"N\"]");
    }
    AddRowsMaster(u"M", 40, 10)->SetRowCount(4);
    rows_->SetRangeEndCount(10);
    Prepare();
    EXPECT_EQ(Bands(), c.bands);
  }
}

// The same for vertical bands, whose footers see the last row printed:
// after RowCount rows the dataset stood on the next row, and the footer
// of the last group showed that row.
TEST_F(DataRowsTest, VerticalRowsStopAtRowCountAndTheirFooterSeesTheLastOne) {
  struct Case {
    int group_rows;
    const char* cells;
  };
  const Case cases[] = {
      {5, "1 g0 v1 v2 v3 f3"},
      {2, "1 g0 v1 v2 f2 g1 v3 f3"},
      {1, "1 g0 v1 f1 g1 v2 f2 g2 v3 f3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group_rows);
    NewReport();
    std::function<void(const String&, Variant&)> cols_value;
    std::unique_ptr<TqvxUserDataSet> cols = AddRowsDataSet(report_.get(), &cols_value);
    cols->SetUserName(u"Cols");
    cols_value = [&cols, &c](const String& field, Variant& value) {
      if (field == u"C") value = Variant(cols->RecNo() + 1);
      if (field == u"K") value = Variant(cols->RecNo() / c.group_rows);
    };
    cols->SetRangeEndCount(10);
    // One row whose cells are the vertical group's header, rows and footer.
    auto* master = AddRowsMaster(u"M", 40, 20);
    AddMemo(master, u"GCell", u"g[Cols.\"K\"]", 102, 0)->SetWidth(26);
    AddMemo(master, u"VCell", u"v[Cols.\"C\"]", 132, 0)->SetWidth(36);
    AddMemo(master, u"FCell", u"f[Cols.\"C\"]", 172, 0)->SetWidth(26);
    auto* group = AddBand<TqvxGroupHeader>(u"GV", 0, 0);
    group->SetVertical(true);
    group->SetBounds(100, 0, 30, 300);
    group->SetCondition(u"Cols.\"K\"");
    auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
    vertical->SetVertical(true);
    vertical->SetBounds(130, 0, 40, 300);
    vertical->SetDataSet(cols.get());
    vertical->SetRowCount(3);
    auto* footer = AddBand<TqvxGroupFooter>(u"VF", 0, 0);
    footer->SetVertical(true);
    footer->SetBounds(170, 0, 30, 300);
    rows_->SetRangeEndCount(1);
    Prepare();
    EXPECT_EQ(Cells(), c.cells);
  }
}

// A group's value changing to one of another kind that no conversion
// compares with it (a text after a number) starts a new group: the
// comparison raised and ended the run. Values that convert to each other
// still compare as they are.
TEST_F(DataRowsTest, AGroupValueOfAnotherKindStartsANewGroup) {
  struct Case {
    const char* name;
    std::vector<Variant> values;
    const char* bands;
  };
  const Case cases[] = {
      {"a text after a number and back", {Variant(String(u"x")), Variant(1), Variant(1), Variant(String(u"y"))},
       "GH:g1 M:1 GH:g2 M:2 M:3 GH:g4 M:4"},
      {"a date after a text", {Variant(String(u"none")), Variant::FromDate(45000), Variant::FromDate(45000)},
       "GH:g1 M:1 GH:g2 M:2 M:3"},
      {"a number and its text", {Variant(1), Variant(String(u"1")), Variant(1.0), Variant(2)},
       "GH:g1 M:1 M:2 M:3 GH:g4 M:4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    row_value_ = [this, &c](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"V") value = c.values[static_cast<size_t>(rows_->RecNo())];
    };
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 10);
    group->SetCondition(u"Rows.\"V\"");
    // Each group named after its first row.
    AddMemo(group, u"GT", u"g[Rows.\"N\"]");
    AddRowsMaster(u"M", 40, 10);
    rows_->SetRangeEndCount(static_cast<int>(c.values.size()));
    Prepare();
    EXPECT_EQ(Bands(), c.bands);
  }
}

// Two subreports side by side on a row both start at the row, and the
// next row goes below the longer one, whichever of them comes first.
TEST_F(DataRowsTest, TheNextRowGoesBelowTheLongerOfTwoSubreportsSideBySide) {
  for (const bool longer_first : {false, true}) {
    SCOPED_TRACE(longer_first ? "longer first" : "shorter first");
    NewReport();
    auto* master = AddBand<TqvxMasterData>(u"M", 0, 20);
    master->SetRowCount(2);
    AddMemo(master, u"Cell", u"Row [Line#]");
    const auto inner_page = [this](const char16_t* page_name, const char16_t* band_name, const char16_t* memo_name,
                                   int rows, const String& text) {
      auto* inner = new TqvxReportPage(report_.get());
      inner->SetName(page_name);
      auto* band = AddBandTo<TqvxMasterData>(inner, band_name, 10, 20, 100);
      band->SetRowCount(rows);
      AddMemo(band, memo_name, text);
      return inner;
    };
    TqvxReportPage* shorter = inner_page(u"ShortPage", u"S", u"ShortText", 3, u"s[Line#]");
    // 25 rows of 20 px, 18 to a page: over a page and a half.
    TqvxReportPage* longer = inner_page(u"LongPage", u"L", u"LongText", 25, u"l[Line#]");
    AddSubreportTo(master, u"Sub1", 0, 0, 100, 20, longer_first ? longer : shorter);
    AddSubreportTo(master, u"Sub2", 150, 0, 100, 20, longer_first ? shorter : longer);
    Prepare();
    const std::string layout = BandsByPage(pages_, [](TqvxComponent* band) {
      return FirstText(band) + "@" + Number(band->Left()) + "," + Number(band->Top());
    });
    const std::string long_left = longer_first ? "0" : "150";
    const std::string short_left = longer_first ? "150" : "0";
    // Both start at the first row, on its page.
    const std::string first_page = layout.substr(0, layout.find(" | "));
    EXPECT_NE(first_page.find("s1@" + short_left + ",0 s2@" + short_left + ",20 s3@" + short_left + ",40"),
              std::string::npos)
        << layout;
    EXPECT_NE(first_page.find("l1@" + long_left + ",0 l2@" + long_left + ",20"), std::string::npos) << layout;
    // The second row follows the longer one's last row on the next page.
    EXPECT_NE(layout.find("| l19@" + long_left + ",0 "), std::string::npos) << layout;
    EXPECT_NE(layout.find("l25@" + long_left + ",120 Row 2@0,140 "), std::string::npos) << layout;
    EXPECT_EQ(pages_->Count(), 3);
  }
}

}  // namespace
}  // namespace report::engine_test
