// The random design of the layout generator: the draw, the features it
// drew and leaving them out.
#include "tests/report/engine/layout_features_draw.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace report::engine_test::layout_features {

Design Draw(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  Design d;
  d.paper_height = chance(40) ? pick(40, 99) : 100;
  if (chance(30))
    for (int& margin : d.margins) margin = pick(0, 10);
  d.columns = chance(35) ? 2 : 1;
  d.endless = chance(10);
  if (chance(20)) {
    d.overlay = pick(1, 2);
    d.overlay_height = pick(10, 60);
  }
  if (chance(65)) {
    d.page_header = chance(10) ? pick(60, 200) : pick(10, 50);
    d.header_on_first = chance(80);
  }
  if (chance(40)) {
    d.title = chance(15) ? pick(60, 250) : pick(10, 40);
    d.title_before_header = chance(50);
  }
  if (chance(25)) d.column_header = pick(10, 20);
  if (chance(40)) d.column_footer = 15;
  if (chance(70)) {
    d.page_footer = 20;
    d.footer_on_first = chance(85);
    d.footer_on_last = chance(85);
    if (chance(15)) d.footer_sub_rows = pick(1, 3);
  }
  if (chance(30)) d.summary = pick(15, 40);
  if (chance(45)) {
    d.header = pick(15, 25);
    d.header_reprinted = chance(60);
    d.keep_header = chance(35);
  }
  d.rows = pick(1, 24);
  const int levels = chance(55) ? pick(1, 3) : 0;
  for (int i = 0; i < levels; ++i) {
    GroupLevel g;
    g.header = pick(12, 30);
    const int keep = pick(0, 3);
    g.kept = keep == 1 || keep == 3;
    g.reprinted = keep >= 2;
    g.outline = chance(50);
    g.start_new_page = i == 0 && chance(15);  // inner levels below
    d.levels.push_back(g);
  }
  // A footer belongs to the nearest header above it without one: an
  // outer level has one only when every inner level has one.
  for (int i = levels - 1; i >= 0; --i) {
    const bool inner_has = i == levels - 1 || d.levels[static_cast<size_t>(i) + 1].footer;
    d.levels[static_cast<size_t>(i)].footer = inner_has && chance(55);
  }
  // Groups: the innermost of 1..4 rows, each outer one of 1..3 inner ones.
  std::array<int, 3> group{};
  std::array<int, 3> left{};
  left[2] = pick(1, 4);
  left[1] = pick(1, 3);
  left[0] = pick(1, 3);
  for (int r = 0; r < d.rows; ++r) {
    if (r > 0 && --left[2] == 0) {
      left[2] = pick(1, 4);
      ++group[2];
      if (--left[1] == 0) {
        left[1] = pick(1, 3);
        ++group[1];
        if (--left[0] == 0) {
          left[0] = pick(1, 3);
          ++group[0];
        }
      }
    }
    d.group_of.push_back(group);
  }
  if (levels > 0 && chance(20)) {
    d.drill = true;
    d.expand_drill = chance(50);
    for (int g = 0; g <= d.group_of.back()[2]; ++g)
      if (chance(50)) d.drill_toggled.insert(g + 1);
  }
  d.row = pick(15, 40);
  d.stretched = chance(35);
  for (int r = 0; r < d.rows; ++r) d.lines.push_back(d.stretched ? pick(1, 5) : 1);
  d.allow_split = chance(50);
  if (chance(20)) {
    d.long_row = pick(0, d.rows - 1);
    d.long_words = pick(20, 150);
    d.stretched = true;
  }
  if (chance(15)) {
    d.tall_row = pick(0, d.rows - 1);
    d.tall = pick(150, 600);
  }
  d.row_kept = chance(30);
  d.row_outline = chance(60);
  d.row_anchor = chance(50);
  d.row_new_page = chance(10);
  if (chance(20)) d.band_columns = pick(2, 3);
  if (chance(35)) {
    d.child = pick(5, 25);
    d.keep_child = chance(50);
  }
  if (chance(15)) {
    d.vertical_cells = pick(1, 10);
    d.vertical_width = pick(40, 60);
  }
  if (chance(35)) {
    d.subreport = pick(1, 2);
    d.inner = pick(10, 20);
    d.inner_outline = chance(50);
    if (chance(30)) d.nested_rows = pick(1, 2);
  }
  for (int r = 0; r < d.rows; ++r) d.inner_rows.push_back(d.subreport > 0 ? pick(0, 5) : 0);
  if (chance(35)) d.detail = pick(10, 20);
  for (int r = 0; r < d.rows; ++r) d.details.push_back(d.detail > 0 ? pick(0, 3) : 0);
  if (chance(45)) {
    d.footer = 15;
    d.keep_footer = chance(50);
  }
  if (chance(25)) {
    d.second_rows = pick(1, 10);
    d.on_previous = chance(70);
    if (chance(50)) d.second_column_footer = 15;
    if (chance(50)) d.second_page_footer = 20;
  }
  d.double_pass = chance(20);

  // Drawn from a stream of their own, so that every draw above stays what
  // it was: smaller pages, a tiny title, longer texts, footers hidden for a
  // group of one row, rows without details left out, drill-down over each
  // row's subreport rows.
  std::mt19937 more_random(seed ^ 0x9e3779b9U);
  // The column footer's subreport, from a stream of its own.
  std::mt19937 column_footer_random(seed ^ 0x7feb352dU);
  auto column_footer_pick = [&column_footer_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(column_footer_random);
  };
  if (d.column_footer > 0 && column_footer_pick(1, 100) <= 40) d.column_footer_sub_rows = column_footer_pick(1, 2);
  auto more = [&more_random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(more_random); };
  auto more_chance = [&](int percent) { return more(1, 100) <= percent; };
  if (more_chance(15)) {
    d.usual_paper_height = d.paper_height;
    d.usual_header_and_title = {d.page_header, d.title};
    d.paper_height = more(25, 39);
    // Half of them bare, to leave room for rows.
    if (more_chance(50)) d.page_header = d.title = 0;
  }
  if (more_chance(10)) d.title = 9;
  if (d.stretched && more_chance(30))
    for (int& lines : d.lines) lines = more(1, 10);
  if (d.long_row >= 0 ? more_chance(40) : more_chance(5)) {
    if (d.long_row < 0) d.long_row = more(0, d.rows - 1);
    d.long_words = more(150, 600);
    d.stretched = true;
  }
  for (GroupLevel& g : d.levels) g.hide_if_single = g.footer && more_chance(35);
  d.print_if_detail_empty = d.detail == 0 || !more_chance(40);
  if (d.subreport > 0 && more_chance(30)) {
    d.inner_drill = true;
    d.expand_inner_drill = more_chance(50);
    for (int r = 0; r < d.rows; ++r)
      if (more_chance(50)) d.inner_toggled.insert(r);
  }
  // The gap, from a stream of its own, on the page as drawn: mostly small
  // enough for the row of columns to fit an empty column below the
  // headers, often too big for the room left where it starts.
  std::mt19937 gap_random(seed ^ 0x85ebca6bU);
  auto gap_pick = [&gap_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(gap_random);
  };
  if (d.band_columns > 1 && gap_pick(1, 100) <= 40) {
    d.gap_row = gap_pick(0, d.rows - 1);
    Extended reprinted = d.header_reprinted ? d.header : 0;
    for (const GroupLevel& g : d.levels) reprinted += g.reprinted ? g.header : 0;
    const Extended details = d.detail * d.details[d.gap_row];
    const Extended below = d.child + (d.subreport > 0 ? d.inner * d.inner_rows[d.gap_row] : 0);
    const Extended row = d.gap_row == d.tall_row ? d.tall : d.row;
    const auto empty = static_cast<int>(d.Room() - d.page_header - reprinted - row - details - below);
    d.gap = gap_pick(10, std::max(10, empty));
  }
  // So is a text suppressing repeated values, on rows with subreports.
  std::mt19937 suppress_random(seed ^ 0xc2b2ae35U);
  d.suppressed = d.subreport > 0 && std::uniform_int_distribution<int>(1, 100)(suppress_random) <= 50;
  // The page's own outline entry, from a stream of its own.
  std::mt19937 page_outline_random(seed ^ 0x165667b1U);
  d.page_outline = std::uniform_int_distribution<int>(1, 100)(page_outline_random) <= 40;
  // An endless second page, from a stream of its own: often with more rows
  // than the previous page has room for.
  std::mt19937 second_random(seed ^ 0x27d4eb2fU);
  auto second_pick = [&second_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(second_random);
  };
  if (d.second_rows > 0 && second_pick(1, 100) <= 40) {
    d.second_endless = true;
    if (second_pick(1, 100) <= 50) d.second_rows = second_pick(10, 30);
  }
  // Page columns of the second page's own, from a stream of their own.
  std::mt19937 second_columns_random(seed ^ 0x9a3c5e17U);
  if (d.second_rows > 0 && std::uniform_int_distribution<int>(1, 100)(second_columns_random) <= 40)
    d.second_columns = 2;
  // Groups over the second page's rows, so too.
  std::mt19937 second_group_random(seed ^ 0xd6e8feb8U);
  auto second_group_pick = [&second_group_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(second_group_random);
  };
  if (d.second_rows > 0 && second_group_pick(1, 100) <= 40) {
    d.second_group = second_group_pick(1, 4);
    d.second_group_kept = second_group_pick(1, 100) <= 50;
    d.second_group_reprinted = second_group_pick(1, 100) <= 50;
  }
  // The second page's footer taller than the first's, so too: on the first
  // page's room it does not print, and the rows go down to the first's.
  std::mt19937 second_footer_random(seed ^ 0x5bd1e995U);
  if (d.second_page_footer > 0 && std::uniform_int_distribution<int>(1, 100)(second_footer_random) <= 40)
    d.second_page_footer = 40;
  // The script growing the reprinted innermost group header, so too
  // (KVD_FEATURE_HEADER_GROWN=0 leaves it out).
  std::mt19937 grown_random(seed ^ 0x61c88647U);
  auto grown_pick = [&grown_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(grown_random);
  };
  const char* header_grown = std::getenv("KVD_FEATURE_HEADER_GROWN");
  if ((header_grown == nullptr || std::string_view(header_grown) != "0") && !d.levels.empty() &&
      d.levels.back().reprinted && grown_pick(1, 100) <= 40)
    for (int r = 0; r < d.rows; ++r) d.header_grown.push_back(grown_pick(0, 3) == 0 ? 0 : grown_pick(1, 40));
  // Inner group levels starting new pages, from a stream of their own.
  std::mt19937 new_page_random(seed ^ 0x4cf5ad43U);
  for (size_t i = 1; i < d.levels.size(); ++i)
    d.levels[i].start_new_page = std::uniform_int_distribution<int>(1, 100)(new_page_random) <= 10;
  DrawTotals(seed, d);
  // The file cache, from a stream of its own.
  std::mt19937 file_cache_random(seed ^ 0x3c6ef372U);
  d.file_cache = std::uniform_int_distribution<int>(1, 100)(file_cache_random) <= 25;
  DrawKeptBand(seed, d);
  DrawPageColumns(seed, d);
  // The subreport's Left, from a stream of its own, where the
  // row's band column (as the page columns leave it) has room right of
  // its rows.
  std::mt19937 left_random(seed ^ 0x2f6b4a19U);
  auto left_pick = [&left_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(left_random);
  };
  const auto left_room = static_cast<int>(d.SlotWidth() - std::min<Extended>(d.SlotWidth(), 100));
  if (d.subreport > 0 && left_room >= 1 && left_pick(1, 100) <= 40) d.subreport_left = left_pick(1, left_room);
  return d;
}

