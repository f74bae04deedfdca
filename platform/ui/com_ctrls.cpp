// The common controls over the toolkit's widgets.
#include "platform/ui/com_ctrls.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QContextMenuEvent>
#include <QSignalBlocker>
#include <QTableView>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/image_list.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/picture.h"
#include "platform/core/numconv.h"
#include "platform/ui/menus.h"
#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Keeps each control's state in its own fields and shows it through Qt widgets or its own
// painting, so properties can be set before a widget exists. InitWidget and UpdateWidget push the
// fields into the widget; Qt signals bring the user's changes back into the fields and raise the
// events. The flags updating_ and syncing_ are raised while code itself changes a widget, so that
// its signals are not taken for the user's. References to other components are paired with
// FreeNotification and cleared in Notification when the other one is freed.
PLATFORM_ENUM_INFO(TDateTimeKind, "dtkDate", "dtkTime")
PLATFORM_ENUM_INFO(TDTDateFormat, "dfShort", "dfLong")
PLATFORM_ENUM_INFO(TUDOrientation, "udHorizontal", "udVertical")
PLATFORM_ENUM_INFO(TToolButtonStyle, "tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider")

namespace {

// Throws and never returns, so callers may index straight after their range check without an else
// branch.
[[noreturn]] void IndexError(int index) { throw EListError(Format(u"List index out of bounds (%d)", {index})); }

// Day 0 of TDateTime is 30 December 1899.
const QDate kEpoch(1899, 12, 30);

QDateTime ToQDateTime(TDateTime value) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0, ms = 0;
  DecodeDateTime(value, y, m, d, h, n, s, ms);
  return QDateTime(QDate(y, m, d), QTime(h, n, s, ms));
}

// Counts whole days, so 1 January 1900 gives 2 and a date before the epoch gives a negative
// number; the time of day is added by the caller.
TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(kEpoch.daysTo(date)); }

// The format settings' date pattern in the toolkit's letters ("dd.MM.yyyy"
// is the same in both; "m" is a month in ours).
QString DisplayFormat(const String& pattern) {
  QString f = ToQ(pattern);
  // Qt reads a small "m" as minutes, so without this a date would show minutes where the month
  // belongs.
  f.replace(QLatin1Char('m'), QLatin1Char('M'));
  // Qt's longest month field is four letters, the full name. A pattern "mmmmm" has become "MMMMM"
  // by now, and its fifth letter would be read as one more month field.
  f.replace(QStringLiteral("MMMMM"), QStringLiteral("MMMM"));
  return f;
}

// The Paste entry of a line edit's standard menu (by its name where the
// toolkit gives one, else by its text).
QAction* PasteAction(const QMenu& menu) {
  const QString text = QCoreApplication::translate("QLineEdit", "&Paste");
  // A menu text can carry its shortcut after a tab, as in "&Paste\tCtrl+V", so only the part
  // before the tab is compared.
  for (QAction* action : menu.actions())
    if (action->objectName() == QLatin1String("edit-paste") || action->text().section(QLatin1Char('\t'), 0, 0) == text)
      return action;
  return nullptr;
}

// A date edit that Tab leaves (the toolkit's steps through its fields); a
// typed separator moves to the next field, the arrow keys move the caret.
// The first digit typed into a part replaces it and the next ones add to
// it, as a date picker takes them; a full part moves on to the next.
QCalendarWidget* NewPickerCalendar(QWidget* parent);

// Keys that change a date other than by typing its digits.
bool StepsTheDate(int key) {
  // keyPressEvent drops the remembered day on these keys; otherwise KeepWantedDay could put a day
  // typed earlier back over the change the user has just made.
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
         key == Qt::Key_Backspace || key == Qt::Key_Delete;
}

// Tracks typing across key presses: typed_ tells whether a digit continues the same part, digits_
// collects the day, wanted_day_ remembers it until the month and year are known, and
// finished_part_ marks that the last digit moved the caret on by itself. Typing "31" over
// 15.09.2025 shows 30.09.2025 with wanted_day_ at 31; typing "10" for the month then lets
// KeepWantedDay show 31.10.2025. Whatever sets the date by other means must reset wanted_day_.
class DateEdit : public QDateTimeEdit {
 public:
  // The text area is a child widget, so its mouse events reach this class only through the filter;
  // eventFilter depends on it.
  explicit DateEdit(QWidget* parent) : QDateTimeEdit(parent) { lineEdit()->installEventFilter(this); }

  // The drop-down calendar is made when the user first presses a key or the
  // mouse on the edit: before it drops down and before the toolkit would make
  // a plain one of its own. Most pickers are never dropped down.
  void MakeCalendar() {
    // Leaves calendar_made_ false for a time picker, so the calendar can still be made if the same
    // edit later shows a date.
    if (calendar_made_ || !calendarPopup() || !(displayedSections() & DateSections_Mask)) return;
    calendar_made_ = true;
    setCalendarWidget(NewPickerCalendar(this));
    // A click in the calendar picks a whole date, so a day typed before it must not come back.
    QObject::connect(calendarWidget(), &QCalendarWidget::clicked, this, [this] { wanted_day_ = 0; });
  }

 protected:
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
  void focusInEvent(QFocusEvent* event) override {
    // The first digit after focus arrives starts its part afresh, and a day typed on an earlier
    // visit no longer counts.
    typed_ = NoSection;
    wanted_day_ = 0;
    QDateTimeEdit::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    // Runs before the base class, which would interpret unfinished text in its own way.
    TakeTypedText();
    QDateTimeEdit::focusOutEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    MakeCalendar();
    QDateTimeEdit::mousePressEvent(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    MakeCalendar();
    // The box takes no focus, so Space in the edit works it from the keyboard. The test stands
    // before the one for an unchecked date, or an unchecked picker could not be checked again by
    // key.
    if (check_ != nullptr && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
      check_->toggle();
      return;
    }
    if (check_ != nullptr && !check_->isChecked()) return;  // an unchecked date is not edited
    if (event->matches(QKeySequence::Paste)) return PasteDate(QClipboard::Clipboard);
    const QString text = event->text();
    // Any punctuation counts as a separator, so "/" or "-" also moves on in a picker that shows
    // dots.
    if (text.size() == 1 && text[0].isPunct()) return NextPart();
    // The flag concerns only a separator typed directly after the digit that filled a part, so
    // every other key clears it.
    finished_part_ = false;
    if (text.size() != 1 || !text[0].isDigit()) {
      // After a key that is no digit, the next digit replaces its part and does not add to it.
      typed_ = NoSection;
      if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) TakeTypedText();
      if (StepsTheDate(event->key())) wanted_day_ = 0;
      return QDateTimeEdit::keyPressEvent(event);
    }
    const Section section = currentSection();
    if (section == DaySection) return TypeDay(text[0]);
    // Selecting the part makes its first digit replace the old value. A selection the user already
    // has is left alone.
    if (section != typed_ && section != NoSection && !lineEdit()->hasSelectedText()) setSelectedSection(section);
    typed_ = section;
    QDateTimeEdit::keyPressEvent(event);
    // Qt moves to the next part once the typed one is full, so a changed section after the key
    // tells that it did.
    finished_part_ = currentSection() != section;
    KeepWantedDay();
  }

