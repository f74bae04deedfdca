// A page printed on the previous page's room: passes, columns, grown and
// missing footers, endless pages and runs appended to earlier ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "report/engine/engine.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PrevRoomTest : public EngineTest {
 protected:
  std::vector<std::string> BandNames() {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      std::string names;
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i)
        names += (i ? " " : "") + platform::StringToUtf8(page->ObjectAt(i)->Name());
      out.push_back(names);
    }
    return out;
  }
  // Page 1: title T1 20 and page footer PF1; page 2 on its room: title T2,
  // rows M of 20 and its own footer PF2 (none when 0).
  TqvxReportPage* Build(Extended pf1, Extended pf2, int rows = 20) {
    AddBand<TqvxReportTitle>(u"T1", 0, 20);
    if (pf1 > 0) AddBand<TqvxPageFooter>(u"PF1", 300, pf1);
    auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    page2->SetPrintOnPreviousPage(true);
    AddBandTo<TqvxReportTitle>(page2, u"T2", 0, 20);
    rows_m_ = AddBandTo<TqvxMasterData>(page2, u"M", 30, 20);
    rows_m_->SetRowCount(rows);
    if (pf2 > 0) AddBandTo<TqvxPageFooter>(page2, u"PF2", 300, pf2);
    return page2;
  }
  TqvxMasterData* rows_m_ = nullptr;
};

const std::string kRows15 = "M M M M M M M M M M M M M M M";

// Double pass: the same pages as one pass.
TEST_F(PrevRoomTest, DoublePassGivesTheSamePages) {
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice);
    NewReport();
    Build(25, 40);
    report_->EngineOptions()->SetDoublePass(twice);
    Prepare();
    EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 PF1 T2 " + kRows15, "M M M M M PF2"}));
  }
}

// Page 2 without a footer of its own: rows down to PF1. Page 1 without
// one: page 2's own footer prints at the shared page's bottom.
TEST_F(PrevRoomTest, OnlyOneOfTheTwoPagesHasAFooter) {
  NewReport();
  Build(25, 0);
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 PF1 T2 " + kRows15, "M M M M M"}));
  NewReport();
  Build(0, 40);
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 T2 M M M M M M M M M M M M M M PF2",
                                                    "M M M M M M PF2"}));
}

// Two page columns on page 2: each column goes down to PF1 (15 rows from
// 40 in the first, 17 from 0... the second column starts at the page's
// column top, 40).
TEST_F(PrevRoomTest, PageColumnsGoDownToTheFooterLyingThere) {
  TqvxReportPage* page2 = Build(25, 40, 40);
  page2->SetColumns(2);
  rows_m_->SetWidth(150);
  Prepare();
  ASSERT_GE(pages_->Count(), 1);
  // 15 rows per column on the shared page.
  EXPECT_EQ(BandNames()[0], "T1 PF1 T2 " + kRows15 + " " + kRows15);
}

// PF1 stretched with its text to 100 (designed 25): page 2's rows stop
// above the grown footer.
TEST_F(PrevRoomTest, AGrownFooterLyingThereKeepsItsGrownRoom) {
  Build(25, 40);
  auto* pf1 = static_cast<TqvxBand*>(page_->FindObject(u"PF1"));
  pf1->SetStretched(true);
  auto* memo = AddMemo(pf1, u"Lines", u"1\n2\n3\n4\n5\n6\n7", 0, 0, 20);
  memo->SetStretchMode(smActualHeight);
  Prepare();
  const std::vector<std::string> all = Describe(pages_->PageAt(0));
  Extended pf1_top = -1, last_row_bottom = -1;
  for (const std::string& line : all) {
    if (line.rfind("PF1@", 0) == 0) pf1_top = std::stod(line.substr(4));
    if (line.rfind("M@", 0) == 0) last_row_bottom = std::stod(line.substr(2)) + 20;
  }
  EXPECT_GT(pf1_top, 0);
  EXPECT_LE(last_row_bottom, pf1_top + 1e-3) << testing::PrintToString(all);
}

// An endless page 1 is as tall as its content: page 2 starts a page.
TEST_F(PrevRoomTest, AfterAnEndlessPage) {
  Build(25, 40);
  page_->SetEndlessHeight(true);
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 PF1", "T2 " + kRows15 + " PF2", "M M M M M PF2"}));
}

// Appended to an earlier run's page (PrepareReport(false)), one pass and
// two give the same pages: a page of its own (the footer and paper of the
// page lying there are unknown), also in the final pass of two.
TEST_F(PrevRoomTest, AppendedOnePassAndTwoPassesAgree) {
  std::vector<std::vector<std::string>> got[2];
  for (const bool twice : {false, true}) {
    NewReport();
    page_->SetPrintOnPreviousPage(true);
    AddBand<TqvxReportTitle>(u"T1", 0, 20);
    AddBand<TqvxMasterData>(u"M", 30, 20)->SetRowCount(3);
    AddBand<TqvxPageFooter>(u"PF1", 300, 25);
    Prepare();
    report_->EngineOptions()->SetDoublePass(twice);
    ASSERT_TRUE(report_->PrepareReport(false));
    got[twice] = AllPages();
  }
  EXPECT_EQ(got[0], got[1]);
}

// The earlier run's page holds a footer of 80 (from 297.953); this run's
// own is 20: with two passes no row prints over the footer lying there.
TEST_F(PrevRoomTest, AppendedRowsStayOffTheEarlierRunsFooter) {
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice);
    NewReport();
    page_->SetPrintOnPreviousPage(true);
    AddBand<TqvxReportTitle>(u"T1", 0, 20);
    auto* rows = AddBand<TqvxMasterData>(u"M", 30, 20);
    rows->SetRowCount(3);
    auto* pf = AddBand<TqvxPageFooter>(u"PF1", 300, 80);
    Prepare();
    pf->SetHeight(20);
    rows->SetRowCount(17);
    report_->EngineOptions()->SetDoublePass(twice);
    ASSERT_TRUE(report_->PrepareReport(false));
    for (const auto& p : AllPages()) {
      double footer_top = 1e9;
      for (const std::string& line : p)
        if (line.rfind("PF1@", 0) == 0) footer_top = std::min<double>(footer_top, std::stod(line.substr(4)));
      for (const std::string& line : p)
        if (line.rfind("M@", 0) == 0) EXPECT_LE(std::stod(line.substr(2)) + 20, footer_top + 1e-3) << line;
    }
  }
}

}  // namespace
}  // namespace report::engine_test
