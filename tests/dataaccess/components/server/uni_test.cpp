// The universal connection and query against the test cluster, defined in
// a stored definition the way the application's main window holds them.
#include "dataaccess/components/uni.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/components/components_register.h"
#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_sql_monitor.h"
#include "dataaccess/components/postgresql_uni_provider.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/reader.h"
#include "platform/core/datetime.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/db/db_register.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace unitest {

using platform::String;
using uni::EUniError;
using uni::TUniConnection;
using uni::ZOdeDidov;

class TUniModule : public platform::TComponent {
  PLATFORM_CLASS(TUniModule, platform::TComponent)

 public:
  explicit TUniModule(platform::TComponent* owner) : TComponent(owner) {}
};

PLATFORM_CLASS_INFO(TUniModule) {}

namespace {

String U(const std::string& s) { return platform::Utf8ToString(s); }

void Configure(TUniConnection& c, const kvdtest::PgServer& pg) { ConfigureUni(c, pg, u" PostgreSQL "); }

TEST(UniConnectionTest, ConnectsByProviderNameAndRaisesServerErrorsAsUniError) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  EXPECT_EQ(c.ProviderName(), u"PostgreSQL");
  c.Connect();
  EXPECT_TRUE(c.Connected());
  EXPECT_NE(dynamic_cast<pg::TPgSQLConnection*>(c.IConnection()), nullptr);
  // Forced and default values reached the driver connection.
  auto* pc = static_cast<pg::TPgSQLConnection*>(c.IConnection());
  EXPECT_FALSE(pc->EnablePgTimeStamps());
  EXPECT_FALSE(pc->UseUnicode());

  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select * from no_such_table_here");
  try {
    q.Open();
    FAIL() << "no error";
  } catch (const EUniError& e) {
    EXPECT_NE(e.Message().find(u"no_such_table_here"), String::npos);
    ASSERT_NE(e.InnerError(), nullptr);
    EXPECT_EQ(e.ErrorCode(), e.InnerError()->ErrorCode());
    EXPECT_FALSE(e.IsKeyViolation());
    EXPECT_FALSE(e.IsFatalError());
  }
  // A duplicate key of a command: the wrapper answers as its inner error.
  uni::TUniSQL dup(nullptr);
  dup.SetConnection(&c);
  dup.SQL()->SetText(u"create temp table uni_dup (n int primary key)");
  dup.Execute();
  dup.SQL()->SetText(u"insert into uni_dup values (1), (1)");
  try {
    dup.Execute();
    FAIL() << "no error";
  } catch (const EUniError& e) {
    ASSERT_NE(e.InnerError(), nullptr);
    EXPECT_TRUE(e.InnerError()->IsKeyViolation());
    EXPECT_TRUE(e.IsKeyViolation());
    EXPECT_FALSE(e.IsFatalError());
    EXPECT_EQ(e.Component(), e.InnerError()->Component());
  }
  // Brace constructs reach the server in its own dialect.
  q.SQL()->SetText(u"select {fn CHAR(65)} as a{if MYSQL}, 1 as b{endif}, {date '2024-02-29'} as d -- note");
  q.Open();
  EXPECT_EQ(q.FieldCount(), 2);
  EXPECT_EQ(q.FieldByName(u"a")->AsString(), u"A");
  EXPECT_EQ(q.FieldByName(u"d")->AsDateTime(), platform::EncodeDate(2024, 2, 29));
  q.Close();

  // Same provider under another case: the driver connection is kept.
  dataaccess::TCRConnection* kept = c.IConnection();
  c.Close();
  c.SetProviderName(u"postgresql");
  EXPECT_EQ(c.IConnection(), kept);
  // Option lines changed on an open connection close it; the next connect applies them.
  c.Connect();
  c.SpecificOptions()->Add(u"PostgreSQL.UseUnicode=True");
  EXPECT_FALSE(c.Connected());
  c.Connect();
  EXPECT_TRUE(static_cast<pg::TPgSQLConnection*>(c.IConnection())->UseUnicode());
  c.SetPort(c.Port());  // the same port keeps the connection open
  EXPECT_TRUE(c.Connected());
  c.Close();
  EXPECT_FALSE(c.Connected());

  c.SetPort(1);  // nobody listens there
  EXPECT_THROW(c.Connect(), EUniError);
  EXPECT_FALSE(c.Connected());
}

