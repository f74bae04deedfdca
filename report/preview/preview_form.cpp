// The preview window.
#include "report/preview/preview_form.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/band.h"
#include "report/model/export_filter.h"
#include "report/model/registries.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/preview/custom_controls.h"
#include "report/preview/property_editor.h"
#include "report/preview/report_dialogs.h"

namespace report {

using namespace platform;

// Builds the report window's controls in code, then adapts them to one report and passes user
// commands on to the preview control. The hooks installed at the end create the form, attach
// report and pages to the preview, and run Init as a separate step; Init needs the report in
// place, since without one it leaves the defaults. Tool buttons are found again by component name,
// so the names given in FormCreate are keys used throughout. Whether the preview is running
// decides what is enabled, what Cancel does and whether the window may close. State flows back
// through PreviewPageChanged, UpdateControls, PanesChanged, UpdateZoomText and SetMessageText.
PLATFORM_CLASS_INFO(TqvxPreviewForm) {}

namespace {

constexpr uint16_t kKeyF1 = 112;
constexpr uint16_t kKeyF11 = 122;
// List positions of the two named zoom modes. They follow the six percentages added in FormCreate
// at positions 0 to 5, so adding or removing a percentage there must shift both constants.
constexpr int kPageWidthItem = 6;
constexpr int kWholePageItem = 7;
// Zoom is a factor where 1 means 100%, so one step is 25 percentage points: 1.0 becomes 1.25. A
// quarter is exact in binary, so repeated steps add no rounding error of their own.
constexpr Extended kZoomStep = 0.25L;
constexpr int32_t kScreenPixelsPerInch = 96;

String Text(int id) { return qvxResourceTextById(id); }

}  // namespace

// The font is set before FormCreate because the zoom box is sized by measuring text in it. Key
// preview lets the form's own key handlers see Escape, F1, F11 and Enter while a child control has
// the focus. Nothing here depends on a report; that part waits for Init.
TqvxPreviewForm::TqvxPreviewForm(TComponent* owner) : TForm(owner) {
  SetClientWidth(803);
  SetClientHeight(584);
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  SetKeyPreview(true);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  FormCreate();
}

TqvxPreviewForm::~TqvxPreviewForm() = default;

// Text ids of 0 mean no caption or no hint, and the handler may be null when the caller wires the
// button some other way. The form owns the button, which is what lets Button find it by name,
// while the tool bar is only its visual parent.
TToolButton* TqvxPreviewForm::AddButton(const String& name, int image, int caption_id, int hint_id,
                                        TNotifyEvent handler) {
  auto* button = new TToolButton(this);
  button->SetName(name);
  button->SetParent(tool_bar_);
  button->SetImageIndex(image);
  if (caption_id != 0) button->SetCaption(Text(caption_id));
  if (hint_id != 0) button->SetHint(Text(hint_id));
  button->on_click_ = handler;
  return button;
}

TToolButton* TqvxPreviewForm::AddSeparator(const String& name) {
  auto* button = new TToolButton(this);
  button->SetName(name);
  button->SetParent(tool_bar_);
  button->SetStyle(tbsSeparator);
  button->SetWidth(8);
  return button;
}

// Gives null both for an unknown name and for a component that is not a tool button, such as
// "PageE", which is an edit. Callers in this class use the result unchecked, so the names they
// pass must match those given in FormCreate.
TToolButton* TqvxPreviewForm::Button(const String& name) const {
  return dynamic_cast<TToolButton*>(FindComponent(name));
}

// Creates the controls in tool bar order. That order matters beyond looks: BuildRightMenu walks
// the bar's controls and uses the second separator as its end mark, so a new button's place
// decides whether it also appears in the right-click menu.
void TqvxPreviewForm::FormCreate() {
  SetCaption(Text(100));
  tool_bar_ = new TToolBar(this);
  tool_bar_->SetName(u"ToolBar");
  tool_bar_->SetParent(this);
  tool_bar_->SetAlign(alTop);
  tool_bar_->SetButtonHeight(23);
  tool_bar_->SetFlat(true);
  tool_bar_->SetImages(qvxSharedResources().PreviewButtonImages());
  export_popup_ = new TPopupMenu(this);
  export_popup_->SetName(u"ExportPopup");

  AddButton(u"PrintB", 2, 101, 102, TNotifyEvent::Bind<&TqvxPreviewForm::PrintBClick>(this));
  AddButton(u"OpenB", 0, 103, 104, TNotifyEvent::Bind<&TqvxPreviewForm::OpenBClick>(this));
  AddButton(u"SaveB", 1, 105, 106, TNotifyEvent::Bind<&TqvxPreviewForm::SaveBClick>(this));
  // Has no click handler of its own: the drop-down menu does the work, and Init fills it from the
  // registered export filters.
  TToolButton* export_b = AddButton(u"ExportB", 3, 107, 108, nullptr);
  export_b->SetStyle(tbsDropDown);
  export_b->SetDropdownMenu(export_popup_);
  // This button and the mail button start hidden, and Init shows them only once it has found the
  // matching export filter.
  AddButton(u"PdfB", 24, 0, 151, TNotifyEvent::Bind<&TqvxPreviewForm::PdfBClick>(this))->SetVisible(false);
  AddButton(u"EmailB", 23, 0, 152, TNotifyEvent::Bind<&TqvxPreviewForm::EmailBClick>(this))->SetVisible(false);
  AddButton(u"FindB", 4, 109, 110, TNotifyEvent::Bind<&TqvxPreviewForm::FindBClick>(this));
  AddSeparator(u"Sep1");
  AddButton(u"ZoomPlusB", 15, 124, 125, TNotifyEvent::Bind<&TqvxPreviewForm::ZoomPlusBClick>(this));
  // The zoom box is at least wide enough for "200%" in the window's font
  // beside its button (its edit keeps 2 pixels each side and its frame 8).
  TBitmap scratch;
  // The bitmap serves only to measure text on its canvas; nothing is drawn on it.
  scratch.SetSize(1, 1);
  scratch.Canvas()->SetFont(Font());
  // The 5, 11 and 8 add 24 pixels to the text width. A 30 pixel text gives 54, while a 20 pixel
  // text gives 44 and is raised to the minimum of 49. The panel is 7 pixels wider than the box,
  // which leaves 2 on the left and 5 on the right.
  const int32_t zoom_width = std::max<int32_t>(49, scratch.Canvas()->TextWidth(u"200%") + 5 + 11 + 8);
  zoom_panel_ = new TqvxTBPanel(this);
  zoom_panel_->SetName(u"Sep3");
  zoom_panel_->SetParent(tool_bar_);
  zoom_panel_->SetWidth(zoom_width + 7);
  zoom_cb_ = new TqvxComboBox(this);
  zoom_cb_->SetName(u"ZoomCB");
  zoom_cb_->SetParent(zoom_panel_);
  zoom_cb_->SetBounds(2, 1, zoom_width, 21);
  zoom_cb_->SetListWidth(100);
  zoom_cb_->SetHint(Text(119));
  // The order is tied to kPageWidthItem and kWholePageItem, which count on exactly six entries
  // before the two modes added next.
  for (const char16_t* item : {u"25%", u"50%", u"75%", u"100%", u"150%", u"200%"}) zoom_cb_->Items()->Add(item);
  zoom_cb_->Items()->Add(qvxSharedResources().Get(u"zmPageWidth"));
  zoom_cb_->Items()->Add(qvxSharedResources().Get(u"zmWholePage"));
  zoom_cb_->SetText(u"100%");
  zoom_cb_->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::ZoomCBClick>(this);
  AddButton(u"ZoomMinusB", 16, 126, 127, TNotifyEvent::Bind<&TqvxPreviewForm::ZoomMinusBClick>(this));
  AddButton(u"FullScreenBtn", 22, 0, 150, TNotifyEvent::Bind<&TqvxPreviewForm::FullScreenBtnClick>(this));
  AddSeparator(u"Sep2");
  for (const auto& [name, image, caption, hint, handler] :
       {std::tuple{u"OutlineB", 12, 128, 129, TNotifyEvent::Bind<&TqvxPreviewForm::OutlineBClick>(this)},
        std::tuple{u"ThumbB", 5, 130, 131, TNotifyEvent::Bind<&TqvxPreviewForm::ThumbBClick>(this)}}) {
    TToolButton* check = AddButton(name, image, caption, hint, handler);
    check->SetStyle(tbsCheck);
    // Grouped check buttons release each other, so at most one of outline and thumbnails is down.
    // AllowAllUp lets a second click release the pressed one, leaving both panes closed.
    check->SetGrouped(true);
    check->SetAllowAllUp(true);
  }
  AddButton(u"PageSettingsB", 7, 120, 121, TNotifyEvent::Bind<&TqvxPreviewForm::PageSettingsBClick>(this));
  // Uses the mouse-up event instead of a click because the handler has to know which mouse button
  // was released.
  AddButton(u"DesignerB", 21, 132, 133, nullptr)->on_mouse_up_ =
      TMouseEvent::Bind<&TqvxPreviewForm::DesignerBMouseUp>(this);
  hidden_menu_ = new TPopupMenu(this);
  hidden_menu_->SetName(u"HiddenMenu");
  auto* show_template = new TMenuItem(this);
  show_template->SetName(u"Showtemplate1");
  show_template->SetCaption(u"Show template");
  show_template->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::Showtemplate1Click>(this);
  hidden_menu_->Items()->Add(show_template);
  AddSeparator(u"Sep5");
  AddButton(u"FirstB", 8, 134, 135, TNotifyEvent::Bind<&TqvxPreviewForm::FirstBClick>(this));
  AddButton(u"PriorB", 9, 136, 137, TNotifyEvent::Bind<&TqvxPreviewForm::PriorBClick>(this));
  page_panel_ = new TqvxTBPanel(this);
  page_panel_->SetName(u"Sep4");
  page_panel_->SetParent(tool_bar_);
  page_panel_->SetWidth(47);
  page_e_ = new TEdit(this);
  page_e_->SetName(u"PageE");
  page_e_->SetParent(page_panel_);
  page_e_->SetBounds(5, 1, 37, 21);
  page_e_->SetText(u"1");
  page_e_->SetHint(Text(142));
  page_e_->on_key_press_ = TKeyPressEvent::Bind<&TqvxPreviewForm::PageEKeyPress>(this);
  AddButton(u"NextB", 10, 138, 139, TNotifyEvent::Bind<&TqvxPreviewForm::NextBClick>(this));
  AddButton(u"LastB", 11, 140, 141, TNotifyEvent::Bind<&TqvxPreviewForm::LastBClick>(this));
  auto* spacer = new TqvxTBPanel(this);
  spacer->SetName(u"qvTBPanel1");
  spacer->SetParent(tool_bar_);
  spacer->SetWidth(35);
  cancel_b_ = new TSpeedButton(this);
  cancel_b_->SetName(u"CancelB");
  cancel_b_->SetParent(tool_bar_);
  cancel_b_->SetBounds(0, 0, 68, 23);
  cancel_b_->SetCaption(qvxSharedResources().Get(u"clClose"));
  cancel_b_->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::CancelBClick>(this);

  status_bar_ = new TStatusBar(this);
  status_bar_->SetName(u"StatusBar");
  status_bar_->SetParent(this);
  status_bar_->SetAlign(alBottom);
  // Taller above 96 pixels per inch.
  status_bar_->SetHeight(Application().ScreenPixelsPerInch() > kScreenPixelsPerInch ? 24 : 19);
  // Only the first width lasts: FormResize shares what remains of the client width between the
  // other two panels.
  for (int32_t width : {200, 50, 50}) status_bar_->Panels()->Add()->SetWidth(width);

  right_menu_ = new TPopupMenu(this);
  right_menu_->SetName(u"RightMenu");
  collapse_mi_ = new TMenuItem(this);
  collapse_mi_->SetName(u"CollapseMI");
  collapse_mi_->SetCaption(Text(601));
  collapse_mi_->SetImageIndex(13);
  collapse_mi_->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::CollapseAllClick>(this);
  expand_mi_ = new TMenuItem(this);
  expand_mi_->SetName(u"ExpandMI");
  expand_mi_->SetCaption(Text(600));
  expand_mi_->SetImageIndex(14);
  expand_mi_->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::ExpandAllClick>(this);
  n1_ = new TMenuItem(this);
  n1_->SetName(u"N1");
  n1_->SetCaption(u"-");
  // These three go in first so that the items BuildRightMenu appends come below the dividing line.
  // UpdateControls hides the line along with the two commands.
  for (TMenuItem* item : {collapse_mi_, expand_mi_, n1_}) right_menu_->Items()->Add(item);

  preview_ = new TqvxPreview(this);
  preview_->SetName(u"Preview");
  preview_->SetParent(this);
  preview_->SetAlign(alClient);
  preview_->OnPageChanged = [this](TqvxPreview* sender, int page_no) { PreviewPageChanged(sender, page_no); };
  preview_->on_dbl_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::PreviewDblClick>(this);
  // Gives the page area the initial focus, so that keys reach the pages and not the zoom or page
  // box.
  SetActiveControl(preview_->Workspace());

  on_key_down_ = TKeyEvent::Bind<&TqvxPreviewForm::FormKeyDown>(this);
  on_key_press_ = TKeyPressEvent::Bind<&TqvxPreviewForm::FormKeyPress>(this);
  on_mouse_wheel_ = TMouseWheelEvent::Bind<&TqvxPreviewForm::FormMouseWheel>(this);
  on_close_query_ = TCloseQueryEvent::Bind<&TqvxPreviewForm::FormCloseQuery>(this);
  on_close_ = TCloseEvent::Bind<&TqvxPreviewForm::FormClose>(this);
  on_resize_ = TNotifyEvent::Bind<&TqvxPreviewForm::FormResize>(this);
}

// Applies the report's options to the finished window. Without a report it stops after
// initialising the preview, so the default caption stays, the export menu stays empty and no
// right-click menu is attached. The steps build on each other: button visibility and the export
// menu must be settled before BuildRightMenu copies them, and UpdateControls then needs the map
// that BuildRightMenu fills.
void TqvxPreviewForm::Init() {
  preview_->Init();
  TqvxReport* report = Report();
  if (report == nullptr) return;
  const TqvxPreviewOptions* options = report->PreviewOptions();
  if (options->Maximized) SetWindowState(wsMaximized);
  preview_->SetZoom(options->Zoom);
  preview_->SetZoomMode(options->ZoomMode);
  Button(u"DesignerB")->SetEnabled(options->AllowEdit);
  preview_->Workspace()->SetRTLLanguage(options->RTLPreview);

  const TqvxPreviewButtons buttons = options->Buttons;
  TqvxExportFilterCollection& filters = qvxExportFilterRegistry();
  const bool zoom = buttons.Contains(pbZoom);
  Button(u"PrintB")->SetVisible(buttons.Contains(pbPrint));
  Button(u"OpenB")->SetVisible(buttons.Contains(pbLoad));
  Button(u"SaveB")->SetVisible(buttons.Contains(pbSave));
  // An export button with no registered filter would open an empty menu, so both conditions are
  // needed.
  Button(u"ExportB")->SetVisible(buttons.Contains(pbExport) && filters.Count() > 0);
  Button(u"FindB")->SetVisible(buttons.Contains(pbFind));
  Button(u"ZoomPlusB")->SetVisible(zoom);
  Button(u"ZoomMinusB")->SetVisible(zoom);
  zoom_panel_->SetVisible(zoom);
  Button(u"FullScreenBtn")->SetVisible(zoom && !buttons.Contains(pbNoFullScreen));
  Button(u"Sep1")->SetVisible(zoom);
  Button(u"OutlineB")->SetVisible(buttons.Contains(pbOutline));
  Button(u"ThumbB")->SetVisible(buttons.Contains(pbOutline));
  Button(u"PageSettingsB")->SetVisible(buttons.Contains(pbPageSetup));
  // No designer is part of this system: the edit button would do nothing.
  Button(u"DesignerB")->SetVisible(false);
  Button(u"Sep2")->SetVisible(Button(u"PageSettingsB")->Visible());
  const bool navigator = buttons.Contains(pbNavigator);
  for (const char16_t* name : {u"FirstB", u"PriorB", u"NextB", u"LastB"}) Button(name)->SetVisible(navigator);
  page_panel_->SetVisible(navigator);
  Button(u"Sep5")->SetVisible(navigator);
  cancel_b_->SetVisible(!buttons.Contains(pbNoClose));
  tool_bar_->SetShowCaptions(options->ShowCaptions);
  tool_bar_->ArrangeButtons();

  export_popup_->Items()->Clear();
  for (int i = 0; i < filters.Count(); ++i) {
    TqvxCustomExportFilter* filter = filters.ItemAt(i)->Filter;
    auto* item = new TMenuItem(this);
    item->SetCaption(filter->GetDescription() + u"...");
    // The tag holds the filter's index in the registry, and ExportMenuClick uses it to find the
    // filter again. BuildRightMenu copies it into the mirrored item.
    item->SetTag(i);
    item->on_click_ = TNotifyEvent::Bind<&TqvxPreviewForm::ExportMenuClick>(this);
    export_popup_->Items()->Add(item);
    // The filter is recognised by its class name, so this code needs no link to the filter's
    // class. Should several filters match, the last one is kept.
    if (filter->ClassName() == u"TqvxPDFExport") {
      pdf_export_ = filter;
      Button(u"PdfB")->SetVisible(buttons.Contains(pbExportQuick));
    }
    // With mail switched off the pointer stays null and the button keeps the hidden state it got
    // in FormCreate.
    if (!buttons.Contains(pbNoEmail) && filter->ClassName() == u"TqvxMailExport") {
      email_export_ = filter;
      Button(u"EmailB")->SetVisible(buttons.Contains(pbExportQuick));
    }
  }
  if (!report->ReportOptions()->Name.empty()) SetCaption(report->ReportOptions()->Name);
  BuildRightMenu();
  UpdateControls();
  SetPopupMenu(right_menu_);
  // Called directly so that the status panels fit the width even if no resize event follows.
  FormResize(this);
}

// Copies the visible tool buttons up to the second separator into the right-click menu, using the
// hint as caption because some buttons have no caption. Handlers are copied too, so a menu item
// runs the same command as its button. It reads visibility once; a button shown later gets no
// item.
void TqvxPreviewForm::BuildRightMenu() {
  right_menu_->SetImages(tool_bar_->Images());
  menu_of_button_.clear();
  int separators = 0;
  for (int i = 0; i < tool_bar_->ControlCount(); ++i) {
    auto* button = dynamic_cast<TToolButton*>(tool_bar_->Controls(i));
    if (button == nullptr) continue;
    if (button->Style() == tbsSeparator) {
      // Separators are counted before their visibility is checked. With zoom switched off Sep1 is
      // hidden but still counts as the first, so the walk ends at Sep2 either way.
      if (++separators == 2) break;
      if (button->Visible()) {
        auto* item = new TMenuItem(this);
        item->SetCaption(u"-");
        right_menu_->Items()->Add(item);
      }
      continue;
    }
    if (button->Style() == tbsCheck || !button->Visible() || button->Hint().empty()) continue;
    auto* item = new TMenuItem(this);
    item->SetCaption(button->Hint());
    item->SetImageIndex(button->ImageIndex());
    item->on_click_ = button->on_click_;
    right_menu_->Items()->Add(item);
    // Remembered so that UpdateControls can enable or disable the item together with its button.
    menu_of_button_[button] = item;
    // A drop-down button becomes a submenu. Its entries are new items with copied caption, tag and
    // handler, so later changes to the export menu do not reach them.
    if (TPopupMenu* drop = button->DropdownMenu()) {
      for (int j = 0; j < drop->Items()->Count(); ++j) {
        TMenuItem* source = drop->Items()->Items(j);
        auto* sub = new TMenuItem(this);
        sub->SetCaption(source->Caption());
        sub->SetTag(source->Tag());
        sub->on_click_ = source->on_click_;
        item->Add(sub);
      }
    }
  }
}

// Brings buttons and menu items in line with the preview: while a run is in progress, or when
// there are no pages, the listed commands are disabled. It has to be called again whenever either
// condition changes, as nothing here watches for that.
void TqvxPreviewForm::UpdateControls() {
  const bool idle = !preview_->Running();
  const bool pages = idle && preview_->PageCount() > 0;
  for (const char16_t* name : {u"PrintB", u"OpenB", u"SaveB", u"ExportB", u"PdfB", u"EmailB", u"FindB",
                               u"PageSettingsB"}) {
    TToolButton* button = Button(name);
    button->SetEnabled(pages);
    button->SetDown(false);
    // A button has no entry if it was hidden when the menu was built, stands after the second
    // separator, or the menu has not been built yet.
    if (auto it = menu_of_button_.find(button); it != menu_of_button_.end()) it->second->SetEnabled(pages);
  }
  TqvxReport* report = Report();
  // Editing needs an idle preview and the report's permission, but no pages.
  Button(u"DesignerB")->SetEnabled(idle && report != nullptr && report->PreviewOptions()->AllowEdit);
  const bool drill = idle && HasDrillDownGroups();
  for (TMenuItem* item : {expand_mi_, collapse_mi_, n1_}) item->SetVisible(drill);
}

bool TqvxPreviewForm::HasDrillDownGroups() const {
  TqvxReport* report = Report();
  if (report == nullptr) return false;
  TList* all = report->AllObjects();
  for (int i = 0; i < all->Count(); ++i) {
    // The list holds untyped entries, so each is first taken as a TqvxComponent and only then
    // tested for being a group header. This relies on AllObjects containing nothing but
    // components.
    auto* header = dynamic_cast<TqvxGroupHeader*>(static_cast<TqvxComponent*>(all->Items(i)));
    if (header != nullptr && header->DrillDown()) return true;
  }
  return false;
}

// Sets the same expanded state on every drill-down header, then prepares the report again through
// RefreshReport. Headers that do not drill down are left alone.
void TqvxPreviewForm::SetDrillDown(bool expand) {
  TqvxReport* report = Report();
  if (report == nullptr) return;
  preview_->Lock();
  TList* all = report->AllObjects();
  for (int i = 0; i < all->Count(); ++i) {
    auto* header = dynamic_cast<TqvxGroupHeader*>(static_cast<TqvxComponent*>(all->Items(i)));
    if (header != nullptr && header->DrillDown()) header->SetExpandDrillDown(expand);
  }
  // Cleared before the refresh, so the new run starts from the headers' setting just made and not
  // from earlier recorded state.
  report->DrillState()->Clear();
  preview_->RefreshReport();
  // Collapsing returns to the top of page 1; after expanding, the position is left as the refresh
  // leaves it.
  if (!expand) preview_->SetPosition(1, 0);
}

void TqvxPreviewForm::ExpandAllClick(TObject*) { SetDrillDown(true); }
void TqvxPreviewForm::CollapseAllClick(TObject*) { SetDrillDown(false); }

// Sets only the buttons' pressed state. The opposite direction, from button to pane, is handled by
// OutlineBClick and ThumbBClick.
void TqvxPreviewForm::PanesChanged() {
  Button(u"OutlineB")->SetDown(preview_->OutlineVisible());
  Button(u"ThumbB")->SetDown(preview_->ThumbnailVisible());
}

void TqvxPreviewForm::UpdateZoomText() {
  // A factor of 1.25 shows as "125%". Rounding comes before the cast, which would otherwise cut a
  // value just below a whole percent down to the next lower one.
  zoom_cb_->SetText(IntToStr(static_cast<int>(std::nearbyint(preview_->Zoom() * 100))) + u"%");
}

void TqvxPreviewForm::PreviewPageChanged(TqvxPreview*, int page_no) {
  TqvxReport* report = Report();
  TqvxCustomEngine* engine = report != nullptr ? report->Engine() : nullptr;
  TStatusPanel* panel = status_bar_->Panels()->Items(0);
  // Before the final pass the total is not settled, so the panel shows the pages made so far
  // instead of "page of total". Once the run has stopped the normal text is used, even if the
  // final pass was never reached.
  if (engine != nullptr && !engine->FinalPass() && preview_->Running()) {
    panel->SetText(qvxSharedResources().Get(u"clFirstPass") + u" " + IntToStr(preview_->PageCount()));
  } else {
    panel->SetText(Format(qvxSharedResources().Get(u"clPageOf"), {page_no, preview_->PageCount()}));
  }
  page_e_->SetText(IntToStr(page_no));
}

// An empty hint is skipped when the hint panel is already empty, which avoids a needless update.
// Pending messages are processed in either case, so the text can appear during a long run. Clicks
// and key presses may therefore be handled before this returns, including a cancel; callers must
// allow for that.
void TqvxPreviewForm::SetMessageText(const String& value, bool is_hint) {
  if (!is_hint) {
    status_bar_->Panels()->Items(1)->SetText(value);
  } else if (!(value.empty() && status_bar_->Panels()->Items(2)->Text().empty())) {
    status_bar_->Panels()->Items(2)->SetText(value);
  }
  Application().ProcessMessages();
}

void TqvxPreviewForm::FormResize(TObject*) {
  // With a client width of 803 and a first panel of 200 this is 301.5, which rounds to 302. Under
  // the default mode halves go to the even number, so 300.5 would give 300.
  const int32_t half = static_cast<int32_t>(
      std::nearbyint((ClientWidth() - status_bar_->Panels()->Items(0)->Width()) / 2.0));
  status_bar_->Panels()->Items(1)->SetWidth(half);
  status_bar_->Panels()->Items(2)->SetWidth(half);
}

void TqvxPreviewForm::ZoomPlusBClick(TObject*) { preview_->SetZoom(preview_->Zoom() + kZoomStep); }
void TqvxPreviewForm::ZoomMinusBClick(TObject*) { preview_->SetZoom(preview_->Zoom() - kZoomStep); }

// Runs both on a choice from the list and, through FormKeyPress, on Enter in the box. The two last
// entries select a zoom mode; otherwise the text is read as a percentage.
void TqvxPreviewForm::ZoomCBClick(TObject*) {
  if (preview_->Workspace()->CanFocus()) preview_->Workspace()->SetFocus();
  const int index = zoom_cb_->ItemIndex();
  if (index == kPageWidthItem) {
    preview_->SetZoomMode(zmPageWidth);
  } else if (index == kWholePageItem) {
    preview_->SetZoomMode(zmWholePage);
  } else {
    String text = zoom_cb_->Text();
    // "150 %" loses its percent sign and its spaces, becomes "150" and gives a factor of 1.5.
    // Empty text changes nothing.
    if (const size_t percent = text.find(u'%'); percent != String::npos) text[percent] = u' ';
    std::erase(text, u' ');
    if (!text.empty()) preview_->SetZoom(qvxTextToFloat(text) / 100);
  }
  // Rewrites the box from the preview, so it shows the zoom in effect and not what was typed or
  // chosen.
  UpdateZoomText();
}

void TqvxPreviewForm::PageEClick(TObject*) {
  // Text that is not a number, such as an empty box, falls back to the current page.
  preview_->SetPageNo(StrToIntDef(page_e_->Text(), preview_->PageNo()));
  if (preview_->Workspace()->CanFocus()) preview_->Workspace()->SetFocus();
}

void TqvxPreviewForm::FirstBClick(TObject*) { preview_->First(); }
void TqvxPreviewForm::PriorBClick(TObject*) { preview_->Prior(); }
void TqvxPreviewForm::NextBClick(TObject*) { preview_->Next(); }
void TqvxPreviewForm::LastBClick(TObject*) { preview_->Last(); }

void TqvxPreviewForm::PrintBClick(TObject*) {
  preview_->Print();
  // Makes sure the window accepts input again, whatever state printing left it in.
  SetEnabled(true);
}

void TqvxPreviewForm::ExportMenuClick(TObject* sender) {
  const int index = static_cast<int>(static_cast<TMenuItem*>(sender)->Tag());
  TqvxExportFilterCollection& filters = qvxExportFilterRegistry();
  // The tag was stored when the menu was built, so the index is checked against the registry as it
  // is now.
  if (index >= 0 && index < filters.Count()) preview_->Export(filters.ItemAt(index)->Filter);
  SetEnabled(true);
}

void TqvxPreviewForm::PdfBClick(TObject*) {
  if (pdf_export_ != nullptr) preview_->Export(pdf_export_);
}

void TqvxPreviewForm::EmailBClick(TObject*) {
  if (email_export_ != nullptr) preview_->Export(email_export_);
}

void TqvxPreviewForm::OpenBClick(TObject*) {
  preview_->LoadFromFile();
  // Read after loading so that the caption follows the loaded report; an empty name brings back
  // the default title.
  TqvxReport* report = Report();
  if (report != nullptr && !report->ReportOptions()->Name.empty()) {
    SetCaption(report->ReportOptions()->Name);
  } else {
    SetCaption(Text(100));
  }
}

void TqvxPreviewForm::SaveBClick(TObject*) { preview_->SaveToFile(); }

void TqvxPreviewForm::DesignerBMouseUp(TObject*, TMouseButton button, TShiftState, int32_t, int32_t) {
  if (button != mbRight) return;
  TToolButton* designer = Button(u"DesignerB");
  const TPoint corner = designer->ClientToScreen(TPoint{0, 0});
  hidden_menu_->Popup(corner.X, corner.Y);
}

void TqvxPreviewForm::Showtemplate1Click(TObject*) { preview_->ShowTemplate(); }

void TqvxPreviewForm::PageEKeyPress(TObject*, char16_t& key) {
  // Digits only; control characters (Enter, backspace) pass.
  if (key >= u' ' && (key < u'0' || key > u'9')) key = 0;
}
void TqvxPreviewForm::PageSettingsBClick(TObject*) { preview_->PageSetupDlg(); }
void TqvxPreviewForm::FindBClick(TObject*) { preview_->Find(); }

void TqvxPreviewForm::OutlineBClick(TObject*) { preview_->SetOutlineVisible(Button(u"OutlineB")->Down()); }
void TqvxPreviewForm::ThumbBClick(TObject*) { preview_->SetThumbnailVisible(Button(u"ThumbB")->Down()); }

// One button with two meanings: during a run it cancels the run and leaves the window open, and
// only when idle does it close. Escape comes here too, so stopping a run and leaving takes two
// presses.
void TqvxPreviewForm::CancelBClick(TObject*) {
  if (preview_->Running()) {
    preview_->Cancel();
  } else {
    Close();
  }
}

void TqvxPreviewForm::FullScreenBtnClick(TObject*) { SwitchToFullScreen(); }

void TqvxPreviewForm::SwitchToFullScreen() {
  if (!full_screen_) {
    status_bar_->SetVisible(false);
    tool_bar_->SetVisible(false);
    // Border style and window state are saved before being changed, because leaving full screen
    // restores them from here. The bars are hidden on entry and shown again on the way out.
    old_border_style_ = BorderStyle();
    old_state_ = WindowState();
    SetBorderStyle(bsNone);
    SetWindowState(wsMaximized);
    full_screen_ = true;
  } else {
    SetWindowState(old_state_);
    SetBorderStyle(old_border_style_);
    tool_bar_->SetVisible(true);
    status_bar_->SetVisible(true);
    full_screen_ = false;
  }
}

void TqvxPreviewForm::PreviewDblClick(TObject*) {
  // A double click only leaves full screen and never enters it.
  if (full_screen_) SwitchToFullScreen();
}

// Handled keys are set to 0 so that the focused control does not act on them as well.
void TqvxPreviewForm::FormKeyDown(TObject*, uint16_t& key, TShiftState) {
  if (key == VK_ESCAPE) {
    CancelBClick(this);
    key = 0;
  } else if (key == kKeyF11) {
    SwitchToFullScreen();
    key = 0;
  } else if (key == kKeyF1) {
    qvxSharedResources().Help(this);
    key = 0;
  }
}

// Enter confirms whichever of the two boxes has the focus. Elsewhere the key is left untouched for
// the focused control.
void TqvxPreviewForm::FormKeyPress(TObject*, char16_t& key) {
  if (key != u'\r') return;
  if (zoom_cb_->Focused()) {
    ZoomCBClick(this);
    key = 0;
  } else if (page_e_->Focused()) {
    PageEClick(this);
    key = 0;
  }
}

void TqvxPreviewForm::FormMouseWheel(TObject*, TShiftState shift, int32_t wheel_delta, TPoint, bool& handled) {
  // The wheel goes to the preview whichever control has the focus, and Ctrl is passed on as a
  // flag. Marking it handled keeps the default wheel treatment from acting too.
  preview_->MouseWheelScroll(wheel_delta, false, shift.Contains(ssCtrl));
  handled = true;
}

void TqvxPreviewForm::WindowStateChanged() {
  TForm::WindowStateChanged();
  TqvxReport* report = Report();
  TCustomForm* main = Application().MainForm();
  // Stored before any early return, so the flag stays right for windows that are not modal as
  // well. Going from normal to maximised gives false both times and ends on the next line.
  const bool was_minimized = std::exchange(minimized_, WindowState() == wsMinimized);
  if (!Modal() || main == nullptr || main == this || was_minimized == minimized_) return;
  if (report != nullptr && report->PreviewOptions()->MDIChild) return;
  // A modal preview takes the program down with it and brings it back.
  const bool main_minimized = main->WindowState() == wsMinimized;
  if (minimized_ && !main_minimized) Application().Minimize();
  if (!minimized_ && main_minimized) Application().Restore();
}

void TqvxPreviewForm::Activate() {
  TCustomForm* main = Application().MainForm();
  if (main != nullptr && main != this && main->WindowState() == wsMinimized) {
    Application().Restore();
    // Restoring the application may leave this window itself minimised, so it is opened explicitly
    // before being brought to the front.
    if (WindowState() == wsMinimized) SetWindowState(wsNormal);
    BringToFront();
  }
  TForm::Activate();
}

void TqvxPreviewForm::FormCloseQuery(TObject*, bool& can_close) {
  // A running report blocks closing; CancelBClick has to stop the run first.
  can_close = !preview_->Running();
  // Closed while the report's script runs before the engine starts: the
  // run ends with the window instead of going on with none to stop it.
  TqvxReport* report = preview_->Report;
  if (can_close && report != nullptr && report->Preparing()) report->SetTerminated(true);
}

void TqvxPreviewForm::FormClose(TObject*, TCloseAction& action) {
  // Unless the form was told to free itself, the action passed in is kept. The report's close
  // handler is called in both cases.
  if (free_on_close_) action = caFree;
  TqvxReport* report = Report();
  if (report != nullptr && report->OnClosePreview) report->OnClosePreview(this);
}

void RegisterReportPreview() {
  // The static initialiser makes the registration run once, however often the function is called.
  static const bool done = [] {
    RegisterCustomControls();
    RegisterPropertyEditors();
    RegisterReportDialogs();
    RegisterClasses({TqvxPreview::StaticClass(), TqvxPreviewForm::StaticClass()});
    TqvxPreviewFormHooks& hooks = qvxPreviewFormHooks();
    hooks.CreatePreviewForm = [](TqvxReport* report, TqvxCustomPreview*& preview) -> TCustomForm* {
      Application().Initialize();
      // The application owns the form, which keeps it alive until it is freed on closing or the
      // application releases it.
      auto* form = new TqvxPreviewForm(&Application());
      // Report and pages are attached here, before the caller can reach Init through the next
      // hook, since Init reads the report's options.
      form->Preview()->Report = report;
      form->Preview()->PreviewPages = report->PreviewPages();
      preview = form->Preview();
      return form;
    };
    // This hook and the two below cast without a check, so they must be given only forms made by
    // CreatePreviewForm.
    hooks.InitPreviewForm = [](TCustomForm* form) { static_cast<TqvxPreviewForm*>(form)->Init(); };
    hooks.SetFreeOnClose = [](TCustomForm* form) { static_cast<TqvxPreviewForm*>(form)->SetFreeOnClose(true); };
    hooks.SetMessageText = [](TCustomForm* form, const String& value, bool is_hint) {
      static_cast<TqvxPreviewForm*>(form)->SetMessageText(value, is_hint);
    };
    return true;
  }();
  (void)done;
}

}  // namespace report
