// The outline tree, pages, the clipboard and the desktop opener.
#include <gtest/gtest.h>

#include <QImage>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/sysexcept.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/font.h"
#include "platform/graphics/picture.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/shell.h"
#include "platform/ui/std_ctrls.h"

namespace platform {
namespace {

// Builds each control on a small form and checks it from both sides: through the class library's
// own calls and through the Qt widget behind it. SetUp initialises the application, installs an
// exception handler that does nothing, and makes a new form for each test. Controls are created
// with the form as owner and also given it as parent. Some properties are set before Show and
// others after it, since a control must keep its state until its widget exists and then stay in
// step with it. User actions are imitated on the Qt widget, and images grabbed from it show what
// was drawn.
class CommonControls : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    SetApplicationExceptionHandler([](const std::exception&) {});
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
  }
  std::unique_ptr<TForm> form;
};

TEST_F(CommonControls, OutlineTreeBuildsBeforeAndAfterItsWidgetExists) {
  auto* tree = new TTreeView(form.get());
  tree->SetParent(form.get());
  std::vector<String> changes;
  auto changed = [&](TObject*, TTreeNode* node) { changes.push_back(node != nullptr ? node->Text() : u"-"); };
  // Of takes the address of the lambda, hence the named local instead of a temporary.
  tree->on_change_ = Event<void(TObject*, TTreeNode*)>::Of(&changed);
  TTreeNode* page1 = tree->Items()->AddChild(nullptr, u"Page 1");
  tree->Items()->AddChild(page1, u"Group A");
  form->Show();
  TTreeNode* page2 = tree->Items()->AddChild(nullptr, u"Page 2");  // after the widget exists
  TTreeNode* group = tree->Items()->AddChild(page2, u"Group B");
  EXPECT_EQ(tree->Items()->Count(), 4);
  // The index runs over the whole tree, not just the top level: Page 1, Group A, Page 2, Group B.
  // Level starts at 0 for top nodes, so a group has 1.
  EXPECT_EQ(tree->Items()->Item(3), group);
  EXPECT_EQ(group->Level(), 1);
  auto* widget = static_cast<QTreeWidget*>(tree->Handle());
  ASSERT_EQ(widget->topLevelItemCount(), 2);
  EXPECT_EQ(widget->topLevelItem(1)->child(0)->text(0), QStringLiteral("Group B"));

  widget->setCurrentItem(widget->topLevelItem(1)->child(0));  // as the user's choice
  EXPECT_EQ(tree->Selected(), group);
  // Deleting a page takes its group with it, so `group` must not be used from here on.
  page2->Delete();
  EXPECT_EQ(tree->Selected(), nullptr) << "a deleted node is no longer selected";
  EXPECT_EQ(widget->topLevelItemCount(), 1);
  tree->Items()->Clear();
  EXPECT_EQ(tree->Items()->Count(), 0);
  // Only the choice made in the widget was reported: building the tree, deleting the selected node
  // and clearing the rest add no entry.
  EXPECT_EQ(changes, (std::vector<String>{u"Group B"}));
}

TEST_F(CommonControls, PagesFollowTheActivePage) {
  auto* pages = new TPageControl(form.get());
  pages->SetParent(form.get());
  auto* one = new TTabSheet(form.get());
  one->SetPageControl(pages);
  one->SetCaption(u"One");
  auto* two = new TTabSheet(form.get());
  two->SetPageControl(pages);
  two->SetCaption(u"Two");
  // The first sheet added becomes the active one without being chosen.
  EXPECT_EQ(pages->ActivePage(), one);
  // Chosen before the tab widget exists, so the choice has to be kept and applied when the widget
  // is made.
  pages->SetActivePageIndex(1);
  form->Show();
  auto* tabs = static_cast<QTabWidget*>(pages->Handle());
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("One"));
  int changes = 0;
  auto changed = [&](TObject*) { ++changes; };
  // Attached after Show, so the count covers only the switch made on the tab bar below.
  pages->on_change_ = TNotifyEvent::Of(&changed);
  tabs->setCurrentIndex(0);
  EXPECT_EQ(pages->ActivePage(), one);
  EXPECT_EQ(changes, 1);
  // Destroying the active sheet must remove it from the page control and from the tab widget, and
  // the remaining sheet becomes active.
  delete one;
  EXPECT_EQ(pages->PageCount(), 1);
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(pages->ActivePage(), two);
}

