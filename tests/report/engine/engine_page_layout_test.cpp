// Band engine: layouts of title, headers, rows, columns and footers
// prepared across pages, measured band by band; no band reaches below its
// page or the page footer, and every row keeps its place.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

using platform::String;

class EnginePageLayoutTest : public EngineTest {};

// Each prepared page as "Name" or "Name:text" of its bands (the text of a
// band's first text object), with "@left,top" when `places` is set, pages
// separated by " | ".
std::string Layout(TqvxPreviewPages* pages, bool places = false) {
  std::string out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    if (p > 0) out += " |";
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      out += " ";
      out += platform::StringToUtf8(band->Name());
      if (band->ObjectCount() > 0) {
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(0))) {
          String text = memo->Text();
          while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
          out += ':';
          out += platform::StringToUtf8(text);
        }
      }
      if (places) {
        out += "@";
        out += platform::StringToUtf8(platform::FloatToStr(band->Left())) + "," +
               platform::StringToUtf8(platform::FloatToStr(band->Top()));
      }
    }
  }
  return out.empty() ? out : out.substr(1);
}

// Bands that reach below the bottom of the page's printable area or,
// except the page footer, below the page footer's top: "page Name
// top-bottom".
std::vector<std::string> Overflows(TqvxPreviewPages* pages) {
  std::vector<std::string> out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    const Extended bottom_edge = (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * qv01cm;
    Extended limit = bottom_edge;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      if (dynamic_cast<TqvxPageFooter*>(page->ObjectAt(i)) != nullptr) limit = page->ObjectAt(i)->Top();
    }
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const Extended bottom = band->Top() + band->Height();
      const bool footer = dynamic_cast<TqvxPageFooter*>(band) != nullptr;
      if (bottom > (footer ? bottom_edge : limit) + 0.001)
        out.push_back(std::to_string(p + 1) + " " + platform::StringToUtf8(band->Name()) + " " +
                      platform::StringToUtf8(platform::FloatToStr(band->Top())) + "-" +
                      platform::StringToUtf8(platform::FloatToStr(bottom)));
    }
  }
  return out;
}

