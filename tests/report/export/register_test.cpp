// The filters as the main window's stored definition makes them.
#include "report/export/register.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "report/export/csv/csv_export.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/rtf/rtf_export.h"

namespace report {
namespace {

// Builds export filters from object text and checks the options that result. Registration comes
// first, then ObjectTextToComponent turns each text into a component, and a dynamic_cast confirms
// that the class named in the text was created. The PDF filter is also written back to text to
// show that a property survives the round trip.
TEST(ExportRegister, StoredFiltersReadAndWriteTheirOptions) {
  RegisterExportFilters();
  std::unique_ptr<platform::TComponent> pdf(platform::ObjectTextToComponent(
      u"object qvxpdfxprt1: TqvxPDFExport\r\n"
      u"  UseFileCache = True\r\n"
      u"  ShowProgress = True\r\n"
      u"  OverwritePrompt = False\r\n"
      u"  PrintOptimized = False\r\n"
      u"  Outline = False\r\n"
      u"  Background = False\r\n"
      u"  HTMLTags = True\r\n"
      u"  Author = 'Quavel'\r\n"
      u"  Subject = 'Quavel PDF export'\r\n"
      u"  Title = 'Izvestaj'\r\n"
      u"  HideToolbar = False\r\n"
      u"end\r\n"));
  auto* p = dynamic_cast<TqvxPDFExport*>(pdf.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Title, u"Izvestaj");
  // The text above has no Compressed line, so this value comes from the filter itself and not from
  // the stored definition.
  EXPECT_TRUE(p->Compressed);
  std::unique_ptr<platform::TComponent> csv(platform::ObjectTextToComponent(
      u"object qvxcsvxprt1: TqvxCSVExport\r\n"
      u"  Separator = ';'\r\n"
      u"  OEMCodepage = False\r\n"
      u"  NoSysSymbols = True\r\n"
      u"  ForcedQuotes = False\r\n"
      u"end\r\n"));
  ASSERT_NE(dynamic_cast<TqvxCSVExport*>(csv.get()), nullptr);
  // Only the title is looked for, so the order and the set of the other written properties are
  // left open.
  const platform::String text = platform::ComponentToObjectText(pdf.get());
  EXPECT_NE(text.find(u"Title = 'Izvestaj'"), platform::String::npos) << platform::StringToUtf8(text);
  std::unique_ptr<platform::TComponent> rtf(platform::ObjectTextToComponent(
      u"object qvxrtfxprt1: TqvxRTFExport\r\n  ExportPageBreaks = True\r\n  HeaderFooterMode = hfPrint\r\n"
      u"  SuppressPageHeadersFooters = True\r\nend\r\n"));
  auto* r = dynamic_cast<TqvxRTFExport*>(rtf.get());
  ASSERT_NE(r, nullptr);
  // The text stores the enum value by its identifier, hfPrint, which the reader must map back to
  // the constant.
  EXPECT_EQ(r->HeaderFooterMode, hfPrint);
  EXPECT_TRUE(r->SuppressPageHeadersFooters());
}

}  // namespace
}  // namespace report
