// The preview control.
#include "report/preview/preview.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/classes/system_services.h"
#include "platform/core/scope_exit.h"
#include "platform/core/path_str.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "report/model/report.h"
#include "report/engine/preview_pages.h"
#include "report/model/page.h"
#include "report/model/resources.h"
#include "report/preview/preview_form.h"
#include "report/preview/report_dialogs.h"

namespace report {

using namespace platform;

PLATFORM_CLASS_INFO(TqvxPreview) {}

namespace {

// Compared with the 0-based progress of a final pass, so progress 0 to 49 adds a page to the
// workspace as it is made. Later pages are listed at the latest when InternalOnProgressStop lays
// everything out.
constexpr int kListedDuringRun = 50;
constexpr int32_t kLayoutMargin = 26;
constexpr Extended kMinZoom = 0.25L;
// Zooms above this, typed or stored, are taken as this (1000%).
constexpr Extended kMaxZoom = 10.0L;
// The wheel stops a little above the limit for typed zooms: a notch down from 0.35 gives 0.3, not
// 0.25.
constexpr Extended kMinWheelZoom = 0.3L;
constexpr Extended kThumbnailZoom = 0.1L;
constexpr uint16_t kKeyF3 = 114;
constexpr int kCollapseAllText = 601;
constexpr int kExpandAllText = 600;

// A zoom within the limits; not a number is 100%.
Extended LimitedZoom(Extended value) { return std::isnan(value) ? 1.0L : std::clamp(value, kMinZoom, kMaxZoom); }

}  // namespace

// Each child has this control as its owner, which is why the destructor deletes none of them. The
// outline starts as the visible left pane and the thumbnail strip starts hidden, since the two
// share one place.
TqvxPreview::TqvxPreview(TComponent* owner) : TqvxCustomPreview(owner), outline_color_(clWindow) {
  outline_popup_ = new TPopupMenu(this);
  outline_popup_->SetImages(qvxSharedResources().PreviewButtonImages());
  auto* collapse = new TMenuItem(this);
  collapse->SetCaption(qvxResourceTextById(kCollapseAllText));
  collapse->SetImageIndex(13);
  collapse->on_click_ = TNotifyEvent::Bind<&TqvxPreview::CollapseAllClick>(this);
  outline_popup_->Items()->Add(collapse);
  auto* expand = new TMenuItem(this);
  expand->SetCaption(qvxResourceTextById(kExpandAllText));
  expand->SetImageIndex(14);
  expand->on_click_ = TNotifyEvent::Bind<&TqvxPreview::ExpandAllClick>(this);
  outline_popup_->Items()->Add(expand);

  outline_ = new TTreeView(this);
  outline_->SetParent(this);
  outline_->SetAlign(alLeft);
  outline_->SetPopupMenu(outline_popup_);
  outline_->on_change_ = Event<void(TObject*, TTreeNode*)>::Bind<&TqvxPreview::OutlineChange>(this);

  thumbnail_ = new TqvxPreviewWorkspace(this);
  thumbnail_->SetParent(this);
  thumbnail_->SetAlign(alLeft);
  thumbnail_->SetVisible(false);
  thumbnail_->SetZoom(kThumbnailZoom);
  thumbnail_->SetIsThumbnail(true);
  thumbnail_->SetPreview(this);

  splitter_ = new TSplitter(this);
  splitter_->SetParent(this);
  splitter_->SetAlign(alLeft);
  // The left edge lies just past the outline, so that of the left-aligned controls the splitter
  // comes after the outline and not before it.
  splitter_->SetBounds(outline_->Width() + 1, 0, 4, Height());
  splitter_->on_moved_ = TNotifyEvent::Bind<&TqvxPreview::SplitterMoved>(this);

  workspace_ = new TqvxPreviewWorkspace(this);
  workspace_->SetParent(this);
  workspace_->SetAlign(alClient);
  workspace_->SetPreview(this);

  message_panel_ = new TPanel(this);
  message_panel_->SetParent(this);
  message_panel_->SetVisible(false);
  message_panel_->SetBounds(0, 0, 0, 0);
  message_label_ = new TLabel(this);
  message_label_->SetParent(message_panel_);
  message_label_->SetAutoSize(false);
  message_label_->SetAlignment(taCenter);
  message_label_->SetBounds(4, 20, 255, 20);
  cancel_button_ = new TButton(this);
  cancel_button_->SetParent(message_panel_);
  cancel_button_->SetBounds(92, 44, 75, 25);
  cancel_button_->SetCaption(qvxSharedResources().Get(u"clCancel"));
  cancel_button_->SetVisible(false);
  cancel_button_->on_click_ = TNotifyEvent::Bind<&TqvxPreview::CancelClick>(this);

  UseReportHints = true;
  SetTabStop(true);
  // This runs the SetBounds of this class and may go on to LayOutPages, so it has to come after
  // the children are made.
  SetBounds(Left(), Top(), 100, 100);
  UpdatePanes();
}

// The shared cell is emptied before anything else: from then on each hook left in the prepared
// pages finds null and does nothing. The report's own link is cut only if it still points here, so
// a report that has since been given another preview keeps it.
TqvxPreview::~TqvxPreview() {
  *self_ = nullptr;
  // Unlinked first, so that the report's goodbye finds nothing to clear.
  TqvxReport* report = Report;
  linked_report_ = nullptr;
  Report = nullptr;
  PreviewPages = nullptr;
  if (report != nullptr && report->Preview() == this) report->SetPreview(nullptr);
}

// Null when the control sits on some other owner; the callers test for that, so the control also
// works outside the preview form.
TqvxPreviewForm* TqvxPreview::PreviewForm() const { return dynamic_cast<TqvxPreviewForm*>(Owner()); }

// Without a report no button counts as present, which also turns off the keyboard commands that
// HandleKey ties to them.
bool TqvxPreview::HasButton(TqvxPreviewButton button) const {
  return Report != nullptr && Report->PreviewOptions()->Buttons.Contains(button);
}

int TqvxPreview::PageCount() const { return PreviewPages != nullptr ? PreviewPages->Count() : 0; }

void TqvxPreview::Notification(TComponent* component, TOperation operation) {
  TqvxCustomPreview::Notification(component, operation);
  // The report may have unlinked itself before it goes: the one this
  // control was initialised with counts.
  if (operation != opRemove || component == nullptr || (component != Report && component != linked_report_)) return;
  // The pointers are dropped before the view is emptied, so that nothing below reaches the report
  // or its pages while they go.
  linked_report_ = nullptr;
  Report = nullptr;
  PreviewPages = nullptr;
  workspace_->SetPreviewPages(nullptr);
  thumbnail_->SetPreviewPages(nullptr);
  // Nothing of its pages stays on screen.
  running_ = false;
  // Clear returns at once during a run, which is why running_ is reset first. With PreviewPages
  // already null it leaves the pages object alone and empties just the page lists, the outline and
  // the scroll ranges.
  Clear();
}

// Every hook captures a copy of the shared cell and not `this`. The cell lives as long as any hook
// does, so testing *self is valid even after the control is destroyed. A new hook must follow the
// same pattern.
void TqvxPreview::SetObjectOverHooks() {
  auto* pages = dynamic_cast<TqvxPreviewPages*>(PreviewPages);
  if (pages == nullptr) return;
  TqvxObjectOverHooks& hooks = pages->ObjectOverHooks;
  const std::shared_ptr<TqvxPreview*> self = self_;
  hooks.SetStatus = [self](const String& text, bool is_hint) {
    if (*self != nullptr && (*self)->Report != nullptr) (*self)->Report->SetProgressMessage(text, is_hint);
  };
  hooks.SetHint = [self](const String& hint, bool show) {
    if (*self == nullptr) return;
    (*self)->workspace_->SetHint(hint);
    (*self)->workspace_->SetShowHint(show);
  };
  hooks.UseReportHints = [self] { return *self != nullptr && (*self)->UseReportHints; };
  hooks.GoToPage = [self](int page_no) {
    if (*self != nullptr) (*self)->SetPageNo(page_no);
  };
  hooks.SetPosition = [self](int page_no, int top) {
    if (*self != nullptr) (*self)->SetPosition(page_no, top);
  };
  // The last two values change places on the way: the hook gets double_click before modified,
  // DoPreviewClick takes modified before double_click. Both are bool, so a mix-up would compile.
  hooks.PreviewClick = [self](TqvxView* view, TMouseButton button, TShiftState shift, bool double_click,
                              bool& modified) {
    if (*self != nullptr && (*self)->Report != nullptr)
      (*self)->Report->DoPreviewClick(view, button, shift, modified, double_click);
  };
  hooks.MouseOverObject = [self](TqvxView* view) {
    if (*self != nullptr && (*self)->Report != nullptr && (*self)->Report->OnMouseOverObject)
      (*self)->Report->OnMouseOverObject(view);
  };
  hooks.Invalidate = [self] {
    if (*self != nullptr) (*self)->workspace_->Invalidate();
  };
  hooks.RefreshReport = [self] {
    if (*self != nullptr) (*self)->RefreshReport();
  };
}

// Expects Report and PreviewPages to be set already. The workspaces get the pages before anything
// is laid out, and the options are applied before the final layout, which then works with the
// stored pane, zoom mode and zoom.
void TqvxPreview::Init() {
  SetObjectOverHooks();
  workspace_->SetPreviewPages(PreviewPages);
  thumbnail_->SetPreviewPages(PreviewPages);
  if (Report != nullptr) Report->FreeNotification(this);
  linked_report_ = Report;
  TqvxSearchState& search = qvxSearchState();
  search.Found = false;
  search.LastHit = -1;
  workspace_->SetLastFoundPage(0);
  allow_f3_ = false;
  if (Report != nullptr) {
    const TqvxPreviewOptions* options = Report->PreviewOptions();
    SetOutlineWidth(options->OutlineWidth);
    SetOutlineVisible(options->OutlineVisible);
    // Each pane setter hides the other pane when it shows its own, so if the options ask for both,
    // the thumbnail strip wins by being set last.
    SetThumbnailVisible(options->ThumbnailVisible);
    // Mode and zoom are stored directly: SetZoom would turn the mode into zmDefault. For the
    // whole-page and page-width modes the layout below replaces zoom_ with the fitted value.
    zoom_mode_ = options->ZoomMode;
    // A stored zoom has the limits of a typed one.
    zoom_ = LimitedZoom(options->Zoom);
  }
  RebuildPageLayout();
  RebuildOutlineTree();
  First();
}

// While locked_ is set, LayOutPages and KeepViewPosition return at once. The commands here lock,
// do their work in a block that ends with ReleaseLock, and call Unlock after it. An exception thus
// still lifts the lock but skips the new layout.
void TqvxPreview::Lock() {
  locked_ = true;
  workspace_->SetLocked(true);
  thumbnail_->SetLocked(true);
}

void TqvxPreview::ReleaseLock() {
  HideMessage();
  locked_ = false;
  workspace_->SetLocked(false);
  thumbnail_->SetLocked(false);
  workspace_->Invalidate();
  thumbnail_->Invalidate();
}

// The commands call this after ReleaseLock has already run; doing it twice only sets the same
// flags again. The lock must be off before RebuildPageLayout, which does nothing while it is on.
void TqvxPreview::Unlock() {
  ReleaseLock();
  RebuildPageLayout();
  workspace_->DrawPages(false);
  thumbnail_->DrawPages(false);
}

void TqvxPreview::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Compared before the base class stores the new size; afterwards the two would be equal. A move
  // without a change of size needs no new layout.
  const bool resized = width != Width() || height != Height();
  TqvxCustomPreview::SetBounds(left, top, width, height);
  if (resized) Resize();
}

