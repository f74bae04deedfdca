// UTF-8 <-> UTF-16 conversion.
#include "platform/core/ustring.h"

namespace platform {

String Utf8ToString(std::string_view in) {
  // Every sequence gives at most as many UTF-16 units as it has bytes, so
  // the result is written into a buffer of the input's length.
  String out(in.size(), u'\0');
  // Writing through w needs no bounds checks, because each branch emits at most one unit per input
  // byte consumed; the four-byte form emits two.
  char16_t* w = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* end = p + in.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      *w++ = static_cast<char16_t>(c);
      ++p;
      continue;
    }
    int extra;
    char32_t cp;
    char32_t min;
    // The lead byte gives the number of continuation bytes and the top bits of the code. min is
    // the smallest code that needs this length, so a longer form of a smaller code is rejected
    // below. E2 82 AC starts with cp 2, becomes 82 and ends as 20AC hex.
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; min = 0x10000; }
    else { *w++ = 0xFFFD; ++p; continue; }
    // The length is checked before p[i] is read, so a sequence cut off by the end of the input is
    // never read past it.
    if (end - p < extra + 1) { *w++ = 0xFFFD; ++p; continue; }
    bool ok = true;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = 0xFFFD;
      // Only the lead byte is skipped, so decoding resumes at the next byte and a valid character
      // after a broken lead is kept. The overlong pair C0 80 therefore gives two U+FFFD.
      ++p;
      continue;
    }
    p += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

// A code from D800 to DFFF hex is appended unchanged as a single unit. U+1F600 leaves F600 after
// the subtraction and becomes D83D DE00.
void AppendCodePoint(String& s, char32_t code) {
  if (code < 0x10000) {
    s += static_cast<char16_t>(code);
  } else if (code <= 0x10FFFF) {
    code -= 0x10000;
    s += static_cast<char16_t>(0xD800 + (code >> 10));
    s += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    s += char16_t{0xFFFD};
  }
}

std::string StringToUtf8(std::u16string_view in) {
  std::string out;
  // This is exact for ASCII only; other units take up to three bytes, and the string then grows as
  // needed.
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      // The low half has been consumed here, so the loop must not see it again as a lone
      // surrogate.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform
