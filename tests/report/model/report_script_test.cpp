// Report values and scripts: expressions and variables evaluated in the
// report's context, the value resolver's order, error texts, and a report
// script in each of the four languages reading and writing object
// properties.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/classes/ini_files.h"
#include "platform/classes/registry.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/expression_cache.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report_options.h"
#include "report/model/styles.h"
#include "report/model/variables.h"
#include "script/script.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

class ReportScript : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestObjects();
    FormatSettings() = DefaultFormatSettings();
    report_ = std::make_unique<TqvxReport>(nullptr);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page = new TqvxReportPage(report_.get());
    page->SetName(u"Page1");
    auto* band = new TqvxMasterData(page);
    band->SetName(u"MasterData1");
    memo_ = new TqvxMemoView(band);
    memo_->SetName(u"Memo1");
    memo_->SetBounds(10, 5, 100, 20);
    rows_ = new TqvxUserDataSet(report_.get());
    rows_->SetName(u"Rows");
    rows_->SetUserName(u"Rows");
    static auto values = [](const String& field, Variant& value) {
      if (field == u"Amount") value = Variant(12.5);
      if (field == u"Note") value = Variant::Null();
    };
    rows_->OnGetValue = TqvxGetValueEvent::Of(&values);
    report_->DataSets()->Add(rows_);
  }
  Variant Calc(const String& expr) { return report_->Calc(expr); }

  std::unique_ptr<TqvxReport> report_;
  TqvxMemoView* memo_ = nullptr;
  TqvxUserDataSet* rows_ = nullptr;
};

