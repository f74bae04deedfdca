// Font faces over fontconfig (finding), FreeType (metrics, advances,
// outlines) and HarfBuzz (shaping), with ICU's bidirectional algorithm for
// the run order of shaped lines.
#include "platform/graphics/font_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/classes/embedded_stream.h"
#include "platform/core/format.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine_internal.h"
#include "platform/graphics/graphics_object.h"

namespace platform {

// Turns a face name and style into a shared face and answers measuring, shaping and outline
// requests from it. FindFontFace asks fontconfig for a file and FontRegistry::Open loads it twice,
// as a FreeType face and as a HarfBuzz font, while Describe stores its design metrics in font
// units. The metric methods convert those units with Scale at each call, so one face serves every
// size. The registry mutex guards finding and opening; each face's own mutex guards its FreeType
// face and glyph cache. ShapeText takes neither, since it reads fixed fields and an immutable
// HarfBuzz font.
struct TFontFace::Impl {
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  mutable std::mutex mutex;  // FreeType faces are not safe across threads
  // Filled by Glyph from const methods, hence mutable; touch it only with the mutex held. Advances
  // are in font units, so the entries hold for every size.
  mutable std::unordered_map<char32_t, std::pair<uint16_t, int32_t>> glyphs;  // character -> glyph, advance
  String family;
  String style;
  std::string file;
  int32_t index = 0;
  // Divisor of nearly every scaling here; Describe keeps it above zero.
  int32_t upem = 1000;
  bool bold = false;
  bool italic = false;
  // Design metrics in font units.
  int32_t win_ascent = 0;
  int32_t win_descent = 0;
  int32_t typo_ascent = 0;
  // Signed, normally negative, unlike win_descent and hhea_descent, which count downwards as
  // positive.
  int32_t typo_descent = 0;
  int32_t line_gap = 0;
  int32_t hhea_ascent = 0;
  int32_t hhea_descent = 0;
  int32_t hhea_gap = 0;
  int32_t avg_width = 0;
  int32_t max_advance = 0;
  int32_t weight = 400;
  int32_t cap_height = 0;
  int32_t x_height = 0;
  int32_t first_char = 0x20;
  int32_t last_char = 0xFFFF;
  int32_t default_char = 0x20;
  int32_t italic_angle = 0;  // tenths of a degree
  int32_t strike_pos = 0;
  int32_t strike_size = 0;
  int32_t underline_pos = 0;
  int32_t underline_size = 0;
  bool fixed_pitch = false;
  FT_BBox bbox{};

  // The caller must hold the mutex, as GlyphIndex and CharAdvances do. A character the face lacks
  // is cached too, as glyph 0 with that glyph's advance.
  std::pair<uint16_t, int32_t> Glyph(char32_t ch) const {
    auto it = glyphs.find(ch);
    if (it != glyphs.end()) return it->second;
    auto glyph = static_cast<uint16_t>(FT_Get_Char_Index(ft, ch));
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE yields the advance in plain font units, so no pixel size has to be set on
    // the shared face first. A failure counts as width 0.
    if (FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE, &advance) != 0) advance = 0;
    auto entry = std::make_pair(glyph, static_cast<int32_t>(advance));
    glyphs.emplace(ch, entry);
    return entry;
  }
};

namespace {

// Computes value * to / from, rounded to the nearest integer with halves away from zero: 1139
// units at 16 pixels per em and 2048 units per em give 8.9, so 9. `from` must not be 0.
int32_t Scale(int64_t value, int32_t to, int32_t from) {
  return static_cast<int32_t>(std::lround(static_cast<double>(value) * to / from));
}

// Reads the character at unit i, which must be inside the text; `pair` tells the caller to step
// over two units. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate
// comes back as its own value.
char32_t CodePointAt(std::u16string_view text, size_t i, bool& pair) {
  char16_t c = text[i];
  pair = false;
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
    pair = true;
    return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  return c;
}

}  // namespace

