// The four built-in languages side by side: one algorithm written in each
// gives one result, Evaluate works in each script's language, and a
// #language line switches the grammar of one text.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "script/tools.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

class Languages : public ScriptTest {};

// Bubble sort through a routine with reference parameters, a recursive
// function, array indexes, nested loops, a condition and string building.
TEST_F(Languages, OneAlgorithmInEveryLanguage) {
  struct Program {
    const char16_t* language;
    const char16_t* text;
  } programs[] = {
      {u"PascalScript",
       u"var a: array[5] of Integer; i, j: Integer; s: String;\r\n"
       u"procedure Swap(var x, y: Integer); var t: Integer; begin t := x; x := y; y := t end;\r\n"
       u"function Gcd(x, y: Integer): Integer; begin if y = 0 then Result := x else Result := Gcd(y, x mod y) end;\r\n"
       u"begin\r\n"
       u"  a[0] := 12; a[1] := 18; a[2] := 8; a[3] := 30; a[4] := 21;\r\n"
       u"  for i := 0 to 3 do for j := 0 to 3 - i do if a[j] > a[j + 1] then Swap(a[j], a[j + 1]);\r\n"
       u"  s := '';\r\n"
       u"  for i := 0 to 4 do s := s + IntToStr(a[i]) + ',';\r\n"
       u"  s := s + IntToStr(Gcd(a[0], a[4]))\r\n"
       u"end."},
      {u"C++Script",
       u"int a[5], i, j; String s;\r\n"
       u"void Swap(int &x, int &y) { int t = x; x = y; y = t; }\r\n"
       u"int Gcd(int x, int y) { if (y == 0) return x; return Gcd(y, x % y); }\r\n"
       u"{\r\n"
       u"  a[0] = 12; a[1] = 18; a[2] = 8; a[3] = 30; a[4] = 21;\r\n"
       u"  for (i = 0; i <= 3; i++) for (j = 0; j <= 3 - i; j++) if (a[j] > a[j + 1]) Swap(a[j], a[j + 1]);\r\n"
       u"  s = \"\";\r\n"
       u"  for (i = 0; i <= 4; i++) s = s + IntToStr(a[i]) + \",\";\r\n"
       u"  s = s + IntToStr(Gcd(a[0], a[4]));\r\n"
       u"}"},
      {u"BasicScript",
       u"Dim a[5], s As String\r\n"
       u"Sub Swap(ByRef x, ByRef y)\r\n  Dim t = x\r\n  x = y: y = t\r\nEnd Sub\r\n"
       u"Function Gcd(x, y)\r\n  If y = 0 Then Return x\r\n  Return Gcd(y, x Mod y)\r\nEnd Function\r\n"
       u"a[0] = 12: a[1] = 18: a[2] = 8: a[3] = 30: a[4] = 21\r\n"
       u"For i = 0 To 3\r\n  For j = 0 To 3 - i\r\n    If a[j] > a[j + 1] Then Swap(a[j], a[j + 1])\r\n  Next\r\nNext\r\n"
       u"s = \"\"\r\n"
       u"For i = 0 To 4\r\n  s = s & IntToStr(a[i]) & \",\"\r\nNext\r\n"
       u"s = s & IntToStr(Gcd(a[0], a[4]))"},
      {u"JScript",
       u"var a[5], s;\r\n"
       u"function Swap(&x, &y) { var t = x; x = y; y = t; }\r\n"
       u"function Gcd(x, y) { if (y == 0) return x; return Gcd(y, x % y); }\r\n"
       u"a[0] = 12; a[1] = 18; a[2] = 8; a[3] = 30; a[4] = 21;\r\n"
       u"for (i = 0; i <= 3; i++) for (j = 0; j <= 3 - i; j++) if (a[j] > a[j + 1]) Swap(a[j], a[j + 1]);\r\n"
       u"s = \"\";\r\n"
       u"for (i = 0; i <= 4; i++) s = s + IntToStr(a[i]) + \",\";\r\n"
       u"s = s + IntToStr(Gcd(a[0], a[4]));"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(Utf8(Variant(String(p.language))));
    script_->SetSyntaxType(p.language);
    Run(p.text);
    EXPECT_EQ(Utf8(Value(u"s")), "8,12,18,21,30,2");
  }
}

TEST_F(Languages, EvaluateInTheScriptsLanguage) {
  struct Case {
    const char16_t* language;
    const char16_t* expression;
    const char* value;
  } cases[] = {
      {u"PascalScript", u"Copy(IntToStr(12345), 2, 3) + 'x'", "234x"},
      {u"C++Script", u"Copy(IntToStr(12345), 2, 3) + \"x\"", "234x"},
      {u"BasicScript", u"Copy(IntToStr(12345), 2, 3) & \"x\"", "234x"},
      {u"JScript", u"Copy(IntToStr(12345), 2, 3) + \"x\"", "234x"},
      {u"C++Script", u"(7 % 4 == 3) && !(1 > 2)", "True"},
      {u"BasicScript", u"7 Mod 4 = 3", "True"},
  };
  for (const auto& c : cases) {
    script_->SetSyntaxType(c.language);
    EXPECT_EQ(Utf8(Eval(c.expression)), c.value) << Utf8(Variant(String(c.language)));
  }
  // A wrong expression answers the message of the text it is wrapped in.
  struct Wrong {
    const char16_t* language;
    const char* message;
  } wrong[] = {{u"C++Script", "';' expected"}, {u"BasicScript", "End of line expected"}, {u"JScript", "')' expected"}};
  for (const auto& w : wrong) {
    script_->SetSyntaxType(w.language);
    Variant v = script_->Evaluate(u"1 +");
    EXPECT_TRUE(script_->EvaluteRiseError()) << Utf8(Variant(String(w.language)));
    EXPECT_EQ(Utf8(v), w.message);
  }
}

// A routine that calls itself without end raises "Stack overflow", which
// the script's own try catches; without a try it reaches the host. Either
// way the script runs on with its routines intact.
TEST_F(Languages, ARecursionWithoutEndIsAScriptErrorInEveryLanguage) {
  struct Program {
    const char16_t* language;
    const char16_t* caught;    // sets s and c in the except part, then n := Down(100)
    const char16_t* uncaught;  // recurses outside any try
  } programs[] = {
      {u"PascalScript",
       u"var s, c: String; n: Integer;\r\n"
       u"function Deep(k: Integer): Integer; begin Result := Deep(k + 1) end;\r\n"
       u"function Down(k: Integer): Integer; begin if k = 0 then Result := 0 else Result := Down(k - 1) + 1 end;\r\n"
       u"begin try n := Deep(0) except s := ExceptionMessage; c := ExceptionClassName end; n := Down(100) end.",
       u"procedure P(k: Integer); begin P(k + 1) end; begin P(0) end."},
      {u"C++Script",
       u"String s, c; int n;\r\n"
       u"int Deep(int k) { return Deep(k + 1); }\r\n"
       u"int Down(int k) { if (k == 0) return 0; return Down(k - 1) + 1; }\r\n"
       u"{ try { n = Deep(0); } except { s = ExceptionMessage; c = ExceptionClassName; } n = Down(100); }",
       u"void P(int k) { P(k + 1); } { P(0); }"},
      {u"BasicScript",
       u"Dim s, c, n\r\n"
       u"Function Deep(k)\r\n  Return Deep(k + 1)\r\nEnd Function\r\n"
       u"Function Down(k)\r\n  If k = 0 Then Return 0\r\n  Return Down(k - 1) + 1\r\nEnd Function\r\n"
       u"Try\r\n  n = Deep(0)\r\nCatch\r\n  s = ExceptionMessage\r\n  c = ExceptionClassName\r\nEnd Try\r\n"
       u"n = Down(100)\r\n",
       u"Sub P(k)\r\n  P(k + 1)\r\nEnd Sub\r\nP(0)\r\n"},
      {u"JScript",
       u"var s, c, n;\r\n"
       u"function Deep(k) { return Deep(k + 1); }\r\n"
       u"function Down(k) { if (k == 0) return 0; return Down(k - 1) + 1; }\r\n"
       u"try { n = Deep(0); } except { s = ExceptionMessage; c = ExceptionClassName; }\r\nn = Down(100);",
       u"function P(k) { P(k + 1); }\r\nP(0);"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(Utf8(Variant(String(p.language))));
    script_->SetSyntaxType(p.language);
    Run(p.caught);
    EXPECT_EQ(Utf8(Value(u"s")), "Stack overflow");
    EXPECT_EQ(Utf8(Value(u"c")), "EStackOverflow");
    EXPECT_EQ(Value(u"n").AsInteger(), 100);
    ASSERT_TRUE(Compile(p.uncaught)) << Utf8(Variant(script_->ErrorMsg()));
    EXPECT_THROW(script_->Execute(), platform::EStackOverflow);
    EXPECT_THROW(script_->Execute(), platform::EStackOverflow);  // and again: nothing was left behind
  }
}

// Under an unlimited stack limit the main thread reports the whole address
// gap below its stack; the guard still fires. The recursion runs in a child
// started under that limit. Should the guard not fire, a page mapped 256 MB
// below ends the child with a fault before it eats the machine's memory.
TEST_F(Languages, ARecursionUnderAnUnlimitedStackLimitIsCaught) {
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &old), 0);
  if (old.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is not unlimited";
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::setrlimit(RLIMIT_STACK, &unlimited), 0);  // the child inherits it
  platform::ScopeExit restore([&] { ::setrlimit(RLIMIT_STACK, &old); });
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, run on its main thread
  EXPECT_EXIT(
      {
        Run(u"function Down(k: Integer): Integer; begin if k = 0 then Result := 0 else Result := Down(k - 1) end;\r\n"
            u"begin Down(1) end.");  // the guard has measured the stack
        constexpr uintptr_t kFence = uintptr_t{256} << 20;
        const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const uintptr_t at = (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kFence) & ~(page - 1);
        ::mmap(reinterpret_cast<void*>(at), page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        Run(u"var s: String;\r\n"
            u"function Deep(k: Integer): Integer; begin Result := Deep(k + 1) end;\r\n"
            u"begin try Deep(0) except s := ExceptionMessage end end.");
        std::_Exit(Utf8(Value(u"s")) == "Stack overflow" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A text that doubles without end raises EOutOfMemory "Out of memory" once
// it would pass the longest text allowed, leaving the variable as it was;
// the script's try/except or the host catches it. An allocation the
// allocator refuses arrives the same way. The texts start just past half
// the bound, so that the first doubling fails.
TEST_F(Languages, AnEndlessTextIsOutOfMemoryInEveryLanguage) {
  script_->AddMethod(u"procedure Refused", [](TObject*, TClass, const String&, TqsMethodHelper*) -> Variant {
    throw std::bad_alloc();
  });
  const size_t start = platform::kMaxStringLength / 2 + 1;
  const auto with_start = [&](String text) {
    return text.replace(text.find(u"START"), 5, platform::Utf8ToString(std::to_string(start)));
  };
  struct Program {
    const char16_t* language;
    const char16_t* text;  // sets c, m and n := Length(s)
  } programs[] = {
      {u"PascalScript",
       u"var s, c, m: String; n: Integer;\r\n"
       u"begin SetLength(s, START); try while True do s := s + s except c := ExceptionClassName; m := ExceptionMessage end;\r\n"
       u"  n := Length(s); s := '' end."},
      {u"C++Script",
       u"String s, c, m; int n;\r\n"
       u"{ SetLength(s, START); try { while (1) s = s + s; } except { c = ExceptionClassName; m = ExceptionMessage; }\r\n"
       u"  n = Length(s); s = \"\"; }"},
      {u"BasicScript",
       u"Dim s, c, m, n\r\ns = \"\": SetLength(s, START)\r\n"
       u"Try\r\n  While True\r\n    s = s & s\r\n  Wend\r\nCatch\r\n  c = ExceptionClassName\r\n  m = ExceptionMessage\r\nEnd Try\r\n"
       u"n = Length(s): s = \"\"\r\n"},
      {u"JScript",
       u"var s, c, m, n; s = \"\"; SetLength(s, START);\r\n"
       u"try { while (1) s = s + s; } except { c = ExceptionClassName; m = ExceptionMessage; }\r\n"
       u"n = Length(s); s = \"\";"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(Utf8(Variant(String(p.language))));
    script_->SetSyntaxType(p.language);
    Run(with_start(p.text));
    EXPECT_EQ(Utf8(Value(u"c")), "EOutOfMemory");
    EXPECT_EQ(Utf8(Value(u"m")), "Out of memory");
    EXPECT_EQ(Value(u"n").AsInteger(), static_cast<int>(start));
  }
  script_->SetSyntaxType(u"PascalScript");
  ASSERT_TRUE(Compile(with_start(u"var s: String; begin SetLength(s, START); while True do s := s + s end.")));
  EXPECT_THROW(script_->Execute(), platform::EOutOfMemory);
  Run(u"var c, d: String; procedure P; begin Refused end;\r\n"
      u"begin try Refused except c := ExceptionClassName + ' ' + ExceptionMessage end;\r\n"
      u"  try P except d := ExceptionClassName + ' ' + ExceptionMessage end end.");
  EXPECT_EQ(Utf8(Value(u"c")), "EOutOfMemory Out of memory");
  EXPECT_EQ(Utf8(Value(u"d")), "EOutOfMemory Out of memory");
  ASSERT_TRUE(Compile(u"begin Refused end."));
  EXPECT_THROW(script_->Execute(), platform::EOutOfMemory);
}

// A dimensioned variable is a Variant array also when its elements are
// texts or characters.
TEST_F(Languages, ArraysOfStringAndCharInEveryLanguage) {
  struct Program {
    const char16_t* language;
    const char16_t* text;  // s := a[0] + a[1] + a[2] + b[1] + IntToStr(Length(a))
  } programs[] = {
      {u"PascalScript",
       u"var a: array[0..2] of String; b: array[3] of Char; s: String;\r\n"
       u"begin a[0] := 'x'; a[2] := '\u017E\U0001F600'; b[1] := 'q';\r\n"
       u"  s := a[0] + a[1] + a[2] + b[1] + IntToStr(Length(a)) end."},
      {u"C++Script",
       u"String a[3]; Char b[3]; String s;\r\n"
       u"{ a[0] = \"x\"; a[2] = \"\u017E\U0001F600\"; b[1] = \"q\";\r\n"
       u"  s = a[0] + a[1] + a[2] + b[1] + IntToStr(Length(a)); }"},
      {u"BasicScript",
       u"Dim a[3] As String\r\nDim b[3] As Char\r\nDim s As String\r\n"
       u"a[0] = \"x\": a[2] = \"\u017E\U0001F600\": b[1] = \"q\"\r\n"
       u"s = a[0] & a[1] & a[2] & b[1] & IntToStr(Length(a))\r\n"},
      {u"JScript",
       u"var a[3], b[3], s;\r\n"
       u"a[0] = \"x\"; a[2] = \"\u017E\U0001F600\"; b[1] = \"q\";\r\n"
       u"s = a[0] + a[1] + a[2] + b[1] + IntToStr(Length(a));"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(Utf8(Variant(String(p.language))));
    script_->SetSyntaxType(p.language);
    Run(p.text);
    EXPECT_EQ(Value(u"s").AsString(), u"x\u017E\U0001F600q3");
  }
}

TEST_F(Languages, RegisteredNamesAndTheDirective) {
  for (const char16_t* name : {u"PascalScript", u"C++Script", u"BasicScript", u"JScript", u"jscript"}) {
    EXPECT_FALSE(qsGetLanguage(name).empty()) << Utf8(Variant(String(name)));
  }
  // The first line picks the grammar of this text only.
  Run(u"#language BasicScript\r\nDim x = \"a\": x = x & \"b\"\r\n");
  EXPECT_EQ(Utf8(Value(u"x")), "ab");
  EXPECT_EQ(script_->SyntaxType(), u"PascalScript");
  Run(u"#language C++Script\r\nint x; { x = 2; }");
  EXPECT_EQ(Value(u"x").AsInteger(), 2);
  Run(u"#language JScript\r\nif (1) x = 3;");
  EXPECT_EQ(Value(u"x").AsInteger(), 3);
}

}  // namespace
}  // namespace script
