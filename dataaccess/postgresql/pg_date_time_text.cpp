// Text forms of the date, time and time-stamp values: ConvertToString with
// its date-time pattern language, and the FromString family that reads the
// server's texts and user input. Declared in pg_time_stamp.h.
#include "dataaccess/postgresql/pg_time_stamp.h"

#include <cstdlib>

#include "dataaccess/postgresql/pg_time_zone.h"
#include "platform/core/char_class.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace pg {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// `value` in decimal with at least `width` digits.
String Padded(int64_t value, int width) {
  // The sign stands outside the width: -5 with width 2 gives "-05".
  String digits = platform::Utf8ToString(std::to_string(value < 0 ? -value : value));
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), u'0');
  return value < 0 ? u"-" + digits : digits;
}

// Whether the pattern at `i` starts with `word`, ignoring ASCII case.
bool StartsWith(const String& pattern, size_t i, std::u16string_view word) {
  // i must not exceed the pattern's size, or the unsigned subtraction would wrap. The word has to
  // be given in upper case, as the pattern alone is folded.
  if (pattern.size() - i < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (Upper(pattern[i + k]) != word[k]) return false;
  return true;
}

// ---- Formatting ------------------------------------------------------------------

class PgDateTimeFormatter {
 public:
  PgDateTimeFormatter(int32_t days, int64_t ticks, const TFormatSettings& settings)
      : days_(days), ticks_(ticks), settings_(settings) {}

  // Expands `pattern` at `level` (1 the given pattern, 2 an expansion).
  void Format(const String& pattern, int level);
  // Stays false when the pattern used no day number, month or year, so a pattern of pure time
  // letters gets no era suffix even for a BC date.
  [[nodiscard]] bool NegativeYearUsed() const { return date_decoded_ && year_ < 0; }
  String& Out() { return out_; }

 private:
  void NeedDate() {
    if (!date_decoded_) DaysToDate(days_, year_, month_, day_);
    date_decoded_ = true;
  }
  void NeedTime() {
    if (!time_decoded_) TicksToTime(ticks_, hour_, minute_, second_, microsecond_);
    time_decoded_ = true;
  }
  // 1 = Sunday .. 7 = Saturday; 2000-01-01 (day 0) is a Saturday.
  [[nodiscard]] int Weekday() const { return ((days_ - 1) % 7 + 7) % 7 + 1; }
  // The level limit stops endless recursion: a format from the settings that itself contains a
  // macro such as ddddd or t writes nothing for it at level 2.
  void Expand(const String& pattern, int level) {
    if (level < 2) Format(pattern, level + 1);
  }
  // Whether an h at `from` is on a 12-hour clock: the first A outside
  // quotes ahead of it, before any further h, starts an AM/PM token.
  static bool AmPmAhead(const String& pattern, size_t from);

  int32_t days_;
  int64_t ticks_;
  // Held by reference, so the settings must outlive the formatter.
  const TFormatSettings& settings_;
  // The fields below are valid once NeedDate or NeedTime has set the matching flag; a case that
  // reads them calls that method first.
  bool date_decoded_ = false;
  bool time_decoded_ = false;
  int year_ = 0, month_ = 0, day_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0, microsecond_ = 0;
  String out_;
};

bool PgDateTimeFormatter::AmPmAhead(const String& pattern, size_t from) {
  for (size_t j = from; j < pattern.size(); ++j) {
    const char16_t c = pattern[j];
    if (c == u'\'' || c == u'"') {
      const size_t close = pattern.find(c, j + 1);
      // An unclosed quote makes the rest of the pattern literal, so no token can follow.
      if (close == String::npos) return false;
      j = close;
    } else if (Upper(c) == u'H') {
      return false;
    } else if (Upper(c) == u'A') {
      // The first unquoted A decides. In "h aaa am/pm" it belongs to a day name, so that h stays
      // on the 24-hour clock.
      return StartsWith(pattern, j, u"AM/PM") || StartsWith(pattern, j, u"A/P") || StartsWith(pattern, j, u"AMPM");
    }
  }
  return false;
}

// Walks the pattern once, taking quoted text, separators and other non-letters first, then the
// AM/PM tokens, then runs of one repeated letter whose length picks the form. Both locals below
// belong to one level, so a nested expansion starts without the outer pattern's context.
void PgDateTimeFormatter::Format(const String& pattern, int level) {
  char16_t last_letter = 0;
  bool ampm_written = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'' || c == u'"') {
      size_t close = pattern.find(c, i + 1);
      // An unclosed quote takes everything up to the end. If it is the last character, i + 1
      // equals the size, which append accepts, and nothing is written.
      if (close == String::npos) close = pattern.size();
      out_.append(pattern, i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    // Slash and colon are placeholders for the locale's separators; a pattern that wants the
    // characters themselves must quote them.
    if (c == u'/') {
      out_ += settings_.DateSeparator;
      ++i;
      continue;
    }
    if (c == u':') {
      out_ += settings_.TimeSeparator;
      ++i;
      continue;
    }
    if (!IsLetter(c)) {
      out_ += c;
      ++i;
      continue;
    }
    const char16_t up = Upper(c);
    if (up == u'A') {
      if (StartsWith(pattern, i, u"AM/PM")) {
        NeedTime();
        // Copies the pattern's own letters and so keeps their case: at 15 hours "am/pm" writes
        // "pm", taken from offset 3. The AMPM token further down uses the locale's strings
        // instead.
        out_.append(pattern, hour_ < 12 ? i : i + 3, 2);
        ampm_written = true;
        i += 5;
        last_letter = up;
        continue;
      }
      if (StartsWith(pattern, i, u"A/P")) {
        NeedTime();
        out_ += pattern[hour_ < 12 ? i : i + 2];
        ampm_written = true;
        i += 3;
        last_letter = up;
        continue;
      }
      if (StartsWith(pattern, i, u"AMPM")) {
        NeedTime();
        out_ += hour_ < 12 ? settings_.TimeAMString : settings_.TimePMString;
        ampm_written = true;
        i += 4;
        last_letter = up;
        continue;
      }
    }
    size_t n = 1;
    while (i + n < pattern.size() && Upper(pattern[i + n]) == up) ++n;
    const int count = static_cast<int>(n);
    switch (up) {
      case u'C':
        // ConvertToString passes "c" for an empty format, so this is the default output: short
        // date, a blank, long time. At level 2 it writes nothing, which ends the recursion if a
        // settings format contains c.
        if (level < 2) {
          Format(settings_.ShortDateFormat, level + 1);
          out_ += u' ';
          Format(settings_.LongTimeFormat, level + 1);
        }
        break;
      case u'D':
        if (count <= 2) {
          NeedDate();
          out_ += Padded(day_, count);
        } else if (count == 3) {
          // Weekday needs days_ alone, so no date is decoded. Its + 7 keeps days before 2000 in
          // range: day -6 gives (0 + 7) % 7 + 1 = 1, a Sunday. The name tables count from 0, hence
          // the - 1.
          out_ += settings_.ShortDayNames[Weekday() - 1];
        } else if (count == 4) {
          out_ += settings_.LongDayNames[Weekday() - 1];
        } else {
          Expand(count == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat, level);
        }
        break;
      case u'M':
        // An M is read as minutes if the previous letter run was H. Separators and quoted text
        // leave last_letter alone, so "hh:mm" shows minutes, but in "hh:ss mm" the S comes between
        // and mm is the month.
        if (last_letter == u'H') {
          NeedTime();
          out_ += Padded(minute_, count < 2 ? count : 2);
        } else if (count <= 2) {
          NeedDate();
          out_ += Padded(month_, count);
        } else {
          NeedDate();
          out_ += count == 3 ? settings_.ShortMonthNames[month_ - 1] : settings_.LongMonthNames[month_ - 1];
        }
        break;
      case u'Y': {
        NeedDate();
        // The sign is dropped here because ConvertToString appends " BC" once at the end. 2005
        // gives "05" for one or two letters and "2005" for more.
        const int year = year_ < 0 ? -year_ : year_;
        out_ += count <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
        break;
      }
      case u'H': {
        NeedTime();
        int hour = hour_;
        // The AM/PM token may stand before or after the hour. On the 12-hour clock 0 becomes 12
        // and 13 becomes 1, while 12 stays.
        if (ampm_written || AmPmAhead(pattern, i + n)) {
          if (hour == 0) hour = 12;
          else if (hour > 12) hour -= 12;
        }
        out_ += Padded(hour, count < 2 ? count : 2);
        break;
      }
      case u'N':
        NeedTime();
        out_ += Padded(minute_, count < 2 ? count : 2);
        break;
      case u'S':
        NeedTime();
        out_ += Padded(second_, count < 2 ? count : 2);
        break;
      case u'Z':
        NeedTime();
        // Up to three letters show whole milliseconds, cut off rather than rounded; more show six
        // digits of microseconds. 1234 microseconds give "1" for z, "001" for zzz and "001234" for
        // zzzz.
        out_ += count <= 3 ? Padded(microsecond_ / 1000, count) : Padded(microsecond_, 6);
        break;
      case u'T':
        Expand(count == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, level);
        break;
      case u'A':
        // AM/PM tokens were tried before the run was counted, so what arrives here is a day name
        // (aaa short, aaaa or longer the long form) or one or two plain letters, copied as they
        // stand.
        if (count >= 3) {
          out_ += count == 3 ? settings_.ShortDayNames[Weekday() - 1] : settings_.LongDayNames[Weekday() - 1];
        } else {
          out_.append(pattern, i, n);
        }
        break;
      default:
        out_.append(pattern, i, n);
        break;
    }
    last_letter = up;
    i += n;
  }
}

// ---- Parsing ---------------------------------------------------------------------

// A cursor over the text being read. Blanks are spaces and control characters.
class Scanner {
 public:
  explicit Scanner(const String& text) : text_(text) {}

  [[nodiscard]] size_t Pos() const { return pos_; }
  void SetPos(size_t pos) { pos_ = pos; }
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] <= u' ') ++pos_;
  }
  [[nodiscard]] bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // Unlike the other readers this does not skip blanks, and it yields 0 at the end of the text.
  [[nodiscard]] char16_t Peek() const { return pos_ < text_.size() ? text_[pos_] : 0; }
  // A run of digits after blanks; `digits` is its length. At most nine digits.
  bool Number(int& value, int& digits) {
    SkipBlanks();
    size_t end = pos_;
    while (end < text_.size() && platform::IsAsciiDigit(text_[end])) ++end;
    digits = static_cast<int>(end - pos_);
    // Nine digits at most keep the value within int. On failure the position stays in front of the
    // digits and value is not set.
    if (digits == 0 || digits > 9) return false;
    value = 0;
    for (; pos_ < end; ++pos_) value = value * 10 + (text_[pos_] - u'0');
    return true;
  }
  // Blanks are skipped even if the character does not match, so a caller that needs the exact old
  // position must save it and call SetPos.
  bool Accept(char16_t c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // `word` (upper case ASCII) in any letter case.
  bool AcceptWord(std::u16string_view word) {
    // Tests a prefix without looking for the word's end; letters left over are for the caller to
    // reject.
    SkipBlanks();
    if (!StartsWith(text_, pos_, word)) return false;
    pos_ += word.size();
    return true;
  }
  // A locale text (AM/PM strings) compared without regard to case.
  bool AcceptText(const String& word) {
    SkipBlanks();
    // An empty word would match anywhere, and a locale without an AM string would then turn every
    // time into a morning one.
    if (word.empty() || text_.size() - pos_ < word.size()) return false;
    if (!platform::AnsiSameText(text_.substr(pos_, word.size()), word)) return false;
    pos_ += word.size();
    return true;
  }

 private:
  const String& text_;
  size_t pos_ = 0;
};

