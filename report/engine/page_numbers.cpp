// The logical page numbers and the anchors of the prepared pages, and
// pages added or taken out between others with the numbers, anchors and
// outline entries that move with them.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/engine/preview_pages_internal.h"
#include "report/model/xml_document.h"

namespace report {

using platform::String;
using preview_pages_internal::ExistingItem;

// Keeps one numbering entry per page and shifts whatever refers to a page by index when pages come
// or go. IncLogicalPageNumber opens an entry as a page starts, and ResetLogicalPageNumber closes
// the group by writing its total back into the group's entries. In the final pass of a double pass
// both work on pass_numbers_, leaving the XML numbers for the getters to read until
// AdoptPassNumbers copies the new ones over. Page insertion and removal change the page list first
// and then call MovePageReferences, which relies on the new page count.
void TqvxPreviewPages::IncLogicalPageNumber() {
  ++logical_page_n_;
  if (FinalPassOfDoublePass()) {
    pass_numbers_.emplace_back(logical_page_n_, 0);
    return;
  }
  TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"logicalpagenumbers")->Add();
  item->SetName(u"page");
  item->SetText(u"n=\"" + platform::IntToStr(logical_page_n_) + u"\"");
}

// Ends a group: the current count is its total, written backwards up to the entry numbered 1.
// After three pages the entries 3, 2 and 1 all get t=3, and the next page starts again at 1.
void TqvxPreviewPages::ResetLogicalPageNumber() {
  if (FinalPassOfDoublePass()) {
    // Note k belongs to page first_page_index_ + 1 + k, so with first_page_index_ 4, page 7 has
    // note 2.
    for (int i = std::max(CurPage(), GetCount() - 1) - first_page_index_ - 1; i >= 0; --i) {
      // The page count may reach past the notes taken so far, so the walk skips down to the first
      // one that exists.
      if (static_cast<size_t>(i) >= pass_numbers_.size()) continue;
      auto& [n, t] = pass_numbers_[static_cast<size_t>(i)];
      t = logical_page_n_;
      if (n == 1) break;
    }
    logical_page_n_ = 0;
    return;
  }
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  // From the last page: output may have gone back to a row's page from the
  // pages to its right, which belong to the group too. (Between the passes
  // of a double pass the current page is the first pass's last.)
  for (int i = std::max(CurPage(), GetCount() - 1); i > first_page_index_; --i) {
    if (i < 0 || i >= numbers->Count()) continue;
    TqvxXMLItem* item = numbers->ItemAt(i);
    item->SetPropValue(u"t", platform::IntToStr(logical_page_n_));
    if (item->PropValue(u"n") == u"1") break;
  }
  logical_page_n_ = 0;
}

// Reads the XML numbers even in the final pass, when the numbers being made go to pass_numbers_. A
// page without an entry is counted from FirstPage(), starting at 1.
int TqvxPreviewPages::GetLogicalPageNo() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count())
    return platform::StrToIntDef(numbers->ItemAt(CurPage())->PropValue(u"n"), 0);
  return CurPage() - FirstPage() + 1;
}

int TqvxPreviewPages::GetLogicalTotalPages() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (CurPage() >= 0 && CurPage() < numbers->Count())
    return platform::StrToIntDef(numbers->ItemAt(CurPage())->PropValue(u"t"), 0);
  return (Engine() != nullptr ? Engine()->TotalPages() : 0) - FirstPage();
}

void TqvxPreviewPages::AddAnchor(const String& text) {
  TqvxXMLItem* item = xml_doc_->Root()->FindItem(u"anchors")->Add();
  item->SetName(u"item");
  // Before the first page (a script at the report's start) an anchor
  // points at the first page's top: page -1 made a file that would not open.
  const bool before_pages = CurPage() < 0;
  const Extended y = Engine() != nullptr && !before_pages ? Engine()->CurY() : 0;
  item->SetText(u"text=\"" + qvxXMLEscape(text) + u"\" page=\"" + platform::IntToStr(std::max(CurPage(), 0)) +
                u"\" top=\"" + platform::IntToStr(static_cast<int>(std::lround(static_cast<double>(y)))) + u"\"");
  // The XML holds a whole number, so the fraction is kept aside for later moves.
  NoteExactTop(item, y);
}

TqvxXMLItem* TqvxPreviewPages::FindAnchor(const String& text) {
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  // Searched from the end, so of several anchors with the same text the one added last is found.
  // Case does not matter.
  for (int i = anchors != nullptr ? anchors->Count() - 1 : -1; i >= 0; --i) {
    TqvxXMLItem* item = anchors->ItemAt(i);
    if (platform::AnsiSameText(item->PropValue(u"text"), text)) return item;
  }
  return nullptr;
}

