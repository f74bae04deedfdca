// The SQL monitor: silent hooks without a monitor, event texts and trace
// flags, parameter texts, the SQL-monitor client's statements, message ids
// joining trace start and end events, activation and the debug hook.
#include "dataaccess/components/da_sql_monitor.h"

#include <gtest/gtest.h>

#include <functional>

#include "dataaccess/common/cr_connection_pool.h"
#include "dataaccess/common/cr_error.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/components_register.h"
#include "dataaccess/components/tracelink_client.h"
#include "dataaccess/components/uni_sql_monitor.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/reader.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/format.h"
#include "platform/core/handles.h"
#include "platform/core/numconv.h"
#include "platform/db/params.h"
#include "tests/dataaccess/common/fake_driver.h"
#include "tests/dataaccess/components/trace_listener.h"

namespace uni {

// A traced object of any kind, as the connection, transaction, SQL command,
// dataset and pool classes present themselves to the monitor.
class TTestTraced : public platform::TComponent, public IDAMonitoredObject {
  // The class information supplies the name "TTestTraced", which the tests expect in the text for
  // an object without a name and as ObjectTypeName in trace messages.
  PLATFORM_CLASS(TTestTraced, TComponent)

 public:
  // There is no owner, so the tests can declare these objects as locals. The parent is a plain
  // pointer that is not owned: declare the parent before its child so that it outlives it, as the
  // tests do with conn and query.
  TTestTraced(TDAMonitorObjectType type, const String& name, TObject* parent = nullptr)
      : TComponent(nullptr), type_(type), parent_(parent) {
    SetName(name);
  }
  TDAMonitorObjectType MonitorObjectType() const override { return type_; }
  TObject* MonitorParent() const override { return parent_; }
  // User and server are fixed so that expected texts can be literals: "scott@db1" in connect and
  // disconnect texts, and "Username=scott\r\nServer=db1" as the SQL of a connect trace event.
  String MonitorUsername() const override { return u"scott"; }
  String MonitorServer() const override { return u"db1"; }
  // The trace test expects this 7 as RowsAffected in the end event of an execute.
  int32_t MonitorRowsAffected() const override { return 7; }
  bool MonitorDebug() const override { return debug; }

  // Public and changeable so that a test can switch it between two hook calls; the debug hook
  // looks at it when moCustom is set.
  bool debug = false;

 private:
  TDAMonitorObjectType type_;
  TObject* parent_;
};

PLATFORM_CLASS_INFO(TTestTraced) {}

// A pool and manager over the fake driver, reporting to the monitor
// function the connection hands in.
class TestPool : public dataaccess::TCRLocalConnectionPool {
 public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;

 protected:
  // The pool receives a connection that has already been opened, with an empty connect string, so
  // no server is needed to take one.
  std::unique_ptr<dataaccess::TCRConnection> CreateNewConnection() override {
    auto c = std::make_unique<dataaccess::test::FakeConnection>();
    c->Connect(String());
    return c;
  }
};

class TestPoolManager : public dataaccess::TCRConnectionPoolManager {
 public:
  dataaccess::TCRConnection* GetConnection(const dataaccess::TCRConnectionParameters& params,
                                           dataaccess::TPoolMessageProc monitor) override {
    // The monitor function is set before the lookup because the lookup may create the pool, and
    // the pool reports its own creation while it is being constructed. Set afterwards, the
    // function would come too late for "Connection pool created".
    SetSQLMonitorClass(monitor);
    return InternalGetConnection(params);
  }
  // at(0) throws while no pool exists, so call this after the first GetConnection. The tests use a
  // single set of parameters, so the first pool is the one they mean.
  dataaccess::TCRConnectionPool* Pool() { return pools_.at(0).get(); }

 protected:
  std::unique_ptr<dataaccess::TCRConnectionPool> CreateConnectionPool(
      const dataaccess::TCRConnectionParameters& params) override {
    // The manager passes itself on; the trace test finds it again as the parent of the pool's
    // events, under the type name "TestPoolManager".
    return std::make_unique<TestPool>(this, params);
  }
};

namespace {

using platform::TComponent;
using platform::TObject;
using platform::TParams;

// Formats the object's handle as the monitor does, in upper-case hexadecimal padded to eight
// digits: a handle of 0x1A2B becomes "00001A2B".
String Id(TObject* obj) { return platform::Format(u"%.8X", {platform::HandleOfObject(obj)}); }

// What reaches the SQL-monitor program's client.
struct SMLog {
  std::vector<AnsiString> statements;
  std::vector<AnsiString> registered_names;
  // Counts clients now alive, not clients ever made: the constructor adds one and the destructor
  // takes one away. A fall from 1 to 0 therefore shows that the monitor really destroyed its
  // client.
  int clients = 0;
  // The callback and instance of the latest registration. A test calls signal(instance, mask) to
  // play the client program choosing the trace flags.
  ISMClient::TSignalProc signal = nullptr;
  TCustomDASQLMonitor* instance = nullptr;
};

// Keeps nothing itself and writes to a log owned by the fixture, so the records can still be
// examined after the monitor has destroyed the client.
class FakeSMClient : public ISMClient {
 public:
  explicit FakeSMClient(SMLog& log) : log_(log) { ++log_.clients; }
  ~FakeSMClient() override { --log_.clients; }
  void RegisterClient(int32_t, const AnsiString& name, TCustomDASQLMonitor* instance, TSignalProc proc) override {
    log_.registered_names.push_back(name);
    log_.instance = instance;
    log_.signal = proc;
  }
  void AddStatement(const AnsiString& statement, int32_t length) override {
    // The length passed beside the text must be its size in bytes, without a terminator.
    EXPECT_EQ(static_cast<size_t>(length), statement.size());
    log_.statements.push_back(statement);
  }

