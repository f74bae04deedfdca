// C++Script: the IL its grammar builds, programs with every statement kind,
// operators and their precedence, strings, arrays, routines, objects made
// with new and freed with delete, included units and syntax errors.
#include <gtest/gtest.h>

#include "platform/classes/component.h"
#include "script/helpers.h"
#include "il_shape.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// Each test gets a fresh fixture, and its constructor selects the C++ grammar before anything is
// compiled. IL names the syntax again because ILShape takes it as an argument, while Log goes
// through the script's own setting.
class CppScript : public ScriptTest {
 protected:
  CppScript() { script_->SetSyntaxType(u"C++Script"); }
  std::string IL(const String& text) { return testing::ILShape(script_.get(), u"C++Script", text); }
  // Runs `body` after declaring a log string l and the integers i, j, n.
  std::string Log(const String& body) {
    // Every call declares l and the integers anew, so one test can call Log repeatedly without
    // results carrying over. The loops that start with i unset rely on this, since they expect i
    // to begin at 0.
    Run(u"String l; int i, j, n;\r\n" + body);
    return Utf8(Value(u"l"));
  }
};

TEST_F(CppScript, Translation) {
  EXPECT_EQ(IL(u"{ }"), "compoundstmt");
  EXPECT_EQ(IL(u"int i; { i = 1; }"), "var(type,ident),compoundstmt(assignstmt(dsgn(node),expr(number)))");
  // The two shorthand forms take different nodes: x += 1 is an assignment carrying a modificator,
  // x++ a call statement carrying one. The lone semicolon still yields a node, "empty".
  EXPECT_EQ(IL(u"{ x += 1; x++; ; }"),
            "compoundstmt(assignstmt(dsgn(node),modificator,expr(number)),callstmt(dsgn(node),modificator),empty)");
  // Each name of a declaration owns the dimensions and the value after it.
  EXPECT_EQ(IL(u"int a[2][3] = 1, b; { }"),
            "var(type,ident,array(dim(expr(number)),dim(expr(number))),init(expr(number)),ident),compoundstmt");
  // A for header: three parts; a do loop marks its condition as inverse.
  EXPECT_EQ(IL(u"{ for (i = 0, j = 1; i < 3; i++) ; do f(); while (x); }"),
            "compoundstmt(cppforstmt(compoundstmt(assignstmt(dsgn(node),expr(number)),assignstmt(dsgn(node),expr(number))),"
            "expr(dsgn(node),op,number),compoundstmt(callstmt(dsgn(node),modificator)),empty),"
            "repeatstmt(callstmt(dsgn(node)),expr(dsgn(node)),inverse))");
  // Case-sensitive: If is a name, so this is a call of a routine If.
  EXPECT_EQ(IL(u"{ If(a); }"), "compoundstmt(callstmt(dsgn(node,expr(dsgn(node)))))");
}

TEST_F(CppScript, Loops) {
  // The increment runs once more after the third pass, so i is 4 when the condition fails and that
  // is what follows the slash.
  EXPECT_EQ(Log(u"{ for (i = 1; i <= 3; i++) l = l + IntToStr(i); l = l + \"/\" + IntToStr(i); }"), "123/4");
  EXPECT_EQ(Log(u"{ for (int k = 3, m = 0; k > m; k--) l = l + IntToStr(k); }"), "321");
  // continue returns to the condition. Because i is raised before the test for even values,
  // skipping 2, 4 and 6 cannot stall the loop.
  EXPECT_EQ(Log(u"{ while (i < 6) { i++; if (i % 2 == 0) continue; l = l + IntToStr(i); } }"), "135");
  // The body runs before the condition is checked: i becomes 2, then 4, and as 4 < 5 still holds a
  // third pass appends 6.
  EXPECT_EQ(Log(u"{ do { i += 2; l = l + IntToStr(i); } while (i < 5); }"), "246");
  EXPECT_EQ(Log(u"{ do l = l + \"once\"; while (false); }"), "once");
  // break leaves the inner loop alone. Each outer pass appends i at j = 1 and stops at j = 2,
  // which gives one digit for each of the three passes.
  EXPECT_EQ(Log(u"{ for (i = 1; i <= 3; i++) for (j = 1; j <= 3; j++) { if (j == 2) break; l = l + IntToStr(i); } }"),
            "123");
  // A for whose header ends the block has no body.
  EXPECT_EQ(Log(u"{ for (i = 0; i < 4; i++) }\r\n"), "");
  // The header is still executed without a body, so i counts up to 4.
  EXPECT_EQ(Value(u"i").AsInteger(), 4);
}

