// Rows below a group header reprinted on new pages whose events make it
// taller there, on a page 40 mm high: the fixture of the tests of blocks
// moved below such a header, with less room than they moved for, and of
// rows below other group headers.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class GrownHeaderRowsTest : public ReportTest {
 protected:
  // A page 100 wide and `height` mm (40: 151.18) high without margins,
  // over `count` rows of Rows: field N of row r is r + 1, field G 0.
  void Start(int count, Extended height = 40) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, height);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(count);
  }

  // A title T of 20, a page header PH of 37 and a page footer PF of 15
  // whose text PFCount shows `count`.
  void AddPageBands(const platform::String& count = u"[COUNT(M)]") {
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 20, 377);
    AddBandTo<TqvxPageHeader>(page_, u"PH", 30, 37, 377);
    auto* footer = AddBandTo<TqvxPageFooter>(page_, u"PF", 400, 15, 377);
    AddTextTo(footer, u"PFCount", count, 0, 0, 60, 15);
  }

  // Group header `name` (`height` at `top`) breaking on `condition`, its
  // text `<name>Text` showing `text` as high.
  TqvxGroupHeader* AddHeader(const char16_t* name, Extended top, Extended height, const platform::String& condition,
                             const platform::String& text) {
    auto* header = AddGroupTo(page_, name, top, height, condition, 377);
    AddTextTo(header, (platform::String(name) + u"Text").c_str(), text, 0, 0, 60, height);
    return header;
  }

  // Group header `name` (AddHeader, 17 at `top`, reprinted on new pages);
  // its events make it `grown` from its second print on.
  TqvxGroupHeader* AddGrownHeader(const char16_t* name, Extended top, const platform::String& condition,
                                  const platform::String& text, Extended grown = 55) {
    auto* header = AddHeader(name, top, 17, condition, text);
    header->SetReprintOnNewPage(true);
    report_->OnBeforePrint = [header, grown, prints = 0](TqvxReportComponent* sender) mutable {
      if (sender == header && prints++ > 0) header->SetHeight(grown);
    };
    return header;
  }

  // Row M of Rows (`height` at `top`) with text MText of `text_height`
  // showing field N.
  TqvxMasterData* AddRow(Extended top, Extended height, Extended text_height) {
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", top, height, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, text_height);
    return rows;
  }

  // Below the page bands (AddPageBands, PFCount showing `count`), group
  // header GH (AddGrownHeader, on field N, showing "g<N>", growing to
  // `grown`) over row M (AddRow at 120) of `height` with text MText of
  // `text_height`, kept with its child C of `child`.
  TqvxMasterData* RowKeptWithChild(Extended text_height, Extended height = 48,
                                   const platform::String& count = u"[COUNT(M)]", Extended child = 21,
                                   Extended grown = 55) {
    AddPageBands(count);
    AddGrownHeader(u"GH", 80, u"Rows.\"N\"", u"g[Rows.\"N\"]", grown);
    auto* rows = AddRow(120, height, text_height);
    rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 200, child, 377));
    rows->SetKeepChild(true);
    return rows;
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_ =
      [this](const platform::String& field, platform::Variant& value) {
        if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
        if (field == u"G") value = platform::Variant(0);
      };
};

}  // namespace
}  // namespace report::engine_test
