// The common controls: progress bar, date picker, status bar, tool bar
// with its buttons, page control with its sheets, and tree view.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/collection.h"
#include "platform/core/datetime.h"
#include "platform/ui/std_ctrls.h"

class QTreeWidgetItem;


namespace platform {

class TImageList;
class TPicture;
class TPopupMenu;

// A picture on a form: drawn at its size from the top left, centred, or
// stretched to the control (keeping its proportions with Proportional).
class TImage : public TGraphicControl {
  PLATFORM_CLASS(TImage, TGraphicControl)

 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  [[nodiscard]] TPicture* Picture() const { return picture_.get(); }
  void SetPicture(TPicture* value);
  [[nodiscard]] bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  [[nodiscard]] bool Center() const { return center_; }
  void SetCenter(bool value);
  [[nodiscard]] bool Proportional() const { return proportional_; }
  void SetProportional(bool value);
  [[nodiscard]] bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // Where the picture is drawn inside the control.
  [[nodiscard]] TRect DestRect() const;

 protected:
  void Paint() override;

 private:
  void PictureChanged(TObject* sender);
  std::unique_ptr<TPicture> picture_;
  bool stretch_ = false;
  bool center_ = false;
  bool proportional_ = false;
  bool transparent_ = false;
};

enum TUDOrientation : uint8_t { udHorizontal, udVertical };
PLATFORM_TYPEINFO(TUDOrientation);

// Up and down arrows that step Position between Min and Max by Increment
// and show it in the associated edit's text.
class TUpDown : public TWinControl {
  PLATFORM_CLASS(TUpDown, TWinControl)

 public:
  explicit TUpDown(TComponent* owner);
  [[nodiscard]] TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* value);
  [[nodiscard]] int32_t Min() const { return min_; }
  void SetMin(int32_t value);
  [[nodiscard]] int32_t Max() const { return max_; }
  void SetMax(int32_t value);
  // The associated edit's number when it holds one, else the last position.
  [[nodiscard]] int32_t Position() const;
  // Clamped to Min..Max; shown in the associated edit.
  void SetPosition(int32_t value);
  [[nodiscard]] int32_t Increment() const { return increment_; }
  void SetIncrement(int32_t value) { increment_ = value; }
  [[nodiscard]] bool Wrap() const { return wrap_; }
  void SetWrap(bool value) { wrap_ = value; }
  // One step up (true) or down, as a click on an arrow.
  void Step(bool up);

  TNotifyEvent on_changing_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void Notification(TComponent* component, TOperation operation) override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  TWinControl* associate_ = nullptr;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t position_ = 0;
  int32_t increment_ = 1;
  bool wrap_ = false;
};

class TProgressBar : public TWinControl {
  PLATFORM_CLASS(TProgressBar, TWinControl)

 public:
  explicit TProgressBar(TComponent* owner);
  [[nodiscard]] int32_t Min() const { return min_; }
  void SetMin(int32_t value);
  [[nodiscard]] int32_t Max() const { return max_; }
  void SetMax(int32_t value);
  [[nodiscard]] int32_t Position() const { return position_; }
  // Clamped to Min..Max.
  void SetPosition(int32_t value);
  [[nodiscard]] int32_t Step() const { return step_; }
  void SetStep(int32_t value) { step_ = value; }
  void StepIt() { SetPosition(position_ + step_); }
  void StepBy(int32_t delta) { SetPosition(position_ + delta); }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;

 private:
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t position_ = 0;
  int32_t step_ = 10;
};

enum TDateTimeKind : uint8_t { dtkDate, dtkTime };
PLATFORM_TYPEINFO(TDateTimeKind);
enum TDTDateFormat : uint8_t { dfShort, dfLong };
PLATFORM_TYPEINFO(TDTDateFormat);

// A date (or time) picker holding one date-time value. Setting Date
// changes only the date part and Time only the time of day; Date and Time
// both answer the whole value, as the stored definitions keep it.
class TDateTimePicker : public TWinControl {
  PLATFORM_CLASS(TDateTimePicker, TWinControl)

 public:
  explicit TDateTimePicker(TComponent* owner);
  [[nodiscard]] TDateTime DateTime() const { return date_time_; }
  void SetDateTime(TDateTime value);
  [[nodiscard]] TDateTime Date() const { return date_time_; }
  void SetDate(TDateTime value);
  [[nodiscard]] TDateTime Time() const { return date_time_; }
  void SetTime(TDateTime value);
  [[nodiscard]] TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind value);
  [[nodiscard]] TDTDateFormat DateFormat() const { return date_format_; }
  void SetDateFormat(TDTDateFormat value);
  // A check box before the date; unchecked, the date is shown dimmed and
  // cannot be edited until the box is checked again.
  [[nodiscard]] bool ShowCheckbox() const { return show_checkbox_; }
  void SetShowCheckbox(bool value);
  [[nodiscard]] bool Checked() const { return checked_; }
  void SetChecked(bool value);

  TNotifyEvent on_change_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  virtual void Change();

 private:
  void UpdateWidget();
  TDateTime date_time_ = 0;
  TDateTimeKind kind_ = dtkDate;
  TDTDateFormat date_format_ = dfShort;
  bool show_checkbox_ = false;
  bool checked_ = true;
  bool updating_ = false;
};

