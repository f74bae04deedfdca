// Bands stored on a page cut where the page ends after they were output:
// what lies below goes on in a part of its own.
#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/engine/room.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/utils.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using platform::String;

namespace {

// A copy of a childless item.
TqvxXMLItem* CopyInto(TqvxXMLItem& parent, const TqvxXMLItem* item) {
  TqvxXMLItem* copy = parent.Add();
  copy->SetName(item->Name());
  copy->SetText(item->Text());
  return copy;
}

}  // namespace

bool TqvxPreviewPages::CutPastBottom(int position, Extended top, Extended bottom, TqvxXMLItem& rest,
                                     std::vector<WentOn>* went_on) {
  TqvxXMLItem* page = CurPageItem();
  if (page == nullptr || !TqvxRoom::Below(bottom, top)) return false;
  // Objects are read as the pages are rebuilt (their source's text with
  // the item's difference), into a scratch page: texts across the cut are
  // laid out again there.
  std::unique_ptr<TqvxReportPage> scratch;
  const auto read = [&](TqvxXMLItem* item) { return ReadStored(item, scratch); };
  const size_t before = static_cast<size_t>(rest.Count());
  // How much further down than the band's own rest a part across the cut
  // ends: the bands wholly below go on that much lower.
  Extended pushed = 0;
  for (int i = std::max(position, 0); i < page->Count();) {
    TqvxXMLItem* item = page->ItemAt(i);
    if (dynamic_cast<TqvxBand*>(SourceOf(item->Name())) == nullptr) {
      ++i;
      continue;
    }
    const TqvxComponent* band = read(item);
    const Extended band_top = band->Top();
    const Extended band_height = band->Height();
    std::vector<bool>* objects_on = nullptr;
    if (went_on != nullptr) {
      went_on->push_back({SourceOf(item->Name()), std::vector<bool>(static_cast<size_t>(item->Count()), false)});
      objects_on = &went_on->back().objects;
    }
    // A band wholly below the cut goes on whole (one of no height at the
    // cut stays).
    if (!TqvxRoom::Below(bottom, band_top)) {
      if (!TqvxRoom::Below(band_height, 0) && item->Count() == 0) {
        ++i;
        continue;
      }
      if (went_on != nullptr) went_on->back() = {went_on->back().band, std::vector<bool>(objects_on->size(), true),
                                                 true, band_top, band_height, band_top - bottom + pushed};
      SetItemFloat(item, u"t", band_top - bottom + pushed);
      SetItemFloat(item, u"h", band_height);
      rest.AddItem(item);
      continue;
    }
    ++i;
    const Extended room = bottom - band_top;
    // Its objects below the cut, and how far those go down: below an
    // object moved on whole, or the room a text split there left unused.
    // (Objects moved on whole have no place below the cut: they begin the
    // part.)
    std::vector<std::tuple<TqvxXMLItem*, std::optional<Extended>, Extended>> below;
    std::vector<TqvxXMLItem*> parts;
    Extended shift = 0;
    // The top of the first object gone on, and the lowest bottom of them.
    std::optional<Extended> first_top;
    Extended last_bottom = 0;
    for (int k = 0; k < item->Count();) {
      TqvxXMLItem* object = item->ItemAt(k++);
      TqvxComponent* view = read(object);
      const Extended object_top = view->Top();
      const Extended object_height = view->Height();
      if (!TqvxRoom::Below(band_top + object_top + object_height, bottom)) continue;
      if (!TqvxRoom::Below(room, object_top)) {
        below.emplace_back(object, object_top - room, object_height);
        if (objects_on != nullptr) (*objects_on)[static_cast<size_t>(k - 1)] = true;
        first_top = std::min(first_top.value_or(object_top), object_top);
        last_bottom = std::max(last_bottom, object_top + object_height);
        continue;
      }
      // An object that begins the part stays, cut at its bottom, so that
      // every part shows something.
      const bool begins_part = !TqvxRoom::Below(band_top + object_top, top);
      const Extended part_height = room - object_top;
      // (A first pass stores no texts.)
      auto* memo = platform::ClassCast<TqvxCustomMemoView>(view);
      if (memo != nullptr && object->PropExists(u"u")) {
        memo->SetHeight(part_height);
        memo->InitPart();
        const Extended unused = begins_part ? memo->DrawCutLine() : memo->DrawPart();
        const String shown = StoredLines(memo->Text());
        const String left = StoredLines(memo->PartMemo());
        if (left.empty()) {
          // The whole text shows above the cut: the box ends there.
          SetItemFloat(object, u"h", part_height);
          continue;
        }
        if (!shown.empty() || begins_part) {
          object->SetPropValue(u"u", shown);
          SetItemFloat(object, u"h", part_height);
          TqvxXMLItem* part = CopyInto(rest, object);
          part->SetPropValue(u"u", left);
          SetItemFloat(part, u"t", 0);
          memo->SetText(left);
          const Extended used = std::clamp(part_height - unused, Extended{0}, part_height);
          Extended left_height = std::max(object_height - used, Extended{0});
          if (memo->StretchMode() != smDontStretch) left_height = std::max(left_height, memo->CalcHeight());
          SetItemFloat(part, u"h", left_height);
          // (Taken out of the rest again: it joins the band's part below.)
          parts.push_back(part);
          shift = std::max(shift, std::max(unused, Extended{0}));
          continue;
        }
      } else if (begins_part) {
        SetItemFloat(object, u"h", part_height);
        continue;
      }
      // It goes on whole, and what lies below it as far.
      below.emplace_back(object, std::nullopt, object_height);
      if (objects_on != nullptr) (*objects_on)[static_cast<size_t>(k - 1)] = true;
      first_top = std::min(first_top.value_or(object_top), object_top);
      last_bottom = std::max(last_bottom, object_top + object_height);
      shift = std::max(shift, room - object_top);
    }
    // A band below the part's top whose objects all go on goes on whole:
    // it leaves no empty band above the cut.
    if (parts.empty() && !below.empty() && below.size() == static_cast<size_t>(item->Count()) &&
        TqvxRoom::Below(band_top, top)) {
      const Extended rest_top = std::max(band_top - bottom + pushed, Extended{0});
      if (went_on != nullptr)
        went_on->back() = {went_on->back().band, *objects_on, true, band_top, band_height, rest_top};
      SetItemFloat(item, u"t", rest_top);
      SetItemFloat(item, u"h", band_height);
      rest.AddItem(item);
      --i;
      pushed = std::max(pushed, rest_top + bottom - band_top);
      continue;
    }
    if (TqvxRoom::Below(band_height, room)) SetItemFloat(item, u"h", room);
    if (below.empty() && parts.empty()) continue;
    if (went_on != nullptr) {
      WentOn& band_on = went_on->back();
      band_on.first = parts.size();
      if (first_top) {
        band_on.top = band_top + *first_top;
        band_on.height = std::max(band_height, last_bottom) - *first_top;
        band_on.rest_top = std::max(*first_top - room + shift, Extended{0});
      }
    }
    TqvxXMLItem* part = rest.Add();
    part->SetName(item->Name());
    part->SetText(item->Text());
    SetItemFloat(part, u"t", 0);
    Extended part_bottom = std::max(band_height - room, Extended{0});
    for (TqvxXMLItem* text : parts) {
      part->AddItem(text);
      part_bottom = std::max(part_bottom, ItemFloat(text, u"h", 0));
    }
    for (auto [object, place, object_height] : below) {
      const Extended object_top = place ? *place + shift : 0;
      SetItemFloat(object, u"t", object_top);
      SetItemFloat(object, u"h", object_height);
      part->AddItem(object);
      part_bottom = std::max(part_bottom, object_top + object_height);
    }
    SetItemFloat(part, u"h", part_bottom);
    pushed = std::max(pushed, part_bottom - std::max(band_height - room, Extended{0}));
  }
  return static_cast<size_t>(rest.Count()) > before;
}

}  // namespace report
