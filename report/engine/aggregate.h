// Aggregates of text objects (SUM, AVG, MIN, MAX, COUNT): the calls found in
// a report page's footers and summaries, one accumulator each, fed by the
// engine with every printed row of their data band and reset when the band
// that shows them has been printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/types.h"
#include "platform/core/variant.h"

namespace report {

class TqvxBand;
class TqvxComponent;
class TqvxCustomMemoView;
class TqvxDataBand;
class TqvxReport;
class TqvxReportPage;

enum TqvxAggregateFunction : uint8_t { agSum, agAvg, agMin, agMax, agCount };

// Totals of an aggregate: one value and count, and per vertical column.
struct TqvxAggregateTotals {
  int32_t Count = 0;
  platform::Variant Value = platform::Variant::Null();
  std::vector<platform::Variant> Array;
  std::vector<int32_t> CountArray;
};

class TqvxAggregateItem {
 public:
  // Highest vertical column index.
  static constexpr int kMaxColumn = 1000;

  // Adds the current row.
  void Calc();
  // Adds the last row added without column once more: taken back, it
  // moved on with a kept footer (the dataset may stand on a hidden row
  // read after it).
  void CalcAgain();
  // Takes back the last row added without column, also when it was added
  // while keeping and the kept rows have joined the totals since.
  void DeleteValue();
  void Reset();
  // A kept block opens: its rows wait apart, inside those of the blocks
  // open around it.
  void StartKeep();
  // Block `level` (0: the outermost open) ends: its rows join those of
  // the block around it, or the totals.
  void EndKeep(size_t level);
  // While a row's vertical columns are calculated before the row has its
  // place (it may still move to the next column or page), their values
  // gather apart; merged, they join the totals of where the row went.
  void SetColumnsAside();
  void MergeColumns();
  // The rows of subreports printed on a row wait apart, as a kept block's,
  // while the row may still move (they count with it): HoldRows opens
  // their level on top; ClearHeldRows empties it (the row is calculated
  // again); PlaceHeldRows adds them where the row counts, above any level
  // begun since, `by` the band placing them; DropHeldRows forgets them,
  // the last row before them (and the held rows placed with it) still the
  // one taken back.
  void HoldRows();
  // A second band holds while the first does (a footer printed at the
  // break its row moves on over): the first's rows, with what it notes of
  // them, are set aside until the second has placed or dropped its own.
  void SetHoldAside();
  void PutHoldBack();
  void ClearHeldRows();
  void PlaceHeldRows(const TqvxBand* by);
  void DropHeldRows();
  // The held rows join the totals below every block and row under way
  // (those of a footer that ends the page or column they stand on); the
  // last row stays the one before them. `below_column`: they printed
  // below the column footer that ended the page, and are no row of the
  // next page's column (a running total of it takes them all the same).
  void PlaceHeldRowsBelow(bool below_column);
  // The held rows placed last, when band `by` placed them, leave the
  // totals again, as the last row does (DeleteValue), and come back on top.
  void TakeBackHeldRows(const TqvxBand* by);
  void PutBackHeldRows(const TqvxBand* by);
  // The held rows counted so far make a part of their own (a row of a
  // subreport, printed where its objects print when the band splits).
  // PlaceHeldParts places those chosen, with the rows held since the last
  // cut, and the others wait apart from every total; called again, it
  // places those of the waiting chosen. DropWaitingRows forgets them.
  void CutHeldRows();
  void PlaceHeldParts(const std::vector<bool>& chosen, const TqvxBand* by);
  void DropWaitingRows();
  // The parts of the held rows placed last not `staying` (rows whose
  // objects a cut below the band's page carried on whole) leave the
  // totals, unless `taken_back` (they left them already), and wait until
  // PlaceCarriedRows adds them where the carried part printed, part by
  // part (a later cut of that part carries them on again).
  void CarryPlacedParts(const std::vector<bool>& staying, bool taken_back, const TqvxBand* by);
  void PlaceCarriedRows(const TqvxBand* by);
  // The last `count` rows printed (a cut below their page carried them
  // on whole), with the rows of a band hidden counted among and after
  // them, leave the totals and wait for PlaceCarriedRows; the marks in
  // the totals are lost. Rows of blocks still kept leave those blocks
  // (CarryLastKeptRows). False when the totals cannot be told apart row by
  // row (column values, rows held): they stay.
  bool CarryLastRows(size_t count);
  bool CarryLastKeptRows(size_t count);
  // The rows counted after a row (those of its subreports, child and
  // details) go with it when its kept footer takes it on: MarkRows notes
  // where they start; KeepRowsSinceMark moves them from there into the
  // innermost kept block (the footer's, begun after them); DropMark
  // forgets the last mark, DropMarks(from, to) marks from..to-1 (those
  // above stay). Marks nest.
  void MarkRows();
  void KeepRowsSinceMark();
  void DropMark();
  void DropMarks(size_t from, size_t to);
  // Null becomes the integer 0. Column FVColumn from 1 up, else the
  // rows' own total.
  [[nodiscard]] platform::Variant Value() const;
  // The band (or object) the call counts the rows of.
  [[nodiscard]] const TqvxComponent* CountedObject() const;

