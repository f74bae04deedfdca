// Printing of prepared pages: one printer page per prepared page, or a
// page scaled to a sheet, split over several sheets or several pages
// joined on one; page lists, odd or even pages, copies with or without
// collation, reverse order and duplex.
#include "report/engine/printing.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/classes/string_list.h"
#include "platform/core/format.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/canvas.h"
#include "report/engine/preview_pages.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/progress.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/model/utils.h"

namespace report {

using platform::Extended;
using platform::String;

TqvxPrintDialogHook& qvxPrintDialogHook() {
  static TqvxPrintDialogHook hook;
  return hook;
}

namespace {

// An overflow below this many millimetres needs no further sheet.
constexpr Extended kSheetOverflow = 11;
constexpr Extended kMmPerInch = 25.4;
constexpr Extended kReportDpi = 96;

}  // namespace

int qvxSheetsFor(Extended page, Extended sheet) {
  if (sheet <= 0) return 1;
  const int64_t whole = platform::Trunc(page / sheet);
  const int64_t n = page - whole * sheet >= kSheetOverflow ? whole + 1 : platform::Round(page / sheet);
  return static_cast<int>(std::max<int64_t>(n, 1));
}

int qvxPagesOn(Extended sheet, Extended page) {
  if (page <= 0) return 1;
  return static_cast<int>(std::max<int64_t>(platform::Trunc(sheet / page), 1));
}

namespace {

// One run of Print: the printer, the pages chosen and what was last sent
// to the printer.
class TqvxPrintJob {
 public:
  TqvxPrintJob(TqvxPreviewPages* pages, TqvxCustomPrinter* printer, TqvxDuplexMode duplex, Extended sheet_width,
               Extended sheet_height, Extended splicing)
      : pages_(pages),
        report_(pages->Report()),
        options_(pages->Report()->PrintOptions()),
        printer_(printer),
        duplex_(duplex),
        sheet_width_(sheet_width),
        sheet_height_(sheet_height),
        splicing_(splicing) {}
  // A document an error left open is dropped, so the printer is free again.
  ~TqvxPrintJob() {
    if (!started_) return;
    try {
      printer_->Abort();
    } catch (...) {
      // A destructor cannot raise: the error goes where unhandled ones go.
      platform::HandleCurrentException();
    }
  }

  void Run();

 private:
  // The job itself; Run wraps it in the progress window.
  void Print();
  // Index of the entry, -1 when it names no page.
  [[nodiscard]] int IndexOf(int entry) const;
  [[nodiscard]] bool Wanted(int index) const;
  // False when the job is to stop.
  bool VisitPages(int copy_no);
  // A page to print with the tray, duplex and copies it prints with.
  struct PreparedPage {
    TqvxReportPage* page = nullptr;
    int32_t bin = 0;
    int32_t duplex = 0;
    int32_t copies = 1;
  };
  // The page to print, nil when it is skipped or the job was stopped
  // (stopped_); sets the copy number.
  PreparedPage PrepareOne(int index, int copy_no);
  bool PrintPage(int index, int copy_no);
  bool PrintSplit(int index, int copy_no);
  void PrintJoined();
  void StartDoc();
  void Progress(int page_no);
  // The report's Terminated, set also by Cancel in the report's progress
  // window.
  [[nodiscard]] bool Cancelled();
  void AbortJob();
  [[nodiscard]] Extended DpiX() const { return printer_->DPI().X; }
  [[nodiscard]] Extended DpiY() const { return printer_->DPI().Y; }

