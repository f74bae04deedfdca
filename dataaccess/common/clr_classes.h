// Small value classes every data-access layer builds on: byte images of
// numbers (BitConverter), unaligned native-order memory access (Marshal),
// text encodings over the platform's code-page routines (Encoding and its
// descendants), growable 8-bit and UTF-16 string builders, byte-buffer
// helpers (Buffer) and a growable byte array with a position (MemoryStream).
// Record buffers, the SQL lexer and the driver's protocol stream use them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ustring.h"

namespace dataaccess {

using platform::AnsiString;
using platform::String;
using TBytes = std::vector<uint8_t>;

// Byte images in the host's (little-endian) order.
class BitConverter {
 public:
  [[nodiscard]] static TBytes GetBytes(int16_t value);
  [[nodiscard]] static TBytes GetBytes(int32_t value);
  [[nodiscard]] static TBytes GetBytes(int64_t value);
  [[nodiscard]] static TBytes GetBytes(double value);
  [[nodiscard]] static TBytes GetBytes(float value);

  // The value at `index`; the caller guarantees the bytes are there.
  [[nodiscard]] static int16_t ToInt16(const TBytes& value, int index) { return Load<int16_t>(value.data() + index); }
  [[nodiscard]] static uint16_t ToUInt16(const TBytes& value, int index) { return Load<uint16_t>(value.data() + index); }
  [[nodiscard]] static int32_t ToInt32(const TBytes& value, int index) { return Load<int32_t>(value.data() + index); }
  [[nodiscard]] static uint32_t ToUInt32(const TBytes& value, int index) { return Load<uint32_t>(value.data() + index); }
  [[nodiscard]] static int64_t ToInt64(const TBytes& value, int index) { return Load<int64_t>(value.data() + index); }
  [[nodiscard]] static float ToSingle(const TBytes& value, int index) { return Load<float>(value.data() + index); }
  [[nodiscard]] static double ToDouble(const TBytes& value, int index) { return Load<double>(value.data() + index); }
  [[nodiscard]] static int16_t ToInt16(const void* p, int index) { return Load<int16_t>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static uint16_t ToUInt16(const void* p, int index) { return Load<uint16_t>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static int32_t ToInt32(const void* p, int index) { return Load<int32_t>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static uint32_t ToUInt32(const void* p, int index) { return Load<uint32_t>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static int64_t ToInt64(const void* p, int index) { return Load<int64_t>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static float ToSingle(const void* p, int index) { return Load<float>(static_cast<const uint8_t*>(p) + index); }
  [[nodiscard]] static double ToDouble(const void* p, int index) { return Load<double>(static_cast<const uint8_t*>(p) + index); }

  // Bit-for-bit reinterpretation, no conversion.
  [[nodiscard]] static int64_t DoubleToInt64Bits(double value) { return Load<int64_t>(&value); }
  [[nodiscard]] static double Int64BitsToDouble(int64_t value) { return Load<double>(&value); }

 private:
  template <typename T>
  static T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
};

// Raw memory: blocks from the general heap and unaligned native-order access
// at pointer + offset. No checks: this is the record store's field access.
class Marshal {
 public:
  [[nodiscard]] static void* AllocHGlobal(size_t cb);
  [[nodiscard]] static void* ReallocHGlobal(void* pv, size_t cb);
  static void FreeHGlobal(void* p);

  [[nodiscard]] static uint8_t ReadByte(const void* p, ptrdiff_t ofs = 0) { return *(static_cast<const uint8_t*>(p) + ofs); }
  [[nodiscard]] static int16_t ReadInt16(const void* p, ptrdiff_t ofs = 0) { return Load<int16_t>(p, ofs); }
  [[nodiscard]] static int32_t ReadInt32(const void* p, ptrdiff_t ofs = 0) { return Load<int32_t>(p, ofs); }
  [[nodiscard]] static int64_t ReadInt64(const void* p, ptrdiff_t ofs = 0) { return Load<int64_t>(p, ofs); }
  // The object reference kept in a complex field of a record buffer.
  [[nodiscard]] static void* ReadIntPtr(const void* p, ptrdiff_t ofs = 0) { return Load<void*>(p, ofs); }

  static void WriteByte(void* p, ptrdiff_t ofs, uint8_t v) { *(static_cast<uint8_t*>(p) + ofs) = v; }
  static void WriteByte(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }
  static void WriteInt16(void* p, ptrdiff_t ofs, int16_t v) { Store(p, ofs, v); }
  static void WriteInt16(void* p, int16_t v) { Store(p, 0, v); }
  static void WriteInt32(void* p, ptrdiff_t ofs, int32_t v) { Store(p, ofs, v); }
  static void WriteInt32(void* p, int32_t v) { Store(p, 0, v); }
  static void WriteInt64(void* p, ptrdiff_t ofs, int64_t v) { Store(p, ofs, v); }
  static void WriteInt64(void* p, int64_t v) { Store(p, 0, v); }
  // A double's bits.
  static void WriteInt64(void* p, ptrdiff_t ofs, double v) { Store(p, ofs, v); }
  static void WriteIntPtr(void* p, ptrdiff_t ofs, const void* v) { Store(p, ofs, v); }
  static void WriteIntPtr(void* p, const void* v) { Store(p, 0, v); }

  // A string from memory; len 0 or less means zero-terminated. For UTF-16
  // len counts characters.
  [[nodiscard]] static AnsiString PtrToStringAnsi(const void* p, int len = 0);
  [[nodiscard]] static String PtrToStringUni(const void* p, int len = 0);

  // Array to pointer and pointer to array; a count of 0 copies nothing.
  static void Copy(const TBytes& source, int start_index, void* destination, int length);
  static void Copy(const void* source, TBytes& destination, int start_index, int length);

 private:
  template <typename T>
  static T Load(const void* p, ptrdiff_t ofs) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(p) + ofs, sizeof v);
    return v;
  }
  template <typename T>
  static void Store(void* p, ptrdiff_t ofs, T v) {
    std::memcpy(static_cast<uint8_t*>(p) + ofs, &v, sizeof v);
  }
};

// A text encoding. The base class is the process ANSI code page (in force
// at each call); Unicode is UTF-16LE, UTF8 is UTF-8, CodePageEncoding any
// page the platform converts. The shared objects are owned here and never
// freed by callers. Byte/character ranges are given by index and count.
class Encoding {
 public:
  virtual ~Encoding();
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  [[nodiscard]] virtual TBytes GetBytes(const AnsiString& chars) const;
  // Writes into `bytes` (grown when too short) at byte_index; returns the bytes written.
  virtual int GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const;
  [[nodiscard]] virtual TBytes GetBytes(const String& chars) const;
  virtual int GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const;
  [[nodiscard]] virtual AnsiString GetString(const TBytes& bytes) const;
  [[nodiscard]] virtual AnsiString GetString(const TBytes& bytes, int index, int count) const;
  [[nodiscard]] virtual String GetWideString(const TBytes& bytes) const;
  [[nodiscard]] virtual String GetWideString(const TBytes& bytes, int index, int count) const;
  [[nodiscard]] virtual int GetMaxByteCount(int char_count) const;
  // The code page this encoding converts with (the ANSI page for Default).
  [[nodiscard]] virtual int CodePage() const;

  [[nodiscard]] static Encoding* Default();
  [[nodiscard]] static Encoding* Unicode();
  [[nodiscard]] static Encoding* UTF8();
  // 1200 Unicode, 65001 UTF8, the ANSI code page Default, otherwise one
  // cached CodePageEncoding per page. Thread-safe.
  [[nodiscard]] static Encoding* GetEncoding(int code_page);
  // Decodes with `src`, encodes with `dst`; identical encodings copy.
  [[nodiscard]] static TBytes Convert(const Encoding* src, const Encoding* dst, const TBytes& bytes);
  [[nodiscard]] static TBytes Convert(const Encoding* src, const Encoding* dst, const TBytes& bytes, int index,
                                      int count);

 protected:
  Encoding() = default;
};

class UnicodeEncoding : public Encoding {
 public:
  UnicodeEncoding() = default;
  [[nodiscard]] TBytes GetBytes(const AnsiString& chars) const override;
  int GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] TBytes GetBytes(const String& chars) const override;
  int GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] AnsiString GetString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] String GetWideString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] int GetMaxByteCount(int char_count) const override { return char_count * 2; }
  [[nodiscard]] int CodePage() const override;
};

