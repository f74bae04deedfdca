// Aggregates of text objects.
#include "report/engine/aggregate.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <tuple>
#include <utility>

#include "platform/classes/list.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/expression_cache.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/utils.h"
#include "report/model/variables.h"

namespace report {

using platform::String;
using platform::Variant;

namespace {

// A variable whose value names itself (or a longer cycle) stops here.
constexpr int kMaxVariableDepth = 32;
// Brackets nested deeper are not searched for calls (the script refuses
// such an expression anyway).
constexpr int kMaxBracketDepth = 64;
// Rows logged for a footer's totals beyond this many (no footer reset
// them) are no longer told apart.
constexpr size_t kMaxRowsLogged = 1 << 16;

bool IsControlOrBlank(char16_t c) { return c <= u' '; }

// Skipped before a word. A comparison is an operator as "=" is: in
// "5>SUM(...)" or "Memo1.Left<SUM(...)" the call was part of a word and not
// collected, and the text compared with 0.
bool IsSeparator(char16_t c) {
  return IsControlOrBlank(c) || String(u"!#$%&*+,-./0123456789=>[]^|").find(c) != String::npos;
}

// Ends a word.
bool EndsWord(char16_t c) { return IsControlOrBlank(c) || String(u"!#$%&(*+,-./<=>[]^|").find(c) != String::npos; }

struct FunctionName {
  const char16_t* name;
  TqvxAggregateFunction function;
};

constexpr FunctionName kFunctions[] = {
    {u"SUM", agSum}, {u"AVG", agAvg}, {u"MIN", agMin}, {u"MAX", agMax}, {u"COUNT", agCount},
};

// -1 when `word` (upper case) names no aggregate.
int FunctionIndex(const String& word) {
  for (size_t i = 0; i < std::size(kFunctions); ++i)
    if (word == kFunctions[i].name) return static_cast<int>(i);
  return -1;
}

TqvxAggregateFunction FunctionOfName(const String& name) {
  const int index = FunctionIndex(platform::UpperCase(name));
  return index < 0 || index == 4 ? agCount : kFunctions[index].function;
}

// Splits the argument list that starts after the "(" at `open` (0-based);
// `close` becomes the index of the matching ")" (the text's end when none).
std::vector<String> SplitArguments(const String& text, size_t open, size_t& close) {
  std::vector<String> args;
  String current;
  int depth = 1;
  char16_t quote = 0;
  size_t i = open + 1;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      quote = c;
    } else if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) break;
    } else if (c == u',' && depth == 1) {
      args.push_back(platform::Trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  args.push_back(platform::Trim(current));
  close = i < text.size() ? i : text.size() - 1;
  args.resize(3);
  return args;
}

bool IsFooterClass(const TqvxComponent* band) {
  return band != nullptr &&
         (band->InheritsFrom(TqvxReportSummary::StaticClass()) || band->InheritsFrom(TqvxPageFooter::StaticClass()) ||
          band->InheritsFrom(TqvxFooter::StaticClass()) || band->InheritsFrom(TqvxGroupFooter::StaticClass()));
}

}  // namespace

// --- items ---------------------------------------------------------------------

void TqvxAggregateItem::Add(const Variant& v, Variant& value, int32_t& count) const {
  if (!(FAggregateFunction == agAvg && platform::VarIsNull(v))) ++count;
  if (platform::VarIsNull(value)) {
    value = v;
    return;
  }
  Merge(v, value);
}

void TqvxAggregateItem::AddLogged(size_t from, size_t to, Variant& value, int32_t& count) const {
  for (size_t i = from; i < to; ++i) Add(FRowsSince[i].Value, value, count);
}

void TqvxAggregateItem::Merge(const Variant& v, Variant& value) const {
  if (platform::VarIsNull(v)) return;
  if (platform::VarIsNull(value)) {
    value = v;
    return;
  }
  switch (FAggregateFunction) {
    case agSum:
    case agAvg:
      value = value + v;
      break;
    case agMin:
      if (v < value) value = v;
      break;
    case agMax:
      if (v > value) value = v;
      break;
    case agCount:
      break;
  }
}

void TqvxAggregateItem::Calc() {
  if (FBand != nullptr && !FBand->Visible() && !FCountInvisibleBands) return;
  FReport->SetCurObject(FMemoName);
  Variant v = Variant::Null();
  if (FAggregateFunction != agCount) v = FReport->Calc(FExpression);
  // Booleans count as 1 and 0 (a bare False could not be added to numbers).
  if (platform::VarType(v) == platform::varBoolean) v = Variant(v.AsBoolean() ? 1 : 0);
  AddRow(v);
}

void TqvxAggregateItem::CalcAgain() {
  if (!FLastRowValue) return;
  FVColumn = 0;
  // The band holding now (a footer that moved it on with it) may be
  // calculated again: the row is none of its subreports' rows.
  AddRow(*FLastRowValue, true);
}

void TqvxAggregateItem::AddRow(const Variant& v, bool below_held) {
  // A kept row waits with the innermost block open.
  size_t level = FKept.size();
  if (below_held && FHeld != 0 && FHeld == level) --level;
  Store store = StoreAt(level);
  if (FVColumn > 0) {
    if (FVColumn > kMaxColumn) return;
    std::vector<Variant>& values = FColumnsAside ? FAsideArray : store.Array;
    std::vector<int32_t>& counts = FColumnsAside ? FAsideCountArray : store.CountArray;
    FRowsLogged = false;
    if (values.empty()) {
      values.assign(kMaxColumn + 1, Variant::Null());
      counts.assign(kMaxColumn + 1, 0);
    }
    Add(v, values[FVColumn], counts[FVColumn]);
  } else {
    if (std::exchange(FTakenBack, false)) MergeRowColumns();
    FLastHeld = false;
    FLastAside = false;
    FLastHasColumns = std::exchange(FColumnsMerged, false);
    FLastLevel = level;
    FLastApart = FBelowRow.size();
    FLastCount = store.Count;
    FLastValue = store.Value;
    FLastRowValue = v;
    Add(v, store.Value, store.Count);
    if (FRowsSince.size() >= kMaxRowsLogged) {
      FRowsLogged = false;
      FRowsSince.clear();
    }
    FLastLogged = KeptApart() && FRowsLogged;
    if (FLastLogged) FRowsSince.push_back({v, FBand == nullptr || FBand->Visible()});
    // Held rows join the marks made before them once placed.
    const bool held = FHeld != 0 && level == FHeld;
    for (TqvxRowsMark& mark : FMarks)
      if (!held || mark.Hold == Holds()) Add(v, mark.Since.Value, mark.Since.Count);
  }
}

void TqvxAggregateItem::MarkRows() {
  if (!KeptApart()) return;
  TqvxRowsMark mark;
  mark.Level = FKept.size();
  const Store store = StoreAt(mark.Level);
  mark.Count = store.Count;
  mark.Value = store.Value;
  mark.Hold = Holds();
  mark.Apart = FBelowRow.size();
  FMarks.push_back(std::move(mark));
}

