// The band engine: the run from start to end, the passes, and the page
// geometry (room, footers measured). The page life cycle is engine_page.cpp.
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
#include "report/model/variables_writes.h"
#include "report/model/xml_document.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxEngine) {}

using platform::String;
using platform::Variant;
using engine_internal::LooseObjects;
using engine_internal::ThrowNoRoomOnEveryPage;

namespace {

// Whether a footer's height is known only as it prints: it stretches, or
// it grows with the rows of a subreport printed on it.
bool GrowsAsPrinted(const TqvxBand* band) { return band->Stretched() || PrintsSubreportOnIt(band); }

// Whether a stretched footer's height can change with the row: a text
// that grows, or rows of a subreport printed on it. Its events do not run
// while it is measured.
bool GrowsWithRows(const TqvxBand* band) {
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    auto* object = static_cast<TqvxComponent*>(band->Objects()->Items(i));
    auto* stretcheable = platform::ClassCast<TqvxStretcheable>(object);
    if (stretcheable != nullptr && stretcheable->StretchMode() != smDontStretch) return true;
    auto* subreport = platform::ClassCast<TqvxSubreport>(object);
    if (subreport != nullptr && subreport->PrintOnParent()) return true;
  }
  return false;
}

// What gives a stretched footer its height besides its objects' data:
// its own height and its objects' places, which an event of another band
// may change between rows.
void FooterShape(const TqvxBand* band, std::vector<Extended>& shape) {
  shape.clear();
  shape.push_back(band->Height());
  for (int i = 0; i < band->Objects()->Count(); ++i) {
    auto* object = static_cast<TqvxComponent*>(band->Objects()->Items(i));
    shape.insert(shape.end(), {object->Top(), object->Height(), object->Visible() ? Extended{1} : Extended{0}});
  }
}

// Subreports run inside one another at most so deep: deeper, the layout
// has a subreport that prints its own page (or one around it), which would
// nest without end.
constexpr int kMaxSubreportDepth = 32;
// A final pass that never comes out as the pages it read runs this many
// times at most: the last stays.
constexpr int kMaxFinalPasses = 4;

}  // namespace

void TqvxHeaderList::AddItem(TqvxBand* band, Extended left) {
  auto item = std::make_unique<TqvxHeaderListItem>();
  item->Band = band;
  item->Left = left;
  list_.push_back(std::move(item));
}

int TqvxHeaderList::RemoveItem(TqvxBand* band) {
  for (auto it = list_.begin(); it != list_.end(); ++it) {
    if ((*it)->Band == band) {
      const auto index = static_cast<int>(it - list_.begin());
      list_.erase(it);
      return index;
    }
  }
  return -1;
}

void TqvxHeaderList::MoveLastTo(const TqvxBand* band, int index) {
  if (index < 0 || index >= Count() - 1 || list_.back()->Band != band) return;
  std::rotate(list_.begin() + index, list_.end() - 1, list_.end());
}

TqvxEngine::TqvxEngine(TqvxReport* report)
    : TqvxCustomEngine(report), aggregates_(std::make_unique<TqvxAggregateList>(report)) {}

TqvxEngine::~TqvxEngine() = default;

// --- geometry ---------------------------------------------------------------------

TqvxBand* TqvxEngine::FindBand(TqvxBandClass band_class) const {
  return page_ != nullptr ? page_->FindBand(band_class) : nullptr;
}

void TqvxEngine::StartRoom() {
  room_.StartPage(TqvxCustomEngine::GetPageHeight(), page_->EndlessHeight(),
                  FindBand(TqvxColumnFooter::StaticClass()), FindBand(TqvxPageFooter::StaticClass()));
  room_.SetColumnWidth(page_->Columns() > 1 ? page_->ColumnWidth() * qv01cm : 0);
  const TqvxBand* overlay = FindBand(TqvxOverlay::StaticClass());
  if (overlay != nullptr && overlay->Visible()) room_.SetLeastHeight(overlay->Height());
}

