// Translation of PascalScript source into the IL document: the IL's shape
// and positions, the grammar's error messages and where they are reported.
#include <gtest/gtest.h>

#include "platform/core/exception.h"
#include "script/designator.h"
#include "script/expression.h"
#include "script/il_parser.h"
#include "script/statement.h"
#include "script/tools.h"
#include "script/xml_document.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;

// Translates short PascalScript sources and compares the outcome with expected lines, values or
// error texts. Translate runs a TqsILParser over a text, and Dump flattens the tree depth first
// into lines of depth, element name and attributes. Tests that compile or run code work through
// the fixture's script_, which also holds the message, position and unit of a failure. What a test
// sets on script_, such as the unit callback or the syntax type, stays in force for its later
// steps, so their order matters.
void Dump(const TqsXMLItem* item, int depth, std::vector<std::string>& out) {
  for (int i = 0; i < item->Count(); ++i) {
    const TqsXMLItem* c = (*item)[i];
    // An element without attributes still gets the blank after its name, so the types line is
    // expected as "1 types " with a trailing space.
    out.push_back(std::to_string(depth) + " " + platform::StringToUtf8(c->Name()) + " " +
                  platform::StringToUtf8(c->Text()));
    Dump(c, depth + 1, out);
  }
}

class ILTranslator : public ScriptTest {
 protected:
  // The IL below the program element, one line per element.
  std::vector<std::string> Translate(const String& text) {
    TqsILParser il(script_.get());
    il.SelectLanguage(u"PascalScript");
    std::vector<std::string> out;
    if (!il.MakeILScript(text)) {
      // The parser signals failure by its result alone; message and position are read from the
      // script it was built on. Returning them as the only line lets a failed comparison with
      // expected IL show the reason.
      out.push_back("error " + platform::StringToUtf8(script_->ErrorMsg() + u" at " + script_->ErrorPos()));
      return out;
    }
    Dump(il.ILScript()->Root(), 1, out);
    return out;
  }
};

// Two kinds of position appear here. Statements, designators and expressions carry the column of
// their first character, while node, op and number carry the column just past their token: "a"
// stands in column 7 and its node says 1:8. An expression's pos1 is likewise the column after its
// last character.
TEST_F(ILTranslator, WorkedExample) {
  std::vector<std::string> expected = {
      "1 compoundstmt pos=\"1:1\"",
      "2 assignstmt pos=\"1:7\"",
      "3 dsgn pos=\"1:7\"",
      "4 node text=\"a\" pos=\"1:8\"",
      "3 expr pos=\"1:12\" pos1=\"1:17\"",
      "4 dsgn pos=\"1:12\"",
      "5 node text=\"b\" pos=\"1:13\"",
      "4 op text=\"+\" pos=\"1:15\"",
      "4 number text=\"1\" pos=\"1:17\"",
      "1 types ",
  };
  EXPECT_EQ(Translate(u"begin a := b + 1 end."), expected);
}

// The source text is the stretch from pos up to but not including pos1. In the line "begin a := b
// + 1 end." that is columns 12 to 16, five characters, so a shift of either position by one would
// show here.
TEST_F(ILTranslator, ExpressionKeepsItsSourceText) {
  ASSERT_TRUE(Compile(u"var a, b: Integer;\r\nbegin a := b + 1 end."));
  auto* assign = dynamic_cast<TqsAssignmentStmt*>(script_->Statement()->Statement(0));
  ASSERT_NE(assign, nullptr);
  EXPECT_EQ(assign->Expression()->Source(), u"b + 1");
}

TEST_F(ILTranslator, EmptyProgramsAndTextAfterTheEnd) {
  const std::vector<std::string> empty = {"1 compoundstmt pos=\"1:1\"", "1 types "};
  EXPECT_EQ(Translate(u"begin end."), empty);
  // Reading stops at the final period, so even a comment brace that is never closed does no harm
  // after it.
  EXPECT_EQ(Translate(u"begin end. anything { goes here"), empty);
  auto with_name = Translate(u"program P; begin end.");
  ASSERT_EQ(with_name.size(), 2u);
  // The program heading leaves no element of its own; it only moves the block, whose BEGIN now
  // stands in column 12.
  EXPECT_EQ(with_name[0], "1 compoundstmt pos=\"1:12\"");
  EXPECT_EQ(Translate(u"BEGIN End."), empty);
}

TEST_F(ILTranslator, StringsAreEscapedInTheIL) {
  // The first half checks that a running script sees the plain character, the second that the
  // saved document holds it as a character reference. Both are needed, since escaping without the
  // matching unescaping would pass the second alone.
  script_->Lines().SetText(u"var a: String; begin a := 'x<y' end.");
  ASSERT_TRUE(script_->Compile());
  script_->Execute();
  EXPECT_EQ(testing::Utf8(Value(u"a")), "x<y");
  TqsILParser il(script_.get());
  il.SelectLanguage(u"PascalScript");
  ASSERT_TRUE(il.MakeILScript(u"begin a := 'x<y' end."));
  EXPECT_NE(il.ILScript()->SaveToBytes().find("text=\"'x&#60;y'\""), std::string::npos);
}

