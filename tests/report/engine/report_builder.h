// What the engine tests build their reports from: a report that rethrows
// its errors and keeps its layout as built, a page without margins, the
// in-memory dataset Rows, bands and subreports, and the prepared pages
// described band by band; the fixture that holds them, one of rows under
// footers that show them and one of rows under kept group headers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
// Each test file has its own copy.
namespace {

[[maybe_unused]] std::string Utf8(const platform::String& text) { return platform::StringToUtf8(text); }

// `prefix` followed by the number `n` ("a1"), appended: g++ 12 warns
// falsely (-Wrestrict) of a literal + a temporary string in release builds.
[[maybe_unused]] platform::String WithNumber(platform::String prefix, int n) {
  prefix += platform::IntToStr(n);
  return prefix;
}
[[maybe_unused]] std::string WithNumber(std::string prefix, int n) {
  prefix += std::to_string(n);
  return prefix;
}

// Two decimals, without trailing zeros.
[[maybe_unused]] std::string Number(Extended value) {
  std::string text = std::to_string(std::round(static_cast<double>(value) * 100) / 100);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A text object's text without its final line break.
[[maybe_unused]] std::string ShownText(const TqvxCustomMemoView* memo) {
  platform::String text = memo->Text();
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return Utf8(text);
}

// The text of a band's first text object, without its final line break;
// empty when it has none.
[[maybe_unused]] std::string FirstText(TqvxComponent* band) {
  for (int i = 0; i < band->ObjectCount(); ++i) {
    if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i))) return ShownText(memo);
  }
  return {};
}

// The bands named `name` of every prepared page as `describe` gives them,
// each after a space, pages after " |" (" a | b", " | b" where the first
// page has none).
[[maybe_unused]] std::string NamedBandsByPage(TqvxPreviewPages* pages, const platform::String& name,
                                              const std::function<std::string(TqvxComponent*)>& describe) {
  std::string out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    out += p > 0 ? " |" : "";
    for (int i = 0; i < page->ObjectCount(); ++i) {
      if (page->ObjectAt(i)->Name() == name) {
        out += " ";
        out += describe(page->ObjectAt(i));
      }
    }
  }
  return out;
}

// The first texts of the bands of that name, pages separated by "|".
[[maybe_unused]] std::string BandTexts(TqvxPreviewPages* pages, const platform::String& name) {
  const std::string out = NamedBandsByPage(pages, name, FirstText);
  return out.empty() ? out : out.substr(1);
}

// Calls `visit(p, band, memo)` for every text object on a band of the
// prepared pages, page p (0-based) after page, in page order.
[[maybe_unused]] void ForEachText(TqvxPreviewPages* pages,
                                  const std::function<void(int, TqvxComponent*, TqvxCustomMemoView*)>& visit) {
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      for (int j = 0; j < band->ObjectCount(); ++j)
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j))) visit(p, band, memo);
    }
  }
}

// The shown texts named `name` of every prepared page, each followed by a
// space, pages with such texts after the first separated by "| ".
[[maybe_unused]] std::string NamedTextsByPage(TqvxPreviewPages* pages, const platform::String& name) {
  std::string out;
  int last = 0;
  ForEachText(pages, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (memo->Name() != name) return;
    if (page != last) out += "| ";
    last = page;
    out += ShownText(memo) + " ";
  });
  return out;
}

// A report that rethrows its errors and keeps its layout as built (no
// forms destroyed); `pages` is set to its prepared pages.
[[maybe_unused]] std::unique_ptr<TqvxReport> NewTestReport(TqvxPreviewPages*& pages) {
  auto report = std::make_unique<TqvxReport>(nullptr);
  report->EngineOptions()->SetNewSilentMode(simReThrow);
  report->EngineOptions()->SetDestroyForms(false);
  pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  return report;
}

// `page` (new in its report) named `name`, of `width` x `height` mm
// without margins.
template <typename P>
P* PaperWithoutMargins(P* page, const char16_t* name, Extended width, Extended height) {
  page->SetName(name);
  // One call each: g++ 12 with -fsanitize=vptr miscompiles a call through a
  // pointer to member on a member inherited by the caller's class.
  page->SetLeftMargin(0);
  page->SetRightMargin(0);
  page->SetTopMargin(0);
  page->SetBottomMargin(0);
  page->SetPaperWidth(width);
  page->SetPaperHeight(height);
  return page;
}

