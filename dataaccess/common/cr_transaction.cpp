/*
 * Keeps the driver-independent state of a transaction: its connections, the active flag, the
 * isolation level and the read-only flag. The base sends nothing to a server. Starting, committing
 * and rolling back are internal errors here until a driver overrides them, and the retaining and
 * savepoint calls raise a not-supported exception. CheckActive and CheckInactive raise when the
 * current state does not suit an operation.
 */
#include "dataaccess/common/cr_transaction.h"

#include <algorithm>

#include "dataaccess/common/assert_internal.h"
#include "platform/core/exception.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";

[[noreturn]] void NotSupported() { throw platform::Exception(u"Operation is not supported by the database"); }

}  // namespace

TCRTransaction::TCRTransaction() = default;

TCRTransaction::~TCRTransaction() = default;

// The search keeps each pointer in the list once, so a single RemoveConnection is enough to take a
// connection out.
bool TCRTransaction::AddConnection(TCRConnection* connection) {
  if (std::find(connections_.begin(), connections_.end(), connection) != connections_.end()) return false;
  connections_.push_back(connection);
  return true;
}

bool TCRTransaction::RemoveConnection(TCRConnection* connection) {
  auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return false;
  connections_.erase(it);
  return true;
}

bool TCRTransaction::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::IsolationLevel: isolation_level_ = static_cast<TCRIsolationLevel>(value.AsInteger()); return true;
    case prop::ReadOnly: read_only_ = value.AsBoolean(); return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

bool TCRTransaction::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::IsolationLevel: value = static_cast<int>(isolation_level_); return true;
    case prop::ReadOnly: value = read_only_; return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

// Copies the active flag as it is at this moment; a later start or commit on the source does not
// reach this transaction.
void TCRTransaction::AssignConnect(TCRTransaction* source) {
  active_ = source->active_;
  native_transaction_ = false;
}

void TCRTransaction::StartTransaction() { DA_ASSERT(kUnit, false); }

void TCRTransaction::Commit() { DA_ASSERT(kUnit, false); }

void TCRTransaction::Rollback() { DA_ASSERT(kUnit, false); }

void TCRTransaction::CommitRetaining() { NotSupported(); }

void TCRTransaction::RollbackRetaining() { NotSupported(); }

void TCRTransaction::Savepoint(const String&) { NotSupported(); }

void TCRTransaction::ReleaseSavepoint(const String&) { NotSupported(); }

void TCRTransaction::RollbackToSavepoint(const String&) { NotSupported(); }

// Asks GetInTransaction rather than reading active_, so a driver's override decides here and in
// CheckActive.
void TCRTransaction::CheckInactive() {
  if (GetInTransaction()) throw platform::Exception(u"Can't perform operation on active transaction");
}

void TCRTransaction::CheckActive() {
  if (!GetInTransaction()) throw platform::Exception(u"Can't perform operation on inactive transaction");
}

}  // namespace dataaccess
