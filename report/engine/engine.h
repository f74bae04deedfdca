// The band engine: runs a report's printable pages into prepared pages.
// It walks every page, places bands one below the other, opens new pages
// and columns when a band does not fit, prints page and column headers and
// footers, title and summary, stretches, shifts, splits and keeps bands
// together, runs the master/detail tree of data bands with their groups,
// vertical bands and subreports, and copies every printed band into the
// prepared-page store. engine.cpp holds the run and the page geometry,
// engine_page.cpp the page life cycle,
// band_output.cpp the output of one band (band_calc.cpp its calculation,
// band_split.cpp its split, band_keep.cpp the blocks kept together),
// engine_data.cpp the data-driven layout, band_tree.cpp the band tree built
// before a run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "report/engine/aggregate.h"
#include "report/engine/held_cells.h"
#include "report/engine/outline.h"
#include "report/engine/room.h"
#include "report/model/engine_base.h"
#include "report/model/memo_view.h"

namespace platform {
class TStringList;
}

namespace report {

class TqvxBand;
class TqvxDataBand;
class TqvxDataSet;
class TqvxGroupHeader;
class TqvxNullBand;
class TqvxPreviewPages;
class TqvxReportComponent;
class TqvxReportPage;
class TqvxView;
class TqvxXMLItem;

// A band reprinted on every new page and column.
struct TqvxHeaderListItem {
  TqvxBand* Band = nullptr;
  // The output area's left offset when the band was registered.
  Extended Left = 0;
  // Registered while a keep-together block was open, and which one: the
  // band travels inside that block while it is open and moves, and is
  // reprinted as any other once it closed or broke.
  bool IsInKeepList = false;
  int KeepSerial = 0;
  // A group header listed on past its group's end for the block of that
  // serial (its last row kept with the footer): reprinted only above that
  // block moving on. kAboveMovingBlock: its footer printed, the block not
  // begun yet; reprinted only above a block moving at the break (one
  // holding something of the group).
  static constexpr int kAboveMovingBlock = -1;
  int AboveBlock = 0;
  // Reprinted there on the block's row: `RowsBefore` rows before the one
  // `Rows` stands on (nil: where it stands).
  TqvxDataSet* Rows = nullptr;
  int RowsBefore = 0;
  // Line and Line# when the band was registered, for a reprint that reads
  // as the first print.
  int32_t Line = 0;
  int32_t LineThrough = 0;

  // Listed for the open block `serial`: it travels inside it.
  void ListForBlock(int serial) {
    IsInKeepList = true;
    KeepSerial = serial;
  }
};

class TqvxHeaderList {
 public:
  void Clear() { list_.clear(); }
  [[nodiscard]] int Count() const { return static_cast<int>(list_.size()); }
  [[nodiscard]] TqvxHeaderListItem* ItemAt(int index) const { return list_.at(static_cast<size_t>(index)).get(); }
  void AddItem(TqvxBand* band, Extended left);
  // The first item of that band; nothing when absent. Returns where it
  // stood (-1: absent).
  int RemoveItem(TqvxBand* band);
  // The last item, when it is that band's, moved to `index`.
  void MoveLastTo(const TqvxBand* band, int index);

 private:
  std::vector<std::unique_ptr<TqvxHeaderListItem>> list_;
};

// Tops of a band's subreports as it printed.
using TqvxSubreportTops = std::map<const TqvxComponent*, Extended>;

// An outline step of a subreport printed on its parent band, taken while
// the band is calculated: an entry at a top within the band, or the way
// back up from one. Object is the band's object the entry's row begins
// with (-1: none); when the band splits, Page and Top become the place on
// the prepared pages where that object's part printed.
struct TqvxParentOutlineStep {
  bool Up = false;
  platform::String Text;
  Extended Top = 0;
  int Object = -1;
  int Page = -1;
};

// Where output stood on the prepared page: the objects, outline entries
// and anchors that came after it move on with them.
struct TqvxStoreMark {
  int Position = 0;
  TqvxOutlineMark Outline;
  int Anchor = 0;
  TqvxHeldCells::Mark Cells;  // the cells held for the pages to the right
  int Rows = 0;               // the rows of data bands shown before it
};

// A row of a band of columns, with its details, as it ended in its band
// column: where output stood after it, its bottom there and that column's
// left in the page column.
struct TqvxKeptColumnsRow {
  TqvxStoreMark end;
  Extended bottom = 0;
  Extended left = 0;
};

// Whether a subreport printed on its parent lies on the band.
bool PrintsSubreportOnIt(const TqvxBand* band);

// Where a band went on the prepared pages (its first part, when split);
// Page is -1 when it was not output there.
struct TqvxPlacement {
  int Page = -1;
  Extended Top = 0;
  int Breaks = 0;  // the page and column breaks made before it was placed
};

class TqvxEngine : public TqvxCustomEngine {
  PLATFORM_CLASS(TqvxEngine, TqvxCustomEngine)

 public:
  explicit TqvxEngine(TqvxReport* report);
  ~TqvxEngine() override;

  // On an endless-height page the footers plus CurY.
  [[nodiscard]] Extended GetPageHeight() const override;
  void SetPageHeight(Extended value) override;
  void EndPage() override;
  void BreakAllKeep() override;
  void NewColumn() override;
  void NewPage() override;
  // Whether a block is kept: what is stored now may move and be cut.
  [[nodiscard]] bool Keeping() const { return keeping_; }
  // A block being kept, a row that may yet be kept with its footer, the
  // rows of band columns (a row of them may move on whole), rows printed
  // on a band and vertical cells are placed, and their texts reading the
  // page calculated again, after their datasets moved on. (A block broken
  // over a page or column never moves again; one broken at a break that
  // begins again after it holds nothing yet.)
  [[nodiscard]] bool MayRecalcAfterMoves() const override;
  // Outputs a band and its chain of child bands; nil is ignored.
  void ShowBand(TqvxBand* band) override;
  void ShowBandOfClass(TqvxBandClass band_class) override;
  [[nodiscard]] Extended HeaderHeight() override;
  [[nodiscard]] Extended FooterHeight() override;
  [[nodiscard]] Extended FreeSpace() override;
  // A text in a vertical band's cell reads the total of its column, any
  // other the rows' own.
  [[nodiscard]] platform::Variant GetAggregateValue(const platform::String& name, const platform::String& expression,
                                                    const TqvxComponent* band, int32_t flags) override;
  // False when the band structure or the datasets are wrong (the texts go
  // to the report's Errors) or a dialog was cancelled.
  bool Run() override;

