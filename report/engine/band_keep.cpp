// The band engine's blocks of bands kept together: the stack of kept
// blocks, cutting a block off the page and pasting it after a break with
// its outline entries, anchors and held cells.
#include "report/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "report/engine/band_output_internal.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"

namespace report {

using band_output_internal::kEpsilon;

bool TqvxEngine::StartKeep(TqvxBand* band, std::optional<TqvxStoreMark> from, std::optional<Extended> top) {
  if (measuring_) return false;
  if (is_first_band_) {
    if (!top_block_) top_block_ = TopBlock{band, top.value_or(CurY()), breaks_};
    return false;
  }
  KeepLevel level;
  if (!keeping_) {
    // Cells held back for the rows before a block begun here are theirs;
    // a block begun at the last row holds what its cells reached.
    if (!from) {
      PlaceHeldCells(0, 0);
      keep_cells_right_ = 0;
    }
    held_cells_.StartBlock();
    room_.Keep(top.value_or(CurY()));
    suppressed_texts_.clear();
  } else {
    // Moving alone, a block begun inside another leaves the cells of the
    // rows before it.
    level.cells = held_cells_.Note();
  }
  level.band = band;
  level.mark = from.value_or(StoreMark());
  level.top = top.value_or(CurY());
  level.serial = ++keep_serial_;
  level.breaks = breaks_;
  level.rows = rows_shown_;
  level.placed = rows_placed_;
  level.first_row = rows_shown_;
  // A block begun at the last row holds what its cells reached.
  level.cells_right = from ? std::max<Extended>(keep_cells_right_ - room_.ColumnLeft(), 0) : 0;
  // Begun at a row (not back at the last one), it lies in its column.
  if (!from && !columns_bands_.empty()) {
    level.columns_band = columns_bands_.back();
    level.band_column = level.columns_band->CurColumn();
  }
  keeps_.push_back(std::move(level));
  keeping_ = true;
  aggregates_->StartKeep();
  return true;
}

void TqvxEngine::EndKeep(TqvxBand* band) {
  if (top_block_ && top_block_->band == band) top_block_.reset();
  for (size_t i = keeps_.size(); i-- > 0;) {
    if (keeps_[i].band == band) {
      EndKeepAt(i);
      return;
    }
  }
}

void TqvxEngine::EndKeepNumbered(int serial) {
  for (size_t i = keeps_.size(); i-- > 0;) {
    if (keeps_[i].serial == serial) {
      EndKeepAt(i);
      return;
    }
  }
}

void TqvxEngine::EndKeepAt(size_t index) {
  if (index < keep_base_) {
    // It broke: it keeps nothing any more.
    keeps_.erase(keeps_.begin() + static_cast<std::ptrdiff_t>(index));
    --keep_base_;
  } else {
    // Its rows join those of the block around it, or the totals.
    aggregates_->EndKeep(index - keep_base_);
    keeps_.erase(keeps_.begin() + static_cast<std::ptrdiff_t>(index));
    if (keep_base_ < keeps_.size()) {
      if (index == keep_base_) {
        const KeepLevel& kept = keeps_[keep_base_];
        room_.Keep(kept.top);
        held_cells_.StartBlock(kept.cells);
      }
      return;
    }
    keeping_ = false;
  }
  if (!keeping_) BreakAllKeep();
}

void TqvxEngine::BreakOuterKeep() {
  aggregates_->EndKeep(0);
  ++keep_base_;
  keeping_ = keep_base_ < keeps_.size();
  if (!keeping_) return;
  const KeepLevel& kept = keeps_[keep_base_];
  room_.Keep(kept.top);
  held_cells_.StartBlock(kept.cells);
}

void TqvxEngine::EndKeepsAtBreak() {
  keep_base_ = keeps_.size();
  keeping_ = false;
  room_.Unkeep();
}

size_t TqvxEngine::EmptyKeeps() const {
  size_t from = keeps_.size();
  if (!keeping_) return from;
  // (Where output stands: the rows after a kept row that closes up are no
  // less there.)
  const Extended bottom = KeepBottom() + KeptRowRise();
  while (from > keep_base_ && !keeps_[from - 1].counted_row && !TqvxRoom::Below(bottom, keeps_[from - 1].top)) --from;
  return from;
}

void TqvxEngine::RestartKeeps(size_t from, size_t carried) {
  carried = std::min(carried, from);
  if (carried >= keeps_.size() || is_first_band_ || measuring_) return;
  if (carried < from) {
    // Blocks carried along by the moved one go on from where they landed.
    room_.Keep(keeps_[carried].top);
    held_cells_.StartBlock(keeps_[carried].cells);
  } else {
    PlaceHeldCells(0, 0);
    keep_cells_right_ = 0;
    held_cells_.StartBlock();
    room_.Keep(CurY());
  }
  keeping_ = true;
  keep_base_ = carried;
  const TqvxStoreMark mark = StoreMark();
  for (size_t i = from; i < keeps_.size(); ++i) {
    KeepLevel& level = keeps_[i];
    level.mark = {mark.Position, mark.Outline, level.mark.Anchor, mark.Cells, mark.Rows};
    level.top = CurY();
    level.breaks = breaks_;
    level.cells = carried < from ? mark.Cells : TqvxHeldCells::Mark{};
    level.columns_row.reset();
    aggregates_->StartKeep();
  }
}

size_t TqvxEngine::CarriedKeeps(size_t empty) const {
  if (!keeping_) return empty;
  const KeepLevel& moving = keeps_[keep_base_];
  // The last row kept with its footer comes back into the totals below
  // the blocks; none are carried.
  if (moving.counted_row) return empty;
  size_t from = keep_base_ + 1;
  while (from < empty && !TqvxRoom::Below(keeps_[from].top, moving.top)) ++from;
  // Moving on alone from there, the outermost would leave a kept header
  // alone at the top of the page or column the block went to (also with
  // no row yet: its rows follow there); one begun inside it may still go
  // on kept (a kept group below a header kept with the first row). When
  // none may, the moving block goes on being kept with them.
  const size_t first = from;
  while (from < empty && !MovesAlone(from, false)) ++from;
  return from >= empty && first < empty ? keep_base_ : from;
}

bool TqvxEngine::MovesAlone(size_t index, bool at_break) const {
  if (index >= keeps_.size()) return false;
  if (index == 0) return true;
  const KeepLevel& around = keeps_[index - 1];
  const KeepLevel& block = keeps_[index];
  const bool keeps_header = around.header || platform::ClassCast<TqvxGroupHeader>(around.band) != nullptr;
  // A block that holds no row yet leaves that header apart from its first
  // row either way: staying, it would keep its own header apart too.
  return !keeps_header || block.rows > around.rows || block.mark.Position == around.mark.Position ||
         (at_break && rows_placed_ == block.placed);
}

bool TqvxEngine::OpensPage(size_t index) const {
  return index < keeps_.size() && page_opened_.first == PreviewPages()->CurPage() &&
         keeps_[index].mark.Position == page_opened_.second;
}

bool TqvxEngine::BelowColumnReprints(int position) const {
  return column_opened_.page == PreviewPages()->CurPage() && column_opened_.column == CurColumn() &&
         CurColumn() > 1 && column_opened_.before < column_opened_.after && position == column_opened_.after;
}

void TqvxEngine::PassOverColumnReprints(int position) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || footers_ending_ || !BelowColumnReprints(position)) return;
  TqvxXMLItem reprints;
  store->TakeObjects(column_opened_.before, reprints);
  column_passed_over_ = true;
}

