// The band engine's data-driven layout: the master/detail loop of data
// bands with headers and footers, groups and their break conditions,
// drill-down, headers reprinted on new pages and columns, page columns and
// multi-column data bands, subreports and the outline (vertical bands are
// in engine_vertical.cpp).
#include "report/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/classes/string_list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/utils.h"
#include "report/model/xml_document.h"

namespace report {

using platform::String;
using platform::Variant;

namespace {

TqvxGroupHeader* GroupAt(TqvxBand* first_group, int index) {
  return static_cast<TqvxGroupHeader*>(first_group->SubBands()->Items(index));
}

// Whether the band or a child printed after it is visible.
bool BandChainShows(const TqvxBand* band) {
  for (const TqvxBand* b = band; b != nullptr; b = b->Visible() || b->PrintChildIfInvisible() ? b->Child() : nullptr)
    if (b->Visible()) return true;
  return false;
}

// The first group kept together from `from` on (the number of groups
// when none): the kept headers printed with a row whose groups began at
// `from` begin with its header.
int FirstKeptGroup(TqvxBand* first_group, int from) {
  const int count = first_group->SubBands()->Count();
  while (from < count && !GroupAt(first_group, from)->KeepTogether()) ++from;
  return from;
}

// Whether a group keeps its value: one of another kind that no
// conversion compares with it (a text after a number) is another value.
bool SameGroupValue(const Variant& value, const Variant& last) {
  try {
    return value == last;
  } catch (const platform::EVariantError&) {
    return false;
  }
}

// The Left of the nearest subreport run from `band` that lies right of
// `subreport` (beside it, from its right edge on, past its Left); none
// without one.
std::optional<Extended> NextSubreportLeft(const TqvxBand* band, const TqvxSubreport* subreport) {
  std::optional<Extended> next;
  const Extended right = std::max(subreport->Left() + subreport->Width() - TqvxRoom::kTolerance,
                                  subreport->Left() + TqvxRoom::kTolerance);
  for (int i = 0; i < band->ObjectCount(); ++i) {
    const auto* other = platform::ClassCast<TqvxSubreport>(band->ObjectAt(i));
    if (other == nullptr || other == subreport || !other->Visible() || other->PrintOnParent() ||
        other->Page() == nullptr || other->Left() < right)
      continue;
    if (!next || other->Left() < *next) next = other->Left();
  }
  return next;
}

// The band at `width`, its objects aligned to it.
void SizeToColumn(TqvxDataBand* band, Extended width) {
  band->SetWidth(width);
  band->AlignChildren();
}

// Where an object of a band lies.
struct ObjectPlace {
  TqvxComponent* object = nullptr;
  Extended left = 0;
  Extended top = 0;
  Extended width = 0;
  Extended height = 0;
  bool operator==(const ObjectPlace&) const = default;
};

std::vector<ObjectPlace> ObjectPlaces(const TqvxBand* band) {
  std::vector<ObjectPlace> places;
  for (int i = 0; i < band->ObjectCount(); ++i) {
    TqvxComponent* c = band->ObjectAt(i);
    places.push_back({c, c->Left(), c->Top(), c->Width(), c->Height()});
  }
  return places;
}

// The band back at `width` after printing as wide as its column: its
// objects where they lay before (`designed`) while all are still where
// `sized` put them. (Aligned again from there, an object aligned right
// stopped at one lying right of the column.) After a script moved one,
// they are aligned again.
void SizeBack(TqvxDataBand* band, Extended width, const std::vector<ObjectPlace>& designed,
              const std::vector<ObjectPlace>& sized) {
  band->SetWidth(width);
  if (ObjectPlaces(band) != sized || designed.size() != sized.size()) {
    band->AlignChildren();
    return;
  }
  for (const ObjectPlace& p : designed) p.object->SetBounds(p.left, p.top, p.width, p.height);
}

}  // namespace

Extended TqvxEngine::ColumnOffset(int column) const {
  platform::TStrings* positions = page_->ColumnPositions();
  if (column < 1) return 0;
  // A layout file may list fewer positions than columns: the others go
  // where the page spaces its columns, beside the listed ones.
  if (column > positions->Count()) return (column - 1) * page_->ColumnWidth() * qv01cm;
  return qvxTextToFloat(positions->Strings(column - 1)) * qv01cm;
}

void TqvxEngine::ShowBands(TqvxComponent* owner) {
  PumpMessages();
  if (Terminated()) return;
  save_cur_y_ = CurY();
  platform::TList* sub_bands =
      platform::ClassCast<TqvxReportPage>(owner) != nullptr ? static_cast<TqvxReportPage*>(owner)->SubBands()
                                                       : static_cast<TqvxBand*>(owner)->SubBands();
  // Where the last row began, for a footer kept with it: its place, its
  // outline entry and its anchors move with the footer.
  TqvxStoreMark keep_mark;
  Extended keep_y = 0;
  int keep_breaks = 0;
  int keep_rows = 0;
  TqvxHeldCells::Mark keep_cells;
  bool keep_row_counted = false;
  bool footer_keeps_header = false;
  // The groups (from the outermost) whose headers lie above the block
  // kept with the footer.
  int groups_above_keep = 0;
  // The record of the row kept with the footer.
  int32_t keep_record = 0;
  // Of its groups (from the outermost): those with a header or footer
  // inside them in the block, and those not ended since.
  int groups_held = 0;
  int groups_open = 0;
  // In a band of columns, where the row ended in its column.
  std::optional<TqvxKeptColumnsRow> keep_columns_row;
  // All of it, for the row printed last when a row read after it prints
  // nothing.
  const auto kept_row = [&] {
    return std::tie(keep_mark, keep_y, keep_breaks, keep_rows, keep_cells, keep_row_counted, footer_keeps_header,
                    groups_above_keep, keep_record, groups_held, groups_open, keep_columns_row);
  };
  using KeptRow = std::tuple<TqvxStoreMark, Extended, int, int, TqvxHeldCells::Mark, bool, bool, int, int32_t, int,
                             int, std::optional<TqvxKeptColumnsRow>>;
  row_starts_.push_back({&keep_mark, &keep_y, &keep_breaks, &keep_columns_row});
  const platform::ScopeExit row_start_done([this] { row_starts_.pop_back(); });
  TqvxStoreMark column_pos;
  // The marks of the totals made by the rows shown here.
  const size_t marks = aggregates_->Marks();
  const platform::ScopeExit marks_done([this, marks] { aggregates_->DropMarks(marks); });
  for (int index = 0; index < sub_bands->Count(); ++index) {
    auto* b = static_cast<TqvxDataBand*>(sub_bands->Items(index));
    TqvxDataSet* data_set = StartRows(b);
    if (data_set == nullptr) continue;
    if (b->Columns() > 1) columns_bands_.push_back(b);
    const platform::ScopeExit columns_done([this, b] {
      if (!columns_bands_.empty() && columns_bands_.back() == b) columns_bands_.pop_back();
    });
    // Its columns without a width of their own share no more than the room
    // it prints in (a subreport's, right of its Left; a row's band column),
    // not that of the paper of the page it is designed on. The band and the
    // objects aligned in it are as wide as such a column while it prints.
    // Its ColumnWidth stays none: a width a script sets takes over, and
    // stays. (A run inside another, from its script, has its own room.)
    const Extended outer_share = b->SharedColumnWidth();
    const Extended outer_band_width = b->Width();
    bool sized = false;
    const auto designed_places = ObjectPlaces(b);
    std::vector<ObjectPlace> sized_places;
    const platform::ScopeExit column_width_back([&] {
      b->SetSharedColumnWidth(outer_share);
      if (sized) SizeBack(b, outer_band_width, designed_places, sized_places);
    });
    b->SetSharedColumnWidth(0);
    if (const std::optional<Extended> shared = SharedColumnWidth(b); shared && *shared < b->EffectiveColumnWidth())
      b->SetSharedColumnWidth(*shared);
    sized = b->SharedColumnWidth() > 0 || outer_share > 0;
    if (sized) {
      SizeToColumn(b, b->EffectiveColumnWidth());
      sized_places = ObjectPlaces(b);
    }
    // A row that may be the last, kept with the footer, holds back the
    // cells it runs onto the pages to the right until that is known.
    const bool outer_holds = hold_row_cells_;
    const platform::ScopeExit holds_done([this, outer_holds] { hold_row_cells_ = outer_holds; });
    bool first = true;
    // Rows left out (no details) since the last printed one: the footers
    // of a group ending there are calculated on that printed row.
    int left_out = 0;
    int32_t last_record = 0;
    // The record of the row read last that was not left out.
    int32_t row_record = 0;
    // The row of columns the last row ended waits to break at the next
    // row's groups (see NextDataColumn).
    bool columns_row_due = false;
    while (!data_set->Eof()) {
      last_record = data_set->RecNo();
      if (!HasDetailData(b, b->PrintIfDetailEmpty())) {
        ++left_out;
      } else {
        // The number of the block keeping the header with the first row.
        int header_block = 0;
        if (first) {
          if (b->KeepHeader() && b->Header != nullptr && StartKeep(b)) {
            keeps_.back().header = true;
            header_block = keeps_.back().serial;
          }
          AddToHeaderList(b->Header);
          ShowBand(b->Header);
          if (b->Header != nullptr)
            header_places_[b->Header] = {PreviewPages()->CurPage(), PreviewPages()->GetCurPosition()};
          // Without groups, the block holding the header goes on over the
          // first row's details.
          if (b->KeepTogether() && !(header_block != 0 && b->Group == nullptr)) StartKeep(b);
        } else if (b->Group == nullptr && b->KeepTogether()) {
          StartKeep(b);
        }
        kept_headers_.reset();
        const int groups = b->Group != nullptr ? b->Group->SubBands()->Count() : 0;
        // The groups begun at the row (from this one on) print their
        // headers with it.
        int groups_begun = groups;
        int groups_held_at_break = 0;
        if (b->Group != nullptr) {
          if (first) {
            InitGroups(b, b->Group, true, 0);
            groups_begun = 0;
          } else {
            groups_begun = CheckGroups(b, b->Group, save_cur_y_, column_pos, left_out, &groups_held_at_break);
            // No group ended: the row of columns left waiting breaks now,
            // on the last row printed.
            if (std::exchange(columns_row_due, false) && groups_begun == groups) {
              RowsBack last_row(data_set, left_out + 1);
              const std::vector<TqvxBand*> none_ended;
              NextDataColumn(b, column_pos, save_cur_y_, &none_ended);
              last_row.Forward();
            }
          }
        }
        left_out = 0;
        row_record = last_record;
        const bool printed_before = !first;
        const KeptRow printed_row = kept_row();
        if (b->KeepFooter()) {
          if (!keeping_ && !outer_holds) {
            PlaceHeldCells(0, 0);
            keep_cells_right_ = 0;
          }
          // (Rows of details below a row that may be kept so may move on
          // with it too, also where their footers follow each of them.)
          hold_row_cells_ = outer_holds || !b->FooterAfterEach();
          keep_mark = StoreMark();
          groups_above_keep = groups;
          keep_record = last_record;
          keep_y = CurY();
          keep_breaks = breaks_;
          keep_rows = rows_shown_;
          keep_columns_row.reset();
          // The cells held back for the rows before it are not its own.
          keep_cells = held_cells_.Note();
          // The first row is kept with the header: when it is the last
          // too, the footer keeps all three together.
          const auto header_level = std::find_if(keeps_.begin(), keeps_.end(), [header_block](const KeepLevel& level) {
            return level.serial == header_block;
          });
          // Not where the band's block (kept together over its groups) began
          // below the header: moved on whole with the footer, it leaves the
          // header, which is reprinted above it.
          footer_keeps_header = first && header_block != 0 && header_level != keeps_.end() &&
                                static_cast<size_t>(header_level - keeps_.begin()) >= keep_base_ &&
                                std::none_of(std::next(header_level), keeps_.end(),
                                             [b](const KeepLevel& level) { return level.band == b; });
          if (footer_keeps_header) {
            keep_mark = header_level->mark;
            keep_y = header_level->top;
            keep_cells = {};
            groups_above_keep = 0;
          } else if (kept_headers_ && kept_headers_->breaks == breaks_) {
            // A kept group begun with the row: its header goes with it (and
            // those of the groups inside it).
            keep_mark = kept_headers_->mark;
            keep_y = kept_headers_->top;
            groups_above_keep = FirstKeptGroup(b->Group, groups_begun);
          } else if (const KeepLevel* level = KeptHeadersLevel()) {
            // Its block began again after a break, above the header: the
            // header printed there, with the row.
            keep_mark = level->mark;
            keep_y = level->top;
            groups_above_keep = FirstKeptGroup(b->Group, groups_begun);
          }
          // Kept headers printed in the block lie inside the groups above it.
          groups_held = PreviewPages()->GetCurPosition() != keep_mark.Position ? groups_above_keep : 0;
          groups_open = groups;
        }
        const bool in_columns = b->Columns() > 1;
        if (in_columns && b->CurColumn() == 1) {
          column_pos = StoreMark();
          aggregates_->StartRowApart(b);
        }
        save_cur_y_ = CurY();
        SetCurLine(b->LineN);
        SetCurLineThrough(b->LineThrough);
        // With KeepTogether the block holding the header goes on over the
        // first row's details, and the header still travels in it.
        const bool header_block_goes_on = header_block != 0 && b->Group == nullptr && b->KeepTogether();
        const int breaks = breaks_;
        // The row's subreports see it in the names of their drill-down
        // groups.
        h_band_names_tree_.emplace_back(b->Name(), b->LineThrough);
        row_breaks_ = breaks_;
        // The mark of the row printed last stays below the row's until the
        // row is known to print.
        const size_t row_marks = aggregates_->Marks();
        // The row's own outline entry, while it is open.
        TqvxXMLItem* row_entry = nullptr;
        {
          const TqvxBand* outer_mark_row = std::exchange(mark_row_, b->KeepFooter() ? b : nullptr);
          const platform::ScopeExit restore([this, outer_mark_row] { mark_row_ = outer_mark_row; });
          ShowOutlined(b);
          if (in_columns && !outline_bands_.empty() && outline_bands_.back() == b &&
              PreviewPages()->Outline() != nullptr)
            row_entry = PreviewPages()->Outline()->CurItem();
        }
        keep_row_counted = b->Visible();
        if (b->Visible()) NoteRowShown(b);
        // A row moved to a new column or page starts its row of columns
        // there.
        if (in_columns && breaks_ != breaks) column_pos = resume_position_;
        NotifyObjects(b);
        if (header_block != 0 && !header_block_goes_on) EndKeepNumbered(header_block);
        first = false;
        ++b->LineN;
        ++b->LineThrough;
        // In a band of columns the row's details and its footer go below
        // it, in its column, and the next column starts level with it; a
        // row carried over a break (split, or its subreports' rows) goes on
        // in the first column there.
        const Extended row_y = save_cur_y_;
        const Extended base_x = CurX();
        const int row_breaks = in_columns ? row_breaks_ : breaks_;
        if (in_columns && b->Visible()) SetCurX(base_x + (breaks_ == row_breaks ? b->Left() : 0));
        {
          const platform::ScopeExit width_back(
              [this, width = band_column_width_] { band_column_width_ = width; });
          if (in_columns) band_column_width_ = b->EffectiveColumnWidth();
          // A row a folded drill-down group hides hides its details too.
          if (folded_bands_.count(b) == 0) ShowBands(b);
          h_band_names_tree_.pop_back();
          OutlineUp(b);
          is_first_band_ = false;
          if (b->FooterAfterEach() && folded_bands_.count(b) == 0) ShowBand(b->Footer);
        }
        if (in_columns) {
          if (breaks_ == row_breaks) {
            if (b->KeepFooter()) keep_columns_row = TqvxKeptColumnsRow{StoreMark(), CurY(), CurX() - base_x};
            save_cur_y_ = row_y;
            SetCurX(base_x);
          } else {
            // A row carried over a break goes on in the first column
            // there, the next row beside it. Its anchors stay where it was
            // placed, before that break: the row of columns moving on from
            // there leaves them. (A row placed after the breaks, its part
            // before them holding nothing, begins the row of columns there:
            // they go along.)
            b->SetCurColumn(1);
            column_pos = resume_position_;
            save_cur_y_ = resume_y_;
            const bool carried = moved_row_anchors_.breaks != breaks_;
            if (carried) moved_row_anchors_ = {};
            // So does its outline entry, added after the break when the
            // row split there: only the entries below it go on.
            if (carried && row_entry != nullptr) {
              const std::vector<TqvxXMLItem*> since = qvxOutlineSince(column_pos.Outline);
              if (!since.empty() && since.front() == row_entry) column_pos.Outline = {row_entry, 0};
            }
          }
          columns_row_due = !NextDataColumn(b, column_pos, save_cur_y_);
        }
        // A row that printed nothing (hidden by its script or a folded
        // group, details and all) is no row for the footer to keep: the
        // block goes on from the row printed last, with the rows counted
        // since it (not when the cells of that row were placed meanwhile,
        // nor when a total counted the hidden row: it is the last row
        // there).
        if (b->KeepFooter() && printed_before && breaks_ == keep_breaks && !aggregates_->CountsHidden(b) &&
            PreviewPages()->GetCurPosition() == keep_mark.Position && rows_shown_ == keep_rows &&
            held_cells_.Note().Placed == std::get<TqvxHeldCells::Mark>(printed_row).Placed) {
          // The headers of the groups ended at it stay listed above the
          // block (reprinted on the row kept) while it holds something of
          // them; those it began lie in it.
          kept_row() = printed_row;
          groups_held = std::max(groups_held, std::min(groups_open, groups_held_at_break));
          groups_open = std::min(groups_open, groups_begun);
          aggregates_->DropMarks(row_marks);
        } else {
          aggregates_->DropMarksBelow(marks, row_marks);
        }
      }
      if (b->Group == nullptr && b->KeepTogether()) EndKeep(b);
      if (!NextRow(b)) break;
    }
    last_read_[b] = {last_record, data_set->RecNo()};
    {
      RowsBack last_row(std::exchange(columns_row_due, false) ? data_set : nullptr,
                        left_out + (data_set->Eof() ? 0 : 1));
      EndDataColumns(b, column_pos, save_cur_y_, 0);
      last_row.Forward();
    }
    if (!first) {
      // The footers see the last printed row: at the end of the data the
      // dataset stands on its last row, after RowCount rows on the next.
      const bool at_end = data_set->Eof();
      RowsBack last_row(data_set, left_out + (at_end ? 0 : 1));
      // The groups ending with a last row kept with the footer go on with
      // it when the block moves on: their headers are reprinted above it
      // there, as the band's header is.
      int groups_listed = b->Group != nullptr && b->KeepFooter() && !b->FooterAfterEach() ? groups_above_keep : 0;
      // A group's header is listed above the block only when the block
      // holds something of the group: a row shown, or a header or footer
      // inside it.
      const bool row_in_block = rows_shown_ != keep_rows;
      if (!row_in_block) groups_listed = std::min(groups_listed, std::max(groups_held, groups_open));
      if (b->Group != nullptr)
        ShowGroupFooters(b->Group, 0, b, groups_listed, row_in_block ? groups_listed : groups_held);
      const auto unlist_groups = [this, b, &groups_listed] {
        if (std::exchange(groups_listed, 0) > 0) UnlistGroupHeaders(b->Group);
      };
      // Inside an open block (the band's own, kept together, or one around
      // it) the headers still listed move with it, and are reprinted above
      // a block begun inside it moving on alone (the footer's). The data
      // header goes with the innermost block it printed in.
      for (size_t level = keeps_.size(); keeping_ && level-- > keep_base_;) {
        if (!PrintedInBlock(b->Header, level)) continue;
        for (int i = 0; i < header_list_.Count(); ++i) {
          TqvxHeaderListItem* item = header_list_.ItemAt(i);
          if (item->Band == b->Header) item->ListForBlock(keeps_[level].serial);
        }
        break;
      }
      if (!b->FooterAfterEach()) {
        if (b->KeepFooter()) {
          // A last row (or its details) that went over a break is not
          // kept with the footer: the places noted lie on an earlier page
          // or column, and what is on this one starts at its top.
          const bool kept = breaks_ == keep_breaks && StartKeep(b, keep_mark, keep_y);
          if (!kept) unlist_groups();
          // Left where it stands, the block has its groups' headers above,
          // read on its row (rows read after it printed nothing).
          if (kept && groups_listed > 0)
            ReprintGroupsAboveBlock(b->Group, keeps_.back().serial, data_set, row_record - keep_record);
          if (kept) {
            // The rows counted after the row go with it too.
            if (aggregates_->Marks() > marks) aggregates_->KeepRowsSinceMark();
            KeepLevel& level = keeps_.back();
            // A last row a folded group (or its script) hid never counted.
            level.counted_row = keep_row_counted;
            level.first_row = keep_rows;
            // Held cells placed meanwhile (a block of the row's details
            // began) took the earlier rows' along: the rest are the row's.
            level.cells = keep_cells;
            level.columns_row = keep_columns_row;
            if (keep_base_ + 1 == keeps_.size()) held_cells_.StartBlock(level.cells);
          }
          hold_row_cells_ = outer_holds;
          aggregates_->DropMarks(marks);
          if (!keeping_ && !outer_holds) PlaceHeldCells(0, 0);
        }
        // A header moving with the block is not reprinted above it.
        if (b->KeepFooter() && footer_keeps_header) RemoveFromHeaderList(b->Header);
        keep_footer_ = true;
        const platform::ScopeExit reset([this] { keep_footer_ = false; });
        ShowBand(b->Footer);
        if (b->KeepFooter()) EndKeep(b);
      }
      unlist_groups();
      RemoveFromHeaderList(b->Header);
      if (b->Group != nullptr && b->KeepTogether()) EndKeep(b);
      last_row.Forward();
      if (at_end && !data_set->Eof()) data_set->Next();
    }
    if (Terminated()) break;
    is_first_band_ = false;
  }
}

TqvxDataSet* TqvxEngine::StartRows(TqvxDataBand* band) {
  TqvxDataSet* data_set = band->DataSet();
  if (data_set == nullptr) return nullptr;
  data_set->First();
  shown_rows_.erase(band);
  last_read_.erase(band);
  band->LineN = 1;
  band->LineThrough = 1;
  band->SetCurColumn(1);
  ResetSuppressValues(band);
  return data_set;
}

bool TqvxEngine::NextRow(TqvxDataBand* band) {
  band->DataSet()->Next();
  // Counted over the band's groups: LineN restarts with each of them.
  return (band->RowCount() == 0 || band->LineThrough <= band->RowCount()) && !Terminated();
}

bool TqvxEngine::HasDetailData(TqvxComponent* owner, bool print_if_empty) {
  const bool is_page = platform::ClassCast<TqvxReportPage>(owner) != nullptr;
  platform::TList* sub_bands =
      is_page ? static_cast<TqvxReportPage*>(owner)->SubBands() : static_cast<TqvxBand*>(owner)->SubBands();
  if (print_if_empty) {
    // Printed with or without them, a row has its details set up.
    for (int i = 0; i < sub_bands->Count() && !is_page; ++i) {
      auto* sub = static_cast<TqvxDataBand*>(sub_bands->Items(i));
      if (sub->DataSet() != nullptr) Report()->DoNotifyEvent(sub, sub->OnMasterDetail());
    }
    return true;
  }
  bool result = sub_bands->Count() == 0 && !is_page;
  for (int i = 0; i < sub_bands->Count(); ++i) {
    auto* sub = static_cast<TqvxDataBand*>(sub_bands->Items(i));
    TqvxDataSet* data_set = sub->DataSet();
    if (data_set == nullptr) continue;
    Report()->DoNotifyEvent(sub, sub->OnMasterDetail());
    data_set->First();
    while (!data_set->Eof()) {
      if (HasDetailData(sub, sub->PrintIfDetailEmpty())) {
        result = true;
        break;
      }
      data_set->Next();
    }
  }
  return result;
}

void TqvxEngine::InitGroups(TqvxDataBand* band, TqvxBand* first_group, bool reset, int from) {
  platform::TList* groups = first_group->SubBands();
  for (int i = from; i < groups->Count(); ++i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    group->FirstLine = band->LineThrough;
    if (reset) {
      group->LineN = 1;
      group->LineThrough = 1;
      ResetSuppressValues(group);
    } else {
      ++group->LineN;
      if (i + 1 < groups->Count()) GroupAt(first_group, i + 1)->LineN = 0;
      ++group->LineThrough;
    }
  }
  ApplyDrillDown(band, first_group);
  for (int i = from; i < groups->Count(); ++i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    SetCurLine(group->LineN);
    SetCurLineThrough(group->LineThrough);
    group->LastValue = Report()->Calc(group->Condition());
    if (group->KeepTogether()) {
      const int serial = StartKeep(group) ? keeps_.back().serial : 0;
      if (!kept_headers_) kept_headers_ = {StoreMark(), CurY(), breaks_, serial};
    }
    ShowOutlined(group);
    if (group->Vertical()) {
      AddToVHeaderList(group);
    } else {
      AddToHeaderList(group);
    }
  }
}

TqvxEngine::RowsBack::RowsBack(TqvxDataSet* data_set, int rows)
    : data_set_(data_set), past_end_(data_set != nullptr && rows > 0 && data_set->Eof()) {
  for (; data_set_ != nullptr && went_ < rows; ++went_) {
    // A dataset that cannot go back stays where it is.
    try {
      data_set_->Prior();
    } catch (const platform::Exception&) {
      break;
    }
  }
}

void TqvxEngine::RowsBack::Forward() {
  if (went_ == 0) return;
  for (; went_ > 0; --went_) data_set_->Next();
  // Past the last row again.
  if (past_end_) data_set_->Next();
}

int TqvxEngine::CheckGroups(TqvxDataBand* band, TqvxBand* first_group, Extended row_y,
                            const TqvxStoreMark& column_pos, int left_out, int* held) {
  ApplyDrillDown(band, first_group);
  platform::TList* groups = first_group->SubBands();
  for (int i = 0; i < groups->Count(); ++i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    const Variant value = Report()->Calc(group->Condition());
    if (SameGroupValue(value, group->LastValue)) continue;
    // The ended group's footers (and headers reprinted meanwhile, also
    // above its last row of columns moved on) are calculated on its last
    // printed row.
    RowsBack last_row(band->DataSet(), left_out + 1);
    EndDataColumns(band, column_pos, row_y, i);
    const int footed = ShowGroupFooters(first_group, i, band);
    last_row.Forward();
    const int before = PreviewPages()->GetCurPosition();
    InitGroups(band, first_group, false, i);
    // The headers begun lie inside the groups not ended.
    if (held != nullptr) *held = std::max(footed, PreviewPages()->GetCurPosition() != before ? i : 0);
    band->LineN = 1;
    ResetSuppressValues(band);
    return i;
  }
  return groups->Count();
}

int TqvxEngine::ShowGroupFooters(TqvxBand* first_group, int from, TqvxDataBand* band, int keep_listed, int held) {
  platform::TList* groups = first_group->SubBands();
  int footed = 0;
  for (int i = groups->Count() - 1; i >= from; --i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    if (TqvxBand* footer = group->Footer) {
      if (GroupFooterPrints(group, band)) {
        const int before = PreviewPages()->GetCurPosition();
        ShowBand(footer);
        if (footed == 0 && PreviewPages()->GetCurPosition() != before) footed = i + 1;
      } else {
        aggregates_->Reset(footer);
      }
    }
    OutlineUp(group);
    if (group->Vertical()) {
      RemoveFromVHeaderList(group);
    } else if (i >= keep_listed || (i >= held && footed == 0)) {
      RemoveFromHeaderList(group);
    } else {
      // Ended: not reprinted above the outer groups' footers on their own.
      ListAboveMovingBlock(group);
    }
    if (group->KeepTogether()) EndKeep(group);
  }
  return footed;
}

bool TqvxEngine::GroupFooterPrints(const TqvxGroupHeader* group, const TqvxDataBand* band) {
  const auto* footer = platform::ClassCast<TqvxGroupFooter>(group->Footer);
  return group->Footer != nullptr &&
         !(footer != nullptr && footer->HideIfSingleDataRecord() && band->LineThrough - group->FirstLine < 2);
}

void TqvxEngine::ListAboveMovingBlock(TqvxBand* group) {
  for (int i = 0; i < header_list_.Count(); ++i) {
    TqvxHeaderListItem* item = header_list_.ItemAt(i);
    if (item->Band == group) item->AboveBlock = TqvxHeaderListItem::kAboveMovingBlock;
  }
}

void TqvxEngine::UnlistGroupHeaders(TqvxBand* first_group) {
  platform::TList* groups = first_group->SubBands();
  for (int i = 0; i < groups->Count(); ++i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    if (!group->Vertical()) RemoveFromHeaderList(group);
  }
}

void TqvxEngine::ReprintGroupsAboveBlock(TqvxBand* first_group, int serial, TqvxDataSet* rows, int back) {
  platform::TList* groups = first_group->SubBands();
  for (int i = 0; i < header_list_.Count(); ++i) {
    TqvxHeaderListItem* item = header_list_.ItemAt(i);
    if (groups->IndexOf(item->Band) < 0) continue;
    item->AboveBlock = serial;
    item->Rows = rows;
    item->RowsBefore = back;
  }
}

void TqvxEngine::ReprintAboveLaterBlock(TqvxBand* header) {
  for (int i = 0; i < header_list_.Count(); ++i) {
    TqvxHeaderListItem* item = header_list_.ItemAt(i);
    if (item->Band != header) continue;
    // Blocks open then have serials up to its own.
    const int listed = item->IsInKeepList ? item->KeepSerial : 0;
    const auto later = std::find_if(keeps_.begin() + static_cast<std::ptrdiff_t>(keep_base_), keeps_.end(),
                                     [listed](const KeepLevel& level) { return level.serial > listed; });
    if (later == keeps_.end()) {
      RemoveFromHeaderList(header);
    } else {
      item->AboveBlock = later->serial;
    }
    return;
  }
}

void TqvxEngine::ApplyDrillDown(TqvxDataBand* band, TqvxBand* first_group) {
  folded_bands_.erase(band);
  platform::TList* groups = first_group->SubBands();
  for (int i = 0; i < groups->Count(); ++i) {
    TqvxGroupHeader* group = GroupAt(first_group, i);
    if (!group->DrillDown()) continue;
    String name;
    for (const auto& [band_name, row] : h_band_names_tree_)
      name += band_name + u"." + platform::IntToStr(row) + u".";
    name += group->Name() + u"." + platform::IntToStr(group->LineThrough);
    group->SetDrillName(name);
    const bool expanded = (Report()->DrillState()->IndexOf(name) >= 0) != group->ExpandDrillDown();
    if (group->Child() != nullptr && !group->ShowChildIfDrillDown()) group->Child()->SetVisible(expanded);
    for (int j = i + 1; j < groups->Count(); ++j) {
      GroupAt(first_group, j)->SetVisible(expanded);
      if (TqvxBand* footer = GroupAt(first_group, j)->Footer) footer->SetVisible(expanded);
    }
    band->SetVisible(expanded);
    if (group->Footer != nullptr && !group->ShowFooterIfDrillDown()) group->Footer->SetVisible(expanded);
    if (!expanded) {
      folded_bands_.insert(band);
      break;
    }
  }
}

std::optional<Extended> TqvxEngine::SharedColumnWidth(const TqvxDataBand* band) const {
  if (band->Columns() < 2 || band->ColumnWidth() > 0 || output_to_ != nullptr) return std::nullopt;
  std::optional<Extended> room = band_column_width_;
  const auto* page = platform::ClassCast<TqvxReportPage>(band->Page());
  if (page != nullptr && page->IsSubReport()) {
    const Extended right =
        std::min(room_.ColumnRight(PageWidth()),
                 room_.ColumnLeft() + subreport_right_.value_or(std::numeric_limits<Extended>::infinity()));
    room = std::min(room.value_or(std::numeric_limits<Extended>::infinity()), right - CurX());
  }
  if (!room) return std::nullopt;
  const Extended shared = (*room - (band->Columns() - 1) * band->ColumnGap()) / band->Columns();
  // (A width of 0 is none: the page's share.)
  if (shared <= 0) return std::nullopt;
  return shared;
}

bool TqvxEngine::NextDataColumn(TqvxDataBand* band, const TqvxStoreMark& column_pos, Extended row_y,
                                const std::vector<TqvxBand*>* ended) {
  if (band->Columns() < 2) return true;
  band->MaxY = std::max(band->MaxY, CurY());
  // A row of columns that ends at the bottom fits; one too high for an
  // empty column stays where it is.
  const Extended height = band->MaxY - row_y;
  bool to_page = false;
  if (band->CurColumn() < band->Columns()) {
    SetCurY(row_y);
  } else if (const Extended top = TopAfterBreak(nullptr, height, &to_page);
             !room_.Past(band->MaxY) || !TqvxRoom::Below(row_y, top) || !room_.FitsAfterBreak(top, height, to_page)) {
    SetCurY(band->MaxY);
  } else if (keeping_) {
    // Which of the band's groups it ends is known at the next row.
    if (ended == nullptr && band->Group != nullptr && band->Visible()) return false;
    // The row of columns ends with the block: it keeps its band column
    // there, the next row starting a row of columns below it.
    for (size_t level = keep_base_; level < keeps_.size(); ++level)
      if (keeps_[level].columns_band == band) keeps_[level].band_column = 1;
    // The headers of the groups it ends are reprinted only above a block
    // begun in them that moves on: staying, it leaves them nothing there.
    if (ended != nullptr)
      for (TqvxBand* header : *ended) ReprintAboveLaterBlock(header);
    // Where no block fits after the break with it, none moves: the row of
    // columns stays where it ends (as one too high for an empty column),
    // and what follows it breaks (a break here opened a page holding only
    // the page's header and footer when nothing followed).
    const Extended bottom = KeepBottom();
    bool moves = false;
    for (size_t level = keep_base_; level < keeps_.size() && !moves; ++level)
      moves = room_.FitsAfterBreak(top, bottom - keeps_[level].top, to_page);
    if (moves) {
      NewColumn();
    } else {
      SetCurY(band->MaxY);
    }
  } else if (auto* pages = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
             pages != nullptr && pages->PositionBelow(row_y, room_.ColumnLeft()) < column_pos.Position) {
    // Its first row came over a break inside a kept block, which lies at
    // the top of this column: moved on again, the row would leave the
    // block's header behind (and its count and anchor on this page).
    SetCurY(band->MaxY);
  } else {
    // The row of columns moves on whole, its outline entries and anchors
    // with it.
    PreviewPages()->CutObjects(column_pos.Position);
    auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
    const Extended from = store != nullptr ? store->CutTop().value_or(row_y) : row_y;
    // Not those the break adds (the new page's entry, its headers' anchors).
    const std::vector<TqvxXMLItem*> entries = qvxOutlineSince(column_pos.Outline);
    const int last_anchor = PreviewPages()->GetAnchorCurPosition();
    // So do its rows: the footers printed at the break do not count them.
    aggregates_->TakeRowApart(band);
    // And the cells its rows ran onto the pages to the right: they are the
    // last objects there, in its page column, from its top on.
    std::vector<std::unique_ptr<TqvxXMLItem>> cells;
    const Extended column_left = room_.ColumnLeft();
    if (store != nullptr) {
      const int home = store->CurPage();
      for (int k = 1; k <= v_pages_over_ && home + k < store->Count(); ++k) {
        store->SetCurPage(home + k);
        cells.push_back(std::make_unique<TqvxXMLItem>());
        store->TakeObjects(store->PositionBelow(from, column_left), *cells.back());
      }
      store->SetCurPage(home);
      // A page to the right that only its cells opened goes with them:
      // left, it would hold nothing but footers repeating this page's.
      while (v_pages_over_ > 0 && home + v_pages_over_ == store->Count() - 1 &&
             static_cast<size_t>(v_pages_over_) <= v_pages_opened_.size()) {
        store->SetCurPage(home + v_pages_over_);
        const bool empty = store->GetCurPosition() <= v_pages_opened_[static_cast<size_t>(v_pages_over_) - 1];
        store->SetCurPage(home);
        if (!empty) break;
        store->DropLastPage();
        v_pages_opened_.resize(static_cast<size_t>(--v_pages_over_));
      }
    }
    // Its rows' cells still held (a row kept with the footer) go along
    // too: placed at the break, they stayed on the pages to the right.
    held_cells_.StartBlock(column_pos.Cells);
    const TqvxHeldCells::Pages held = held_cells_.TakeBlock();
    for (size_t k = 0; k < held.size(); ++k) {
      if (k == cells.size()) cells.push_back(std::make_unique<TqvxXMLItem>());
      while (held[k]->Count() > 0) cells[k]->AddItem(held[k]->ItemAt(0));
    }
    // The column's footer goes below the rows that stay.
    const Extended row_bottom = std::exchange(band->MaxY, row_y);
    SetCurY(row_y);
    // Waiting, it breaks where the test above found room: a next page
    // column too low for it is passed over for the fresh page. The
    // footers there show the row before it. It is the band waiting, not
    // the one prepared last (a header reprinted atop its column is
    // reprinted above it).
    moving_columns_row_.emplace(band, column_pos.Rows);
    {
      const platform::ScopeExit moved([this, prepared = std::exchange(cur_band_, band)] {
        moving_columns_row_.reset();
        cur_band_ = prepared;
      });
      MoveToNextColumn(row_bottom - row_y);
    }
    aggregates_->PutRowBack();
    const int pasted = PreviewPages()->GetCurPosition();
    PreviewPages()->PasteObjects(CurX(), CurY());
    // Its texts reading the page show this one, in the boxes it was
    // placed with.
    RecalcStoredPageTexts(pasted, false);
    MoveEntries(entries, column_pos.Anchor, last_anchor, CurY() - from);
    NestUnderPageOutline(entries);
    // Those its first row's events added before it moved over a break
    // lie before that break's mark.
    const MovedRowAnchors& row_anchors = moved_row_anchors_;
    if (row_anchors.first < row_anchors.last && row_anchors.last <= column_pos.Anchor)
      MoveEntries({}, row_anchors.first, row_anchors.last, CurY() - from);
    while (!cells.empty() && cells.back()->Count() == 0) cells.pop_back();
    held_cells_.Hold(std::move(cells));
    PlaceHeldCells(CurX() - column_left, CurY() - from);
    SetCurY(CurY() + row_bottom - row_y);
  }
  if (band->CurColumn() >= band->Columns()) aggregates_->EndRowApart(band);
  if (band->Visible()) band->SetCurColumn(band->CurColumn() + 1);
  return true;
}

void TqvxEngine::EndDataColumns(TqvxDataBand* band, const TqvxStoreMark& column_pos, Extended row_y, int ending) {
  // The last row of columns ended (and moved on whole, if it did): no row
  // is under way, and its mark and top are stale. Ended again below the
  // page's end, it would move on once more, taking the new page's outline
  // entry with it.
  if (band->Columns() > 1 && band->CurColumn() == 1 && band->MaxY == 0) return;
  // Inner groups first: a footer printing after the row of columns is of
  // its group and of those around it.
  std::vector<TqvxBand*> ended;
  platform::TList* groups = band->Group != nullptr ? band->Group->SubBands() : nullptr;
  for (int i = groups != nullptr ? groups->Count() - 1 : -1; i >= ending; --i) {
    TqvxGroupHeader* group = GroupAt(band->Group, i);
    // A footer hidden in the design prints nothing of its group here
    // (its events may still show it once it is output).
    if (GroupFooterPrints(group, band) && BandChainShows(group->Footer)) break;
    ended.push_back(group);
  }
  band->SetCurColumn(band->Columns());
  NextDataColumn(band, column_pos, row_y, &ended);
  // A hidden row takes no column: the next row would go on in this one,
  // with its marks from where the row of columns began.
  if (band->Columns() > 1 && band->CurColumn() == band->Columns()) band->SetCurColumn(1);
}

void TqvxEngine::NoteRowShown(const TqvxDataBand* band) {
  std::vector<ShownRow>& rows = shown_rows_[band];
  // A footer at a break goes back to the last row shown before the block
  // that moves (or before the band's row of columns) began: no row before
  // that one is asked for.
  if (band->Columns() < 2 || band->CurColumn() <= 1) {
    const int since = keeping_ ? keeps_[keep_base_].rows : rows_shown_;
    const auto last_before =
        std::find_if(rows.rbegin(), rows.rend(), [since](const ShownRow& row) { return row.serial < since; });
    if (last_before != rows.rend()) rows.erase(rows.begin(), std::prev(last_before.base()));
  }
  rows.push_back({rows_shown_, band->DataSet()->RecNo()});
  // The rows of a subreport printed on a band (a page footer's, also as
  // the footers are measured) are no rows of the blocks around it.
  if (output_to_ == nullptr) ++rows_shown_;
}

void TqvxEngine::NotifyObjects(TqvxBand* band) {
  platform::TList* list = NotifyList();
  for (int i = 0; i < list->Count(); ++i) static_cast<TqvxComponent*>(list->Items(i))->OnNotify(band);
}

// Every text starts each pass with no last value, also those of bands no
// data band resets (a row's child).
void TqvxEngine::ForgetSuppressedValues(TqvxReport* report) {
  platform::TList* all = report->AllObjects();
  for (int i = 0; i < all->Count(); ++i) {
    if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(static_cast<TqvxComponent*>(all->Items(i))))
      memo->ResetSuppress();
  }
}

