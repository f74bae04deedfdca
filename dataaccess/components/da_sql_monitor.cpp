// The SQL monitor's class hooks, activation, event texts and their routing
// to the SQL-monitor client, the trace client and OnSQL.
#include "dataaccess/components/da_sql_monitor.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "dataaccess/common/cr_connection_pool.h"
#include "dataaccess/common/cr_error.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/tracelink_client.h"
#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "platform/core/handles.h"
#include "platform/core/format.h"
#include "platform/core/sysstr.h"

namespace uni {

using platform::TObject;
using platform::TParams;

// Turns prepare, execute, connection, transaction, error and pool activity into trace texts and
// hands them to the outputs that are switched on. A TDASQLMonitorClass hook looks up the active
// monitor and calls its Internal* handler, which first asks Tracing() whether the event's flag is
// on, then builds the text and passes it to AddStatement, the trace client and OnSQL. Paired hooks
// are called with before_event true and then false, and the caller must keep message_id between
// the two, because the start event stores in it the id that the end event sends back. SetActive
// and SetOptions keep the two clients in step with the options, so they have to run before events
// can reach those clients.
PLATFORM_ENUM_INFO(TDATraceFlag, "tfQPrepare", "tfQExecute", "tfQFetch", "tfError", "tfStmt", "tfConnect",
                   "tfTransact", "tfBlob", "tfService", "tfMisc", "tfParams", "tfObjDestroy", "tfPool")
PLATFORM_SET_INFO(TDATraceFlags, TDATraceFlag)
PLATFORM_ENUM_INFO(TMonitorOption, "moDialog", "moSQLMonitor", "moTracelink", "moCustom", "moHandled")
PLATFORM_SET_INFO(TMonitorOptions, TMonitorOption)
PLATFORM_EVENT_INFO(TOnSQLEvent)

static_assert(kDefaultTraceFlags.ToInt() == 1643);

namespace {

// Trace event types.
constexpr int32_t kEvConnect = 2;
constexpr int32_t kEvDisconnect = 3;
constexpr int32_t kEvStart = 4;
constexpr int32_t kEvCommit = 5;
constexpr int32_t kEvRollback = 6;
// Setting, rolling back to and releasing a savepoint share this type; just the description text
// tells them apart.
constexpr int32_t kEvSavepoint = 7;
constexpr int32_t kEvPrepare = 8;
constexpr int32_t kEvUnprepare = 9;
constexpr int32_t kEvExecute = 10;
constexpr int32_t kEvObjectDestroyed = 14;
constexpr int32_t kEvPool = 15;
// Used for custom messages and also for errors, which add the failed mark and the error text.
constexpr int32_t kEvMessage = 16;

// Guards g_sm_client_factory. The two procedure pointers below are atomics instead, so event code
// can read them without a lock.
std::mutex g_factory_mutex;
TSMClientFactory g_sm_client_factory;
std::atomic<TDASQLMonitorDebugProc> g_debug_proc{nullptr};
std::atomic<TDASQLMonitorCallStackProc> g_call_stack_proc{nullptr};

// Gives null for a null object as well as for one that does not implement the interface, so
// callers need a single check.
const IDAMonitoredObject* Monitored(TObject* obj) { return dynamic_cast<const IDAMonitoredObject*>(obj); }

// Eight upper-case hex digits padded with zeros: 42 becomes 0000002A.
String Hex8(int32_t id) { return platform::Format(u"%.8X", {id}); }

// Empty for objects that are not components, which makes TTraced::Description fall back to the
// class name and id.
String NameOf(TObject* obj) {
  auto* component = dynamic_cast<platform::TComponent*>(obj);
  return component != nullptr ? component->Name() : String();
}

// The class name of an object outside the class library's object model
// (pools and their managers), without its namespace.
String CxxClassName(const std::type_info& type) {
  // __cxa_demangle returns a malloc'ed buffer that the caller must free; free accepts the null it
  // returns on failure. In that case the mangled name is used. Cutting after the last "::" turns
  // "a::b::TPool" into "TPool".
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
  std::free(demangled);
  size_t colon = name.rfind("::");
  if (colon != std::string::npos) name.erase(0, colon + 2);
  return platform::Utf8ToString(name);
}

// "user@server" of a connection.
String UserAtServer(TObject* connection) {
  // A connection that is not monitored still yields "@", so the text keeps its shape.
  const IDAMonitoredObject* m = Monitored(connection);
  return m != nullptr ? m->MonitorUsername() + u"@" + m->MonitorServer() : String(u"@");
}

// The factory runs while the mutex is held, so it must not call SetSMClientFactory, which takes
// the same non-recursive mutex. Returns null when no factory is set.
std::unique_ptr<ISMClient> CreateSMClient() {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  return g_sm_client_factory ? g_sm_client_factory() : nullptr;
}

}  // namespace

// Affects clients created from now on; a monitor that already holds one keeps it. An empty factory
// means later registrations get no client.
void SetSMClientFactory(TSMClientFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  g_sm_client_factory = std::move(factory);
}

// Passing null switches the debug output off, since ShowDebug tests the pointer before calling it.
void SetDASQLMonitorDebugProc(TDASQLMonitorDebugProc proc) { g_debug_proc = proc; }

void SetDASQLMonitorCallStackProc(TDASQLMonitorCallStackProc proc) { g_call_stack_proc = proc; }

// ---------------------------------------------------------------------------
// TTracelinkOptions

PLATFORM_CLASS_INFO(TTracelinkOptions) {
  c.Property<&TTracelinkOptions::host_, &TTracelinkOptions::host_>("Host");
  c.Property<&TTracelinkOptions::port_, &TTracelinkOptions::port_>("Port").Default(1000);
  c.Property<&TTracelinkOptions::reconnect_timeout_, &TTracelinkOptions::reconnect_timeout_>("ReconnectTimeout")
      .Default(5000);
  c.Property<&TTracelinkOptions::send_timeout_, &TTracelinkOptions::send_timeout_>("SendTimeout").Default(1000);
}

// Copies the four settings when the destination is of this type. Anything else, a null destination
// included, is left to the base class.
void TTracelinkOptions::AssignTo(platform::TPersistent* dest) {
  if (auto* to = dynamic_cast<TTracelinkOptions*>(dest)) {
    to->host_ = host_;
    to->port_ = port_;
    to->reconnect_timeout_ = reconnect_timeout_;
    to->send_timeout_ = send_timeout_;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---------------------------------------------------------------------------
// Class hooks

String TDASQLMonitorClass::GetCaption() const { return u"DataAccess"; }

void TDASQLMonitorClass::ShowDebug(TObject* obj, const String& sql, const String& caption, const TParams* params) {
  // The pointer is loaded once into a local, so a change made by another thread between the test
  // and the call cannot lead to a call through null.
  if (TDASQLMonitorDebugProc proc = g_debug_proc.load()) proc(obj, sql, caption, params);
}

// Trailing white space is trimmed before the text goes anywhere. Without an active monitor the
// debug procedure is called directly, and just for the before event, so one prepare is shown once;
// with a monitor, its options decide about the dialog.
void TDASQLMonitorClass::SQLPrepare(TObject* obj, const String& sql, const TParams* params, uint32_t& message_id,
                                    bool before_event) const {
  String text = platform::TrimRight(sql);
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSQLEvent(TCustomDASQLMonitor::TSQLKind::Prepare, obj, text, params, String(), message_id,
                        before_event);
  else if (before_event)
    ShowDebug(obj, text, u"Prepare", params);
}

void TDASQLMonitorClass::SQLUnprepare(TObject* obj, const String& sql, const TParams* params, uint32_t& message_id,
                                      bool before_event) const {
  String text = platform::TrimRight(sql);
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSQLEvent(TCustomDASQLMonitor::TSQLKind::Unprepare, obj, text, params, String(), message_id,
                        before_event);
  else if (before_event)
    ShowDebug(obj, text, u"Unprepare", params);
}

// Unlike prepare and unprepare, the SQL is passed on untrimmed. An empty caption is shown as
// "Execute" here; on the monitor path InternalSQLEvent makes the same substitution for the dialog.
void TDASQLMonitorClass::SQLExecute(TObject* obj, const String& sql, const TParams* params, const String& caption,
                                    uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSQLExecute(obj, sql, params, caption, message_id, before_event);
  else if (before_event)
    ShowDebug(obj, sql, caption.empty() ? String(u"Execute") : caption, params);
}

// Connection and transaction hooks have no debug fallback: without an active monitor they do
// nothing and leave message_id as it was.
void TDASQLMonitorClass::DBConnect(TObject* connection, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalConnect(connection, true, message_id, before_event);
}

void TDASQLMonitorClass::DBDisconnect(TObject* connection, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalConnect(connection, false, message_id, before_event);
}

void TDASQLMonitorClass::TRStart(TObject* obj, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalTRStart(obj, message_id, before_event);
}

void TDASQLMonitorClass::TRCommit(TObject* obj, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalTRCommit(obj, message_id, before_event);
}

void TDASQLMonitorClass::TRRollback(TObject* obj, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalTRRollback(obj, message_id, before_event);
}

// The three savepoint hooks differ in the heading they pass. It must end in a space, because
// InternalSavepoint appends the savepoint name directly to it.
void TDASQLMonitorClass::TRSavepoint(TObject* obj, const String& savepoint, uint32_t& message_id,
                                     bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSavepoint(u"Savepoint ", obj, savepoint, message_id, before_event);
}

void TDASQLMonitorClass::TRRollbackToSavepoint(TObject* obj, const String& savepoint, uint32_t& message_id,
                                               bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSavepoint(u"Rollback to savepoint ", obj, savepoint, message_id, before_event);
}

void TDASQLMonitorClass::TRReleaseSavepoint(TObject* obj, const String& savepoint, uint32_t& message_id,
                                            bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor())
    m->InternalSavepoint(u"Release savepoint ", obj, savepoint, message_id, before_event);
}

void TDASQLMonitorClass::TRCommitRetaining(TObject* obj, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalRetaining(true, obj, message_id, before_event);
}

void TDASQLMonitorClass::TRRollbackRetaining(TObject* obj, uint32_t& message_id, bool before_event) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalRetaining(false, obj, message_id, before_event);
}

void TDASQLMonitorClass::DBError(const dataaccess::EDAError& e) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalError(e);
}

