// The driver connection, command and record set against the test cluster.
#include <gtest/gtest.h>

#include <cmath>

#include "dataaccess/postgresql/pg_data_types.h"
#include "platform/core/datetime.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using pg::EPgError;

TEST(PgDriver, ConnectsAndFetchesRowsAllAtOnce) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  EXPECT_TRUE(c->GetConnected());
  EXPECT_TRUE(c->IntegerDateTimes());
  EXPECT_GE(c->GetMajorServerVersion(), 15);
  std::vector<Row> rows = Query(*c, u"SELECT g, 'r' || g AS name FROM generate_series(1, 60) g");
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0][0].AsInteger(), 1);
  EXPECT_EQ(Text(rows[59][1]), "r60");
}

}  // namespace