// A third page column, and a gap an event leaves below a reprinted group
// header in a page column after the first, each from a stream of its own.
void DrawPageColumns(unsigned seed, Design& d) {
  std::mt19937 three_random(seed ^ 0xb33db3d5U);
  if (d.columns == 2 && std::uniform_int_distribution<int>(1, 100)(three_random) <= 35) d.columns = 3;
  std::mt19937 random(seed ^ 0x1b88450bU);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  std::vector<int> reprinted_levels;
  for (size_t i = 0; i < d.levels.size(); ++i)
    if (d.levels[i].reprinted) reprinted_levels.push_back(static_cast<int>(i));
  if (d.columns < 2 || reprinted_levels.empty() || pick(1, 100) > 40) return;
  d.header_gap_level = reprinted_levels[static_cast<size_t>(pick(0, static_cast<int>(reprinted_levels.size()) - 1))];
  // As the row's gap: mostly leaving room for a row below the headers of
  // an empty column, now and then not.
  Extended reprinted = d.header_reprinted ? d.header : 0;
  for (const GroupLevel& g : d.levels) reprinted += g.reprinted ? g.header : 0;
  const auto empty = static_cast<int>(d.Room() - d.page_header - reprinted - d.row);
  d.header_gap = pick(10, std::max(10, empty + static_cast<int>(d.row)));
}