  TqvxAggregateFunction FAggregateFunction = agSum;
  // The data band whose rows feed it; nil when the band argument names an
  // object that is no data band (FNamedObject): no rows, its total is 0.
  TqvxDataBand* FBand = nullptr;
  TqvxComponent* FNamedObject = nullptr;
  bool FCountInvisibleBands = false;
  bool FDontReset = false;
  platform::String FExpression;
  bool FIsPageFooter = false;
  bool FIsColumnFooter = false;
  // Per vertical column 0..kMaxColumn; empty while no column value exists.
  std::vector<platform::Variant> FItemsArray;
  int32_t FItemsCount = 0;
  std::vector<int32_t> FItemsCountArray;
  platform::Variant FItemsValue;
  // The last row added went to the totals (0) or to kept block k
  // (FKept[k - 1]); FLastCount and FLastValue are that store before it.
  size_t FLastLevel = 0;
  int32_t FLastCount = 0;
  platform::Variant FLastValue;
  // How many rows of band columns were under way (FBelowRow levels) when
  // the last row went to the totals.
  size_t FLastApart = 0;
  // That row's own value, once a row was added.
  std::optional<platform::Variant> FLastRowValue;
  platform::String FMemoName;
  platform::String FOriginalName;
  TqvxBand* FParentBand = nullptr;
  TqvxReport* FReport = nullptr;
  // The rows of each kept block open, outermost first, with their column
  // values.
  struct TqvxKeptRows {
    int32_t Count = 0;
    platform::Variant Value = platform::Variant::Null();
    std::vector<platform::Variant> Array;
    std::vector<int32_t> CountArray;
  };
  std::vector<TqvxKeptRows> FKept;
  // The level of FKept (from 1) holding a row's subreport rows; 0: none.
  // Levels of kept blocks are numbered without it.
  size_t FHeld = 0;
  // The last rows added were held rows, placed as one by band FHeldBy
  // (FLastLevel and the rest are the store before them); FPlacedRows are
  // they, taken back.
  bool FLastHeld = false;
  const TqvxBand* FHeldBy = nullptr;
  TqvxKeptRows FPlacedRows;
  // The held rows cut into parts (CutHeldRows), in order, and the parts
  // waiting for their place once the first ones were placed.
  std::vector<TqvxKeptRows> FHeldParts;
  std::vector<TqvxKeptRows> FWaitingParts;
  // The held rows placed last as they were before they merged: the parts
  // cut and the rows after the last cut; and the rows carried on, those
  // of the parts one by one.
  std::vector<TqvxKeptRows> FPlacedParts;
  TqvxKeptRows FPlacedRest;
  TqvxKeptRows FCarriedRows;
  std::vector<TqvxKeptRows> FCarriedParts;
  // The rows counted since the totals were last reset (kept ones too,
  // from the outermost block open then), in order, over the totals they
  // began from; FRowsLogged while no column values came. FLastLogged: the
  // last row is FRowsSince's last. FRowsAtKeep: where the rows of the
  // outermost block open begin.
  struct TqvxLoggedRow {
    platform::Variant Value;
    // False for a row of a band hidden (counted all the same).
    bool Printed = true;
  };
  std::vector<TqvxLoggedRow> FRowsSince;
  int32_t FRowsBaseCount = 0;
  platform::Variant FRowsBaseValue = platform::Variant::Null();
  bool FRowsLogged = true;
  bool FLastLogged = false;
  size_t FRowsAtKeep = 0;
  // The rows carried on, logged again once placed.
  std::vector<TqvxLoggedRow> FCarriedSince;
  // The last row as it was when the held rows began (dropped, they leave
  // it as it was).
  struct TqvxLastRow {
    size_t Level = 0;
    // In the totals: the FBelowRow level it counts from (FLastApart).
    size_t Apart = 0;
    int32_t Count = 0;
    platform::Variant Value = platform::Variant::Null();
    bool HasColumns = false;
    bool ColumnsMerged = false;
    bool Held = false;
    bool Aside = false;
    const TqvxBand* HeldBy = nullptr;
  };
  TqvxLastRow FLastBeforeHeld;
  // A mark: the rows counted since, and the store they went to (level
  // Level) as it was before them; `Lost` when that store was emptied
  // meanwhile (a row of columns began); `Hold` counts the holds open when
  // it was made (0: made while no rows were held); `Aside` (from 1) the
  // hold set aside with the level it notes. In the totals, the store
  // counts from FBelowRow level `Apart` up (as FLastApart).
  struct TqvxRowsMark {
    size_t Level = 0;
    size_t Apart = 0;
    int32_t Count = 0;
    platform::Variant Value = platform::Variant::Null();
    TqvxKeptRows Since;
    bool Lost = false;
    size_t Hold = 0;
    size_t Aside = 0;
  };
  std::vector<TqvxRowsMark> FMarks;
  // The holds set aside, outermost first: the held level (with `Below`
  // levels under it), its parts and the last row as it was. While
  // FLastAside the last row is that of the hold set aside last (its
  // record is there): taking it back changes nothing.
  struct TqvxHoldAside {
    size_t Below = 0;
    TqvxKeptRows Rows;
    std::vector<TqvxKeptRows> Parts;
    TqvxLastRow BeforeHeld;
    TqvxLastRow Last;
    std::vector<platform::Variant> LastArray;
    std::vector<int32_t> LastCountArray;
    TqvxKeptRows PlacedRows;
  };
  std::vector<TqvxHoldAside> FHoldsAside;
  bool FLastAside = false;
  int32_t FVColumn = 0;
  // Column values set aside, as FItemsArray and FItemsCountArray.
  bool FColumnsAside = false;
  std::vector<platform::Variant> FAsideArray;
  std::vector<int32_t> FAsideCountArray;
  // The last row's own column values and the columns as they were before
  // they were merged in, for that row taken back (and counted again).
  bool FColumnsMerged = false;
  bool FLastHasColumns = false;
  bool FTakenBack = false;
  std::vector<platform::Variant> FRowArray;
  std::vector<int32_t> FRowCountArray;
  std::vector<platform::Variant> FLastArray;
  std::vector<int32_t> FLastCountArray;