class UTF8Encoding : public Encoding {
 public:
  UTF8Encoding() = default;
  [[nodiscard]] TBytes GetBytes(const AnsiString& chars) const override;
  // The indexed forms are not offered: assertion failure "not implemented".
  int GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] TBytes GetBytes(const String& chars) const override;
  int GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] AnsiString GetString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] String GetWideString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] int GetMaxByteCount(int char_count) const override { return char_count * 3; }
  [[nodiscard]] int CodePage() const override;
};

class CodePageEncoding : public Encoding {
 public:
  explicit CodePageEncoding(int code_page) : code_page_(code_page) {}
  [[nodiscard]] TBytes GetBytes(const AnsiString& chars) const override;
  int GetBytes(const AnsiString& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] TBytes GetBytes(const String& chars) const override;
  int GetBytes(const String& chars, int char_index, int char_count, TBytes& bytes, int byte_index) const override;
  [[nodiscard]] AnsiString GetString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] String GetWideString(const TBytes& bytes, int index, int count) const override;
  [[nodiscard]] int GetMaxByteCount(int char_count) const override;
  [[nodiscard]] int CodePage() const override { return code_page_; }

 private:
  int code_page_;
};

// A growable string of 8-bit or UTF-16 characters. Growth: when the free
// capacity is smaller than what is added, the capacity becomes
// needed + used + capacity / 2, so long appends are amortised.
template <typename Char>
class StringBuilderT {
 public:
  using StringType = std::basic_string<Char>;

