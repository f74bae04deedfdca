#include "dataaccess/common/mem_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::AppendValues;
using dataaccess::test::Column;
using dataaccess::test::CurrentValue;
using dataaccess::test::PutValues;
using dataaccess::test::Rec;
using dataaccess::test::TestStore;
using platform::String;
using platform::Variant;

namespace {

std::vector<String> L(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* s : items) out.emplace_back(s);
  return out;
}

// ID, a heap string and a memo: every kind of value that lives outside
// the record. Rows 1..n are loaded before cached updates are turned on.
class Store : public TestStore {
 public:
  explicit Store(int rows = 3) : TestStore({{u"ID", dcInt32}, {u"NAME", dcExtString, 20}, {u"MEMO", dcMemo}}) {
    Open();
    for (int i = 1; i <= rows; ++i) AppendValues(*this, {i, String(u"n") + Num(i), String(u"m") + Num(i)});
    SetCachedUpdates(true);
  }
  ~Store() override { Close(); }

  static String Num(int i) { return String(1, static_cast<char16_t>(u'0' + i)); }

  // Makes the record with the ID current, hidden ones included.
  TItemHeader* Find(int id) {
    for (TItemHeader* item = FirstItem(); item != nullptr; item = item->Next) {
      Variant v;
      GetFieldAsVariant(1, TBlockManager::GetRecordPtr(item), v);
      if (v.AsInteger() == id) {
        SetToBegin();
        current_item_ = item;
        bof_ = eof_ = false;
        return item;
      }
    }
    return nullptr;
  }
  // Edits one field of the record with the ID the way the dataset does.
  void Edit(int id, int field_no, const Variant& value) {
    ASSERT_NE(Find(id), nullptr);
    Rec buf(*this, false);
    GetRecord(buf);
    EditRecord(buf);
    PutFieldAsVariant(field_no, buf, value);
    PostRecord(buf);
  }
  void Insert(int id, const char16_t* name) { AppendValues(*this, {id, String(name), String(u"new")}); }
  void Delete(int id) {
    ASSERT_NE(Find(id), nullptr);
    DeleteRecord();
  }
  TItemStatus Status(int id) { return Find(id) != nullptr ? GetUpdateStatus() : isUnmodified; }
  TUpdateRecAction Result(int id) { return Find(id) != nullptr ? GetUpdateResult() : urNone; }
  int ItemCount() const {
    int n = 0;
    for (TItemHeader* item = FirstItem(); item != nullptr; item = item->Next) ++n;
    return n;
  }
  // IDs of the cache entries in order.
  std::vector<int> Entries() {
    std::vector<int> out;
    for (TCacheItem* e = Cache(); e != nullptr; e = e->Next) {
      Variant v;
      GetFieldAsVariant(1, TBlockManager::GetRecordPtr(e->Item), v);
      out.push_back(v.AsInteger());
    }
    return out;
  }
  // Visible IDs with their record numbers checked against the walk.
  std::vector<String> Ids() {
    std::vector<String> ids = Column(*this, 1);
    SetToBegin();
    int n = 0;
    for (GetNextRecord(nullptr); !Eof(); GetNextRecord(nullptr))
      if (RecordNo() != ++n) ADD_FAILURE() << "record " << n << " numbered " << RecordNo();
    EXPECT_EQ(RecordCount(), static_cast<int>(ids.size()));
    return ids;
  }
  String Text(int id, int field_no) {
    Find(id);
    return platform::VarToStr(CurrentValue(*this, field_no));
  }
  // Answers the callback with the actions in turn and records the IDs seen.
  void Script(std::vector<TUpdateRecAction> actions) {
    actions_ = std::move(actions);
    seen.clear();
    SetOnApplyRecord([this](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
      seen.push_back(CurrentValue(*this, 1).AsInteger());
      kinds.push_back(kind);
      if (actions_.empty()) return;
      action = actions_.front();
      actions_.erase(actions_.begin());
    });
  }

  std::vector<int> seen;
  std::vector<TUpdateRecKind> kinds;

 private:
  std::vector<TUpdateRecAction> actions_;
};

}  // namespace