  TqvxPreviewPages* pages_;
  TqvxReport* report_;
  TqvxPrintOptions* options_;
  TqvxCustomPrinter* printer_;
  TqvxDuplexMode duplex_;
  Extended sheet_width_;
  Extended sheet_height_;
  Extended splicing_;
  platform::TStringList page_list_;
  int entries_ = 0;
  bool all_pages_ = true;
  int copies_ = 1;
  bool started_ = false;
  bool stopped_ = false;
  bool parity_ = false;
  int32_t last_paper_ = -1;
  int64_t last_width_ = -1;
  int64_t last_height_ = -1;
  int32_t last_bin_ = -1;
  int32_t last_duplex_ = -1;
  platform::TPrinterOrientation last_orientation_ = platform::poPortrait;
};

int TqvxPrintJob::IndexOf(int entry) const {
  const int count = pages_->GetCount();
  if (all_pages_) return entry < count ? entry : -1;
  const int index = platform::StrToIntDef(page_list_.Strings(entry), 0) - 1;
  return index >= 0 && index < count ? index : -1;
}

bool TqvxPrintJob::Wanted(int index) const {
  if (index < 0) return false;
  if (options_->PrintPages == ppOdd) return (index + 1) % 2 == 1;
  if (options_->PrintPages == ppEven) return (index + 1) % 2 == 0;
  return true;
}

void TqvxPrintJob::Progress(int page_no) { report_->InternalOnProgress(ptPrinting, page_no); }

bool TqvxPrintJob::Cancelled() {
  // A click on Cancel the last message pump handled counts at once.
  if (report_->Progress() != nullptr && report_->Progress()->Terminated()) report_->SetTerminated(true);
  return report_->Terminated();
}

void TqvxPrintJob::AbortJob() {
  printer_->Abort();
  started_ = false;
  stopped_ = true;
}

void TqvxPrintJob::StartDoc() {
  if (started_) return;
  printer_->BeginDoc();
  started_ = true;
}

void TqvxPrintJob::Run() {
  report_->SetTerminated(false);
  report_->InternalOnProgressStart(ptPrinting);
  platform::TryFinally([this] { Print(); }, [this] { report_->InternalOnProgressStop(ptPrinting); });
}

void TqvxPrintJob::Print() {
  const String& name = report_->ReportOptions()->Name;
  printer_->SetTitle(name.empty() ? report_->FileName() : name);
  copies_ = std::max(options_->Copies, 1);
  qvxParsePageList(options_->PageNumbers, page_list_, pages_->GetCount());
  all_pages_ = qvxPageListSelectsAll(options_->PageNumbers);
  entries_ = all_pages_ ? pages_->GetCount() : page_list_.Count();

  if (options_->PrintMode == pmJoin) {
    // Joined sheets place every copy themselves.
    PrintJoined();
  } else if (options_->Collate) {
    for (int copy_no = 1; copy_no <= copies_; ++copy_no) {
      if (!VisitPages(copy_no)) break;
      // The next copy starts on a sheet of its own; the blank back side
      // evens the count.
      if (parity_ && started_) {
        printer_->BeginPage();
        printer_->EndPage();
        parity_ = false;
      }
      if (Cancelled()) break;
    }
  } else {
    VisitPages(1);
  }
  if (started_) {
    // A refused document is over as well: nothing is left to abort.
    started_ = false;
    printer_->EndDoc();
  }
}

bool TqvxPrintJob::VisitPages(int copy_no) {
  for (int n = 0; n < entries_; ++n) {
    const int entry = options_->Reverse ? entries_ - 1 - n : n;
    const int index = IndexOf(entry);
    if (!Wanted(index)) continue;
    const bool go_on = options_->PrintMode == pmSplit ? PrintSplit(index, copy_no) : PrintPage(index, copy_no);
    if (!go_on) return false;
  }
  return true;
}

TqvxPrintJob::PreparedPage TqvxPrintJob::PrepareOne(int index, int copy_no) {
  if (Cancelled()) {
    AbortJob();
    return {};
  }
  TqvxReportPage* page = pages_->PageAt(index);
  if (page == nullptr) return {};
  const int32_t copies = options_->Collate ? 1 : copies_;
  pages_->SetCopyNo(options_->Collate ? copy_no : 1);
  if (report_->OnPrintPage) report_->OnPrintPage(page, pages_->CopyNo());
  return {page, index == 0 ? page->Bin() : page->BinOtherPages(), duplex_ != dmNone ? duplex_ : page->Duplex(),
          copies};
}

bool TqvxPrintJob::PrintPage(int index, int copy_no) {
  const auto [page, bin, duplex, copies] = PrepareOne(index, copy_no);
  if (page == nullptr) return !stopped_;

  // The parity flag is set after an odd number of two-sided pages.
  if (duplex != last_duplex_) parity_ = false;
  if (duplex == dmVertical || duplex == dmHorizontal) parity_ = !parity_;

  const bool scale = options_->PrintMode == pmScale;
  if (scale) {
    if (!started_ || bin != last_bin_ || page->Orientation() != last_orientation_ || duplex != last_duplex_) {
      printer_->SetPrintParams(options_->PrintOnSheet, sheet_width_, sheet_height_, page->Orientation(), bin, duplex,
                               copies);
      sheet_width_ = printer_->PaperWidth();
      sheet_height_ = printer_->PaperHeight();
    }
  } else {
    const int64_t width = platform::Round(page->PaperWidth());
    const int64_t height = platform::Round(page->PaperHeight());
    if (!started_ || page->PaperSize() != last_paper_ || width != last_width_ || height != last_height_ ||
        bin != last_bin_ || page->Orientation() != last_orientation_ || duplex != last_duplex_) {
      printer_->SetPrintParams(page->PaperSize(), page->PaperWidth(), page->PaperHeight(), page->Orientation(), bin,
                               duplex, copies);
    }
    last_width_ = width;
    last_height_ = height;
  }
  StartDoc();
  printer_->BeginPage();

  Extended fx = 1;
  Extended fy = 1;
  if (scale && page->PaperWidth() > 0 && page->PaperHeight() > 0) {
    fx = sheet_width_ / page->PaperWidth();
    fy = sheet_height_ / page->PaperHeight();
    pages_->SetPrintScale(std::min(fx, fy));
  }
  pages_->DrawPage(index, printer_->Canvas(), fx * DpiX() / kReportDpi, fy * DpiY() / kReportDpi,
                   -printer_->LeftMargin() * DpiX() / kMmPerInch, -printer_->TopMargin() * DpiY() / kMmPerInch);
  Progress(index + 1);
  printer_->EndPage();
  platform::MainLoop().ProcessMessages();
  last_paper_ = page->PaperSize();
  last_bin_ = bin;
  last_orientation_ = page->Orientation();
  last_duplex_ = duplex;
  pages_->ClearCache();
  return true;
}

bool TqvxPrintJob::PrintSplit(int index, int copy_no) {
  const auto [page, bin, duplex, copies] = PrepareOne(index, copy_no);
  if (page == nullptr) return !stopped_;

  const Extended pw = page->PaperWidth();
  const Extended ph = page->PaperHeight();
  int columns = 0;
  int rows = 0;
  bool turned = false;
  // The sheet is turned when that needs fewer sheets.
  auto count = [&](Extended sw, Extended sh) {
    columns = qvxSheetsFor(pw, sw);
    rows = qvxSheetsFor(ph, sh);
    const int turned_columns = qvxSheetsFor(pw, sh);
    const int turned_rows = qvxSheetsFor(ph, sw);
    turned = turned_columns * turned_rows < columns * rows;
    if (turned) {
      columns = turned_columns;
      rows = turned_rows;
    }
  };
  count(sheet_width_, sheet_height_);
  // Neighbouring sheets overlap by the splicing strip; the unprintable
  // margins across the sheet's width serve the columns, those along its
  // height the rows (the other way round on a turned sheet).
  const Extended across = printer_->LeftMargin() + printer_->RightMargin();
  const Extended along = printer_->TopMargin() + printer_->BottomMargin();
  Extended a = columns > 1 ? splicing_ + (turned ? along : across) : 0;
  Extended b = rows > 1 ? splicing_ + (turned ? across : along) : 0;
  if (turned) std::swap(a, b);
  count(sheet_width_ - a, sheet_height_ - b);

  const platform::TPrinterOrientation orientation = turned ? platform::poLandscape : platform::poPortrait;
  if (!started_ || orientation != last_orientation_) {
    printer_->SetPrintParams(options_->PrintOnSheet, sheet_width_, sheet_height_, orientation, bin, duplex, copies);
  }
  StartDoc();

  // Millimetres in device pixels across and down.
  auto px = [&](Extended mm) { return mm * DpiX() / kMmPerInch; };
  auto py = [&](Extended mm) { return mm * DpiY() / kMmPerInch; };
  const Extended w = px(turned ? sheet_height_ : sheet_width_);
  const Extended h = py(turned ? sheet_width_ : sheet_height_);
  const Extended lm = printer_->LeftMargin();
  const Extended tm = printer_->TopMargin();
  const Extended rm = printer_->RightMargin();
  const Extended bm = printer_->BottomMargin();
  platform::TCanvas* canvas = printer_->Canvas();
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      printer_->BeginPage();
      // The page inside the printer's margins, without the strip a sheet
      // shares with the one before it. The canvas starts at the corner of
      // the printable area, the clip is measured from the paper's corner.
      const int32_t depth = canvas->SaveClip();
      const platform::TRect clip{
          static_cast<int32_t>(platform::Round(column == 0 ? 0 : px(splicing_))),
          static_cast<int32_t>(platform::Round(row == 0 ? 0 : py(splicing_))),
          static_cast<int32_t>(platform::Round(pw * qv01cm * DpiX() / kReportDpi - px(rm) - px(lm) - 1)),
          static_cast<int32_t>(platform::Round(ph * qv01cm * DpiY() / kReportDpi - py(bm) - py(tm) - 1))};
      canvas->IntersectClipRect(clip);
      const Extended offset_x = column == 0 ? -px(lm) : -column * (w - px(lm + rm) - px(splicing_));
      const Extended offset_y = row == 0 ? -py(tm) : -row * (h - py(tm + bm) - py(splicing_));
      pages_->DrawPage(index, canvas, DpiX() / kReportDpi, DpiY() / kReportDpi, offset_x, offset_y);
      canvas->RestoreClip(depth);
      printer_->EndPage();
    }
  }
  Progress(index + 1);
  platform::MainLoop().ProcessMessages();
  last_orientation_ = orientation;
  pages_->ClearCache();
  return true;
}

