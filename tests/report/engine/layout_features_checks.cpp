// The checks of the prepared pages: every row, text, cell and subreport
// row printed once and in order, the bands within the room, the footers
// and their totals, the pages, the anchors and the kept headers.
#include "tests/report/engine/layout_features_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report::engine_test::layout_features {

std::vector<std::string> Tokens(const String& text) {
  std::vector<std::string> out;
  std::istringstream in(platform::StringToUtf8(text));
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

bool OfSecondPage(std::string_view name) {
  return name == "Q" || name == "CF2" || name == "PF2" || name == "QG" || name == "QGF";
}

namespace {

std::string Join(const std::vector<std::string>& words, size_t from, size_t count) {
  std::string out;
  for (size_t i = from; i < words.size() && i < from + count; ++i) out += (out.empty() ? "" : " ") + words[i];
  return out;
}

// The first place where `printed` leaves `expected`, or "".
std::string StreamDifference(const std::vector<std::string>& expected, const std::vector<std::string>& printed) {
  size_t i = 0;
  while (i < expected.size() && i < printed.size() && expected[i] == printed[i]) ++i;
  if (i == expected.size() && i == printed.size()) return {};
  const size_t from = i >= 3 ? i - 3 : 0;
  return "at " + std::to_string(i) + " of " + std::to_string(expected.size()) + ": expected [" +
         Join(expected, from, 8) + "] printed [" + Join(printed, from, 8) + "]";
}


// The bands printed under a row: its child, details and their footer, its
// subreport's rows (a drill-down group over them, a nested subreport's).
const std::set<std::string> kUnderRow{"C", "D", "DF", "Inner", "IG", "Nested"};

}  // namespace

// What the prepared pages must show, stream by stream.
std::map<std::string, std::vector<std::string>> LayoutFeatures::Expected(const Design& d,
                                                                         std::vector<int>& printed_rows) {
  std::map<std::string, std::vector<std::string>> out;
  auto& rows = out["r"];
  for (int r = 0; r < d.rows; ++r) {
    const auto row = static_cast<size_t>(r);
    const std::string n = std::to_string(r + 1);
    if (!d.Present(r) || Folded(d, r)) continue;
    printed_rows.push_back(r);
    for (const std::string& t : Tokens(platform::Utf8ToString(RowText(d, r))))
      rows.push_back(t);
    if (r == d.tall_row) rows.push_back("r" + n + ".z");
    for (int v = 1; v <= d.vertical_cells; ++v) out["v"].push_back("v" + n + ":" + std::to_string(v));
    if (d.inner_drill && d.inner_rows[row] > 0) out["i"].push_back("i" + n);
    const bool inner_folded = d.inner_drill && (d.inner_toggled.count(r) > 0) == d.expand_inner_drill;
    for (int k = 1; d.subreport > 0 && !inner_folded && k <= d.inner_rows[row]; ++k) {
      out["s"].push_back("s" + n + ":" + std::to_string(k));
      for (int t = 1; t <= d.nested_rows; ++t) out["t"].push_back("t" + n + ":" + std::to_string(t));
    }
    for (int k = 1; k <= d.details[row]; ++k) out["d"].push_back("d" + n + ":" + std::to_string(k));
  }
  for (int q = 1; q <= d.second_rows; ++q) out["q"].push_back("q" + std::to_string(q));
  // The second page's groups, each with a footer counting its rows.
  for (int q = 0; d.second_group > 0 && q < d.second_rows; q += d.second_group) {
    const std::string group = std::to_string(q / d.second_group);
    out["QG"].push_back("k" + group);
    out["QGF"].push_back(std::to_string(std::min(d.second_group, d.second_rows - q)));
    out["QGF"].push_back("e" + group);
  }
  // Group headers in order, and the footers' counts of printed rows.
  const size_t first_level = kLevels.size() - d.levels.size();
  for (size_t i = 0; i < d.levels.size(); ++i) {
    const size_t level = first_level + i;
    const std::string name = platform::StringToUtf8(kLevels[level].header);
    const std::string footer = platform::StringToUtf8(kLevels[level].footer);
    // Over the rows that print, folded or not: a group of left-out rows
    // shows nothing.
    std::vector<int> present;
    for (int r = 0; r < d.rows; ++r)
      if (d.Present(r)) present.push_back(r);
    int count = 0;
    int rows = 0;
    for (size_t k = 0; k < present.size(); ++k) {
      const int r = present[k];
      const int group = d.group_of[static_cast<size_t>(r)][level];
      const bool first = k == 0 || d.group_of[static_cast<size_t>(present[k - 1])][level] != group;
      const bool last = k + 1 == present.size() || d.group_of[static_cast<size_t>(present[k + 1])][level] != group;
      const std::string token = std::string(1, "opg"[level]) + std::to_string(group);
      if (first) {
        out[name].push_back(token);
        count = rows = 0;
      }
      ++rows;
      if (!Folded(d, r)) ++count;
      // A folded group shows no footer of its own, nor a group of one
      // row with HideIfSingleDataRecord.
      const bool hidden = (level == 2 && d.drill && Folded(d, r)) || (d.levels[i].hide_if_single && rows < 2);
      if (last && d.levels[i].footer && !hidden) {
        out[footer].push_back(std::to_string(count));
        out[footer].push_back("e" + std::to_string(group));
      }
    }
  }
  // The rows' footer sees the last row that printed.
  int last_present = -1;
  for (int r = 0; r < d.rows; ++r)
    if (d.Present(r)) last_present = r;
  if (d.footer > 0 && last_present >= 0) {
    out["MF"].push_back(std::to_string(printed_rows.size()));
    out["MF"].push_back("e" + std::to_string(last_present + 1));
  }
  return out;
}

// Checks the prepared pages; every fault found as a line.
std::vector<std::string> LayoutFeatures::Check(const Design& d) {
  std::vector<std::string> faults;
  std::vector<int> printed_rows;
  const auto expected = Expected(d, printed_rows);
  std::map<std::string, std::vector<std::string>> streams;
  std::map<std::string, Printed> first_seen;  // by token
  // Each row's height: its parts added up.
  std::map<std::string, Extended> row_height;
  // Each row's text: the parts it printed in, and the last one's height.
  std::map<std::string, std::pair<int, Extended>> text_parts;
  // Rows whose first part printed, by page and column.
  std::map<int, std::map<int, int>> rows_at;
  std::map<int, std::map<int, int>> second_rows_at;
  std::set<int> cell_pages;  // pages holding cells of vertical bands
  std::map<std::string, int> row_last_page;  // the page of each row's last line
  // Rows of the column footers' subreport, by page and column.
  std::map<int, std::map<int, int>> column_footer_rows_at;
  struct Footer {
    std::string name;
    int page;
    int column;
    std::string count;
    std::string running;
    std::string inner;  // the rows' subreport rows
    std::string column_rows;  // the column footers' subreport rows
  };
  std::vector<Footer> footers;
  std::set<int> pages_with_footer;
  const int pages = pages_->Count();
  // The last part of the row an event leaves a gap below, by page and
  // object: what follows it starts below the gap.
  std::pair<int, int> gap_part{-1, -1};
  if (d.gap_row >= 0) {
    // Its text, its subreports' rows and its drill-down group's header.
    const std::string number = std::to_string(d.gap_row + 1);
    const auto of_row = [&number](const std::string& t) {
      return t.size() > number.size() && std::string_view("rsti").find(t[0]) != std::string_view::npos &&
             t.compare(1, number.size(), number) == 0 &&
             (t.size() == number.size() + 1 || t[number.size() + 1] == '.' || t[number.size() + 1] == ':');
    };
    // A part of a split row holding no word (blank lines) goes on the
    // row before it.
    bool in_row = false;
    for (int p = 0; p < pages_->Count(); ++p)
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
        TqvxComponent* band = pages_->PageAt(p)->ObjectAt(i);
        if (band->Name() != u"M") continue;
        std::vector<std::string> words;
        for (int k = 0; k < band->ObjectCount(); ++k)
          if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k)); memo != nullptr)
            for (const std::string& t : Tokens(memo->Text())) words.push_back(t);
        if (!words.empty()) in_row = std::any_of(words.begin(), words.end(), of_row);
        if (in_row) gap_part = {p, i};
      }
  }
  // The header an event leaves a gap below where it is reprinted in a
  // later page column (wherever it goes after).
  const String gap_header =
      d.header_gap_level >= 0
          ? String(kLevels[kLevels.size() - d.levels.size() + static_cast<size_t>(d.header_gap_level)].header)
          : String();
  const std::set<int> cells_only_pages = PagesOfCellsOnly(d);
  // The summary's top on the last page: the pages to its right that
  // cells ran onto end their column footer there too.
  std::optional<Extended> last_summary_top;
  for (int p = 0; p < pages; ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    const Extended height = (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * qv01cm;
    const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm;
    // The paper and all four margins as designed (an endless page grows).
    const std::array<Extended, 4> margins{page->LeftMargin(), page->TopMargin(), page->RightMargin(),
                                          page->BottomMargin()};
    for (size_t m = 0; m < margins.size(); ++m)
      if (std::abs(margins[m] - d.margins[m]) > kEpsilon)
        faults.push_back("page " + std::to_string(p + 1) + " margin " + std::to_string(m) + " is " +
                         std::to_string(static_cast<double>(margins[m])) + " mm");
    // A page of the endless second page's own grows with it, as tall as
    // what it holds. The page it began on, the previous one's, keeps its
    // paper, also where nothing else printed on it.
    bool second_own = d.second_endless && page->ObjectCount() > 0 && page->Name() == kSecondPageName;
    Extended second_own_bottom = 0;
    for (int i = 0; i < page->ObjectCount() && second_own; ++i) {
      const TqvxComponent* band = page->ObjectAt(i);
      second_own = OfSecondPage(band->Name());
      second_own_bottom = std::max(second_own_bottom, band->Top() + band->Height());
    }
    if (second_own && std::abs(second_own_bottom - height) > kEpsilon)
      faults.push_back("page " + std::to_string(p + 1) + " of the endless second page is " +
                       std::to_string(static_cast<double>(height)) + " tall, holding what ends at " +
                       std::to_string(static_cast<double>(second_own_bottom)));
    if (std::abs(page->PaperWidth() - 100) > kEpsilon ||
        (!d.endless && !second_own && std::abs(page->PaperHeight() - d.paper_height) > kEpsilon))
      faults.push_back("page " + std::to_string(p + 1) + " paper " +
                       std::to_string(static_cast<double>(page->PaperWidth())) + " x " +
                       std::to_string(static_cast<double>(page->PaperHeight())) + " mm");
    // The second template page has page columns of its own.
    const auto is_second = [](const TqvxComponent* band) { return OfSecondPage(band->Name()); };
    const auto columns_of = [&](const TqvxComponent* band) { return is_second(band) ? d.second_columns : d.columns; };
    const auto column_width_of = [&](const TqvxComponent* band) { return width / columns_of(band); };
    const auto column_of = [&](const TqvxComponent* band) {
      return std::clamp(static_cast<int>(std::floor((band->Left() + 1) / column_width_of(band))), 0,
                        columns_of(band) - 1);
    };
    // The tops of the footers printed on this page, and of the summary
    // that follows the last page's column footer.
    Extended page_footer_top = height;
    Extended summary_top = height;
    // The page footer of the page's own template page (not one printed
    // on its room by the second), when it printed.
    std::optional<Extended> own_footer_top;
    // A column footer ends its column for the bands of its own template
    // page: a page printed on the previous page's room follows it.
    std::map<std::pair<bool, int>, Extended> column_footer_top;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (dynamic_cast<TqvxPageFooter*>(band) != nullptr) {
        page_footer_top = std::min(page_footer_top, band->Top());
        pages_with_footer.insert(p);
        if (band->Name() == u"PF") own_footer_top = band->Top();
      }
      if (dynamic_cast<TqvxReportSummary*>(band) != nullptr) summary_top = std::min(summary_top, band->Top());
    }
    if (summary_top < height) {
      last_summary_top = summary_top;
    } else if (last_summary_top) {
      summary_top = std::min(summary_top, *last_summary_top);
    }
    // No text printed over another band's text; the overlay lies under
    // or over the page, and the cells of vertical bands cross the rows.
    struct Box {
      std::string name;
      int band;
      Extended left, top, right, bottom;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (dynamic_cast<TqvxOverlay*>(band) != nullptr || band->Name() == u"V") continue;
      for (int k = 0; k < band->ObjectCount(); ++k) {
        TqvxComponent* o = band->ObjectAt(k);
        const Extended left = band->Left() + o->Left();
        const Extended top = band->Top() + o->Top();
        if (o->Width() > kEpsilon && o->Height() > kEpsilon)
          boxes.push_back({platform::StringToUtf8(band->Name() + u"." + o->Name()), i, left, top, left + o->Width(),
                           top + o->Height()});
      }
    }
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const Box& a = boxes[i];
        const Box& b = boxes[j];
        if (a.band != b.band && a.right > b.left + kEpsilon && b.right > a.left + kEpsilon &&
            a.bottom > b.top + kEpsilon && b.bottom > a.top + kEpsilon)
          faults.push_back("page " + std::to_string(p + 1) + " " + a.name + "@" +
                           std::to_string(static_cast<double>(a.left)) + "," +
                           std::to_string(static_cast<double>(a.top)) + " and " + b.name + "@" +
                           std::to_string(static_cast<double>(b.left)) + "," +
                           std::to_string(static_cast<double>(b.top)) + " one over another");
      }
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (dynamic_cast<TqvxColumnFooter*>(band) == nullptr) continue;
      const std::pair<bool, int> key{is_second(band), column_of(band)};
      column_footer_top[key] = std::min(column_footer_top.count(key) > 0 ? column_footer_top[key] : height,
                                        band->Top());
    }
    // A column footer follows what printed above it in its page column
    // or across the page (a kept block that moved on leaves no gap above
    // it, a row an event leaves a gap below ends below the gap); the
    // footers of an endless page end it. (Not on the pages to the right
    // that only cells ran onto: their footers are where the row's page
    // has them.)
    for (int i = 0; i < page->ObjectCount() && cells_only_pages.count(p) == 0; ++i) {
      TqvxComponent* footer = page->ObjectAt(i);
      if (dynamic_cast<TqvxColumnFooter*>(footer) == nullptr) continue;
      const bool second = OfSecondPage(footer->Name());
      if (d.endless && !second) continue;
      const int column = column_of(footer);
      Extended above = 0;
      for (int j = 0; j < page->ObjectCount(); ++j) {
        TqvxComponent* band = page->ObjectAt(j);
        if (j == i || dynamic_cast<TqvxPageFooter*>(band) != nullptr || dynamic_cast<TqvxOverlay*>(band) != nullptr ||
            band->Top() > footer->Top() - kEpsilon)
          continue;
        // The second page begins below all that the first printed.
        if ((second && !is_second(band)) || (is_second(band) == second && column_of(band) == column) ||
            band->Width() > column_width_of(band) + kEpsilon)
          above = std::max(above, band->Top() + band->Height() + (gap_part == std::pair{p, j} ? d.gap : 0) +
                                      (band->Name() == gap_header ? d.header_gap : 0));
      }
      if (footer->Top() > above + kEpsilon)
        faults.push_back("page " + std::to_string(p + 1) + " " + platform::StringToUtf8(footer->Name()) + "@" +
                         std::to_string(static_cast<double>(footer->Left())) + "," +
                         std::to_string(static_cast<double>(footer->Top())) + " below a gap from " +
                         std::to_string(static_cast<double>(above)));
    }
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const std::string name = platform::StringToUtf8(band->Name());
      const int column = column_of(band);
      const std::string where = "page " + std::to_string(p + 1) + " " + name + "@" +
                                std::to_string(static_cast<double>(band->Left())) + "," +
                                std::to_string(static_cast<double>(band->Top())) + "+" +
                                std::to_string(static_cast<double>(band->Height())) + " wide " +
                                std::to_string(static_cast<double>(band->Width()));
      const bool page_footer = dynamic_cast<TqvxPageFooter*>(band) != nullptr;
      const bool column_footer = dynamic_cast<TqvxColumnFooter*>(band) != nullptr;
      const bool overlay = dynamic_cast<TqvxOverlay*>(band) != nullptr;
      Extended limit = height;
      if (!page_footer && !overlay) limit = page_footer_top;
      const std::pair<bool, int> key{OfSecondPage(name), column};
      // The last page's column footer is out before its summary.
      const bool summary = dynamic_cast<TqvxReportSummary*>(band) != nullptr;
      if (!page_footer && !overlay && !column_footer && !summary && column_footer_top.count(key) > 0)
        limit = std::min(limit, column_footer_top[key]);
      if (name == "PH" && p == 0 && !d.header_on_first)
        faults.push_back(where + ": the page header on the first page");
      // The band's own rectangle, not only its objects.
      if (band->Top() + band->Height() > limit + kEpsilon || band->Top() < -kEpsilon)
        faults.push_back(where + " below " + std::to_string(static_cast<double>(limit)));
      if (band->Left() < -kEpsilon || band->Left() + band->Width() > width + kEpsilon)
        faults.push_back(where + " past the paper's width " + std::to_string(static_cast<double>(width)));
      // A band under a row of a band of columns (its child, its details
      // and their footer, its subreport's rows) stays in the row's band
      // column, its rectangle too.
      if (d.band_columns > 1 && !is_second(band) && kUnderRow.count(name) > 0) {
        const Extended page_column_left = column * column_width_of(band);
        const int band_column = std::clamp(
            static_cast<int>(std::floor((band->Left() - page_column_left + 1) / d.SlotWidth())), 0, d.band_columns - 1);
        const Extended band_column_right = page_column_left + (band_column + 1) * d.SlotWidth();
        if (band->Left() + band->Width() > band_column_right + kEpsilon)
          faults.push_back(where + " past its band column " + std::to_string(band_column + 1) + " ending at " +
                           std::to_string(static_cast<double>(band_column_right)));
      }
      // The objects of a band of a page column stay in its column (its
      // rectangle, as wide as the column, moves with a column of its
      // own); those of one as wide as the page span them all.
      const bool in_column = band->Width() <= column_width_of(band) + kEpsilon;
      const Extended column_left = in_column ? column * column_width_of(band) : 0;
      const Extended column_right = in_column ? column_left + column_width_of(band) : width;
      // An endless page ends with its footers: the page footer at its
      // bottom, the column footer right above it (or the summary). A page
      // footer left off the first or last page keeps its room.
      if (d.endless && !OfSecondPage(name) && (page_footer || column_footer)) {
        const Extended bottom = page_footer ? height : std::min(own_footer_top.value_or(height), summary_top);
        const Extended end = band->Top() + band->Height();
        const bool left_off = d.page_footer > 0 && !own_footer_top &&
                              std::abs(end - (bottom - d.FooterRoom() + d.ColumnFooterRoom())) <= kEpsilon;
        if (std::abs(end - bottom) > kEpsilon && !left_off)
          faults.push_back(where + " on an endless page of " + std::to_string(static_cast<double>(height)) +
                           " not at " + std::to_string(static_cast<double>(bottom)));
      }
      bool counted = false;
      std::set<std::string> measured;  // rows this band's height counts for
      for (int k = 0; k < band->ObjectCount(); ++k) {
        TqvxComponent* object = band->ObjectAt(k);
        const Extended top = band->Top() + object->Top();
        const Extended left = band->Left() + object->Left();
        const std::string object_name = platform::StringToUtf8(object->Name());
        if (top + object->Height() > limit + kEpsilon || top < -kEpsilon)
          faults.push_back(where + " " + object_name + " at " + std::to_string(static_cast<double>(top)) + "+" +
                           std::to_string(static_cast<double>(object->Height())) + " below " +
                           std::to_string(static_cast<double>(limit)));
        if (left < column_left - kEpsilon || left + object->Width() > column_right + kEpsilon)
          faults.push_back(where + " " + object_name + " from " + std::to_string(static_cast<double>(left)) +
                           " to " + std::to_string(static_cast<double>(left + object->Width())) + " past " +
                           (in_column ? "its page column " + std::to_string(column + 1) + " ending at "
                                      : std::string("the paper's width ")) +
                           std::to_string(static_cast<double>(column_right)));
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(object);
        if (memo == nullptr) continue;
        const std::vector<std::string> tokens = Tokens(memo->Text());
        if (page_footer || column_footer) {
          if (object_name == "PageRun") footers.back().running = tokens.empty() ? "" : tokens[0];
          if (object_name == "PageCount" || object_name == "ColumnCount" || object_name == "SecondPageCount" ||
              object_name == "SecondColumnCount")
            footers.push_back(
                {name, p, column, tokens.empty() ? "" : tokens[0], "", tokens.size() > 1 ? tokens[1] : "", ""});
          // The page footer counts the column footers' subreport rows last.
          const size_t column_rows = d.subreport > 0 ? 2 : 1;
          if (object_name == "PageCount" && d.column_footer_sub_rows > 0)
            footers.back().column_rows = tokens.size() > column_rows ? tokens[column_rows] : "";
          if (name == "CF")
            for (const std::string& t : tokens)
              if (t.size() > 1 && t[0] == 'c' && std::isdigit(static_cast<unsigned char>(t[1])) != 0)
                ++column_footer_rows_at[p][column];
          continue;
        }
        // Group headers and footers by their band; the rest by the first
        // letter of each word: a row's text, a cell of a vertical band, a
        // subreport row (printed on its row or not), its group's header
        // and a nested one, a detail row, a row of the second page.
        const bool group_header = dynamic_cast<TqvxGroupHeader*>(band) != nullptr;
        const bool by_band =
            (group_header && name != "IG") || dynamic_cast<TqvxGroupFooter*>(band) != nullptr || name == "MF";
        if (overlay) continue;
        if (by_band && group_header && !streams[name].empty() && !tokens.empty() && streams[name].back() == tokens[0])
          continue;  // reprinted
        // A word wider than the row's line is broken over lines, so over
        // two parts of a split row: the next part begins with its rest.
        bool rest_of_word = object_name == "Cell" && !tokens.empty() && memo->Text().front() > u' ' &&
                            tokens[0][0] != 'r' && !streams["r"].empty();
        for (const std::string& t : tokens) {
          if (std::exchange(rest_of_word, false)) {
            streams["r"].back() += t;
            continue;
          }
          const bool word = t.size() > 1 && std::string_view("rvstdqi").find(t[0]) != std::string_view::npos &&
                            std::isdigit(static_cast<unsigned char>(t[1])) != 0;
          if (!by_band && !word) continue;
          const std::string stream = by_band ? name : std::string(1, t[0]);
          streams[stream].push_back(t);
          if (first_seen.count(t) == 0) first_seen[t] = {name, object_name, p, column, top};
          // A part holding only the row's subreport rows or cells (s<row>:,
          // v<row>:) is the row's too: the row is as tall as its parts.
          std::string owner;
          if (stream == "r") owner = t.substr(0, t.find('.'));
          if ((stream == "s" || stream == "v") && t.find(':') != std::string::npos)
            owner = "r" + t.substr(1, t.find(':') - 1);
          if (!owner.empty() && name == "M" && measured.insert(owner).second) row_height[owner] += band->Height();
          if (stream == "r" && t.find('.') == std::string::npos && !counted) {
            ++rows_at[p][column];
            counted = true;
          }
          if (stream == "q") ++second_rows_at[p][column];
          if (stream == "r") row_last_page[owner] = std::max(row_last_page[owner], p);
          if (stream == "v") cell_pages.insert(p);
        }
        // (A part holding only the rest of a word is its row's too.)
        if (name == "M" && object_name == "Cell" && !tokens.empty() && !streams["r"].empty()) {
          auto& [parts, height] = text_parts[streams["r"].back().substr(0, streams["r"].back().find('.'))];
          ++parts;
          height = object->Height();
        }
      }
    }
  }
  // Cells of vertical bands run onto pages to the right: in order
  // within their row.
  std::stable_sort(streams["v"].begin(), streams["v"].end(), [](const std::string& a, const std::string& b) {
    return std::atoi(a.c_str() + 1) < std::atoi(b.c_str() + 1);
  });
  for (const auto& [stream, tokens] : expected) {
    const std::string difference = StreamDifference(tokens, streams[stream]);
    if (!difference.empty()) faults.push_back("printed " + stream + " " + difference);
  }
  for (const auto& [stream, tokens] : streams)
    if (expected.count(stream) == 0 && !tokens.empty())
      faults.push_back("printed " + stream + " unexpected [" + Join(tokens, 0, 8) + "]");

  // A subreport row counts where it printed (its first part), also one
  // printed on its row (in the part of the row holding it).
  std::map<int, std::map<int, int>> inner_at;
  for (const std::string& t : streams["s"]) {
    if (first_seen.count(t) > 0) ++inner_at[first_seen.at(t).page][first_seen.at(t).column];
  }
  // Footers: a page footer counts the rows whose first part printed
  // since the last page holding a page footer, a column footer those of
  // its column, the running total all so far.
  // A page to the right that only cells ran onto repeats the totals of
  // the page its rows printed on.
  std::map<int, int> home_of;
  for (int p : cell_pages) {
    if (rows_at.count(p) > 0) continue;
    int home = p - 1;
    while (home > 0 && rows_at.count(home) == 0) --home;
    if (home >= 0 && rows_at.count(home) > 0) home_of[p] = home_of.count(home) > 0 ? home_of[home] : home;
  }
  // The column footer repeated there shows its rows again: they count
  // on its page.
  for (const auto& [p, home] : home_of) column_footer_rows_at.erase(p);
  for (const Footer& f : footers) {
    const bool second = f.name == "CF2" || f.name == "PF2";
    const int page = !second && home_of.count(f.page) > 0 ? home_of.at(f.page) : f.page;
    int running = 0;
    const auto count_of = [&](const std::map<int, std::map<int, int>>& at) {
      int count = 0;
      running = 0;
      if (f.name == "PF" || f.name == "PF2") {
        int from = page;
        while (from > 0 && pages_with_footer.count(from - 1) == 0) --from;
        for (int p = 0; p <= page; ++p) {
          int on_page = 0;
          if (at.count(p) > 0)
            for (const auto& [column, n] : at.at(p)) on_page += n;
          if (p >= from) count += on_page;
          running += on_page;
        }
      } else if (at.count(page) > 0 && at.at(page).count(f.column) > 0) {
        count = at.at(page).at(f.column);
      }
      return count;
    };
    if (!second && d.subreport > 0 && f.inner != std::to_string(count_of(inner_at)))
      faults.push_back("page " + std::to_string(f.page + 1) + " " + f.name + " column " +
                       std::to_string(f.column + 1) + " counts " + f.inner + " subreport rows of " +
                       std::to_string(count_of(inner_at)));
    if (f.name == "PF" && d.column_footer_sub_rows > 0 &&
        f.column_rows != std::to_string(count_of(column_footer_rows_at)))
      faults.push_back("page " + std::to_string(f.page + 1) + " PF counts " + f.column_rows +
                       " column footer subreport rows of " + std::to_string(count_of(column_footer_rows_at)));
    const int count = count_of(second ? second_rows_at : rows_at);
    const std::string where = "page " + std::to_string(f.page + 1) + " " + f.name + " column " +
                              std::to_string(f.column + 1);
    if (f.count != std::to_string(count)) faults.push_back(where + " counts " + f.count + " of " + std::to_string(count));
    if (f.name == "PF" && f.running != std::to_string(running))
      faults.push_back(where + " runs to " + f.running + " of " + std::to_string(running));
  }
  // The last page of the first template page.
  int last_own = 0;
  for (int p = 0; p < pages; ++p)
    for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i)
      if (!OfSecondPage(pages_->PageAt(p)->ObjectAt(i)->Name())) last_own = p;
  // The page footer on every page of the first template page but its
  // first or last when left off there; on none of the second's.
  if (d.page_footer > 0 && pages > 0) {
    for (int p = 0; p < pages; ++p) {
      const bool has = pages_with_footer.count(p) > 0 && [&] {
        for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i)
          if (pages_->PageAt(p)->ObjectAt(i)->Name() == u"PF") return true;
        return false;
      }();
      // Pages to the right that cells ran onto are first or last with
      // the page their rows printed on.
      const int home = home_of.count(p) > 0 ? home_of.at(p) : p;
      const int last_home = home_of.count(last_own) > 0 ? home_of.at(last_own) : last_own;
      const bool wanted =
          p <= last_own && !(home == 0 && !d.footer_on_first) && !(home == last_home && !d.footer_on_last);
      // A single page is both: left off the last, it may still print as
      // the first.
      if (has != wanted && !(last_home == 0 && home == 0 && !d.footer_on_last && d.footer_on_first))
        faults.push_back("page " + std::to_string(p + 1) + (has ? " has" : " lacks") + " the page footer");
    }
  }

  // The page header on every page of the first template page but its
  // first when left off there; on none of the second's own.
  if (d.page_header > 0) {
    for (int p = 0; p < pages; ++p) {
      int headers = 0;
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i)
        headers += pages_->PageAt(p)->ObjectAt(i)->Name() == u"PH" ? 1 : 0;
      // Pages to the right that cells ran onto are first with the page
      // their rows printed on.
      const int home = home_of.count(p) > 0 ? home_of.at(p) : p;
      const int wanted = p <= last_own && !(home == 0 && !d.header_on_first) ? 1 : 0;
      if (headers != wanted)
        faults.push_back("page " + std::to_string(p + 1) + " holds the page header " + std::to_string(headers) +
                         " times, not " + std::to_string(wanted));
    }
  }

  // Every page holds more than the bands printed on every page: a row's
  // part, a footer, a header where it first prints (reprinted, it shows
  // nothing new) or any other band. Not so a report none of whose rows
  // print, the pages to the right of a row's page (its cells may not
  // reach them), nor a page an event's gap left a row of columns moving
  // on whole from. KVD_FEATURE_EMPTY_PAGES=0 leaves the check out.
  const char* empty_pages = std::getenv("KVD_FEATURE_EMPTY_PAGES");
  if ((empty_pages == nullptr || std::string_view(empty_pages) != "0") && !printed_rows.empty() &&
      d.gap_row < 0) {
    const std::set<std::string> every_page{"OV", "PH", "CH", "CF", "PF", "CF2", "PF2"};
    std::set<std::string> reprinted;
    if (d.header_reprinted) reprinted.insert("MH");
    const size_t first_level = kLevels.size() - d.levels.size();
    for (size_t i = 0; i < d.levels.size(); ++i)
      if (d.levels[i].reprinted) reprinted.insert(platform::StringToUtf8(kLevels[first_level + i].header));
    std::set<int> holding;
    for (const auto& [token, printed] : first_seen)
      if (every_page.count(printed.band) == 0) holding.insert(printed.page);
    bool header_seen = false;
    for (int p = 0; p < pages; ++p)
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
        const std::string name = platform::StringToUtf8(pages_->PageAt(p)->ObjectAt(i)->Name());
        const bool first_header = name == "MH" && !std::exchange(header_seen, true);
        if ((every_page.count(name) == 0 && reprinted.count(name) == 0) || first_header) holding.insert(p);
      }
    for (int p = 0; p < pages; ++p)
      if (holding.count(p) == 0) faults.push_back("page " + std::to_string(p + 1) + " holds only bands printed on every page");
  }

  // Rows that start a new page start below the previous row's page. Not
  // the first row, nor the first of a group: the band's line count starts
  // anew with each group, and a data band starts a page from its second
  // line on.
  if (d.row_new_page) {
    for (size_t i = 1; i < printed_rows.size(); ++i) {
      const int r = printed_rows[i];
      const int before = printed_rows[i - 1];
      const bool first_in_group =
          !d.levels.empty() && d.group_of[static_cast<size_t>(r)][2] != d.group_of[static_cast<size_t>(before)][2];
      const std::string t = "r" + std::to_string(r + 1);
      const std::string b = "r" + std::to_string(before + 1);
      if (first_in_group || first_seen.count(t) == 0 || first_seen.count(b) == 0) continue;
      if (first_seen[t].page <= first_seen[b].page)
        faults.push_back(t + " on the page of " + b + " though it starts a new page");
    }
  }

  // A group starting a new page begins below the page of the last line
  // printed before it; an inner one not where an outer group begins too
  // (it is the first of its outer group's).
  const size_t first_level = kLevels.size() - d.levels.size();
  int last_printed = -1;
  for (int r = 0, before = -1; r < d.rows; ++r) {
    if (!d.Present(r)) continue;
    const auto row = static_cast<size_t>(r);
    const auto last = row_last_page.find("r" + std::to_string(last_printed + 1));
    for (size_t l = 0; l < d.levels.size() && before >= 0 && last != row_last_page.end(); ++l) {
      const size_t level = first_level + l;
      const auto begins = [&](size_t k) { return d.group_of[row][k] != d.group_of[static_cast<size_t>(before)][k]; };
      bool outer_begins = false;
      for (size_t k = first_level; k < level; ++k) outer_begins = outer_begins || begins(k);
      if (!d.levels[l].start_new_page || !begins(level) || outer_begins) continue;
      const std::string token = std::string(1, "opg"[level]) + std::to_string(d.group_of[row][level]);
      if (first_seen.count(token) > 0 && first_seen.at(token).page <= last->second)
        faults.push_back(token + " on page " + std::to_string(first_seen.at(token).page + 1) +
                         " though it starts a new page after r" + std::to_string(last_printed + 1) + " on page " +
                         std::to_string(last->second + 1));
    }
    before = r;
    if (!Folded(d, r)) last_printed = r;
  }

  CheckOutline(d, first_seen, faults);
  if (d.row_anchor) {
    for (int r : printed_rows) {
      const std::string t = "r" + std::to_string(r + 1);
      TqvxXMLItem* anchor = pages_->FindAnchor(WithNumber(u"a", r + 1));
      if (anchor == nullptr || first_seen.count(t) == 0) {
        faults.push_back("no anchor or row " + t);
        continue;
      }
      const std::string at = platform::StringToUtf8(anchor->PropValue(u"page") + u"," + anchor->PropValue(u"top"));
      const std::string want = std::to_string(first_seen[t].page) + "," +
                               std::to_string(std::lround(static_cast<double>(first_seen[t].top)));
      if (at != want) faults.push_back("anchor of " + t + " at " + at + ", its row at " + want);
    }
  }
  CheckKeptHeaders(d, first_seen, row_height, text_parts, faults);
  CheckHeadersAboveKeptFooter(d, printed_rows, faults);
  // KVD_FEATURE_LONE_HEADERS=0 leaves out the check of every reprinted
  // group header (not only those above the last row kept with the footer).
  if (const char* lone = std::getenv("KVD_FEATURE_LONE_HEADERS"); lone == nullptr || std::string_view(lone) != "0")
    CheckReprintedHeaders(d, faults);
  CheckNestedOnParent(d, faults);
  CheckPageBands(d, faults);
  CheckSummaryTotal(d, printed_rows, faults);
  CheckPageNumbers(d, streams, first_seen, faults);
  return faults;
}

