// JScript: the IL its grammar builds, statements at the outer level with
// optional semicolons, every statement kind, routines declared anywhere,
// with, operators, automatic declaration and syntax errors.
#include <gtest/gtest.h>

#include "platform/classes/component.h"
#include "script/helpers.h"
#include "il_shape.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// Runs JScript sources and checks the structure, values and messages they give. The constructor
// selects the language on the shared script_, so Run, Eval and CompileError read JScript, while IL
// names the language itself and only translates. Log is the short way to observe control flow: the
// body appends to a text variable l, whose final value shows which statements ran and in what
// order.
class JScript : public ScriptTest {
 protected:
  JScript() { script_->SetSyntaxType(u"JScript"); }
  std::string IL(const String& text) { return testing::ILShape(script_.get(), u"JScript", text); }
  std::string Log(const String& body) {
    // The declaration makes l a text from the start, so the additions in the body join strings.
    Run(u"var l = \"\";\r\n" + body);
    return Utf8(Value(u"l"));
  }
};

// An empty text still yields a block. A step such as i++ is a callstmt with a modificator, whereas
// s += i is an assignstmt with one, and &b marks its parameter by a varparam ahead of the name.
TEST_F(JScript, Translation) {
  EXPECT_EQ(IL(u""), "compoundstmt");
  EXPECT_EQ(IL(u"var a = 1, b;"), "compoundstmt(var(ident,init(expr(number))),var(ident))");
  EXPECT_EQ(IL(u"for (var i = 0; i < 3; i++) s += i;"),
            "compoundstmt(cppforstmt(var(ident,init(expr(number))),expr(dsgn(node),op,number),"
            "callstmt(dsgn(node),modificator),assignstmt(dsgn(node),modificator,expr(dsgn(node)))))");
  // Keywords are not case-sensitive.
  EXPECT_EQ(IL(u"IF (x) y = 1 ELSE y = 2"), IL(u"if (x) y = 1 else y = 2"));
  EXPECT_EQ(IL(u"function f(a, &b) { return a; }"),
            "compoundstmt(function(name,parameters(var(ident),var(varparam,ident)),compoundstmt(return(expr(dsgn(node))))))");
}

TEST_F(JScript, Loops) {
  // A variable declared in the header outlives the loop: i is still readable afterwards and holds
  // 4, the value that ended it.
  EXPECT_EQ(Log(u"for (var i = 1; i <= 3; i++) l = l + IntToStr(i); l = l + \"/\" + IntToStr(i)"), "123/4");
  // A header that declares two variables.
  EXPECT_EQ(Log(u"for (var i = 0, j = 5; i < j; i++) l = l + IntToStr(i)"), "01234");
  // The increment comes before the test, so continue cannot skip it and loop forever.
  EXPECT_EQ(Log(u"i = 0; while (i < 6) { i++; if (i % 2 == 0) continue; l = l + IntToStr(i) }"), "135");
  EXPECT_EQ(Log(u"i = 0; do { i += 2; l = l + IntToStr(i) } while (i < 5);"), "246");
  // The break leaves only the inner loop, so each i is logged once, at j = 1.
  EXPECT_EQ(Log(u"for (i = 1; i <= 3; i++) for (j = 1; j <= 3; j++) { if (j == 2) break; l = l + IntToStr(i) }"), "123");
}

TEST_F(JScript, ConditionsSwitchAndTry) {
  // One branch at most runs and there is no fall-through. For i = 4 the range 3..5 matches first,
  // giving "a", and the later case 4 is not reached; 0 takes the empty block, while 2 and 6 take
  // the default.
  EXPECT_EQ(Log(u"for (i = 0; i <= 6; i++) switch (i) { case 1, 3..5: l = l + \"a\" case 4: l = l + \"b\" "
                u"case 0: {} default: l = l + \"-\" }"),
            "a-aaa-");
  EXPECT_EQ(Log(u"If (1 > 2) l = \"then\"; Else l = \"else\";"), "else");
  EXPECT_EQ(Log(u"try { RaiseException(\"boom\"); l = \"no\" } except l = ExceptionMessage; l = l + \"!\""), "boom!");
  // The finally part runs, but the exception still leaves Execute, and l can be read after the
  // failed run.
  ASSERT_TRUE(Compile(u"var l; try RaiseException(\"x\") finally { l = \"f\" }"));
  EXPECT_THROW(script_->Execute(), platform::Exception);
  EXPECT_EQ(Utf8(Value(u"l")), "f");
}