bool TqvxEngine::BelowOpeningBands() const {
  return opened_at_.page == PreviewPages()->CurPage() && opened_at_.objects == PreviewPages()->GetCurPosition() &&
         CurColumn() == 1 && std::abs(CurY() - opened_at_.y) < kEpsilon;
}

bool TqvxEngine::KeepsHeader() const {
  if (!keeping_) return false;
  for (size_t i = keep_base_; i < keeps_.size(); ++i)
    if (keeps_[i].header) return true;
  return false;
}

bool TqvxEngine::KeepsHeaderWithoutRow(size_t index) const {
  const KeepLevel& level = keeps_[index];
  const bool keeps_header = level.header || platform::ClassCast<TqvxGroupHeader>(level.band) != nullptr;
  return keeps_header && level.placed == rows_placed_;
}

const TqvxEngine::KeepLevel* TqvxEngine::KeptHeadersLevel() const {
  if (!keeping_ || !kept_headers_ || kept_headers_->serial == 0) return nullptr;
  for (size_t i = keep_base_; i < keeps_.size(); ++i)
    if (keeps_[i].serial == kept_headers_->serial) return &keeps_[i];
  return nullptr;
}

Extended TqvxEngine::CutKeepBlock() {
  // The last row leaves the totals of the page or column it leaves.
  const KeepLevel& kept = keeps_[keep_base_];
  if (kept.counted_row) {
    aggregates_->DeleteValue(kept.band);
    // With the rows of its subreports printed on it.
    aggregates_->TakeBackHeldRows(kept.band);
  }
  const Extended rise = CloseUpKeptRow();
  PreviewPages()->CutObjects(kept.mark.Position);
  return rise;
}

