// Reads arbitrary bytes as a report file (plain, compressed or encrypted):
// every problem must end as lines of the report's Errors, never a crash or
// a hang; the report is saved again afterwards to exercise what was read.
// One report serves every input, emptied before each: making a report
// registers the whole script library with its script, which took most of
// the time of an input.
#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/stream_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    report::RegisterReportModel();
    report::qvxInstallStreamPlugins();  // compressed and encrypted files too
    return true;
  }();
  (void)registered;
  static auto* const shared = new report::TqvxReport(nullptr);  // lives as long as the process
  report::TqvxReport& report = *shared;
  report.Clear();
  report.EngineOptions()->SetNewSilentMode(report::simSilent);
  platform::TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  report.LoadFromStream(in);
  platform::TMemoryStream out;
  try {
    report.SaveToStream(out);
  } catch (const platform::Exception&) {
    // A value read may have no text form (a float that is no number).
  }
  return 0;
}