void TqvxEngine::ResetSuppressValues(TqvxBand* band) {
  for (int i = 0; i < band->ObjectCount(); ++i) {
    if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(band->ObjectAt(i))) memo->ResetSuppress();
  }
}

void TqvxEngine::AddToHeaderList(TqvxBand* band, int at) {
  AddReprinted(header_list_, band);
  header_list_.MoveLastTo(band, at);
}

int TqvxEngine::RemoveFromHeaderList(TqvxBand* band) { return band != nullptr ? header_list_.RemoveItem(band) : -1; }

void TqvxEngine::AddToVHeaderList(TqvxBand* band) { AddReprinted(v_header_list_, band); }

void TqvxEngine::AddReprinted(TqvxHeaderList& list, TqvxBand* band) {
  auto* header = platform::ClassCast<TqvxHeader>(band);
  auto* group = platform::ClassCast<TqvxGroupHeader>(band);
  if ((header != nullptr && header->ReprintOnNewPage()) || (group != nullptr && group->ReprintOnNewPage())) {
    list.AddItem(band, page_cur_x_);
    TqvxHeaderListItem* item = list.ItemAt(list.Count() - 1);
    // A group header travels inside the block it printed in.
    if (keeping_ && header == nullptr) item->ListForBlock(keeps_.back().serial);
    item->Line = CurLine();
    item->LineThrough = CurLineThrough();
  }
}

