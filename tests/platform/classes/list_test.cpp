/*
 * Pins down how TList, TObjectList and TThreadList handle bad indexes, change notices, ordering,
 * ownership, duplicates and concurrent adds. TList and TThreadList are fed integers cast to
 * pointers, so contents compare as plain numbers and nothing has to be allocated. RecordingList
 * logs what reaches the Notify hook, and Tracked counts destructor calls to show which objects a
 * TObjectList frees.
 */
#include "platform/classes/list.h"
#include "platform/classes/object_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/sysexcept.h"

namespace platform {
namespace {

// Items are small integers disguised as pointers.
void* P(std::intptr_t v) { return reinterpret_cast<void*>(v); }
// A nil item comes back as 0, so zeros in the expected values below stand for nil.
std::intptr_t V(void* p) { return reinterpret_cast<std::intptr_t>(p); }

std::vector<std::intptr_t> Values(const TList& list) {
  std::vector<std::intptr_t> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(V(list.Items(i)));
  return out;
}

class RecordingList : public TList {
 public:
  // Clearing has to happen here, while the override and the log still exist. In the base
  // destructor a virtual call would no longer reach this class.
  ~RecordingList() override { Clear(); }
  std::vector<std::string> log;

 protected:
  void Notify(void* ptr, TListNotification action) override {
    // Indexed by the enum value, so the order must follow TListNotification.
    static const char* const kNames[] = {"added", "extracted", "deleted"};
    log.push_back(std::string(kNames[action]) + " " + std::to_string(V(ptr)));
  }
};

TEST(TList, IndexErrorsCarryTheClassLibraryTexts) {
  struct Case {
    const char* why;
    std::function<void(TList&)> op;
    const char16_t* message;
  };
  // Each list holds three items, so 3 is already out of range for Delete, while Insert is tried at
  // 4 because inserting at 3 would append. Where two indexes are passed, the message names the bad
  // one.
  const Case cases[] = {
      {"delete before the start", [](TList& l) { l.Delete(-1); }, u"List index out of bounds (-1)"},
      {"delete at Count", [](TList& l) { l.Delete(3); }, u"List index out of bounds (3)"},
      {"insert past Count", [](TList& l) { l.Insert(4, P(9)); }, u"List index out of bounds (4)"},
      {"read past the end", [](TList& l) { (void)l.Items(3); }, u"List index out of bounds (3)"},
      {"write past the end", [](TList& l) { l.SetItems(7, P(1)); }, u"List index out of bounds (7)"},
      {"move to a missing slot", [](TList& l) { l.Move(0, 3); }, u"List index out of bounds (3)"},
      {"exchange with a missing slot", [](TList& l) { l.Exchange(-2, 0); }, u"List index out of bounds (-2)"},
      {"capacity below Count", [](TList& l) { l.SetCapacity(2); }, u"List capacity out of bounds (2)"},
      {"negative count", [](TList& l) { l.SetCount(-1); }, u"List count out of bounds (-1)"},
  };
  for (const auto& c : cases) {
    TList list;
    for (int v : {1, 2, 3}) list.Add(P(v));
    try {
      c.op(list);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.why;
    }
    // A failed call must leave the items as they were, not half changed.
    EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{1, 2, 3})) << c.why << ": list changed";
  }
  TList empty;
  EXPECT_THROW((void)empty.First(), EListError);
  EXPECT_THROW((void)empty.Last(), EListError);
}

