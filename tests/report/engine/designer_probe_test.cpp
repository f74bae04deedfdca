// Reports built as a designer builds them, each combining many band
// features on a 100 x 100 mm page without margins or on A4 with margins
// (mirrored or not), checked by rules of their own: every row and every
// word of its text printed once and in order; no object past the printable
// area or below the footers of its page; footer, summary and group totals
// counting the rows whose first part printed there; page numbers; outline
// entries where their row begins; the prepared-report file bringing back
// the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/engine/outline.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

// Turns a list of feature switches into a report, prepares it, and checks the prepared pages
// against what the same switches say must print. Run ties the steps together in a fixed order:
// Build designs the report on the fixture's page_, rows_ and report_, PrepareReport prints it, and
// Check reads pages_ back. The expected content comes from the Probe through small rules such as
// GroupOf, Hidden, Folded and RowText, which the field values and scripts set up by Build use too.
// Texts carry their row's number, so a lost, repeated or misplaced piece shows up as a difference
// in a stream of words. One test runs a fixed list of designs on three papers, the other draws
// designs from seeds. kTolerance is the rounding slack of the position checks.
constexpr Extended kTolerance = 0.01;

// One designed report.
struct Probe {
  const char* name = "";
  int paper = 0;  // 0: 100 x 100 mm bare, 1: A4 with margins, 2: the same mirrored
  int rows = 12;
  // An empty list also leaves the row's cell at its designed height: Build turns on stretching and
  // word wrap only when there are words.
  std::vector<int> words;  // words of each row's text beyond its number, cycled
  Extended row = 20;
  bool split = false;
  bool row_kept = false;
  Extended title = 0;
  Extended page_header = 0;
  bool summary = false;
  // Fewer levels keep the innermost sizes: two levels group by 4 and 2 rows, one level by 2 rows.
  int levels = 0;  // group levels, outermost first: by 12, 4 and 2 rows
  bool groups_kept = false;
  bool groups_reprinted = false;
  bool group_footers = false;
  bool outer_new_page = false;  // the outer level starts pages, numbered anew
  bool column_footer = false;
  bool page_footer = true;
  // Must stay at least 1, as band_columns below: Build divides the printable width by both.
  int page_columns = 1;
  int band_columns = 1;
  int vertical_cells = 0;
  int subreport = 0;  // 0: none, 1: below the row, 2: printed on it
  int nested = 0;     // rows of a subreport inside the subreport's rows
  int sub_rows = 2;
  int second_rows = 0;  // a second page printed on the previous page's room
  bool double_pass = false;
  bool endless_height = false;
  bool endless_width = false;
  int overlay = 0;  // 1: under, 2: on top
  bool drill = false;
  bool outline = false;           // rows and groups
  bool page_outline = false;      // every page
  int hide_every = 0;             // a script hides every n-th row
  bool script_resizes = false;    // a script makes the inner group headers taller
  bool hide_odd_footers = false;  // a script hides the inner footers of odd groups
  bool second_new = false;        // the second page on pages of its own, numbered anew
  bool child = false;             // a child band below each row
  bool details = false;           // detail rows below each row: (row + 1) % 3 of them
  int after_rows = 0;             // rows of a second data band after the rows
  bool header_not_first = false;  // the page header left off the first page
  bool footer_not_last = false;   // the page footer left off the last page
  bool title_after_header = false;
};

// Rows per group, outermost level first.
constexpr int kGroupRows[3] = {12, 4, 2};
// These names run parallel to kGroupRows: index 0 is the outermost of three levels, index 2 the
// innermost. A report of fewer levels uses the tail of each table, so GC, FC and C are present
// whenever there is a level at all.
const char16_t* const kGroupNames[3] = {u"GA", u"GB", u"GC"};
const char16_t* const kFooterNames[3] = {u"FA", u"FB", u"FC"};
const char16_t* const kFields[3] = {u"A", u"B", u"C"};

// Splits at any run of white space, so the line breaks of a wrapped text don't matter, and a text
// split between two pages gives the same words in the same order as the whole one.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Holds the design rules, the builder and the checker. The rules take 0-based rows while the
// printed texts count from 1, so row 4 here is "r5" on paper.
class DesignerProbeTest : public EngineTest {
 protected:
  // The innermost level's group of row r (0-based) at level l.
  static int GroupOf(const Probe& p, int r, int l) { return r / kGroupRows[3 - p.levels + l]; }
  // With hide_every 3 the rows at 2, 5 and 8 are hidden, printed numbers 3, 6 and 9. Zero hides
  // nothing and also keeps the remainder from dividing by zero.
  static bool Hidden(const Probe& p, int r) { return p.hide_every > 0 && (r + 1) % p.hide_every == 0; }
  // The list is cycled over the rows: {0, 3, 30} gives rows 0 to 3 the counts 0, 3, 30 and 0.
  static int WordsOf(const Probe& p, int r) {
    return p.words.empty() ? 0 : p.words[static_cast<size_t>(r) % p.words.size()];
  }
  // Row 1 with three words reads "r2 r2.1 r2.2 r2.3". No two words of a report's rows are alike,
  // which lets Check find where a word first printed, and the word without a dot marks where the
  // row begins.
  static std::string RowText(const Probe& p, int r) {
    const std::string n = std::to_string(r + 1);
    std::string text = "r" + n;
    for (int w = 1; w <= WordsOf(p, r); ++w) text += " r" + n + "." + std::to_string(w);
    return text;
  }
  // Folded by drill-down: the second group of the innermost level.
  static bool Folded(const Probe& p, int r) { return p.drill && p.levels > 0 && GroupOf(p, r, p.levels - 1) == 1; }

  // Paper and margins are in millimetres and qv01cm turns them into the units bands are placed in.
  // The A4 design leaves 297 - 15 - 20 = 262 mm here and 210 - 25 - 10 = 175 mm across.
  Extended PrintableHeight() const {
    return (page_->PaperHeight() - page_->TopMargin() - page_->BottomMargin()) * qv01cm;
  }
  Extended PrintableWidth() const {
    return (page_->PaperWidth() - page_->LeftMargin() - page_->RightMargin()) * qv01cm;
  }

