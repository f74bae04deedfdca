// TDATransaction: explicit control, implicit counting and failover of a
// transaction over one or more connections.
#include "dataaccess/components/da_transaction.h"

#include <algorithm>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/mts_transaction.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/da_sql.h"
#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace dataaccess {
// Runs one driver transaction (itransaction_) for a set of connections and records which
// savepoints and rows a rollback touches. Explicit control goes from StartTransaction to Commit or
// Rollback, which both end in Finish. Statements go through GainTransaction, AutoCommitTransaction
// and ReleaseTransaction, which count uses in tr_start_count_ and call the explicit methods when
// needed. PrepareTransaction comes before the driver is started and takes a use of connections in
// disconnected mode; UnPrepareTransaction gives it back. Savepoints get rising mark numbers, by
// which datasets are told what was undone. Failover takes two steps, CloseForFailOver and
// RestoreAfterFailOver, linked by the saved use count.
PLATFORM_ENUM_INFO(TCRIsolationLevel, "ilReadCommitted", "ilReadUnCommitted", "ilRepeatableRead", "ilIsolated",
                   "ilSnapshot", "ilCustom")
PLATFORM_ENUM_INFO(TCRTransactionAction, "taCommit", "taRollback")
}  // namespace dataaccess

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;

namespace {
const char16_t kInactive[] = u"Can't perform operation on inactive transaction";
const char16_t kActive[] = u"Can't perform operation on active transaction";
const char16_t kConnectionNotActive[] = u"One of the connections in the transaction is not active";
const char16_t kMultipleNotSupported[] = u"Multiple transactions are not supported by the database";
// A failed commit says what it lost: rows posted and shown as saved.
const char16_t kCommitFailed[] =
    u"The transaction could not be committed; what was posted in it did not reach the server: %s";
// Finish takes the lock texts when StartedForLock() answered true before the commit was sent.
const char16_t kLockCommitFailed[] =
    u"The lock's transaction could not be committed; what was posted in it did not reach the server: %s";
// The session was lost after the COMMIT went out, before its answer: the
// server may have committed (the driver's error number for SQLSTATE 08007).
constexpr int32_t kResolutionUnknown = 8007;
const char16_t kCommitUnknown[] =
    u"The session was lost while the transaction was being committed; the server may have committed it (check "
    u"what it holds before sending its changes again): %s";
const char16_t kLockCommitUnknown[] =
    u"The session was lost while the lock's transaction was being committed; the server may have committed it "
    u"(check what it holds before sending its changes again): %s";
const char16_t kChangeCommitUnknown[] =
    u"The session was lost while the change was being committed; the server may have done it (check what it "
    u"holds before sending the change again): %s";
}  // namespace

// True only for an EDAError with this one code. Any other exception counts as a commit that
// failed, and Finish then tells the user that the changes did not arrive.
bool OutcomeUnknown(const Exception& e) {
  const auto* da_error = dynamic_cast<const EDAError*>(&e);
  return da_error != nullptr && da_error->ErrorCode() == kResolutionUnknown;
}

PLATFORM_ENUM_INFO(TTransactionType, "ttNative", "ttMTS")

PLATFORM_CLASS_INFO(TDATransaction) {
  c.Property<&TDATransaction::DefaultConnection, &TDATransaction::SetDefaultConnection>("DefaultConnection");
  c.Property<&TDATransaction::TransactionType, &TDATransaction::SetTransactionType>("TransactionType")
      .Default(ttNative);
  c.Property<&TDATransaction::IsolationLevel, &TDATransaction::SetIsolationLevel>("IsolationLevel")
      .Default(dataaccess::ilReadCommitted);
  c.Property<&TDATransaction::ReadOnly, &TDATransaction::SetReadOnly>("ReadOnly").Default(0);
  c.Property<&TDATransaction::DefaultCloseAction, &TDATransaction::SetDefaultCloseAction>("DefaultCloseAction")
      .Default(dataaccess::taRollback);
}

TDATransaction::TDATransaction(TComponent* owner)
    : TComponent(owner), design_create_(ComponentState().Contains(csDesigning)) {}

void TDATransaction::Loaded() {
  TComponent::Loaded();
  design_create_ = false;
}

// Nothing may be thrown out of a destructor, so an error from the close ends here. ClearRefs has
// to come before FreeITransaction, because removing a connection still calls the driver object to
// take that connection out.
TDATransaction::~TDATransaction() {
  try {
    CloseTransaction(true);
  } catch (...) {
  }
  ClearRefs();
  FreeITransaction();
  if (!share_transaction_) Monitor().ObjectDestroyed(this);
}

// Without a connection this is the base class, which never traces, so callers can use the result
// without a test.
const TDASQLMonitorClass& TDATransaction::Monitor() const {
  TCustomDAConnection* c = UsedConnection();
  return c != nullptr ? c->SQLMonitorClass() : TCustomDASQLMonitor::MonitorClass();
}

bool TDATransaction::Report() const {
  TCustomDAConnection* c = UsedConnection();
  return Monitor().HasMonitor() || (c != nullptr && c->Debug());
}

