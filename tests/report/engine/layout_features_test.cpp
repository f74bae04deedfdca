// Random reports of every band feature, checked against the rules any
// layout must keep rather than against exact places. Each seed draws a page
// (25 to 100 mm, margins, one or two page columns, endless height), an
// overlay under or on top, a page header (tall, or left off the first
// page), a title (tall, before or after the header), a column header,
// column and page footers counting the rows (the page footer also a running
// total, left off the first or last page, grown by a subreport printed on
// it; the column footer grown by one too, whose rows the page footer
// counts), a summary, the rows' header (reprinted, kept with the first row), up
// to three group levels (kept, reprinted, outlined, with footers, the
// outer one starting new pages, the inner one folded or unfolded by
// drill-down, footers left off for a group of one row, the inner one
// reprinted and made taller by the script with each row, on request), rows (stretched by
// up to ten lines, one long word-wrapped text of up to 600 words, tall
// rows split or not, kept together, with their child, starting new pages,
// in columns of their own, outlined, with anchors, left out when they have
// no details),
// cells of vertical bands to the right of each row, subreports (nested, or
// printed on their row, with a drill-down group named after the row, the
// rows' text then suppressing repeated values),
// details, the footer kept with the last row, a second page (endless or
// not) printed on the previous page's room, a single or double pass, and an
// outline entry for every page.
// Drawn apart (DrawTotals): the nested subreport printed on its row too, a
// summary showing a total, page numbers in the page footer (double pass),
// the outer group level numbering its pages anew.
//
// The checks: every row, text line, cell, subreport and detail row printed
// exactly once and in order; no band or object below the top of the
// footers that print on its page or past the printable area; the page
// footer on every page but those it is left off; an endless page as tall
// as what it holds, its footers at its bottom; a column footer right below
// what printed above it in its column; every footer total the
// count of the rows whose first part printed on its page, column or group
// (and of the rows' subreport rows: those printed on their row with the
// row, those below it where they print),
// a group footer calculated on the last row printed in its group; a kept
// group's header in the page column of its first row;
// every outline entry and anchor where its row's first part printed,
// nested under its row or group (or under the entry of the page it went
// on, when the page has one and its row or group began on an earlier
// one); no text printed over another band's text; every page with the
// paper and all four margins designed, holding more than the bands
// printed on every page; the
// prepared-report file brings back the same pages (every object's place,
// size and text), outline and anchors.
// And for those drawn apart: a nested subreport's rows in the band they
// print on, the summary's count and sum those of the rows printed, each
// page numbered among all and among the pages of its outer group.
//
// Seeds 1..kSeeds and kPairSeeds run in the suite (about 15 s under the
// sanitizers) and together draw every feature; KVD_FEATURE_SEEDS=<first>:<count> runs
// others, KVD_FEATURE_DUMP=1 prints the prepared bands and outline,
// KVD_FEATURE_BRIEF=1 prints one "(n faults)" line per failing seed and
// goes on,
// KVD_FEATURE_OFF=<feature>,... leaves features out to narrow a fault down,
// KVD_FEATURE_KEPT_HEADERS=0 leaves the kept-header check out,
// KVD_FEATURE_HEADER_GROWN=1 also draws the script growing the reprinted
// inner group header with each row, KVD_FEATURE_EMPTY_PAGES=0 leaves out
// the check that every page holds more than the bands printed on every
// page, KVD_FEATURE_LOGICAL_PAGES=0 leaves out the check of the page
// numbers of groups numbered anew,
// KVD_FEATURE_TALLY=1 only lists each seed's features and counts them and
// their pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/model/shape_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

constexpr int kSeeds = 60;
// Run after 1..kSeeds: pairs of features those never draw.
constexpr unsigned kPairSeeds[] = {
    21235,  // a page header of 176 below a title of 149 on a 100 mm page
    22071,  // an endless page with an overlay on top, a group and rows in 2
            // band columns starting new pages
    456,    // three group levels under an overlay on top, rows with vertical
            // cells, in 2 page columns with the inner group folded
    2254,   // three group levels on an endless page below a page header of
            // 133, rows with vertical cells
    2200,   // a kept group carried along by a block of kept rows that moves
            // on twice, under a page's own outline entry
    3903,   // a block of kept rows carried by a kept group that held no
            // outline entry yet, moving on alone under a page's own entry
    15233,  // a row of band columns below a kept group moved onto a page
            // with its own outline entry, moving on whole from there
    38171,  // kept group headers moved onto a page with its own outline
            // entry below a reprinted header, the last row kept with its
            // footer that does not fit there: they stay, the footer goes
            // on alone
    26353,  // kept rows in 3 band columns starting new pages on an endless
            // page, below a row's gap
    7628,   // kept groups numbering their pages anew, a row with vertical
            // cells taller than any page
    649,    // a kept group header moved on alone at a break whose column
            // footer prints a subreport, its only row kept with the footer
    11954,  // the same with the page footer's subreport, in a double pass
};
constexpr Extended kEpsilon = 0.01;

// Group levels, outermost first: band name, condition field, outline
// field, footer name.
struct Level {
  const char16_t* header;
  const char16_t* field;
  const char16_t* outline;
  const char16_t* footer;
  Extended top;
};
constexpr std::array<Level, 3> kLevels{{{u"GO", u"O", u"OT", u"GOF", 62},
                                        {u"GM", u"P", u"PT", u"GMF", 66},
                                        {u"GH", u"G", u"GT", u"GF", 70}}};

struct GroupLevel {
  Extended header = 20;
  bool kept = false;
  bool reprinted = false;
  bool outline = false;
  bool footer = false;
  bool hide_if_single = false;  // the footer left out for a group of one row
  bool start_new_page = false;
};

// One drawn report.
struct Design {
  int paper_height = 100;  // mm
  // Before a page under 40 mm was drawn, with its page header and title.
  int usual_paper_height = 100;
  std::array<Extended, 2> usual_header_and_title{};
  std::array<int, 4> margins{};
  int columns = 1;
  bool endless = false;
  int overlay = 0;  // 0: none, 1: under the page, 2: on top
  Extended overlay_height = 0;
  Extended page_header = 0;
  bool header_on_first = true;
  Extended title = 0;
  bool title_before_header = true;
  Extended column_header = 0;
  Extended column_footer = 0;
  int column_footer_sub_rows = 0;  // rows of a subreport printed on the column footer
  Extended page_footer = 0;
  bool footer_on_first = true;
  bool footer_on_last = true;
  int footer_sub_rows = 0;  // rows of a subreport printed on the page footer
  Extended summary = 0;
  Extended header = 0;
  bool header_reprinted = false;
  bool keep_header = false;
  // Group levels used, innermost last (the last ones of kLevels).
  std::vector<GroupLevel> levels;
  // Per row: how much taller than designed the script makes the innermost
  // group header, reprinted, as it prints with that row (none: as designed).
  std::vector<Extended> header_grown;
  // Per row: its group at each of the three levels.
  std::vector<std::array<int, 3>> group_of;
  bool drill = false;  // drill-down on the innermost level
  bool expand_drill = false;
  std::set<int> drill_toggled;  // innermost groups named in the drill state
  // Rows without details left out (details drawn).
  bool print_if_detail_empty = true;
  int rows = 0;
  Extended row = 0;
  bool stretched = false;
  std::vector<int> lines;  // text lines per row
  int long_row = -1;       // the row with a long word-wrapped text
  int long_words = 0;
  int tall_row = -1;  // a row far taller than its design, with a tail text
  Extended tall = 0;
  bool allow_split = false;
  bool row_kept = false;
  bool row_outline = false;
  bool row_anchor = false;
  bool row_new_page = false;
  int band_columns = 1;
  // An event leaves a gap below this row of a band of columns: its row of
  // columns may end past the room and move on whole.
  int gap_row = -1;
  Extended gap = 0;
  Extended child = 0;
  bool keep_child = false;
  int vertical_cells = 0;  // cells of the vertical band per row
  Extended vertical_width = 0;
  int subreport = 0;  // 0: none, 1: below the row, 2: printed on it
  Extended inner = 0;
  std::vector<int> inner_rows;
  bool inner_outline = false;
  int nested_rows = 0;  // rows of a subreport inside the subreport's row
  // The rows' text suppressing repeated values: a row moving on to a new
  // page or column is calculated again.
  bool suppressed = false;
  // A drill-down group over each row's subreport rows, and the rows
  // whose group the drill state names.
  bool inner_drill = false;
  bool expand_inner_drill = false;
  std::set<int> inner_toggled;
  Extended detail = 0;
  std::vector<int> details;
  Extended footer = 0;
  bool keep_footer = false;
  // A second page printed on the previous page's room.
  int second_rows = 0;
  bool on_previous = false;
  Extended second_column_footer = 0;
  Extended second_page_footer = 0;
  bool second_endless = false;
  bool double_pass = false;
  bool page_outline = false;  // an outline entry for every page
  // The subreport inside the subreport's row printed on its row too.
  bool nested_on_parent = false;
  // The summary shows the count and the sum of the rows' numbers.
  bool summary_total = false;
  // The page footer shows [Page#]/[TotalPages#] (double pass), and with 2
  // [Page]/[TotalPages] too, the outer group level (starting new pages)
  // numbering its pages anew.
  int page_numbers = 0;