// The process-wide table of faces; faces are never freed.
struct FontRegistry {
  // Guards all the members below. Open does not lock it; FindFontFace holds it around the call.
  std::mutex mutex;
  FT_Library library = nullptr;
  // Keyed by path and face index, so different requests that fontconfig resolves to the same file
  // share one face.
  std::map<std::pair<std::string, int32_t>, TFontFace*> by_file;
  std::unordered_map<std::u16string, TFontFace*> by_request;

  static FontRegistry& Get() {
    // Never deleted, so face references stay valid even while static objects are destroyed at
    // exit.
    static FontRegistry* registry = new FontRegistry();
    return *registry;
  }

  // Returns the face already opened for this file and index, or loads it. Nothing is registered
  // until every step has succeeded, so a request that raised is tried afresh next time.
  TFontFace* Open(const std::string& file, int32_t index) {
    auto key = std::make_pair(file, index);
    auto it = by_file.find(key);
    if (it != by_file.end()) return it->second;
    if (library == nullptr && FT_Init_FreeType(&library) != 0) throw EInvalidGraphic("Cannot start the font library");
    auto impl = std::make_unique<TFontFace::Impl>();
    if (FT_New_Face(library, file.c_str(), index, &impl->ft) != 0) {
      throw EInvalidGraphic(Format(u"Cannot read the font file %s", {Utf8ToString(file)}));
    }
    Describe(*impl, file, index);
    hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(index));
    // The HarfBuzz face holds its own reference to the blob, and the font one to the face, so only
    // the local references are dropped here and below.
    hb_blob_destroy(blob);
    impl->hb = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    // Shaped positions come out in the same units as `upem`, which ShapeText divides by.
    hb_font_set_scale(impl->hb, impl->upem, impl->upem);
    // An immutable font may be shared by concurrent hb_shape calls; ShapeText relies on this to
    // work without a lock.
    hb_font_make_immutable(impl->hb);
    auto* face = new TFontFace(std::move(impl));
    by_file.emplace(key, face);
    return face;
  }

  // Sets fallbacks from the FreeType face first, then overwrites them from the OS/2 and post
  // tables where present, and last repairs values still zero or negative. The order of these three
  // stages matters.
  static void Describe(TFontFace::Impl& f, const std::string& file, int32_t index) {
    FT_Face ft = f.ft;
    f.file = file;
    f.index = index;
    f.family = Utf8ToString(ft->family_name ? ft->family_name : "");
    f.style = Utf8ToString(ft->style_name ? ft->style_name : "");
    // Bitmap-only faces report 0 here; 1000 keeps later scaling from dividing by zero.
    f.upem = ft->units_per_EM > 0 ? ft->units_per_EM : 1000;
    f.bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    f.italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    f.fixed_pitch = FT_IS_FIXED_WIDTH(ft);
    f.bbox = ft->bbox;
    f.hhea_ascent = ft->ascender;
    // FreeType's descender is negative below the baseline; the sign is turned here and turned back
    // for typo_descent. A descender of -434 gives hhea_descent 434 and typo_descent -434.
    f.hhea_descent = -ft->descender;
    // Line height beyond ascent and descent: 2355 - (1854 + 434) = 67. A height smaller than the
    // two gives 0.
    f.hhea_gap = std::max(0, ft->height - (ft->ascender - ft->descender));
    f.max_advance = ft->max_advance_width;
    f.underline_pos = ft->underline_position;
    f.underline_size = ft->underline_thickness;
    f.win_ascent = f.hhea_ascent;
    f.win_descent = f.hhea_descent;
    f.typo_ascent = f.hhea_ascent;
    f.typo_descent = -f.hhea_descent;
    f.line_gap = f.hhea_gap;
    f.weight = f.bold ? 700 : 400;
    // Rough proportions of the em for faces without an OS/2 table; with 2048 units: strikeout at
    // 512, 102 thick, capitals 1433, x-height 1024.
    f.strike_pos = f.upem / 4;
    f.strike_size = f.upem / 20;
    f.cap_height = f.upem * 7 / 10;
    f.x_height = f.upem / 2;
    // FreeType marks an absent OS/2 table with version 0xFFFF.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2)); os2 != nullptr && os2->version != 0xFFFF) {
      // Ascent and descent are replaced together, and only when they span something, so a zeroed
      // pair leaves the fallback in place.
      if (os2->usWinAscent + os2->usWinDescent > 0) {
        f.win_ascent = os2->usWinAscent;
        f.win_descent = os2->usWinDescent;
      }
      if (os2->sTypoAscender - os2->sTypoDescender > 0) {
        f.typo_ascent = os2->sTypoAscender;
        f.typo_descent = os2->sTypoDescender;
        f.line_gap = os2->sTypoLineGap;
      }
      f.avg_width = os2->xAvgCharWidth;
      if (os2->usWeightClass != 0) f.weight = os2->usWeightClass;
      f.strike_pos = os2->yStrikeoutPosition;
      f.strike_size = os2->yStrikeoutSize;
      f.first_char = os2->usFirstCharIndex;
      f.last_char = os2->usLastCharIndex;
      // These fields exist only from version 2 of the table on.
      if (os2->version >= 2) {
        if (os2->sCapHeight > 0) f.cap_height = os2->sCapHeight;
        if (os2->sxHeight > 0) f.x_height = os2->sxHeight;
        if (os2->usDefaultChar != 0) f.default_char = os2->usDefaultChar;
      }
    }
    if (auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST)); post != nullptr) {
      // The table holds degrees as 16.16 fixed point: -819200 is -12.5 degrees and becomes -125.
      f.italic_angle = static_cast<int32_t>(std::lround(post->italicAngle / 65536.0 * 10));
    }
    if (f.avg_width == 0) f.avg_width = f.max_advance / 2;
    // Must come before the strikeout line, which may borrow this thickness.
    if (f.underline_size <= 0) f.underline_size = f.upem / 20;
    if (f.strike_size <= 0) f.strike_size = f.underline_size;
  }
};

