// Rows of a band of columns over Rows above a column footer, with a kept
// group and detail rows: the fixture of the tests of column footers below
// rows of columns that move on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "report/engine/engine.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class BandColumnsRowsTest : public EngineTest {
 protected:
  // The band M over Rows, 20 high, in `columns` band columns `width` wide,
  // its text Cell ("<N>").
  TqvxMasterData* AddColumnsMaster(Extended top, Extended width, int columns) {
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", top, 20, width);
    master->SetDataSet(rows_.get());
    if (columns > 1) InColumns(master, columns, width);
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
    return master;
  }
  // The group header GH (kept, 160 wide) on field G, its text GroupText
  // ("G<G>").
  TqvxGroupHeader* AddKeptGroup() {
    auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"", 160);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
    group->SetKeepTogether(true);
    return group;
  }
  // The band D, `width` wide, over the dataset Details of one row below
  // each row of M, its text DetailText ("d<N>").
  TqvxDetailData* AddDetails(Extended height, Extended width) {
    details_ = AddCountedDataSet(report_.get(), u"Details", 1);
    auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 60, height, width);
    detail->SetDataSet(details_.get());
    AddTextTo(detail, u"DetailText", u"d[Rows.\"N\"]", 0, 0, 40, 20);
    return detail;
  }
  // The column footer CF 15 high and the page footer PF.
  void AddFooters() {
    AddBand<TqvxColumnFooter>(u"CF", 320, 15);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
  }
  // Once `band` printed for row `row` (from 0), the next band goes `gap`
  // lower.
  void GapAfter(TqvxComponent* band, int row, Extended gap) {
    report_->OnAfterPrint = [this, band, row, gap](TqvxReportComponent* sender) {
      if (sender == band && rows_->RecNo() == row) report_->Engine()->SetCurY(report_->Engine()->CurY() + gap);
    };
  }
  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const { return BandsByPage(pages_, BandTextAtPlace); }

  std::unique_ptr<TqvxUserDataSet> details_;
};

}  // namespace
}  // namespace report::engine_test
