// The SQL dataset updater's row locks: the lock transaction and its
// savepoints, locking and unlocking a record, and the locks of records with
// pending cached changes.
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_dataset_updater_internal.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/core/scope_exit.h"

namespace uni {

using namespace platform;
using updater::kConnectionNotDefined;
using updater::kSavepointNameLength;
using updater::Quietly;
using updater::ReleasingLockOnFailure;

namespace {
const char16_t kLockPrefix[] = u"LOCK_";
const char16_t kCachedLockPrefix[] = u"LOCK_CU_";
}  // namespace

void TDADataSetUpdater::FinishLock(bool success) {
  // While cached changes are applied a record that sent nothing ends its
  // lock like one that did: going back to the savepoint would undo the
  // changes applied before it.
  if (!success && !data_set_->InCacheProcessing()) {
    if (data_set_->LockMode() != lmNone) UnLockRecord();
    return;
  }
  if (fixed_transaction_ == nullptr) return;
  ForgetEndedLockTransaction();
  TDATransaction* tr = fixed_transaction_;
  if (data_set_->AutoCommit() && (lock_tr_started_ == ltsOnLock || lock_tr_started_ == ltsOnLockCachedUpdates))
    lock_tr_started_ = ltsNone;
  if (lock_tr_started_ == ltsOnLockCachedUpdates) return;
  fixed_transaction_ = nullptr;
  // The transaction a lock started ends with the last lock in it.
  if (tr->RemoveLockHolder(this) && data_set_->AutoCommit() && tr->Active()) tr->Commit();
}

// ---- Lock transaction ------------------------------------------------------------------

String TDADataSetUpdater::LockSavepointName(bool cached_updates) const {
  String name = String(cached_updates ? kCachedLockPrefix : kLockPrefix) + data_set_->Name();
  if (name.size() > kSavepointNameLength) name.resize(kSavepointNameLength);
  return name;
}

void TDADataSetUpdater::ForgetEndedLockTransaction() {
  const bool started = lock_tr_started_ == ltsOnLock || lock_tr_started_ == ltsOnLockCachedUpdates;
  if (started && fixed_transaction_ != nullptr && fixed_transaction_->StartGeneration() != lock_tr_generation_)
    lock_tr_started_ = ltsNone;
}

bool TDADataSetUpdater::RowLockEnded() {
  return fixed_transaction_ == nullptr || !fixed_transaction_->Active() ||
         fixed_transaction_->StartGeneration() != row_lock_generation_ ||
         fixed_transaction_->RolledBackTo(row_lock_mark_, row_lock_rollbacks_);
}

void TDADataSetUpdater::NoteRowLock(TDATransaction* tr) {
  row_lock_generation_ = tr->StartGeneration();
  row_lock_mark_ = tr->SavepointMark();
  row_lock_rollbacks_ = tr->SavepointRollbacks();
}

void TDADataSetUpdater::BeginLockTransaction(const String& name, bool cached_updates) {
  TDATransaction* tr = data_set_->UsedUpdateTransaction();
  if (tr == nullptr) DatabaseError(kConnectionNotDefined);
  ForgetEndedLockTransaction();
  if (tr->Active()) {
    if (SavepointsSupported()) tr->LockSavepoint(name);
    tr->AddLockHolder(this);
    // A transaction an earlier lock of this dataset started (Lock, then an
    // edit) stays the lock's own: it still ends with the lock, or under
    // cached updates with the pending changes.
    const bool own = fixed_transaction_ == tr && lock_tr_started_ == ltsOnLock;
    if (!data_set_->CachedUpdates()) {
      if (!own) lock_tr_started_ = ltsNone;
    } else if (cached_updates) {
      lock_tr_started_ = own ? ltsOnLockCachedUpdates : ltsBeforeLockCachedUpdates;
    }
    fixed_transaction_ = tr;
    NoteRowLock(tr);
    return;
  }
  tr->StartTransaction();
  tr->BeginLockHolders(this);
  lock_tr_started_ = cached_updates ? ltsOnLockCachedUpdates : ltsOnLock;
  lock_tr_generation_ = tr->StartGeneration();
  fixed_transaction_ = tr;
  // A row lock's savepoint also in a transaction of its own: a failed
  // statement goes back to it, and what other components posted meanwhile
  // is committed when the lock ends.
  if (!cached_updates && SavepointsSupported()) tr->LockSavepoint(name);
  NoteRowLock(tr);
}

void TDADataSetUpdater::EndLockTransaction(const String& name, bool cached_updates) {
  if (fixed_transaction_ == nullptr) return;
  ForgetEndedLockTransaction();
  TDATransaction* tr = fixed_transaction_;
  bool commit = false;
  Quietly([&] {
    const bool own = lock_tr_started_ == ltsOnLock || (cached_updates && lock_tr_started_ == ltsOnLockCachedUpdates);
    if (!own && !SavepointsSupported()) {
      (void)tr->RemoveLockHolder(this);
      TCustomDAConnection* c = data_set_->UsedConnection();
      if (c != nullptr && c->IsMultipleTransactionsSupported()) {
        tr->RollbackRetaining();
      } else {
        tr->Rollback();
      }
      lock_tr_started_ = ltsNone;
      return;
    }
    if (own || (cached_updates && lock_tr_started_ == ltsBeforeLockCachedUpdates)) lock_tr_started_ = ltsNone;
    // A transaction a lock started (this dataset's or another's) is
    // committed by the last lock in it: the lock's own work is its reading
    // (cached changes are sent only when applied), changes of other
    // components made in the transaction meanwhile were reported done, and
    // the row locks of other datasets in it last until their own ends.
    // (Under cached updates a row lock starts a transaction of its own
    // when another component ended the one its pending changes were locked
    // in.) A lock in a transaction of the user's, or a row lock under
    // cached updates, lasts until the transaction ends: going back to its
    // savepoint would drop what other components posted since.
    const bool released = !data_set_->CachedUpdates() || lock_tr_started_ == ltsNone;
    commit = released && tr->RemoveLockHolder(this) && tr->Active();
  });
  if (!data_set_->CachedUpdates() || lock_tr_started_ == ltsNone) fixed_transaction_ = nullptr;
  // Only this commit's failure is the caller's: what other components
  // posted in the transaction went with it.
  if (commit) tr->Commit();
}

void TDADataSetUpdater::ForgetLockTransaction() {
  // A transaction a lock started that only this dataset's lock still held
  // ends with it.
  TDATransaction* tr = fixed_transaction_;
  fixed_transaction_ = nullptr;
  lock_tr_started_ = ltsNone;
  // A failed commit lost what was posted in the transaction: the caller
  // hears of it.
  if (tr != nullptr && tr->RemoveLockHolder(this) && data_set_->AutoCommit() && tr->Active()) tr->Commit();
}

// ---- Row locks -------------------------------------------------------------------------

// A lock the server refuses ends as an unlock does: the transaction it
// started ends, one of the user's goes on from the savepoint.
bool TDADataSetUpdater::LockRecord() {
  // A cached delete being applied has its record though the dataset shows
  // none: the last row deleted is checked as any other.
  if (data_set_->Eof() && data_set_->IsEmpty() && !data_set_->InCacheProcessing()) return true;
  data_set_->UpdateCursorPos();
  SetLockSavepoint();
  ReleasingLockOnFailure([this] { PerformSQL(stLock); }, [this] { AbortLock(); });
  return true;
}

bool TDADataSetUpdater::UnLockRecord() {
  RollbackToLockSavepoint();
  return true;
}

// A failed lock or change goes back to the savepoint set just before it.
void TDADataSetUpdater::AbortLock() {
  if (fixed_transaction_ != nullptr && SavepointsSupported()) {
    TDATransaction* tr = fixed_transaction_;
    Quietly([&] {
      if (tr->Active()) tr->RollbackToLockSavepoint(LockSavepointName(false));
    });
  }
  UnLockRecord();
}

void TDADataSetUpdater::EndFailedLock(bool cached) {
  TryFinally([this] { AbortLock(); },
             [&] {
               if (cached) EndCachedLock();
             });
}

void TDADataSetUpdater::ReleaseLocks() {
  if (fixed_transaction_ == nullptr) return;
  if (!data_set_->CachedUpdates()) {
    UnLockRecord();
    return;
  }
  TryFinally([this] { EndLockTransaction(LockSavepointName(true), true); }, [this] { ForgetLockTransaction(); });
}

bool TDADataSetUpdater::IsPendingRecord() {
  return data_set_->CachedUpdates() && data_set_->GetRecUpdateResult() != dataaccess::urApplied &&
         data_set_->UpdateStatus() != usUnmodified;
}

void TDADataSetUpdater::PrepareEdit() {
  // A pending record is not read again: its changes are the user's, which a
  // refresh would revert (an insert has no row on the server besides).
  const bool pending = IsPendingRecord();
  bool refresh = data_set_->RefreshOptions().Contains(roBeforeEdit) && !pending;
  const bool lock = data_set_->LockMode() == lmPessimistic && !pending;
  if (refresh && !(lock && LockAlsoRefreshes())) {
    RefreshCurrentRecord();
    refresh = false;
  }
  if (!lock && !refresh) return;
  const bool cached = data_set_->CachedUpdates();
  if (lock) {
    ReleasingLockOnFailure(
        [&] {
          if (cached) BeginCachedLock();
          SetLockSavepoint();
          data_set_->UpdateCursorPos();
          // A refresh still due is left to the lock: one statement locks the
          // row and reads it into the record.
          PerformSQL(refresh ? TStatementTypes{stLock, stRefresh} : TStatementTypes{stLock});
        },
        [&] { EndFailedLock(cached); });
  }
}

void TDADataSetUpdater::PrepareDelete() {
  if (data_set_->LockMode() != lmPessimistic || IsPendingRecord()) return;
  const bool cached = data_set_->CachedUpdates();
  ReleasingLockOnFailure(
      [&] {
        if (cached) BeginCachedLock();
        LockRecord();
      },
      [&] { EndFailedLock(cached); });
}

void TDADataSetUpdater::CancelEditing() {
  if (data_set_->LockMode() != lmPessimistic || data_set_->State() == dsInsert || IsPendingRecord()) return;
  UnLockRecord();
  if (data_set_->CachedUpdates()) EndCachedLock();
}

// ---- Cached-updates lock bookkeeping ---------------------------------------------------

bool TDADataSetUpdater::CachedPessimistic() const {
  return data_set_->CachedUpdates() && data_set_->LockMode() == lmPessimistic;
}

void TDADataSetUpdater::BeginCachedLock() {
  if (CachedPessimistic() && !data_set_->Data()->HasUpdatedOrDeletedRecords())
    BeginLockTransaction(LockSavepointName(true), true);
}

void TDADataSetUpdater::ResetCachedLock() {
  if (CachedPessimistic() && !data_set_->Data()->HasUpdatedOrDeletedRecords()) ForgetLockTransaction();
}

void TDADataSetUpdater::EndCachedLock() {
  if (CachedPessimistic() && !data_set_->Data()->HasUpdatedOrDeletedRecords())
    EndLockTransaction(LockSavepointName(true), true);
}

void TDADataSetUpdater::EndCachedLockPending() {
  if (CachedPessimistic() && data_set_->Data()->HasUpdatedOrDeletedRecords())
    EndLockTransaction(LockSavepointName(true), true);
}

bool TDADataSetUpdater::CacheChangedHook() {
  EndCachedLock();
  return true;
}

bool TDADataSetUpdater::CacheAppliedHook() {
  ResetCachedLock();
  return true;
}

bool TDADataSetUpdater::CacheCanceledHook() {
  EndCachedLockPending();
  return true;
}

}  // namespace uni
