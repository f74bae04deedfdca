// The report a drawn design builds.
#include "tests/report/engine/layout_features_report.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace report::engine_test::layout_features {

// Turns one design into a complete report: a main page of bands, the pages its subreports print
// from, perhaps a second template page, the datasets and the event handlers. Build drives it all,
// and the small helpers each create one named object with its bounds. The texts put in the memos
// are short tokens such as r3.1 or s2:1, which the checks of the prepared pages read back as
// streams, so a changed text or name must change there too. The handlers live in members and hold
// the design by value, and they adjust heights and positions while the report runs.
std::string LayoutFeatures::RowText(const Design& d, int row) {
  const std::string n = std::to_string(row + 1);
  std::string text = "r" + n;
  // The long row is one line of words for wrapping: with long_words 2, row 0 gives "r1 r1.1 r1.2".
  // Other rows are made of separate lines, and lines[row] counts the first one: 3 gives r1, r1.1
  // and r1.2 on three lines, while 0 and 1 both give r1 alone.
  if (row == d.long_row) {
    for (int w = 1; w <= d.long_words; ++w) text += " r" + n + "." + std::to_string(w);
  } else {
    for (int l = 1; l < d.lines[static_cast<size_t>(row)]; ++l) text += "\r\nr" + n + "." + std::to_string(l);
  }
  return text;
}

// The arguments run top, height, width, while SetBounds takes left, top, width, height; swapping
// two of them still compiles. The left edge is 0, so a band that stands elsewhere has its bounds
// set again by the caller.
template <typename T>
T* LayoutFeatures::Band(TqvxReportPage* page, const char16_t* name, Extended top, Extended height, Extended width) {
  auto* band = new T(page);
  band->SetName(name);
  band->SetBounds(0, top, width, height);
  return band;
}

TqvxMemoView* LayoutFeatures::Memo(TqvxComponent* parent, const String& name, const String& text, Extended left,
                                   Extended top, Extended width, Extended height) {
  auto* memo = new TqvxMemoView(parent);
  memo->SetName(name);
  memo->SetBounds(left, top, width, height);
  memo->SetText(text);
  return memo;
}

// A page for a subreport: one band of `rows` rows whose text is `text`.
TqvxReportPage* LayoutFeatures::SubreportPage(const char16_t* page_name, const char16_t* band_name,
                                              const char16_t* memo_name, const String& text, Extended height, int rows,
                                              Extended width) {
  auto* page = new TqvxReportPage(report_.get());
  page->SetName(page_name);
  auto* band = new TqvxMasterData(page);
  band->SetName(band_name);
  // The top of 10 leaves the stretch from 0 to 10 free for the group header that Build may put
  // over these rows.
  band->SetBounds(0, 10, width, height);
  band->SetRowCount(rows);
  Memo(band, memo_name, text, 0, 0, std::min<Extended>(width, 90), height);
  return page;
}

// The object has no height of its own, so it takes no room in the design. With on_parent its rows
// print inside the band that holds it, otherwise in bands of their own.
TqvxSubreport* LayoutFeatures::AddSubreport(TqvxBand* band, const char16_t* name, TqvxReportPage* page,
                                            Extended left, Extended top, bool on_parent) {
  auto* subreport = new TqvxSubreport(band);
  subreport->SetName(name);
  subreport->SetBounds(left, top, 90, 0);
  subreport->SetPrintOnParent(on_parent);
  subreport->SetPage(page);
  return subreport;
}

