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

#include <cstdint>

#include "dataaccess/common/data_types.h"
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

class TPgBufferConverter {
 public:
  // 8-bit bytes plus a zero byte; with `trim` trailing blanks are cut.
  static void ReadString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len);
  // UTF-8 decoded into UTF-16 plus a zero character.
  static void ReadWideString(TPgSQLNet& source, int size, void* dest, bool trim, int max_len);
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
