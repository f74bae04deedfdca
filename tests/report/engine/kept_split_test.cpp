// Rows taller than the room left inside a block being kept (a group kept
// together or reprinted, a header kept with its first row, page columns)
// and long texts under a kept group: split over as many pages or columns
// as they need, every line printed once, on the paper and above the
// footers.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

// The words of `text`, in order.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

class KeptSplitTest : public ReportTest {
 protected:
  // A report of one 100 x 100 mm page without margins over `count` rows of
  // Rows (field N of row r is r + 1).
  void Start(int count) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
  }

  TqvxMemoView* Text(TqvxComponent* parent, const char16_t* name, const String& text, Extended left = 0,
                     Extended width = 60) {
    return AddTextTo(parent, name, text, left, 0, width, 20);
  }
  // Rows of 20 with their number in "MText" and, in `tall_row` only, the
  // text `long_text` growing to its lines in "Lines"; the band may split.
  TqvxMasterData* Rows(int tall_row, const String& long_text, Extended width = 60) {
    auto* rows = Band<TqvxMasterData>(u"M", 100, 20);
    rows->SetDataSet(rows_.get());
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    Text(rows, u"MText", u"[Rows.\"N\"]", 0, 20);
    TqvxMemoView* lines = Text(rows, u"Lines", long_text, 20, width);
    lines->SetStretchMode(smActualHeight);
    report_->OnBeforePrint = [rows, lines, tall_row](TqvxReportComponent* sender) {
      if (sender == rows) lines->SetVisible(rows->LineN == tall_row);
    };
    return rows;
  }

  // Every page as "Name@left,top+height" of its bands, pages separated by " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return Utf8(band->Name()) + "@" + Number(band->Left()) + "," + Number(band->Top()) + "+" + Number(band->Height());
    });
  }

  // Bands past the paper or over another band of their page.
  std::vector<std::string> Collisions() const { return BandCollisions(pages_, page_->PaperHeight() * qv01cm); }

  // In page order, the texts of the text objects of that name.
  std::vector<std::string> TextsOf(const String& name) const {
    std::vector<std::string> out;
    ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() == name) out.push_back(Utf8(memo->Text()));
    });
    return out;
  }
  // Every word printed in objects of that name, in page order.
  std::vector<std::string> WordsOf(const String& name) const {
    std::string all;
    for (const std::string& text : TextsOf(name)) all += text + " ";
    return Words(all);
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// "w1" ... "wn", one a line or separated by spaces.
String NumberedWords(int n, const char16_t* separator) {
  String out;
  for (int i = 1; i <= n; ++i) out += WithNumber(u"w", i) + separator;
  return out;
}
std::vector<std::string> NumberedWordList(int n) { return Words(Utf8(NumberedWords(n, u" "))); }

// A row taller than the page inside a block being kept is split where the
// block stands, on the paper and above the page footer: it printed under
// the footer or past the paper, moved whole, or left an empty part.
TEST_F(KeptSplitTest, ARowTallerThanThePageInAKeptBlockIsSplit) {
  const struct {
    const char* what;
    bool kept_group;
    bool reprinted_group;
    bool kept_header;
    int columns;
  } cases[] = {
      {"group kept together", true, false, false, 1},
      {"group reprinted on every page", false, true, false, 1},
      {"group kept together and reprinted", true, true, false, 1},
      {"header kept with the first row", false, false, true, 1},
      {"group kept together, two page columns", true, false, false, 2},
      {"header kept with the first row, two page columns", false, false, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(4);
    page_->SetColumns(c.columns);
    Band<TqvxReportTitle>(u"T", 0, 100);
    if (c.kept_group || c.reprinted_group) {
      auto* group = AddGroupTo(page_, u"GH", 40, 20, u"<Rows.\"N\"> div 3");
      group->SetKeepTogether(c.kept_group);
      group->SetReprintOnNewPage(c.reprinted_group);
    }
    if (c.kept_header) Band<TqvxHeader>(u"H", 70, 15);
    TqvxMasterData* rows = Rows(2, NumberedWords(40, u"\n"));
    rows->SetKeepHeader(c.kept_header);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    Prepare();
    EXPECT_EQ(WordsOf(u"MText"), (std::vector<std::string>{"1", "2", "3", "4"})) << Layout();
    // The second row of each group (rows 2 and 4 of two groups) is tall.
    std::vector<std::string> words = NumberedWordList(40);
    if (c.kept_group || c.reprinted_group) {
      const std::vector<std::string> again = words;
      words.insert(words.end(), again.begin(), again.end());
    }
    EXPECT_EQ(WordsOf(u"Lines"), words) << Layout();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Layout();
  }
}

// A row of a band of columns taller than the page, in a group kept
// together and reprinted, splits where the group stands, as a row of a
// band without columns does, and its outline entry points at its first
// part. (The block, short with the row's first part, moved on at the
// row's first break and took that part along, leaving the entry on the
// page it left.)
TEST_F(KeptSplitTest, ARowOfABandOfColumnsTallerThanThePageInAKeptGroupSplitsWhereItStands) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns == 1 ? "a band without columns" : "a band of two columns");
    Start(1);
    // The next page has less room above the row than the first.
    Band<TqvxReportTitle>(u"T", 0, 10);
    Band<TqvxPageHeader>(u"PH", 20, 30)->SetPrintOnFirstPage(false);
    auto* group = AddGroupTo(page_, u"GH", 60, 20, u"<Rows.\"N\"> div 10");
    group->SetKeepTogether(true);
    group->SetReprintOnNewPage(true);
    // Its first line, and its last far below the page's room.
    auto* rows = Band<TqvxMasterData>(u"M", 90, 450);
    rows->SetDataSet(rows_.get());
    rows->SetAllowSplit(true);
    InColumns(rows, columns, 150);
    rows->SetOutlineText(u"Rows.\"N\"");
    Text(rows, u"MText", u"[Rows.\"N\"]");
    Text(rows, u"Tail", u"end")->SetTop(430);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    Prepare();
    const std::string layout = Layout();
    EXPECT_EQ(layout.rfind("T@0,0+10 GH@0,10+20 M@0,30+20 PF@0,357.95+20 | PH@0,0+30 GH@0,30+20 M@0,50+", 0), 0u)
        << layout;
    // The entry is where the row's first part printed.
    std::tuple<std::string, int, int> first_part{"1", -1, 0};
    for (int p = pages_->Count() - 1; p >= 0; --p) {
      TqvxComponent* row = pages_->PageAt(p)->FindObject(u"M");
      if (row != nullptr) first_part = {"1", p, static_cast<int>(row->Top())};
    }
    TqvxCustomOutline* outline = pages_->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->Count(), 1) << layout;
    EXPECT_EQ(OutlineEntryAt(outline, 0), first_part) << layout;
    EXPECT_EQ(WordsOf(u"Tail"), std::vector<std::string>{"end"}) << layout;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << layout;
  }
}

// Six hundred words wrapped in a row of a group kept together under a
// short title run over as many pages as they need, each part on the paper:
// they printed as one part thousands of pixels tall.
TEST_F(KeptSplitTest, ALongTextInAKeptGroupIsSplitOverPages) {
  Start(2);
  Band<TqvxReportTitle>(u"T", 0, 9);
  auto* group = AddGroupTo(page_, u"GH", 20, 20, u"<Rows.\"N\"> div 10");
  group->SetKeepTogether(true);
  TqvxMasterData* rows = Rows(1, NumberedWords(600, u" "), 150);
  static_cast<TqvxMemoView*>(rows->FindObject(u"Lines"))->SetWordWrap(true);
  Band<TqvxPageFooter>(u"PF", 300, 20);
  Prepare();
  EXPECT_GT(pages_->Count(), 2) << Layout();
  EXPECT_EQ(WordsOf(u"MText"), (std::vector<std::string>{"1", "2"})) << Layout();
  EXPECT_EQ(WordsOf(u"Lines"), NumberedWordList(600)) << Layout();
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Layout();
}

}  // namespace
}  // namespace report::engine_test