  // Designs the report but prints nothing. The field values and scripts are set as callbacks that
  // run later, during PrepareReport, so whatever they use has to outlive this method.
  void Build(const Probe& p) {
    // Comes first, because the rest sets its properties on the report, page and rows in use after
    // this call, and one test builds many reports in turn.
    NewReport();
    if (p.paper > 0) {
      page_->SetPaperWidth(210);
      page_->SetPaperHeight(297);
      page_->SetLeftMargin(25);
      page_->SetRightMargin(10);
      page_->SetTopMargin(15);
      page_->SetBottomMargin(20);
      page_->SetMirrorMargins(p.paper == 2);
    }
    report_->EngineOptions()->SetDoublePass(p.double_pass);
    page_->SetColumns(p.page_columns);
    page_->SetEndlessHeight(p.endless_height);
    page_->SetEndlessWidth(p.endless_width);
    if (p.page_outline) page_->SetOutlineText(u"'P'");
    // Read after the paper and margins are set, since all the widths below derive from it. On A4
    // with two page columns of two band columns each, the 175 mm split into columns of 87.5 mm and
    // slots of 43.75 mm.
    const Extended width = PrintableWidth();
    const Extended column = width / p.page_columns;
    const Extended slot = column / p.band_columns;
    // Stays 4 short of the slot so texts in neighbouring columns don't touch, and at most 90 wide
    // so that long texts wrap to many lines even on A4.
    const Extended text = std::min<Extended>(slot - 4, 90);
    if (p.overlay > 0) {
      auto* overlay = AddBandTo<TqvxOverlay>(page_, u"OV", 0, 40, width);
      overlay->SetPrintOnTop(p.overlay == 2);
      AddTextTo(overlay, u"OverlayText", u"overlay", 0, 0, 60, 40);
    }
    if (p.title > 0)
      AddTextTo(AddBandTo<TqvxReportTitle>(page_, u"T", 5, p.title, width), u"TitleText", u"title", 0, 0, 60, 15);
    if (p.page_header > 0) {
      auto* header = AddBandTo<TqvxPageHeader>(page_, u"PH", 1, p.page_header, width);
      header->SetPrintOnFirstPage(!p.header_not_first);
      AddTextTo(header, u"HeaderText", u"header", 0, 0, 60, 15);
    }
    // COUNT(M) here covers the whole report, and Check expects the number of rows neither hidden
    // nor folded.
    if (p.summary)
      AddTextTo(AddBandTo<TqvxReportSummary>(page_, u"S", 400, 20, column), u"SumCount", u"[COUNT(M)]", 0, 0, text, 15);
    // Collected outermost first, so groups.back() is the innermost header, the one the resizing
    // script below changes.
    std::vector<TqvxGroupHeader*> groups;
    for (int l = 0; l < p.levels; ++l) {
      // Maps the level in use to its place in the three-entry tables: with two levels, l = 0 gives
      // 1 (GB, 4 rows) and l = 1 gives 2 (GC, 2 rows). GroupOf and Check use the same mapping.
      const int level = 3 - p.levels + l;
      // The tops rise with the level, so an outer header stands above an inner one. The footers'
      // tops fall with it (250 - l), which puts the inner footer above the outer one and mirrors
      // the nesting.
      auto* group = AddBandTo<TqvxGroupHeader>(page_, kGroupNames[level], 60 + l, 18, column);
      group->SetCondition(String(u"Rows.\"") + kFields[level] + u"\"");
      group->SetKeepTogether(p.groups_kept);
      group->SetReprintOnNewPage(p.groups_reprinted);
      // Only the outermost level starts pages. Check takes the first printing of this header as
      // the start of a new run of page numbers.
      if (l == 0 && p.outer_new_page) {
        group->SetStartNewPage(true);
        group->SetResetPageNumbers(true);
      }
      if (p.outline) group->SetOutlineText(String(u"Rows.\"") + kFields[level] + u"T\"");
      // Only the innermost level folds, and its groups start expanded; the entry added to the
      // drill state after this loop turns one of them over.
      if (l + 1 == p.levels && p.drill) {
        group->SetDrillDown(true);
        group->SetExpandDrillDown(true);
      }
      // Check tells header texts from others by the shape of this name, six characters with a G in
      // front and Text at the end. Another naming would drop them out of the header streams.
      AddTextTo(group, (String(kGroupNames[level]) + u"Text").c_str(), String(u"[Rows.\"") + kFields[level] + u"T\"]",
                0, 0, text, 15);
      groups.push_back(group);
      if (p.group_footers)
        AddTextTo(AddBandTo<TqvxGroupFooter>(page_, kFooterNames[level], 250 - l, 16, column),
                  (String(kFooterNames[level]) + u"Count").c_str(), u"[COUNT(M)]", 0, 0, text, 15);
    }
    // The state counts groups from 1, so GC.2 is the group that Folded knows as index 1, printed
    // rows 3 and 4. Index 2 of the table is the innermost level however many levels there are.
    if (p.drill) report_->DrillState()->Add(String(kGroupNames[2]) + u".2");
    // The band's name M is what every COUNT(M) in the report refers to, so renaming it means
    // changing those expressions too.
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 110, p.row, slot);
    master->SetDataSet(rows_.get());
    master->SetAllowSplit(p.split);
    master->SetKeepTogether(p.row_kept);
    // Every third row has no detail rows, see details_eof_. Without this such a row could be left
    // out, while Check expects it to print.
    master->SetPrintIfDetailEmpty(true);
    if (p.band_columns > 1) {
      master->SetColumns(p.band_columns);
      master->SetColumnWidth(slot);
    }
    // The entry's text, such as r5, equals the first word of the row's text, which is how
    // CheckOutline finds the place where the row printed.
    if (p.outline) master->SetOutlineText(u"Rows.\"NT\"");
    auto* cell = AddTextTo(master, u"Cell", u"[Rows.\"T\"]", 0, 0, p.vertical_cells > 0 ? 60 : text, 15);
    if (!p.words.empty()) {
      // The three settings work together: the text wraps, the memo grows to its height, and the
      // band grows with the memo.
      master->SetStretched(true);
      cell->SetStretchMode(smActualHeight);
      cell->SetWordWrap(true);
    }
    if (p.vertical_cells > 0) {
      AddTextTo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, 36, 12);
      // The vertical band crosses the row. It spans 105 to row + 115 down the page around M at 110
      // to row + 110, and from 100 to 140 across, around VCell at 100 to 136. VCell is therefore
      // repeated for each vertical row and Line# numbers the copies: v5:1, v5:2 and so on.
      auto* vertical = AddBandTo<TqvxMasterData>(page_, u"V", 105, p.row + 10, 40);
      vertical->SetVertical(true);
      vertical->SetLeft(100);
      vertical->SetRowCount(p.vertical_cells);
    }
    TqvxMasterData* inner = nullptr;
    if (p.subreport > 0) {
      auto* sub_page = new TqvxReportPage(report_.get());
      sub_page->SetName(u"Page2");
      // The subreport has no data set of its own, only a row count. Its text takes N from the main
      // rows, so the second inner row below main row 5 reads s5:2 and shows which row it belongs
      // to.
      inner = AddBandTo<TqvxMasterData>(sub_page, u"Inner", 10, 15, std::min<Extended>(slot, 100));
      inner->SetRowCount(p.sub_rows);
      AddTextTo(inner, u"InnerText", u"s[Rows.\"N\"]:[Line#]", 0, 0, std::min<Extended>(slot, 100) - 4, 15);
      // Gives entries that are bare numbers. CheckOutline knows a subreport row's entry by its
      // leading digit.
      if (p.outline) inner->SetOutlineText(u"Line#");
      if (p.nested > 0) {
        auto* nested_page = new TqvxReportPage(report_.get());
        nested_page->SetName(u"Page3");
        auto* nested = AddBandTo<TqvxMasterData>(nested_page, u"Nested", 10, 12, std::min<Extended>(slot, 100));
        nested->SetRowCount(p.nested);
        if (p.outline) nested->SetOutlineText(u"'t'");
        AddTextTo(nested, u"NestedText", u"t[Rows.\"N\"]:[Line#]", 0, 0, std::min<Extended>(slot, 100) - 4, 12);
        // The subreport object has no height and sits on the lower edge of the 15 high row, so it
        // takes no room of its own in the design. Sub1 sits on the main row's lower edge in the
        // same way.
        auto* sub2 = AddSubreportTo(inner, u"Sub2", 0, 15, 90, 0, nested_page);
        sub2->SetPrintOnParent(p.subreport == 2);
        inner->SetHeight(15);
      }
      auto* sub = AddSubreportTo(master, u"Sub1", 0, p.row, 90, 0, sub_page);
      sub->SetPrintOnParent(p.subreport == 2);
    }
    if (p.child) {
      auto* child = AddBandTo<TqvxChild>(page_, u"C", 160, 12, slot);
      AddTextTo(child, u"ChildText", u"k[Rows.\"N\"]", 0, 0, text, 12);
      master->SetChild(child);
    }
    if (p.details) {
      // Kept in a member because the report's data set list holds a plain pointer to it, which is
      // used after Build has returned.
      details_ = std::make_unique<TqvxUserDataSet>(nullptr);
      details_->SetUserName(u"Details");
      details_->SetRangeEnd(reLast);
      // Ends the details by the current main row: rows 0, 1 and 2 get one, two and no detail rows,
      // then it repeats. Check computes the same remainder, so change both together. The function
      // is a member because the event is made from its address.
      details_eof_ = [this](platform::TObject*, bool& eof) { eof = details_->RecNo() >= (rows_->RecNo() + 1) % 3; };
      details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
      report_->DataSets()->Add(details_.get());
      auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 200, 14, slot);
      detail->SetDataSet(details_.get());
      AddTextTo(detail, u"DetailText", u"d[Rows.\"N\"]:[Line#]", 0, 0, text, 14);
    }
    if (p.after_rows > 0) {
      auto* after = AddBandTo<TqvxMasterData>(page_, u"W", 280, 16, column);
      after->SetRowCount(p.after_rows);
      AddTextTo(after, u"AfterText", u"w[Line#]", 0, 0, text, 16);
    }
    if (p.title_after_header) page_->SetTitleBeforeHeader(false);
    const String counts = u"[COUNT(M)]";
    if (p.column_footer)
      AddTextTo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 300, 15, column), u"ColumnCount", counts, 0, 0, text, 15);
    if (p.page_footer) {
      auto* footer = AddBandTo<TqvxPageFooter>(page_, u"PF", 330, 20, width);
      footer->SetPrintOnLastPage(!p.footer_not_last);
      AddTextTo(footer, u"PageCount", counts, 0, 0, 40, 15);
      // The numbers ending in # run over the whole report and the other two over the current run
      // of pages. Check compares this text as a whole, so its layout is fixed by the strings built
      // there.
      AddTextTo(footer, u"PageNo", u"[Page#]/[TotalPages#] [Page]/[TotalPages]", 50, 0, 130, 15);
    }
    if (p.second_rows > 0) {
      auto* second = new TqvxReportPage(report_.get());
      second->SetName(u"Page5");
      // The second page takes over the paper and margins, so that its rows have the same printable
      // area when they print on the room left by the first page.
      second->SetPaperWidth(page_->PaperWidth());
      second->SetPaperHeight(page_->PaperHeight());
      second->SetLeftMargin(page_->LeftMargin());
      second->SetRightMargin(page_->RightMargin());
      second->SetTopMargin(page_->TopMargin());
      second->SetBottomMargin(page_->BottomMargin());
      second->SetPrintOnPreviousPage(!p.second_new);
      second->SetResetPageNumbers(p.second_new);
      auto* rows = AddBandTo<TqvxMasterData>(second, u"Q", 40, 20, width);
      rows->SetRowCount(p.second_rows);
      AddTextTo(rows, u"SecondText", u"q[Line#]", 0, 0, 90, 20);
    }
    rows_->SetRangeEndCount(p.rows);
    // Takes the Probe by value, since the function is called during PrepareReport, after Build's
    // own argument is gone from view.
    row_value_ = [this, p](const String& field, Variant& value) {
      // A field can be read while the data set stands past the last row. The clamp then gives the
      // last row's values, so texts and group values don't change to those of a row that doesn't
      // exist.
      const int r = std::min(rows_->RecNo(), p.rows - 1);
      if (field == u"N") value = Variant(r + 1);
      if (field == u"NT") value = Variant(String(u"r") + platform::IntToStr(r + 1));
      if (field == u"T") value = Variant(platform::Utf8ToString(RowText(p, r)));
      // Two fields per level: the group's index, which the header's condition compares, and its
      // printed text. With two levels, row 5 has B = 1 and BT = b2, C = 2 and CT = c3.
      for (int l = 0; l < p.levels; ++l) {
        const int level = 3 - p.levels + l;
        const int g = GroupOf(p, r, l);
        if (field == kFields[level]) value = Variant(g);
        if (field == String(kFields[level]) + u"T")
          value = Variant(WithNumber(String(1, u"abc"[level]), g + 1));
      }
    };
    // The footer with the innermost name, or null when the design has no group footers or no
    // levels.
    auto* inner_footer = p.group_footers && p.levels > 0 ? report_->FindObject(kFooterNames[2]) : nullptr;
    report_->OnBeforePrint = [this, p, master, groups, inner_footer](TqvxReportComponent* sender) {
      // Shows the footers of even indexes and hides the odd ones, so the 2nd, 4th and 6th group go
      // without. The value is set at each printing, since a hidden footer has to come back for the
      // next group.
      if (p.hide_odd_footers && sender == inner_footer)
        inner_footer->SetVisible(GroupOf(p, std::min(rows_->RecNo(), p.rows - 1), p.levels - 1) % 2 == 0);
      if (sender == master && p.hide_every > 0) master->SetVisible(!Hidden(p, rows_->RecNo()));
      // Innermost groups start at rows 0, 2, 4 and 6, so their headers alternate between 40 and
      // the designed 18. Setting 18 again matters: the height stays as last set.
      if (p.script_resizes && !groups.empty() && sender == groups.back())
        groups.back()->SetHeight(rows_->RecNo() % 4 == 0 ? 40 : 18);
    };
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_;
  // The report refers to details_, so the fixture takes down its own objects first and the data
  // set goes last.
  void TearDown() override {
    EngineTest::TearDown();
    details_.reset();
  }

  // Where a word first printed: the 0-based page, the page column, and the top of its band rather
  // than of the memo, because outline entries are compared with the band's top.
  struct Seen {
    int page = 0;
    int column = 0;
    Extended top = 0;
  };

  // Every fault of the prepared pages as a line.
  std::vector<std::string> Check(const Probe& p) {
    // Works in three stages: list the words that must print, collect the words that did print
    // along with their places, then compare streams, totals, page numbers, outline and the
    // reloaded file. It gathers all faults instead of stopping at the first.
    std::vector<std::string> faults;
    // What must print, stream by stream.
    std::map<std::string, std::vector<std::string>> expected;
    // Indexes of the rows neither hidden nor folded. The group footers and the summary are counted
    // from this list.
    std::vector<int> printed;
    for (int r = 0; r < p.rows; ++r) {
      const std::string n = std::to_string(r + 1);
      // A row that doesn't print takes its child, details, cells and subreports with it, so
      // nothing is expected for any of them.
      if (Hidden(p, r) || Folded(p, r)) continue;
      printed.push_back(r);
      for (const std::string& w : Words(RowText(p, r))) expected["r"].push_back(w);
      if (p.child) expected["k"].push_back("k" + n);
      for (int k = 1; p.details && k <= (r + 1) % 3; ++k) expected["d"].push_back("d" + n + ":" + std::to_string(k));
      for (int v = 1; v <= p.vertical_cells; ++v) expected["v"].push_back("v" + n + ":" + std::to_string(v));
      for (int k = 1; p.subreport > 0 && k <= p.sub_rows; ++k) {
        expected["s"].push_back("s" + n + ":" + std::to_string(k));
        for (int t = 1; t <= p.nested; ++t) expected["t"].push_back("t" + n + ":" + std::to_string(t));
      }
    }
    for (int w = 1; w <= p.after_rows; ++w) expected["w"].push_back("w" + std::to_string(w));
    for (int q = 1; q <= p.second_rows; ++q) expected["q"].push_back("q" + std::to_string(q));
    for (int l = 0; l < p.levels; ++l) {
      const int level = 3 - p.levels + l;
      const std::string header = Utf8(kGroupNames[level]);
      // A header is expected for each group, even when its rows are all hidden or folded; only the
      // footer rules below skip groups.
      for (int r = 0; r < p.rows; ++r)
        if (r == 0 || GroupOf(p, r, l) != GroupOf(p, r - 1, l))
          expected[header].push_back(std::string(1, "abc"[level]) + std::to_string(GroupOf(p, r, l) + 1));
      if (!p.group_footers) continue;
      const std::string footer = Utf8(kFooterNames[level]);
      for (int r = 0; r < p.rows; ++r) {
        // Goes on only for the last row of a group at this level, which is where its footer
        // prints.
        if (r + 1 != p.rows && GroupOf(p, r, l) == GroupOf(p, r + 1, l)) continue;
        // A folded group shows its header alone. Outer levels still print their footers, with the
        // folded rows left out of the count.
        if (l + 1 == p.levels && Folded(p, r)) continue;
        if (l + 1 == p.levels && p.hide_odd_footers && GroupOf(p, r, l) % 2 == 1) continue;
        // Counts printed rows, not rows of data. With every third row hidden and two levels, the
        // first group of four rows counts 3 and the second group of two, rows 3 and 4, counts 1.
        int count = 0;
        for (int q : printed) count += GroupOf(p, q, l) == GroupOf(p, r, l) ? 1 : 0;
        expected[footer].push_back(std::to_string(count));
      }
    }
    if (p.summary) expected["S"].push_back(std::to_string(printed.size()));

    // Keyed by the first letter of a word, except for headers and footers of groups, which go by
    // their band's name, and S for the summary.
    std::map<std::string, std::vector<std::string>> streams;
    std::map<std::string, Seen> first;
    std::map<std::pair<int, int>, int> rows_at;  // by page and column
    std::map<int, int> rows_on_page;
    std::set<int> row_pages;   // pages holding a part of a row
    std::set<int> cell_pages;  // pages holding vertical cells
    // Footer counts are set aside here and compared after all pages are read, because the number
    // of rows beginning on a page is not complete until then.
    struct Total {
      int page;
      int column;
      bool page_footer;
      std::string count;
    };
    std::vector<Total> totals;
    std::vector<std::string> page_numbers;
    std::map<int, std::string> group_page;  // page -> the outer group printed first on it
    const int pages = pages_->Count();
    for (int pg = 0; pg < pages; ++pg) {
      TqvxReportPage* page = pages_->PageAt(pg);
      const Extended height = (page->PaperHeight() - page->TopMargin() - page->BottomMargin()) * qv01cm;
      const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm;
      // Taken from the designed page, not the prepared one: with an endless width the prepared
      // page may be wider, while its columns keep their designed width.
      const Extended column_width = PrintableWidth() / p.page_columns;
      // The added 1 absorbs rounding: with columns 189 wide, a band at 188.9 falls in column 1,
      // not 0. The clamp puts bands beyond the last column, as on an endless width, into that last
      // column.
      const auto column_of = [&](Extended left) {
        return std::clamp(static_cast<int>(std::floor((left + 1) / column_width)), 0, p.page_columns - 1);
      };
      // A first pass finds where the footers begin, since the second pass needs these limits
      // whatever the order of the bands. Without a page footer the limit is the end of the
      // printable area.
      Extended footer_top = height;
      std::map<int, Extended> column_footer_top;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (dynamic_cast<TqvxPageFooter*>(band) != nullptr) footer_top = std::min(footer_top, band->Top());
        if (dynamic_cast<TqvxColumnFooter*>(band) != nullptr) {
          // The first column footer found in a column starts from the full page height; later ones
          // find that entry and can only lower it.
          Extended& top = column_footer_top.try_emplace(column_of(band->Left()), height).first->second;
          top = std::min(top, band->Top());
        }
      }
      const std::string at = "page " + std::to_string(pg + 1) + " ";
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string name = Utf8(band->Name());
        const int column = column_of(band->Left());
        // Footers and overlays are excused from the two footer limits, as a footer would fail its
        // own limit and an overlay may lie across it. The printable area still applies to them.
        const bool footer = dynamic_cast<TqvxPageFooter*>(band) != nullptr ||
                            dynamic_cast<TqvxColumnFooter*>(band) != nullptr ||
                            dynamic_cast<TqvxOverlay*>(band) != nullptr;
        for (int k = 0; k < band->ObjectCount(); ++k) {
          TqvxComponent* o = band->ObjectAt(k);
          // Objects are placed relative to their band, so both offsets are added to get the place
          // on the page.
          const Extended left = band->Left() + o->Left();
          const Extended top = band->Top() + o->Top();
          const Extended bottom = top + o->Height();
          const std::string what =
              at + name + "." + Utf8(o->Name()) + " " + Number(left) + "," + Number(top) + "-" + Number(bottom);
          if (top < -kTolerance || bottom > height + kTolerance || left < -kTolerance ||
              left + o->Width() > width + kTolerance)
            faults.push_back(what + " past the printable area " + Number(width) + " x " + Number(height));
          // Objects without height, such as the subreport objects of the design, take no room and
          // are passed over.
          if (!footer && o->Height() > kTolerance && bottom > footer_top + kTolerance)
            faults.push_back(what + " below the page footer at " + Number(footer_top));
          const auto cf = column_footer_top.find(column);
          // The summary and the second page's rows Q may reach past the column footer; the page
          // footer's limit above still holds for them.
          if (!footer && dynamic_cast<TqvxReportSummary*>(band) == nullptr && name != "Q" &&
              cf != column_footer_top.end() && o->Height() > kTolerance && bottom > cf->second + kTolerance)
            faults.push_back(what + " below the column footer at " + Number(cf->second));
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(o);
          if (memo == nullptr) continue;
          const std::string text = ShownText(memo);
          const std::string object = Utf8(o->Name());
          if (object == "PageCount") totals.push_back({pg, column, true, text});
          if (object == "ColumnCount") totals.push_back({pg, column, false, text});
          if (object == "PageNo") page_numbers.push_back(text);
          if (object == "SumCount") streams["S"].push_back(text);
          for (int l = 0; l < 3; ++l)
            if (object == Utf8(kFooterNames[l]) + "Count") streams[Utf8(kFooterNames[l])].push_back(text);
          // These texts are no numbered words. Totals and page numbers were set aside above, and
          // the search for Count also catches the group footers' memos.
          if (object == "OverlayText" || object == "TitleText" || object == "HeaderText" || object == "PageNo" ||
              object == "PageCount" || object == "ColumnCount" || object == "SumCount" ||
              object.find("Count") != std::string::npos)
            continue;
          for (const std::string& w : Words(text)) {
            const bool group_token = object.size() == 6 && object.substr(2) == "Text" && object[0] == 'G';
            // Header words such as b2 go to the stream of their band, GB. Other words go by their
            // first letter, so r2.1 joins r and s5:2 joins s.
            const std::string stream = group_token ? name : std::string(1, w[0]);
            // A reprinted header repeats the last word of its stream and is dropped: b1 b1 b2
            // counts as b1 b2. Without reprinting, the repetition stays in and makes the stream
            // differ.
            if (group_token && p.groups_reprinted && !streams[stream].empty() && streams[stream].back() == w) continue;
            streams[stream].push_back(w);
            if (stream == "r") row_pages.insert(pg);
            if (stream == "v") cell_pages.insert(pg);
            if (first.count(w) == 0) {
              first[w] = {pg, column, band->Top()};
              // Only the word without a dot counts a row, so a row split over two pages is counted
              // where it begins, once.
              if (stream == "r" && w.find('.') == std::string::npos) {
                ++rows_at[{pg, column}];
                ++rows_on_page[pg];
              }
              // Reached only by a header word not seen before, so a group that merely goes on here
              // doesn't claim the page.
              if (group_token && name == Utf8(kGroupNames[3 - p.levels]) && group_page.count(pg) == 0)
                group_page[pg] = w;
            }
          }
        }
      }
    }
    // Pages to the right hold the later cells of all their rows, so the words arrive as v1:1 v2:1
    // v1:2 v2:2. Sorting by row gives v1:1 v1:2 v2:1 v2:2, and a stable sort leaves a row's own
    // cells as printed, so a wrong order among them still shows. The number is read up to the
    // colon.
    std::stable_sort(streams["v"].begin(), streams["v"].end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
    });
    for (const auto& [stream, tokens] : expected) {
      // A stream that printed nothing comes back empty here, so missing words are reported like
      // any other difference.
      const std::vector<std::string>& got = streams[stream];
      if (got != tokens) {
        // Finds the first difference, because one lost word shifts all that follow. If one list is
        // the beginning of the other, the message says end for the shorter one.
        size_t i = 0;
        while (i < tokens.size() && i < got.size() && tokens[i] == got[i]) ++i;
        faults.push_back(
            "stream " + stream + " differs at " + std::to_string(i) + " of " + std::to_string(tokens.size()) +
            ": expected " + (i < tokens.size() ? tokens[i] : std::string("end")) + ", printed " +
            (i < got.size() ? got[i] : std::string("end")) + " (" + std::to_string(got.size()) + " printed)");
      }
    }
    // The other direction: words of a kind the design doesn't have. Lookups above may have left
    // empty streams behind, hence the test for emptiness, and the longer names of group bands are
    // not examined here.
    for (const auto& [stream, tokens] : streams)
      if (expected.count(stream) == 0 && !tokens.empty() && stream != "o" && stream != "t" && stream.size() == 1)
        faults.push_back("stream " + stream + " unexpected: " + tokens.front());
    // A page to the right of its rows' page (their vertical cells only)
    // shows its home page's totals.
    std::map<int, int> home;
    // A page with cells but no row text takes the home of the page before it, so a chain leads
    // back to the rows: rows on page 0 and cells alone on 1 and 2 give the homes 0, 0, 0. Pages
    // must be visited in order for that.
    for (int pg = 0; pg < pages; ++pg)
      home[pg] = row_pages.count(pg) > 0 || cell_pages.count(pg) == 0 || pg == 0 ? pg : home[pg - 1];
    for (const Total& t : totals) {
      const int h = home[t.page];
      // A page or column where no row begins has no entry and gives 0, which its footer then has
      // to show, even if a row split earlier goes on there.
      const int want = t.page_footer ? rows_on_page[h] : rows_at[{h, t.column}];
      if (t.count != std::to_string(want))
        faults.push_back("page " + std::to_string(t.page + 1) + (t.page_footer ? " page" : " column") + " footer " +
                         std::to_string(t.column + 1) + " counts " + t.count + ", " + std::to_string(want) +
                         " rows begin there");
    }
    // Page numbers: the page among its run (pages begun by the outer group
    // when it starts pages numbered anew) and the run's length.
    if (p.page_footer && p.double_pass && !p.endless_height) {
      // Indexes of the pages where numbering starts again: the first page, the page where an outer
      // group first prints, and the page of q1 when the second page has its own numbering. The
      // first outer group is left out, so it starts no run even if it begins after the first page.
      std::vector<int> run_start;
      for (int pg = 0; pg < pages; ++pg)
        if (pg == 0 ||
            (p.outer_new_page && group_page.count(pg) > 0 && first[group_page[pg]].page == pg &&
             group_page[pg] != std::string(1, "abc"[3 - p.levels]) + "1") ||
            (p.second_new && first.count("q1") > 0 && first["q1"].page == pg))
          run_start.push_back(pg);
      // With 5 pages and runs starting at 0 and 2, the logical numbers are 1/2, 2/2, 1/3, 2/3 and
      // 3/3, while the number in front counts on from 1 to 5. [TotalPages#] is expected to stand
      // in the prepared text as written.
      std::vector<std::string> want;
      for (size_t k = 0; k < run_start.size(); ++k) {
        const int end = k + 1 < run_start.size() ? run_start[k + 1] : pages;
        for (int pg = run_start[k]; pg < end; ++pg)
          want.push_back(std::to_string(pg + 1) + "/[TotalPages#] " + std::to_string(pg - run_start[k] + 1) + "/" +
                         std::to_string(end - run_start[k]));
      }
      // The numbers are paired with pages by position, so they are compared only when there are as
      // many as pages. A footer left off the last page makes the counts differ.
      if (page_numbers.size() == want.size())
        for (size_t k = 0; k < want.size(); ++k)
          if (page_numbers[k] != want[k])
            faults.push_back("page " + std::to_string(k + 1) + " numbered " + page_numbers[k] + ", expected " +
                             want[k]);
    }
    CheckOutline(first, faults);
    // The prepared-report file brings the same pages back.
    std::vector<std::vector<std::string>> before = AllPages();
    // Declared here so that it lives until the loaded pages have been read; they are loaded with
    // this report.
    auto other = std::make_unique<TqvxReport>(nullptr);
    // AllPages reads pages_, so the member points at the loaded pages for one call. It has to be
    // put back before going on, because Run and later steps use the prepared ones.
    TqvxPreviewPages* const prepared = std::exchange(pages_, SavedAndLoaded(pages_, other.get()));
    std::vector<std::vector<std::string>> after = AllPages();
    pages_ = prepared;
    if (before != after) {
      size_t pg = 0;
      while (pg < before.size() && pg < after.size() && before[pg] == after[pg]) ++pg;
      faults.push_back("the file brings back other pages from page " + std::to_string(pg + 1) + " (" +
                       std::to_string(before.size()) + " -> " + std::to_string(after.size()) + " pages)");
    }
    return faults;
  }

  // Every row's or group's entry at the page and top where it first printed;
  // every subreport row's entry under its row's.
  void CheckOutline(std::map<std::string, Seen>& first, std::vector<std::string>& faults) {
    TqvxCustomOutline* outline = pages_->Outline();
    // Goes through the tree depth first, with the text of the entry above as parent, empty at the
    // root. It is a std::function so that it can call itself.
    std::function<void(const std::string&)> walk = [&](const std::string& parent) {
      const int count = outline->Count();
      for (int i = 0; i < count; ++i) {
        const auto [text, page, top] = OutlineEntryAt(outline, i);
        // Entries are told apart by their text: a leading digit is a subreport row, t a nested
        // row, P a page, and the rest are rows and groups whose text is also a printed word.
        const bool sub_row = !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
        if (text == "t" && (parent.empty() || (!std::isdigit(static_cast<unsigned char>(parent[0])) && parent != "P")))
          faults.push_back("outline t under " + (parent.empty() ? std::string("the root") : parent));
        // The band's top is rounded before comparing, because the entry stores a whole number.
        if (text != "P" && text != "t" && !sub_row) {
          const auto found = first.find(text);
          if (found == first.end()) {
            faults.push_back("outline " + text + " names nothing printed");
          } else if (found->second.page != page || std::lround(static_cast<double>(found->second.top)) != top) {
            faults.push_back("outline " + text + " at " + std::to_string(page) + "," + std::to_string(top) +
                             ", printed at " + std::to_string(found->second.page) + "," +
                             std::to_string(std::lround(static_cast<double>(found->second.top))));
          }
        }
        // Under the entry of the page it went on when its row began on an
        // earlier one.
        if (sub_row && (parent.empty() || (parent[0] != 'r' && parent != "P")))
          faults.push_back("outline " + text + " under " + (parent.empty() ? "the root" : parent));
        // The outline keeps a current level that Count and the entries refer to. Each step down is
        // matched by a step up, so i and count still fit this level after the children are
        // visited.
        outline->LevelDown(i);
        walk(text);
        outline->LevelUp();
      }
    };
    // Starts at the root whatever level was current, and the call after the walk leaves it there
    // for the save that follows.
    outline->LevelRoot();
    walk("");
    outline->LevelRoot();
  }

  void Run(const Probe& p) {
    SCOPED_TRACE(p.name);
    Build(p);
    // A report that fails to prepare is recorded with its errors and skipped, so the designs after
    // it still run.
    if (!report_->PrepareReport()) {
      ADD_FAILURE() << p.name << ": " << Utf8(report_->Errors()->Text());
      return;
    }
    const std::vector<std::string> faults = Check(p);
    // Joins the faults into one message, so a design fails once with its whole list.
    std::string all;
    for (const std::string& f : faults) all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << p.name << " (" << pages_->Count() << " pages):" << all;
    // With KVD_PROBE_DUMP set to any value, the prepared pages are printed whether or not the
    // design has faults.
    if (std::getenv("KVD_PROBE_DUMP") != nullptr)
      for (int i = 0; i < pages_->Count(); ++i) {
        std::cout << "--- page " << i + 1 << "\n";
        for (const std::string& line : Describe(pages_->PageAt(i))) std::cout << line << "\n";
      }
  }
};