// Every role whose password the server stores as SCRAM logs in through the
// components, in the program's client encoding (WIN1251, which has no "ä")
// and in UTF-8; over TLS the login is bound to the connection. An md5 role
// still logs in, and a wrong password is the server's refusal.
TEST(UniConnectionTest, ScramRolesLogIn) {
  KVD_REQUIRE_PG(pg);
  struct Case {
    std::string user, password;
    const char16_t* ssl_mode;
    const char* mechanism;
  } cases[] = {
      {pg.scram_user, pg.scram_password, u"smDisable", "SCRAM-SHA-256"},
      {pg.scram_prep_user, pg.scram_prep_password, u"smDisable", "SCRAM-SHA-256"},
      {pg.scram_tls_user, pg.scram_tls_password, u"smRequire", "SCRAM-SHA-256-PLUS"},
      {pg.md5_user, pg.md5_password, u"smDisable", ""},
  };
  for (const auto& c : cases) {
    for (const bool unicode : {false, true}) {
      SCOPED_TRACE(c.user + (unicode ? " in UTF-8" : " in WIN1251"));
      TUniConnection conn(nullptr);
      Configure(conn, pg);
      conn.SetUsername(U(c.user));
      conn.SetPassword(U(c.password));
      conn.SpecificOptions()->Add(String(u"PostgreSQL.SSLMode=") + c.ssl_mode);
      if (unicode) conn.SpecificOptions()->Add(u"PostgreSQL.UseUnicode=True");
      conn.Connect();
      auto* pc = static_cast<pg::TPgSQLConnection*>(conn.IConnection());
      EXPECT_EQ(pc->UseUnicode(), unicode);
      EXPECT_EQ(pc->GetProtocol().SASLMechanism(), c.mechanism);
      ZOdeDidov q(nullptr);
      q.SetConnection(&conn);
      q.SQL()->SetText(u"select current_user as u");
      q.Open();
      EXPECT_EQ(q.FieldByName(u"u")->AsString(), U(c.user));
      q.Close();
      conn.Close();
    }
  }
  TUniConnection wrong(nullptr);
  Configure(wrong, pg);
  wrong.SetUsername(U(pg.scram_user));
  wrong.SetPassword(u"wrong");
  try {
    wrong.Connect();
    FAIL() << "accepted";
  } catch (const EUniError& e) {
    EXPECT_NE(e.Message().find(U("password authentication failed for user \"" + pg.scram_user + "\" (server " +
                                 pg.host + ":" + pg.port + ")")),
              String::npos)
        << platform::StringToUtf8(e.Message());
  }
}

TEST(UniConnectionTest, ProviderErrors) {
  TUniConnection c(nullptr);
  c.SetLoginPrompt(false);
  try {
    c.Connect();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Provider is not defined");
  }
  c.SetProviderName(u"Foo");
  try {
    c.Connect();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Foo is not a valid provider name");
  }
  c.SetProviderName(u"Oracle");
  try {
    c.Connect();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(),
              u"Oracle provider is not registered. You should add the OracleUniProvider unit to the uses clause of "
              u"any unit in your project or place the TOracleUniProvider component on the form.");
  }
  EXPECT_NE(uni::UniProviders().GetProvider(u"postgresql"), nullptr);
  EXPECT_EQ(uni::UniProviders().GetProvider(u"Informix"), nullptr);
}