void TDATransaction::Notification(TComponent* component, TOperation operation) {
  // Removing the connection ends a running native transaction first, while the connection object
  // can still be used.
  if (operation == opRemove && component == default_connection_) {
    RemoveConnection(default_connection_);
    default_connection_ = nullptr;
  }
  TComponent::Notification(component, operation);
}

// ---- Driver transaction ----------------------------------------------------------------

std::unique_ptr<TCRTransaction> TDATransaction::CreateITransactionObject() {
  // An MTS transaction is made without asking a connection. A native one is made by the used
  // connection's driver object, so that object must exist by now.
  if (transaction_type_ == ttMTS) return std::make_unique<dataaccess::TMTSTransaction>();
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr || c->IConnection() == nullptr) MustBeOverrided();
  return c->IConnection()->CreateInternalTransaction();
}

// The pointer and its ownership come separately: a shared transaction passes nullptr for owned,
// since the connection keeps it. The isolation level and read-only values are handed over here
// because the property setters reach only a driver object that already exists.
void TDATransaction::SetITransaction(TCRTransaction* value, std::unique_ptr<TCRTransaction> owned) {
  FreeITransaction();
  own_itransaction_ = std::move(owned);
  itransaction_ = value;
  if (value == nullptr) return;
  value->SetProp(prop::IsolationLevel, static_cast<int32_t>(isolation_level_));
  value->SetProp(prop::ReadOnly, read_only_);
  value->OnError = [this](Exception& e, bool& fail) { DoError(e, fail); };
  value->SetComponent(this);
}

void TDATransaction::CheckITransaction() {
  // A shared transaction follows the connection's internal one, which may be another object by
  // now, so the pointers are compared at each call. A transaction of its own is made once and kept
  // until FreeITransaction.
  if (share_transaction_) {
    PLATFORM_ASSERT(default_connection_ != nullptr);
    PLATFORM_ASSERT(default_connection_->IConnection() != nullptr);
    TCRTransaction* internal = default_connection_->IConnection()->GetInternalTransaction();
    if (itransaction_ != internal) SetITransaction(internal, nullptr);
    return;
  }
  if (itransaction_ != nullptr) return;
  std::unique_ptr<TCRTransaction> created = CreateITransactionObject();
  TCRTransaction* raw = created.get();
  SetITransaction(raw, std::move(created));
}

void TDATransaction::FreeITransaction() {
  // The driver object is detached before the reset below destroys it. A shared one lives on in the
  // connection, so its component is not touched here.
  if (itransaction_ != nullptr && !share_transaction_) itransaction_->SetComponent(nullptr);
  own_itransaction_.reset();
  itransaction_ = nullptr;
}

// Without a driver object there is no transaction. The bool argument has no effect here.
bool TDATransaction::GetInTransaction(bool) const {
  return itransaction_ != nullptr && itransaction_->GetInTransaction();
}

bool TDATransaction::Active() { return GetInTransaction(false); }

// Ties the holders to the current start. StartTransaction raises start_generation_ and Finish sets
// lock_generation_ to 0, so the record does not carry over into a later transaction.
void TDATransaction::BeginLockHolders(const void* holder) {
  lock_generation_ = start_generation_;
  lock_holders_.assign(1, holder);
}

void TDATransaction::AddLockHolder(const void* holder) {
  // A holder is listed once, however often it is added, so a single RemoveLockHolder lets it go.
  if (StartedForLock() && std::find(lock_holders_.begin(), lock_holders_.end(), holder) == lock_holders_.end())
    lock_holders_.push_back(holder);
}

// True only when this call took out the last holder. With holders A and B, removing A answers
// false and then removing B answers true; an unknown holder answers false even when the list is
// empty.
bool TDATransaction::RemoveLockHolder(const void* holder) {
  if (!StartedForLock()) return false;
  return std::erase(lock_holders_, holder) > 0 && lock_holders_.empty();
}

void TDATransaction::CheckActive() {
  if (!Active()) throw Exception(kInactive);
}

void TDATransaction::CheckInactive() {
  if (Active()) throw Exception(kActive);
}

// Refused while a transaction runs. An existing driver object gets the value at once, a later one
// gets it from SetITransaction. The field is set last, so an error from the driver leaves the old
// value.
void TDATransaction::SetIsolationLevel(TCRIsolationLevel value) {
  CheckInactive();
  if (itransaction_ != nullptr) itransaction_->SetProp(prop::IsolationLevel, static_cast<int32_t>(value));
  isolation_level_ = value;
}

// The existing driver object is of the old type, so it is dropped and CheckITransaction makes a
// new one when next needed. The check comes first: even setting the current value raises while a
// transaction runs.
void TDATransaction::SetTransactionType(TTransactionType value) {
  CheckInactive();
  if (value == transaction_type_) return;
  FreeITransaction();
  transaction_type_ = value;
}

void TDATransaction::SetReadOnly(bool value) {
  CheckInactive();
  if (itransaction_ != nullptr) itransaction_->SetProp(prop::ReadOnly, value);
  read_only_ = value;
}

// ---- Connections -----------------------------------------------------------------------