Extended TqvxEngine::KeptRowRise() const {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (!keeping_ || !keeps_[keep_base_].columns_row || store == nullptr) return 0;
  const KeepLevel& kept = keeps_[keep_base_];
  // What followed (or the band waiting) began below its tallest neighbour.
  Extended below = CurY();
  for (int i = std::max(kept.columns_row->end.Position, kept.mark.Position); i < store->GetCurPosition(); ++i)
    below = std::min(below, ItemFloat(store->ObjectItem(i), u"t"));
  return TqvxRoom::Below(below, kept.columns_row->bottom) ? below - kept.columns_row->bottom : 0;
}

Extended TqvxEngine::CloseUpKeptRow() {
  const KeepLevel& kept = keeps_[keep_base_];
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (!kept.columns_row || store == nullptr) return 0;
  const TqvxKeptColumnsRow& row = *kept.columns_row;
  const int end = store->GetCurPosition();
  const int row_end = std::clamp(row.end.Position, kept.mark.Position, end);
  for (int i = kept.mark.Position; i < row_end && row.left != 0; ++i) {
    TqvxXMLItem* item = store->ObjectItem(i);
    SetItemFloat(item, u"l", ItemFloat(item, u"l") - row.left);
  }
  const Extended rise = KeptRowRise();
  if (rise == 0) return 0;
  for (int i = row_end; i < end; ++i) {
    TqvxXMLItem* item = store->ObjectItem(i);
    SetItemFloat(item, u"t", ItemFloat(item, u"t") - rise);
  }
  MoveEntries(qvxOutlineSince(row.end.Outline), row.end.Anchor, -1, -rise);
  // So do the blocks begun there.
  for (size_t level = keep_base_ + 1; level < keeps_.size(); ++level)
    if (keeps_[level].mark.Position >= row_end) keeps_[level].top -= rise;
  if (kept_headers_ && kept_headers_->mark.Position >= row_end) kept_headers_->top -= rise;
  for (const RowStart& row : row_starts_)
    if (row.mark->Position >= row_end) *row.top -= rise;
  return rise;
}

