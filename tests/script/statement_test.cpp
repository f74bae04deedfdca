// Programs exercising every statement kind: loops and their flags, case,
// try blocks, routines with var parameters and recursion, string and array
// indexes, the run-line hook, Terminate and calls from the host.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/core/sysexcept.h"
#include "script/helpers.h"
#include "script/statement.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// Most tests go through Log, which runs a whole program and reads back one string, so a single
// literal shows which statements ran and in what order. Tests that need typed values, compile
// errors or host callbacks use the base helpers directly. The framework builds a new fixture for
// each test, so hooks and added methods do not carry over.
class Statements : public ScriptTest {
 protected:
  // Runs `body` after declaring a log string l and the counters i, j, n.
  std::string Log(const String& body) {
    Run(u"var l: String; i, j, n: Integer;\r\n" + body);
    return Utf8(Value(u"l"));
  }
};

TEST_F(Statements, ForLoops) {
  // The counter keeps the last value it ran with: 3 after `1 to 3`, not 4, and 1 after `3 downto
  // 1`.
  EXPECT_EQ(Log(u"begin for i := 1 to 3 do l := l + IntToStr(i); l := l + '/' + IntToStr(i) end."), "123/3");
  EXPECT_EQ(Log(u"begin for i := 3 downto 1 do l := l + IntToStr(i); l := l + '/' + IntToStr(i) end."), "321/1");
  // An empty range does not even assign the start value: i is still 7 afterwards, not 5.
  EXPECT_EQ(Log(u"begin i := 7; for i := 5 to 1 do l := l + 'x'; l := l + IntToStr(i) end."), "7");
  // Changing the bound or the counter in the body does not change the runs.
  EXPECT_EQ(Log(u"begin n := 3; for i := 1 to n do begin n := 10; i := i + 5; l := l + 'x' end end."), "xxx");
}

TEST_F(Statements, WhileRepeatBreakAndContinue) {
  // The condition is tested after the body, so `until True` still gives one pass.
  EXPECT_EQ(Log(u"begin repeat l := l + 'r' until True end."), "r");
  // i is raised before the continue, otherwise the first even value would repeat forever. The
  // passes see 1 to 6; 2, 4 and 6 are skipped, and 6 then fails the condition.
  EXPECT_EQ(Log(u"begin while i < 6 do begin i := i + 1; if i mod 2 = 0 then continue; l := l + IntToStr(i) end end."),
            "135");
  // The break ends the inner loop only: each i logs once at j = 1, leaves at j = 2, and the outer
  // loop goes on.
  EXPECT_EQ(Log(u"begin for i := 1 to 3 do for j := 1 to 3 do begin if j = 2 then break; l := l + IntToStr(i) end end."),
            "123");
  // 1 is logged, 2 is skipped, 3 is logged, and 4 breaks before the log, long before `i > 9` could
  // hold.
  EXPECT_EQ(Log(u"begin repeat i := i + 1; if i = 2 then continue; if i = 4 then break; l := l + IntToStr(i) until i > 9 end."),
            "13");
}

TEST_F(Statements, CaseAndIf) {
  // The first matching branch wins: 4 falls in 3..5, so it logs 'a' and the later `4:` branch does
  // not run. The empty branch for 0 counts as a match and keeps else from running, while 2 and 6
  // match nothing and give '-'.
  EXPECT_EQ(Log(u"begin for i := 0 to 6 do case i of 1, 3..5: l := l + 'a'; 4: l := l + 'b'; 0: ; else l := l + '-' end end."),
            "a-aaa-");
  EXPECT_EQ(Log(u"begin if 1 > 2 then l := 'then' else l := 'else' end."), "else");
  // An empty then part is a statement that does nothing; the condition holds, so else is passed
  // over and l stays empty.
  EXPECT_EQ(Log(u"begin if 1 < 2 then else l := 'else' end."), "");
}

