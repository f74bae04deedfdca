// The protocol against the throwaway PostgreSQL test cluster.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"
#include "tests/support/pgtest.h"

namespace {

using pg::EPgError;
using pg::TPgSQLProtocol30;
using pg::TPgSQLStatement;

// The port is held as text, so std::stoi turns it into a number before Connect. An exception from
// Connect passes straight to the caller and the unique_ptr frees the half-made protocol, so the
// failed-login test can call this inside a try block.
std::unique_ptr<TPgSQLProtocol30> Open(const kvdtest::PgServer& pg, const std::string& user,
                                       const std::string& password = "", int timeout = 15) {
  auto p = std::make_unique<TPgSQLProtocol30>();
  p->Connect(pg.host, std::stoi(pg.port), timeout, pg.database, user, password);
  return p;
}

std::string Utf8(const std::u16string& s) { return platform::StringToUtf8(s); }

// Every value of every row, as text ("NULL" for NULL), from a query sent
// through the simple protocol with fetch-all.
std::vector<std::string> Query(TPgSQLProtocol30& p, const std::string& sql) {
  TPgSQLStatement stmt;
  std::vector<std::string> out;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  // NoData turns true once the result has been read to its end. The values of all rows land in one
  // flat vector, so a query with several columns gives them row after row without a separator.
  while (!p.NoData(stmt)) {
    int n = p.FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      // A negative size means NULL. Clamping it to 0 keeps it from being converted into a huge
      // unsigned string length.
      std::string v(std::max(size, 0), '\0');
      // The handler takes exactly `size` bytes off the stream, because the next value follows
      // directly behind them.
      if (size > 0) net.ReadBytes(reinterpret_cast<uint8_t*>(v.data()), 0, size);
      out.push_back(size < 0 ? "NULL" : v);
    });
    // A round without rows also ends the loop, so a statement that never reports NoData cannot
    // keep it spinning.
    if (n == 0) break;
  }
  return out;
}

// Waits until the server has no session of process `pid` any more, at most
// `bound`; answers whether it went.
bool WaitUntilGone(TPgSQLProtocol30& admin, const std::string& pid, std::chrono::seconds bound) {
  // The steady clock is not moved by changes to the system time, so the bound holds.
  const auto give_up = std::chrono::steady_clock::now() + bound;
  // The pid goes into the SQL unquoted and must be plain digits. The query runs before the clock
  // is looked at, so even a bound of zero gets one look at the server.
  while (Query(admin, "select count(*) from pg_stat_activity where pid = " + pid).at(0) != "0") {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Writes a text parameter.
void Text(pg::TPgSQLNet& net, const std::string& v) {
  // The length counts bytes, not characters, and comes before the data: "abc" is sent as the int32
  // 3 and then three bytes.
  net.WriteInt32(static_cast<int32_t>(v.size()));
  net.WriteBytes(reinterpret_cast<const uint8_t*>(v.data()), 0, static_cast<int>(v.size()));
}

TEST(PgServer, ConnectsWithEveryPasswordMethodTheDriverKnows) {
  KVD_REQUIRE_PG(pg);
  struct Case {
    // The mechanism stays empty for the users who log in without SASL, and the test compares it as
    // strictly as the SCRAM ones.
    std::string user, password, mechanism;
  } cases[] = {{pg.trust_user, "", ""},
               {pg.password_user, pg.password_password, ""},
               {pg.md5_user, pg.md5_password, ""},
               {pg.scram_user, pg.scram_password, "SCRAM-SHA-256"},
               {pg.scram_prep_user, pg.scram_prep_password, "SCRAM-SHA-256"}};
  for (const auto& c : cases) {
    auto p = Open(pg, c.user, c.password);
    EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery) << c.user;
    EXPECT_EQ(p->SASLMechanism(), c.mechanism) << c.user;
    EXPECT_GT(p->GetBackendPID(), 0);
    EXPECT_EQ(p->MajorServerVersion(), 15) << p->ServerVersionFull();
    // rfind with start 0 can match only at the beginning, so this is a prefix test that leaves the
    // minor version open.
    EXPECT_EQ(p->ServerVersionFull().rfind("PostgreSQL 15.", 0), 0u);
    EXPECT_EQ(p->GetServerParameter("server_encoding"), "UTF8");
    // The server's own answer shows which role the session got, independent of what the client
    // believes it sent.
    EXPECT_EQ(Query(*p, "select current_user"), std::vector<std::string>{c.user});
    p->Disconnect();
  }
}

TEST(PgServer, WrongPasswordIsTheServersFatalError) {
  KVD_REQUIRE_PG(pg);
  for (const auto& [user, password] : {std::pair{pg.password_user, std::string("wrong")},
                                       std::pair{pg.md5_user, std::string("wrong")},
                                       std::pair{pg.scram_user, std::string("wrong")},
                                       std::pair{pg.scram_prep_user, std::string("Passw\xC3\xB6rd fix")}}) {
    try {
      Open(pg, user, password);
      // ADD_FAILURE lets the loop go on to the other users, where FAIL would leave the test.
      ADD_FAILURE() << user << ": accepted";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Severity(), pg::sFatal) << user;
      EXPECT_TRUE(e.IsFatalError());
      // 28P01 is PostgreSQL's SQLSTATE for an invalid password.
      EXPECT_EQ(e.ErrorCode(), u"28P01");
      EXPECT_NE(Utf8(e.Message()).find("password authentication failed for user \"" + user + "\""), std::string::npos)
          << Utf8(e.Message());
      // The server is named, as for a missing database.
      EXPECT_NE(Utf8(e.Message()).find("(server " + pg.host + ":" + pg.port + ")"), std::string::npos)
          << Utf8(e.Message());
    }
  }
}