void TDASQLMonitorClass::CustomMessage(TObject* obj, const String& msg) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalCustomMessage(obj, msg);
}

// The object is still asked for its name, class and type, so this has to be called while it is
// alive.
void TDASQLMonitorClass::ObjectDestroyed(TObject* obj) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalObjectDestroyed(obj);
}

void TDASQLMonitorClass::PoolMessage(dataaccess::TCRConnectionPool* pool, const String& msg, bool with_count,
                                     bool with_params) const {
  if (TCustomDASQLMonitor* m = ActiveMonitor()) m->InternalPoolMessage(pool, msg, with_count, with_params);
}

// ---------------------------------------------------------------------------
// TCustomDASQLMonitor: life cycle and activation

PLATFORM_CLASS_INFO(TCustomDASQLMonitor) {
  c.Property<&TCustomDASQLMonitor::active_, &TCustomDASQLMonitor::SetActive>("Active").Default(1);
  c.Property<&TCustomDASQLMonitor::trace_flags_, &TCustomDASQLMonitor::SetTraceFlags>("TraceFlags")
      .Default(kDefaultTraceFlags.ToInt());
  c.Property<&TCustomDASQLMonitor::options_, &TCustomDASQLMonitor::SetOptions>("Options")
      .Default(kDefaultMonitorOptions.ToInt());
  c.Property<&TCustomDASQLMonitor::TracelinkOptions, &TCustomDASQLMonitor::SetTracelinkOptions>("TracelinkOptions");
  c.Property<&TCustomDASQLMonitor::on_sql_, &TCustomDASQLMonitor::SetOnSQL>("OnSQL");
}