void TqvxAggregateItem::KeepRowsSinceMark() {
  if (FMarks.empty()) return;
  TqvxRowsMark mark = std::move(FMarks.back());
  FMarks.pop_back();
  if (mark.Lost || mark.Aside != 0 || mark.Since.Count == 0 || mark.Level >= FKept.size()) return;
  const bool apart = mark.Level == 0 && mark.Apart < FBelowRow.size();
  if (apart) {
    // Its store lies below the row under way (a break placed it there),
    // the rows since it counted before the break with it: only where
    // those levels and the totals hold just these, and no column values.
    const auto level = FBelowRow.begin() + static_cast<std::ptrdiff_t>(mark.Apart);
    int32_t count = FItemsCount;
    bool columns = !FItemsArray.empty();
    for (auto below = level; below != FBelowRow.end(); ++below) {
      count += below->Count;
      columns = columns || !below->Array.empty();
    }
    if (columns || count != mark.Count + mark.Since.Count) return;
    std::fill(level, FBelowRow.end(), TqvxAggregateTotals{});
    level->Count = mark.Count;
    level->Value = mark.Value;
    FItemsCount = 0;
    FItemsValue = Variant::Null();
  } else {
    Store from = StoreAt(mark.Level);
    from.Count = mark.Count;
    from.Value = mark.Value;
  }
  TqvxKeptRows& block = FKept.back();
  block.Count += mark.Since.Count;
  Merge(mark.Since.Value, block.Value);
  // Taking back the last row restores its store as it was before the
  // row: the rows since it left that store.
  if (FLastLevel == mark.Level && !FLastHeld && !FLastAside) {
    FLastCount = mark.Count;
    FLastValue = mark.Value;
    if (mark.Level == 0) FLastApart = std::min(mark.Apart, FBelowRow.size());
  }
}

void TqvxAggregateItem::DropMark() {
  if (!FMarks.empty()) FMarks.pop_back();
}

void TqvxAggregateItem::DropMarks(size_t from, size_t to) {
  to = std::min(to, FMarks.size());
  if (from < to)
    FMarks.erase(FMarks.begin() + static_cast<std::ptrdiff_t>(from), FMarks.begin() + static_cast<std::ptrdiff_t>(to));
}

void TqvxAggregateItem::DeleteValue() {
  if (FLastAside) return;
  // Held rows go as one: the rows logged no longer tell the totals.
  if (FLastHeld) FRowsLogged = false;
  if (std::exchange(FLastLogged, false) && !FRowsSince.empty()) FRowsSince.pop_back();
  // The row's vertical cells leave its columns too, and come back when
  // it is counted again.
  const bool columns = std::exchange(FLastHasColumns, false);
  FTakenBack = columns;
  // A row of band columns begun since the row was added set the totals
  // it went to below its own: it is taken back from that level.
  TqvxAggregateTotals* below = FLastLevel == 0 && FLastApart < FBelowRow.size() ? &FBelowRow[FLastApart] : nullptr;
  Store store = below != nullptr ? Store{below->Count, below->Value, below->Array, below->CountArray}
                                 : StoreAt(std::min(FLastLevel, FKept.size()));
  store.Count = FLastCount;
  store.Value = FLastValue;
  if (columns) {
    store.Array = std::move(FLastArray);
    store.CountArray = std::move(FLastCountArray);
  }
}

void TqvxAggregateItem::Reset() {
  // A running total keeps its rows once it holds one, also in its
  // vertical columns alone.
  if (FDontReset) {
    const TqvxAggregateTotals items = AllItems();
    if (items.Count != 0 || std::any_of(items.CountArray.begin(), items.CountArray.end(),
                                        [](int32_t count) { return count != 0; })) {
      RebaseRows();
      return;
    }
  }
  FItemsCount = 0;
  FItemsValue = Variant::Null();
  FItemsArray.clear();
  FItemsCountArray.clear();
  for (TqvxAggregateTotals& below : FBelowRow) below = {};
  RebaseRows();
}

void TqvxAggregateItem::RebaseRows() {
  // The rows of the blocks open stay logged: they join the totals later.
  const size_t kept = FKept.empty() ? 0 : std::min(FRowsAtKeep, FRowsSince.size());
  FRowsSince.erase(FRowsSince.begin(), FRowsSince.begin() + static_cast<std::ptrdiff_t>(kept));
  if (FKept.empty()) FRowsSince.clear();
  FRowsAtKeep = 0;
  FRowsBaseCount = FItemsCount;
  FRowsBaseValue = FItemsValue;
  FRowsLogged = FItemsArray.empty() && !FColumnsAside &&
                std::all_of(FKept.begin(), FKept.end(), [](const TqvxKeptRows& rows) { return rows.Array.empty(); });
  if (!FRowsLogged) FRowsSince.clear();
  FLastLogged = FLastLogged && FRowsLogged && !FRowsSince.empty();
}

TqvxAggregateItem::Store TqvxAggregateItem::StoreAt(size_t level) {
  if (level == 0) return {FItemsCount, FItemsValue, FItemsArray, FItemsCountArray};
  TqvxKeptRows& rows = FKept[level - 1];
  return {rows.Count, rows.Value, rows.Array, rows.CountArray};
}

void TqvxAggregateItem::StartKeep() {
  if (!KeptApart()) return;
  if (FKept.empty()) FRowsAtKeep = FRowsSince.size();
  FKept.emplace_back();
}

void TqvxAggregateItem::EndKeep(size_t level) {
  // The held rows are no block's.
  if (FHeld != 0 && level + 1 >= FHeld) ++level;
  if (level >= FKept.size()) return;
  if (FHeld > level + 1) --FHeld;
  LevelGone(level + 1);
  Store below = StoreAt(level);
  TqvxKeptRows& block = FKept[level];
  // (A last row set aside with its hold keeps its record there.)
  if (!FLastAside && FLastLevel == level + 1) {
    // Without the last row: what lies below and the block's rows before it.
    FLastLevel = level;
    // In the totals it lies above the rows of band columns under way.
    if (level == 0) FLastApart = FBelowRow.size();
    FLastCount += below.Count;
    Variant value = below.Value;
    Merge(FLastValue, value);
    FLastValue = value;
    if (FLastHasColumns) {
      std::vector<Variant> values = below.Array;
      std::vector<int32_t> counts = below.CountArray;
      MergeArrays(FLastArray, FLastCountArray, values, counts);
      FLastArray = std::move(values);
      FLastCountArray = std::move(counts);
    }
  } else if (!FLastAside && FLastLevel > level + 1) {
    --FLastLevel;
  }
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Aside != 0) continue;
    if (mark.Level == level + 1) {
      mark.Level = level;
      mark.Apart = FBelowRow.size();
      mark.Count += below.Count;
      Variant value = below.Value;
      Merge(mark.Value, value);
      mark.Value = value;
    } else if (mark.Level > level + 1) {
      --mark.Level;
    }
  }
  below.Count += block.Count;
  Merge(block.Value, below.Value);
  MergeArrays(block.Array, block.CountArray, below.Array, below.CountArray);
  FKept.erase(FKept.begin() + static_cast<std::ptrdiff_t>(level));
  // The outermost block joined the totals: the rows logged for those
  // still open, the last ones, begin after its rows (left before them,
  // its rows stayed logged past the next reset).
  if (level == 0 && !FKept.empty()) {
    size_t open = 0;
    for (const TqvxKeptRows& rows : FKept) open += static_cast<size_t>(std::max(rows.Count, 0));
    FRowsAtKeep = FRowsSince.size() - std::min(open, FRowsSince.size());
  }
}

void TqvxAggregateItem::HoldRows() {
  FLastBeforeHeld = LastRow();
  if (FKept.empty()) FRowsAtKeep = FRowsSince.size();
  FKept.emplace_back();
  FHeld = FKept.size();
}

TqvxAggregateItem::TqvxLastRow TqvxAggregateItem::LastRow() const {
  return {FLastLevel, FLastApart, FLastCount, FLastValue, FLastHasColumns,
          FColumnsMerged, FLastHeld, FLastAside, FHeldBy};
}

