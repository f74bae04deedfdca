// The checks of the bands printed once or on every page: the title, the
// column header, the overlay, the summary and the footers' subreport rows.
#include "tests/report/engine/layout_features_report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace report::engine_test::layout_features {
namespace {

std::string Number(Extended v) { return std::to_string(static_cast<double>(v)); }

// The rows of a subreport printed on a footer: `letter`1..`rows` in
// order, one under another from `top`, at `left` in the footer.
void CheckFooterRows(const std::string& where, TqvxComponent* footer, char letter, int rows, Extended left,
                     Extended top, std::vector<std::string>& faults) {
  std::vector<std::string> shown;
  for (int k = 0; k < footer->ObjectCount(); ++k) {
    auto* memo = dynamic_cast<TqvxCustomMemoView*>(footer->ObjectAt(k));
    if (memo == nullptr) continue;
    for (const std::string& t : Tokens(memo->Text())) {
      if (t.size() < 2 || t[0] != letter || std::isdigit(static_cast<unsigned char>(t[1])) == 0) continue;
      const Extended want_top = top + 15 * static_cast<Extended>(shown.size());
      if (std::abs(memo->Left() - left) > kEpsilon || std::abs(memo->Top() - want_top) > kEpsilon)
        faults.push_back(where + " " + t + " at " + Number(memo->Left()) + "," + Number(memo->Top()) + ", not " +
                         Number(left) + "," + Number(want_top));
      shown.push_back(t);
    }
  }
  std::vector<std::string> want;
  for (int k = 1; k <= rows; ++k) want.push_back(std::string(1, letter) + std::to_string(k));
  if (shown != want) {
    std::string text;
    for (const std::string& t : shown) text += (text.empty() ? "" : " ") + t;
    faults.push_back(where + " prints subreport rows [" + text + "] of " + std::to_string(rows));
  }
}

// Bands printed on every page or once at the start, not of the rows.
const std::set<std::string> kFraming{"OV", "PH", "T", "CH", "CF", "PF", "V"};

// Whether a band is a row's part holding only cells of vertical bands.
bool CellsOnly(TqvxComponent* band) {
  if (band->Name() != u"M") return false;
  for (int k = 0; k < band->ObjectCount(); ++k)
    if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k)))
      for (const std::string& t : Tokens(memo->Text()))
        if (t[0] != 'v') return false;
  return true;
}

}  // namespace

// The pages to the right of a row's page that hold only its cells (and
// the bands printed on every page, as the engine has them there).
std::set<int> LayoutFeatures::PagesOfCellsOnly(const Design& d) {
  std::set<int> out;
  for (int p = 0; p < pages_->Count() && d.vertical_cells > 0; ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    bool cells = false;
    bool other = false;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const std::string name = platform::StringToUtf8(band->Name());
      if (OfSecondPage(name) || kFraming.count(name) > 0) continue;
      (CellsOnly(band) ? cells : other) = true;
    }
    if (cells && !other) out.insert(p);
  }
  return out;
}