void TqvxPrintJob::PrintJoined() {
  // Every copy of every page in order; a sheet that fills up before all
  // copies of a page are placed continues with them on the next one.
  std::vector<std::pair<int, int>> placements;
  for (int entry = 0; entry < entries_; ++entry) {
    const int index = IndexOf(entry);
    if (!Wanted(index)) continue;
    for (int copy_no = 1; copy_no <= copies_; ++copy_no) placements.emplace_back(index, copy_no);
  }
  if (placements.empty()) return;
  TqvxReportPage* first = pages_->PageAt(placements.front().first);
  if (first == nullptr) return;
  const Extended pw = first->PaperWidth();
  const Extended ph = first->PaperHeight();
  const int32_t bin = first->Bin();
  // The page is turned when more of them fit that way.
  int columns = qvxPagesOn(sheet_width_, pw);
  int rows = qvxPagesOn(sheet_height_, ph);
  const int turned_columns = qvxPagesOn(sheet_width_, ph);
  const int turned_rows = qvxPagesOn(sheet_height_, pw);
  const bool turned = turned_columns * turned_rows > columns * rows;
  if (turned) {
    columns = turned_rows;
    rows = turned_columns;
  }
  const int32_t duplex = duplex_ != dmNone ? duplex_ : first->Duplex();
  printer_->SetPrintParams(options_->PrintOnSheet, sheet_width_, sheet_height_,
                           turned ? platform::poLandscape : platform::poPortrait, bin, duplex, 1);
  StartDoc();

  const Extended step_x = DpiX() / kMmPerInch * pw;
  const Extended step_y = DpiY() / kMmPerInch * ph;
  size_t next = 0;
  while (next < placements.size()) {
    printer_->BeginPage();
    int last_index = placements[next].first;
    Extended y = -printer_->TopMargin() * DpiY() / kMmPerInch;
    for (int row = 0; row < rows && next < placements.size(); ++row) {
      Extended x = -printer_->LeftMargin() * DpiX() / kMmPerInch;
      for (int column = 0; column < columns && next < placements.size(); ++column) {
        const auto [index, copy_no] = placements[next++];
        pages_->SetCopyNo(copy_no);
        if (report_->OnPrintPage) {
          if (TqvxReportPage* page = pages_->PageAt(index)) report_->OnPrintPage(page, copy_no);
        }
        pages_->DrawPage(index, printer_->Canvas(), DpiX() / kReportDpi, DpiY() / kReportDpi, x, y);
        last_index = index;
        x += step_x;
      }
      y += step_y;
    }
    printer_->EndPage();
    Progress(last_index + 1);
    platform::MainLoop().ProcessMessages();
    if (Cancelled()) {
      AbortJob();
      return;
    }
    pages_->ClearCache();
  }
}

}  // namespace