  // The first band of that class on the current page; nil.
  [[nodiscard]] TqvxBand* FindBand(TqvxBandClass band_class) const;
  [[nodiscard]] TqvxAggregateList* Aggregates() const { return aggregates_.get(); }
  [[nodiscard]] TqvxReportPage* Page() const { return page_; }
  // Builds the band tree of the current page for one direction; the
  // problems go to the report's Errors.
  void BuildBandTree(bool vertical);
  void SetPage(TqvxReportPage* page) { page_ = page; }

 private:
  // engine.cpp: the run and the page geometry; engine_page.cpp: the page
  // life cycle.
  bool Initialize();
  bool RunPasses();
  void Finalize();
  bool RunDialogs();
  void RunReportPages();
  void RunPage(TqvxReportPage* page);
  void RunPageOnce();
  void ShowPageObjects();
  void InitPage();
  void OpenPage();
  // Runs `body` once for each row of `data_set` until the run is stopped.
  void ForEachRecord(TqvxDataSet* data_set, const std::function<void()>& body);
  // `reset`: its totals start again once it printed; `repeated`: shown
  // again on a page to the right after this showing.
  // Whether it was added to the page.
  bool ShowPageFooter(TqvxBand* band, bool reset = true, bool repeated = false);
  // The page footer and an overlay printed on top, on the current page.
  void ShowPageFooters();
  // The band a header-list item prints as on a new page (the page header
  // on the first page by its own rules) or in the next column; nil when
  // it is not reprinted.
  [[nodiscard]] TqvxBand* PageReprint(const TqvxHeaderListItem& item, bool first_page) const;
  [[nodiscard]] TqvxBand* ColumnReprint(const TqvxHeaderListItem& item) const;
  // Height of what the opening page prints after header-list item `index`.
  [[nodiscard]] Extended OpeningHeightAfter(int index) const;
  // The item's band was printed inside the block that moves at a break
  // (or inside a block begun in it).
  [[nodiscard]] bool InOpenBlock(const TqvxHeaderListItem& item) const {
    return item.IsInKeepList && keeping_ && item.KeepSerial >= keeps_[keep_base_].serial;
  }
  // The item's band is reprinted only above a block that does not move
  // at this break (it broke, or it ended).
  [[nodiscard]] bool AboveStayingBlock(const TqvxHeaderListItem& item) const {
    if (item.AboveBlock == TqvxHeaderListItem::kAboveMovingBlock) return !keeping_;
    return item.AboveBlock != 0 && !(keeping_ && keeps_[keep_base_].serial == item.AboveBlock);
  }
  // Height of what the header list prints on a new page or in the next
  // column, but for `travelling` (a header moving inside a kept block).
  [[nodiscard]] Extended ReprintHeight(bool new_page, const TqvxBand* travelling = nullptr) const;
  // The header of the band being output, which a kept block that is not
  // empty carries along; nil when none.
  [[nodiscard]] TqvxBand* TravellingHeader() const;
  // The data header `header` last printed inside the open block `level`
  // (on this page, after the block began).
  [[nodiscard]] bool PrintedInBlock(const TqvxBand* header, size_t level) const;
  // NewColumn's break into the next column; true when that column is
  // passed over, the band waiting going on past it.
  bool BreakToNextColumn();
  // Whether a break from here goes on to a fresh page: from the last page
  // column, or passing over the next one, which has no room for `height`
  // where a fresh page has. `top` gets where output starts there, but for
  // the reprint of `moving`.
  [[nodiscard]] bool BreaksToPage(const TqvxBand* moving, Extended height, Extended* top = nullptr) const;
  // Where output starts after a break to the next column or page, but for
  // the reprint of `moving` (the band that breaks), `height` waiting to
  // print there; `page` tells whether that is a fresh page.
  [[nodiscard]] Extended TopAfterBreak(const TqvxBand* moving = nullptr, Extended height = 0,
                                       bool* page = nullptr) const;
  // The same for `band` that does not fit (`height` tall, by default its
  // own height): a kept block that cannot move with it breaks, and the
  // headers inside it are reprinted above it. `leaves_header` tells
  // whether a block that breaks so keeps a header no row was placed below
  // yet, no block holding output moving with the band.
  [[nodiscard]] Extended TopAfterBreakFor(const TqvxBand* band, bool* page = nullptr,
                                          std::optional<Extended> height = std::nullopt,
                                          bool* leaves_header = nullptr);
  // A stretched footer's printed height: text its events set is known
  // only so.
  void NotePrintedFooter(const TqvxBand* band);
  // The room knows the page being filled and its footers.
  void StartRoom();
  // Footers taller than the page end the run with an error.
  void EnsureFootersFit() const;
  // A band that cannot print its least part (of height `least`) from `top`
  // of a fresh page or column ends the run when the bands printed on every
  // page take room there.
  void EnsureRoomBelowHeaders(const TqvxBand* band, Extended top, Extended least) const;
  // Measures the page and column footers that grow with their text or
  // with a subreport printed on them: at a page's start, and with each
  // row's data (`for_row`) only when that can change their height or an
  // event elsewhere changed their objects' places; `reshaped_only`, only
  // the latter.
  void MeasureFooters(bool for_row = false, bool reshaped_only = false);
  // Runs `show` (footers ending a page or column) on the last row printed
  // there: the row of a band moved on whole by the break is not yet.
  void AtLastPrintedRow(const std::function<void()>& show);
  // The rows of the band moved on whole by the break under way, when a row
  // of them printed before it, and how far back the last of them that
  // stays before the break lies (the rows of a kept block or of a row of
  // columns moving along do not); nil.
  [[nodiscard]] std::pair<TqvxDataSet*, int> WaitingRows() const;
  // A row of a data band was shown: the footers at a break may go back to it.
  void NoteRowShown(const TqvxDataBand* band);
  void UpdateEndlessPage();
  // The paper height of an endless page whose printable part grew to
  // `printable`: that and its margins, or its designed paper where that
  // leaves no height (nothing printed, no margins).
  [[nodiscard]] Extended EndlessPaperHeight(Extended printable) const;
  // Output goes on at CurY after a break; a row that began its row of
  // columns in a block that moved along has its new top there.
  void NoteBreak(std::optional<Extended> moved_row_top = std::nullopt);
  // The top of the row under way of the innermost band of columns when it
  // began its row of columns inside the block being kept.
  [[nodiscard]] std::optional<Extended> RowTopInBlock() const;
  // Where the block being kept ends: a row of a band of columns it holds
  // (begun inside it) ends below its tallest column, not at CurY; one that
  // closes up ends as much higher (KeptRowRise).
  [[nodiscard]] Extended KeepBottom() const;
  // A block cut at a row it began with in a later band column (its band
  // still there) goes on in the band's first column: the band is put
  // there; returns how far left the block moves.
  Extended BlockToFirstBandColumn();
  // Puts a band of columns into its first column, also for the rest of
  // its output under way.
  static void ToFirstBandColumn(TqvxDataBand* band);
  // Ends the page or column where a kept block was cut from it: output at
  // `y`, the rows of columns under way at the lowest of what stayed in any
  // of their columns (not below the rows the block took along).
  void EndAtCutBlock(Extended y);
  void PumpMessages();
  [[nodiscard]] bool Terminated() const;

