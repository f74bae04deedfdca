// Prepared pages rebuilt as page objects (for showing, printing and
// export), drawn on a canvas, and the object under the mouse in the
// preview.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/string_list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/printers/print_device.h"
#include "platform/ui/controls.h"
#include "platform/ui/shell.h"
#include "report/engine/preview_pages.h"
#include "report/engine/preview_pages_internal.h"
#include "report/engine/room.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using platform::String;
using preview_pages_internal::HasOwnPaperSize;
using preview_pages_internal::kCustomPaperSize;
using preview_pages_internal::kPaperHeight;
using preview_pages_internal::kPaperWidth;

// --- rebuilding pages -------------------------------------------------------------

int TqvxPreviewPages::SourcePageIndex(const TqvxXMLItem* item) const {
  const String& name = item->Name();
  // A stored page named "page" plus a number holds differences from that source page: "page12"
  // gives 12. A bare "page", or a name that starts otherwise, gives -1, and PageAt then takes the
  // name as the class of a page written whole.
  if (name.size() <= 4 || !platform::SameText(name.substr(0, 4), u"page")) return -1;
  int index = -1;
  if (!platform::TryStrToInt(name.substr(4, 5), index)) return -1;
  return index;
}

// Rebuilds the objects under `item` depth first. `page` is handed to the serializer at each level,
// while `parent` follows the nesting of the items.
void TqvxPreviewPages::ReadObjects(TqvxXMLItem* item, TqvxComponent* parent, TqvxReportPage* page) {
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < item->Count(); ++i) {
    TqvxXMLItem* child = item->ItemAt(i);
    TqvxComponent* source = SourceOf(child->Name());
    TqvxComponent* object = nullptr;
    if (source != nullptr) {
      auto it = source_text_.find(source);
      // A child with a known source is stored as differences, so the source's text goes first and
      // the child's own attributes follow it. Without a noted text the class name alone is the
      // base.
      const String base = it != source_text_.end() ? it->second : source->ClassName();
      object = serializer.ReadComponentStr(page, base + u" " + child->Text(), true);
      object->SetName(source->Name());
      if (auto* picture = platform::ClassCast<TqvxPictureView>(object)) {
        if (picture->Picture()->Graphic() == nullptr) picture_cache_->GetPicture(picture);
      }
    } else {
      object = serializer.ReadComponentStr(page, child->Name() + u" " + child->Text(), true);
    }
    object->SetParent(parent);
    ReadObjects(child, object, page);
  }
}

void TqvxPreviewPages::PlaceAlignedAsDesigned(const TqvxXMLItem* band_item, TqvxComponent* band) const {
  // Objects and items are paired by index, which can hold only when both lists have the same
  // length.
  if (band->ObjectCount() != band_item->Count()) return;
  for (int i = 0; i < band_item->Count(); ++i) {
    auto* view = platform::ClassCast<TqvxView>(band->ObjectAt(i));
    const auto* designed = platform::ClassCast<TqvxView>(SourceOf(band_item->ItemAt(i)->Name()));
    if (view == nullptr || designed == nullptr || view->Align() != designed->Align()) continue;
    if (view->Align() == baLeft || view->Align() == baRight || view->Align() == baWidth)
      view->SetLeft(designed->Left());
    if (view->Align() == baWidth) view->SetWidth(designed->Width());
  }
}