void TqvxPreview::Resize() {
  TqvxCustomPreview::Resize();
  RebuildPageLayout();
}

void TqvxPreview::SplitterMoved(TObject*) { RebuildPageLayout(); }

void TqvxPreview::RebuildPageLayout() { LayOutPages(false); }

// Rebuilds both page lists from the prepared pages: it settles the zoom, lists the pages, computes
// their bounds, then the scroll ranges, and draws last. Each step uses the result of the one
// before. Without pages it leaves the old lists alone, so Clear has to empty them itself.
void TqvxPreview::LayOutPages(bool changed_only) {
  if (locked_ || PageCount() == 0) return;
  // A new layout ends the F3 search: FindNext does nothing until Find or FindText has run again.
  allow_f3_ = false;
  workspace_->SetEMFImagePage(-1);
  // page_no_ is 0 when it was set while there were no pages, and may be past the end after pages
  // were removed, so it is clamped before it becomes an index.
  const int current = std::clamp(page_no_, 1, PageCount()) - 1;
  const TPoint size = PreviewPages->PageSizeAt(current);
  // A page without height gives no zoom to compute; the division below relies on this test.
  if (size.Y == 0) return;
  const int32_t layout_width = workspace_->Width() - kScrollBarSize - kLayoutMargin;
  // The smaller ratio wins. With 1000 pixels of height left, 600 of width and a page of 800 by
  // 1100, the ratios are about 0.91 and 0.75, so the zoom is 0.75 and the width decides. The
  // limits of LimitedZoom are not applied to a fitted zoom.
  if (zoom_mode_ == zmWholePage) {
    // The page fits the workspace both ways (an open outline or thumbnail
    // pane leaves it narrower than the control).
    zoom_ = std::min(static_cast<Extended>(workspace_->Height() - kLayoutMargin) / size.Y,
                     static_cast<Extended>(layout_width) / size.X);
  } else if (zoom_mode_ == zmPageWidth) {
    zoom_ = static_cast<Extended>(layout_width) / size.X;
  }
  workspace_->SetZoom(zoom_);
  thumbnail_->SetZoom(kThumbnailZoom);
  workspace_->ClearPageList();
  thumbnail_->ClearPageList();
  for (int i = 0; i < PageCount(); ++i) {
    const TPoint page = PreviewPages->PageSizeAt(i);
    workspace_->AddPage(page.X, page.Y);
    // During a run the thumbnail list stays empty; InternalOnProgressStop resets running_ before
    // its layout so that the strip is filled then.
    if (!running_) thumbnail_->AddPage(page.X, page.Y);
  }
  workspace_->CalcPageBounds(layout_width);
  if (!running_) thumbnail_->CalcPageBounds(thumbnail_->Width() - kScrollBarSize - kLayoutMargin);
  for (TqvxPreviewWorkspace* w : {workspace_, thumbnail_}) {
    w->UpdateScrollRanges();
    // The old positions are set again so that they are applied under the ranges just computed.
    w->SetHorzPosition(w->HorzPosition());
    w->SetVertPosition(w->VertPosition());
  }
  // In this mode one page fills the view, so the view returns to the top of the current page after
  // each layout. SetZoomMode relies on this and restores no position for it.
  if (zoom_mode_ == zmWholePage) SetPosition(page_no_, 0);
  // RefreshReport draws by itself once it has put the scroll offset back; drawing here would show
  // the pages at the wrong place first.
  if (!refreshing_) {
    if (changed_only) {
      workspace_->DrawChangedPages();
    } else {
      workspace_->DrawPages(false);
    }
    thumbnail_->DrawPages(false);
  }
  // The zoom may have been computed here from the size of the workspace, so the form's text is
  // brought up to date after each layout and not just after a zoom command.
  if (TqvxPreviewForm* form = PreviewForm()) form->UpdateZoomText();
}

