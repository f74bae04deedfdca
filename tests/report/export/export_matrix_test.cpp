// The layout matrix: how objects become grid cells.
#include "report/export/export_matrix.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <memory>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/core/ustring.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"
#include "report/engine/preview_pages.h"
#include "report/export/export_resources.h"
#include "report/model/frame.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/shape_view.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

using platform::String;

// The memo has no owner, so the returned pointer alone keeps it alive. The tests hold that pointer
// until they have read the prepared matrix, because AddObject is given only a raw pointer. The
// arguments are left, top, width and height, so the right edge lies at l + w.
std::unique_ptr<TqvxMemoView> Memo(const String& text, double l, double t, double w, double h) {
  auto m = std::make_unique<TqvxMemoView>(nullptr);
  m->SetLeft(l);
  m->SetTop(t);
  m->SetWidth(w);
  m->SetHeight(h);
  m->Memo()->SetText(text);
  return m;
}

TEST(LayoutMatrix, CloseLinesMergeOnlyWithinTheInaccuracy) {
  for (const auto& [inaccuracy, columns] : std::vector<std::pair<double, int>>{{0.75, 3}, {0, 4}}) {
    TqvxIEMatrix matrix;
    matrix.Inaccuracy = inaccuracy;
    auto a = Memo(u"a", 0, 0, 100, 20);
    // The width of 99.5 puts the right edge at exactly 100, the same as the first memo's, so only
    // the left edges differ.
    auto b = Memo(u"b", 0.5, 20, 99.5, 20);
    auto c = Memo(u"c", 100, 0, 50, 40);
    matrix.AddObject(a.get());
    matrix.AddObject(b.get());
    matrix.AddObject(c.get());
    matrix.Prepare();
    EXPECT_EQ(matrix.Width(), columns) << inaccuracy;
    if (inaccuracy > 0) {
      EXPECT_EQ(matrix.GetCellXPos(0), 0.5L) << "the larger of two close lines stays";
      // The first index is the column and the second the row. Row 1 runs from 20 to 40, where the
      // second memo stands. The text comes back with a line break after its last line, which the
      // other tests expect too.
      EXPECT_EQ(matrix.GetObject(0, 1)->Memo->Text(), u"b\r\n");
    }
  }
}

// With ShowProgress, Prepare shows "Please wait" over a bar of 11 steps and
// no Cancel, and the window is gone afterwards.
TEST(LayoutMatrix, PrepareShowsItsProgressWindow) {
  // Qt widgets need an application object first, and the window's message comes from the export
  // string table, so both are set up before Prepare is called.
  platform::Application().Initialize();
  qvxRegisterExportResources();
  TqvxIEMatrix matrix;
  matrix.ShowProgress = true;
  auto a = Memo(u"a", 0, 0, 100, 20);
  matrix.AddObject(a.get());
  // The start values are ones the checks refuse. If the posted call never runs, or finds no
  // visible window with a bar, the test fails instead of passing on defaults.
  int maximum = -1;
  QString message;
  bool cancel = true;
  // Prepare returns only after its window is gone, so the look at the window is posted beforehand
  // and has to run from inside Prepare. It writes to the locals by reference, which is sound as
  // they outlive the call.
  platform::MainLoop().Post([&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* bar = window->findChild<QProgressBar*>();
      if (bar == nullptr || !window->isVisible()) continue;
      maximum = bar->maximum();
      for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible()) message = label->text();
      }
      // A hidden button sets this to false. A window without a button would leave it true and fail
      // the test, so the button must exist and be invisible.
      for (QPushButton* button : window->findChildren<QPushButton*>()) cancel = button->isVisible();
    }
  });
  matrix.Prepare();
  EXPECT_EQ(maximum, 11);
  EXPECT_EQ(message, QStringLiteral("Please wait"));
  EXPECT_FALSE(cancel);
  // Qt may still list a hidden window among the top-level widgets, so the check is for a visible
  // one with a bar, not for an empty list.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible() && window->findChild<QProgressBar*>() != nullptr);
  }
  EXPECT_EQ(matrix.Width(), 2);
}