  // band_output.cpp, band_calc.cpp, band_split.cpp, band_keep.cpp: one band.
  // ShowBand of a row or a group header, whose outline entry (its
  // OutlineText) is added where the band went, before its subreports and
  // child print.
  void ShowOutlined(TqvxBand* band);
  void ShowBandChain(TqvxBand* band, bool outlined);
  void DoShowBand(TqvxBand* band, bool outlined = false);
  // A data band's row joins the totals where it printed, before its
  // subreports and child go on to the next column or page.
  void CountRow(TqvxBand* band);
  void PrepareBand(TqvxBand* band);
  void FinishBand(TqvxBand* band);
  // Where the band's first part holding anything went; the row is
  // counted there.
  TqvxPlacement SplitBand(TqvxBand* band);
  // The block starts at `from` and `top` (where output stands when not
  // given), inside those open already. False while the first row is
  // still printing.
  bool StartKeep(TqvxBand* band, std::optional<TqvxStoreMark> from = std::nullopt,
                 std::optional<Extended> top = std::nullopt);
  // Ends the innermost block of that band.
  void EndKeep(TqvxBand* band);
  // Ends the block of that number, wherever it lies in the stack.
  void EndKeepNumbered(int serial);
  void EndKeepAt(size_t index);
  // The outermost block still kept breaks where it stands: its rows stay
  // on this page or column, and the next block in (when one is open)
  // becomes the one that moves.
  void BreakOuterKeep();
  // After a page or column break no block keeps anything more.
  void EndKeepsAtBreak();
  // The first of the innermost blocks nothing printed in yet (the number
  // of blocks when none): they go on after a break.
  [[nodiscard]] size_t EmptyKeeps() const;
  // Those blocks begin again at the top of what follows the break, as the
  // same blocks (number, kept header, the anchors their first band's
  // events added before it), inside the blocks from `carried` on that the
  // moved block carried along.
  void RestartKeeps(size_t from, size_t carried = SIZE_MAX);
  // The first of the blocks begun inside the one about to move, below its
  // top and holding output, that moving on alone later would leave no kept
  // header around it alone, up to `empty` (`empty` when none begun inside
  // it; the moving block itself when each would): moved with it, they go
  // on being kept where it lands (ended there, a kept group begun at its
  // foot left its header there when its first row then did not fit).
  [[nodiscard]] size_t CarriedKeeps(size_t empty) const;
  // Block `index`, moved alone, leaves no header kept with its rows
  // behind: the block around it (also one that moved or broke at an
  // earlier break) keeps no header (a group's, or a data header kept with
  // the first row), or holds rows before it, or nothing; or none is; or
  // the block holds no row yet, at a break (`at_break`: the header is
  // apart from the first row either way).
  [[nodiscard]] bool MovesAlone(size_t index, bool at_break = true) const;
  // Block `index` begins right below the bands the page being filled
  // opened with (its overlay, page and column headers, the headers
  // reprinted there): moved on, it would leave that page empty.
  [[nodiscard]] bool OpensPage(size_t index) const;
  // Output from store `position` on lies right below the headers reprinted
  // at the top of this page's later column being filled.
  [[nodiscard]] bool BelowColumnReprints(int position) const;
  // Output from store `position` on moves on from this column (to the next
  // one or page): right below those headers, it takes them along. They go
  // off the page, and the column is passed over, left with neither them
  // nor its footer (the next column or page reprints them).
  void PassOverColumnReprints(int position);
  // Nothing printed yet on the page being filled below the bands it
  // opened with (the column header too): a band starting a new page there
  // would leave it empty.
  [[nodiscard]] bool BelowOpeningBands() const;
  // An open block holds a data header kept with its first row.
  [[nodiscard]] bool KeepsHeader() const;
  // Block `index` keeps a header (a group's, or a data header kept with
  // the first row) that no row was placed below yet.
  [[nodiscard]] bool KeepsHeaderWithoutRow(size_t index) const;
  // Takes the open block off the page before a page or column break
  // (CloseUpKeptRow first) and returns how far its end came up ...
  Extended CutKeepBlock();
  // A block begun at a last row of a band of columns that its footer keeps
  // moves on with the row alone in its row of columns: the row and its
  // details go to the first band column, what followed the row of columns
  // (below the row's tallest neighbour) comes up to the row's bottom with
  // its outline entries and anchors. Returns how far (KeptRowRise).
  Extended CloseUpKeptRow();
  // How far what follows the row in such a block comes up (0 for any
  // other block): the block is that much shorter.
  [[nodiscard]] Extended KeptRowRise() const;
  // ... and puts it back at CurY after it, at its place in the page column
  // (which was at `left_column`), with its outline entries and anchors;
  // returns how far it went down. The blocks from `carried` up to `empty`
  // go on being kept there, with their rows and held cells.
  Extended PasteKeepBlock(Extended left_column, size_t carried = SIZE_MAX, size_t empty = SIZE_MAX);
  // Headers their events made taller on the new page than they printed
  // before leave a pasted block less room than it moved for: what of it
  // (from `position`, placed at `top`) reaches past the page's end is cut
  // there and carried on (`taken_back`: the band whose held rows the
  // block's cut took back; the bands carried on whole take along their
  // rows' counts and those of `entries`, outline entries and anchors, that
  // lie on them), with the cells on the pages to the right from
  // `cells_from` (where they begin on each) ...
  void CarryPastEnd(int position, Extended top, const TqvxBand* taken_back = nullptr,
                    const std::vector<TqvxXMLItem*>& entries = {}, const std::vector<int>& cells_from = {});
  // ... to CurY of the column or page opened (the one left began at
  // `left_column`), and goes on again from there when it does not fit.
  // Returns the outline entries that went on with it (qvxOutermostEntries).
  std::vector<TqvxXMLItem*> PutCarriedPart(Extended left_column);
  // A part carried on goes to the next column or page at once.
  void GoOnWithCarriedPart();
  // How far a block pasted after a break went down, and the new top of a
  // row that began its row of columns in it (RowTopInBlock).
  struct PastedBlock {
    Extended moved = 0;
    std::optional<Extended> row_top;
    // Where it ends when it reaches past the column's end and goes on
    // whole to the next column or page (not cut there).
    std::optional<Extended> goes_on;
  };
  // Pastes the block cut before a page or column break at CurY of the one
  // opened (PasteKeepBlock, with `left_column`, `carried` and `empty`;
  // `right_of_first`: it began in a later band column) and carries on what
  // of it reaches past the end (CarryPastEnd); in a column (`in_column`)
  // a block still kept after the break that a fresh page holds goes on
  // whole instead.
  PastedBlock PasteKeptBlockAt(Extended left_column, bool right_of_first, size_t carried, size_t empty,
                               bool in_column = false);
  // The kept block from `level`, pasted, reaches past the column's end and
  // moves on whole from there: where it ends.
  [[nodiscard]] std::optional<Extended> GoesOnWhole(size_t level) const;
  // Output goes on at `y` below the block pasted: its row counts again, and
  // the header travelling in it (taken out at `travelling_place`) is
  // reprinted again after later breaks.
  void GoOnBelowPastedBlock(Extended y, TqvxBand* travelling, int travelling_place);
  // The outline entries (with those below them) and anchors after `mark`.
  [[nodiscard]] std::vector<TqvxXMLItem*> EntriesSince(const TqvxStoreMark& mark);
  [[nodiscard]] TqvxStoreMark StoreMark();
  // The outline entries and the anchors after `anchor` (up to
  // `last_anchor`, -1: all) go to the current page, `distance` down, with
  // the objects pasted there; the anchors breaks added stay.
  void MoveEntries(const std::vector<TqvxXMLItem*>& outline, int anchor, int last_anchor, Extended distance);
  // The anchors added from BeginBreakAnchors to the matching
  // EndBreakAnchors are the break's (its footers', its headers').
  void BeginBreakAnchors();
  void EndBreakAnchors();
  void BuildShiftTree(TqvxBand* band);
  void ShiftObjects(TqvxReportComponent* parent, Extended amount);
  void RecalcSuppressed(TqvxBand* band);
  // The band is calculated again, with its events, from its designed state
  // (as a second script call).
  void Recalculate(TqvxBand* band);
  // A band calculated before it moved on to another page: the values of
  // its objects that read the page (those `which` takes, when given) are
  // calculated again there, without their events; returns those objects.
  std::vector<TqvxView*> RecalcPageValues(TqvxBand* band,
                                          const std::function<bool(const TqvxReportComponent*)>& which = nullptr);
  // The same for a band moved on before it was placed, its growing texts
  // measured again there, and the band with them.
  void MeasurePageValuesAgain(TqvxBand* band);
  // The texts among `objects` of `band` that show its totals and calculate
  // from their design (no handler changes them).
  [[nodiscard]] std::vector<TqvxCustomMemoView*> TotalsTexts(const TqvxBand* band,
                                                             const std::vector<TqvxReportComponent*>& objects) const;
  // The texts of `band` (those `which` takes) that show its totals are
  // calculated again where a part of it prints, with the lines it was
  // calculated with, without their events.
  void RecalcTotalsTexts(TqvxBand* band, const std::vector<TqvxCustomMemoView*>& texts,
                         const std::function<bool(const TqvxCustomMemoView*)>& which, int line, int line_through);
  // A band just stored whose texts read the page: notes them, for a block
  // pasted on another page to calculate them again there.
  void NoteStoredPageTexts(TqvxBand* band, int position);
  // A vertical cell `copy` of `object` made for the row being output,
  // whose calculation read the page: notes its texts for the row's own
  // part to note with the row.
  void NoteCellPageTexts(TqvxView* object, const TqvxComponent* copy);
  // The objects of `band` copied into the output as `copies` (nil: left
  // out), for a subreport printed on a band: notes the texts of those whose
  // calculation read the page, for the band they join to calculate them
  // again where it moves.
  void NoteCopiedPageTexts(TqvxBand* band, const std::vector<TqvxComponent*>& copies);
  // Those rows of subreports printed on `band` (those `which` takes, when
  // given) calculated on another page: their texts calculated again on the
  // current one; adds them to `recalculated`.
  void RecalcCopiedPageTexts(TqvxBand* band, const std::function<bool(const TqvxReportComponent*)>& which,
                             std::vector<TqvxView*>& recalculated);
  // The noted texts of the objects stored from `position` on, calculated
  // again on the current page; grown where they need more room (see
  // TqvxPreviewPages::GrowStoredTexts, whose pushes it returns), unless
  // not `grow` (cells on a page to the right keep their row's place).
  // `grown` holds texts grown already, by their items.
  std::vector<std::pair<Extended, Extended>> RecalcStoredPageTexts(int position, bool grow = true,
                                                                   std::map<const TqvxXMLItem*, Extended> grown = {});
  // A band just stored at `position` in a kept block: notes its texts that
  // left out a value repeating the one before, for the block to show them
  // where its first band opens a page or column.
  void NoteSuppressedTexts(TqvxBand* band, int position);
  // The band stored at `position`, a kept block's first band pasted atop a
  // page or column, shows the values its texts left out as repeated. Those
  // needing more room grow in a stretched band (added to `grown`, for
  // RecalcStoredPageTexts) and are cut at their box elsewhere.
  void ShowSuppressedTexts(int position, std::map<const TqvxXMLItem*, Extended>& grown);
  // The vertical cells of `band`, just stored at `position` on a page to
  // the right, that were calculated on another page (before this one
  // opened): their texts calculated again on this one.
  void RecalcCellPageTexts(TqvxBand* band, int position);
  // The outline entries `outline` and the anchors after index `anchor` on
  // the current page move down as far as the objects below texts grown
  // there did (`pushes` as RecalcStoredPageTexts returns them).
  void FollowGrownTexts(const std::vector<TqvxXMLItem*>& outline, int anchor,
                        const std::vector<std::pair<Extended, Extended>>& pushes);
  void AddBandOutline(TqvxBand* band, const TqvxPlacement& placed);
  void OutlineUp(TqvxBand* band);
  // The outline steps its subreports printed on it took, added under the
  // band's own entry (or the current one) where the band was placed.
  void AddParentOutline(TqvxBand* band, const TqvxPlacement& placed);
  // The outline entry just added lies at `top`, unrounded.
  void NoteEntryTop(Extended top);
  void CopyIntoOutput(TqvxBand* band);
  // NewColumn for a band of that height that does not fit.
  void MoveToNextColumn(Extended waiting_height);
  // Makes `objects` the band's object list again.
  template <typename Band, typename T>
  static void RestoreObjects(Band* band, const std::vector<T*>& objects) {
    band->Objects()->Clear();
    for (T* object : objects) band->Objects()->Add(object);
  }