TEST_F(Statements, TryExceptAndFinally) {
  // The rest of the try part is skipped after the raise, and the program goes on behind the block,
  // which adds the '!'.
  EXPECT_EQ(Log(u"begin try RaiseException('boom'); l := 'not here' except l := ExceptionClassName + ': ' + ExceptionMessage end; "
                u"l := l + '!' end."),
            "Exception: boom!");
  EXPECT_EQ(Log(u"begin try i := 1 div 0 except l := ExceptionClassName end end."), "EDivByZero");
  // The finally part runs whole, also with an exception, an exit, a break
  // or a continue pending.
  ASSERT_TRUE(Compile(u"var l: String; begin try RaiseException('x') finally l := 'a'; l := l + 'b' end end."));
  // With no except part the exception reaches the host, but only after the finally part has run.
  // The variables can still be read after the failed run.
  EXPECT_THROW(script_->Execute(), platform::Exception);
  EXPECT_EQ(Utf8(Value(u"l")), "ab");
  // The exit waits until both finally statements have run and then skips the rest of P. The '.'
  // shows that it did not end the main program too.
  EXPECT_EQ(Log(u"procedure P; begin try exit; l := 'no' finally l := l + 'f1'; l := l + 'f2' end; l := 'no' end;\r\n"
                u"begin P; l := l + '.' end."),
            "f1f2.");
  // Pass 1 leaves by continue and pass 2 by break; both run the two finally statements first,
  // hence 'ab' twice.
  EXPECT_EQ(Log(u"begin for i := 1 to 2 do try if i = 1 then continue; break finally l := l + 'a'; l := l + 'b' end end."),
            "abab");
}

TEST_F(Statements, RoutinesWithVarParametersAndRecursion) {
  Run(u"var r, x: Integer; s: String;\r\n"
      u"function Fact(n: Integer): Integer; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1) end;\r\n"
      u"procedure Twice(var v: Integer; k: Integer = 2); begin v := v * k end;\r\n"
      u"function Greet(const who: String): String; var p: String; begin p := 'hi '; Result := p + who end;\r\n"
      u"begin r := Fact(5); x := 3; Twice(x); Twice(x, 10); s := Greet('me') end.");
  EXPECT_EQ(Value(u"r").AsInteger(), 120);
  // Twice(x) takes the default k = 2 and makes 3 into 6, then Twice(x, 10) makes it 60. The second
  // call sees the first result only because v is written back to x.
  EXPECT_EQ(Value(u"x").AsInteger(), 60);
  EXPECT_EQ(Utf8(Value(u"s")), "hi me");
  EXPECT_EQ(Value(u"s").VarType(), platform::varUString);
}

TEST_F(Statements, RecursionKeepsEachLevelsLocals) {
  // A level passes its own local as the var argument of the next one: the
  // value comes back after that level's locals are put back. An exception
  // from a deeper level leaves the catching level's locals as they were.
  Run(u"var t, d: Integer; log: String;\r\n"
      u"procedure Count(n: Integer; var total: Integer); var mine: Integer; tag: String;\r\n"
      u"begin tag := 'level' + IntToStr(n);\r\n"
      u"  if n = 0 then total := total + 1 else begin mine := 0; Count(n - 1, mine); total := total + mine + 1 end;\r\n"
      u"  log := log + tag + ';' end;\r\n"
      u"function Deep(n: Integer): Integer; var keep: Integer;\r\n"
      u"begin keep := n * 10; if n = 0 then Result := StrToInt('x') else try Result := Deep(n - 1) except Result := keep end end;\r\n"
      u"begin t := 0; log := ''; Count(3, t); d := Deep(2) end.");
  // Level 0 adds 1 to its caller's mine, and each level above hands on mine + 1: 1, 2, 3 and
  // finally t = 4.
  EXPECT_EQ(Value(u"t").AsInteger(), 4);
  // The tag is logged after the inner call returns, so the innermost level comes first. If the
  // levels shared one tag, every entry would read level0.
  EXPECT_EQ(Utf8(Value(u"log")), "level0;level1;level2;level3;");
  // Deep(0) raises, Deep(1) catches it and returns its own keep, 1 * 10, and Deep(2) passes that
  // 10 on without reaching its except part.
  EXPECT_EQ(Value(u"d").AsInteger(), 10);
}

TEST_F(Statements, ExitLeavesTheRoutineOnly) {
  // Each call of P stops after 'a' and the caller continues. An exit in the main block ends the
  // program, so the last assignment does not run.
  EXPECT_EQ(Log(u"procedure P; begin l := l + 'a'; exit; l := l + 'b' end;\r\nbegin P; P; l := l + '.'; exit; l := 'no' end."),
            "aa.");
}

