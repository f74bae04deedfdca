// Random reports against a layout model of the band rules. Each seed draws a
// report that combines page columns, page margins, a title (before or after
// the page header), a page header, page and column footers counting the
// rows (growing with their text or not), a summary, the rows' header
// (reprinted on new pages and columns or not, kept with the first row or
// not), one or two group levels (kept together, reprinted, both or neither,
// with outline entries and footers counting their rows), rows that stretch
// with their text, carry outline entries, child bands (kept with them or
// not), subreports, details with their footer, rows kept together, a footer
// kept with the last row, a band of pictures split over columns and pages,
// and tall rows (a text lower than its line, pictures, a tail text) split
// at their objects where they do not fit, or only where no fresh column
// holds them, some taller than an empty page. The model lays the report out
// by itself; the prepared pages must hold every band once where the model
// put it, every footer the count of the rows above it in its column, page,
// group or band (a split row counts where its first part prints), every
// outline entry at its band, nothing below the footers or past the
// printable area, and come back the same from a prepared-report file.
//
// Seeds 1..kSeeds run in the suite (about 6 s under the sanitizers);
// KVD_LAYOUT_SEEDS=<first>:<count> runs others (1..30000 pass),
// KVD_LAYOUT_DUMP=1 prints the model's bands beside the pages'. Features
// added later are drawn from a second stream, so a seed's first draws
// stay as they were.
// Never drawn here (layout_features_test.cpp draws them, checked by the
// rules every layout keeps rather than by places): overlay, column headers, multi-column data bands, vertical
// bands, drill-down, StartNewPage, PrintOnFirstPage and the like, text
// split over parts (a split row's texts go whole into one part), tall rows
// that stretch, hold subreports or lie on pages with margins (their rooms
// would no longer fall between whole pixels), endless pages, subreports in
// subreports or printed on their parent, outline entries inside
// subreports, more than two group levels, an outer group footer without
// an inner one, a master both kept together and grouped (that keeps all
// its rows in one block), dot-matrix pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/model/shape_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

constexpr int kSeeds = 60;
constexpr Extended kPage = 100 * qv01cm;
// Pictures of the split band, stacked.
constexpr Extended kPicture = 20;
// Texts of tall rows: lower than their line.
constexpr Extended kSmallText = 8;

// One drawn report.
struct Design {
  int columns = 1;
  Extended page_header = 0;  // 0: none
  Extended page_footer = 0;
  Extended column_footer = 0;
  Extended title = 0;  // 0: none
  bool title_before_header = true;
  Extended summary = 0;
  // The rows' header, reprinted on new pages and columns when asked.
  Extended header = 0;
  bool header_reprinted = false;
  // Rows per group; empty: no groups.
  std::vector<int> groups;
  int rows = 0;
  Extended group_header = 0;
  bool group_kept = false;
  bool group_reprinted = false;
  bool group_outline = false;
  Extended group_footer = 0;
  Extended row = 0;
  bool row_kept = false;
  bool row_outline = false;
  bool stretched = false;
  std::vector<int> lines;  // text lines per row when stretched
  Extended child = 0;
  bool keep_child = false;
  Extended inner = 0;  // subreport row height; 0: no subreport
  std::vector<int> inner_rows;
  Extended detail = 0;
  std::vector<int> details;
  // Below the rows' footer there are details: their footer, after each
  // row's details.
  Extended detail_footer = 0;
  Extended footer = 0;
  bool keep_footer = false;
  int split_rows = 0;
  int split_pictures = 0;
  // Drawn from a second stream, so the draws above stay as they were.
  // Tall rows: the row's text, `tall` pictures, a tail text; split where
  // they do not fit when `allow_split`, else only when taller than a
  // fresh column's room.
  int tall = 0;
  bool allow_split = false;
  Extended text_room = 0;  // the room a line of text needs; set by the test
  // Lines of the page and column footers' text; more than one grows them.
  int page_footer_lines = 1;
  int column_footer_lines = 1;
  // The rows' header kept with the first row.
  bool keep_header = false;
  // An outer group level: groups per outer group; empty: none.
  std::vector<int> outer;
  Extended outer_header = 0;
  bool outer_kept = false;
  bool outer_reprinted = false;
  bool outer_outline = false;
  Extended outer_footer = 0;
  // Page margins in mm: left, top, right, bottom.
  std::array<int, 4> margins{};

  [[nodiscard]] Extended PageHeight() const { return kPage - (margins[1] + margins[3]) * qv01cm; }

  [[nodiscard]] Extended TallRow() const { return 2 * kSmallText + tall * kPicture; }

  [[nodiscard]] std::string Describe() const {
    std::ostringstream out;
    out << "columns " << columns << ", page header " << page_header << ", page footer " << page_footer
        << ", column footer " << column_footer << ", title " << title << (title_before_header ? " first" : "")
        << ", summary " << summary << ", header " << header << (header_reprinted ? " reprinted" : "") << ", rows "
        << rows << " of " << row << (stretched ? " stretched" : "")
        << (row_kept ? " kept" : "") << (row_outline ? " outlined" : "");
    if (!groups.empty())
      out << ", " << groups.size() << " groups, header " << group_header << (group_kept ? " kept" : "")
          << (group_reprinted ? " reprinted" : "") << (group_outline ? " outlined" : "") << ", footer " << group_footer;
    if (child > 0) out << ", child " << child << (keep_child ? " kept" : "");
    if (inner > 0) out << ", subreport rows of " << inner;
    if (detail > 0) out << ", details of " << detail;
    if (footer > 0) out << ", footer " << footer << (keep_footer ? " kept" : "");
    if (split_rows > 0) out << ", split band " << split_rows << " x " << split_pictures << " pictures";
    if (tall > 0) out << ", tall rows of " << tall << " pictures" << (allow_split ? " split" : "");
    if (page_footer_lines > 1) out << ", page footer of " << page_footer_lines << " lines";
    if (column_footer_lines > 1) out << ", column footer of " << column_footer_lines << " lines";
    if (keep_header) out << ", header kept";
    if (!outer.empty())
      out << ", " << outer.size() << " outer groups, header " << outer_header << (outer_kept ? " kept" : "")
          << (outer_reprinted ? " reprinted" : "") << (outer_outline ? " outlined" : "") << ", footer " << outer_footer;
    if (margins != std::array<int, 4>{})
      out << ", margins " << margins[0] << " " << margins[1] << " " << margins[2] << " " << margins[3];
    return out.str();
  }
};

