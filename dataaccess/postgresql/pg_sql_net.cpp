/*
 * Encodes requests into a growing byte buffer and decodes server messages from a fixed read
 * buffer. Nothing written reaches the transport before FlushSend, which empties the write buffer
 * whether the send succeeds or fails. Reads drain the buffer through one cursor and refill it only
 * when it runs dry, charging each byte to the message limit when one is set. A caller sets that
 * limit after reading a message's length and calls FinishMessage before the next message.
 * Transport failures and framing violations both drop the buffered input, close the transport and
 * throw.
 */
#include "dataaccess/postgresql/pg_sql_net.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "dataaccess/postgresql/pg_error.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {
// SQLSTATE transaction_resolution_unknown: the connection failed after a
// request went out, before its answer (a COMMIT may have been done).
constexpr char16_t kResolutionUnknown[] = u"08007";
}  // namespace

TPgSQLNet::TPgSQLNet() : read_buffer_(kReadBufferSize) { write_buffer_.reserve(8192); }

TPgSQLNet::~TPgSQLNet() { SetVio(nullptr); }

// Input buffered from the previous transport is dropped with its read limit, so the new stream
// starts at a message boundary. Passing null just disconnects.
void TPgSQLNet::SetVio(std::unique_ptr<dataaccess::TCRVio> vio) {
  if (vio_) vio_->Close();
  vio_ = std::move(vio);
  read_len_ = read_pos_ = 0;
  limited_ = false;
}

// ---- writing

void TPgSQLNet::WriteBytes(const uint8_t* buffer, int offset, int count) {
  if (count > 0) write_buffer_.insert(write_buffer_.end(), buffer + offset, buffer + offset + count);
}

void TPgSQLNet::WriteByte(uint8_t value) { write_buffer_.push_back(value); }

void TPgSQLNet::WriteWord(uint16_t value) {
  uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  write_buffer_.insert(write_buffer_.end(), b, b + 2);
}

void TPgSQLNet::WriteInt32(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  write_buffer_.insert(write_buffer_.end(), b, b + 4);
}

