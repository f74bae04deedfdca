// The one process-wide set of regional formats. Defaults follow the
// Macedonian regional settings; tests set their own. Never the C locale.
#pragma once

#include <array>

#include "platform/core/ustring.h"

namespace platform {

struct TFormatSettings {
  char16_t DecimalSeparator = u',';
  char16_t ThousandSeparator = u'.';
  char16_t DateSeparator = u'.';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u';';
  String ShortDateFormat = u"dd.MM.yyyy";
  String LongDateFormat = u"dddd, dd MMMM yyyy";
  String ShortTimeFormat = u"HH:mm";
  String LongTimeFormat = u"HH:mm:ss";
  String TimeAMString = u"";
  String TimePMString = u"";
  String CurrencyString = u"\u0434\u0435\u043D.";  // "ден."
  uint8_t CurrencyFormat = 3;   // "1 ден."
  uint8_t NegCurrFormat = 8;    // "-1 ден."
  uint8_t CurrencyDecimals = 2;
  uint16_t TwoDigitYearCenturyWindow = 50;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;  // Sunday first
  std::array<String, 7> LongDayNames;   // Sunday first

  TFormatSettings();
};

// The process-wide settings every conversion routine reads by default.
TFormatSettings& FormatSettings();
// A fresh copy of the defaults (restore after a test changed them).
TFormatSettings DefaultFormatSettings();

}  // namespace platform
