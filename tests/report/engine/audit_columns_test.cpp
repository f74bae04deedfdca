// Headers, groups, page columns, band columns and subreports together, on
// unlike inputs: three page columns with a column header and footer, group
// and data headers reprinted atop page columns, a band grown by the
// subreport printed on it past the room of a column, and bands other than
// rows taller than the page's room.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "report/engine/room.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class AuditColumnsTest : public EngineTest {
 protected:
  // The fixture's paper height in pixels (100 mm).
  static constexpr Extended kPaper = 377.953;
  // Bands past the paper's bottom, or over another band of their page
  // column (at the same left) or over the page footer PF, as BandPlace
  // gives them.
  std::vector<std::string> Collisions() const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        if (a->Top() + a->Height() > kPaper + 0.001) out.push_back(BandPlace(p, a) + " past the paper");
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          const bool column = TqvxRoom::Same(a->Left(), b->Left()) || a->Name() == u"PF" || b->Name() == u"PF";
          const bool down = a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001;
          if (column && down) out.push_back(BandPlace(p, a) + " under " + BandPlace(p, b));
        }
      }
    }
    return out;
  }
  // The bands `name` of every page as "Name:text@left,top".
  std::string Where(const char16_t* name) const { return NamedBandsByPage(pages_, name, BandTextAtPlace); }
  // A band `T` named `name`, 185 wide, showing `text`.
  template <typename T>
  T* Shown(const char16_t* name, Extended top, Extended height, const String& text) {
    auto* band = AddBandTo<T>(page_, name, top, height, 185);
    AddMemo(band, (String(name) + u"Text").c_str(), text);
    return band;
  }
  TqvxMasterData* RowsM(Extended top, Extended height) {
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", top, height, 120);
    master->SetDataSet(rows_.get());
    AddMemo(master, u"Cell", u"[Rows.\"N\"]");
    return master;
  }
};

