// The preview windows driven offscreen: ShowReport preparing inside the
// modal window, pages listed during a run and the run cancelled, zoom,
// keys, wheel, search with the hit highlighted, prepared-report files
// saved and reopened, the export menu; and the page layout and small
// controls beneath them.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/main_loop.h"
#include "platform/core/numconv.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/export_filter.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/progress.h"
#include "report/model/variables.h"
#include "report/model/view.h"
#include "report/model/xml_document.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/preview/preview_form.h"
#include "tests/report/preview/test_pages.h"

namespace report::preview_test {

// A text object that counts how often prepared pages draw it.
class TCountedMemoView : public TqvxMemoView {
  PLATFORM_CLASS(TCountedMemoView, TqvxMemoView)

 public:
  explicit TCountedMemoView(platform::TComponent* owner) : TqvxMemoView(owner) {}
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override {
    ++Draws();
    TqvxMemoView::Draw(canvas, scale_x, scale_y, offset_x, offset_y);
  }
  static int& Draws() {
    static int draws = 0;
    return draws;
  }
};

PLATFORM_CLASS_INFO(TCountedMemoView) {}

namespace {

using platform::String;

// The page geometry of the test report: A4 at 96 pixels per inch.
constexpr int kPageWidth = 794;
// The zoom box's "Page width" item.
constexpr int kPageWidthItem = 6;

// A colour as the toolkit's pictures hold it (0xRRGGBB).
uint32_t RgbOf(platform::TColor color) {
  const int32_t rgb = platform::ColorToRGB(color);
  return static_cast<uint32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

TEST(PageList, RowsAreCentredAndWidePagesStandAlone) {
  struct Case {
    std::vector<int> widths;
    int client_width;
    std::vector<std::pair<int, int>> offsets;  // (x, y) of each page
  };
  const Case cases[] = {
      // Three 200-pixel pages fit one row: x ends at 630, shift (650 - 630 + 10) div 2 + 10.
      {{200, 200, 200}, 650, {{25, 10}, {235, 10}, {445, 10}}},
      // Pages wider than the client each take a row 10 pixels from the left.
      {{800, 900}, 650, {{10, 10}, {10, 320}}},
      // The row breaks where the next page no longer fits.
      {{300, 300, 300}, 650, {{30, 10}, {340, 10}, {185, 320}}},
  };
  for (const Case& c : cases) {
    TqvxPageList list;
    for (int width : c.widths) list.AddPage(width, 300, 1);
    list.CalcBounds(c.client_width);
    for (size_t i = 0; i < c.widths.size(); ++i) {
      EXPECT_EQ(list.ItemAt(static_cast<int>(i)).OffsetX, c.offsets[i].first) << c.client_width << " page " << i;
      EXPECT_EQ(list.ItemAt(static_cast<int>(i)).OffsetY, c.offsets[i].second) << c.client_width << " page " << i;
    }
  }
  TqvxPageList list;
  for (int i = 0; i < 3; ++i) list.AddPage(kPageWidth, 1123, 0.5L);
  list.CalcBounds(500);
  EXPECT_EQ(list.ItemAt(1).Height, 562);  // rounded half to even
  // A page counts once its top is within a fifth of its height (112) below the position.
  EXPECT_EQ(list.FindPage(-103, 0), -1);
  EXPECT_EQ(list.FindPage(-102, 0), 0);
  const int second_top = list.ItemAt(1).OffsetY;
  EXPECT_EQ(list.FindPage(second_top - 112, 0), 1);
  EXPECT_EQ(list.FindPage(second_top - 113, 0), 0);
  // With a horizontal position: the page that contains the point.
  list.CalcBounds(2000);
  EXPECT_EQ(list.FindPage(100, list.ItemAt(2).OffsetX + 5), 2);
  EXPECT_EQ(list.GetMaxBounds().Y, list.ItemAt(2).OffsetY + 562);
  // Outside the list: a centred A4 page at the scale.
  EXPECT_EQ(list.GetPageBounds(7, 1000, false, 1), (platform::TRect{103, 10, 897, 1133}));
}

TEST(CustomControls, ScrollPositionsClampAndColoursBlend) {
  platform::Application().Initialize();
  TqvxScrollWin win(nullptr);
  win.SetVertPage(100);
  win.SetVertRange(1000);
  win.SetVertPosition(5000);
  EXPECT_EQ(win.VertPosition(), 900);
  win.Scroll(true, TqvxScrollWin::sbTop);
  EXPECT_EQ(win.VertPosition(), 0);
  win.Scroll(true, TqvxScrollWin::sbBottom);
  EXPECT_EQ(win.VertPosition(), 900);  // the largest allowed position, not the range
  win.SetSmallChange(8);
  win.Scroll(true, TqvxScrollWin::sbLineUp);
  EXPECT_EQ(win.VertPosition(), 892);
  win.Scroll(true, TqvxScrollWin::sbEndScroll);
  EXPECT_EQ(win.VertPosition(), 892);
  win.SetVertRange(50);  // smaller than the page: no scrolling
  win.SetVertPosition(30);
  EXPECT_EQ(win.VertPosition(), 0);

  EXPECT_EQ(qvxBlendColors(platform::clWhite, platform::clBlack, 30), 0x4D4D4D);
  EXPECT_EQ(qvxBlendColors(0x0000FF, 0xFF0000, 500), 0x800080);

  TqvxComboBox box(nullptr);
  const int item = box.ItemHeight();
  EXPECT_EQ(box.ListHeight(), item + 2);
  for (int i = 0; i < 20; ++i) box.Items()->Add(platform::IntToStr(i));
  EXPECT_EQ(box.ListHeight(), 8 * item + 2);
}

// A read-only combo box's edit takes no typing, deleting or pasting, set
// before or after the box has its window; the list still chooses.
TEST(CustomControls, AReadOnlyComboBoxKeepsItsText) {
  platform::Application().Initialize();
  QApplication::clipboard()->setText(QStringLiteral("250"));
  struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    int cursor;
  };
  const Key keys[] = {{Qt::Key_X, Qt::NoModifier, 4},
                      {Qt::Key_Delete, Qt::NoModifier, 0},
                      {Qt::Key_Backspace, Qt::NoModifier, 4},
                      {Qt::Key_V, Qt::ControlModifier, 0}};
  for (bool before_window : {true, false}) {
    SCOPED_TRACE(before_window);
    TqvxComboBox box(nullptr);
    for (const char16_t* item : {u"100%", u"250%"}) box.Items()->Add(item);
    if (before_window) box.SetReadOnly(true);
    auto* combo = qobject_cast<QComboBox*>(box.Handle());
    ASSERT_NE(combo, nullptr);
    if (!before_window) box.SetReadOnly(true);
    box.SetText(u"100%");
    QLineEdit* edit = combo->lineEdit();
    ASSERT_NE(edit, nullptr);
    for (const Key& k : keys) {
      edit->selectAll();
      edit->deselect();
      edit->setCursorPosition(k.cursor);
      QTest::keyClick(edit, static_cast<Qt::Key>(k.key), k.modifiers);
      EXPECT_EQ(box.Text(), u"100%") << k.key;
    }
    box.SetItemIndex(1);
    EXPECT_EQ(box.Text(), u"250%");
  }
  TqvxComboBox editable(nullptr);
  auto* combo = qobject_cast<QComboBox*>(editable.Handle());
  editable.SetText(u"100%");
  combo->lineEdit()->setCursorPosition(4);
  QTest::keyClick(combo->lineEdit(), Qt::Key_X);
  EXPECT_EQ(editable.Text(), u"100%x");
}

// The toolbar's pictures come from one icon set: Next and Last are Prior
// and First seen in a mirror, and every button has a glyph.
TEST(PreviewButtons, NextAndLastPointTheOtherWayThanPriorAndFirst) {
  platform::Application().Initialize();
  platform::TImageList* images = qvxSharedResources().PreviewButtonImages();
  ASSERT_EQ(images->Count(), 25);
  // The glyph's ink: the pixels darker than middle grey.
  auto picture = [&](int index) {
    platform::TBitmap bitmap;
    images->GetBitmap(index, &bitmap);
    std::vector<std::vector<int>> ink(16, std::vector<int>(16));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int32_t rgb = platform::ColorToRGB(bitmap.GetPixel(x, y));
        ink[y][x] = ((rgb & 0xFF) + ((rgb >> 8) & 0xFF) + ((rgb >> 16) & 0xFF)) / 3 < 128;
      }
    }
    return ink;
  };
  auto mirrored = [](std::vector<std::vector<int32_t>> pixels) {
    for (auto& row : pixels) std::reverse(row.begin(), row.end());
    return pixels;
  };
  EXPECT_EQ(picture(10), mirrored(picture(9)));   // next, prior
  EXPECT_EQ(picture(11), mirrored(picture(8)));   // last, first
  EXPECT_NE(picture(10), picture(9));
  // Print, open, save, export, find, close, page settings, outline, zoom, full screen: a dark glyph each.
  for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 12, 15, 16, 22}) {
    int dark = 0;
    for (const auto& row : picture(index)) dark += static_cast<int>(std::count(row.begin(), row.end(), 1));
    EXPECT_GT(dark, 10) << "picture " << index;
  }
}

