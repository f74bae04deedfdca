// The legacy display faces "MAC C Swiss" and "MAC C Times" draw the signs of
// the Macedonian 7-bit layout as Cyrillic letters. An export that carries
// no font (a PDF's extracted text, a CSV field) writes the Cyrillic the
// reader sees.
#pragma once

#include "platform/core/ustring.h"

namespace platform {
class TFont;
class TFontFace;
}  // namespace platform

namespace report {

// The letters a display face shows for the signs 0x40..0x7E (0 where it
// shows the sign itself), or nullptr for any other face.
[[nodiscard]] const char16_t* qvxDisplayFaceLayout(const platform::TFontFace& face);
// The same for a font named as a display face (the letter case aside): the
// program's own fonts, so the name is the face.
[[nodiscard]] const char16_t* qvxDisplayFaceLayout(const platform::TFont& font);

[[nodiscard]] char16_t qvxDisplayFaceChar(const char16_t* layout, char16_t c);
[[nodiscard]] platform::String qvxDisplayFaceText(const char16_t* layout, platform::String text);

}  // namespace report
