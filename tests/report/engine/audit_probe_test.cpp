// Small reports built in code that show where the engine's room and its
// placing of bands in page columns go wrong. Each case is skipped until the
// engine is mended: remove its GTEST_SKIP line to run it.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/engine/room.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

std::string Utf8(const String& text) { return platform::StringToUtf8(text); }

std::string Number(Extended value) {
  std::string text = std::to_string(std::round(static_cast<double>(value) * 100) / 100);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

class AuditProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxReport>(nullptr);
    report_->EngineOptions()->SetNewSilentMode(simReThrow);
    report_->EngineOptions()->SetDestroyForms(false);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    page_->SetLeftMargin(0);
    page_->SetRightMargin(0);
    page_->SetTopMargin(0);
    page_->SetBottomMargin(0);
    page_->SetPaperWidth(100);
    page_->SetPaperHeight(100);
    rows_ = std::make_unique<TqvxUserDataSet>(nullptr);
    rows_->SetUserName(u"Rows");
    rows_->SetRangeEnd(reCount);
    rows_->OnGetValue = TqvxGetValueEvent::Of(&row_value_);
    report_->DataSets()->Add(rows_.get());
  }
  void TearDown() override { report_.reset(); }

  template <typename T>
  T* Band(TqvxComponent* parent, const char16_t* name, Extended top, Extended height, Extended width = 180) {
    auto* band = new T(parent);
    band->SetName(name);
    band->SetBounds(0, top, width, height);
    return band;
  }
  TqvxMemoView* Text(TqvxComponent* parent, const char16_t* name, const String& text, Extended width = 60,
                     Extended height = 20) {
    auto* memo = new TqvxMemoView(parent);
    memo->SetName(name);
    memo->SetBounds(0, 0, width, height);
    memo->SetText(text);
    return memo;
  }
  TqvxMasterData* Rows(const char16_t* name, Extended top, Extended height, int count) {
    auto* band = Band<TqvxMasterData>(page_, name, top, height);
    band->SetDataSet(rows_.get());
    Text(band, (String(name) + u"Text").c_str(), u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(count);
    return band;
  }
  void Prepare() { ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text()); }

  // Bands of a page lying over one another or past the paper's bottom.
  std::vector<std::string> Collisions() const {
    std::vector<std::string> out;
    const Extended paper = page_->PaperHeight() * qv01cm;
    const auto where = [](int p, TqvxComponent* b) {
      return std::to_string(p + 1) + " " + Utf8(b->Name()) + " " + Number(b->Left()) + "," + Number(b->Top()) + "-" +
             Number(b->Top() + b->Height());
    };
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        if (a->Top() + a->Height() > paper + 0.001) out.push_back(where(p, a) + " past the paper");
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          const bool across = a->Left() < b->Left() + b->Width() - 0.001 && b->Left() < a->Left() + a->Width() - 0.001;
          const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
          if (across && down) out.push_back(where(p, a) + " under " + where(p, b));
        }
      }
    }
    return out;
  }

  // Every page as "Name@left,top" of its bands, pages separated by " | ".
  std::string Layout() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out += p > 0 ? " |" : "";
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        out += " " + Utf8(band->Name()) + "@" + Number(band->Left()) + "," + Number(band->Top());
      }
    }
    return out;
  }

  std::unique_ptr<TqvxReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxReportPage* page_ = nullptr;
  std::unique_ptr<TqvxUserDataSet> rows_;
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant((rows_->RecNo() + 1) / 4);
  };
};