void TqvxAggregateItem::SetLastRow(const TqvxLastRow& last) {
  FLastLevel = last.Level;
  // (The rows of columns under way since that one may have ended.)
  FLastApart = std::min(last.Apart, FBelowRow.size());
  FLastCount = last.Count;
  FLastValue = last.Value;
  FLastHasColumns = last.HasColumns;
  FColumnsMerged = last.ColumnsMerged;
  FLastHeld = last.Held;
  FLastAside = last.Aside;
  FHeldBy = last.HeldBy;
}

void TqvxAggregateItem::LevelGone(size_t level) {
  for (TqvxHoldAside& hold : FHoldsAside) {
    if (hold.Below < level) continue;
    --hold.Below;
    for (TqvxLastRow* last : {&hold.Last, &hold.BeforeHeld})
      if (last->Level > level) --last->Level;
  }
}

void TqvxAggregateItem::SetHoldAside() {
  if (FHeld == 0) return;
  const size_t held = std::exchange(FHeld, 0);
  TqvxHoldAside hold;
  hold.Below = held - 1;
  hold.Rows = std::move(FKept[held - 1]);
  FKept.erase(FKept.begin() + static_cast<std::ptrdiff_t>(held - 1));
  hold.Parts = std::exchange(FHeldParts, {});
  hold.BeforeHeld = FLastBeforeHeld;
  hold.Last = LastRow();
  hold.LastArray = FLastArray;
  hold.LastCountArray = FLastCountArray;
  hold.PlacedRows = FPlacedRows;
  FHoldsAside.push_back(std::move(hold));
  FLastAside = true;
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Aside != 0) continue;
    if (mark.Level == held) {
      mark.Aside = FHoldsAside.size();
    } else if (mark.Level > held) {
      --mark.Level;
    }
  }
}

void TqvxAggregateItem::PutHoldBack() {
  if (FHoldsAside.empty() || FHeld != 0) return;
  TqvxHoldAside hold = std::move(FHoldsAside.back());
  FHoldsAside.pop_back();
  const size_t below = std::min(hold.Below, FKept.size());
  FKept.insert(FKept.begin() + static_cast<std::ptrdiff_t>(below), std::move(hold.Rows));
  FHeld = below + 1;
  FHeldParts = std::move(hold.Parts);
  FLastBeforeHeld = hold.BeforeHeld;
  if (FLastAside) {
    // Nothing counted since: the last row is the one before.
    SetLastRow(hold.Last);
    FLastArray = std::move(hold.LastArray);
    FLastCountArray = std::move(hold.LastCountArray);
    FPlacedRows = std::move(hold.PlacedRows);
  } else if (FLastLevel >= FHeld) {
    ++FLastLevel;
  }
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Aside == FHoldsAside.size() + 1) {
      mark.Aside = 0;
      mark.Level = FHeld;
    } else if (mark.Aside == 0 && mark.Level >= FHeld) {
      ++mark.Level;
    }
  }
}

void TqvxAggregateItem::ClearHeldRows() {
  if (FHeld == 0) return;
  FKept[FHeld - 1] = {};
  FHeldParts.clear();
  // The last row held is gone: taking it back changes nothing.
  ForgetHeldLastRow();
}

void TqvxAggregateItem::ForgetHeldLastRow() {
  if (FLastAside || FLastLevel != FHeld) return;
  FLastCount = 0;
  FLastValue = Variant::Null();
  FLastHasColumns = false;
}

void TqvxAggregateItem::MergeHeldParts() {
  TqvxKeptRows& rows = FKept[FHeld - 1];
  for (TqvxKeptRows& part : FHeldParts) {
    rows.Count += part.Count;
    Merge(part.Value, rows.Value);
    MergeArrays(part.Array, part.CountArray, rows.Array, rows.CountArray);
  }
  FHeldParts.clear();
}

void TqvxAggregateItem::PlaceHeldRows(const TqvxBand* by) {
  if (FHeld == 0) return;
  // Placing none of them, a band leaves the rows another band placed last
  // the ones taken back with that band's row.
  const bool others = FLastHeld && !FLastAside && FHeldBy != by;
  std::vector<TqvxKeptRows> parts = FHeldParts;
  TqvxKeptRows rest = FKept[FHeld - 1];
  MergeHeldParts();
  const size_t held = std::exchange(FHeld, 0);
  // A block begun since (one that went on after a break) holds the row:
  // the held rows go on top and join it.
  const auto at = FKept.begin() + static_cast<std::ptrdiff_t>(held);
  std::rotate(at - 1, at, FKept.end());
  const TqvxKeptRows& rows = FKept.back();
  const bool placed = rows.Count != 0 || !rows.Array.empty();
  if (placed || !others) {
    FPlacedParts = std::move(parts);
    FPlacedRest = std::move(rest);
  }
  FLastHeld = others;
  if (placed) {
    // Taken back, they go as one: the store before them.
    FLastLevel = FKept.size();
    FLastCount = 0;
    FLastValue = Variant::Null();
    FLastHasColumns = !rows.Array.empty();
    FLastArray.clear();
    FLastCountArray.clear();
    FLastHeld = true;
    FHeldBy = by;
    FLastAside = false;
    FPlacedRows = rows;
  } else if (!FLastAside && FLastLevel == held) {
    FLastLevel = FKept.size();
  } else if (!FLastAside && FLastLevel > held) {
    --FLastLevel;
  }
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Aside != 0) continue;
    if (mark.Level > held) --mark.Level;
    if (mark.Hold != 0) continue;
    mark.Since.Count += rows.Count;
    Merge(rows.Value, mark.Since.Value);
  }
  EndKeep(FKept.size() - 1);
}

void TqvxAggregateItem::TakeBackHeldRows(const TqvxBand* by) {
  if (!FLastHeld || FHeldBy != by) return;
  DeleteValue();
  FTakenBack = false;
}

void TqvxAggregateItem::PutBackHeldRows(const TqvxBand* by) {
  if (!FLastHeld || FHeldBy != by) return;
  FLastHeld = false;
  HoldRows();
  FKept.back() = FPlacedRows;
  PlaceHeldRows(by);
}

void TqvxAggregateItem::CutHeldRows() {
  if (FHeld == 0) return;
  FHeldParts.push_back(std::exchange(FKept[FHeld - 1], {}));
  // The last row went into the part: taking it back changes nothing.
  ForgetHeldLastRow();
}

void TqvxAggregateItem::PlaceHeldParts(const std::vector<bool>& chosen, const TqvxBand* by) {
  std::vector<TqvxKeptRows> parts = std::exchange(FHeld != 0 ? FHeldParts : FWaitingParts, {});
  if (FHeld == 0) {
    if (std::find(chosen.begin(), chosen.end(), true) == chosen.end()) {
      FWaitingParts = std::move(parts);
      return;
    }
    HoldRows();
  }
  std::vector<TqvxKeptRows> rest;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i < chosen.size() && chosen[i]) {
      FHeldParts.push_back(std::move(parts[i]));
    } else {
      rest.push_back(std::move(parts[i]));
    }
  }
  PlaceHeldRows(by);
  FWaitingParts = std::move(rest);
}

void TqvxAggregateItem::DropWaitingRows() { FWaitingParts.clear(); }

void TqvxAggregateItem::CarryPlacedParts(const std::vector<bool>& staying, bool taken_back, const TqvxBand* by) {
  // Rows counted since, or parts not noted part by part, stay.
  if (!FLastHeld || FHeldBy != by || FLastAside || FHeld != 0 || FPlacedParts.size() != staying.size()) return;
  if (!taken_back) TakeBackHeldRows(by);
  TqvxKeptRows rows = std::move(FPlacedRest);
  for (size_t i = 0; i < staying.size(); ++i) {
    TqvxKeptRows& part = FPlacedParts[i];
    if (!staying[i]) {
      FCarriedParts.push_back(std::move(part));
      continue;
    }
    rows.Count += part.Count;
    Merge(part.Value, rows.Value);
    MergeArrays(part.Array, part.CountArray, rows.Array, rows.CountArray);
  }
  FPlacedParts.clear();
  FPlacedRows = std::move(rows);
  if (!taken_back) PutBackHeldRows(by);
}

