// TMTSTransaction, one transaction across several driver connections run
// by the operating system's distributed-transaction coordinator: the
// coordinator transaction is begun with the mapped isolation level, every
// listed connection is enlisted in it, and commit or abort ends it and
// unenlists them. Savepoints go to each connection's own transaction.
#pragma once

#include "dataaccess/common/cr_transaction.h"

namespace dataaccess {

class ICRTransactionDispenserSC;
class ICRTransactionSC;

class TMTSTransaction : public TCRTransaction {
 public:
  TMTSTransaction();
  ~TMTSTransaction() override;

  // A connection added (or removed) while the transaction runs is enlisted
  // (or unenlisted) at once.
  bool AddConnection(TCRConnection* connection) override;
  bool RemoveConnection(TCRConnection* connection) override;
  // Every listed connection must be connected ("One of the connections in
  // the transaction is not active"); an enlistment that fails rolls the
  // transaction back and its error propagates.
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

  // Loads the coordinator library, gets the dispenser once and begins a
  // coordinator transaction ("Transaction isolation level is not supported
  // with MTS" for ilSnapshot and ilCustom).
  virtual void BeginMTSTransaction();
  // Inactive and the coordinator transaction released even when its commit
  // or abort fails; the connections are unenlisted after a success only.
  virtual void EndMTSTransaction(bool commit);
  virtual void Enlist(TCRConnection* connection);
  virtual void UnEnlist(TCRConnection* connection);

  [[nodiscard]] ICRTransactionSC* MTSTransaction() const { return mts_trans_; }

 protected:
  // References held by this transaction (released with Release).
  ICRTransactionDispenserSC* mts_gc_ = nullptr;
  ICRTransactionSC* mts_trans_ = nullptr;
};

}  // namespace dataaccess
