// The standard controls over the toolkit's widgets.
#include "platform/ui/std_ctrls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolButton>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/ui/forms.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Implements the standard controls as a layer over Qt widgets. Each control keeps its property
// values in fields of its own, so setters work before a widget exists; when widget_ is set they
// also push the value to it. CreateWidget builds the widget and connects its signals, InitWidget
// then copies stored values onto it, and some controls read the live state back in DestroyWidget
// before the widget goes. User actions return through the connected signals, run inside Guarded,
// and end in Click or Change. Pushes that would echo back as user input are held off with signal
// blockers or flags such as updating_.
PLATFORM_ENUM_INFO(TTextLayout, "tlTop", "tlCenter", "tlBottom")
PLATFORM_ENUM_INFO(TScrollStyle, "ssNone", "ssHorizontal", "ssVertical", "ssBoth")
PLATFORM_ENUM_INFO(TCheckBoxState, "cbUnchecked", "cbChecked", "cbGrayed")
PLATFORM_ENUM_INFO(TComboBoxStyle, "csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed",
                   "csOwnerDrawVariable")
PLATFORM_ENUM_INFO(TScrollBarKind, "sbHorizontal", "sbVertical")
PLATFORM_ENUM_INFO(TEditCharCase, "ecNormal", "ecUpperCase", "ecLowerCase")
PLATFORM_ENUM_INFO(TOwnerDrawStateItem, "odSelected", "odGrayed", "odDisabled", "odChecked", "odFocused",
                   "odDefault", "odHotLight", "odInactive", "odNoAccel", "odNoFocusRect", "odReserved1",
                   "odReserved2", "odComboBoxEdit")
PLATFORM_SET_INFO(TOwnerDrawState, TOwnerDrawStateItem)
PLATFORM_EVENT_INFO(TDrawItemEvent)

namespace {

// Shared by the combo box and list box index checks. It does not return, so callers go straight on
// to use the index after the test that leads here.
[[noreturn]] void IndexError(int32_t index) {
  throw EListError(Format(u"List index out of bounds (%d)", {index}));
}

// Gives just the horizontal half of a Qt alignment; callers combine it with a vertical flag.
// Whatever is not right or centre falls to left.
Qt::Alignment HorizontalAlignment(TAlignment a) {
  switch (a) {
    case taRightJustify:
      return Qt::AlignRight;
    case taCenter:
      return Qt::AlignHCenter;
    default:
      return Qt::AlignLeft;
  }
}

// Draws a bevel of `cut` inside `r` and shrinks `r` by its width.
void DrawBevel(QPainter& p, QRect& r, TBevelCut cut) {
  // bvNone takes no room at all, while bvSpace passes the drawing below but still shrinks the
  // rectangle, leaving an empty one-pixel margin.
  if (cut == bvNone) return;
  const QColor light = ToQColor(clBtnHighlight);
  const QColor dark = ToQColor(clBtnShadow);
  // The light seems to come from the top left: a raised bevel is bright there and dark at the
  // bottom right, and a lowered one swaps the two.
  const QColor top_left = cut == bvRaised ? light : dark;
  const QColor bottom_right = cut == bvRaised ? dark : light;
  if (cut != bvSpace) {
    p.setPen(top_left);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottom_right);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
  }
  // One pixel goes on every side, so a rectangle 100 wide comes back 98 wide. The caller passes
  // the same rectangle to the next bevel, which then lands inside this one.
  r.adjust(1, 1, -1, -1);
}

}  // namespace

// --- TLabel

PLATFORM_CLASS_INFO(TLabel) {
  c.Property<&TLabel::alignment_, &TLabel::SetAlignment>("Alignment").Default(taLeftJustify);
  c.Property<&TLabel::auto_size_, &TLabel::SetAutoSize>("AutoSize").Default(1);
  c.Property<&TLabel::focus_control_, &TLabel::SetFocusControl>("FocusControl");
  c.Property<&TLabel::layout_, &TLabel::SetLayout>("Layout").Default(tlTop);
  c.Property<&TLabel::transparent_, &TLabel::SetTransparent>("Transparent").Default(0);
  c.Property<&TLabel::word_wrap_, &TLabel::SetWordWrap>("WordWrap").Default(0);
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 17); }

QWidget* TLabel::CreateWidget(QWidget* parent) { return new QLabel(parent); }

// CreateWidget makes an empty QLabel, so caption, wrapping and alignment all reach it here. The
// setters that ran earlier found no widget and just stored their values.
void TLabel::InitWidget() {
  TGraphicControl::InitWidget();
  auto* label = static_cast<QLabel*>(widget_);
  label->setText(ToQ(Caption()));
  // QLabel by default guesses whether its text is rich text. Plain text makes a caption that looks
  // like markup appear letter for letter.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(word_wrap_);
  ApplyAlignment();
}

void TLabel::ApplyAlignment() {
  if (widget_ == nullptr) return;
  // Qt takes both directions in one value, so a change of either alignment_ or layout_ comes
  // through here and rebuilds the whole flag.
  Qt::Alignment v = layout_ == tlCenter ? Qt::AlignVCenter : layout_ == tlBottom ? Qt::AlignBottom : Qt::AlignTop;
  static_cast<QLabel*>(widget_)->setAlignment(HorizontalAlignment(alignment_) | v);
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout value) {
  layout_ = value;
  ApplyAlignment();
}

void TLabel::SetWordWrap(bool value) {
  word_wrap_ = value;
  if (widget_ != nullptr) static_cast<QLabel*>(widget_)->setWordWrap(value);
}

// Whether the background is filled depends on this flag and on the parent colour together, so the
// decision is left to ColorChanged.
void TLabel::SetTransparent(bool value) {
  transparent_ = value;
  ColorChanged();
}

void TLabel::TextChanged() {
  if (widget_ != nullptr) static_cast<QLabel*>(widget_)->setText(ToQ(Caption()));
  AdjustBounds();
}

void TLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

// AdjustBounds does nothing while csLoading is set, so caption and font changes made during
// loading leave the size alone. The fit is asked for again here, after the base class has had its
// turn.
void TLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

void TLabel::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustBounds();
}

// A stored size is the text's size in the font it was laid out with; a
// substitute font's text keeps whole this way.
void TLabel::AdjustBounds() {
  // Wrapped text has no single natural width to fit, so it keeps the size it was given. Font
  // metrics need a running QApplication, which is why a label made without one is left as it is.
  if (!auto_size_ || word_wrap_ || ComponentState().Contains(csLoading) || QApplication::instance() == nullptr) return;
  const QSize size = QFontMetrics(ToQFont(*Font())).size(Qt::TextSingleLine, ToQ(Caption()));
  // A right-justified label keeps its right edge in place. With Left 100, Width 65 and text 40
  // wide, the new left is 100 + 65 - 40 = 125, and the right edge stays at 165. Other alignments
  // keep the left edge.
  const int32_t left = alignment_ == taRightJustify ? Left() + Width() - size.width() : Left();
  SetBounds(left, Top(), size.width(), size.height());
}

