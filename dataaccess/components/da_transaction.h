// TDATransaction: the transaction component. It owns (or, for a
// connection's internal default transaction, shares) one driver
// transaction over the connections it spans, and offers explicit control
// (start, commit, rollback, retaining forms, savepoints) as well as the
// implicit counting SQL components and datasets use: gain before a
// statement, auto-commit after it, release.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/components/da_connection.h"

namespace dataaccess {
PLATFORM_TYPEINFO(TCRIsolationLevel);
PLATFORM_TYPEINFO(TCRTransactionAction);
}  // namespace dataaccess

namespace uni {

using dataaccess::TCRIsolationLevel;
using dataaccess::TCRTransaction;
using dataaccess::TCRTransactionAction;

enum TTransactionType : uint8_t { ttNative, ttMTS };
PLATFORM_TYPEINFO(TTransactionType);

using TDATransactionErrorEvent = std::function<void(platform::TObject* sender, EDAError& e, bool& fail)>;

// Whether `e` is a session lost after a request went out whole, before its
// answer: the server may have done the request (a COMMIT among them).
[[nodiscard]] bool OutcomeUnknown(const platform::Exception& e);

class TDATransaction : public platform::TComponent, public IDAMonitoredObject {
  PLATFORM_CLASS(TDATransaction, platform::TComponent)

 public:
  explicit TDATransaction(platform::TComponent* owner);
  ~TDATransaction() override;

  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  // A savepoint of a row lock or of the change under it: the lock goes back
  // to the latest of its name only, so one set later of that name hides
  // the earlier for good.
  void LockSavepoint(const String& name);
  // Lets the server forget the lock savepoints of `name` set last (with no
  // other set after them): a change that succeeded is not gone back to.
  void ReleaseLockSavepoints(const String& name);
  // A statement's text set, released or went back to a savepoint: the
  // savepoints of the server are no longer all known here. What follows may
  // be gone back to by a later text; when this one `went_back`, to a point
  // unknown, row locks count as released and the rows posted so far may
  // hold any of the values they had in the transaction.
  void NoteSavepointCommand(bool went_back);
  // Goes back to the latest savepoint of `name` when it is a lock's: one
  // this transaction does not hold (set in one ended since) is not asked for.
  void RollbackToLockSavepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  [[nodiscard]] bool Active();

  [[nodiscard]] TCustomDAConnection* DefaultConnection() const { return default_connection_; }
  void SetDefaultConnection(TCustomDAConnection* value);
  [[nodiscard]] int ConnectionsCount() const { return static_cast<int>(connections_.size()); }
  [[nodiscard]] TCustomDAConnection* Connections(int index) const { return connections_.at(static_cast<size_t>(index)); }
  [[nodiscard]] TCRTransactionAction DefaultCloseAction() const { return default_close_action_; }
  void SetDefaultCloseAction(TCRTransactionAction value) { default_close_action_ = value; }
  [[nodiscard]] TCRIsolationLevel IsolationLevel() const { return isolation_level_; }
  void SetIsolationLevel(TCRIsolationLevel value);
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  [[nodiscard]] TTransactionType TransactionType() const { return transaction_type_; }
  // Requires an inactive transaction; another type drops the driver
  // transaction (one of the new kind is made at the next use).
  void SetTransactionType(TTransactionType value);

  // ---- Implicit counting
  virtual void GainTransaction();
  virtual void AutoCommitTransaction(bool need_commit);
  virtual void ReleaseTransaction();
  virtual void CloseTransaction(bool force);
  [[nodiscard]] virtual bool CanAutoCommitExplicitTransaction() const { return true; }
  [[nodiscard]] int TrStartCount() const { return tr_start_count_; }
  // Counts the transactions started: a holder of one tells it from a later.
  [[nodiscard]] uint64_t StartGeneration() const { return start_generation_; }
  [[nodiscard]] int UnCommitedStatementCount() const { return uncommited_statement_count_; }
  // A dataset posted a row in the running transaction (a cached one's
  // applied rows are pending again when it is lost, and are not counted).
  void NotePosted() { posted_generation_ = start_generation_; }
  // Whether rows were posted in the running transaction, which is not
  // being committed or rolled back just now: lost with the session, they
  // did not reach the server.
  [[nodiscard]] bool HoldsPostedRows() {
    return !finishing_ && !InOwnChange() && posted_generation_ == start_generation_ && Active();
  }
  // A statement of the user's changed rows in the running transaction.
  void NoteStatementChanges() { changed_generation_ = start_generation_; }
  // Whether such changes are in the running transaction, as HoldsPostedRows.
  [[nodiscard]] bool HoldsStatementChanges() {
    return !finishing_ && !InOwnChange() && changed_generation_ == start_generation_ && Active();
  }
  // Whether a COMMIT of the running transaction is on its way: a session
  // lost before its answer leaves the outcome unknown.
  [[nodiscard]] bool Committing() const { return committing_; }