TEST_F(ReportScript, ExpressionsAndVariablesInTheReportContext) {
  TqvxVariables& vars = *report_->Variables();
  vars.Add()->SetName(u" Totals");
  vars.AddVariable(u"Totals", u"Six", Variant(String(u"2*3")));
  vars.AddVariable(u"Totals", u"Nested", Variant(String(u"Get('Six') + 1")));
  vars.AddVariable(u"Totals", u"Lines", Variant(String(u"a\r\nb")));
  vars.AddVariable(u"Totals", u"Plain", Variant(42));
  qvxGlobalVariables().Set(u"GlobalText", Variant(String(u"2*3")));
  report_->OnGetValue = [](const String& name, Variant& value) {
    if (name == u"Month") value = Variant(String(u"јануари"));
    if (name == u"Nothing") value = Variant::Null();  // Null is an answer
  };
  ASSERT_TRUE(report_->PrepareScript()) << StringToUtf8(report_->Errors()->Text());
  struct Case {
    const char16_t* expr;
    const char16_t* expected;  // the value's text
  } cases[] = {
      {u"'ден ' + 'и ноќ'", u"ден и ноќ"},         // strings keep Cyrillic
      {u"1 + 2 * 3", u"7"},                         // numbers
      {u"7 / 2", u"3,5"},                           // the decimal comma of the locale
      {u"EncodeDate(2024, 2, 29) + 1", u"01.03.2024"},  // dates
      {u"Six", u"6"},                               // a variable holding an expression
      {u"Nested", u"7"},                            // a variable naming another one
      {u"Get('Six') * 2", u"12"},                   // variables inside an expression
      {u"Lines", u"a\r\nb"},                        // a line break: the text itself
      {u"Plain", u"42"},
      {u"GlobalText", u"2*3"},                      // global variables are never evaluated
      {u"Rows.\"Amount\"", u"12,5"},                // a dataset field
      {u"Get('Rows.\"Amount\"') * 2", u"25"},
      {u"Rows.\"Note\"", u"0"},                     // ConvertNulls: a numeric Null is 0
      {u"Month", u"јануари"},                       // a host value
      {u"Page#", u"1"},                             // system variables need no compiling
      {u"Memo1.Left + Memo1.Width", u"110"},        // object properties
      {u"IIF(Get('Six') = 6, 'yes', 1 / 0)", u"yes"},  // only the chosen branch runs
      {u"IIF(1 = 2, 'yes', 1 / 0)", u""},              // a failing branch gives no error
      {u"Get('Six')", u"6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.expr));
    EXPECT_EQ(VarToStr(Calc(c.expr)), c.expected);
  }
  EXPECT_EQ(Calc(u"Nothing").VarType(), varNull);
  // Each distinct text is compiled once; letter case does not matter.
  EXPECT_NE(report_->ExpressionCache()->Script()->FindLocal(u"qv3f0"), nullptr);
  const int before = report_->ExpressionCache()->Script()->Count();
  EXPECT_EQ(VarToStr(Calc(u"1 + 2 * 3")), u"7");
  EXPECT_EQ(report_->ExpressionCache()->Script()->Count(), before);
  report_->EngineOptions()->SetConvertNulls(false);
  EXPECT_EQ(Calc(u"Rows.\"Note\"").VarType(), varNull);
}

// alias."field" names a field only as the whole text: the alias in any
// letter case, a field name with blanks and dots; a quote before the
// closing one means an expression follows (a field inside an expression
// is written <alias."field">).
TEST_F(ReportScript, AFieldReferenceIsTheWholeText) {
  struct Case {
    const char16_t* text;
    const char16_t* field;  // "" when the text names no field
  } cases[] = {
      {u"Rows.\"Amount\"", u"Amount"},
      {u"rows.\"Amount\"", u"Amount"},
      {u"Rows.\"Net amount.eur\"", u"Net amount.eur"},
      {u"Rows.\"\"", u""},
      {u"Rows.\"", u""},
      {u"Rows.Amount", u""},
      {u"Nobody.\"Amount\"", u""},
      {u"Rows.\"Amount\" > 25", u""},
      {u"Rows.\"Amount\" + Rows.\"Amount\"", u""},
      {u"Rows.\"Amount\" ", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    TqvxDataSet* data_set = nullptr;
    String field = u"x";
    report_->GetDatasetAndField(c.text, data_set, field);
    EXPECT_EQ(field, c.field);
    EXPECT_TRUE(field.empty() || data_set == rows_);
  }
  ASSERT_TRUE(report_->PrepareScript());
  EXPECT_EQ(VarToStr(Calc(u"<Rows.\"Amount\"> > 10")), u"True");
  EXPECT_THROW((void)Calc(u"Rows.\"Amount\" > 10"), Exception);
}

TEST_F(ReportScript, ErrorsNameTheObjectAndLandInErrors) {
  ASSERT_TRUE(report_->PrepareScript());
  report_->SetCurObject(u"Memo1");
  try {
    (void)Calc(u"1 +");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind(u"Memo1: Error in expression '1 +': ", 0), 0u) << StringToUtf8(e.Message());
  }
  EXPECT_EQ(report_->Errors()->Count(), 1);
  // A variable whose text leads back to itself is an error, not an endless
  // recursion: directly, or through Get inside a compiled expression.
  report_->SetCurObject(String());
  for (const char16_t* text : {u"Loop", u"Get('Loop') + 1"}) {
    SCOPED_TRACE(StringToUtf8(text));
    report_->Variables()->Set(u"Loop", Variant(String(text)));
    try {
      (void)Calc(u"Loop");
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(u"Error in expression 'Loop'"), String::npos) << StringToUtf8(e.Message());
    }
  }
  // Get of an unknown name adds its line and the run goes on.
  EXPECT_EQ(Calc(u"Get('Nobody')").VarType(), varNull);
  EXPECT_NE(report_->Errors()->Text().find(u"Unknown variable or datafield: Nobody"), String::npos);
  // A script that does not compile.
  report_->ScriptText()->SetText(u"begin x := ; end.");
  report_->Errors()->Clear();
  EXPECT_FALSE(report_->PrepareScript());
  EXPECT_EQ(report_->Errors()->Strings(0).rfind(u"Script error at ", 0), 0u);
}

