// Small routines the report engine shares: overlap tests of rectangular
// areas for the band engine, a stream checksum and hexadecimal coding for
// the serializer, component lookup by name and its reverse, number parsing
// and formatting in fixed styles, the bracket scanner of expression texts,
// error reporting by the report's silent mode, page lists for printing and
// exporting, temporary files and the drawing of strips and pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/classes/object.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace platform {
class TBitmap;
class TCollection;
class TReader;
class TWriter;
class TCanvas;
class TComponent;
class TGraphic;
class TImageList;
class TMemoryStream;
class TStrings;
}  // namespace platform

namespace report {

class TqvxComponent;
class TqvxReport;

using platform::Extended;

// Left, top, right and bottom of an area in report units.
class TqvxRectArea : public platform::TObject {
  PLATFORM_CLASS(TqvxRectArea, platform::TObject)

 public:
  // The absolute bounds of `c`.
  explicit TqvxRectArea(const TqvxComponent* c);
  TqvxRectArea(Extended left, Extended top, Extended right, Extended bottom);

  // Overlap with a tolerance of 0.0001, so areas that touch do not overlap.
  [[nodiscard]] bool InterceptsX(const TqvxRectArea& a) const;
  [[nodiscard]] bool InterceptsY(const TqvxRectArea& a) const;
  // The common stretch (only X/X1 or Y/Y1 set), nullptr without overlap.
  [[nodiscard]] std::unique_ptr<TqvxRectArea> InterceptX(const TqvxRectArea& a) const;
  [[nodiscard]] std::unique_ptr<TqvxRectArea> InterceptY(const TqvxRectArea& a) const;
  // The larger / smaller value, x1 on a tie.
  [[nodiscard]] static Extended Max(Extended x1, Extended x2) { return x2 > x1 ? x2 : x1; }
  [[nodiscard]] static Extended Min(Extended x1, Extended x2) { return x2 < x1 ? x2 : x1; }

