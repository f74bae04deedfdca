// TCRConnection, the abstract driver connection: credentials and server
// name, options that travel as property identifiers, validity, its own
// transaction object, the pooling bookkeeping, and the error-and-reconnect
// handler through which a driver reports a server or network failure. A
// driver (the PostgreSQL connection) derives from it; the connection
// component creates and drives it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "dataaccess/common/cr_error.h"
#include "dataaccess/common/cr_props.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::Variant;

class TCRConnectionPool;
class TCRIOHandler;
class TCRTransaction;
class THttpOptions;

// Asked after a driver error: may clear Fail, ask for a reconnect (and a
// re-execution of the interrupted operation with its cause). Called again
// after each failed reconnect attempt, with Reconnect already True.
using TErrorProc = std::function<void(platform::Exception& e, bool& fail, bool& reconnect, bool& reexecute,
                                      int reconnect_attempt, TConnLostCause& conn_lost_cause)>;
using TReconnectProc = std::function<void()>;

class TCRConnection {
 public:
  static constexpr int kMaxReconnectAttempts = 5;
  // The pause before the second, third... reconnect.
  static constexpr int kReconnectPausesMs[kMaxReconnectAttempts - 1] = {500, 1000, 2000, 4000};
  // No reconnect starts later than this after the error: attempts that each
  // wait for a connection time-out (a host that does not answer) end early.
  static constexpr int kReconnectTimeLimitMs = 15000;

  TCRConnection();
  // A driver's destructor disconnects; the base cannot call it for it.
  virtual ~TCRConnection();
  TCRConnection(const TCRConnection&) = delete;
  TCRConnection& operator=(const TCRConnection&) = delete;

  // Distributed transactions: the base raises "MS DTC transactions not
  // supported".
  virtual void Enlist(TCRTransaction* transaction);
  virtual void UnEnlist(TCRTransaction* transaction);
  // The error-and-reconnect loop. Fail keeps what OnError stored. May raise
  // EFailOver after a successful reconnect that OnError wants re-executed.
  // At most kMaxReconnectAttempts reconnects, the later ones after the
  // pauses of kReconnectPausesMs, none after kReconnectTimeLimitMs.
  virtual void DoError(platform::Exception& e, bool& fail);
  // The connection's own transaction object, of the driver's class.
  [[nodiscard]] virtual std::unique_ptr<TCRTransaction> CreateInternalTransaction() = 0;
  // Base: stamps the connection time and marks the connection valid; a
  // driver opens its server connection first and calls this last.
  virtual void Connect(const String& connect_string);
  virtual void Disconnect() = 0;
  // Copies server, user name, password, the BCD options, OnError and the
  // I/O handler.
  virtual void Assign(const TCRConnection& source);
  virtual void AssignConnect(TCRConnection* source) = 0;
  virtual void SetUsername(const String& value) { username_ = value; }
  virtual void SetPassword(const String& value) { password_ = value; }
  // Probes the server connection, updates IsValid and returns it.
  virtual bool CheckIsValid() = 0;
  // Hands the connection back to its pool (an internal error for an
  // unpooled one) after clearing OnError and the component. The caller must
  // not touch the connection afterwards.
  virtual void ReturnToPool();
  virtual String GetServerVersion() = 0;
  virtual String GetServerVersionFull() = 0;
  virtual String GetClientVersion() = 0;
  virtual bool CanChangeDatabase() { return true; }
  // An identifier no class of the chain handles raises an assertion failure
  // whose text is the identifier.
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  virtual bool GetProp(TCRPropId prop, Variant& value);

  [[nodiscard]] bool GetConnected() const { return connected_; }
  // Made with CreateInternalTransaction on first use; lists this connection.
  [[nodiscard]] TCRTransaction* GetInternalTransaction();
  // True connects with an empty connect string, False disconnects.
  void SetConnected(bool value);
  void SetServer(const String& value) { server_ = value; }
  [[nodiscard]] const String& GetServer() const { return server_; }
  [[nodiscard]] const String& GetUsername() const { return username_; }
  [[nodiscard]] const String& GetPassword() const { return password_; }

  // A pluggable transport component; not owned.
  [[nodiscard]] TCRIOHandler* IOHandler() const { return io_handler_; }
  void SetIOHandler(TCRIOHandler* value) { io_handler_ = value; }
  [[nodiscard]] THttpOptions* HttpOptions() const { return http_options_.get(); }
  // Copies `value` into the connection's own options.
  void SetHttpOptions(THttpOptions* value);

  [[nodiscard]] bool IsValid() const { return is_valid_; }
  void SetIsValid(bool value) { is_valid_ = value; }
  [[nodiscard]] bool NativeConnection() const { return native_connection_; }
  // Millisecond tick count taken when the server connection was opened.
  [[nodiscard]] uint32_t ConnectionTime() const { return connection_time_; }
  [[nodiscard]] bool Reconnected() const { return reconnected_; }
  // The pool that owns the connection while it is handed out; nullptr for
  // an unpooled connection (and while it sits idle in a pool).
  [[nodiscard]] TCRConnectionPool* Pool() const { return pool_; }
  void SetPool(TCRConnectionPool* value) { pool_ = value; }
  [[nodiscard]] int32_t PoolVersion() const { return pool_version_; }
  void SetPoolVersion(int32_t value) { pool_version_ = value; }
  // The data-access component using the connection; not owned.
  [[nodiscard]] platform::TObject* Component() const { return component_; }
  void SetComponent(platform::TObject* component) { component_ = component; }
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  [[nodiscard]] bool ConvertEOL() const { return convert_eol_; }
  [[nodiscard]] bool DisconnectedMode() const { return disconnected_mode_; }
  [[nodiscard]] bool EnableBCD() const { return enable_bcd_; }
  [[nodiscard]] bool EnableFMTBCD() const { return enable_fmt_bcd_; }
  // The record store's TSortType handed to record sets for local sorting.
  [[nodiscard]] uint8_t DefaultSortType() const { return default_sort_type_; }

  TErrorProc OnError;
  TReconnectProc OnReconnectError;
  TReconnectProc OnReconnectSuccess;

 protected:
  uint32_t connection_time_ = 0;
  bool connected_ = false;
  bool native_connection_ = true;
  String username_, password_, server_;
  bool auto_commit_ = false;
  bool convert_eol_ = false;
  bool is_valid_ = true;
  TCRConnectionPool* pool_ = nullptr;
  int32_t pool_version_ = 0;
  platform::TObject* component_ = nullptr;
  bool disconnected_mode_ = false;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  bool in_process_error_ = false;
  bool reconnected_ = false;
  uint8_t default_sort_type_ = 0;  // the record store's TSortType
  TCRIOHandler* io_handler_ = nullptr;
  std::unique_ptr<THttpOptions> http_options_;

 private:
  // Waits before reconnect `attempt` (from 1); false when the application
  // ends meanwhile or the reconnect would start after the time limit
  // counted from `start`.
  bool PauseBeforeReconnect(int attempt, std::chrono::steady_clock::time_point start);

  std::unique_ptr<TCRTransaction> internal_transaction_;
};

}  // namespace dataaccess