TEST_F(Statements, StringAndArrayIndexes) {
  Run(u"var s, c: String; a: array[1..3] of Integer; m: array[2, 3] of Variant; t, u: Integer;\r\n"
      u"begin s := 'abc'; s[2] := 'X'; c := s[3]; a[2] := 5; Inc(a[2]); a[3] := a[2] * 2; m[1, 2] := 'z';\r\n"
      u"t := Length(a); u := Length(m) end.");
  // String indexes count from 1, so s[2] is the 'b' of 'abc'.
  EXPECT_EQ(Utf8(Value(u"s")), "aXc");
  EXPECT_EQ(Utf8(Value(u"c")), "c");
  Variant a = Value(u"a");
  // The array keeps its declared bounds 1..3 instead of being moved to start at 0.
  EXPECT_EQ(platform::VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(platform::VarArrayHighBound(a, 1), 3);
  // Inc takes an array element as its var argument and writes it back: 5 becomes 6, which a[3]
  // then doubles to 12.
  EXPECT_EQ(platform::VarArrayGet(a, {2}).AsInteger(), 6);
  EXPECT_EQ(platform::VarArrayGet(a, {3}).AsInteger(), 12);
  EXPECT_EQ(Utf8(platform::VarArrayGet(Value(u"m"), {1, 2})), "z");
  EXPECT_EQ(Value(u"t").AsInteger(), 3);
  EXPECT_EQ(Value(u"u").AsInteger(), 2);  // array[2, 3]: 0..1 by 0..2
  ASSERT_TRUE(Compile(u"var s: String; c: String; begin s := 'ab'; c := s[5] end."));
  // An index past the end compiles and fails only when the statement runs.
  EXPECT_THROW(script_->Execute(), platform::ERangeError);
}

TEST_F(Statements, VariableInitialisersAndConstants) {
  Run(u"const Greeting = 'hello'; Big = 3000000000 * 1.0; var a, b: Integer = 5; f: Extended = 1 / 4;\r\n"
      u"begin a := a + 1 end.");
  // The initialiser 5 goes to both a and b; they are separate variables, so raising a leaves b at
  // 5.
  EXPECT_EQ(Value(u"a").AsInteger(), 6);
  EXPECT_EQ(Value(u"b").AsInteger(), 5);
  EXPECT_DOUBLE_EQ(Value(u"f").AsDouble(), 0.25);
  EXPECT_EQ(Utf8(Value(u"Greeting")), "hello");
  // Multiplying by 1.0 makes the constant floating point, which gets it past the Integer limit
  // that rejects the plain literal below.
  EXPECT_EQ(Value(u"Big").AsDouble(), 3e9);
  // An integer constant is a 32-bit Integer.
  EXPECT_EQ(CompileError(u"const Big = 3000000000; begin end."),
            "Overflow while converting variant of type (Int64) into type (Integer) at 1:23");
}

TEST_F(Statements, IntegerVariablesConvert) {
  Run(u"var i: Integer; b: Boolean; v: Variant; begin v := 2.7; i := v; b := 0 = 1; v := 'keep' end.");
  EXPECT_EQ(Value(u"i").AsInteger(), 3);  // the class library's conversion rounds
  EXPECT_EQ(Value(u"b").AsBoolean(), false);
  EXPECT_EQ(Utf8(Value(u"v")), "keep");
  // The types are compared at compile time when both are known; going through a Variant, as above,
  // puts the conversion off until the run. Column 23 is the assigned variable, not the literal.
  EXPECT_EQ(CompileError(u"var i: Integer; begin i := 2.7 end."), "Incompatible types: 'Integer', 'Extended' at 1:23");
}

TEST_F(Statements, RunLineHookAndExecutableLines) {
  std::vector<std::string> seen;
  script_->SetOnRunLine([&](TqsScript*, const String& unit, const String& pos) {
    seen.push_back(platform::StringToUtf8(unit + u"@" + pos));
  });
  Run(u"var i: Integer;\r\nbegin\r\n  i := 1;\r\n\r\n  if i = 1 then\r\n    i := 2\r\nend.");
  EXPECT_EQ(seen, (std::vector<std::string>{"@3:3", "@5:3", "@6:5"}));
  EXPECT_TRUE(script_->IsExecutableLine(3, String()));
  EXPECT_FALSE(script_->IsExecutableLine(4, String()));
  EXPECT_TRUE(script_->IsExecutableLine(6, String()));
}

TEST_F(Statements, TerminateFromAHostRoutine) {
  script_->AddMethod(u"procedure Stop", [this](TObject*, TClass, const String&, TqsMethodHelper*) {
    script_->Terminate();
    return Variant();
  });
  // Unlike exit, Terminate unwinds everything: 'p' is missing from P, the ',' after 3 from the
  // loop and 'after' from the main block.
  EXPECT_EQ(Log(u"procedure P; begin Stop; l := l + 'p' end;\r\n"
                u"begin for i := 1 to 10 do begin l := l + IntToStr(i); if i = 3 then P; l := l + ',' end; l := 'after' end."),
            "1,2,3");
  EXPECT_FALSE(script_->IsRunning());
  // The flag is down again once the run is over, so it does not stop the next one. A stop request
  // behaves differently, see below.
  EXPECT_FALSE(script_->Terminated());
}

// Every pass of a loop reports its position, so a loop whose body reports
// nothing (empty, a lone continue) still reaches the run-line hook and stops.
TEST_F(Statements, ALoopReportsEachPassAndStopsWithAnEmptyBody) {
  const struct {
    const char16_t* language;
    const char16_t* program;
  } cases[] = {
      {u"PascalScript", u"begin while True do ; end."},
      {u"PascalScript", u"begin while True do begin end end."},
      {u"PascalScript", u"begin while True do Continue end."},
      {u"PascalScript", u"begin repeat until False end."},
      {u"PascalScript", u"var i: Integer; begin for i := 1 to 2000000000 do ; end."},
      {u"JScript", u"while (true) {}"},
      {u"C++Script", u"{ do {} while (true); }"},
      {u"BasicScript", u"Do\r\nLoop While True\r\n"},
      {u"BasicScript", u"Dim i\r\nFor i = 1 To 2 Step 0\r\nNext\r\n"},
  };
  // An endless loop that never reached the hook would hang this test instead of failing it.
  constexpr int kBudget = 1000;
  int steps = 0;
  script_->SetOnRunLine([&steps](TqsScript* sender, const String&, const String&) {
    // Terminate is called at exactly kBudget, so the final comparison checks two things: the loop
    // reported often enough, and no further position was reported after the stop.
    if (++steps == kBudget) sender->Terminate();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.program));
    steps = 0;
    script_->SetSyntaxType(c.language);
    Run(c.program);
    EXPECT_EQ(steps, kBudget);
  }
}

