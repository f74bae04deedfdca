// A double pass whose final pass runs again (texts reading the page count
// grow there): each final pass starts from what the script held before the
// first, so what a script counts in the final pass counts each row once.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/core/scope_exit.h"
#include "tests/report/engine/final_pass_report.h"

namespace report::engine_test {
namespace {

using Values = std::vector<std::pair<platform::String, platform::Variant>>;

class FinalPassScriptTest : public FinalPassReportTest {
 protected:
  // The global variables are those of `values` alone.
  static void FillGlobals(const Values& values) {
    TqvxVariables& globals = qvxGlobalVariables();
    globals.Clear();
    for (const auto& [name, value] : values) {
      TqvxVariable* item = globals.Add();
      item->SetName(name);
      item->SetValue(value);
    }
  }
  // Prepares the report built: the global variables ("name=value,...") at
  // each final pass's start, where `host` then runs.
  std::vector<std::string> GlobalsAtEachFinalPass(const std::function<void()>& host) {
    const TqvxVariables& globals = qvxGlobalVariables();
    std::vector<std::string> starts;
    const auto count_final_passes = report_->OnProgress;
    report_->OnProgress = [&](TqvxReport* sender, TqvxProgressType type, int page) {
      count_final_passes(sender, type, page);
      if (type != ptRunning || page != 1 || !sender->Engine()->FinalPass()) return;
      std::string list;
      for (int i = 0; i < globals.Count(); ++i) {
        list += (i > 0 ? "," : "");
        list += Utf8(globals.ItemAt(i)->Name()) + "=" +
                Utf8(platform::VarToStr(globals.ItemAt(i)->Value()));
      }
      starts.push_back(list);
      if (host) host();
    };
    PrepareBuilt();
    return starts;
  }
  // What the texts named `name` show, page after page.
  std::vector<std::string> Texts(const char16_t* name) const {
    std::vector<std::string> out;
    ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() == name) out.push_back(ShownText(memo));
    });
    return out;
  }
};

using FinalPassAgainTest = FinalPassScriptTest;

// The final pass runs twice (it read 4 pages and made 16): the second
// starts from what the script held before the first, so the summary shows
// 60 for 60 rows (the count went on from the first: 120).
TEST_F(FinalPassAgainTest, AScriptCountingInTheFinalPassCountsEachRowOnce) {
  Build(u"PascalScript",
        u"var n: Integer;\r\n"
        u"procedure MBefore(Sender: TObject);\r\n"
        u"begin\r\n"
        u"  if Engine.FinalPass then n := n + 1;\r\n"
        u"end;\r\n"
        u"begin n := 0; end.",
        true);
  AddTextTo(Band<TqvxReportSummary>(u"S", 300, 20), u"SText", u"[n]", 0, 0, 60, 20);
  Prepare();
  ASSERT_EQ(pages_->Count(), 16);
  EXPECT_EQ(Texts(u"SText"), std::vector<std::string>{"60"});
}

// Globals of each kind and a report variable, counted in the final pass
// only; the report's start and stop run once however many final passes.
TEST_F(FinalPassScriptTest, CountsInTheFinalPassCountOnce) {
  const char16_t* script =
      u"var n, starts, stops: Integer;\r\n"
      u"    s: String;\r\n"
      u"    f: Extended;\r\n"
      u"    a: array[0..1] of Integer;\r\n"
      u"procedure Start(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  starts := starts + 1;\r\n"
      u"end;\r\n"
      u"procedure MBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  if Engine.FinalPass then begin\r\n"
      u"    n := n + 1;\r\n"
      u"    s := s + 'x';\r\n"
      u"    f := f + 0.5;\r\n"
      u"    a[1] := a[1] + 1;\r\n"
      u"    Set('Sum', Get('Sum') + 2);\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"procedure Stop(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  stops := stops + 1;\r\n"
      u"  Set('Rows', n);\r\n"
      u"  Set('Text', Length(s));\r\n"
      u"  Set('Half', f);\r\n"
      u"  Set('Item', a[1]);\r\n"
      u"  Set('Starts', starts);\r\n"
      u"  Set('Stops', stops);\r\n"
      u"end;\r\n"
      u"begin\r\n"
      u"  n := 0; starts := 0; stops := 0; s := ''; f := 0; a[1] := 0;\r\n"
      u"  Set('Sum', 0);\r\n"
      u"end.";
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "final pass run again" : "one final pass");
    Run(u"PascalScript", script, grows);
    if (grows) {
      EXPECT_GT(final_passes_, 1);
    } else {
      EXPECT_EQ(final_passes_, 1);
    }
    EXPECT_EQ(Var(u"Rows"), "60");
    EXPECT_EQ(Var(u"Text"), "60");
    EXPECT_EQ(Var(u"Half"), "30");
    EXPECT_EQ(Var(u"Item"), "60");
    EXPECT_EQ(Var(u"Sum"), "120");
    EXPECT_EQ(Var(u"Starts"), "1");
    EXPECT_EQ(Var(u"Stops"), "1");
  }
}