TEST_F(CppScript, ConditionsAndSwitch) {
  // The first matching label wins and there is no fall-through. For i = 0 the empty statement adds
  // nothing; 1, 3 and 5 give "a"; 4 also gives "a" because the range 3..5 comes before case 4; 2
  // and 6 reach default.
  EXPECT_EQ(Log(u"{ for (i = 0; i <= 6; i++) switch (i) { case 1, 3..5: l = l + \"a\"; case 4: l = l + \"b\"; "
                u"case 0: ; default: l = l + \"-\"; } }"),
            "a-aaa-");
  EXPECT_EQ(Log(u"{ if (1 > 2) l = \"then\"; else l = \"else\"; }"), "else");
  // else belongs to the nearest if.
  EXPECT_EQ(Log(u"{ if (1 < 2) if (1 > 2) l = \"inner\"; else l = \"nearest\"; }"), "nearest");
}

TEST_F(CppScript, TryBlocks) {
  // The assignment of "no" is skipped by the raise, and the except block handles the error, so
  // execution goes on to append the "!".
  EXPECT_EQ(Log(u"{ try { RaiseException(\"boom\"); l = \"no\"; } except { l = ExceptionMessage; } l = l + \"!\"; }"),
            "boom!");
  // finally runs its block but does not swallow the error. Execute therefore throws, and l shows
  // that the block ran first. Compiling and executing are separate here so that the throw can be
  // pinned to execution.
  ASSERT_TRUE(Compile(u"String l; { try { RaiseException(\"x\"); } finally { l = \"f\"; } }"));
  EXPECT_THROW(script_->Execute(), platform::Exception);
  EXPECT_EQ(Utf8(Value(u"l")), "f");
}

TEST_F(CppScript, RoutinesParametersAndRecursion) {
  Run(u"#define BASE 10\r\n"
      u"int r, x, y; String s;\r\n"
      u"int fact(int n) { if (n <= 1) return 1; return n * fact(n - 1); }\r\n"
      u"void twice(int &v, int k = 2) { v = v * k; return; v = 0; }\r\n"
      u"String greet(String who) { String p = \"hi \"; return p + who; }\r\n"
      u"void early() { y = 1; exit; y = 2; }\r\n"
      u"{ r = fact(5) + BASE; x = 3; twice(x); twice(x, 10); s = greet(\"me\"); early(); }");
  // fact(5) is 120, and BASE adds 10.
  EXPECT_EQ(Value(u"r").AsInteger(), 130);
  // x starts at 3; the default k = 2 makes it 6 and the explicit 10 makes it 60. A result of 0
  // would mean that return had not left the routine before v = 0.
  EXPECT_EQ(Value(u"x").AsInteger(), 60);
  EXPECT_EQ(Utf8(Value(u"s")), "hi me");
  // exit leaves the routine in the same way, so the second assignment to y is not reached.
  EXPECT_EQ(Value(u"y").AsInteger(), 1);
  auto* twice = dynamic_cast<TqsProcVariable*>(script_->Find(u"twice"));
  ASSERT_NE(twice, nullptr);
  EXPECT_FALSE(twice->IsFunc());  // void makes a procedure
}