// A stop request from another thread ends a loop that runs away, the
// routine it stands in and its caller; it stays until it is cleared.
TEST_F(Statements, AStopRequestFromAnotherThreadEndsARunawayLoop) {
  std::promise<void> looping;
  std::future<void> looping_seen = looping.get_future();
  bool signalled = false;
  script_->SetOnRunLine([&](TqsScript*, const String&, const String& pos) {
    if (signalled || pos.rfind(u"3:", 0) != 0) return;  // the loop has been reached
    looping.set_value();
    signalled = true;
  });
  std::thread stopper([&] {
    // Waiting for the loop makes sure the request arrives while the script is running, not before
    // Execute has started.
    looping_seen.wait();
    script_->RequestStop();
  });
  EXPECT_EQ(Log(u"procedure Spin; begin\r\nwhile True do ; end;\r\n"
                u"procedure Mark; begin l := l + 'm' end;\r\n"
                u"begin Spin; l := 'after' end."),
            "");
  stopper.join();
  EXPECT_FALSE(script_->IsRunning());
  script_->CallFunction(u"Mark", Variant());  // still requested: stops at its first statement
  EXPECT_EQ(Utf8(Value(u"l")), "");
  // The request outlives both Execute and CallFunction, so a host must clear it before its
  // routines can run again.
  script_->ClearStopRequest();
  script_->CallFunction(u"Mark", Variant());
  EXPECT_EQ(Utf8(Value(u"l")), "m");
}