enum DateOrder { doYMD, doDMY, doMDY };

// The first D, E, Y or M decides, so "dd.mm.yyyy" means day, month, year. A format with none of
// them counts as month first.
DateOrder DateOrderOf(const String& short_date_format) {
  for (char16_t c : short_date_format) {
    switch (Upper(c)) {
      case u'D':
        return doDMY;
      case u'E':
      case u'Y':
        return doYMD;
      case u'M':
        return doMDY;
      default:
        break;
    }
  }
  return doMDY;
}

int ExpandTwoDigitYear(int year, const TFormatSettings& settings) {
  const int window = settings.TwoDigitYearCenturyWindow;
  const int current = platform::YearOf(platform::Now());
  // With a window of 50 in 2024 the base is 1900: 80 gives 1980, while 30 gives 1930, which lies
  // before 1974 and moves to 2030. A window of 0 keeps the current century.
  int result = (current - window) / 100 * 100 + year;
  if (window != 0 && result < current - window) result += 100;
  return result;
}

bool ParseDatePart(Scanner& s, bool force, const TFormatSettings& settings, int& year, int& month, int& day) {
  int n[3], digits[3];
  if (!s.Number(n[0], digits[0])) return false;
  char16_t separator = u'-';
  DateOrder order = doYMD;
  if (!force) {
    const size_t after = s.Pos();
    // Outside the forced format, a four-digit number followed by "-" is still read as year, month,
    // day whatever the locale says, so "2024-05-06" has one meaning everywhere. The dash is just
    // peeked at, and SetPos puts it back for the common code below.
    const bool iso = digits[0] == 4 && s.Accept(u'-');
    s.SetPos(after);
    if (!iso) {
      separator = settings.DateSeparator;
      order = DateOrderOf(settings.ShortDateFormat);
    }
  }
  if (!s.Accept(separator) || !s.Number(n[1], digits[1])) return false;
  if (!s.Accept(separator) || !s.Number(n[2], digits[2])) return false;
  int year_index = 0;
  switch (order) {
    case doYMD:
      year = n[0], month = n[1], day = n[2];
      break;
    case doDMY:
      day = n[0], month = n[1], year = n[2], year_index = 2;
      break;
    case doMDY:
      month = n[0], day = n[1], year = n[2], year_index = 2;
      break;
  }
  // The number of digits typed counts, not the value: "99" is expanded, whereas "0099" stays the
  // year 99.
  if (digits[year_index] <= 2) year = ExpandTwoDigitYear(year, settings);
  const size_t after = s.Pos();
  // A separator may also close the date, as in "31.12.1999."; without one the position returns to
  // just after the last number.
  if (!s.Accept(settings.DateSeparator)) s.SetPos(after);
  return true;
}

