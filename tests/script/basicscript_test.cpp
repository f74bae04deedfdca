// BasicScript: the IL its grammar builds, line ends as statement ends,
// comments and continuation lines, every statement kind, Set, With,
// routines, arrays, operators, automatic declaration and syntax errors.
#include <gtest/gtest.h>

#include "platform/classes/component.h"
#include "script/helpers.h"
#include "script/statement.h"
#include "il_shape.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

// The fixture checks BasicScript from two sides: IL compares the tree the grammar builds with a
// nested text of node names, while Log, Run, Eval and CompileError go through the script object
// and compare variables, results or error texts. Programs that run leave their results in global
// variables, which a test reads afterwards with Value.
class BasicScript : public ScriptTest {
 protected:
  // The syntax must be chosen before anything is compiled, since Run, Eval and CompileError take
  // whatever the script object is set to. IL names the syntax itself.
  BasicScript() { script_->SetSyntaxType(u"BasicScript"); }
  // The lines' text, as the script hands it over, ends with a line end.
  std::string IL(const String& text) { return testing::ILShape(script_.get(), u"BasicScript", text + u"\r\n"); }
  // Runs `body` and answers the text in l.
  std::string Log(const String& body) {
    Run(u"Dim l = \"\"\r\n" + body);
    return Utf8(Value(u"l"));
  }
};

TEST_F(BasicScript, Translation) {
  // Set wraps the assignment's own element.
  EXPECT_EQ(IL(u"Set x = 1"), "compoundstmt(assignstmt(assignstmt(dsgn(node),expr(number))))");
  // The line end closes a one-line If, so the assignment after the colon still belongs to
  // thenstmt. This form has no inner compoundstmt, unlike the block form below.
  EXPECT_EQ(IL(u"If a Then x = 1: y = 2"),
            "compoundstmt(ifstmt(expr(dsgn(node)),thenstmt(assignstmt(dsgn(node),expr(number)),"
            "assignstmt(dsgn(node),expr(number)))))");
  // ElseIf is an if inside the else part.
  EXPECT_EQ(IL(u"If a Then\r\nx = 1\r\nElseIf b Then\r\nx = 2\r\nElse\r\nx = 3\r\nEnd If"),
            "compoundstmt(ifstmt(expr(dsgn(node)),thenstmt(compoundstmt(assignstmt(dsgn(node),expr(number)))),"
            "elsestmt(ifstmt(expr(dsgn(node)),thenstmt(compoundstmt(assignstmt(dsgn(node),expr(number)))),"
            "elsestmt(compoundstmt(assignstmt(dsgn(node),expr(number))))))))");
  // The children are counter, start, limit and step, in that order; the empty body adds no node.
  EXPECT_EQ(IL(u"For i = 1 To 9 Step 2\r\nNext"), "compoundstmt(vbforstmt(ident,expr(number),expr(number),expr(number)))");
  // Loop While shares repeatstmt with Loop Until. The inverse node marks that the loop goes on
  // while the condition is true instead of stopping there.
  EXPECT_EQ(IL(u"Do\r\nLoop While x"), "compoundstmt(repeatstmt(compoundstmt,expr(dsgn(node)),inverse))");
  // Every routine body ends with an exit.
  EXPECT_EQ(IL(u"Sub P(ByRef a, b As Integer)\r\nEnd Sub"),
            "compoundstmt(procedure(name,parameters(varparams,var(ident),var(ident,type)),exit))");
  // The apostrophe and rem run to the line end, the underscore joins the next line to its
  // statement, and the last remark is enclosed by a pair of marks. Two plain assignments are all
  // that remains.
  EXPECT_EQ(IL(u"x = 1 ' a remark\r\n' a line of remarks\r\nrem another\r\ny = _\r\n  2 /\\ block /\\"),
            "compoundstmt(assignstmt(dsgn(node),expr(number)),assignstmt(dsgn(node),expr(number)))");
}

