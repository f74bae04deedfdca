/*
 * Exercises the in-memory record store, a linked list of items whose record numbers must stay
 * right through inserts, deletes, filters, cached updates and fetching. The small store classes
 * fill a record buffer with PutField, hand it to the store and read it back with GetField or
 * GetRecord. A store has one current position, which the navigation calls move and where inserts,
 * updates and deletes take effect, so tests set it before each change. The randomized tests repeat
 * each step on a plain vector and compare counts, IDs and numbers with it. The last tests check
 * who owns strings and blobs while records are edited, posted, cancelled and released.
 */
#include "dataaccess/common/mem_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/string_heap.h"
#include "platform/core/sysexcept.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;

namespace {

// A store of one integer column "ID".
class IntList : public TestStore {
 public:
  // Opens the store at once, so a test can add records straight after construction.
  IntList() : TestStore({{u"ID", dcInt32}}) { Open(); }

  void Append(int32_t id) { Add(id, true); }
  void Insert(int32_t id) { Add(id, false); }
  void AppendMany(int from, int to) {
    for (int i = from; i <= to; ++i) Append(i);
  }
  // The current record's ID, or -1 without one.
  int32_t Current() {
    if (CurrentItem() == nullptr) return -1;
    int32_t id;
    bool blank;
    // Field numbers start at 1. The value is read in place from the current item's record, without
    // a copy of the whole record.
    GetField(1, TBlockManager::GetRecordPtr(CurrentItem()), &id, blank);
    return id;
  }
  // IDs and record numbers walking forward from the start.
  std::vector<std::pair<int32_t, int>> Walk() {
    // SetToBegin stands before the first record, so the loop has to step once before it reads
    // anything. The walk leaves the store at Eof, and callers that need a position set it again.
    std::vector<std::pair<int32_t, int>> out;
    SetToBegin();
    for (GetNextRecord(nullptr); !Eof(); GetNextRecord(nullptr)) out.emplace_back(Current(), RecordNo());
    return out;
  }
  // The mirror of Walk: starts behind the last record and ends at Bof. It follows the Prev links,
  // so a link broken in one direction shows up as a difference between the two walks.
  std::vector<int32_t> WalkBack() {
    std::vector<int32_t> out;
    SetToEnd();
    for (GetPriorRecord(nullptr); !Bof(); GetPriorRecord(nullptr)) out.push_back(Current());
    return out;
  }

 private:
  // Append puts the record at the end wherever the position is; insert puts it before the current
  // record, which is why the tests position the store first.
  void Add(int32_t id, bool append) {
    Rec r(*this);
    PutField(1, r, &id);
    if (append)
      AppendRecord(r.Give());
    else
      InsertRecord(r.Give());
  }
};

// Builds what Walk should return when numbers run from 1 without gaps: {0, 1, 5} becomes (0, 1),
// (1, 2), (5, 3).
std::vector<std::pair<int32_t, int>> Numbered(std::vector<int32_t> ids) {
  std::vector<std::pair<int32_t, int>> out;
  for (size_t i = 0; i < ids.size(); ++i) out.emplace_back(ids[i], static_cast<int>(i + 1));
  return out;
}

}  // namespace

// An empty store is at both ends at once. Stepping forward leaves it at Eof alone, and asking for
// record 1 finds no item to stand on.
TEST(MemData, EmptyListNavigation) {
  IntList s;
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
  s.SetToBegin();
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
  s.GetNextRecord(nullptr);
  EXPECT_TRUE(s.Eof());
  EXPECT_FALSE(s.Bof());
  EXPECT_EQ(s.RecordCount(), 0);
  EXPECT_EQ(s.RecordNo(), 0);
  s.SetRecordNo(1);
  EXPECT_EQ(s.CurrentItem(), nullptr);
}