// Activation happens after the delegated constructor has returned. From that point the object
// counts as constructed, so an exception out of ActivateOnCreate runs the destructor.
TCustomDASQLMonitor::TCustomDASQLMonitor(TComponent* owner) : TCustomDASQLMonitor(owner, true) {
  ActivateOnCreate();
}

// The unnamed bool carries no information; it selects this overload, which builds the monitor
// without activating it.
TCustomDASQLMonitor::TCustomDASQLMonitor(TComponent* owner, bool)
    : TComponent(owner), tracelink_options_(std::make_unique<TTracelinkOptions>()) {}

// Deactivation also finishes the trace client. That one is held by a plain pointer, so destroying
// the members would not do it.
TCustomDASQLMonitor::~TCustomDASQLMonitor() { SetActive(false); }

// Activates at once at design time, without an owner, or when the owner is not loading. Otherwise
// activation waits for Loaded, by which time the streamed properties, such as Options, have been
// read.
void TCustomDASQLMonitor::ActivateOnCreate() {
  if (ComponentState().Contains(platform::csDesigning) || Owner() == nullptr ||
      !Owner()->ComponentState().Contains(platform::csLoading))
    SetActive(true);
}

// One shared instance, created on the first call; the language makes that initialization
// thread-safe.
const TDASQLMonitorClass& TCustomDASQLMonitor::MonitorClass() {
  static const TDASQLMonitorClass kClass;
  return kClass;
}

// Applies the value that SetActive merely stored while the component was being read.
void TCustomDASQLMonitor::Loaded() {
  TComponent::Loaded();
  SetActive(streamed_active_);
}