  // engine_data.cpp: data bands, groups, columns, vertical bands, subreports.
  void ShowBands(TqvxComponent* owner);
  // The band's dataset at its first row, the band's row counters reset;
  // nil when the band has no dataset.
  TqvxDataSet* StartRows(TqvxDataBand* band);
  // False once the band has printed its RowCount or the run was stopped.
  bool NextRow(TqvxDataBand* band);
  bool HasDetailData(TqvxComponent* owner, bool print_if_empty);
  void InitGroups(TqvxDataBand* band, TqvxBand* first_group, bool reset, int from);
  // `left_out`: rows passed over since the band's last printed row.
  // Returns the index of the first group begun at the row, the number of
  // groups when none; `held` (if given): the groups of the row before (from
  // the outermost) with a footer or header printed inside them there.
  int CheckGroups(TqvxDataBand* band, TqvxBand* first_group, Extended row_y, const TqvxStoreMark& column_pos,
                  int left_out, int* held = nullptr);
  // While footers show the last row printed before them, a dataset (nil:
  // none) stands up to `rows` rows back (one that cannot go back stays);
  // Forward() takes it to where it stood.
  class RowsBack {
   public:
    RowsBack(TqvxDataSet* data_set, int rows);
    RowsBack(const RowsBack&) = delete;
    RowsBack& operator=(const RowsBack&) = delete;
    [[nodiscard]] bool Went() const { return went_ > 0; }
    void Forward();

