/*
 * Exercises the plain and the distributed transaction classes against fake connections that write
 * each statement and enlistment they receive to a log. The plain tests run a bare transaction and
 * the one a connection owns. The distributed tests hand the transaction a fake dispenser, which
 * creates fake coordinator transactions; these share one Coordinator that records begin, commit
 * and abort and supplies the commit result. A test thus compares two views of the same run, the
 * coordinator's log and the connections' logs. Connections have to be open before a distributed
 * transaction starts.
 */
#include "dataaccess/common/cr_transaction.h"

#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/mts_call.h"
#include "dataaccess/common/mts_transaction.h"
#include "fake_driver.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;
using dataaccess::test::FakeConnection;
using Log = std::vector<std::u16string>;

namespace {

// Turns an expected error into a string that can be compared. A call that does not throw yields
// the marker text, so the mismatch shows in the test output; an exception of another family passes
// through and fails the test.
String MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

TEST(CRTransaction, ConnectionList) {
  TCRTransaction t;
  FakeConnection a, b;
  EXPECT_TRUE(t.AddConnection(&a));
  EXPECT_FALSE(t.AddConnection(&a));
  EXPECT_TRUE(t.AddConnection(&b));
  // Comparing the whole list shows that the refused second add left no duplicate and that the
  // order of adding is kept.
  EXPECT_EQ(t.Connections(), (TCRConnections{&a, &b}));
  EXPECT_TRUE(t.RemoveConnection(&a));
  EXPECT_FALSE(t.RemoveConnection(&a));
  EXPECT_EQ(t.Connections(), (TCRConnections{&b}));
}

TEST(CRTransaction, BaseOperations) {
  TCRTransaction t;
  Variant v;
  EXPECT_TRUE(t.SetProp(prop::IsolationLevel, static_cast<int>(ilSnapshot)));
  EXPECT_TRUE(t.SetProp(prop::ReadOnly, true));
  t.GetProp(prop::IsolationLevel, v);
  EXPECT_EQ(v.AsInteger(), ilSnapshot);
  t.GetProp(prop::ReadOnly, v);
  EXPECT_TRUE(v.AsBoolean());
  // A property the base does not know trips an assertion in both directions, unlike the two above,
  // which read back what was set.
  EXPECT_THROW(t.SetProp(prop::AutoCommit, true), platform::EAssertionFailed);
  EXPECT_THROW(t.GetProp(prop::AutoCommit, v), platform::EAssertionFailed);

  // Two kinds of refusal: the basic operations assert, while retaining and savepoint operations
  // raise an error with a message text.
  EXPECT_THROW(t.StartTransaction(), platform::EAssertionFailed);
  EXPECT_THROW(t.Commit(), platform::EAssertionFailed);
  EXPECT_THROW(t.Rollback(), platform::EAssertionFailed);
  const String not_supported = u"Operation is not supported by the database";
  EXPECT_EQ(MessageOf([&] { t.CommitRetaining(); }), not_supported);
  EXPECT_EQ(MessageOf([&] { t.RollbackRetaining(); }), not_supported);
  EXPECT_EQ(MessageOf([&] { t.Savepoint(u"s"); }), not_supported);
  EXPECT_EQ(MessageOf([&] { t.ReleaseSavepoint(u"s"); }), not_supported);
  EXPECT_EQ(MessageOf([&] { t.RollbackToSavepoint(u"s"); }), not_supported);
  EXPECT_EQ(MessageOf([&] { t.CheckActive(); }), u"Can't perform operation on inactive transaction");
  // Passes by not throwing, since the transaction was never started.
  t.CheckInactive();
  EXPECT_FALSE(t.CanRestoreAfterFailover());
}

TEST(CRTransaction, AssignConnectMirrorsAnotherTransaction) {
  FakeConnection c;
  TCRTransaction* source = c.GetInternalTransaction();
  source->StartTransaction();
  TCRTransaction mirror;
  EXPECT_TRUE(mirror.NativeTransaction());
  // Takes over the active state of the source, after which the mirror no longer counts as native.
  // Reset below clears the mirror's state without a Commit or Rollback call on it.
  mirror.AssignConnect(source);
  EXPECT_TRUE(mirror.GetInTransaction());
  EXPECT_FALSE(mirror.NativeTransaction());
  EXPECT_EQ(MessageOf([&] { mirror.CheckInactive(); }), u"Can't perform operation on active transaction");
  mirror.Reset();
  EXPECT_FALSE(mirror.GetInTransaction());
}

// The connection's own transaction, made on first use, lists the
// connection; a driver's transaction sends its statements through it.
TEST(CRTransaction, ConnectionsOwnTransaction) {
  FakeConnection c;
  TCRTransaction* t = c.GetInternalTransaction();
  EXPECT_EQ(c.GetInternalTransaction(), t);
  EXPECT_EQ(t->Connections(), (TCRConnections{&c}));
  t->StartTransaction();
  t->Savepoint(u"s1");
  t->RollbackToSavepoint(u"s1");
  t->ReleaseSavepoint(u"s1");
  t->Commit();
  t->StartTransaction();
  t->Rollback();
  // One comparison of the full log checks the order and also that nothing extra was sent. The
  // second BEGIN shows that the same object can start again after a commit.
  EXPECT_EQ(c.log, (Log{u"BEGIN", u"SAVEPOINT s1", u"ROLLBACK TO SAVEPOINT s1", u"RELEASE SAVEPOINT s1", u"COMMIT",
                        u"BEGIN", u"ROLLBACK"}));
  EXPECT_FALSE(t->GetInTransaction());
}

// ---- Distributed transactions -----------------------------------------------------------

TEST(MTSCall, MissingLibraryLeavesTheEntryUnlinked) {
  // These expectations hold only where the coordinator library cannot be loaded.
  InitMSDTC();
  EXPECT_FALSE(MSDTCLoaded());
  InitMSDTC();  // looks again, still nothing
  EXPECT_FALSE(MSDTCLoaded());
  void* dispenser = nullptr;
  EXPECT_EQ(MessageOf([&] {
              (void)DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &dispenser);
            }),
            u"Function is not linked");
  EXPECT_EQ(platform::GUIDToString(IID_ITransactionDispenser), u"{3A6AD9E1-23B9-11CF-AD60-00AA00A74CCD}");
}