  // A day is typed here, not by the toolkit, which refuses or cuts a day
  // the month shown hasn't ("30" over a February date): the day shown is
  // fitted to the month and the day typed is kept for the month typed next.
  void TypeDay(QChar digit) {
    // Digits add up only while the day is typed without a break; otherwise this digit starts a new
    // day.
    digits_ = typed_ == DaySection ? digits_ + digit : QString(digit);
    typed_ = DaySection;
    wanted_day_ = digits_.toInt();
    // No day of two digits starts above 3, so "4" is complete at once, while "3" waits for a
    // second digit. "03" is complete by its length.
    const bool full = digits_.size() >= 2 || wanted_day_ > 3;
    const int index = currentSectionIndex();
    const QDate shown = date();
    // A leading "0" gives 0, which is no day: the date stays until the second digit comes.
    if (wanted_day_ >= 1 && shown.isValid())
      setDate(QDate(shown.year(), shown.month(), std::min(wanted_day_, shown.daysInMonth())));
    if (full && index + 1 < sectionCount()) {
      // setDate rewrote the text, so the part is chosen by the index saved before it and not by
      // where the caret now stands.
      setCurrentSectionIndex(index + 1);
      setSelectedSection(currentSection());
      finished_part_ = true;
      return;
    }
    // Reached when more digits may come or the day is the last part; the caret goes back into the
    // day after the text was rewritten.
    setCurrentSectionIndex(index);
    setSelectedSection(DaySection);
    // Setting the caret drops the selection, so the day no longer looks about to be replaced while
    // a second digit is awaited.
    if (!full) lineEdit()->setCursorPosition(lineEdit()->selectionEnd());
  }

  // A day typed before its month is fitted to the month shown ("31" over a
  // September date is 30): once the month and year shown have the day typed,
  // it is the day.
  void KeepWantedDay() {
    const QDate shown = date();
    // Does nothing when no day is pending, when it already shows, when the month is too short for
    // it, or when the text differs from the date's own rendering. In the last case a part is still
    // being typed, and setDate would overwrite it.
    if (wanted_day_ < 1 || shown.day() == wanted_day_ || wanted_day_ > shown.daysInMonth() ||
        lineEdit()->text() != textFromDateTime(dateTime()))
      return;
    // setDate rewrites the whole text, so the section, caret and selection are saved here and put
    // back after it.
    const int section = currentSectionIndex();
    const int cursor = lineEdit()->cursorPosition();
    const int start = lineEdit()->selectionStart();
    const int length = lineEdit()->selectionLength();
    setDate(QDate(shown.year(), shown.month(), wanted_day_));
    setCurrentSectionIndex(section);
    if (length > 0) lineEdit()->setSelection(start, length);
    else lineEdit()->setCursorPosition(cursor);
  }

  // Text typed but not yet taken, as a two-digit year, is read as a pasted
  // date is; then the day typed is kept where the month has it.
  void TakeTypedText() {
    // Text equal to the date's own rendering has nothing left to take, and text that does not
    // parse leaves the date as it was; either way the pending day gets its chance afterwards.
    TDateTime value = 0;
    if ((displayedSections() & DateSections_Mask) && lineEdit()->text() != textFromDateTime(dateTime()) &&
        TryStrToDate(FromQ(lineEdit()->text().trimmed()), value))
      setDate(kEpoch.addDays(static_cast<qint64>(std::floor(value))));
    KeepWantedDay();
  }

  // A separator typed as people type dates ("01.11.2025") moves on to the
  // next part of this picker, never to the next control; right after a full
  // part moved on by itself it is the separator of that part and is passed
  // over. After the last part it does nothing.
  void NextPart() {
    // The flag is read and cleared in one step, so it excuses a single separator. After "01" has
    // moved the caret to the month, the "." is swallowed; a second "." would go on to the year.
    if (std::exchange(finished_part_, false)) return;
    typed_ = NoSection;
    const int next = currentSectionIndex() + 1;
    if (next < sectionCount()) {
      setCurrentSectionIndex(next);
      setSelectedSection(currentSection());
    }
    KeepWantedDay();
  }

  // A whole date pasted in the short date format replaces the date; other
  // text changes nothing. Ctrl+V, the menu's Paste and the middle button
  // (the X selection) all paste this way.
  void PasteDate(QClipboard::Mode mode) {
    // The typing state is reset even if the clipboard holds no date, so the next digit starts its
    // part afresh.
    finished_part_ = false;
    typed_ = NoSection;
    wanted_day_ = 0;
    TDateTime value = 0;
    if (!(displayedSections() & DateSections_Mask) ||
        !TryStrToDate(FromQ(QApplication::clipboard()->text(mode).trimmed()), value))
      return;
    // The value counts days from kEpoch, so 2 becomes 1 January 1900; floor drops any time of day.
    setDate(kEpoch.addDays(static_cast<qint64>(std::floor(value))));
  }
  // The edit's own menu, its Paste taking a whole date.
  void contextMenuEvent(QContextMenuEvent* event) override {
    // exec runs an event loop of its own, in which the edit and its child menu may be destroyed.
    // The QPointer is null then, and the delete after exec does nothing.
    QPointer<QMenu> menu = lineEdit()->createStandardContextMenu();
    if (QAction* paste = PasteAction(*menu)) {
      // Removes the line edit's own connection first; otherwise Paste would insert the raw text as
      // well as set the date.
      QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
      QObject::connect(paste, &QAction::triggered, this, [this] { PasteDate(QClipboard::Clipboard); });
    }
    menu->exec(event->globalPos());
    delete menu;
  }
  // The middle button pastes the X selection into the edit's text, where
  // the toolkit would insert it at the caret: a date instead.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    // Where the platform has no X selection, middle clicks take the normal path to the base class.
    if (watched == lineEdit() && (press || event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
        QApplication::clipboard()->supportsSelection()) {
      // The paste happens on release, but press and double click are swallowed too, so the line
      // edit does not act on half of the click. With the date unchecked the line edit is disabled
      // and nothing is pasted.
      if (event->type() == QEvent::MouseButtonRelease && lineEdit()->isEnabled()) PasteDate(QClipboard::Selection);
      return true;
    }
    return QDateTimeEdit::eventFilter(watched, event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // The wheel steps the date, so a day typed earlier must not be restored over it.
    wanted_day_ = 0;
    if (check_ == nullptr || check_->isChecked()) QDateTimeEdit::wheelEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QDateTimeEdit::resizeEvent(event);
    PlaceCheck();
  }

 public:
  // The check box before the date (none when `show` is false); `toggled`
  // runs when the user checks or unchecks it.
  void ShowCheck(bool show, bool checked, std::function<void(bool)> toggled) {
    // Removing the box also undoes its effects: the margin goes, and the text is enabled again in
    // case the box was unchecked.
    if (!show) {
      delete check_;
      check_ = nullptr;
      lineEdit()->setTextMargins(0, 0, 0, 0);
      lineEdit()->setEnabled(true);
      return;
    }
    if (check_ == nullptr) {
      check_ = new QCheckBox(this);
      // Focus stays in the edit when the box is clicked; keyPressEvent handles Space in its place.
      check_->setFocusPolicy(Qt::NoFocus);
      // Connected once, when the box is made. It reads toggled_ at the time of the signal, so
      // later calls can replace the callback without connecting again.
      QObject::connect(check_, &QCheckBox::toggled, this, [this](bool on) {
        lineEdit()->setEnabled(on);
        if (toggled_) toggled_(on);
      });
    }
    toggled_ = std::move(toggled);
    // Setting the state from code must not run the callback. The blocked signal would also have
    // set the line edit's enabled state, so that is done by hand below.
    const QSignalBlocker quiet(check_);
    check_->setChecked(checked);
    lineEdit()->setEnabled(checked);
    // The margin keeps the text from running under the box.
    lineEdit()->setTextMargins(check_->sizeHint().width() + 2, 0, 0, 0);
    PlaceCheck();
    check_->show();
  }
  [[nodiscard]] QCheckBox* Check() const { return check_; }

 private:
  void PlaceCheck() {
    if (check_ == nullptr) return;
    const QSize size = check_->sizeHint();
    // Centres the box vertically: with a height of 21 and a box of 15 it starts at 3.
    check_->setGeometry(3, (height() - size.height()) / 2, size.width(), size.height());
  }

  Section typed_ = NoSection;  // the part the last digit went into
  QString digits_;              // the digits typed into the day
  int wanted_day_ = 0;          // the day typed, 0 when none
  bool finished_part_ = false;  // the last digit filled its part and moved on
  bool calendar_made_ = false;
  QCheckBox* check_ = nullptr;   // owned by the edit as its child
  std::function<void(bool)> toggled_;
};

// Paints the day-name row of a calendar with the format settings' short day
// names; the date cells stay with the calendar's own delegate.
class CalendarDayNames : public QItemDelegate {
 public:
  CalendarDayNames(QAbstractItemDelegate* dates, QObject* parent) : QItemDelegate(parent), dates_(dates) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The delegate serves the whole view, and only row 0 holds the day names; every other row goes
    // to the calendar's own delegate.
    if (index.row() != 0) return dates_->paint(painter, option, index);
    QStyleOptionViewItem opt = setOptions(index, option);
    opt.displayAlignment = Qt::AlignCenter;
    drawBackground(painter, opt, index);
    // Monday in the first column; the names start with Sunday.
    drawDisplay(painter, opt, opt.rect, ToQ(FormatSettings().ShortDayNames[(index.column() + 1) % 7]));
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return dates_->sizeHint(option, index);
  }

