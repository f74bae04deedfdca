// TCRTransaction, the driver-level transaction: the connections it spans,
// whether it is active, its isolation level and read-only flag, and start,
// commit, rollback, their retaining forms and savepoints. Every driver
// connection owns one for itself; a driver supplies the statements.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "platform/core/variant.h"

namespace platform {
class Exception;
class TObject;
}  // namespace platform

namespace dataaccess {

using platform::String;
using platform::Variant;

class TCRConnection;

enum TCRIsolationLevel : uint8_t {
  ilReadCommitted,
  ilReadUnCommitted,
  ilRepeatableRead,
  ilIsolated,
  ilSnapshot,
  ilCustom,
};

// The transaction component's default close action.
enum TCRTransactionAction : uint8_t { taCommit, taRollback };

using TCRErrorProc = std::function<void(platform::Exception& e, bool& fail)>;
// Not owning.
using TCRConnections = std::vector<TCRConnection*>;

class TCRTransaction {
 public:
  TCRTransaction();
  TCRTransaction(const TCRTransaction&) = delete;
  TCRTransaction& operator=(const TCRTransaction&) = delete;
  virtual ~TCRTransaction();

  // True when the connection was appended (not listed before).
  virtual bool AddConnection(TCRConnection* connection);
  // True when the connection was listed.
  virtual bool RemoveConnection(TCRConnection* connection);
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  virtual bool GetProp(TCRPropId prop, Variant& value);
  [[nodiscard]] virtual bool GetInTransaction() { return active_; }
  // A driver may ask the server.
  [[nodiscard]] virtual bool DetectInTransaction(bool can_activate) { return GetInTransaction(); }
  // Mirrors another transaction's state; the transaction is then not native.
  virtual void AssignConnect(TCRTransaction* source);
  // A driver supplies these three (internal error on the base).
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  // "Operation is not supported by the database" on the base.
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  // Inactive without talking to the server.
  virtual void Reset() { active_ = false; }
  [[nodiscard]] virtual bool CanRestoreAfterFailover() { return false; }

  // "Can't perform operation on active transaction".
  void CheckInactive();
  // "Can't perform operation on inactive transaction".
  void CheckActive();

  [[nodiscard]] const TCRConnections& Connections() const { return connections_; }
  [[nodiscard]] TCRIsolationLevel IsolationLevel() const { return isolation_level_; }
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  [[nodiscard]] bool NativeTransaction() const { return native_transaction_; }
  // The owning transaction component; not owned.
  [[nodiscard]] platform::TObject* Component() const { return component_; }
  void SetComponent(platform::TObject* value) { component_ = value; }

  TCRErrorProc OnError;

 protected:
  bool active_ = false;
  platform::TObject* component_ = nullptr;
  TCRConnections connections_;
  TCRIsolationLevel isolation_level_ = ilReadCommitted;
  bool read_only_ = false;
  bool native_transaction_ = true;
};

}  // namespace dataaccess