bool TqvxPreviewPages::Print() {
  TqvxReport* report = Report();
  TqvxPrinters& printers = qvxGlobalPrinters();
  if (!printers.HasPhysicalPrinters()) {
    qvxShowErrorBox(qvxSharedResources().Get(u"clNoPrinters"));
    return false;
  }
  print_scale_ = 1;
  // No dot-matrix export filter is part of this system: such a report
  // prints as any other.
  TqvxPrintOptions* options = report->PrintOptions();
  TqvxPrintOptions saved;
  saved.Assign(options);
  const TqvxDuplexMode saved_duplex = options->Duplex;
  TqvxDuplexMode duplex = saved_duplex;
  report->SelectPrinter();
  platform::ScopeExit restore([&] {
    copy_no_ = 0;
    options->Assign(&saved);
    options->Duplex = saved_duplex;  // Assign leaves it
  });

  bool dialog_shown = false;
  if (options->ShowDialog && qvxPrintDialogHook()) {
    if (!qvxPrintDialogHook()(report, duplex)) return false;
    dialog_shown = true;
    options->Duplex = duplex;
  }

  platform::ScopeExit after([&] {
    try {
      if (report->OnAfterPrintReport) report->OnAfterPrintReport(report);
    } catch (...) {
      // A destructor cannot raise: the error goes where unhandled ones go.
      platform::HandleCurrentException();
    }
  });
  TqvxCustomPrinter* printer = printers.Printer();
  if (printer == nullptr) {
    qvxShowErrorBox(u"Printer selected is not valid");
    return false;
  }
  if (!dialog_shown) printer->SetFileName(options->PrnOutFileName);
  Extended sheet_width = 0;
  Extended sheet_height = 0;
  if (options->PrintMode != pmDefault) {
    if (options->PrintOnSheet == kCustomPaper) {
      printer->SetViewParams(kCustomPaper, printer->PaperWidth(), printer->PaperHeight(), platform::poPortrait);
    } else {
      printer->SetViewParams(options->PrintOnSheet, 0, 0, platform::poPortrait);
    }
    sheet_width = printer->PaperWidth();
    sheet_height = printer->PaperHeight();
  }

  if (report->OnPrintReport) report->OnPrintReport(report);
  report->DoNotifyEvent(report, report->OnReportPrint(), !report->EngineOptions()->DestroyForms());
  // The preview shows nothing of the pages while they print; it is
  // unlocked afterwards also when printing was not started from it.
  TqvxCustomPreview* preview = report->Preview();
  if (preview != nullptr) {
    preview->Lock();
    preview->Repaint();
  }
  platform::ScopeExit unlock([preview] {
    try {
      if (preview != nullptr) preview->Unlock();
    } catch (const std::exception&) {
      platform::HandleCurrentException();
    }
  });

  // A list that names no page of the report prints nothing, and says so.
  if (!qvxCheckPageList(report, options->PageNumbers, GetCount())) return false;
  // Nothing was printed: not a success.
  if (!printer->Initialized()) {
    qvxShowErrorBox(u"Printer selected is not valid");
    return false;
  }
  ClearCache();
  TqvxPrintJob job(this, printer, duplex, sheet_width, sheet_height, options->SplicingLine);
  job.Run();
  return true;
}

}  // namespace report
