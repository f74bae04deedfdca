// The PostgreSQL connection pool: its key and connections it makes.
#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_connection_pool.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;

// Both server tests start from these settings and then change one field, the database, the role or
// the schema, so a different outcome can be put down to that field alone.
void Fill(pg::TPgConnectionParameters& p, const kvdtest::PgServer& server) {
  p.Server = platform::Utf8ToString(server.host);
  p.Username = platform::Utf8ToString(server.trust_user);
  p.Database = platform::Utf8ToString(server.database);
  p.Port = std::stoi(server.port);
  p.UseUnicode = true;
  p.MaxPoolSize = 2;
}

TEST(PgConnectionPool, KeysCompareTheSettingsThatMatter) {
  pg::TPgConnectionParameters a, b;
  a.Database = b.Database = u"db";
  b.SSL_CACert = u"other.pem";
  EXPECT_TRUE(a.Equals(&b));  // TLS off: the certificate files do not count
  // Once TLS is required on both sides the CA file counts, so the pair that was equal above now
  // differs.
  a.SSL_Mode = b.SSL_Mode = pg::smRequire;
  EXPECT_FALSE(a.Equals(&b));
  b.SSL_CACert.clear();
  EXPECT_TRUE(a.Equals(&b));
  b.Database = u"DB";  // names of databases are case-sensitive
  EXPECT_FALSE(a.Equals(&b));
  b.Database = u"db";
  b.Charset = u"UTF8";
  a.Charset = u"utf8";
  EXPECT_TRUE(a.Equals(&b));
  a.Schema = u"\"T4bMixed\"";
  b.Schema = u"\"t4bmixed\"";  // a schema's name is case-sensitive too
  EXPECT_FALSE(a.Equals(&b));
  b.Schema = a.Schema;
  b.Port = 5433;
  EXPECT_FALSE(a.Equals(&b));
  const std::unique_ptr<dataaccess::TCRConnectionParameters> copy = a.Clone();
  EXPECT_TRUE(copy->Equals(&a));
}

TEST(PgConnectionPool, PooledConnectionsComeBack) {
  KVD_REQUIRE_PG(server);
  pg::TPgConnectionParameters params;
  Fill(params, server);
  auto* c = static_cast<pg::TPgSQLConnection*>(pg::TPgConnectionPoolManager::Get(params, nullptr));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->GetConnected());
  // The backend's process ID identifies the server session, so seeing it again after the second
  // Get shows reuse instead of a new connection.
  const int32_t pid = c->GetProcessID();
  c->ExecCommand(u"SELECT 1");
  c->ReturnToPool();
  auto* again = static_cast<pg::TPgSQLConnection*>(pg::TPgConnectionPoolManager::Get(params, nullptr));
  EXPECT_EQ(again->GetProcessID(), pid);
  again->ReturnToPool();
  pg::TPgConnectionParameters wrong;
  Fill(wrong, server);
  // The idle connection belongs to the real database and must not serve this request; a fresh
  // connect has to fail.
  wrong.Database = u"no_such_database";
  EXPECT_THROW(static_cast<void>(pg::TPgConnectionPoolManager::Get(wrong, nullptr)), pg::EPgError);
  pg::TPgConnectionPoolManager::Free();
}

// Role and schema names are case-sensitive on the server: a pooled
// connection is handed out only for the names it was made with.
TEST(PgConnectionPool, RolesAndSchemasDifferingInCaseGetTheirOwnConnections) {
  KVD_REQUIRE_PG(server);
  auto admin = Connect(server);
  const String suffix = platform::Utf8ToString(std::to_string(admin->GetProcessID()));
  const String names[] = {u"KvdPool" + suffix, u"kvdpool" + suffix};
  // Without the quotes PostgreSQL would fold both names to lower case, and the second CREATE ROLE
  // would fail as a duplicate.
  for (const String& n : names)
    admin->ExecCommand(u"CREATE ROLE \"" + n + u"\" LOGIN; CREATE SCHEMA \"" + n + u"\"");
  // Cleans up even when an ASSERT returns early. The pool is freed before the drops, so that no
  // idle pooled session still uses a role or schema being removed.
  struct Drop {
    pg::TPgSQLConnection& c;
    const String* names;
    ~Drop() {
      pg::TPgConnectionPoolManager::Free();
      for (int i = 0; i < 2; ++i) c.ExecCommand(u"DROP SCHEMA \"" + names[i] + u"\"; DROP ROLE \"" + names[i] + u"\"");
    }
  } drop{*admin, names};
  for (bool by_role : {true, false}) {
    SCOPED_TRACE(by_role ? "role" : "schema");
    // The second name is asked for after the first one's connection went back, so a key that
    // ignored case would hand out that session and the server would report the first name.
    for (const String& n : names) {
      pg::TPgConnectionParameters params;
      Fill(params, server);
      if (by_role)
        params.Username = n;
      else
        params.Schema = u"\"" + n + u"\"";
      auto* c = static_cast<pg::TPgSQLConnection*>(pg::TPgConnectionPoolManager::Get(params, nullptr));
      ASSERT_NE(c, nullptr);
      const Variant who = Query(*c, by_role ? u"SELECT current_user" : u"SELECT current_schema()")[0][0];
      EXPECT_EQ(who.AsString(), n);
      c->ReturnToPool();
    }
  }
}

}  // namespace
