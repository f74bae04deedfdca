// The connection, transaction and SQL command components against the test
// cluster: the connect count, implicit and explicit transactions,
// savepoints, parameters by name, and failover after the server ended the
// session.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_metadata.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/reader.h"
#include "platform/classes/registry.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {

PLATFORM_CLASS_INFO(TPgTestConnection) {
  c.Property<&TPgTestConnection::Database, &TPgTestConnection::SetDatabase>("Database");
  c.Property<&TPgTestConnection::Port, &TPgTestConnection::SetPort>("Port").Default(5432);
}

PLATFORM_CLASS_INFO(TPgTestQuery) {}

namespace {

using platform::EDatabaseError;
using platform::Exception;

int Count(TPgTestConnection& c, const String& sql) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(sql);
  q.Open();
  return q.Fields()->Fields(0)->AsInteger();
}

TEST(ConnectionTest, ConnectCountAndDisconnectedMode) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  EXPECT_EQ(c.ConnectCount(), 0);
  c.Connect();
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(c.ConnectCount(), 1);
  c.Disconnect();
  EXPECT_EQ(c.ConnectCount(), 0);

  // A failing connect leaves the count unchanged.
  TPgTestConnection bad(nullptr);
  Configure(bad, pg);
  bad.SetDatabase(u"no_such_database");
  EXPECT_THROW(bad.Connect(), Exception);
  EXPECT_EQ(bad.ConnectCount(), 0);
  EXPECT_FALSE(bad.Connected());

  // Disconnected mode: a query opens the connection and lets it go once
  // every row is read; an explicit connect keeps it.
  c.Options()->SetDisconnectedMode(true);
  {
    TPgTestQuery q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(u"select 1 as a union all select 2");
    q.Open();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(q.RecordCount(), 2);
    q.Last();
    EXPECT_EQ(q.FieldByName(u"a")->AsInteger(), 2);
    c.Connect();
    q.Close();
    q.Open();
    EXPECT_TRUE(c.Connected());
  }

  // Changing the server to the same text keeps the connection.
  c.SetServer(c.Server());
  EXPECT_TRUE(c.Connected());
  c.SetServer(c.Server() + u" ");
  EXPECT_FALSE(c.Connected());
}

// Rows found by Execute of a text that was not prepared: the execution's
// use of the connection is given back, so disconnected mode lets it go.
TEST(ConnectionTest, RowsFoundByExecuteGiveBackTheConnection) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetDisconnectedMode(true);
  TPgTestQuery q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select 1 as a union all select 2");
  q.Execute();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
  q.Close();
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

class FatalClientError : public uni::EDAError {
 public:
  FatalClientError() : EDAError(1, u"client lost") {}
  [[nodiscard]] bool IsFatalError() const override { return true; }
};

// A client that fails fatally every time it is told of the disconnect is
// told again a few times, and the disconnect still ends; another error
// passes on.
TEST(ConnectionTest, AClientFailingFatallyDoesNotStopTheDisconnect) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  platform::TComponent client(nullptr);
  int told = 0;
  bool fatal = true;
  c.RegisterClient(&client, [&](platform::TObject*, bool connecting) {
    if (connecting) return;
    ++told;
    if (fatal) throw FatalClientError();
    throw EDatabaseError(u"not fatal");
  });
  int after = 0;
  auto count_after = [&](platform::TObject*) { ++after; };
  c.AfterDisconnect = platform::TNotifyEvent::Of(&count_after);
  EXPECT_NO_THROW(c.Disconnect());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(after, 1);
  EXPECT_GE(told, 2);

  c.Connect();
  fatal = false;
  told = 0;
  EXPECT_THROW(c.Disconnect(), EDatabaseError);
  EXPECT_EQ(told, 1);
  c.UnRegisterClient(&client);
  c.AfterDisconnect = nullptr;
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
}

