// The band engine's output of one band: calculation, stretching and
// shifting of its objects, placing it on the page or in a new column or
// page, splitting a band taller than the free space, keeping bands
// together, and the outline entries of bands.
#include "report/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/variant.h"
#include "report/engine/dot_matrix.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/utils.h"

namespace report {

using platform::String;

namespace {

constexpr Extended kEpsilon = TqvxRoom::kTolerance;

bool IsMultiColumn(const TqvxBand* band) {
  auto* data = dynamic_cast<const TqvxDataBand*>(band);
  return data != nullptr && data->Columns() > 1;
}

TqvxReportComponent* ObjectOf(TqvxBand* band, int index) {
  return static_cast<TqvxReportComponent*>(band->Objects()->Items(index));
}

bool SuppressesRepeated(TqvxReportComponent* object) {
  auto* memo = platform::ClassCast<TqvxCustomMemoView>(object);
  return memo != nullptr && memo->SuppressRepeated();
}

bool AlignedToBottom(const TqvxReportComponent* object) {
  auto* view = dynamic_cast<const TqvxView*>(object);
  return view != nullptr && view->Align() == baBottom;
}

bool HasBottomFrameRow(const TqvxReportComponent* object) {
  auto* memo = dynamic_cast<const TqvxDMPMemoView*>(object);
  return memo != nullptr && memo->Frame()->Typ().Contains(ftBottom);
}

// The bottom of the band's lowest object (with a character frame's bottom
// line, which takes a text row of its own).
Extended ObjectsBottom(TqvxBand* band) {
  Extended bottom = 0;
  TqvxReportComponent* lowest = nullptr;
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    TqvxReportComponent* object = ObjectOf(band, i);
    if (object->Top() + object->Height() > bottom) {
      bottom = object->Top() + object->Height();
      lowest = object;
    }
  }
  if (HasBottomFrameRow(lowest)) bottom += qv1CharY;
  return bottom;
}

// Objects as tall as the band reach down to `bottom`.
void StretchToBottom(TqvxBand* band, Extended bottom) {
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    auto* stretcheable = platform::ClassCast<TqvxStretcheable>(ObjectOf(band, i));
    if (stretcheable != nullptr && stretcheable->StretchMode() == smMaxHeight)
      stretcheable->SetHeight(bottom - stretcheable->Top() - (HasBottomFrameRow(stretcheable) ? qv1CharY : 0));
  }
}

bool IsTotalsBand(const TqvxBand* band) {
  return dynamic_cast<const TqvxReportSummary*>(band) != nullptr || dynamic_cast<const TqvxFooter*>(band) != nullptr ||
         dynamic_cast<const TqvxGroupFooter*>(band) != nullptr;
}

// A summary, a data footer or a group footer, or a child band printed
// after one: its totals count every row printed above it (in its group),
// wherever it prints.
bool TotalsRowsAbove(const TqvxBand* band) {
  if (IsTotalsBand(band)) return true;
  if (dynamic_cast<const TqvxChild*>(band) == nullptr || band->Parent() == nullptr) return false;
  const TqvxComponent* owner = band->Parent();
  for (int i = 0; i < owner->ObjectCount(); ++i) {
    auto* head = dynamic_cast<const TqvxBand*>(owner->ObjectAt(i));
    if (head == nullptr || !IsTotalsBand(head)) continue;
    for (const TqvxBand* child = head->Child(); child != nullptr; child = child->Child())
      if (child == band) return true;
  }
  return false;
}

// Where an object stood before its band's objects were shifted, the most
// it was pushed by an object above it, and how far it pushed those below.
struct Shifted {
  Extended top = 0;
  Extended received = 0;
  Extended push = 0;
};
using ShiftWalk = std::unordered_map<TqvxReportComponent*, Shifted>;

// An object below several that grew (texts side by side) is reached from
// each of them: it goes as far as the farthest push, not by their sum, and
// pushes what lies below it again only when that took it farther.
void ShiftChildren(TqvxReportComponent* parent, Extended amount, ShiftWalk& walk) {
  const bool parent_is_band = platform::ClassCast<TqvxBand>(parent) != nullptr;
  platform::TList* children = parent->ShiftChildren();
  for (int i = 0; i < children->Count(); ++i) {
    auto* child = static_cast<TqvxReportComponent*>(children->Items(i));
    auto* view = platform::ClassCast<TqvxView>(child);
    const TqvxShiftMode mode = view != nullptr ? view->ShiftMode() : smAlways;
    const auto [it, first] = walk.try_emplace(child, Shifted{child->Top(), amount, 0});
    Shifted& shifted = it->second;
    shifted.received = std::max(shifted.received, amount);
    Extended push = 0;
    switch (mode) {
      case smAlways:
        child->SetTop(shifted.top + shifted.received);
        push = shifted.received + child->ShiftAmount();
        break;
      case smWhenOverlapped: {
        const Extended parent_bottom = parent->Top() + parent->Height();
        if (!parent_is_band && child->Top() < parent_bottom) child->SetTop(parent_bottom);
        push = child->Top() - shifted.top + child->ShiftAmount();
        break;
      }
      case smDontShift:
        // It stays; what lies below it moves by what accumulated above it.
        push = shifted.received + child->ShiftAmount();
        break;
    }
    if (!first && push <= shifted.push) continue;
    shifted.push = push;
    ShiftChildren(child, push, walk);
  }
}

// The index among the band's stored objects of its object `index` (the
// pages store the visible ones); -1: not stored.
int StoredIndex(const TqvxBand* band, int index) {
  const auto stored = [band](int i) {
    const TqvxComponent* object = band->ObjectAt(i);
    return object->Visible() && object->qvComponentStyle().Contains(csPreviewVisible);
  };
  if (index < 0 || index >= band->ObjectCount() || !stored(index)) return -1;
  int count = 0;
  for (int i = 0; i < index; ++i) count += stored(i) ? 1 : 0;
  return count;
}

}  // namespace

bool PrintsSubreportOnIt(const TqvxBand* band) {
  for (int i = 0; i < band->ObjectCount(); ++i) {
    auto* subreport = platform::ClassCast<TqvxSubreport>(band->ObjectAt(i));
    if (subreport != nullptr && subreport->PrintOnParent()) return true;
  }
  return false;
}

void TqvxEngine::ShowBand(TqvxBand* band) { ShowBandChain(band, false); }

void TqvxEngine::ShowOutlined(TqvxBand* band) { ShowBandChain(band, true); }

void TqvxEngine::ShowBandChain(TqvxBand* band, bool outlined) {
  if (band == nullptr) return;
  const bool keeps_child = band->KeepChild() && StartKeep(band);
  DoShowBand(band, outlined);
  auto* data = platform::ClassCast<TqvxDataBand>(band);
  const bool later_column = IsMultiColumn(band) && data->CurColumn() > 1;
  if (band->Child() != nullptr && (band->Visible() || band->PrintChildIfInvisible()) && !later_column)
    ShowBand(band->Child());
  if (keeps_child) EndKeep(band);
}

