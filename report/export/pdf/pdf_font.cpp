// PDF font records over the platform's font service (fontconfig, FreeType,
// HarfBuzz) and HarfBuzz's subsetter for the embedded font programs.
#include "report/export/pdf/pdf_font.h"

#include <hb-subset.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/core/codepage.h"
#include "platform/graphics/font.h"
#include "report/export/display_face.h"
#include "report/export/md5.h"

namespace report {

using platform::AnsiString;
using platform::String;

namespace {

// Turns text drawn in one face into glyph indices for a PDF and then produces what the export
// embeds for that face: the font program, the name and the subset tag. RemapString gathers the
// used glyphs in parallel vectors, which GetFontFile and SubsetTag read later, so both reflect
// only the text remapped before they are called. FillOutlineTextMetrix has to run before
// RemapString, whose fallback meaning is the default character from those metrics.
struct HbDeleter {
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
// Gives up one HarfBuzz reference when the scope ends, so the early return in GetFontFile releases
// everything it created.
template <typename T>
using HbPtr = std::unique_ptr<T, HbDeleter>;

constexpr char16_t kReplacementChar = u'\uFFFD';

}  // namespace

// The face is held by reference and has to outlive this record, while SourceFont is a private copy
// that can be resized without touching the caller's font.
TqvxPDFFont::TqvxPDFFont(const platform::TFont& font)
    : SourceFont(std::make_unique<platform::TFont>()),
      face_(platform::FontFaceOf(font.Data())) {
  SourceFont->Assign(const_cast<platform::TFont*>(&font));
  SourceFont->SetSize(750);
  display_map_ = qvxDisplayFaceLayout(face_);
}

TqvxPDFFont::~TqvxPDFFont() = default;

// Size is left out of the comparison, so text of the same face at different sizes shares one
// record and one set of widths.
bool TqvxPDFFont::Matches(const platform::TFont& font) const {
  return SourceFont->Name() == font.Name() && SourceFont->Style() == font.Style();
}

void TqvxPDFFont::FillOutlineTextMetrix() {
  TextMetric = face_.Metrics(1000);
  HasMetric = true;
}

void TqvxPDFFont::RemapString(const String& text, bool rtl, std::u16string& result) {
  result.clear();
  if (text.empty()) return;
  const std::vector<platform::TShapedGlyph> glyphs = face_.ShapeText(text, rtl);
  // Cluster starts in logical order give each cluster's extent.
  std::vector<int32_t> starts;
  // Right-to-left text delivers its clusters in descending order. Sorting makes the next larger
  // start the end of a cluster in either direction.
  starts.reserve(glyphs.size());
  for (const auto& g : glyphs) starts.push_back(g.Cluster);
  std::sort(starts.begin(), starts.end());
  for (const auto& g : glyphs) {
    result.push_back(static_cast<char16_t>(g.Glyph));
    // The first use of a glyph fixes its width and meaning; a later use only adds its index to the
    // result.
    if (std::find(UsedAlphabet.begin(), UsedAlphabet.end(), g.Glyph) != UsedAlphabet.end()) continue;
    // Only a glyph alone in its cluster takes the cluster's characters. If "office" is shaped with
    // an ffi ligature, the starts are 0, 1, 4, 5: the ligature at 1 ends at 4 and stands for
    // characters 1 to 3.
    const auto range = std::equal_range(starts.begin(), starts.end(), g.Cluster);
    std::u16string meaning;
    if (g.Glyph == 0) {
      // The font's missing-character glyph stands for every character the
      // font lacks: it reads as the replacement character.
      meaning.push_back(kReplacementChar);
    } else if (range.second - range.first == 1) {
      const auto end = range.second == starts.end() ? static_cast<int32_t>(text.size()) : *range.second;
      for (int32_t i = g.Cluster; i < end && i < static_cast<int32_t>(text.size()); ++i) {
        meaning.push_back(qvxDisplayFaceChar(display_map_, text[static_cast<size_t>(i)]));
      }
    }
    // A glyph that shares its characters with others stands for the
    // default character.
    if (meaning.empty()) meaning.push_back(TextMetric.TextMetric.tmDefaultChar);
    // The three vectors grow together, so one index finds a glyph, its advance and its text.
    UsedAlphabet.push_back(g.Glyph);
    Widths.push_back(g.Advance);
    UsedAlphabetUnicode.push_back(std::move(meaning));
  }
}

void TqvxPDFFont::GetFontFile(bool subset) {
  const std::vector<uint8_t> file = face_.FileData();
  // A collection holds several faces: the one used is cut out of it even
  // when the whole font is asked for.
  const bool collection = file.size() >= 4 && std::equal(file.begin(), file.begin() + 4, "ttcf");
  if (!subset && !collection) {
    FontData.assign(reinterpret_cast<const char*>(file.data()), file.size());
    return;
  }
  // The blob points into `file` without copying it. `file` is declared first and therefore
  // destroyed last, after the blob and the face that use it.
  HbPtr<hb_blob_t> blob(hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                       static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY, nullptr,
                                       nullptr));
  HbPtr<hb_face_t> face(hb_face_create(blob.get(), static_cast<unsigned>(face_.FaceIndex())));
  HbPtr<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  if (input) {
    hb_set_t* set = hb_subset_input_glyph_set(input.get());
    if (subset) {
      // Glyph 0 is the missing-character glyph that a font program must contain, even if no text
      // used it.
      hb_set_add(set, 0);
      for (uint16_t g : UsedAlphabet) hb_set_add(set, g);
    } else {
      hb_set_add_range(set, 0, hb_face_get_glyph_count(face.get()) - 1);
    }
    // The pages' codes are glyph indices of the whole font: keep them.
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS);
    // A null result and an empty blob both fall through to the whole-file copy at the end.
    HbPtr<hb_face_t> result(hb_subset_or_fail(face.get(), input.get()));
    if (result) {
      HbPtr<hb_blob_t> data(hb_face_reference_blob(result.get()));
      unsigned length = 0;
      const char* bytes = hb_blob_get_data(data.get(), &length);
      if (length > 0) {
        FontData.assign(bytes, length);
        return;
      }
    }
  }
  // Without a subset the whole file goes in, which serves unless it is a
  // collection of faces.
  FontData.assign(reinterpret_cast<const char*>(file.data()), file.size());
}