void TqvxEngine::EnsureFootersFit() const {
  if (room_.Endless()) return;
  Extended room = 0;
  for (TqvxBandClass band_class : {TqvxColumnFooter::StaticClass(), TqvxPageFooter::StaticClass()}) {
    TqvxBand* band = FindBand(band_class);
    if (band == nullptr) continue;
    room += room_.FooterRoom(band);
    if (!room_.FitsPaper(0, room))
      ThrowNoRoomOnEveryPage(band);
  }
}

void TqvxEngine::EnsureRoomBelowHeaders(const TqvxBand* band, Extended top, Extended least) const {
  // Output past the paper on every fresh page. A part taller than the
  // paper itself has no room on any page, headers or not: it goes out
  // where it stands, as on paper of its own.
  if (room_.Shared(top) && room_.FitsPaper(0, least))
    throw platform::EInvalidOperation(u"Band " + band->Name() +
                                      u" does not fit on a page below the bands printed on every page");
}

void TqvxEngine::NotePrintedFooter(const TqvxBand* band) {
  if (GrowsAsPrinted(band)) room_.Printed(band, band->Height());
}

void TqvxEngine::MeasureFooters(bool for_row, bool reshaped_only) {
  const TqvxBandClass classes[] = {TqvxColumnFooter::StaticClass(), TqvxPageFooter::StaticClass()};
  for (size_t i = 0; i < std::size(classes); ++i) {
    TqvxBand* band = FindBand(classes[i]);
    if (band == nullptr || !GrowsAsPrinted(band)) continue;
    // Its objects' places alone give it the same height with every row,
    // until an event changes them.
    if (for_row && room_.WasMeasured(band)) {
      FooterShape(band, footer_shape_);
      const bool reshaped = footer_shape_ != measured_shapes_[i];
      if (!reshaped && (reshaped_only || !GrowsWithRows(band))) continue;
    } else if (reshaped_only) {
      continue;
    }
    FooterShape(band, measured_shapes_[i]);
    // Calculated from its objects' data alone: its events run once, when
    // it prints (run here too, a script's page counter counted twice).
    TqvxBand* const saved_band = cur_band_;
    const bool saved_first_band = is_first_band_;
    const Extended saved_row_y = save_cur_y_;
    measuring_ = true;
    const platform::ScopeExit reset([=, this] {
      measuring_ = false;
      cur_band_ = saved_band;
      is_first_band_ = saved_first_band;
      save_cur_y_ = saved_row_y;
    });
    PrepareBand(band);
    const Extended height = band->Height();
    FinishBand(band);
    room_.Measured(band, height);
  }
}

void TqvxEngine::AtLastPrintedRow(const std::function<void()>& show) {
  const auto [rows, back] = WaitingRows();
  RowsBack last_row(rows, back);
  // Measured with the data they print, what their events add is told
  // apart; the waiting row is measured again for its own place.
  if (last_row.Went()) MeasureFooters(true);
  show();
  if (!last_row.Went()) return;
  last_row.Forward();
  MeasureFooters(true);
}