void TqvxEngine::RemoveFromVHeaderList(TqvxBand* band) {
  if (band != nullptr) v_header_list_.RemoveItem(band);
}

void TqvxEngine::StartNextColumn() {
  SetCurColumn(CurColumn() + 1);
  const Extended x = ColumnOffset(CurColumn());
  // The page column's own left: a subreport's output lies right of it.
  room_.SetColumn(x, room_.ColumnTop());
  SetCurY(room_.ColumnTop());
  // Opened by a subreport beside this one, it holds the headers that one
  // reprinted already: output goes on below them.
  std::set<const TqvxBand*>* reprinted = nullptr;
  bool reopened = false;
  if (side_by_side_ != nullptr) {
    const auto [opened, added] = side_by_side_->opened.try_emplace({PreviewPages()->CurPage(), CurColumn()});
    reprinted = &opened->second;
    reopened = !added && side_by_side_->again;
    if (!reopened) reprinted->clear();
  }
  if (!reopened) column_opened_ = {PreviewPages()->CurPage(), CurColumn(), PreviewPages()->GetCurPosition(), 0};
  const platform::ScopeExit opened([this, reopened] {
    if (!reopened) column_opened_.after = PreviewPages()->GetCurPosition();
  });
  for (int i = 0; i < header_list_.Count(); ++i) {
    TqvxHeaderListItem* item = header_list_.ItemAt(i);
    SetCurX(item->Left + x);
    TqvxBand* band = ColumnReprint(*item);
    if (band == nullptr) continue;
    RowsBack row(item->Rows, item->RowsBefore);
    const platform::ScopeExit row_back([&row] { row.Forward(); });
    for (TqvxBand* b = band; b != nullptr;) {
      b->SetOverflow(true);
      PrepareBand(b);
      if (b->Visible()) {
        b->SetLeft(CurX());
        b->SetTop(CurY());
        if (reprinted == nullptr || reprinted->insert(b).second) PreviewPages()->AddObject(b);
        // Reprinted again after a break, it takes at least this again.
        if (platform::ClassCast<TqvxGroupHeader>(b) != nullptr || platform::ClassCast<TqvxHeader>(b) != nullptr)
          printed_headers_[b] = b->Height();
        SetCurY(CurY() + b->Height());
      }
      FinishBand(b);
      b->SetOverflow(false);
      b = b->Visible() || b->PrintChildIfInvisible() ? b->Child() : nullptr;
    }
  }
  SetCurX(page_cur_x_ + x);
}

