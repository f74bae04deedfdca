// Prepared-page store: pages written over or added, logical page numbers in
// groups, anchors, keep-together cut and paste, the outline cursor, the
// dictionary of aliases, pages moved to the temporary file.
#include "report/engine/preview_pages.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/numconv.h"
#include "report/engine/dictionary.h"
#include "report/engine/outline.h"
#include "report/model/band.h"
#include "report/model/export_filter.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysstr.h"
#include "platform/classes/string_list.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/stream_plugins.h"
#include "platform/core/scope_exit.h"
#include "platform/classes/memory_stream.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include <cmath>
#include <cstring>
#include <filesystem>
#include "platform/classes/file_stream.h"
#include "platform/core/ustring.h"
#include <functional>
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// Gives the derived tests a fresh report with its page store and outline. The store and outline
// come from the report and are held as plain pointers that the tests don't delete, so they are
// valid only as long as report_ is the same object.
class PreviewPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    // Format settings are process-wide, and later expectations compare formatted numbers
    // literally, such as "37,7953" with a decimal comma. Resetting them here keeps a test from
    // inheriting what an earlier one left behind.
    platform::FormatSettings() = platform::DefaultFormatSettings();
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    // A fatal failure here also makes the framework skip the test body, which uses both pointers
    // without checking them.
    ASSERT_NE(pages_, nullptr);
    outline_ = dynamic_cast<TqvxOutline*>(pages_->Outline());
    ASSERT_NE(outline_, nullptr);
  }

  TqvxXMLItem* Root() { return pages_->XMLDoc()->Root(); }
  // Joins the text of the logical number entries in page order, so that one comparison checks
  // their count, order, numbers and totals together. Two pages of one finished group read n="1"
  // t="2";n="2" t="2";.
  String Numbers() {
    String text;
    TqvxXMLItem* numbers = Root()->FindItem(u"logicalpagenumbers");
    for (int i = 0; i < numbers->Count(); ++i) text += numbers->ItemAt(i)->Text() + u";";
    return text;
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxOutline* outline_ = nullptr;
};

// Runs one store through two groups, three pages and then two, and changes it afterwards. Physical
// positions count from 0 and logical numbers from 1: after the third page CurPage is 2 and the
// logical number is 3.
TEST_F(PreviewPagesTest, PagesAreAddedOrWrittenOverAndNumberedInGroups) {
  pages_->Clear();
  pages_->BeginPass();
  for (int i = 0; i < 3; ++i) pages_->AddPage(nullptr);
  EXPECT_EQ(pages_->Count(), 3);
  EXPECT_EQ(pages_->CurPage(), 2);
  EXPECT_FALSE(pages_->PagesItem()->ItemAt(1)->Unloadable());
  EXPECT_TRUE(pages_->PagesItem()->ItemAt(2)->Unloadable());
  EXPECT_EQ(pages_->GetLogicalPageNo(), 3);
  // A group restarts numbering: the first group's pages get their total.
  pages_->ResetLogicalPageNumber();
  pages_->AddPage(nullptr);
  pages_->AddPage(nullptr);
  // The second reset closes the group of two, which puts t="2" on both of its entries. The first
  // group keeps its total of 3, and the total read for the current page is then 2, not 5.
  pages_->ResetLogicalPageNumber();
  EXPECT_EQ(Numbers(), u"n=\"1\" t=\"3\";n=\"2\" t=\"3\";n=\"3\" t=\"3\";n=\"1\" t=\"2\";n=\"2\" t=\"2\";");
  EXPECT_EQ(pages_->GetLogicalTotalPages(), 2);

  // Returning to an earlier page writes over it.
  pages_->SetCurPage(0);
  // With the current page set back to 0, adding moves on to the existing page 1 instead of growing
  // the store, so the count stays at 5.
  pages_->AddPage(nullptr);
  EXPECT_EQ(pages_->CurPage(), 1);
  EXPECT_EQ(pages_->Count(), 5);
  // The add action lasts for one page: the next AddPage appends, taking the count from 5 to 6, and
  // the action then reads apWriteOver again. Code that wants to append several times has to set it
  // before each page.
  pages_->SetAddPageAction(apAdd);
  pages_->AddPage(nullptr);
  EXPECT_EQ(pages_->Count(), 6);
  EXPECT_EQ(pages_->AddPageAction(), apWriteOver);

  pages_->DeletePage(0);
  EXPECT_EQ(pages_->Count(), 5);
  pages_->AddEmptyPage(1);
  EXPECT_EQ(pages_->Count(), 6);
  EXPECT_EQ(pages_->PagesItem()->ItemAt(1)->Count(), 0);
}