// Escapes in two passes: delimiters become "#" codes here, then qvxEscapeNameBytes handles bytes
// above 0x7F and leaves the codes alone because they are plain ASCII. Times New Roman in bold
// italic gives Times#20New#20Roman,BoldItalic.
AnsiString TqvxPDFFont::GetFontName() const {
  String name = SourceFont->Name();
  static constexpr std::array<std::pair<char16_t, const char16_t*>, 11> kEscapes = {{{u' ', u"#20"},
                                                                                    {u'(', u"#28"},
                                                                                    {u')', u"#29"},
                                                                                    {u'%', u"#25"},
                                                                                    {u'<', u"#3C"},
                                                                                    {u'>', u"#3E"},
                                                                                    {u'[', u"#5B"},
                                                                                    {u']', u"#5D"},
                                                                                    {u'{', u"#7B"},
                                                                                    {u'}', u"#7D"},
                                                                                    {u'/', u"#2F"}}};
  String escaped;
  for (char16_t c : name) {
    const auto* e = std::find_if(kEscapes.begin(), kEscapes.end(), [c](const auto& p) { return p.first == c; });
    if (e != kEscapes.end()) {
      escaped += e->second;
    } else {
      escaped.push_back(c);
    }
  }
  String suffix;
  if (SourceFont->Style().Contains(platform::fsBold)) suffix += u"Bold";
  if (SourceFont->Style().Contains(platform::fsItalic)) suffix += u"Italic";
  if (!suffix.empty()) escaped += u"," + suffix;
  return qvxEscapeNameBytes(escaped);
}

AnsiString TqvxPDFFont::SubsetTag() const {
  TqvxMD5 md5;
  // The glyphs are hashed in order of first use, so the same set met in another order generally
  // gives another tag.
  md5.Update(UsedAlphabet.data(), static_cast<uint32_t>(UsedAlphabet.size() * sizeof(uint16_t)));
  const AnsiString name = GetFontName();
  md5.Update(name.data(), static_cast<uint32_t>(name.size()));
  md5.Finalize();
  AnsiString tag;
  // Each of the first six digest bytes picks a letter: 200 % 26 is 18, which gives S.
  for (int i = 0; i < 6; ++i) tag.push_back(static_cast<char>('A' + md5.Digest()[i] % 26));
  return tag;
}

AnsiString qvxEscapeNameBytes(const String& text) {
  const AnsiString bytes = platform::StringToAnsi(text);
  AnsiString out;
  for (char c : bytes) {
    // Plain char may be signed, and then bytes above 0x7F would compare as negative and never be
    // escaped. Byte 0xE9 becomes "#E9".
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", b);
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace report
