// The generated single-byte code-page tables behind codepage.cpp.
#pragma once

namespace platform::detail {

struct SingleBytePage {
  int code_page;
  const char16_t* high;  // UTF-16 of bytes 0x80..0xFF, 128 entries
};

inline constexpr int kSingleBytePageCount = 31;
// Sorted by code page.
extern const SingleBytePage kSingleBytePages[];

}  // namespace platform::detail