// The wish is recorded in streamed_active_ even when it cannot be applied yet, so Loaded or the
// next Tracing() call can apply it. Outside reading, a repeated value returns early, which keeps
// the clients from being started or finished twice.
void TCustomDASQLMonitor::SetActive(bool value) {
  streamed_active_ = value;
  if (ComponentState().Contains(platform::csReading) || value == active_) return;
  active_ = value;
  if (options_.Contains(moSQLMonitor)) {
    if (value)
      RegisterSMClient();
    else
      UnRegisterSMClient();
  }
  if (options_.Contains(moTracelink)) {
    if (value)
      StartTracelink();
    else
      FinishTracelink();
  }
}

// While active, just the clients whose option changed are started or stopped. For example, going
// from {moSQLMonitor} to {moSQLMonitor, moTracelink} starts the trace client and leaves the other
// registration alone. While inactive the value is simply stored, and SetActive acts on it later.
void TCustomDASQLMonitor::SetOptions(TMonitorOptions value) {
  if (active_) {
    if (value.Contains(moSQLMonitor) != options_.Contains(moSQLMonitor)) {
      if (value.Contains(moSQLMonitor))
        RegisterSMClient();
      else
        UnRegisterSMClient();
    }
    if (value.Contains(moTracelink) != options_.Contains(moTracelink)) {
      if (value.Contains(moTracelink))
        StartTracelink();
      else
        FinishTracelink();
    }
  }
  // Assigned last because the comparisons above need the old set.
  options_ = value;
}

// Copies the values into the object the monitor owns; the caller keeps its own. A trace client
// that is already running is not updated, since StartTracelink is where the settings are handed
// over.
void TCustomDASQLMonitor::SetTracelinkOptions(TTracelinkOptions* value) { tracelink_options_->Assign(value); }

// The settings are handed over before Startup. An EAbort from Startup is swallowed and tracelink_
// stays set, so later events are still passed to the client; other exceptions reach the caller.
void TCustomDASQLMonitor::StartTracelink() {
  tracelink_ = &Tracelink();
  tracelink_->SetCaption(GetMonitorClass().GetCaption());
  tracelink_->SetHost(tracelink_options_->Host());
  tracelink_->SetPort(tracelink_options_->Port());
  tracelink_->SetReconnectTimeout(tracelink_options_->ReconnectTimeout());
  tracelink_->SetSendTimeout(tracelink_options_->SendTimeout());
  try {
    tracelink_->Startup();
  } catch (const platform::EAbort&) {
  }
}

// Clearing the pointer makes a second call harmless and makes SendTracelinkEvent return early.
void TCustomDASQLMonitor::FinishTracelink() {
  if (tracelink_ != nullptr) tracelink_->Finish();
  tracelink_ = nullptr;
}

// Does nothing if already registered or if another monitor is the active one. When the factory is
// absent, throws a standard exception or returns null, registered_ stays false and a later call
// can try again.
void TCustomDASQLMonitor::RegisterSMClient() {
  if (registered_ || GetMonitorClass().ActiveMonitor() != this) return;
  try {
    sm_client_ = CreateSMClient();
  } catch (const std::exception&) {
    sm_client_.reset();
  }
  if (!sm_client_) return;
  String name = dataaccess::GetApplicationTitle();
  // At design time the caption is added to the title, so a title of "Demo" with the caption
  // "DataAccess" registers as "Demo: DataAccess".
  if (ComponentState().Contains(platform::csDesigning)) name += u": " + GetMonitorClass().GetCaption();
  try {
    // The client receives this pointer along with the callback that uses it. A standard exception
    // here is swallowed: the client is kept and registered_ is set, so there is no new attempt
    // until UnRegisterSMClient has run.
    sm_client_->RegisterClient(platform::HandleOfObject(this), platform::StringToAnsi(name), this, &SMClientSignal);
  } catch (const std::exception&) {
  }
  registered_ = true;
}

void TCustomDASQLMonitor::UnRegisterSMClient() {
  sm_client_.reset();
  registered_ = false;
}

// Called back by the client with a new set of trace flags as bits. It replaces the whole set
// rather than adding to it, and the next Tracing() call already uses it.
void TCustomDASQLMonitor::SMClientSignal(TCustomDASQLMonitor* instance, uint16_t data) {
  instance->trace_flags_ = TDATraceFlags::FromInt(data);
}

// ---------------------------------------------------------------------------
// Object descriptions

