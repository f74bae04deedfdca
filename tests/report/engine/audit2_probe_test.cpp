// Probes, disabled (run with --gtest_also_run_disabled_tests): outline
// entries and anchors added at the report's start, in double passes,
// appended runs and saved files. They print what they find. Shown:
// StartEntriesOfAnAppendedRun: a run appended to earlier pages points its
// start entries and anchors at the earlier run's last page (and that run's
// last CurY); StoppedFirstPass: a save of the emptied store drops the start
// entries from the store itself; PassEntriesBelowAnEarlierEntry: entries a
// host nests below an earlier, not last, entry stay and the later entry
// goes; DictionarySourceNames: "page0." in another letter case is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/memory_stream.h"
#include "tests/report/engine/final_pass_report.h"

namespace report::engine_test {
namespace {

class Audit2Probe : public FinalPassReportTest {
 protected:
  TqvxPreviewPages* Store() { return dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages()); }
  std::string Tree() { return OutlineTree(Store()->Outline()); }
  std::string RootChildren(TqvxPreviewPages* pages) {
    platform::TMemoryStream stream;
    pages->SaveToStream(stream);
    std::string out;
    TqvxXMLItem* root = pages->XMLDoc()->Root();
    for (int i = 0; i < root->Count(); ++i) out += Utf8(root->ItemAt(i)->Name()) + " ";
    return out;
  }
};

const char16_t* kStartScript =
    u"procedure Start(Sender: TObject); begin Outline.AddItem('Start'); Outline.LevelUp; "
    u"Engine.AddAnchor('Top'); Set('p', Engine.GetAnchorPage('TOP')); end;\n"
    u"procedure Stop(Sender: TObject); begin end;\n"
    u"procedure MBefore(Sender: TObject); begin Outline.AddItem('row' + IntToStr(<Line#>)); "
    u"Engine.AddAnchor('row' + IntToStr(<Line#>)); Outline.LevelUp; end;\n"
    u"begin end.\n";

// Single pass, double pass, double pass run again (grows): same tree, one
// start entry, anchors 1 + 60, the file opens with the same tree.
TEST_F(Audit2Probe, DISABLED_StartEntriesAcrossPasses) {
  std::string single;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Build(u"PascalScript", kStartScript, mode == 2);
    report_->EngineOptions()->SetDoublePass(mode > 0);
    PrepareBuilt();
    ASSERT_TRUE(prepared_) << errors_;
    if (mode == 2) EXPECT_GT(final_passes_, 1);
    const std::string tree = Tree();
    std::printf("mode %d pages %d anchors %d p=%s tree head: %s\n", mode, Store()->Count(),
                Store()->GetAnchorCurPosition() + 1, Var(u"p").c_str(), tree.substr(0, 80).c_str());
    EXPECT_EQ(Store()->GetAnchorCurPosition() + 1, 61);
    EXPECT_EQ(Store()->GetAnchorPage(u"tOP"), 1);
    EXPECT_EQ(tree.rfind(" Start@0,0", 0), 0u);
    EXPECT_EQ(tree.find("Start@", 2), std::string::npos);
    if (mode == 0) single = tree;
    else if (mode == 1) EXPECT_EQ(tree, single);
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    TqvxPreviewPages* loaded = nullptr;
    ASSERT_NO_THROW(loaded = SavedAndLoaded(Store(), other.get()));
    EXPECT_EQ(OutlineTree(loaded->Outline()), tree);
    EXPECT_EQ(loaded->GetAnchorCurPosition() + 1, 61);
  }
}

// Order of the root's children in a saved file.
TEST_F(Audit2Probe, DISABLED_RootOrderOfASavedFile) {
  for (bool double_pass : {false, true}) {
    for (bool anchors : {false, true}) {
      Build(u"PascalScript",
            anchors ? kStartScript
                    : u"procedure Start(Sender: TObject); begin end;\n"
                      u"procedure Stop(Sender: TObject); begin end;\n"
                      u"procedure MBefore(Sender: TObject); begin end;\nbegin end.\n",
            false);
      report_->EngineOptions()->SetDoublePass(double_pass);
      PrepareBuilt();
      ASSERT_TRUE(prepared_) << errors_;
      std::printf("double %d anchors %d: %s\n", double_pass, anchors, RootChildren(Store()).c_str());
    }
  }
}

// A run appended to the pages of an earlier one: where its start entries
// point, and a double pass keeps them once.
TEST_F(Audit2Probe, DISABLED_StartEntriesOfAnAppendedRun) {
  for (bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass);
    Build(u"PascalScript", kStartScript, false);
    report_->EngineOptions()->SetDoublePass(double_pass);
    PrepareBuilt();
    ASSERT_TRUE(prepared_) << errors_;
    const int first = Store()->Count();
    prepared_ = report_->PrepareReport(false);
    ASSERT_TRUE(prepared_);
    std::string roots;
    Store()->Outline()->LevelRoot();
    for (int i = 0; i < Store()->Outline()->Count(); ++i) {
      const auto [text, page, top] = OutlineEntryAt(Store()->Outline(), i);
      if (text == "Start") roots += text + "@" + std::to_string(page) + "," + std::to_string(top) + " ";
    }
    std::printf("double %d first run pages %d, now %d; start entries: %s; anchors %d; Top page %d\n",
                double_pass, first, Store()->Count(), roots.c_str(), Store()->GetAnchorCurPosition() + 1,
                Store()->GetAnchorPage(u"Top"));
    if (TqvxXMLItem* a = Store()->FindAnchor(u"Top")) std::printf("  last Top anchor: %s\n", Utf8(a->Text()).c_str());
    EXPECT_EQ(Store()->GetAnchorCurPosition() + 1, 122);
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    ASSERT_NO_THROW(SavedAndLoaded(Store(), other.get()));
  }
}

