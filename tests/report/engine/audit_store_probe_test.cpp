// Prepared-page store under unusual use: pages moved to the temporary file
// and written to again, thousands of pages through a file, names with
// quotes and characters of any script, files cut short, appended reports.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/classes/memory_stream.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/outline.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/xml_document.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// A page with one master band holding one text object, copied as the
// store's source page.
class StoreProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = NewStore();
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    band_ = AddBandTo<TqvxMasterData>(page_, u"MasterData1", 20, 30, 700);
    memo_ = AddTextTo(band_, u"Memo1", u"", 10, 0, 100, 20);
    pages_->Initialize();
    pages_->AddSourcePage(page_);
  }

  static void LoadBytes(TqvxPreviewPages* target, const std::string& data) {
    platform::TMemoryStream stream;
    if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    target->LoadFromStream(stream, false);
  }

  static std::unique_ptr<TqvxRowReport> NewStore() { return std::make_unique<TqvxRowReport>(nullptr); }

  // One row with that text at that top on the current page.
  void AddRow(const String& text, Extended top) {
    memo_->SetText(text);
    band_->SetTop(top);
    pages_->AddObject(band_);
  }

  // The memo texts of a rebuilt page, one a line.
  static String Texts(TqvxReportPage* page) {
    String text;
    for (int i = 0; page != nullptr && i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      for (int k = 0; k < band->ObjectCount(); ++k)
        if (auto* memo = dynamic_cast<TqvxMemoView*>(band->ObjectAt(k))) text += platform::Trim(memo->Text()) + u"|";
    }
    return text;
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxReportPage* page_ = nullptr;
  TqvxMasterData* band_ = nullptr;
  TqvxMemoView* memo_ = nullptr;
};

// A page moved to the temporary file and then written to again (output
// going back to an earlier page) keeps its old rows and gains the new one.
TEST_F(StoreProbeTest, APageMovedToTheFileAndWrittenToAgainKeepsEveryRow) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->EngineOptions()->SetMaxMemSize(0);
  for (int i = 0; i < 6; ++i) {
    pages_->AddPage(page_);
    AddRow(u"p" + platform::IntToStr(i), 20);
    pages_->SetXMLSize(1);
  }
  pages_->Finish();
  TqvxXMLItem* item = pages_->PagesItem()->ItemAt(2);
  ASSERT_FALSE(item->Loaded());
  pages_->SetCurPage(2);
  EXPECT_EQ(pages_->GetCurPosition(), 1);
  AddRow(u"late", 60);
  EXPECT_EQ(Texts(pages_->PageAt(2)), u"p2|late|");
}

// Thousands of pages, most of them in the temporary file, go through a file
// whole and come back in order.
TEST_F(StoreProbeTest, ThousandsOfPagesInTheTemporaryFileSaveAndLoadWhole) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->EngineOptions()->SetMaxMemSize(0);
  constexpr int kPages = 3000;
  for (int i = 0; i < kPages; ++i) {
    pages_->AddPage(page_);
    AddRow(u"row " + platform::IntToStr(i), 20);
  }
  pages_->Finish();
  EXPECT_FALSE(pages_->PagesItem()->ItemAt(3)->Loaded());
  EXPECT_EQ(Texts(pages_->PageAt(3)), u"row 3|");
  platform::TMemoryStream stream;
  pages_->SaveToStream(stream);
  auto other = NewStore();
  auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  stream.SetPosition(0);
  loaded->LoadFromStream(stream, false);
  ASSERT_EQ(loaded->Count(), kPages);
  for (int i : {0, 2, 3, 1500, kPages - 1})
    EXPECT_EQ(Texts(loaded->PageAt(i)), u"row " + platform::IntToStr(i) + u"|") << i;
}

