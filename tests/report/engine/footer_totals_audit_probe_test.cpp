// Probes of footer totals over vertical columns with other bands and runs;
// each prints what the texts show (run with --gtest_also_run_disabled_tests).
// All but the last two show sound totals: summary cells 3/3 6/3 9/3; group
// footers per group and column; double pass; columns onto a page to the
// right (3..24); no rows 0; a kept group moving; page columns. Page and
// column footers get no cells (their texts over V print once).
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "report/model/memo_view.h"
#include "report/model/report_options.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class FooterTotalsAuditProbe : public DataBandTest {
 protected:
  TqvxMasterData* Rows(int rows, int columns, Extended height = 20) {
    auto* master = AddRowsMaster(u"M", 40, height);
    master->SetWidth(300);
    AddVerticalCells(master, u"[Line#]", columns);
    rows_->SetRangeEndCount(rows);
    return master;
  }
  std::string Shown(std::initializer_list<const char16_t*> bands) {
    Prepare();
    std::string out;
    ForEachText(pages_, [&](int p, TqvxComponent* b, TqvxCustomMemoView* memo) {
      for (const char16_t* band : bands)
        if (b->Name() == band) out += std::to_string(p) + ":" + Utf8(memo->Name()) + "=" + ShownText(memo) + " ";
    });
    std::cout << out << "\n";
    return out;
  }
};

TEST_F(FooterTotalsAuditProbe, DISABLED_PageFooterAndColumnFooterOverColumns) {
  Rows(3, 3);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 340, 20), u"PIn", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 20), u"CIn", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"SIn", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(40);
  Shown({u"PF", u"CF", u"S"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_MixedCaseBandNames) {
  AddRowsMaster(u"M", 40, 20);
  auto* second = AddBand<TqvxMasterData>(u"M2", 80, 20);
  second->SetRowCount(5);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T2", u"[COUNT(m2)] [SUM(<Line#>, m2)] [count(M2)]")
      ->SetWidth(370);
  rows_->SetRangeEndCount(3);
  Shown({u"S"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_GroupFooterOverColumns) {
  AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"");
  Rows(7, 3);
  auto* gf = AddBandTo<TqvxGroupFooter>(page_, u"GF", 70, 20, 300);
  AddMemo(gf, u"In", u"[SUM(<Line#>)]/[COUNT()]/[SUM(<Rows.\"N\">)]", 110, 0)->SetWidth(40);
  AddMemo(gf, u"Beside", u"[SUM(<Line#>)] [COUNT()]", 0, 0)->SetWidth(90);
  Shown({u"GF"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_DoublePassOverColumns) {
  Rows(3, 3);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  f->SetWidth(300);
  AddMemo(f, u"In", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(40);
  AddMemo(f, u"Beside", u"[SUM(<Line#>)] [COUNT()] [TotalPages#]", 0, 0)->SetWidth(90);
  report_->EngineOptions()->SetDoublePass(true);
  Shown({u"F"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_ColumnsOntoPagesToTheRight) {
  Rows(3, 8);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  f->SetWidth(300);
  AddMemo(f, u"In", u"[SUM(<Line#>)]/[COUNT()] p[Page#]", 110, 0)->SetWidth(40);
  AddMemo(f, u"Beside", u"[SUM(<Line#>)] [COUNT()]", 0, 0)->SetWidth(90);
  Shown({u"F"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_CellTextReadingThePageWithDoublePass) {
  Rows(3, 3);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  f->SetWidth(300);
  AddMemo(f, u"In", u"[SUM(<Line#>)] [Page#]/[TotalPages#]", 110, 0)->SetWidth(40);
  report_->EngineOptions()->SetDoublePass(true);
  Shown({u"F"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_NoRowsOverColumns) {
  Rows(0, 3);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"SIn", u"[SUM(<Line#>)]/[COUNT()]/[COUNT(M)]", 110, 0)
      ->SetWidth(40);
  Shown({u"S"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_KeptGroupMovingOverColumns) {
  auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"");
  group->SetKeepTogether(true);
  Rows(7, 3, 60);
  auto* gf = AddBandTo<TqvxGroupFooter>(page_, u"GF", 70, 20, 300);
  AddMemo(gf, u"In", u"[SUM(<Line#>)]/[COUNT()]/[SUM(<Rows.\"N\">)]", 110, 0)->SetWidth(40);
  AddMemo(gf, u"Beside", u"[SUM(<Rows.\"N\">)] [COUNT()]", 0, 0)->SetWidth(90);
  auto* pf = AddBand<TqvxPageFooter>(u"PF", 340, 20);
  AddMemo(pf, u"PIn", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(40);
  AddMemo(pf, u"PBeside", u"[SUM(<Rows.\"N\">)] [COUNT()]", 0, 0)->SetWidth(90);
  Shown({u"GF", u"PF"});
}

TEST_F(FooterTotalsAuditProbe, DISABLED_PageColumnsOverColumns) {
  page_->SetColumns(2);
  page_->SetColumnWidth(180);
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(180);
  AddMemo(master, u"VCell", u"[Line#]", 110, 0)->SetWidth(20);
  AddVerticalBandTo(page_, u"V", 100, 0, 30, 300, 2);
  rows_->SetRangeEndCount(9);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  f->SetWidth(180);
  AddMemo(f, u"In", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(20);
  auto* cf = AddBand<TqvxColumnFooter>(u"CF", 300, 20);
  cf->SetWidth(180);
  AddMemo(cf, u"CIn", u"[SUM(<Line#>)]/[COUNT()]", 110, 0)->SetWidth(20);
  AddMemo(cf, u"CBeside", u"[SUM(<Line#>)]/[COUNT()]", 0, 0)->SetWidth(90);
  Shown({u"F", u"CF"});
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {
// A band argument naming no object stops the run: the script raises
// "Undeclared identifier: 'NoSuch'" (the collector keeps the default band).
TEST_F(FooterTotalsAuditProbe, DISABLED_BandNamingNoObject) {
  AddRowsMaster(u"M", 40, 20);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 200, 20), u"T2", u"[COUNT(NoSuch)] [SUM(<Line#>, NoSuch)]")
      ->SetWidth(370);
  rows_->SetRangeEndCount(3);
  try {
    Shown({u"S"});
  } catch (const std::exception& e) {
    std::cout << "raised: " << e.what() << "\n";
  }
}
}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {
// A footer's child band over V's columns: each cell shows "3/3/" (SUM(1)
// and COUNT() 3, SUM(<Line#>) empty, where 3/3/3, 3/3/6, 3/3/9 would be the
// child's like the footer's); beside, "3 3".
TEST_F(FooterTotalsAuditProbe, DISABLED_ChildOfFooterOverColumns) {
  Rows(3, 3);
  auto* f = AddBand<TqvxFooter>(u"F", 100, 20);
  f->SetWidth(300);
  auto* child = AddBand<TqvxChild>(u"C", 130, 20);
  child->SetWidth(300);
  f->SetChild(child);
  AddMemo(child, u"CIn", u"[SUM(1)]/[COUNT()]/[SUM(<Line#>)]", 110, 0)->SetWidth(40);
  AddMemo(child, u"CBeside", u"[SUM(1)] [COUNT()]", 0, 0)->SetWidth(90);
  Shown({u"F", u"C"});
}
}  // namespace
}  // namespace report::engine_test
