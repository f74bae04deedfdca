// The interval value object and its text forms.
#include "dataaccess/postgresql/pg_interval.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/core/format_settings.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {

[[noreturn]] void InvalidInterval() { throw platform::EConvertError("Invalid interval string"); }

String Padded(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return platform::Utf8ToString(digits);
}

bool IsNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'; }
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

int32_t Narrow(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) InvalidInterval();
  return static_cast<int32_t>(value);
}

// sum + value x factor; beyond 64 bits the text is no interval.
void AddScaled(int64_t& sum, int64_t value, int64_t factor) {
  int64_t scaled;
  if (__builtin_mul_overflow(value, factor, &scaled) || __builtin_add_overflow(sum, scaled, &sum)) InvalidInterval();
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

constexpr int64_t kMicrosPerSecond = 1000000;

// The parts of an interval while a text in one of the server's other
// styles is read; the time of day in microseconds.
struct Parts {
  int64_t months = 0, days = 0, micros = 0;

  void Negate() {
    months = -months;
    days = -days;
    micros = -micros;
  }
  void Add(const Parts& other) {
    AddScaled(months, other.months, 1);
    AddScaled(days, other.days, 1);
    AddScaled(micros, other.micros, 1);
  }
};

// A left-to-right reader of one interval text.
class Reader {
 public:
  explicit Reader(const String& text) : s_(text) {}

  void SkipBlanks() {
    while (i_ < s_.size() && s_[i_] <= u' ') ++i_;
  }
  [[nodiscard]] bool AtEnd() const { return i_ >= s_.size(); }
  [[nodiscard]] char16_t Peek() const { return AtEnd() ? u'\0' : s_[i_]; }
  bool Accept(char16_t c) {
    if (AtEnd() || Upper(s_[i_]) != Upper(c)) return false;
    ++i_;
    return true;
  }
  void Expect(char16_t c) {
    if (!Accept(c)) InvalidInterval();
  }
  // An optional sign; true for "-". `signed_` tells whether one was there.
  bool Sign(bool* signed_ = nullptr) {
    const bool minus = Accept(u'-');
    const bool plus = !minus && Accept(u'+');
    if (signed_ != nullptr) *signed_ = minus || plus;
    return minus;
  }
  // Digits, at least one.
  int64_t Whole() {
    if (AtEnd() || !IsDigit(s_[i_])) InvalidInterval();
    int64_t value = 0;
    while (!AtEnd() && IsDigit(s_[i_])) {
      AddScaled(value, value, 9);
      AddScaled(value, s_[i_++] - u'0', 1);
    }
    return value;
  }
  // Whole seconds with an optional fraction, in microseconds (the server
  // writes at most six places; more are rounded).
  int64_t Seconds() {
    int64_t micros = 0;
    AddScaled(micros, Whole(), kMicrosPerSecond);
    if (!Accept(u'.')) return micros;
    int64_t fraction = 0, scale = kMicrosPerSecond;
    bool round_up = false, first_cut = true;
    while (!AtEnd() && IsDigit(s_[i_])) {
      const int digit = s_[i_++] - u'0';
      if (scale > 1) {
        scale /= 10;
        fraction += digit * scale;
      } else if (first_cut) {
        round_up = digit >= 5;
        first_cut = false;
      }
    }
    AddScaled(micros, fraction + (round_up ? 1 : 0), 1);
    return micros;
  }
  // A run of letters.
  String Word() {
    const size_t start = i_;
    while (!AtEnd() && IsLetter(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

 private:
  const String& s_;
  size_t i_ = 0;
};

bool SameWord(const String& word, const char16_t* expected) {
  size_t k = 0;
  for (; expected[k] != 0; ++k)
    if (k >= word.size() || Upper(word[k]) != Upper(expected[k])) return false;
  return k == word.size();
}

// "@ 1 year 2 mons -3 days 4 hours 5 mins 6.5 secs ago": signed numbers
// with their units; "ago" negates the whole; "@ 0" is zero.
Parts ReadVerbose(Reader& r) {
  Parts parts;
  r.Expect(u'@');
  bool any = false, ago = false;
  for (r.SkipBlanks(); !r.AtEnd(); r.SkipBlanks()) {
    if (IsLetter(r.Peek())) {
      if (!SameWord(r.Word(), u"ago") || !any) InvalidInterval();
      ago = true;
      r.SkipBlanks();
      if (!r.AtEnd()) InvalidInterval();
      break;
    }
    const bool minus = r.Sign();
    const int64_t micros = r.Seconds();
    const int64_t value = micros / kMicrosPerSecond;
    const bool fraction = micros % kMicrosPerSecond != 0;
    r.SkipBlanks();
    const String unit = r.Word();
    any = true;
    if (unit.empty()) {  // the unitless zero
      if (micros != 0) InvalidInterval();
      continue;
    }
    Parts part;
    if (SameWord(unit, u"sec") || SameWord(unit, u"secs")) {
      part.micros = micros;
    } else {
      if (fraction) InvalidInterval();
      if (SameWord(unit, u"year") || SameWord(unit, u"years")) AddScaled(part.months, value, 12);
      else if (SameWord(unit, u"mon") || SameWord(unit, u"mons")) part.months = value;
      else if (SameWord(unit, u"day") || SameWord(unit, u"days")) part.days = value;
      else if (SameWord(unit, u"hour") || SameWord(unit, u"hours")) AddScaled(part.micros, value, 3600 * kMicrosPerSecond);
      else if (SameWord(unit, u"min") || SameWord(unit, u"mins")) AddScaled(part.micros, value, 60 * kMicrosPerSecond);
      else InvalidInterval();
    }
    if (minus) part.Negate();
    parts.Add(part);
  }
  if (!any) InvalidInterval();
  if (ago) parts.Negate();
  return parts;
}

// "P-1Y-2M3DT-4H-5M-6.5S": signed numbers with designators, months before
// the "T" and minutes after it; "PT0S" is zero.
Parts ReadIso8601(Reader& r) {
  Parts parts;
  r.Expect(u'P');
  bool time = false, any = false;
  while (!r.AtEnd()) {
    if (r.Accept(u'T')) {
      if (time) InvalidInterval();
      time = true;
      continue;
    }
    const bool minus = r.Sign();
    const int64_t micros = r.Seconds();
    const bool fraction = micros % kMicrosPerSecond != 0;
    const int64_t value = micros / kMicrosPerSecond;
    Parts part;
    const char16_t designator = Upper(r.Peek());
    if (designator == u'S' && time) {
      part.micros = micros;
    } else {
      if (fraction) InvalidInterval();
      if (designator == u'Y' && !time) AddScaled(part.months, value, 12);
      else if (designator == u'M' && !time) part.months = value;
      else if (designator == u'W' && !time) AddScaled(part.days, value, 7);
      else if (designator == u'D' && !time) part.days = value;
      else if (designator == u'H' && time) AddScaled(part.micros, value, 3600 * kMicrosPerSecond);
      else if (designator == u'M' && time) AddScaled(part.micros, value, 60 * kMicrosPerSecond);
      else InvalidInterval();
    }
    r.Expect(designator);
    if (minus) part.Negate();
    parts.Add(part);
    any = true;
  }
  if (!any) InvalidInterval();
  return parts;
}

// "-1-2 +3 -4:05:06.5": a year-month "Y-M", a day count and a clock
// "H:MM:SS", each with its own sign; a "-" only in front of the first
// negates all of them.
Parts ReadSqlStandard(Reader& r) {
  struct Signed {
    Parts part;
    bool minus, has_sign;
  };
  std::vector<Signed> read;
  for (r.SkipBlanks(); !r.AtEnd(); r.SkipBlanks()) {
    Signed item{};
    item.minus = r.Sign(&item.has_sign);
    Parts& part = item.part;
    const int64_t first = r.Whole();
    if (r.Accept(u'-')) {  // years-months
      AddScaled(part.months, first, 12);
      AddScaled(part.months, r.Whole(), 1);
    } else if (r.Accept(u':')) {  // hours:minutes:seconds
      AddScaled(part.micros, first, 3600 * kMicrosPerSecond);
      AddScaled(part.micros, r.Whole(), 60 * kMicrosPerSecond);
      r.Expect(u':');
      AddScaled(part.micros, r.Seconds(), 1);
    } else {
      part.days = first;
    }
    if (!r.AtEnd() && r.Peek() > u' ') InvalidInterval();
    read.push_back(item);
  }
  if (read.empty()) InvalidInterval();
  const bool one_sign =
      read[0].minus && std::none_of(read.begin() + 1, read.end(), [](const Signed& s) { return s.has_sign; });
  Parts parts;
  for (Signed& item : read) {
    if (item.minus || one_sign) item.part.Negate();
    parts.Add(item.part);
  }
  return parts;
}

// The server's other styles, told apart by their text: "@" starts
// postgres_verbose, "P" iso_8601; sql_standard has no letters but blanks
// between parts or a year-month "-" (a clock alone reads the same in
// either style).
enum class Style { Traditional, Verbose, Iso8601, SqlStandard };

Style StyleOf(const String& value) {
  size_t begin = 0, end = value.size();
  while (begin < end && value[begin] <= u' ') ++begin;
  while (end > begin && value[end - 1] <= u' ') --end;
  if (begin == end) return Style::Traditional;
  if (value[begin] == u'@') return Style::Verbose;
  if (Upper(value[begin]) == u'P') return Style::Iso8601;
  bool parts = false;
  for (size_t k = begin; k < end; ++k) {
    if (IsLetter(value[k])) return Style::Traditional;
    if (value[k] <= u' ' || (value[k] == u'-' && k > begin && IsDigit(value[k - 1]))) parts = true;
  }
  return parts ? Style::SqlStandard : Style::Traditional;
}

}  // namespace

void TPgInterval::SetAsString(const String& value) { Read(value, &FromString); }

void TPgInterval::SetAsServerText(const String& value) { Read(value, &FromServerText); }

void TPgInterval::Read(const String& value, void (*read)(const String&, int32_t&, int32_t&, double&)) {
  int32_t months, days;
  double seconds;
  read(value, months, days, seconds);
  months_ = months;
  days_ = days;
  seconds_ = seconds;
}

void TPgInterval::Assign(const TPgInterval& source) {
  months_ = source.months_;
  days_ = source.days_;
  seconds_ = source.seconds_;
}

int TPgInterval::Compare(const TPgInterval& value) const {
  if (months_ != value.months_) return months_ > value.months_ ? 1 : -1;
  if (days_ != value.days_) return days_ > value.days_ ? 1 : -1;
  if (seconds_ != value.seconds_) return seconds_ > value.seconds_ ? 1 : -1;
  return 0;
}

void TPgInterval::DecodeInterval(int& years, int& months, int& days, int& hours, int& minutes, int& seconds,
                                 int& microseconds) const {
  years = months_ / 12;
  months = months_ % 12;
  days = days_;
  microseconds = static_cast<int>(platform::Round(platform::Frac(seconds_) * 1000000.0));
  const int64_t whole = platform::Trunc(seconds_);
  hours = static_cast<int>(whole / 3600);
  minutes = static_cast<int>(whole % 3600 / 60);
  seconds = static_cast<int>(whole % 60);
}

void TPgInterval::EncodeInterval(int years, int months, int days, int hours, int minutes, int seconds,
                                 int microseconds) {
  months_ = years * 12 + months;
  days_ = days;
  seconds_ = hours * 3600.0 + minutes * 60.0 + seconds + microseconds / 1000000.0;
}

String TPgInterval::ConvertToString(int32_t months, int32_t days, double seconds) {
  int64_t whole = platform::Trunc(seconds);
  int64_t s = whole < 0 ? -whole : whole;
  int64_t micro = platform::Round(std::fabs(seconds - static_cast<double>(whole)) * 1000000.0);
  if (micro >= 1000000) {  // a fraction that rounds up to a whole second
    micro -= 1000000;
    ++s;
  }
  String out;
  if (months / 12 != 0) out += platform::IntToStr(months / 12) + u" years ";
  if (months % 12 != 0) out += platform::IntToStr(months % 12) + u" mons ";
  if (days != 0) {
    if (months < 0 && days > 0) out += u'+';
    out += platform::IntToStr(days) + u" days ";
  }
  // The server reads no empty text: a zero interval prints as it prints it.
  if (seconds != 0 || out.empty()) {
    if (seconds < 0) out += u'-';
    else if (days < 0 || (days == 0 && months < 0)) out += u'+';
    out += Padded(s / 3600, 2) + u":" + Padded(s / 60 % 60, 2) + u":" + Padded(s % 60, 2);
    if (micro != 0) {
      String fraction = Padded(micro, 6);
      while (fraction.back() == u'0') fraction.pop_back();
      out += u"." + fraction;
    }
  }
  return out;
}

// The text is read once from left to right. A number is a run of digits and
// signs; the next non-blank character after it decides what it counts:
//   "."  whole seconds of the clock; the digits after it are the fraction
//   ":"  first: hours of the clock (a "-" makes the clock negative); second: minutes
//   D days, H hours, M months (Mi minutes, Mil milliseconds, Mic
//   microseconds), S seconds, W weeks, Y years
// Other characters leave it pending. At the end a pending number is the
// fraction after ".", else seconds, minutes or seconds of the clock by the
// colons read.
void TPgInterval::FromServerText(const String& value, int32_t& months, int32_t& days, double& seconds) {
  const Style style = StyleOf(value);
  if (style == Style::Traditional) {
    FromString(value, months, days, seconds);
    return;
  }
  Reader r(value);
  r.SkipBlanks();
  const Parts parts = style == Style::Verbose   ? ReadVerbose(r)
                      : style == Style::Iso8601 ? ReadIso8601(r)
                                                : ReadSqlStandard(r);
  months = Narrow(parts.months);
  days = Narrow(parts.days);
  seconds = static_cast<double>(parts.micros) / kMicrosPerSecond;
}

void TPgInterval::FromString(const String& value, int32_t& months, int32_t& days, double& seconds) {
  int64_t month_sum = 0, day_sum = 0, unit_seconds = 0, unit_microseconds = 0;
  double clock = 0;
  bool clock_negative = false, after_dot = false;
  int colons = 0;
  String number;
  bool in_number = false, pending = false;
  const auto negative = [&] { return !number.empty() && number[0] == u'-'; };
  const auto take = [&]() -> int64_t {
    pending = false;
    return platform::StrToInt64(number);
  };

  const size_t n = value.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = value[i];
    if (IsNumberChar(c)) {
      if (in_number) {
        if (c == u'+' || c == u'-') InvalidInterval();
        number += c;
      } else {
        if (pending) InvalidInterval();  // two numbers for one unit
        number.assign(1, c);
        in_number = true;
      }
      continue;
    }
    if (in_number) {
      in_number = false;
      pending = true;
    }
    if (!pending || c <= u' ') continue;
    switch (Upper(c)) {
      case u'.':
        if (negative()) InvalidInterval();
        clock += static_cast<double>(take());
        after_dot = true;
        break;
      case u':':
        ++colons;
        if (colons == 1) {
          clock = std::fabs(static_cast<double>(take())) * 3600;
          if (negative()) clock_negative = true;
        } else if (colons == 2) {
          if (negative()) InvalidInterval();
          clock += static_cast<double>(take()) * 60;
        } else {
          InvalidInterval();
        }
        break;
      case u'D':
        AddScaled(day_sum, take(), 1);
        break;
      case u'H':
        AddScaled(unit_seconds, take(), 3600);
        break;
      case u'M': {
        const char16_t next = i + 1 < n ? value[i + 1] : 0;
        const char16_t after = i + 2 < n ? value[i + 2] : 0;
        if (next != u'i') AddScaled(month_sum, take(), 1);
        else if (after == u'l') AddScaled(unit_microseconds, take(), 1000);
        else if (after == u'c') AddScaled(unit_microseconds, take(), 1);
        else AddScaled(unit_seconds, take(), 60);
        break;
      }
      case u'S':
        AddScaled(unit_seconds, take(), 1);
        break;
      case u'W':
        AddScaled(day_sum, take(), 7);
        break;
      case u'Y':
        AddScaled(month_sum, take(), 12);
        break;
      default:
        break;  // the rest of a unit word: the number stays pending
    }
  }
  if (in_number || pending) {
    if (after_dot) {
      if (negative()) InvalidInterval();
      String fraction = u"0";
      fraction += platform::FormatSettings().DecimalSeparator;
      clock += static_cast<double>(platform::StrToFloat(fraction + number));
    } else if (colons == 0) {
      clock += std::fabs(static_cast<double>(take()));
      if (negative()) clock_negative = true;
    } else {
      if (negative()) InvalidInterval();
      clock += static_cast<double>(take()) * (colons == 1 ? 60 : 1);
    }
  }
  if (clock_negative) clock = -clock;
  months = Narrow(month_sum);
  days = Narrow(day_sum);
  seconds = static_cast<double>(unit_seconds) + clock + static_cast<double>(unit_microseconds) / 1000000.0;
}

}  // namespace pg
