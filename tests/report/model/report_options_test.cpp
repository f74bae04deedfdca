// Report options: the stored connection a connection name finds.
#include "report/model/report_options.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/classes/class_registry.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/registry.h"
#include "platform/classes/typinfo.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "platform/classes/string_list.h"
#include "report/model/dataset.h"
#include "platform/core/scope_exit.h"
#include "platform/core/ustring.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Stores four connections in a temporary settings directory and records which of them reach the
// host's callback, and in what order.
TEST(ReportOptions, ConnectionNameHandsEveryStoredConnectionToTheHost) {
  RegisterTestObjects();
  char dir_template[] = "/tmp/qvconnXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const char* old = getenv("XDG_CONFIG_HOME");
  // The text is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // the pointer only tells whether the variable was set at all.
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", dir_template, 1);
  // Runs on every way out of the test, including the early return of a failed ASSERT. A variable
  // that was not set before is removed again, not left empty.
  ScopeExit restore([&] {
    if (old != nullptr) {
      setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(dir_template);
  });
  auto store = [](HKEY root, const char16_t* key, const char16_t* name, const char16_t* text) {
    TRegistry registry;
    registry.SetRootKey(root);
    // A failed ASSERT returns from this lambda only, and the test goes on; it also requires the
    // lambda to return void.
    ASSERT_TRUE(registry.OpenKey(key, true));
    registry.WriteString(name, text);
  };
  // Main is stored in three places with three different texts, so the result shows both the
  // matches and their order. Other must not turn up.
  store(HKEY_LOCAL_MACHINE, u"\\Software\\Quavelsoft\\Connections", u"Main", u"host=machine");
  store(HKEY_CURRENT_USER, u"\\Software\\Quavelsoft\\Connections", u"Main", u"host=user");
  store(HKEY_CURRENT_USER, u"\\Software\\Quavelsoft\\ConnectionsFIB", u"Main", u"host=user-fib");
  store(HKEY_CURRENT_USER, u"\\Software\\Quavelsoft\\Connections", u"Other", u"host=other");

  TqvxReport report(nullptr);
  std::vector<String> seen;
  // Has to be set before the connection name, because setting the name calls it straight away.
  report.OnSetConnection = [&](const String& text) { seen.push_back(text); };
  report.ReportOptions()->SetConnectionName(u"main");  // value names ignore case
  // Every match is handed over, not just the first: the machine's entry, then the user's entries
  // from the two keys.
  EXPECT_EQ(seen, (std::vector<String>{u"host=machine", u"host=user", u"host=user-fib"}));
  // The name keeps the letter case it was given and does not take over that of the stored entry.
  EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"main");
  seen.clear();
  // Neither an unknown name nor an empty one calls the host. Clearing the vector first keeps the
  // earlier three texts out of this check.
  report.ReportOptions()->SetConnectionName(u"Nowhere");
  report.ReportOptions()->SetConnectionName(u"");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"");
}

// The three datasets differ in where they are listed: one in DataSets, one only in
// EnabledDataSets, and a disabled one in neither. The answers show which list each query reads.
TEST(ReportOptions, DataSetListsNameWhatTheReportUses) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  auto* listed = new TqvxUserDataSet(&report);
  listed->SetName(u"Listed");
  listed->SetUserName(u"Visits");
  auto* offered = new TqvxUserDataSet(&report);
  offered->SetName(u"Offered");
  offered->SetUserName(u"Patients");
  auto* hidden = new TqvxUserDataSet(&report);
  hidden->SetName(u"Hidden");
  hidden->SetUserName(u"Hidden");
  hidden->SetEnabled(false);
  report.DataSets()->Add(listed);
  report.EnabledDataSets()->Add(offered);

  EXPECT_EQ(report.GetAlias(listed), u"Visits");
  // Aliases are looked up in DataSets, so a dataset that is merely enabled gets this fixed text
  // and not its user name.
  EXPECT_EQ(report.GetAlias(offered), u"(dataset is not included in Report.DataSets)");
  EXPECT_EQ(report.GetAlias(nullptr), u"");
  TStringList list;
  report.GetDataSetList(list);
  EXPECT_EQ(list.Text(), u"Visits\r\n");
  list.Clear();
  report.GetDataSetList(list, true);  // user-defined datasets left out
  EXPECT_EQ(list.Count(), 0);
  // The global list holds every dataset of the process; disabled ones are left out.
  list.Clear();
  report.GetActiveDataSetList(list);
  // Only membership is checked, because the process-wide list may also hold datasets from
  // elsewhere. IndexOf is negative for a name that is absent.
  EXPECT_GE(list.IndexOf(u"Visits"), 0);
  EXPECT_GE(list.IndexOf(u"Patients"), 0);
  EXPECT_LT(list.IndexOf(u"Hidden"), 0);
  list.Clear();
  // With the global list off, EnabledDataSets is the source. Its content is known, so the whole
  // text can be compared, and Visits drops out although it is in DataSets.
  report.EngineOptions()->SetUseGlobalDataSetList(false);
  report.GetActiveDataSetList(list);
  EXPECT_EQ(list.Text(), u"Patients\r\n");
}

