// Export of prepared pages: the pages handed to an export filter, page by
// page, with their backgrounds, bands and objects.
#include <exception>

#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/application.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/export_filter.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"

namespace report {

using platform::String;

namespace {

// What `mrOk` is to the windowing layer's dialogs.
constexpr int32_t kModalResultOk = 1;

}  // namespace

bool TqvxPreviewPages::Export(TqvxCustomExportFilter* filter) {
  copy_no_ = 0;
  if (filter == nullptr) return false;
  filter->SetReport(Report());
  filter->SetPreviewPages(this);
  if (filter->ShowDialog() && filter->ShowModal() != kModalResultOk) return false;
  // The preview keeps its page number counted from 1.
  if (filter->CurPage()) {
    filter->SetPageNumbers(Report()->Preview() != nullptr ? platform::IntToStr(CurPreviewPage()) : String(u"1"));
  }
  Report()->SetTerminated(false);
  platform::TStringList page_list;
  qvxParsePageList(filter->PageNumbers(), page_list, GetCount());
  // A list that names no page of the report is refused before any file is
  // made.
  if (!qvxCheckPageList(Report(), filter->PageNumbers(), GetCount())) return false;
  try {
    if (filter->OnBeginExport()) filter->OnBeginExport()(filter);
    // A filter that declines to start (no file to write) exported nothing.
    if (!filter->Start()) return false;
    TqvxCustomPreview* preview = Report()->Preview();
    const bool progress = filter->ShowProgress();
    std::exception_ptr failure;
    try {
      if (preview != nullptr) {
        preview->Lock();
        preview->Repaint();
      }
      if (progress) Report()->InternalOnProgressStart(ptExporting);
      for (int i = 0; i < GetCount() && !Report()->Terminated(); ++i) {
        ExportPage(filter, i, page_list);
        // Window messages run between pages, so the progress window's Cancel
        // stops the export before the next page.
        platform::Application().ProcessMessages();
        if (Report()->Progress() != nullptr && Report()->Progress()->Terminated()) Report()->SetTerminated(true);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The preview (its message hidden) and the progress window are released
    // before Finish, which runs after a complete walk or a cancel; a failed
    // export, or a failed Finish, leaves no half-written output. The first
    // error is the one reported.
    try {
      if (preview != nullptr) preview->Unlock();
      if (progress) Report()->InternalOnProgressStop(ptExporting);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (failure) {
      filter->Discard();
      std::rethrow_exception(failure);
    }
    try {
      filter->Finish();
    } catch (...) {
      filter->Discard();
      throw;
    }
  } catch (const platform::Exception& e) {
    Report()->Errors()->Clear();
    Report()->Errors()->Add(e.Message());
    qvxReportError(Report(), qvxSharedResources().Get(u"clErrors") + u"\r\n" + Report()->Errors()->Text());
    return false;
  }
  // A cancelled export wrote nothing: it did not complete.
  return !filter->Cancelled();
}

void TqvxPreviewPages::ExportPage(TqvxCustomExportFilter* filter, int index, const platform::TStrings& page_list) {
  if (index >= GetCount()) return;
  if (page_list.Count() > 0 && page_list.IndexOf(platform::IntToStr(index + 1)) < 0) return;
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  if (filter->ShowProgress()) Report()->InternalOnProgress(ptExporting, index + 1);
  ExportPageObjects(filter, page, index);
  // Without a preview nobody shows the page again.
  if (Report()->Preview() == nullptr) ClearCache();
}

void TqvxPreviewPages::ExportPageObjects(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index) {
  filter->StartPage(page, index);
  // The filter sees the page at its margins, FinishPage included; the page
  // stays in the cache and is shown again at 0.
  const bool mirror = page->MirrorMargins() && index % 2 == 1;
  page->SetLeft((mirror ? page->RightMargin() : page->LeftMargin()) * qv01cm);
  page->SetTop(page->TopMargin() * qv01cm);
  const platform::ScopeExit reset([page] {
    page->SetLeft(0);
    page->SetTop(0);
  });
  // FinishPage runs also when an object raised; the first error is the one
  // reported.
  std::exception_ptr failure;
  try {
    ExportPageContent(filter, page, index);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    filter->FinishPage(page, index);
  } catch (...) {
    if (!failure) throw;
  }
  if (failure) std::rethrow_exception(failure);
}

void TqvxPreviewPages::ExportPageContent(TqvxCustomExportFilter* filter, TqvxReportPage* page, int index) {
  {
    TqvxPictureView background(nullptr);
    background.SetName(u"_pagebackground");
    background.SetColor(page->Color());
    background.Frame()->Assign(page->Frame());
    background.SetPicture(page->BackPicture());
    background.SetStretched(true);
    background.SetKeepAspectRatio(false);
    background.SetBounds(page->Left(), page->Top(),
                         page->Width() - (page->LeftMargin() + page->RightMargin()) * qv01cm,
                         page->Height() - (page->TopMargin() + page->BottomMargin()) * qv01cm);
    filter->ExportObject(&background);
  }

  const int total_pages = GetCount();
  platform::TBitmap scratch;
  auto prepare = [&](TqvxComponent* obj) {
    auto* memo = dynamic_cast<TqvxCustomMemoView*>(obj);
    if (memo == nullptr) return;
    if (memo->Highlight()->Active()) memo->Font()->Assign(memo->Highlight()->Font());
    memo->SetTotalPages(total_pages);
    memo->SetCopyNo(1);
    memo->ExtractMacros();
    if (memo->AutoWidth()) memo->Draw(scratch.Canvas(), 1, 1, 0, 0);
  };
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* band = page->ObjectAt(i);
    if (filter->SuppressPageHeadersFooters()) {
      if (band->InheritsFrom(TqvxPageHeader::StaticClass()) && index != 0) continue;
      if (band->InheritsFrom(TqvxPageFooter::StaticClass()) && index != total_pages - 1) continue;
    }
    prepare(band);
    filter->ExportObject(band);
    for (int k = 0; k < band->ObjectCount(); ++k) {
      prepare(band->ObjectAt(k));
      filter->ExportObject(band->ObjectAt(k));
    }
  }
}

}  // namespace report