// The returned page belongs to `page_cache_`; a later call for another page may drop it, so
// callers must not keep the pointer. An index out of range gives null, while a stored number past
// the source pages throws.
TqvxReportPage* TqvxPreviewPages::PageAt(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() == 0 || index < 0 || index >= pages->Count()) return nullptr;
  // During a run the cache is not searched, so each call rebuilds the page from its current item.
  const bool running = Engine() != nullptr && Engine()->Running();
  if (!running) {
    for (size_t i = 0; i < page_cache_.size(); ++i) {
      if (page_cache_[i].first != index) continue;
      // Moves the hit to the front and keeps the others in order, so the back stays the page used
      // longest ago.
      std::rotate(page_cache_.begin(), page_cache_.begin() + static_cast<std::ptrdiff_t>(i),
                  page_cache_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return page_cache_.front().second.get();
    }
  }
  TqvxXMLItem* item = pages->ItemAt(index);
  if (!item->Loaded()) xml_doc_->LoadItem(item);

  std::unique_ptr<TqvxReportPage> page;
  const int source_index = SourcePageIndex(item);
  if (source_index < 0) {
    page.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(platform::FindClass(item->Name()), nullptr)));
    // Object by object: a page holds many objects of one name (the rows of
    // a band), which reading by name would fold into one.
    TqvxXMLSerializer serializer(nullptr);
    serializer.SetOldFormat(xml_doc_->OldVersion());
    serializer.XMLToObj(item->Text(), page.get());
    ReadObjects(item, page.get(), page.get());
  } else {
    if (source_index >= SourcePageCount()) throw TqvxInvalidXMLException(u"Invalid file format");
    TqvxReportPage* source = SourcePage(source_index);
    page.reset(static_cast<TqvxReportPage*>(platform::CreateComponent(source->ClassType(), nullptr)));
    page->Assign(source);
    page->SetName(source->Name());
    if (HasOwnPaperSize(item))
      page->SetSizeAndDimensions(kCustomPaperSize, ItemFloat(item, kPaperWidth), ItemFloat(item, kPaperHeight));
    ReadObjects(item, page.get(), page.get());
  }
  // A band stored narrower than the page makes it (under a row of a band of
  // columns) keeps its width; a page written whole holds every band's width
  // (but of an endless width, its bands as wide as it grew).
  struct StoredWidth {
    TqvxBand* band;
    Extended width;
    TqvxXMLItem* band_item;  // of a page of differences, else null
    std::vector<std::array<Extended, 4>> places;  // of its objects, on a page written whole
  };
  std::vector<StoredWidth> stored_widths;
  // The objects read from the item are the last ones on the page: with 7 on the page and 5 in the
  // item, they start at 2. A negative start means the two do not match, and no width is noted.
  for (int i = 0, first = page->ObjectCount() - item->Count(); first >= 0 && i < item->Count(); ++i) {
    auto* band = platform::ClassCast<TqvxBand>(page->ObjectAt(first + i));
    // On a page of differences only a band with a stored "w" is noted; on a page written whole
    // each band is, unless the page has endless width.
    if (band == nullptr || !(source_index < 0 ? !page->EndlessWidth() : item->ItemAt(i)->PropExists(u"w"))) continue;
    StoredWidth& stored = stored_widths.emplace_back(StoredWidth{band, band->Width(), nullptr, {}});
    if (source_index >= 0) {
      stored.band_item = item->ItemAt(i);
      continue;
    }
    // Copied now, because AlignChildren below may move them.
    for (int k = 0; k < band->ObjectCount(); ++k) {
      const TqvxComponent* object = band->ObjectAt(k);
      stored.places.push_back({object->Left(), object->Top(), object->Width(), object->Height()});
    }
  }
  page->AlignChildren();
  for (const auto& [band, width, band_item, places] : stored_widths) {
    if (!TqvxRoom::Below(band->Width(), width)) continue;
    band->SetWidth(width);
    // Aligned from where they were designed, as they printed: aligned again
    // from the places they were stored at, an object aligned right stops at
    // one designed right of the narrower band. A page written whole holds
    // its objects where they were shown: they stay there.
    if (band_item == nullptr) {
      for (size_t k = 0; k < places.size() && static_cast<int>(k) < band->ObjectCount(); ++k) {
        const auto& [left, top, object_width, height] = places[k];
        band->ObjectAt(static_cast<int>(k))->SetBounds(left, top, object_width, height);
      }
      continue;
    }
    PlaceAlignedAsDesigned(band_item, band);
    band->AlignChildren();
  }
  page_cache_.insert(page_cache_.begin(), {index, std::move(page)});
  // The page just built stays even with PagesInCache at 0, since a single page is not dropped.
  // Each insertion drops at most one.
  if (page_cache_.size() > 1 && static_cast<int>(page_cache_.size()) > Report()->PreviewOptions()->PagesInCache) {
    TqvxXMLItem* dropped = pages->ItemAt(page_cache_.back().first);
    if (Report()->EngineOptions()->UseFileCache() && dropped->Unloadable()) xml_doc_->UnloadItem(dropped);
    page_cache_.pop_back();
  }
  return page_cache_.front().second.get();
}

