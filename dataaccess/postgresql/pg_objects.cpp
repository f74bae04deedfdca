/*
 * Keeps a blob's content in a server large object: the blob data can be loaded or stored as a
 * whole or, when not cached, read and written straight through a server descriptor. The descriptor
 * is opened on demand and tied to the protocol object and epoch it was opened under; calls to the
 * server need a connection, a running transaction and protocol 3.0. The current and the old id
 * together tell whether the value moved to another object. The cursor code holds a fetch state, or
 * copies a cursor's name and connection.
 */
#include "dataaccess/postgresql/pg_objects.h"

#include <algorithm>
#include <string>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgObjectsUni";
constexpr int32_t kInvRead = 0x40000;
constexpr int32_t kInvWrite = 0x20000;
constexpr int32_t kSeekSet = 0;
constexpr int32_t kSeekEnd = 2;

}  // namespace

TPgCursor::TPgCursor() = default;
TPgCursor::~TPgCursor() = default;

bool TPgCursor::CanFetch() { return state_ != csInactive && state_ != csFetched; }

void TPgRefCursor::Assign(const TPgRefCursor& source) {
  connection_ = source.connection_;
  cursor_name_ = source.cursor_name_;
}

void TPgRefCursor::Assign(TPgSQLConnection* connection, const String& cursor_name) {
  connection_ = connection;
  cursor_name_ = cursor_name;
}

TPgSQLLargeObject::TPgSQLLargeObject(TPgSQLConnection* connection) : connection_(connection) {}

TPgSQLLargeObject::~TPgSQLLargeObject() { ForgetDescriptor(); }

void TPgSQLLargeObject::CheckConnectionState() const {
  if (connection_ == nullptr) throw platform::Exception(u"Connection is not defined");
  if (!connection_->GetConnected()) throw platform::Exception(u"Connection is not connected");
  if (!connection_->GetInTransaction())
    throw platform::Exception(u"Active transaction is required for operations with large objects");
}

TPgSQLProtocol30& TPgSQLLargeObject::Protocol() const {
  auto* p = dynamic_cast<TPgSQLProtocol30*>(&connection_->GetProtocol());
  if (p == nullptr) throw platform::Exception(u"Supported in 3.0 protocol only");
  return *p;
}

// The descriptor belongs to the object being left, so it is closed first. Going from 0 to 500
// leaves old_oid_ at 0, which counts as a change until ResetOldOID; setting 500 again returns
// early and keeps it so.
void TPgSQLLargeObject::SetOID(int32_t value) {
  if (value == oid_) return;
  CloseObject();
  old_oid_ = oid_;
  oid_ = value;
}

void TPgSQLLargeObject::CreateObject() {
  CheckConnectionState();
  CloseObject();
  SetOID(Protocol().lo_create(0));
  OpenObject();
}

void TPgSQLLargeObject::OpenObject() {
  CheckConnectionState();
  CloseObject();
  TPgSQLProtocol30& protocol = Protocol();
  obj_handle_ = protocol.lo_open(oid_, kInvRead | kInvWrite);
  is_opened_ = true;
  opened_on_ = &protocol;
  opened_epoch_ = protocol.DescriptorEpoch();
  position_ = 0;
}

// A descriptor the server closed with its transaction or savepoint is not
// closed again: that would be an error, which aborts the transaction now
// running.
bool TPgSQLLargeObject::DescriptorAlive() const {
  // The order matters: opened_on_ may point to a protocol object that is gone, so it is
  // dereferenced after its address has matched the connection's present one.
  return is_opened_ && connection_ != nullptr && connection_->GetConnected() && connection_->HasProtocol() &&
         &connection_->GetProtocol() == opened_on_ && opened_on_->DescriptorEpoch() == opened_epoch_;
}

void TPgSQLLargeObject::ForgetDescriptor() {
  is_opened_ = false;
  position_ = 0;
}

void TPgSQLLargeObject::CloseObject() {
  // Asked before ForgetDescriptor clears is_opened_. Forgetting ahead of lo_close leaves the
  // object closed on this side even if the call throws.
  const bool alive = DescriptorAlive();
  ForgetDescriptor();
  if (alive) Protocol().lo_close(obj_handle_);
}

void TPgSQLLargeObject::UnlinkObject() {
  CheckConnectionState();
  CloseObject();
  DA_ASSERT(kUnit, oid_ != 0);
  Protocol().lo_unlink(oid_);
  // Set directly, not through SetOID, so old_oid_ stays: an object read as 500 then has the ids 0
  // and 500, which counts as a change.
  oid_ = 0;
}

void TPgSQLLargeObject::EnsureCreated() {
  if (oid_ == 0) CreateObject();
}

void TPgSQLLargeObject::EnsureOpened() {
  if (!DescriptorAlive()) OpenObject();
}

void TPgSQLLargeObject::Seek(int32_t offset, int32_t origin) {
  CheckConnectionState();
  EnsureOpened();
  position_ = static_cast<uint32_t>(Protocol().lo_lseek(obj_handle_, offset, origin));
}

uint32_t TPgSQLLargeObject::GetSize() {
  if (cached_) return TCompressedBlob::GetSize();
  if (oid_ == 0) return 0;
  // Leaves position_ at the end; the next Read or Write at another place seeks back by itself.
  Seek(0, kSeekEnd);
  return position_;
}

