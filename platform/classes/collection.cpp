// TCollection, TCollectionItem and TOwnedCollection.
#include "platform/classes/collection.h"

#include <algorithm>
#include <string>

#include "platform/classes/class_describer.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Keeps an ordered list of items and the link from each item back to its collection. Both sides of
// that link change together in InsertItem and RemoveItem, which an item reaches through
// SetCollection from its constructor, its destructor or a move. Freeing an item is therefore
// enough to shorten the list, and Delete and Clear rely on this. Changes end in Update, held back
// while update_count_ is above zero.
[[noreturn]] void ListIndexError(int index) {
  throw EListError(S("List index out of bounds (") + Utf8ToString(std::to_string(index)) + u')');
}

}  // namespace

PLATFORM_CLASS_INFO(TCollectionItem) {}
PLATFORM_CLASS_INFO(TCollection) {}
PLATFORM_CLASS_INFO(TOwnedCollection) {}

// ---- TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* value) {
  if (collection_ == value) return;
  // RemoveItem sets collection_ to null, so the item is in no collection until InsertItem runs.
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (value != nullptr) value->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int value) {
  int current = Index();
  if (current < 0 || current == value) return;
  auto& items = collection_->items_;
  if (value < 0 || value >= static_cast<int>(items.size())) ListIndexError(value);
  // The erase comes first, so `value` is the final position: moving A from 0 to 2 in A B C D gives
  // B C D, then B C A D.
  items.erase(items.begin() + current);
  items.insert(items.begin() + value, this);
  Changed(true);
}

String TCollectionItem::GetDisplayName() const { return ClassName(); }

void TCollectionItem::SetDisplayName(const String&) { Changed(false); }

void TCollectionItem::Changed(bool all_items) {
  if (collection_ != nullptr && collection_->update_count_ == 0) collection_->Update(all_items ? nullptr : this);
}

String TCollectionItem::GetNamePath() const {
  if (collection_ == nullptr) return ClassName();
  // The index goes in brackets after the collection's path, as in Form1.Columns[2].
  return collection_->GetNamePath() + u'[' + Utf8ToString(std::to_string(Index())) + u']';
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

// ---- TCollection

TCollection::TCollection(TCollectionItemClass item_class) : item_class_(item_class) {
  PLATFORM_ASSERT(item_class != nullptr && item_class->InheritsFrom(TCollectionItem::StaticClass()));
}

TCollection::~TCollection() {
  // Clear's own bracket takes the count to 2 and back to 1, never to 0, so Update is not called.
  update_count_ = 1;
  Clear();
}

TCollectionItem* TCollection::Add() {
  // NewInstance is given the collection, so the class must have the factory kind that takes one.
  if (item_class_->Factory() != TClassFactory::Collection) {
    throw EInvalidOperation(S("Cannot create an object of class ") + item_class_->Name());
  }
  return static_cast<TCollectionItem*>(item_class_->NewInstance(this));
}

TCollectionItem* TCollection::Insert(int index) {
  // An index equal to Count is allowed: with 5 items, Insert(5) adds at position 5 and SetIndex
  // then has nothing to move.
  if (index < 0 || index > Count()) ListIndexError(index);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // The item is still in the list here. Its destructor then sends cnExtracting, so Delete gives
  // both notices where Clear gives only the second.
  Notify(item, cnDeleting);
  item->Free();
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) items_.back()->Free();
  } catch (...) {
    // Closes the bracket on failure too, or later updates would stay held back.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::BeginUpdate() { ++update_count_; }

void TCollection::EndUpdate() {
  // The count stays at zero on an unmatched call, which still reports a change.
  if (update_count_ > 0) --update_count_;
  Changed();
}

void TCollection::Changed() {
  if (update_count_ == 0) Update(nullptr);
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TCollection::SetItem(int index, TCollectionItem* value) { Items(index)->Assign(value); }

TCollectionItem* TCollection::FindItemID(int id) const {
  auto it = std::find_if(items_.begin(), items_.end(), [id](const TCollectionItem* i) { return i->id_ == id; });
  return it == items_.end() ? nullptr : *it;
}

void TCollection::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;  // clearing first would lose the items
  BeginUpdate();
  TryFinally(
      [&] {
        Clear();
        // Copies get new IDs, since Clear does not reset next_id_: after items 0, 1 and 2, the
        // first copy has ID 3.
        for (TCollectionItem* item : other->items_) Add()->Assign(item);
      },
      [&] { EndUpdate(); });
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent before the removal, so the item still has its collection and index.
  Notify(item, cnExtracting);
  // Clear frees from the back, so this test spares it a search for each item.
  if (!items_.empty() && items_.back() == item) {
    items_.pop_back();
  } else {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it != items_.end()) items_.erase(it);
  }
  item->collection_ = nullptr;
  Changed();
}

String TCollection::PropName() const {
  TPersistent* owner = GetOwner();
  if (owner == nullptr) return String();
  for (PPropInfo p : GetPropList(owner->ClassType(), TTypeKinds{tkClass})) {
    // Matches by identity: the property must hold this very object.
    if (GetObjectProp(owner, p) == this) return p->Name;
  }
  return String();
}

String TCollection::GetNamePath() const {
  String result = ClassName();
  TPersistent* owner = GetOwner();
  if (owner == nullptr) return result;
  String path = owner->GetNamePath();
  // An owner without a path, such as an unnamed component, leaves just the class name.
  if (path.empty()) return result;
  String prop = PropName();
  if (prop.empty()) return result;
  return path + u'.' + prop;
}

// ---- TOwnedCollection

TOwnedCollection::TOwnedCollection(TPersistent* owner, TCollectionItemClass item_class)
    : TCollection(item_class), owner_(owner) {}

}  // namespace platform
