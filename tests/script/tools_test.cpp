// The language registry, literals, declaration strings and type rules.
#include "script/tools.h"

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"
#include "script/helpers.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

class Tools : public ScriptTest {};

// The catch block repeats the failing call because EXPECT_THROW checks only the type. The message
// quotes the name as the caller wrote it.
TEST_F(Tools, LanguagesAreFoundWithoutCase) {
  EXPECT_FALSE(qsGetLanguage(u"pascalscript").empty());
  EXPECT_THROW((void)qsGetLanguage(u"Cobol"), platform::Exception);
  try {
    (void)qsGetLanguage(u"Cobol");
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Language 'Cobol' not found");
  }
  // Both spellings are one key, so the second call replaces the first text, and a lookup in a
  // third spelling must find the replacement.
  qsAddLanguage(u"Tiny", u"<a/>");
  qsAddLanguage(u"TINY", u"<b/>");
  EXPECT_EQ(qsGetLanguage(u"tiny"), u"<b/>");
}

// The type follows the value: 2147483647 is the largest signed 32-bit number and stays varInteger,
// while 3000000000 no longer fits and becomes varInt64. The $ prefix means hexadecimal, so $FF is
// 255. The outer quotes go but the inner apostrophe stays.
TEST_F(Tools, Literals) {
  struct Case {
    const char16_t* text;
    const char* value;
    platform::TVarType type;
  } cases[] = {
      {u"2147483647", "2147483647", platform::varInteger},
      {u"3000000000", "3000000000", platform::varInt64},
      {u"$FF", "255", platform::varInteger},
      {u"'it's'", "it's", platform::varUString},
      {u"", "", platform::varNull},
  };
  for (const auto& c : cases) {
    Variant v = qsParseLiteral(c.text);
    EXPECT_EQ(Utf8(v), c.value);
    EXPECT_EQ(v.VarType(), c.type);
  }
  EXPECT_DOUBLE_EQ(qsParseLiteral(u"1.5").AsDouble(), 1.5);  // whatever the decimal separator
  // A second point raises an error; the text does not fall back to being a string.
  EXPECT_THROW((void)qsParseLiteral(u"1.5.5"), platform::EConvertError);
}

// In "var Year, Month, Day: Word" the var and the type apply to all three names, but in "a, b:
// Integer = 0" only b becomes optional. A default of Null leaves X without the optional mark.
TEST_F(Tools, Declarations) {
  struct Case {
    const char16_t* syntax;
    const char* shape;  // name, macro, then per parameter: name:type, & for var, ? for optional
  } cases[] = {
      {u"macrofunction SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
       "SUM macro Expr:Variant Band:Variant? Flags:Integer?"},
      {u"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)",
       "DecodeDate Date:TDateTime Year:Word& Month:Word& Day:Word&"},
      {u"procedure Inc(var i: Integer; incr: Integer = 1)", "Inc i:Integer& incr:Integer?"},
      {u"procedure P(a, b: Integer = 0; n: Integer = -1)", "P a:Integer b:Integer? n:Integer?"},
      {u"procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True; X: Variant = Null)",
       "SaveToStream Stream:TStream SaveChildren:Boolean? X:Variant"},
      {u"function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;",
       "ReadTStrings Section:String Value:TStrings IsClear:Boolean?"},
      {u"function Date: TDateTime", "Date"},
      {u"function NoColon", "NoColon"},
  };
  for (const auto& c : cases) {
    // The caller owns the parsed declaration, so each one is held in a unique_ptr.
    std::unique_ptr<TqsCustomVariable> d(qsParseDeclaration(c.syntax, script_.get()));
    std::string shape = platform::StringToUtf8(d->Name()) + (d->IsMacro() ? " macro" : "");
    for (int i = 0; i < d->Count(); ++i) {
      TqsParamItem* p = d->Params(i);
      shape += " " + platform::StringToUtf8(p->Name() + u":" + p->TypeName()) + (p->IsVarParam() ? "&" : "") +
               (p->IsOptional() ? "?" : "");
    }
    EXPECT_EQ(shape, c.shape) << platform::StringToUtf8(c.syntax);
  }
  // The shape string shows only that a default exists, so its value is checked here: the minus
  // sign must be part of it.
  std::unique_ptr<TqsCustomVariable> p(qsParseDeclaration(u"procedure P(n: Integer = -1)", script_.get()));
  EXPECT_EQ(p->Params(0)->DefValue().AsInteger(), -1);
  std::unique_ptr<TqsCustomVariable> f(qsParseDeclaration(u"function F: Boolean", script_.get()));
  EXPECT_EQ(f->Typ(), fvtBool);
}

TEST_F(Tools, MacroArgumentsArriveAsText) {
  // With x = 1 an ordinary function would receive 2; the macro receives the source text of its
  // argument.
  script_->AddMethod(u"macrofunction Quote(e: Variant): Variant",
                     [](TObject*, TClass, const String&, TqsMethodHelper* caller) { return caller->ParamValue(0); });
  Run(u"var x: Integer; s: String; begin x := 1; s := Quote(x + 1) end.");
  EXPECT_EQ(Utf8(Value(u"s")), "x + 1");
}

TEST_F(Tools, ILCodeSavesAndLoads) {
  script_->Lines().SetText(u"var i, s: Integer; begin for i := 1 to 4 do s := s + i end.");
  platform::TMemoryStream il;
  ASSERT_TRUE(script_->GetILCode(il));
  // The second script never sees the source, so the sum 1 + 2 + 3 + 4 = 10 proves that the stream
  // alone carries the program.
  TqsScript other(nullptr);
  other.AddRTTI();
  // Reading starts at the current position, so the stream is rewound after writing.
  il.SetPosition(0);
  ASSERT_TRUE(other.SetILCode(il));
  other.Execute();
  EXPECT_EQ(other.Find(u"s")->GetValue().AsInteger(), 10);
}

// The elements are only opened, 50000 deep. Loading must raise an exception, not return false or
// exhaust the stack.
TEST_F(Tools, DeeplyNestedILCodeIsRefused) {
  std::string text = "<?xml version=\"1.0\"?><il>";
  for (int i = 0; i < 50000; ++i) text += "<compoundstmt>";
  platform::TMemoryStream il;
  il.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  il.SetPosition(0);
  EXPECT_THROW((void)script_->SetILCode(il), platform::Exception);
}

}  // namespace
}  // namespace script