// Layouts that lost bands or printed them past the page's end: every case
// is prepared, no band reaches below the page (or its footer), and the
// pages hold the bands listed.
TEST_F(EnginePageLayoutTest, EveryBandPrintsInsideItsPageWhereTheLayoutPutsIt) {
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  // A title of 5 and a page header of 150: the first row starts right
  // below the header, where a moved block would start on the next page.
  auto header_and_title = [this] {
    AddBand<TqvxReportTitle>(u"T", 0, 5);
    AddBand<TqvxPageHeader>(u"PH", 10, 150);
  };
  // A kept master over one row with six details of 50.
  auto kept_master = [&, this] {
    header_and_title();
    auto* master = AddBand<TqvxMasterData>(u"M", 200, 5);
    master->SetDataSet(rows_.get());
    master->SetKeepTogether(true);
    AddBand<TqvxDetailData>(u"D", 220, 50)->SetDataSet(details.get());
    rows_->SetRangeEndCount(1);
    details->SetRangeEndCount(6);
  };
  // In `columns` page columns below a title of 20 and a page header of 100,
  // kept rows of 20 with a reprinted header of 20 over details of 20, as
  // many as `details` says row by row.
  auto kept_header_block = [this](int columns, std::vector<int> details) {
    page_->SetColumns(columns);
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxPageHeader>(u"PH", 30, 100);
    auto* master = AddBand<TqvxMasterData>(u"M", 150, 20);
    master->SetRowCount(static_cast<int>(details.size()));
    master->SetKeepTogether(true);
    AddBand<TqvxHeader>(u"DH", 180, 20)->SetReprintOnNewPage(true);
    auto* detail = AddBand<TqvxDetailData>(u"D", 210, 20);
    detail->SetRowCount(details[0]);
    report_->OnBeforePrint = [master, detail, details](TqvxReportComponent* sender) {
      if (sender == master) detail->SetRowCount(details[static_cast<size_t>(master->LineN - 1)]);
    };
  };
  // " M:from ... M:to".
  auto rows = [](int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) out += " M:" + std::to_string(n);
    return out;
  };
  // Rows of 20 below a page header of 100, a page footer of 50 and a
  // footer of 60 kept with the last row, on the page as `paper` sets it.
  auto rows_on = [&, this](int count, const std::function<void(TqvxReportPage*)>& paper) {
    paper(page_);
    AddBand<TqvxPageHeader>(u"PH", 0, 100);
    AddRowsMaster(u"M", 120, 20)->SetKeepFooter(true);
    AddBand<TqvxFooter>(u"MF", 150, 60);
    AddBand<TqvxPageFooter>(u"PF", 250, 50);
    rows_->SetRangeEndCount(count);
  };
  auto margins = [](TqvxReportPage* page, Extended left, Extended right, Extended top, Extended bottom) {
    page->SetLeftMargin(left);
    page->SetRightMargin(right);
    page->SetTopMargin(top);
    page->SetBottomMargin(bottom);
  };
  const struct {
    const char* why;
    std::function<void()> build;
    std::string layout;
  } cases[] = {
      // 262 mm high: 42 rows fill a page to 0.24 px above its footer.
      {"portrait A4 with margins",
       [&] {
         rows_on(60, [&](TqvxReportPage* page) {
           page->SetPaperSize(9);
           margins(page, 10, 10, 15, 20);
         });
       },
       "PH" + rows(1, 42) + " PF | PH" + rows(43, 60) + " MF PF"},
      // Turned, its side margins become top and bottom: 170 mm high, 24
      // rows fit and the last of them moves with its footer.
      {"landscape A4 with margins set before it turned",
       [&] {
         rows_on(24, [&](TqvxReportPage* page) {
           page->SetPaperSize(9);
           margins(page, 20, 20, 10, 10);
           page->SetOrientation(platform::poLandscape);
         });
       },
       "PH" + rows(1, 23) + " PF | PH M:24 MF PF"},
      // 190 mm high in two columns over a column footer of 20: 27 rows a
      // column.
      {"A5 in two page columns",
       [&, this] {
         rows_on(60, [&](TqvxReportPage* page) {
           page->SetPaperSize(11);
           margins(page, 10, 10, 10, 10);
           page->SetColumns(2);
         });
         AddBand<TqvxColumnFooter>(u"CF", 230, 20);
       },
       "PH" + rows(1, 27) + " CF" + rows(28, 54) + " CF PF | PH" + rows(55, 60) + " MF CF PF"},
      {"a master's footer below its details' footer",
       [&, this] {
         AddBand<TqvxHeader>(u"MH", 0, 10);
         AddRowsMaster(u"M", 20, 20);
         AddBand<TqvxDetailData>(u"D", 50, 20)->SetDataSet(details.get());
         AddBand<TqvxFooter>(u"DF", 80, 10);
         AddBand<TqvxFooter>(u"MF", 100, 10);
         rows_->SetRangeEndCount(2);
         details->SetRangeEndCount(2);
       },
       "MH M:1 D D DF M:2 D D DF MF"},
      {"an outer group footer after inner groups of one row each",
       [this] {
         auto group = [this](const char16_t* name, Extended top, const String& condition) {
           AddBand<TqvxGroupHeader>(name, top, 10)->SetCondition(condition);
         };
         auto footer = [this](const char16_t* name, Extended top, const String& text) {
           auto* band = AddBand<TqvxGroupFooter>(name, top, 10);
           band->SetHideIfSingleDataRecord(true);
           AddMemo(band, (String(name) + u"Text").c_str(), text);
         };
         group(u"GO", 0, u"Rows.\"H\"");
         group(u"GI", 20, u"Rows.\"N\"");
         AddRowsMaster(u"M", 40, 10);
         footer(u"FI", 60, u"I [Rows.\"N\"]");
         footer(u"FO", 80, u"O [Rows.\"N\"]");
         rows_->SetRangeEndCount(5);
       },
       "GO GI M:1 GI M:2 FO:O 2 GO GI M:3 GI M:4 FO:O 4 GO GI M:5"},
      {"a kept block that would not fit below the next page's header is not moved", kept_master,
       "T PH M D D D D | PH D D"},
      {"nor moved to the next column",
       [&, this] {
         kept_master();
         page_->SetColumns(2);
         AddBand<TqvxColumnFooter>(u"CF", 400, 17);
       },
       "T PH M D D D D CF D D CF"},
      {"a kept last row and footer that would not fit below the next page's header are not moved",
       [&, this] {
         header_and_title();
         auto* master = AddRowsMaster(u"M", 200, 20);
         master->SetKeepFooter(true);
         AddBand<TqvxFooter>(u"MF", 230, 215);
         rows_->SetRangeEndCount(11);
       },
       "T PH M:1 M:2 M:3 M:4 M:5 M:6 M:7 M:8 M:9 M:10 M:11 | PH MF"},
      {"a kept block holding a reprinted header moves where it fits by less than the header",
       [&] { kept_header_block(1, {11}); }, "T PH | PH M DH D D D D D D D D D D D"},
      {"nor is the header reprinted above it in the next column", [&] { kept_header_block(2, {1, 10}); },
       "T PH M DH D M DH D D D D D D D D D D"},
      {"a subreport on the title starts below page 1's header and keeps every page's footer",
       [this] {
         auto* title = AddBand<TqvxReportTitle>(u"T", 0, 20);
         AddBand<TqvxPageHeader>(u"PH", 30, 20);
         AddBand<TqvxPageFooter>(u"PF", 300, 40);
         AddSubreportTo(title, u"Sub1", 0, 0, 100, 20, AddInnerPage(20, 20, 20));
       },
       "T PH Inner:Sub 1 Inner:Sub 2 Inner:Sub 3 Inner:Sub 4 Inner:Sub 5 Inner:Sub 6 Inner:Sub 7 Inner:Sub 8 "
       "Inner:Sub 9 Inner:Sub 10 Inner:Sub 11 Inner:Sub 12 Inner:Sub 13 Inner:Sub 14 PF | "
       "PH Inner:Sub 15 Inner:Sub 16 Inner:Sub 17 Inner:Sub 18 Inner:Sub 19 Inner:Sub 20 PF"},
      {"a subreport over several pages keeps the report page's header and footer",
       [this] {
         AddBand<TqvxPageHeader>(u"PH", 0, 20);
         AddBand<TqvxPageFooter>(u"PF", 300, 40);
         auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
         master->SetRowCount(1);
         AddSubreportTo(master, u"Sub1", 0, 0, 100, 20, AddInnerPage(20, 20, 20));
       },
       "PH M Inner:Sub 1 Inner:Sub 2 Inner:Sub 3 Inner:Sub 4 Inner:Sub 5 Inner:Sub 6 Inner:Sub 7 Inner:Sub 8 "
       "Inner:Sub 9 Inner:Sub 10 Inner:Sub 11 Inner:Sub 12 Inner:Sub 13 Inner:Sub 14 Inner:Sub 15 PF | "
       "PH Inner:Sub 16 Inner:Sub 17 Inner:Sub 18 Inner:Sub 19 Inner:Sub 20 PF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    report_->DataSets()->Add(details.get());
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    c.build();
    if (!report_->PrepareReport()) {
      ADD_FAILURE() << platform::StringToUtf8(report_->Errors()->Text());
      continue;
    }
    EXPECT_EQ(Layout(pages_), c.layout);
    EXPECT_EQ(Overflows(pages_), std::vector<std::string>{});
  }
  report_.reset();
}