// Above 96 pixels per inch the status bar is 24 pixels high (the test
// report_preview_high_dpi runs this on a screen of 120).
TEST(HighDpi, TheStatusBarIsTaller) {
  platform::Application().Initialize();
  if (platform::Application().ScreenPixelsPerInch() <= 96) GTEST_SKIP() << "a screen of 96 pixels per inch";
  RegisterPreviewTestObjects();
  TqvxPreviewForm form(nullptr);
  EXPECT_EQ(form.StatusBar()->Height(), 24);
}

class TTestExportFilter : public TqvxCustomExportFilter {
 public:
  explicit TTestExportFilter(const String& description)
      : TqvxCustomExportFilter(nullptr), description_(description) {}
  String GetDescription() const override { return description_; }
  void ExportObject(TqvxComponent*) override { ++objects; }
  void StartPage(TqvxReportPage*, int index) override {
    pages.push_back(index);
    if (preview != nullptr) locked = preview->Locked();
  }
  int objects = 0;
  std::vector<int> pages;  // the 0-based index of each page exported
  TqvxPreview* preview = nullptr;
  bool locked = false;  // the preview's state while a page was exported

 private:
  String description_;
};

class PreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Application().Initialize();
    RegisterPreviewTestObjects();
    report_ = MakeReport();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    TFakeEngine::PageCount() = 3;
  }
  void TearDown() override {
    if (report_->PreviewForm() != nullptr) delete report_->PreviewForm();
    report_.reset();
  }

  // The prepared pages of the report shown in a modeless window.
  TqvxPreviewForm* ShowModeless(int pages) {
    report_->PreviewOptions()->Modal = false;
    report_->PreviewOptions()->Maximized = false;
    FillPages(report_.get(), pages);
    report_->ShowPreparedReport();
    auto* form = static_cast<TqvxPreviewForm*>(report_->PreviewForm());
    form->SetBounds(0, 0, 900, 700);
    platform::Application().ProcessMessages();
    form->Preview()->RebuildPageLayout();
    return form;
  }

  static void Key(TqvxPreviewForm* form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QApplication::setActiveWindow(form->Handle());
    form->Preview()->Workspace()->SetFocus();
    QTest::keyClick(form->Preview()->Workspace()->Handle(), key, modifiers);
  }

  static void Wheel(TqvxPreviewForm* form, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* widget = form->Preview()->Workspace()->Handle();
    QWheelEvent event(QPointF(100, 100), widget->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
  }

  std::unique_ptr<TqvxReport> report_;
};

TEST_F(PreviewWindowTest, ShowReportPreparesInsideTheModalWindowAndReturnsWhenItCloses) {
  int pages_when_shown = -1;
  bool was_modal = false;
  platform::TWindowState state = platform::wsNormal;
  String status;
  String close_caption;
  bool closed_by_run = false;
  report_->OnPreview = [&](TqvxReport* report) {
    auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
    pages_when_shown = form->Preview()->PageCount();
  };
  report_->OnProgressStop = [&](TqvxReport* report, TqvxProgressType, int) {
    // After the run has ended, inside the window's loop.
    platform::MainLoop().Post([&, report] {
      auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
      was_modal = form->Modal();
      state = form->WindowState();
      status = form->StatusBar()->Panels()->Items(0)->Text();
      close_caption = form->CancelB()->Caption();
      form->CancelB()->Click();
      closed_by_run = true;
    });
  };
  report_->ShowReport(true);
  EXPECT_EQ(pages_when_shown, 0);  // on screen before any page exists
  EXPECT_TRUE(closed_by_run);
  EXPECT_TRUE(was_modal);
  EXPECT_EQ(state, platform::wsMaximized);
  EXPECT_EQ(status, u"Page 1 of 3");
  EXPECT_EQ(close_caption, u"Close");
  EXPECT_EQ(report_->PreviewForm(), nullptr);
  EXPECT_EQ(report_->Preview(), nullptr);
  EXPECT_EQ(report_->PreviewPages()->Count(), 3);
}

// Closing a modeless window while the report's script runs, before the
// engine has started, stops the run: the script does not go on looping with
// no window left to stop it from. (A timer stands for the user; a second
// one ends the loop should the close not.)
TEST_F(PreviewWindowTest, ClosingTheWindowWhileTheScriptRunsStopsIt) {
  report_->PreviewOptions()->Modal = false;
  report_->ScriptText()->SetText(u"begin while True do ; end.");
  platform::TMainLoop& loop = platform::MainLoop();
  bool closed = false;
  bool stopped_by_close = false;
  platform::TTimerId safety = 0;
  report_->OnAfterScriptCompile = [&](platform::TObject*) {
    (void)loop.AddTimer(
        1,
        [&] {
          report_->PreviewForm()->Close();
          closed = true;
          stopped_by_close = report_->Terminated();
          int fires = 0;
          safety = loop.AddTimer(
              1, [&, fires]() mutable { if (++fires == 50) report_->SetTerminated(true); }, false);
        },
        true);
  };
  report_->ShowReport(true);
  ASSERT_TRUE(loop.RunModal([&] { return closed && !report_->Preparing(); }));
  loop.KillTimer(safety);
  EXPECT_TRUE(stopped_by_close);
  platform::Application().ProcessMessages();  // the closed window goes
  EXPECT_EQ(report_->PreviewForm(), nullptr);
}