// The cached updates of several datasets applied by the connection in one
// transaction: a dataset of another connection is refused before anything
// starts, a failing row rolls back the rows applied before it, success
// commits and clears the caches, and without AutoCommit the transaction
// stays open.
TEST(ConnectionTest, ApplyUpdatesOfSeveralDataSets) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.SetName(u"Main");
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table comp_apply (id int primary key, qty int check (qty >= 0))");
  c.ExecSQL(u"insert into comp_apply values (1, 10), (2, 20)");
  TPgTestConnection other(nullptr);
  Configure(other, pg);
  other.SetSchema(c.Schema());
  auto open = [](TPgTestQuery& q, TPgTestConnection& conn, const char16_t* name, int id) {
    q.SetName(name);
    q.SetConnection(&conn);
    q.SQL()->SetText(u"select id, qty from comp_apply where id = " + platform::IntToStr(id));
    q.SetKeyFields(u"id");
    q.SetCachedUpdates(true);
    q.Open();
  };
  auto set_qty = [](TPgTestQuery& q, int qty) {
    q.Edit();
    q.FieldByName(u"qty")->SetAsInteger(qty);
    q.Post();
  };
  auto sum = [&] { return Count(c, u"select sum(qty) from comp_apply"); };
  TPgTestQuery a(nullptr), b(nullptr), foreign(nullptr), closed(nullptr);
  open(a, c, u"QA", 1);
  open(b, c, u"QB", 2);
  open(foreign, other, u"QF", 2);
  set_qty(a, 11);
  set_qty(b, -1);
  set_qty(foreign, 99);

  try {
    c.ApplyUpdates({&a, &foreign});
    ADD_FAILURE() << "a dataset of another connection was applied";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "Cannot update, QF is not owned by Main");
  }
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(sum(), 30);

  EXPECT_THROW(c.ApplyUpdates({&a, &b}), EDatabaseError);  // qty -1 breaks the check
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(sum(), 30);
  // The row of QA went back with the transaction: it is pending again.
  EXPECT_TRUE(a.UpdatesPending());

  set_qty(b, 21);
  closed.SetConnection(&c);
  c.ApplyUpdates({&a, &b, &closed});  // a closed dataset is skipped
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(sum(), 32);
  EXPECT_FALSE(a.UpdatesPending());
  EXPECT_FALSE(b.UpdatesPending());

  c.SetAutoCommit(false);
  set_qty(a, 12);
  c.ApplyUpdates({&a});
  EXPECT_TRUE(c.InTransaction());
  EXPECT_FALSE(a.UpdatesPending());
  c.Rollback();
  c.SetAutoCommit(true);
  EXPECT_EQ(sum(), 32);
  foreign.Close();
  foreign.SetConnection(nullptr);
}

TEST(ConnectionTest, TransactionsAndSavepoints) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  c.ExecSQL(u"drop table if exists comp_tr");
  c.ExecSQL(u"create table comp_tr (id int primary key, name text)");

  c.StartTransaction();
  EXPECT_TRUE(c.InTransaction());
  EXPECT_THROW(c.StartTransaction(), Exception);
  c.ExecSQL(u"insert into comp_tr values (:id, :name)", {Variant(1), Variant(String(u"one"))});
  c.Savepoint(u"sp1");
  c.ExecSQL(u"insert into comp_tr values (:id, :name)", {Variant(2), Variant(String(u"two"))});
  c.RollbackToSavepoint(u"sp1");
  c.Commit();
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(Count(c, u"select count(*) from comp_tr"), 1);

  // Without a result parameter ExecSQL answers Null, ExecSQLEx nothing.
  EXPECT_TRUE(platform::VarIsNull(c.ExecSQL(u"select count(*) from comp_tr")));
  EXPECT_TRUE(platform::VarIsEmpty(c.ExecSQLEx(u"select count(*) from comp_tr", {}, {})));
  EXPECT_TRUE(platform::VarIsEmpty(c.ExecSQLEx(u"select count(*) from comp_tr", {}, {Variant::Null()})));
  // Names and values must pair up.
  struct Unpaired {
    std::vector<String> names;
    std::vector<Variant> values;
  };
  const Unpaired unpaired[] = {{{u"id"}, {}}, {{u"id", u"name"}, {Variant(1)}}, {{}, {Variant(1)}}};
  for (const Unpaired& k : unpaired) {
    try {
      c.ExecSQLEx(u"select * from comp_tr where id = :id", k.names, k.values);
      ADD_FAILURE() << k.names.size() << " names, " << k.values.size() << " values";
    } catch (const Exception& e) {
      EXPECT_EQ(Utf8(e.Message()), "Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]");
    }
  }

  c.StartTransaction();
  c.ExecSQLEx(u"insert into comp_tr values (:id, :name)", {u"name", u"id"}, {Variant(String(u"x")), Variant(3)});
  c.Rollback();
  EXPECT_EQ(Count(c, u"select count(*) from comp_tr"), 1);
  EXPECT_THROW(c.Commit(), Exception);

  // A transaction component of its own over the same connection.
  std::unique_ptr<uni::TDATransaction> tr(c.CreateTransaction());
  tr->StartTransaction();
  EXPECT_TRUE(tr->Active());
  tr->Rollback();
  EXPECT_FALSE(tr->Active());
}

