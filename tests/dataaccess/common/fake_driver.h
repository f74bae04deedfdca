// A driver made of fakes that serve everything from memory: a connection
// that logs the statements its transaction would send, a command over the
// plain SQL lexer, and a record set that fetches rows of (ID, NAME) from a
// vector in blocks of FetchRows records, as a real driver does.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataaccess/common/block_manager.h"
#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/common/sql_parser.h"
#include "platform/core/exception.h"

namespace dataaccess::test {

class FakeConnection;

// Sends its statements to the connection's log.
class FakeTransaction : public TCRTransaction {
 public:
  // The transaction methods are only declared here; their bodies follow FakeConnection, because
  // Send casts to that class and needs its complete definition.
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

 private:
  void Send(const std::u16string& sql);
};

// Connecting and disconnecting only flip connected_. Tests choose the failures through the public
// flags beforehand and read the outcome from log and the counters afterwards.
class FakeConnection : public TCRConnection {
 public:
  ~FakeConnection() override { ++destroyed; }

  void Connect(const String& s) override {
    // Throws before connected_ is set, so a refused login leaves the connection as it was.
    if (fail_connect) throw platform::Exception(u"login refused");
    connected_ = true;
    TCRConnection::Connect(s);
  }
  void Disconnect() override { connected_ = false; }
  void AssignConnect(TCRConnection*) override {}
  // Can only turn is_valid_ off: setting alive back to true does not make the connection valid
  // again here. Each call counts as a probe, whatever the result.
  bool CheckIsValid() override {
    ++probes;
    if (!alive) is_valid_ = false;
    return is_valid_;
  }
  String GetServerVersion() override { return u"1"; }
  String GetServerVersionFull() override { return u"1"; }
  String GetClientVersion() override { return u"1"; }
  std::unique_ptr<TCRTransaction> CreateInternalTransaction() override { return std::make_unique<FakeTransaction>(); }
  // A refused enlistment throws before the log is written, so it leaves no "enlist" entry behind.
  void Enlist(TCRTransaction*) override {
    if (fail_enlist) throw platform::Exception(u"MS DTC transactions not supported");
    log.push_back(u"enlist " + name);
  }
  void UnEnlist(TCRTransaction*) override { log.push_back(u"unenlist " + name); }

  // Makes the connection look opened `ms` milliseconds ago.
  void AgeBy(uint32_t ms) { connection_time_ -= ms; }

  std::u16string name;
  std::vector<std::u16string> log;
  bool alive = true;
  bool fail_connect = false;
  bool fail_enlist = false;
  int probes = 0;
  // Shared by all instances and not reset here, so a test has to compare it with a value read
  // beforehand. Being atomic, it stays exact when destructors run on several threads.
  static inline std::atomic<int> destroyed{0};
};

// Each connection of the transaction gets the same text, so a transaction over two connections
// leaves one entry in both logs. The cast is unchecked: the connections must all be FakeConnection
// objects.
inline void FakeTransaction::Send(const std::u16string& sql) {
  for (TCRConnection* c : Connections()) static_cast<FakeConnection*>(c)->log.push_back(sql);
}
// The state check comes before Send, so if it throws, no log shows a BEGIN and active_ keeps its
// value.
inline void FakeTransaction::StartTransaction() {
  CheckInactive();
  Send(u"BEGIN");
  active_ = true;
}
inline void FakeTransaction::Commit() {
  CheckActive();
  Send(u"COMMIT");
  active_ = false;
}
inline void FakeTransaction::Rollback() {
  CheckActive();
  Send(u"ROLLBACK");
  active_ = false;
}
// Savepoint calls neither check nor change active_; they are logged in whatever state the
// transaction is.
inline void FakeTransaction::Savepoint(const String& name) { Send(u"SAVEPOINT " + name); }
inline void FakeTransaction::ReleaseSavepoint(const String& name) { Send(u"RELEASE SAVEPOINT " + name); }
inline void FakeTransaction::RollbackToSavepoint(const String& name) { Send(u"ROLLBACK TO SAVEPOINT " + name); }

// Executing produces no rows. It only records the SQL and moves the cursor state to csExecuted;
// the record set's Fetch then takes the state on to csFetching and csFetched.
class FakeCommand : public TCRCommand {
 public:
  // Relies on the order of the TCursorState values: csPrepared and whatever ranks above it count
  // as prepared.
  bool GetPrepared() override { return state_ >= csPrepared; }
  void Execute(int) override {
    ++executions;
    last_executed = SQL();
    // A failing execution is still counted, still leaves its text in last_executed and still ends
    // in csExecuted, just as a successful one does.
    if (fail_execute) {
      state_ = csExecuted;
      throw platform::Exception(u"execute failed");
    }
    state_ = csExecuted;
  }
  TCursorState GetCursorState() override { return state_; }
  void SetCursorState(TCursorState value) override { state_ = value; }
  std::unique_ptr<TSQLParser> CreateParser(const String& text) const override {
    return std::make_unique<TSQLParser>(text);
  }
  void CreateProcCall(const String&, bool, bool) override {}

