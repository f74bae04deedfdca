// The class library's string list (TStringList): lines with attached
// objects, optionally sorted (binary search, duplicates policy, case
// sensitivity through the locale-aware string sort), change events, and
// optional ownership of the objects. Errors raise EStringListError.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/event.h"
#include "platform/classes/list.h"
#include "platform/classes/strings.h"

namespace platform {

class TStringList;

// Negative when line index1 sorts before line index2, 0 when equal.
using TStringListSortCompare = std::function<int(TStringList* list, int index1, int index2)>;

class TStringList : public TStrings {
  PLATFORM_CLASS(TStringList, TStrings)

 public:
  TStringList();
  // With owns_objects, deleting a line (Delete, Clear, destruction) deletes
  // its object.
  explicit TStringList(bool owns_objects);
  ~TStringList() override;

  // In a sorted list the line goes to its place; an equal line already
  // there is kept and its index returned (dupIgnore), or raises "String
  // list does not allow duplicates" (dupError).
  int Add(const String& s) override;
  int AddObject(const String& s, TObject* object) override;
  // Not allowed on a sorted list.
  void Insert(int index, const String& s) override;
  void InsertObject(int index, const String& s, TObject* object) override;
  void Delete(int index) override;
  void Clear() override;
  void Exchange(int index1, int index2) override;
  // Not allowed on a sorted list; nothing changes when an index is bad.
  void Move(int cur_index, int new_index) override;

  [[nodiscard]] int IndexOf(const String& s) const override;
  // Binary search (the list must be sorted): true when found; `index` is
  // the line found (with dupAccept the first of the equal lines) or where
  // `s` would be inserted.
  bool Find(const String& s, int& index) const;
  // Sorts an unsorted list with CompareStrings; a sorted list is left alone.
  void Sort();
  // The comparison may only read the list. Stable.
  void CustomSort(const TStringListSortCompare& compare);

  [[nodiscard]] bool Sorted() const { return sorted_; }
  // Turning sorting on sorts the list (duplicates already there stay).
  void SetSorted(bool sorted);
  [[nodiscard]] TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  // Off by default: lines compare with AnsiCompareText, else AnsiCompareStr.
  [[nodiscard]] bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);
  [[nodiscard]] bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool owns_objects) { owns_objects_ = owns_objects; }

  // Fired around every change, once per outermost update bracket (also
  // for a bracket that changed nothing), never from the destructor.
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  [[nodiscard]] String Get(int index) const override;
  [[nodiscard]] int GetCount() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] TObject* GetObject(int index) const override;
  void Put(int index, const String& s) override;
  void PutObject(int index, TObject* object) override;
  [[nodiscard]] String GetTextStr() const override;
  void SetUpdateState(bool updating) override;
  [[nodiscard]] int CompareStrings(const String& s1, const String& s2) const override;
  void AddItems(std::vector<std::pair<String, TObject*>> items) override;
  virtual void Changed();
  virtual void Changing();

 private:
  struct Item {
    String string;
    TObject* object;
  };

  void CheckIndex(int index) const;
  void InsertItem(int index, const String& s, TObject* object);
  void AddSorted(std::vector<std::pair<String, TObject*>> items);

  std::vector<std::unique_ptr<Item>> items_;  // pointers keep insertions cheap
  bool sorted_ = false;
  bool case_sensitive_ = false;
  bool owns_objects_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace platform