   private:
    TqvxDataSet* const data_set_;
    const bool past_end_;
    int went_ = 0;
  };
  void ApplyDrillDown(TqvxDataBand* band, TqvxBand* first_group);
  // `keep_listed`: the headers of that many groups from the outermost
  // stay listed for reprinting (a block kept with the band's footer still
  // to come may move on with the groups); those from `held` on only when
  // their footer, or an inner group's, prints. Returns the groups (from
  // the outermost) with a footer printed inside them.
  int ShowGroupFooters(TqvxBand* first_group, int from, TqvxDataBand* band, int keep_listed = 0,
                       int held = std::numeric_limits<int>::max());
  // The group's header, listed on past its group's end, is reprinted only
  // above a block moving at a break until the block kept with the band's
  // footer begins.
  void ListAboveMovingBlock(TqvxBand* group);
  // The headers of the groups from `first_group` listed for reprinting
  // are no longer.
  void UnlistGroupHeaders(TqvxBand* first_group);
  // The width the columns of `band` share when it has none of its own and
  // prints in less room than its page's paper gives them; none otherwise.
  [[nodiscard]] std::optional<Extended> SharedColumnWidth(const TqvxDataBand* band) const;
  // Those still listed are reprinted only above the block `serial` while
  // it moves, on the row `back` rows before the one `rows` stands on.
  void ReprintGroupsAboveBlock(TqvxBand* first_group, int serial, TqvxDataSet* rows, int back);
  // The header listed is reprinted only above a block begun after it
  // was listed while that block moves; with none open it is no longer
  // listed.
  void ReprintAboveLaterBlock(TqvxBand* header);
  // `ended`: headers of groups that end with the row of columns, nothing
  // of theirs printing after it; nil: not known yet. Then a row of columns
  // of a band in groups that ends inside a kept block past the room does
  // nothing and returns false: it breaks once the next row's groups are
  // checked (a group it ended would be reprinted over nothing).
  bool NextDataColumn(TqvxDataBand* band, const TqvxStoreMark& column_pos, Extended row_y,
                      const std::vector<TqvxBand*>* ended = nullptr);
  // Ends the row of columns under way (a group or the rows end), also
  // when the band is hidden at that row. The band's groups from level
  // `ending` on end with it (the number of groups: none).
  void EndDataColumns(TqvxDataBand* band, const TqvxStoreMark& column_pos, Extended row_y, int ending);
  // The group's footer prints as the group ends with the band's last row.
  [[nodiscard]] static bool GroupFooterPrints(const TqvxGroupHeader* group, const TqvxDataBand* band);
  void NotifyObjects(TqvxBand* band);
  static void ResetSuppressValues(TqvxBand* band);
  static void ForgetSuppressedValues(TqvxReport* report);
  // `at`: the place a header taken out stood (-1: at the end).
  void AddToHeaderList(TqvxBand* band, int at = -1);
  int RemoveFromHeaderList(TqvxBand* band);
  void AddToVHeaderList(TqvxBand* band);
  void RemoveFromVHeaderList(TqvxBand* band);
  // A header or group header that reprints on a new page joins `list`.
  void AddReprinted(TqvxHeaderList& list, TqvxBand* band);
  void StartNextColumn();
  void ShowColumnFooter();
  // Where the column footer prints: below the rows of columns under way.
  [[nodiscard]] Extended ColumnFooterTop() const;
  void RunVerticalBands(TqvxBand* band);
  void ShowVerticalBands(platform::TList* list);
  void ShowVerticalBand(TqvxBand* band);
  void ShowMasterOverVerticalPages(TqvxBand* band);
  // Goes on to the page to the right of the current one (written over
  // when there is one); an endless page is sized when its row's page ends.
  void NewPageToTheRight();
  // On a page to the right, the column header atop the row's page column
  // when that is not the first, once.
  void ShowColumnHeaderToTheRight();
  // While it lives, output may go elsewhere on the page: then its place
  // (CurX, CurY) comes back.
  class PlaceBack {
   public:
    explicit PlaceBack(TqvxEngine& engine) : engine_(engine), x_(engine.CurX()), y_(engine.CurY()) {}
    ~PlaceBack() {
      engine_.SetCurX(x_);
      engine_.SetCurY(y_);
    }
    PlaceBack(const PlaceBack&) = delete;
    PlaceBack& operator=(const PlaceBack&) = delete;

