// The band engine's vertical bands: the cells a row runs onto the pages
// to the right of its page, those pages opened and the cells held for
// them placed.
#include "report/engine/engine.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/math.h"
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

namespace {

// Where a row lies in its page column: a band of columns' row in its own
// column.
Extended OwnColumnLeft(const TqvxBand* band) {
  const auto* data = dynamic_cast<const TqvxDataBand*>(band);
  return data != nullptr ? data->ColumnLeft() : Extended{0};
}

// Where a row's cells begin in it: where the page's vertical bands are
// designed.
Extended VerticalBandsLeft(TqvxReportPage* page) {
  std::optional<Extended> left;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    auto* band = platform::ClassCast<TqvxBand>(page->ObjectAt(i));
    if (band != nullptr && band->Vertical()) left = std::min(left.value_or(band->Left()), band->Left());
  }
  return std::max(left.value_or(0), Extended{0});
}

}  // namespace

// --- vertical bands ------------------------------------------------------------------

void TqvxEngine::RunVerticalBands(TqvxBand* band) {
  v_master_band_ = band;
  const platform::ScopeExit cells_done([this, outer = std::exchange(laying_out_cells_, true)] {
    laying_out_cells_ = outer;
  });
  // What subreports printed on the band follows its cells.
  if (band->OriginalObjectsCount < 0) band->OriginalObjectsCount = band->ObjectCount();
  std::vector<TqvxComponent*> printed_on;
  while (band->ObjectCount() > band->OriginalObjectsCount) {
    printed_on.insert(printed_on.begin(), band->ObjectAt(band->ObjectCount() - 1));
    printed_on.front()->SetParent(nullptr);
  }
  const platform::ScopeExit rejoin([band, &printed_on] {
    for (TqvxComponent* object : printed_on) object->SetParent(band);
  });
  const int saved_page = PreviewPages()->CurPage();
  v_header_list_.Clear();
  v_page_list_.clear();
  v_page_list_.push_back(0);
  cell_page_texts_.clear();
  SetCurVColumn(0);
  const Extended saved_x = CurX();
  v_left_ = saved_x + OwnColumnLeft(band);
  // The cells stay in the row's page column, and in its band column.
  v_right_ = room_.ColumnRight(PageWidth());
  if (const auto* data = platform::ClassCast<TqvxDataBand>(band); data != nullptr && data->Columns() > 1)
    v_right_ = std::min(v_right_, v_left_ + data->EffectiveColumnWidth());
  // So do those of a band under a row of a band of columns (its details).
  if (band_column_width_) v_right_ = std::min(v_right_, v_left_ + *band_column_width_);
  const int32_t line = CurLine();
  const int32_t line_through = CurLineThrough();
  auto* bands_page = platform::ClassCast<TqvxReportPage>(band->Page());
  if (bands_page == nullptr) bands_page = page_;
  SetCurX(VerticalBandsLeft(bands_page));
  ShowVerticalBands(bands_page->VSubBands());
  // The cells grow with their text as the row's objects did, and a
  // stretched row with them.
  for (int i = band->OriginalObjectsCount; i < band->ObjectCount(); ++i) {
    auto* cell = platform::ClassCast<TqvxStretcheable>(band->ObjectAt(i));
    if (cell == nullptr || !cell->Visible() || cell->StretchMode() == smDontStretch) continue;
    cell->SetHeight(std::max(cell->Height(), cell->CalcHeight()));
    if (band->Stretched()) band->SetHeight(std::max(band->Height(), cell->Top() + cell->Height()));
  }
  v_page_list_.push_back(band->ObjectCount());
  // The outline entries of rows printed on the band follow their objects,
  // now behind the cells, and so do their held rows.
  const int cells = band->ObjectCount() - band->OriginalObjectsCount;
  if (auto steps = parent_outlines_.find(band); steps != parent_outlines_.end()) {
    for (TqvxParentOutlineStep& step : steps->second)
      if (step.Object >= band->OriginalObjectsCount) step.Object += cells;
  }
  aggregates_->ShiftHeldRows(band->OriginalObjectsCount, cells);
  PreviewPages()->SetCurPage(saved_page);
  PreviewPages()->SetAddPageAction(apAdd);
  SetCurX(saved_x);
  // The band itself is calculated with its own row's numbers.
  SetCurLine(line);
  SetCurLineThrough(line_through);
}