  // While a row of a band's own columns is under way, the totals hold its
  // rows and FBelowRow the totals below it (one level a band of columns):
  // the row may still move on whole. Footers see every level.
  void StartRowApart();
  // The row has its place: its rows join the level below.
  void EndRowApart();
  // At a break what printed before it stays there: the levels join the
  // lowest, and each goes on empty.
  void PlaceRowsApart();
  // The row moves on: its rows leave the totals until PutRowBack adds
  // them to those of where it went.
  void TakeRowApart();
  void PutRowBack();
  std::vector<TqvxAggregateTotals> FBelowRow;
  TqvxAggregateTotals FMovingRow;
  TqvxAggregateTotals FMovingLast;
  // The last row is one of the row's moving on.
  bool FMovingHasLast = false;

 private:
  // The totals (level 0) or the rows of kept block `level`.
  struct Store {
    int32_t& Count;
    platform::Variant& Value;
    std::vector<platform::Variant>& Array;
    std::vector<int32_t>& CountArray;
  };
  [[nodiscard]] Store StoreAt(size_t level);
  // The holds open, set aside ones included.
  [[nodiscard]] size_t Holds() const { return FHoldsAside.size() + (FHeld != 0 ? 1 : 0); }
  // Kept level `level` (from 1) left FKept: the levels noted above it
  // move down.
  void LevelGone(size_t level);
  // The last row was a held one: it is no longer there to take back.
  void ForgetHeldLastRow();
  // The record of the last row, and that record put back.
  [[nodiscard]] TqvxLastRow LastRow() const;
  void SetLastRow(const TqvxLastRow& last);
  // The parts cut from the held rows join them again.
  void MergeHeldParts();
  // The totals were reset: the rows logged begin again from them.
  void RebaseRows();
  void Add(const platform::Variant& v, platform::Variant& value, int32_t& count) const;
  // Adds the rows logged from `from` up to (not with) `to`.
  void AddLogged(size_t from, size_t to, platform::Variant& value, int32_t& count) const;
  // Adds a row of value `v` (Calc, CalcAgain); `below_held`: below the
  // held rows, as no row of theirs.
  void AddRow(const platform::Variant& v, bool below_held = false);
  void Merge(const platform::Variant& v, platform::Variant& value) const;
  // Adds the last row's column values (again) to the columns being filled.
  void MergeRowColumns();
  // Adds the column values of `from` to `to` and empties `from`.
  void MergeArrays(std::vector<platform::Variant>& from, std::vector<int32_t>& from_counts,
                   std::vector<platform::Variant>& to, std::vector<int32_t>& to_counts) const;
  // Rows of a kept block wait apart until the block has found its page
  // and column: the footers that end a page or a column must not count
  // rows that move on.
  [[nodiscard]] bool KeptApart() const { return FIsPageFooter || FIsColumnFooter; }
  // The totals, emptied.
  TqvxAggregateTotals TakeItems();
  // The totals (and those before the last row) on top of `below`.
  void JoinItems(TqvxAggregateTotals below);
  // FBelowRow level `level`, taken out, joins the totals (JoinItems).
  void JoinLevel(TqvxAggregateTotals below, size_t level);
  // The totals with the levels below the row under way.
  [[nodiscard]] TqvxAggregateTotals AllItems() const;
};

class TqvxAggregateList {
 public:
  explicit TqvxAggregateList(TqvxReport* report) : report_(report) {}