  // ---- A change's own transaction
  // A dataset's change opened the driver transaction for itself alone (no
  // transaction was open): nothing posted before is in it.
  void BeginOwnChange() {
    own_change_ = true;
    own_change_generation_ = start_generation_;
  }
  void EndOwnChange() { own_change_ = false; }
  // Commits that transaction; a session lost before the COMMIT's answer
  // says that the server may have done the change.
  void CommitOwnChange();

  // ---- Row locks sharing a transaction a lock started
  // The running transaction was started for a row lock of `holder`.
  void BeginLockHolders(const void* holder);
  // `holder` locks a row in the running transaction; counted only when a
  // lock started it.
  void AddLockHolder(const void* holder);
  // `holder`'s lock ends; answers whether the running transaction was
  // started for a lock and no other holder's lock still needs it.
  [[nodiscard]] bool RemoveLockHolder(const void* holder);
  // Whether the running transaction was started for a lock.
  [[nodiscard]] bool StartedForLock() { return lock_generation_ != 0 && lock_generation_ == start_generation_ && Active(); }
  // Whether the running transaction was started for a lock and row locks
  // still hold it (it ends with the last of them).
  [[nodiscard]] bool HeldByLocks() { return StartedForLock() && !lock_holders_.empty(); }

  // ---- Rows applied after a savepoint
  // What a row applied now is marked with: a rollback to a savepoint pends
  // the rows marked as late as the savepoint or later.
  [[nodiscard]] uint64_t SavepointMark() const { return savepoint_mark_; }
  // How many times the running transaction went back to a savepoint.
  [[nodiscard]] size_t SavepointRollbacks() const { return rollback_marks_.size(); }
  // Whether one of those after the first `since` went back to a savepoint
  // marked `mark` or earlier (row locks taken after it were released).
  [[nodiscard]] bool RolledBackTo(uint64_t mark, size_t since) const;
  // Whether a savepoint marked later than `after` and not later than
  // `upto` can still be gone back to.
  [[nodiscard]] bool CanGoBackBetween(uint64_t after, uint64_t upto) const;

  // ---- Rows posted by datasets closed since
  // What a dataset kept for a row it posted in the running transaction, as
  // it closed: the server's values of the updating table's columns before
  // the posts, by the savepoint mark of the post that changed them first
  // there, earliest first; and the mark of the first post that deleted
  // the row or gave it another key, if one did. A dataset posting the row
  // later takes them, as it takes an open dataset's.
  struct TClosedRow {
    std::optional<uint64_t> moved;
    std::vector<std::pair<uint64_t, std::vector<std::pair<String, Variant>>>> marked;
  };
  // Kept until the transaction ends (a rollback to a savepoint drops what
  // was kept for it and later); `key` is the row's key before its first
  // post. A row two datasets kept is kept once, the earlier's values first.
  void KeepClosedRow(const String& key, TClosedRow row);
  // What closed datasets kept for the row of `key`, nullptr when nothing.
  [[nodiscard]] const TClosedRow* ClosedRow(const String& key) const;

  // ---- Rows posted in it that a rollback undid
  // By the row's key as the posts left it: the values of the updating
  // table's columns each post wrote (another dataset may have read the row
  // after any of them) and what the server holds again. A dataset that
  // read one of them compares the row with what the server holds (a row
  // changed since is still refused). Kept until a change of the row is
  // sent or a transaction commits (a lock's for the record too).
  using TColumnValues = std::vector<std::pair<String, Variant>>;
  struct TUndoneRow {
    std::vector<TColumnValues> written;
    TColumnValues held;
  };
  void KeepUndoneRow(const String& key, std::vector<TColumnValues> written, TColumnValues held);
  [[nodiscard]] bool HasUndoneRows() const { return !undone_rows_.empty(); }
  void ForgetUndoneRow(const String& key);
  // What was kept for the row of `key`, nullptr when nothing.
  [[nodiscard]] const TUndoneRow* UndoneRow(const String& key) const;

  // ---- Used by the connection
  [[nodiscard]] TCRTransaction* ITransaction() const { return itransaction_; }
  [[nodiscard]] bool GetInTransaction(bool can_activate = false) const;
  [[nodiscard]] TCustomDAConnection* UsedConnection() const;
  void AddConnection(TCustomDAConnection* connection);
  void RemoveConnection(TCustomDAConnection* connection);
  void DoAddConnection(TCustomDAConnection* connection);
  void DoRemoveConnection(TCustomDAConnection* connection);
  void SetShareTransaction(bool value) { share_transaction_ = value; }
  [[nodiscard]] bool ShareTransaction() const { return share_transaction_; }
  void CheckITransaction();
  void FreeITransaction();
  void PrepareTransaction(bool check_only);
  void CloseForFailOver();
  void RestoreAfterFailOver();
  void ClearRefs();

