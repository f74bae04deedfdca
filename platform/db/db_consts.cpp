/*
 * Turns a TFieldType into its display name, its Variant type or a blob test, by tables and ranges
 * that rest on the enumeration's ordinals. The same file lists the enumerator names for the type
 * information and holds the helpers that raise EDatabaseError. Field classes raise through those
 * helpers, while code that handles lists of field names walks them with ExtractFieldName. Apart
 * from the names array, built once on first use, nothing here keeps state between calls.
 */
#include "platform/db/db_consts.h"

#include <array>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/core/sysstr.h"

namespace platform {

// Each list follows the declaration order of its enum in the header, so a new enumerator needs its
// name at the same position. A set type is described after the enum of its elements.
PLATFORM_ENUM_INFO(TFieldType, "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
                   "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc",
                   "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary",
                   "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference",
                   "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant", "ftInterface", "ftIDispatch", "ftGuid",
                   "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar", "ftWideMemo", "ftOraTimeStamp", "ftOraInterval",
                   "ftLongWord", "ftShortint", "ftByte", "ftExtended", "ftConnection", "ftParams", "ftStream",
                   "ftTimeStampOffset", "ftObject", "ftSingle")
PLATFORM_ENUM_INFO(TDataSetState, "dsInactive", "dsBrowse", "dsEdit", "dsInsert", "dsSetKey", "dsCalcFields",
                   "dsFilter", "dsNewValue", "dsOldValue", "dsCurValue", "dsBlockRead", "dsInternalCalc",
                   "dsOpening")
PLATFORM_ENUM_INFO(TUpdateRecordType, "rtModified", "rtInserted", "rtDeleted", "rtUnmodified")
PLATFORM_SET_INFO(TUpdateRecordTypes, TUpdateRecordType)
PLATFORM_ENUM_INFO(TFilterOption, "foCaseInsensitive", "foNoPartialCompare")
PLATFORM_SET_INFO(TFilterOptions, TFilterOption)
PLATFORM_ENUM_INFO(TFieldKind, "fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate")
PLATFORM_ENUM_INFO(TAutoRefreshFlag, "arNone", "arAutoInc", "arDefault")
PLATFORM_ENUM_INFO(TFieldAttribute, "faHiddenCol", "faReadonly", "faRequired", "faLink", "faUnNamed", "faFixed")
PLATFORM_SET_INFO(TFieldAttributes, TFieldAttribute)
PLATFORM_ENUM_INFO(TProviderFlag, "pfInUpdate", "pfInWhere", "pfInKey", "pfHidden")
PLATFORM_SET_INFO(TProviderFlags, TProviderFlag)
PLATFORM_ENUM_INFO(TParamType, "ptUnknown", "ptInput", "ptOutput", "ptInputOutput", "ptResult")

namespace {

// Indexed by TFieldType, so entry 9, "Date", belongs to ftDate. The array length is fixed: a
// surplus entry fails to compile, but a missing one compiles and leaves a null pointer at the end.
constexpr std::array<const char*, kFieldTypeCount> kFieldTypeNames = {
    "Unknown",  "String",     "SmallInt",     "Integer",       "Word",       "Boolean",     "Float",
    "Currency", "BCD",        "Date",         "Time",          "DateTime",   "Bytes",       "VarBytes",
    "AutoInc",  "Blob",       "Memo",         "Graphic",       "FmtMemo",    "ParadoxOle",  "DBaseOle",
    "TypedBinary", "Cursor",  "FixedChar",    "WideString",    "Largeint",   "ADT",         "Array",
    "Reference", "DataSet",   "OraBlob",      "OraClob",       "Variant",    "Interface",   "IDispatch",
    "Guid",     "TimeStamp",  "FMTBcd",       "FixedWideChar", "WideMemo",   "OraTimeStamp", "OraInterval",
    "LongWord", "Shortint",   "Byte",         "Extended",      "Connection", "Params",      "Stream",
    "TimeStampOffset", "Object", "Single"};

// Stands both for field types without a Variant form, such as ftCursor, and for ordinals beyond
// the table.
constexpr TVarType kNoVar = varEmpty;

// Indexed by TFieldType.
constexpr std::array<TVarType, kFieldTypeCount> kFieldVarTypes = {
    kNoVar,       varUString,  varSmallint, varInteger, varWord,     varBoolean, varDouble,   // .. ftFloat
    varCurrency,  varCurrency, varDate,     varDate,    varDate,                             // .. ftDateTime
    varArray | varByte, varArray | varByte, varInteger,                                      // .. ftAutoInc
    varArray | varByte, varUString, varArray | varByte, varUString, varArray | varByte,      // .. ftParadoxOle
    varArray | varByte, varArray | varByte, kNoVar, varUString, varUString, varInt64,        // .. ftLargeint
    kNoVar, kNoVar, kNoVar, kNoVar, varArray | varByte, varUString, varVariant, varUnknown,  // .. ftInterface
    varDispatch, varUString, VarSQLTimeStamp(), VarFMTBcd(), varUString, varUString,         // .. ftWideMemo
    VarSQLTimeStamp(), kNoVar, varLongWord, varShortInt, varByte, varDouble,                 // .. ftExtended
    kNoVar, kNoVar, kNoVar, VarSQLTimeStamp(), kNoVar, varSingle};

}  // namespace

const String& FieldTypeName(TFieldType type) {
  // Converted once and kept for the life of the program, which is why the function can return a
  // reference that callers may hold.
  static const std::array<String, kFieldTypeCount> names = [] {
    std::array<String, kFieldTypeCount> r;
    for (int i = 0; i < kFieldTypeCount; ++i) r[static_cast<size_t>(i)] = S(kFieldTypeNames[static_cast<size_t>(i)]);
    return r;
  }();
  static const String unknown = u"Unknown";
  // The enum's byte can carry values above 51, so 52 yields "Unknown" instead of reading past the
  // array.
  return type < kFieldTypeCount ? names[type] : unknown;
}

bool IsBlobFieldType(TFieldType type) {
  // The range covers ordinals 15 to 21. It depends on these types staying adjacent; the three blob
  // types added later in the enum have to be named one by one.
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob || type == ftWideMemo;
}

TVarType FieldTypeVarType(TFieldType type) { return type < kFieldTypeCount ? kFieldVarTypes[type] : kNoVar; }

void DatabaseError(const String& message, const TComponent* component) {
  // A component without a name gets the bare message, not one that starts with ": ".
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + u": " + message);
  }
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(const String& format, std::initializer_list<FormatArg> args, const TComponent* component) {
  // The message is formatted before the prefix is added, so a percent sign in a component name is
  // never read as a format specifier.
  DatabaseError(Format(format, args), component);
}

String ExtractFieldName(const String& fields, int& pos) {
  const int len = static_cast<int>(fields.size());
  if (pos < 1) pos = 1;
  if (pos > len) {
    pos = len + 1;
    return String();
  }
  // With "Id; Name" and pos 1, i stops at 3 on the separator, "Id" is returned and pos becomes 4.
  // The next call returns "Name" with its blank trimmed and sets pos to 9, one past the length,
  // which ends the caller's loop.
  int i = pos;
  while (i <= len && fields[static_cast<size_t>(i - 1)] != u';') ++i;
  String result = Trim(fields.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(i - pos)));
  // Steps over the separator only if one was found. "A;" therefore gives a single name, while
  // "A;;B" gives an empty name between the two.
  if (i <= len) ++i;
  pos = i;
  return result;
}

}  // namespace platform