TEST_F(PreviewWindowTest, TheEngineRunFillsTheWindowPageByPage) {
  TqvxEngineFactory stand_in = qvxEngineClass();
  qvxEngineClass() = RealEngineClass();
  auto report = std::make_unique<TqvxReport>(nullptr);
  qvxEngineClass() = stand_in;
  report->EngineOptions()->SetNewSilentMode(simReThrow);
  auto* page = new TqvxReportPage(report.get());
  page->SetName(u"Page1");
  page->SetPaperWidth(100);
  page->SetPaperHeight(100);
  TqvxUserDataSet rows(nullptr);
  rows.SetUserName(u"Rows");
  rows.SetRangeEnd(reCount);
  rows.SetRangeEndCount(40);
  std::function<void(const String&, platform::Variant&)> value = [&](const String&, platform::Variant& v) {
    v = platform::Variant(rows.RecNo() + 1);
  };
  rows.OnGetValue = TqvxGetValueEvent::Of(&value);
  report->DataSets()->Add(&rows);
  auto* master = new TqvxMasterData(page);
  master->SetName(u"Master");
  master->SetBounds(0, 0, 370, 20);
  master->SetDataSet(&rows);
  auto* cell = new TqvxMemoView(master);
  cell->SetName(u"Cell");
  cell->SetBounds(0, 0, 100, 20);
  cell->SetText(u"Row [Rows.\"N\"]");

  std::vector<int> listed;
  report->OnProgress = [&](TqvxReport* sender, TqvxProgressType, int) {
    auto* form = static_cast<TqvxPreviewForm*>(sender->PreviewForm());
    listed.push_back(form->Preview()->Workspace()->PageList().Count());
  };
  int pages = 0;
  bool found = false;
  int found_on = -1;
  report->OnProgressStop = [&](TqvxReport* sender, TqvxProgressType, int) {
    platform::MainLoop().Post([&, sender] {
      auto* form = static_cast<TqvxPreviewForm*>(sender->PreviewForm());
      pages = form->Preview()->Workspace()->PageList().Count();
      found = form->Preview()->FindText(u"Row 40", true, true);
      found_on = form->Preview()->Workspace()->LastFoundPage();
      form->CancelB()->Click();
    });
  };
  report->ShowReport(true);
  const int count = report->PreviewPages()->Count();
  ASSERT_GE(count, 2);
  EXPECT_EQ(pages, count);
  // Each page was listed as it came (the event fires before the preview lists it).
  ASSERT_EQ(static_cast<int>(listed.size()), count);
  for (int i = 0; i < count; ++i) EXPECT_EQ(listed[static_cast<size_t>(i)], i) << i;
  EXPECT_TRUE(found);
  EXPECT_EQ(found_on, count - 1);
  EXPECT_EQ(report->PreviewForm(), nullptr);
}

// A double pass whose final pass runs again (its rows grow once the page
// count is known): the page the preview was moved to during the first
// final pass is shown again once the next one has made it (it went back
// to page 1, and the status line said so).
TEST_F(PreviewWindowTest, AFinalPassRunAgainKeepsThePageThePreviewIsOn) {
  for (const bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "final pass run again" : "one final pass");
    TqvxEngineFactory stand_in = qvxEngineClass();
    qvxEngineClass() = RealEngineClass();
    auto report = std::make_unique<TqvxReport>(nullptr);
    qvxEngineClass() = stand_in;
    report->EngineOptions()->SetNewSilentMode(simReThrow);
    report->EngineOptions()->SetDoublePass(true);
    auto* page = new TqvxReportPage(report.get());
    page->SetName(u"Page1");
    page->SetPaperWidth(100);
    page->SetPaperHeight(100);
    auto* master = new TqvxMasterData(page);
    master->SetName(u"Master");
    master->SetBounds(0, 0, 370, 20);
    master->SetRowCount(60);
    master->SetStretched(true);
    auto* cell = new TqvxMemoView(master);
    cell->SetName(u"Cell");
    cell->SetBounds(0, 0, 12, 20);
    cell->SetText(grows ? u"[IIF(<TotalPages#> > 0, 'xx xx xx', 'x')]" : u"x");
    cell->SetStretchMode(smActualHeight);

    int final_passes = 0;
    report->OnProgress = [&](TqvxReport* sender, TqvxProgressType, int progress) {
      if (!sender->Engine()->FinalPass()) return;
      if (progress == 1) ++final_passes;
      if (final_passes == 1 && progress == 3)
        static_cast<TqvxPreviewForm*>(sender->PreviewForm())->Preview()->SetPageNo(3);
    };
    int shown = -1;
    String status;
    report->OnProgressStop = [&](TqvxReport* sender, TqvxProgressType, int) {
      platform::MainLoop().Post([&, sender] {
        auto* form = static_cast<TqvxPreviewForm*>(sender->PreviewForm());
        shown = form->Preview()->PageNo();
        status = form->StatusBar()->Panels()->Items(0)->Text();
        form->CancelB()->Click();
      });
    };
    report->ShowReport(true);
    EXPECT_EQ(final_passes, grows ? 2 : 1);
    const int count = report->PreviewPages()->Count();
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(status, u"Page 3 of " + platform::IntToStr(count));
  }
}

TEST_F(PreviewWindowTest, ALongRunListsFiftyPagesAndCancelClosesTheWindow) {
  TFakeEngine::PageCount() = 120;
  int listed = -1;
  int thumbnails = -1;
  bool disabled = false;
  String cancel_caption;
  report_->OnProgress = [&](TqvxReport* report, TqvxProgressType, int progress) {
    auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
    if (progress == 100) {
      listed = form->Preview()->Workspace()->PageList().Count();
      thumbnails = form->Preview()->Thumbnail()->PageList().Count();
      disabled = !form->Button(u"PrintB")->Enabled();
      cancel_caption = form->CancelB()->Caption();
      // Closing is refused while the run goes on.
      form->Close();
    }
    if (progress == 110) form->CancelB()->Click();
  };
  report_->ShowReport(true);
  EXPECT_EQ(listed, 50);
  EXPECT_EQ(thumbnails, 0);
  EXPECT_TRUE(disabled);
  EXPECT_EQ(cancel_caption, u"Cancel");
  EXPECT_TRUE(report_->Terminated());
  EXPECT_EQ(report_->PreviewForm(), nullptr);
  EXPECT_EQ(report_->PreviewPages()->Count(), 110);
}

// During a run the first page is drawn once it is finished; the end of the
// run draws it again only when what it shows changed (the page count in its
// text, objects the run added to it later); and the window then shows what
// a fresh painting shows.
TEST_F(PreviewWindowTest, ARunDrawsTheFirstPageOnceUnlessItsPictureChanges) {
  platform::RegisterClasses({TCountedMemoView::StaticClass()});
  struct Case {
    const char16_t* text;
    bool added_later;   // the band again on page 1 while page 6 is made
    bool part_exposed;  // then a corner of the view repainted alone
    int draws;          // of the counted object on page 1; -1: not counted
  };
  const Case cases[] = {{u"Counted", false, false, 1},
                        {u"Page 1 of [TotalPages#]", false, false, 2},
                        {u"Counted", true, false, 1 + 2},
                        {u"Counted", true, true, -1}};
  for (const Case& c : cases) {
    report_ = MakeReport();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    auto* counted = new TCountedMemoView(report_->FindObject(u"MasterData1"));
    counted->SetName(u"Counted");
    counted->SetBounds(10, 20, 200, 20);
    counted->SetText(c.text);
    TFakeEngine::PageCount() = 12;
    TCountedMemoView::Draws() = 0;
    report_->OnProgress = [&](TqvxReport* report, TqvxProgressType, int progress) {
      // A slow first page: the status line and scroll range then change every 5 pages.
      if (progress == 2) std::this_thread::sleep_for(std::chrono::milliseconds(15));
      if (progress == 6 && c.added_later) {
        TqvxCustomPreviewPages* pages = report->PreviewPages();
        pages->SetCurPage(0);
        pages->AddObject(static_cast<TqvxComponent*>(report->FindObject(u"MasterData1")));
      }
      if (progress == 8 && c.part_exposed) {
        auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
        form->Preview()->Workspace()->Handle()->repaint(QRect(0, 0, 60, 60));
      }
    };
    int draws = -1;
    int listed = -1;
    QImage shown;
    QImage painted;
    const std::function<void()> look = [&] {
      draws = TCountedMemoView::Draws();
      auto* form = static_cast<TqvxPreviewForm*>(report_->PreviewForm());
      listed = form->Preview()->Workspace()->PageList().Count();
      // What the window shows against a fresh painting of the whole workspace.
      QWidget* workspace = form->Preview()->Workspace()->Handle();
      QWidget* window = workspace->window();
      const QPoint at = workspace->mapTo(window, QPoint(0, 0));
      shown = window->screen()
                  ->grabWindow(window->winId(), at.x(), at.y(), workspace->width(), workspace->height())
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32);
      painted = workspace->grab().toImage().convertToFormat(QImage::Format_RGB32);
      form->CancelB()->Click();
    };
    report_->OnProgressStop = [&](TqvxReport*, TqvxProgressType, int) {
      // Once the window has painted what the end of the run changed.
      platform::MainLoop().Post([&] { platform::MainLoop().Post(look); });
    };
    report_->ShowReport(true);
    const std::string text = platform::StringToUtf8(c.text) + (c.added_later ? " added later" : "") +
                             (c.part_exposed ? " part exposed" : "");
    EXPECT_EQ(listed, 12) << text;
    // Page 1 is the only one in view.
    if (c.draws >= 0) {
      EXPECT_EQ(draws, c.draws) << text;
    }
    ASSERT_FALSE(shown.isNull()) << text;
    EXPECT_EQ(shown.size(), painted.size()) << text;
    EXPECT_TRUE(shown == painted) << text << ": the window keeps pixels of an earlier state";
  }
}

