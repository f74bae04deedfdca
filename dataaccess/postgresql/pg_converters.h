// Value conversion between the record store and the wire. TPgBufferConverter
// holds what the text and binary forms share (strings, memos, GUIDs, cursor
// names, variants turned into the driver's values); TPgBinaryConverter
// writes parameters in the binary form and reads binary columns straight
// from the message stream into a field's memory; TPgTextConverter renders
// values as SQL literals and reads text columns.
//
// Readers take exactly `size` bytes of the stream. `dest` is the field's
// place in the record: the value itself, or a slot holding the reference of
// the field's object (blob, large object, cursor, date, interval,
// geometric value), which the record set created before. A string field
// receives at most `max_len` characters (its capacity); the rest of the
// value is consumed and dropped.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dataaccess/common/data_types.h"
#include "dataaccess/postgresql/pg_sql_net.h"
#include "platform/core/variant.h"

namespace dataaccess {
class TObjectType;
class TSharedObject;
}

namespace pg {

using dataaccess::TDataTypeCode;
using platform::AnsiString;
using platform::String;
using platform::Variant;

class TPgSQLConnection;
class TPgSQLNet;

// The values of a column that decode straight from memory, chosen once per
// statement (ValueKind); the rest, vkGeneric, are read through ReadValue.
enum TPgValueKind : uint8_t {
  vkGeneric,
  vkString,      // dcString, text or binary
  vkWideString,  // dcWideString, text or binary
  vkInt16,       // binary from here on
  vkInt32,
  vkInt64,
  vkSingle,      // a float4 kept as a double
  vkDouble,
  vkDate,
  vkTimeStamp,   // without time zone, 64-bit microseconds
  vkBoolean,
};

class TPgBufferConverter {
 public:
  // 8-bit bytes plus a zero byte; with `trim` trailing blanks are cut.
  static void ReadString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len);
  // UTF-8 decoded into UTF-16 plus a zero character.
  static void ReadWideString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len);
  // As ReadString and ReadWideString, from `size` bytes at `bytes`.
  static void DecodeString(const uint8_t* bytes, int size, void* dest, bool trim, int max_len) {
    const int n = max_len >= 0 && size > max_len ? max_len : size;
    auto* s = static_cast<char*>(dest);
    CopyBytes(s, bytes, n);
    s[trim ? TrimmedLength(s, n) : n] = 0;
  }
  // memcpy, with the short runs of most column values copied inline.
  static void CopyBytes(char* dest, const uint8_t* bytes, int n) {
    const auto copy = [](char* d, const uint8_t* b, auto width) { std::memcpy(d, b, decltype(width)::value); };
    using W4 = std::integral_constant<size_t, 4>;
    using W8 = std::integral_constant<size_t, 8>;
    using W16 = std::integral_constant<size_t, 16>;
    // Two runs of the width, overlapping in the middle, cover the value.
    if (n >= 16) {
      if (n > 32) {
        std::memcpy(dest, bytes, static_cast<size_t>(n));
        return;
      }
      copy(dest, bytes, W16());
      copy(dest + n - 16, bytes + n - 16, W16());
    } else if (n >= 8) {
      copy(dest, bytes, W8());
      copy(dest + n - 8, bytes + n - 8, W8());
    } else if (n >= 4) {
      copy(dest, bytes, W4());
      copy(dest + n - 4, bytes + n - 4, W4());
    } else {
      for (int i = 0; i < n; ++i) dest[i] = static_cast<char>(bytes[i]);
    }
  }
  // Bytes of `s` (`n` of them) without its trailing blanks.
  [[nodiscard]] static int TrimmedLength(const char* s, int n) {
    constexpr uint64_t kBlanks = 0x2020202020202020;
    uint64_t word;
    while (n >= 8 && (std::memcpy(&word, s + n - 8, 8), word == kBlanks)) n -= 8;
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
  }
  static void DecodeWideString(const uint8_t* bytes, int size, void* dest, bool trim, int max_len);

  // The kind of the values of a field of `data_type` and `sub_data_type`
  // arriving in text (`text_mode`) or binary form on `connection`.
  [[nodiscard]] static TPgValueKind ValueKind(TDataTypeCode data_type, TDataTypeCode sub_data_type, bool text_mode,
                                              TPgSQLConnection* connection);
  // Stores the value of `kind` held in `size` bytes at `bytes` (not NULL)
  // as ReadValue would; false, and nothing stored, when `size` is not the
  // kind's size.
  static bool DecodeValue(TPgValueKind kind, const uint8_t* bytes, int size, void* dest, bool trim, int max_len) {
    switch (kind) {
      case vkString: DecodeString(bytes, size, dest, trim, max_len); return true;
      case vkWideString: DecodeWideString(bytes, size, dest, trim, max_len); return true;
      case vkInt16: return size == 2 && Put(dest, static_cast<int16_t>(LoadBigEndian16(bytes)));
      case vkInt32: return size == 4 && Put(dest, static_cast<int32_t>(LoadBigEndian32(bytes)));
      case vkInt64: return size == 8 && Put(dest, static_cast<int64_t>(LoadBigEndian64(bytes)));
      case vkSingle:
        return size == 4 && Put(dest, static_cast<double>(std::bit_cast<float>(LoadBigEndian32(bytes))));
      case vkDouble: return size == 8 && Put(dest, std::bit_cast<double>(LoadBigEndian64(bytes)));
      case vkDate: return size == 4 && Put(dest, DateOfDays(static_cast<int32_t>(LoadBigEndian32(bytes))));
      case vkTimeStamp: return size == 8 && Put(dest, DateTimeOfMicros(static_cast<int64_t>(LoadBigEndian64(bytes))));
      case vkBoolean: return size == 1 && Put(dest, static_cast<uint16_t>(bytes[0] != 0 ? 1 : 0));
      case vkGeneric: break;
    }
    return false;
  }

 private:
  template <typename T>
  static bool Put(void* dest, T value) {
    std::memcpy(dest, &value, sizeof(T));
    return true;
  }
  [[nodiscard]] static double DateOfDays(int32_t days);
  [[nodiscard]] static double DateTimeOfMicros(int64_t micros);

 public:
  static void ReadMemo(TPgSQLNet& source, int size, void* dest);
  static void ReadWideMemo(TPgSQLNet& source, int size, void* dest);
  static void ReadPgCursor(TPgSQLNet& source, int size, void* dest, TPgSQLConnection* connection);
};