TObject* TCustomDASQLMonitor::GetParent(TObject* obj) const {
  // Objects of type motOther are reported without a parent even if they are monitored.
  const IDAMonitoredObject* m = Monitored(obj);
  return m != nullptr && m->MonitorObjectType() != motOther ? m->MonitorParent() : nullptr;
}

// Null and unmonitored objects count as motOther. Any other result therefore proves that
// Monitored(obj) is not null, which TracedDebug and SendObjectEvent rely on.
TDAMonitorObjectType TCustomDASQLMonitor::GetObjectType(TObject* obj) const {
  const IDAMonitoredObject* m = Monitored(obj);
  return m != nullptr ? m->MonitorObjectType() : motOther;
}

// A named object is described by its name. An unnamed TQuery with id 42 becomes "TQuery
// ($0000002A)".
String TCustomDASQLMonitor::TTraced::Description() const {
  return !name.empty() ? name : class_name + u" ($" + Hex8(id) + u")";
}

// A null object gives a default TTraced, so callers can pass on an event that has no object.
TCustomDASQLMonitor::TTraced TCustomDASQLMonitor::Describe(TObject* obj) const {
  TTraced t;
  if (obj == nullptr) return t;
  t.id = platform::HandleOfObject(obj);
  t.name = NameOf(obj);
  t.class_name = obj->ClassName();
  t.type = GetObjectType(obj);
  return t;
}

// Empty unless moHandled is set. With it, Query1 (id 42) on Conn1 (id 7) gives " [Query1$0000002A;
// Conn1$00000007] ", including the outer spaces that separate it from the surrounding text.
String TCustomDASQLMonitor::Info(const TTraced& obj, const TTraced* connection) const {
  if (!options_.Contains(moHandled)) return {};
  String info = u" [" + obj.name + u"$" + Hex8(obj.id);
  if (connection != nullptr) info += u"; " + connection->name + u"$" + Hex8(connection->id);
  return info + u"] ";
}

String TCustomDASQLMonitor::ObjectInfo(TObject* obj) const {
  // Info makes the same test; making it here as well saves describing the objects for nothing.
  if (!options_.Contains(moHandled)) return {};
  TTraced t = Describe(obj);
  // For SQL objects and data sets the parent is shown as the connection. Other types are shown
  // alone, even if they have a parent.
  TObject* connection = t.type == motSQL || t.type == motDataSet ? GetParent(obj) : nullptr;
  if (connection == nullptr) return Info(t, nullptr);
  TTraced c = Describe(connection);
  return Info(t, &c);
}

String TCustomDASQLMonitor::ComponentDescription(TObject* obj) const { return Describe(obj).Description(); }

bool TCustomDASQLMonitor::TracedDebug(TObject* obj) const {
  TDAMonitorObjectType type = GetObjectType(obj);
  // The dereference relies on GetObjectType, which returns these two types just for objects that
  // implement the interface.
  return (type == motSQL || type == motDataSet) && Monitored(obj)->MonitorDebug();
}

// ---------------------------------------------------------------------------
// Event handlers

bool TCustomDASQLMonitor::Tracing(TDATraceFlag flag) {
  // Applies an activation that was put off during reading; otherwise this changes nothing, because
  // the value already equals active_. The flag test comes after it, so the first event can itself
  // bring the clients up.
  SetActive(streamed_active_);
  return active_ && trace_flags_.Contains(flag);
}

void TCustomDASQLMonitor::AddStatement(const String& text) {
  // The option alone is not enough: the client is null when its creation failed or another monitor
  // was active at registration.
  if (!options_.Contains(moSQLMonitor) || !sm_client_) return;
  AnsiString statement = platform::StringToAnsi(text);
  // The length is that of the converted ANSI text in bytes, which can differ from the length of
  // the UTF-16 source.
  sm_client_->AddStatement(statement, static_cast<int32_t>(statement.size()));
}

void TCustomDASQLMonitor::CallOnSQL(TObject* obj, const String& text, TDATraceFlag flag) {
  if (on_sql_) on_sql_(obj, text, flag);
}

