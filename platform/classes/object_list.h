// TObjectList: a TList of objects that, with OwnsObjects (the default),
// frees an object when it leaves the list by Delete, Remove, Clear,
// SetItems or destruction; Extract hands it back without freeing.
#pragma once

#include "platform/classes/list.h"

namespace platform {

class TObjectList : public TList {
  PLATFORM_CLASS(TObjectList, TList)

 public:
  explicit TObjectList(bool owns_objects = true);
  ~TObjectList() override;

  int Add(TObject* object) { return TList::Add(object); }
  void Insert(int index, TObject* object) { TList::Insert(index, object); }
  int Remove(TObject* object) { return TList::Remove(object); }
  [[nodiscard]] int IndexOf(TObject* object) const { return TList::IndexOf(object); }
  TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }
  [[nodiscard]] TObject* Items(int index) const { return static_cast<TObject*>(TList::Items(index)); }
  void SetItems(int index, TObject* object) { TList::SetItems(index, object); }
  [[nodiscard]] TObject* First() const { return static_cast<TObject*>(TList::First()); }
  [[nodiscard]] TObject* Last() const { return static_cast<TObject*>(TList::Last()); }

  [[nodiscard]] bool OwnsObjects() const { return owns_objects_; }
  void SetOwnsObjects(bool owns) { owns_objects_ = owns; }

 protected:
  void Notify(void* ptr, TListNotification action) override;

 private:
  bool owns_objects_;
};

}  // namespace platform