  [[nodiscard]] Extended PageHeight() const { return (paper_height - margins[1] - margins[3]) * qv01cm; }
  [[nodiscard]] Extended PageWidth() const { return (100 - margins[0] - margins[2]) * qv01cm; }
  [[nodiscard]] Extended ColumnWidth() const { return PageWidth() / columns; }
  [[nodiscard]] Extended SlotWidth() const { return ColumnWidth() / band_columns; }
  [[nodiscard]] Extended ColumnFooterRoom() const { return column_footer + column_footer_sub_rows * 15; }
  [[nodiscard]] Extended FooterRoom() const {
    return page_footer + (footer_sub_rows > 0 ? footer_sub_rows * 15 : 0) + ColumnFooterRoom();
  }
  [[nodiscard]] Extended Room() const { return PageHeight() - FooterRoom() - column_header; }
  // A page header that leaves no room for a band ends the run with an
  // error naming it; one that leaves less than a row, or a title or the
  // headers reprinted with it, may do the same, and so may one left off
  // the first page (a report of one page never prints it).
  // The second page's own footers may leave less room than its 20 px
  // rows: they split as any row taller than the page, or end the run.
  // An overlay taller than a page that does not grow ends the run too.
  [[nodiscard]] bool NoRoom() const {
    return !endless && ((header_on_first && page_header > 0 && page_header >= Room()) ||
                        (overlay > 0 && overlay_height > PageHeight()));
  }
  [[nodiscard]] bool LittleRoom() const {
    Extended reprinted = header_reprinted ? header : 0;
    for (const GroupLevel& g : levels) reprinted += g.reprinted ? g.header : 0;
    if (!header_grown.empty()) reprinted += *std::max_element(header_grown.begin(), header_grown.end());
    return (!endless && page_header + std::max(title, reprinted) + 60 > Room()) ||
           (second_rows > 0 && PageHeight() - second_column_footer - second_page_footer < 20 - kEpsilon);
  }

  // Whether a row prints at all: with PrintIfDetailEmpty off a row
  // without details is left out.
  [[nodiscard]] bool Present(int row) const {
    return print_if_detail_empty || detail == 0 || details[static_cast<size_t>(row)] > 0;
  }
  // The number the engine gives a present row (its LineThrough), from 1.
  [[nodiscard]] int LineThrough(int row) const {
    int n = 0;
    for (int r = 0; r <= row; ++r) n += Present(r) ? 1 : 0;
    return n;
  }
  // The number of an innermost group among those that print, from 1; 0
  // for a group whose rows are all left out.
  [[nodiscard]] int GroupLine(int group) const {
    int n = 0;
    int last = -1;
    for (int r = 0; r < rows; ++r) {
      const int g = group_of[static_cast<size_t>(r)][2];
      if (!Present(r) || g == last) continue;
      last = g;
      ++n;
      if (g == group) return n;
    }
    return 0;
  }

  [[nodiscard]] std::string Describe() const {
    std::ostringstream out;
    out << "paper " << paper_height << " mm, margins " << margins[0] << " " << margins[1] << " " << margins[2]
        << " " << margins[3] << ", columns " << columns << (endless ? ", endless" : "");
    if (overlay > 0) out << ", overlay " << overlay_height << (overlay == 2 ? " on top" : " under");
    if (page_header > 0) out << ", page header " << page_header << (header_on_first ? "" : " not first");
    if (title > 0) out << ", title " << title << (title_before_header ? " first" : "");
    if (column_header > 0) out << ", column header " << column_header;
    if (column_footer > 0)
      out << ", column footer " << column_footer
          << (column_footer_sub_rows > 0 ? " with subreport rows " + std::to_string(column_footer_sub_rows) : "");
    if (page_footer > 0)
      out << ", page footer " << page_footer << (footer_on_first ? "" : " not first")
          << (footer_on_last ? "" : " not last") << (footer_sub_rows > 0 ? " with subreport rows " : "")
          << (footer_sub_rows > 0 ? std::to_string(footer_sub_rows) : "");
    if (summary > 0) out << ", summary " << summary;
    if (header > 0) out << ", header " << header << (header_reprinted ? " reprinted" : "") << (keep_header ? " kept" : "");
    for (size_t i = 0; i < levels.size(); ++i) {
      const GroupLevel& g = levels[i];
      out << ", group level " << i << " " << g.header << (g.kept ? " kept" : "") << (g.reprinted ? " reprinted" : "")
          << (g.outline ? " outlined" : "") << (g.footer ? " footer" : "") << (g.hide_if_single ? " hidden single" : "")
          << (g.start_new_page ? " new page" : "");
    }
    if (!header_grown.empty()) out << ", inner group header grown by the script";
    if (drill) out << ", drill-down" << (expand_drill ? " expanded" : "") << " toggled " << drill_toggled.size();
    out << ", rows " << rows << " of " << row << (stretched ? " stretched" : "") << (allow_split ? " split" : "")
        << (row_kept ? " kept" : "") << (row_outline ? " outlined" : "") << (row_anchor ? " anchored" : "")
        << (row_new_page ? " new page" : "");
    if (band_columns > 1) out << " in " << band_columns << " columns";
    if (gap_row >= 0) out << ", gap " << gap << " below row " << gap_row + 1;
    if (long_row >= 0) out << ", row " << long_row + 1 << " of " << long_words << " words";
    if (tall_row >= 0) out << ", row " << tall_row + 1 << " tall " << tall;
    if (child > 0) out << ", child " << child << (keep_child ? " kept" : "");
    if (vertical_cells > 0) out << ", " << vertical_cells << " vertical cells of " << vertical_width;
    if (subreport > 0)
      out << ", subreport " << (subreport == 2 ? "on parent " : "") << inner << (inner_outline ? " outlined" : "")
          << (nested_rows > 0 ? " nested " + std::to_string(nested_rows) : "")
          << (inner_drill ? ", drill-down" : "") << (inner_drill && expand_inner_drill ? " expanded" : "")
          << (inner_drill ? " toggled " + std::to_string(inner_toggled.size()) : "");
    if (suppressed) out << ", repeated values suppressed";
    if (detail > 0) out << ", details of " << detail << (print_if_detail_empty ? "" : " or left out");
    if (footer > 0) out << ", footer " << footer << (keep_footer ? " kept" : "");
    if (second_rows > 0)
      out << ", second page " << second_rows << " rows" << (on_previous ? " on previous" : "")
          << (second_endless ? " endless" : "") << " cf " << second_column_footer << " pf " << second_page_footer;
    if (double_pass) out << ", double pass";
    if (page_outline) out << ", page outlined";
    if (nested_on_parent) out << ", nested on parent";
    if (summary_total) out << ", summary total";
    if (page_numbers > 0) out << (page_numbers == 2 ? ", logical page numbers" : ", page numbers");
    return out.str();
  }
};

