// The band tree: which header, footer and groups belong to which data band
// and which data bands are details of which, found from the bands' kinds
// and their order on the page; objects lying in a vertical band move into
// it.
#include "report/engine/engine.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "platform/classes/list.h"
#include "platform/classes/string_list.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/resources.h"

namespace report {

using platform::String;

namespace {

// The values BandNumber() returns, whose order the code relies on: 6 to 11 are data bands, and a
// detail's number is its master's plus one.
constexpr int kHeaderNumber = 4;
constexpr int kFooterNumber = 5;
constexpr int kMasterNumber = 6;
constexpr int kLastDataNumber = 11;
constexpr int kDataBand6Number = 11;
constexpr int kGroupHeaderNumber = 12;
constexpr int kGroupFooterNumber = 13;
constexpr Extended kTolerance = TqvxRoom::kTolerance;

bool IsData(const TqvxBand* band) {
  const int n = band->BandNumber();
  return n >= kMasterNumber && n <= kLastDataNumber;
}

}  // namespace

// Works on one flat list of bands sorted by position. Each pass links some bands and takes them
// out, so that the next pass finds the remaining ones side by side; a band no pass can place ends
// up in the report's errors. The passes can't be reordered: headers are matched by adjacency,
// which holds only once the group bands are gone.
void TqvxEngine::BuildBandTree(bool vertical) {
  TqvxReport* report = Report();
  platform::TStringList* errors = report->Errors();
  TqvxResources& resources = qvxSharedResources();
  page_->AlignChildren();
  platform::TList* page_list = vertical ? page_->VSubBands() : page_->SubBands();
  page_list->Clear();

  std::vector<TqvxBand*> bands;
  std::vector<TqvxBand*> vertical_bands;
  for (int i = 0; i < page_->ObjectCount(); ++i) {
    auto* band = platform::ClassCast<TqvxBand>(page_->ObjectAt(i));
    if (band == nullptr) continue;
    if (band->Vertical()) vertical_bands.push_back(band);
    if (band->Vertical() == vertical) bands.push_back(band);
  }

  // Links from an earlier build are dropped first, so the tree can be built again for the same
  // page.
  for (TqvxBand* band : bands) {
    band->ShiftChildren()->Clear();
    band->SubBands()->Clear();
    band->Header = nullptr;
    band->Footer = nullptr;
    band->Group = nullptr;
    band->HasVBands = false;
    // A band with only a row count runs on its virtual data set. Without this step has_data_set
    // below would keep it out of the tree.
    if (auto* data = platform::ClassCast<TqvxDataBand>(band); data != nullptr && data->DataSet() == nullptr &&
                                                         data->RowCount() > 0) {
      data->SetDataSet(data->VirtualDataSet());
      data->VirtualDataSet()->Initialize();
    }
    // Page headers and footers never run vertical bands: objects moved
    // out of them would print nowhere.
    if (vertical || platform::ClassCast<TqvxOverlay>(band) != nullptr ||
        platform::ClassCast<TqvxPageHeader>(band) != nullptr || platform::ClassCast<TqvxPageFooter>(band) != nullptr)
      continue;
    for (TqvxBand* v_band : vertical_bands) {
      // The index moves on only when an object stays, because a moved object leaves this band's
      // list and the next one slides into its place.
      for (int j = 0; j < band->ObjectCount();) {
        TqvxComponent* object = band->ObjectAt(j);
        // The object must fit within the vertical band's width: a band at 100, 50 wide, takes an
        // object at 110 that is 30 wide (140 is within 150) and its left becomes 10. One that
        // crosses an edge stays where it is.
        if (object->Left() >= v_band->Left() - kTolerance &&
            v_band->Left() + v_band->Width() + kTolerance >= object->Left() + object->Width()) {
          object->SetParent(v_band);
          object->SetOriginalBand(band);
          object->SetLeft(object->Left() - v_band->Left());
          band->HasVBands = true;
        } else {
          ++j;
        }
      }
    }
  }

  std::vector<TqvxBand*> list;
  for (TqvxBand* band : bands) {
    const int n = band->BandNumber();
    if (n >= kHeaderNumber && n <= kGroupFooterNumber) list.push_back(band);
  }
  // The sort is stable, so bands at the same position keep their order on the page.
  std::stable_sort(list.begin(), list.end(), [vertical](const TqvxBand* a, const TqvxBand* b) {
    return qvxPositionKey(vertical ? a->Left() : a->Top()) < qvxPositionKey(vertical ? b->Left() : b->Top());
  });

  const auto remove = [&list](TqvxBand* band) { list.erase(std::find(list.begin(), list.end(), band)); };

  // Groups: a run of group headers belongs to the next data band.
  for (size_t i = 0; i < list.size();) {
    if (list[i]->BandNumber() != kGroupHeaderNumber) {
      ++i;
      continue;
    }
    TqvxBand* first = list[i];
    // The first header also goes into its own SubBands. Headers G1 and G2 before a master give G1
    // the list G1, G2, and the master's Group is G1.
    size_t j = i;
    while (j < list.size() && list[j]->BandNumber() == kGroupHeaderNumber) first->SubBands()->Add(list[j++]);
    size_t k = j;
    while (k < list.size() && !IsData(list[k])) ++k;
    if (k < list.size()) {
      list[k]->Group = first;
    } else {
      errors->Add(resources.Get(u"enUnconnGroup") + u" " + first->Name());
    }
    i = j;
  }
  // Each footer takes the nearest header above it, and both leave the list. In G1, G2, data, F2,
  // F1 the footer F2 takes G2, which leaves G1 as the nearest for F1. The scan restarts because
  // two removals shift the indexes.
  for (size_t i = 0; i < list.size();) {
    if (list[i]->BandNumber() != kGroupFooterNumber) {
      ++i;
      continue;
    }
    TqvxBand* footer = list[i];
    TqvxBand* header = nullptr;
    for (size_t k = i; k-- > 0;) {
      if (list[k]->BandNumber() == kGroupHeaderNumber) {
        header = list[k];
        break;
      }
    }
    if (header == nullptr) {
      ++i;
      continue;
    }
    header->Footer = footer;
    remove(footer);
    remove(header);
    i = 0;
  }
  // A group header without a footer is allowed and goes quietly; a footer still here found no
  // header and is an error.
  for (size_t i = 0; i < list.size();) {
    if (list[i]->BandNumber() == kGroupHeaderNumber) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (list[i]->BandNumber() == kGroupFooterNumber) {
      errors->Add(resources.Get(u"enUnconnGFooter") + u" " + list[i]->Name());
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  // Headers and footers next to their data bands.
  std::set<TqvxBand*> connected;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!IsData(list[i])) continue;
    if (i > 0 && list[i - 1]->BandNumber() == kHeaderNumber) connected.insert(list[i]->Header = list[i - 1]);
    if (i + 1 < list.size() && list[i + 1]->BandNumber() == kFooterNumber) connected.insert(list[i]->Footer = list[i + 1]);
  }
  // A data band's footer may also follow its details (with their headers
  // and footers): innermost data bands take theirs first.
  std::vector<size_t> data_at;
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsData(list[i])) data_at.push_back(i);
  }
  // Only the indexes are sorted, by falling band number; the list keeps its page order.
  std::stable_sort(data_at.begin(), data_at.end(),
                   [&list](size_t a, size_t b) { return list[a]->BandNumber() > list[b]->BandNumber(); });
  for (size_t i : data_at) {
    TqvxBand* band = list[i];
    if (band->Footer != nullptr) continue;
    // With master, detail, F1, F2 the detail already has F1 as its neighbour. The master skips the
    // detail and the connected F1, then takes F2. A data band of the same or a higher level, or an
    // unconnected header, ends the search.
    for (size_t j = i + 1; j < list.size(); ++j) {
      TqvxBand* next = list[j];
      const int n = next->BandNumber();
      if (IsData(next) ? n > band->BandNumber() : connected.count(next) != 0) continue;
      if (n == kFooterNumber) connected.insert(band->Footer = next);
      break;
    }
  }
  for (size_t i = 0; i < list.size();) {
    const int n = list[i]->BandNumber();
    if (n == kHeaderNumber || n == kFooterNumber) {
      if (connected.count(list[i]) == 0) errors->Add(resources.Get(u"enUnconnHeader") + u" " + list[i]->Name());
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  // Masters and their details.
  const auto has_data_set = [](TqvxBand* band) { return static_cast<TqvxDataBand*>(band)->DataSet() != nullptr; };
  // Takes the bands one level below the parent, up to the first band of the parent's level or
  // above. After an erase, j already points at the following band, so the recursive call takes the
  // deeper bands from there and the loop goes on with the next sibling. For 6, 7, 8, 7 the master
  // gets both 7s and the first 7 gets the 8. In 6, 8 the level is skipped, so 8 stays in the list.
  std::function<void(TqvxBand*, size_t)> take_details = [&](TqvxBand* parent, size_t index) {
    const int number = parent->BandNumber();
    size_t j = index;
    while (j < list.size() && list[j]->BandNumber() > number) {
      TqvxBand* band = list[j];
      if (band->BandNumber() != number + 1) {
        ++j;
        continue;
      }
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
      // A band without a data set is not added, but its details are still taken off the list, so
      // they raise no position error.
      if (has_data_set(band)) parent->SubBands()->Add(band);
      if (band->BandNumber() != kDataBand6Number) take_details(band, j);
    }
  };
  for (size_t i = 0; i < list.size();) {
    TqvxBand* band = list[i];
    if (band->BandNumber() != kMasterNumber) {
      ++i;
      continue;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    if (has_data_set(band)) page_list->Add(band);
    take_details(band, i);
  }
  // What remains are data bands with no master one level above them.
  for (TqvxBand* band : list) errors->Add(resources.Get(u"enBandPos") + u" " + band->Name());
}

}  // namespace report
