// The family names of the fonts installed for the screen (fontconfig, with
// the project's font configuration), sorted and without duplicates.
#pragma once

#include <vector>

#include "platform/core/ustring.h"

namespace platform {

[[nodiscard]] std::vector<String> ScreenFontNames();

}  // namespace platform
