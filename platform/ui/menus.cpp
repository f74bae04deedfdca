// Pop-up menus over the toolkit's menus, and the splitter.
#include "platform/ui/menus.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// --- TMenuItem

PLATFORM_CLASS_INFO(TMenuItem) {
  c.Property<&TMenuItem::caption_, &TMenuItem::SetCaption>("Caption", &kTypeTCaption);
  // The defaults given here equal the field initializers in the header (Checked false, Enabled and
  // Visible true, ImageIndex -1), so change both together.
  c.Property<&TMenuItem::checked_, &TMenuItem::SetChecked>("Checked").Default(0);
  c.Property<&TMenuItem::enabled_, &TMenuItem::SetEnabled>("Enabled").Default(1);
  c.Property<&TMenuItem::hint_, &TMenuItem::SetHint>("Hint");
  c.Property<&TMenuItem::image_index_, &TMenuItem::SetImageIndex>("ImageIndex").Default(-1);
  c.Property<&TMenuItem::visible_, &TMenuItem::SetVisible>("Visible").Default(1);
  c.Property<&TMenuItem::on_click_, &TMenuItem::on_click_>("OnClick");
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Leaves the parent's list first, so that the parent keeps no pointer to a dead item.
TMenuItem::~TMenuItem() {
  Destroying();
  if (parent_ != nullptr) parent_->Remove(this);
  // Items owned by a component go with their owner; the others with us.
  while (!items_.empty()) {
    TMenuItem* item = items_.back();
    items_.pop_back();
    // The child is detached before it may be deleted; otherwise its own destructor would call
    // Remove on this half-destroyed item. An owned child merely loses its parent here.
    item->parent_ = nullptr;
    if (item->Owner() == nullptr) delete item;
  }
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return items_[static_cast<size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Moves as well as inserts. The old parent lets go first and the index is clamped afterwards,
// because Remove may have shortened this very list: moving an item to index 3 of its own
// three-item parent leaves two items, so it lands at 2, the end. A null item is ignored.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item == nullptr) return;
  if (item->parent_ != nullptr) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
}

// The loop ends only because each destructor calls Remove on this item and so shortens the list.
// Unlike the destructor, this deletes owned items too.
void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();  // each leaves the list itself
}

int TMenuItem::MenuIndex() const {
  if (parent_ == nullptr) return -1;
  auto& siblings = parent_->items_;
  return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

void TMenuItem::Click() {
  if (on_click_) on_click_(this);
}

// A top-level item reports the menu and not the root item, whose menu_ is set; deeper items report
// their parent item. SetParentComponent is the reverse, turning a menu back into its root.
TComponent* TMenuItem::GetParentComponent() const {
  if (parent_ != nullptr && parent_->menu_ != nullptr) return parent_->menu_;
  return parent_;
}

void TMenuItem::SetParentComponent(TComponent* value) {
  if (auto* menu = dynamic_cast<TPopupMenu*>(value))
    menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(value))
    item->Add(this);
}

// Walks the live list, so `proc` must not add or remove items of this parent.
void TMenuItem::GetChildren(const TGetChildProc& proc, TComponent*) {
  for (TMenuItem* item : items_) proc(item);
}

// --- TPopupMenu

PLATFORM_CLASS_INFO(TPopupMenu) {
  c.Property<&TPopupMenu::auto_popup_, &TPopupMenu::SetAutoPopup>("AutoPopup").Default(1);
  // Goes through the setter so that a list assigned this way is also registered for the free
  // notification.
  c.Property<&TPopupMenu::images_, &TPopupMenu::SetImages>("Images");
  c.Property<&TPopupMenu::on_popup_, &TPopupMenu::on_popup_>("OnPopup");
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {
  items_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
  Destroying();
  items_.reset();
}

// Asks the list to report its destruction, so that Notification can clear images_ before it
// dangles. The old registration is dropped first, which also keeps setting the same list twice
// correct.
void TPopupMenu::SetImages(TImageList* value) {
  if (images_ != nullptr) images_->RemoveFreeNotification(this);
  images_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == images_) images_ = nullptr;
  if (component == popup_component_) popup_component_ = nullptr;
}

void TPopupMenu::GetChildren(const TGetChildProc& proc, TComponent* root) { items_->GetChildren(proc, root); }

void TPopupMenu::Popup(int32_t x, int32_t y) {
  Application().Initialize();
  // Runs before the items are read, so a handler can still add, hide or relabel items for this
  // popup.
  if (on_popup_) on_popup_(this);
  QMenu menu;
  TMenuItem* chosen = nullptr;
  // A std::function, as the lambda has to call itself for nested items. It captures by reference
  // and is used only within this call.
  std::function<void(QMenu&, TMenuItem*)> build = [&](QMenu& into, TMenuItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      TMenuItem* item = parent->Items(i);
      if (!item->Visible()) continue;
      if (item->IsLine()) {
        into.addSeparator();
        continue;
      }
      // An item with children becomes a submenu entry that takes just its caption and enabled
      // state. It gets no triggered connection, so it can't end up in `chosen`.
      if (item->Count() > 0) {
        QMenu* sub = into.addMenu(ToQ(item->Caption()));
        sub->setEnabled(item->Enabled());
        build(*sub, item);
        continue;
      }
      QAction* action = into.addAction(ToQ(item->Caption()));
      action->setObjectName(ToQ(item->Name()));
      action->setEnabled(item->Enabled());
      // Only a checked item is checkable, and this must come first because setChecked has no
      // effect on an uncheckable action. A click toggles the action alone; the item's Checked
      // changes only if its handler does that.
      action->setCheckable(item->Checked());
      action->setChecked(item->Checked());
      // An index outside the list, such as the default -1, simply gives no icon.
      if (images_ != nullptr && item->ImageIndex() >= 0 && item->ImageIndex() < images_->Count()) {
        TBitmap bitmap;
        images_->GetBitmap(item->ImageIndex(), &bitmap);
        action->setIcon(QIcon(QPixmap::fromImage(bitmap.impl().image)));
      }
      // Only records the choice; Click waits until exec has returned, so the handler doesn't run
      // inside the menu's event loop. `chosen` stays null when the menu is dismissed.
      QObject::connect(action, &QAction::triggered, [&chosen, item] { chosen = item; });
    }
  };
  build(menu, items_.get());
  menu.exec(QPoint(x, y));
  if (chosen != nullptr) chosen->Click();
}

