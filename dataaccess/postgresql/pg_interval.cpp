// The interval value object and its text forms.
#include "dataaccess/postgresql/pg_interval.h"

#include <cmath>
#include <string>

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

}  // namespace

void TPgInterval::SetAsString(const String& value) {
  int32_t months, days;
  double seconds;
  FromString(value, months, days, seconds);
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