// Shifts run 24, 16, 8, 0, so the highest byte lands at `offset`. The four bytes must already
// exist; this never grows the buffer.
void TPgSQLNet::WriteInt32(int32_t value, int offset) {
  PLATFORM_ASSERT(offset >= 0 && static_cast<size_t>(offset) + 4 <= write_buffer_.size());
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) write_buffer_[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void TPgSQLNet::WriteInt64(int64_t value) {
  WriteInt32(static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
  WriteInt32(static_cast<int32_t>(static_cast<uint64_t>(value)));
}

void TPgSQLNet::WriteDouble(double value) { WriteInt64(std::bit_cast<int64_t>(value)); }

void TPgSQLNet::WriteSingle(float value) { WriteInt32(std::bit_cast<int32_t>(value)); }

void TPgSQLNet::WriteString(const AnsiString& value) {
  write_buffer_.insert(write_buffer_.end(), value.begin(), value.end());
  write_buffer_.push_back(0);
}

// With `len` 5, "abc" becomes three characters and two zero bytes; with `len` 2 it becomes "ab"
// with no terminator. A negative `len` counts as 0.
void TPgSQLNet::WriteString(const AnsiString& value, int len) {
  size_t n = std::min(value.size(), static_cast<size_t>(std::max(len, 0)));
  write_buffer_.insert(write_buffer_.end(), value.begin(), value.begin() + static_cast<ptrdiff_t>(n));
  write_buffer_.insert(write_buffer_.end(), static_cast<size_t>(std::max(len, 0)) - n, 0);
}

void TPgSQLNet::EnterSizeBlock() {
  // Blocks nest, so the placeholders' positions form a stack. They are offsets, not pointers,
  // because the vector may reallocate as the body grows.
  offset_stack_.push_back(static_cast<int>(write_buffer_.size()));
  WriteInt32(0);
}

void TPgSQLNet::LeaveSizeBlock(bool allow_size_room) {
  PLATFORM_ASSERT(!offset_stack_.empty());
  int start = offset_stack_.back();
  offset_stack_.pop_back();
  // Example: a placeholder at offset 1 followed by 10 body bytes ends at 15, so size is 14 with
  // `allow_size_room` and 10 without.
  int size = static_cast<int>(write_buffer_.size()) - start;
  if (!allow_size_room) size -= 4;
  WriteInt32(size, start);
}

void TPgSQLNet::ClearWriteBuffer() {
  write_buffer_.clear();
  offset_stack_.clear();
}

bool TPgSQLNet::FlushSend() {
  if (write_buffer_.empty()) return false;
  if (!vio_) {
    ClearWriteBuffer();
    throw EPgError(sFatal, u"Not connected");
  }
  int size = static_cast<int>(write_buffer_.size());
  // Cleared before the write and set only after all bytes went out, so a short write raises a
  // plain fatal error, not the unknown-outcome one.
  request_sent_ = false;
  int written = vio_->Write(write_buffer_.data(), 0, size);
  if (written < size) {
    ClearWriteBuffer();
    RaiseTransportError();
  }
  ClearWriteBuffer();
  request_sent_ = true;
  return true;
}

// ---- reading

void TPgSQLNet::RaiseTransportError() {
  // The text must be fetched first, since the transport that holds it is destroyed below.
  String text = vio_ ? vio_->LastError() : String(u"Not connected");
  // A peer that closes leaves no error text behind; say what happened.
  if (text.empty()) text = u"Connection closed by the server";
  // Whatever the server still sends belongs to the failed request: the
  // transport is closed so that no later request reads it.
  limited_ = false;
  read_len_ = read_pos_ = 0;
  if (vio_) {
    vio_->Close();
    vio_.reset();
  }
  // The exchange also resets the flag, so a later failure on the missing transport is not reported
  // again as an unknown outcome.
  if (std::exchange(request_sent_, false))
    throw EPgError(sFatal, kResolutionUnknown, std::move(text), String(), String(), String(), String(), String(), 0, 0);
  throw EPgError(sFatal, std::move(text));
}

void TPgSQLNet::Fill() {
  // Overwrites the buffer from the start, so callers must have consumed everything in it. Zeroing
  // both positions first leaves it empty if the read fails.
  read_pos_ = 0;
  read_len_ = 0;
  if (!vio_) RaiseTransportError();
  int n = vio_->ReadNoWait(read_buffer_.data(), 0, kReadBufferSize);
  if (n <= 0) RaiseTransportError();
  read_len_ = n;
}

bool TPgSQLNet::BufferMessage() {
  PLATFORM_ASSERT(limited_);
  // The limit itself is not reduced here; gathering bytes consumes nothing, and Advance or the
  // read methods charge them later.
  const int need = limit_remaining_;
  if (read_len_ - read_pos_ >= need) return true;
  if (need > kReadBufferSize) return false;
  if (read_pos_ == read_len_) read_pos_ = read_len_ = 0;
  // Example: with the cursor at 262000 only 144 bytes remain to the buffer's end, so a message
  // needing 1000 cannot be completed in place.
  if (kReadBufferSize - read_pos_ < need) {
    // The message's start moves to the front to make room for its end.
    const int kept = read_len_ - read_pos_;
    std::memmove(read_buffer_.data(), read_buffer_.data() + read_pos_, static_cast<size_t>(kept));
    read_pos_ = 0;
    read_len_ = kept;
  }
  while (read_len_ - read_pos_ < need) {
    if (!vio_) RaiseTransportError();
    // Asks for all the free room, so bytes of following messages may arrive too; they stay
    // buffered behind this one.
    int n = vio_->ReadNoWait(read_buffer_.data(), read_len_, kReadBufferSize - read_len_);
    if (n <= 0) RaiseTransportError();
    read_len_ += n;
  }
  return true;
}

void TPgSQLNet::ReadBytes(uint8_t* buffer, int offset, int count) {
  if (count <= 0) return;
  // The whole count is charged up front, so a request past the message's end fails before a byte
  // is copied.
  Take(count);
  while (count > 0) {
    if (read_pos_ >= read_len_) Fill();
    int n = std::min(count, read_len_ - read_pos_);
    std::memcpy(buffer + offset, read_buffer_.data() + read_pos_, static_cast<size_t>(n));
    read_pos_ += n;
    offset += n;
    count -= n;
  }
}

void TPgSQLNet::Skip(int count) {
  if (count <= 0) return;
  Take(count);
  while (count > 0) {
    if (read_pos_ >= read_len_) Fill();
    int n = std::min(count, read_len_ - read_pos_);
    read_pos_ += n;
    count -= n;
  }
}

int64_t TPgSQLNet::ReadInt64() {
  // Separate statements fix the order, high half first. The unsigned casts prevent sign extension:
  // halves 0 and 0xFFFFFFFF give 4294967295, not -1.
  auto hi = static_cast<uint32_t>(ReadInt32());
  auto lo = static_cast<uint32_t>(ReadInt32());
  return static_cast<int64_t>((uint64_t{hi} << 32) | lo);
}

double TPgSQLNet::ReadDouble() { return std::bit_cast<double>(ReadInt64()); }

float TPgSQLNet::ReadSingle() { return std::bit_cast<float>(ReadInt32()); }

AnsiString TPgSQLNet::ReadString() { return ReadStringCut(AnsiString::npos); }

AnsiString TPgSQLNet::ReadStringCut(size_t max_kept) {
  AnsiString result;
  for (;;) {
    if (read_pos_ >= read_len_) {
      // Checked before refilling; otherwise the call could block waiting for bytes that the
      // message does not contain.
      if (limited_ && limit_remaining_ == 0) Violation(u"Invalid server message length");
      Fill();
    }
    const uint8_t* start = read_buffer_.data() + read_pos_;
    int avail = read_len_ - read_pos_;
    if (limited_) avail = std::min(avail, limit_remaining_);
    const void* zero = std::memchr(start, 0, static_cast<size_t>(avail));
    int n = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - start) : avail;
    // The result never exceeds `max_kept`, so the subtraction cannot wrap. With `max_kept` 3,
    // "hello" is stored as "hel" while all six bytes, zero included, are consumed.
    result.append(reinterpret_cast<const char*>(start), std::min(static_cast<size_t>(n), max_kept - result.size()));
    if (zero) {
      Take(n + 1);
      read_pos_ += n + 1;
      return result;
    }
    Take(n);
    read_pos_ += n;
    // The message ended without a zero byte, so the string is unterminated.
    if (limited_ && limit_remaining_ == 0) Violation(u"Invalid server message length");
  }
}

AnsiString TPgSQLNet::ReadString(int count) {
  AnsiString result;
  while (count > 0) {
    if (limited_ && limit_remaining_ == 0) Violation(u"Invalid server message length");
    if (read_pos_ >= read_len_) Fill();
    const uint8_t* start = read_buffer_.data() + read_pos_;
    int avail = std::min(read_len_ - read_pos_, count);
    if (limited_) avail = std::min(avail, limit_remaining_);
    const void* zero = std::memchr(start, 0, static_cast<size_t>(avail));
    int n = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - start) : avail;
    // Only the bytes before the zero are charged and consumed; the zero itself stays as the next
    // byte to read.
    Take(n);
    result.append(reinterpret_cast<const char*>(start), static_cast<size_t>(n));
    read_pos_ += n;
    count -= n;
    if (zero) break;
  }
  return result;
}

