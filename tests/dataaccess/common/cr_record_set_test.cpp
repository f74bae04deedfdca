#include "dataaccess/common/cr_record_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fake_driver.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;
using dataaccess::test::FakeRecordSet;
using dataaccess::test::Rows;

namespace {

int32_t CurrentId(FakeRecordSet& rs) {
  int32_t id = -1;
  bool blank;
  rs.GetField(1, TBlockManager::GetRecordPtr(rs.CurrentItem()), &id, blank);
  return id;
}

std::vector<int32_t> WalkForward(FakeRecordSet& rs) {
  std::vector<int32_t> ids;
  rs.SetToBegin();
  for (rs.GetNextRecord(nullptr); !rs.Eof(); rs.GetNextRecord(nullptr)) ids.push_back(CurrentId(rs));
  return ids;
}

int FreeItemsOf(const TBlockManager& bm, const TBlockHeader* block) {
  int n = 0;
  for (const TItemHeader* item = bm.FirstFree(); item != nullptr; item = item->Next) {
    EXPECT_EQ(item->Block, block);
    EXPECT_EQ(item->Flag, kItemFree);
    ++n;
  }
  return n;
}

TEST(CRRecordSet, OpenReadsOneBlockAndWalkingFetchesTheRest) {
  FakeRecordSet rs(Rows(10), 4);
  rs.Open();
  EXPECT_EQ(rs.fetches, 1);
  EXPECT_EQ(rs.RecordCount(), 4);
  EXPECT_EQ(rs.Command()->executions, 1);
  EXPECT_EQ(WalkForward(rs), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(rs.fetches, 3);
  EXPECT_EQ(rs.RecordCount(), 10);
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(rs.Command()->GetCursorState(), csFetched);
  // Record numbers run on across blocks.
  rs.SetRecordNo(7);
  EXPECT_EQ(CurrentId(rs), 7);
}

TEST(CRRecordSet, AtTheEndOfTheRowsEofIsSet) {
  FakeRecordSet rs(Rows(2), 4);
  rs.Open();
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  rs.GetNextRecord(nullptr);
  EXPECT_EQ(CurrentId(rs), 2);
  rs.GetNextRecord(nullptr);
  EXPECT_TRUE(rs.Eof());
  EXPECT_FALSE(rs.Bof());
}

TEST(CRRecordSet, EmptyResultIsEofAtOnce) {
  FakeRecordSet rs({}, 4);
  rs.Open();
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(rs.RecordCount(), 0);
}

// The unused slots of a short block are on the free list with their block,
// so that the list can use them and give the block back when they are freed.
TEST(CRRecordSet, ShortBlockGivesItsUnusedSlotsToTheFreeList) {
  FakeRecordSet rs(Rows(3), 5);
  rs.Open();
  TBlockHeader* block = rs.last_block;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->UsedItems, 3);
  EXPECT_EQ(FreeItemsOf(rs.BlockMan(), block), 2);

  // Records added later take those slots.
  for (int32_t id : {100, 101}) {
    void* rec = rs.AllocRecBuf();
    rs.InitRecord(rec);
    rs.PutField(1, rec, &id);
    rs.AppendRecord(rec);
    rs.FreeRecBuf(rec);
    EXPECT_EQ(rs.CurrentItem()->Block, block);
  }
  EXPECT_EQ(block->UsedItems, 5);
  EXPECT_EQ(rs.BlockMan().FirstFree(), nullptr);
  EXPECT_EQ(WalkForward(rs), (std::vector<int32_t>{1, 2, 3, 100, 101}));

  // Deleting every record gives the block back.
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  while (rs.CurrentItem() != nullptr) rs.DeleteRecord();
  EXPECT_EQ(rs.BlockMan().FirstBlock(), nullptr);
  EXPECT_EQ(rs.BlockMan().FirstFree(), nullptr);
}

TEST(CRRecordSet, FetchAllReadsEveryRowAtOpen) {
  FakeRecordSet rs(Rows(9), 4);
  rs.SetProp(prop::FetchAll, true);
  rs.Open();
  EXPECT_EQ(rs.fetches, 3);
  EXPECT_EQ(rs.Pending(), 0u);
  EXPECT_EQ(rs.RecordCount(), 9);
}

// A break request stops a fetch-all after the rows read so far; reading
// resumes as an ordinary fetch.
TEST(CRRecordSet, BreakFetchTurnsFetchAllIntoAnOrdinaryFetch) {
  FakeRecordSet rs(Rows(12), 4);
  rs.OnAfterFetch = [&] {
    if (rs.fetches == 1) rs.BreakFetch();
  };
  rs.Open();
  rs.Command()->SetCursorState(csFetchingAll);
  rs.FetchAll();
  EXPECT_EQ(rs.fetches, 1);
  EXPECT_EQ(rs.Command()->GetCursorState(), csFetching);
  EXPECT_FALSE(rs.CanDisconnect());
  // The request is used up: reading goes on.
  EXPECT_FALSE(rs.WaitForFetchBreak());
  EXPECT_TRUE(rs.Fetch(false));
  EXPECT_EQ(rs.fetches, 2);

  // ExecCommand clears the request; OnBeforeFetch may cancel on its own.
  rs.ExecCommand();
  EXPECT_FALSE(rs.WaitForFetchBreak());
  rs.OnBeforeFetch = [](bool& cancel) { cancel = true; };
  EXPECT_FALSE(rs.Fetch(false));
  rs.OnBeforeFetch = nullptr;
  rs.FetchAll();
  EXPECT_EQ(rs.Pending(), 0u);
  EXPECT_EQ(rs.RecordCount(), 12);
  EXPECT_TRUE(rs.CanDisconnect());
}

TEST(CRRecordSet, FetchAllAndUniDirectionalOptions) {
  struct Case {
    std::vector<std::pair<TCRPropId, bool>> sets;
    bool fetch_all;
  };
  const Case cases[] = {
      {{{prop::FetchAll, true}}, true},
      {{{prop::FetchAll, true}, {prop::UniDirectional, true}}, false},
      {{{prop::UniDirectional, true}, {prop::FetchAll, true}}, false},
      {{{prop::LockFetchAll, true}, {prop::FetchAll, true}}, false},
      {{{prop::FetchAll, true}, {prop::LockFetchAll, true}, {prop::FetchAll, false}}, true},
  };
  for (const Case& c : cases) {
    FakeRecordSet rs;
    for (const auto& [id, value] : c.sets) EXPECT_TRUE(rs.SetProp(id, value));
    Variant v;
    rs.GetProp(prop::FetchAll, v);
    EXPECT_EQ(v.AsBoolean(), c.fetch_all);
  }
}

TEST(CRRecordSet, PropertiesReachTheirTargets) {
  FakeRecordSet rs;
  EXPECT_TRUE(rs.LongStrings());
  EXPECT_TRUE(rs.FlatBuffers());
  rs.SetProp(prop::FetchRows, 25);
  rs.SetProp(prop::EnableEmptyStrings, true);
  rs.SetProp(prop::IndexFieldNames, Variant(String(u"ID DESC")));
  rs.SetProp(prop::CompressBlobMode, 2);
  rs.SetProp(prop::ExtendedFieldsInfo, true);
  EXPECT_EQ(rs.FetchRows(), 25);
  EXPECT_TRUE(rs.EnableEmptyStrings());
  EXPECT_EQ(rs.IndexFieldNames(), u"ID DESC");
  EXPECT_EQ(rs.Command()->CompressBlob(), 2);
  Variant v;
  rs.GetProp(prop::ExtendedFieldsInfo, v);
  EXPECT_TRUE(v.AsBoolean());
  EXPECT_THROW(rs.SetProp(prop::Username, 1), platform::EAssertionFailed);
  EXPECT_THROW(rs.GetProp(prop::FetchRows, v), platform::EAssertionFailed);
  // A block holds 1 to 65535 records; other sizes are refused and change nothing.
  for (int rows : {0, -1, 65536, INT32_MAX}) EXPECT_THROW(rs.SetProp(prop::FetchRows, rows), platform::Exception);
  EXPECT_EQ(rs.FetchRows(), 25);
  rs.SetProp(prop::FetchRows, 65535);
  EXPECT_EQ(rs.FetchRows(), 65535);
}

TEST(CRRecordSet, UniDirectionalSetCannotGoBack) {
  FakeRecordSet rs(Rows(3), 2);
  rs.SetProp(prop::UniDirectional, true);
  rs.Open();
  rs.SetToBegin();
  rs.GetNextRecord(nullptr);
  rs.GetNextRecord(nullptr);
  rs.GetPriorRecord(nullptr);
  EXPECT_TRUE(rs.Bof());
  EXPECT_EQ(rs.CurrentItem(), nullptr);
}

// A unidirectional set refills the block of the records read so far:
// one block at any time, every row once and in order, record numbers that
// run on, and bookmarks of dropped records that no longer lead anywhere.
// A last fetch that brings nothing leaves the last records as they were.
TEST(CRRecordSet, UniDirectionalSetRefillsOneBlock) {
  const struct {
    int rows;
    int fetches;
    int free_at_end;
  } cases[] = {{10, 3, 2}, {8, 2, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.rows);
    FakeRecordSet rs(Rows(k.rows), 4);
    rs.SetProp(prop::UniDirectional, true);
    rs.Open();
    TBlockHeader* const block = rs.last_block;
    ASSERT_NE(block, nullptr);
    std::vector<int32_t> ids;
    std::vector<int> numbers;
    TRecBookmark second{};
    rs.SetToBegin();
    for (rs.GetNextRecord(nullptr); !rs.Eof(); rs.GetNextRecord(nullptr)) {
      ids.push_back(CurrentId(rs));
      numbers.push_back(rs.RecordNo());
      EXPECT_EQ(rs.BlockMan().FirstBlock(), block);
      EXPECT_EQ(block->Next, nullptr);
      if (ids.back() == 2) rs.GetBookmark(&second);
      if (ids.back() == 5) {
        // Record 2's slot now holds record 6.
        rs.SetToBookmark(&second);
        EXPECT_EQ(CurrentId(rs), 5);
      }
    }
    std::vector<int32_t> expected(static_cast<size_t>(k.rows));
    for (int i = 0; i < k.rows; ++i) expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(numbers, std::vector<int>(expected.begin(), expected.end()));
    EXPECT_EQ(rs.fetches, k.fetches);
    EXPECT_EQ(rs.RecordCount(), k.rows);
    // The last rows are still in their block; a short one left its unused
    // slots on the free list.
    EXPECT_EQ(rs.BlockMan().FirstBlock(), block);
    EXPECT_EQ(block->UsedItems, 4 - k.free_at_end);
    EXPECT_EQ(FreeItemsOf(rs.BlockMan(), block), k.free_at_end);
    rs.Close();
    EXPECT_EQ(rs.BlockMan().FirstBlock(), nullptr);
  }
}

TEST(CRRecordSet, SortingReadsTheRemainingRowsFirst) {
  FakeRecordSet rs(Rows(10), 4);
  rs.Open();
  rs.SortItems();
  EXPECT_EQ(rs.Pending(), 6u);  // no sort columns: nothing read
  rs.SetProp(prop::IndexFieldNames, Variant(String(u"ID DESC")));
  EXPECT_EQ(rs.Pending(), 0u);
  EXPECT_EQ(WalkForward(rs), (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(CRRecordSet, SortColumnsTakeTheConnectionsSortType) {
  FakeRecordSet rs(Rows(3), 4);
  rs.Open();
  rs.SetIndexFieldNames(u"NAME");
  EXPECT_EQ(rs.IndexFields().Items(0)->SortType, stCaseSensitive);
  test::FakeConnection connection;
  connection.SetProp(prop::DefaultSortType, static_cast<int>(stCaseInsensitive));
  rs.SetConnection(&connection);
  rs.SetIndexFieldNames(u"NAME DESC; ID BIN");
  EXPECT_EQ(rs.IndexFields().Items(0)->SortType, stCaseInsensitive);
  EXPECT_TRUE(rs.IndexFields().Items(0)->DescendingOrder);
  EXPECT_EQ(rs.IndexFields().Items(1)->SortType, stBinary);
}

TEST(CRRecordSet, CanDisconnectOnlyWithoutPendingRows) {
  FakeRecordSet rs(Rows(5), 4);
  EXPECT_TRUE(rs.CanDisconnect());
  rs.Open();
  EXPECT_FALSE(rs.CanDisconnect());
  rs.FetchAll();
  EXPECT_TRUE(rs.CanDisconnect());
}

TEST(CRRecordSet, FailedOpenResetsTheExecutedCommand) {
  FakeRecordSet rs(Rows(5), 4);
  rs.Command()->fail_execute = true;
  EXPECT_THROW(rs.Open(), platform::Exception);
  EXPECT_EQ(rs.Command()->GetCursorState(), csInactive);
  EXPECT_FALSE(rs.Active());
  EXPECT_FALSE(rs.Prepared());
}

TEST(CRRecordSet, PrepareDescribesRowReturningStatements) {
  FakeRecordSet rs(Rows(5), 4);
  rs.Prepare();
  EXPECT_TRUE(rs.Prepared());
  EXPECT_EQ(rs.FieldCount(), 2);
  EXPECT_EQ(rs.Command()->GetCursorState(), csPrepared);
  EXPECT_NE(dynamic_cast<TCRFieldDesc*>(rs.Fields()[0]), nullptr);
  rs.UnPrepare();
  EXPECT_FALSE(rs.Prepared());
  EXPECT_EQ(rs.Command()->GetCursorState(), csInactive);

  FakeRecordSet failing(Rows(5), 4);
  failing.fail_describe = true;
  EXPECT_THROW(failing.Prepare(), platform::Exception);
  EXPECT_FALSE(failing.Prepared());
  EXPECT_EQ(failing.Command()->GetCursorState(), csInactive);
}

// While rows may still come, a filter that hides every fetched row must
// not end the walk.
TEST(CRRecordSet, FilterLeavesEofClearWhileRowsArePending) {
  FakeRecordSet rs(Rows(10), 4);
  rs.Open();
  rs.SetFilterFunc([&rs](void* rec) {
    int32_t id;
    bool blank;
    rs.GetField(1, rec, &id, blank);
    return id > 6;
  });
  rs.FilterUpdated();
  EXPECT_FALSE(rs.Eof());
  EXPECT_EQ(WalkForward(rs), (std::vector<int32_t>{7, 8, 9, 10}));
}

TEST(CRRecordSet, CommandOptionsAndConnectionPassThrough) {
  FakeRecordSet rs;
  test::FakeConnection connection;
  rs.SetConnection(&connection);
  rs.SetSQL(u"SELECT * FROM t WHERE id = :id");
  EXPECT_EQ(rs.GetCommand()->GetConnection(), &connection);
  EXPECT_EQ(rs.GetCommand()->SQL(), u"SELECT * FROM t WHERE id = ?");
  EXPECT_FALSE(rs.NeedConvertEOL());
  connection.SetProp(prop::ConvertEOL, true);
  EXPECT_TRUE(rs.NeedConvertEOL());
  EXPECT_TRUE(rs.RowsReturn());
  EXPECT_EQ(rs.TablesInfo()->Count(), 0);
}

// Random runs of walking, filtering, sorting and cancelled fetches against a
// model: every walk sees the rows the model says, in its order, whatever was
// fetched before.
TEST(CRRecordSet, RandomRunsMatchAModel) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int n = pick(30);
    FakeRecordSet rs(Rows(n), 1 + pick(6));
    int modulus = 0;  // no filter
    int sort = 0;     // 0 fetch order, 1 ascending, -1 descending
    auto visible = [&] {
      std::vector<int32_t> ids;
      for (int i = 1; i <= n; ++i)
        if (modulus == 0 || i % modulus != 0) ids.push_back(i);
      if (sort < 0) std::reverse(ids.begin(), ids.end());
      return ids;
    };
    rs.Open();
    std::string log = "n=" + std::to_string(n) + " rows=" + std::to_string(rs.FetchRows());
    for (int step = 0; step < 40; ++step) {
      const std::vector<int32_t> expected = visible();
      const int op = pick(7);
      log += " op" + std::to_string(op) + "(m" + std::to_string(modulus) + ",s" + std::to_string(sort) + ")";
      SCOPED_TRACE(log);
      switch (op) {
        case 0: {  // a partial walk from the start
          const int k = pick(n + 2);
          rs.SetToBegin();
          for (int i = 0; i < k; ++i) {
            rs.GetNextRecord(nullptr);
            if (i < static_cast<int>(expected.size())) {
              ASSERT_FALSE(rs.Eof()) << i;
              ASSERT_EQ(CurrentId(rs), expected[static_cast<size_t>(i)]) << i;
            } else {
              ASSERT_TRUE(rs.Eof()) << i;
            }
          }
          break;
        }
        case 1:  // a new filter
          modulus = pick(4);
          if (modulus == 1) modulus = 0;
          if (modulus == 0) {
            rs.SetFilterFunc(nullptr);
          } else {
            rs.SetFilterFunc([&rs, modulus](void* rec) {
              int32_t id;
              bool blank;
              rs.GetField(1, rec, &id, blank);
              return id % modulus != 0;
            });
          }
          rs.FilterUpdated();
          break;
        case 2:
          sort = pick(2) == 0 ? 1 : -1;
          rs.SetIndexFieldNames(sort > 0 ? u"ID" : u"ID DESC");
          break;
        case 3:  // a cancelled fetch-all reads nothing
          rs.BreakFetch();
          rs.FetchAll();
          break;
        case 4: {  // back from the end
          rs.SetToEnd();
          std::vector<int32_t> ids;
          for (rs.GetPriorRecord(nullptr); !rs.Bof(); rs.GetPriorRecord(nullptr)) ids.push_back(CurrentId(rs));
          std::reverse(ids.begin(), ids.end());
          // Backward a set without backward fetching sees only what it fetched.
          ASSERT_LE(ids.size(), expected.size());
          ASSERT_TRUE(std::equal(ids.begin(), ids.end(), expected.begin()));
          break;
        }
        case 5: {
          ASSERT_EQ(WalkForward(rs), expected);
          ASSERT_EQ(rs.RecordCount(), static_cast<int>(expected.size()));
          if (!expected.empty()) {
            const int k = 1 + pick(static_cast<int>(expected.size()));
            rs.SetRecordNo(k);
            ASSERT_EQ(CurrentId(rs), expected[static_cast<size_t>(k - 1)]) << k;
            ASSERT_EQ(rs.RecordNo(), k);
          }
          break;
        }
        default:  // reopened, sorted again as the dataset does
          rs.Close();
          rs.Open();
          if (sort != 0) rs.SortItems();
          break;
      }
    }
    ASSERT_EQ(WalkForward(rs), visible());
  }
}

}  // namespace
