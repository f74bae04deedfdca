// Footers that end a page or column after the data has ended show the last
// row printed there also when the last rows read were hidden: the rows a
// break moves on are counted back from the row the dataset stands on, not
// from the last row shown.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// Rows "M" whose text has `lines` lines, the first the row's number; the
// page (or column) footer "F" shows the number of the row it is printed
// on and `footer_lines` more lines, and counts the rows of its page.
struct Case {
  const char* name;
  bool column_footer;  // else a page footer
  std::vector<int> lines;
  std::vector<int> footer_lines;
  int hidden;            // the last rows read, hidden by the band's script
  int band_columns = 1;  // the rows' own columns
  // A footer of the rows "MF" kept with the last row, of this height.
  Extended kept_footer = 0;
  // The group of each row, kept together with its footer "GF" of this
  // height (else none).
  std::vector<int> kept_groups = {};
  Extended group_footer = 0;
  // The last rows read without details, left out.
  int left_out = 0;
};

class FooterHiddenRowsTest : public FooterRowsTest {
 protected:
  void Build(const Case& c) {
    NewFooterRowsReport(static_cast<int>(c.lines.size()));
    if (!c.kept_groups.empty()) {
      AddKeptGroup();
      AddKeptGroupFooter(c.group_footer);
    }
    auto* rows = AddLineRows(c.band_columns);
    if (c.left_out > 0) {
      details_ = std::make_unique<TqvxUserDataSet>(nullptr);
      details_->SetUserName(u"Details");
      details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
      report_->DataSets()->Add(details_.get());
      rows->SetPrintIfDetailEmpty(false);
      auto* details = AddBandTo<TqvxDetailData>(page_, u"D", 250, 10, 180);
      details->SetDataSet(details_.get());
      const int with_details = static_cast<int>(c.lines.size()) - c.left_out;
      details_eof_ = [this, with_details](platform::TObject*, bool& eof) {
        eof = details_->RecNo() >= (rows_->RecNo() < with_details ? 1 : 0);
      };
    }
    if (c.kept_footer > 0) {
      rows->SetKeepFooter(true);
      // The row it is calculated on.
      AddTextTo(AddBandTo<TqvxFooter>(page_, u"MF", 200, c.kept_footer, 180), u"MFText", u"[Rows.\"L\"]", 0, 0, 60,
                20);
    }
    AddCountingFooter(c.column_footer);
    const int shown = static_cast<int>(c.lines.size()) - c.hidden;
    rows->SetOnBeforePrint(u"MBefore");
    report_->ScriptText()->SetText(
        String(u"procedure MBefore(Sender: TObject);\r\n"
               u"begin\r\n"
               u"  M.Visible := <Line> <= ") +
        platform::IntToStr(shown) +
        u";\r\n"
        u"end;\r\n"
        u"begin end.");
    ShowLines(c.lines, c.footer_lines, c.kept_groups);
  }

  // The footers "F" of each page as "row/count" (the row they show, the
  // count of rows of their page or column), pages separated by " | ".
  std::string Footers() const {
    const std::string out = NamedBandsByPage(pages_, u"F", [](TqvxComponent* band) {
      const std::string text = FirstText(band);
      return text.substr(0, text.find('\r')) + "/" + FooterCount(band);
    });
    return out.empty() ? out : out.substr(1);
  }

  // Builds and prepares `c`: its footers show `footers`, and no band lies
  // over another or past the paper.
  void ExpectFooters(const Case& c, const char* footers) {
    SCOPED_TRACE(c.name);
    Build(c);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(Footers(), footers) << Layout();
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_;
};

// The rows end inside a row of the rows' own columns (row 4 of three
// columns, rows 5 and 6 of four), the rows read after it are hidden by the
// band's script, and the last one's footer lines leave the row of columns
// past the room: it moves on once the data has ended, and the footer it
// leaves shows the last row before it (it showed a row after that by as
// many rows as were hidden). The footer of the last page shows the last
// row read, as without a break.
TEST_F(FooterHiddenRowsTest, AFooterAfterHiddenLastRowsShowsTheLastRowStaying) {
  const struct {
    Case c;
    const char* footers;
  } cases[] = {
      {{"page footer, one hidden", false, {12, 3, 3, 8, 1}, {0, 0, 0, 0, 8}, 1, 3}, "3/3 | 5/1"},
      {{"page footer, two hidden", false, {12, 3, 3, 8, 1, 1}, {0, 0, 0, 0, 0, 8}, 2, 3}, "3/3 | 6/1"},
      {{"column footer, two hidden", true, {12, 3, 3, 8, 1, 1}, {0, 0, 0, 0, 0, 8}, 2, 3}, "3/3 | 6/1"},
      {{"two rows moving, one hidden", false, {12, 3, 3, 3, 8, 1, 1}, {0, 0, 0, 0, 0, 0, 8}, 1, 4}, "4/4 | 7/2"},
  };
  for (const auto& [c, footers] : cases) ExpectFooters(c, footers);
}

// A footer kept with the last row (or a kept group's footer) moves on
// with the rows it keeps when it does not fit below them: the page footer
// it leaves showed the last of them, which prints on the next page, and
// shows the row before them. Hidden rows read after the last row shown
// print nothing: the footer moves on with the last row shown, and the page
// footer it leaves shows the row before it (it moved on alone, the row
// and its count left behind: "5/5 | 7/0").
TEST_F(FooterHiddenRowsTest, APageFooterShowsTheRowBeforeTheRowsMovingWithAKeptFooter) {
  const struct {
    Case c;
    const char* footers;
  } cases[] = {
      {{"none hidden", false, {12, 3, 3, 3, 1}, {0, 0, 0, 0, 0}, 0, 1, 60}, "4/4 | 5/1"},
      {{"two hidden", false, {12, 3, 3, 3, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}, 2, 1, 60}, "4/4 | 7/1"},
      {{"column footer", true, {12, 3, 3, 3, 1}, {0, 0, 0, 0, 0}, 0, 1, 60}, "4/4 | 5/1"},
      {{"kept group's footer", false, {12, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, 0, 1, 0, {1, 2, 2, 3, 3}, 60}, "1/1 | 5/4"},
      {{"kept group's footer at the end", false, {12, 1, 1, 1}, {0, 0, 0, 0}, 0, 1, 0, {1, 1, 2, 2}, 60}, "2/2 | 4/2"},
  };
  for (const auto& [c, footers] : cases) ExpectFooters(c, footers);
}

// Rows read without details (left out) after the last row printed: a kept
// group's footer moving on with its group at the end of the data leaves
// the page footer showing the row before the group, and the dataset
// stands on the last row printed again for what follows (the data footer
// showed the left-out row after it).
TEST_F(FooterHiddenRowsTest, FootersAfterLeftOutLastRowsSeeTheLastRowPrinted) {
  Case c{"left out", false, {12, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, 0, 1, 20, {1, 2, 2, 2, 2, 2}, 60, 3};
  Build(c);
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(Footers(), "1/1 | 6/2") << Layout();
  TqvxReportPage* last = pages_->PageAt(pages_->Count() - 1);
  ASSERT_NE(last->FindObject(u"MF"), nullptr) << Layout();
  EXPECT_EQ(FirstText(last->FindObject(u"MF")), "3") << Layout();
}

}  // namespace
}  // namespace report::engine_test