TFontFace::TFontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
TFontFace::~TFontFace() = default;

// These getters need no lock: the fields are written before the face is published and do not
// change afterwards.
const String& TFontFace::FamilyName() const { return impl_->family; }
const String& TFontFace::StyleName() const { return impl_->style; }
const std::string& TFontFace::FileName() const { return impl_->file; }
int32_t TFontFace::FaceIndex() const { return impl_->index; }
bool TFontFace::IsBold() const { return impl_->bold; }
bool TFontFace::IsItalic() const { return impl_->italic; }
int32_t TFontFace::UnitsPerEm() const { return impl_->upem; }

uint16_t TFontFace::GlyphIndex(char32_t ch) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Glyph(ch).first;
}

// Asks FreeType directly, since the cache is keyed by character, not by glyph. An advance that
// cannot be read gives 0.
int32_t TFontFace::GlyphAdvance(uint16_t glyph) const {
  std::lock_guard lock(impl_->mutex);
  FT_Fixed advance = 0;
  if (FT_Get_Advance(impl_->ft, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<int32_t>(advance);
}

// Rounds each character separately, so widths add up from whole pixels: ten characters of 1139
// units at 16 pixels per em and 2048 units per em take 10 * 9 = 90, not the 89 of scaling the sum.
void TFontFace::CharAdvances(std::u16string_view text, int32_t ppem, std::vector<int32_t>& out) const {
  out.reserve(out.size() + text.size());
  std::lock_guard lock(impl_->mutex);
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair = false;
    char32_t ch = CodePointAt(text, i, pair);
    out.push_back(Scale(impl_->Glyph(ch).second, ppem, impl_->upem));
    if (pair) {
      // Keeps the appended entries aligned one to one with the UTF-16 units.
      out.push_back(0);
      ++i;
    }
  }
}

// A positive height is a cell height: 20 with ascent 1854, descent 434 and 2048 units per em gives
// 20 * 2048 / 2288 = 17.9, so 18. Without a usable cell the height itself is taken.
int32_t TFontFace::PixelsPerEm(int32_t height) const {
  if (height < 0) return -height;
  if (height == 0) return 16;
  int32_t cell = impl_->win_ascent + impl_->win_descent;
  if (cell <= 0) return height;
  return std::max(1, Scale(height, impl_->upem, cell));
}

TTextMetric TFontFace::TextMetrics(int32_t ppem) const {
  const Impl& f = *impl_;
  TTextMetric tm;
  tm.tmAscent = Scale(f.win_ascent, ppem, f.upem);
  tm.tmDescent = Scale(f.win_descent, ppem, f.upem);
  // Adds the rounded parts instead of scaling their sum, so the three fields agree: 1854 and 434
  // of 2048 units at 16 pixels give 14 + 3 = 17, though the sum alone would round to 18.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max(0, tm.tmHeight - ppem);
  // The hhea gap less what the win cell already adds over the hhea cell: gap 67, cells 2350 and
  // 2288, leaves 5 units. A negative rest becomes 0 below.
  int32_t external = f.hhea_gap - ((f.win_ascent + f.win_descent) - (f.hhea_ascent + f.hhea_descent));
  tm.tmExternalLeading = std::max(0, Scale(external, ppem, f.upem));
  tm.tmAveCharWidth = Scale(f.avg_width, ppem, f.upem);
  tm.tmMaxCharWidth = Scale(f.max_advance, ppem, f.upem);
  tm.tmWeight = f.weight;
  tm.tmFirstChar = static_cast<char16_t>(f.first_char);
  tm.tmLastChar = static_cast<char16_t>(f.last_char);
  tm.tmDefaultChar = static_cast<char16_t>(f.default_char);
  tm.tmBreakChar = u' ';
  tm.tmItalic = f.italic;
  // Low bit set means variable pitch; 6 marks a scalable outline font.
  tm.tmPitchAndFamily = static_cast<uint8_t>((f.fixed_pitch ? 0 : 1) | 6);
  return tm;
}

// Passing `em` as pixels per em puts the nested text metrics in the same units as the rest. The
// italic angle is not a length and stays unscaled.
TOutlineMetrics TFontFace::Metrics(int32_t em) const {
  const Impl& f = *impl_;
  TOutlineMetrics m;
  m.TextMetric = TextMetrics(em);
  m.Ascent = Scale(f.typo_ascent, em, f.upem);
  m.Descent = Scale(f.typo_descent, em, f.upem);
  m.LineGap = Scale(f.line_gap, em, f.upem);
  m.CapHeight = Scale(f.cap_height, em, f.upem);
  m.XHeight = Scale(f.x_height, em, f.upem);
  m.ItalicAngle = f.italic_angle;
  m.FontBoxLeft = Scale(f.bbox.xMin, em, f.upem);
  m.FontBoxBottom = Scale(f.bbox.yMin, em, f.upem);
  m.FontBoxRight = Scale(f.bbox.xMax, em, f.upem);
  m.FontBoxTop = Scale(f.bbox.yMax, em, f.upem);
  m.UnderlinePosition = Scale(f.underline_pos, em, f.upem);
  m.UnderlineThickness = Scale(f.underline_size, em, f.upem);
  m.StrikeoutPosition = Scale(f.strike_pos, em, f.upem);
  m.StrikeoutThickness = Scale(f.strike_size, em, f.upem);
  return m;
}

// Reads the file anew at each call. A file that cannot be opened or is empty raises, so the result
// holds at least one byte.
std::vector<uint8_t> TFontFace::FileData() const {
  std::ifstream in(impl_->file, std::ios::binary);
  std::vector<uint8_t> data;
  if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw EInvalidGraphic(Format(u"Cannot read the font file %s", {Utf8ToString(impl_->file)}));
  if (data.empty()) throw EInvalidGraphic(Format(u"Cannot read the font file %s", {Utf8ToString(impl_->file)}));
  return data;
}

namespace {

// Offsets count UTF-16 units from the start of the whole text, not of the bidirectional run.
struct ScriptRun {
  int32_t start;
  int32_t length;
  hb_script_t script;
};

// Splits [start, start + length) where the script changes; characters of
// the common and inherited scripts join the run they stand in.
std::vector<ScriptRun> SplitByScript(std::u16string_view text, int32_t start, int32_t length) {
  std::vector<ScriptRun> runs;
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  // Common stands for "no definite script met yet" and remains the result for a run of digits or
  // punctuation alone.
  hb_script_t current = HB_SCRIPT_COMMON;
  int32_t run_start = start;
  int32_t end = start + length;
  for (int32_t i = start; i < end;) {
    bool pair = false;
    char32_t ch = CodePointAt(text, static_cast<size_t>(i), pair);
    hb_script_t script = hb_unicode_script(funcs, ch);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
      // Leading neutral characters take the first definite script: "12 abc" is a single Latin run.
      if (current == HB_SCRIPT_COMMON) {
        current = script;
      } else if (script != current) {
        // Neutral characters before the change stay with the earlier run, so a space between a
        // Latin and a Cyrillic word is shaped as Latin.
        runs.push_back({run_start, i - run_start, current});
        run_start = i;
        current = script;
      }
    }
    i += pair ? 2 : 1;
  }
  if (end > run_start) runs.push_back({run_start, end - run_start, current});
  return runs;
}

}  // namespace

