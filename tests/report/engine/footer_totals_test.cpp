// What the totals of footers, page footers and summaries show in a
// prepared report: functions, flags, band arguments, resets and passes.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "report/model/report_options.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class FooterTotalsTest : public EngineTest {
 protected:
  // The texts of band `band` in the order printed, "|" between them.
  std::string Texts(const char16_t* band) {
    Prepare();
    std::string out;
    bool first = true;
    ForEachText(pages_, [&](int, TqvxComponent* b, TqvxCustomMemoView* memo) {
      if (b->Name() != band) return;
      out += (first ? "" : "|") + ShownText(memo);
      first = false;
    });
    return out;
  }
  // The texts of `band`, or the message the run stopped with.
  std::string TextsOrError(const char16_t* band) {
    try {
      return Texts(band);
    } catch (const std::exception& e) {
      return std::string("threw: ") + e.what();
    }
  }
};

// AVG of integers divides as floating point (shown with the decimal comma).
TEST_F(FooterTotalsTest, AverageOfIntegersIsNotTruncated) {
  AddRowsMaster(u"M", 40, 20);
  AddMemo(AddBand<TqvxFooter>(u"F", 100, 20), u"T", u"[AVG(<Rows.\"N\">)]")->SetWidth(370);
  rows_->SetRangeEndCount(4);
  EXPECT_EQ(Texts(u"F"), "2,5");
}

// Rows of a hidden band count only with flags 1.
TEST_F(FooterTotalsTest, HiddenRowsCountWithFlagOne) {
  AddRowsMaster(u"M", 40, 20)->SetVisible(false);
  AddMemo(AddBand<TqvxFooter>(u"F", 100, 20), u"T", u"[COUNT(M)] [COUNT(M, 1)] [SUM(<Rows.\"N\">, M, 1)]")->SetWidth(370);
  rows_->SetRangeEndCount(4);
  EXPECT_EQ(Texts(u"F"), "0 4 10");
}

// A running total grows across groups and starts again in the final pass.
TEST_F(FooterTotalsTest, RunningTotalOfGroupFooterOverTwoPasses) {
  for (bool two : {false, true}) {
    SCOPED_TRACE(two);
    NewReport();
    AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"");
    AddRowsMaster(u"M", 40, 20);
    AddMemo(AddBandTo<TqvxGroupFooter>(page_, u"GF", 70, 20, 370), u"T",
            u"[SUM(<Rows.\"N\">, M, 2)] [SUM(<Rows.\"N\">)] [COUNT(M, 2)]")->SetWidth(370);
    AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T2", u"[SUM(<Rows.\"N\">)] [COUNT(M)]")->SetWidth(370);
    rows_->SetRangeEndCount(7);
    report_->EngineOptions()->SetDoublePass(two);
    EXPECT_EQ(Texts(u"GF"), "6 6 3|21 15 6|28 7 7");
    EXPECT_EQ(Texts(u"S"), "28 7");
  }
}

// Page footers total their page, the summary every row; a running total
// in the page footer goes on over the pages.
TEST_F(FooterTotalsTest, PageFootersTotalTheirPageAndTheSummaryEveryRow) {
  AddRowsMaster(u"M", 40, 40);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 340, 20), u"T",
          u"[SUM(<Rows.\"N\">)] [COUNT(M)] [SUM(<Rows.\"N\">, M, 2)] [COUNT(M, 2)]")->SetWidth(370);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T2", u"[SUM(<Rows.\"N\">)] [MIN(<Rows.\"N\">)] [MAX(<Rows.\"N\">)]")->SetWidth(370);
  rows_->SetRangeEndCount(12);
  EXPECT_EQ(Texts(u"PF"), "36 8 36 8|42 4 78 12");
  EXPECT_EQ(Texts(u"S"), "78 1 12");
}

// Calls outside footers (a header, the data band) are not collected: empty.
TEST_F(FooterTotalsTest, CallsOutsideFootersShowEmpty) {
  AddMemo(AddBand<TqvxHeader>(u"H", 10, 20), u"T0", u"[SUM(<Rows.\"N\">)]|[COUNT(M)]")->SetWidth(370);
  AddRowsMaster(u"M", 40, 20, u"[SUM(<Rows.\"N\">)]");
  rows_->SetRangeEndCount(3);
  Prepare();
  std::string out;
  ForEachText(pages_, [&](int, TqvxComponent* b, TqvxCustomMemoView* memo) {
    out += Utf8(b->Name()) + "=" + ShownText(memo) + " ";
  });
  EXPECT_EQ(out, "H=| M= M= M= ");
}

