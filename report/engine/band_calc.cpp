// The band engine's calculation of one band: its objects' data and
// events, stretching and shifting them, restoring them after output, and
// calculating a band again where it moved to another page or column.
#include "report/engine/engine.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/scope_exit.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "report/engine/band_output_internal.h"
#include "report/engine/dot_matrix.h"
#include "report/model/band.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"

namespace report {

using platform::String;
using band_output_internal::kEpsilon;
using band_output_internal::ObjectOf;

namespace {

bool SuppressesRepeated(TqvxReportComponent* object) {
  auto* memo = platform::ClassCast<TqvxCustomMemoView>(object);
  return memo != nullptr && memo->SuppressRepeated();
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

}  // namespace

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

}  // namespace report
