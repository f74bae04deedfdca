// Texts stored on a page that read the page, calculated again where a kept
// block moves them, or on a page to the right that opened after them; the
// values a kept block's first band left out as repeated, shown where it
// opens a page or column.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "report/engine/engine.h"
#include "report/engine/preview_pages.h"
#include "report/engine/room.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/utils.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"

namespace report {

using platform::String;

namespace {

// A stored object's size, which its item leaves out where it is the
// designed one.
Extended StoredSize(TqvxXMLItem* item, const char16_t* name, Extended designed) {
  const String text = item->PropValue(name);
  return text.empty() ? designed : qvxTextToFloat(text);
}

// The height a text needs in the box its object was stored with, and that
// box's height.
std::pair<Extended, Extended> NeededHeight(TqvxCustomMemoView* memo, const String& text, TqvxXMLItem* item) {
  const Extended width = memo->Width();
  const String shown = memo->Text();
  const platform::ScopeExit restore([memo, width, &shown] {
    memo->SetWidth(width);
    memo->SetText(shown);
  });
  // (The designed rect holds the width and height as its right and bottom.)
  const TqvxRect designed = memo->OriginalRect();
  memo->SetWidth(StoredSize(item, u"w", designed.Right));
  memo->SetText(text);
  return {memo->CalcHeight(), StoredSize(item, u"h", designed.Bottom)};
}

// Each of `band`'s objects stored in `stored`, with its item: they are
// stored in order, but for those not shown.
void ForEachStoredObject(TqvxBand* band, TqvxXMLItem* stored,
                         const std::function<void(TqvxComponent*, TqvxXMLItem*)>& visit) {
  int child = 0;
  for (int i = 0; i < band->ObjectCount() && child < stored->Count(); ++i) {
    TqvxComponent* object = band->ObjectAt(i);
    if (!object->Visible() || !object->qvComponentStyle().Contains(csPreviewVisible)) continue;
    visit(object, stored->ItemAt(child++));
  }
}

// What `texts` noted of `object`, or nil.
template <typename Texts>
const typename Texts::mapped_type* Noted(const Texts& texts, const TqvxComponent* object) {
  const auto found = texts.find(object);
  return found != texts.end() ? &found->second : nullptr;
}

}  // namespace

void TqvxEngine::NoteStoredPageTexts(TqvxBand* band, int position) {
  const int page = PreviewPages()->CurPage();
  // Those of the pages before went with them, but for a block being kept,
  // a row of columns moving on or a part carried on past the page's end.
  if (!keeping_ && !moving_columns_row_ && !carried_part_ && !stored_page_texts_.empty() && stored_page_texts_.front().page != page)
    std::erase_if(stored_page_texts_, [page](const StoredPageText& text) { return text.page != page; });
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  const auto values = page_values_.find(band);
  if (store == nullptr || (values == page_values_.end() && cell_page_texts_.empty() && copied_page_texts_.empty()) ||
      measuring_)
    return;
  TqvxXMLItem* stored = store->ObjectItem(position);
  if (stored == nullptr) return;
  const auto reads_page = [this, &values](const TqvxView* view) {
    return values != page_values_.end() &&
           std::any_of(values->second.sources.begin(), values->second.sources.end(),
                       [view](const PageValueSource& source) { return source.object == view; });
  };
  ForEachStoredObject(band, stored, [&](TqvxComponent* object, TqvxXMLItem* item) {
    const StoredPageText* cell = Noted(cell_page_texts_, object);
    if (cell == nullptr) cell = Noted(copied_page_texts_, object);
    if (cell != nullptr) {
      stored_page_texts_.push_back(*cell);
      stored_page_texts_.back().item = item;
      stored_page_texts_.back().page = page;
      return;
    }
    auto* view = platform::ClassCast<TqvxView>(object);
    if (view == nullptr || !reads_page(view)) return;
    StoredPageText text = PageTextsOf(view);
    if (text.view == nullptr) return;
    text.item = item;
    text.band = band;
    text.page = page;
    text.line = values->second.line;
    text.line_through = values->second.line_through;
    stored_page_texts_.push_back(std::move(text));
  });
}

void TqvxEngine::RecalcCellPageTexts(TqvxBand* band, int position) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || cell_page_texts_.empty()) return;
  TqvxXMLItem* stored = store->ObjectItem(position);
  if (stored == nullptr) return;
  const int page = PreviewPages()->CurPage();
  std::vector<StoredPageText> cells;
  ForEachStoredObject(band, stored, [&](TqvxComponent* object, TqvxXMLItem* item) {
    const StoredPageText* cell = Noted(cell_page_texts_, object);
    if (cell == nullptr || cell->page == page) return;
    cells.push_back(*cell);
    cells.back().item = item;
  });
  RecalcPageTexts(cells, position, false);
}