// An object a final pass frees and sets to nil is nil again in the next
// final pass, not the freed one: the script does not use it again. (The
// frees are counted in a list made before, which no pass puts back.)
TEST_F(FinalPassScriptTest, ObjectFreedInAFinalPassStaysFreed) {
  Run(u"PascalScript",
      u"var L, Frees: TStringList;\r\n"
      u"procedure Start(Sender: TObject);\r\n"
      u"begin\r\n"
      u"end;\r\n"
      u"procedure MBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  if Engine.FinalPass then begin\r\n"
      u"    if L <> nil then begin\r\n"
      u"      L.Add('row');\r\n"
      u"      L.Free;\r\n"
      u"      L := nil;\r\n"
      u"      Frees.Add('freed');\r\n"
      u"    end;\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"procedure Stop(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  Set('Nil', L = nil);\r\n"
      u"  Set('Frees', Frees.Count);\r\n"
      u"  Frees.Free;\r\n"
      u"end;\r\n"
      u"begin\r\n"
      u"  Frees := TStringList.Create;\r\n"
      u"  L := TStringList.Create;\r\n"
      u"end.");
  EXPECT_GT(final_passes_, 1);
  EXPECT_EQ(Var(u"Nil"), "True");
  // Each final pass starts with the list made before the run: the first
  // frees it, the next ones find it gone.
  EXPECT_EQ(Var(u"Frees"), "1");
}

// The process's global variables a final pass writes come back as the
// first final pass found them, those it adds go: each counts the rows once
// (they counted on from the pass thrown away: 120). Those set before the
// run keep what it added to them; one it leaves alone stays.
TEST_F(FinalPassScriptTest, GlobalsWrittenInTheFinalPassCountOnce) {
  TqvxVariables& globals = qvxGlobalVariables();
  const platform::ScopeExit forget([&globals] {
    for (const char16_t* name : {u"FinalRows", u"FinalAdded", u"FinalBefore", u"FinalKept"})
      globals.DeleteVariable(name);
  });
  globals.Set(u"FinalBefore", platform::Variant(5));
  globals.Set(u"FinalKept", platform::Variant(platform::String(u"host")));
  Run(u"PascalScript",
      u"procedure Start(Sender: TObject); begin end;\r\n"
      u"procedure MBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  if Engine.FinalPass then begin\r\n"
      u"    qvxGlobalVariables['FinalRows'] := qvxGlobalVariables['FinalRows'] + 1;\r\n"
      u"    if VarType(qvxGlobalVariables['FinalAdded']) = varNull then qvxGlobalVariables['FinalAdded'] := 0;\r\n"
      u"    qvxGlobalVariables['FinalAdded'] := qvxGlobalVariables['FinalAdded'] + 1;\r\n"
      u"    qvxGlobalVariables['FinalBefore'] := qvxGlobalVariables['FinalBefore'] + 1;\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"procedure Stop(Sender: TObject); begin end;\r\n"
      u"begin qvxGlobalVariables['FinalRows'] := 0; end.");
  EXPECT_GT(final_passes_, 1);
  const auto global = [&globals](const char16_t* name) { return Utf8(platform::VarToStr(globals.Get(name))); };
  EXPECT_EQ(global(u"FinalRows"), "60");
  EXPECT_EQ(global(u"FinalAdded"), "60");
  EXPECT_EQ(global(u"FinalBefore"), "65");
  EXPECT_EQ(global(u"FinalKept"), "host");
}

// Each final pass starts with the global variables the first found, in
// their order, however the one before changed the list: a script clearing
// it (as itself or as a collection), assigning another list to it (as
// itself or as any object), clearing it and setting some again in another
// order, freeing an item, giving one a value or a name (another's too), a
// host loading it, moving an item or deleting from it (the later deletion
// first), adding one it never names or moving one in from another list.
TEST_F(FinalPassScriptTest, GlobalsComeBackWholeAndInOrder) {
  TqvxVariables& globals = qvxGlobalVariables();
  TqvxVariables before;
  before.Assign(&globals);
  const platform::ScopeExit put_back([&globals, &before] { globals.Assign(&before); });
  // The script counts rows in n and changes the list at the last.
  const auto script = [](const char* change) {
    return platform::String(
               u"var n: Integer;\r\n"
               u"    V: TqvxVariables;\r\n"
               u"    C: TCollection;\r\n"
               u"    P: TPersistent;\r\n"
               u"procedure Start(Sender: TObject); begin end;\r\n"
               u"procedure MBefore(Sender: TObject);\r\n"
               u"begin\r\n"
               u"  if Engine.FinalPass then begin\r\n"
               u"    n := n + 1;\r\n"
               u"    if n = 60 then begin\r\n") +
           platform::Utf8ToString(change) +
           u"    end;\r\n"
           u"  end;\r\n"
           u"end;\r\n"
           u"procedure Stop(Sender: TObject); begin end;\r\n"
           u"begin n := 0; end.";
  };
  const Values probe{{u"ProbeStep", platform::Variant(1)}};
  const Values two{{u"ProbeStep", platform::Variant(1)}, {u"Second", platform::Variant(2)}};
  const Values categories{{u" Cat1", platform::Variant::Null()},
                          {u"a", platform::Variant(1)},
                          {u"b", platform::Variant(2)},
                          {u" Cat2", platform::Variant::Null()},
                          {u"c", platform::Variant(3)}};
  platform::TMemoryStream other;
  {
    TqvxVariables list;
    list.Set(u"Other", platform::Variant(2));
    list.SaveToStream(other);
  }
  TqvxVariables elsewhere;
  const std::function<void()> none;
  const struct {
    const char* name;
    const Values& list;
    const char* change;                 // in the script
    const std::function<void()>& host;  // at each final pass's start
    const char* each_start;             // the list at each final pass's start
  } cases[] = {
      {"Clear", probe, "qvxGlobalVariables.Clear;", none, "ProbeStep=1"},
      {"Clear as a collection", two, "C := qvxGlobalVariables; C.Clear;", none, "ProbeStep=1,Second=2"},
      {"Assign", probe, "V := TqvxVariables.Create; V['Other'] := 2; qvxGlobalVariables.Assign(V); V.Free;", none,
       "ProbeStep=1"},
      {"Assign as any object", two,
       "V := TqvxVariables.Create; V['Other'] := 2; P := qvxGlobalVariables; P.Assign(V); V.Free;", none,
       "ProbeStep=1,Second=2"},
      {"Clear and set again", categories,
       "qvxGlobalVariables.Clear; qvxGlobalVariables['c'] := 9; qvxGlobalVariables['a'] := 8;", none,
       " Cat1=,a=1,b=2, Cat2=,c=3"},
      {"an item freed", two, "qvxGlobalVariables.Items[0].Free;", none, "ProbeStep=1,Second=2"},
      {"an item's value", two, "TqvxVariable(qvxGlobalVariables.Items[0]).Value := 7;", none, "ProbeStep=1,Second=2"},
      {"an item's name", two, "TqvxVariable(qvxGlobalVariables.Items[0]).Name := 'Renamed';", none,
       "ProbeStep=1,Second=2"},
      {"rename",
       probe,
       "V := TqvxVariables.Create; V['Other'] := 2; qvxGlobalVariables.Items[0].Assign(V.Items[0]); V.Free;",
       none,
       "ProbeStep=1"},
      {"renamed as another", two, "qvxGlobalVariables.Items[1].Assign(qvxGlobalVariables.Items[0]);", none,
       "ProbeStep=1,Second=2"},
      {"LoadFromStream", probe, "",
       [&] {
         other.SetPosition(0);
         globals.LoadFromStream(other);
       },
       "ProbeStep=1"},
      {"moved", two, "", [&globals] { globals.ItemAt(1)->SetIndex(0); }, "ProbeStep=1,Second=2"},
      {"deletions", categories, "",
       [&globals] {
         globals.DeleteVariable(u"b");
         globals.DeleteVariable(u"a");
       },
       " Cat1=,a=1,b=2, Cat2=,c=3"},
      {"an item added, never named", two, "", [&globals] { globals.Add(); }, "ProbeStep=1,Second=2"},
      {"an item moved in", two, "",
       [&globals, &elsewhere] {
         TqvxVariable* item = elsewhere.Add();
         item->SetName(u"MovedIn");
         item->SetCollection(&globals);
       },
       "ProbeStep=1,Second=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillGlobals(c.list);
    Build(u"PascalScript", script(c.change).c_str(), true);
    const std::vector<std::string> starts = GlobalsAtEachFinalPass(c.host);
    ASSERT_TRUE(prepared_) << errors_;
    EXPECT_GT(final_passes_, 1);
    EXPECT_EQ(starts, std::vector<std::string>(static_cast<size_t>(final_passes_), c.each_start));
  }
}

// The same in each language with classes and items: an item freed, given
// a value through a variable of its class, or renamed (as another, or two
// trading names) while the script holds it. The item held comes back as
// itself in its place, so the script's variable holds it still.
TEST_F(FinalPassScriptTest, GlobalsAnItemWritesComeBackInEachLanguage) {
  TqvxVariables& globals = qvxGlobalVariables();
  TqvxVariables before;
  before.Assign(&globals);
  const platform::ScopeExit put_back([&globals, &before] { globals.Assign(&before); });
  // V holds the second item from before the final passes; the report's
  // stop notes its name ("nil" when it is gone).
  const auto script = [](const char16_t* language, const char16_t* change) {
    const platform::String l(language);
    if (l == u"PascalScript") {
      return u"var n: Integer;\r\n    V: TqvxVariable;\r\nprocedure Start(Sender: TObject); begin end;\r\n"
             u"procedure MBefore(Sender: TObject);\r\nbegin\r\n"
             u"  if Engine.FinalPass then begin n := n + 1; if n = 60 then begin " +
             platform::String(change) +
             u" end; end;\r\nend;\r\n"
             u"procedure Stop(Sender: TObject);\r\n"
             u"begin if V <> nil then Set('Held', V.Name) else Set('Held', 'nil'); end;\r\n"
             u"begin n := 0; V := TqvxVariable(qvxGlobalVariables.Items[1]); end.";
    }
    if (l == u"C++Script") {
      return u"int n;\r\nTqvxVariable V;\r\nvoid Start(TObject Sender) { }\r\nvoid MBefore(TObject Sender) {\r\n"
             u"  if (Engine.FinalPass) { n = n + 1; if (n == 60) { " +
             platform::String(change) +
             u" } }\r\n}\r\n"
             u"void Stop(TObject Sender) { if (V != nil) Set(\"Held\", V.Name); else Set(\"Held\", \"nil\"); }\r\n"
             u"{ n = 0; V = TqvxVariable(qvxGlobalVariables.Items[1]); }\r\n";
    }
    if (l == u"JScript") {
      return u"var n, V;\r\nfunction Start(Sender) { }\r\nfunction MBefore(Sender) {\r\n"
             u"  if (Engine.FinalPass) { n = n + 1; if (n == 60) { " +
             platform::String(change) +
             u" } }\r\n}\r\n"
             u"function Stop(Sender) { if (V != nil) Set(\"Held\", V.Name); else Set(\"Held\", \"nil\"); }\r\n"
             u"n = 0; V = qvxGlobalVariables.Items[1];\r\n";
    }
    return u"Dim n\r\nDim V\r\nSub Start(Sender)\r\nEnd Sub\r\nSub MBefore(Sender)\r\n"
           u"  If Engine.FinalPass Then\r\n    n = n + 1\r\n    If n = 60 Then\r\n      " +
           platform::String(change) +
           u"\r\n    End If\r\n  End If\r\nEnd Sub\r\n"
           u"Sub Stop(Sender)\r\n"
           u"  If V <> nil Then\r\n    Report.Variables[\"Held\"] = V.Name\r\n"
           u"  Else\r\n    Report.Variables[\"Held\"] = \"nil\"\r\n  End If\r\nEnd Sub\r\n"
           u"n = 0\r\nV = qvxGlobalVariables.Items[1]\r\n";
  };
  const struct {
    ScriptCase script;
    const char* held;  // the name of the item held, at the end
  } cases[] = {
      {{u"C++Script", u"delete qvxGlobalVariables.Items[0];"}, "Second"},
      {{u"C++Script", u"TqvxVariable(qvxGlobalVariables.Items[0]).Value = 7;"}, "Second"},
      {{u"JScript", u"qvxGlobalVariables.Items[0].Free();"}, "Second"},
      {{u"BasicScript", u"qvxGlobalVariables.Items[0].Free"}, "Second"},
      {{u"PascalScript", u"V.Value := 7;"}, "Second"},
      {{u"PascalScript", u"V.Name := 'Renamed';"}, "Renamed"},
      {{u"PascalScript", u"V.Name := ' Cat3';"}, " Cat3"},
      {{u"PascalScript", u"V.Name := 'ProbeStep';"}, "ProbeStep"},
      {{u"PascalScript", u"TqvxVariable(qvxGlobalVariables.Items[0]).Name := 'Second'; V.Name := 'ProbeStep';"},
       "ProbeStep"},
      {{u"C++Script", u"V.Name = \"Renamed\";"}, "Renamed"},
      {{u"JScript", u"V.Name = \"Renamed\";"}, "Renamed"},
      {{u"BasicScript", u"V.Name = \"Renamed\""}, "Renamed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.script.language) + " " + Utf8(c.script.text));
    FillGlobals({{u"ProbeStep", platform::Variant(1)}, {u"Second", platform::Variant(2)}});
    const TqvxVariable* held = globals.ItemAt(1);
    Build(c.script.language, script(c.script.language, c.script.text).c_str(), true);
    const std::vector<std::string> starts =
        GlobalsAtEachFinalPass([&globals, held] { EXPECT_EQ(globals.ItemAt(1), held); });
    ASSERT_TRUE(prepared_) << errors_;
    EXPECT_GT(final_passes_, 1);
    EXPECT_EQ(starts, std::vector<std::string>(static_cast<size_t>(final_passes_), "ProbeStep=1,Second=2"));
    EXPECT_EQ(Var(u"Held"), c.held);
  }
}

// A report variable the script holds comes back as itself, left alone or
// written (it was made anew each time: the script's variable came back nil).
TEST_F(FinalPassScriptTest, AReportVariableHeldComesBackAsItself) {
  const auto script = [](const char* change) {
    return platform::String(
               u"var n: Integer;\r\n"
               u"    V: TqvxVariable;\r\n"
               u"procedure Start(Sender: TObject); begin end;\r\n"
               u"procedure MBefore(Sender: TObject);\r\n"
               u"begin\r\n"
               u"  if Engine.FinalPass then begin n := n + 1; if n = 60 then begin ") +
           platform::Utf8ToString(change) +
           u" end; end;\r\n"
           u"end;\r\n"
           u"procedure Stop(Sender: TObject);\r\n"
           u"begin if V <> nil then Set('Held', V.Name) else Set('Held', 'nil'); end;\r\n"
           u"begin n := 0; Set('First', 1); Set('Second', 2); V := TqvxVariable(Report.Variables.Items[1]); end.";
  };
  const struct {
    const char* change;
    const char* held;  // the name of the item held, at the end
  } cases[] = {
      {"", "Second"},
      {"V.Value := 7;", "Second"},
      {"V.Name := 'Renamed';", "Renamed"},
      {"TqvxVariable(Report.Variables.Items[0]).Name := 'Second'; V.Name := 'First';", "First"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    Build(u"PascalScript", script(c.change).c_str(), true);
    const TqvxVariable* held = nullptr;
    const std::vector<std::string> starts = GlobalsAtEachFinalPass([this, &held] {
      const TqvxVariable* item = report_->Variables()->ItemAt(1);
      if (held == nullptr) held = item;
      EXPECT_EQ(item, held);
      EXPECT_EQ(Var(u"Second"), "2");
    });
    ASSERT_TRUE(prepared_) << errors_;
    EXPECT_GT(final_passes_, 1);
    EXPECT_EQ(Var(u"Held"), c.held);
  }
}

// Each global variable comes back with its value of each kind (null, a
// text with quotes and characters of no code page, a date, integers past
// 32 bits, a fraction, a boolean) and its place, after a host writes them
// all, swaps two, renames one and moves one out to a list it then frees.
TEST_F(FinalPassScriptTest, GlobalsOfEachKindComeBackWithTheirPlaces) {
  TqvxVariables& globals = qvxGlobalVariables();
  TqvxVariables before;
  before.Assign(&globals);
  const platform::ScopeExit put_back([&globals, &before] { globals.Assign(&before); });
  const Values kinds{{u"Nothing", platform::Variant::Null()},
                     {u"Quoted", platform::Variant(platform::String(u"it's \"q\" \u0416\u4E2D\U0001F600 \r\n"))},
                     {u"Day", platform::Variant::FromDate(46000.25)},
                     {u"Big", platform::Variant(int64_t{9007199254740993})},
                     {u"Least", platform::Variant(std::numeric_limits<int64_t>::min())},
                     {u"Part", platform::Variant(0.1)},
                     {u"Yes", platform::Variant(true)}};
  FillGlobals(kinds);
  std::vector<int> types;
  for (const auto& [name, value] : kinds) types.push_back(value.VarType());
  Build(u"PascalScript",
        u"procedure Start(Sender: TObject); begin end;\r\n"
        u"procedure MBefore(Sender: TObject); begin end;\r\n"
        u"procedure Stop(Sender: TObject); begin end;\r\n"
        u"begin end.",
        true);
  int starts = 0;
  GlobalsAtEachFinalPass([&] {
    ++starts;
    ASSERT_EQ(globals.Count(), static_cast<int>(kinds.size()));
    for (size_t i = 0; i < kinds.size(); ++i) {
      SCOPED_TRACE(Utf8(kinds[i].first));
      const TqvxVariable* item = globals.ItemAt(static_cast<int>(i));
      EXPECT_EQ(Utf8(item->Name()), Utf8(kinds[i].first));
      EXPECT_EQ(item->Value().VarType(), types[i]);
      EXPECT_TRUE(item->Value().VarType() == platform::varNull || platform::VarSameValue(item->Value(), kinds[i].second));
    }
    for (int i = 0; i < globals.Count(); ++i) globals.ItemAt(i)->SetValue(platform::Variant(0));
    globals.ItemAt(1)->SetIndex(3);
    globals.ItemAt(0)->SetName(u"Quoted");
    TqvxVariables gone;
    globals.ItemAt(2)->SetCollection(&gone);
  });
  ASSERT_TRUE(prepared_) << errors_;
  EXPECT_EQ(starts, final_passes_);
  EXPECT_GT(final_passes_, 1);
}

// A script in each language holding an item of each list, renaming both
// in the final pass: each comes back as itself, so both variables hold
// their items still.
TEST_F(FinalPassScriptTest, ItemsOfBothListsHeldComeBackInEachLanguage) {
  TqvxVariables& globals = qvxGlobalVariables();
  TqvxVariables before;
  before.Assign(&globals);
  const platform::ScopeExit put_back([&globals, &before] { globals.Assign(&before); });
  const ScriptCase cases[] = {
      {u"PascalScript",
       u"var n: Integer;\r\n    V, W: TqvxVariable;\r\nprocedure Start(Sender: TObject); begin end;\r\n"
       u"procedure MBefore(Sender: TObject);\r\nbegin\r\n"
       u"  if Engine.FinalPass then begin n := n + 1;\r\n"
       u"    if n = 60 then begin V.Name := 'GRenamed'; W.Name := 'RRenamed'; end; end;\r\nend;\r\n"
       u"procedure Stop(Sender: TObject);\r\n"
       u"begin if (V <> nil) and (W <> nil) then Set('Held', V.Name + '/' + W.Name) else Set('Held', 'nil'); end;\r\n"
       u"begin n := 0; V := TqvxVariable(qvxGlobalVariables.Items[1]); "
       u"W := TqvxVariable(Report.Variables.Items[1]); end."},
      {u"C++Script",
       u"int n;\r\nTqvxVariable V, W;\r\nvoid Start(TObject Sender) { }\r\nvoid MBefore(TObject Sender) {\r\n"
       u"  if (Engine.FinalPass) { n = n + 1; if (n == 60) { V.Name = \"GRenamed\"; W.Name = \"RRenamed\"; } }\r\n}\r\n"
       u"void Stop(TObject Sender) { if ((V != nil) && (W != nil)) Set(\"Held\", V.Name + \"/\" + W.Name); "
       u"else Set(\"Held\", \"nil\"); }\r\n"
       u"{ n = 0; V = TqvxVariable(qvxGlobalVariables.Items[1]); W = TqvxVariable(Report.Variables.Items[1]); }\r\n"},
      {u"JScript",
       u"var n, V, W;\r\nfunction Start(Sender) { }\r\nfunction MBefore(Sender) {\r\n"
       u"  if (Engine.FinalPass) { n = n + 1; if (n == 60) { V.Name = \"GRenamed\"; W.Name = \"RRenamed\"; } }\r\n}\r\n"
       u"function Stop(Sender) { if ((V != nil) && (W != nil)) Set(\"Held\", V.Name + \"/\" + W.Name); "
       u"else Set(\"Held\", \"nil\"); }\r\n"
       u"n = 0; V = qvxGlobalVariables.Items[1]; W = Report.Variables.Items[1];\r\n"},
      {u"BasicScript",
       u"Dim n\r\nDim V\r\nDim W\r\nSub Start(Sender)\r\nEnd Sub\r\nSub MBefore(Sender)\r\n"
       u"  If Engine.FinalPass Then\r\n    n = n + 1\r\n    If n = 60 Then\r\n"
       u"      V.Name = \"GRenamed\"\r\n      W.Name = \"RRenamed\"\r\n    End If\r\n  End If\r\nEnd Sub\r\n"
       u"Sub Stop(Sender)\r\n"
       u"  If V <> nil Then\r\n    Report.Variables[\"Held\"] = V.Name + \"/\" + W.Name\r\n"
       u"  Else\r\n    Report.Variables[\"Held\"] = \"nil\"\r\n  End If\r\nEnd Sub\r\n"
       u"n = 0\r\nV = qvxGlobalVariables.Items[1]\r\nW = Report.Variables.Items[1]\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.language));
    FillGlobals({{u"ProbeStep", platform::Variant(1)}, {u"Second", platform::Variant(2)}});
    Build(c.language, c.text, true);
    report_->Variables()->Set(u"First", platform::Variant(1));
    report_->Variables()->Set(u"Second", platform::Variant(2));
    const TqvxVariable* global = globals.ItemAt(1);
    const TqvxVariable* variable = report_->Variables()->ItemAt(1);
    const std::vector<std::string> starts = GlobalsAtEachFinalPass([&] {
      EXPECT_EQ(globals.ItemAt(1), global);
      EXPECT_EQ(report_->Variables()->ItemAt(1), variable);
      EXPECT_EQ(Var(u"Second"), "2");
    });
    ASSERT_TRUE(prepared_) << errors_;
    EXPECT_GT(final_passes_, 1);
    EXPECT_EQ(starts, std::vector<std::string>(static_cast<size_t>(final_passes_), "ProbeStep=1,Second=2"));
    EXPECT_EQ(Var(u"Held"), "GRenamed/RRenamed");
  }
}

// What another report's run, started meanwhile, writes to the global
// variables stays: the count has each of its runs.
TEST_F(FinalPassScriptTest, GlobalsAnotherReportWritesStay) {
  TqvxVariables& globals = qvxGlobalVariables();
  const platform::ScopeExit forget([&globals] { globals.DeleteVariable(u"FinalOther"); });
  globals.Set(u"FinalOther", platform::Variant(0));
  TqvxPreviewPages* other_pages = nullptr;
  const std::unique_ptr<TqvxReport> other = NewTestReport(other_pages);
  PaperWithoutMargins(new TqvxReportPage(other.get()), u"Page1", 100, 100);
  other->ScriptText()->SetText(
      u"begin qvxGlobalVariables['FinalOther'] := qvxGlobalVariables['FinalOther'] + 1; end.");
  Build(u"PascalScript",
        u"procedure Start(Sender: TObject); begin end;\r\n"
        u"procedure MBefore(Sender: TObject); begin end;\r\n"
        u"procedure Stop(Sender: TObject); begin end;\r\n"
        u"begin end.",
        true);
  int others = 0;
  const auto count_final_passes = report_->OnProgress;
  report_->OnProgress = [&](TqvxReport* sender, TqvxProgressType type, int page) {
    count_final_passes(sender, type, page);
    if (type != ptRunning || !sender->Engine()->FinalPass()) return;
    EXPECT_TRUE(other->PrepareReport());
    ++others;
  };
  PrepareBuilt();
  ASSERT_TRUE(prepared_) << errors_;
  EXPECT_GT(final_passes_, 1);
  EXPECT_EQ(Utf8(platform::VarToStr(globals.Get(u"FinalOther"))), std::to_string(others));
}

// An object the script makes in a final pass thrown away stays alive and
// keeps what it holds when the variable that held it goes back to nil: a
// list made before may hold it two lists deep (it was freed while held
// so). Nothing frees it when the report ends or goes either.
TEST_F(FinalPassScriptTest, ObjectsMadeInAFinalPassThrownAwayStayAlive) {
  Run(u"PascalScript",
      u"var H, Mid, Kept, Made: TStringList;\r\n"
      u"    V: Variant;\r\n"
      u"procedure Start(Sender: TObject); begin end;\r\n"
      u"procedure MBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  if Engine.FinalPass and (H = nil) then begin\r\n"
      u"    H := TStringList.Create;\r\n"
      u"    H.Add('made');\r\n"
      u"    V := H;\r\n"
      u"    Made.Add(VarToStr(V));\r\n"
      u"    Mid := TStringList.Create;\r\n"
      u"    Mid.AddObject('h', H);\r\n"
      u"    Kept.AddObject('mid', Mid);\r\n"
      u"    Mid := nil;\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"procedure Stop(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  Set('Made', Made.CommaText);\r\n"
      u"  V := Kept;\r\n"
      u"  Set('Kept', VarToStr(V));\r\n"
      u"  Made.Free;\r\n"
      u"end;\r\n"
      u"begin\r\n"
      u"  Made := TStringList.Create;\r\n"
      u"  Kept := TStringList.Create;\r\n"
      u"end.");
  ASSERT_GT(final_passes_, 1);
  // The handles of the lists H, one a pass.
  std::vector<int32_t> made;
  std::istringstream handles(Var(u"Made"));
  for (std::string handle; std::getline(handles, handle, ',');) made.push_back(std::stoi(handle));
  auto* kept = dynamic_cast<platform::TStrings*>(platform::ObjectFromHandle(std::stoi(Var(u"Kept"))));
  ASSERT_NE(kept, nullptr);
  const platform::ScopeExit free_made([&made, kept] {
    for (const int32_t handle : made) {
      if (platform::TObject* h = platform::ObjectFromHandle(handle)) h->Free();
    }
    for (int i = 0; i < kept->Count(); ++i) kept->Objects(i)->Free();
    kept->Free();
  });
  report_.reset();
  ASSERT_EQ(made.size(), static_cast<size_t>(final_passes_));
  ASSERT_EQ(kept->Count(), final_passes_);
  for (int i = 0; i < kept->Count(); ++i) {
    SCOPED_TRACE(i);
    auto* h = dynamic_cast<platform::TStrings*>(platform::ObjectFromHandle(made[i]));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dynamic_cast<platform::TStrings*>(kept->Objects(i))->Objects(0), h);
    ASSERT_EQ(h->Count(), 1);
    EXPECT_EQ(Utf8(h->Strings(0)), "made");
  }
}

}  // namespace
}  // namespace report::engine_test