// The dataset Rows of `report`, counted by SetRangeEndCount, its fields
// given by `value`.
[[maybe_unused]] std::unique_ptr<TqvxUserDataSet> AddRowsDataSet(
    TqvxReport* report, std::function<void(const platform::String&, platform::Variant&)>* value) {
  auto rows = std::make_unique<TqvxUserDataSet>(nullptr);
  rows->SetUserName(u"Rows");
  rows->SetRangeEnd(reCount);
  rows->OnGetValue = TqvxGetValueEvent::Of(value);
  report->DataSets()->Add(rows.get());
  return rows;
}

// A band `T` named `name` in `parent` at the left, `width` wide.
template <typename T>
T* AddBandTo(TqvxComponent* parent, const char16_t* name, Extended top, Extended height, Extended width = 180) {
  auto* band = new T(parent);
  band->SetName(name);
  band->SetBounds(0, top, width, height);
  return band;
}

// A text object `M` named `name` in `parent`.
template <typename M = TqvxMemoView>
M* AddTextTo(TqvxComponent* parent, const char16_t* name, const platform::String& text, Extended left, Extended top,
             Extended width, Extended height) {
  auto* memo = new M(parent);
  memo->SetName(name);
  memo->SetBounds(left, top, width, height);
  memo->SetText(text);
  return memo;
}

// A subreport named `name` in `parent` printing `page`.
[[maybe_unused]] TqvxSubreport* AddSubreportTo(TqvxComponent* parent, const char16_t* name, Extended left,
                                               Extended top, Extended width, Extended height, TqvxReportPage* page) {
  auto* subreport = new TqvxSubreport(parent);
  subreport->SetName(name);
  subreport->SetBounds(left, top, width, height);
  subreport->SetPage(page);
  return subreport;
}

// A group header named `name` in `parent` at the left, `width` wide,
// breaking on `condition`.
[[maybe_unused]] TqvxGroupHeader* AddGroupTo(TqvxComponent* parent, const char16_t* name, Extended top, Extended height,
                                             const platform::String& condition, Extended width = 180) {
  auto* group = AddBandTo<TqvxGroupHeader>(parent, name, top, height, width);
  group->SetCondition(condition);
  return group;
}

// `band` with a text `<band's name>Text` at its top left, 60 x 20,
// showing `text`.
template <typename B>
B* Showing(B* band, const platform::String& text) {
  AddTextTo(band, (band->Name() + u"Text").c_str(), text, 0, 0, 60, 20);
  return band;
}

// `band` with a text `<band's name>Text` at its top left, 60 x 20,
// showing field N of Rows.
template <typename B>
B* ShowingN(B* band) {
  return Showing(band, u"[Rows.\"N\"]");
}

// A data band named `name` in `parent` at the left, `width` wide, over
// `data`, showing field N of Rows (ShowingN).
[[maybe_unused]] TqvxMasterData* AddRowsTo(TqvxComponent* parent, const char16_t* name, Extended top, Extended height,
                                           TqvxDataSet* data, Extended width = 180) {
  auto* rows = AddBandTo<TqvxMasterData>(parent, name, top, height, width);
  rows->SetDataSet(data);
  return ShowingN(rows);
}

// A data band "M" in `parent` at the left, `width` wide, over `data`,
// whose rows may split: a text "MText" at its top shows field N of Rows,
// "MTail" at its bottom "z" and field N (both 60 x 20).
[[maybe_unused]] TqvxMasterData* AddSplitRowsTo(TqvxComponent* parent, Extended top, Extended height,
                                                TqvxDataSet* data, Extended width = 180) {
  auto* rows = AddBandTo<TqvxMasterData>(parent, u"M", top, height, width);
  rows->SetDataSet(data);
  rows->SetAllowSplit(true);
  AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
  AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, height - 20, 60, 20);
  return rows;
}

