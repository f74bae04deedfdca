/*
 * Pins down how a Variant picks its type code, promotes operands, converts, compares, refers to
 * other storage and holds arrays, including its BCD and SQL time stamp kinds. Most tests build a
 * table of cases and loop over it, checking the resulting type code as well as the text or value,
 * because the same text can come from different kinds. Failing calls are wrapped in lambdas and
 * handed to one helper that compares the exception's class name and exact message. Text forms and
 * text parsing depend on shared format settings, which the fixture resets around each test, so
 * expected values use a decimal comma and day.month.year dates.
 */
#include "platform/core/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>

#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"

namespace platform {
// Readable failures: "Integer:3".
void PrintTo(const Variant& v, std::ostream* os) {
  *os << StringToUtf8(VarTypeAsText(v.VarType()));
  // Arrays, error values and Dispatch values have no text form: VarToStr throws on them, as tests
  // below check, and an exception out of the printer would hide the failure being reported. Null
  // is left out because its text is empty, so the type name alone says more.
  if (!VarIsArray(v) && !VarIsNull(v) && v.VarType() != varError && v.VarType() != varDispatch &&
      v.VarType() != varUnknown)
    *os << ':' << StringToUtf8(VarToStr(v));
}
}  // namespace platform

using namespace platform;

namespace {

// Every test runs with "," as the decimal separator and the default date formats.
class VariantTest : public ::testing::Test {
 protected:
  // FormatSettings() hands out the shared settings by reference, so the assignment changes what
  // later conversions read. Resetting on both sides means a test neither inherits altered settings
  // nor leaves its own behind.
  void SetUp() override { FormatSettings() = DefaultFormatSettings(); }
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }
};

// VarToStr turns Null into an empty string, just as it does Empty. Spelling Null out lets a table
// row tell the two apart: a Null result reads "Null", an Empty one "".
String Text(const Variant& v) { return VarIsNull(v) ? String(u"Null") : VarToStr(v); }

// Reads the literal with a dot whatever the shared settings say, since the settings changed here
// are a local object. That is why rows write Bcd("1.5") while the text expected back is "1,5".
Variant Bcd(const char* text) {
  TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  return VarFMTBcdCreate(StrToBcd(S(text), dot));
}

// Dates count whole days and carry the time of day as the fraction, so kDay + 0.25 is 06:00 and
// kDay + 0.5 is noon on that day.
const TDateTime kDay = 45000;  // 15.03.2023

// Runs `f` and expects the exception class and message.
void ExpectError(const std::function<void()>& f, const char* class_name, const char* message, const char* why) {
  // The checks here are non-fatal, so one bad row does not stop the rest of a table. An exception
  // that is not derived from Exception passes through this handler and is left to the test
  // framework to report.
  try {
    f();
    ADD_FAILURE() << why << ": no exception";
  } catch (const Exception& e) {
    // ClassName() gives a C string, so the characters are compared and not the pointers. The catch
    // clause accepts derived classes too; it is this comparison that insists on the exact class.
    EXPECT_STREQ(e.ClassName(), class_name) << why;
    EXPECT_EQ(StringToUtf8(e.Message()), message) << why;
  }
}

// Counts references without ever deleting itself, so it can live on the stack and be inspected
// after the last release. As it starts at 0, refs equals the number of references its Variant
// holders have taken and not yet given back.
class Counted : public IUnknownObj {
 public:
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  int refs = 0;
};

}  // namespace

// The casts matter: a bare literal such as 1 is an int and would select the Integer constructor.
// int64_t{1} and 1LL are both listed because they can be different C++ types, yet both must give
// varInt64. The literals 0x010F and 0x0110 fix the numeric codes of the BCD and time stamp kinds,
// which other tests obtain through VarFMTBcd() and VarSQLTimeStamp().
TEST_F(VariantTest, ConstructorsPickTheTypeCode) {
  int32_t n = 0;
  const struct {
    Variant v;
    TVarType type;
  } cases[] = {
      {Variant(), varEmpty},
      {Variant::Null(), varNull},
      {Variant(true), varBoolean},
      {Variant(static_cast<int8_t>(-1)), varShortInt},
      {Variant(static_cast<uint8_t>(1)), varByte},
      {Variant(static_cast<int16_t>(1)), varSmallint},
      {Variant(static_cast<uint16_t>(1)), varWord},
      {Variant(1), varInteger},
      {Variant(1u), varLongWord},
      {Variant(int64_t{1}), varInt64},
      {Variant(1LL), varInt64},
      {Variant(uint64_t{1}), varUInt64},
      {Variant(1.0f), varSingle},
      {Variant(1.0), varDouble},
      {Variant(Currency{10000}), varCurrency},
      {Variant::FromDate(kDay), varDate},
      {Variant(u"x"), varUString},
      {Variant(String(u"x")), varUString},
      {Variant(AnsiString("x")), varString},
      {Variant::FromOleStr(u"x"), varOleStr},
      {EmptyParam(), varError},
      {Variant::FromDispatch(nullptr), varDispatch},
      {Bcd("1"), 0x010F},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2024, 1, 2, 3, 4, 5, 6}), 0x0110},
      {VarArrayOf({1, 2}), varArray | varVariant},
      {Variant::ByRef(&n), varByRef | varInteger},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.VarType(), c.type) << ::testing::PrintToString(c.v);
  // Starts at 0, which is not the expected code, so the last check proves that VarIsError filled
  // it in. DISP_E_PARAMNOTFOUND is the COM code for an optional argument that was left out.
  int32_t code = 0;
  EXPECT_TRUE(VarIsError(EmptyParam(), code));
  EXPECT_EQ(code, DISP_E_PARAMNOTFOUND);
}