// The server stored the password after SASLprep (the non-breaking space
// a space, the ligature "fi"): typed either way it logs in.
TEST(PgServer, ScramPasswordGoesThroughSASLprep) {
  KVD_REQUIRE_PG(pg);
  // The bytes C2 A0 are the non-breaking space and EF AC 81 the ligature. Were the cluster set up
  // with another password, the loop below would no longer test the normalisation, so the test
  // stops here.
  ASSERT_EQ(pg.scram_prep_password, "P\xC3\xA4ssw\xC3\xB6rd\xC2\xA0\xEF\xAC\x81x");
  // The ligature followed by "x" normalises to "fix", which is why the second spelling ends in
  // those three plain letters.
  for (const std::string& typed : {pg.scram_prep_password, std::string("P\xC3\xA4ssw\xC3\xB6rd fix")}) {
    auto p = Open(pg, pg.scram_prep_user, typed);
    EXPECT_EQ(Query(*p, "select current_user"), std::vector<std::string>{pg.scram_prep_user});
    p->Disconnect();
  }
}

TEST(PgServer, UnknownDatabaseIsAFatalServerError) {
  KVD_REQUIRE_PG(pg);
  auto p = std::make_unique<TPgSQLProtocol30>();
  try {
    // The trust user needs no password, so no password failure can come before the error about the
    // database.
    p->Connect(pg.host, std::stoi(pg.port), 15, "no_such_db", pg.trust_user, "");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"3D000");
    EXPECT_EQ(e.Severity(), pg::sFatal);
  }
}

// A server that ends the connection (an administrator's stop) names itself
// in the message, as a socket error does.
TEST(PgServer, AConnectionEndedByTheServerNamesTheServer) {
  KVD_REQUIRE_PG(pg);
  auto victim = Open(pg, pg.trust_user);
  auto admin = Open(pg, pg.trust_user);
  // The victim reports its own pid, which the other session then uses both to end it and to watch
  // for its end.
  const std::string pid = Query(*victim, "select pg_backend_pid()").at(0);
  // Both sessions belong to the same role, which is enough for one to end the other. The "t" says
  // only that the signal was sent, not that the process has ended, hence the wait that follows.
  EXPECT_EQ(Query(*admin, "select pg_terminate_backend(" + pid + ")"), std::vector<std::string>{"t"});
  // The backend is gone before the victim speaks again.
  EXPECT_TRUE(WaitUntilGone(*admin, pid, std::chrono::seconds(10)));
  try {
    Query(*victim, "select 1");
    FAIL() << "answered";
  } catch (const EPgError& e) {
    EXPECT_TRUE(e.IsFatalError());
    const std::string where = pg.host + ":" + pg.port;
    EXPECT_NE(Utf8(e.Message()).find(where), std::string::npos) << Utf8(e.Message());
  }
}

