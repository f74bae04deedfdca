// Searches by key and the quick refresh of a universal query against the
// test cluster.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>
#include <vector>

#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/postgresql_uni_provider.h"
#include "dataaccess/components/uni.h"
#include "dataaccess/components/uni_provider.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using platform::Variant;
using uni::TUniConnection;
using uni::ZOdeDidov;

class DataSetKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    c_.ExecSQL(u"create table keys_t (grp int, line int, name varchar(10), primary key (grp, line))");
    c_.ExecSQL(u"insert into keys_t values (1, 1, 'a'), (1, 2, 'b'), (2, 1, 'c'), (2, 5, 'd')");
    q_.SetConnection(&c_);
    q_.SQL()->SetText(u"select grp, line, name from keys_t order by grp, line");
    q_.SetKeyFields(u"grp;line");
    q_.Open();
  }

  // The rows as "grp/line=name".
  std::vector<String> Rows() {
    std::vector<String> rows;
    for (q_.First(); !q_.Eof(); q_.Next())
      rows.push_back(q_.FieldByName(u"grp")->AsString() + u"/" + q_.FieldByName(u"line")->AsString() + u"=" +
                     q_.FieldByName(u"name")->AsString());
    return rows;
  }

  TUniConnection c_{nullptr};
  ZOdeDidov q_{nullptr};
};

TEST_F(DataSetKeysTest, FindKeyNearestAndGotoCurrent) {
  struct Case {
    std::vector<Variant> values;
    bool nearest;
    bool found;
    const char16_t* name;  // the row the cursor is on afterwards
  };
  const Case cases[] = {
      {{2, 1}, false, true, u"c"},
      {{1, 3}, false, false, u"c"},  // a miss leaves the cursor where it was
      {{1, 3}, true, true, u"d"},  // nearest: the first row at or above each value
      {{1, 1}, true, true, u"a"},
      {{2}, false, false, u"a"},  // a missing trailing value is unassigned and matches nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.nearest ? q_.FindNearest(c.values) : q_.FindKey(c.values), c.found);
    EXPECT_EQ(q_.FieldByName(u"name")->AsString(), c.name);
    EXPECT_TRUE(q_.FindKeyOptions().Empty());
  }

  ZOdeDidov other(nullptr);
  other.SetConnection(&c_);
  other.SQL()->SetText(u"select * from keys_t where grp = 2 order by line desc");
  other.SetKeyFields(u"grp;line");
  other.Open();  // on 2/5
  q_.GotoCurrent(&other);
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"d");

  ZOdeDidov keyless(nullptr);
  keyless.SetConnection(&c_);
  keyless.SQL()->SetText(u"select 1 as x");
  keyless.Open();
  try {
    keyless.FindKey({1});
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Key fields required to call FindKey or FindNearest");
  }
}

TEST_F(DataSetKeysTest, ProviderSupportCalls) {
  // "?" marks become :1, :2 with the values by position.
  std::unique_ptr<uni::TCustomDADataSet> rows;
  q_.ProviderExecuteStatement(u"select name from keys_t where grp = ? and line > ? order by line", {1, 1}, &rows);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->Params()->Items(1)->Name(), u"2");
  EXPECT_EQ(rows->FieldByName(u"name")->AsString(), u"b");
  EXPECT_EQ(q_.ProviderExecuteStatement(u"update keys_t set name = ? where grp = ?", {String(u"x"), 2}, nullptr), 2);

  // ORDER BY 2 DESC, name: the second field definition descending, then name.
  q_.SetOrderBy(u"2 DESC, name");
  q_.Open();
  const auto order = q_.ProviderDefaultOrder();
  EXPECT_EQ(order.Fields, u"line;name");
  EXPECT_EQ(order.DescFields, u"line");
  EXPECT_EQ(q_.EffectiveKeyFields(), u"grp;line");
  EXPECT_EQ(q_.ProviderTableName(), u"keys_t");
  q_.Close();
  q_.SetKeyFields(String());
  EXPECT_EQ(q_.ProviderTableName(), u"keys_t");

  EXPECT_FALSE(q_.ProviderInTransaction());
  q_.ProviderStartTransaction();
  EXPECT_TRUE(q_.ProviderInTransaction());
  q_.ProviderEndTransaction(false);
  EXPECT_FALSE(q_.ProviderInTransaction());
}