void TqvxPreview::RebuildOutlineTree() {
  TTreeNodes* nodes = outline_->Items();
  nodes->BeginUpdate();
  // Ends the update on every way out, including the early return when there is no outline.
  const ScopeExit end([&] { nodes->EndUpdate(); });
  nodes->Clear();
  outline_positions_.clear();
  TqvxCustomOutline* outline = PreviewPages != nullptr ? PreviewPages->Outline() : nullptr;
  if (outline == nullptr) return;
  outline->LevelRoot();
  // The outline is read through a current level: Count and GetItem refer to that level,
  // LevelDown(i) enters the children of item i and LevelUp comes back. Each descent must be paired
  // with a return, or the next GetItem of this loop would read from the wrong level.
  std::function<void(TTreeNode*)> add = [&](TTreeNode* parent) {
    const int count = outline->Count();
    for (int i = 0; i < count; ++i) {
      String text;
      int page = 0;
      int top = 0;
      outline->GetItem(i, text, page, top);
      outline_positions_.push_back({page + 1, top});
      // The node stores the number of entries so far, which is its own index plus one, so null
      // never stands for a real entry. A third item on page index 4 with top 120 is stored as {5,
      // 120} with Data 3, and OutlineChange reads entry 2.
      TTreeNode* node = nodes->AddChildObject(parent, text, reinterpret_cast<void*>(outline_positions_.size()));
      outline->LevelDown(i);
      add(node);
      outline->LevelUp();
    }
  };
  add(nullptr);
  if (Report != nullptr && Report->PreviewOptions()->OutlineExpand) {
    for (int i = 0; i < nodes->Count(); ++i) nodes->Item(i)->Expand(true);
  }
}