// The array and by-reference flags are bits combined with an element type, and each becomes a word
// in front of that type's name: varArray | varByte reads "Array Byte". A code without a name falls
// back to a dollar sign and hex digits, as 0x0400 gives "$0400"; the conversion errors below rely
// on the same text.
TEST_F(VariantTest, TypeNames) {
  const struct {
    TVarType type;
    const char16_t* name;
  } cases[] = {
      {varEmpty, u"Empty"},           {varInteger, u"Integer"},
      {varUInt64, u"UInt64"},         {varString, u"String"},
      {varUString, u"UnicodeString"}, {varOleStr, u"OleStr"},
      {VarFMTBcd(), u"FMTBcdVariantType"}, {VarSQLTimeStamp(), u"SQLTimeStampVariantType"},
      {varArray | varVariant, u"Array Variant"}, {varArray | varByte, u"Array Byte"},
      {varByRef | varDouble, u"ByRef Double"},   {0x0400, u"$0400"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarTypeAsText(c.type), String(c.name));
}

// Null beats any other operand it is paired with here, and BCD absorbs integers, doubles and text.
// Integer results that leave 32 bits move to Int64: 65536 * 65536 gives 4294967296. A Double
// joining Currency is rounded to four places first, so 1 + 0.00004 stays 1. The smallest int is
// written -2147483647 - 1 because 2147483648 does not fit an int before the minus applies.
TEST_F(VariantTest, BinaryOperatorPromotion) {
  const Variant date = Variant::FromDate(kDay);
  const struct {
    // The operands are Variants, so the bare numbers and strings in the rows convert through the
    // constructors tested above. Currency literals hold ten-thousandths: Currency{15000} is 1.5,
    // and times 3 it gives "4,5".
    Variant a;
    char op;  // + - * / d(iv) m(od) & | ^ < (shl) > (shr)
    Variant b;
    // Checked apart from the text because the text cannot show the kind: 1 + 2 and 1.5f + 1.5f
    // both print "3", but the first is an Integer and the second a Double.
    TVarType type;
    const char* text;
    const char* why;
  } cases[] = {
      {1, '+', 2, varInteger, "3", "integers stay Integer"},
      {2147483647, '+', 1, varInt64, "2147483648", "Integer overflow grows to Int64"},
      {-2147483647 - 1, '-', 1, varInt64, "-2147483649", "downwards too"},
      {65536, '*', 65536, varInt64, "4294967296", "products too"},
      {static_cast<int16_t>(3), '+', static_cast<uint8_t>(4), varInteger, "7", "small integers give Integer"},
      {int64_t{5}, '+', 1, varInt64, "6", "Int64 stays Int64 even when small"},
      {std::numeric_limits<uint64_t>::max(), '-', 0, varUInt64, "18446744073709551615", "unsigned range kept"},
      {1, '+', 2.5, varDouble, "3,5", "Integer + Double"},
      {1.5f, '+', 1.5f, varDouble, "3", "floats compute as Double"},
      {u"2", '+', 3, varDouble, "5", "numeric text + number is a number"},
      {u"2,5", '*', 2, varDouble, "5", "text read with the locale separator"},
      {u"ab", '+', u"cd", varUString, "abcd", "two strings concatenate"},
      {AnsiString("ab"), '+', AnsiString("cd"), varString, "abcd", "ANSI strings stay ANSI"},
      {Variant::FromOleStr(u"a"), '+', u"b", varUString, "ab", "mixed strings give UnicodeString"},
      {u"5", '-', u"3", varDouble, "2", "only + concatenates"},
      {Variant::Null(), '+', 1, varNull, "Null", "Null propagates"},
      {1, '*', Variant::Null(), varNull, "Null", "from either side"},
      {Variant::Null(), '+', u"a", varNull, "Null", "also with text"},
      {Variant(), '+', 5, varInteger, "5", "Empty counts as 0"},
      {Variant(), '+', u"x", varUString, "x", "and as '' next to text"},
      {Variant(), '+', Variant(), varInteger, "0", "Empty + Empty"},
      {true, '+', 1, varInteger, "0", "True is -1"},
      {date, '+', 1, varDate, "16.03.2023", "Date + number is a Date"},
      {date, '+', 0.5, varDate, "15.03.2023 12:00:00", "fractions are hours"},
      {1, '+', date, varDate, "16.03.2023", "from either side"},
      {date, '-', Variant::FromDate(kDay - 2), varDouble, "2", "Date - Date is days"},
      {Currency{15000}, '*', 3, varCurrency, "4,5", "Currency * Integer stays Currency"},
      {Currency{15000}, '/', 3, varCurrency, "0,5", "Currency / Integer stays Currency"},
      {Currency{10000}, '+', 0.00004, varCurrency, "1", "a Double joins Currency rounded to 4 places"},
      {7, '/', 2, varDouble, "3,5", "/ divides as floating point"},
      {6, '/', 3, varDouble, "2", "even when exact"},
      {7, 'd', 2, varInteger, "3", "div"},
      {-7, 'd', 2, varInteger, "-3", "div truncates"},
      {-7, 'm', 2, varInteger, "-1", "mod keeps the dividend's sign"},
      {7.5, 'd', 2, varInteger, "4", "floats round half to even first (8 div 2)"},
      {int64_t{10}, 'd', 3, varInt64, "3", "Int64 div"},
      {u"9", 'm', 4, varInteger, "1", "text is read as an integer"},
      {true, '&', false, varBoolean, "False", "and on Booleans is logical"},
      {true, '|', false, varBoolean, "True", "or"},
      {true, '^', true, varBoolean, "False", "xor"},
      {u"True", '&', true, varBoolean, "True", "Boolean text joins logical operations"},
      {12, '&', 10, varInteger, "8", "and on integers is bitwise"},
      {12, '|', 3, varInteger, "15", "or"},
      {12, '^', 10, varInteger, "6", "xor"},
      {true, '&', 3, varInteger, "3", "Boolean with integer: -1 and 3"},
      {Variant::Null(), '&', true, varNull, "Null", "Null in logic"},
      {1, '<', 31, varInteger, "-2147483648", "shl in 32 bits"},
      {-1, '>', 28, varInteger, "15", "shr is logical"},
      {int64_t{1}, '<', 40, varInt64, "1099511627776", "shl in 64 bits"},
      {Bcd("1.5"), '+', 2, 0x010F, "3,5", "BCD absorbs integers"},
      {2.5, '*', Bcd("2"), 0x010F, "5", "and doubles"},
      {Bcd("1"), '/', 8, 0x010F, "0,125", "BCD division"},
      {Bcd("0.1"), '-', u"0,3", 0x010F, "-0,2", "and text"},
  };
  for (const auto& c : cases) {
    Variant r;
    // Integer division is a named function because / on Variants keeps the fraction: 7 / 2 is 3,5
    // while IntDiv(7, 2) is 3. The default branch stands for '>', so a row with a new operator
    // letter needs its own case here, or it would run as a shift right.
    switch (c.op) {
      case '+': r = c.a + c.b; break;
      case '-': r = c.a - c.b; break;
      case '*': r = c.a * c.b; break;
      case '/': r = c.a / c.b; break;
      case 'd': r = IntDiv(c.a, c.b); break;
      case 'm': r = c.a % c.b; break;
      case '&': r = c.a & c.b; break;
      case '|': r = c.a | c.b; break;
      case '^': r = c.a ^ c.b; break;
      case '<': r = c.a << c.b; break;
      default: r = c.a >> c.b; break;
    }
    EXPECT_EQ(r.VarType(), c.type) << c.why;
    EXPECT_EQ(Text(r), S(c.text)) << c.why;
  }
}

// Negation widens where the source type cannot hold the result: the Byte 5 becomes the Integer -5.
// Complement keeps a Byte a Byte, so ~1 is 254. Text chooses its operation by content: "False" is
// read as a Boolean and gives True, while "5" is read as an integer and gives -6.
TEST_F(VariantTest, UnaryOperators) {
  const struct {
    // Holds the finished result, so the operators run while the table is being built; an exception
    // from one of them would end the test before the loop checks anything.
    Variant r;
    TVarType type;
    const char* text;
  } cases[] = {
      {-Variant(5), varInteger, "-5"},
      {-Variant(-2147483647 - 1), varInt64, "2147483648"},  // grows like the binary operators
      {-Variant(static_cast<uint8_t>(5)), varInteger, "-5"},
      {-Variant(2.5), varDouble, "-2,5"},
      {-Variant(Currency{15000}), varCurrency, "-1,5"},
      {-Variant(u"3"), varDouble, "-3"},
      {-Variant::Null(), varNull, "Null"},
      {-Bcd("1.25"), 0x010F, "-1,25"},
      {~Variant(true), varBoolean, "False"},
      {~Variant(0), varInteger, "-1"},
      {~Variant(), varInteger, "-1"},
      {~Variant(static_cast<uint8_t>(1)), varByte, "254"},
      {~Variant(u"False"), varBoolean, "True"},
      {~Variant(u"5"), varInteger, "-6"},
      {~Variant::Null(), varNull, "Null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.VarType(), c.type) << c.text;
    EXPECT_EQ(Text(c.r), S(c.text));
  }
}

// The class of the error depends on the arithmetic in use. Integer div and mod by zero raise
// EDivByZero, floating point and Currency division raise EZeroDivide, and 0 / 0 raises EInvalidOp.
// A Double that grows too large raises EOverflow, whereas Int64, having no wider integer to grow
// into, raises EVariantOverflowError.
TEST_F(VariantTest, OperatorErrors) {
  Variant array = VarArrayOf({1});
  const struct {
    // Deferring each expression in a callable makes it run inside ExpectError's try block.
    // Evaluated directly in the table, the first row would throw out of the test.
    std::function<void()> f;
    const char* class_name;
    const char* message;
    const char* why;
  } cases[] = {
      {[] { (void)(Variant(u"abc") + 1); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Double)", "text that is no number"},
      {[] { (void)(Variant(AnsiString("x")) * 2); }, "EVariantTypeCastError",
       "Could not convert variant of type (String) into type (Double)", "ANSI text too"},
      {[] { (void)(Variant(u"a") < 1); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Double)", "comparisons convert as well"},
      {[] { (void)(Variant::FromDate(kDay) + u"x"); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Date)", "text next to a date is a date"},
      {[] { (void)IntDiv(1, 0); }, "EDivByZero", "Division by zero", "div by zero"},
      {[] { (void)(Variant(1) % Variant(0)); }, "EDivByZero", "Division by zero", "mod by zero"},
      {[] { (void)IntDiv(1.0, 0.4); }, "EDivByZero", "Division by zero", "0.4 rounds to 0"},
      {[] { (void)(Variant(1) / Variant(0)); }, "EZeroDivide", "Floating point division by zero", "/ by zero"},
      {[] { (void)(Variant(0.0) / Variant(0)); }, "EInvalidOp", "Invalid floating point operation", "0 / 0"},
      {[] { (void)(Variant(Currency{1}) / Variant(0)); }, "EZeroDivide", "Floating point division by zero",
       "Currency / 0"},
      {[] { (void)(Variant(1e308) * 10); }, "EOverflow", "Floating point overflow", "Double overflow"},
      {[] { (void)(Variant(std::numeric_limits<int64_t>::max()) + 1); }, "EVariantOverflowError",
       "Variant overflow", "Int64 overflow"},
      {[] { (void)(-Variant(std::numeric_limits<int64_t>::min())); }, "EVariantOverflowError", "Variant overflow",
       "Int64 negation"},
      {[&] { (void)(array + 1); }, "EVariantInvalidOpError", "Invalid variant operation", "arrays"},
      {[&] { (void)(array == array); }, "EVariantInvalidOpError", "Invalid variant operation", "array compare"},
      {[] { (void)(EmptyParam() + 1); }, "EVariantInvalidOpError", "Invalid variant operation", "error values"},
      {[] { (void)IntDiv(Bcd("4"), 2); }, "EVariantInvalidOpError", "Invalid variant operation", "BCD has no div"},
      {[] { (void)(VarSQLTimeStampCreate(TSQLTimeStamp{2024, 1, 1}) * 2); }, "EVariantInvalidOpError",
       "Invalid variant operation", "time stamps only add and subtract"},
  };
  for (const auto& c : cases) ExpectError(c.f, c.class_name, c.message, c.why);
}

// The kinds of both operands decide how they compare. "10" against 9 compares as numbers and is
// greater, but "10" against "9" compares as text, where '1' sorts before '9'. By code unit 'a'
// (0x61) lies above 'B' (0x42).
TEST_F(VariantTest, Comparisons) {
  const struct {
    Variant a, b;
    // Carries only a sign, from which the loop derives the expected answer of all six operators,
    // so they cannot disagree with one another. The largest UInt64 against -1 expects 1: casting
    // -1 to unsigned would make the two equal. Likewise 9007199254740993 is 2^53 + 1, which a
    // detour through Double would round to its neighbour.
    int order;  // a against b
    const char* why;
  } cases[] = {
      {1, 2, -1, "integers"},
      {u"10", 9, 1, "text against a number compares as numbers"},
      {9, u"10", -1, "from either side"},
      {u"10", u"9", -1, "two strings compare as text"},
      {u"a", u"B", 1, "by code unit, not by letter"},
      {u"abc", AnsiString("abc"), 0, "ANSI and Unicode text"},
      {Variant::Null(), Variant::Null(), 0, "Null equals Null"},
      {Variant::Null(), -1000, -1, "Null is below everything"},
      {u"", Variant::Null(), 1, "even the empty string"},
      {Variant(), 0, 0, "Empty is 0"},
      {Variant(), u"", 0, "and ''"},
      {true, false, 1, "False < True"},
      {true, -1, 0, "True is -1 against numbers"},
      {Currency{15000}, 1.5, 0, "Currency against Double"},
      {0.1 + 0.2, 0.3, 1, "doubles exactly"},
      {std::numeric_limits<uint64_t>::max(), -1, 1, "64-bit integers exactly"},
      {int64_t{9007199254740993}, int64_t{9007199254740992}, 1, "beyond double precision"},
      {Variant::FromDate(kDay), u"16.03.2023", -1, "text against a date is read as a date"},
      {Bcd("1.50"), 1.5, 0, "BCD against Double"},
      {Bcd("0.1"), u"0,1", 0, "BCD against text"},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2023, 3, 15, 12}), Variant::FromDate(kDay), 1, "stamp against date"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.order == 0) << c.why;
    EXPECT_EQ(c.a != c.b, c.order != 0) << c.why;
    EXPECT_EQ(c.a < c.b, c.order < 0) << c.why;
    EXPECT_EQ(c.a <= c.b, c.order <= 0) << c.why;
    EXPECT_EQ(c.a > c.b, c.order > 0) << c.why;
    EXPECT_EQ(c.a >= c.b, c.order >= 0) << c.why;
  }
  // VarCompareValue is stricter than the operators about missing values. Empty == 0 holds above,
  // but here Empty equals just another Empty and Null just another Null. Null against 1 gives
  // vrNotEqual and not vrLessThan, although the < operator ranks Null below numbers.
  const struct {
    Variant a, b;
    TVariantRelationship rel;
  } relations[] = {
      {Variant::Null(), Variant::Null(), vrEqual},   {Variant::Null(), 1, vrNotEqual},
      {1, Variant::Null(), vrNotEqual},              {Variant(), Variant(), vrEqual},
      {Variant(), 0, vrNotEqual},                    {Variant::Null(), Variant(), vrNotEqual},
      {1, 2, vrLessThan},                            {u"b", u"a", vrGreaterThan},
      {u"1", 1.0, vrEqual},
  };
  for (const auto& r : relations) {
    EXPECT_EQ(VarCompareValue(r.a, r.b), r.rel) << ::testing::PrintToString(r.a) << " " << ::testing::PrintToString(r.b);
    // VarSameValue must agree with the relation: true for vrEqual, false for the other three
    // outcomes.
    EXPECT_EQ(VarSameValue(r.a, r.b), r.rel == vrEqual);
  }
}

TEST_F(VariantTest, VarToStrOfEachKind) {
  AnsiString cyrillic("\xC4\xE0");  // "Да" in the default ANSI code page 1251
  // Each kind has its own text rule. Currency{123456} counts ten-thousandths and shows as 12,3456;
  // a date with no fraction leaves the time out, while half a day adds 12:00:00.
  const struct {
    Variant v;
    const char16_t* text;
  } cases[] = {
      {Variant::Null(), u""},
      {Variant(), u""},
      {-3, u"-3"},
      {-1.5, u"-1,5"},
      {0.1f, u"0,1"},  // a Single shows its own 7 digits
      {1e20, u"1E20"},
      {Currency{123456}, u"12,3456"},
      {true, u"True"},
      {false, u"False"},
      {Variant::FromDate(kDay + 0.5), u"15.03.2023 12:00:00"},
      {Variant::FromDate(kDay), u"15.03.2023"},
      {Variant::FromOleStr(u"ole"), u"ole"},
      {Variant(cyrillic), u"\u0414\u0430"},
      {Bcd("-12.5"), u"-12,5"},
      {std::numeric_limits<uint64_t>::max(), u"18446744073709551615"},
      {static_cast<int8_t>(-5), u"-5"},
      {VarSQLTimeStampCreate(TSQLTimeStamp{2024, 2, 29, 13, 45, 30, 0}), u"29.02.2024 13:45:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToStr(c.v), String(c.text)) << ::testing::PrintToString(c.v);
  EXPECT_EQ(VarToStrDef(Variant::Null(), u"-"), u"-");
  EXPECT_EQ(VarToStrDef(Variant(), u"-"), u"");  // only Null takes the default
  EXPECT_EQ(Variant(u"\u0414\u0430").AsAnsiString(), cyrillic);
  // AsString is the strict form: it throws on Null, where VarToStr gives an empty string. Error
  // values and arrays are refused by VarToStr as well.
  ExpectError([] { (void)Variant::Null().AsString(); }, "EVariantTypeCastError",
              "Could not convert variant of type (Null) into type (UnicodeString)", "Null is no text");
  ExpectError([] { (void)VarToStr(EmptyParam()); }, "EVariantTypeCastError",
              "Could not convert variant of type (Error) into type (UnicodeString)", "error value");
  ExpectError([] { (void)VarToStr(VarArrayOf({1})); }, "EVariantTypeCastError",
              "Could not convert variant of type (Array Variant) into type (UnicodeString)", "array");
}

TEST_F(VariantTest, ScalarConversions) {
  // Integers round half to even, text goes through the integer and then the float syntax.
  const struct {
    Variant v;
    // Rounding half to even sends 2.5 to 2 but 3.5 to 4, and Currency follows the same rule. BCD
    // rounds differently: its 2.5 becomes 3. Text first fails as an integer and is then read as a
    // number, so "2,5" also ends at 2, and "$1F" is hexadecimal for 31.
    int32_t value;
  } ints[] = {
      {2.5, 2},          {3.5, 4},       {-2.5, -2},         {2.7, 3},          {u"2,5", 2},
      {u"7", 7},         {u" 12", 12},   {u"$1F", 31},       {Currency{25000}, 2}, {Currency{35000}, 4},
      {true, -1},        {Variant(), 0}, {Variant::FromDate(1.5), 2}, {Bcd("2.5"), 3},
  };
  for (const auto& c : ints) EXPECT_EQ(c.v.AsInteger(), c.value) << ::testing::PrintToString(c.v);

  EXPECT_EQ(Variant(u"9007199254740993").AsInt64(), 9007199254740993);  // no detour through double
  EXPECT_DOUBLE_EQ(Variant(u"1,25").AsDouble(), 1.25);
  // The raw field counts ten-thousandths, so further decimals are rounded and not cut off: 1,23456
  // is 12345.6 units and becomes 12346. The Double 1.23456789 on the next line lands on the same
  // count.
  EXPECT_EQ(Variant(u"1,23456").AsCurrency().raw, 12346);
  EXPECT_EQ(Variant(1.23456789).AsCurrency().raw, 12346);
  // Text is accepted as a Boolean word in lower case too, or as a number, where "0" is False. A
  // number is True when it is not zero, and it is not rounded first: 0.5 would otherwise become 0
  // and read as False.
  EXPECT_TRUE(Variant(u"true").AsBoolean());
  EXPECT_FALSE(Variant(u"0").AsBoolean());
  EXPECT_TRUE(Variant(0.5).AsBoolean());
  EXPECT_DOUBLE_EQ(Variant(u"15.03.2023").AsDate(), kDay);
  EXPECT_DOUBLE_EQ(VarToDateTime(Variant(u"15.03.2023 06:00")), kDay + 0.25);

  // Two error classes are kept apart. A cast error means the value has no reading in the target
  // type, like "abc" as an Integer or 31.02.2023, which is rejected and not rolled over into
  // March. An overflow error means the value is readable but too large, like 3e9 against the
  // Integer limit of 2147483647.
  const struct {
    std::function<void()> f;
    const char* class_name;
    const char* message;
  } errors[] = {
      {[] { (void)Variant::Null().AsInteger(); }, "EVariantTypeCastError",
       "Could not convert variant of type (Null) into type (Integer)"},
      {[] { (void)Variant(u"abc").AsInteger(); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Integer)"},
      {[] { (void)Variant(3e9).AsInteger(); }, "EVariantOverflowError",
       "Overflow while converting variant of type (Double) into type (Integer)"},
      {[] { (void)Variant(1e300).AsCurrency(); }, "EVariantOverflowError",
       "Overflow while converting variant of type (Double) into type (Currency)"},
      {[] { (void)Variant(u"yes").AsBoolean(); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Boolean)"},
      {[] { (void)Variant(u"31.02.2023").AsDate(); }, "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (Date)"},
      {[] { (void)Variant::Null().AsDouble(); }, "EVariantTypeCastError",
       "Could not convert variant of type (Null) into type (Double)"},
  };
  for (const auto& c : errors) ExpectError(c.f, c.class_name, c.message, c.message);
}

TEST_F(VariantTest, VarAsType) {
  // Read through a reference in the last row. The result there is a plain UnicodeString "41", not
  // a reference, so VarAsType converts the value found in this variable.
  int32_t ref_target = 41;
  const struct {
    Variant v;
    TVarType type;
    const char* text;
  } cases[] = {
      {2.7, varInteger, "3"},
      {0, varBoolean, "False"},
      {u"True", varBoolean, "True"},
      {true, varInteger, "-1"},
      {255, varByte, "255"},
      {u"-128", varShortInt, "-128"},
      {u"12,5", varCurrency, "12,5"},
      {1.5, varUString, "1,5"},
      {1.5, varOleStr, "1,5"},
      {5, varString, "5"},
      {u"15.03.2023", varDate, "15.03.2023"},
      {kDay, varDate, "15.03.2023"},
      {Variant::FromDate(kDay), varDouble, "45000"},
      {u"18446744073709551615", varUInt64, "18446744073709551615"},
      {1.5, VarFMTBcd(), "1,5"},
      {Bcd("2.25"), varDouble, "2,25"},
      {Bcd("2.25"), varCurrency, "2,25"},
      {Variant::FromDate(kDay + 0.5), VarSQLTimeStamp(), "15.03.2023 12:00:00"},
      {5, varEmpty, ""},
      {Variant::Null(), varNull, "Null"},
      {Variant::ByRef(&ref_target), varUString, "41"},
  };
  for (const auto& c : cases) {
    Variant r = VarAsType(c.v, c.type);
    EXPECT_EQ(r.VarType(), c.type) << ::testing::PrintToString(c.v);
    EXPECT_EQ(Text(r), S(c.text)) << ::testing::PrintToString(c.v);
  }
  // Out-of-range values are refused and not wrapped: 300 does not become a Byte 44, and -1 does
  // not become the largest UInt64. 1e40 exceeds the Single range of about 3.4e38. The message
  // names the source and target kinds, including the custom ones, and an unknown target appears as
  // its hex code.
  const struct {
    Variant v;
    TVarType type;
    const char* class_name;
    const char* message;
  } errors[] = {
      {300, varByte, "EVariantOverflowError", "Overflow while converting variant of type (Integer) into type (Byte)"},
      {-1, varUInt64, "EVariantOverflowError", "Overflow while converting variant of type (Integer) into type (UInt64)"},
      {1e40, varSingle, "EVariantOverflowError", "Overflow while converting variant of type (Double) into type (Single)"},
      {u"x", varDate, "EVariantTypeCastError", "Could not convert variant of type (UnicodeString) into type (Date)"},
      {Variant::Null(), varInteger, "EVariantTypeCastError", "Could not convert variant of type (Null) into type (Integer)"},
      {VarArrayOf({1}), varInteger, "EVariantTypeCastError",
       "Could not convert variant of type (Array Variant) into type (Integer)"},
      {5, varDispatch, "EVariantTypeCastError", "Could not convert variant of type (Integer) into type (Dispatch)"},
      {true, VarSQLTimeStamp(), "EVariantTypeCastError",
       "Could not convert variant of type (Boolean) into type (SQLTimeStampVariantType)"},
      {u"1.2.3", VarFMTBcd(), "EVariantTypeCastError",
       "Could not convert variant of type (UnicodeString) into type (FMTBcdVariantType)"},
      {5, 0x0400, "EVariantTypeCastError", "Could not convert variant of type (Integer) into type ($0400)"},
  };
  for (const auto& e : errors)
    ExpectError([&] { (void)VarAsType(e.v, e.type); }, e.class_name, e.message, e.message);
  // VarCast delivers its result through the first argument; dest starts Empty, so the Integer code
  // seen afterwards comes from the cast.
  Variant dest;
  VarCast(dest, u"7", varInteger);
  EXPECT_EQ(dest.VarType(), varInteger);
}

// These predicates judge the kind, not the content: the text "1" is not numeric. Dates count as
// neither numeric nor float even though they take part in arithmetic, while Currency and BCD count
// as float.
TEST_F(VariantTest, TypeTests) {
  // Needs a name because the last row and a later check store its address; the variable has to
  // outlive both references.
  Variant null = Variant::Null();
  const struct {
    Variant v;
    bool numeric, ordinal, is_float, str;
  } cases[] = {
      {1, true, true, false, false},
      {true, true, true, false, false},
      {uint64_t{1}, true, true, false, false},
      {1.5, true, false, true, false},
      {Currency{1}, true, false, true, false},
      {Bcd("1"), true, false, true, false},
      {Variant::FromDate(1), false, false, false, false},
      {u"1", false, false, false, true},
      {AnsiString("1"), false, false, false, true},
      {Variant::FromOleStr(u"1"), false, false, false, true},
      {Variant::Null(), false, false, false, false},
      {Variant::ByRef(&null), false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VarIsNumeric(c.v), c.numeric) << ::testing::PrintToString(c.v);
    EXPECT_EQ(VarIsOrdinal(c.v), c.ordinal) << ::testing::PrintToString(c.v);
    EXPECT_EQ(VarIsFloat(c.v), c.is_float) << ::testing::PrintToString(c.v);
    EXPECT_EQ(VarIsStr(c.v), c.str) << ::testing::PrintToString(c.v);
  }
  EXPECT_TRUE(VarIsNull(Variant::ByRef(&null)));  // tests look through references
  EXPECT_TRUE(VarIsEmpty(Variant()));
  // An interface Variant holding a null pointer counts as clear, but Null does not: Null is a
  // value in its own right, separate from having none.
  EXPECT_TRUE(VarIsClear(Variant::FromDispatch(nullptr)));
  EXPECT_FALSE(VarIsClear(Variant::Null()));
  EXPECT_TRUE(VarIsNullOrEmpty(Variant()));
  // The type must match exactly one of the given codes. The value 1 would fit an Int64, yet an
  // Integer Variant is not of type varInt64.
  EXPECT_TRUE(VarIsType(Variant(1), {varSmallint, varInteger}));
  EXPECT_FALSE(VarIsType(Variant(1), varInt64));
  Variant v = 5;
  VarClear(v);
  EXPECT_TRUE(VarIsEmpty(v));
}

TEST_F(VariantTest, CopiesAndMovesShareNothingVisible) {
  Variant a = u"text";
  Variant b = a;
  a = 5;
  EXPECT_EQ(VarToStr(b), u"text");
  Variant c = std::move(b);
  // A moved-from Variant is promised to be Empty. C++ in general guarantees just a valid,
  // unspecified state, so this is a rule of the class that the move operations must keep.
  EXPECT_TRUE(VarIsEmpty(b));
  EXPECT_EQ(VarToStr(c), u"text");
  c = c;  // self-assignment keeps the value
  EXPECT_EQ(VarToStr(c), u"text");

  // Declared outside the inner block so that it outlives the Variants pointing to it; closing that
  // block destroys them and must bring the count back to 0.
  Counted object;
  {
    Variant d = Variant::FromDispatch(&object);
    Variant e = d;
    EXPECT_EQ(object.refs, 2);
    EXPECT_EQ(e.AsInterface(), &object);
    ExpectError([&] { (void)VarToStr(e); }, "EVariantTypeCastError",
                "Could not convert variant of type (Dispatch) into type (UnicodeString)", "dispatch to text");
    // Converting to Unknown shares the object and takes one more reference. The count of exactly
    // 3, for d, e and u, also shows that AsInterface() and the failed text conversion before it
    // left no reference behind.
    Variant u = VarAsType(d, varUnknown);
    EXPECT_EQ(object.refs, 3);
  }
  EXPECT_EQ(object.refs, 0);
}

TEST_F(VariantTest, ArrayShapeAndBounds) {
  // Bounds come in low, high pairs, one pair per dimension, so this is a 3 by 2 array indexed 1..3
  // and 0..1. Dimensions themselves are numbered from 1 in the bound queries.
  Variant a = VarArrayCreate({1, 3, 0, 1}, varInteger);
  EXPECT_EQ(a.VarType(), varArray | varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), 0);
  EXPECT_EQ(VarArrayHighBound(a, 2), 1);
  EXPECT_EQ(VarArrayGet(a, {2, 1}).VarType(), varInteger);  // zero-filled
  EXPECT_EQ(VarArrayGet(a, {2, 1}).AsInteger(), 0);
  VarArrayPut(a, u"5", {3, 1});  // converted to the element type
  EXPECT_EQ(VarArrayGet(a, {3, 1}).VarType(), varInteger);
  EXPECT_EQ(VarArrayGet(a, {3, 1}).AsInteger(), 5);

  // A high bound one below the low bound is legal and means no elements, so any index into it is
  // out of bounds. One step lower fails on creation, as {3, 1} shows in the error table.
  Variant empty = VarArrayCreate({0, -1}, varVariant);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
  // Asking a scalar for its dimension count gives 0 without an exception, so it can serve as a
  // test; asking it for a bound throws EVariantNotAnArrayError.
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);

  const char* bad_index = "Variant or safe array index out of bounds";
  const char* bad_create = "Error creating variant or safe array";
  // A wrong number of indices and a missing dimension report the same error as an index out of
  // range. UnicodeString is refused as an element type, although OleStr arrays work in a later
  // test. The last row asks for 100001 by 100001 bytes, about ten billion elements, and must fail
  // with the creation error.
  const struct {
    std::function<void()> f;
    const char* class_name;
    const char* message;
    const char* why;
  } errors[] = {
      {[&] { (void)VarArrayGet(a, {0, 0}); }, "EVariantBadIndexError", bad_index, "below the low bound"},
      {[&] { (void)VarArrayGet(a, {3, 2}); }, "EVariantBadIndexError", bad_index, "above the high bound"},
      {[&] { VarArrayPut(a, 1, {4, 0}); }, "EVariantBadIndexError", bad_index, "put out of bounds"},
      {[&] { (void)VarArrayGet(a, {1}); }, "EVariantBadIndexError", bad_index, "too few indices"},
      {[&] { (void)VarArrayLowBound(a, 3); }, "EVariantBadIndexError", bad_index, "no such dimension"},
      {[&] { (void)VarArrayGet(empty, {0}); }, "EVariantBadIndexError", bad_index, "empty array"},
      {[] { (void)VarArrayHighBound(Variant(1), 1); }, "EVariantNotAnArrayError", "Variant is not an array", "scalar"},
      {[] { Variant v = 1; VarArrayPut(v, 1, {0}); }, "EVariantNotAnArrayError", "Variant is not an array", "put"},
      {[] { (void)VarArrayCreate({0, 1, 2}, varVariant); }, "EVariantArrayCreateError", bad_create, "odd bounds"},
      {[] { (void)VarArrayCreate({3, 1}, varVariant); }, "EVariantArrayCreateError", bad_create, "high < low - 1"},
      {[] { (void)VarArrayCreate({0, 1}, varUString); }, "EVariantArrayCreateError", bad_create, "element type"},
      {[] { (void)VarArrayCreate({0, 1}, varNull); }, "EVariantArrayCreateError", bad_create, "element type Null"},
      {[] { (void)VarArrayCreate({0, 100000, 0, 100000}, varByte); }, "EVariantArrayCreateError", bad_create,
       "too many elements"},
  };
  for (const auto& e : errors) ExpectError(e.f, e.class_name, e.message, e.why);
}

TEST_F(VariantTest, ArrayRedimKeepsContents) {
  Variant a = VarArrayCreate({0, 4}, varVariant);
  for (int i = 0; i <= 4; ++i) VarArrayPut(a, i * 10, {i});
  // The argument is the new high bound, not a length: with low bound 0, passing 1 keeps two
  // elements. Growing to 3 afterwards must give an Empty element at 3 and not bring back the 30
  // that was cut off.
  VarArrayRedim(a, 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 1);
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 10);
  VarArrayRedim(a, 3);
  EXPECT_EQ(VarArrayGet(a, {1}).AsInteger(), 10);
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, {3})));

  // The last dimension grows; every kept element stays at its indices.
  Variant m = VarArrayCreate({0, 1, 5, 6}, varDouble);
  for (int i = 0; i <= 1; ++i)
    for (int j = 5; j <= 6; ++j) VarArrayPut(m, i * 10 + j, {i, j});
  // Grows the second dimension from 5..6 to 5..7. Each stored value spells its own indices, {1, 6}
  // holding 16, so an element moved to another place by the resize shows up as a wrong number. The
  // new column of a Double array reads 0.0.
  VarArrayRedim(m, 7);
  for (int i = 0; i <= 1; ++i) {
    for (int j = 5; j <= 6; ++j) EXPECT_EQ(VarArrayGet(m, {i, j}).AsInteger(), i * 10 + j);
    EXPECT_EQ(VarArrayGet(m, {i, 7}).AsDouble(), 0.0);
  }
  ExpectError([&] { VarArrayRedim(a, -2); }, "EVariantArrayCreateError", "Error creating variant or safe array",
              "below low - 1");
}