TCustomDAConnection* TDATransaction::UsedConnection() const {
  // Without a default connection the first one added decides, so the order of the AddConnection
  // calls then selects the driver and the monitor class.
  if (default_connection_ != nullptr) return default_connection_;
  return connections_.empty() ? nullptr : connections_.front();
}

void TDATransaction::SetDefaultConnection(TCustomDAConnection* value) {
  if (value == default_connection_) return;
  if (default_connection_ != nullptr) {
    if (!share_transaction_) default_connection_->RemoveFreeNotification(this);
    RemoveConnection(default_connection_);
  }
  if (value != nullptr) {
    AddConnection(value);
    if (!share_transaction_) value->FreeNotification(this);
  }
  // Stored last: AddConnection may raise while it ends a running transaction, and the new
  // connection must not be the default without being in the list.
  default_connection_ = value;
}

void TDATransaction::AddConnection(TCustomDAConnection* connection) {
  DoAddConnection(connection);
  // The link is kept on both sides, in connections_ here and in transactions_ of the connection.
  // Both are searched first, so adding a connection twice changes nothing.
  if (std::find(connection->transactions_.begin(), connection->transactions_.end(), this) ==
      connection->transactions_.end()) {
    connection->transactions_.push_back(this);
  }
}

void TDATransaction::RemoveConnection(TCustomDAConnection* connection) {
  auto& list = connection->transactions_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
  DoRemoveConnection(connection);
}

// A running distributed transaction takes the new connection in; a
// native one ends first.
void TDATransaction::DoAddConnection(TCustomDAConnection* connection) {
  if (std::find(connections_.begin(), connections_.end(), connection) != connections_.end()) return;
  if (Active()) {
    if (transaction_type_ == ttMTS) {
      if (connection->IConnection() != nullptr) itransaction_->AddConnection(connection->IConnection());
    } else {
      // Called without force, so an error in ending the transaction normally comes out here,
      // before the connection is added.
      CloseTransaction(false);
    }
  }
  connections_.push_back(connection);
}

void TDATransaction::DoRemoveConnection(TCustomDAConnection* connection) {
  auto it = std::find(connections_.begin(), connections_.end(), connection);
  if (it == connections_.end()) return;
  if (Active() && transaction_type_ == ttNative) CloseTransaction(false);
  if (default_connection_ == connection) default_connection_ = nullptr;
  // Searched again, because closing the transaction can run OnCommit or OnRollback handlers that
  // change the list and leave the first iterator stale.
  connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
  if (!share_transaction_ && itransaction_ != nullptr && connection->IConnection() != nullptr) {
    itransaction_->RemoveConnection(connection->IConnection());
  }
}

// Datasets, metadata objects and SQL commands that name this transaction would be left with a
// dangling pointer. They are found through connections_, so the connections are removed only after
// them.
void TDATransaction::ClearRefs() {
  for (TCustomDAConnection* c : connections_) {
    for (int i = 0; i < c->DataSetCount(); ++i) {
      auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i));
      if (ds != nullptr && ds->Transaction() == this) ds->SetTransaction(nullptr);
      auto* md = dynamic_cast<TDAMetaData*>(c->DataSets(i));
      if (md != nullptr && md->Transaction() == this) md->SetTransaction(nullptr);
    }
    for (TCustomDASQL* sql : c->SQLs()) {
      if (sql->Transaction() == this) sql->SetTransaction(nullptr);
    }
  }
  while (!connections_.empty()) RemoveConnection(connections_.back());
  default_connection_ = nullptr;
}

// ---- Preparing -------------------------------------------------------------------------

void TDATransaction::PrepareTransaction(bool check_only) {
  // Holds the connections this call itself connected, so that a failure further on gives back
  // exactly those uses. With check_only nothing is connected: each connection must already be
  // open, and prepared_ stays false.
  std::vector<TCustomDAConnection*> connected;
  for (TCustomDAConnection* c : connections_) {
    if (!check_only && c->Options()->DisconnectedMode()) {
      try {
        c->InternalConnect();
      } catch (...) {
        // A connect that failed after the connection opened (an after-
        // connect handler) still holds its use.
        if (c->Connected()) connected.push_back(c);
        for (TCustomDAConnection* done : connected) done->InternalDisconnect();
        throw;
      }
      connected.push_back(c);
    } else if (!c->Connected()) {
      for (TCustomDAConnection* done : connected) done->InternalDisconnect();
      throw Exception(kConnectionNotActive);
    }
  }
  CheckITransaction();
  // Ends up true only if no connection works outside disconnected mode. One ordinary connection
  // clears it, and ReleaseTransaction then does not close the transaction on the last release.
  disconnected_mode_ = true;
  for (TCustomDAConnection* c : connections_) {
    itransaction_->AddConnection(c->IConnection());
    if (!c->Options()->DisconnectedMode()) disconnected_mode_ = false;
  }
  prepared_ = !check_only;
}