TEST_F(BasicScript, Loops) {
  // The limit is inclusive, and after the loop i keeps the value of the last pass, 3, rather than
  // stepping on to 4.
  EXPECT_EQ(Log(u"For i = 1 To 3\r\n  l = l & IntToStr(i)\r\nNext\r\nl = l & \"/\" & IntToStr(i)"), "123/3");
  // With a negative step the loop counts down to the limit: after 1 the next value would be -2,
  // which is below it.
  EXPECT_EQ(Log(u"For i = 10 To 1 Step -3\r\n  l = l & IntToStr(i) & \" \"\r\nNext"), "10 7 4 1 ");
  // At i = 2 Continue skips the append but not the loop, so 3 and 4 follow; the test then sees 4
  // >= 4 and stops.
  EXPECT_EQ(Log(u"i = 0\r\nDo\r\n  i += 1\r\n  If i = 2 Then Continue\r\n  l = l & IntToStr(i)\r\nLoop Until i >= 4"),
            "134");
  // The condition is tested after the body, with i at 1, 2 and 3, so the third pass is the last.
  EXPECT_EQ(Log(u"i = 0\r\nDo\r\n  i = i + 1: l = l & \"d\"\r\nLoop While i < 3"), "ddd");
  // The decrement comes before the append, so the text starts with 4. Break leaves at i = 2 before
  // anything is added for it.
  EXPECT_EQ(Log(u"i = 5\r\nWhile i > 0\r\n  i = i - 1\r\n  If i = 2 Then Break\r\n  l = l & IntToStr(i)\r\nWend"),
            "43");
}

TEST_F(BasicScript, ConditionsAndSelect) {
  // A Case may mix single values and inclusive ranges, and its statements may follow the colon on
  // the same line or start on the next. Here 1, 3, 4 and 5 give a, 6 gives b, and 0 and 2 fall to
  // Case Else.
  const String select =
      u"For i = 0 To 6\r\n"
      u"  Select Case i\r\n"
      u"  Case 1, 3..5: l = l & \"a\"\r\n"
      u"  Case 6:\r\n"
      u"    l = l & \"b\"\r\n"
      u"  Case Else: l = l & \"-\"\r\n"
      u"  End Select\r\n"
      u"Next";
  EXPECT_EQ(Log(select), "-a-aaab");
  // One End If closes the whole chain, although the tree nests an if for each ElseIf. The four
  // passes take the four branches in turn.
  const String chain =
      u"For i = 1 To 4\r\n"
      u"  If i = 1 Then\r\n    l = l & \"one\"\r\n"
      u"  ElseIf i = 2 Then\r\n    l = l & \"two\"\r\n"
      u"  ElseIf i = 3 Then\r\n    l = l & \"three\"\r\n"
      u"  Else\r\n    l = l & \"many\"\r\n"
      u"  End If\r\n"
      u"Next";
  EXPECT_EQ(Log(chain), "onetwothreemany");
  // An empty then-part with an else part.
  EXPECT_EQ(Log(u"If 1 = 2 Then\r\nElse\r\n  l = \"else\"\r\nEnd If"), "else");
  EXPECT_EQ(Log(u"If 1 = 1 Then l = \"a\": l = l & \"b\""), "ab");
}

TEST_F(BasicScript, TryBlocks) {
  // The raise leaves the Try part at once, so "no" is not stored. Catch ends the error, and the
  // statement after End Try still runs and adds the exclamation mark.
  EXPECT_EQ(Log(u"Try\r\n  RaiseException(\"boom\")\r\n  l = \"no\"\r\nCatch\r\n  l = ExceptionMessage\r\nEnd Try\r\nl = l & \"!\""),
            "boom!");
  // Compiling is a separate step here so that the expected exception can come only from Execute.
  ASSERT_TRUE(Compile(u"Try\r\n  RaiseException(\"x\")\r\nFinally\r\n  l = \"f\"\r\nEnd Try\r\n"));
  EXPECT_THROW(script_->Execute(), platform::Exception);
  // Finally runs but does not swallow the error; its assignment is still readable after Execute
  // has thrown.
  EXPECT_EQ(Utf8(Value(u"l")), "f");
}