// Cuts the text into bidirectional runs, cuts those by script, and shapes each piece, appending
// glyphs from left to right as displayed. Cluster values lead back to the logical text.
std::vector<TShapedGlyph> TFontFace::ShapeText(std::u16string_view text, bool rtl, int32_t em) const {
  std::vector<TShapedGlyph> glyphs;
  if (text.empty()) return glyphs;
  auto length = static_cast<int32_t>(text.size());

  // Bidirectional runs in visual order.
  struct BidiRun {
    int32_t start;
    int32_t length;
    bool rtl;
  };
  std::vector<BidiRun> bidi_runs;
  UErrorCode error = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(length, 0, &error);
  // The level passed is a fixed base direction, 0 left-to-right or 1 right-to-left; it is not
  // guessed from the text.
  if (U_SUCCESS(error)) ubidi_setPara(bidi, text.data(), length, rtl ? 1 : 0, nullptr, &error);
  int32_t count = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : 0;
  for (int32_t i = 0; U_SUCCESS(error) && i < count; ++i) {
    int32_t start = 0;
    int32_t run_length = 0;
    UBiDiDirection direction = ubidi_getVisualRun(bidi, i, &start, &run_length);
    bidi_runs.push_back({start, run_length, direction == UBIDI_RTL});
  }
  if (bidi != nullptr) ubidi_close(bidi);
  // When ICU fails at any step, runs collected so far are discarded and the whole line is shaped
  // as one run in the base direction.
  if (U_FAILURE(error)) bidi_runs.assign(1, BidiRun{0, length, rtl});

  // No kerning and no optional ligatures: every glyph keeps its own advance,
  // as the measuring does; required forms of complex scripts stay.
  static const std::array<hb_feature_t, 3> kFeatures = [] {
    std::array<hb_feature_t, 3> features{};
    hb_feature_from_string("-kern", -1, &features[0]);
    hb_feature_from_string("-liga", -1, &features[1]);
    hb_feature_from_string("-clig", -1, &features[2]);
    return features;
  }();
  const Impl& f = *impl_;
  hb_buffer_t* buffer = hb_buffer_create();
  for (const BidiRun& run : bidi_runs) {
    std::vector<ScriptRun> script_runs = SplitByScript(text, run.start, run.length);
    // Script runs come in logical order; in a right-to-left run the first one stands rightmost, so
    // it must be emitted last. HarfBuzz already orders the glyphs within each piece visually.
    if (run.rtl) std::reverse(script_runs.begin(), script_runs.end());
    for (const ScriptRun& sr : script_runs) {
      // Clearing also drops direction, script and language, so they are set again for each piece.
      hb_buffer_clear_contents(buffer);
      // Passes the whole line with the piece as a window into it: HarfBuzz sees the neighbouring
      // characters for contextual forms, and clusters index the whole text.
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), length,
                          static_cast<unsigned>(sr.start), sr.length);
      hb_buffer_set_direction(buffer, run.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buffer, sr.script);
      hb_buffer_set_language(buffer, hb_language_get_default());
      hb_shape(f.hb, buffer, kFeatures.data(), static_cast<unsigned>(kFeatures.size()));
      unsigned n = 0;
      hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
      hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
      for (unsigned g = 0; g < n; ++g) {
        // After shaping, `codepoint` holds a glyph index, no longer a character.
        glyphs.push_back({static_cast<uint16_t>(info[g].codepoint), Scale(pos[g].x_advance, em, f.upem),
                          static_cast<int32_t>(info[g].cluster)});
      }
    }
  }
  hb_buffer_destroy(buffer);
  return glyphs;
}

