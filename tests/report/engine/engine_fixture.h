// Test fixture of the band engine: a report with one 100 x 100 mm page and
// an in-memory dataset Rows, helpers that add bands and text objects, and
// the prepared pages described band by band.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/engine.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
// Each test file has its own copy (test suites deriving from EngineTest
// take names of their own).
namespace {

using platform::String;
using platform::Variant;

// "Name@top text" of every band and text object of a prepared page, in
// page order; texts without their final line break.
[[maybe_unused]] std::vector<std::string> Describe(TqvxReportPage* page) {
  std::vector<std::string> lines;
  std::function<void(TqvxComponent*, int)> walk = [&](TqvxComponent* c, int depth) {
    for (int i = 0; i < c->ObjectCount(); ++i) {
      TqvxComponent* o = c->ObjectAt(i);
      String line = String(static_cast<size_t>(depth * 2), u' ') + o->Name() + u"@" + platform::FloatToStr(o->Top());
      if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(o)) {
        String text = memo->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        line += u" " + text;
      }
      lines.push_back(platform::StringToUtf8(line));
      walk(o, depth + 1);
    }
  };
  walk(page, 0);
  return lines;
}

// The first text object of that name on a prepared page; nil.
[[maybe_unused]] TqvxCustomMemoView* FindMemo(TqvxComponent* c, const String& name) {
  for (int i = 0; i < c->ObjectCount(); ++i) {
    TqvxComponent* o = c->ObjectAt(i);
    if (platform::SameText(o->Name(), name)) return dynamic_cast<TqvxCustomMemoView*>(o);
    if (TqvxCustomMemoView* found = FindMemo(o, name)) return found;
  }
  return nullptr;
}

// The outline's entries at the root as " text@page,top".
[[maybe_unused]] std::string RootOutlineEntries(TqvxPreviewPages* pages) {
  TqvxCustomOutline* outline = pages->Outline();
  outline->LevelRoot();
  std::string out;
  for (int i = 0; i < outline->Count(); ++i) {
    const auto [text, page, top] = OutlineEntryAt(outline, i);
    out += " " + text + "@" + std::to_string(page) + "," + std::to_string(top);
  }
  return out;
}

class EngineTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    NewReport();
  }

  // An empty report with one 100 x 100 mm page (377.953 pixels, no
  // margins) and the dataset Rows.
  void NewReport() {
    report_.reset();
    report_ = NewTestReport(pages_);
    ASSERT_NE(pages_, nullptr);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 100);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
  }

  // Every prepared page described.
  std::vector<std::vector<std::string>> AllPages() {
    std::vector<std::vector<std::string>> result;
    for (int i = 0; i < pages_->Count(); ++i) result.push_back(Describe(pages_->PageAt(i)));
    return result;
  }

  template <typename T>
  T* AddBand(const char16_t* name, Extended top, Extended height) {
    return AddBandTo<T>(page_, name, top, height, 370);
  }
  static TqvxMemoView* AddMemo(TqvxComponent* parent, const char16_t* name, const String& text, Extended left = 0,
                               Extended top = 0, Extended height = 20) {
    return AddTextTo(parent, name, text, left, top, 100, height);
  }
  // A page Page2 for a subreport: a band Inner of `rows` rows at 10 whose
  // text InnerText is "Sub [Line#]".
  TqvxReportPage* AddInnerPage(Extended band_height, int rows, Extended text_height) {
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, band_height, 100);
    inner_band->SetRowCount(rows);
    AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, text_height);
    return inner;
  }
  // A master band over Rows with one text object Cell.
  TqvxMasterData* AddRowsMaster(const char16_t* name, Extended top, Extended height,
                                const String& cell = u"[Rows.\"N\"]") {
    auto* master = AddBand<TqvxMasterData>(name, top, height);
    master->SetDataSet(rows_.get());
    AddMemo(master, u"Cell", cell);
    return master;
  }

  // Field N of row r is r + 1; fields G and H are the row's groups, r / 3
  // and r / 2.
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 3);
    if (field == u"H") value = Variant(rows_->RecNo() / 2);
  };
};

}  // namespace
}  // namespace report::engine_test