void TqvxEngine::DoShowBand(TqvxBand* band, bool outlined) {
  TqvxPlacement placed;
  const bool is_page_header = platform::ClassCast<TqvxPageHeader>(band) != nullptr;
  // The row's vertical cells are counted where the row is placed, which
  // may be the next column or page.
  const bool runs_vertical_bands = band->HasVBands && !is_page_header;
  const platform::ScopeExit merge_columns([this, band, runs_vertical_bands] {
    if (runs_vertical_bands) aggregates_->SetColumnsAside(band, false);
  });
  if (band->Vertical()) {
    ShowVerticalBand(band);
    CountRow(band);
    return;
  }
  auto* data = platform::ClassCast<TqvxDataBand>(band);
  auto* group = platform::ClassCast<TqvxGroupHeader>(band);
  // Bands printed as a page opens start none: the overlay lies under every
  // page (it opened pages without end), and a column header on a fresh
  // page left that page empty.
  const bool opens_page = platform::ClassCast<TqvxOverlay>(band) != nullptr ||
                          (platform::ClassCast<TqvxColumnHeader>(band) != nullptr &&
                           previous_page_entry_.page != PreviewPages()->CurPage());
  // Nor does a band that finds its page holding only the bands it opened
  // with (a header printed first left page 1 empty), unless its group
  // numbers its pages anew from the next one.
  const bool page_untouched = BelowOpeningBands() && !(group != nullptr && group->ResetPageNumbers());
  if (!call_from_add_page_ && !opens_page && !page_untouched && band->Visible() && band->StartNewPage() &&
      output_to_ == nullptr && ((data == nullptr && group == nullptr) || band->LineN != 1)) {
    start_new_page_band_ = band;
    // The band starts the page by itself: a block that holds output stays
    // where it is (moved along, it would leave its page empty and the band
    // below it).
    // Blocks begun with it go along.
    if (keeping_ && PreviewPages()->GetCurPosition() > keeps_[keep_base_].mark.Position) {
      while (keeping_ && PreviewPages()->GetCurPosition() > keeps_[keep_base_].mark.Position) BreakOuterKeep();
      if (!keeping_) BreakAllKeep();
    }
    reset_page_numbers_ = group != nullptr && group->ResetPageNumbers();
    // The row of columns under way ends the page below its tallest column
    // (an endless page's footer follows it).
    if (IsMultiColumn(band)) SetCurY(std::max(CurY(), data->MaxY));
    NewPage();
    start_new_page_band_ = nullptr;
    // The row of columns begun on the last page ended there; the row
    // starts one at its top here, in the first column.
    if (IsMultiColumn(band)) {
      data->SetCurColumn(1);
      save_cur_y_ = CurY();
    }
  }
  // Anchors the band's events add point where it is about to print; they
  // follow it where it goes.
  // (A page its script started meanwhile is where it was to print.)
  const int anchors_before = PreviewPages()->GetAnchorCurPosition();
  if (runs_vertical_bands) {
    // The row cannot split; its cells are laid out once it has its place
    // (after it grew and moved), and run onto the pages to its right from
    // there. Its own events and objects come first, as for any band.
    band->SetAllowSplit(false);
    if (v_master_band_ == band) v_master_band_ = nullptr;
  }

  // The footers printed at a break show the last row printed before it:
  // the room kept for them is measured with each row's data.
  if (data != nullptr && !measuring_ && output_to_ == nullptr) MeasureFooters(true);
  // The rows of the subreports printed on it count where it is placed,
  // once: they wait with it while it may still move.
  if (!measuring_ && output_to_ == nullptr && PrintsSubreportOnIt(band)) aggregates_->HoldRows(band);
  // Not placed (hidden by its script), they did not print: dropped once
  // its output is over, or when its calculation raises.
  const auto drop_rows = [this, band] { aggregates_->DropHeldRows(band); };
  const platform::ScopeExit drop_on_error(drop_rows);
  const int calculated_line = CurLine();
  const int calculated_line_through = CurLineThrough();
  PrepareBand(band);
  // Its events may have changed the footers' objects: the room kept for
  // them follows before it is placed.
  if (data != nullptr && !measuring_ && output_to_ == nullptr) MeasureFooters(true, true);
  const int anchors_added = PreviewPages()->GetAnchorCurPosition();
  const TqvxPlacement expected{PreviewPages()->CurPage(), CurY()};
  band->StretchedHeight = band->Height();
  // Where the subreports lie once the objects above them grew: their rows
  // start there, not over the grown text.
  TqvxSubreportTops subreport_tops;
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    TqvxReportComponent* object = ObjectOf(band, i);
    if (platform::ClassCast<TqvxSubreport>(object) != nullptr) subreport_tops[object] = object->Top();
  }
  bool split = false;
  // Whether the row broke over a page or column (a split may end in one part).
  const auto breaks_before = breaks_;
  // A row's vertical cells are laid out once, from where it prints; they
  // split with it, on its own page and on the pages to its right.
  bool cells_laid_out = false;
  const auto lay_out_cells = [&] {
    if (!runs_vertical_bands || cells_laid_out) return;
    cells_laid_out = true;
    aggregates_->SetColumnsAside(band, true);
    RunVerticalBands(band);
  };
  platform::TryFinally([&] {
    const bool is_null = platform::ClassCast<TqvxNullBand>(band) != nullptr;
    const bool is_overlay = platform::ClassCast<TqvxOverlay>(band) != nullptr;
    // Bands printed while a page opens are output without paging: a page
    // header (or a header reprinted with it) that does not fit an empty
    // page would otherwise open pages without end. The title is emptied
    // from the header list before it prints and may move or split.
    const bool paging = !call_from_add_page_ || platform::ClassCast<TqvxReportTitle>(band) != nullptr;
    if (paging && band->Visible() && !IsMultiColumn(band) && !is_overlay && !is_null && FreeSpace() < band->Height() &&
        output_to_ == nullptr) {
      // A band that the next column or page has no room for either (below
      // its headers) splits here rather than leave this one empty; where
      // the headers leave no room at all it moves, a page of its own.
      // A fresh page has its own room, not that of a previous page this
      // one printed on.
      bool to_page = false;
      bool leaves_header = false;
      const Extended top_after_break = TopAfterBreakFor(band, &to_page, std::nullopt, &leaves_header);
      const Extended room_after_break = room_.FreeAfterBreak(top_after_break, to_page);
      const bool fits_after_break = room_.FitsAfterBreak(top_after_break, band->Height(), to_page);
      const bool fits_nowhere = !room_.FitsFresh(0, band->Height()) || (room_after_break > 0 && !fits_after_break);
      // A first row kept with a header above it, whose block fits no
      // column or page with it, breaks where the page ends as the block
      // does: moved on alone, it would leave the header apart from it.
      bool split_here = band->AllowSplit() && (!keeping_ || (data != nullptr && leaves_header));
      if (!split_here && fits_nowhere && runs_vertical_bands) {
        // A row with vertical cells goes to the top of the next column or
        // page first, and splits there with its cells. It waits with no
        // height, as a row split there: a kept block (its group's header)
        // that fits there goes along with it, unless it began at the top
        // of this page (it would leave this page empty).
        if (TqvxRoom::Below(keeping_ ? room_.KeepTop() : CurY(), top_after_break)) {
          if (!keeping_) RecalcSuppressed(band);
          MoveToNextColumn(0);
        }
        lay_out_cells();
        split_here = true;
      } else if (!split_here) {
        split_here = fits_nowhere;
      }
      if (split_here) {
        // (A kept block it goes with, begun at the top of the page, would
        // move along and leave this page empty. A row whose cells are laid
        // out has its place: moved on again, it would leave the header
        // kept with it behind.)
        const Extended start = keeping_ ? room_.KeepTop() : CurY();
        if (!band->AllowSplit() && band->LineThrough > 1 && !band->StartNewPage() && !cells_laid_out &&
            TqvxRoom::Below(start, top_after_break)) {
          cur_band_ = band;
          // It goes on whole: the footers it leaves see the row before it.
          MoveToNextColumn(0);
        }
        RecalcPageValues(band);
        placed = SplitBand(band);
        split = true;
      } else if (!cells_laid_out) {
        if (!keeping_) RecalcSuppressed(band);
        if (!(platform::ClassCast<TqvxChild>(band) != nullptr && call_from_p_header_)) {
          MoveToNextColumn(band->Height());
          // Its totals count the rows printed above it, also those of the
          // footers and headers printed at the break.
          if (TotalsRowsAbove(band) && breaks_ != breaks_before) {
            SetCurLine(calculated_line);
            SetCurLineThrough(calculated_line_through);
            Recalculate(band);
          }
          // Its texts reading the page are measured on the page it moved to.
          MeasurePageValuesAgain(band);
          if (!room_.Fits(CurY(), band->Height())) {
            // Moved below nothing but the bands printed on every page, a
            // band that cannot split and does not fit would go past the
            // paper.
            if (!TqvxRoom::Below(room_.Free(CurY()), 0) && !TqvxRoom::Below(CurY(), TopAfterBreak(band)))
              EnsureRoomBelowHeaders(band, CurY(), band->Height());
            // Reprinted headers their events made taller than reckoned took
            // the room it was moved for: it splits below them, as a band
            // too tall for the page (its cells laid out first, as there).
            lay_out_cells();
            placed = SplitBand(band);
            split = true;
          }
        }
      }
    }
    if (!split && band->Visible()) {
      if (!is_null) {
        if (IsMultiColumn(band)) {
          // A row, with the footer printed after each, starts a new
          // column or page where it does not fit, in any of the columns;
          // one too high for an empty column stays where it is.
          Extended needed = band->Height();
          if (data->FooterAfterEach() && data->Footer != nullptr && data->Footer->Visible())
            needed += data->Footer->Height();
          // (One the next column or page has no room for either splits
          // here, below the header kept with it.)
          // Headers of the blocks that cannot move with it are reprinted
          // above it there.
          bool to_page = false;
          const Extended fresh_top = TopAfterBreakFor(band, &to_page, needed);
          if (FreeSpace() < needed && TqvxRoom::Below(CurY(), TopAfterBreak()) &&
              room_.FitsAfterBreak(fresh_top, needed, to_page)) {
            cur_band_ = band;
            MoveToNextColumn(needed);
            // Its details and subreports go below it in that column.
            if (data->CurColumn() > 1) ToFirstBandColumn(data);
            save_cur_y_ = CurY();
            MeasurePageValuesAgain(band);
          }
          // A row taller than an empty column's room splits where it is
          // (it ran past the paper); its parts after a break go on in the
          // band's first column, the next rows beside them.
          if (output_to_ == nullptr && FreeSpace() < band->Height()) {
            lay_out_cells();
            // As any band split over pages, it keeps nothing together (see
            // SplitBand).
            RecalcPageValues(band);
            placed = SplitBand(band);
            split = true;
            return;
          }
          band->SetLeft(band->Left() + CurX());
          row_breaks_ = breaks_;
          columns_row_top_ = CurY();
        } else {
          band->SetLeft(CurX());
        }
      }
      aggregates_->PlaceHeldRows(band);
      if (runs_vertical_bands) {
        lay_out_cells();
        aggregates_->SetColumnsAside(band, false);
      }
      RecalcPageValues(band);
      band->SetTop(CurY());
      placed = {PreviewPages()->CurPage(), CurY()};
      if (platform::ClassCast<TqvxGroupHeader>(band) != nullptr || platform::ClassCast<TqvxHeader>(band) != nullptr)
        printed_headers_[band] = band->Height();
      if (output_to_ != nullptr) {
        CopyIntoOutput(band);
      } else if (!band->HasVBands || is_page_header) {
        if (!call_from_add_page_ || !PreviewPages()->BandExists(band)) {
          const int position = PreviewPages()->GetCurPosition();
          // Where the rows of its subreports are stored: a cut below the
          // page may carry them on.
          aggregates_->NotePlacedRowsStored(band, [band](int tag) { return StoredIndex(band, tag); });
          PreviewPages()->AddObject(band);
          NoteStoredPageTexts(band, position);
        }
      } else {
        ShowMasterOverVerticalPages(band);
      }
      SetCurY(CurY() + band->Height());
    }
  }, [this, band, &drop_rows] {
    FinishBand(band);
    drop_rows();
  });
  // A band measured with its footer leaves no trace.
  if (measuring_) return;
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  const bool anchors_move = store != nullptr && anchors_added != anchors_before && placed.Page >= 0 &&
                            (placed.Page != expected.Page || !TqvxRoom::Same(placed.Top, expected.Top));
  if (anchors_move) {
    // A kept block that moved took them along already.
    const TqvxXMLItem* first = store->AnchorAt(anchors_before + 1);
    const int top = first != nullptr ? platform::StrToIntDef(first->PropValue(u"top"), 0) : 0;
    store->MoveAnchors(anchors_before, placed.Page, static_cast<int>(platform::Round(placed.Top)) - top, anchors_added);
  }
  if (IsMultiColumn(band) && data->CurColumn() == 1)
    moved_row_anchors_ = anchors_move ? std::pair(anchors_before, anchors_added) : std::pair(0, 0);
  // The rows of a subreport printed on a band are placed with it.
  if (data != nullptr && placed.Page >= 0 && output_to_ == nullptr) ++rows_placed_;
  // A split row was counted where its first part printed.
  if (!split) CountRow(band);
  // A row printed into a band counts where its copy prints.
  if (output_to_ != nullptr && !measuring_) aggregates_->CutHeldRows(output_to_->ObjectCount() - 1);
  if (band == mark_row_) {
    mark_row_ = nullptr;
    aggregates_->MarkRows();
  }
  // The entry is there before the subreports run: a kept block they move
  // on takes it along.
  if (outlined) AddBandOutline(band, placed);
  AddParentOutline(band, placed);
  aggregates_->Reset(band);
  if (!band->Visible()) return;
  // The title's subreports wait until the page's headers are out.
  if (call_from_add_page_ && platform::ClassCast<TqvxReportTitle>(band) != nullptr) {
    title_subreports_ = band;
    title_bottom_ = CurY();
    return;
  }
  ShowSubreports(band, std::nullopt, &subreport_tops, split && breaks_ != breaks_before);
}

