// Data-driven layout: group footers over rows left out, drill-down groups
// folded and named per master row, subreports printed on their parent
// band (their rows, outline entries and nested subreports), checked on
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

std::string Utf8(const String& text) { return platform::StringToUtf8(text); }

// Two decimals, without trailing zeros.
std::string Number(Extended value) {
  std::string text = std::to_string(std::round(static_cast<double>(value) * 100) / 100);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// The text of a band's first text object, without its final line break.
std::string FirstText(TqvxComponent* band) {
  for (int i = 0; i < band->ObjectCount(); ++i) {
    if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i))) {
      String text = memo->Text();
      while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
      return Utf8(text);
    }
  }
  return {};
}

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
    page_->SetLeftMargin(0);
    page_->SetRightMargin(0);
    page_->SetTopMargin(0);
    page_->SetBottomMargin(0);
    details_ = std::make_unique<TqvxUserDataSet>(nullptr);
    details_->SetUserName(u"Details");
    details_->SetRangeEnd(reLast);
    details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
    report_->DataSets()->Add(details_.get());
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out += p > 0 ? " |" : "";
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string text = FirstText(band);
        out += " " + Utf8(band->Name()) + (text.empty() ? "" : ":" + text) + "@" +
               Utf8(platform::FloatToStr(band->Top()));
      }
    }
    return out.empty() ? out : out.substr(1);
  }

  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out += p > 0 ? " |" : "";
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string text = FirstText(band);
        out += " " + Utf8(band->Name()) + (text.empty() ? "" : ":" + text) + "@" + Number(band->Left()) + "," +
               Number(band->Top());
      }
    }
    return out.empty() ? out : out.substr(1);
  }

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
    const auto where = [](int p, TqvxComponent* b) {
      return std::to_string(p + 1) + " " + Utf8(b->Name()) + " " + Number(b->Left()) + "," + Number(b->Top()) + "-" +
             Number(b->Top() + b->Height());
    };
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        const auto [a_left, a_right] = Extent(a);
        if (a->Top() + a->Height() > height + 0.001) out.push_back(where(p, a) + " past the paper");
        for (int k = 0; k < a->ObjectCount(); ++k) {
          TqvxComponent* o = a->ObjectAt(k);
          if (a->Left() + o->Left() + o->Width() > width + 0.001)
            out.push_back(where(p, a) + " " + Utf8(o->Name()) + " to " + Number(a->Left() + o->Left() + o->Width()));
        }
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          const auto [b_left, b_right] = Extent(b);
          const bool across = a_left < b_right - 0.001 && b_left < a_right - 0.001;
          const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
          if (across && down) out.push_back(where(p, a) + " under " + where(p, b));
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

  template <typename T>
  T* NarrowBand(const char16_t* name, Extended top, Extended height, TqvxComponent* parent = nullptr) {
    auto* band = new T(parent != nullptr ? parent : page_);
    band->SetName(name);
    band->SetBounds(0, top, 180, height);
    return band;
  }

  // The outline as " text@page,top { children }".
  std::string OutlineTree() {
    TqvxCustomOutline* outline = pages_->Outline();
    std::function<std::string()> walk = [&] {
      std::string out;
      for (int i = 0; i < outline->Count(); ++i) {
        const auto [text, page, top] = OutlineEntryAt(outline, i);
        out += " " + text + "@" + std::to_string(page) + "," + std::to_string(top);
        outline->LevelDown(i);
        if (outline->Count() > 0) out += " {" + walk() + " }";
        outline->LevelUp();
      }
      return out;
    };
    outline->LevelRoot();
    return walk();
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
  auto* subreport = new TqvxSubreport(master);
  subreport->SetName(u"Sub1");
  subreport->SetBounds(150, 0, 100, 15);
  subreport->SetPage(inner);
  report_->DrillState()->Add(u"M.2.IG.1");
  Prepare();
  EXPECT_EQ(Layout(), "M:Row 1@0 IG:IG@0 M:Row 2@15 IG:IG@15 Inner:Sub 1@30 Inner:Sub 2@45");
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
  auto* subreport = new TqvxSubreport(master);
  subreport->SetName(u"Sub1");
  subreport->SetBounds(150, 0, 100, 10);
  subreport->SetPrintOnParent(true);
  subreport->SetPage(inner);
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 200), u"TitleText", u"Title");
  Prepare();
  // Rows of 30 below a title of 200: five on the first page, one on the
  // second.
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(),
            " m@0,200 { s@0,200 s@0,215 } m@0,230 { s@0,230 s@0,245 } m@0,260 { s@0,260 s@0,275 }"
            " m@0,290 { s@0,290 s@0,305 } m@0,320 { s@0,320 s@0,335 } m@1,0 { s@1,0 s@1,15 }");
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
    auto* nested = new TqvxSubreport(static_cast<TqvxComponent*>(inner->FindObject(u"Inner")));
    nested->SetName(u"Sub2");
    nested->SetBounds(100, 0, 100, 10);
    nested->SetPage(innermost);

    auto* master = AddBand<TqvxMasterData>(u"M", 0, 20);
    master->SetRowCount(2);
    master->SetStretched(true);
    AddMemo(master, u"Cell", u"Row [Line#]");
    auto* subreport = new TqvxSubreport(master);
    subreport->SetName(u"Sub1");
    subreport->SetBounds(150, 0, 100, 10);
    subreport->SetPrintOnParent(true);
    subreport->SetPage(inner);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
    Prepare();
    EXPECT_EQ(pages_->Count(), 1);
    EXPECT_EQ(Places(), "M:Row 1@0,0 M:Row 2@0,20 PF:page 1@0,357.95");
  }
}

}  // namespace
}  // namespace report::engine_test