// prepared_ is cleared first, so a call that comes back here while the connections are let go does
// nothing. Auto-commit is restored on all connections before the first of them is disconnected.
void TDATransaction::UnPrepareTransaction() {
  if (!prepared_) return;
  prepared_ = false;
  tr_start_count_ = 0;
  explicitly_started_ = false;
  uncommited_statement_count_ = 0;
  for (TCustomDAConnection* c : connections_) {
    if (!c->IsMultipleTransactionsSupported()) c->RestoreAutoCommit();
  }
  for (TCustomDAConnection* c : connections_) c->InternalDisconnect();
}

// ---- Explicit control ------------------------------------------------------------------

void TDATransaction::StartTransaction() {
  CheckInactive();
  for (TCustomDAConnection* c : connections_) {
    // Where a session can hold only one transaction, one already running on it would get mixed
    // with this one. The test comes before PrepareTransaction, so a refusal has nothing to undo.
    if (!c->IsMultipleTransactionsSupported() && c->DetectInTransaction(false)) throw Exception(kMultipleNotSupported);
  }
  PrepareTransaction(false);
  uint32_t msg_id = 0;
  // Asked once and kept, so the after call is made only if the before call was, even when a
  // monitor is switched on or off in between.
  const bool report = Report();
  if (report) Monitor().TRStart(this, msg_id, true);
  // A start is repeated after a lost session only with a single connection. With several, no
  // operation is pushed and the EFailOver goes on to the caller.
  TCustomDAConnection* single = connections_.size() == 1 ? connections_.front() : nullptr;
  if (single != nullptr) single->PushOperation(dataaccess::clTransStart, single->IsFailOverAllowed());
  {
    struct Finally {
      TDATransaction* t;
      TCustomDAConnection* single;
      // Runs on success and on error alike. When the driver did not get into a transaction, it
      // also takes back the preparation, so a failed start holds no connection.
      ~Finally() {
        if (single != nullptr) single->PopOperation();
        if (!t->Active()) {
          t->prepared_ = false;
          for (TCustomDAConnection* c : t->connections_) c->InternalDisconnect();
        }
      }
    } finally{this, single};
    // Ends only by a successful start or an exception. An EFailOver raised for the start itself
    // restores the connection's transactions and tries again; one with another cause is passed on.
    for (;;) {
      try {
        itransaction_->StartTransaction();
        break;
      } catch (const EFailOver& e) {
        if (e.ConnLostCause() != dataaccess::clTransStart || single == nullptr) throw;
        single->RestoreTransactionsAfterFailOver();
      }
    }
  }
  // UnPrepareTransaction is the counterpart that restores auto-commit, under the same condition.
  for (TCustomDAConnection* c : connections_) {
    if (!c->IsMultipleTransactionsSupported()) c->SuppressAutoCommit();
  }
  // The marks of an earlier transaction must not be compared with rows of this one, so the lists
  // start empty. savepoint_mark_ is not reset here, so the numbers go on rising. undone_rows_ is
  // also kept, because its records have to outlast a rollback.
  tr_start_count_ = 1;
  ++start_generation_;
  savepoints_.clear();
  open_marks_.clear();
  rollback_marks_.clear();
  text_savepoints_ = false;
  first_text_mark_ = text_mark_ = 0;
  closed_rows_.clear();
  explicitly_started_ = true;
  if (report) Monitor().TRStart(this, msg_id, false);
  if (OnStart) OnStart(this);
}

// Tells the datasets and SQL commands that use this transaction that their connection is off,
// before the driver ends it. Connections limited to one transaction are skipped.
void TDATransaction::DisconnectUsers() {
  for (TCustomDAConnection* c : connections_) {
    if (!c->IsMultipleTransactionsSupported()) continue;
    for (int i = 0; i < c->DataSetCount(); ++i) {
      auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i));
      if (ds != nullptr && ds->UsedTransaction() == this) ds->ConnectChange(c, false);
    }
    // Walks a copy, so the loop holds even if ConnectChange alters the connection's list.
    for (TCustomDASQL* sql : std::vector<TCustomDASQL*>(c->SQLs())) {
      if (sql->UsedTransaction() == this) sql->ConnectChange(c, false);
    }
  }
}

// For changes that did not stay on the server: each dataset on the connections makes the rows it
// applied in this transaction pending again. The transaction is passed along so that a dataset can
// tell which rows are meant.
void TDATransaction::PendAppliedRows() {
  closed_rows_.clear();
  for (TCustomDAConnection* c : connections_) {
    for (int i = 0; i < c->DataSetCount(); ++i) {
      if (auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i))) ds->PendRowsOfLostTransaction(this);
    }
  }
}

void TDATransaction::ForgetCommittedRows() {
  closed_rows_.clear();
  undone_rows_.clear();
  for (TCustomDAConnection* c : connections_) {
    for (int i = 0; i < c->DataSetCount(); ++i) {
      if (auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i))) ds->ForgetRowsOfCommittedTransaction(this);
    }
  }
}