   private:
    TqvxEngine& engine_;
    const Extended x_;
    const Extended y_;
  };
  // While it lives, output goes on the pages to the right of the current
  // one (the row's home page), written over where they exist; then the
  // home page, the place on it and its room come back, and pages are
  // added again.
  class PagesToTheRight {
   public:
    explicit PagesToTheRight(TqvxEngine& engine);
    ~PagesToTheRight();
    PagesToTheRight(const PagesToTheRight&) = delete;
    PagesToTheRight& operator=(const PagesToTheRight&) = delete;

   private:
    TqvxEngine& engine_;
    const int home_;
    const Extended x_;
    const Extended y_;
    const TqvxRoom home_room_;
    const bool was_in_vertical_;
    const int was_home_;
  };
  // Puts the cells held back for a kept block on the pages to the right
  // of the current one, moved by (dx, dy) as the block moved.
  void PlaceHeldCells(Extended dx, Extended dy);
  // Puts `cells` (one item for each page to the right) there so; where on
  // each page they begin.
  std::vector<int> PlaceCells(const TqvxHeldCells::Pages& cells, Extended dx, Extended dy);
  // With `below`, the band is the title and its subreports start no
  // higher than `below` (under the page header printed after it).
  // `tops` gives the subreports' places in the band as printed (their
  // designed places when not given). A band that split over pages or
  // columns has its subreports below its last part, in that part's column.
  void ShowSubreports(TqvxBand* band, std::optional<Extended> below = std::nullopt,
                      const TqvxSubreportTops* tops = nullptr, bool split = false);
  // Returns the lowest bottom of the rows it printed on the band.
  Extended ShowSubreportsOnParent(TqvxBand* band);
  // The outline entries of a block that moved onto the new page, `moved`,
  // go under the page's entry, after those of the part cut at the end of
  // the page before that went on above it, `went_on`; the blocks carried
  // with it, from `carried` up to `restarted`, mark their entries there.
  // The page's entry points at `top`, where its output begins.
  void AddPageOutline(const std::vector<TqvxXMLItem*>& moved = {}, size_t carried = 0, size_t restarted = 0,
                      Extended top = 0, const std::vector<TqvxXMLItem*>& went_on = {});
  // Entries moved on to the current page after its entry was added go
  // under that entry.
  void NestUnderPageOutline(const std::vector<TqvxXMLItem*>& moved);
  // At the first break of a page begun on the previous page's room: its
  // entry there goes when none of its output printed there.
  void DropUnusedPageOutline();
  // Where the outline's next entry goes: its current entry and the bands
  // whose entries are open.
  struct OutlinePlace {
    TqvxXMLItem* item = nullptr;
    std::vector<TqvxBand*> bands;
  };
  void RestoreOutlinePlace(const OutlinePlace& place);
  void OutlineRoot();
  [[nodiscard]] Extended ColumnOffset(int column) const;