TEST_F(DataSetKeysTest, QuickRefreshMergesServerChanges) {
  q_.FindKey({2, 1});
  c_.ExecSQL(u"update keys_t set name = 'C' where grp = 2 and line = 1");
  c_.ExecSQL(u"delete from keys_t where grp = 1 and line = 2");
  c_.ExecSQL(u"insert into keys_t values (3, 1, 'e')");
  q_.RefreshQuick(false);
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"C");  // back on the same row
  EXPECT_EQ(Rows(), (std::vector<String>{u"1/1=a", u"1/2=b", u"2/1=C", u"2/5=d", u"3/1=e"}));
  q_.RefreshQuick(true);
  EXPECT_EQ(Rows(), (std::vector<String>{u"1/1=a", u"2/1=C", u"2/5=d", u"3/1=e"}));
  // Nothing was sent back to the server.
  ZOdeDidov check(nullptr);
  check.SetConnection(&c_);
  check.SQL()->SetText(u"select string_agg(name, ',' order by grp, line) as s from keys_t");
  check.Open();
  EXPECT_EQ(check.FieldByName(u"s")->AsString(), u"a,C,d,e");
}

// The PostgreSQL driver under a provider whose datasets keep the base
// dataset service, which finds a table's key by itself.
class TBaseServiceProvider : public uni::TPostgreSQLUniProvider {
 public:
  using TPostgreSQLUniProvider::TPostgreSQLUniProvider;
  [[nodiscard]] String GetProviderName() const override { return u"BaseServiceTest"; }
  [[nodiscard]] std::unique_ptr<uni::TDADataSetService> CreateDataSetService(
      uni::TCustomDADataSet* data_set) const override {
    return std::make_unique<uni::TDADataSetService>(data_set);
  }
  [[nodiscard]] bool IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const override {
    return service != nullptr && typeid(*service) == typeid(uni::TDADataSetService);
  }
};

// The key fields a data provider is given: what KeyFields names (the
// PostgreSQL service names no key of its own), followed at once when
// KeyFields changes; a service that finds the key learns it for a closed
// dataset by opening it briefly.
TEST_F(DataSetKeysTest, ProviderKeyFields) {
  ZOdeDidov q(nullptr);  // never opened
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select grp, line, name from keys_t");
  q.SetKeyFields(u"line");
  EXPECT_EQ(q.EffectiveKeyFields(), u"line");
  q.Open();
  EXPECT_EQ(q.EffectiveKeyFields(), u"line");
  q.SetKeyFields(u"grp;line");
  EXPECT_EQ(q.EffectiveKeyFields(), u"grp;line");
  q.SetKeyFields(String());
  EXPECT_EQ(q.EffectiveKeyFields(), u"");
  q.Close();
  EXPECT_EQ(q.EffectiveKeyFields(), u"");

  uni::UniProviders().RegisterProviderDesc(u"BaseServiceTest", u"BaseServiceTest", u"", u"", u"");
  uni::UniProviders().RegisterProvider(std::make_unique<TBaseServiceProvider>(nullptr));
  struct Unregister {
    ~Unregister() { uni::UniProviders().UnRegisterProvider(u"BaseServiceTest"); }
  } unregister;
  TUniConnection base(nullptr);
  unitest::ConfigureUni(base, *kvdtest::FindPgServer(), u"BaseServiceTest");
  base.Connect();
  base.ExecSQL(u"set search_path to t_providerkeyfields, public");
  ZOdeDidov closed(nullptr);
  closed.SetConnection(&base);
  closed.SQL()->SetText(u"select grp, line, name from keys_t");
  EXPECT_EQ(closed.EffectiveKeyFields(), u"grp;line");
  EXPECT_FALSE(closed.Active());
  closed.SetKeyFields(u"name");
  EXPECT_EQ(closed.EffectiveKeyFields(), u"name");
}

}  // namespace

namespace {

TEST(ConnectionProcTest, ExecProcByPositionAndByName) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  TUniConnection c(nullptr);
  unitest::ConfigureUni(c, *server);
  c.ExecSQL(u"create or replace function proc_mul(a int, b int) returns int as 'select a * b' language sql");
  c.ExecSQL(u"create or replace function proc_text(t text) returns text as 'select t || ''!''' language sql");
  EXPECT_EQ(c.ExecProc(u"proc_mul", {3, 4}).AsInteger(), 12);
  EXPECT_EQ(c.ExecProcEx(u"proc_mul", {u"b", u"a"}, {5, 2}).AsInteger(), 10);
  EXPECT_EQ(c.ExecProc(u"proc_text", {String(u"it's")}).AsString(), u"it's!");
  // A name that is no parameter fails in the parameter list.
  EXPECT_THROW(c.ExecProcEx(u"proc_mul", {u"c"}, {1}), platform::Exception);
  EXPECT_THROW(c.ExecProcEx(u"proc_mul", {u"a"}, {}), platform::Exception);
  // No pairs, or one Null element, send no value at all.
  c.ExecSQL(u"create or replace function proc_seven() returns int as 'select 7' language sql");
  EXPECT_EQ(c.ExecProcEx(u"proc_seven", {}, {}).AsInteger(), 7);
  EXPECT_EQ(c.ExecProcEx(u"proc_seven", {}, {platform::Variant::Null()}).AsInteger(), 7);
}