// The common end of Commit and Rollback. The user's events come last, when the counters and the
// lock record are already reset, so a handler may start a new transaction without having its state
// overwritten here.
void TDATransaction::Finish(bool commit) {
  // An active transaction can be unprepared: CloseForFailOver clears prepared_, and
  // RestoreAfterFailOver starts the driver directly.
  if (!prepared_) PrepareTransaction(false);
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) {
    if (commit) {
      Monitor().TRCommit(this, msg_id, true);
    } else {
      Monitor().TRRollback(this, msg_id, true);
    }
  }
  DisconnectUsers();
  // Read before the driver call, because a fatal error there can reach DoError, whose forced close
  // clears the lock record before the message is chosen.
  const bool for_lock = StartedForLock();
  // A commit that failed ended the transaction without its changes.
  const auto ended_without_changes = [this] {
    // If the driver still reports a transaction after the failure, rows and counters stay as they
    // are and the caller can still end it.
    if (itransaction_ == nullptr || !itransaction_->GetInTransaction()) {
      PendAppliedRows();
      UnPrepareTransaction();
    }
  };
  try {
    finishing_ = true;
    committing_ = commit;
    // This scope lies inside the try block, so both flags are already false when the catch blocks
    // and the user's events run.
    ScopeExit finished([this] { finishing_ = committing_ = false; });
    if (commit) {
      itransaction_->Commit();
    } else {
      itransaction_->Rollback();
    }
  } catch (Exception& e) {
    ended_without_changes();
    if (commit) {
      const char16_t* text = OutcomeUnknown(e) ? (for_lock ? kLockCommitUnknown : kCommitUnknown)
                                     : (for_lock ? kLockCommitFailed : kCommitFailed);
      // Only the text changes. The bare throw below passes on the same exception object, so its
      // class and error code stay available to the caller.
      e.SetMessage(Format(text, {e.Message()}));
    }
    throw;
  } catch (...) {
    ended_without_changes();
    throw;
  }
  if (commit) {
    ForgetCommittedRows();
  } else {
    PendAppliedRows();
  }
  if (report) {
    if (commit) {
      Monitor().TRCommit(this, msg_id, false);
    } else {
      Monitor().TRRollback(this, msg_id, false);
    }
  }
  if (itransaction_ == nullptr || !itransaction_->GetInTransaction()) UnPrepareTransaction();
  // No lock holds a transaction that ended.
  lock_holders_.clear();
  lock_generation_ = 0;
  if (commit && OnCommit) OnCommit(this);
  if (!commit && OnRollback) OnRollback(this);
}

void TDATransaction::Commit() {
  CheckActive();
  Finish(true);
}

void TDATransaction::Rollback() {
  CheckActive();
  Finish(false);
}

// The transaction goes on, so prepared_, the use count and the connections stay as they are; only
// the count of uncommitted statements starts again from 0.
void TDATransaction::CommitRetaining() {
  CheckActive();
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().TRCommitRetaining(this, msg_id, true);
  itransaction_->CommitRetaining();
  uncommited_statement_count_ = 0;
  if (report) Monitor().TRCommitRetaining(this, msg_id, false);
}

void TDATransaction::RollbackRetaining() {
  CheckActive();
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().TRRollbackRetaining(this, msg_id, true);
  itransaction_->RollbackRetaining();
  PendAppliedRows();
  uncommited_statement_count_ = 0;
  if (report) Monitor().TRRollbackRetaining(this, msg_id, false);
}

void TDATransaction::Savepoint(const String& name) {
  CheckActive();
  if (!prepared_) PrepareTransaction(true);
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().TRSavepoint(this, name, msg_id, true);
  itransaction_->Savepoint(name);
  // The server now goes to the new savepoint for this name, so the mark of the older lock
  // savepoint leaves open_marks_. The binary search works because marks are added in rising order.
  if (setting_lock_savepoint_) {
    if (auto hidden = FindSavepoint(name); hidden != savepoints_.end() && hidden->lock) {
      const auto open = std::lower_bound(open_marks_.begin(), open_marks_.end(), hidden->mark);
      if (open != open_marks_.end() && *open == hidden->mark) open_marks_.erase(open);
    }
  }
  // Recorded only after the driver accepted the savepoint, so a refused one leaves no trace. With
  // savepoint_mark_ at 4, the new entry and the open mark both get 5.
  savepoints_.push_back({name, ++savepoint_mark_, setting_lock_savepoint_});
  open_marks_.push_back(savepoint_mark_);
  if (report) Monitor().TRSavepoint(this, name, msg_id, false);
}

void TDATransaction::LockSavepoint(const String& name) {
  // The new one hides those of its name: the server lets them go now, so
  // a long transaction does not pile them up.
  ReleaseLockSavepoints(name);
  // Makes Savepoint record the entry as a lock savepoint. The guard clears it on an exception too,
  // otherwise the user's next savepoint would count as one.
  setting_lock_savepoint_ = true;
  const ScopeExit back([this] { setting_lock_savepoint_ = false; });
  Savepoint(name);
}

void TDATransaction::ReleaseLockSavepoints(const String& name) {
  // A release takes the savepoints set after it along: only lock savepoints
  // with none after them go, never one of the user's (nor any once a
  // statement's text set one this list does not know).
  if (text_savepoints_) return;
  // With user savepoint A followed by two lock savepoints L, releasing L drops both and stops at
  // A. With L followed by A, nothing is released. Each turn removes at least the last entry, so
  // the loop ends.
  while (!savepoints_.empty() && savepoints_.back().lock && platform::CompareText(savepoints_.back().name, name) == 0)
    ReleaseSavepoint(name);
}

