// The report's own cursors: the preview's hand and zoom and the designer's
// format painter, known to scripts as crHand, crZoom and crFormat.
#pragma once

#include "platform/ui/controls.h"

namespace report {

inline constexpr platform::TCursor crHand = 150;
inline constexpr platform::TCursor crZoom = 151;
inline constexpr platform::TCursor crFormat = 152;

// Installs the three in the screen's cursor table.
void RegisterReportCursors();

}  // namespace report