 private:
  QAbstractItemDelegate* dates_;  // the calendar's, owned by it
};

// The drop-down calendar of a date picker: the month and day names of the
// process-wide format settings, in the application's font (the picker's own
// font may be a display font that shows Latin letters as other letters).
class PickerCalendar : public QCalendarWidget {
 public:
  explicit PickerCalendar(QWidget* parent) : QCalendarWidget(parent) {
    QFont font = QApplication::font();
    font.setFamilies({font.family()});  // set, not inherited from the picker
    font.setPointSizeF(font.pointSizeF());
    setFont(font);
    setFirstDayOfWeek(Qt::Monday);
    // With no week-number column, Monday is column 0, which CalendarDayNames relies on when it
    // picks a name: column 0 takes name 1, and column 6 wraps round to name 0, Sunday.
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The old delegate is fetched before the new one replaces it. A view does not own its
    // delegates, so the new one is parented to the calendar and the old one stays alive to paint
    // the dates.
    if (auto* view = findChild<QTableView*>()) view->setItemDelegate(new CalendarDayNames(view->itemDelegate(), this));
    // Wide enough for the longest day name in each of the seven columns.
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const String& name : FormatSettings().ShortDayNames)
      widest = std::max(widest, metrics.horizontalAdvance(ToQ(name)));
    // Adds two average characters of room per column: a widest name of 20 pixels and an average of
    // 6 give 7 * (20 + 12) = 224.
    setMinimumWidth(7 * (widest + metrics.averageCharWidth() * 2));
    // Qt writes its own month name on the button when the page changes, so ours is set again each
    // time. The first page brings no signal and needs the direct call below.
    connect(this, &QCalendarWidget::currentPageChanged, this, [this](int, int month) { ShowMonthNames(month); });
    ShowMonthNames(monthShown());
  }

 private:
  void ShowMonthNames(int month) {
    const auto& names = FormatSettings().LongMonthNames;
    // Found by the object name Qt gives its month button; if there is none, the calendar keeps
    // Qt's names.
    auto* button = findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    if (button == nullptr) return;
    // Months count from 1 and the names from 0, so September, month 9, is names[8].
    button->setText(ToQ(names[month - 1]));
    if (QMenu* menu = button->menu()) {
      const QList<QAction*> actions = menu->actions();
      for (int i = 0; i < actions.size() && i < 12; ++i) actions[i]->setText(ToQ(names[i]));
    }
  }
};

QCalendarWidget* NewPickerCalendar(QWidget* parent) { return new PickerCalendar(parent); }

}  // namespace

// --- TImage

PLATFORM_CLASS_INFO(TImage) {
  c.Property<&TImage::center_, &TImage::SetCenter>("Center").Default(0);
  c.Property<&TImage::Picture, &TImage::SetPicture>("Picture");
  c.Property<&TImage::proportional_, &TImage::SetProportional>("Proportional").Default(0);
  c.Property<&TImage::stretch_, &TImage::SetStretch>("Stretch").Default(0);
  c.Property<&TImage::transparent_, &TImage::SetTransparent>("Transparent").Default(0);
}

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TPicture>()) {
  // Changes inside the picture reach PictureChanged, which repaints the control.
  picture_->SetOnChange(TNotifyEvent::Bind<&TImage::PictureChanged>(this));
  SetBounds(0, 0, 105, 105);
}

// Unhooked first, so a change raised while the picture is being destroyed does not call into a
// half-destroyed control.
TImage::~TImage() { picture_->SetOnChange(nullptr); }

// The picture object itself stays, and with it the OnChange hook set in the constructor, which
// does the repainting.
void TImage::SetPicture(TPicture* value) { picture_->Assign(value); }

void TImage::PictureChanged(TObject*) { Invalidate(); }

void TImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}

void TImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}

void TImage::SetProportional(bool value) {
  proportional_ = value;
  Invalidate();
}

void TImage::SetTransparent(bool value) {
  transparent_ = value;
  if (picture_->Graphic() != nullptr) picture_->Graphic()->SetTransparent(value);
  Invalidate();
}

// Works out where the picture lands in control coordinates. It starts from the picture's own size,
// fits that to the control when asked, then centres the result.
TRect TImage::DestRect() const {
  int32_t w = picture_->Width();
  int32_t h = picture_->Height();
  const int32_t cw = Width();
  const int32_t ch = Height();
  // Proportional alone only shrinks: a 50x40 picture in a 105x105 control keeps its size. Together
  // with Stretch it enlarges as well.
  if (stretch_ || (proportional_ && (w > cw || h > ch))) {
    // An empty picture has no proportions and would divide by zero below, so it takes the
    // control's size.
    if (proportional_ && w > 0 && h > 0) {
      // The largest size of the picture's proportions that fits.
      if (static_cast<int64_t>(cw) * h > static_cast<int64_t>(ch) * w) {
        // The height limits here: a 100x200 picture in 105x105 becomes 52x105. The 64-bit product
        // keeps large pictures from overflowing.
        w = static_cast<int32_t>(static_cast<int64_t>(w) * ch / h);
        h = ch;
      } else {
        // The width limits here: a 200x100 picture in 105x105 becomes 105x52.
        h = static_cast<int32_t>(static_cast<int64_t>(h) * cw / w);
        w = cw;
      }
    } else {
      w = cw;
      h = ch;
    }
  }
  TRect r{0, 0, w, h};
  if (center_) {
    // Goes negative for a picture larger than the control, so both sides are cut about evenly: 200
    // wide in 105 starts at -47.
    r.Left = (cw - w) / 2;
    r.Top = (ch - h) / 2;
    r.Right = r.Left + w;
    r.Bottom = r.Top + h;
  }
  return r;
}