  void Clear() {
    list_.clear();
    footer_defaults_.clear();
    apart_bands_.clear();
    row_moving_ = false;
    marks_ = 0;
    holding_ = nullptr;
    placed_held_ = nullptr;
    holds_aside_.clear();
    placed_tags_.clear();
    placed_stored_.clear();
    carrying_ = false;
    carried_band_ = nullptr;
    carried_stored_.clear();
  }
  // Collects the aggregate calls of the page's footers and summaries.
  void AddItems(TqvxReportPage* page);
  // Resets every item, running totals included.
  void ClearValues();
  void AddValue(TqvxBand* band, int32_t v_column = 0);
  // The last row of `band`, taken back, is added again (CalcAgain).
  void AddValueAgain(TqvxBand* band);
  // Whether a total counts the rows of `band` that are hidden.
  [[nodiscard]] bool CountsHidden(const TqvxBand* band) const;
  void DeleteValue(TqvxBand* band);
  void Reset(TqvxBand* parent_band);
  void StartKeep();
  void EndKeep(size_t level);
  // SetColumnsAside of the items of `band`, or (`aside` false) MergeColumns.
  void SetColumnsAside(TqvxBand* band, bool aside);
  // The rows of a row of `band`'s own columns wait apart from the page's
  // and column's totals until it has its place (EndRowApart) or moves on
  // whole (TakeRowApart, then PutRowBack once the break is over).
  void StartRowApart(const TqvxBand* band);
  void EndRowApart(const TqvxBand* band);
  void TakeRowApart(const TqvxBand* band);
  void PutRowBack();
  // A break: the rows waiting apart printed before it.
  void PlaceRowsApart();
  // The rows counted from HoldRows on (those of subreports printed on
  // `band` being calculated) wait apart from every total until the band
  // has its place (PlaceHeldRows); calculated again, it starts them anew
  // (ClearHeldRows). A band that holds while another does holds its own
  // rows (the other's wait aside until it placed or dropped them); the
  // calls of a band not holding last do nothing.
  void HoldRows(const TqvxBand* band);
  void ClearHeldRows(const TqvxBand* band);
  void PlaceHeldRows(const TqvxBand* band);
  void DropHeldRows(const TqvxBand* band);
  // A footer printed at a break: its rows count where it ends the page or
  // column, not with a block or row that moves on over the break;
  // `below_column`, printed below the page's column footer, not in the
  // totals of the next page's column.
  void PlaceHeldRowsBelow(const TqvxBand* band, bool below_column = false);
  // The rows `band` placed last (the last row, that a kept footer moves)
  // leave the totals, and come back where it goes; so they do after other
  // bands placed rows of other subreports (a group footer's).
  void TakeBackHeldRows(const TqvxBand* band);
  void PutBackHeldRows(const TqvxBand* band);
  // The rows held so far belong to the object `tag` of the band (-1:
  // none); RetagHeldRows maps the tags from the `from`th on.
  // PlaceHeldRowsOf places the rows of the objects `printed` tells (and
  // the untagged), the others wait for a later call (a later part of the
  // band); PlaceHeldRows and DropHeldRows take the waiting ones too.
  void CutHeldRows(int tag);
  void RetagHeldRows(size_t from, const std::function<int(int)>& map);
  // Objects `by` many were put in before object `from`.
  void ShiftHeldRows(int from, int by);
  [[nodiscard]] size_t HeldTags() const { return held_tags_.size(); }
  void PlaceHeldRowsOf(const TqvxBand* band, const std::function<bool(int)>& printed);
  // The band whose held rows were placed last; as it is stored, where
  // their objects go in its stored item (`stored` maps a tag to the index
  // of its object there, -1: not stored).
  [[nodiscard]] const TqvxBand* PlacedHeldBand() const { return placed_held_; }
  void NotePlacedRowsStored(const TqvxBand* band, const std::function<int(int)>& stored);
  // A cut carried on whole the objects `went_on` tells of the stored
  // item of `band`: the held rows it placed last of those objects wait
  // for PlaceCarriedRows (see TqvxAggregateItem::CarryPlacedParts). Not
  // while rows are held. The objects gone on begin at `first` in the
  // band's item of the carried part (after the texts split at the cut):
  // placed there, they are the band's placed rows, stored where they went.
  void CarryPlacedRows(const TqvxBand* band, const std::vector<bool>& went_on, bool taken_back, size_t first);
  void PlaceCarriedRows();
  // The last `count` rows of the band `source` stands for (TqvxAggregateItem::
  // CarryLastRows) wait for PlaceCarriedRows too.
  void CarryRows(const TqvxComponent* source, size_t count);
  // Marks of the rows counted after a row, for every footer's totals
  // (TqvxAggregateItem::MarkRows); Marks counts those open.
  void MarkRows();
  void KeepRowsSinceMark();
  void DropMarks(size_t count);
  // The marks from `count` up to `to` go, those made after them stay.
  void DropMarksBelow(size_t count, size_t to);
  [[nodiscard]] size_t Marks() const { return marks_; }
  // `name` chooses the function ("SUM", "AVG", "MIN", "MAX", else COUNT);
  // `band` (the object the call names) nil matches any data band; bits 0
  // and 1 of `flags` must match. Null when no item matches.
  [[nodiscard]] platform::Variant GetValue(TqvxBand* parent_band, int32_t v_column, const platform::String& name,
                                           const platform::String& expression, const TqvxComponent* band,
                                           int32_t flags);
  // By the whole call as written; Null when none matches.
  [[nodiscard]] platform::Variant GetValue(TqvxBand* parent_band, const platform::String& complex_name,
                                           int32_t v_column);