// Whatever the extended query sent last, a session idle inside a
// transaction is idle to the server: its idle_in_transaction_session_timeout
// ends it, and the next request reports the server's reason.
TEST(PgServer, AnIdleTransactionTimesOutAfterEveryExtendedStep) {
  KVD_REQUIRE_PG(pg);
  auto admin = Open(pg, pg.trust_user);
  // Each step gets a session already inside a transaction and must leave it ready for the next
  // request. The server starts its idle clock only after it has handled the Sync and reported
  // ready, so a step that left out the Sync would never time out.
  const std::function<void(TPgSQLProtocol30&, TPgSQLStatement&)> last_steps[] = {
      // A statement run to its end, then closed and unprepared.
      [](TPgSQLProtocol30& p, TPgSQLStatement& stmt) {
        p.PrepareStmt(stmt, "select 1", pg::stUnknown, {});
        // The statement has no parameters, so there is no writer to pass.
        p.BindStmt(stmt, nullptr);
        p.ExecutePreparedStmt(stmt);
        while (!p.NoData(stmt))
          p.FetchStmt(stmt, 25, nullptr, [](pg::TPgSQLNet& net, int size, void*, int, int) { net.Skip(size); });
        p.CloseStmt(stmt);
        p.UnPrepareStmt(stmt);
      },
      // A portal fetched in part, then closed; its statement stays prepared.
      [](TPgSQLProtocol30& p, TPgSQLStatement& stmt) {
        p.PrepareStmt(stmt, "select g from generate_series(1, 60) g", pg::stUnknown, {});
        // With fetch-all off and 25 rows a round, the one fetch below reads 25 of the 60 rows and
        // the portal is still unfinished when it is closed.
        p.SetFetchAll(stmt, false);
        p.SetFetchRows(stmt, 25);
        p.BindStmt(stmt, nullptr);
        p.ExecutePreparedStmt(stmt);
        p.FetchStmt(stmt, 25, nullptr, [](pg::TPgSQLNet& net, int size, void*, int, int) { net.Skip(size); });
        p.CloseStmt(stmt);
      },
      // A statement prepared and not yet run.
      [](TPgSQLProtocol30& p, TPgSQLStatement& stmt) {
        p.PrepareStmt(stmt, "select 2", pg::stUnknown, {});
      },
  };
  int step = 0;
  for (const auto& last_step : last_steps) {
    // The step's index, 0 to 2, is added to each failure message, since the lambdas have no names.
    SCOPED_TRACE(step++);
    auto p = Open(pg, pg.trust_user);
    const std::string pid = Query(*p, "select pg_backend_pid()").at(0);
    // SET reaches this session only, so the admin connection is not timed out while it polls.
    Query(*p, "set idle_in_transaction_session_timeout = '1s'");
    Query(*p, "begin");
    TPgSQLStatement stmt;
    last_step(*p, stmt);
    EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery);
    // The client's view is checked before the wait: ready, but inside a transaction block. If this
    // fails, the fault is in the step and not in the server's timer.
    EXPECT_EQ(p->TransactionStatus(), TPgSQLProtocol30::kTxInBlock);
    // The server's own clock ends the session; the bound only keeps a
    // driver that holds it open from waiting for ever.
    EXPECT_TRUE(WaitUntilGone(*admin, pid, std::chrono::seconds(30)));
    try {
      // The server sent its reason before it closed the connection, so the message is already
      // waiting when this request looks for an answer.
      Query(*p, "select 1");
      ADD_FAILURE() << "answered";
    } catch (const EPgError& e) {
      EXPECT_TRUE(e.IsFatalError());
      EXPECT_NE(Utf8(e.Message()).find("idle-in-transaction timeout"), std::string::npos) << Utf8(e.Message());
    }
  }
}

TEST(PgServer, SimpleQueryReturnsTheServersValues) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // Values come in the server's text form: true is "t", the numeric keeps its trailing zero, and
  // bytea is shown in hex. The doubled quote in the SQL is one quote in the value.
  EXPECT_EQ(Query(*p, "select 42::int4, -7::int8, 1.5::float8, 12.340::numeric, true, 'x''y'::text, null, "
                      "'2024-02-29'::date, '\\x0102'::bytea"),
            (std::vector<std::string>{"42", "-7", "1.5", "12.340", "t", "x'y", "NULL", "2024-02-29", "\\x0102"}));
  // 60 rows are more than the 25 that Query passes to one FetchStmt, so none may get lost between
  // rounds.
  EXPECT_EQ(Query(*p, "select g from generate_series(1, 60) g").size(), 60u);
}

