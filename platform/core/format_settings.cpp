/*
 * Supplies the regional defaults and the one shared settings object that conversions use when the
 * caller passes none. The constructor fills in the name tables, while the remaining members take
 * the initial values given in the struct.
 */
#include "platform/core/format_settings.h"

namespace platform {

// Names are stored by position: months from January at index 0, days from Sunday at index 0, so a
// month number needs 1 subtracted. Keep every list full, because a missing entry would silently
// become an empty string.
TFormatSettings::TFormatSettings()
    : ShortMonthNames{u"\u0458\u0430\u043D.", u"\u0444\u0435\u0432.", u"\u043C\u0430\u0440.",
                      u"\u0430\u043F\u0440.", u"\u043C\u0430\u0458", u"\u0458\u0443\u043D.",
                      u"\u0458\u0443\u043B.", u"\u0430\u0432\u0433.", u"\u0441\u0435\u043F\u0442.",
                      u"\u043E\u043A\u0442.", u"\u043D\u043E\u0435\u043C.", u"\u0434\u0435\u043A."},
      LongMonthNames{u"\u0458\u0430\u043D\u0443\u0430\u0440\u0438",
                     u"\u0444\u0435\u0432\u0440\u0443\u0430\u0440\u0438",
                     u"\u043C\u0430\u0440\u0442",
                     u"\u0430\u043F\u0440\u0438\u043B",
                     u"\u043C\u0430\u0458",
                     u"\u0458\u0443\u043D\u0438",
                     u"\u0458\u0443\u043B\u0438",
                     u"\u0430\u0432\u0433\u0443\u0441\u0442",
                     u"\u0441\u0435\u043F\u0442\u0435\u043C\u0432\u0440\u0438",
                     u"\u043E\u043A\u0442\u043E\u043C\u0432\u0440\u0438",
                     u"\u043D\u043E\u0435\u043C\u0432\u0440\u0438",
                     u"\u0434\u0435\u043A\u0435\u043C\u0432\u0440\u0438"},
      ShortDayNames{u"\u043D\u0435\u0434.", u"\u043F\u043E\u043D.", u"\u0432\u0442.",
                    u"\u0441\u0440\u0435.", u"\u0447\u0435\u0442.", u"\u043F\u0435\u0442.",
                    u"\u0441\u0430\u0431."},
      LongDayNames{u"\u043D\u0435\u0434\u0435\u043B\u0430",
                   u"\u043F\u043E\u043D\u0435\u0434\u0435\u043B\u043D\u0438\u043A",
                   u"\u0432\u0442\u043E\u0440\u043D\u0438\u043A",
                   u"\u0441\u0440\u0435\u0434\u0430",
                   u"\u0447\u0435\u0442\u0432\u0440\u0442\u043E\u043A",
                   u"\u043F\u0435\u0442\u043E\u043A",
                   u"\u0441\u0430\u0431\u043E\u0442\u0430"} {}

// Built on the first call, so it can be used from other static initializers. The reference is
// writable, and a change shows in every later call that reads these settings.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

// Constructs a new object, so changes made through FormatSettings() do not reach it; assign it to
// that reference to restore the defaults.
TFormatSettings DefaultFormatSettings() { return TFormatSettings(); }

}  // namespace platform
