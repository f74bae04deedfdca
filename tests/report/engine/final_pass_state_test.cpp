// What a report's script holds when a final pass runs again: each final
// pass starts from what the first final pass started from, in every
// script language.
#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/final_pass_report.h"

namespace report::engine_test {
namespace {

class FinalPassStateTest : public FinalPassReportTest {
 protected:
  void SetUp() override {
    FinalPassReportTest::SetUp();
    page_header_ = true;
  }
};

// A routine's variable keeps its value from one call to the next: one
// counting in the final pass counted on from where the first final pass
// left it (61 at the second's first row, 120 at its end).
TEST_F(FinalPassStateTest, ARoutineCountingInTheFinalPassCountsEachRowOnce) {
  const ScriptCase cases[] = {
      {u"PascalScript",
       u"procedure Start(Sender: TObject); begin end;\r\n"
       u"procedure PageStart(Sender: TObject); begin end;\r\n"
       u"procedure MBefore(Sender: TObject);\r\n"
       u"var k: Integer;\r\n"
       u"begin\r\n"
       u"  if Engine.FinalPass then begin k := k + 1; Set('K', k); end;\r\n"
       u"end;\r\n"
       u"procedure Stop(Sender: TObject); begin end;\r\n"
       u"begin end."},
      {u"C++Script",
       u"void Start(TObject Sender) { }\r\n"
       u"void PageStart(TObject Sender) { }\r\n"
       u"void MBefore(TObject Sender) {\r\n"
       u"  int k;\r\n"
       u"  if (Engine.FinalPass) { k = k + 1; Set(\"K\", k); }\r\n"
       u"}\r\n"
       u"void Stop(TObject Sender) { }\r\n"
       u"{ }\r\n"},
      {u"BasicScript",
       u"Sub Start(Sender)\r\nEnd Sub\r\n"
       u"Sub PageStart(Sender)\r\nEnd Sub\r\n"
       u"Sub MBefore(Sender)\r\n"
       u"  Dim k As Integer\r\n"
       u"  If Engine.FinalPass Then\r\n"
       u"    k = k + 1: Report.Variables[\"K\"] = k\r\n"
       u"  End If\r\n"
       u"End Sub\r\n"
       u"Sub Stop(Sender)\r\nEnd Sub\r\n"},
      {u"JScript",
       u"function Start(Sender) { }\r\n"
       u"function PageStart(Sender) { }\r\n"
       u"function MBefore(Sender) {\r\n"
       u"  var k;\r\n"
       u"  if (Engine.FinalPass) {\r\n"
       u"    if (VarToStr(k) == \"\") k = 0;\r\n"
       u"    k = k + 1; Set(\"K\", k);\r\n"
       u"  }\r\n"
       u"}\r\n"
       u"function Stop(Sender) { }\r\n"},
  };
  RunEach(cases, [this] { EXPECT_EQ(Var(u"K"), "60"); });
}

// A Variant that held an object a final pass freed comes back nil, as an
// object variable does: it came back holding the dead object, and the next
// final pass stopped the run with "Access violation" using it. (Basic and
// JScript have no other variables.)
TEST_F(FinalPassStateTest, AVariantHoldingAnObjectFreedInAFinalPassComesBackNil) {
  const ScriptCase cases[] = {
      {u"PascalScript",
       u"var L: Variant;\r\n"
       u"procedure Start(Sender: TObject); begin end;\r\n"
       u"procedure PageStart(Sender: TObject); begin end;\r\n"
       u"procedure MBefore(Sender: TObject);\r\n"
       u"begin\r\n"
       u"  if Engine.FinalPass and (L <> nil) then begin L.Add('row'); L.Free; L := nil; end;\r\n"
       u"end;\r\n"
       u"procedure Stop(Sender: TObject); begin Set('Nil', L = nil); end;\r\n"
       u"begin L := TStringList.Create; end."},
      {u"C++Script",
       u"Variant L;\r\n"
       u"void Start(TObject Sender) { }\r\n"
       u"void PageStart(TObject Sender) { }\r\n"
       u"void MBefore(TObject Sender) {\r\n"
       u"  if (Engine.FinalPass && (L != nil)) { L.Add(\"row\"); delete L; L = nil; }\r\n"
       u"}\r\n"
       u"void Stop(TObject Sender) { Set(\"Nil\", L == nil); }\r\n"
       u"{ L = new TStringList(); }\r\n"},
      {u"BasicScript",
       u"Dim L\r\n"
       u"Sub Start(Sender)\r\nEnd Sub\r\n"
       u"Sub PageStart(Sender)\r\nEnd Sub\r\n"
       u"Sub MBefore(Sender)\r\n"
       u"  If Engine.FinalPass Then\r\n"
       u"    If L <> nil Then\r\n"
       u"      L.Add(\"row\"): L.Free: L = nil\r\n"
       u"    End If\r\n"
       u"  End If\r\n"
       u"End Sub\r\n"
       u"Sub Stop(Sender)\r\n  Report.Variables[\"Nil\"] = (L = nil)\r\nEnd Sub\r\n"
       u"L = TStringList.Create\r\n"},
      {u"JScript",
       u"var L;\r\n"
       u"function Start(Sender) { }\r\n"
       u"function PageStart(Sender) { }\r\n"
       u"function MBefore(Sender) {\r\n"
       u"  if (Engine.FinalPass && (L != nil)) { L.Add(\"row\"); L.Free(); L = nil; }\r\n"
       u"}\r\n"
       u"function Stop(Sender) { Set(\"Nil\", L == nil); }\r\n"
       u"L = TStringList.Create();\r\n"},
  };
  RunEach(cases, [this] { EXPECT_EQ(Var(u"Nil"), "True"); });
}

// An array element that held an object a final pass freed comes back nil
// too (it came back dead: "Access violation").
TEST_F(FinalPassStateTest, AnArrayElementHoldingAnObjectFreedInAFinalPassComesBackNil) {
  const ScriptCase cases[] = {
      {u"PascalScript",
       u"var a: array[0..1, 0..2] of TStringList;\r\n"
       u"procedure Start(Sender: TObject); begin end;\r\n"
       u"procedure PageStart(Sender: TObject); begin end;\r\n"
       u"procedure MBefore(Sender: TObject);\r\n"
       u"begin\r\n"
       u"  if Engine.FinalPass and (a[1, 2] <> nil) then begin a[1, 2].Add('row'); a[1, 2].Free; a[1, 2] := nil; end;\r\n"
       u"end;\r\n"
       u"procedure Stop(Sender: TObject); begin Set('Nil', (a[1, 2] = nil) and (a[0, 1] <> nil)); a[0, 1].Free; end;\r\n"
       u"begin a[0, 1] := TStringList.Create; a[1, 2] := TStringList.Create; end."},
      {u"JScript",
       u"var a[3];\r\n"
       u"function Start(Sender) { }\r\n"
       u"function PageStart(Sender) { }\r\n"
       u"function MBefore(Sender) {\r\n"
       u"  var l = a[2];\r\n"
       u"  if (Engine.FinalPass && (l != nil)) { l.Add(\"row\"); l.Free(); a[2] = nil; }\r\n"
       u"}\r\n"
       u"function Stop(Sender) { Set(\"Nil\", (a[2] == nil) && (a[1] == 7)); }\r\n"
       u"a[1] = 7; a[2] = TStringList.Create();\r\n"},
  };
  RunEach(cases, [this] { EXPECT_EQ(Var(u"Nil"), "True"); });
}

// Values of each kind, changed in the final pass, come back as the first
// final pass found them: a text outside any one code page, a date, Null
// and Empty, arrays of two and three dimensions and a number in a Variant;
// pages counted as they start.
TEST_F(FinalPassStateTest, ValuesOfEachKindComeBack) {
  Run(u"PascalScript",
      u"var s: String; d: TDateTime; u, e, v: Variant; pages: Integer;\r\n"
      u"    a2: array[0..1, 0..2] of Integer; a3: array[0..1, 0..1, 0..1] of String;\r\n"
      u"function NoValue: Variant; begin end;\r\n"
      u"procedure Start(Sender: TObject); begin end;\r\n"
      u"procedure PageStart(Sender: TObject); begin if Engine.FinalPass then pages := pages + 1; end;\r\n"
      u"procedure MBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  if Engine.FinalPass then begin\r\n"
      u"    if VarType(u) = varNull then s := s + '\u00e9\u4e2d\U0001F600';\r\n"
      u"    if VarType(e) = varEmpty then d := d + 1;\r\n"
      u"    v := v + 1; a2[1, 2] := a2[1, 2] + 1; a3[1, 1, 1] := a3[1, 1, 1] + 'x';\r\n"
      u"    u := 1; e := 2;\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"procedure Stop(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  Set('S', s); Set('D', DateToStr(d)); Set('V', v); Set('A2', a2[1, 2]);\r\n"
      u"  Set('A3', Length(a3[1, 1, 1])); Set('Pages', pages);\r\n"
      u"end;\r\n"
      u"begin\r\n"
      u"  s := '\u0416'; d := EncodeDate(2026, 1, 1); u := Null; e := NoValue; v := 0; a2[1, 2] := 5; a3[1, 1, 1] := 'y';\r\n"
      u"end.");
  ASSERT_TRUE(prepared_) << errors_;
  EXPECT_GT(final_passes_, 1);
  EXPECT_EQ(Var(u"S"), "\u0416\u00e9\u4e2d\U0001F600");
  EXPECT_EQ(Var(u"D"), "02.01.2026");
  EXPECT_EQ(Var(u"V"), "60");
  EXPECT_EQ(Var(u"A2"), "65");
  EXPECT_EQ(Var(u"A3"), "61");
  EXPECT_EQ(Var(u"Pages"), std::to_string(pages_->Count()));
}

}  // namespace
}  // namespace report::engine_test
