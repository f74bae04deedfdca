// Page headers and footers over a vertical band: they never run vertical
// bands, so their objects lying across one stay theirs and print once.
#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class VerticalPageBandsTest : public EngineTest {};

// Rows of two cells across a vertical band of two columns: the page
// header's and the page footer's texts over that band were moved into it
// and printed nowhere; a title's and a footer's are repeated per column.
TEST_F(VerticalPageBandsTest, PageHeaderAndFooterTextsOverAVerticalBandPrintOnce) {
  rows_->SetRangeEndCount(14);
  AddMemo(AddBand<TqvxReportTitle>(u"RT", 0, 20), u"RTCell", u"t", 110)->SetWidth(40);
  AddMemo(AddBand<TqvxPageHeader>(u"PH", 20, 20), u"PHCell", u"h[Page#]", 110)->SetWidth(40);
  auto* rows = AddRowsMaster(u"M", 40, 30);
  AddMemo(rows, u"VCell", u"v[Line#]", 110)->SetWidth(40);
  auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
  vertical->SetVertical(true);
  vertical->SetBounds(100, 0, 60, 300);
  vertical->SetRowCount(2);
  AddMemo(AddBand<TqvxFooter>(u"F", 200, 20), u"FCell", u"f[COUNT(M)]", 110)->SetWidth(40);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PFCell", u"p[COUNT(M)]", 110)->SetWidth(40);
  Prepare();
  // Each page's bands other than the rows, with their texts.
  std::string out;
  for (int p = 0; p < pages_->Count(); ++p) {
    out += p > 0 ? " |" : "";
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (band->Name() == u"M") continue;
      out += " ";
      out += Utf8(band->Name()) + ":";
      for (int k = 0; k < band->ObjectCount(); ++k)
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k))) {
          out += " ";
          out += ShownText(memo);
        }
    }
  }
  EXPECT_EQ(out.substr(1), "RT: t t PH: h1 PF: p10 | PH: h2 F: f14 f14 PF: p4");
}

}  // namespace
}  // namespace report::engine_test
