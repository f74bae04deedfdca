// Shared routines of the report engine.
#include "report/model/utils.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/classes/filer.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/classes/strings.h"
#include "platform/classes/typinfo.h"
#include "platform/core/variant.h"
#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/metafile.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "report/model/component.h"
#include "report/model/report.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Holds the helpers the report engine shares: overlap tests of areas, text and number conversion,
// component references, bracketed expressions, error display, page lists, stored collections and
// picture drawing. Most are free functions that keep no state; the exception is the host's error
// box procedure, which qvxSetErrorBoxProc stores and qvxShowErrorBox calls first. Several come in
// pairs that must stay in step, such as qvxComponentRefText with qvxFindComponentByName and
// qvxWriteCollection with qvxReadCollection. Page list checks report through qvxReportError, so
// the report's silent mode decides whether the user sees a message or the caller gets an
// exception.
PLATFORM_CLASS_INFO(TqvxRectArea) {}

namespace {

// Areas that only touch, or overlap by no more than this, do not count as overlapping; it absorbs
// rounding in computed positions.
constexpr Extended kTolerance = 0.0001L;

}  // namespace

// X1 and Y1 are computed from the members X and Y, so those two must be declared before them in
// the class. The component must not be null.
TqvxRectArea::TqvxRectArea(const TqvxComponent* c)
    : X(c->AbsLeft()), Y(c->AbsTop()), X1(X + c->Width()), Y1(Y + c->Height()) {}

TqvxRectArea::TqvxRectArea(Extended left, Extended top, Extended right, Extended bottom)
    : X(left), Y(top), X1(right), Y1(bottom) {}

// For 0..10 against 9..20 both tests hold. Against 10..20 the first fails, as 10 is not below
// 9.9999.
bool TqvxRectArea::InterceptsX(const TqvxRectArea& a) const {
  return a.X < X1 - kTolerance && a.X1 > X + kTolerance;
}

bool TqvxRectArea::InterceptsY(const TqvxRectArea& a) const {
  return a.Y < Y1 - kTolerance && a.Y1 > Y + kTolerance;
}

std::unique_ptr<TqvxRectArea> TqvxRectArea::InterceptX(const TqvxRectArea& a) const {
  if (!InterceptsX(a)) return nullptr;
  return std::make_unique<TqvxRectArea>(Max(X, a.X), 0, Min(X1, a.X1), 0);
}

std::unique_ptr<TqvxRectArea> TqvxRectArea::InterceptY(const TqvxRectArea& a) const {
  if (!InterceptsY(a)) return nullptr;
  return std::make_unique<TqvxRectArea>(0, Max(Y, a.Y), 0, Min(Y1, a.Y1));
}

// --- streams and text coding -------------------------------------------

uint32_t qvxStreamCRC32(TMemoryStream& stream) {
  // Covers the stream's whole memory, whatever its position. This first call with no data yields
  // zlib's starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = static_cast<const Bytef*>(stream.Memory());
  int64_t left = stream.Size();
  while (left > 0) {
    // zlib takes a 32-bit length, so large streams are fed in pieces of at most 1 GiB, each
    // continuing the checksum of the one before.
    const uInt chunk = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    crc = crc32(crc, p, chunk);
    p += chunk;
    left -= chunk;
  }
  return static_cast<uint32_t>(crc);
}

String qvxStreamToHex(TMemoryStream& stream) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  // Starts at the first byte of memory, not at the stream's position. Each byte gives two digits,
  // the high half first: 63 becomes "3F".
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  String result;
  result.reserve(static_cast<size_t>(stream.Size()) * 2);
  for (int64_t i = 0; i < stream.Size(); ++i) {
    result += kDigits[p[i] >> 4];
    result += kDigits[p[i] & 15];
  }
  return result;
}

void qvxHexToStream(const String& text, TMemoryStream& stream) {
  auto digit = [&](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    throw EConvertError(Format(u"'%s' is not a valid hexadecimal text", {text}));
  };
  // Two digits make a byte, so an odd last character is left out and not checked: "ABC" gives the
  // single byte AB. All digits are decoded before the stream is touched, so invalid text raises
  // without changing it.
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
  }
  stream.Seek(0, soBeginning);
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void qvxSplitDelimited(const String& text, TStrings& list, char16_t delimiter) {
  list.Clear();
  size_t start = 0;
  // A delimiter at the end adds no empty entry, but two in a row do: "a;b;" gives a and b, while
  // "a;;b" gives a, an empty string and b.
  while (start < text.size()) {
    const size_t end = text.find(delimiter, start);
    if (end == String::npos) {
      list.Add(text.substr(start));
      break;
    }
    list.Add(text.substr(start, end - start));
    start = end + 1;
  }
}