TEST_F(VariantTest, ArraysHaveValueSemantics) {
  Variant a = VarArrayOf({1, 2, 3});
  Variant b = a;
  // Writing through one copy must leave the other alone, so any storage the two share has to be
  // separated before this write.
  VarArrayPut(b, 99, {0});
  EXPECT_EQ(VarArrayGet(a, {0}).AsInteger(), 1);
  EXPECT_EQ(VarArrayGet(b, {0}).AsInteger(), 99);

  // In place, as a[i] := a[i] + 1 runs.
  Variant* element = VarArrayElementPtr(a, {2});
  *element = *element + 1;
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 4);
  // A copy taken while an element's address is out does not see later writes.
  Variant c = a;
  *element = 100;
  // The write through the pointer bypasses VarArrayPut, so nothing can separate shared storage at
  // that moment; c needs its own elements from the time it is copied. The check after this one
  // shows that the pointer still refers to a's storage and not to the copy's.
  EXPECT_EQ(VarArrayGet(c, {2}).AsInteger(), 4);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 100);

  // An array put into itself goes in as it was.
  Variant self = VarArrayOf({1, 2});
  // Target and source are the same object here, so the source's contents must be secured before
  // the element is overwritten. Element 0 of the inner array is still 1, not another array.
  VarArrayPut(self, self, {0});
  Variant inner = VarArrayGet(self, {0});
  // Fatal on purpose: indexing inner in the next check would throw if it were not an array.
  ASSERT_TRUE(VarIsArray(inner));
  EXPECT_EQ(VarArrayGet(inner, {0}).AsInteger(), 1);

  // An Integer array stores its elements as plain integers, so there is no Variant whose address
  // could be returned. VarArrayElementRef covers such arrays, as the next test shows.
  Variant typed = VarArrayCreate({0, 1}, varInteger);
  ExpectError([&] { (void)VarArrayElementPtr(typed, {0}); }, "EVariantInvalidOpError", "Invalid variant operation",
              "only Variant elements have an address as Variant");
}