// With a report, a link to an anchor becomes a link to the anchor's page;
// without one it stays as it is, and other links always do.
TEST(LayoutMatrix, AnchorLinksBecomePageLinksWhenThereIsAReport) {
  // The engine has to be registered before the report is constructed, since that is when the
  // report makes its prepared pages.
  RegisterReportEngine();
  TqvxReport report(nullptr);
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report.PreviewPages());
  ASSERT_NE(pages, nullptr);
  // An anchor is recorded for the current page, which after three additions is the third. That is
  // where the expected "@3" comes from.
  for (int i = 0; i < 3; ++i) pages->AddPage(nullptr);
  pages->AddAnchor(u"total");
  struct Case {
    bool with_report;
    const char16_t* url;
    const char16_t* expected;
  };
  // The name is matched without regard to case, and a name that is not found leads to page 1. Only
  // a link that begins with "#" counts as an anchor: one with "#" further on is left alone.
  const Case cases[] = {
      {true, u"#total", u"@3"},     {true, u"#TOTAL", u"@3"},  {true, u"#missing", u"@1"},
      {true, u"@2", u"@2"},         {true, u"http://x/#a", u"http://x/#a"},
      {false, u"#total", u"#total"},
  };
  // Each case gets a matrix of its own, so that object 0 is the memo of that case.
  for (const Case& c : cases) {
    TqvxIEMatrix matrix;
    if (c.with_report) matrix.Report = &report;
    auto a = Memo(u"a", 0, 0, 100, 20);
    a->SetURL(c.url);
    matrix.AddObject(a.get());
    matrix.Prepare();
    EXPECT_EQ(matrix.GetObjectById(0)->URL, c.expected) << platform::StringToUtf8(c.url) << c.with_report;
  }
}

// A memo 100 high is cut at every 30, giving rows of 30, 30, 30 and a rest of 10. Four rows need
// five lines, and the last line stays at the memo's own bottom edge.
TEST(LayoutMatrix, RowLimitAddsLines) {
  TqvxIEMatrix matrix;
  matrix.MaxCellHeight = 30;
  auto a = Memo(u"a", 0, 0, 100, 100);
  matrix.AddObject(a.get());
  matrix.Prepare();
  ASSERT_EQ(matrix.Height(), 5);
  const double expected[] = {0, 30, 60, 90, 100};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(matrix.GetCellYPos(y), expected[y]);
}

TEST(LayoutMatrix, AnObjectOverTheMiddleSplitsTheLargerOneInFour) {
  TqvxIEMatrix matrix;
  auto big = Memo(u"big", 0, 0, 300, 300);
  big->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
  auto small = Memo(u"small", 100, 100, 100, 100);
  matrix.AddObject(big.get());
  matrix.AddObject(small.get());
  matrix.Prepare();
  // The placement of the big object keeps no cells; four pieces follow.
  ASSERT_EQ(matrix.GetObjectsCount(), 6);
  TqvxIEMObject* top = matrix.GetObject(0, 0);
  // A piece points back to the entry of the object it was cut from, here entry 0 because the big
  // memo was added first.
  EXPECT_EQ(top->Parent, matrix.GetObjectById(0));
  EXPECT_EQ(top->Memo->Text(), u"big\r\n") << "the top band takes the text";
  EXPECT_EQ(top->Width, 300);
  // The big memo is framed on all sides, but a side that would run along the cut inside it must
  // not be drawn. The top band therefore has no bottom side, while the bottom band has one.
  EXPECT_FALSE(top->Style->FrameTyp.Contains(ftBottom));
  TqvxIEMObject* bottom = matrix.GetObject(1, 2);
  EXPECT_EQ(bottom->Style->FrameTyp, TqvxFrameTypes{ftBottom});
  EXPECT_EQ(matrix.GetObject(1, 1)->Memo->Text(), u"small\r\n");
  // The left and right pieces are objects of their own, though they lie in the same row.
  EXPECT_NE(matrix.GetObject(0, 1), matrix.GetObject(2, 1));
}

