/*
 * Keeps an ordered array of untyped pointers and reports changes through the virtual Notify hook.
 * The list never frees what the pointers refer to; a derived list can do so in Notify. Delete,
 * Remove and shrinking send lnDeleted and Extract sends lnExtracted, while Move, Exchange, Sort
 * and Pack send nothing. The thread-shared list holds its recursive lock around each operation on
 * the list it wraps.
 */
#include "platform/classes/list.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

[[noreturn]] void ListError(const char* text, int data) {
  throw EListError(S(text) + u" (" + S(std::to_string(data)) + u")");
}

}  // namespace

PLATFORM_CLASS_INFO(TList) {}
PLATFORM_CLASS_INFO(TThreadList) {}

TList::TList() = default;

// No Clear: a derived list is gone by now, so each deletion would notify
// this class's Notify, which does nothing; the vector frees the items.
TList::~TList() = default;

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ListError("List index out of bounds", index);
}

int TList::Add(void* item) {
  items_.push_back(item);
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // Unlike CheckIndex, this accepts Count() itself, which appends.
  if (index < 0 || index > Count()) ListError("List index out of bounds", index);
  items_.insert(items_.begin() + index, item);
  if (item) Notify(item, lnAdded);
}

void TList::Delete(int index) {
  CheckIndex(index);
  // Saved before the erase, because Notify runs once the list no longer holds the item.
  void* item = items_[index];
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

int TList::IndexOf(void* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void* TList::Extract(void* item) {
  const int index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  if (item) Notify(item, lnExtracted);
  return item;
}

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

void TList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  // Both checks precede the erase, so a bad index leaves the list unchanged. new_index is the
  // final position: moving 0 to 2 in A B C D gives B C D, then B C A D.
  CheckIndex(new_index);
  CheckIndex(cur_index);
  void* item = items_[cur_index];
  items_.erase(items_.begin() + cur_index);
  items_.insert(items_.begin() + new_index, item);
}

void TList::Sort(const TListSortCompare& compare) {
  std::stable_sort(items_.begin(), items_.end(),
                   [&compare](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::Clear() {
  // The count goes first, because SetCapacity rejects a capacity below it.
  SetCount(0);
  SetCapacity(0);
}

void TList::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
}

void TList::Assign(const TList& source) {
  if (&source == this) return;
  Clear();
  SetCapacity(source.Capacity());
  for (void* item : source.items_) Add(item);
}

void TList::SetCount(int count) {
  if (count < 0) ListError("List count out of bounds", count);
  if (count > Count()) {
    items_.resize(count, nullptr);
    return;
  }
  for (int i = Count() - 1; i >= count; --i) Delete(i);
}

void TList::SetCapacity(int capacity) {
  if (capacity < Count()) ListError("List capacity out of bounds", capacity);
  if (capacity > Capacity()) {
    items_.reserve(capacity);
  } else if (capacity < Capacity()) {
    // reserve cannot shrink a vector, so the items are copied to a smaller block, and the old one
    // is freed with `smaller`.
    std::vector<void*> smaller;
    smaller.reserve(capacity);
    smaller.assign(items_.begin(), items_.end());
    items_.swap(smaller);
  }
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return items_[index];
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  void* old = items_[index];
  if (old == item) return;
  // Stored before the notices, so both see the new item in its slot.
  items_[index] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

void* TList::First() const { return Items(0); }

// An empty list asks for index -1 here and raises EListError.
void* TList::Last() const { return Items(Count() - 1); }

void TList::Notify(void* ptr, TListNotification action) {}

// TThreadList

TThreadList::TThreadList() = default;

TThreadList::~TThreadList() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.Clear();
}

void TThreadList::Add(void* item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // dupAccept skips the linear search; under dupIgnore a duplicate matches neither branch and is
  // dropped silently.
  if (duplicates_ == dupAccept || list_.IndexOf(item) < 0) {
    list_.Add(item);
  } else if (duplicates_ == dupError) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(item)));
    throw EListError(u"List does not allow duplicates ($0" + S(hex) + u")");
  }
}

void TThreadList::Remove(void* item) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.Remove(item);
}

void TThreadList::Clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  list_.Clear();
}

TList* TThreadList::LockList() {
  // Stays held after the return. The same thread can still call Add or Remove, as the mutex is
  // recursive, but must call UnlockList once for each LockList.
  lock_.lock();
  return &list_;
}

void TThreadList::UnlockList() { lock_.unlock(); }

}  // namespace platform
