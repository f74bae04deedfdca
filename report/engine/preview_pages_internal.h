// Helpers shared by the files of the prepared-page store (preview_pages.cpp,
// page_drawing.cpp, page_numbers.cpp, prepared_file.cpp): the paper size a page item of an
// endless template page carries, the source names of the dictionary, a
// child item looked up without making it.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/model/xml_document.h"

namespace report::preview_pages_internal {

// A page item of an endless template page carries the paper size (mm) it
// was prepared with: its source page has the size of the template page's
// last run only.
inline constexpr char16_t kPaperWidth[] = u"PaperWidth";
inline constexpr char16_t kPaperHeight[] = u"PaperHeight";
inline constexpr int32_t kCustomPaperSize = 256;

// A dictionary entry names its source object "PageN.Name", N the index of
// its source page.
inline constexpr std::u16string_view kSourcePrefix = u"Page";

inline bool HasOwnPaperSize(TqvxXMLItem* item) { return !item->PropValue(kPaperHeight).empty(); }

// The child of that name; nil when there is none (FindItem makes one: the
// "anchors" item is made by the first anchor, so a file without anchors
// has none).
inline TqvxXMLItem* ExistingItem(TqvxXMLItem* parent, const char16_t* name) {
  const int index = parent->Find(name);
  return index >= 0 ? parent->ItemAt(index) : nullptr;
}

}  // namespace report::preview_pages_internal
