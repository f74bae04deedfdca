// Kept blocks, page texts and page numbers where features meet: page
// columns, groups numbered anew, expressions reading both the page and the
// row; on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class SessionProbeTest : public EngineTest {
 protected:
  std::string Texts(const String& name) const { return BandTexts(pages_, name); }

  // Groups of three rows (field G) kept together, the header showing
  // `header`, the rows 60 tall showing `row`: the second group's third
  // row does not fit page 1, and the group moves on whole.
  void BuildKeptGroups(const String& header, const String& row) {
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GHText", header);
    AddRowsMaster(u"M", 100, 60, row);
    rows_->SetRangeEndCount(6);
  }
};

// Rows moved on with their kept group show the page they print on; what an
// expression reads of its row is that row's, also in an expression that
// reads the page.
TEST_F(SessionProbeTest, ARowMovedOnKeepsItsOwnDataInAnExpressionReadingThePage) {
  // The moved rows 4 and 5 are calculated again with what they read of
  // their own rows, not with the row being printed when the block moved
  // (row 6: "2:6 2:6 2:6").
  BuildKeptGroups(u"[Rows.\"N\"]", u"[Page#]:[IIF(<Page#> > 0, <Rows.\"N\">, 0)]");
  Prepare();
  EXPECT_EQ(Texts(u"M"), "1:1 1:2 1:3 | 2:4 2:5 2:6");
}

// A kept group moved to the next page column stays on its page; one moved
// on from the last column shows the next page.
TEST_F(SessionProbeTest, AKeptGroupMovedToTheNextColumnKeepsItsPage) {
  InColumns(page_, 2, 180);
  BuildKeptGroups(u"[Rows.\"N\"] on [Page#]", u"[Rows.\"N\"] on [Page#]");
  rows_->SetRangeEndCount(12);
  Prepare();
  // A group takes 200: one a column.
  EXPECT_EQ(Texts(u"GH"), "1 on 1 4 on 1 | 7 on 2 10 on 2");
  EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 4 on 1 5 on 1 6 on 1 | 7 on 2 8 on 2 9 on 2 10 on 2 11 on 2 12 on 2");
}

// Groups numbering their pages anew, each on pages of its own, hold kept
// groups that move on: a block moved shows its group's page number, and
// the pages' total is the group's.
TEST_F(SessionProbeTest, AKeptGroupMovedOnShowsItsGroupsPageNumber) {
  for (const bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    NewReport();
    report_->EngineOptions()->SetDoublePass(double_pass);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"O") value = Variant(rows_->RecNo() / 6);
      if (field == u"G") value = Variant(rows_->RecNo() / 3);
    };
    auto* outer = AddBand<TqvxGroupHeader>(u"OH", 0, 20);
    outer->SetCondition(u"Rows.\"O\"");
    outer->SetStartNewPage(true);
    outer->SetResetPageNumbers(true);
    BuildKeptGroups(double_pass ? u"[Page]/[TotalPages]" : u"[Page]", u"[Rows.\"N\"] on [Page]");
    rows_->SetRangeEndCount(12);
    Prepare();
    // 20 + 200 + 20 + 2 x 60 on a page: the third row of the second
    // inner group does not fit.
    EXPECT_EQ(Texts(u"GH"), double_pass ? "1/2 | 2/2 | 1/2 | 2/2" : "1 | 2 | 1 | 2");
    EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2 6 on 2 | 7 on 1 8 on 1 9 on 1 | 10 on 2 11 on 2 12 on 2");
  }
}

// Two page runs of kept groups, each moving blocks on, in a double pass:
// the second run keeps nothing noted by the first.
TEST_F(SessionProbeTest, TwoPageRunsOfKeptGroupsInADoublePass) {
  report_->EngineOptions()->SetDoublePass(true);
  BuildKeptGroups(u"[Rows.\"N\"] on [Page#]", u"[Rows.\"N\"] on [Page#]");
  auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  auto* group = AddBandTo<TqvxGroupHeader>(second, u"GH2", 0, 20, 370);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  group->SetReprintOnNewPage(true);
  AddMemo(group, u"GH2Text", u"[Rows.\"N\"] on [Page#]");
  auto* rows = AddBandTo<TqvxMasterData>(second, u"M2", 100, 60, 370);
  rows->SetDataSet(rows_.get());
  AddMemo(rows, u"Cell2", u"[Rows.\"N\"] on [Page#]");
  Prepare();
  EXPECT_EQ(Texts(u"GH"), "1 on 1 | 4 on 2 | |");
  EXPECT_EQ(Texts(u"GH2"), "| | 1 on 3 | 4 on 4");
}

