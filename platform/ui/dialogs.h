// Message boxes, input boxes and the standard file, colour and font
// dialogs. Every one is modal: it returns when the user has answered, while
// posted calls and timers keep running.
#pragma once

#include <functional>
#include <memory>

#include "platform/classes/component.h"
#include "platform/classes/set.h"
#include "platform/classes/string_list.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/ui/controls.h"

namespace platform {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
PLATFORM_TYPEINFO(TMsgDlgType);
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
PLATFORM_TYPEINFO(TMsgDlgBtn);
using TMsgDlgButtons = Set<TMsgDlgBtn>;
PLATFORM_TYPEINFO(TMsgDlgButtons);

// Answers message boxes in place of the user (a batch run with nobody at
// the screen): while set, MessageDlg and ShowMessage show no box and return
// what it answers (ShowMessage ignores the answer). Returns the old hook.
using TMessageBoxHook = std::function<TModalResult(const String& message, TMsgDlgType type)>;
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// A message box with the type's caption ("Warning", "Error",
// "Information", "Confirm", the application's title) and the buttons;
// returns the modal result of the button pressed (mrCancel when closed
// otherwise, or mrOk/mrNo where there is no Cancel button).
TModalResult MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int32_t help_context);
// A message box with the text and an OK button.
void ShowMessage(const String& message);
// A one-line input dialog; the entered text, or `default_text` when cancelled.
String InputBox(const String& caption, const String& prompt, const String& default_text);
// True when confirmed; `value` then holds the entered text, else it is unchanged.
bool InputQuery(const String& caption, const String& prompt, String& value);

class TCommonDialog : public TComponent {
  PLATFORM_CLASS(TCommonDialog, TComponent)

 public:
  explicit TCommonDialog(TComponent* owner);
  // Shows the dialog modally; true when the user confirmed.
  virtual bool Execute();
  [[nodiscard]] int32_t HelpContext() const { return help_context_; }

 private:
  int32_t help_context_ = 0;
};

enum TOpenOption : uint8_t {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
};
PLATFORM_TYPEINFO(TOpenOption);
using TOpenOptions = Set<TOpenOption>;
PLATFORM_TYPEINFO(TOpenOptions);

// The file dialog. Filter is "Text|*.txt|All|*" (description and pattern
// pairs, patterns separated by ";"); FilterIndex counts from 1.
class TOpenDialog : public TCommonDialog {
  PLATFORM_CLASS(TOpenDialog, TCommonDialog)

 public:
  explicit TOpenDialog(TComponent* owner);
  ~TOpenDialog() override;
  bool Execute() override;

  [[nodiscard]] const String& FileName() const { return file_name_; }
  void SetFileName(const String& value) { file_name_ = value; }
  [[nodiscard]] TStrings* Files() const { return files_.get(); }
  [[nodiscard]] const String& Filter() const { return filter_; }
  void SetFilter(const String& value) { filter_ = value; }
  [[nodiscard]] int32_t FilterIndex() const { return filter_index_; }
  void SetFilterIndex(int32_t value) { filter_index_ = value; }
  [[nodiscard]] const String& DefaultExt() const { return default_ext_; }
  void SetDefaultExt(const String& value) { default_ext_ = value; }
  [[nodiscard]] const String& InitialDir() const { return initial_dir_; }
  void SetInitialDir(const String& value) { initial_dir_ = value; }
  [[nodiscard]] const String& Title() const { return title_; }
  void SetTitle(const String& value) { title_ = value; }
  [[nodiscard]] TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions value) { options_ = value; }

 protected:
  // Whether the dialog saves (asks for a new file name).
  [[nodiscard]] virtual bool Saving() const { return false; }

 private:
  String file_name_;
  std::unique_ptr<TStringList> files_;
  String filter_;
  int32_t filter_index_ = 1;
  String default_ext_;
  String initial_dir_;
  String title_;
  TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
  PLATFORM_CLASS(TSaveDialog, TOpenDialog)

 public:
  explicit TSaveDialog(TComponent* owner);

 protected:
  [[nodiscard]] bool Saving() const override { return true; }
};

class TColorDialog : public TCommonDialog {
  PLATFORM_CLASS(TColorDialog, TCommonDialog)

 public:
  explicit TColorDialog(TComponent* owner);
  bool Execute() override;
  [[nodiscard]] TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }

 private:
  TColor color_ = clBlack;
};

class TFontDialog : public TCommonDialog {
  PLATFORM_CLASS(TFontDialog, TCommonDialog)

 public:
  explicit TFontDialog(TComponent* owner);
  ~TFontDialog() override;
  bool Execute() override;
  [[nodiscard]] TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value) { font_->Assign(value); }

 private:
  std::unique_ptr<TFont> font_;
};

}  // namespace platform