TEST(PgServer, ExtendedQueryWithParametersOfSeveralTypes) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  TPgSQLStatement stmt;
  // int4, text, float8, bool, bytea, date, numeric; the last one stays NULL.
  std::vector<int32_t> types = {23, 25, 701, 16, 17, 1082, 1700, 23};
  p->PrepareStmt(stmt,
                 "select $1 + 1, upper($2), $3 * 2, not $4, length($5), $6 + 1, $7 * 10, $8 is null, $1::int8",
                 pg::stUnknown, types);
  // The counts are asserted because the lines below index into both lists. There are nine fields
  // for eight parameters, as $1 is used twice.
  ASSERT_EQ(stmt.Params.size(), 8u);
  EXPECT_EQ(stmt.Params[2].TypeOid, 701);
  ASSERT_EQ(stmt.Fields.size(), 9u);
  EXPECT_EQ(stmt.Fields[0].TypeOid, 23);
  // Format codes are set between PrepareStmt, which fills these descriptions, and BindStmt, which
  // needs them to tell the server how each value is encoded. Code 1 is binary, and 0 is text.
  stmt.Params[0].FormatCode = 1;  // the int4 goes binary, the rest as text
  stmt.Fields[0].FormatCode = 1;  // and comes back binary
  stmt.Fields[8].FormatCode = 1;
  // The writer is called with a parameter's index and writes a length followed by that many bytes.
  // The binary int4 is therefore the length 4 and then the number 41.
  p->BindStmt(stmt, [](pg::TPgSQLNet& net, int i, const pg::TPgSQLItemDesc&) {
    switch (i) {
      case 0: net.WriteInt32(4); net.WriteInt32(41); break;
      case 1: Text(net, "abc"); break;
      case 2: Text(net, "1.25"); break;
      case 3: Text(net, "false"); break;
      case 4: Text(net, "\\x000102"); break;
      case 5: Text(net, "2024-02-28"); break;
      case 6: Text(net, "1.05"); break;
      // A length of -1 with no bytes behind it is how the protocol sends NULL.
      default: net.WriteInt32(-1);
    }
  });
  p->ExecutePreparedStmt(stmt);
  std::vector<std::string> text;
  int32_t binary_int = 0;
  int64_t binary_int8 = 0;
  EXPECT_EQ(p->FetchStmt(stmt, 25, nullptr,
                         [&](pg::TPgSQLNet& net, int size, void*, int, int field) {
                           // The handler reads by the format asked for: fields 0 and 8 were set to
                           // binary and are read as integers, and the others are read as text.
                           if (field == 0) {
                             ASSERT_EQ(size, 4);
                             binary_int = net.ReadInt32();
                           } else if (field == 8) {
                             ASSERT_EQ(size, 8);
                             binary_int8 = net.ReadInt64();
                           } else {
                             std::string v(size, '\0');
                             net.ReadBytes(reinterpret_cast<uint8_t*>(v.data()), 0, size);
                             text.push_back(v);
                           }
                         }),
            1);
  EXPECT_EQ(binary_int, 42);
  EXPECT_EQ(binary_int8, 41);
  // Traced from the parameters: 1.25 * 2 is 2.5, not false is "t", the bytea has 3 bytes, the day
  // after 2024-02-28 is the 29th in a leap year, 1.05 * 10 keeps its two decimals, and $8 is NULL.
  // The binary fields give 41 + 1 = 42 and 41 itself.
  EXPECT_EQ(text, (std::vector<std::string>{"ABC", "2.5", "t", "3", "2024-02-29", "10.50", "t"}));
  EXPECT_TRUE(p->NoData(stmt));
  EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery);
  p->CloseStmt(stmt);
  p->UnPrepareStmt(stmt);
  // A plain query after the extended one shows that no message of the old statement is left on the
  // connection.
  EXPECT_EQ(Query(*p, "select 1"), std::vector<std::string>{"1"});
}

TEST(PgServer, ExtendedFetchInBatchesOfTheSamePortal) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  TPgSQLStatement stmt;
  p->PrepareStmt(stmt, "select g from generate_series(1, 60) g", pg::stUnknown, {});
  // The row limit has to be in place before the statement is executed, since the first batch is
  // asked for with it.
  p->SetFetchAll(stmt, false);
  p->SetFetchRows(stmt, 25);
  p->BindStmt(stmt, nullptr);
  p->ExecutePreparedStmt(stmt);
  std::vector<int> batches;
  int last = 0;
  // Each value overwrites the one before, so `last` ends as the final row's number. Reading 60
  // shows that the batches continue where the previous one stopped.
  auto read = [&](pg::TPgSQLNet& net, int size, void*, int, int) { last = std::stoi(net.ReadString(size)); };
  while (!p->NoData(stmt)) batches.push_back(p->FetchStmt(stmt, 25, nullptr, read));
  // 60 rows make two full batches and a short one. The short batch already sets NoData, so no
  // empty fourth batch appears.
  EXPECT_EQ(batches, (std::vector<int>{25, 25, 10}));
  EXPECT_EQ(last, 60);
  EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery);
  p->CloseStmt(stmt);
  p->UnPrepareStmt(stmt);
}

