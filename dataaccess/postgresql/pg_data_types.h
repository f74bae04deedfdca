// The PostgreSQL driver's own data-type codes, in the record store's 16-bit
// code space from 100 up. The type map translates server type OIDs to them;
// codes 108-120 as a field's main code hold value objects (dates, times,
// time stamps, intervals, geometric values, large objects).
#pragma once

#include "dataaccess/common/data_types.h"

namespace pg {

using dataaccess::TDataTypeCode;

inline constexpr TDataTypeCode dcPgVoid = 100;          // void (2278)
inline constexpr TDataTypeCode dcPgName = 101;          // name (19)
inline constexpr TDataTypeCode dcPgChar = 102;          // the one-byte "char" (18)
inline constexpr TDataTypeCode dcPgBpChar = 103;        // bpchar, character(n) (1042)
inline constexpr TDataTypeCode dcPgNumeric = 105;       // numeric (1700); 104 is not assigned
inline constexpr TDataTypeCode dcPgSingle = 106;        // float4 (700)
inline constexpr TDataTypeCode dcPgOid = 107;           // oid (26)
inline constexpr TDataTypeCode dcPgLargeObject = 108;   // oid taken as a large-object reference
inline constexpr TDataTypeCode dcPgDate = 109;          // date (1082)
inline constexpr TDataTypeCode dcPgTime = 110;          // time (1083)
inline constexpr TDataTypeCode dcPgTimeStamp = 111;     // timestamp (1114)
inline constexpr TDataTypeCode dcPgInterval = 112;      // interval (1186)
inline constexpr TDataTypeCode dcPgTimeStampTZ = 113;   // timestamptz (1184)
inline constexpr TDataTypeCode dcPgTimeTZ = 114;        // timetz (1266)
inline constexpr TDataTypeCode dcPgPoint = 115;         // point (600)
inline constexpr TDataTypeCode dcPgLSeg = 116;          // lseg (601)
inline constexpr TDataTypeCode dcPgBox = 117;           // box (603)
inline constexpr TDataTypeCode dcPgPath = 118;          // path (602)
inline constexpr TDataTypeCode dcPgPolygon = 119;       // polygon (604)
inline constexpr TDataTypeCode dcPgCircle = 120;        // circle (718)

}  // namespace pg