void TqvxPreview::OutlineChange(TObject*, TTreeNode* node) {
  if (node == nullptr || node->Data() == nullptr) return;
  const auto& [page, top] = outline_positions_.at(reinterpret_cast<size_t>(node->Data()) - 1);
  SetPosition(page, top);
  // The focus goes to the workspace so that the next keys move the pages and not the tree
  // selection.
  if (workspace_->CanFocus()) workspace_->SetFocus();
}

void TqvxPreview::CollapseAllClick(TObject*) {
  TTreeNodes* nodes = outline_->Items();
  for (int i = 0; i < nodes->Count(); ++i) {
    // Collapsing the top nodes is enough, as Collapse(true) includes their children.
    if (nodes->Item(i)->Parent() == nullptr) nodes->Item(i)->Collapse(true);
  }
  if (workspace_->CanFocus()) workspace_->SetFocus();
}

void TqvxPreview::ExpandAllClick(TObject*) {
  TTreeNodes* nodes = outline_->Items();
  for (int i = 0; i < nodes->Count(); ++i) nodes->Item(i)->Expand(true);
  if (workspace_->CanFocus()) workspace_->SetFocus();
}

void TqvxPreview::UpdatePanes() {
  splitter_->SetVisible(outline_->Visible() || thumbnail_->Visible());
}

bool TqvxPreview::OutlineVisible() const { return outline_->Visible(); }

// At most one of the two panes is shown, so showing the outline hides the thumbnails. The new
// layout is needed because the pane changes the width left for the workspace; it is skipped when
// the outline's own state stays the same.
void TqvxPreview::SetOutlineVisible(bool value) {
  const bool changed = outline_->Visible() != value;
  outline_->SetVisible(value);
  if (value) thumbnail_->SetVisible(false);
  UpdatePanes();
  if (TqvxPreviewForm* form = PreviewForm()) form->PanesChanged();
  if (changed) RebuildPageLayout();
}

bool TqvxPreview::ThumbnailVisible() const { return thumbnail_->Visible(); }