// Duplex is the one choice not copied: it is the print dialog's, set per job.
TEST(ReportOptions, PrintOptionsCopyEveryChoiceButDuplex) {
  TqvxPrintOptions source;
  source.Copies = 3;
  source.Collate = false;
  source.Duplex = dmHorizontal;
  source.PageNumbers = u"2-4";
  source.Printer = u"Queue";
  source.PrintMode = pmSplit;
  source.PrintOnSheet = 11;
  source.PrintPages = ppEven;
  source.Reverse = true;
  source.ShowDialog = false;
  source.SplicingLine = 5;
  TqvxPrintOptions copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.Copies, 3);
  EXPECT_FALSE(copy.Collate);
  // dmNone is the copy's own starting value; dmHorizontal here would mean that Assign had taken it
  // from the source.
  EXPECT_EQ(copy.Duplex, dmNone);
  EXPECT_EQ(copy.PageNumbers, u"2-4");
  EXPECT_EQ(copy.Printer, u"Queue");
  EXPECT_EQ(copy.PrintMode, pmSplit);
  EXPECT_EQ(copy.PrintOnSheet, 11);
  EXPECT_EQ(copy.PrintPages, ppEven);
  EXPECT_TRUE(copy.Reverse);
  EXPECT_FALSE(copy.ShowDialog);
  EXPECT_EQ(copy.SplicingLine, 5);
}