TEST(UniQueryTest, ApplicationQueryFromStoredDefinition) {
  KVD_REQUIRE_PG(pg);
  platform::RegisterDbClasses();
  uni::RegisterComponentsClasses();
  uni::RegisterUniClasses();
  if (platform::GetClass(u"TUniModule") == nullptr) platform::RegisterClasses({TUniModule::StaticClass()});
  {
    TUniConnection setup(nullptr);
    Configure(setup, pg);
    setup.ExecSQL(u"drop table if exists uni_app");
    setup.ExecSQL(u"create table uni_app (id int4, kod char(5), naziv varchar(20), datum date)");
    setup.ExecSQL(
        u"insert into uni_app values (1, 'A01', 'one ', '2024-01-05'), (2, '  ', 'two', '2024-02-10'), "
        u"(3, null, null, '2024-03-15'), (4, 'X', 'late', '2025-01-01')");
  }
  const String text = platform::Format(
      u"object Module: TUniModule\n"
      u"  object Provider: TPostgreSQLUniProvider\n"
      u"  end\n"
      u"  object Conn: TUniConnection\n"
      u"    ProviderName = 'PostgreSQL'\n"
      u"    Port = %s\n"
      u"    Database = '%s'\n"
      u"    Username = '%s'\n"
      u"    Server = '%s'\n"
      u"    LoginPrompt = False\n"
      u"  end\n"
      u"  object Query: ZOdeDidov\n"
      u"    Connection = Conn\n"
      u"    SQL.Strings = (\n"
      u"      'select id, kod, naziv from uni_app'\n"
      u"      'where datum between :datumod and :datumdo'\n"
      u"      'order by id')\n"
      u"    ParamData = <\n"
      u"      item\n"
      u"        DataType = ftDate\n"
      u"        Name = 'datumod'\n"
      u"        ParamType = ptInput\n"
      u"      end\n"
      u"      item\n"
      u"        DataType = ftDate\n"
      u"        Name = 'datumdo'\n"
      u"        ParamType = ptInput\n"
      u"      end>\n"
      u"    object QueryID: TIntegerField\n"
      u"      FieldName = 'ID'\n"
      u"    end\n"
      u"    object QueryKOD: TStringField\n"
      u"      FieldName = 'Kod'\n"
      u"      FixedChar = True\n"
      u"      Size = 5\n"
      u"    end\n"
      u"    object QueryNAZIV: TStringField\n"
      u"      FieldName = 'naziv'\n"
      u"      Size = 20\n"
      u"    end\n"
      u"  end\n"
      u"end\n",
      {U(pg.port), U(pg.database), U(pg.trust_user), U(pg.host)});
  std::unique_ptr<platform::TComponent> module(platform::ObjectTextToComponent(text));
  auto* conn = dynamic_cast<TUniConnection*>(module->FindComponent(u"Conn"));
  auto* q = dynamic_cast<ZOdeDidov*>(module->FindComponent(u"Query"));
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_FALSE(conn->Connected());

  q->Close();
  q->ParamByName(u"DATUMOD")->SetAsDate(platform::EncodeDate(2024, 1, 1) + 0.75);
  q->ParamByName(u"datumdo")->SetAsDate(platform::EncodeDate(2024, 12, 31));
  q->Open();
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(q->RecordCount(), 3);  // every row is in memory after Open
  struct Row {
    int id;
    const char16_t* kod;
    const char16_t* naziv;
  };
  const Row want[] = {{1, u"A01", u"one "}, {2, u"", u"two"}, {3, u"", u""}};
  int n = 0;
  q->First();
  while (!q->Eof()) {
    ASSERT_LT(n, 3);
    EXPECT_EQ(q->FieldByName(u"id")->AsInteger(), want[n].id);
    EXPECT_EQ(q->FieldByName(u"KOD")->AsString(), want[n].kod);
    EXPECT_EQ(q->FieldByName(u"Naziv")->AsString(), want[n].naziv);
    q->Next();
    ++n;
  }
  EXPECT_EQ(n, 3);
  q->Close();
  conn->Close();
}

TEST(UniQueryTest, FetchAllOffFetchesInBlocks) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SetFetchRows(10);
    q.SpecificOptions()->Add(u"FetchAll=False");
    q.SQL()->SetText(u"select g from generate_series(1, 100) g");
    q.Open();
    EXPECT_LT(q.RecordCount(), 100);
    int n = 0;
    for (q.First(); !q.Eof(); q.Next()) ++n;
    EXPECT_EQ(n, 100);
    // Changing the option lines of an open dataset is refused.
    EXPECT_THROW(q.SpecificOptions()->Add(u"FetchAll=True"), platform::Exception);
    q.Close();
    q.SetConnection(nullptr);
  }
  c.Close();
}

// The connection starts its default transaction with the isolation level
// and access mode asked for; without arguments read committed, writable.
// The transaction type cannot change while the transaction runs.
TEST(UniConnectionTest, StartTransactionWithIsolationLevelAndReadOnly) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  auto setting = [&](const char16_t* name) {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(String(u"select current_setting('") + name + u"') as v");
    q.Open();
    return platform::StringToUtf8(q.FieldByName(u"v")->AsString());
  };
  struct Case {
    dataaccess::TCRIsolationLevel level;
    bool read_only;
    const char* isolation;
    const char* ro;
  };
  const Case cases[] = {{dataaccess::ilRepeatableRead, true, "repeatable read", "on"},
                        {dataaccess::ilSnapshot, false, "serializable", "off"}};
  for (const Case& k : cases) {
    c.StartTransaction(k.level, k.read_only);
    EXPECT_EQ(setting(u"transaction_isolation"), k.isolation);
    EXPECT_EQ(setting(u"transaction_read_only"), k.ro);
    EXPECT_THROW(c.DefaultTransaction()->SetTransactionType(uni::ttMTS), platform::Exception);
    c.Rollback();
  }
  c.StartTransaction();
  EXPECT_EQ(setting(u"transaction_isolation"), "read committed");
  EXPECT_EQ(setting(u"transaction_read_only"), "off");
  c.Rollback();
  c.Close();
}