// NewReport has to come first, since what follows works through report_, page_ and rows_. Band and
// memo names are used again later, by expressions such as COUNT(Inner), by FindObject, by the
// drill-down keys and by the checks.
void LayoutFeatures::Build(const Design& d) {
  NewReport();
  report_->EngineOptions()->SetDoublePass(d.double_pass);
  if (d.file_cache) {
    report_->EngineOptions()->SetUseFileCache(true);
    report_->EngineOptions()->SetMaxMemSize(0);
    report_->PreviewOptions()->PagesInCache = 1;
  }
  page_->SetPaperHeight(d.paper_height);
  // The margins are stored as left, top, right, bottom, the order in which Check compares them on
  // each prepared page.
  page_->SetLeftMargin(d.margins[0]);
  page_->SetTopMargin(d.margins[1]);
  page_->SetRightMargin(d.margins[2]);
  page_->SetBottomMargin(d.margins[3]);
  page_->SetColumns(d.columns);
  page_->SetEndlessHeight(d.endless);
  page_->SetTitleBeforeHeader(d.title_before_header);
  // Outline texts are expressions, hence the inner quotes around a constant; the row's outline
  // further down names a field instead.
  if (d.page_outline) page_->SetOutlineText(u"'P'");
  const Extended width = d.ColumnWidth();
  const Extended slot = d.SlotWidth();
  // At least 4 units stay free at the right of a column, so texts in neighbouring columns do not
  // touch: a slot of 60 gives 56, a slot of 200 gives the limit of 90.
  const Extended text_width = std::min<Extended>(90, slot - 4);
  // 0 means no overlay, 2 prints it over the page, and another positive value prints it under the
  // page.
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
  // The design's levels are the innermost ones of kLevels. With three entries there and two levels
  // drawn, first_level is 1, so the p and g groups are built and the o group is not.
  const size_t first_level = kLevels.size() - d.levels.size();
  TqvxGroupHeader* innermost = nullptr;
  TqvxGroupHeader* gap_header = nullptr;
  for (size_t i = 0; i < d.levels.size(); ++i) {
    const Level& level = kLevels[first_level + i];
    const GroupLevel& g = d.levels[i];
    auto* group = Band<TqvxGroupHeader>(page_, level.header, level.top, g.header, width);
    // Overwritten on each turn, so after the loop it is the last, innermost group, or null when
    // the design has no levels.
    innermost = group;
    if (static_cast<int>(i) == d.header_gap_level) gap_header = group;
    group->SetCondition(String(u"Rows.\"") + level.field + u"\"");
    group->SetKeepTogether(g.kept);
    group->SetReprintOnNewPage(g.reprinted);
    group->SetStartNewPage(g.start_new_page);
    // Only the outermost group restarts the page numbers, which is why CheckPageNumbers takes its
    // starting pages from that group's headers alone.
    group->SetResetPageNumbers(i == 0 && d.page_numbers == 2);
    if (g.outline) group->SetOutlineText(String(u"Rows.\"") + level.outline + u"\"");
    // Folding belongs to the innermost group only; the outer headers are never drill-down headers.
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
  // Here the band itself shrinks to one slot. With a gap of 0 the columns touch, and the space
  // between texts comes from the memos being narrower than the slot.
  if (d.band_columns > 1) {
    master->SetColumns(d.band_columns);
    master->SetColumnWidth(slot);
    master->SetColumnGap(0);
    master->SetWidth(slot);
  }
  if (d.row_outline) master->SetOutlineText(u"Rows.\"NT\"");
  auto* cell = Memo(master, u"Cell", u"[Rows.\"T\"]", 0, 0,
                    d.vertical_cells > 0 ? std::min<Extended>(60, slot - 4) : text_width,
                    d.stretched ? kStretchedCell : d.row);
  // Never the same from row to row, but the row is calculated again
  // when it moves on.
  cell->SetSuppressRepeated(d.suppressed);
  // All three settings work together: the cell wraps its text and grows to the height it needs,
  // and the band grows with it.
  if (d.stretched) {
    master->SetStretched(true);
    cell->SetStretchMode(smActualHeight);
    cell->SetWordWrap(true);
  }
  // Stays null unless some row is made tall; the subreport's position and the event handler both
  // test it.
  TqvxMemoView* tail = nullptr;
  // Below the cell: the shift tree is built before the row's event moves
  // the tail, so a tail over a growing cell stays where it was put.
  if (d.tall_row >= 0)
    tail = Memo(master, u"Tail", u"[Rows.\"Z\"]", 0,
                d.stretched ? std::max<Extended>(d.row - 12, kStretchedCell) : d.row - 12,
                std::min<Extended>(60, slot - 4), 12);
  if (d.vertical_cells > 0) {
    // No wider than a column of the rows' band: a cell that no page has
    // room for stays where it is, over the cells of the next column.
    const Extended vertical_width = std::min<Extended>(d.vertical_width, slot);
    Memo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, vertical_width - 4, 12);
    // The top and height given here are replaced below. With rows of 20 at 110 to 130, the
    // vertical band ends up at 105 to 135, 5 beyond them on both sides.
    auto* vertical = Band<TqvxMasterData>(page_, u"V", 0, 300, vertical_width);
    vertical->SetVertical(true);
    // Over the rows' band only.
    vertical->SetBounds(100, 105, vertical_width, d.row + 10);
    vertical->SetRowCount(d.vertical_cells);
  }
  TqvxDataBand* inner = nullptr;
  TqvxSubreport* row_subreport = nullptr;
  // 1 prints the subreport's rows in bands of their own, 2 prints them inside the row's band.
  if (d.subreport > 0) {
    TqvxReportPage* page = SubreportPage(u"Page2", u"Inner", u"InnerText", u"s[Rows.\"N\"]:[Line#]", d.inner, 1,
                                         std::min<Extended>(slot, 100));
    // SubreportPage returns only the page, so the band is looked up by name. The pointer is kept
    // because the single row it was given is replaced before each master row prints.
    inner = static_cast<TqvxDataBand*>(page->FindObject(u"Inner"));
    if (d.inner_outline) inner->SetOutlineText(u"Line#");
    if (d.inner_drill) {
      // One group over the row's subreport rows, named after the row.
      auto* group = Band<TqvxGroupHeader>(page, u"IG", 0, 10, std::min<Extended>(slot, 100));
      // A constant condition never changes, so all rows of one subreport run form a single group,
      // the IG.1 in the keys below.
      group->SetCondition(u"'all'");
      group->SetDrillDown(true);
      group->SetExpandDrillDown(d.expand_inner_drill);
      Memo(group, u"IGText", u"i[Rows.\"N\"]", 0, 0, std::min<Extended>(slot, 100) - 4, 10);
      // The key names the group through the master line it hangs under. Rows that are not present
      // print no line, so they get no key.
      for (int r : d.inner_toggled)
        if (d.Present(r)) report_->DrillState()->Add(u"M." + platform::IntToStr(d.LineThrough(r)) + u".IG.1");
    }
    if (d.nested_rows > 0) {
      TqvxReportPage* nested = SubreportPage(u"Page3", u"Nested", u"NestedText", u"t[Rows.\"N\"]:[Line#]", 12,
                                             d.nested_rows, std::min<Extended>(slot, 100));
      inner->SetHeight(d.inner);
      // Placed at the bottom edge of the inner row, so that the nested rows come below its text.
      AddSubreport(inner, u"Sub2", nested, 0, d.inner, d.nested_on_parent);
    }
    // Below the tail when it is designed at the row's bottom: a
    // subreport of no height at another object's top lies beside it, and
    // is not moved by the text growing above them.
    const Extended tail_top = tail != nullptr ? tail->Top() : 0;
    // A tail at 18 in a row of 30 leaves the subreport at 30; a tail pushed down to 34 by the
    // growing cell puts it at 46, right under the tail's 12 units.
    row_subreport = AddSubreport(master, u"Sub1", page, d.subreport_left,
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
    // Ends the details of the current master row: with 2 details, records 0 and 1 print and record
    // 2 is the end, and with 0 the set is empty at once. The row is clamped because rows_ may
    // already stand past its last record.
    details_eof_ = [this, d](platform::TObject*, bool& eof) {
      const auto row = std::min(static_cast<size_t>(rows_->RecNo()), static_cast<size_t>(d.rows - 1));
      eof = details_->RecNo() >= d.details[row];
    };
    // The event is made from the member's address, so details_eof_ has to outlive the run; a local
    // function would not.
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
      // The footer has to stretch, because the subreport starts at its bottom edge and prints
      // inside it.
      footer->SetStretched(true);
      AddSubreport(footer, u"Sub4", page, 0, d.column_footer, true);
    }
  }
  if (d.page_footer > 0) {
    // PageCount must stay ahead of PageRun: Check adds a footer record when it meets the first and
    // writes the running total into the last record added.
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
    second->SetName(kSecondPageName);
    // Check expects a paper width of 100 and the design's margins on every prepared page,
    // whichever template page it came from.
    second->SetPaperWidth(100);
    second->SetPaperHeight(d.paper_height);
    second->SetLeftMargin(d.margins[0]);
    second->SetTopMargin(d.margins[1]);
    second->SetRightMargin(d.margins[2]);
    second->SetBottomMargin(d.margins[3]);
    second->SetPrintOnPreviousPage(d.on_previous);
    second->SetEndlessHeight(d.second_endless);
    second->SetColumns(d.second_columns);
    // Needs second_columns of at least 1.
    const Extended second_width = d.PageWidth() / d.second_columns;
    auto* rows = Band<TqvxMasterData>(second, u"Q", 40, 20, second_width);
    rows->SetRowCount(d.second_rows);
    if (d.second_group > 0) {
      // Rows of a dataset of their own, grouped by their number.
      second_ = std::make_unique<TqvxUserDataSet>(nullptr);
      second_->SetUserName(u"Second");
      second_->SetRangeEnd(reCount);
      second_->SetRangeEndCount(d.second_rows);
      // Integer division makes the group key: 7 rows in groups of 3 give 0 0 0 1 1 1 2, so the
      // headers are k0, k1, k2 and the footers count 3, 3 and 1.
      second_value_ = [this, d](const String& field, Variant& value) {
        if (field == u"K") value = Variant(second_->RecNo() / d.second_group);
      };
      second_->OnGetValue = TqvxGetValueEvent::Of(&second_value_);
      report_->DataSets()->Add(second_.get());
      rows->SetDataSet(second_.get());
      auto* group = Band<TqvxGroupHeader>(second, u"QG", 30, kSecondGroupHeader, second_width);
      group->SetCondition(u"Second.\"K\"");
      group->SetKeepTogether(d.second_group_kept);
      group->SetReprintOnNewPage(d.second_group_reprinted);
      Memo(group, u"QGText", u"k[Second.\"K\"]", 0, 0, std::min<Extended>(90, second_width - 4), kSecondGroupHeader);
      Memo(Band<TqvxGroupFooter>(second, u"QGF", 100, kSecondGroupFooter, second_width), u"QGFCount",
           u"[COUNT(Q)] e[Second.\"K\"]", 0, 0, std::min<Extended>(90, second_width - 4), kSecondGroupFooter);
    }
    // The numbers must run on over the groups, since the checks expect q1 up to the last row
    // however the rows are grouped.
    Memo(rows, u"SecondText", u"q[Line#]", 0, 0, std::min<Extended>(90, second_width - 4), 20);
    if (d.second_column_footer > 0)
      Memo(Band<TqvxColumnFooter>(second, u"CF2", 300, d.second_column_footer, second_width), u"SecondColumnCount",
           u"[COUNT(Q)]", 0, 0, std::min<Extended>(90, second_width - 4), d.second_column_footer);
    if (d.second_page_footer > 0)
      Memo(Band<TqvxPageFooter>(second, u"PF2", 330, d.second_page_footer, d.PageWidth()), u"SecondPageCount",
           u"[COUNT(Q)]", 0, 0, 90, 15);
  }

  rows_->SetRangeEndCount(d.rows);
  // Supplies the fields of the main rows. N and NT count from 1 while RecNo counts from 0, and the
  // three group numbers follow the order of kLevels, outermost first. A field not listed leaves
  // the value untouched.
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
      // Computed from the designed height each time, so the growth never adds up: a header of 20
      // with 6 for this row is 26, and is 20 again above a row with 0.
      innermost->SetHeight(d.levels.back().header + d.header_grown[row]);
    }
    if (sender != master) return;
    const auto row = static_cast<size_t>(rows_->RecNo());
    // Set before the row prints, as its subreport takes this count when it runs for the row.
    if (inner != nullptr) inner->SetRowCount(d.inner_rows[row]);
    const bool tall = static_cast<int>(row) == d.tall_row;
    // Every row sets its height, not only the tall one, or the rows after it would stay tall. With
    // a row of 30 and a tall of 80, the tail goes to 68 for the tall row and back to 18 for the
    // next.
    master->SetHeight(tall ? d.tall : d.row);
    if (tail != nullptr) tail->SetTop((tall ? d.tall : d.row) - 12);
    // The subreport stays below the row the event makes taller, under
    // the tail it moved there (left above, its rows printed over it).
    if (tail != nullptr && row_subreport != nullptr) row_subreport->SetTop(tall ? d.tall : d.row);
    // Once, as a script does: a row calculated again calls it again.
    if (d.row_anchor && !report_->Engine()->SecondScriptCall())
      pages_->AddAnchor(WithNumber(u"a", static_cast<int>(row) + 1));
  };
  // Below a row that prints (a row a folded group hides leaves none), and
  // below the header reprinted in a page column after the first: its
  // group printed before in this pass.
  gap_groups_printed_.clear();
  // A design without a header gap has a negative level, which would wrap around as size_t, hence
  // the 0. The index is then not used, because gap_header is null and the handler returns first.
  const size_t gap_level = first_level + static_cast<size_t>(std::max(d.header_gap_level, 0));
  report_->OnAfterPrint = [this, d, master, gap_header, gap_level](TqvxReportComponent* sender) {
    if (sender == master && master->Visible() && rows_->RecNo() == d.gap_row)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + d.gap);
    if (sender != gap_header || gap_header == nullptr) return;
    const auto row = std::min(static_cast<size_t>(rows_->RecNo()), static_cast<size_t>(d.rows - 1));
    // The insert fails when the group's header has printed before in this pass. The pass is part
    // of the key, so headers of the first pass do not make those of the final pass look reprinted.
    // It has to run for every header, before the column is tested, or a first print in column 1
    // would go unrecorded.
    const bool reprinted =
        !gap_groups_printed_.insert({report_->Engine()->FinalPass(), d.group_of[row][gap_level]}).second;
    if (reprinted && report_->Engine()->CurColumn() > 1)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + d.header_gap);
  };
}

}  // namespace report::engine_test::layout_features
