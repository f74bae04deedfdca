// The protocol over TLS against the test cluster, which offers TLS and has a
// role that may connect only over TLS (pg_hba: hostssl md5, hostnossl
// reject).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "tests/support/pgtest.h"

namespace {

using pg::EPgError;
using pg::TPgSQLProtocol30;
using pg::TPgSQLStatement;

std::unique_ptr<TPgSQLProtocol30> OpenTls(const kvdtest::PgServer& pg, pg::TPgSSLMode mode, const std::string& user,
                                          const std::string& password, const std::string& ca_cert = "",
                                          const std::string& cert = "") {
  auto p = std::make_unique<TPgSQLProtocol30>();
  p->SetSSLOptions(mode, nullptr, ca_cert, cert, "", "");
  p->Connect(pg.host, std::stoi(pg.port), 15, pg.database, user, password);
  return p;
}

std::vector<std::string> Query(TPgSQLProtocol30& p, const std::string& sql) {
  TPgSQLStatement stmt;
  std::vector<std::string> out;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  while (!p.NoData(stmt)) {
    int n = p.FetchStmt(stmt, 100, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      out.push_back(size < 0 ? "NULL" : net.ReadString(size));
    });
    if (n == 0) break;
  }
  return out;
}

// "t" or "f", and the TLS version of this session's connection.
std::vector<std::string> SessionTls(TPgSQLProtocol30& p) {
  return Query(p, "select ssl, coalesce(version, '') from pg_stat_ssl where pid = pg_backend_pid()");
}

TEST(PgTls, SslModes) {
  KVD_REQUIRE_PG(pg);
  ASSERT_FALSE(pg.ssl_user.empty()) << "the cluster has no TLS role";
  struct Case {
    pg::TPgSSLMode mode;
    std::string user, password;
    const char* tls;  // "t", "f", or empty when hba refuses the connection
  } cases[] = {
      {pg::_smRequire, pg.ssl_user, pg.ssl_password, "t"},
      {pg::_smPrefer, pg.ssl_user, pg.ssl_password, "t"},
      // Clear text first; hba rejects it with FATAL, the retry uses TLS.
      {pg::_smAllow, pg.ssl_user, pg.ssl_password, "t"},
      {pg::_smDisable, pg.ssl_user, pg.ssl_password, ""},
      {pg::_smAllow, pg.trust_user, "", "f"},
      {pg::_smPrefer, pg.md5_user, pg.md5_password, "t"},
  };
  for (const auto& c : cases) {
    std::string label = c.user + " mode " + std::to_string(c.mode);
    try {
      auto p = OpenTls(pg, c.mode, c.user, c.password);
      std::vector<std::string> tls = SessionTls(*p);
      ASSERT_EQ(tls.size(), 2u) << label;
      EXPECT_EQ(tls[0], c.tls) << label;
      // A version current servers accept (TLS 1.0 is refused by them).
      if (tls[0] == "t") {
        EXPECT_TRUE(tls[1] == "TLSv1.2" || tls[1] == "TLSv1.3") << label << ": " << tls[1];
      }
      EXPECT_EQ(Query(*p, "select current_user"), std::vector<std::string>{c.user});
      p->Disconnect();
    } catch (const EPgError& e) {
      EXPECT_EQ(std::string(c.tls), "") << label << ": " << platform::StringToUtf8(e.Message());
      EXPECT_EQ(e.ErrorCode(), u"28000") << label;  // no pg_hba.conf entry
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
  }
}

TEST(PgTls, QueriesOverTls) {
  KVD_REQUIRE_PG(pg);
  auto p = OpenTls(pg, pg::_smRequire, pg.ssl_user, pg.ssl_password);
  // Many TLS records, values split across them.
  std::vector<std::string> rows = Query(*p, "select g || repeat('x', g % 300) from generate_series(1, 20000) g");
  ASSERT_EQ(rows.size(), 20000u);
  EXPECT_EQ(rows[19999], "20000" + std::string(20000 % 300, 'x'));

  // The extended query, and an error that leaves the session usable.
  TPgSQLStatement stmt;
  p->PrepareStmt(stmt, "select upper($1)", pg::stUnknown, {25});
  p->BindStmt(stmt, [](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) {
    net.WriteInt32(3);
    net.WriteBytes(reinterpret_cast<const uint8_t*>("tls"), 0, 3);
  });
  p->ExecutePreparedStmt(stmt);
  std::string value;
  p->FetchStmt(stmt, 1, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) { value = net.ReadString(size); });
  EXPECT_EQ(value, "TLS");
  p->UnPrepareStmt(stmt);
  EXPECT_THROW(Query(*p, "select * from no_such_table"), EPgError);
  EXPECT_EQ(Query(*p, "select 1"), std::vector<std::string>{"1"});
  p->Disconnect();
}

