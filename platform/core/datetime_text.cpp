// Text forms of dates and times: the FormatDateTime pattern interpreter and
// the scanners behind StrToDate, StrToTime and StrToDateTime, all driven by
// a TFormatSettings.
#include "platform/core/datetime.h"

#include <unicode/uchar.h>

#include <optional>
#include <string_view>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Digits are collected lowest first in buf and popped off in reverse after the padding. width is a
// minimum, so 7 at width 2 gives "07" while 2024 at width 2 stays "2024". A negative value prints
// as 0.
void AppendNumber(String& out, int value, int width) {
  char16_t buf[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    buf[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(buf[--n]);
}

// Case-insensitive (ASCII) test that `text` continues at `pos` with `ascii`.
bool HasAt(std::u16string_view text, size_t pos, std::string_view ascii) {
  // pos must not lie past the end of text, or the unsigned subtraction wraps and the loop reads
  // out of bounds.
  if (text.size() - pos < ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    char16_t c = text[pos + i];
    if (c >= u'a' && c <= u'z') c -= 32;
    char a = ascii[i];
    if (a >= 'a' && a <= 'z') a -= 32;
    if (c != static_cast<char16_t>(a)) return false;
  }
  return true;
}

// One FormatDateTime call. Nested formats (c, ddddd, t...) recurse one
// level deep at most; the value is decoded once, on first need.
class DateTimeFormatter {
 public:
  DateTimeFormatter(TDateTime value, const TFormatSettings& settings) : value_(value), fs_(settings) {}

  // Interprets one pattern and appends the result to out_. Specifiers that stand for a whole
  // format call it again with the text from the settings.
  void Append(std::u16string_view format);
  String& Result() { return out_; }

 private:
  void NeedDate() {
    if (!date_) {
      date_.emplace();
      DecodeDate(value_, date_->year, date_->month, date_->day);
    }
  }
  void NeedTime() {
    if (!time_) {
      time_.emplace();
      DecodeTime(value_, time_->hour, time_->min, time_->sec, time_->msec);
    }
  }
  void AppendMonthName(const std::array<String, 12>& names) {
    NeedDate();
    // A value before 1 Jan 0001 decodes as month 0, which would index in front of the array, so it
    // prints no name.
    if (date_->month >= 1 && date_->month <= 12) out_ += names[date_->month - 1];
  }
  void AppendDayName(const std::array<String, 7>& names) {
    NeedDate();
    // DayOfWeek counts from 1 = Sunday, so names must begin with Sunday. Month 0 marks a value
    // before 1 Jan 0001, which gets no day name either.
    if (date_->month != 0) out_ += names[DayOfWeek(value_) - 1];
  }

  // No default member initializers: clang cannot use them inside the
  // enclosing class; emplace() value-initializes the fields to 0 anyway.
  struct DateParts {
    int year, month, day;
  };
  struct TimeParts {
    int hour, min, sec, msec;
  };

  TDateTime value_;
  // Held by reference: the settings must outlive the formatter.
  const TFormatSettings& fs_;
  String out_;
  int level_ = 0;
  std::optional<DateParts> date_;
  std::optional<TimeParts> time_;
};

void DateTimeFormatter::Append(std::u16string_view f) {
  // Level 1 is the caller's format, level 2 one taken from the settings. A third level adds
  // nothing, which stops a ShortDateFormat that itself contains c or ddddd from recursing without
  // end.
  if (level_ >= 2) return;
  ++level_;
  // Both are local to this call, so a nested format starts afresh: an h in the outer format does
  // not turn an m in the nested one into minutes.
  char16_t last_token = u' ';
  bool twelve_hour = false;
  size_t i = 0;
  while (i < f.size()) {
    const char16_t starter = f[i++];
    // A specifier is a run of one letter written in one case.
    auto run = [&] {
      // The starter is already consumed, hence i - 1, and the count is at least 1. Comparing with
      // starter rather than token makes "dD" two specifiers.
      const size_t start = i - 1;
      while (i < f.size() && f[i] == starter) ++i;
      return static_cast<int>(i - start);
    };
    char16_t token = starter;
    if (token >= u'a' && token <= u'z') token -= 32;
    if (token >= u'A' && token <= u'Z') {
      // Only letters update last_token, so the colon in "hh:mm" does not hide the hour and mm
      // prints minutes. The token is then remembered as N, so in "h:m m" the second m is the month
      // again.
      if (token == u'M' && last_token == u'H') token = u'N';
      last_token = token;
    }
    switch (token) {
      case u'Y': {
        const int count = run();
        NeedDate();
        // One or two letters give the year within its century, so 2005 prints as "05"; three or
        // more give at least four digits.
        if (count <= 2)
          AppendNumber(out_, date_->year % 100, 2);
        else
          AppendNumber(out_, date_->year, 4);
        break;
      }
      case u'G':  // era name: the Gregorian calendar has none here
        run();
        break;
      case u'E': {  // year of the era, which is the plain year
        const int count = run();
        NeedDate();
        // The width only pads, so the century stays: 2024 prints in full for both e and ee.
        AppendNumber(out_, date_->year, count >= 2 ? 2 : 1);
        break;
      }
      case u'M': {
        const int count = run();
        NeedDate();
        if (count <= 2)
          AppendNumber(out_, date_->month, count);
        else
          AppendMonthName(count == 3 ? fs_.ShortMonthNames : fs_.LongMonthNames);
        break;
      }
      case u'D': {
        const int count = run();
        if (count <= 2) {
          NeedDate();
          AppendNumber(out_, date_->day, count);
        } else if (count <= 4) {
          AppendDayName(count == 3 ? fs_.ShortDayNames : fs_.LongDayNames);
        } else {
          // Five letters expand to the short date format and six or more to the long one, one
          // level down.
          Append(count == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat);
        }
        break;
      }
      case u'H': {
        const int count = run();
        NeedTime();
        // A 12-hour clock when the next a-specifier (outside quotes, before
        // the next h) is am/pm, a/p or ampm.
        bool quoted = false;
        // The hour is printed before the marker is reached, so the format is searched ahead
        // without moving i. In "h:nn am/pm" the search finds the marker and 15:04 gets hour 3.
        // Once set, twelve_hour also holds for later h specifiers of this format.
        for (size_t p = i; p < f.size(); ++p) {
          const char16_t c = f[p];
          if ((c == u'a' || c == u'A') && !quoted) {
            if (HasAt(f, p, "AM/PM") || HasAt(f, p, "A/P") || HasAt(f, p, "AMPM")) twelve_hour = true;
            break;
          }
          if (c == u'h' || c == u'H') break;
          if (c == u'\'' || c == u'"') quoted = !quoted;
        }
        int hour = time_->hour;
        if (twelve_hour) {
          // Hour 0 shows as 12 and 13 as 1, while 12 stays 12.
          if (hour == 0)
            hour = 12;
          else if (hour > 12)
            hour -= 12;
        }
        AppendNumber(out_, hour, count > 2 ? 2 : count);
        break;
      }
      case u'N': {
        const int count = run();
        NeedTime();
        AppendNumber(out_, time_->min, count > 2 ? 2 : count);
        break;
      }
      case u'S': {
        const int count = run();
        NeedTime();
        AppendNumber(out_, time_->sec, count > 2 ? 2 : count);
        break;
      }
      case u'T': {
        const int count = run();
        Append(count == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat);
        break;
      }
      case u'Z': {
        const int count = run();
        NeedTime();
        // 7 ms prints as "7" for z or zz and as "007" for zzz.
        AppendNumber(out_, time_->msec, count < 3 ? 1 : 3);
        break;
      }
      case u'A': {
        NeedTime();
        const size_t p = i - 1;
        const bool pm = time_->hour >= 12;
        // The PM text sits three characters after the AM text, so "Am/Pm" prints "Pm" in the
        // afternoon with the case kept. Setting i past the whole marker keeps its remaining
        // letters from being read as specifiers.
        if (HasAt(f, p, "AM/PM")) {  // written as in the format
          out_ += f.substr(pm ? p + 3 : p, 2);
          i = p + 5;
          twelve_hour = true;
        } else if (HasAt(f, p, "A/P")) {
          out_.push_back(f[pm ? p + 2 : p]);
          i = p + 3;
          twelve_hour = true;
        } else if (HasAt(f, p, "AMPM")) {
          out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
          i = p + 4;
          twelve_hour = true;
        } else {
          // An a that opens no marker is copied as plain text.
          out_.push_back(starter);
        }
        break;
      }
      case u'C': {
        run();
        Append(fs_.ShortDateFormat);
        NeedTime();
        // The test uses the decoded fields, already rounded to the millisecond, so a value a tiny
        // fraction past midnight still prints as a date alone.
        if (time_->hour != 0 || time_->min != 0 || time_->sec != 0 || time_->msec != 0) {
          out_.push_back(u' ');
          Append(fs_.LongTimeFormat);
        }
        break;
      }
      case u'/':
        if (fs_.DateSeparator != 0) out_.push_back(fs_.DateSeparator);
        break;
      case u':':
        if (fs_.TimeSeparator != 0) out_.push_back(fs_.TimeSeparator);
        break;
      case u'\'':
      case u'"': {
        // Only the quote character that opened the literal closes it, so "o'clock" in double
        // quotes keeps its apostrophe. An unclosed literal runs to the end of the format.
        const size_t start = i;
        while (i < f.size() && f[i] != starter) ++i;
        out_ += f.substr(start, i - start);
        if (i < f.size()) ++i;  // closing quote
        break;
      }
      default:
        out_.push_back(starter);
        break;
    }
  }
  --level_;
}

// ---- Scanning ------------------------------------------------------------------

enum class DateOrder { MDY, DMY, YMD };

// The order of the first of d, m, y (or e) in the short date format.
DateOrder GetDateOrder(const String& format) {
  for (char16_t c : format) {
    switch (c) {
      case u'y': case u'Y': case u'e': case u'E': return DateOrder::YMD;
      case u'm': case u'M': return DateOrder::MDY;
      case u'd': case u'D': return DateOrder::DMY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

// A cursor over text it does not own, so the scanned string must outlive it. A failed Number, Char
// or Symbol moves pos past blanks at most, which lets callers try one alternative after another at
// the same place.
struct Scanner {
  std::u16string_view s;
  size_t pos = 0;

  [[nodiscard]] bool AtEnd() const { return pos >= s.size(); }

  void Blanks() {
    while (pos < s.size() && s[pos] == u' ') ++pos;
  }

  // Digits after optional blanks; a value of more than four digits is no
  // number (its fifth digit is not the next part).
  bool Number(int& value, int& digits) {
    Blanks();
    size_t p = pos;
    // The loop stops once n reaches 1000, so n cannot overflow: "2024" is accepted, and "20245" is
    // refused because a digit is left over. Leading zeros count in digits, so "0005" gives value 5
    // with 4 digits.
    int n = 0;
    while (p < s.size() && s[p] >= u'0' && s[p] <= u'9' && n < 1000) n = n * 10 + (s[p++] - u'0');
    if (p == pos || (p < s.size() && s[p] >= u'0' && s[p] <= u'9')) return false;
    digits = static_cast<int>(p - pos);
    value = n;
    pos = p;
    return true;
  }

  bool Char(char16_t c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }

  // A case-insensitive symbol after optional blanks; the empty symbol never matches.
  bool Symbol(std::u16string_view symbol) {
    if (symbol.empty()) return false;
    Blanks();
    if (s.size() - pos < symbol.size()) return false;
    // u_toupper maps one character to one character, so both texts can be compared position by
    // position.
    for (size_t i = 0; i < symbol.size(); ++i)
      if (u_toupper(s[pos + i]) != u_toupper(symbol[i])) return false;
    pos += symbol.size();
    return true;
  }
};

// date = number sep number [sep number] [sep]
bool ScanDate(Scanner& sc, TDateTime& date, const TFormatSettings& fs) {
  const DateOrder order = GetDateOrder(fs.ShortDateFormat);
  int n1, n2, n3, l1, l2, l3;
  if (!(sc.Number(n1, l1) && sc.Char(fs.DateSeparator) && sc.Number(n2, l2))) return false;
  int y, m, d;
  // A second separator commits the text to a third number; without one the date has no year.
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n3, l3)) return false;
    int year_digits;
    switch (order) {
      case DateOrder::MDY: y = n3, year_digits = l3, m = n1, d = n2; break;
      case DateOrder::DMY: y = n3, year_digits = l3, m = n2, d = n1; break;
      default: y = n1, year_digits = l1, m = n2, d = n3; break;
    }
    // The digits as typed decide, not the value: "05" is moved into the century window, "0005"
    // stays year 5.
    if (year_digits <= 2) {
      const int window = fs.TwoDigitYearCenturyWindow;
      // With a window of 50 in 2025, base is 1975. "80" becomes 1980; "30" first becomes 1930,
      // lies before base and moves on to 2030. A window of 0 keeps the current century.
      const int base = YearOf(Date()) - window;
      y += base / 100 * 100;
      if (window > 0 && y < base) y += 100;
    }
  } else {
    // The current year also decides validity: 29 February without a year fails outside leap years.
    y = YearOf(Date());
    // Year-first order shares the month-first branch, so the numbers 3 and 4 mean 4 March there.
    if (order == DateOrder::DMY)
      d = n1, m = n2;
    else
      m = n1, d = n2;
  }
  sc.Char(fs.DateSeparator);  // a closing separator is allowed
  sc.Blanks();
  // Fields out of range, such as month 13, are refused here. Text after the date is left for the
  // caller to judge.
  return TryEncodeDate(y, m, d, date);
}

bool ScanAmPm(Scanner& sc, const TFormatSettings& fs, int& base_hour) {
  // The names from the settings are tried before the plain AM and PM. Without a match base_hour
  // keeps its value.
  if (sc.Symbol(fs.TimeAMString) || sc.Symbol(u"AM")) {
    base_hour = 0;
    return true;
  }
  if (sc.Symbol(fs.TimePMString) || sc.Symbol(u"PM")) {
    base_hour = 12;
    return true;
  }
  return false;
}

// time = [ampm] hour [sep minute [sep second [decimal fraction]]] [ampm]
// The fraction reads as a decimal fraction of a second (",5" is 500 ms).
bool ScanTime(Scanner& sc, TDateTime& time, const TFormatSettings& fs) {
  // -1 means no marker seen, which is why the results of both ScanAmPm calls can be ignored.
  int base_hour = -1;
  ScanAmPm(sc, fs, base_hour);
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!sc.Number(hour, digits)) return false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(min, digits)) return false;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(sec, digits)) return false;
      if (sc.Char(fs.DecimalSeparator)) {
        if (!sc.Number(msec, digits) || digits > 3) return false;
        // Scales by the digits typed: "5" becomes 500 and "05" becomes 50.
        for (; digits < 3; ++digits) msec *= 10;
      }
    }
  }
  // Looked for only when none came first; a second marker stays unread and fails the caller's
  // AtEnd check.
  if (base_hour < 0) ScanAmPm(sc, fs, base_hour);
  if (base_hour >= 0) {
    // With a marker the hour must be 1..12: 12 AM becomes 0, 12 PM 12 and 3 PM 15. Without one,
    // TryEncodeTime checks the range.
    if (hour == 0 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  sc.Blanks();
  return TryEncodeTime(hour, min, sec, msec, time);
}

String Quoted(const String& s) { return u"'" + s + u"'"; }

}  // namespace