// What the workspace shows on screen against a fresh painting of it.
void ExpectWorkspaceShowsAFreshPainting(TqvxPreviewForm* form, const std::string& what) {
  QWidget* workspace = form->Preview()->Workspace()->Handle();
  QWidget* window = workspace->window();
  const QPoint at = workspace->mapTo(window, QPoint(0, 0));
  const QImage shown = window->screen()
                           ->grabWindow(window->winId(), at.x(), at.y(), workspace->width(), workspace->height())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  const QImage painted = workspace->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shown.isNull()) << what;
  EXPECT_TRUE(shown == painted) << what << ": the window keeps pixels of an earlier state";
}

// A second run in the same window whose pages hold the same records, but
// whose source objects are drawn differently (another font or colour),
// shows the new picture.
TEST_F(PreviewWindowTest, ASecondRunShowsSourceObjectsChangedSinceTheFirst) {
  report_->PreviewOptions()->Modal = false;
  report_->PreviewOptions()->Maximized = false;
  TFakeEngine::PageCount() = 2;
  report_->ShowReport(true);
  auto* form = static_cast<TqvxPreviewForm*>(report_->PreviewForm());
  ASSERT_NE(form, nullptr);
  const auto settle = [] {
    for (int i = 0; i < 5; ++i) {
      platform::Application().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  settle();
  const QImage first = form->Preview()->Workspace()->Handle()->grab().toImage();
  auto* memo = static_cast<TqvxMemoView*>(report_->FindObject(u"Memo1"));
  memo->Font()->SetColor(platform::clRed);
  memo->Font()->SetSize(20);
  memo->SetColor(platform::clYellow);
  report_->ShowReport(true);
  settle();
  // The change shows: the test sees a stale picture.
  EXPECT_FALSE(form->Preview()->Workspace()->Handle()->grab().toImage() == first);
  ExpectWorkspaceShowsAFreshPainting(form, "second run");
}

TEST_F(PreviewWindowTest, ZoomModesAndTheZoomBox) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  TqvxPreviewWorkspace* workspace = preview->Workspace();
  preview->SetZoomMode(zmPageWidth);
  EXPECT_NEAR(static_cast<double>(preview->Zoom()), (workspace->Width() - 17 - 26) / double(kPageWidth), 1e-9);
  EXPECT_EQ(workspace->PageList().ItemAt(0).Width, workspace->Width() - 17 - 26);
  preview->SetZoomMode(zmWholePage);
  EXPECT_NEAR(static_cast<double>(preview->Zoom()), (workspace->Height() - 26) / 1123.0, 1e-9);
  EXPECT_LE(workspace->PageList().ItemAt(0).Height, workspace->Height() - 26);
  // A wide outline pane leaves the workspace narrow: the whole page still fits it.
  preview->SetOutlineWidth(600);
  preview->SetOutlineVisible(true);
  EXPECT_LE(workspace->PageList().ItemAt(0).Width, workspace->Width() - 17 - 26);
  EXPECT_LE(workspace->PageList().ItemAt(0).Height, workspace->Height() - 26);
  preview->SetOutlineVisible(false);

  for (const char16_t* typed : {u"150", u"150 %"}) {
    form->ZoomCB()->SetText(typed);
    form->ZoomCB()->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_NEAR(static_cast<double>(preview->Zoom()), 1.5, 1e-9) << platform::StringToUtf8(typed);
    EXPECT_EQ(form->ZoomCB()->Text(), u"150%");
  }
  EXPECT_EQ(workspace->PageList().ItemAt(0).Width, 1191);
  form->ZoomCB()->SetItemIndex(7);
  form->ZoomCBClick(form->ZoomCB());
  EXPECT_EQ(preview->ZoomMode(), zmWholePage);
  preview->SetZoom(0.1L);
  EXPECT_EQ(preview->Zoom(), 0.25L);
  form->ZoomPlusBClick(nullptr);
  EXPECT_EQ(preview->Zoom(), 0.5L);

  // A zoom past any integer percentage is taken as the largest zoom; the page stays in view.
  for (const char16_t* typed : {u"1e30", u"2147483648", u"1001%"}) {
    form->ZoomCB()->SetText(typed);
    form->ZoomCB()->SetFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(preview->Zoom(), 10.0L) << platform::StringToUtf8(typed);
    EXPECT_EQ(form->ZoomCB()->Text(), u"1000%");
    EXPECT_EQ(workspace->PageList().ItemAt(0).Width, kPageWidth * 10);
  }
  form->ZoomPlusBClick(nullptr);
  EXPECT_EQ(preview->Zoom(), 10.0L);
}

// The window resized (by the user or a window manager) lays the pages out
// anew for the workspace's width: rows stay centred and the scroll range
// follows, wider and narrower again, with no other step between.
TEST_F(PreviewWindowTest, AResizedWindowLaysThePagesOutForItsWidth) {
  TqvxPreviewForm* form = ShowModeless(3);
  TqvxPreview* preview = form->Preview();
  TqvxPreviewWorkspace* workspace = preview->Workspace();
  preview->SetZoom(1);
  for (const int32_t width : {1400, 700, 1200}) {
    SCOPED_TRACE(width);
    form->SetBounds(0, 0, width, 700);
    platform::Application().ProcessMessages();
    ASSERT_EQ(workspace->Width(), form->ClientWidth());
    const int32_t layout = workspace->Width() - 17 - 26;
    const platform::TRect page = workspace->PageRect(0);
    const int32_t expected = std::max((layout - (page.Right - page.Left)) / 2, 0) + 10;
    EXPECT_EQ(page.Left, expected);
    EXPECT_EQ(workspace->HorzRange(), workspace->PageList().GetMaxBounds().X + 10);
  }
}

// A zoom stored in the report's preview options has the same limits: a
// stored 1e30 overflowed the page layout when the window opened.
TEST_F(PreviewWindowTest, AStoredZoomIsLimitedAsATypedOne) {
  const std::pair<Extended, Extended> cases[] = {
      {1e30L, 10.0L}, {50.0L, 10.0L}, {0.0L, 0.25L}, {-3.0L, 0.25L}, {1.5L, 1.5L}};
  for (const auto& [stored, shown] : cases) {
    SCOPED_TRACE(static_cast<double>(stored));
    report_->PreviewOptions()->Zoom = stored;
    TqvxPreviewForm* form = ShowModeless(2);
    EXPECT_EQ(form->Preview()->Zoom(), shown);
    EXPECT_NEAR(form->Preview()->Workspace()->PageList().ItemAt(0).Width, static_cast<double>(kPageWidth * shown), 1);
    delete report_->PreviewForm();
  }
}

TEST_F(PreviewWindowTest, KeysAndWheelScrollAndChangePages) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  TqvxPreviewWorkspace* workspace = preview->Workspace();
  preview->SetZoom(1);
  ASSERT_EQ(workspace->VertPosition(), 0);
  Key(form, Qt::Key_PageDown);
  EXPECT_EQ(workspace->VertPosition(), 300);
  Key(form, Qt::Key_Down);
  EXPECT_EQ(workspace->VertPosition(), 308);
  Key(form, Qt::Key_Up);
  Key(form, Qt::Key_PageDown);
  Key(form, Qt::Key_PageDown);
  Key(form, Qt::Key_PageDown);
  // 1200 pixels down: past the top of page 2 (at 1143) by more than a fifth of nothing.
  EXPECT_EQ(workspace->VertPosition(), 1200);
  EXPECT_EQ(preview->PageNo(), 2);
  EXPECT_EQ(form->PageE()->Text(), u"2");
  EXPECT_EQ(form->StatusBar()->Panels()->Items(0)->Text(), u"Page 2 of 4");
  Key(form, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(preview->PageNo(), 3);
  EXPECT_EQ(workspace->VertPosition(), workspace->PageList().ItemAt(2).OffsetY - 10);
  Key(form, Qt::Key_Home);
  EXPECT_EQ(preview->PageNo(), 1);
  EXPECT_EQ(workspace->VertPosition(), 0);
  Key(form, Qt::Key_End);
  EXPECT_EQ(preview->PageNo(), 4);

  Key(form, Qt::Key_Home);
  Wheel(form, -120);
  EXPECT_EQ(workspace->VertPosition(), 20);
  Wheel(form, 120);
  EXPECT_EQ(workspace->VertPosition(), 0);
  Wheel(form, 120, Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(preview->Zoom()), 1.1, 1e-9);
  preview->SetZoom(0.3L);
  Wheel(form, -120, Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(preview->Zoom()), 0.3, 1e-9);
}

TEST_F(PreviewWindowTest, DraggingOutlineAndThumbnailsMoveThroughThePages) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  TqvxPreviewWorkspace* workspace = preview->Workspace();
  preview->SetZoom(1);
  QWidget* widget = workspace->Handle();
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(300, 400));
  QTest::mouseMove(widget, QPoint(280, 250));
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, QPoint(280, 250));
  EXPECT_EQ(workspace->VertPosition(), 150);

  // The outline lists the pages' items; choosing one shows its place.
  QTest::mouseClick(form->Button(u"OutlineB")->Handle(), Qt::LeftButton);
  EXPECT_TRUE(preview->OutlineVisible());
  EXPECT_TRUE(preview->Splitter()->Visible());
  platform::TTreeNodes* nodes = preview->OutlineTree()->Items();
  ASSERT_EQ(nodes->Count(), 4);
  EXPECT_EQ(nodes->Item(2)->Text(), u"Row 3");
  preview->OutlineTree()->SetSelected(nodes->Item(2));
  EXPECT_EQ(preview->PageNo(), 3);
  TqvxReportPage* page = report_->PreviewPages()->PageAt(2);
  const int expected = workspace->PageList().ItemAt(2).OffsetY +
                       static_cast<int>(std::nearbyint(page->TopMargin() * qv01cm + 40)) - 10;
  EXPECT_EQ(workspace->VertPosition(), expected);
  EXPECT_EQ(preview->GetTopPosition(), 40);

  // Thumbnails replace the outline; a click on one selects its page.
  QTest::mouseClick(form->Button(u"ThumbB")->Handle(), Qt::LeftButton);
  EXPECT_TRUE(preview->ThumbnailVisible());
  EXPECT_FALSE(preview->OutlineVisible());
  EXPECT_FALSE(form->Button(u"OutlineB")->Down());
  TqvxPreviewWorkspace* thumbnail = preview->Thumbnail();
  ASSERT_EQ(thumbnail->PageList().Count(), 4);
  const platform::TRect second = thumbnail->PageRect(1);
  QTest::mouseClick(thumbnail->Handle(), Qt::LeftButton, Qt::NoModifier,
                    QPoint((second.Left + second.Right) / 2, (second.Top + second.Bottom) / 2));
  EXPECT_EQ(preview->PageNo(), 2);
  QTest::mouseClick(form->Button(u"ThumbB")->Handle(), Qt::LeftButton);
  EXPECT_FALSE(preview->ThumbnailVisible());
  EXPECT_FALSE(preview->Splitter()->Visible());
}