void TqvxEngine::CountRow(TqvxBand* band) {
  if (platform::ClassCast<TqvxDataBand>(band) != nullptr) aggregates_->AddValue(band, 0);
}

void TqvxEngine::MoveToNextColumn(Extended waiting_height) {
  room_.Wait(waiting_height);
  waiting_band_ = cur_band_;
  const platform::ScopeExit reset([this] {
    room_.Wait(0);
    waiting_band_ = nullptr;
  });
  NewColumn();
}

void TqvxEngine::CopyIntoOutput(TqvxBand* band) {
  auto* copy = static_cast<TqvxBand*>(platform::CreateComponent(band->ClassType(), nullptr));
  copy->AssignAll(band);
  std::vector<TqvxComponent*> copies;
  for (int i = 0; i < copy->ObjectCount(); ++i) copies.push_back(copy->ObjectAt(i));
  // A copy of a subreport (it ran already, and never prints on the parent)
  // would take its page over and unlink it when freed: the page then ran
  // again as a page of the report.
  for (int i = copy->ObjectCount() - 1; i >= 0; --i) {
    if (platform::ClassCast<TqvxSubreport>(copy->ObjectAt(i)) != nullptr) {
      delete copy->ObjectAt(i);
      copies[static_cast<size_t>(i)] = nullptr;
    }
  }
  NoteCopiedPageTexts(band, copies);
  for (int i = 0; i < band->ObjectCount(); ++i) {
    auto* subreport = platform::ClassCast<TqvxSubreport>(band->ObjectAt(i));
    if (subreport != nullptr && subreport->Page() != nullptr) subreport->Page()->SetSubReport(subreport);
  }
  copy->SetLeft(band->Left());
  copy->SetTop(band->Top());
  copy->SetHeight(band->Height());
  copy->SetParent(output_to_);
}

