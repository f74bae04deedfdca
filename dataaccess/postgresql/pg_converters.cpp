/*
 * Moves values between variants or driver objects and the PostgreSQL wire, in binary and in text
 * form. For writing, the VarTo helpers reduce a variant or shared object to days, ticks, offsets
 * or bytes; TPgBinaryConverter sends these behind a length, and TPgTextConverter turns them into
 * text for SQL or a loader. For reading, a value of a given size is taken from the TPgSQLNet and
 * stored at dest, which holds either the value itself or a pointer to an object to fill. A read
 * has to consume its whole value, because the next one follows directly in the stream.
 */
#include "dataaccess/postgresql/pg_converters.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_numeric.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_net.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "dataaccess/postgresql/pg_time_zone.h"
#include "platform/core/codepage.h"
#include "platform/core/currency.h"
#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/core/fmtbcd.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgObjectsUni";
constexpr double kSecondsPerDay = 86400.0;
constexpr int64_t kMicrosPerSecond = 1000000;

[[noreturn]] void CannotConvert() { throw platform::Exception(u"Cannot convert type"); }

// Copies bytes instead of assigning through a cast pointer, so dest need not be aligned for T.
template <typename T>
void Store(void* dest, T value) {
  std::memcpy(dest, &value, sizeof(T));
}

// The slot holds a TSharedObject pointer, so the cast goes through that base before reaching T.
// The downcast is unchecked: the data type code passed to ReadValue must match the class of the
// object in the slot. A null slot fails the assertion.
template <typename T>
T* SlotObject(void* dest) {
  void* p = nullptr;
  std::memcpy(&p, dest, sizeof(p));
  DA_ASSERT(kUnit, p != nullptr);
  return static_cast<T*>(static_cast<TSharedObject*>(p));
}

// Without a connection the integer format is assumed: times travel as 64-bit microseconds, not as
// seconds in a double.
bool IntegerDateTimes(TPgSQLConnection* connection) {
  return connection == nullptr || connection->IntegerDateTimes();
}

bool UseUnicode(TPgSQLConnection* connection) { return connection != nullptr && connection->UseUnicode(); }

AnsiString ReadText(TPgSQLNet& source, int size) {
  AnsiString text(static_cast<size_t>(size), '\0');
  if (size > 0) source.ReadBytes(reinterpret_cast<uint8_t*>(text.data()), 0, size);
  return text;
}

