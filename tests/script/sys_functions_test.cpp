// The built-in routines, constants and types as scripts see them.
#include <gtest/gtest.h>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "script/bindings/sys_functions.h"
#include "script/helpers.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// Number and date texts depend on the library's format settings, which are shared by the whole
// process. The fixture fixes the ones these tests rely on and restores the rest of the program's
// view afterwards, so the expected texts do not vary with the machine's locale.
class SysFunctions : public ScriptTest {
 protected:
  void SetUp() override {
    // The copy has to be taken before the first change, or TearDown would put the test's own
    // settings back.
    saved_ = platform::FormatSettings();
    platform::FormatSettings().DecimalSeparator = u'.';
    platform::FormatSettings().ShortDateFormat = u"dd.MM.yyyy";
    platform::FormatSettings().DateSeparator = u'.';
  }
  void TearDown() override { platform::FormatSettings() = saved_; }
  platform::TFormatSettings saved_;
};

// Round takes halves to the even neighbour (2.5 gives 2, 3.5 gives 4), while Trunc drops the
// fraction towards zero (-2.7 gives -2). Both return an Integer when the whole result fits 32 bits
// and an Int64 otherwise: -2147483648.9 truncates to the lowest Integer, but 2147483648.0 is one
// past the highest.
TEST_F(SysFunctions, ValuesAndResultTypes) {
  // Text and type are checked separately because the text hides the type: Abs(-3) reads "3" like
  // an integer but is a double, and Ord gives a Word where Pos gives an Integer.
  struct Case {
    const char16_t* expression;
    const char* value;
    platform::TVarType type;
  } cases[] = {
      {u"BoolToStr(True)", "-1", platform::varUString},
      {u"BoolToStr(False)", "0", platform::varUString},
      {u"StrToBool('True')", "True", platform::varBoolean},
      {u"StrToBool('0')", "False", platform::varBoolean},
      {u"IntToStr(-42)", "-42", platform::varUString},
      {u"FloatToStr(2.5)", "2.5", platform::varUString},
      {u"StrToInt('$10')", "16", platform::varInteger},
      {u"StrToInt64('3000000000')", "3000000000", platform::varInt64},
      {u"StrToFloat('1.25')", "1.25", platform::varDouble},
      {u"Round(2.5)", "2", platform::varInteger},
      {u"Round(3.5)", "4", platform::varInteger},
      {u"Round(-2.5)", "-2", platform::varInteger},
      {u"Trunc(-2.7)", "-2", platform::varInteger},
      {u"Round(3e9)", "3000000000", platform::varInt64},  // past 32 bits: the whole value
      {u"Round(-3e9 - 0.5)", "-3000000000", platform::varInt64},
      {u"Trunc(2147483648.0)", "2147483648", platform::varInt64},
      {u"Trunc(-2147483648.9)", "-2147483648", platform::varInteger},
      {u"Round(2147483647.4)", "2147483647", platform::varInteger},
      {u"Int(2.7)", "2", platform::varDouble},
      {u"Frac(2.5)", "0.5", platform::varDouble},
      {u"Abs(-3)", "3", platform::varDouble},
      {u"Sqrt(16)", "4", platform::varDouble},
      {u"Round(Pi * 1000)", "3142", platform::varInteger},
      {u"ValidInt('3000000000')", "False", platform::varBoolean},
      {u"ValidInt('')", "False", platform::varBoolean},
      {u"ValidInt('12')", "True", platform::varBoolean},
      {u"ValidFloat('1.5')", "True", platform::varBoolean},
      {u"ValidFloat('1.7e308')", "True", platform::varBoolean},
      {u"ValidFloat('1e400')", "False", platform::varBoolean},  // past a double's range
      {u"ValidFloat('-1e400')", "False", platform::varBoolean},
      {u"ValidFloat('2e308')", "False", platform::varBoolean},
      {u"ValidDate('31.12.2023')", "True", platform::varBoolean},
      {u"ValidDate('31.02.2023')", "False", platform::varBoolean},
      {u"NameCase('jOHN  smith-jones')", "John  Smith-jones", platform::varUString},
      {u"Uppercase('\u0430bc\u00E4')", "\u0410BC\u00C4", platform::varUString},
      {u"Lowercase('ABC')", "abc", platform::varUString},
      {u"Trim('  x \t')", "x", platform::varUString},
      {u"CompareText('abc', 'ABC')", "0", platform::varInteger},
      {u"Copy('abcdef', 2, 3)", "bcd", platform::varUString},
      {u"Copy('abc', 2, 10)", "bc", platform::varUString},
      {u"Pos('cd', 'abcdef')", "3", platform::varInteger},
      {u"Length('abcd')", "4", platform::varInteger},
      {u"Length(VarArrayCreate([0, 4], varVariant))", "5", platform::varInteger},
      {u"Chr(65) + Chr(66)", "AB", platform::varUString},
      {u"Ord('A')", "65", platform::varWord},
      {u"DaysInMonth(2000, 2)", "29", platform::varInteger},
      {u"DaysInMonth(1900, 2)", "28", platform::varInteger},
      {u"DaysInMonth(2023, 12)", "31", platform::varInteger},
      {u"DayOfWeek(EncodeDate(2023, 1, 1))", "1", platform::varWord},  // a Sunday
      {u"IsLeapYear(2024)", "True", platform::varBoolean},
      {u"DateToStr(EncodeDate(2024, 2, 29))", "29.02.2024", platform::varUString},
      {u"FormatDateTime('yyyy-mm-dd', EncodeDate(2024, 3, 5))", "2024-03-05", platform::varUString},
      {u"FormatFloat('0.00', 3.14159)", "3.14", platform::varUString},
      {u"Format('%d %s', [1, 'a'])", "1 a", platform::varUString},
      {u"Format('%5.1f|%-3d|', [2.25, 7])", "  2.3|7  |", platform::varUString},
      {u"FormatMaskText('!(999) 000-0000;0;_', '5551234')", "(   ) 555-1234", platform::varUString},
      {u"VarType('x')", "258", platform::varWord},
      {u"VarType(1)", "3", platform::varWord},
      {u"varArray + varByRef", "24576", platform::varInteger},
      {u"VarToStr(Null) + '|'", "|", platform::varUString},
      {u"ExtractFilePath('C:\\dir\\file.ini')", "C:\\dir\\", platform::varUString},
      {u"nil", "0", platform::varInteger},
  };
  // Some rows mark limits: ValidInt refuses 3000000000 because it tests for 32 bits, although
  // StrToInt64 takes it. Copy cuts a count that runs past the end. NameCase starts a new word
  // after a blank but not after a hyphen. 1900 is no leap year, being divisible by 100 but not by
  // 400, while 2000 is.
  for (const auto& c : cases) {
    Variant v = Eval(c.expression);
    // The comparison goes through VarToStr, so Booleans appear as True and False and fractions use
    // the decimal separator set in SetUp.
    EXPECT_EQ(Utf8(v), c.value) << platform::StringToUtf8(c.expression);
    EXPECT_EQ(v.VarType(), c.type) << platform::StringToUtf8(c.expression);
  }
  // A date has a variant type of its own, not the double that Int or Sqrt returns.
  EXPECT_EQ(Eval(u"EncodeDate(2024, 1, 2)").VarType(), platform::varDate);
  // Null needs its own check: as text it is empty and could not be told from an empty string.
  EXPECT_TRUE(platform::VarIsNull(Eval(u"Null")));
}