void TqvxEngine::PrepareBand(TqvxBand* band) {
  TqvxReport* report = Report();
  cur_band_ = band;
  // The tree is only ever walked when an object grows.
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    auto* stretcheable = platform::ClassCast<TqvxStretcheable>(ObjectOf(band, i));
    if (stretcheable != nullptr && stretcheable->StretchMode() != smDontStretch) {
      BuildShiftTree(band);
      break;
    }
  }
  const bool v_master = band == v_master_band_;
  if (!v_master) {
    report->SetCurObject(band->Name());
    band->BeforePrint();
    if (!measuring_) report->DoBeforePrint(band);
  }
  bool grew = false;
  bool print_on_parent = false;
  PageValues page_values{PreviewPages()->CurPage(), CurLine(), CurLineThrough(), {}};
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    TqvxReportComponent* object = ObjectOf(band, i);
    if (auto* subreport = platform::ClassCast<TqvxSubreport>(object); subreport != nullptr && subreport->PrintOnParent())
      print_on_parent = true;
    if (!(v_master && band->OriginalObjectsCount >= 0 && i >= band->OriginalObjectsCount)) {
      report->SetCurObject(object->Name());
      object->BeforePrint();
      if (band->Visible()) {
        if (!measuring_) report->DoBeforePrint(object);
        // A measure would take the place of the value last printed.
        if (object->Visible() && !(measuring_ && SuppressesRepeated(object))) {
          // Its totals are this band's, also after an event showed another.
          cur_band_ = band;
          auto* view = platform::ClassCast<TqvxView>(object);
          auto* memo = platform::ClassCast<TqvxCustomMemoView>(object);
          const int page_reads = report->PageReads();
          // (What its OnAfterData event makes of it stays.)
          const bool kept_source = view != nullptr && !measuring_ && object->OnAfterData().empty();
          // What it calculates from is what BeforePrint saved, unless a
          // before-print handler changed it since.
          PageValueSource source;
          if (kept_source && (report->OnBeforePrint || !object->OnBeforePrint().empty()))
            source = {view, memo != nullptr ? memo->Text() : String(), view->TagStr(), view->URL()};
          object->GetData();
          // Whatever it called read the page.
          if (kept_source && report->PageReads() != page_reads) {
            if (source.object == nullptr) {
              source = {view, memo != nullptr ? memo->TextBeforePrint() : String(), view->TagBeforePrint(),
                        view->URLBeforePrint()};
            }
            page_values.sources.push_back(std::move(source));
          }
          if (!measuring_) report->DoNotifyEvent(object, object->OnAfterData());
        }
      }
    }
    auto* stretcheable = platform::ClassCast<TqvxStretcheable>(object);
    if (band->Visible() && object->Visible() && stretcheable != nullptr &&
        stretcheable->StretchMode() != smDontStretch) {
      const Extended h = stretcheable->CalcHeight();
      if (h > stretcheable->Height()) {
        stretcheable->SetShiftAmount(h - stretcheable->Height());
        stretcheable->SetHeight(h);
        grew = true;
      } else {
        stretcheable->SetShiftAmount(0);
      }
    }
  }
  if (page_values.sources.empty()) {
    if (!measuring_) page_values_.erase(band);
  } else {
    page_values_[band] = std::move(page_values);
  }
  if (!band->Visible()) return;
  if (grew) ShiftObjects(band, 0);
  // A footer measured grows with its subreports as it will print.
  const Extended on_parent_bottom = print_on_parent ? ShowSubreportsOnParent(band) : 0;

  const Extended bottom = ObjectsBottom(band);
  if (band->Stretched()) {
    band->SetHeight(bottom);
  } else if (on_parent_bottom > band->Height()) {
    // Rows printed on a band that does not stretch still lie inside it:
    // it is placed, split and kept with their height.
    band->SetHeight(on_parent_bottom);
  }
  report->SetCurObject(band->Name());
  if (!measuring_) report->DoNotifyEvent(band, band->OnAfterCalcHeight());
  StretchToBottom(band, bottom);
}

void TqvxEngine::FinishBand(TqvxBand* band) {
  TqvxReport* report = Report();
  if (!measuring_) page_values_.erase(band);
  const bool v_master = band == v_master_band_;
  const auto restore_objects = [band, v_master] {
    for (int i = 0; i < band->Objects()->Count(); ++i) {
      if (v_master && band->OriginalObjectsCount >= 0 && i >= band->OriginalObjectsCount) break;
      ObjectOf(band, i)->AfterPrint();
    }
  };
  // The objects and the band get their designed state back also when an
  // after-print event raises.
  bool objects_restored = false;
  const platform::ScopeExit restore([this, band, &restore_objects, &objects_restored] {
    if (!objects_restored) restore_objects();
    band->AfterPrint();
    if (band->OriginalObjectsCount != -1) {
      // A shift tree built over the objects made for this output (vertical
      // cells) would hold them freed: they leave it. The rest stays as it
      // was built from the design (built again, it took the places the
      // row's events left, and a text below a growing one no longer moved
      // down with it).
      if (band->Objects()->Count() > band->OriginalObjectsCount && band->ShiftChildren()->Count() > 0) {
        for (int j = band->OriginalObjectsCount; j < band->Objects()->Count(); ++j) {
          TqvxReportComponent* freed = ObjectOf(band, j);
          band->ShiftChildren()->Remove(freed);
          for (int i = 0; i < band->OriginalObjectsCount; ++i) ObjectOf(band, i)->ShiftChildren()->Remove(freed);
        }
      }
      cell_page_texts_.clear();
      for (int j = band->OriginalObjectsCount; j < band->Objects()->Count(); ++j)
        copied_page_texts_.erase(ObjectOf(band, j));
      while (band->Objects()->Count() > band->OriginalObjectsCount)
        delete ObjectOf(band, band->Objects()->Count() - 1);
      band->OriginalObjectsCount = -1;
    }
  });
  if (band->Visible() && !measuring_) {
    for (int i = 0; i < band->Objects()->Count(); ++i) {
      TqvxReportComponent* object = ObjectOf(band, i);
      report->SetCurObject(object->Name());
      report->DoAfterPrint(object);
    }
  }
  restore_objects();
  objects_restored = true;
  report->SetCurObject(band->Name());
  if (!measuring_) report->DoAfterPrint(band);
}

void TqvxEngine::BuildShiftTree(TqvxBand* band) {
  if (band->ShiftChildren()->Count() > 0) return;
  // Absolute bounds; overlaps as TqvxRectArea counts them.
  struct Area {
    Extended X, Y, X1, Y1;
    [[nodiscard]] bool InterceptsX(const Area& a) const { return a.X < X1 - kEpsilon && a.X1 > X + kEpsilon; }
    [[nodiscard]] bool InterceptsY(const Area& a) const { return a.Y < Y1 - kEpsilon && a.Y1 > Y + kEpsilon; }
  };
  struct Entry {
    TqvxReportComponent* object;
    Area area;
  };
  std::vector<TqvxReportComponent*> objects;
  for (int i = 0; i < band->Objects()->Count(); ++i) objects.push_back(ObjectOf(band, i));
  std::vector<std::pair<double, TqvxReportComponent*>> keyed;
  keyed.reserve(objects.size());
  for (TqvxReportComponent* object : objects) {
    keyed.emplace_back(qvxPositionKey(object->Top()), object);
    object->ShiftChildren()->Clear();
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // The marker in front stands for the band's top edge, above any object
  // reaching over it (one above the marker would push nothing).
  Extended marker = band->AbsTop();
  for (TqvxReportComponent* object : objects) marker = std::min(marker, object->AbsTop());
  std::vector<Entry> entries;
  entries.reserve(keyed.size() + 1);
  entries.push_back({band, {band->AbsLeft(), marker - 2, band->AbsLeft() + band->Width(), marker - 1}});
  for (auto& [key, object] : keyed) {
    const Extended x = object->AbsLeft();
    const Extended y = object->AbsTop();
    entries.push_back({object, {x, y, x + object->Width(), y + object->Height()}});
  }
  const auto intercepts_x = [](const Area& a, Extended x, Extended x1) {
    return x < a.X1 - kEpsilon && x1 > a.X + kEpsilon;
  };
  std::vector<TqvxReportComponent*> band_children;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Area& a = entries[i].area;
    for (size_t j = i + 1; j < entries.size(); ++j) {
      const Area& b = entries[j].area;
      if (a.InterceptsY(b) || b.Y <= a.Y || !a.InterceptsX(b)) continue;
      const Extended x = std::max(a.X, b.X);
      const Extended x1 = std::min(a.X1, b.X1);
      bool between = false;
      for (size_t k = i + 1; k < j && !between; ++k) {
        const Area& c = entries[k].area;
        between = !c.InterceptsY(a) && !c.InterceptsY(b) && intercepts_x(c, x, x1);
      }
      if (between) continue;
      if (i == 0) {
        band_children.push_back(entries[j].object);
      } else {
        entries[i].object->ShiftChildren()->Add(entries[j].object);
      }
    }
  }
  band->ShiftChildren()->Clear();
  for (TqvxReportComponent* child : band_children) band->ShiftChildren()->Add(child);
}