void TImage::Paint() {
  TGraphic* graphic = picture_->Graphic();
  if (graphic == nullptr) return;
  // Set again on each paint, because the picture may hold a different graphic from the one
  // SetTransparent last reached.
  graphic->SetTransparent(transparent_);
  Canvas()->StretchDraw(DestRect(), graphic);
}

// --- TUpDown

PLATFORM_CLASS_INFO(TUpDown) {
  c.Property<&TUpDown::associate_, &TUpDown::SetAssociate>("Associate");
  c.Property<&TUpDown::increment_, &TUpDown::SetIncrement>("Increment").Default(1);
  c.Property<&TUpDown::max_, &TUpDown::SetMax>("Max").Default(100);
  c.Property<&TUpDown::min_, &TUpDown::SetMin>("Min").Default(0);
  c.Property<&TUpDown::Position, &TUpDown::SetPosition>("Position").Default(0);
  c.Property<&TUpDown::wrap_, &TUpDown::SetWrap>("Wrap").Default(0);
  c.Property<&TUpDown::on_changing_, &TUpDown::on_changing_>("OnChanging");
}

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 17, 21); }

QWidget* TUpDown::CreateWidget(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (bool up : {true, false}) {
    auto* b = new QToolButton(w);
    b->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    b->setObjectName(up ? QStringLiteral("up") : QStringLiteral("down"));
    // A button held down keeps emitting clicked, so each repeat is a full Step with its events.
    b->setAutoRepeat(true);
    // Keeps the focus in the edit while the arrows are clicked.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
    // The button's direction is captured by value, since the loop variable is gone when the click
    // comes.
    QObject::connect(b, &QToolButton::clicked, bridge_.get(), [this, up] {
      Guarded([&] {
        Step(up);
        Click();
      });
    });
  }
  return w;
}

void TUpDown::SetAssociate(TWinControl* value) {
  if (associate_ != nullptr) associate_->RemoveFreeNotification(this);
  associate_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    // The new edit takes over the current position at once, replacing whatever text it had.
    SetPosition(position_);
  }
}

void TUpDown::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == associate_) associate_ = nullptr;
}

void TUpDown::SetMin(int32_t value) {
  min_ = value;
  // While a form loads, the range may be only half set, and clamping to it could lose the
  // position.
  if (!ComponentState().Contains(csLoading)) SetPosition(position_);
}

void TUpDown::SetMax(int32_t value) {
  max_ = value;
  if (!ComponentState().Contains(csLoading)) SetPosition(position_);
}

int32_t TUpDown::Position() const {
  // The edit's text is the live value, so a number typed by the user counts without any event.
  // Text that is no number falls back to the last position set here.
  if (auto* edit = dynamic_cast<TEdit*>(associate_)) {
    int32_t value = 0;
    if (TryStrToInt(edit->Text(), value)) return std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  }
  return position_;
}

void TUpDown::SetPosition(int32_t value) {
  // std::clamp needs its lower bound first, so the two are ordered here and a reversed pair, such
  // as Min 10 with Max 0, still works.
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (auto* edit = dynamic_cast<TEdit*>(associate_)) edit->SetText(IntToStr(position_));
}

void TUpDown::Step(bool up) {
  const int32_t from = Position();
  int32_t to = from + (up ? increment_ : -increment_);
  // With a range of 0 to 100 and steps of 10, going up from 95 gives 105 and wraps to 0, and going
  // down from 5 wraps to 100. Without Wrap, SetPosition clamps to the nearer end.
  if (wrap_ && to > max_) to = min_;
  if (wrap_ && to < min_) to = max_;
  // The handler runs before the change and still sees the old Position. The target is already
  // worked out, so a position the handler sets is replaced.
  if (on_changing_) on_changing_(this);
  SetPosition(to);
}

// --- TProgressBar

PLATFORM_CLASS_INFO(TProgressBar) {
  c.Property<&TProgressBar::max_, &TProgressBar::SetMax>("Max").Default(100);
  c.Property<&TProgressBar::min_, &TProgressBar::SetMin>("Min").Default(0);
  c.Property<&TProgressBar::position_, &TProgressBar::SetPosition>("Position").Default(0);
  c.Property<&TProgressBar::step_, &TProgressBar::SetStep>("Step").Default(10);
}

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 150, 16); }

QWidget* TProgressBar::CreateWidget(QWidget* parent) {
  auto* p = new QProgressBar(parent);
  p->setTextVisible(false);
  return p;
}

void TProgressBar::InitWidget() {
  TWinControl::InitWidget();
  auto* p = static_cast<QProgressBar*>(widget_);
  // The range must come first: QProgressBar ignores a value outside it, so 150 of 200 would be
  // lost against its initial 0 to 100.
  p->setRange(min_, max_);
  p->setValue(position_);
}

void TProgressBar::SetMin(int32_t value) {
  min_ = value;
  // Keeps min_ no greater than max_, which the clamp in SetPosition requires. SetMin(150) on 0 to
  // 100 gives 150 to 150 and moves position_ to 150.
  if (max_ < min_) max_ = min_;
  SetPosition(position_);
  if (widget_ != nullptr) static_cast<QProgressBar*>(widget_)->setRange(min_, max_);
}

void TProgressBar::SetMax(int32_t value) {
  max_ = value;
  // The same rule from the other end: SetMax(-5) on 0 to 100 pulls min_ down to -5.
  if (min_ > max_) min_ = max_;
  SetPosition(position_);
  if (widget_ != nullptr) static_cast<QProgressBar*>(widget_)->setRange(min_, max_);
}

void TProgressBar::SetPosition(int32_t value) {
  position_ = std::clamp(value, min_, max_);
  if (widget_ != nullptr) static_cast<QProgressBar*>(widget_)->setValue(position_);
}

// --- TDateTimePicker

PLATFORM_CLASS_INFO(TDateTimePicker) {
  // Date and Time are both TDateTime views of the one date_time_, so the type is named to tell
  // them apart.
  c.Property<&TDateTimePicker::Date, &TDateTimePicker::SetDate>("Date", &kTypeTDate);
  c.Property<&TDateTimePicker::Time, &TDateTimePicker::SetTime>("Time", &kTypeTTime);
  c.Property<&TDateTimePicker::date_format_, &TDateTimePicker::SetDateFormat>("DateFormat").Default(dfShort);
  c.Property<&TDateTimePicker::kind_, &TDateTimePicker::SetKind>("Kind").Default(dtkDate);
  c.Property<&TDateTimePicker::show_checkbox_, &TDateTimePicker::SetShowCheckbox>("ShowCheckbox").Default(0);
  c.Property<&TDateTimePicker::checked_, &TDateTimePicker::SetChecked>("Checked").Default(1);
  c.Property<&TDateTimePicker::on_change_, &TDateTimePicker::on_change_>("OnChange");
}

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner), date_time_(Now()) {
  SetBounds(0, 0, 186, 21);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

QWidget* TDateTimePicker::CreateWidget(QWidget* parent) {
  auto* e = new DateEdit(parent);
  e->setCalendarPopup(true);
  QObject::connect(e, &QDateTimeEdit::dateTimeChanged, bridge_.get(), [this](const QDateTime& value) {
    Guarded([&] {
      // UpdateWidget sets the same value from code; without this test the display would be written
      // back into date_time_ and reported as the user's change.
      if (updating_) return;
      // The user changed the shown part only; the other part stays.
      if (kind_ == dtkDate)
        date_time_ = ComposeDateTime(FromQDate(value.date()), TimeOf(date_time_));
      else
        date_time_ = ComposeDateTime(DateOf(date_time_), EncodeTime(value.time().hour(), value.time().minute(),
                                                                     value.time().second(), value.time().msec()));
      Change();
    });
  });
  return e;
}

void TDateTimePicker::InitWidget() {
  TWinControl::InitWidget();
  UpdateWidget();
}

void TDateTimePicker::UpdateWidget() {
  if (widget_ == nullptr) return;
  auto* e = static_cast<QDateTimeEdit*>(widget_);
  // Covers the whole refresh, because changing the format can emit dateTimeChanged just as setting
  // the value does.
  updating_ = true;
  const TFormatSettings& fs = FormatSettings();
  if (kind_ == dtkTime)
    e->setDisplayFormat(ToQ(fs.LongTimeFormat));
  else
    e->setDisplayFormat(DisplayFormat(date_format_ == dfLong ? fs.LongDateFormat : fs.ShortDateFormat));
  e->setCalendarPopup(kind_ == dtkDate);
  e->setDateTime(ToQDateTime(date_time_));
  // The cast holds because CreateWidget makes nothing but a DateEdit. The callback runs for the
  // user's clicks and Space only, since ShowCheck blocks the signal when it sets the state.
  static_cast<DateEdit*>(e)->ShowCheck(show_checkbox_, checked_, [this](bool on) {
    Guarded([&] {
      checked_ = on;
      Change();
    });
  });
  updating_ = false;
}

void TDateTimePicker::SetShowCheckbox(bool value) {
  show_checkbox_ = value;
  UpdateWidget();
}

void TDateTimePicker::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  UpdateWidget();
  // Values read while the form loads are not changes, so OnChange stays quiet.
  if (!ComponentState().Contains(csLoading)) Change();
}

