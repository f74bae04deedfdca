// Footer totals over rows whose cells fill vertical columns: inside the
// columns each column's total, beside them the rows' own.
#include <gtest/gtest.h>

#include <string>

#include "report/model/memo_view.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class FooterTotalsVerticalTest : public DataBandTest {
 protected:
  // Rows 1..3 of M, 300 wide, with the cell `cell` in 3 columns of V; the
  // footer F, as wide.
  TqvxFooter* RowsWithCells(const char16_t* cell) {
    auto* master = AddRowsMaster(u"M", 40, 20);
    master->SetWidth(300);
    AddVerticalCells(master, cell, 3);
    auto* footer = AddBand<TqvxFooter>(u"F", 100, 20);
    footer->SetWidth(300);
    rows_->SetRangeEndCount(3);
    return footer;
  }
  // "Name=text " of the texts of the bands named, in the order printed.
  std::string Shown(std::initializer_list<const char16_t*> bands) {
    Prepare();
    std::string out;
    ForEachText(pages_, [&](int, TqvxComponent* b, TqvxCustomMemoView* memo) {
      for (const char16_t* band : bands)
        if (b->Name() == band) out += Utf8(memo->Name()) + "=" + ShownText(memo) + " ";
    });
    return out;
  }
};

// A call in the footer over V's columns that names no band totals the
// footer's band per column, as naming it does: its rows, each with the
// call's expression worked out in that column (<Line#> is the column's
// number there). It counted every cell V had printed, the footer's own
// among them (SUM(1) showed 9 10 11).
TEST_F(FooterTotalsVerticalTest, ACallOverTheColumnsTotalsTheRowsOfEachColumn) {
  struct Case {
    const char16_t* call;
    const char* shown;
  };
  const Case cases[] = {
      {u"[SUM(1)]", "3 3 3"},         {u"[COUNT()]", "3 3 3"},         {u"[COUNT(M)]", "3 3 3"},
      {u"[SUM(<Line#>)]", "3 6 9"},   {u"[SUM(<Line#>, M)]", "3 6 9"}, {u"[MAX(<Line#>)]", "1 2 3"},
      {u"[AVG(<Line#>)]", "1 2 3"},   {u"[SUM(<Rows.\"N\">)]", "6 6 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.call));
    Start();
    AddMemo(RowsWithCells(u"[Line#]"), u"Inside", c.call, 110, 0)->SetWidth(40);
    Prepare();
    std::string out;
    ForEachText(pages_, [&](int, TqvxComponent* b, TqvxCustomMemoView* memo) {
      if (b->Name() == u"F") out += (out.empty() ? "" : " ") + ShownText(memo);
    });
    EXPECT_EQ(out, c.shown);
  }
}

// Several calls share the text over the columns, beside a text with calls
// of its own; the summary below.
TEST_F(FooterTotalsVerticalTest, FooterTotalsBesideAndInsideColumns) {
  TqvxFooter* footer = RowsWithCells(u"[Rows.\"N\"]:[Line#]");
  AddMemo(footer, u"Beside", u"[SUM(<Rows.\"N\">)] [COUNT(M)]", 0, 0)->SetWidth(90);
  AddMemo(footer, u"Inside",
          u"[SUM(<Rows.\"N\">)]/[COUNT(M)]/[SUM(<Line#>)]/[MIN(<Line#>)]/[MAX(<Line#>)]/[AVG(<Line#>)]/[SUM(1)]/"
          u"[SUM(<Line>)]",
          110, 0)
      ->SetWidth(40);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"S1", u"[SUM(<Rows.\"N\">)] [COUNT(M)]")->SetWidth(90);
  EXPECT_EQ(Shown({u"F", u"S"}),
            "Beside=6 3 Inside=6/3/3/1/1/1/3/3 Inside=6/3/6/2/2/2/3/6 Inside=6/3/9/3/3/3/3/9 S1=6 3 ");
}

// Beside the columns (and in the summary) a band whose rows filled them
// shows its rows' own total; it showed the last column's (9 for 6).
TEST_F(FooterTotalsVerticalTest, TotalBesideTheColumnsIsTheRowsOwn) {
  TqvxFooter* footer = RowsWithCells(u"[Line#]");
  AddMemo(footer, u"Beside", u"[SUM(<Line#>, M)] [COUNT(M)] [MAX(<Line#>)]", 0, 0)->SetWidth(90);
  AddMemo(footer, u"Inside", u"[SUM(<Line#>, M)]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"S1", u"[SUM(<Line#>)] [COUNT(M)]")->SetWidth(90);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 340, 20), u"P1", u"[SUM(<Line#>)]")->SetWidth(90);
  EXPECT_EQ(Shown({u"F", u"S", u"PF"}), "Beside=6 3 3 Inside=3 Inside=6 Inside=9 S1=6 3 P1=6 ");
}

// A vertical band's own footer totals its cells of the row, the footer's
// row too: the cells count as rows of the vertical band. The footer's
// text over the columns with the same call keeps its own total. (The
// vertical footer's text in the footer's row was looked for as the
// footer's and showed empty; its call, found first, gave the text over
// the columns the count of every cell: 18 19 21.)
TEST_F(FooterTotalsVerticalTest, AVerticalFooterTotalsTheCellsOfItsRow) {
  TqvxFooter* footer = RowsWithCells(u"[Line#]");
  auto* master = static_cast<TqvxBand*>(report_->FindObject(u"M"));
  AddMemo(master, u"VTotal", u"[SUM(<Line#>)] [COUNT(V)]", 170, 0)->SetWidth(40);
  auto* v_footer = AddBand<TqvxFooter>(u"VF", 0, 0);
  v_footer->SetVertical(true);
  v_footer->SetBounds(160, 0, 60, 300);
  AddMemo(footer, u"Beside", u"[COUNT(V)]", 0, 0)->SetWidth(90);
  AddMemo(footer, u"Corner", u"c[SUM(<Line#>)] [COUNT(V)]", 170, 0)->SetWidth(40);
  AddMemo(footer, u"Inside", u"i[SUM(<Line#>)]", 110, 0)->SetWidth(40);
  EXPECT_EQ(Shown({u"M", u"F"}),
            "Cell=1 VCell=1 VCell=2 VCell=3 VTotal=6 3 Cell=2 VCell=1 VCell=2 VCell=3 VTotal=6 3 "
            "Cell=3 VCell=1 VCell=2 VCell=3 VTotal=6 3 Beside=9 Inside=i3 Inside=i6 Inside=i9 Corner=c6 3 ");
}

}  // namespace
}  // namespace report::engine_test