// The report's picture is stored with the layout and emptied by Clear;
// MaxMemSize is published and copied; the published Preview link; the
// classes readers create by name; the DataSets list links each dataset to
// the report before a run.
TEST(ReportOptions, PictureMemoryLimitPreviewLinkClassesAndDatasetLinks) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  // The sides are unequal, so the width of 3 read back cannot be the height by mistake.
  TBitmap bitmap(3, 2);
  report.ReportOptions()->Picture()->Assign(&bitmap);
  TMemoryStream stream;
  report.SaveToStream(stream);
  TqvxReport copy(nullptr);
  // Writing leaves the position at the end of the stream, so it must be rewound or the load would
  // find nothing to read.
  stream.SetPosition(0);
  copy.LoadFromStream(stream);
  ASSERT_NE(copy.ReportOptions()->Picture()->Graphic(), nullptr) << StringToUtf8(copy.Errors()->Text());
  EXPECT_EQ(copy.ReportOptions()->Picture()->Width(), 3);
  copy.ReportOptions()->Clear();
  EXPECT_EQ(copy.ReportOptions()->Picture()->Graphic(), nullptr);

  // GetPropInfo knows published properties only, so a result other than null proves that the
  // property is published.
  EXPECT_NE(GetPropInfo(report.EngineOptions(), u"MaxMemSize"), nullptr);
  EXPECT_EQ(report.EngineOptions()->MaxMemSize(), 10);
  // 25 differs from the default of 10, so the new options object can show it only if Assign copied
  // it.
  report.EngineOptions()->SetMaxMemSize(25);
  TqvxEngineOptions options;
  options.Assign(report.EngineOptions());
  EXPECT_EQ(options.MaxMemSize(), 25);
  // The kind filter accepts class-typed properties only, so this also checks that Preview is an
  // object link and not a plain value.
  EXPECT_NE(GetPropInfo(&report, u"Preview", TTypeKinds{tkClass}), nullptr);

  // Every class a stored definition may name.
  for (const char16_t* name :
       {u"TqvxChild", u"TqvxColumnFooter", u"TqvxColumnHeader", u"TqvxCustomMemoView", u"TqvxMasterData",
        u"TqvxDetailData", u"TqvxSubdetailData", u"TqvxDataBand4", u"TqvxDataBand5", u"TqvxDataBand6",
        u"TqvxDialogPage", u"TqvxFooter", u"TqvxFrame", u"TqvxGroupFooter", u"TqvxGroupHeader", u"TqvxHeader",
        u"TqvxHighlight", u"TqvxLineView", u"TqvxMemoView", u"TqvxOverlay", u"TqvxPageFooter", u"TqvxPageHeader",
        u"TqvxPictureView", u"TqvxReport", u"TqvxReportPage", u"TqvxReportSummary", u"TqvxReportTitle",
        u"TqvxShapeView", u"TqvxSubreport", u"TqvxSysMemoView", u"TqvxStyleItem", u"TqvxNullBand",
        u"TqvxCustomLineView", u"TqvxDataPage"}) {
    // GetClass returns null for a name that is not registered, so a class dropped from
    // registration fails here with its name in the message.
    EXPECT_NE(GetClass(name), nullptr) << StringToUtf8(name);
  }

  auto* rows = new TqvxUserDataSet(&report);
  rows->SetUserName(u"Rows");
  report.DataSets()->Add(rows);
  // Initialize sets each dataset's link to the report, so the link is checked before the matching
  // Finalize.
  report.DataSets()->Initialize();
  EXPECT_EQ(rows->ReportRef(), &report);
  report.DataSets()->Finalize();
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

// Engine options: the silent flag's two views, what Assign copies, and what
// a report's Clear (every load) resets.
TEST(ReportOptions, EngineOptionsSilentModeAssignAndClear) {
  RegisterTestObjects();
  TqvxEngineOptions options;
  // SilentMode is a yes-or-no view of NewSilentMode: true stands for simSilent, and simReThrow
  // reads as false.
  options.SetSilentMode(true);
  EXPECT_EQ(options.NewSilentMode(), simSilent);
  options.SetNewSilentMode(simReThrow);
  EXPECT_FALSE(options.SilentMode());
  // The flag already reads false here, yet writing false still has an effect: it moves the mode
  // from simReThrow to simMessageBoxes.
  options.SetSilentMode(false);
  EXPECT_EQ(options.NewSilentMode(), simMessageBoxes);

  TqvxEngineOptions other;
  // Of the four values set on this object, Assign takes over only MaxMemSize. The three switches
  // must keep the state they already have in the target.
  other.SetDestroyForms(false);
  other.SetEnableThreadSafe(true);
  other.SetUseGlobalDataSetList(false);
  other.SetMaxMemSize(3);
  options.Assign(&other);
  EXPECT_TRUE(options.DestroyForms());
  EXPECT_FALSE(options.EnableThreadSafe());
  EXPECT_TRUE(options.UseGlobalDataSetList());
  EXPECT_EQ(options.MaxMemSize(), 3);

  // A layout that stores DoublePass, no null conversion and IgnoreDevByZero,
  // then one that stores only defaults, read into the same report.
  TqvxReport report(nullptr);
  report.EngineOptions()->SetDoublePass(true);
  report.EngineOptions()->SetConvertNulls(false);
  report.EngineOptions()->SetIgnoreDevByZero(true);
  TMemoryStream first;
  report.SaveToStream(first);
  TqvxReport plain(nullptr);
  TMemoryStream second;
  plain.SaveToStream(second);
  first.SetPosition(0);
  second.SetPosition(0);
  TqvxReport loaded(nullptr);
  loaded.LoadFromStream(first);
  EXPECT_TRUE(loaded.EngineOptions()->DoublePass());
  EXPECT_FALSE(loaded.EngineOptions()->ConvertNulls());
  EXPECT_TRUE(loaded.EngineOptions()->IgnoreDevByZero());
  // Loading into the same report must reset its options first. Otherwise DoublePass and the others
  // would linger from the first layout wherever the second stores nothing for them.
  loaded.LoadFromStream(second);
  EXPECT_FALSE(loaded.EngineOptions()->DoublePass());
  EXPECT_TRUE(loaded.EngineOptions()->ConvertNulls());
  EXPECT_FALSE(loaded.EngineOptions()->IgnoreDevByZero());
}

