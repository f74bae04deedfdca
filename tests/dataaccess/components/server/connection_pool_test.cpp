// A pooling connection in disconnected mode: the session goes back to the
// pool as soon as a query has read its rows, and the query keeps them.
#include <gtest/gtest.h>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using uni::TUniConnection;
using uni::ZOdeDidov;

TEST(PooledConnectionTest, DisconnectedModeQueryKeepsItsRows) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  struct FreePools {
    ~FreePools() { pg::TPgConnectionPoolManager::Free(); }
  } free_pools;
  TUniConnection c(nullptr);
  unitest::ConfigureUni(c, *server);
  c.SetPooling(true);
  c.Options()->SetDisconnectedMode(true);
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select generate_series(1, 5) as n");
  q.Open();
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(q.RecordCount(), 5);
  {
    // Another connection takes the pooled session meanwhile.
    TUniConnection other(nullptr);
    unitest::ConfigureUni(other, *server);
    other.SetPooling(true);
    other.Connect();
  }
  pg::TPgConnectionPoolManager::Free();
  q.Last();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 5);
  q.Close();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5);
  q.Refresh();
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_FALSE(c.Connected());
  q.Close();
}

}  // namespace
