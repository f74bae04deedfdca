// Forms read from stored definitions, their handlers, modal showing, the
// main loop inside the toolkit, and the controls' values. Runs offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/embedded_stream.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/timer.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/ui_internal.h"
#include "tests/platform/db/test_dataset.h"

namespace platform {

// A form class whose handlers the stored definition names.
class TTestForm : public TForm {
  PLATFORM_CLASS(TTestForm, TForm)

 public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {}
  std::vector<std::string> log;

  void FormCreate(TObject*) { log.push_back("create"); }
  void FormShow(TObject*) { log.push_back("show"); }
  void FormClose(TObject*, TCloseAction&) { log.push_back("close"); }
  // The cast relies on the handler being wired to components alone; the sender's name in the log
  // shows which button was clicked.
  void ButtonClick(TObject* sender) { log.push_back("click " + StringToUtf8(static_cast<TComponent*>(sender)->Name())); }
  void CheckClick(TObject*) { log.push_back("check"); }
};

// Links the handler names in a stored definition to methods: "OnClick = ButtonClick" is looked up
// under the string given here, so a renamed method can keep its string, but a string must match
// the definition.
PLATFORM_CLASS_INFO(TTestForm) {
  c.Method<&TTestForm::FormCreate>("FormCreate");
  c.Method<&TTestForm::FormShow>("FormShow");
  c.Method<&TTestForm::FormClose>("FormClose");
  c.Method<&TTestForm::ButtonClick>("ButtonClick");
  c.Method<&TTestForm::CheckClick>("CheckClick");
}

namespace {

// The tests below rely on this text in detail, including its indentation: some insert extra lines
// before "      TabOrder = 1" or "  Position =", whose first matches are the date picker's and the
// form's own. Changing a size, order or name here means checking the numbers asserted further
// down.
const char16_t* const kDefinition = uR"(object TestForm: TTestForm
  Left = 10
  Top = 20
  Caption = 'Statisticki Izvestai'
  ClientHeight = 300
  ClientWidth = 500
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Position = poScreenCenter
  OnClose = FormClose
  OnCreate = FormCreate
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object Label7: TLabel
    Left = 8
    Top = 8
    Width = 186
    Height = 18
    Caption = 'Softver za izve{tai'
    Font.Height = -16
    Font.Name = 'MAC C Swiss'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object GroupBox1: TGroupBox
    Left = 8
    Top = 40
    Width = 300
    Height = 137
    Caption = 'Grupa'
    TabOrder = 0
    object cbLekar: TDBLookupComboBox
      Left = 76
      Top = 15
      Width = 200
      Height = 20
      KeyField = 'lekar_s'
      ListField = 'ime'
      ListSource = dsLekar
      TabOrder = 0
    end
    object Dateto: TDateTimePicker
      Left = 76
      Top = 40
      Width = 117
      Height = 23
      Date = 39530.803875497685000000
      Time = 39530.803875497685000000
      TabOrder = 1
    end
    object btnIzvestaj: TButton
      Left = 76
      Top = 96
      Width = 113
      Height = 25
      Caption = 'Izve{taj'
      TabOrder = 2
      OnClick = ButtonClick
    end
    object lekari: TCheckBox
      Left = 200
      Top = 24
      Width = 90
      Height = 17
      Caption = 'Site lekari'
      TabOrder = 3
      OnClick = CheckClick
    end
    object grad: TRadioButton
      Left = 200
      Top = 48
      Width = 90
      Height = 17
      Caption = 'Grad'
      TabOrder = 4
    end
    object gradselo: TRadioButton
      Left = 200
      Top = 96
      Width = 90
      Height = 17
      Caption = 'Grad/Selo'
      Checked = True
      TabOrder = 5
    end
  end
  object Panel1: TPanel
    Left = 320
    Top = 40
    Width = 170
    Height = 120
    Caption = 'Panel'
    TabOrder = 1
    object Edit1: TEdit
      Left = 4
      Top = 4
      Width = 100
      Height = 21
      Text = 'edit'
      TabOrder = 0
    end
    object Memo1: TMemo
      Left = 4
      Top = 30
      Width = 100
      Height = 40
      Lines.Strings = (
        'one'
        'two')
      TabOrder = 1
    end
    object SpeedButton1: TSpeedButton
      Left = 110
      Top = 4
      Width = 23
      Height = 22
      Caption = 'S'
      GroupIndex = 1
    end
  end
  object ComboBox1: TComboBox
    Left = 8
    Top = 190
    Width = 120
    Height = 21
    Style = csDropDownList
    Items.Strings = (
      'a'
      'b')
    ItemIndex = 1
    TabOrder = 2
  end
  object ListBox1: TListBox
    Left = 140
    Top = 190
    Width = 100
    Height = 60
    Items.Strings = (
      'x'
      'y'
      'z')
    MultiSelect = True
    TabOrder = 3
  end
  object ProgressBar1: TProgressBar
    Left = 250
    Top = 190
    Width = 100
    Height = 16
    Max = 10
    TabOrder = 4
  end
  object ScrollBar1: TScrollBar
    Left = 250
    Top = 210
    Width = 100
    Height = 17
    Max = 50
    Position = 5
    TabOrder = 5
  end
  object ScrollBox1: TScrollBox
    Left = 360
    Top = 170
    Width = 100
    Height = 60
    TabOrder = 6
    object Label2: TLabel
      Left = 0
      Top = 200
      Width = 40
      Height = 13
      Caption = 'far'
    end
  end
  object PageControl1: TPageControl
    Left = 8
    Top = 220
    Width = 200
    Height = 60
    TabOrder = 7
    object TabSheet1: TTabSheet
      Caption = 'One'
    end
    object TabSheet2: TTabSheet
      Caption = 'Two'
    end
  end
  object TreeView1: TTreeView
    Left = 250
    Top = 232
    Width = 100
    Height = 60
    TabOrder = 8
  end
  object ToolBar1: TToolBar
    Left = 0
    Top = 0
    Width = 500
    Height = 29
    TabOrder = 9
    object ToolButton1: TToolButton
      Caption = 'T1'
    end
    object ToolButton2: TToolButton
      Caption = 'T2'
    end
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 281
    Width = 500
    Height = 19
    SimplePanel = True
    SimpleText = 'ready'
  end
  object dsLekar: TDataSource
  end
end
)";

// Starts the application for each test and collects errors that reach its exception handler. Tests
// build their own forms, as some need the stored definition and others just one or two controls.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    SetApplicationExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
  }
  // Replaces the handler that captures this fixture, since the application outlives it and would
  // otherwise push into a destroyed vector.
  void TearDown() override { SetApplicationExceptionHandler([](const std::exception&) {}); }

  // A missing name and a component of another type both give null, and the failure names the
  // component. EXPECT is used because gtest's ASSERT macros need a function that returns void.
  template <typename T>
  static T* Find(TComponent* root, const char* name) {
    auto* c = dynamic_cast<T*>(root->FindComponent(S(name)));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }

  std::vector<std::string> errors;
};