// A title reaching 1.88 pixels into the end date (as in the adult report's
// heading): the date's text keeps the date's whole height, not the strip
// above the title.
TEST(LayoutMatrix, AnOverlapOfAFewPixelsDoesNotCutAValueInHalf) {
  TqvxIEMatrix matrix;
  // The date's right edge is 64.25 + 124.72 = 188.97 and the title starts at 187.09. The part left
  // of the title is 122.84 x 26.46, about 3250 in area. The strip above it is 124.72 x 7.56, about
  // 943, so the text goes to the former.
  auto from = Memo(u"01.10.2026", 64.25, 0, 124.72, 26.46);
  auto to = Memo(u"13.12.2026", 64.25, 26.46, 124.72, 26.46);
  auto title = Memo(u"Title", 187.09, 34.02, 710.55, 37.8);
  for (auto* m : {from.get(), to.get(), title.get()}) matrix.AddObject(m);
  matrix.Prepare();
  TqvxIEMObject* date = nullptr;
  // The date is looked up by its text because its cell indices depend on which lines merge. Width
  // and Height count lines, so there is one cell fewer each way, and an empty cell gives a null
  // object.
  for (int y = 0; y + 1 < matrix.Height(); ++y) {
    for (int x = 0; x + 1 < matrix.Width(); ++x) {
      TqvxIEMObject* o = matrix.GetObject(x, y);
      if (o != nullptr && o->Memo->Text() == u"13.12.2026\r\n") date = o;
    }
  }
  ASSERT_NE(date, nullptr);
  // Sums of such decimals are not exact in binary, hence a tolerance.
  EXPECT_NEAR(static_cast<double>(date->Top), 26.46, 0.001);
  EXPECT_NEAR(static_cast<double>(date->Height), 26.46, 0.001);
  EXPECT_NEAR(static_cast<double>(date->Width), 187.09 - 64.25, 0.001);
}

// Where the areas do not tie, the text goes to the largest visible
// rectangle from the covered object's first visible cell, whichever way it
// runs.
TEST(LayoutMatrix, TheLargestVisibleRectangleTakesTheText) {
  struct Case {
    const char* cover;
    double x, y, w, h;                  // over a 300 x 300 text
    double left, top, width, height;  // the piece with the text
  };
  // In the first case the column left of the cover has 50 x 300 = 15000 and the band above it 300
  // x 20 = 6000, so the column wins. The band below is larger still, but does not contain the
  // first visible cell. In the third case the corner is covered, so the first visible cell starts
  // at 100.
  const Case cases[] = {
      {"wide and shallow near the top", 50, 20, 200, 20, 0, 0, 50, 300},
      {"narrow, from the middle down", 140, 100, 20, 200, 0, 0, 140, 300},
      {"over the top-left corner", 0, 0, 100, 10, 100, 0, 200, 300},
      {"deep, over the top edge's middle", 100, 0, 100, 200, 0, 0, 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    TqvxIEMatrix matrix;
    auto big = Memo(u"big", 0, 0, 300, 300);
    auto cover = Memo(u"cover", c.x, c.y, c.w, c.h);
    matrix.AddObject(big.get());
    matrix.AddObject(cover.get());
    matrix.Prepare();
    TqvxIEMObject* text = nullptr;
    for (int i = 0; i < matrix.GetObjectsCount(); ++i) {
      TqvxIEMObject* o = matrix.GetObjectById(i);
      // The entry the pieces were cut from has no parent and is passed over; only a piece can be
      // the answer.
      if (o->Parent != nullptr && o->Memo->Text() == u"big\r\n") text = o;
    }
    ASSERT_NE(text, nullptr);
    // Comparing the four numbers as one vector shows the whole rectangle when a case fails. They
    // are whole numbers, so exact equality holds after the conversion to double.
    EXPECT_EQ(std::vector<double>({static_cast<double>(text->Left), static_cast<double>(text->Top),
                                   static_cast<double>(text->Width), static_cast<double>(text->Height)}),
              std::vector<double>({c.left, c.top, c.width, c.height}));
  }
}

// A partly covered picture keeps its picture in the piece that takes the
// content, drawn as a bitmap or recorded as a metafile.
TEST(LayoutMatrix, ACoveredPictureKeepsItsPictureInItsFirstPiece) {
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "metafile" : "bitmap");
    TqvxIEMatrix matrix;
    matrix.EMFPictures = recorded;
    TqvxShapeView ellipse(nullptr);
    ellipse.SetShape(skEllipse);
    ellipse.SetColor(0xFF);
    ellipse.SetBounds(0, 0, 300, 300);
    // The cover takes the top right corner, 200 to 300 by 0 to 50, so the largest rectangle from
    // the first cell is 200 wide and runs the full height.
    auto cover = Memo(u"cover", 200, 0, 100, 50);
    matrix.AddObject(&ellipse);
    matrix.AddObject(cover.get());
    matrix.Prepare();
    TqvxIEMObject* piece = matrix.GetObject(0, 0);
    ASSERT_NE(piece, nullptr);
    ASSERT_NE(piece->Parent, nullptr);
    EXPECT_EQ(piece->Width, 200);
    EXPECT_FALSE(piece->IsText);
    // EMFPictures decides which of the two forms the piece holds; the other pointer must stay
    // null.
    EXPECT_EQ(piece->Metafile != nullptr, recorded);
    EXPECT_EQ(piece->Image != nullptr, !recorded);
  }
}