Design Draw(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  auto chance = [&](int percent) { return pick(1, 100) <= percent; };
  Design d;
  d.columns = pick(1, 2);
  d.page_header = chance(70) ? pick(20, 60) : 0;
  d.page_footer = chance(80) ? 20 : 0;
  d.column_footer = chance(50) ? 15 : 0;
  d.rows = pick(1, 30);
  if (chance(40)) {
    d.title = pick(10, 40);
    d.title_before_header = chance(50);
  }
  if (chance(40)) d.summary = pick(15, 40);
  if (chance(50)) {
    d.header = pick(15, 25);
    d.header_reprinted = chance(60);
  }
  if (chance(50)) {
    for (int left = d.rows; left > 0;) {
      const int size = std::min(left, pick(1, 5));
      d.groups.push_back(size);
      left -= size;
    }
    d.group_header = pick(15, 30);
    const int keep = pick(0, 3);
    d.group_kept = keep == 1 || keep == 3;
    d.group_reprinted = keep >= 2;
    d.group_outline = chance(50);
    d.group_footer = chance(50) ? 15 : 0;
  }
  d.row = pick(15, 40);
  d.row_kept = d.groups.empty() && chance(40);
  d.row_outline = chance(60);
  d.stretched = chance(40);
  for (int i = 0; i < d.rows; ++i) d.lines.push_back(d.stretched ? pick(1, 4) : 1);
  if (chance(50)) {
    d.child = pick(5, 25);
    d.keep_child = chance(50);
  }
  if (chance(35)) d.inner = pick(10, 20);
  for (int i = 0; i < d.rows; ++i) d.inner_rows.push_back(d.inner > 0 ? pick(0, 6) : 0);
  if (chance(40)) d.detail = pick(10, 20);
  for (int i = 0; i < d.rows; ++i) d.details.push_back(d.detail > 0 ? pick(0, 3) : 0);
  if (chance(50)) {
    d.footer = 15;
    d.keep_footer = chance(50);
    if (d.detail > 0) d.detail_footer = 8;
  }
  if (chance(30)) {
    d.split_rows = pick(1, 2);
    d.split_pictures = pick(2, 15);
  }
  std::mt19937 more(seed ^ 0x5eedu);
  auto draw = [&more](int from, int to) { return std::uniform_int_distribution<int>(from, to)(more); };
  if (draw(1, 100) <= 40) {
    // Stretched text and subreports stay off tall rows.
    d.tall = draw(1, 22);
    d.allow_split = draw(1, 100) <= 60;
    d.stretched = false;
    std::fill(d.lines.begin(), d.lines.end(), 1);
    d.inner = 0;
    std::fill(d.inner_rows.begin(), d.inner_rows.end(), 0);
    // At most 12 of them, to keep the run short.
    if (d.rows > 12) {
      d.rows = 12;
      for (int left = d.rows, g = 0; g < static_cast<int>(d.groups.size()); ++g) {
        auto& size = d.groups[static_cast<size_t>(g)];
        size = std::min(size, left);
        left -= size;
        if (size == 0) {
          d.groups.resize(static_cast<size_t>(g));
          break;
        }
      }
    }
  }
  if (d.page_footer > 0 && draw(1, 100) <= 35) d.page_footer_lines = draw(2, 5);
  if (d.column_footer > 0 && draw(1, 100) <= 35) d.column_footer_lines = draw(2, 4);
  d.keep_header = d.header > 0 && draw(1, 100) <= 40;
  if (!d.groups.empty() && draw(1, 100) <= 40) {
    for (int left = static_cast<int>(d.groups.size()); left > 0;) {
      const int size = std::min(left, draw(1, 3));
      d.outer.push_back(size);
      left -= size;
    }
    d.outer_header = draw(12, 25);
    const int keep = draw(0, 3);
    d.outer_kept = keep == 1 || keep == 3;
    d.outer_reprinted = keep >= 2;
    d.outer_outline = draw(1, 100) <= 50;
    // A group footer belongs to the nearest header above it without one.
    d.outer_footer = draw(1, 100) <= 50 && d.group_footer > 0 ? 12 : 0;
  }
  // Tall rows need rooms of whole pixels and 0.95, as pages without
  // margins leave.
  if (d.tall == 0 && draw(1, 100) <= 30) {
    for (int& margin : d.margins) margin = draw(0, 15);
  }
  return d;
}

// A band where the model or the engine put it.
struct Placed {
  std::string name;
  std::string text;
  int page = 0;
  int column = 0;
  Extended top = 0;
  Extended height = 0;
};

std::string Text(const Placed& p) {
  char place[64];
  std::snprintf(place, sizeof place, "@%d,%.2f+%.2f", p.column, static_cast<double>(p.top),
                static_cast<double>(p.height));
  return p.name + (p.text.empty() ? "" : ":" + p.text) + place;
}

// An outline entry: its depth, text, page and top.
struct Entry {
  int depth;
  std::string text;
  int page;
  int top;
  bool operator==(const Entry&) const = default;
};

int Pixel(Extended y) { return static_cast<int>(std::lround(static_cast<double>(y))); }

std::string Text(const Entry& e) {
  return std::string(static_cast<size_t>(e.depth) * 2, ' ') + e.text + "@" + std::to_string(e.page) + "," +
         std::to_string(e.top);
}

// The band rules, laid out by the model: bands flow down a column; one
// that does not fit below starts the next column or page below the page
// header and the reprinted group headers; a kept block moves with the band
// that did not fit when the whole fits there (to a fresh page when the
// column below the title has no room for it), else it breaks where it is
// and the outermost block begun inside it that fits moves; no block is
// kept after a break (those nothing printed in yet go on); a band taller
// than the room left
// that may split leaves the pictures that fit and goes on in the next column.
class Model {
 public:
  Model(const Design& d, std::vector<Extended> heights) : d_(d), heights_(std::move(heights)) {
    // A footer grows with its text and is kept room for as grown.
    const auto grown = [this](Extended height, int lines) {
      return lines > 1 && height > 0 ? std::max(height, heights_[static_cast<size_t>(lines)]) : height;
    };
    page_footer_ = grown(d.page_footer, d.page_footer_lines);
    column_footer_ = grown(d.column_footer, d.column_footer_lines);
    limit_ = d.PageHeight() - page_footer_ - column_footer_;
    OpenPage();
    // The title is printed on page 1 with its header, the columns there
    // start below both; a kept block may start at the first row then.
    if (d.title > 0) {
      const Extended title_top = d.title_before_header ? 0 : d.page_header;
      out_.push_back({"T", "", 0, 0, title_top, d.title});
      if (d.title_before_header && d.page_header > 0) out_[0].top = d.title;
      y_ = d.page_header + d.title;
      first_band_ = false;
    }
    first_column_top_ = y_;
  }