TEST(PgTls, CancelGoesOverItsOwnTlsConnection) {
  KVD_REQUIRE_PG(pg);
  auto p = OpenTls(pg, pg::_smRequire, pg.ssl_user, pg.ssl_password);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done) p->RequestCancel();
    }
  });
  try {
    Query(*p, "select pg_sleep(60)");
    ADD_FAILURE() << "not cancelled";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"57014");
  }
  done = true;
  canceller.join();
  EXPECT_EQ(Query(*p, "select 'still here'"), std::vector<std::string>{"still here"});
}

TEST(PgTls, ASessionTheServerEndedFailsCleanly) {
  KVD_REQUIRE_PG(pg);
  auto p = OpenTls(pg, pg::_smRequire, pg.ssl_user, pg.ssl_password);
  auto admin = OpenTls(pg, pg::_smDisable, pg.trust_user, "");
  Query(*admin, "select pg_terminate_backend(" + std::to_string(p->GetBackendPID()) + ")");
  // Regression: writing to the closed socket through the TLS library raised
  // SIGPIPE and ended the process.
  for (int i = 0; i < 3; ++i) {
    try {
      Query(*p, "select 1");
      ADD_FAILURE() << "attempt " << i << ": answered";
    } catch (const EPgError& e) {
      EXPECT_TRUE(e.IsFatalError()) << i << ": " << platform::StringToUtf8(e.Message());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(PgTls, UnusableCertificateFilesAreLeftToTheServer) {
  KVD_REQUIRE_PG(pg);
  // A CA file that does not load falls back to the default verify paths; a
  // client certificate that does not load is not reported at set-up, and
  // this server asks for none.
  auto p = OpenTls(pg, pg::_smRequire, pg.ssl_user, pg.ssl_password, "C:\\no\\such\\ca.pem", "/no/such/cert.pem");
  EXPECT_EQ(SessionTls(*p)[0], "t");
}

// Over TLS the server offers SCRAM-SHA-256-PLUS and the driver binds the
// login to the connection with the certificate's hash, which the server
// checks; the role allowed only over TLS logs in so, and every mode that
// ends in TLS does. In clear text it is SCRAM-SHA-256.
TEST(PgTls, ScramOverTlsUsesChannelBinding) {
  KVD_REQUIRE_PG(pg);
  ASSERT_FALSE(pg.scram_tls_user.empty()) << "the cluster has no SCRAM role for TLS";
  struct Case {
    pg::TPgSSLMode mode;
    std::string user, password;
    const char* tls;
    const char* mechanism;
  } cases[] = {
      {pg::_smRequire, pg.scram_tls_user, pg.scram_tls_password, "t", "SCRAM-SHA-256-PLUS"},
      {pg::_smAllow, pg.scram_tls_user, pg.scram_tls_password, "t", "SCRAM-SHA-256-PLUS"},  // after a refusal
      {pg::_smPrefer, pg.scram_prep_user, pg.scram_prep_password, "t", "SCRAM-SHA-256-PLUS"},
      {pg::_smDisable, pg.scram_user, pg.scram_password, "f", "SCRAM-SHA-256"},
  };
  for (const auto& c : cases) {
    const std::string label = c.user + " mode " + std::to_string(c.mode);
    auto p = OpenTls(pg, c.mode, c.user, c.password);
    EXPECT_EQ(p->SASLMechanism(), c.mechanism) << label;
    EXPECT_EQ(SessionTls(*p).at(0), c.tls) << label;
    EXPECT_EQ(Query(*p, "select current_user"), std::vector<std::string>{c.user}) << label;
    p->Disconnect();
  }
  try {
    OpenTls(pg, pg::_smRequire, pg.scram_tls_user, "wrong");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"28P01");
    EXPECT_NE(platform::StringToUtf8(e.Message()).find("(server " + pg.host + ":" + pg.port + ")"), std::string::npos);
  }
}

}  // namespace