void TqvxEngine::ShiftObjects(TqvxReportComponent* parent, Extended amount) {
  ShiftWalk walk;
  ShiftChildren(parent, amount, walk);
  for (auto& [object, shifted] : walk) object->SetShiftAmount(0);
}

TqvxPlacement TqvxEngine::SplitBand(TqvxBand* band) {
  // A band of columns keeps its own column's place, and goes on in its
  // first column after a break.
  Extended own_left = IsMultiColumn(band) ? band->Left() : 0;
  std::vector<TqvxReportComponent*> all;
  std::vector<TqvxReportComponent*> pending;
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    TqvxReportComponent* object = ObjectOf(band, i);
    all.push_back(object);
    if (platform::ClassCast<TqvxSubreport>(object) == nullptr) pending.push_back(object);
    if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(object)) {
      stretcheable->InitPart();
      stretcheable->SaveHeight = stretcheable->Height();
    }
  }
  const platform::ScopeExit restore([&] { RestoreObjects(band, all); });
  // A footer's totals shown in a part after a break count the rows printed
  // at it (on the footers and headers there), as the footer printed there
  // does; with the lines it was calculated with.
  const std::vector<TqvxCustomMemoView*> totals_texts =
      TotalsRowsAbove(band) ? TotalsTexts(band, all) : std::vector<TqvxCustomMemoView*>();
  int totals_breaks = breaks_;
  const int calculated_line = CurLine();
  const int calculated_line_through = CurLineThrough();
  // A bottom-aligned object prints at the bottom of the row's last part:
  // it waits until the others are placed.
  std::stable_partition(pending.begin(), pending.end(),
                        [](const TqvxReportComponent* o) { return !AlignedToBottom(o); });
  // A row whose vertical cells run onto pages to its right: each part's
  // cells go on the pages to the right of the page that part prints on.
  // The page of each object, counted from the part's (0 for the row's own
  // objects and what subreports printed on it).
  std::unordered_map<const TqvxReportComponent*, size_t> cell_page;
  if (band->HasVBands && v_master_band_ == band && v_page_list_.size() > 2) {
    for (size_t k = 1; k + 1 < v_page_list_.size(); ++k) {
      for (int i = v_page_list_[k]; i < v_page_list_[k + 1] && static_cast<size_t>(i) < all.size(); ++i)
        cell_page[all[static_cast<size_t>(i)]] = k;
    }
  }
  const auto page_of = [&cell_page](const TqvxReportComponent* o) {
    const auto found = cell_page.find(o);
    return found != cell_page.end() ? found->second : size_t{0};
  };
  // The row's vertical cells (behind its own objects, before the rows
  // printed on it): they print beside the row's own objects, not in a
  // first part those show nothing in.
  std::unordered_set<const TqvxReportComponent*> cells;
  if (band->HasVBands && v_master_band_ == band && band->OriginalObjectsCount >= 0 && !v_page_list_.empty()) {
    for (int i = band->OriginalObjectsCount; i < v_page_list_.back() && static_cast<size_t>(i) < all.size(); ++i)
      cells.insert(all[static_cast<size_t>(i)]);
  }
  const auto output_part = [&] {
    std::vector<TqvxReportComponent*> part;
    for (int i = 0; i < band->Objects()->Count(); ++i) part.push_back(ObjectOf(band, i));
    std::stable_sort(part.begin(), part.end(),
                     [&](const TqvxReportComponent* a, const TqvxReportComponent* b) { return page_of(a) < page_of(b); });
    const size_t last_page = part.empty() ? 0 : page_of(part.back());
    if (last_page == 0) {
      PreviewPages()->AddObject(band);
      return;
    }
    // Laid out as the whole row's cells are: entry k of the list is where
    // the objects of page k begin.
    std::vector<int> pages;
    for (size_t k = 0; k <= last_page; ++k) {
      pages.push_back(static_cast<int>(std::count_if(part.begin(), part.end(),
                                                     [&](const TqvxReportComponent* o) { return page_of(o) < k; })));
    }
    pages.push_back(static_cast<int>(part.size()));
    RestoreObjects(band, part);
    // The row's own page goes on as it was: the pages to the right open
    // with a room of their own.
    const TqvxRoom room = room_;
    const std::vector<int> row_pages = std::exchange(v_page_list_, pages);
    const platform::ScopeExit back([&] {
      v_page_list_ = row_pages;
      room_ = room;
    });
    ShowMasterOverVerticalPages(band);
  };
  band->Objects()->Clear();
  // The outline entries of rows printed on the band point where their
  // objects print: each object's first part gives the band's top as seen
  // from it, by the object's designed top.
  struct ObjectTop {
    Extended designed = 0;
    TqvxPlacement band;
  };
  std::unordered_map<const TqvxReportComponent*, ObjectTop> object_tops;
  if (parent_outlines_.count(band) > 0) {
    for (const TqvxReportComponent* object : all) object_tops[object].designed = object->Top();
  }
  const auto note_band_tops = [&] {
    for (int i = 0; i < band->Objects()->Count() && !object_tops.empty(); ++i) {
      TqvxReportComponent* object = ObjectOf(band, i);
      ObjectTop& top = object_tops.at(object);
      if (top.band.Page < 0) top.band = {PreviewPages()->CurPage(), band->Top() + object->Top() - top.designed};
    }
  };

  bool part_output = false;
  bool first_pass = true;
  // The row is where its first part holding anything printed: it counts
  // there, and its outline entry points there.
  TqvxPlacement placed;
  // The rows of its subreports printed on it count where their objects
  // print, part by part, before the break the page's footers show.
  std::unordered_set<const TqvxReportComponent*> printed;
  const auto place_printed_rows = [&] {
    for (int i = 0; i < band->Objects()->Count(); ++i) printed.insert(ObjectOf(band, i));
    aggregates_->PlaceHeldRowsOf(band, [&](int tag) {
      return tag < 0 || static_cast<size_t>(tag) >= all.size() || printed.count(all[static_cast<size_t>(tag)]) > 0;
    });
  };
  const auto place_row = [&] {
    if (placed.Page >= 0) return;
    placed = {PreviewPages()->CurPage(), CurY()};
    place_printed_rows();
    CountRow(band);
    // So do its vertical cells.
    if (band->HasVBands) aggregates_->SetColumnsAside(band, false);
  };
  // A band split over pages keeps nothing together: a block moved on at
  // its first break would leave its first part (and its entry) behind. A
  // first part that holds nothing is left out; the block goes on with the
  // band where a break gives it more room, so that a kept header does not
  // stay alone above it.
  const auto end_keeps = [this] {
    if (keeping_) BreakAllKeep();
  };
  if (pending.empty()) end_keeps();
  // A band without objects to split still goes out, once: where there is
  // room, not past it below a gap an event left.
  if (pending.empty() && room_.Past(CurY())) {
    NewColumn();
    own_left = 0;
  }
  Extended s = FreeSpace();
  while (first_pass || !pending.empty()) {
    PumpMessages();
    if (Terminated()) break;
    // What no part showed yet shows the page this part prints on.
    const auto not_shown = [&printed](const TqvxReportComponent* o) { return printed.count(o) == 0; };
    const std::vector<TqvxView*> page_texts = RecalcPageValues(band, not_shown);
    for (TqvxView* view : page_texts) {
      if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(view)) stretcheable->InitPart();
    }
    if (breaks_ != totals_breaks) {
      totals_breaks = breaks_;
      RecalcTotalsTexts(band, totals_texts, [&](const TqvxCustomMemoView* memo) {
        return not_shown(memo) && std::find(page_texts.begin(), page_texts.end(), memo) == page_texts.end();
      }, calculated_line, calculated_line_through);
    }
    // A text is cut into lines where the part prints: its lines' width and
    // the lines that fit follow its place on the page to the pixel.
    band->SetLeft(own_left + CurX());
    band->SetTop(CurY());
    // Where the objects stood when the part began: a part that holds
    // nothing leaves them there.
    std::vector<Extended> tops;
    for (TqvxReportComponent* o : pending) tops.push_back(o->Top());
    // Bottom-aligned objects waiting for the others have no place yet.
    const bool holds_bottom = !pending.empty() && !AlignedToBottom(pending.front());
    const auto placed_at = [holds_bottom](const TqvxReportComponent* o) {
      return !(holds_bottom && AlignedToBottom(o));
    };
    // Whether an object starts in this part's room (else the part lies in
    // a gap between objects).
    const bool starts_here =
        s <= 0 || std::any_of(pending.begin(), pending.end(),
                              [s, &placed_at](TqvxReportComponent* o) { return o->Top() < s && placed_at(o); });
    const bool starts_at_top = std::any_of(pending.begin(), pending.end(), [&placed_at](TqvxReportComponent* o) {
      return o->Top() <= kEpsilon && placed_at(o);
    });
    // The row's own objects that begin in this part's room.
    const bool own_starts_here =
        !cells.empty() && std::any_of(pending.begin(), pending.end(), [&](TqvxReportComponent* o) {
          return cells.count(o) == 0 && o->Top() < s && placed_at(o);
        });
    // Where the next part goes: a fresh page has a room of its own.
    bool next_on_page = false;
    const Extended next_top = TopAfterBreak(band, 0, &next_on_page);
    std::vector<TqvxReportComponent*> moved;
    const auto move_below = [&](TqvxReportComponent* o, Extended dy) {
      // What lies below the object's own bottom, or below the part's room
      // when the object reaches past it: an object pushed whole to the
      // next part takes the ones below it along before they are placed.
      Extended bottom = o->Top() + o->Height();
      if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(o))
        bottom = std::min(bottom, o->Top() + stretcheable->SaveHeight);
      for (TqvxReportComponent* other : pending) {
        if (other == o || std::find(moved.begin(), moved.end(), other) != moved.end()) continue;
        if (page_of(other) != page_of(o)) continue;
        if (other->Top() < bottom - kEpsilon) continue;
        const bool overlaps = other->Left() < o->Left() + o->Width() - kEpsilon &&
                              other->Left() + other->Width() > o->Left() + kEpsilon;
        if (!overlaps) continue;
        other->SetTop(other->Top() + dy);
        moved.push_back(other);
      }
    };
    for (size_t q = 0; q < pending.size();) {
      TqvxReportComponent* o = pending[q];
      if (AlignedToBottom(o) && !AlignedToBottom(pending.front())) {
        ++q;
        continue;
      }
      // Until the row's own objects show in a part, its cells wait with
      // them: the row begins where its own objects do.
      if (placed.Page < 0 && own_starts_here && cells.count(o) > 0) {
        bool own_shown = false;
        for (int i = 0; i < band->Objects()->Count() && !own_shown; ++i) own_shown = cells.count(ObjectOf(band, i)) == 0;
        if (!own_shown) {
          ++q;
          continue;
        }
      }
      auto* stretcheable = platform::ClassCast<TqvxStretcheable>(o);
      Extended dy = 0;
      Extended h = o->Height();
      bool has_more = false;
      bool cut_line = false;
      if (stretcheable != nullptr) {
        auto* memo = platform::ClassCast<TqvxCustomMemoView>(o);
        const bool fixed_fits =
            memo != nullptr && memo->StretchMode() == smDontStretch && s >= o->Top() + o->Height();
        const String whole_text = fixed_fits ? memo->PartMemo() : String();
        stretcheable->SavedTop = o->Top();
        o->SetHeight(s - o->Top());
        if (o->Top() < s) {
          dy = stretcheable->DrawPart();
          h = stretcheable->SaveHeight;
          // Text left over (not a line fitted) is not done, however small
          // the object.
          has_more = stretcheable->HasNextDataPart() || (memo != nullptr && !memo->PartMemo().empty());
          // A line taller than the paper fits no part: it prints here, cut
          // at the part's bottom, unless a break leaves it more room (a
          // row that has printed nothing starts after the break, below the
          // block kept with it: a first line below the row's other texts
          // prints with them where it has as much room as there). Put off,
          // the text went whole past the paper of its last part. The block
          // the report's top begins counts as kept with the row here.
          Extended kept_above = 0;
          if (keeping_) {
            kept_above = room_.KeepHeight(CurY());
          } else if (is_first_band_ && top_block_ && top_block_->breaks == breaks_) {
            kept_above = CurY() - top_block_->top;
          }
          const Extended room_after_break =
              room_.FreeAfterBreak(next_top, next_on_page) - (part_output ? 0 : o->Top() + kept_above);
          cut_line = memo != nullptr && !fixed_fits && has_more && memo->Text().empty() &&
                     !memo->HasNextDataPart() && !TqvxRoom::Below(room_after_break, s - o->Top()) &&
                     !memo->PartShowsALine(room_.PaperBottom());
          if (cut_line) {
            dy = memo->DrawCutLine();
            has_more = !memo->PartMemo().empty();
          }
          // A text that does not grow, fits the part and shows a line of
          // it there goes whole, as in the band printed unsplit: laid out
          // in the part's room, it was cut into lines its own height never
          // shows, the rest given a negative height in the next part. So
          // does one that shows no line at the part's top where the next
          // part has no more room (a box narrower than a letter): carried
          // on, it printed an empty part on every page without end.
          const bool never_shown = memo != nullptr && memo->Text().empty() && o->Top() <= kEpsilon &&
                                   !TqvxRoom::Below(room_.FreeAfterBreak(next_top, next_on_page), s);
          if (has_more && fixed_fits && !memo->HasNextDataPart() && (!memo->Text().empty() || never_shown)) {
            memo->SetText(whole_text);
            has_more = false;
          }
          // The last part of a growing text is as tall as its lines are
          // here: its height was reckoned where the row stood, in lines
          // that may be a pixel wider.
          if (!has_more && memo != nullptr && memo->StretchMode() != smDontStretch)
            h = std::max(h, std::min(memo->CalcHeight(), s - o->Top()));
        }
      }
      if (s >= o->Top() + h && !has_more) {
        o->SetHeight(h);
        band->Objects()->Add(o);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(q));
        continue;
      }
      if (stretcheable != nullptr) {
        if (o->Top() < s) {
          move_below(o, dy);
          if (std::abs(static_cast<double>(dy - o->Height())) < kEpsilon) {
            o->SetTop(s);
            o->SetHeight(stretcheable->SaveHeight);
          } else {
            band->Objects()->Add(o);
            stretcheable->SaveHeight = stretcheable->SaveHeight - o->Height() + dy;
            part_output = true;
            // A text shown whole in a box taller than a page is cut at the
            // part's bottom: the rest of its box holds nothing; so is one
            // whose last line was cut.
            auto* memo = platform::ClassCast<TqvxCustomMemoView>(o);
            if (!has_more && memo != nullptr &&
                (cut_line || (memo->StretchMode() != smMaxHeight && !room_.FitsFresh(0, h)))) {
              pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(q));
              continue;
            }
          }
        }
      } else if (room_.FitsAfterBreak(0, o->Height(), next_on_page)) {
        if (o->Top() < s) {
          move_below(o, s - o->Top());
          o->SetTop(s);
        }
      } else {
        band->Objects()->Add(o);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(q));
        continue;
      }
      ++q;
    }
    // Nothing fits even a fresh page or column (headers leave less room
    // than the objects need): what is left is output here, where it stood
    // when the part began (not pushed to the next part, past the paper),
    // as an object taller than a page is, instead of opening pages without
    // end. A part in a gap stays empty, and so does one whose objects
    // begin below its top: they go on whole in the next part; so does one
    // the next part has more room than (a page after a column under the
    // title).
    const bool stalls = (!part_output || s <= kEpsilon || starts_at_top) &&
                        !TqvxRoom::Below(room_.FreeAfterBreak(next_top, next_on_page), s);
    if (!first_pass && band->Objects()->Count() == 0 && starts_here && stalls) {
      // A line, or an object that fits a page (a taller one went out above).
      EnsureRoomBelowHeaders(band, CurY(), 0);
      for (size_t i = 0; i < pending.size(); ++i) pending[i]->SetTop(tops[i]);
      for (TqvxReportComponent* o : pending) {
        if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(o)) memo->SetText(memo->PartMemo());
        if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(o)) o->SetHeight(stretcheable->SaveHeight);
        band->Objects()->Add(o);
      }
      pending.clear();
    }
    // A part that holds nothing (it lies in a gap between objects) is not
    // output. Where a break gives no more room, no page or column opens
    // for it alone either: the gap takes this part's room and the next
    // part goes on here. A first part that an object starts in but does
    // not fit is left out instead: the band starts whole after the break.
    const bool empty_part = band->Objects()->Count() == 0 && !pending.empty();
    const bool gap_part = empty_part && s > kEpsilon && !(first_pass && starts_here) &&
                          !TqvxRoom::Below(room_.FreeAfterBreak(next_top, next_on_page), s);
    // The kept block goes on with a first part left out where the break
    // leaves more room below it than here; to a fresh page, past the next
    // column, where only that one does (the column starts as low, below
    // the title).
    const bool leaves_part = keeping_ && first_pass && empty_part && !gap_part;
    const bool moves_kept =
        leaves_part && TqvxRoom::Below(room_.FreeAfterBreak(next_top, next_on_page) - room_.KeepHeight(CurY()), s);
    const bool kept_to_page = leaves_part && !moves_kept && !next_on_page && !room_.Endless() &&
                              TqvxRoom::Below(room_.FreeFresh(ReprintHeight(true, band)) - room_.KeepHeight(CurY()), s);
    if (!moves_kept && !kept_to_page) end_keeps();
    first_pass = false;

    Extended height = 0;
    for (int i = 0; i < band->Objects()->Count(); ++i)
      height = std::max(height, ObjectOf(band, i)->Top() + ObjectOf(band, i)->Height());
    band->SetHeight(height);
    if (pending.empty()) {
      for (int i = 0; i < band->Objects()->Count(); ++i) {
        TqvxReportComponent* object = ObjectOf(band, i);
        auto* view = platform::ClassCast<TqvxView>(object);
        if (view != nullptr && view->Align() == baBottom) object->SetTop(band->Height() - object->Height());
        auto* stretcheable = platform::ClassCast<TqvxStretcheable>(object);
        if (stretcheable != nullptr && stretcheable->StretchMode() == smMaxHeight)
          object->SetHeight(band->Height() - object->Top());
      }
    }
    band->SetLeft(own_left + CurX());
    band->SetTop(CurY());
    if (band->Objects()->Count() > 0 || pending.empty()) place_row();
    note_band_tops();
    // A first part that would hold nothing is left out: the band starts on
    // the next page or column.
    if (!empty_part && (placed.Page >= 0 || pending.empty())) output_part();
    if (placed.Page >= 0) place_printed_rows();
    if (band->Objects()->Count() > 0) part_output = true;
    SetCurY(CurY() + band->Height());
    cur_band_ = band;
    if (!pending.empty() && !gap_part) {
      if (kept_to_page) {
        NewPage();
      } else {
        NewColumn();
      }
      own_left = 0;
    }
    end_keeps();
    band->Objects()->Clear();
    if (!part_output && !gap_part) {
      for (size_t i = 0; i < pending.size(); ++i) pending[i]->SetTop(tops[i]);
    }
    for (TqvxReportComponent* o : pending) {
      if (part_output || gap_part) o->SetTop(o->Top() - s);
      if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(o)) {
        if (o->Top() < 0) o->SetTop(0);
        o->SetHeight(stretcheable->SaveHeight);
      } else if (AlignedToBottom(o) && o->Top() < 0) {
        o->SetTop(0);
      }
    }
    s = FreeSpace();
  }
  end_keeps();
  // Stopped before any part printed.
  if (placed.Page < 0) place_row();
  // Rows whose objects printed nowhere count with the last part.
  aggregates_->PlaceHeldRows(band);
  if (auto steps = parent_outlines_.find(band); steps != parent_outlines_.end()) {
    for (TqvxParentOutlineStep& step : steps->second) {
      if (step.Up || step.Object < 0 || static_cast<size_t>(step.Object) >= all.size()) continue;
      const TqvxPlacement& band_top = object_tops.at(all[static_cast<size_t>(step.Object)]).band;
      if (band_top.Page < 0) continue;
      step.Page = band_top.Page;
      step.Top += band_top.Top;
    }
  }
  return placed;
}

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
  const Extended bottom = KeepBottom();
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