// Decodes UTF-8 into at most `max` UTF-16 units at `dest` plus a zero;
// a malformed sequence gives U+FFFD. Returns the units stored.
size_t DecodeUtf8(const uint8_t* s, size_t n, char16_t* dest, size_t max) {
  // The buffer at dest must hold max + 1 units, since the closing zero comes on top of the limit.
  size_t o = 0;
  size_t i = 0;
  auto put = [&](char16_t c) {
    if (o < max) Store(dest + o, c);
    ++o;
  };
  while (i < n && o < max) {
    const uint8_t c = s[i];
    // A bad or cut-off sequence keeps these defaults: it yields one U+FFFD and uses up one byte,
    // so decoding picks up again at the very next byte.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80 &&
               (s[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      if (o + 1 >= max) break;  // a pair that does not fit is dropped whole
      // Splits the code point into a surrogate pair. U+1F600 leaves 0xF600; its upper bits 0x3D
      // give 0xD83D and its lower ten bits 0x200 give 0xDE00.
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      // A value above 0xFFFF can get here only when it also exceeds 0x10FFFF, which UTF-16 cannot
      // express.
      put(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
    }
  }
  if (o > max) o = max;
  Store(dest + o, char16_t(0));
  return o;
}

[[noreturn]] void RowTypeChanged(const TPgRowType& type) {
  throw platform::EConvertError(u"The composite type " + type.Name() + u" changed since it was described");
}

// The whole text has to be one number within the range of T: an empty text, a leading space or
// plus sign, trailing characters, or "40000" for int16_t all raise.
template <typename T = int64_t>
T ParseInt64(const AnsiString& text) {
  T v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e)
    throw platform::EConvertError(u"'" + platform::AnsiToString(text) + u"' is not a valid integer value");
  return v;
}

double ParseDouble(const AnsiString& text) {
  double v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  auto r = std::from_chars(b, e, v);
  // A number too large or too small for a double is not an error: strtod turns "1e400" into
  // infinity and "1e-400" into zero.
  if (r.ec == std::errc::result_out_of_range) return std::strtod(text.c_str(), nullptr);
  if (r.ec != std::errc() || r.ptr != e)
    throw platform::EConvertError(u"'" + platform::AnsiToString(text) + u"' is not a valid floating point value");
  return v;
}

// ---- variants into the driver's values

int32_t VarToDays(const Variant& value, TSharedObject* object) {
  // In the VarTo helpers an object, when given, takes precedence over the variant, and an object
  // of the wrong class raises. Here any time stamp class will do, and only its days are used.
  if (object != nullptr) {
    auto* ts = dynamic_cast<TCustomPgTimeStamp*>(object);
    if (ts == nullptr) CannotConvert();
    return ts->Days();
  }
  int32_t days = 0;
  switch (value.VarType()) {
    case platform::varUString:
    case platform::varString:
    // The last argument is false for text supplied by the application; TPgTextConverter::ReadValue
    // passes true for text that comes from the server.
    case platform::varOleStr: TPgDate::FromString(value.AsString(), days, false); break;
    default: TPgDate::FromDateTime(value.AsDate(), days);
  }
  return days;
}

// Yields the time of day in ticks and the zone offset in seconds. An object supplies its own
// offset. Text without a zone gets the local offset, and so does a date-time value when
// with_time_zone is set; otherwise the offset of a date-time value stays 0.
void VarToTime(const Variant& value, TSharedObject* object, bool with_time_zone, int64_t& ticks, int32_t& offset) {
  offset = 0;
  if (object != nullptr) {
    auto* ts = dynamic_cast<TCustomPgTimeStamp*>(object);
    if (ts == nullptr) CannotConvert();
    ticks = ts->Ticks();
    offset = ts->TimeZoneOffset();
    return;
  }
  switch (value.VarType()) {
    case platform::varUString:
    case platform::varString:
    case platform::varOleStr:
      TPgTime::FromString(value.AsString(), ticks, offset, false);
      // A time of day names no date, so the local offset is the one in force at this moment; it
      // can differ between summer and winter.
      if (offset == kPgNoTimeZone) offset = LocalOffsetAt(platform::Now());
      break;
    default:
      TPgTime::FromDateTime(value.AsDate(), ticks);
      if (with_time_zone) offset = LocalOffsetAt(platform::Now());
  }
}

// Splits a time stamp into days and ticks within the day. For an infinite time stamp the reserved
// value is in ticks, which is what the writers test.
void VarToTimeStamp(const Variant& value, TSharedObject* object, int32_t& days, int64_t& ticks) {
  if (object != nullptr) {
    auto* ts = dynamic_cast<TCustomPgTimeStamp*>(object);
    if (ts == nullptr) CannotConvert();
    days = ts->Days();
    ticks = ts->Ticks();
    return;
  }
  switch (value.VarType()) {
    case platform::varUString:
    case platform::varString:
    case platform::varOleStr: TPgTimeStamp::FromString(value.AsString(), days, ticks, false); break;
    default: TPgTimeStamp::FromDateTime(value.AsDate(), days, ticks);
  }
}

// Months, days and seconds stay apart because they do not convert into one another: a month has no
// fixed number of days.
struct TIntervalValue {
  int32_t Months = 0;
  int32_t Days = 0;
  double Seconds = 0;
  [[nodiscard]] String AsString() const { return TPgInterval::ConvertToString(Months, Days, Seconds); }
};

// Takes an interval object or text; a number or a date raises, since nothing says which of the
// three parts it would mean.
TIntervalValue VarToInterval(const Variant& value, TSharedObject* object) {
  TIntervalValue v;
  if (object != nullptr) {
    auto* i = dynamic_cast<TPgInterval*>(object);
    if (i == nullptr) CannotConvert();
    v.Months = i->MonthsFull();
    v.Days = i->Days();
    v.Seconds = i->SecondsFull();
  } else if (value.VarType() == platform::varUString || value.VarType() == platform::varString ||
             value.VarType() == platform::varOleStr) {
    TPgInterval::FromString(value.AsString(), v.Months, v.Days, v.Seconds);
  } else {
    CannotConvert();
  }
  return v;
}

// The caller owns the new object and must release it with ReleaseGeometric. A code outside the six
// geometric types fails the assertion.
TPgGeometric* NewGeometric(TDataTypeCode code) {
  switch (code) {
    case dcPgPoint: return new TPgPoint();
    case dcPgLSeg: return new TPgLSeg();
    case dcPgBox: return new TPgBox();
    case dcPgPath: return new TPgPath();
    case dcPgPolygon: return new TPgPolygon();
    case dcPgCircle: return new TPgCircle();
    default: platform::AssertFailed(kUnit, __LINE__, u"");
  }
}

// The geometric value of a parameter; `owned` keeps a temporary one alive.
TPgGeometric* VarToGeometric(const Variant& value, TSharedObject* object, TDataTypeCode code,
                             std::unique_ptr<TPgGeometric, void (*)(TPgGeometric*)>& owned) {
  // A given object is returned as it is and stays with its owner. Text is parsed into a new object
  // held by `owned`, so the returned pointer is valid only as long as the caller keeps that alive.
  if (object != nullptr) {
    auto* g = dynamic_cast<TPgGeometric*>(object);
    if (g == nullptr) CannotConvert();
    return g;
  }
  if (value.VarType() != platform::varUString && value.VarType() != platform::varString &&
      value.VarType() != platform::varOleStr)
    CannotConvert();
  owned.reset(NewGeometric(code));
  owned->SetAsString(value.AsString());
  return owned.get();
}

// Deleter for the unique_ptrs above and below: shared objects are released through
// TSharedObject::Free, not with delete.
void ReleaseGeometric(TPgGeometric* g) { TSharedObject::Free(g); }

// An OID is unsigned on the server but kept in a signed field with the same 32 bits: 3000000000
// becomes -1294967296 and goes out in binary unchanged.
int32_t VarToOID(const Variant& value, TSharedObject* object) {
  if (object != nullptr) {
    auto* lo = dynamic_cast<TPgSQLLargeObject*>(object);
    if (lo == nullptr) CannotConvert();
    return lo->OID();
  }
  return static_cast<int32_t>(value.AsInt64());
}

String VarToCursor(const Variant& value, TSharedObject* object) {
  if (object != nullptr) {
    auto* c = dynamic_cast<TPgRefCursor*>(object);
    if (c == nullptr) CannotConvert();
    return c->CursorName();
  }
  return value.AsString();
}

// Text in the ANSI page: 8-bit text as it is, UTF-16 text refused where the
// page has no byte for a character.
AnsiString TextToAnsi(const String& text) { return platform::StringToCodePageExact(text, platform::CP_ACP); }

AnsiString VarToAnsi(const Variant& value) {
  return value.VarType() == platform::varString ? value.AsAnsiString() : TextToAnsi(value.AsString());
}

// The bytes of a byte array, a blob or a string (8-bit or UTF-8).
AnsiString VarToBytes(const Variant& value, TSharedObject* object, bool utf8) {
  // A blob is converted as text when UTF-8 is wanted or when it holds Unicode; otherwise its bytes
  // are taken as they are.
  if (object != nullptr) {
    auto* blob = dynamic_cast<TBlob*>(object);
    if (blob == nullptr) CannotConvert();
    if (utf8) return platform::StringToUtf8(blob->AsWideString());
    if (blob->IsUnicode()) return TextToAnsi(blob->AsWideString());
    AnsiString bytes;
    bytes.reserve(blob->GetSize());
    // Blob data is a linked list of pieces, and only the first Used bytes of each piece are data.
    for (TPieceHeader* p = blob->FirstPiece(); p != nullptr; p = p->Next)
      bytes.append(reinterpret_cast<const char*>(PieceData(p)), p->Used);
    return bytes;
  }
  // An array must have one dimension. Its bounds may start anywhere and the upper one is included;
  // of each element the low 8 bits are kept. The utf8 flag has no influence on an array.
  if (platform::VarIsArray(value)) {
    Variant copy = value;
    if (platform::VarArrayDimCount(copy) != 1) CannotConvert();
    const int lo = platform::VarArrayLowBound(copy, 1);
    const int hi = platform::VarArrayHighBound(copy, 1);
    AnsiString bytes;
    for (int i = lo; i <= hi; ++i) bytes += static_cast<char>(platform::VarArrayGet(copy, {i}).AsInteger());
    return bytes;
  }
  return utf8 ? platform::StringToUtf8(value.AsString()) : VarToAnsi(value);
}

void WriteBytes(TPgSQLNet& dest, const AnsiString& bytes) {
  dest.WriteBytes(reinterpret_cast<const uint8_t*>(bytes.data()), 0, static_cast<int>(bytes.size()));
}

void WritePoint(TPgSQLNet& dest, const TPgPoint& p) {
  dest.WriteDouble(p.X());
  dest.WriteDouble(p.Y());
}

// X comes before Y, the order in which WritePoint sends them.
void ReadPoint(TPgSQLNet& source, TPgPoint& p) {
  p.SetX(source.ReadDouble());
  p.SetY(source.ReadDouble());
}

// The instant of a binary time or time stamp in microseconds; the
// infinities stay the reserved values.
int64_t ReadMicros(TPgSQLNet& source, TPgSQLConnection* connection) {
  if (IntegerDateTimes(connection)) return source.ReadInt64();
  // A server without integer date-times sends seconds in a double. Rounding instead of truncating
  // absorbs its inexactness, so a value a hair below 0.3 seconds still gives 300000 microseconds.
  const double seconds = source.ReadDouble();
  if (std::isinf(seconds)) return seconds > 0 ? kPgPosInfinity : kPgNegInfinity;
  return std::llround(seconds * kMicrosPerSecond);
}

// The inverse of ReadMicros. In the double format the reserved infinities have to become real
// infinities; dividing them would send an ordinary, very large number.
void WriteMicros(TPgSQLNet& dest, int64_t micros, TPgSQLConnection* connection) {
  if (IntegerDateTimes(connection)) {
    dest.WriteInt64(micros);
  } else if (micros == kPgPosInfinity || micros == kPgNegInfinity) {
    dest.WriteDouble(micros > 0 ? HUGE_VAL : -HUGE_VAL);
  } else {
    dest.WriteDouble(static_cast<double>(micros) / kMicrosPerSecond);
  }
}

void SplitMicros(int64_t v, int32_t& days, int64_t& ticks) {
  // Infinity is passed on in ticks and days is left untouched, so callers must give days a value
  // beforehand.
  if (v == kPgPosInfinity || v == kPgNegInfinity) {
    ticks = v;
    return;
  }
  // Rounds towards the earlier day, because % keeps the sign of v. One microsecond before the
  // epoch, v = -1, gives ticks = kPgTicksPerDay - 1 and days = -1, not a negative time of day.
  ticks = v % kPgTicksPerDay;
  if (ticks < 0) ticks += kPgTicksPerDay;
  days = static_cast<int32_t>((v - ticks) / kPgTicksPerDay);
}

// Text of a time stamp for the server: "infinity", or the date, the time
// with microseconds and the local zone's offset at that time.
AnsiString ZoneSuffix(int32_t offset_seconds) {
  // The sign is written separately from the absolute value, or an offset of less than an hour
  // would lose it. 19800 gives "+05:30"; seconds appear only when needed, as in "-00:19:32" for
  // -1172.
  char buf[16];
  const int a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  if (a % 60 != 0)
    std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", offset_seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
  else
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return buf;
}

AnsiString DateText(int32_t days) {
  // The infinite dates are reserved day numbers and must be caught before DaysToDate takes them
  // for calendar days.
  if (days == kPgDatePosInfinity) return "infinity";
  if (days == kPgDateNegInfinity) return "-infinity";
  int y, m, d;
  DaysToDate(days, y, m, d);
  char buf[32];
  // Years before our era arrive negative and are written as a positive year followed by BC.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%s", y > 0 ? y : -y, m, d, y > 0 ? "" : " BC");
  return buf;
}

AnsiString ClockText(int64_t ticks) {
  int h, mi, s, us;
  TicksToTime(ticks, h, mi, s, us);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06d", h, mi, s, us);
  return buf;
}

// The time is written as local time with the offset the zone had at that very moment, not today's
// offset, so the server can work out the exact instant.
AnsiString TimeStampText(int32_t days, int64_t ticks) {
  if (ticks == kPgPosInfinity) return "infinity";
  if (ticks == kPgNegInfinity) return "-infinity";
  int y, m, d;
  DaysToDate(days, y, m, d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d ", y > 0 ? y : -y, m, d);
  AnsiString text = buf + ClockText(ticks) + ZoneSuffix(LocalOffsetAtSeconds(UnixSeconds(days, ticks)));
  // Here BC closes the text, after time and zone, whereas DateText puts it directly behind the
  // day.
  if (y <= 0) text += " BC";
  return text;
}

// Whole seconds and their fraction apart: the double holds more whole
// seconds exactly than it holds microseconds.
int64_t IntervalMicros(double seconds) {
  // For 1.5 seconds the whole part gives 1000000 and the fraction 500000, together 1500000.
  const double whole = std::trunc(seconds);
  int64_t micros = 0;
  // Written as a negated comparison so that NaN fails it too, and placed first so that the cast to
  // int64_t is defined. The limit does not replace the overflow checks: 9.9e12 seconds passes it,
  // but the product exceeds 64 bits.
  if (!(std::fabs(whole) < 1e13) ||
      __builtin_mul_overflow(static_cast<int64_t>(whole), kMicrosPerSecond, &micros) ||
      __builtin_add_overflow(micros, std::llround((seconds - whole) * kMicrosPerSecond), &micros))
    throw platform::EConvertError(u"Interval out of range");
  return micros;
}

// NaN and the infinities are words; -0 keeps its sign.
AnsiString DoubleText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double, with a point whatever
  // the locale. It adds no closing zero, so the end comes from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return AnsiString(buf, r.ptr);
}

// Currency counts ten-thousandths: raw -12345 gives "-1.2345", and raw -5 gives "-0.0005", where
// the separate sign is what keeps the minus.
AnsiString CurrencyText(platform::Currency c) {
  int64_t raw = c.raw;
  const bool neg = raw < 0;
  // Negating in unsigned arithmetic also works for the lowest int64_t, which has no positive
  // counterpart.
  const uint64_t a = neg ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", static_cast<unsigned long long>(a / 10000),
                static_cast<unsigned long long>(a % 10000));
  return buf;
}

}  // namespace