// Shared by prepare, unprepare and execute. The trace client gets both the before and the after
// event, while OnSQL and the dialog get the before event alone.
void TCustomDASQLMonitor::InternalSQLEvent(TSQLKind kind, TObject* obj, const String& sql, const TParams* params,
                                           const String& caption, uint32_t& message_id, bool before_event) {
  // Unprepare has no flag of its own and follows tfQPrepare.
  TDATraceFlag flag = kind == TSQLKind::Execute ? tfQExecute : tfQPrepare;
  if (!Tracing(flag)) return;
  TMsgSQLParams sql_params;
  // The parameters are wanted in two forms: sql_params goes to the trace client as structured
  // data, and param_text is appended to the readable texts.
  String param_text = platform::TrimRight(GetMonitorClass().GetParams(params, sql_params));
  String info = ObjectInfo(obj);

  const char16_t* head = kind == TSQLKind::Prepare     ? u"SQL Prepare"
                         : kind == TSQLKind::Unprepare ? u"SQL Unprepare"
                                                       : u"SQL Execute";
  String text = head + info + u": " + sql;
  String com_text = text;
  // The caption appears just in the SQL monitor's text: with caption "Refresh" and no object info
  // it reads "SQL Execute [Refresh]: SELECT 1", while the trace client's description starts with
  // "SQL Execute: SELECT 1".
  if (kind == TSQLKind::Execute && !caption.empty()) com_text = head + (u" [" + caption + u"]") + info + u": " + sql;

  // Unprepare is written in whichever phase it arrives, the other kinds just before the event.
  // tfParams governs the parameter text here alone; the trace client and OnSQL receive parameters
  // regardless of it.
  if (before_event || kind == TSQLKind::Unprepare) {
    AddStatement(com_text);
    if (!param_text.empty() && trace_flags_.Contains(tfParams)) AddStatement(param_text);
  }
  if (options_.Contains(moTracelink)) {
    int32_t type = kind == TSQLKind::Prepare ? kEvPrepare : kind == TSQLKind::Unprepare ? kEvUnprepare : kEvExecute;
    SendObjectEvent(before_event, type, message_id, sql_params, sql, obj, text + u"\r\n" + param_text);
  }
  if (before_event) {
    // Execute hands OnSQL the bare SQL without a prefix, so a handler has to tell the kinds apart
    // by the flag and the text.
    String on_sql_text = kind == TSQLKind::Prepare     ? u"Prepare: " + sql
                         : kind == TSQLKind::Unprepare ? u"Unprepare: " + sql
                                                       : sql;
    if (!param_text.empty()) on_sql_text += u"\r\n" + param_text;
    CallOnSQL(obj, on_sql_text, flag);
  }
  // The dialog opens at run time for any statement unless moCustom is set. With moCustom, or at
  // design time, it opens just for SQL objects and data sets whose own debug setting is on.
  // moDialog is required in both cases.
  if (options_.Contains(moDialog) && before_event &&
      ((!options_.Contains(moCustom) && !ComponentState().Contains(platform::csDesigning)) || TracedDebug(obj))) {
    String debug_caption = kind == TSQLKind::Prepare     ? String(u"Prepare")
                           : kind == TSQLKind::Unprepare ? String(u"Unprepare")
                           : caption.empty()             ? String(u"Execute")
                                                         : caption;
    TDASQLMonitorClass::ShowDebug(obj, sql, debug_caption, params);
  }
}

void TCustomDASQLMonitor::InternalSQLExecute(TObject* obj, const String& sql, const TParams* params,
                                             const String& caption, uint32_t& message_id, bool before_event) {
  InternalSQLEvent(TSQLKind::Execute, obj, sql, params, caption, message_id, before_event);
}

// The text reads, for example, "Connect: user1@server1". The after event goes to the trace client
// alone, to close the event that the before call opened.
void TCustomDASQLMonitor::InternalConnect(TObject* connection, bool connect, uint32_t& message_id,
                                          bool before_event) {
  if (!Tracing(tfConnect)) return;
  String text = (connect ? u"Connect: " : u"Disconnect: ") + UserAtServer(connection) + ObjectInfo(connection);
  if (before_event) AddStatement(text);
  if (options_.Contains(moTracelink)) {
    String sql;
    // For a connect, the event's SQL field carries the user name and server on two lines; for a
    // disconnect it stays empty.
    if (connect) {
      const IDAMonitoredObject* m = Monitored(connection);
      sql = platform::Format(u"Username=%s\r\nServer=%s", {m != nullptr ? m->MonitorUsername() : String(),
                                                           m != nullptr ? m->MonitorServer() : String()});
    }
    SendObjectEvent(before_event, connect ? kEvConnect : kEvDisconnect, message_id, {}, sql, connection, text);
  }
  if (before_event) CallOnSQL(connection, text, tfConnect);
}

void TCustomDASQLMonitor::TransactionEvent(const char16_t* head, int32_t event_type, TObject* obj,
                                           uint32_t& message_id, bool before_event) {
  if (!Tracing(tfTransact)) return;
  String text = head;
  // The user and server are added when the transaction event comes from a connection itself; other
  // objects are identified through ObjectInfo, if moHandled is on.
  if (GetObjectType(obj) == motConnection) text += UserAtServer(obj);
  text += ObjectInfo(obj);
  if (before_event) AddStatement(text);
  if (options_.Contains(moTracelink))
    SendObjectEvent(before_event, event_type, message_id, {}, String(), obj, text);
  if (before_event) CallOnSQL(obj, text, tfTransact);
}

