// Value objects that stand for server-side things: TPgSQLLargeObject, a
// blob whose content lives in a server large object, and the cursors of
// the driver: TPgCursor (a statement's own cursor, holding its statement
// record) and TPgRefCursor (a server cursor named by a refcursor value).
// Large-object calls go through the connection's fast-path functions and
// need the connection's transaction.
#pragma once

#include <cstdint>
#include <memory>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace pg {

class TPgSQLConnection;
class TPgSQLProtocol30;

class TPgCursor : public dataaccess::TCRCursor {
 public:
  TPgCursor();
  ~TPgCursor() override;

  [[nodiscard]] bool CanFetch() override;
  [[nodiscard]] dataaccess::TCursorState State() const { return state_; }
  virtual void SetState(dataaccess::TCursorState value) { state_ = value; }
  // The statement record, made by the command when it prepares.
  [[nodiscard]] TPgSQLStatement* Stmt() const { return stmt_.get(); }
  void CreateStmt() { stmt_ = std::make_unique<TPgSQLStatement>(); }
  void FreeStmt() { stmt_.reset(); }
  [[nodiscard]] const char* ClassName() const override { return "TPgCursor"; }

 private:
  std::unique_ptr<TPgSQLStatement> stmt_;
  dataaccess::TCursorState state_ = dataaccess::csInactive;
};

class TPgRefCursor : public TPgCursor {
 public:
  [[nodiscard]] bool CanFetch() override { return !cursor_name_.empty(); }
  void Assign(const TPgRefCursor& source);
  void Assign(TPgSQLConnection* connection, const String& cursor_name);
  [[nodiscard]] const String& CursorName() const { return cursor_name_; }
  [[nodiscard]] TPgSQLConnection* Connection() const { return connection_; }
  [[nodiscard]] const char* ClassName() const override { return "TPgRefCursor"; }

 private:
  TPgSQLConnection* connection_ = nullptr;
  String cursor_name_;
};

class TPgSQLLargeObject : public dataaccess::TCompressedBlob {
 public:
  explicit TPgSQLLargeObject(TPgSQLConnection* connection);
  ~TPgSQLLargeObject() override;

  [[nodiscard]] virtual TPgSQLConnection* GetConnection() const { return connection_; }
  void SetConnection(TPgSQLConnection* value) { connection_ = value; }
  [[nodiscard]] int32_t OID() const { return oid_; }
  void SetOID(int32_t value);
  [[nodiscard]] int32_t OldOID() const { return old_oid_; }
  void ResetOldOID() { old_oid_ = oid_; }
  [[nodiscard]] bool Cached() const { return cached_; }
  void SetCached(bool value) { cached_ = value; }
  [[nodiscard]] bool IsCreated() const { return oid_ != 0; }

  void CreateObject();
  void OpenObject();
  // Closes the descriptor on the server while it is still open there (its
  // transaction going on, no savepoint gone back to since it was opened).
  void CloseObject();
  void UnlinkObject();
  // Loads the whole server object into the blob data. A shared piece, when
  // given, is lent by the caller and may be taken over (then cleared).
  void ReadBlob(dataaccess::TPieceHeader** shared_piece = nullptr);
  // Stores the blob data into the server object, which ends where the data
  // ends (a longer old content is cut).
  void WriteBlob();

  // Forget the descriptor without a word to the server: it ends with its
  // transaction.
  void Disconnect() override { ForgetDescriptor(); }
  [[nodiscard]] uint32_t GetSize() override;
  void FreeBlob() override { ForgetDescriptor(); }
  uint32_t Read(uint32_t position, uint32_t count, void* dest) override;
  void Write(uint32_t position, uint32_t count, const void* source) override;
  void Commit() override;
  void Cancel() override;
  [[nodiscard]] const char* ClassName() const override { return "TPgSQLLargeObject"; }

 private:
  // Connection defined, connected and inside a transaction.
  void CheckConnectionState() const;
  [[nodiscard]] TPgSQLProtocol30& Protocol() const;
  void EnsureCreated();
  // Opens the object when it has no descriptor still open on the server.
  void EnsureOpened();
  [[nodiscard]] bool DescriptorAlive() const;
  void ForgetDescriptor();
  void Seek(int32_t offset, int32_t origin);
  // The pieces of the open object, from its start.
  void ReadPieces(dataaccess::TPieceHeader** shared_piece);

  TPgSQLConnection* connection_;
  int32_t oid_ = 0;
  int32_t old_oid_ = 0;
  int32_t obj_handle_ = 0;
  bool is_opened_ = false;
  // Where and when the descriptor was opened.
  const TPgSQLProtocol* opened_on_ = nullptr;
  uint64_t opened_epoch_ = 0;
  uint32_t position_ = 0;
  bool cached_ = true;
};

// The large-object tests of the dataset services; a missing object is an
// internal error.
struct TPgObjectsUtils {
  // Whether the object id differs from the one last read or committed.
  [[nodiscard]] static bool GetLargeObjectOIDChanged(const TPgSQLLargeObject* obj);
  static void LargeObjectResetOldOID(TPgSQLLargeObject* obj);
};

}  // namespace pg