TqvxEngine::StoredPageText TqvxEngine::PageTextsOf(TqvxView* view) {
  StoredPageText text;
  auto* memo = platform::ClassCast<TqvxCustomMemoView>(view);
  if (memo != nullptr) {
    text.memo = memo;
    text.text = memo->CalculatedText();
    text.spans = memo->PageSpans();
    text.highlight_spans = memo->HighlightPageSpans();
  }
  text.tag = view->TagStr();
  text.tag_spans = view->TagPageSpans();
  text.url = view->URL();
  text.url_spans = view->URLPageSpans();
  if (!text.spans.empty() || !text.highlight_spans.empty() || !text.tag_spans.empty() || !text.url_spans.empty())
    text.view = view;
  return text;
}

void TqvxEngine::NoteCellPageTexts(TqvxView* object, const TqvxComponent* copy) {
  if (measuring_) return;
  StoredPageText text = PageTextsOf(object);
  if (text.view == nullptr) return;
  text.band = cur_band_;
  text.page = PreviewPages()->CurPage();
  text.line = CurLine();
  text.line_through = CurLineThrough();
  cell_page_texts_[copy] = std::move(text);
}

void TqvxEngine::NoteCopiedPageTexts(TqvxBand* band, const std::vector<TqvxComponent*>& copies) {
  if (measuring_) return;
  const auto values = page_values_.find(band);
  const int page = PreviewPages()->CurPage();
  for (size_t i = 0; i < copies.size() && static_cast<int>(i) < band->ObjectCount(); ++i) {
    if (copies[i] == nullptr) continue;
    const TqvxComponent* object = band->ObjectAt(static_cast<int>(i));
    // A row printed on the band, or a cell of it, copied once more.
    const StoredPageText* noted = Noted(copied_page_texts_, object);
    if (noted == nullptr) noted = Noted(cell_page_texts_, object);
    if (noted != nullptr) {
      StoredPageText text = *noted;
      if (text.page < 0) text.page = page;
      text.keeps_box = true;
      copied_page_texts_[copies[i]] = std::move(text);
      continue;
    }
    if (values == page_values_.end()) continue;
    auto* view = platform::ClassCast<TqvxView>(band->ObjectAt(static_cast<int>(i)));
    const auto& sources = values->second.sources;
    if (view == nullptr || std::none_of(sources.begin(), sources.end(),
                                        [view](const PageValueSource& source) { return source.object == view; }))
      continue;
    StoredPageText text = PageTextsOf(view);
    if (text.view == nullptr) continue;
    text.band = band;
    text.page = values->second.page;
    text.line = values->second.line;
    text.line_through = values->second.line_through;
    text.keeps_box = true;
    copied_page_texts_[copies[i]] = std::move(text);
  }
}

