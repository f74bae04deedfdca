// The SQL monitor's parameter texts: ":name(DataType,ParamType)=Value"
// lines for the SQL-monitor client and the trace events.
#include "dataaccess/components/da_sql_monitor.h"

#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/params.h"

namespace uni {

using platform::TParam;
using platform::TParams;

namespace {

// Turns a query parameter into three strings (data type, direction, value), stores them in a
// record and joins them into one line of text. GetParams runs GetParam over the list, so the text
// and the records come from one pass and agree. The three part methods are virtual, so a
// descendant can change one part and the joined line follows.
bool IsStringType(platform::TFieldType type) {
  return type == platform::ftString || type == platform::ftFixedChar || type == platform::ftWideString ||
         type == platform::ftFixedWideChar;
}

// The callers pass bytes, not characters: a wide memo of 5 characters gives <BLOB:10>.
String Blob(size_t size) { return u"<BLOB:" + platform::IntToStr(static_cast<int64_t>(size)) + u">"; }

}  // namespace

String TDASQLMonitorClass::GetParamDataType(const TParam* param) const {
  String text = platform::FieldTypeName(param->DataType());
  // The number is the length of the current value, not a declared size: abc adds [3].
  if (IsStringType(param->DataType()))
    text += u"[" + platform::IntToStr(static_cast<int64_t>(param->AsString().size())) + u"]";
  return text;
}

String TDASQLMonitorClass::GetParamParamType(const TParam* param) const {
  switch (param->ParamType()) {
    case platform::ptInput: return u"IN";
    case platform::ptOutput: return u"OUT";
    case platform::ptInputOutput: return u"IN/OUT";
    case platform::ptResult: return u"RESULT";
    default: return {};
  }
}

String TDASQLMonitorClass::GetParamValue(const TParam* param) const {
  if (param->IsNull()) return u"<NULL>";
  switch (param->DataType()) {
    case platform::ftDate: return platform::DateToStr(param->AsDateTime());
    case platform::ftDateTime: return platform::DateTimeToStr(param->AsDateTime());
    case platform::ftBytes:
    case platform::ftVarBytes:
    case platform::ftBlob: return Blob(param->AsBytes().size());
    case platform::ftMemo: return Blob(param->AsAnsiString().size());
    case platform::ftWideMemo: return Blob(param->AsWideString().size() * sizeof(char16_t));
    case platform::ftCursor: return u"<CURSOR>";
    default: break;
  }
  // The quotes keep an empty string visible: GetParam sees '' as text and still writes ='' after
  // the brackets.
  if (IsStringType(param->DataType())) return u"'" + param->AsString() + u"'";
  return param->AsString();
}

String TDASQLMonitorClass::GetParam(const TParam* param, TMsgSQLParam& sql_param) const {
  sql_param.Name = param->Name();
  sql_param.DataType = GetParamDataType(param);
  sql_param.ParamType = GetParamParamType(param);
  sql_param.Value = GetParamValue(param);
  String kinds = sql_param.DataType;
  // The comma goes in only between two non-empty parts; a direction without a text leaves the type
  // alone in the brackets.
  if (!sql_param.ParamType.empty()) kinds += (kinds.empty() ? u"" : u",") + sql_param.ParamType;
  String text = u":" + sql_param.Name + u"(" + kinds + u")";
  if (!sql_param.Value.empty()) text += u"=" + sql_param.Value;
  return text;
}

String TDASQLMonitorClass::GetParams(const TParams* params, TMsgSQLParams& sql_params) const {
  // Cleared before the null test, so a caller that reuses its list does not keep the records of an
  // earlier call.
  sql_params.clear();
  if (params == nullptr) return {};
  String text;
  sql_params.resize(static_cast<size_t>(params->Count()));
  for (int i = 0; i < params->Count(); ++i)
    text += GetParam(params->Items(i), sql_params[static_cast<size_t>(i)]) + u" \r\n";
  return text;
}

String TDASQLMonitorClass::GetParams(const TParams* params) const {
  TMsgSQLParams unused;
  return GetParams(params, unused);
}

}  // namespace uni