TEST_F(UiTest, FormFromDefinitionHasEveryControlAndRunsHandlersInOrder) {
  auto form = std::make_unique<TTestForm>(nullptr);
  // Reading the definition also runs OnCreate, so "create" is in the log before the form is ever
  // shown.
  form->InitializeForm(kDefinition);
  EXPECT_EQ(form->log, (std::vector<std::string>{"create"}));
  EXPECT_EQ(form->Caption(), u"Statisticki Izvestai");
  EXPECT_EQ(form->ClientWidth(), 500);
  EXPECT_FALSE(form->HandleAllocated()) << "nothing shown, no widget made";

  auto* label = Find<TLabel>(form.get(), "Label7");
  EXPECT_EQ(label->Font()->Name(), u"MAC C Swiss");
  EXPECT_TRUE(label->Font()->Style().Contains(fsBold));
  EXPECT_EQ(label->Parent(), form.get());
  auto* box = Find<TGroupBox>(form.get(), "GroupBox1");
  auto* button = Find<TButton>(form.get(), "btnIzvestaj");
  EXPECT_EQ(button->Parent(), box);
  // The button has no font in the definition and takes the form's through the group box, unlike
  // Label7, which sets ParentFont to False and names its own.
  EXPECT_EQ(button->Font()->Name(), u"MS Sans Serif") << "a child takes its parent's font";
  EXPECT_TRUE(Find<TRadioButton>(form.get(), "gradselo")->Checked());
  EXPECT_FALSE(Find<TRadioButton>(form.get(), "grad")->Checked());
  // dsLekar is the last object in the text, so the reference can be resolved only once the
  // components after the combo box have been read.
  EXPECT_EQ(Find<TDBLookupComboBox>(form.get(), "cbLekar")->ListSource(), Find<TDataSource>(form.get(), "dsLekar"))
      << "a reference to a component read later";
  EXPECT_EQ(Find<TEdit>(form.get(), "Edit1")->Text(), u"edit");
  EXPECT_EQ(Find<TMemo>(form.get(), "Memo1")->Lines()->Count(), 2);
  EXPECT_EQ(Find<TComboBox>(form.get(), "ComboBox1")->ItemIndex(), 1);
  EXPECT_EQ(Find<TScrollBar>(form.get(), "ScrollBar1")->Position(), 5);
  EXPECT_EQ(Find<TPageControl>(form.get(), "PageControl1")->PageCount(), 2);
  auto* status = Find<TStatusBar>(form.get(), "StatusBar1");
  // The client height of 300 less the bar's height of 19 gives 281.
  EXPECT_EQ(status->Top(), 281) << "aligned to the bottom of the client area";
  // The definition gives the tool buttons no bounds; the bar places them, the second starting
  // where the first one, 23 wide, ends.
  EXPECT_EQ(Find<TToolButton>(form.get(), "ToolButton2")->Left(), 23) << "tool buttons side by side";

  form->Show();
  EXPECT_TRUE(form->HandleAllocated());
  EXPECT_TRUE(label->HandleAllocated());
  // The brace in the caption is ordinary text and must reach the widget unchanged.
  EXPECT_EQ(static_cast<QLabel*>(label->Handle())->text(), QStringLiteral("Softver za izve{tai"));
  // The geometry is relative to the group box, so it equals the stored Left, Top, Width and Height
  // without the box's own offset.
  EXPECT_EQ(button->Handle()->geometry(), QRect(76, 96, 113, 25));

  QTest::mouseClick(button->Handle(), Qt::LeftButton);
  // The point near the left edge hits the check mark itself; the centre of a wide control may lie
  // beyond its text and miss.
  QTest::mouseClick(Find<TCheckBox>(form.get(), "lekari")->Handle(), Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_TRUE(Find<TCheckBox>(form.get(), "lekari")->Checked());
  QTest::mouseClick(Find<TRadioButton>(form.get(), "grad")->Handle(), Qt::LeftButton, {}, QPoint(5, 8));
  EXPECT_TRUE(Find<TRadioButton>(form.get(), "grad")->Checked());
  EXPECT_FALSE(Find<TRadioButton>(form.get(), "gradselo")->Checked()) << "one radio button of a parent is checked";

  form->Close();
  EXPECT_FALSE(form->Visible());
  // The click on the radio button leaves no entry, because the definition names no handler for it.
  EXPECT_EQ(form->log, (std::vector<std::string>{"create", "show", "click btnIzvestaj", "check", "close"}));
  EXPECT_TRUE(errors.empty());
}

// A label that sizes itself takes its text's size in its font: a text wider
// in the substitute font than in the stored layout shows whole; a
// right-justified label keeps its right edge; one that does not size itself
// keeps its stored bounds.
TEST_F(UiTest, AutoSizeLabelsTakeTheirTextsSize) {
  // Covers the three outcomes: growing to the right, growing to the left, and not growing.
  struct Case {
    bool auto_size;
    TAlignment alignment;
  } cases[] = {{true, taLeftJustify}, {true, taRightJustify}, {false, taLeftJustify}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.auto_size) + " " + std::to_string(c.alignment));
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetAutoSize(c.auto_size);
    label->SetAlignment(c.alignment);
    // The bounds are too small for the text on purpose, so that a resize shows. They put the right
    // edge at 100 + 20 = 120, the edge a right-justified label has to keep.
    label->SetBounds(100, 10, 20, 5);
    label->Font()->SetName(u"MS Sans Serif");
    label->Font()->SetHeight(-13);
    label->SetCaption(u"30-03-2023");
    // The expected size is measured with the font the label itself ends up with, so the test holds
    // whichever font stands in for the named one.
    const QSize text = QFontMetrics(ToQFont(*label->Font())).size(Qt::TextSingleLine, QStringLiteral("30-03-2023"));
    const int width = text.width();
    // Without this the text might fit the stored width, and the checks could no longer tell a
    // resized label from an untouched one.
    ASSERT_GT(width, 20);
    if (c.auto_size) {
      EXPECT_EQ(label->Width(), width);
      EXPECT_EQ(label->Height(), text.height());
      // With a text 70 pixels wide, for example, the right-justified label moves to 120 - 70 = 50,
      // while the left-justified one stays at 100.
      EXPECT_EQ(label->Left(), c.alignment == taRightJustify ? 120 - width : 100);
    } else {
      EXPECT_EQ((std::vector<int>{label->Left(), label->Width(), label->Height()}), (std::vector<int>{100, 20, 5}));
    }
  }
}

