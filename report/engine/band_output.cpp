// The band engine's output of one band: placing it on the page or in a
// new column or page (split, calculated and kept together in
// band_split.cpp, band_calc.cpp and band_keep.cpp), copying it into a
// band it prints into, and the outline entries of bands.
#include "report/engine/engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/variant.h"
#include "report/engine/band_output_internal.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/page.h"
#include "report/model/report.h"

namespace report {

using platform::String;
using band_output_internal::IsMultiColumn;
using band_output_internal::ObjectOf;
using band_output_internal::TotalsRowsAbove;

namespace {

// The index among the band's stored objects of its object `index` (the
// pages store the visible ones); -1: not stored. The objects from
// `left_out` up to `left_out_end` are stored elsewhere (cells on the pages
// to the right of the row's).
int StoredIndex(const TqvxBand* band, int index, int left_out = 0, int left_out_end = 0) {
  const auto stored = [=](int i) {
    const TqvxComponent* object = band->ObjectAt(i);
    return !(i >= left_out && i < left_out_end) && object->Visible() &&
           object->qvComponentStyle().Contains(csPreviewVisible);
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
  if (band->Child() != nullptr && (band->Visible() || band->PrintChildIfInvisible()) && !later_column) {
    const platform::ScopeExit width_back(
        [this, width = band_column_width_] { band_column_width_ = width; });
    if (IsMultiColumn(band)) band_column_width_ = data->EffectiveColumnWidth();
    ShowBand(band->Child());
  }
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
  // Under a row of a band of columns it stays in the row's band column
  // (as wide as the page column, its frame and fill covered the next).
  const Extended designed_width = band->Width();
  const bool narrowed = band_column_width_ && !IsMultiColumn(band) && band->Width() > *band_column_width_;
  if (narrowed) band->SetWidth(*band_column_width_);
  const platform::ScopeExit width_back([band, designed_width, narrowed] {
    if (narrowed) band->SetWidth(designed_width);
  });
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
        // It shows its repeated values where it opens the page or column:
        // in a kept block, when nothing printed in the block yet (a block
        // moved before it is shown by ShowSuppressedTexts).
        // So too when no block holding output goes with it: its block
        // breaks here and it opens the next page or column alone.
        bool opens = true;
        if (keeping_ && EmptyKeeps() > keep_base_) static_cast<void>(TopAfterBreakFor(band, nullptr, std::nullopt, &opens));
        if (opens) RecalcSuppressed(band);
        if (!(platform::ClassCast<TqvxChild>(band) != nullptr && call_from_p_header_)) {
          const auto move_on = [&] {
            // (Not the header reprinted last: the next column reprints it.)
            cur_band_ = band;
            MoveToNextColumn(band->Height());
            // Its totals count the rows printed above it, also those of the
            // footers and headers printed at the break.
            if (TotalsRowsAbove(band) && breaks_ != breaks_before) {
              SetCurLine(calculated_line);
              SetCurLineThrough(calculated_line_through);
              Recalculate(band);
            }
            // Its texts reading the page are measured on the page it moved
            // to.
            MeasurePageValuesAgain(band);
          };
          move_on();
          // Moved into a later column right below the headers reprinted
          // there, with a gap an event left under them, it goes on to where
          // it fits rather than split below the gap (its kept header along).
          while (BelowColumnReprints(PreviewPages()->GetCurPosition()) &&
                 TqvxRoom::Below(CurY(), top_after_break)) {
            bool to_next = false;
            const Extended next_top = TopAfterBreakFor(band, &to_next);
            if (!room_.GoesOnPast(CurY(), band->Height(), next_top, to_next)) break;
            move_on();
          }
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
      placed = {PreviewPages()->CurPage(), CurY(), breaks_};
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
          NoteSuppressedTexts(band, position);
        }
      } else {
        // The row's own page stores its own objects, the first cells and
        // what its subreports printed on it: a cut below that page carries
        // those rows on.
        const int right_cells = v_page_list_.size() > 1 ? v_page_list_[1] : 0;
        const int right_cells_end = v_page_list_.empty() ? 0 : v_page_list_.back();
        aggregates_->NotePlacedRowsStored(band, [band, right_cells, right_cells_end](int tag) {
          return StoredIndex(band, tag, right_cells, right_cells_end);
        });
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
    const Extended top = first != nullptr ? store->ExactTop(first) : 0;
    store->MoveAnchors(anchors_before, placed.Page, placed.Top - top, anchors_added);
  }
  if (IsMultiColumn(band) && data->CurColumn() == 1)
    moved_row_anchors_ = anchors_move ? MovedRowAnchors{anchors_before, anchors_added, placed.Breaks}
                                      : MovedRowAnchors{0, 0, placed.Breaks};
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
  NoteEntryTop(placed.Top);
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

void TqvxEngine::NoteEntryTop(Extended top) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store != nullptr && PreviewPages()->Outline() != nullptr)
    store->NoteExactTop(PreviewPages()->Outline()->CurItem(), top);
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
      NoteEntryTop(top);
      ++depth;
    }
  }
  for (; depth > 0; --depth) outline->LevelUp();
  PreviewPages()->SetCurPage(page);
}

}  // namespace report
