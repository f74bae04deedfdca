// TPgSQLTypes, the type map of one PostgreSQL driver connection: from a
// column's type OID and modifier to the record-store field it becomes
// (code, sub-code, length, scale, size, fixed flag), following the
// connection's and the record set's switches; and from a parameter's code
// back to the OID sent to the server. With composites on, a composite type
// becomes a row field whose type is described once and cached.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "dataaccess/common/data_types.h"
#include "platform/core/ustring.h"

namespace dataaccess {
class TObjectType;
}

namespace pg {

using dataaccess::TDataTypeCode;

class TPgSQLConnection;
class TPgRowType;

// Server type OIDs the driver names.
namespace oid {
inline constexpr int32_t Bool = 16, Bytea = 17, Char = 18, Name = 19, Int8 = 20, Int2 = 21, Int4 = 23, Text = 25,
                         Oid = 26, Point = 600, LSeg = 601, Path = 602, Box = 603, Polygon = 604, Float4 = 700,
                         Float8 = 701, Circle = 718, Money = 790, BpChar = 1042, VarChar = 1043, Date = 1082,
                         Time = 1083, TimeStamp = 1114, TimeStampTZ = 1184, Interval = 1186, TimeTZ = 1266,
                         Numeric = 1700, RefCursor = 1790, Void = 2278, Uuid = 2950, Json = 114, Xml = 142,
                         Line = 628;
}

// What DetectDataType works out for one column.
struct TPgFieldType {
  TDataTypeCode DataType = dataaccess::dcUnknown;
  TDataTypeCode SubDataType = dataaccess::dcUnknown;
  int Length = 0;
  int Scale = 0;
  int Size = 0;
  bool Fixed = false;
  dataaccess::TObjectType* ObjectType = nullptr;
};

// The switches of the record set (or caller) that shape a field.
struct TPgDetectOptions {
  bool LongStrings = true;
  bool FlatBuffers = true;
  bool OIDAsInt = false;
  bool EnableBCD = false;
  bool EnableFMTBCD = false;
  bool CursorAsString = false;
  bool UnknownAsString = false;
  bool FieldsAsText = false;
};

class TPgSQLTypes {
 public:
  // The connection is not owned; it may be nullptr (every switch off).
  explicit TPgSQLTypes(TPgSQLConnection* connection) : connection_(connection) {}
  ~TPgSQLTypes();
  TPgSQLTypes(const TPgSQLTypes&) = delete;
  TPgSQLTypes& operator=(const TPgSQLTypes&) = delete;

  // The base code of a type OID; 0 for a type the map does not know. With
  // composites on, a composite type gives 15 and its row type.
  [[nodiscard]] TDataTypeCode GetInternalType(int32_t type_oid, dataaccess::TObjectType** object_type = nullptr);
  // The cached description of a composite type, or nullptr (not owned).
  [[nodiscard]] TPgRowType* GetRowType(int32_t type_oid);
  // The same by name: "schema.type", or a type of the connection's schema;
  // found in the cache by its normalised name, else described.
  [[nodiscard]] TPgRowType* GetRowType(const platform::String& type_name);
  [[nodiscard]] TPgFieldType DetectDataType(int32_t type_oid, int32_t type_modifier,
                                            const TPgDetectOptions& options);
  [[nodiscard]] static int32_t DataTypeToOID(TDataTypeCode data_type, TDataTypeCode sub_data_type);
  // A statement begins: each cached row type is checked against the
  // catalog once more when next asked for, and described anew when it
  // changed (ALTER TYPE, ALTER TABLE of a row type). The old description
  // stays alive for the rows that hold it.
  void NewStatement() { ++epoch_; }
  // Checks each cached row type now, on this connection while it is free:
  // in a transaction of the user's the auxiliary connection, which
  // describes types met during a fetch, does not see the types it altered.
  void CheckCachedRowTypes();
  // The same for the cached types among `type_oids` (a statement's result
  // columns; the rows nested in them are checked with them).
  void CheckCachedRowTypes(const std::vector<int32_t>& type_oids);
  // Whether a cached type is still to be checked in this statement.
  [[nodiscard]] bool HasUncheckedRowTypes();

 private:
  struct TCachedRowType {
    TPgRowType* Type;  // one reference
    uint64_t Checked;  // the epoch it was last found current in
  };
  template <typename F>
  TPgRowType* DescribeRowType(F describe);
  // The cached type `match` picks, current in this epoch; nullptr when none
  // is cached or the cached one changed (then dropped from the cache).
  template <typename F>
  TPgRowType* CachedRowType(F match);
  [[nodiscard]] TPgSQLConnection* FreeConnection() const;

  TPgSQLConnection* connection_;
  std::mutex lock_;  // guards the two lists
  std::vector<int32_t> unknown_types_;
  std::vector<TCachedRowType> row_types_;
  uint64_t epoch_ = 0;
};

}  // namespace pg