// A grouped band kept together, its groups' headers reprinted, whose rows
// nearly fill the first page and whose footer kept with the last row does
// not fit below them, from a stream of its own.
void DrawKeptBand(unsigned seed, Design& d) {
  std::mt19937 random(seed ^ 0x5851f42dU);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  if (d.levels.empty() || d.endless || pick(1, 100) > 12) return;
  d.row_kept = true;
  d.keep_footer = true;
  d.footer = pick(20, 60);
  // Rows of a height known here: not grown by their text or an event, not
  // side by side, nor starting pages. Half of them, from a stream of their
  // own, keep what is reckoned below: their child, details and subreport
  // rows, the script growing the inner group header, footers hidden for a
  // group of one row.
  std::mt19937 more_random(seed ^ 0x7c3e9a51U);
  // (KVD_FEATURE_OFF=keptmore draws them all without, as before.)
  const bool more = std::uniform_int_distribution<int>(1, 100)(more_random) <= 50 && !OffRequested("keptmore");
  d.stretched = false;
  std::fill(d.lines.begin(), d.lines.end(), 1);
  d.long_row = d.tall_row = d.gap_row = -1;
  d.band_columns = 1;
  d.row_new_page = false;
  if (!more) {
    d.detail = d.child = 0;
    std::fill(d.details.begin(), d.details.end(), 0);
    d.subreport = 0;
    d.inner_drill = false;
    std::fill(d.inner_rows.begin(), d.inner_rows.end(), 0);
    d.header_grown.clear();
  }
  d.drill = pick(1, 100) <= 25;
  Extended used = (d.header_on_first ? d.page_header : 0) + d.title + d.header;
  for (int r = 0; r < d.rows; ++r) {
    const auto row = static_cast<size_t>(r);
    const int inner = d.subreport > 0 ? d.inner_rows[row] : 0;
    used += d.child + d.detail * d.details[row] + inner * (d.inner + 12 * d.nested_rows) +
            (d.inner_drill && inner > 0 ? 10 : 0);
  }
  const size_t first_level = kLevels.size() - d.levels.size();
  for (size_t i = 0; i < d.levels.size(); ++i) {
    GroupLevel& g = d.levels[i];
    g.reprinted = g.reprinted || pick(1, 100) <= 75;
    // (The first level starts pages of numbers of their own.)
    g.start_new_page = g.start_new_page && i == 0 && d.page_numbers == 2;
    g.hide_if_single = g.hide_if_single && more;
    const size_t level = first_level + i;
    for (int r = 0; r < d.rows; ++r) {
      const auto row = static_cast<size_t>(r);
      const bool first = r == 0 || d.group_of[row - 1][level] != d.group_of[row][level];
      const bool last = r + 1 == d.rows || d.group_of[row + 1][level] != d.group_of[row][level];
      if (first) used += g.header + (i + 1 == d.levels.size() && !d.header_grown.empty() ? d.header_grown[row] : 0);
      if (last && g.footer && !(g.hide_if_single && first)) used += 15;
    }
  }
  // The last row fits, the footer does not (rows no lower than drawn).
  const int rows_room = static_cast<int>(d.Room() - used) - pick(0, static_cast<int>(d.footer) - 1);
  if (rows_room >= 15 * d.rows) d.row = rows_room / d.rows;
}