TEST(PgServer, ExtendedUpdateReportsAffectedRows) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // Both statements go in one text, which the simple protocol allows. The temporary table belongs
  // to this session and goes away with it.
  Query(*p, "create temp table t(a int); insert into t select generate_series(1, 5)");
  TPgSQLStatement stmt;
  p->PrepareStmt(stmt, "update t set a = a + 1 where a > $1", pg::stUnknown, {23});
  p->BindStmt(stmt, [](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) { Text(net, "2"); });
  p->ExecutePreparedStmt(stmt);
  // An UPDATE without RETURNING has no rows to fetch, so the connection is ready as soon as the
  // execution returns.
  EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery);
  // The table holds 1 to 5 and the condition is a > 2, so 3, 4 and 5 are changed.
  EXPECT_EQ(p->RowsAffected(stmt), 3);
  EXPECT_EQ(p->StatementType(stmt), "UPDATE");
  EXPECT_FALSE(p->RowsReturn(stmt));
  p->UnPrepareStmt(stmt);
}

TEST(PgServer, SyntaxErrorCarriesSqlStateAndPosition) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // The simple protocol reports the error from ExecuteStmt, while the extended one reports it from
  // PrepareStmt, before anything is bound or run.
  for (bool extended : {false, true}) {
    TPgSQLStatement stmt;
    try {
      if (extended)
        p->PrepareStmt(stmt, "select 1 fro t", pg::stUnknown, {});
      else
        p->ExecuteStmt(stmt, "select 1 fro t", pg::stUnknown);
      ADD_FAILURE() << "no error";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.ErrorCode(), u"42601") << extended;
      EXPECT_EQ(e.Severity(), pg::sError);
      EXPECT_FALSE(e.IsFatalError());
      // Positions count characters from 1. The parser takes "fro" as an alias for the column, so
      // the first word it cannot place is the "t", the 14th character.
      EXPECT_EQ(e.Position(), 14) << extended;  // at "t"
    }
    // The connection takes the next request.
    EXPECT_EQ(Query(*p, "select 2"), std::vector<std::string>{"2"}) << extended;
  }
}

TEST(PgServer, ErrorWhileFetchingIsRaisedAfterReadyForQuery) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  TPgSQLStatement stmt;
  // The first row comes, the second divides by zero.
  p->PrepareStmt(stmt, "select 1 / (g - $1) from generate_series(0, 1) g", pg::stUnknown, {23});
  // With $1 = 1 the first row is 1 / (0 - 1) = -1 and the second is 1 / 0.
  p->BindStmt(stmt, [](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) { Text(net, "1"); });
  p->ExecutePreparedStmt(stmt);
  // Execution returns without an error and leaves the rows to be fetched, so it is FetchStmt that
  // meets the failure.
  ASSERT_EQ(p->ProtocolState(), pg::psStmtFetching);
  int rows = 0;
  try {
    // The call throws, so `rows` is never assigned and keeps its 0, although the server did send a
    // good first row.
    rows = p->FetchStmt(stmt, 25, nullptr, nullptr);
    FAIL() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"22012");
  }
  EXPECT_EQ(rows, 0);
  // The driver has to read on to the server's ready message before it raises the error. Otherwise
  // the query below would run into the rest of this answer.
  EXPECT_EQ(p->ProtocolState(), pg::psIsReadyForQuery);
  EXPECT_EQ(Query(*p, "select 3"), std::vector<std::string>{"3"});
}

TEST(PgServer, NoticeFromADoBlockArrivesOnce) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  std::vector<std::string> notices;
  // The handler gets a list, as one request can bring several notices.
  p->OnNotice = [&](pg::TPgErrors& list) {
    for (int i = 0; i < list.Count(); ++i) {
      EXPECT_EQ(list.Items(i).Severity(), pg::sNotice);
      notices.push_back(Utf8(list.Items(i).Message()));
    }
  };
  Query(*p, "do $$ begin raise notice 'hello %', 42; end $$");
  EXPECT_EQ(notices, std::vector<std::string>{"hello 42"});
  Query(*p, "select 1");
  // A further request must not deliver the old notice again, so the count stays at 1.
  EXPECT_EQ(notices.size(), 1u);
}