void TqvxEngine::RecalcCopiedPageTexts(TqvxBand* band, const std::function<bool(const TqvxReportComponent*)>& which,
                                       std::vector<TqvxView*>& recalculated) {
  if (copied_page_texts_.empty() || band->OriginalObjectsCount < 0) return;
  TqvxReport* report = Report();
  const int page = PreviewPages()->CurPage();
  const platform::ScopeExit restore(
      [this, line = CurLine(), line_through = CurLineThrough(), cur_band = cur_band_] {
        SetCurLine(line);
        SetCurLineThrough(line_through);
        cur_band_ = cur_band;
      });
  for (int i = band->OriginalObjectsCount; i < band->ObjectCount(); ++i) {
    auto* copy = platform::ClassCast<TqvxView>(band->ObjectAt(i));
    const auto noted = copied_page_texts_.find(copy);
    if (noted == copied_page_texts_.end() || noted->second.page == page || (which && !which(copy))) continue;
    StoredPageText& text = noted->second;
    text.page = page;
    // As it was calculated in its subreport.
    SetCurLine(text.line);
    SetCurLineThrough(text.line_through);
    cur_band_ = text.band;
    report->SetCurObject(text.view->Name());
    report->SetSelfValue(text.view);
    if (!text.tag_spans.empty()) copy->SetTagStr(text.view->ExpandPageSpans(text.tag, text.tag_spans));
    if (!text.url_spans.empty()) copy->SetURL(text.view->ExpandPageSpans(text.url, text.url_spans));
    if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(copy)) {
      if (!text.highlight_spans.empty())
        memo->Highlight()->SetActive(text.memo->CalcHighlight(text.highlight_spans.front()));
      if (!text.spans.empty()) memo->SetText(text.memo->CalcPageSpans(text.text, text.spans));
    }
    recalculated.push_back(copy);
  }
}

std::vector<std::pair<Extended, Extended>> TqvxEngine::RecalcStoredPageTexts(
    int position, bool grow, std::map<const TqvxXMLItem*, Extended> grown) {
  return RecalcPageTexts(stored_page_texts_, position, grow, std::move(grown));
}

void TqvxEngine::NoteSuppressedTexts(TqvxBand* band, int position) {
  if (!keeping_) {
    suppressed_texts_.clear();
    return;
  }
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || measuring_) return;
  TqvxXMLItem* stored = store->ObjectItem(position);
  if (stored == nullptr) return;
  // (One that read the page stays left out: what it shows on the page it
  // moves to is not known once the row is past.)
  const auto values = page_values_.find(band);
  const auto reads_page = [&values, this](const TqvxView* view) {
    return values != page_values_.end() &&
           std::any_of(values->second.sources.begin(), values->second.sources.end(),
                       [view](const PageValueSource& source) { return source.object == view; });
  };
  ForEachStoredObject(band, stored, [&](TqvxComponent* object, TqvxXMLItem* item) {
    auto* memo = platform::ClassCast<TqvxCustomMemoView>(object);
    if (memo != nullptr && !memo->SuppressedText().empty() && !reads_page(memo))
      suppressed_texts_.push_back({item, memo, memo->SuppressedText(), band->Stretched()});
  });
}

void TqvxEngine::ShowSuppressedTexts(int position, std::map<const TqvxXMLItem*, Extended>& grown) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || suppressed_texts_.empty() || position >= store->GetCurPosition()) return;
  TqvxXMLItem* stored = store->ObjectItem(position);
  for (int i = 0; stored != nullptr && i < stored->Count(); ++i) {
    TqvxXMLItem* item = stored->ItemAt(i);
    const auto noted = std::find_if(suppressed_texts_.begin(), suppressed_texts_.end(),
                                    [item](const SuppressedText& text) { return text.item == item; });
    if (noted == suppressed_texts_.end()) continue;
    TqvxCustomMemoView* memo = noted->memo;
    if (item->Name() != memo->AliasName() && item->Name() != memo->ClassName()) continue;
    const String lines = item->PropExists(u"u") ? u"u" : u"Text";
    item->SetPropValue(lines, StoredLines(noted->text));
    if (memo->StretchMode() == smDontStretch || memo->Clipped()) continue;
    const auto [needed, box] = NeededHeight(memo, noted->text, item);
    if (!TqvxRoom::Below(needed, box)) continue;
    if (noted->grows) {
      grown[item] = needed;
    } else {
      item->SetPropValue(u"Clipped", u"1");
    }
  }
}

