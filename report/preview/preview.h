// TqvxPreview: the control that shows a report's prepared pages: an outline
// tree or a thumbnail strip on the left, a splitter, and the page
// workspace. It owns zoom, the current page, navigation, search, printing,
// export, prepared-report files and the progress of a preparation run that
// happens while it is open (the first 50 pages are listed as they come;
// commands that need finished pages wait for the end of the run).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "report/model/preview_base.h"
#include "report/model/report_options.h"
#include "report/preview/preview_workspace.h"

namespace platform {
class TButton;
class TLabel;
class TPanel;
class TPopupMenu;
class TSplitter;
class TTreeView;
class TTreeNode;
}  // namespace platform

namespace report {

class TqvxPreviewForm;

enum TqvxPreviewTool : uint8_t { ptHand, ptZoom };

class TqvxPreview : public TqvxCustomPreview {
  PLATFORM_CLASS(TqvxPreview, TqvxCustomPreview)

 public:
  explicit TqvxPreview(platform::TComponent* owner);
  ~TqvxPreview() override;

  void Init() override;
  void Lock() override;
  void Unlock() override;
  // Unlocks without laying out or drawing again: nothing here raises.
  void ReleaseLock();
  // Prepares the report again, keeping the view position.
  void RefreshReport() override;
  void InternalOnProgressStart(TqvxReport* sender, TqvxProgressType progress_type, int progress) override;
  void InternalOnProgress(TqvxReport* sender, TqvxProgressType progress_type, int progress) override;
  void InternalOnProgressStop(TqvxReport* sender, TqvxProgressType progress_type, int progress) override;

  void First() { SetPageNo(1); }
  void Next() { SetPageNo(page_no_ + 1); }
  void Prior() { SetPageNo(page_no_ - 1); }
  void Last() { SetPageNo(PageCount()); }
  // Page (1-based) and a position below its top margin, in report pixels.
  void SetPosition(int page_n, int top);
  [[nodiscard]] int GetTopPosition();

  // These do nothing while a run is in progress.
  void Print();
  void Export(TqvxCustomExportFilter* filter);
  // With a save dialog (".qp3").
  void SaveToFile();
  void SaveToFile(const platform::String& file_name);
  void LoadFromFile();
  void LoadFromFile(const platform::String& file_name);
  // Designer commands: no designer is part of this system, so they end
  // without change.
  void Edit() {}
  // Hands the source pages to the designer; none is part of this system.
  void ShowTemplate() {}
  void AddPage();
  void DeletePage();
  void Clear();
  // Stops a run (the report's Terminated).
  void Cancel();

  // The page-settings dialog on the current page; OK changes that page,
  // or every page of the report and prepares it again.
  void PageSetupDlg();

  // Search: Find asks for the text with the search dialog; FindText
  // searches without it.
  void Find();
  void FindNext();
  bool FindText(const platform::String& search_string, bool from_top, bool is_case_sensitive);
  [[nodiscard]] bool FindTextFound() const;
  void FindTextClear();

  // The centred panel of long operations.
  void ShowMessage(const platform::String& s);
  void HideMessage();
  // Wheel: with `zoom` the zoom steps by 0.1 (not below 0.3), otherwise
  // the view scrolls 20 pixels per notch.
  void MouseWheelScroll(int delta, bool horz, bool zoom);
  // Key handling of the control (also reached from the workspace).
  void HandleKey(uint16_t& key, platform::TShiftState shift);

