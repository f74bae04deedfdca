// The band engine's page life cycle: a page opened with its title and
// headers, ended with its footers, new pages and columns, and the block
// carried past a break.
#include "report/engine/engine.h"

#include "platform/core/scope_exit.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/list.h"
#include "platform/classes/main_loop.h"
#include "platform/core/datetime.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/classes/string_list.h"
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <utility>
#include <vector>
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "report/engine/engine_internal.h"
#include "report/engine/pass_state.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"
#include "report/model/xml_document.h"

namespace report {

using platform::String;
using platform::Variant;
using engine_internal::LooseObjects;
using engine_internal::ThrowNoRoomOnEveryPage;

namespace {

// Whether nothing of the current page from `position` on lies left of its
// first object (the rows of a subreport that went over a break inside a
// kept block go on in the first column).
bool LiesRightOfItsFirst(TqvxPreviewPages* store, int position) {
  const TqvxXMLItem* first = store != nullptr ? store->ObjectItem(position) : nullptr;
  if (first == nullptr) return false;
  return store->PositionBelow(-std::numeric_limits<Extended>::infinity(), ItemFloat(first, u"l")) <= position;
}

}  // namespace

void TqvxEngine::InitPage() {
  header_list_.Clear();
  TqvxBand* title = FindBand(TqvxReportTitle::StaticClass());
  TqvxBand* header = FindBand(TqvxPageHeader::StaticClass());
  if (page_->TitleBeforeHeader()) {
    header_list_.AddItem(title, 0);
    header_list_.AddItem(header, 0);
  } else {
    header_list_.AddItem(header, 0);
    header_list_.AddItem(title, 0);
  }
  SetPageHeight(page_->PaperHeight() * qv01cm - page_->TopMargin() * qv01cm - page_->BottomMargin() * qv01cm);
  SetPageWidth(page_->PaperWidth() * qv01cm - page_->LeftMargin() * qv01cm - page_->RightMargin() * qv01cm);
  // Margins that leave the paper no printable area put every band past it.
  if ((!page_->EndlessHeight() && PageHeight() <= 0) || (!page_->EndlessWidth() && PageWidth() <= 0))
    throw platform::EInvalidOperation(u"Page " + page_->Name() + u" has no printable area inside its margins");
  // A page column starting right of the printable area puts its rows out
  // of sight on every page; one at a negative position puts them left of
  // it, over the first column's. (One running past the right edge has its
  // room up to the edge, as `TqvxRoom::ColumnRight` gives it.)
  if (!page_->EndlessWidth()) {
    for (int column = 2; column <= page_->Columns(); ++column) {
      const Extended left = ColumnOffset(column);
      const char16_t* fault = nullptr;
      if (!TqvxRoom::Below(PageWidth(), left)) {
        fault = u" starts past the paper";
      } else if (TqvxRoom::Below(0, left)) {
        fault = u" starts at a negative position";
      }
      if (fault != nullptr)
        throw platform::EInvalidOperation(u"Page column " + platform::IntToStr(column) + u" of " + page_->Name() +
                                          fault);
    }
  }
  StartRoom();
  SetCurX(0);
  SetCurY(0);
  SetCurColumn(1);
  page_cur_x_ = 0;
  v_master_band_ = nullptr;
  is_first_page_ = true;
  is_last_page_ = false;
  OutlineRoot();
  if (page_->ResetPageNumbers()) PreviewPages()->ResetLogicalPageNumber();

  bool on_previous = false;
  page_opened_ = {-1, 0};
  opened_at_ = {};
  if (PreviewPages()->Count() > 0 && page_->PrintOnPreviousPage()) {
    PreviewPages()->SetCurPage(PreviewPages()->Count() - 1);
    room_.ShareWithPrevious(prev_footer_height_, prev_paper_bottom_);
    // Below the objects lying on that page too.
    Extended last_y = PreviewPages()->GetLastY(0);
    if (loose_bottom_.first == PreviewPages()->CurPage()) last_y = std::max(last_y, loose_bottom_.second);
    SetCurY(last_y);
    // Where what printed there leaves no room for the footers at its
    // bottom, or for the objects lying on this page, it starts a page of
    // its own.
    Extended loose = 0;
    LooseObjects(page_, &loose);
    on_previous = room_.Fits(CurY(), loose);
  }
  // Begun below what printed there, the page's first block may move on.
  if (on_previous) is_first_band_ = false;
  previous_page_entry_ = {};
  if (on_previous) previous_page_entry_ = {nullptr, PreviewPages()->CurPage(), PreviewPages()->GetCurPosition()};
  loose_top_ = on_previous ? CurY() : 0;
  if (on_previous) {
    header_list_.RemoveItem(title);
    ShowBandOfClass(TqvxReportTitle::StaticClass());
  } else {
    OpenPage();
  }
  if (first_report_page_) PreviewPages()->SetFirstPage(PreviewPages()->CurPage());

  room_.SetColumn(0, CurY());
  TqvxBand* column_header = FindBand(TqvxColumnHeader::StaticClass());
  // Below the page header of a fresh page, a column header leaving no
  // room would leave none on any page: every row went past the paper.
  if (column_header != nullptr && column_header->Visible() && !on_previous &&
      !room_.Fits(CurY(), column_header->Height()))
    ThrowNoRoomOnEveryPage(column_header);
  ShowBand(column_header);
  if (column_header != nullptr) header_list_.AddItem(column_header, 0);
  if (opened_at_.page == PreviewPages()->CurPage())
    opened_at_ = {opened_at_.page, PreviewPages()->GetCurPosition(), CurY()};
  header_list_.RemoveItem(title);
  // On the previous page's room the page begins below what printed there.
  AddPageOutline({}, 0, 0, loose_top_);
  if (on_previous && !page_->OutlineText().empty() && PreviewPages()->Outline() != nullptr)
    previous_page_entry_.entry = PreviewPages()->Outline()->CurItem();
}

void TqvxEngine::OpenPage() {
  prev_footer_height_.reset();
  PreviewPages()->AddPage(page_);
  room_.OpenPage();
  MeasureFooters();
  EnsureFootersFit();
  SetCurY(0);
  auto* overlay = platform::ClassCast<TqvxOverlay>(FindBand(TqvxOverlay::StaticClass()));
  // A page to the right written over for the next row holds it already.
  if (overlay != nullptr && !overlay->PrintOnTop() && !PreviewPages()->BandExists(overlay)) {
    ShowBand(overlay);
    // Taller than the page, it would lie past the paper on every one.
    if (!room_.FitsPaper(0, CurY())) ThrowNoRoomOnEveryPage(overlay);
    SetCurY(0);
  }
  const Extended saved_x = CurX();
  room_.SetColumn(0, 0);

  bool titled = false;
  for (int i = 0; i < header_list_.Count(); ++i) {
    TqvxHeaderListItem* item = header_list_.ItemAt(i);
    SetCurX(item->Left);
    TqvxBand* band = PageReprint(*item, is_first_page_);
    if (band == nullptr) continue;
    // A band whose reprint opened this page (its subreport or an event
    // needing a new page) would be reprinted here again and again.
    if (std::find(reprinting_.begin(), reprinting_.end(), band) != reprinting_.end())
      ThrowNoRoomOnEveryPage(band, true);
    reprinting_.push_back(band);
    const platform::ScopeExit reprinted([this] { reprinting_.pop_back(); });

    band->SetOverflow(true);
    const int32_t saved_line = CurLine();
    const int32_t saved_line_through = CurLineThrough();
    SetCurLine(band->LineN);
    SetCurLineThrough(band->LineThrough);
    call_from_add_page_ = true;
    call_from_p_header_ = platform::ClassCast<TqvxPageHeader>(item->Band) != nullptr;
    const bool is_title = platform::ClassCast<TqvxReportTitle>(band) != nullptr;
    if (is_title) item->Band = nullptr;
    const platform::ScopeExit reset([=, this] {
      call_from_add_page_ = false;
      call_from_p_header_ = false;
      band->SetOverflow(false);
      SetCurLine(saved_line);
      SetCurLineThrough(saved_line_through);
    });
    // The title has the room the bands printed below it leave.
    room_.Reserve(is_title ? OpeningHeightAfter(i) : 0);
    const platform::ScopeExit unreserve([this] { room_.Reserve(0); });
    const Extended top = CurY();
    RowsBack row(item->Rows, item->RowsBefore);
    const platform::ScopeExit row_back([&row] { row.Forward(); });
    ShowBand(band);
    // A page header, data or group header leaving no room below it would
    // leave none on any page: every row would go past the paper. So would
    // a header reprinted below others that end past the room, and a column
    // header that the page header leaves no room for.
    if ((!is_title && call_from_p_header_ && !room_.Fits(0, CurY() - top)) ||
        (platform::ClassCast<TqvxColumnHeader>(band) != nullptr && room_.Past(CurY())))
      ThrowNoRoomOnEveryPage(band);
    if (!is_title && !call_from_p_header_ && room_.Past(CurY()))
      ThrowNoRoomOnEveryPage(band, true);
    // Every page column starts below the page header and its child bands.
    if (call_from_p_header_) room_.SetColumn(0, CurY());
    if (is_title) is_first_band_ = false;
    titled = titled || is_title;
  }
  SetCurX(saved_x);
  if (TqvxBand* title = std::exchange(title_subreports_, nullptr)) {
    if (CurY() > title_bottom_) {
      ShowSubreports(title, CurY());
    } else {
      ShowSubreports(title);
    }
  }
  page_opened_ = titled ? std::pair{-1, 0} : std::pair{PreviewPages()->CurPage(), PreviewPages()->GetCurPosition()};
  opened_at_ = titled ? OpenedAt{} : OpenedAt{PreviewPages()->CurPage(), PreviewPages()->GetCurPosition(), CurY()};
}

Extended TqvxEngine::OpeningHeightAfter(int index) const {
  Extended result = 0;
  const auto add_chain = [&result](TqvxBand* band) {
    for (TqvxBand* b = band; b != nullptr; b = b->Visible() || b->PrintChildIfInvisible() ? b->Child() : nullptr)
      if (b->Visible()) result += b->Height();
  };
  for (int i = index + 1; i < header_list_.Count(); ++i) add_chain(PageReprint(*header_list_.ItemAt(i), is_first_page_));
  // The column header follows the title on its page.
  bool listed = false;
  TqvxBand* column_header = FindBand(TqvxColumnHeader::StaticClass());
  for (int i = 0; i < header_list_.Count(); ++i) listed = listed || header_list_.ItemAt(i)->Band == column_header;
  if (!listed) add_chain(column_header);
  return result;
}

TqvxBand* TqvxEngine::PageReprint(const TqvxHeaderListItem& item, bool first_page) const {
  TqvxBand* band = item.Band;
  if (band == nullptr || band == start_new_page_band_) return nullptr;
  if (auto* page_header = platform::ClassCast<TqvxPageHeader>(band)) {
    if (first_page && !page_header->PrintOnFirstPage()) {
      if (!page_header->PrintChildIfInvisible() || page_header->Child() == nullptr) return nullptr;
      band = page_header->Child();
    }
  }
  const bool is_data_header = platform::ClassCast<TqvxHeader>(band) != nullptr;
  // A header kept with its first row is not reprinted while that block
  // moves; where the block breaks it is, as ever.
  if ((is_data_header && KeepsHeader() && !keep_footer_) || InOpenBlock(item) || AboveStayingBlock(item))
    return nullptr;
  if (is_data_header && (dont_show_headers_ || band == last_band_on_page_)) return nullptr;
  if (platform::ClassCast<TqvxGroupHeader>(band) != nullptr && dont_show_headers_) return nullptr;
  return band;
}

TqvxBand* TqvxEngine::ColumnReprint(const TqvxHeaderListItem& item) const {
  TqvxBand* band = item.Band;
  if (band == nullptr || platform::ClassCast<TqvxPageHeader>(band) != nullptr) return nullptr;
  if (band == last_band_on_page_ || InOpenBlock(item) || AboveStayingBlock(item)) return nullptr;
  // A header kept with its first row travels with it: the others are not
  // reprinted above it, but the column header is the column's own.
  if (KeepsHeader() && platform::ClassCast<TqvxColumnHeader>(band) == nullptr) return nullptr;
  return band;
}

Extended TqvxEngine::ReprintHeight(bool new_page, const TqvxBand* travelling) const {
  Extended result = 0;
  for (int i = 0; i < header_list_.Count(); ++i) {
    const TqvxHeaderListItem& item = *header_list_.ItemAt(i);
    if (item.Band != nullptr && item.Band == travelling) continue;
    for (TqvxBand* b = new_page ? PageReprint(item, false) : ColumnReprint(item); b != nullptr;
         b = b->Visible() || b->PrintChildIfInvisible() ? b->Child() : nullptr) {
      if (!b->Visible()) continue;
      const auto printed = printed_headers_.find(b);
      result += printed != printed_headers_.end() ? std::max(b->Height(), printed->second) : b->Height();
    }
  }
  return result;
}

TqvxBand* TqvxEngine::TravellingHeader() const {
  auto* data = platform::ClassCast<TqvxDataBand>(cur_band_);
  if (data == nullptr || data->Header == nullptr || !room_.KeepHolds(CurY())) return nullptr;
  // Only a header printed inside the open block travels with it: one
  // printed before the block (above a kept group or row) is reprinted
  // above it on the next page.
  return PrintedInBlock(data->Header, keep_base_) ? data->Header : nullptr;
}

bool TqvxEngine::PrintedInBlock(const TqvxBand* header, size_t level) const {
  const auto place = header_places_.find(header);
  return place != header_places_.end() && place->second.first == PreviewPages()->CurPage() &&
         place->second.second > keeps_[level].mark.Position;
}

bool TqvxEngine::BreaksToPage(const TqvxBand* moving, Extended height, Extended* top) const {
  const Extended page_top = ReprintHeight(true, moving);
  bool to_page = CurColumn() >= page_->Columns();
  Extended column_top = page_top;
  if (!to_page) {
    column_top = room_.ColumnTop() + ReprintHeight(false, moving);
    to_page = room_.SkipsColumn(column_top, page_top, height);
  }
  if (top != nullptr) *top = to_page ? page_top : column_top;
  return to_page;
}

Extended TqvxEngine::TopAfterBreak(const TqvxBand* moving, Extended height, bool* page) const {
  Extended top = 0;
  const bool to_page = BreaksToPage(moving, height, &top);
  if (page != nullptr) *page = to_page;
  return top;
}

Extended TqvxEngine::TopAfterBreakFor(const TqvxBand* band, bool* page, std::optional<Extended> height,
                                      bool* leaves_header) {
  const Extended band_height = height ? *height : band->Height();
  // The outermost block that fits there with the band moves; those
  // around it break (as in NewPage and NewColumn).
  const size_t base = keep_base_;
  const platform::ScopeExit restore(
      [this, base, keeping = keeping_, keep_top = room_.KeepTop()] {
        keep_base_ = base;
        keeping_ = keeping;
        room_.Keep(keep_top);
      });
  for (;;) {
    bool to_page = false;
    const Extended top = TopAfterBreak(band, keeping_ ? 0 : band_height, &to_page);
    if (page != nullptr) *page = to_page;
    if (!keeping_) return top;
    // A block right below the bands the page opened with goes to no
    // fresh page (as in NewPage).
    if (MovesAlone(keep_base_) && !(OpensPage(keep_base_) && to_page && !room_.Endless())) {
      const Extended block = room_.KeepHeight(KeepBottom()) + band_height;
      const bool fits_here = room_.FitsAfterBreak(top, block, to_page);
      // A column with no room for the block that a fresh page has is
      // passed over.
      const Extended page_top = ReprintHeight(true, band);
      const bool passes_over = !fits_here && !to_page && !room_.Endless() && !OpensPage(keep_base_) &&
                               room_.FitsFresh(page_top, block);
      // A block that moves holding output (a header of its own) takes it
      // along with the band; one begun at the band takes none.
      if ((fits_here || passes_over) && leaves_header != nullptr && room_.KeepHolds(KeepBottom()))
        *leaves_header = false;
      if (fits_here) return top;
      if (passes_over) {
        if (page != nullptr) *page = true;
        return page_top;
      }
    }
    if (leaves_header != nullptr && KeepsHeaderWithoutRow(keep_base_)) *leaves_header = true;
    keeping_ = ++keep_base_ < keeps_.size();
    if (keeping_) room_.Keep(keeps_[keep_base_].top);
  }
}

void TqvxEngine::EndPage() {
  // Only the column the moving block left ends without its footer: the
  // columns a part carried on from it opens on the new page keep theirs.
  const bool passed_over = std::exchange(column_passed_over_, false);
  // The row's own page goes on; the pages to its right get their column
  // and page footers when it ends, with its totals.
  if (in_vertical_pages_) return;
  // The cells of a block that stays on this page go on its pages to the
  // right before their footers print.
  PlaceHeldCells(0, 0);
  // The page ends as its footers print: a new page their events ask for
  // is this one ending.
  const auto show_footers = [this](void (TqvxEngine::*show)()) {
    footers_ending_ = true;
    const platform::ScopeExit reset([this] { footers_ending_ = false; });
    AtLastPrintedRow([this, show] { (this->*show)(); });
  };
  if (!call_from_end_page_ && !passed_over) show_footers(&TqvxEngine::ShowColumnFooter);
  if (!is_last_page_) {
    SetCurX(page_cur_x_);
    SetCurColumn(1);
  }
  if (is_last_page_ && !call_from_end_page_) {
    call_from_end_page_ = true;
    const platform::ScopeExit reset([this] { call_from_end_page_ = false; });
    const Extended saved_y = CurY();
    // Moved on from the previous page's room, the summary begins a page of
    // its own: as tall as it and its footers.
    const bool shared = !room_.Endless();
    TqvxBand* summary = FindBand(TqvxReportSummary::StaticClass());
    ShowBand(summary);
    if (summary != nullptr && room_.Endless()) {
      SetPageHeight(shared ? room_.EndlessHeight(CurY()) : TqvxCustomEngine::GetPageHeight() + CurY() - saved_y);
      UpdateEndlessPage();
    }
  }
  show_footers(&TqvxEngine::ShowPageFooters);
  v_pages_over_ = 0;
  v_pages_opened_.clear();
  is_first_page_ = false;
}

void TqvxEngine::ShowPageFooters() {
  auto* footer = platform::ClassCast<TqvxPageFooter>(FindBand(TqvxPageFooter::StaticClass()));
  auto* overlay = platform::ClassCast<TqvxOverlay>(FindBand(TqvxOverlay::StaticClass()));
  if (overlay != nullptr && !overlay->PrintOnTop()) overlay = nullptr;
  // The pages vertical bands ran over from this one get them too, with the
  // same totals: the rows they show belong to this page, whose first and
  // last page options they follow.
  const int page = PreviewPages()->CurPage();
  const bool first_page = is_first_page_;
  const bool last_page = is_last_page_;
  const platform::ScopeExit restore([this, page, first_page, last_page] {
    PreviewPages()->SetCurPage(page);
    is_first_page_ = first_page;
    is_last_page_ = last_page;
  });
  // On an endless page the footer follows what printed, at that height on
  // each page to the right too (not below the overlay printed before it).
  const Extended endless_y = CurY();
  for (int p = page; p <= page + v_pages_over_; ++p) {
    PreviewPages()->SetCurPage(p);
    const bool last = p == page + v_pages_over_;
    if (footer != nullptr) {
      SetCurY(room_.Endless() ? endless_y : room_.PaperBottom() - footer->Height());
      const bool added = ShowPageFooter(footer, last, !last);
      // Held back, hidden or refused below the previous page's, it does
      // not lie there: the previous page's does, if any.
      if (p == page) {
        prev_footer_height_.reset();
        if (PreviewPages()->BandExists(footer))
          prev_footer_height_ = added || !room_.PreviousFooter() ? room_.FooterRoom(footer) : room_.PreviousFooter();
      }
    }
    if (overlay != nullptr) {
      SetCurY(0);
      ShowPageFooter(overlay, last, !last);
    }
  }
}

void TqvxEngine::UpdateEndlessPage() {
  auto* pages = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (pages == nullptr) return;
  pages->UpdatePageDimensions(page_, page_->LeftMargin() * qv01cm + PageWidth() + page_->RightMargin() * qv01cm,
                              EndlessPaperHeight(TqvxCustomEngine::GetPageHeight()));
}

Extended TqvxEngine::EndlessPaperHeight(Extended printable) const {
  const Extended height = printable + page_->TopMargin() * qv01cm + page_->BottomMargin() * qv01cm;
  return height > TqvxRoom::kTolerance ? height : page_->PaperHeight() * qv01cm;
}

bool TqvxEngine::ShowPageFooter(TqvxBand* band, bool reset, bool repeated) {
  TqvxPlacement placed;
  const Extended designed_height = band->Height();
  // The rows of the subreports printed on it count where it prints, once,
  // below the column footer: left off the page it counts none; shown
  // again on the pages to the right, those of its last showing count,
  // once every showing has shown its page's totals.
  const bool holds = !measuring_ && output_to_ == nullptr && PrintsSubreportOnIt(band);
  if (holds) aggregates_->HoldRows(band);
  const platform::ScopeExit drop([this, band, holds] {
    if (holds) aggregates_->DropHeldRows(band);
  });
  PrepareBand(band);
  bool held_back = false;
  platform::TryFinally(
      [&] {
        if (!band->Visible()) return;
        // Neither a page footer nor an overlay taller than the page fits
        // on any. A page footer grown (or shrunk) with its text ends where
        // the designed one would: at the page's bottom.
        if (!room_.FitsPaper(0, band->Height())) ThrowNoRoomOnEveryPage(band);
        if (platform::ClassCast<TqvxPageFooter>(band) != nullptr && !room_.Endless())
          SetCurY(CurY() + designed_height - band->Height());
        band->SetLeft(0);
        band->SetTop(CurY());
        if (auto* footer = platform::ClassCast<TqvxPageFooter>(band)) {
          held_back = (is_first_page_ && !footer->PrintOnFirstPage()) ||
                      (is_last_page_ && !footer->PrintOnLastPage() && !call_from_end_page_);
        }
        if (!held_back) {
          NotePrintedFooter(band);
          if (holds && !repeated) aggregates_->PlaceHeldRowsBelow(band, true);
          if (!PreviewPages()->BandExists(band)) {
            placed = {PreviewPages()->CurPage(), CurY()};
            PreviewPages()->AddObject(band);
          }
          SetCurY(CurY() + band->Height());
        }
      },
      [this, band] { FinishBand(band); });
  AddParentOutline(band, placed);
  if (!held_back && reset) aggregates_->Reset(band);
  return placed.Page >= 0;
}

void TqvxEngine::NewPage() {
  if (footers_ending_) return;
  const platform::ScopeExit width_back([this, width = std::exchange(band_column_width_, std::nullopt),
                                        right = std::exchange(subreport_right_, std::nullopt)] {
    band_column_width_ = width;
    subreport_right_ = right;
  });
  BeginBreakAnchors();
  const platform::ScopeExit break_anchors([this] { EndBreakAnchors(); });
  // Blocks nothing printed in yet go on after the break.
  const size_t empty_keeps = EmptyKeeps();
  // A block that would not fit below the next page's headers either, with
  // the band waiting to print, breaks here instead of moving; the
  // outermost block begun inside it that fits moves instead, when rows of
  // the broken block lie before it (else its headers would stay alone;
  // so also for a block around it that moved or broke at an earlier
  // break). The header travelling inside the block is not reprinted. A
  // block right below the bands this page opened with breaks too: moving
  // on, it would leave the page empty.
  while (keeping_ && !room_.Endless() &&
         (!room_.KeepFits(ReprintHeight(true, TravellingHeader()), KeepBottom(), true) || !MovesAlone(keep_base_) ||
          OpensPage(keep_base_)))
    BreakOuterKeep();
  const size_t carried = CarriedKeeps(empty_keeps);
  TqvxBand* noted_header = keeping_ ? TravellingHeader() : nullptr;
  // Where output stands in the block that moves with its rows: below a gap
  // an event left under its last row.
  std::optional<Extended> block_end;
  int noted_place = -1;
  // The cells a moving block holds back go with it.
  TqvxHeldCells::Pages moving_cells;
  const bool right_of_first =
      keeping_ && LiesRightOfItsFirst(platform::ClassCast<TqvxPreviewPages>(PreviewPages()), keeps_[keep_base_].mark.Position);
  column_passed_over_ = false;
  const platform::ScopeExit passed_over([this] { column_passed_over_ = false; });
  if (keeping_) {
    // (Below the row it holds when that closed up.)
    const Extended y = CurY() - CutKeepBlock();
    auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
    if (store != nullptr && store->CutTop()) block_end = y;
    // Right below the headers reprinted at the top of a later column, the
    // block takes them along.
    PassOverColumnReprints(keeps_[keep_base_].mark.Position);
    // The page's column footer goes below its own rows, where the block
    // began, as when the block moves to the next column (also on an
    // endless page, which ends there).
    EndAtCutBlock(std::max(column_passed_over_ ? room_.ColumnTop() : room_.KeepTop(),
                           PreviewPages()->GetLastY(room_.ColumnLeft())));
    noted_place = RemoveFromHeaderList(noted_header);
    for (size_t level = carried; level < empty_keeps; ++level)
      keeps_[level].cells = held_cells_.InBlock(keeps_[level].cells);
    // Those of the rows above it stay with this page.
    moving_cells = held_cells_.TakeBlock();
  } else if (!in_vertical_pages_) {
    // So does what moves on from there unkept (a row of columns, a band
    // waiting or starting the page); the row going on to a page to the
    // right is placed below them yet.
    PassOverColumnReprints(PreviewPages()->GetCurPosition());
  }
  // Output of a page begun on the previous page's room that stays there
  // keeps its entry there.
  if (previous_page_entry_.page != PreviewPages()->CurPage() ||
      PreviewPages()->GetCurPosition() != previous_page_entry_.objects)
    previous_page_entry_.entry = nullptr;
  // A band starting the page breaks it before it is prepared: the band
  // prepared last (a data header reprinted as this page opened, below a
  // block moved whole) is not the one under way.
  last_band_on_page_ = start_new_page_band_ != nullptr ? start_new_page_band_ : cur_band_;
  const Extended left_column = room_.ColumnLeft();
  // An endless page is as tall as what printed on it and its footers,
  // reckoned before they print (and as its overlay); on the previous
  // page's room it leaves that page its size.
  const bool endless = room_.Endless();
  // Its column footer prints below the rows of columns under way.
  if (endless) SetCurY(room_.EndlessEnd(ColumnFooterTop()));
  const Extended endless_height = room_.EndlessHeight(CurY());
  // The pages to the right that its cells ran onto end with it, also
  // those the cells held for its last rows run onto as it ends.
  if (!in_vertical_pages_) PlaceHeldCells(0, 0);
  // The pages to the right of the page ending (those the cells just
  // placed ran onto too) are the ending group's.
  if (!in_vertical_pages_ && std::exchange(reset_page_numbers_, false)) PreviewPages()->ResetLogicalPageNumber();
  const int pages_over = v_pages_over_;
  EndPage();
  // The summary going on to a new page starts in its first column.
  if (is_last_page_) {
    SetCurX(page_cur_x_);
    SetCurColumn(1);
  }

  // Going on to a page to the right ends no page: it is sized with the
  // row's page when that one ends.
  if (endless && !in_vertical_pages_) {
    const int last_index = PreviewPages()->Count() - 1;
    for (int index = std::max(last_index - pages_over, 0); index <= last_index; ++index) {
      if (TqvxReportPage* last = PreviewPages()->PageAt(index)) {
        last->SetPaperWidth(PageWidth() / qv01cm + page_->LeftMargin() + page_->RightMargin());
        last->SetPaperHeight(EndlessPaperHeight(endless_height) / qv01cm);
        last->SetPaperSize(256);
        PreviewPages()->ModifyPage(index, last);
      }
    }
  }
  OpenPage();
  last_band_on_page_ = nullptr;
  const std::vector<TqvxXMLItem*> went_on = PutCarriedPart(left_column);

  std::optional<Extended> moved_row_top;
  std::vector<TqvxXMLItem*> moved_entries;
  if (keeping_) {
    held_cells_.Hold(std::move(moving_cells));
    const PastedBlock pasted = PasteKeptBlockAt(left_column, right_of_first, carried, empty_keeps);
    moved_row_top = pasted.row_top;
    const KeepLevel& kept = keeps_[keep_base_];
    moved_entries = qvxOutlineSince(kept.mark.Outline);
    auto* keep_data = platform::ClassCast<TqvxDataBand>(kept.band);
    if (keep_data != nullptr && keep_data->CurColumn() <= 1) save_cur_y_ = CurY();
    // Output goes on below it, as in the next column (no lower than the
    // page's end, where a blank cut above ends).
    GoOnBelowPastedBlock(block_end ? std::max(PreviewPages()->GetLastY(0),
                                              std::min(*block_end + pasted.moved, room_.Bottom()))
                                   : PreviewPages()->GetLastY(0),
                         noted_header, noted_place);
  }
  NoteBreak(moved_row_top);
  EndKeepsAtBreak();
  // A page to the right is no break: the outline goes on where the row is.
  if (!in_vertical_pages_) {
    AddPageOutline(moved_entries, carried, empty_keeps, 0, went_on);
    DropUnusedPageOutline();
  }
  RestartKeeps(empty_keeps, carried);
  GoOnWithCarriedPart();
}

void TqvxEngine::NewColumn() {
  // A column ends as its footer prints: a new column its events ask for
  // is that column ending (as a new page asked for then is).
  if (footers_ending_) return;
  const platform::ScopeExit width_back([this, width = std::exchange(band_column_width_, std::nullopt),
                                        right = std::exchange(subreport_right_, std::nullopt)] {
    band_column_width_ = width;
    subreport_right_ = right;
  });
  if (CurColumn() >= page_->Columns()) {
    NewPage();
    return;
  }
  BeginBreakAnchors();
  const platform::ScopeExit break_anchors([this] { EndBreakAnchors(); });
  // A column passed over is a break of its own: output goes on in the
  // next one, or on the next page past the last.
  while (BreakToNextColumn()) {
    if (footers_ending_) return;
    band_column_width_ = std::nullopt;
    subreport_right_ = std::nullopt;
    if (CurColumn() >= page_->Columns()) {
      NewPage();
      return;
    }
  }
}

bool TqvxEngine::BreakToNextColumn() {
  TqvxBand* const under_way = cur_band_;
  const size_t empty_keeps = EmptyKeeps();
  // The moving block's rows' cells must stay on the paper from the next
  // column's left (once the block around it broke, only its own).
  const auto cells_fit = [this] {
    return !TqvxRoom::Below(keeps_[keep_base_].cells_right + ColumnOffset(CurColumn() + 1), PageWidth());
  };
  // Where the block ends: the rows of its subreports lie right of the
  // column's left, and may end below its own bands. As on a new page, a
  // block begun inside one that does not fit may move alone.
  while (keeping_ && (!cells_fit() ||
                      !room_.KeepFits(room_.ColumnTop() + ReprintHeight(false, TravellingHeader()), KeepBottom(), false) ||
                      !MovesAlone(keep_base_))) {
    // A column (below a tall title) with no room for the block that a
    // fresh page has is passed over: the block moves there whole (not
    // from right below the bands the page opened with).
    if (cells_fit() && !room_.Endless() && MovesAlone(keep_base_) && !OpensPage(keep_base_) &&
        room_.KeepFits(ReprintHeight(true, TravellingHeader()), KeepBottom(), true)) {
      NewPage();
      return false;
    }
    BreakOuterKeep();
  }
  size_t carried = CarriedKeeps(empty_keeps);
  // As on a new page, the header travelling inside a moved block is not
  // reprinted above it.
  TqvxBand* travelling = keeping_ ? TravellingHeader() : nullptr;
  // A block moved into a column with less room than a fresh page has
  // (below a tall title) stays kept there: grown past it, it moves on
  // whole to the next page.
  if (keeping_ && !keeps_[keep_base_].counted_row &&
      room_.PageHasMore(room_.ColumnTop() + ReprintHeight(false, travelling), ReprintHeight(true, travelling)))
    carried = keep_base_;
  int travelling_place = -1;
  const Extended block_bottom = KeepBottom();
  // A column with no room for the waiting band that a fresh page has is
  // passed over (a block that fits no column breaks, as ever). A waiting
  // header prints once there, not reprinted above itself.
  if (!keeping_ && BreaksToPage(cur_band_, room_.Waiting())) {
    NewPage();
    RestartKeeps(empty_keeps);
    return false;
  }
  if (!keeping_) {
    // What moves on from right below the headers reprinted atop this
    // column takes them along (as to a new page): the next column
    // reprints them.
    PassOverColumnReprints(PreviewPages()->GetCurPosition());
    PlaceHeldCells(0, 0);
  }
  const bool right_of_first =
      keeping_ && LiesRightOfItsFirst(platform::ClassCast<TqvxPreviewPages>(PreviewPages()), keeps_[keep_base_].mark.Position);
  // (Reckoned before its cells move: the block may yet stay kept whole.)
  std::vector<TqvxHeldCells::Mark> cells_in_block;
  if (keeping_) {
    for (size_t level = keep_base_; level < empty_keeps; ++level)
      cells_in_block.push_back(held_cells_.InBlock(keeps_[level].cells));
    // The cells of the rows above the block stay where they are.
    TqvxHeldCells::Pages moving_cells = held_cells_.TakeBlock();
    PlaceHeldCells(0, 0);
    held_cells_.Hold(std::move(moving_cells));
    CutKeepBlock();
    PassOverColumnReprints(keeps_[keep_base_].mark.Position);
    // The column's footer goes below its own rows, where the block began,
    // not below lower rows of the columns to its left.
    EndAtCutBlock(std::max(room_.KeepTop(), PreviewPages()->GetLastY(room_.ColumnLeft())));
    travelling_place = RemoveFromHeaderList(travelling);
  }
  last_band_on_page_ = cur_band_;
  // The last page's column footer is out before its summary; a column
  // passed over has none.
  const bool passed_over = std::exchange(column_passed_over_, false);
  if (!call_from_end_page_ && !passed_over) {
    footers_ending_ = true;
    const platform::ScopeExit reset([this] { footers_ending_ = false; });
    AtLastPrintedRow([this] { ShowColumnFooter(); });
  }
  const Extended left_column = room_.ColumnLeft();
  StartNextColumn();
  // (Below the headers reprinted here and a gap an event left under them.)
  const Extended reprints_end = CurY();
  last_band_on_page_ = nullptr;
  PutCarriedPart(left_column);
  std::optional<Extended> moved_row_top;
  bool goes_on = false;
  if (keeping_) {
    // A block moving on alone into a column whose reprinted headers, with a
    // gap an event left under them, leave it less room than a fresh page
    // has stays kept there too (as below a tall title): with no room for
    // the band waiting, or grown past the column, it goes on whole (its
    // header stayed alone at the column's end, its rows went on), also a
    // last row kept with its footer.
    if (carried >= empty_keeps && !carried_part_ &&
        room_.PageHasMore(reprints_end, ReprintHeight(true, travelling)))
      carried = keep_base_;
    for (size_t level = carried; level < empty_keeps; ++level)
      keeps_[level].cells = cells_in_block[level - keep_base_];
    const PastedBlock pasted = PasteKeptBlockAt(left_column, right_of_first, carried, empty_keeps, true);
    moved_row_top = pasted.row_top;
    goes_on = pasted.goes_on.has_value();
    // Output goes on below it as far as it moved (a gap an event left above
    // its first band stays behind, as on a new page), no lower than the
    // column's end (but for a block going on whole).
    GoOnBelowPastedBlock(pasted.goes_on ? *pasted.goes_on
                                        : std::max(PreviewPages()->GetLastY(CurX()),
                                                   std::min(block_bottom + pasted.moved, room_.Bottom())),
                         travelling, travelling_place);
  }
  // Nothing moved here, and a gap an event left below the headers
  // reprinted atop the column leaves the band waiting no room that the
  // next break has: the column is passed over as well.
  if ((!keeping_ || keep_base_ >= empty_keeps) && !carried_part_ &&
      BelowColumnReprints(PreviewPages()->GetCurPosition())) {
    bool to_next = false;
    const Extended next_top = TopAfterBreakFor(under_way, &to_next, room_.Waiting());
    if (room_.GoesOnPast(CurY(), room_.Waiting(), next_top, to_next)) goes_on = true;
  }
  NoteBreak(moved_row_top);
  EndKeepsAtBreak();
  RestartKeeps(empty_keeps, carried);
  // Below a gap an event left under the headers reprinted here, it has no
  // room: it goes on with the band waiting.
  if (goes_on) {
    // (The headers reprinted here were prepared last: the band under way
    // is still the one waiting, and the next column reprints them. The row
    // of columns it holds begins where it was pasted.)
    cur_band_ = under_way;
    if (moved_row_top) columns_row_top_ = *moved_row_top;
    return true;
  }
  GoOnWithCarriedPart();
  return false;
}

std::optional<Extended> TqvxEngine::GoesOnWhole(size_t level) const {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || room_.Endless() || in_vertical_pages_ || level >= keeps_.size()) return std::nullopt;
  const KeepLevel& block = keeps_[level];
  // What stays in the column above it must end there.
  const Extended above = store->BandsBottom(keeps_[keep_base_].mark.Position, block.mark.Position);
  const Extended bottom = store->BandsBottom(block.mark.Position, store->GetCurPosition());
  if (TqvxRoom::Below(above, room_.Bottom()) || !TqvxRoom::Below(bottom + room_.Waiting(), room_.Bottom()))
    return std::nullopt;
  const bool cells_fit = CurColumn() >= page_->Columns() ||
                         !TqvxRoom::Below(block.cells_right + ColumnOffset(CurColumn() + 1), PageWidth());
  if (!cells_fit || !MovesAlone(level) ||
      !room_.FitsAfterBreak(ReprintHeight(true), bottom - block.top + room_.Waiting(), true))
    return std::nullopt;
  return bottom;
}