TEST(CachedUpdates, ChangesAreKeptAsPendingEntries) {
  Store s(4);
  int events = 0;
  s.SetOnAppend([&] { ++events; });
  s.SetOnUpdate([&] { ++events; });
  s.SetOnDelete([&] { ++events; });
  s.Edit(2, 2, String(u"two"));
  s.Insert(9, u"nine");
  s.Delete(3);
  s.Edit(2, 2, String(u"TWO"));  // a second change adds no entry
  EXPECT_EQ(events, 0);
  EXPECT_EQ(s.Entries(), (std::vector<int>{2, 9, 3}));
  EXPECT_EQ(s.Status(2), isUpdated);
  EXPECT_EQ(s.Status(9), isAppended);
  EXPECT_EQ(s.Status(3), isDeleted);
  EXPECT_EQ(s.Status(1), isUnmodified);
  EXPECT_EQ(s.Result(2), urNone);
  EXPECT_TRUE(s.UpdatesPending());
  EXPECT_TRUE(s.HasUpdatedOrDeletedRecords());
  // The deleted record stays in the list, hidden and unnumbered.
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"4", u"9"}));
  EXPECT_EQ(s.ItemCount(), 5);
  // An edit of an appended record keeps it appended.
  s.Edit(9, 2, String(u"Nine"));
  EXPECT_EQ(s.Status(9), isAppended);
  EXPECT_EQ(s.Text(9, 2), u"Nine");
}

TEST(CachedUpdates, InsertThenDeleteLeavesNothing) {
  Store s;
  s.Insert(7, u"seven");
  s.Delete(7);
  EXPECT_TRUE(s.Entries().empty());
  EXPECT_EQ(s.ItemCount(), 3);
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3"}));
  EXPECT_FALSE(s.UpdatesPending());
}

TEST(CachedUpdates, RevertRestoresTheFirstVersionWithBlobContent) {
  Store s;
  s.Edit(2, 2, String(u"edit1"));
  s.Edit(2, 3, String(u"memo1"));
  s.Edit(2, 2, String(u"edit2"));
  s.Edit(2, 3, String(u"memo2"));
  EXPECT_EQ(s.Text(2, 3), u"memo2");
  // The old record is the version before the first change.
  Rec old(s, false);
  s.Find(2);
  s.GetOldRecord(old);
  Variant v;
  s.GetFieldAsVariant(2, old, v);
  EXPECT_EQ(platform::VarToStr(v), u"n2");
  s.GetFieldAsVariant(3, old, v);
  EXPECT_EQ(platform::VarToStr(v), u"m2");

  s.Find(2);
  s.RevertRecord();
  EXPECT_EQ(s.Status(2), isUnmodified);
  EXPECT_EQ(s.Text(2, 2), u"n2");
  EXPECT_EQ(s.Text(2, 3), u"m2");
  EXPECT_TRUE(s.Entries().empty());
  // Reverting an unchanged record does nothing.
  s.RevertRecord();
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3"}));
}

TEST(CachedUpdates, DeletingAnUpdatedRecordDeletesItsFirstVersion) {
  Store s;
  s.Edit(2, 2, String(u"two"));
  s.Delete(2);
  EXPECT_EQ(s.Status(2), isDeleted);
  EXPECT_EQ(s.Text(2, 2), u"n2");
  EXPECT_EQ(s.Ids(), L({u"1", u"3"}));
  s.Find(2);
  s.RevertRecord();
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3"}));
  EXPECT_EQ(s.Text(2, 2), u"n2");
}

TEST(CachedUpdates, ApplyOnlyTheRequestedKinds) {
  Store s;
  s.Edit(1, 2, String(u"one"));
  s.Insert(8, u"eight");
  s.Delete(3);
  s.Script({urApplied});
  s.ApplyUpdates(UpdateRecKindBit(ukInsert));
  EXPECT_EQ(s.seen, (std::vector<int>{8}));
  EXPECT_EQ(s.Result(8), urApplied);
  EXPECT_EQ(s.Result(1), urFail);
  EXPECT_EQ(s.Result(3), urFail);
  EXPECT_TRUE(s.UpdatesPending());
  // The rest goes in order of first change, with the old values at hand.
  s.Script({urApplied, urApplied});
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(s.seen, (std::vector<int>{1, 3}));
  EXPECT_EQ(s.kinds.back(), ukDelete);
  EXPECT_FALSE(s.UpdatesPending());
  EXPECT_FALSE(s.HasUpdatedOrDeletedRecords());
}

