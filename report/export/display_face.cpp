// The Macedonian 7-bit layout of the legacy display faces.
#include "report/export/display_face.h"

#include "platform/core/sysstr.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"

namespace report {

using platform::String;

namespace {

// Replaces signs typed for two display faces with the Cyrillic letters those faces show. The
// lookup by face or font gives a layout table or nullptr, and the two converters take that pointer
// as it is, so text of an ordinary font passes through unchanged.
constexpr const char16_t* kDisplayFaces[] = {u"MAC C Swiss", u"MAC C Times"};

// Indexed by the code unit 0x40..0x7E; 0 keeps the character.
constexpr char16_t kMacedonianLayout[0x7F - 0x40] = {
    u'Ж', u'А', u'Б', u'Ц', u'Д', u'Е', u'Ф', u'Г', u'Х', u'И', u'Ј', u'К', u'Л', u'М', u'Н', u'О',  // @ A..O
    u'П', u'Љ', u'Р', u'С', u'Т', u'У', u'В', u'Њ', u'Џ', u'Ѕ', u'З', u'Ш', u'Ѓ', u'Ќ', u'Ч', 0,     // P..Z [ \ ] ^ _
    u'ж', u'а', u'б', u'ц', u'д', u'е', u'ф', u'г', u'х', u'и', u'ј', u'к', u'л', u'м', u'н', u'о',  // ` a..o
    u'п', u'љ', u'р', u'с', u'т', u'у', u'в', u'њ', u'џ', u'ѕ', u'з', u'ш', u'ѓ', u'ќ', u'ч'};       // p..z { | } ~

}  // namespace

const char16_t* qvxDisplayFaceLayout(const platform::TFontFace& face) {
  for (const char16_t* family : kDisplayFaces) {
    if (face.FamilyName() == family) return kMacedonianLayout;
  }
  return nullptr;
}

const char16_t* qvxDisplayFaceLayout(const platform::TFont& font) {
  for (const char16_t* family : kDisplayFaces) {
    if (platform::SameText(font.Name(), family)) return kMacedonianLayout;
  }
  return nullptr;
}

// The range check keeps the index inside the 63 entries. For example "A" (0x41) reads entry 1 and
// gives the Cyrillic А, while "_" (0x5F) reads entry 31, which is 0, and stays "_".
char16_t qvxDisplayFaceChar(const char16_t* layout, char16_t c) {
  if (layout == nullptr || c < 0x40 || c > 0x7E) return c;
  const char16_t mapped = layout[c - 0x40];
  return mapped != 0 ? mapped : c;
}

String qvxDisplayFaceText(const char16_t* layout, String text) {
  if (layout == nullptr) return text;
  for (char16_t& c : text) c = qvxDisplayFaceChar(layout, c);
  return text;
}

}  // namespace report