TqvxEngine::PastedBlock TqvxEngine::PasteKeptBlockAt(Extended left_column, bool right_of_first, size_t carried,
                                                     size_t empty, bool in_column) {
  // (Where it is pasted: the page texts recalculated there may move the
  // output.)
  const Extended top = CurY();
  // A block begun in a later band column starts its row of columns (its
  // place reckoned from that column's left).
  const Extended band_column = right_of_first ? BlockToFirstBandColumn() : 0;
  const std::optional<Extended> row_top = RowTopInBlock();
  // Where the pages to the right end before the block's cells go there.
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  std::vector<int> right_ends;
  const int home = PreviewPages()->CurPage();
  for (int p = home + 1; store != nullptr && p < store->Count(); ++p) {
    store->SetCurPage(p);
    right_ends.push_back(store->GetCurPosition());
  }
  PreviewPages()->SetCurPage(home);
  PastedBlock pasted;
  pasted.moved = PasteKeepBlock(left_column + band_column, carried, empty);
  if (row_top) pasted.row_top = *row_top + pasted.moved;
  // Cut here, it would go on ahead of itself when it moves on again.
  if (in_column && carried < empty && !carried_part_) pasted.goes_on = GoesOnWhole(carried);
  if (pasted.goes_on) return pasted;
  const KeepLevel& kept = keeps_[keep_base_];
  // Headers their events made taller here than they printed before leave
  // the block less room than it moved for: a band reaching past the page or
  // column with nothing of it there ends where that does (a band cannot
  // split once output), on the pages to the right too (its rows' cells).
  std::vector<int> cells_from;
  if (store != nullptr) {
    const platform::ScopeExit back([store, home] { store->SetCurPage(home); });
    for (int p = home + 1; p < store->Count(); ++p) {
      store->SetCurPage(p);
      // (On a page opened for them, below what its opening printed.)
      const auto k = static_cast<size_t>(p - home - 1);
      cells_from.push_back(k < right_ends.size()        ? right_ends[k]
                           : k < v_pages_opened_.size() ? v_pages_opened_[k]
                                                        : 0);
      store->CutBlankBelow(cells_from.back(), room_.Bottom());
    }
    store->SetCurPage(home);
    store->CutBlankBelow(kept.mark.Position, room_.Bottom());
  }
  CarryPastEnd(kept.mark.Position, top, kept.counted_row ? kept.band : nullptr, EntriesSince(kept.mark), cells_from);
  return pasted;
}

