// The prepared-page store at its edges: what its file holds and reads back
// (anchors, entries, appended pages, decimal separators), the page cache,
// anchors and the outline.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/classes/memory_stream.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "report/engine/outline.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/xml_document.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

std::string U8(const String& s) { return platform::StringToUtf8(s); }

class PreparedStoreEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    band_ = AddBandTo<TqvxMasterData>(page_, u"MasterData1", 20, 30, 700);
    memo_ = AddTextTo(band_, u"Memo1", u"", 10, 0, 100, 20);
    pages_->Initialize();
    pages_->AddSourcePage(page_);
  }

  static std::string Bytes(TqvxPreviewPages* pages) {
    platform::TMemoryStream stream;
    pages->SaveToStream(stream);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
  }

  static void LoadBytes(TqvxPreviewPages* target, const std::string& data) {
    platform::TMemoryStream stream;
    if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    target->LoadFromStream(stream, false);
  }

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

// A file holds an "anchors" element only when there are anchors (an empty
// one was always written); a file with an empty one still opens.
TEST_F(PreparedStoreEdgesTest, AnAnchorsElementIsWrittenOnlyWithAnchors) {
  pages_->BeginPass();
  pages_->AddPage(page_);
  memo_->SetText(u"row");
  pages_->AddObject(band_);
  pages_->Outline()->LevelRoot();
  pages_->Outline()->AddItem(u"entry", 0);
  pages_->ResetLogicalPageNumber();
  pages_->Finish();
  const std::string bytes = Bytes(pages_);
  EXPECT_EQ(bytes.find("<anchors"), std::string::npos);
  EXPECT_EQ(pages_->GetAnchorPage(u"none"), 1);

  std::string older = bytes;
  older.insert(older.find("<previewpages"), "<anchors/>");
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  auto* target = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  ASSERT_NO_THROW(LoadBytes(target, older));
  EXPECT_EQ(Texts(target->PageAt(0)), u"row|");
  EXPECT_EQ(target->GetAnchorCurPosition(), -1);

  pages_->AddAnchor(u"a");
  EXPECT_NE(Bytes(pages_).find("<anchors><item text=\"a\" page=\"0\""), std::string::npos);
}

// A run's file holds the root's children in the order the store makes
// them: pages, their numbers, outline, anchors, then what saving adds (the
// outline came before the numbers, made when the pass began).
TEST_F(PreparedStoreEdgesTest, TheRootsChildrenOfARunInTheOrderMade) {
  pages_->BeginPass();
  pages_->AddPage(page_);
  memo_->SetText(u"row");
  pages_->AddObject(band_);
  pages_->Outline()->LevelRoot();
  pages_->Outline()->AddItem(u"entry", 0);
  pages_->AddAnchor(u"a");
  pages_->ResetLogicalPageNumber();
  pages_->Finish();
  Bytes(pages_);
  std::string names;
  TqvxXMLItem* root = pages_->XMLDoc()->Root();
  for (int i = 0; i < root->Count(); ++i) names += U8(root->ItemAt(i)->Name()) + " ";
  EXPECT_EQ(names, "previewpages logicalpagenumbers outline anchors report sourcepages dictionary picturecache ");
}

// Anchors and outline entries pointing outside the pages are saved on the
// nearest page, and with no pages not at all: the file always opens.
TEST_F(PreparedStoreEdgesTest, EntriesOutsideThePagesAreSavedOnAPage) {
  struct Case {
    int pages;
    const char16_t* page;
    const char16_t* saved;  // nullptr: the entry is not saved
  };
  for (const Case& c : {Case{2, u"-1", u"0"}, Case{2, u"2", u"1"}, Case{2, u"9", u"1"}, Case{2, u"1", u"1"},
                        Case{0, u"0", nullptr}}) {
    SCOPED_TRACE(platform::StringToUtf8(c.page) + " of " + std::to_string(c.pages));
    pages_->Clear();
    pages_->AddSourcePage(page_);
    for (int i = 0; i < c.pages; ++i) {
      pages_->AddPage(page_);
      memo_->SetText(u"p" + platform::IntToStr(i));
      pages_->AddObject(band_);
    }
    pages_->AddAnchor(u"a");
    pages_->Outline()->LevelRoot();
    pages_->Outline()->AddItem(u"e", 0);
    pages_->Outline()->AddItem(u"inner", 0);
    pages_->Finish();
    pages_->AnchorAt(0)->SetPropValue(u"page", c.page);
    TqvxXMLItem* outline = pages_->XMLDoc()->Root()->FindItem(u"outline");
    outline->ItemAt(0)->ItemAt(0)->SetPropValue(u"page", c.page);

    auto other = std::make_unique<TqvxRowReport>(nullptr);
    TqvxPreviewPages* loaded = nullptr;
    ASSERT_NO_THROW(loaded = SavedAndLoaded(pages_, other.get()));
    EXPECT_EQ(loaded->Count(), c.pages);
    loaded->Outline()->LevelRoot();
    if (c.saved == nullptr) {
      EXPECT_EQ(loaded->GetAnchorCurPosition(), -1);
      EXPECT_EQ(loaded->Outline()->Count(), 0);
      continue;
    }
    ASSERT_EQ(loaded->GetAnchorCurPosition(), 0);
    EXPECT_EQ(loaded->AnchorAt(0)->PropValue(u"page"), c.saved);
    loaded->Outline()->LevelDown(0);
    EXPECT_EQ(OutlineEntryAt(loaded->Outline(), 0), std::make_tuple(std::string("inner"), platform::StrToInt(c.saved), 0));
  }
}