TEST(MTSTransaction, WithoutTheCoordinatorNothingStarts) {
  FakeConnection c;
  // The connection has to be open here, or the check for closed connections would answer instead
  // of the missing coordinator.
  c.Connect(String());
  TMTSTransaction t;
  t.AddConnection(&c);
  EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), u"Function is not linked");
  EXPECT_FALSE(t.GetInTransaction());
  // Nothing reached the connection: the start failed before it was enlisted.
  EXPECT_TRUE(c.log.empty());
}

// State shared by the fakes below, which keep references to it, so it must outlive them. The
// initial level of -1 matches none of the expected codes, so a begin that never happened is
// noticed.
struct Coordinator {
  Log log;
  HRESULT commit_result = 0;
  int32_t level = -1;
  int live_transactions = 0;
};

// Stands for one coordinator transaction. AddRef does nothing and Release deletes at once, so the
// object must come from new and be released exactly once; a live count back at 0 shows that this
// happened.
class FakeDtcTransaction final : public ICRTransactionSC {
 public:
  explicit FakeDtcTransaction(Coordinator& c) : c_(c) { ++c_.live_transactions; }
  // Logs the call before answering, so a failing commit appears in the log as well.
  HRESULT Commit(bool, uint32_t, uint32_t) override {
    c_.log.push_back(u"commit");
    return c_.commit_result;
  }
  HRESULT Abort(void*, bool, bool) override {
    c_.log.push_back(u"abort");
    return 0;
  }
  void AddRef() override {}
  void Release() override {
    // Has to come before the delete, because the reference to the coordinator is a member of this
    // object.
    --c_.live_transactions;
    delete this;
  }