  void Run() {
    int row = 0;
    // The header kept with the first row: the block of the rows' band,
    // up to that row's child.
    if (d_.header > 0) {
      if (d_.keep_header) StartKeep("MH");
      Show({"MH", ""}, d_.header);
      if (d_.header_reprinted) reprinted_.push_back({"MH", "", 0, 0, 0, d_.header});
    }
    const std::vector<int> groups = d_.groups.empty() ? std::vector<int>{d_.rows} : d_.groups;
    // The outer group of each group, and where each outer group ends.
    std::vector<size_t> outer_of;
    std::vector<size_t> outer_last;
    for (size_t o = 0; o < d_.outer.size(); ++o) {
      for (int k = 0; k < d_.outer[o]; ++k) outer_of.push_back(o);
      outer_last.push_back(outer_of.size() - 1);
    }
    const int outer_depth = d_.outer_outline && !d_.outer.empty() ? 1 : 0;
    int outer_rows = 0;
    // The footer's block begins below these groups' headers (at the last
    // row, or at a kept inner group's header): those stay reprinted above
    // it when it moves.
    bool group_above_keep = false;
    bool outer_above_keep = false;
    for (size_t g = 0; g < groups.size(); ++g) {
      const bool grouped = !d_.groups.empty();
      const bool outer_first = !d_.outer.empty() && (g == 0 || outer_of[g] != outer_of[g - 1]);
      const bool outer_end = !d_.outer.empty() && g == outer_last[outer_of[g]];
      kept_header_.reset();
      // Marked once shown: a break that moves the header itself comes
      // before it, not between it and the row.
      const auto mark_kept_header = [&](size_t header) {
        if (kept_header_) return;
        kept_header_ = {header, out_[header].top};
        kept_header_breaks_ = breaks_;
      };
      if (outer_first) {
        const std::string text = std::to_string(outer_of[g]);
        if (d_.outer_kept) StartKeep("GO");
        const size_t outer_header = Show({"GO", text}, d_.outer_header);
        if (d_.outer_kept) mark_kept_header(outer_header);
        if (d_.outer_outline) AddEntry(0, text);
        if (d_.outer_reprinted) reprinted_.push_back({"GO", text, 0, 0, 0, d_.outer_header});
        outer_rows = 0;
      }
      outer_rows += groups[g];
      if (grouped) {
        if (d_.group_kept) StartKeep("G");
        const size_t group_header = Show({"GH", std::to_string(g)}, d_.group_header);
        if (d_.group_kept) mark_kept_header(group_header);
        if (d_.group_outline) AddEntry(outer_depth, std::to_string(g));
        if (d_.group_reprinted) reprinted_.push_back({"GH", std::to_string(g), 0, 0, 0, d_.group_header});
      }
      for (int i = 0; i < groups[g]; ++i, ++row) {
        const bool last = row == d_.rows - 1;
        // Without groups the block of the header kept with the first row
        // goes on over that row's details.
        const bool header_block_goes_on =
            row == 0 && d_.row_kept &&
            std::any_of(keeps_.begin(), keeps_.end(), [](const Keep& keep) { return keep.owner == "MH"; });
        if (d_.row_kept && !header_block_goes_on) StartKeep("M");
        if (d_.keep_child) StartKeep("C");
        const auto r = static_cast<size_t>(row);
        // The footer kept with the only row takes its kept header along.
        const Keep* header_block = Open("MH");
        const bool footer_keeps_header = last && row == 0 && d_.keep_footer && header_block != nullptr;
        if (footer_keeps_header) {
          footer_keep_ = {header_block->from, header_block->y};
          footer_keep_breaks_ = breaks_;
        }
        const Extended height = d_.stretched ? std::max(d_.row, heights_[static_cast<size_t>(d_.lines[r])]) : d_.row;
        const int breaks_before_row = breaks_;
        const size_t row_index =
            d_.tall > 0 ? ShowTall(row) : Show({"M", WithNumber("M", row + 1)}, height);
        ++rows_;
        // The footer is kept with the last row from where that printed.
        if (last && d_.keep_footer && !footer_keeps_header) {
          footer_keep_ = {row_index, out_[row_index].top};
          footer_keep_breaks_ = breaks_before_row;
          // At its own break the row moved on whole with the block it
          // began in (a tall row too, when it did not split).
          if (breaks_ == breaks_before_row + 1 && moved_breaks_ == breaks_)
            footer_keep_breaks_ = breaks_;
          // A kept group the row begins: from its header, unless a break
          // came between (one moving both on whole does not).
          group_above_keep = true;
          outer_above_keep = true;
          if (i == 0 && kept_header_ && kept_header_breaks_ == footer_keep_breaks_) {
            footer_keep_ = kept_header_;
            group_above_keep = false;
            outer_above_keep = out_[kept_header_->first].name == "GH";
          }
        }
        if (d_.row_outline)
          AddEntry(outer_depth + (grouped && d_.group_outline ? 1 : 0), std::to_string(row + 1), row_index);
        for (int k = 0; k < d_.inner_rows[static_cast<size_t>(row)]; ++k) {
          Show({"Inner", WithNumber("Sub ", k + 1)}, d_.inner);
          ++rows_;
          first_band_ = false;
        }
        if (d_.child > 0) Show({"C", ""}, d_.child);
        EndKeep("C");
        if (row == 0 && !header_block_goes_on) EndKeep("MH");
        for (int k = 0; k < d_.details[r]; ++k, ++rows_) Show({"D", ""}, d_.detail);
        if (d_.details[r] > 0 && d_.detail_footer > 0) Show({"DF", ""}, d_.detail_footer);
        first_band_ = false;
        EndKeep(header_block_goes_on ? "MH" : "M");
      }
      if (grouped) {
        if (d_.group_footer > 0) Show({"GF", std::to_string(groups[g])}, d_.group_footer);
        if (d_.group_reprinted && !group_above_keep) reprinted_.pop_back();
        if (d_.group_reprinted && group_above_keep) ListPastEnd("GH");
        EndKeep("G");
      }
      if (outer_end) {
        if (d_.outer_footer > 0) Show({"GOF", std::to_string(outer_rows)}, d_.outer_footer);
        if (d_.outer_reprinted && !outer_above_keep) reprinted_.pop_back();
        if (d_.outer_reprinted && outer_above_keep) ListPastEnd("GO");
        EndKeep("GO");
      }
    }
    if (d_.footer > 0) {
      // A last row (or its details) that went over a break is not kept
      // with the footer.
      const bool kept = d_.keep_footer && footer_keep_ && breaks_ == footer_keep_breaks_;
      // Reprinted only above the block moving on with the last row.
      const size_t header_reprinted = d_.header_reprinted ? 1 : 0;
      if ((group_above_keep || outer_above_keep) && (!keeps_.empty() || !kept)) reprinted_.resize(header_reprinted);
      if (kept) keeps_.push_back({"F", footer_keep_->first, footer_keep_->second});
      groups_above_footer_ = kept && reprinted_.size() > header_reprinted ? header_reprinted : SIZE_MAX;
      Show({"MF", std::to_string(d_.rows)}, d_.footer);
      EndKeep("F");
      groups_above_footer_ = SIZE_MAX;
    }
    reprinted_.clear();
    past_end_ = SIZE_MAX;
    for (int r = 0; r < d_.split_rows; ++r) ShowSplit();
    // The last column's footer, then the summary below it; a page ended
    // for the summary gets no column footer.
    if (d_.summary > 0) {
      y_ += column_footer_;
      Show({"Sum", ""}, d_.summary);
    }
    EndPage();
  }

  std::vector<Placed> out_;
  std::vector<Entry> entries_;

 private:
  // The band at the end of out_.
  size_t Show(Placed band, Extended height) {
    band.height = height;
    if (y_ + height > limit_ + 0.0001) Break(height);
    band.page = page_;
    band.column = column_;
    band.top = y_;
    out_.push_back(band);
    y_ += height;
    return out_.size() - 1;
  }

  void ShowSplit() {
    int left = d_.split_pictures;
    const Extended height = left * kPicture;
    if (y_ + height <= limit_ + 0.0001) {
      out_.push_back({"S", std::to_string(left), page_, column_, y_, height});
      y_ += height;
      return;
    }
    while (left > 0) {
      const int fit = std::min(left, static_cast<int>(std::floor((limit_ - y_ + 0.0001) / kPicture)));
      // A first part that would hold nothing is left out.
      if (fit > 0 || left < d_.split_pictures)
        out_.push_back({"S", std::to_string(fit), page_, column_, y_, fit * kPicture});
      y_ += fit * kPicture;
      left -= fit;
      if (left > 0) Break(0);
    }
  }

