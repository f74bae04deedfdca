// The export string table lives in data/exports.xml, embedded at build time.
#include "report/export/export_resources.h"

#include <mutex>

#include "platform/classes/embedded_stream.h"
#include "platform/classes/memory_stream.h"
#include "report/model/resources.h"

namespace report {

void qvxRegisterExportResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::TEmbeddedStream table(u"qvxrcExports");
    platform::AnsiString xml(static_cast<size_t>(table.Size()), '\0');
    table.ReadBuffer(xml.data(), static_cast<std::int64_t>(xml.size()));
    qvxSharedResources().AddXML(xml);
  });
}

}  // namespace report