// Each ExecSQL starts from fresh parameters: a value given to an earlier
// call of the same text is not sent again.
TEST(ConnectionTest, ExecSQLDoesNotReuseEarlierValues) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table comp_values (a int, b int)");
  const String insert = u"insert into comp_values values (:a, :b)";
  c.ExecSQL(insert, {Variant(1), Variant(2)});
  try {
    c.ExecSQL(insert, {Variant(3)});
  } catch (const Exception&) {
    // A parameter without a value may also be refused.
  }
  EXPECT_EQ(Count(c, u"select count(*) from comp_values where b = 2"), 1);
  // Named values of the pair form keep the others (the text is only
  // replaced).
  c.ExecSQLEx(insert, {u"a"}, {Variant(4)});
  EXPECT_EQ(Count(c, u"select count(*) from comp_values where a = 4"), 1);
}

TEST(ConnectionTest, SqlComponentParametersAndErrors) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  std::unique_ptr<uni::TCustomDASQL> sql(c.CreateSQL());
  sql->SQL()->SetText(u"drop table if exists comp_sql");
  sql->Execute();
  sql->SQL()->SetText(u"create table comp_sql (a int, b text)");
  sql->Execute();
  sql->SQL()->SetText(u"insert into comp_sql values (:a, :b)");
  ASSERT_EQ(sql->ParamCount(), 2);
  sql->ParamByName(u"a")->SetAsInteger(7);
  sql->ParamByName(u"b")->SetAsString(u"it's a \\ test");
  sql->Execute();
  EXPECT_EQ(sql->RowsAffected(), 1);
  // A different text keeps the values of the parameters whose names survive.
  sql->SQL()->SetText(u"insert into comp_sql (b, a) values (:b, :a + 1)");
  EXPECT_EQ(sql->ParamByName(u"a")->AsInteger(), 7);
  sql->Execute();
  EXPECT_EQ(Count(c, u"select count(*) from comp_sql where b = 'it''s a \\ test'"), 2);
  // The implicit connect's use is returned after each execution.
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_TRUE(c.Connected());

  sql->SQL()->SetText(u"insert into no_such_table values (1)");
  EXPECT_THROW(sql->Execute(), EDatabaseError);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_TRUE(c.Connected());

  // No connection.
  uni::TCustomDASQL lone(nullptr);
  lone.SQL()->SetText(u"select 1");
  try {
    lone.Execute();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "Connection is not defined");
  }
}

TEST(ConnectionTest, FailoverReRunsARead) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetLocalFailover(true);
  int lost = 0;
  uni::TConnLostCause seen = dataaccess::clUnknown;
  c.OnConnectionLost = [&](platform::TObject*, platform::TComponent*, uni::TConnLostCause cause,
                           uni::TRetryMode& mode) {
    ++lost;
    seen = cause;
    mode = uni::rmReconnectExecute;
  };
  c.Connect();
  const int32_t old_pid = c.BackendPid();

  TPgTestConnection killer(nullptr);
  Configure(killer, pg);
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(old_pid)});

  TPgTestQuery q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select 41 + 1 as answer");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"answer")->AsInteger(), 42);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(seen, dataaccess::clOpen);
  EXPECT_NE(c.BackendPid(), old_pid);

  // Without local failover the error reaches the caller, after a reconnect.
  q.Close();
  c.Options()->SetLocalFailover(false);
  c.Connect();
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(c.BackendPid())});
  EXPECT_THROW(q.Open(), Exception);
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_EQ(q.FieldByName(u"answer")->AsInteger(), 42);
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