TEST(Clipboard, TextRoundTrips) {
  Application().Initialize();
  // The text holds a letter outside ASCII, which a narrowing conversion would lose.
  Clipboard().SetAsText(u"Izve\u0161taj");
  EXPECT_TRUE(Clipboard().HasText());
  EXPECT_EQ(Clipboard().AsText(), u"Izve\u0161taj");
}

TEST(ShellOpen, StartsTheOpenerWithThePathAndReturns) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "shell_open_test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path opener = dir / "opener.sh";
  const std::filesystem::path out = dir / "opened.txt";
  // A file left by an earlier run would end the wait below before the opener has written anything.
  std::filesystem::remove(out);
  // The script writes to a temporary name and renames it at the end, so once opened.txt exists its
  // content is complete. It prints only its first argument, so a path split at the blanks would
  // come out as "/tmp/a".
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > " << out.string() << ".tmp && mv " << out.string()
                        << ".tmp " << out.string() << "\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ASSERT_EQ(setenv("KVD_OPENER", opener.c_str(), 1), 0);
  ShellOpen(u"/tmp/a file with blanks.pdf");
  unsetenv("KVD_OPENER");
  // The opener runs detached; wait for what it writes.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait lasts at most 500 * 10 ms, or 5 seconds. If the file never came, the stream stays
  // empty and the comparison fails.
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/tmp/a file with blanks.pdf");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST_F(CommonControls, ImageDrawsItsPictureStretchedOrCentred) {
  TBitmap red;
  red.SetSize(4, 2);
  red.Canvas()->Brush()->SetColor(clRed);
  red.Canvas()->FillRect(TRect{0, 0, 4, 2});
  auto* image = new TImage(form.get());
  image->SetParent(form.get());
  image->SetBounds(0, 0, 40, 40);
  image->Picture()->SetGraphic(&red);
  image->SetCenter(true);
  form->Show();
  // The window must be on screen before the image is grabbed, so that the control has its final
  // layout.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  QImage shot = image->Handle()->grab().toImage();
  // The 4 x 2 picture centred in 40 x 40 covers x 18 to 21 and y 19 to 20, so (19, 19) is inside
  // it and (2, 2) is not.
  EXPECT_EQ(shot.pixelColor(19, 19), QColor(255, 0, 0)) << "centred at its size";
  EXPECT_NE(shot.pixelColor(2, 2), QColor(255, 0, 0));
  image->SetStretch(true);
  image->SetProportional(true);
  // The scale is the smaller of 40 / 4 = 10 and 40 / 2 = 20. The picture becomes 40 x 20, which
  // leaves (40 - 20) / 2 = 10 pixels above and below.
  EXPECT_EQ(image->DestRect(), (TRect{0, 10, 40, 30})) << "proportions kept, centred";
  shot = image->Handle()->grab().toImage();
  // Both points lie in the same column: y 15 is inside the band from 10 to 30, y 5 is above it.
  EXPECT_EQ(shot.pixelColor(2, 15), QColor(255, 0, 0));
  EXPECT_NE(shot.pixelColor(2, 5), QColor(255, 0, 0));
}