// The nested subreport on its row, the summary's total and page numbers,
// from a stream of their own.
void DrawTotals(unsigned seed, Design& d) {
  std::mt19937 random(seed ^ 0x2545f491U);
  auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };
  d.nested_on_parent = chance(50) && d.nested_rows > 0;
  d.summary_total = chance(60) && d.summary > 0;
  if (chance(60) && d.page_footer > 0 && d.double_pass) {
    d.page_numbers = !d.levels.empty() && chance(50) ? 2 : 1;
    if (d.page_numbers == 2) d.levels[0].start_new_page = true;
    // Room for the numbers below the counts.
    d.page_footer += 15;
  }
}

// Whether drill-down leaves the row's innermost group folded.
bool FoldedGroup(const Design& d, int row) {
  if (!d.drill) return false;
  const int group = d.group_of[static_cast<size_t>(row)][2] + 1;
  const bool expanded = d.drill_toggled.count(group) > 0;
  return d.expand_drill ? expanded : !expanded;
}

// The features a design draws, by the names LeaveOut takes.
std::set<std::string> Drawn(const Design& d) {
  std::set<std::string> out;
  const auto add = [&out](bool drawn, const char* name) {
    if (drawn) out.insert(name);
  };
  add(d.row_anchor, "anchor");
  add(d.vertical_cells > 0, "vertical");
  add(d.subreport == 1, "subreport");
  add(d.subreport == 2, "parent");
  add(d.subreport > 0 && d.nested_rows > 0, "nested");
  add(d.subreport > 0 && d.subreport_left > 0, "subleft");
  add(d.band_columns > 1, "columns");
  add(d.gap_row >= 0, "gap");
  add(d.columns > 1, "pagecolumns");
  add(d.columns > 2, "threecolumns");
  add(d.columns > 1 && d.header_gap_level >= 0, "headergap");
  add(d.drill, "drill");
  bool folded = false;
  for (int r = 0; r < d.rows && !folded; ++r) folded = FoldedGroup(d, r);
  add(folded, "folded");
  add(d.long_row >= 0, "long");
  add(d.tall_row >= 0, "tall");
  add(d.allow_split, "split");
  add(d.stretched, "stretched");
  add(d.row_kept || d.keep_header || d.keep_footer || d.keep_child, "keep");
  for (const GroupLevel& g : d.levels) {
    add(g.kept, "keep");
    add(g.reprinted, "reprint");
    add(g.start_new_page, "newpage");
    add(g.outline, "outline");
  }
  add(std::any_of(d.levels.begin() + (d.levels.empty() ? 0 : 1), d.levels.end(),
                  [](const GroupLevel& g) { return g.start_new_page; }),
      "innernewpage");
  add(d.levels.size() == 3, "threelevels");
  add(d.header_reprinted, "reprint");
  add(d.row_new_page, "newpage");
  add(d.footer_sub_rows > 0, "footersub");
  add(d.endless, "endless");
  add(d.second_rows > 0 && !d.on_previous, "second");
  add(d.second_rows > 0 && d.on_previous, "previous");
  add(d.second_rows > 0 && d.second_endless, "secondendless");
  add(d.second_rows > 0 && d.second_columns > 1, "secondcolumns");
  add(d.second_rows > 0 && d.second_group > 0, "secondgroups");
  add(std::any_of(d.details.begin(), d.details.end(), [](int n) { return n > 0; }), "details");
  add(d.row_outline || d.inner_outline, "outline");
  add(d.page_outline, "pageoutline");
  add(d.column_footer > 0, "columnfooter");
  add(d.column_footer_sub_rows > 0, "columnfootersub");
  add(d.page_footer > 0, "pagefooter");
  add(d.page_header > 50, "tallheader");
  add(d.title > 40, "talltitle");
  add(!d.header_on_first || !d.footer_on_first || !d.footer_on_last, "firstlast");
  add(d.overlay == 1, "overlay");
  add(d.overlay == 2, "overlayontop");
  add(d.column_header > 0, "columnheader");
  add(d.margins != std::array<int, 4>{}, "margins");
  add(d.paper_height < 100, "smallpage");
  add(d.double_pass, "doublepass");
  add(d.paper_height < 40, "tinypage");
  add(d.long_row >= 0 && d.long_words > 150, "longtext");
  add(std::any_of(d.levels.begin(), d.levels.end(), [](const GroupLevel& g) { return g.hide_if_single; }),
      "hidesingle");
  add(!d.print_if_detail_empty && std::any_of(d.details.begin(), d.details.end(), [](int n) { return n == 0; }),
      "detailempty");
  add(d.inner_drill, "subdrill");
  add(d.suppressed, "suppress");
  add(!d.header_grown.empty(), "headergrown");
  add(d.subreport > 0 && d.nested_rows > 0 && d.nested_on_parent, "nestedparent");
  add(d.summary_total, "summarytotal");
  add(d.page_numbers > 0, "pagenumbers");
  add(d.page_numbers == 2, "logicalpages");
  add(d.file_cache, "filecache");
  return out;
}