TEST_F(VariantTest, ArrayElementsByReference) {
  Variant ints = VarArrayCreate({1, 2}, varInteger);
  // The reference takes its code from the element type. Writing through it converts to that type,
  // so the text "42" is stored as an Integer. With low bound 1, index 2 is the second element.
  Variant ref = VarArrayElementRef(ints, {2});
  EXPECT_EQ(ref.VarType(), varByRef | varInteger);
  VarRefAssign(ref, u"42");
  EXPECT_EQ(VarArrayGet(ints, {2}).AsInteger(), 42);
  EXPECT_EQ(Text(ref + 1), u"43");

  Variant vars = VarArrayOf({u"a", 1});
  Variant vref = VarArrayElementRef(vars, {0});
  EXPECT_EQ(vref.VarType(), varByRef | varVariant);
  // A Variant element takes on the kind of the value written: the text "a" gives way to a Double,
  // with no conversion to the old kind.
  VarRefAssign(vref, 2.5);
  EXPECT_EQ(VarArrayGet(vars, {0}).VarType(), varDouble);

  Variant strings = VarArrayCreate({0, 1}, varOleStr);
  EXPECT_EQ(VarArrayGet(strings, {0}).VarType(), varOleStr);  // unwritten reads as ''
  VarArrayPut(strings, 5, {1});
  EXPECT_EQ(VarArrayGet(strings, {1}).VarType(), varOleStr);
  EXPECT_EQ(VarToStr(VarArrayGet(strings, {1})), u"5");

  Variant bools = VarArrayCreate({0, 0}, varBoolean);
  VarArrayPut(bools, u"True", {0});
  EXPECT_EQ(VarArrayGet(bools, {0}).VarType(), varBoolean);
  EXPECT_TRUE(VarArrayGet(bools, {0}).AsBoolean());
}

