// The outline of prepared pages.
#include "report/engine/outline.h"

#include "platform/classes/class_describer.h"
#include "platform/core/numconv.h"
#include "report/engine/preview_pages.h"
#include "report/model/xml_document.h"

namespace report {

PLATFORM_CLASS_INFO(TqvxOutline) {}

using platform::String;

namespace {

void ShiftTree(TqvxXMLItem* item, int delta) {
  item->SetPropValue(u"page", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"page"), 0) + 1));
  item->SetPropValue(u"top", platform::IntToStr(platform::StrToIntDef(item->PropValue(u"top"), 0) + delta));
  for (int i = 0; i < item->Count(); ++i) ShiftTree(item->ItemAt(i), delta);
}

}  // namespace

TqvxXMLItem* TqvxOutline::Root() const {
  return static_cast<TqvxPreviewPages*>(PreviewPages())->XMLDoc()->Root()->FindItem(u"outline");
}

int TqvxOutline::GetCount() { return CurItem() != nullptr ? CurItem()->Count() : 0; }

void TqvxOutline::AddItem(const String& text, int top) {
  TqvxXMLItem* item = CurItem()->Add();
  item->SetName(u"item");
  item->SetText(u"text=\"" + qvxXMLEscape(text) + u"\" page=\"" + platform::IntToStr(PreviewPages()->CurPage()) +
                u"\" top=\"" + platform::IntToStr(top) + u"\"");
  SetCurItem(item);
}

void TqvxOutline::LevelDown(int index) { SetCurItem(CurItem()->ItemAt(index)); }

void TqvxOutline::LevelRoot() { SetCurItem(Root()); }

void TqvxOutline::LevelUp() {
  if (CurItem() != Root() && CurItem()->Parent() != nullptr) SetCurItem(CurItem()->Parent());
}

void TqvxOutline::GetItem(int index, String& text, int& page, int& top) {
  TqvxXMLItem* item = CurItem()->ItemAt(index);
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
  const int delta = new_top - platform::StrToIntDef(next->PropValue(u"top"), 0);
  ShiftTree(next, delta);
}

TqvxXMLItem* TqvxOutline::GetCurPosition() {
  if (CurItem() == nullptr || CurItem()->Count() == 0) return nullptr;
  return CurItem()->ItemAt(CurItem()->Count() - 1);
}

}  // namespace report
