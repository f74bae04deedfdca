// Helpers of the printer tests: the GUI application object and a two-page
// document with text (poppler's readings come from tests/support/spooler.h).
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <string>

#include "platform/printers/print_device.h"
#include "tests/support/spooler.h"

namespace platform::testing {

// Text drawn for a document keeps its glyphs only with a GUI application.
inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "printers_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = QGuiApplication::instance() != nullptr ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
}

using kvdtest::NumberAfter;
using kvdtest::PdfFacts;
using kvdtest::ReadPdf;
using kvdtest::Run;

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