// Entries are counted right after AddObject, without Prepare, so the counts run on through the
// test: 3 for the memo with its shadow, 4 more for the outline, 1 for the filled rectangle, then
// the dot at index 8.
TEST(LayoutMatrix, ShadowsRectanglesAndLines) {
  TqvxIEMatrix matrix;
  auto shadowed = Memo(u"s", 0, 0, 100, 50);
  shadowed->Frame()->SetDropShadow(true);
  shadowed->Frame()->SetShadowWidth(4);
  matrix.AddObject(shadowed.get());
  EXPECT_EQ(matrix.GetObjectsCount(), 3);
  // Adding a memo with a shadow must leave the memo itself unchanged, both its width and its
  // shadow flag.
  EXPECT_EQ(shadowed->Width(), 100);
  EXPECT_TRUE(shadowed->Frame()->DropShadow());

  TqvxShapeView outline(nullptr);
  outline.SetLeft(0);
  outline.SetTop(100);
  outline.SetWidth(50);
  outline.SetHeight(50);
  // Without a fill colour only the outline is there to show, and it is added as separate edges.
  // The same shape with a colour becomes a single cell framed on all sides, whose set reads 15 = 1
  // + 2 + 4 + 8.
  outline.SetColor(platform::clNone);
  matrix.AddObject(&outline);
  EXPECT_EQ(matrix.GetObjectsCount(), 7) << "four edges";
  outline.SetColor(0xFF);
  matrix.AddObject(&outline);
  EXPECT_EQ(matrix.GetObjectsCount(), 8) << "one filled text cell";
  EXPECT_EQ(matrix.GetObjectById(7)->Style->FrameTyp.ToInt(), 15);

  TqvxLineView dot(nullptr);
  dot.SetLeft(10);
  dot.SetTop(200);
  dot.SetWidth(0);
  dot.SetHeight(0);
  matrix.AddObject(&dot);
  TqvxIEMObject* d = matrix.GetObjectById(8);
  // A line without extent would take up no cell, so it is widened to 1 x 1 and drawn as the left
  // side of that cell.
  EXPECT_EQ(d->Width, 1);
  EXPECT_EQ(d->Height, 1);
  EXPECT_EQ(d->Style->FrameTyp, TqvxFrameTypes{ftLeft});
}

// The memos fill 0 to 20 and 50 to 70. With EmptyLines off the row between them is dropped, so the
// second memo moves up to start at 20, and three lines remain instead of four.
TEST(LayoutMatrix, EmptyRowsGoWithoutEmptyLinesAndStylesAreShared) {
  TqvxIEMatrix matrix;
  matrix.EmptyLines = false;
  auto a = Memo(u"a", 0, 0, 100, 20);
  auto b = Memo(u"b", 0, 50, 100, 20);
  matrix.AddObject(a.get());
  matrix.AddObject(b.get());
  // The two memos look alike, so one style serves both from the moment they are added.
  EXPECT_EQ(matrix.GetStylesCount(), 1);
  matrix.Prepare();
  ASSERT_EQ(matrix.Height(), 3);
  EXPECT_EQ(matrix.GetObject(0, 1)->Memo->Text(), u"b\r\n");
  EXPECT_EQ(matrix.GetCellYPos(1), 20);
  // An index outside the grid, below zero or past the end, gives -1, the same answer as for an
  // empty cell.
  EXPECT_EQ(matrix.GetCell(-1, 0), -1);
  EXPECT_EQ(matrix.GetCell(0, 5), -1);
}