void TqvxPreview::SetThumbnailVisible(bool value) {
  const bool changed = thumbnail_->Visible() != value;
  thumbnail_->SetVisible(value);
  if (value) {
    outline_->SetVisible(false);
    thumbnail_->SetHorzPosition(thumbnail_->HorzPosition());
    thumbnail_->SetVertPosition(thumbnail_->VertPosition());
  }
  UpdatePanes();
  if (TqvxPreviewForm* form = PreviewForm()) form->PanesChanged();
  if (changed) RebuildPageLayout();
}

int32_t TqvxPreview::OutlineWidth() const { return outline_->Width(); }

// Both panes get the same width, so switching from one to the other leaves the workspace as wide
// as it was.
void TqvxPreview::SetOutlineWidth(int32_t value) {
  outline_->SetWidth(value);
  thumbnail_->SetWidth(value);
}

void TqvxPreview::SetOutlineColor(TColor value) {
  outline_color_ = value;
  outline_->SetColor(value);
}

void TqvxPreview::SetZoom(Extended value) {
  // Page and top are read before the layout, which moves the view; KeepViewPosition then returns
  // to them under the new zoom.
  const int page = page_no_;
  const int top = GetTopPosition();
  zoom_ = LimitedZoom(value);
  // In a fitting mode the layout below would overwrite the zoom just set.
  zoom_mode_ = zmDefault;
  RebuildPageLayout();
  KeepViewPosition(page, top);
}

void TqvxPreview::SetZoomMode(TqvxZoomMode value) {
  const int page = page_no_;
  const int top = GetTopPosition();
  zoom_mode_ = value;
  RebuildPageLayout();
  if (value != zmWholePage) KeepViewPosition(page, top);
}

void TqvxPreview::KeepViewPosition(int page, int top) {
  if (locked_ || page < 1 || page > PageCount()) return;
  // SetPageNo scrolls to the page and reports the change, so it is called only for another page;
  // SetPosition then moves on to the exact point.
  if (page_no_ != page) SetPageNo(page);
  SetPosition(page, top);
}

// The lower limit is applied first and the page count second, so without pages the result is 0,
// and page_no_ 0 means that there is no current page. Setting the same number again still scrolls
// to the page and calls OnPageChanged; just the drawing is left out.
void TqvxPreview::SetPageNo(int value) {
  value = std::max(value, 1);
  value = std::min(value, PageCount());
  const bool changed = value != page_no_;
  page_no_ = value;
  workspace_->SetPageNo(value);
  thumbnail_->SetPageNo(value);
  if (changed) {
    workspace_->DrawPages(true);
    thumbnail_->DrawPages(true);
  }
  workspace_->ScrollToPage(value);
  thumbnail_->ScrollToPage(value);
  NotifyPageChanged();
}

void TqvxPreview::NotifyPageChanged() {
  if (OnPageChanged) OnPageChanged(this, page_no_);
}

void TqvxPreview::SetPosition(int page_n, int top) {
  // Here the lower limit comes last, so the workspace is given page 1 or higher even when there
  // are no pages, unlike in SetPageNo.
  page_n = std::min(page_n, PageCount());
  page_n = std::max(page_n, 1);
  workspace_->SetPosition(page_n, top);
}

int TqvxPreview::GetTopPosition() { return workspace_->GetTopPosition(); }

void TqvxPreview::MouseWheelScroll(int delta, bool horz, bool zoom) {
  if (delta == 0) return;
  // Only the direction counts: a delta of 240 moves as far as one of 120. A positive delta zooms
  // in, or scrolls towards the top or left.
  const int sign = delta > 0 ? 1 : -1;
  if (zoom) {
    SetZoom(std::max(zoom_ + sign * 0.1L, kMinWheelZoom));
  } else if (horz) {
    workspace_->SetHorzPosition(workspace_->HorzPosition() - sign * 20);
  } else {
    workspace_->SetVertPosition(workspace_->VertPosition() - sign * 20);
  }
}

void TqvxPreview::KeyDown(uint16_t& key, TShiftState shift) {
  TqvxCustomPreview::KeyDown(key, shift);
  HandleKey(key, shift);
}

void TqvxPreview::HandleKey(uint16_t& key, TShiftState shift) {
  const bool ctrl = shift.Contains(ssCtrl);
  switch (key) {
    case VK_UP: workspace_->SetVertPosition(workspace_->VertPosition() - 8); break;
    case VK_DOWN: workspace_->SetVertPosition(workspace_->VertPosition() + 8); break;
    case VK_LEFT: workspace_->SetHorzPosition(workspace_->HorzPosition() - 8); break;
    case VK_RIGHT: workspace_->SetHorzPosition(workspace_->HorzPosition() + 8); break;
    case VK_PRIOR:
      if (ctrl) {
        Prior();
      } else {
        workspace_->SetVertPosition(workspace_->VertPosition() - 300);
      }
      break;
    case VK_NEXT:
      if (ctrl) {
        Next();
      } else {
        workspace_->SetVertPosition(workspace_->VertPosition() + 300);
      }
      break;
    case VK_HOME: First(); break;
    case VK_END: Last(); break;
    case kKeyF3:
      // The keyboard commands follow the report's button options: a button taken out of the
      // preview also disables its key.
      if (HasButton(pbFind)) FindNext();
      break;
    default:
      if (!ctrl) return;
      if (key == 'P' && HasButton(pbPrint)) Print();
      if (key == 'S' && HasButton(pbSave)) SaveToFile();
      if (key == 'F' && HasButton(pbFind)) Find();
      if (key == 'O' && HasButton(pbLoad)) LoadFromFile();
      return;
  }
  // The navigation keys and F3 end here and count as handled. The Ctrl commands return earlier and
  // leave the key as it was.
  key = 0;
}