// The face stays locked while the sink is called, because the outline lives in the face's single
// glyph slot. A sink must therefore not call GlyphIndex, GlyphAdvance or CharAdvances on the same
// face, or it would deadlock.
void DecomposeGlyph(const TFontFace& face, uint16_t glyph, TOutlineSink& sink) {
  TFontFace::Impl& f = face.impl();
  std::lock_guard lock(f.mutex);
  if (FT_Load_Glyph(f.ft, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  if (f.ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  FT_Outline_Funcs funcs{};
  // Returning 0 lets the decomposition go on; any other value would stop it.
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<TOutlineSink*>(user)->MoveTo(to->x, to->y);
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<TOutlineSink*>(user)->LineTo(to->x, to->y);
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<TOutlineSink*>(user)->QuadTo(c->x, c->y, to->x, to->y);
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<TOutlineSink*>(user)->CubicTo(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
    return 0;
  };
  FT_Outline_Decompose(&f.ft->glyph->outline, &funcs, &sink);
}

// Concurrent callers wait until the first has finished. If loading raises, the flag stays unset
// and the next call tries again.
void InitializeFonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    TEmbeddedStream conf(u"KVD_FONTS_CONF");
    std::string text(static_cast<size_t>(conf.Size()), '\0');
    conf.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
    FcConfig* config = FcConfigGetCurrent();
    // Adds the rules to the current configuration, the one FindFontFace and ScreenFontNames use by
    // passing null.
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()), FcTrue);
    // The configuration's font folders (the project's own fonts) are read
    // now: the current configuration has already listed its fonts.
    static constexpr std::string_view kOpen = "<dir>";
    static constexpr std::string_view kClose = "</dir>";
    // Searches for the literal tag, so a folder element with attributes is not picked up. In
    // "<dir>/a</dir>" the search finds 0, moves to 5, finds the end at 7 and adds "/a".
    for (size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at)) {
      at += kOpen.size();
      size_t end = text.find(kClose, at);
      if (end == std::string::npos) break;
      std::string dir = text.substr(at, end - at);
      FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(dir.c_str()));
    }
  });
}