// ---- shared readers

void TPgBufferConverter::ReadString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len) {
  // A negative max_len means no limit.
  const int n = max_len >= 0 && size > max_len ? max_len : size;
  source.ReadString(dest, n, true);
  // Text beyond the limit is still taken from the stream, or the next value would be read from the
  // middle of this one.
  if (n < size) source.Skip(size - n);
  if (trim) {
    auto* s = static_cast<char*>(dest);
    // With nothing to trim the zero lands behind the last character, so dest needs room for n + 1
    // bytes.
    s[TrimmedLength(s, n)] = 0;
  }
}

void TPgBufferConverter::ReadWideString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len) {
  // One buffer per thread is kept between calls, which spares an allocation for each string. Its
  // contents count only until the next call on the same thread.
  thread_local std::vector<uint8_t> bytes;
  bytes.resize(static_cast<size_t>(size) + 1);
  source.ReadBytes(bytes.data(), 0, size);
  DecodeWideString(bytes.data(), size, dest, trim, max_len);
}

void TPgBufferConverter::DecodeWideString(const uint8_t* bytes, int size, void* dest, bool trim, int max_len) {
  auto* d = static_cast<char16_t*>(dest);
  // Without a limit the byte count serves as one: UTF-8 never decodes into more UTF-16 units than
  // it has bytes, a four-byte sequence giving two units.
  size_t n = DecodeUtf8(bytes, static_cast<size_t>(size), d,
                        max_len >= 0 ? static_cast<size_t>(max_len) : static_cast<size_t>(size));
  if (trim) {
    // Only spaces at the end are removed, and the closing zero moves forward with them.
    char16_t c = 0;
    while (n > 0 && (std::memcpy(&c, d + n - 1, 2), c == u' ')) --n;
    Store(d + n, char16_t(0));
  }
}

TPgValueKind TPgBufferConverter::ValueKind(TDataTypeCode data_type, TDataTypeCode sub_data_type, bool text_mode,
                                           TPgSQLConnection* connection) {
  // Strings keep their own kind in both formats, because the server sends their bytes alike in
  // either. The other special kinds hold for binary values only, hence the test for text mode
  // between the two switches.
  switch (data_type) {
    case dcString: return vkString;
    case dcWideString: return vkWideString;
    default: break;
  }
  if (text_mode) return vkGeneric;
  switch (data_type) {
    case dcInt16: return vkInt16;
    case dcInt32: return vkInt32;
    case dcInt64: return vkInt64;
    case dcFloat:
      if (sub_data_type == dcPgNumeric) return vkGeneric;
      return sub_data_type == dcPgSingle ? vkSingle : vkDouble;
    case dcDate: return vkDate;
    case dcDateTime:
      // A time stamp gets the direct kind only if it arrives as integer microseconds and needs no
      // shift to local time, since DateTimeOfMicros does neither conversion.
      return IntegerDateTimes(connection) && sub_data_type != dcPgTimeStampTZ ? vkTimeStamp : vkGeneric;
    case dcBoolean: return vkBoolean;
    default: return vkGeneric;
  }
}

