// Headers and footers on pages too small for all of them at once: below a
// tall title in page columns, and on the pages to the right of a row
// whose vertical cells run on. Every band stays on the paper and off the
// others, every row prints once.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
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

class SmallPageTest : public ReportTest {
 protected:
  // A report of one page `height` mm high and 100 mm wide without
  // margins, over the rows of Rows: field N of row r is r + 1.
  void Start(Extended height) {
    report_.reset();
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, height);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
  }

  template <typename T>
  T* Band(const char16_t* name, Extended top, Extended height, Extended width = 180) {
    return AddBandTo<T>(page_, name, top, height, width);
  }
  static void Text(TqvxComponent* parent, const char16_t* name, const String& text, Extended left = 0) {
    AddTextTo(parent, name, text, left, 0, 36, 15);
  }
  TqvxMasterData* Rows(Extended height, int count) {
    auto* band = Band<TqvxMasterData>(u"M", 200, height);
    band->SetDataSet(rows_.get());
    Text(band, u"MText", u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(count);
    return band;
  }

  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return Utf8(band->Name()) + "@" + Number(band->Left()) + "," + Number(band->Top());
    });
  }
  // The rows' own texts (not their cells) in page order.
  std::vector<std::string> RowTexts() const {
    std::vector<std::string> out;
    ForEachText(pages_, [&](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (band->Name() == u"M" && memo->Name() == u"MText") out.push_back(ShownText(memo));
    });
    return out;
  }
  static std::vector<std::string> Numbered(int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
    return out;
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(0);
  };
};

// Two page columns start below a title that leaves less room than the
// header of the rows (and the first row) needs, in either column: the
// header went in the second column below the title, past the paper or
// over the page footer, and the column footer below it (a header that
// must move itself was reckoned reprinted above itself too). They go on
// the next page, whose columns have the room.
TEST_F(SmallPageTest, ColumnsBelowATitleWithoutRoomForTheHeadersArePassedOver) {
  const struct {
    const char* what;
    std::function<void()> build;
  } cases[] = {
      {"header kept with the first row",
       [&] {
         Band<TqvxReportTitle>(u"T", 0, 140, 377);
         Band<TqvxHeader>(u"MH", 150, 20)->SetReprintOnNewPage(true);
         Rows(20, 8)->SetKeepHeader(true);
       }},
      {"header reprinted, page footer not on the first page",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 14, 377);
         Band<TqvxReportTitle>(u"T", 20, 100, 377);
         Band<TqvxHeader>(u"MH", 150, 24)->SetReprintOnNewPage(true);
         Rows(18, 8);
         Text(Band<TqvxColumnFooter>(u"CF", 300, 15), u"CFText", u"[COUNT(M)]");
         Band<TqvxPageFooter>(u"PF", 350, 20, 377)->SetPrintOnFirstPage(false);
       }},
      {"column header below the title, header kept",
       [&] {
         Band<TqvxReportTitle>(u"T", 0, 110, 377);
         Band<TqvxColumnHeader>(u"CH", 120, 19);
         Band<TqvxHeader>(u"MH", 150, 25)->SetReprintOnNewPage(true);
         Rows(20, 8)->SetKeepHeader(true);
         Band<TqvxPageFooter>(u"PF", 350, 20, 377);
       }},
      {"group kept, a header reprinted inside it",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 68, 377);
         Band<TqvxReportTitle>(u"T", 70, 9, 377);
         const auto group = [&](const char16_t* name, Extended top, Extended height) {
           auto* header = Band<TqvxGroupHeader>(name, top, height);
           header->SetCondition(u"Rows.\"G\"");
           return header;
         };
         group(u"GO", 80, 14)->SetKeepTogether(true);
         group(u"GM", 100, 24)->SetReprintOnNewPage(true);
         group(u"GH", 130, 19)->SetKeepTogether(true);
         Rows(24, 8);
         Band<TqvxColumnFooter>(u"CF", 300, 15);
         Band<TqvxPageFooter>(u"PF", 350, 20, 377);
       }},
      {"header taller than half the room, reprinted, with a column footer",
       [&] {
         Band<TqvxReportTitle>(u"T", 0, 80, 377);
         Band<TqvxHeader>(u"MH", 90, 70)->SetReprintOnNewPage(true);
         Rows(20, 8);
         Band<TqvxColumnFooter>(u"CF", 300, 15);
       }},
      {"header taller than half the room, reprinted and kept, with a column footer",
       [&] {
         Band<TqvxReportTitle>(u"T", 0, 80, 377);
         Band<TqvxHeader>(u"MH", 90, 70)->SetReprintOnNewPage(true);
         Rows(20, 8)->SetKeepHeader(true);
         Band<TqvxColumnFooter>(u"CF", 300, 15);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(40);
    page_->SetColumns(2);
    c.build();
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
    EXPECT_EQ(RowTexts(), Numbered(8)) << Layout();
  }
}

// A page header left off the first page is left off the pages to its
// right that rows' vertical cells run onto: the rows lie at the top there
// as on their own page, and the header printed over them.
TEST_F(SmallPageTest, ThePagesToTheRightOfTheFirstPageHaveItsPageHeaders) {
  Start(100);
  Band<TqvxPageHeader>(u"PH", 0, 28, 377)->SetPrintOnFirstPage(false);
  auto* master = Rows(40, 12);
  AddTextTo(master, u"Cell", u"[Line#]", 100, 0, 36, 15);
  auto* vertical = Band<TqvxMasterData>(u"V", 0, 300);
  vertical->SetVertical(true);
  vertical->SetBounds(100, 0, 80, 300);
  vertical->SetRowCount(5);
  Prepare();
  EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
  std::vector<bool> with_header;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    bool found = false;
    for (int i = 0; i < page->ObjectCount(); ++i) found = found || page->ObjectAt(i)->Name() == u"PH";
    with_header.push_back(found);
  }
  EXPECT_EQ(with_header, (std::vector<bool>{false, false, true, true})) << Layout();
  EXPECT_EQ(RowTexts(), Numbered(12)) << Layout();
}

}  // namespace
}  // namespace report::engine_test