TEST_F(VariantTest, ByteArrays) {
  const std::vector<uint8_t> bytes = {1, 2, 255};
  Variant a = VarArrayFromBytes(bytes);
  EXPECT_EQ(a.VarType(), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(VarArrayGet(a, {2}).VarType(), varByte);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 255);
  EXPECT_EQ(VarArrayToBytes(a), bytes);
  EXPECT_EQ(VarArrayBytes(a).size(), 3u);
  // The empty case makes a round trip too: a byte array with no elements is still an array and
  // comes back as an empty vector.
  EXPECT_TRUE(VarArrayToBytes(VarArrayFromBytes({})).empty());

  // Copied before the lock, so it must keep 1, 2, 255 whatever is later written through the raw
  // pointer.
  Variant copy = a;
  // Gives a raw pointer to the first byte, so writes go straight into the array with no conversion
  // or range check. A copy made between the two writes must hold the first and miss the second: 7,
  // 2, 255.
  auto* data = static_cast<uint8_t*>(VarArrayLock(a));
  data[0] = 7;
  Variant during = a;  // taken while locked: its own bytes
  data[1] = 8;
  // Resizing could move the bytes away from under the pointer handed out, so it is refused while
  // the lock is held. After the unlock below, VarArrayRedim succeeds and the added byte is 0.
  ExpectError([&] { VarArrayRedim(a, 5); }, "EVariantArrayLockedError", "Variant or safe array is locked",
              "redim while locked");
  VarArrayUnlock(a);
  EXPECT_EQ(VarArrayToBytes(a), (std::vector<uint8_t>{7, 8, 255}));
  EXPECT_EQ(VarArrayToBytes(copy), bytes);
  EXPECT_EQ(VarArrayToBytes(during), (std::vector<uint8_t>{7, 2, 255}));
  VarArrayRedim(a, 3);
  EXPECT_EQ(VarArrayToBytes(a), (std::vector<uint8_t>{7, 8, 255, 0}));
  ExpectError([&] { VarArrayPut(a, 256, {0}); }, "EVariantOverflowError",
              "Overflow while converting variant of type (Integer) into type (Byte)", "element range");
  // VarArrayOf builds an array of Variants even when its values would fit in bytes, and
  // VarArrayBytes does not convert the elements.
  ExpectError([] { (void)VarArrayBytes(VarArrayOf({1})); }, "EVariantTypeCastError",
              "Could not convert variant of type (Array Variant) into type (Array Byte)", "not bytes");
}