bool TqvxPreviewPages::KeepsPage(const platform::TObject* object) const {
  // Compares addresses only and does not read through `object`, so a pointer to a page already
  // dropped can be asked about.
  for (const auto& [index, page] : page_cache_) {
    if (static_cast<const platform::TObject*>(page.get()) == object) return true;
  }
  return false;
}

platform::TPoint TqvxPreviewPages::PageSizeAt(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (index < 0 || index >= pages->Count()) return {0, 0};
  TqvxXMLItem* item = pages->ItemAt(index);
  const int source_index = SourcePageIndex(item);
  if (source_index >= 0 && HasOwnPaperSize(item)) {
    const auto pixels = [](Extended mm) {
      return static_cast<int32_t>(platform::Round(qvxRoundToEightDecimals(mm) * qv01cm));
    };
    return {pixels(ItemFloat(item, kPaperWidth)), pixels(ItemFloat(item, kPaperHeight))};
  }
  // The source page answers without building the stored one. A page written whole goes through
  // PageAt, which may change the cache; so does a number past the source pages, and there PageAt
  // throws.
  TqvxReportPage* page = source_index >= 0 && source_index < SourcePageCount() ? SourcePage(source_index)
                                                                              : PageAt(index);
  if (page == nullptr) return {0, 0};
  return {static_cast<int32_t>(std::lround(static_cast<double>(page->Width()))),
          static_cast<int32_t>(std::lround(static_cast<double>(page->Height())))};
}

// --- drawing ---------------------------------------------------------------------

