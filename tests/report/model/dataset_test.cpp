// Report datasets: counted ranges, user names, value handlers, aliases, the
// process-wide list, and a report dataset over a dataset of the framework.
#include "report/model/dataset.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/sysstr.h"
#include "platform/db/field_defs.h"
#include "platform/graphics/font.h"
#include "report/model/charset_conversion.h"
#include "report/model/db_dataset.h"
#include "report/model/memo_view.h"
#include "tests/platform/db/test_dataset.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Drives report datasets the way a report walks its data: First, Next and Eof step over the rows,
// Value and DisplayText read a field. A user dataset has no storage, so its rows are a running
// number and its values come from event handlers, while a database dataset passes the same calls
// on to the framework table attached to it. The handlers are lambdas bound by address, so each is
// a named local that stays alive through the calls that fire it.
TEST(DataSet, CountedRangeEndsAfterItsRecords) {
  TqvxUserDataSet ds(nullptr);
  int nexts = 0;
  auto on_next = [&](TObject*) { ++nexts; };
  ds.OnNext = TNotifyEvent::Of(&on_next);
  ds.SetRangeEnd(reCount);
  ds.SetRangeEndCount(3);
  ds.First();
  EXPECT_FALSE(ds.Eof());
  ds.Next();
  ds.Next();
  ds.Next();
  // Rows count from 0, so a range of three ends on row 2. The third Next neither moves RecNo nor
  // fires OnNext, which is why three calls give two notices.
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(nexts, 2);
  EXPECT_EQ(ds.RecordCount(), 3);
  // Back from its end it stands on a row; forward again, at the end.
  ds.Prior();
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_FALSE(ds.Eof());
  // From row 1 the end is two steps away: this Next lands on row 2, still a row to print, and the
  // one after it only raises Eof.
  ds.Next();
  EXPECT_FALSE(ds.Eof());
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_TRUE(ds.Eof());

  ds.SetRangeEndCount(0);
  // A count of 0 puts the dataset at its end right after First, so a loop that tests Eof before
  // its body handles no row.
  ds.First();
  EXPECT_TRUE(ds.Eof());

  // reLast never ends by itself; OnCheckEOF decides.
  ds.SetRangeEnd(reLast);
  ds.First();
  EXPECT_FALSE(ds.Eof());
  // Without a count the range reports 0 records although it is not at its end, so 0 must not be
  // read as empty.
  EXPECT_EQ(ds.RecordCount(), 0);
  // The handler answers through its reference argument. First stands on row 0, and a single Next
  // reaches row 1, where the condition holds.
  auto check = [&](TObject*, bool& eof) { eof = ds.RecNo() >= 1; };
  ds.OnCheckEOF = TqvxCheckEOFEvent::Of(&check);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
}

TEST(DataSet, TheNameBecomesTheUserNameOnce) {
  RegisterTestObjects();
  TqvxTestReport report(nullptr);
  // The report owns this dataset and frees it, so the test must not.
  auto* ds = new TqvxUserDataSet(&report);
  EXPECT_EQ(ds->Width(), 28);
  EXPECT_FALSE(ds->qvComponentStyle().Contains(csPreviewVisible));
  ds->SetName(u"Customers");
  EXPECT_EQ(ds->UserName(), u"Customers");
  // The user name is already set by now, so a rename leaves it alone and whatever looks the
  // dataset up by user name still finds it.
  ds->SetName(u"Clients");
  EXPECT_EQ(ds->UserName(), u"Customers");
  try {
    // Blanks alone count as no name. The setter has to throw before it stores anything, since the
    // old user name is expected to stand afterwards.
    ds->SetUserName(u"   ");
    FAIL() << "a blank user name was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"prInvProp");
  }
  EXPECT_EQ(ds->UserName(), u"Customers");
}