void TDATransaction::RollbackToLockSavepoint(const String& name) {
  // The server refuses a name it does not hold, and that refusal aborts
  // the whole transaction. One a statement's text may have taken away is
  // still asked for: an aborted transaction is better than a refused change
  // left in it.
  if (const auto it = FindSavepoint(name); it == savepoints_.end() || !it->lock) return;
  RollbackToSavepoint(name);
}

// Notes a savepoint command that came in a statement's text, of which no name is known here. It
// only takes a new mark: first_text_mark_ keeps the earliest of these and text_mark_ the latest,
// with 0 for none. RollbackToSavepoint compares them with its own list.
void TDATransaction::NoteSavepointCommand(bool went_back) {
  text_savepoints_ = true;
  // The rows posted after it keep what they held before, as after a
  // savepoint of this list.
  open_marks_.push_back(++savepoint_mark_);
  text_mark_ = savepoint_mark_;
  if (first_text_mark_ == 0) first_text_mark_ = text_mark_;
  // The 0 added below is not above any mark, so RolledBackTo answers true for every mark when its
  // range includes this entry.
  if (!went_back) return;
  // Perhaps to the transaction's start: every row lock may be gone.
  rollback_marks_.push_back(0);
  for (TCustomDAConnection* c : connections_) {
    for (int i = 0; i < c->DataSetCount(); ++i) {
      if (auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i))) ds->DoubtRowsPosted(this);
    }
  }
}

// Searches from the end, because the server goes by the latest savepoint of a name. CompareText
// ignores case, so a and A are the same savepoint.
std::vector<TDATransaction::TSavepointMark>::iterator TDATransaction::FindSavepoint(const String& name) {
  for (auto it = savepoints_.end(); it != savepoints_.begin();) {
    --it;
    if (platform::CompareText(it->name, name) == 0) return it;
  }
  return savepoints_.end();
}

std::vector<TDATransaction::TSavepointMark>::iterator TDATransaction::FindFirstSavepoint(const String& name) {
  return std::find_if(savepoints_.begin(), savepoints_.end(),
                      [&name](const TSavepointMark& s) { return platform::CompareText(s.name, name) == 0; });
}

// Removes the given savepoint and those after it from both lists: of marks 1, 2 and 3, dropping
// from 2 leaves 1. open_marks_ is cut first, while from still points to a live entry. An unknown
// name arrives as end() and drops nothing.
void TDATransaction::DropSavepoints(std::vector<TSavepointMark>::iterator from) {
  if (from == savepoints_.end()) return;
  open_marks_.erase(std::lower_bound(open_marks_.begin(), open_marks_.end(), from->mark), open_marks_.end());
  savepoints_.erase(from, savepoints_.end());
}

// Tells whether an open mark lies above after and not above upto. With open marks 2 and 5 and
// after 2, upto 4 gives false and upto 5 gives true.
bool TDATransaction::CanGoBackBetween(uint64_t after, uint64_t upto) const {
  const auto open = std::upper_bound(open_marks_.begin(), open_marks_.end(), after);
  return open != open_marks_.end() && *open <= upto;
}

// Looks at the rollbacks noted from index since on and asks whether one went to mark or earlier. A
// noted 3 gives true for mark 5 and false for mark 2. The min is needed because StartTransaction
// empties the list, so an index taken before may lie past its end.
bool TDATransaction::RolledBackTo(uint64_t mark, size_t since) const {
  return std::any_of(rollback_marks_.begin() + static_cast<std::ptrdiff_t>(std::min(since, rollback_marks_.size())),
                     rollback_marks_.end(), [mark](uint64_t m) { return m <= mark; });
}

void TDATransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  if (!prepared_) PrepareTransaction(true);
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().TRReleaseSavepoint(this, name, msg_id, true);
  // The driver goes first: if it raises, the lists still hold the savepoint.
  itransaction_->ReleaseSavepoint(name);
  // The savepoints set after it go with it.
  DropSavepoints(FindSavepoint(name));
  if (report) Monitor().TRReleaseSavepoint(this, name, msg_id, false);
}