  std::unique_ptr<TqvxAggregateList> aggregates_;
  bool call_from_add_page_ = false;
  bool call_from_end_page_ = false;
  // The footers of a page or column ending print.
  bool footers_ending_ = false;
  // While the bands under a row of a band of columns print in its band
  // column (its child, details, footer and subreports): the room from
  // where they begin to the column's right edge, which they are no wider
  // than (none left past the column's edge); none elsewhere, and while a
  // page or column breaks.
  std::optional<Extended> band_column_width_;
  // While a subreport with another beside it, to its right on the band,
  // prints: where that one begins, from the page column's left (none past
  // the page or column breaking).
  std::optional<Extended> subreport_right_;
  TqvxBand* cur_band_ = nullptr;
  TqvxBand* last_band_on_page_ = nullptr;
  bool dont_show_headers_ = false;
  TqvxHeaderList header_list_;
  bool first_report_page_ = false;
  bool is_first_band_ = false;
  bool is_first_page_ = false;
  bool is_last_page_ = false;
  // Subreport pages being run inside one another.
  int subreport_depth_ = 0;
  // Enclosing data bands being output, with their row numbers.
  std::vector<std::pair<platform::String, int32_t>> h_band_names_tree_;
  // Data bands whose current row a folded drill-down group hides.
  std::set<const TqvxBand*> folded_bands_;
  bool keep_footer_ = false;
  // A block kept together: the band whose EndKeep ends it, where it
  // starts, its number (header-list items registered inside it carry
  // it), whether it holds a data header kept with its first row or the
  // last row counted before it began (a footer kept with that row), the
  // rows shown (and rows placed) before it, and the held cells of the rows
  // before it.
  struct KeepLevel {
    TqvxBand* band = nullptr;
    TqvxStoreMark mark;
    Extended top = 0;
    int serial = 0;
    int breaks = 0;
    bool header = false;
    bool counted_row = false;
    int rows = 0;
    int placed = 0;
    // The rows shown before its first row: a block begun back at the last
    // row (kept with the footer) holds that row too.
    int first_row = 0;
    TqvxHeldCells::Mark cells;
    // The rightmost edge of its rows' cells, from the left of the column
    // they printed in (the block moves with them).
    Extended cells_right = 0;
    // The band of columns under way where it began, and its column then.
    TqvxDataBand* columns_band = nullptr;
    int band_column = 1;
    // Begun back at a last row of a band of columns (kept with its
    // footer): where that row ended.
    std::optional<TqvxKeptColumnsRow> columns_row;
  };
  // The blocks open, outermost first. Those below keep_base_ broke over a
  // page or column and keep nothing; they stay listed until their band
  // ends them. keeping_: some block is kept (keep_base_ is the one that
  // moves at a break).
  std::vector<KeepLevel> keeps_;
  size_t keep_base_ = 0;
  // The block the report's top begins is not kept (moved on, it would
  // leave its page empty): its band, its top and the breaks before it.
  struct TopBlock {
    TqvxBand* band = nullptr;
    Extended top = 0;
    int breaks = 0;
  };
  std::optional<TopBlock> top_block_;
  // The anchors page and column breaks added, as ranges (first, last] of
  // anchor positions in order (the last one open while its break is under
  // way): a block kept over a break moves on without them.
  std::vector<std::pair<int, int>> break_anchors_;
  int breaks_open_ = 0;
  // Counts the blocks opened, and the rows of data bands shown (with
  // their details) and placed.
  int keep_serial_ = 0;
  int rows_shown_ = 0;
  int rows_placed_ = 0;
  // The rows of each data band shown since a block (or a row of its
  // columns) that may still move on began, else its last one: the number
  // of rows shown before each, and its dataset's record.
  struct ShownRow {
    int serial = 0;
    int32_t record = 0;
  };
  std::map<const TqvxBand*, std::vector<ShownRow>> shown_rows_;
  // The record of the last row each data band read (shown or not) and its
  // dataset's RecNo once past it: footers after the end of the data count
  // back from there.
  std::map<const TqvxBand*, std::pair<int32_t, int32_t>> last_read_;
  // A row of a band's columns moving on whole, and the rows shown before it.
  std::optional<std::pair<TqvxDataBand*, int>> moving_columns_row_;
  // Where each data header was last printed: its page and the store's
  // position right after it.
  std::map<const TqvxBand*, std::pair<int, int>> header_places_;
  // The height each header printed at last (its events may change it):
  // reprinted after a break it takes at least that again.
  std::map<const TqvxBand*, Extended> printed_headers_;
  bool keeping_ = false;
  // A title printed while its page opened, whose subreports run once the
  // page's headers are out.
  TqvxBand* title_subreports_ = nullptr;
  Extended title_bottom_ = 0;
  Extended save_cur_y_ = 0;
  // Bands whose outline entries are open, innermost last.
  std::vector<TqvxBand*> outline_bands_;
  // Page and column breaks so far, and where output went on after the
  // last one (the prepared page's mark and CurY, below a kept
  // block pasted there, or level with a row of columns it began).
  int breaks_ = 0;
  TqvxStoreMark resume_position_;
  Extended resume_y_ = 0;
  // Breaks before the row of a band of columns being output was placed:
  // one after (its subreports' rows) carries the row over.
  int row_breaks_ = 0;
  Extended columns_row_top_ = 0;  // the top of the row of a band of columns under way
  // The anchors (first, last] the row starting a row of columns added
  // before a break it moved over (they lie before the break's mark), and
  // the breaks made before it was placed.
  struct MovedRowAnchors {
    int first = 0;
    int last = 0;
    int breaks = 0;
  };
  MovedRowAnchors moved_row_anchors_;
  // The objects of the bands being output whose values read the page,
  // with what their values were calculated from, and that page and the
  // line numbers then.
  struct PageValueSource {
    TqvxView* object = nullptr;
    platform::String text;
    platform::String tag;
    platform::String url;
  };
  struct PageValues {
    int page = -1;
    int line = 0;
    int line_through = 0;
    std::vector<PageValueSource> sources;
  };
  std::map<TqvxBand*, PageValues> page_values_;
  // The stored texts of the current page and of the blocks being kept that
  // read the page: the object stored, the object it was calculated by,
  // with its band, and the text with the places of the page's values, and
  // the page and line numbers then.
  // Its tag, URL and highlight likewise (the view, when no text object).
  struct StoredPageText {
    TqvxXMLItem* item = nullptr;
    TqvxCustomMemoView* memo = nullptr;
    TqvxBand* band = nullptr;
    platform::String text;
    std::vector<TqvxCustomMemoView::PageSpan> spans;
    int page = -1;
    int line = 0;
    int line_through = 0;
    TqvxView* view = nullptr;
    platform::String tag;
    std::vector<TqvxView::PageSpan> tag_spans;
    platform::String url;
    std::vector<TqvxView::PageSpan> url_spans;
    std::vector<TqvxView::PageSpan> highlight_spans;
    // A row of a subreport printed on a band: it keeps its box.
    bool keeps_box = false;
  };
  std::vector<StoredPageText> stored_page_texts_;
  // What of `view` as calculated last reads the page (its view nil when
  // nothing).
  static StoredPageText PageTextsOf(TqvxView* view);
  // Those of `texts` stored from `position` on, as RecalcStoredPageTexts.
  std::vector<std::pair<Extended, Extended>> RecalcPageTexts(std::vector<StoredPageText>& texts, int position,
                                                            bool grow,
                                                            std::map<const TqvxXMLItem*, Extended> grown = {});
  struct SuppressedText {
    TqvxXMLItem* item = nullptr;
    TqvxCustomMemoView* memo = nullptr;
    platform::String text;
    // Its band is stretched.
    bool grows = false;
  };
  // Those of the bands stored in the kept blocks under way.
  std::vector<SuppressedText> suppressed_texts_;
  // Those of the vertical cells of the row being output, by the copy
  // printed (`view` and `memo` calculated it), with the page they were
  // calculated on.
  std::map<const TqvxComponent*, StoredPageText> cell_page_texts_;
  // Those of the objects of subreports printed on the bands being output,
  // by the copy printed, with the page they were calculated on.
  std::map<const TqvxComponent*, StoredPageText> copied_page_texts_;
  // Height of the page footer lying on the last page of the template page
  // run last (nullopt when none does), for a page printed on its room.
  std::optional<Extended> prev_footer_height_;
  // That page's printable height (an endless one's as it grew).
  Extended prev_paper_bottom_ = 0;
  // Where the objects lying on the page being run print from, and the
  // prepared page and the bottom they reached last.
  Extended loose_top_ = 0;
  std::pair<int, Extended> loose_bottom_{-1, 0};
  // The entry of a page begun on the previous page's room until its first
  // break, the prepared page and the number of objects it held then.
  struct PreviousPageEntry {
    TqvxXMLItem* entry = nullptr;
    int page = -1;
    int objects = 0;
  } previous_page_entry_;
  // The prepared page opened last and the number of objects on it once
  // the bands it opens with printed; page -1 when it opened with a title
  // or the template page began on the previous page's room.
  std::pair<int, int> page_opened_{-1, 0};
  // The same once the column header and the objects lying on the page
  // printed too, with where output stood then.
  struct OpenedAt {
    int page = -1;
    int objects = 0;
    Extended y = 0;
  } opened_at_;
  // The page column begun last: its page, its number, and the objects on
  // the page before and after the headers reprinted at its top.
  struct ColumnOpened {
    int page = -1;
    int column = 0;
    int before = 0;
    int after = 0;
  } column_opened_;
  // The page ends in a column its moving block passed over: nothing of it,
  // not its footer either, prints there (taken as that page ends).
  bool column_passed_over_ = false;
  // While subreports side by side run: the page columns (page, column)
  // one of them ended, and the headers reprinted atop those one opened. A
  // later one running on from the same place goes on onto them, below
  // those headers, and ends none again.
  struct SideBySideRun {
    std::set<std::pair<int, int>> ended;
    std::map<std::pair<int, int>, std::set<const TqvxBand*>> opened;
    // A subreport after the first of a band runs on from where that began.
    bool again = false;
    // The outline entries of the pages one opened: a later one reopening
    // the page goes on under its entry.
    std::map<int, TqvxXMLItem*> page_entries;
  };
  std::unique_ptr<SideBySideRun> side_by_side_;
  // While footers are measured: bands are calculated without their events
  // or subreports, and repeated values are not suppressed.
  bool measuring_ = false;
  // The places of the column and page footers' objects when they were
  // measured last, and the same for the footer being looked at.
  std::array<std::vector<Extended>, 2> measured_shapes_;
  std::vector<Extended> footer_shape_;
  TqvxRoom room_;
  bool call_from_p_header_ = false;
  TqvxNullBand* output_to_ = nullptr;
  // Outline steps taken while output goes to output_to_, and those of each
  // band whose subreports printed on it, until it is placed.
  std::vector<TqvxParentOutlineStep> collected_outline_;
  std::map<const TqvxBand*, std::vector<TqvxParentOutlineStep>> parent_outlines_;
  TqvxReportPage* page_ = nullptr;
  Extended page_cur_x_ = 0;
  TqvxBand* start_new_page_band_ = nullptr;
  // The group starting the page numbers its pages anew: the break resets
  // them once the page ending has its pages to the right.
  bool reset_page_numbers_ = false;
  // The band moved on whole to the next column or page being started.
  TqvxBand* waiting_band_ = nullptr;
  // Bands being reprinted by the pages opening, outermost first.
  std::vector<TqvxBand*> reprinting_;
  TqvxHeaderList v_header_list_;
  TqvxBand* v_master_band_ = nullptr;
  // While the vertical cells of a row are calculated (RunVerticalBands).
  bool laying_out_cells_ = false;
  std::vector<int> v_page_list_;
  // While a master band is put on the pages its vertical bands run over:
  // the page the row belongs to, and how many pages to its right they reached.
  bool in_vertical_pages_ = false;
  // Where the master band of the vertical bands being laid out begins.
  Extended v_left_ = 0;
  // Where its cells must end on the page: its page column's (or band
  // column's) right edge.
  Extended v_right_ = 0;
  // Bands of columns whose rows are being output, innermost last.
  std::vector<TqvxDataBand*> columns_bands_;
  // Bands whose subreports are running: where each ended (page, page
  // column, bottom). A column footer of that column goes below it.
  struct BandEnd {
    int page;
    int column;
    Extended bottom;
  };
  std::vector<BandEnd> subreports_of_;
  int v_home_page_ = -1;
  int v_pages_over_ = 0;
  // For each page to the right of the current page, the first on it: the
  // position where what its opening printed ends.
  std::vector<int> v_pages_opened_;
  // While a block is kept (it may still move), the cells its rows run
  // onto the pages to the right wait here; and the rightmost edge of its
  // rows' cells on any page.
  TqvxHeldCells held_cells_;
  // What a pasted block left past the page's end (CarryPastEnd).
  std::unique_ptr<TqvxXMLItem> carried_part_;
  // The outline entries and anchors that go with it, with their tops in it.
  std::vector<std::pair<TqvxXMLItem*, Extended>> carried_entries_;
  // And its rows' cells, for each page to the right, placed from 0 as it is.
  TqvxHeldCells::Pages carried_cells_;
  Extended keep_cells_right_ = 0;
  // The rows being output may be kept with a footer after them: their
  // cells are held back too.
  bool hold_row_cells_ = false;
  // A row that may be kept with the footer after it: once counted, it
  // marks the totals, and the rows counted after it go with it.
  const TqvxBand* mark_row_ = nullptr;
  // Where the headers of the kept groups begun with the row being shown
  // start: a footer kept with that row keeps them with it too. serial
  // numbers the outermost one's block (0: none began).
  struct KeptHeaders {
    TqvxStoreMark mark;
    Extended top = 0;
    int breaks = 0;
    int serial = 0;
  };
  std::optional<KeptHeaders> kept_headers_;
  // Where the rows that may be kept with the footer after them began
  // (ShowBands' own, innermost last): a block moving on whole at a break
  // takes those begun inside it along, as it does the kept group headers.
  struct RowStart {
    TqvxStoreMark* mark;
    Extended* top;
    int* breaks;
    // Where the row ended in its band column, when it did.
    std::optional<TqvxKeptColumnsRow>* columns_row;
  };
  std::vector<RowStart> row_starts_;
  // The block of the kept group headers begun with the row, while it is
  // still kept (it may have begun again after a break), else null.
  [[nodiscard]] const KeepLevel* KeptHeadersLevel() const;
};

}  // namespace report