Extended TqvxEngine::PasteKeepBlock(Extended left_column, size_t carried, size_t empty) {
  const size_t end = keeps_.size();
  carried = std::min(carried, end);
  empty = std::clamp(empty, carried, end);
  // Its rows, and those of the blocks begun inside it, join this page's,
  // but for those of the blocks carried along (the blocks nothing printed
  // in yet begin again).
  for (size_t level = keep_base_; level < carried; ++level) aggregates_->EndKeep(0);
  for (size_t level = empty; level < end; ++level) aggregates_->EndKeep(empty - carried);
  // The block's outline entries and anchors move as far as its objects,
  // to the page it went on (this one when it went to the next column).
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  const Extended from = store != nullptr ? store->CutTop().value_or(room_.KeepTop()) : room_.KeepTop();
  // It keeps its place in its page column: it may begin right of the
  // column's left (a subreport's rows).
  const std::optional<Extended> cut_left = store != nullptr ? store->CutLeft() : std::nullopt;
  const Extended x = cut_left ? *cut_left + room_.ColumnLeft() - left_column : room_.ColumnLeft();
  // The blocks keep their places among the objects: one moved whole still
  // keeps its header with a block begun inside it later.
  const int shift = PreviewPages()->GetCurPosition() - keeps_[keep_base_].mark.Position;
  // The kept group headers begun with the row that move with the block
  // print there with it (a footer kept with the row keeps them along),
  // after the break being made. Where the block of the outermost broke and
  // that of a kept group begun inside it moves, the headers from there on
  // are those that go with the row.
  const KeepLevel& moving = keeps_[keep_base_];
  if (kept_headers_ && kept_headers_->breaks == breaks_ && kept_headers_->serial != 0 &&
      moving.serial > kept_headers_->serial && kept_headers_->mark.Position < moving.mark.Position &&
      platform::ClassCast<TqvxGroupHeader>(moving.band) != nullptr)
    kept_headers_ = KeptHeaders{moving.mark, moving.top, breaks_, moving.serial};
  if (kept_headers_ && kept_headers_->breaks == breaks_ &&
      kept_headers_->mark.Position >= keeps_[keep_base_].mark.Position) {
    kept_headers_->mark.Position += shift;
    kept_headers_->top += CurY() - from;
    ++kept_headers_->breaks;
  }
  // So do the rows begun in it that may be kept with their footers, but
  // not while cells are held for the pages to the right: the row's mark
  // among them is not carried along, so it stays behind (the footer then
  // goes on alone).
  for (const RowStart& row : row_starts_) {
    if (*row.breaks != breaks_ || row.mark->Position < keeps_[keep_base_].mark.Position) continue;
    if (!held_cells_.Empty()) continue;
    row.mark->Position += shift;
    *row.top += CurY() - from;
    ++*row.breaks;
    // Where it ended in its column moved as far: left behind, it would
    // take what follows the row for the row's own.
    if (std::optional<TqvxKeptColumnsRow>& ended = *row.columns_row) {
      ended->end.Position += shift;
      ended->bottom += CurY() - from;
    }
  }
  for (size_t level = keep_base_; level < keeps_.size(); ++level) {
    keeps_[level].mark.Position += shift;
    keeps_[level].top += CurY() - from;
    // A row moved on with its row of columns ended there as it did.
    keeps_[level].columns_row.reset();
  }
  const int pasted = PreviewPages()->GetCurPosition();
  PreviewPages()->PasteObjects(x, CurY());
  std::map<const TqvxXMLItem*, Extended> grown;
  ShowSuppressedTexts(pasted, grown);
  const std::vector<std::pair<Extended, Extended>> pushes = RecalcStoredPageTexts(pasted, true, std::move(grown));
  const KeepLevel& kept = keeps_[keep_base_];
  MoveEntries(qvxOutlineSince(kept.mark.Outline), kept.mark.Anchor, -1, CurY() - from);
  FollowGrownTexts(qvxOutlineSince(kept.mark.Outline), kept.mark.Anchor, pushes);
  const Extended dx = x - cut_left.value_or(x);
  const Extended dy = CurY() - from;
  // The cells of the rows the grown texts pushed down go as far, but for
  // those of rows pushed past the page's end (the cut carries the rows on,
  // not their cells: they stay on the paper).
  if (!pushes.empty()) {
    held_cells_.ForEachCell([&pushes, dy, end = room_.Bottom()](TqvxXMLItem& cell) {
      const Extended top = ItemFloat(&cell, u"t");
      Extended by = 0;
      for (const auto& [bottom, distance] : pushes)
        if (!TqvxRoom::Below(bottom, top + dy)) by = std::max(by, distance);
      if (by > 0 && !TqvxRoom::Below(top + dy + by + ItemFloat(&cell, u"h"), end)) SetItemFloat(&cell, u"t", top + by);
    });
  }
  if (carried == empty) {
    PlaceHeldCells(dx, dy);
    return dy;
  }
  // The cells of the rows before the blocks carried along are placed;
  // theirs stay held, moved as far, reckoned from the outermost one's.
  const int placed = held_cells_.Note().Placed;
  for (size_t level = carried; level < empty; ++level) keeps_[level].cells.Placed = placed;
  held_cells_.StartBlock(keeps_[carried].cells);
  TqvxHeldCells::Pages carried_cells = held_cells_.TakeBlock();
  PlaceHeldCells(dx, dy);
  for (const std::unique_ptr<TqvxXMLItem>& cells : carried_cells) TqvxPreviewPages::MoveObjects(*cells, dx, dy);
  held_cells_.Hold(std::move(carried_cells));
  const TqvxHeldCells::Mark outer = keeps_[carried].cells;
  for (size_t level = carried; level < empty; ++level) {
    TqvxHeldCells::Mark& cells = keeps_[level].cells;
    for (size_t k = 0; k < cells.Counts.size(); ++k)
      cells.Counts[k] -= k < outer.Counts.size() ? outer.Counts[k] : 0;
    cells.Placed = held_cells_.Note().Placed;
  }
  return dy;
}

