// Parts carried on past the end of a page with other features at once:
// totals of every kind, running totals, NULL values, outline entries three
// levels deep, anchors, double pass, the temporary file and a saved file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/grown_header_rows.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

// The rows of a kept group moved to a page where the header reprinted
// above them grew: the rows past the page's end are carried on whole.
class CarriedRowsProbeTest : public GrownHeaderRowsTest {
 protected:
  // As in the carried rows' tests: on a page 40 mm high, group header GO
  // (reprinted, 55 from its second print on) over a kept group GI of
  // `count` rows M of 10, in `columns` page columns. Field V of row N is
  // N, NULL for rows 1 and 6 (kept NULL). The page footer PF shows SUM, MIN, MAX,
  // AVG and COUNT of V over M, and a running SUM; group footer GF (of GI)
  // the group's SUM, MIN, MAX and COUNT. GO, GI and M have outline
  // entries (three levels), and each row an anchor "rowN".
  // With `hidden`, its events hide row `hidden`, and the totals of the
  // page footer count rows hidden too (flags 1; running: 3).
  void Build(int count, int columns, bool double_pass, bool file_cache, int hidden = 0) {
    Start(count);
    row_value_ = [this](const String& field, Variant& value) {
      const int n = rows_->RecNo() + 1;
      if (field == u"N") value = Variant(n);
      if (field == u"G") value = Variant(0);
      if (field == u"V") value = n == 1 || n == 6 ? Variant::Null() : Variant(n);
    };
    report_->EngineOptions()->SetDoublePass(double_pass);
    report_->EngineOptions()->SetConvertNulls(false);
    if (file_cache) {
      report_->EngineOptions()->SetUseFileCache(true);
      report_->EngineOptions()->SetMaxMemSize(0);
    }
    if (columns > 1) page_->SetColumns(columns);
    const String flags = hidden != 0 ? u",1" : u"";
    AddPageBands(u"[SUM(<Rows.\"V\">,M" + flags + u")]/[MIN(<Rows.\"V\">,M" + flags + u")]/[MAX(<Rows.\"V\">,M" + flags +
                 u")]/[AVG(<Rows.\"V\">,M" + flags + u")]/[COUNT(M" + flags + u")]/[SUM(<Rows.\"V\">,M," +
                 (hidden != 0 ? u"3" : u"2") + u")]");
    auto* outer = AddGrownHeader(u"GO", 80, u"Rows.\"G\"", u"o");
    outer->SetOutlineText(u"'o'");
    auto* inner = AddGroupTo(page_, u"GI", 100, 17, u"Rows.\"G\"", 377);
    inner->SetKeepTogether(true);
    inner->SetOutlineText(u"'i'");
    AddTextTo(inner, u"GIText", u"i", 0, 0, 60, 17);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 120, 10, 377);
    rows->SetDataSet(rows_.get());
    rows->SetOutlineText(u"Rows.\"N\"");
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 10);
    auto* footer = AddBandTo<TqvxGroupFooter>(page_, u"GF", 140, 10, 377);
    AddTextTo(footer, u"GFText",
              u"[SUM(<Rows.\"V\">,M)]/[MIN(<Rows.\"V\">,M)]/[MAX(<Rows.\"V\">,M)]/[COUNT(M)]", 0, 0, 60, 10);
    auto grow = report_->OnBeforePrint;
    report_->OnBeforePrint = [this, grow, rows, hidden](TqvxReportComponent* sender) {
      grow(sender);
      if (sender != rows) return;
      rows->SetVisible(rows_->RecNo() + 1 != hidden);
      pages_->AddAnchor(u"row" + platform::IntToStr(rows_->RecNo() + 1));
    };
    ReportTest::Prepare();
  }

  // Of each page: the totals of the rows M printed there as the page
  // footer shows them (running SUM last); and where every row prints,
  // "N@page,top".
  void Expected(std::string& totals, std::string& places) const {
    int running = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      int sum = 0, count = 0, valued = 0, low = 0, high = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (Utf8(band->Name()) != "M") continue;
        const int n = std::stoi(FirstText(band));
        places += " ";
        places += std::to_string(n) + "@" + std::to_string(p) + "," + Number(band->Top());
        ++count;
        if (n == 1 || n == 6) continue;
        low = valued == 0 ? n : std::min(low, n);
        high = valued == 0 ? n : std::max(high, n);
        ++valued;
        sum += n;
      }
      running += sum;
      // (A total over no value shows 0.)
      std::string avg = valued > 0 ? Number(static_cast<Extended>(sum) / valued) : "0";
      std::replace(avg.begin(), avg.end(), '.', ',');
      totals += (p > 0 ? " | " : "") + std::to_string(sum) + "/" + std::to_string(low) + "/" + std::to_string(high) + "/" + avg + "/" +
                std::to_string(count) + "/" + std::to_string(running);
    }
  }

  // Where each row's outline entry and anchor point.
  std::string RowPlaces(TqvxPreviewPages* pages) const {
    std::string out;
    std::map<std::string, std::string> entries;
    TqvxCustomOutline* outline = pages->Outline();
    const std::function<void()> walk = [&] {
      for (int i = 0; i < outline->Count(); ++i) {
        const auto [text, page, top] = OutlineEntryAt(outline, i);
        if (text != "o" && text != "i") out += " " + text + "@" + std::to_string(page) + "," + std::to_string(top);
        outline->LevelDown(i);
        walk();
        outline->LevelUp();
      }
    };
    outline->LevelRoot();
    walk();
    TqvxXMLItem* items = pages->XMLDoc()->Root()->FindItem(u"anchors");
    out += " /";
    for (int i = 0; i < items->Count(); ++i) {
      TqvxXMLItem* item = items->ItemAt(i);
      out += " ";
      out += Utf8(item->PropValue(u"text")).substr(3) + "@" + Utf8(item->PropValue(u"page")) + "," +
             Utf8(item->PropValue(u"top"));
    }
    return out;
  }
};