class TStatusPanel : public TCollectionItem {
  PLATFORM_CLASS(TStatusPanel, TCollectionItem)

 public:
  explicit TStatusPanel(TCollection* collection);
  [[nodiscard]] const String& Text() const { return text_; }
  void SetText(const String& value);
  [[nodiscard]] int32_t Width() const { return width_; }
  void SetWidth(int32_t value);
  [[nodiscard]] TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 private:
  void Changed();
  String text_;
  int32_t width_ = 50;
  TAlignment alignment_ = taLeftJustify;
};

class TStatusBar;

class TStatusPanels : public TCollection {
  PLATFORM_CLASS(TStatusPanels, TCollection)

 public:
  explicit TStatusPanels(TStatusBar* status_bar);
  [[nodiscard]] TStatusPanel* Items(int index) const { return static_cast<TStatusPanel*>(TCollection::Items(index)); }
  TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
  [[nodiscard]] TPersistent* GetOwner() const override;

 protected:
  void Update(TCollectionItem* item) override;

 private:
  TStatusBar* status_bar_;
};

// A bar at the bottom of its parent: panels of text side by side, or one
// simple text with SimplePanel.
class TStatusBar : public TWinControl {
  PLATFORM_CLASS(TStatusBar, TWinControl)

 public:
  explicit TStatusBar(TComponent* owner);
  ~TStatusBar() override;
  [[nodiscard]] TStatusPanels* Panels() const { return panels_.get(); }
  void SetPanels(TStatusPanels* value) { panels_->Assign(value); }
  [[nodiscard]] bool SimplePanel() const { return simple_panel_; }
  void SetSimplePanel(bool value);
  [[nodiscard]] const String& SimpleText() const { return simple_text_; }
  void SetSimpleText(const String& value);

 protected:
  void PaintWidget(QPainter& painter) override;

 private:
  std::unique_ptr<TStatusPanels> panels_;
  bool simple_panel_ = false;
  String simple_text_;
};

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };
PLATFORM_TYPEINFO(TToolButtonStyle);

// A bar of buttons along the top of its parent; its buttons sit side by
// side in their order.
class TToolBar : public TWinControl {
  PLATFORM_CLASS(TToolBar, TWinControl)

 public:
  explicit TToolBar(TComponent* owner);
  [[nodiscard]] int32_t ButtonWidth() const { return button_width_; }
  void SetButtonWidth(int32_t value);
  [[nodiscard]] int32_t ButtonHeight() const { return button_height_; }
  void SetButtonHeight(int32_t value);
  [[nodiscard]] bool ShowCaptions() const { return show_captions_; }
  void SetShowCaptions(bool value) { show_captions_ = value; }
  [[nodiscard]] bool Flat() const { return flat_; }
  void SetFlat(bool value) { flat_ = value; }
  // The pictures of the buttons' ImageIndex.
  [[nodiscard]] TImageList* Images() const { return images_; }
  void SetImages(TImageList* value);
  // Places the buttons from the left.
  void ArrangeButtons();

 protected:
  void InsertControl(TControl* control) override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  TImageList* images_ = nullptr;
  int32_t button_width_ = 23;
  int32_t button_height_ = 22;
  bool show_captions_ = false;
  bool flat_ = true;
};

class TToolButton : public TSpeedButton {
  PLATFORM_CLASS(TToolButton, TSpeedButton)

 public:
  explicit TToolButton(TComponent* owner);
  [[nodiscard]] TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle value);
  [[nodiscard]] int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t value);
  // The menu a drop-down button shows below itself when clicked.
  [[nodiscard]] TPopupMenu* DropdownMenu() const { return dropdown_menu_; }
  void SetDropdownMenu(TPopupMenu* value);
  // Check buttons side by side with Grouped form one group.
  [[nodiscard]] bool Grouped() const { return grouped_; }
  void SetGrouped(bool value);
  void Click() override;

 protected:
  void InitWidget() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void UpdateGroup();
  TPopupMenu* dropdown_menu_ = nullptr;
  bool grouped_ = false;
  TToolButtonStyle style_ = tbsButton;
  int32_t image_index_ = -1;
};

class TPageControl;

// One page of a page control; its children show when it is the active page.
class TTabSheet : public TWinControl {
  PLATFORM_CLASS(TTabSheet, TWinControl)

 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  [[nodiscard]] TPageControl* PageControl() const { return page_control_; }
  void SetPageControl(TPageControl* value);
  [[nodiscard]] int32_t PageIndex() const;
  [[nodiscard]] bool TabVisible() const { return tab_visible_; }
  void SetTabVisible(bool value);
  void SetParent(TWinControl* value) override;

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* page_control_ = nullptr;
  bool tab_visible_ = true;
};