void TqvxEngine::GoOnBelowPastedBlock(Extended y, TqvxBand* travelling, int travelling_place) {
  SetCurY(y);
  const KeepLevel& kept = keeps_[keep_base_];
  if (kept.counted_row) {
    aggregates_->AddValueAgain(kept.band);
    aggregates_->PutBackHeldRows(kept.band);
  }
  // Back in its place among the headers reprinted after the break.
  if (travelling != nullptr) AddToHeaderList(travelling, travelling_place);
}

void TqvxEngine::CarryPastEnd(int position, Extended top, const TqvxBand* taken_back,
                              const std::vector<TqvxXMLItem*>& entries, const std::vector<int>& cells_from) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || room_.Endless() || in_vertical_pages_) return;
  auto rest = std::make_unique<TqvxXMLItem>();
  std::vector<TqvxPreviewPages::WentOn> went_on;
  const bool carried = store->CutPastBottom(position, top, room_.Bottom(), *rest, &went_on);
  // The rows' cells on the pages to the right are cut as the rows are, and
  // go on with them (left there, they lay over the footer or off the page),
  // also where the rows only end at the cut.
  TqvxHeldCells::Pages cells;
  {
    const int home = store->CurPage();
    const platform::ScopeExit back([store, home] { store->SetCurPage(home); });
    for (size_t k = 0; k < cells_from.size() && home + 1 + static_cast<int>(k) < store->Count(); ++k) {
      store->SetCurPage(home + 1 + static_cast<int>(k));
      cells.push_back(std::make_unique<TqvxXMLItem>());
      store->CutPastBottom(cells_from[k], top, room_.Bottom(), *cells.back());
    }
  }
  while (!cells.empty() && cells.back()->Count() == 0) cells.pop_back();
  // Cells going on where nothing of their rows does go on with an empty
  // part.
  if (!carried && cells.empty()) return;
  carried_part_ = std::move(rest);
  carried_cells_ = std::move(cells);
  // The rows of subreports printed on the last row that placed them
  // count where their objects print, as when a row splits: those gone on
  // whole with the part count where it goes.
  const TqvxBand* placed = aggregates_->PlacedHeldBand();
  // (The pages name a band by its source.)
  const TqvxComponent* source = placed != nullptr ? placed->OriginalComponent() : nullptr;
  const auto last = std::find_if(went_on.rbegin(), went_on.rend(),
                                 [source](const TqvxPreviewPages::WentOn& band) { return band.band == source; });
  if (source != nullptr && last != went_on.rend())
    aggregates_->CarryPlacedRows(placed, last->objects, taken_back == placed, last->first);
  // The rows gone on whole count where they print, and their entries
  // point there.
  std::vector<std::pair<const TqvxComponent*, size_t>> rows;
  for (const TqvxPreviewPages::WentOn& band : went_on) {
    if (band.whole) {
      const auto same = [&band](const auto& counted) { return counted.first == band.band; };
      if (auto counted = std::find_if(rows.begin(), rows.end(), same); counted != rows.end()) {
        ++counted->second;
      } else {
        rows.emplace_back(band.band, 1);
      }
    } else if (std::find(band.objects.begin(), band.objects.end(), true) == band.objects.end()) {
      // Of a band cut, the entries of the objects gone on go with them
      // (those of the rows of a subreport printed on it).
      continue;
    }
    const int band_top = static_cast<int>(platform::Round(band.top));
    const int band_bottom = static_cast<int>(platform::Round(band.top + band.height));
    for (TqvxXMLItem* entry : entries) {
      if (platform::StrToIntDef(entry->PropValue(u"page"), -1) != PreviewPages()->CurPage()) continue;
      const int entry_top = platform::StrToIntDef(entry->PropValue(u"top"), 0);
      if (entry_top < band_top || (entry_top >= band_bottom && band_bottom > band_top)) continue;
      if (band_bottom <= band_top && entry_top != band_top) continue;
      carried_entries_.emplace_back(entry, band.rest_top + entry_top - band.top);
    }
  }
  // (The last row of a band taken back is out of the totals: the rows
  // counted last are no longer those carried.)
  const TqvxComponent* taken_source = taken_back != nullptr ? taken_back->OriginalComponent() : nullptr;
  for (const auto& [band, count] : rows)
    if (band != taken_source) aggregates_->CarryRows(band, count);
}

