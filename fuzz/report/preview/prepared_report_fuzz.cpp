// Opens arbitrary bytes as a prepared-report file the way the preview's Open
// does: a file is refused with an exception of the class library (the shown
// pages kept) or accepted, and then its pages are laid out, painted and
// walked, its outline shown; never a crash or a hang. One preview window
// (offscreen) serves every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/classes/file_stream.h"
#include "platform/core/exception.h"
#include "platform/ui/application.h"
#include "report/engine/preview_pages.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/preview/preview.h"
#include "report/preview/preview_form.h"
#include "report/preview/preview_workspace.h"

namespace {

report::TqvxPreview* OpenPreview() {
  platform::Application().Initialize();
  report::RegisterReportEngine();
  report::RegisterReportPreview();
  auto* report = new report::TqvxReport(nullptr);  // lives as long as the process
  report->EngineOptions()->SetNewSilentMode(report::simSilent);
  report->PreviewOptions()->Modal = false;
  report->PreviewOptions()->Maximized = false;
  report->ShowPreparedReport();
  auto* form = static_cast<report::TqvxPreviewForm*>(report->PreviewForm());
  form->SetBounds(0, 0, 640, 480);
  platform::Application().ProcessMessages();
  return form->Preview();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static report::TqvxPreview* const preview = OpenPreview();
  const char* const path = "prepared_report_fuzz.qp3";
  {
    platform::TFileStream file(u"prepared_report_fuzz.qp3", platform::fmCreate);
    file.WriteBuffer(data, static_cast<int64_t>(size));
  }
  try {
    preview->LoadFromFile(u"prepared_report_fuzz.qp3");
  } catch (const platform::Exception&) {
    // Refused: the message is what the preview shows; the old pages stay.
  }
  try {
    for (int page = 1; page <= preview->PageCount() && page <= 4; ++page) {
      preview->SetPageNo(page);
      preview->Workspace()->Repaint();
    }
    preview->Thumbnail()->Repaint();
  } catch (const platform::Exception&) {
    // A page that cannot be rebuilt is reported where it is drawn.
  }
  platform::Application().ProcessMessages();
  std::remove(path);
  return 0;
}
