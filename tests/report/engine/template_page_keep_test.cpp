// Blocks kept together that a second template page begins, printed on the
// first page's room, checked on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class TemplatePageKeepTest : public EngineTest {
 protected:
  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }
};

// Page 1 ends with 15 rows (to 300); page 2, printed on its room, begins
// with a block kept together that does not fit below them: a kept group
// (its header and first row), or a row kept with its details. The block
// goes on to a new page whole, the page's outline entry with it. It was
// never kept, as if it opened a fresh page: the group's header stayed
// alone at the foot of page 1, or the row without its details.
TEST_F(TemplatePageKeepTest, AKeptBlockOpeningAPagePrintedOnThePreviousOneMovesOnWhole) {
  struct Case {
    const char* what;
    bool group;
    std::string layout;   // from page 2 on
    std::string entries;  // " text@page,top" of the outline's root
  };
  const std::vector<Case> cases{
      {"a kept group", true, "GH:G0@0 M2:1@20 M2:2@80 GH:G1@140 M2:3@160 M2:4@220", " first@0,0 second@1,0"},
      {"a row kept with its details", false,
       "M2:1@0 D2:d1@60 D2:d2@80 M2:2@100 D2:d1@160 D2:d2@180 M2:3@200 D2:d1@260 D2:d2@280 | M2:4@0 D2:d1@60 "
       "D2:d2@80",
       " first@0,0 second@1,0 second@2,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    page_->SetOutlineText(u"'first'");
    AddRowsMaster(u"M1", 10, 20);
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    second->SetPrintOnPreviousPage(true);
    second->SetOutlineText(u"'second'");
    if (c.group) {
      auto* group = AddBandTo<TqvxGroupHeader>(second, u"GH", 10, 20, 370);
      group->SetCondition(u"Line2.\"G\"");
      group->SetKeepTogether(true);
      AddTextTo(group, u"GroupText", u"G[Line2.\"G\"]", 0, 0, 100, 20);
    }
    auto* rows = AddBandTo<TqvxMasterData>(second, u"M2", 40, 60, 370);
    if (!c.group) {
      rows->SetKeepTogether(true);
      auto* details = AddBandTo<TqvxDetailData>(second, u"D2", 110, 20, 370);
      details->SetRowCount(2);
      AddTextTo(details, u"DetailText", u"d[Line]", 0, 0, 100, 20);
    }
    auto second_rows = std::make_unique<TqvxUserDataSet>(nullptr);
    second_rows->SetUserName(u"Line2");
    second_rows->SetRangeEnd(reCount);
    second_rows->SetRangeEndCount(4);
    std::function<void(const String&, Variant&)> value = [&](const String& field, Variant& out) {
      if (field == u"N") out = Variant(second_rows->RecNo() + 1);
      if (field == u"G") out = Variant(second_rows->RecNo() / 2);
    };
    second_rows->OnGetValue = TqvxGetValueEvent::Of(&value);
    report_->DataSets()->Add(second_rows.get());
    rows->SetDataSet(second_rows.get());
    AddTextTo(rows, u"RowText", u"[Line2.\"N\"]", 0, 0, 100, 20);
    rows_->SetRangeEndCount(15);
    Prepare();
    const std::string layout = Layout();
    const size_t page_end = layout.find(" | ");
    ASSERT_NE(page_end, std::string::npos) << layout;
    EXPECT_EQ(layout.substr(page_end - 9, 9), "M1:15@280") << layout;
    EXPECT_EQ(layout.substr(page_end + 3), c.layout);
    EXPECT_EQ(RootOutlineEntries(pages_), c.entries);
    report_.reset();
  }
}

}  // namespace
}  // namespace report::engine_test
