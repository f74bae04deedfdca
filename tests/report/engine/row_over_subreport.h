// One row over a subreport's rows, kept with its child below a group
// header reprinted on new pages whose events make it taller there, under
// a column footer and a page footer counting both: the fixture of the
// tests of a subreport's rows carried on past the end of a page.
#pragma once

#include <gtest/gtest.h>

#include "report/model/band.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/grown_header_rows.h"
#include "tests/report/engine/report_builder.h"

namespace report::engine_test {
namespace {

// The report RowOverSubreportTest builds.
struct RowOverSubreport {
  Extended page_height;   // mm, the page 100 wide
  Extended grown;         // GH from its second print on
  Extended child;         // C
  int inner_rows;         // of Inner
  Extended inner_height;  // of each row of Inner and its text
  int columns = 1;        // page columns
  bool on_parent = false;  // Inner printed on M, else below it
  bool page_outline = false;  // M and every page with an outline entry too
};

class RowOverSubreportTest : public GrownHeaderRowsTest {
 protected:
  // On a page without margins, below a title T of 20 and a page header PH
  // of 37: group header GH (17, reprinted, its events making it `grown`)
  // over one row M of 10 with a subreport printing `inner_rows` rows Inner
  // below it (or on it), each with an outline entry, kept with child C; a
  // column footer CF and a page footer PF of 15 counting the rows of M and
  // of Inner. With `page_outline`, M's entry is "M" and every page's "P".
  void BuildRowOverSubreport(const RowOverSubreport& shape) {
    Start(1, shape.page_height);
    if (shape.columns > 1) page_->SetColumns(shape.columns);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, shape.inner_height, 377);
    inner_band->SetRowCount(shape.inner_rows);
    inner_band->SetOutlineText(u"Line#");
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, shape.inner_height);

    const platform::String count = u"[COUNT(M)] [COUNT(Inner)]";
    auto* rows = RowKeptWithChild(10, 10, count, shape.child, shape.grown);
    if (shape.page_outline) {
      page_->SetOutlineText(u"'P'");
      rows->SetOutlineText(u"'M'");
    }
    AddTextTo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 380, 15, 377), u"CFCount", count, 0, 0, 60, 15);
    AddSubreportTo(rows, u"SubM", 0, 10, 150, 0, inner)->SetPrintOnParent(shape.on_parent);
    Prepare();
  }
};

}  // namespace
}  // namespace report::engine_test