// A group box's frame runs through the middle of its caption, so a control
// placed just below the caption (at 15 in a 13-pixel bold caption's box, as
// the stored windows place them) sits inside the frame, not on its line.
TEST_F(CommonControls, GroupBoxFrameRunsThroughItsCaption) {
  auto* box = new TGroupBox(form.get());
  box->SetParent(form.get());
  box->SetBounds(0, 0, 200, 100);
  box->Font()->SetHeight(-13);
  box->Font()->SetStyle(TFontStyles{fsBold});
  box->SetCaption(u"Sostojbi");
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  const QImage shot = box->Handle()->grab().toImage();
  // A point well inside the box gives the background colour; the scan looks for the first pixel
  // that differs from it.
  const QColor back = shot.pixelColor(100, 60);
  int line = -1;  // the frame's top line, found in the box's right half, clear of the caption
  for (int y = 0; y < shot.height() && line < 0; ++y)
    if (shot.pixelColor(150, y) != back) line = y;
  // Half of a 13-pixel caption is about 6, and the range from 4 to 11 leaves room for the style's
  // spacing. It also fails when no line was found, since `line` is then -1.
  EXPECT_GE(line, 4);
  EXPECT_LT(line, 12);
}

TEST_F(CommonControls, UpDownStepsItsEditWithinItsRange) {
  auto* edit = new TEdit(form.get());
  edit->SetParent(form.get());
  auto* updown = new TUpDown(form.get());
  updown->SetParent(form.get());
  updown->SetMin(1);
  updown->SetMax(3);
  updown->SetAssociate(edit);
  // Associating the edit writes the position into it at once, here the minimum.
  EXPECT_EQ(edit->Text(), u"1");
  form->Show();
  QToolButton* up = updown->Handle()->findChild<QToolButton*>(QStringLiteral("up"));
  ASSERT_NE(up, nullptr);
  // From 1, four clicks give 2, 3, 3, 3: the last two must not go past the maximum.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(up, Qt::LeftButton);
  EXPECT_EQ(edit->Text(), u"3") << "held at Max";
  edit->SetText(u"2");
  EXPECT_EQ(updown->Position(), 2) << "the edit's number is the position";
  // The step starts from the text just set: 2 goes down to 1. Counting from the earlier 3 would
  // leave 2.
  QTest::mouseClick(updown->Handle()->findChild<QToolButton*>(QStringLiteral("down")), Qt::LeftButton);
  EXPECT_EQ(edit->Text(), u"1");
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST_F(CommonControls, OwnerDrawnComboBoxDrawsItsChosenItemThroughOnDrawItem) {
  auto* combo = new TComboBox(form.get());
  combo->SetParent(form.get());
  combo->SetStyle(csOwnerDrawFixed);
  combo->SetItemHeight(20);
  combo->SetBounds(10, 10, 120, 24);
  combo->Items()->Add(u"red");
  combo->Items()->Add(u"blue");
  combo->SetItemIndex(1);
  // Each entry holds the item's index and whether it was drawn for the closed box instead of the
  // list.
  std::vector<std::pair<int, bool>> drawn;
  auto draw = [&](TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state) {
    drawn.emplace_back(index, state.Contains(odComboBoxEdit));
    TCanvas* canvas = static_cast<TComboBox*>(control)->Canvas();
    // The colour depends on the index, so a blue pixel in the image shows that item 1 was drawn.
    canvas->Brush()->SetColor(index == 1 ? clBlue : clRed);
    canvas->FillRect(rect);
  };
  combo->on_draw_item_ = TDrawItemEvent::Of(&draw);
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  const QImage shot = combo->Handle()->grab().toImage();
  // Coordinates are relative to the combo box, not the form: halfway down its 24 pixels and near
  // the left, away from the arrow.
  EXPECT_EQ(shot.pixelColor(20, 12), QColor(0, 0, 255));
  ASSERT_FALSE(drawn.empty());
  // Only the last call is checked, as the number of repaints is not fixed: it must be item 1,
  // drawn in the closed box.
  EXPECT_EQ(drawn.back(), std::make_pair(1, true));
}

}  // namespace
}  // namespace platform