// Stored pages count from 0 and the result from 1: a stored 2 gives 3. An unknown anchor gives 1,
// the same answer as an anchor on the first page.
int TqvxPreviewPages::GetAnchorPage(const String& text) {
  TqvxXMLItem* item = FindAnchor(text);
  return item != nullptr ? platform::StrToIntDef(item->PropValue(u"page"), 0) + 1 : 1;
}

TqvxXMLItem* TqvxPreviewPages::AnchorAt(int index) {
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  return anchors != nullptr && index >= 0 && index < anchors->Count() ? anchors->ItemAt(index) : nullptr;
}

// The result serves as `from` in MoveAnchors and ShiftAnchors, which start at the anchor after it.
// With no anchors it is -1, so that a later move begins at anchor 0.
int TqvxPreviewPages::GetAnchorCurPosition() {
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  return anchors != nullptr ? anchors->Count() - 1 : -1;
}

// Carries the anchors after `from` over to the next page, the first landing at new_top and the
// others keeping their distance from it. Tops 700 and 730 with new_top 20 move by -680, to 20 and
// 50.
void TqvxPreviewPages::ShiftAnchors(int from, int new_top) {
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  if (anchors == nullptr || from + 1 < 0 || from + 1 >= anchors->Count()) return;
  TqvxXMLItem* first = anchors->ItemAt(from + 1);
  MoveAnchors(from, platform::StrToIntDef(first->PropValue(u"page"), 0) + 1,
              new_top - platform::StrToIntDef(first->PropValue(u"top"), 0));
}

void TqvxPreviewPages::NoteExactTop(const TqvxXMLItem* item, Extended top) { exact_tops_[item] = top; }

Extended TqvxPreviewPages::ExactTop(const TqvxXMLItem* item) const {
  const int stored = platform::StrToIntDef(item->PropValue(u"top"), 0);
  const auto exact = exact_tops_.find(item);
  // The exact top counts only while it agrees with the stored one to within half a unit. With 11
  // stored, a noted 10.8 is used; if the stored top has since been set to 40, 40 wins over the old
  // note.
  return exact != exact_tops_.end() && std::abs(exact->second - stored) <= 0.5L ? exact->second : stored;
}

// Adds to the exact top so that rounding does not pile up over several moves. From 10.4, two moves
// of 0.4 give 10.8 and 11.2, both stored as 11; adding to the rounded 10 each time would stay at
// 10.
void TqvxPreviewPages::MoveTop(TqvxXMLItem* item, Extended distance) {
  const Extended top = ExactTop(item) + distance;
  item->SetPropValue(u"top", platform::IntToStr(static_cast<int>(platform::Round(top))));
  NoteExactTop(item, top);
}

// `from` is exclusive and `last` inclusive, a negative `last` meaning up to the end. The page
// change is worked out for the first anchor moved and applied to the rest, so anchors on pages 3,
// 3 and 4 sent to page 5 end on 5, 5 and 6.
void TqvxPreviewPages::MoveAnchors(int from, int page, Extended distance, int last) {
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  if (anchors == nullptr || from + 1 < 0 || from + 1 >= anchors->Count()) return;
  const int end = last < 0 ? anchors->Count() - 1 : std::min(last, anchors->Count() - 1);
  const int page_delta = page - platform::StrToIntDef(anchors->ItemAt(from + 1)->PropValue(u"page"), 0);
  for (int i = from + 1; i <= end; ++i) {
    TqvxXMLItem* item = anchors->ItemAt(i);
    item->SetPropValue(u"page", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"page"), 0) + page_delta));
    MoveTop(item, distance);
  }
}

// Inserts before an existing page; an index equal to the page count is refused, so this cannot
// append.
void TqvxPreviewPages::AddEmptyPage(int index) {
  TqvxXMLItem* pages = PagesItem();
  if (pages->Count() == 0 || index < 0 || index >= pages->Count()) return;
  auto* item = new TqvxXMLItem();
  item->SetName(pages->ItemAt(index)->Name());
  // Of the paper of the page it precedes: a page written whole holds it in
  // its own properties, a page of an endless one in its own size.
  item->SetText(pages->ItemAt(index)->Text());
  pages->InsertItem(index, item);
  // One logical number per page: the new page counts as the one it precedes.
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (index < numbers->Count()) {
    auto* number = new TqvxXMLItem();
    number->SetName(u"page");
    number->SetText(numbers->ItemAt(index)->Text());
    numbers->InsertItem(index, number);
  }
  // Must follow the insertion, as references are clamped to the last page. When 5 pages become 6,
  // an anchor on page 4 may move to 5; against the old count it would be held at 4.
  MovePageReferences(index, 1);
  ClearCache();
}