TEST_F(UiTest, UserEditsAreReadBackAndListBoxSelectsSeveral) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->InitializeForm(kDefinition);
  form->Show();
  auto* edit = Find<TEdit>(form.get(), "Edit1");
  int changes = 0;
  auto on_change = [&](TObject*) { ++changes; };
  edit->on_change_ = TNotifyEvent::Of(&on_change);
  edit->SetFocus();
  // The characters go in after the stored "edit", and each one raises a change, hence two changes
  // for two keys.
  QTest::keyClicks(edit->Handle(), "ab");
  EXPECT_EQ(edit->Text(), u"editab");
  EXPECT_EQ(changes, 2);

  auto* list = Find<TListBox>(form.get(), "ListBox1");
  list->SetSelected(2, true);
  list->SetSelected(0, true);
  // Both selections stand together because the definition sets MultiSelect; the order in which
  // they were made does not matter.
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_TRUE(list->Selected(2));
  // The list holds x, y and z, so 2 is the last valid index and 3 must throw rather than answer
  // false.
  EXPECT_THROW((void)list->Selected(3), EListError);

  auto* bar = Find<TProgressBar>(form.get(), "ProgressBar1");
  bar->StepBy(4);
  // The position is 4 by now, and 4 + 40 would be 44, well beyond the Max of 10.
  bar->StepBy(40);
  EXPECT_EQ(bar->Position(), 10) << "clamped to Max";
}