std::vector<LayoutFeatures::Placed> LayoutFeatures::PlacedBands(const Design& d) {
  std::vector<Placed> bands;
  // (A part of a split row holding no word, a child band or the footer of
  // its details goes on the row before it.)
  int last_row = -1;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm / d.columns;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const int column = std::clamp(static_cast<int>(std::floor((band->Left() + 1) / width)), 0, d.columns - 1);
      std::vector<std::string> tokens;
      for (int k = 0; k < band->ObjectCount() && tokens.empty(); ++k)
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k)); memo != nullptr)
          tokens = Tokens(memo->Text());
      const std::string token = tokens.empty() ? "" : tokens[0].substr(0, tokens[0].find('.'));
      const std::string name = platform::StringToUtf8(band->Name());
      int row = -1;
      if (token.size() > 1 && std::string_view("rvstdi").find(token[0]) != std::string_view::npos &&
          std::isdigit(static_cast<unsigned char>(token[1])) != 0 && !OfSecondPage(name))
        row = std::stoi(token.substr(1)) - 1;
      if (name == "M") row = token.empty() || token[0] != 'r' ? last_row : row;
      if (name == "M") last_row = row;
      if (name == "C" || name == "DF") row = last_row;
      bands.push_back({name, token, tokens.size() > 1 ? tokens[1] : "", row, {p, column}, band->Top()});
    }
  }
  return bands;
}

