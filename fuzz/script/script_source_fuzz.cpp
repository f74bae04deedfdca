// Compiles arbitrary text in one of the four script languages (the first
// byte chooses) and runs what compiles with a budget of steps. The compiler
// must report errors through the script and the run must end in a result or
// an exception of the platform family, never a crash. Used units are empty.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/classes/string_list.h"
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
  if (size < 1) return 0;
  static const char16_t* const kLanguages[] = {u"PascalScript", u"C++Script", u"BasicScript", u"JScript"};
  script::TqsScript s(nullptr);
  s.SetParent(base);
  s.SetSyntaxType(kLanguages[data[0] % 4]);
  s.SetOnGetUnit([](script::TqsScript*, const platform::String&, platform::String& text) { text.clear(); });
  int steps = 0;
  s.SetOnRunLine([&steps](script::TqsScript* sender, const platform::String&, const platform::String&) {
    if (++steps > kStepBudget) sender->Terminate();
  });
  s.Lines().SetText(platform::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1)));
  try {
    if (s.Compile()) s.Execute();
  } catch (const platform::Exception&) {
    // A run-time error of the script, or an unknown #language name.
  }
  return 0;
}
