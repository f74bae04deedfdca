// A last row whose footer is kept with it (a data footer kept with the
// last row, a kept group's footer): moved on whole with the footer when
// they fit a page together, else split where the page ends, the footer
// going on alone when it does not fit below the last part. The page
// footers show the last row printed and count the rows that began on
// their page; the row's outline entry points at its first part.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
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
#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

struct Case {
  const char* name;
  std::vector<int> lines;  // of each row's text
  Extended footer;         // the footer's height
  bool group;              // a group footer of a kept group, else a data footer kept with the last row
};

class SplitKeptFooterTest : public FooterRowsTest {
 protected:
  void Build(const Case& c) {
    NewFooterRowsReport(static_cast<int>(c.lines.size()));
    if (c.group) {
      AddKeptGroup();
      AddKeptGroupFooter(c.footer);
    }
    auto* rows = AddLineRows();
    rows->SetAllowSplit(true);
    rows->SetOutlineText(u"Rows.\"N\"");
    if (!c.group) {
      rows->SetKeepFooter(true);
      AddTextTo(AddBandTo<TqvxFooter>(page_, u"MF", 200, c.footer, 180), u"MFText", u"end", 0, 0, 60, 20);
    }
    auto* footer = AddBandTo<TqvxPageFooter>(page_, u"F", 330, 20, 180);
    AddTextTo(footer, u"FText", u"[Rows.\"N\"]", 0, 0, 40, 20);
    AddTextTo(footer, u"FCount", u"[COUNT(M)]", 42, 0, 40, 20);
    // Row 1 is a group of its own.
    std::vector<int> groups(c.lines.size(), 2);
    groups.front() = 1;
    ShowLines(c.lines, {}, groups);
  }

  // The bands as BandLineAtTop gives them, the footers with their count.
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return BandLineAtTop(band) + (band->Name() == u"F" ? '/' + FooterCount(band) : "");
    });
  }
};

// The lines of the row parts "M" of all pages, in order (a part's text
// goes on from the previous part's).
std::vector<std::string> RowLines(TqvxPreviewPages* pages) {
  std::vector<std::string> out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      if (page->ObjectAt(i)->Name() != u"M") continue;
      std::string text = FirstText(page->ObjectAt(i));
      for (size_t at; (at = text.find('\r')) != std::string::npos;) text.erase(at, 1);
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) out.push_back(line);
    }
  }
  return out;
}

TEST_F(SplitKeptFooterTest, ALastRowKeepsItsFooterWhereTheyFitAndSplitsOtherwise) {
  const struct {
    Case c;
    const char* layout;
    const char* outline;
  } cases[] = {
      {{"moved with its footer", {3, 18}, 60, false},
       "M:1@0+47 F:1@357.95+20/1 | M:2@0+271 MF:end@271+60 F:2@357.95+20/1", " 1@0,0 2@1,0"},
      // Taller than a page with the footer: it stays, the footer goes on.
      {{"with its footer taller than a page", {3, 20}, 60, false},
       "M:1@0+47 M:2@47+301 F:2@357.95+20/2 | MF:end@0+60 F:2@357.95+20/0", " 1@0,0 2@0,47"},
      {{"split, the footer below its last part", {3, 22}, 60, false},
       "M:1@0+47 M:2@47+310.95 F:2@357.95+20/2 | M:t@0+32 MF:end@32+60 F:2@357.95+20/0", " 1@0,0 2@0,47"},
      {{"split, the footer not below its last part", {3, 42}, 60, false},
       "M:1@0+47 M:2@47+310.95 F:2@357.95+20/2 | M:t@0+331 F:2@357.95+20/0 | MF:end@0+60 F:2@357.95+20/0",
       " 1@0,0 2@0,47"},
      {{"group, moved with its footer", {3, 18}, 60, true},
       "GH:@0+20 M:1@20+47 GF:total@67+60 F:1@357.95+20/1 | GH:@0+20 M:2@20+271 GF:total@291+60 F:2@357.95+20/1",
       " 1@0,20 2@1,20"},
      {{"group, split", {3, 42}, 60, true},
       "GH:@0+20 M:1@20+47 GF:total@67+60 GH:@127+20 M:2@147+210.95 F:2@357.95+20/2 | M:t@0+357.95 "
       "F:2@357.95+20/0 | M:t@0+77 GF:total@77+60 F:2@357.95+20/0",
       " 1@0,20 2@0,147"},
  };
  for (const auto& [c, layout, outline] : cases) {
    SCOPED_TRACE(c.name);
    Build(c);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(Layout(), layout);
    EXPECT_EQ(RootOutlineEntries(pages_), outline) << Layout();
    std::vector<std::string> lines = {"1", "t", "t", "2"};
    lines.insert(lines.end(), static_cast<size_t>(c.lines[1] - 1), "t");
    EXPECT_EQ(RowLines(pages_), lines) << Layout();
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
  }
}

}  // namespace
}  // namespace report::engine_test