std::vector<TqvxXMLItem*> TqvxEngine::EntriesSince(const TqvxStoreMark& mark) {
  std::vector<TqvxXMLItem*> entries;
  const std::function<void(TqvxXMLItem*)> add = [&](TqvxXMLItem* entry) {
    entries.push_back(entry);
    for (int i = 0; i < entry->Count(); ++i) add(entry->ItemAt(i));
  };
  for (TqvxXMLItem* entry : qvxOutlineSince(mark.Outline)) add(entry);
  if (auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages())) {
    for (int i = mark.Anchor + 1; i <= store->GetAnchorCurPosition(); ++i)
      if (TqvxXMLItem* anchor = store->AnchorAt(i)) entries.push_back(anchor);
  }
  return entries;
}

std::vector<TqvxXMLItem*> TqvxEngine::PutCarriedPart(Extended left_column) {
  if (!carried_part_) return {};
  const std::unique_ptr<TqvxXMLItem> part = std::move(carried_part_);
  const TqvxHeldCells::Pages cells = std::exchange(carried_cells_, {});
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  const int position = PreviewPages()->GetCurPosition();
  const Extended top = CurY();
  SetCurY(std::max(top, store->PutObjects(*part, room_.ColumnLeft() - left_column, top)));
  // Its texts reading the page show this one, in the boxes they were cut
  // with.
  RecalcStoredPageTexts(position, false);
  // Its rows' cells go level with them on the pages to the right.
  const std::vector<int> cells_from = PlaceCells(cells, room_.ColumnLeft() - left_column, top);
  aggregates_->PlaceCarriedRows();
  std::vector<TqvxXMLItem*> entries;
  for (const auto& [entry, entry_top] : std::exchange(carried_entries_, {})) {
    entry->SetPropValue(u"page", platform::IntToStr(PreviewPages()->CurPage()));
    entry->SetPropValue(u"top", platform::IntToStr(static_cast<int>(platform::Round(top + entry_top))));
    entries.push_back(entry);
  }
  CarryPastEnd(position, top, nullptr, entries, cells_from);
  return qvxOutermostEntries(entries);
}