String qvxReplaceChar(String text, char16_t from, char16_t to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

String qvxSlashesToBackslashes(const String& text) { return qvxReplaceChar(text, u'/', u'\\'); }

// --- numbers -------------------------------------------------------------

namespace {

// Plain decimals ("-12,375", blanks anywhere) of at most 19 significant
// digits and 27 decimals: digits / 10^decimals is then one division of two
// exact Extended values, rounded as the full conversion rounds it.
bool ShortDecimalToFloat(std::u16string_view text, Extended& value) {
  uint64_t digits = 0;
  int significant = 0;
  int decimals = 0;
  bool negative = false;
  bool sign_allowed = true;
  bool any_digit = false;
  bool separator = false;
  for (char16_t c : text) {
    if (c == u' ') continue;
    if (c >= u'0' && c <= u'9') {
      // Leading zeros do not count as significant. Nineteen digits stay below 10^19 and so fit
      // into 64 bits.
      if (digits != 0 || c != u'0') {
        if (++significant > 19) return false;
        digits = digits * 10 + static_cast<unsigned>(c - u'0');
      }
      // Counted for leading zeros too, or the scale would be lost: "0,05" gives digits 5 and
      // decimals 2, that is 5 / 100.
      if (separator) ++decimals;
      any_digit = true;
    } else if ((c == u'-' || c == u'+') && sign_allowed) {
      negative = c == u'-';
    } else if ((c == u',' || c == u'.') && !separator) {
      separator = true;
    } else {
      return false;
    }
    // Blanks skip this line, so "- 5" is accepted; a sign after a digit or separator, as in "5-",
    // is refused.
    sign_allowed = false;
  }
  // Text without a digit, such as "" or "-", is refused here. False sends the caller to the full
  // conversion and is not an error in itself.
  return any_digit && ExactDecimalValue(digits, decimals, negative, value);
}

}  // namespace

Extended qvxTextToFloat(std::u16string_view text) {
  // The quick path takes the usual short numbers. Longer ones, exponents such as "1e5" and invalid
  // text go on to StrToFloat, which raises EConvertError when it cannot convert.
  if (Extended value = 0; ShortDecimalToFloat(text, value)) return value;
  const char16_t separator = FormatSettings().DecimalSeparator;
  String s;
  s.reserve(text.size());
  for (char16_t c : text) {
    if (c == u' ') continue;
    // Comma and point both become the separator StrToFloat expects, so stored numbers read the
    // same under any regional setting.
    s += (c == u',' || c == u'.') ? separator : c;
  }
  return StrToFloat(s);
}

String qvxFloatToDisplayText(Extended value) {
  // Whole numbers are shown without decimals, others with two: 3 gives "3", while 2.001 gives 2.00
  // with the regional separator.
  if (value == static_cast<Extended>(static_cast<int64_t>(value))) return FloatToStr(value);
  return Format(u"%2.2f", {value});
}

String qvxFloatToFixedText(int digits, char16_t decimal_separator, Extended value) {
  // Works on a copy, so the global settings stay as they are. A zero thousand separator turns
  // grouping off: 1234.5 with two digits and a comma gives "1234,50".
  TFormatSettings settings = FormatSettings();
  settings.DecimalSeparator = decimal_separator;
  settings.ThousandSeparator = 0;
  return FloatToStrF(value, ffFixed, 18, digits, settings);
}

// --- component references -------------------------------------------------

namespace {

// Compares class names along the ancestors, so this code needs no form or data module headers.
bool IsGlobalOwner(const TComponent* c) {
  return qvxInheritsFrom(c, u"TCustomForm") || qvxInheritsFrom(c, u"TDataModule");
}

bool IsFrame(const TComponent* c) { return qvxInheritsFrom(c, u"TCustomFrame"); }

String NamePart(const String& s) { return s.substr(0, std::min<size_t>(s.size(), 255)); }

}  // namespace

// Takes "Name", "Form.Name" or "Form.Frame.Name". Null means not found; an exception during the
// search becomes EClassNotFound with the full name. owner matters only for names without a dot.
TComponent* qvxFindComponentByName(TqvxComponent* owner, const String& name) {
  try {
    const size_t dot = name.find(u'.');
    if (dot == String::npos) {
      if (owner == nullptr) return nullptr;
      TComponent* found = owner->FindComponent(NamePart(name));
      // A report also finds components beside it on its own owner. qvxComponentRefText writes
      // those without a prefix, so this step is what resolves them again.
      if (found == nullptr && qvxInheritsFrom(owner, u"TqvxReport") && owner->Owner() != nullptr) {
        found = owner->Owner()->FindComponent(NamePart(name));
      }
      return found;
    }
    TComponent* global = FindGlobalComponent(NamePart(name.substr(0, dot)));
    if (global == nullptr) return nullptr;
    const String rest = name.substr(dot + 1);
    const size_t dot2 = rest.find(u'.');
    if (dot2 == String::npos) return global->FindComponent(NamePart(rest));
    // For "Form1.Frame1.Query1" the rest is "Frame1.Query1": the frame is looked up on the form,
    // then the component on the frame.
    TComponent* frame = global->FindComponent(NamePart(rest.substr(0, dot2)));
    return frame == nullptr ? nullptr : frame->FindComponent(NamePart(rest.substr(dot2 + 1)));
  } catch (const Exception&) {
    throw EClassNotFound(u"Missing " + name);
  }
}

// Writes the shortest name that qvxFindComponentByName can resolve from the same root. The text is
// empty for a null component and for an owner that is neither the root, the report's owner, a
// form, a data module nor a frame.
String qvxComponentRefText(TqvxComponent* root, TComponent* component) {
  if (component == nullptr) return String();
  TComponent* owner = component->Owner();
  if (owner == nullptr || owner == root) return component->Name();
  // Tested before the global owners, so that a component on the report's own form is stored
  // without the form's name.
  if (root != nullptr && qvxInheritsFrom(root, u"TqvxReport") && owner == root->Owner()) return component->Name();
  if (IsGlobalOwner(owner)) return owner->Name() + u"." + component->Name();
  if (IsFrame(owner)) {
    if (owner->Owner() != nullptr) return owner->Owner()->Name() + u"." + owner->Name() + u"." + component->Name();
    return owner->Name() + u"." + component->Name();
  }
  return String();
}

// --- expressions -------------------------------------------------------------

String qvxExtractBracketedExpr(const String& text, const String& open_bracket, const String& close_bracket, int& start,
                               int& finish) {
  // Positions are 1-based, and start must stand on an opening bracket, since the scan stops as
  // soon as the depth is 0. On success start marks the first character of the opening bracket and
  // finish the last of the closing one; the result is the text between them. Empty text or a start
  // outside it returns an empty string with finish equal to start.
  finish = start;
  const int length = static_cast<int>(text.size());
  if (length == 0 || start > length || start < 1) return String();
  auto at = [&](int pos, const String& what) {
    // An empty bracket string never matches, and near the end of the text the comparison is just
    // shorter and so unequal.
    return !what.empty() && text.compare(static_cast<size_t>(pos - 1), what.size(), what) == 0;
  };
  int depth = 0;
  bool in_double = false;
  bool in_single = false;
  finish = start;
  while (true) {
    // Brackets inside quotes are plain text, so the "]" of a string literal does not end the
    // expression.
    if (!in_double && !in_single) {
      if (at(finish, open_bracket)) {
        if (depth == 0) start = finish;
        ++depth;
      } else if (at(finish, close_bracket)) {
        --depth;
      }
    }
    const char16_t c = text[static_cast<size_t>(finish - 1)];
    // Each kind of quote is ignored inside the other, so an apostrophe within double quotes does
    // not open a literal.
    if (c == u'"' && !in_single) in_double = !in_double;
    if (c == u'\'' && !in_double) in_single = !in_single;
    if (depth <= 0 || finish >= length) break;
    ++finish;
  }
  const int open_length = static_cast<int>(open_bracket.size());
  // For "[a[1]]" the depth returns to 0 at position 6, and 6 - 1 - 1 = 4 characters from position
  // 2 give "a[1]".
  String result = Copy(text, start + open_length, finish - start - open_length);
  // The scan stops on the first character of the closing bracket. For "<%x%>" that is 4, and 4 + 2
  // - 1 = 5 is its last.
  if (finish > start) finish += static_cast<int>(close_bracket.size()) - 1;
  return result;
}

// --- errors --------------------------------------------------------------------

namespace {

TqvxErrorBoxProc& ErrorBoxProc() {
  // A local static is created on first use, so the procedure can be set even while other globals
  // are still being constructed.
  static TqvxErrorBoxProc proc;
  return proc;
}

}  // namespace

void qvxSetErrorBoxProc(TqvxErrorBoxProc proc) { ErrorBoxProc() = std::move(proc); }

void qvxShowErrorBox(const String& text) {
  const String caption = qvxSharedResources().Get(u"mbError");
  // The host's own procedure comes first, then a dialog if the application is running, and
  // otherwise the general exception handler, as there is no user interface to show one.
  if (ErrorBoxProc()) {
    ErrorBoxProc()(text, caption);
    return;
  }
  if (Application().Initialized()) {
    MessageDlg(text, mtError, TMsgDlgButtons{mbOK}, 0);
    return;
  }
  HandleException(Exception(text));
}

void qvxReportError(TqvxReport* report, const String& msg) {
  // Without a report there is no mode to ask for, so the message is shown.
  const TqvxSilentMode mode = report != nullptr ? report->EngineOptions()->NewSilentMode() : simMessageBoxes;
  switch (mode) {
    case simMessageBoxes:
      qvxShowErrorBox(msg);
      break;
    case simSilent:
      break;
    case simReThrow:
      // Raises a new exception that carries just the text, so the type of an earlier one is not
      // kept.
      throw Exception(msg);
  }
}

// --- pages -----------------------------------------------------------------------

void qvxParsePageList(const String& text, TStrings& list, int last_page) {
  list.Clear();
  String s;
  for (char16_t c : text) {
    if (c != u' ') s += c;
  }
  if (s.empty()) return;
  // An open end means up to the last page: "5-" with 8 pages becomes "5-8".
  if (s.back() == u'-') s += IntToStr(last_page);
  // Numbers are stored when a comma is met, so the added one flushes the last entry.
  s += u',';
  String number;
  int range_start = -1;
  bool in_range = false;
  for (char16_t c : s) {
    if (c == u'-') {
      // StrToInt raises on an empty or non-numeric part, so "1,,2" and "-3" end in EConvertError.
      range_start = StrToInt(number);
      in_range = true;
      number.clear();
    } else if (c == u',') {
      const int value = StrToInt(number);
      number.clear();
      if (in_range) {
        // A range never runs past the last page: "1-2000000000" would
        // otherwise make that many lines.
        const int last = std::min(value, last_page);
        // A 64-bit counter can step past the largest int without overflowing. "3-5" lists 3, 4 and
        // 5; a range whose start is above its end lists nothing.
        for (int64_t i = range_start; i <= last; ++i) list.Add(IntToStr(i));
        in_range = false;
      } else {
        // Single numbers are not held to last_page; qvxCheckPageList tests the limits itself.
        list.Add(IntToStr(value));
      }
    } else {
      number += c;
    }
  }
}

bool qvxPageListSelectsAll(const String& text) {
  // Also true for an empty string, as all_of holds for an empty range.
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' '; });
}