double TPgBufferConverter::DateOfDays(int32_t days) { return TPgDate::ToDateTime(days); }

double TPgBufferConverter::DateTimeOfMicros(int64_t micros) {
  // Days start at 0 because SplitMicros does not set them for an infinite value.
  int32_t days = 0;
  int64_t ticks = 0;
  SplitMicros(micros, days, ticks);
  return TPgTimeStamp::ToDateTime(days, ticks);
}

void TPgBufferConverter::ReadMemo(TPgSQLNet& source, int size, void* dest) {
  // A value without bytes adds no piece, so the blob stays as it was.
  if (size == 0) return;
  auto* blob = SlotObject<TBlob>(dest);
  TPieceHeader* piece = TBlob::AllocPiece(static_cast<uint32_t>(size));
  try {
    source.ReadBytes(PieceData(piece), 0, size);
  } catch (...) {
    // Until AppendPiece the piece belongs to this method, so a failed read has to free it here
    // before passing the exception on.
    blob->FreePiece(piece);
    throw;
  }
  piece->Used = static_cast<uint32_t>(size);
  blob->AppendPiece(piece);
}

void TPgBufferConverter::ReadWideMemo(TPgSQLNet& source, int size, void* dest) {
  if (size == 0) return;
  auto* blob = SlotObject<TBlob>(dest);
  thread_local std::vector<uint8_t> bytes;
  bytes.resize(static_cast<size_t>(size));
  source.ReadBytes(bytes.data(), 0, size);
  // Sized for the worst case of one UTF-16 unit per byte plus the closing zero. Ten characters of
  // three bytes each reserve 62 bytes and use 20.
  TPieceHeader* piece = TBlob::AllocPiece(static_cast<uint32_t>(size) * 2 + 2);
  const size_t n = DecodeUtf8(bytes.data(), bytes.size(), reinterpret_cast<char16_t*>(PieceData(piece)),
                              static_cast<size_t>(size));
  piece->Used = static_cast<uint32_t>(n * 2);
  if (piece->Used == 0) {
    blob->FreePiece(piece);
    return;
  }
  blob->AppendPiece(piece);
  blob->CompressPiece(piece);
}

void TPgBufferConverter::ReadPgCursor(TPgSQLNet& source, int size, void* dest, TPgSQLConnection* connection) {
  // Over the wire a cursor is just its name; the object in the slot receives the connection along
  // with it.
  const AnsiString name = ReadText(source, size);
  SlotObject<TPgRefCursor>(dest)->Assign(connection, UseUnicode(connection) ? platform::Utf8ToString(name)
                                                                            : platform::AnsiToString(name));
}

// ---- binary