TEST(MemData, AppendInsertAndWalkBothWays) {
  IntList s;
  s.AppendMany(1, 3);
  s.SetToBegin();
  s.Insert(0);  // at Bof: first
  s.SetToEnd();
  s.Insert(9);  // at Eof: last
  // The list is now 0, 1, 2, 3, 9, so record 3 holds ID 2. Inserting 5 there gives 0, 1, 5, 2, 3,
  // 9, and the new record becomes the current one, with number 3.
  s.SetRecordNo(3);
  EXPECT_EQ(s.Current(), 2);
  s.Insert(5);  // before the current record
  EXPECT_EQ(s.RecordNo(), 3);
  EXPECT_EQ(s.Walk(), Numbered({0, 1, 5, 2, 3, 9}));
  EXPECT_EQ(s.WalkBack(), (std::vector<int32_t>{9, 3, 2, 5, 1, 0}));
  EXPECT_EQ(s.RecordCount(), 6);

  // GetRecord copies the current record; nothing at either end.
  s.SetRecordNo(4);
  Rec r(s, false);
  s.GetRecord(r);
  int32_t id;
  bool blank;
  s.GetField(1, r, &id, blank);
  EXPECT_EQ(id, 2);
  s.SetToEnd();
  // The -7 serves as a marker: at the end there is no current record, so GetRecord must leave the
  // buffer alone and the marker must still be there.
  id = -7;
  s.PutField(1, r, &id);
  s.GetRecord(r);
  s.GetField(1, r, &id, blank);
  EXPECT_EQ(id, -7);
}

