// The system clipboard's text.
#pragma once

#include "platform/core/ustring.h"

namespace platform {

class TClipboard {
 public:
  // The clipboard's text ("" when it holds none). Starts the toolkit when needed.
  [[nodiscard]] String AsText() const;
  void SetAsText(const String& value);
  [[nodiscard]] bool HasText() const;
  void Clear();
};

[[nodiscard]] TClipboard& Clipboard();

}  // namespace platform
