// The SQL monitor. Data-access components report what they do (prepare,
// execute, connect, transaction steps, errors, pool activity) to the
// class-level hooks of the monitor class their connection names
// (TDASQLMonitorClass). The hooks do nothing unless the class has an active
// monitor component; that component formats each event as text and routes
// it, as its options say, to the debug hook, to the SQL-monitor program's
// client (ISMClient), to the trace client (tracelink_client.h) and to its
// OnSQL event. Most hooks are called twice per operation, before and after
// it, with a message id that carries the trace event id from the first call
// to the second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataaccess/components/tracelink_messages.h"
#include "platform/classes/component.h"
#include "platform/classes/persistent.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"

namespace platform {
class TParam;
class TParams;
}  // namespace platform

namespace dataaccess {
class EDAError;
class TCRConnectionPool;
}  // namespace dataaccess

namespace uni {

class TCustomDASQLMonitor;
class TTracelink;

enum TDATraceFlag : uint8_t {
  tfQPrepare,
  tfQExecute,
  tfQFetch,
  tfError,
  tfStmt,
  tfConnect,
  tfTransact,
  tfBlob,
  tfService,
  tfMisc,
  tfParams,
  tfObjDestroy,
  tfPool,
};
PLATFORM_TYPEINFO(TDATraceFlag);
using TDATraceFlags = platform::Set<TDATraceFlag>;
PLATFORM_TYPEINFO(TDATraceFlags);
inline constexpr TDATraceFlags kDefaultTraceFlags = {tfQPrepare, tfQExecute, tfError, tfConnect,
                                                     tfTransact, tfMisc,     tfParams};

enum TMonitorOption : uint8_t { moDialog, moSQLMonitor, moTracelink, moCustom, moHandled };
PLATFORM_TYPEINFO(TMonitorOption);
using TMonitorOptions = platform::Set<TMonitorOption>;
PLATFORM_TYPEINFO(TMonitorOptions);
inline constexpr TMonitorOptions kDefaultMonitorOptions = {moDialog, moSQLMonitor, moTracelink, moCustom};

// (Sender: the traced object, Text, Flag).
using TOnSQLEvent = platform::Event<void(platform::TObject* sender, const String& text, TDATraceFlag flag)>;
PLATFORM_TYPEINFO(TOnSQLEvent);

// The ObjectType of trace events.
enum TDAMonitorObjectType : int32_t {
  motOther = 0,
  motConnection = 1,
  motTransaction = 2,
  motSQL = 3,
  motDataSet = 4,
  motPool = 5,  // a pool or a pool manager
};

// What the monitor reads of a traced object besides its class and component
// name. Connections, transactions, SQL commands and datasets implement it;
// any other object is of type motOther with no parent. (Pools are reported
// through their own hook.)
class IDAMonitoredObject {
 public:
  virtual ~IDAMonitoredObject() = default;
  [[nodiscard]] virtual TDAMonitorObjectType MonitorObjectType() const = 0;
  // A transaction's default connection, an SQL command's or dataset's
  // connection; nullptr when none.
  [[nodiscard]] virtual platform::TObject* MonitorParent() const { return nullptr; }
  // A connection's user name and server.
  [[nodiscard]] virtual String MonitorUsername() const { return {}; }
  [[nodiscard]] virtual String MonitorServer() const { return {}; }
  // An SQL command's or dataset's rows affected and Debug property.
  [[nodiscard]] virtual int32_t MonitorRowsAffected() const { return 0; }
  [[nodiscard]] virtual bool MonitorDebug() const { return false; }
};

// The client interface of the external SQL-monitor program. Its transport
// (a COM server) does not exist on this platform: a client is made only by
// an installed factory (SetSMClientFactory), so without one that output is
// silent.
class ISMClient {
 public:
  // Called by the program with the trace flags it wants (16 bits).
  using TSignalProc = void (*)(TCustomDASQLMonitor* instance, uint16_t data);