// The logical numbers stay one per page when a page is deleted or inserted
// (an inserted page counts as the one it precedes), so a page added later
// reads its own number.
TEST_F(PreviewPagesTest, LogicalNumbersFollowDeletedAndInsertedPages) {
  // Both kinds of case start from 1/3, 2/3, 3/3, 1/2, 2/2. Deleting index 0 leaves 2/3 as the
  // first entry: neither numbers nor totals are recalculated. Inserting at index 3 repeats 1/2,
  // the entry of the page that stood there.
  struct Case {
    bool insert;
    int index;
    const char16_t* numbers;
  } cases[] = {
      {false, 0, u"n=\"2\" t=\"3\";n=\"3\" t=\"3\";n=\"1\" t=\"2\";n=\"2\" t=\"2\";"},
      {false, 4, u"n=\"1\" t=\"3\";n=\"2\" t=\"3\";n=\"3\" t=\"3\";n=\"1\" t=\"2\";"},
      {true, 1, u"n=\"1\" t=\"3\";n=\"2\" t=\"3\";n=\"2\" t=\"3\";n=\"3\" t=\"3\";n=\"1\" t=\"2\";n=\"2\" t=\"2\";"},
      {true, 3, u"n=\"1\" t=\"3\";n=\"2\" t=\"3\";n=\"3\" t=\"3\";n=\"1\" t=\"2\";n=\"1\" t=\"2\";n=\"2\" t=\"2\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.insert ? "insert " : "delete ") << c.index);
    // One store serves the whole table, so it is emptied before the pages of the next case are
    // built.
    pages_->Clear();
    pages_->BeginPass();
    for (int i = 0; i < 3; ++i) pages_->AddPage(nullptr);
    pages_->ResetLogicalPageNumber();
    pages_->AddPage(nullptr);
    pages_->AddPage(nullptr);
    pages_->ResetLogicalPageNumber();
    if (c.insert) {
      pages_->AddEmptyPage(c.index);
    } else {
      pages_->DeletePage(c.index);
    }
    EXPECT_EQ(Numbers(), c.numbers);
    // Another group appended after the change.
    pages_->BeginPass();
    // Appending is requested explicitly because the default would write over a following page if
    // the current one were not the last.
    pages_->SetAddPageAction(apAdd);
    pages_->AddPage(nullptr);
    EXPECT_EQ(pages_->GetLogicalPageNo(), 1);
    // One entry per page is what lets a page's position serve as the index of its number. With one
    // entry too many or too few, the page just added would read a neighbour's number instead of 1.
    EXPECT_EQ(Root()->FindItem(u"logicalpagenumbers")->Count(), pages_->Count());
  }
}

// Anchor lookup ignores letter case and reports pages counted from 1, while the stored page
// attribute counts from 0. The quotes and the ampersand in the first name must survive being kept
// as attribute text.
TEST_F(PreviewPagesTest, AnchorsAreFoundLastFirstAndShifted) {
  pages_->AddPage(nullptr);
  pages_->AddAnchor(u"Intro \"A\" & B");
  pages_->AddPage(nullptr);
  pages_->AddAnchor(u"Twice");
  pages_->AddAnchor(u"twice");
  EXPECT_EQ(pages_->GetAnchorPage(u"intro \"a\" & b"), 1);
  // An unknown name gives page 1, so the result alone does not tell a missing anchor from one on
  // the first page. FindAnchor is the call that returns the item itself.
  EXPECT_EQ(pages_->GetAnchorPage(u"missing"), 1);
  // Items 1 and 2 differ only in letter case. The match is item 2, because the search runs from
  // the last anchor backwards.
  EXPECT_EQ(pages_->FindAnchor(u"TWICE"), Root()->FindItem(u"anchors")->ItemAt(2));
  EXPECT_EQ(pages_->GetAnchorPage(u"Twice"), 2);
  // The position is the index of the last anchor, 2 for three anchors, not their count.
  // ShiftAnchors takes such a position and moves the anchors that come after it.
  EXPECT_EQ(pages_->GetAnchorCurPosition(), 2);
  Root()->FindItem(u"anchors")->ItemAt(1)->SetPropValue(u"top", u"500");
  Root()->FindItem(u"anchors")->ItemAt(2)->SetPropValue(u"top", u"520");
  // Anchors after index 0 go to the next page, stored page 1 becoming 2, and the first of them
  // lands at top 30. The others keep their distance: 500 becomes 30, so 520 becomes 50. The anchor
  // at index 0 stays where it was.
  pages_->ShiftAnchors(0, 30);
  EXPECT_EQ(pages_->GetAnchorPage(u"Intro \"A\" & B"), 1);
  EXPECT_EQ(Root()->FindItem(u"anchors")->ItemAt(1)->Text(), u"text=\"Twice\" page=\"2\" top=\"30\"");
  EXPECT_EQ(Root()->FindItem(u"anchors")->ItemAt(2)->PropValue(u"top"), u"50");
}

// Cutting takes the objects from an index to the end of the page and holds them under a "cutted"
// item of the tree. Pasting puts them on the current page, shifted as a block.
TEST_F(PreviewPagesTest, KeptObjectsAreCutAndPastedAtANewPlace) {
  pages_->AddPage(nullptr);
  TqvxXMLItem* page = pages_->PagesItem()->ItemAt(0);
  // The third object has no left attribute on purpose: a missing coordinate has to count as 0 when
  // the block is shifted.
  for (const char16_t* text : {u"l=\"0\" t=\"10\"", u"l=\"5\" t=\"700\"", u"t=\"720\""}) {
    TqvxXMLItem* item = page->Add();
    item->SetName(u"m1");
    item->SetText(text);
  }
  EXPECT_EQ(pages_->GetCurPosition(), 3);
  pages_->CutObjects(1);
  EXPECT_EQ(pages_->GetCurPosition(), 1);
  pages_->AddPage(nullptr);
  // The first cut object defines the shift: from 5,700 to 2,40 is -3 and -660. The second goes
  // from top 720 to 60 and from its implied left 0 to -3; that attribute is new, so it follows t
  // in the text.
  pages_->PasteObjects(2, 40);
  // The holding item must be gone after the paste, or a later cut would find old objects in it and
  // the tree would carry them along.
  EXPECT_EQ(Root()->Find(u"cutted"), -1);
  page = pages_->PagesItem()->ItemAt(1);
  ASSERT_EQ(page->Count(), 2);
  EXPECT_EQ(page->ItemAt(0)->Text(), u"l=\"2\" t=\"40\"");
  EXPECT_EQ(page->ItemAt(1)->Text(), u"t=\"60\" l=\"-3\"");
}

// Clearing the first pass drops its pages and outline entries but keeps the logical numbers, so
// that the second pass can already print page totals.
TEST_F(PreviewPagesTest, SecondPassStartsOverButKeepsNumbers) {
  pages_->BeginPass();
  pages_->AddPage(nullptr);
  outline_->LevelRoot();
  outline_->AddItem(u"One", 0);
  pages_->AddPage(nullptr);
  pages_->ClearFirstPassPages();
  EXPECT_EQ(pages_->Count(), 0);
  EXPECT_EQ(pages_->CurPage(), -1);
  EXPECT_EQ(Root()->FindItem(u"outline")->Count(), 0);
  // The totals are filled in although the test doesn't close the group itself with
  // ResetLogicalPageNumber.
  EXPECT_EQ(Numbers(), u"n=\"1\" t=\"2\";n=\"2\" t=\"2\";");

  // Appended to an earlier report: only this pass's pages and objects go.
  pages_->Clear();
  pages_->AddPage(nullptr);
  pages_->PagesItem()->ItemAt(0)->Add()->SetName(u"m1");
  // The pass begins with one page holding one object. What follows, m2 on that same page and a
  // second page, belongs to the pass, so clearing must cut back inside page 0 as well as remove
  // page 1.
  pages_->BeginPass();
  pages_->PagesItem()->ItemAt(0)->Add()->SetName(u"m2");
  pages_->AddPage(nullptr);
  pages_->ClearFirstPassPages();
  EXPECT_EQ(pages_->Count(), 1);
  EXPECT_EQ(pages_->PagesItem()->ItemAt(0)->Count(), 1);
  // The last page that was kept becomes the current one, where the store cleared to nothing above
  // reports -1.
  EXPECT_EQ(pages_->CurPage(), 0);
}

// With a memory limit of 0 and a reported size of 1 the limit is exceeded after each page, so
// older pages get written out while the loop is still running.
TEST_F(PreviewPagesTest, FinishedPagesMoveToTheTemporaryFile) {
  report_->EngineOptions()->SetUseFileCache(true);
  report_->EngineOptions()->SetMaxMemSize(0);
  // The cache options are set before Initialize, which prepares the store for the run.
  pages_->Initialize();
  for (int i = 0; i < 5; ++i) {
    pages_->AddPage(nullptr);
    TqvxXMLItem* item = pages_->PagesItem()->ItemAt(pages_->CurPage())->Add();
    item->SetName(u"m1");
    // Each object carries the index of its page as its top, which later shows whose content came
    // back from the file.
    item->SetText(u"t=\"" + platform::IntToStr(i) + u"\"");
    pages_->SetXMLSize(1);
  }
  TqvxXMLItem* pages = pages_->PagesItem();
  // The first page stays in memory although it is older than page 2, which was moved out.
  EXPECT_TRUE(pages->ItemAt(0)->Loaded());
  EXPECT_FALSE(pages->ItemAt(2)->Loaded());
  // The page before the new one was the last page when the limit was met.
  EXPECT_TRUE(pages->ItemAt(3)->Loaded());
  EXPECT_TRUE(pages->ItemAt(4)->Loaded());
  // Writing over an unloaded page reads it back first.
  pages_->SetCurPage(1);
  // The limit counts as exceeded again just before the write, so the page about to be written over
  // must be loaded in spite of it.
  pages_->SetXMLSize(1);
  pages_->AddPage(nullptr);
  EXPECT_EQ(pages_->CurPage(), 2);
  ASSERT_TRUE(pages->ItemAt(2)->Loaded());
  // The value 2 was stored by the third round of the loop. Finding it shows that the page was read
  // back with its objects and not replaced by an empty one.
  EXPECT_EQ(pages->ItemAt(2)->ItemAt(0)->PropValue(u"t"), u"2");
}

// AddItem puts an entry under the current one and makes the new entry current, so nesting depends
// on calling LevelUp the right number of times. Outline pages count from 0, unlike the result of
// GetAnchorPage.
TEST_F(PreviewPagesTest, OutlineNestsAndShifts) {
  pages_->AddPage(nullptr);
  outline_->LevelRoot();
  // Going up from the root stays at the root, so one LevelUp too many does no harm.
  outline_->LevelUp();
  EXPECT_EQ(outline_->CurItem(), outline_->Root());
  for (const char16_t* master : {u"A \"1\" & <2>", u"B"}) {
    outline_->AddItem(master, 10);
    // A newly added entry has nothing beneath it yet, so there is no position to report.
    EXPECT_EQ(outline_->GetCurPosition(), nullptr);
    outline_->AddItem(u"d1", 20);
    // The first LevelUp returns from d1 to its master, which makes d2 a sibling of d1. The two
    // after d2 lead through the master to the root, ready for the next master.
    outline_->LevelUp();
    outline_->AddItem(u"d2", 30);
    outline_->LevelUp();
    outline_->LevelUp();
  }
  outline_->LevelRoot();
  ASSERT_EQ(outline_->Count(), 2);
  String text;
  // The start values lie outside anything the outline holds here, so a GetItem that left them
  // alone would be noticed.
  int page = -5;
  int top = -5;
  outline_->GetItem(0, text, page, top);
  EXPECT_EQ(text, u"A \"1\" & <2>");
  EXPECT_EQ(page, 0);
  EXPECT_EQ(top, 10);
  outline_->LevelDown(1);
  EXPECT_EQ(outline_->Count(), 2);

  // The entry after `from` moves to the next page with its subtree.
  outline_->LevelRoot();
  TqvxXMLItem* from = outline_->Root()->ItemAt(0);
  outline_->ShiftItems(from, 0);
  // A null position and the last entry have nothing to shift after them. If either call moved
  // something, entry B would end up beyond page 1.
  outline_->ShiftItems(nullptr, 0);
  outline_->ShiftItems(outline_->Root()->ItemAt(1), 0);
  outline_->GetItem(1, text, page, top);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(top, 0);
  // The whole subtree moves by the shift of its top entry: B went from top 10 to 0, so its child
  // d2 goes from 30 to 20, on page 1 as well.
  outline_->LevelDown(1);
  outline_->GetItem(1, text, page, top);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(top, 20);
}

// The outline's current item is the root until LevelRoot, and again after
// the store was cleared (the item it pointed to went with the tree).
TEST_F(PreviewPagesTest, TheOutlineStartsAtItsRootAndOutlivesAClear) {
  pages_->AddPage(nullptr);
  outline_->AddItem(u"First", 10);
  outline_->LevelRoot();
  EXPECT_EQ(outline_->Count(), 1);
  outline_->LevelDown(0);
  // The current item now lies two levels below the root, so the clear that follows takes away a
  // nested position and not just the root's own list.
  outline_->AddItem(u"Inner", 20);
  pages_->Clear();
  pages_->AddPage(nullptr);
  outline_->AddItem(u"After", 30);
  outline_->LevelRoot();
  ASSERT_EQ(outline_->Count(), 1);
  EXPECT_EQ(std::get<0>(OutlineEntryAt(outline_, 0)), "After");
  // Indexes outside the entries change nothing.
  outline_->LevelDown(7);
  // LevelDown with an index past the entries leaves the current item where it was, here at the
  // root.
  EXPECT_EQ(outline_->CurItem(), outline_->Root());
  String text = u"kept";
  int page = 5;
  int top = 6;
  outline_->GetItem(3, text, page, top);
  EXPECT_EQ(text, u"kept");
}

// Aliases are a prefix plus a number, counted separately for each prefix. Lookup by alias ignores
// letter case.
TEST(Dictionary, AliasesStayShortAndResolve) {
  TqvxDictionary dictionary;
  // Asking for a name does not reserve it: the first AddUnique below still receives m1.
  EXPECT_EQ(dictionary.CreateUniqueName(u"m"), u"m1");
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(dictionary.AddUnique(u"m", WithNumber(u"Page0.Memo", i), nullptr),
                                          WithNumber(u"m", i));
  EXPECT_EQ(dictionary.CreateUniqueName(u"m"), u"m41");
  EXPECT_EQ(dictionary.CreateUniqueName(u"b"), u"b1");
  // The dictionary's own address merely serves as a non-null pointer that can be recognised when
  // it is read back.
  dictionary.Add(u"b1", u"Page1.MasterData1", &dictionary);
  EXPECT_EQ(dictionary.GetObject(u"B1"), &dictionary);
  // The same alias again, in another letter case or not, keeps the first source.
  for (const char16_t* again : {u"B1", u"b1"}) {
    dictionary.Add(again, u"Page2.Child1", nullptr);
    EXPECT_EQ(dictionary.GetSourceName(u"b1"), u"Page1.MasterData1") << platform::StringToUtf8(again);
    EXPECT_EQ(dictionary.GetObject(u"b1"), &dictionary);
  }
  EXPECT_EQ(dictionary.GetSourceName(u"m12"), u"Page0.Memo12");
  // An alias that is not there gives an empty name and a null object, not an error.
  EXPECT_EQ(dictionary.GetSourceName(u"x"), u"");
  EXPECT_EQ(dictionary.GetObject(u"x"), nullptr);
  EXPECT_EQ(dictionary.Names().begin()->first, u"b1");
  // The names are ordered as text and not by number, so after b1 and m1 comes m10, ahead of m2.
  EXPECT_EQ(std::next(dictionary.Names().begin(), 2)->first, u"m10");
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// A page with a master band holding two text objects, prepared as two rows.
class PreparedFileTest : public PreviewPagesTest {
 protected:
  // AddSourcePage comes before AddPage because prepared pages refer to a source page, here as
  // "page0". The band is then added twice with other values, which gives two rows at tops 20 and
  // 50.
  void SetUp() override {
    PreviewPagesTest::SetUp();
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    band_ = AddBandTo<TqvxMasterData>(page_, u"MasterData1", 20, 30, 700);
    memo_ = AddTextTo(band_, u"Memo1", u"", 10, 0, 100, 20);
    // This is the text the source page is registered with. The rows are stored as differences from
    // it, so both get another text, while the label stays equal to its source and must be restored
    // from there.
    memo_->SetText(u"template");
    auto* label = new TqvxMemoView(band_);
    label->SetName(u"Label1");
    label->SetBounds(200, 0, 100, 20);
    label->SetText(u"Qty \"x\" & <y>");
    pages_->Clear();
    pages_->AddSourcePage(page_);
    pages_->AddPage(page_);
    for (int row = 0; row < 2; ++row) {
      memo_->SetText(u"Row " + platform::IntToStr(row + 1));
      band_->SetTop(20 + 30 * row);
      pages_->AddObject(band_);
    }
    pages_->Finish();
  }

  // "class name (left,top) text" of every object of the rebuilt page.
  static String Describe(TqvxReportPage* page) {
    String text;
    // The function calls itself for nested objects, hence a std::function captured by reference. A
    // parent's line comes before those of its children, which makes band and text order visible in
    // the result.
    std::function<void(TqvxComponent*)> walk = [&](TqvxComponent* c) {
      for (int i = 0; i < c->ObjectCount(); ++i) {
        TqvxComponent* o = c->ObjectAt(i);
        text += o->ClassName() + u" " + o->Name() + u" (" + platform::FloatToStr(o->Left()) + u"," +
                platform::FloatToStr(o->Top()) + u")";
        if (auto* memo = dynamic_cast<TqvxMemoView*>(o)) text += u" " + memo->Text();
        text += u"\n";
        walk(o);
      }
    };
    walk(page);
    return text;
  }

  static std::string Bytes(platform::TMemoryStream& stream) {
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    // Writing leaves the position at the end of the stream, so it has to be rewound before the
    // bytes are read.
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
  }
  // The store as a prepared-report file.
  static std::string Saved(TqvxPreviewPages* pages) {
    platform::TMemoryStream stream;
    pages->SaveToStream(stream);
    return Bytes(stream);
  }

  // The page drawn on a bitmap at 1.5 times, as the bitmap's bytes.
  static std::string Drawing(TqvxPreviewPages* pages, int index) {
    platform::TBitmap bitmap;
    // The bitmap holds the whole page at this scale: 794 by 1123 pixels become about 1191 by 1685,
    // plus the offset of 3 and 4.
    bitmap.SetSize(1200, 1700);
    pages->DrawPage(index, bitmap.Canvas(), 1.5, 1.5, 3, 4);
    platform::TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return Bytes(stream);
  }

  TqvxReportPage* page_ = nullptr;
  TqvxMasterData* band_ = nullptr;
  TqvxMemoView* memo_ = nullptr;
};

TEST_F(PreparedFileTest, PagesAreRebuiltFromDifferences) {
  EXPECT_EQ(pages_->PagesItem()->ItemAt(0)->Name(), u"page0");
  // Source names use the index of the source page and not its own name: the page is called Page1
  // but is stored as Page0.
  EXPECT_EQ(pages_->Dictionary()->GetSourceName(u"m1"), u"Page0.Memo1");
  EXPECT_EQ(pages_->Dictionary()->GetSourceName(u"b1"), u"Page0.MasterData1");
  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_NE(page, nullptr);
  // The text is read back with a line end of its own, "\r\n", before the "\n" that Describe adds,
  // hence the doubled breaks.
  EXPECT_EQ(Describe(page),
            u"TqvxMasterData MasterData1 (0,20)\n"
            u"TqvxMemoView Memo1 (10,0) Row 1\r\n\n"
            u"TqvxMemoView Label1 (200,0) Qty \"x\" & <y>\r\n\n"
            u"TqvxMasterData MasterData1 (0,50)\n"
            u"TqvxMemoView Memo1 (10,0) Row 2\r\n\n"
            u"TqvxMemoView Label1 (200,0) Qty \"x\" & <y>\r\n\n");
  EXPECT_EQ(pages_->PageAt(0), page);  // cached
  // Something was drawn: the drawing differs from an empty bitmap's.
  platform::TBitmap empty;
  empty.SetSize(1200, 1700);
  platform::TMemoryStream blank;
  empty.SaveToStream(blank);
  EXPECT_NE(Drawing(pages_, 0).size(), 0u);
  EXPECT_NE(Drawing(pages_, 0), std::string(static_cast<const char*>(blank.Memory()), static_cast<size_t>(blank.Size())));
  // The default page is 210 by 297 mm at 96 pixels per inch: 793.7 and 1122.5, rounded to 794 and
  // 1123. An index past the last page gives an empty size instead of an error.
  EXPECT_EQ(pages_->PageSizeAt(0), (platform::TPoint{794, 1123}));
  EXPECT_EQ(pages_->PageSizeAt(5), (platform::TPoint{0, 0}));
}

// The second report starts with no pages or templates, so what it shows has to come from the file:
// source pages, dictionary, options, anchors and outline. The names with quotes, ampersand and
// angle brackets test the escaping in the XML.
TEST_F(PreparedFileTest, SavedFileLoadsIntoAnEmptyReport) {
  pages_->AddAnchor(u"start");
  report_->ReportOptions()->Name = u"Sales \"2026\" & <all>";
  report_->PreviewOptions()->OutlineWidth = 200;
  outline_->LevelRoot();
  outline_->AddItem(u"Row \"1\"", 20);
  const String expected = Describe(pages_->PageAt(0));
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(Describe(loaded->PageAt(0)), expected);
  EXPECT_EQ(other->ReportOptions()->Name, u"Sales \"2026\" & <all>");
  EXPECT_EQ(other->PreviewOptions()->OutlineWidth, 200);
  EXPECT_EQ(loaded->GetAnchorPage(u"start"), 1);
  auto* outline = static_cast<TqvxOutline*>(loaded->Outline());
  outline->LevelRoot();
  ASSERT_EQ(outline->Count(), 1);
  EXPECT_EQ(std::get<0>(OutlineEntryAt(outline, 0)), "Row \"1\"");
  EXPECT_EQ(std::get<2>(OutlineEntryAt(outline, 0)), 20);
  // Comparing the bitmaps byte for byte also catches lost properties that Describe doesn't print,
  // such as fonts or colours.
  EXPECT_EQ(Drawing(loaded, 0), Drawing(pages_, 0));
}

// A compressed report's pages go through the compressor plug-in; plain
// files still load with it installed; data it cannot decompress is reported
// and leaves the pages shown.
TEST_F(PreparedFileTest, ACompressedReportSavesAndLoadsThroughTheCompressor) {
  qvxCompressorClass() = [] { return std::make_unique<TqvxDeflateCompressor>(nullptr); };
  // The compressor hook is global. The guard resets it even when an ASSERT leaves the test early,
  // so later tests don't save through it.
  platform::ScopeExit uninstall([] { qvxCompressorClass() = nullptr; });
  const String expected = Describe(pages_->PageAt(0));
  const auto saved = [this](bool compressed) {
    report_->ReportOptions()->Compressed = compressed;
    return Saved(pages_);
  };
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  // In silent mode a load error is collected in Errors() instead of being raised, which lets the
  // test read the message after the damaged load.
  other->EngineOptions()->SetNewSilentMode(simSilent);
  auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
  const auto load = [loaded](const std::string& bytes) {
    platform::TMemoryStream input;
    input.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    input.SetPosition(0);
    loaded->LoadFromStream(input, false);
  };
  const std::string compressed = saved(true);
  const std::string plain = saved(false);
  EXPECT_NE(compressed.substr(0, 5), "<?xml");
  EXPECT_EQ(plain.substr(0, 5), "<?xml");
  EXPECT_LT(compressed.size(), plain.size());
  // Both kinds of file go through the same load call with no hint which one it is, so the loader
  // has to tell them apart by their content.
  for (const std::string* bytes : {&compressed, &plain}) {
    load(*bytes);
    ASSERT_EQ(loaded->Count(), 1);
    EXPECT_EQ(Describe(loaded->PageAt(0)), expected);
  }
  // Half of the compressed bytes cannot be unpacked. The pages checked afterwards are those of the
  // plain file loaded last, which must still be there.
  load(compressed.substr(0, compressed.size() / 2));
  EXPECT_NE(other->Errors()->Text().find(u"Stream decompress error"), String::npos);
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(Describe(loaded->PageAt(0)), expected);
}

// Records every call of the export protocol.
class RecordingFilter : public TqvxCustomExportFilter {
 public:
  RecordingFilter() : TqvxCustomExportFilter(nullptr) {}
  bool Start() override {
    calls += u"Start\n";
    return start;
  }
  void StartPage(TqvxReportPage* page, int index) override {
    calls += u"StartPage " + platform::IntToStr(index) + u" (" + platform::FloatToStr(page->Left()) + u"," +
             platform::FloatToStr(page->Top()) + u")\n";
  }
  void ExportObject(TqvxComponent* obj) override {
    calls += u"ExportObject " + obj->Name() + u" (" + platform::FloatToStr(obj->AbsLeft()) + u"," +
             platform::FloatToStr(obj->AbsTop()) + u")";
    if (auto* memo = dynamic_cast<TqvxMemoView*>(obj)) {
      // The trim removes the line end that comes with a text, so each call stays on one line of
      // the log.
      calls += u" " + platform::Trim(memo->Text());
      font_sizes.push_back(memo->Font()->Size());
    }
    calls += u"\n";
    // The object is logged before the exception is raised, so the log shows exactly where the
    // export stopped.
    if (fail_on == obj->Name()) throw platform::Exception(u"disk full");
  }
  void FinishPage(TqvxReportPage* page, int index) override {
    calls += u"FinishPage " + platform::IntToStr(index) + u" (" + platform::FloatToStr(page->Left()) + u"," +
             platform::FloatToStr(page->Top()) + u")\n";
  }
  void Finish() override { calls += u"Finish\n"; }
  void Discard() noexcept override { calls += u"Discard\n"; }
  String calls;
  // What Start returns; false plays a filter that declines the export.
  bool start = true;
  String fail_on;
  std::vector<int> font_sizes;  // of each text object, as it arrived
};

// A text object whose highlight is on reaches the filter in the highlight's font.
TEST_F(PreparedFileTest, AHighlightedTextReachesTheFilterInItsHighlightFont) {
  memo_->Font()->SetSize(10);
  memo_->Highlight()->Font()->SetSize(20);
  memo_->Highlight()->SetCondition(u"1 = 1");
  // The source page registered in SetUp was taken with the old font. It has to be registered again
  // for the new fonts and the highlight condition to be part of it.
  pages_->Clear();
  pages_->AddSourcePage(page_);
  pages_->AddPage(page_);
  // The highlight is switched on only while the band is added, so the source page has it off and
  // the prepared object has it on. The state must therefore travel with the object.
  memo_->Highlight()->SetActive(true);
  pages_->AddObject(band_);
  memo_->Highlight()->SetActive(false);
  pages_->Finish();
  RecordingFilter filter;
  EXPECT_TRUE(pages_->Export(&filter));
  ASSERT_FALSE(filter.font_sizes.empty());
  EXPECT_EQ(filter.font_sizes.front(), 20);
}

TEST_F(PreparedFileTest, ExportDriverCallsTheFilterInProtocolOrder) {
  page_->SetLeftMargin(10);
  page_->SetTopMargin(5);
  pages_->Clear();
  pages_->AddSourcePage(page_);
  pages_->AddPage(page_);
  // The total is not known yet, since only one page exists here. The placeholder is filled in
  // later, and the exported text reads "Page 2" after the second page is added.
  memo_->SetText(u"Page [TotalPages#]");
  pages_->AddObject(band_);
  pages_->AddPage(page_);
  pages_->Finish();

  RecordingFilter filter;
  // Page lists count from 1, while the filter gets indexes from 0: "1" exports index 0 and leaves
  // out the second page.
  filter.SetPageNumbers(u"1");
  EXPECT_TRUE(pages_->Export(&filter));
  // The log below adds the margins, 10 mm = 37.7953 and 5 mm = 18.89765 pixels, to the object
  // positions. The band still has top 50 from the second row in SetUp, giving 68.89765, and Memo1
  // at left 10 gives 47.7953.
  EXPECT_EQ(filter.Report(), report_.get());
  // The page takes its margins after StartPage; decimal commas of the
  // process-wide format settings.
  EXPECT_EQ(filter.calls,
            u"Start\n"
            u"StartPage 0 (0,0)\n"
            u"ExportObject _pagebackground (37,7953,18,89765)\n"
            u"ExportObject MasterData1 (37,7953,68,89765)\n"
            u"ExportObject Memo1 (47,7953,68,89765) Page 2\n"
            u"ExportObject Label1 (237,7953,68,89765) Qty \"x\" & <y>\n"
            u"FinishPage 0 (37,7953,18,89765)\n"
            u"Finish\n");
  // FinishPage too sees the page at its margins, the right one on a mirrored even page.
  page_->SetRightMargin(25);
  // With mirrored margins the second page, index 1, starts at the right margin: 25 mm is 94.488
  // pixels. The first page keeps the left one.
  page_->SetMirrorMargins(true);
  pages_->Clear();
  pages_->AddSourcePage(page_);
  pages_->AddPage(page_);
  pages_->AddPage(page_);
  pages_->Finish();
  RecordingFilter mirrored;
  EXPECT_TRUE(pages_->Export(&mirrored));
  EXPECT_NE(mirrored.calls.find(u"FinishPage 0 (37,7953,18,89765)\n"), String::npos) << platform::StringToUtf8(mirrored.calls);
  EXPECT_NE(mirrored.calls.find(u"FinishPage 1 (94,488"), String::npos) << platform::StringToUtf8(mirrored.calls);
  // The margin offset is applied for the export alone; the rebuilt page in the store is back at 0
  // afterwards.
  EXPECT_EQ(pages_->PageAt(1)->Left(), 0);
  // The cases below expect plain left margins, so mirroring is turned off and the store rebuilt
  // from a newly registered source page.
  page_->SetMirrorMargins(false);
  pages_->Clear();
  pages_->AddSourcePage(page_);
  pages_->AddPage(page_);
  pages_->AddObject(band_);
  pages_->AddPage(page_);
  pages_->Finish();

  RecordingFilter declining;
  declining.start = false;
  // A declined start exported nothing: not a finished export.
  EXPECT_FALSE(pages_->Export(&declining));
  EXPECT_EQ(declining.calls, u"Start\n");

  RecordingFilter failing;
  failing.fail_on = u"Memo1";
  // Silent mode turns the exception from the filter into an entry in Errors() and a false result,
  // where otherwise it could leave Export.
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_FALSE(pages_->Export(&failing));
  // A failed export is discarded, never finished: a file it was to
  // replace must not get the half-written output.
  EXPECT_NE(failing.calls.find(u"Memo1 (47,7953,68,89765) Page 2\nFinishPage 0 (37,7953,18,89765)\nDiscard\n"), String::npos);
  // The page that was begun is still closed with FinishPage, so a filter can rely on the pair.
  // After that comes Discard in place of Finish, and the remaining page is not started.
  EXPECT_EQ(failing.calls.find(u"Finish\n"), String::npos);
  EXPECT_EQ(failing.calls.find(u"StartPage 1"), String::npos);
  ASSERT_EQ(report_->Errors()->Count(), 1);
  EXPECT_EQ(report_->Errors()->Strings(0), u"disk full");
  EXPECT_FALSE(pages_->Export(nullptr));
}

// Only an empty page list means every page: one that names no page of the
// report is refused before the filter starts.
TEST_F(PreparedFileTest, APageListThatNamesNoPageExportsNothing) {
  pages_->Clear();
  pages_->AddSourcePage(page_);
  for (int i = 0; i < 2; ++i) {
    pages_->AddPage(page_);
    pages_->AddObject(band_);
  }
  pages_->Finish();
  ASSERT_EQ(pages_->Count(), 2);
  // This mode lets the refusal reach EXPECT_THROW as an exception instead of being collected
  // silently.
  report_->EngineOptions()->SetNewSilentMode(simReThrow);
  struct Case {
    const char16_t* list;
    const char16_t* pages;  // the pages the filter saw; nullptr: refused
  };
  // The report has two pages. "9,2" drops the 9 and exports page 2, while "7-9" and "3-" lie past
  // the end and "3-1" runs backwards, so those lists select nothing and are refused.
  const Case cases[] = {
      {u"", u"StartPage 0 StartPage 1 "}, {u"2", u"StartPage 1 "},     {u"9,2", u"StartPage 1 "},
      {u"7-9", nullptr},                 {u"3-1", nullptr},             {u"3-", nullptr},
      {u"9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.list));
    RecordingFilter filter;
    filter.SetPageNumbers(c.list);
    if (c.pages == nullptr) {
      EXPECT_THROW(pages_->Export(&filter), platform::Exception);
      // An empty log shows that the refusal came before Start, so a filter has not yet created any
      // output by then.
      EXPECT_EQ(filter.calls, u"");
      continue;
    }
    EXPECT_TRUE(pages_->Export(&filter));
    String seen;
    for (size_t at = filter.calls.find(u"StartPage "); at != String::npos; at = filter.calls.find(u"StartPage ", at + 1)) {
      // Eleven characters are "StartPage " and one digit, which is enough because the indexes here
      // are 0 and 1.
      seen += filter.calls.substr(at, 11) + u" ";
    }
    EXPECT_EQ(seen, c.pages);
  }
}

// A picture given an empty bitmap keeps its page: it is stored, read back
// with the size it had, and draws nothing, before and after a save.
TEST_F(PreparedFileTest, APictureWithAnEmptyBitmapLeavesItsPageShown) {
  // Besides 0 by 0, bitmaps with a single zero side are tried, because their other side has to
  // survive storing and loading.
  const std::pair<int, int> sizes[] = {{0, 0}, {5, 0}, {0, 3}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // A normal picture is stored next to the empty one, to show that the empty one does not
    // disturb how other pictures are found again.
    auto* good = new TqvxPictureView(band_);
    good->SetName(u"Good");
    good->SetBounds(300, 0, 20, 20);
    good->Picture()->Bitmap()->SetSize(2, 2);
    auto* empty = new TqvxPictureView(band_);
    empty->SetName(u"Empty");
    empty->SetBounds(400, 0, 20, 20);
    empty->Picture()->Bitmap()->SetSize(width, height);
    pages_->Clear();
    pages_->AddSourcePage(page_);
    pages_->AddPage(page_);
    pages_->AddObject(band_);
    pages_->Finish();
    // The prepared pages no longer need the source objects. Removing them keeps the band free of a
    // second Good and Empty in the next round.
    delete good;
    delete empty;
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    // The same checks run on the store in memory and on its copy loaded from a saved file. The
    // second report is declared outside the loop because it has to outlive the copy it holds.
    for (TqvxPreviewPages* pages : {pages_, SavedAndLoaded(pages_, other.get())}) {
      TqvxReportPage* page = nullptr;
      ASSERT_NO_THROW(page = pages->PageAt(0));
      ASSERT_NE(page, nullptr);
      auto* shown = dynamic_cast<TqvxPictureView*>(page->FindObject(u"Empty"));
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->Picture()->Width(), width);
      EXPECT_EQ(shown->Picture()->Height(), height);
      EXPECT_EQ(dynamic_cast<TqvxPictureView*>(page->FindObject(u"Good"))->Picture()->Width(), 2);
      EXPECT_NO_THROW((void)Drawing(pages, 0));
    }
  }
}

// A picture whose bytes in the file were cut short loads as an empty
// picture, as one numbered past the cache does: the page with its texts is
// still rebuilt and drawn.
TEST_F(PreparedFileTest, APictureCutShortInAFileLeavesItsPageShown) {
  auto* picture = new TqvxPictureView(band_);
  picture->SetName(u"Photo");
  picture->SetBounds(300, 0, 20, 20);
  picture->Picture()->Bitmap()->SetSize(8, 8);
  pages_->Clear();
  pages_->AddSourcePage(page_);
  pages_->AddPage(page_);
  pages_->AddObject(band_);
  pages_->Finish();
  delete picture;
  const std::string xml = Saved(pages_);
  // Finds the picture data in the saved XML: the text between the quotes of the first stream
  // attribute.
  const size_t start = xml.find("stream=\"") + std::strlen("stream=\"");
  const size_t length = xml.find('"', start) - start;
  // Makes sure that the cuts below really shorten the data; the second one keeps 40 characters.
  ASSERT_GT(length, 200u);
  // Bytes kept: the signature alone, part of the header, half the picture.
  for (const size_t kept : {size_t{2}, size_t{20}, length / 4}) {
    SCOPED_TRACE(kept);
    // A byte takes two characters in the file, so the text is cut at 2 * kept. For length / 4
    // bytes that is half of the text. The closing quote and the rest of the file stay, so the XML
    // itself remains well formed.
    const std::string cut = xml.substr(0, start + 2 * kept) + xml.substr(start + length);
    platform::TMemoryStream input;
    input.WriteBuffer(cut.data(), static_cast<int64_t>(cut.size()));
    input.SetPosition(0);
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
    loaded->LoadFromStream(input, false);
    TqvxReportPage* page = nullptr;
    ASSERT_NO_THROW(page = loaded->PageAt(0));
    ASSERT_NE(page, nullptr);
    // The picture object is still on the page, but without a graphic.
    EXPECT_EQ(dynamic_cast<TqvxPictureView*>(page->FindObject(u"Photo"))->Picture()->Graphic(), nullptr);
    EXPECT_NE(Describe(page).find(u"Qty \"x\" & <y>"), String::npos);
    EXPECT_NO_THROW((void)Drawing(loaded, 0));
  }
}

// Changes one reference or number in a sound file and expects the whole file to be refused, with
// no page or source page left behind from a partial load.
TEST_F(PreparedFileTest, BadIndexesInAFileLoadNothing) {
  const std::string xml = Saved(pages_);
  struct Case {
    const char* from;
    const char* to;
  };
  // The file has one page and one source page, so page 7, source page 9 and an anchor on page 3
  // point nowhere. The other cases break the form of a name or give a paper size that is text,
  // negative or far too large.
  for (const Case& c : {Case{"<page0", "<page7"}, Case{"</page0", "</page7"}, Case{"name=\"Page0.", "name=\"Page9."},
                        Case{"name=\"Page0.", "name=\"Xyzw0."}, Case{"name=\"Page0.", "name=\"Page+0."},
                        Case{"<previewpages>", "<anchors><item text=\"a\" page=\"3\" top=\"0\"/></anchors><previewpages>"},
                        Case{"<page0", "<page0 PaperWidth=\"100\" PaperHeight=\"tall\""},
                        Case{"<page0", "<page0 PaperWidth=\"-5\" PaperHeight=\"100\""},
                        Case{"<page0", "<page0 PaperWidth=\"100\" PaperHeight=\"1e300\""}}) {
    std::string bad = xml;
    // The search goes on behind the inserted text. Some replacements contain the pattern they
    // replace, as "<page0" does in "<page0 PaperWidth=...", and would otherwise be found again
    // without end.
    for (size_t at = bad.find(c.from); at != std::string::npos; at = bad.find(c.from, at + std::strlen(c.to)))
      bad.replace(at, std::strlen(c.from), c.to);
    SCOPED_TRACE(c.to);
    // Fails if the pattern was not in the file, since the case would then test an unchanged file.
    ASSERT_NE(bad, xml);
    platform::TMemoryStream input;
    input.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
    input.SetPosition(0);
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
    EXPECT_THROW(loaded->LoadFromStream(input, false), TqvxInvalidXMLException);
    EXPECT_EQ(loaded->Count(), 0);
    EXPECT_EQ(loaded->SourcePageCount(), 0);
  }
  // A file that cannot be opened gives false, and the page shown before stays.
  EXPECT_FALSE(pages_->LoadFromFile(u"/nonexistent/file.qp3", false));
  EXPECT_EQ(pages_->Count(), 1);
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// Two prepared pages: "First" and "Second".
class TwoPagesTest : public PreparedFileTest {
 protected:
  void SetUp() override {
    PreparedFileTest::SetUp();
    // Drops the two-row page of the base fixture, so that each page here holds one band with its
    // own text.
    pages_->Clear();
    pages_->AddSourcePage(page_);
    for (const char16_t* text : {u"First", u"Second"}) {
      pages_->AddPage(page_);
      memo_->SetText(text);
      pages_->AddObject(band_);
    }
    pages_->Finish();
  }
  static bool Shows(TqvxReportPage* page, const String& text) {
    return page != nullptr && Describe(page).find(text) != String::npos;
  }
  // The store saved, its <previewpages> content replaced by `pages`.
  std::string FileWithPages(const std::string& pages) {
    // Everything outside the page list is kept, including the dictionary and source pages, so
    // replacement pages may use names such as page0 and b1.
    const std::string xml = Saved(pages_);
    const size_t from = xml.find("<previewpages>") + std::strlen("<previewpages>");
    const size_t to = xml.find("</previewpages>");
    return xml.substr(0, from) + pages + xml.substr(to);
  }
};

TEST_F(TwoPagesTest, DeletingOrInsertingAPageDropsThePagesRebuiltBefore) {
  // Both pages are rebuilt first, so they are in the cache when the store changes. A cache kept by
  // index would otherwise still show "First" at index 0 after the delete.
  ASSERT_TRUE(Shows(pages_->PageAt(0), u"First"));
  ASSERT_TRUE(Shows(pages_->PageAt(1), u"Second"));
  pages_->DeletePage(0);
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_TRUE(Shows(pages_->PageAt(0), u"Second"));
  pages_->AddEmptyPage(0);
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(pages_->PageAt(0)->ObjectCount(), 0);
  EXPECT_TRUE(Shows(pages_->PageAt(1), u"Second"));
  // Outside the pages nothing happens.
  pages_->DeletePage(5);
  // The index must name an existing page or the call is ignored: 5 is past the end and -1 before
  // the start.
  pages_->AddEmptyPage(-1);
  EXPECT_EQ(pages_->Count(), 2);
}

// A page inserted before a page written whole (changed in the preview,
// or gone on to the right of an endless page) is of that page's paper:
// it was of the default paper, whatever the report's.
TEST_F(TwoPagesTest, AnInsertedPageHasThePaperOfThePageItPrecedes) {
  TqvxReportPage* wide = pages_->PageAt(1);
  wide->SetSizeAndDimensions(256, 297, 120);
  // Stores the changed page as a whole, with its own paper size, instead of as a reference to the
  // source page.
  pages_->ModifyPage(1, wide);
  const platform::TPoint size = pages_->PageSizeAt(1);
  // The width is 297 mm, or 1122.52 pixels, rounded to 1123. The default paper is 794 wide, so the
  // two can't be confused.
  ASSERT_EQ(size.X, std::lround(297 * static_cast<double>(qv01cm)));
  pages_->AddEmptyPage(1);
  ASSERT_EQ(pages_->Count(), 3);
  EXPECT_EQ(pages_->PageAt(1)->ObjectCount(), 0);
  EXPECT_EQ(pages_->PageSizeAt(1).X, size.X);
  EXPECT_EQ(pages_->PageSizeAt(1).Y, size.Y);
  EXPECT_TRUE(Shows(pages_->PageAt(2), u"Second"));
  // The inserted page must also keep its size in the file, not just in the page rebuilt in memory.
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
  EXPECT_EQ(loaded->PageSizeAt(1).X, size.X);
  EXPECT_EQ(loaded->PageAt(1)->ObjectCount(), 0);
}

// Anchors and outline entries move with their pages, so that the store saved
// after a page was deleted or inserted opens again.
TEST_F(TwoPagesTest, AnchorsAndOutlineFollowDeletedAndInsertedPages) {
  // What pointed to a deleted page goes to a page that still exists. With page 1 deleted its entry
  // falls back to page 0; with page 0 deleted its own entry stays at 0 and that of page 1 moves
  // down to 0.
  struct Case {
    const char* what;
    bool insert;
    int index;
    int first_page;   // where the anchor and entry of page 0 are afterwards
    int second_page;  // of page 1
  };
  const Case cases[] = {
      {"the last page deleted", false, 1, 0, 0},
      {"the first page deleted", false, 0, 0, 0},
      {"a page inserted before the second", true, 1, 0, 2},
  };
  for (const Case& c : cases) {
    // Builds a new report for each case. This replaces report_ and with it the tree, so item
    // pointers such as anchors have to be fetched after this call.
    SetUp();
    SCOPED_TRACE(c.what);
    TqvxXMLItem* anchors = Root()->FindItem(u"anchors");
    outline_->LevelRoot();
    for (int page = 0; page < 2; ++page) {
      TqvxXMLItem* anchor = anchors->Add();
      anchor->SetName(u"item");
      anchor->SetText(u"text=\"p" + platform::IntToStr(page) + u"\" page=\"" + platform::IntToStr(page) +
                      u"\" top=\"7\"");
      // The outline entry takes its page from the current page, so that is set first. LevelUp then
      // returns to the root, which keeps the two entries side by side.
      pages_->SetCurPage(page);
      outline_->AddItem(u"p" + platform::IntToStr(page), 7);
      outline_->LevelUp();
    }
    if (c.insert) {
      pages_->AddEmptyPage(c.index);
    } else {
      pages_->DeletePage(c.index);
    }
    platform::TMemoryStream stream;
    pages_->SaveToStream(stream);
    stream.SetPosition(0);
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    auto* loaded = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
    ASSERT_NO_THROW(loaded->LoadFromStream(stream, false));
    ASSERT_EQ(loaded->Count(), pages_->Count());
    // The table holds indexes from 0 and GetAnchorPage counts from 1, hence the + 1. Outline pages
    // are compared directly.
    EXPECT_EQ(loaded->GetAnchorPage(u"p0"), c.first_page + 1);
    EXPECT_EQ(loaded->GetAnchorPage(u"p1"), c.second_page + 1);
    TqvxCustomOutline* outline = loaded->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      String text;
      int page = -1;
      int top = 0;
      outline->GetItem(i, text, page, top);
      EXPECT_EQ(page, i == 0 ? c.first_page : c.second_page) << i;
    }
  }
}

// A page item names a source page or a printable page class; objects are
// aliases or band and view classes. Anything else is refused before the
// pages shown are touched.
TEST_F(TwoPagesTest, AFileWithAnotherClassAsPageOrObjectIsRefusedAndThePagesStay) {
  const String first = Describe(pages_->PageAt(0));
  struct Case {
    const char* why;
    const char* pages;
  };
  const Case cases[] = {
      {"the data page", "<TqvxDataPage/>"},
      {"a dialog page", "<TqvxDialogPage/>"},
      {"a text object", "<TqvxMemoView Text=\"x\"/>"},
      {"a band", "<TqvxMasterData/>"},
      {"a report", "<TqvxReport/>"},
      {"a dataset component", "<TqvxDBDataSet/>"},
      {"a window control", "<TButton/>"},
      {"no class at all", "<TqvxNothing/>"},
      {"a report inside a page", "<TqvxReportPage><TqvxReport/></TqvxReportPage>"},
      {"a page inside a page", "<page0><TqvxReportPage/></page0>"},
      {"the data page inside a band", "<page0><b1><TqvxDataPage/></b1></page0>"},
      {"a dataset on a page", "<TqvxReportPage><TqvxUserDataSet/></TqvxReportPage>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The bad item follows a valid page, so a loader that took over pages as it read them would
    // already have replaced the ones shown.
    const std::string xml = FileWithPages(std::string("<page0/>") + c.pages);
    platform::TMemoryStream input;
    input.WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
    input.SetPosition(0);
    EXPECT_THROW(pages_->LoadFromStream(input, false), TqvxInvalidXMLException);
    ASSERT_EQ(pages_->Count(), 2);
    EXPECT_EQ(Describe(pages_->PageAt(0)), first);
    EXPECT_TRUE(Shows(pages_->PageAt(1), u"Second"));
  }
  // The prepared-report files of the fuzz corpus are refused the same way.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KVD_REPORT_FILE_CORPUS)) {
    if (entry.path().extension() != ".qp3") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++files;
    platform::TFileStream file(platform::Utf8ToString(entry.path().string()), platform::fmOpenRead);
    EXPECT_THROW(pages_->LoadFromStream(file, false), TqvxInvalidXMLException);
    EXPECT_EQ(pages_->Count(), 2);
  }
  // Guards against a corpus folder that is empty or has no matching files, in which case the loop
  // would pass without testing anything.
  EXPECT_GE(files, 3);
  // A whole page of bands and views loads.
  const std::string good = FileWithPages(
      "<TqvxReportPage><TqvxMasterData Name=\"B\"><TqvxMemoView Name=\"M\" Text=\"Whole\"/></TqvxMasterData>"
      "</TqvxReportPage>");
  platform::TMemoryStream input;
  input.WriteBuffer(good.data(), static_cast<int64_t>(good.size()));
  input.SetPosition(0);
  pages_->LoadFromStream(input, false);
  // An accepted file replaces the two pages shown rather than being added to them.
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_TRUE(Shows(pages_->PageAt(0), u"Whole"));
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// A page with mirrored margins: the second page draws its objects from the
// right margin's width, and the cached page keeps its own margins.
TEST(PreparedPageDrawing, MirroredMarginsShiftEvenPagesAndAreRestored) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  TqvxReport report(nullptr);
  auto* pages = static_cast<TqvxPreviewPages*>(report.PreviewPages());
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  page->SetLeftMargin(10);
  page->SetRightMargin(30);
  page->SetMirrorMargins(true);
  auto* band = new TqvxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 0, 300, 30);
  auto* memo = new TqvxMemoView(band);
  memo->SetName(u"Memo1");
  memo->SetBounds(0, 0, 20, 20);
  // Red on a white background makes the place of the text object readable from single pixels.
  memo->SetColor(platform::clRed);
  pages->Clear();
  pages->AddSourcePage(page);
  for (int i = 0; i < 2; ++i) {
    pages->AddPage(page);
    pages->AddObject(band);
  }
  pages->Finish();
  // The object is 20 pixels wide and starts at the margin. A left margin of 10 mm puts it at about
  // 38 to 58, probed at 47; the right margin's 30 mm puts it at about 113 to 133, probed at 123.
  // The ranges don't overlap, so each probe answers for one margin.
  const int at_left = static_cast<int>(10 * qv01cm) + 10;   // inside the memo beside the left margin
  const int at_right = static_cast<int>(30 * qv01cm) + 10;  // ... beside the right margin's width
  struct Case {
    int index;
    bool red_at_left;
    bool red_at_right;
  } cases[] = {{0, true, false}, {1, false, true}};
  for (const Case& c : cases) {
    platform::TBitmap bitmap;
    bitmap.SetSize(900, 200);
    bitmap.Canvas()->Brush()->SetColor(platform::clWhite);
    // Painted white first, so that the result doesn't depend on what a new bitmap contains.
    bitmap.Canvas()->FillRect({0, 0, 900, 200});
    pages->DrawPage(c.index, bitmap.Canvas(), 1, 1, 0, 0);
    EXPECT_EQ(bitmap.GetPixel(at_left, 10) == platform::clRed, c.red_at_left) << c.index;
    EXPECT_EQ(bitmap.GetPixel(at_right, 10) == platform::clRed, c.red_at_right) << c.index;
    EXPECT_EQ(pages->PageAt(c.index)->LeftMargin(), 10) << c.index;
    EXPECT_EQ(pages->PageAt(c.index)->RightMargin(), 30) << c.index;
  }
}

}  // namespace
}  // namespace report::engine_test