void TqvxEngine::CutKeepBlock() {
  // The last row leaves the totals of the page or column it leaves.
  const KeepLevel& kept = keeps_[keep_base_];
  if (kept.counted_row) {
    aggregates_->DeleteValue(kept.band);
    // With the rows of its subreports printed on it.
    aggregates_->TakeBackHeldRows(kept.band);
  }
  PreviewPages()->CutObjects(kept.mark.Position);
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
  // after the break being made.
  if (kept_headers_ && kept_headers_->breaks == breaks_ &&
      kept_headers_->mark.Position >= keeps_[keep_base_].mark.Position) {
    kept_headers_->mark.Position += shift;
    kept_headers_->top += CurY() - from;
    ++kept_headers_->breaks;
  }
  for (size_t level = keep_base_; level < keeps_.size(); ++level) {
    keeps_[level].mark.Position += shift;
    keeps_[level].top += CurY() - from;
  }
  const int pasted = PreviewPages()->GetCurPosition();
  PreviewPages()->PasteObjects(x, CurY());
  const std::vector<std::pair<Extended, Extended>> pushes = RecalcStoredPageTexts(pasted);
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
  const int by = static_cast<int>(platform::Round(distance));
  qvxShiftOutline(outline, PreviewPages()->CurPage(), by);
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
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
      store->MoveAnchors(from, page_of(from + 1) + *pages_on, by, to);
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

void TqvxEngine::RecalcSuppressed(TqvxBand* band) {
  bool any = false;
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    auto* memo = platform::ClassCast<TqvxCustomMemoView>(ObjectOf(band, i));
    if (memo != nullptr && memo->SuppressRepeated()) {
      memo->ResetSuppress();
      any = true;
    }
  }
  if (!any || band->HasVBands) return;
  Recalculate(band);
}