// Every page footer shows the totals of the rows printed on its page
// (NULL values left out of SUM, MIN, MAX and AVG; the running SUM going on
// over the pages), the group footer those of the whole group, and every
// row's entry (three levels down) and anchor point where it prints: in
// one or two page columns, in one pass or two, with the pages in the
// temporary file, and in the file saved and loaded again.
TEST_F(CarriedRowsProbeTest, CarriedRowsCountAndPointWhereTheyPrintWithEveryFeature) {
  for (const int columns : {1, 2}) {
    for (const bool double_pass : {false, true}) {
      for (const bool file_cache : {false, true}) {
        SCOPED_TRACE(std::to_string(columns) + " columns" + (double_pass ? ", double pass" : "") +
                     (file_cache ? ", file cache" : ""));
        Build(8, columns, double_pass, file_cache);
        std::string totals;
        std::string places;
        Expected(totals, places);
        EXPECT_EQ(BandTexts(pages_, u"PF"), totals);
        EXPECT_EQ(BandTexts(pages_, u"GF").substr(columns == 1 ? 6 : 4), "29/2/8/8");
        const std::string row_places = places + " /" + places;
        EXPECT_EQ(RowPlaces(pages_), row_places);
        EXPECT_EQ(testing::PrintToString(BandCollisions(pages_, 151.19)), "{}");
        platform::TMemoryStream stream;
        pages_->SaveToStream(stream);
        TqvxPreviewPages* loaded = nullptr;
        auto other = NewTestReport(loaded);
        stream.SetPosition(0);
        loaded->LoadFromStream(stream, false);
        EXPECT_EQ(RowPlaces(loaded), row_places);
        if (columns == 1 && !double_pass && !file_cache) {
          EXPECT_EQ(totals, "0/0/0/0/0/0 | 2/2/2/2/2/2 | 12/3/5/4/4/14 | 15/7/8/7,5/2/29");
        }
      }
    }
  }
}

