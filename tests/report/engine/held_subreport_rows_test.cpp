// Rows of subreports printed on their band count where that band prints:
// a column footer printing a subreport on it at the break that a row with
// a subreport on it moves on over counts its rows on its own page, apart
// from the row's, held meanwhile.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/aggregate.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class HeldSubreportRowsTest : public ReportTest {
 protected:
  // A page of `columns` page columns over `count` rows "M", each printing
  // on it a subreport of `inner_rows` rows "Inner" (20 px); the column
  // footer "CF" prints a subreport of two rows "FootRows" on it.
  void Build(int columns, int count, int inner_rows) {
    NewRowsReport(&row_value_);
    page_->SetColumns(columns);
    if (columns > 1) page_->SetColumnWidth(50);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
    };
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 20, 150);
    inner_band->SetRowCount(inner_rows);
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, 20);
    auto* foot = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page3", 100, 100);
    auto* foot_band = AddBandTo<TqvxMasterData>(foot, u"FootRows", 10, 15, 150);
    foot_band->SetRowCount(2);
    AddTextTo(foot_band, u"FootText", u"f[Line#]", 0, 0, 60, 15);

    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 20, 150);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    AddSubreportTo(rows, u"SubM", 0, 20, 150, 0, inner)->SetPrintOnParent(true);
    auto* column_footer = AddBandTo<TqvxColumnFooter>(page_, u"CF", 300, 20, 150);
    column_footer->SetStretched(true);
    AddTextTo(column_footer, u"CFText", u"[COUNT(M)]", 0, 0, 60, 20);
    AddSubreportTo(column_footer, u"SubF", 0, 20, 150, 0, foot)->SetPrintOnParent(true);
    AddTextTo(AddBandTo<TqvxPageFooter>(page_, u"PF", 350, 20, 150), u"PFText", u"[COUNT(FootRows)] [COUNT(Inner)]", 0,
              0, 100, 20);
    AddTextTo(AddBandTo<TqvxReportSummary>(page_, u"S", 320, 20, 150), u"SText", u"[COUNT(FootRows)] [COUNT(Inner)]",
              0, 0, 100, 20);
  }

  // The text of the first band `name` of each page, "-" for none.
  std::vector<std::string> TextsByPage(const char16_t* name) const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxComponent* band = pages_->PageAt(p)->FindObject(name);
      out.push_back(band != nullptr ? FirstText(band) : "-");
    }
    return out;
  }

  // Per page, the count of rows "FootRows" and "Inner" printed on it.
  std::vector<std::string> PrintedByPage() const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      int foot = 0;
      int inner = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        for (int j = 0; j < band->ObjectCount(); ++j) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j));
          const std::string text = memo != nullptr ? ShownText(memo) : "";
          if (!text.empty() && text[0] == 'f') ++foot;
          if (!text.empty() && text[0] == 's') ++inner;
        }
      }
      out.push_back(std::to_string(foot) + " " + std::to_string(inner));
    }
    return out;
  }

  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return Utf8(band->Name()) + ":" + FirstText(band) + "@" + Number(band->Left()) + "," + Number(band->Top()) +
             "+" + Number(band->Height());
    });
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Every row of three subreport rows moves on to the next column or page
// with them: the page footers count the footer rows printed on their page
// (the footer's rows joining the row's held ones counted "0 9", "2 9",
// "2 9", "4 9" with one column, "2 18", "6 18" with two).
TEST_F(HeldSubreportRowsTest, AColumnFootersSubreportRowsCountOnItsPageWhileARowMovesOn) {
  const struct {
    int columns;
    std::vector<std::string> page_footers;
  } cases[] = {
      {1, {"2 9", "2 9", "2 9", "2 9", "0 0"}},
      {2, {"4 18", "4 18", "0 0"}},
  };
  for (const auto& [columns, page_footers] : cases) {
    SCOPED_TRACE(std::to_string(columns) + " page columns");
    Build(columns, 12, 3);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(PrintedByPage(), page_footers) << Layout();
    EXPECT_EQ(TextsByPage(u"PF"), page_footers) << Layout();
    EXPECT_EQ(TextsByPage(u"S").back(), "8 36") << Layout();
  }
}

