// TqvxPreviewForm: the window a report is shown in when the caller links
// no preview control of its own: a tool bar (print, open, save, export,
// find, zoom, panes, navigation, close), a zoom box, a page box, a
// right-click menu mirroring the tool bar, full-screen mode and a status
// bar, around one preview control to which every command is forwarded.
// RegisterReportPreview installs it as the report's preview window.
#pragma once

#include <cstdint>
#include <map>

#include "platform/ui/forms.h"
#include "report/preview/preview.h"

namespace platform {
class TEdit;
class TMenuItem;
class TPopupMenu;
class TSpeedButton;
class TStatusBar;
class TToolBar;
class TToolButton;
}  // namespace platform

namespace report {

class TqvxCustomExportFilter;

class TqvxPreviewForm : public platform::TForm {
  PLATFORM_CLASS(TqvxPreviewForm, platform::TForm)

 public:
  explicit TqvxPreviewForm(platform::TComponent* owner);
  ~TqvxPreviewForm() override;

  // Takes the report's preview options: window state, zoom, buttons,
  // export menu, caption, right-click menu.
  void Init();
  // Status panel 1 (or 2 for a hint) shows `value`.
  void SetMessageText(const platform::String& value, bool is_hint);
  void SwitchToFullScreen();
  // Enables what needs finished pages when no run is in progress.
  void UpdateControls();
  // The zoom box shows the preview's zoom.
  void UpdateZoomText();
  // The outline and thumbnail buttons follow the panes.
  void PanesChanged();

  [[nodiscard]] bool FreeOnClose() const { return free_on_close_; }
  void SetFreeOnClose(bool value) { free_on_close_ = value; }
  [[nodiscard]] TqvxPreview* Preview() const { return preview_; }
  [[nodiscard]] TqvxReport* Report() const { return preview_->Report; }
  [[nodiscard]] bool FullScreen() const { return full_screen_; }

  [[nodiscard]] platform::TToolBar* ToolBar() const { return tool_bar_; }
  [[nodiscard]] platform::TStatusBar* StatusBar() const { return status_bar_; }
  [[nodiscard]] TqvxComboBox* ZoomCB() const { return zoom_cb_; }
  [[nodiscard]] platform::TEdit* PageE() const { return page_e_; }
  [[nodiscard]] platform::TSpeedButton* CancelB() const { return cancel_b_; }
  [[nodiscard]] platform::TPopupMenu* ExportPopup() const { return export_popup_; }
  [[nodiscard]] platform::TPopupMenu* RightMenu() const { return right_menu_; }
  // The tool buttons by name ("PrintB", "ExportB", ...).
  [[nodiscard]] platform::TToolButton* Button(const platform::String& name) const;

  // Command handlers, also run by tests as a click would.
  void PrintBClick(platform::TObject* sender);
  void OpenBClick(platform::TObject* sender);
  void SaveBClick(platform::TObject* sender);
  void PdfBClick(platform::TObject* sender);
  void EmailBClick(platform::TObject* sender);
  void FindBClick(platform::TObject* sender);
  void PageSettingsBClick(platform::TObject* sender);
  void ZoomPlusBClick(platform::TObject* sender);
  void ZoomMinusBClick(platform::TObject* sender);
  void ZoomCBClick(platform::TObject* sender);
  void FullScreenBtnClick(platform::TObject* sender);
  void OutlineBClick(platform::TObject* sender);
  void ThumbBClick(platform::TObject* sender);
  void FirstBClick(platform::TObject* sender);
  void PriorBClick(platform::TObject* sender);
  void NextBClick(platform::TObject* sender);
  void LastBClick(platform::TObject* sender);
  void PageEClick(platform::TObject* sender);
  void CancelBClick(platform::TObject* sender);
  void ExportMenuClick(platform::TObject* sender);
  // The right button on the edit button opens the hidden menu ("Show template").
  void DesignerBMouseUp(platform::TObject* sender, platform::TMouseButton button, platform::TShiftState shift,
                        int32_t x, int32_t y);
  void Showtemplate1Click(platform::TObject* sender);
  // Every drill-down group header of the report opened / closed, and the
  // report prepared again.
  void ExpandAllClick(platform::TObject* sender);
  void CollapseAllClick(platform::TObject* sender);
  [[nodiscard]] platform::TPopupMenu* HiddenMenu() const { return hidden_menu_; }
  [[nodiscard]] platform::TMenuItem* ExpandMI() const { return expand_mi_; }
  [[nodiscard]] platform::TMenuItem* CollapseMI() const { return collapse_mi_; }

 protected:
  // A modal preview minimised takes the program's main window down with it;
  // restored, or activated while that window is minimised, it restores it.
  void WindowStateChanged() override;
  void Activate() override;

 private:
  void FormCreate();
  platform::TToolButton* AddButton(const platform::String& name, int image, int caption_id, int hint_id,
                                   platform::TNotifyEvent handler);
  platform::TToolButton* AddSeparator(const platform::String& name);
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);
  void FormKeyPress(platform::TObject* sender, char16_t& key);
  void PageEKeyPress(platform::TObject* sender, char16_t& key);
  void FormMouseWheel(platform::TObject* sender, platform::TShiftState shift, int32_t wheel_delta,
                      platform::TPoint mouse_pos, bool& handled);
  void FormCloseQuery(platform::TObject* sender, bool& can_close);
  void FormClose(platform::TObject* sender, platform::TCloseAction& action);
  void FormResize(platform::TObject* sender);
  void PreviewPageChanged(TqvxPreview* sender, int page_no);
  void PreviewDblClick(platform::TObject* sender);
  void BuildRightMenu();
  // Some group header of the report drills down.
  [[nodiscard]] bool HasDrillDownGroups() const;
  void SetDrillDown(bool expand);

  bool free_on_close_ = false;
  TqvxPreview* preview_ = nullptr;
  platform::TFormBorderStyle old_border_style_ = platform::bsSizeable;
  platform::TWindowState old_state_ = platform::wsNormal;
  bool full_screen_ = false;
  // The window was minimised at its last state change.
  bool minimized_ = false;
  TqvxCustomExportFilter* pdf_export_ = nullptr;
  TqvxCustomExportFilter* email_export_ = nullptr;

  platform::TToolBar* tool_bar_ = nullptr;
  platform::TStatusBar* status_bar_ = nullptr;
  TqvxComboBox* zoom_cb_ = nullptr;
  TqvxTBPanel* zoom_panel_ = nullptr;
  TqvxTBPanel* page_panel_ = nullptr;
  platform::TEdit* page_e_ = nullptr;
  platform::TSpeedButton* cancel_b_ = nullptr;
  platform::TPopupMenu* export_popup_ = nullptr;
  platform::TPopupMenu* right_menu_ = nullptr;
  platform::TPopupMenu* hidden_menu_ = nullptr;
  platform::TMenuItem* expand_mi_ = nullptr;
  platform::TMenuItem* collapse_mi_ = nullptr;
  platform::TMenuItem* n1_ = nullptr;
  // The right-click menu item of each tool button.
  std::map<platform::TToolButton*, platform::TMenuItem*> menu_of_button_;
};

// Installs the preview window as the report's preview window and registers
// the window classes.
void RegisterReportPreview();

}  // namespace report