  explicit StringBuilderT(int capacity = 16);
  StringBuilderT(const StringType& value, int capacity);

  [[nodiscard]] int Length() const { return actual_length_; }
  // Characters uncovered by a longer length are what the array holds.
  void SetLength(int value);
  [[nodiscard]] int Capacity() const { return static_cast<int>(string_.size()); }

  StringBuilderT& Append(const StringType& value);
  StringBuilderT& Append(const StringType& value, int start_index, int count);
  StringBuilderT& Append(Char value);
  StringBuilderT& Append(Char value, int repeat_count);
  StringBuilderT& Append(const StringBuilderT& value);
  // 0-based index into the used part.
  StringBuilderT& Insert(int index, const StringType& value);
  // Exact occurrences in the used part; replacement text is not rescanned.
  StringBuilderT& Replace(const StringType& old_value, const StringType& new_value);
  [[nodiscard]] StringType ToString() const { return string_.substr(0, actual_length_); }

 private:
  void Grow(int needed);
  void AppendRaw(const Char* p, int count);

  StringType string_;  // its length is the capacity
  int actual_length_ = 0;
};

extern template class StringBuilderT<char>;
extern template class StringBuilderT<char16_t>;
using AnsiStringBuilder = StringBuilderT<char>;
using WideStringBuilder = StringBuilderT<char16_t>;

class Buffer {
 public:
  static void BlockCopy(const TBytes& src, int src_offset, TBytes& dst, int dst_offset, int count);
  [[nodiscard]] static uint8_t GetByte(const TBytes& src, int index) { return src[index]; }
  static void SetByte(TBytes& src, int index, uint8_t value) { src[index] = value; }
};

enum class SeekOrigin { Begin, Current, End };

// A byte array with a position and a length. Reads are limited by the end
// of the array (its capacity), not by Length: the driver fills the array
// through GetBuffer and tracks the valid part itself.
class MemoryStream {
 public:
  explicit MemoryStream(int capacity = 0);

  void Close();
  [[nodiscard]] int64_t Length() const { return length_; }
  // Grows the array to the larger of n and capacity * 3 / 2; never shrinks it.
  void SetLength(int64_t value);
  [[nodiscard]] int64_t Position() const { return position_; }
  // A position past Length extends Length to it; one before the start is 0.
  void SetPosition(int64_t value);

  int Read(TBytes& buffer, int offset, int count);
  int Read(void* buffer, int offset, int count);
  // The byte at the position; the caller guarantees one is there.
  uint8_t ReadByte();
  void Write(const TBytes& buffer, int offset, int count);
  void Write(const void* buffer, int offset, int count);
  void WriteByte(uint8_t value);
  // From the end means capacity - offset; the result is clamped to 0..capacity.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  // The underlying array; its size is the capacity.
  [[nodiscard]] TBytes& GetBuffer() { return data_; }

 private:
  TBytes data_;
  int64_t position_ = 0;
  int64_t length_ = 0;
};

}  // namespace dataaccess