TEST_F(UiTest, DatePickerKeepsItsTimeOfDayWhenItsDateIsSet) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->InitializeForm(kDefinition);
  auto* picker = Find<TDateTimePicker>(form.get(), "Dateto");
  // The stored 39530.803875497685 counts days: the whole part is 23 March 2008, and the fraction
  // times 86400 is about 69454.843 seconds, which is 19:17:34.843.
  const TDateTime time_of_day = EncodeTime(19, 17, 34, 843);
  // The tolerance of 1e-8 of a day is just under one millisecond, so rounding passes and a wrong
  // millisecond does not.
  EXPECT_NEAR(TimeOf(picker->Date()), time_of_day, 1e-8);
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2008, 3, 23));

  // Passes 08:00 along with the new date to show that SetDate takes the day alone and leaves the
  // picker at 19:17:34.843.
  picker->SetDate(EncodeDate(2024, 5, 31) + EncodeTime(8, 0, 0, 0));
  int h = 0, n = 0, s = 0, ms = 0;
  DecodeTime(picker->Date(), h, n, s, ms);
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2024, 5, 31));
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{19, 17, 34, 843}));

  // The same through the widget: the user's date change keeps the time as well.
  form->Show();
  // Changes the date in the widget instead of the control, so the new value has to travel back
  // through the widget's change signal.
  static_cast<QDateTimeEdit*>(picker->Handle())->setDate(QDate(2024, 6, 1));
  DecodeTime(picker->Date(), h, n, s, ms);
  EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{19, 17, 34, 843}));
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2024, 6, 1));
}

// A date is typed into the picker part by part (day, month, year; a full part
// moves on to the next), and the arrow keys step the part under the caret.
TEST_F(UiTest, DatePickerTakesATypedDateAndStepsThePartUnderTheCaret) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->InitializeForm(kDefinition);
  auto* picker = Find<TDateTimePicker>(form.get(), "Dateto");
  int changes = 0;
  auto on_change = [&](TObject*) { ++changes; };
  picker->on_change_ = TNotifyEvent::Of(&on_change);
  form->Show();
  picker->SetFocus();
  QWidget* edit = picker->Handle();
  QTest::keyClick(edit, Qt::Key_Home);
  // Eight digits fill the parts without separators: 15 is the day, 06 the month and 2023 the year.
  // Home comes first so that typing starts at the day.
  QTest::keyClicks(edit, "15062023");
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2023, 6, 15));
  EXPECT_NEAR(TimeOf(picker->Date()), EncodeTime(19, 17, 34, 843), 1e-8) << "the time of day stays";
  // How many changes typing raises depends on when a partly typed date counts as a new one, so
  // only their presence is checked.
  EXPECT_GT(changes, 0);

  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2023, 6, 16)) << "Up steps the day";
  // Three steps to the right take the caret past the two day digits and the separator into the
  // month.
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2023, 5, 16)) << "Down steps the month";
  // End puts the caret in the last part, the year, whatever part was stepped before.
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_Up);
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2024, 5, 16)) << "Up steps the year";
  EXPECT_TRUE(errors.empty());
}

// With its check box shown, an unchecked picker keeps its date against typing;
// a click on the box (or Space) checks it and the date can be typed again.
TEST_F(UiTest, DatePickerCheckBoxGuardsItsDate) {
  auto form = std::make_unique<TTestForm>(nullptr);
  String definition(kDefinition);
  // The picker's own TabOrder line is the first one with this indentation and value, so the two
  // properties land inside the picker's block.
  definition.insert(definition.find(u"      TabOrder = 1\n"), u"      ShowCheckbox = True\n      Checked = False\n");
  form->InitializeForm(definition);
  auto* picker = Find<TDateTimePicker>(form.get(), "Dateto");
  EXPECT_TRUE(picker->ShowCheckbox());
  EXPECT_FALSE(picker->Checked());
  int changes = 0;
  auto on_change = [&](TObject*) { ++changes; };
  picker->on_change_ = TNotifyEvent::Of(&on_change);
  form->Show();
  picker->SetFocus();
  QWidget* edit = picker->Handle();
  // The check box is a child of the picker's widget, and is looked up there because the control
  // itself exposes just its state.
  auto* box = edit->findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isChecked());
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClicks(edit, "15062023");
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2008, 3, 23)) << "unchecked: typing changes nothing";

  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
  EXPECT_TRUE(picker->Checked());
  // The single change is the check itself. The digits typed while the picker was unchecked raised
  // none.
  EXPECT_EQ(changes, 1);
  QTest::keyClick(edit, Qt::Key_Home);
  QTest::keyClicks(edit, "15062023");
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2023, 6, 15));
  QTest::keyClick(edit, Qt::Key_Space);
  EXPECT_FALSE(picker->Checked()) << "Space toggles the box";
  // Setting the state from code must reach the box as well, not just the other way round.
  picker->SetChecked(true);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(errors.empty());
}