 private:
  SMLog& log_;
};

// One OnSQL call. The sender is compared by address and the text by content, so whole vectors of
// expected and received events can be compared with a single EXPECT_EQ.
struct SQLEvent {
  TObject* sender;
  String text;
  TDATraceFlag flag;
  bool operator==(const SQLEvent&) const = default;
};

struct DebugCall {
  String sql;
  String caption;
};
// A global because the debug hook is a plain function without room for a context pointer. SetUp
// empties it so that calls from one test do not count in the next.
std::vector<DebugCall> g_debug_calls;
void RecordDebug(TObject*, const String& sql, const String& caption, const TParams*) {
  g_debug_calls.push_back({sql, caption});
}

// A monitor read from a stored definition, so that it activates only
// after its properties are set (a monitor made directly starts at once
// with the default options, which include tracing to localhost:1000).
class MonitorTest : public ::testing::Test {
 protected:
  // Both steps have to come before Read: the reader finds classes by the names in the text, and a
  // monitor may ask the factory for its client as soon as it activates.
  void SetUp() override {
    RegisterComponentsClasses();
    platform::RegisterClass(TComponent::StaticClass());
    SetSMClientFactory([this] { return std::make_unique<FakeSMClient>(sm_); });
    g_debug_calls.clear();
  }
  void TearDown() override {
    // The monitors go first, while the factory, the log and the event handler they use still
    // exist. The factory must then be removed because it captures this fixture, and the trace
    // client is freed last, when no monitor of the test is left to use it.
    roots_.clear();
    SetSMClientFactory(nullptr);
    SetDASQLMonitorDebugProc(nullptr);
    FreeTracelink();
  }

  // Wraps the given property lines in a root component that owns the monitor, and keeps the root
  // in roots_. OnSQL is attached only after reading, so events_ holds nothing from the activation
  // itself. The result is null if the root has no TUniSQLMonitor of that name. Several properties
  // in one string need a line break between them.
  TUniSQLMonitor* Read(const std::string& properties, const std::string& name = "Monitor") {
    roots_.emplace_back(platform::ObjectTextToComponent(platform::S(
        "object Root: TComponent\n  object " + name + ": TUniSQLMonitor\n" + properties + "\n  end\nend\n")));
    auto* monitor = dynamic_cast<TUniSQLMonitor*>(roots_.back()->FindComponent(platform::S(name)));
    if (monitor != nullptr) monitor->SetOnSQL(TOnSQLEvent::Of(&on_sql_));
    return monitor;
  }
  // The owner is taken before the root (and the monitor with it) goes.
  void Destroy(TUniSQLMonitor* monitor) {
    TComponent* owner = monitor->Owner();
    // Only the pointer is emptied and its entry stays in the vector, so the loop can run on
    // safely. Entries emptied earlier are null and cannot match an existing owner.
    for (auto& root : roots_)
      if (root.get() == owner) root.reset();
  }

  // The hooks are called on the class object, not on an instance, which is why they can also be
  // called while no monitor exists.
  static const TDASQLMonitorClass& Uni() { return TUniSQLMonitor::MonitorClass(); }