TEST_F(PreviewWindowTest, ALinkOnAPageShowsItsTargetAndTheStatusLineNamesIt) {
  static_cast<TqvxView*>(report_->FindObject(u"Memo1"))->SetURL(u"@3");
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  preview->SetZoom(1);
  TqvxReportPage* page = report_->PreviewPages()->PageAt(0);
  const platform::TRect shown = preview->Workspace()->PageRect(0);
  const QPoint memo(shown.Left + static_cast<int>(page->LeftMargin() * qv01cm) + 20,
                    shown.Top + static_cast<int>(page->TopMargin() * qv01cm) + 30);
  QWidget* widget = preview->Workspace()->Handle();
  QTest::mouseMove(widget, memo);
  EXPECT_EQ(form->StatusBar()->Panels()->Items(1)->Text(), u"@3");
  EXPECT_EQ(preview->Workspace()->Cursor(), platform::crHandPoint);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, memo);
  EXPECT_EQ(preview->PageNo(), 3);
}

// A click on a prepared object runs the object's OnPreviewClick procedure
// with (object, button, shift, var Modified), then the host's
// OnClickObject; Modified stores the page as changed. A double click runs
// OnPreviewDblClick and OnDblClickObject; the mouse over an object reaches
// OnMouseOverObject.
TEST_F(PreviewWindowTest, ClicksOnAPreparedObjectRunItsProcedureAndTheHostEvents) {
  auto* memo1 = static_cast<TqvxView*>(report_->FindObject(u"Memo1"));
  memo1->SetOnPreviewClick(u"MemoClick");
  memo1->SetOnPreviewDblClick(u"MemoDblClick");
  report_->ScriptText()->SetText(
      u"procedure MemoClick(Sender: TqvxView; Button, Shift: Integer; var Modified: Boolean);\r\n"
      u"begin\r\n  Set('Clicked', Sender.Name);\r\n  Modified := True;\r\nend;\r\n"
      u"procedure MemoDblClick(Sender: TqvxView; Button, Shift: Integer; var Modified: Boolean);\r\n"
      u"begin\r\n  Set('DoubleClicked', Sender.Name);\r\nend;\r\n"
      u"begin\r\nend.");
  std::vector<std::string> host;
  report_->OnClickObject = [&](TqvxView* sender, platform::TMouseButton, platform::TShiftState, bool& modified) {
    host.push_back("click " + platform::StringToUtf8(sender->Name()) + (modified ? " modified" : ""));
  };
  report_->OnDblClickObject = [&](TqvxView* sender, platform::TMouseButton, platform::TShiftState, bool& modified) {
    host.push_back("double click " + platform::StringToUtf8(sender->Name()) + (modified ? " modified" : ""));
  };
  const auto variable = [this](const char16_t* name) {
    const int index = report_->Variables()->IndexOf(name);
    return index < 0 ? String() : platform::VarToStr(report_->Variables()->ItemAt(index)->Value());
  };
  String over;
  report_->OnMouseOverObject = [&](TqvxView* sender) { over = sender->Name(); };
  TqvxPreviewForm* form = ShowModeless(2);
  ASSERT_TRUE(report_->PrepareScript()) << platform::StringToUtf8(report_->Errors()->Text());
  TqvxPreview* preview = form->Preview();
  preview->SetZoom(1);
  TqvxReportPage* page = report_->PreviewPages()->PageAt(0);
  const platform::TRect shown = preview->Workspace()->PageRect(0);
  const QPoint memo(shown.Left + static_cast<int>(page->LeftMargin() * qv01cm) + 20,
                    shown.Top + static_cast<int>(page->TopMargin() * qv01cm) + 30);
  QWidget* widget = preview->Workspace()->Handle();
  QTest::mouseMove(widget, QPoint(shown.Left + 2, shown.Top + 2));
  QTest::mouseMove(widget, memo);
  EXPECT_EQ(over, u"Memo1");
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, memo);
  EXPECT_EQ(variable(u"Clicked"), u"Memo1");
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host.front(), "click Memo1 modified");
  // The page item now holds the whole page as shown.
  auto* pages = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
  EXPECT_EQ(pages->PagesItem()->ItemAt(0)->Name(), u"TqvxReportPage");
  // A double click, as the window reports its second release.
  host.clear();
  int16_t cursor = 0;
  pages->ObjectOver(0, memo.x(), memo.y(), platform::mbLeft, {}, 1, shown.Left, shown.Top, true, cursor, true);
  EXPECT_EQ(variable(u"DoubleClicked"), u"Memo1");
  EXPECT_EQ(host, (std::vector<std::string>{"double click Memo1"}));
}