TEST(CachedUpdates, SuspendedAndRetriedEntries) {
  {
    Store s;
    for (int id = 1; id <= 3; ++id) s.Edit(id, 2, String(u"x"));
    s.Script({urSuspended, urSuspended, urApplied});
    s.ApplyUpdates(kAllUpdateRecKinds);
    EXPECT_EQ(s.seen, (std::vector<int>{1, 2, 3}));
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(s.Result(id), urApplied) << id;
  }
  {
    Store s;
    for (int id = 1; id <= 3; ++id) s.Edit(id, 2, String(u"x"));
    s.Script({urSuspended, urSuspended, urRetry, urApplied, urApplied, urSkip});
    s.ApplyUpdates(kAllUpdateRecKinds);
    EXPECT_EQ(s.seen, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(s.Result(1), urApplied);
    EXPECT_EQ(s.Result(3), urSkip);
  }
  {
    // A retry without a suspended entry runs the same entry again.
    Store s;
    s.Edit(2, 2, String(u"x"));
    s.Script({urRetry, urAbort});
    s.ApplyUpdates(kAllUpdateRecKinds);
    EXPECT_EQ(s.seen, (std::vector<int>{2, 2}));
    EXPECT_EQ(s.Result(2), urAbort);
  }
}

TEST(CachedUpdates, CommitKeepsWhatFailedAndRetriesOnlyThat) {
  Store s;
  s.Edit(1, 2, String(u"one"));
  s.Insert(8, u"eight");
  s.Delete(3);
  s.Script({urApplied, urFail, urApplied, urFail});
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(s.seen, (std::vector<int>{1, 8, 3}));
  s.seen.clear();
  s.CommitUpdates();  // applies what is pending again first: 8 fails again
  EXPECT_EQ(s.seen, (std::vector<int>{8}));
  EXPECT_EQ(s.Entries(), (std::vector<int>{8}));
  EXPECT_EQ(s.Status(1), isUnmodified);
  EXPECT_EQ(s.Text(1, 2), u"one");
  EXPECT_EQ(s.ItemCount(), 3);  // the deleted record is gone for good
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"8"}));
  s.Script({urApplied});
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(s.seen, (std::vector<int>{8}));
  s.CommitUpdates();
  EXPECT_TRUE(s.Entries().empty());
  EXPECT_EQ(s.Status(8), isUnmodified);
  // Committed records take part in a later cycle like any other.
  s.Edit(8, 2, String(u"eight!"));
  EXPECT_EQ(s.Status(8), isUpdated);
}

TEST(CachedUpdates, ACallbackErrorStopsTheWalkAtTheFailedRecord) {
  Store s(4);
  for (int id = 1; id <= 4; ++id) s.Edit(id, 2, String(u"x"));
  s.Find(4);
  int calls = 0;
  s.SetOnApplyRecord([&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    if (++calls == 2) throw platform::Exception(u"server said no");
    action = urApplied;
  });
  EXPECT_THROW(s.ApplyUpdates(kAllUpdateRecKinds), platform::Exception);
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 2);
  EXPECT_EQ(s.Result(1), urApplied);
  EXPECT_EQ(s.Result(2), urFail);
  EXPECT_EQ(s.Result(3), urNone);
  calls = 10;
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(calls, 13);
  EXPECT_FALSE(s.UpdatesPending());
}

TEST(CachedUpdates, ApplyRestoresThePositionAndNamesTheLastEntry) {
  Store s;
  s.Edit(1, 2, String(u"x"));
  s.Edit(3, 2, String(u"y"));
  s.Find(2);
  std::vector<bool> last;
  int applied_events = 0;
  s.SetOnCacheApplied([&] { ++applied_events; });
  s.SetOnApplyRecord([&](TUpdateRecKind, TUpdateRecAction& action, bool last_item) {
    last.push_back(last_item);
    action = urApplied;
  });
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(last, (std::vector<bool>{false, true}));
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 2);
  EXPECT_EQ(applied_events, 1);
}

