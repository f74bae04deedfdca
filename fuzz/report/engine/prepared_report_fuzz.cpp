// Reads arbitrary bytes as a prepared-report file (the preview's Open):
// a file is refused with an exception of the class library or accepted,
// and an accepted file's pages are rebuilt and drawn, its outline walked;
// never a crash or a hang. One report serves every input.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "platform/graphics/bitmap.h"
#include "report/engine/preview_pages.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    report::RegisterReportEngine();
    return true;
  }();
  (void)registered;
  static auto* const shared = new report::TqvxReport(nullptr);  // lives as long as the process
  report::TqvxReport& report = *shared;
  report.EngineOptions()->SetNewSilentMode(report::simSilent);
  auto* pages = static_cast<report::TqvxPreviewPages*>(report.PreviewPages());
  pages->Clear();
  platform::TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  try {
    pages->LoadFromStream(in, false);
    platform::TBitmap bitmap;
    bitmap.SetSize(64, 64);
    for (int i = 0; i < pages->Count() && i < 4; ++i) {
      (void)pages->PageSizeAt(i);
      pages->DrawPage(i, bitmap.Canvas(), 0.05, 0.05, 0, 0);
    }
    report::TqvxCustomOutline* outline = pages->Outline();
    std::function<void(int)> walk = [&](int depth) {
      for (int i = 0; i < outline->Count() && depth < 8; ++i) {
        platform::String text;
        int page = 0;
        int top = 0;
        outline->GetItem(i, text, page, top);
        outline->LevelDown(i);
        walk(depth + 1);
        outline->LevelUp();
      }
    };
    outline->LevelRoot();
    walk(0);
  } catch (const platform::Exception&) {
    // Refused: the message is what the preview shows.
  }
  return 0;
}