TEST(PgServer, ParameterStatusUpdatesServerParameters) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  Query(*p, "set application_name = 'kvd probe'");
  // The server reports a change of application_name by itself, in a ParameterStatus message, and
  // the stored parameter follows it without a separate SHOW.
  EXPECT_EQ(p->GetServerParameter("application_name"), "kvd probe");
}

TEST(PgServer, CancelStopsARunningQuery) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // The flag is shared by the thread that runs the query and the one that cancels it, so it has to
  // be atomic.
  std::atomic<bool> done{false};
  // Cancel until the query has ended: a request that arrives before the
  // query started is ignored by the server.
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The flag is read again because the query may have ended during the sleep.
      if (!done) p->RequestCancel();
    }
  });
  try {
    Query(*p, "select pg_sleep(60)");
    // FAIL would return from the test with the canceller still joinable, and destroying such a
    // thread ends the whole program.
    ADD_FAILURE() << "not cancelled";
  } catch (const EPgError& e) {
    // 57014 is the SQLSTATE for a cancelled query. It ends the statement but not the session,
    // which is why the error is not fatal.
    EXPECT_EQ(e.ErrorCode(), u"57014");
    EXPECT_FALSE(e.IsFatalError());
  }
  // This has to come before join, as the canceller loops until it sees the flag.
  done = true;
  canceller.join();
  EXPECT_EQ(Query(*p, "select 'still here'"), std::vector<std::string>{"still here"});
}

TEST(PgServer, WaitingLoopDeliversNotificationsUntilTerminated) {
  KVD_REQUIRE_PG(pg);
  auto listener = Open(pg, pg.trust_user);
  // LISTEN must be complete before the sender starts, since a notification reaches only the
  // sessions that listen when it is sent.
  Query(*listener, "listen kvd_channel");
  std::vector<std::string> names;
  std::atomic<bool> notified{false};
  int32_t sender_pid = 0;
  listener->OnNotification = [&](int32_t pid, const std::string& name) {
    sender_pid = pid;
    names.push_back(name);
    // The flag is set last, so the other thread stops the loop only after the pid and the name
    // have been stored.
    notified = true;
  };
  auto sender = Open(pg, pg.trust_user);
  std::thread other([&] {
    Query(*sender, "notify kvd_channel, 'payload'");
    // At most 200 waits of 50 ms, about 10 seconds. The loop is then terminated in either case, so
    // a lost notification shows up as a failed comparison and not as a test that hangs.
    for (int i = 0; i < 200 && !notified; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener->TerminateMessageLoop();
  });
  // This holds the test's own thread until the other one calls TerminateMessageLoop.
  listener->ProcessMessageQueue(0, false, true);
  other.join();
  EXPECT_EQ(names, std::vector<std::string>{"kvd_channel"});
  // The pid that comes with a notification is that of the sending backend, not the listener's own.
  EXPECT_EQ(sender_pid, sender->GetBackendPID());
  EXPECT_EQ(Query(*listener, "select 1"), std::vector<std::string>{"1"});
}

TEST(PgServer, CursorsDeclareFetchAndClose) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // A cursor without WITH HOLD exists only inside a transaction, so this one is opened explicitly.
  Query(*p, "begin");
  TPgSQLStatement stmt;
  p->SetFetchAll(stmt, false);
  p->SetFetchRows(stmt, 25);
  // The type is given as stSelect, where the other tests leave it unknown; together with fetch-all
  // off it is what this test reads in batches through a cursor.
  p->ExecuteStmt(stmt, "select g from generate_series(1, 60) g", pg::stSelect);
  std::vector<int> batches;
  int last = 0;
  while (!p->NoData(stmt))
    batches.push_back(p->FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      last = std::stoi(net.ReadString(size));
    }));
  EXPECT_EQ(batches, (std::vector<int>{25, 25, 10}));
  EXPECT_EQ(last, 60);
  // The cursor is closed while its transaction is still open, because the commit would remove it
  // on the server.
  p->CloseStmt(stmt);
  Query(*p, "commit");

  // WITH HOLD outlives the transaction, so it works without one.
  TPgSQLStatement held;
  p->SetFetchAll(held, false);
  p->SetWithHold(held, true);
  // Three rows at two a round take two rounds, 2 and then 1.
  p->SetFetchRows(held, 2);
  p->ExecuteStmt(held, "select 1 union all select 2 union all select 3", pg::stSelect);
  int rows = 0;
  while (!p->NoData(held)) rows += p->FetchStmt(held, 2, nullptr, nullptr);
  EXPECT_EQ(rows, 3);
  p->CloseStmt(held);
  // A held cursor would live until the session ends, so a count of 0 shows that CloseStmt really
  // closed it on the server.
  EXPECT_EQ(Query(*p, "select count(*) from pg_cursors"), std::vector<std::string>{"0"});
}