TEST(CachedUpdates, CancelRestoreAndTurningCacheOff) {
  Store s;
  int canceled = 0;
  s.SetOnCacheCanceled([&] { ++canceled; });
  s.Edit(1, 3, String(u"memo!"));
  s.Insert(8, u"eight");
  s.Delete(2);
  s.Script({urApplied, urApplied, urApplied});
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_FALSE(s.UpdatesPending());
  s.RestoreUpdates();
  EXPECT_TRUE(s.UpdatesPending());
  EXPECT_EQ(s.Result(1), urNone);
  s.CancelUpdates();
  EXPECT_EQ(canceled, 1);
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3"}));
  EXPECT_EQ(s.Text(1, 3), u"m1");
  EXPECT_TRUE(s.Entries().empty());
  s.CancelUpdates();  // nothing to cancel: no event
  EXPECT_EQ(canceled, 1);

  s.Delete(3);
  s.Insert(5, u"five");
  s.SetCachedUpdates(false);
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3"}));
  EXPECT_EQ(s.ItemCount(), 3);
}

TEST(CachedUpdates, LocalUpdateRecordsNothing) {
  Store s;
  s.SetLocalUpdate(true);
  s.Edit(1, 2, String(u"x"));
  s.Insert(4, u"four");
  s.Delete(2);
  EXPECT_TRUE(s.Entries().empty());
  EXPECT_EQ(s.Ids(), L({u"1", u"3", u"4"}));
  EXPECT_EQ(s.ItemCount(), 3);
}

// A change made with LocalUpdate to a record that has a pending change
// goes to the record only: its version from before the first change, the
// memo too, is what reverting restores and what applying sends as old.
TEST(CachedUpdates, ALocalChangeLeavesTheFirstVersionAlone) {
  for (const bool revert : {true, false}) {
    SCOPED_TRACE(revert ? "revert" : "apply");
    Store s;
    s.Edit(1, 2, String(u"x"));
    s.SetLocalUpdate(true);
    s.Edit(1, 3, String(u"local memo"));
    s.Edit(1, 2, String(u"y"));
    s.SetLocalUpdate(false);
    EXPECT_EQ(s.Entries(), (std::vector<int>{1}));
    s.Find(1);
    if (revert) {
      s.RevertRecord();
      EXPECT_EQ(s.Text(1, 2), u"n1");
      EXPECT_EQ(s.Text(1, 3), u"m1");
    } else {
      Rec new_buf(s, false), old_buf(s, false);
      s.SetCacheRecBuf(new_buf, old_buf);
      String old_memo;
      s.SetOnApplyRecord([&](TUpdateRecKind, TUpdateRecAction& action, bool) {
        Variant v;
        s.GetFieldAsVariant(3, old_buf, v);
        old_memo = platform::VarToStr(v);
        action = urApplied;
      });
      s.ApplyUpdates(kAllUpdateRecKinds);
      s.SetCacheRecBuf(nullptr, nullptr);
      EXPECT_EQ(old_memo, u"m1");
      EXPECT_EQ(s.Text(1, 3), u"local memo");
    }
  }
}

TEST(CachedUpdates, UndoingInASortedStoreMovesTheRecordBack) {
  Store s(4);
  s.SetIndexFieldNames(u"NAME DESC");
  EXPECT_EQ(s.Ids(), L({u"4", u"3", u"2", u"1"}));
  s.Edit(1, 2, String(u"z"));
  EXPECT_EQ(s.Ids(), L({u"1", u"4", u"3", u"2"}));
  // Reverting moves the record back and renumbers.
  s.Find(1);
  s.RevertRecord();
  EXPECT_EQ(s.Ids(), L({u"4", u"3", u"2", u"1"}));
  // Deleting an edited record deletes its first version, which sorts
  // elsewhere; the position stays where the record was.
  s.Edit(1, 2, String(u"z"));
  s.Delete(1);
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 4);
  EXPECT_EQ(s.RecordNo(), 1);
  EXPECT_EQ(s.Ids(), L({u"4", u"3", u"2"}));
  s.CancelUpdates();
  EXPECT_EQ(s.Ids(), L({u"4", u"3", u"2", u"1"}));
}