void TqvxEngine::ShowVerticalBands(platform::TList* list) {
  for (int index = 0; index < list->Count(); ++index) {
    auto* b = static_cast<TqvxDataBand*>(list->Items(index));
    TqvxDataSet* data_set = StartRows(b);
    if (data_set == nullptr) continue;
    bool first = true;
    while (!data_set->Eof()) {
      if (first) {
        ShowBand(b->Header);
        AddToVHeaderList(b->Header);
      }
      if (b->Group != nullptr) {
        if (first) {
          InitGroups(b, b->Group, true, 0);
        } else {
          CheckGroups(b, b->Group, 0, {}, 0);
        }
      }
      first = false;
      SetCurLine(b->LineN);
      SetCurLineThrough(b->LineThrough);
      ShowBand(b);
      NotifyObjects(b);
      ++b->LineN;
      ++b->LineThrough;
      ShowVerticalBands(b->SubBands());
      if (b->FooterAfterEach()) ShowBand(b->Footer);
      if (!NextRow(b)) break;
    }
    // The footers see the last row shown: after RowCount rows the dataset
    // stands on the next.
    RowsBack last_row(first ? nullptr : data_set, data_set->Eof() ? 0 : 1);
    if (b->Group != nullptr) ShowGroupFooters(b->Group, 0, b);
    if (!first) {
      RemoveFromVHeaderList(b->Header);
      if (!b->FooterAfterEach()) ShowBand(b->Footer);
    }
    last_row.Forward();
  }
}

void TqvxEngine::ShowVerticalBand(TqvxBand* band) {
  TqvxBand* master = v_master_band_;
  if (master == nullptr) return;
  TqvxReport* report = Report();
  const bool is_data = platform::ClassCast<TqvxDataBand>(band) != nullptr;
  const bool is_footer = platform::ClassCast<TqvxFooter>(band) != nullptr || platform::ClassCast<TqvxGroupFooter>(band) != nullptr;
  if (is_data) SetCurVColumn(CurVColumn() + 1);
  cur_band_ = is_footer ? band : master;
  report->SetCurObject(band->Name());
  band->BeforePrint();
  report->DoBeforePrint(band);
  if (band->Visible()) {
    // The cells start where the vertical bands are designed in the master
    // band (in its page and band column), and at its left on the pages to
    // the right; one that no page has room for stays where it is. A master
    // printed on its parent's band has no pages to its right: its cells go
    // on beside the ones before (at its left they lay over its texts).
    const Extended right = v_left_ + CurX() + band->Width();
    const Extended end = page_->EndlessWidth() ? PageWidth() : v_right_;
    if (TqvxRoom::Below(right, end) && TqvxRoom::Below(CurX(), 0)) {
      if (page_->EndlessWidth()) {
        SetPageWidth(std::max(PageWidth() + band->Width(), right));
      } else if (output_to_ == nullptr) {
        // The page to the right opens when a part of the row holding
        // these cells prints: one opened now stayed behind empty when the
        // row moved on (a kept block, or a split row whose first parts
        // held nothing).
        if (PreviewPages()->CurPage() + 1 < PreviewPages()->Count())
          PreviewPages()->SetCurPage(PreviewPages()->CurPage() + 1);
        SetCurX(0);
        v_page_list_.push_back(master->ObjectCount());
        const int32_t line = CurLine();
        const int32_t line_through = CurLineThrough();
        for (int i = 0; i < v_header_list_.Count(); ++i) {
          const TqvxHeaderListItem* item = v_header_list_.ItemAt(i);
          SetCurLine(item->Line);
          SetCurLineThrough(item->LineThrough);
          ShowVerticalBand(item->Band);
        }
        SetCurLine(line);
        SetCurLineThrough(line_through);
      }
    }
    for (int i = 0; i < band->ObjectCount(); ++i) {
      auto* object = platform::ClassCast<TqvxReportComponent>(band->ObjectAt(i));
      if (object == nullptr || object->OriginalBand() != master) continue;
      report->SetCurObject(object->Name());
      object->BeforePrint();
      report->DoBeforePrint(object);
      const int page_reads = report->PageReads();
      object->GetData();
      // (What its OnAfterData event makes of it stays.)
      auto* view = object->OnAfterData().empty() ? platform::ClassCast<TqvxView>(object) : nullptr;
      if (report->PageReads() == page_reads) view = nullptr;
      report->DoNotifyEvent(object, object->OnAfterData());
      auto* copy = static_cast<TqvxComponent*>(platform::CreateComponent(object->ClassType(), nullptr));
      copy->Assign(object);
      // A highlight's Assign leaves Active: the cell shows the one calculated.
      if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(object))
        static_cast<TqvxCustomMemoView*>(copy)->Highlight()->SetActive(memo->Highlight()->Active());
      copy->SetAliasName(object->AliasName());
      copy->SetOriginalComponent(object->OriginalComponent());
      copy->SetLeft(copy->Left() + CurX());
      copy->SetParent(master);
      if (view != nullptr) NoteCellPageTexts(view, copy);
      object->AfterPrint();
    }
    SetCurX(CurX() + band->Width());
  }
  report->DoAfterPrint(band);
  band->AfterPrint();
  if (is_data) aggregates_->AddValue(master, CurVColumn());
  if (is_footer) aggregates_->Reset(band);
}