 private:
  Coordinator& c_;
};

// Hands out coordinator transactions and notes the isolation code asked for. It lives in the
// fixture, so Release counts calls instead of deleting.
class FakeDispenser : public ICRTransactionDispenserSC {
 public:
  explicit FakeDispenser(Coordinator& c) : c_(c) {}
  HRESULT BeginTransaction(platform::IUnknownObj*, int32_t level, uint32_t, platform::IUnknownObj*,
                           ICRTransactionSC** transaction) override {
    c_.level = level;
    c_.log.push_back(u"begin");
    *transaction = new FakeDtcTransaction(c_);
    return 0;
  }
  void AddRef() override {}
  void Release() override { ++released; }
  int released = 0;

 private:
  Coordinator& c_;
};

// A distributed transaction whose coordinator dispenser is given.
class TestMTSTransaction : public TMTSTransaction {
 public:
  // With a dispenser already in place, starting does not depend on the coordinator library.
  explicit TestMTSTransaction(ICRTransactionDispenserSC* dispenser) { mts_gc_ = dispenser; }
};

// The coordinator is declared before the dispenser that binds to it, as members are built in that
// order. Both connections are opened because a start refuses a closed one, and their names appear
// in the log entries, such as "enlist a".
struct MTSFixture : ::testing::Test {
  Coordinator coordinator;
  FakeDispenser dispenser{coordinator};
  FakeConnection a, b;
  MTSFixture() {
    a.name = u"a";
    b.name = u"b";
    a.Connect(String());
    b.Connect(String());
  }
};

TEST_F(MTSFixture, StartEnlistsAndCommitUnenlistsInListOrder) {
  {
    // The block ends the transaction's life, so that the dispenser's release count can be read
    // afterwards.
    TestMTSTransaction t(&dispenser);
    t.AddConnection(&a);
    t.AddConnection(&b);
    t.StartTransaction();
    EXPECT_TRUE(t.GetInTransaction());
    // No level was set, so this is the default; it has the same code as ilReadCommitted in the
    // next test.
    EXPECT_EQ(coordinator.level, 0x1000);
    EXPECT_EQ(a.log, (Log{u"enlist a"}));
    EXPECT_EQ(b.log, (Log{u"enlist b"}));
    t.Commit();
    EXPECT_FALSE(t.GetInTransaction());
    EXPECT_EQ(coordinator.log, (Log{u"begin", u"commit"}));
    EXPECT_EQ(a.log, (Log{u"enlist a", u"unenlist a"}));
    EXPECT_EQ(coordinator.live_transactions, 0);
  }
  EXPECT_EQ(dispenser.released, 1);
}

TEST_F(MTSFixture, IsolationLevelsMapToTheCoordinators) {
  const std::pair<TCRIsolationLevel, int32_t> levels[] = {
      {ilReadCommitted, 0x1000}, {ilReadUnCommitted, 0x100}, {ilRepeatableRead, 0x10000}, {ilIsolated, 0x100000}};
  for (const auto& [level, code] : levels) {
    // A new transaction for each level; with no connections added, only the coordinator takes
    // part.
    TestMTSTransaction t(&dispenser);
    t.SetProp(prop::IsolationLevel, static_cast<int>(level));
    t.StartTransaction();
    EXPECT_EQ(coordinator.level, code);
    t.Rollback();
  }
  // These two levels have no coordinator code. The start is refused before the connection is
  // enlisted, which the empty log shows.
  for (TCRIsolationLevel level : {ilSnapshot, ilCustom}) {
    TestMTSTransaction t(&dispenser);
    t.AddConnection(&a);
    t.SetProp(prop::IsolationLevel, static_cast<int>(level));
    EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), u"Transaction isolation level is not supported with MTS");
    EXPECT_FALSE(t.GetInTransaction());
    EXPECT_TRUE(a.log.empty());
  }
}