// Deleting a record an edit moved in the sort order leaves the position at
// the place the record had: on the record after it, or the one before it
// when it was the last, as in a store without cached updates.
TEST(CachedUpdates, DeletingAMovedRecordKeepsItsPlace) {
  struct Case {
    int id;
    const char16_t* name;  // moves it to this place
    int current;           // then, after the delete
    int record_no;
  };
  const Case cases[] = {
      {1, u"n25", 3, 2},  // forwards: 2 1 3 4
      {4, u"n15", 2, 2},  // backwards: 1 4 2 3
      {1, u"n5", 4, 3},   // to the end: 2 3 4 1
      {3, u"n0", 1, 1},   // to the start: 3 1 2 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.name));
    Store s(4);
    s.SetIndexFieldNames(u"NAME");
    s.Edit(c.id, 2, String(c.name));
    s.Delete(c.id);
    EXPECT_EQ(CurrentValue(s, 1).AsInteger(), c.current);
    EXPECT_EQ(s.RecordNo(), c.record_no);
    s.CancelUpdates();
    EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3", u"4"}));
  }
}

TEST(CachedUpdates, ARecordTheServerChangedMovesToItsPlace) {
  TestStore s({{u"ID", dcInt32}, {u"KEY", dcInt32}});
  s.Open();
  for (int id = 1; id <= 4; ++id) AppendValues(s, {id, id * 10});
  s.SetCachedUpdates(true);
  s.SetIndexFieldNames(u"KEY");
  s.SetRecordNo(2);
  Rec edit(s, false);
  s.GetRecord(edit);
  const int32_t key = 25;
  s.PutField(2, edit, &key);
  s.UpdateRecord(edit);  // 1, 2, 3, 4 by keys 10, 25, 30, 40
  Rec new_buf(s, false);
  Rec old_buf(s, false);
  s.SetCacheRecBuf(new_buf, old_buf);
  s.SetOnApplyRecord([&](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
    EXPECT_EQ(kind, ukUpdate);
    int32_t v;
    bool blank;
    s.GetField(2, old_buf, &v, blank);
    EXPECT_EQ(v, 20);
    s.GetField(2, new_buf, &v, blank);
    EXPECT_EQ(v, 25);
    const int32_t refreshed = 35;  // the server's value
    s.PutField(2, new_buf, &refreshed);
    action = urApplied;
  });
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(Column(s, 1), L({u"1", u"3", u"2", u"4"}));
  EXPECT_EQ(Column(s, 2), L({u"10", u"30", u"35", u"40"}));
  s.SetRecordNo(3);
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 2);
  s.SetCacheRecBuf(nullptr, nullptr);
}

TEST(CachedUpdates, DeletedRecordsShownOrHiddenKeepNumbersRight) {
  Store s(4);
  s.Delete(2);
  s.Delete(4);
  EXPECT_EQ(s.Ids(), L({u"1", u"3"}));
  s.SetFilterItemTypes(ItemTypeBit(isDeleted));
  EXPECT_EQ(s.Ids(), L({u"2", u"4"}));
  s.SetFilterItemTypes(ItemTypeBit(isDeleted) | ItemTypeBit(isUnmodified));
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3", u"4"}));
  // A record deleted while deleted records show stays visible and counted.
  s.Delete(3);
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3", u"4"}));
  s.SetFilterItemTypes(ItemTypeBit(isUnmodified) | ItemTypeBit(isUpdated) | ItemTypeBit(isAppended));
  EXPECT_EQ(s.Ids(), L({u"1"}));
  // Reverting a deleted record gives it its number back.
  s.Find(3);
  s.RevertRecord();
  EXPECT_EQ(s.Ids(), L({u"1", u"3"}));
  s.SetRecordNo(2);
  EXPECT_EQ(CurrentValue(s, 1).AsInteger(), 3);
}

TEST(CachedUpdates, ACallbackThatRevertsItsRecordEndsNothingElse) {
  Store s;
  s.Insert(7, u"seven");
  s.Edit(1, 2, String(u"x"));
  s.Insert(8, u"eight");
  std::vector<int> seen;
  s.SetOnApplyRecord([&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    const int id = CurrentValue(s, 1).AsInteger();
    seen.push_back(id);
    if (id == 7) s.RevertRecord();  // the appended record and its entry go
    action = urApplied;
  });
  s.ApplyUpdates(kAllUpdateRecKinds);
  EXPECT_EQ(seen, (std::vector<int>{7, 1, 8}));
  EXPECT_EQ(s.Entries(), (std::vector<int>{1, 8}));
  EXPECT_EQ(s.Ids(), L({u"1", u"2", u"3", u"8"}));
}

