// Helpers of the printer tests: the GUI application object, running the
// poppler tools on a printed document, and a two-page document with text.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/printers/print_device.h"

namespace platform::testing {

// Text drawn for a document keeps its glyphs only with a GUI application.
inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "printers_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = QGuiApplication::instance() != nullptr ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
}

// The standard output of a shell command.
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  pclose(pipe);
  return out;
}

struct PdfFacts {
  int pages = 0;
  double width = 0;  // points, of the first page
  double height = 0;
  std::string text;
};

// The number after `key` in `text` (skipping blanks), 0 when absent.
inline double NumberAfter(const std::string& text, const std::string& key, size_t from = 0) {
  size_t at = text.find(key, from);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// What pdfinfo and pdftotext read from a PDF file.
inline PdfFacts ReadPdf(const std::string& path) {
  PdfFacts facts;
  std::string info = Run("pdfinfo '" + path + "' 2>&1");
  facts.pages = static_cast<int>(NumberAfter(info, "Pages:"));
  facts.width = NumberAfter(info, "Page size:");
  size_t by = info.find(" x ", info.find("Page size:"));
  if (by != std::string::npos) facts.height = NumberAfter(info, " x ", by);
  facts.text = Run("pdftotext -layout '" + path + "' - 2>&1");
  return facts;
}

// Two pages, each with a line of text and a frame round the printable area.
inline void PrintTwoPages(TPrintDevice& device) {
  TCanvas* canvas = device.Canvas();
  for (int page = 1; page <= 2; ++page) {
    ASSERT_TRUE(device.StartPage());
    canvas->Font()->SetName(u"Liberation Sans");
    canvas->Font()->SetHeight(-canvas->PixelsPerInchY() / 6);
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(canvas->PixelsPerInchX(), canvas->PixelsPerInchY(),
                    page == 1 ? u"First page of the report" : u"Second page of the report");
    canvas->Rectangle(canvas->DeviceRect());
    ASSERT_TRUE(device.EndPage());
  }
}

}  // namespace platform::testing