// One line for the trace of a drawn design, so a failing seed can be read without repeating its
// draws. Numbers are given whatever their value, switches only when on.
std::string Describe(const Probe& p) {
  std::ostringstream out;
  out << p.name << ": paper " << p.paper << ", rows " << p.rows << " of " << p.row << ", words";
  for (int w : p.words) out << " " << w;
  out << (p.split ? ", split" : "") << (p.row_kept ? ", kept" : "") << ", title " << p.title << ", page header "
      << p.page_header << (p.summary ? ", summary" : "") << ", levels " << p.levels << (p.groups_kept ? " kept" : "")
      << (p.groups_reprinted ? " reprinted" : "") << (p.group_footers ? " footers" : "")
      << (p.outer_new_page ? " new pages" : "") << (p.column_footer ? ", column footer" : "")
      << (p.page_footer ? ", page footer" : "") << ", page columns " << p.page_columns << ", band columns "
      << p.band_columns << ", vertical " << p.vertical_cells << ", subreport " << p.subreport << " nested " << p.nested
      << " rows " << p.sub_rows << ", second " << p.second_rows << (p.second_new ? " new" : "")
      << (p.double_pass ? ", double pass" : "") << (p.endless_height ? ", endless height" : "")
      << (p.endless_width ? ", endless width" : "") << ", overlay " << p.overlay << (p.drill ? ", drill" : "")
      << (p.outline ? ", outline" : "") << (p.page_outline ? ", page outline" : "") << ", hide every " << p.hide_every
      << (p.script_resizes ? ", resizes" : "") << (p.hide_odd_footers ? ", hides footers" : "")
      << (p.child ? ", child" : "") << (p.details ? ", details" : "") << ", after rows " << p.after_rows
      << (p.header_not_first ? ", header not first" : "") << (p.footer_not_last ? ", footer not last" : "")
      << (p.title_after_header ? ", title after header" : "");
  return out.str();
}

