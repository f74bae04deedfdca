// Edit-mask formatting: a value laid out by the mask an edit control uses.
//
// A mask has up to three fields separated by ';': the mask itself, then
// whether the value holds the mask's literal characters ("0": it does not;
// anything else or none: it does), then the blank character an edit
// control shows for an empty position (read and not used here: empty
// positions come out as spaces). In the mask itself:
//   0 digit, required     9 digit, optional     # digit or sign, optional
//   L letter, required    l letter, optional
//   A letter or digit, required                 a letter or digit, optional
//   C any character, required                   c any character, optional
//   >  what follows in upper case    <  in lower case    <> case unchanged
//   !  empty positions at the start instead of the end
//   \  the next character is a literal
//   :  the time separator     /  the date separator     _  a space
// Every other character is a literal.
#pragma once

#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"

namespace platform {

// `value` laid out by `edit_mask`: literals inserted (or, when the value
// holds them, each group of positions between them padded to its width),
// empty positions as spaces, letters in the case the mask asks for.
// Characters are not checked against their positions; characters beyond
// the mask's positions are kept at the end (at the start with '!').
[[nodiscard]] String FormatMaskText(const String& edit_mask, const String& value,
                                    const TFormatSettings& settings = FormatSettings());

}  // namespace platform
