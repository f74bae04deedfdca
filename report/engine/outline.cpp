// The outline of prepared pages.
#include "report/engine/outline.h"

#include <algorithm>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "report/engine/preview_pages.h"
#include "report/model/xml_document.h"

namespace report {

// Keeps a tree of entries under the document's "outline" item with a cursor into it, and moves
// entries when the content they point to moves. AddItem steps into the entry it makes, so the
// caller goes back with LevelUp before adding a sibling. For a block being kept, qvxOutlineMark
// notes the cursor, qvxOutlineSince later gathers what was added, and qvxShiftOutline moves it.
// That works only while the marked item still exists and entries are appended, not inserted.
PLATFORM_CLASS_INFO(TqvxOutline) {}

using platform::String;

namespace {

int IntProp(TqvxXMLItem* item, const char16_t* name) { return platform::StrToIntDef(item->PropValue(name), 0); }

// Works down the whole subtree with the same deltas, so children move along with their entry. A
// missing or unreadable page or top counts as 0 through IntProp.
void ShiftTree(TqvxXMLItem* item, int page_delta, Extended top_delta, TqvxPreviewPages* store) {
  item->SetPropValue(u"page", platform::IntToStr(IntProp(item, u"page") + page_delta));
  if (store != nullptr) {
    store->MoveTop(item, top_delta);
  } else {
    const int top = IntProp(item, u"top") + static_cast<int>(platform::Round(top_delta));
    item->SetPropValue(u"top", platform::IntToStr(top));
  }
  for (int i = 0; i < item->Count(); ++i) ShiftTree(item->ItemAt(i), page_delta, top_delta, store);
}

}  // namespace

TqvxXMLItem* TqvxOutline::Root() const {
  return static_cast<TqvxPreviewPages*>(PreviewPages())->XMLDoc()->Root()->FindItem(u"outline");
}

TqvxXMLItem* TqvxOutline::Current() {
  if (CurItem() == nullptr) SetCurItem(Root());
  return CurItem();
}

int TqvxOutline::GetCount() { return Current()->Count(); }

void TqvxOutline::AddItem(const String& text, int top) {
  TqvxXMLItem* item = Current()->Add();
  item->SetName(u"item");
  // Before the first page (a script at the report's start) an entry points
  // at the first page's top: page -1 made a file that would not open.
  const int page = PreviewPages()->CurPage();
  // The text goes into a quoted attribute string, so it has to be escaped, or a quote in it would
  // end the attribute early.
  item->SetText(u"text=\"" + qvxXMLEscape(text) + u"\" page=\"" + platform::IntToStr(std::max(page, 0)) +
                u"\" top=\"" + platform::IntToStr(page < 0 ? 0 : top) + u"\"");
  SetCurItem(item);
}

void TqvxOutline::LevelDown(int index) {
  TqvxXMLItem* current = Current();
  if (index >= 0 && index < current->Count()) SetCurItem(current->ItemAt(index));
}

void TqvxOutline::LevelRoot() { SetCurItem(Root()); }

void TqvxOutline::LevelUp() {
  TqvxXMLItem* current = Current();
  if (current != Root() && current->Parent() != nullptr) SetCurItem(current->Parent());
}

void TqvxOutline::GetItem(int index, String& text, int& page, int& top) {
  TqvxXMLItem* current = Current();
  if (index < 0 || index >= current->Count()) return;
  TqvxXMLItem* item = current->ItemAt(index);
  text = item->PropValue(u"text");
  const String p = item->PropValue(u"page");
  if (!p.empty()) page = platform::StrToInt(p);
  const String t = item->PropValue(u"top");
  if (!t.empty()) top = platform::StrToInt(t);
}

void TqvxOutline::ShiftItems(TqvxXMLItem* from, int new_top) {
  if (from == nullptr || from->Parent() == nullptr) return;
  TqvxXMLItem* parent = from->Parent();
  const int index = parent->IndexOf(from);
  if (index < 0 || index + 1 >= parent->Count()) return;
  TqvxXMLItem* next = parent->ItemAt(index + 1);
  // With the next sibling at 300 and `new_top` 40, the delta is -260, so a child at 320 lands at
  // 60.
  ShiftTree(next, 1, new_top - IntProp(next, u"top"), nullptr);
}

TqvxXMLItem* TqvxOutline::GetCurPosition() {
  TqvxXMLItem* current = Current();
  if (current->Count() == 0) return nullptr;
  return current->ItemAt(current->Count() - 1);
}

TqvxOutlineMark qvxOutlineMark(TqvxCustomOutline* outline) {
  if (outline == nullptr || outline->CurItem() == nullptr) return {};
  return {outline->CurItem(), outline->CurItem()->Count()};
}

std::vector<TqvxXMLItem*> qvxOutlineSince(const TqvxOutlineMark& since) {
  // Entries are only appended during a run, so the marked item's new
  // children come first, then those after it at each level up to the root.
  std::vector<TqvxXMLItem*> moved;
  TqvxXMLItem* level = since.Item;
  int from = since.Count;
  while (level != nullptr) {
    for (int i = from; i < level->Count(); ++i) moved.push_back(level->ItemAt(i));
    TqvxXMLItem* parent = level->Parent();
    // Stops at the outline's root, which is not named "item"; going on would gather its neighbours
    // in the document.
    if (level->Name() != u"item" || parent == nullptr) break;
    // Continues just after the branch already covered: if it is child 2, the parent is read from
    // 3.
    from = parent->IndexOf(level) + 1;
    level = parent;
  }
  return moved;
}

void qvxShiftOutline(const std::vector<TqvxXMLItem*>& moved, int page, Extended distance, TqvxPreviewPages* store) {
  if (moved.empty()) return;
  // The first entry sets the page delta for all: with entries on pages 4 and 5 and `page` 6, they
  // land on 6 and 7.
  const int page_delta = page - IntProp(moved.front(), u"page");
  for (TqvxXMLItem* item : moved) ShiftTree(item, page_delta, distance, store);
}

std::vector<TqvxXMLItem*> qvxOutermostEntries(const std::vector<TqvxXMLItem*>& entries) {
  const auto listed = [&entries](const TqvxXMLItem* item) {
    return std::find(entries.begin(), entries.end(), item) != entries.end();
  };
  std::vector<TqvxXMLItem*> outermost;
  for (TqvxXMLItem* entry : entries) {
    // Entries hang from "outline" through entries; anchors from "anchors".
    bool below_listed = false;
    TqvxXMLItem* parent = entry->Parent();
    // Ends at the first ancestor not named "item", so `parent` then tells an outline entry from an
    // anchor. An entry below a listed one is left out because shifting that one already carries it
    // along.
    for (; parent != nullptr && parent->Name() == u"item"; parent = parent->Parent())
      below_listed = below_listed || listed(parent);
    if (parent != nullptr && parent->Name() == u"outline" && !below_listed && entry->Name() == u"item")
      outermost.push_back(entry);
  }
  return outermost;
}

}  // namespace report
