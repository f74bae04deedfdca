/*
 * Runs one coordinator transaction over the connections kept by the base class. Starting it
 * obtains the dispenser on first need, begins a transaction at the mapped isolation level and then
 * enlists the connections one by one. Commit and Rollback share a single ending path, which
 * differs only in the call made on the coordinator. The dispenser is kept from one transaction to
 * the next, while mts_trans_ is non-null just from a successful begin to the end of that
 * transaction.
 */
#include "dataaccess/common/mts_transaction.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/mts_call.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";

// The coordinator's isolation levels.
constexpr int32_t kIsoReadCommitted = 0x1000;
constexpr int32_t kIsoReadUncommitted = 0x100;
constexpr int32_t kIsoRepeatableRead = 0x10000;
constexpr int32_t kIsoSerializable = 0x100000;

}  // namespace

TMTSTransaction::TMTSTransaction() = default;

// Only drops the references; neither Commit nor Abort is called here.
TMTSTransaction::~TMTSTransaction() {
  if (mts_trans_ != nullptr) mts_trans_->Release();
  if (mts_gc_ != nullptr) mts_gc_->Release();
}

bool TMTSTransaction::AddConnection(TCRConnection* connection) {
  // The base class decides first, so a connection it turns down is never enlisted.
  const bool added = TCRTransaction::AddConnection(connection);
  if (added && GetInTransaction()) Enlist(connection);
  return added;
}

bool TMTSTransaction::RemoveConnection(TCRConnection* connection) {
  const bool removed = TCRTransaction::RemoveConnection(connection);
  if (removed && GetInTransaction()) UnEnlist(connection);
  return removed;
}

void TMTSTransaction::BeginMTSTransaction() {
  InitMSDTC();
  if (mts_gc_ == nullptr) {
    void* dispenser = nullptr;
    OleCheck(DtcGetTransactionManagerEx(nullptr, nullptr, IID_ITransactionDispenser, 0, nullptr, &dispenser));
    mts_gc_ = static_cast<ICRTransactionDispenserSC*>(dispenser);
  }
  int32_t level;
  switch (isolation_level_) {
    case ilReadCommitted: level = kIsoReadCommitted; break;
    case ilReadUnCommitted: level = kIsoReadUncommitted; break;
    case ilRepeatableRead: level = kIsoRepeatableRead; break;
    case ilIsolated: level = kIsoSerializable; break;
    // Thrown before BeginTransaction, so mts_trans_ is untouched; the dispenser obtained above
    // stays for the next attempt.
    default: throw platform::Exception(u"Transaction isolation level is not supported with MTS");
  }
  ICRTransactionSC* transaction = nullptr;
  OleCheck(mts_gc_->BeginTransaction(nullptr, level, 0, nullptr, &transaction));
  // Stored only after OleCheck has passed, so a failed begin leaves the member as it was.
  mts_trans_ = transaction;
}

void TMTSTransaction::EndMTSTransaction(bool commit) {
  DA_ASSERT(kUnit, mts_trans_ != nullptr);
  active_ = false;
  {
    // The destructor runs on both paths: when OleCheck throws, the reference is still given back
    // and, t being a reference to mts_trans_, the member is cleared too. The unenlisting loop
    // below is then skipped.
    struct ReleaseTrans {
      ICRTransactionSC*& t;
      ~ReleaseTrans() {
        t->Release();
        t = nullptr;
      }
    } release{mts_trans_};
    OleCheck(commit ? mts_trans_->Commit(false, 0, 0) : mts_trans_->Abort(nullptr, false, false));
  }
  for (TCRConnection* connection : TCRConnections(connections_)) UnEnlist(connection);
}

void TMTSTransaction::StartTransaction() {
  CheckInactive();
  for (TCRConnection* connection : connections_)
    if (!connection->GetConnected())
      throw platform::Exception(u"One of the connections in the transaction is not active");
  BeginMTSTransaction();
  // Must precede the enlistments: if one fails, Rollback begins with CheckActive and needs the
  // transaction marked as running.
  active_ = true;
  try {
    for (TCRConnection* connection : TCRConnections(connections_)) Enlist(connection);
  } catch (...) {
    try {
      // Goes through the normal ending path, so UnEnlist can also reach connections the loop above
      // had not yet enlisted.
      Rollback();
    } catch (const std::exception&) {
      // The enlistment's error is the one to report.
    }
    throw;
  }
}

void TMTSTransaction::Commit() {
  CheckActive();
  EndMTSTransaction(true);
}

void TMTSTransaction::Rollback() {
  CheckActive();
  EndMTSTransaction(false);
}

void TMTSTransaction::Savepoint(const String& name) {
  for (TCRConnection* connection : TCRConnections(connections_)) connection->GetInternalTransaction()->Savepoint(name);
}

void TMTSTransaction::ReleaseSavepoint(const String& name) {
  for (TCRConnection* connection : TCRConnections(connections_))
    connection->GetInternalTransaction()->ReleaseSavepoint(name);
}

void TMTSTransaction::RollbackToSavepoint(const String& name) {
  for (TCRConnection* connection : TCRConnections(connections_))
    connection->GetInternalTransaction()->RollbackToSavepoint(name);
}

void TMTSTransaction::Enlist(TCRConnection* connection) { connection->Enlist(this); }

void TMTSTransaction::UnEnlist(TCRConnection* connection) { connection->UnEnlist(this); }

}  // namespace dataaccess
