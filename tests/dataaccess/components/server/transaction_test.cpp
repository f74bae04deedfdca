// The transaction component against the test cluster: the implicit counting
// statements use, auto-commit of implicit and explicit transactions, a
// connection joining a running transaction, disconnected mode inside a
// transaction, and destruction after the server ended the session.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/sysexcept.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {
namespace {

using uni::TDATransaction;

// Rows of the test table as another session sees them.
int CommittedRows(const kvdtest::PgServer& pg, const String& schema) {
  TPgTestConnection other(nullptr);
  Configure(other, pg);
  other.SetSchema(schema);
  TPgTestQuery q(nullptr);
  q.SetConnection(&other);
  q.SQL()->SetText(u"select count(*) from tr_rows");
  q.Open();
  return q.Fields()->Fields(0)->AsInteger();
}

// A transaction of a kind that does not commit an explicitly started
// transaction on a statement's behalf (as the universal one).
class TExplicitOnlyTransaction : public TDATransaction {
 public:
  TExplicitOnlyTransaction() : TDATransaction(nullptr) {}
  [[nodiscard]] bool CanAutoCommitExplicitTransaction() const override { return false; }
};

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = kvdtest::FindPgServer();
    if (!found) GTEST_SKIP() << "no PostgreSQL test cluster";
    pg_ = *found;
    Configure(c_, pg_);
    c_.Connect();
    UseOwnSchema(c_);
    c_.ExecSQL(u"create table tr_rows (id int)");
  }
  void Insert() { c_.ExecSQL(u"insert into tr_rows values (1)"); }
  int Committed() { return CommittedRows(pg_, c_.Schema()); }

  kvdtest::PgServer pg_;
  TPgTestConnection c_{nullptr};
};

TEST_F(TransactionTest, ImplicitCountingAndAutoCommit) {
  std::unique_ptr<TDATransaction> tr(c_.CreateTransaction());
  // Two gains and two releases outside disconnected mode keep it running.
  tr->GainTransaction();
  tr->GainTransaction();
  EXPECT_TRUE(tr->Active());
  tr->ReleaseTransaction();
  tr->ReleaseTransaction();
  EXPECT_EQ(tr->TrStartCount(), 1);
  EXPECT_TRUE(tr->Active());
  // At count 1 the automatic commit ends it.
  Insert();
  tr->AutoCommitTransaction(true);
  EXPECT_FALSE(tr->Active());
  EXPECT_EQ(Committed(), 1);
  // At count 2 it asks for a commit retaining, which this server does not
  // have: the driver refuses it and the transaction goes on.
  tr->GainTransaction();
  tr->GainTransaction();
  Insert();
  try {
    tr->AutoCommitTransaction(true);
    ADD_FAILURE() << "commit retaining accepted";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(Utf8(e.Message()), "Operation is not supported by the database");
  }
  EXPECT_TRUE(tr->Active());
  EXPECT_EQ(tr->TrStartCount(), 2);
  tr->Rollback();
  EXPECT_EQ(Committed(), 1);

  // Without a commit wanted only the uncommitted count rises.
  tr->StartTransaction();
  Insert();
  tr->AutoCommitTransaction(false);
  EXPECT_EQ(tr->UnCommitedStatementCount(), 1);
  EXPECT_TRUE(tr->Active());
  // The base commits an explicit transaction on a statement's behalf.
  tr->AutoCommitTransaction(true);
  EXPECT_FALSE(tr->Active());
  EXPECT_EQ(Committed(), 2);
}

// An implicit start that fails counts nothing: the next statement starts
// the transaction again instead of running outside one.
TEST_F(TransactionTest, FailedImplicitStartCountsNothing) {
  TPgTestConnection other(nullptr);
  Configure(other, pg_);
  std::unique_ptr<TDATransaction> tr(other.CreateTransaction());
  try {
    tr->GainTransaction();
    ADD_FAILURE() << "started over a closed connection";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(Utf8(e.Message()), "One of the connections in the transaction is not active");
  }
  EXPECT_EQ(tr->TrStartCount(), 0);
  other.Connect();
  tr->GainTransaction();
  EXPECT_TRUE(tr->Active());
  EXPECT_EQ(tr->TrStartCount(), 1);
  tr->Rollback();
}