// Sends the rollback and then corrects the records in one of three ways: the name is not in the
// list, a later statement text makes the list doubtful, or the list can be taken as it stands.
void TDATransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  if (!prepared_) PrepareTransaction(true);
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().TRRollbackToSavepoint(this, name, msg_id, true);
  itransaction_->RollbackToSavepoint(name);
  // The server undid what was applied since (the savepoint stays, those set
  // after it are gone): those rows are pending again.
  auto it = FindSavepoint(name);
  if (it == savepoints_.end()) {
    // One a statement's text set: where the server went back is not known,
    // as after such a text.
    NoteSavepointCommand(true);
  } else if (text_mark_ > it->mark) {
    // A text since may have set one of this name (the server goes back to
    // the latest), or taken this one away (then to an earlier one): from
    // the earliest of the name, or the first text, what was posted or
    // applied may be undone, and the savepoints after it count as gone.
    const auto first = FindFirstSavepoint(name);
    // With A at mark 2, a text at 3, A again at 5 and a text at 6, the search finds 5 but 6 is
    // later, so the mark becomes min(2, 3) = 2. Savepoints above 2 are dropped, and the datasets
    // are told to doubt their rows rather than to make them pending.
    const uint64_t mark = std::min(first->mark, first_text_mark_);
    savepoints_.erase(std::find_if(savepoints_.begin(), savepoints_.end(), [mark](const auto& s) { return s.mark > mark; }),
                      savepoints_.end());
    rollback_marks_.push_back(mark);
    for (TCustomDAConnection* c : connections_) {
      for (int i = 0; i < c->DataSetCount(); ++i) {
        if (auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i))) ds->DoubtRowsPosted(this, mark);
      }
    }
  } else {
    const uint64_t mark = it->mark;
    DropSavepoints(it + 1);
    rollback_marks_.push_back(mark);
    // What closed rows noted at or after the savepoint was undone with it. With marks 2, 4 and 6,
    // going back to 4 leaves only 2.
    for (auto& [key, row] : closed_rows_) {
      std::erase_if(row.marked, [mark](const auto& m) { return m.first >= mark; });
      if (row.moved.has_value() && *row.moved >= mark) row.moved.reset();
    }
    for (TCustomDAConnection* c : connections_) {
      for (int i = 0; i < c->DataSetCount(); ++i) {
        if (auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i))) ds->PendRowsAppliedSince(this, mark);
      }
    }
  }
  if (report) Monitor().TRRollbackToSavepoint(this, name, msg_id, false);
}

void TDATransaction::KeepClosedRow(const String& key, TClosedRow row) {
  // try_emplace does not move from row when the key exists, so the merge below can still use it.
  const auto [it, added] = closed_rows_.try_emplace(key, std::move(row));
  if (added) return;
  TClosedRow& kept = it->second;
  // In a merge the older knowledge wins: the lowest moved mark stays, and for each mark the column
  // values kept first. If mark 3 holds a=1 and the new row brings a=9 and b=2 for it, the result
  // is a=1 and b=2.
  if (row.moved.has_value() && (!kept.moved.has_value() || *row.moved < *kept.moved)) kept.moved = row.moved;
  for (auto& [mark, columns] : row.marked) {
    auto at = std::lower_bound(kept.marked.begin(), kept.marked.end(), mark,
                               [](const auto& m, uint64_t value) { return m.first < value; });
    if (at == kept.marked.end() || at->first != mark) {
      kept.marked.emplace(at, mark, std::move(columns));
      continue;
    }
    for (auto& [column, value] : columns) {
      const bool known = std::any_of(at->second.begin(), at->second.end(),
                                     [&column](const auto& c) { return c.first == column; });
      if (!known) at->second.emplace_back(std::move(column), std::move(value));
    }
  }
}

// The pointer leads into closed_rows_, so it must not be kept past a commit, rollback or new
// start, which clear that list.
const TDATransaction::TClosedRow* TDATransaction::ClosedRow(const String& key) const {
  const auto it = closed_rows_.find(key);
  return it != closed_rows_.end() ? &it->second : nullptr;
}

// A written set is added only if no equal one is there, meaning the same columns in the same order
// with equal values. held is replaced each time, so the latest call decides it.
void TDATransaction::KeepUndoneRow(const String& key, std::vector<TColumnValues> written, TColumnValues held) {
  TUndoneRow& row = undone_rows_[key];
  for (TColumnValues& values : written) {
    const bool known = std::any_of(row.written.begin(), row.written.end(), [&values](const TColumnValues& w) {
      return std::equal(w.begin(), w.end(), values.begin(), values.end(), [](const auto& a, const auto& b) {
        return a.first == b.first && SameFieldValue(a.second, b.second);
      });
    });
    if (!known) row.written.push_back(std::move(values));
  }
  row.held = std::move(held);
}

void TDATransaction::ForgetUndoneRow(const String& key) { undone_rows_.erase(key); }

const TDATransaction::TUndoneRow* TDATransaction::UndoneRow(const String& key) const {
  const auto it = undone_rows_.find(key);
  return it != undone_rows_.end() ? &it->second : nullptr;
}

// Commits on the driver directly, past Finish: no monitor reports, no events, and the use count
// and row records stay. The driver object must already exist. Only an unknown outcome gets a new
// text; other errors go on unchanged.
void TDATransaction::CommitOwnChange() {
  committing_ = true;
  ScopeExit finished([this] { committing_ = false; });
  try {
    itransaction_->Commit();
  } catch (Exception& e) {
    if (OutcomeUnknown(e)) e.SetMessage(Format(kChangeCommitUnknown, {e.Message()}));
    throw;
  }
}

// ---- Implicit counting -----------------------------------------------------------------

// A start that fails counts nothing, so the next statement tries again.
void TDATransaction::GainTransaction() {
  // The new count is worked out first and stored last, since StartTransaction sets tr_start_count_
  // itself. A count of 0 with an active transaction is possible after ReleaseTransaction left
  // uncommitted work open; it is then joined, not started again.
  const int count = tr_start_count_ + 1;
  if (count == 1 && !Active()) {
    StartTransaction();
    // StartTransaction marks each start as explicit. This one was made for a statement, so
    // auto-commit is allowed to end it.
    explicitly_started_ = false;
  }
  tr_start_count_ = count;
}

