// Shared vocabulary of the dataset framework: the field type enumeration
// (its ordinals are streamed and must never move), dataset states, record
// fetch modes and results, bookmark flags, data events, option sets, the
// framework's message texts and the database-error helpers that prefix a
// message with the component's name.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/core/format.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"

namespace platform {

class TComponent;

// Ordinals 0..51 are fixed: stored definitions and drivers use them.
enum TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftFixedWideChar,
  ftWideMemo,
  ftOraTimeStamp,
  ftOraInterval,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
  ftConnection,
  ftParams,
  ftStream,
  ftTimeStampOffset,
  ftObject,
  ftSingle,
};
inline constexpr int kFieldTypeCount = 52;
static_assert(ftSingle + 1 == kFieldTypeCount, "field type ordinals are fixed");
PLATFORM_TYPEINFO(TFieldType);
using TBlobType = TFieldType;

// "Unknown", "String", "SmallInt", ... : the display names of the types.
[[nodiscard]] const String& FieldTypeName(TFieldType type);
// ftBlob .. ftTypedBinary, ftOraBlob, ftOraClob, ftWideMemo.
[[nodiscard]] bool IsBlobFieldType(TFieldType type);

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};
PLATFORM_TYPEINFO(TDataSetState);

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = Set<TResyncModeItem>;

enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
using TUpdateStatusSet = Set<TUpdateStatus>;
enum TUpdateRecordType : uint8_t { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = Set<TUpdateRecordType>;
PLATFORM_TYPEINFO(TUpdateRecordType);
PLATFORM_TYPEINFO(TUpdateRecordTypes);
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// What an OnPostError, OnDeleteError or OnEditError handler decides.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = Set<TLocateOption>;

enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = Set<TFilterOption>;
PLATFORM_TYPEINFO(TFilterOption);
PLATFORM_TYPEINFO(TFilterOptions);

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
PLATFORM_TYPEINFO(TFieldKind);
// Whether the server makes a field's value: arAutoInc for an
// auto-increment column.
enum TAutoRefreshFlag : uint8_t { arNone, arAutoInc, arDefault };
PLATFORM_TYPEINFO(TAutoRefreshFlag);

enum TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = Set<TFieldAttribute>;
PLATFORM_TYPEINFO(TFieldAttribute);
PLATFORM_TYPEINFO(TFieldAttributes);

enum TProviderFlag : uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = Set<TProviderFlag>;
PLATFORM_TYPEINFO(TProviderFlag);
PLATFORM_TYPEINFO(TProviderFlags);

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
PLATFORM_TYPEINFO(TParamType);

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

// The Variant type a field type's values take (varEmpty when none does).
[[nodiscard]] TVarType FieldTypeVarType(TFieldType type);

// dsEdit, dsInsert, dsSetKey: the states that edit the active record.
[[nodiscard]] constexpr bool IsEditMode(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }
// The states in which field values may be written.
[[nodiscard]] constexpr bool IsWriteMode(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
         s == dsInternalCalc;
}

// Message texts of the framework (formats take the arguments in order).
namespace dbmsg {
inline constexpr const char16_t* SInvalidFieldSize = u"Invalid field size";
inline constexpr const char16_t* SInvalidFieldKind = u"Invalid FieldKind";
inline constexpr const char16_t* SUnknownFieldType = u"Field '%s' is of an unknown type";
inline constexpr const char16_t* SFieldNameMissing = u"Field name missing";
inline constexpr const char16_t* SDuplicateFieldName = u"Duplicate field name '%s'";
inline constexpr const char16_t* SDuplicateName = u"Duplicate name '%s' in %s";
inline constexpr const char16_t* SFieldNotFound = u"Field '%s' not found";
inline constexpr const char16_t* SFieldAccessError = u"Cannot access field '%s' as type %s";
inline constexpr const char16_t* SFieldValueError = u"Invalid value for field '%s'";
inline constexpr const char16_t* SFieldRangeError = u"%g is not a valid value for field '%s'. The allowed range is %g to %g";
inline constexpr const char16_t* SInvalidIntegerValue = u"'%s' is not a valid integer value for field '%s'";
inline constexpr const char16_t* SInvalidBoolValue = u"'%s' is not a valid boolean value for field '%s'";
inline constexpr const char16_t* SInvalidFloatValue = u"'%s' is not a valid floating point value for field '%s'";
inline constexpr const char16_t* SFieldTypeMismatch = u"Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char16_t* SFieldSizeMismatch = u"Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char16_t* SInvalidVarByteArray = u"Invalid variant type or size for field '%s'";
inline constexpr const char16_t* SFieldRequired = u"Field '%s' must have a value";
inline constexpr const char16_t* SDataSetMissing = u"Field '%s' has no dataset";
inline constexpr const char16_t* SInvalidCalcType = u"Field '%s' cannot be a calculated or lookup field";
inline constexpr const char16_t* SFieldReadOnly = u"Field '%s' cannot be modified";
inline constexpr const char16_t* SFieldIndexError = u"Field index out of range";
inline constexpr const char16_t* SLookupInfoError = u"Lookup information for field '%s' is incomplete";
inline constexpr const char16_t* SNotEditing = u"Dataset not in edit or insert mode";
inline constexpr const char16_t* SDataSetOpen = u"Cannot perform this operation on an open dataset";
inline constexpr const char16_t* SDataSetClosed = u"Cannot perform this operation on a closed dataset";
inline constexpr const char16_t* SDataSetEmpty = u"Cannot perform this operation on an empty dataset";
inline constexpr const char16_t* SDataSetReadOnly = u"Cannot modify a read-only dataset";
inline constexpr const char16_t* SDataSetUnidirectional = u"Operation not allowed on a unidirectional dataset";
inline constexpr const char16_t* SRecordNotFound = u"Record not found";
inline constexpr const char16_t* SCircularDataLink = u"Circular datalinks are not allowed";
inline constexpr const char16_t* SDataSourceChange = u"DataSource cannot be changed";
inline constexpr const char16_t* SParameterNotFound = u"Parameter '%s' not found";
inline constexpr const char16_t* STextTrue = u"True";
inline constexpr const char16_t* STextFalse = u"False";
}  // namespace dbmsg

// Raises EDatabaseError with the message, prefixed "<Name>: " when
// `component` is given and has a name.
[[noreturn]] void DatabaseError(const String& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const String& format, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);

// The next name of a ";"-separated list starting at 1-based `pos`, trimmed;
// `pos` moves past the separator. Callers loop while pos <= Length(list).
[[nodiscard]] String ExtractFieldName(const String& fields, int& pos);

}  // namespace platform