void TDateTimePicker::SetDateTime(TDateTime value) {
  // Setting the value already held raises no OnChange, so a handler that writes the same value
  // back does not loop.
  if (value == date_time_) return;
  date_time_ = value;
  // The widget is refreshed before the event, so a handler finds both the field and the display up
  // to date.
  UpdateWidget();
  if (!ComponentState().Contains(csLoading)) Change();
}

// Only the day is taken from the argument; the stored time of day stays. SetTime does the reverse.
void TDateTimePicker::SetDate(TDateTime value) { SetDateTime(ComposeDateTime(DateOf(value), TimeOf(date_time_))); }

void TDateTimePicker::SetTime(TDateTime value) { SetDateTime(ComposeDateTime(DateOf(date_time_), TimeOf(value))); }

void TDateTimePicker::SetKind(TDateTimeKind value) {
  kind_ = value;
  UpdateWidget();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat value) {
  date_format_ = value;
  UpdateWidget();
}

void TDateTimePicker::Change() {
  if (on_change_) on_change_(this);
}

// --- Status bar

PLATFORM_CLASS_INFO(TStatusPanel) {
  c.Property<&TStatusPanel::alignment_, &TStatusPanel::SetAlignment>("Alignment").Default(taLeftJustify);
  c.Property<&TStatusPanel::text_, &TStatusPanel::SetText>("Text");
  c.Property<&TStatusPanel::width_, &TStatusPanel::SetWidth>("Width");
}

TStatusPanel::TStatusPanel(TCollection* collection) : TCollectionItem(collection) {}

// Finds the bar through the collection's GetOwner; a panel outside a status bar's collection
// simply has nothing to repaint.
void TStatusPanel::Changed() {
  if (auto* panels = dynamic_cast<TStatusPanels*>(Collection()))
    if (auto* bar = dynamic_cast<TStatusBar*>(panels->GetOwner())) bar->Invalidate();
}

void TStatusPanel::SetText(const String& value) {
  text_ = value;
  Changed();
}

void TStatusPanel::SetWidth(int32_t value) {
  width_ = value;
  Changed();
}

void TStatusPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Changed();
}

PLATFORM_CLASS_INFO(TStatusPanels) {}

TStatusPanels::TStatusPanels(TStatusBar* status_bar)
    : TCollection(TStatusPanel::StaticClass()), status_bar_(status_bar) {}

TPersistent* TStatusPanels::GetOwner() const { return status_bar_; }

// The changed item does not matter, since the bar is always repainted whole.
void TStatusPanels::Update(TCollectionItem*) { status_bar_->Invalidate(); }

PLATFORM_CLASS_INFO(TStatusBar) {
  c.Property<&TStatusBar::Panels, &TStatusBar::SetPanels>("Panels");
  c.Property<&TStatusBar::simple_panel_, &TStatusBar::SetSimplePanel>("SimplePanel").Default(0);
  c.Property<&TStatusBar::simple_text_, &TStatusBar::SetSimpleText>("SimpleText");
}

TStatusBar::TStatusBar(TComponent* owner) : TWinControl(owner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool value) {
  simple_panel_ = value;
  Invalidate();
}

void TStatusBar::SetSimpleText(const String& value) {
  simple_text_ = value;
  Invalidate();
}

void TStatusBar::PaintWidget(QPainter& painter) {
  painter.fillRect(0, 0, Width(), Height(), ToQColor(Color()));
  painter.setFont(ToQFont(*Font()));
  painter.setPen(ToQColor(Font()->Color()));
  // A bar without panels shows SimpleText even when SimplePanel is off.
  if (simple_panel_ || panels_->Count() == 0) {
    painter.drawText(QRect(2, 0, Width() - 4, Height()), Qt::AlignLeft | Qt::AlignVCenter, ToQ(simple_text_));
    return;
  }
  // The left edge of the next panel. In a bar 200 wide with panels of 50 and 60, the first spans 0
  // to 50 and the last gets 200 - 50 = 150, whatever its own width.
  int x = 0;
  for (int i = 0; i < panels_->Count(); ++i) {
    const TStatusPanel* p = panels_->Items(i);
    // The last panel takes the rest of the bar.
    const int w = i + 1 == panels_->Count() ? std::max(0, Width() - x) : p->Width();
    const Qt::Alignment a = p->Alignment() == taCenter        ? Qt::AlignHCenter
                            : p->Alignment() == taRightJustify ? Qt::AlignRight
                                                               : Qt::AlignLeft;
    painter.drawText(QRect(x + 2, 0, w - 4, Height()), static_cast<int>(a | Qt::AlignVCenter), ToQ(p->Text()));
    // The frame borrows the pen, which must go back to the font's colour before the next panel's
    // text is drawn.
    painter.setPen(ToQColor(clBtnShadow));
    painter.drawRect(x, 1, w - 2, Height() - 3);
    painter.setPen(ToQColor(Font()->Color()));
    x += w;
  }
}

// --- Tool bar

PLATFORM_CLASS_INFO(TToolBar) {
  c.Property<&TToolBar::button_height_, &TToolBar::SetButtonHeight>("ButtonHeight").Default(22);
  c.Property<&TToolBar::button_width_, &TToolBar::SetButtonWidth>("ButtonWidth").Default(23);
  c.Property<&TToolBar::flat_, &TToolBar::SetFlat>("Flat").Default(1);
  c.Property<&TToolBar::images_, &TToolBar::SetImages>("Images");
  c.Property<&TToolBar::show_captions_, &TToolBar::SetShowCaptions>("ShowCaptions").Default(0);
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

void TToolBar::SetButtonWidth(int32_t value) {
  button_width_ = value;
  ArrangeButtons();
}

void TToolBar::SetButtonHeight(int32_t value) {
  button_height_ = value;
  ArrangeButtons();
}

void TToolBar::SetImages(TImageList* value) {
  if (images_ != nullptr) images_->RemoveFreeNotification(this);
  images_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == opRemove && component == images_) images_ = nullptr;
}