  [[nodiscard]] int Count() const { return static_cast<int>(list_.size()); }
  [[nodiscard]] TqvxAggregateItem* ItemAt(int index) const { return list_.at(static_cast<size_t>(index)).get(); }

 private:
  // The value of the item `find` finds for the call `text`: as written,
  // else (unless expressions are case-sensitive) differing in case only.
  [[nodiscard]] platform::Variant ValueOfCall(
      const std::function<TqvxAggregateItem*(const std::function<bool(const platform::String&)>&)>& find,
      const platform::String& text, int32_t v_column) const;
  void ScanDataBand(TqvxDataBand* band);
  void ScanBand(TqvxBand* band, TqvxDataBand* default_band);
  // The band totalled by default by the calls of `memo`, a text of band
  // `band` (`default_band` when scanned): a text of a footer lying over a
  // vertical band's columns totals the footer's band, column by column.
  [[nodiscard]] TqvxDataBand* DefaultBandOf(const TqvxCustomMemoView* memo, const TqvxBand* band,
                                            TqvxDataBand* default_band) const;
  void ScanMemo(TqvxCustomMemoView* memo, TqvxDataBand* default_band);
  // `depth` counts variables expanded, `brackets` the brackets around `expression`.
  void ParseExpression(const platform::String& expression, int depth, int brackets = 0);
  // A variable's value is parsed in its place; false when `name` is none.
  bool ParseVariable(const platform::String& name, int depth);
  void AddItem(const platform::String& function, const platform::String& call, std::vector<platform::String> args);