void TCustomDASQLMonitor::InternalTRStart(TObject* obj, uint32_t& message_id, bool before_event) {
  TransactionEvent(u"Start: ", kEvStart, obj, message_id, before_event);
}

void TCustomDASQLMonitor::InternalTRCommit(TObject* obj, uint32_t& message_id, bool before_event) {
  TransactionEvent(u"Commit: ", kEvCommit, obj, message_id, before_event);
}

void TCustomDASQLMonitor::InternalTRRollback(TObject* obj, uint32_t& message_id, bool before_event) {
  TransactionEvent(u"Rollback: ", kEvRollback, obj, message_id, before_event);
}

// There is no before_event test around AddStatement and CallOnSQL, so they run for each call, in
// either phase. The phase matters just to the trace client.
void TCustomDASQLMonitor::InternalSavepoint(const char16_t* head, TObject* obj, const String& savepoint,
                                            uint32_t& message_id, bool before_event) {
  if (!Tracing(tfTransact)) return;
  String text = head + savepoint + u" " + ObjectInfo(obj);
  AddStatement(text);
  if (options_.Contains(moTracelink))
    SendObjectEvent(before_event, kEvSavepoint, message_id, {}, String(), obj, text);
  CallOnSQL(obj, text, tfTransact);
}

// Retaining variants reuse the plain commit and rollback event types; the description is what
// marks them as retaining.
void TCustomDASQLMonitor::InternalRetaining(bool commit, TObject* obj, uint32_t& message_id, bool before_event) {
  if (!Tracing(tfTransact)) return;
  String text = (commit ? u"CommitRetaining: " : u"RollbackRetaining: ") + ObjectInfo(obj);
  if (before_event) AddStatement(text);
  if (options_.Contains(moTracelink))
    SendObjectEvent(before_event, commit ? kEvCommit : kEvRollback, message_id, {}, String(), obj, text);
  if (before_event) CallOnSQL(obj, text, tfTransact);
}

// An error is sent as a lone end event with no start and no object, marked as failed. ErrorText
// holds the bare message, while the description and the other outputs carry the "Error: " prefix.
void TCustomDASQLMonitor::InternalError(const dataaccess::EDAError& e) {
  if (!Tracing(tfError)) return;
  String text = u"Error: " + e.Message();
  AddStatement(text);
  if (options_.Contains(moTracelink)) {
    uint32_t message_id = 0;  // the end event takes the latest id issued
    SendTracelinkEvent(false, kEvMessage, message_id, e.Message(), true, {}, String(), nullptr, nullptr, 0, text);
  }
  CallOnSQL(e.Component(), text, tfError);
}

void TCustomDASQLMonitor::InternalCustomMessage(TObject* obj, const String& msg) {
  if (!Tracing(tfMisc)) return;
  String text = msg + ObjectInfo(obj);
  AddStatement(text);
  if (options_.Contains(moTracelink)) SendObjectEventPair(kEvMessage, obj, text);
  CallOnSQL(obj, text, tfMisc);
}

void TCustomDASQLMonitor::InternalObjectDestroyed(TObject* obj) {
  if (!Tracing(tfObjDestroy)) return;
  String text = u"Object destroyed: " + ComponentDescription(obj);
  AddStatement(text);
  if (options_.Contains(moTracelink)) SendObjectEventPair(kEvObjectDestroyed, obj, text);
  CallOnSQL(obj, text, tfObjDestroy);
}