TEST(CachedUpdates, ClosingDropsPendingChangesAndTheirValues) {
  Store s;
  s.Edit(1, 3, String(u"a longer memo"));
  s.Edit(2, 2, String(u"two"));
  s.Delete(3);
  s.Close();
  EXPECT_EQ(s.Cache(), nullptr);
  EXPECT_FALSE(s.UpdatesPending());
}

// Inserts, edits (name and memo), deletes, reverts, cancels, applies with
// commit, sorting on and off, cached updates and LocalUpdate on and off, in random
// order over a list long enough for far deletes, under a filter that hides
// some names: the visible records, their numbers, their memos and the
// cache entries follow a plain model.
TEST(CachedUpdates, RandomOperationsUnderSortAndFilterFollowAModel) {
  enum Kind { kUnmodified, kUpdated, kAppended, kDeleted };
  struct Row {
    int id;
    int key;  // the name is "k1" + key in five digits
    int memo;  // the memo's version
    Kind kind = kUnmodified;
    int old_key = 0;
    int old_memo = 0;
  };
  const auto name_of = [](int key) {
    const std::string digits = std::to_string(100000 + key);
    return String(u"k") + platform::AnsiToString(digits);
  };
  const auto text = [](int n) { return platform::AnsiToString(std::to_string(n)); };
  const auto memo_of = [&text](int id, int version) { return String(u"m") + text(id) + u"." + text(version); };
  const auto passes = [](int key) { return key % 7 != 0; };
  for (const unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    Store s(0);
    s.SetCachedUpdates(false);
    std::vector<Row> all;  // every record in list order
    std::vector<int> entries;  // ids in the order records first changed
    std::set<int> used_keys;
    const auto fresh_key = [&]() {
      int key;
      do key = static_cast<int>(rng() % 90000); while (!used_keys.insert(key).second);
      return key;
    };
    int next_id = 1;
    for (; next_id <= 200; ++next_id) {
      const int key = fresh_key();
      all.push_back({next_id, key, 0});
      AppendValues(s, {next_id, name_of(key), memo_of(next_id, 0)});
    }
    s.SetFilterFunc([&s, &passes](void* rec) {
      Variant v;
      s.GetFieldAsVariant(2, rec, v);
      const String name = platform::VarToStr(v);
      return passes(std::stoi(platform::StringToAnsi(name.substr(2))));
    });
    s.FilterUpdated();
    s.SetOnApplyRecord([](TUpdateRecKind, TUpdateRecAction& action, bool) { action = urApplied; });
    bool cached = false;
    bool local = false;  // LocalUpdate: changes go to the records only
    int sort = 0;  // 0 none, 1 ascending, 2 descending
    const auto visible = [&]() {
      std::vector<const Row*> v;
      for (const Row& r : all)
        if (r.kind != kDeleted && passes(r.key)) v.push_back(&r);
      return v;
    };
    const auto resort = [&]() {
      if (sort == 0) return;
      std::stable_sort(all.begin(), all.end(), [sort](const Row& a, const Row& b) {
        return sort == 1 ? a.key < b.key : a.key > b.key;
      });
    };
    const auto row_of = [&all](int id) {
      return std::find_if(all.begin(), all.end(), [id](const Row& r) { return r.id == id; });
    };
    const auto drop_entry = [&entries](int id) { entries.erase(std::find(entries.begin(), entries.end(), id)); };
    const auto undo = [&](std::vector<Row>::iterator r) {  // the model's revert
      if (r->kind == kAppended) {
        all.erase(r);
        return;
      }
      if (r->kind == kUpdated) {
        r->key = r->old_key;
        r->memo = r->old_memo;
      }
      r->kind = kUnmodified;
    };
    for (int step = 0; step < 700; ++step) {
      SCOPED_TRACE(testing::Message() << "step " << step);
      const std::vector<const Row*> shown = visible();
      const int op = static_cast<int>(rng() % 20);
      if (op < 5 || shown.empty()) {  // insert before a visible record, or append
        const int key = fresh_key();
        const size_t at = rng() % (shown.size() + 1);
        Rec r(s);
        PutValues(s, r, {next_id, name_of(key), memo_of(next_id, 0)});
        const bool recorded = cached && !local;
        Row row{next_id++, key, 0, recorded ? kAppended : kUnmodified};
        if (at == shown.size()) {
          s.AppendRecord(r.Give());
          all.push_back(row);
        } else {
          s.SetRecordNo(static_cast<int>(at + 1));
          ASSERT_EQ(CurrentValue(s, 1).AsInteger(), shown[at]->id);
          s.InsertRecord(r.Give());
          all.insert(row_of(shown[at]->id), row);
        }
        if (recorded) entries.push_back(row.id);
      } else if (op < 10) {  // edit the name or the memo
        const int id = shown[rng() % shown.size()]->id;
        auto r = row_of(id);
        if (cached && !local && r->kind == kUnmodified) {
          r->kind = kUpdated;
          r->old_key = r->key;
          r->old_memo = r->memo;
          entries.push_back(id);
        }
        if (rng() % 2 == 0) {
          r->key = fresh_key();
          s.Edit(id, 2, name_of(r->key));
        } else {
          s.Edit(id, 3, memo_of(id, ++r->memo));
        }
      } else if (op < 14) {  // delete
        const int id = shown[rng() % shown.size()]->id;
        s.Delete(id);
        auto r = row_of(id);
        if (!cached || local || r->kind == kAppended) {
          if (cached && r->kind != kUnmodified) drop_entry(id);
          all.erase(r);
        } else {
          if (r->kind == kUnmodified) entries.push_back(id);
          if (r->kind == kUpdated) {
            r->key = r->old_key;
            r->memo = r->old_memo;
          }
          r->kind = kDeleted;
        }
      } else if (op < 16) {  // revert a visible record
        const int id = shown[rng() % shown.size()]->id;
        ASSERT_NE(s.Find(id), nullptr);
        s.RevertRecord();
        auto r = row_of(id);
        if (r->kind != kUnmodified) drop_entry(id);
        undo(r);
      } else if (op == 16) {  // cancel everything, turn cached updates or LocalUpdate off or on
        const int what = static_cast<int>(rng() % 3);
        if (what == 0) s.CancelUpdates();
        if (what == 1) s.SetCachedUpdates(cached = !cached);
        if (what == 2) s.SetLocalUpdate(local = !local);
        if (what == 0 || (what == 1 && !cached)) {
          for (size_t i = all.size(); i-- > 0;) undo(all.begin() + static_cast<std::ptrdiff_t>(i));
          entries.clear();
        }
      } else if (op == 17) {  // apply and commit
        s.CommitUpdates();
        std::erase_if(all, [](const Row& r) { return r.kind == kDeleted; });
        for (Row& r : all) r.kind = kUnmodified;
        entries.clear();
      } else if (op == 18) {  // sort order
        sort = static_cast<int>(rng() % 3);
        s.SetIndexFieldNames(sort == 0 ? u"" : sort == 1 ? u"NAME" : u"NAME DESC");
      } else {  // jump to a record number
        const size_t at = rng() % shown.size();
        s.SetRecordNo(static_cast<int>(at + 1));
        ASSERT_EQ(CurrentValue(s, 1).AsInteger(), shown[at]->id);
        s.SetRecordNo(static_cast<int>(shown.size() + 1));  // out of range: stays
        ASSERT_EQ(CurrentValue(s, 1).AsInteger(), shown[at]->id);
      }
      resort();
      std::vector<String> expected;
      for (const Row* r : visible()) expected.push_back(text(r->id));
      ASSERT_EQ(s.Ids(), expected);
      ASSERT_EQ(s.Entries(), entries);
      if (step % 25 == 0) {
        for (const Row* r : visible()) {
          ASSERT_EQ(s.Text(r->id, 2), name_of(r->key)) << r->id;
          ASSERT_EQ(s.Text(r->id, 3), memo_of(r->id, r->memo)) << r->id;
        }
      }
    }
  }
}
