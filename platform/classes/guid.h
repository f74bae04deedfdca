// The 16-byte globally unique identifier with its Data1..Data4 layout, its
// 38-character text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and random
// (version 4) generation from the kernel's random source.
#pragma once

#include <cstdint>

#include "platform/core/ustring.h"

namespace platform {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend bool operator==(const TGUID& a, const TGUID& b);
};
static_assert(sizeof(TGUID) == 16);

// Fills `guid` with a new random identifier; answers 0 (S_OK). Raises
// EOSError when the kernel gives no random bytes.
int32_t CreateGUID(TGUID& guid);
// Upper-case hexadecimal digits in braces.
[[nodiscard]] String GUIDToString(const TGUID& guid);
// Accepts exactly the 38-character form, digits in either case; anything
// else raises EConvertError "'<text>' is not a valid GUID value".
[[nodiscard]] TGUID StringToGUID(const String& text);
[[nodiscard]] bool IsEqualGUID(const TGUID& a, const TGUID& b);

}  // namespace platform