void TqvxPreviewPages::DrawPage(int index, platform::TCanvas* canvas, Extended scale_x, Extended scale_y,
                                Extended offset_x, Extended offset_y) {
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  const auto round = [](Extended v) { return static_cast<int32_t>(std::lround(static_cast<double>(v))); };
  // Pages count from 0 here, so index 1, the second page, is the first to be mirrored.
  const bool mirror = page->MirrorMargins() && index % 2 == 1;
  const Extended left_margin = page->LeftMargin();
  const Extended right_margin = page->RightMargin();
  if (mirror) {
    // The swap is made on the cached page itself, so that its Draw sees the mirrored margins;
    // `restore` below puts them back.
    page->SetLeftMargin(right_margin);
    page->SetRightMargin(left_margin);
  }
  const bool printer = dynamic_cast<platform::TPrinterCanvas*>(canvas) != nullptr;
  const bool metafile = dynamic_cast<platform::TMetafileCanvas*>(canvas) != nullptr;
  // Undoes the swap and the clip on each way out, an exception from Draw included. Left swapped,
  // the cached page would be swapped again at its next drawing.
  struct Restore {
    TqvxReportPage* page;
    platform::TCanvas* canvas;
    bool mirror;
    bool clip;
    Extended left;
    Extended right;
    ~Restore() {
      if (mirror) {
        page->SetLeftMargin(left);
        page->SetRightMargin(right);
      }
      if (clip) canvas->RestoreClip();
    }
  } restore{page, canvas, mirror, !printer, left_margin, right_margin};
  if (!printer) {
    canvas->SaveClip();
    canvas->IntersectClipRect({round(offset_x), round(offset_y),
                               round(page->PaperWidth() * qv01cm * scale_x + offset_x) - 1,
                               round(page->PaperHeight() * qv01cm * scale_y + offset_y) - 1});
  }
  page->SetIsPrinting(printer);
  page->Draw(canvas, scale_x, scale_y, offset_x, offset_y);
  // The page itself is drawn from the paper's corner, its objects from the margins' corner, so the
  // offsets move only after page->Draw. LeftMargin is already the mirrored one here.
  offset_x += page->LeftMargin() * qv01cm * scale_x;
  offset_y += page->TopMargin() * qv01cm * scale_y;

  const int total_pages = GetCount();
  std::function<void(TqvxComponent*)> draw = [&](TqvxComponent* parent) {
    for (int i = 0; i < parent->ObjectCount(); ++i) {
      TqvxComponent* object = parent->ObjectAt(i);
      if (auto* view = dynamic_cast<TqvxView*>(object)) {
        // The visibility test allows 20 pixels more on each side: a view at 100, 50 wide, at scale
        // 2 and offset 0 is tested from 180 to 320.
        const platform::TRect rect{round(view->AbsLeft() * scale_x - 20 + offset_x),
                                   round(view->AbsTop() * scale_y - 20 + offset_y),
                                   round((view->AbsLeft() + view->Width()) * scale_x + 20 + offset_x),
                                   round((view->AbsTop() + view->Height()) * scale_y + 20 + offset_y)};
        // A metafile takes each view, visible or not. Printable counts only on a printer, so other
        // canvases still show views that do not print.
        if ((metafile || canvas->RectVisible(rect)) && (!printer || view->Printable())) {
          view->SetIsPrinting(printer);
          if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(view)) {
            memo->SetTotalPages(total_pages);
            memo->SetCopyNo(copy_no_);
            memo->SetPrintScale(print_scale_);
          }
          view->Draw(canvas, scale_x, scale_y, offset_x, offset_y);
          view->SetIsPrinting(false);
        }
      }
      // Children are visited even when their parent was skipped or is no view at all; each view
      // passes the test for itself.
      draw(object);
    }
  };
  draw(page);
}

// --- the object under the mouse --------------------------------------------------