Extended TqvxEngine::ColumnFooterTop() const {
  // Below every column of a row of columns under way, not at the top of
  // the row (where output goes on in its next column).
  Extended y = CurY();
  for (const TqvxDataBand* band : columns_bands_) y = std::max(y, band->MaxY);
  // Nor over the foot of a band whose subreport beside it goes on from
  // above its bottom (unless the band moved on meanwhile).
  for (const BandEnd& end : subreports_of_)
    if (end.page == PreviewPages()->CurPage() && end.column == CurColumn())
      y = std::max(y, std::min(end.bottom, PreviewPages()->GetLastY(room_.ColumnLeft())));
  return y;
}

void TqvxEngine::ShowColumnFooter() {
  TqvxBand* footer = FindBand(TqvxColumnFooter::StaticClass());
  if (footer == nullptr) return;
  // A subreport beside this one ended the column already.
  if (side_by_side_ != nullptr && !side_by_side_->ended.emplace(PreviewPages()->CurPage(), CurColumn()).second &&
      side_by_side_->again)
    return;
  // The pages vertical bands ran over from this one get it at the same place.
  const int page = PreviewPages()->CurPage();
  Extended y = ColumnFooterTop();
  // A gap a script left past the room ends there: the footer prints in its
  // own room, not over the page footer or past the paper.
  if (room_.Past(y)) y = room_.Bottom();
  // The rows of the subreports printed on it count where it prints, not
  // with a row or block moving on over this break.
  const bool holds = !measuring_ && output_to_ == nullptr && PrintsSubreportOnIt(footer);
  for (int p = page; p <= page + v_pages_over_; ++p) {
    PreviewPages()->SetCurPage(p);
    SetCurY(y);
    // On the pages to the right it shows its page's rows again: they
    // count once, on its page, those of its last showing (once every
    // showing has shown its page's totals).
    const bool repeated = p > page;
    const bool hold = holds || repeated;
    if (hold) aggregates_->HoldRows(footer);
    const platform::ScopeExit drop([this, footer, hold] {
      if (hold) aggregates_->DropHeldRows(footer);
    });
    PrepareBand(footer);
    TqvxPlacement placed;
    if (footer->Visible()) {
      // At its page column's left, also when output stood in a later
      // column of a band of columns.
      footer->SetLeft(room_.ColumnLeft());
      footer->SetTop(CurY());
      NotePrintedFooter(footer);
      placed = {PreviewPages()->CurPage(), CurY()};
      if (p == page + v_pages_over_) aggregates_->PlaceHeldRowsBelow(footer);
      PreviewPages()->AddObject(footer);
      SetCurY(CurY() + footer->Height());
    }
    FinishBand(footer);
    AddParentOutline(footer, placed);
  }
  PreviewPages()->SetCurPage(page);
  aggregates_->Reset(footer);
}

