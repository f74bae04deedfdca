// Band engine: small reports over an in-memory dataset prepared into the
// store and checked object by object, saved and loaded back; the band tree's
// errors; the adult layout of the application prepared whole.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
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

// "Name@top text" of every band and text object of a prepared page, in
// page order; texts without their final line break.
std::vector<std::string> Describe(TqvxReportPage* page) {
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

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxReport>(nullptr);
    report_->EngineOptions()->SetDestroyForms(false);
    report_->EngineOptions()->SetNewSilentMode(simReThrow);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    ASSERT_NE(pages_, nullptr);
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    // 100 x 100 mm: 377.953 pixels, no margins.
    page_->SetPaperWidth(100);
    page_->SetPaperHeight(100);
    rows_ = std::make_unique<TqvxUserDataSet>(nullptr);
    rows_->SetUserName(u"Rows");
    rows_->SetRangeEnd(reCount);
    rows_->OnGetValue = TqvxGetValueEvent::Of(&row_value_);
    report_->DataSets()->Add(rows_.get());
  }

  template <typename T>
  T* AddBand(const char16_t* name, Extended top, Extended height) {
    auto* band = new T(page_);
    band->SetName(name);
    band->SetBounds(0, top, 370, height);
    return band;
  }
  static TqvxMemoView* AddMemo(TqvxComponent* parent, const char16_t* name, const String& text, Extended left = 0,
                               Extended top = 0, Extended height = 20) {
    auto* memo = new TqvxMemoView(parent);
    memo->SetName(name);
    memo->SetBounds(left, top, 100, height);
    memo->SetText(text);
    return memo;
  }
  void Prepare() {
    ASSERT_TRUE(report_->PrepareReport()) << platform::StringToUtf8(report_->Errors()->Text());
  }

  std::unique_ptr<TqvxReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxReportPage* page_ = nullptr;
  std::unique_ptr<TqvxUserDataSet> rows_;
  // Field N of row r is r + 1; field G is the row's group, r / 3.
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 3);
  };
};

TEST_F(EngineTest, TitleHeaderRowsAndFooterLandOnThePreparedPage) {
  report_->OnGetValue = [](const String& name, Variant& value) {
    if (name == u"Greeting") value = Variant(String(u"Hello"));
  };
  AddMemo(AddBand<TqvxReportTitle>(u"Title", 0, 60), u"TitleText", u"Title [Greeting]");
  AddMemo(AddBand<TqvxPageHeader>(u"Header", 100, 40), u"HeaderText", u"Page [Page#]");
  auto* master = AddBand<TqvxMasterData>(u"Master", 200, 20);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"Row [Rows.\"N\"] of [Line#]");
  AddMemo(AddBand<TqvxPageFooter>(u"Footer", 300, 30), u"FooterText", u"End");
  rows_->SetRangeEndCount(3);
  Prepare();

  ASSERT_EQ(pages_->Count(), 1);
  const Extended footer_top = 100 * qv01cm - 30;
  EXPECT_EQ(Describe(pages_->PageAt(0)),
            (std::vector<std::string>{"Title@0", "  TitleText@0 Title Hello", "Header@60", "  HeaderText@0 Page 1",
                                      "Master@100", "  Cell@0 Row 1 of 1", "Master@120", "  Cell@0 Row 2 of 2",
                                      "Master@140", "  Cell@0 Row 3 of 3",
                                      "Footer@" + platform::StringToUtf8(platform::FloatToStr(footer_top)),
                                      "  FooterText@0 End"}));

  // The prepared-report file reads back to the same page.
  const std::vector<std::string> expected = Describe(pages_->PageAt(0));
  platform::TMemoryStream stream;
  pages_->SaveToStream(stream);
  auto other = std::make_unique<TqvxReport>(nullptr);
  auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  stream.SetPosition(0);
  loaded->LoadFromStream(stream, false);
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(Describe(loaded->PageAt(0)), expected);
  // The template is untouched by the run.
  EXPECT_EQ(master->Top(), 200);
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

String ReadForm(const char* name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return platform::Utf8ToString(bytes.str());
}

// The first text object of that name on a prepared page; nil.
TqvxCustomMemoView* FindMemo(TqvxComponent* c, const String& name) {
  for (int i = 0; i < c->ObjectCount(); ++i) {
    TqvxComponent* o = c->ObjectAt(i);
    if (platform::SameText(o->Name(), name)) return dynamic_cast<TqvxCustomMemoView*>(o);
    if (TqvxCustomMemoView* found = FindMemo(o, name)) return found;
  }
  return nullptr;
}

TEST(AdultLayoutRun, PreparesEveryPageWithItsFilledMemos) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  platform::FormatSettings() = platform::DefaultFormatSettings();
  TqvxReport report(nullptr);
  platform::ObjectTextToComponent(ReadForm("qvxDeca.txt"), &report);
  report.EngineOptions()->SetNewSilentMode(simReThrow);
  // As the application fills them: by name, through Text.
  dynamic_cast<TqvxCustomMemoView*>(report.FindComponent(u"dataod"))->SetText(u"01.01.2026");
  dynamic_cast<TqvxCustomMemoView*>(report.FindComponent(u"Memo70"))->SetText(u"17");
  ASSERT_TRUE(report.PrepareReport()) << platform::StringToUtf8(report.Errors()->Text());

  auto* pages = dynamic_cast<TqvxPreviewPages*>(report.PreviewPages());
  ASSERT_EQ(pages->Count(), 13);
  TqvxReportPage* first = pages->PageAt(0);
  TqvxCustomMemoView* date = FindMemo(first, u"dataod");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->Text(), u"01.01.2026\r\n");
  EXPECT_NEAR(static_cast<double>(date->Left()), 64.25, 0.005);
  EXPECT_NEAR(static_cast<double>(date->AbsTop()), 0, 0.005) << "the title opens the page";
  // The table lies on the page itself and prints where it was placed there,
  // below the title; its last row still fits the landscape page.
  for (const auto& [name, text, top] : {std::tuple{u"Memo70", u"17\r\n", 196.54},
                                        std::tuple{u"Memo3", u"Zaboluvawa sostojbi (skratena lista)\r\n", 120.94}}) {
    TqvxCustomMemoView* memo = FindMemo(first, name);
    ASSERT_NE(memo, nullptr) << platform::StringToUtf8(name);
    EXPECT_EQ(memo->Text(), text);
    EXPECT_NEAR(static_cast<double>(memo->AbsTop()), top, 0.005);
  }
  // Page 13 holds only its own table.
  EXPECT_EQ(FindMemo(pages->PageAt(12), u"dataod"), nullptr);
  EXPECT_EQ(FindMemo(pages->PageAt(12), u"Memo6128")->Text(), u"1\r\n");
}

}  // namespace
}  // namespace report::engine_test