// Vertical bands wider than the page, a reprinted vertical header and a
// band of columns with a footer after each row, measured on the prepared
// pages; no band reaches below the page.
TEST_F(EnginePageLayoutTest, BandLayoutsKeepEveryRowInItsPlace) {
  // The tops of each page's bands, pages separated by " |".
  auto tops = [this] {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      if (p > 0) out += " |";
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        out += " ";
        out += platform::StringToUtf8(platform::FloatToStr(page->ObjectAt(i)->Top()));
      }
    }
    return out.substr(1);
  };
  // The texts beginning with "Row" on each page.
  auto row_labels = [this] {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      if (p > 0) out += " |";
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(page->ObjectAt(i)->ObjectAt(j));
          String text = memo != nullptr ? memo->Text() : String();
          while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
          if (text.rfind(u"Row", 0) == 0) {
            out += " ";
            out += platform::StringToUtf8(text);
          }
        }
      }
    }
    return out.substr(1);
  };
  // Rows and footers counted; a footer not right below the row before it
  // in the same column is listed.
  auto footers_below_rows = [this] {
    int rows = 0;
    std::string misplaced;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      TqvxComponent* row = nullptr;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (dynamic_cast<TqvxDataBand*>(band) != nullptr) {
          row = band;
          ++rows;
        } else if (row == nullptr || band->Left() != row->Left() || band->Top() != row->Top() + row->Height()) {
          misplaced += " ";
          misplaced += std::to_string(p + 1) + "@" + platform::StringToUtf8(platform::FloatToStr(band->Left())) +
                       "," + platform::StringToUtf8(platform::FloatToStr(band->Top()));
        }
      }
    }
    return std::to_string(pages_->Count()) + " pages, " + std::to_string(rows) + " rows, misplaced:" + misplaced;
  };
  // Three rows over vertical bands of eight 60-pixel columns from 160 px:
  // 100 mm hold three of them.
  auto vertical = [this](bool with_header) {
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
    master->SetRowCount(with_header ? 2 : 3);
    AddMemo(master, u"Label", u"Row [Line#]", 110, 0)->SetWidth(40);
    AddMemo(master, u"Cell", u"Col [Line#]", 170, 0)->SetWidth(40);
    if (with_header) {
      auto* header = AddBand<TqvxHeader>(u"VH", 0, 0);
      header->SetVertical(true);
      header->SetBounds(100, 0, 60, 300);
      header->SetReprintOnNewPage(true);
    }
    auto* band = AddBand<TqvxMasterData>(u"V", 0, 0);
    band->SetVertical(true);
    band->SetBounds(160, 0, 60, 300);
    band->SetRowCount(8);
  };
  auto columns = [this](bool keep) {
    auto* master = AddRowsMaster(u"M", 40, 30);
    master->SetColumns(3);
    master->SetColumnWidth(100);
    master->SetColumnGap(10);
    master->SetFooterAfterEach(true);
    master->SetKeepTogether(keep);
    AddMemo(AddBand<TqvxFooter>(u"F", 80, 10), u"Total", u"F [Rows.\"N\"]");
    rows_->SetRangeEndCount(30);
  };
  auto placed = [this] { return Layout(pages_, true); };
  // Three columns of rows of 30, each with two details of 20 and its
  // footer of 10 below them; a page header of 250 leaves room for one
  // row of columns and the top of the next.
  auto columns_with_details = [this](int rows, bool keep) {
    AddBand<TqvxPageHeader>(u"PH", 0, 250);
    auto* master = AddRowsMaster(u"M", 260, 30);
    master->SetColumns(3);
    master->SetColumnWidth(100);
    master->SetColumnGap(10);
    master->SetFooterAfterEach(true);
    master->SetKeepTogether(keep);
    AddBand<TqvxFooter>(u"F", 300, 10);
    AddBand<TqvxDetailData>(u"D", 320, 20)->SetRowCount(2);
    rows_->SetRangeEndCount(rows);
    return master;
  };
  auto outline_entries = [this] { return RootOutlineEntries(pages_); };
  // Two columns of rows as high as `heights` says, row by row.
  auto columns_of = [this](std::vector<Extended> heights) {
    auto* master = AddRowsMaster(u"M", 40, 20);
    master->SetColumns(2);
    master->SetColumnWidth(100);
    master->SetColumnGap(10);
    report_->OnBeforePrint = [this, master, heights](TqvxReportComponent* sender) {
      if (sender == master) master->SetHeight(heights[static_cast<size_t>(rows_->RecNo())]);
    };
    rows_->SetRangeEndCount(static_cast<int>(heights.size()));
  };
  const Extended page_height = 100 * qv01cm;
  const struct {
    const char* why;
    std::function<void()> build;
    std::function<std::string()> measure;
    std::string expected;
    std::vector<std::string> overflows = {};
  } cases[] = {
      // Row 4 finds no room beside row 3 and starts page 2.
      {"a row of columns that ends at the page's bottom stays there",
       [&] { columns_of({300, 300, 40, 100, page_height, 20}); }, placed,
       "M:1@0,0 M:2@110,0 M:3@0,300 | M:4@0,0 M:5@110,0 | M:6@0,0"},
      // Row 5 is split where it is, to what it shows.
      {"so does one too high for any page, split to its objects",
       [&] { columns_of({300, 300, 40, 100, 400, 20}); }, placed,
       "M:1@0,0 M:2@110,0 M:3@0,300 | M:4@0,0 M:5@110,0 M:6@0,100"},
      {"rows over vertical bands keep their place on the continuation page", [&] { vertical(false); }, tops,
       "0 20 40 | 0 20 40"},
      {"the details and footer of a row in a band of columns go below it in its column",
       [&] { columns_with_details(3, false); }, placed,
       "PH@0,0 M:1@0,250 D@0,280 D@0,300 F@0,320 M:2@110,250 D@110,280 D@110,300 F@110,320 "
       "M:3@220,250 D@220,280 D@220,300 F@220,320"},
      {"a kept row of a band of columns moves with its details and footer, the next row beside it",
       [&] { columns_with_details(5, true); }, placed,
       "PH@0,0 M:1@0,250 D@0,280 D@0,300 F@0,320 M:2@110,250 D@110,280 D@110,300 F@110,320 "
       "M:3@220,250 D@220,280 D@220,300 F@220,320 | "
       "PH@0,0 M:4@0,250 D@0,280 D@0,300 F@0,320 M:5@110,250 D@110,280 D@110,300 F@110,320"},
      {"the outline entries of a band of columns point at their rows",
       [&] { columns_with_details(5, false)->SetOutlineText(u"Rows.\"N\""); }, outline_entries,
       " 1@0,250 2@0,250 3@0,250 4@0,330 5@1,250"},
      {"a row its details carry over a page goes on in the first column there, the next row beside it",
       [&] { columns_with_details(5, false); }, placed,
       "PH@0,0 M:1@0,250 D@0,280 D@0,300 F@0,320 M:2@110,250 D@110,280 D@110,300 F@110,320 "
       "M:3@220,250 D@220,280 D@220,300 F@220,320 M:4@0,330 | "
       "PH@0,0 D@0,250 D@0,270 F@0,290 M:5@110,250 D@110,280 D@110,300 F@110,320"},
      {"a reprinted vertical header reads as it did on the first page", [&] { vertical(true); }, row_labels,
       "Row 1 Row 2 | Row 1 Row 2"},
      {"every page the vertical bands run over has its page footer",
       [&, this] {
         vertical(false);
         AddBand<TqvxPageFooter>(u"PF", 340, 20);
       },
       [this] { return Layout(pages_); }, "M:Row 1 M:Row 2 M:Row 3 PF | M:Col 4 M:Col 4 M:Col 4 PF"},
      {"a footer held back on the first page is held back on the page to its right too",
       [&, this] {
         vertical(false);
         AddBand<TqvxPageFooter>(u"PF", 340, 20)->SetPrintOnFirstPage(false);
       },
       [this] { return Layout(pages_); }, "M:Row 1 M:Row 2 M:Row 3 | M:Col 4 M:Col 4 M:Col 4"},
      {"so is one held back on the last page",
       [&, this] {
         vertical(false);
         AddBand<TqvxPageFooter>(u"PF", 340, 20)->SetPrintOnLastPage(false);
       },
       [this] { return Layout(pages_); }, "M:Row 1 M:Row 2 M:Row 3 | M:Col 4 M:Col 4 M:Col 4"},
      {"every page the vertical bands run over has one column footer below the rows",
       [&, this] {
         vertical(false);
         AddBand<TqvxColumnFooter>(u"CF", 340, 10);
       },
       placed,
       "M:Row 1@0,0 M:Row 2@0,20 M:Row 3@0,40 CF@0,60 | M:Col 4@0,0 M:Col 4@0,20 M:Col 4@0,40 CF@0,60"},
      {"a footer after each row of a band of columns goes below its row", [&] { columns(false); }, footers_below_rows,
       "2 pages, 30 rows, misplaced:"},
      {"so with the rows kept together", [&] { columns(true); }, footers_below_rows, "2 pages, 30 rows, misplaced:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    c.build();
    Prepare();
    EXPECT_EQ(c.measure(), c.expected);
    EXPECT_EQ(Overflows(pages_), c.overflows);
  }
}

}  // namespace
}  // namespace report::engine_test