bool TqvxAggregateItem::CarryLastRows(size_t count) {
  if (!KeptApart() || !FRowsLogged || FColumnsAside || !FItemsArray.empty() || !FHoldsAside.empty() || count == 0 ||
      count > FRowsSince.size())
    return false;
  if (!FKept.empty()) return CarryLastKeptRows(count);
  // The totals, with the levels below a row of columns under way, are the
  // rows logged over those they began from (no row is still kept apart).
  const TqvxAggregateTotals all = AllItems();
  if (!all.Array.empty()) return false;
  int32_t total = FRowsBaseCount;
  Variant value = FRowsBaseValue;
  AddLogged(0, FRowsSince.size(), value, total);
  if (total != all.Count) return false;
  // The rows carried on are the last `count` printed, with the hidden
  // rows counted among and after them.
  size_t staying = FRowsSince.size();
  for (size_t printed = 0; printed < count;) {
    if (staying == 0) return false;
    if (FRowsSince[--staying].Printed) ++printed;
  }
  // Under a row of columns the totals hold the row's rows, the last ones
  // logged: those carried on must be among them.
  size_t first = 0;
  if (!FBelowRow.empty()) {
    first = FRowsSince.size();
    int32_t row_count = 0;
    Variant row_value = Variant::Null();
    while (first > 0 && row_count < FItemsCount) Add(FRowsSince[--first].Value, row_value, row_count);
    if (row_count != FItemsCount || row_value != FItemsValue || first > staying) return false;
  }
  FItemsCount = FBelowRow.empty() ? FRowsBaseCount : 0;
  FItemsValue = FBelowRow.empty() ? FRowsBaseValue : Variant::Null();
  AddLogged(first, staying, FItemsValue, FItemsCount);
  AddLogged(staying, FRowsSince.size(), FCarriedRows.Value, FCarriedRows.Count);
  FCarriedSince.insert(FCarriedSince.end(), FRowsSince.begin() + static_cast<std::ptrdiff_t>(staying),
                       FRowsSince.end());
  FRowsSince.resize(staying);
  // The marks in the totals lose their place, as when a row apart begins.
  for (TqvxRowsMark& mark : FMarks) mark.Lost = mark.Lost || (mark.Level == 0 && mark.Aside == 0);
  // The last row went on: taking it back changes nothing.
  if (FLastLogged && FLastLevel == 0 && !FLastHeld) {
    FLastCount = FItemsCount;
    FLastValue = FItemsValue;
    FLastLogged = false;
  }
  return true;
}

bool TqvxAggregateItem::CarryLastKeptRows(size_t count) {
  if (!FBelowRow.empty()) return false;
  // The log holds the totals' rows, then those of each block open, from
  // the outermost: where each store's rows begin (store 0 the totals).
  std::vector<size_t> begins{0};
  size_t at = std::min(FRowsAtKeep, FRowsSince.size());
  int32_t total = FRowsBaseCount;
  Variant value = FRowsBaseValue;
  AddLogged(0, at, value, total);
  if (total != FItemsCount) return false;
  for (const TqvxKeptRows& rows : FKept) {
    if (!rows.Array.empty()) return false;
    begins.push_back(at);
    int32_t kept = 0;
    Variant kept_value = Variant::Null();
    while (at < FRowsSince.size() && kept < rows.Count) Add(FRowsSince[at++].Value, kept_value, kept);
    if (kept != rows.Count) return false;
  }
  if (at != FRowsSince.size()) return false;
  begins.push_back(at);
  size_t staying = FRowsSince.size();
  for (size_t printed = 0; printed < count;) {
    if (staying == 0) return false;
    if (FRowsSince[--staying].Printed) ++printed;
  }
  // Each store the carried rows leave holds its rows that stay.
  size_t first_left = begins.size() - 2;
  while (first_left > 0 && begins[first_left] > staying) --first_left;
  for (size_t level = first_left; level + 1 < begins.size(); ++level) {
    Store store = StoreAt(level);
    store.Count = level == 0 ? FRowsBaseCount : 0;
    store.Value = level == 0 ? FRowsBaseValue : Variant::Null();
    AddLogged(begins[level], std::min(begins[level + 1], staying), store.Value, store.Count);
  }
  AddLogged(staying, FRowsSince.size(), FCarriedRows.Value, FCarriedRows.Count);
  FCarriedSince.insert(FCarriedSince.end(), FRowsSince.begin() + static_cast<std::ptrdiff_t>(staying),
                       FRowsSince.end());
  FRowsSince.resize(staying);
  FRowsAtKeep = std::min(FRowsAtKeep, staying);
  for (TqvxRowsMark& mark : FMarks) mark.Lost = mark.Lost || (mark.Level >= first_left && mark.Aside == 0);
  if (FLastLogged && FLastLevel >= first_left && FLastLevel <= FKept.size() && !FLastHeld && !FLastAside) {
    const Store last = StoreAt(FLastLevel);
    FLastCount = last.Count;
    FLastValue = last.Value;
    FLastLogged = false;
  }
  return true;
}

void TqvxAggregateItem::PlaceCarriedRows(const TqvxBand* by) {
  if (FRowsLogged) FRowsSince.insert(FRowsSince.end(), FCarriedSince.begin(), FCarriedSince.end());
  FCarriedSince.clear();
  TqvxKeptRows rows = std::exchange(FCarriedRows, {});
  std::vector<TqvxKeptRows> parts = std::exchange(FCarriedParts, {});
  const auto empty = [](const TqvxKeptRows& kept) { return kept.Count == 0 && kept.Array.empty(); };
  if (empty(rows) && std::all_of(parts.begin(), parts.end(), empty)) return;
  HoldRows();
  FKept.back() = std::move(rows);
  FHeldParts = std::move(parts);
  PlaceHeldRows(by);
}

void TqvxAggregateItem::DropHeldRows() {
  if (FHeld == 0) return;
  const size_t held = std::exchange(FHeld, 0);
  FKept.erase(FKept.begin() + static_cast<std::ptrdiff_t>(held - 1));
  FHeldParts.clear();
  // Nothing of them is left to take back: the last row is the one before
  // them, with the held rows placed with it.
  SetLastRow(FLastBeforeHeld);
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Aside != 0) continue;
    if (mark.Level == held) mark.Lost = true;
    if (mark.Level > held) --mark.Level;
  }
}

void TqvxAggregateItem::PlaceHeldRowsBelow(bool below_column) {
  if (FHeld == 0) return;
  if (below_column && FIsColumnFooter && !FDontReset) {
    DropHeldRows();
    return;
  }
  MergeHeldParts();
  TqvxKeptRows rows = std::move(FKept[FHeld - 1]);
  DropHeldRows();
  TqvxAggregateTotals below{rows.Count, rows.Value, std::move(rows.Array), std::move(rows.CountArray)};
  if (FBelowRow.empty()) {
    JoinItems(std::move(below));
    return;
  }
  // Below every row under way, also below the marks and the last row
  // counting from there.
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Level != 0 || mark.Lost || mark.Aside != 0 || mark.Apart != 0) continue;
    mark.Count += below.Count;
    Merge(below.Value, mark.Value);
  }
  if (FLastLevel == 0 && !FLastAside && FLastApart == 0) {
    FLastCount += below.Count;
    Merge(below.Value, FLastValue);
  }
  TqvxAggregateTotals& lowest = FBelowRow.front();
  lowest.Count += below.Count;
  Merge(below.Value, lowest.Value);
  MergeArrays(below.Array, below.CountArray, lowest.Array, lowest.CountArray);
}

