// Data-driven layout: group footers over rows left out, drill-down groups
// folded and named per master row, subreports printed on their parent
// band (their rows, outline entries and nested subreports), checked on
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class DataBandTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Start();
  }
  // A fresh report whose page has no margins, with the dataset Details:
  // `detail_count(row)` rows under row `row` (0-based) of Rows.
  void Start() {
    NewReport();
    details_ = std::make_unique<TqvxUserDataSet>(nullptr);
    details_->SetUserName(u"Details");
    details_->SetRangeEnd(reLast);
    details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
    report_->DataSets()->Add(details_.get());
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return BandText(band) + "@" + Utf8(platform::FloatToStr(band->Top()));
    });
  }

  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const { return BandsByPage(pages_, BandTextAtPlace); }

  // Left and right of what a band shows: its objects (but subreports), or
  // the band when it has none (bands are as wide as the page or column).
  static std::pair<Extended, Extended> Extent(TqvxComponent* band) {
    Extended left = 0;
    Extended right = 0;
    bool any = false;
    for (int i = 0; i < band->ObjectCount(); ++i) {
      TqvxComponent* o = band->ObjectAt(i);
      if (dynamic_cast<TqvxSubreport*>(o) != nullptr) continue;
      left = any ? std::min(left, o->Left()) : o->Left();
      right = any ? std::max(right, o->Left() + o->Width()) : o->Left() + o->Width();
      any = true;
    }
    if (!any) return {band->Left(), band->Left() + band->Width()};
    return {band->Left() + left, band->Left() + right};
  }

  // Bands reaching past the paper or over another band of their page, and
  // objects past the paper's right edge: "page Name left,top-bottom".
  std::vector<std::string> Collisions() const {
    const Extended width = page_->PaperWidth() * qv01cm;
    const Extended height = page_->PaperHeight() * qv01cm;
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        const auto [a_left, a_right] = Extent(a);
        if (a->Top() + a->Height() > height + 0.001) out.push_back(BandPlace(p, a) + " past the paper");
        for (int k = 0; k < a->ObjectCount(); ++k) {
          TqvxComponent* o = a->ObjectAt(k);
          if (a->Left() + o->Left() + o->Width() > width + 0.001)
            out.push_back(BandPlace(p, a) + " " + Utf8(o->Name()) + " to " +
                          Number(a->Left() + o->Left() + o->Width()));
        }
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          const auto [b_left, b_right] = Extent(b);
          const bool across = a_left < b_right - 0.001 && b_left < a_right - 0.001;
          const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
          if (across && down) out.push_back(BandPlace(p, a) + " under " + BandPlace(p, b));
        }
      }
    }
    return out;
  }

  // The texts of the first text object of every band of that name, each
  // page's in a list of its own.
  std::vector<std::vector<std::string>> TextsByPage(const String& name) const {
    std::vector<std::vector<std::string>> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out.emplace_back();
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->ObjectAt(i)->Name() == name) out.back().push_back(FirstText(page->ObjectAt(i)));
    }
    return out;
  }

  // The rows whose vertical cells (texts "v<row>:<cell>") each page
  // shows, each once, in the order they come; and every row's cells in
  // the order they print, page after page.
  std::vector<std::vector<std::string>> CellRowsByPage(std::map<std::string, std::string>* cells = nullptr) const {
    std::vector<std::vector<std::string>> out(static_cast<size_t>(pages_->Count()));
    ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"VCell") return;
      const std::string text = ShownText(memo);
      const size_t colon = text.find(':');
      const std::string row = text.substr(1, colon - 1);
      std::vector<std::string>& rows = out[static_cast<size_t>(p)];
      if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
      if (cells != nullptr) (*cells)[row] += text.substr(colon + 1);
    });
    return out;
  }

  template <typename T>
  T* NarrowBand(const char16_t* name, Extended top, Extended height, TqvxComponent* parent = nullptr) {
    return AddBandTo<T>(parent != nullptr ? parent : page_, name, top, height);
  }

  // The band M over Rows in `columns` band columns `column_width` wide,
  // its text Cell ("<N>") 40 wide.
  TqvxMasterData* AddColumnsMaster(Extended top, Extended height, int columns, Extended column_width) {
    auto* master = NarrowBand<TqvxMasterData>(u"M", top, height);
    master->SetDataSet(rows_.get());
    master->SetColumns(columns);
    master->SetColumnWidth(column_width);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
    return master;
  }
  // The header GH of a group on Rows."G" kept together, its text
  // GroupText ("G<G>") 40 wide.
  TqvxGroupHeader* AddKeptGroup(Extended top) {
    auto* group = NarrowBand<TqvxGroupHeader>(u"GH", top, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]")->SetWidth(40);
    return group;
  }
  // The band D over Details, its text DetailText ("d<line>") 40 wide.
  TqvxDetailData* AddDetails(Extended top, Extended height) {
    auto* detail = NarrowBand<TqvxDetailData>(u"D", top, height);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d[Line#]")->SetWidth(40);
    return detail;
  }
  // Row 1 is group 0, every other row group 1.
  void FirstRowAGroupOfItsOwn() {
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() == 0 ? 0 : 1);
    };
  }
  // Row r of `band` is heights[r] high.
  void RowHeights(TqvxBand* band, std::vector<Extended> heights) {
    report_->OnBeforePrint = [this, band, heights = std::move(heights)](TqvxReportComponent* sender) {
      if (sender == band) band->SetHeight(heights[static_cast<size_t>(rows_->RecNo())]);
    };
  }
  // `places` with "<x>" the left of the page column that a band of
  // columns 90 wide went on to (the next page's first, or the second) and
  // "<x2>" that of its second band column.
  static std::string InNextColumn(std::string places, int page_columns) {
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string x2 = page_columns == 1 ? "90" : "278.98";
    for (size_t at; (at = places.find("<x2>")) != std::string::npos;) places.replace(at, 4, x2);
    for (size_t at; (at = places.find("<x>")) != std::string::npos;) places.replace(at, 3, x);
    return places;
  }

  // The text VCell of a row (at 110, 40 wide), printed in each of `count`
  // cells of the vertical band V (at 100, 60 wide).
  TqvxMemoView* AddVerticalCells(TqvxBand* row, const String& cell, int count) {
    TqvxMemoView* memo = AddMemo(row, u"VCell", cell, 110, 0);
    memo->SetWidth(40);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, count);
    return memo;
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<int(int)> detail_count = [](int) { return 1; };
  std::function<void(platform::TObject*, bool&)> details_eof_ = [this](platform::TObject*, bool& eof) {
    eof = details_->RecNo() >= detail_count(rows_->RecNo());
  };
};

// With PrintIfDetailEmpty off a row without details is left out; a group
// whose last rows are left out ends on its last printed row: its footer
// is calculated there, not on a left-out row of the next group (or the
// last row).
TEST_F(DataBandTest, AFooterSeesTheLastRowPrintedInItsGroup) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
  auto* master = AddRowsMaster(u"M", 30, 20);
  master->SetPrintIfDetailEmpty(false);
  auto* detail = AddBand<TqvxDetailData>(u"D", 60, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"d");
  AddMemo(AddBand<TqvxGroupFooter>(u"GF", 90, 20), u"GroupEnd",
          u"end of G[Rows.\"G\"] last [Rows.\"N\"] count [COUNT(M)]");
  // Rows 1-3 are G0, 4-6 G1; rows 3, 4 and 6 have no details.
  rows_->SetRangeEndCount(6);
  detail_count = [](int row) { return row == 2 || row == 3 || row == 5 ? 0 : 1; };
  Prepare();
  EXPECT_EQ(Layout(),
            "GH:G0@0 M:1@20 D:d@40 M:2@60 D:d@80 GF:end of G0 last 2 count 2@100"
            " GH:G1@120 M:5@140 D:d@160 GF:end of G1 last 5 count 1@180");
}