void TToolBar::InsertControl(TControl* control) {
  // The base class runs first, so that the new control is already in controls_ when the buttons
  // are laid out.
  TWinControl::InsertControl(control);
  ArrangeButtons();
}

// Places the visible controls from left to right in the order of controls_; hidden ones take no
// room. With the width of 23, a button, a separator and a button start at 0, 23 and 31.
void TToolBar::ArrangeButtons() {
  int32_t x = 0;
  for (TControl* c : controls_) {
    if (!c->Visible()) continue;
    int32_t w = c->Width();
    if (auto* b = dynamic_cast<TToolButton*>(c)) {
      const bool separator = b->Style() == tbsSeparator || b->Style() == tbsDivider;
      w = separator ? 8 : button_width_;
      b->SetFlat(flat_);
      c->SetBounds(x, 2, w, button_height_);
    } else {
      // Other controls keep their size and top; only their left edge is set.
      c->SetBounds(x, c->Top(), w, c->Height());
    }
    x += w;
  }
}

PLATFORM_CLASS_INFO(TToolButton) {
  c.Property<&TToolButton::dropdown_menu_, &TToolButton::SetDropdownMenu>("DropdownMenu");
  c.Property<&TToolButton::grouped_, &TToolButton::SetGrouped>("Grouped").Default(0);
  c.Property<&TToolButton::image_index_, &TToolButton::SetImageIndex>("ImageIndex").Default(-1);
  c.Property<&TToolButton::style_, &TToolButton::SetStyle>("Style").Default(tbsButton);
}

TToolButton::TToolButton(TComponent* owner) : TSpeedButton(owner) {
  SetFlat(true);
  // Lets a check button that is alone in its group be clicked up again.
  SetAllowAllUp(true);
}

void TToolButton::SetStyle(TToolButtonStyle value) {
  style_ = value;
  UpdateGroup();
  // A separator's width differs from a button's, so a new style can shift everything to its right.
  if (auto* bar = dynamic_cast<TToolBar*>(Parent())) bar->ArrangeButtons();
}

void TToolButton::SetGrouped(bool value) {
  grouped_ = value;
  UpdateGroup();
}

// A check button stays down when clicked: alone in a group of its own, or
// grouped with its Grouped check-button neighbours (one down at a time).
void TToolButton::UpdateGroup() {
  if (style_ != tbsCheck) {
    // Group 0 means no group, so the button springs back after a click.
    SetGroupIndex(0);
    return;
  }
  // Gives the button a negative group from its place in its owner: index 0 gives -1 and index 3
  // gives -4. An index of -1 counts as 0.
  int32_t group = -1 - std::max(0, ComponentIndex());
  if (grouped_ && Parent() != nullptr) {
    // Looks only at controls before this one, and the last match wins, so a run of grouped check
    // buttons passes the first one's group along: the second takes it from the first and the third
    // from the second.
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TToolButton*>(Parent()->Controls(i));
      if (other == this) break;
      if (other != nullptr && other->style_ == tbsCheck && other->grouped_) group = other->GroupIndex();
    }
  }
  SetGroupIndex(group);
}

void TToolButton::SetImageIndex(int32_t value) {
  image_index_ = value;
  // Only InitWidget sets the icon, so it runs again for a widget that already exists.
  if (widget_ != nullptr) InitWidget();
}

void TToolButton::SetDropdownMenu(TPopupMenu* value) {
  if (dropdown_menu_ != nullptr) dropdown_menu_->RemoveFreeNotification(this);
  dropdown_menu_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TSpeedButton::Notification(component, operation);
  if (operation == opRemove && component == dropdown_menu_) dropdown_menu_ = nullptr;
}