// A band named `name` in `parent` at the left of `count` lines without a
// dataset, each showing `text` in a text `<name>Text` 60 wide, as high as
// the band.
[[maybe_unused]] TqvxMasterData* AddLinesTo(TqvxComponent* parent, const char16_t* name, Extended top, Extended height,
                                            int count, const platform::String& text) {
  auto* lines = AddBandTo<TqvxMasterData>(parent, name, top, height);
  lines->SetRowCount(count);
  AddTextTo(lines, (platform::String(name) + u"Text").c_str(), text, 0, 0, 60, height);
  return lines;
}

// A page Page2 of `report`, of the default paper, for a subreport to
// print: AddLinesTo's band on it.
[[maybe_unused]] TqvxReportPage* AddLinesPage(TqvxReport* report, const char16_t* band, Extended top, Extended height,
                                              int count, const platform::String& text) {
  auto* page = new TqvxReportPage(report);
  page->SetName(u"Page2");
  AddLinesTo(page, band, top, height, count, text);
  return page;
}

// A data band named `name` on `page`, among the page's bands as preparing
// puts it: for totals taken without preparing.
[[maybe_unused]] TqvxMasterData* AddSubBandTo(TqvxReportPage* page, const char16_t* name) {
  auto* band = new TqvxMasterData(page);
  band->SetName(name);
  page->SubBands()->Add(band);
  return band;
}

// A vertical data band named `name` in `parent` of `count` rows.
[[maybe_unused]] TqvxMasterData* AddVerticalBandTo(TqvxComponent* parent, const char16_t* name, Extended left,
                                                   Extended top, Extended width, Extended height, int count) {
  auto* band = new TqvxMasterData(parent);
  band->SetName(name);
  band->SetVertical(true);
  band->SetBounds(left, top, width, height);
  band->SetRowCount(count);
  return band;
}

// A dataset `name` of `report` of `count` records without fields.
[[maybe_unused]] std::unique_ptr<TqvxUserDataSet> AddCountedDataSet(TqvxReport* report, const char16_t* name,
                                                                    int count) {
  auto data = std::make_unique<TqvxUserDataSet>(nullptr);
  data->SetUserName(name);
  data->SetRangeEnd(reCount);
  data->SetRangeEndCount(count);
  report->DataSets()->Add(data.get());
  return data;
}

// `owner`, a page or a band, in `count` columns `width` wide.
template <typename C>
C* InColumns(C* owner, int count, Extended width) {
  owner->SetColumns(count);
  owner->SetColumnWidth(width);
  return owner;
}

// Every prepared page's bands as `describe` gives them, separated by a
// space, pages by " | ".
[[maybe_unused]] std::string BandsByPage(TqvxPreviewPages* pages,
                                         const std::function<std::string(TqvxComponent*)>& describe) {
  std::string out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    out += p > 0 ? " |" : "";
    for (int i = 0; i < page->ObjectCount(); ++i) {
      out += ' ';
      out += describe(page->ObjectAt(i));
    }
  }
  return out.empty() ? out : out.substr(1);
}

// A band of page `p` (0-based) as "page Name left,top-bottom".
[[maybe_unused]] std::string BandPlace(int p, TqvxComponent* band) {
  return std::to_string(p + 1) + " " + Utf8(band->Name()) + " " + Number(band->Left()) + "," + Number(band->Top()) +
         "-" + Number(band->Top() + band->Height());
}

// A band as "Name:text" with its first text ("Name" when it has none).
[[maybe_unused]] std::string BandText(TqvxComponent* band) {
  const std::string text = FirstText(band);
  return Utf8(band->Name()) + (text.empty() ? "" : ":" + text);
}

// A band as "Name:text@top" (BandText at its top).
[[maybe_unused]] std::string BandTextAtTop(TqvxComponent* band) { return BandText(band) + "@" + Number(band->Top()); }

// A band as "Name:text@left,top" (BandText at its place).
[[maybe_unused]] std::string BandTextAtPlace(TqvxComponent* band) {
  return BandText(band) + "@" + Number(band->Left()) + "," + Number(band->Top());
}