  // A tall row: its text, pictures and tail text stacked. One that does
  // not fit splits where it is when it may, or when no fresh column holds
  // it either (from the second row on, after starting a fresh column); a
  // part holds the objects that fit whole (a text the room its line needs),
  // the first that does not starts the next part at its top, the ones
  // below it keeping their distance. A part that could hold nothing leaves
  // the objects where they were (a first one is not output).
  size_t ShowTall(int row) {
    struct Object {
      Extended top;
      Extended height;
      std::string text;
    };
    const Extended line = kSmallText;
    std::vector<Object> pending{{0, line, "M" + std::to_string(row + 1)}};
    for (int i = 0; i < d_.tall; ++i) pending.push_back({line + i * kPicture, kPicture, ""});
    pending.push_back({line + d_.tall * kPicture, line, "end"});
    const Extended height = d_.TallRow();
    if (y_ + height <= limit_ + 0.0001) return Show({"M", pending.front().text}, height);
    // A kept block that cannot move with the row breaks: the headers it
    // holds are reprinted above the row. A moving block passes over a
    // column that has no room for it where a fresh page has; so may the
    // row alone.
    // A first row whose header a breaking block keeps, no block holding a
    // header of its own moving with it, splits where it is.
    Extended top_after_break = NextTop(Keeping() ? 0 : height);
    const size_t base = base_;
    bool leaves_header = false;
    while (Keeping()) {
      const Extended block = y_ - keeps_[base_].y + height;
      if (MovesAlone(base_)) {
        const bool holds = y_ > keeps_[base_].y + 0.0001;
        bool moves = top_after_break + block <= limit_ + 0.0001;
        if (!moves && column_ + 1 < d_.columns && PageTop() + block <= limit_ + 0.0001) {
          top_after_break = PageTop();
          moves = true;
        }
        if (moves) {
          if (holds) leaves_header = false;
          break;
        }
      }
      const Keep& breaking = keeps_[base_];
      if ((breaking.owner == "G" || breaking.owner == "GO" || breaking.owner == "MH") && breaking.rows == rows_)
        leaves_header = true;
      ++base_;
      top_after_break = NextTop(Keeping() ? 0 : height);
    }
    base_ = base;
    const Extended room_after_break = limit_ - top_after_break;
    const bool fits_nowhere = height > limit_ || (room_after_break > 0 && height > room_after_break);
    // A kept row moves with its block unless it fits nowhere.
    if (!(d_.allow_split && (!Keeping() || leaves_header)) && !fits_nowhere)
      return Show({"M", pending.front().text}, height);
    // It goes on whole to the next page first, unless the kept block it
    // goes with starts at the top after a break (moved, it would leave its
    // page empty).
    const Extended start = Keeping() ? keeps_[base_].y : y_;
    if (!d_.allow_split && row > 0 && start > top_after_break + 0.0001) Break(0);
    // A row that splits ends every kept block at its first part holding
    // anything; a first part left out takes the block along where the
    // break leaves more room below it.
    size_t first = SIZE_MAX;
    bool output = false;
    for (bool first_pass = true; first_pass || !pending.empty(); first_pass = false) {
      const Extended s = limit_ - y_;
      std::vector<Object> part;
      std::vector<Object> rest;
      Extended shift = 0;
      for (Object o : pending) {
        const bool text_fits = o.text.empty() || s - o.top + 0.0001 >= d_.text_room;
        if (rest.empty() && s >= o.top + o.height && text_fits) {
          part.push_back(o);
          continue;
        }
        if (rest.empty() && o.top < s) shift = s - o.top;
        o.top += shift;
        rest.push_back(o);
      }
      // Nothing fits a fresh column either: all of it goes out there (a
      // part in a gap between objects stays empty).
      const bool starts_here =
          s <= 0 || std::any_of(pending.begin(), pending.end(), [s](const Object& o) { return o.top < s; });
      if (!first_pass && part.empty() && starts_here) {
        part = pending;
        rest.clear();
      }
      // Past the next column to a fresh page where only that one does (the
      // column starts as low, below the title).
      const bool leaves_part = Keeping() && first_pass && part.empty() && !rest.empty();
      const Extended block = Keeping() ? y_ - keeps_[base_].y : 0;
      const bool moves_kept = leaves_part && limit_ - NextTop() - block > s + 0.0001;
      const bool kept_to_page =
          leaves_part && !moves_kept && column_ + 1 < d_.columns && limit_ - PageTop() - block > s + 0.0001;
      // So does a first part left out where the next column has no more
      // room than here and a fresh page has.
      const bool part_to_page = first_pass && part.empty() && !rest.empty() && starts_here && !moves_kept &&
                                !kept_to_page && column_ + 1 < d_.columns && limit_ - NextTop() <= s + 0.0001 &&
                                limit_ - PageTop() > s + 0.0001;
      if (!moves_kept && !kept_to_page) base_ = keeps_.size();
      Extended bottom = 0;
      for (const Object& o : part) bottom = std::max(bottom, o.top + o.height);
      // A first part that would hold nothing is left out: the row starts
      // in the next column.
      if (first != SIZE_MAX || !part.empty() || rest.empty())
        out_.push_back({"M", part.empty() ? "" : part.front().text, page_, column_, y_, bottom});
      // The row is where its first part holding anything went.
      if (first == SIZE_MAX && (!part.empty() || rest.empty())) first = out_.size() - 1;
      y_ += bottom;
      output = output || !part.empty();
      if (!output) {
        for (Object& o : rest) o.top -= shift;
      }
      if (!rest.empty()) Break(0, kept_to_page || part_to_page);
      base_ = keeps_.size();
      for (Object& o : rest) {
        if (output) o.top = std::max<Extended>(0, o.top - s);
      }
      pending = rest;
    }
    return first;
  }