TEST_F(PreviewWindowTest, SearchHighlightsTheHitOnItsPageAndContinues) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  TqvxPreviewWorkspace* workspace = preview->Workspace();
  preview->SetZoom(1);
  QWidget* widget = workspace->Handle();
  ASSERT_TRUE(preview->FindText(u"needle", true, false));
  EXPECT_EQ(workspace->LastFoundPage(), 1);
  // The hit box is the text of Memo2 drawn at zoom 1, inside the margins.
  TqvxReportPage* page = report_->PreviewPages()->PageAt(1);
  const int left = static_cast<int>(std::nearbyint(page->LeftMargin() * qv01cm + 300));
  const int top = static_cast<int>(std::nearbyint(page->TopMargin() * qv01cm + 20 + 40));
  const platform::TRect hit = qvxSearchState().FoundRect;
  EXPECT_GE(hit.Left, left);
  EXPECT_LT(hit.Left, left + 10);
  EXPECT_GE(hit.Top, top);
  EXPECT_LT(hit.Bottom, top + 20);
  // The view scrolled so that the hit on page 2 is in view.
  const platform::TRect shown = workspace->PageRect(1);
  const QRect box(shown.Left + hit.Left, shown.Top + hit.Top, hit.Right - hit.Left, hit.Bottom - hit.Top);
  ASSERT_GE(box.top(), 0);
  ASSERT_LE(box.bottom(), workspace->ClientHeight());
  const QImage highlighted = widget->grab().toImage();
  preview->FindTextClear();
  const QImage plain = widget->grab().toImage();
  // Inside the box every pixel is inverted; outside nothing changed.
  const QPoint inside = box.topLeft() + QPoint(1, 1);
  EXPECT_EQ(plain.pixel(inside), qRgb(255, 255, 255));
  EXPECT_EQ(highlighted.pixel(inside), qRgb(0, 0, 0));
  const QPoint outside = box.topLeft() + QPoint(-5, -5);
  EXPECT_EQ(highlighted.pixel(outside), plain.pixel(outside));

  // The search dialog: case-sensitive "Needle" from the first page; F3 goes on to page 4.
  preview->FindTextClear();
  platform::MainLoop().Post([] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QLineEdit* text = nullptr;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (edit->isVisible()) text = edit;
    }
    ASSERT_NE(text, nullptr);
    text->selectAll();
    QTest::keyClicks(text, "Needle");
    // Case-sensitive, from the first page: the boxes start cleared.
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Return);
  });
  QTest::mouseClick(form->Button(u"FindB")->Handle(), Qt::LeftButton);
  ASSERT_TRUE(preview->FindTextFound());
  EXPECT_EQ(qvxSearchState().Text, u"Needle");
  EXPECT_TRUE(qvxSearchState().CaseSensitive);
  EXPECT_EQ(workspace->LastFoundPage(), 1);
  Key(form, Qt::Key_F3);
  EXPECT_TRUE(preview->FindTextFound());
  EXPECT_EQ(workspace->LastFoundPage(), 3);
}

TEST_F(PreviewWindowTest, SavedPagesReopenInAnotherWindowAndABadFileLeavesItUsable) {
  TqvxPreviewForm* form = ShowModeless(4);
  const String path = platform::Utf8ToString(::testing::TempDir()) + u"preview_saved.qp3";
  form->Preview()->SaveToFile(path);
  EXPECT_FALSE(form->Preview()->Locked());
  EXPECT_FALSE(form->Preview()->MessagePanel()->Visible());

  auto other = MakeReport();
  other->PreviewOptions()->Modal = false;
  other->PreviewOptions()->Maximized = false;
  other->ShowPreparedReport();
  auto* second = static_cast<TqvxPreviewForm*>(other->PreviewForm());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Preview()->PageCount(), 0);
  EXPECT_EQ(second->Preview()->PageNo(), 0);
  second->Preview()->LoadFromFile(path);
  EXPECT_EQ(second->Preview()->PageCount(), 4);
  EXPECT_EQ(second->Preview()->PageNo(), 1);
  EXPECT_EQ(second->Preview()->Workspace()->PageList().Count(), 4);
  EXPECT_TRUE(second->Preview()->FindText(u"Row 3", true, true));
  EXPECT_EQ(second->Preview()->Workspace()->LastFoundPage(), 2);

  const String bad = platform::Utf8ToString(::testing::TempDir()) + u"preview_bad.qp3";
  std::ofstream(platform::StringToUtf8(bad)) << "<?xml version=\"1.0\"?><preparedreport><previewpages><page0 x";
  second->Preview()->SetPageNo(3);
  EXPECT_ANY_THROW(second->Preview()->LoadFromFile(bad));
  EXPECT_FALSE(second->Preview()->Locked());
  // The pages shown stay, on the page shown.
  EXPECT_EQ(second->Preview()->PageCount(), 4);
  EXPECT_EQ(second->Preview()->PageNo(), 3);
  delete second;
  std::remove(platform::StringToUtf8(path).c_str());
  std::remove(platform::StringToUtf8(bad).c_str());
}

// Outline entries whose page or top is not an integer, or whose page is
// not one of the file's, are refused like bad pages: the error is the
// reader's, and the report shown stays (the preview rebuilds its outline
// only from an accepted file).
TEST_F(PreviewWindowTest, CraftedOutlineEntriesAreRefusedAndTheShownReportKept) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  const String path = platform::Utf8ToString(::testing::TempDir()) + u"preview_outline.qp3";
  preview->SaveToFile(path);
  std::ifstream in(platform::StringToUtf8(path), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string root = "<preparedreport>";
  const size_t at = saved.find(root);
  ASSERT_NE(at, std::string::npos);
  const auto with_outline = [&](const std::string& entry) {
    std::string crafted = saved;
    crafted.insert(at + root.size(), "<outline><item text=\"Part\" " + entry + "/></outline>");
    std::ofstream(platform::StringToUtf8(path), std::ios::binary | std::ios::trunc) << crafted;
  };
  preview->SetPageNo(3);
  for (const char* entry : {"page=\"x\" top=\"0\"", "page=\"0\" top=\"1e3\"", "page=\"4\" top=\"0\"",
                            "page=\"-1\" top=\"0\"", "page=\"1\" top=\"9999999999\""}) {
    SCOPED_TRACE(entry);
    with_outline(entry);
    try {
      preview->LoadFromFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"Invalid file format");
    }
    EXPECT_FALSE(preview->Locked());
    EXPECT_FALSE(preview->MessagePanel()->Visible());
    EXPECT_EQ(preview->PageCount(), 4);
    EXPECT_EQ(preview->PageNo(), 3);
  }
  with_outline("page=\"3\" top=\"5\"");
  preview->LoadFromFile(path);
  EXPECT_EQ(preview->PageCount(), 4);
  EXPECT_EQ(preview->PageNo(), 1);
  EXPECT_EQ(preview->OutlineTree()->Items()->Count(), 1);
  delete form;
  std::remove(platform::StringToUtf8(path).c_str());
}