// A folded drill-down group prints its header (and its footer when asked
// to) but neither its rows nor their details; unfolded, it prints all.
TEST_F(DataBandTest, AFoldedDrillDownGroupHidesItsRowsAndTheirDetails) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> unfolded;
    std::string layout;
  };
  const std::vector<Case> cases = {
      {"both folded", {}, "GH:G0@0 GF:end@20 GH:G1@40 GF:end@60"},
      {"the second unfolded",
       {u"GH.2"},
       "GH:G0@0 GF:end@20 GH:G1@40 M:3@60 D:d@80 M:4@100 D:d@120 GF:end@140"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"H\"");
    group->SetDrillDown(true);
    group->SetShowFooterIfDrillDown(true);
    AddMemo(group, u"GroupText", u"G[Rows.\"H\"]");
    AddRowsMaster(u"M", 30, 20);
    auto* detail = AddBand<TqvxDetailData>(u"D", 60, 20);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d");
    AddMemo(AddBand<TqvxGroupFooter>(u"GF", 90, 20), u"GroupEnd", u"end");
    rows_->SetRangeEndCount(4);
    for (const char16_t* name : c.unfolded) report_->DrillState()->Add(name);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A drill-down group inside each master row's subreport is named after
// that row: unfolding the second row's group leaves the first row's folded.
TEST_F(DataBandTest, DrillDownGroupsInASubreportAreNamedAfterTheirMasterRow) {
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_group = new TqvxGroupHeader(inner);
  inner_group->SetName(u"IG");
  inner_group->SetBounds(0, 0, 100, 15);
  inner_group->SetCondition(u"'all'");
  inner_group->SetDrillDown(true);
  AddMemo(inner_group, u"InnerGroupText", u"IG", 0, 0, 15);
  auto* inner_band = new TqvxMasterData(inner);
  inner_band->SetName(u"Inner");
  inner_band->SetBounds(0, 20, 100, 15);
  inner_band->SetRowCount(2);
  AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);

  auto* master = AddBand<TqvxMasterData>(u"M", 0, 15);
  master->SetRowCount(2);
  AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 15);
  AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner);
  report_->DrillState()->Add(u"M.2.IG.1");
  Prepare();
  EXPECT_EQ(Layout(), "M:Row 1@0 IG:IG@0 M:Row 2@15 IG:IG@15 Inner:Sub 1@30 Inner:Sub 2@45");
}

// A run that raised (an error in a script) leaves nothing of its own
// behind: run again, the report lays out as a fresh one. A group header
// starting pages was still taken for the band starting the page under way,
// and was not reprinted on the next page; a master row's drill-down groups
// were named after the row the error came in as well, and stayed folded.
TEST_F(DataBandTest, ARunAfterOneThatRaisedLaysOutAsAFreshOne) {
  struct Case {
    const char* why;
    std::function<void()> build;
    const char16_t* raising;  // the band whose before-print raises
    int print;                // at its print of that number
  };
  const Case cases[] = {
      {"a group starting pages",
       [this] {
         auto* group = AddBand<TqvxGroupHeader>(u"G", 0, 20);
         group->SetCondition(u"<Rows.\"N\"> > 25");
         group->SetStartNewPage(true);
         group->SetReprintOnNewPage(true);
         AddRowsMaster(u"M", 30, 20);
         rows_->SetRangeEndCount(30);
         AddBand<TqvxPageFooter>(u"PF", 300, 20);
       },
       u"PF", 2},
      {"drill-down groups of a master row's subreport",
       [this] {
         auto* inner = new TqvxReportPage(report_.get());
         inner->SetName(u"Page2");
         auto* inner_group = AddBandTo<TqvxGroupHeader>(inner, u"IG", 0, 15, 100);
         inner_group->SetCondition(u"'all'");
         inner_group->SetDrillDown(true);
         AddMemo(inner_group, u"InnerGroupText", u"IG", 0, 0, 15);
         auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 20, 15, 100);
         inner_band->SetRowCount(2);
         AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);
         auto* master = AddBand<TqvxMasterData>(u"M", 0, 15);
         master->SetRowCount(2);
         AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 15);
         AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner);
         report_->DrillState()->Add(u"M.2.IG.1");
       },
       u"Inner", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    c.build();
    Prepare();
    const std::string fresh = Layout();
    int prints = 0;
    report_->OnBeforePrint = [&](TqvxReportComponent* sender) {
      if (sender->Name() == c.raising && ++prints == c.print) throw platform::EInvalidOperation(u"script error");
    };
    EXPECT_ANY_THROW(report_->PrepareReport());
    ASSERT_EQ(prints, c.print);
    Prepare();
    EXPECT_EQ(Layout(), fresh);
  }
}

// The rows of a subreport printed on its parent band have their outline
// entries under the band's own entry, at the page and top where they
// print, also after the band moved to the next page.
TEST_F(DataBandTest, OutlineEntriesOfASubreportPrintedOnItsParentGoUnderItsRow) {
  TqvxReportPage* inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(6);
  master->SetStretched(true);
  master->SetOutlineText(u"'m'");
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, inner);
  subreport->SetPrintOnParent(true);
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 200), u"TitleText", u"Title");
  Prepare();
  // Rows of 30 below a title of 200: five on the first page, one on the
  // second.
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " m@0,200 { s@0,200 s@0,215 } m@0,230 { s@0,230 s@0,245 } m@0,260 { s@0,260 s@0,275 }"
            " m@0,290 { s@0,290 s@0,305 } m@0,320 { s@0,320 s@0,335 } m@1,0 { s@1,0 s@1,15 }");

  // So do those of a page footer's subreport, on every page.
  Start();
  inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
  auto* footer = AddBand<TqvxPageFooter>(u"PF", 300, 20);
  footer->SetStretched(true);
  subreport = AddSubreportTo(footer, u"Sub1", 150, 0, 100, 10, inner);
  subreport->SetPrintOnParent(true);
  AddRowsMaster(u"M", 40, 200);
  rows_->SetRangeEndCount(2);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(pages_->Outline()), " s@0,348 s@0,363 s@1,348 s@1,363");
}

// A row split over pages takes the rows printed on it along: their
// entries point at the part each row printed in (they all pointed at the
// first part's page, below its bottom), also under a row whose first part
// holds only its own text, and under a row over vertical bands (whose
// cells came between the row's objects and those rows: the entries
// pointed at the cells' parts).
TEST_F(DataBandTest, OutlineEntriesOfRowsPrintedOnASplitRowPointWhereTheyPrint) {
  const struct {
    const char* what;
    Extended title;
    int rows;
    bool cells;
    std::string tree;
  } cases[] = {
      // The third row keeps its distance to the page's bottom.
      {"two on the first page", 300, 4, false, " m@0,300 { s@0,320 s@0,350 s@1,2 s@1,32 }"},
      {"none on the first page", 350, 4, false, " m@0,350 { s@1,0 s@1,30 s@1,60 s@1,90 }"},
      // The row goes to the top of the next page first.
      {"a row with vertical cells", 300, 14, true,
       " m@1,0 { s@1,20 s@1,50 s@1,80 s@1,110 s@1,140 s@1,170 s@1,200 s@1,230 s@1,260 s@1,290 s@1,320 s@1,350 "
       "s@2,2 s@2,32 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    TqvxReportPage* inner = AddInnerPage(30, c.rows, 15);
    static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
    master->SetRowCount(1);
    master->SetStretched(true);
    master->SetAllowSplit(true);
    master->SetOutlineText(u"'m'");
    AddMemo(master, u"Cell", u"Row [Line#]");
    auto* subreport = AddSubreportTo(master, u"Sub1", 0, 20, 100, 10, inner);
    subreport->SetPrintOnParent(true);
    if (c.cells) {
      AddMemo(master, u"VCell", u"Col [Line#]", 110, 0)->SetWidth(40);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
    }
    AddBand<TqvxReportTitle>(u"T", 0, c.title);
    Prepare();
    ASSERT_EQ(pages_->Count(), c.cells ? 3 : 2) << Places();
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.tree) << ::testing::PrintToString(AllPages());
  }
}

// A subreport inside a subreport printed on its parent prints its rows
// once, inside the outer band, and opens no page of its own.
TEST_F(DataBandTest, ASubreportInsideOnePrintedOnItsParentPrintsOnce) {
  for (bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    Start();
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* innermost = new TqvxReportPage(report_.get());
    innermost->SetName(u"Page3");
    auto* innermost_band = new TqvxMasterData(innermost);
    innermost_band->SetName(u"Deep");
    innermost_band->SetBounds(0, 0, 100, 10);
    innermost_band->SetRowCount(2);
    AddMemo(innermost_band, u"DeepText", u"deep [Line#]", 0, 0, 10);
    TqvxReportPage* inner = AddInnerPage(15, 1, 15);
    AddSubreportTo(static_cast<TqvxComponent*>(inner->FindObject(u"Inner")), u"Sub2", 100, 0, 100, 10, innermost);

    auto* master = AddBand<TqvxMasterData>(u"M", 0, 20);
    master->SetRowCount(2);
    master->SetStretched(true);
    AddMemo(master, u"Cell", u"Row [Line#]");
    auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, inner);
    subreport->SetPrintOnParent(true);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
    Prepare();
    EXPECT_EQ(pages_->Count(), 1);
    EXPECT_EQ(Places(), "M:Row 1@0,0 M:Row 2@0,20 PF:page 1@0,357.95");
  }
}