// Something of a group is in a page column: a row or a part of one (its
// cells, details or subreport rows), its footer or an inner group's header.
// A row split over page columns fills every column between its parts: a
// part lying in a blank stretch of the row (no object in it) prints no
// band, yet takes its column's room below the headers reprinted there.
bool LayoutFeatures::GroupHasSomethingThere(const Design& d, const std::vector<Placed>& bands,
                                            std::pair<int, int> column, size_t level, const std::string& token) {
  const size_t first_level = kLevels.size() - d.levels.size();
  const auto group_token = [&d](int r, size_t l) {
    return std::string(1, "opg"[l]) + std::to_string(d.group_of[static_cast<size_t>(r)][l]);
  };
  // The row's own parts (not its cells on the pages to the right).
  const auto own_part = [](const Placed& b) { return b.name == "M" && b.row >= 0 && b.token.rfind('v', 0) != 0; };
  const Placed* before = nullptr;
  const Placed* after = nullptr;
  for (const Placed& b : bands) {
    if (!own_part(b)) continue;
    if (b.column < column && (before == nullptr || b.column >= before->column)) before = &b;
    if (b.column > column && (after == nullptr || b.column < after->column)) after = &b;
  }
  if (before != nullptr && after != nullptr && before->row == after->row && group_token(before->row, level) == token)
    return true;
  for (const Placed& b : bands) {
    if (b.column != column) continue;
    if (b.row >= 0 && group_token(b.row, level) == token) return true;
    for (size_t l = first_level; l < kLevels.size(); ++l) {
      if (l > level && b.name == platform::StringToUtf8(kLevels[l].header))
        for (int r = 0; r < d.rows; ++r)
          if (group_token(r, level) == token && group_token(r, l) == b.token) return true;
      if (b.name != platform::StringToUtf8(kLevels[l].footer) || b.group.size() < 2) continue;
      for (int r = 0; r < d.rows; ++r)
        if ("e" + std::to_string(d.group_of[static_cast<size_t>(r)][l]) == b.group && group_token(r, level) == token)
          return true;
    }
  }
  return false;
}