// On every page the second page column starts below the page header and
// its child band, as the first column does (and as it does on page 1).
TEST_F(AuditProbeTest, TheSecondPageColumnStartsBelowThePageHeadersChildOnEveryPage) {
  GTEST_SKIP() << "on pages 2+ the second column starts at the page header's own height, in its child";
  page_->SetColumns(2);
  auto* header = Band<TqvxPageHeader>(page_, u"PH", 0, 20);
  header->SetChild(Band<TqvxChild>(page_, u"PHC", 20, 30));
  Rows(u"M", 60, 20, 60);
  Prepare();
  ASSERT_GE(pages_->Count(), 2);
  for (int p = 0; p < pages_->Count(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    TqvxReportPage* page = pages_->PageAt(p);
    std::vector<std::string> firsts;  // the first row's top in each column
    Extended last_left = -1;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (band->Name() != u"M" || TqvxRoom::Same(band->Left(), last_left)) continue;
      last_left = band->Left();
      firsts.push_back(Number(band->Top()));
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"50", "50"})) << Layout();
  }
}

// A kept group moved to the next page column holds a row whose subreport's
// rows (right of the column's left, below the row) end lower than the row:
// the row waiting after the block prints below them, as it does when the
// block moves to a new page.
TEST_F(AuditProbeTest, ARowAfterAKeptBlockMovedToTheNextColumnPrintsBelowItsSubreportRows) {
  GTEST_SKIP() << "after the paste the next row goes back up to the lowest band at the column's left";
  page_->SetColumns(2);
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_band = Band<TqvxMasterData>(inner, u"Inner", 0, 15, 80);
  inner_band->SetRowCount(3);
  Text(inner_band, u"InnerText", u"Sub", 60, 15);
  auto* group = Band<TqvxGroupHeader>(page_, u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* rows = Rows(u"M", 40, 20, 12);
  auto* subreport = new TqvxSubreport(rows);
  subreport->SetName(u"Sub1");
  subreport->SetBounds(100, 20, 80, 15);
  subreport->SetPage(inner);
  Prepare();
  // Subreport bands of column 1 are as wide as a page column and reach
  // into column 2: only column 2 is checked against itself.
  std::vector<std::string> in_column_2;
  for (const std::string& collision : Collisions())
    if (collision.find(",") != std::string::npos && collision.find(" 0,") == std::string::npos &&
        collision.find(" 100,") == std::string::npos)
      in_column_2.push_back(collision);
  EXPECT_EQ(in_column_2, std::vector<std::string>{}) << Layout();
}

// A script asking for the free space of an endless page learns that there
// is no end to it.
TEST_F(AuditProbeTest, AnEndlessPageHasAMillionPixelsFree) {
  GTEST_SKIP() << "an endless page's free space is a million less its footers and CurY";
  page_->SetEndlessHeight(true);
  auto* rows = Rows(u"M", 40, 20, 3);
  Band<TqvxPageFooter>(page_, u"PF", 300, 20);
  std::vector<std::string> free;
  report_->OnBeforePrint = [this, rows, &free](TqvxReportComponent* sender) {
    if (sender == rows) free.push_back(Number(report_->Engine()->FreeSpace()));
  };
  Prepare();
  EXPECT_EQ(free, (std::vector<std::string>{"1000000", "1000000", "1000000"}));
}

// A script that makes the page shorter while the report runs (the engine's
// PageHeight is writable from events) has the rows break at the new height.
TEST_F(AuditProbeTest, APageHeightAScriptSetsIsTheRoomOfThePage) {
  GTEST_SKIP() << "the room keeps the page height it took when the page started";
  auto* rows = Rows(u"M", 40, 20, 20);
  report_->OnBeforePrint = [this, rows](TqvxReportComponent* sender) {
    if (sender == rows && rows->LineN == 1) report_->Engine()->SetPageHeight(200);
  };
  Prepare();
  std::vector<std::string> bottoms;
  for (int p = 0; p < pages_->Count(); ++p) {
    Extended bottom = 0;
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i)
      bottom = std::max(bottom, page->ObjectAt(i)->Top() + page->ObjectAt(i)->Height());
    bottoms.push_back(Number(bottom));
  }
  EXPECT_EQ(bottoms, (std::vector<std::string>{"200", "200"}));
}

}  // namespace
}  // namespace report::engine_test