// A child band of a footer has its own totals.
TEST_F(FooterTotalsTest, ChildOfAFooter) {
  AddRowsMaster(u"M", 40, 20);
  auto* footer = AddBand<TqvxFooter>(u"F", 100, 20);
  auto* child = AddBand<TqvxChild>(u"C", 130, 20);
  footer->SetChild(child);
  AddMemo(child, u"T", u"[SUM(<Rows.\"N\">)]")->SetWidth(370);
  rows_->SetRangeEndCount(3);
  EXPECT_EQ(Texts(u"C"), "6");
}

// Flags that are not an integer, and an error in the totalled expression,
// stop the run with the error.
TEST_F(FooterTotalsTest, ErrorsStopTheRun) {
  struct Case {
    const char16_t* text;
    const char* error;
  };
  const Case cases[] = {
      {u"[SUM(<Rows.\"N\">, M, x)]", "is not a valid integer"},
      {u"[SUM(NoSuchName)] [SUM(1 +)] [SUM(<Rows.\"N\"> / 0)]", "Undeclared identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    NewReport();
    AddRowsMaster(u"M", 40, 20);
    AddMemo(AddBand<TqvxFooter>(u"F", 100, 20), u"T", c.text)->SetWidth(370);
    rows_->SetRangeEndCount(3);
    const std::string shown = TextsOrError(u"F");
    EXPECT_NE(shown.find(c.error), std::string::npos) << shown;
  }
}

// A band argument naming an object that is no data band (the footer, a
// text) totals no rows: 0, as any total over no rows. (The SUM showed
// empty, and COUNT of the text counted the footer's band.)
TEST_F(FooterTotalsTest, BandArgumentNamingNoDataBandTotalsNoRows) {
  AddRowsMaster(u"M", 40, 20);
  AddMemo(AddBand<TqvxFooter>(u"F", 100, 20), u"T", u"[SUM(<Rows.\"N\">, F)] [COUNT(T)] [COUNT()] [COUNT(M)]")
      ->SetWidth(370);
  rows_->SetRangeEndCount(3);
  EXPECT_EQ(Texts(u"F"), "0 0 3 3");
}

// Two top-level data bands: the summary totals the first by default.
TEST_F(FooterTotalsTest, SummaryDefaultsToFirstDataBand) {
  AddRowsMaster(u"M", 40, 20);
  auto* second = AddBand<TqvxMasterData>(u"M2", 80, 20);
  second->SetRowCount(5);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T2", u"[COUNT()] [COUNT(M2)] [SUM(<Line#>, M2)]")->SetWidth(370);
  rows_->SetRangeEndCount(3);
  EXPECT_EQ(Texts(u"S"), "3 5 15");
}

// Two texts with the same call in one footer show the same total.
TEST_F(FooterTotalsTest, TwoTextsWithTheSameCallShowTheSameTotal) {
  AddRowsMaster(u"M", 40, 20);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  AddMemo(f, u"T1", u"[SUM(<Rows.\"N\">)]");
  AddMemo(f, u"T2", u"[SUM(<Rows.\"N\">)] [SUM( <Rows.\"N\"> )] [sum(<rows.\"N\">)]", 110)->SetWidth(250);
  rows_->SetRangeEndCount(3);
  EXPECT_EQ(Texts(u"F"), "6|6 6 6");
}

// Two group levels (G = r / 3, H = r / 2) over rows 1..7; the inner footer
// hides for a group of one row.
TEST_F(FooterTotalsTest, NestedGroupFootersAndHiddenSingleRowFooter) {
  AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"");
  AddGroupTo(page_, u"HH", 30, 20, u"Rows.\"H\"");
  AddRowsMaster(u"M", 60, 20);
  auto* hf = AddBandTo<TqvxGroupFooter>(page_, u"HF", 90, 20, 370);
  hf->SetHideIfSingleDataRecord(true);
  AddMemo(hf, u"T", u"[SUM(<Rows.\"N\">)] [COUNT()]")->SetWidth(370);
  AddMemo(AddBandTo<TqvxGroupFooter>(page_, u"GF", 120, 20, 370), u"T2", u"[SUM(<Rows.\"N\">)] [COUNT()]")->SetWidth(370);
  rows_->SetRangeEndCount(7);
  const std::string gf = Texts(u"GF");
  EXPECT_EQ(Texts(u"HF") + " / " + gf, "3 2|11 2 / 6 3|15 3|7 1");
}

// No row printed: every function shows 0.
TEST_F(FooterTotalsTest, NoRowsShowZero) {
  AddRowsMaster(u"M", 40, 20);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T",
          u"[SUM(<Rows.\"N\">)] [AVG(<Rows.\"N\">)] [MIN(<Rows.\"N\">)] [MAX(<Rows.\"N\">)] [COUNT(M)]")->SetWidth(370);
  rows_->SetRangeEndCount(0);
  EXPECT_EQ(Texts(u"S"), "0 0 0 0 0");
}

}  // namespace
}  // namespace report::engine_test
