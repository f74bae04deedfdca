// The big-endian message stream of a PostgreSQL connection. Reads go
// through a 256 KB buffer refilled from the transport; writes collect in a
// buffer that reaches the transport only on FlushSend. Length fields known
// only after a message body are written through nested size blocks.
//
// The protocol frames each server message with SetReadLimit: while a limit
// is set, no read may pass the end of the message, so a length that lies
// is caught instead of desynchronising the stream. A message that fits in
// the read buffer can be gathered there whole (BufferMessage) and parsed in
// place. Any transport failure or
// framing violation raises a fatal EPgError; a violation also closes the
// transport, leaving the connection in a defined broken state.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_io.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

namespace pg {

using platform::AnsiString;
using platform::String;

// Big-endian integers at `p` (protocol order).
inline uint16_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBigEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

class TPgSQLNet {
 public:
  TPgSQLNet();
  ~TPgSQLNet();
  TPgSQLNet(const TPgSQLNet&) = delete;
  TPgSQLNet& operator=(const TPgSQLNet&) = delete;

  [[nodiscard]] dataaccess::TCRVio* Vio() const { return vio_.get(); }
  // Closes and frees the previous transport; the stream owns the new one.
  void SetVio(std::unique_ptr<dataaccess::TCRVio> vio);

  // Writing: appends to the write buffer.
  void WriteBytes(const uint8_t* buffer, int offset, int count);
  void WriteByte(uint8_t value);
  void WriteChar(char value) { WriteByte(static_cast<uint8_t>(value)); }
  void WriteWord(uint16_t value);
  void WriteInt16(int16_t value) { WriteWord(static_cast<uint16_t>(value)); }
  void WriteInt32(int32_t value);
  // Overwrites four bytes at `offset`; the write cursor stays where it was.
  void WriteInt32(int32_t value, int offset);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
  void WriteSingle(float value);
  void WriteString(const AnsiString& value);
  // A fixed field of exactly `len` bytes: cut, or padded with zero bytes.
  void WriteString(const AnsiString& value, int len);
  void EnterSizeBlock();
  // Closes the innermost size block; its placeholder receives the bytes
  // written since, counting the placeholder itself when `allow_size_room`.
  void LeaveSizeBlock(bool allow_size_room);
  void ClearWriteBuffer();
  [[nodiscard]] int GetWriteBufferSize() const { return static_cast<int>(write_buffer_.size()); }
  [[nodiscard]] const std::vector<uint8_t>& WriteBuffer() const { return write_buffer_; }
  // Sends the pending bytes; false (and no transport call) when none.
  bool FlushSend();

  // Reading: exactly what is asked, or a fatal EPgError.
  void ReadBytes(uint8_t* buffer, int offset, int count);
  uint8_t ReadByte() {
    if (!Buffered(1)) return *ReadPiece(1);
    return read_buffer_[static_cast<size_t>(read_pos_++)];
  }
  char ReadChar() { return static_cast<char>(ReadByte()); }
  // Consumes the next byte when it is buffered and equals `value`.
  bool ReadByteIf(uint8_t value) {
    if (read_pos_ >= read_len_ || limited_ || read_buffer_[static_cast<size_t>(read_pos_)] != value) return false;
    ++read_pos_;
    return true;
  }
  uint16_t ReadWord() {
    if (!Buffered(2)) return LoadBigEndian16(ReadPiece(2));
    const uint16_t v = LoadBigEndian16(ReadPtr());
    read_pos_ += 2;
    return v;
  }
  int16_t ReadInt16() { return static_cast<int16_t>(ReadWord()); }
  int32_t ReadInt32() {
    if (!Buffered(4)) return static_cast<int32_t>(LoadBigEndian32(ReadPiece(4)));
    const uint32_t v = LoadBigEndian32(ReadPtr());
    read_pos_ += 4;
    return static_cast<int32_t>(v);
  }
  int64_t ReadInt64();
  double ReadDouble();
  float ReadSingle();
  // Bytes up to the next zero byte, which is consumed.
  AnsiString ReadString();
  // As ReadString, keeping only the first `max_kept` bytes: the rest of
  // the string is read past without being stored.
  AnsiString ReadStringCut(size_t max_kept);
  // At most `count` bytes, stopping in front of a zero byte.
  AnsiString ReadString(int count);
  // Exactly `count` bytes into `buffer`, plus a zero byte when `add_null`.
  void ReadString(void* buffer, int count, bool add_null);
  // As ReadString(count), decoded from UTF-8 into UTF-16 units at `buffer`
  // (room for count units, plus one when `add_null`); returns the bytes
  // stored, terminator not counted.
  int ReadWideString(void* buffer, int count, bool add_null);
  // Consumes `count` bytes without keeping them.
  void Skip(int count);
  [[nodiscard]] int GetReadBufferAvailable() const { return read_len_ - read_pos_; }

  // Gathers the rest of the current message (its read limit) in the read
  // buffer, reading from the transport what is missing; false, and nothing
  // read, when it is larger than the buffer.
  bool BufferMessage();
  // The read buffer from the read cursor; after BufferMessage it holds the
  // rest of the message.
  [[nodiscard]] const uint8_t* ReadPtr() const { return read_buffer_.data() + read_pos_; }
  // Consumes `count` bytes that are in the read buffer.
  void Advance(int count) {
    PLATFORM_ASSERT(count >= 0 && count <= read_len_ - read_pos_);
    Take(count);
    read_pos_ += count;
  }

  // Message framing: at most `count` further bytes may be read until
  // FinishMessage. A read past that is a fatal violation.
  void SetReadLimit(int count);
  [[nodiscard]] bool HasReadLimit() const { return limited_; }
  [[nodiscard]] int ReadLimitRemaining() const { return limited_ ? limit_remaining_ : 0; }
  // Ends the current message; bytes left unread in it are a violation.
  void FinishMessage();
  // Drops the limit without checking what is left (a message the server
  // ends by closing the connection).
  void ClearReadLimit() { limited_ = false; }
  // Closes the transport and raises a fatal EPgError with `message`.
  [[noreturn]] void Violation(const String& message);

  // Bytes asked of the transport at most per read, and the largest message
  // BufferMessage gathers.
  static constexpr int kReadBufferSize = 262144;
  // The piece in which callers copy long values.
  static constexpr int kReadBlockSize = 65536;

 private:
  void Fill();
  // Whether `count` bytes are buffered and allowed by the limit; if so they
  // are taken from the limit and the caller advances the cursor.
  bool Buffered(int count) {
    if (read_len_ - read_pos_ < count || (limited_ && limit_remaining_ < count)) return false;
    if (limited_) limit_remaining_ -= count;
    return true;
  }
  // Reads `count` (at most 8) bytes into a scratch buffer; for values that
  // straddle a refill or break the limit.
  const uint8_t* ReadPiece(int count) {
    ReadBytes(scratch_, 0, count);
    return scratch_;
  }
  void Take(int count) {
    if (limited_) {
      if (count > limit_remaining_) Violation(u"Invalid server message length");
      limit_remaining_ -= count;
    }
  }
  [[noreturn]] void RaiseTransportError();

  std::unique_ptr<dataaccess::TCRVio> vio_;
  std::vector<uint8_t> read_buffer_;
  int read_len_ = 0;
  int read_pos_ = 0;
  std::vector<uint8_t> write_buffer_;
  std::vector<int> offset_stack_;
  bool limited_ = false;
  int limit_remaining_ = 0;
  // The last request went out whole: a transport failure before its answer
  // leaves unknown whether the server ran it.
  bool request_sent_ = false;
  uint8_t scratch_[8] = {};
};

}  // namespace pg