void DrawTotals(unsigned seed, Design& d);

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
    g.start_new_page = i == 0 && chance(15);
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
  // The script growing the reprinted innermost group header, so too; on
  // request (KVD_FEATURE_HEADER_GROWN=1).
  std::mt19937 grown_random(seed ^ 0x61c88647U);
  auto grown_pick = [&grown_random](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(grown_random);
  };
  if (std::getenv("KVD_FEATURE_HEADER_GROWN") != nullptr && !d.levels.empty() && d.levels.back().reprinted &&
      grown_pick(1, 100) <= 40)
    for (int r = 0; r < d.rows; ++r) d.header_grown.push_back(grown_pick(0, 3) == 0 ? 0 : grown_pick(1, 40));
  DrawTotals(seed, d);
  return d;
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
  add(d.band_columns > 1, "columns");
  add(d.gap_row >= 0, "gap");
  add(d.columns > 1, "pagecolumns");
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
  add(d.levels.size() == 3, "threelevels");
  add(d.header_reprinted, "reprint");
  add(d.row_new_page, "newpage");
  add(d.footer_sub_rows > 0, "footersub");
  add(d.endless, "endless");
  add(d.second_rows > 0 && !d.on_previous, "second");
  add(d.second_rows > 0 && d.on_previous, "previous");
  add(d.second_rows > 0 && d.second_endless, "secondendless");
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
  if (feature == "suppress") d.suppressed = false;
  if (feature == "columns") d.band_columns = 1;
  if (feature == "columns" || feature == "gap") d.gap_row = -1;
  if (feature == "pagecolumns") d.columns = 1;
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

// A text object as printed: where its band lies and what it holds.
struct Printed {
  std::string band;
  std::string object;
  int page = 0;
  int column = 0;
  Extended top = 0;  // the object's top on the page
};

