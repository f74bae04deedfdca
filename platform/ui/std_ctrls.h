// The standard controls: labels, panels, group boxes, buttons, speed
// buttons, edits, memos, check boxes, radio buttons, combo and list boxes
// and scroll bars. Values the user can change (texts, check states, item
// indexes, positions) are read from the widget while it exists.
#pragma once

#include <memory>

#include "platform/classes/string_list.h"
#include "platform/ui/controls.h"

namespace platform {

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
PLATFORM_TYPEINFO(TTextLayout);
// Scoped: ssHorizontal is also a shift state.
enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
PLATFORM_TYPEINFO(TScrollStyle);
enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };
PLATFORM_TYPEINFO(TCheckBoxState);
enum TComboBoxStyle : uint8_t { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
PLATFORM_TYPEINFO(TComboBoxStyle);
enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };
PLATFORM_TYPEINFO(TScrollBarKind);
enum TEditCharCase : uint8_t { ecNormal, ecUpperCase, ecLowerCase };
PLATFORM_TYPEINFO(TEditCharCase);

enum TOwnerDrawStateItem : uint8_t {
  odSelected,
  odGrayed,
  odDisabled,
  odChecked,
  odFocused,
  odDefault,
  odHotLight,
  odInactive,
  odNoAccel,
  odNoFocusRect,
  odReserved1,
  odReserved2,
  odComboBoxEdit,
};
PLATFORM_TYPEINFO(TOwnerDrawStateItem);
using TOwnerDrawState = Set<TOwnerDrawStateItem>;
PLATFORM_TYPEINFO(TOwnerDrawState);
// Draws item `index` of an owner-drawn list into `rect` on the control's Canvas.
using TDrawItemEvent = Event<void(TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state)>;
PLATFORM_TYPEINFO(TDrawItemEvent);

class TLabel : public TGraphicControl {
  PLATFORM_CLASS(TLabel, TGraphicControl)

 public:
  explicit TLabel(TComponent* owner);
  [[nodiscard]] TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  [[nodiscard]] TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout value);
  [[nodiscard]] bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value);
  [[nodiscard]] bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  [[nodiscard]] bool AutoSize() const { return auto_size_; }
  // With AutoSize (and no word wrap) the label takes its text's size in
  // its font; a right-justified label keeps its right edge.
  void SetAutoSize(bool value);
  // The control whose focus the label's accelerator moves to.
  [[nodiscard]] TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* value) { focus_control_ = value; }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void TextChanged() override;
  void FontChanged() override;
  void ColorChanged() override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  void ApplyAlignment();
  void AdjustBounds();
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool word_wrap_ = false;
  bool transparent_ = false;
  bool auto_size_ = true;
  TWinControl* focus_control_ = nullptr;
};

// A container with a bevelled edge and a centred caption.
class TPanel : public TWinControl {
  PLATFORM_CLASS(TPanel, TWinControl)

 public:
  explicit TPanel(TComponent* owner);
  [[nodiscard]] TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut value);
  [[nodiscard]] TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut value);
  [[nodiscard]] TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void PaintWidget(QPainter& painter) override;

 private:
  TBevelCut bevel_inner_ = bvNone;
  TBevelCut bevel_outer_ = bvRaised;
  TAlignment alignment_ = taCenter;
};

class TGroupBox : public TWinControl {
  PLATFORM_CLASS(TGroupBox, TWinControl)

 public:
  explicit TGroupBox(TComponent* owner);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void TextChanged() override;
};

class TButton : public TWinControl {
  PLATFORM_CLASS(TButton, TWinControl)

 public:
  explicit TButton(TComponent* owner);
  // Sets the parent form's ModalResult (when not mrNone), then OnClick.
  void Click() override;
  [[nodiscard]] TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult value) { modal_result_ = value; }
  [[nodiscard]] bool Default() const { return default_; }
  void SetDefault(bool value);
  [[nodiscard]] bool Cancel() const { return cancel_; }
  void SetCancel(bool value) { cancel_ = value; }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void TextChanged() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  TModalResult modal_result_ = mrNone;
  bool default_ = false;
  bool cancel_ = false;
};

// A flat button that takes no focus; with a GroupIndex it stays down, and
// only one button of a group (among siblings) is down at a time.
class TSpeedButton : public TGraphicControl {
  PLATFORM_CLASS(TSpeedButton, TGraphicControl)