// Three page columns under a page header: each column opens with the
// column header and the data header reprinted, its footer sums its own
// rows, the page footer the page's.
TEST_F(AuditColumnsTest, ThreePageColumnsEachOpenWithTheirHeadersAndSumTheirOwnRows) {
  InColumns(page_, 3, 33);
  AddBand<TqvxPageHeader>(u"PH", 0, 20);
  Shown<TqvxColumnHeader>(u"CH", 30, 15, u"ch");
  Shown<TqvxHeader>(u"DH", 50, 15, u"dh")->SetReprintOnNewPage(true);
  RowsM(70, 30);
  Shown<TqvxColumnFooter>(u"CF", 300, 15, u"[SUM(<Rows.\"N\">)]");
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[SUM(<Rows.\"N\">)]");
  rows_->SetRangeEndCount(30);
  Prepare();
  EXPECT_EQ(Where(u"DH"), " DH:dh@0,35 DH:dh@125.98,35 DH:dh@251.97,35 | DH:dh@0,35");
  EXPECT_EQ(Where(u"CF"), " CF:45@0,320 CF:126@125.98,320 CF:207@251.97,320 | CF:87@0,140");
  EXPECT_EQ(BandTexts(pages_, u"PF"), "378 | 87");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Two page columns with a column header and footer, a data header and a
// group header reprinted atop each column: the group going on in the next
// column has its header again there, and every footer (group, data,
// column, page) sums its own rows.
TEST_F(AuditColumnsTest, GroupsGoingOnInTheNextPageColumnKeepTheirTotals) {
  InColumns(page_, 2, 50);
  Shown<TqvxColumnHeader>(u"CH", 0, 15, u"ch");
  Shown<TqvxHeader>(u"DH", 20, 15, u"dh")->SetReprintOnNewPage(true);
  auto* group = AddGroupTo(page_, u"GH", 40, 20, u"Rows.\"G\"", 185);
  AddMemo(group, u"GHText", u"G[Rows.\"G\"]");
  group->SetReprintOnNewPage(true);
  RowsM(70, 50);
  Shown<TqvxGroupFooter>(u"GF", 130, 15, u"g[SUM(<Rows.\"N\">)]");
  Shown<TqvxFooter>(u"F", 150, 15, u"f[SUM(<Rows.\"N\">)]");
  Shown<TqvxColumnFooter>(u"CF", 300, 15, u"c[SUM(<Rows.\"N\">)]");
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"p[SUM(<Rows.\"N\">)]");
  rows_->SetRangeEndCount(20);
  Prepare();
  EXPECT_EQ(Where(u"DH"), " DH:dh@0,15 DH:dh@188.98,15 | DH:dh@0,15 DH:dh@188.98,15 | DH:dh@0,15");
  // G1 (rows 4-6), G3 (10-12), G4 (13-15) and G6 (19-20) go on in the next
  // column or page.
  EXPECT_NE(Where(u"GH").find("GH:G1@188.98,30"), std::string::npos) << Where(u"GH");
  EXPECT_NE(Where(u"GH").find("| GH:G3@0,30"), std::string::npos) << Where(u"GH");
  EXPECT_NE(Where(u"GH").find("GH:G4@188.98,30"), std::string::npos) << Where(u"GH");
  EXPECT_NE(Where(u"GH").find("| GH:G6@0,30"), std::string::npos) << Where(u"GH");
  EXPECT_EQ(BandTexts(pages_, u"GF"), "g6 g15 g24 | g33 g42 g51 | g39");
  EXPECT_EQ(BandTexts(pages_, u"F"), "| | f210");
  EXPECT_EQ(BandTexts(pages_, u"CF"), "c15 c30 | c60 c66 | c39");
  EXPECT_EQ(BandTexts(pages_, u"PF"), "p45 | p126 | p39");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Rows grown by the subreport printed on them past the room of a page
// column split over the two columns: each counts in the column its first
// part prints in, and nothing runs over the footers.
TEST_F(AuditColumnsTest, RowsGrownByTheirSubreportPastAColumnCountWhereTheyBegin) {
  InColumns(page_, 2, 50);
  TqvxMasterData* master = RowsM(30, 20);
  TqvxReportPage* inner = AddLinesPage(report_.get(), u"Inner", 0, 15, 30, u"s[Line#]");
  AddSubreportTo(master, u"Sub", 60, 20, 100, 10, inner)->SetPrintOnParent(true);
  Shown<TqvxColumnFooter>(u"CF", 300, 15, u"c[COUNT(M)]");
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(BandTexts(pages_, u"M"), "1 s22 | 2 s22 | 3 s22");
  EXPECT_EQ(BandTexts(pages_, u"CF"), "c1 c0 | c1 c0 | c1 c0");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A data band keeping its footer, under a data header reprinted atop
// every page column, with a tall band after it: its last row goes on to
// the next page column with the footer (from the first column or from the
// middle one), the header reprinted above it, and each column's footer
// counts the rows it shows.
TEST_F(AuditColumnsTest, AKeptFooterTakesTheLastRowToTheNextOfThreePageColumns) {
  for (const int count : {10, 21}) {
    SCOPED_TRACE(count);
    NewReport();
    InColumns(page_, 3, 33);
    Shown<TqvxHeader>(u"DH", 0, 15, u"dh")->SetReprintOnNewPage(true);
    TqvxMasterData* master = RowsM(20, 30);
    master->SetKeepHeader(true);
    master->SetKeepFooter(true);
    Shown<TqvxFooter>(u"F", 60, 40, u"f[SUM(<Rows.\"N\">)]");
    Shown<TqvxColumnFooter>(u"CF", 300, 15, u"c[COUNT(M)]");
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    AddLinesTo(page_, u"L", 200, 150, 1, u"lead");
    rows_->SetRangeEndCount(count);
    Prepare();
    const std::string last = count == 10 ? "125.98" : "251.97";
    EXPECT_EQ(Where(u"DH"), count == 10 ? " DH:dh@0,0 DH:dh@125.98,0" : " DH:dh@0,0 DH:dh@125.98,0 DH:dh@251.97,0");
    EXPECT_EQ(Where(u"M").substr(Where(u"M").rfind(' ')), " M:" + std::to_string(count) + "@" + last + ",15");
    EXPECT_EQ(Where(u"F"), count == 10 ? " F:f55@125.98,45" : " F:f231@251.97,45");
    EXPECT_EQ(BandTexts(pages_, u"CF"), count == 10 ? "c9 c1" : "c10 c10 c1");
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A title, data header or group header taller than the page's room (370
// or 400 of 357.95 px above the page footer), holding nothing below its
// first line, takes that room as one that fits it (357) does: the rows
// start on the next page. Printed only as tall as its line, it had the
// rows print inside the room it was designed to take.
TEST_F(AuditColumnsTest, ABandTallerThanTheRoomTakesItsRoomAsOneThatFits) {
  for (const int kind : {0, 1, 2}) {
    for (const int height : {357, 370, 400}) {
      SCOPED_TRACE(kind * 1000 + height);
      NewReport();
      TqvxBand* tall = nullptr;
      if (kind == 0) tall = AddBandTo<TqvxReportTitle>(page_, u"X", 0, height, 185);
      if (kind == 1) tall = AddBandTo<TqvxHeader>(page_, u"X", 0, height, 185);
      if (kind == 2) tall = AddGroupTo(page_, u"X", 0, height, u"Rows.\"G\"", 185);
      AddMemo(tall, u"XText", u"x");
      RowsM(height + 20, 20);
      AddBand<TqvxPageFooter>(u"PF", height + 60, 20);
      rows_->SetRangeEndCount(2);
      Prepare();
      // Now, for 370 and 400: " M:1@0,20 M:2@0,40".
      EXPECT_EQ(Where(u"M"), " | M:1@0,0 M:2@0,20");
    }
  }
}

// So does a row taller than the room, whether it may split (it printed
// as tall as its line, the next rows below it on its page) or not.
TEST_F(AuditColumnsTest, ARowTallerThanTheRoomTakesItsRoom) {
  for (const bool split : {false, true}) {
    for (const int height : {357, 370, 400}) {
      SCOPED_TRACE(height + (split ? 1000 : 0));
      NewReport();
      RowsM(0, height)->SetAllowSplit(split);
      AddBand<TqvxPageFooter>(u"PF", height + 20, 20);
      rows_->SetRangeEndCount(3);
      Prepare();
      EXPECT_EQ(Where(u"M"), " M:1@0,0 | M:2@0,0 | M:3@0,0");
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
    }
  }
}

// Two subreports side by side on a row near the bottom of a page column,
// both running on into the next column (or page): the second, laid out
// from the same column, goes on onto the columns the first opened and
// ends none of them again (no second footer over the next column's, or
// after the page footer).
TEST_F(AuditColumnsTest, SideBySideSubreportsRunningOnFromAColumnEndItOnce) {
  for (const int columns : {1, 2, 3}) {
    SCOPED_TRACE(columns);
    NewReport();
    if (columns > 1) InColumns(page_, columns, 100 / columns);
    TqvxMasterData* master = RowsM(30, 20);
    auto* a = AddLinesPage(report_.get(), u"A", 0, 15, 5, u"a[Line#]");
    a->SetName(u"PageA");
    auto* b = AddLinesPage(report_.get(), u"B", 0, 15, 30, u"b[Line#]");
    b->SetName(u"PageB");
    AddSubreportTo(master, u"SubA", 0, 20, 40, 10, a);
    AddSubreportTo(master, u"SubB", 45, 20, 40, 10, b);
    Shown<TqvxColumnFooter>(u"CF", 300, 15, u"c[COUNT(M)]");
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(columns == 1 ? 4 : 3);
    Prepare();
    const char* const footers[] = {
        " CF:c1@0,335 | CF:c1@0,335 | CF:c1@0,335 | CF:c0@0,330 | CF:c1@0,335 | CF:c0@0,210",
        " CF:c1@0,335 CF:c1@188.98,335 | CF:c1@0,335 CF:c0@188.98,330 | CF:c0@0,75",
        " CF:c1@0,335 CF:c1@125.98,335 CF:c1@251.97,335 | CF:c0@0,330 CF:c0@125.98,75"};
    EXPECT_EQ(Where(u"CF"), footers[columns - 1]);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// Subreports side by side of other lengths (the first the longest, or
// three of them) running on from rows near the bottom of page columns:
// every column's footer prints once and counts its own rows, every line
// prints once, and nothing lies over anything.
TEST_F(AuditColumnsTest, SideBySideSubreportsOfAnyLengthsEndEachColumnOnce) {
  struct Case {
    int columns;
    std::vector<int> lines;
  };
  const char16_t* const names[] = {u"A", u"B", u"C"};
  for (const Case& c : {Case{1, {30, 5}}, Case{2, {30, 5}}, Case{3, {5, 30, 12}}, Case{2, {12, 5, 30}},
                        Case{1, {5, 30, 12}}}) {
    SCOPED_TRACE(c.columns * 1000 + c.lines[0]);
    NewReport();
    if (c.columns > 1) InColumns(page_, c.columns, 100 / c.columns);
    TqvxMasterData* master = RowsM(30, 20);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const String name = names[k];
      auto* lines = AddLinesPage(report_.get(), name.c_str(), 0, 15, c.lines[k], u"x[Line#]");
      lines->SetName(u"Page" + name);
      AddSubreportTo(master, (u"Sub" + name).c_str(), 38 * static_cast<Extended>(k), 20, 35, 10, lines);
    }
    Shown<TqvxColumnFooter>(u"CF", 300, 15, u"[COUNT(M)]");
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    const int rows = 4;
    rows_->SetRangeEndCount(rows);
    Prepare();
    std::set<std::string> columns;
    int counted = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
        TqvxComponent* band = pages_->PageAt(p)->ObjectAt(i);
        if (band->Name() != u"CF") continue;
        EXPECT_TRUE(columns.insert(std::to_string(p) + "@" + Number(band->Left())).second) << BandPlace(p, band);
        counted += std::stoi(FirstText(band));
      }
    }
    EXPECT_EQ(counted, rows);
    for (size_t k = 0; k < c.lines.size(); ++k) {
      const std::string where = Where(names[k]);
      size_t printed = 0;
      for (size_t at = where.find(':'); at != std::string::npos; at = where.find(':', at + 1)) ++printed;
      EXPECT_EQ(printed, static_cast<size_t>(c.lines[k] * rows)) << where;
    }
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// Two subreports side by side over pages, every page with an outline
// entry, the rows and the subreports' lines with theirs: each page has one
// entry, in page order, holding the entries of the lines of both
// subreports printed on it. The second added a second entry for each page
// it reopened, after the first's last page, and its lines on the band's
// page went under the entry of the first's last page.
TEST_F(AuditColumnsTest, SideBySideSubreportsAddEachPagesOutlineEntryOnce) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    NewReport();
    if (columns > 1) InColumns(page_, columns, 100 / columns);
    page_->SetOutlineText(u"'P'");
    TqvxMasterData* master = RowsM(30, 20);
    master->SetOutlineText(u"'M'");
    for (const auto& [name, lines] : {std::pair{u"A", 8}, std::pair{u"B", 10}}) {
      const String band = name;
      auto* page = AddLinesPage(report_.get(), name, 0, 60, lines, u"x[Line#]");
      page->SetName(u"Page" + band);
      platform::ClassCast<TqvxBand>(page->FindObject(band))->SetOutlineText(u"'" + band + u"'");
      AddSubreportTo(master, (u"Sub" + band).c_str(), band == u"A" ? 0 : 45, 20, 40, 10, page);
    }
    Shown<TqvxColumnFooter>(u"CF", 300, 15, u"c[COUNT(M)]");
    rows_->SetRangeEndCount(2);
    Prepare();
    // Per page: "P@page { entries }", the lines' entries by page.
    const char* const trees[] = {
        " P@0,0 { M@0,0 { A@0,20 A@0,80 A@0,140 A@0,200 A@0,260 B@0,20 B@0,80 B@0,140 B@0,200 B@0,260 } }"
        " P@1,0 { A@1,0 A@1,60 A@1,120 B@1,0 B@1,60 B@1,120 B@1,180 B@1,240 M@1,300 }"
        " P@2,0 { A@2,0 A@2,60 A@2,120 A@2,180 A@2,240 A@2,300 B@2,0 B@2,60 B@2,120 B@2,180 B@2,240 B@2,300 }"
        " P@3,0 { A@3,0 A@3,60 B@3,0 B@3,60 B@3,120 B@3,180 }",
        " P@0,0 { M@0,0 { A@0,20 A@0,80 A@0,140 A@0,200 A@0,260 A@0,0 A@0,60 A@0,120"
        " B@0,20 B@0,80 B@0,140 B@0,200 B@0,260 B@0,0 B@0,60 B@0,120 B@0,180 B@0,240 } M@0,300 }"
        " P@1,0 { A@1,0 A@1,60 A@1,120 A@1,180 A@1,240 A@1,300 A@1,0 A@1,60"
        " B@1,0 B@1,60 B@1,120 B@1,180 B@1,240 B@1,300 B@1,0 B@1,60 B@1,120 B@1,180 }"};
    EXPECT_EQ(OutlineTree(pages_->Outline()), trees[columns - 1]);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// Page column positions (millimetres) of which one lies past the paper's
// right edge (120 on a 100 mm page), or at it, or at a negative position:
// the run ends with an error naming the column and the page as it starts.
// Its rows printed at 453.54 px on a 377.95 px paper, out of sight, or at
// -37.8 px over the first column's. A column starting on the paper prints
// its rows there, also one running past its right edge.
TEST_F(AuditColumnsTest, NoRowPrintsInAPageColumnPastThePaper) {
  const struct {
    std::vector<const char16_t*> positions;
    const char* error;
  } cases[] = {
      {{u"0", u"60", u"120"}, "Page column 3 of Page1 starts past the paper"},
      {{u"0", u"100"}, "Page column 2 of Page1 starts past the paper"},
      {{u"0", u"-10"}, "Page column 2 of Page1 starts at a negative position"},
      {{u"0", u"40", u"-0.5"}, "Page column 3 of Page1 starts at a negative position"},
      {{u"0", u"40", u"99"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    NewReport();
    page_->SetColumns(static_cast<int>(c.positions.size()));
    page_->ColumnPositions()->Clear();
    for (const char16_t* position : c.positions) page_->ColumnPositions()->Add(position);
    RowsM(0, 100);
    rows_->SetRangeEndCount(10);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    const bool prepared = report_->PrepareReport();
    EXPECT_EQ(Utf8(report_->Errors()->Text()).find(c.error), 0) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(prepared, *c.error == 0);
    if (!prepared) continue;
    std::vector<std::string> off;
    for (int p = 0; p < pages_->Count(); ++p)
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i)
        if (const Extended left = pages_->PageAt(p)->ObjectAt(i)->Left(); left >= kPaper || left < 0)
          off.push_back(BandPlace(p, pages_->PageAt(p)->ObjectAt(i)));
    EXPECT_EQ(off, std::vector<std::string>{});
    EXPECT_EQ(BandTexts(pages_, u"M").find("10"), BandTexts(pages_, u"M").size() - 2);
  }
}

}  // namespace
}  // namespace report::engine_test