// Sizes no real report holds, given to a text object in a crafted file:
// the pages open and paint with the values held to what drawing can take.
TEST_F(PreviewWindowTest, CraftedSizesOnATextObjectOpenAndPaint) {
  TqvxPreviewForm* form = ShowModeless(2);
  TqvxPreview* preview = form->Preview();
  const String path = platform::Utf8ToString(::testing::TempDir()) + u"preview_sizes.qp3";
  preview->SaveToFile(path);
  std::ifstream in(platform::StringToUtf8(path), std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = "u=\"Row 1\"";
  const size_t at = saved.find(text);
  ASSERT_NE(at, std::string::npos);
  for (const char* attributes :
       {"Font.Height=\"-400000000\"", "Font.Height=\"2147483647\"", "Font.Height=\"-2147483648\"",
        "CharSpacing=\"1e12\"", "CharSpacing=\"-1e12\"", "LineSpacing=\"1e12\"", "LineSpacing=\"-1e12\"",
        "ParagraphGap=\"1e12\"", "GapX=\"1e12\"", "GapY=\"-1e12\"", "Frame.Width=\"1e12\" Frame.Typ=\"15\"",
        "Frame.ShadowWidth=\"1e12\" Frame.DropShadow=\"1\"", "LineSpacing=\"nan\" CharSpacing=\"inf\"",
        "Font.Height=\"-2000000\" CharSpacing=\"4999\" LineSpacing=\"4999\""}) {
    SCOPED_TRACE(attributes);
    std::string crafted = saved;
    crafted.replace(at, text.size(), std::string(attributes) + " u=\"Row 1 long text here to wrap\"");
    std::ofstream(platform::StringToUtf8(path), std::ios::binary | std::ios::trunc) << crafted;
    preview->LoadFromFile(path);
    EXPECT_EQ(preview->PageCount(), 2);
    for (int page = 1; page <= 2; ++page) {
      preview->SetPageNo(page);
      preview->Workspace()->Repaint();
    }
    preview->Thumbnail()->Repaint();
    platform::Application().ProcessMessages();
  }
  delete form;
  std::remove(platform::StringToUtf8(path).c_str());
}

TEST_F(PreviewWindowTest, ExportMenuListsTheRegisteredFilters) {
  {
    TqvxPreviewForm* form = ShowModeless(1);
    EXPECT_FALSE(form->Button(u"ExportB")->Visible());
    EXPECT_EQ(form->ExportPopup()->Items()->Count(), 0);
    delete form;
  }
  TTestExportFilter csv(u"CSV file");
  TTestExportFilter rtf(u"RTF file");
  report_->PreviewOptions()->Buttons.Include(pbExportQuick);
  TqvxPreviewForm* form = ShowModeless(1);
  EXPECT_TRUE(form->Button(u"ExportB")->Visible());
  ASSERT_EQ(form->ExportPopup()->Items()->Count(), 2);
  EXPECT_EQ(form->ExportPopup()->Items()->Items(0)->Caption(), u"CSV file...");
  EXPECT_EQ(form->ExportPopup()->Items()->Items(1)->Caption(), u"RTF file...");
  // Quick buttons only for filters of those classes.
  EXPECT_FALSE(form->Button(u"PdfB")->Visible());
  EXPECT_FALSE(form->Button(u"EmailB")->Visible());
  // Choosing an item hands the pages to that filter.
  form->ExportPopup()->Items()->Items(1)->Click();
  EXPECT_EQ(csv.objects, 0);
  EXPECT_GT(rtf.objects, 0);
  EXPECT_FALSE(form->Preview()->Locked());
  delete form;
}

// The zoom box: its edit shows "100%" whole, the open list is ListWidth
// wide and DropDownCount items high, and its frame turns to the highlight
// colour while the box is active.
TEST_F(PreviewWindowTest, TheZoomBoxShowsItsTextAndDrawsItsFlatFrame) {
  TqvxPreviewForm* form = ShowModeless(1);
  TqvxComboBox* box = form->ZoomCB();
  auto* combo = qobject_cast<QComboBox*>(box->Handle());
  ASSERT_NE(combo, nullptr);
  QLineEdit* edit = combo->lineEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(box->Text(), u"100%");
  EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(QStringLiteral("200%")) + 4);
  EXPECT_EQ(edit->geometry(), QRect(3, 3, box->Width() - 11 - 8, box->Height() - 6));

  const QImage cold = combo->grab().toImage();
  EXPECT_EQ(box->ButtonState(), 0);
  EXPECT_EQ(cold.pixel(0, 0) & 0xFFFFFF, static_cast<QRgb>(RgbOf(platform::clBtnFace)));
  box->SetMouseInControl(true);
  EXPECT_EQ(box->ButtonState(), 1);
  const QImage hot = combo->grab().toImage();
  EXPECT_EQ(hot.pixel(0, 0) & 0xFFFFFF, static_cast<QRgb>(RgbOf(platform::clHighlight)));
  // The button is the highlight blended 30 per cent over the window colour.
  const QPoint button(box->Width() - 4, 3);
  EXPECT_EQ(hot.pixel(button) & 0xFFFFFF,
            static_cast<QRgb>(RgbOf(qvxBlendColors(platform::clHighlight, platform::clWindow, 30))));
  box->SetMouseInControl(false);

  box->SetDroppedDown(true);
  EXPECT_EQ(box->ButtonState(), 2);
  const QWidget* list = combo->view()->window();
  EXPECT_EQ(list->width(), 100);
  EXPECT_EQ(box->ListHeight(), 8 * box->ItemHeight() + 2);
  // All eight items show: the list's own frame comes on top of its rows.
  EXPECT_GE(list->height(), box->ListHeight());
  const QAbstractItemView* rows = combo->view();
  const QRect last = rows->visualRect(combo->model()->index(7, 0));
  EXPECT_GT(last.height(), 0);
  EXPECT_LE(last.bottom(), rows->viewport()->height() - 1) << "Whole page is cut off";
  EXPECT_EQ(rows->visualRect(combo->model()->index(0, 0)).top(), 0);
  box->SetDroppedDown(false);
  EXPECT_EQ(box->ButtonState(), 0);
}

// A zoom change keeps the page the user was on, and the status line and
// page box say so at once.
TEST_F(PreviewWindowTest, AZoomChangeKeepsThePageAndTheStatusLine) {
  TqvxPreviewForm* form = ShowModeless(4);
  TqvxPreview* preview = form->Preview();
  preview->SetZoom(1);
  preview->SetPageNo(3);
  ASSERT_EQ(form->StatusBar()->Panels()->Items(0)->Text(), u"Page 3 of 4");
  for (Extended zoom : {0.5L, 2.0L, 0.25L, 1.0L}) {
    preview->SetZoom(zoom);
    EXPECT_EQ(preview->PageNo(), 3) << static_cast<double>(zoom);
    EXPECT_EQ(form->StatusBar()->Panels()->Items(0)->Text(), u"Page 3 of 4") << static_cast<double>(zoom);
    EXPECT_EQ(form->PageE()->Text(), u"3");
  }
  form->ZoomCB()->SetItemIndex(kPageWidthItem);
  form->ZoomCBClick(form->ZoomCB());
  EXPECT_EQ(form->StatusBar()->Panels()->Items(0)->Text(), u"Page 3 of 4");
}