// Report options cleared with Info set keep the description, not the names.
TEST(ReportOptions, ClearingWithInfoKeepsTheDescriptionButNotNamesOrPasswords) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  TqvxReportOptions* options = report.ReportOptions();
  options->Author = u"A";
  options->Description()->SetText(u"About");
  options->Name = u"N";
  options->Password = u"P";
  // Info makes Clear selective: Author and Description stay, while Name and Password are emptied
  // all the same.
  options->Info = true;
  options->Clear();
  EXPECT_EQ(options->Author, u"A");
  EXPECT_EQ(options->Description()->Text(), u"About\r\n");
  EXPECT_EQ(options->Name, u"");
  EXPECT_EQ(options->Password, u"");
  // With Info off, the same call empties Author too, so whoever wants the description kept must
  // set the flag before clearing.
  options->Info = false;
  options->Clear();
  EXPECT_EQ(options->Author, u"");
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

// Dataset items: found by the dataset's user name in any letter case; a
// name that finds nothing stays without a dataset; a freed dataset leaves
// the lists.
TEST(ReportOptions, DataSetItemsFollowTheirDatasetsByNameAndLife) {
  RegisterTestObjects();
  TqvxReport report(nullptr);
  // With a null owner the unique_ptr alone decides the dataset's life, so the reset below is the
  // moment at which the lists must react.
  auto rows = std::make_unique<TqvxUserDataSet>(nullptr);  // owned elsewhere, as a host's are
  // The component name differs from the user name, so finding the item as rOWS shows that the user
  // name is the one compared.
  rows->SetName(u"RowsComponent");
  rows->SetUserName(u"Rows");
  report.DataSets()->Add(rows.get());
  report.EnabledDataSets()->Add(rows.get());
  EXPECT_EQ(report.DataSets()->Find(u"rOWS"), report.DataSets()->ItemAt(0));
  // The qualified call reaches the base class's Add, which appends an item without a dataset; the
  // collection's own Add takes a dataset. The base returns a general item, hence the cast.
  auto* unknown = static_cast<TqvxDataSetItem*>(report.DataSets()->TCollection::Add());
  unknown->SetDataSetName(u"Nothing");
  EXPECT_EQ(unknown->DataSet(), nullptr);
  // The item keeps the name it was asked for, but Find does not return it under that name while it
  // has no dataset.
  EXPECT_EQ(unknown->DataSetName(), u"Nothing");
  EXPECT_EQ(report.DataSets()->Find(u"Nothing"), nullptr);
  // Deleting by name ignores letter case as well. The count falls from 2 to 1, and the item left
  // is the one without a dataset.
  report.DataSets()->Delete(u"ROWS");
  EXPECT_EQ(report.DataSets()->Count(), 1);
  report.DataSets()->Add(rows.get());
  // DataSets holds two items again at this point, and EnabledDataSets still has its one, since the
  // deletion by name touched only DataSets. Freeing the dataset must take one item from each,
  // leaving 1 and 0.
  rows.reset();
  EXPECT_EQ(report.DataSets()->Count(), 1);
  EXPECT_EQ(report.EnabledDataSets()->Count(), 0);
  // An item left behind would make this search compare names through a freed object.
  EXPECT_EQ(report.DataSets()->Find(u"Rows"), nullptr);
}

}  // namespace
}  // namespace report::model_test