void TPgSQLNet::ReadString(void* buffer, int count, bool add_null) {
  ReadBytes(static_cast<uint8_t*>(buffer), 0, count);
  // The terminator goes at index `count`, so the buffer needs `count` + 1 bytes.
  if (add_null) static_cast<uint8_t*>(buffer)[std::max(count, 0)] = 0;
}

int TPgSQLNet::ReadWideString(void* buffer, int count, bool add_null) {
  String text = platform::Utf8ToString(ReadString(count));
  // Valid UTF-8 never needs more UTF-16 units than it has bytes: a three-byte character becomes
  // one unit, a four-byte one two.
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  if (add_null) static_cast<char16_t*>(buffer)[text.size()] = 0;
  return static_cast<int>(text.size() * sizeof(char16_t));
}

// ---- framing

void TPgSQLNet::SetReadLimit(int count) {
  limited_ = true;
  limit_remaining_ = count;
}

void TPgSQLNet::FinishMessage() {
  if (!limited_) return;
  // Leftover bytes would otherwise be taken for the next message's type and length.
  if (limit_remaining_ != 0) Violation(u"Invalid server message length");
  limited_ = false;
}

void TPgSQLNet::Violation(const String& message) {
  // Unlike a transport failure, this keeps the closed transport object, so Vio() still returns it.
  limited_ = false;
  read_len_ = read_pos_ = 0;
  if (vio_) vio_->Close();
  throw EPgError(sFatal, message);
}

}  // namespace pg