void TqvxAggregateItem::SetColumnsAside() {
  FColumnsAside = true;
  FAsideArray.clear();
  FAsideCountArray.clear();
}

void TqvxAggregateItem::MergeColumns() {
  if (!FColumnsAside) return;
  FColumnsAside = false;
  FRowArray = std::move(FAsideArray);
  FRowCountArray = std::move(FAsideCountArray);
  FAsideArray.clear();
  FAsideCountArray.clear();
  MergeRowColumns();
}

void TqvxAggregateItem::MergeRowColumns() {
  // The row of a kept block waits with the block.
  Store store = StoreAt(FKept.size());
  std::vector<Variant>& values = store.Array;
  std::vector<int32_t>& counts = store.CountArray;
  FLastArray = values;
  FLastCountArray = counts;
  FColumnsMerged = true;
  std::vector<Variant> row = FRowArray;
  std::vector<int32_t> row_counts = FRowCountArray;
  MergeArrays(row, row_counts, values, counts);
}

void TqvxAggregateItem::MergeArrays(std::vector<Variant>& from, std::vector<int32_t>& from_counts,
                                    std::vector<Variant>& to, std::vector<int32_t>& to_counts) const {
  if (from.empty()) return;
  if (to.empty()) {
    to = std::move(from);
    to_counts = std::move(from_counts);
  } else {
    for (size_t column = 0; column < from.size(); ++column) {
      to_counts[column] += from_counts[column];
      Merge(from[column], to[column]);
    }
  }
  from.clear();
  from_counts.clear();
}

const TqvxComponent* TqvxAggregateItem::CountedObject() const {
  return FBand != nullptr ? static_cast<const TqvxComponent*>(FBand) : FNamedObject;
}

Variant TqvxAggregateItem::Value() const {
  const TqvxAggregateTotals items = AllItems();
  Variant value = items.Value;
  int32_t count = items.Count;
  // (Column 0 holds nothing: the rows' own total is the text's outside
  // the columns.)
  if (!items.Array.empty() && FVColumn > 0 && FVColumn <= kMaxColumn) {
    value = items.Array[FVColumn];
    count = items.CountArray[FVColumn];
  }
  Variant result = Variant::Null();
  if (FAggregateFunction == agAvg) {
    if (!platform::VarIsNull(value) && count != 0) result = value / Variant(count);
  } else if (FAggregateFunction == agCount) {
    result = Variant(count);
  } else {
    result = value;
  }
  return platform::VarIsNull(result) ? Variant(0) : result;
}

void TqvxAggregateItem::StartRowApart() {
  if (!KeptApart()) return;
  FBelowRow.push_back(TakeItems());
  // The marks in the totals count from the level the rows went to (their
  // Apart); only those of rows set aside lose their place.
  for (TqvxRowsMark& mark : FMarks) mark.Lost = mark.Lost || (mark.Level == 0 && mark.Aside != 0);
}

void TqvxAggregateItem::EndRowApart() {
  if (FBelowRow.empty()) return;
  TqvxAggregateTotals below = std::move(FBelowRow.back());
  FBelowRow.pop_back();
  JoinLevel(std::move(below), FBelowRow.size());
  FLastApart = std::min(FLastApart, FBelowRow.size());
}

void TqvxAggregateItem::PlaceRowsApart() {
  if (FBelowRow.empty()) return;
  for (size_t level = FBelowRow.size(); level-- > 0;) JoinLevel(std::exchange(FBelowRow[level], {}), level);
  // The marks in the totals go below the row with them: they count from
  // there, the rows counted after them (before the break and after it)
  // still going with a footer kept with their row.
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Level != 0 || mark.Lost) continue;
    if (mark.Aside != 0) {
      mark.Lost = true;
      continue;
    }
    mark.Apart = 0;
  }
  FBelowRow.front() = TakeItems();
  // A last row in the totals went with them: it lies below every row
  // under way. So does one a hold keeps to go back to.
  if (FLastLevel == 0 && !FLastAside) FLastApart = 0;
  const auto below_rows = [](TqvxLastRow& last) {
    if (last.Level == 0 && !last.Aside) last.Apart = 0;
  };
  below_rows(FLastBeforeHeld);
  for (TqvxHoldAside& hold : FHoldsAside) {
    below_rows(hold.BeforeHeld);
    below_rows(hold.Last);
  }
}

void TqvxAggregateItem::TakeRowApart() {
  if (FBelowRow.empty()) return;
  for (TqvxRowsMark& mark : FMarks) mark.Lost = mark.Lost || mark.Level == 0;
  FMovingHasLast = FLastLevel == 0 && !FLastAside && FLastApart >= FBelowRow.size();
  FMovingRow = TakeItems();
  FMovingLast = {FLastCount, FLastValue, FLastArray, FLastCountArray};
  TqvxAggregateTotals below = std::move(FBelowRow.back());
  FBelowRow.pop_back();
  FItemsCount = below.Count;
  FItemsValue = below.Value;
  FItemsArray = std::move(below.Array);
  FItemsCountArray = std::move(below.CountArray);
}

void TqvxAggregateItem::PutRowBack() {
  if (!KeptApart()) return;
  TqvxAggregateTotals below = TakeItems();
  FItemsCount = FMovingRow.Count;
  FItemsValue = FMovingRow.Value;
  FItemsArray = std::move(FMovingRow.Array);
  FItemsCountArray = std::move(FMovingRow.CountArray);
  FLastCount = FMovingLast.Count;
  FLastValue = FMovingLast.Value;
  FLastArray = std::move(FMovingLast.Array);
  FLastCountArray = std::move(FMovingLast.CountArray);
  FMovingRow = {};
  FMovingLast = {};
  JoinItems(std::move(below));
  // It lies on top again, above the levels still under way (a break
  // meanwhile set it below them).
  if (std::exchange(FMovingHasLast, false)) FLastApart = FBelowRow.size();
}

void TqvxAggregateItem::JoinLevel(TqvxAggregateTotals below, size_t level) {
  // The marks counting from that level or lower count its rows already,
  // and so does the store before a last row added before a row on that
  // level began (the row's own rows hidden).
  std::vector<std::pair<int32_t, Variant>> counted;
  for (const TqvxRowsMark& mark : FMarks)
    if (mark.Level == 0 && mark.Apart <= level) counted.emplace_back(mark.Count, mark.Value);
  if (FLastApart <= level) {
    TqvxAggregateTotals last{FLastCount, FLastValue, FLastArray, FLastCountArray};
    JoinItems(std::move(below));
    FLastCount = last.Count;
    FLastValue = std::move(last.Value);
    FLastArray = std::move(last.Array);
    FLastCountArray = std::move(last.CountArray);
  } else {
    JoinItems(std::move(below));
  }
  auto was = counted.begin();
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Level != 0) continue;
    if (mark.Apart > level) {
      mark.Apart = level;
      continue;
    }
    std::tie(mark.Count, mark.Value) = std::move(*was++);
  }
}

TqvxAggregateTotals TqvxAggregateItem::TakeItems() {
  TqvxAggregateTotals items{FItemsCount, FItemsValue, std::move(FItemsArray), std::move(FItemsCountArray)};
  FItemsCount = 0;
  FItemsValue = Variant::Null();
  FItemsArray.clear();
  FItemsCountArray.clear();
  return items;
}