// Where the footer prints with the last printed row kept with it (the
// block moved on or not), the reprinted data header and the reprinted
// headers of the row's groups are above the row, each once; a header
// reprinted there is one of a group with something there.
void LayoutFeatures::CheckHeadersAboveKeptFooter(const Design& d, const std::vector<int>& printed_rows,
                                                 std::vector<std::string>& faults) {
  if (!d.keep_footer || d.footer == 0 || printed_rows.empty()) return;
  const int last = printed_rows.back();
  const std::string last_token = "r" + std::to_string(last + 1);
  const size_t first_level = kLevels.size() - d.levels.size();
  const std::vector<Placed> bands = PlacedBands(d);
  const auto find = [&bands](const std::string& name, const std::string& token) {
    return std::find_if(bands.begin(), bands.end(), [&](const Placed& b) {
      return b.name == name && (token.empty() || b.token == token);
    });
  };
  const auto footer = find("MF", "");
  const auto row = find("M", last_token);
  if (footer == bands.end() || row == bands.end() || footer->column != row->column) return;
  const std::string where = "above " + last_token + " kept with the footer on page " +
                            std::to_string(row->column.first + 1) + " column " + std::to_string(row->column.second + 1);
  // The header bands above the row in its page column.
  std::map<std::string, int> above;
  for (const Placed& b : bands)
    if (b.column == row->column && b.top < row->top - kEpsilon) ++above[b.name + ":" + b.token];
  const auto group_token = [&d](int r, size_t level) {
    return std::string(1, "opg"[level]) + std::to_string(d.group_of[static_cast<size_t>(r)][level]);
  };
  std::vector<std::string> expected;
  if (d.header > 0 && d.header_reprinted) expected.push_back("MH:");
  for (size_t i = 0; i < d.levels.size(); ++i) {
    const size_t level = first_level + i;
    if (!d.levels[i].reprinted) continue;
    expected.push_back(platform::StringToUtf8(kLevels[level].header) + ":" + group_token(last, level));
  }
  for (const std::string& header : expected)
    if (above[header] == 0) faults.push_back(where + ": no " + header);
  for (const auto& [header, count] : above) {
    const std::string name = header.substr(0, header.find(':'));
    const bool group = std::any_of(kLevels.begin(), kLevels.end(),
                                   [&name](const Level& l) { return platform::StringToUtf8(l.header) == name; });
    if (count > 1 && (name == "MH" || group))
      faults.push_back(where + ": " + header + " " + std::to_string(count) + " times");
  }
  // A group header printed on an earlier page or page column is
  // reprinted here: for a group with something here.
  for (size_t i = 0; i < d.levels.size(); ++i) {
    const size_t level = first_level + i;
    const std::string name = platform::StringToUtf8(kLevels[level].header);
    for (const auto& [header, count] : above) {
      if (count == 0 || header.compare(0, name.size() + 1, name + ":") != 0) continue;
      const std::string token = header.substr(name.size() + 1);
      if (find(name, token)->column >= row->column) continue;
      if (!GroupHasSomethingThere(d, bands, row->column, level, token))
        faults.push_back(where + ": " + header + " reprinted, its group has nothing there");
    }
  }
}