  virtual ~ISMClient() = default;
  virtual void RegisterClient(int32_t id, const AnsiString& name, TCustomDASQLMonitor* instance,
                              TSignalProc signal_proc) = 0;
  virtual void AddStatement(const AnsiString& statement, int32_t length) = 0;
};
// Makes a client, or answers nullptr (or raises) when the program is absent.
using TSMClientFactory = std::function<std::unique_ptr<ISMClient>()>;
void SetSMClientFactory(TSMClientFactory factory);

// The debug-dialog hook (Obj, SQL, Caption, Params) and the call-stack hook;
// nothing in the system installs them.
using TDASQLMonitorDebugProc = void (*)(platform::TObject* obj, const String& sql, const String& caption,
                                        const platform::TParams* params);
void SetDASQLMonitorDebugProc(TDASQLMonitorDebugProc proc);
using TDASQLMonitorCallStackProc = void (*)(std::vector<String>& call_stack);
void SetDASQLMonitorCallStackProc(TDASQLMonitorCallStackProc proc);

class TTracelinkOptions : public platform::TPersistent {
  PLATFORM_CLASS(TTracelinkOptions, TPersistent)

 public:
  TTracelinkOptions() = default;

  // Empty means "localhost".
  [[nodiscard]] const String& Host() const { return host_; }
  void SetHost(const String& value) { host_ = value; }
  [[nodiscard]] uint32_t Port() const { return port_; }
  void SetPort(uint32_t value) { port_ = value; }
  // Milliseconds.
  [[nodiscard]] uint32_t ReconnectTimeout() const { return reconnect_timeout_; }
  void SetReconnectTimeout(uint32_t value) { reconnect_timeout_ = value; }
  [[nodiscard]] uint32_t SendTimeout() const { return send_timeout_; }
  void SetSendTimeout(uint32_t value) { send_timeout_ = value; }

 protected:
  // Copies the four values into another TTracelinkOptions.
  void AssignTo(platform::TPersistent* dest) override;

 private:
  String host_;
  uint32_t port_ = 1000;
  uint32_t reconnect_timeout_ = 5000;
  uint32_t send_timeout_ = 1000;
};

// A monitor class (the class reference a connection names): the hooks every
// component calls, dispatched to the class's active monitor. Without one,
// prepare, unprepare and execute still call the debug hook on the before
// call; every other hook does nothing.
class TDASQLMonitorClass {
 public:
  virtual ~TDASQLMonitorClass() = default;

  // The instance that receives the events; the base class has none.
  [[nodiscard]] virtual TCustomDASQLMonitor* ActiveMonitor() const { return nullptr; }
  [[nodiscard]] bool HasMonitor() const { return ActiveMonitor() != nullptr; }
  // "DataAccess".
  [[nodiscard]] virtual String GetCaption() const;

  // Parameter texts (GetParam: ":name(DataType,ParamType)=Value").
  [[nodiscard]] virtual String GetParamDataType(const platform::TParam* param) const;
  [[nodiscard]] virtual String GetParamParamType(const platform::TParam* param) const;
  [[nodiscard]] virtual String GetParamValue(const platform::TParam* param) const;
  String GetParam(const platform::TParam* param, TMsgSQLParam& sql_param) const;
  // Each parameter's text followed by " \r\n"; "" for no list.
  String GetParams(const platform::TParams* params, TMsgSQLParams& sql_params) const;
  [[nodiscard]] String GetParams(const platform::TParams* params) const;
  // Calls the debug hook when one is installed.
  static void ShowDebug(platform::TObject* obj, const String& sql, const String& caption,
                        const platform::TParams* params);