// The fill flag is set after the base class has handled the colour, so the label's own rule has
// the last word: it fills only if it is neither transparent nor using its parent's colour.
void TLabel::ColorChanged() {
  TGraphicControl::ColorChanged();
  // Of its parent's colour it lets the parent's own background show.
  if (widget_ != nullptr) widget_->setAutoFillBackground(!transparent_ && !ParentColor());
}

// focus_control_ points to a component the label does not own. Dropping it when that component is
// removed keeps the pointer from outliving its target.
void TLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == opRemove && component == focus_control_) focus_control_ = nullptr;
}

// --- TPanel

PLATFORM_CLASS_INFO(TPanel) {
  c.Property<&TPanel::alignment_, &TPanel::SetAlignment>("Alignment").Default(taCenter);
  c.Property<&TPanel::bevel_inner_, &TPanel::SetBevelInner>("BevelInner").Default(bvNone);
  c.Property<&TPanel::bevel_outer_, &TPanel::SetBevelOuter>("BevelOuter").Default(bvRaised);
}

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

QWidget* TPanel::CreateWidget(QWidget* parent) {
  auto* w = new TPaintWidget(this, parent);
  w->setAutoFillBackground(true);
  return w;
}

// The bevels and the alignment are read afresh each time PaintWidget runs, so the panel's setters
// need no more than a repaint.
void TPanel::SetBevelInner(TBevelCut value) {
  bevel_inner_ = value;
  Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut value) {
  bevel_outer_ = value;
  Invalidate();
}

void TPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

// The order matters: each DrawBevel call shrinks the rectangle, so the outer bevel comes first,
// the inner one lies within it, and the caption is placed in what remains. With both bevels at
// bvNone the caption gets the whole rectangle.
void TPanel::PaintWidget(QPainter& painter) {
  QRect r(0, 0, Width(), Height());
  r.adjust(0, 0, -1, -1);
  DrawBevel(painter, r, bevel_outer_);
  DrawBevel(painter, r, bevel_inner_);
  if (Caption().empty()) return;
  painter.setFont(ToQFont(*Font()));
  painter.setPen(ToQColor(Font()->Color()));
  painter.drawText(r, static_cast<int>(HorizontalAlignment(alignment_) | Qt::AlignVCenter), ToQ(Caption()));
}

// --- TGroupBox

PLATFORM_CLASS_INFO(TGroupBox) {}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 105); }

namespace {

// A group box whose frame's top line runs through the middle of its caption,
// as stored definitions expect: controls placed just below the caption sit
// inside the frame, not on its line.
class CaptionedGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  // The frame starts half a text height down. With a font 16 pixels high its top line is at y = 8,
  // and the caption fills the rows from 0 to 15 across it.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    const QFontMetrics metrics(font());
    // An etched frame: a dark line with a light one inside it.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    // Two pixels are left off at the right and bottom because drawRect outlines one pixel beyond
    // the rectangle's width and the light copy is shifted by one more. In a box 185 wide the dark
    // right line is at x = 183 and the light one at 184, the last column.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    // Without a title the frame's top line stays unbroken, at the same half-height position.
    if (title().isEmpty()) return;
    constexpr int kIndent = 8;
    constexpr int kGap = 2;
    const QRect caption(kIndent, 0, metrics.horizontalAdvance(title()) + 2 * kGap, metrics.height());
    // Painting the background over the caption's rectangle cuts the gap in the frame's top line,
    // so this must follow the frame and precede the text. For a title 40 wide the gap runs 44
    // pixels from x = 8, and the text starts at x = 10.
    painter.fillRect(caption, palette().brush(backgroundRole()));
    painter.drawItemText(caption.adjusted(kGap, 0, -kGap, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         palette(), isEnabled(), title(), QPalette::WindowText);
  }
};

}  // namespace

QWidget* TGroupBox::CreateWidget(QWidget* parent) { return new CaptionedGroupBox(ToQ(Caption()), parent); }

void TGroupBox::TextChanged() {
  if (widget_ != nullptr) static_cast<QGroupBox*>(widget_)->setTitle(ToQ(Caption()));
}

// --- TButton

PLATFORM_CLASS_INFO(TButton) {
  c.Property<&TButton::cancel_, &TButton::SetCancel>("Cancel").Default(0);
  c.Property<&TButton::default_, &TButton::SetDefault>("Default").Default(0);
  c.Property<&TButton::modal_result_, &TButton::SetModalResult>("ModalResult").Default(0);
}

TButton::TButton(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 75, 25);
  SetTabStop(true);
}

QWidget* TButton::CreateWidget(QWidget* parent) {
  auto* b = new QPushButton(ToQ(Caption()), parent);
  // Inside a dialog Qt makes push buttons auto-default, which lets the default role wander with
  // the focus. Turning that off leaves the choice to the Default property.
  b->setAutoDefault(false);
  b->setDefault(default_);
  // bridge_ is the context object of the connection, so Qt drops the connection when bridge_ is
  // destroyed and the captured control is no longer called through it. The other controls connect
  // their signals in the same way.
  QObject::connect(b, &QPushButton::clicked, bridge_.get(), [this] { Guarded([this] { Click(); }); });
  return b;
}

// The form's modal result is set before the base class handles the click, so code run from there
// finds the result in place and can still change it. A button with mrNone leaves the form's result
// alone.
void TButton::Click() {
  if (modal_result_ != mrNone)
    if (TCustomForm* form = GetParentForm()) form->SetModalResult(modal_result_);
  TWinControl::Click();
}

void TButton::SetDefault(bool value) {
  default_ = value;
  if (widget_ != nullptr) static_cast<QPushButton*>(widget_)->setDefault(value);
}

void TButton::TextChanged() {
  if (widget_ != nullptr) static_cast<QPushButton*>(widget_)->setText(ToQ(Caption()));
}

// --- TSpeedButton

PLATFORM_CLASS_INFO(TSpeedButton) {
  c.Property<&TSpeedButton::allow_all_up_, &TSpeedButton::SetAllowAllUp>("AllowAllUp").Default(0);
  c.Property<&TSpeedButton::group_index_, &TSpeedButton::SetGroupIndex>("GroupIndex").Default(0);
  c.Property<&TSpeedButton::Down, &TSpeedButton::SetDown>("Down").Default(0);
  c.Property<&TSpeedButton::flat_, &TSpeedButton::SetFlat>("Flat").Default(0);
}

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

QWidget* TSpeedButton::CreateWidget(QWidget* parent) {
  auto* b = new QToolButton(parent);
  // Without a focus policy of its own the button leaves the keyboard focus where it was, for
  // example in the edit being worked on.
  b->setFocusPolicy(Qt::NoFocus);
  QObject::connect(b, &QToolButton::clicked, bridge_.get(), [this] { Guarded([this] { Click(); }); });
  return b;
}

void TSpeedButton::InitWidget() {
  TGraphicControl::InitWidget();
  auto* b = static_cast<QToolButton*>(widget_);
  b->setText(ToQ(Caption()));
  b->setAutoRaise(flat_);
  // A button has to be checkable before setChecked has any effect, so these two calls must keep
  // their order. Group 0 means a plain push button that does not stay down.
  b->setCheckable(group_index_ != 0);
  b->setChecked(down_);
}

