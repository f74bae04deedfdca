/*
 * Checks Format against tables of format text, arguments and expected result, then checks its
 * errors by their exact messages. FormatCase hands an entry's arguments to Format as a span and
 * turns the result into UTF-8 for comparison. The fixture sets default format settings and code
 * page 1251 before each test, since the expected texts rely on a decimal comma, dots between
 * thousands and Cyrillic ANSI bytes. Afterwards it resets the settings and restores the previous
 * code page.
 */
#include "platform/core/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

using namespace platform;

namespace {

std::string U8(const String& s) { return StringToUtf8(s); }

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings() = DefaultFormatSettings();
    // Must be read before SetACP replaces it, or TearDown would have nothing to restore.
    saved_acp_ = GetACP();
    SetACP(1251);
  }
  void TearDown() override {
    FormatSettings() = DefaultFormatSettings();
    SetACP(saved_acp_);
  }
  int saved_acp_ = 0;
};

struct Case {
  const char16_t* format;
  // A vector lets entries carry different numbers of arguments, including none.
  std::vector<FormatArg> args;
  const char* out;
};

std::string FormatCase(const Case& c) { return U8(Format(c.format, std::span<const FormatArg>(c.args))); }

}  // namespace

TEST_F(FormatTest, Specifiers) {
  // For %u and %x the argument's own type sets the width: -1 as int gives 4294967295, as long long
  // 18446744073709551615. For %e and %g the precision counts significant digits, so 1234.5 with 3
  // becomes 1,23E003; for %f, %n and %m it counts decimals, two by default here.
  const Case cases[] = {
      {u"%d %s", {1, u"a"}, "1 a"},
      {u"100%% %d%%", {5}, "100% 5%"},
      {u"%D|%S|%X", {7, u"x", 255}, "7|x|FF"},  // type letters in either case
      {u"%d", {-9223372036854775807LL - 1}, "-9223372036854775808"},
      {u"%d", {18446744073709551615ULL}, "18446744073709551615"},
      {u"%.5d", {-12}, "-00012"},  // precision pads the digits, not the sign
      {u"%u", {-1}, "4294967295"},
      {u"%u", {-1LL}, "18446744073709551615"},
      {u"%x|%.4x", {-1, 255}, "FFFFFFFF|00FF"},
      {u"%x", {-2LL}, "FFFFFFFFFFFFFFFE"},
      {u"%.2s|%.0s|%.9s", {u"abc", u"abc", u"abc"}, "ab||abc"},
      {u"%s%s", {u'\u0416', std::u16string_view(u"\u0436")}, "\xD0\x96\xD0\xB6"},
      {u"%s|%.1s", {"\xC6\xE8", std::string_view("\xC6\xE8")}, "\xD0\x96\xD0\xB8|\xD0\x96"},  // ANSI 1251 text
      {u"%e", {1000.0}, "1,00000000000000E+003"},
      {u"%.3e", {-0.000123}, "-1,23E-004"},
      {u"%f", {1234.5678}, "1234,57"},
      {u"%.0f|%.1f", {2.5, 0.05}, "3|0,1"},  // half away from zero on the decimal text
      {u"%.3f", {Currency{12345}}, "1,235"},  // Currency is exact: 1.2345
      {u"%g|%g|%g", {0.1, 1e20, 1e-5}, "0,1|1E020|1E-005"},
      {u"%.3g", {1234.5}, "1,23E003"},
      {u"%n", {1234567.891}, "1.234.567,89"},
      {u"%.0n", {-1234.5}, "-1.235"},
      {u"%m", {1234.5}, "1.234,50 \xD0\xB4\xD0\xB5\xD0\xBD."},
      {u"%.0m", {Currency{-10000}}, "-1 \xD0\xB4\xD0\xB5\xD0\xBD."},
      {u"%p", {reinterpret_cast<const void*>(0x1234)}, "0000000000001234"},
      {u"%p", {nullptr}, "0000000000000000"},
      {u"%f", {1e20}, "1E20"},  // too wide for fixed: general layout
      {u"%f", {-1.0 / 0.0}, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCase(c), c.out) << StringToUtf8(c.format);
}

TEST_F(FormatTest, WidthIndexAndStar) {
  // A star takes its number from the argument list ahead of the value. In "%-*.*f" 8 is the width,
  // 1 the precision and 2.25 the value. In "%2:*d" the index, counted from 0, selects the 4 as
  // width, and the following 7 is printed.
  const Case cases[] = {
      {u"[%5d][%-5d]", {42, 42}, "[   42][42   ]"},
      {u"[%9.2f]", {-3.14159}, "[    -3,14]"},
      {u"[%2d]", {12345}, "[12345]"},  // width never cuts
      {u"[%-6.2s]", {u"abc"}, "[ab    ]"},
      {u"%1:s %0:s %s", {u"a", u"b"}, "b a b"},  // after an index the next argument follows it
      {u"%0:s%0:s%s", {u"a", u"b"}, "aab"},
      {u"[%*d]", {5, 42}, "[   42]"},
      {u"[%-*.*f]", {8, 1, 2.25}, "[2,3     ]"},
      {u"%.*s", {2, u"abcdef"}, "ab"},
      {u"[%*d]", {-3, 42}, "[42]"},  // a negative width is none
      {u"%2:*d", {0, 0, 4, 7}, "   7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCase(c), c.out) << StringToUtf8(c.format);
  // One digit after 65534 spaces. The next larger width, 65536, is among the errors below.
  EXPECT_EQ(Format(u"%65535d", {1}).size(), 65535u);  // the widest width allowed
}

TEST_F(FormatTest, MismatchesAndMissingArgumentsRaise) {
  const struct {
    // The expected text in these entries stays empty, because the call must throw before giving a
    // result.
    Case c;
    // Running out of arguments has a message of its own, apart from a wrong type or a broken
    // specifier. Indexes start at 0, so "%2:d" with two arguments finds none.
    const char* message;
  } cases[] = {
      {{u"%d", {1.5}, ""}, "Format '%d' invalid or incompatible with argument"},
      {{u"%f", {1}, ""}, "Format '%f' invalid or incompatible with argument"},  // integers are no floats
      {{u"%s", {1}, ""}, "Format '%s' invalid or incompatible with argument"},
      {{u"%d", {u"1"}, ""}, "Format '%d' invalid or incompatible with argument"},
      {{u"%s", {true}, ""}, "Format '%s' invalid or incompatible with argument"},  // Booleans fit nothing
      {{u"%d", {true}, ""}, "Format '%d' invalid or incompatible with argument"},
      {{u"%p", {1}, ""}, "Format '%p' invalid or incompatible with argument"},
      {{u"%x", {Currency{1}}, ""}, "Format '%x' invalid or incompatible with argument"},
      {{u"%k", {1}, ""}, "Format '%k' invalid or incompatible with argument"},
      {{u"abc%", {}, ""}, "Format 'abc%' invalid or incompatible with argument"},
      {{u"%5", {1}, ""}, "Format '%5' invalid or incompatible with argument"},
      {{u"%*d", {1.5, 2}, ""}, "Format '%*d' invalid or incompatible with argument"},
      {{u"%99999999999d", {1}, ""}, "Format '%99999999999d' invalid or incompatible with argument"},
      // Widths and precisions that would pad out gigabytes.
      {{u"%2147483647d", {1}, ""}, "Format '%2147483647d' invalid or incompatible with argument"},
      {{u"%.2147483647d", {1}, ""}, "Format '%.2147483647d' invalid or incompatible with argument"},
      {{u"%-2147483647s", {u"a"}, ""}, "Format '%-2147483647s' invalid or incompatible with argument"},
      {{u"%*d", {2147483647, 1}, ""}, "Format '%*d' invalid or incompatible with argument"},
      {{u"%.*x", {65536, 1}, ""}, "Format '%.*x' invalid or incompatible with argument"},
      {{u"%65536d", {1}, ""}, "Format '%65536d' invalid or incompatible with argument"},
      {{u"%d %d", {1}, ""}, "No argument for format '%d %d'"},
      {{u"%2:d", {1, 2}, ""}, "No argument for format '%2:d'"},
      {{u"%s", {}, ""}, "No argument for format '%s'"},
      {{u"a rather long format text: %d %s", {1, 2}, ""},
       "Format 'a rather long format text: %d %' invalid or incompatible with argument"},  // first 31 characters
  };
  for (const auto& e : cases) {
    try {
      (void)FormatCase(e.c);
      // Records the failure without leaving the loop, so the remaining entries still run.
      ADD_FAILURE() << "no error for " << StringToUtf8(e.c.format);
    } catch (const EConvertError& err) {
      EXPECT_EQ(U8(err.Message()), e.message);
    }
  }
  // Every field within its bound, the whole past the longest text.
  const size_t fields = kMaxStringLength / kMaxFormatWidth + 1;
  String format;
  for (size_t i = 0; i < fields; ++i) format += u"%65535d";
  // One argument for each field, so the call cannot fail for a missing argument instead of the
  // total length.
  const std::vector<FormatArg> args(fields, FormatArg(1));
  try {
    (void)Format(format, std::span<const FormatArg>(args));
    ADD_FAILURE() << "no error for " << fields << " wide fields";
  } catch (const EConvertError& err) {
    // The quoted format is again cut at 31 characters: four whole fields of 7 and the first 3 of
    // the fifth.
    EXPECT_EQ(U8(err.Message()), "Format '%65535d%65535d%65535d%65535d%65' result too long");
  }
}

TEST_F(FormatTest, SettingsDecideSeparatorsAndCurrency) {
  TFormatSettings s;
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u',';
  s.CurrencyString = S("$");
  // Format 0 puts the symbol directly before the amount, and negative format 0 wraps it in
  // parentheses, as in ($2.000).
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  // Applies to %m without a precision; %n in the same call keeps its two decimals.
  s.CurrencyDecimals = 3;
  EXPECT_EQ(U8(Format(u"%.1f %n %m %m", {2.25, 1234.5, 1.5, -2.0}, s)), "2.3 1,234.50 $1.500 ($2.000)");
  // Only the decimal separator changes here. The code page is still 1251, so the byte 0xE8 in the
  // AnsiString arrives as U+0438.
  FormatSettings().DecimalSeparator = u'.';
  // The process-wide settings by default; temporaries live through the call.
  EXPECT_EQ(U8(Format(u"%.1f %s %s", {0.25, String(u"a") + u"b", AnsiString("c") + "\xE8"})), "0.3 ab c\xD0\xB8");
}