std::vector<std::pair<Extended, Extended>> TqvxEngine::RecalcPageTexts(std::vector<StoredPageText>& texts,
                                                                       int position, bool grow,
                                                                       std::map<const TqvxXMLItem*, Extended> grown) {
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr || (texts.empty() && grown.empty())) return {};
  std::set<const TqvxXMLItem*> moved;
  for (int p = position; p < store->GetCurPosition(); ++p) {
    const TqvxXMLItem* stored = store->ObjectItem(p);
    for (int i = 0; i < stored->Count(); ++i) moved.insert(stored->ItemAt(i));
  }
  TqvxReport* report = Report();
  const int page = PreviewPages()->CurPage();
  const int line = CurLine();
  const int line_through = CurLineThrough();
  TqvxBand* band = cur_band_;
  const platform::ScopeExit restore([this, line, line_through, band] {
    SetCurLine(line);
    SetCurLineThrough(line_through);
    cur_band_ = band;
  });
  // The last noted of an object first: one noted earlier, of a page let go
  // since, may name an object stored later in its place.
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
    StoredPageText& text = *it;
    if (moved.erase(text.item) == 0 || text.page == page) continue;
    if (text.item->Name() != text.view->AliasName() && text.item->Name() != text.view->ClassName()) continue;
    text.page = page;
    // (A first pass stores none of them.)
    if (DoublePass() && !FinalPass()) continue;
    // With the line numbers and totals it was calculated with; what it
    // read of its row is kept as calculated then.
    SetCurLine(text.line);
    SetCurLineThrough(text.line_through);
    cur_band_ = text.band;
    report->SetCurObject(text.view->Name());
    report->SetSelfValue(text.view);
    if (!text.tag_spans.empty())
      text.item->SetPropValue(u"TagStr", text.view->ExpandPageSpans(text.tag, text.tag_spans));
    if (!text.url_spans.empty())
      text.item->SetPropValue(u"URL", text.view->ExpandPageSpans(text.url, text.url_spans));
    if (!text.highlight_spans.empty()) {
      const bool on = text.memo->CalcHighlight(text.highlight_spans.front());
      text.item->SetPropValue(u"Highlight.Active", on ? u"1" : u"0");
    }
    // (An object stored whole, as a row of a subreport printed on a band,
    // holds its Text.)
    const String lines = text.item->PropExists(u"u") ? u"u" : u"Text";
    if (text.spans.empty() || !text.item->PropExists(lines)) continue;
    const String calculated = text.memo->CalcPageSpans(text.text, text.spans);
    text.item->SetPropValue(lines, StoredLines(calculated));
    if (text.keeps_box || text.memo->StretchMode() == smDontStretch || text.memo->Clipped()) continue;
    const auto [needed, box] = NeededHeight(text.memo, calculated, text.item);
    if (!TqvxRoom::Below(needed, box)) continue;
    // In a stretched band it grows as it would have where it printed first,
    // and what lies below moves down (what then reaches past the page's end
    // goes on past it). Elsewhere it keeps the box the block was placed
    // with and is cut at it, as a text of a fixed height. One needing less
    // room keeps its box: what lies below was placed for it.
    if (grow && text.band->Stretched()) {
      grown[text.item] = needed;
    } else {
      text.item->SetPropValue(u"Clipped", u"1");
    }
  }
  return store->GrowStoredTexts(position, grown);
}

void TqvxEngine::FollowGrownTexts(const std::vector<TqvxXMLItem*>& outline, int anchor,
                                  const std::vector<std::pair<Extended, Extended>>& pushes) {
  if (pushes.empty()) return;
  // (Entries and anchors hold whole pixels.)
  const auto push_at = [&pushes](TqvxXMLItem* item) {
    const int top = platform::StrToIntDef(item->PropValue(u"top"), 0);
    Extended by = 0;
    for (const auto& [bottom, distance] : pushes)
      if (!TqvxRoom::Below(bottom, top + Extended{0.5})) by = std::max(by, distance);
    const int shift = static_cast<int>(platform::Round(by));
    if (shift != 0) item->SetPropValue(u"top", platform::IntToStr(top + shift));
  };
  const std::function<void(TqvxXMLItem*)> follow = [&](TqvxXMLItem* item) {
    push_at(item);
    for (int i = 0; i < item->Count(); ++i) follow(item->ItemAt(i));
  };
  for (TqvxXMLItem* item : outline) follow(item);
  auto* store = platform::ClassCast<TqvxPreviewPages>(PreviewPages());
  if (store == nullptr) return;
  const int page = PreviewPages()->CurPage();
  for (int i = anchor + 1; i <= store->GetAnchorCurPosition(); ++i) {
    TqvxXMLItem* item = store->AnchorAt(i);
    if (item != nullptr && platform::StrToIntDef(item->PropValue(u"page"), -1) == page) push_at(item);
  }
}

}  // namespace report
