// A growing text whose line is taller than the paper (a huge font): no
// part holds a line whole, so each line prints in a part of its own, cut
// at the part's bottom, in order and once; the rest of the row goes on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/model/preview_base.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class TallLineTest : public EngineTest {
 protected:
  // Two rows of M, a stretched band that may split, 30 high at 200.
  TqvxMasterData* StartRows() {
    rows_->SetRangeEndCount(2);
    TqvxMasterData* rows = AddBand<TqvxMasterData>(u"M", 200, 30);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    rows->SetAllowSplit(true);
    return rows;
  }
  // The growing word-wrapped text Big in `rows` at `top`, in a font whose
  // line (404 px) is taller than the 378 px paper.
  static void AddBig(TqvxBand* rows, const String& text, Extended top) {
    TqvxMemoView* big = AddMemo(rows, u"Big", text, 0, top, 20);
    big->SetWidth(370);
    big->SetWordWrap(true);
    big->SetStretchMode(smActualHeight);
    big->Font()->SetSize(300);
  }
  // Per page, "Name:text" of every text object, lines joined by "/";
  // pages separated by " | ".
  std::string Texts() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      std::string out;
      for (int i = 0; i < band->ObjectCount(); ++i) {
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i));
        if (memo == nullptr) continue;
        std::string text = ShownText(memo);
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, "/");
        out += (out.empty() ? "" : " ") + Utf8(memo->Name()) + ":" + text;
      }
      return out.empty() ? Utf8(band->Name()) : out;
    });
  }
};

TEST_F(TallLineTest, EachLinePrintsCutInAPartOfItsOwn) {
  const auto lines = [](const char* first_row, const char* second_row) {
    return std::string(first_row) + " | " + second_row;
  };
  const struct {
    const char* what;
    std::function<void(TqvxMasterData*)> build;
    std::string texts;
  } cases[] = {
      {"one line", [](TqvxMasterData* rows) { AddBig(rows, u"A", 0); }, "Big:A | Big:A"},
      // The row's first part holds its first line.
      {"lines at the row's top", [](TqvxMasterData* rows) { AddBig(rows, u"A B C", 0); },
       lines("Big:A | Big:B | Big:C", "Big:A | Big:B | Big:C")},
      {"lines beside a small text",
       [](TqvxMasterData* rows) {
         AddBig(rows, u"A B C", 0);
         AddMemo(rows, u"Small", u"s[Rows.\"N\"]", 300, 0, 20)->SetWidth(60);
       },
       lines("Big:A Small:s1 | Big:B | Big:C", "Big:A Small:s2 | Big:B | Big:C")},
      // The row's first part holds its small text and the first line.
      {"lines below a small text",
       [](TqvxMasterData* rows) {
         AddMemo(rows, u"Small", u"s[Rows.\"N\"]", 0, 0, 20);
         AddBig(rows, u"A B C", 20);
       },
       lines("Small:s1 Big:A | Big:B | Big:C", "Small:s2 Big:A | Big:B | Big:C")},
      // A row whose first line has more room after a break starts there;
      // the block kept with it goes along.
      {"lines below a title",
       [this](TqvxMasterData* rows) {
         AddBand<TqvxReportTitle>(u"T", 0, 300);
         AddBig(rows, u"A B", 0);
       },
       "T | Big:A | Big:B | Big:A | Big:B"},
      {"lines below a small text low on the page",
       [this](TqvxMasterData* rows) {
         AddBand<TqvxReportTitle>(u"T", 0, 340);
         AddMemo(rows, u"Small", u"s[Rows.\"N\"]", 0, 0, 20);
         AddBig(rows, u"A", 20);
       },
       "T Small:s1 | Big:A | Small:s2 Big:A"},
      {"lines below a title and a kept group header reprinted on every page",
       [this](TqvxMasterData* rows) {
         AddBand<TqvxReportTitle>(u"T", 0, 100);
         auto* header = AddBand<TqvxGroupHeader>(u"G", 100, 20);
         header->SetCondition(u"Rows.\"N\"");
         header->SetKeepTogether(true);
         header->SetReprintOnNewPage(true);
         AddMemo(header, u"Head", u"g[Rows.\"N\"]");
         AddBig(rows, u"A B", 0);
       },
       "T | Head:g1 Big:A | Head:g1 Big:B | Head:g2 Big:A | Head:g2 Big:B"},
      {"lines in two page columns",
       [this](TqvxMasterData* rows) {
         page_->SetColumns(2);
         rows->SetWidth(180);
         AddBig(rows, u"A B C", 0);
         rows->FindObject(u"Big")->SetWidth(180);
       },
       "Big:A Big:B | Big:C Big:A | Big:B Big:C"},
      {"lines above a growing text whose lines fit",
       [](TqvxMasterData* rows) {
         AddBig(rows, u"A B", 0);
         TqvxMemoView* after = AddMemo(rows, u"After", u"x[Rows.\"N\"]\n2\n3", 0, 20, 20);
         after->SetStretchMode(smActualHeight);
       },
       "Big:A | Big:B | After:x1/2/3 | Big:A | Big:B | After:x2/2/3"},
      // A line taller than the paper has no room below the headers either:
      // it prints cut there, no error.
      {"lines under a page header",
       [this](TqvxMasterData* rows) {
         AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 100), u"Head", u"head");
         AddBig(rows, u"A B", 0);
       },
       "Head:head Big:A | Head:head Big:B | Head:head Big:A | Head:head Big:B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    c.build(StartRows());
    // A run past this many pages does not end.
    report_->OnProgress = [this](TqvxReport*, report::TqvxProgressType type, int count) {
      if (type == report::ptRunning && count > 30) report_->SetTerminated(true);
    };
    Prepare();
    EXPECT_EQ(Texts(), c.texts);
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace report::engine_test