TEST_F(CppScript, ArraysAndDeclarations) {
  Run(u"int a[3], m[2][3], k = 1, z; float f = 2.5; bool b; String t;\r\n"
      u"{ for (int i = 0; i < 3; i++) a[i] = i * 10; m[1][2] = 7; m[0][0] = m[1][2] + a[2]; b = !b;"
      u"  t = \"x\"; t = t + t; }");
  Variant a = Value(u"a");
  // A C++ dimension is a size, not an upper bound: a[3] has the indices 0 to 2.
  EXPECT_EQ(platform::VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(platform::VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(platform::VarArrayGet(a, {2}).AsInteger(), 20);
  // m[1][2] is 7 and a[2] is 20, so their sum stored in m[0][0] is 27.
  EXPECT_EQ(platform::VarArrayGet(Value(u"m"), {0, 0}).AsInteger(), 27);
  EXPECT_EQ(Value(u"k").AsInteger(), 1);
  EXPECT_EQ(Value(u"z").AsInteger(), 0);  // int a = 1, b; initialises a only
  EXPECT_DOUBLE_EQ(Value(u"f").AsDouble(), 2.5);
  // b starts as False, so negating it once gives True.
  EXPECT_TRUE(Value(u"b").AsBoolean());
  EXPECT_EQ(Utf8(Value(u"t")), "xx");
  // The reported column is the one just after the one-letter name, which stands in column 3.
  EXPECT_EQ(CompileError(u"{ y = 1; }"), "Undeclared identifier: 'y' at 1:4");
}

TEST_F(CppScript, OperatorsAndPrecedence) {
  // Values are compared as text, so one table serves numbers, Booleans and strings. On integers &&
  // and || work bitwise (6 && 3 is 2, 4 || 1 is 5), while on Booleans they are logical. The slash
  // divides to a real number, so 7 / 2 equals 3.5 and an integer quotient needs div.
  struct Case {
    const char16_t* expression;
    const char* value;
  } cases[] = {
      {u"2 + 3 * 4", "14"},          {u"(2 + 3) * 4", "20"},      {u"10 - 4 - 3", "3"},
      {u"-2 * 3", "-6"},             {u"7 / 2 == 3.5", "True"},           {u"7 div 2", "3"},
      {u"7 % 3", "1"},               {u"1 << 4", "16"},           {u"256 >> 4", "16"},
      {u"6 && 3", "2"},              {u"4 || 1", "5"},            {u"5 ^ 3", "6"},
      {u"1 + 2 == 3", "True"},       {u"3 != 4", "True"},         {u"2 <= 1", "False"},
      {u"!(1 > 2)", "True"},         {u"(1 < 2) && (2 < 3)", "True"}, {u"4 in [1, 3..5]", "True"},
      {u"0x1F", "31"},               {u"\"a\\\\b\" == \"a\" + Chr(92) + \"b\"", "True"},
      {u"\"q\\\"\\x41\\n\"", "q\"A\n"}, {u"\"abc\" < \"abd\"", "True"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(Eval(c.expression)), c.value) << Utf8(Variant(String(c.expression)));
}

TEST_F(CppScript, ObjectsWithNewAndDelete) {
  // new runs the class's constructor and delete its Free, both as the core
  // classes' bindings supply them.
  platform::TComponent owner(nullptr);
  script_->AddObject(u"Owner", &owner);
  // The count is read from the live owner at the moment the script calls it, between new and
  // delete, which is how n can show that the constructor attached the object to Owner.
  script_->AddMethod(u"function OwnedCount: Integer", [&](TObject*, TClass, const String&, TqsMethodHelper*) {
    return Variant(owner.ComponentCount());
  });
  Run(u"TComponent c; int t, n; { c = new TComponent(Owner); c.Tag = 42; t = c.Tag + 1; n = OwnedCount(); delete c; }");
  EXPECT_EQ(Value(u"t").AsInteger(), 43);
  EXPECT_EQ(Value(u"n").AsInteger(), 1);
  // delete has freed the component, and with it the owner's entry for it.
  EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST_F(CppScript, IncludedUnits) {
  // The callback supplies a unit by filling text; for a name it does not know it leaves text as it
  // came.
  script_->SetOnGetUnit([](TqsScript*, const String& name, String& text) {
    if (name == u"a.h") text = u"int fromA; { fromA = 1; }";
    if (name == u"b.h") text = u"int fromB; { fromB = 2; }";
  });
  // One directive names both units. The main block is empty, so the values below can come only
  // from the units' own blocks having run.
  Run(u"#include \"a.h\", \"b.h\"\r\n{ }");
  EXPECT_EQ(Value(u"fromA").AsInteger(), 1);
  EXPECT_EQ(Value(u"fromB").AsInteger(), 2);
  // Only one include line, at the very start.
  EXPECT_EQ(CompileError(u"#include \"a.h\"\r\n#include \"b.h\"\r\n{ }"), "'DEFINE' expected at 2:2");
}

TEST_F(CppScript, SyntaxErrors) {
  // Positions are line:column and usually point at the token that did not fit, as with the '}' in
  // column 9 of the second case. Input that ends too early is reported at the start of the
  // following line, so the one-line "{ x = 1;" gives 2:1. In the switch case a label takes a
  // single statement, so break is where '}' was expected.
  struct Case {
    const char16_t* text;
    const char* error;
  } cases[] = {
      {u"", "'{' expected at 1:1"},
      {u"{ x = 1 }", "';' expected at 1:9"},
      {u"{ IF (a) b(); }", "';' expected at 1:10"},  // IF is a call of a routine
      {u"{ switch (x) { case 1: y = 1; break; } }", "'}' expected at 1:31"},
      {u"{ x = ; }", "Expression expected at 1:7"},
      {u"{ if x) y(); }", "'(' expected at 1:6"},
      {u"{ if (x y(); }", "')' expected at 1:9"},
      {u"{ do x++; until (x); }", "'WHILE' expected at 1:11"},
      {u"{ do x++; while (x) }", "';' expected at 1:21"},
      {u"{ try { } catch { } }", "'FINALLY' or 'EXCEPT' expected at 1:11"},
      {u"{ switch (x) case 1: ; }", "'{' expected at 1:14"},
      {u"{ x = a[1; }", "']' expected at 1:10"},
      {u"{ x = <abc }", "'>' expected at 2:1"},
      {u"{ x = 1;", "'}' expected at 2:1"},
      {u"{ } x", "Statement expected at 1:5"},
      {u"int f(int) { }", "Identifier expected at 1:10"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.error) << Utf8(Variant(String(c.text)));
}

}  // namespace
}  // namespace script