// OnError handlers see the driver's error wrapped as EUniError, and may
// keep it.
TEST(UniConnectionTest, OnErrorSeesAUniError) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  std::unique_ptr<platform::Exception> kept;
  c.OnError = [&](platform::TObject*, uni::EDAError& e, bool&) { kept = e.Clone(); };
  EXPECT_THROW(c.ExecSQL(u"select * from no_such_table_here"), EUniError);
  ASSERT_NE(kept, nullptr);
  auto* uni_error = dynamic_cast<EUniError*>(kept.get());
  ASSERT_NE(uni_error, nullptr);
  ASSERT_NE(uni_error->InnerError(), nullptr);
  EXPECT_NE(uni_error->Message().find(u"no_such_table_here"), String::npos);
  c.OnError = nullptr;
  c.Close();
}

// BreakExec from another thread cancels a statement the server is running.
TEST(UniQueryTest, BreakExecCancelsARunningStatement) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select pg_sleep(60)");
  std::atomic<bool> done{false};
  String message;
  std::thread worker([&] {
    try {
      sql.Execute();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    done = true;
  });
  // Until the statement ends: cancelled, or after its minute when not.
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sql.BreakExec();
  }
  worker.join();
  EXPECT_NE(message.find(u"cancel"), String::npos) << platform::StringToUtf8(message);
  // The connection serves the next statement.
  EXPECT_NO_THROW((void)c.ExecSQL(u"select 1"));
  c.Close();
}

// Macros against the server: "&&" is the array overlap operator, not a
// reference; a connection macro changed after the first open reaches the
// server at the next open, prepared or not; a dataset macro its SQL does
// not name leaves the dataset open.
TEST(UniQueryTest, MacrosReachTheServerAsShown) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Macros()->Add(u"val", u"1");
  for (const bool prepared : {false, true}) {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(u"select array[1,2]&&array[2,3] as o, {val} as v from generate_series(1, &n) g");
    q.MacroByName(u"n")->SetValue(u"2");
    if (prepared) q.Prepare();
    q.Open();
    EXPECT_TRUE(q.FieldByName(u"o")->AsBoolean());
    EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 1);
    EXPECT_EQ(q.RecordCount(), 2);
    q.Close();
    c.MacroByName(u"val").SetValue(u"2");
    EXPECT_NE(q.FinalSQL().find(u"2 as v"), String::npos);
    q.Open();
    EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 2) << "prepared " << prepared;
    EXPECT_EQ(q.Prepared(), prepared);

    q.Close();
    auto* other = static_cast<uni::TMacro*>(q.Macros()->Add());
    other->SetName(u"unused");
    q.Open();
    other->SetValue(u"x");
    EXPECT_TRUE(q.Active());
    q.MacroByName(u"n")->SetValue(u"3");
    EXPECT_FALSE(q.Active());
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    q.Close();
    c.MacroByName(u"val").SetValue(u"1");
  }
  c.Close();
}

// The macro character inside a dollar-quoted string is text: the provider's
// lexer finds references, so the string reaches the server whole while a
// macro outside it still expands.
TEST(UniQueryTest, DollarQuotedTextKeepsItsMacroCharacter) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select $$a&b$$ as s, $t$&x$t$ as t, &m as m");
  EXPECT_EQ(q.Macros()->FindMacro(u"b"), nullptr);
  q.MacroByName(u"m")->SetValue(u"7");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"s")->AsString(), u"a&b");
  EXPECT_EQ(q.FieldByName(u"t")->AsString(), u"&x");
  EXPECT_EQ(q.FieldByName(u"m")->AsInteger(), 7);
  q.Close();
  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select $$a&b$$");
  EXPECT_EQ(sql.FinalSQL(), u"select $$a&b$$");
  c.Close();
}

// Connection macros are found with the provider's lexer too: braces inside
// an escape string or a dollar-quoted body reach the server as written.
TEST(UniQueryTest, ConnectionMacrosLeaveLiteralsAlone) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Macros()->Add(u"x", u"5");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select E'it\\'s {x}' as a, $${}$$ as b, {x} as c");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"a")->AsString(), u"it's {x}");
  EXPECT_EQ(q.FieldByName(u"b")->AsString(), u"{}");
  EXPECT_EQ(q.FieldByName(u"c")->AsInteger(), 5);
  q.Close();
  c.Close();
}