void TqvxEngine::GoOnWithCarriedPart() {
  if (!carried_part_) return;
  // The column's footer follows what stays in the column, not the cut.
  Extended stays = room_.Bottom();
  if (auto* pages = platform::ClassCast<TqvxPreviewPages>(PreviewPages()))
    stays = std::min(stays, pages->GetLastY(room_.ColumnLeft() - TqvxRoom::kTolerance,
                                            std::numeric_limits<Extended>::infinity()));
  EndAtCutBlock(stays);
  // No band waits to print at the top of the next column (a header
  // reprinted above the part here is reprinted there too).
  const platform::ScopeExit restore([this, band = std::exchange(cur_band_, nullptr)] { cur_band_ = band; });
  NewColumn();
}

void TqvxEngine::NoteBreak(std::optional<Extended> moved_row_top) {
  // A page to the right is no break of the row's page.
  if (!in_vertical_pages_) aggregates_->PlaceRowsApart();
  // The rows of columns under way ended with their page or column: a row
  // going on over the break starts a row of columns there, and the next
  // column footer is placed below the rows printed there.
  if (!in_vertical_pages_)
    for (TqvxDataBand* band : columns_bands_) band->MaxY = 0;
  ++breaks_;
  resume_position_ = StoreMark();
  // Below a block that moved along, the rows of columns beside what goes
  // on in the first column start there too; level with a row that began
  // its row of columns in the block.
  resume_y_ = moved_row_top.value_or(CurY());
}