std::vector<std::string> Tokens(const String& text) {
  std::vector<std::string> out;
  std::istringstream in(platform::StringToUtf8(text));
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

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

class LayoutFeaturesTest : public EngineTest {
 protected:
  // The innermost group that drill-down leaves folded.
  static bool Folded(const Design& d, int row) { return FoldedGroup(d, row); }

  static std::string RowText(const Design& d, int row) {
    const std::string n = std::to_string(row + 1);
    std::string text = "r" + n;
    if (row == d.long_row) {
      for (int w = 1; w <= d.long_words; ++w) text += " r" + n + "." + std::to_string(w);
    } else {
      for (int l = 1; l < d.lines[static_cast<size_t>(row)]; ++l) text += "\r\nr" + n + "." + std::to_string(l);
    }
    return text;
  }

  template <typename T>
  T* Band(TqvxReportPage* page, const char16_t* name, Extended top, Extended height, Extended width) {
    auto* band = new T(page);
    band->SetName(name);
    band->SetBounds(0, top, width, height);
    return band;
  }

  static TqvxMemoView* Memo(TqvxComponent* parent, const String& name, const String& text, Extended left,
                            Extended top, Extended width, Extended height) {
    auto* memo = new TqvxMemoView(parent);
    memo->SetName(name);
    memo->SetBounds(left, top, width, height);
    memo->SetText(text);
    return memo;
  }

  // A page for a subreport: one band of `rows` rows whose text is `text`.
  TqvxReportPage* SubreportPage(const char16_t* page_name, const char16_t* band_name, const char16_t* memo_name,
                                const String& text, Extended height, int rows, Extended width) {
    auto* page = new TqvxReportPage(report_.get());
    page->SetName(page_name);
    auto* band = new TqvxMasterData(page);
    band->SetName(band_name);
    band->SetBounds(0, 10, width, height);
    band->SetRowCount(rows);
    Memo(band, memo_name, text, 0, 0, std::min<Extended>(width, 90), height);
    return page;
  }

  static TqvxSubreport* AddSubreport(TqvxBand* band, const char16_t* name, TqvxReportPage* page, Extended left,
                                     Extended top, bool on_parent) {
    auto* subreport = new TqvxSubreport(band);
    subreport->SetName(name);
    subreport->SetBounds(left, top, 90, 0);
    subreport->SetPrintOnParent(on_parent);
    subreport->SetPage(page);
    return subreport;
  }

  void Build(const Design& d) {
    NewReport();
    report_->EngineOptions()->SetDoublePass(d.double_pass);
    page_->SetPaperHeight(d.paper_height);
    page_->SetLeftMargin(d.margins[0]);
    page_->SetTopMargin(d.margins[1]);
    page_->SetRightMargin(d.margins[2]);
    page_->SetBottomMargin(d.margins[3]);
    page_->SetColumns(d.columns);
    page_->SetEndlessHeight(d.endless);
    page_->SetTitleBeforeHeader(d.title_before_header);
    if (d.page_outline) page_->SetOutlineText(u"'P'");
    const Extended width = d.ColumnWidth();
    const Extended slot = d.SlotWidth();
    const Extended text_width = std::min<Extended>(90, slot - 4);
    if (d.overlay > 0) {
      auto* overlay = Band<TqvxOverlay>(page_, u"OV", 0, d.overlay_height, d.PageWidth());
      overlay->SetPrintOnTop(d.overlay == 2);
      Memo(overlay, u"OverlayText", u"overlay", 0, 0, 60, d.overlay_height);
    }
    if (d.page_header > 0)
      Band<TqvxPageHeader>(page_, u"PH", 1, d.page_header, d.PageWidth())->SetPrintOnFirstPage(d.header_on_first);
    if (d.title > 0) Band<TqvxReportTitle>(page_, u"T", 5, d.title, d.PageWidth());
    if (d.column_header > 0) Band<TqvxColumnHeader>(page_, u"CH", 8, d.column_header, width);
    if (d.summary > 0) {
      auto* summary = Band<TqvxReportSummary>(page_, u"Sum", 400, d.summary, width);
      if (d.summary_total)
        Memo(summary, u"SumTotal", u"u[COUNT(M)] u[SUM(<Rows.\"N\">, M)]", 0, 0, text_width, 15);
    }
    if (d.header > 0) Band<TqvxHeader>(page_, u"MH", 50, d.header, width)->SetReprintOnNewPage(d.header_reprinted);
    const size_t first_level = kLevels.size() - d.levels.size();
    TqvxGroupHeader* innermost = nullptr;
    for (size_t i = 0; i < d.levels.size(); ++i) {
      const Level& level = kLevels[first_level + i];
      const GroupLevel& g = d.levels[i];
      auto* group = Band<TqvxGroupHeader>(page_, level.header, level.top, g.header, width);
      innermost = group;
      group->SetCondition(String(u"Rows.\"") + level.field + u"\"");
      group->SetKeepTogether(g.kept);
      group->SetReprintOnNewPage(g.reprinted);
      group->SetStartNewPage(g.start_new_page);
      group->SetResetPageNumbers(i == 0 && d.page_numbers == 2);
      if (g.outline) group->SetOutlineText(String(u"Rows.\"") + level.outline + u"\"");
      if (i + 1 == d.levels.size() && d.drill) {
        group->SetDrillDown(true);
        group->SetExpandDrillDown(d.expand_drill);
      }
      Memo(group, String(level.header) + u"Text", String(u"[Rows.\"") + level.outline + u"\"]", 0, 0, text_width,
           g.header);
      if (g.footer) {
        // The group's name as well: a footer is calculated on the last row
        // printed in its group.
        auto* footer = Band<TqvxGroupFooter>(page_, level.footer, 240 - level.top, 15, width);
        footer->SetHideIfSingleDataRecord(g.hide_if_single);
        Memo(footer, String(level.footer) + u"Count", String(u"[COUNT(M)] e[Rows.\"") + level.field + u"\"]", 0, 0,
             text_width, 15);
      }
    }
    // Drill-down groups are numbered among those that print.
    for (int g : d.drill_toggled)
      if (const int line = d.GroupLine(g - 1); line > 0) report_->DrillState()->Add(u"GH." + platform::IntToStr(line));

    auto* master = Band<TqvxMasterData>(page_, u"M", 110, d.row, width);
    master->SetDataSet(rows_.get());
    master->SetPrintIfDetailEmpty(d.print_if_detail_empty);
    master->SetAllowSplit(d.allow_split);
    master->SetKeepTogether(d.row_kept);
    master->SetKeepHeader(d.keep_header);
    master->SetKeepFooter(d.keep_footer);
    master->SetKeepChild(d.keep_child);
    master->SetStartNewPage(d.row_new_page);
    if (d.band_columns > 1) {
      master->SetColumns(d.band_columns);
      master->SetColumnWidth(slot);
      master->SetColumnGap(0);
      master->SetWidth(slot);
    }
    if (d.row_outline) master->SetOutlineText(u"Rows.\"NT\"");
    auto* cell = Memo(master, u"Cell", u"[Rows.\"T\"]", 0, 0,
                      d.vertical_cells > 0 ? std::min<Extended>(60, slot - 4) : text_width,
                      d.stretched ? 15 : d.row);
    // Never the same from row to row, but the row is calculated again
    // when it moves on.
    cell->SetSuppressRepeated(d.suppressed);
    if (d.stretched) {
      master->SetStretched(true);
      cell->SetStretchMode(smActualHeight);
      cell->SetWordWrap(true);
    }
    TqvxMemoView* tail = nullptr;
    // Below the cell: the shift tree is built before the row's event moves
    // the tail, so a tail over a growing cell stays where it was put.
    if (d.tall_row >= 0)
      tail = Memo(master, u"Tail", u"[Rows.\"Z\"]", 0, d.stretched ? std::max<Extended>(d.row - 12, 15) : d.row - 12,
                  std::min<Extended>(60, slot - 4), 12);
    if (d.vertical_cells > 0) {
      // No wider than a column of the rows' band: a cell that no page has
      // room for stays where it is, over the cells of the next column.
      const Extended vertical_width = std::min<Extended>(d.vertical_width, slot);
      Memo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, vertical_width - 4, 12);
      auto* vertical = Band<TqvxMasterData>(page_, u"V", 0, 300, vertical_width);
      vertical->SetVertical(true);
      // Over the rows' band only.
      vertical->SetBounds(100, 105, vertical_width, d.row + 10);
      vertical->SetRowCount(d.vertical_cells);
    }
    TqvxDataBand* inner = nullptr;
    TqvxSubreport* row_subreport = nullptr;
    if (d.subreport > 0) {
      TqvxReportPage* page = SubreportPage(u"Page2", u"Inner", u"InnerText", u"s[Rows.\"N\"]:[Line#]", d.inner, 1,
                                           std::min<Extended>(slot, 100));
      inner = static_cast<TqvxDataBand*>(page->FindObject(u"Inner"));
      if (d.inner_outline) inner->SetOutlineText(u"Line#");
      if (d.inner_drill) {
        // One group over the row's subreport rows, named after the row.
        auto* group = Band<TqvxGroupHeader>(page, u"IG", 0, 10, std::min<Extended>(slot, 100));
        group->SetCondition(u"'all'");
        group->SetDrillDown(true);
        group->SetExpandDrillDown(d.expand_inner_drill);
        Memo(group, u"IGText", u"i[Rows.\"N\"]", 0, 0, std::min<Extended>(slot, 100) - 4, 10);
        for (int r : d.inner_toggled)
          if (d.Present(r)) report_->DrillState()->Add(u"M." + platform::IntToStr(d.LineThrough(r)) + u".IG.1");
      }
      if (d.nested_rows > 0) {
        TqvxReportPage* nested = SubreportPage(u"Page3", u"Nested", u"NestedText", u"t[Rows.\"N\"]:[Line#]", 12,
                                               d.nested_rows, std::min<Extended>(slot, 100));
        inner->SetHeight(d.inner);
        AddSubreport(inner, u"Sub2", nested, 0, d.inner, d.nested_on_parent);
      }
      // Below the tail when it is designed at the row's bottom: a
      // subreport of no height at another object's top lies beside it, and
      // is not moved by the text growing above them.
      const Extended tail_top = tail != nullptr ? tail->Top() : 0;
      row_subreport = AddSubreport(master, u"Sub1", page, 0,
                                   tail != nullptr && tail_top >= d.row ? tail_top + 12 : d.row, d.subreport == 2);
    }
    if (d.child > 0) master->SetChild(Band<TqvxChild>(page_, u"C", 160, d.child, width));
    TqvxDataBand* detail = nullptr;
    if (d.detail > 0) {
      detail = Band<TqvxDetailData>(page_, u"D", 200, d.detail, width);
      // Known before the row prints: a row without details may be left out.
      details_ = std::make_unique<TqvxUserDataSet>(nullptr);
      details_->SetUserName(u"Details");
      details_->SetRangeEnd(reLast);
      details_eof_ = [this, d](platform::TObject*, bool& eof) {
        const auto row = std::min(static_cast<size_t>(rows_->RecNo()), static_cast<size_t>(d.rows - 1));
        eof = details_->RecNo() >= d.details[row];
      };
      details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
      report_->DataSets()->Add(details_.get());
      detail->SetDataSet(details_.get());
      Memo(detail, u"DetailText", u"d[Rows.\"N\"]:[Line#]", 0, 0, text_width, d.detail);
    }
    // The details' own footer, so that the next one is the rows'.
    if (d.detail > 0 && d.footer > 0) Band<TqvxFooter>(page_, u"DF", 221, 8, width);
    if (d.footer > 0)
      Memo(Band<TqvxFooter>(page_, u"MF", 250, d.footer, width), u"Total", u"[COUNT(M)] e[Rows.\"N\"]", 0, 0,
           text_width, d.footer);
    // With the rows of the rows' subreport counted too.
    const String counts = d.subreport > 0 ? u"[COUNT(M)] [COUNT(Inner)]" : u"[COUNT(M)]";
    if (d.column_footer > 0) {
      auto* footer = Band<TqvxColumnFooter>(page_, u"CF", 300, d.column_footer, width);
      Memo(footer, u"ColumnCount", counts, 0, 0, text_width, d.column_footer);
      if (d.column_footer_sub_rows > 0) {
        TqvxReportPage* page = SubreportPage(u"Page6", u"ColumnFooterRows", u"ColumnFooterText", u"c[Line#]", 15,
                                             d.column_footer_sub_rows, text_width);
        footer->SetStretched(true);
        AddSubreport(footer, u"Sub4", page, 0, d.column_footer, true);
      }
    }
    if (d.page_footer > 0) {
      auto* footer = Band<TqvxPageFooter>(page_, u"PF", 330, d.page_footer, d.PageWidth());
      footer->SetPrintOnFirstPage(d.footer_on_first);
      footer->SetPrintOnLastPage(d.footer_on_last);
      // With the rows of the column footers' subreport counted last.
      Memo(footer, u"PageCount", d.column_footer_sub_rows > 0 ? counts + u" [COUNT(ColumnFooterRows)]" : counts, 0, 0,
           60, 15);
      // Left of the vertical band's cells, which cross every band.
      Memo(footer, u"PageRun", u"[COUNT(M,2)]", 62, 0, 36, 15);
      if (d.page_numbers > 0)
        Memo(footer, u"PageNumber",
             d.page_numbers == 2 ? u"n[Page#]/[TotalPages#] l[Page]/[TotalPages]" : u"n[Page#]/[TotalPages#]", 0,
             20, 98, 15);
      if (d.footer_sub_rows > 0) {
        TqvxReportPage* page =
            SubreportPage(u"Page4", u"FooterRows", u"FooterText", u"f[Line#]", 15, d.footer_sub_rows, 90);
        footer->SetStretched(true);
        AddSubreport(footer, u"Sub3", page, 200, d.page_footer, true);
      }
    }
    if (d.second_rows > 0) {
      auto* second = new TqvxReportPage(report_.get());
      second->SetName(u"Page5");
      second->SetPaperWidth(100);
      second->SetPaperHeight(d.paper_height);
      second->SetLeftMargin(d.margins[0]);
      second->SetTopMargin(d.margins[1]);
      second->SetRightMargin(d.margins[2]);
      second->SetBottomMargin(d.margins[3]);
      second->SetPrintOnPreviousPage(d.on_previous);
      second->SetEndlessHeight(d.second_endless);
      auto* rows = Band<TqvxMasterData>(second, u"Q", 40, 20, d.PageWidth());
      rows->SetRowCount(d.second_rows);
      Memo(rows, u"SecondText", u"q[Line#]", 0, 0, 90, 20);
      if (d.second_column_footer > 0)
        Memo(Band<TqvxColumnFooter>(second, u"CF2", 300, d.second_column_footer, d.PageWidth()), u"SecondColumnCount",
             u"[COUNT(Q)]", 0, 0, 90, d.second_column_footer);
      if (d.second_page_footer > 0)
        Memo(Band<TqvxPageFooter>(second, u"PF2", 330, d.second_page_footer, d.PageWidth()), u"SecondPageCount",
             u"[COUNT(Q)]", 0, 0, 90, 15);
    }

    rows_->SetRangeEndCount(d.rows);
    row_value_ = [this, d](const String& field, Variant& value) {
      const auto row = std::min(static_cast<size_t>(rows_->RecNo()), static_cast<size_t>(d.rows - 1));
      const std::array<int, 3>& group = d.group_of[row];
      if (field == u"N") value = Variant(static_cast<int>(row) + 1);
      if (field == u"NT") value = Variant(String(u"r") + platform::IntToStr(static_cast<int>(row) + 1));
      if (field == u"O") value = Variant(group[0]);
      if (field == u"P") value = Variant(group[1]);
      if (field == u"G") value = Variant(group[2]);
      if (field == u"OT") value = Variant(String(u"o") + platform::IntToStr(group[0]));
      if (field == u"PT") value = Variant(String(u"p") + platform::IntToStr(group[1]));
      if (field == u"GT") value = Variant(String(u"g") + platform::IntToStr(group[2]));
      if (field == u"T") value = Variant(platform::Utf8ToString(RowText(d, static_cast<int>(row))));
      if (field == u"Z")
        value = Variant(static_cast<int>(row) == d.tall_row
                            ? String(u"r") + platform::IntToStr(static_cast<int>(row) + 1) + u".z"
                            : String());
    };
    report_->OnBeforePrint = [this, d, master, inner, tail, row_subreport, innermost](TqvxReportComponent* sender) {
      if (!d.header_grown.empty() && sender == innermost) {
        // Printed or reprinted above the row to come.
        const auto row = std::min(static_cast<size_t>(rows_->RecNo()), static_cast<size_t>(d.rows - 1));
        innermost->SetHeight(d.levels.back().header + d.header_grown[row]);
      }
      if (sender != master) return;
      const auto row = static_cast<size_t>(rows_->RecNo());
      if (inner != nullptr) inner->SetRowCount(d.inner_rows[row]);
      const bool tall = static_cast<int>(row) == d.tall_row;
      master->SetHeight(tall ? d.tall : d.row);
      if (tail != nullptr) tail->SetTop((tall ? d.tall : d.row) - 12);
      // The subreport stays below the row the event makes taller, under
      // the tail it moved there (left above, its rows printed over it).
      if (tail != nullptr && row_subreport != nullptr) row_subreport->SetTop(tall ? d.tall : d.row);
      // Once, as a script does: a row calculated again calls it again.
      if (d.row_anchor && !report_->Engine()->SecondScriptCall())
        pages_->AddAnchor(u"a" + platform::IntToStr(static_cast<int>(row) + 1));
    };
    // Below a row that prints (a row a folded group hides leaves none).
    report_->OnAfterPrint = [this, d, master](TqvxReportComponent* sender) {
      if (sender == master && master->Visible() && rows_->RecNo() == d.gap_row)
        report_->Engine()->SetCurY(report_->Engine()->CurY() + d.gap);
    };
  }

  // What the prepared pages must show, stream by stream.
  static std::map<std::string, std::vector<std::string>> Expected(const Design& d, std::vector<int>& printed_rows) {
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
  std::vector<std::string> Check(const Design& d) {
    std::vector<std::string> faults;
    std::vector<int> printed_rows;
    const auto expected = Expected(d, printed_rows);
    std::map<std::string, std::vector<std::string>> streams;
    std::map<std::string, Printed> first_seen;  // by token
    // Each row's height: its parts added up.
    std::map<std::string, Extended> row_height;
    // Rows whose first part printed, by page and column.
    std::map<int, std::map<int, int>> rows_at;
    std::map<int, std::map<int, int>> second_rows_at;
    std::set<int> cell_pages;  // pages holding cells of vertical bands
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
    // The summary's top on the last page: the pages to its right that
    // cells ran onto end their column footer there too.
    std::optional<Extended> last_summary_top;
    for (int p = 0; p < pages; ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      const Extended height = (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * qv01cm;
      const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm;
      const Extended column_width = width / d.columns;
      // The paper and all four margins as designed (an endless page grows).
      const std::array<Extended, 4> margins{page->LeftMargin(), page->TopMargin(), page->RightMargin(),
                                            page->BottomMargin()};
      for (size_t m = 0; m < margins.size(); ++m)
        if (std::abs(margins[m] - d.margins[m]) > kEpsilon)
          faults.push_back("page " + std::to_string(p + 1) + " margin " + std::to_string(m) + " is " +
                           std::to_string(static_cast<double>(margins[m])) + " mm");
      // A page of the endless second page's own grows with it, as tall as
      // what it holds.
      bool second_own = d.second_endless && page->ObjectCount() > 0;
      Extended second_own_bottom = 0;
      for (int i = 0; i < page->ObjectCount() && second_own; ++i) {
        const TqvxComponent* band = page->ObjectAt(i);
        second_own = band->Name() == u"Q" || band->Name() == u"CF2" || band->Name() == u"PF2";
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
      const auto column_of = [&](Extended left) {
        return std::clamp(static_cast<int>(std::floor((left + 1) / column_width)), 0, d.columns - 1);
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
      const auto second_page = [](const std::string& name) { return name == "Q" || name == "CF2" || name == "PF2"; };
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
        const std::pair<bool, int> key{second_page(platform::StringToUtf8(band->Name())), column_of(band->Left())};
        column_footer_top[key] = std::min(column_footer_top.count(key) > 0 ? column_footer_top[key] : height,
                                          band->Top());
      }
      // A column footer follows what printed above it in its page column
      // or across the page (a kept block that moved on leaves no gap above
      // it, a row an event leaves a gap below ends below the gap); the
      // footers of an endless page end it. (Not on the pages to the right
      // that cells ran onto: their footers are where the row's page has
      // them.)
      for (int i = 0; i < page->ObjectCount() && d.vertical_cells == 0; ++i) {
        TqvxComponent* footer = page->ObjectAt(i);
        if (dynamic_cast<TqvxColumnFooter*>(footer) == nullptr) continue;
        const bool second = second_page(platform::StringToUtf8(footer->Name()));
        if (d.endless && !second) continue;
        const int column = column_of(footer->Left());
        Extended above = 0;
        for (int j = 0; j < page->ObjectCount(); ++j) {
          TqvxComponent* band = page->ObjectAt(j);
          if (j == i || dynamic_cast<TqvxPageFooter*>(band) != nullptr || dynamic_cast<TqvxOverlay*>(band) != nullptr ||
              band->Top() > footer->Top() - kEpsilon)
            continue;
          // The second page, of one column, begins below all that printed.
          if (second || column_of(band->Left()) == column || band->Width() > column_width + kEpsilon)
            above = std::max(above, band->Top() + band->Height() + (gap_part == std::pair{p, j} ? d.gap : 0));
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
        const int column = column_of(band->Left());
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
        const std::pair<bool, int> key{second_page(name), column};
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
        // An endless page ends with its footers: the page footer at its
        // bottom, the column footer right above it (or the summary). A page
        // footer left off the first or last page keeps its room.
        if (d.endless && !second_page(name) && (page_footer || column_footer)) {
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
          if (left < -kEpsilon || left + object->Width() > width + kEpsilon)
            faults.push_back(where + " " + object_name + " from " + std::to_string(static_cast<double>(left)) +
                             " to " + std::to_string(static_cast<double>(left + object->Width())) +
                             " past the paper's width " + std::to_string(static_cast<double>(width)));
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(object);
          if (memo == nullptr) continue;
          const std::vector<std::string> tokens = Tokens(memo->Text());
          if (page_footer || column_footer) {
            if (object_name == "PageRun") footers.back().running = tokens.empty() ? "" : tokens[0];
            if (object_name == "PageCount" || object_name == "ColumnCount" || object_name == "SecondPageCount" ||
                object_name == "SecondColumnCount")
              footers.push_back({name, p, column, tokens.empty() ? "" : tokens[0], "", tokens.size() > 1 ? tokens[1] : ""});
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
            if (stream == "v") cell_pages.insert(p);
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
    // The page footer on every page of the first template page but its
    // first or last when left off there; on none of the second's.
    if (d.page_footer > 0 && pages > 0) {
      int last = 0;
      for (int p = 0; p < pages; ++p)
        for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
          const String name = pages_->PageAt(p)->ObjectAt(i)->Name();
          if (name != u"Q" && name != u"CF2" && name != u"PF2") last = p;
        }
      for (int p = 0; p < pages; ++p) {
        const bool has = pages_with_footer.count(p) > 0 && [&] {
          for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i)
            if (pages_->PageAt(p)->ObjectAt(i)->Name() == u"PF") return true;
          return false;
        }();
        // Pages to the right that cells ran onto are first or last with
        // the page their rows printed on.
        const int home = home_of.count(p) > 0 ? home_of.at(p) : p;
        const int last_home = home_of.count(last) > 0 ? home_of.at(last) : last;
        const bool wanted =
            p <= last && !(home == 0 && !d.footer_on_first) && !(home == last_home && !d.footer_on_last);
        // A single page is both: left off the last, it may still print as
        // the first.
        if (has != wanted && !(last_home == 0 && home == 0 && !d.footer_on_last && d.footer_on_first))
          faults.push_back("page " + std::to_string(p + 1) + (has ? " has" : " lacks") + " the page footer");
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
        d.vertical_cells == 0 && d.gap_row < 0) {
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

    // Rows that start a new page start below the previous row's page.
    if (d.row_new_page) {
      for (size_t i = 1; i < printed_rows.size(); ++i) {
        const int r = printed_rows[i];
        const int before = printed_rows[i - 1];
        const bool first_in_group =
            !d.levels.empty() && d.group_of[static_cast<size_t>(r)][2] != d.group_of[static_cast<size_t>(before)][2];
        const std::string t = "r" + std::to_string(r + 1);
        const std::string b = "r" + std::to_string(before + 1);
        if (first_in_group || first_seen.count(t) == 0 || first_seen.count(b) == 0) continue;
        if (first_seen[t].page <= first_seen[b].page && !d.endless)
          faults.push_back(t + " on the page of " + b + " though it starts a new page");
      }
    }

    CheckOutline(d, first_seen, faults);
    if (d.row_anchor) {
      for (int r : printed_rows) {
        const std::string t = "r" + std::to_string(r + 1);
        TqvxXMLItem* anchor = pages_->FindAnchor(u"a" + platform::IntToStr(r + 1));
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
    CheckKeptHeaders(d, first_seen, row_height, faults);
    CheckNestedOnParent(d, faults);
    CheckSummaryTotal(d, printed_rows, faults);
    CheckPageNumbers(d, streams, first_seen, faults);
    return faults;
  }

  static int LastPresent(const Design& d) {
    int last = -1;
    for (int r = 0; r < d.rows; ++r)
      if (d.Present(r)) last = r;
    return last;
  }

  // Every text of the printed pages, as band name, page, its top and its
  // words.
  struct Text {
    std::string band;
    std::string object;
    int page;
    int band_index;
    Extended top;
    std::vector<std::string> tokens;
  };
  std::vector<Text> Texts() {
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
  void CheckNestedOnParent(const Design& d, std::vector<std::string>& faults) {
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
  void CheckSummaryTotal(const Design& d, const std::vector<int>& printed_rows, std::vector<std::string>& faults) {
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
  void CheckPageNumbers(const Design& d, std::map<std::string, std::vector<std::string>>& streams,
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
  static void CheckKeptHeaders(const Design& d, std::map<std::string, Printed>& first_seen,
                               const std::map<std::string, Extended>& row_height, std::vector<std::string>& faults) {
    const char* kept_headers = std::getenv("KVD_FEATURE_KEPT_HEADERS");
    const std::string_view mode = kept_headers != nullptr ? kept_headers : "1";
    if (d.endless || mode == "0") return;
    const bool every_row = mode != "2";
    const size_t first_level = kLevels.size() - d.levels.size();
    Extended reprinted = d.header_reprinted ? d.header : 0;
    for (const GroupLevel& g : d.levels) reprinted += g.reprinted ? g.header : 0;
    const Extended room_designed = d.PageHeight() - d.FooterRoom() - d.column_header - d.page_header - reprinted;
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
      // A row made tall by its event prints no part for the gap above its
      // tail.
      Extended need = row_height.count(row) > 0 ? row_height.at(row) : 0;
      if (r == d.tall_row) need = std::max(need, d.tall);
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
          Extended height = row_height.count(beside) > 0 ? row_height.at(beside) : 0;
          if (q == d.tall_row) height = std::max(height, d.tall);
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

  // Every entry where the token it names first printed, under its parent:
  // a row under its innermost outlined group, a group under the next
  // outlined one out, a subreport row under its row. With an entry for
  // every page, the pages' entries "P" at the root, in order, each holding
  // the entries on its page (or, added as a row ended, on an earlier one):
  // a parent begun under an earlier page's entry holds nothing there.
  void CheckOutline(const Design& d, std::map<std::string, Printed>& first_seen, std::vector<std::string>& faults) {
    TqvxCustomOutline* outline = pages_->Outline();
    std::vector<std::string> path;
    std::multiset<std::string> seen;
    // The page entry each token's entry lies under, counted from 0.
    std::map<std::string, int> under_page;
    int page_entry = -1;
    int page_entry_page = -1;
    std::function<void()> walk = [&] {
      const int count = outline->Count();
      for (int i = 0; i < count; ++i) {
        const auto [text, page, top] = OutlineEntryAt(outline, i);
        if (d.page_outline && path.empty()) {
          const std::string where = "outline " + text + "@" + std::to_string(page) + "," + std::to_string(top);
          if (text != "P") {
            faults.push_back(where + " at the root, under no page");
          } else {
            if (top != 0 || page <= page_entry_page) faults.push_back(where + ": not the top of a page after the last");
            ++page_entry;
            page_entry_page = page;
            path.emplace_back("P");
            outline->LevelDown(i);
            walk();
            outline->LevelUp();
            path.pop_back();
            continue;
          }
        }
        std::string token = text;
        std::string parent_token;
        if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0])) != 0) {
          // A subreport row: under its row when that is outlined, else
          // where its row would be; found by its row's entry or its place.
          std::string row = !path.empty() && path.back()[0] == 'r' ? path.back().substr(1) : "";
          if (row.empty()) {
            // Rows in two page columns print alike at one top (the outline
            // holds no left): take the first such row not yet entered.
            int best = -1;
            for (const auto& [t, printed] : first_seen) {
              const size_t colon = t.find(':');
              if (t[0] == 's' && colon != std::string::npos && t.substr(colon + 1) == text && printed.page == page &&
                  std::lround(static_cast<double>(printed.top)) == top && seen.count(t) == 0) {
                const int n = std::atoi(t.c_str() + 1);
                if (best < 0 || n < best) best = n;
              }
            }
            if (best >= 0) row = std::to_string(best);
          }
          token = "s" + (row.empty() ? "?" : row) + ":" + text;
          if (d.row_outline && !row.empty()) parent_token = "r" + row;
        }
        seen.insert(token);
        const std::string where = "outline " + token + "@" + std::to_string(page) + "," + std::to_string(top);
        auto found = first_seen.find(token);
        if (found == first_seen.end()) {
          faults.push_back(where + ": nothing printed");
        } else {
          const std::string want = std::to_string(found->second.page) + "," +
                                   std::to_string(std::lround(static_cast<double>(found->second.top)));
          if (std::to_string(page) + "," + std::to_string(top) != want)
            faults.push_back(where + ", printed at " + want);
        }
        // The parent it should have.
        std::string want_parent;
        if (!parent_token.empty()) {
          want_parent = parent_token;
        } else {
          const size_t first_level = kLevels.size() - d.levels.size();
          int row = -1;
          int level = 3;
          if (token[0] == 'r' || token[0] == 's') row = std::atoi(token.c_str() + 1) - 1;
          if (token[0] == 'o' || token[0] == 'p' || token[0] == 'g') level = token[0] == 'o' ? 0 : token[0] == 'p' ? 1 : 2;
          const int group = std::atoi(token.c_str() + 1);
          if (row < 0 && level < 3) {
            for (int r = 0; r < d.rows; ++r)
              if (d.group_of[static_cast<size_t>(r)][static_cast<size_t>(level)] == group) {
                row = r;
                break;
              }
          }
          for (int l = level - 1; l >= static_cast<int>(first_level) && row >= 0; --l) {
            if (d.levels[static_cast<size_t>(l) - first_level].outline) {
              want_parent = std::string(1, "opg"[l]) +
                            std::to_string(d.group_of[static_cast<size_t>(row)][static_cast<size_t>(l)]);
              break;
            }
          }
        }
        // A parent under an earlier page's entry gives way to the page's.
        const auto on_this_page = [&](const std::string& wanted) {
          const auto found_page = under_page.find(wanted);
          return !wanted.empty() && found_page != under_page.end() && found_page->second == page_entry;
        };
        if (d.page_outline && !on_this_page(want_parent)) want_parent = "P";
        if (d.page_outline && !parent_token.empty() && !on_this_page(parent_token)) parent_token = "P";
        if (d.page_outline) {
          under_page[token] = page_entry;
          // An entry added as its row ended, over breaks, may lie under
          // a later page's entry; never under an earlier one's.
          if (page > page_entry_page)
            faults.push_back(where + " under the entry of page " + std::to_string(page_entry_page));
        }
        const std::string parent = path.empty() ? "" : path.back();
        if (parent != want_parent && parent_token.empty())
          faults.push_back(where + " under '" + parent + "', not '" + want_parent + "'");
        if (!parent_token.empty() && parent != parent_token)
          faults.push_back(where + " under '" + parent + "', not its row");
        path.push_back(token);
        outline->LevelDown(i);
        walk();
        outline->LevelUp();
        path.pop_back();
      }
    };
    outline->LevelRoot();
    walk();
    // Every printed row and group outlined once.
    for (const auto& [token, printed] : first_seen) {
      const char kind = token[0];
      bool wanted = false;
      if (kind == 'r' && token.find('.') == std::string::npos) wanted = d.row_outline;
      if (kind == 's') wanted = d.inner_outline;
      const size_t first_level = kLevels.size() - d.levels.size();
      for (size_t l = first_level; l < kLevels.size(); ++l)
        if (kind == "opg"[l] && printed.object == printed.band + "Text") wanted = d.levels[l - first_level].outline;
      if (wanted && seen.count(token) != 1)
        faults.push_back("outline holds " + token + " " + std::to_string(seen.count(token)) + " times");
    }
  }

  // Every prepared page as the file must bring it back: its paper and
  // margins, and every object's place, size and text.
  std::vector<std::string> Geometry() {
    std::vector<std::string> out;
    const auto number = [](Extended v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
      return std::string(text);
    };
    std::function<void(TqvxComponent*, int)> walk = [&](TqvxComponent* c, int depth) {
      for (int i = 0; i < c->ObjectCount(); ++i) {
        TqvxComponent* o = c->ObjectAt(i);
        std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + platform::StringToUtf8(o->Name()) +
                           "@" + number(o->Left()) + "," + number(o->Top()) + "+" + number(o->Width()) + "x" +
                           number(o->Height());
        if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(o)) line += " " + platform::StringToUtf8(memo->Text());
        out.push_back(line);
        walk(o, depth + 1);
      }
    };
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      out.push_back("page " + number(page->PaperWidth()) + "x" + number(page->PaperHeight()) + " margins " +
                    number(page->LeftMargin()) + " " + number(page->TopMargin()) + " " + number(page->RightMargin()) +
                    " " + number(page->BottomMargin()));
      walk(page, 1);
    }
    return out;
  }

  // Where each row's anchor points, as "page,top".
  std::vector<std::string> Anchors(const Design& d) {
    std::vector<std::string> out;
    for (int r = 0; d.row_anchor && r < d.rows; ++r) {
      TqvxXMLItem* anchor = pages_->FindAnchor(u"a" + platform::IntToStr(r + 1));
      out.push_back(anchor == nullptr ? "none"
                                      : platform::StringToUtf8(anchor->PropValue(u"page") + u"," +
                                                               anchor->PropValue(u"top")));
    }
    return out;
  }

  void Dump() {
    for (const std::string& line : Geometry()) std::printf("%s\n", line.c_str());
  }

  std::vector<std::string> Outline() {
    std::vector<std::string> out;
    TqvxCustomOutline* outline = pages_->Outline();
    std::function<void(int)> walk = [&](int depth) {
      for (int i = 0; i < outline->Count(); ++i) {
        const auto [text, page, top] = OutlineEntryAt(outline, i);
        out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + text + "@" + std::to_string(page) + "," +
                      std::to_string(top));
        outline->LevelDown(i);
        walk(depth + 1);
        outline->LevelUp();
      }
    };
    outline->LevelRoot();
    walk(0);
    return out;
  }

  // The detail rows of each row.
  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_;
};

TEST_F(LayoutFeaturesTest, RandomReportsOfEveryFeatureKeepTheLayoutRules) {
  unsigned first = 1;
  unsigned count = kSeeds;
  if (const char* seeds = std::getenv("KVD_FEATURE_SEEDS")) {
    if (std::sscanf(seeds, "%u:%u", &first, &count) != 2) FAIL() << "KVD_FEATURE_SEEDS is <first>:<count>";
  }
  const bool dump = std::getenv("KVD_FEATURE_DUMP") != nullptr;
  std::set<std::string> drawn;
  // KVD_FEATURE_BRIEF=1 goes on past five failing seeds and prints one
  // line for each.
  const bool brief = std::getenv("KVD_FEATURE_BRIEF") != nullptr;
  int failed = 0;
  // KVD_FEATURE_TALLY=1 prints the features each seed drew, how many seeds
  // drew each feature and each pair of features, and only draws.
  const bool tally_only = std::getenv("KVD_FEATURE_TALLY") != nullptr;
  std::map<std::string, int> tally;
  std::map<std::string, int> pairs;
  std::vector<unsigned> seeds;
  for (unsigned seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  if (std::getenv("KVD_FEATURE_SEEDS") == nullptr) seeds.insert(seeds.end(), std::begin(kPairSeeds), std::end(kPairSeeds));
  const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
  for (size_t at = 0; at < seeds.size() && (failed < 5 || brief); ++at) {
    const unsigned seed = seeds[at];
    Design d = Draw(seed);
    LeaveOutRequested(d);
    const std::set<std::string> features = Drawn(d);
    drawn.insert(features.begin(), features.end());
    if (tally_only) {
      std::string line;
      for (const std::string& f : features) line += " " + f;
      std::printf("seed %u:%s\n", seed, line.c_str());
    }
    for (const std::string& f : features) {
      ++tally[f];
      for (const std::string& g : features)
        if (f < g) ++pairs[f + "+" + g];
    }
    if (tally_only) continue;
    if (brief) {
      std::printf("seed %u: %s\n", seed, d.Describe().c_str());
      std::fflush(stdout);
    }
    // Every failure inside a seed, a fault found, an error expected or not,
    // an exception, makes the seed fail and (brief) print its line.
    const int parts = result.total_part_count();
    bool reported = false;
    const auto run = [&] {
      SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.Describe());
      Build(d);
      const bool no_room = d.NoRoom();
      const bool little_room = d.LittleRoom();
      bool prepared = false;
      std::string error;
      try {
        prepared = report_->PrepareReport();
        error = platform::StringToUtf8(report_->Errors()->Text());
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (dump) {
        Dump();
        for (const std::string& line : Outline()) std::printf("outline %s\n", line.c_str());
      }
      if (no_room || (little_room && !prepared)) {
        const bool named = error.find("Band ") != std::string::npos;
        EXPECT_TRUE(!prepared && named) << "prepared: " << prepared << ", error: " << error;
        return;
      }
      if (!prepared) {
        ADD_FAILURE() << "not prepared: " << error;
        return;
      }
      const std::vector<std::string> faults = Check(d);
      if (brief && !faults.empty()) {
        std::printf("seed %u: %s (%zu faults)\n", seed, faults.front().c_str(), faults.size());
        reported = true;
        return;
      }
      EXPECT_EQ(faults, std::vector<std::string>{});
      // The prepared-report file brings back every page, the outline and
      // the anchors.
      const std::vector<std::string> geometry = Geometry();
      const std::vector<std::string> outline = Outline();
      const std::vector<std::string> anchors = Anchors(d);
      auto other = std::make_unique<TqvxReport>(nullptr);
      TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
      std::swap(pages_, loaded);
      const std::vector<std::string> geometry_loaded = Geometry();
      const bool round_trip = geometry_loaded == geometry && Outline() == outline && Anchors(d) == anchors;
      std::swap(pages_, loaded);
      other.reset();
      if (brief && !round_trip) {
        std::string first;
        for (size_t i = 0; i < geometry.size() && first.empty(); ++i)
          if (i >= geometry_loaded.size() || geometry[i] != geometry_loaded[i])
            first = geometry[i] + " comes back as " + (i < geometry_loaded.size() ? geometry_loaded[i] : "nothing");
        std::printf("seed %u: the prepared-report file does not round-trip %s (1 faults)\n", seed, first.c_str());
        reported = true;
      }
      EXPECT_TRUE(round_trip);
    };
    try {
      run();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "seed " << seed << " threw: " << e.what();
    }
    std::vector<std::string> failures;
    for (int i = parts; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.failed()) failures.push_back(part.summary() != nullptr ? part.summary() : "failure");
    }
    if (failures.empty() && !reported) continue;
    ++failed;
    if (brief && !reported) {
      // Its first line, without the seed's trace.
      std::string line = failures.front().substr(0, std::min<size_t>(300, failures.front().find("Google Test trace:")));
      std::replace(line.begin(), line.end(), '\n', ' ');
      std::printf("seed %u: %s (%zu faults)\n", seed, line.c_str(), failures.size());
    }
  }
  if (tally_only) {
    for (const auto& [feature, n] : tally) std::printf("tally %s %d\n", feature.c_str(), n);
    for (const auto& [pair, n] : pairs) std::printf("tally %s %d\n", pair.c_str(), n);
  }
  // The suite's seeds draw every feature.
  if (std::getenv("KVD_FEATURE_SEEDS") == nullptr && std::getenv("KVD_FEATURE_OFF") == nullptr) {
    const std::set<std::string> all{"anchor",      "vertical",  "subreport",    "parent",       "nested",
                                    "columns",     "pagecolumns", "drill",      "long",         "tall",
                                    "split",       "stretched", "keep",         "reprint",      "newpage",
                                    "outline",     "threelevels", "footersub",  "endless",      "second",
                                    "previous",    "details",   "columnfooter", "pagefooter",   "tallheader",
                                    "talltitle",   "firstlast", "overlay",      "overlayontop", "columnheader",
                                    "margins",     "smallpage", "doublepass",   "tinypage",     "longtext",
                                    "hidesingle",  "detailempty", "subdrill",   "folded",       "suppress",
                                    "pageoutline", "secondendless", "columnfootersub"};
    std::vector<std::string> missing;
    std::set_difference(all.begin(), all.end(), drawn.begin(), drawn.end(), std::back_inserter(missing));
    EXPECT_EQ(missing, std::vector<std::string>{}) << "features the suite's seeds never draw";
    for (const char* pair : {"tallheader+talltitle", "columns+newpage", "endless+overlayontop", "endless+newpage",
                             "tallheader+threelevels", "threelevels+vertical", "endless+threelevels",
                             "overlayontop+threelevels", "folded+pagecolumns", "keep+pageoutline",
                             "previous+secondendless", "columnfooter+keep", "columnfootersub+parent",
                             "logicalpages+vertical"})
      EXPECT_GT(pairs[pair], 0) << "the suite's seeds never draw " << pair;
    for (const char* feature : {"nestedparent", "summarytotal", "pagenumbers", "logicalpages"})
      EXPECT_GT(tally[feature], 0) << "the suite's seeds never draw " << feature;
  }
}

}  // namespace
}  // namespace report::engine_test