 public:
  explicit TSpeedButton(TComponent* owner);
  void Click() override;
  [[nodiscard]] bool Down() const;
  void SetDown(bool value);
  [[nodiscard]] int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t value) { group_index_ = value; }
  [[nodiscard]] bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool value) { allow_all_up_ = value; }
  [[nodiscard]] bool Flat() const { return flat_; }
  void SetFlat(bool value);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void TextChanged() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  bool down_ = false;
  int32_t group_index_ = 0;
  bool allow_all_up_ = false;
  bool flat_ = false;
};

class TEdit : public TWinControl {
  PLATFORM_CLASS(TEdit, TWinControl)

 public:
  explicit TEdit(TComponent* owner);
  [[nodiscard]] String Text() const;
  void SetText(const String& value);
  [[nodiscard]] int32_t MaxLength() const { return max_length_; }
  void SetMaxLength(int32_t value);
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  [[nodiscard]] char16_t PasswordChar() const { return password_char_; }
  void SetPasswordChar(char16_t value);
  [[nodiscard]] TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase value) { char_case_ = value; }
  void SelectAll();

  TNotifyEvent on_change_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void DestroyWidget() override;
  virtual void Change();

 private:
  String text_;
  int32_t max_length_ = 0;
  bool read_only_ = false;
  char16_t password_char_ = 0;
  TEditCharCase char_case_ = ecNormal;
};

class TMemo : public TWinControl {
  PLATFORM_CLASS(TMemo, TWinControl)

 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  // The lines; read from the widget when it exists.
  [[nodiscard]] TStrings* Lines();
  void SetLines(TStrings* value) { Lines()->Assign(value); }
  [[nodiscard]] String Text() { return Lines()->Text(); }
  void SetText(const String& value) { Lines()->SetText(value); }
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  [[nodiscard]] bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value);
  [[nodiscard]] TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle value);

  TNotifyEvent on_change_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  virtual void Change();

 private:
  void LinesChanged(TObject* sender);
  std::unique_ptr<TStringList> lines_;
  bool read_only_ = false;
  bool word_wrap_ = true;
  bool updating_lines_ = false;
  TScrollStyle scroll_bars_ = TScrollStyle::ssNone;
};

class TCheckBox : public TWinControl {
  PLATFORM_CLASS(TCheckBox, TWinControl)

 public:
  explicit TCheckBox(TComponent* owner);
  [[nodiscard]] bool Checked() const { return State() == cbChecked; }
  // A change of state runs OnClick.
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  [[nodiscard]] TCheckBoxState State() const;
  void SetState(TCheckBoxState value);
  [[nodiscard]] bool AllowGrayed() const { return allow_grayed_; }
  void SetAllowGrayed(bool value);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void TextChanged() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allow_grayed_ = false;
};

// Radio buttons with the same parent form one group: checking one unchecks the others.
class TRadioButton : public TWinControl {
  PLATFORM_CLASS(TRadioButton, TWinControl)

 public:
  explicit TRadioButton(TComponent* owner);
  [[nodiscard]] bool Checked() const;
  // Checking runs OnClick and unchecks the siblings.
  void SetChecked(bool value);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void TextChanged() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }

 private:
  void UpdateTabStops();
  bool checked_ = false;
};

class TCustomComboBox : public TWinControl {
  PLATFORM_CLASS(TCustomComboBox, TWinControl)