// A connection lost in the middle of ApplyUpdates takes the rows applied so
// far with it (the server ends the transaction): the repeated apply sends
// them again, and nothing is lost.
TEST(ConnectionTest, ApplyUpdatesAfterAFailoverSendsEveryRow) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetLocalFailover(true);
  int lost = 0;
  c.OnConnectionLost = [&](platform::TObject*, platform::TComponent*, uni::TConnLostCause,
                           uni::TRetryMode& mode) {
    ++lost;
    mode = uni::rmReconnectExecute;
  };
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table comp_failover_apply (id int primary key, qty int)");
  c.ExecSQL(u"insert into comp_failover_apply values (1, 10), (2, 20)");
  TPgTestConnection killer(nullptr);
  Configure(killer, pg);

  TPgTestQuery a(nullptr), b(nullptr);
  int id = 1;
  for (TPgTestQuery* q : {&a, &b}) {
    q->SetConnection(&c);
    q->SQL()->SetText(u"select id, qty from comp_failover_apply where id = " + platform::IntToStr(id++));
    q->SetKeyFields(u"id");
    q->SetCachedUpdates(true);
    q->Open();
    q->Edit();
    q->FieldByName(u"qty")->SetAsInteger(q->FieldByName(u"qty")->AsInteger() + 1);
    q->Post();
  }
  // The session ends just before the second dataset's row goes out.
  bool killed = false;
  b.BeforeUpdateExecute = [&](platform::TDataSet*, uni::TStatementTypes, uni::TDAParams*) {
    if (killed) return;
    killed = true;
    killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(c.BackendPid())});
  };
  c.ApplyUpdates({&a, &b});
  EXPECT_TRUE(killed);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(c.InTransaction());
  EXPECT_FALSE(a.UpdatesPending());
  EXPECT_FALSE(b.UpdatesPending());
  EXPECT_EQ(Count(killer, u"select qty from " + c.Schema() + u".comp_failover_apply where id = 1"), 11);
  EXPECT_EQ(Count(killer, u"select qty from " + c.Schema() + u".comp_failover_apply where id = 2"), 21);
}

TEST(ConnectionTest, CatalogListsAndTheMetadataComponent) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table cat_b (x int)");
  c.ExecSQL(u"create table cat_a (x int)");
  c.ExecSQL(u"create function cat_f(a int) returns int as 'select a' language sql");
  platform::TStringList list;
  c.GetTableNames(&list);
  EXPECT_EQ(Utf8(list.Text()), "cat_a\r\ncat_b\r\n");
  c.GetTableNames(&list, true);
  // catalog.schema.table
  EXPECT_NE(list.IndexOf(platform::Utf8ToString(pg.database) + u"." + c.Schema() + u".cat_a"), -1);
  c.GetStoredProcNames(&list);
  EXPECT_EQ(Utf8(list.Text()), "cat_f\r\n");
  c.GetDatabaseNames(&list);
  EXPECT_NE(list.IndexOf(platform::Utf8ToString(pg.database)), -1) << Utf8(list.Text());

  uni::TDAMetaData md(nullptr);
  md.SetMetaDataKind(u"Columns");
  EXPECT_THROW(md.Open(), platform::EDatabaseError);
  md.SetConnection(&c);
  md.Restrictions()->Add(u"TABLE_NAME=cat_a");
  md.Open();
  ASSERT_EQ(md.RecordCount(), 1);
  EXPECT_EQ(Utf8(md.FieldByName(u"COLUMN_NAME")->AsString()), "x");
  md.Restrictions()->Add(u"COLUMN_NAME=y");
  EXPECT_FALSE(md.Active());
  md.Open();
  EXPECT_EQ(md.RecordCount(), 0);
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

std::vector<std::string>* g_debug_texts = nullptr;

void RecordDebug(platform::TObject*, const String& sql, const String&, const platform::TParams* params) {
  std::string text = Utf8(sql);
  if (params != nullptr && params->Count() > 0) text += " [" + Utf8(params->Items(0)->Name()) + "]";
  g_debug_texts->push_back(text);
}

