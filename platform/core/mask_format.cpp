// Edit-mask formatting: the mask parsed into literals and positions, then
// the value laid into them.
#include "platform/core/mask_format.h"

#include <algorithm>
#include <vector>

#include "platform/core/sysstr.h"

namespace platform {

namespace {

enum class Shift { None, Upper, Lower };

// One element of the mask: a literal character or a position for one
// character of the value.
struct Element {
  bool literal;
  char16_t ch;  // the literal
  Shift shift;  // for a position
};

struct Mask {
  std::vector<Element> elements;
  bool save_literals = true;
  bool reverse = false;
};

bool IsPosition(char16_t c) {
  switch (c) {
    case u'0': case u'9': case u'#':
    case u'L': case u'l':
    case u'A': case u'a':
    case u'C': case u'c':
      return true;
    default:
      return false;
  }
}

Mask Parse(const String& edit_mask, const TFormatSettings& settings) {
  // The fields: split at each ';' that no backslash escapes.
  std::vector<String> fields(1);
  for (size_t i = 0; i < edit_mask.size(); ++i) {
    const char16_t c = edit_mask[i];
    if (c == u'\\' && i + 1 < edit_mask.size() && fields.size() == 1) {
      fields.back() += c;
      fields.back() += edit_mask[++i];
    } else if (c == u';') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  Mask mask;
  if (fields.size() > 1 && !fields[1].empty()) mask.save_literals = fields[1][0] != u'0';

  const String& text = fields[0];
  Shift shift = Shift::None;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      if (i + 1 < text.size()) mask.elements.push_back({true, text[++i], Shift::None});
    } else if (c == u'!') {
      mask.reverse = true;
    } else if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'>') {
      shift = Shift::None;
      ++i;
    } else if (c == u'>') {
      shift = Shift::Upper;
    } else if (c == u'<') {
      shift = Shift::Lower;
    } else if (IsPosition(c)) {
      mask.elements.push_back({false, 0, shift});
    } else if (c == u':') {
      mask.elements.push_back({true, settings.TimeSeparator, Shift::None});
    } else if (c == u'/') {
      mask.elements.push_back({true, settings.DateSeparator, Shift::None});
    } else if (c == u'_') {
      mask.elements.push_back({true, u' ', Shift::None});
    } else {
      mask.elements.push_back({true, c, Shift::None});
    }
  }
  return mask;
}

String Shifted(const String& text, Shift shift) {
  if (shift == Shift::Upper) return AnsiUpperCase(text);
  if (shift == Shift::Lower) return AnsiLowerCase(text);
  return text;
}

// The characters for `count` positions from `chars`, padded with spaces at
// the end (at the start when `reverse`), each in its position's case.
String Fill(const std::vector<const Element*>& positions, const String& chars, bool reverse) {
  const size_t count = positions.size();
  const size_t pad = count > chars.size() ? count - chars.size() : 0;
  String result;
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    const bool empty = reverse ? i < pad : i >= chars.size();
    result += empty ? String(u" ") : Shifted(String(1, chars[next++]), positions[i]->shift);
  }
  return result;
}

// The value holds only the characters of the positions.
String WithoutLiterals(const Mask& mask, const String& value) {
  std::vector<const Element*> positions;
  for (const Element& e : mask.elements)
    if (!e.literal) positions.push_back(&e);
  const size_t used = std::min(positions.size(), value.size());
  // Reversed, the value fills the last positions and what is left over
  // stands in front.
  const String chars = mask.reverse ? value.substr(value.size() - used) : value.substr(0, used);
  const String rest = mask.reverse ? value.substr(0, value.size() - used) : value.substr(used);
  const String filled = Fill(positions, chars, mask.reverse);
  String result = mask.reverse ? rest : String();
  size_t next = 0;
  for (const Element& e : mask.elements) result += e.literal ? e.ch : filled[next++];
  if (!mask.reverse) result += rest;
  return result;
}

// The value holds the literals: each group of positions takes the value's
// characters up to the literal that ends the group, padded to its width.
String WithLiterals(const Mask& mask, const String& value) {
  String result;
  size_t at = 0;
  size_t i = 0;
  while (i < mask.elements.size()) {
    const Element& e = mask.elements[i];
    if (e.literal) {
      if (at < value.size() && value[at] == e.ch) ++at;
      result += e.ch;
      ++i;
      continue;
    }
    std::vector<const Element*> positions;
    while (i < mask.elements.size() && !mask.elements[i].literal) positions.push_back(&mask.elements[i++]);
    const bool last_group = i == mask.elements.size();
    size_t end = std::min(value.size(), at + positions.size());
    if (!last_group) {
      const size_t literal = value.find(mask.elements[i].ch, at);
      if (literal != String::npos && literal < end) end = literal;
    }
    result += Fill(positions, value.substr(at, end - at), mask.reverse);
    at = end;
  }
  if (at < value.size()) result += value.substr(at);
  return result;
}

}  // namespace

String FormatMaskText(const String& edit_mask, const String& value, const TFormatSettings& settings) {
  const Mask mask = Parse(edit_mask, settings);
  return mask.save_literals ? WithLiterals(mask, value) : WithoutLiterals(mask, value);
}

}  // namespace platform