TEST(PgServer, CopyFromStdin) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  Query(*p, "create temp table c(a int, b text)");
  TPgSQLStatement stmt;
  p->ExpectCopyIn(true);  // as the bulk loader does
  p->ExecuteStmt(stmt, "copy c from stdin", pg::stUnknown);
  // Data blocks may be sent only in this state, so the test stops here if the server did not ask
  // for them.
  ASSERT_EQ(p->ProtocolState(), pg::psCopyIn);
  // COPY's text format separates columns with a tab and ends a row with a newline. Each row here
  // travels in a data block of its own.
  for (const std::string row : {"1\tone\n", "2\ttwo\n"}) {
    pg::TPgSQLNet& net = p->BeginCopyDataBlock();
    net.WriteBytes(reinterpret_cast<const uint8_t*>(row.data()), 0, static_cast<int>(row.size()));
    p->EndCopyDataBlock();
  }
  // The copy has to be ended before another request can use the connection.
  p->PutCopyEnd();
  EXPECT_EQ(Query(*p, "select string_agg(b, ',' order by a) from c"), std::vector<std::string>{"one,two"});

  // Rejected data: the error, then a clean connection.
  p->ExecuteStmt(stmt, "copy c from stdin", pg::stUnknown);
  pg::TPgSQLNet& net = p->BeginCopyDataBlock();
  std::string bad = "not a number\tx\n";
  net.WriteBytes(reinterpret_cast<const uint8_t*>(bad.data()), 0, static_cast<int>(bad.size()));
  // Sending the bad row raises nothing. The server's refusal is expected from PutCopyEnd, which
  // collects the outcome.
  p->EndCopyDataBlock();
  try {
    p->PutCopyEnd();
    FAIL() << "bad data accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"22P02");
  }
  // A COPY that fails adds no rows, so the two from the first load are all there is.
  EXPECT_EQ(Query(*p, "select count(*) from c"), std::vector<std::string>{"2"});
}

TEST(PgServer, LargeObjectsThroughFastPathCalls) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  // Large object descriptors are valid only until the transaction ends, so all calls from lo_open
  // to lo_close share this one.
  Query(*p, "begin");
  constexpr int32_t kReadWrite = 0x60000;
  int32_t oid = p->lo_create(kReadWrite);
  ASSERT_GT(oid, 0);
  int32_t fd = p->lo_open(oid, kReadWrite);
  // Descriptors count from 0, unlike the oid above, for which 0 would mean failure.
  ASSERT_GE(fd, 0);
  std::string data(100, 'z');
  EXPECT_EQ(p->lo_write(fd, data.data(), 100), 100);
  EXPECT_EQ(p->lo_tell(fd), 100);
  // The last argument 0 counts the offset from the start of the object, and the result is the new
  // position.
  EXPECT_EQ(p->lo_lseek(fd, 60, 0), 60);
  char buf[100] = {};
  EXPECT_EQ(p->lo_read(fd, buf, 100), 40);  // only 40 are left
  EXPECT_EQ(std::string(buf, 40), std::string(40, 'z'));
  EXPECT_EQ(p->lo_close(fd), 0);
  EXPECT_EQ(p->lo_unlink(oid), 1);
  Query(*p, "commit");
}

// A listening socket whose backlog is full: connects to it never complete.
class Blackhole {
 public:
  // The port is left at 0, so the system picks a free one. The fillers then take up the short
  // accept queue, and as nothing here calls accept, it stays full.
  Blackhole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 0);
    // getsockname writes the chosen port back into `sa`, which then also serves as the address the
    // fillers connect to.
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    for (int i = 0; i < 4; ++i) {
      // The fillers must not block, or the constructor itself would hang on the first connect that
      // gets no answer.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      fillers_.push_back(c);
    }
    // Non-blocking connects return at once, so the kernel gets a moment to queue them before a
    // test relies on the full backlog.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~Blackhole() {
    for (int c : fillers_) ::close(c);
    ::close(fd_);
  }
  [[nodiscard]] int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Gets a port number from the system in the same way as Blackhole, but gives the socket up again
// before returning.
int ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);  // bound once, never listened on: nothing answers there
  return ntohs(sa.sin_port);
}