void TPgBinaryConverter::WriteValue(const Variant& value, TSharedObject* object, TPgSQLNet& dest,
                                    TDataTypeCode data_type, TDataTypeCode sub_data_type,
                                    TPgSQLConnection* connection, TObjectType* object_type) {
  const bool null = object == nullptr &&
                    (value.VarType() == platform::varEmpty || value.VarType() == platform::varNull);
  // Length -1 is how the protocol marks NULL, and no data follows it. A cursor parameter is sent
  // as NULL whatever its value. An empty variant counts as NULL only when no object comes with it.
  if (null || data_type == dcCursor) {
    dest.WriteInt32(-1);
    return;
  }
  // These codes can arrive as the main type. They are rewritten as a base type plus sub type, so
  // the switch below handles each format in one place.
  if (data_type == dcPgNumeric) {
    data_type = dcFloat;
    sub_data_type = dcPgNumeric;
  } else if (data_type == dcPgTimeStampTZ) {
    data_type = dcDateTime;
    sub_data_type = dcPgTimeStampTZ;
  } else if (data_type == dcPgTimeTZ) {
    data_type = dcTime;
    sub_data_type = dcPgTimeTZ;
  }
  // The length in front of the value covers whatever is written inside the block. Blocks nest,
  // since a row calls this method again for each attribute, and the destructor closes the block on
  // a throw as well.
  dest.EnterSizeBlock();
  struct Leave {
    TPgSQLNet& d;
    ~Leave() { d.LeaveSizeBlock(false); }
  } leave{dest};
  switch (data_type) {
    case dcString:
    case dcBlob:
    case dcMemo:
    case dcExtString: WriteBytes(dest, VarToBytes(value, object, false)); break;
    case dcWideString:
    case dcExtWideString:
    case dcWideMemo: WriteBytes(dest, VarToBytes(value, object, true)); break;
    case dcGuid: WriteBytes(dest, value.AsAnsiString()); break;
    case dcInt16: dest.WriteInt16(static_cast<int16_t>(value.AsInteger())); break;
    case dcInt32:
      if (sub_data_type == dcPgOid)
        dest.WriteInt32(VarToOID(value, object));
      else
        dest.WriteInt32(value.AsInteger());
      break;
    case dcInt64: dest.WriteInt64(value.AsInt64()); break;
    case dcFloat:
    case dcBCD:
    case dcFMTBCD:
      if (sub_data_type == dcPgNumeric)
        WriteNumeric(value, dest);
      else if (sub_data_type == dcPgSingle)
        dest.WriteSingle(static_cast<float>(value.AsDouble()));
      else
        dest.WriteDouble(value.AsDouble());
      break;
    case dcDate:
    case dcPgDate: dest.WriteInt32(VarToDays(value, object)); break;
    case dcTime:
    case dcPgTime: {
      int64_t ticks = 0;
      int32_t offset = 0;
      const bool tz = sub_data_type == dcPgTimeTZ;
      VarToTime(value, object, tz, ticks, offset);
      WriteMicros(dest, ticks, connection);
      // Binary values count the zone offset in seconds west of Greenwich, the driver east of it,
      // hence the change of sign here and in ReadValue.
      if (tz) dest.WriteInt32(-offset);
      break;
    }
    case dcDateTime:
    case dcPgTimeStamp: {
      int32_t days = 0;
      int64_t ticks = 0;
      VarToTimeStamp(value, object, days, ticks);
      // The binary form carries no offset, so local time has to be turned into UTC first. The text
      // form sends the offset instead.
      if (sub_data_type == dcPgTimeStampTZ) TimeStampToUtc(days, ticks);
      // Infinity must skip the day arithmetic, which would turn its reserved value into another
      // number or overflow.
      const bool inf = ticks == kPgPosInfinity || ticks == kPgNegInfinity;
      WriteMicros(dest, inf ? ticks : days * kPgTicksPerDay + ticks, connection);
      break;
    }
    case dcBoolean: dest.WriteByte(value.AsBoolean() ? 1 : 0); break;
    case dcCurrency: {
      // Cents, rounded half to even; money holds more than Currency does.
      int64_t cents = 0;
      if (value.VarType() == platform::varCurrency) {
        const int64_t raw = value.AsCurrency().raw;
        cents = raw / 100;
        const int64_t rest = raw % 100;
        // The remainder decides, and an exact half goes to the even cent: raw 12350 gives 123 with
        // rest 50 and becomes 124, while raw 12450 stays at 124. The next line does the same for
        // negative amounts.
        if (rest > 50 || (rest == 50 && (cents & 1) != 0)) ++cents;
        if (rest < -50 || (rest == -50 && (cents & 1) != 0)) --cents;
      } else {
        const double scaled = std::nearbyint(value.AsDouble() * 100.0);
        // Checked before the cast, which is undefined for a double outside the range of int64_t;
        // the negated form refuses NaN too.
        if (!(std::fabs(scaled) < 9.2e18)) throw platform::EConvertError(u"Money value out of range");
        cents = static_cast<int64_t>(scaled);
      }
      // The server's money type has 8 bytes since version 8.3 and 4 bytes before. Without a
      // connection the wider form is assumed.
      if (connection == nullptr || connection->VersionIsEqualOrHigher(8, 3))
        dest.WriteInt64(cents);
      else
        dest.WriteInt32(static_cast<int32_t>(cents));
      break;
    }
    case dcPgLargeObject: dest.WriteInt32(VarToOID(value, object)); break;
    case dcObject: {
      auto* row = dynamic_cast<TPgRow*>(object);
      // A row given as its text is read into a row of the parameter's type.
      std::unique_ptr<TPgRow, void (*)(TPgRow*)> temp(nullptr, [](TPgRow* r) { r->Release(); });
      if (row == nullptr && object == nullptr && object_type != nullptr) {
        temp.reset(new TPgRow(static_cast<TPgRowType*>(object_type)));
        temp->SetAsString(value.AsString());
        row = temp.get();
      }
      // A row object without a type cannot be sent, because the type supplies the attribute count
      // and OIDs that the format needs.
      if (row == nullptr || row->RowType() == nullptr) CannotConvert();
      TPgRowType* type = row->RowType();
      // The binary form of a row is the attribute count, then for each attribute its type OID and
      // its value with a length. The recursive call writes the length, or -1 for NULL.
      dest.WriteInt32(type->AttributeCount());
      for (int i = 0; i < type->AttributeCount(); ++i) {
        auto* a = static_cast<TPgAttribute*>(type->Attributes(i));
        dest.WriteInt32(a->TypeOID());
        TSharedObject* attr_object = IsComplexAttribute(a->DataType()) ? row->AttrObject(*a) : nullptr;
        // A null byte of 255 marks a NULL attribute, and in a row that has no buffer yet every
        // attribute counts as NULL.
        const bool null = !row->HasBuffer() || row->NullByte(*a) == 255;
        // For an attribute held as an object the variant stays empty; that is not taken for NULL,
        // because WriteValue looks at the object first.
        const Variant attr_value = null ? Variant::Null() : attr_object != nullptr ? Variant() : row->AttrValue(a->Name());
        TDataTypeCode code = a->DataType();
        if (code == dcExtString) code = dcString;
        if (code == dcExtWideString) code = dcWideString;
        WriteValue(attr_value, null ? nullptr : attr_object, dest, code, a->SubDataType(), connection);
      }
      break;
    }
    // The server expects the time part first, then days, then months, and ReadValue takes them in
    // the same order.
    case dcPgInterval: {
      const TIntervalValue i = VarToInterval(value, object);
      if (IntegerDateTimes(connection))
        dest.WriteInt64(IntervalMicros(i.Seconds));
      else
        dest.WriteDouble(i.Seconds);
      dest.WriteInt32(i.Days);
      dest.WriteInt32(i.Months);
      break;
    }
    case dcPgPoint:
    case dcPgLSeg:
    case dcPgBox:
    case dcPgPath:
    case dcPgPolygon:
    case dcPgCircle: {
      std::unique_ptr<TPgGeometric, void (*)(TPgGeometric*)> owned(nullptr, &ReleaseGeometric);
      TPgGeometric* g = VarToGeometric(value, object, data_type, owned);
      if (auto* p = dynamic_cast<TPgPoint*>(g)) {
        WritePoint(dest, *p);
      } else if (auto* c = dynamic_cast<TPgCircle*>(g)) {
        WritePoint(dest, *c->Center());
        dest.WriteDouble(c->Radius());
      } else if (auto* a = dynamic_cast<TPgPointsArray*>(g)) {
        // A path starts with a byte telling closed from open, and paths and polygons then give
        // their number of points. A segment or a box is always two points, so neither sends a
        // count.
        if (auto* path = dynamic_cast<TPgPath*>(a)) dest.WriteByte(path->IsClosedPath() ? 1 : 0);
        if (dynamic_cast<TPgPath*>(a) != nullptr || dynamic_cast<TPgPolygon*>(a) != nullptr)
          dest.WriteInt32(a->GetCount());
        for (int k = 0; k < a->GetCount(); ++k) WritePoint(dest, *a->Points(k));
      }
      break;
    }
    default: break;
  }
}

