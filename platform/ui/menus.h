// Pop-up menus and their items. Items nest: a stored definition names
// them inside their menu or their parent item. A menu is built into a
// toolkit menu each time it pops up, so changes show at the next popup.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/component.h"
#include "platform/ui/controls.h"

namespace platform {

class TImageList;
class TPopupMenu;

class TMenuItem : public TComponent {
  PLATFORM_CLASS(TMenuItem, TComponent)

 public:
  explicit TMenuItem(TComponent* owner);
  // Leaves its parent item; frees the items it holds that nobody owns.
  ~TMenuItem() override;

  [[nodiscard]] const String& Caption() const { return caption_; }
  void SetCaption(const String& value) { caption_ = value; }
  [[nodiscard]] bool Checked() const { return checked_; }
  void SetChecked(bool value) { checked_ = value; }
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  [[nodiscard]] bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  [[nodiscard]] int32_t ImageIndex() const { return image_index_; }
  void SetImageIndex(int32_t value) { image_index_ = value; }
  [[nodiscard]] const String& Hint() const { return hint_; }
  void SetHint(const String& value) { hint_ = value; }
  // A caption of "-" makes a separator.
  [[nodiscard]] bool IsLine() const { return caption_ == u"-"; }

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  [[nodiscard]] TMenuItem* Items(int index) const;
  // Appends `item` (leaving its previous parent).
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out without freeing it.
  void Remove(TMenuItem* item);
  // Frees every item.
  void Clear();
  [[nodiscard]] TMenuItem* Parent() const { return parent_; }
  [[nodiscard]] int MenuIndex() const;

  // Runs OnClick.
  virtual void Click();

  TNotifyEvent on_click_;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* value) override;
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

 private:
  friend class TPopupMenu;
  String caption_;
  String hint_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  int32_t image_index_ = -1;
  TMenuItem* parent_ = nullptr;
  TPopupMenu* menu_ = nullptr;  // set on the root item only
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
  PLATFORM_CLASS(TPopupMenu, TComponent)

 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  // The top-level items (children of an invisible root item).
  [[nodiscard]] TMenuItem* Items() const { return items_.get(); }
  [[nodiscard]] TImageList* Images() const { return images_; }
  void SetImages(TImageList* value);
  [[nodiscard]] bool AutoPopup() const { return auto_popup_; }
  void SetAutoPopup(bool value) { auto_popup_ = value; }
  // The control the menu was last popped up for.
  [[nodiscard]] TComponent* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(TComponent* value) { popup_component_ = value; }

  // Runs OnPopup, then shows the menu at the screen point and waits until
  // it closes; the chosen item's OnClick runs after it closed.
  virtual void Popup(int32_t x, int32_t y);

  TNotifyEvent on_popup_;

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TMenuItem> items_;
  TImageList* images_ = nullptr;
  TComponent* popup_component_ = nullptr;
  bool auto_popup_ = true;
};

// A bar that resizes the control aligned before it on the same side when
// dragged (a left splitter widens or narrows the left pane).
class TSplitter : public TGraphicControl {
  PLATFORM_CLASS(TSplitter, TGraphicControl)

 public:
  explicit TSplitter(TComponent* owner);
  [[nodiscard]] int32_t MinSize() const { return min_size_; }
  void SetMinSize(int32_t value) { min_size_ = value; }

  TNotifyEvent on_moved_;

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
  void InitWidget() override;
  void Paint() override;

 private:
  // The control the splitter resizes: the nearest visible sibling aligned
  // to the same side whose edge touches the splitter.
  [[nodiscard]] TControl* FindTarget() const;
  bool dragging_ = false;
  int32_t start_ = 0;
  int32_t start_size_ = 0;
  TControl* target_ = nullptr;
  int32_t min_size_ = 30;
};

}  // namespace platform