// Clause editing in PostgreSQL's clause order, run on the server: ORDER BY
// goes before LIMIT and OFFSET, WHERE before FOR UPDATE, a condition never
// lands inside a dollar-quoted string, and FROM ONLY names its table.
TEST(UniQueryTest, ClauseEditsFollowTheServersClauseOrder) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table emp (id int primary key, name text)");
  c.ExecSQL(u"insert into emp select g, 'n' || g from generate_series(1, 9) g");
  struct Case {
    const char16_t* sql;
    const char16_t* where;  // nullptr: none added
    const char16_t* order;  // nullptr: none set
    std::vector<int> ids;
    const char* why;
  };
  const Case cases[] = {
      {u"select id from emp limit 3", nullptr, u"id desc", {9, 8, 7}, "ORDER BY before LIMIT"},
      {u"select id from emp order by id limit 2 offset 1", nullptr, u"id desc", {8, 7}, "ORDER BY replaced"},
      {u"select id from emp limit 2", u"id > 4", u"id", {5, 6}, "WHERE and ORDER BY before LIMIT"},
      {u"select id, $$ where x $$ as s from emp", u"id < 3", u"id", {1, 2}, "the string stays whole"},
      {u"select id, $q$ order by 1 $q$ as s from emp limit 1", u"id > 7", u"id", {8}, "tagged dollar quotes"},
      {u"select id from only emp for update", u"id = 5", nullptr, {5}, "WHERE before FOR"},
      {u"select id from emp except select id from emp where id > 2", nullptr, u"1", {1, 2}, "EXCEPT is a clause"},
      {u"select id from emp order by id fetch first 2 rows only", u"id > 3", u"id desc", {9, 8}, "FETCH is a clause"},
      {u"select id, count(*) over w as n from emp window w as (partition by id)", u"id < 3", u"id", {1, 2},
       "WHERE before WINDOW"},
  };
  for (const Case& k : cases) {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(k.sql);
    if (k.where != nullptr) q.AddWhere(k.where);
    if (k.order != nullptr) q.SetOrderBy(k.order);
    c.StartTransaction();
    q.Open();
    std::vector<int> ids;
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName(u"id")->AsInteger());
    EXPECT_EQ(ids, k.ids) << k.why << ": " << platform::StringToUtf8(q.SQL()->Text());
    q.Close();
    c.Rollback();
  }

  // Conditions and orderings in universal SQL enter the text expanded.
  {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(u"select id, name from emp");
    q.AddWhere(u"{fn LOCATE('1', name)} > 0");
    q.SetOrderBy(u"{fn CHAR_LENGTH(name)} desc, id");
    EXPECT_EQ(q.SQL()->Text().find(u"{fn"), String::npos) << platform::StringToUtf8(q.SQL()->Text());
    q.Open();
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 1);
    q.Close();
  }

  ZOdeDidov only(nullptr);
  only.SetConnection(&c);
  only.SQL()->SetText(u"select id, name from only emp where id = 1");
  EXPECT_EQ(only.ProviderTableName(), u"emp");
  only.Open();
  EXPECT_EQ(only.ProviderTableName(), u"emp");
  only.Close();
  c.Close();
}

// Parameters reach the driver positions by name: a name used twice is one
// parameter, and a collection the user rebuilt in another order still binds
// each value to its own marker.
TEST(UniQueryTest, ParametersBindToTheirMarkersByName) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  struct Case {
    const char16_t* sql;
    bool rebuild_reversed;
    int expected;
  } cases[] = {
      {u"select :a::int * 10 + :b::int as s", false, 12},
      {u"select :a::int * 10 + :b::int as s", true, 12},
      {u"select :a::int * 10 + :b::int + :a::int as s", false, 13},
      {u"select :a::int * 10 + :b::int + :a::int as s", true, 13},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.sql) + (k.rebuild_reversed ? " reversed" : ""));
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(k.sql);
    EXPECT_EQ(q.Params()->Count(), 2);
    if (k.rebuild_reversed) {
      q.Params()->Clear();
      q.Params()->CreateParam(platform::ftInteger, u"b", platform::ptInput);
      q.Params()->CreateParam(platform::ftInteger, u"a", platform::ptInput);
    }
    q.ParamByName(u"a")->SetAsInteger(1);
    q.ParamByName(u"b")->SetAsInteger(2);
    q.Open();
    EXPECT_EQ(q.FieldByName(u"s")->AsInteger(), k.expected);
  }
}