std::pair<TqvxDataSet*, int> TqvxEngine::WaitingRows() const {
  TqvxBand* band = waiting_band_ != nullptr ? waiting_band_ : start_new_page_band_;
  if (moving_columns_row_) band = moving_columns_row_->first;
  if (band == nullptr) return {};
  auto* data = platform::ClassCast<TqvxDataBand>(band);
  // A group header waits with the first row of its group, a footer kept
  // with the last row (of its group) with that row.
  const bool footer = platform::ClassCast<TqvxFooter>(band) != nullptr ||
                      platform::ClassCast<TqvxGroupFooter>(band) != nullptr;
  if ((footer || platform::ClassCast<TqvxGroupHeader>(band) != nullptr) && band->Parent() != nullptr) {
    TqvxComponent* page = band->Parent();
    for (int i = 0; i < page->ObjectCount() && data == nullptr; ++i) {
      auto* rows = platform::ClassCast<TqvxDataBand>(page->ObjectAt(i));
      if (rows == nullptr) continue;
      if (footer && rows->Footer == band && rows->KeepFooter()) data = rows;
      if (rows->Group == nullptr) continue;
      platform::TList* groups = rows->Group->SubBands();
      for (int g = 0; g < groups->Count() && data == nullptr; ++g) {
        auto* group = static_cast<TqvxGroupHeader*>(groups->Items(g));
        const bool kept = rows->KeepFooter() || group->KeepTogether();
        if (footer ? group->Footer == band && kept : group == band) data = rows;
      }
    }
  }
  TqvxDataSet* rows = data != nullptr ? data->DataSet() : nullptr;
  // On its first row the dataset has none before it. Past its last row
  // only a row of columns ended by the end of the data, or a block kept
  // with the footers there, moves on.
  const bool past_end = rows != nullptr && rows->Eof();
  if (rows == nullptr || rows->RecNo() <= 0 || (past_end && !moving_columns_row_ && !keeping_)) return {};
  // The rows shown since the block that moves (or the row of columns)
  // began go along.
  const int moving_from = moving_columns_row_ ? moving_columns_row_->second
                          : keeping_          ? keeps_[keep_base_].first_row
                                              : rows_shown_;
  const auto shown = shown_rows_.find(data);
  if (shown != shown_rows_.end() && !shown->second.empty()) {
    // Past the end the dataset stands on the last row read (hidden rows
    // too), or as far back from it as it went since.
    int current = rows->RecNo();
    if (past_end) {
      const auto read = last_read_.find(data);
      current = read != last_read_.end() ? read->second.first - (read->second.second - current)
                                         : shown->second.back().record;
    }
    for (auto row = shown->second.rbegin(); row != shown->second.rend(); ++row)
      if (row->serial < moving_from) return {rows, current - row->record};
  }
  if (past_end) return {};
  return {rows, 1};
}

Extended TqvxEngine::GetPageHeight() const {
  if (page_ != nullptr && page_->EndlessHeight()) return room_.EndlessHeight(CurY());
  return TqvxCustomEngine::GetPageHeight();
}

void TqvxEngine::SetPageHeight(Extended value) {
  TqvxCustomEngine::SetPageHeight(value);
  // Set by a script, it is the room of this page and the next ones.
  if (page_ != nullptr) room_.SetPageHeight(value);
}

Extended TqvxEngine::FooterHeight() { return room_.Footers(); }

Extended TqvxEngine::HeaderHeight() {
  Extended result = 0;
  for (TqvxBandClass band_class : {TqvxColumnHeader::StaticClass(), TqvxPageHeader::StaticClass()}) {
    for (TqvxBand* band = FindBand(band_class); band != nullptr; band = band->Child()) result += band->Height();
  }
  return result;
}

Extended TqvxEngine::FreeSpace() { return room_.Free(CurY()); }

Variant TqvxEngine::GetAggregateValue(const String& name, const String& expression, const TqvxComponent* band,
                                      int32_t flags) {
  // Once the cells are laid out, CurVColumn stays at the last one.
  const int32_t column = laying_out_cells_ ? CurVColumn() : 0;
  return aggregates_->GetValue(cur_band_, column, name, expression, band, flags);
}

void TqvxEngine::ShowBandOfClass(TqvxBandClass band_class) { ShowBand(FindBand(band_class)); }

void TqvxEngine::PumpMessages() {
  platform::TMainLoop& loop = platform::MainLoop();
  if (!loop.IsMainThread()) return;
  // What the handlers reached write is not the run's.
  const TqvxVariablesWrites others_writes(nullptr);
  loop.ProcessMessages();
}

bool TqvxEngine::Terminated() const { return Report()->Terminated(); }

bool TqvxEngine::MayRecalcAfterMoves() const {
  return keeping_ || hold_row_cells_ || output_to_ != nullptr || laying_out_cells_ || !columns_bands_.empty();
}

// --- run --------------------------------------------------------------------------

bool TqvxEngine::Run() {
  // A run started from inside a run (a window's handler pumped by the
  // engine) would tear down the pages being made.
  if (Running()) return false;
  const platform::ScopeExit finalize_guard([this] {
    try {
      Finalize();
    } catch (const platform::Exception& e) {
      // A destructor cannot raise: the error goes where unhandled ones go.
      platform::HandleException(e);
    }
  });

  if (!Initialize()) return false;
  TqvxReport* report = Report();
  const auto stop_report = [report] { report->DoNotifyEvent(report, report->OnStopReport()); };
  bool result = false;
  try {
    result = RunPasses();
  } catch (...) {
    try {
      stop_report();
    } catch (...) {
      // The first error is the one reported.
    }
    throw;
  }
  stop_report();
  return result;
}