  int executions = 0;
  bool fail_execute = false;
  // Static, so a test can read the text without reaching the command that ran it; the latest
  // execution of any FakeCommand overwrites it.
  static inline String last_executed;

 private:
  TCursorState state_ = csInactive;
};

struct Row {
  int32_t id;
  std::string name;
};

// Columns ID (integer) and NAME (string 20); NAME is read-only.
class FakeRecordSet : public TCRRecordSet {
 public:
  explicit FakeRecordSet(std::vector<Row> rows = {}, int fetch_rows = 4) : rows_(std::move(rows)) {
    fetch_rows_ = fetch_rows;
    command_type_ = ctCursor;
  }

  // The unchecked cast holds because CreateCommand installs a FakeCommand.
  FakeCommand* Command() { return static_cast<FakeCommand*>(GetCommand()); }

  // Rows not fetched yet.
  [[nodiscard]] size_t Pending() const { return rows_.size() - next_; }
  // Counts the blocks allocated; a call that is cancelled or finds no rows left is not counted.
  int fetches = 0;
  bool fail_describe = false;
  // Not owned, and left unchanged by a Fetch that returns false.
  TBlockHeader* last_block = nullptr;

  // Serves the next block in vector order, whatever fetch_back says. With 10 rows and fetch_rows
  // 4, three calls return true with 4, 4 and 2 records, and a fourth returns false.
  bool Fetch(bool fetch_back) override {
    bool cancel = false;
    DoBeforeFetch(cancel);
    // Running out of rows ends the cursor, but a cancelled fetch with rows still pending leaves
    // its state alone, so fetching can go on later.
    if (cancel || next_ >= rows_.size()) {
      if (next_ >= rows_.size()) Command()->SetCursorState(csFetched);
      return false;
    }
    ++fetches;
    if (Command()->GetCursorState() == csExecuted) Command()->SetCursorState(csFetching);
    TBlockHeader* block = AllocFetchBlock();
    int count = 0;
    while (count < fetch_rows_ && next_ < rows_.size()) {
      // The slot is released before InitRecord and the PutField calls write it anew.
      ReleaseRefilledRecord(block, count);
      void* rec = TBlockManager::GetRecordPtr(BlockMan().ItemOfBlock(block, count));
      InitRecord(rec);
      const Row& row = rows_[next_++];
      PutField(1, rec, &row.id);
      PutField(2, rec, row.name.c_str());
      ++count;
    }
    ProcessFetchedBlock(block, count, fetch_back);
    last_block = count > 0 ? block : nullptr;
    // The cursor ends with the block that takes the last row, not one call later: 8 rows in blocks
    // of 4 reach csFetched on the second fetch.
    if (next_ >= rows_.size()) Command()->SetCursorState(csFetched);
    DoAfterFetch();
    return true;
  }

 protected:
  void CreateCommand() override { SetCommand(std::make_unique<FakeCommand>()); }
  void InternalInitFields() override {
    if (fail_describe) throw platform::Exception(u"describe failed");
    Add(u"ID", dcInt32, 0, false);
    Add(u"NAME", dcString, 20, true);
  }
  // Rewinds to the first row, so a reopened set serves the same rows again; the fetches counter
  // keeps running.
  void InternalClose() override { next_ = 0; }

 private:
  void Add(const char16_t* name, TDataTypeCode type, uint16_t length, bool read_only) {
    // GetFieldDescType returns a factory, hence the second pair of parentheses, which creates the
    // descriptor.
    std::unique_ptr<TFieldDesc> d = GetFieldDescType()();
    d->SetName(name);
    d->SetActualName(name);
    d->SetDataType(type);
    d->SetLength(length);
    d->SetSize(DefaultFieldSize(type, length));
    d->SetReadOnly(read_only);
    // Numbers start at 1 in the order of the Add calls. ID becomes 1 and NAME 2, the numbers Fetch
    // passes to PutField, so the two must change together.
    d->SetFieldNo(static_cast<uint16_t>(FieldCount() + 1));
    Fields().Add(std::move(d));
  }

  std::vector<Row> rows_;
  size_t next_ = 0;
};

// Rows 1..n named "r1".."rn".
inline std::vector<Row> Rows(int n) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({i, "r" + std::to_string(i)});
  return rows;
}

}  // namespace dataaccess::test
