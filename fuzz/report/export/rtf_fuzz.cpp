// Parses arbitrary bytes as an RTF document, reads its font and colour
// tables, searches the tree and writes it back. Broken input must end in an
// exception of the platform family.
#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "report/export/rtf/gml_rtf.h"

using namespace report;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    TGmlRtf doc(platform::AnsiString(reinterpret_cast<const char*>(data), size));
    for (int i = 0; i < doc.FontsCount(); ++i) (void)doc.Font(i);
    for (int i = 0; i < doc.ColorsCount(); ++i) (void)doc.Color(i);
    (void)doc.Root()->FindAll("\\par", 100);
    (void)doc.Root()->Find("\\fonttbl");
    platform::TMemoryStream out;
    doc.Serialize(out);
  } catch (const platform::Exception&) {
    // A clear error is the answer to a broken document.
  }
  return 0;
}