// ---- Formatting ----------------------------------------------------------------

String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& settings) {
  DateTimeFormatter formatter(value, settings);
  formatter.Append(format.empty() ? std::u16string_view(u"C") : std::u16string_view(format));
  // Result() returns a reference to a member, so without the move the text would be copied.
  return std::move(formatter.Result());
}

String FormatDateTime(const String& format, TDateTime value) {
  return FormatDateTime(format, value, FormatSettings());
}

String DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

String DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

String TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

String TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

String DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  // The empty format selects c, which drops the time at midnight.
  return FormatDateTime(String(), value, settings);
}

String DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& stamp, const TFormatSettings& settings) {
  // The stamp goes through TDateTime, so a blank one prints as value 0, 30 Dec 1899, and invalid
  // fields raise the encoding errors.
  return FormatDateTime(format, SQLTimeStampToDateTime(stamp), settings);
}

String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& stamp) {
  return SQLTimeStampToStr(format, stamp, FormatSettings());
}

// ---- Parsing -------------------------------------------------------------------

bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings) {
  // Parsing into a local leaves the caller's value untouched on failure, and AtEnd refuses text
  // left over after the date.
  Scanner sc{s};
  TDateTime date;
  if (!ScanDate(sc, date, settings) || !sc.AtEnd()) return false;
  value = date;
  return true;
}

bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime time;
  if (!ScanTime(sc, time, settings) || !sc.AtEnd()) return false;
  value = time;
  return true;
}

bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings) {
  Scanner sc{s};
  TDateTime date;
  if (ScanDate(sc, date, settings)) {
    if (sc.AtEnd()) {
      value = date;
      return true;
    }
    TDateTime time;
    if (ScanTime(sc, time, settings) && sc.AtEnd()) {
      // Before 30 Dec 1899 the time of day counts away from zero: day -1 at 06:00 is -1.25, not
      // -0.75.
      value = date >= 0 ? date + time : date - time;
      return true;
    }
  }
  // Starts again from the first character with a new scanner, since ScanDate may already have
  // consumed part of a text such as "10:30".
  return TryStrToTime(s, value, settings);
}

bool TryStrToDate(const String& s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
bool TryStrToTime(const String& s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
bool TryStrToDateTime(const String& s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }

TDateTime StrToDate(const String& s, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDate(s, value, settings)) throw EConvertError(Quoted(s) + u" is not a valid date");
  return value;
}

TDateTime StrToTime(const String& s, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToTime(s, value, settings)) throw EConvertError(Quoted(s) + u" is not a valid time");
  return value;
}

TDateTime StrToDateTime(const String& s, const TFormatSettings& settings) {
  TDateTime value;
  if (!TryStrToDateTime(s, value, settings)) throw EConvertError(Quoted(s) + u" is not a valid date and time");
  return value;
}

