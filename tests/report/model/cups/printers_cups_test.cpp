// The report's printers over a real spooler: the private CUPS daemon of the
// `cups` fixture, whose queue copies each job into a folder where poppler
// reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/classes/string_list.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/application.h"
#include "report/model/printers.h"

namespace report {
namespace {

using namespace platform;
namespace fs = std::filesystem;

const std::map<std::string, std::string>& Spooler() {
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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The PDF of the job of that title once it has landed, "" when it does not come.
std::string AwaitJob(const std::string& title) {
  for (int i = 0; i < 600; ++i) {
    for (const auto& entry : fs::directory_iterator(Spooler().at("KVD_CUPS_OUT"))) {
      fs::path pdf = fs::path(entry.path()).replace_extension(".pdf");
      if (entry.path().extension() == ".title" && ReadFile(entry.path()) == title && fs::exists(pdf)) {
        return pdf.string();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

std::string PdfInfo(const std::string& path) {
  std::string out;
  FILE* pipe = popen(("pdfinfo '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(ReportPrinters, TheSpoolersQueueIsCurrentWithItsPapersAndMargins) {
  if (Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
  const String queue = Utf8ToString(Spooler().at("KVD_CUPS_QUEUE"));
  Application().Initialize();
  TqvxPrinters printers;
  EXPECT_TRUE(printers.HasPhysicalPrinters());
  ASSERT_EQ(printers.Printers()->Count(), 2);  // the queue and its twin that refuses jobs
  ASSERT_NE(printers.Printer(), nullptr);
  auto* p = dynamic_cast<TqvxPrinter*>(printers.Printer());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name(), queue);
  ASSERT_TRUE(p->Initialized());
  EXPECT_EQ(p->DPI().Y, 600);
  EXPECT_EQ(p->DefPaper(), 9);
  EXPECT_EQ(p->PaperWidth(), 210);
  EXPECT_EQ(p->PaperHeight(), 297);
  EXPECT_EQ(p->LeftMargin(), 4);  // 100 pixels at 600 dpi
  EXPECT_GE(p->PaperIndex(11), 0);
  EXPECT_EQ(p->BinNameToNumber(u"Upper Tray"), 1);
  EXPECT_EQ(p->Bins()->Strings(0), u"Default");

  p->SetViewParams(11, 0, 0, poLandscape);
  EXPECT_EQ(p->Paper(), 11);
  EXPECT_EQ(p->PaperWidth(), 210);
  EXPECT_EQ(p->PaperHeight(), 148);

  // Duplex: dmSimplex is the device's simplex (1), dmVertical its 2.
  p->SetPrintParams(9, 0, 0, poPortrait, kDefaultBin, dmSimplex, 1);
  EXPECT_EQ(p->DeviceMode()->Duplex, DMDUP_SIMPLEX);
  EXPECT_EQ(p->DeviceMode()->DefaultSource, p->DefBin());
  p->SetPrintParams(9, 0, 0, poPortrait, 2, dmVertical, 2);
  EXPECT_EQ(p->DeviceMode()->Duplex, DMDUP_VERTICAL);
  EXPECT_EQ(p->DeviceMode()->DefaultSource, 2);
  EXPECT_EQ(p->DeviceMode()->Copies, 2);
}

TEST(ReportPrinters, ADocumentPrintedPageByPageLands) {
  if (Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
  Application().Initialize();
  TqvxPrinters printers;
  TqvxCustomPrinter* p = printers.Printer();
  ASSERT_NE(p, nullptr);
  p->SetPrintParams(11, 0, 0, poPortrait, kDefaultBin, dmNone, 1);
  const std::string title = "ReportPages-" + std::to_string(getpid());
  p->SetTitle(Utf8ToString(title));
  p->BeginDoc();
  for (int page = 0; page < 2; ++page) {
    p->BeginPage();
    p->Canvas()->TextOut(600, 600, u"Report page");
    p->EndPage();
  }
  p->EndDoc();
  EXPECT_EQ(p->Bin(), -1);
  const std::string job = AwaitJob(title);
  ASSERT_FALSE(job.empty()) << "no job landed";
  const std::string info = PdfInfo(job);
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
}

}  // namespace
}  // namespace report