void TqvxEngine::Recalculate(TqvxBand* band) {
  FinishBand(band);
  // A footer numbers no lines: it keeps the line it was calculated with.
  if (platform::ClassCast<TqvxDataBand>(band) != nullptr || platform::ClassCast<TqvxGroupHeader>(band) != nullptr) {
    SetCurLine(band->LineN);
    SetCurLineThrough(band->LineThrough);
  }
  SetSecondScriptCall(true);
  const platform::ScopeExit reset([this] { SetSecondScriptCall(false); });
  // Its subreports printed on it run again: their rows count once.
  aggregates_->ClearHeldRows(band);
  PrepareBand(band);
}

std::vector<TqvxView*> TqvxEngine::RecalcPageValues(TqvxBand* band,
                                                    const std::function<bool(const TqvxReportComponent*)>& which) {
  std::vector<TqvxView*> recalculated;
  RecalcCopiedPageTexts(band, which, recalculated);
  const auto it = page_values_.find(band);
  if (it == page_values_.end() || it->second.page == PreviewPages()->CurPage()) return recalculated;
  it->second.page = PreviewPages()->CurPage();
  TqvxReport* report = Report();
  // With the line numbers it was calculated with (bands printed at the
  // break number their own).
  const int line = CurLine();
  const int line_through = CurLineThrough();
  const platform::ScopeExit restore_lines([this, line, line_through] {
    SetCurLine(line);
    SetCurLineThrough(line_through);
  });
  SetCurLine(it->second.line);
  SetCurLineThrough(it->second.line_through);
  for (const PageValueSource& source : it->second.sources) {
    TqvxView* view = source.object;
    if (which && !which(view)) continue;
    report->SetCurObject(view->Name());
    report->SetSelfValue(view);
    view->SetTagStr(source.tag);
    view->SetURL(source.url);
    if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(view)) {
      memo->SetText(source.text);
      // It begins the page or column: it shows what it holds.
      memo->ResetSuppress();
    }
    cur_band_ = band;
    view->GetData();
    recalculated.push_back(view);
  }
  return recalculated;
}