// One existing page is enough: of 5 pages "4-9" passes with 4 and 5, while "7-9" lists nothing and
// is reported. In simReThrow mode the report is an exception, so false is not returned then.
// Parsing errors pass through to the caller.
bool qvxCheckPageList(TqvxReport* report, const String& text, int page_count) {
  if (qvxPageListSelectsAll(text)) return true;
  TStringList list;
  qvxParsePageList(text, list, page_count);
  for (int i = 0; i < list.Count(); ++i) {
    const int n = StrToIntDef(list.Strings(i), 0);
    if (n >= 1 && n <= page_count) return true;
  }
  qvxReportError(report, Format(u"The page list \"%s\" names none of the report's %d pages", {text, page_count}));
  return false;
}

// --- stored collections ----------------------------------------------------------

namespace {

// Closes the collection's update bracket on every path.
class TqvxCollectionUpdateGuard {
 public:
  // Does not open the bracket itself; the caller must have called BeginUpdate just before.
  explicit TqvxCollectionUpdateGuard(TCollection& collection) : collection_(collection) {}
  ~TqvxCollectionUpdateGuard() { collection_.EndUpdate(); }
  TqvxCollectionUpdateGuard(const TqvxCollectionUpdateGuard&) = delete;
  TqvxCollectionUpdateGuard& operator=(const TqvxCollectionUpdateGuard&) = delete;

