// Rows moved on with their kept group: what reads the page is calculated
// again on the page they move to, with what it read of its own row as it
// was then; on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "report/model/memo_view.h"
#include "report/model/variables.h"
#include "tests/report/engine/moved_group_rows.h"

namespace report::engine_test {
namespace {

class MovedRowReadsTest : public MovedGroupRowsTest {};

// The row's fields, totals, report variables and host values, named in an
// expression that reads the page too, are those of its row; a variable
// that reads the page is calculated again.
TEST_F(MovedRowReadsTest, AnExpressionReadingThePageKeepsWhatItReadOfItsRow) {
  const struct {
    const char* what;
    const char16_t* cell;
    const char* cells;
  } cases[] = {
      {"field", u"[Page#]:[IIF(<Page#> > 0, <Rows.\"N\">, 0)]", "1:1 1:2 1:3 | 2:4 2:5 2:6 "},
      {"variable of the row", u"[IIF(<Page#> > 0, <Own>, 0)]", "1 2 3 | 4 5 6 "},
      {"variable of the page and the row", u"[Both]", "11 12 13 | 24 25 26 "},
      {"host value", u"[IIF(<Page#> > 0, <Host>, 0)]", "1 2 3 | 4 5 6 "},
      {"host value read twice", u"[IIF(<Page#> > 0, <Host> * 10 + <Host>, 0)]", "11 22 33 | 44 55 66 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->Variables()->Set(u"Own", Variant(String(u"<Rows.\"N\">")));
    report_->Variables()->Set(u"Both", Variant(String(u"<Page#> * 10 + <Rows.\"N\">")));
    report_->OnGetValue = [this](const String& name, Variant& value) {
      if (name == u"Host") value = Variant(rows_->RecNo() + 1);
    };
    BuildKeptGroups(c.cell);
    Prepare();
    EXPECT_EQ(Shown("Cell", Text), c.cells);
  }
}

// A footer after each row, moved on with it, shows the total of its own
// row in an expression that reads the page.
TEST_F(MovedRowReadsTest, AFooterMovedOnKeepsItsRowsTotal) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = AddRowsMaster(u"M", 100, 40);
  master->SetFooterAfterEach(true);
  AddMemo(AddBand<TqvxFooter>(u"MF", 200, 20), u"MFText",
          u"[Page#]:[IIF(<Page#> > 0, SUM(<Rows.\"N\">, M), 0)]");
  rows_->SetRangeEndCount(6);
  Prepare();
  // 20 + 3 x 60 a group: the second one's third row does not fit.
  EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5 6");
  EXPECT_EQ(BandTexts(pages_, u"MF"), "1:1 1:2 1:3 | 2:4 2:5 2:6");
}

// The tag, the URL and the highlight's condition of a moved row read the
// page it moved to, and the rest of its row as it was.
TEST_F(MovedRowReadsTest, ItsTagURLAndHighlightReadThePageItMovedTo) {
  TqvxMemoView* cell = CellOf(BuildKeptGroups(u"[Rows.\"N\"]"));
  cell->SetTagStr(u"t[Page#]");
  cell->SetURL(u"#p[Page#]r[IIF(<Page#> > 0, <Rows.\"N\">, 0)]");
  cell->Highlight()->SetCondition(u"(<Page#> > 1) and (Value > 0)");
  Prepare();
  EXPECT_EQ(Shown("Cell", Tag), "t1 t1 t1 | t2 t2 t2 ");
  EXPECT_EQ(Shown("Cell", [](const TqvxCustomMemoView* memo) { return Utf8(memo->URL()); }),
            "#p1r1 #p1r2 #p1r3 | #p2r4 #p2r5 #p2r6 ");
  EXPECT_EQ(Shown("Cell", Lit), "off off off | on on on ");
}

// Script code reading the page is noted where the text calls it: a
// function of the script, and a text a before-print handler set.
TEST_F(MovedRowReadsTest, ScriptCodeReadingThePageIsCalculatedAgain) {
  const struct {
    const char* what;
    const char16_t* cell;
    const char16_t* handler;
  } cases[] = {
      {"script function", u"[Rows.\"N\"] on [Where]", u""},
      {"text set by a handler", u"", u"Cell.Text := '[Rows.\"N\"] on [Page#]';"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    TqvxMemoView* cell = CellOf(BuildKeptGroups(c.cell));
    cell->SetOnBeforePrint(u"CellBefore");
    report_->ScriptText()->SetText(u"function Where: Variant;\r\nbegin\r\n  Result := <Page#>;\r\nend;\r\n"
                                   u"procedure CellBefore(Sender: TObject);\r\nbegin\r\n" +
                                   String(c.handler) + u"\r\nend;\r\nbegin\r\nend.");
    Prepare();
    EXPECT_EQ(Shown("Cell", Text), "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2 6 on 2 ");
  }
}

}  // namespace
}  // namespace report::engine_test