// One row with a subreport of many rows, moved to a page where the header
// reprinted above it grew: the part past the page's end is cut again on
// every page it does not fit.
class CarriedManyTimesProbeTest : public ReportTest {
 protected:
  // As in the tests of parts cut twice: on a page 100 wide and 60 mm
  // (226.77) high, below a title of 20 and a page header of 37, group
  // header GH (17, reprinted, 100 from its second print on) over one row
  // M of 10 with a subreport of `inner_rows` rows Inner of 10 (on the row
  // or below it), each with an outline entry, kept with child C of 10; a
  // column footer CF and a page footer PF of 15 counting the rows Inner.
  void Build(int columns, bool on_parent, int inner_rows, bool double_pass = false) {
    report_ = NewTestReport(pages_);
    report_->EngineOptions()->SetDoublePass(double_pass);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 60);
    if (columns > 1) page_->SetColumns(columns);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(1);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 10, 377);
    inner_band->SetRowCount(inner_rows);
    inner_band->SetOutlineText(u"Line#");
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, 10);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 20, 377);
    AddBandTo<TqvxPageHeader>(page_, u"PH", 30, 37, 377);
    AddTextTo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 380, 15, 377), u"CFCount", u"[COUNT(Inner)]", 0, 0, 60, 15);
    AddTextTo(AddBandTo<TqvxPageFooter>(page_, u"PF", 400, 15, 377), u"PFCount", u"[COUNT(Inner)]", 0, 0, 60, 15);
    auto* header = AddBandTo<TqvxGroupHeader>(page_, u"GH", 80, 17, 377);
    header->SetCondition(u"Rows.\"N\"");
    header->SetReprintOnNewPage(true);
    AddTextTo(header, u"GHText", u"g[Rows.\"N\"]", 0, 0, 60, 17);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 120, 10, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 10);
    AddSubreportTo(rows, u"SubM", 0, 10, 150, 0, inner)->SetPrintOnParent(on_parent);
    rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 200, 10, 377));
    rows->SetKeepChild(true);
    report_->OnBeforePrint = [header, prints = 0](TqvxReportComponent* sender) mutable {
      if (sender == header && prints++ > 0) header->SetHeight(100);
    };
    ReportTest::Prepare();
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };

  // Of the rows Inner as printed: how many each page column and each page
  // holds ("a b | c d" and "a | b"), and where each prints, "N@page,top".
  void Printed(int columns, std::string& column_counts, std::string& page_counts, std::string& places) const {
    const Extended column_width = 377.95 / columns;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      std::vector<int> counts(static_cast<size_t>(columns), 0);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        for (int j = 0; j < band->ObjectCount(); ++j) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j));
          if (memo == nullptr) continue;
          const std::string text = ShownText(memo);
          if (text.size() < 2 || text[0] != 's' || !std::isdigit(static_cast<unsigned char>(text[1]))) continue;
          ++counts[static_cast<size_t>(std::min(static_cast<int>(band->Left() / column_width + 0.01), columns - 1))];
          places += " ";
          places += text.substr(1) + "@" + std::to_string(p) + "," +
                    std::to_string(static_cast<int>(platform::Round(band->Top() + memo->Top())));
        }
      }
      // (A column footer prints in the columns begun.)
      int total = 0;
      size_t begun = 1;
      for (size_t column = 0; column < counts.size(); ++column)
        if (counts[column] > 0) begun = column + 1;
      column_counts += p > 0 ? " |" : "";
      for (size_t column = 0; column < counts.size(); ++column) {
        if (column < begun) {
          column_counts += " ";
          column_counts += std::to_string(counts[column]);
        }
        total += counts[column];
      }
      page_counts += (p > 0 ? " | " : "") + std::to_string(total);
    }
    column_counts = column_counts.empty() ? column_counts : column_counts.substr(1);
  }
};

// A row whose subreport's rows reach over two, three or more pages (or
// page columns) below the grown header: every part cut again goes on
// where the next one ends, each page column's and page's footer counts
// the rows printed there, every row's entry points where it prints, and
// nothing prints past the paper.
TEST_F(CarriedManyTimesProbeTest, PartsCutAgainAndAgainCountAndPointWhereTheyPrint) {
  for (const int columns : {1, 2}) {
    for (const bool on_parent : {true, false}) {
      for (const int inner_rows : {11, 17, 26}) {
        for (const bool double_pass : {false, true}) {
          SCOPED_TRACE(std::to_string(columns) + " columns, " + std::to_string(inner_rows) + " rows" +
                       (on_parent ? ", on the row" : "") + (double_pass ? ", double pass" : ""));
          Build(columns, on_parent, inner_rows, double_pass);
          std::string column_counts;
          std::string page_counts;
          std::string places;
          Printed(columns, column_counts, page_counts, places);
          EXPECT_EQ(BandTexts(pages_, u"CF"), column_counts);
          EXPECT_EQ(BandTexts(pages_, u"PF"), page_counts);
          EXPECT_EQ(OutlineTree(pages_->Outline()), places);
          EXPECT_EQ(testing::PrintToString(BandCollisions(pages_, 226.78)), "{}");
        }
      }
    }
  }
}

// A row its events hide, counted all the same (flags 1), among rows
// carried on whole: rows 3 and 5 print on page 3 with row 4 hidden between
// them, and all three count there (the last two rows counted left page 2's
// totals: row 3 stayed there and the hidden row went on).
TEST_F(CarriedRowsProbeTest, ARowHiddenAmongTheRowsCarriedOnCountsWithThem) {
  Build(8, 1, false, false, 4);
  std::string totals;
  std::string places;
  Expected(totals, places);
  EXPECT_EQ(places, " 1@1,109 2@1,119 3@2,92 5@2,102 6@2,112 7@2,122 8@3,92");
  EXPECT_EQ(BandTexts(pages_, u"PF"), "0/0/0/0/0/0 | 2/2/2/2/2/2 | 19/3/7/4,75/5/21 | 8/8/8/8/1/29");
  EXPECT_EQ(BandTexts(pages_, u"GF"), "| | | 25/2/8/7");
}

}  // namespace
}  // namespace report::engine_test