// A store loading would refuse (a page of no source page) is not saved.
TEST_F(PreparedStoreEdgesTest, AStoreLoadingWouldRefuseIsNotSaved) {
  auto* unknown = new TqvxReportPage(report_.get());
  pages_->AddPage(unknown);
  platform::TMemoryStream stream;
  EXPECT_THROW(pages_->SaveToStream(stream), TqvxInvalidXMLException);
  EXPECT_EQ(stream.Size(), 0);
}

// An object made during the run (handed to the last source page) gets an
// alias and a source name of its own and comes back from a file.
TEST_F(PreparedStoreEdgesTest, AnObjectAddedToTheSourcePageSurvivesAFile) {
  pages_->AddPage(page_);
  auto* made = new TqvxMemoView(band_);
  made->SetBounds(200, 0, 80, 20);
  made->SetText(u"made");
  pages_->AddToSourcePage(made);
  EXPECT_EQ(made->AliasName(), u"m2");
  EXPECT_EQ(pages_->Dictionary()->GetSourceName(made->AliasName()), u"Page0.Memo2");
  memo_->SetText(u"row");
  pages_->AddObject(band_);
  pages_->Finish();
  const String before = Texts(pages_->PageAt(0));
  EXPECT_EQ(before, u"row|made|");
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
  EXPECT_EQ(Texts(loaded->PageAt(0)), before);
}

// A picture of a page appended from another report (AddFrom) is shown, and
// still after the combined store went through a file.
TEST_F(PreparedStoreEdgesTest, APictureOfAnAppendedPageIsKept) {
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  auto* other_pages = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  auto* other_page = new TqvxReportPage(other.get());
  other_page->SetName(u"Page1");
  auto* other_band = AddBandTo<TqvxMasterData>(other_page, u"MasterData1", 20, 30, 700);
  auto* picture = new TqvxPictureView(other_band);
  picture->SetName(u"Picture1");
  picture->SetBounds(10, 0, 20, 20);
  picture->Picture()->Bitmap()->SetSize(3, 2);
  other_pages->Initialize();
  other_pages->AddSourcePage(other_page);
  other_pages->AddPage(other_page);
  other_pages->AddObject(other_band);
  other_pages->Finish();
  const auto width = [](TqvxReportPage* page) {
    auto* shown = page != nullptr ? dynamic_cast<TqvxPictureView*>(page->FindObject(u"Picture1")) : nullptr;
    return shown != nullptr ? shown->Picture()->Width() : -1;
  };

  pages_->AddPage(page_);
  memo_->SetText(u"own");
  pages_->AddObject(band_);
  pages_->Finish();
  pages_->AddFrom(other.get());
  EXPECT_EQ(width(pages_->PageAt(1)), 3);
  auto third = std::make_unique<TqvxRowReport>(nullptr);
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, third.get());
  EXPECT_EQ(width(loaded->PageAt(1)), 3);
}

// An entry's text with quotes, an ampersand and markup reads back
// unchanged; LevelUp stays at the root, GetCurPosition and ShiftItems do
// nothing at their edges.
TEST_F(PreparedStoreEdgesTest, OutlineEdges) {
  pages_->AddPage(page_);
  TqvxCustomOutline* outline = pages_->Outline();
  outline->LevelRoot();
  outline->LevelUp();
  const String text = u"a \"b\" & <c> 'd'";
  outline->AddItem(text, 5);
  EXPECT_EQ(outline->GetCurPosition(), nullptr);
  outline->ShiftItems(nullptr, 10);
  outline->LevelUp();
  outline->LevelUp();
  EXPECT_EQ(OutlineEntryAt(outline, 0), std::make_tuple(U8(text), 0, 5));
  EXPECT_EQ(outline->Count(), 1);
}