void TqvxPreview::InternalOnProgressStart(TqvxReport*, TqvxProgressType, int) {
  // In a refresh the old view has to stay, so nothing is cleared and running_ stays off.
  if (refreshing_) return;
  // Must come before running_ is set, because Clear does nothing during a run.
  Clear();
  if (Report != nullptr) Report->DrillState()->Clear();
  running_ = true;
  final_pass_progress_ = -1;
  kept_page_ = 0;
  if (TqvxPreviewForm* form = PreviewForm()) form->UpdateControls();
}

// For a final pass, progress is the 0-based index of the page just made. Earlier passes move the
// page number and the notifications along but list no pages, since theirs are not the ones to be
// shown.
void TqvxPreview::InternalOnProgress(TqvxReport*, TqvxProgressType, int progress) {
  if (refreshing_) {
    NotifyPageChanged();
    return;
  }
  const bool final_pass = PreviewPages != nullptr && PreviewPages->Engine() != nullptr &&
                          PreviewPages->Engine()->FinalPass();
  // A final pass run again makes its pages anew: the page shown stays the
  // one the user was on once it is made again, not page 1.
  if (final_pass) {
    // Progress that does not rise means the pass began again. If it had reached 7 with the user on
    // page 4, the next call with 0 keeps page 4 and its top. This must happen before SetPageNo(1)
    // below; once progress is 3 the page exists again and ShowKeptPage is tried.
    if (progress <= final_pass_progress_ && kept_page_ == 0 && page_no_ > 1) {
      kept_page_ = page_no_;
      kept_top_ = GetTopPosition();
    }
    final_pass_progress_ = progress;
  }
  if (final_pass && progress < kListedDuringRun) {
    const TPoint size = PreviewPages->PageSizeAt(progress);
    workspace_->AddPage(size.X, size.Y);
    workspace_->CalcPageBounds(workspace_->Width() - kScrollBarSize - kLayoutMargin);
  }
  if (progress == 0) {
    SetPageNo(1);
    if (final_pass) LayOutPages(true);
    if (TqvxPreviewForm* form = PreviewForm()) form->CancelB()->SetCaption(qvxSharedResources().Get(u"clCancel"));
    tick_ = GetTickCount();
  } else if (progress == 1) {
    // tick_ has two uses: the start time from page 0, and from here on the number of pages between
    // notifications. A page made in 7 ms gives 20, so calls come at 20, 40, 60. The unsigned
    // subtraction stays right when the tick counter wraps.
    const uint32_t elapsed = GetTickCount() - tick_;
    tick_ = elapsed < 5 ? 50 : elapsed < 10 ? 20 : 5;
    SetPageNo(1);
    if (final_pass) LayOutPages(true);
  } else if (tick_ != 0 && progress % static_cast<int>(tick_) == 0) {
    NotifyPageChanged();
    if (final_pass) workspace_->UpdateScrollRanges();
  }
  if (final_pass && kept_page_ > 0 && progress + 1 >= kept_page_) ShowKeptPage();
  // Lets the user scroll, resize or cancel during the run. Handlers can therefore run in the
  // middle of it, which is why the commands test running_.
  Application().ProcessMessages();
}

void TqvxPreview::InternalOnProgressStop(TqvxReport*, TqvxProgressType, int) {
  if (refreshing_) return;
  // Reset before the layout, which lists the thumbnails only outside a run.
  running_ = false;
  NotifyPageChanged();
  workspace_->UpdateScrollRanges();
  thumbnail_->UpdateScrollRanges();
  LayOutPages(true);
  // The kept page was not reached during the run, so it is tried once more with all pages listed.
  // If the report now has fewer pages, KeepViewPosition leaves the view alone and the request is
  // dropped.
  if (kept_page_ > 0) {
    KeepViewPosition(kept_page_, kept_top_);
    kept_page_ = 0;
  }
  RebuildOutlineTree();
  if (TqvxPreviewForm* form = PreviewForm()) {
    form->CancelB()->SetCaption(qvxSharedResources().Get(u"clClose"));
    form->StatusBar()->Panels()->Items(1)->SetText(u"");
    form->UpdateControls();
  }
}

