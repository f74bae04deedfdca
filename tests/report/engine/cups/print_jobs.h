// Test helper: prepared pages of numbered sheets, the private CUPS daemon
// of the `cups` fixture, the jobs it lands as PDF files, and the order of
// the numbered sheets in a job's text.
#pragma once

#include <sstream>
#include <string>

#include "platform/core/numconv.h"
#include "platform/printers/print_device.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/printers.h"
#include "report/model/report.h"
#include "tests/support/spooler.h"

namespace report::engine_test {

using kvdtest::AwaitJob;
using kvdtest::LandedJob;
using kvdtest::ReadFile;
using kvdtest::Spooler;

inline std::string OptionsOf(const std::string& job) { return kvdtest::JobOptions(job); }

// "2,3,-" for a job whose pages show "Sheet 2", "Sheet 3" and nothing.
inline std::string SheetOrder(const std::string& text) {
  std::string order;
  std::stringstream pages(text);
  std::string page;
  while (std::getline(pages, page, '\f')) {
    if (!order.empty()) order += ",";
    const size_t at = page.find("Sheet ");
    const size_t digits = at == std::string::npos ? 0 : page.find_first_not_of("0123456789", at + 6);
    order += at == std::string::npos || digits == at + 6 ? "-" : page.substr(at + 6, digits - at - 6);
  }
  return order;
}

using platform::String;

inline void MakeSheets(TqvxReport* report, int count, int32_t paper = platform::DMPAPER_A4,
                       platform::TPrinterOrientation orientation = platform::poPortrait,
                       int32_t bin = kDefaultBin, TqvxDuplexMode duplex = dmNone) {
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report->PreviewPages());
  auto* page = new TqvxReportPage(report);
  const String n = platform::IntToStr(report->PagesCount() + 1);
  page->SetName(u"Page" + n);
  page->SetPaperSize(paper);
  page->SetOrientation(orientation);
  page->SetBin(bin);
  page->SetBinOtherPages(bin);  // every page from the same tray
  page->SetDuplex(duplex);
  auto* band = new TqvxMasterData(page);
  band->SetName(u"MasterData" + n);
  band->SetBounds(0, 20, 1500, 30);
  auto* memo = new TqvxMemoView(band);
  memo->SetName(u"Sheet" + n);
  memo->SetBounds(10, 0, 200, 20);
  auto* far = new TqvxMemoView(band);
  far->SetName(u"Far" + n);
  far->SetBounds(300 * qv01cm, 0, 200, 20);
  pages->Clear();
  pages->AddSourcePage(page);
  for (int i = 1; i <= count; ++i) {
    memo->SetText(u"Sheet " + platform::IntToStr(i));
    far->SetText(u"Far " + platform::IntToStr(i));
    pages->AddPage(page);
    pages->AddObject(band);
  }
  pages->Finish();
}

}  // namespace report::engine_test
