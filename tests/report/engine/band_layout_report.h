// A page 100 mm wide without margins over the rows of Rows, and what its
// prepared pages show: the fixture of the band layout tests, which check
// small reports built in code against what must hold on every prepared
// page (every band inside the paper, none over another, every row once).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/core/variant.h"
#include "report/engine/dot_matrix.h"
#include "report/engine/engine.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class BandLayoutTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    Start();
  }

  // A report of one page `height` mm high and 100 mm wide without margins
  // (a character page when `dot_matrix`), over the rows of Rows: field N of
  // row r is r + 1.
  void Start(Extended height = 100, bool dot_matrix = false) {
    report_.reset();
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(dot_matrix ? new TqvxDMPPage(report_.get()) : new TqvxReportPage(report_.get()),
                                u"Page1", 100, height);
    dot_matrix_ = dot_matrix;
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
  }
  [[nodiscard]] Extended PaperHeight() const { return page_->PaperHeight() * qv01cm; }

  template <typename T>
  T* Band(const char16_t* name, Extended top, Extended height, TqvxComponent* parent = nullptr) {
    return AddBandTo<T>(parent != nullptr ? parent : page_, name, top, height);
  }
  TqvxCustomMemoView* Text(TqvxComponent* parent, const char16_t* name, const String& text, Extended top = 0,
                           Extended height = 20) {
    if (dot_matrix_) return AddTextTo<TqvxDMPMemoView>(parent, name, text, 0, top, 60, height);
    return AddTextTo(parent, name, text, 0, top, 60, height);
  }
  TqvxMasterData* Rows(const char16_t* name, Extended top, Extended height, int count) {
    auto* band = Band<TqvxMasterData>(name, top, height);
    band->SetDataSet(rows_.get());
    Text(band, (String(name) + u"Text").c_str(), u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(count);
    return band;
  }

  // A group header "GH" on `condition`, reprinted on every page, holding
  // the subreport "Sub1" of a page whose band "Inner" prints `inner_rows`
  // rows of 15.
  TqvxGroupHeader* ReprintedGroupWithSubreport(const String& condition, int inner_rows) {
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
    inner_band->SetRowCount(inner_rows);
    Text(inner_band, u"InnerText", u"Sub [Line#]", 0, 15);
    auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(condition);
    group->SetReprintOnNewPage(true);
    AddSubreportTo(group, u"Sub1", 100, 0, 60, 15, inner);
    return group;
  }

  // Page1, outlined "first", over `rows` rows M of 20, then Page2 printed
  // on its room, outlined "second", over a title T of 10 when `title` and
  // four rows N of 100.
  void OutlinedPageOnThePreviousPage(int rows, bool title) {
    Start();
    page_->SetOutlineText(u"'first'");
    Rows(u"M", 0, 20, rows);
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    second->SetPrintOnPreviousPage(true);
    second->SetOutlineText(u"'second'");
    if (title) Band<TqvxReportTitle>(u"T", 0, 10, second);
    auto* more = Band<TqvxMasterData>(u"N", 0, 100, second);
    more->SetRowCount(4);
    Text(more, u"NText", u"[Line]");
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  // Bands reaching past the paper or over another band of their page:
  // "page Name left,top-bottom".
  std::vector<std::string> Collisions() const { return BandCollisions(pages_, PaperHeight()); }

  // In page order, the text of every text object of that name and the text
  // of the first text object of every band of that name.
  std::vector<std::string> TextsOf(const String& name) const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (band->Name() == name) out.push_back(FirstText(band));
        for (int j = 0; j < band->ObjectCount(); ++j) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j));
          if (memo != nullptr && memo->Name() == name) out.push_back(ShownText(memo));
        }
      }
    }
    return out;
  }

  // The prepared pages saved to a file and loaded again lay out the same.
  void ExpectSameAfterRoundTrip() {
    const std::string before = Layout();
    auto other = std::make_unique<TqvxReport>(nullptr);
    TqvxPreviewPages* const prepared = std::exchange(pages_, SavedAndLoaded(pages_, other.get()));
    EXPECT_EQ(Layout(), before);
    pages_ = prepared;
  }

  bool dot_matrix_ = false;
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// "1" ... "n".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}

}  // namespace
}  // namespace report::engine_test