// --- subreports ----------------------------------------------------------------------

Extended TqvxEngine::ShowSubreportsOnParent(TqvxBand* band) {
  parent_outlines_.erase(band);
  // A band printed on its parent's band collects its own subreports' rows
  // too; the outer collection goes on after them.
  TqvxNullBand* const outer_output = output_to_;
  std::vector<TqvxParentOutlineStep> outer_outline = std::exchange(collected_outline_, {});
  // A band holding its vertical cells already counts its own objects.
  if (band->OriginalObjectsCount < 0) band->OriginalObjectsCount = band->ObjectCount();
  const size_t held_tags = aggregates_->HeldTags();
  auto collector = std::make_unique<TqvxNullBand>(nullptr);
  output_to_ = collector.get();
  const Extended saved_page_x = page_cur_x_;
  // The band (a footer printed at a row's break) leaves the row its line.
  const int32_t saved_line = CurLine();
  const int32_t saved_line_through = CurLineThrough();
  {
    const PlaceBack place_back(*this);
    const platform::ScopeExit restore([=, this] {
      page_cur_x_ = saved_page_x;
      output_to_ = outer_output;
      SetCurLine(saved_line);
      SetCurLineThrough(saved_line_through);
    });
    for (int i = 0; i < band->OriginalObjectsCount; ++i) {
      auto* subreport = platform::ClassCast<TqvxSubreport>(band->ObjectAt(i));
      if (subreport == nullptr || !subreport->Visible() || !subreport->PrintOnParent() || subreport->Page() == nullptr)
        continue;
      page_cur_x_ = saved_page_x + subreport->Left();
      SetCurX(subreport->Left());
      SetCurY(subreport->Top());
      RunPage(subreport->Page());
    }
  }
  // Every collected view joins the band at its place there; an outline
  // entry follows the top view of its copy.
  struct TopView {
    int Index = -1;
    Extended Top = 0;
  };
  std::vector<TopView> top_views(static_cast<size_t>(collector->ObjectCount()));
  Extended bottom = 0;
  for (int i = 0; i < collector->ObjectCount(); ++i) {
    auto* copy = static_cast<TqvxBand*>(collector->ObjectAt(i));
    while (copy->ObjectCount() > 0) {
      TqvxComponent* object = copy->ObjectAt(0);
      auto* view = platform::ClassCast<TqvxView>(object);
      if (view == nullptr || platform::ClassCast<TqvxSubreport>(object) != nullptr) {
        delete object;
        continue;
      }
      view->SetLeft(view->Left() + copy->Left());
      view->SetTop(view->Top() + copy->Top());
      bottom = std::max(bottom, view->Top() + view->Height());
      view->SetParentFont(false);
      if (auto* stretcheable = platform::ClassCast<TqvxStretcheable>(view)) stretcheable->SetStretchMode(smDontStretch);
      TopView& top_view = top_views[static_cast<size_t>(i)];
      if (top_view.Index < 0 || view->Top() < top_view.Top) top_view = {band->Objects()->Count(), view->Top()};
      view->SetParent(band);
    }
  }
  for (TqvxParentOutlineStep& step : collected_outline_) {
    if (step.Object >= 0 && step.Object < static_cast<int>(top_views.size()))
      step.Object = top_views[static_cast<size_t>(step.Object)].Index;
  }
  if (!collected_outline_.empty()) parent_outlines_[band] = std::exchange(collected_outline_, {});
  collected_outline_ = std::move(outer_outline);
  // The held rows of a copy belong to its top view.
  aggregates_->RetagHeldRows(held_tags, [&top_views](int tag) {
    return tag >= 0 && tag < static_cast<int>(top_views.size()) ? top_views[static_cast<size_t>(tag)].Index : -1;
  });
  return bottom;
}

