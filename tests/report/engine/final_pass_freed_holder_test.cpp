// A global or report variable that held an object when the final passes
// began, whose object a final pass freed and set nil: the next final pass
// finds the variable holding the freed object's handle again (a handle and
// an integer are not told apart, so putting it back cannot make it nil).
// Handles are never issued twice, so it names no object: using it stops
// the run with the error a value naming no object gives (freeing it
// again through a typed variable does nothing), and no freed memory is
// touched.
#include <gtest/gtest.h>

#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "script/variables.h"
#include "tests/report/engine/final_pass_report.h"

namespace report::engine_test {
namespace {

class FinalPassFreedHolderTest : public FinalPassReportTest {};

// The script in `language`: the holder (HELD) gets a list before the run;
// the last row of the first final pass frees it and sets the holder nil;
// the first row of each later final pass reads the holder into L (a
// TStringList when `typed`, else a Variant) and does USE with it, then sets
// After. The frees are counted in the host's list ProbeFrees, which no
// pass puts back.
platform::String Script(const platform::String& language, bool typed) {
  if (language == u"PascalScript") {
    return platform::String(typed ? u"var L: TStringList;\r\n" : u"var L: Variant;\r\n") +
           u"var n: Integer; Frees: Variant;\r\n"
           u"procedure Start(Sender: TObject); begin end;\r\n"
           u"procedure MBefore(Sender: TObject);\r\n"
           u"begin\r\n"
           u"  if Engine.FinalPass then begin\r\n"
           u"    n := n + 1;\r\n"
           u"    L := HELD;\r\n"
           u"    if (n = 1) and (Frees.Count > 0) then begin USE; Set('After', 'yes'); end;\r\n"
           u"    if (n = 60) and (Frees.Count = 0) then begin L.Free; HELD := nil; Frees.Add('freed'); end;\r\n"
           u"  end;\r\n"
           u"end;\r\n"
           u"procedure Stop(Sender: TObject); begin end;\r\n"
           u"begin n := 0; Frees := qvxGlobalVariables['ProbeFrees']; HELD := TStringList.Create; end.";
  }
  if (language == u"C++Script") {
    return u"int n; Variant L; Variant Frees;\r\n"
           u"void Start(TObject Sender) { }\r\n"
           u"void MBefore(TObject Sender) {\r\n"
           u"  if (Engine.FinalPass) {\r\n"
           u"    n = n + 1;\r\n"
           u"    L = HELD;\r\n"
           u"    if ((n == 1) && (Frees.Count > 0)) { USE; Set(\"After\", \"yes\"); }\r\n"
           u"    if ((n == 60) && (Frees.Count == 0)) { delete L; HELD = nil; Frees.Add(\"freed\"); }\r\n"
           u"  }\r\n"
           u"}\r\n"
           u"void Stop(TObject Sender) { }\r\n"
           u"{ n = 0; Frees = qvxGlobalVariables[\"ProbeFrees\"]; HELD = new TStringList(); }\r\n";
  }
  if (language == u"JScript") {
    return u"var n, L, Frees;\r\n"
           u"function Start(Sender) { }\r\n"
           u"function MBefore(Sender) {\r\n"
           u"  if (Engine.FinalPass) {\r\n"
           u"    n = n + 1;\r\n"
           u"    L = HELD;\r\n"
           u"    if ((n == 1) && (Frees.Count > 0)) { USE; Set(\"After\", \"yes\"); }\r\n"
           u"    if ((n == 60) && (Frees.Count == 0)) { L.Free(); HELD = nil; Frees.Add(\"freed\"); }\r\n"
           u"  }\r\n"
           u"}\r\n"
           u"function Stop(Sender) { }\r\n"
           u"n = 0; Frees = qvxGlobalVariables[\"ProbeFrees\"]; HELD = TStringList.Create();\r\n";
  }
  return u"Dim n\r\nDim L\r\nDim Frees\r\n"
         u"Sub Start(Sender)\r\nEnd Sub\r\n"
         u"Sub MBefore(Sender)\r\n"
         u"  If Engine.FinalPass Then\r\n"
         u"    n = n + 1\r\n"
         u"    L = HELD\r\n"
         u"    If (n = 1) And (Frees.Count > 0) Then\r\n"
         u"      USE\r\n"
         u"      Report.Variables[\"After\"] = \"yes\"\r\n"
         u"    End If\r\n"
         u"    If (n = 60) And (Frees.Count = 0) Then\r\n"
         u"      L.Free: HELD = nil: Frees.Add(\"freed\")\r\n"
         u"    End If\r\n"
         u"  End If\r\n"
         u"End Sub\r\n"
         u"Sub Stop(Sender)\r\nEnd Sub\r\n"
         u"n = 0\r\nFrees = qvxGlobalVariables[\"ProbeFrees\"]\r\nHELD = TStringList.Create\r\n";
}

TEST_F(FinalPassFreedHolderTest, AVariableHoldingAnObjectAFinalPassFreedNamesNoObjectAfter) {
  TqvxVariables& globals = qvxGlobalVariables();
  platform::TStringList frees;
  const platform::ScopeExit forget([&globals] {
    globals.DeleteVariable(u"ProbeFrees");
    globals.DeleteVariable(u"Held");
  });
  const struct {
    const char16_t* language;
    bool typed;
    const char16_t* use;
    const char* error;  // the run's error; none: the script goes on
    const char* count;  // the report's variable Count the use sets
  } uses[] = {
      // The holder set nil reads as not nil, but as no list.
      {u"PascalScript", false, u"Set('Count', L <> nil)", "", "True"},
      {u"PascalScript", false, u"Set('Count', L is TStringList)", "", "False"},
      {u"PascalScript", false, u"Set('Count', L.Count)", "Undeclared identifier: 'Count'", ""},
      {u"PascalScript", false, u"L.Add('again')", "Undeclared identifier: 'Add'", ""},
      {u"PascalScript", false, u"L.Free", "Undeclared identifier: 'Free'", ""},
      {u"PascalScript", true, u"Set('Count', L.Count)", "Access violation", ""},
      {u"PascalScript", true, u"L.Add('again')", "Access violation", ""},
      {u"PascalScript", true, u"L.Free", "", ""},
      {u"JScript", false, u"Set(\"Count\", L.Count)", "Undeclared identifier: 'Count'", ""},
      {u"JScript", false, u"L.Add(\"again\")", "Undeclared identifier: 'Add'", ""},
      {u"JScript", false, u"L.Free()", "Undeclared identifier: 'Free'", ""},
      {u"BasicScript", false, u"Report.Variables[\"Count\"] = L.Count", "Undeclared identifier: 'Count'", ""},
      {u"BasicScript", false, u"L.Add(\"again\")", "Undeclared identifier: 'Add'", ""},
      {u"BasicScript", false, u"L.Free", "Undeclared identifier: 'Free'", ""},
      {u"C++Script", false, u"Set(\"Count\", L.Count)", "Undeclared identifier: 'Count'", ""},
      {u"C++Script", false, u"L.Add(\"again\")", "Undeclared identifier: 'Add'", ""},
      {u"C++Script", false, u"delete L", "", ""},
  };
  for (const bool global : {true, false}) {
    for (const auto& u : uses) {
      const platform::String language = u.language;
      const platform::String quote = language == u"PascalScript" ? u"'" : u"\"";
      const platform::String held =
          (global ? platform::String(u"qvxGlobalVariables[") : platform::String(u"Report.Variables[")) + quote +
          u"Held" + quote + u"]";
      SCOPED_TRACE(Utf8(held) + " " + Utf8(language) + (u.typed ? " typed " : " ") + Utf8(u.use));
      frees.Clear();
      globals.Set(u"ProbeFrees", script::qsObjectToVariant(&frees));
      const platform::String with_held =
          platform::StringReplace(Script(language, u.typed), u"HELD", held, platform::rfReplaceAll);
      const platform::String text = platform::StringReplace(with_held, u"USE", u.use, platform::rfReplaceAll);
      Build(u.language, text.c_str(), true);
      PrepareBuilt();
      EXPECT_EQ(frees.Count(), 1);
      EXPECT_GT(final_passes_, 1);
      if (*u.error == '\0') {
        EXPECT_TRUE(prepared_) << errors_;
        EXPECT_EQ(Var(u"After"), "yes");
        EXPECT_EQ(Var(u"Count"), u.count);
      } else {
        EXPECT_FALSE(prepared_);
        EXPECT_NE(errors_.find(u.error), std::string::npos) << errors_;
      }
    }
  }
}

}  // namespace
}  // namespace report::engine_test