void TPgBinaryConverter::ReadValue(TPgSQLNet& source, int size, void* dest, TDataTypeCode data_type,
                                   TDataTypeCode sub_data_type, bool trim, int max_len,
                                   TPgSQLConnection* connection) {
  // Expects a value that is not NULL: the length has been read already and a negative one dealt
  // with, as the row case below does for its attributes.
  switch (data_type) {
    case dcString:
    case dcExtString: ReadString(source, size, dest, trim, max_len); break;
    case dcInt16: Store(dest, source.ReadInt16()); break;
    case dcInt32: Store(dest, source.ReadInt32()); break;
    case dcInt64: Store(dest, source.ReadInt64()); break;
    case dcFloat:
      if (sub_data_type == dcPgNumeric)
        ReadNumericDouble(source, dest);
      else if (sub_data_type == dcPgSingle)
        Store(dest, static_cast<double>(source.ReadSingle()));
      else
        Store(dest, source.ReadDouble());
      break;
    case dcDate: Store(dest, TPgDate::ToDateTime(source.ReadInt32())); break;
    case dcTime: {
      const int64_t micros = ReadMicros(source, connection);
      // A plain time field has no place for the offset, but its four bytes must leave the stream
      // all the same.
      if (sub_data_type == dcPgTimeTZ) source.ReadInt32();
      Store(dest, TPgTime::ToDateTime(micros));
      break;
    }
    case dcDateTime: {
      int32_t days = 0;
      int64_t ticks = 0;
      SplitMicros(ReadMicros(source, connection), days, ticks);
      if (sub_data_type == dcPgTimeStampTZ) TimeStampToLocal(days, ticks);
      Store(dest, TPgTimeStamp::ToDateTime(days, ticks));
      break;
    }
    case dcBoolean: Store(dest, static_cast<uint16_t>(source.ReadByte() != 0 ? 1 : 0)); break;
    case dcCurrency: {
      // The width of money depends on the server version, exactly as in WriteValue.
      const int64_t cents = connection == nullptr || connection->VersionIsEqualOrHigher(8, 3) ? source.ReadInt64()
                                                                                              : source.ReadInt32();
      Store(dest, static_cast<double>(cents) / 100.0);
      break;
    }
    case dcBlob:
    case dcMemo: ReadMemo(source, size, dest); break;
    case dcWideString:
    case dcExtWideString: ReadWideString(source, size, dest, trim, max_len); break;
    case dcBCD: ReadNumericBCD(source, dest); break;
    case dcFMTBCD: ReadNumericFMTBCD(source, dest); break;
    case dcGuid: ReadString(source, size, dest, false, max_len); break;
    case dcWideMemo: ReadWideMemo(source, size, dest); break;
    case dcCursor: ReadPgCursor(source, size, dest, connection); break;
    case dcPgLargeObject: {
      auto* lo = SlotObject<TPgSQLLargeObject>(dest);
      lo->SetOID(source.ReadInt32());
      lo->ResetOldOID();
      break;
    }
    case dcObject: {
      auto* row = SlotObject<TPgRow>(dest);
      TPgRowType* type = row->RowType();
      uint8_t* buffer = row->Buffer();
      // A row of another layout than described (its type changed since)
      // is refused before any attribute is read by the old one.
      const int32_t count = source.ReadInt32();
      if (count != type->AttributeCount()) RowTypeChanged(*type);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t attribute_type = source.ReadInt32();
        const int32_t len = source.ReadInt32();
        auto* a = static_cast<TPgAttribute*>(type->Attributes(i));
        if (attribute_type != a->TypeOID()) RowTypeChanged(*type);
        if (len < 0) {
          // NULL sets only the null byte; the attribute's place in the buffer keeps its former
          // content.
          row->NullByte(*a) = 255;
          continue;
        }
        void* target = buffer + a->Offset();
        int max = a->Length();
        if (a->DataType() == dcExtString || a->DataType() == dcExtWideString) {
          // A string of this kind lives in a malloc block of its own, and the buffer holds the
          // pointer. The former block is freed first, which does nothing for a null pointer, and
          // the new one is sized for this value plus its closing zero.
          void* old = nullptr;
          std::memcpy(&old, target, sizeof(old));
          std::free(old);
          void* block = std::malloc(a->DataType() == dcExtString ? static_cast<size_t>(len) + 1
                                                                 : 2 * static_cast<size_t>(len) + 2);
          std::memcpy(target, &block, sizeof(block));
          target = block;
          // The block fits this value exactly, so the value's own length replaces the declared one
          // as the limit.
          max = len;
        }
        ReadValue(source, len, target, a->DataType(), a->SubDataType(), trim, max, connection);
        // Cleared only after the read succeeded, so an exception does not make a half-read
        // attribute count as present.
        row->NullByte(*a) = 0;
      }
      break;
    }
    case dcPgDate: SlotObject<TPgDate>(dest)->SetDays(source.ReadInt32()); break;
    case dcPgTime: {
      auto* t = SlotObject<TPgTime>(dest);
      t->SetTicks(ReadMicros(source, connection));
      if (sub_data_type == dcPgTimeTZ) {
        t->SetHasTimeZone(true);
        t->SetTimeZoneOffset(-source.ReadInt32());
      }
      break;
    }
    case dcPgTimeStamp: {
      auto* ts = SlotObject<TPgTimeStamp>(dest);
      // Starts from the object's present day because SplitMicros does not set days for infinity;
      // the object then keeps its day and takes the reserved value as ticks.
      int32_t days = ts->Days();
      int64_t ticks = 0;
      SplitMicros(ReadMicros(source, connection), days, ticks);
      if (sub_data_type == dcPgTimeStampTZ) {
        ts->SetHasTimeZone(true);
        TimeStampToLocal(days, ticks);
      }
      ts->SetDays(days);
      ts->SetTicks(ticks);
      break;
    }
    case dcPgInterval: {
      auto* i = SlotObject<TPgInterval>(dest);
      if (IntegerDateTimes(connection))
        i->SetSecondsFull(static_cast<double>(source.ReadInt64()) / kMicrosPerSecond);
      else
        i->SetSecondsFull(source.ReadDouble());
      i->SetDays(source.ReadInt32());
      i->SetMonthsFull(source.ReadInt32());
      break;
    }
    case dcPgPoint: ReadPoint(source, *SlotObject<TPgPoint>(dest)); break;
    case dcPgLSeg:
    case dcPgBox: {
      auto* a = SlotObject<TPgPointsArray>(dest);
      // No count precedes these types, so exactly two points are read into the two the object
      // already has.
      ReadPoint(source, *a->Points(0));
      ReadPoint(source, *a->Points(1));
      break;
    }
    case dcPgPath:
    case dcPgPolygon: {
      auto* a = SlotObject<TPgPointsArray>(dest);
      if (data_type == dcPgPath) static_cast<TPgPath*>(a)->SetIsClosedPath(source.ReadByte() != 0);
      const int32_t count = source.ReadInt32();
      // A point takes 16 bytes, two doubles, so a value of 36 bytes can hold 2 at most. The check
      // comes before SetCount, so a wrong count cannot make it reserve more than the message could
      // fill.
      if (count < 0 || count > size / 16) source.Violation(u"Invalid server message length");
      a->SetCount(count);
      for (int k = 0; k < count; ++k) ReadPoint(source, *a->Points(k));
      break;
    }
    case dcPgCircle: {
      auto* c = SlotObject<TPgCircle>(dest);
      ReadPoint(source, *c->Center());
      c->SetRadius(source.ReadDouble());
      break;
    }
    // An unknown type leaves dest as it is, but its bytes are skipped so that the next value
    // starts in the right place.
    default: source.Skip(size);
  }
}

// ---- text

AnsiString TPgTextConverter::EscapeString(const AnsiString& value, bool string_quote, bool bytea_quote,
                                          bool loader_quote) {
  if (!string_quote && !bytea_quote && !loader_quote) return value;
  // A byte array inside a literal or a loader line is unescaped twice, first as text and then by
  // bytea itself, so each backslash has to be doubled once more.
  const bool two_levels = bytea_quote && (string_quote || loader_quote);
  AnsiString body;
  body.reserve(value.size() + 8);
  for (const char ch : value) {
    const auto c = static_cast<uint8_t>(ch);
    // Printable characters pass unchanged. Bytes above 0x7E are escaped for bytea only; in text
    // they may be parts of UTF-8 characters and must stay together.
    if (c >= 0x20 && !(bytea_quote && c > 0x7E) && c != '\\' && !(string_quote && c == '\'')) {
      body += ch;
    } else if (c == '\\') {
      // Two levels need four backslashes: the first pass leaves two, and bytea reads these as one.
      body += two_levels ? "\\\\\\\\" : "\\\\";
    } else if (c == '\'') {
      body += "''";
    } else {
      // Writes the byte as three octal digits: a line feed, 10, becomes \012, and with two levels
      // \\012.
      body += two_levels ? "\\\\" : "\\";
      body += static_cast<char>('0' + (c >> 6));
      body += static_cast<char>('0' + ((c >> 3) & 7));
      body += static_cast<char>('0' + (c & 7));
    }
  }
  // Loader text takes the escapes without surrounding quotes.
  if (!string_quote) return body;
  // Backslash escapes need an E'' literal: in a plain literal the server
  // keeps backslashes as they stand (standard_conforming_strings).
  const bool escapes = body.find('\\') != AnsiString::npos;
  return (escapes ? "E'" : "'") + body + "'";
}