void TqvxEngine::ShowSubreports(TqvxBand* band, std::optional<Extended> below, const TqvxSubreportTops* tops,
                                bool split) {
  const int saved_page = PreviewPages()->CurPage();
  const int saved_column = CurColumn();
  const Extended saved_x = CurX();
  const Extended saved_y = CurY();
  const Extended saved_page_x = page_cur_x_;
  // The subreports' bands are ordinary output even under a band printed
  // while a page opens (the title).
  const platform::ScopeExit flags([this, add_page = call_from_add_page_, p_header = call_from_p_header_] {
    call_from_add_page_ = add_page;
    call_from_p_header_ = p_header;
  });
  call_from_add_page_ = false;
  call_from_p_header_ = false;
  // A row of a band of columns has its subreports in its own column (the
  // one it printed in, which it may have moved to); the last part of a
  // split one is in the band's first.
  auto* data = platform::ClassCast<TqvxDataBand>(band);
  const Extended band_column_x = data != nullptr && data->Columns() > 1 && !split ? data->ColumnLeft() : 0;
  // The outermost run keeps the record; those of its subreports' own rows
  // add to it.
  const bool outermost = side_by_side_ == nullptr;
  if (outermost) side_by_side_ = std::make_unique<SideBySideRun>();
  const platform::ScopeExit run_ends([this, outermost] {
    if (outermost) side_by_side_.reset();
  });
  subreports_of_.push_back({saved_page, saved_column, saved_y});
  const platform::ScopeExit band_ends([this] { subreports_of_.pop_back(); });
  bool ran = false;
  int end_page = saved_page;
  int end_column = saved_column;
  Extended end_y = saved_y;
  // The page column's room each begins in, and the one output goes on in.
  const std::pair<Extended, Extended> saved_room{room_.ColumnLeft(), room_.ColumnTop()};
  std::pair<Extended, Extended> end_room = saved_room;
  // So for the outline: each adds its entries under the band's, the run
  // goes on where the furthest left it.
  TqvxCustomOutline* const outline = PreviewPages()->Outline();
  const OutlinePlace saved_outline{outline != nullptr ? outline->CurItem() : nullptr, outline_bands_};
  OutlinePlace end_outline = saved_outline;
  for (int i = 0; i < band->ObjectCount(); ++i) {
    auto* subreport = platform::ClassCast<TqvxSubreport>(band->ObjectAt(i));
    if (subreport == nullptr || !subreport->Visible() || subreport->PrintOnParent() || subreport->Page() == nullptr)
      continue;
    PreviewPages()->SetCurPage(saved_page);
    SetCurColumn(saved_column);
    room_.SetColumn(saved_room.first, saved_room.second);
    if (ran) RestoreOutlinePlace(saved_outline);
    const platform::ScopeExit again_back([this, again = side_by_side_->again] { side_by_side_->again = again; });
    side_by_side_->again = side_by_side_->again || ran;
    page_cur_x_ = saved_page_x + subreport->Left();
    SetCurX(saved_x + band_column_x + subreport->Left());
    const platform::ScopeExit width_back([this, width = band_column_width_, right = subreport_right_] {
      band_column_width_ = width;
      subreport_right_ = right;
    });
    // (From the page column's left: the subreports go on in the next one
    // as far right of it.)
    if (const std::optional<Extended> next = NextSubreportLeft(band, subreport))
      subreport_right_ = std::min(subreport_right_.value_or(std::numeric_limits<Extended>::infinity()),
                                  CurX() - subreport->Left() + *next - room_.ColumnLeft());
    // (A subreport of a band under a row has the room left right of it.)
    if (data != nullptr && data->Columns() > 1) {
      band_column_width_ = std::max<Extended>(data->EffectiveColumnWidth() - subreport->Left(), 0);
    } else if (band_column_width_) {
      band_column_width_ = std::max<Extended>(*band_column_width_ - subreport->Left(), 0);
    }
    if (below) {
      SetCurY(std::max(band->Top() + subreport->Top(), *below));
    } else if (split) {
      // Where the whole row would end: above it lie the last part's
      // objects and the headers reprinted over it.
      SetCurY(saved_y);
    } else {
      Extended top = subreport->Top();
      if (tops != nullptr) {
        if (auto it = tops->find(subreport); it != tops->end()) top = it->second;
      }
      // Not above the column's top: a band split over pages ends on the
      // last, lower than its full height.
      SetCurY(std::max(saved_y - band->StretchedHeight + top, room_.ColumnTop()));
    }
    RunPage(subreport->Page());
    // The report goes on below the band too when its subreports end above
    // its bottom.
    const int page = PreviewPages()->CurPage();
    if (page > end_page || (page == end_page && CurColumn() > end_column) ||
        (page == end_page && CurColumn() == end_column && CurY() > end_y)) {
      end_page = page;
      end_column = CurColumn();
      end_y = CurY();
      end_room = {room_.ColumnLeft(), room_.ColumnTop()};
      end_outline = {outline != nullptr ? outline->CurItem() : nullptr, outline_bands_};
    }
    ran = true;
  }
  if (!ran) return;
  PreviewPages()->SetCurPage(end_page);
  SetCurColumn(end_column);
  room_.SetColumn(end_room.first, end_room.second);
  RestoreOutlinePlace(end_outline);
  // Rows collected onto a parent band lie relative to it, in no page
  // column: the column's offset is not theirs. Subreports that ended in the
  // column they began in leave it as it was (the column of a band of
  // columns' row, which a subreport inside them went on from).
  if (output_to_ != nullptr || (end_page == saved_page && end_column == saved_column)) {
    SetCurX(saved_x);
  } else {
    SetCurX(saved_page_x + (end_column > 1 ? ColumnOffset(end_column) : Extended{0}));
  }
  SetCurY(end_y);
  page_cur_x_ = saved_page_x;
}