void TqvxAggregateItem::JoinItems(TqvxAggregateTotals below) {
  // The last row lies in these totals (not in the kept rows'): taken
  // back, the rows below stay.
  if (FLastLevel == 0 && !FLastAside) {
    FLastCount += below.Count;
    Merge(below.Value, FLastValue);
    if (FLastHasColumns) {
      std::vector<Variant> values = below.Array;
      std::vector<int32_t> counts = below.CountArray;
      MergeArrays(values, counts, FLastArray, FLastCountArray);
    }
  }
  for (TqvxRowsMark& mark : FMarks) {
    if (mark.Level != 0) continue;
    mark.Count += below.Count;
    Merge(below.Value, mark.Value);
  }
  FItemsCount += below.Count;
  Merge(below.Value, FItemsValue);
  MergeArrays(below.Array, below.CountArray, FItemsArray, FItemsCountArray);
}

TqvxAggregateTotals TqvxAggregateItem::AllItems() const {
  TqvxAggregateTotals items{FItemsCount, FItemsValue, FItemsArray, FItemsCountArray};
  for (const TqvxAggregateTotals& below : FBelowRow) {
    items.Count += below.Count;
    Merge(below.Value, items.Value);
    std::vector<Variant> values = below.Array;
    std::vector<int32_t> counts = below.CountArray;
    MergeArrays(values, counts, items.Array, items.CountArray);
  }
  return items;
}

// --- collecting ---------------------------------------------------------------------

void TqvxAggregateList::AddItems(TqvxReportPage* page) {
  // The texts of these lying over vertical columns are scanned with the
  // vertical bands, before them.
  if (page->SubBands()->Count() > 0) {
    auto* first = static_cast<TqvxDataBand*>(page->SubBands()->Items(0));
    for (platform::TClass footer : {TqvxPageFooter::StaticClass(), TqvxReportSummary::StaticClass()})
      if (TqvxBand* band = page->FindBand(footer)) footer_defaults_[band] = first;
  }
  for (platform::TList* list : {page->SubBands(), page->VSubBands()}) {
    for (int i = 0; i < list->Count(); ++i) ScanDataBand(static_cast<TqvxDataBand*>(list->Items(i)));
  }
  if (page->SubBands()->Count() == 0) return;
  auto* first = static_cast<TqvxDataBand*>(page->SubBands()->Items(0));
  ScanBand(page->FindBand(TqvxPageFooter::StaticClass()), first);
  ScanBand(page->FindBand(TqvxColumnFooter::StaticClass()), first);
  ScanBand(page->FindBand(TqvxReportSummary::StaticClass()), first);
}

void TqvxAggregateList::ScanDataBand(TqvxDataBand* band) {
  ScanBand(band->Footer, band);
  if (band->Group != nullptr) {
    platform::TList* headers = band->Group->SubBands();
    for (int i = 0; i < headers->Count(); ++i) ScanBand(static_cast<TqvxBand*>(headers->Items(i))->Footer, band);
  }
  for (int i = 0; i < band->SubBands()->Count(); ++i)
    ScanDataBand(static_cast<TqvxDataBand*>(band->SubBands()->Items(i)));
  if (band->Vertical()) ScanBand(band, band);
}

void TqvxAggregateList::ScanBand(TqvxBand* band, TqvxDataBand* default_band) {
  // A child chain cannot lead back (SetChild refuses it).
  for (; band != nullptr; band = band->Child()) {
    if (!band->Vertical() && IsFooterClass(band)) footer_defaults_.try_emplace(band, default_band);
    platform::TList* objects = band->Objects();
    for (int i = 0; i < objects->Count(); ++i) {
      auto* object = static_cast<platform::TObject*>(objects->Items(i));
      if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(object))
        ScanMemo(memo, DefaultBandOf(memo, band, default_band));
    }
  }
}

TqvxDataBand* TqvxAggregateList::DefaultBandOf(const TqvxCustomMemoView* memo, const TqvxBand* band,
                                               TqvxDataBand* default_band) const {
  // Not the vertical band's cells: those count as its own footer's rows.
  if (!band->Vertical() || dynamic_cast<const TqvxDataBand*>(band) == nullptr) return default_band;
  const auto found = footer_defaults_.find(memo->OriginalBand());
  return found != footer_defaults_.end() ? found->second : default_band;
}

void TqvxAggregateList::ScanMemo(TqvxCustomMemoView* memo, TqvxDataBand* default_band) {
  if (!memo->AllowExpressions()) return;
  memo_ = memo;
  default_band_ = default_band;
  const String text = memo->Text();
  const String& delimiters = memo->ExpressionDelimiters();
  const size_t comma = delimiters.find(u',');
  const String open = delimiters.substr(0, comma);
  const String close = comma == String::npos ? String() : delimiters.substr(comma + 1, 255);
  if (open.empty()) return;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(open, from);
    if (at == String::npos) break;
    int start = static_cast<int>(at) + 1;
    int finish = start;
    const String expression = qvxExtractBracketedExpr(text, open, close, start, finish);
    if (finish <= static_cast<int>(at) + 1) {
      from = at + open.size();
      continue;
    }
    ParseExpression(expression, 0);
    from = static_cast<size_t>(finish);
  }
}

bool TqvxAggregateList::ParseVariable(const String& name, int depth) {
  TqvxVariables* variables = report_->Variables();
  if (variables == nullptr || variables->IndexOf(name) < 0) return false;
  if (depth < kMaxVariableDepth) ParseExpression(platform::VarToStr(variables->Get(name)), depth + 1);
  return true;
}

void TqvxAggregateList::ParseExpression(const String& expression, int depth, int brackets) {
  if (brackets > kMaxBracketDepth) return;
  if (ParseVariable(expression, depth)) return;
  TqvxDataSet* data_set = nullptr;
  String field;
  report_->GetDatasetAndField(expression, data_set, field);
  if (data_set != nullptr && !field.empty()) return;
  size_t i = 0;
  const size_t n = expression.size();
  while (i < n) {
    const char16_t c = expression[i];
    if (IsSeparator(c)) {
      ++i;
    } else if (c == u'\'' || c == u'"') {
      const size_t end = expression.find(c, i + 1);
      i = end == String::npos ? n : end + 1;
    } else if (c == u'(' || c == u'<') {
      int start = static_cast<int>(i) + 1;
      int finish = start;
      const String inner = qvxExtractBracketedExpr(expression, c == u'(' ? u"(" : u"<", c == u'(' ? u")" : u">",
                                                   start, finish);
      if (finish <= static_cast<int>(i) + 1) {
        ++i;
        continue;
      }
      ParseExpression(inner, depth, brackets + 1);
      i = static_cast<size_t>(finish);
    } else {
      size_t end = i;
      while (end < n && !EndsWord(expression[end])) ++end;
      if (end == i) ++end;
      const String word = expression.substr(i, end - i);
      // The script takes blanks and line breaks before the arguments too.
      size_t open = end;
      while (open < n && IsControlOrBlank(expression[open])) ++open;
      if (FunctionIndex(platform::UpperCase(word)) >= 0 && open < n && expression[open] == u'(') {
        size_t close = open;
        std::vector<String> args = SplitArguments(expression, open, close);
        AddItem(word, expression.substr(i, close + 1 - i), std::move(args));
        i = close + 1;
      } else {
        ParseVariable(word, depth);
        i = end;
      }
    }
  }
}