void TToolButton::InitWidget() {
  TSpeedButton::InitWidget();
  auto* b = static_cast<QToolButton*>(widget_);
  auto* bar = dynamic_cast<TToolBar*>(Parent());
  TImageList* images = bar != nullptr ? bar->Images() : nullptr;
  // With no tool bar, no image list or an index outside it, the button stays as the base class
  // left it.
  if (images != nullptr && image_index_ >= 0 && image_index_ < images->Count()) {
    TBitmap bitmap;
    images->GetBitmap(image_index_, &bitmap);
    // QPixmap::fromImage makes a pixmap of its own, so the icon does not depend on the local
    // bitmap.
    b->setIcon(QIcon(QPixmap::fromImage(bitmap.impl().image)));
    b->setToolButtonStyle(bar->ShowCaptions() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  }
}

void TToolButton::Click() {
  if (style_ == tbsSeparator || style_ == tbsDivider) return;
  // The button's own click handling comes before the menu, so a handler can still adjust the menu
  // before it opens.
  TSpeedButton::Click();
  if (style_ == tbsDropDown && dropdown_menu_ != nullptr) {
    const TPoint below = ClientToScreen(Point(0, Height()));
    dropdown_menu_->SetPopupComponent(this);
    dropdown_menu_->Popup(below.X, below.Y);
  }
}

// --- Page control

PLATFORM_CLASS_INFO(TTabSheet) {
  // The page control is the sheet's parent, so the property is not stored a second time.
  c.Property<&TTabSheet::page_control_, &TTabSheet::SetPageControl>("PageControl").Stored(false);
  c.Property<&TTabSheet::tab_visible_, &TTabSheet::SetTabVisible>("TabVisible").Default(1);
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {}

TTabSheet::~TTabSheet() {
  // The destroying state is set before the sheet detaches itself, so the page control drops it
  // from its list and tabs while it is still a whole object.
  Destroying();
  SetPageControl(nullptr);
}

void TTabSheet::SetPageControl(TPageControl* value) {
  if (value == page_control_) return;
  SetParent(value);
}

void TTabSheet::SetParent(TWinControl* value) {
  // The old control must let go of the page before page_control_ changes, because RemovePage sets
  // that pointer to null at its end.
  if (page_control_ != nullptr) page_control_->RemovePage(this);
  // A parent of another class gives null here, and the sheet then belongs to no page control.
  page_control_ = dynamic_cast<TPageControl*>(value);
  TWinControl::SetParent(value);
}

int32_t TTabSheet::PageIndex() const {
  if (page_control_ == nullptr) return -1;
  auto& pages = page_control_->pages_;
  // Counts all pages, hidden ones included, so the result can differ from the index of the visible
  // tab.
  return static_cast<int32_t>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetTabVisible(bool value) {
  tab_visible_ = value;
  if (page_control_ != nullptr) page_control_->SyncTabs();
}

void TTabSheet::TextChanged() {
  if (page_control_ != nullptr) page_control_->SyncTabs();
}

PLATFORM_CLASS_INFO(TPageControl) {
  c.Property<&TPageControl::ActivePage, &TPageControl::SetActivePage>("ActivePage");
  c.Property<&TPageControl::on_change_, &TPageControl::on_change_>("OnChange");
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 289, 193);
  SetTabStop(true);
}

TPageControl::~TPageControl() {
  Destroying();
  // The sheets may outlive this object, so their pointers are cleared; otherwise their destructors
  // would call RemovePage on a control that is gone.
  for (TTabSheet* p : pages_) p->page_control_ = nullptr;
}

TTabSheet* TPageControl::Pages(int index) const {
  if (index < 0 || index >= PageCount()) IndexError(index);
  return pages_[static_cast<size_t>(index)];
}

QWidget* TPageControl::CreateWidget(QWidget* parent) {
  auto* t = new QTabWidget(parent);
  QObject::connect(t, &QTabWidget::currentChanged, bridge_.get(), [this](int index) {
    Guarded([&] {
      // Qt also reports the changes that SyncTabs causes, and index -1 once the last tab is gone;
      // neither is a choice of the user.
      if (syncing_ || index < 0) return;
      auto* w = static_cast<QTabWidget*>(widget_)->widget(index);
      // The page is found by its widget, because hidden pages have no tab and tab indexes do not
      // match positions in pages_.
      for (TTabSheet* p : pages_)
        if (p->widget_ == w) active_page_ = p;
      if (on_change_) on_change_(this);
    });
  });
  return t;
}

void TPageControl::InitWidget() {
  TWinControl::InitWidget();
  SyncTabs();
}

void TPageControl::InsertControl(TControl* control) {
  if (auto* page = dynamic_cast<TTabSheet*>(control)) {
    // Pages are made by the tab widget, not as plain children.
    controls_.push_back(control);
    InsertPage(page);
    return;
  }
  TWinControl::InsertControl(control);
}

void TPageControl::RemoveControl(TControl* control) {
  // RemovePage takes the sheet out of pages_ and the tabs; the base class call still has to take
  // it out of the child list.
  if (auto* page = dynamic_cast<TTabSheet*>(control)) RemovePage(page);
  TWinControl::RemoveControl(control);
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  // The first page added becomes the active one, without an OnChange.
  if (active_page_ == nullptr) active_page_ = page;
  SyncTabs();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  // A page can be reported twice, by SetParent and by RemoveControl. The second call must stop
  // here, since page_control_ may already point at the page's new control.
  if (it == pages_.end()) return;
  pages_.erase(it);
  // If the active page goes, the first remaining page follows it, even if its tab is hidden.
  if (active_page_ == page) active_page_ = pages_.empty() ? nullptr : pages_.front();
  if (page->widget_ != nullptr && widget_ != nullptr) {
    auto* t = static_cast<QTabWidget*>(widget_);
    const int i = t->indexOf(page->widget_);
    // A hidden page has no tab and gives -1.
    if (i >= 0) {
      syncing_ = true;
      t->removeTab(i);
      syncing_ = false;
    }
  }
  page->page_control_ = nullptr;
}

// Shows the visible pages as tabs, in page order, with the active one current.
void TPageControl::SyncTabs() {
  // Also stops a second rebuild from starting inside this one, should creating a page's widget
  // lead back here.
  if (widget_ == nullptr || syncing_) return;
  auto* t = static_cast<QTabWidget*>(widget_);
  // Keeps the signals of the rebuild from changing active_page_. removeTab only detaches a page's
  // widget and does not delete it, so the same widgets can be added again.
  syncing_ = true;
  while (t->count() > 0) t->removeTab(0);
  for (TTabSheet* p : pages_) {
    if (!p->TabVisible()) continue;
    QWidget* w = p->Handle();
    t->addTab(w, ToQ(p->Caption()));
  }
  // Done last, because Qt makes the first tab added to an empty widget the current one.
  if (active_page_ != nullptr && active_page_->widget_ != nullptr) t->setCurrentWidget(active_page_->widget_);
  syncing_ = false;
}

TTabSheet* TPageControl::ActivePage() const { return active_page_; }

void TPageControl::SetActivePage(TTabSheet* value) {
  // A page of another control is ignored; null is accepted and means no active page, though the
  // widget keeps its current tab.
  if (value != nullptr && value->page_control_ != this) return;
  active_page_ = value;
  if (widget_ != nullptr && value != nullptr && value->widget_ != nullptr) {
    // Suppresses the signal, so choosing a page from code raises no OnChange; only the user's
    // choice does.
    syncing_ = true;
    static_cast<QTabWidget*>(widget_)->setCurrentWidget(value->widget_);
    syncing_ = false;
  }
}

int32_t TPageControl::ActivePageIndex() const { return active_page_ != nullptr ? active_page_->PageIndex() : -1; }

// A negative index clears the active page, while one past the end throws from Pages.
void TPageControl::SetActivePageIndex(int32_t value) { SetActivePage(value < 0 ? nullptr : Pages(value)); }

// --- Tree view

PLATFORM_CLASS_INFO(TTreeNode) {}

TTreeNode::TTreeNode(TTreeNodes* owner, TTreeNode* parent) : owner_(owner), parent_(parent) {}

TTreeNode::~TTreeNode() = default;

TTreeNode* TTreeNode::Item(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return children_[static_cast<size_t>(index)].get();
}

// Searches the parent's children from the start, so the cost grows with the number of siblings.
// The invisible root has no parent and gives -1.
int TTreeNode::Index() const {
  if (parent_ == nullptr) return -1;
  for (int i = 0; i < parent_->Count(); ++i)
    if (parent_->children_[static_cast<size_t>(i)].get() == this) return i;
  return -1;
}

int TTreeNode::Level() const {
  // Starts at -1 because every shown node has the invisible root above it: a top node gets 0 and
  // its child 1.
  int level = -1;
  for (const TTreeNode* n = parent_; n != nullptr; n = n->parent_) ++level;
  return level;
}

void TTreeNode::SetText(const String& value) {
  text_ = value;
  // Before the widget exists the text is only stored, and MakeItem picks it up later.
  if (item_ != nullptr) item_->setText(0, ToQ(value));
}

void TTreeNode::SetExpanded(bool value) {
  expanded_ = value;
  if (item_ != nullptr) item_->setExpanded(value);
}

void TTreeNode::Expand(bool recurse) {
  SetExpanded(true);
  if (recurse)
    for (auto& c : children_) c->Expand(true);
}

void TTreeNode::Collapse(bool recurse) {
  SetExpanded(false);
  if (recurse)
    for (auto& c : children_) c->Collapse(true);
}

// The view holds the selection as a single pointer, so a node stores no flag of its own and two
// nodes cannot be selected at once.
bool TTreeNode::Selected() const { return owner_->owner_->Selected() == this; }

void TTreeNode::SetSelected(bool value) {
  if (value)
    owner_->owner_->SetSelected(this);
  else if (Selected())
    owner_->owner_->SetSelected(nullptr);
}

void TTreeNode::Delete() {
  TTreeNode* parent = parent_;
  if (parent == nullptr) return;  // the invisible root
  // Comes first, while the whole branch still exists: the view must drop its selection and the
  // tree items before the nodes are freed.
  owner_->owner_->NodeRemoved(this);
  auto& siblings = parent->children_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& p) { return p.get() == this; });
  // The children are freed along with it, so neither this object nor any pointer into its branch
  // may be used afterwards.
  if (it != siblings.end()) siblings.erase(it);  // frees this node
}

PLATFORM_CLASS_INFO(TTreeNodes) {}

// The root is a real node that never gets a tree item. It gives top nodes a parent like every
// other node, so adding, deleting and walking need no special case.
TTreeNodes::TTreeNodes(TTreeView* owner) : owner_(owner), root_(new TTreeNode(this, nullptr)) {}

TTreeNodes::~TTreeNodes() = default;

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const String& text, void* data) {
  TTreeNode* p = parent != nullptr ? parent : root_.get();
  p->children_.push_back(std::unique_ptr<TTreeNode>(new TTreeNode(this, p)));
  TTreeNode* node = p->children_.back().get();
  // Text and data must be set before MakeItem, which copies the text into the tree item.
  node->text_ = text;
  node->data_ = data;
  owner_->MakeItem(node);
  return node;
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const String& text) { return AddChildObject(parent, text, nullptr); }

