// The graphics, forms, dialogs and INI-file modules as scripts use them:
// drawing on a bitmap's canvas, a form built and shown modally by a script
// whose button click handler ends it, message and input boxes answered by
// posted clicks, and INI files read and written. Windows run offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/classes/ini_files.h"
#include "platform/classes/main_loop.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "script/helpers.h"
#include "script_fixture.h"

namespace script {
namespace {

using testing::ScriptTest;
using testing::Utf8;

class UiBindings : public ScriptTest {
 protected:
  void SetUp() override {
    // Comes before any script runs, since the scripts create forms and dialogs.
    platform::Application().Initialize();
    // Exceptions that reach the application's handler are dropped here, so a test has to check the
    // script's results to notice a failed event handler.
    platform::SetApplicationExceptionHandler([](const std::exception&) {});
  }
  // The program's error, or "no error".
  std::string Failure(const String& text) {
    // Compile errors get their own prefix, which lets a test tell a program that was rejected from
    // one that started and then failed. Exceptions not derived from platform::Exception are not
    // turned into text and leave this method.
    if (!Compile(text)) return "compile error: " + platform::StringToUtf8(script_->ErrorMsg());
    try {
      script_->Execute();
    } catch (const platform::Exception& e) {
      // The class name comes first, as in "EListError: List index out of bounds (3)", so a
      // comparison checks the type and the message together.
      return std::string(e.ClassName()) + ": " + platform::StringToUtf8(e.Message());
    }
    return "no error";
  }
  // Clicks the button named `name` of the modal window once it shows.
  static void PostClick(const char* name) {
    // The call waits in the queue until a modal loop processes it. PostClick therefore has to come
    // before Run, which does not return while the window is open. The lambda keeps only the
    // pointer, so the name must outlive the call, as a string literal does.
    platform::MainLoop().Post([name] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      // The search goes by Qt object name, not by caption, and includes nested children. "OK"
      // below is the Name the script gives its button; "mbYes" is a button of the message box.
      auto* button = modal->findChild<QPushButton*>(QString::fromLatin1(name));
      ASSERT_NE(button, nullptr) << name;
      QTest::mouseClick(button, Qt::LeftButton);
    });
  }
};

// Colours hold red in the lowest byte and blue in the third, so clRed is 255 and clBlue is 255 *
// 65536 = 16711680. Values with the top bit set are negative as signed 32-bit integers: clWindow,
// -16777211, is 0xFF000005.
TEST_F(UiBindings, ColourAndCursorConstants) {
  const struct {
    const char16_t* name;
    int value;
  } cases[] = {{u"clRed", 255},       {u"clBlue", 16711680}, {u"clWindow", -16777211}, {u"clNone", 536870911},
               {u"clDefault", 536870912}, {u"clMedGray", 0xA4A0A0}, {u"crSize", -22},    {u"crSizeAll", -22},
               {u"crDefault", 0},     {u"mrYesToAll", 10},   {u"VK_F12", 123},         {u"taCenter", 2},
               {u"bsSizeToolWin", 5}, {u"ssDouble", 64},     {u"caFree", 2},           {u"psInsideFrame", 6},
               {u"mtConfirmation", 3}, {u"mbYes", 1},        {u"ofEnableSizing", 1 << 19}};
  // Each name is evaluated as a script expression, and the failure message names the constant,
  // since the loop has one line for all.
  for (const auto& c : cases) EXPECT_EQ(Eval(c.name).AsInteger(), c.value) << Utf8(Variant(c.name));
}

TEST_F(UiBindings, ScriptDrawsOnABitmapCanvas) {
  // Pen and brush are both blue, so the sampled pixel does not depend on where the outline ends.
  // The small bitmap G is filled pixel by pixel with one colour, which makes the stretched copy
  // independent of how pixels are interpolated.
  Run(u"var B, G: TBitmap; p, q, r, w, bw: Integer;\r\n"
      u"begin\r\n"
      u"  B := TBitmap.Create; B.Width := 10; bw := B.Width; B.Height := 10;\r\n"
      u"  B.Canvas.Pixels[0, 0] := clRed; p := B.Canvas.Pixels[0, 0];\r\n"
      u"  B.Canvas.Brush.Color := clBlue; B.Canvas.Pen.Color := clBlue;\r\n"
      u"  B.Canvas.Rectangle(2, 2, 8, 8); q := B.Canvas.Pixels[5, 5];\r\n"
      u"  G := TBitmap.Create; G.Width := 2; G.Height := 2; G.Canvas.Pixels[0, 0] := clLime;\r\n"
      u"  G.Canvas.Pixels[1, 0] := clLime; G.Canvas.Pixels[0, 1] := clLime; G.Canvas.Pixels[1, 1] := clLime;\r\n"
      u"  B.Canvas.StretchDraw(0, 6, 4, 10, G); r := B.Canvas.Pixels[3, 9];\r\n"
      u"  w := B.Canvas.TextWidth('MMMM');\r\n"
      u"  G.Free; B.Free\r\n"
      u"end.");
  EXPECT_EQ(Value(u"bw").AsInteger(), 10) << "a bitmap keeps its width before it has a height";
  EXPECT_EQ(Value(u"p").AsInteger(), 255);
  // (5, 5) lies inside the rectangle from (2, 2) to (8, 8).
  EXPECT_EQ(Value(u"q").AsInteger(), 0xFF0000);
  // G is stretched from 2x2 to the 4x4 area between (0, 6) and (4, 10). Pixel (3, 9) is the last
  // one in that area and lies below the blue rectangle, so only StretchDraw can have made it
  // green.
  EXPECT_EQ(Value(u"r").AsInteger(), 0x00FF00);
  // The width depends on the font installed, so only its sign is checked.
  EXPECT_GT(Value(u"w").AsInteger(), 0);
}

TEST_F(UiBindings, MetafileCanvasRecordsIntoItsMetafile) {
  // The order matters: the canvas is freed before the metafile's size is read, and the metafile
  // itself goes last.
  Run(u"var M: TMetafile; C: TMetafileCanvas; w, h: Integer;\r\n"
      u"begin M := TMetafile.Create; C := TMetafileCanvas.Create(M, 0);\r\n"
      u"  C.Rectangle(0, 0, 40, 30); C.Free; w := M.Width; h := M.Height; M.Free end.");
  // The recording's extent covers the rectangle with its outline.
  EXPECT_GE(Value(u"w").AsInteger(), 40);
  EXPECT_GE(Value(u"h").AsInteger(), 30);
  // TCanvas is a name the compiler knows, so the program compiles and the refusal comes from
  // Create at run time; otherwise the text would start with "compile error".
  EXPECT_EQ(Failure(u"var C: TCanvas; begin C := TCanvas.Create end."),
            "EInvalidOperation: Cannot create an object of class TCanvas");
}

TEST_F(UiBindings, ScriptFormWithControlsEndsItsModalShowingFromAClickHandler) {
  // Queued first, because ShowModal blocks the script until this click has run BClick.
  PostClick("OK");
  // Handlers are assigned as strings holding the names of script procedures. BClick sets
  // F.ModalResult, and that ends ShowModal. The controls name F as their owner, so F.Free at the
  // end is the only cleanup the script does.
  Run(u"var F: TForm; B: TButton; L: TListBox; E: TEdit; C: TComboBox; log: String; r, sel: Integer;\r\n"
      u"procedure BClick(Sender: TObject);\r\n"
      u"begin log := log + 'click ' + TComponent(Sender).Name + ';'; F.ModalResult := mrOk end;\r\n"
      u"procedure FShow(Sender: TObject); begin log := log + 'show;' end;\r\n"
      u"procedure FClose(Sender: TObject; var Action: Integer); begin log := log + 'close;' end;\r\n"
      u"begin\r\n"
      u"  F := TForm.Create(nil); F.Caption := 'Script'; F.SetBounds(0, 0, 300, 200);\r\n"
      u"  F.OnShow := 'FShow'; F.OnClose := 'FClose';\r\n"
      u"  B := TButton.Create(F); B.Name := 'OK'; B.Parent := F; B.Caption := 'OK'; B.SetBounds(10, 10, 80, 25);\r\n"
      u"  B.OnClick := 'BClick';\r\n"
      u"  E := TEdit.Create(F); E.Parent := F; E.Text := 'typed'; E.Top := 40;\r\n"
      u"  C := TComboBox.Create(F); C.Parent := F; C.Items.Add('x'); C.Items.Add('y'); C.ItemIndex := 1;\r\n"
      u"  L := TListBox.Create(F); L.Parent := F; L.MultiSelect := True; L.Top := 70;\r\n"
      u"  L.Items.Add('a'); L.Items.Add('b'); L.Items.Add('c');\r\n"
      u"  L.Selected[2] := True; sel := L.SelCount;\r\n"
      u"  r := F.ShowModal;\r\n"
      u"  log := log + E.Text + ' ' + IntToStr(C.ItemIndex);\r\n"
      u"  F.Free\r\n"
      u"end.");
  // ShowModal returns the value the handler stored, mrOk, which is 1.
  EXPECT_EQ(Value(u"r").AsInteger(), 1);
  // Only the item at index 2 was selected, so the count is 1.
  EXPECT_EQ(Value(u"sel").AsInteger(), 1);
  // The log fixes the order of events: OnShow, the click, OnClose, and then the statements after
  // ShowModal. The last part also shows that the edit text and the combo box index can still be
  // read once the form has closed.
  EXPECT_EQ(Utf8(Value(u"log")), "show;click OK;close;typed 1");
}

TEST_F(UiBindings, FormClickAndPaintHandlersGetTheFormAsSender) {
  // F.Show does not block, so the script's main block ends while the form is still open. Its
  // handlers run later, when the test lets the window paint and clicks it.
  Run(u"var F: TForm; who: String;\r\n"
      u"procedure FClick(Sender: TObject); begin who := TComponent(Sender).Name end;\r\n"
      u"procedure FPaint(Sender: TObject);\r\n"
      u"begin TForm(Sender).Canvas.Brush.Color := clRed; F.Canvas.Pen.Color := clRed; F.Canvas.Rectangle(0, 0, 20, 20) end;\r\n"
      u"begin F := TForm.Create(nil); F.Name := 'Main'; F.SetBounds(0, 0, 100, 80);\r\n"
      u"  F.OnClick := 'FClick'; F.OnPaint := 'FPaint'; F.Show end.");
  // The script does not free its form, so the test takes ownership here and deletes it at the end.
  std::unique_ptr<platform::TForm> form(dynamic_cast<platform::TForm*>(qsObjectOf(Value(u"F"))));
  ASSERT_NE(form, nullptr);
  // The paint handler needs a window on screen, so the test waits for exposure before it takes the
  // picture.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  const QImage image = form->Handle()->grab().toImage();
  // (5, 5) is inside the 20x20 square that FPaint draws and (50, 50) is outside it. The second
  // check rules out a form that is red all over.
  EXPECT_EQ(image.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_NE(image.pixelColor(50, 50), QColor(255, 0, 0));
  // The point is inside the 100x80 form, which has no controls to take the click. FClick then
  // writes to a variable of a script whose main block has already finished.
  QTest::mouseClick(form->Handle(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(Utf8(Value(u"who")), "Main");
}

TEST_F(UiBindings, ControlErrorsReachTheScript) {
  // The combo box is empty, so index 3 is out of range. The error has to pass through the finally
  // block, which frees the form, with its class and message unchanged.
  EXPECT_EQ(Failure(u"var F: TForm; C: TComboBox;\r\n"
                    u"begin F := TForm.Create(nil); C := TComboBox.Create(F); C.Parent := F;\r\n"
                    u"  try C.ItemIndex := 3 finally F.Free end end."),
            "EListError: List index out of bounds (3)");
  // The form is never shown, so the edit is not visible and cannot take the focus.
  EXPECT_EQ(Failure(u"var F: TForm; E: TEdit;\r\n"
                    u"begin F := TForm.Create(nil); E := TEdit.Create(F); E.Parent := F;\r\n"
                    u"  try E.SetFocus finally F.Free end end."),
            "EInvalidOperation: Cannot focus a disabled or invisible window");
}

// The application object outlives every script: freeing it is refused in
// each language, also under a handler that swallows the error, and the next
// script of the process still uses it. The process's other objects (screen,
// printer, clipboard, mouse) are not names a script knows. Each case runs
// in a child process, so a crash fails it alone.
TEST_F(UiBindings, AScriptCannotFreeTheApplication) {
  // An unknown name fails at different times: PascalScript and C++Script reject it when compiling,
  // while JScript and BasicScript get as far as running and then miss Free.
  const struct {
    const char16_t* language;
    const char16_t* text;
    const char* outcome;
  } cases[] = {
      {u"PascalScript", u"begin Application.Free end.",
       "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"PascalScript", u"begin TObject(Application).Free end.",
       "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"PascalScript", u"var s: String; begin try Application.Free except s := 'x' end; Application.Free end.",
       "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"C++Script", u"{ delete Application; }", "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"C++Script", u"{ Application.Free; }", "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"JScript", u"delete Application;", "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"JScript", u"Application.Free();", "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"BasicScript", u"Application.Free", "EInvalidOperation: Cannot free Application: the program uses it"},
      {u"PascalScript", u"begin Screen.Free end.", "compile error: Undeclared identifier: 'Screen'"},
      {u"PascalScript", u"begin Printer.Free end.", "compile error: Undeclared identifier: 'Printer'"},
      {u"C++Script", u"{ delete Clipboard; }", "compile error: Undeclared identifier: 'Clipboard'"},
      {u"JScript", u"Mouse.Free();", "Exception: Undeclared identifier: 'Free'"},  // a new, empty variable
      {u"BasicScript", u"Screen.Free", "Exception: Undeclared identifier: 'Free'"},
  };
  // In this style the child starts the test program afresh and runs up to the statement under
  // test, instead of continuing from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    // Adds the script's text to a failure, since all cases share the same assertion.
    SCOPED_TRACE(platform::StringToUtf8(c.text));
    // The child reports on stderr because that is the output EXPECT_EXIT matches. The first line
    // is the outcome; the second is "lived" only if a further script could still use Application
    // and read a non-empty ExeName. The syntax is set back to PascalScript because that second
    // program is Pascal. The expected text is a regular expression, so a new outcome with special
    // characters needs escaping. The flush precedes _Exit, which does not flush streams or run
    // destructors.
    EXPECT_EXIT(
        {
          script_->SetSyntaxType(c.language);
          std::fprintf(stderr, "%s\n", Failure(c.text).c_str());
          script_->SetSyntaxType(u"PascalScript");
          const std::string next = Failure(u"var s: String; begin Application.ProcessMessages; s := Application.ExeName end.");
          std::fprintf(stderr, "%s\n", next == "no error" && !Utf8(Value(u"s")).empty() ? "lived" : next.c_str());
          std::fflush(stderr);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), std::string(c.outcome) + "\nlived\n");
  }
}

TEST_F(UiBindings, MessageDlgAndInputQuery) {
  // The result is a modal result, not the button's constant: mbYes is 1 in the constants test
  // above, but clicking it returns 6.
  PostClick("mbYes");
  Run(u"var r: Integer; begin r := MessageDlg('Q', mtConfirmation, [mbYes, mbNo], 0) end.");
  EXPECT_EQ(Value(u"r").AsInteger(), 6);
  PostClick("mbNo");
  Run(u"var r: Integer; begin r := MessageDlg('Q', mtConfirmation, [mbYes, mbNo], 0) end.");
  EXPECT_EQ(Value(u"r").AsInteger(), 7);

  // Cancelling must give False and leave v with the text it had before the call.
  platform::MainLoop().Post([] { qobject_cast<QInputDialog*>(QApplication::activeModalWidget())->reject(); });
  Run(u"var ok: Boolean; v: String; begin v := 'old'; ok := InputQuery('C', 'P', v) end.");
  EXPECT_FALSE(Value(u"ok").AsBoolean());
  EXPECT_EQ(Utf8(Value(u"v")), "old");
  platform::MainLoop().Post([] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // The text is set before accept, which ends the dialog.
    dialog->setTextValue(QStringLiteral("new"));
    dialog->accept();
  });
  // v works in both directions: it is passed in as "old" and holds the entered text once the
  // dialog is accepted.
  Run(u"var ok: Boolean; v: String; begin v := 'old'; ok := InputQuery('C', 'P', v) end.");
  EXPECT_TRUE(Value(u"ok").AsBoolean());
  EXPECT_EQ(Utf8(Value(u"v")), "new");
}

// Gives each test a real INI file with known contents and lets scripts reach it through a variable
// named Path.
class IniBindings : public ScriptTest {
 protected:
  void SetUp() override {
    // A folder of each test's own: ctest runs the cases side by side.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("ini_bindings_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "settings.ini").string();
    // Section S holds x twice to show how repeated names are read, and the entry "old" must
    // disappear when the section is rewritten.
    std::ofstream(path_) << "[server]\nIP=10.0.0.7\n[S]\nx=1\ny=2\nx=3\nold=gone\n";
    // Has to be added before a script is compiled, as the programs use Path without declaring it.
    script_->AddVariable(u"Path", u"String", Variant(platform::Utf8ToString(path_)));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(IniBindings, ScriptReadsAndWritesAnIniFile) {
  // The section is read before WriteTStrings replaces it. The list then holds only "keep" when
  // ReadTStrings is called with False, which asks it not to clear the list.
  Run(u"var I: TIniFile; L: TStringList; host, values, back, missing: String; n: Integer;\r\n"
      u"begin\r\n"
      u"  I := TIniFile.Create(Path);\r\n"
      u"  host := I.ReadString('server', 'IP', '');\r\n"
      u"  missing := I.ReadString('server', 'Port', 'none');\r\n"
      u"  L := TStringList.Create;\r\n"
      u"  I.ReadSectionValuesEx('S', L); values := L.CommaText;\r\n"
      u"  L.Clear; L.Add('a'); L.Add('b');\r\n"
      u"  I.WriteTStrings('S', L);\r\n"
      u"  L.Clear; L.Add('keep');\r\n"
      u"  I.ReadTStrings('S', L, False); back := L.CommaText; n := I.ReadInteger('S', 'Count', -1);\r\n"
      u"  L.Free; I.Free\r\n"
      u"end.");
  EXPECT_EQ(Utf8(Value(u"host")), "10.0.0.7");
  EXPECT_EQ(Utf8(Value(u"missing")), "none");
  // The four lines x=1, y=2, x=3, old=gone give four values, but the third is looked up by its
  // name x and so yields 1 again, not 3.
  EXPECT_EQ(Utf8(Value(u"values")), "1,2,1,gone") << "a repeated name gives its first value";
  EXPECT_EQ(Utf8(Value(u"back")), "keep,a,b");
  // WriteTStrings stores the number of lines under Count, here 2, so the default of -1 is not
  // used.
  EXPECT_EQ(Value(u"n").AsInteger(), 2);
  // Opened after the script has freed its own object, so this reads what was left in the file.
  platform::TMemIniFile check(platform::Utf8ToString(path_));
  platform::TStringList keys;
  check.ReadSection(u"S", keys);
  EXPECT_EQ(platform::StringToUtf8(keys.CommaText()), "Items0,Items1,Count") << "the section was erased first";
}

TEST_F(IniBindings, MemoryIniFileTextGoesToAndFromStreams) {
  // M holds the new key only in memory, and the stream passes it to I, which was opened on the
  // unchanged file. S.Position goes back to 0 because saving leaves it after the text. Saving to
  // nil must pass without an error.
  Run(u"var M: TMemIniFile; I: TIniFile; S: TMemoryStream; t: String;\r\n"
      u"begin\r\n"
      u"  M := TMemIniFile.Create(Path); M.WriteString('new', 'k', 'v');\r\n"
      u"  S := TMemoryStream.Create; M.SaveIniFileToStream(S);\r\n"
      u"  I := TIniFile.Create(Path); S.Position := 0; I.LoadIniFileFromStream(S);\r\n"
      u"  t := I.ReadString('new', 'k', '?');\r\n"
      u"  M.SaveIniFileToStream(nil);\r\n"
      u"  S.Free; M.Free; I.Free\r\n"
      u"end.");
  EXPECT_EQ(Utf8(Value(u"t")), "v") << "unsaved memory contents reached the file through the stream";
}

}  // namespace
}  // namespace script