// A data band of three columns ends below its tallest row: the column
// footer under it prints below every row, with rows that grow with their
// text and with rows that each start a new page.
// A page or page column that a detail of a row in the second band column
// breaks has its column footer at the page column's left, as wide as
// designed. (It went at the band column's left, shifted right.)
TEST_F(DataBandTest, AColumnFooterBrokenInALaterBandColumnLiesAtItsPageColumnsLeft) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "the next page" : "the next column");
    Start();
    page_->SetColumns(page_columns);
    AddColumnsMaster(30, 30, 2, 90);
    AddDetails(70, 20);
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 5), u"CFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(2);
    detail_count = [](int r) { return r == 0 ? 1 : 20; };
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find("D:d17@90,350 CF:2@0,370"), std::string::npos) << places;
    EXPECT_NE(places.find(page_columns == 1 ? "| D:d18@0,0" : "CF:0@188.98,60"), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

TEST_F(DataBandTest, AColumnFooterPrintsBelowTheRowsOfABandOfColumns) {
  for (bool start_new_page : {false, true}) {
    SCOPED_TRACE(start_new_page ? "a new page for each row" : "rows growing with their text");
    Start();
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(120);
    master->SetWidth(120);
    master->SetStretched(true);
    master->SetStartNewPage(start_new_page);
    auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
    cell->SetWidth(110);
    cell->SetStretchMode(smActualHeight);
    // Rows 2, 5, 8... are three lines high: the eighth row of columns
    // fits in its first column, not in its second.
    row_value_ = [this](const String& field, Variant& value) {
      const int n = rows_->RecNo() + 1;
      if (field == u"N") value = Variant(n % 3 == 2 ? platform::IntToStr(n) + u"\r\nx\r\ny" : platform::IntToStr(n));
    };
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(start_new_page ? 7 : 30);
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  }
}


// A row of a band of columns has its subreport's rows (below it or
// printed on it) and its details in its own column, in either page
// column, and the next column starts level with it; a row whose
// subreport's rows run over a break goes on in the first column there,
// the next row beside it; a subreport inside the subreport's rows keeps
// them there too. (The rows went left, into the first column, or one below
// the other from the parent's row to the subreport's last row.)
TEST_F(DataBandTest, ARowOfABandOfColumnsHasItsSubreportAndDetailsInItsColumn) {
  enum Kind { kBelow, kOnParent, kDetails, kNested };
  struct Case {
    const char* name;
    Kind kind;
    int inner_rows;
    int rows;
    std::string places;  // a run of Places()
  };
  const std::vector<Case> cases{
      {"a subreport below the row", kBelow, 2, 14,
       "M:1@0,0 Inner:Sub 1@0,20 Inner:Sub 2@0,35 M:2@60,0 Inner:Sub 1@60,20 Inner:Sub 2@60,35 M:3@120,0 "
       "Inner:Sub 1@120,20 Inner:Sub 2@120,35 M:4@0,50"},
      {"a subreport printed on the row", kOnParent, 2, 14, "M:1@0,0 M:2@60,0 M:3@120,0 M:4@0,50 M:5@60,50"},
      {"subreport rows over a break", kBelow, 5, 14,
       "M:10@0,285 Inner:Sub 1@0,305 Inner:Sub 2@0,320 Inner:Sub 3@0,335 CF:10@0,350 Inner:Sub 4@188.98,0 "
       "Inner:Sub 5@188.98,15 M:11@248.98,0 Inner:Sub 1@248.98,20"},
      {"details in the second page column", kDetails, 0, 40, "M:29@248.98,0 D:d29@248.98,20 M:30@308.98,0"},
      {"a subreport inside the subreport's rows", kNested, 2, 3,
       "M:2@60,0 Inner:Sub 1@60,20 Nested:n 1@60,35 Inner:Sub 2@60,45 Nested:n 1@60,60 M:3@120,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    page_->SetColumns(2);
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(60);
    master->SetWidth(60);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(50);
    if (c.kind == kDetails) {
      auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 16);
      detail->SetDataSet(details_.get());
      AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(50);
    } else {
      TqvxReportPage* inner = AddInnerPage(15, c.inner_rows, 15);
      static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(50);
      static_cast<TqvxComponent*>(inner->FindObject(u"InnerText"))->SetWidth(50);
      auto* subreport = AddSubreportTo(master, u"Sub1", 0, 20, 50, 10, inner);
      subreport->SetPrintOnParent(c.kind == kOnParent);
      if (c.kind == kNested) {
        auto* nested = new TqvxReportPage(report_.get());
        nested->SetName(u"Page3");
        auto* nested_band = new TqvxMasterData(nested);
        nested_band->SetName(u"Nested");
        nested_band->SetBounds(0, 10, 50, 10);
        nested_band->SetRowCount(1);
        AddMemo(nested_band, u"NestedText", u"n [Line#]", 0, 0, 10)->SetWidth(50);
        auto* inner_band = static_cast<TqvxBand*>(inner->FindObject(u"Inner"));
        AddSubreportTo(inner_band, u"Sub2", 0, 15, 50, 0, nested);
      }
    }
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 20), u"ColumnText", u"[COUNT(M)]")->SetWidth(50);
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find(c.places), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row of a band of columns is as wide as its own column, on a page of
// one column or two: it stays on the paper and off the rows beside it,
// and its details, as wide as the page column, end at the paper's edge.
// (Both were as wide as the page column: in the second page column its
// last columns reached past the paper's right edge.)
TEST_F(DataBandTest, ARowOfABandOfColumnsIsAsWideAsItsColumn) {
  for (int page_columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(60);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(50);
    auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 16);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(50);
    rows_->SetRangeEndCount(60);
    Prepare();
    const Extended paper = page_->PaperWidth() * qv01cm;
    std::vector<std::string> wrong;
    int rows = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const bool row = band->Name() == u"M";
        rows += row;
        if ((row && std::abs(band->Width() - 60) > 0.001) || band->Left() + band->Width() > paper + 0.001)
          wrong.push_back(std::to_string(p + 1) + " " + Utf8(band->Name()) + ":" + FirstText(band) + "@" +
                          Number(band->Left()) + " wide " + Number(band->Width()));
      }
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Places();
  }
}

// On an endless page a row of a band of columns that starts a new page
// ends the last page below the row of columns under way: its page footer
// and its height follow that row's tallest column (they followed its top,
// the footer over the row).
TEST_F(DataBandTest, AnEndlessPageEndsBelowTheRowOfColumnsUnderWay) {
  page_->SetEndlessHeight(true);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(90);
  master->SetWidth(90);
  master->SetStartNewPage(true);
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(80);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 PF:page 1@40 | M:2@0 PF:page 2@40 | M:3@0 PF:page 3@40");
  ASSERT_EQ(pages_->Count(), 3);
  EXPECT_NEAR(static_cast<double>(pages_->PageAt(0)->PaperHeight() * qv01cm), 60, 0.5);
}

// A page footer's subreport printed on it leaves the line number of the
// row whose break printed the footer as it was: the row's outline entry
// names its own line (it named the footer's last subreport row).
TEST_F(DataBandTest, AFooterSubreportAtABreakLeavesTheRowItsLineNumber) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(20);
  master->SetOutlineText(u"Line#");
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* footer = AddBand<TqvxPageFooter>(u"PF", 300, 20);
  footer->SetStretched(true);
  AddMemo(footer, u"PageText", u"page [Page#]");
  auto* subreport = AddSubreportTo(footer, u"Sub1", 150, 20, 100, 10, AddInnerPage(15, 3, 15));
  subreport->SetPrintOnParent(true);
  Prepare();
  // Fifteen rows above the footer of 65.
  std::string expected;
  for (int row = 1; row <= 20; ++row)
    expected += " " + std::to_string(row) + "@" + (row <= 15 ? "0," : "1,") + std::to_string((row - 1) % 15 * 20);
  EXPECT_EQ(RootOutlineEntries(pages_), expected);
}