uint32_t TPgSQLLargeObject::Read(uint32_t position, uint32_t count, void* dest) {
  if (cached_) return TCompressedBlob::Read(position, count, dest);
  CheckConnectionState();
  // Must come before the comparison: a reopened descriptor starts at 0, so a read at 100 then sees
  // the mismatch and seeks.
  EnsureOpened();
  if (position != position_) Seek(static_cast<int32_t>(position), kSeekSet);
  const int32_t n = Protocol().lo_read(obj_handle_, dest, static_cast<int32_t>(count));
  position_ += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

void TPgSQLLargeObject::Write(uint32_t position, uint32_t count, const void* source) {
  if (cached_) {
    TCompressedBlob::Write(position, count, source);
    return;
  }
  CheckConnectionState();
  EnsureCreated();
  EnsureOpened();
  if (position != position_) Seek(static_cast<int32_t>(position), kSeekSet);
  position_ += static_cast<uint32_t>(Protocol().lo_write(obj_handle_, source, static_cast<int32_t>(count)));
}

void TPgSQLLargeObject::Commit() {
  TCompressedBlob::Commit();
  ResetOldOID();
}

void TPgSQLLargeObject::Cancel() {
  TCompressedBlob::Cancel();
  ResetOldOID();
}

void TPgSQLLargeObject::ReadBlob(TPieceHeader** shared_piece) {
  CheckConnectionState();
  EnsureOpened();
  bool read = false;
  // A failed read leaves the descriptor to its transaction.
  platform::ScopeExit forget([&] {
    if (!read) ForgetDescriptor();
  });
  ReadPieces(shared_piece);
  read = true;
  CloseObject();
}

void TPgSQLLargeObject::ReadPieces(TPieceHeader** shared_piece) {
  Clear();
  Seek(0, kSeekSet);
  const uint32_t piece_size = PieceSize();
  TPieceHeader* shared = shared_piece != nullptr ? *shared_piece : nullptr;
  TPieceHeader* piece = shared != nullptr ? shared : AllocPiece(piece_size);
  for (;;) {
    const uint32_t capacity = piece->Size;
    int32_t n = 0;
    try {
      n = Protocol().lo_read(obj_handle_, PieceData(piece), static_cast<int32_t>(capacity));
    } catch (...) {
      if (piece != shared) FreePiece(piece);
      throw;
    }
    piece->Used = static_cast<uint32_t>(n);
    if (n == 0) break;
    if (piece == shared) {
      // With a capacity of 1000, 300 bytes are copied to a new 300-byte piece and the lent one
      // stays with the caller for reuse; 700 bytes keep the lent piece, and the caller's pointer
      // is cleared because the blob now owns it.
      if (static_cast<uint32_t>(n) < capacity / 2) {
        TPieceHeader* copy = AllocPiece(static_cast<uint32_t>(n));
        std::copy_n(PieceData(piece), n, PieceData(copy));
        copy->Used = static_cast<uint32_t>(n);
        AppendPiece(copy);
      } else {
        AppendPiece(piece);
        *shared_piece = nullptr;
        shared = nullptr;
      }
    } else {
      if (static_cast<uint32_t>(n) < capacity / 2) GetData()->CompressPiece(piece);
      AppendPiece(piece);
    }
    // A short read means the end. Content that exactly fills a piece takes one more read, which
    // returns 0 and leaves the loop with a spare piece to free.
    if (static_cast<uint32_t>(n) < capacity) return;
    piece = AllocPiece(piece_size);
  }
  if (piece != shared) FreePiece(piece);
}

void TPgSQLLargeObject::WriteBlob() {
  DA_ASSERT(kUnit, cached_);
  CheckConnectionState();
  EnsureCreated();
  EnsureOpened();
  Seek(0, kSeekSet);
  uint32_t total = 0;
  for (TPieceHeader* piece = FirstPiece(); piece != nullptr; piece = piece->Next) {
    uint32_t done = 0;
    // lo_write may take fewer bytes than offered, so the rest is offered again; a result of 0 or
    // less throws, which also keeps the loop from spinning.
    while (done < piece->Used) {
      const int32_t n = Protocol().lo_write(obj_handle_, PieceData(piece) + done,
                                            static_cast<int32_t>(piece->Used - done));
      if (n <= 0) throw platform::Exception(u"Large object write failed");
      done += static_cast<uint32_t>(n);
      position_ += static_cast<uint32_t>(n);
    }
    total += done;
  }
  // A longer old content would otherwise keep its tail.
  TPgSQLResultSet rs(Protocol());
  // The statement names the descriptor, so it must run before CloseObject. An empty blob gives
  // total 0 and empties the object.
  rs.Open("SELECT pg_catalog.lo_truncate(" + std::to_string(obj_handle_) + ", " + std::to_string(total) + ")");
  CloseObject();
}

bool TPgObjectsUtils::GetLargeObjectOIDChanged(const TPgSQLLargeObject* obj) {
  DA_ASSERT(kUnit, obj != nullptr);
  return obj->OID() != obj->OldOID();
}

void TPgObjectsUtils::LargeObjectResetOldOID(TPgSQLLargeObject* obj) {
  DA_ASSERT(kUnit, obj != nullptr);
  obj->ResetOldOID();
}

}  // namespace pg