AnsiString TPgTextConverter::ValueToText(const Variant& value, TSharedObject* object, TDataTypeCode data_type,
                                         bool use_unicode, bool quote, bool loader_quote) {
  // Builds the plain text first and leaves quoting and escaping to the end, so each case only has
  // to say whether its text would need quotes. Numbers clear `quoted`; other types keep it set.
  // NULL is not handled here.
  AnsiString text;
  bool quoted = true;
  switch (data_type) {
    case dcUnknown:
    case dcString:
    case dcExtString:
    case dcWideString:
    case dcExtWideString:
      text = use_unicode ? platform::StringToUtf8(value.AsString()) : VarToAnsi(value);
      break;
    case dcInt16:
      text = std::to_string(static_cast<int16_t>(value.AsInteger()));
      quoted = false;
      break;
    case dcInt32:
      text = std::to_string(value.AsInt64());
      quoted = false;
      break;
    case dcInt64:
      text = std::to_string(value.AsInt64());
      quoted = false;
      break;
    case dcFloat: {
      const double v = value.AsDouble();
      text = DoubleText(v);
      // In SQL text a word is an untyped literal and "-0" the integer 0:
      // these stay floats.
      if (!std::isfinite(v) || (v == 0 && std::signbit(v))) return quote ? "'" + text + "'::float8" : text;
      quoted = false;
      break;
    }
    case dcDate:
    case dcPgDate: text = DateText(VarToDays(value, object)); break;
    case dcTime:
    case dcPgTime:
    case dcPgTimeTZ: {
      int64_t ticks = 0;
      int32_t offset = 0;
      // The offset is requested for plain times too. The server ignores a zone in the text when
      // the target type has none.
      VarToTime(value, object, true, ticks, offset);
      text = ClockText(ticks) + ZoneSuffix(offset);
      break;
    }
    case dcDateTime:
    case dcPgTimeStamp:
    case dcPgTimeStampTZ: {
      int32_t days = 0;
      int64_t ticks = 0;
      VarToTimeStamp(value, object, days, ticks);
      text = TimeStampText(days, ticks);
      break;
    }
    case dcBoolean: text = value.AsBoolean() ? "t" : "f"; break;
    case dcCurrency: text = CurrencyText(value.AsCurrency()); break;
    case dcBlob:
    case dcMemo:
    // A blob is raw bytes and is never converted to UTF-8, even on a Unicode connection; memo text
    // is.
    case dcWideMemo: text = VarToBytes(value, object, use_unicode && data_type != dcBlob); break;
    case dcBCD:
      text = CurrencyText(value.AsCurrency());
      quoted = false;
      break;
    case dcFMTBCD: {
      // The decimal point is fixed here, because SQL does not accept the comma that a user's
      // locale may prescribe.
      platform::TFormatSettings dot;
      dot.DecimalSeparator = u'.';
      // Integers and BCD values exactly; floats through their double.
      const platform::TBcd bcd = value.VarType() == platform::varUString || value.VarType() == platform::varString
                                     ? platform::StrToBcd(value.AsString())
                                     : platform::VarToBcd(value);
      text = platform::StringToAnsi(platform::BcdToStr(bcd, dot));
      quoted = false;
      break;
    }
    case dcGuid: text = value.AsAnsiString(); break;
    case dcObject: {
      auto* row = dynamic_cast<TPgRow*>(object);
      if (row == nullptr) CannotConvert();
      text = use_unicode ? platform::StringToUtf8(row->AsString()) : TextToAnsi(row->AsString());
      break;
    }
    case dcCursor: {
      const String name = VarToCursor(value, object);
      text = use_unicode ? platform::StringToUtf8(name) : TextToAnsi(name);
      break;
    }
    case dcPgLargeObject:
      text = std::to_string(VarToOID(value, object));
      quoted = false;
      break;
    case dcPgInterval: text = platform::StringToAnsi(VarToInterval(value, object).AsString()); break;
    case dcPgPoint:
    case dcPgLSeg:
    case dcPgBox:
    case dcPgPath:
    case dcPgPolygon:
    case dcPgCircle: {
      std::unique_ptr<TPgGeometric, void (*)(TPgGeometric*)> owned(nullptr, &ReleaseGeometric);
      // The text is taken within the full expression, while `owned` still holds an object parsed
      // from a string.
      text = platform::StringToAnsi(VarToGeometric(value, object, data_type, owned)->AsString());
      break;
    }
    default: platform::AssertFailed(kUnit, __LINE__, u"");
  }
  // In SQL text a negative number goes in parentheses: after an operator
  // its "-" could start a comment ("10--3"), and a cast binds tighter.
  if (quote && !quoted && !text.empty() && text.front() == '-') return "(" + text + ")";
  // Numbers pass without quotes even when quote is set. Only dcBlob gets the bytea escapes, the
  // other types those for ordinary text.
  return EscapeString(text, quote && quoted, data_type == dcBlob, loader_quote);
}