TEST_F(BasicScript, RoutinesParametersAndRecursion) {
  // Return must leave the function at once, or Fact would recurse past 1. In Twice, Exit does the
  // same for a Sub and keeps v = 0 from running.
  Run(u"Function Fact(n As Integer) As Integer\r\n"
      u"  If n <= 1 Then Return 1\r\n"
      u"  Return n * Fact(n - 1)\r\n"
      u"End Function\r\n"
      u"Sub Twice(ByRef v, ByVal k = 2)\r\n"
      u"  v = v * k\r\n"
      u"  Exit\r\n"
      u"  v = 0\r\n"
      u"End Sub\r\n"
      u"Sub Touch\r\n"
      u"  undeclared = 7\r\n"
      u"End Sub\r\n"
      u"r = Fact(5): x = 3\r\n"
      u"Twice(x): Twice(x, 10)\r\n"
      u"Touch\r\n");
  EXPECT_EQ(Value(u"r").AsInteger(), 120);
  // ByRef writes back to x: the first call uses the default k and makes 3 into 6, the second makes
  // 6 into 60.
  EXPECT_EQ(Value(u"x").AsInteger(), 60);
  // A name used without declaration inside a Sub becomes a global variable.
  EXPECT_NE(script_->FindLocal(u"undeclared"), nullptr);
  EXPECT_EQ(Value(u"undeclared").AsInteger(), 7);
}