// The new node goes to the end of the sibling's level, not directly after the sibling. With null
// it becomes a top node.
TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const String& text) {
  return AddChild(sibling != nullptr ? sibling->parent_ : nullptr, text);
}

void TTreeNodes::Clear() {
  // Done first, so OnChange reports the lost selection once and while the nodes still exist;
  // NodeRemoved drops a selection without an event.
  owner_->SetSelected(nullptr);
  while (!root_->children_.empty()) root_->children_.back()->Delete();
}

void TTreeNodes::EndUpdate() {
  // A call without a matching begin leaves the counter at zero.
  if (update_count_ > 0) --update_count_;
}

// Counts the nodes of every depth by walking the whole tree; the invisible root is left out.
int TTreeNodes::Count() const {
  int n = 0;
  std::function<void(const TTreeNode*)> count = [&](const TTreeNode* node) {
    for (const auto& c : node->children_) {
      ++n;
      count(c.get());
    }
  };
  count(root_.get());
  return n;
}

// Numbers the nodes depth first, each parent before its children: with A holding A1 and A2,
// followed by B, index 2 is A2 and index 3 is B. Each call walks from the start, so a loop over
// all indexes takes quadratic time.
TTreeNode* TTreeNodes::Item(int index) const {
  int n = 0;
  TTreeNode* found = nullptr;
  std::function<void(TTreeNode*)> walk = [&](TTreeNode* node) {
    for (auto& c : node->children_) {
      if (found != nullptr) return;
      if (n++ == index) {
        found = c.get();
        return;
      }
      walk(c.get());
    }
  };
  walk(root_.get());
  // A negative index never matches the counter, so it ends here along with one past the end.
  if (found == nullptr) IndexError(index);
  return found;
}

TTreeNode* TTreeNodes::GetFirstNode() const {
  return root_->children_.empty() ? nullptr : root_->children_.front().get();
}

PLATFORM_CLASS_INFO(TTreeView) {
  c.Property<&TTreeView::read_only_, &TTreeView::SetReadOnly>("ReadOnly").Default(1);
  c.Property<&TTreeView::show_root_, &TTreeView::SetShowRoot>("ShowRoot").Default(1);
}

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TTreeNodes>(this)) {
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TTreeView::~TTreeView() {
  Destroying();
  selected_ = nullptr;
  // Called here because DestroyWidget needs items_, which no longer exists when the base class
  // destructor runs.
  DestroyWidget();
}

namespace {
// The item data slot that holds the pointer back to the node, for the signal handlers to read.
constexpr int kNodeRole = Qt::UserRole + 1;
}

QWidget* TTreeView::CreateWidget(QWidget* parent) {
  auto* t = new QTreeWidget(parent);
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  QObject::connect(t, &QTreeWidget::currentItemChanged, bridge_.get(), [this](QTreeWidgetItem* item) {
    Guarded([&] {
      // Changes made by code are skipped; their callers have already set selected_ and decide
      // themselves whether to raise OnChange.
      if (syncing_) return;
      selected_ = item != nullptr ? static_cast<TTreeNode*>(item->data(0, kNodeRole).value<void*>()) : nullptr;
      Change(selected_);
    });
  });
  QObject::connect(t, &QTreeWidget::itemClicked, bridge_.get(), [this] { Guarded([this] { Click(); }); });
  // This handler and the next keep expanded_ in step with the user's clicks, so a widget made anew
  // opens the same branches.
  QObject::connect(t, &QTreeWidget::itemExpanded, bridge_.get(), [](QTreeWidgetItem* item) {
    static_cast<TTreeNode*>(item->data(0, kNodeRole).value<void*>())->expanded_ = true;
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, bridge_.get(), [](QTreeWidgetItem* item) {
    static_cast<TTreeNode*>(item->data(0, kNodeRole).value<void*>())->expanded_ = false;
  });
  return t;
}

void TTreeView::InitWidget() {
  TWinControl::InitWidget();
  auto* t = static_cast<QTreeWidget*>(widget_);
  t->setRootIsDecorated(show_root_);
  // Filling the tree and restoring the current item must not count as a selection by the user.
  syncing_ = true;
  AddItems(items_->root_.get());
  if (selected_ != nullptr && selected_->item_ != nullptr) t->setCurrentItem(selected_->item_);
  syncing_ = false;
}

void TTreeView::AddItems(TTreeNode* node) {
  for (auto& c : node->children_) {
    // The parent's item has to exist before its children's, because MakeItem hangs each item on
    // the parent's.
    MakeItem(c.get());
    AddItems(c.get());
  }
}

void TTreeView::MakeItem(TTreeNode* node) {
  // Nodes added before the widget exists get their items later, when InitWidget walks the tree.
  if (widget_ == nullptr) return;
  // The invisible root has no item, so its children become top-level items of the widget itself.
  auto* item = node->parent_->item_ != nullptr ? new QTreeWidgetItem(node->parent_->item_)
                                               : new QTreeWidgetItem(static_cast<QTreeWidget*>(widget_));
  item->setText(0, ToQ(node->text_));
  item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node)));
  node->item_ = item;
  // Applied when a child arrives, so a parent expanded before it had children, or before the
  // widget existed, still shows open.
  if (node->parent_->item_ != nullptr && node->parent_->expanded_) node->parent_->item_->setExpanded(true);
}

void TTreeView::DestroyWidget() {
  // The tree items die with the widget, so every node forgets its item first; a later SetText or
  // SetExpanded would otherwise use a freed item.
  std::function<void(TTreeNode*)> clear = [&](TTreeNode* node) {
    node->item_ = nullptr;
    for (auto& c : node->children_) clear(c.get());
  };
  clear(items_->root_.get());
  if (widget_ != nullptr) TWinControl::DestroyWidget();
}

void TTreeView::NodeRemoved(TTreeNode* node) {
  // Climbs from the selected node towards the root, so the selection is also dropped when it lies
  // deeper in the removed branch.
  for (TTreeNode* n = selected_; n != nullptr; n = n->parent_)
    if (n == node) {
      selected_ = nullptr;
      break;
    }
  if (node->item_ == nullptr) return;
  // Deleting a tree item deletes its child items too, so the whole branch must forget them.
  std::function<void(TTreeNode*)> forget = [&](TTreeNode* n) {
    n->item_ = nullptr;
    for (auto& c : n->children_) forget(c.get());
  };
  QTreeWidgetItem* item = node->item_;
  forget(node);
  // On deletion Qt moves the current item to a neighbour, which would otherwise be taken as a new
  // selection.
  syncing_ = true;
  delete item;
  syncing_ = false;
}

void TTreeView::SetSelected(TTreeNode* value) {
  // Selecting the same node again raises no event.
  if (value == selected_) return;
  selected_ = value;
  if (widget_ != nullptr) {
    // With the signal ignored, OnChange is raised exactly once, by the call to Change at the end,
    // whether or not a widget exists.
    syncing_ = true;
    static_cast<QTreeWidget*>(widget_)->setCurrentItem(value != nullptr ? value->item_ : nullptr);
    syncing_ = false;
  }
  Change(value);
}

void TTreeView::SetShowRoot(bool value) {
  show_root_ = value;
  if (widget_ != nullptr) static_cast<QTreeWidget*>(widget_)->setRootIsDecorated(value);
}

void TTreeView::Change(TTreeNode* node) {
  if (on_change_) on_change_(this, node);
}

}  // namespace platform