bool TqvxEngine::RunPasses() {
  TqvxReport* report = Report();
  report->DataSets()->Initialize();
  report->DoNotifyEvent(report, report->OnStartReport());
  if (!RunDialogs()) return false;

  for (int i = 0; i < report->PagesCount(); ++i) {
    auto* page = platform::ClassCast<TqvxReportPage>(report->PageAt(i));
    if (page == nullptr) continue;
    page_ = page;
    PreviewPages()->AddSourcePage(page);
    aggregates_->AddItems(page);
  }

  SetFinalPass(!DoublePass());
  SetTotalPages(0);
  PreviewPages()->BeginPass();
  RunReportPages();

  if (!DoublePass()) return true;
  // Stopped in the first pass: its pages hold places without texts and
  // cannot be shown. They go (those of earlier runs stay), no final pass
  // runs over nothing, and nothing was prepared.
  if (Terminated()) {
    PreviewPages()->ClearFirstPassPages();
    return false;
  }
  // Texts reading the page count or the group's page numbers may take more
  // or less room in the final pass than in the first (which read none):
  // a final pass whose pages or numbers are not those it read runs again
  // reading its own, until they hold.
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  // Each final pass starts from what the script held before the first, so
  // that what a script counts or sums in the final pass counts once.
  TqvxPassState script_state(report);
  for (int pass = 1; pass <= kMaxFinalPasses; ++pass) {
    if (pass > 1) script_state.Restore();
    SetTotalPages(PreviewPages()->Count());
    PreviewPages()->SetCurPage(PreviewPages()->Count() - 1);
    PreviewPages()->ClearFirstPassPages();
    stored_page_texts_.clear();
    cell_page_texts_.clear();
    copied_page_texts_.clear();
    suppressed_texts_.clear();
    ForgetSuppressedValues(report);
    // The room the first pass left behind is not where this one starts.
    prev_footer_height_.reset();
    prev_paper_bottom_ = 0;
    loose_bottom_ = {-1, 0};
    aggregates_->ClearValues();
    SetFinalPass(true);
    RunReportPages();
    if (Terminated()) break;
    // The numbers of the last group of pages.
    PreviewPages()->ResetLogicalPageNumber();
    const bool numbers_held = store == nullptr || !store->AdoptPassNumbers();
    if (numbers_held && PreviewPages()->Count() == TotalPages()) break;
  }
  return true;
}

void TqvxEngine::Finalize() {
  Report()->DataSets()->Finalize();
  PreviewPages()->Finish();
  SetRunning(false);
}

bool TqvxEngine::Initialize() {
  TqvxReport* report = Report();
  prev_footer_height_.reset();
  prev_paper_bottom_ = 0;
  loose_bottom_ = {-1, 0};
  PreviewPages()->Initialize();
  PreviewPages()->SetAddPageAction(apAdd);
  SetStartDate(platform::Date());
  SetStartTime(platform::Now());
  SetRunning(true);
  keeping_ = false;
  keeps_.clear();
  stored_page_texts_.clear();
  cell_page_texts_.clear();
  copied_page_texts_.clear();
  suppressed_texts_.clear();
  keep_base_ = 0;
  break_anchors_.clear();
  breaks_open_ = 0;
  held_cells_.Clear();
  carried_part_.reset();
  carried_entries_.clear();
  carried_cells_.clear();
  hold_row_cells_ = false;
  header_places_.clear();
  printed_headers_.clear();
  shown_rows_.clear();
  last_read_.clear();
  moving_columns_row_.reset();
  folded_bands_.clear();
  parent_outlines_.clear();
  // A run that raised left the bands, rows and outline steps it was
  // busy with: none of them is this run's.
  start_new_page_band_ = nullptr;
  reset_page_numbers_ = false;
  last_band_on_page_ = nullptr;
  waiting_band_ = nullptr;
  title_subreports_ = nullptr;
  h_band_names_tree_.clear();
  columns_bands_.clear();
  collected_outline_.clear();
  kept_headers_.reset();
  v_pages_over_ = 0;
  SetCurVColumn(0);
  output_to_ = nullptr;
  aggregates_->Clear();

  for (int i = 0; i < report->PagesCount(); ++i) {
    auto* page = platform::ClassCast<TqvxReportPage>(report->PageAt(i));
    if (page == nullptr) continue;
    page_ = page;
    BuildBandTree(false);
    BuildBandTree(true);
  }

  platform::TStringList* errors = report->Errors();
  bool checking = true;
  for (int i = 0; i < report->PagesCount() && checking; ++i) {
    auto* page = platform::ClassCast<TqvxReportPage>(report->PageAt(i));
    if (page == nullptr) continue;
    if (report->DataSet() != nullptr && report->DataSet() == page->DataSet()) {
      errors->Add(u"Cannot use the same dataset for Report.DataSet and Page.DataSet");
      checking = false;
      break;
    }
    for (int j = 0; j < page->SubBands()->Count(); ++j) {
      auto* band = static_cast<TqvxDataBand*>(page->SubBands()->Items(j));
      if (band->DataSet() == nullptr) continue;
      if (band->DataSet() == report->DataSet()) {
        errors->Add(u"Cannot use the same dataset for Report.DataSet and Band.DataSet");
        break;
      }
      if (band->DataSet() == page->DataSet()) {
        errors->Add(u"Cannot use the same dataset for Page.DataSet and Band.DataSet");
        break;
      }
    }
  }
  return errors->Count() == 0;
}

