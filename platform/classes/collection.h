// TCollection and TCollectionItem: an owned, ordered list of items of one
// class, stored by the component writer as a collection value. Items know
// their collection; freeing an item takes it out. Changes are reported to
// the collection's Update, once per BeginUpdate/EndUpdate bracket.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/persistent.h"

namespace platform {

class TCollection;
// A TCollectionItem descendant made by name with T(TCollection*).
using TCollectionItemClass = TClass;

enum TCollectionNotification : uint8_t { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
  PLATFORM_CLASS(TCollectionItem, TPersistent)

 public:
  // Appends the item to `collection` (when given).
  explicit TCollectionItem(TCollection* collection);
  // Takes the item out of its collection.
  ~TCollectionItem() override;

  [[nodiscard]] TCollection* Collection() const { return collection_; }
  // Moves the item to the end of another collection (or out, with nil).
  void SetCollection(TCollection* value);
  // Number given by the collection on insertion, unique within it.
  [[nodiscard]] int ID() const { return id_; }
  // Position in the collection; -1 without one.
  [[nodiscard]] int Index() const;
  // Moves the item; raises EListError "List index out of bounds (%d)" for
  // a position outside the collection.
  virtual void SetIndex(int value);
  // Text for designers; the class name here.
  [[nodiscard]] virtual String GetDisplayName() const;
  virtual void SetDisplayName(const String& value);

  [[nodiscard]] String GetNamePath() const override;
  [[nodiscard]] TPersistent* GetOwner() const override;

 protected:
  // Reports a change of this item (or of all items) to the collection's
  // Update, unless the collection is inside BeginUpdate.
  void Changed(bool all_items);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

class TCollection : public TPersistent {
  PLATFORM_CLASS(TCollection, TPersistent)

 public:
  explicit TCollection(TCollectionItemClass item_class);
  // Frees the items without calling Update.
  ~TCollection() override;

  // A new item of the item class at the end.
  TCollectionItem* Add();
  // A new item at `index`.
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  void BeginUpdate();
  // Calls Update(nil) when the outermost bracket closes.
  void EndUpdate();
  [[nodiscard]] int UpdateCount() const { return update_count_; }

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  [[nodiscard]] TCollectionItem* Items(int index) const;
  // Assigns `value` to the item at `index`.
  void SetItem(int index, TCollectionItem* value);
  [[nodiscard]] TCollectionItem* FindItemID(int id) const;
  [[nodiscard]] TCollectionItemClass ItemClass() const { return item_class_; }
  [[nodiscard]] TPersistent* Owner() const { return GetOwner(); }

  // From another collection: the items are replaced by copies made with
  // each item's Assign.
  void Assign(TPersistent* source) override;
  [[nodiscard]] String GetNamePath() const override;

 protected:
  // A change to `item`, or to the whole collection when nil. Nothing here.
  virtual void Update(TCollectionItem* item);
  // An item was added, is being extracted, or is being deleted. Runs from
  // the item's base constructor and destructor for cnAdded and cnExtracting.
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  // Update(nil) unless inside BeginUpdate.
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  // Name of the owner's published property that holds this collection.
  [[nodiscard]] String PropName() const;

  TCollectionItemClass item_class_;
  std::vector<TCollectionItem*> items_;
  int update_count_ = 0;
  int next_id_ = 0;
};

// A collection that names its owner (GetOwner), as components' collection
// properties do.
class TOwnedCollection : public TCollection {
  PLATFORM_CLASS(TOwnedCollection, TCollection)

 public:
  TOwnedCollection(TPersistent* owner, TCollectionItemClass item_class);
  [[nodiscard]] TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace platform