// Arguments given no value are not sent, so the function's defaults apply;
// those after an omitted one go by name.
TEST(ConnectionProcTest, OmittedArgumentsTakeTheirDefaults) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  TUniConnection c(nullptr);
  unitest::ConfigureUni(c, *server);
  c.Connect();
  unitest::UseOwnSchema(c);
  c.ExecSQL(u"create function proc_def(a int, b int default 5, \"C\" int default 100) returns int "
            u"as 'select a + b + \"C\"' language sql");
  struct Case {
    std::vector<String> names;  // empty: ExecProc by position
    std::vector<Variant> values;
    int expected;
  };
  const Case cases[] = {
      {{}, {1, 2, 3}, 6},
      {{}, {1, 2}, 103},
      {{}, {1}, 106},
      {{u"C", u"a"}, {10, 1}, 16},
      {{u"b", u"a"}, {0, 1}, 101},
      {{u"a"}, {7}, 112},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.expected));
    const Variant v = k.names.empty() ? c.ExecProc(u"proc_def", k.values) : c.ExecProcEx(u"proc_def", k.names, k.values);
    ASSERT_FALSE(platform::VarIsNullOrEmpty(v));
    EXPECT_EQ(v.AsInteger(), k.expected);
  }
}

// A prepared call follows the arguments bound since: one bound later is
// sent, one unbound later takes its default; in both protocols, and for a
// call opened as a query.
TEST(ConnectionProcTest, PreparedCallFollowsTheBoundArguments) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  TUniConnection c(nullptr);
  unitest::ConfigureUni(c, *server);
  c.Connect();
  unitest::UseOwnSchema(c);
  c.ExecSQL(u"create function proc_def(a int, b int default 5, \"C\" int default 100) returns int "
            u"as 'select a + b + \"C\"' language sql");
  c.ExecSQL(u"create function proc_rows(a int, b int default 5) returns setof int "
            u"as 'select a + b' language sql");
  // Which of b and C are bound before each execution, and the sum expected.
  const struct {
    bool b, c;
    int expected;
  } steps[] = {{false, false, 106}, {true, false, 103}, {true, true, 6}, {false, true, 9}, {false, false, 106}};
  for (bool unprepared : {false, true}) {
    SCOPED_TRACE(unprepared ? "simple protocol" : "extended protocol");
    uni::TUniSQL sql(nullptr);
    sql.SetConnection(&c);
    if (unprepared) sql.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
    sql.CreateProcCall(u"proc_def");
    sql.ParamByName(u"a")->SetAsInteger(1);
    sql.ParamByName(u"b")->SetBound(false);
    sql.ParamByName(u"C")->SetBound(false);
    sql.Prepare();
    for (const auto& k : steps) {
      SCOPED_TRACE(k.expected);
      if (k.b) sql.ParamByName(u"b")->SetAsInteger(2);
      sql.ParamByName(u"b")->SetBound(k.b);
      if (k.c) sql.ParamByName(u"C")->SetAsInteger(3);
      sql.ParamByName(u"C")->SetBound(k.c);
      sql.Execute();
      ASSERT_NE(sql.FindResultParam(), nullptr);
      EXPECT_EQ(sql.FindResultParam()->AsInteger(), k.expected);
    }
    EXPECT_TRUE(sql.Prepared());

    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    if (unprepared) q.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
    q.CreateProcCall(u"proc_rows");
    q.ParamByName(u"a")->SetAsInteger(1);
    q.ParamByName(u"b")->SetBound(false);
    q.Prepare();
    q.Open();
    EXPECT_EQ(q.Fields()->Fields(0)->AsInteger(), 6);
    q.Close();
    q.ParamByName(u"b")->SetAsInteger(2);
    q.Open();
    EXPECT_EQ(q.Fields()->Fields(0)->AsInteger(), 3);
  }
}

