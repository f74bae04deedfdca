// The random design of the layout generator (layout_features_test.cpp says
// what it draws): the design of one report, and the draw.
#pragma once

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/model/page.h"

namespace report::engine_test::layout_features {

constexpr Extended kEpsilon = 0.01;
// The second template page: the prepared pages it opens bear its name.
constexpr const char16_t* kSecondPageName = u"Page5";
// The second page's group header and footer.
constexpr Extended kSecondGroupHeader = 12;
constexpr Extended kSecondGroupFooter = 15;
// The designed height of a stretched row's text, which grows with its
// lines (the tail and the subreport below it move down as far).
constexpr Extended kStretchedCell = 15;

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
  // An event leaves a gap below the header of this group level (index
  // into levels) reprinted in a page column after the first.
  int header_gap_level = -1;
  Extended header_gap = 0;
  Extended child = 0;
  bool keep_child = false;
  int vertical_cells = 0;  // cells of the vertical band per row
  Extended vertical_width = 0;
  int subreport = 0;  // 0: none, 1: below the row, 2: printed on it
  Extended subreport_left = 0;  // its Left in the row's band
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
  int second_columns = 1;  // its own page columns
  // Groups over the second page's rows, of this many rows each (0: none),
  // with footers counting them.
  int second_group = 0;
  bool second_group_kept = false;
  bool second_group_reprinted = false;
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
  // Finished pages go to the temporary file at every new page, and one
  // rebuilt page is held.
  bool file_cache = false;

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
           (second_rows > 0 && PageHeight() - second_column_footer - second_page_footer <
                                   20 + (second_group > 0 ? kSecondGroupHeader + kSecondGroupFooter : 0) - kEpsilon);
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
    if (header_gap_level >= 0) out << ", gap " << header_gap << " below group level " << header_gap_level << " reprinted";
    if (long_row >= 0) out << ", row " << long_row + 1 << " of " << long_words << " words";
    if (tall_row >= 0) out << ", row " << tall_row + 1 << " tall " << tall;
    if (child > 0) out << ", child " << child << (keep_child ? " kept" : "");
    if (vertical_cells > 0) out << ", " << vertical_cells << " vertical cells of " << vertical_width;
    if (subreport > 0)
      out << ", subreport " << (subreport == 2 ? "on parent " : "")
          << (subreport_left > 0 ? "at " + std::to_string(static_cast<int>(subreport_left)) + " " : "") << inner << (inner_outline ? " outlined" : "")
          << (nested_rows > 0 ? " nested " + std::to_string(nested_rows) : "")
          << (inner_drill ? ", drill-down" : "") << (inner_drill && expand_inner_drill ? " expanded" : "")
          << (inner_drill ? " toggled " + std::to_string(inner_toggled.size()) : "");
    if (suppressed) out << ", repeated values suppressed";
    if (detail > 0) out << ", details of " << detail << (print_if_detail_empty ? "" : " or left out");
    if (footer > 0) out << ", footer " << footer << (keep_footer ? " kept" : "");
    if (second_rows > 0)
      out << ", second page " << second_rows << " rows" << (on_previous ? " on previous" : "")
          << (second_endless ? " endless" : "")
          << (second_columns > 1 ? " in " + std::to_string(second_columns) + " columns" : "")
          << (second_group > 0 ? " in groups of " + std::to_string(second_group) : "")
          << (second_group > 0 && second_group_kept ? " kept" : "")
          << (second_group > 0 && second_group_reprinted ? " reprinted" : "") << " cf " << second_column_footer << " pf "
          << second_page_footer;
    if (double_pass) out << ", double pass";
    if (page_outline) out << ", page outlined";
    if (nested_on_parent) out << ", nested on parent";
    if (summary_total) out << ", summary total";
    if (page_numbers > 0) out << (page_numbers == 2 ? ", logical page numbers" : ", page numbers");
    if (file_cache) out << ", file cache";
    return out.str();
  }
};

Design Draw(unsigned seed);
void DrawTotals(unsigned seed, Design& d);
void DrawKeptBand(unsigned seed, Design& d);
void DrawPageColumns(unsigned seed, Design& d);
// Whether drill-down leaves the row's innermost group folded.
bool FoldedGroup(const Design& d, int row);
// The features a design draws, by the names LeaveOut takes.
std::set<std::string> Drawn(const Design& d);
void LeaveOut(Design& d, const std::string& feature);
void LeaveOutRequested(Design& d);
// Whether KVD_FEATURE_OFF names the feature (one left out as drawn).
bool OffRequested(const std::string& feature);

}  // namespace report::engine_test::layout_features