TEST_F(VariantTest, References) {
  // References store this variable's address, not its value, so it has to outlive them.
  int32_t n = 5;
  Variant r = Variant::ByRef(&n);
  EXPECT_EQ(r.VarType(), varByRef | varInteger);
  EXPECT_EQ(Text(r + 1), u"6");
  n = 10;
  EXPECT_EQ(r.AsInteger(), 10);  // reads go to the storage every time
  Variant copy = r;              // a copy is the same reference
  VarRefAssign(copy, u"7");
  EXPECT_EQ(n, 7);
  ExpectError([&] { VarRefAssign(r, u"abc"); }, "EVariantTypeCastError",
              "Could not convert variant of type (UnicodeString) into type (Integer)", "bad value");
  // The conversion must succeed before the target is touched: after the failed write of "abc", n
  // still holds the 7 written through the copy.
  EXPECT_EQ(n, 7);

  // A referenced Variant has no fixed kind, so it takes on the kind of whatever is assigned,
  // unlike n above, which forces a conversion to Integer.
  Variant target = 1;
  Variant vr = Variant::ByRef(&target);
  VarRefAssign(vr, u"s");
  EXPECT_EQ(target.VarType(), varUString);
  Variant chained = Variant::ByRef(&vr);  // a reference to a reference writes through both
  VarRefAssign(chained, 3.5);
  EXPECT_EQ(target.VarType(), varDouble);
  EXPECT_TRUE(VarDeref(chained) == 3.5);

  String s;
  VarRefAssign(Variant::ByRef(&s), 12);
  EXPECT_EQ(s, u"12");
  double d = 0;
  VarRefAssign(Variant::ByRef(&d), u"2,5");
  EXPECT_EQ(d, 2.5);
  // A Boolean reference uses 16-bit storage in which True is -1. The type code is passed
  // explicitly because the pointer type alone cannot say that this int16_t holds a Boolean.
  int16_t flag = 0;
  Variant flag_ref = Variant::ByRef(varBoolean, &flag);
  VarRefAssign(flag_ref, true);
  EXPECT_EQ(flag, -1);
  EXPECT_TRUE(flag_ref.AsBoolean());
  EXPECT_EQ(VarDeref(flag_ref).VarType(), varBoolean);
  ExpectError([] { VarRefAssign(Variant(1), 2); }, "EVariantInvalidOpError", "Invalid variant operation",
              "not a reference");
  // The cast selects the int32_t overload, since a bare nullptr names no target type. A null
  // target is refused when the reference is made, not at first use.
  ExpectError([] { (void)Variant::ByRef(static_cast<int32_t*>(nullptr)); }, "EVariantInvalidOpError",
              "Invalid variant operation", "null target");
  ExpectError([&] { (void)Variant::ByRef(VarFMTBcd(), &d); }, "EVariantInvalidOpError",
              "Invalid variant operation", "custom kinds cannot be referenced");
}