 public:
  explicit TCustomComboBox(TComponent* owner);
  ~TCustomComboBox() override;
  [[nodiscard]] TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* value) { items_->Assign(value); }
  // -1 when nothing is chosen. Raises EListError "List index out of bounds
  // (%d)" outside -1..Count-1.
  [[nodiscard]] int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);
  [[nodiscard]] String Text() const;
  void SetText(const String& value);
  [[nodiscard]] TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  [[nodiscard]] bool DroppedDown() const;
  void SetDroppedDown(bool value);
  [[nodiscard]] bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool value) { items_->SetSorted(value); }
  [[nodiscard]] int32_t DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int32_t value);
  // The edit part takes no typing, deleting or pasting (choosing from the
  // list still works).
  [[nodiscard]] bool EditReadOnly() const { return edit_read_only_; }
  void SetEditReadOnly(bool value);

  TNotifyEvent on_change_;
  TNotifyEvent on_drop_down_;
  TNotifyEvent on_close_up_;
  TDrawItemEvent on_draw_item_;

  // With an owner-draw Style: the height of an item, and the canvas that
  // DrawItem and OnDrawItem draw on.
  [[nodiscard]] int32_t ItemHeight() const { return item_height_; }
  void SetItemHeight(int32_t value);
  [[nodiscard]] TCanvas* Canvas() const { return canvas_.get(); }
  // Draws one item through OnDrawItem (text on the highlight or window colour without it).
  void PaintItem(QPainter& painter, int32_t index, const TRect& rect, TOwnerDrawState state);
  // Draws the frame and button of a box with CustomFrame through `painter`.
  void PaintCustomFrame(QPainter& painter);
  // True while the mouse is over the box.
  [[nodiscard]] bool MouseInControl() const { return mouse_in_control_; }
  void SetMouseInControl(bool value);
  // True while the edit part has the keyboard focus.
  [[nodiscard]] bool EditFocused() const;

  // A box that draws its own frame and button answers true: the toolkit then
  // draws only the edit, placed at EditRect, and PaintFrame draws the rest
  // on Canvas (repainted whenever the mouse, the focus or the list changes).
  [[nodiscard]] virtual bool CustomFrame() const { return false; }
  [[nodiscard]] virtual TRect EditRect() const { return TRect{}; }
  // The size of the open list; the default keeps the toolkit's.
  virtual void ListSize(int32_t& width, int32_t& height) {}

 protected:
  virtual void DrawItem(int32_t index, const TRect& rect, TOwnerDrawState state);
  virtual void PaintFrame() {}
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void DestroyWidget() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }
  virtual void Change();
  // The user or the program chose an item.
  virtual void Select();
  void ItemsChanged(TObject* sender);

 private:
  std::unique_ptr<TStringList> items_;
  std::unique_ptr<TControlCanvas> canvas_;
  int32_t item_index_ = -1;
  int32_t item_height_ = 16;
  String text_;
  TComboBoxStyle style_ = csDropDown;
  int32_t drop_down_count_ = 8;
  bool edit_read_only_ = false;
  bool updating_ = false;
  bool mouse_in_control_ = false;
};

class TComboBox : public TCustomComboBox {
  PLATFORM_CLASS(TComboBox, TCustomComboBox)

 public:
  explicit TComboBox(TComponent* owner);
};

class TCustomListBox : public TWinControl {
  PLATFORM_CLASS(TCustomListBox, TWinControl)

 public:
  explicit TCustomListBox(TComponent* owner);
  ~TCustomListBox() override;
  [[nodiscard]] TStrings* Items() const { return items_.get(); }
  void SetItems(TStrings* value) { items_->Assign(value); }
  // The focused item (-1 when none). Raises EListError outside -1..Count-1.
  [[nodiscard]] int32_t ItemIndex() const;
  void SetItemIndex(int32_t value);
  [[nodiscard]] bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool value);
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  [[nodiscard]] bool Selected(int32_t index) const;
  void SetSelected(int32_t index, bool value);
  // Selected items (with MultiSelect; -1 otherwise).
  [[nodiscard]] int32_t SelCount() const;
  [[nodiscard]] bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool value) { items_->SetSorted(value); }
  void Clear() { items_->Clear(); }

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void DestroyWidget() override;
  [[nodiscard]] bool ClicksOnMouseUp() const override { return false; }
  void ItemsChanged(TObject* sender);

 private:
  void CheckIndex(int32_t index) const;
  std::unique_ptr<TStringList> items_;
  std::vector<bool> selected_;
  int32_t item_index_ = -1;
  bool multi_select_ = false;
  bool updating_ = false;
};

class TListBox : public TCustomListBox {
  PLATFORM_CLASS(TListBox, TCustomListBox)

 public:
  explicit TListBox(TComponent* owner);
};

class TScrollBar : public TWinControl {
  PLATFORM_CLASS(TScrollBar, TWinControl)

 public:
  explicit TScrollBar(TComponent* owner);
  [[nodiscard]] TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind value);
  [[nodiscard]] int32_t Min() const { return min_; }
  void SetMin(int32_t value) { SetParams(position_, value, max_); }
  [[nodiscard]] int32_t Max() const { return max_; }
  void SetMax(int32_t value) { SetParams(position_, min_, value); }
  [[nodiscard]] int32_t Position() const;
  void SetPosition(int32_t value) { SetParams(value, min_, max_); }
  // Position is clamped to Min..Max; a change runs OnChange.
  void SetParams(int32_t position, int32_t min, int32_t max);
  [[nodiscard]] int32_t SmallChange() const { return small_change_; }
  void SetSmallChange(int32_t value);
  [[nodiscard]] int32_t LargeChange() const { return large_change_; }
  void SetLargeChange(int32_t value);
  [[nodiscard]] int32_t PageSize() const { return page_size_; }
  void SetPageSize(int32_t value);

  TNotifyEvent on_change_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  virtual void Change();

 private:
  void ApplyRange();
  TScrollBarKind kind_ = sbHorizontal;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t position_ = 0;
  int32_t small_change_ = 1;
  int32_t large_change_ = 1;
  int32_t page_size_ = 0;
};

}  // namespace platform