// A first pass stopped by the script: what stays, and a save.
TEST_F(Audit2Probe, DISABLED_StoppedFirstPass) {
  Build(u"PascalScript",
        u"procedure Start(Sender: TObject); begin Outline.AddItem('Start'); Outline.LevelUp; "
        u"Engine.AddAnchor('Top'); end;\n"
        u"procedure Stop(Sender: TObject); begin end;\n"
        u"procedure MBefore(Sender: TObject); begin if <Line#> = 40 then Engine.StopReport; end;\n"
        u"begin end.\n",
        false);
  report_->EngineOptions()->SetDoublePass(true);
  PrepareBuilt();
  std::printf("prepared %d pages %d anchors %d tree %s\n", prepared_, Store()->Count(),
              Store()->GetAnchorCurPosition() + 1, Tree().c_str());
  auto other = std::make_unique<TqvxRowReport>(nullptr);
  TqvxPreviewPages* loaded = nullptr;
  EXPECT_NO_THROW(loaded = SavedAndLoaded(Store(), other.get()));
  std::printf("after save: tree %s anchors %d\n", Tree().c_str(), Store()->GetAnchorCurPosition() + 1);
}

}  // namespace
}  // namespace report::engine_test

#include "report/model/memo_view.h"

namespace report::engine_test {
namespace {

class Audit2StoreProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEngineTestObjects();
    RegisterReportEngine();
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    page_ = new TqvxReportPage(report_.get());
    page_->SetName(u"Page1");
    band_ = AddBandTo<TqvxMasterData>(page_, u"MasterData1", 20, 30, 700);
    memo_ = AddTextTo(band_, u"Memo1", u"", 10, 0, 100, 20);
    pages_->Initialize();
    pages_->AddSourcePage(page_);
  }
  std::string Bytes() {
    platform::TMemoryStream stream;
    pages_->SaveToStream(stream);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
  }
  static std::string Load(const std::string& data) {
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    auto* target = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
    platform::TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    stream.SetPosition(0);
    try {
      target->LoadFromStream(stream, false);
    } catch (const platform::Exception& e) {
      return "refused: " + Utf8(e.Message());
    }
    TqvxReportPage* p = target->PageAt(0);
    std::string texts;
    for (int i = 0; p != nullptr && i < p->ObjectCount(); ++i)
      for (int k = 0; k < p->ObjectAt(i)->ObjectCount(); ++k)
        if (auto* m = dynamic_cast<TqvxMemoView*>(p->ObjectAt(i)->ObjectAt(k))) texts += Utf8(m->Text()) + "|";
    return "loaded " + texts;
  }
  std::unique_ptr<TqvxRowReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  TqvxReportPage* page_ = nullptr;
  TqvxMasterData* band_ = nullptr;
  TqvxMemoView* memo_ = nullptr;
};

// Dictionary source names in other spellings.
TEST_F(Audit2StoreProbe, DISABLED_DictionarySourceNames) {
  pages_->AddPage(page_);
  memo_->SetText(u"row");
  pages_->AddObject(band_);
  pages_->Finish();
  const std::string bytes = Bytes();
  for (const char* name : {"Page0.Memo1", "page0.Memo1", "PAGE0.Memo1", "Page00.Memo1", "Page0.memo1",
                           "Page 0.Memo1", "Page0.Memo1.x", "Page0."}) {
    std::string changed = bytes;
    changed.replace(changed.find("Page0.Memo1\""), 11, name);
    std::printf("%-14s %s\n", name, Load(changed).c_str());
  }
}

// A host moving into an earlier entry before a double pass's first pass.
TEST_F(Audit2StoreProbe, DISABLED_PassEntriesBelowAnEarlierEntry) {
  TqvxCustomOutline* outline = pages_->Outline();
  outline->LevelRoot();
  outline->AddItem(u"A", 0);
  outline->LevelUp();
  outline->AddItem(u"B", 0);
  outline->LevelUp();
  pages_->BeginPass();
  pages_->AddPage(page_);
  outline->LevelRoot();
  outline->LevelDown(0);
  outline->AddItem(u"pass", 0);
  pages_->SetCurPage(pages_->Count() - 1);
  pages_->ClearFirstPassPages();
  std::printf("after clearing the first pass: %s\n", OutlineTree(outline).c_str());
}

}  // namespace
}  // namespace report::engine_test
