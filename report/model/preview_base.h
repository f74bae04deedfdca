// TqvxCustomPreview, the base of the preview control that shows a report's
// prepared pages; the engine layer implements it. The report links it,
// calls Init and forwards the progress of a run to it.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

namespace report {

class TqvxCustomPreviewPages;
class TqvxReport;

enum TqvxProgressType : uint8_t { ptRunning, ptExporting, ptPrinting };

class TqvxCustomPreview : public platform::TCustomControl {
  PLATFORM_CLASS(TqvxCustomPreview, platform::TCustomControl)

 public:
  explicit TqvxCustomPreview(platform::TComponent* owner) : platform::TCustomControl(owner) {}

  virtual void Init();
  virtual void Lock();
  virtual void Unlock();
  virtual void RefreshReport();
  virtual void InternalOnProgressStart(TqvxReport* sender, TqvxProgressType progress_type, int progress);
  virtual void InternalOnProgress(TqvxReport* sender, TqvxProgressType progress_type, int progress);
  virtual void InternalOnProgressStop(TqvxReport* sender, TqvxProgressType progress_type, int progress);

  TqvxCustomPreviewPages* PreviewPages = nullptr;
  TqvxReport* Report = nullptr;
  bool UseReportHints = false;
};

}  // namespace report