class TPgBinaryConverter : public TPgBufferConverter {
 public:
  // One complete value with its Int32 length (-1 for null, empty, or a
  // cursor). `object` is the parameter's object value, if any.
  // A composite given as text needs its row type (`object_type`).
  static void WriteValue(const Variant& value, dataaccess::TSharedObject* object, TPgSQLNet& dest,
                         TDataTypeCode data_type, TDataTypeCode sub_data_type, TPgSQLConnection* connection,
                         dataaccess::TObjectType* object_type = nullptr);
  static void ReadValue(TPgSQLNet& source, int size, void* dest, TDataTypeCode data_type,
                        TDataTypeCode sub_data_type, bool trim, int max_len, TPgSQLConnection* connection);
};

class TPgTextConverter : public TPgBufferConverter {
 public:
  // The value as SQL text (quote), as a text COPY field (loader_quote), or
  // plain. Quoted strings that carry backslash escapes are E'' literals, so
  // they read the same whatever standard_conforming_strings says.
  static AnsiString ValueToText(const Variant& value, dataaccess::TSharedObject* object, TDataTypeCode data_type,
                                bool use_unicode, bool quote, bool loader_quote);
  static AnsiString EscapeString(const AnsiString& value, bool string_quote, bool bytea_quote, bool loader_quote);
  static void ReadValue(TPgSQLNet& source, int size, void* dest, TDataTypeCode data_type,
                        TDataTypeCode sub_data_type, bool trim, int max_len, TPgSQLConnection* connection);
  // Whether an output parameter of `param_type` may take a column of
  // `field_type`.
  [[nodiscard]] static bool IsOutParamTypeCompatible(TDataTypeCode param_type, TDataTypeCode field_type);
};

}  // namespace pg
