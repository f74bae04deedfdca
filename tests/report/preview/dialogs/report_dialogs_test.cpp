// The page-settings window in both units, the search dialog's memory, the
// dialog page's window and the texts of the small windows, driven by a
// posted user offscreen.
#include "report/preview/report_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/classes/main_loop.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/engine_base.h"
#include "report/model/page.h"
#include "report/model/printers.h"
#include "report/model/report.h"
#include "report/model/variables.h"
#include "platform/classes/string_list.h"
#include "tests/report/engine/cups/print_jobs.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// Sets the item on the Qt combo box and then emits activated by hand, since Qt sends that signal
// only for a real user's pick. A text missing from the list fails the test and leaves the box as
// it was.
void Choose(platform::TComboBox* box, const String& text) {
  auto* widget = qobject_cast<QComboBox*>(box->Handle());
  const int index = widget->findText(QString::fromStdU16String(text));
  ASSERT_GE(index, 0) << platform::StringToUtf8(text);
  widget->setCurrentIndex(index);
  emit widget->activated(index);
}

// Near the left edge, where a check box or radio button has its mark.
void Click(platform::TWinControl* control) {
  QTest::mouseClick(control->Handle(), Qt::LeftButton, {}, QPoint(6, control->Height() / 2));
}

// Types over the whole text of an edit.
void Type(platform::TEdit* edit, const char* text) {
  // Focus and selection come before the keys, so the first key replaces the old text: "8.27"
  // becomes "8.5", not "8.278.5". Real key events also let the form react to each change, as it
  // would for a user.
  edit->SetFocus();
  edit->SelectAll();
  QTest::keyClicks(edit->Handle(), text);
}

// Shows `form` modally; `user` runs inside its loop once it is up.
template <typename F>
platform::TModalResult Show(F& form, std::function<void(F&)> user) {
  // The user's steps are queued before ShowModal blocks and run within its loop. They have to end
  // by closing the form, or ShowModal does not return.
  platform::MainLoop().Post([&form, user] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
    user(form);
  });
  return form.ShowModal();
}

// Prepares a report with one A4 page for the page-settings tests. Tests that depend on units call
// UseUnits before they show the form; TearDown removes the settings file this writes.
class ReportDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
    RegisterEngineTestObjects();
    RegisterReportEngine();
    RegisterReportDialogs();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    // The tests type and compare numbers such as "8.5" and "14.80", so the decimal sign is fixed
    // to a point whatever the defaults say.
    platform::FormatSettings().DecimalSeparator = u'.';
    platform::Application().Initialize();
    TqvxPrinters& printers = qvxGlobalPrinters();
    printers.SetPrinterIndex(printers.IndexOf(platform::Utf8ToString(Spooler().at("KVD_CUPS_QUEUE"))));
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    // The page is created for the report, and the test keeps only a plain pointer to it, which it
    // does not delete.
    page_ = new TqvxReportPage(report_.get());
    page_->SetPaperSize(platform::DMPAPER_A4);
  }

  // The report's settings file with the designer's units.
  void UseUnits(int units) {
    // The process id in the name keeps test processes that run side by side from overwriting each
    // other's units.
    ini_ = std::filesystem::temp_directory_path() / ("units-" + std::to_string(getpid()) + ".ini");
    // The stream is a temporary that ends with this statement. The file is therefore written and
    // closed before the report is told its path.
    std::ofstream(ini_) << "[Form.TqvxDesignerForm]\nUnits=" << units << "\n";
    report_->SetIniFile(platform::Utf8ToString(ini_.string()));
  }
  void TearDown() override {
    // Tests that never call UseUnits leave the path empty, as does a skipped SetUp, and then there
    // is nothing to remove.
    if (!ini_.empty()) std::filesystem::remove(ini_);
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxReportPage* page_ = nullptr;
  std::filesystem::path ini_;
};