void TqvxEngine::ShowMasterOverVerticalPages(TqvxBand* band) {
  const Extended saved_y = CurY();
  const Extended saved_x = CurX();
  const Extended column_left = room_.ColumnLeft();
  // On each page the band stays in its page column (and its own), as
  // other rows do.
  band->SetLeft(saved_x + OwnColumnLeft(band));
  std::vector<TqvxComponent*> objects;
  for (int i = 0; i < band->ObjectCount(); ++i) objects.push_back(band->ObjectAt(i));
  const platform::ScopeExit restore([&] { RestoreObjects(band, objects); });
  // Segment k holds the objects from entry k to entry k + 1 of the page list
  // (the first one the band's own objects too).
  const size_t segments = v_page_list_.size() > 0 ? v_page_list_.size() - 1 : 0;
  // A kept block may still move: the cells it runs onto the pages to the
  // right wait until it has its place (written at once, they stayed
  // behind on the pages to the right of the page it left).
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  const bool hold = (keeping_ || hold_row_cells_) && store != nullptr;
  if (segments > 1 && !hold) v_pages_over_ = std::max(v_pages_over_, static_cast<int>(segments) - 1);
  // The pages to the right print the page header as the row's own page
  // does (the row lies at its top there too), and do not end that page.
  // The row's page goes on in its page column, with its own room.
  const PagesToTheRight home(*this);
  const platform::ScopeExit column([this, saved_column = CurColumn()] { SetCurColumn(saved_column); });
  for (size_t k = 0; k < segments; ++k) {
    band->Objects()->Clear();
    const int end = std::min(v_page_list_[k + 1], static_cast<int>(objects.size()));
    for (int i = v_page_list_[k]; i < end; ++i) band->Objects()->Add(objects[static_cast<size_t>(i)]);
    // What subreports printed on the band (after its cells) lies in its
    // own part, on the row's page.
    if (k == 0) {
      for (size_t i = static_cast<size_t>(std::max(v_page_list_.back(), 0)); i < objects.size(); ++i)
        band->Objects()->Add(objects[i]);
    }
    if (hold) {
      for (int i = 0; i < band->ObjectCount(); ++i) {
        const TqvxComponent* object = band->ObjectAt(i);
        const Extended right = band->Left() + object->Left() + object->Width();
        keep_cells_right_ = std::max(keep_cells_right_, right);
        for (size_t level = keep_base_; keeping_ && level < keeps_.size(); ++level)
          keeps_[level].cells_right = std::max(keeps_[level].cells_right, right - column_left);
      }
    }
    if (hold && k > 0) {
      const int position = store->GetCurPosition();
      store->AddObject(band);
      // Its cells read the page they are placed on.
      NoteStoredPageTexts(band, position);
      store->TakeObjects(position, held_cells_.OnPage(k - 1));
    } else {
      const int position = PreviewPages()->GetCurPosition();
      PreviewPages()->AddObject(band);
      // The row's own part moves with a kept block: its texts read the
      // page it goes to. Cells on a page to the right calculated before
      // that page opened read it now.
      if (k == 0) {
        NoteStoredPageTexts(band, position);
      } else {
        RecalcCellPageTexts(band, position);
      }
    }
    if (k + 1 == segments) {
      // The last page the bands ran over gets its footer as the others.
      if (segments > 1) EndPage();
      break;
    }
    if (hold) continue;
    NewPageToTheRight();
    band->SetTop(saved_y);  // the row's place on the first page
  }
}

