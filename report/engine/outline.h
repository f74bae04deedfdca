// The outline of prepared pages: a cursor over the "outline" item of the
// store's document, whose entries are items "item" with text, page and top.
#pragma once

#include <vector>

#include "report/model/engine_base.h"

namespace report {

class TqvxPreviewPages;

// Where an outline stood when a keep-together block began: its current item
// and how many children that item had then.
struct TqvxOutlineMark {
  TqvxXMLItem* Item = nullptr;
  int Count = 0;
};

[[nodiscard]] TqvxOutlineMark qvxOutlineMark(TqvxCustomOutline* outline);

// Every entry added since `since` (new children of the marked item, and the
// entries added beside its ancestors once the run left it) ...
[[nodiscard]] std::vector<TqvxXMLItem*> qvxOutlineSince(const TqvxOutlineMark& since);
// ... moves with its subtree to `page` and `distance` pixels down (up when
// negative), as the objects of the block they point into moved; each top
// rounds from the exact one `store` noted, when there is a store.
void qvxShiftOutline(const std::vector<TqvxXMLItem*>& entries, int page, Extended distance,
                     TqvxPreviewPages* store);

// The outline entries among `entries` (which may hold anchors too) that
// lie below none of the others, in their order.
[[nodiscard]] std::vector<TqvxXMLItem*> qvxOutermostEntries(const std::vector<TqvxXMLItem*>& entries);

class TqvxOutline : public TqvxCustomOutline {
  PLATFORM_CLASS(TqvxOutline, TqvxCustomOutline)

 public:
  using TqvxCustomOutline::TqvxCustomOutline;

  [[nodiscard]] int GetCount() override;
  // Before the first LevelRoot (and after the store was cleared or loaded)
  // the current item is the root. Indexes outside the current item's
  // entries change nothing.
  // A new entry under the current item on the store's CurPage; it becomes
  // the current item.
  void AddItem(const platform::String& text, int top) override;
  void LevelDown(int index) override;
  void LevelRoot() override;
  // Stays at the root.
  void LevelUp() override;
  // Page and Top stay as they are when the attribute is empty.
  void GetItem(int index, platform::String& text, int& page, int& top) override;
  // The sibling after `from` and its subtree move to the next page, the
  // sibling landing at `new_top`.
  void ShiftItems(TqvxXMLItem* from, int new_top) override;
  // The current item's last child; nil when it has none.
  [[nodiscard]] TqvxXMLItem* GetCurPosition() override;

  // The "outline" item.
  [[nodiscard]] TqvxXMLItem* Root() const;

 private:
  // The current item, the root when there is none.
  [[nodiscard]] TqvxXMLItem* Current();
};

}  // namespace report