// The drop-down calendar is made when the picker is first clicked: it then
// shows the date set before, on Mondays first with the format settings'
// month names, and a day picked in it comes back with the time of day kept.
TEST_F(UiTest, DatePickerCalendarMadeOnTheFirstClickShowsAndReturnsTheDate) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->InitializeForm(kDefinition);
  auto* picker = Find<TDateTimePicker>(form.get(), "Dateto");
  form->Show();
  // The date is set while no calendar exists, so the calendar has to take it over when it is made,
  // not merely follow later changes.
  picker->SetDate(EncodeDate(2023, 11, 30));
  auto* edit = static_cast<QDateTimeEdit*>(picker->Handle());
  EXPECT_EQ(edit->findChild<QCalendarWidget*>(), nullptr) << "no calendar before the first click";

  // Six pixels from the right edge lies on the drop-down button; a click elsewhere would go to the
  // date's text.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
  auto* calendar = edit->findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(edit->calendarWidget(), calendar);
  EXPECT_TRUE(calendar->window()->isVisible()) << "the click dropped it down";
  EXPECT_EQ(calendar->selectedDate(), QDate(2023, 11, 30));
  EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
  // This is the object name Qt itself gives the calendar's month button; the widget offers no
  // accessor for it.
  auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
  ASSERT_NE(month, nullptr);
  // The month names are counted from 0, so index 10 is November and 11, used below, is December.
  EXPECT_EQ(month->text().toStdU16String(), FormatSettings().LongMonthNames[10]);

  // Stands in for the user picking a day; the picker's control has to learn of it through the
  // calendar and the widget.
  calendar->setSelectedDate(QDate(2023, 12, 1));
  EXPECT_EQ(DateOf(picker->Date()), EncodeDate(2023, 12, 1));
  EXPECT_NEAR(TimeOf(picker->Date()), EncodeTime(19, 17, 34, 843), 1e-8) << "the time of day stays";
  EXPECT_EQ(month->text().toStdU16String(), FormatSettings().LongMonthNames[11]);
  // The popup is closed first, so that the next click opens it again and shows whether the same
  // calendar is used.
  calendar->window()->close();

  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
  EXPECT_EQ(edit->findChildren<QCalendarWidget*>().size(), 1) << "made once";
  EXPECT_EQ(edit->calendarWidget()->selectedDate(), QDate(2023, 12, 1));
  edit->calendarWidget()->window()->close();
  EXPECT_TRUE(errors.empty());
}