TqvxEngine::PagesToTheRight::PagesToTheRight(TqvxEngine& engine)
    : engine_(engine),
      home_(engine.PreviewPages()->CurPage()),
      x_(engine.CurX()),
      y_(engine.CurY()),
      home_room_(engine.room_),
      was_in_vertical_(std::exchange(engine.in_vertical_pages_, true)),
      was_home_(std::exchange(engine.v_home_page_, home_)) {
  engine.PreviewPages()->SetAddPageAction(apWriteOver);
}

TqvxEngine::PagesToTheRight::~PagesToTheRight() {
  engine_.room_ = home_room_;
  engine_.in_vertical_pages_ = was_in_vertical_;
  engine_.v_home_page_ = was_home_;
  engine_.PreviewPages()->SetCurPage(home_);
  engine_.SetCurY(y_);
  engine_.SetCurX(x_);
  engine_.PreviewPages()->SetAddPageAction(apAdd);
}

void TqvxEngine::NewPageToTheRight() {
  // A page to the right is no break of the row's page: a block kept
  // there goes on (it does not move onto that page), and the rows after
  // it go on where they were. The band under way stays so, not the last
  // header reprinted there (a break of the row's page would not reprint
  // that one).
  const platform::ScopeExit resume(
      [this, keeping = keeping_, base = keep_base_, keep_top = room_.KeepTop(), breaks = breaks_,
       position = resume_position_, y = resume_y_,
       dont_show = dont_show_headers_, band = cur_band_] {
        cur_band_ = band;
        keeping_ = keeping;
        keep_base_ = base;
        room_.Keep(keep_top);
        breaks_ = breaks;
        resume_position_ = position;
        resume_y_ = y;
        dont_show_headers_ = dont_show;
      });
  keeping_ = false;
  keep_base_ = keeps_.size();
  dont_show_headers_ = true;
  NewPage();
  ShowColumnHeaderToTheRight();
  const auto k = static_cast<size_t>(PreviewPages()->CurPage() - v_home_page_);
  if (k > v_pages_opened_.size()) v_pages_opened_.resize(k, PreviewPages()->GetCurPosition());
}

void TqvxEngine::ShowColumnHeaderToTheRight() {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  TqvxBand* header = FindBand(TqvxColumnHeader::StaticClass());
  if (store == nullptr || header == nullptr || CurColumn() <= 1) return;
  // The page opened with it atop its first column: the row's column has
  // it at the same height.
  const Extended left = page_cur_x_ + ColumnOffset(CurColumn());
  const std::vector<std::pair<Extended, Extended>> places = store->BandPlaces(header);
  if (places.empty()) return;
  for (const auto& [l, t] : places)
    if (TqvxRoom::Same(l, left)) return;
  const Extended top = places.front().second;
  const PlaceBack back(*this);
  SetCurY(top);
  for (TqvxBand* b = header; b != nullptr;) {
    b->SetOverflow(true);
    PrepareBand(b);
    if (b->Visible()) {
      b->SetLeft(left);
      b->SetTop(CurY());
      store->AddObject(b);
      SetCurY(CurY() + b->Height());
    }
    FinishBand(b);
    b->SetOverflow(false);
    b = b->Visible() || b->PrintChildIfInvisible() ? b->Child() : nullptr;
  }
}

void TqvxEngine::PlaceHeldCells(Extended dx, Extended dy) { PlaceCells(held_cells_.TakeAll(), dx, dy); }

std::vector<int> TqvxEngine::PlaceCells(const TqvxHeldCells::Pages& cells, Extended dx, Extended dy) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (cells.empty() || store == nullptr) return {};
  // The pages to the right opening leave this page's last band and its
  // footer's height as they were.
  const PagesToTheRight home(*this);
  const platform::ScopeExit restore(
      [this, last_band = last_band_on_page_, footer_height = prev_footer_height_] {
        last_band_on_page_ = last_band;
        prev_footer_height_ = footer_height;
      });
  std::vector<int> placed_at;
  for (const std::unique_ptr<TqvxXMLItem>& on_page : cells) {
    NewPageToTheRight();
    const int position = store->GetCurPosition();
    placed_at.push_back(position);
    store->PutObjects(*on_page, dx, dy);
    RecalcStoredPageTexts(position, false);
  }
  v_pages_over_ = std::max(v_pages_over_, static_cast<int>(cells.size()));
  return placed_at;
}

}  // namespace report