TEST_F(BasicScript, ArraysStringsAndOperators) {
  // Brackets in Dim give element counts, not upper bounds, so m[1, 2] is the last element of a 2
  // by 3 array. A doubled quote inside a string stands for one quote.
  Run(u"Dim a[3], m[2, 3], s As String, d As Decimal = 1.5\r\n"
      u"a[2] = 5: m[1, 2] = a[2] * 2\r\n"
      u"s = \"say \"\"hi\"\"\" & \" \" & IntToStr(m[1, 2])\r\n");
  Variant a = Value(u"a");
  EXPECT_EQ(platform::VarArrayLowBound(a, 1), 0);
  EXPECT_EQ(platform::VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(Utf8(Value(u"s")), "say \"hi\" 10");
  EXPECT_DOUBLE_EQ(Value(u"d").AsDouble(), 1.5);
  // Results are compared as text. The rows pin precedence (2 + 12 = 14), left grouping (6 - 3 =
  // 3), bitwise And, Or and Xor on integers (110 and 011 give 010), and & binding tighter than =.
  struct Case {
    const char16_t* expression;
    const char* value;
  } cases[] = {
      {u"2 + 3 * 4", "14"},         {u"10 - 4 - 3", "3"},        {u"7 \\ 2", "3"},
      {u"7 Mod 2", "1"},            {u"6 And 3", "2"},           {u"4 Or 1", "5"},
      {u"5 Xor 3", "6"},            {u"Not (1 = 2)", "True"},    {u"1 <> 2", "True"},
      {u"3 >= 4", "False"},         {u"4 In [1, 3..5]", "True"}, {u"0x10 + 1", "17"},
      {u"\"a\" & \"b\" = \"ab\"", "True"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(Eval(c.expression)), c.value) << Utf8(Variant(String(c.expression)));
}

// Set x = y builds the assignment it wraps, once.
TEST_F(BasicScript, SetAssigns) {
  platform::TComponent owner(nullptr);
  // The owner deletes w when the test ends, so nothing else may free it.
  auto* w = new platform::TComponent(&owner);
  script_->AddClass(platform::TComponent::StaticClass(), String());
  script_->AddObject(u"W", w);
  Run(u"Set c = W\r\n");
  // The count catches a wrapper that adds its assignment a second time, which the value of c alone
  // would not show.
  EXPECT_EQ(script_->Statement()->Count(), 1);
  EXPECT_NE(dynamic_cast<TqsAssignmentStmt*>(script_->Statement()->Statement(0)), nullptr);
  EXPECT_EQ(qsObjectOf(Value(u"c")), w);
  // Set also takes a compound assignment and a property as its target: n goes from 4 to 5 and
  // reaches Tag through c.
  Run(u"Set n = 4\r\nSet n += 1\r\nc = W\r\nSet c.Tag = n\r\n");
  EXPECT_EQ(w->Tag(), 5);
  EXPECT_EQ(CompileError(u"Set\r\n"), "Expression expected at 1:4");
}

TEST_F(BasicScript, WithObjects) {
  platform::TComponent owner(nullptr);
  auto* w = new platform::TComponent(&owner);
  script_->AddClass(platform::TComponent::StaticClass(), String());
  script_->AddObject(u"W", w);
  // Inside With a bare Tag must resolve to W.Tag for reading and writing. Since undeclared names
  // become variables, a failed lookup would raise no error; it would show in w, whose Tag would
  // not become 3 * 2 = 6.
  Run(u"With W\r\n  Tag = 3\r\n  Tag = Tag * 2\r\nEnd With\r\nt = W.Tag\r\n");
  EXPECT_EQ(w->Tag(), 6);
  EXPECT_EQ(Value(u"t").AsInteger(), 6);
}

TEST_F(BasicScript, SyntaxErrors) {
  // Positions are line:column, counted from 1, and point at the token found in place of the wanted
  // one: in "If a b = 1" that is b, at 1:6. When the text runs out, the position is just past its
  // end, as in "x = (1 + 2", ten characters long, with 1:11.
  struct Case {
    const char16_t* text;
    const char* error;
  } cases[] = {
      {u"For i = 1 To 3\r\nx = 1\r\nNext i", "End of line expected at 3:6"},
      {u"If a Then b = 1 Else b = 2", "End of line expected at 1:17"},
      {u"x = 1 y = 2", "End of line expected at 1:7"},
      {u"If a Then\r\nx = 1\r\n", "'END' expected at 3:1"},
      {u"If a Then\r\nx = 1\r\nEnd Sub", "'IF' expected at 3:5"},
      {u"If a b = 1", "'THEN' expected at 1:6"},
      {u"For = 1 To 2\r\nNext", "Identifier expected at 1:5"},
      {u"For i 1 To 2\r\nNext", "'=' expected at 1:7"},
      {u"For i = 1 2\r\nNext", "'TO' expected at 1:11"},
      {u"For i = 1 To 2\r\n", "'NEXT' expected at 2:1"},
      {u"While x\r\n", "'WEND' expected at 2:1"},
      {u"Do\r\nLoop x", "'WHILE' expected at 2:6"},
      {u"Select x\r\nEnd Select", "'CASE' expected at 1:8"},
      {u"Select Case x\r\nCase 1: x = 1\r\nCase Else x = 1\r\nEnd Select", "':' expected at 3:11"},
      {u"Select Case x\r\nCase 1: x = 1\r\nEnd", "'SELECT' expected at 3:4"},
      {u"Try\r\nx = 1\r\nEnd Try", "'FINALLY' or 'CATCH' expected at 3:1"},
      {u"Sub P\r\nEnd Function", "'SUB' expected at 2:5"},
      {u"Function F\r\nEnd Sub", "'FUNCTION' expected at 2:5"},
      {u"Sub\r\nEnd Sub", "Identifier expected at 1:4"},
      {u"Dim\r\n", "Identifier expected at 1:4"},
      {u"x = (1 + 2", "')' expected at 1:11"},
      {u"x = a[1", "']' expected at 1:8"},
      {u"x = ", "Expression expected at 1:5"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.error) << Utf8(Variant(String(c.text)));
}

}  // namespace
}  // namespace script