// A routine the host runs again while it runs (its event makes the host
// raise the event again) keeps each run's locals and parameters.
TEST_F(Statements, ARoutineRunAgainThroughTheHostKeepsItsLocals) {
  script_->AddMethod(u"procedure Again(k: Integer)", [this](TObject*, TClass, const String&, TqsMethodHelper* caller) {
    // The argument array holds one element per parameter. This call enters P while an outer P is
    // still waiting for Again to return.
    script_->CallFunction(u"P", platform::VarArrayOf({caller->ParamValue(0)}));
    return Variant();
  });
  EXPECT_EQ(Log(u"procedure P(k: Integer); var v: Integer; s: String;\r\n"
                u"begin v := k * 10; s := 's' + IntToStr(k); if k > 0 then Again(k - 1);\r\n"
                u"  l := l + IntToStr(k) + '=' + IntToStr(v) + s + ';' end;\r\n"
                u"begin P(3) end."),
            "0=0s0;1=10s1;2=20s2;3=30s3;");
  // Var parameters come back from each level through CallFunction1.
  script_->AddMethod(u"procedure Twice(var k: Integer)", [this](TObject*, TClass, const String&, TqsMethodHelper* caller) {
    Variant args = platform::VarArrayOf({caller->ParamValue(0)});
    script_->CallFunction1(u"Q", args);
    // CallFunction1 leaves the new value in args only; without this step it would not get back to
    // the k of the calling Q.
    caller->SetParamValue(0, platform::VarArrayGet(args, {0}));
    return Variant();
  });
  Run(u"var r: Integer;\r\n"
      u"procedure Q(var k: Integer); var mine: Integer; begin mine := k; if k < 3 then begin k := k + 1; Twice(k) end;\r\n"
      u"  k := k + mine end;\r\n"
      u"begin r := 0; Q(r) end.");
  EXPECT_EQ(Value(u"r").AsInteger(), 9);  // the innermost 3 + 3, then each level adds its own 2, 1, 0
}

TEST_F(Statements, HostCallsScriptRoutines) {
  ASSERT_TRUE(Compile(u"var g: Integer;\r\n"
                      u"function Add(a, b: Integer): Integer; begin Result := a + b end;\r\n"
                      u"procedure Swap(var a, b: Variant); var t: Variant; begin t := a; a := b; b := t end;\r\n"
                      u"procedure SetG; begin g := 42 end;\r\nbegin end."));
  script_->Execute();
  EXPECT_EQ(script_->CallFunction(u"Add", platform::VarArrayOf({Variant(2), Variant(3)})).AsInteger(), 5);
  Variant args = platform::VarArrayOf({Variant(String(u"x")), Variant(String(u"y"))});
  script_->CallFunction1(u"Swap", args);
  EXPECT_EQ(Utf8(platform::VarArrayGet(args, {0})), "y");
  EXPECT_EQ(Utf8(platform::VarArrayGet(args, {1})), "x");
  EXPECT_TRUE(platform::VarIsNull(script_->CallFunction(u"SetG", Variant())));
  EXPECT_EQ(Value(u"g").AsInteger(), 42);
  // An unknown name gives Null, just as a procedure does, so the result does not tell the host
  // whether the routine exists.
  EXPECT_TRUE(platform::VarIsNull(script_->CallFunction(u"Nothing", Variant())));
  // Add has two parameters; a third argument is refused with an exception, not dropped.
  EXPECT_THROW(script_->CallFunction(u"Add", platform::VarArrayOf({Variant(1), Variant(2), Variant(3)})),
               platform::EListError);
}

TEST_F(Statements, EvaluateAndTheDefaultScript) {
  EXPECT_TRUE(Compile(u"begin end."));
  EXPECT_EQ(Eval(u"2*3").AsInteger(), 6);
  // A bad expression does not throw. The message comes back as the value, so EvaluteRiseError has
  // to be checked before the result is used.
  Variant v = script_->Evaluate(u"1+");
  EXPECT_TRUE(script_->EvaluteRiseError());
  EXPECT_EQ(Utf8(v), "';' expected");
  Run(u"var x: Integer; begin x := 20 end.");
  // Expressions see the compiled program's variables with the values its last run left: 20 + 1.
  EXPECT_EQ(Eval(u"x + 1").AsInteger(), 21);
}

}  // namespace
}  // namespace script