// --- outline -------------------------------------------------------------------------

void TqvxEngine::OutlineRoot() {
  outline_bands_.clear();
  if (TqvxCustomOutline* outline = PreviewPages()->Outline()) outline->LevelRoot();
}

void TqvxEngine::AddPageOutline(const std::vector<TqvxXMLItem*>& moved, size_t carried, size_t restarted,
                                Extended top, const std::vector<TqvxXMLItem*>& went_on) {
  if (page_->OutlineText().empty()) return;
  TqvxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr) return;
  // How many entries up from `item` (itself the first) the first moved
  // entry is: none outside them.
  const auto steps_in = [](const std::vector<TqvxXMLItem*>& entries, TqvxXMLItem* item) -> std::optional<size_t> {
    for (size_t steps = 1; item != nullptr; item = item->Parent(), ++steps)
      if (std::find(entries.begin(), entries.end(), item) != entries.end()) return steps;
    return std::nullopt;
  };
  // The entries that went on above the block lie on the page as it does
  // (those inside it go with it): they left their row's entry, on the
  // page before.
  std::vector<TqvxXMLItem*> nested;
  for (TqvxXMLItem* item : went_on)
    if (!steps_in(moved, item)) nested.push_back(item);
  nested.insert(nested.end(), moved.begin(), moved.end());
  const auto steps_to_moved = [&](TqvxXMLItem* item) { return steps_in(nested, item); };
  // A carried block whose mark lies outside the moved entries holds the
  // last of them (none, when the moved block had none yet): it marks them
  // again under the page's entry, else the page's own would be taken for
  // one of its entries and move with it.
  std::vector<std::pair<size_t, size_t>> remarked;
  for (size_t i = carried; i < std::min(restarted, keeps_.size()); ++i) {
    const TqvxOutlineMark& mark = keeps_[i].mark.Outline;
    if (mark.Item != nullptr && !steps_to_moved(mark.Item))
      remarked.emplace_back(i, std::min(qvxOutlineSince(mark).size(), moved.size()));
  }
  // So do the kept group headers the block took along (`PasteKeepBlock`).
  std::optional<size_t> headers_remarked;
  if (kept_headers_ && kept_headers_->breaks == breaks_) {
    const TqvxOutlineMark& mark = kept_headers_->mark.Outline;
    if (mark.Item != nullptr && !steps_to_moved(mark.Item))
      headers_remarked = std::min(qvxOutlineSince(mark).size(), moved.size());
  }
  // And the rows begun in it (`PasteKeepBlock`).
  std::vector<std::pair<TqvxStoreMark*, size_t>> rows_remarked;
  for (const RowStart& row : row_starts_) {
    const TqvxOutlineMark& mark = row.mark->Outline;
    if (*row.breaks == breaks_ && mark.Item != nullptr && !steps_to_moved(mark.Item))
      rows_remarked.emplace_back(row.mark, std::min(qvxOutlineSince(mark).size(), moved.size()));
  }
  // The page's entry holds what follows on it: bands begun on the page
  // before keep their entries there, and going up from them stops at it.
  TqvxXMLItem* current = outline->CurItem();
  // A subreport beside another reopening a page goes on under its entry.
  TqvxXMLItem* reopened = nullptr;
  if (side_by_side_ != nullptr) {
    const std::map<int, TqvxXMLItem*>& entries = side_by_side_->page_entries;
    if (auto entry = entries.find(PreviewPages()->CurPage()); entry != entries.end()) reopened = entry->second;
  }
  if (reopened != nullptr) {
    outline->SetCurItem(reopened);
  } else {
    outline->LevelRoot();
    outline->AddItem(platform::VarToStr(Report()->Calc(page_->OutlineText())), static_cast<int>(platform::Round(top)));
    if (side_by_side_ != nullptr) side_by_side_->page_entries[PreviewPages()->CurPage()] = outline->CurItem();
  }
  // A block moved onto the page holds the entries of the bands it began,
  // still open: the run goes on inside them.
  const std::optional<size_t> open = steps_to_moved(current);
  TqvxXMLItem* page_entry = outline->CurItem();
  for (TqvxXMLItem* item : nested) page_entry->AddItem(item);
  for (const auto& [level, entries] : remarked)
    keeps_[level].mark.Outline = {page_entry, page_entry->Count() - static_cast<int>(entries)};
  if (headers_remarked)
    kept_headers_->mark.Outline = {page_entry, page_entry->Count() - static_cast<int>(*headers_remarked)};
  for (const auto& [row, entries] : rows_remarked)
    row->Outline = {page_entry, page_entry->Count() - static_cast<int>(entries)};
  if (open && *open <= outline_bands_.size()) {
    outline_bands_.erase(outline_bands_.begin(), outline_bands_.end() - static_cast<std::ptrdiff_t>(*open));
    outline->SetCurItem(current);
  } else {
    outline_bands_.clear();
  }
  // A row of columns going on from the break marks its entries from here:
  // moved on whole, it would take the page's entry along.
  resume_position_.Outline = qvxOutlineMark(outline);
}