TEST_F(ReportDialogsTest, PageSettingsInInchesWriteMillimetres) {
  // The form takes its units from the report's settings file, so the file is in place before the
  // form gets the report.
  UseUnits(duInches);
  TqvxPageSettingsForm form(nullptr);
  form.SetPage(page_);
  form.SetReport(report_.get());
  EXPECT_EQ(Show<TqvxPageSettingsForm>(form,
                                       [](TqvxPageSettingsForm& f) {
                                         EXPECT_EQ(f.Caption(), u"Page Settings");
                                         EXPECT_EQ(f.UnitL1->Caption(), u"in");
                                         EXPECT_EQ(f.SizeCB->Text(), u"A4");
                                         // The page is held in millimetres and shown in inches
                                         // with two decimals: 210 / 25.4 = 8.27 and 297 / 25.4 =
                                         // 11.69.
                                         EXPECT_EQ(f.WidthE->Text(), u"8.27");
                                         EXPECT_EQ(f.HeightE->Text(), u"11.69");
                                         // Typing a size makes it custom.
                                         Type(f.WidthE, "8.5");
                                         EXPECT_EQ(f.SizeCB->Text(), u"Custom");
                                         Type(f.MarginLeftE, "1");
                                         // Applying the settings to all pages is what makes
                                         // NeedRebuild true below. The centimetre test leaves this
                                         // choice alone and gets false.
                                         Click(f.ApplyToAllRB);
                                         Click(f.OKB);
                                       }),
            platform::mrOk);
  EXPECT_TRUE(form.NeedRebuild());
  // The typed width converts exactly, 8.5 * 25.4 = 215.9, so the tolerance is tiny.
  EXPECT_NEAR(page_->PaperWidth(), 215.9, 1e-9);
  // The height was not typed. The rounded 11.69 on display would convert to 296.93, so the check
  // allows 0.1 around 297.
  EXPECT_NEAR(page_->PaperHeight(), 297, 0.1);
  EXPECT_EQ(page_->PaperSize(), kCustomPaper);
  EXPECT_NEAR(page_->LeftMargin(), 25.4, 1e-9);
}

// The orientation pictures: a sheet upright and one on its side.
TEST_F(ReportDialogsTest, PageSettingsShowASheetForEachOrientation) {
  TqvxPageSettingsForm form(nullptr);
  for (platform::TImage* image : {form.PortraitImg, form.LandscapeImg}) {
    platform::TBitmap* bitmap = image->Picture()->Bitmap();
    // The bitmap has to match the image control in size, because the limit on ink below is worked
    // out from the control's width and height.
    ASSERT_EQ(bitmap->Width(), image->Width());
    ASSERT_EQ(bitmap->Height(), image->Height());
    int ink = 0;
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      for (int32_t x = 0; x < bitmap->Width(); ++x) ink += bitmap->Canvas()->Pixels(x, y) == platform::clBlack;
    }
    // A frame one pixel wide around the whole picture has 2 * (width + height) - 4 pixels. For 10
    // by 20 that is 56, against a limit of 52, so the ink must at least be on the scale of a full
    // outline.
    EXPECT_GT(ink, 2 * (image->Width() + image->Height()) - 8) << platform::StringToUtf8(image->Name());
  }
  // The two sheets are turned against each other, so the height of one picture is the width of the
  // other.
  EXPECT_EQ(form.PortraitImg->Height(), form.LandscapeImg->Width());
}