// Holds the registry lock from lookup to insertion, so two threads cannot open the same face
// twice. A failed request is not remembered.
const TFontFace& FindFontFace(const String& name, bool bold, bool italic) {
  InitializeFonts();
  FontRegistry& registry = FontRegistry::Get();
  // The key ignores case and ends in two style marks: "Arial" in bold becomes "ARIALB-".
  std::u16string key = UpperCase(name);
  key.push_back(bold ? u'B' : u'-');
  key.push_back(italic ? u'I' : u'-');
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.by_request.find(key); it != registry.by_request.end()) return *it->second;

  FcPattern* pattern = FcPatternCreate();
  std::string utf8 = StringToUtf8(name);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Prefers outline fonts, which have the design metrics and outlines used here.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must precede the match: the first applies the configured aliases, the
  // second fills in what the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* file = nullptr;
  int index = 0;
  if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    if (match != nullptr) FcPatternDestroy(match);
    throw EInvalidGraphic(Format(u"No font is installed for %s", {name}));
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  // `file` points into the match, so the path is copied before the match is destroyed.
  std::string path(reinterpret_cast<const char*>(file));
  FcPatternDestroy(match);
  TFontFace* face = registry.Open(path, index);
  registry.by_request.emplace(std::move(key), face);
  return *face;
}

const TFontFace& FontFaceOf(const TFontData& font) {
  return FindFontFace(font.Name, font.Style.Contains(fsBold), font.Style.Contains(fsItalic));
}

}  // namespace platform
