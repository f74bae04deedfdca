// The export string table as the filters and dialogs look it up.
#include "report/export/export_resources.h"

#include <gtest/gtest.h>

#include "report/model/resources.h"

namespace report {
namespace {

TEST(ExportResources, LookupsByNumberAndName) {
  qvxRegisterExportResources();
  struct Case {
    const char16_t* key;
    const char16_t* text;
  };
  const Case cases[] = {
      {u"8851", u"CSV file (*.csv)|*.csv"},
      {u"PDFexport", u"PDF file"},
      {u"8302", u" Export properties  "},  // blanks kept
      {u"8963", u"Security settings"},     // no user, still registered
      {u"8955", u"8955"},                  // not in the table: the key
      {u"8708", u".pdf"},
      {u"ProgressWait", u"Please wait"},
  };
  for (const Case& c : cases) EXPECT_EQ(qvxSharedResources().Get(c.key), c.text);
  EXPECT_EQ(qvxResourceTextById(8850), u"Export to CSV");
  // The engine's own table is still there.
  EXPECT_EQ(qvxResourceTextById(1), u"OK");
  qvxRegisterExportResources();
  EXPECT_EQ(qvxResourceTextById(8851), u"CSV file (*.csv)|*.csv");
}

}  // namespace
}  // namespace report
