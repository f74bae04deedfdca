// Message boxes, input boxes and the standard dialogs over the toolkit's own.
#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/core/sysstr.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// The names stand in the order of the enum's values. MessageDlg looks button names up by ordinal,
// so a value inserted in the enum needs its name at the same place here.
PLATFORM_ENUM_INFO(TMsgDlgType, "mtWarning", "mtError", "mtInformation", "mtConfirmation", "mtCustom")
PLATFORM_ENUM_INFO(TMsgDlgBtn, "mbYes", "mbNo", "mbOK", "mbCancel", "mbAbort", "mbRetry", "mbIgnore", "mbAll",
                   "mbNoToAll", "mbYesToAll", "mbHelp")
PLATFORM_SET_INFO(TMsgDlgButtons, TMsgDlgBtn)
PLATFORM_ENUM_INFO(TOpenOption, "ofReadOnly", "ofOverwritePrompt", "ofHideReadOnly", "ofNoChangeDir", "ofShowHelp",
                   "ofNoValidate", "ofAllowMultiSelect", "ofExtensionDifferent", "ofPathMustExist",
                   "ofFileMustExist", "ofCreatePrompt", "ofShareAware", "ofNoReadOnlyReturn", "ofNoTestFileCreate",
                   "ofNoNetworkButton", "ofNoLongNames", "ofOldStyleDialog", "ofNoDereferenceLinks",
                   "ofEnableIncludeNotify", "ofEnableSizing")
PLATFORM_SET_INFO(TOpenOptions, TOpenOption)

namespace {

// Buttons in the order of TMsgDlgBtn, with their captions and modal results.
struct ButtonInfo {
  // The ampersand marks the letter that works as the keyboard shortcut.
  const char16_t* caption;
  TModalResult result;
  // Qt places buttons by role in the platform's own order, so the order in which they are added
  // doesn't fix where they appear.
  QMessageBox::ButtonRole role;
};
// Indexed directly by TMsgDlgBtn, so the rows must follow the enum without gaps.
constexpr ButtonInfo kButtons[] = {
    {u"&Yes", mrYes, QMessageBox::YesRole},         {u"&No", mrNo, QMessageBox::NoRole},
    {u"OK", mrOk, QMessageBox::AcceptRole},         {u"Cancel", mrCancel, QMessageBox::RejectRole},
    {u"&Abort", mrAbort, QMessageBox::RejectRole},  {u"&Retry", mrRetry, QMessageBox::AcceptRole},
    {u"&Ignore", mrIgnore, QMessageBox::AcceptRole}, {u"&All", mrAll, QMessageBox::YesRole},
    {u"N&o to All", mrNoToAll, QMessageBox::NoRole}, {u"Yes to &All", mrYesToAll, QMessageBox::YesRole},
    {u"&Help", mrNone, QMessageBox::HelpRole},
};

// Indexed by TMsgDlgType. The null entry for mtCustom makes MessageDlg use the application's
// title.
constexpr const char16_t* kCaptions[] = {u"Warning", u"Error", u"Information", u"Confirm", nullptr};

// The modal widget comes first, so that a box opened from a modal dialog belongs to that dialog.
// The result is null when the program has no active window, and the box then has no parent.
QWidget* ActiveWindow() { return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow(); }

// A box must not open beneath a window of the program that stays on top
// (the splash while the program starts): it stays on top itself while one
// shows, and the window manager puts the newer of the two above.
void KeepAboveOwnTopMost(QWidget& box) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != &box && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
      // Has to happen before exec, because changing window flags hides a widget that is already
      // showing.
      box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
      return;
    }
  }
}

TMessageBoxHook& MessageBoxHook() {
  // Made on first use, so a hook can be installed before this file's own globals would have been
  // initialised.
  static TMessageBoxHook hook;
  return hook;
}

}  // namespace

// Returns the hook that was in place, so the caller can put it back later; an empty hook brings
// the real boxes back.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) { return std::exchange(MessageBoxHook(), std::move(hook)); }