std::optional<Extended> TqvxEngine::RowTopInBlock() const {
  if (columns_bands_.empty() || columns_bands_.back()->CurColumn() > 1) return std::nullopt;
  if (TqvxRoom::Below(room_.KeepTop(), columns_row_top_)) return std::nullopt;
  return columns_row_top_;
}

Extended TqvxEngine::KeepBottom() const {
  if (!keeping_ || columns_bands_.empty() || !TqvxRoom::Below(columns_row_top_, room_.KeepTop()))
    return CurY() - KeptRowRise();
  return std::max(CurY(), columns_bands_.back()->MaxY);
}

Extended TqvxEngine::BlockToFirstBandColumn() {
  const KeepLevel& kept = keeps_[keep_base_];
  TqvxDataBand* band = kept.columns_band;
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  // Still in that column, the band printed the block there; the rows after
  // it go on in the first column, beside it.
  if (band == nullptr || kept.band_column <= 1 || band->CurColumn() != kept.band_column || store == nullptr ||
      !store->CutTop() || std::find(columns_bands_.begin(), columns_bands_.end(), band) == columns_bands_.end())
    return 0;
  const Extended left = band->ColumnLeft();
  ToFirstBandColumn(band);
  return left;
}

void TqvxEngine::ToFirstBandColumn(TqvxDataBand* band) {
  band->SetCurColumn(1);
  // In the middle of its output it keeps that column's left when done.
  TqvxRect rect = band->OriginalRect();
  rect.Left = band->ColumnLeft();
  band->SetOriginalRect(rect);
}

void TqvxEngine::EndAtCutBlock(Extended y) {
  SetCurY(y);
  // The rows that stayed in the later band columns lie right of the page
  // column's left, and may end below those of its first (the page columns
  // to the right are not filled yet).
  Extended stays = y;
  if (auto* pages = platform::ClassCast<TqvxPreviewPages>(PreviewPages()))
    stays = std::max(stays, pages->GetLastY(room_.ColumnLeft() - TqvxRoom::kTolerance,
                                            std::numeric_limits<Extended>::infinity()));
  // A row of columns that the block's row ended (its band back in its
  // first column) ends at its lowest row that stays, not at the first's.
  for (TqvxDataBand* band : columns_bands_) band->MaxY = band->CurColumn() == 1 ? stays : std::min(band->MaxY, stays);
}

}  // namespace report