 private:
  TCollection& collection_;
};

// Works both ways, as encode tells. Encoding writes characters from 1026 up as a 1 followed by the
// code less 128: 1040 becomes 1, 912. Decoding adds the 128 again.
String DecodeText(const String& text, bool encode) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (encode) {
      if (c >= 1026) {
        out += u'\x01';
        out += static_cast<char16_t>(c - 128);
      } else {
        out += c;
      }
    } else if (c == 1 && i + 1 < text.size()) {
      out += static_cast<char16_t>(text[++i] + 128);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void qvxWriteCollection(TCollection& collection, TWriter& writer, TqvxReport* report) {
  const TqvxSerializerHooks& hooks = qvxSerializerHooks();
  // The XML form is used only while a report is being written and a serializer is installed; all
  // other cases take the platform's own collection format. qvxReadCollection tells the two apart
  // by the first value.
  if (report == nullptr || !report->IsWriting() || hooks.PersistentToXML == nullptr) {
    writer.WriteCollection(&collection);
    return;
  }
  writer.WriteListBegin();
  for (int i = 0; i < collection.Count(); ++i) {
    // Each item is a list of its own holding one string, nested in the outer list. The reader
    // opens and closes the lists in the same pattern.
    writer.WriteListBegin();
    writer.WriteString(hooks.PersistentToXML(collection.Items(i), report));
    writer.WriteListEnd();
  }
  writer.WriteListEnd();
}

void qvxReadCollection(TCollection& collection, TReader& reader, TqvxReport* report) {
  if (reader.NextValue() == vaCollection) {
    // Consumes the collection marker, which NextValue only looked at.
    reader.ReadValue();
    reader.ReadCollection(&collection);
    // This format holds strings in their encoded form, so they are decoded once all items are
    // there.
    for (int i = 0; i < collection.Count(); ++i) qvxDecodeStringProps(collection.Items(i), false);
    return;
  }
  const TqvxSerializerHooks& hooks = qvxSerializerHooks();
  // Checked before the collection is cleared, so a missing serializer leaves its items in place.
  if (hooks.XMLToPersistent == nullptr) throw EInvalidOperation(u"No report serializer is installed");
  // Must come before the guard, whose destructor calls EndUpdate even when reading fails halfway.
  collection.BeginUpdate();
  TqvxCollectionUpdateGuard guard(collection);
  collection.Clear();
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    reader.ReadListBegin();
    const String text = reader.ReadString();
    reader.ReadListEnd();
    hooks.XMLToPersistent(text, collection.Add(), report);
  }
  reader.ReadListEnd();
}

void qvxDecodeStringProps(TObject* item, bool encode) {
  for (PPropInfo prop : GetPropInfos(item->ClassType())) {
    // Read-only properties cannot take the converted text back.
    if (prop->Setter == nullptr) continue;
    switch (prop->PropType->Kind) {
      case tkString:
      case tkLString:
      case tkWString:
        SetStrProp(item, prop, DecodeText(GetStrProp(item, prop), encode));
        break;
      case tkVariant: {
        const Variant value = GetVariantProp(item, prop);
        // Only variants that hold a string are converted, so numbers and dates keep their type.
        if (VarIsStr(value)) SetVariantProp(item, prop, Variant(DecodeText(VarToWideStr(value), encode)));
        break;
      }
      default:
        break;
    }
  }
}

// --- files -------------------------------------------------------------------------

String qvxTempFolderPath() { return GetTempPath(); }

String qvxNewTempFileName() { return GetTempFileName(GetTempPath(), u"qv"); }

// An empty folder means the system's temporary folder. Otherwise the delimiter is added if absent,
// so both "C:\work" and "C:\work\" do.
String qvxNewTempFileIn(const String& folder) {
  if (folder.empty()) return qvxNewTempFileName();
  return GetTempFileName(IncludeTrailingPathDelimiter(folder), u"qv");
}

String qvxModuleFileName() { return GetModuleFileName(); }

// ExtractFilePath keeps the trailing delimiter, so a file name can be appended directly.
String qvxModuleFolder() { return ExtractFilePath(GetModuleFileName()); }

// --- bitmaps and pictures ----------------------------------------------------------

void qvxAddImageStrip(TBitmap& bitmap, int w, int h, TImageList* disabled_list, TImageList& list) {
  // Cuts the strip row by row, left to right; w and h must be above 0 or the loops do not end.
  // With a second list the tiles alternate: a strip of four sends 1 and 3 to list, 2 and 4 to
  // disabled_list.
  bool to_main = true;
  for (int y = 0; y < bitmap.Height(); y += h) {
    // A column narrower than w at the right edge is skipped.
    for (int x = 0; x + w <= bitmap.Width(); x += w) {
      TBitmap tile;
      tile.SetPixelFormat(pf24bit);
      tile.SetSize(w, h);
      tile.Canvas()->DrawBitmap(Rect(0, 0, w, h), bitmap, Rect(x, y, x + w, y + h));
      TImageList& target = (disabled_list != nullptr && !to_main) ? *disabled_list : list;
      target.AddMasked(&tile, clDefault);
      // The turn carries over from row to row, so an odd number of tiles in a row makes the next
      // row begin with the other list.
      if (disabled_list != nullptr) to_main = !to_main;
    }
  }
}

void qvxDrawTransparentBitmap(TCanvas& canvas, int x, int y, TBitmap* bitmap) {
  if (bitmap == nullptr) return;
  TImageList list(nullptr);
  // The list's images have the bitmap's own size, so it goes in as one image, drawn at index 0.
  list.SetWidth(bitmap->Width());
  list.SetHeight(bitmap->Height());
  list.AddMasked(bitmap, bitmap->TransparentColor());
  list.Draw(&canvas, x, y, 0);
}

void qvxStretchDrawDIB(TCanvas& canvas, const TRect& rect, TBitmap& bitmap) {
  canvas.DrawBitmap(rect, bitmap, Rect(0, 0, bitmap.Width(), bitmap.Height()));
}

void qvxStretchDrawBitmap(TCanvas& canvas, const TRect& rect, TBitmap& bitmap) {
  qvxStretchDrawDIB(canvas, rect, bitmap);
}

void qvxDrawTransparentGraphic(TCanvas& canvas, const TRect& rect, TBitmap& bitmap, bool use_dib,
                               TColor transparent_color) {
  // Transparency is set on a copy, which leaves the caller's bitmap unchanged.
  TBitmap copy;
  copy.Assign(&bitmap);
  copy.SetTransparentColor(transparent_color);
  copy.SetTransparent(true);
  canvas.StretchDraw(rect, &copy);
}

void qvxDrawGraphic(TCanvas& canvas, const TRect& rect, TGraphic* graphic, TColor transparent_color,
                    bool transparent, bool high_quality, bool is_printing) {
  if (graphic == nullptr) return;
  // The canvas keeps this white brush after the call.
  canvas.Brush()->SetColor(clWhite);
  auto* bitmap = dynamic_cast<TBitmap*>(graphic);
  const bool metafile = dynamic_cast<TMetafile*>(graphic) != nullptr;
  // Metafiles are drawn directly, so they scale as drawings and not as pixels. Other pictures go
  // straight to the canvas only for ordinary screen output, and when transparent only if they are
  // bitmaps, since keying out a colour needs pixels.
  if (metafile || (!is_printing && !high_quality && (!transparent || bitmap != nullptr))) {
    if (transparent && bitmap != nullptr) {
      qvxDrawTransparentGraphic(canvas, rect, *bitmap, false, transparent_color);
      return;
    }
    // This changes the caller's graphic, which keeps the setting afterwards.
    graphic->SetTransparent(transparent);
    canvas.StretchDraw(rect, graphic);
    return;
  }
  // The picture is first drawn at its own size and then stretched as a bitmap. A transparent icon
  // on screen comes this way with 24 bits, and a printed one with 32.
  TBitmap temp;
  temp.SetPixelFormat(is_printing ? pf32bit : pf24bit);
  temp.SetSize(graphic->Width(), graphic->Height());
  temp.Canvas()->Draw(0, 0, graphic);
  if (transparent) {
    qvxDrawTransparentGraphic(canvas, rect, temp, is_printing, transparent_color);
  } else {
    qvxStretchDrawDIB(canvas, rect, temp);
  }
}

// Compares names from the object's own class up through its ancestors, ignoring case, so a class
// can be tested without including its header. A null object is never a match.
bool qvxInheritsFrom(const TObject* object, std::u16string_view class_name) {
  if (object == nullptr) return false;
  for (TClass c = object->ClassType(); c != nullptr; c = c->Parent()) {
    if (SameText(c->Name(), String(class_name))) return true;
  }
  return false;
}

}  // namespace report