TEST_F(JScript, RoutinesAnywhere) {
  Run(u"r = fact(5);\r\n"  // called before its declaration
      u"function fact(n) { if (n <= 1) return 1; return n * fact(n - 1); }\r\n"
      u"function twice(&v, k) { v = v * k; }\r\n"
      u"function setGlobal() { var local = 1; g = local + 1; }\r\n"
      u"x = 3; twice(x, 2); twice(x, 10); setGlobal();\r\n"
      u"if (x > 0) { function inner(a) { return a + 1; } y = inner(x); }\r\n"
      u"while (false) function never() { return 0; }");
  EXPECT_EQ(Value(u"r").AsInteger(), 120);
  EXPECT_EQ(Value(u"x").AsInteger(), 60);
  // An undeclared name in a routine is a global Variant; var is local.
  EXPECT_EQ(Value(u"g").AsInteger(), 2);
  EXPECT_EQ(script_->FindLocal(u"local"), nullptr);
  // Routines written inside other statements are routines of their own.
  EXPECT_EQ(Value(u"y").AsInteger(), 61);
  EXPECT_NE(dynamic_cast<TqsProcVariable*>(script_->FindLocal(u"never")), nullptr);
  // A routine nested in a statement shares the outer scope, so the second f clashes with the
  // first. The column is the one after the name.
  EXPECT_EQ(CompileError(u"function f() { } if (1) function f() { }"), "Identifier redeclared: 'f' at 1:35");
}

TEST_F(JScript, ArraysStringsAndOperators) {
  // The number in brackets is a count, so a[3] has the indexes 0 to 2. In the script text the
  // doubled backslash stands for one and \x41 for the letter A.
  Run(u"var a[3], m[2, 3], s = \"tab\\\\\"; a[2] = 5; m[1, 2] = a[2] * 2; s = s + \"\\x41\" + IntToStr(m[1, 2])");
  EXPECT_EQ(platform::VarArrayHighBound(Value(u"a"), 1), 2);
  EXPECT_EQ(Utf8(Value(u"s")), "tab\\A10");
  // On integers && and || work bit by bit: 6 && 3 is 110 and 011, giving 010 or 2, and 4 || 1
  // gives 5. The ^ is exclusive or, not a power.
  struct Case {
    const char16_t* expression;
    const char* value;
  } cases[] = {
      {u"2 + 3 * 4", "14"},   {u"(2 + 3) * 4", "20"}, {u"7 % 3", "1"},         {u"7 div 2", "3"},
      {u"1 << 3", "8"},       {u"6 && 3", "2"},       {u"4 || 1", "5"},        {u"5 ^ 3", "6"},
      {u"1 + 1 == 2", "True"}, {u"1 != 1", "False"},  {u"!(2 < 1)", "True"},   {u"0xff", "255"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(Eval(c.expression)), c.value) << Utf8(Variant(String(c.expression)));
}

TEST_F(JScript, WithObjectsAndUnits) {
  platform::TComponent owner(nullptr);
  auto* w = new platform::TComponent(&owner);
  script_->AddClass(platform::TComponent::StaticClass(), String());
  script_->AddObject(u"W", w);
  script_->SetOnGetUnit([](TqsScript*, const String& name, String& text) {
    if (name == u"lib.js") text = u"function triple(v) { return v * 3; }";
  });
  // Tag must resolve to the property of W. Taken for an undeclared name it would become a global
  // Variant, and the component's Tag would not reach 7. The routine from the unit stays callable
  // inside the with block.
  Run(u"import \"lib.js\"; with (W) { Tag = triple(2); Tag += 1 }");
  EXPECT_EQ(w->Tag(), 7);
}

TEST_F(JScript, SyntaxErrors) {
  // Semicolons are optional after most statements but not after a do loop, whose missing one is
  // reported at 2:1, past the line break that ends the text. A for header takes a comma only after
  // var, so "i = 0, j = 0" fails at the comma.
  struct Case {
    const char16_t* text;
    const char* error;
  } cases[] = {
      {u"function (a) { }", "Expression expected at 1:10"},
      {u"do x++; while (x)", "';' expected at 2:1"},
      {u"do x++; until (x);", "'WHILE' expected at 1:9"},
      {u"try { } catch { }", "'FINALLY' or 'EXCEPT' expected at 1:9"},
      {u"switch (x) case 1: y = 1;", "'{' expected at 1:12"},
      {u"switch (x) { case 1 y = 1; }", "':' expected at 1:21"},
      {u"if x) y = 1", "'(' expected at 1:4"},
      {u"while (x y = 1", "')' expected at 1:10"},
      {u"for (i = 0, j = 0; i < 1; i++) ;", "';' expected at 1:11"},
      {u"x = ;", "Expression expected at 1:5"},
      {u"{ x = 1", "'}' expected at 2:1"},
      {u"x = 1 )", "Statement expected at 1:7"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.error) << Utf8(Variant(String(c.text)));
}

}  // namespace
}  // namespace script