TEST_F(ReportDialogsTest, PageSettingsSizesFollowThePaperAndTheOrientation) {
  UseUnits(duCM);
  TqvxPageSettingsForm form(nullptr);
  form.SetPage(page_);
  form.SetReport(report_.get());
  EXPECT_EQ(Show<TqvxPageSettingsForm>(form,
                                       [](TqvxPageSettingsForm& f) {
                                         EXPECT_EQ(f.UnitL6->Caption(), u"cm");
                                         // A whole number of centimetres is shown without
                                         // decimals, while a fraction gets two places, as in the
                                         // "14.80" below.
                                         EXPECT_EQ(f.WidthE->Text(), u"21");
                                         Type(f.WidthE, "10");
                                         Type(f.HeightE, "20");
                                         // A custom size turns with the page.
                                         Click(f.LandscapeRB);
                                         // The typed 10 by 20 has its sides swapped by the click
                                         // on landscape and becomes 20 by 10.
                                         EXPECT_EQ(f.WidthE->Text(), u"20");
                                         EXPECT_EQ(f.HeightE->Text(), u"10");
                                         // A paper of the list brings its own size, turned.
                                         Choose(f.SizeCB, u"A5");
                                         // A5 is 148 by 210 mm. Landscape is still chosen, so the
                                         // long side becomes the width: 21 by 14.80 cm, and the
                                         // typed custom size is gone.
                                         EXPECT_EQ(f.WidthE->Text(), u"21");
                                         EXPECT_EQ(f.HeightE->Text(), u"14.80");
                                         Click(f.OKB);
                                       }),
            platform::mrOk);
  EXPECT_FALSE(form.NeedRebuild());
  // Typing had made the size custom. Picking from the list afterwards has to bring back the number
  // of a known paper.
  EXPECT_EQ(page_->PaperSize(), platform::DMPAPER_A5);
  EXPECT_EQ(page_->Orientation(), platform::poLandscape);
  EXPECT_NEAR(page_->PaperWidth(), 210, 0.1);
  EXPECT_NEAR(page_->PaperHeight(), 148, 0.1);

  // Cancel leaves the page alone.
  TqvxPageSettingsForm again(nullptr);
  again.SetPage(page_);
  again.SetReport(report_.get());
  EXPECT_EQ(Show<TqvxPageSettingsForm>(again,
                                       [](TqvxPageSettingsForm& f) {
                                         Type(f.WidthE, "5");
                                         Click(f.CancelB);
                                       }),
            platform::mrCancel);
  // The 5 was typed into the form only. The page gets its values on OK, so it keeps the 210 mm
  // from the first round.
  EXPECT_NEAR(page_->PaperWidth(), 210, 0.1);
}

TEST_F(ReportDialogsTest, SearchDialogOffersThePreviousTextSelected) {
  {
    // The first dialog lives in a block of its own and is destroyed before the second is made. The
    // text the second one offers must therefore be kept outside the dialog object.
    TqvxSearchDialog dialog(nullptr);
    EXPECT_EQ(Show<TqvxSearchDialog>(dialog,
                                     [](TqvxSearchDialog& d) {
                                       EXPECT_EQ(d.Caption(), u"Find Text");
                                       EXPECT_FALSE(d.ReplacePanel->Visible());
                                       Type(d.TextE, "Vkupno");
                                       Click(d.CaseCB);
                                       Click(d.OkB);
                                     }),
              platform::mrOk);
    EXPECT_EQ(dialog.TextE->Text(), u"Vkupno");
    EXPECT_TRUE(dialog.CaseCB->Checked());
  }
  TqvxSearchDialog dialog(nullptr);
  EXPECT_EQ(Show<TqvxSearchDialog>(dialog,
                                   [](TqvxSearchDialog& d) {
                                     // The selection is read from the Qt line edit behind the
                                     // control. Since the whole text is selected, a new search can
                                     // be typed straight over it.
                                     auto* edit = qobject_cast<QLineEdit*>(d.TextE->Handle());
                                     EXPECT_EQ(edit->selectedText(), QStringLiteral("Vkupno"));
                                     // Only the text is remembered. The case box was checked in
                                     // the first dialog and is clear again here.
                                     EXPECT_FALSE(d.CaseCB->Checked());
                                     Click(d.CancelB);
                                   }),
            platform::mrCancel);
}