// h[:n[:s[.fraction]]]; the fraction's digits are taken as six.
bool ParseClock(Scanner& s, char16_t time_separator, char16_t decimal_separator, int& hour, int& minute,
                int& second, int& microsecond) {
  int digits;
  minute = second = microsecond = 0;
  if (!s.Number(hour, digits)) return false;
  size_t mark = s.Pos();
  if (s.Accept(time_separator)) {
    if (!s.Number(minute, digits)) return false;
    mark = s.Pos();
    if (s.Accept(time_separator)) {
      if (!s.Number(second, digits)) return false;
    } else {
      // Accept has skipped blanks; going back means a fraction must directly follow the number
      // before it.
      s.SetPos(mark);
    }
  } else {
    s.SetPos(mark);
  }
  mark = s.Pos();
  // A point is taken besides the locale's decimal separator. The fraction may follow whichever
  // number came last, but it is stored as microseconds in any case.
  if (s.Peek() == decimal_separator || s.Peek() == u'.') {
    s.SetPos(s.Pos() + 1);
    int taken = 0;
    while (platform::IsAsciiDigit(s.Peek())) {
      // Digits beyond the sixth are read but dropped, without rounding. Shorter fractions are
      // scaled up after the loop: ".25" becomes 25 and then 250000.
      if (taken < 6) {
        microsecond = microsecond * 10 + (s.Peek() - u'0');
        ++taken;
      }
      s.SetPos(s.Pos() + 1);
    }
    for (; taken < 6; ++taken) microsecond *= 10;
  }
  return true;
}