TEST_F(VariantTest, FMTBcdVariants) {
  Variant v = Bcd("1.1");
  EXPECT_TRUE(VarIsFMTBcd(v));
  EXPECT_EQ(v.VarType(), VarFMTBcd());
  // The product is exact in decimal. The same product in Double would carry a tiny binary error
  // past the second place.
  EXPECT_EQ(Text(v * v), u"1,21");
  // The quotient repeats without end, so it is cut at the precision BCD division keeps, and the
  // last digit is rounded up from 6 to 7.
  EXPECT_EQ(Text(v / 3), u"0,366666666666666666666666666666666666666666666666666666666666667");
  EXPECT_TRUE(v == 1.1);
  EXPECT_TRUE(v > 1);
  EXPECT_DOUBLE_EQ(v.AsDouble(), 1.1);
  EXPECT_EQ(v.AsCurrency().raw, 11000);
  EXPECT_EQ(v.AsInteger(), 1);
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(u"2,5"))), u"2,5");
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(Currency{-15000}))), u"-1,5");
  // The magnitude is 2^53 + 1, which a Double cannot hold, so this passes only if the integer
  // reaches BCD without going through floating point.
  EXPECT_EQ(BcdToStr(VarToBcd(Variant(int64_t{-9007199254740993}))), u"-9007199254740993");
  ExpectError([] { (void)VarToBcd(Variant::Null()); }, "EVariantTypeCastError",
              "Could not convert variant of type (Null) into type (FMTBcdVariantType)", "Null");
  // BCD holds 3000000000 without trouble; the overflow comes from the Integer target, whose limit
  // is 2147483647.
  ExpectError([] { (void)Bcd("3000000000").AsInteger(); }, "EVariantOverflowError",
              "Overflow while converting variant of type (FMTBcdVariantType) into type (Integer)", "range");
}