namespace {

// Money text: every digit counts, a "-" anywhere negates, the text carries
// two decimals.
double MoneyFromText(const AnsiString& text) {
  // "-$1,234.56" collects 123456 and gives -1234.56; currency sign and separators are skipped, so
  // their style does not matter.
  int64_t acc = 0;
  bool neg = false;
  for (char c : text) {
    if (c == '-') neg = true;
    if (c >= '0' && c <= '9') acc = acc * 10 + (c - '0');
  }
  return static_cast<double>(neg ? -acc : acc) / 100.0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea text in the hex form (\x...) or the escape form, decoded in place.
size_t UnescapeBytea(uint8_t* p, size_t n) {
  // Decoding in place works because each step reads at least as many bytes as it writes, so o
  // never overtakes i.
  size_t o = 0;
  // This prefix cannot be confused with the escape form, where a real backslash is doubled.
  // "\x4142" gives the two bytes 0x41 and 0x42.
  if (n >= 2 && p[0] == '\\' && p[1] == 'x') {
    for (size_t i = 2; i + 1 < n; i += 2) {
      const int hi = HexValue(static_cast<char>(p[i]));
      const int lo = HexValue(static_cast<char>(p[i + 1]));
      if (hi < 0 || lo < 0) throw platform::EConvertError(u"Invalid bytea value");
      p[o++] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return o;
  }
  for (size_t i = 0; i < n;) {
    if (p[i] == '\\' && i + 1 < n && p[i + 1] == '\\') {
      p[o++] = '\\';
      i += 2;
    } else if (p[i] == '\\' && i + 3 < n + 0 && p[i + 1] >= '0' && p[i + 1] <= '7' && p[i + 2] >= '0' &&
               p[i + 2] <= '7' && p[i + 3] >= '0' && p[i + 3] <= '7') {
      // Three octal digits make a byte: \101 is 64 + 0 + 1 = 65.
      p[o++] = static_cast<uint8_t>(((p[i + 1] - '0') * 64 + (p[i + 2] - '0') * 8 + (p[i + 3] - '0')) & 0xFF);
      i += 4;
    } else {
      // Anything else stands for itself, including a backslash that begins neither escape.
      p[o++] = p[i++];
    }
  }
  return o;
}

}  // namespace

// Works in two stages. Strings, memos, cursors and blobs are read straight into their target and
// return; for the rest the whole text is read first and then parsed, so the stream has already
// moved past the value if parsing raises.
void TPgTextConverter::ReadValue(TPgSQLNet& source, int size, void* dest, TDataTypeCode data_type,
                                 TDataTypeCode sub_data_type, bool trim, int max_len,
                                 TPgSQLConnection* connection) {
  switch (data_type) {
    case dcString:
    case dcExtString: ReadString(source, size, dest, trim, max_len); return;
    case dcWideString:
    case dcExtWideString: ReadWideString(source, size, dest, trim, max_len); return;
    case dcGuid: ReadString(source, size, dest, false, max_len); return;
    case dcMemo: ReadMemo(source, size, dest); return;
    case dcWideMemo: ReadWideMemo(source, size, dest); return;
    case dcCursor: ReadPgCursor(source, size, dest, connection); return;
    case dcBlob: {
      if (size == 0) return;
      auto* blob = SlotObject<TBlob>(dest);
      TPieceHeader* piece = TBlob::AllocPiece(static_cast<uint32_t>(size));
      try {
        source.ReadBytes(PieceData(piece), 0, size);
        // Decoding stays inside the try block because invalid hex digits raise, and the piece must
        // then be freed just as after a failed read.
        piece->Used = static_cast<uint32_t>(UnescapeBytea(PieceData(piece), static_cast<size_t>(size)));
      } catch (...) {
        blob->FreePiece(piece);
        throw;
      }
      // An empty bytea still has text, the two characters "\x", so a size above 0 can leave no
      // bytes.
      if (piece->Used == 0) {
        blob->FreePiece(piece);
        return;
      }
      blob->AppendPiece(piece);
      blob->CompressPiece(piece);
      return;
    }
    default: break;
  }
  const AnsiString text = ReadText(source, size);
  auto as_string = [&] { return platform::AnsiToString(text); };
  switch (data_type) {
    // Out of the field's range (a column whose type changed) is an error.
    case dcInt16: Store(dest, ParseInt64<int16_t>(text)); break;
    case dcInt32:
      // An oid held as an integer keeps its 32 bits.
      Store(dest, sub_data_type == dcPgOid ? static_cast<int32_t>(ParseInt64(text)) : ParseInt64<int32_t>(text));
      break;
    case dcInt64: Store(dest, ParseInt64(text)); break;
    case dcFloat:
      // A real holds the single-precision value the server has, as its
      // binary form gives it: the shortest text of it is another double.
      if (sub_data_type == dcPgSingle)
        Store(dest, static_cast<double>(static_cast<float>(ParseDouble(text))));
      else
        Store(dest, ParseDouble(text));
      break;
    case dcDate: {
      int32_t days = 0;
      TPgDate::FromString(as_string(), days, true);
      Store(dest, TPgDate::ToDateTime(days));
      break;
    }
    case dcTime: {
      int64_t ticks = 0;
      int32_t offset = 0;
      // The offset is parsed but dropped, as in the binary form: the field keeps the time of day
      // as the server wrote it.
      TPgTime::FromString(as_string(), ticks, offset, true);
      Store(dest, TPgTime::ToDateTime(ticks));
      break;
    }
    case dcDateTime: {
      int32_t days = 0;
      int64_t ticks = 0;
      TPgTimeStamp::FromString(as_string(), days, ticks, true);
      Store(dest, TPgTimeStamp::ToDateTime(days, ticks));
      break;
    }
    case dcBoolean: Store(dest, static_cast<uint16_t>(text == "t" ? 1 : 0)); break;
    case dcCurrency: Store(dest, MoneyFromText(text)); break;
    case dcBCD: {
      platform::TFormatSettings dot;
      dot.DecimalSeparator = u'.';
      // The slot holds a currency's raw integer, counted in ten-thousandths: "12.5" is stored as
      // 125000.
      Store(dest, NumericToCurrency(NumericFromString(as_string(), dot)).raw);
      break;
    }
    case dcFMTBCD: {
      platform::TFormatSettings dot;
      dot.DecimalSeparator = u'.';
      Store(dest, NumericToBcd(NumericFromString(as_string(), dot)));
      break;
    }
    case dcPgLargeObject: {
      auto* lo = SlotObject<TPgSQLLargeObject>(dest);
      lo->SetOID(static_cast<int32_t>(ParseInt64<>(text)));
      lo->ResetOldOID();
      break;
    }
    case dcPgDate: {
      int32_t days = 0;
      TPgDate::FromString(as_string(), days, true);
      SlotObject<TPgDate>(dest)->SetDays(days);
      break;
    }
    case dcPgTime: {
      auto* t = SlotObject<TPgTime>(dest);
      int64_t ticks = 0;
      int32_t offset = 0;
      TPgTime::FromString(as_string(), ticks, offset, true);
      t->SetTicks(ticks);
      if (sub_data_type == dcPgTimeTZ) {
        t->SetHasTimeZone(true);
        // Not negated, unlike in the binary form: the parsed offset already has the sign the
        // object uses.
        t->SetTimeZoneOffset(offset);
      }
      break;
    }
    case dcPgTimeStamp: {
      auto* ts = SlotObject<TPgTimeStamp>(dest);
      int32_t days = 0;
      int64_t ticks = 0;
      TPgTimeStamp::FromString(as_string(), days, ticks, true);
      ts->SetDays(days);
      ts->SetTicks(ticks);
      if (sub_data_type == dcPgTimeStampTZ) ts->SetHasTimeZone(true);
      break;
    }
    case dcPgInterval: SlotObject<TPgInterval>(dest)->SetAsServerText(as_string()); break;
    case dcObject:
      // A row's text can hold strings of its own, so it is decoded as UTF-8 on a Unicode
      // connection; the other types parsed here consist of plain ASCII.
      SlotObject<TPgRow>(dest)->SetAsString(UseUnicode(connection) ? platform::Utf8ToString(text) : as_string(), true);
      break;
    case dcPgPoint:
    case dcPgLSeg:
    case dcPgBox:
    case dcPgPath:
    case dcPgPolygon:
    case dcPgCircle: SlotObject<TPgGeometric>(dest)->SetAsString(as_string()); break;
    default: break;
  }
}

// Tells whether a result field may be read into an output parameter of the given type. Object
// types must match exactly, because reading casts the object in the slot without a check. Memos
// also accept strings and blobs, a blob accepts only blobs and memos, and the remaining types
// accept any field.
bool TPgTextConverter::IsOutParamTypeCompatible(TDataTypeCode param_type, TDataTypeCode field_type) {
  switch (param_type) {
    case dcBlob: return field_type == dcBlob || field_type == dcMemo || field_type == dcWideMemo;
    case dcMemo:
    case dcWideMemo:
      return field_type == param_type || field_type == dcString || field_type == dcBlob || field_type == dcMemo ||
             field_type == dcWideString || field_type == dcWideMemo;
    case dcObject:
    case dcPgDate:
    case dcPgTime:
    case dcPgTimeStamp:
    case dcPgInterval:
    case dcPgPoint:
    case dcPgLSeg:
    case dcPgBox:
    case dcPgPath:
    case dcPgPolygon:
    case dcPgCircle: return field_type == param_type;
    default: return true;
  }
}

}  // namespace pg