// An embedded <Value> becomes a call of Get with the name as a quoted string argument. The
// argument's expr is a sibling of the Get node below the same dsgn, and the inner positions all
// point at the closing bracket in column 18.
TEST_F(ILTranslator, EmbeddedExpressionCallsGet) {
  auto il = Translate(u"begin x := <Value> end.");
  std::vector<std::string> expected = {
      "3 expr pos=\"1:12\" pos1=\"1:19\"",
      "4 dsgn pos=\"1:18\"",
      "5 node text=\"Get\" pos=\"1:18\"",
      "5 expr pos=\"1:18\" pos1=\"1:18\"",
      "6 string text=\"'Value'\" pos=\"1:18\"",
  };
  // The slice below skips the block, the assignment and its target, then takes five lines, so it
  // needs at least nine to stay within the vector.
  ASSERT_GE(il.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(il.begin() + 4, il.begin() + 9), expected);
}

// Syntax errors: the grammar's message at the token that did not match.
TEST_F(ILTranslator, SyntaxErrorMessagesAndPositions) {
  struct Case {
    const char16_t* text;
    const char* error;
  } cases[] = {
      {u"", "'BEGIN' expected at 1:1"},
      {u"begin x = 1 end.", "';' expected at 1:9"},          // x is a call; END is missing
      {u"begin x := ; end.", "Expression expected at 1:12"},
      {u"begin end", "'.' expected at 2:1"},  // the lines' text ends with a line break
      {u"program ; begin end.", "Identifier expected at 1:9"},
      {u"begin if 1 x := 2 end.", "'THEN' expected at 1:12"},
      {u"begin while 1 x end.", "'DO' expected at 1:15"},
      {u"begin for i := 1 up 3 do end.", "'TO' or 'DOWNTO' expected at 1:18"},
      {u"begin for i = 1 to 3 do end.", "':' expected at 1:13"},
      {u"begin repeat x end.", "'UNTIL' expected at 1:16"},
      {u"begin try x end.", "'FINALLY' or 'EXCEPT' expected at 1:13"},
      {u"begin case 1 of 1: x ) end.", "'END' expected at 1:22"},
      {u"begin case 1 2 end.", "'OF' expected at 1:14"},
      {u"begin x := (1 + 2; end.", "')' expected at 1:18"},
      {u"begin x := a[1; end.", "']' expected at 1:15"},
      {u"var a Integer; begin end.", "':' expected at 1:7"},
      {u"const c 1; begin end.", "'=' expected at 1:9"},
      {u"begin x := <abc end.", "'>' expected at 2:1"},
      {u"begin x := 1\r\n  y := 2 end.", "';' expected at 2:3"},
      {u"begin x := ; y := ; end.", "Expression expected at 1:12"},  // the first error wins
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.text), c.error) << platform::StringToUtf8(c.text);
}

// An unknown language is an exception, not a syntax error with a position. The directive counts
// only at the very start of the text: after one blank the # is read as program text and fails in
// column 2.
TEST_F(ILTranslator, LanguageDirective) {
  EXPECT_THROW(Compile(u"#language NoSuchLanguage\r\nbegin end."), platform::Exception);
  EXPECT_TRUE(Compile(u"#language PascalScript\r\nbegin end."));
  EXPECT_EQ(CompileError(u" #language NoSuchLanguage\r\nbegin end."), "'BEGIN' expected at 1:2");
  // Setting an unknown name is accepted, and only the next Compile throws. The name stays set on
  // the script, so this step comes last.
  script_->SetSyntaxType(u"NoSuchLanguage");
  EXPECT_THROW(Compile(u"begin end."), platform::Exception);
}

// A language without an end mark must be read to the end of its text; a
// start rule that fails without a message still reports one.
TEST_F(ILTranslator, WholeTextRequiredWithoutEndMark) {
  // The grammar accepts a run of identifiers and nothing else. "alpha 12" stops at column 7 with
  // text left over, and "12" fails at its first character.
  qsAddLanguage(u"Words",
                u"<?xml version=\"1.0\"?><language text=\"Words\"><parser><keywords/><errors/></parser>"
                u"<types/><program><loop><ident add=\"ident\"/></loop></program></language>");
  script_->SetSyntaxType(u"Words");
  EXPECT_TRUE(Compile(u"alpha beta"));
  EXPECT_EQ(CompileError(u"alpha 12"), "Statement expected at 1:7");
  EXPECT_EQ(CompileError(u"12"), "Statement expected at 1:1");
  // Registering "words" replaces "Words", as names are matched without regard to case. Had the old
  // grammar stayed, the identifier x would compile.
  qsAddLanguage(u"words", u"<?xml version=\"1.0\"?><language><parser/><program><missing/></program></language>");
  EXPECT_THROW(Compile(u"x"), platform::Exception);  // a rule the grammar does not define
}

