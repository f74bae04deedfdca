// Rows a cut where a page ends carries on whole: their totals, outline
// entries and anchors go with them to where they print.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/xml_document.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class CarriedRowTotalsTest : public ReportTest {
 protected:
  // On a page 100 wide and 40 mm (151.18) high without margins: a title
  // of 20, a page header of 37, a page footer of 15 with the rows' SUM,
  // MIN and MAX; group header GO (17, reprinted on new pages and 55 high
  // from its second print on) over a kept group GI (17) of 8 rows M of
  // `row_height` (10), each adding an anchor. The group moves to page 2
  // for GO as high as it printed; below GO grown there, rows 3 and 4 (of
  // 10) reach past the page footer's top and go on whole.
  void Prepare(int columns, Extended row_height = 10) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 40);
    if (columns > 1) page_->SetColumns(columns);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(8);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 20, 377);
    AddBandTo<TqvxPageHeader>(page_, u"PH", 30, 37, 377);
    auto* footer = AddBandTo<TqvxPageFooter>(page_, u"PF", 400, 15, 377);
    AddTextTo(footer, u"PFTotals", u"[SUM(<Rows.\"N\">, M)]/[MIN(<Rows.\"N\">, M)]/[MAX(<Rows.\"N\">, M)]", 0, 0,
              100, 15);
    auto* outer = AddGroupTo(page_, u"GO", 80, 17, u"Rows.\"G\"", 377);
    outer->SetReprintOnNewPage(true);
    AddTextTo(outer, u"GOText", u"o", 0, 0, 60, 17);
    auto* inner = AddGroupTo(page_, u"GI", 100, 17, u"Rows.\"G\"", 377);
    inner->SetKeepTogether(true);
    AddTextTo(inner, u"GIText", u"i", 0, 0, 60, 17);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 120, row_height, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, row_height);
    report_->OnBeforePrint = [this, outer, rows, prints = 0](TqvxReportComponent* sender) mutable {
      if (sender == outer && prints++ > 0) outer->SetHeight(55);
      if (sender == rows) pages_->AddAnchor(u"row" + platform::IntToStr(rows_->RecNo() + 1));
    };
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  }

  // Where the rows print, " N@page,top" each.
  std::string RowPlaces() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (Utf8(band->Name()) == "M") {
          out += " ";
          out += FirstText(band) + "@" + std::to_string(p) + "," + Number(band->Top());
        }
      }
    }
    return out;
  }

  // The anchors, " N@page,top" each.
  std::string Anchors() const {
    std::string out;
    TqvxXMLItem* anchors = pages_->XMLDoc()->Root()->FindItem(u"anchors");
    for (int i = 0; i < anchors->Count(); ++i) {
      TqvxXMLItem* anchor = anchors->ItemAt(i);
      out += " ";
      out += Utf8(anchor->PropValue(u"text")).substr(3) + "@" + Utf8(anchor->PropValue(u"page")) + "," +
             Utf8(anchor->PropValue(u"top"));
    }
    return out;
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(0);
  };
};

// Page 2 (or its first column) prints rows 1 and 2, page 3 (or page 2's
// second column, below GO reprinted there) rows 3 to 6: the totals that cannot take a row back (MIN,
// MAX) are those of the rows printed there too, and the anchors of rows 3
// and 4 point at the top of the part they went on in.
TEST_F(CarriedRowTotalsTest, TotalsAndAnchorsOfRowsCarriedOnWholeAreThoseOfWhereTheyPrint) {
  const struct {
    int columns;
    const char* totals;
    const char* places;
  } cases[] = {
      {1, "0/0/0 | 3/1/2 | 18/3/6 | 15/7/8", " 1@1,109 2@1,119 3@2,92 4@2,102 5@2,112 6@2,122 7@3,92 8@3,102"},
      {2, "0/0/0 | 21/1/6 | 15/7/8", " 1@1,109 2@1,119 3@1,92 4@1,102 5@1,112 6@1,122 7@2,92 8@2,102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Prepare(c.columns);
    EXPECT_EQ(RowPlaces(), c.places);
    EXPECT_EQ(BandTexts(pages_, u"PF"), c.totals);
    EXPECT_EQ(Anchors(), c.places);
  }
}

// Rows 12 high: page 1 holds three, and on page 2 row 3 (133-145) is cut
// by the footer's top and goes on whole, the last band of its part. The
// rows after it print below it, not over it.
TEST_F(CarriedRowTotalsTest, RowsAfterARowCarriedOnWholeLastInItsPartPrintBelowIt) {
  Prepare(1, 12);
  EXPECT_EQ(RowPlaces(), " 1@1,109 2@1,121 3@2,92 4@2,104 5@2,116 6@3,92 7@3,104 8@3,116");
  EXPECT_EQ(BandTexts(pages_, u"PF"), "0/0/0 | 3/1/2 | 12/3/5 | 21/6/8");
}

}  // namespace
}  // namespace report::engine_test