TEST_F(SysFunctions, VarParametersAreWrittenBack) {
  Run(u"var s, t: String; y, m, d, h, mi, se, ms, i: Integer; a: Variant;\r\n"
      u"begin s := 'abcdef'; Delete(s, 2, 3); t := 'ad'; Insert('bc', t, 2);\r\n"
      u"DecodeDate(EncodeDate(2023, 7, 14), y, m, d); DecodeTime(EncodeTime(13, 45, 30, 250), h, mi, se, ms);\r\n"
      u"i := 5; Inc(i); Inc(i, 10); Dec(i, 2);\r\n"
      u"a := VarArrayCreate([0, 4], varVariant); SetLength(a, 2) end.");
  // Positions count from 1: Delete removes the three characters from position 2, 'bcd', and Insert
  // below puts 'bc' in front of the 'd' at position 2.
  EXPECT_EQ(Utf8(Value(u"s")), "aef");
  EXPECT_EQ(Utf8(Value(u"t")), "abcd");
  // Packing the parts into one number checks their order as well: month and day exchanged would
  // give 20231407.
  EXPECT_EQ(Value(u"y").AsInteger() * 10000 + Value(u"m").AsInteger() * 100 + Value(u"d").AsInteger(), 20230714);
  EXPECT_EQ(Value(u"h").AsInteger(), 13);
  EXPECT_EQ(Value(u"mi").AsInteger(), 45);
  EXPECT_EQ(Value(u"se").AsInteger(), 30);
  EXPECT_EQ(Value(u"ms").AsInteger(), 250);
  // Inc and Dec step by 1 unless told otherwise: 5 + 1 + 10 - 2.
  EXPECT_EQ(Value(u"i").AsInteger(), 14);
  // SetLength counts elements, so 2 leaves the indexes 0 and 1 of the former 0 to 4.
  EXPECT_EQ(platform::VarArrayHighBound(Value(u"a"), 1), 1);
  // The same routine shortens a string when the Variant holds one.
  Run(u"var v: Variant; begin v := 'abc'; SetLength(v, 1) end.");
  EXPECT_EQ(Utf8(Value(u"v")), "a");
}