// A group header reprinted in a page column (printed first in an earlier
// one) heads something of its group there: not a group that ended before.
void LayoutFeatures::CheckReprintedHeaders(const Design& d, std::vector<std::string>& faults) {
  const size_t first_level = kLevels.size() - d.levels.size();
  const std::vector<Placed> bands = PlacedBands(d);
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::pair<std::string, std::pair<int, int>>> reported;
  for (const Placed& b : bands) {
    for (size_t level = first_level; level < kLevels.size(); ++level) {
      if (b.name != platform::StringToUtf8(kLevels[level].header)) continue;
      if (seen.insert({b.name, b.token}).second) continue;
      if (GroupHasSomethingThere(d, bands, b.column, level, b.token) ||
          !reported.insert({b.name + ":" + b.token, b.column}).second)
        continue;
      faults.push_back("page " + std::to_string(b.column.first + 1) + " column " + std::to_string(b.column.second + 1) +
                       ": " + b.name + ":" + b.token + " reprinted, its group has nothing there");
    }
  }
}

int LayoutFeatures::LastPresent(const Design& d) {
  int last = -1;
  for (int r = 0; r < d.rows; ++r)
    if (d.Present(r)) last = r;
  return last;
}

std::vector<LayoutFeatures::Text> LayoutFeatures::Texts() {
  std::vector<Text> out;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      for (int k = 0; k < band->ObjectCount(); ++k)
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k)))
          out.push_back({platform::StringToUtf8(band->Name()), platform::StringToUtf8(memo->Name()), p, i,
                         band->Top() + memo->Top(), Tokens(memo->Text())});
    }
  }
  return out;
}

