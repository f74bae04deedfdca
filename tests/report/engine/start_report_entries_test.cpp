// Outline entries and anchors a report's script adds at the report's start,
// before the first page, and the prepared report saved afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/memory_stream.h"
#include "tests/report/engine/final_pass_report.h"

namespace report::engine_test {
namespace {

class StartReportEntriesTest : public FinalPassReportTest {};

// They point at the first page's top (they were on page -1, the anchor's
// page read 0, and the file saved was refused on loading).
TEST_F(StartReportEntriesTest, PointAtTheFirstPageAndTheSavedFileOpens) {
  for (bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass);
    Build(u"PascalScript",
          u"procedure Start(Sender: TObject); begin Outline.AddItem('start'); Outline.LevelUp; "
          u"Engine.AddAnchor('top'); end;\n"
          u"procedure Stop(Sender: TObject); begin end;\n"
          u"procedure MBefore(Sender: TObject); begin end;\nbegin end.\n",
          false);
    report_->EngineOptions()->SetDoublePass(double_pass);
    PrepareBuilt();
    ASSERT_TRUE(prepared_) << errors_;
    auto* pages = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    ASSERT_GT(pages->Count(), 1);
    EXPECT_EQ(pages->GetAnchorPage(u"top"), 1);
    ASSERT_EQ(pages->GetAnchorCurPosition(), 0);
    EXPECT_EQ(pages->AnchorAt(0)->Text(), u"text=\"top\" page=\"0\" top=\"0\"");
    pages->Outline()->LevelRoot();
    ASSERT_EQ(pages->Outline()->Count(), 1);
    EXPECT_EQ(OutlineEntryAt(pages->Outline(), 0), std::make_tuple(std::string("start"), 0, 0));

    auto other = std::make_unique<TqvxRowReport>(nullptr);
    TqvxPreviewPages* loaded = nullptr;
    ASSERT_NO_THROW(loaded = SavedAndLoaded(pages, other.get()));
    EXPECT_EQ(loaded->Count(), pages->Count());
    EXPECT_EQ(loaded->GetAnchorPage(u"top"), 1);
    EXPECT_EQ(OutlineEntryAt(loaded->Outline(), 0), std::make_tuple(std::string("start"), 0, 0));
  }
}

// The rows' entries a script nests below its entry at the report's start
// are there once, in a double pass too (the first pass's were cleared with
// the start entry, or stayed beside the final pass's).
TEST_F(StartReportEntriesTest, EntriesBelowTheStartEntryAreThereOnce) {
  std::string single;
  for (bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass);
    Build(u"PascalScript",
          u"procedure Start(Sender: TObject); begin Outline.AddItem('start'); end;\n"
          u"procedure Stop(Sender: TObject); begin end;\n"
          u"procedure MBefore(Sender: TObject); begin Outline.AddItem('row'); Outline.LevelUp; end;\n"
          u"begin end.\n",
          false);
    report_->EngineOptions()->SetDoublePass(double_pass);
    PrepareBuilt();
    ASSERT_TRUE(prepared_) << errors_;
    auto* pages = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    std::string tree;
    std::function<void(TqvxXMLItem*, int)> walk = [&](TqvxXMLItem* parent, int depth) {
      for (int i = 0; i < parent->Count(); ++i) {
        tree += std::to_string(depth) + Utf8(parent->ItemAt(i)->PropValue(u"text")) + " ";
        walk(parent->ItemAt(i), depth + 1);
      }
    };
    walk(pages->XMLDoc()->Root()->FindItem(u"outline"), 0);
    EXPECT_EQ(tree.substr(0, 7), "0start ");
    size_t rows = 0;
    for (size_t at = tree.find("row"); at != std::string::npos; at = tree.find("row", at + 1)) ++rows;
    EXPECT_EQ(rows, 60u);
    if (!double_pass) single = tree;
    else EXPECT_EQ(tree, single);
  }
}

}  // namespace
}  // namespace report::engine_test