// Rows whose vertical cells run onto a page to the right are counted by
// the footers of the page they belong to (and of the pages to its right,
// which show their cells).
TEST_F(DataBandTest, RowsWithCellsOnAPageToTheRightAreCountedOnTheirPage) {
  auto* master = AddRowsMaster(u"M", 40, 35);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 8);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  rows_->SetRangeEndCount(12);
  Prepare();
  // Ten rows of 35 above the footer of 20, each over two pages.
  ASSERT_EQ(pages_->Count(), 4);
  EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"10"}, {"10"}, {"2"}, {"2"}}));
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A column or page footer printed again on the pages to the right that
// rows' cells run onto shows its page's totals there: the rows of a
// subreport printed on it count once, on its page (they counted once per
// page to the right: page 1's footer said 4 where 2 printed, the summary
// 8 of 4; with the page footer, 4 of 2).
TEST_F(DataBandTest, RowsOfASubreportOnAFooterRepeatedOnThePagesToTheRightCountOnce) {
  for (const bool column_footer : {true, false}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    auto* master = AddRowsMaster(u"M", 40, 35);
    master->SetWidth(100);
    AddVerticalCells(master, u"[Line#]", 8);
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 100);
    inner_band->SetRowCount(2);
    AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(AddBand<TqvxColumnFooter>(u"CF", 300, 20))
                                     : static_cast<TqvxBand*>(AddBand<TqvxPageFooter>(u"PF", 330, 20));
    footer->SetStretched(true);
    AddMemo(footer, u"FText", u"[COUNT(M)]");
    AddSubreportTo(footer, u"Sub1", 0, 20, 100, 0, inner)->SetPrintOnParent(true);
    if (column_footer) AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(Inner)]");
    AddMemo(AddBand<TqvxReportSummary>(u"S", 320, 20), u"SText", u"[COUNT(Inner)]");
    rows_->SetRangeEndCount(12);
    Prepare();
    ASSERT_EQ(pages_->Count(), 4);
    if (column_footer) {
      EXPECT_EQ(TextsByPage(u"CF"), (std::vector<std::vector<std::string>>{{"8"}, {"8"}, {"4"}, {"4"}}));
      EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"2"}, {"2"}, {"2"}, {"2"}}));
    } else {
      EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"9"}, {"9"}, {"3"}, {"3"}}));
    }
    // Above the summary: page 1's footer rows, and page 3's column footer's
    // (its page footer prints below it).
    EXPECT_EQ(TextsByPage(u"S"), (std::vector<std::vector<std::string>>{{}, {}, {column_footer ? "4" : "2"}, {}}));
  }
}

// A page to the right holds the overlay printed under the page once: it
// printed again each time a row's cells went on there.
TEST_F(DataBandTest, APageToTheRightHoldsItsOverlayOnce) {
  auto* master = AddRowsMaster(u"M", 40, 35);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 8);
  AddBand<TqvxOverlay>(u"O", 0, 300);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(TextsByPage(u"O"), (std::vector<std::vector<std::string>>{{""}, {""}})) << Places();
}

// The pages to the right of a page follow it for the page footer's first
// and last page options (they counted as neither: a footer held back on
// its page printed on the page to its right).
TEST_F(DataBandTest, PagesToTheRightFollowTheirPageForTheFooterOnFirstAndLastPage) {
  using Texts = std::vector<std::vector<std::string>>;
  const struct {
    const char* why;
    bool on_first;
    bool on_last;
    Texts expected;
  } cases[] = {
      {"on every page", true, true, {{"10"}, {"10"}, {"2"}, {"2"}}},
      {"not on the first page", false, true, {{}, {}, {"12"}, {"12"}}},
      {"not on the last page", true, false, {{"10"}, {"10"}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    auto* master = AddRowsMaster(u"M", 40, 35);
    master->SetWidth(100);
    AddVerticalCells(master, u"[Line#]", 8);
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 350, 20);
    footer->SetPrintOnFirstPage(c.on_first);
    footer->SetPrintOnLastPage(c.on_last);
    AddMemo(footer, u"PFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(12);
    Prepare();
    ASSERT_EQ(pages_->Count(), 4);
    EXPECT_EQ(TextsByPage(u"PF"), c.expected);
  }
}

// A kept group of rows with vertical cells that moves to the next page is
// counted there, not also on the page it left.
TEST_F(DataBandTest, AKeptGroupOfRowsWithVerticalCellsCountsOnThePageItMovesTo) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 2);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  rows_->SetRangeEndCount(9);
  Prepare();
  // A group of three rows (20 + 180) to a page: the next one, two rows
  // in, moves on.
  EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"3"}, {"3"}, {"3"}})) << Layout();
}

// Rows kept with their details whose cells run onto the page to the
// right stay on their own page: going on to the page to the right is no
// break that moves the block.
TEST_F(DataBandTest, KeptRowsWithCellsOnAPageToTheRightStayOnTheirPage) {
  auto* master = AddRowsMaster(u"M", 40, 40);
  master->SetWidth(100);
  master->SetKeepTogether(true);
  AddVerticalCells(master, u"v[Line#]", 8);
  auto* detail = AddBand<TqvxDetailData>(u"D", 90, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]");
  rows_->SetRangeEndCount(8);
  Prepare();
  // Six rows with their details to a page, each page with one to its right.
  EXPECT_EQ(TextsByPage(u"M"), (std::vector<std::vector<std::string>>{
                                   {"1", "2", "3", "4", "5", "6"}, {"v5", "v5", "v5", "v5", "v5", "v5"}, {"7", "8"}, {"v5", "v5"}}))
      << Places();
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A kept group of rows whose cells run onto the page to the right takes
// those cells along when it moves to the next page: they went on the
// page to the right of the page it left, before the cells of the rows
// printed first there.
TEST_F(DataBandTest, AKeptGroupMovingToTheNextPageTakesItsCellsOnThePageToTheRight) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  rows_->SetRangeEndCount(9);
  Prepare();
  // A group of three rows (20 + 180) to a page: the next one, two rows
  // in, moves on; each page has one to its right.
  using Pages = std::vector<std::vector<std::string>>;
  EXPECT_EQ(TextsByPage(u"GH").size(), 6U);
  std::map<std::string, std::string> cells;
  const Pages rows{{"1", "2", "3"}, {"1", "2", "3"}, {"4", "5", "6"}, {"4", "5", "6"}, {"7", "8", "9"}, {"7", "8", "9"}};
  EXPECT_EQ(CellRowsByPage(&cells), rows) << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Rows kept together as a run move whole to page 2, a kept outer group
// begun at the run's foot with them, holding a row; when the outer group
// then moves on to page 3, that row's cells go along to the page to its
// right (placed when the run moved, they stayed right of page 2).
TEST_F(DataBandTest, AKeptGroupCarriedAlongByAMovedBlockTakesItsCellsWhenItMovesOn) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo());
    if (field == u"O") value = Variant(rows_->RecNo() / 2);
  };
  AddBand<TqvxReportTitle>(u"T", 0, 70);
  for (const auto& [name, condition, top] : {std::tuple{u"GO", u"Rows.\"O\"", 80}, {u"GH", u"Rows.\"G\"", 110}}) {
    auto* group = AddBand<TqvxGroupHeader>(name, top, 20);
    group->SetCondition(condition);
    group->SetKeepTogether(true);
  }
  auto* master = AddRowsMaster(u"M", 140, 60);
  master->SetWidth(100);
  master->SetKeepTogether(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(4);
  Prepare();
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells),
            (std::vector<std::vector<std::string>>{{}, {"1", "2"}, {"1", "2"}, {"3", "4"}, {"3", "4"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// The same for the last row kept with its footer: the row printed before
// it was known to be the last.
TEST_F(DataBandTest, ALastRowMovingWithItsFooterTakesItsCellsOnThePageToTheRight) {
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  master->SetKeepFooter(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxFooter>(u"MF", 200, 30), u"Total", u"[COUNT(M)]");
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  rows_->SetRangeEndCount(6);
  Prepare();
  // Six rows of 60 fill the page; the footer takes the last one along.
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells), (std::vector<std::vector<std::string>>{
                                        {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}, {"6"}, {"6"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
}

// A last row kept with its footer ends its row of columns past the room
// (an event left a gap below it): the row of columns moves on whole, and
// the row's cells, held until then, go along to the pages to the right of
// its new page.
TEST_F(DataBandTest, ALastRowKeptWithItsFooterMovingOnInItsRowOfColumnsTakesItsHeldCells) {
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(160);
  master->SetColumns(2);
  master->SetColumnWidth(180);
  master->SetKeepFooter(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxFooter>(u"MF", 200, 30), u"Total", u"[COUNT(M)]");
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 4);
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 2) report_->Engine()->SetCurY(report_->Engine()->CurY() + 280);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells), (std::vector<std::vector<std::string>>{{"1", "2"}, {"1", "2"}, {"3"}, {"3"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "1234") << "row " << row;
}

// A kept group whose rows' cells, laid out from the first page column,
// would run past the paper from the second stays in the first: its
// rows go on in the second, their cells laid out from there.
TEST_F(DataBandTest, AKeptGroupWhoseCellsWouldPassThePaperInTheNextColumnStaysInItsColumn) {
  page_->SetColumns(2);
  auto* group = NarrowBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 60);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(60);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0)->SetWidth(42);
  AddVerticalBandTo(page_, u"V", 100, 105, 46, 70, 5);
  rows_->SetRangeEndCount(6);
  Prepare();
  std::vector<std::string> past;
  for (const std::string& c : Collisions())
    if (c.find(" under ") == std::string::npos) past.push_back(c);
  EXPECT_EQ(past, std::vector<std::string>{}) << Places();
  std::map<std::string, std::string> cells;
  CellRowsByPage(&cells);
  EXPECT_EQ(cells.size(), 6U) << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345") << "row " << row;
}

// Vertical cells of rows in the second page column stop at the paper's
// right edge and go on on the page to the right, also for a row that its
// event makes too tall for the first column (its cells were laid out
// there before it moved).
TEST_F(DataBandTest, VerticalCellsInTheSecondPageColumnStayOnThePaper) {
  for (const int tall_row : {-1, 6}) {
    SCOPED_TRACE(tall_row < 0 ? "rows as designed" : "a row grown by its event");
    Start();
    page_->SetColumns(2);
    auto* master = AddRowsMaster(u"M", 40, 40);
    master->SetWidth(180);
    AddVerticalCells(master, u"[Line#]", 4);
    rows_->SetRangeEndCount(12);
    report_->OnBeforePrint = [this, master, tall_row](TqvxReportComponent* sender) {
      if (sender == master) master->SetHeight(rows_->RecNo() == tall_row ? 200 : 40);
    };
    Prepare();
    // (The cells of the first column reach into the second, as designed.)
    std::vector<std::string> past;
    for (const std::string& c : Collisions())
      if (c.find(" under ") == std::string::npos) past.push_back(c);
    EXPECT_EQ(past, std::vector<std::string>{}) << Places();
    // Every row shows its four cells.
    int cells = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j)
          cells += page->ObjectAt(i)->ObjectAt(j)->Name() == u"VCell";
      }
    }
    EXPECT_EQ(cells, 12 * 4);
  }
}