// A band as "Name:line@top+height" with the first line of its first text.
[[maybe_unused]] std::string BandLineAtTop(TqvxComponent* band) {
  const std::string text = FirstText(band);
  return Utf8(band->Name()) + ":" + text.substr(0, text.find('\r')) + "@" + Number(band->Top()) + "+" +
         Number(band->Height());
}

// Calls `visit(depth, text, page, top)` for every entry of the outline,
// each before its children (depth 0 at the root).
[[maybe_unused]] void ForEachOutlineEntry(
    TqvxCustomOutline* outline, const std::function<void(int, const std::string&, int, int)>& visit) {
  std::function<void(int)> walk = [&](int depth) {
    const int count = outline->Count();
    for (int i = 0; i < count; ++i) {
      const auto [text, page, top] = OutlineEntryAt(outline, i);
      visit(depth, text, page, top);
      outline->LevelDown(i);
      walk(depth + 1);
      outline->LevelUp();
    }
  };
  outline->LevelRoot();
  walk(0);
}

// The outline as " text@page,top { children }".
[[maybe_unused]] std::string OutlineTree(TqvxCustomOutline* outline) {
  std::function<std::string()> walk = [&] {
    std::string out;
    for (int i = 0; i < outline->Count(); ++i) {
      const auto [text, page, top] = OutlineEntryAt(outline, i);
      out += " " + text + "@" + std::to_string(page) + "," + std::to_string(top);
      outline->LevelDown(i);
      if (outline->Count() > 0) out += " {" + walk() + " }";
      outline->LevelUp();
    }
    return out;
  };
  outline->LevelRoot();
  return walk();
}

// Bands reaching below `paper` (the paper's height in pixels) or over
// another band of their page, as BandPlace gives them.
[[maybe_unused]] std::vector<std::string> BandCollisions(TqvxPreviewPages* pages, Extended paper) {
  std::vector<std::string> out;
  for (int p = 0; p < pages->Count(); ++p) {
    TqvxReportPage* page = pages->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* a = page->ObjectAt(i);
      if (a->Top() + a->Height() > paper + 0.001) out.push_back(BandPlace(p, a) + " past the paper");
      for (int j = i + 1; j < page->ObjectCount(); ++j) {
        TqvxComponent* b = page->ObjectAt(j);
        const bool across = a->Left() < b->Left() + b->Width() - 0.001 && b->Left() < a->Left() + a->Width() - 0.001;
        const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
        if (across && down) out.push_back(BandPlace(p, a) + " under " + BandPlace(p, b));
      }
    }
  }
  return out;
}

// A test of reports built in code, with the engine and the test objects
// registered and the default formats: the report, its prepared pages, its
// first page and the dataset Rows, as the test's fixture sets them.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
  }
  void TearDown() override { report_.reset(); }

  void Prepare() { ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text()); }

  // A new report of one page Page1 of 100 x `height` mm without margins
  // over the dataset Rows, its fields given by `value`.
  void NewRowsReport(std::function<void(const platform::String&, platform::Variant&)>* value,
                     Extended height = 100) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, height);
    rows_ = AddRowsDataSet(report_.get(), value);
  }
  // A band `T` named `name` on the first page at the left, 180 wide.
  template <typename T>
  T* Band(const char16_t* name, Extended top, Extended height) {
    return AddBandTo<T>(page_, name, top, height);
  }

  std::unique_ptr<TqvxReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxReportPage* page_ = nullptr;
  std::unique_ptr<TqvxUserDataSet> rows_;
};