  SMLog sm_;
  std::vector<SQLEvent> events_;
  // Read hands out the address of this member, so it must stay in place for as long as a monitor
  // may raise an event.
  std::function<void(TObject*, const String&, TDATraceFlag)> on_sql_ =
      [this](TObject* sender, const String& text, TDATraceFlag flag) { events_.push_back({sender, text, flag}); };
  // Declared last and so destroyed first: a monitor still present at that point goes before the
  // handler, the event list and the log it may refer to.
  std::vector<std::unique_ptr<TComponent>> roots_;
};

class CursorParam : public platform::TParam {
 public:
  using TParam::TParam;
  // The test gives the parameter no value. Reporting it as not null lets the cursor type decide
  // the text, which would otherwise be that of a null value.
  bool IsNull() const override { return false; }
};

// Creation order is output order, so the expected text is ":p1(Integer,IN)=5
// \r\n:p2(String[3],IN)='abc'", where 3 is the length of abc. The caller owns the list and must
// keep it alive during the hook calls that get its raw pointer.
std::unique_ptr<TParams> TwoParams() {
  auto params = std::make_unique<TParams>();
  params->CreateParam(platform::ftInteger, u"p1", platform::ptInput)->SetAsInteger(5);
  params->CreateParam(platform::ftString, u"p2", platform::ptInput)->SetAsString(u"abc");
  return params;
}

TEST_F(MonitorTest, WithoutAMonitorOnlyTheDebugHookHearsSQLBeforeCalls) {
  SetDASQLMonitorDebugProc(&RecordDebug);
  ASSERT_FALSE(Uni().HasMonitor());
  TTestTraced conn(motConnection, u"Conn1");
  TTestTraced query(motDataSet, u"Query1", &conn);
  dataaccess::EDAError error(1, u"boom");
  uint32_t id = 0;
  // The first pass makes the calls before each operation, the second those after it. Only the
  // first reaches the debug hook: prepare, unprepare and two executes give the four calls checked
  // below, and the connection and transaction hooks add none.
  for (bool before : {true, false}) {
    Uni().SQLPrepare(&query, u"select 1  \r\n", nullptr, id, before);
    Uni().SQLUnprepare(&query, u"select 2 ", nullptr, id, before);
    Uni().SQLExecute(&query, u"select 3 ", nullptr, u"", id, before);
    Uni().SQLExecute(&query, u"select 4", nullptr, u"Refresh", id, before);
    Uni().DBConnect(&conn, id, before);
    Uni().DBDisconnect(&conn, id, before);
    Uni().TRStart(&conn, id, before);
    Uni().TRCommit(&conn, id, before);
    Uni().TRRollback(&conn, id, before);
    Uni().TRSavepoint(&conn, u"sp", id, before);
    Uni().TRCommitRetaining(&conn, id, before);
  }
  Uni().DBError(error);
  Uni().CustomMessage(&conn, u"hello");
  Uni().ObjectDestroyed(&query);

  // Without a monitor no message id is issued, so the caller's variable keeps its zero through all
  // the hooks.
  EXPECT_EQ(id, 0u);
  ASSERT_EQ(g_debug_calls.size(), 4u);
  EXPECT_EQ(g_debug_calls[0].sql, u"select 1") << "prepare drops trailing blanks";
  EXPECT_EQ(g_debug_calls[0].caption, u"Prepare");
  EXPECT_EQ(g_debug_calls[1].sql, u"select 2");
  EXPECT_EQ(g_debug_calls[1].caption, u"Unprepare");
  EXPECT_EQ(g_debug_calls[2].sql, u"select 3 ") << "execute passes the text unchanged";
  EXPECT_EQ(g_debug_calls[2].caption, u"Execute");
  EXPECT_EQ(g_debug_calls[3].caption, u"Refresh");
  EXPECT_TRUE(sm_.statements.empty());
}

TEST_F(MonitorTest, PrepareSendsTheParametersAsASecondStatement) {
  TUniSQLMonitor* m = Read("Options = [moSQLMonitor]");
  ASSERT_TRUE(m->Active());
  ASSERT_TRUE(Uni().HasMonitor());
  TTestTraced query(motDataSet, u"Query1");
  auto params = TwoParams();
  uint32_t id = 0;
  Uni().SQLPrepare(&query, u"select :p1, :p2 ", params.get(), id, true);
  // The call after the operation adds nothing: both the two statements and the single OnSQL event
  // come from the call before it.
  Uni().SQLPrepare(&query, u"select :p1, :p2 ", params.get(), id, false);

  // The client gets SQL and parameters as two statements, while OnSQL gets them as one text joined
  // by a line break. The blank after the SQL and the separator after the last parameter are both
  // dropped.
  std::vector<AnsiString> expected = {"SQL Prepare: select :p1, :p2",
                                      ":p1(Integer,IN)=5 \r\n:p2(String[3],IN)='abc'"};
  EXPECT_EQ(sm_.statements, expected);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0],
            (SQLEvent{&query, u"Prepare: select :p1, :p2\r\n:p1(Integer,IN)=5 \r\n:p2(String[3],IN)='abc'", tfQPrepare}));

  sm_.statements.clear();
  // Only tfParams is taken out, so the prepare itself is still traced and just the second
  // statement disappears.
  m->SetTraceFlags(m->TraceFlags() - TDATraceFlags{tfParams});
  Uni().SQLPrepare(&query, u"select :p1, :p2", params.get(), id, true);
  EXPECT_EQ(sm_.statements, std::vector<AnsiString>{"SQL Prepare: select :p1, :p2"});
}