TEST(MemData, InsertNearTheStartShiftsNumbersNotOrders) {
  IntList s;
  s.AppendMany(1, 10);
  s.SetRecordNo(9);
  TItemHeader* ninth = s.CurrentItem();
  // Order is the number stored in the item, as opposed to the one RecordNo reports. Comparing it
  // before and after shows whether the item itself was rewritten.
  const int order = ninth->Order;
  s.SetRecordNo(2);
  s.Insert(100);
  EXPECT_EQ(ninth->Order, order);  // the far part is renumbered through the offset
  // The insert at 2 moved the ninth record to number 10 while its stored Order stayed the same;
  // the delete below brings it back to 9.
  s.SetRecordNo(10);
  EXPECT_EQ(s.CurrentItem(), ninth);
  s.SetRecordNo(2);
  EXPECT_EQ(s.Current(), 100);
  s.DeleteRecord();
  EXPECT_EQ(ninth->Order, order);
  s.SetRecordNo(9);
  EXPECT_EQ(s.CurrentItem(), ninth);
  EXPECT_EQ(s.Walk(), Numbered({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(MemData, DeletingMovesToTheNextRecord) {
  IntList s;
  s.AppendMany(1, 4);
  s.SetRecordNo(2);
  s.DeleteRecord();
  EXPECT_EQ(s.Current(), 3);
  // After the first delete the list is 1, 3, 4, so record 3 is ID 4. It has no successor, and the
  // position falls back to ID 3.
  s.SetRecordNo(3);  // the last
  s.DeleteRecord();
  EXPECT_EQ(s.Current(), 3);  // the predecessor
  EXPECT_EQ(s.Walk(), Numbered({1, 3}));
  // Two deletes in a row empty the list, as the first one leaves the remaining record current.
  s.SetRecordNo(1);
  s.DeleteRecord();
  s.DeleteRecord();
  EXPECT_EQ(s.RecordCount(), 0);
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
  // Deleting, putting and updating need a current record; with none each of them fails an
  // assertion.
  EXPECT_THROW(s.DeleteRecord(), platform::EAssertionFailed);
  Rec r(s, false);
  EXPECT_THROW(s.PutRecord(r), platform::EAssertionFailed);
  EXPECT_THROW(s.UpdateRecord(r), platform::EAssertionFailed);
}

TEST(MemData, RandomEditsKeepRecordNumbersRight) {
  IntList s;
  // Holds the expected IDs in list order: model[i] belongs to record number i + 1.
  std::vector<int32_t> model;
  // The seed is fixed, and mt19937 gives the same sequence on each platform, so a failing step can
  // be reproduced.
  std::mt19937 rng(12345);
  int next_id = 0;
  for (int step = 0; step < 3000; ++step) {
    // Out of ten values, 0 to 3 insert, 4 to 6 delete and 7 to 9 look up a record. An empty list
    // forces an insert, so the other two branches always have a record to pick.
    const int op = static_cast<int>(rng() % 10);
    if (op < 4 || model.empty()) {
      // Insert at a random place (or append).
      const size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
      // A place equal to the size means behind the last record, for which there is no record to
      // insert before.
      if (at == model.size()) {
        s.Append(next_id);
      } else {
        s.SetRecordNo(static_cast<int>(at + 1));
        s.Insert(next_id);
      }
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next_id++);
    } else if (op < 7) {
      const size_t at = rng() % model.size();
      s.SetRecordNo(static_cast<int>(at + 1));
      ASSERT_EQ(s.Current(), model[at]) << step;
      s.DeleteRecord();
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const size_t at = rng() % model.size();
      s.SetRecordNo(static_cast<int>(at + 1));
      ASSERT_EQ(s.Current(), model[at]) << step;
      ASSERT_EQ(s.RecordNo(), static_cast<int>(at + 1)) << step;
    }
    ASSERT_EQ(s.RecordCount(), static_cast<int>(model.size())) << step;
  }
  EXPECT_EQ(s.Walk(), Numbered(model));
}

TEST(MemData, RandomEditsUnderAFilterNumberOnlyVisibleRecords) {
  IntList s;
  // Hides IDs divisible by 3. They stay in the list but take no number and are left out of
  // RecordCount.
  s.SetFilterFunc([&s](void* rec) {
    int32_t id;
    bool blank;
    s.GetField(1, rec, &id, blank);
    return id % 3 != 0;
  });
  std::vector<int32_t> all;  // every record in list order
  const auto visible = [&all] {
    std::vector<int32_t> v;
    for (int32_t id : all)
      if (id % 3 != 0) v.push_back(id);
    return v;
  };
  std::mt19937 rng(99);
  int next_id = 0;
  for (int step = 0; step < 2000; ++step) {
    std::vector<int32_t> shown = visible();
    const int op = static_cast<int>(rng() % 10);
    if (op < 5 || shown.empty()) {
      const size_t at = shown.empty() ? 0 : rng() % (shown.size() + 1);
      if (at == shown.size()) {
        s.Append(next_id);
        all.push_back(next_id);
      } else {
        s.SetRecordNo(static_cast<int>(at + 1));
        s.Insert(next_id);
        // The new record goes directly before the visible record it was aimed at, behind any
        // hidden ones in between: with 1, 3, 4 in the list and 3 hidden, inserting at the second
        // visible place lands between 3 and 4.
        all.insert(std::find(all.begin(), all.end(), shown[at]), next_id);
      }
      ++next_id;
    } else {
      const size_t at = rng() % shown.size();
      s.SetRecordNo(static_cast<int>(at + 1));
      ASSERT_EQ(s.Current(), shown[at]) << step;
      s.DeleteRecord();
      all.erase(std::find(all.begin(), all.end(), shown[at]));
    }
    // The visible list is worked out again because the step changed it, and an inserted ID may
    // itself be hidden.
    ASSERT_EQ(s.RecordCount(), static_cast<int>(visible().size())) << step;
  }
  EXPECT_EQ(s.Walk(), Numbered(visible()));
}

// Runs of deletes in the middle of a long list (numbers then carry gaps)
// mixed with inserts, undoing and full renumbering, with and without
// cached updates: every number, the walks both ways and the count hold.
TEST(MemData, RunsOfDeletesInALongListKeepRecordNumbersRight) {
  struct Row {
    int32_t id;
    // Set for a record added while updates are cached. Deleting it or undoing the changes removes
    // it altogether.
    bool appended;
    // Set for an original record deleted under cached updates: it is out of sight but keeps its
    // place, since undoing brings it back.
    bool deleted;
  };
  for (const bool cached : {false, true}) {
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
      SCOPED_TRACE(testing::Message() << "cached " << cached << ", seed " << seed);
      IntList s;
      s.AppendMany(0, 599);
      // Caching starts after the 600 records are in, so these count as original records and not as
      // pending inserts.
      s.SetCachedUpdates(cached);
      std::vector<Row> all;  // every record in list order
      for (int32_t id = 0; id < 600; ++id) all.push_back({id, false, false});
      const auto visible = [&all] {
        std::vector<int32_t> v;
        for (const Row& r : all)
          if (!r.deleted) v.push_back(r.id);
        return v;
      };
      const auto row_of = [&all](int32_t id) {
        return std::find_if(all.begin(), all.end(), [id](const Row& r) { return r.id == id; });
      };
      std::mt19937 rng(seed);
      // Starts above the original IDs 0 to 599, so an ID is unique in the list and row_of can
      // search by it.
      int32_t next_id = 1000;
      for (int step = 0; step < 300; ++step) {
        const std::vector<int32_t> shown = visible();
        // Values 0 to 4 delete a run, 5 and 6 insert, 7 undoes or renumbers, and 8 and 9 check a
        // record with its neighbours. An empty list leads to an insert, or to an undo or
        // renumbering never, as the later branches pick from visible records.
        const int op = static_cast<int>(rng() % 10);
        if (op < 5 && !shown.empty()) {
          // A run of deletes, next to each other or every other record.
          const size_t run = 1 + rng() % 40;
          const size_t stride = 1 + rng() % 2;
          size_t at = rng() % shown.size();
          std::vector<int32_t> now = shown;
          // Removing a record already moves its successor to the same index, so the step is stride
          // - 1. From index 5, stride 1 removes the old indexes 5, 6, 7 and stride 2 removes 5, 7,
          // 9.
          for (size_t k = 0; k < run && at < now.size(); ++k, at += stride - 1) {
            s.SetRecordNo(static_cast<int>(at + 1));
            ASSERT_EQ(s.Current(), now[at]) << step;
            ASSERT_EQ(s.RecordNo(), static_cast<int>(at + 1)) << step;
            s.DeleteRecord();
            const auto row = row_of(now[at]);
            // A cached delete of an original record is merely marked, ready for undoing. Without
            // caching, or for a pending insert, the record is gone for good.
            if (cached && !row->appended)
              row->deleted = true;
            else
              all.erase(row);
            now.erase(now.begin() + static_cast<std::ptrdiff_t>(at));
            ASSERT_EQ(s.RecordCount(), static_cast<int>(now.size())) << step;
          }
        } else if (op < 7 || shown.empty()) {
          const size_t at = shown.empty() ? 0 : rng() % (shown.size() + 1);
          if (at == shown.size()) {
            s.Append(next_id);
            all.push_back({next_id, cached, false});
          } else {
            s.SetRecordNo(static_cast<int>(at + 1));
            s.Insert(next_id);
            all.insert(row_of(shown[at]), Row{next_id, cached, false});
          }
          ++next_id;
        } else if (op < 8) {
          // Undo everything pending, or renumber the whole list.
          if (cached && rng() % 2 == 0) {
            s.CancelUpdates();
            // Undoing removes the pending inserts and shows the deleted originals again, each in
            // its old place, because the model kept them in list order.
            std::erase_if(all, [](const Row& r) { return r.appended; });
            for (Row& r : all) r.deleted = false;
          } else {
            // Renumbers the list without changing which records are visible, so the model stays as
            // it is.
            s.FilterUpdated();
          }
        } else {
          // Numbers at a random place and its neighbours.
          const size_t at = rng() % shown.size();
          s.SetRecordNo(static_cast<int>(at + 1));
          ASSERT_EQ(s.Current(), shown[at]) << step;
          s.GetNextRecord(nullptr);
          if (at + 1 < shown.size()) {
            ASSERT_EQ(s.Current(), shown[at + 1]) << step;
            ASSERT_EQ(s.RecordNo(), static_cast<int>(at + 2)) << step;
            s.GetPriorRecord(nullptr);
          } else {
            ASSERT_TRUE(s.Eof()) << step;
            // At Eof the position is set again by number, so both branches go on from record at +
            // 1 and the step back below means the same in each.
            s.SetRecordNo(static_cast<int>(at + 1));
          }
          s.GetPriorRecord(nullptr);
          if (at > 0) {
            ASSERT_EQ(s.Current(), shown[at - 1]) << step;
            // The neighbour shown[at - 1] has the number at, as numbers start at 1 and indexes at
            // 0.
            ASSERT_EQ(s.RecordNo(), static_cast<int>(at)) << step;
          } else {
            ASSERT_TRUE(s.Bof()) << step;
          }
        }
        ASSERT_EQ(s.RecordCount(), static_cast<int>(visible().size())) << step;
      }
      const std::vector<int32_t> shown = visible();
      EXPECT_EQ(s.Walk(), Numbered(shown));
      std::vector<int32_t> back = shown;
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(s.WalkBack(), back);
    }
  }
}

TEST(MemData, SetRecordNoAsksTheDriverForMoreRows) {
  IntList s;
  s.AppendMany(1, 5);
  int batches = 0;
  // Plays the driver: each call appends five more records and returns true, until two batches are
  // in and it reports that there are no more.
  s.on_fetch = [&] {
    if (batches == 2) return false;
    ++batches;
    s.AppendMany(batches * 10, batches * 10 + 4);
    return true;
  };
  s.SetRecordNo(3);
  // Five records are not enough for number 12, so both batches are fetched: 10 to 14 take numbers
  // 6 to 10 and 20 to 24 take 11 to 15, which makes record 12 the ID 21.
  s.SetRecordNo(12);
  EXPECT_EQ(s.Current(), 21);
  EXPECT_EQ(s.RecordCount(), 15);
  s.SetRecordNo(2);
  s.SetRecordNo(99);  // past everything: asks once more, then stays
  EXPECT_EQ(s.Current(), 2);
  EXPECT_GE(s.fetch_calls, 3);
  // Numbers below 1 are ignored and the position stays where it was.
  s.SetRecordNo(0);
  s.SetRecordNo(-4);
  EXPECT_EQ(s.Current(), 2);
}

TEST(MemData, DeletingTheLastFetchedRecordFetchesFirst) {
  IntList s;
  s.AppendMany(1, 3);
  s.SetRecordNo(3);
  // The last record held may still have successors in the driver, so the store asks for more rows
  // before deleting it. Deleting the first record below asks for nothing, because its successor is
  // already there.
  s.DeleteRecord();
  EXPECT_EQ(s.fetch_calls, 1);
  s.SetRecordNo(1);
  s.DeleteRecord();
  EXPECT_EQ(s.fetch_calls, 1);
}

TEST(MemData, RecordNumberCache) {
  IntList s;
  s.AppendMany(1, 6);
  s.PrepareRecNoCache();  // items never visited are counted too
  s.SetRecordNo(6);
  EXPECT_EQ(s.Current(), 6);
  s.SetRecordNo(2);
  EXPECT_EQ(s.Current(), 2);
  // Six records are cached, so 7 is just past the end and the million below far past it; neither
  // may move the position.
  s.SetRecordNo(7);  // past the cache: the position stays
  EXPECT_EQ(s.Current(), 2);
  s.SetRecordNo(1000000);
  EXPECT_EQ(s.Current(), 2);
  s.Append(7);  // any change empties the cache
  s.SetRecordNo(7);
  EXPECT_EQ(s.Current(), 7);
}

TEST(MemData, BookmarksFollowItemsAndFallBackToNumbers) {
  IntList s;
  s.AppendMany(1, 30);
  TRecBookmark b5, b20, none;
  s.SetRecordNo(5);
  s.GetBookmark(&b5);
  s.SetRecordNo(20);
  s.GetBookmark(&b20);
  s.SetToBegin();
  s.GetBookmark(&none);
  // At the beginning there is no item to mark. An Order of -1 stands for that, and such a bookmark
  // is not valid, just like a null one.
  EXPECT_EQ(none.Order, -1);
  EXPECT_FALSE(s.BookmarkValid(&none));
  EXPECT_FALSE(s.BookmarkValid(nullptr));
  EXPECT_TRUE(s.BookmarkValid(&b5));

  // An insert before it: the bookmark keeps its item.
  s.SetRecordNo(1);
  s.Insert(0);
  s.SetToBookmark(&b5);
  EXPECT_EQ(s.Current(), 5);
  // The record inserted in front pushed ID 5 to number 6, yet the bookmark still finds it by its
  // item and not by the number 5 it was taken with.
  EXPECT_EQ(s.RecordNo(), 6);
  EXPECT_EQ(s.CompareBookmarks(&b5, &b20), -1);
  EXPECT_EQ(s.CompareBookmarks(&b20, &b5), 1);
  EXPECT_EQ(s.CompareBookmarks(&b5, &b5), 0);
  // A null bookmark sorts behind a real one, and two nulls are equal.
  EXPECT_EQ(s.CompareBookmarks(nullptr, &b5), 1);
  EXPECT_EQ(s.CompareBookmarks(&b5, nullptr), -1);
  EXPECT_EQ(s.CompareBookmarks(nullptr, nullptr), 0);

  // Delete the bookmarked record and every other record of its block: the
  // block is given back and the bookmark falls back to its number (5).
  for (int id = 1; id <= 10; ++id) {
    // The search starts over for each ID because every delete shifts the numbers behind it. The
    // inner loop has no body: its condition stops it on the wanted ID.
    s.SetToBegin();
    for (s.GetNextRecord(nullptr); !s.Eof() && s.Current() != id; s.GetNextRecord(nullptr)) {
    }
    s.DeleteRecord();
  }
  s.SetToBookmark(&b5);
  EXPECT_EQ(s.RecordNo(), 5);
  // What is left is 0, 11, 12, 13, 14 and so on, so number 5 is ID 14.
  EXPECT_EQ(s.Current(), 14);
  // The dead item no longer decides comparisons: its own number does.
  EXPECT_EQ(s.CompareBookmarks(&b5, &b20), -1);

  // A new generation resolves by number too.
  s.Close();
  s.Open();
  s.AppendMany(1, 30);
  s.SetToBookmark(&b20);
  EXPECT_EQ(s.Current(), 20);
}

TEST(MemData, FilterCallbackHidesRecords) {
  IntList s;
  s.AppendMany(1, 10);
  s.SetFilterFunc([&s](void* rec) {
    int32_t id;
    bool blank;
    s.GetField(1, rec, &id, blank);
    return id % 3 != 0;
  });
  // The records were there before the filter was set, so they have to be filtered and renumbered
  // here: 3, 6 and 9 drop out and seven of the ten remain.
  s.FilterUpdated();
  EXPECT_EQ(s.RecordCount(), 7);
  EXPECT_EQ(s.Walk(), (std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 2}, {4, 3}, {5, 4}, {7, 5}, {8, 6}, {10, 7}}));
  EXPECT_EQ(s.WalkBack(), (std::vector<int32_t>{10, 8, 7, 5, 4, 2, 1}));
  s.SetRecordNo(3);
  EXPECT_EQ(s.Current(), 4);

  // An update that the filter now rejects lowers the count.
  TRecBookmark b;
  s.GetBookmark(&b);
  Rec r(s, false);
  s.GetRecord(r);
  // 6 is divisible by 3, so the update takes the current record out of view. It remains in the
  // list, but its bookmark is no longer valid and the records behind it move up by one.
  const int32_t hidden = 6;
  s.PutField(1, r, &hidden);
  s.UpdateRecord(r);
  EXPECT_EQ(s.RecordCount(), 6);
  EXPECT_FALSE(s.BookmarkValid(&b));
  EXPECT_EQ(s.Walk(), (std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 2}, {5, 3}, {7, 4}, {8, 5}, {10, 6}}));
  // Changed again, it rejoins the numbering.
  s.SetToBookmark(&b);
  const int32_t shown = 11;
  s.PutField(1, r, &shown);
  s.UpdateRecord(r);
  EXPECT_EQ(s.RecordCount(), 7);
  EXPECT_EQ(s.Walk(), (std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 2}, {11, 3}, {5, 4}, {7, 5}, {8, 6}, {10, 7}}));

  s.SetFilterFunc(nullptr);
  s.FilterUpdated();
  EXPECT_EQ(s.RecordCount(), 10);

  // A filter that rejects everything makes the store look empty, although its ten records are
  // still in the list.
  s.SetFilterFunc([](void*) { return false; });
  s.FilterUpdated();
  EXPECT_EQ(s.RecordCount(), 0);
  EXPECT_TRUE(s.Eof());
}

