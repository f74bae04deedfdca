// Pointer lists of the class library: TList (untyped pointers with a
// notification hook) and TThreadList (a TList behind a recursive lock).
// Index errors raise EListError with the class library's texts.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/classes/object.h"

namespace platform {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };
enum TDuplicates { dupIgnore, dupAccept, dupError };

// Negative when item1 sorts before item2, 0 when equal, positive after.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

class TList : public TObject {
  PLATFORM_CLASS(TList, TObject)

 public:
  TList();
  ~TList() override;

  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Index the item had, or -1 when absent.
  int Remove(void* item);
  [[nodiscard]] int IndexOf(void* item) const;
  // Removes the item without the deletion notice; nullptr when absent.
  void* Extract(void* item);
  void Exchange(int index1, int index2);
  void Move(int cur_index, int new_index);
  // Stable; the comparison must only read the items.
  void Sort(const TListSortCompare& compare);
  virtual void Clear();
  // Drops the nil entries.
  void Pack();
  // Makes this list a copy of `source` (items only).
  void Assign(const TList& source);

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // Growing fills with nil; shrinking deletes from the end with notices.
  void SetCount(int count);
  [[nodiscard]] int Capacity() const { return static_cast<int>(items_.capacity()); }
  void SetCapacity(int capacity);
  [[nodiscard]] void* Items(int index) const;
  void SetItems(int index, void* item);
  [[nodiscard]] void* First() const;
  [[nodiscard]] void* Last() const;
  // The items as stored.
  [[nodiscard]] void* const* List() const { return items_.data(); }

 protected:
  // Called after an item was added and after one was extracted or deleted;
  // never for nil items.
  virtual void Notify(void* ptr, TListNotification action);

 private:
  void CheckIndex(int index) const;

  std::vector<void*> items_;
};

// A TList shared between threads: LockList takes a recursive lock and hands
// out the list, UnlockList releases it. Add follows Duplicates (dupIgnore by
// default; dupError raises "List does not allow duplicates ($0<hex>)").
class TThreadList : public TObject {
  PLATFORM_CLASS(TThreadList, TObject)

 public:
  TThreadList();
  ~TThreadList() override;

  void Add(void* item);
  void Remove(void* item);
  void Clear();
  TList* LockList();
  void UnlockList();

  [[nodiscard]] TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }

 private:
  std::recursive_mutex lock_;
  TList list_;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace platform
