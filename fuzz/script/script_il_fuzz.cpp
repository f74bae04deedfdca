// Loads arbitrary bytes as a script's IL (the XML form GetILCode writes and
// SetILCode reads) and runs what loads with a budget of steps. Every failure
// must be an exception of the platform family.
#include <cstddef>
#include <cstdint>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "script/script.h"

namespace {

constexpr int kStepBudget = 2000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static script::TqsScript* base = [] {
    auto* s = new script::TqsScript(nullptr);
    s->AddRTTI();
    return s;
  }();
  script::TqsScript s(nullptr);
  s.SetParent(base);
  int steps = 0;
  s.SetOnRunLine([&steps](script::TqsScript* sender, const platform::String&, const platform::String&) {
    if (++steps > kStepBudget) sender->Terminate();
  });
  platform::TMemoryStream il;
  il.WriteBuffer(data, static_cast<int64_t>(size));
  il.SetPosition(0);
  try {
    if (s.SetILCode(il)) s.Execute();
  } catch (const platform::Exception&) {
    // Broken IL, or a run-time error of the script.
  }
  return 0;
}
