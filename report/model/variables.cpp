// Report variables and value arrays.
#include "report/model/variables.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/strings.h"
#include "platform/core/sysstr.h"
#include "report/model/variables_writes.h"
#include "report/model/xml_document.h"
#include "report/model/xml_serializer.h"

namespace report {

using namespace platform;

// Keeps report variables in one flat ordered collection, where an item whose name starts with a
// blank opens a category that runs to the next such item or to an unnamed one. Lookups scan from
// the front and ignore case, so the first match wins. Setters, moves and collection notifications
// pass the touched name to a per-thread stack of scopes that gathers the names written to one
// list. Saving goes from file to stream to XML item, and loading follows the same path. The array
// shares the item type but finds items by a key's text.
PLATFORM_CLASS_INFO(TqvxVariable) {
  c.Property<&TqvxVariable::Name, &TqvxVariable::SetName>("Name");
  c.Property<&TqvxVariable::Value, &TqvxVariable::SetValue>("Value");
}
PLATFORM_CLASS_INFO(TqvxVariables) {}
PLATFORM_CLASS_INFO(TqvxArray) {}

namespace {

bool IsHeader(const String& name) { return !name.empty() && name[0] == u' '; }

}  // namespace

TqvxVariable::TqvxVariable(TCollection* collection) : TCollectionItem(collection), value_(Variant::Null()) {}

// In the base destructor the object is no longer a TqvxVariable, so the cast in Notify would yield
// nullptr and the name would be lost.
TqvxVariable::~TqvxVariable() { SetCollection(nullptr); }

void TqvxVariable::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TqvxVariable*>(source)) {
    // The name goes first, so that SetValue notes the write under the new name.
    SetName(other->name_);
    SetValue(other->value_);
    return;
  }
  TCollectionItem::Assign(source);
}

void TqvxVariable::SetIndex(int value) {
  TqvxVariablesWrites::Note(Collection(), name_);
  TCollectionItem::SetIndex(value);
}

void TqvxVariable::SetName(const String& value) {
  // A rename writes both names.
  TqvxVariablesWrites::Note(Collection(), name_);
  TqvxVariablesWrites::Note(Collection(), value);
  name_ = value;
}

void TqvxVariable::SetValue(const Variant& value) {
  TqvxVariablesWrites::Note(Collection(), name_);
  value_ = value;
}

TqvxVariables::TqvxVariables() : TCollection(TqvxVariable::StaticClass()) {}

void TqvxVariables::Notify(TCollectionItem* item, TCollectionNotification action) {
  // One being made (not yet a variable here) has no name yet; one moved in
  // from another list has its own.
  const auto* variable = dynamic_cast<const TqvxVariable*>(item);
  TqvxVariablesWrites::Note(this, variable != nullptr ? variable->Name() : String());
  TCollection::Notify(item, action);
}

thread_local TqvxVariablesWrites* TqvxVariablesWrites::current_ = nullptr;

// Scopes nest as a stack through outer_, so they must end in reverse order on the thread that
// opened them.
TqvxVariablesWrites::TqvxVariablesWrites(const TqvxVariables* list) : list_(list), outer_(current_) {
  current_ = this;
}

TqvxVariablesWrites::~TqvxVariablesWrites() { current_ = outer_; }

void TqvxVariablesWrites::Note(const TCollection* list, const String& name) {
  TqvxVariablesWrites* writes = current_;
  // Only the innermost scope is asked: one opened for another list, or for nullptr, hides the
  // outer ones until it ends. Writes to a TqvxArray never match, as list_ is a TqvxVariables.
  if (writes == nullptr || writes->list_ == nullptr || list != writes->list_) return;
  writes->names_.insert(Key(name));
}

// Folding case here makes "Total" and "TOTAL" one entry, in line with the lookups that ignore
// case.
String TqvxVariablesWrites::Key(const String& name) { return AnsiUpperCase(name); }

int TqvxVariables::IndexOf(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(ItemAt(i)->Name(), name)) return i;
  }
  return -1;
}

Variant TqvxVariables::Get(const String& name) const {
  const int i = IndexOf(name);
  // A missing variable and one that holds Null give the same answer; IndexOf tells them apart.
  return i < 0 ? Variant::Null() : ItemAt(i)->Value();
}

void TqvxVariables::Set(const String& name, const Variant& value) {
  const int i = IndexOf(name);
  TqvxVariable* item = i >= 0 ? ItemAt(i) : Add();
  if (i < 0) item->SetName(name);
  item->SetValue(value);
}

int TqvxVariables::IndexOfCategory(const String& category) const {
  const String header = u" " + category;
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(ItemAt(i)->Name(), header)) return i;
  }
  return -1;
}