// The universal connection's catalog component and update statements: the
// connection makes TUniMetaData, a TUniUpdateSQL runs a dataset's edits, and
// stored definitions know both classes.
TEST(UniQueryTest, MetaDataAndUpdateSQLOfTheUniversalLayer) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(u"drop table if exists uni_upd_t");
  c.ExecSQL(u"create table uni_upd_t (id int primary key, v text)");
  c.ExecSQL(u"insert into uni_upd_t values (1, 'a')");

  std::unique_ptr<uni::TDAMetaData> made(c.CreateMetaData());
  EXPECT_NE(dynamic_cast<uni::TUniMetaData*>(made.get()), nullptr);
  uni::TUniMetaData md(nullptr);
  md.SetConnection(&c);
  EXPECT_EQ(md.Connection(), &c);
  md.SetMetaDataKind(u"Columns");
  md.Restrictions()->Add(u"TABLE_NAME=uni_upd_t");
  md.Open();
  std::vector<String> columns;
  for (md.First(); !md.Eof(); md.Next()) columns.push_back(md.FieldByName(u"COLUMN_NAME")->AsString());
  EXPECT_EQ(columns, (std::vector<String>{u"id", u"v"}));

  uni::TUniUpdateSQL upd(nullptr);
  upd.ModifySQL()->SetText(u"update uni_upd_t set v = :v || '!' where id = :Old_id");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select id, v from uni_upd_t");
  q.SetUpdateObject(&upd);
  EXPECT_EQ(upd.UniDataSet(), &q);
  q.Open();
  q.Edit();
  q.FieldByName(u"v")->SetAsString(u"b");
  q.Post();
  q.Close();
  ZOdeDidov check(nullptr);
  check.SetConnection(&c);
  check.SQL()->SetText(u"select v from uni_upd_t where id = 1");
  check.Open();
  EXPECT_EQ(check.FieldByName(u"v")->AsString(), u"b!");
  check.Close();
  c.ExecSQL(u"drop table uni_upd_t");

  uni::RegisterUniClasses();
  EXPECT_EQ(platform::GetClass(u"TUniMetaData"), uni::TUniMetaData::StaticClass());
  EXPECT_EQ(platform::GetClass(u"TUniUpdateSQL"), uni::TUniUpdateSQL::StaticClass());
}

// The connection's options object publishes ConvertEOL, kept by the
// connection itself, beside the common options.
TEST(UniConnectionTest, OptionsPublishConvertEOL) {
  platform::RegisterDbClasses();
  uni::RegisterComponentsClasses();
  uni::RegisterUniClasses();
  if (platform::GetClass(u"TUniModule") == nullptr) platform::RegisterClasses({TUniModule::StaticClass()});
  std::unique_ptr<platform::TComponent> module(platform::ObjectTextToComponent(
      u"object Module: TUniModule\n"
      u"  object Conn: TUniConnection\n"
      u"    Options.ConvertEOL = True\n"
      u"    Options.EnableBCD = True\n"
      u"  end\n"
      u"end\n"));
  auto* conn = dynamic_cast<TUniConnection*>(module->FindComponent(u"Conn"));
  ASSERT_NE(conn, nullptr);
  ASSERT_NE(dynamic_cast<uni::TUniConnectionOptions*>(conn->Options()), nullptr);
  EXPECT_TRUE(conn->ConvertEOL());
  EXPECT_TRUE(conn->Options()->EnableBCD());
  conn->Options()->SetConvertEOL(false);
  EXPECT_FALSE(conn->ConvertEOL());
  conn->SetConvertEOL(true);
  EXPECT_TRUE(conn->Options()->ConvertEOL());
}

// Assigning a universal dataset or SQL component copies its option lines.
TEST(UniQueryTest, AssignCopiesSpecificOptions) {
  ZOdeDidov a(nullptr);
  a.SQL()->SetText(u"select 1");
  a.SpecificOptions()->Add(u"FetchAll=False");
  ZOdeDidov b(nullptr);
  b.Assign(&a);
  EXPECT_EQ(b.SQL()->Text(), a.SQL()->Text());
  EXPECT_EQ(b.SpecificOptions()->Text(), u"FetchAll=False\r\n");
  uni::TUniSQL s(nullptr);
  s.SpecificOptions()->Add(u"UseParamTypes=True");
  uni::TUniSQL t(nullptr);
  t.Assign(&s);
  EXPECT_EQ(t.SpecificOptions()->Text(), u"UseParamTypes=True\r\n");
}