// Features that can be left out by name, to narrow a fault down.
void LeaveOut(Design& d, const std::string& feature) {
  if (feature == "anchor") d.row_anchor = false;
  if (feature == "vertical") d.vertical_cells = 0;
  if (feature == "subreport") {
    d.subreport = 0;
    d.inner_drill = false;
  }
  if (feature == "parent" && d.subreport == 2) d.subreport = 1;
  if (feature == "nested") d.nested_rows = 0;
  if (feature == "subleft") d.subreport_left = 0;
  if (feature == "suppress") d.suppressed = false;
  if (feature == "columns") d.band_columns = 1;
  if (feature == "columns" || feature == "gap") d.gap_row = -1;
  if (feature == "pagecolumns") d.columns = 1;
  if (feature == "threecolumns") d.columns = std::min(d.columns, 2);
  if (feature == "pagecolumns" || feature == "reprint" || feature == "headergap") d.header_gap_level = -1;
  if (feature == "drill") d.drill = false;
  if (feature == "long") d.long_row = -1;
  if (feature == "tall") d.tall_row = -1;
  if (feature == "split") d.allow_split = false;
  if (feature == "stretched" || feature == "growing") {
    d.stretched = false;
    std::fill(d.lines.begin(), d.lines.end(), 1);
    d.long_row = -1;
  }
  if (feature == "growing") d.tall_row = -1;
  if (feature == "keep") {
    d.row_kept = d.keep_header = d.keep_footer = d.keep_child = false;
    for (GroupLevel& g : d.levels) g.kept = false;
  }
  if (feature == "reprint") {
    d.header_reprinted = false;
    for (GroupLevel& g : d.levels) g.reprinted = false;
    d.header_grown.clear();
  }
  if (feature == "newpage") {
    d.row_new_page = false;
    for (GroupLevel& g : d.levels) g.start_new_page = false;
  }
  if (feature == "footersub") d.footer_sub_rows = 0;
  if (feature == "endless") d.endless = false;
  if (feature == "second") d.second_rows = 0;
  if (feature == "previous") d.on_previous = false;
  if (feature == "secondendless") d.second_endless = false;
  if (feature == "secondcolumns") d.second_columns = 1;
  if (feature == "secondgroups") d.second_group = 0;
  if (feature == "details") std::fill(d.details.begin(), d.details.end(), 0);
  if (feature == "outline" || feature == "pageoutline") d.page_outline = false;
  if (feature == "outline") {
    d.row_outline = d.inner_outline = false;
    for (GroupLevel& g : d.levels) g.outline = false;
  }
  if (feature == "columnfooter" || feature == "footers") d.column_footer = d.second_column_footer = 0;
  if (feature == "columnfooter" || feature == "footers" || feature == "columnfootersub") d.column_footer_sub_rows = 0;
  if (feature == "footers") d.page_footer = d.second_page_footer = 0;
  if (feature == "pagefooter") d.page_footer = d.second_page_footer = 0;
  if (feature == "footers" || feature == "pagefooter") d.footer_sub_rows = 0;
  if (feature == "tallheader") d.page_header = std::min<Extended>(d.page_header, 50);
  if (feature == "talltitle") d.title = std::min<Extended>(d.title, 40);
  if (feature == "firstlast") d.header_on_first = d.footer_on_first = d.footer_on_last = true;
  if (feature == "overlay") d.overlay = 0;
  if (feature == "doublepass") d.double_pass = false;
  if (feature == "tinypage" && d.paper_height < 40) {
    d.paper_height = d.usual_paper_height;
    d.page_header = d.usual_header_and_title[0];
    d.title = d.usual_header_and_title[1];
  }
  if (feature == "longtext") d.long_words = std::min(d.long_words, 150);
  if (feature == "hidesingle")
    for (GroupLevel& g : d.levels) g.hide_if_single = false;
  if (feature == "detailempty") d.print_if_detail_empty = true;
  if (feature == "subdrill") d.inner_drill = false;
  if (feature == "headergrown") d.header_grown.clear();
  if (feature == "pagefooter" || feature == "footers") d.page_numbers = 0;
  if (feature == "nestedparent") d.nested_on_parent = false;
  if (feature == "summarytotal") d.summary_total = false;
  if (feature == "filecache") d.file_cache = false;
  if ((feature == "logicalpages" || feature == "newpage") && d.page_numbers == 2) d.page_numbers = 1;
  if ((feature == "pagenumbers" || feature == "doublepass") && d.page_numbers > 0) {
    d.page_numbers = 0;
    d.page_footer -= 15;
  }
}

// KVD_FEATURE_OFF=<feature>,... leaves features out.
void LeaveOutRequested(Design& d) {
  const char* features = std::getenv("KVD_FEATURE_OFF");
  if (features == nullptr) return;
  std::istringstream in(features);
  for (std::string feature; std::getline(in, feature, ',');)
    if (!feature.empty()) LeaveOut(d, feature);
}

bool OffRequested(const std::string& feature) {
  const char* features = std::getenv("KVD_FEATURE_OFF");
  std::istringstream in(features != nullptr ? features : "");
  for (std::string named; std::getline(in, named, ',');)
    if (named == feature) return true;
  return false;
}

}  // namespace report::engine_test::layout_features