// Date and time parts must be checked before they are narrowed to 16 bits: 67560 would wrap to the
// valid year 2024 and 65537 to hour 1, and both calls would wrongly succeed.
TEST_F(SysFunctions, FailuresAreTheLibrarysExceptions) {
  struct Case {
    const char16_t* statement;
    // A null pointer means that the statement has to fail but its wording is not compared.
    const char* message;
  } cases[] = {
      {u"v := StrToInt('3000000000')", "'3000000000' is not a valid integer value"},
      {u"v := StrToFloat('1e400')", "'1e400' is not a valid floating point value"},  // not +INF
      {u"v := StrToFloat('-1e400')", "'-1e400' is not a valid floating point value"},
      {u"v := StrToFloat('2e308')", "'2e308' is not a valid floating point value"},
      {u"RaiseException('my message')", "my message"},
      {u"v := Format('%s', [Null])", nullptr},
      {u"v := EncodeDate(2023, 2, 30)", nullptr},
      {u"v := EncodeDate(67560, 1, 1)", "Invalid argument to date encode"},  // not the year 67560 - 65536
      {u"v := EncodeTime(65537, 0, 0, 0)", "Invalid argument to time encode"},
      {u"v := Sqrt(-1)", "Invalid floating point operation"},
      {u"v := DaysInMonth(2023, 13)", nullptr},
      {u"v := Ord('')", nullptr},
      {u"v := Round(1e19)", "Invalid floating point operation"},  // past 64 bits
      {u"v := VarArrayCreate([0, 1, 2], varVariant)", nullptr},
  };
  for (const auto& c : cases) {
    // The faulty values must get through the compiler, since this test is about errors at run
    // time. A row that does not compile ends the test, with the compiler's message as the
    // explanation.
    ASSERT_TRUE(Compile(String(u"var v: Variant; begin ") + c.statement + u" end.")) << Utf8(Variant(script_->ErrorMsg()));
    try {
      script_->Execute();
      // Reached only when Execute returns normally. The failure is not fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << "no exception: " << platform::StringToUtf8(c.statement);
    } catch (const platform::Exception& e) {
      if (c.message != nullptr) {
        EXPECT_EQ(platform::StringToUtf8(e.Message()), c.message);
      }
    }
  }
}