// Designs that each combine a few features likely to meet. One Probe is reused: p = {} clears it
// before a new design, and push_back stores a copy, so later changes don't reach the ones already
// listed.
std::vector<Probe> Probes() {
  std::vector<Probe> out;
  Probe p;
  p.name = "title, tall page header, summary";
  p.title = 120;
  p.page_header = 90;
  p.summary = true;
  p.rows = 20;
  p.column_footer = true;
  p.double_pass = true;
  out.push_back(p);

  p = {};
  p.name = "three levels kept and reprinted, footers";
  p.levels = 3;
  p.groups_kept = p.groups_reprinted = p.group_footers = true;
  p.column_footer = true;
  p.rows = 30;
  p.summary = true;
  out.push_back(p);

  // Not cleared first: this is the design above with two page columns added. The second subreport
  // design and the second one with split texts build on their predecessors in the same way.
  p.name = "three levels in two page columns";
  p.page_columns = 2;
  out.push_back(p);

  p = {};
  p.name = "page columns and band columns";
  p.page_columns = 2;
  p.band_columns = 2;
  p.column_footer = true;
  p.rows = 40;
  p.levels = 1;
  p.groups_reprinted = true;
  out.push_back(p);

  p = {};
  p.name = "vertical cells in page columns";
  p.page_columns = 2;
  p.vertical_cells = 3;
  p.rows = 16;
  p.column_footer = true;
  out.push_back(p);

  p = {};
  p.name = "subreport below the row, nested";
  p.subreport = 1;
  p.nested = 2;
  p.rows = 10;
  p.outline = true;
  p.column_footer = true;
  out.push_back(p);

  p.name = "subreport printed on the row, nested";
  p.subreport = 2;
  out.push_back(p);

  p = {};
  p.name = "page on the previous page, double pass";
  p.second_rows = 6;
  p.rows = 7;
  p.double_pass = true;
  p.column_footer = true;
  out.push_back(p);

  p = {};
  p.name = "groups starting pages numbered anew";
  p.levels = 2;
  p.outer_new_page = true;
  p.group_footers = true;
  p.double_pass = true;
  // Two levels group by 4 and 2 rows, so 40 rows make ten outer groups, and the 30-word rows vary
  // how much each one fills.
  p.rows = 40;
  p.words = {0, 3, 30};
  out.push_back(p);

  p = {};
  p.name = "endless height, overlay on top";
  p.endless_height = true;
  p.overlay = 2;
  p.levels = 1;
  p.outer_new_page = true;
  p.rows = 30;
  p.column_footer = true;
  out.push_back(p);

  p = {};
  p.name = "endless width, vertical cells";
  p.endless_width = true;
  p.vertical_cells = 6;
  p.rows = 8;
  out.push_back(p);

  p = {};
  p.name = "drill-down, outlines on bands and pages";
  p.levels = 3;
  p.drill = true;
  p.outline = true;
  p.page_outline = true;
  p.group_footers = true;
  // The folded group is rows 3 and 4, so the first footers of the outer levels count 2 of 4 and 10
  // of 12 rows.
  p.rows = 30;
  out.push_back(p);

  p = {};
  p.name = "script hides rows and resizes headers";
  p.levels = 2;
  p.group_footers = true;
  // Of the 30 rows the 3rd, 6th and so on up to the 30th are hidden, so the summary must show 20.
  p.hide_every = 3;
  p.script_resizes = true;
  p.column_footer = true;
  p.summary = true;
  p.rows = 30;
  out.push_back(p);

  p = {};
  p.name = "split growing texts of 1-600 words in kept groups";
  // Ten rows cycle through the five lengths twice, so rows 2 and 7 carry the 600 words.
  p.words = {1, 600, 12, 150, 40};
  p.split = true;
  p.levels = 2;
  p.groups_kept = p.groups_reprinted = true;
  p.group_footers = true;
  p.column_footer = true;
  p.outline = true;
  p.rows = 10;
  out.push_back(p);

  p.name = "split growing texts in two page columns";
  p.page_columns = 2;
  p.summary = true;
  out.push_back(p);

  p = {};
  p.name = "script hides odd group footers";
  p.levels = 2;
  p.group_footers = true;
  p.hide_odd_footers = true;
  p.groups_kept = true;
  p.rows = 24;
  out.push_back(p);

  p = {};
  p.name = "second page on its own pages numbered anew";
  p.second_rows = 30;
  p.second_new = true;
  p.double_pass = true;
  p.rows = 25;
  p.title = 30;
  p.summary = true;
  out.push_back(p);

  p = {};
  p.name = "endless width, page columns, many cells";
  p.endless_width = true;
  p.page_columns = 2;
  p.vertical_cells = 9;
  p.rows = 20;
  p.column_footer = true;
  out.push_back(p);

  p = {};
  p.name = "kept rows with long split texts and subreports";
  p.row_kept = true;
  p.split = true;
  p.words = {300, 5, 80};
  p.subreport = 1;
  p.rows = 9;
  p.column_footer = true;
  p.levels = 1;
  p.groups_kept = true;
  p.group_footers = true;
  out.push_back(p);

  p = {};
  p.name = "band columns, long texts, subreport on row";
  p.band_columns = 3;
  p.words = {4, 90};
  p.split = true;
  p.subreport = 2;
  p.column_footer = true;
  p.rows = 15;
  p.levels = 1;
  p.groups_reprinted = true;
  p.group_footers = true;
  out.push_back(p);

  p = {};
  p.name = "everything at once";
  p.title = 60;
  p.page_header = 40;
  p.summary = true;
  p.levels = 3;
  p.groups_kept = p.groups_reprinted = p.group_footers = true;
  p.column_footer = true;
  p.words = {2, 60, 5};
  p.split = true;
  p.subreport = 2;
  p.outline = true;
  p.page_outline = true;
  p.double_pass = true;
  p.second_rows = 3;
  p.rows = 24;
  out.push_back(p);
  return out;
}