TEST_F(MonitorTest, ParameterTexts) {
  using namespace platform;
  TDateTime day = EncodeDate(2024, 2, 29);
  struct Case {
    const char* why;
    std::function<void(TParam*)> set;
    TFieldType type;
    TParamType kind;
    String expected;
  };
  // The bracketed number is the length in characters: it's has 4. Blob-like values show a size in
  // bytes instead, so the two wide characters of the wide memo count as 4 while the five of hello
  // in the plain memo count as 5. Dates and floats are expected through the platform's own
  // conversions because their text depends on format settings.
  const Case cases[] = {
      {"integer input", [](TParam* p) { p->SetAsInteger(-3); }, ftInteger, ptInput, u":p(Integer,IN)=-3"},
      {"no parameter type", [](TParam* p) { p->SetAsInteger(1); }, ftInteger, ptUnknown, u":p(Integer)=1"},
      {"null", [](TParam*) {}, ftInteger, ptOutput, u":p(Integer,OUT)=<NULL>"},
      {"quotes left as they are", [](TParam* p) { p->SetAsString(u"it's"); }, ftWideString, ptInputOutput,
       u":p(WideString[4],IN/OUT)='it's'"},
      {"fixed char", [](TParam* p) { p->SetAsString(u"ab"); }, ftFixedChar, ptResult, u":p(FixedChar[2],RESULT)='ab'"},
      {"date", [day](TParam* p) { p->SetAsDate(day); }, ftDate, ptInput, u":p(Date,IN)=" + DateToStr(day)},
      {"date and time", [day](TParam* p) { p->SetAsDateTime(day + 0.5); }, ftDateTime, ptInput,
       u":p(DateTime,IN)=" + DateTimeToStr(day + 0.5)},
      {"bytes by count", [](TParam* p) { p->SetAsBytes({1, 2, 3}); }, ftVarBytes, ptInput,
       u":p(VarBytes,IN)=<BLOB:3>"},
      {"blob by size", [](TParam* p) { p->SetAsBlob({1, 2, 3, 4}); }, ftBlob, ptInput, u":p(Blob,IN)=<BLOB:4>"},
      {"memo by size", [](TParam* p) { p->SetAsMemo(u"hello"); }, ftMemo, ptInput, u":p(Memo,IN)=<BLOB:5>"},
      {"wide memo by size in bytes", [](TParam* p) { p->SetAsWideString(u"h\u00e9"); }, ftWideMemo, ptInput,
       u":p(WideMemo,IN)=<BLOB:4>"},
      {"float as its text", [](TParam* p) { p->SetAsFloat(1.5); }, ftFloat, ptInput,
       u":p(Float,IN)=" + FloatToStr(1.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TParams params;
    TParam* p = params.CreateParam(c.type, u"p", c.kind);
    c.set(p);
    // Set again after the value, because a setter may choose a data type of its own. The case's
    // type must be the one described, for example ftFixedChar for a value given through
    // SetAsString.
    p->SetDataType(c.type);
    TMsgSQLParam sql_param;
    EXPECT_EQ(Uni().GetParam(p, sql_param), c.expected);
    EXPECT_EQ(sql_param.Name, u"p");
  }

  // A cursor parameter holds its value by reference, never as a Variant.
  TParams cursor;
  auto* p = new CursorParam(&cursor);
  p->SetName(u"c");
  p->SetDataType(ftCursor);
  // GetParamValue gives the part after the equals sign only, without name, type or direction.
  EXPECT_EQ(Uni().GetParamValue(p), u"<CURSOR>");

  TMsgSQLParams sql_params;
  auto two = TwoParams();
  // Here each parameter, the last included, ends with a blank and a line break; the prepare
  // statement above shows the same text with the final separator removed.
  EXPECT_EQ(Uni().GetParams(two.get(), sql_params), u":p1(Integer,IN)=5 \r\n:p2(String[3],IN)='abc' \r\n");
  ASSERT_EQ(sql_params.size(), 2u);
  EXPECT_EQ(sql_params[1].DataType, u"String[3]");
  EXPECT_EQ(sql_params[1].ParamType, u"IN");
  EXPECT_EQ(sql_params[1].Value, u"'abc'");
  // A null list gives an empty text and also clears the output list, which still held the two
  // entries of the call before.
  EXPECT_EQ(Uni().GetParams(nullptr, sql_params), u"");
  EXPECT_TRUE(sql_params.empty());
}

// Each hook called before and after its operation: what the SQL-monitor
// client and OnSQL receive, and that clearing the hook's trace flag
// silences it.
TEST_F(MonitorTest, EventTextsOutputsAndTraceFlags) {
  TUniSQLMonitor* m = Read("Options = [moSQLMonitor]");
  TTestTraced conn(motConnection, u"Conn1");
  TTestTraced tran(motTransaction, u"Tran1", &conn);
  TTestTraced query(motDataSet, u"Query1", &conn);
  TTestTraced unnamed(motSQL, u"");
  dataaccess::EDAError error(1, u"boom");
  // The component set on the error becomes the sender of its OnSQL event, so the error case
  // expects &query.
  error.SetComponent(&query);
  String unnamed_text = u"Object destroyed: TTestTraced ($" + Id(&unnamed) + u")";

  struct Case {
    const char* why;
    // The id is passed by reference so that the call before and the call after an operation share
    // one variable, as a caller of the hooks has to arrange.
    std::function<void(uint32_t&, bool)> call;
    TDATraceFlag flag;
    std::vector<AnsiString> com;     // over both calls
    std::vector<SQLEvent> on_sql;    // over both calls
  };
  // The lambdas refer to the locals above, so the table cannot outlive this test. Error, custom
  // message and object destruction have no before argument; their lambdas call the hook only when
  // b is true, or each would be recorded twice. Commit and the like on a transaction end after the
  // colon, since user and server are added only for a connection.
  const Case cases[] = {
      {"execute: caption in the statement only", [&](uint32_t& id, bool b) { Uni().SQLExecute(&query, u"select 1 ", nullptr, u"Refresh", id, b); },
       tfQExecute, {"SQL Execute [Refresh]: select 1 "}, {{&query, u"select 1 ", tfQExecute}}},
      {"unprepare: client on both calls, OnSQL once", [&](uint32_t& id, bool b) { Uni().SQLUnprepare(&query, u"select 1", nullptr, id, b); },
       tfQPrepare, {"SQL Unprepare: select 1", "SQL Unprepare: select 1"}, {{&query, u"Unprepare: select 1", tfQPrepare}}},
      {"connect", [&](uint32_t& id, bool b) { Uni().DBConnect(&conn, id, b); },
       tfConnect, {"Connect: scott@db1"}, {{&conn, u"Connect: scott@db1", tfConnect}}},
      {"disconnect", [&](uint32_t& id, bool b) { Uni().DBDisconnect(&conn, id, b); },
       tfConnect, {"Disconnect: scott@db1"}, {{&conn, u"Disconnect: scott@db1", tfConnect}}},
      {"start on a connection names user and server", [&](uint32_t& id, bool b) { Uni().TRStart(&conn, id, b); },
       tfTransact, {"Start: scott@db1"}, {{&conn, u"Start: scott@db1", tfTransact}}},
      {"commit on a transaction", [&](uint32_t& id, bool b) { Uni().TRCommit(&tran, id, b); },
       tfTransact, {"Commit: "}, {{&tran, u"Commit: ", tfTransact}}},
      {"rollback", [&](uint32_t& id, bool b) { Uni().TRRollback(&tran, id, b); },
       tfTransact, {"Rollback: "}, {{&tran, u"Rollback: ", tfTransact}}},
      {"savepoint: both calls", [&](uint32_t& id, bool b) { Uni().TRSavepoint(&tran, u"sp1", id, b); },
       tfTransact, {"Savepoint sp1 ", "Savepoint sp1 "}, {{&tran, u"Savepoint sp1 ", tfTransact}, {&tran, u"Savepoint sp1 ", tfTransact}}},
      {"rollback to savepoint", [&](uint32_t& id, bool b) { Uni().TRRollbackToSavepoint(&tran, u"sp1", id, b); },
       tfTransact, {"Rollback to savepoint sp1 ", "Rollback to savepoint sp1 "},
       {{&tran, u"Rollback to savepoint sp1 ", tfTransact}, {&tran, u"Rollback to savepoint sp1 ", tfTransact}}},
      {"release savepoint", [&](uint32_t& id, bool b) { Uni().TRReleaseSavepoint(&tran, u"sp1", id, b); },
       tfTransact, {"Release savepoint sp1 ", "Release savepoint sp1 "},
       {{&tran, u"Release savepoint sp1 ", tfTransact}, {&tran, u"Release savepoint sp1 ", tfTransact}}},
      {"commit retaining", [&](uint32_t& id, bool b) { Uni().TRCommitRetaining(&tran, id, b); },
       tfTransact, {"CommitRetaining: "}, {{&tran, u"CommitRetaining: ", tfTransact}}},
      {"rollback retaining", [&](uint32_t& id, bool b) { Uni().TRRollbackRetaining(&tran, id, b); },
       tfTransact, {"RollbackRetaining: "}, {{&tran, u"RollbackRetaining: ", tfTransact}}},
      {"error, once", [&](uint32_t&, bool b) { if (b) Uni().DBError(error); },
       tfError, {"Error: boom"}, {{&query, u"Error: boom", tfError}}},
      {"custom message, once", [&](uint32_t&, bool b) { if (b) Uni().CustomMessage(&conn, u"hello"); },
       tfMisc, {"hello"}, {{&conn, u"hello", tfMisc}}},
      {"object destroyed: the name", [&](uint32_t&, bool b) { if (b) Uni().ObjectDestroyed(&query); },
       tfObjDestroy, {"Object destroyed: Query1"}, {{&query, u"Object destroyed: Query1", tfObjDestroy}}},
      {"object destroyed: class and identity without a name", [&](uint32_t&, bool b) { if (b) Uni().ObjectDestroyed(&unnamed); },
       tfObjDestroy, {platform::StringToAnsi(unnamed_text)}, {{&unnamed, unnamed_text, tfObjDestroy}}},
  };
  // 0x1FFF sets the thirteen lowest bits of the flag set.
  constexpr TDATraceFlags kAll = TDATraceFlags::FromInt(0x1FFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    m->SetTraceFlags(kAll - TDATraceFlags{tfParams});
    sm_.statements.clear();
    events_.clear();
    uint32_t id = 0;
    c.call(id, true);
    c.call(id, false);
    EXPECT_EQ(sm_.statements, c.com);
    EXPECT_EQ(events_, c.on_sql);

    // Every flag of kAll except the case's own is on, so silence shows that the hook checks
    // exactly this flag and does not answer to another.
    m->SetTraceFlags(kAll - TDATraceFlags{c.flag});
    sm_.statements.clear();
    events_.clear();
    c.call(id, true);
    c.call(id, false);
    EXPECT_TRUE(sm_.statements.empty()) << "silenced by its flag";
    EXPECT_TRUE(events_.empty());
  }

  // Object destruction is not among the default flags.
  m->SetTraceFlags(kDefaultTraceFlags);
  sm_.statements.clear();
  Uni().ObjectDestroyed(&query);
  EXPECT_TRUE(sm_.statements.empty());
}

TEST_F(MonitorTest, HandledOptionIdentifiesObjectsAndConnections) {
  Read("Options = [moSQLMonitor, moHandled]");
  TTestTraced conn(motConnection, u"Conn1");
  TTestTraced query(motDataSet, u"Query1", &conn);
  TTestTraced sql(motSQL, u"SQL1");
  // Only calls before an operation are made here, so each hook contributes one statement.
  uint32_t id = 0;
  Uni().SQLExecute(&query, u"select 1", nullptr, u"", id, true);
  Uni().SQLExecute(&sql, u"select 2", nullptr, u"", id, true);
  Uni().DBConnect(&conn, id, true);
  Uni().TRSavepoint(&conn, u"sp", id, true);
  // For SQL the identity stands before the colon and names the object, then its connection if it
  // has a parent; SQL1 has none and shows only itself. For the other events it follows the text.
  // The savepoint line has two blanks because "Savepoint sp " already ends in one.
  std::vector<AnsiString> expected = {
      platform::StringToAnsi(u"SQL Execute [Query1$" + Id(&query) + u"; Conn1$" + Id(&conn) + u"] : select 1"),
      platform::StringToAnsi(u"SQL Execute [SQL1$" + Id(&sql) + u"] : select 2"),
      platform::StringToAnsi(u"Connect: scott@db1 [Conn1$" + Id(&conn) + u"] "),
      platform::StringToAnsi(u"Savepoint sp  [Conn1$" + Id(&conn) + u"] "),
  };
  EXPECT_EQ(sm_.statements, expected);
}

TEST_F(MonitorTest, DebugHookFollowsDialogCustomAndDebugProperty) {
  SetDASQLMonitorDebugProc(&RecordDebug);
  TUniSQLMonitor* m = Read("Options = [moDialog]");
  TTestTraced query(motDataSet, u"Query1");
  uint32_t id = 0;
  Uni().SQLExecute(&query, u"select 1", nullptr, u"", id, true);
  Uni().SQLExecute(&query, u"select 1", nullptr, u"", id, false);
  ASSERT_EQ(g_debug_calls.size(), 1u) << "before call only";
  EXPECT_EQ(g_debug_calls[0].caption, u"Execute");

  // SetOptions replaces the whole set, so moDialog has to be repeated to keep the hook working
  // while moCustom narrows it.
  m->SetOptions({moDialog, moCustom});
  Uni().SQLPrepare(&query, u"select 2", nullptr, id, true);
  EXPECT_EQ(g_debug_calls.size(), 1u) << "moCustom: only objects with Debug set";
  query.debug = true;
  Uni().SQLPrepare(&query, u"select 2", nullptr, id, true);
  ASSERT_EQ(g_debug_calls.size(), 2u);
  EXPECT_EQ(g_debug_calls[1].caption, u"Prepare");

  // The object's debug property is still true here, so the missing call is due to the absent
  // moDialog alone.
  m->SetOptions({moCustom});
  Uni().SQLPrepare(&query, u"select 2", nullptr, id, true);
  EXPECT_EQ(g_debug_calls.size(), 2u) << "no moDialog, no dialog";
}

TEST_F(MonitorTest, OnlyTheFirstMonitorOfTheClassReceivesEvents) {
  // Reading order decides the outcome: the first monitor to activate takes the class's single
  // place, and the second reports itself active without receiving events.
  TUniSQLMonitor* first = Read("Options = [moSQLMonitor]", "First");
  TUniSQLMonitor* second = Read("Options = [moSQLMonitor]", "Second");
  ASSERT_TRUE(second->Active());
  EXPECT_EQ(Uni().ActiveMonitor(), first);
  EXPECT_FALSE(TCustomDASQLMonitor::MonitorClass().HasMonitor()) << "the base class never traces";
  EXPECT_EQ(sm_.clients, 1) << "only the active instance registers with the client";

  Destroy(first);
  EXPECT_FALSE(Uni().HasMonitor()) << "the second does not take over";
  TTestTraced conn(motConnection, u"Conn1");
  // The second monitor still exists and has its OnSQL handler attached, so an event passed on to
  // it would show up in events_.
  Uni().CustomMessage(&conn, u"lost");
  EXPECT_TRUE(events_.empty());
}

TEST_F(MonitorTest, ActivationFromTheStoredDefinitionAndOptionChanges) {
  TUniSQLMonitor* m = Read("Active = False\n Options = [moSQLMonitor]");
  EXPECT_FALSE(m->Active());
  EXPECT_EQ(sm_.clients, 0);
  TTestTraced conn(motConnection, u"Conn1");
  Uni().CustomMessage(&conn, u"inactive");
  EXPECT_TRUE(events_.empty());

  // The title serves as the name registered with the client. It is needed only while SetActive
  // creates that client, and the hook is removed straight afterwards because it is shared by the
  // whole process.
  dataaccess::SetApplicationTitleHook([] { return String(u"Stats"); });
  m->SetActive(true);
  dataaccess::SetApplicationTitleHook(nullptr);
  EXPECT_EQ(sm_.clients, 1);
  EXPECT_EQ(sm_.registered_names, std::vector<AnsiString>{"Stats"});
  ASSERT_NE(sm_.signal, nullptr);
  // Acts as the client program: the flags travel as a 16-bit mask and replace the monitor's whole
  // set, leaving tfMisc alone.
  sm_.signal(sm_.instance, static_cast<uint16_t>(TDATraceFlags{tfMisc}.ToInt()));
  EXPECT_EQ(m->TraceFlags(), TDATraceFlags{tfMisc}) << "the program chooses the flags";

  // From here the client count goes 1, 0, 1, 0: changing the option on an active monitor destroys
  // and recreates the client, and deactivation destroys it again.
  m->SetOptions({});
  EXPECT_EQ(sm_.clients, 0) << "clearing moSQLMonitor unregisters";
  m->SetOptions({moSQLMonitor});
  EXPECT_EQ(sm_.clients, 1);
  m->SetActive(false);
  EXPECT_EQ(sm_.clients, 0);
}

TEST_F(MonitorTest, MissingClientProgramLeavesThatOutputSilent) {
  // Replaces the factory from SetUp and must come before Read, since activation is what asks for
  // the client. The exception must not stop the activation.
  SetSMClientFactory([]() -> std::unique_ptr<ISMClient> { throw platform::Exception(u"class not registered"); });
  TUniSQLMonitor* m = Read("Options = [moSQLMonitor]");
  EXPECT_TRUE(m->Active());
  TTestTraced conn(motConnection, u"Conn1");
  Uni().CustomMessage(&conn, u"still heard");
  ASSERT_EQ(events_.size(), 1u) << "OnSQL still receives the event";
}

const dataaccess::TCRConnectionParameters& PoolKey() {
  // Created once on first use and never deleted, so the returned reference stays valid until the
  // process ends. Equal parameters on each call also make the manager reuse one pool.
  static const dataaccess::TCRConnectionParameters* key = [] {
    auto* k = new dataaccess::TCRConnectionParameters();
    k->Username = u"scott";
    k->Server = u"db1";
    return k;
  }();
  return *key;
}

TEST_F(MonitorTest, PoolEventsArriveThroughTheManagersFunction) {
  Read("Options = [moSQLMonitor, moHandled]\n TraceFlags = [tfPool]");
  TestPoolManager manager;
  auto* proc = &TUniSQLMonitor::PoolMessageProc;
  // None of the three connections is returned before the next is taken, so each must be newly
  // created. The first call also creates the pool, which makes 1 + 3 × 2 = 7 statements, and the
  // return of c1 is the eighth.
  dataaccess::TCRConnection* c1 = manager.GetConnection(PoolKey(), proc);
  dataaccess::TCRConnection* c2 = manager.GetConnection(PoolKey(), proc);
  dataaccess::TCRConnection* c3 = manager.GetConnection(PoolKey(), proc);
  c1->ReturnToPool();
  // The pool shows no name in front of the dollar sign, so its identity is the handle alone.
  String info = u" [$" + platform::Format(u"%.8X", {platform::HandleOf(manager.Pool())}) + u"] ";

  std::vector<AnsiString> expected;
  for (String text : {u"Connection pool created" + info, u"Connection created in pool" + info,
                      u"Connection taken from pool. Pool has 0 connection(s)" + info,
                      u"Connection created in pool" + info,
                      u"Connection taken from pool. Pool has 0 connection(s)" + info,
                      u"Connection created in pool" + info,
                      u"Connection taken from pool. Pool has 0 connection(s)" + info,
                      // two taken, one idle: the count is of idle connections
                      u"Connection returned to pool. Pool has 1 connection(s)" + info})
    expected.push_back(platform::StringToAnsi(text));
  EXPECT_EQ(sm_.statements, expected);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().flag, tfPool);
  // The remaining connections go back while the manager, a local of this test, still exists. The
  // events this raises come after the checks and are not compared.
  c2->ReturnToPool();
  c3->ReturnToPool();
}

// ---------------------------------------------------------------------------
// Trace events through the process's trace client

class MonitorTraceTest : public MonitorTest {
 protected:
  TUniSQLMonitor* ReadTracing(const std::string& more = "") {
    // The port comes from the fixture's own listener, so the monitor connects to this test and not
    // to a trace program at the default address. Further properties are added on lines of their
    // own after the last option.
    return Read("Options = [moTracelink]\n TracelinkOptions.Host = '127.0.0.1'\n TracelinkOptions.Port = " +
                std::to_string(listener_.Port()) + "\n TracelinkOptions.ReconnectTimeout = 0\n" + more);
  }
  testing::TraceListener listener_;
};

TEST_F(MonitorTraceTest, MessageIdsJoinStartAndEndEvents) {
  TUniSQLMonitor* m = ReadTracing("TraceFlags = [tfQExecute, tfConnect, tfError, tfObjDestroy, tfPool]");
  // Held by pointer so that the test can destroy the manager at a chosen moment, after the monitor
  // has been switched off.
  auto manager = std::make_unique<TestPoolManager>();
  TTestTraced conn(motConnection, u"Conn1");
  TTestTraced query(motDataSet, u"Query1", &conn);
  auto params = TwoParams();

  uint32_t exec_id = 0;
  // Execute and connect are interleaved on purpose: execute starts, connect starts, execute ends,
  // connect ends. Only the id kept in each caller's variable can then tell which start an end
  // belongs to.
  Uni().SQLExecute(&query, u"select :p1, :p2", params.get(), u"Refresh", exec_id, true);
  EXPECT_NE(exec_id, 0u);
  uint32_t connect_id = 0;
  Uni().DBConnect(&conn, connect_id, true);
  Uni().SQLExecute(&query, u"select :p1, :p2", params.get(), u"Refresh", exec_id, false);
  Uni().DBConnect(&conn, connect_id, false);
  Uni().DBError(dataaccess::EDAError(1, u"boom"));
  Uni().ObjectDestroyed(&query);
  dataaccess::TCRConnection* pooled = manager->GetConnection(PoolKey(), &TUniSQLMonitor::PoolMessageProc);
  // Tracing stops before the connection is returned and the pool destroyed. Events from either
  // would otherwise stand between the messages checked below and the finish message.
  m->SetActive(false);
  pooled->ReturnToPool();
  manager.reset();

  // All events have been raised by now. The reads below must follow the order of the calls above
  // exactly, because each takes the next message from the stream.
  auto link = listener_.Accept();
  auto& in = link->In();
  using testing::ReadMessage;
  const auto startup = ReadMessage(in);
  EXPECT_EQ(startup.As<TStartupMessage>().Description, u"Merovex monitoring is started");

  const auto exec = ReadMessage(in);
  const auto& start = exec.As<TEventStartMessage>();
  EXPECT_EQ(start.EventID, exec_id);
  EXPECT_EQ(start.EventType, 10);
  EXPECT_EQ(start.Description, u"SQL Execute: select :p1, :p2\r\n:p1(Integer,IN)=5 \r\n:p2(String[3],IN)='abc'")
      << "no caption in the description";
  EXPECT_EQ(start.SQL, u"select :p1, :p2");
  ASSERT_EQ(start.Params.size(), 2u);
  EXPECT_EQ(start.Params[0].Value, u"5");
  EXPECT_EQ(start.ObjectID, platform::HandleOfObject(&query));
  EXPECT_EQ(start.ObjectName, u"Query1");
  EXPECT_EQ(start.ObjectType, motDataSet);
  EXPECT_EQ(start.ObjectTypeName, u"TTestTraced");
  EXPECT_EQ(start.ParentID, platform::HandleOfObject(&conn));
  EXPECT_EQ(start.ParentName, u"Conn1");
  EXPECT_EQ(start.ParentType, motConnection);

  const auto connect = ReadMessage(in);
  EXPECT_EQ(connect.As<TEventStartMessage>().EventID, connect_id);
  EXPECT_EQ(connect.As<TEventStartMessage>().EventType, 2);
  EXPECT_EQ(connect.As<TEventStartMessage>().SQL, u"Username=scott\r\nServer=db1");
  EXPECT_EQ(connect.As<TEventStartMessage>().ParentID, 0) << "a connection has no parent";

  const auto exec_end = ReadMessage(in);
  EXPECT_EQ(exec_end.As<TEventEndMessage>().EventID, exec_id) << "joined across the connect";
  EXPECT_EQ(exec_end.As<TEventEndMessage>().RowsAffected, 7);
  EXPECT_EQ(ReadMessage(in).As<TEventEndMessage>().EventID, connect_id);

  const auto error = ReadMessage(in);
  ASSERT_EQ(error.type, kMsgEventEnd) << "an error is only an end event";
  // The error hook is given no id and reuses the last one issued. Connect started after execute,
  // so that is connect_id, although both operations have already ended.
  EXPECT_EQ(error.As<TEventEndMessage>().EventID, connect_id) << "the latest id issued";
  EXPECT_TRUE(error.As<TEventEndMessage>().Failed);
  EXPECT_EQ(error.As<TEventEndMessage>().ErrorText, u"boom");
  EXPECT_EQ(error.As<TEventEndMessage>().EventType, 16);

  const auto destroyed = ReadMessage(in);
  EXPECT_EQ(destroyed.As<TEventStartMessage>().EventType, 14);
  EXPECT_EQ(destroyed.As<TEventStartMessage>().ObjectName, u"Query1");
  EXPECT_EQ(destroyed.As<TEventStartMessage>().ParentID, 0) << "no parent for a destroyed object";
  // ObjectDestroyed takes no id from its caller, yet sends a start and an end event under one id
  // of its own.
  EXPECT_EQ(ReadMessage(in).As<TEventEndMessage>().EventID, destroyed.As<TEventStartMessage>().EventID);

  const auto pool = ReadMessage(in);
  const auto& created = pool.As<TEventStartMessage>();
  EXPECT_EQ(created.EventType, 15);
  EXPECT_EQ(created.Description, u"Connection pool created");
  EXPECT_EQ(created.SQL, PoolKey().AsString()) << "the pool's parameters";
  EXPECT_EQ(created.ObjectType, motPool);
  // While a base constructor runs, the object still counts as its base class. The events in the
  // loop below are sent after construction and therefore name TestPool.
  EXPECT_EQ(created.ObjectTypeName, u"TCRConnectionPool") << "reported while the base part is constructed";
  EXPECT_EQ(created.ParentType, motPool);
  EXPECT_EQ(created.ParentTypeName, u"TestPoolManager");
  EXPECT_EQ(ReadMessage(in).type, kMsgEventEnd);
  // One GetConnection on a new manager gives three pool events, the creation above and these two,
  // and each arrives as a start message followed by an end message.
  for (const char16_t* text : {u"Connection created in pool", u"Connection taken from pool. Pool has 0 connection(s)"}) {
    const auto next = ReadMessage(in);
    EXPECT_EQ(next.As<TEventStartMessage>().Description, text);
    EXPECT_EQ(next.As<TEventStartMessage>().SQL, u"") << "no parameters";
    EXPECT_EQ(next.As<TEventStartMessage>().ObjectTypeName, u"TestPool");
    EXPECT_EQ(ReadMessage(in).type, kMsgEventEnd);
  }

  const auto finish = ReadMessage(in);
  EXPECT_EQ(finish.As<TEventMessage>().Description, u"Merovex monitoring is finished");
  // Nothing may follow the finish message, which confirms that the returned connection and the
  // destroyed manager were not traced.
  EXPECT_TRUE(in.AtEnd());
}

TEST_F(MonitorTraceTest, ParametersStayInTheDescriptionWithoutTheParamsFlag) {
  ReadTracing("TraceFlags = [tfQPrepare]");
  TTestTraced query(motDataSet, u"Query1");
  auto params = TwoParams();
  uint32_t id = 0;
  Uni().SQLPrepare(&query, u"select :p1, :p2", params.get(), id, true);
  auto link = listener_.Accept();
  // The startup message precedes every event and has to be read off first.
  testing::ReadMessage(link->In());  // startup
  const auto start = testing::ReadMessage(link->In());
  // tfParams is off, but the description still carries the parameters, unlike the statements for
  // the SQL-monitor client, which lose them with that flag.
  EXPECT_EQ(start.As<TEventStartMessage>().EventType, 8);
  EXPECT_EQ(start.As<TEventStartMessage>().Description,
            u"SQL Prepare: select :p1, :p2\r\n:p1(Integer,IN)=5 \r\n:p2(String[3],IN)='abc'");
}

}  // namespace
}  // namespace uni