// Exception texts are script strings: every character and every length
// arrives; a character code names the character, past U+FFFF too.
TEST_F(SysFunctions, TextsAndCodesArriveWhole) {
  // 300 characters is more than the 255 that a single length byte can count, so a cut text would
  // show.
  const String long_text(300, u'x');
  struct Case {
    const char16_t* language;
    String program;  // sets s
    // Length counts UTF-16 units, so one character past U+FFFF has length 2; that is the digit
    // ending two of the expected texts. The \U escape takes exactly eight digits, so the 2 after
    // it is a character of its own.
    String expected;
  } cases[] = {
      {u"PascalScript",
       u"begin try RaiseException('Greska: \u0161\u0111\u010D\u0107\u017E') except s := ExceptionMessage end end.",
       u"Greska: \u0161\u0111\u010D\u0107\u017E"},
      {u"PascalScript", u"begin try StrToInt('\u017Eaba') except s := ExceptionMessage end end.",
       u"'\u017Eaba' is not a valid integer value"},
      {u"PascalScript",
       u"begin try RaiseException('\U0001F600') except s := ExceptionClassName + ExceptionMessage end end.",
       u"Exception\U0001F600"},
      {u"PascalScript",
       u"begin try RaiseException('" + long_text + u"') except s := Format('%s', [ExceptionMessage]) end end.",
       long_text},
      {u"PascalScript", u"begin s := #128512 + #$1F600 + IntToStr(Length(#$1F600)) end.", u"\U0001F600\U0001F6002"},
      {u"PascalScript", u"begin s := #$110000 end.", u"\uFFFD"},  // no character has that code
      {u"PascalScript", u"begin s := Chr(128512) + Chr($41) + IntToStr(Length(Chr($1F600))) + Chr($110000) end.",
       u"\U0001F600A2\uFFFD"},
      {u"C++Script", u"String s; { s = \"\\x1F600\"; }", u"\U0001F600"},
      {u"JScript", u"s = \"\\x1f600!\";", u"\U0001F600!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.program));
    script_->SetSyntaxType(c.language);
    // Only the PascalScript rows get the declaration of s added; the C++Script row declares it
    // itself and the JScript row just assigns it. Turning one side into a String makes this
    // compare the characters, where two plain pointers would compare addresses.
    Run(String(c.language == String(u"PascalScript") ? u"var s: String; " : u"") + c.program);
    EXPECT_EQ(Value(u"s").AsString(), c.expected);
  }
}

// A width or precision that would build gigabytes is a format error the
// script catches.
TEST_F(SysFunctions, FormatWidthsAreBounded) {
  // The bound holds for width and precision, for numbers and strings, for left alignment, and for
  // a width that '*' takes from the arguments.
  for (const char16_t* call : {u"Format('%2147483647d', [1])", u"Format('%.2147483647d', [1])",
                               u"Format('%-2147483647s', ['a'])", u"Format('%*d', [2147483647, 1])"}) {
    SCOPED_TRACE(platform::StringToUtf8(call));
    // The script catches the error itself, so s holds the class name and Execute returns normally.
    Run(String(u"var s: String; begin try s := ") + call + u" except s := ExceptionClassName end end.");
    EXPECT_EQ(Utf8(Value(u"s")), "EConvertError");
  }
  // Fields within the bound that together would pass the longest text.
  Run(u"var f, s: String; a: Variant; i: Integer;\r\n"
      u"begin a := VarArrayCreate([0, 1024], varVariant); f := '';\r\n"
      u"  for i := 0 to 1024 do begin a[i] := i; f := f + '%65535d' end;\r\n"
      u"  try s := IntToStr(Length(Format(f, a))) except s := ExceptionClassName end end.");
  // The loop builds 1025 fields of 65535 characters, together 67,173,375. Each field passes on its
  // own, so the total has to be bounded as well.
  EXPECT_EQ(Utf8(Value(u"s")), "EConvertError");
}

TEST_F(SysFunctions, ShowMessageAndRandom) {
  String shown;
  // The handler belongs to the class, not to this script, and it refers to a local variable. It
  // must be removed before the test returns, or a later ShowMessage would write to a string that
  // no longer exists.
  TqsSysFunctions::SetShowMessageHandler([&](const String& text) { shown = text; });
  Run(u"var r: Extended; begin ShowMessage(42); Randomize; r := Random end.");
  TqsSysFunctions::SetShowMessageHandler(nullptr);
  // ShowMessage was given the integer 42; the handler receives it as text.
  EXPECT_EQ(shown, u"42");
  double r = Value(u"r").AsDouble();
  // Randomize makes the value differ between runs, so only the range can be checked: 0 is
  // possible, 1 is not.
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

TEST_F(SysFunctions, TypesConstantsAndRegistrationOrder) {
  struct Case {
    const char16_t* name;
    TqsVarType typ;
  } cases[] = {
      {u"Byte", fvtInt},    {u"TColor", fvtInt},       {u"Boolean", fvtBool},  {u"TDateTime", fvtFloat},
      {u"Currency", fvtFloat}, {u"Char", fvtChar},     {u"String", fvtString}, {u"Pointer", fvtVariant},
      {u"Array", fvtArray}, {u"Constructor", fvtConstructor},
  };
  for (const auto& c : cases) {
    TqsCustomVariable* t = script_->Find(c.name);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(t, nullptr) << platform::StringToUtf8(c.name);
    EXPECT_EQ(t->Typ(), c.typ) << platform::StringToUtf8(c.name);
  }
  // The lower-case spelling finds Round, so lookup ignores case here. The cast gives null when the
  // name belongs to something other than a routine.
  auto* round = dynamic_cast<TqsMethodHelper*>(script_->Find(u"round"));
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->Category(), u"ctMath");
  EXPECT_EQ(round->Description(), u"Round");
  auto* var_to_str = dynamic_cast<TqsMethodHelper*>(script_->Find(u"VarToStr"));
  ASSERT_NE(var_to_str, nullptr);
  EXPECT_EQ(var_to_str->Category(), u"ctConv");
  // 4095 is $FFF, the bits of the element type without the array flag 8192 and the by-reference
  // flag 16384.
  EXPECT_EQ(Value(u"varTypeMask").AsInteger(), 4095);
  // Scripts have no name for this type, although VarType('x') returns its number, 258.
  EXPECT_EQ(script_->Find(u"varUString"), nullptr);
  // A constant ignores writes.
  script_->Find(u"True")->SetValue(Variant(false));
  EXPECT_TRUE(Value(u"True").AsBoolean());
}

}  // namespace
}  // namespace script