TModalResult MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int32_t) {
  // The hook is asked before the toolkit is started, so an answer from it needs no display. It
  // gets the message and type but not the buttons, and its result is returned unchecked.
  if (MessageBoxHook()) return MessageBoxHook()(message, type);
  Application().Initialize();
  QMessageBox box(ActiveWindow());
  const char16_t* caption = kCaptions[type];
  box.setWindowTitle(ToQ(caption != nullptr ? String(caption) : Application().Title()));
  box.setText(ToQ(LFLineBreaks(message)));
  switch (type) {
    case mtWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case mtError:
      box.setIcon(QMessageBox::Critical);
      break;
    case mtInformation:
      box.setIcon(QMessageBox::Information);
      break;
    case mtConfirmation:
      box.setIcon(QMessageBox::Question);
      break;
    // mtCustom gets no icon.
    default:
      break;
  }
  // Qt would add an OK button of its own to a box without any, and that button would be missing
  // from the list compared after exec.
  if (buttons.ToInt() == 0) buttons.Include(mbOK);
  std::vector<std::pair<QAbstractButton*, TModalResult>> made;
  // The bound relies on mbHelp being the last value of TMsgDlgBtn.
  for (int i = 0; i <= mbHelp; ++i) {
    const auto b = static_cast<TMsgDlgBtn>(i);
    if (!buttons.Contains(b)) continue;
    QPushButton* button = box.addButton(ToQ(kButtons[i].caption), kButtons[i].role);
    // The object name, such as "mbYes", identifies the button independently of its caption. The
    // null pointer is never read; its type alone selects the enum's type information.
    button->setObjectName(ToQ(GetEnumName(PlatformTypeInfo(static_cast<const TMsgDlgBtn*>(nullptr)), i)));
    made.emplace_back(button, kButtons[i].result);
  }
  // Closing the box otherwise answers Cancel, else No, else OK.
  TModalResult fallback = buttons.Contains(mbCancel) ? mrCancel : buttons.Contains(mbNo) ? mrNo : mrOk;
  KeepAboveOwnTopMost(box);
  box.exec();
  // What exec returns says little for buttons added by role, so the clicked button is matched by
  // pointer instead.
  for (const auto& [button, result] : made)
    if (box.clickedButton() == button) return result;
  // Reached only when clickedButton is none of the buttons added above.
  return fallback;
}

void ShowMessage(const String& message) {
  if (MessageBoxHook()) {
    // The message goes out as mtCustom, and the hook's answer is dropped since there is nothing to
    // choose.
    MessageBoxHook()(message, mtCustom);
    return;
  }
  Application().Initialize();
  QMessageBox box(ActiveWindow());
  box.setWindowTitle(ToQ(Application().Title()));
  box.setText(ToQ(LFLineBreaks(message)));
  box.addButton(QMessageBox::Ok)->setObjectName(QStringLiteral("mbOK"));
  KeepAboveOwnTopMost(box);
  box.exec();
}

String InputBox(const String& caption, const String& prompt, const String& default_text) {
  String value = default_text;
  // The result can be ignored because a cancelled query leaves value alone, so the default text
  // comes back. The caller can't tell that from accepting the default unchanged.
  InputQuery(caption, prompt, value);
  return value;
}