// Texts, report names and anchors with quotes, markup characters and
// characters outside any single code page come back from a file unchanged.
TEST_F(StoreProbeTest, QuotesAndCharactersOfAnyScriptSurviveAFile) {
  const String texts[] = {u"\"quoted\" & <tag> 'single'", u"Отчёт №5 — ü ß 中文 \U0001F600", u"", u"a\r\nb\tc"};
  pages_->AddPage(page_);
  String expected;
  for (const String& text : texts) {
    AddRow(text, 20);
    pages_->AddAnchor(text);
    expected += platform::Trim(text) + u"|";
  }
  pages_->Finish();
  report_->ReportOptions()->Name = u"Name \"1\" <Отчёт> & \U0001F600";
  auto other = NewStore();
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
  EXPECT_EQ(other->ReportOptions()->Name, report_->ReportOptions()->Name);
  EXPECT_EQ(Texts(loaded->PageAt(0)), expected);
  for (const String& text : texts) {
    ASSERT_NE(loaded->FindAnchor(text), nullptr) << platform::StringToUtf8(text);
    EXPECT_EQ(loaded->FindAnchor(text)->PropValue(u"text"), pages_->FindAnchor(text)->PropValue(u"text"));
  }
}

// A file cut anywhere, or one that is no prepared report, is refused with
// "Invalid file format" and the pages held before stay.
TEST_F(StoreProbeTest, AFileCutShortOrOfAnotherKindIsRefusedAndThePagesStay) {
  pages_->AddPage(page_);
  AddRow(u"kept", 20);
  pages_->Finish();
  platform::TMemoryStream full;
  pages_->SaveToStream(full);
  std::string bytes(static_cast<size_t>(full.Size()), '\0');
  full.SetPosition(0);
  full.ReadBuffer(bytes.data(), full.Size());

  auto other = NewStore();
  auto* target = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  LoadBytes(target, bytes);
  ASSERT_EQ(Texts(target->PageAt(0)), u"kept|");
  const std::string cases[] = {bytes.substr(0, bytes.size() / 2), bytes.substr(0, bytes.size() - 3), bytes.substr(0, 10),
                               std::string("<?xml version=\"1.0\"?><other><x/></other>"), std::string()};
  for (const std::string& data : cases) {
    bool refused = false;
    try {
      LoadBytes(target, data);
    } catch (const TqvxInvalidXMLException& e) {
      refused = e.Message() == u"Invalid file format";
    }
    EXPECT_TRUE(refused) << data.size();
    EXPECT_EQ(target->Count(), 1) << data.size();
    EXPECT_EQ(Texts(target->PageAt(0)), u"kept|") << data.size();
  }
}

// Pages appended from another report keep one logical page number each, so
// a report prepared after them numbers its own pages in its groups.
TEST_F(StoreProbeTest, PagesAppendedFromAnotherReportKeepTheLogicalNumbersInStep) {
  auto other = NewStore();
  auto* other_pages = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  auto* other_page = new TqvxReportPage(other.get());
  other_page->SetName(u"Page1");
  other_pages->AddSourcePage(other_page);
  other_pages->BeginPass();
  for (int i = 0; i < 2; ++i) other_pages->AddPage(other_page);
  other_pages->ResetLogicalPageNumber();
  other_pages->Finish();

  for (int i = 0; i < 2; ++i) {
    pages_->AddPage(page_);
    AddRow(u"own " + platform::IntToStr(i), 20);
  }
  pages_->ResetLogicalPageNumber();
  pages_->AddFrom(other.get());
  ASSERT_EQ(pages_->Count(), 4);
  // A group of two pages prepared after them.
  pages_->SetCurPage(pages_->Count() - 1);
  pages_->BeginPass();
  pages_->SetAddPageAction(apAdd);
  pages_->AddPage(page_);
  pages_->AddPage(page_);
  pages_->ResetLogicalPageNumber();
  EXPECT_EQ(pages_->XMLDoc()->Root()->FindItem(u"logicalpagenumbers")->Count(), pages_->Count());
  for (int i : {4, 5}) {
    pages_->SetCurPage(i);
    EXPECT_EQ(pages_->GetLogicalPageNo(), i - 3) << i;
    EXPECT_EQ(pages_->GetLogicalTotalPages(), 2) << i;
  }
  // The appended pages keep the numbers they had in their own report.
  for (int i : {2, 3}) {
    pages_->SetCurPage(i);
    EXPECT_EQ(pages_->GetLogicalPageNo(), i - 1) << i;
    EXPECT_EQ(pages_->GetLogicalTotalPages(), 2) << i;
  }
}

