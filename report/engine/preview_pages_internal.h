// Helpers shared by the files of the prepared-page store (preview_pages.cpp,
// page_drawing.cpp, prepared_file.cpp): the paper size a page item of an
// endless template page carries.
#pragma once

#include <cstdint>

#include "report/model/xml_document.h"

namespace report::preview_pages_internal {

// A page item of an endless template page carries the paper size (mm) it
// was prepared with: its source page has the size of the template page's
// last run only.
inline constexpr char16_t kPaperWidth[] = u"PaperWidth";
inline constexpr char16_t kPaperHeight[] = u"PaperHeight";
inline constexpr int32_t kCustomPaperSize = 256;

inline bool HasOwnPaperSize(TqvxXMLItem* item) { return !item->PropValue(kPaperHeight).empty(); }

}  // namespace report::preview_pages_internal
