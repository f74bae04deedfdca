// Subreports printed on their parent's band inside a subreport printed on
// its parent's band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/engine/outline.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class NestedOnParentTest : public EngineTest {
 protected:
  // Rows M of two rows, each printing a subreport of two rows "s<row>:<n>"
  // on it, each of which prints a subreport of two rows "t<row>:<n>":
  // the inner one on its parent when `inner_on_parent`; each outlined by
  // its number.
  void Build(bool inner_on_parent) {
    auto* master = AddRowsMaster(u"M", 10, 20, u"r[Rows.\"N\"]");
    master->SetOutlineText(u"Rows.\"N\"");
    auto* sub_page = AddInnerPage(15, 2, 15);
    auto* inner = static_cast<TqvxDataBand*>(sub_page->FindObject(u"Inner"));
    static_cast<TqvxMemoView*>(inner->FindObject(u"InnerText"))->SetText(u"s[Rows.\"N\"]:[Line#]");
    inner->SetOutlineText(u"Line#");
    auto* nested_page = new TqvxReportPage(report_.get());
    nested_page->SetName(u"Page3");
    auto* nested = AddBandTo<TqvxMasterData>(nested_page, u"Nested", 10, 12, 100);
    nested->SetRowCount(2);
    nested->SetOutlineText(u"Line#");
    AddMemo(nested, u"NestedText", u"t[Rows.\"N\"]:[Line#]", 0, 0, 12);
    AddSubreportTo(inner, u"Sub2", 0, 15, 90, 0, nested_page)->SetPrintOnParent(inner_on_parent);
    AddSubreportTo(master, u"Sub1", 0, 20, 90, 0, sub_page)->SetPrintOnParent(true);
    rows_->SetRangeEndCount(2);
  }

  // The outline as "text@page,top", children in parentheses.
  static std::string Outline(TqvxCustomOutline* outline) {
    std::string out;
    for (int i = 0; i < outline->Count(); ++i) {
      const auto [text, page, top] = OutlineEntryAt(outline, i);
      out += (out.empty() ? "" : " ") + text + "@" + std::to_string(page) + "," + std::to_string(top);
      outline->LevelDown(i);
      if (outline->Count() > 0) out += " (" + Outline(outline) + ")";
      outline->LevelUp();
    }
    return out;
  }
};

// The inner subreport's rows print inside their row, below their own row,
// as they do when only the outer one prints on its parent; their outline
// entries lie under their row's, where they print.
TEST_F(NestedOnParentTest, RowsOfASubreportOnASubreportOnTheRowPrintInTheRow) {
  for (const bool inner_on_parent : {false, true}) {
    SCOPED_TRACE(inner_on_parent);
    NewReport();
    Build(inner_on_parent);
    Prepare();
    ASSERT_EQ(pages_->Count(), 1);
    EXPECT_EQ(AllPages()[0],
              (std::vector<std::string>{"M@0", "  Cell@0 r1", "  @20 s1:1", "  @35 t1:1", "  @47 t1:2", "  @59 s1:2",
                                        "  @74 t1:1", "  @86 t1:2", "M@98", "  Cell@0 r2", "  @20 s2:1", "  @35 t2:1",
                                        "  @47 t2:2", "  @59 s2:2", "  @74 t2:1", "  @86 t2:2"}));
    TqvxCustomOutline* outline = pages_->Outline();
    outline->LevelRoot();
    EXPECT_EQ(Outline(outline),
              "1@0,0 (1@0,20 (1@0,35 2@0,47) 2@0,59 (1@0,74 2@0,86)) "
              "2@0,98 (1@0,118 (1@0,133 2@0,145) 2@0,157 (1@0,172 2@0,184))");
  }
}

}  // namespace
}  // namespace report::engine_test