// The rows of the subreport inside the subreport's row print in their
// own band, or (on their parent) inside the band of the subreport's row,
// below a row of the same outer row, or in the row's band.
void LayoutFeatures::CheckNestedOnParent(const Design& d, std::vector<std::string>& faults) {
  if (d.subreport == 0 || d.nested_rows == 0) return;
  // All of the subreport on its row prints there.
  const std::string want = d.subreport == 2 ? "M" : d.nested_on_parent ? "Inner" : "Nested";
  const std::vector<Text> texts = Texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    const Text& t = texts[i];
    if (t.tokens.empty() || t.tokens[0].size() < 2 || t.tokens[0][0] != 't' ||
        std::isdigit(static_cast<unsigned char>(t.tokens[0][1])) == 0)
      continue;
    const std::string where = "page " + std::to_string(t.page + 1) + " " + t.tokens[0] + "@" +
                              std::to_string(static_cast<double>(t.top));
    if (t.band != want) {
      faults.push_back(where + " printed in " + t.band + ", not in " + want);
      continue;
    }
    if (want != "Inner") continue;
    // Below the nearest subreport row above it in the same band, its
    // own; none when the band is the rest of one taller than a page,
    // broken where the page ended.
    const std::string row = "s" + t.tokens[0].substr(1, t.tokens[0].find(':'));
    const auto same_band = [&](size_t j) { return texts[j].page == t.page && texts[j].band_index == t.band_index; };
    bool below_its_row = true;
    for (size_t j = i; j-- > 0 && same_band(j);) {
      if (texts[j].tokens.empty() || texts[j].tokens[0][0] != 's') continue;
      below_its_row = texts[j].tokens[0].rfind(row, 0) == 0 && texts[j].top < t.top;
      break;
    }
    if (!below_its_row) faults.push_back(where + " not below a row " + row + " in its band");
  }
}