  // A kept block: its owner, its first band and its top.
  // A kept block: its owner, its first band, its top and the rows shown
  // before it.
  struct Keep {
    std::string owner;
    size_t from = 0;
    Extended y = 0;
    int rows = 0;
  };
  void StartKeep(const std::string& owner) {
    if (!first_band_) keeps_.push_back({owner, out_.size(), y_, rows_});
  }
  // Moved alone, block `k` leaves no header kept with its rows behind:
  // the block around it (also one that moved or broke before) keeps no
  // header, or holds rows before it, or nothing; or none is; or, at a
  // break, the block holds no row yet (the header is apart from the first
  // row either way).
  [[nodiscard]] bool MovesAlone(size_t k, bool at_break = true) const {
    if (k == 0) return true;
    const Keep& around = keeps_[k - 1];
    const bool keeps_header = around.owner == "G" || around.owner == "GO" || around.owner == "MH";
    return !keeps_header || keeps_[k].rows > around.rows || keeps_[k].from == around.from ||
           (at_break && rows_ == keeps_[k].rows);
  }
  // The innermost block of that owner ends (a block inside it goes on).
  void EndKeep(const std::string& owner) {
    for (size_t i = keeps_.size(); i-- > 0;) {
      if (keeps_[i].owner != owner) continue;
      keeps_.erase(keeps_.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < base_) --base_;
      return;
    }
  }
  [[nodiscard]] bool Keeping() const { return base_ < keeps_.size(); }
  // Whether reprinted_[i] prints at a break where block `moving` moves
  // (SIZE_MAX: none): the group headers listed on past their groups'
  // end go only above the footer's block moving on.
  [[nodiscard]] bool Reprints(size_t i, size_t moving) const {
    // Listed past its group's end, a header goes only above a block moving
    // on (it holds something of the group), not above the footers after.
    if (i >= past_end_ && moving >= keeps_.size()) return false;
    return i < groups_above_footer_ || (moving < keeps_.size() && keeps_[moving].owner == "F");
  }
  // The last listed header `name` stays listed past its group's end.
  void ListPastEnd(const char* name) {
    for (size_t i = reprinted_.size(); i-- > 0;) {
      if (reprinted_[i].name != name) continue;
      past_end_ = std::min(past_end_, i);
      return;
    }
  }
  // The block of that owner still kept; nil.
  [[nodiscard]] const Keep* Open(const std::string& owner) const {
    for (size_t i = base_; i < keeps_.size(); ++i)
      if (keeps_[i].owner == owner) return &keeps_[i];
    return nullptr;
  }

  // Whether the bands from `first` to `last` hold that header.
  template <typename It>
  static bool Holds(It first, It last, const Placed& header) {
    return std::any_of(first, last,
                       [&header](const Placed& p) { return p.name == header.name && p.text == header.text; });
  }

  // Whether a break passes over the next column (below the title) to a
  // fresh page: that column has no room for `waiting` where a page has.
  [[nodiscard]] bool SkipsColumn(Extended waiting) const {
    if (column_ + 1 >= d_.columns || page_ != 0) return false;
    const Extended reprint = NextTop() - first_column_top_;
    return first_column_top_ + reprint + waiting > limit_ + 0.0001 &&
           d_.page_header + reprint + waiting <= limit_ + 0.0001;
  }

  // Top of a fresh page, below what is reprinted there.
  [[nodiscard]] Extended PageTop() const {
    Extended top = d_.page_header;
    for (size_t i = 0; i < reprinted_.size(); ++i) {
      const Placed& band = reprinted_[i];
      if (!Reprints(i, Keeping() ? base_ : SIZE_MAX)) continue;
      if (!Keeping() || !Holds(out_.begin() + static_cast<std::ptrdiff_t>(keeps_[base_].from), out_.end(), band))
        top += band.height;
    }
    return top;
  }

  // Top of the next column or page, below what is reprinted there; a
  // `waiting` band may pass over the column.
  [[nodiscard]] Extended NextTop(Extended waiting = 0) const {
    const bool column = column_ + 1 < d_.columns && (waiting <= 0 || !SkipsColumn(waiting));
    Extended top = column ? (page_ == 0 ? first_column_top_ : d_.page_header) : d_.page_header;
    for (size_t i = 0; i < reprinted_.size(); ++i) {
      const Placed& band = reprinted_[i];
      if (!Reprints(i, Keeping() ? base_ : SIZE_MAX)) continue;
      if (!Keeping() || !Holds(out_.begin() + static_cast<std::ptrdiff_t>(keeps_[base_].from), out_.end(), band))
        top += band.height;
    }
    return top;
  }

  // A break to a fresh `page` passes over the next column.
  void Break(Extended waiting, bool page = false) {
    // Blocks nothing printed in yet go on after the break.
    size_t empty = keeps_.size();
    while (empty > base_ && std::abs(y_ - keeps_[empty - 1].y) < 0.0001) --empty;
    std::vector<Placed> block;
    // The outermost block that fits there moves (one begun inside a block
    // that does not only when rows of that one lie before it), to a fresh
    // page when the next column has no room for it where a page has.
    bool to_page = page;
    while (Keeping()) {
      const Extended height = y_ - keeps_[base_].y + waiting;
      if (MovesAlone(base_)) {
        const bool fits_page = PageTop() + height <= limit_ + 0.0001;
        if (page ? fits_page : NextTop() + height <= limit_ + 0.0001) break;
        to_page = page || (column_ + 1 < d_.columns && fits_page);
        if (to_page && fits_page) break;
      }
      ++base_;
    }
    const size_t moving = base_;
    const size_t keep_from = Keeping() ? keeps_[base_].from : 0;
    // Blocks begun inside the moving one below its top, with bands in
    // them, go on being kept where it lands, from the first that would
    // leave no kept header alone when it moves on; when each would, the
    // moving block goes on being kept with them.
    size_t carried = empty;
    if (Keeping()) {
      carried = base_ + 1;
      while (carried < empty && keeps_[carried].y <= keeps_[base_].y + 0.0001) ++carried;
      const size_t first = carried;
      while (carried < empty && !MovesAlone(carried, false)) ++carried;
      if (carried >= empty && first < empty) carried = base_;
    }
    if (Keeping()) {
      // Only bands on this page and column move.
      block.assign(out_.begin() + static_cast<std::ptrdiff_t>(keep_from), out_.end());
      out_.resize(keep_from);
    }
    base_ = keeps_.size();
    if (column_ + 1 < d_.columns && !to_page && (!block.empty() || !SkipsColumn(waiting))) {
      // A block moved into a column below the title, where a fresh page
      // has more room, stays kept there to move on whole.
      if (!block.empty() && page_ == 0 && first_column_top_ > d_.page_header + 0.0001 && keeps_[moving].owner != "F")
        carried = moving;
      ++column_;
      y_ = page_ == 0 ? first_column_top_ : d_.page_header;
    } else {
      // A block moving on from right below the headers reprinted at the
      // top of its column takes them along: the column is left empty.
      if (moving < keeps_.size() && column_ > 0 && column_reprints_.page == page_ &&
          column_reprints_.column == column_ && column_reprints_.begin < column_reprints_.end &&
          column_reprints_.end == keep_from)
        out_.resize(column_reprints_.begin);
      EndPage();
      ++page_;
      column_ = 0;
      OpenPage();
    }
    const size_t reprints_from = out_.size();
    for (size_t i = 0; i < reprinted_.size(); ++i) {
      Placed band = reprinted_[i];
      // A header inside the block moves with it.
      if (!Reprints(i, block.empty() ? SIZE_MAX : moving) || Holds(block.begin(), block.end(), band)) continue;
      band.page = page_;
      band.column = column_;
      band.top = y_;
      out_.push_back(band);
      y_ += band.height;
    }
    if (column_ > 0) column_reprints_ = {page_, column_, reprints_from, out_.size()};
    ++breaks_;
    if (moving < keeps_.size()) moved_breaks_ = breaks_;
    if (!block.empty()) {
      const Extended shift = y_ - block.front().top;
      const size_t from = out_.size();
      for (Placed& p : block) {
        p.page = page_;
        p.column = column_;
        p.top += shift;
        out_.push_back(p);
        y_ = std::max(y_, p.top + p.height);
      }
      // Outline entries and the kept-footer mark follow their bands.
      for (auto& [index, entry] : entry_bands_) {
        if (index >= keep_from && index < keep_from + block.size()) {
          const size_t moved = from + (index - keep_from);
          entries_[entry].page = page_;
          entries_[entry].top = Pixel(out_[moved].top);
          index = moved;
        }
      }
      if (footer_keep_ && footer_keep_->first >= keep_from) {
        footer_keep_->first = from + (footer_keep_->first - keep_from);
        footer_keep_->second = out_[footer_keep_->first].top;
        // The row moved whole: still kept with the footer there.
        if (footer_keep_breaks_ + 1 == breaks_) footer_keep_breaks_ = breaks_;
      }
      // So does the kept group header before the row, moved at a break
      // before the row: it prints there with the row.
      if (kept_header_ && kept_header_breaks_ + 1 == breaks_ && kept_header_->first >= keep_from) {
        kept_header_->first = from + (kept_header_->first - keep_from);
        kept_header_->second = kept_header_->first < out_.size() ? out_[kept_header_->first].top : y_;
        kept_header_breaks_ = breaks_;
      }
      // The moved blocks keep their places among the bands.
      for (size_t k = moving; k < keeps_.size(); ++k) {
        keeps_[k].from = from + (keeps_[k].from - keep_from);
        keeps_[k].y += shift;
      }
    } else {
      carried = empty;
    }
    for (size_t k = empty; k < keeps_.size(); ++k) keeps_[k] = {keeps_[k].owner, out_.size(), y_, keeps_[k].rows};
    base_ = carried;
  }