// A row with vertical cells moved on with its kept group shows the page it
// moved to.
TEST_F(SessionProbeTest, ARowWithVerticalCellsMovedOnShowsThePageItMovedTo) {
  BuildKeptGroups(u"[Rows.\"N\"] on [Page#]", u"[Rows.\"N\"] on [Page#]");
  AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, 2);
  AddTextTo(page_->FindObject(u"M"), u"VCell", u"v[Line#] on [Page#]", 100, 0, 40, 20);
  Prepare();
  EXPECT_EQ(Texts(u"GH"), "1 on 1 | 4 on 2");
  EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2 6 on 2");
}

// Its vertical cells, calculated with the vertical band's rows, show that
// page too (they kept the page they left: "v1 on 1 v2 on 1" for rows 4
// and 5).
TEST_F(SessionProbeTest, TheVerticalCellsOfARowMovedOnShowThePageItMovedTo) {
  BuildKeptGroups(u"[Rows.\"N\"]", u"[Rows.\"N\"]");
  AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, 2);
  AddTextTo(page_->FindObject(u"M"), u"VCell", u"v[Line#] on [Page#]", 100, 0, 40, 20);
  Prepare();
  std::string cells;
  ForEachText(pages_, [&cells](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (page == 1 && Utf8(memo->Name()).starts_with("VCell")) cells += ShownText(memo) + " ";
  });
  EXPECT_EQ(cells, "v1 on 2 v2 on 2 v1 on 2 v2 on 2 v1 on 2 v2 on 2 ");
}

// Three kept groups, the outer two reprinted on new pages, over rows kept
// with their footer: every page holds a row or the footer, not only the
// bands printed on every page and the headers reprinted there.
TEST_F(SessionProbeTest, ThreeKeptGroupsLeaveNoPageHoldingOnlyReprintedHeaders) {
  for (const int count : {2, 3, 5}) {
    SCOPED_TRACE(count);
    NewReport();
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"O") value = Variant(0);
      if (field == u"P") value = Variant(rows_->RecNo() / 2);
      if (field == u"G") value = Variant(rows_->RecNo());
    };
    rows_->SetRangeEndCount(count);
    AddBand<TqvxPageHeader>(u"PH", 0, 267.95);
    const struct {
      const char16_t* name;
      const char16_t* condition;
      Extended height;
      bool reprinted;
    } groups[] = {{u"GO", u"Rows.\"O\"", 30, true}, {u"GP", u"Rows.\"P\"", 10, true}, {u"GH", u"Rows.\"G\"", 24, false}};
    Extended top = 300;
    for (const auto& g : groups) {
      auto* header = AddBand<TqvxGroupHeader>(g.name, top, g.height);
      header->SetCondition(g.condition);
      header->SetKeepTogether(true);
      header->SetReprintOnNewPage(g.reprinted);
      AddMemo(header, (String(g.name) + u"Text").c_str(), u"[Rows.\"N\"]", 0, 0, g.height);
      top += 40;
    }
    AddRowsMaster(u"M", 420, 20)->SetKeepFooter(true);
    AddMemo(AddBand<TqvxFooter>(u"MF", 450, 15), u"MFText", u"f[COUNT(M)]", 0, 0, 15);
    AddBand<TqvxPageFooter>(u"PF", 500, 20);
    Prepare();
    // Each row alone below the headers reprinted over it (no room for
    // its footer), the footer alone on the last page.
    std::string expected;
    for (int n = 1; n <= count; ++n) {
      const std::string v = std::to_string(n);
      expected += "PH@0 GO:" + v + "@267.95 GP:" + v + "@297.95 GH:" + v + "@307.95 M:" + v + "@331.95 PF@357.95 | ";
    }
    expected += "PH@0 MF:f" + std::to_string(count) + "@267.95 PF@357.95";
    EXPECT_EQ(BandsByPage(pages_, BandTextAtTop), expected);
  }
}

}  // namespace
}  // namespace report::engine_test