// A row with vertical cells in a band's second column prints in that
// column, and the cells of each row stop at its column's right edge and
// go on on the page to the right: it printed over the first column's row,
// as if in the first column.
TEST_F(DataBandTest, ARowWithVerticalCellsInABandsSecondColumnStaysInIt) {
  Start();
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(180);
  AddMemo(master, u"VCell", u"[Line#]", 100, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 4);
  rows_->SetRangeEndCount(4);
  Prepare();
  EXPECT_EQ(Places(), "M:1@0,0 M:1@180,0 M:1@0,40 M:1@180,40 | M:2@0,0 M:2@180,0 M:2@0,40 M:2@180,40");
  std::vector<std::string> past;
  for (const std::string& c : Collisions())
    if (c.find(" under ") == std::string::npos) past.push_back(c);
  EXPECT_EQ(past, std::vector<std::string>{});
}

// A row's cells lie where its vertical band is designed, right of the
// row's own text, and stop at its page column's right edge: they printed
// from the row's left over its text, and on over the next column's rows.
TEST_F(DataBandTest, VerticalCellsLieWhereTheirBandIsDesignedWithinTheirPageColumn) {
  page_->SetColumns(2);
  auto* master = AddRowsMaster(u"M", 40, 180);
  master->SetWidth(188);
  static_cast<TqvxMemoView*>(master->ObjectAt(0))->SetWidth(60);
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 40, 300, 3);
  rows_->SetRangeEndCount(4);
  Prepare();
  // Each row as "left,top:" and its texts at their left in it.
  std::string printed;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    printed += p > 0 ? " |" : "";
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      printed += " " + Number(band->Left()) + "," + Number(band->Top()) + ":";
      for (int k = 0; k < band->ObjectCount(); ++k) {
        String text = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k))->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        printed += " " + Utf8(text) + "@" + Number(band->ObjectAt(k)->Left());
      }
    }
  }
  EXPECT_EQ(printed,
            " 0,0: 1@0 v1@100 v2@140 0,180: 2@0 v1@100 v2@140 188.98,0: 3@0 v1@100 v2@140 188.98,180: 4@0 v1@100 v2@140"
            " | 0,0: v3@0 0,180: v3@0 188.98,0: v3@0 188.98,180: v3@0");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A group kept together that its subreport's rows carry to the next page
// column lands at that column's left, and the subreport's rows go on at
// the subreport's place in it.
TEST_F(DataBandTest, AKeptGroupMovedToTheNextColumnBySubreportRowsLandsInIt) {
  page_->SetColumns(2);
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_band = new TqvxMasterData(inner);
  inner_band->SetName(u"Inner");
  inner_band->SetBounds(0, 0, 60, 15);
  inner_band->SetRowCount(4);
  AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15)->SetWidth(60);
  // Each group: its header with the subreport's rows beside it, 60 high,
  // then its one row.
  auto* group = NarrowBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"N\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"GroupText", u"G[Rows.\"N\"]")->SetWidth(60);
  AddSubreportTo(group, u"Sub1", 110, 0, 60, 15, inner);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(60);
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string places = Places();
  const std::string fifth =
      "GH:G5@188.98,0 Inner:Sub 1@298.98,0 Inner:Sub 2@298.98,15 Inner:Sub 3@298.98,30 Inner:Sub 4@298.98,45"
      " M:5@188.98,60";
  EXPECT_EQ(places.substr(places.size() - std::min(places.size(), fifth.size())), fifth) << places;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A kept group of a band of columns moved to the next page or page column
// by the details of one of its rows: the rows after that row go on beside
// it, level with it when it began its row of columns (not at the top of
// the block, over it), else below the block (not over the row).
TEST_F(DataBandTest, RowsAfterAKeptGroupOfABandOfColumnsThatMovedGoOnBesideIt) {
  struct Case {
    const char* what;
    int row;  // 0-based, whose third detail has no room
    // Group 1 where it went, with "<x>" the page column's left and "<x2>"
    // its second band column's.
    std::string moved;
  };
  const std::vector<Case> cases = {
      {"the row in the second band column", 4,
       "GH:G1@<x>,0 M:4@<x>,20 M:5@<x2>,20 D:d1@<x2>,50 D:d2@<x>,70 D:d3@<x>,90 M:6@<x2>,70"},
      {"the row in the first band column", 3,
       "GH:G1@<x>,0 M:4@<x>,20 D:d1@<x>,50 D:d2@<x>,70 D:d3@<x>,90 M:5@<x2>,20 M:6@<x>,110"},
  };
  for (const Case& c : cases) {
    for (const int page_columns : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (page_columns == 1 ? ", moved to the next page" : ", to the next column"));
      Start();
      page_->SetColumns(page_columns);
      AddKeptGroup(0);
      AddColumnsMaster(30, 30, 2, 90)->SetPrintIfDetailEmpty(true);
      AddDetails(70, 20);
      // Group 0's first row fills its band column down to 270; group 1
      // starts at 300 and the row's third detail has no room below 370.
      rows_->SetRangeEndCount(6);
      const int row = c.row;
      detail_count = [row](int r) { return r == 0 ? 11 : r == row ? 3 : 0; };
      Prepare();
      const std::string places = Places();
      EXPECT_NE(places.find(InNextColumn(c.moved, page_columns)), std::string::npos) << places;
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
    }
  }
}

