// The band engine's split of a band taller than the free space: its
// objects go out part by part, each part on the next column or page,
// with the row's vertical cells, totals and outline entries following.
#include "report/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "report/engine/band_output_internal.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"

namespace report {

using platform::String;
using band_output_internal::kEpsilon;
using band_output_internal::IsMultiColumn;
using band_output_internal::ObjectOf;
using band_output_internal::TotalsRowsAbove;

namespace {

bool AlignedToBottom(const TqvxReportComponent* object) {
  auto* view = dynamic_cast<const TqvxView*>(object);
  return view != nullptr && view->Align() == baBottom;
}

}  // namespace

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
    placed = {PreviewPages()->CurPage(), CurY(), breaks_};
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
  // Where the band ends, as the pending objects stand: a part it reaches
  // past takes its whole room, however high its objects end (not a row of
  // band columns, whose rows go on beside it, nor a band without objects,
  // which goes out once with no height).
  Extended band_bottom = IsMultiColumn(band) || pending.empty() ? 0 : band->Height();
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
            // whose last line was cut, and one in a band that may not split
            // (cut only because no page holds it: the rest of the box went
            // on alone, a page of nothing but an empty box).
            auto* memo = platform::ClassCast<TqvxCustomMemoView>(o);
            if (!has_more && memo != nullptr &&
                (cut_line ||
                 (memo->StretchMode() != smMaxHeight && (!band->AllowSplit() || !room_.FitsFresh(0, h))))) {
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
    // So does a first part left out where the next column has no more room
    // than here and a fresh page has: left out there too, it left that
    // column empty but for the headers reprinted at its top.
    const bool part_to_page = first_pass && empty_part && !gap_part && !moves_kept && !kept_to_page &&
                              !next_on_page && !room_.Endless() && !TqvxRoom::Below(room_.Free(next_top), s) &&
                              TqvxRoom::Below(room_.FreeFresh(ReprintHeight(true, band)), s);
    first_pass = false;

    Extended height = 0;
    for (int i = 0; i < band->Objects()->Count(); ++i)
      height = std::max(height, ObjectOf(band, i)->Top() + ObjectOf(band, i)->Height());
    // The last part of a band reaching past its room takes that room, as a
    // band filling it does: what follows starts after the break. The rest
    // of the band holds nothing: no page opens for it. A band going out
    // whole in one part (after a first part left out) is as tall as it is.
    if (pending.empty() && s > kEpsilon && (!part_output || TqvxRoom::Below(band_bottom, s)))
      height = std::max(height, std::min(band_bottom, s));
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
      if (kept_to_page || part_to_page) {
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
    if (part_output || gap_part) band_bottom -= s;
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

}  // namespace report