void TqvxPreviewPages::DeletePage(int index) {
  TqvxXMLItem* pages = PagesItem();
  // The last remaining page stays, which also leaves MovePageReferences a valid page to clamp to.
  if (pages->Count() <= 1 || index < 0 || index >= pages->Count()) return;
  delete pages->ItemAt(index);
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  if (index < numbers->Count()) delete numbers->ItemAt(index);
  MovePageReferences(index, -1);
  ClearCache();
}

void TqvxPreviewPages::DropLastPage() {
  TqvxXMLItem* pages = PagesItem();
  const int index = pages->Count() - 1;
  if (index < 1) return;
  delete pages->ItemAt(index);
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  // The number goes, and the counter steps back, only if the dropped page is the one numbered
  // last. The next page then takes the same number again.
  if (!FinalPassOfDoublePass() && index == numbers->Count() - 1) {
    delete numbers->ItemAt(index);
    logical_page_n_ = std::max(logical_page_n_ - 1, 0);
  } else if (FinalPassOfDoublePass() && !pass_numbers_.empty() &&
             static_cast<size_t>(index - first_page_index_) == pass_numbers_.size()) {
    pass_numbers_.pop_back();
    logical_page_n_ = std::max(logical_page_n_ - 1, 0);
  }
  // The current page must not stay on an index that no longer exists.
  if (CurPage() >= index) SetCurPage(index - 1);
  MovePageReferences(index, -1);
  ClearCache();
}

// Writes the final pass's numbers over the XML ones, leaving the entries up to first_page_index_
// untouched. The result tells whether an entry was altered, added or removed.
bool TqvxPreviewPages::AdoptPassNumbers() {
  TqvxXMLItem* numbers = xml_doc_->Root()->FindItem(u"logicalpagenumbers");
  // Taking the notes out leaves pass_numbers_ empty, so a later pass starts without them.
  const std::vector<std::pair<int, int>> noted = std::exchange(pass_numbers_, {});
  const int first = first_page_index_ + 1;
  bool changed = false;
  for (size_t k = 0; k < noted.size(); ++k) {
    const int index = first + static_cast<int>(k);
    const platform::String n = platform::IntToStr(noted[k].first);
    const platform::String t = platform::IntToStr(noted[k].second);
    if (index < numbers->Count()) {
      TqvxXMLItem* item = numbers->ItemAt(index);
      if (item->PropValue(u"n") == n && item->PropValue(u"t") == t) continue;
      item->SetPropValue(u"n", n);
      item->SetPropValue(u"t", t);
    } else {
      TqvxXMLItem* item = numbers->Add();
      item->SetName(u"page");
      item->SetText(u"n=\"" + n + u"\"");
      item->SetPropValue(u"t", t);
    }
    changed = true;
  }
  // Numbers beyond the noted pages are left from a longer earlier pass. The loop ends because
  // deleting an item also takes it out of its parent.
  while (numbers->Count() > first + static_cast<int>(noted.size())) {
    delete numbers->ItemAt(numbers->Count() - 1);
    changed = true;
  }
  return changed;
}

void TqvxPreviewPages::MovePageReferences(int from, int delta) {
  // Anchors and outline entries from page `from` on move with their pages;
  // those of a deleted page go to the page now in its place.
  const int last = PagesItem()->Count() - 1;
  const auto move = [&](TqvxXMLItem* item) {
    int page = 0;
    if (!platform::TryStrToInt(item->PropValue(u"page"), page) || page < from) return;
    // On deleting page 2, a reference to 2 stays 2 and one to 3 becomes 2. If page 2 was the last,
    // the clamp below brings the reference to 1.
    const int moved = delta < 0 && page == from ? page : page + delta;
    item->SetPropValue(u"page", platform::IntToStr(std::clamp(moved, 0, last)));
  };
  TqvxXMLItem* anchors = ExistingItem(xml_doc_->Root(), u"anchors");
  for (int i = 0; anchors != nullptr && i < anchors->Count(); ++i) move(anchors->ItemAt(i));
  // Outline entries nest, unlike anchors, so each level is walked; the outline node itself is not
  // an entry and is not moved. A std::function is used because the lambda has to call itself.
  std::function<void(TqvxXMLItem*)> walk = [&](TqvxXMLItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      move(parent->ItemAt(i));
      walk(parent->ItemAt(i));
    }
  };
  walk(xml_doc_->Root()->FindItem(u"outline"));
}

}  // namespace report