TEST(MemData, EventsFireWithoutCachedUpdates) {
  IntList s;
  // Each event adds its letter as it fires, so the string shows both the order and that each
  // operation fired its event once.
  std::string log;
  s.SetOnAppend([&] { log += "A"; });
  s.SetOnUpdate([&] { log += "U"; });
  s.SetOnDelete([&] { log += "D"; });
  s.Append(1);
  s.Append(2);
  Rec r(s, false);
  s.GetRecord(r);
  s.UpdateRecord(r);
  s.DeleteRecord();
  EXPECT_EQ(log, "AAUD");
}

namespace {

// Links a block of fetched rows itself, as a driver record set does.
class DriverList : public IntList {
 public:
  // Takes all rows from one block and chains them behind the last item, bypassing AppendRecord.
  // The items get no number on the way, so numbering is a separate last step.
  void LinkBlock(int32_t first_id, uint16_t rows) {
    TBlockHeader* block = block_man_.AllocBlock(rows);
    TItemHeader* first_new = nullptr;
    for (int k = 0; k < rows; ++k) {
      TItemHeader* item = block_man_.ItemOfBlock(block, k);
      void* rec = TBlockManager::GetRecordPtr(item);
      // The record is initialised before a field is stored, so that the fields start from a
      // defined state.
      InitRecord(rec);
      const int32_t id = first_id + k;
      PutField(1, rec, &id);
      item->Prev = last_item_;
      // Each new item ends the list until the next one is linked, so the chain is properly closed
      // after the last row too.
      item->Next = nullptr;
      (last_item_ != nullptr ? last_item_->Next : first_item_) = item;
      last_item_ = item;
      if (first_new == nullptr) first_new = item;
    }
    // Starts at the first new item and numbers the chain from there, following on from the records
    // already present: the three rows linked behind two records get 3, 4 and 5.
    InitItemsOrder(first_new, false, false);
  }
};

}  // namespace

