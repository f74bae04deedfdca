// Compiles arbitrary text as PascalScript: the compiler must report errors
// through the script, never crash or hang. Used units are empty texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "script/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static script::TqsScript* base = [] {
    auto* s = new script::TqsScript(nullptr);
    s->AddRTTI();
    return s;
  }();
  script::TqsScript s(nullptr);
  s.SetParent(base);
  s.SetOnGetUnit([](script::TqsScript*, const platform::String&, platform::String& text) { text.clear(); });
  s.Lines().SetText(platform::Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size)));
  try {
    (void)s.Compile();
  } catch (const platform::Exception&) {
    // An unknown #language name: the one failure Compile raises for text.
  }
  return 0;
}