// The title first on the first page, once; the column header atop every
// page column holding something of the rows' page; the overlay on every
// page of it; the summary after all else its page prints but the
// footers; each footer's subreport rows, all of them, where designed.
void LayoutFeatures::CheckPageBands(const Design& d, std::vector<std::string>& faults) {
  const int pages = pages_->Count();
  const std::set<std::string>& framing = kFraming;
  struct Band {
    std::string name;
    int page;
    int column;
    Extended top;
    Extended bottom;
    bool cells_only;  // a row's part holding only cells of vertical bands
  };
  std::vector<Band> bands;
  for (int p = 0; p < pages; ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const std::string name = platform::StringToUtf8(band->Name());
      if (OfSecondPage(name)) continue;
      const int column =
          std::clamp(static_cast<int>(std::floor((band->Left() + 1) / (width / d.columns))), 0, d.columns - 1);
      bands.push_back({name, p, column, band->Top(), band->Top() + band->Height(), CellsOnly(band)});
      const std::string where = "page " + std::to_string(p + 1) + " " + name + " column " + std::to_string(column + 1);
      if (name == "PF" && d.footer_sub_rows > 0)
        CheckFooterRows(where, band, 'f', d.footer_sub_rows, 200, d.page_footer, faults);
      if (name == "CF" && d.column_footer_sub_rows > 0)
        CheckFooterRows(where, band, 'c', d.column_footer_sub_rows, 0, d.column_footer, faults);
    }
  }
  std::set<int> own_pages;
  for (const Band& b : bands) own_pages.insert(b.page);
  const std::set<int> right_pages = PagesOfCellsOnly(d);
  const auto count = [&bands](const std::string& name, int page) {
    return std::count_if(bands.begin(), bands.end(), [&](const Band& b) { return b.name == name && b.page == page; });
  };

  // The overlay once on every page of the rows' page, at its top.
  for (int p : own_pages) {
    if (d.overlay == 0) break;
    if (count("OV", p) != 1)
      faults.push_back("page " + std::to_string(p + 1) + " holds the overlay " + std::to_string(count("OV", p)) +
                       " times");
  }
  for (const Band& b : bands)
    if (b.name == "OV" && std::abs(b.top) > kEpsilon)
      faults.push_back("page " + std::to_string(b.page + 1) + " overlay at " + Number(b.top));

  // The title once, on the first page, above all but the page header
  // printed before it.
  const auto title = std::find_if(bands.begin(), bands.end(), [](const Band& b) { return b.name == "T"; });
  if (d.title > 0) {
    const auto titles = std::count_if(bands.begin(), bands.end(), [](const Band& b) { return b.name == "T"; });
    if (titles != 1 || title->page != 0) {
      faults.push_back("the title prints " + std::to_string(titles) + " times, first on page " +
                       std::to_string(title == bands.end() ? 0 : title->page + 1));
    } else {
      for (const Band& b : bands) {
        if (b.page != 0 || b.name == "OV" || b.name == "T") continue;
        const bool header_first = b.name == "PH" && !d.title_before_header;
        if (header_first ? b.bottom > title->top + kEpsilon : b.top < title->bottom - kEpsilon)
          faults.push_back("page 1 " + b.name + "@" + Number(b.top) + " and the title@" + Number(title->top) +
                           (header_first ? ": the page header below it" : ": above its end"));
      }
    }
  }

  // The column header once atop every page column holding something of
  // the rows' page, right below the page header and title; never twice.
  // (Not on the pages to the right, which hold only cells.)
  for (int p : own_pages) {
    if (d.column_header == 0) break;
    if (right_pages.count(p) > 0) continue;
    Extended column_top = 0;
    for (const Band& b : bands)
      if (b.page == p && (b.name == "PH" || b.name == "T")) column_top = std::max(column_top, b.bottom);
    for (int c = 0; c < d.columns; ++c) {
      const std::string where = "page " + std::to_string(p + 1) + " column " + std::to_string(c + 1);
      std::vector<const Band*> headers;
      const Band* first = nullptr;
      for (const Band& b : bands) {
        if (b.page != p || b.column != c) continue;
        if (b.name == "CH") headers.push_back(&b);
        if (framing.count(b.name) == 0 && (first == nullptr || b.top < first->top)) first = &b;
      }
      // (A column whose first row went on to the next one keeps its
      // header.)
      if (first == nullptr && headers.size() <= 1) continue;
      if (headers.size() != 1) {
        faults.push_back(where + " holds the column header " + std::to_string(headers.size()) + " times");
        continue;
      }
      if (std::abs(headers[0]->top - column_top) > kEpsilon ||
          (first != nullptr && headers[0]->bottom > first->top + kEpsilon))
        faults.push_back(where + " column header@" + Number(headers[0]->top) + " not atop the column at " +
                         Number(column_top) + (first != nullptr ? " above " + first->name + "@" + Number(first->top) : ""));
    }
  }

  // The summary after all the rows' page prints but the bands of every
  // page, and before the last page's footers.
  if (d.summary > 0) {
    const auto place = [](const Band& b) { return std::tuple{b.page, b.column, b.top}; };
    const auto summary = std::find_if(bands.begin(), bands.end(), [](const Band& b) { return b.name == "Sum"; });
    if (summary == bands.end()) {
      faults.push_back("no summary");
    } else {
      for (const Band& b : bands)
        if (framing.count(b.name) == 0 && b.name != "Sum" && !b.cells_only && place(b) > place(*summary)) {
          faults.push_back("page " + std::to_string(b.page + 1) + " " + b.name + "@" + Number(b.top) +
                           " after the summary on page " + std::to_string(summary->page + 1) + " column " +
                           std::to_string(summary->column + 1) + "@" + Number(summary->top));
          break;
        }
    }
  }
}

}  // namespace report::engine_test::layout_features