enum Marker { mkNone, mkAM, mkPM };

Marker ParseMarker(Scanner& s, const TFormatSettings& settings) {
  const size_t mark = s.Pos();
  // The locale's own string is tried before the plain "AM"; a failed attempt can leave skipped
  // blanks behind, so the position is restored each time.
  if (s.AcceptText(settings.TimeAMString) || s.AcceptWord(u"AM")) return mkAM;
  s.SetPos(mark);
  if (s.AcceptText(settings.TimePMString) || s.AcceptWord(u"PM")) return mkPM;
  s.SetPos(mark);
  return mkNone;
}

bool ParseTimePart(Scanner& s, bool force, const TFormatSettings& settings, int& hour, int& minute, int& second,
                   int& microsecond, int32_t& zone) {
  const char16_t time_separator = force ? u':' : settings.TimeSeparator;
  const char16_t decimal_separator = force ? u'.' : settings.DecimalSeparator;
  // A marker may stand before the clock, after it or after the zone; the forced format gives up
  // the first of these places.
  Marker marker = force ? mkNone : ParseMarker(s, settings);
  if (!ParseClock(s, time_separator, decimal_separator, hour, minute, second, microsecond)) return false;
  if (marker == mkNone) marker = ParseMarker(s, settings);
  const size_t mark = s.Pos();
  const bool minus = s.Accept(u'-');
  if (minus || s.Accept(u'+')) {
    int h, n, sec, us;
    if (!ParseClock(s, time_separator, decimal_separator, h, n, sec, us)) return false;
    // Computed in 64 bits because an hour of nine digits would overflow int. "+05:30" gives 19800;
    // a fraction in the zone is ignored.
    const int64_t seconds = h * 3600LL + n * 60LL + sec;
    if (seconds > INT32_MAX - 1) return false;
    zone = static_cast<int32_t>(minus ? -seconds : seconds);
  } else {
    s.SetPos(mark);
  }
  if (marker == mkNone) marker = ParseMarker(s, settings);
  if (marker != mkNone) {
    // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    if (marker == mkPM) hour += 12;
  }
  return true;
}

}  // namespace