TEST(MemData, DriverLinkedBlocksAreNumbered) {
  DriverList s;
  s.AppendMany(1, 2);
  s.LinkBlock(10, 3);
  EXPECT_EQ(s.RecordCount(), 5);
  EXPECT_EQ(s.Walk(), (std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 2}, {10, 3}, {11, 4}, {12, 5}}));
  // Record 4 is ID 11, the middle row of the linked block. After the delete, 12 moves up to number
  // 4.
  s.SetRecordNo(4);
  s.DeleteRecord();
  EXPECT_EQ(s.Walk(), (std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 2}, {10, 3}, {12, 4}}));
}

namespace {

class ValueStore : public TestStore {
 public:
  ValueStore() : TestStore({{u"ID", dcInt32}, {u"NAME", dcExtString, 3000}, {u"MEMO", dcMemo}, {u"W", dcExtWideString, 5}}) {
    Open();
  }
  void Append(int32_t id, const std::string& name, const std::string& memo) {
    Rec r(*this);
    PutField(1, r, &id);
    PutField(2, r, name.c_str());
    // The memo is an object held by the record, so it is filled through the blob itself instead of
    // PutField.
    static_cast<TBlob*>(GetObject(3, r))->SetAsAnsiString(memo);
    AppendRecord(r.Give());
  }
  std::string Name() {
    Rec r(*this, false);
    GetRecord(r);
    // Zeroed and as large as the field's declared length, so the copied name can be returned as a
    // C string; the longest one used here has 2500 characters.
    char buf[3000] = {};
    bool blank;
    GetField(2, r, buf, blank);
    return buf;
  }
  std::string Memo() {
    Rec r(*this, false);
    GetRecord(r);
    return static_cast<TBlob*>(GetObject(3, r))->AsAnsiString();
  }
};

}  // namespace