  // The hooks. message_id: 0 before the first call; the before call sets
  // it, the after call passes it back.
  void SQLPrepare(platform::TObject* obj, const String& sql, const platform::TParams* params, uint32_t& message_id,
                  bool before_event) const;
  void SQLUnprepare(platform::TObject* obj, const String& sql, const platform::TParams* params,
                    uint32_t& message_id, bool before_event) const;
  void SQLExecute(platform::TObject* obj, const String& sql, const platform::TParams* params, const String& caption,
                  uint32_t& message_id, bool before_event) const;
  void DBConnect(platform::TObject* connection, uint32_t& message_id, bool before_event) const;
  void DBDisconnect(platform::TObject* connection, uint32_t& message_id, bool before_event) const;
  virtual void TRStart(platform::TObject* obj, uint32_t& message_id, bool before_event) const;
  virtual void TRCommit(platform::TObject* obj, uint32_t& message_id, bool before_event) const;
  virtual void TRRollback(platform::TObject* obj, uint32_t& message_id, bool before_event) const;
  void TRSavepoint(platform::TObject* obj, const String& savepoint, uint32_t& message_id, bool before_event) const;
  void TRRollbackToSavepoint(platform::TObject* obj, const String& savepoint, uint32_t& message_id,
                             bool before_event) const;
  void TRReleaseSavepoint(platform::TObject* obj, const String& savepoint, uint32_t& message_id,
                          bool before_event) const;
  void TRCommitRetaining(platform::TObject* obj, uint32_t& message_id, bool before_event) const;
  void TRRollbackRetaining(platform::TObject* obj, uint32_t& message_id, bool before_event) const;
  void DBError(const dataaccess::EDAError& e) const;
  void CustomMessage(platform::TObject* obj, const String& msg) const;
  void ObjectDestroyed(platform::TObject* obj) const;
  // With the pool's idle count and its parameters' text as the trace SQL.
  void PoolMessage(dataaccess::TCRConnectionPool* pool, const String& msg, bool with_count, bool with_params) const;
};

class TCustomDASQLMonitor : public platform::TComponent {
  PLATFORM_CLASS(TCustomDASQLMonitor, TComponent)

 public:
  // Active unless the owner is being loaded (then Loaded activates it).
  explicit TCustomDASQLMonitor(TComponent* owner);
  ~TCustomDASQLMonitor() override;

  // The base class, which never traces.
  [[nodiscard]] static const TDASQLMonitorClass& MonitorClass();
  // The class of this instance.
  [[nodiscard]] virtual const TDASQLMonitorClass& GetMonitorClass() const { return MonitorClass(); }

  [[nodiscard]] bool Active() const { return active_; }
  // While the component is read, only remembered until Loaded.
  void SetActive(bool value);
  [[nodiscard]] TDATraceFlags TraceFlags() const { return trace_flags_; }
  void SetTraceFlags(TDATraceFlags value) { trace_flags_ = value; }
  [[nodiscard]] TMonitorOptions Options() const { return options_; }
  void SetOptions(TMonitorOptions value);
  [[nodiscard]] TTracelinkOptions* TracelinkOptions() const { return tracelink_options_.get(); }
  // Copies the values.
  void SetTracelinkOptions(TTracelinkOptions* value);
  [[nodiscard]] const TOnSQLEvent& OnSQL() const { return on_sql_; }
  void SetOnSQL(const TOnSQLEvent& value) { on_sql_ = value; }

  void Loaded() override;

  // The traced object's parent and kind (IDAMonitoredObject).
  [[nodiscard]] virtual platform::TObject* GetParent(platform::TObject* obj) const;
  [[nodiscard]] virtual TDAMonitorObjectType GetObjectType(platform::TObject* obj) const;

  // " [name$XXXXXXXX; connection$XXXXXXXX] " with moHandled, else "".
  [[nodiscard]] String ObjectInfo(platform::TObject* obj) const;
  // The component's name, else "ClassName ($XXXXXXXX)".
  [[nodiscard]] String ComponentDescription(platform::TObject* obj) const;

 protected:
  // For descendants that finish their own construction before activating
  // (ActivateOnCreate at the end of their constructor).
  TCustomDASQLMonitor(TComponent* owner, bool defer_activation);
  void ActivateOnCreate();

  virtual void RegisterSMClient();
  virtual void UnRegisterSMClient();