void TqvxAggregateList::AddItem(const String& function, const String& call, std::vector<String> args) {
  auto item = std::make_unique<TqvxAggregateItem>();
  item->FAggregateFunction = kFunctions[FunctionIndex(platform::UpperCase(function))].function;
  String band_name;
  String flags;
  if (item->FAggregateFunction == agCount) {
    band_name = args[0];
    flags = args[1];
  } else {
    item->FExpression = args[0];
    band_name = args[1];
    flags = args[2];
  }
  // A name of no object leaves the default band; an object that is no
  // data band has no rows.
  TqvxComponent* named = band_name.empty() ? nullptr : report_->FindObject(band_name);
  item->FBand = named != nullptr ? dynamic_cast<TqvxDataBand*>(named) : default_band_;
  if (item->FBand == nullptr) item->FNamedObject = named;
  const int32_t flag_bits = flags.empty() ? 0 : platform::StrToInt(flags);
  item->FCountInvisibleBands = (flag_bits & 1) != 0;
  item->FDontReset = (flag_bits & 2) != 0;

  auto* parent = dynamic_cast<TqvxBand*>(memo_->Parent());
  // A vertical band's cell over a footer is calculated as the footer's
  // text (the footer is the band under way), but a vertical footer's as
  // its own (its totals were looked for there, and never found).
  const bool vertical_footer = parent != nullptr && (parent->InheritsFrom(TqvxFooter::StaticClass()) ||
                                                     parent->InheritsFrom(TqvxGroupFooter::StaticClass()));
  if (parent != nullptr && parent->Vertical() && !vertical_footer && IsFooterClass(memo_->OriginalBand()))
    parent = static_cast<TqvxBand*>(memo_->OriginalBand());
  item->FParentBand = parent;
  item->FIsPageFooter = parent != nullptr && parent->InheritsFrom(TqvxPageFooter::StaticClass());
  item->FIsColumnFooter = parent != nullptr && parent->InheritsFrom(TqvxColumnFooter::StaticClass());
  item->FOriginalName = platform::Trim(call);
  item->FMemoName = memo_->Name();
  item->FReport = report_;
  item->Reset();
  list_.push_back(std::move(item));
}

// --- driving -----------------------------------------------------------------------

void TqvxAggregateList::ClearValues() {
  for (auto& item : list_) {
    const bool dont_reset = item->FDontReset;
    item->FDontReset = false;
    item->Reset();
    item->FDontReset = dont_reset;
    item->FBelowRow.clear();
  }
  apart_bands_.clear();
  row_moving_ = false;
}

void TqvxAggregateList::AddValue(TqvxBand* band, int32_t v_column) {
  for (auto& item : list_) {
    if (item->FBand != band) continue;
    item->FVColumn = v_column;
    item->Calc();
  }
}

void TqvxAggregateList::AddValueAgain(TqvxBand* band) {
  for (auto& item : list_)
    if (item->FBand == band) item->CalcAgain();
}

bool TqvxAggregateList::CountsHidden(const TqvxBand* band) const {
  return std::any_of(list_.begin(), list_.end(),
                     [band](const auto& item) { return item->FBand == band && item->FCountInvisibleBands; });
}

void TqvxAggregateList::DeleteValue(TqvxBand* band) {
  for (auto& item : list_)
    if (item->FBand == band) item->DeleteValue();
}

void TqvxAggregateList::Reset(TqvxBand* parent_band) {
  for (auto& item : list_)
    if (item->FParentBand == parent_band) item->Reset();
}

void TqvxAggregateList::StartKeep() {
  for (auto& item : list_) item->StartKeep();
}

void TqvxAggregateList::EndKeep(size_t level) {
  for (auto& item : list_) item->EndKeep(level);
}

void TqvxAggregateList::HoldRows(const TqvxBand* band) {
  if (holding_ == band) return;
  if (holding_ != nullptr) {
    holds_aside_.push_back({holding_, std::exchange(held_tags_, {})});
    for (auto& item : list_) item->SetHoldAside();
  }
  holding_ = band;
  held_tags_.clear();
  for (auto& item : list_) item->HoldRows();
}

void TqvxAggregateList::ClearHeldRows(const TqvxBand* band) {
  if (holding_ == nullptr || holding_ != band) return;
  held_tags_.clear();
  for (auto& item : list_) item->ClearHeldRows();
}

void TqvxAggregateList::PlaceHeldRows(const TqvxBand* band) {
  if (waiting_of_ != nullptr && waiting_of_ == band) PlaceHeldRowsOf(band, [](int) { return true; });
  if (holding_ == nullptr || holding_ != band) return;
  holding_ = nullptr;
  placed_held_ = band;
  placed_tags_ = std::exchange(held_tags_, {});
  placed_stored_.clear();
  for (auto& item : list_) item->PlaceHeldRows(band);
  EndHold();
}

void TqvxAggregateList::PlaceHeldRowsBelow(const TqvxBand* band, bool below_column) {
  if (holding_ == nullptr || holding_ != band) return;
  holding_ = nullptr;
  held_tags_.clear();
  for (auto& item : list_) item->PlaceHeldRowsBelow(below_column);
  EndHold();
}

void TqvxAggregateList::EndHold() {
  if (holds_aside_.empty()) return;
  HoldAside hold = std::move(holds_aside_.back());
  holds_aside_.pop_back();
  holding_ = hold.band;
  held_tags_ = std::move(hold.tags);
  for (auto& item : list_) item->PutHoldBack();
}

void TqvxAggregateList::CutHeldRows(int tag) {
  if (holding_ == nullptr) return;
  held_tags_.push_back(tag);
  for (auto& item : list_) item->CutHeldRows();
}

void TqvxAggregateList::RetagHeldRows(size_t from, const std::function<int(int)>& map) {
  for (size_t i = from; i < held_tags_.size(); ++i) held_tags_[i] = map(held_tags_[i]);
}

void TqvxAggregateList::ShiftHeldRows(int from, int by) {
  // (The rows placed last are the band's too when it placed them before
  // its objects went in.)
  for (std::vector<int>* tags : {&held_tags_, &waiting_tags_, &placed_tags_}) {
    for (int& tag : *tags)
      if (tag >= from) tag += by;
  }
}

void TqvxAggregateList::PlaceHeldRowsOf(const TqvxBand* band, const std::function<bool(int)>& printed) {
  const bool holding = holding_ != nullptr && holding_ == band;
  if (!holding && (waiting_of_ == nullptr || waiting_of_ != band)) return;
  std::vector<int> tags = std::exchange(holding ? held_tags_ : waiting_tags_, {});
  std::vector<bool> chosen;
  for (const int tag : tags) {
    chosen.push_back(printed(tag));
    if (!chosen.back()) waiting_tags_.push_back(tag);
  }
  // The first part places the rows held, and what it printed of them.
  if (holding || waiting_tags_.size() < tags.size()) {
    placed_held_ = band;
    // Placed part by part: a later cut carries none of them on.
    placed_tags_.clear();
    placed_stored_.clear();
  }
  if (holding) holding_ = nullptr;
  waiting_of_ = waiting_tags_.empty() ? nullptr : band;
  for (auto& item : list_) item->PlaceHeldParts(chosen, band);
  if (holding) EndHold();
}

void TqvxAggregateList::DropHeldRows(const TqvxBand* band) {
  if (waiting_of_ != nullptr && waiting_of_ == band) {
    waiting_of_ = nullptr;
    waiting_tags_.clear();
    for (auto& item : list_) item->DropWaitingRows();
  }
  if (holding_ == nullptr || holding_ != band) return;
  holding_ = nullptr;
  held_tags_.clear();
  for (auto& item : list_) item->DropHeldRows();
  EndHold();
}