// A kept group of a band of columns that its row in the last column moves
// to the next page or page column: the rows after it start below the
// tallest column of the row it took along (they started below the first
// column's row, the next one over the taller row beside it).
TEST_F(DataBandTest, RowsAfterAKeptGroupMovedByItsLastColumnStartBelowItsTallestColumn) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "moved to the next page" : "to the next column");
    Start();
    page_->SetColumns(page_columns);
    // Group 0 is row 1, 250 high; group 1 (rows 2-5) starts at 270 and
    // its third row, 100 high in the last column, has no room below 290.
    FirstRowAGroupOfItsOwn();
    AddKeptGroup(0);
    RowHeights(AddColumnsMaster(30, 20, 3, 60), {250, 20, 60, 100, 20});
    rows_->SetRangeEndCount(5);
    Prepare();
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string x2 = page_columns == 1 ? "60" : "248.98";
    const std::string moved = "GH:G1@" + x + ",0 M:2@" + x + ",20 M:3@" + x2 + ",20 M:4@" + x + ",80 M:5@" + x2 + ",80";
    const std::string places = Places();
    EXPECT_NE(places.find(moved), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A kept group of a band of columns whose row in the last column has no
// room for its next detail moves on only when it fits there down to its
// tallest column, with that detail. Here it does not (measured to the row
// under way, it did): it breaks, and the detail goes on at the top of the
// next page or page column, its outline entry with it. (Moved, the
// detail printed past the paper and its entry stayed there when the row
// of columns was then moved on.)
TEST_F(DataBandTest, AKeptGroupOfABandOfColumnsMovesOnlyWhenItsTallestColumnFits) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "a page" : "page columns");
    Start();
    page_->SetColumns(page_columns);
    FirstRowAGroupOfItsOwn();
    AddKeptGroup(0);
    auto* master = AddColumnsMaster(30, 20, 2, 60);
    master->SetPrintIfDetailEmpty(true);
    AddDetails(60, 40)->SetOutlineText(u"'d'");
    // Group 1 starts at 30: row 2, 320 high, ends at 370 in the first
    // column; row 3 beside it has 8 details of 40, the last with no room
    // below 350. The block then reaches 340 down: no room for it either.
    RowHeights(master, {10, 320, 20});
    rows_->SetRangeEndCount(3);
    detail_count = [](int row) { return row == 2 ? 8 : 0; };
    Prepare();
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string places = Places();
    EXPECT_NE(places.find("M:2@0,50 M:3@60,50 D:d1@60,70"), std::string::npos) << places;
    EXPECT_NE(places.find("D:d7@60,310" + std::string(page_columns == 1 ? " | " : " ") + "D:d8@" + x + ",0"),
              std::string::npos)
        << places;
    const std::string d8_page = page_columns == 1 ? "1" : "0";
    EXPECT_EQ(RootOutlineEntries(pages_), " d@0,70 d@0,110 d@0,150 d@0,190 d@0,230 d@0,270 d@0,310 d@" + d8_page + ",0");
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row kept together that has no room in a later column of a band of
// columns moves to the next page column alone: it starts at that column's
// top, whatever the rows beside it took.
TEST_F(DataBandTest, AKeptRowMovedFromALaterColumnStartsAtTheNextColumnsTop) {
  page_->SetColumns(2);
  auto* master = AddColumnsMaster(30, 20, 3, 60);
  master->SetKeepTogether(true);
  // Row 5, 150 high in the second column, has no room below 250.
  RowHeights(master, {250, 20, 20, 20, 150});
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string places = Places();
  EXPECT_NE(places.find("M:4@0,250 M:5@188.98,0"), std::string::npos) << places;
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
}

// A kept group whose row in the second band column has no room for its
// next detail: with the taller first column the group and the detail do
// not fit a fresh page or column below its headers, so the group stays and
// the detail starts there. (Measured to the second column's bottom, the
// group moved, leaving its page bare, and the detail went below its first
// column: past the paper, or on a page of its own.)
TEST_F(DataBandTest, AKeptGroupIsMeasuredToTheTallestColumnOfItsRowOfColumns) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "the next page" : "the next column");
    Start();
    page_->SetColumns(page_columns);
    AddBand<TqvxReportTitle>(u"T", 0, 10);
    AddBand<TqvxPageHeader>(u"PH", 20, 20);
    AddBand<TqvxHeader>(u"MH", 50, 5);
    AddKeptGroup(60);
    auto* master = AddColumnsMaster(90, 30, 2, 90);
    AddDetails(130, 20);
    // The group starts at 35; row 1 (42 high) and its details reach 377,
    // row 2 (25 high) reaches 360 and its last detail has no room below.
    RowHeights(master, {42, 25});
    rows_->SetRangeEndCount(2);
    detail_count = [](int r) { return r == 0 ? 14 : 15; };
    Prepare();
    const std::string next = page_columns == 1 ? "| PH@0,0 D:d15@0,20" : "D:d15@188.98,30";
    const std::string places = Places();
    EXPECT_NE(places.find("GH:G0@0,35 M:1@0,55"), std::string::npos) << places;
    EXPECT_NE(places.find("M:2@90,55"), std::string::npos) << places;
    EXPECT_NE(places.find(next), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row in the second column of a band of columns that has no room there
// goes on in the first column of the next page or page column: its details
// and its subreport's rows go below it in that column, and the next row
// beside it. (They went to the second column, over the next row's.)
TEST_F(DataBandTest, ARowMovedToTheFirstColumnHasItsDetailsThere) {
  struct Case {
    const char* what;
    bool subreport;
    int tall;  // the row, in the second column, that has no room
    // The moved row and what follows it, with "<x>" the page column's left
    // and "<x2>" its second band column's.
    std::string moved;
  };
  const std::vector<Case> cases{
      {"details", false, 4, "M:4@<x>,0 D:d4@<x>,92 D:d4@<x>,112 M:5@<x2>,0"},
      {"subreport rows", true, 16, "M:16@<x>,0 Inner:Sub 1@<x>,97 Inner:Sub 2@<x>,107 M:17@<x2>,0"},
  };
  for (const Case& c : cases) {
    for (const int page_columns : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (page_columns == 1 ? ", moved to the next page" : ", to the next column"));
      Start();
      page_->SetColumns(page_columns);
      auto* master = AddColumnsMaster(40, 20, 2, 90);
      master->SetStretched(true);
      master->SetPrintIfDetailEmpty(true);
      auto* tall_text = AddMemo(master, u"Tall", u"[Rows.\"T\"]", 45);
      tall_text->SetWidth(40);
      tall_text->SetStretchMode(smActualHeight);
      const int tall = c.tall;
      row_value_ = [this, tall](const String& field, Variant& value) {
        const int n = rows_->RecNo() + 1;
        if (field == u"N") value = Variant(n);
        if (field == u"T") value = Variant(String(n == tall ? u"t\r\nx\r\ny\r\nz\r\nv\r\nw" : u""));
      };
      if (c.subreport) {
        // Rows of columns 45 high: the eighth, at 315, has no room for
        // row 16.
        TqvxReportPage* inner = AddInnerPage(10, 2, 10);
        static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(40);
        static_cast<TqvxComponent*>(inner->FindObject(u"InnerText"))->SetWidth(40);
        AddSubreportTo(master, u"Sub1", 0, 25, 85, 0, inner);
      } else {
        // Row 1's details fill its column down to 340: row 3 fits below
        // them, row 4 beside it does not; row 5's details reach down past
        // row 4's top ones.
        auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 20);
        detail->SetDataSet(details_.get());
        AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(40);
        detail_count = [tall](int r) { return r == 0 ? 16 : r + 1 < tall ? 0 : r + 1 == tall ? 2 : 6; };
      }
      rows_->SetRangeEndCount(c.tall + 1);
      Prepare();
      const std::string places = Places();
      EXPECT_NE(places.find(InNextColumn(c.moved, page_columns)), std::string::npos) << places;
      EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
    }
  }
}

// Rows over vertical bands that grow with their text, or hold a subreport
// printed on them: each row shows its own cells and subreport rows, once
// (the cells of the first row were freed under the next row's shift tree;
// the subreport's rows never printed and each row kept the cells of the
// rows before it).
TEST_F(DataBandTest, RowsOverVerticalBandsGrowAndHoldSubreportsPrintedOnThem) {
  for (bool on_parent : {false, true}) {
    SCOPED_TRACE(on_parent ? "a subreport printed on the row" : "rows growing with their text");
    Start();
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
    master->SetRowCount(3);
    master->SetStretched(true);
    auto* label = AddMemo(master, u"Label", on_parent ? String(u"Row [Line#]") : String(u"Row [Line#]\r\nmore"));
    label->SetStretchMode(smActualHeight);
    AddVerticalCells(master, u"Col [Line#]", 2);
    if (on_parent) {
      auto* subreport = AddSubreportTo(master, u"Sub1", 250, 0, 100, 10, AddInnerPage(15, 2, 15));
      subreport->SetPrintOnParent(true);
    }
    Prepare();
    ASSERT_EQ(pages_->Count(), 1);
    TqvxReportPage* page = pages_->PageAt(0);
    std::vector<std::string> rows;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      std::string row;
      for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j) {
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(page->ObjectAt(i)->ObjectAt(j));
        if (memo == nullptr) continue;
        String text = memo->Text();
        const size_t end = text.find_first_of(u"\r\n");
        row += (row.empty() ? "" : ", ") + Utf8(end == String::npos ? text : text.substr(0, end));
      }
      rows.push_back(row);
    }
    const std::vector<std::string> expected =
        on_parent ? std::vector<std::string>{"Row 1, Col 1, Col 2, Sub 1, Sub 2", "Row 2, Col 1, Col 2, Sub 1, Sub 2",
                                             "Row 3, Col 1, Col 2, Sub 1, Sub 2"}
                  : std::vector<std::string>{"Row 1, Col 1, Col 2", "Row 2, Col 1, Col 2", "Row 3, Col 1, Col 2"};
    EXPECT_EQ(rows, expected);
  }
}