  // The instance handlers behind the class hooks.
  enum class TSQLKind { Prepare, Unprepare, Execute };
  void InternalSQLEvent(TSQLKind kind, platform::TObject* obj, const String& sql, const platform::TParams* params,
                        const String& caption, uint32_t& message_id, bool before_event);
  virtual void InternalSQLExecute(platform::TObject* obj, const String& sql, const platform::TParams* params,
                                  const String& caption, uint32_t& message_id, bool before_event);
  virtual void InternalTRStart(platform::TObject* obj, uint32_t& message_id, bool before_event);
  virtual void InternalTRCommit(platform::TObject* obj, uint32_t& message_id, bool before_event);
  virtual void InternalTRRollback(platform::TObject* obj, uint32_t& message_id, bool before_event);
  void InternalConnect(platform::TObject* connection, bool connect, uint32_t& message_id, bool before_event);
  // Savepoint texts: "Savepoint ", "Rollback to savepoint ", "Release savepoint ".
  void InternalSavepoint(const char16_t* head, platform::TObject* obj, const String& savepoint,
                         uint32_t& message_id, bool before_event);
  void InternalRetaining(bool commit, platform::TObject* obj, uint32_t& message_id, bool before_event);
  void InternalError(const dataaccess::EDAError& e);
  void InternalCustomMessage(platform::TObject* obj, const String& msg);
  void InternalObjectDestroyed(platform::TObject* obj);
  void InternalPoolMessage(dataaccess::TCRConnectionPool* pool, const String& msg, bool with_count,
                           bool with_params);

 private:
  friend class TDASQLMonitorClass;

  // A traced object as texts and events show it: its identity (a handle),
  // component name ("" for others), class name and kind.
  struct TTraced {
    int32_t id = 0;
    String name;
    String class_name;
    TDAMonitorObjectType type = motOther;
    [[nodiscard]] String Description() const;
  };
  [[nodiscard]] TTraced Describe(platform::TObject* obj) const;
  [[nodiscard]] String Info(const TTraced& obj, const TTraced* connection) const;

  static void SMClientSignal(TCustomDASQLMonitor* instance, uint16_t data);

  // Applies the remembered Active value and answers whether `flag` is traced.
  bool Tracing(TDATraceFlag flag);
  // A statement for the SQL-monitor client (in the ANSI code page).
  void AddStatement(const String& text);
  void CallOnSQL(platform::TObject* obj, const String& text, TDATraceFlag flag);
  void TransactionEvent(const char16_t* head, int32_t event_type, platform::TObject* obj, uint32_t& message_id,
                        bool before_event);
  // A trace event about `obj` (with its parent, except for a destroyed
  // object; rows affected at the end of an execute).
  void SendObjectEvent(bool before_event, int32_t event_type, uint32_t& message_id, const TMsgSQLParams& sql_params,
                       const String& sql, platform::TObject* obj, const String& description);
  // Before and after events in a row, for the hooks called once.
  void SendObjectEventPair(int32_t event_type, platform::TObject* obj, const String& description);
  // The object fields are filled on the before call only.
  void SendTracelinkEvent(bool before_event, int32_t event_type, uint32_t& message_id, const String& error_text,
                          bool failed, const TMsgSQLParams& sql_params, const String& sql, const TTraced* obj,
                          const TTraced* parent, int32_t rows_affected, const String& description);
  void StartTracelink();
  void FinishTracelink();
  [[nodiscard]] bool TracedDebug(platform::TObject* obj) const;

  bool active_ = false;
  TDATraceFlags trace_flags_ = kDefaultTraceFlags;
  TMonitorOptions options_ = kDefaultMonitorOptions;
  bool streamed_active_ = true;
  bool registered_ = false;
  std::unique_ptr<ISMClient> sm_client_;
  TTracelink* tracelink_ = nullptr;  // the process's client; not owned
  std::unique_ptr<TTracelinkOptions> tracelink_options_;
  TOnSQLEvent on_sql_;
};

}  // namespace uni