void TqvxPreview::ShowKeptPage() {
  // The view reaches the page once the pages below it fill the workspace:
  // until then it stops on a page above and tries again with the next.
  workspace_->UpdateScrollRanges();
  KeepViewPosition(kept_page_, kept_top_);
  if (page_no_ == kept_page_) kept_page_ = 0;
}

// Only sets the report's flag; running_ stays on until InternalOnProgressStop is called.
void TqvxPreview::Cancel() {
  if (running_ && Report != nullptr) Report->SetTerminated(true);
}

void TqvxPreview::CancelClick(TObject*) {
  if (Report != nullptr) Report->SetTerminated(true);
}

void TqvxPreview::RefreshReport() {
  if (Report == nullptr) return;
  // The offset is kept in workspace pixels, so the same spot comes back as long as the pages keep
  // their layout.
  const TPoint offset = workspace_->Offset();
  const int page = page_no_;
  Lock();
  refreshing_ = true;
  {
    const ScopeExit done([&] { refreshing_ = false; });
    Report->PrepareReport(true);
    // The layout needs locked_ off, but the workspace itself stays locked until the old offset is
    // back, so that it is drawn once and at the right place.
    locked_ = false;
    thumbnail_->SetLocked(false);
    page_no_ = page <= PageCount() ? page : 1;
    RebuildPageLayout();
    RebuildOutlineTree();
  }
  workspace_->SetHorzPosition(offset.X);
  workspace_->SetVertPosition(offset.Y);
  workspace_->SetLocked(false);
  workspace_->DrawPages(false);
  thumbnail_->DrawPages(false);
  if (PageCount() < page) SetPageNo(1);
}

void TqvxPreview::Print() {
  if (running_ || PreviewPages == nullptr) return;
  PreviewPages->SetCurPreviewPage(page_no_);
  {
    // However the block is left, the view ends up unlocked and the message panel hidden; the
    // layout in Unlock follows only when printing raised nothing.
    const ScopeExit release([&] { ReleaseLock(); });
    PreviewPages->Print();
  }
  Unlock();
}

void TqvxPreview::Export(TqvxCustomExportFilter* filter) {
  if (running_ || PreviewPages == nullptr) return;
  PreviewPages->SetCurPreviewPage(page_no_);
  {
    const ScopeExit release([&] { ReleaseLock(); });
    PreviewPages->Export(filter);
  }
  Unlock();
}

void TqvxPreview::SaveToFile() {
  if (running_ || PreviewPages == nullptr) return;
  TSaveDialog dialog(&Application());
  dialog.SetFilter(qvxSharedResources().Get(u"clQP3files") + u" (*.qp3)|*.qp3");
  // A prepared report is proposed under the report's name.
  dialog.SetDefaultExt(u"qp3");
  if (Report != nullptr && !Report->ReportOptions()->Name.empty()) {
    String name = Report->ReportOptions()->Name;
    // A slash would be read as a folder separator: "Sales/May" is proposed as "Sales-May.qp3".
    std::replace(name.begin(), name.end(), u'/', u'-');
    dialog.SetFileName(name + u".qp3");
  }
  if (!dialog.Execute()) return;
  workspace_->Invalidate();
  // The extension is forced whatever was typed, so "a.txt" is saved as "a.qp3".
  SaveToFile(ChangeFileExt(dialog.FileName(), u".qp3"));
}

void TqvxPreview::SaveToFile(const String& file_name) {
  if (running_ || PreviewPages == nullptr) return;
  Lock();
  ShowMessage(qvxSharedResources().Get(u"clSaving"));
  {
    const ScopeExit release([&] { ReleaseLock(); });
    PreviewPages->SaveToFile(file_name);
  }
  Unlock();
}

void TqvxPreview::LoadFromFile() {
  if (running_ || PreviewPages == nullptr) return;
  TOpenDialog dialog(&Application());
  dialog.SetFilter(qvxSharedResources().Get(u"clQP3files") + u" (*.qp3)|*.qp3");
  if (!dialog.Execute()) return;
  LoadFromFile(dialog.FileName());
}

void TqvxPreview::LoadFromFile(const String& file_name) {
  if (running_ || PreviewPages == nullptr) return;
  Lock();
  ShowMessage(qvxSharedResources().Get(u"clLoading"));
  {
    // A refused file leaves the shown pages as they were.
    const ScopeExit release([&] { ReleaseLock(); });
    PreviewPages->LoadFromFile(file_name, false);
  }
  Unlock();
  // The current page and the outline still belong to the old file, so both are renewed after
  // Unlock has laid out the new pages.
  SetPageNo(1);
  RebuildOutlineTree();
}