TDateTime StrToDate(const String& s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToTime(const String& s) { return StrToTime(s, FormatSettings()); }
TDateTime StrToDateTime(const String& s) { return StrToDateTime(s, FormatSettings()); }

TDateTime StrToDateDef(const String& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime value;
  // Unparsable text gives def instead of raising.
  return TryStrToDate(s, value, settings) ? value : def;
}

TDateTime StrToTimeDef(const String& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime value;
  return TryStrToTime(s, value, settings) ? value : def;
}

TDateTime StrToDateTimeDef(const String& s, TDateTime def, const TFormatSettings& settings) {
  TDateTime value;
  return TryStrToDateTime(s, value, settings) ? value : def;
}

TDateTime StrToDateDef(const String& s, TDateTime def) { return StrToDateDef(s, def, FormatSettings()); }
TDateTime StrToTimeDef(const String& s, TDateTime def) { return StrToTimeDef(s, def, FormatSettings()); }
TDateTime StrToDateTimeDef(const String& s, TDateTime def) { return StrToDateTimeDef(s, def, FormatSettings()); }

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& stamp, const TFormatSettings& settings) {
  // A time alone is accepted too and yields a stamp dated 30 Dec 1899, day 0 of TDateTime.
  TDateTime value;
  if (!TryStrToDateTime(s, value, settings)) return false;
  stamp = DateTimeToSQLTimeStamp(value);
  return true;
}

bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& stamp) {
  return TryStrToSQLTimeStamp(s, stamp, FormatSettings());
}

TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& settings) {
  TSQLTimeStamp stamp;
  // Unlike the other StrTo functions, the message does not quote the text.
  if (!TryStrToSQLTimeStamp(s, stamp, settings)) throw EConvertError(u"Could not parse SQL TimeStamp string");
  return stamp;
}

TSQLTimeStamp StrToSQLTimeStamp(const String& s) { return StrToSQLTimeStamp(s, FormatSettings()); }

}  // namespace platform
