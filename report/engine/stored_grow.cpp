// Texts stored on a page grown after they were output, and what lies below
// them moved down.
#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/core/numconv.h"
#include "report/engine/preview_pages.h"
#include "report/engine/room.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/utils.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using platform::String;

namespace {

// What lies at or below `bottom` moves down `by`.
struct Push {
  Extended bottom;
  Extended by;
};

Extended PushAt(const std::vector<Push>& pushes, Extended top) {
  Extended by = 0;
  for (const Push& push : pushes)
    if (!TqvxRoom::Below(push.bottom, top)) by = std::max(by, push.by);
  return by;
}

}  // namespace

std::vector<std::pair<Extended, Extended>> TqvxPreviewPages::GrowStoredTexts(
    int position, const std::map<const TqvxXMLItem*, Extended>& heights) {
  std::vector<std::pair<Extended, Extended>> grown;
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr || heights.empty()) return grown;
  // Objects are read as the pages are rebuilt (their source's text with the
  // item's difference).
  std::unique_ptr<TqvxReportPage> scratch;
  const auto read = [&](TqvxXMLItem* item) { return ReadStored(item, scratch); };
  struct Stored {
    TqvxXMLItem* item;
    Extended top;
    Extended height;
    // As tall as its band.
    bool band_high;
  };
  std::vector<Push> band_pushes;
  for (int i = std::max(position, 0); i < page->Count(); ++i) {
    TqvxXMLItem* item = page->ItemAt(i);
    if (dynamic_cast<TqvxBand*>(SourceOf(item->Name())) == nullptr) continue;
    const TqvxComponent* band = read(item);
    const Extended band_top = band->Top();
    const Extended band_height = band->Height();
    std::vector<Stored> objects;
    for (int k = 0; k < item->Count(); ++k) {
      const TqvxComponent* view = read(item->ItemAt(k));
      const auto* stretcheable = dynamic_cast<const TqvxStretcheable*>(view);
      const bool band_high = stretcheable != nullptr && stretcheable->StretchMode() == smMaxHeight;
      objects.push_back({item->ItemAt(k), view->Top(), view->Height(), band_high});
    }
    // Top down, each object below grown ones moves as far as the lowest
    // of those reaches (side by side, they push it once).
    std::stable_sort(objects.begin(), objects.end(), [](const Stored& a, const Stored& b) { return a.top < b.top; });
    std::vector<Push> pushes;
    Extended old_bottom = band_height;
    Extended new_bottom = band_height;
    for (const Stored& object : objects) {
      const Extended by = PushAt(pushes, object.top);
      const auto height = heights.find(object.item);
      const Extended growth =
          height != heights.end() ? std::max(height->second - object.height, Extended{0}) : Extended{0};
      if (by > 0) SetItemFloat(object.item, u"t", object.top + by);
      if (growth > 0) {
        SetItemFloat(object.item, u"h", object.height + growth);
        pushes.push_back({object.top + object.height, by + growth});
      }
      old_bottom = std::max(old_bottom, object.top + object.height);
      new_bottom = std::max(new_bottom, object.top + by + object.height + growth);
    }
    const Extended band_by = PushAt(band_pushes, band_top);
    if (band_by > 0) SetItemFloat(item, u"t", band_top + band_by);
    const Extended band_growth = std::max(new_bottom - old_bottom, Extended{0});
    if (band_growth > 0) {
      // Those as tall as the band reach its new bottom, as where it was
      // first output (grown ones keep what they need).
      for (const Stored& object : objects) {
        if (!object.band_high) continue;
        const Extended by = PushAt(pushes, object.top);
        const Extended height = std::max(ItemFloat(object.item, u"h", object.height), object.height + band_growth - by);
        SetItemFloat(object.item, u"h", height);
      }
      SetItemFloat(item, u"h", band_height + band_growth);
      band_pushes.push_back({band_top + band_height, band_by + band_growth});
      grown.emplace_back(band_top + band_height, band_by + band_growth);
    }
  }
  return grown;
}

}  // namespace report