void TqvxAggregateList::NotePlacedRowsStored(const TqvxBand* band, const std::function<int(int)>& stored) {
  if (placed_held_ == nullptr || placed_held_ != band) return;
  placed_stored_.clear();
  for (const int tag : placed_tags_) placed_stored_.push_back(stored(tag));
}

void TqvxAggregateList::CarryPlacedRows(const TqvxBand* band, const std::vector<bool>& went_on, bool taken_back,
                                         size_t first) {
  if (holding_ != nullptr || placed_held_ == nullptr || placed_held_ != band) return;
  std::vector<bool> staying;
  std::vector<int> carried;
  for (const int index : placed_stored_) {
    const auto at = static_cast<size_t>(index);
    staying.push_back(index < 0 || at >= went_on.size() || !went_on[at]);
    if (!staying.back())
      carried.push_back(static_cast<int>(first) + static_cast<int>(std::count(went_on.begin(), went_on.begin() +
                                                                                   static_cast<std::ptrdiff_t>(at), true)));
  }
  if (carried.empty()) return;
  carried_band_ = band;
  carried_stored_ = std::move(carried);
  // Once: the parts are gone.
  placed_tags_.clear();
  placed_stored_.clear();
  carrying_ = true;
  for (auto& item : list_) item->CarryPlacedParts(staying, taken_back, band);
}

void TqvxAggregateList::CarryRows(const TqvxComponent* source, size_t count) {
  for (auto& item : list_)
    if (item->FBand != nullptr && item->FBand->OriginalComponent() == source && item->CarryLastRows(count))
      carrying_ = true;
}

void TqvxAggregateList::PlaceCarriedRows() {
  if (!std::exchange(carrying_, false)) return;
  // Rows held meanwhile wait aside, as for a second band holding.
  const bool aside = holding_ != nullptr;
  if (aside) {
    holds_aside_.push_back({holding_, std::exchange(held_tags_, {})});
    for (auto& item : list_) item->SetHoldAside();
    holding_ = nullptr;
  }
  const TqvxBand* by = carried_band_ != nullptr ? carried_band_ : placed_held_;
  for (auto& item : list_) item->PlaceCarriedRows(by);
  // A later cut of the part carries them on again.
  if (carried_band_ != nullptr) {
    placed_held_ = std::exchange(carried_band_, nullptr);
    placed_tags_.clear();
    placed_stored_ = std::exchange(carried_stored_, {});
  }
  if (aside) EndHold();
}

bool TqvxAggregateList::HeldRowsOf(const TqvxBand* band) const {
  return band != nullptr && std::any_of(list_.begin(), list_.end(), [band](const auto& item) {
           return item->FLastHeld && !item->FLastAside && item->FHeldBy == band;
         });
}

void TqvxAggregateList::TakeBackHeldRows(const TqvxBand* band) {
  if (!HeldRowsOf(band)) return;
  for (auto& item : list_) item->TakeBackHeldRows(band);
}

void TqvxAggregateList::PutBackHeldRows(const TqvxBand* band) {
  if (!HeldRowsOf(band)) return;
  // The rows of the band holding meanwhile (the kept footer moving them
  // on, with a subreport of its own) wait aside until they are back.
  const bool aside = holding_ != nullptr;
  if (aside) {
    holds_aside_.push_back({holding_, std::exchange(held_tags_, {})});
    for (auto& item : list_) item->SetHoldAside();
    holding_ = nullptr;
  }
  for (auto& item : list_) item->PutBackHeldRows(band);
  if (aside) EndHold();
}

void TqvxAggregateList::MarkRows() {
  ++marks_;
  for (auto& item : list_) item->MarkRows();
}

void TqvxAggregateList::KeepRowsSinceMark() {
  if (marks_ == 0) return;
  --marks_;
  for (auto& item : list_) item->KeepRowsSinceMark();
}

void TqvxAggregateList::DropMarks(size_t count) {
  for (; marks_ > count; --marks_)
    for (auto& item : list_) item->DropMark();
}

void TqvxAggregateList::DropMarksBelow(size_t count, size_t to) {
  to = std::min(to, marks_);
  if (count >= to) return;
  for (auto& item : list_) item->DropMarks(count, to);
  marks_ -= to - count;
}

void TqvxAggregateList::SetColumnsAside(TqvxBand* band, bool aside) {
  for (auto& item : list_) {
    if (item->FBand != band) continue;
    if (aside) {
      item->SetColumnsAside();
    } else {
      item->MergeColumns();
    }
  }
}

void TqvxAggregateList::StartRowApart(const TqvxBand* band) {
  if (!apart_bands_.empty() && apart_bands_.back() == band) return;
  apart_bands_.push_back(band);
  for (auto& item : list_) item->StartRowApart();
}

void TqvxAggregateList::EndRowApart(const TqvxBand* band) {
  if (apart_bands_.empty() || apart_bands_.back() != band) return;
  apart_bands_.pop_back();
  for (auto& item : list_) item->EndRowApart();
}

void TqvxAggregateList::TakeRowApart(const TqvxBand* band) {
  if (apart_bands_.empty() || apart_bands_.back() != band) return;
  apart_bands_.pop_back();
  row_moving_ = true;
  for (auto& item : list_) item->TakeRowApart();
}

void TqvxAggregateList::PutRowBack() {
  if (!std::exchange(row_moving_, false)) return;
  for (auto& item : list_) item->PutRowBack();
}

void TqvxAggregateList::PlaceRowsApart() {
  for (auto& item : list_) item->PlaceRowsApart();
}

Variant TqvxAggregateList::GetValue(TqvxBand* parent_band, int32_t v_column, const String& name,
                                    const String& expression, const TqvxComponent* band, int32_t flags) {
  const TqvxAggregateFunction function = FunctionOfName(name);
  const String trimmed = platform::Trim(expression);
  const auto find = [&](const std::function<bool(const String&)>& same) -> TqvxAggregateItem* {
    for (auto& item : list_) {
      if (item->FParentBand != parent_band || item->FAggregateFunction != function) continue;
      if (!same(item->FExpression)) continue;
      // A call naming no band is none of those naming no data band.
      if (band != nullptr ? item->CountedObject() != band : item->FNamedObject != nullptr) continue;
      if (item->FCountInvisibleBands != ((flags & 1) != 0) || item->FDontReset != ((flags & 2) != 0)) continue;
      return item.get();
    }
    return nullptr;
  };
  return ValueOfCall(find, trimmed, v_column);
}

Variant TqvxAggregateList::GetValue(TqvxBand* parent_band, const String& complex_name, int32_t v_column) {
  const String trimmed = platform::Trim(complex_name);
  const auto find = [&](const std::function<bool(const String&)>& same) -> TqvxAggregateItem* {
    for (auto& item : list_)
      if (item->FParentBand == parent_band && same(item->FOriginalName)) return item.get();
    return nullptr;
  };
  return ValueOfCall(find, trimmed, v_column);
}

Variant TqvxAggregateList::ValueOfCall(
    const std::function<TqvxAggregateItem*(const std::function<bool(const String&)>&)>& find, const String& text,
    int32_t v_column) const {
  // Exact first: 'a' and 'A' in a comparison are two expressions. Then as
  // the report tells its expressions apart: the text the script ran may be
  // another call's that differs only in the case of its names.
  TqvxAggregateItem* item = find([&text](const String& other) { return other == text; });
  if (item == nullptr && !report_->CaseSensitiveExpressions()) {
    const String key = qvxExpressionKey(text);
    item = find([&key](const String& other) { return qvxExpressionKey(other) == key; });
  }
  if (item == nullptr) return Variant::Null();
  item->FVColumn = v_column;
  return item->Value();
}

}  // namespace report