void TqvxEngine::MeasurePageValuesAgain(TqvxBand* band) {
  // A text that needs more room there grows as where the band was first
  // measured, pushing what lies below it; one needing less keeps its box.
  struct Grown {
    TqvxReportComponent* object;
    Extended bottom;
  };
  std::vector<Grown> grown;
  for (TqvxView* view : RecalcPageValues(band)) {
    auto* stretcheable = platform::ClassCast<TqvxStretcheable>(view);
    if (stretcheable == nullptr || stretcheable->StretchMode() == smDontStretch || !view->Visible()) continue;
    const Extended h = stretcheable->CalcHeight();
    if (!TqvxRoom::Below(h, stretcheable->Height())) continue;
    grown.push_back({view, view->Top() + view->Height()});
    stretcheable->SetShiftAmount(h - stretcheable->Height());
    stretcheable->SetHeight(h);
  }
  if (grown.empty()) return;
  // The objects made for this output (rows printed on it) may not be in
  // the shift tree: they go down as far as the grown objects above them.
  const int designed = band->OriginalObjectsCount >= 0 ? band->OriginalObjectsCount : band->Objects()->Count();
  std::vector<Extended> added_tops;
  for (int i = designed; i < band->Objects()->Count(); ++i) added_tops.push_back(ObjectOf(band, i)->Top());
  ShiftObjects(band, 0);
  Extended added_bottom = 0;
  for (int i = designed; i < band->Objects()->Count(); ++i) {
    TqvxReportComponent* object = ObjectOf(band, i);
    const Extended top = added_tops[static_cast<size_t>(i - designed)];
    Extended by = 0;
    for (const Grown& above : grown) {
      if (!TqvxRoom::Below(above.bottom, top))
        by = std::max(by, above.object->Top() + above.object->Height() - above.bottom);
    }
    object->SetTop(std::max(object->Top(), top + by));
    added_bottom = std::max(added_bottom, object->Top() + object->Height());
  }
  const Extended bottom = ObjectsBottom(band);
  if (band->Stretched()) {
    band->SetHeight(bottom);
  } else if (added_bottom > band->Height()) {
    band->SetHeight(added_bottom);
  }
  StretchToBottom(band, bottom);
  band->StretchedHeight = band->Height();
}

void TqvxEngine::AddBandOutline(TqvxBand* band, const TqvxPlacement& placed) {
  if (band->OutlineText().empty()) return;
  TqvxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr) return;
  Report()->SetCurObject(band->Name());
  if (!band->Visible()) return;
  const String text = platform::VarToStr(Report()->Calc(band->OutlineText()));
  // A band copied onto its parent takes its entry along, with the copy
  // (the output's last object) that its row begins with.
  if (output_to_ != nullptr) {
    collected_outline_.push_back({false, text, placed.Top, output_to_->ObjectCount() - 1});
    outline_bands_.push_back(band);
    return;
  }
  // The entry goes on the page the band printed on, which its subreports
  // may have left.
  const int page = PreviewPages()->CurPage();
  if (placed.Page >= 0) PreviewPages()->SetCurPage(placed.Page);
  outline->AddItem(text, static_cast<int>(platform::Round(placed.Top)));
  PreviewPages()->SetCurPage(page);
  outline_bands_.push_back(band);
}

// Only a band that added an entry goes back up from it: a hidden row
// going up would lift the rows after it out of their group.
void TqvxEngine::OutlineUp(TqvxBand* band) {
  if (outline_bands_.empty() || outline_bands_.back() != band) return;
  outline_bands_.pop_back();
  if (output_to_ != nullptr) {
    collected_outline_.push_back({true, {}, 0});
    return;
  }
  if (TqvxCustomOutline* outline = PreviewPages()->Outline()) outline->LevelUp();
}

void TqvxEngine::AddParentOutline(TqvxBand* band, const TqvxPlacement& placed) {
  const auto it = parent_outlines_.find(band);
  if (it == parent_outlines_.end()) return;
  std::vector<TqvxParentOutlineStep> steps = std::move(it->second);
  parent_outlines_.erase(it);
  // A band copied onto its own parent takes the entries along with its copy.
  if (output_to_ != nullptr) {
    for (TqvxParentOutlineStep& step : steps) {
      step.Top += placed.Top;
      step.Object = output_to_->ObjectCount() - 1;
      collected_outline_.push_back(std::move(step));
    }
    return;
  }
  TqvxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr || placed.Page < 0) return;
  const int page = PreviewPages()->CurPage();
  PreviewPages()->SetCurPage(placed.Page);
  int depth = 0;
  for (const TqvxParentOutlineStep& step : steps) {
    if (step.Up) {
      if (depth == 0) continue;
      outline->LevelUp();
      --depth;
    } else {
      // A step of a split band lies where its row's part printed.
      PreviewPages()->SetCurPage(step.Page >= 0 ? step.Page : placed.Page);
      const Extended top = step.Page >= 0 ? step.Top : placed.Top + step.Top;
      outline->AddItem(step.Text, static_cast<int>(platform::Round(top)));
      ++depth;
    }
  }
  for (; depth > 0; --depth) outline->LevelUp();
  PreviewPages()->SetCurPage(page);
}

}  // namespace report