// A report appended to earlier pages with a double pass: the first pass's
// rows on the page it began on go again between the passes, also when that
// page went to the temporary file meanwhile.
TEST_F(StoreProbeTest, TheFirstPassLeavesNoRowOnAPageMovedToTheFile) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->EngineOptions()->SetMaxMemSize(0);
  for (int i = 0; i < 3; ++i) {
    pages_->AddPage(page_);
    AddRow(u"earlier " + platform::IntToStr(i), 20);
  }
  pages_->BeginPass();
  AddRow(u"first pass", 60);
  for (int i = 0; i < 4; ++i) {
    pages_->SetXMLSize(1);
    pages_->AddPage(page_);
    AddRow(u"first pass", 20);
  }
  ASSERT_FALSE(pages_->PagesItem()->ItemAt(2)->Loaded());
  pages_->ClearFirstPassPages();
  ASSERT_EQ(pages_->Count(), 3);
  EXPECT_EQ(pages_->GetCurPosition(), 1);
  pages_->Finish();
  EXPECT_EQ(Texts(pages_->PageAt(2)), u"earlier 2|");
}

// Objects without a name (made by a script before the run, or read so
// from a layout) come back from a file as they printed: a file finds its
// source objects by name, and every unnamed one read as the first.
TEST_F(StoreProbeTest, UnnamedObjectsComeBackFromAFileInTheirOwnPlaces) {
  auto report = NewStore();
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  auto* page = new TqvxReportPage(report.get());
  page->SetName(u"Page1");
  auto* band = new TqvxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 20, 700, 60);
  // The first free name of each kind is taken already.
  auto* named = new TqvxMemoView(band);
  named->SetName(u"Memo1");
  named->SetBounds(0, 0, 40, 10);
  for (const auto& [left, top, width] : {std::tuple{10, 5, 100}, {120, 30, 150}, {300, 40, 60}}) {
    auto* memo = new TqvxMemoView(band);
    memo->SetBounds(left, top, width, 20);
    memo->SetText(u"at " + platform::IntToStr(left));
  }
  pages->Initialize();
  pages->AddSourcePage(page);
  pages->AddPage(page);
  pages->AddObject(band);
  pages->Finish();
  auto places = [](TqvxReportPage* prepared) {
    std::string out;
    TqvxComponent* printed = prepared->ObjectAt(0);
    for (int i = 0; i < printed->ObjectCount(); ++i) {
      auto* memo = dynamic_cast<TqvxMemoView*>(printed->ObjectAt(i));
      out += platform::StringToUtf8(platform::Trim(memo->Text())) + "@" + std::to_string(static_cast<int>(memo->Left())) +
             "," + std::to_string(static_cast<int>(memo->Top())) + "+" +
             std::to_string(static_cast<int>(memo->Width())) + " ";
    }
    return out;
  };
  const std::string printed = places(pages->PageAt(0));
  EXPECT_EQ(printed, "@0,0+40 at 10@10,5+100 at 120@120,30+150 at 300@300,40+60 ");
  auto other = NewStore();
  EXPECT_EQ(places(SavedAndLoaded(pages, other.get())->PageAt(0)), printed);
  // The layout keeps its objects as they were.
  EXPECT_EQ(band->ObjectAt(1)->Name(), u"");
}

}  // namespace
}  // namespace report::engine_test