bool TqvxEngine::RunDialogs() {
  TqvxReport* report = Report();
  if (!platform::Trim(report->OnRunDialogs()).empty()) {
    Variant params = platform::VarArrayOf({Variant(true)});
    report->DoParamEvent(report->OnRunDialogs(), params);
    return platform::VarArrayGet(params, {0}).AsBoolean();
  }
  // A dialog page with controls is shown before any page is prepared: by
  // the host's OnRunDialog, else modally in its own window. Cancel (or the
  // report's Terminated) stops the run. Without a windowing layer a page
  // has no window and only OnRunDialog can show it.
  for (int i = 0; i < report->PagesCount(); ++i) {
    auto* page = platform::ClassCast<TqvxDialogPage>(report->PageAt(i));
    if (page == nullptr || !page->Visible()) continue;
    platform::TForm* form = page->DialogForm();
    if (form != nullptr) form->SetBorderStyle(page->BorderStyle());
    const bool has_controls = form != nullptr ? form->ControlCount() > 0 : page->ObjectCount() > 0;
    if (!has_controls) continue;
    if (OnRunDialog) {
      OnRunDialog(page);
    } else if (form != nullptr) {
      page->ShowModal();
    }
    if (Terminated()) return false;
    if (form != nullptr && form->ModalResult() == platform::mrCancel) return false;
  }
  return true;
}

void TqvxEngine::RunReportPages() {
  TqvxReport* report = Report();
  first_report_page_ = true;
  auto run_all_pages = [&] {
    for (int i = 0; i < report->PagesCount(); ++i) {
      auto* page = platform::ClassCast<TqvxReportPage>(report->PageAt(i));
      if (page == nullptr) continue;
      page_ = page;
      if (!page->IsSubReport() && page->Visible()) RunPage(page);
      if (Terminated()) break;
      first_report_page_ = false;
    }
  };
  if (TqvxDataSet* data_set = report->DataSet()) {
    ForEachRecord(data_set, run_all_pages);
  } else {
    run_all_pages();
  }
}

void TqvxEngine::ForEachRecord(TqvxDataSet* data_set, const std::function<void()>& body) {
  data_set->First();
  while (!data_set->Eof() && !Terminated()) {
    body();
    data_set->Next();
  }
}

