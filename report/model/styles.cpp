// Named report styles and style files.
#include "report/model/styles.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/strings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/font.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using namespace platform;

// Keeps the named styles of a report and moves them to and from XML. Files go through streams,
// streams through an XML document, and the document's root through SaveToXMLItem and
// LoadFromXMLItem, where a serializer turns each style into the text of one "item". Text objects
// refer to a style by name, so loading ends with Apply, which makes them take their styles again
// from the new list. Names are compared without regard to case throughout.
PLATFORM_CLASS_INFO(TqvxStyleItem) {
  using S = TqvxStyleItem;
  c.Property<&S::Name, &S::SetName>("Name");
  c.Property<&S::Color, &S::SetColor>("Color", &kTypeTColor).Default(clNone);
  c.Property<&S::Font, &S::SetFont>("Font");
  c.Property<&S::Frame, &S::SetFrame>("Frame");
}
PLATFORM_CLASS_INFO(TqvxStyles) {}

TqvxStyleItem::TqvxStyleItem(TCollection* collection)
    : TCollectionItem(collection), font_(std::make_unique<TFont>()), frame_(std::make_unique<TqvxFrame>()) {
  font_->SetName(u"Arial");
  font_->SetSize(10);
}

TqvxStyleItem::~TqvxStyleItem() = default;

// Font and frame are copied by content, so the two styles share no objects. The name is copied
// directly, without the duplicate check of SetName. Sources of other classes go to the base class.
void TqvxStyleItem::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TqvxStyleItem*>(source);
  if (other == nullptr) return TCollectionItem::Assign(source);
  name_ = other->name_;
  color_ = other->color_;
  font_->Assign(other->font_.get());
  frame_->Assign(other->frame_.get());
}

void TqvxStyleItem::SetName(const String& value) {
  if (auto* styles = dynamic_cast<TqvxStyles*>(Collection())) {
    TqvxStyleItem* found = styles->Find(value);
    // Finding the item itself is allowed, so a style can change just the case of its name. An
    // empty name counts like any other: a second nameless style is refused.
    if (found != nullptr && found != this) throw Exception(u"Duplicate name");
  }
  name_ = value;
}

void TqvxStyleItem::CreateUniqueName() {
  auto* styles = dynamic_cast<TqvxStyles*>(Collection());
  // Ends because the list is finite. With Style1 and Style3 taken the result is Style2; "style1"
  // also blocks Style1. Outside a style list the name is Style1 at once.
  for (int i = 1;; ++i) {
    const String name = u"Style" + IntToStr(i);
    if (styles == nullptr || styles->Find(name) == nullptr) {
      name_ = name;
      return;
    }
  }
}

void TqvxStyleItem::SetFont(TFont* value) { font_->Assign(value); }
void TqvxStyleItem::SetFrame(TqvxFrame* value) { frame_->Assign(value); }

TqvxStyles::TqvxStyles(TqvxReport* report) : TCollection(TqvxStyleItem::StaticClass()), report_(report) {}

TqvxStyleItem* TqvxStyles::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(ItemAt(i)->Name(), name)) return ItemAt(i);
  }
  return nullptr;
}

void TqvxStyles::GetList(TStrings& list) const {
  list.Clear();
  for (int i = 0; i < Count(); ++i) list.Add(ItemAt(i)->Name());
}

void TqvxStyles::Apply() {
  // A list without a report has no objects to update.
  if (report_ == nullptr) return;
  TList* all = report_->AllObjects();
  for (int i = 0; i < all->Count(); ++i) {
    auto* memo = dynamic_cast<TqvxCustomMemoView*>(static_cast<TObject*>(all->Items(i)));
    if (memo == nullptr || memo->Style().empty()) continue;
    // Setting the same name again is what makes the object fetch the style's current values. An
    // unknown name is replaced by an empty one.
    memo->SetStyle(Find(memo->Style()) != nullptr ? memo->Style() : String());
  }
}

void TqvxStyles::SaveToXMLItem(TqvxXMLItem* item) {
  item->SetName(u"style");
  item->SetPropValue(u"Name", Name);
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < Count(); ++i) {
    TqvxXMLItem* child = item->Add();
    child->SetName(u"item");
    String text = serializer.ObjToXML(ItemAt(i));
    // Drops the one blank that may lead the serialized properties, so the item's text begins with
    // the first of them.
    if (!text.empty() && text[0] == u' ') text.erase(0, 1);
    child->SetText(text);
  }
}

void TqvxStyles::LoadFromXMLItem(TqvxXMLItem* item, bool old_xml_format) {
  Clear();
  Name = item->PropValue(u"Name");
  TqvxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(old_xml_format);
  for (int i = 0; i < item->Count(); ++i) {
    TqvxXMLItem* child = item->ItemAt(i);
    // The style is added first and then filled from the text. Child elements with other names are
    // skipped.
    if (SameText(child->Name(), u"item")) serializer.XMLToObj(child->Text(), Add());
  }
  // Has to come after the loop: a style not yet loaded would count as missing and its objects
  // would lose their style name.
  Apply();
}

void TqvxStyles::SaveToStream(TStream& stream) {
  TqvxXMLDocument doc;
  doc.SetAutoIndent(true);
  SaveToXMLItem(doc.Root());
  doc.SaveToStream(&stream);
}

void TqvxStyles::LoadFromStream(TStream& stream) {
  Clear();
  TqvxXMLDocument doc;
  doc.LoadFromStream(&stream);
  // The list is already cleared, so a document with another root leaves it empty.
  if (SameText(doc.Root()->Name(), u"style")) LoadFromXMLItem(doc.Root(), doc.OldVersion());
}

void TqvxStyles::SaveToFile(const String& file_name) {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when the whole list was written without an exception.
  file.Commit();
}

void TqvxStyles::LoadFromFile(const String& file_name) {
  // Others may read the file meanwhile but not write to it.
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

}  // namespace report
