// A row moved on with its kept group, calculated again on the page it moved
// to: every name reads its own row, also one its first calculation did not
// read, and the rows of subreports printed on it show that page; on
// 100 x 100 mm pages without margins.
#include <gtest/gtest.h>

#include <string>

#include "platform/db/field_defs.h"
#include "report/model/db_dataset.h"
#include "report/model/memo_view.h"
#include "report/model/variables.h"
#include "tests/platform/db/test_dataset.h"
#include "tests/report/engine/moved_group_rows.h"

namespace report::engine_test {
namespace {

class MovedRowOwnDataTest : public MovedGroupRowsTest {
 protected:
  // Groups of three rows of `data` (group field G) kept together, the
  // header 20 tall, the rows 60 tall showing `row` in Cell: the second
  // group's third row does not fit page 1, and rows 4 and 5 move on with it.
  TqvxMasterData* BuildKeptGroups(TqvxDataSet* data, const String& row) {
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(data->UserName() + u".\"G\"");
    group->SetKeepTogether(true);
    auto* master = AddRowsMaster(u"M", 100, 60, row);
    master->SetDataSet(data);
    return master;
  }

  static bool IsCell(const TqvxCustomMemoView* memo) { return memo->Name() == u"Cell"; }
};

// A name read only where the row moved to (a branch not taken where it was
// calculated first) is its own row's: a field, through a variable, a
// script function or Get.
TEST_F(MovedRowOwnDataTest, ANameReadOnlyOnTheNewPageReadsItsOwnRow) {
  const struct {
    const char* what;
    const char16_t* cell;
  } cases[] = {
      {"field", u"[IIF(<Page#> > 1, <Rows.\"N\">, 0)]"},
      {"dataset named in another case", u"[IIF(<Page#> > 1, <ROWS.\"N\">, 0)]"},
      {"variable", u"[IIF(<Page#> > 1, <Own>, 0)]"},
      {"script function", u"[IIF(<Page#> > 1, RowN, 0)]"},
      {"Get", u"[IIF(<Page#> > 1, Get('Rows.\"N\"'), 0)]"},
      {"read the first time in the other branch", u"[IIF(<Page#> > 1, <Rows.\"N\">, <Rows.\"G\">)]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    rows_->SetRangeEndCount(6);
    report_->Variables()->Set(u"Own", Variant(String(u"<Rows.\"N\">")));
    report_->ScriptText()->SetText(u"function RowN: Variant;\r\nbegin\r\n  Result := <Rows.\"N\">;\r\nend;\r\n"
                                   u"begin\r\nend.");
    BuildKeptGroups(rows_.get(), c.cell);
    Prepare();
    EXPECT_EQ(Shown(IsCell, Text), "0 0 0 | 4 5 6 ");
  }
}

// A database dataset's row is kept by its fields' values (it is not moved
// back to read them), and a Null kept reads as ConvertNulls makes it.
TEST_F(MovedRowOwnDataTest, ADatabaseRowIsReadFromItsKeptValues) {
  platform::testing::TTestDataSet table;
  table.FieldDefs()->Add(u"G", platform::ftInteger, 0);
  table.FieldDefs()->Add(u"N", platform::ftInteger, 0);
  table.FieldDefs()->Add(u"S", platform::ftString, 10);
  table.Open();
  for (int r = 0; r < 6; ++r)
    table.AppendRecord({Variant(r / 3), Variant(r + 1), r == 4 ? Variant::Null() : Variant(WithNumber(u"s", r + 1))});
  TqvxDBDataSet data(nullptr);
  data.SetUserName(u"Data");
  data.SetDataSet(&table);
  report_->DataSets()->Add(&data);
  report_->EngineOptions()->SetConvertNulls(true);
  BuildKeptGroups(&data, u"[IIF(<Page#> > 1, <Data.\"N\">, 0)]:[IIF(<Page#> > 1, <Data.\"S\">, '-')]");
  Prepare();
  EXPECT_EQ(Shown(IsCell, Text), "0:- 0:- 0:- | 4:s4 5: 6:s6 ");
  report_.reset();
}

// The rows of a subreport printed on a row are copied onto it as the row is
// calculated: moved on with a kept block, or alone where it does not fit,
// they show the page it moved to in their text, tag and highlight, and
// their own rows, also nested one in another and in a double pass.
TEST_F(MovedRowOwnDataTest, TheRowsOfASubreportPrintedOnAMovedRowShowThePageItMovedTo) {
  const struct {
    const char* what;
    bool kept;
    int rows;
    bool double_pass;
    bool nested;
    const char* texts;
    const char* tags;
    const char* lit;
  } cases[] = {
      {"kept group", true, 6, false, false, "s1:0 s1:0 s1:0 | s2:4 s2:5 s2:6 ", "t1 t1 t1 | t2 t2 t2 ",
       "off off off | on on on "},
      {"row alone", false, 7, false, false, "s1:0 s1:0 s1:0 s1:0 s1:0 s1:0 | s2:7 ",
       "t1 t1 t1 t1 t1 t1 | t2 ", "off off off off off off | on "},
      {"double pass", true, 6, true, false, "s1:0 s1:0 s1:0 | s2:4 s2:5 s2:6 ", "t1 t1 t1 | t2 t2 t2 ",
       "off off off | on on on "},
      {"nested", true, 6, false, true, "s1:0 s1:0 s1:0 | s2:4 s2:5 s2:6 ", "t1 t1 t1 | t2 t2 t2 ",
       "off off off | on on on "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    rows_->SetRangeEndCount(c.rows);
    TqvxMasterData* master =
        c.kept ? BuildKeptGroups(rows_.get(), u"[Rows.\"N\"]") : AddRowsMaster(u"M", 100, 60);
    TqvxReportPage* inner = AddInnerPage(20, 1, 20);
    TqvxCustomMemoView* shown = FindMemo(inner->FindObject(u"Inner"), u"InnerText");
    if (c.nested) {
      // The text lies on a subreport printed on the subreport's row.
      shown->SetText(u"");
      auto* deepest = new TqvxReportPage(report_.get());
      deepest->SetName(u"Page3");
      auto* band = AddBandTo<TqvxMasterData>(deepest, u"Deepest", 10, 20, 100);
      band->SetRowCount(1);
      shown = AddMemo(band, u"DeepestText", u"");
      AddSubreportTo(inner->FindObject(u"Inner"), u"Deeper", 0, 0, 100, 20, deepest)->SetPrintOnParent(true);
    }
    shown->SetText(u"s[Page#]:[IIF(<Page#> > 1, <Rows.\"N\">, 0)]");
    shown->SetTagStr(u"t[Page#]");
    shown->Highlight()->SetCondition(u"<Page#> > 1");
    AddSubreportTo(master, u"Sub", 150, 20, 100, 20, inner)->SetPrintOnParent(true);
    Prepare();
    // (The subreport's rows are copied onto the row without their names.)
    const auto copied = [](const TqvxCustomMemoView* memo) { return Text(memo).starts_with("s"); };
    EXPECT_EQ(Shown(copied, Text), c.texts);
    EXPECT_EQ(Shown(copied, Tag), c.tags);
    EXPECT_EQ(Shown(copied, Lit), c.lit);
  }
}

// A subreport's row copied onto a moved row keeps its box where its text,
// calculated again, needs more lines: the copies never stretch, and what
// lies below them stays where it was placed for that box.
TEST_F(MovedRowOwnDataTest, ASubreportsRowOnAMovedRowKeepsItsBox) {
  rows_->SetRangeEndCount(6);
  TqvxMasterData* master = BuildKeptGroups(rows_.get(), u"[Rows.\"N\"]");
  master->SetStretched(true);
  AddMemo(master, u"Below", u"b", 150, 40);
  TqvxReportPage* inner = AddInnerPage(20, 1, 20);
  static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetStretched(true);
  TqvxCustomMemoView* shown = FindMemo(inner->FindObject(u"Inner"), u"InnerText");
  shown->SetText(u"s[IIF(<Page#> > 1, ' one two three four five six seven eight nine ten', '')]");
  shown->SetStretchMode(smActualHeight);
  shown->SetClipped(false);
  AddSubreportTo(master, u"Sub", 150, 20, 100, 20, inner)->SetPrintOnParent(true);
  Prepare();
  const auto copied = [](const TqvxCustomMemoView* memo) { return Text(memo).starts_with("s"); };
  EXPECT_EQ(Shown(copied, [](const TqvxCustomMemoView* memo) { return Text(memo).substr(0, 5); }),
            "s s s | s one s one s one ");
  EXPECT_EQ(Shown(copied, [](const TqvxCustomMemoView* memo) { return std::to_string(int(memo->Height())); }),
            "20 20 20 | 20 20 20 ");
  EXPECT_EQ(Shown([](const TqvxCustomMemoView* memo) { return memo->Name() == u"Below"; },
                  [](const TqvxCustomMemoView* memo) { return std::to_string(int(memo->Top())); }),
            "40 40 40 | 40 40 40 ");
}

}  // namespace
}  // namespace report::engine_test