void TqvxEngine::RunPage(TqvxReportPage* page) {
  // A subreport's bands print on the page being run, which keeps its
  // paging, headers and footers.
  if (page->IsSubReport()) {
    if (subreport_depth_ >= kMaxSubreportDepth)
      throw platform::EInvalidOperation(u"Page " + page->Name() + u" is printed by a subreport inside itself");
    ++subreport_depth_;
    const platform::ScopeExit leave([this] { --subreport_depth_; });
    // Its rows start no row of the parent's columns: the parent's row
    // keeps its own top, and the kept group headers begun with it (a
    // footer printed at the break they moved on over prints subreports).
    const Extended saved_row_y = save_cur_y_;
    const int saved_row_breaks = row_breaks_;
    const Extended saved_row_top = columns_row_top_;
    const MovedRowAnchors saved_row_anchors = moved_row_anchors_;
    const platform::ScopeExit restore([this, saved_row_y, saved_row_breaks, saved_row_top, saved_row_anchors,
                                       saved_kept_headers = kept_headers_] {
      save_cur_y_ = saved_row_y;
      row_breaks_ = saved_row_breaks;
      columns_row_top_ = saved_row_top;
      moved_row_anchors_ = saved_row_anchors;
      kept_headers_ = saved_kept_headers;
    });
    ShowBands(page);
    return;
  }
  page_ = page;
  is_first_band_ = true;
  top_block_.reset();
  Report()->DoNotifyEvent(page, page->OnBeforePrint());
  if (TqvxDataSet* data_set = page->DataSet()) {
    ForEachRecord(data_set, [this] { RunPageOnce(); });
  } else {
    for (int i = 0; i < page->PageCount() && !Terminated(); ++i) RunPageOnce();
  }
  Report()->DoNotifyEvent(page, page->OnAfterPrint());
}

void TqvxEngine::RunPageOnce() {
  if (!HasDetailData(page_, Report()->EngineOptions()->PrintIfEmpty())) return;
  // The kept group headers noted are the last run's: the outline entries
  // they mark may be gone (with a double pass's first pass).
  kept_headers_.reset();
  InitPage();
  ShowPageObjects();
  if (Report()->OnManualBuild) {
    Report()->OnManualBuild(page_);
  } else if (!platform::Trim(page_->OnManualBuild()).empty()) {
    Report()->DoNotifyEvent(page_, page_->OnManualBuild());
  } else {
    ShowBands(page_);
  }
  is_last_page_ = true;
  if (room_.Endless()) SetCurY(room_.EndlessEnd(CurY()));
  // Ended on the previous page's room, an endless page leaves that page
  // its size.
  const bool endless_height = room_.Endless();
  if (endless_height || page_->EndlessWidth()) {
    const Extended width = page_->EndlessWidth()
                               ? page_->LeftMargin() * qv01cm + PageWidth() + page_->RightMargin() * qv01cm
                               : page_->PaperWidth() * qv01cm;
    Extended height = page_->PaperHeight() * qv01cm;
    if (endless_height) {
      SetPageHeight(room_.EndlessHeight(CurY()));
      height = EndlessPaperHeight(TqvxCustomEngine::GetPageHeight());
    }
    if (auto* pages = platform::ClassCast<TqvxPreviewPages>(PreviewPages())) pages->UpdatePageDimensions(page_, width, height);
  }
  EndPage();
  // A page printed on this one's room has its paper: that of the previous
  // page where an endless page ended on its room.
  prev_paper_bottom_ = page_->EndlessHeight() && !endless_height ? room_.PaperBottom()
                                                                 : TqvxCustomEngine::GetPageHeight();
  is_last_page_ = false;
}

void TqvxEngine::ShowPageObjects() {
  Extended bottom = 0;
  const std::vector<TqvxComponent*> objects = LooseObjects(page_, &bottom);
  if (objects.empty()) return;
  auto band = std::make_unique<TqvxNullBand>(nullptr);
  // The objects stay the page's children; the band only lists them.
  const platform::ScopeExit unlist([&band] { band->Objects()->Clear(); });
  band->SetWidth(PageWidth());
  band->SetHeight(PageHeight());
  for (TqvxComponent* object : objects) band->Objects()->Add(object);
  // The objects print where they lie on the page: below a title that was
  // printed first they would run off the paper. On a page printed on the
  // previous page's room the page begins below what printed there.
  const Extended saved_y = CurY();
  const bool untouched = BelowOpeningBands();
  SetCurY(loose_top_);
  ShowBand(band.get());
  SetCurY(saved_y);
  if (untouched) opened_at_.objects = PreviewPages()->GetCurPosition();
  loose_bottom_ = {PreviewPages()->CurPage(), loose_top_ + bottom};
}

}  // namespace report
