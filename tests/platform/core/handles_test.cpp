#include "platform/core/handles.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/handles_internal.h"

using namespace platform;

TEST(Handles, NilAndMarkerAreNeverObjects) {
  int object = 0;
  EXPECT_EQ(HandleOf(nullptr), 0);
  int32_t h = HandleOf(&object);
  EXPECT_GE(h, 2);  // 1 is the reserved marker
  EXPECT_EQ(ObjectOfHandle(0), nullptr);
  EXPECT_EQ(ObjectOfHandle(1), nullptr);
  EXPECT_EQ(ObjectOfHandle(-h), nullptr);
  DropHandle(&object);
}

TEST(Handles, StableWhileAliveAndStaleAfterDrop) {
  auto first = std::make_unique<int>(1);
  int32_t h = HandleOf(first.get());
  EXPECT_EQ(HandleOf(first.get()), h);
  EXPECT_EQ(ObjectOfHandle(h), first.get());

  // The object dies and another may take its address: the old handle must
  // not find the newcomer, and the newcomer gets a fresh handle.
  void* address = first.get();
  DropHandle(address);
  EXPECT_EQ(ObjectOfHandle(h), nullptr);
  int32_t again = HandleOf(address);
  EXPECT_NE(again, h);
  EXPECT_EQ(ObjectOfHandle(h), nullptr);
  EXPECT_EQ(ObjectOfHandle(again), address);
  DropHandle(address);
  DropHandle(address);  // dropping twice is harmless
  EXPECT_EQ(ObjectOfHandle(12345678), nullptr);
}

TEST(Handles, ObjectLookupsRefuseOtherThings) {
  // A pool has a handle too; a script integer equal to it must not become an object.
  int pool = 0, object = 0;
  const int32_t p = HandleOf(&pool);
  const int32_t o = HandleOf(&object, THandleKind::Object);
  EXPECT_EQ(ObjectOfHandle(p, THandleKind::Object), nullptr);
  EXPECT_EQ(ObjectOfHandle(p), &pool);
  EXPECT_EQ(ObjectOfHandle(o, THandleKind::Object), &object);
  EXPECT_EQ(ObjectOfHandle(o), nullptr);
  // The pool's memory now holds an object: same handle, now an object's.
  EXPECT_EQ(HandleOf(&pool, THandleKind::Object), p);
  EXPECT_EQ(ObjectOfHandle(p, THandleKind::Object), &pool);
  DropHandle(&pool);
  DropHandle(&object);
}

TEST(Handles, WrapSkipsHandlesStillInUse) {
  int low = 0, top = 0, after = 0;
  detail::SetNextHandle(2);
  ASSERT_EQ(HandleOf(&low), 2);
  detail::SetNextHandle(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(HandleOf(&top), std::numeric_limits<int32_t>::max());
  int32_t h = HandleOf(&after);  // wraps to the start, where 2 is taken
  EXPECT_GE(h, 3);
  EXPECT_EQ(ObjectOfHandle(2), &low);
  EXPECT_EQ(ObjectOfHandle(h), &after);
  for (void* p : {static_cast<void*>(&low), static_cast<void*>(&top), static_cast<void*>(&after)}) DropHandle(p);
}

TEST(Handles, ConcurrentUseGivesDistinctValidatedHandles) {
  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::vector<int>> objects(kThreads, std::vector<int>(kPerThread));
  std::vector<std::vector<int32_t>> handles(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int& o : objects[t]) handles[t].push_back(HandleOf(&o));
      for (int i = 0; i < kPerThread; ++i) {
        if (ObjectOfHandle(handles[t][i]) != &objects[t][i]) ++failures[t];
        if (i % 2) DropHandle(&objects[t][i]);
      }
      for (int i = 0; i < kPerThread; ++i) {
        void* expected = i % 2 ? nullptr : &objects[t][i];
        if (ObjectOfHandle(handles[t][i]) != expected) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    all.insert(handles[t].begin(), handles[t].end());
    for (int& o : objects[t]) DropHandle(&o);
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}