  std::vector<std::unique_ptr<TqvxAggregateItem>> list_;
  TqvxReport* report_;
  // The text object being scanned.
  TqvxCustomMemoView* memo_ = nullptr;
  TqvxDataBand* default_band_ = nullptr;
  // The band the calls of each footer-class band total by default.
  std::unordered_map<const TqvxComponent*, TqvxDataBand*> footer_defaults_;
  // The bands whose rows of columns are under way, innermost last.
  std::vector<const TqvxBand*> apart_bands_;
  bool row_moving_ = false;
  size_t marks_ = 0;
  const TqvxBand* holding_ = nullptr;
  const TqvxBand* placed_held_ = nullptr;
  std::vector<int> held_tags_;
  // The bands holding before holding_, with their tags, outermost first.
  struct HoldAside {
    const TqvxBand* band;
    std::vector<int> tags;
  };
  std::vector<HoldAside> holds_aside_;
  // holding_ placed or dropped its rows: the hold set aside last goes on.
  void EndHold();
  // Some item's last rows are held rows `band` placed.
  [[nodiscard]] bool HeldRowsOf(const TqvxBand* band) const;
  const TqvxBand* waiting_of_ = nullptr;
  std::vector<int> waiting_tags_;
  // The tags of the held rows placed last, and where they are stored.
  std::vector<int> placed_tags_;
  std::vector<int> placed_stored_;
  bool carrying_ = false;
  // The band whose placed rows were carried on, and where those go in its
  // item of the carried part.
  const TqvxBand* carried_band_ = nullptr;
  std::vector<int> carried_stored_;
};

}  // namespace report