TEST_F(ReportDialogsTest, DialogPageWindowRefusesToCloseAndSkipsItsLayoutWhenThreadSafe) {
  platform::TComponent plain(nullptr);
  platform::TComponent threaded(nullptr);
  // The two components differ only in this tag, so the tag alone decides that the second window is
  // thread-safe.
  threaded.SetTag(318);
  TqvxDialogForm normal(&plain);
  TqvxDialogForm thread_safe(&threaded);
  EXPECT_FALSE(normal.ThreadSafe());
  // The component passed to the constructor is read for its tag but does not become the owner, so
  // the window's lifetime is not tied to it.
  EXPECT_EQ(normal.Owner(), nullptr);
  // The single space and the width of 115 come from the window's stored layout. The thread-safe
  // window skips that layout and so must not have this caption.
  EXPECT_EQ(normal.Caption(), u" ");
  EXPECT_EQ(normal.ClientWidth(), 115);
  EXPECT_FALSE(normal.CloseQuery());
  EXPECT_TRUE(thread_safe.ThreadSafe());
  EXPECT_EQ(thread_safe.Owner(), nullptr);
  EXPECT_NE(thread_safe.Caption(), u" ");
  EXPECT_TRUE(thread_safe.CloseQuery());
  // Dialog pages get this window.
  std::unique_ptr<platform::TForm> made = qvxDialogFormClass()(&threaded);
  // The window must be of the right class before the next line casts it without a check.
  ASSERT_NE(dynamic_cast<TqvxDialogForm*>(made.get()), nullptr);
  EXPECT_TRUE(static_cast<TqvxDialogForm*>(made.get())->ThreadSafe());
}

// A dialog page's window follows the page; a stored client size wins over
// the outer size read before it; its script procedures decide closing and
// see the keys.
TEST_F(ReportDialogsTest, ADialogPagesWindowFollowsThePageAndItsScript) {
  auto* dialog = new TqvxDialogPage(report_.get());
  dialog->SetName(u"Ask");
  platform::TForm* form = dialog->DialogForm();
  ASSERT_NE(dynamic_cast<TqvxDialogForm*>(form), nullptr);
  EXPECT_TRUE(form->KeyPreview());
  // While the page is loading, the outer width of 420 and then the client width of 400 are only
  // stored. When loading ends the client width wins, and the outer width is taken from the window
  // instead of staying at 420.
  dialog->SetIsLoading(true);
  dialog->SetWidth(420);
  dialog->SetClientWidth(400);
  dialog->SetIsLoading(false);
  EXPECT_EQ(form->ClientWidth(), 400);
  EXPECT_EQ(dialog->ClientWidth(), 400);
  EXPECT_EQ(dialog->Width(), form->Width());
  dialog->SetLeft(30.4);
  dialog->SetCaption(u"Period");
  // The page accepts a fraction, but the window stands on whole pixels: 30.4 becomes 30.
  EXPECT_EQ(form->Left(), 30);
  EXPECT_EQ(form->Caption(), u"Period");

  // The events hold names of script procedures, not functions. The script set below has to define
  // both procedures and be prepared before the window can call them.
  dialog->OnCloseQuery = u"CanGo";
  dialog->OnKeyPress = u"Upper";
  report_->ScriptText()->SetText(
      u"procedure CanGo(Sender: TObject; var CanClose: Boolean);\r\n"
      u"begin\r\n  CanClose := Get('Allow') = 1;\r\nend;\r\n"
      u"procedure Upper(Sender: TObject; var Key: String);\r\n"
      u"begin\r\n  Key := UpperCase(Key);\r\nend;\r\n"
      u"begin\r\nend.");
  ASSERT_TRUE(report_->PrepareScript()) << platform::StringToUtf8(report_->Errors()->Text());
  dialog->Initialize();
  report_->Variables()->Set(u"Allow", platform::Variant(0));
  // CanGo reads the variable Allow at every call. Changing it from 0 to 1 is therefore enough to
  // turn the answer round, with no need to prepare the script again.
  EXPECT_FALSE(form->CloseQuery());
  report_->Variables()->Set(u"Allow", platform::Variant(1));
  EXPECT_TRUE(form->CloseQuery());
  char16_t key = u'q';
  // The handler is called directly, without a real key event. The key goes in by reference, and
  // what the script assigns to its var parameter comes back in it.
  form->on_key_press_(form, key);
  EXPECT_EQ(key, u'Q');
  dialog->SetModalResult(platform::mrOk);
  EXPECT_EQ(form->ModalResult(), platform::mrOk);
}

