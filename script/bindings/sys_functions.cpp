// Registration and handlers of the built-in functions module.
#include "script/bindings/sys_functions.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <random>

#include "platform/core/datetime.h"
#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/core/mask_format.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "script/helpers.h"
#include "script/script.h"
#include "script/tools.h"

namespace script {

namespace {

using platform::Exception;
// Raised by CreateOleObject only. The type is local to this source file, so other code can catch
// it only through its base, Exception.
PLATFORM_DECLARE_EXCEPTION(EOleSysError, Exception);

using platform::VarToStr;

// Holds the single message target for the whole process, shared by all scripts. It is created
// empty on the first call and returned by reference, so that SetShowMessageHandler can replace it
// in place.
std::function<void(const String&)>& ShowMessageHandler() {
  static std::function<void(const String&)> handler;
  return handler;
}

// Keeps the generator together with the lock that guards it. The engine starts from the fixed seed
// 0, so until Randomize is called, Random gives the same sequence in each run of the program.
struct RandomState {
  std::mutex lock;
  std::mt19937_64 engine{0};
};

// One generator serves all scripts. The language guarantees that a local static is initialised
// once, even if two threads arrive together; use after that needs the lock.
RandomState& Rng() {
  static RandomState state;
  return state;
}

// Gives a 16-bit unsigned result, as the script type Word suggests. Only the low 16 bits survive:
// 65537 becomes 1.
Variant Word(int value) { return Variant(static_cast<unsigned short>(value)); }
Variant Text(String s) { return Variant(std::move(s)); }

// Floating results as the floating-point unit reports them.
double Checked(double result, double argument) {
  // Not-a-number is tested first. It covers Sqrt(-1) and Ln(-1), and also the sine of an infinite
  // argument.
  if (std::isnan(result)) throw platform::EInvalidOp("Invalid floating point operation");
  // An infinite result counts as an error only if the argument was finite; infinity in, infinity
  // out is let through. Ln(0) gives minus infinity with argument 0 and reports a division by zero,
  // while Exp(1000) reports an overflow.
  if (std::isinf(result) && std::isfinite(argument)) {
    if (argument == 0) throw platform::EZeroDivide("Floating point division by zero");
    throw platform::EOverflow("Floating point overflow");
  }
  return result;
}

// Lowers the whole text, then raises the first character and each one that follows a space: "jOHN
// o'neil" becomes "John O'neil". Only a space starts a new word, not a hyphen, tab or apostrophe.
String NameCase(const String& s) {
  String lower = platform::AnsiLowerCase(s);
  for (size_t i = 0; i < lower.size(); ++i) {
    if (i == 0 || s[i - 1] == u' ') {
      // The character is upper-cased as a one-character string and only the first unit of the
      // result is stored, so the text keeps its length.
      String up = platform::AnsiUpperCase(String(1, lower[i]));
      if (!up.empty()) lower[i] = up[0];
    }
  }
  return lower;
}

}  // namespace

// Replaces the earlier target. Passing an empty function brings back the output to standard error.
void TqsSysFunctions::SetShowMessageHandler(std::function<void(const String&)> handler) {
  ShowMessageHandler() = std::move(handler);
}

// Registers types first, then constants and helpers, then the functions, whose signatures use
// those types. Each function is bound to one of seven handlers, which finds it again by its
// upper-case name. A function bound to a handler without a branch for it would compile and return
// Null at run time.
TqsSysFunctions::TqsSysFunctions(TqsScript* s) : TqsRTTIModule(s) {
  TqsScript& sc = *s;
  // All these names share one integer kind, so the script engine is not told here of any narrower
  // range for Byte or Word.
  for (const char16_t* t : {u"Byte", u"Word", u"Integer", u"Longint", u"Cardinal", u"TColor"}) sc.AddType(t, fvtInt);
  sc.AddType(u"Boolean", fvtBool);
  // Dates and times are floating-point types to the script, which is why arithmetic on them works
  // as on numbers.
  for (const char16_t* t : {u"Real", u"Single", u"Double", u"Extended", u"Currency", u"TDate", u"TTime", u"TDateTime"}) {
    sc.AddType(t, fvtFloat);
  }
  sc.AddType(u"Char", fvtChar);
  sc.AddType(u"String", fvtString);
  sc.AddType(u"Variant", fvtVariant);
  sc.AddType(u"Pointer", fvtVariant);
  sc.AddType(u"Array", fvtArray);
  sc.AddType(u"Constructor", fvtConstructor);

  sc.AddConst(u"True", u"Boolean", Variant(true));
  sc.AddConst(u"False", u"Boolean", Variant(false));
  // nil is an integer 0 held in a Variant, while Null below is the Variant's own null value; the
  // two are different values.
  sc.AddConst(u"nil", u"Variant", Variant(0));
  sc.AddConst(u"Null", u"Variant", Variant::Null());
  sc.Add(u"__StringHelper", std::make_unique<TqsStringHelper>());
  sc.Add(u"__ArrayHelper", std::make_unique<TqsArrayHelper>(u"__ArrayHelper", -1, fvtVariant, String()));
  // Script strings, so that a message keeps every character and its length.
  for (const char16_t* name : {u"ExceptionClassName", u"ExceptionMessage"}) {
    // A variable of that name that already exists is kept, and no second one is added.
    if (sc.Find(name) != nullptr) continue;
    auto v = std::make_unique<TqsStringVariable>(name, fvtString, u"String");
    v->SetOnGetVarValue(sc.OnGetVarValue());
    sc.Add(name, std::move(v));
  }

  // Wraps a member function as the callback type that AddMethod expects. The object and class
  // arguments are dropped because built-in functions belong to no class. The callback captures
  // `this`, so the module has to live as long as the registered functions can be called.
  auto bind = [this](Variant (TqsSysFunctions::*handler)(const String&, TqsMethodHelper*)) {
    return TqsCallMethodNewEvent([this, handler](TObject*, TClass, const String& name, TqsMethodHelper* caller) {
      return (this->*handler)(name, caller);
    });
  };
  // One callback per handler, passed to many functions. The category given with each function is
  // separate from it and need not match the handler.
  auto conv = bind(&TqsSysFunctions::CallToText);
  auto from = bind(&TqsSysFunctions::CallFromText);
  auto format = bind(&TqsSysFunctions::CallFormat);
  auto date = bind(&TqsSysFunctions::CallDate);
  auto str = bind(&TqsSysFunctions::CallString);
  auto math = bind(&TqsSysFunctions::CallMath);
  auto other = bind(&TqsSysFunctions::CallOther);

  sc.AddMethod(u"function IntToStr(i: Integer): String", conv, cat_conv_);
  sc.AddMethod(u"function FloatToStr(e: Extended): String", conv, cat_conv_);
  sc.AddMethod(u"function DateToStr(e: Extended): String", conv, cat_conv_);
  sc.AddMethod(u"function TimeToStr(e: Extended): String", conv, cat_conv_);
  sc.AddMethod(u"function DateTimeToStr(e: Extended): String", conv, cat_conv_);
  sc.AddMethod(u"function BoolToStr(B: Boolean): string;", conv, cat_conv_);
  // Listed with the conversions but handled by CallOther. CallToText has no branch for this name,
  // so binding it to `conv` would make it return Null.
  sc.AddMethod(u"function VarToStr(v: Variant): String", other, cat_conv_);
  sc.AddMethod(u"function StrToInt(s: String): Integer", from, cat_conv_);
  sc.AddMethod(u"function StrToInt64(s: String): Integer", from, cat_conv_);
  sc.AddMethod(u"function StrToFloat(s: String): Extended", from, cat_conv_);
  sc.AddMethod(u"function StrToDate(s: String): Extended", from, cat_conv_);
  sc.AddMethod(u"function StrToTime(s: String): Extended", from, cat_conv_);
  sc.AddMethod(u"function StrToDateTime(s: String): Extended", from, cat_conv_);
  sc.AddMethod(u"function StrToBool(const S: string): Boolean;", from, cat_conv_);

  sc.AddMethod(u"function Format(Fmt: String; Args: array): String", format, cat_format_);
  sc.AddMethod(u"function FormatFloat(Fmt: String; Value: Extended): String", format, cat_format_);
  sc.AddMethod(u"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", format, cat_format_);
  sc.AddMethod(u"function FormatMaskText(EditMask: string; Value: string): string", format, cat_format_);

  sc.AddMethod(u"function EncodeDate(Year, Month, Day: Word): TDateTime", date, cat_date_);
  // The var parameters are results. The handler writes them back by position, here 1 to 3, so
  // their order must match CallDate.
  sc.AddMethod(u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", date, cat_date_);
  sc.AddMethod(u"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", date, cat_date_);
  sc.AddMethod(u"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", date, cat_date_);
  sc.AddMethod(u"function Date: TDateTime", date, cat_date_);
  sc.AddMethod(u"function Time: TDateTime", date, cat_date_);
  sc.AddMethod(u"function Now: TDateTime", date, cat_date_);
  sc.AddMethod(u"function DayOfWeek(aDate: TDateTime): Integer", date, cat_date_);
  sc.AddMethod(u"function IsLeapYear(Year: Word): Boolean", date, cat_date_);
  sc.AddMethod(u"function DaysInMonth(nYear, nMonth: Integer): Integer", date, cat_date_);

  sc.AddMethod(u"function Length(s: Variant): Integer", str, cat_str_);
  sc.AddMethod(u"function Copy(s: String; from, count: Integer): String", str, cat_str_);
  sc.AddMethod(u"function Pos(substr, s: String): Integer", str, cat_str_);
  sc.AddMethod(u"procedure Delete(var s: String; from, count: Integer)", str, cat_str_);
  // A second name for Delete; both reach the same branch in CallString.
  sc.AddMethod(u"procedure DeleteStr(var s: String; from, count: Integer)", str, cat_str_);
  // The changed text is the second parameter here, unlike Delete, where it is the first.
  sc.AddMethod(u"procedure Insert(s: String; var s2: String; pos: Integer)", str, cat_str_);
  sc.AddMethod(u"function Uppercase(s: String): String", str, cat_str_);
  sc.AddMethod(u"function Lowercase(s: String): String", str, cat_str_);
  sc.AddMethod(u"function Trim(s: String): String", str, cat_str_);
  sc.AddMethod(u"function NameCase(s: String): String", str, cat_str_);
  sc.AddMethod(u"function CompareText(s, s1: String): Integer", str, cat_str_);
  sc.AddMethod(u"function Chr(i: Integer): Char", str, cat_str_);
  sc.AddMethod(u"function Ord(ch: Char): Integer", str, cat_str_);
  sc.AddMethod(u"procedure SetLength(var S: Variant; L: Integer)", str, cat_str_);

  sc.AddMethod(u"function Round(e: Extended): Integer", math, cat_math_);
  sc.AddMethod(u"function Trunc(e: Extended): Integer", math, cat_math_);
  sc.AddMethod(u"function Int(e: Extended): Integer", math, cat_math_);
  sc.AddMethod(u"function Frac(X: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Sqrt(e: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Abs(e: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Sin(e: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Cos(e: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function ArcTan(X: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Tan(X: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Exp(X: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Ln(X: Extended): Extended", math, cat_math_);
  sc.AddMethod(u"function Pi: Extended", math, cat_math_);

  // The default of 1 lets the script write Inc(i), and the handler still reads a step from
  // parameter 1.
  sc.AddMethod(u"procedure Inc(var i: Integer; incr: Integer = 1)", other, cat_other_);
  sc.AddMethod(u"procedure Dec(var i: Integer; decr: Integer = 1)", other, cat_other_);
  sc.AddMethod(u"procedure RaiseException(Param: String)", other, cat_other_);
  sc.AddMethod(u"procedure ShowMessage(Msg: Variant)", other, cat_other_);
  sc.AddMethod(u"procedure Randomize", other, cat_other_);
  sc.AddMethod(u"function Random: Extended", other, cat_other_);
  sc.AddMethod(u"function ValidInt(cInt: String): Boolean", other, cat_other_);
  sc.AddMethod(u"function ValidFloat(cFlt: String): Boolean", other, cat_other_);
  sc.AddMethod(u"function ValidDate(cDate: String): Boolean", other, cat_other_);
  sc.AddMethod(u"function ExtractFilePath(const FileName: string): string;", other, cat_other_);
  sc.AddMethod(u"function CreateOleObject(ClassName: String): Variant", other, cat_other_);
  sc.AddMethod(u"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", other, cat_other_);
  sc.AddMethod(u"function VarType(V: Variant): Integer", other, cat_other_);

  // The type codes of the Variant type, for use with VarType and VarArrayCreate. varArray and
  // varByRef are flags added to an element type, and varTypeMask removes them: an array of
  // varInteger is 8192 + 3 = 8195, and 8195 and 4095 gives 3.
  static const struct {
    const char16_t* name;
    int value;
  } kVarTypes[] = {
      {u"varEmpty", 0},     {u"varNull", 1},      {u"varSmallint", 2},  {u"varInteger", 3},
      {u"varSingle", 4},    {u"varDouble", 5},    {u"varCurrency", 6},  {u"varDate", 7},
      {u"varOleStr", 8},    {u"varDispatch", 9},  {u"varError", 10},    {u"varBoolean", 11},
      {u"varVariant", 12},  {u"varUnknown", 13},  {u"varShortInt", 16}, {u"varByte", 17},
      {u"varWord", 18},     {u"varLongWord", 19}, {u"varInt64", 20},    {u"varStrArg", 72},
      {u"varString", 256},  {u"varAny", 257},     {u"varTypeMask", 4095}, {u"varArray", 8192},
      {u"varByRef", 16384},
  };
  for (const auto& v : kVarTypes) sc.AddConst(v.name, u"Integer", Variant(v.value));
}

// Each function of this group has one parameter, so it is fetched once before the name is tested.
Variant TqsSysFunctions::CallToText(const String& name, TqsMethodHelper* caller) {
  Variant a = caller->ParamValue(0);
  // Read as 64 bits, so that a value too large for an Integer is written out in full.
  if (name == u"INTTOSTR") return Text(platform::IntToStr(a.AsInt64()));
  if (name == u"FLOATTOSTR") return Text(platform::FloatToStr(static_cast<platform::Extended>(a.AsDouble())));
  if (name == u"DATETOSTR") return Text(platform::DateToStr(a.AsDouble()));
  if (name == u"TIMETOSTR") return Text(platform::TimeToStr(a.AsDouble()));
  if (name == u"DATETIMETOSTR") return Text(platform::DateTimeToStr(a.AsDouble()));
  if (name == u"BOOLTOSTR") return Text(platform::BoolToStr(a.AsBoolean(), false));
  return Variant::Null();
}

// The parameter is first turned into text, whatever type the script passed, and then parsed. What
// happens to text that does not parse is up to the conversion function called.
Variant TqsSysFunctions::CallFromText(const String& name, TqsMethodHelper* caller) {
  String s = VarToStr(caller->ParamValue(0));
  if (name == u"STRTOINT") return Variant(platform::StrToInt(s));
  // The cast selects the 64-bit integer form of Variant, so large values are not cut to 32 bits.
  if (name == u"STRTOINT64") return Variant(static_cast<long long>(platform::StrToInt64(s)));
  // The format settings are passed explicitly, so the separators expected in the text come from
  // them.
  if (name == u"STRTOFLOAT") return Variant(qsStrToDouble(s, platform::FormatSettings()));
  // FromDate marks the number as a date. ValidDate and other code that looks at the Variant's type
  // can then tell it from a plain float.
  if (name == u"STRTODATE") return Variant::FromDate(platform::StrToDate(s));
  if (name == u"STRTOTIME") return Variant::FromDate(platform::StrToTime(s));
  if (name == u"STRTODATETIME") return Variant::FromDate(platform::StrToDateTime(s));
  if (name == u"STRTOBOOL") return Variant(platform::StrToBool(s));
  return Variant::Null();
}

Variant TqsSysFunctions::CallFormat(const String& name, TqsMethodHelper* caller) {
  if (name == u"FORMAT") {
    // The converted arguments live in this list, and the span passed to Format only points into
    // it. The list must therefore stay in scope until Format has returned.
    TqsVarRecs list;
    qsVariantArrayToVarRecs(caller->ParamValue(1), list);
    return Text(platform::Format(VarToStr(caller->ParamValue(0)),
                                 std::span<const platform::FormatArg>(list.args.data(), list.args.size())));
  }
  if (name == u"FORMATFLOAT") {
    return Text(platform::FormatFloat(VarToStr(caller->ParamValue(0)),
                                      static_cast<platform::Extended>(caller->ParamValue(1).AsDouble())));
  }
  if (name == u"FORMATDATETIME") {
    return Text(platform::FormatDateTime(VarToStr(caller->ParamValue(0)), caller->ParamValue(1).AsDouble()));
  }
  if (name == u"FORMATMASKTEXT") {
    return Text(platform::FormatMaskText(VarToStr(caller->ParamValue(0)), VarToStr(caller->ParamValue(1))));
  }
  return Variant::Null();
}

Variant TqsSysFunctions::CallDate(const String& name, TqsMethodHelper* caller) {
  // A part out of range is an encode error, not its low 16 bits.
  if (name == u"ENCODEDATE") {
    return Variant::FromDate(platform::EncodeDate(caller->ParamValue(0).AsInteger(), caller->ParamValue(1).AsInteger(),
                                                  caller->ParamValue(2).AsInteger()));
  }
  if (name == u"DECODEDATE") {
    int y, m, d;
    // Parameter 0 is the date and is only read. The parts are decoded into locals and then stored
    // into parameters 1 to 3 in the order year, month, day.
    platform::DecodeDate(caller->ParamValue(0).AsDouble(), y, m, d);
    caller->SetParamValue(1, Word(y));
    caller->SetParamValue(2, Word(m));
    caller->SetParamValue(3, Word(d));
    return Variant::Null();
  }
  if (name == u"ENCODETIME") {
    return Variant::FromDate(platform::EncodeTime(caller->ParamValue(0).AsInteger(), caller->ParamValue(1).AsInteger(),
                                                  caller->ParamValue(2).AsInteger(), caller->ParamValue(3).AsInteger()));
  }
  if (name == u"DECODETIME") {
    int h, m, s, ms;
    // Works like DecodeDate with four parts, stored into parameters 1 to 4 from hours down to
    // milliseconds.
    platform::DecodeTime(caller->ParamValue(0).AsDouble(), h, m, s, ms);
    caller->SetParamValue(1, Word(h));
    caller->SetParamValue(2, Word(m));
    caller->SetParamValue(3, Word(s));
    caller->SetParamValue(4, Word(ms));
    return Variant::Null();
  }
  if (name == u"DATE") return Variant::FromDate(platform::Date());
  if (name == u"TIME") return Variant::FromDate(platform::Time());
  if (name == u"NOW") return Variant::FromDate(platform::Now());
  if (name == u"DAYOFWEEK") return Word(platform::DayOfWeek(caller->ParamValue(0).AsDouble()));
  // The year is declared as Word, so only its low 16 bits count: 67536 is treated as 2000.
  if (name == u"ISLEAPYEAR") return Variant(platform::IsLeapYear(caller->ParamValue(0).AsInteger() & 0xFFFF));
  if (name == u"DAYSINMONTH") {
    // February is listed with 28 days; the leap day is added after the lookup.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = caller->ParamValue(0).AsInteger();
    const int month = caller->ParamValue(1).AsInteger();
    // The month must be checked before it is used as an index, since 0 or 13 would read outside
    // the twelve entries.
    if (month < 1 || month > 12) throw platform::ERangeError("Range check error");
    int days = kDays[month - 1];
    // With month 2, the year 2024 gives 29 and 2023 gives 28. The year is cut to 16 bits in the
    // same way as in IsLeapYear.
    if (month == 2 && platform::IsLeapYear(year & 0xFFFF)) ++days;
    return Variant(days);
  }
  return Variant::Null();
}

Variant TqsSysFunctions::CallString(const String& name, TqsMethodHelper* caller) {
  if (name == u"LENGTH") {
    Variant v = caller->ParamValue(0);
    // For an array the length is that of its first dimension only: bounds 0 to 4 give 4 - 0 + 1 =
    // 5.
    if (platform::VarIsArray(v)) {
      return Variant(platform::VarArrayHighBound(v, 1) - platform::VarArrayLowBound(v, 1) + 1);
    }
    // Other values are measured as text, so the number 123 has length 3. The count is in UTF-16
    // units, and a character past U+FFFF counts as 2.
    return Variant(static_cast<int>(VarToStr(v).size()));
  }
  if (name == u"COPY") {
    return Text(platform::Copy(VarToStr(caller->ParamValue(0)), caller->ParamValue(1).AsInteger(),
                               caller->ParamValue(2).AsInteger()));
  }
  if (name == u"POS") return Variant(platform::Pos(VarToStr(caller->ParamValue(0)), VarToStr(caller->ParamValue(1))));
  if (name == u"DELETE" || name == u"DELETESTR") {
    // The text is changed in a local copy, so it has to be stored back into parameter 0, or the
    // script's variable would stay as it was.
    String s = VarToStr(caller->ParamValue(0));
    platform::Delete(s, caller->ParamValue(1).AsInteger(), caller->ParamValue(2).AsInteger());
    caller->SetParamValue(0, Text(s));
    return Variant::Null();
  }
  if (name == u"INSERT") {
    String s2 = VarToStr(caller->ParamValue(1));
    const String s1 = VarToStr(caller->ParamValue(0));
    // The combined length is checked before Insert builds the longer string, not after the memory
    // has been requested.
    platform::CheckStringLength(s1.size() + s2.size());
    platform::Insert(s1, s2, caller->ParamValue(2).AsInteger());
    // Stored into parameter 1, the var parameter; parameter 0 is the text to insert and stays
    // unchanged.
    caller->SetParamValue(1, Text(s2));
    return Variant::Null();
  }
  if (name == u"UPPERCASE") return Text(platform::AnsiUpperCase(VarToStr(caller->ParamValue(0))));
  if (name == u"LOWERCASE") return Text(platform::AnsiLowerCase(VarToStr(caller->ParamValue(0))));
  if (name == u"TRIM") return Text(platform::Trim(VarToStr(caller->ParamValue(0))));
  if (name == u"NAMECASE") return Text(NameCase(VarToStr(caller->ParamValue(0))));
  if (name == u"COMPARETEXT") {
    return Variant(platform::AnsiCompareText(VarToStr(caller->ParamValue(0)), VarToStr(caller->ParamValue(1))));
  }
  if (name == u"CHR") {
    // The character with this code, past U+FFFF a surrogate pair as in a
    // #code literal; a negative code keeps its low 16 bits.
    const int code = caller->ParamValue(0).AsInteger();
    String s;
    // Handled apart because a negative code is no valid code point: -1 becomes the single unit
    // 0xFFFF.
    if (code < 0) {
      s += static_cast<char16_t>(code & 0xFFFF);
    } else {
      // May append one or two units: 65 gives "A", while 0x1F600 gives the pair 0xD83D 0xDE00.
      platform::AppendCodePoint(s, static_cast<char32_t>(code));
    }
    return Text(s);
  }
  if (name == u"ORD") {
    String s = VarToStr(caller->ParamValue(0));
    // An empty text has no first character, so it is reported as a range error before s[0] is
    // read.
    if (s.empty()) throw platform::ERangeError("Range check error");
    // Only the first UTF-16 unit is looked at. For a surrogate pair made by Chr this is the high
    // half, so Ord does not give back a code above U+FFFF.
    return Word(s[0]);
  }
  if (name == u"SETLENGTH") {
    Variant v = caller->ParamValue(0);
    const int l = caller->ParamValue(1).AsInteger();
    const auto t = v.VarType();
    // The value's current type decides: the string types are resized as text, and anything else is
    // handed on as an array.
    if (t == platform::varString || t == platform::varUString || t == platform::varOleStr) {
      String s = VarToStr(v);
      // A negative length counts as 0 and empties the text. The clamp comes before the cast,
      // because a negative number cast to size_t would become enormous.
      platform::CheckStringLength(static_cast<size_t>(std::max(l, 0)));
      // A longer text is padded with spaces and a shorter one is cut: "ab" set to length 4 becomes
      // "ab" followed by two spaces.
      s.resize(static_cast<size_t>(std::max(l, 0)), u' ');
      caller->SetParamValue(0, Text(s));
    } else {
      // Arrays are limited to 16,777,216 elements, tested before the resize asks for memory.
      if (l > (1 << 24)) throw platform::EVariantArrayCreateError("Error creating variant or safe array");
      // VarArrayRedim takes the new upper bound, not a length. For an array starting at 0, length
      // 3 means bound 2.
      platform::VarArrayRedim(v, l - 1);
      caller->SetParamValue(0, v);
    }
    return Variant::Null();
  }
  return Variant::Null();
}

Variant TqsSysFunctions::CallMath(const String& name, TqsMethodHelper* caller) {
  // Pi has no parameter, so it must be answered before parameter 0 is read below.
  if (name == u"PI") return Variant(3.1415926535897932385);
  const double x = caller->ParamValue(0).AsDouble();
  // The whole value: an Integer while it fits, else an Int64.
  if (name == u"ROUND") return qsIntVariant(platform::Round(static_cast<platform::Extended>(x)));
  if (name == u"TRUNC") return qsIntVariant(platform::Trunc(static_cast<platform::Extended>(x)));
  // Int and Frac stay floating-point values, so Int(2.7) is 2.0. Trunc instead goes through
  // qsIntVariant and gives an integer.
  if (name == u"INT") return Variant(static_cast<double>(platform::Int(static_cast<platform::Extended>(x))));
  if (name == u"FRAC") return Variant(static_cast<double>(platform::Frac(static_cast<platform::Extended>(x))));
  if (name == u"SQRT") return Variant(Checked(std::sqrt(x), x));
  // Needs no check, because a finite argument cannot give an infinite or undefined absolute value.
  if (name == u"ABS") return Variant(std::fabs(x));
  if (name == u"SIN") return Variant(Checked(std::sin(x), x));
  if (name == u"COS") return Variant(Checked(std::cos(x), x));
  if (name == u"ARCTAN") return Variant(Checked(std::atan(x), x));
  // Calculated as sine over cosine. Checked looks at the quotient, so an infinite or undefined
  // result is raised as an error.
  if (name == u"TAN") return Variant(Checked(std::sin(x) / std::cos(x), x));
  if (name == u"EXP") return Variant(Checked(std::exp(x), x));
  // The natural logarithm: 0 raises a division by zero and a negative argument an invalid
  // operation, both through Checked.
  if (name == u"LN") return Variant(Checked(std::log(x), x));
  return Variant::Null();
}

Variant TqsSysFunctions::CallOther(const String& name, TqsMethodHelper* caller) {
  if (name == u"VARTOSTR") return Text(VarToStr(caller->ParamValue(0)));
  if (name == u"INC") {
    // The sum is calculated on Variants, so its type follows their addition rules, and it is
    // stored back into the var parameter. Dec does the same with subtraction.
    caller->SetParamValue(0, caller->ParamValue(0) + caller->ParamValue(1));
    return Variant::Null();
  }
  if (name == u"DEC") {
    caller->SetParamValue(0, caller->ParamValue(0) - caller->ParamValue(1));
    return Variant::Null();
  }
  // The script's text becomes the message of a plain Exception; no more specific class can be
  // chosen from this function.
  if (name == u"RAISEEXCEPTION") throw platform::Exception(VarToStr(caller->ParamValue(0)));
  if (name == u"SHOWMESSAGE") {
    String text = VarToStr(caller->ParamValue(0));
    // Without an installed target the text goes to standard error as UTF-8, so that a program with
    // no message box still shows it.
    if (ShowMessageHandler()) {
      ShowMessageHandler()(text);
    } else {
      std::cerr << platform::StringToUtf8(text) << '\n';
    }
    return Variant::Null();
  }
  if (name == u"RANDOMIZE") {
    // Seeding changes the engine that all scripts share, so it takes the same lock as Random.
    std::lock_guard<std::mutex> guard(Rng().lock);
    // The seed is the current tick count of the steady clock, so the sequence normally differs
    // from one call to the next.
    Rng().engine.seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return Variant::Null();
  }
  if (name == u"RANDOM") {
    std::lock_guard<std::mutex> guard(Rng().lock);
    // The result can be 0 but is meant to stay below 1. Drawing a number advances the engine,
    // hence the lock even though the script only reads a value.
    return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(Rng().engine));
  }
  if (name == u"VALIDINT") {
    // Needed only as the output of the parser. The function reports whether parsing worked and
    // drops the number; ValidFloat and ValidDate work the same way.
    int v;
    return Variant(platform::TryStrToInt(VarToStr(caller->ParamValue(0)), v));
  }
  if (name == u"VALIDFLOAT") {
    double v;
    return Variant(platform::TryStrToFloat(VarToStr(caller->ParamValue(0)), v));
  }
  if (name == u"VALIDDATE") {
    Variant a = caller->ParamValue(0);
    // A value that is already a date is first written as date text and then parsed like any other
    // input, so both kinds go through the same test.
    String s = a.VarType() == platform::varDate ? platform::DateToStr(a.AsDate()) : VarToStr(a);
    platform::TDateTime d;
    return Variant(platform::TryStrToDate(s, d));
  }
  if (name == u"EXTRACTFILEPATH") return Text(platform::ExtractFilePath(VarToStr(caller->ParamValue(0))));
  // Fails for each class name, since the parameter is not read at all. A script that wants to
  // carry on has to catch the exception.
  if (name == u"CREATEOLEOBJECT") {
    // No automation server can be reached on this platform.
    throw EOleSysError("Invalid class string");
  }
  if (name == u"VARARRAYCREATE") {
    // Bounds is a flat list of low and high pairs, one pair per dimension: [0, 2, 1, 4] describes
    // 3 by 4 elements, 12 in all.
    Variant bounds = caller->ParamValue(0);
    std::vector<int> b;
    const int high = platform::VarArrayHighBound(bounds, 1);
    for (int i = 0; i <= high; ++i) b.push_back(platform::VarArrayGet(bounds, {i}).AsInteger());
    int64_t elements = 1;
    // The difference is taken in 64 bits, as two Integer bounds can lie further apart than an
    // Integer holds. A dimension whose high bound lies below its low bound counts as 1, so it
    // cannot turn the product into zero or a negative number. An unpaired last entry is passed
    // over here and rejected below.
    for (size_t i = 0; i + 1 < b.size(); i += 2) elements *= std::max<int64_t>(int64_t{b[i + 1]} - b[i] + 1, 1);
    // No bounds, an odd number of bounds or more than 16,777,216 elements is refused before
    // anything is allocated.
    if (b.empty() || b.size() % 2 != 0 || elements > (int64_t{1} << 24)) {
      throw platform::EVariantArrayCreateError("Error creating variant or safe array");
    }
    // Parameter 1 is the element type, one of the var constants registered above, such as
    // varInteger.
    return platform::VarArrayCreate(std::span<const int>(b), static_cast<platform::TVarType>(
                                                                caller->ParamValue(1).AsInteger()));
  }
  // Returned as a 16-bit number, which can be compared with the registered var constants.
  if (name == u"VARTYPE") return Word(caller->ParamValue(0).VarType());
  return Variant::Null();
}

}  // namespace script