// The summary shows once the count of the rows printed and the sum of
// their numbers.
void LayoutFeatures::CheckSummaryTotal(const Design& d, const std::vector<int>& printed_rows,
                                       std::vector<std::string>& faults) {
  if (!d.summary_total) return;
  int sum = 0;
  for (int r : printed_rows) sum += r + 1;
  const std::string want = "u" + std::to_string(printed_rows.size()) + " u" + std::to_string(sum);
  // A summary taller than the room of any page breaks over pages.
  std::vector<std::string> shown;
  for (const Text& t : Texts())
    if (t.object == "SumTotal") shown.insert(shown.end(), t.tokens.begin(), t.tokens.end());
  if (Join(shown, 0, 8) != want) faults.push_back("summary shows [" + Join(shown, 0, 8) + "], not " + want);
}

// Each page footer's numbers: the page among all, and among the pages
// from the last one the outer group level began on (its first group
// begins none) to the next.
void LayoutFeatures::CheckPageNumbers(const Design& d, std::map<std::string, std::vector<std::string>>& streams,
                                      std::map<std::string, Printed>& first_seen, std::vector<std::string>& faults) {
  if (d.page_numbers == 0 || !d.double_pass) return;
  const char* logical_pages = std::getenv("KVD_FEATURE_LOGICAL_PAGES");
  const bool logical = logical_pages == nullptr || std::string_view(logical_pages) != "0";
  const int pages = pages_->Count();
  std::set<int> starts{0};
  if (d.page_numbers == 2) {
    const std::vector<std::string>& headers =
        streams[platform::StringToUtf8(kLevels[kLevels.size() - d.levels.size()].header)];
    for (size_t k = 1; k < headers.size(); ++k)
      if (first_seen.count(headers[k]) > 0) starts.insert(first_seen.at(headers[k]).page);
  }
  for (const Text& t : Texts()) {
    if (t.object != "PageNumber") continue;
    const int start = *std::prev(starts.upper_bound(t.page));
    const auto next = starts.upper_bound(t.page);
    const int end = next == starts.end() ? pages : *next;
    // [TotalPages#] stays for the preview to fill in as it draws.
    std::string want = "n" + std::to_string(t.page + 1) + "/[TotalPages#]";
    if (d.page_numbers == 2)
      want += " l" + std::to_string(t.page - start + 1) + "/" + std::to_string(end - start);
    std::vector<std::string> shown = t.tokens;
    if (!logical && shown.size() > 1) shown.resize(1);
    if (!logical && want.find(' ') != std::string::npos) want.resize(want.find(' '));
    if (Join(shown, 0, 8) != want)
      faults.push_back("page " + std::to_string(t.page + 1) + " numbered " + Join(shown, 0, 8) + ", not " + want);
  }
}