TEST(ConnectionTest, ComponentsWithDebugReportToTheMonitorHooks) {
  KVD_REQUIRE_PG(pg);
  std::vector<std::string> texts;
  g_debug_texts = &texts;
  uni::SetDASQLMonitorDebugProc(&RecordDebug);
  struct Reset {
    ~Reset() { uni::SetDASQLMonitorDebugProc(nullptr); }
  } reset;
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  std::unique_ptr<uni::TCustomDASQL> sql(c.CreateSQL());
  sql->SQL()->SetText(u"select :v::int");
  sql->ParamByName(u"v")->SetAsInteger(1);
  sql->Execute();
  EXPECT_TRUE(texts.empty());  // no monitor and no Debug: silent
  sql->SetDebug(true);
  sql->Execute();
  TPgTestQuery q(nullptr);
  q.SetConnection(&c);
  q.SetDebug(true);
  q.SQL()->SetText(u"select 2 as n");
  q.Open();
  EXPECT_EQ(texts, (std::vector<std::string>{"select :v::int [v]", "select 2 as n"}));
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

// The connection closes whatever the before-disconnect handler or a client
// raised; the error passes on after the after-disconnect event.
TEST(ConnectionTest, DisconnectEndsWhateverTheHandlersRaise) {
  KVD_REQUIRE_PG(pg);
  struct Case {
    const char* name;
    bool before_raises;
    bool client_raises;
  };
  for (const Case& k : {Case{"before-disconnect", true, false}, Case{"client", false, true}}) {
    TPgTestConnection c(nullptr);
    Configure(c, pg);
    c.Connect();
    auto raise_before = [&](platform::TObject*) {
      if (k.before_raises) throw EDatabaseError(u"vetoed");
    };
    c.BeforeDisconnect = platform::TNotifyEvent::Of(&raise_before);
    int after = 0;
    auto count_after = [&](platform::TObject*) { ++after; };
    c.AfterDisconnect = platform::TNotifyEvent::Of(&count_after);
    platform::TComponent client(nullptr);
    c.RegisterClient(&client, [&](platform::TObject*, bool connecting) {
      if (!connecting && k.client_raises) throw EDatabaseError(u"cannot close");
    });
    EXPECT_THROW(c.Disconnect(), EDatabaseError) << k.name;
    EXPECT_FALSE(c.Connected()) << k.name;
    EXPECT_EQ(c.ConnectCount(), 0) << k.name;
    EXPECT_EQ(after, 1) << k.name;
    c.UnRegisterClient(&client);
    c.BeforeDisconnect = nullptr;
    c.AfterDisconnect = nullptr;
  }
}

int g_wait_starts = 0;
int g_wait_stops = 0;
void CountWaitStart() { ++g_wait_starts; }
void CountWaitStop() { ++g_wait_stops; }

// The wait hooks frame every connect, failed ones too.
// A before-disconnect handler or a client that raises (also one failing
// fatally every time) does not keep the datasets open over the closed
// connection: they close with it.
TEST(ConnectionTest, FailedDisconnectStillClosesTheDataSets) {
  KVD_REQUIRE_PG(pg);
  enum Raiser { kHandler, kClient, kFatalClient };
  for (const Raiser raiser : {kHandler, kClient, kFatalClient}) {
    TPgTestConnection c(nullptr);
    Configure(c, pg);
    c.Connect();
    // Registered before the query, so it is told first.
    platform::TComponent client(nullptr);
    c.RegisterClient(&client, [&](platform::TObject*, bool connecting) {
      if (connecting) return;
      if (raiser == kClient) throw EDatabaseError(u"cannot close");
      if (raiser == kFatalClient) throw FatalClientError();
    });
    TPgTestQuery q(nullptr);
    q.SetConnection(&c);
    q.SetFetchRows(1);
    q.SQL()->SetText(u"select generate_series(1, 10) as n");
    q.Open();
    auto veto = [&](platform::TObject*) {
      if (raiser == kHandler) throw EDatabaseError(u"vetoed");
    };
    c.BeforeDisconnect = platform::TNotifyEvent::Of(&veto);
    if (raiser == kFatalClient) {
      EXPECT_NO_THROW(c.Disconnect());
    } else {
      EXPECT_THROW(c.Disconnect(), EDatabaseError) << raiser;
    }
    c.BeforeDisconnect = nullptr;
    c.UnRegisterClient(&client);
    EXPECT_FALSE(c.Connected()) << raiser;
    EXPECT_FALSE(q.Active()) << raiser;
    // Opened again, it reads every row.
    q.Open();
    q.Last();
    EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 10) << raiser;
  }
}

TEST(ConnectionTest, ConnectRunsTheWaitHooks) {
  KVD_REQUIRE_PG(pg);
  g_wait_starts = g_wait_stops = 0;
  dataaccess::SetWaitHooks(&CountWaitStart, &CountWaitStop);
  struct Reset {
    ~Reset() { dataaccess::SetWaitHooks(nullptr, nullptr); }
  } reset;
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  EXPECT_EQ(g_wait_starts, 1);
  EXPECT_EQ(g_wait_stops, 1);
  TPgTestConnection bad(nullptr);
  Configure(bad, pg);
  bad.SetDatabase(u"no_such_database");
  EXPECT_THROW(bad.Connect(), Exception);
  EXPECT_EQ(g_wait_starts, 2);
  EXPECT_EQ(g_wait_stops, 2);
}