TEST_F(ReportScript, ScriptsInEveryLanguageReadAndWriteObjectProperties) {
  struct Program {
    const char16_t* language;
    const char16_t* text;
  } programs[] = {
      {u"PascalScript",
       u"begin\r\n  Memo1.Left := Memo1.Left + Memo1.Width;\r\n  MasterData1.RowCount := 3;\r\n"
       u"  Page1.LeftMargin := 12.5;\r\n  Set('Seen', Memo1.Name);\r\n"
       u"  qvxGlobalVariables['FromScript'] := Report.Calc('2 + 2')\r\nend."},
      {u"C++Script",
       u"{\r\n  Memo1.Left = Memo1.Left + Memo1.Width;\r\n  MasterData1.RowCount = 3;\r\n"
       u"  Page1.LeftMargin = 12.5;\r\n  Set(\"Seen\", Memo1.Name);\r\n"
       u"  qvxGlobalVariables[\"FromScript\"] = Report.Calc(\"2 + 2\");\r\n}"},
      {u"BasicScript",
       u"Memo1.Left = Memo1.Left + Memo1.Width\r\nMasterData1.RowCount = 3\r\n"
       u"Page1.LeftMargin = 12.5\r\nqvxGlobalVariables[\"Seen\"] = Memo1.Name\r\n"
       u"qvxGlobalVariables[\"FromScript\"] = Report.Calc(\"2 + 2\")\r\n"},
      {u"JScript",
       u"Memo1.Left = Memo1.Left + Memo1.Width;\r\nMasterData1.RowCount = 3;\r\n"
       u"Page1.LeftMargin = 12.5;\r\nSet(\"Seen\", Memo1.Name);\r\n"
       u"qvxGlobalVariables[\"FromScript\"] = Report.Calc(\"2 + 2\");\r\n"},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(StringToUtf8(p.language));
    SetUp();
    qvxGlobalVariables().Clear();
    report_->SetScriptLanguage(p.language);
    report_->ScriptText()->SetText(p.text);
    ASSERT_TRUE(report_->PrepareScript()) << StringToUtf8(report_->Errors()->Text());
    report_->Script()->Execute();
    EXPECT_EQ(memo_->Left(), 110);
    EXPECT_EQ(static_cast<TqvxMasterData*>(report_->FindObject(u"MasterData1"))->RowCount(), 3);
    EXPECT_EQ(static_cast<TqvxReportPage*>(report_->FindObject(u"Page1"))->LeftMargin(), 12.5L);
    // BasicScript keeps Set as a keyword: its program writes a global variable.
    const Variant seen = report_->Variables()->IndexOf(u"Seen") >= 0 ? report_->Variables()->Get(u"Seen")
                                                                      : qvxGlobalVariables().Get(u"Seen");
    EXPECT_EQ(VarToStr(seen), u"Memo1");
    EXPECT_EQ(VarToStr(qvxGlobalVariables().Get(u"FromScript")), u"4");
    // Expressions follow the report's language too.
    EXPECT_EQ(VarToStr(Calc(u"Memo1.Width * 2")), u"200");
  }
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

TEST_F(ReportScript, BindingsReachMembersThatAreNotPublished) {
  auto* other = new TqvxMemoView(memo_->Parent());
  other->SetName(u"Memo2");
  other->Font()->SetCharset(238);  // Central European
  memo_->SetText(u"\u0416");       // a Cyrillic letter, byte C6 in the ANSI page
  report_->ScriptText()->SetText(
      u"var L: TWideStrings;\r\n"
      u"begin\r\n"
      u"  Set('Day', DayOf(EncodeDate(2023, 3, 30)));\r\n"
      u"  Set('Month', MonthOf(EncodeDate(2023, 3, 30)));\r\n"
      u"  Set('Year', YearOf(EncodeDate(2023, 3, 30)));\r\n"
      u"  Memo2.Text := Memo1.AnsiText;\r\n"
      u"  Memo1.Lines.Add('added');\r\n"
      u"  L := TWideStrings.Create;\r\n"
      u"  L.Add('from a list');\r\n"
      u"  Memo1.Lines := L;\r\n"
      u"  Set('Abs', Memo1.AbsLeft + MasterData1.Objects.Count);\r\n"
      u"  Set('Found', Report.FindObject('Memo2').Name);\r\n"
      u"  Set('Overflow', MasterData1.Overflow);\r\n"
      u"  Memo1.TagStr := 'tag';\r\n"
      u"  Set('Rows', Report.GetDataset('rows').Value['Amount']);\r\n"
      u"  qvxGlobalVariables['Shared'] := 5;\r\n"
      u"  Report.Styles.Add.Name := 'Made';\r\n"
      u"end.");
  ASSERT_TRUE(report_->PrepareScript()) << StringToUtf8(report_->Errors()->Text());
  qvxGlobalVariables().Clear();
  report_->Script()->Execute();
  struct Expect {
    const char16_t* name;
    const char16_t* value;
  } expects[] = {{u"Day", u"30"},        {u"Month", u"3"},         {u"Year", u"2023"},
                 {u"Abs", u"12"},        {u"Found", u"Memo2"},     {u"Overflow", u"False"},
                 {u"Rows", u"12,5"}};
  for (const Expect& e : expects) {
    EXPECT_EQ(VarToStr(report_->Variables()->Get(e.name)), e.value) << StringToUtf8(e.name);
  }
  EXPECT_EQ(other->Text(), u"\u0106\r\n");  // byte C6 read in the page of the font's character set
  EXPECT_EQ(memo_->Text(), u"from a list\r\n");
  EXPECT_EQ(memo_->TagStr(), u"tag");
  EXPECT_NE(report_->Styles()->Find(u"Made"), nullptr);
  // A global variable one report's script sets is seen by another report.
  TqvxReport second(nullptr);
  EXPECT_EQ(VarToStr(second.Calc(u"Shared")), u"5");
  // Report.Calc in a script reports its own errors.
  report_->ScriptText()->SetText(u"begin Report.Calc('1 +') end.");
  ASSERT_TRUE(report_->PrepareScript());
  try {
    report_->Script()->Execute();
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find(u"Error in Calc expression: "), String::npos) << StringToUtf8(e.Message());
  }
  // Terminated stops the script where it stands.
  report_->ScriptText()->SetText(u"begin Report.Terminated := True; Set('After', 1) end.");
  ASSERT_TRUE(report_->PrepareScript());
  report_->Script()->Execute();
  EXPECT_TRUE(report_->Terminated());
  EXPECT_LT(report_->Variables()->IndexOf(u"After"), 0);
  qvxGlobalVariables().Clear();
}