// A vertical cell grows with its text, and a stretched row with it: the
// next row starts below the cell.
TEST_F(DataBandTest, AVerticalCellGrowsWithItsTextAndItsRowWithIt) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(3);
  master->SetStretched(true);
  AddMemo(master, u"Label", u"Row [Line#]");
  AddVerticalCells(master, u"Col [Line#]\r\nsecond\r\nthird", 2)->SetStretchMode(smActualHeight);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  Extended next_top = 0;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* row = page->ObjectAt(i);
    SCOPED_TRACE(Layout());
    EXPECT_GE(row->Top(), next_top);
    for (int j = 0; j < row->ObjectCount(); ++j) {
      TqvxComponent* object = row->ObjectAt(j);
      if (object->Name() != u"VCell") continue;
      EXPECT_GT(object->Height(), 20);
      EXPECT_LE(object->Top() + object->Height(), row->Height());
    }
    next_top = row->Top() + row->Height();
  }
}

// Every row over vertical bands moves a text lying below a growing one
// down with it, as the first row does, also where the row's event moved
// that text up over the growing one's designed place (the later rows
// took their shift tree from where the last row's event left it, and
// printed the text over the grown one).
TEST_F(DataBandTest, EveryRowOverVerticalBandsMovesATextBelowAGrowingOneDown) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 30);
  master->SetRowCount(3);
  master->SetStretched(true);
  auto* label = AddMemo(master, u"Label", u"Row [Line#]\r\nsecond\r\nthird", 0, 0, 15);
  label->SetStretchMode(smActualHeight);
  auto* tail = AddMemo(master, u"Tail", u"tail [Line#]", 0, 15, 12);
  AddMemo(master, u"VCell", u"Col [Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
  report_->OnBeforePrint = [master, tail](TqvxReportComponent* sender) {
    if (sender == master) tail->SetTop(8);
  };
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  std::vector<std::string> tails;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* row = page->ObjectAt(i);
    Extended label_bottom = 0;
    for (int j = 0; j < row->ObjectCount(); ++j) {
      if (row->ObjectAt(j)->Name() == u"Label") label_bottom = row->ObjectAt(j)->Top() + row->ObjectAt(j)->Height();
    }
    for (int j = 0; j < row->ObjectCount(); ++j) {
      TqvxComponent* object = row->ObjectAt(j);
      // How far the tail lies above the label's bottom: 7 when it moved
      // down with the label.
      if (object->Name() == u"Tail")
        tails.push_back(Utf8(static_cast<TqvxCustomMemoView*>(object)->Text()).substr(0, 6) + " " +
                        std::to_string(static_cast<int>(std::lround(label_bottom - object->Top()))));
    }
  }
  EXPECT_EQ(tails, (std::vector<std::string>{"tail 1 7", "tail 2 7", "tail 3 7"})) << Layout();
}

// A row of a band of columns taller than a page is split over the pages
// in its column, every line of its text printed once, and a subreport of
// a split row starts on the page, not above it.
TEST_F(DataBandTest, ARowOfABandOfColumnsTallerThanAPageIsSplit) {
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(150);
  master->SetStretched(true);
  auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  cell->SetStretchMode(smActualHeight);
  // The second row has 40 lines.
  row_value_ = [this](const String& field, Variant& value) {
    if (field != u"N") return;
    String text = platform::IntToStr(rows_->RecNo() + 1);
    if (rows_->RecNo() == 1)
      for (int i = 2; i <= 40; ++i) text += u"\r\nline " + platform::IntToStr(i);
    value = Variant(text);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  std::string lines;
  for (int p = 0; p < pages_->Count(); ++p) {
    for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
      if (auto* memo = FindMemo(pages_->PageAt(p)->ObjectAt(i), u"Cell")) lines += Utf8(memo->Text());
    }
  }
  for (int i = 2; i <= 40; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(lines.find(line), lines.rfind(line)) << line;
    EXPECT_NE(lines.find(i == 40 ? "line 40" : line), std::string::npos) << line;
  }
}

// Rows a subreport prints on a band that does not stretch lie inside it:
// the band grows to hold them, and the next row, the page footer and the
// paper's bottom stay clear of them (they ran below the band's designed
// height, over the next row and under the footer).
TEST_F(DataBandTest, ABandThatDoesNotStretchHoldsTheRowsPrintedOnIt) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(3);
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, AddInnerPage(15, 3, 15));
  subreport->SetPrintOnParent(true);
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 280), u"TitleText", u"Title");
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
  Prepare();
  EXPECT_EQ(Layout(), "T:Title@0 M:Row 1@280 PF:page 1@357,953 | M:Row 2@0 M:Row 3@45 PF:page 2@357,953");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A subreport shorter than its band ends inside it: the report goes on
// below the band, not over it.
TEST_F(DataBandTest, TheReportGoesOnBelowABandTallerThanItsSubreport) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 40);
  master->SetRowCount(2);
  AddMemo(master, u"Cell", u"Row [Line#]");
  AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, AddInnerPage(15, 1, 15));
  Prepare();
  EXPECT_EQ(Layout(), "M:Row 1@0 Inner:Sub 1@0 M:Row 2@40 Inner:Sub 1@40");
}

// A row split over pages has its subreport below its last part, whatever
// the subreport's place in the row: its rows started where the whole row
// would, over the reprinted page header or the last part's objects.
TEST_F(DataBandTest, TheSubreportOfARowSplitOverPagesStartsBelowItsLastPart) {
  for (const Extended subreport_top : {0.0, 480.0}) {
    SCOPED_TRACE(subreport_top);
    Start();
    AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 40), u"HeaderText", u"header");
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 500);
    master->SetRowCount(1);
    AddMemo(master, u"Cell", u"Row [Line#]");
    master->SetAllowSplit(true);
    AddMemo(master, u"Tail", u"tail", 0, 488, 12);
    AddSubreportTo(master, u"Sub1", 150, subreport_top, 100, 10, AddInnerPage(15, 2, 15));
    Prepare();
    EXPECT_EQ(Layout(), "PH:header@0 M:Row 1@40 | PH:header@0 M:tail@40 Inner:Sub 1@202,047 Inner:Sub 2@217,047");
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  }
}

// In a band of columns, a split row's last part goes on in the band's
// first column: its subreport is there too (it printed in the column the
// row started in, beside the part, and from the top of the page).
TEST_F(DataBandTest, TheSubreportOfASplitRowOfABandOfColumnsIsInItsLastPartsColumn) {
  auto* master = AddBand<TqvxMasterData>(u"M", 0, 500);
  master->SetRowCount(2);
  master->SetColumns(2);
  master->SetColumnWidth(180);
  master->SetAllowSplit(true);
  AddMemo(master, u"Cell", u"Row [Line#]");
  AddMemo(master, u"Tail", u"tail [Line#]", 0, 488, 12);
  AddSubreportTo(master, u"Sub1", 0, 0, 100, 10, AddInnerPage(15, 1, 15));
  Prepare();
  EXPECT_EQ(Places(), "M:Row 1@0,0 | M:tail 1@0,0 Inner:Sub 1@0,122.05 M:Row 2@180,0 | M:tail 2@0,0 Inner:Sub 1@0,122.05");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A row of the second column of a band of columns that moves whole to
// the next page goes on in the band's first column there: its subreport's
// rows follow it in that column (they went into the column the row left,
// over the next row's).
TEST_F(DataBandTest, TheSubreportOfARowMovedFromTheSecondColumnFollowsItIntoTheFirst) {
  AddBand<TqvxReportTitle>(u"T", 0, 300);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 310, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(120);
  master->SetWidth(120);
  master->SetStretched(true);
  auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  cell->SetWidth(110);
  cell->SetStretchMode(smActualHeight);
  // Row 2 is five lines high: it does not fit beside row 1.
  row_value_ = [this](const String& field, Variant& value) {
    const int n = rows_->RecNo() + 1;
    if (field == u"N") value = Variant(n == 2 ? platform::IntToStr(n) + u"\r\na\r\nb\r\nc\r\nd" : platform::IntToStr(n));
  };
  TqvxReportPage* inner = AddInnerPage(15, 1, 15);
  static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(100);
  AddSubreportTo(master, u"Sub1", 0, 40, 100, 10, inner);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 M:1@0,300 Inner:Sub 1@0,340 | M:2\r\na\r\nb\r\nc\r\nd@0,0 Inner:Sub 1@0,97 M:3@120,0 "
            "Inner:Sub 1@120,40");
}