  void OpenPage() {
    if (d_.page_header > 0) out_.push_back({"PH", "", page_, 0, 0, d_.page_header});
    y_ = d_.page_header;
  }
  void EndPage() {
    if (d_.page_footer > 0) out_.push_back({"PF", "", page_, 0, d_.PageHeight() - page_footer_, page_footer_});
  }

  void AddEntry(int depth, const std::string& text, size_t band = SIZE_MAX) {
    if (band == SIZE_MAX) band = out_.size() - 1;
    entries_.push_back({depth, text, out_[band].page, Pixel(out_[band].top)});
    entry_bands_.emplace_back(band, entries_.size() - 1);
  }

  const Design& d_;
  std::vector<Extended> heights_;
  Extended limit_ = 0;
  Extended page_footer_ = 0;
  Extended column_footer_ = 0;
  int page_ = 0;
  int column_ = 0;
  Extended y_ = 0;
  // Headers reprinted on a new page or column, in order.
  std::vector<Placed> reprinted_;
  // Where those at the top of the page column begun last lie in out_.
  struct {
    int page = -1;
    int column = 0;
    size_t begin = 0;
    size_t end = 0;
  } column_reprints_;
  // From this index on, reprinted_ holds the group headers reprinted only
  // above the footer's block while it moves; SIZE_MAX: none.
  size_t groups_above_footer_ = SIZE_MAX;
  // The first of reprinted_ listed past its group's end.
  size_t past_end_ = SIZE_MAX;
  Extended first_column_top_ = 0;
  // The blocks open, outermost first; those below base_ broke.
  std::vector<Keep> keeps_;
  size_t base_ = 0;
  int rows_ = 0;
  // A kept block starts only once the first row is out.
  bool first_band_ = true;
  std::optional<std::pair<size_t, Extended>> footer_keep_;
  int footer_keep_breaks_ = 0;
  // The break a kept block last moved on at.
  int moved_breaks_ = -1;
  // Where the first kept group header before the group's first row
  // printed, and the breaks before it.
  std::optional<std::pair<size_t, Extended>> kept_header_;
  int kept_header_breaks_ = 0;
  int breaks_ = 0;
  std::vector<std::pair<size_t, size_t>> entry_bands_;
};

class LayoutModelTest : public EngineTest {
 protected:
  // The height of a stretched row of n lines, n = 1..5 (index n), as a
  // row alone prepares it.
  std::vector<Extended> LineHeights() {
    std::vector<Extended> heights(6, 0);
    for (int n = 1; n <= 5; ++n) {
      NewReport();
      String text = u"M1";
      for (int i = 1; i < n; ++i) text += u"\r\nline";
      auto* master = AddRowsMaster(u"M", 0, 1, text);
      master->SetStretched(true);
      auto* cell = static_cast<TqvxCustomMemoView*>(master->ObjectAt(0));
      cell->SetHeight(1);
      cell->SetStretchMode(smActualHeight);
      rows_->SetRangeEndCount(1);
      Prepare();
      heights[static_cast<size_t>(n)] = pages_->PageAt(0)->ObjectAt(0)->Height();
    }
    return heights;
  }