// A procedure call keeps its name and returns-rows flag until the text is
// changed; they are assigned and streamed with the component.
TEST(ConnectionProcTest, ProcCallKeepsNameAndFlag) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  TUniConnection c(nullptr);
  unitest::ConfigureUni(c, *server);
  c.Connect();
  unitest::UseOwnSchema(c);
  c.ExecSQL(u"create function proc_add(a int, b int) returns int as 'select a + b' language sql");

  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  try {
    sql.CreateProcCall(u"");
    ADD_FAILURE() << "an empty name was accepted";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"StoredProcName must be defined");
  }
  EXPECT_TRUE(sql.StoredProcName().empty());

  sql.CreateProcCall(u"proc_add");
  EXPECT_EQ(sql.StoredProcName(), u"proc_add");
  EXPECT_FALSE(sql.StoredProcIsQuery());
  const String call = sql.SQL()->Text();
  // Executed twice with other values: the call text stays the server's.
  for (int a : {2, 40}) {
    sql.ParamByName(u"a")->SetAsInteger(a);
    sql.ParamByName(u"b")->SetAsInteger(1);
    sql.Execute();
    ASSERT_NE(sql.FindResultParam(), nullptr);
    EXPECT_EQ(sql.FindResultParam()->AsInteger(), a + 1);
    EXPECT_EQ(sql.SQL()->Text(), call);
    EXPECT_EQ(sql.StoredProcName(), u"proc_add");
  }

  uni::TUniSQL copy(nullptr);
  copy.Assign(&sql);
  EXPECT_EQ(copy.StoredProcName(), u"proc_add");

  // Built from the parameters given, as a call that returns rows.
  uni::TUniSQL rows(nullptr);
  rows.SetConnection(&c);
  rows.Params()->CreateParam(platform::ftInteger, u"a", platform::ptInput)->SetAsInteger(5);
  rows.Params()->CreateParam(platform::ftInteger, u"b", platform::ptInput)->SetAsInteger(6);
  rows.CreateProcCall(u"proc_add", false, true);
  EXPECT_EQ(rows.StoredProcName(), u"proc_add");
  EXPECT_TRUE(rows.StoredProcIsQuery());
  EXPECT_NE(rows.SQL()->Text().find(u"proc_add"), String::npos);

  // The dataset's call, assigned to another dataset.
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.CreateProcCall(u"proc_add");
  EXPECT_EQ(q.Command()->StoredProcName(), u"proc_add");
  ZOdeDidov q2(nullptr);
  q2.Assign(&q);
  EXPECT_EQ(q2.Command()->StoredProcName(), u"proc_add");

  // Any change of the text ends the call.
  sql.SQL()->SetText(u"select 1");
  EXPECT_TRUE(sql.StoredProcName().empty());
}

TEST(ConnectionProcTest, ProcCallPropertiesStreamed) {
  uni::TUniSQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.SetStoredProcName(u"proc_add");
  sql.SetStoredProcIsQuery(true);
  platform::TMemoryStream stream;
  platform::WriteComponentToStream(stream, &sql);
  const std::string written(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_NE(written.find("CommandStoredProcName = 'proc_add'"), std::string::npos) << written;
  EXPECT_NE(written.find("StoredProcIsQuery = True"), std::string::npos) << written;

  stream.SetPosition(0);
  uni::TUniSQL back(nullptr);
  platform::ReadComponentFromStream(stream, &back);
  EXPECT_EQ(back.StoredProcName(), u"proc_add");
  EXPECT_TRUE(back.StoredProcIsQuery());

  // Neither is written for a plain statement.
  uni::TUniSQL plain(nullptr);
  plain.SetName(u"Plain");
  platform::TMemoryStream plain_stream;
  platform::WriteComponentToStream(plain_stream, &plain);
  const std::string plain_text(static_cast<const char*>(plain_stream.Memory()), static_cast<size_t>(plain_stream.Size()));
  EXPECT_EQ(plain_text.find("StoredProc"), std::string::npos) << plain_text;
}

}  // namespace

namespace {

int32_t BackendPid(TUniConnection& c) {
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select pg_backend_pid() as pid");
  q.Open();
  return q.FieldByName(u"pid")->AsInteger();
}

TEST(ConnectionPoolTest, PooledConnectionsAreReusedAndAFatalErrorInvalidatesThePool) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  auto configure = [&](TUniConnection& c) { unitest::ConfigureUni(c, *server); };
  TUniConnection admin(nullptr);
  configure(admin);
  TUniConnection c(nullptr);
  configure(c);
  c.SetPooling(true);
  c.Connect();
  const int32_t first = BackendPid(c);
  c.Disconnect();
  c.Connect();  // the same server session, back from the pool
  EXPECT_EQ(BackendPid(c), first);

  // The server ends the session: the failing read invalidates the pool, and
  // the next connect gets a live session.
  admin.ExecSQL(u"select pg_terminate_backend(" + platform::IntToStr(first) + u")");
  EXPECT_THROW(BackendPid(c), platform::Exception);
  c.Disconnect();
  c.Connect();
  const int32_t second = BackendPid(c);
  EXPECT_NE(second, first);
  c.Disconnect();
  pg::TPgConnectionPoolManager::Free();
}

}  // namespace