// A band cut and pasted at a fractional place (its l and t written with
// the process's decimal separator) lands there when the file is opened
// under either separator.
TEST_F(PreparedStoreEdgesTest, PastedPlacesAcrossDecimalSeparators) {
  const platform::ScopeExit restore([] { platform::FormatSettings() = platform::DefaultFormatSettings(); });
  for (const char16_t saved_with : {u',', u'.'}) {
    platform::FormatSettings().DecimalSeparator = saved_with;
    pages_->Clear();
    pages_->AddSourcePage(page_);
    pages_->AddPage(page_);
    memo_->SetText(u"row");
    band_->SetTop(20);
    pages_->AddObject(band_);
    pages_->CutObjects(0);
    pages_->PasteObjects(0.25L, 40.5L);
    pages_->Finish();
    const std::string bytes = Bytes(pages_);
    for (const char16_t read_with : {u',', u'.'}) {
      SCOPED_TRACE(std::string("saved with ") + static_cast<char>(saved_with) + ", read with " +
                   static_cast<char>(read_with));
      platform::FormatSettings().DecimalSeparator = read_with;
      auto other = std::make_unique<TqvxRowReport>(nullptr);
      auto* target = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
      ASSERT_NO_THROW(LoadBytes(target, bytes));
      TqvxReportPage* page = target->PageAt(0);
      ASSERT_TRUE(page != nullptr && page->ObjectCount() > 0);
      EXPECT_NEAR(static_cast<double>(page->ObjectAt(0)->Top()), 40.5, 1e-9);
      EXPECT_NEAR(static_cast<double>(page->ObjectAt(0)->Left()), 0.25, 1e-9);
    }
  }
}

// A page dropped from the page cache is moved to the temporary file (with
// the file cache on, from the third page on) and rebuilt the same when
// shown again.
TEST_F(PreparedStoreEdgesTest, APageDroppedFromTheCacheIsUnloadedAndRebuilt) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->PreviewOptions()->PagesInCache = 2;
  for (int i = 0; i < 5; ++i) {
    pages_->AddPage(page_);
    memo_->SetText(u"p" + platform::IntToStr(i));
    pages_->AddObject(band_);
  }
  pages_->Finish();
  for (int i : {3, 4, 2, 0, 1}) (void)pages_->PageAt(i);
  String loaded;
  for (int i = 0; i < 5; ++i) loaded += pages_->PagesItem()->ItemAt(i)->Loaded() ? u"L" : u"u";
  EXPECT_EQ(loaded, u"LLuuu");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Texts(pages_->PageAt(i)), u"p" + platform::IntToStr(i) + u"|") << i;
}

// A saved file: the third page on marked unloadable, the report element
// with its four settings escaped, the dictionary entry.
TEST_F(PreparedStoreEdgesTest, ASavedFileAsWritten) {
  for (int i = 0; i < 3; ++i) {
    pages_->AddPage(page_);
    memo_->SetText(u"p" + platform::IntToStr(i));
    pages_->AddObject(band_);
    pages_->AddAnchor(u"a" + platform::IntToStr(i));
  }
  pages_->Finish();
  report_->ReportOptions()->Name = u"N \"q\" &";
  const std::string bytes = Bytes(pages_);
  EXPECT_EQ(bytes.find("<page0 ld="), bytes.rfind("<page0 "));
  EXPECT_NE(bytes.find("<page0 ld=\"0\""), std::string::npos);
  EXPECT_NE(bytes.find("<TqvxReport DotMatrixReport=\"0\" PreviewOptions.OutlineVisible=\"0\" "
                       "PreviewOptions.OutlineWidth=\"120\" ReportOptions.Name=\"N &#34;q&#34; &#38;\""),
            std::string::npos);
  EXPECT_NE(bytes.find("<m1 name=\"Page0.Memo1\"/>"), std::string::npos);
}

// Anchors are found without regard to letter case outside ASCII, the later
// of two of one text first; the page of an unknown name is 1.
TEST_F(PreparedStoreEdgesTest, AnchorsFoundInAnyLetterCase) {
  pages_->AddPage(page_);
  pages_->AddAnchor(u"Отчёт Ä");
  pages_->AddPage(page_);
  pages_->AddAnchor(u"ОТЧЁТ ä");
  EXPECT_EQ(pages_->GetAnchorPage(u"отчёт Ä"), 2);
  EXPECT_EQ(pages_->GetAnchorPage(u"none"), 1);
}

}  // namespace
}  // namespace report::engine_test