TEST(LayoutMatrix, MirroredPages) {
  TqvxIEMatrix matrix;
  // Both pages ask for mirroring, but it takes effect only on the one with index 1, whose left
  // margin becomes the 20 given as the right one.
  for (int i = 0; i < 2; ++i) matrix.AddPage(platform::poPortrait, 794, 1123, 10, 5, 20, 5, true, i);
  EXPECT_FALSE(matrix.Page(0)->MirrorMargin);
  EXPECT_EQ(matrix.Page(0)->LeftMargin, 10);
  EXPECT_TRUE(matrix.Page(1)->MirrorMargin);
  EXPECT_EQ(matrix.Page(1)->LeftMargin, 20);
  EXPECT_EQ(matrix.Page(-1), nullptr);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

TEST(LayoutMatrix, EmptyGridsAndTheFillObject) {
  struct Case {
    bool area_fill, crop;
    int width, height, cell;
  };
  // With no objects the grid has no lines at all unless AreaFill is on. Then there is one line
  // each way, and with cropping the cell holds entry 0, the fill object; without it the cell is
  // empty.
  for (const Case& c : {Case{false, false, 0, 0, -1}, Case{true, false, 1, 1, -1}, Case{true, true, 1, 1, 0}}) {
    TqvxIEMatrix matrix;
    matrix.ShowProgress = false;
    matrix.AreaFill = c.area_fill;
    matrix.CropAreaFill = c.crop;
    matrix.Prepare();
    EXPECT_EQ(matrix.Width(), c.width) << c.area_fill << c.crop;
    EXPECT_EQ(matrix.Height(), c.height) << c.area_fill << c.crop;
    if (c.width > 0) {
      EXPECT_EQ(matrix.GetCell(0, 0), c.cell) << c.area_fill << c.crop;
    }
  }
}

TEST(LayoutMatrix, CroppedFillLeavesTheColumnBeforeTheContentEmpty) {
  TqvxIEMatrix matrix;
  matrix.ShowProgress = false;
  matrix.AreaFill = true;
  matrix.CropAreaFill = true;
  // The content spans 50 to 200 across and 10 to 60 down, so column 0 and row 0 lie outside it.
  // Cell (1, 3) is inside, at 50 to 100 by 40 to 60, but neither memo covers it, so the fill
  // object shows there.
  auto a = Memo(u"a", 50, 10, 100, 20);
  auto b = Memo(u"b", 100, 40, 100, 20);
  matrix.AddObject(a.get());
  matrix.AddObject(b.get());
  matrix.Prepare();
  // Columns 0, 50, 100, 150, 200; rows 0, 10, 30, 40, 60.
  ASSERT_EQ(matrix.GetCellXPos(0), 0);
  ASSERT_EQ(matrix.GetCellYPos(3), 40);
  EXPECT_EQ(matrix.GetCell(0, 3), -1) << "nothing left of the content";
  EXPECT_EQ(matrix.GetCell(1, 0), -1) << "nothing above the content";
  EXPECT_NE(matrix.GetCell(1, 3), -1) << "the fill object starts at column 1";
  EXPECT_EQ(matrix.GetObject(1, 3)->Memo->Text(), u"");
}

TEST(LayoutMatrix, ATransparentTextTakesTheColourBelowUnlessItWouldVanish) {
  // The text is black. Over the first colour it takes that colour as its background; over black it
  // would disappear, so it stays without one.
  for (const auto& [area, expected] : std::vector<std::pair<platform::TColor, platform::TColor>>{
           {0x00FFFF, 0x00FFFF}, {0x000000, platform::clNone}}) {
    TqvxIEMatrix matrix;
    matrix.ShowProgress = false;
    auto below = Memo(u"", 0, 0, 100, 40);
    below->SetColor(area);
    auto text = Memo(u"t", 10, 10, 50, 20);
    text->SetColor(platform::clNone);
    text->Font()->SetColor(0);
    matrix.AddObject(below.get());
    matrix.AddObject(text.get());
    matrix.Prepare();
    // The columns start at 0, 10 and 60 and the rows at 0, 10 and 30, so cell (1, 1) is the text's
    // own.
    TqvxIEMObject* o = matrix.GetObject(1, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Memo->Text(), u"t\r\n");
    EXPECT_EQ(o->Style->Color, expected) << area;
  }
}

TEST(LayoutMatrix, FramesOptimizationDropsASideItsNeighbourDraws) {
  // Both memos have a side on the line at 20. In the same colour one drawing is enough and the
  // lower memo gives up its top. In another colour its top must stay, or that colour would be
  // lost.
  for (const auto& [lower_colour, lower_keeps_top] :
       std::vector<std::pair<platform::TColor, bool>>{{0, false}, {0x0000FF, true}}) {
    TqvxIEMatrix matrix;
    matrix.ShowProgress = false;
    matrix.FramesOptimization = true;
    auto upper = Memo(u"u", 0, 0, 100, 20);
    auto lower = Memo(u"l", 0, 20, 100, 20);
    for (auto* m : {upper.get(), lower.get()}) m->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    lower->Frame()->SetColor(lower_colour);
    matrix.AddObject(upper.get());
    matrix.AddObject(lower.get());
    matrix.Prepare();
    EXPECT_TRUE(matrix.GetStyle(0, 0)->FrameTyp.Contains(ftBottom));
    EXPECT_EQ(matrix.GetStyle(0, 1)->FrameTyp.Contains(ftTop), lower_keeps_top) << lower_colour;
  }
}

}  // namespace
}  // namespace report