// On a user's click the widget has already toggled itself while down_ still holds the earlier
// state, so the two together tell a press from a release.
void TSpeedButton::Click() {
  if (group_index_ != 0) {
    // The widget toggled itself; keep a group's last button down unless AllowAllUp.
    bool down = widget_ != nullptr ? static_cast<QToolButton*>(widget_)->isChecked() : !down_;
    // Example: the button is down, AllowAllUp is off, and a click has just unchecked the widget.
    // isChecked() gives false and down_ is true, so down becomes true again and SetDown puts the
    // check mark back on the widget.
    if (!down && down_ && !allow_all_up_) down = true;
    SetDown(down);
  }
  TGraphicControl::Click();
}

bool TSpeedButton::Down() const { return down_; }

void TSpeedButton::SetDown(bool value) {
  // A button outside a group cannot stay down, so setting Down while the group index is still 0
  // has no lasting effect; the group has to be set first.
  if (group_index_ == 0) value = false;
  down_ = value;
  if (widget_ != nullptr) static_cast<QToolButton*>(widget_)->setChecked(value);
  // Letting a button up does not concern its siblings. This return also ends the recursion, since
  // the loop below calls SetDown with false.
  if (!value || Parent() == nullptr) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
    // A group is made of the speed buttons with the same parent and the same group index. Siblings
    // are let up through SetDown, not Click, so no click is reported for them.
    if (other != nullptr && other != this && other->group_index_ == group_index_ && other->down_) other->SetDown(false);
  }
}

void TSpeedButton::SetFlat(bool value) {
  flat_ = value;
  if (widget_ != nullptr) static_cast<QToolButton*>(widget_)->setAutoRaise(value);
}

void TSpeedButton::TextChanged() {
  if (widget_ != nullptr) static_cast<QToolButton*>(widget_)->setText(ToQ(Caption()));
}

// --- TEdit

PLATFORM_CLASS_INFO(TEdit) {
  c.Property<&TEdit::char_case_, &TEdit::SetCharCase>("CharCase").Default(ecNormal);
  c.Property<&TEdit::max_length_, &TEdit::SetMaxLength>("MaxLength").Default(0);
  c.Property<&TEdit::password_char_, &TEdit::SetPasswordChar>("PasswordChar").Default(0);
  c.Property<&TEdit::read_only_, &TEdit::SetReadOnly>("ReadOnly").Default(0);
  c.Property<&TEdit::Text, &TEdit::SetText>("Text", &kTypeTCaption);
  // An event has no setter: the field itself serves for reading and for writing, so assigning a
  // handler has no further effect.
  c.Property<&TEdit::on_change_, &TEdit::on_change_>("OnChange");
}

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

QWidget* TEdit::CreateWidget(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  QObject::connect(e, &QLineEdit::textChanged, bridge_.get(), [this](const QString& text) {
    Guarded([&] {
      String t = FromQ(text);
      if (char_case_ != ecNormal) {
        // With ecUpperCase, typing "abc" gives "ABC", which differs, so it is written back to the
        // widget. That raises textChanged again from inside this call; the second pass finds
        // nothing to convert, stores the text and calls Change. The first pass then returns, so
        // one edit gives one Change.
        const QString cased = char_case_ == ecUpperCase ? text.toUpper() : text.toLower();
        if (cased != text) {
          static_cast<QLineEdit*>(widget_)->setText(cased);  // comes back here
          return;
        }
      }
      text_ = t;
      Change();
    });
  });
  return e;
}

void TEdit::InitWidget() {
  TWinControl::InitWidget();
  auto* e = static_cast<QLineEdit*>(widget_);
  // Filling a new widget is not an edit by the user. The blocker keeps the textChanged handler,
  // and with it OnChange, from running.
  QSignalBlocker block(e);
  e->setText(ToQ(text_));
  // Zero or less means that the control sets no limit; 32767 is QLineEdit's own default length.
  // SetMaxLength uses the same rule.
  e->setMaxLength(max_length_ > 0 ? max_length_ : 32767);
  e->setReadOnly(read_only_);
  // The character only decides whether input is masked: any nonzero value switches to password
  // mode, and the widget draws its own mask character.
  e->setEchoMode(password_char_ != 0 ? QLineEdit::Password : QLineEdit::Normal);
  QPalette p = e->palette();
  // A line edit paints its field in the palette's Base role, not in the window colour, so the
  // control's colour has to be put there.
  p.setColor(QPalette::Base, ToQColor(Color()));
  e->setPalette(p);
}

void TEdit::DestroyWidget() {
  // The text must be read while the widget still exists. Afterwards Text() finds no widget and
  // answers from text_.
  text_ = Text();
  TWinControl::DestroyWidget();
}

String TEdit::Text() const {
  if (widget_ != nullptr) return FromQ(static_cast<QLineEdit*>(widget_)->text());
  return text_;
}

// Setting the present text again does nothing, so handlers that write back the same value do not
// loop. A real change reports through Change whether or not there is a widget.
void TEdit::SetText(const String& value) {
  if (value == Text()) return;
  text_ = value;
  if (widget_ != nullptr) {
    // Without the blocker the widget's textChanged handler would call Change as well, and OnChange
    // would run twice for one assignment.
    QSignalBlocker block(widget_);
    static_cast<QLineEdit*>(widget_)->setText(ToQ(value));
  }
  Change();
}

void TEdit::SetMaxLength(int32_t value) {
  max_length_ = value;
  if (widget_ != nullptr) static_cast<QLineEdit*>(widget_)->setMaxLength(value > 0 ? value : 32767);
}

void TEdit::SetReadOnly(bool value) {
  read_only_ = value;
  if (widget_ != nullptr) static_cast<QLineEdit*>(widget_)->setReadOnly(value);
}