void TqvxEngine::RestoreOutlinePlace(const OutlinePlace& place) {
  outline_bands_ = place.bands;
  TqvxCustomOutline* outline = PreviewPages()->Outline();
  if (outline != nullptr && place.item != nullptr) outline->SetCurItem(place.item);
}

void TqvxEngine::DropUnusedPageOutline() {
  TqvxXMLItem* const entry = std::exchange(previous_page_entry_, {}).entry;
  // The entries of a block that moved on went under the new page's.
  if (entry != nullptr && entry->Count() == 0) delete entry;
}

void TqvxEngine::NestUnderPageOutline(const std::vector<TqvxXMLItem*>& moved) {
  if (moved.empty() || page_->OutlineText().empty()) return;
  TqvxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr || outline->CurItem() == nullptr) return;
  // The entry at the root above an item: its page's.
  const auto page_entry = [](TqvxXMLItem* item) {
    while (item->Parent() != nullptr && item->Parent()->Name() == u"item") item = item->Parent();
    return item;
  };
  TqvxXMLItem* page = page_entry(outline->CurItem());
  if (page->Name() != u"item" || page_entry(moved.front()) == page) return;
  // Pages' entries stay at the root.
  for (TqvxXMLItem* item : moved)
    if (page_entry(item) != item) page->AddItem(item);
}

}  // namespace report