  TDATransactionErrorEvent OnError;
  platform::TNotifyEvent OnStart, OnCommit, OnRollback;

  [[nodiscard]] TDAMonitorObjectType MonitorObjectType() const override { return motTransaction; }

  // Made in the designer (until the stored form is loaded).
  [[nodiscard]] bool DesignCreate() const { return design_create_; }
  void SetDesignCreate(bool value) { design_create_ = value; }
  void Loaded() override;

 protected:
  // An own driver transaction of the subclass's class; the base asks the
  // default connection's driver connection for one of its kind.
  [[nodiscard]] virtual std::unique_ptr<TCRTransaction> CreateITransactionObject();
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void CheckActive();
  void CheckInactive();
  void UnPrepareTransaction();
  void DisconnectUsers();
  // The transaction ended without its changes: every dataset's rows applied
  // in it are pending again.
  void PendAppliedRows();
  // The transaction committed: no dataset keeps its rows for a rollback.
  void ForgetCommittedRows();
  void DoError(platform::Exception& e, bool& fail);

 private:
  void SetITransaction(TCRTransaction* value, std::unique_ptr<TCRTransaction> owned);
  [[nodiscard]] const TDASQLMonitorClass& Monitor() const;
  [[nodiscard]] bool Report() const;
  void Finish(bool commit);

  bool design_create_ = false;
  TCustomDAConnection* default_connection_ = nullptr;
  int tr_start_count_ = 0;
  uint64_t start_generation_ = 0;
  uint64_t posted_generation_ = 0;  // the transaction rows were last posted in
  uint64_t changed_generation_ = 0;  // the one a user's statement last changed rows in
  bool finishing_ = false;          // a commit or rollback is on its way
  bool committing_ = false;         // a commit is on its way
  bool own_change_ = false;         // a change's own transaction was begun
  uint64_t own_change_generation_ = 0;  // and none of the user's since
  // Whether the running transaction is a change's own (a handler may have
  // begun another since).
  [[nodiscard]] bool InOwnChange() const { return own_change_ && own_change_generation_ == start_generation_; }
  int uncommited_statement_count_ = 0;
  bool explicitly_started_ = false;
  bool disconnected_mode_ = false;
  int fail_over_status_ = 0;
  bool prepared_ = false;
  TTransactionType transaction_type_ = ttNative;
  TCRTransactionAction default_close_action_ = dataaccess::taRollback;
  TCRIsolationLevel isolation_level_ = dataaccess::ilReadCommitted;
  bool read_only_ = false;
  bool in_process_error_ = false;
  TCRTransaction* itransaction_ = nullptr;
  std::unique_ptr<TCRTransaction> own_itransaction_;
  bool share_transaction_ = false;
  std::vector<TCustomDAConnection*> connections_;
  // Holders of row locks in the transaction of this generation, which a
  // lock started.
  std::vector<const void*> lock_holders_;
  uint64_t lock_generation_ = 0;
  // The savepoints of the running transaction, oldest first, with their
  // marks (the server's names fold to lower case; a name set again hides
  // the earlier one).
  struct TSavepointMark {
    String name;
    uint64_t mark;
    bool lock;  // set by LockSavepoint
  };
  std::vector<TSavepointMark> savepoints_;
  uint64_t savepoint_mark_ = 0;
  bool setting_lock_savepoint_ = false;
  // Set by NoteSavepointCommand: lock savepoints are no longer released.
  bool text_savepoints_ = false;
  // The marks of the first and the latest statement's text that set,
  // released or went back to a savepoint (0: none in the running
  // transaction).
  uint64_t first_text_mark_ = 0;
  uint64_t text_mark_ = 0;
  // The marks of those that can still be gone back to, ascending: all but
  // the lock savepoints hidden by a later one of their name.
  std::vector<uint64_t> open_marks_;
  // The marks of the savepoints the running transaction went back to.
  std::vector<uint64_t> rollback_marks_;
  // KeepClosedRow's, by key.
  std::unordered_map<String, TClosedRow> closed_rows_;
  // KeepUndoneRow's, by key.
  std::unordered_map<String, TUndoneRow> undone_rows_;
  // The latest savepoint of `name`, or savepoints_.end().
  [[nodiscard]] std::vector<TSavepointMark>::iterator FindSavepoint(const String& name);
  // The earliest savepoint of `name`, or savepoints_.end().
  [[nodiscard]] std::vector<TSavepointMark>::iterator FindFirstSavepoint(const String& name);
  // The savepoints from `from` on are gone.
  void DropSavepoints(std::vector<TSavepointMark>::iterator from);
};

}  // namespace uni