TEST_F(MTSFixture, AClosedConnectionStopsTheStart) {
  TestMTSTransaction t(&dispenser);
  t.AddConnection(&a);
  t.AddConnection(&b);
  // The closed connection is the second in the list, yet no begin is logged, so the connections
  // are checked before the coordinator is asked for anything.
  b.Disconnect();
  EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), u"One of the connections in the transaction is not active");
  EXPECT_TRUE(coordinator.log.empty());
  EXPECT_FALSE(t.GetInTransaction());
}

TEST_F(MTSFixture, FailedEnlistmentRollsBack) {
  TestMTSTransaction t(&dispenser);
  t.AddConnection(&a);
  t.AddConnection(&b);
  // The first connection is enlisted by the time the second fails, so the start has to undo both
  // steps: abort the coordinator's transaction and unenlist the first connection.
  b.fail_enlist = true;
  EXPECT_EQ(MessageOf([&] { t.StartTransaction(); }), u"MS DTC transactions not supported");
  EXPECT_FALSE(t.GetInTransaction());
  EXPECT_EQ(coordinator.log, (Log{u"begin", u"abort"}));
  EXPECT_EQ(coordinator.live_transactions, 0);
  EXPECT_EQ(a.log, (Log{u"enlist a", u"unenlist a"}));
}

// A failing commit leaves the transaction inactive and released, and no
// connection is unenlisted.
TEST_F(MTSFixture, FailedCommitEndsTheTransactionFirst) {
  TestMTSTransaction t(&dispenser);
  t.AddConnection(&a);
  t.StartTransaction();
  // The literal does not fit a signed 32-bit value, hence the cast; as an HRESULT it is negative,
  // which means failure.
  coordinator.commit_result = static_cast<HRESULT>(0x8004D00E);
  try {
    t.Commit();
    FAIL();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<HRESULT>(0x8004D00E));
    EXPECT_EQ(e.Message(), u"OLE error 8004D00E");
  }
  EXPECT_FALSE(t.GetInTransaction());
  EXPECT_EQ(t.MTSTransaction(), nullptr);
  EXPECT_EQ(coordinator.live_transactions, 0);
  EXPECT_EQ(a.log, (Log{u"enlist a"}));
  // The failed commit has already ended the transaction, so trying again meets the state check.
  EXPECT_EQ(MessageOf([&] { t.Commit(); }), u"Can't perform operation on inactive transaction");
}

TEST_F(MTSFixture, ConnectionsJoinAndLeaveWhileActive) {
  TestMTSTransaction t(&dispenser);
  t.AddConnection(&a);
  t.StartTransaction();
  // Adding to an active transaction enlists at once, and removing unenlists at once; neither ends
  // the transaction.
  t.AddConnection(&b);
  EXPECT_EQ(b.log, (Log{u"enlist b"}));
  t.RemoveConnection(&a);
  EXPECT_EQ(a.log, (Log{u"enlist a", u"unenlist a"}));
  // With the first connection gone, the second is the one left to receive the savepoint
  // statements.
  t.Savepoint(u"p");
  t.RollbackToSavepoint(u"p");
  t.ReleaseSavepoint(u"p");
  EXPECT_EQ(b.log, (Log{u"enlist b", u"SAVEPOINT p", u"ROLLBACK TO SAVEPOINT p", u"RELEASE SAVEPOINT p"}));
  t.Rollback();
}

TEST(CRConnection, EnlistingIsNotSupportedByTheBase) {
  // Calls the base version by its qualified name, bypassing the fake's own Enlist, which would
  // succeed and log.
  struct Plain : FakeConnection {
    void Enlist(TCRTransaction* t) override { TCRConnection::Enlist(t); }
  } c;
  EXPECT_EQ(MessageOf([&] { c.Enlist(nullptr); }), u"MS DTC transactions not supported");
}

}  // namespace