String TCustomPgTimeStamp::ConvertToString(int32_t days, int64_t ticks, bool has_time_zone, int32_t time_zone_offset,
                                           const String& format, const TFormatSettings& settings) {
  // Infinite time stamps are marked in ticks alone, so they must be caught before the formatter
  // tries to decode them.
  if (ticks == kPgPosInfinity) return u"infinity";
  if (ticks == kPgNegInfinity) return u"-infinity";
  PgDateTimeFormatter formatter(days, ticks, settings);
  formatter.Format(format.empty() ? String(u"c") : format, 1);
  String& out = formatter.Out();
  if (has_time_zone && time_zone_offset != kPgNoTimeZone) {
    // Widened before negating, since the smallest int32_t has no positive counterpart.
    const int64_t offset = time_zone_offset < 0 ? -static_cast<int64_t>(time_zone_offset) : time_zone_offset;
    const int64_t minutes = offset / 60 % 60, seconds = offset % 60;
    out += time_zone_offset < 0 ? u'-' : u'+';
    out += Padded(offset / 3600, 2);
    // Minutes are written even when zero if seconds follow, so that the places stay clear: 7200
    // gives "+02", -19800 gives "-05:30" and 3605 gives "+01:00:05".
    if (minutes != 0 || seconds != 0) {
      out += settings.TimeSeparator;
      out += Padded(minutes, 2);
    }
    if (seconds != 0) {
      out += settings.TimeSeparator;
      out += Padded(seconds, 2);
    }
  }
  if (formatter.NegativeYearUsed()) out += u" BC";
  return out;
}