void TEdit::SetPasswordChar(char16_t value) {
  password_char_ = value;
  if (widget_ != nullptr)
    static_cast<QLineEdit*>(widget_)->setEchoMode(value != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SelectAll() {
  if (widget_ != nullptr) static_cast<QLineEdit*>(widget_)->selectAll();
}

// Values set while the form is being loaded are not reported; the memo and combo box apply the
// same rule in their Change.
void TEdit::Change() {
  if (on_change_ && !ComponentState().Contains(csLoading)) on_change_(this);
}

// --- TMemo

PLATFORM_CLASS_INFO(TMemo) {
  c.Property<&TMemo::Lines, &TMemo::SetLines>("Lines");
  c.Property<&TMemo::read_only_, &TMemo::SetReadOnly>("ReadOnly").Default(0);
  c.Property<&TMemo::scroll_bars_, &TMemo::SetScrollBars>("ScrollBars").Default(0);
  c.Property<&TMemo::word_wrap_, &TMemo::SetWordWrap>("WordWrap").Default(1);
  c.Property<&TMemo::on_change_, &TMemo::on_change_>("OnChange");
}

TMemo::TMemo(TComponent* owner) : TWinControl(owner), lines_(std::make_unique<TStringList>()) {
  lines_->OnChange = TNotifyEvent::Bind<&TMemo::LinesChanged>(this);
  SetBounds(0, 0, 185, 89);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

// The list is a member and lives on for a moment while the memo is being torn down. Unhooking its
// event first keeps it from calling LinesChanged on a memo that is partly destroyed.
TMemo::~TMemo() { lines_->OnChange = nullptr; }

QWidget* TMemo::CreateWidget(QWidget* parent) {
  auto* e = new QPlainTextEdit(parent);
  QObject::connect(e, &QPlainTextEdit::textChanged, bridge_.get(), [this] { Guarded([this] { Change(); }); });
  return e;
}

void TMemo::InitWidget() {
  TWinControl::InitWidget();
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  QSignalBlocker block(e);
  // The list's text has a break after each line, but the widget would show the last one as an
  // extra empty line. Lines "a" and "b" give "a\r\nb\r\n", which becomes "a\nb\n" and, with one
  // character cut, "a\nb". An empty list has nothing to cut.
  e->setPlainText(ToQ(lines_->Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(lines_->Count() > 0 ? 1 : 0));
  e->setReadOnly(read_only_);
  // The setters store the value they are given, which is the same one here, and push it to the
  // widget, so InitWidget uses them to avoid repeating the mapping.
  SetWordWrap(word_wrap_);
  SetScrollBars(scroll_bars_);
}

// While a widget exists its text is the current one, and each call refreshes the list from it. The
// memo keeps ownership of the list, and a caller that holds on to the pointer sees the text as of
// the last call. updating_lines_ stops LinesChanged from writing that same text straight back into
// the widget.
TStrings* TMemo::Lines() {
  if (widget_ != nullptr && !updating_lines_) {
    // The user may have typed: read the widget's text back.
    updating_lines_ = true;
    lines_->SetText(FromQ(static_cast<QPlainTextEdit*>(widget_)->toPlainText()));
    updating_lines_ = false;
  }
  return lines_.get();
}

// Runs when the list is changed by code and carries the change to the widget. Changes that come
// from Lines() itself are ignored by the flag; without a widget there is nothing to update, as
// InitWidget fills it later.
void TMemo::LinesChanged(TObject*) {
  if (updating_lines_ || widget_ == nullptr) return;
  updating_lines_ = true;
  QString text = ToQ(lines_->Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Just one break is removed, so an empty last line survives: "a" and "" give "a\n\n", then
  // "a\n".
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  // This raises textChanged, so OnChange runs here, with updating_lines_ still set. A handler that
  // asks for Lines at that point gets the list as it stands, without a read back from the widget
  // in the middle of the update.
  static_cast<QPlainTextEdit*>(widget_)->setPlainText(text);
  updating_lines_ = false;
}

void TMemo::SetReadOnly(bool value) {
  read_only_ = value;
  if (widget_ != nullptr) static_cast<QPlainTextEdit*>(widget_)->setReadOnly(value);
}

void TMemo::SetWordWrap(bool value) {
  word_wrap_ = value;
  if (widget_ != nullptr)
    static_cast<QPlainTextEdit*>(widget_)->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth
                                                                 : QPlainTextEdit::NoWrap);
}

// A bar is either shown permanently or not at all; neither direction is left to appear on demand.
// ssNone turns both off.
void TMemo::SetScrollBars(TScrollStyle value) {
  scroll_bars_ = value;
  if (widget_ == nullptr) return;
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  e->setHorizontalScrollBarPolicy(value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
  e->setVerticalScrollBarPolicy(value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
}

void TMemo::Change() {
  if (on_change_ && !ComponentState().Contains(csLoading)) on_change_(this);
}

// --- TCheckBox

PLATFORM_CLASS_INFO(TCheckBox) {
  c.Property<&TCheckBox::allow_grayed_, &TCheckBox::SetAllowGrayed>("AllowGrayed").Default(0);
  c.Property<&TCheckBox::Checked, &TCheckBox::SetChecked>("Checked").Default(0);
  c.Property<&TCheckBox::State, &TCheckBox::SetState>("State").Default(cbUnchecked);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 97, 17);
  SetTabStop(true);
}

QWidget* TCheckBox::CreateWidget(QWidget* parent) {
  auto* b = new QCheckBox(ToQ(Caption()), parent);
  // Qt sends clicked for a user's action but not for setCheckState, so pushes from SetState do not
  // come back here. state_ is written directly because going through SetState would call Click by
  // itself, on top of the call below.
  QObject::connect(b, &QCheckBox::clicked, bridge_.get(), [this] {
    Guarded([this] {
      state_ = static_cast<TCheckBoxState>(static_cast<QCheckBox*>(widget_)->checkState() == Qt::Checked ? cbChecked
                                           : static_cast<QCheckBox*>(widget_)->checkState() == Qt::Unchecked
                                               ? cbUnchecked
                                               : cbGrayed);
      Click();
    });
  });
  return b;
}

void TCheckBox::InitWidget() {
  TWinControl::InitWidget();
  auto* b = static_cast<QCheckBox*>(widget_);
  b->setTristate(allow_grayed_);
  b->setCheckState(state_ == cbChecked ? Qt::Checked : state_ == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

TCheckBoxState TCheckBox::State() const { return state_; }

// A change made by code counts as a click, as one made by the user does, except during loading.
// Setting the present state does nothing, so it raises no click.
void TCheckBox::SetState(TCheckBoxState value) {
  if (value == state_) return;
  state_ = value;
  if (widget_ != nullptr)
    static_cast<QCheckBox*>(widget_)->setCheckState(value == cbChecked   ? Qt::Checked
                                                    : value == cbGrayed ? Qt::PartiallyChecked
                                                                        : Qt::Unchecked);
  if (!ComponentState().Contains(csLoading)) Click();
}

void TCheckBox::SetAllowGrayed(bool value) {
  allow_grayed_ = value;
  if (widget_ != nullptr) static_cast<QCheckBox*>(widget_)->setTristate(value);
}

void TCheckBox::TextChanged() {
  if (widget_ != nullptr) static_cast<QCheckBox*>(widget_)->setText(ToQ(Caption()));
}

// --- TRadioButton

PLATFORM_CLASS_INFO(TRadioButton) {
  c.Property<&TRadioButton::Checked, &TRadioButton::SetChecked>("Checked").Default(0);
}

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 113, 17); }

QWidget* TRadioButton::CreateWidget(QWidget* parent) {
  auto* b = new QRadioButton(ToQ(Caption()), parent);
  // SetChecked(true) calls Click itself, so the handler calls it directly just in the other case,
  // such as a click on a button that is already checked. Either path leads to one Click, not two.
  QObject::connect(b, &QRadioButton::clicked, bridge_.get(), [this] {
    Guarded([this] {
      if (static_cast<QRadioButton*>(widget_)->isChecked() && !checked_)
        SetChecked(true);
      else
        Click();
    });
  });
  return b;
}

void TRadioButton::InitWidget() {
  TWinControl::InitWidget();
  static_cast<QRadioButton*>(widget_)->setChecked(checked_);
  // Whether Tab stops at a button depends on its siblings, so a new widget has the policy of the
  // whole group worked out again.
  UpdateTabStops();
}

// Tab reaches a group at its checked button (every button while none is checked).
void TRadioButton::UpdateTabStops() {
  if (Parent() == nullptr) return;
  std::vector<TRadioButton*> group;
  bool any_checked = false;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (auto* r = dynamic_cast<TRadioButton*>(Parent()->Controls(i))) {
      group.push_back(r);
      any_checked = any_checked || r->checked_;
    }
  // The first loop has to see the whole group before any policy can be set. With three buttons and
  // the second checked, the second gets StrongFocus, which takes Tab and clicks, and the others
  // get ClickFocus. Buttons without a widget are passed over.
  for (TRadioButton* r : group)
    if (r->widget_ != nullptr) r->widget_->setFocusPolicy(!any_checked || r->checked_ ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TRadioButton::Checked() const { return checked_; }

// checked_ is stored before the siblings are touched, because each of them recomputes the tab
// stops and must find this button already checked. Unchecking returns early: it disturbs no
// sibling and raises no click, which also ends the recursion from the loop below.
void TRadioButton::SetChecked(bool value) {
  if (value == checked_) return;
  checked_ = value;
  if (widget_ != nullptr) {
    auto* b = static_cast<QRadioButton*>(widget_);
    // Unchecking needs the group's exclusiveness off for a moment.
    b->setAutoExclusive(false);
    b->setChecked(value);
    b->setAutoExclusive(true);
  }
  if (!value) {
    UpdateTabStops();
    return;
  }
  // The group is every radio button with the same parent. The widget's own exclusiveness was off
  // during setChecked and knows nothing of siblings that have no widget, so the others are
  // unchecked here.
  if (Parent() != nullptr)
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other != nullptr && other != this)
        other->SetChecked(false);
  UpdateTabStops();
  if (!ComponentState().Contains(csLoading)) Click();
}

void TRadioButton::TextChanged() {
  if (widget_ != nullptr) static_cast<QRadioButton*>(widget_)->setText(ToQ(Caption()));
}

// --- Combo boxes

PLATFORM_CLASS_INFO(TCustomComboBox) {
  c.Property<&TCustomComboBox::drop_down_count_, &TCustomComboBox::SetDropDownCount>("DropDownCount").Default(8);
  c.Property<&TCustomComboBox::Items, &TCustomComboBox::SetItems>("Items");
  c.Property<&TCustomComboBox::item_height_, &TCustomComboBox::SetItemHeight>("ItemHeight").Default(16);
  c.Property<&TCustomComboBox::on_draw_item_, &TCustomComboBox::on_draw_item_>("OnDrawItem");
  c.Property<&TCustomComboBox::ItemIndex, &TCustomComboBox::SetItemIndex>("ItemIndex").Default(-1);
  c.Property<&TCustomComboBox::Sorted, &TCustomComboBox::SetSorted>("Sorted").Default(0);
  c.Property<&TCustomComboBox::style_, &TCustomComboBox::SetStyle>("Style").Default(csDropDown);
  c.Property<&TCustomComboBox::Text, &TCustomComboBox::SetText>("Text", &kTypeTCaption);
  c.Property<&TCustomComboBox::on_change_, &TCustomComboBox::on_change_>("OnChange");
  c.Property<&TCustomComboBox::on_close_up_, &TCustomComboBox::on_close_up_>("OnCloseUp");
  c.Property<&TCustomComboBox::on_drop_down_, &TCustomComboBox::on_drop_down_>("OnDropDown");
}

namespace {

// Tells the styles whose items the control paints through PaintItem from those left to the
// toolkit.
bool OwnerDraw(TComboBoxStyle style) { return style == csOwnerDrawFixed || style == csOwnerDrawVariable; }

// The list items of an owner-drawn combo box, drawn by the control.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  // The parent object owns the delegate; the combo box control is just borrowed and has to outlive
  // it.
  OwnerDrawDelegate(TCustomComboBox* combo, QObject* parent) : QStyledItemDelegate(parent), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TOwnerDrawState state;
    if (option.state & QStyle::State_Selected) state.Include(odSelected);
    if (!(option.state & QStyle::State_Enabled)) state.Include(odDisabled);
    const QRect r = option.rect;
    Guarded([&] {
      // QRect's right() and bottom() are the last pixels inside, while TRect's edges lie one
      // beyond. A row at x = 0 and 100 wide has right() 99 and is passed on with Right 100.
      combo_->PaintItem(*painter, index.row(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, state);
    });
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The height of a row comes from ItemHeight and its width from the toolkit, so a new
    // ItemHeight counts the next time the list asks for sizes.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), combo_->ItemHeight());
  }

 private:
  TCustomComboBox* combo_;
};

// The toolkit's look, except that a box with a frame of its own places
// its edit where the box says.
class CustomFrameStyle : public QProxyStyle {
 public:
  explicit CustomFrameStyle(TCustomComboBox* combo) : combo_(combo) {}
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    // Just the edit field's place is replaced; the arrow, the frame and the list's place still
    // come from the underlying style. The combo box asks its style for this rectangle when it
    // positions its line edit.
    if (control == CC_ComboBox && part == SC_ComboBoxEditField) {
      const TRect r = combo_->EditRect();
      return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    }
    return QProxyStyle::subControlRect(control, option, part, widget);
  }

 private:
  TCustomComboBox* combo_;
};

// A combo box that reports its list opening and closing, lets an
// owner-drawn control draw its chosen item, and lets a box with a frame of
// its own draw that frame and size its list.
class ComboWidget : public QComboBox {
 public:
  ComboWidget(TCustomComboBox* combo, QWidget* parent, std::function<void(bool)> popup)
      : QComboBox(parent), combo_(combo), popup_(std::move(popup)) {
    if (combo_->CustomFrame()) {
      auto* style = new CustomFrameStyle(combo_);
      // setStyle does not take ownership of the style, so the widget is made its parent and
      // deletes it along with itself.
      style->setParent(this);
      setStyle(style);
    }
  }
  void showPopup() override {
    // Reported before the list is shown, so a drop-down handler can still fill or change the items
    // that are about to appear.
    popup_(true);
    QComboBox::showPopup();
    if (!combo_->CustomFrame()) return;
    QWidget* list = view()->window();
    int32_t width = list->width();
    int32_t height = list->height();
    // ListSize starts from the toolkit's size and may replace either number; the list is then
    // resized to the result.
    Guarded([&] { combo_->ListSize(width, height); });
    list->resize(width, height);
    // The height counts rows of ItemHeight and a one-pixel border round
    // them; the toolkit's rows may be taller and its list window has a
    // frame and margins of its own: it grows until those rows show whole.
    if (list->layout() != nullptr) list->layout()->activate();
    // At least 1, so that an ItemHeight of 0 cannot cause a division by zero in the next line.
    const int32_t item = std::max(combo_->ItemHeight(), 1);
    // With a height of 130 and ItemHeight 16, (130 - 2) / 16 gives 8 rows, or fewer if the list is
    // shorter. If the toolkit's rows are 20 high, needed is 160; a viewport 126 high is then 34
    // short, and the list grows from 130 to 164. A list with room to spare is not shrunk.
    const int rows = std::min(static_cast<int>(std::max(height - 2, 0) / item), count());
    int32_t needed = 0;
    for (int i = 0; i < rows; ++i) needed += view()->sizeHintForRow(i);
    const int32_t short_by = needed - view()->viewport()->height();
    if (short_by > 0) list->resize(width, height + short_by);
    update();
  }
  // The closing is reported after the list is hidden, so a close-up handler runs with the list
  // already gone. The repaint lets the box show its closed state.
  void hidePopup() override {
    QComboBox::hidePopup();
    popup_(false);
    update();
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QComboBox::enterEvent(event);
    combo_->SetMouseInControl(true);
  }
  void leaveEvent(QEvent* event) override {
    QComboBox::leaveEvent(event);
    combo_->SetMouseInControl(false);
  }
  void focusInEvent(QFocusEvent* event) override {
    QComboBox::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QComboBox::focusOutEvent(event);
    update();
  }
  // There are three ways to paint. A custom frame comes first and replaces all of the toolkit's
  // drawing, even for an owner-drawn style; a plain style is left to QComboBox; otherwise the
  // toolkit draws the empty box and the control draws the chosen item into it.
  void paintEvent(QPaintEvent* event) override {
    if (combo_->CustomFrame()) {
      QPainter painter(this);
      Guarded([&] { combo_->PaintCustomFrame(painter); });
      return;
    }
    if (!OwnerDraw(combo_->Style())) {
      QComboBox::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The text is taken out of the option so that the style has none to draw beneath the item
    // painted by the control.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0) return;
    const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // odComboBoxEdit marks the item as the one in the box, not a row of the list. PaintItem then
    // keeps the normal colours even though a focused box also carries odSelected.
    TOwnerDrawState state{odComboBoxEdit};
    if (hasFocus()) state.Include(odFocused).Include(odSelected);
    Guarded([&] {
      combo_->PaintItem(painter, currentIndex(), TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1}, state);
    });
  }

 private:
  TCustomComboBox* combo_;
  std::function<void(bool)> popup_;
};

}  // namespace

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TStringList>()), canvas_(std::make_unique<TControlCanvas>(this)) {
  items_->OnChange = TNotifyEvent::Bind<&TCustomComboBox::ItemsChanged>(this);
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TCustomComboBox::~TCustomComboBox() { items_->OnChange = nullptr; }

QWidget* TCustomComboBox::CreateWidget(QWidget* parent) {
  auto* b = new ComboWidget(this, parent, [this](bool open) {
    Guarded([&] {
      if (open && on_drop_down_) on_drop_down_(this);
      if (!open && on_close_up_) on_close_up_(this);
    });
  });
  // activated comes from a choice made by the user, not from setCurrentIndex, so setting ItemIndex
  // in code does not lead to Select.
  QObject::connect(b, &QComboBox::activated, bridge_.get(), [this](int index) {
    Guarded([&] {
      item_index_ = index;
      Select();
    });
  });
  QObject::connect(b, &QComboBox::editTextChanged, bridge_.get(), [this](const QString& text) {
    Guarded([&] {
      // The flag is set while ItemsChanged, SetItemIndex and SetText place text in the edit, so
      // that text is not taken for typing.
      if (updating_) return;
      text_ = FromQ(text);
      item_index_ = static_cast<QComboBox*>(widget_)->currentIndex();
      Change();
    });
  });
  return b;
}

void TCustomComboBox::InitWidget() {
  TWinControl::InitWidget();
  auto* b = static_cast<QComboBox*>(widget_);
  b->setEditable(style_ == csDropDown || style_ == csSimple);
  // Making the box editable gives it a new line edit, so the read-only state must be applied again
  // each time. In a style without an edit lineEdit() is null.
  if (b->lineEdit() != nullptr) b->lineEdit()->setReadOnly(edit_read_only_);
  b->setMaxVisibleItems(drop_down_count_);
  if (OwnerDraw(style_)) b->setItemDelegate(new OwnerDrawDelegate(this, b));
  // The list, the chosen index and any typed text reach the new widget through the same path as a
  // later change of the items.
  ItemsChanged(nullptr);
}

void TCustomComboBox::SetItemHeight(int32_t value) {
  item_height_ = value;
  if (widget_ != nullptr) widget_->update();
}

// Font and colours are set from the control before each item, so changes a handler made to the
// canvas while drawing one row do not carry over to those properties in the next. Highlight
// colours apply to selected rows of the list, not to the item in the box.
void TCustomComboBox::PaintItem(QPainter& painter, int32_t index, const TRect& rect, TOwnerDrawState state) {
  canvas_->Font()->Assign(Font());
  canvas_->Brush()->SetColor(state.Contains(odSelected) && !state.Contains(odComboBoxEdit) ? clHighlight : Color());
  canvas_->Font()->SetColor(state.Contains(odSelected) && !state.Contains(odComboBoxEdit) ? clHighlightText
                                                                                           : Font()->Color());
  canvas_->BeginControlPaint(&painter);
  // The destructor ends the canvas's use of the painter even if DrawItem leaves with an exception,
  // which a draw handler may throw. The painter belongs to the caller and is gone soon after.
  struct End {
    TControlCanvas& c;
    ~End() { c.EndControlPaint(); }
  } end{*canvas_};
  DrawItem(index, rect, state);
}

void TCustomComboBox::PaintCustomFrame(QPainter& painter) {
  canvas_->Font()->Assign(Font());
  canvas_->BeginControlPaint(&painter);
  struct End {
    TControlCanvas& c;
    ~End() { c.EndControlPaint(); }
  } end{*canvas_};
  PaintFrame();
}

void TCustomComboBox::SetMouseInControl(bool value) {
  if (mouse_in_control_ == value) return;
  mouse_in_control_ = value;
  if (widget_ != nullptr) widget_->update();
}

// In an editable box the focus usually sits in the line edit, a child of the widget, so
// descendants count as well as the widget itself.
bool TCustomComboBox::EditFocused() const {
  if (widget_ == nullptr) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == widget_ || widget_->isAncestorOf(focus));
}

// A handler takes over the whole item, background included. Otherwise the background is filled
// with the brush PaintItem chose and the text starts two pixels in; an index outside the list
// gives just the background.
void TCustomComboBox::DrawItem(int32_t index, const TRect& rect, TOwnerDrawState state) {
  if (on_draw_item_) {
    on_draw_item_(this, index, rect, state);
    return;
  }
  canvas_->FillRect(rect);
  if (index >= 0 && index < items_->Count()) canvas_->TextOut(rect.Left + 2, rect.Top, items_->Strings(index));
}

// Both values come from the widget while it exists, so they are saved before the base class
// destroys it.
void TCustomComboBox::DestroyWidget() {
  item_index_ = ItemIndex();
  text_ = Text();
  TWinControl::DestroyWidget();
}

// An index past the new end becomes -1; a smaller one stays and may now stand for a different
// string. The widget's list is then rebuilt in full from items_.
void TCustomComboBox::ItemsChanged(TObject*) {
  if (item_index_ >= items_->Count()) item_index_ = -1;
  if (widget_ == nullptr) return;
  auto* b = static_cast<QComboBox*>(widget_);
  updating_ = true;
  QSignalBlocker block(b);
  b->clear();
  for (int i = 0; i < items_->Count(); ++i) b->addItem(ToQ(items_->Strings(i)));
  // Qt picks the first item by itself when items are added to an empty box, so the index is set
  // explicitly afterwards, even when it is -1.
  b->setCurrentIndex(item_index_);
  // Clearing the list also emptied the edit. When no item is chosen, the text kept in text_ is put
  // back.
  if (b->isEditable() && item_index_ < 0) b->setEditText(ToQ(text_));
  updating_ = false;
}

int32_t TCustomComboBox::ItemIndex() const {
  if (widget_ != nullptr) return static_cast<QComboBox*>(widget_)->currentIndex();
  return item_index_;
}

void TCustomComboBox::SetItemIndex(int32_t value) {
  // With three items the valid values are -1, for none, to 2. Outside that range the call raises
  // an error, except during loading, when the value is ignored and the earlier index stays.
  if (value < -1 || value >= items_->Count()) {
    if (ComponentState().Contains(csLoading)) return;  // items may come later
    IndexError(value);
  }
  item_index_ = value;
  text_ = value >= 0 ? items_->Strings(value) : String();
  if (widget_ == nullptr) return;
  updating_ = true;
  QSignalBlocker block(widget_);
  static_cast<QComboBox*>(widget_)->setCurrentIndex(value);
  updating_ = false;
}

String TCustomComboBox::Text() const {
  if (widget_ != nullptr) return FromQ(static_cast<QComboBox*>(widget_)->currentText());
  return text_;
}

// The text and the index are kept in step: text equal to an item chooses that item, and other text
// gives -1. An editable box still shows such text, whereas a box that only picks from its list
// then shows nothing chosen. No Change is raised.
void TCustomComboBox::SetText(const String& value) {
  text_ = value;
  item_index_ = items_->IndexOf(value);
  if (widget_ == nullptr) return;
  auto* b = static_cast<QComboBox*>(widget_);
  updating_ = true;
  QSignalBlocker block(b);
  b->setCurrentIndex(item_index_);
  if (b->isEditable()) b->setEditText(ToQ(value));
  updating_ = false;
}

void TCustomComboBox::SetStyle(TComboBoxStyle value) {
  style_ = value;
  if (widget_ == nullptr) return;
  auto* b = static_cast<QComboBox*>(widget_);
  b->setEditable(value == csDropDown || value == csSimple);
  if (b->lineEdit() != nullptr) b->lineEdit()->setReadOnly(edit_read_only_);
  if (OwnerDraw(value)) b->setItemDelegate(new OwnerDrawDelegate(this, b));
}

void TCustomComboBox::SetEditReadOnly(bool value) {
  edit_read_only_ = value;
  if (widget_ == nullptr) return;
  if (QLineEdit* edit = static_cast<QComboBox*>(widget_)->lineEdit()) edit->setReadOnly(value);
}

// The list is shown in a popup window of its own, which can exist while closed, so its visibility
// is what tells.
bool TCustomComboBox::DroppedDown() const {
  if (widget_ == nullptr) return false;
  const QWidget* popup = static_cast<QComboBox*>(widget_)->view()->window();
  return popup != nullptr && popup->isVisible();
}

// Both calls are virtual and reach ComboWidget's versions, so opening or closing the list from
// code raises the same drop-down and close-up events as the user does.
void TCustomComboBox::SetDroppedDown(bool value) {
  auto* b = static_cast<QComboBox*>(Handle());
  if (value)
    b->showPopup();
  else
    b->hidePopup();
}

void TCustomComboBox::SetDropDownCount(int32_t value) {
  drop_down_count_ = value;
  if (widget_ != nullptr) static_cast<QComboBox*>(widget_)->setMaxVisibleItems(value);
}

// text_ is brought in line with the chosen item before any handler runs, and Change comes before
// Click.
void TCustomComboBox::Select() {
  text_ = item_index_ >= 0 && item_index_ < items_->Count() ? items_->Strings(item_index_) : String();
  Change();
  Click();
}

void TCustomComboBox::Change() {
  if (on_change_ && !ComponentState().Contains(csLoading)) on_change_(this);
}

PLATFORM_CLASS_INFO(TComboBox) {}

TComboBox::TComboBox(TComponent* owner) : TCustomComboBox(owner) {}

// --- List boxes

PLATFORM_CLASS_INFO(TCustomListBox) {
  c.Property<&TCustomListBox::Items, &TCustomListBox::SetItems>("Items");
  c.Property<&TCustomListBox::multi_select_, &TCustomListBox::SetMultiSelect>("MultiSelect").Default(0);
  c.Property<&TCustomListBox::Sorted, &TCustomListBox::SetSorted>("Sorted").Default(0);
}

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner), items_(std::make_unique<TStringList>()) {
  items_->OnChange = TNotifyEvent::Bind<&TCustomListBox::ItemsChanged>(this);
  SetBounds(0, 0, 121, 97);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TCustomListBox::~TCustomListBox() { items_->OnChange = nullptr; }

QWidget* TCustomListBox::CreateWidget(QWidget* parent) {
  auto* l = new QListWidget(parent);
  QObject::connect(l, &QListWidget::itemClicked, bridge_.get(), [this] { Guarded([this] { Click(); }); });
  return l;
}

void TCustomListBox::InitWidget() {
  TWinControl::InitWidget();
  ItemsChanged(nullptr);
}

// Index and selection live in the widget while there is one. They are copied out first, so
// ItemIndex and Selected can answer from the fields once it is gone.
void TCustomListBox::DestroyWidget() {
  item_index_ = ItemIndex();
  for (int i = 0; i < items_->Count(); ++i) selected_[static_cast<size_t>(i)] = Selected(i);
  TWinControl::DestroyWidget();
}

void TCustomListBox::ItemsChanged(TObject*) {
  // selected_ holds one flag per item. The index checks test against the item count and then index
  // this array, so both must have the same length. Any change to the items therefore also clears
  // the selection.
  selected_.assign(static_cast<size_t>(items_->Count()), false);
  if (item_index_ >= items_->Count()) item_index_ = -1;
  if (widget_ == nullptr) return;
  auto* l = static_cast<QListWidget*>(widget_);
  QSignalBlocker block(l);
  l->clear();
  l->setSelectionMode(multi_select_ ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  for (int i = 0; i < items_->Count(); ++i) l->addItem(ToQ(items_->Strings(i)));
  l->setCurrentRow(item_index_);
}

void TCustomListBox::CheckIndex(int32_t index) const {
  if (index < 0 || index >= items_->Count()) IndexError(index);
}

int32_t TCustomListBox::ItemIndex() const {
  if (widget_ != nullptr) return static_cast<QListWidget*>(widget_)->currentRow();
  return item_index_;
}

void TCustomListBox::SetItemIndex(int32_t value) {
  if (value != -1) CheckIndex(value);
  item_index_ = value;
  // In single selection the chosen row is the selected one, so its flag is set and the rest are
  // cleared. With multiple selection the stored flags are left as they are.
  if (!multi_select_ && value >= 0) {
    selected_.assign(selected_.size(), false);
    selected_[static_cast<size_t>(value)] = true;
  }
  if (widget_ == nullptr) return;
  QSignalBlocker block(widget_);
  static_cast<QListWidget*>(widget_)->setCurrentRow(value);
}

void TCustomListBox::SetMultiSelect(bool value) {
  multi_select_ = value;
  if (widget_ != nullptr)
    static_cast<QListWidget*>(widget_)->setSelectionMode(value ? QAbstractItemView::MultiSelection
                                                               : QAbstractItemView::SingleSelection);
}

bool TCustomListBox::Selected(int32_t index) const {
  CheckIndex(index);
  if (widget_ != nullptr) return static_cast<QListWidget*>(widget_)->item(index)->isSelected();
  return selected_[static_cast<size_t>(index)];
}

void TCustomListBox::SetSelected(int32_t index, bool value) {
  CheckIndex(index);
  // Selecting a row in single selection goes through SetItemIndex, which also releases the row
  // selected before.
  if (!multi_select_ && value) {
    SetItemIndex(index);
    return;
  }
  selected_[static_cast<size_t>(index)] = value;
  if (widget_ != nullptr) {
    QSignalBlocker block(widget_);
    static_cast<QListWidget*>(widget_)->item(index)->setSelected(value);
  }
}

// A count makes sense for multiple selection alone; a single-selection list answers -1. Otherwise
// each row is asked through Selected, which uses the widget if there is one.
int32_t TCustomListBox::SelCount() const {
  if (!multi_select_) return -1;
  int32_t n = 0;
  for (int i = 0; i < items_->Count(); ++i)
    if (Selected(i)) ++n;
  return n;
}

PLATFORM_CLASS_INFO(TListBox) {}

TListBox::TListBox(TComponent* owner) : TCustomListBox(owner) {}

// --- TScrollBar

PLATFORM_CLASS_INFO(TScrollBar) {
  c.Property<&TScrollBar::kind_, &TScrollBar::SetKind>("Kind").Default(sbHorizontal);
  c.Property<&TScrollBar::large_change_, &TScrollBar::SetLargeChange>("LargeChange").Default(1);
  c.Property<&TScrollBar::max_, &TScrollBar::SetMax>("Max").Default(100);
  c.Property<&TScrollBar::min_, &TScrollBar::SetMin>("Min").Default(0);
  c.Property<&TScrollBar::page_size_, &TScrollBar::SetPageSize>("PageSize").Default(0);
  c.Property<&TScrollBar::Position, &TScrollBar::SetPosition>("Position").Default(0);
  c.Property<&TScrollBar::small_change_, &TScrollBar::SetSmallChange>("SmallChange").Default(1);
  c.Property<&TScrollBar::on_change_, &TScrollBar::on_change_>("OnChange");
}

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 17);
  SetTabStop(true);
}

QWidget* TScrollBar::CreateWidget(QWidget* parent) {
  auto* s = new QScrollBar(kind_ == sbVertical ? Qt::Vertical : Qt::Horizontal, parent);
  QObject::connect(s, &QScrollBar::valueChanged, bridge_.get(), [this](int value) {
    Guarded([&] {
      // A value that position_ already holds is no news. For a new one the field is updated first,
      // so a change handler reads the new Position.
      if (value == position_) return;
      position_ = value;
      Change();
    });
  });
  // A click in the track moves by LargeChange; the toolkit's page step is
  // the thumb's size (PageSize).
  QObject::connect(s, &QAbstractSlider::actionTriggered, bridge_.get(), [this, s](int action) {
    if (action != QAbstractSlider::SliderPageStepAdd && action != QAbstractSlider::SliderPageStepSub) return;
    const int step = action == QAbstractSlider::SliderPageStepAdd ? large_change_ : -large_change_;
    // actionTriggered arrives before the slider takes its new value, so value() is still the old
    // one and the position set here replaces the toolkit's own step. With LargeChange 10 at value
    // 95 in a range up to 100, 105 is cut to 100.
    s->setSliderPosition(std::clamp(s->value() + step, s->minimum(), s->maximum()));
  });
  return s;
}

void TScrollBar::InitWidget() {
  TWinControl::InitWidget();
  ApplyRange();
}

// With Min 0, Max 100 and PageSize 10 the widget runs from 0 to 100 - 9 = 91; a PageSize of 0 or 1
// leaves 100. A page larger than the range leaves the single position Min. The range is set before
// the value because the widget limits a value to its current range, and signals are blocked so
// that this is not reported as scrolling.
void TScrollBar::ApplyRange() {
  if (widget_ == nullptr) return;
  auto* s = static_cast<QScrollBar*>(widget_);
  QSignalBlocker block(s);
  // The toolkit's maximum is the last position; ours includes the page.
  s->setRange(min_, std::max(min_, max_ - std::max(page_size_ - 1, 0)));
  // Without a page size the thumb is sized by LargeChange instead.
  s->setPageStep(page_size_ > 0 ? page_size_ : large_change_);
  s->setSingleStep(small_change_);
  s->setValue(position_);
}

void TScrollBar::SetKind(TScrollBarKind value) {
  kind_ = value;
  if (widget_ != nullptr) static_cast<QScrollBar*>(widget_)->setOrientation(value == sbVertical ? Qt::Vertical
                                                                                                : Qt::Horizontal);
}

int32_t TScrollBar::Position() const { return position_; }

// The range is checked before anything is stored, so a failed call leaves the old settings, and
// std::clamp needs min not above max. The position is pulled into the range: 80 with a new maximum
// of 50 becomes 50. ApplyRange is silent, so Change is called here, once, if the position really
// moved and loading is over.
void TScrollBar::SetParams(int32_t position, int32_t min, int32_t max) {
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  min_ = min;
  max_ = max;
  position = std::clamp(position, min, max);
  const bool changed = position != position_;
  position_ = position;
  ApplyRange();
  if (changed && !ComponentState().Contains(csLoading)) Change();
}

void TScrollBar::SetSmallChange(int32_t value) {
  small_change_ = value;
  if (widget_ != nullptr) static_cast<QScrollBar*>(widget_)->setSingleStep(value);
}

void TScrollBar::SetLargeChange(int32_t value) {
  large_change_ = value;
  // While a page size is set the widget's page step stands for the thumb and must stay. Track
  // clicks read large_change_ when they happen, so the new value counts for them in either case.
  if (widget_ != nullptr && page_size_ == 0) static_cast<QScrollBar*>(widget_)->setPageStep(value);
}

void TScrollBar::SetPageSize(int32_t value) {
  page_size_ = value;
  // The page size shifts the widget's last position, so the range is applied again with the other
  // values unchanged. Without a widget, InitWidget does it later.
  if (widget_ != nullptr) SetParams(position_, min_, max_);
}

void TScrollBar::Change() {
  if (on_change_) on_change_(this);
}

}  // namespace platform
