// Prepared pages over two passes: a report appended to a page the preview
// moved to the temporary file, and anchors of a first pass that made more
// pages than the final one.
#include <gtest/gtest.h>

#include <string>

#include "platform/classes/memory_stream.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class DoublePassPagesTest : public EngineTest {};

// Report A is previewed (its last page, dropped from a one-page cache,
// goes to the temporary file) and a double-pass report appended to it:
// the objects the first pass took off A's last page were all of them.
TEST_F(DoublePassPagesTest, ADoublePassAppendedToAPageInTheTemporaryFileKeepsThatPagesRows) {
  for (const bool unloaded : {false, true}) {
    SCOPED_TRACE(unloaded ? "unloaded" : "loaded");
    NewReport();
    report_->EngineOptions()->SetUseFileCache(true);
    report_->PreviewOptions()->PagesInCache = 1;
    AddRowsMaster(u"M", 40, 100);
    rows_->SetRangeEndCount(10);
    Prepare();
    ASSERT_EQ(pages_->Count(), 4);
    EXPECT_EQ(FirstText(pages_->PageAt(3)->ObjectAt(0)), "10");
    if (unloaded) {
      (void)pages_->PageAt(0);
      ASSERT_FALSE(pages_->PagesItem()->ItemAt(3)->Loaded());
    }
    report_->EngineOptions()->SetDoublePass(true);
    ASSERT_TRUE(report_->PrepareReport(false));
    ASSERT_EQ(pages_->Count(), 8);
    TqvxReportPage* last_of_first = pages_->PageAt(3);
    ASSERT_EQ(last_of_first->ObjectCount(), 1);
    EXPECT_EQ(FirstText(last_of_first->ObjectAt(0)), "10");
    EXPECT_EQ(FirstText(pages_->PageAt(7)->ObjectAt(0)), "10");
  }
}

// Rows 40 high in the first pass and 10 in the final one add an anchor
// each: the first pass's pointed at pages the report no longer has, and
// the saved file was refused ("Invalid file format"). The final pass
// still finds the anchors of rows it has not printed yet, on the page they
// print on: having other pages than the first pass, it runs again with
// the anchors of the final pass before it (the first pass's said 3).
TEST_F(DoublePassPagesTest, AnchorsOfAFirstPassWithMorePagesLeaveASavedFileThatOpens) {
  report_->EngineOptions()->SetDoublePass(true);
  auto* master = AddRowsMaster(u"M", 40, 40);
  rows_->SetRangeEndCount(20);
  std::string forward;
  report_->OnBeforePrint = [&](TqvxReportComponent* sender) {
    if (sender != master) return;
    const bool final_pass = report_->Engine()->FinalPass();
    master->SetHeight(final_pass ? 10 : 40);
    if (final_pass && rows_->RecNo() == 0) forward = std::to_string(pages_->GetAnchorPage(u"row19"));
    pages_->AddAnchor(u"row" + platform::IntToStr(rows_->RecNo()));
  };
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_EQ(forward, "1");
  TqvxXMLItem* anchors = pages_->XMLDoc()->Root()->FindItem(u"anchors");
  ASSERT_EQ(anchors->Count(), 20);
  EXPECT_EQ(anchors->ItemAt(19)->PropValue(u"page"), u"0");
  EXPECT_EQ(pages_->GetAnchorPage(u"row19"), 1);

  platform::TMemoryStream stream;
  pages_->SaveToStream(stream);
  TqvxPreviewPages* loaded = nullptr;
  auto other = NewTestReport(loaded);
  stream.SetPosition(0);
  ASSERT_NO_THROW(loaded->LoadFromStream(stream, false));
  EXPECT_EQ(loaded->Count(), 1);
  EXPECT_EQ(loaded->GetAnchorPage(u"row19"), 1);
}

}  // namespace
}  // namespace report::engine_test