TEST_F(ReportScript, MembersCalledOnNilRaiseAScriptError) {
  report_->ScriptText()->SetText(u"var m: TqvxMemoView;\r\nbegin\r\n  m := nil;\r\n  m.FindObject('Memo1')\r\nend.");
  ASSERT_TRUE(report_->PrepareScript()) << StringToUtf8(report_->Errors()->Text());
  EXPECT_THROW(report_->Script()->Execute(), Exception);
  // Preview buttons carry the preview window's values.
  report_->ScriptText()->SetText(u"begin Set('B', pbOutline) end.");
  ASSERT_TRUE(report_->PrepareScript());
  report_->Script()->Execute();
  EXPECT_EQ(VarToStr(report_->Variables()->Get(u"B")), u"64");  // 1 shl pbOutline
  // The script still runs afterwards.
  report_->ScriptText()->SetText(u"begin Memo1.Top := 7 end.");
  ASSERT_TRUE(report_->PrepareScript());
  report_->Script()->Execute();
  EXPECT_EQ(memo_->Top(), 7);
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

TEST_F(ReportScript, PrepareReportChecksDatasetsAndPutsTheLayoutBack) {
  report_->ScriptText()->SetText(u"begin Memo1.Left := 99; Set('Ran', 1) end.");
  std::vector<std::string> events;
  report_->OnBeginDoc = [&](TObject*) { events.push_back("begin"); };
  report_->OnAfterScriptCompile = [&](TObject*) { events.push_back("compiled"); };
  report_->OnEndDoc = [&](TObject*) { events.push_back("end"); };
  char dir_template[] = "/tmp/qvprepareXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  for (bool file_cache : {false, true}) {
    SCOPED_TRACE(file_cache ? "template in a file" : "template in memory");
    events.clear();
    report_->EngineOptions()->SetUseFileCache(file_cache);
    report_->EngineOptions()->SetTempDir(Utf8ToString(dir_template));
    EXPECT_FALSE(report_->PrepareReport());  // no engine is installed: nothing is prepared
    EXPECT_EQ(report_->Errors()->Count(), 0) << StringToUtf8(report_->Errors()->Text());
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "compiled"}));
    auto* memo = static_cast<TqvxMemoView*>(report_->FindObject(u"Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Left(), 10);  // the script's change is gone with DestroyForms
    EXPECT_TRUE(std::filesystem::is_empty(dir_template));  // the saved template is deleted
  }
  std::filesystem::remove_all(dir_template);
  // A listed dataset that does not exist stops the preparation before the script.
  auto* item = static_cast<TqvxDataSetItem*>(report_->DataSets()->TCollection::Add());
  item->SetDataSetName(u"Ghost");
  EXPECT_FALSE(report_->PrepareReport());
  ASSERT_EQ(report_->Errors()->Count(), 1);
  EXPECT_EQ(report_->Errors()->Strings(0), u"Dataset \"Ghost\" does not exist");
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

// A dataset freed while the report lists it leaves no item behind: the
// next preparation must not reach the freed object.
TEST_F(ReportScript, AFreedDatasetLeavesTheReportsLists) {
  report_->EnabledDataSets()->Add(rows_);
  report_->SetDataSet(rows_);
  EXPECT_EQ(report_->DataSetName(), u"Rows");
  delete rows_;
  EXPECT_EQ(report_->DataSet(), nullptr);
  EXPECT_EQ(report_->DataSets()->Count(), 0);
  EXPECT_EQ(report_->EnabledDataSets()->Count(), 0);
  EXPECT_FALSE(report_->PrepareReport());  // no engine is installed
  EXPECT_EQ(report_->Errors()->Count(), 0) << StringToUtf8(report_->Errors()->Text());
  // A dataset of the host, listed by the object or by its name.
  TComponent host(nullptr);
  for (bool by_name : {false, true}) {
    SCOPED_TRACE(by_name ? "listed by name" : "listed as an object");
    auto* orders = new TqvxUserDataSet(&host);
    orders->SetName(u"Orders");
    orders->SetUserName(u"Orders");
    auto* item = static_cast<TqvxDataSetItem*>(report_->DataSets()->TCollection::Add());
    if (by_name) {
      report_->EngineOptions()->SetUseGlobalDataSetList(false);
      report_->EnabledDataSets()->Add(orders);
      item->SetDataSetName(u"Orders");
    } else {
      item->SetDataSet(orders);
    }
    ASSERT_EQ(item->DataSet(), orders);
    delete orders;
    EXPECT_EQ(report_->DataSets()->Count(), 0);
    EXPECT_EQ(report_->EnabledDataSets()->Count(), 0);
    EXPECT_FALSE(report_->PrepareReport());
    EXPECT_EQ(report_->Errors()->Count(), 0) << StringToUtf8(report_->Errors()->Text());
  }
}

// What Calc answers without the engine: numbering after a failed text, the
// division by zero the options may drop, letter case, the copy name, host
// functions, and the alias of a dataset outside DataSets.
TEST_F(ReportScript, CalcKeepsItsNumberingAndItsOptions) {
  report_->OnUserFunction = [](const String& name, Variant& params) {
    return Variant(name + u":" + VarToStr(VarArrayGet(params, {0})));
  };
  report_->AddFunction(u"function Tagged(X: Integer): String");
  ASSERT_TRUE(report_->PrepareScript());
  EXPECT_THROW((void)Calc(u"1 +"), Exception);
  EXPECT_EQ(Calc(u"2 * 5").AsInteger(), 10);
  EXPECT_NE(report_->ExpressionCache()->Script()->FindLocal(u"qv3f0"), nullptr);  // the failed text left no function
  try {
    (void)Calc(u"1 / 0");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Floating point division by zero");
  }
  report_->EngineOptions()->SetIgnoreDevByZero(true);
  report_->Errors()->Clear();
  EXPECT_EQ(Calc(u"1 / 0").VarType(), varNull);
  EXPECT_EQ(report_->Errors()->Count(), 0);
  // The function added by the host survives the next preparation.
  report_->SetCaseSensitiveExpressions(true);
  ASSERT_TRUE(report_->PrepareScript());
  EXPECT_EQ(VarToStr(Calc(u"Tagged(3)")), u"TAGGED:3");
  EXPECT_EQ(VarToStr(Calc(u"'a' + 'b'")), u"ab");
  EXPECT_EQ(VarToStr(Calc(u"'A' + 'b'")), u"Ab");
  EXPECT_NE(report_->ExpressionCache()->Script()->FindLocal(u"qv3f2"), nullptr);  // case tells them apart
  qvxGlobalVariables().Set(u"CopyName0", Variant(String(u"Original")));
  EXPECT_EQ(VarToStr(Calc(u"CopyName#")), u"Original");
  qvxGlobalVariables().Clear();
  EXPECT_EQ(Calc(u"CopyName#").VarType(), varNull);
  TqvxUserDataSet outside(nullptr);
  outside.SetUserName(u"Outside");
  EXPECT_EQ(report_->GetAlias(&outside), u"(dataset is not included in Report.DataSets)");
  EXPECT_EQ(report_->GetAlias(rows_), u"Rows");
  EXPECT_EQ(report_->GetAlias(nullptr), u"");
}

// Texts that sort as equal but are not the same text (another Unicode form
// of a letter, a soft hyphen) are compiled each for itself, with letter
// case counting or not; texts merged when case stops counting keep their
// functions, and the next text gets a function of its own.
TEST_F(ReportScript, TextsThatOnlySortAlikeKeepTheirOwnFunctions) {
  const struct {
    const char* why;
    const char16_t* first;
    int first_length;
    const char16_t* second;
    int second_length;
  } cases[] = {
      {"composed and decomposed letter", u"Length('\u00e9')", 1, u"Length('e\u0301')", 2},
      {"a soft hyphen", u"Length('ab')", 2, u"Length('a\u00adb')", 3},
  };
  for (bool case_sensitive : {false, true}) {
    report_->SetCaseSensitiveExpressions(case_sensitive);
    ASSERT_TRUE(report_->PrepareScript());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      EXPECT_EQ(Calc(c.first).AsInteger(), c.first_length);
      EXPECT_EQ(Calc(c.second).AsInteger(), c.second_length);
    }
  }
  ASSERT_TRUE(report_->PrepareScript());
  EXPECT_EQ(Calc(u"Length('ab') + 1").AsInteger(), 3);
  EXPECT_EQ(Calc(u"LENGTH('ab') + 2").AsInteger(), 4);
  EXPECT_EQ(Calc(u"length('ab') + 2").AsInteger(), 4);
  report_->SetCaseSensitiveExpressions(false);
  EXPECT_EQ(Calc(u"length('ab') + 2").AsInteger(), 4);
  EXPECT_EQ(Calc(u"Length('abc')").AsInteger(), 3);
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

// The settings store: the registry form only for a name that starts with
// "\Software\"; the version text cannot be changed.
TEST_F(ReportScript, SettingsStoreByItsNameAndAFixedVersion) {
  struct Case {
    const char16_t* ini_file;
    bool registry;
  } cases[] = {
      {u"\\Software\\Quavelsoft", true},
      {u"x\\Software\\Quavelsoft", false},
      {u"/tmp/report-settings.ini", false},
  };
  for (const Case& c : cases) {
    report_->SetIniFile(c.ini_file);
    std::unique_ptr<TCustomIniFile> ini = report_->GetIniFile();
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(dynamic_cast<TRegistryIniFile*>(ini.get()) != nullptr, c.registry) << StringToUtf8(c.ini_file);
  }
  report_->SetVersion(u"9.9");
  EXPECT_EQ(report_->Version(), u"4.10.5");
}

// The public members of the model's classes that scripts reach through the
// bindings (not the published properties), one line of script each.
TEST_F(ReportScript, ScriptsReachTheListedMembersOfEachClass) {
  rows_->SetRangeEnd(reCount);
  rows_->SetRangeEndCount(3);
  rows_->Fields()->SetText(u"Amount\r\nNote");
  report_->ScriptText()->SetText(
      u"var L: TWideStrings; V: TqvxVariables; A: TqvxArray; S: TqvxStyles; n: Integer;\r\n"
      u"begin\r\n"
      u"  Rows.Open; Rows.First; Rows.Next;\r\n"
      u"  Set('RecNo', Rows.RecNo);\r\n"
      u"  Set('Eof', Rows.Eof);\r\n"
      u"  Rows.Next; Rows.Next;\r\n"
      u"  Set('EofAfter', Rows.Eof);\r\n"
      u"  Rows.Prior;\r\n"
      u"  Set('Prior', Rows.RecNo);\r\n"
      u"  Set('Fields', Rows.FieldsCount);\r\n"
      u"  Set('Has', Rows.HasField('Note'));\r\n"
      u"  Set('Blob', Rows.IsBlobField('Note'));\r\n"
      u"  Set('Text', Rows.DisplayText['Amount']);\r\n"
      u"  Set('Value', Rows.Value['Amount']);\r\n"
      u"  L := TWideStrings.Create;\r\n"
      u"  Rows.GetFieldList(L);\r\n"
      u"  Set('FieldList', L.Text);\r\n"
      u"  L.Clear; L.Add('b'); L.Insert(0, 'a'); L.AddObject('c', Memo1); L.Add('d'); L.Delete(3);\r\n"
      u"  L.Strings[1] := 'B';\r\n"
      u"  Set('List', L[0] + L.Strings[1] + IntToStr(L.Count) + IntToStr(L.IndexOf('c')));\r\n"
      u"  Set('Object', TqvxMemoView(L.Objects[2]).Name);\r\n"
      u"  Rows.Close;\r\n"
      u"  Memo1.SetBounds(1, 2, 30, 40);\r\n"
      u"  Set('Bounds', FloatToStr(Memo1.Left + Memo1.Top + Memo1.Width + Memo1.Height));\r\n"
      u"  Set('Page', Memo1.Page.Name);\r\n"
      u"  Set('Top', FloatToStr(Memo1.AbsTop));\r\n"
      u"  Memo1.Text := 'wide text';\r\n"
      u"  Set('Width', Memo1.CalcWidth > 10);\r\n"
      u"  Set('Height', Memo1.CalcHeight > 10);\r\n"
      u"  Report.EngineOptions.DestroyForms := False;\r\n"
      u"  Set('Destroy', Report.EngineOptions.DestroyForms);\r\n"
      u"  V := TqvxVariables.Create; V['x'] := 7; Set('Var', V['X']); V.Free;\r\n"
      u"  A := TqvxArray.Create; A[3] := 'three'; Set('Array', A[3]); A.Free;\r\n"
      u"  S := TqvxStyles.Create(Report); S.Add.Name := 'One';\r\n"
      u"  S[0] := nil;\r\n"
      u"  Set('Styles', S[0].Name + S.Find('one').Name); S.Free;\r\n"
      u"  Memo1.Parent := Page1.FindObject('MasterData1');\r\n"
      u"  Set('Children', MasterData1.AllObjects.Count);\r\n"
      u"end.");
  ASSERT_TRUE(report_->PrepareScript()) << StringToUtf8(report_->Errors()->Text());
  report_->Script()->Execute();
  struct Expect {
    const char16_t* name;
    const char16_t* value;
  } expects[] = {  // the end keeps RecNo on the last row, so Prior goes to 1
                 {u"RecNo", u"1"},        {u"Eof", u"False"},        {u"EofAfter", u"True"},
                 {u"Prior", u"1"},        {u"Fields", u"2"},         {u"Has", u"True"},
                 {u"Blob", u"False"},     {u"Text", u"12,5"},        {u"Value", u"12,5"},
                 {u"FieldList", u"Amount\r\nNote\r\n"},              {u"List", u"aB32"},
                 {u"Object", u"Memo1"},   {u"Bounds", u"73"},        {u"Page", u"Page1"},
                 {u"Top", u"2"},          {u"Width", u"True"},       {u"Height", u"True"},
                 {u"Destroy", u"False"},  {u"Var", u"7"},            {u"Array", u"three"},
                 {u"Styles", u"OneOne"},  {u"Children", u"1"}};
  for (const Expect& e : expects) {
    EXPECT_EQ(VarToStr(report_->Variables()->Get(e.name)), e.value) << StringToUtf8(e.name);
  }
}

}  // namespace
}  // namespace report::model_test