// Rows "M" whose text has a number of lines, the first the row's number,
// under a page or column footer "F" that shows a row's data and counts
// the rows: the fixture of the tests of footers ending the rows' pages.
class FooterRowsTest : public ReportTest {
 protected:
  // A report of one 100 x 100 mm page over `count` rows.
  void NewFooterRowsReport(int count) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
  }
  // A group header "GH" kept together, breaking on field G.
  TqvxGroupHeader* AddKeptGroup() {
    auto* group = AddGroupTo(page_, u"GH", 0, 20, u"Rows.\"G\"");
    group->SetKeepTogether(true);
    return group;
  }
  // The kept group's footer "GF", `height` high, showing "total".
  void AddKeptGroupFooter(Extended height) {
    AddTextTo(AddBandTo<TqvxGroupFooter>(page_, u"GF", 100, height), u"GFText", u"total", 0, 0, 60, 20);
  }
  // The rows "M", stretched, their text "MText" showing field T as high as
  // its lines; in `columns` 90 wide without a gap.
  TqvxMasterData* AddLineRows(int columns = 1) {
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 20);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    if (columns > 1) InColumns(rows, columns, 90)->SetColumnGap(0);
    AddTextTo(rows, u"MText", u"[Rows.\"T\"]", 0, 0, 60, 20)->SetStretchMode(smActualHeight);
    return rows;
  }
  // The footer "F", a column footer or else a page footer, stretched: its
  // text "FText" shows field L as high as its lines, "FCount" counts the
  // rows "M".
  TqvxBand* AddCountingFooter(bool column_footer) {
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(AddBandTo<TqvxColumnFooter>(page_, u"F", 300, 20))
                                     : static_cast<TqvxBand*>(AddBandTo<TqvxPageFooter>(page_, u"F", 330, 20));
    footer->SetStretched(true);
    AddTextTo(footer, u"FText", u"[Rows.\"L\"]", 0, 0, 40, 20)->SetStretchMode(smActualHeight);
    AddTextTo(footer, u"FCount", u"[COUNT(M)]", 42, 0, 40, 20);
    return footer;
  }
  // Row r (0-based) shows its number in field N, and in T with
  // `lines[r]` - 1 lines "t" below, in L with `footer_lines[r]` lines "f"
  // below; its group is `groups[r]` in field G (none past their end).
  void ShowLines(std::vector<int> lines, std::vector<int> footer_lines = {}, std::vector<int> groups = {}) {
    row_value_ = [this, lines = std::move(lines), footer_lines = std::move(footer_lines),
                  groups = std::move(groups)](const platform::String& field, platform::Variant& value) {
      const auto row = static_cast<size_t>(rows_->RecNo());
      const platform::String number = platform::IntToStr(static_cast<int>(row) + 1);
      platform::String text = number;
      for (int i = 1; i < lines[row]; ++i) text += u"\r\nt";
      platform::String footer_text = number;
      for (int i = 0; row < footer_lines.size() && i < footer_lines[row]; ++i) footer_text += u"\r\nf";
      if (field == u"T") value = platform::Variant(text);
      if (field == u"L") value = platform::Variant(footer_text);
      if (field == u"N") value = platform::Variant(static_cast<int>(row) + 1);
      if (field == u"G" && row < groups.size()) value = platform::Variant(groups[row]);
    };
  }

  // The count a footer "F" shows ("?" without one).
  static std::string FooterCount(TqvxComponent* footer) {
    auto* count = dynamic_cast<TqvxCustomMemoView*>(footer->FindObject(u"FCount"));
    return count != nullptr ? ShownText(count) : "?";
  }
  // The prepared pages' bands as BandLineAtTop gives them.
  std::string Layout() const { return BandsByPage(pages_, BandLineAtTop); }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Rows under kept group headers: the fixture of the tests of headers kept
// with their first row.
class KeptRowsTest : public ReportTest {
 protected:
  // One 100 x 100 mm page without margins, in `columns` page columns 90
  // wide, over `count` rows of Rows: field N of row r is r + 1, field G
  // r / 3, field R r.
  void NewKeptRowsReport(int count, int columns) {
    NewRowsReport(&row_value_);
    if (columns > 1) InColumns(page_, columns, 90);
    rows_->SetRangeEndCount(count);
  }
  // Every page as "Name:text@left,top" of its bands, pages separated by
  // " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtPlace); }

  std::function<void(const platform::String&, platform::Variant&)> row_value_ =
      [this](const platform::String& field, platform::Variant& value) {
        if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
        if (field == u"G") value = platform::Variant(rows_->RecNo() / 3);
        if (field == u"R") value = platform::Variant(rows_->RecNo());
      };
};

}  // namespace
}  // namespace report::engine_test