// While a dialog page is shown, moving or sizing its window moves and sizes
// the page; afterwards the window stays on top.
TEST_F(ReportDialogsTest, ADialogPageFollowsItsWindowMovedWhileShown) {
  auto* dialog = new TqvxDialogPage(report_.get());
  dialog->SetName(u"Moved");
  dialog->SetBounds(10, 20, 300, 200);
  dialog->SetPosition(platform::poDesigned);
  platform::TForm* form = dialog->DialogForm();
  ASSERT_NE(form, nullptr);
  // The steps are posted first because ShowModal blocks. The bounds 10, 20, 300, 200 set above are
  // the start from which the window is moved.
  platform::MainLoop().Post([form] {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
    // As the window system moves and sizes it for the user.
    form->Handle()->move(140, 90);
    form->Handle()->resize(360, 250);
    // Move and resize events can arrive later than the calls. The short wait lets them reach the
    // page before the modal result ends the dialog.
    QTest::qWait(50);
    form->SetModalResult(platform::mrOk);
  });
  EXPECT_EQ(dialog->ShowModal(), platform::mrOk);
  // The position is compared with the form's own and not with 140 and 90, because a window frame
  // can shift it. The check against 10 further down proves that the page did move.
  EXPECT_EQ(dialog->Left(), form->Left());
  EXPECT_EQ(dialog->Top(), form->Top());
  EXPECT_EQ(dialog->Width(), 360);
  EXPECT_EQ(dialog->Height(), form->Height());
  EXPECT_NE(dialog->Left(), 10);
  EXPECT_EQ(form->FormStyle(), platform::fsStayOnTop);
}

// A crafted size or position reaches the window as the page holds it.
TEST_F(ReportDialogsTest, ADialogPagesWindowTakesItsBoundedBounds) {
  auto* dialog = new TqvxDialogPage(report_.get());
  // The value 1e12 does not fit a 32-bit integer. The page limits it to 1e7 in either direction
  // before the window receives it as a whole number.
  dialog->SetBounds(1e12, -1e12, 1e12, 1e12);
  platform::TForm* form = dialog->DialogForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(dialog->Left(), 1e7);
  EXPECT_EQ(form->Left(), 10000000);
  EXPECT_EQ(form->Top(), -10000000);
  // The position has to arrive exactly, but the size is only checked to be positive and no larger
  // than the limit.
  EXPECT_LE(form->Width(), 10000000);
  EXPECT_GT(form->Width(), 0);
  EXPECT_LE(form->Height(), 10000000);
  EXPECT_GT(form->Height(), 0);
}

TEST_F(ReportDialogsTest, SmallWindowsKeepTheirOwnWordsWithoutALanguageFile) {
  // The windows are created but never shown, so their texts must be complete as soon as the
  // constructor has run.
  TqvxPasswordForm password(nullptr);
  EXPECT_EQ(password.Caption(), u"Password");
  EXPECT_EQ(password.PasswordL->Caption(), u"Enter the password:");
  EXPECT_EQ(password.OkB->Caption(), u"OK");
  TqvxInheritErrorForm inherit(nullptr);
  EXPECT_EQ(inherit.Caption(), u"Error");
  EXPECT_EQ(inherit.RenameRB->Caption(), u"Rename duplicates");
  // Deleting is the choice already made when the window opens; renaming has to be picked.
  EXPECT_TRUE(inherit.DeleteRB->Checked());
  EXPECT_EQ(inherit.CancelB->Caption(), u"Cancel");
}

}  // namespace
}  // namespace report::engine_test