// Writes to value only when the dialog is accepted, and the accepted text may be empty. The
// message box hook isn't asked here, so the dialog shows even with a hook installed.
bool InputQuery(const String& caption, const String& prompt, String& value) {
  Application().Initialize();
  QInputDialog dialog(ActiveWindow());
  dialog.setWindowTitle(ToQ(caption));
  dialog.setLabelText(ToQ(prompt));
  dialog.setTextValue(ToQ(value));
  KeepAboveOwnTopMost(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = FromQ(dialog.textValue());
  return true;
}

// --- Common dialogs

PLATFORM_CLASS_INFO(TCommonDialog) {
  c.Property<&TCommonDialog::help_context_, &TCommonDialog::help_context_>("HelpContext").Default(0);
}

TCommonDialog::TCommonDialog(TComponent* owner) : TComponent(owner) {}

// The base has nothing to show and answers as a cancelled dialog does; the dialogs below override
// it.
bool TCommonDialog::Execute() { return false; }

PLATFORM_CLASS_INFO(TOpenDialog) {
  c.Property<&TOpenDialog::default_ext_, &TOpenDialog::SetDefaultExt>("DefaultExt");
  c.Property<&TOpenDialog::file_name_, &TOpenDialog::SetFileName>("FileName");
  c.Property<&TOpenDialog::filter_, &TOpenDialog::SetFilter>("Filter");
  c.Property<&TOpenDialog::filter_index_, &TOpenDialog::SetFilterIndex>("FilterIndex").Default(1);
  c.Property<&TOpenDialog::initial_dir_, &TOpenDialog::SetInitialDir>("InitialDir");
  c.Property<&TOpenDialog::options_, &TOpenDialog::SetOptions>("Options");
  c.Property<&TOpenDialog::title_, &TOpenDialog::SetTitle>("Title");
}

TOpenDialog::TOpenDialog(TComponent* owner) : TCommonDialog(owner), files_(std::make_unique<TStringList>()) {}
TOpenDialog::~TOpenDialog() = default;

// Serves both opening and saving, with Saving() choosing between them. FileName, the file list and
// FilterIndex are written only after acceptance, so cancelling keeps the previous choice.
bool TOpenDialog::Execute() {
  Application().Initialize();
  QFileDialog dialog(ActiveWindow(), ToQ(title_), ToQ(initial_dir_));
  dialog.setAcceptMode(Saving() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (Saving())
    dialog.setFileMode(QFileDialog::AnyFile);
  else
    dialog.setFileMode(options_.Contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // Without ofFileMustExist an open dialog also takes a typed name that doesn't exist yet.
  // Multiple selection keeps ExistingFiles, as AnyFile would allow just one name.
  if (!Saving() && !options_.Contains(ofFileMustExist) && !options_.Contains(ofAllowMultiSelect))
    dialog.setFileMode(QFileDialog::AnyFile);
  // Qt asks before overwriting by default, so the question has to be switched off when the option
  // is absent.
  if (!options_.Contains(ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!default_ext_.empty()) dialog.setDefaultSuffix(ToQ(default_ext_));
  // "Text|*.txt;*.log|All|*" becomes "Text (*.txt *.log)" and "All (*)".
  QStringList filters;
  const QStringList parts = ToQ(filter_).split(QLatin1Char('|'));
  // Takes the parts in pairs and drops a last description without a pattern: "Text|*.txt|All"
  // gives one filter. An empty filter splits into a single part and gives none.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QLatin1Char(')');
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1, so 2 selects filters[1]. A value out of range leaves Qt's own
    // initial filter.
    if (filter_index_ >= 1 && filter_index_ <= filters.size()) dialog.selectNameFilter(filters[filter_index_ - 1]);
  }
  if (!file_name_.empty()) dialog.selectFile(ToQ(file_name_));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  files_->Clear();
  for (const QString& f : chosen) files_->Add(FromQ(f));
  // With several files chosen, FileName is the first of them and the list holds them all.
  file_name_ = chosen.isEmpty() ? String() : FromQ(chosen.first());
  // Back to counting from 1: the second filter has index 1 and gives 2. A filter not found gives
  // -1 + 1 = 0, which the next line turns into 1.
  filter_index_ = static_cast<int32_t>(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (filter_index_ == 0) filter_index_ = 1;
  return true;
}

PLATFORM_CLASS_INFO(TSaveDialog) {}

TSaveDialog::TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

PLATFORM_CLASS_INFO(TColorDialog) {
  c.Property<&TColorDialog::color_, &TColorDialog::SetColor>("Color", &kTypeTColor).Default(clBlack);
}

TColorDialog::TColorDialog(TComponent* owner) : TCommonDialog(owner) {}

bool TColorDialog::Execute() {
  Application().Initialize();
  QColorDialog dialog(ToQColor(color_), ActiveWindow());
  // Cancelling leaves color_ as it was, whatever was picked in the dialog meanwhile.
  if (dialog.exec() != QDialog::Accepted) return false;
  color_ = FromQColor(dialog.currentColor());
  return true;
}

PLATFORM_CLASS_INFO(TFontDialog) { c.Property<&TFontDialog::Font, &TFontDialog::SetFont>("Font"); }

TFontDialog::TFontDialog(TComponent* owner) : TCommonDialog(owner), font_(std::make_unique<TFont>()) {}
TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
  Application().Initialize();
  QFontDialog dialog(ToQFont(*font_), ActiveWindow());
  if (dialog.exec() != QDialog::Accepted) return false;
  const QFont f = dialog.currentFont();
  // Starts from the current data, so that whatever the dialog doesn't set below keeps its value.
  TFontData data = font_->Data();
  data.Name = FromQ(f.family());
  // A negative Height is the character height in pixels. Qt reports pixelSize as -1 for a font
  // sized in points, which is then converted at 96 dots per inch: 10 pt gives 13.33 + 0.5, cut to
  // 13, so -13; 12 pt gives -16.
  data.Height = f.pixelSize() > 0 ? -f.pixelSize() : -static_cast<int32_t>(f.pointSizeF() * 96 / 72 + 0.5);
  // Built from an empty set, so a style the user switched off disappears instead of being carried
  // over from the old font.
  TFontStyles style;
  if (f.bold()) style.Include(fsBold);
  if (f.italic()) style.Include(fsItalic);
  if (f.underline()) style.Include(fsUnderline);
  if (f.strikeOut()) style.Include(fsStrikeOut);
  data.Style = style;
  font_->SetData(data);
  return true;
}

}  // namespace platform