TEST(TList, NotifiesAdditionsAndRemovalsOfNonNilItems) {
  RecordingList list;
  list.Add(P(1));
  list.Add(nullptr);
  list.Insert(0, P(2));   // 2 1 nil
  list.Move(0, 2);        // 1 nil 2: no notices
  list.Exchange(0, 1);    // nil 1 2
  EXPECT_EQ(list.Extract(P(1)), P(1));
  EXPECT_EQ(list.Extract(P(42)), nullptr);
  // Replacing an item gives two notices, "deleted 2" and then "added 3".
  list.SetItems(1, P(3));  // nil 3
  list.Add(P(4));
  // Remove returns the index the item had: the list was nil 3 4, so 2. A second try finds nothing,
  // gives -1 and logs nothing.
  EXPECT_EQ(list.Remove(P(4)), 2);
  EXPECT_EQ(list.Remove(P(4)), -1);
  list.Add(P(5));
  // Items leave from the end, so 5 is reported before 3, and the nil at index 0 gives no notice.
  list.Clear();
  EXPECT_EQ(list.log, (std::vector<std::string>{"added 1", "added 2", "extracted 1", "deleted 2",
                                                "added 3", "added 4", "deleted 4", "added 5",
                                                "deleted 5", "deleted 3"}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(TList, SortIsStableAndPackDropsNils) {
  TList list;
  // Sort by tens only: items with equal tens keep their order.
  for (int v : {31, 12, 33, 0, 11, 32, 0, 13}) list.Add(P(v));
  list.Pack();
  // Pack has left 31 12 33 11 32 13. Dividing by 10 makes 12, 11 and 13 equal, so they stay in
  // that order ahead of 31, 33 and 32.
  list.Sort([](void* a, void* b) { return static_cast<int>(V(a) / 10 - V(b) / 10); });
  EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{12, 11, 13, 31, 33, 32}));

  TList copy;
  copy.Add(P(99));
  copy.Assign(list);
  // Assigning a list to itself must not clear it before copying.
  copy.Assign(copy);
  EXPECT_EQ(Values(copy), Values(list));
  EXPECT_EQ(V(copy.First()), 12);
  EXPECT_EQ(V(copy.Last()), 32);
}

TEST(TList, CountGrowsWithNilsAndShrinksByDeleting) {
  RecordingList list;
  list.Add(P(1));
  list.SetCount(3);
  EXPECT_EQ(Values(list), (std::vector<std::intptr_t>{1, 0, 0}));
  list.SetCapacity(10);
  EXPECT_GE(list.Capacity(), 10);
  // Of the three items only the first is not nil, so dropping them all logs a single deletion.
  list.SetCount(0);
  EXPECT_EQ(list.log, (std::vector<std::string>{"added 1", "deleted 1"}));
}

// Counts its own destruction.
class Tracked : public TObject {
 public:
  explicit Tracked(int* freed) : freed_(freed) {}
  ~Tracked() override { ++*freed_; }

 private:
  int* freed_;
};

TEST(TObjectList, FreesOwnedObjectsThatLeaveTheList) {
  int freed = 0;
  // Created outside the block because the list gives it up through Extract; the test then owns it
  // and deletes it below.
  auto* extracted = new Tracked(&freed);
  {
    TObjectList list;
    auto* removed = new Tracked(&freed);
    list.Add(new Tracked(&freed));
    list.Add(removed);
    list.Add(extracted);
    list.Add(new Tracked(&freed));
    list.Delete(0);
    // Delete(0) freed the first object and moved this one to index 0. Freeing it brings the count
    // to 2, and Extract leaves the count alone.
    EXPECT_EQ(list.Remove(removed), 0);
    EXPECT_EQ(list.Extract(extracted), extracted);
    EXPECT_EQ(freed, 2);
    list.SetItems(0, new Tracked(&freed));  // the replaced object goes
    EXPECT_EQ(freed, 3);
    list.Add(nullptr);
  }
  // Leaving the block destroys the list and with it the object set at index 0, taking the count
  // from 3 to 4. The nil item needs no freeing.
  EXPECT_EQ(freed, 4);
  delete extracted;

  // Passing false means the list does not own its items; an owning list would try to delete the
  // stack object on Clear().
  TObjectList borrowed(false);
  Tracked on_stack(&freed);
  borrowed.Add(&on_stack);
  borrowed.Clear();
  EXPECT_EQ(freed, 5);  // only the delete above
}

TEST(TThreadList, DuplicatesPolicy) {
  TThreadList list;
  list.Add(P(0x1A));
  list.Add(P(0x1A));  // ignored by default
  // LockList() hands out the inner list and holds the lock until UnlockList(), so the two must be
  // paired. A failed EXPECT still goes on to the unlock, whereas an ASSERT would return with the
  // lock held.
  EXPECT_EQ(list.LockList()->Count(), 1);
  list.UnlockList();

  list.SetDuplicates(dupAccept);
  list.Add(P(0x1A));
  EXPECT_EQ(list.LockList()->Count(), 2);
  list.UnlockList();

  list.SetDuplicates(dupError);
  try {
    list.Add(P(0x1A));
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EListError& e) {
    // The item is shown in hex, padded to three digits: 0x1A becomes $01A.
    EXPECT_EQ(e.Message(), u"List does not allow duplicates ($01A)");
  }
  // The refused add left two copies in the list, and each Remove takes out one.
  list.Remove(P(0x1A));
  list.Remove(P(0x1A));
  EXPECT_EQ(list.LockList()->Count(), 0);
  list.UnlockList();
}

TEST(TThreadList, AddsFromManyThreads) {
  TThreadList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      // The ranges 1 to 500, 1001 to 1500 and so on do not overlap, so the default duplicates
      // policy drops nothing and 4 * 500 = 2000 items must arrive.
      for (int i = 1; i <= 500; ++i) list.Add(P(t * 1000 + i));
    });
  }
  for (auto& th : threads) th.join();
  TList* locked = list.LockList();
  EXPECT_EQ(locked->Count(), 2000);
  list.UnlockList();
}

}  // namespace
}  // namespace platform
