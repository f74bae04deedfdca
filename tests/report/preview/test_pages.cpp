// The stand-in engine and the test report.
#include "tests/report/preview/test_pages.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/core/numconv.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/register.h"
#include "report/preview/preview_form.h"

namespace report::preview_test {

using platform::String;

PLATFORM_CLASS_INFO(TFakeEngine) {}

// Callers change the count through the reference, and the change lasts for later runs in the same
// process.
int& TFakeEngine::PageCount() {
  static int count = 3;
  return count;
}

namespace {

void AddPages(TqvxReport* report, int count, const std::function<bool(int)>& stop) {
  auto* pages = static_cast<TqvxPreviewPages*>(report->PreviewPages());
  auto* page = static_cast<TqvxReportPage*>(report->FindObject(u"Page1"));
  auto* band = static_cast<TqvxBand*>(report->FindObject(u"MasterData1"));
  auto* memo = static_cast<TqvxMemoView*>(report->FindObject(u"Memo1"));
  auto* needle = static_cast<TqvxMemoView*>(report->FindObject(u"Memo2"));
  // Emptying the store first lets the same report be filled again without piling up pages.
  pages->Clear();
  pages->AddSourcePage(page);
  for (int i = 1; i <= count; ++i) {
    pages->AddPage(page);
    pages->Outline()->LevelRoot();
    pages->Outline()->AddItem(u"Row " + platform::IntToStr(i), 40);
    // The same two memos serve every page, so their text must be set before the band is added.
    // With three pages, only page 2 gets the needle.
    memo->SetText(u"Row " + platform::IntToStr(i));
    needle->SetText(i % 2 == 0 ? u"Needle" : u"Hay");
    pages->AddObject(band);
    // Asked after the page is complete, so a stopped run keeps that page and still reaches Finish.
    if (stop(i)) break;
  }
  pages->Finish();
}

}  // namespace

bool TFakeEngine::Run() {
  SetRunning(true);
  SetFinalPass(true);
  // The store reports the progress: the start, every page, the end.
  PreviewPages()->Initialize();
  AddPages(Report(), PageCount(), [this](int) { return Report()->Terminated(); });
  SetRunning(false);
  return !Report()->Terminated();
}

void RegisterPreviewTestObjects() {
  static const bool done = [] {
    RegisterReportModel();
    RegisterReportEngine();
    RegisterReportPreview();
    platform::RegisterClasses({TFakeEngine::StaticClass()});
    RealEngineClass() = qvxEngineClass();
    qvxEngineClass() = [](TqvxReport* report) { return std::make_unique<TFakeEngine>(report); };
    return true;
  }();
  (void)done;
}

TqvxEngineFactory& RealEngineClass() {
  // Empty until registration stores the previous factory here.
  static TqvxEngineFactory factory;
  return factory;
}

std::unique_ptr<TqvxReport> MakeReport() {
  auto report = std::make_unique<TqvxReport>(nullptr);
  auto* page = new TqvxReportPage(report.get());
  page->SetName(u"Page1");
  auto* band = new TqvxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 20, 700, 80);
  auto* memo = new TqvxMemoView(band);
  memo->SetName(u"Memo1");
  memo->SetBounds(10, 0, 200, 20);
  auto* needle = new TqvxMemoView(band);
  needle->SetName(u"Memo2");
  // Relative to the band: 40 plus a height of 20 ends at 60, within the band's 80.
  needle->SetBounds(300, 40, 200, 20);
  return report;
}

void FillPages(TqvxReport* report, int count) {
  AddPages(report, count, [](int) { return false; });
}

}  // namespace report::preview_test