TEST_F(DesignerProbeTest, Reports) {
  for (int paper = 0; paper < 3; ++paper)
    for (Probe p : Probes()) {
      // The paper is set on a copy of the design, as the list itself leaves it at 0.
      p.paper = paper;
      SCOPED_TRACE(paper);
      Run(p);
    }
}

// KVD_PROBE_SEEDS=<first>:<count> draws the designs' features at random.
TEST_F(DesignerProbeTest, RandomDesigns) {
  const char* seeds = std::getenv("KVD_PROBE_SEEDS");
  if (seeds == nullptr) GTEST_SKIP() << "KVD_PROBE_SEEDS=<first>:<count>";
  // The value 5:20 runs the seeds 5 to 24.
  const std::string range = seeds;
  const unsigned first = static_cast<unsigned>(std::stoul(range.substr(0, range.find(':'))));
  const unsigned count = static_cast<unsigned>(std::stoul(range.substr(range.find(':') + 1)));
  for (unsigned seed = first; seed < first + count; ++seed) {
    // A new generator for each seed makes a design depend on its seed alone, so one seed can be
    // run again by itself. It also depends on the order of the draws below: adding or moving one
    // changes all that follow it, and a draw behind && is made only when the left side holds. The
    // distributions may differ between standard libraries.
    std::mt19937 random(seed);
    auto pick = [&random](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    // Draws 1 to 100, so chance(40) holds for 40 of the 100 values.
    auto chance = [&](int percent) { return pick(1, 100) <= percent; };
    Probe p;
    const std::string name = "seed " + std::to_string(seed);
    // The Probe keeps only the pointer, so name has to live until Run returns, which it does as a
    // local of this loop.
    p.name = name.c_str();
    p.paper = pick(0, 2);
    p.rows = pick(1, 30);
    if (chance(40)) {
      const std::vector<int> choices = {0, 1, 3, 12, 40, 150, 600};
      // One to four lengths are drawn, repeats allowed. Zero is among them, for rows of just their
      // number in a report whose rows can grow.
      for (int i = pick(1, 4); i > 0; --i) p.words.push_back(choices[static_cast<size_t>(pick(0, 6))]);
    }
    p.row = pick(15, 40);
    p.split = chance(50);
    p.row_kept = chance(20);
    // Mostly low titles, with fewer than a third of them tall enough to take a large part of the
    // small page. The page header is drawn alike.
    if (chance(30)) p.title = chance(30) ? pick(60, 250) : pick(10, 40);
    if (chance(40)) p.page_header = chance(20) ? pick(60, 150) : pick(10, 40);
    p.summary = chance(40);
    p.levels = chance(60) ? pick(1, 3) : 0;
    p.groups_kept = chance(40);
    p.groups_reprinted = chance(40);
    p.group_footers = chance(50);
    p.outer_new_page = p.levels > 0 && chance(20);
    p.column_footer = chance(40);
    p.page_footer = chance(80);
    p.page_columns = chance(30) ? 2 : 1;
    p.band_columns = chance(15) ? pick(2, 3) : 1;
    p.vertical_cells = chance(15) ? pick(1, 8) : 0;
    p.subreport = chance(35) ? pick(1, 2) : 0;
    p.nested = p.subreport > 0 && chance(40) ? pick(1, 2) : 0;
    p.sub_rows = pick(1, 4);
    p.second_rows = chance(20) ? pick(1, 12) : 0;
    p.second_new = p.second_rows > 0 && chance(40);
    p.double_pass = chance(30);
    p.endless_height = chance(8);
    // Drawn only with vertical cells, the part of a design that spreads to the right.
    p.endless_width = p.vertical_cells > 0 && chance(30);
    p.overlay = chance(15) ? pick(1, 2) : 0;
    p.drill = p.levels > 0 && chance(15);
    p.outline = chance(40);
    p.page_outline = chance(25);
    // A band of columns prints its child once per row of columns.
    p.child = p.band_columns == 1 && chance(25);
    p.after_rows = chance(20) ? pick(1, 12) : 0;
    p.header_not_first = chance(15);
    p.footer_not_last = chance(15);
    p.title_after_header = chance(30);
    // A script showing a band again unfolds it: drill-down is left alone.
    p.hide_every = chance(15) && !p.drill ? pick(2, 5) : 0;
    p.script_resizes = p.levels > 0 && chance(20);
    p.details = p.hide_every == 0 && chance(25);
    p.hide_odd_footers = p.group_footers && p.levels > 0 && chance(20);
    // KVD_PROBE_SET=<field>=<n>,... changes a drawn design to narrow a fault down.
    if (const char* set = std::getenv("KVD_PROBE_SET")) {
      // Applied after all draws, so the other features stay as the seed gave them. The rules
      // between features kept above are not applied again: levels=0 leaves a drawn drill-down on.
      std::istringstream in(set);
      for (std::string item; std::getline(in, item, ',');) {
        const std::string field = item.substr(0, item.find('='));
        const int n = std::stoi(item.substr(item.find('=') + 1));
        const std::map<std::string, int*> ints = {{"rows", &p.rows},
                                                  {"levels", &p.levels},
                                                  {"vertical", &p.vertical_cells},
                                                  {"subreport", &p.subreport},
                                                  {"nested", &p.nested},
                                                  {"hide", &p.hide_every},
                                                  {"columns", &p.page_columns},
                                                  {"band_columns", &p.band_columns}};
        const std::map<std::string, bool*> flags = {{"split", &p.split},
                                                    {"kept", &p.row_kept},
                                                    {"drill", &p.drill},
                                                    {"endless_width", &p.endless_width},
                                                    {"new_page", &p.outer_new_page},
                                                    {"groups_kept", &p.groups_kept},
                                                    {"reprinted", &p.groups_reprinted},
                                                    {"footers", &p.group_footers},
                                                    {"column_footer", &p.column_footer},
                                                    {"page_footer", &p.page_footer},
                                                    {"double_pass", &p.double_pass},
                                                    {"outline", &p.outline},
                                                    {"page_outline", &p.page_outline},
                                                    {"resizes", &p.script_resizes},
                                                    {"summary", &p.summary},
                                                    {"child", &p.child},
                                                    {"details", &p.details},
                                                    {"header_not_first", &p.header_not_first},
                                                    {"footer_not_last", &p.footer_not_last}};
        // The names are those of this table, not always the field's own: hide stands for
        // hide_every and columns for page_columns. An unknown name changes nothing.
        if (ints.count(field) > 0) *ints.at(field) = n;
        if (flags.count(field) > 0) *flags.at(field) = n != 0;
        // One length for all rows, so words=40 gives each row 40 words, and a negative number
        // clears the list and with it the growing texts.
        if (field == "words") p.words = n < 0 ? std::vector<int>{} : std::vector<int>{n};
        if (field == "title") p.title = n;
        if (field == "after") p.after_rows = n;
        if (field == "header") p.page_header = n;
        if (field == "paper") p.paper = n;
      }
    }
    // Taken after the changes from KVD_PROBE_SET, so the trace shows the design that really ran.
    SCOPED_TRACE(Describe(p));
    Run(p);
  }
}

}  // namespace
}  // namespace report::engine_test