TEST(DataSet, UserDataSetValuesComeFromBothHandlersInOrder) {
  TqvxUserDataSet ds(nullptr);
  TStringList fields;
  fields.SetText(u"NAME\r\nAGE\r\n");
  ds.SetFields(&fields);
  EXPECT_EQ(ds.FieldsCount(), 2);
  EXPECT_TRUE(ds.HasField(u"age"));
  EXPECT_FALSE(ds.HasField(u"SEX"));
  // With no handler assigned a known field still reads as Null and raises nothing.
  EXPECT_TRUE(VarIsNull(ds.Value(u"NAME")));

  auto first = [](const String& name, Variant& value) { value = Variant(String(u"first ") + name); };
  auto second = [](TObject*, const String& name, Variant& value) {
    value = Variant(VarIsNull(value) ? String(u"second alone") : VarToWideStr(value) + u" then second");
  };
  ds.OnGetValue = TqvxGetValueEvent::Of(&first);
  ds.OnNewGetValue = TqvxNewGetValueEvent::Of(&second);
  // Value hands one Variant through OnGetValue and then OnNewGetValue, so the second handler sees
  // and extends the first one's text. DisplayText does not chain them: the second starts afresh
  // and its answer replaces the first.
  EXPECT_EQ(VarToWideStr(ds.Value(u"NAME")), u"first NAME then second");
  EXPECT_EQ(ds.DisplayText(u"NAME"), u"second alone");  // each handler starts from Null
}

TEST(DataSet, AliasesMapBothWays) {
  TqvxDBDataSet ds(nullptr);
  TStringList aliases;
  // Each entry reads field=alias. GetAlias goes from left to right and ConvertAlias back, both
  // ignoring case, and a name without an entry comes back unchanged.
  aliases.SetText(u"NAME=Customer name\r\n");
  ds.SetFieldAliases(&aliases);
  EXPECT_EQ(ds.GetAlias(u"name"), u"Customer name");
  EXPECT_EQ(ds.ConvertAlias(u"CUSTOMER NAME"), u"NAME");
  EXPECT_EQ(ds.GetAlias(u"AGE"), u"AGE");
  EXPECT_EQ(ds.ConvertAlias(u"AGE"), u"AGE");
}

TEST(DataSet, TheGlobalListFindsLiveDataSetsOfThisReport) {
  RegisterTestObjects();
  TqvxTestReport mine(nullptr);
  TqvxTestReport other(nullptr);
  auto* theirs = new TqvxUserDataSet(&other);
  theirs->SetUserName(u"Orders");
  // A dataset without an owner is visible to every report, and the test has to free it by hand.
  auto* free_standing = new TqvxUserDataSet(nullptr);
  free_standing->SetUserName(u"Stock");
  auto* disabled = new TqvxUserDataSet(nullptr);
  disabled->SetUserName(u"Hidden");
  disabled->SetEnabled(false);

  EXPECT_EQ(qvxFindGlobalDataSet(nullptr, u"orders", &mine), nullptr);  // another report's
  EXPECT_EQ(qvxFindGlobalDataSet(nullptr, u"orders", &other), theirs);
  EXPECT_EQ(qvxFindGlobalDataSet(nullptr, u"STOCK", &mine), free_standing);
  EXPECT_EQ(qvxFindGlobalDataSet(theirs, u"Stock", nullptr), theirs);     // no report: the default
  // An empty name finds nothing when a report is given, and the default passed in is not used
  // either.
  EXPECT_EQ(qvxFindGlobalDataSet(theirs, u"", &mine), nullptr);
  TStringList names;
  qvxListGlobalDataSets(names);
  // The list belongs to the whole process and may hold datasets from elsewhere, so membership is
  // checked and not the exact contents.
  EXPECT_GE(names.IndexOf(u"Stock"), 0);
  EXPECT_LT(names.IndexOf(u"Hidden"), 0);

  // Freeing has to take the dataset off the list, or the next search would return a dangling
  // pointer.
  free_standing->Free();
  EXPECT_EQ(qvxFindGlobalDataSet(nullptr, u"Stock", &mine), nullptr);
  disabled->Free();
}