// Totals taken without preparing: a page of data bands, a column footer
// "CF" and a page footer "PF" whose text shows totals.
class HeldRowsOfTwoBands : public ::testing::Test {
 protected:
  void Build(std::initializer_list<const char16_t*> bands, const char16_t* totals) {
    RegisterEngineTestObjects();
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    for (const char16_t* name : bands) AddSubBandTo(page_, name);
    footer_ = new TqvxColumnFooter(page_);
    footer_->SetName(u"CF");
    page_footer_ = new TqvxPageFooter(page_);
    page_footer_->SetName(u"PF");
    auto* memo = new TqvxMemoView(page_footer_);
    memo->SetName(u"PFText");
    memo->SetText(totals);
  }
  TqvxMasterData* Band(const char16_t* name) const { return dynamic_cast<TqvxMasterData*>(page_->FindObject(name)); }
  // The two totals of the page footer `list` gives, as "first second".
  std::string Totals(TqvxAggregateList& list, const char16_t* first, const char16_t* second) const {
    return std::to_string(list.GetValue(page_footer_, first, 0).AsInteger()) + " " +
           std::to_string(list.GetValue(page_footer_, second, 0).AsInteger());
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxReportPage* page_ = nullptr;
  TqvxColumnFooter* footer_ = nullptr;
  TqvxPageFooter* page_footer_ = nullptr;
};

// The totals alone: a row holds the rows of its subreport (3 "Inner"),
// a footer printed meanwhile holds its own (2 "FootRows"); each band's rows
// count, or are forgotten, with that band alone, also when the footer's
// end first, and the row's placed last are the ones taken back.
TEST_F(HeldRowsOfTwoBands, EachBandPlacesOrDropsItsOwnRows) {
  Build({u"M", u"Inner", u"FootRows"}, u"[COUNT(Inner)] [COUNT(FootRows)]");
  TqvxMasterData* row = Band(u"M");
  TqvxMasterData* inner = Band(u"Inner");
  TqvxMasterData* foot_rows = Band(u"FootRows");

  const struct {
    const char* name;
    bool place_footer;
    bool place_row;
    std::string before_row;  // once the footer's rows ended
    std::string after_row;
  } cases[] = {
      {"both placed", true, true, "0 2", "3 2"},
      {"footer hidden", false, true, "0 0", "3 0"},
      {"row hidden", true, false, "0 2", "0 2"},
      {"both hidden", false, false, "0 0", "0 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TqvxAggregateList list(report_.get());
    list.AddItems(page_);
    const auto totals = [&] { return Totals(list, u"COUNT(Inner)", u"COUNT(FootRows)"); };
    list.HoldRows(row);
    for (int i = 0; i < 3; ++i) list.AddValue(inner);
    list.HoldRows(footer_);
    list.AddValue(foot_rows);
    list.AddValue(foot_rows);
    EXPECT_EQ(totals(), "0 0");
    // The row's calls do nothing while the footer holds.
    list.PlaceHeldRows(row);
    EXPECT_EQ(totals(), "0 0");
    if (c.place_footer) {
      list.PlaceHeldRows(footer_);
    } else {
      list.DropHeldRows(footer_);
    }
    EXPECT_EQ(totals(), c.before_row);
    if (c.place_row) {
      list.PlaceHeldRows(row);
    } else {
      list.DropHeldRows(row);
    }
    EXPECT_EQ(totals(), c.after_row);
    if (!c.place_row) continue;
    // A kept footer takes the row on: its rows go, the footer's stay.
    list.TakeBackHeldRows(row);
    EXPECT_EQ(totals(), c.before_row);
    list.PutBackHeldRows(row);
    EXPECT_EQ(totals(), c.after_row);
  }
}

// A footer printed at a break while a kept block, or a row of band
// columns, waits to move on: the footer's subreport rows count on the page
// it ends, the block's and the row's where they land.
TEST_F(HeldRowsOfTwoBands, AFootersRowsStayBelowWhatMovesOn) {
  Build({u"M", u"FootRows"}, u"[COUNT(M)] [COUNT(FootRows)]");
  TqvxMasterData* row = Band(u"M");
  TqvxMasterData* foot_rows = Band(u"FootRows");

  for (const bool kept_block : {true, false}) {
    SCOPED_TRACE(kept_block ? "kept block" : "row of columns");
    TqvxAggregateList list(report_.get());
    list.AddItems(page_);
    const auto totals = [&] { return Totals(list, u"COUNT(M)", u"COUNT(FootRows)"); };
    list.AddValue(row);
    if (kept_block) {
      list.StartKeep();
    } else {
      list.StartRowApart(row);
    }
    list.AddValue(row);
    list.HoldRows(footer_);
    list.AddValue(foot_rows);
    list.AddValue(foot_rows);
    list.PlaceHeldRowsBelow(footer_);
    if (!kept_block) list.TakeRowApart(row);
    EXPECT_EQ(totals(), "1 2");
    list.Reset(page_footer_);
    EXPECT_EQ(totals(), "0 0");
    if (kept_block) {
      list.EndKeep(0);
    } else {
      list.PutRowBack();
    }
    EXPECT_EQ(totals(), "1 0");
  }
}

}  // namespace
}  // namespace report::engine_test