  [[nodiscard]] int PageCount() const;
  [[nodiscard]] int PageNo() const { return page_no_; }
  void SetPageNo(int value);
  [[nodiscard]] TqvxPreviewTool Tool() const { return tool_; }
  void SetTool(TqvxPreviewTool value) { tool_ = value; }
  [[nodiscard]] Extended Zoom() const { return zoom_; }
  // At least 0.25; sets zmDefault and lays the pages out again.
  void SetZoom(Extended value);
  [[nodiscard]] TqvxZoomMode ZoomMode() const { return zoom_mode_; }
  void SetZoomMode(TqvxZoomMode value);
  [[nodiscard]] bool Locked() const { return locked_; }
  [[nodiscard]] bool Running() const { return running_; }
  [[nodiscard]] bool OutlineVisible() const;
  void SetOutlineVisible(bool value);
  [[nodiscard]] int32_t OutlineWidth() const;
  void SetOutlineWidth(int32_t value);
  [[nodiscard]] bool ThumbnailVisible() const;
  void SetThumbnailVisible(bool value);
  [[nodiscard]] platform::TColor OutlineColor() const { return outline_color_; }
  void SetOutlineColor(platform::TColor value);
  [[nodiscard]] platform::TTreeView* OutlineTree() const { return outline_; }
  [[nodiscard]] platform::TSplitter* Splitter() const { return splitter_; }
  [[nodiscard]] TqvxPreviewWorkspace* Thumbnail() const { return thumbnail_; }
  [[nodiscard]] TqvxPreviewWorkspace* Workspace() const { return workspace_; }
  [[nodiscard]] platform::TPanel* MessagePanel() const { return message_panel_; }
  [[nodiscard]] platform::TLabel* MessageLabel() const { return message_label_; }

  // Called with the current page whenever it changes (and during a run).
  std::function<void(TqvxPreview* sender, int page_no)> OnPageChanged;

  // Resized by the program (as its window's layout follows the window), it
  // lays the pages out again as when the toolkit resizes it.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // Lays the pages out again at the zoom the mode asks for.
  void RebuildPageLayout();
  void RebuildOutlineTree();
  void NotifyPageChanged();

 protected:
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;
  void Resize() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  [[nodiscard]] TqvxPreviewForm* PreviewForm() const;
  [[nodiscard]] bool HasButton(TqvxPreviewButton button) const;
  void OutlineChange(platform::TObject* sender, platform::TTreeNode* node);
  void CollapseAllClick(platform::TObject* sender);
  void ExpandAllClick(platform::TObject* sender);
  void SplitterMoved(platform::TObject* sender);
  void CancelClick(platform::TObject* sender);
  void RunSearch(const platform::String& text, bool case_sensitive, bool from_top);
  void UpdatePanes();
  // RebuildPageLayout; with `changed_only` the workspace is repainted only
  // where what it shows changed (the pages of a run stay as drawn).
  void LayOutPages(bool changed_only);
  // After a zoom change: the page that was current stays current, with the
  // point `top` pixels below its top margin at the top of the view.
  void KeepViewPosition(int page, int top);
  // Shows the page kept when a final pass began again, once the view
  // reaches it.
  void ShowKeptPage();
  // Lets the prepared pages' hit test reach this control.
  void SetObjectOverHooks();

  // Cleared when the control goes: the prepared pages' hooks may outlive it.
  std::shared_ptr<TqvxPreview*> self_ = std::make_shared<TqvxPreview*>(this);

  bool allow_f3_ = false;
  // The report Init linked (its free notification clears this control).
  platform::TComponent* linked_report_ = nullptr;
  platform::TButton* cancel_button_ = nullptr;
  bool locked_ = false;
  platform::TLabel* message_label_ = nullptr;
  platform::TPanel* message_panel_ = nullptr;
  platform::TTreeView* outline_ = nullptr;
  platform::TColor outline_color_;
  platform::TPopupMenu* outline_popup_ = nullptr;
  // Page (1-based) and top of each outline node, by the node's Data - 1.
  std::vector<std::pair<int, int>> outline_positions_;
  int page_no_ = 1;
  // The last page a final pass of the run made (0-based; -1: none yet),
  // and the page and top shown when a final pass began again, shown again
  // once that pass has made the page (0: none waits).
  int final_pass_progress_ = -1;
  int kept_page_ = 0;
  int kept_top_ = 0;
  bool refreshing_ = false;
  bool running_ = false;
  platform::TSplitter* splitter_ = nullptr;
  TqvxPreviewWorkspace* thumbnail_ = nullptr;
  uint32_t tick_ = 0;
  TqvxPreviewTool tool_ = ptHand;
  TqvxPreviewWorkspace* workspace_ = nullptr;
  Extended zoom_ = 1;
  TqvxZoomMode zoom_mode_ = zmDefault;
};

}  // namespace report