// This test needs no PostgreSQL server. The blackhole is declared first so that its sockets stay
// open for the whole loop.
TEST(PgServer, SocketErrorsOnConnect) {
  Blackhole blackhole;
  // The peer and the system's reason, in its words.
  struct Case {
    int port;
    const char* reason;
  } cases[] = {
      {ClosedPort(), "Connection refused"},
      {blackhole.Port(), "Connection timed out"},
  };
  for (const auto& c : cases) {
    TPgSQLProtocol30 p;
    try {
      // The one-second limit is what ends the attempt on the full backlog. Neither attempt gets
      // far enough for the database and user names to matter.
      p.Connect("127.0.0.1", c.port, 1, "db", "user", "");
      ADD_FAILURE() << "connected to " << c.port;
    } catch (const EPgError& e) {
      EXPECT_EQ(Utf8(e.Message()), "Socket error on connect to 127.0.0.1:" + std::to_string(c.port) + ": " + c.reason);
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
  }
}

TEST(PgServer, HostNamesResolveWithAndWithoutTimeOut) {
  KVD_REQUIRE_PG(pg);
  // The value 0 stands for no time-out, and both values must be able to resolve a name.
  for (int timeout : {0, 5}) {
    TPgSQLProtocol30 p;
    p.Connect("localhost", std::stoi(pg.port), timeout, pg.database, pg.trust_user, "");
    EXPECT_EQ(Query(p, "select 1"), std::vector<std::string>{"1"}) << timeout;
  }
  TPgSQLProtocol30 p;
  // A label longer than DNS allows (63): the resolver refuses it without a query on the network.
  const std::string bad_host = std::string(64, 'x') + ".invalid";
  try {
    p.Connect(bad_host, std::stoi(pg.port), 5, pg.database, pg.trust_user, "");
    FAIL() << "resolved";
  } catch (const EPgError& e) {
    // Only the start of the message is compared, since the reason after it is the resolver's own
    // wording and differs between systems.
    EXPECT_EQ(Utf8(e.Message()).rfind("Socket error on connect to " + bad_host + ":" + pg.port + ": ", 0), 0u)
        << Utf8(e.Message());
  }
}

TEST(PgServer, TerminateIsACleanDisconnection) {
  KVD_REQUIRE_PG(pg);
  // Both sessions leave a transaction open: without Terminate the server
  // logs the lost client, with it the session just ends.
  auto clean = Open(pg, pg.trust_user);
  // The pid is kept before the connection goes away, as it is the key for finding this backend's
  // lines in the log.
  int clean_pid = clean->GetBackendPID();
  Query(*clean, "begin");
  clean->Disconnect();

  auto dropped = Open(pg, pg.trust_user);
  int dropped_pid = dropped->GetBackendPID();
  Query(*dropped, "begin");
  dropped->Net().SetVio(nullptr);  // close the socket without Terminate

  std::string clean_log = pgdrivertest::BackendLog(pg, clean_pid);
  std::string dropped_log = pgdrivertest::BackendLog(pg, dropped_pid);
  // The clean session must have a disconnection line and no complaint, and the dropped one must
  // have the complaint. The second case proves that the log would show a missing Terminate.
  EXPECT_NE(clean_log.find("disconnection:"), std::string::npos) << clean_log;
  EXPECT_EQ(clean_log.find("unexpected EOF"), std::string::npos) << clean_log;
  EXPECT_NE(dropped_log.find("unexpected EOF"), std::string::npos) << dropped_log;
}

// Regression: a request that timed out on the client left its answer in
// the socket, and the next request on the same connection returned the
// rows of the one before. The transport is now closed at the time-out.
TEST(PgServer, TimedOutRequestLeavesNothingForTheNext) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, pg.trust_user);
  p->SetTimeout(1);
  // The server needs 2 seconds and the client gives up after 1, so the answer is still on its way
  // when the exception is raised.
  EXPECT_THROW(Query(*p, "SELECT 'stale' FROM pg_sleep(2)"), EPgError);
  // Together with the 1-second time-out this makes 2.5 seconds, by when the late answer would have
  // arrived on an open socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::vector<std::string> rows;
  try {
    // Two outcomes are accepted: a fatal error, which leaves `rows` empty, or the right row. Only
    // a row from the earlier request makes the loop below fail.
    rows = Query(*p, "SELECT 'fresh'");
  } catch (const EPgError& e) {
    EXPECT_TRUE(e.IsFatalError());
  }
  for (const std::string& row : rows) EXPECT_EQ(row, "fresh");
  // The transport is still absent after the second request, so that request did not quietly open a
  // new one.
  EXPECT_EQ(p->Net().Vio(), nullptr);
}

}  // namespace