// A stored Connected value connects once the form is read (with
// KeepDesignConnected) and counts one connect; the internal transaction
// takes the connection's name.
TEST(ConnectionTest, StoredFormConnectsWhenLoaded) {
  KVD_REQUIRE_PG(pg);
  for (bool keep : {true, false}) {
    TPgTestConnection c(nullptr);
    const String text = u"object DB: TPgTestConnection\n  Options.KeepDesignConnected = " +
                        String(keep ? u"True" : u"False") + u"\n  Server = '" + platform::Utf8ToString(pg.host) +
                        u"'\n  Port = " + platform::Utf8ToString(pg.port) + u"\n  Database = '" +
                        platform::Utf8ToString(pg.database) + u"'\n  Username = '" +
                        platform::Utf8ToString(pg.trust_user) + u"'\n  LoginPrompt = False\n  Connected = True\nend\n";
    platform::ObjectTextToComponent(text, &c);
    EXPECT_EQ(c.Connected(), keep);
    EXPECT_EQ(c.ConnectCount(), keep ? 1 : 0);
    EXPECT_FALSE(c.StreamedConnected());
    EXPECT_EQ(Utf8(c.InternalDefTransaction()->Name()), "trDB");
    c.Disconnect();
    EXPECT_EQ(c.ConnectCount(), 0);
  }
}

// A transaction start whose connect fails after the connection opened
// gives the connection back: in disconnected mode it closes again.
TEST(ConnectionTest, FailedStartGivesBackTheConnection) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetDisconnectedMode(true);
  int fail = 1;
  auto after_connect = [&](platform::TObject*) {
    if (fail-- > 0) throw EDatabaseError(u"after connect");
  };
  c.AfterConnect = platform::TNotifyEvent::Of(&after_connect);
  EXPECT_THROW(c.StartTransaction(), EDatabaseError);
  EXPECT_FALSE(c.InTransaction());
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
  c.StartTransaction();
  EXPECT_TRUE(c.Connected());
  c.Rollback();
  EXPECT_FALSE(c.Connected());
  c.AfterConnect = nullptr;
}

// A distributed transaction uses the coordinator's transaction; without a
// coordinator the start fails plainly and leaves nothing open.
TEST(ConnectionTest, DistributedTransactionNeedsTheCoordinator) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetDisconnectedMode(true);
  std::unique_ptr<uni::TDATransaction> tr(c.CreateTransaction());
  tr->SetTransactionType(uni::ttMTS);
  try {
    tr->StartTransaction();
    ADD_FAILURE() << "started without a coordinator";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8(e.Message()), "Function is not linked");
  }
  EXPECT_FALSE(tr->Active());
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(c.ConnectCount(), 0);
  tr->SetTransactionType(uni::ttNative);
  tr->StartTransaction();
  EXPECT_TRUE(tr->Active());
  tr->Rollback();
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

// AssignConnect shares the server session of another connection (refused
// when either pools), and with none lets go of it.
TEST(ConnectionTest, AssignConnectSharesTheSession) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection source(nullptr);
  Configure(source, pg);
  source.Connect();
  TPgTestConnection copy(nullptr);
  copy.AssignConnect(&source);
  EXPECT_TRUE(copy.Connected());
  EXPECT_EQ(Utf8(copy.Server()), pg.host);
  EXPECT_EQ(Utf8(copy.Username()), pg.trust_user);
  EXPECT_EQ(copy.BackendPid(), source.BackendPid());
  EXPECT_EQ(Count(copy, u"select 7"), 7);
  // Letting go leaves the source's session alone.
  copy.AssignConnect(nullptr);
  EXPECT_FALSE(copy.Connected());
  EXPECT_TRUE(source.Connected());
  EXPECT_EQ(Count(source, u"select 8"), 8);

  for (TPgTestConnection* pooling : {&source, &copy}) {
    pooling->SetPooling(true);
    try {
      copy.AssignConnect(&source);
      ADD_FAILURE() << "assigned with pooling";
    } catch (const Exception& e) {
      EXPECT_EQ(Utf8(e.Message()), "Operation is not allowed when Pooling is True");
    }
    pooling->SetPooling(false);
  }
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

int g_prompts = 0;