bool TqvxVariables::EndsCategory(int index) const {
  const String& name = ItemAt(index)->Name();
  return name.empty() || IsHeader(name);
}

// With " A", "x", " B", "y", adding "z" to "A" stops i at 2, the header " B", and inserts there: "
// A", "x", "z", " B", "y". The search for an existing name covers the whole list, so a variable
// found in another category stays there.
void TqvxVariables::AddVariable(const String& category, const String& name, const Variant& value) {
  int i = IndexOfCategory(category);
  if (i < 0) return;
  ++i;
  while (i < Count() && !EndsCategory(i)) ++i;
  const int existing = IndexOf(name);
  if (existing >= 0) {
    ItemAt(existing)->SetValue(value);
    return;
  }
  TqvxVariable* item = i >= Count() ? Add() : Insert(i);
  item->SetName(name);
  item->SetValue(value);
}

void TqvxVariables::DeleteCategory(const String& name) {
  const int i = IndexOfCategory(name);
  if (i < 0) return;
  // Each deletion moves the next item down to i, so the index must not advance.
  Delete(i);
  while (i < Count() && !EndsCategory(i)) Delete(i);
}

void TqvxVariables::DeleteVariable(const String& name) {
  const int i = IndexOf(name);
  if (i >= 0) Delete(i);
}

void TqvxVariables::GetCategoriesList(TStrings& list, bool clear_list) const {
  if (clear_list) list.Clear();
  for (int i = 0; i < Count(); ++i) {
    const String& name = ItemAt(i)->Name();
    // Drops the marking blank and keeps at most 255 characters.
    if (IsHeader(name)) list.Add(name.substr(1, 255));
  }
}

void TqvxVariables::GetVariablesList(const String& category, TStrings& list) const {
  list.Clear();
  int i = 0;
  if (!category.empty()) {
    i = IndexOfCategory(category);
    if (i < 0) return;
    ++i;
  }
  // For an empty category i is still 0, so a list that begins with a header yields nothing.
  for (; i < Count() && !EndsCategory(i); ++i) list.Add(ItemAt(i)->Name());
}

void TqvxVariables::SaveToXMLItem(TqvxXMLItem* item) {
  TqvxXMLSerializer serializer(nullptr);
  for (int i = 0; i < Count(); ++i) {
    TqvxXMLItem* child = item->Add();
    child->SetName(u"item");
    String text = serializer.ObjToXML(ItemAt(i));
    if (!text.empty() && text[0] == u' ') text.erase(0, 1);
    child->SetText(text);
  }
}

void TqvxVariables::LoadFromXMLItem(TqvxXMLItem* item, bool old_xml_format) {
  Clear();
  TqvxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(old_xml_format);
  for (int i = 0; i < item->Count(); ++i) {
    TqvxXMLItem* child = item->ItemAt(i);
    // Items are appended without a lookup, so duplicate names in the XML stay separate and keep
    // their order.
    if (SameText(child->Name(), u"item")) serializer.XMLToObj(child->Text(), Add());
  }
}

void TqvxVariables::SaveToStream(TStream& stream) {
  TqvxXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.Root()->SetName(u"variables");
  SaveToXMLItem(doc.Root());
  doc.SaveToStream(&stream);
}

void TqvxVariables::LoadFromStream(TStream& stream) {
  // Cleared before parsing, so a document with another root name leaves the list empty instead of
  // keeping the old variables.
  Clear();
  TqvxXMLDocument doc;
  doc.LoadFromStream(&stream);
  if (SameText(doc.Root()->Name(), u"variables")) LoadFromXMLItem(doc.Root(), doc.OldVersion());
}

void TqvxVariables::SaveToFile(const String& file_name) {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when the whole list was written; an exception in SaveToStream skips the commit.
  file.Commit();
}

void TqvxVariables::LoadFromFile(const String& file_name) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

TqvxArray::TqvxArray() : TCollection(TqvxVariable::StaticClass()) {}

int TqvxArray::IndexOf(const Variant& key) const {
  // Keys are compared as text, so the number 1 and the string "1" reach the same item.
  const String name = VarToStr(key);
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(ItemAt(i)->Name(), name)) return i;
  }
  return -1;
}

Variant TqvxArray::Get(const Variant& key) const {
  const int i = IndexOf(key);
  return i < 0 ? Variant::Null() : ItemAt(i)->Value();
}

void TqvxArray::Set(const Variant& key, const Variant& value) {
  const int i = IndexOf(key);
  TqvxVariable* item = i >= 0 ? ItemAt(i) : static_cast<TqvxVariable*>(Add());
  if (i < 0) item->SetName(VarToStr(key));
  item->SetValue(value);
}

}  // namespace report