  Extended X = 0;
  Extended Y = 0;
  Extended X1 = 0;
  Extended Y1 = 0;
};

struct TqvxRect {
  Extended Left = 0;
  Extended Top = 0;
  Extended Right = 0;
  Extended Bottom = 0;
};

[[nodiscard]] inline TqvxRect qvxRect(Extended left, Extended top, Extended right, Extended bottom) {
  return TqvxRect{left, top, right, bottom};
}

// --- streams and text coding -------------------------------------------

// CRC-32 (IEEE 802.3) of the whole stream; its position is kept.
[[nodiscard]] uint32_t qvxStreamCRC32(platform::TMemoryStream& stream);
// The whole stream as two upper-case hexadecimal digits a byte.
[[nodiscard]] platform::String qvxStreamToHex(platform::TMemoryStream& stream);
// Writes Length(text) div 2 bytes at offset 0. A pair that is not
// hexadecimal raises EConvertError.
void qvxHexToStream(const platform::String& text, platform::TMemoryStream& stream);
// The pieces between delimiters, empty ones included; a delimiter at the
// very end adds no empty last piece.
void qvxSplitDelimited(const platform::String& text, platform::TStrings& list, char16_t delimiter);
[[nodiscard]] platform::String qvxReplaceChar(platform::String text, char16_t from, char16_t to);
[[nodiscard]] platform::String qvxSlashesToBackslashes(const platform::String& text);

// --- numbers -------------------------------------------------------------

// "," and "." both read as the decimal separator, blanks are dropped;
// EConvertError for text that is no number.
[[nodiscard]] Extended qvxTextToFloat(std::u16string_view text);
// Integral values without decimals, others with two ("%2.2f").
[[nodiscard]] platform::String qvxFloatToDisplayText(Extended value);
// Exactly `digits` decimals with `decimal_separator`, no thousands
// separator, whatever the regional settings.
[[nodiscard]] platform::String qvxFloatToFixedText(int digits, char16_t decimal_separator, Extended value);

// --- component references -------------------------------------------------

// A component of `owner` (or of the owner of a report `owner`), or with a
// dotted name one of a form or data module, or of a frame on one. nullptr
// when none; an error during the lookup raises EClassNotFound "Missing name".
[[nodiscard]] platform::TComponent* qvxFindComponentByName(TqvxComponent* owner, const platform::String& name);
// The name by which `root` refers to `component` (see qvxFindComponentByName);
// "" for nil or an owner it cannot name.
[[nodiscard]] platform::String qvxComponentRefText(TqvxComponent* root, platform::TComponent* component);

// --- expressions -------------------------------------------------------------

// The text between the brackets that open at `start` (1-based), brackets
// inside single or double quotes not counting. `finish` becomes the last
// character of the closing bracket; both stay at `start` when nothing is
// found.
[[nodiscard]] platform::String qvxExtractBracketedExpr(const platform::String& text,
                                                       const platform::String& open_bracket,
                                                       const platform::String& close_bracket, int& start, int& finish);

// --- errors --------------------------------------------------------------------

// How error boxes are shown when a handler is set (tests, hosts); without
// one: the windowing layer's message box once the application's toolkit is
// up, else the application's exception handler.
using TqvxErrorBoxProc = std::function<void(const platform::String& text, const platform::String& caption)>;
void qvxSetErrorBoxProc(TqvxErrorBoxProc proc);
// The application's message box with `text`, caption Get("mbError").
void qvxShowErrorBox(const platform::String& text);
// By the report's silent mode: a message box, nothing, or Exception(msg).
void qvxReportError(TqvxReport* report, const platform::String& msg);

// --- pages -----------------------------------------------------------------------

// Fills `list` with the page numbers of a list such as "1,3-5,7-" (a
// trailing "-" runs to `last_page`), in the order given, duplicates kept.
// Ranges stop at `last_page`, so "1-2000000000" lists the existing pages
// only; a part that is no integer raises EConvertError.
void qvxParsePageList(const platform::String& text, platform::TStrings& list, int last_page);
// Whether a page list means every page: only an empty text (blanks aside)
// does; a list that names no existing page selects none.
[[nodiscard]] bool qvxPageListSelectsAll(const platform::String& text);
// Whether a page list may be printed or exported: it means every page or
// names at least one of the report's `page_count` pages. Otherwise reports
// "The page list "…" names none of the report's N pages" through
// qvxReportError and answers false.
bool qvxCheckPageList(TqvxReport* report, const platform::String& text, int page_count);

// --- stored collections ----------------------------------------------------------

// The report's collection properties in component streams. While the XML
// serializer writes the report: a list of one-string lists, each the
// attribute text of an item; otherwise the class library's collection form.
void qvxWriteCollection(platform::TCollection& collection, platform::TWriter& writer, TqvxReport* report);
// Either form: a collection value is read and its string properties
// decoded; a list of strings makes one item of each through the serializer
// (EInvalidOperation when none is installed).
void qvxReadCollection(platform::TCollection& collection, platform::TReader& reader, TqvxReport* report);

// Decodes the string properties of an item stored by the old writers:
// short, 8-bit and wide string properties (Unicode-string properties stay
// as they are) and Variants holding a string turn each pair of character 1
// and c into the character c + 128. With `encode` each character of code
// 1026 and above becomes character 1 and code - 128.
void qvxDecodeStringProps(platform::TObject* item, bool encode);

// --- files -------------------------------------------------------------------------

[[nodiscard]] platform::String qvxTempFolderPath();
// A new empty file "qvXXXXXX.tmp" in the temporary folder, or in `folder`.
[[nodiscard]] platform::String qvxNewTempFileName();
[[nodiscard]] platform::String qvxNewTempFileIn(const platform::String& folder);
[[nodiscard]] platform::String qvxModuleFileName();
// The program's folder with a trailing delimiter.
[[nodiscard]] platform::String qvxModuleFolder();

// --- bitmaps and pictures ----------------------------------------------------------

// Cuts `bitmap` into w x h tiles, left to right, row by row, each added with
// its own transparent colour (bottom-left pixel); with `disabled_list` the
// tiles alternate between `list` and it.
void qvxAddImageStrip(platform::TBitmap& bitmap, int w, int h, platform::TImageList* disabled_list,
                      platform::TImageList& list);
// `bitmap` unscaled at (x, y) without its transparent colour; nothing for nil.
void qvxDrawTransparentBitmap(platform::TCanvas& canvas, int x, int y, platform::TBitmap* bitmap);
// `bitmap` stretched into `rect` with smooth scaling.
void qvxStretchDrawDIB(platform::TCanvas& canvas, const platform::TRect& rect, platform::TBitmap& bitmap);
void qvxStretchDrawBitmap(platform::TCanvas& canvas, const platform::TRect& rect, platform::TBitmap& bitmap);
// `bitmap` stretched into `rect` with `transparent_color` left out.
void qvxDrawTransparentGraphic(platform::TCanvas& canvas, const platform::TRect& rect, platform::TBitmap& bitmap,
                               bool use_dib, platform::TColor transparent_color);
// A picture stretched into `rect`, transparent or not; metafiles replay.
void qvxDrawGraphic(platform::TCanvas& canvas, const platform::TRect& rect, platform::TGraphic* graphic,
                    platform::TColor transparent_color, bool transparent, bool high_quality, bool is_printing);

// Holds a critical section for the life of the guard.
class TqvxLockGuard {
 public:
  explicit TqvxLockGuard(platform::TCriticalSection& section) : section_(section) { section_.Enter(); }
  ~TqvxLockGuard() { section_.Leave(); }
  TqvxLockGuard(const TqvxLockGuard&) = delete;
  TqvxLockGuard& operator=(const TqvxLockGuard&) = delete;

 private:
  platform::TCriticalSection& section_;
};

// True when `object`'s class or an ancestor of it has this name (without
// case); lets lower layers recognise classes defined above them.
[[nodiscard]] bool qvxInheritsFrom(const platform::TObject* object, std::u16string_view class_name);

}  // namespace report
