/*
 * Checks FormatMaskText, which lays a value out over an edit mask, with one table of masks, values
 * and expected texts. Semicolons split the mask text into the mask itself, a flag for literals
 * saved in the value, and a blank character.
 */
#include "platform/core/mask_format.h"

#include <gtest/gtest.h>

#include "platform/core/ustring.h"

namespace platform {
namespace {

TEST(MaskFormat, FormatMaskText) {
  TFormatSettings settings;
  // Fixed here because '/' and ':' in a mask print these separators; "99/99/0000" therefore shows
  // dots.
  settings.DateSeparator = u'.';
  settings.TimeSeparator = u':';
  struct Case {
    const char16_t* mask;
    const char16_t* value;
    const char16_t* result;
    const char* why;
  };
  // Seven digits meet ten positions in the phone masks. Filling from the left uses up the area
  // code and leaves three blanks at the end; '!' fills from the right, so the area code stays
  // blank.
  const Case cases[] = {
      {u"000-0000;0;_", u"5551234", u"555-1234", "literals inserted"},
      {u"(999) 000-0000;0;_", u"5551234", u"(555) 123-4   ", "empty positions are spaces at the end"},
      {u"!(999) 000-0000;0;*", u"5551234", u"(   ) 555-1234", "'!': at the start; the blank field is not used"},
      {u"000;0", u"12345", u"12345", "characters beyond the mask are kept"},
      {u"!000;0", u"12345", u"12345", "kept in front when reversed"},
      {u"99/99/0000;1;_", u"1.2.2003", u"1 .2 .2003", "with literals: each group padded to its width"},
      {u"!99/99/0000;1;_", u"1.2.2003", u" 1. 2.2003", "padded at the start when reversed"},
      {u"00:00;0", u"1230", u"12:30", "the time separator"},
      {u"00-00", u"12-34", u"12-34", "literals saved unless the field says 0"},
      {u"00-00", u"1234", u"12-34", "a literal missing from the value is put in"},
      {u"AAA-aaa;1", u"ab-c", u"ab -c  ", ""},
      {u"00;1", u"", u"  ", "an empty value"},
      {u">LL<ll;0", u"abCD", u"ABcd", "case shifts"},
      {u">L<>l;0", u"ab", u"Ab", "'<>' ends a shift"},
      {u">cc;0", u"\u0436a", u"\u0416A", "letters of any alphabet"},
      {u"\\0\\L00;0", u"12", u"0L12", "escaped mask characters are literals"},
      {u"00\\;00;0", u"1234", u"12;34", "an escaped field separator"},
      {u"0_0;0", u"12", u"1 2", "'_' is a space"},
      {u"", u"abc", u"abc", "no mask"},
      {u"#9Cc;0", u"+1x", u"+1x ", "every kind of position takes any character"},
  };
  for (const Case& c : cases) {
    // Both sides become UTF-8 so that a failure prints readable text.
    EXPECT_EQ(StringToUtf8(FormatMaskText(c.mask, c.value, settings)), StringToUtf8(c.result))
        << StringToUtf8(c.mask) << " | " << StringToUtf8(c.value) << ": " << c.why;
  }
}

}  // namespace
}  // namespace platform
