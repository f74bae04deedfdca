// Helpers shared by the files that output one band (band_output.cpp,
// band_calc.cpp, band_split.cpp, band_keep.cpp): the tolerance of
// positions, a band's objects, and which bands count the rows above them.
#pragma once

#include "platform/classes/list.h"
#include "report/engine/room.h"
#include "report/model/band.h"

namespace report::band_output_internal {

inline constexpr Extended kEpsilon = TqvxRoom::kTolerance;

inline bool IsMultiColumn(const TqvxBand* band) {
  auto* data = dynamic_cast<const TqvxDataBand*>(band);
  return data != nullptr && data->Columns() > 1;
}

inline TqvxReportComponent* ObjectOf(TqvxBand* band, int index) {
  return static_cast<TqvxReportComponent*>(band->Objects()->Items(index));
}

inline bool IsTotalsBand(const TqvxBand* band) {
  return dynamic_cast<const TqvxReportSummary*>(band) != nullptr || dynamic_cast<const TqvxFooter*>(band) != nullptr ||
         dynamic_cast<const TqvxGroupFooter*>(band) != nullptr;
}

// A summary, a data footer or a group footer, or a child band printed
// after one: its totals count every row printed above it (in its group),
// wherever it prints.
inline bool TotalsRowsAbove(const TqvxBand* band) {
  if (IsTotalsBand(band)) return true;
  if (dynamic_cast<const TqvxChild*>(band) == nullptr || band->Parent() == nullptr) return false;
  const TqvxComponent* owner = band->Parent();
  for (int i = 0; i < owner->ObjectCount(); ++i) {
    auto* head = dynamic_cast<const TqvxBand*>(owner->ObjectAt(i));
    if (head == nullptr || !IsTotalsBand(head)) continue;
    for (const TqvxBand* child = head->Child(); child != nullptr; child = child->Child())
      if (child == band) return true;
  }
  return false;
}

}  // namespace report::band_output_internal
