// Test helper: prepared pages of numbered sheets, the private CUPS daemon
// of the `cups` fixture, the jobs it lands as PDF files, and the order of
// the numbered sheets in a job's text.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "platform/core/numconv.h"
#include "platform/printers/print_device.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/printers.h"
#include "report/model/report.h"

namespace report::engine_test {

namespace fs = std::filesystem;

// The daemon's settings from the fixture's file; the spooler address goes
// into the environment before the printer list is made.
inline const std::map<std::string, std::string>& Spooler() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> out;
    const char* path = std::getenv("KVD_CUPSTEST_ENV");
    std::ifstream in(path != nullptr ? path : "");
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (out.count("CUPS_SERVER") != 0) setenv("CUPS_SERVER", out["CUPS_SERVER"].c_str(), 1);
    return out;
  }();
  return values;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The landed job of that title, "" when there is none (yet).
inline std::string LandedJob(const std::string& title) {
  for (const auto& entry : fs::directory_iterator(Spooler().at("KVD_CUPS_OUT"))) {
    fs::path pdf = fs::path(entry.path()).replace_extension(".pdf");
    if (entry.path().extension() == ".title" && ReadFile(entry.path()) == title && fs::exists(pdf)) return pdf.string();
  }
  return {};
}

// The landed job of that title; "" when it does not come.
inline std::string AwaitJob(const std::string& title) {
  for (int i = 0; i < 600; ++i) {
    std::string job = LandedJob(title);
    if (!job.empty()) return job;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

inline std::string OptionsOf(const std::string& job) { return ReadFile(fs::path(job).replace_extension(".options")); }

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