TEST(DataSet, ReportDataSetOverAFrameworkDataSet) {
  platform::testing::TTestDataSet table;
  table.SetName(u"People");
  table.FieldDefs()->Add(u"ID", ftInteger, 0, true);
  table.FieldDefs()->Add(u"NAME", ftString, 20);
  table.FieldDefs()->Add(u"AMOUNT", ftFloat);
  table.Open();
  table.AppendRecord({1, u"Ana", 1.5});
  table.AppendRecord({2, u"Boris", 2.25});
  // The rows outlast Close, so Initialize can reopen the table below and count both of them.
  table.Close();

  TqvxDBDataSet ds(nullptr);
  ds.SetName(u"PeopleData");
  EXPECT_THROW(ds.Initialize(), Exception);  // not connected
  ds.SetDataSet(&table);
  TStringList aliases;
  aliases.SetText(u"NAME=Name\r\n");
  ds.SetFieldAliases(&aliases);
  // Initialize opens the closed table, and with this set Finalize closes it again.
  ds.SetCloseDataSource(true);
  ds.Initialize();
  EXPECT_TRUE(table.Active());
  TStringList fields;
  ds.GetFieldList(fields);
  // Fields keep the order of their definitions, with the alias shown in place of NAME.
  EXPECT_EQ(fields.CommaText(), u"ID,Name,AMOUNT");
  EXPECT_EQ(ds.RecordCount(), 2);
  EXPECT_EQ(ds.FieldType(u"AMOUNT"), fftNumeric);
  EXPECT_EQ(ds.FieldType(u"Name"), fftString);

  String seen;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    seen += ds.DisplayText(u"Name") + u"=" + VarToWideStr(ds.Value(u"AMOUNT")) + u";";
  }
  EXPECT_EQ(seen, u"Ana=1,5;Boris=2,25;");
  EXPECT_THROW((void)ds.Value(u"Missing"), Exception);
  ds.Finalize();
  EXPECT_FALSE(table.Active());
}

// A memo field's bytes are read in the code page of a text object's own
// charset, in the ANSI code page otherwise; the thread's locale is back
// afterwards.
TEST(DataSet, AMemoFieldIsReadInTheCodePageOfTheTextObjectsCharset) {
  platform::testing::TTestDataSet table;
  table.FieldDefs()->Add(u"NOTE", ftMemo);
  table.Open();
  table.AppendRecord({Variant(String(u"Град"))});
  TqvxDBDataSet ds(nullptr);
  ds.SetDataSet(&table);
  ds.First();
  ASSERT_TRUE(ds.IsBlobField(u"NOTE"));
  TqvxMemoView memo(nullptr);
  memo.SetDataSet(&ds);
  memo.SetDataField(u"NOTE");
  // The word's bytes in code page 1251 read as if they were 1250: the text that charset 238 must
  // produce from the same field.
  const String east = CodePageToString(StringToCodePage(u"Град", 1251), 1250);
  // If both readings gave the same text, the cases below could not tell which code page was used.
  ASSERT_NE(east, u"Град");
  struct Case {
    unsigned char charset;
    bool use_default;
    String expected;
  };
  // The last two rows differ only in the default-charset switch, which makes the memo ignore
  // charset 238 and read the bytes in the ANSI code page.
  const Case cases[] = {{1, false, u"Град"}, {204, false, u"Град"}, {238, false, east}, {238, true, u"Град"}};
  for (const Case& c : cases) {
    memo.Font()->SetCharset(c.charset);
    memo.SetUseDefaultCharset(c.use_default);
    memo.GetData();
    EXPECT_EQ(Trim(memo.Text()), c.expected) << int{c.charset} << c.use_default;
    EXPECT_EQ(qvxThreadLocale(), 1071);
  }
}

}  // namespace
}  // namespace report::model_test
