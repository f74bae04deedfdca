// Helpers shared by the band engine's files (engine.cpp, engine_page.cpp):
// the error ending a run that has no room, and a page's loose objects.
#pragma once

#include <algorithm>
#include <vector>

#include "platform/core/sysexcept.h"
#include "report/model/band.h"
#include "report/model/page.h"

namespace report::engine_internal {

// Ends the run: `band`, printed (or printed again) on every page, leaves
// the rest no room.
[[noreturn]] inline void ThrowNoRoomOnEveryPage(const TqvxBand* band, bool again = false) {
  throw platform::EInvalidOperation(u"Band " + band->Name() +
                                    (again ? u" printed again" : u" printed") + u" on every page does not fit on a page");
}

// The objects lying on `page` (not bands); `bottom` gets how far down they
// reach.
inline std::vector<TqvxComponent*> LooseObjects(TqvxReportPage* page, Extended* bottom = nullptr) {
  std::vector<TqvxComponent*> objects;
  Extended reach = 0;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* object = page->ObjectAt(i);
    if (platform::ClassCast<TqvxBand>(object) != nullptr) continue;
    objects.push_back(object);
    reach = std::max(reach, object->Top() + object->Height());
  }
  if (bottom != nullptr) *bottom = reach;
  return objects;
}

}  // namespace report::engine_internal
