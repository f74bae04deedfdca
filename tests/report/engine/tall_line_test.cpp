// A growing text whose line is taller than the paper (a huge font): no
// part holds a line whole, so each line prints in a part of its own, cut
// at the part's bottom, in order and once; the rest of the row goes on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/report/engine/tall_line_rows.h"

namespace report::engine_test {
namespace {

class TallLineTest : public TallLineRowsTest {
 protected:
  // Per page, "Name:text" of every text object, lines joined by "/";
  // pages separated by " | ".
  std::string Texts() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      std::string out;
      for (int i = 0; i < band->ObjectCount(); ++i) {
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i));
        if (memo == nullptr) continue;
        std::string text = ShownText(memo);
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.replace(at, 2, 1, '/');
        out += (out.empty() ? "" : " ");
        out += Utf8(memo->Name()) + ":" + text;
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
         AddRowHeader(true)->SetReprintOnNewPage(true);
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
    PrepareEndingPast30Pages();
    EXPECT_EQ(Texts(), c.texts);
    EXPECT_EQ(Collisions(), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace report::engine_test