// A kept group's header prints in the page column of its first row,
// unless the headers begun there and the row do not fit an empty column
// together (the inner header as tall as the script made it above that
// row, there and reprinted). The groups begun before the report's first band are not
// kept (nothing printed above them), nor are those of a folded row.
// KVD_FEATURE_KEPT_HEADERS=0 leaves the check out, =2 checks the last
// row only (kept with the footer).
void LayoutFeatures::CheckKeptHeaders(const Design& d, std::map<std::string, Printed>& first_seen,
                                      const std::map<std::string, Extended>& row_height,
                                      const std::map<std::string, std::pair<int, Extended>>& text_parts,
                                      std::vector<std::string>& faults) {
  const char* kept_headers = std::getenv("KVD_FEATURE_KEPT_HEADERS");
  const std::string_view mode = kept_headers != nullptr ? kept_headers : "1";
  if (mode == "0") return;
  const bool every_row = mode != "2";
  const size_t first_level = kLevels.size() - d.levels.size();
  Extended reprinted = d.header_reprinted ? d.header : 0;
  for (const GroupLevel& g : d.levels) reprinted += g.reprinted ? g.header : 0;
  // An endless page grows with what it holds.
  const Extended room_designed =
      d.endless ? 1e9 : d.PageHeight() - d.FooterRoom() - d.column_header - d.page_header - reprinted;
  // The height a row is placed with: its parts added up, a row made tall
  // by its event as tall (it prints no part for the gap above its tail).
  // A stretched row reaches down to its tail or subreport, which its text
  // pushed down as far as it grew: split, it prints no part for the room
  // above its subreport, nor counts a part holding only its tail. (Its
  // text printed in one part shows how far it grew.)
  const auto placed = [&](int q) {
    const std::string row = "r" + std::to_string(q + 1);
    Extended height = row_height.count(row) > 0 ? row_height.at(row) : 0;
    if (q == d.tall_row) height = std::max(height, d.tall);
    const auto text = text_parts.find(row);
    if (d.stretched && (d.tall_row >= 0 || d.subreport > 0) && text != text_parts.end() && text->second.first == 1)
      height = std::max(height, (q == d.tall_row ? d.tall : d.row) + text->second.second - kStretchedCell);
    return height;
  };
  bool first_printed = true;
  for (int r = 0; r < d.rows; ++r) {
    if (!d.Present(r)) continue;
    const bool first_band = first_printed && d.title == 0;
    first_printed = false;
    const std::string row = "r" + std::to_string(r + 1);
    if (Folded(d, r) || first_band || first_seen.count(row) == 0) continue;
    if (!every_row && !(d.keep_footer && d.footer > 0 && r == LastPresent(d))) continue;
    const Extended grown = d.header_grown.empty() ? 0 : d.header_grown[static_cast<size_t>(r)];
    const Extended room = room_designed - grown;
    const auto begins = [&](size_t i) {
      const size_t level = first_level + i;
      for (int q = r - 1; q >= 0; --q)
        if (d.Present(q)) return d.group_of[static_cast<size_t>(q)][level] != d.group_of[static_cast<size_t>(r)][level];
      return true;
    };
    Extended need = placed(r);
    // A row of columns moves on with the gap its event left below it,
    // and with the rows beside it (level with it in its page column).
    if (r == d.gap_row) need += d.gap;
    if (d.band_columns > 1) {
      const Printed& at = first_seen.at(row);
      for (int q = r + 1; q < d.rows; ++q) {
        const std::string beside = "r" + std::to_string(q + 1);
        const auto seen = first_seen.find(beside);
        if (!d.Present(q) || seen == first_seen.end()) continue;
        if (seen->second.page != at.page || seen->second.column != at.column ||
            std::abs(static_cast<double>(seen->second.top - at.top)) > kEpsilon)
          break;
        Extended height = placed(q);
        if (q == d.gap_row) height += d.gap;
        need = std::max(need, height);
      }
    }
    for (size_t i = d.levels.size(); i-- > 0;) {
      if (!begins(i)) break;
      need += d.levels[i].header + (i + 1 == d.levels.size() ? grown : 0);
      if (!d.levels[i].kept || need > room - 1) continue;
      const size_t level = first_level + i;
      const std::string token =
          std::string(1, "opg"[level]) + std::to_string(d.group_of[static_cast<size_t>(r)][level]);
      if (first_seen.count(token) == 0) continue;
      const Printed& header = first_seen.at(token);
      const Printed& first = first_seen.at(row);
      if (header.page != first.page || header.column != first.column)
        faults.push_back("kept " + token + " on page " + std::to_string(header.page + 1) + " column " +
                         std::to_string(header.column + 1) + ", its first row " + row + " on page " +
                         std::to_string(first.page + 1) + " column " + std::to_string(first.column + 1));
    }
  }
}

}  // namespace report::engine_test::layout_features
