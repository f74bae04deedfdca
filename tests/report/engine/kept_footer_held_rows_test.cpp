// Rows of subreports printed on a row kept with its footer: when the
// footer takes the last row on to the next page, the row's subreport rows
// count there, also when the footer (or a group footer printed between
// them) prints a subreport of its own.
#include <gtest/gtest.h>

#include <string>

#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class KeptFooterHeldRowsTest : public EngineTest {
 protected:
  // The page `page` of a subreport: `rows` rows of `band` (15 high),
  // showing `text`.
  TqvxReportPage* SubreportPage(const char16_t* page, const char16_t* band, int rows, const char16_t* text) {
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), page, 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, band, 10, 15, 80);
    inner_band->SetRowCount(rows);
    AddTextTo(inner_band, (String(band) + u"Text").c_str(), text, 0, 0, 40, 15);
    return inner;
  }

  // Below a title `title` high, `count` rows of M (20 high, in `columns`
  // band columns 180 wide), each printing on it `inner` rows of Inner
  // ("s<n>"); M's footer F (20) kept with the last row prints
  // `footer_rows` rows of Foot ("t<n>") on it. With `grouped`, the rows of M are in groups of
  // three (kept, header GH) whose footer GF prints two rows of GRows
  // ("u<n>") on it. The page footer counts M, Inner, Foot and GRows.
  void Build(int columns, Extended title, int count, int inner, bool grouped, int footer_rows) {
    NewReport();
    if (title > 0) AddBand<TqvxReportTitle>(u"T", 0, title);
    if (grouped) {
      auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"", 160);
      AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
      group->SetKeepTogether(true);
      auto* group_footer = AddBandTo<TqvxGroupFooter>(page_, u"GF", 300, 20, 370);
      AddSubreportTo(group_footer, u"SubG", 0, 20, 160, 0, SubreportPage(u"Page4", u"GRows", 2, u"u[Line#]"))
          ->SetPrintOnParent(true);
    }
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 40, 20, 180);
    master->SetDataSet(rows_.get());
    AddTextTo(master, u"Cell", u"c[Rows.\"N\"]", 0, 0, 40, 20);
    if (columns > 1) InColumns(master, columns, 180);
    master->SetKeepFooter(true);
    AddSubreportTo(master, u"Sub", 0, 20, 160, 0, SubreportPage(u"Page2", u"Inner", inner, u"s[Line#]"))
        ->SetPrintOnParent(true);
    auto* footer = AddBandTo<TqvxFooter>(page_, u"F", 200, 20, 370);
    if (footer_rows > 0) {
      AddSubreportTo(footer, u"SubF", 0, 20, 160, 0, SubreportPage(u"Page3", u"Foot", footer_rows, u"t[Line#]"))
          ->SetPrintOnParent(true);
    }
    String counts = u"[COUNT(M)] [COUNT(Inner)] ";
    counts += footer_rows > 0 ? u"[COUNT(Foot)] " : u"0 ";
    counts += grouped ? u"[COUNT(GRows)]" : u"0";
    AddTextTo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"Count", counts, 0, 0, 300, 20);
    rows_->SetRangeEndCount(count);
    Prepare();
  }

  // Per page, the rows of M, Inner, Foot and GRows printed on it, as the
  // page footer shows them.
  std::string PrintedByPage() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      int counts[4] = {};
      ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
        const std::string text = ShownText(memo);
        if (page != p || text.size() < 2 || text[1] < '0' || text[1] > '9') return;
        const auto kind = std::string("cstu").find(text[0]);
        if (kind != std::string::npos) ++counts[kind];
      });
      if (p > 0) out += "| ";
      for (const int count : counts) out += std::to_string(count) + " ";
    }
    return out;
  }
};

// The last row goes on with F to page 2 (in one column or two, below a
// title); its Inner rows count there, with F's. (Page 2 counted none of
// them: put back while F held its own rows, they took F's place.)
TEST_F(KeptFooterHeldRowsTest, TheLastRowsSubreportRowsCountWhereTheFooterTakesIt) {
  struct Case {
    int columns;
    Extended title;
    int count;
    int inner;
    const char* printed;
  };
  for (const Case& c : {Case{1, 0, 7, 2, "6 12 0 0 | 1 2 3 0 "}, Case{2, 120, 3, 5, "2 10 0 0 | 1 5 3 0 "}}) {
    SCOPED_TRACE(c.printed);
    Build(c.columns, c.title, c.count, c.inner, false, 3);
    EXPECT_EQ(PrintedByPage(), c.printed) << BandsByPage(pages_, BandTextAtPlace);
    EXPECT_EQ(NamedTextsByPage(pages_, u"Count"), c.printed);
  }
}

// In kept groups of three rows, whose footer GF prints its own subreport
// rows: the last row goes on with GF and F (in one column or two, with F's
// rows or none). Its Inner rows count on page 2. (Page 1 counted them: GF
// placing its rows since, the row's were no longer the ones taken back.)
TEST_F(KeptFooterHeldRowsTest, TheLastRowsSubreportRowsGoOnAfterAGroupFooterPlacedItsOwn) {
  struct Case {
    int columns;
    Extended title;
    int count;
    int inner;
    int footer_rows;
    const char* printed;
  };
  for (const Case& c : {Case{1, 0, 4, 2, 0, "3 6 0 2 | 1 2 0 2 "}, Case{2, 20, 4, 2, 3, "3 6 0 2 | 1 2 3 2 "},
                        Case{2, 60, 4, 2, 0, "3 6 0 2 | 1 2 0 2 "}}) {
    SCOPED_TRACE(c.printed);
    Build(c.columns, c.title, c.count, c.inner, true, c.footer_rows);
    EXPECT_EQ(PrintedByPage(), c.printed) << BandsByPage(pages_, BandTextAtPlace);
    EXPECT_EQ(NamedTextsByPage(pages_, u"Count"), c.printed);
  }
}

}  // namespace
}  // namespace report::engine_test