  // The least room, n + 0.95 px as every room of these pages is, where a
  // line of a split band's text goes out.
  Extended TextRoom() {
    for (int n = 1; n < 40; ++n) {
      NewReport();
      const Extended room = n + 0.95L;
      AddBand<TqvxReportTitle>(u"T", 5, kPage - room);
      auto* band = AddRowsMaster(u"M", 100, room + kPicture);
      band->SetAllowSplit(true);
      band->ObjectAt(0)->SetHeight(kSmallText);
      auto* picture = new TqvxShapeView(band);
      picture->SetName(u"Picture");
      picture->SetBounds(0, kSmallText, 50, room + kPicture - kSmallText);
      rows_->SetRangeEndCount(1);
      Prepare();
      TqvxReportPage* page = pages_->PageAt(0);
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->ObjectAt(i)->Name() == u"M" && page->ObjectAt(i)->ObjectCount() > 0) return room;
    }
    return 0;
  }

  void Build(const Design& d) {
    NewReport();
    page_->SetColumns(d.columns);
    page_->SetLeftMargin(d.margins[0]);
    page_->SetTopMargin(d.margins[1]);
    page_->SetRightMargin(d.margins[2]);
    page_->SetBottomMargin(d.margins[3]);
    if (d.page_header > 0) AddBand<TqvxPageHeader>(u"PH", 0, d.page_header);
    if (d.title > 0) AddBand<TqvxReportTitle>(u"T", 5, d.title);
    page_->SetTitleBeforeHeader(d.title_before_header);
    if (d.summary > 0) AddBand<TqvxReportSummary>(u"Sum", 290, d.summary);
    if (d.header > 0) AddBand<TqvxHeader>(u"MH", 60, d.header)->SetReprintOnNewPage(d.header_reprinted);
    const bool grouped = !d.groups.empty();
    if (grouped) {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 70, d.group_header);
      group->SetCondition(u"Rows.\"G\"");
      group->SetKeepTogether(d.group_kept);
      group->SetReprintOnNewPage(d.group_reprinted);
      if (d.group_outline) group->SetOutlineText(u"Rows.\"G\"");
      AddMemo(group, u"GroupText", u"[Rows.\"G\"]", 0, 0, d.group_header);
    }
    if (!d.outer.empty()) {
      auto* group = AddBand<TqvxGroupHeader>(u"GO", 65, d.outer_header);
      group->SetCondition(u"Rows.\"O\"");
      group->SetKeepTogether(d.outer_kept);
      group->SetReprintOnNewPage(d.outer_reprinted);
      if (d.outer_outline) group->SetOutlineText(u"Rows.\"O\"");
      AddMemo(group, u"OuterText", u"[Rows.\"O\"]", 0, 0, d.outer_header);
      if (d.outer_footer > 0)
        AddMemo(AddBand<TqvxGroupFooter>(u"GOF", 240, d.outer_footer), u"OuterCount", u"[COUNT(M)]", 0, 0,
                d.outer_footer);
    }
    auto* master = AddRowsMaster(u"M", 110, d.tall > 0 ? d.TallRow() : d.row, u"[Rows.\"T\"]");
    master->SetPrintIfDetailEmpty(true);
    master->SetKeepTogether(d.row_kept);
    master->SetKeepFooter(d.keep_footer);
    master->SetKeepChild(d.keep_child);
    master->SetKeepHeader(d.keep_header);
    if (d.row_outline) master->SetOutlineText(u"Rows.\"N\"");
    auto* cell = static_cast<TqvxCustomMemoView*>(master->ObjectAt(0));
    cell->SetHeight(d.tall > 0 ? kSmallText : d.row);
    if (d.tall > 0) {
      master->SetAllowSplit(d.allow_split);
      for (int i = 0; i < d.tall; ++i) {
        auto* picture = new TqvxShapeView(master);
        picture->SetName(u"Picture" + platform::IntToStr(i + 1));
        picture->SetBounds(0, kSmallText + i * kPicture, 50, kPicture);
      }
      AddMemo(master, u"Tail", u"end", 0, kSmallText + d.tall * kPicture, kSmallText);
    }
    if (d.stretched) {
      master->SetStretched(true);
      cell->SetStretchMode(smActualHeight);
    }
    TqvxBand* inner = nullptr;
    if (d.inner > 0) {
      TqvxReportPage* inner_page = AddInnerPage(d.inner, 1, d.inner);
      inner = static_cast<TqvxBand*>(inner_page->FindObject(u"Inner"));
      AddSubreportTo(master, u"Sub1", 0, d.row, 100, 0, inner_page);
    }
    if (d.child > 0) master->SetChild(AddBand<TqvxChild>(u"C", 160, d.child));
    TqvxDataBand* detail = nullptr;
    if (d.detail > 0) {
      detail = AddBand<TqvxDetailData>(u"D", 200, d.detail);
      detail->SetRowCount(1);
      if (d.detail_footer > 0) AddBand<TqvxFooter>(u"DF", 221, d.detail_footer);
    }
    if (grouped && d.group_footer > 0)
      AddMemo(AddBand<TqvxGroupFooter>(u"GF", 230, d.group_footer), u"GroupCount", u"[COUNT(M)]", 0, 0,
              d.group_footer);
    if (d.footer > 0) AddMemo(AddBand<TqvxFooter>(u"MF", 250, d.footer), u"Total", u"[COUNT(M)]", 0, 0, d.footer);
    if (d.split_rows > 0) {
      auto* split = AddBand<TqvxMasterData>(u"S", 270, d.split_pictures * kPicture);
      split->SetRowCount(d.split_rows);
      split->SetAllowSplit(true);
      for (int i = 0; i < d.split_pictures; ++i) {
        auto* picture = new TqvxShapeView(split);
        picture->SetName(u"Shape" + platform::IntToStr(i + 1));
        picture->SetBounds(0, i * kPicture, 50, kPicture);
      }
    }
    // A footer of more than one line grows with its text.
    const auto add_footer = [this](TqvxBand* band, const char16_t* name, Extended height, int lines) {
      String text = u"[COUNT(M)]";
      for (int i = 1; i < lines; ++i) text += u"\r\nline";
      auto* memo = AddMemo(band, name, text, 0, 0, lines > 1 ? 1 : height);
      if (lines == 1) return;
      band->SetStretched(true);
      memo->SetStretchMode(smActualHeight);
    };
    if (d.column_footer > 0)
      add_footer(AddBand<TqvxColumnFooter>(u"CF", 300, d.column_footer), u"ColumnCount", d.column_footer,
                 d.column_footer_lines);
    if (d.page_footer > 0)
      add_footer(AddBand<TqvxPageFooter>(u"PF", 330, d.page_footer), u"PageCount", d.page_footer,
                 d.page_footer_lines);
    rows_->SetRangeEndCount(d.rows);
    std::vector<int> group_of;
    for (size_t g = 0; g < (grouped ? d.groups.size() : 1); ++g)
      for (int i = 0; i < (grouped ? d.groups[g] : d.rows); ++i) group_of.push_back(static_cast<int>(g));
    std::vector<int> outer_of;
    for (size_t o = 0; o < d.outer.size(); ++o)
      for (int k = 0; k < d.outer[o]; ++k) outer_of.push_back(static_cast<int>(o));
    row_value_ = [this, d, group_of, outer_of](const String& field, Variant& value) {
      // Past the last row (group footers at the end) the last row's values.
      const auto row = std::min(static_cast<size_t>(rows_->RecNo()), group_of.size() - 1);
      if (field == u"N") value = Variant(static_cast<int>(row) + 1);
      if (field == u"G") value = Variant(group_of[row]);
      if (field == u"O") value = Variant(outer_of.empty() ? 0 : outer_of[static_cast<size_t>(group_of[row])]);
      if (field == u"T") {
        String text = WithNumber(u"M", static_cast<int>(row) + 1);
        for (int i = 1; i < d.lines[row]; ++i) text += u"\r\nline";
        value = Variant(text);
      }
    };
    report_->OnBeforePrint = [this, d, master, detail, inner](TqvxReportComponent* sender) {
      if (sender != master) return;
      const auto row = static_cast<size_t>(rows_->RecNo());
      if (detail != nullptr) detail->SetRowCount(d.details[row]);
      if (inner != nullptr) static_cast<TqvxDataBand*>(inner)->SetRowCount(d.inner_rows[row]);
    };
  }

  // Every band of the prepared pages; footers of columns and pages are
  // checked apart (where they lie and what they count).
  // A tall row counts where its first part (its text) prints.
  std::vector<Placed> Prepared(const Design& d, std::vector<std::string>& faults) {
    std::vector<Placed> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      // The bands' tops count from the top margin.
      const Extended paper = (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * qv01cm;
      const Extended second_column = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm / 2;
      Extended footer_top = paper;
      std::map<int, int> rows_in_column;
      std::map<int, Extended> column_bottom;
      int rows_on_page = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        if (dynamic_cast<TqvxPageFooter*>(page->ObjectAt(i)) != nullptr) footer_top = page->ObjectAt(i)->Top();
      }
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        Placed placed;
        placed.name = platform::StringToUtf8(band->Name());
        placed.page = p;
        placed.column = band->Left() > second_column - 1 ? 1 : 0;
        placed.top = band->Top();
        placed.height = band->Height();
        auto* memo = band->ObjectCount() > 0 ? dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(0)) : nullptr;
        if (memo != nullptr) {
          String text = memo->Text();
          const size_t end = text.find_first_of(u"\r\n");
          if (end != String::npos) text.resize(end);
          placed.text = platform::StringToUtf8(text);
        }
        if (placed.name == "S") placed.text = std::to_string(band->ObjectCount());
        const std::string where = "page " + std::to_string(p + 1) + " " + Text(placed);
        const bool page_footer = placed.name == "PF";
        if (placed.top + placed.height > (page_footer ? paper : footer_top) + 0.001)
          faults.push_back(where + " below the footer or past the paper");
        const auto holds_text = [band] {
          for (int k = 0; k < band->ObjectCount(); ++k)
            if (band->ObjectAt(k)->Name() == u"Cell") return true;
          return false;
        };
        if (placed.name == "M" && (d.tall == 0 || holds_text())) {
          ++rows_in_column[placed.column];
          ++rows_on_page;
        }
        if (placed.name == "CF" || page_footer) {
          const int counted = page_footer ? rows_on_page : rows_in_column[placed.column];
          if (placed.text != std::to_string(counted))
            faults.push_back(where + " counts " + placed.text + " of " + std::to_string(counted) + " rows");
          if (!page_footer && placed.top + 0.001 < column_bottom[placed.column])
            faults.push_back(where + " above the column's bands");
          // Where a column footer lies is checked here only; the page
          // footer's place is the model's.
          if (!page_footer) continue;
          placed.text.clear();
        }
        if (placed.name != "PH")
          column_bottom[placed.column] = std::max(column_bottom[placed.column], placed.top + placed.height);
        out.push_back(placed);
      }
    }
    return out;
  }

  std::vector<Entry> Outline() {
    std::vector<Entry> out;
    ForEachOutlineEntry(pages_->Outline(), [&](int depth, const std::string& text, int page, int top) {
      out.push_back({depth, text, page, top});
    });
    return out;
  }

  // The model's bands in the order the checks compare them: by page,
  // column, top and height.
  static std::vector<std::string> Sorted(std::vector<Placed> bands) {
    std::stable_sort(bands.begin(), bands.end(), [](const Placed& a, const Placed& b) {
      if (a.page != b.page) return a.page < b.page;
      if (a.column != b.column) return a.column < b.column;
      if (std::abs(static_cast<double>(a.top - b.top)) > 0.01) return a.top < b.top;
      return a.height < b.height;
    });
    std::vector<std::string> out;
    for (const Placed& p : bands) out.push_back(std::to_string(p.page + 1) + " " + Text(p));
    return out;
  }

  // The first mismatch of the two lists, with a few lines around it.
  static std::string FirstDifference(const std::vector<std::string>& model, const std::vector<std::string>& engine) {
    size_t i = 0;
    while (i < model.size() && i < engine.size() && model[i] == engine[i]) ++i;
    if (i == model.size() && i == engine.size()) return {};
    std::string out = "at band " + std::to_string(i) + ":\n  model | engine\n";
    for (size_t k = i >= 3 ? i - 3 : 0; k < i + 6 && (k < model.size() || k < engine.size()); ++k)
      out += "  " + (k < model.size() ? model[k] : "-") + " | " + (k < engine.size() ? engine[k] : "-") + "\n";
    return out;
  }

  // Lays the report of `seed` out by the model and prepares it: whether
  // the two agree (what differs is reported).
  bool CheckSeed(unsigned seed, const std::vector<Extended>& heights, Extended text_room) {
    Design d = Draw(seed);
    d.text_room = text_room;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + d.Describe());
    Build(d);
    Prepare();
    Model model(d, heights);
    model.Run();
    std::vector<std::string> faults;
    const std::vector<std::string> expected = Sorted(model.out_);
    const std::vector<std::string> printed = Sorted(Prepared(d, faults));
    const std::string difference = FirstDifference(expected, printed);
    if (std::getenv("KVD_LAYOUT_DUMP") != nullptr) {
      for (size_t i = 0; i < std::max(expected.size(), printed.size()); ++i)
        std::printf("%-40s | %s\n", i < expected.size() ? expected[i].c_str() : "-",
                    i < printed.size() ? printed[i].c_str() : "-");
    }
    std::vector<std::string> outline_fault;
    const std::vector<Entry> entries = Outline();
    if (entries != model.entries_) {
      std::string text = "outline, model | engine:\n";
      for (size_t i = 0; i < std::max(entries.size(), model.entries_.size()); ++i)
        text += "  " + (i < model.entries_.size() ? Text(model.entries_[i]) : "-") + " | " +
                (i < entries.size() ? Text(entries[i]) : "-") + "\n";
      outline_fault.push_back(text);
    }
    // The prepared-report file brings back every page and the outline.
    std::vector<std::vector<std::string>> pages;
    std::vector<std::string> ignored;
    for (int p = 0; p < pages_->Count(); ++p) pages.push_back(Describe(pages_->PageAt(p)));
    auto other = std::make_unique<TqvxReport>(nullptr);
    TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
    std::vector<std::vector<std::string>> loaded_pages;
    for (int p = 0; p < loaded->Count(); ++p) loaded_pages.push_back(Describe(loaded->PageAt(p)));
    std::swap(pages_, loaded);
    const bool round_trip = loaded_pages == pages && Sorted(Prepared(d, ignored)) == printed;
    const bool outline_round_trip = Outline() == entries;
    std::swap(pages_, loaded);
    other.reset();

    const bool ok = difference.empty() && faults.empty() && outline_fault.empty() && round_trip && outline_round_trip;
    EXPECT_EQ(difference, "");
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(outline_fault, std::vector<std::string>{});
    EXPECT_TRUE(round_trip);
    EXPECT_TRUE(outline_round_trip);
    return ok;
  }
};