void TqvxPreviewPages::ObjectOver(int index, int x, int y, platform::TMouseButton button, platform::TShiftState shift,
                                  Extended scale, Extended offset_x, Extended offset_y, bool click, int16_t& cursor,
                                  bool db_click) {
  if (index < 0 || index >= GetCount() || (Engine() != nullptr && Engine()->Running())) return;
  TqvxReportPage* page = PageAt(index);
  if (page == nullptr) return;
  const TqvxObjectOverHooks& hooks = ObjectOverHooks;
  // Only the offset needs the mirrored margin here, so the page's own margins stay untouched.
  const bool mirrored = page->MirrorMargins() && index % 2 == 1;
  offset_x += (mirrored ? page->RightMargin() : page->LeftMargin()) * qv01cm * scale;
  offset_y += page->TopMargin() * qv01cm * scale;
  if (hooks.SetStatus) {
    hooks.SetStatus(u"", false);
    hooks.SetStatus(u"", true);
  }
  const bool report_hints = hooks.UseReportHints && hooks.UseReportHints();
  const auto at = [](Extended value) { return static_cast<int>(platform::Round(value)); };

  TqvxGroupHeader* drill = nullptr;
  platform::TList* objects = page->AllObjects();
  // Walks from the last object back and stops at the first view hit, so of overlapping views the
  // later one in the list wins.
  for (int i = objects->Count() - 1; i >= 0; --i) {
    auto* object = static_cast<TqvxComponent*>(objects->Items(i));
    // Position and offset round separately: 10.4 and 0.4 give 10, where their sum would give 11.
    // Both edges count as inside.
    const int left = at(object->AbsLeft() * scale) + at(offset_x);
    const int top = at(object->AbsTop() * scale) + at(offset_y);
    const int right = at((object->AbsLeft() + object->Width()) * scale) + at(offset_x);
    const int bottom = at((object->AbsTop() + object->Height()) * scale) + at(offset_y);
    const bool hit = x >= left && x <= right && y >= top && y <= bottom;
    auto* group = dynamic_cast<TqvxGroupHeader*>(object);
    // Noted before the view test, so a header is found even when no view on it is hit.
    if (hit && group != nullptr && group->DrillDown()) drill = group;
    auto* view = dynamic_cast<TqvxView*>(object);
    if (view == nullptr) continue;
    if (!hit) {
      // A missed view that shows hints clears the hint; the view hit comes later in the walk and
      // sets its own last.
      if (view->ShowHint() && report_hints && hooks.SetHint) hooks.SetHint(u"", false);
      continue;
    }
    if (auto* parent = dynamic_cast<TqvxGroupHeader*>(view->Parent()); parent != nullptr && parent->DrillDown())
      drill = parent;
    // A cursor set on the view wins over the hand for a link, though a drill-down header replaces
    // both at the end.
    if (view->Cursor() != 0) cursor = static_cast<int16_t>(view->Cursor());
    const String& url = view->URL();
    if (!url.empty()) {
      if (hooks.SetStatus) hooks.SetStatus(url, false);
      if (view->Cursor() == 0) cursor = static_cast<int16_t>(platform::crHandPoint);
    }
    if (!view->Hint().empty() && view->ShowHint() && report_hints) {
      const String& hint = view->Hint();
      // For "Sum|Sum of all rows" the hint gets "Sum" and the status "Sum of all rows"; without a
      // bar both get the whole text.
      const size_t bar = hint.find(u'|');
      if (hooks.SetStatus) hooks.SetStatus(bar == String::npos ? hint : hint.substr(bar + 1), true);
      if (hooks.SetHint) hooks.SetHint(bar == String::npos ? hint : hint.substr(0, bar), true);
    }
    if ((!click || drill != nullptr) && hooks.MouseOverObject) hooks.MouseOverObject(view);
    // On a drill-down header a click neither follows the link nor calls PreviewClick; it only
    // switches the group below.
    if (click && drill == nullptr) {
      // "@3" goes to page 3; when the text after the sign is no number, nothing happens.
      if (!url.empty() && url[0] == u'@') {
        int page_no = 0;
        if (platform::TryStrToInt(url.substr(1), page_no) && hooks.GoToPage) hooks.GoToPage(page_no);
      } else if (!url.empty() && url[0] == u'#') {
        TqvxXMLItem* anchor = FindAnchor(url.substr(1));
        if (anchor != nullptr && hooks.SetPosition) {
          // Anchors count pages from 0 and SetPosition from 1: a stored 4 is passed as 5.
          hooks.SetPosition(platform::StrToIntDef(anchor->PropValue(u"page"), 0) + 1,
                            platform::StrToIntDef(anchor->PropValue(u"top"), 0));
        }
      } else if (!url.empty()) {
        if (hooks.OpenURL) {
          hooks.OpenURL(url);
        } else {
          platform::ShellOpen(url);
        }
      }
      bool modified = false;
      if (hooks.PreviewClick) hooks.PreviewClick(view, button, shift, db_click, modified);
      if (modified) {
        // The change was made on the rebuilt page, so it has to be written back to the store
        // before the redraw.
        ModifyPage(index, page);
        if (hooks.Invalidate) hooks.Invalidate();
      }
    }
    break;
  }
  if (drill == nullptr) return;
  cursor = static_cast<int16_t>(platform::crHandPoint);
  if (click && button == platform::mbLeft) {
    platform::TStringList* state = Report()->DrillState();
    // A click adds the group's name to DrillState and a second click takes it out again. The list
    // must be changed before RefreshReport is called, so that the refresh finds the new state.
    const int at_index = state->IndexOf(drill->DrillName());
    if (at_index >= 0) {
      state->Delete(at_index);
    } else {
      state->Add(drill->DrillName());
    }
    if (hooks.RefreshReport) hooks.RefreshReport();
  }
}

}  // namespace report