// WaitExecuting keeps the main loop running while another thread's
// statement executes: with a limit it gives up, without one it answers once
// the statement ended.
TEST(UniQueryTest, WaitExecutingRunsTheMainLoopUntilTheStatementEnds) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select pg_sleep(2.5)");
  sql.Prepare();
  EXPECT_TRUE(sql.WaitExecuting(1));  // nothing running
  std::atomic<bool> done{false};
  std::thread worker([&] {
    sql.Execute();
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!sql.Executing() && !done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool posted_ran = false;
  platform::MainLoop().Post([&] { posted_ran = true; });
  EXPECT_FALSE(sql.WaitExecuting(1));
  EXPECT_TRUE(posted_ran);
  EXPECT_FALSE(done);
  EXPECT_TRUE(sql.WaitExecuting(0));
  worker.join();
  EXPECT_TRUE(done);
  c.Close();
}

std::vector<String>* g_uni_captions = nullptr;

void RecordCaption(platform::TObject*, const String&, const String& caption, const platform::TParams*) {
  g_uni_captions->push_back(caption);
}

// The record count a dataset asks of the server is reported to the
// monitor under its own caption.
TEST(UniQueryTest, RecordCountQueryIsReportedAsGetRecordCount) {
  KVD_REQUIRE_PG(pg);
  std::vector<String> captions;
  g_uni_captions = &captions;
  uni::SetDASQLMonitorDebugProc(&RecordCaption);
  auto reset = platform::ScopeExit([] { uni::SetDASQLMonitorDebugProc(nullptr); });
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  c.StartTransaction();
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SetDebug(true);
  q.SpecificOptions()->Add(u"FetchAll=False");
  q.Options()->query_rec_count = true;
  q.SQL()->SetText(u"select n from generate_series(1, 3) n");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(captions, (std::vector<String>{u"Get RecordCount", u"Execute"}));
  q.Close();
  c.Rollback();
}

// The dataset reports whether its rows all come with the open as the
// record set does it: the option lines fetch all by default, and a dataset
// that has every row asks the server for no record count.
TEST(UniQueryTest, FetchAllAnswersWhatTheRecordSetDoes) {
  KVD_REQUIRE_PG(pg);
  std::vector<String> captions;
  g_uni_captions = &captions;
  uni::SetDASQLMonitorDebugProc(&RecordCaption);
  auto reset = platform::ScopeExit([] { uni::SetDASQLMonitorDebugProc(nullptr); });
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Connect();
  c.StartTransaction();
  struct Case {
    const char* how;
    std::function<void(ZOdeDidov&)> set_up;
    bool fetch_all;
  };
  const Case cases[] = {
      {"defaults", [](ZOdeDidov&) {}, true},
      {"option line", [](ZOdeDidov& q) { q.SpecificOptions()->Add(u"FetchAll=False"); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    captions.clear();
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SetDebug(true);
    q.Options()->query_rec_count = true;
    q.SQL()->SetText(u"select n from generate_series(1, 3) n");
    k.set_up(q);
    q.Open();
    EXPECT_EQ(q.GetFetchAll(), k.fetch_all);
    EXPECT_EQ(q.RecordCount(), 3);
    const bool counted = std::find(captions.begin(), captions.end(), u"Get RecordCount") != captions.end();
    EXPECT_EQ(counted, !k.fetch_all);
    q.Close();
  }
  c.Rollback();
}

// A command's option lines reach every driver command it gets, also the
// new one made after it moved to another connection.
TEST(UniQueryTest, OptionLinesReachANewDriverCommand) {
  KVD_REQUIRE_PG(pg);
  TUniConnection first(nullptr), second(nullptr);
  Configure(first, pg);
  Configure(second, pg);
  uni::TUniSQL sql(nullptr);
  sql.SpecificOptions()->Add(u"CommandTimeout=7");
  sql.SQL()->SetText(u"select 1");
  for (TUniConnection* c : {&first, &second}) {
    sql.SetConnection(c);
    sql.Execute();
    platform::Variant timeout;
    ASSERT_NE(sql.ICommand(), nullptr);
    ASSERT_TRUE(sql.ICommand()->GetProp(dataaccess::prop::CommandTimeout, timeout));
    EXPECT_EQ(timeout.AsInteger(), 7);
  }
  sql.SetConnection(nullptr);
}

// A provider that does not pool: with Pooling set the connection makes its
// own driver connection, which receives the option lines like any other.
class TUnpooledProvider : public uni::TPostgreSQLUniProvider {
 public:
  TUnpooledProvider() : TPostgreSQLUniProvider(nullptr) {}
  [[nodiscard]] String GetProviderName() const override { return u"MySQL"; }
  [[nodiscard]] bool IsPoolingSupported() const override { return false; }
};

TEST(UniConnectionTest, OptionLinesReachTheDriverWithPoolingSetWhetherOrNotTheProviderPools) {
  KVD_REQUIRE_PG(pg);
  uni::UniProviders().RegisterProvider(std::make_unique<TUnpooledProvider>());
  platform::ScopeExit unregister([] { uni::UniProviders().UnRegisterProvider(u"MySQL"); });
  for (const char16_t* provider : {u"MySQL", u"PostgreSQL"}) {
    SCOPED_TRACE(platform::StringToUtf8(provider));
    TUniConnection c(nullptr);
    ConfigureUni(c, pg, provider);
    c.SpecificOptions()->Add(u"Schema=pg_catalog");
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(u"select current_schema() as s");
    // Each change of Pooling lets go of the driver connection; the next
    // one, pooled or not, has the lines.
    for (bool pooling : {false, true, false}) {
      SCOPED_TRACE(pooling ? "pooling" : "no pooling");
      c.SetPooling(pooling);
      q.Open();
      EXPECT_EQ(q.FieldByName(u"s")->AsString(), u"pg_catalog");
      q.Close();
      c.Close();
    }
  }
}

// The statements ExecSQL runs have universal parameters.
TEST(UniConnectionTest, ParamByNameAnswersTheParameterOfExecSQL) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  EXPECT_EQ(c.ParamByName(u"p"), nullptr);  // no statement yet
  c.ExecSQL(u"select :p::int", {platform::Variant(4)});
  uni::TUniParam* p = c.ParamByName(u"P");
  ASSERT_NE(dynamic_cast<uni::TUniParam*>(static_cast<uni::TDAParam*>(p)), nullptr);
  EXPECT_EQ(p->AsInteger(), 4);
  c.Close();
}

// Text the SQL formatter refuses raises where it is set, and again at the
// next run, instead of the previous statement running in its place.
TEST(UniQueryTest, TextTheFormatterRefusesIsNeverRunInPlaceOfThePreviousOne) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  const auto expect_refused = [](const std::function<void()>& step, const char* why) {
    try {
      step();
      ADD_FAILURE() << why << ": no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Unknown function: FOO") << why;
    }
  };
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select 1 as v");
  q.Open();
  q.Close();
  expect_refused([&] { q.SQL()->SetText(u"select {fn FOO(1)} as v"); }, "query text");
  expect_refused([&] { q.Open(); }, "open");
  EXPECT_FALSE(q.Active());
  q.SQL()->SetText(u"select 2 as v");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 2);
  q.Close();

  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"create temp table refused_t (n int)");
  sql.Execute();
  expect_refused([&] { sql.SQL()->SetText(u"insert into refused_t values ({fn FOO(1)})"); }, "command text");
  expect_refused([&] { sql.Execute(); }, "execute");
  q.SQL()->SetText(u"select count(*) as n from refused_t");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 0);
  q.Close();
  c.Close();
}