// Reads an optional date, an optional time with zone and an era mark, in that order, and rejects
// leftover text. When both parts are allowed either one is enough: a missing date gives day 0 and
// a missing time gives 0 ticks.
void TCustomPgTimeStamp::FromString(const String& value, int32_t& days, int64_t& ticks, int32_t& time_zone_offset,
                                    bool date_used, bool time_used, bool force_postgre_format,
                                    const TFormatSettings& settings) {
  const char* error = !time_used ? "Invalid DATE string" : (!date_used ? "Invalid TIME string" : "Invalid TIMESTAMP string");
  Scanner s(value);
  if (date_used && time_used) {
    const bool minus = s.Accept(u'-');
    if (!minus) s.Accept(u'+');
    if (s.AcceptWord(u"INFINITY")) {
      if (!s.AtEnd()) throw platform::EConvertError(error);
      days = 0;
      ticks = minus ? kPgNegInfinity : kPgPosInfinity;
      time_zone_offset = kPgNoTimeZone;
      return;
    }
    // A sign may have been consumed without "infinity" after it, so the real parsing starts again
    // from the beginning.
    s.SetPos(0);
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  int32_t zone = kPgNoTimeZone;
  bool have_date = false, have_time = false;
  if (date_used) {
    have_date = ParseDatePart(s, force_postgre_format, settings, year, month, day);
    // A failed date may have consumed the hour of a text such as "12:30"; going back lets the time
    // parser see all of it.
    if (!have_date) s.SetPos(0);
  }
  if (time_used && !s.AtEnd()) {
    const size_t mark = s.Pos();
    have_time = ParseTimePart(s, force_postgre_format, settings, hour, minute, second, microsecond, zone);
    if (!have_time) {
      s.SetPos(mark);
      // ParseTimePart can set the zone and still fail on the marker's hour check, so the zone is
      // cleared along with the position.
      zone = kPgNoTimeZone;
    }
  }
  if (!have_date && !have_time) throw platform::EConvertError(error);
  if (!s.AtEnd()) {
    // BC makes the year negative, the same form the formatter reads back, so this has to happen
    // before DateToDays. Without a date neither mark is accepted, and the text fails below.
    if (have_date && s.AcceptWord(u"BC")) year = -year;
    else if (have_date) s.AcceptWord(u"AD");
    if (!s.AtEnd()) throw platform::EConvertError(error);
  }
  days = have_date ? DateToDays(year, month, day) : 0;
  // A time of day may be the day's end, 24:00:00, as the server keeps it.
  const bool day_end = !date_used && hour == 24 && minute == 0 && second == 0 && microsecond == 0;
  // The day's end applies to values without a date; with one, an hour of 24 goes to TimeToTicks
  // like any other.
  ticks = !have_time ? 0 : day_end ? kPgTicksPerDay : TimeToTicks(hour, minute, second, microsecond);
  time_zone_offset = zone;
}

String TPgDate::ConvertToString(int32_t days, const String& format, const TFormatSettings& settings) {
  // A date keeps its infinities in days. The shared function looks for them in ticks, which is 0
  // here, so it would not notice them.
  if (days == kPgDatePosInfinity) return u"infinity";
  if (days == kPgDateNegInfinity) return u"-infinity";
  return TCustomPgTimeStamp::ConvertToString(days, 0, false, kPgNoTimeZone, format, settings);
}

String TPgTime::ConvertToString(int64_t ticks, bool has_time_zone, int32_t time_zone_offset, const String& format,
                                const TFormatSettings& settings) {
  // The date is fixed at day 0, so date letters in a time format show 2000-01-01.
  return TCustomPgTimeStamp::ConvertToString(0, ticks, has_time_zone, time_zone_offset, format, settings);
}

void TPgTimeStamp::FromString(const String& value, int32_t& days, int64_t& ticks, bool force_postgre_format,
                              const TFormatSettings& settings) {
  int32_t zone;
  TCustomPgTimeStamp::FromString(value, days, ticks, zone, true, true, force_postgre_format, settings);
  // A zone makes the text an instant: to UTC, then to local time there.
  if (zone != kPgNoTimeZone && ticks != kPgPosInfinity && ticks != kPgNegInfinity) {
    // Ticks are microseconds. Subtracting the offset gives UTC, so 12:00+02 becomes 10:00, which
    // is then converted to local time. Infinities skip this because shifting would destroy their
    // marker value.
    AddTicks(days, ticks, -static_cast<int64_t>(zone) * 1000000LL);
    TimeStampToLocal(days, ticks);
  }
}

void TPgDate::FromString(const String& value, int32_t& days, bool force_postgre_format,
                         const TFormatSettings& settings) {
  // The server's date infinities.
  const String text = platform::Trim(value);
  // Handled here because the shared parser recognises infinity just for values with both a date
  // and a time.
  if (platform::SameText(text, u"infinity") || platform::SameText(text, u"+infinity")) {
    days = kPgDatePosInfinity;
    return;
  }
  if (platform::SameText(text, u"-infinity")) {
    days = kPgDateNegInfinity;
    return;
  }
  int64_t ticks;
  int32_t zone;
  TCustomPgTimeStamp::FromString(value, days, ticks, zone, true, false, force_postgre_format, settings);
}

void TPgTime::FromString(const String& value, int64_t& ticks, int32_t& time_zone_offset, bool force_postgre_format,
                         const TFormatSettings& settings) {
  int32_t days;
  TCustomPgTimeStamp::FromString(value, days, ticks, time_zone_offset, false, true, force_postgre_format, settings);
  // Input without a zone gets the local offset for the present moment, since a bare time has no
  // date to look one up for. In the forced format a missing zone stays kPgNoTimeZone.
  if (time_zone_offset == kPgNoTimeZone && !force_postgre_format) time_zone_offset = LocalOffsetAt(platform::Now());
}

}  // namespace pg