TEST_F(TransactionTest, ExplicitTransactionIsNotAutoCommitted) {
  TExplicitOnlyTransaction tr;
  tr.SetDefaultConnection(&c_);
  tr.StartTransaction();
  Insert();
  tr.AutoCommitTransaction(true);
  EXPECT_TRUE(tr.Active());
  EXPECT_EQ(tr.UnCommitedStatementCount(), 1);
  EXPECT_EQ(Committed(), 0);
  tr.Commit();
  EXPECT_EQ(Committed(), 1);
}

// A connection joining a running native transaction ends it first, with the
// default close action.
TEST_F(TransactionTest, AddingAConnectionEndsTheTransaction) {
  struct Case {
    dataaccess::TCRTransactionAction action;
    int committed;
  };
  int expected = 0;
  for (const Case& k : {Case{dataaccess::taRollback, 0}, Case{dataaccess::taCommit, 1}}) {
    std::unique_ptr<TDATransaction> tr(c_.CreateTransaction());
    tr->SetDefaultCloseAction(k.action);
    tr->StartTransaction();
    Insert();
    TPgTestConnection second(nullptr);
    Configure(second, pg_);
    second.Connect();
    tr->AddConnection(&second);
    EXPECT_FALSE(tr->Active());
    EXPECT_EQ(tr->ConnectionsCount(), 2);
    expected += k.committed;
    EXPECT_EQ(Committed(), expected);
    tr->RemoveConnection(&second);
  }
}

// In disconnected mode a transaction holds the connection open for the
// statements inside it; its end lets it go.
TEST_F(TransactionTest, DisconnectedModeKeepsTheConnectionInATransaction) {
  c_.Disconnect();
  c_.Options()->SetDisconnectedMode(true);
  c_.StartTransaction();
  EXPECT_TRUE(c_.Connected());
  {
    TPgTestQuery q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(u"select count(*) from tr_rows");
    q.Open();
    q.Close();
  }
  EXPECT_TRUE(c_.Connected());
  EXPECT_TRUE(c_.InTransaction());
  c_.Commit();
  EXPECT_FALSE(c_.Connected());
  EXPECT_EQ(c_.ConnectCount(), 0);
}

// Options: a sort order change keeps the connection, a disconnected-mode
// change closes it.
// Disconnecting in disconnected mode while a transaction runs ends the
// transaction and the connection once: the disconnect events fire once.
TEST_F(TransactionTest, DisconnectInsideATransactionFiresItsEventsOnce) {
  c_.Disconnect();
  c_.Options()->SetDisconnectedMode(true);
  c_.StartTransaction();
  Insert();
  int before = 0, after = 0;
  auto count_before = [&](platform::TObject*) { ++before; };
  auto count_after = [&](platform::TObject*) { ++after; };
  c_.BeforeDisconnect = platform::TNotifyEvent::Of(&count_before);
  c_.AfterDisconnect = platform::TNotifyEvent::Of(&count_after);
  c_.Disconnect();
  c_.BeforeDisconnect = nullptr;
  c_.AfterDisconnect = nullptr;
  EXPECT_FALSE(c_.Connected());
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(c_.ConnectCount(), 0);
  EXPECT_EQ(Committed(), 0);
}

TEST_F(TransactionTest, OptionChangesThatDisconnect) {
  c_.Options()->SetDefaultSortType(uni::stCaseInsensitive);
  EXPECT_TRUE(c_.Connected());
  c_.Options()->SetDisconnectedMode(true);
  EXPECT_FALSE(c_.Connected());
}

// Destroying a running transaction whose commit fails because the server
// ended the session raises nothing, and the connection stays usable.
TEST_F(TransactionTest, DestroyAfterTheSessionEnded) {
  auto tr = std::unique_ptr<TDATransaction>(c_.CreateTransaction());
  tr->SetDefaultCloseAction(dataaccess::taCommit);
  tr->StartTransaction();
  Insert();
  TPgTestConnection killer(nullptr);
  Configure(killer, pg_);
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(c_.BackendPid())});
  EXPECT_NO_THROW(tr.reset());
  EXPECT_EQ(Committed(), 0);
  c_.Disconnect();
  c_.Connect();
  Insert();
  EXPECT_EQ(Committed(), 1);
}

}  // namespace
}  // namespace pgcomp