TEST_F(UiTest, StayOnTopFormKeepsItsWindowAboveOthers) {
  auto form = std::make_unique<TTestForm>(nullptr);
  String definition(kDefinition);
  // The first "  Position =" in the text is the form's own; the scroll bar's comes much later.
  definition.insert(definition.find(u"  Position ="), u"  FormStyle = fsStayOnTop\n");
  form->InitializeForm(definition);
  EXPECT_EQ(form->FormStyle(), fsStayOnTop);
  form->Show();
  EXPECT_TRUE(form->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Qt hides a window when its flags change, so the form has to show it again for the visibility
  // check below to hold.
  form->SetFormStyle(fsNormal);
  EXPECT_FALSE(form->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(form->Handle()->isVisible()) << "a style change keeps the window shown";
  TForm plain(nullptr);
  plain.Show();
  EXPECT_FALSE(plain.Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(UiTest, ModalFormClosedByAPostedClickReturnsTheButtonsResult) {
  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetModalResult(mrOk);
  std::atomic<bool> clicked_from_loop{false};
  // Posted from another thread, run inside the modal loop.
  std::thread poster([&] {
    MainLoop().Post([&] {
      QTest::mouseClick(ok->Handle(), Qt::LeftButton);
      clicked_from_loop = true;
    });
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  poster.join();
  EXPECT_TRUE(clicked_from_loop);
  EXPECT_FALSE(dialog.Visible());
  // A form that is already visible cannot be shown modally: the call throws at once instead of
  // entering a loop that nothing would end.
  EXPECT_THROW(
      {
        dialog.Show();
        dialog.ShowModal();
      },
      EInvalidOperation);
}

TEST_F(UiTest, EnterAndEscapeReachTheDefaultAndCancelButtons) {
  // Each key runs with a dialog of its own, since the first one is closed by its result.
  for (const auto& [key, expected] : {std::pair{Qt::Key_Return, mrOk}, std::pair{Qt::Key_Escape, mrCancel}}) {
    TForm dialog(nullptr);
    auto* edit = new TEdit(&dialog);
    edit->SetParent(&dialog);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    // The focus is in the edit, so neither button gets the key itself; the dialog has to route it
    // to the default or the cancel button.
    dialog.SetActiveControl(edit);
    // Posted before ShowModal, which blocks, so it runs inside the modal loop. The key is copied
    // by an initialiser because C++17 lambdas cannot capture a structured binding directly.
    MainLoop().Post([edit, key = key] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(edit->Handle()->window()));
      edit->SetFocus();
      QTest::keyClick(edit->Handle(), key);
    });
    EXPECT_EQ(dialog.ShowModal(), expected);
  }
}

// A memo keeps Enter as a line break even in a dialog with a default
// button; Escape still cancels from it.
TEST_F(UiTest, EnterInAMemoBreaksItsLineAndEscapeCancels) {
  TForm dialog(nullptr);
  auto* memo = new TMemo(&dialog);
  memo->SetParent(&dialog);
  int typed_returns = 0;
  // Enter reaches the key press handler as a carriage return, not a line feed.
  auto count = [&](TObject*, char16_t& key) { typed_returns += key == u'\r' ? 1 : 0; };
  memo->on_key_press_ = TKeyPressEvent::Of(&count);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  auto* cancel = new TButton(&dialog);
  cancel->SetParent(&dialog);
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  dialog.SetActiveControl(memo);
  MainLoop().Post([memo] {
    ASSERT_TRUE(QTest::qWaitForWindowActive(memo->Handle()->window()));
    memo->SetFocus();
    QTest::keyClicks(memo->Handle(), "a");
    QTest::keyClick(memo->Handle(), Qt::Key_Return);
    QTest::keyClicks(memo->Handle(), "b");
    QTest::keyClick(memo->Handle(), Qt::Key_Escape);
  });
  // Had Enter pressed the default button, the dialog would have ended here with mrOk before "b"
  // was typed.
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(typed_returns, 1);
}

TEST_F(UiTest, KeyPressHandlersFilterAndReplaceCharacters) {
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  // Digits stay, "a" becomes "b", anything else is dropped.
  auto filter = [](TObject*, char16_t& key) {
    // The "else" keeps the replacement from being filtered in turn. Typing "1a-2" keeps 1, turns a
    // into b, drops the hyphen and keeps 2.
    if (key == u'a') key = u'b';
    else if (key < u'0' || key > u'9') key = 0;
  };
  edit->on_key_press_ = TKeyPressEvent::Of(&filter);
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Handle()));
  edit->SetFocus();
  QTest::keyClicks(edit->Handle(), "1a-2");
  EXPECT_EQ(edit->Text(), u"1b2");
}

TEST_F(UiTest, TimersFireInsideModalLoopsAndCloseQueryCanRefuse) {
  TForm dialog(nullptr);
  int ticks = 0;
  bool allow = false;
  // Reads allow at the moment of the query, so the tick handler can change the answer while the
  // dialog is open.
  auto query = [&](TObject*, bool& can_close) { can_close = allow; };
  dialog.on_close_query_ = TCloseQueryEvent::Of(&query);
  TTimer timer(nullptr);
  auto tick = [&](TObject*) {
    ++ticks;
    // On the first tick the close query still says no, so the result is discarded and the loop
    // runs on; without that there would be no third tick. On the third, allow is set before the
    // result, and mrYes goes through.
    if (ticks == 1) dialog.SetModalResult(mrCancel);  // refused: the dialog stays
    if (ticks == 3) {
      allow = true;
      dialog.SetModalResult(mrYes);
    }
  };
  timer.SetInterval(5);
  timer.SetOnTimer(TNotifyEvent::Of(&tick));
  EXPECT_EQ(dialog.ShowModal(), mrYes);
  EXPECT_EQ(ticks, 3);
}

TEST_F(UiTest, MessageDlgAnswersWithThePressedButton) {
  for (const auto& [name, expected] : {std::pair{"mbYes", mrYes}, std::pair{"mbNo", mrNo}}) {
    // Must be posted before the call, since MessageDlg blocks until a button is pressed. It runs
    // in the box's own loop, when the box is the active modal widget.
    MainLoop().Post([name = name] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // The buttons carry their constants' names as object names, which makes the lookup
      // independent of their captions.
      box->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    });
    EXPECT_EQ(MessageDlg(u"Q", mtConfirmation, TMsgDlgButtons{mbYes, mbNo}, 0), expected);
  }
}

// The toolkit's loop runs timers while it waits without input, for the
// time asked; posted calls run afterwards, in their order.
TEST_F(UiTest, WaitWithoutInputRunsTimers) {
  int ticks = 0;
  std::vector<int> posts;
  MainLoop().Post([&] { posts.push_back(1); });
  const TTimerId interval = MainLoop().AddTimer(10, [&] {
    // Posts a second call from inside the wait, on the first tick alone, so the order of an
    // earlier and a later post can be checked.
    if (++ticks == 1) MainLoop().Post([&] { posts.push_back(2); });
  }, false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(MainLoop().WaitWithoutInput(300));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  MainLoop().KillTimer(interval);
  // Compares with slightly less than the 300 ms asked for, to leave room for timer rounding.
  EXPECT_GE(seconds, 0.29);  // at least its time, however slow the machine
  // A slow machine may fit in few ticks, so one is enough.
  EXPECT_GE(ticks, 1);
  // Both posts are queued by now, yet neither may run during the wait.
  EXPECT_TRUE(posts.empty());
  // The number of rounds is bounded, so a lost post fails the comparison below instead of hanging
  // the program.
  for (int i = 0; i < 5 && posts.size() < 2; ++i) MainLoop().ProcessMessages();
  EXPECT_EQ(posts, (std::vector<int>{1, 2}));
}

// A lone CR (the driver's "Cannot connect to database" + CR) is a line
// break in the box, as CR LF is.
TEST_F(UiTest, MessageBoxesBreakLinesAtCarriageReturns) {
  QString shown[2];
  // The first round goes through ShowMessage and the second through MessageDlg, as both have to
  // convert the text.
  for (int i = 0; i < 2; ++i) {
    MainLoop().Post([&shown, i] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown[i] = box->text();
      box->findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
    });
    if (i == 0)
      ShowMessage(u"Cannot connect to database\rSocket error\r\nlast");
    else
      MessageDlg(u"Cannot connect to database\rSocket error\r\nlast", mtError, TMsgDlgButtons{mbOK}, 0);
  }
  // CR LF must give one break, not two, so it cannot be handled by replacing the CR alone.
  for (const QString& text : shown) EXPECT_EQ(text, QStringLiteral("Cannot connect to database\nSocket error\nlast"));
}

TEST_F(UiTest, LookupComboBoxFollowsItsDataset) {
  TForm form(nullptr);
  // The dataset and the source are locals although the form is their owner; declared after it,
  // they are destroyed before it.
  testing::TTestDataSet doctors(&form);
  doctors.FieldDefs()->Add(u"lekar_s", ftInteger);
  doctors.FieldDefs()->Add(u"ime", ftString, 20);
  TDataSource source(&form);
  source.SetDataSet(&doctors);
  auto* combo = new TDBLookupComboBox(&form);
  combo->SetParent(&form);
  combo->SetListSource(&source);
  combo->SetListField(u"ime");
  combo->SetKeyField(u"lekar_s");
  EXPECT_EQ(combo->ItemCount(), 0) << "closed dataset, empty list";

  doctors.Open();
  doctors.AppendRecord({7, S("Ana")});
  doctors.AppendRecord({9, S("Boris")});
  ASSERT_EQ(combo->ItemCount(), 2);
  EXPECT_EQ(combo->ItemText(1), u"Boris");
  EXPECT_FALSE(doctors.Bof() && doctors.Eof());

  // Moves to the second record, Boris, while the combo box is then set to the first one's key. A
  // lookup that moved the dataset would show Ana in the field check below.
  doctors.First();
  doctors.Next();
  combo->SetKeyValue(Variant(7));
  EXPECT_EQ(combo->Text(), u"Ana");
  EXPECT_EQ(doctors.FieldByName(u"ime")->AsString(), u"Boris") << "reading the list leaves the record alone";

  doctors.AppendRecord({11, S("Cvetan")});
  EXPECT_EQ(combo->ItemCount(), 3);
  EXPECT_EQ(combo->Text(), u"Ana") << "the choice survives a new list";

  form.Show();
  auto* widget = static_cast<QComboBox*>(combo->Handle());
  EXPECT_EQ(widget->count(), 3);
  EXPECT_EQ(widget->currentText(), QStringLiteral("Ana"));
  int clicks = 0;
  auto click = [&](TObject*) { ++clicks; };
  combo->on_click_ = TNotifyEvent::Of(&click);
  // Emits the signal a user's choice would raise. Index 2 is the third record, Cvetan, so the key
  // value becomes 11.
  widget->activated(2);
  EXPECT_EQ(VarToStr(combo->KeyValue()), u"11");
  EXPECT_EQ(clicks, 1);

  doctors.Close();
  EXPECT_EQ(combo->ItemCount(), 0);
  // The form is shown by now, so closing the dataset has to empty the widget as well as the
  // control's own list.
  EXPECT_EQ(widget->count(), 0);
}

TEST_F(UiTest, FocusGoesOnlyToVisibleControls) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->InitializeForm(kDefinition);
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Handle()));
  auto* lookup = Find<TWinControl>(form.get(), "cbLekar");
  lookup->SetFocus();
  EXPECT_TRUE(lookup->Focused());
  // Tab walks the box in TabOrder and enters the radio buttons at the checked one.
  std::vector<std::string> order;
  // The focus starts on cbLekar with TabOrder 0. Four tabs pass orders 1, 2 and 3, then skip grad
  // at 4 for gradselo at 5, the checked one.
  for (int i = 0; i < 4; ++i) {
    // The focused widget is asked for anew each time, because every Tab has to go to the one
    // reached last.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    TControl* focused = ControlOfWidget(QApplication::focusWidget());
    order.push_back(focused != nullptr ? StringToUtf8(focused->Name()) : "?");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Dateto", "btnIzvestaj", "lekari", "gradselo"}));
  Find<TControl>(form.get(), "Edit1")->SetVisible(false);
  EXPECT_THROW(Find<TWinControl>(form.get(), "Edit1")->SetFocus(), EInvalidOperation);
}