TEST(MemData, EditPostAndCancelKeepOwnershipStraight) {
  ValueStore s;
  s.Append(1, "first", "memo one");
  s.Append(2, std::string(2500, 'L'), "memo two");  // a large heap buffer
  EXPECT_TRUE(s.StringHeap().SysGetMem());
  s.SetRecordNo(1);

  // Edit: the stored record gets copies, the edit buffer keeps its values.
  Rec edit(s, false);
  // The calls have a fixed order: GetRecord fills the buffer, EditRecord starts the edit, the
  // fields are changed, and PostRecord or CancelRecord ends it.
  s.GetRecord(edit);
  s.EditRecord(edit);
  s.PutField(2, edit, "changed");
  static_cast<TBlob*>(s.GetObject(3, edit))->SetAsAnsiString("new memo");
  // The change is still in the edit buffer alone; the stored record shows the old name until
  // PostRecord.
  EXPECT_EQ(s.Name(), "first");
  s.PostRecord(edit);
  EXPECT_EQ(s.Name(), "changed");
  EXPECT_EQ(s.Memo(), "new memo");
  EXPECT_FALSE(static_cast<TBlob*>(s.GetObject(3, edit))->CanRollback());  // committed

  // Cancel: blobs go back to their rollback copies.
  Rec edit2(s, false);
  s.GetRecord(edit2);
  s.EditRecord(edit2);
  static_cast<TBlob*>(s.GetObject(3, edit2))->SetAsAnsiString("discarded");
  s.CancelRecord(edit2);
  EXPECT_EQ(s.Memo(), "new memo");
  EXPECT_EQ(s.Name(), "changed");

  s.AppendBlankRecord();
  EXPECT_EQ(s.RecordCount(), 3);
  // The blank record became the current one, and its name is null.
  EXPECT_TRUE(s.GetNull(2, TBlockManager::GetRecordPtr(s.CurrentItem())));

  // The position is on the blank record now, so the one with the long string has to be selected
  // before it is read and deleted.
  s.SetRecordNo(2);
  EXPECT_EQ(s.Name(), std::string(2500, 'L'));
  s.DeleteRecord();  // releases the record's values
  EXPECT_EQ(s.RecordCount(), 2);
  // Closing releases everything left (checked by the leak sanitizer).
  s.Close();
}

TEST(MemData, ManyRowsWithValuesAreReleased) {
  ValueStore s;
  // Every name takes heap memory, and every hundredth row also has a non-empty memo, so the
  // release covers strings and blobs over many blocks.
  for (int i = 0; i < 2000; ++i) s.Append(i, "name " + std::to_string(i), i % 100 == 0 ? "memo" : "");
  EXPECT_EQ(s.RecordCount(), 2000);
  s.SetRecordNo(1500);
  // IDs start at 0 and record numbers at 1, so record 1500 is the row with ID 1499.
  EXPECT_EQ(s.Name(), "name 1499");
  s.Reopen();
  EXPECT_EQ(s.RecordCount(), 0);
  // No string may outlive the records that held it: after reopening, the heap has to be empty as
  // well as the list.
  EXPECT_TRUE(s.StringHeap().Empty());
}