// TTraced is filled by hand because a pool is not a TObject, and for the same reason OnSQL
// receives a null object. The pool itself must not be null, as it is dereferenced for its class
// name. Its name stays empty, so it is described by class and id.
void TCustomDASQLMonitor::InternalPoolMessage(dataaccess::TCRConnectionPool* pool, const String& msg,
                                              bool with_count, bool with_params) {
  if (!Tracing(tfPool)) return;
  TTraced traced;
  traced.id = platform::HandleOf(pool);
  traced.class_name = CxxClassName(typeid(*pool));
  traced.type = motPool;
  String text = msg;
  if (with_count) {
    // Just local pools can report a count; any other pool is reported with 0 connections.
    auto* local = dynamic_cast<dataaccess::TCRLocalConnectionPool*>(pool);
    text += platform::Format(u". Pool has %d connection(s)", {local != nullptr ? local->PooledConnectionsCount() : 0});
  }
  text += Info(traced, nullptr);
  AddStatement(text);
  if (options_.Contains(moTracelink)) {
    // Declared outside the if because parent points to it and is still used by both sends below.
    TTraced manager;
    const TTraced* parent = nullptr;
    if (pool->Manager() != nullptr) {
      manager.id = platform::HandleOf(pool->Manager());
      manager.class_name = CxxClassName(typeid(*pool->Manager()));
      manager.type = motPool;
      parent = &manager;
    }
    String sql = with_params ? pool->ConnectionParameters().AsString() : String();
    // The start event writes its id here and the end event reads it, which ties the two together.
    uint32_t message_id = 0;
    SendTracelinkEvent(true, kEvPool, message_id, String(), false, {}, sql, &traced, parent, 0, text);
    SendTracelinkEvent(false, kEvPool, message_id, String(), false, {}, sql, &traced, parent, 0, text);
  }
  CallOnSQL(nullptr, text, tfPool);
}

// ---------------------------------------------------------------------------
// Trace events

void TCustomDASQLMonitor::SendObjectEvent(bool before_event, int32_t event_type, uint32_t& message_id,
                                          const TMsgSQLParams& sql_params, const String& sql, TObject* obj,
                                          const String& description) {
  TTraced traced;
  TTraced parent;
  bool has_parent = false;
  int32_t rows_affected = 0;
  // The object and its parent are described in the start event alone; the end event is matched by
  // its id. A destroyed object is sent without its parent, so GetParent is not called on it.
  if (before_event && obj != nullptr) {
    traced = Describe(obj);
    if (event_type != kEvObjectDestroyed) {
      if (TObject* p = GetParent(obj)) {
        parent = Describe(p);
        has_parent = true;
      }
    }
  }
  // The number of affected rows is read after the execute, and just from SQL objects and data
  // sets; other events report 0.
  if (!before_event && event_type == kEvExecute && obj != nullptr) {
    TDAMonitorObjectType type = GetObjectType(obj);
    if (type == motSQL || type == motDataSet) rows_affected = Monitored(obj)->MonitorRowsAffected();
  }
  SendTracelinkEvent(before_event, event_type, message_id, String(), false, sql_params, sql,
                     before_event && obj != nullptr ? &traced : nullptr, has_parent ? &parent : nullptr,
                     rows_affected, description);
}

// For events without duration: start and end are sent back to back, sharing a local id, so the
// caller needs no message_id.
void TCustomDASQLMonitor::SendObjectEventPair(int32_t event_type, TObject* obj, const String& description) {
  uint32_t message_id = 0;
  SendObjectEvent(true, event_type, message_id, {}, String(), obj, description);
  SendObjectEvent(false, event_type, message_id, {}, String(), obj, description);
}

void TCustomDASQLMonitor::SendTracelinkEvent(bool before_event, int32_t event_type, uint32_t& message_id,
                                             const String& error_text, bool failed, const TMsgSQLParams& sql_params,
                                             const String& sql, const TTraced* obj, const TTraced* parent,
                                             int32_t rows_affected, const String& description) {
  // No client was started, or it has been finished. message_id is left untouched.
  if (tracelink_ == nullptr) return;
  TMonitorEvent event;
  event.EventID = message_id;
  event.EventType = event_type;
  if (before_event && obj != nullptr) {
    event.ObjectID = obj->id;
    event.ObjectName = obj->Description();
    event.ObjectType = obj->type;
    event.ObjectTypeName = obj->class_name;
    if (parent != nullptr) {
      event.ParentID = parent->id;
      event.ParentName = parent->Description();
      event.ParentType = parent->type;
      event.ParentTypeName = parent->class_name;
    }
  }
  event.Description = description;
  event.SQL = sql;
  event.Params = sql_params;
  event.Failed = failed;
  event.ErrorText = error_text;
  event.RowsAffected = rows_affected;
  // Runs for start and end events alike, so the procedure should be quick; with none installed the
  // call stack keeps its default value.
  if (TDASQLMonitorCallStackProc proc = g_call_stack_proc.load()) proc(event.CallStack);
  try {
    if (before_event) {
      tracelink_->SendEventStart(event);
      // Hands the id set during SendEventStart back through the reference, for the caller to pass
      // in with the matching end event. If the send is aborted, this line is skipped and the
      // caller keeps its old value.
      message_id = event.EventID;
    } else {
      tracelink_->SendEventEnd(event);
    }
  } catch (const platform::EAbort&) {
  }
}

}  // namespace uni
