// Pop-up menus read from a stored definition, the splitter and grouped
// tool buttons, driven through the toolkit offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <string>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/main_loop.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"

namespace platform {

// Builds a form from a text definition and checks its popup menu, splitter and tool buttons by
// sending Qt events to them. The definition names its click handler as a string, and the class
// info binds that string to the method, which appends the sender's name to a log. Tests read from
// the log which component fired and in what order. The fixture creates and shows a new form for
// each test and collects the exceptions reported to the application. Tests look components up by
// name, drive their widgets and then compare the components' properties.
class TMenuForm : public TForm {
  PLATFORM_CLASS(TMenuForm, TForm)

 public:
  explicit TMenuForm(TComponent* owner) : TForm(owner) {}
  std::vector<std::string> log;
  void ItemClick(TObject* sender) { log.push_back(StringToUtf8(static_cast<TComponent*>(sender)->Name())); }
};

PLATFORM_CLASS_INFO(TMenuForm) { c.Method<&TMenuForm::ItemClick>("ItemClick"); }

namespace {

// The splitter test depends on these widths: LeftPane takes 100 and Splitter 4, both aligned left,
// so Workspace fills the client area from 104 to 300.
const char16_t* const kMenuForm = uR"(object MenuForm: TMenuForm
  ClientHeight = 200
  ClientWidth = 300
  PopupMenu = RightMenu
  object ToolBar: TToolBar
    Height = 29
    object OutlineB: TToolButton
      Style = tbsCheck
      Grouped = True
      AllowAllUp = True
      OnClick = ItemClick
    end
    object ThumbB: TToolButton
      Style = tbsCheck
      Grouped = True
      AllowAllUp = True
      OnClick = ItemClick
    end
  end
  object LeftPane: TPanel
    Width = 100
    Align = alLeft
  end
  object Splitter: TSplitter
    Width = 4
    Align = alLeft
  end
  object Workspace: TPanel
    Align = alClient
  end
  object RightMenu: TPopupMenu
    object CollapseMI: TMenuItem
      Caption = 'Collapse'
      OnClick = ItemClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object ExpandMI: TMenuItem
      Caption = 'Expand'
      OnClick = ItemClick
      object DeepMI: TMenuItem
        Caption = 'Deep'
        OnClick = ItemClick
      end
    end
  end
end
)";

class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    SetApplicationExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
    form = std::make_unique<TMenuForm>(nullptr);
    form->InitializeForm(kMenuForm);
    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  }
  // The handler set in SetUp captures this fixture, so it must be replaced before the fixture and
  // its errors vector are destroyed.
  void TearDown() override { SetApplicationExceptionHandler([](const std::exception&) {}); }

  template <typename T>
  T* Find(const char* name) {
    // A missing name and a wrong type both end as null. EXPECT is used because ASSERT cannot leave
    // a function that returns a value; the null still reaches the caller.
    auto* c = dynamic_cast<T*>(form->FindComponent(S(name)));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  std::unique_ptr<TMenuForm> form;
  std::vector<std::string> errors;
};

TEST_F(MenusTest, ItemsNestAsTheDefinitionNamesThem) {
  auto* menu = Find<TPopupMenu>("RightMenu");
  ASSERT_EQ(menu->Items()->Count(), 3);
  EXPECT_TRUE(menu->Items()->Items(1)->IsLine());
  // Indexes start at zero, so item 2 is ExpandMI. DeepMI belongs to it, which keeps the top level
  // at three items.
  EXPECT_EQ(menu->Items()->Items(2)->Items(0), Find<TMenuItem>("DeepMI"));
  EXPECT_EQ(form->PopupMenu(), menu);
}

TEST_F(MenusTest, RightClickPopsTheMenuAndTheChosenItemRuns) {
  // Chooses "Collapse" with the keyboard once the menu is up.
  MainLoop().Post([] {
    // Posted before the event is sent, because the log is checked straight after sendEvent and the
    // choice must be made while that call runs. The action is found by its object name, which is
    // the component's name.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    popup->setActiveAction(popup->findChild<QAction*>(QStringLiteral("CollapseMI")));
    QTest::keyClick(popup, Qt::Key_Return);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(150, 100), form->Handle()->mapToGlobal(QPoint(150, 100)));
  QApplication::sendEvent(form->Handle(), &event);
  EXPECT_EQ(form->log, (std::vector<std::string>{"CollapseMI"}));
  EXPECT_EQ(Find<TPopupMenu>("RightMenu")->PopupComponent(), form.get());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MenusTest, SplitterResizesTheLeftPane) {
  auto* left = Find<TPanel>("LeftPane");
  auto* splitter = Find<TSplitter>("Splitter");
  auto* work = Find<TPanel>("Workspace");
  EXPECT_EQ(splitter->Left(), 100);
  EXPECT_EQ(work->Left(), 104);
  QWidget* w = splitter->Handle();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(1, 10));
  // Built by hand to report the left button as held during the move. From x 1 to x 31 is 30
  // pixels, so the pane grows from 100 to 130 and Workspace starts at 134.
  QMouseEvent move(QEvent::MouseMove, QPointF(31, 10), w->mapToGlobal(QPointF(31, 10)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(31, 10));
  EXPECT_EQ(left->Width(), 130);
  EXPECT_EQ(splitter->Left(), 130);
  EXPECT_EQ(work->Left(), 134);
  EXPECT_EQ(work->Width(), 300 - 134);
}

TEST_F(MenusTest, GroupedCheckButtonsAreDownOneAtATimeAndMayAllBeUp) {
  auto* outline = Find<TToolButton>("OutlineB");
  auto* thumb = Find<TToolButton>("ThumbB");
  QTest::mouseClick(outline->Handle(), Qt::LeftButton);
  EXPECT_TRUE(outline->Down());
  QTest::mouseClick(thumb->Handle(), Qt::LeftButton);
  EXPECT_TRUE(thumb->Down());
  EXPECT_FALSE(outline->Down());
  // Clicking the button that is down releases it, as AllowAllUp permits. That click is logged too,
  // hence ThumbB twice, while OutlineB's release by its neighbour adds no entry.
  QTest::mouseClick(thumb->Handle(), Qt::LeftButton);
  EXPECT_FALSE(thumb->Down());
  EXPECT_EQ(form->log, (std::vector<std::string>{"OutlineB", "ThumbB", "ThumbB"}));
}

}  // namespace
}  // namespace platform
