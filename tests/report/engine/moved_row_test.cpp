// A band that does not fit below the last one and moves on to the next
// page, and what it shows there; on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class MovedRowTest : public EngineTest {
 protected:
  std::string Texts(const String& name) const { return BandTexts(pages_, name); }
};

// A row is calculated before it is found not to fit: moved on, it shows
// the page it prints on and its own line numbers (not those of the bands
// printed at the break); the totals count it once, on its page.
TEST_F(MovedRowTest, ARowMovedToTheNextPageShowsThatPage) {
  const struct {
    const char* what;
    const char16_t* text;
    bool suppressed;
    const char* expected;
  } cases[] = {
      {"page number", u"[Rows.\"N\"] on [Page#]", false, "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2"},
      {"logical page and total", u"[Rows.\"N\"] [Page]/[TotalPages]", false, "1 1/2 2 1/2 3 1/2 | 4 2/2 5 2/2"},
      {"line numbers", u"[Line#].[Line] [Page#]", false, "1.1 1 2.2 1 3.3 1 | 4.4 2 5.5 2"},
      {"expression", u"[IIF(<Page#> > 1, 'next', 'first')] [Rows.\"N\"]", false,
       "first 1 first 2 first 3 | next 4 next 5"},
      {"no page read", u"[Rows.\"N\"] [Line#]", false, "1 1 2 2 3 3 | 4 4 5 5"},
      // The first row on a page shows a value suppressed when repeated.
      {"suppressed", u"[IIF(<Page#> > 0, 'on', '')]", true, "on   | on "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(true);
    AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 20), u"PHText", u"[Line#]");
    auto* cell = static_cast<TqvxCustomMemoView*>(AddRowsMaster(u"M", 30, 100, c.text)->Objects()->Items(0));
    cell->SetSuppressRepeated(c.suppressed);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 200, 20), u"PFText", u"[COUNT(M)] [SUM(<Rows.\"N\">)]");
    rows_->SetRangeEndCount(5);
    Prepare();
    // Page 1 has room for three rows between its header and its footer.
    EXPECT_EQ(Texts(u"M"), c.expected);
    EXPECT_EQ(Texts(u"PF"), "3 6 | 2 9");
  }
}

// A group's header or footer moved on shows the page it prints on; the
// row the header was kept with goes along.
TEST_F(MovedRowTest, AGroupsHeaderOrFooterMovedOnShowsThatPage) {
  const struct {
    const char* what;
    Extended header;
    Extended row;
    Extended footer;
    bool kept;
    int count;
    const char* headers;
    const char* rows;
    const char* footers;
  } cases[] = {
      // 60 + 3 x 80 + 20 = 320: the second group's header (60) moves.
      {"header", 60, 80, 20, false, 6, "1 on 1 | 4 on 2", "1 2 3 | 4 5 6", "1 | 2"},
      {"header kept with its group", 60, 80, 20, true, 6, "1 on 1 | 4 on 2", "1 2 3 | 4 5 6", "1 | 2"},
      // 20 + 3 x 95 = 305: the first group's footer (75) moves.
      {"footer", 20, 95, 75, false, 4, "1 on 1 | 4 on 2", "1 2 3 | 4", "| 2 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, c.header);
    header->SetCondition(u"Rows.\"G\"");
    header->SetKeepTogether(c.kept);
    AddMemo(header, u"GHText", u"[Rows.\"N\"] on [Page#]");
    AddRowsMaster(u"M", 100, c.row, u"[Rows.\"N\"]");
    AddMemo(AddBand<TqvxGroupFooter>(u"GF", 250, c.footer), u"GFText", u"[Page#]");
    rows_->SetRangeEndCount(c.count);
    Prepare();
    EXPECT_EQ(Texts(u"GH"), c.headers);
    EXPECT_EQ(Texts(u"M"), c.rows);
    EXPECT_EQ(Texts(u"GF"), c.footers);
  }
}

// A kept group's header printed at the foot of a page goes on to the next
// one with its first row: it shows the page it prints on.
TEST_F(MovedRowTest, AKeptHeaderMovedWithItsRowShowsThatPage) {
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  header->SetCondition(u"Rows.\"G\"");
  header->SetKeepTogether(true);
  AddMemo(header, u"GHText", u"[Rows.\"N\"] on [Page#]");
  AddRowsMaster(u"M", 100, 100, u"[Rows.\"N\"] on [Page#]");
  rows_->SetRangeEndCount(6);
  Prepare();
  // 20 + 3 x 100 + 20 = 340: the second group's first row does not fit.
  EXPECT_EQ(Texts(u"GH"), "1 on 1 | 4 on 2");
  EXPECT_EQ(Texts(u"M"), "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2 6 on 2");
}

// The objects of a split row lying whole in a later part show the page
// that part prints on; a text begun in an earlier part goes on as it was
// calculated there.
TEST_F(MovedRowTest, ASplitRowsLaterPartsShowTheirPages) {
  auto* rows = AddRowsMaster(u"M", 0, 800, u"[Rows.\"N\"] on [Page#]");
  rows->SetAllowSplit(true);
  AddMemo(rows, u"Second", u"second on [Page#]", 0, 450);
  AddMemo(rows, u"Third", u"third on [Page#]", 0, 780);
  String lines = u"from [Page#]";
  for (int i = 2; i <= 30; ++i) lines += u"\r\nline " + platform::IntToStr(i);
  AddMemo(rows, u"Long", lines, 200, 300)->SetStretchMode(smActualHeight);
  rows_->SetRangeEndCount(1);
  Prepare();
  ASSERT_EQ(pages_->Count(), 3);
  std::vector<std::string> shown;
  for (int p = 0; p < pages_->Count(); ++p) {
    for (const char16_t* name : {u"Cell", u"Second", u"Third", u"Long"}) {
      TqvxCustomMemoView* memo = FindMemo(pages_->PageAt(p), name);
      if (memo == nullptr) continue;
      String text = memo->Text();
      text = text.substr(0, text.find(u'\r'));
      shown.push_back(std::to_string(p + 1) + ": " + platform::StringToUtf8(text));
    }
  }
  // The text begins at 300 on page 1 and goes on at the top of page 2.
  EXPECT_EQ(shown, (std::vector<std::string>{"1: 1 on 1", "1: from 1", "2: second on 2", "2: line 6",
                                             "3: third on 3"}));
}

}  // namespace
}  // namespace report::engine_test