void TDATransaction::AutoCommitTransaction(bool need_commit) {
  // An explicit transaction is normally left for the user to commit. Otherwise a single use gets a
  // full commit, while with more uses CommitRetaining keeps the transaction open for the others.
  // Work not committed is counted, which keeps ReleaseTransaction from closing over it.
  if (need_commit && (!explicitly_started_ || CanAutoCommitExplicitTransaction())) {
    if (tr_start_count_ == 1) {
      Commit();
    } else if (tr_start_count_ > 1) {
      CommitRetaining();
    }
  } else {
    ++uncommited_statement_count_;
  }
}

void TDATransaction::ReleaseTransaction() {
  // With 2 uses the count drops to 1. The last use ends the transaction only in disconnected mode,
  // and with uncommitted statements even then only the count goes to 0, so the user can still
  // commit them.
  if (tr_start_count_ > 1) {
    --tr_start_count_;
  } else if (tr_start_count_ == 1 && disconnected_mode_) {
    if (uncommited_statement_count_ > 0) {
      tr_start_count_ = 0;
    } else {
      CloseTransaction(false);
    }
  }
}

// Ends the transaction by the default close action. With force a failure is not raised: the driver
// object is reset and the preparation undone, so the component can be used again.
void TDATransaction::CloseTransaction(bool force) {
  if (!Active()) return;
  try {
    if (default_close_action_ == dataaccess::taCommit) {
      Commit();
    } else {
      Rollback();
    }
  } catch (const EDAError& e) {
    // While the component is being destroyed, a fatal error is dropped whatever force says,
    // without a reset.
    if (ComponentState().Contains(csDestroying) && e.IsFatalError()) return;
    if (!force) throw;
    if (itransaction_ != nullptr) itransaction_->Reset();
    UnPrepareTransaction();
  } catch (...) {
    if (!force) throw;
    if (itransaction_ != nullptr) itransaction_->Reset();
    UnPrepareTransaction();
  }
}

// Called by the driver object through the OnError that SetITransaction installs. A fatal error
// also closes the transaction by force; errors during that close come back here, and
// in_process_error_ keeps them from starting another close.
void TDATransaction::DoError(Exception& e, bool& fail) {
  auto* da_error = dynamic_cast<EDAError*>(&e);
  if (da_error == nullptr) return;
  Monitor().DBError(*da_error);
  if (OnError) OnError(this, *da_error, fail);
  if (!in_process_error_ && da_error->IsFatalError()) {
    in_process_error_ = true;
    // Errors of the close are swallowed, so the flag is reset and the caller gets the first error,
    // not one that followed from it.
    try {
      CloseTransaction(true);
    } catch (...) {
    }
    in_process_error_ = false;
  }
}

// ---- Failover --------------------------------------------------------------------------

void TDATransaction::CloseForFailOver() {
  if (Active()) {
    // Saved before the count is zeroed at the end of this method. A 0 means there is nothing to
    // restore, and RestoreAfterFailOver then returns at once.
    fail_over_status_ = itransaction_->CanRestoreAfterFailover() ? tr_start_count_ : 0;
    closed_rows_.clear();
    for (TCustomDAConnection* c : connections_) {
      for (int i = 0; i < c->DataSetCount(); ++i) {
        auto* ds = dynamic_cast<TCustomDADataSet*>(c->DataSets(i));
        if (ds == nullptr) continue;
        ds->PendRowsOfLostTransaction(this);
        if (ds->UsedTransaction() != this || ds->IRecordSet() == nullptr) continue;
        // The session may already be lost, so an error here must not keep the remaining datasets
        // and commands from being disconnected.
        try {
          ds->IRecordSet()->Disconnect();
        } catch (...) {
        }
      }
      for (TCustomDASQL* sql : std::vector<TCustomDASQL*>(c->SQLs())) {
        if (sql->UsedTransaction() != this) continue;
        try {
          sql->Disconnect();
        } catch (...) {
        }
      }
    }
    try {
      if (default_close_action_ == dataaccess::taCommit) {
        itransaction_->Commit();
      } else {
        itransaction_->Rollback();
      }
    } catch (...) {
      // The transaction must end locally even when the server cannot be reached.
      itransaction_->Reset();
    }
    if (tr_start_count_ == 1) {
      for (TCustomDAConnection* c : connections_) c->InternalDisconnect();
    }
  } else {
    fail_over_status_ = 0;
  }
  tr_start_count_ = 0;
  explicitly_started_ = false;
  uncommited_statement_count_ = 0;
  prepared_ = false;
}

void TDATransaction::RestoreAfterFailOver() {
  if (fail_over_status_ <= 0) return;
  // Starts the driver directly, so no monitor report and no OnStart event follow. The old use
  // count is put back so that the ReleaseTransaction calls still to come match the uses gained
  // before the failover.
  if (!Active()) itransaction_->StartTransaction();
  tr_start_count_ = fail_over_status_;
}

}  // namespace uni