TqvxStoreMark TqvxEngine::StoreMark() {
  return {PreviewPages()->GetCurPosition(), qvxOutlineMark(PreviewPages()->Outline()),
          PreviewPages()->GetAnchorCurPosition(), held_cells_.Note(), rows_shown_};
}

void TqvxEngine::MoveEntries(const std::vector<TqvxXMLItem*>& outline, int anchor, int last_anchor,
                             Extended distance) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  qvxShiftOutline(outline, PreviewPages()->CurPage(), distance, store);
  if (store == nullptr) {
    PreviewPages()->ShiftAnchors(anchor, static_cast<int>(platform::Round(CurY())));
    return;
  }
  const auto page_of = [store](int index) {
    return platform::StrToIntDef(store->AnchorAt(index)->PropValue(u"page"), 0);
  };
  const int last = store->GetAnchorCurPosition();
  const int end = last_anchor < 0 ? last : std::min(last_anchor, last);
  // All go as far as the first, to the page as many pages on (those on
  // the pages to the right keep their places), but those a break they
  // lived through added: they stay where its footers and headers printed.
  std::optional<int> pages_on;
  auto skip = std::upper_bound(break_anchors_.begin(), break_anchors_.end(), anchor,
                               [](int at, const std::pair<int, int>& range) { return at < range.second; });
  for (int from = anchor; from < end; ++skip) {
    const int to = skip != break_anchors_.end() ? std::min(skip->first, end) : end;
    if (from < to) {
      if (!pages_on) pages_on = PreviewPages()->CurPage() - page_of(from + 1);
      store->MoveAnchors(from, page_of(from + 1) + *pages_on, distance, to);
    }
    if (skip == break_anchors_.end()) break;
    from = std::max(from, skip->second);
  }
}

void TqvxEngine::BeginBreakAnchors() {
  if (breaks_open_++ > 0) return;
  break_anchors_.emplace_back(PreviewPages()->GetAnchorCurPosition(), std::numeric_limits<int>::max());
}

void TqvxEngine::EndBreakAnchors() {
  if (--breaks_open_ > 0) return;
  auto& [first, last] = break_anchors_.back();
  last = PreviewPages()->GetAnchorCurPosition();
  if (last <= first) break_anchors_.pop_back();
}

void TqvxEngine::BreakAllKeep() {
  // A row that may be the last holds its cells on until the footer is
  // known to stay with it.
  if (!hold_row_cells_) PlaceHeldCells(0, 0);
  while (keeping_) BreakOuterKeep();
  room_.Unkeep();
}

}  // namespace report