// A connection destroyed while open closes quietly, also when a handler of
// its closing raises.
TEST(UniConnectionTest, DestroyedOpenConnectionWhoseCloseRaisesEndsQuietly) {
  KVD_REQUIRE_PG(pg);
  auto c = std::make_unique<TUniConnection>(nullptr);
  ConfigureUni(*c, pg);
  c->Connect();
  auto refuse = [](platform::TObject*) { throw platform::Exception(u"refused"); };
  c->BeforeDisconnect = platform::TNotifyEvent::Of(&refuse);
  c.reset();

  // So does an open query whose closing raises.
  TUniConnection c2(nullptr);
  ConfigureUni(c2, pg);
  auto q = std::make_unique<ZOdeDidov>(nullptr);
  q->SetConnection(&c2);
  q->SQL()->SetText(u"select 1 as v");
  q->Open();
  bool refused = false;  // once: the base's own close then succeeds
  auto refuse_close = [&refused](platform::TDataSet*) {
    if (refused) return;
    refused = true;
    throw platform::Exception(u"refused");
  };
  q->SetBeforeClose(platform::TDataSetNotifyEvent::Of(&refuse_close));
  q.reset();
  EXPECT_TRUE(refused);
  c2.Close();
}

int g_uni_prompts = 0;

// The universal connection makes no connect dialog of its own: with the
// login prompt on and a visible dialog available it connects with its
// stored credentials; a dialog given to it is shown.
TEST(UniConnectionTest, LoginPromptShowsOnlyAGivenConnectDialog) {
  KVD_REQUIRE_PG(pg);
  g_uni_prompts = 0;
  uni::ConnectDialogHook = [](uni::TCustomConnectDialog* dialog) {
    ++g_uni_prompts;
    dialog->SetStoreLogInfo(false);
    dialog->Connection()->PerformConnect(false);
    return true;
  };
  platform::ScopeExit reset([] { uni::ConnectDialogHook = nullptr; });
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.SetLoginPrompt(true);
  c.Connect();
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(g_uni_prompts, 0);
  c.Close();
  uni::TCustomConnectDialog dialog(nullptr);
  c.SetConnectDialog(&dialog);
  c.Connect();
  EXPECT_TRUE(c.Connected());
  EXPECT_EQ(g_uni_prompts, 1);
  c.Close();
  c.SetConnectDialog(nullptr);
}

}  // namespace
}  // namespace unitest