void TqvxPreview::PageSetupDlg() {
  if (running_ || PreviewPages == nullptr || Report == nullptr || page_no_ < 1) return;
  TqvxReportPage* page = PreviewPages->PageAt(page_no_ - 1);
  if (page == nullptr) return;
  TqvxPageSettingsForm form(nullptr);
  form.SetPage(page);
  form.SetReport(Report);
  if (form.ShowModal() != mrOk) return;
  // Two outcomes: either the settings go to all pages of the report, which is then prepared again,
  // or just the shown prepared page is changed and laid out.
  if (form.NeedRebuild()) {
    for (int i = 0; i < Report->PagesCount(); ++i) {
      auto* target = dynamic_cast<TqvxReportPage*>(Report->PageAt(i));
      // Pages of the report that are of another kind have no paper settings and are passed over.
      if (target == nullptr) continue;
      target->SetOrientation(page->Orientation());
      target->SetPaperWidth(page->PaperWidth());
      target->SetPaperHeight(page->PaperHeight());
      target->SetPaperSize(page->PaperSize());
      target->SetLeftMargin(page->LeftMargin());
      target->SetRightMargin(page->RightMargin());
      target->SetTopMargin(page->TopMargin());
      target->SetBottomMargin(page->BottomMargin());
    }
    Report->PrepareReport(true);
    return;
  }
  Lock();
  {
    const ScopeExit release([&] { ReleaseLock(); });
    PreviewPages->ModifyPage(page_no_ - 1, page);
  }
  Unlock();
}

void TqvxPreview::AddPage() {
  if (running_ || PreviewPages == nullptr) return;
  PreviewPages->AddEmptyPage(page_no_ - 1);
  RebuildPageLayout();
  SetPageNo(page_no_);
}

void TqvxPreview::DeletePage() {
  if (running_ || PreviewPages == nullptr || PageCount() == 0) return;
  PreviewPages->DeletePage(page_no_ - 1);
  // PageCount is already the new count here. Deleting page 5 of 5 leaves 4 pages and moves to page
  // 4; deleting page 2 of 5 stays on 2, which is now the page that followed.
  if (page_no_ >= PageCount()) page_no_ = std::max(page_no_ - 1, 1);
  RebuildPageLayout();
  NotifyPageChanged();
}

void TqvxPreview::Clear() {
  if (running_) return;
  if (PreviewPages != nullptr) {
    Lock();
    {
      const ScopeExit release([&] { ReleaseLock(); });
      PreviewPages->Clear();
    }
    Unlock();
  }
  // The layout in Unlock returns at once when no pages are left, so the lists and, further down,
  // the scroll ranges are emptied by hand.
  workspace_->ClearPageList();
  thumbnail_->ClearPageList();
  RebuildOutlineTree();
  SetPageNo(1);
  workspace_->SetHorzRange(0);
  workspace_->SetVertRange(0);
  if (thumbnail_->Visible()) {
    thumbnail_->SetHorzRange(0);
    thumbnail_->SetVertRange(0);
  }
}

void TqvxPreview::RunSearch(const String& text, bool case_sensitive, bool from_top) {
  // The search state comes from a shared accessor and is not a member, so Init and FindTextClear
  // reset it explicitly.
  TqvxSearchState& search = qvxSearchState();
  search.Text = text;
  search.CaseSensitive = case_sensitive;
  search.LastHit = -1;
  // The workspace counts pages from 0: a search from page 3 starts at index 2, one from the top at
  // 0. The maximum covers page_no_ 0.
  workspace_->SetLastFoundPage(from_top ? 0 : std::max(page_no_ - 1, 0));
  workspace_->FindNextText();
}

void TqvxPreview::Find() {
  TqvxSearchDialog dialog(nullptr);
  if (dialog.ShowModal() == mrOk) RunSearch(dialog.TextE->Text(), dialog.CaseCB->Checked(), dialog.TopCB->Checked());
  // Set after the search, so that a layout done on the way cannot leave F3 switched off.
  allow_f3_ = true;
}

void TqvxPreview::FindNext() {
  if (allow_f3_) workspace_->FindNextText();
}

bool TqvxPreview::FindText(const String& search_string, bool from_top, bool is_case_sensitive) {
  RunSearch(search_string, is_case_sensitive, from_top);
  allow_f3_ = true;
  return qvxSearchState().Found;
}

bool TqvxPreview::FindTextFound() const { return qvxSearchState().Found; }

void TqvxPreview::FindTextClear() {
  TqvxSearchState& search = qvxSearchState();
  search.LastHit = -1;
  search.Found = false;
  workspace_->SetLastFoundPage(0);
  Invalidate();
  workspace_->Invalidate();
}

void TqvxPreview::ShowMessage(const String& s) {
  // Centred across, and a third of the free height from the top: in a control of 1000 by 675 the
  // panel is at 370, 200.
  message_panel_->SetBounds((Width() - 260) / 2, (Height() - 75) / 3, 260, 75);
  message_label_->SetCaption(s);
  message_panel_->SetVisible(true);
  message_panel_->BringToFront();
  // Painted at once, because the load or save that follows keeps the message loop from doing it.
  message_panel_->Repaint();
}

void TqvxPreview::HideMessage() {
  message_panel_->SetVisible(false);
  cancel_button_->SetVisible(false);
}

}  // namespace report