// Save proposes a prepared-report file named after the report.
TEST_F(PreviewWindowTest, SaveProposesThePreparedReportExtension) {
  report_->ReportOptions()->Name = u"Adult morbidity";
  TqvxPreviewForm* form = ShowModeless(2);
  QString proposed;
  QString suffix;
  platform::MainLoop().Post([&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    proposed = dialog->selectedFiles().value(0);
    suffix = dialog->defaultSuffix();
    dialog->reject();
  });
  form->SaveBClick(nullptr);
  EXPECT_TRUE(proposed.endsWith(QStringLiteral("/Adult morbidity.qp3"))) << proposed.toStdString();
  EXPECT_EQ(suffix, QStringLiteral("qp3"));
}

// The report going away takes its pages off the screen.
TEST_F(PreviewWindowTest, ARemovedReportLeavesAnEmptyPreview) {
  platform::TForm host(nullptr);
  auto* preview = new TqvxPreview(&host);
  preview->SetParent(&host);
  preview->SetBounds(0, 0, 600, 500);
  auto report = MakeReport();
  report->PreviewOptions()->OutlineVisible = true;
  FillPages(report.get(), 3);
  report->SetPreview(preview);
  ASSERT_EQ(preview->Workspace()->PageList().Count(), 3);
  ASSERT_EQ(preview->OutlineTree()->Items()->Count(), 3);
  report.reset();
  EXPECT_EQ(preview->Report, nullptr);
  EXPECT_EQ(preview->PageCount(), 0);
  EXPECT_EQ(preview->PageNo(), 0);
  EXPECT_EQ(preview->Workspace()->PageList().Count(), 0);
  EXPECT_EQ(preview->Workspace()->PreviewPages(), nullptr);
  EXPECT_EQ(preview->OutlineTree()->Items()->Count(), 0);
  preview->Workspace()->Repaint();
}

TEST_F(PreviewWindowTest, CurrentPageExportsThePageShown) {
  TqvxPreviewForm* form = ShowModeless(4);
  TTestExportFilter filter(u"Test file");
  filter.SetShowDialog(false);
  filter.SetCurPage(true);
  filter.preview = form->Preview();
  std::vector<String> progress;
  report_->OnProgress = [&](TqvxReport* report, TqvxProgressType type, int page) {
    if (type == ptExporting && report->Progress() != nullptr) {
      progress.push_back(report->Progress()->Message());
    }
  };
  for (int shown : {3, 4, 1}) {
    form->Preview()->SetPageNo(shown);
    filter.pages.clear();
    progress.clear();
    form->Preview()->Export(&filter);
    EXPECT_EQ(filter.pages, std::vector<int>{shown - 1}) << "page " << shown;
    // The preview was locked during the export, the progress window counted the page.
    EXPECT_TRUE(filter.locked);
    EXPECT_FALSE(form->Preview()->Locked());
    EXPECT_EQ(progress.size(), 1U);
    EXPECT_EQ(report_->Progress(), nullptr);
  }
  report_->OnProgress = nullptr;
  filter.preview = nullptr;
  // Without a preview the first page stands for the current one.
  delete form;
  filter.pages.clear();
  ASSERT_TRUE(report_->PreviewPages()->Export(&filter));
  EXPECT_EQ(filter.pages, std::vector<int>{0});
}

// Minimising the modal preview takes the program's main window down with
// it; coming back to the preview brings the main window back.
TEST_F(PreviewWindowTest, AMinimisedModalPreviewMinimisesTheProgram) {
  platform::TForm* main = nullptr;
  platform::Application().CreateForm(main);
  main->Show();
  platform::TWindowState main_state = platform::wsNormal;
  platform::TWindowState main_after = platform::wsMinimized;
  report_->OnProgressStop = [&](TqvxReport* report, TqvxProgressType, int) {
    platform::MainLoop().Post([&, report] {
      auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
      form->SetWindowState(platform::wsMinimized);
      main_state = main->WindowState();
      // The user comes back to the preview.
      QApplication::setActiveWindow(nullptr);
      QApplication::setActiveWindow(form->Handle());
      main_after = main->WindowState();
      form->CancelB()->Click();
    });
  };
  report_->ShowReport(true);
  EXPECT_EQ(main_state, platform::wsMinimized);
  EXPECT_EQ(main_after, platform::wsNormal);
}

// A report with a drill-down group header offers Expand all and Collapse
// all on the right-click menu; each sets every such header and prepares the
// report again, collapsing goes back to page 1.
TEST_F(PreviewWindowTest, DrillDownGroupsAreExpandedAndCollapsedFromTheMenu) {
  TqvxPreviewForm* plain = ShowModeless(3);
  EXPECT_FALSE(plain->ExpandMI()->Visible()) << "no drill-down group";
  delete plain;

  auto* header = new TqvxGroupHeader(report_.get());
  header->SetName(u"GroupHeader1");
  header->SetParent(report_->FindObject(u"Page1"));
  header->SetDrillDown(true);
  TqvxPreviewForm* form = ShowModeless(3);
  EXPECT_TRUE(form->ExpandMI()->Visible());
  EXPECT_TRUE(form->CollapseMI()->Visible());
  report_->DrillState()->Add(u"kept");
  // The run keeps the layout as it was before: the header is found again.
  auto group = [&] { return dynamic_cast<TqvxGroupHeader*>(report_->FindObject(u"GroupHeader1")); };
  form->ExpandMI()->Click();
  ASSERT_NE(group(), nullptr);
  EXPECT_TRUE(group()->ExpandDrillDown());
  EXPECT_EQ(report_->DrillState()->Count(), 0);
  EXPECT_EQ(form->Preview()->PageCount(), 3) << "prepared again";
  EXPECT_FALSE(form->Preview()->Locked());
  form->Preview()->SetPageNo(3);
  form->CollapseMI()->Click();
  EXPECT_FALSE(group()->ExpandDrillDown());
  EXPECT_EQ(form->Preview()->PageNo(), 1);
}

// The page box takes digits only; the hidden menu of the edit button holds
// "Show template", which with no designer changes nothing.
TEST_F(PreviewWindowTest, ThePageBoxTakesDigitsAndTheHiddenMenuShowsTheTemplate) {
  TqvxPreviewForm* form = ShowModeless(4);
  form->PageE()->SetText(u"");
  form->PageE()->SetFocus();
  QTest::keyClicks(form->PageE()->Handle(), "3x-");
  EXPECT_EQ(form->PageE()->Text(), u"3");
  QTest::keyClick(form->PageE()->Handle(), Qt::Key_Return);
  EXPECT_EQ(form->Preview()->PageNo(), 3);

  ASSERT_EQ(form->HiddenMenu()->Items()->Count(), 1);
  platform::TMenuItem* show_template = form->HiddenMenu()->Items()->Items(0);
  EXPECT_EQ(show_template->Name(), u"Showtemplate1");
  EXPECT_EQ(show_template->Caption(), u"Show template");
  show_template->Click();
  EXPECT_EQ(form->Preview()->PageCount(), 4);
}

TEST_F(PreviewWindowTest, FullScreenAndADoubleClickRestoreTheWindow) {
  TqvxPreviewForm* form = ShowModeless(2);
  const platform::TFormBorderStyle border = form->BorderStyle();
  Key(form, Qt::Key_F11);
  EXPECT_TRUE(form->FullScreen());
  EXPECT_FALSE(form->ToolBar()->Visible());
  EXPECT_FALSE(form->StatusBar()->Visible());
  EXPECT_EQ(form->BorderStyle(), platform::bsNone);
  QTest::mouseDClick(form->Preview()->Workspace()->Handle(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
  EXPECT_FALSE(form->FullScreen());
  EXPECT_TRUE(form->ToolBar()->Visible());
  EXPECT_TRUE(form->StatusBar()->Visible());
  EXPECT_EQ(form->BorderStyle(), border);
  EXPECT_EQ(form->WindowState(), platform::wsNormal);
}

}  // namespace
}  // namespace report::preview_test