TEST_F(LayoutModelTest, RandomReportsPrintEveryBandWhereTheModelPutsIt) {
  unsigned first = 1;
  unsigned count = kSeeds;
  if (const char* seeds = std::getenv("KVD_LAYOUT_SEEDS")) {
    if (std::sscanf(seeds, "%u:%u", &first, &count) != 2) FAIL() << "KVD_LAYOUT_SEEDS is <first>:<count>";
  }
  const std::vector<Extended> heights = LineHeights();
  const Extended text_room = TextRoom();
  ASSERT_GT(text_room, kSmallText);
  int failed = 0;
  for (unsigned seed = first; seed < first + count && failed < 5; ++seed) {
    if (!CheckSeed(seed, heights, text_room)) ++failed;
  }
}

// Seeds past the suite's that the model laid out wrong: a kept group
// header moved on by its own break, its group's only row then moved on
// alone with the footer kept with it.
TEST_F(LayoutModelTest, KeptHeadersMovedByTheirOwnBreakStayWithTheirRow) {
  const std::vector<Extended> heights = LineHeights();
  const Extended text_room = TextRoom();
  for (const unsigned seed : {13966U, 15488U, 21698U, 22161U, 25216U}) CheckSeed(seed, heights, text_room);
}

// Seeds past the suite's with a row taller than the room inside a kept
// or reprinted group, or after a header kept with the first row: it
// printed under the footer or past the paper, or moved on whole, where it
// splits where it stands.
TEST_F(LayoutModelTest, RowsTallerThanTheRoomInKeptBlocksSplitWhereTheyStand) {
  const std::vector<Extended> heights = LineHeights();
  const Extended text_room = TextRoom();
  for (const unsigned seed : {64U, 805U, 831U, 2087U, 2122U}) CheckSeed(seed, heights, text_room);
}

}  // namespace
}  // namespace report::engine_test
