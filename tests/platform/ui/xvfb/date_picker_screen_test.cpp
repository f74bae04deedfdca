// A date picker on a real X server takes a date pasted with the mouse as it
// takes Ctrl+V: whole, through the edit's menu (the clipboard) and through
// the middle button (the X selection).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <string>

#include "platform/core/datetime.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "tests/platform/ui/xvfb/xvfb_application.h"

namespace platform {
namespace {

// The right button's menu: chooses Paste in it.
void PasteFromTheMenu(QLineEdit* edit) {
  // Queued before the event is sent, so it runs on a later turn of the event loop, once the menu
  // is up.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu";
    // Matched by prefix because the action's text can go on with its shortcut after the name.
    for (QAction* action : menu->actions())
      if (action->text().startsWith(QStringLiteral("&Paste"))) menu->setActiveAction(action);
    EXPECT_NE(menu->activeAction(), nullptr) << "no Paste in the menu";
    // Escape closes the menu when Paste was not found, so that an open popup does not disturb the
    // next case.
    QTest::keyClick(menu, menu->activeAction() != nullptr ? Qt::Key_Return : Qt::Key_Escape);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(edit, &event);
}

TEST(DatePickerOnScreen, ADatePastedWithTheMouseIsTakenWhole) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  // Without a selection separate from the clipboard, the middle-button cases would have nothing to
  // paste.
  ASSERT_TRUE(QApplication::clipboard()->supportsSelection());
  TForm form(nullptr);
  form.SetBounds(20, 20, 240, 80);
  auto* picker = new TDateTimePicker(&form);
  picker->SetParent(&form);
  picker->SetBounds(10, 10, 117, 23);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
  auto* edit = picker->Handle()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);

  struct Case {
    const char* name;
    const char* clipboard;
    const char* selection;
    bool middle;  // else the menu's Paste
    TDateTime expected;
  };
  const TDateTime before = EncodeDate(2020, 2, 3);
  // Each row puts different texts in the clipboard and the selection, so a paste from the wrong
  // one shows up as a wrong date. Spaces around a date are accepted. "11.2025" lacks a day and
  // "1.11.20250" has a five-digit year, so both must leave the earlier date in place.
  const Case cases[] = {
      {"menu Paste", " 01.11.2025 ", "05.06.2021", false, EncodeDate(2025, 11, 1)},
      {"middle button", "05.06.2021", "01.11.2025", true, EncodeDate(2025, 11, 1)},
      {"menu Paste, not a date", "11.2025", "05.06.2021", false, before},
      {"middle button, not a date", "05.06.2021", "1.11.20250", true, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the same date, so a result from the case before cannot pass for this
    // one's.
    picker->SetDate(before);
    picker->SetFocus();
    // The cursor stands inside the text, so a plain insertion at that point would not produce the
    // expected date.
    edit->setCursorPosition(4);
    QApplication::clipboard()->setText(QString::fromUtf8(c.clipboard), QClipboard::Clipboard);
    QApplication::clipboard()->setText(QString::fromUtf8(c.selection), QClipboard::Selection);
    if (c.middle)
      QTest::mouseClick(edit, Qt::MiddleButton, {}, QPoint(5, edit->height() / 2));
    else
      PasteFromTheMenu(edit);
    // Gives the queued menu choice and any pending paste their turn before the date is read.
    QApplication::processEvents();
    EXPECT_EQ(StringToUtf8(DateToStr(picker->Date())), StringToUtf8(DateToStr(c.expected)));
  }
  form.Close();
}

}  // namespace
}  // namespace platform