class TPageControl : public TWinControl {
  PLATFORM_CLASS(TPageControl, TWinControl)

 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  [[nodiscard]] int PageCount() const { return static_cast<int>(pages_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  [[nodiscard]] TTabSheet* Pages(int index) const;
  [[nodiscard]] TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* value);
  [[nodiscard]] int32_t ActivePageIndex() const;
  void SetActivePageIndex(int32_t value);

  TNotifyEvent on_change_;

 protected:
  friend class TTabSheet;
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void InsertControl(TControl* control) override;
  void RemoveControl(TControl* control) override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  void InsertPage(TTabSheet* page);
  void RemovePage(TTabSheet* page);
  void SyncTabs();
  std::vector<TTabSheet*> pages_;
  TTabSheet* active_page_ = nullptr;
  bool syncing_ = false;
};

class TTreeNodes;
class TTreeView;

class TTreeNode : public TPersistent {
  PLATFORM_CLASS(TTreeNode, TPersistent)

 public:
  ~TTreeNode() override;
  [[nodiscard]] const String& Text() const { return text_; }
  void SetText(const String& value);
  [[nodiscard]] void* Data() const { return data_; }
  void SetData(void* value) { data_ = value; }
  [[nodiscard]] TTreeNode* Parent() const { return parent_; }
  [[nodiscard]] int Count() const { return static_cast<int>(children_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  [[nodiscard]] TTreeNode* Item(int index) const;
  [[nodiscard]] int Index() const;
  [[nodiscard]] int Level() const;
  [[nodiscard]] bool Expanded() const { return expanded_; }
  void SetExpanded(bool value);
  void Expand(bool recurse);
  void Collapse(bool recurse);
  [[nodiscard]] bool Selected() const;
  void SetSelected(bool value);
  [[nodiscard]] TTreeNodes* Owner() const { return owner_; }
  [[nodiscard]] bool HasChildren() const { return !children_.empty(); }
  // Frees the node and its children.
  void Delete();

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  TTreeNode(TTreeNodes* owner, TTreeNode* parent);
  TTreeNodes* owner_;
  TTreeNode* parent_;
  std::vector<std::unique_ptr<TTreeNode>> children_;
  String text_;
  void* data_ = nullptr;
  bool expanded_ = false;
  QTreeWidgetItem* item_ = nullptr;
};

// The nodes of a tree view; the view's root nodes are the children of an
// invisible root.
class TTreeNodes : public TPersistent {
  PLATFORM_CLASS(TTreeNodes, TPersistent)

 public:
  explicit TTreeNodes(TTreeView* owner);
  ~TTreeNodes() override;
  // A new last root node (with nil) or last child of `parent`.
  TTreeNode* AddChild(TTreeNode* parent, const String& text);
  TTreeNode* AddChildObject(TTreeNode* parent, const String& text, void* data);
  // A new last sibling of `sibling` (a root node with nil).
  TTreeNode* Add(TTreeNode* sibling, const String& text);
  void Clear();
  void BeginUpdate() { ++update_count_; }
  void EndUpdate();
  // All nodes in display order (parents before children).
  [[nodiscard]] int Count() const;
  [[nodiscard]] TTreeNode* Item(int index) const;
  [[nodiscard]] TTreeNode* GetFirstNode() const;
  [[nodiscard]] TTreeView* Owner() const { return owner_; }

 private:
  friend class TTreeNode;
  friend class TTreeView;
  TTreeView* owner_;
  std::unique_ptr<TTreeNode> root_;
  int update_count_ = 0;
};

class TTreeView : public TWinControl {
  PLATFORM_CLASS(TTreeView, TWinControl)

 public:
  explicit TTreeView(TComponent* owner);
  ~TTreeView() override;
  [[nodiscard]] TTreeNodes* Items() const { return items_.get(); }
  [[nodiscard]] TTreeNode* Selected() const { return selected_; }
  void SetSelected(TTreeNode* value);
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  [[nodiscard]] bool ShowRoot() const { return show_root_; }
  void SetShowRoot(bool value);

  // The selected node changed (node is the new one).
  Event<void(TObject* sender, TTreeNode* node)> on_change_;

 protected:
  friend class TTreeNode;
  friend class TTreeNodes;
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void DestroyWidget() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }
  virtual void Change(TTreeNode* node);

 private:
  void AddItems(TTreeNode* node);
  void MakeItem(TTreeNode* node);
  void NodeRemoved(TTreeNode* node);
  std::unique_ptr<TTreeNodes> items_;
  TTreeNode* selected_ = nullptr;
  bool read_only_ = true;
  bool show_root_ = true;
  bool syncing_ = false;
};

}  // namespace platform