// Here a.pas is named twice, by the program and by b.pas, yet the host is asked for it once per
// translation.
TEST_F(ILTranslator, UnitsAreIncludedOnceInReverseClauseOrder) {
  std::vector<String> asked;
  script_->SetOnGetUnit([&](TqsScript*, const String& name, String& text) {
    asked.push_back(name);
    if (name == u"a.pas") text = u"var fromA: Integer; begin fromA := 1 end.";
    if (name == u"b.pas") text = u"uses 'a.pas'; var fromB: Integer; begin fromB := 2 end.";
    if (name == u"bad.pas") text = u"begin x := end.";
  });
  std::vector<std::string> il = Translate(u"uses 'a.pas', 'b.pas'; begin end.");
  ASSERT_FALSE(il.empty());
  EXPECT_EQ(il[0], "1 uses unit=\"b.pas\"");
  // This has to be checked before Run, which translates the program again and adds further names
  // to the list.
  EXPECT_EQ((std::vector<String>{u"b.pas", u"a.pas"}), asked);
  Run(u"uses 'a.pas', 'b.pas'; begin end.");
  EXPECT_EQ(Value(u"fromA").AsInteger(), 1);
  EXPECT_EQ(Value(u"fromB").AsInteger(), 2);
  // The position counts within the unit's own text, where column 12 is the END after ":=". Only
  // ErrorUnit tells it apart from a position in the main program.
  EXPECT_EQ(CompileError(u"uses 'bad.pas'; begin end."), "Expression expected at 1:12");
  EXPECT_EQ(script_->ErrorUnit(), u"bad.pas");
}

// The host must get the name exactly as the script wrote it, although the IL stores it as an
// escaped attribute. An escaped name would match neither branch of the callback, and the variables
// would be missing.
TEST_F(ILTranslator, UnitNamesAreAskedForUnescaped) {
  std::vector<String> asked;
  script_->SetOnGetUnit([&](TqsScript*, const String& name, String& text) {
    asked.push_back(name);
    if (name == u"a&b.pas") text = u"var fromAB: Integer; begin fromAB := 3 end.";
    if (name == u"c\"<d>.pas") text = u"var fromCD: Integer; begin fromCD := 4 end.";
  });
  Run(u"uses 'a&b.pas', 'c\"<d>.pas'; begin end.");
  EXPECT_EQ((std::vector<String>{u"c\"<d>.pas", u"a&b.pas"}), asked);
  EXPECT_EQ(Value(u"fromAB").AsInteger(), 3);
  EXPECT_EQ(Value(u"fromCD").AsInteger(), 4);
  // The IL names the unit as it was written, escaped once.
  std::vector<std::string> il = Translate(u"uses 'a&b.pas'; begin end.");
  ASSERT_FALSE(il.empty());
  // Escaping twice would turn the ampersand of the reference itself into another reference.
  EXPECT_EQ(il[0], "1 uses unit=\"a&#38;b.pas\"");
}

// A number written past a double's range is an error where it stands, not
// an infinity: in a program and in an expression the host evaluates.
TEST_F(ILTranslator, NumbersPastADoublesRangeDoNotCompile) {
  // The position is the column after the literal, as for a number node: 1e400 fills columns 27 to
  // 31 and is reported at 32. In the second case the message leaves out the minus, which is an
  // operator and not part of the number.
  const struct {
    const char16_t* source;
    const char* error;
  } cases[] = {
      {u"var x: Double; begin x := 1e400 * 1 end.", "'1e400' is not a valid floating point value at 1:32"},
      {u"var x: Double; begin x := -2e308 end.", "'2e308' is not a valid floating point value at 1:33"},
      {u"var x: Double; begin x := 1.7e308 end.", "compiled"},
      {u"var x: Double; begin x := 1e-400 end.", "compiled"},  // an underflow reads as 0
  };
  for (const auto& c : cases) EXPECT_EQ(CompileError(c.source), c.error) << platform::StringToUtf8(c.source);
  // Evaluate does not throw here; it returns the message as its value, without a position, and
  // EvaluteRiseError tells that value from a real result.
  const Variant v = script_->Evaluate(u"1e400 * 1");
  EXPECT_TRUE(script_->EvaluteRiseError());
  EXPECT_EQ(testing::Utf8(v), "'1e400' is not a valid floating point value");
}

}  // namespace
}  // namespace script