// A label of its parent's colour lets the parent's own background show (a
// group box's frame interior is painted by the style, not in the colour);
// a label given a colour of its own fills with it.
TEST_F(UiTest, ALabelOfItsParentsColourShowsTheParentsBackground) {
  auto form = std::make_unique<TTestForm>(nullptr);
  form->SetBounds(0, 0, 240, 120);
  auto* group = new TGroupBox(form.get());
  group->SetParent(form.get());
  group->SetBounds(8, 8, 220, 100);
  auto* label = new TLabel(form.get());
  label->SetParent(group);
  // With automatic sizing off the label stays 120 wide, which leaves plain background to the right
  // of its one letter.
  label->SetAutoSize(false);
  label->SetBounds(12, 30, 120, 20);
  label->SetCaption(u"W");
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  // Grabs the group box anew on each call, so a later colour change is seen. Coordinates are the
  // group's: the label covers x 12 to 131, so 120 is inside it and 150 outside.
  auto pixel = [&](int x, int y) { return group->Handle()->grab().toImage().pixel(x, y); };
  // Inside the label right of its text, and just right of the label.
  EXPECT_EQ(pixel(120, 40), pixel(150, 40));
  label->SetColor(clRed);
  EXPECT_EQ(QColor(pixel(120, 40)), QColor(Qt::red));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Last in this program: Run ends the application's loop for good, so the
// toolkit is started afresh afterwards.
TEST(ApplicationRun, ShowsTheMainFormAndEndsWhenItCloses) {
  Application().Initialize();
  TTestForm* main = nullptr;
  const String definition = kDefinition;
  // The definition built into the program under the class name.
  static const std::string text = StringToUtf8(definition);
  RegisterEmbeddedData("TTestForm", text.data(), text.size());
  Application().CreateForm(main);
  ASSERT_EQ(Application().MainForm(), main);
  EXPECT_EQ(main->log, (std::vector<std::string>{"create"}));
  EXPECT_FALSE(main->Visible());
  // Run blocks until the loop ends, so the close has to be queued beforehand; the log shows that
  // it runs after the form was shown.
  MainLoop().Post([main] { main->Close(); });
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
  // Read before Finalize, which frees the form and leaves main dangling.
  EXPECT_EQ(main->log, (std::vector<std::string>{"create", "show", "close"}));
  Application().Finalize();
  EXPECT_EQ(Application().MainForm(), nullptr) << "the application freed its forms";
  Application().Initialize();
  EXPECT_FALSE(Application().Terminated());

  // Terminated before Run (from the creation handler): the main form still
  // shows, and the loop ends after one turn.
  TTestForm* second = nullptr;
  Application().CreateForm(second);
  Application().Terminate();
  Application().Run();
  // There is no "close" entry: Terminate ends the loop without closing the form.
  EXPECT_EQ(second->log, (std::vector<std::string>{"create", "show"}));
  Application().Finalize();
  Application().Initialize();

  // The default error report cannot show a box offscreen: it writes the error.
  ::testing::internal::CaptureStderr();
  // The exception leaves a posted call, so it is ProcessMessages that has to catch and report it;
  // the report is the class name, a colon and the message on one line.
  MainLoop().Post([] { throw EConvertError("'x' is not a valid integer value"); });
  Application().ProcessMessages();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "EConvertError: 'x' is not a valid integer value\n");
}

}  // namespace
}  // namespace platform