// In disconnected mode the login prompt shows for the first implicit
// connect only; the reconnects after each release use the stored
// credentials, until an explicit disconnect.
// A connection sharing another's session closes only its own use of it:
// the owner goes on; an owner that closes leaves the sharer without a
// session rather than with a freed one.
TEST(ConnectionTest, SharedSessionOutlivesItsSharer) {
  KVD_REQUIRE_PG(pg);
  TPgTestConnection source(nullptr);
  Configure(source, pg);
  source.Connect();
  {
    TPgTestConnection copy(nullptr);
    copy.AssignConnect(&source);
    EXPECT_EQ(Count(copy, u"select 7"), 7);
    copy.Disconnect();
    EXPECT_TRUE(source.Connected());
    EXPECT_EQ(Count(source, u"select 8"), 8);
    copy.AssignConnect(&source);
    EXPECT_TRUE(copy.Connected());
  }
  EXPECT_TRUE(source.Connected());
  EXPECT_EQ(Count(source, u"select 9"), 9);

  auto owner = std::make_unique<TPgTestConnection>(nullptr);
  Configure(*owner, pg);
  owner->Connect();
  TPgTestConnection sharer(nullptr);
  sharer.AssignConnect(owner.get());
  owner.reset();
  try {
    Count(sharer, u"select 10");
  } catch (const Exception&) {
  }
  sharer.Disconnect();
  EXPECT_FALSE(sharer.Connected());
}

TEST(ConnectionTest, LoginPromptOnceInDisconnectedMode) {
  KVD_REQUIRE_PG(pg);
  g_prompts = 0;
  uni::ConnectDialogHook = [](uni::TCustomConnectDialog* dialog) {
    ++g_prompts;
    dialog->SetStoreLogInfo(false);
    dialog->Connection()->PerformConnect(false);
    return true;
  };
  struct Reset {
    ~Reset() { uni::ConnectDialogHook = nullptr; }
  } reset;
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.SetLoginPrompt(true);
  c.Options()->SetDisconnectedMode(true);
  EXPECT_EQ(Count(c, u"select 1"), 1);
  EXPECT_EQ(g_prompts, 1);
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(Count(c, u"select 2"), 2);
  EXPECT_EQ(g_prompts, 1);
  EXPECT_EQ(c.ConnectCount(), 0);
  c.Connect();
  EXPECT_EQ(g_prompts, 2);
  EXPECT_EQ(c.ConnectCount(), 1);
  c.Disconnect();
  EXPECT_EQ(Count(c, u"select 3"), 3);
  EXPECT_EQ(g_prompts, 3);
}

}  // namespace
}  // namespace pgcomp

namespace pgcomp {
namespace {

struct SeenInDialog {
  bool connected = false;
  std::string username;
  std::string password;
};
SeenInDialog g_seen;

// The dialog run on an open connection offers the stored login without
// closing it, and a cancelled dialog leaves it open with its own login.
TEST(ConnectionTest, DialogOnAnOpenConnection) {
  KVD_REQUIRE_PG(pg);
  char dir[] = "/tmp/kvd-dialog-open-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("XDG_CONFIG_HOME", dir, 1);
  struct Reset {
    std::string dir;
    ~Reset() {
      uni::ConnectDialogHook = nullptr;
      unsetenv("XDG_CONFIG_HOME");
      std::system(("rm -rf " + dir).c_str());
    }
  } reset{dir};
  {
    platform::TRegistry w;
    w.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(w.OpenKey(u"\\Software\\Quavelsoft\\Connect\\", true));
    w.WriteString(u"Username", u"someone");
  }
  TPgTestConnection c(nullptr);
  Configure(c, pg);
  c.SetPassword(u"secret");
  c.Connect();
  const String username = c.Username();
  TPgTestQuery q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select 1 as x");
  q.Open();
  uni::TCustomConnectDialog d(nullptr);
  c.SetConnectDialog(&d);
  uni::ConnectDialogHook = [](uni::TCustomConnectDialog* dialog) {
    g_seen = {dialog->Connection()->Connected(), Utf8(dialog->Connection()->Username()),
              Utf8(dialog->Connection()->Password())};
    return false;
  };
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(g_seen.connected);
  EXPECT_EQ(g_seen.username, "someone");
  EXPECT_EQ(g_seen.password, "");
  EXPECT_TRUE(c.Connected());
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(c.Username(), username);
  EXPECT_EQ(Utf8(c.Password()), "secret");
}

}  // namespace
}  // namespace pgcomp
