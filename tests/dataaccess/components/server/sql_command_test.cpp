// The SQL command component against the test cluster: the wait state shown
// around an execution, and the connection given back when a start fails.
#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/sql_clauses.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using uni::TUniConnection;
using uni::TUniSQL;

int wait_starts = 0;
int wait_stops = 0;
std::vector<int> cursors;

// A blocking execution starts the wait state (the application ends it when
// idle); a non-blocking one shows the SQL cursor and ends the wait state
// when the statement is over.
TEST(SqlCommandTest, ExecutionShowsTheWaitState) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  dataaccess::SetWaitHooks([] { ++wait_starts; }, [] { ++wait_stops; });
  uni::CursorHook = [](int cursor) { cursors.push_back(cursor); };
  const platform::ScopeExit reset([]() noexcept {
    dataaccess::SetWaitHooks(nullptr, nullptr);
    uni::CursorHook = nullptr;
  });

  struct Case {
    bool change_cursor;
    bool non_blocking;
    int starts;
    int stops;
    std::vector<int> cursors;
  };
  const Case cases[] = {
      {true, false, 1, 0, {}},
      {false, false, 0, 0, {}},
      {true, true, 0, 1, {-30}},
      {false, true, 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change_cursor * 10 + k.non_blocking);
    TUniSQL sql(nullptr);
    sql.SetConnection(&c);
    sql.SQL()->SetText(u"select 1");
    sql.SetChangeCursor(k.change_cursor);
    sql.SetNonBlocking(k.non_blocking);
    wait_starts = wait_stops = 0;
    cursors.clear();
    sql.Execute();
    EXPECT_EQ(wait_starts, k.starts);
    EXPECT_EQ(wait_stops, k.stops);
    EXPECT_EQ(cursors, k.cursors);
  }
}

// A statement that fails before it reaches the server gives back the
// connection it took: a bad option of the command, in disconnected mode.
TEST(SqlCommandTest, AFailedStartGivesTheConnectionBack) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Options()->SetDisconnectedMode(true);
  TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select 1");
  sql.SpecificOptions()->Add(u"CommandTimeout=soon");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_ANY_THROW(sql.Execute());
    EXPECT_EQ(c.ConnectCount(), 0);
    EXPECT_FALSE(c.Connected());
  }
  EXPECT_ANY_THROW(sql.Prepare());
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());

  // A handler that stops the execution before it starts.
  sql.SpecificOptions()->Clear();
  sql.BeforeExecute = [](platform::TObject*) { platform::Abort(); };
  EXPECT_THROW(sql.Execute(), platform::EAbort);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace unitest