// A subreport nested in one printed on a row of the second page column:
// the outer subreport's next rows stay beside their row, on the paper
// (they moved right by the column's offset).
TEST_F(DataBandTest, ASubreportNestedInOnePrintedOnARowOfTheSecondColumnStaysOnThePaper) {
  page_->SetColumns(2);
  auto* innermost = new TqvxReportPage(report_.get());
  innermost->SetName(u"Page3");
  auto* innermost_band = new TqvxMasterData(innermost);
  innermost_band->SetName(u"Deep");
  innermost_band->SetBounds(0, 0, 20, 10);
  innermost_band->SetRowCount(1);
  AddMemo(innermost_band, u"DeepText", u"deep", 0, 0, 10)->SetWidth(20);
  TqvxReportPage* inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxView*>(inner->FindObject(u"InnerText"))->SetWidth(20);
  AddSubreportTo(static_cast<TqvxComponent*>(inner->FindObject(u"Inner")), u"Sub2", 30, 0, 20, 10, innermost);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 0, 30);
  master->SetRowCount(20);
  master->SetStretched(true);
  AddMemo(master, u"Cell", u"Row [Line#]")->SetWidth(50);
  auto* subreport = AddSubreportTo(master, u"Sub1", 60, 0, 50, 10, inner);
  subreport->SetPrintOnParent(true);
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// The rows of a row of columns moved on whole count where they print,
// in every function and in running totals, also with a block kept inside
// the row (the row with its child, the first row with the header) or
// after it (the last row with the footer).
TEST_F(DataBandTest, ARowOfColumnsEndingPastTheRoomCountsOnThePageItMovesTo) {
  struct Case {
    const char* name;
    std::function<void(TqvxMasterData*)> keep;
    const char* layout;
  };
  const std::vector<Case> cases = {
      {"plain", [](TqvxMasterData*) {},
       "M:1@0 M:2@0 CF:2 3 1,5 1 2 3@20 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 CF:1 5 5 5 5 15@20 PF:1 5 5 5 5 15@357,953"},
      {"kept child",
       [this](TqvxMasterData* master) {
         master->SetKeepChild(true);
         master->SetChild(NarrowBand<TqvxChild>(u"C", 60, 10));
       },
       "M:1@0 C@20 M:2@0 CF:2 3 1,5 1 2 3@30 PF:2 3 1,5 1 2 3@357,953 | M:3@0 C@20 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 C@20 CF:1 5 5 5 5 15@30 PF:1 5 5 5 5 15@357,953"},
      {"kept header",
       [this](TqvxMasterData* master) {
         master->SetKeepHeader(true);
         NarrowBand<TqvxHeader>(u"H", 5, 10);
       },
       "H@0 M:1@10 M:2@10 CF:2 3 1,5 1 2 3@30 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 CF:1 5 5 5 5 15@20 PF:1 5 5 5 5 15@357,953"},
      {"kept footer",
       [this](TqvxMasterData* master) {
         master->SetKeepFooter(true);
         NarrowBand<TqvxFooter>(u"F", 80, 10);
       },
       "M:1@0 M:2@0 CF:2 3 1,5 1 2 3@20 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 F@20 CF:1 5 5 5 5 15@30 PF:1 5 5 5 5 15@357,953"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(2);
    master->SetColumnWidth(150);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
    c.keep(master);
    // Count, sum, average, minimum, maximum, running sum.
    const String totals =
        u"[COUNT(M)] [SUM(<Rows.\"N\">)] [AVG(<Rows.\"N\">)] [MIN(<Rows.\"N\">)] [MAX(<Rows.\"N\">)] "
        u"[SUM(<Rows.\"N\">,M,2)]";
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 320, 20), u"CFText", totals)->SetWidth(300);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", totals)->SetWidth(300);
    // Row 4, in the second column at 20, leaves a gap of 310 below it:
    // rows 3 and 4 go on to page 2, where they fit.
    report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 310);
    };
    rows_->SetRangeEndCount(5);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A row of columns moved on whole takes the cells its rows ran onto the
// pages to the right along, to the pages to the right of its new page.
TEST_F(DataBandTest, ARowOfColumnsEndingPastTheRoomTakesItsCellsOnThePagesToTheRightAlong) {
  auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(150);
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 6);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  // Row 4, in the second column at 20, leaves a gap of 330 below it.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 330);
  };
  rows_->SetRangeEndCount(5);
  Prepare();
  // Each row's page with three to its right.
  using Pages = std::vector<std::vector<std::string>>;
  EXPECT_EQ(CellRowsByPage(), (Pages{{}, {"1", "2"}, {"1", "2"}, {"1", "2"}, {}, {"3", "4"}, {"3", "4"}, {"3", "4"},
                                     {}, {"5"}, {"5"}, {"5"}}));
  EXPECT_EQ(TextsByPage(u"PF"), (Pages{{"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"1"}, {"1"}, {"1"}, {"1"}}));
  EXPECT_NE(Places().find("| M:v3:1@0,0 M:v4:1@150,0 PF"), std::string::npos) << Places();
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// A row split on a page with room for less than one of the rows printed on
// it: each of them, pushed whole to the next part, takes the ones below it
// along (the second came out before the first).
TEST_F(DataBandTest, RowsPrintedOnASplitRowKeepTheirOrder) {
  page_->SetPaperHeight(25);
  AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 44), u"HeaderText", u"header", 0, 0, 44);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 35), u"PageText", u"page", 0, 0, 35);
  auto* master = AddBand<TqvxMasterData>(u"M", 60, 17);
  master->SetRowCount(1);
  master->SetAllowSplit(true);
  AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 17);
  AddSubreportTo(master, u"Sub1", 0, 17, 90, 0, AddInnerPage(12, 3, 12))->SetPrintOnParent(true);
  Prepare();
  std::string rows;
  for (int p = 0; p < pages_->Count(); ++p) {
    for (const std::string& line : Describe(pages_->PageAt(p)))
      if (line.find("Sub ") != std::string::npos) rows += line.substr(line.find("Sub ")) + ";";
  }
  EXPECT_EQ(rows, "Sub 1;Sub 2;Sub 3;");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A row of columns that an event leaves ending past the room (a script
// setting Engine.CurY below its last column) moves on whole to the next
// page: the outline entries and anchors of its rows go with them. (They
// stayed on the page the rows left.)
TEST_F(DataBandTest, ARowOfColumnsEndingPastTheRoomTakesItsEntriesAndAnchorsAlong) {
  auto* master = AddColumnsMaster(30, 20, 2, 150);
  master->SetOutlineText(u"Rows.\"N\"");
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master) pages_->AddAnchor(u"a" + platform::IntToStr(rows_->RecNo() + 1));
  };
  // Row 4, in the second column at 20, leaves a gap of 330 below it.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 330);
  };
  rows_->SetRangeEndCount(4);
  Prepare();
  const std::string places = Places();
  ASSERT_EQ(places, "M:1@0,0 M:2@150,0 PF@0,357.95 | M:3@0,0 M:4@150,0 PF@0,357.95");
  EXPECT_EQ(RootOutlineEntries(pages_), " 1@0,0 2@0,0 3@1,0 4@1,0");
  std::string anchors;
  for (const char16_t* name : {u"a1", u"a2", u"a3", u"a4"}) {
    TqvxXMLItem* anchor = pages_->FindAnchor(name);
    ASSERT_NE(anchor, nullptr) << Utf8(name);
    anchors += " " + Utf8(name) + "@" + Utf8(anchor->PropValue(u"page")) + "," + Utf8(anchor->PropValue(u"top"));
  }
  EXPECT_EQ(anchors, " a1@0,0 a2@0,0 a3@1,0 a4@1,0");
}

}  // namespace
}  // namespace report::engine_test