// --- TSplitter

PLATFORM_CLASS_INFO(TSplitter) {
  c.Property<&TSplitter::min_size_, &TSplitter::SetMinSize>("MinSize").Default(30);
  c.Property<&TSplitter::on_moved_, &TSplitter::on_moved_>("OnMoved");
}

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 3, 100);
  SetAlign(alLeft);
}

void TSplitter::InitWidget() {
  TGraphicControl::InitWidget();
  // Horizontal describes the bar, not the movement: a bar aligned to the top or bottom is dragged
  // up and down.
  const bool horizontal = Align() == alTop || Align() == alBottom;
  widget_->setCursor(horizontal ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TSplitter::Paint() {
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(TRect{0, 0, Width(), Height()});
}

// Edges must meet exactly: a left pane at 0 with width 150 matches a splitter whose Left is 150,
// but not one at 151. Null, also for other alignments, means there is nothing to drag.
TControl* TSplitter::FindTarget() const {
  if (Parent() == nullptr) return nullptr;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      default:
        break;
    }
  }
  return nullptr;
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  target_ = FindTarget();
  if (target_ == nullptr) return;
  dragging_ = true;
  const bool horizontal = Align() == alTop || Align() == alBottom;
  // Kept in the parent's coordinates, since x and y are relative to the splitter, which itself
  // moves during the drag. Pressing at x 1 on a splitter at 150 stores 151.
  start_ = horizontal ? Top() + y : Left() + x;
  start_size_ = horizontal ? target_->Height() : target_->Width();
}

void TSplitter::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (!dragging_ || target_ == nullptr) return;
  const bool horizontal = Align() == alTop || Align() == alBottom;
  const int32_t pos = horizontal ? Top() + y : Left() + x;
  int32_t delta = pos - start_;
  // Right and bottom panes grow as the mouse moves towards smaller coordinates. With a start of
  // 300 and a width of 100, moving to 280 gives -20, turned into 20, so the width becomes 120.
  if (Align() == alRight || Align() == alBottom) delta = -delta;
  // Computed from the size at the press and not the current one, so rounding at the minimum
  // doesn't add up: 100 - 90 gives 30 with the default minimum, and moving back restores 100.
  const int32_t size = std::max(min_size_, start_size_ + delta);
  if (horizontal)
    target_->SetHeight(size);
  else
    target_->SetWidth(size);
  if (Parent() != nullptr) Parent()->Realign();
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (!dragging_) return;
  // The drag state is cleared before OnMoved, so the handler sees a finished drag. A press that
  // found no target never gets here.
  dragging_ = false;
  target_ = nullptr;
  if (on_moved_) on_moved_(this);
}

}  // namespace platform
