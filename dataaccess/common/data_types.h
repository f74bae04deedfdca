// The record store's vocabulary: the 16-bit data-type codes shared by field
// descriptors, parameters and values (0-32 the record store's own, 100 and
// up driver-specific), field kinds, item states and date exchange formats.
#pragma once

#include <cstdint>

namespace dataaccess {

using TDataTypeCode = uint16_t;

inline constexpr TDataTypeCode dcUnknown = 0;
inline constexpr TDataTypeCode dcString = 1;
inline constexpr TDataTypeCode dcInt8 = 2;
inline constexpr TDataTypeCode dcInt16 = 3;
inline constexpr TDataTypeCode dcInt32 = 4;
inline constexpr TDataTypeCode dcFloat = 5;
inline constexpr TDataTypeCode dcDate = 6;
inline constexpr TDataTypeCode dcTime = 7;
inline constexpr TDataTypeCode dcDateTime = 8;
inline constexpr TDataTypeCode dcUInt16 = 9;
inline constexpr TDataTypeCode dcBoolean = 10;
inline constexpr TDataTypeCode dcInt64 = 11;
inline constexpr TDataTypeCode dcCurrency = 12;
inline constexpr TDataTypeCode dcBlob = 13;
inline constexpr TDataTypeCode dcMemo = 14;
inline constexpr TDataTypeCode dcObject = 15;
inline constexpr TDataTypeCode dcReference = 16;
inline constexpr TDataTypeCode dcArray = 17;
inline constexpr TDataTypeCode dcTable = 18;
inline constexpr TDataTypeCode dcVariant = 19;
inline constexpr TDataTypeCode dcExtString = 20;
inline constexpr TDataTypeCode dcBytes = 21;
inline constexpr TDataTypeCode dcVarBytes = 22;
inline constexpr TDataTypeCode dcExtVarBytes = 23;
inline constexpr TDataTypeCode dcUInt32 = 24;
inline constexpr TDataTypeCode dcWideString = 25;
inline constexpr TDataTypeCode dcExtWideString = 26;
inline constexpr TDataTypeCode dcBCD = 27;
inline constexpr TDataTypeCode dcFMTBCD = 28;
inline constexpr TDataTypeCode dcGuid = 29;
inline constexpr TDataTypeCode dcWideMemo = 30;
inline constexpr TDataTypeCode dcSQLTimeStamp = 31;
inline constexpr TDataTypeCode dcCursor = 32;

enum TFieldDescKind : uint8_t { fdkData = 0, fdkCached = 1, fdkCalculated = 2 };

// How a date-time travels in and out of the record (GetDateFromBuf,
// PutDateToBuf): milliseconds as a double, the date-time double itself,
// 32-bit milliseconds since midnight, 32-bit day number.
enum TDateFormat : uint8_t { dfMSecs = 0, dfDateTime = 1, dfTime = 2, dfDate = 3 };

enum TItemStatus : uint8_t { isUnmodified = 0, isUpdated = 1, isAppended = 2, isDeleted = 3 };
// A set of TItemStatus, one bit per value.
using TItemTypes = uint8_t;
[[nodiscard]] constexpr TItemTypes ItemTypeBit(TItemStatus s) { return static_cast<TItemTypes>(1u << s); }

enum TUpdateRecAction : uint8_t {
  urFail = 0,
  urAbort = 1,
  urSkip = 2,
  urRetry = 3,
  urApplied = 4,
  urNone = 5,
  urSuspended = 6
};

enum TUpdateRecKind : uint8_t { ukUpdate = 0, ukInsert = 1, ukDelete = 2 };
using TUpdateRecKinds = uint8_t;  // bit values 1, 2, 4
[[nodiscard]] constexpr TUpdateRecKinds UpdateRecKindBit(TUpdateRecKind k) {
  return static_cast<TUpdateRecKinds>(1u << k);
}
inline constexpr TUpdateRecKinds kAllUpdateRecKinds = 7;

enum TItemFilterState : uint8_t { ifsNotChecked = 0, ifsNotOmitted = 1, ifsOmitted = 2 };

}  // namespace dataaccess