TEST_F(VariantTest, SQLTimeStampVariants) {
  const TSQLTimeStamp stamp{2024, 2, 29, 13, 45, 30, 250};
  Variant v = VarSQLTimeStampCreate(stamp);
  EXPECT_TRUE(VarIsSQLTimeStamp(v));
  EXPECT_EQ(v.VarType(), VarSQLTimeStamp());
  EXPECT_DOUBLE_EQ(v.AsDate(), EncodeDateTime(2024, 2, 29, 13, 45, 30, 250));

  // Adding a number adds days and keeps the stamp kind. 29 February 2024 plus 1 becomes 1 March,
  // and the time must survive exactly, down to the 250 milliseconds. Subtracting 0.5 below moves
  // the clock back twelve hours, from 13:45:30 to 01:45:30.
  Variant next = v + 1;
  EXPECT_EQ(next.VarType(), VarSQLTimeStamp());
  EXPECT_TRUE(VarToSQLTimeStamp(next) == (TSQLTimeStamp{2024, 3, 1, 13, 45, 30, 250}));
  Variant back = v - 0.5;
  EXPECT_TRUE(VarToSQLTimeStamp(back) == (TSQLTimeStamp{2024, 2, 29, 1, 45, 30, 250}));
  // Stamp minus stamp leaves the stamp kind and gives a Double number of days. The check allows a
  // small tolerance because times of day are fractions that floating point may not hold exactly.
  Variant days = next - v;
  EXPECT_EQ(days.VarType(), varDouble);
  EXPECT_NEAR(days.AsDouble(), 1.0, 1e-9);

  EXPECT_TRUE(VarToSQLTimeStamp(Variant::FromDate(EncodeDate(2023, 3, 15))) == (TSQLTimeStamp{2023, 3, 15}));
  EXPECT_TRUE(VarToSQLTimeStamp(Variant(u"15.03.2023 10:20:30")) == (TSQLTimeStamp{2023, 3, 15, 10, 20, 30, 0}));
  EXPECT_EQ(VarToStr(v), SQLTimeStampToStr(u"", stamp));
  // A date without a time stands for midnight, so a stamp at 13:45:30 on the same day is later.
  EXPECT_TRUE(v > Variant::FromDate(EncodeDate(2024, 2, 29)));
}
