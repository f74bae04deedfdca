// TComponent.
#include "platform/classes/component.h"

#include <algorithm>
#include <unordered_map>

#include "platform/classes/class_describer.h"
#include "platform/core/char_class.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Keeps a tree of named components in which an owner frees what it owns. Inserting and removing
// first validate, then change the owner's list and name index together. Word of a component's
// removal travels two ways: siblings hear it through their owner's listeners, others through links
// held on both sides. Destruction marks the whole subtree, tells the linked components, frees the
// owned ones and last leaves the owner. Reading and writing state is handed to hooks, which must
// be set before ReadState or WriteState is called.
TComponentFilerHooks g_filer_hooks;

[[noreturn]] void ListIndexError(int index) {
  throw EListError(S("List index out of bounds (") + Utf8ToString(std::to_string(index)) + u')');
}


}  // namespace

// The owned components in insertion order, the index of their names (its
// keys view the components' own names), and the owned components that
// asked to be told when a sibling is freed.
struct TComponent::Owned {
  std::vector<TComponent*> items;
  std::unordered_map<std::u16string_view, TComponent*, NameFoldHash, NameFoldEqual> by_name;
  std::vector<TComponent*> listeners;

  void IndexAdd(TComponent* c) {
    // Unnamed components are left out, so any number of them can share an owner.
    if (!c->name_.empty()) by_name.emplace(c->name_, c);
  }
  void IndexRemove(TComponent* c) {
    if (c->name_.empty()) return;
    auto it = by_name.find(c->name_);
    // Checks the pointer as well, so that one component cannot drop another's entry.
    if (it != by_name.end() && it->second == c) by_name.erase(it);
  }
};

PLATFORM_CLASS_INFO(TComponent) {
  // Name is written through SetName, which validates it and keeps the owner's index right; Tag
  // goes straight to its field.
  c.Property<&TComponent::name_, &TComponent::SetName>("Name", &kTypeTComponentName).Stored(false);
  c.Property<&TComponent::tag_, &TComponent::tag_>("Tag", &kTypeNativeInt).Default(0);
}

bool IsValidIdent(std::u16string_view name) {
  // The empty test must come first, since name[0] and begin() + 1 need a character. A name of one
  // character is decided by this line alone.
  if (name.empty() || !IsIdentStart(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), IsIdentChar);
}

TComponent* CreateComponent(TClass c, TComponent* owner) {
  // The class must be a component and have the factory kind that takes an owner, because
  // NewInstance is passed one and the result is cast without a check.
  if (!c->InheritsFrom(TComponent::StaticClass()) || c->Factory() != TClassFactory::Owner) {
    throw EInvalidOperation(S("Cannot create an object of class ") + c->Name());
  }
  return static_cast<TComponent*>(c->NewInstance(owner));
}

// Replaces the whole set, so a hook left null in `hooks` is switched off.
void SetComponentFilerHooks(const TComponentFilerHooks& hooks) { g_filer_hooks = hooks; }

TComponent::TComponent(TComponent* owner) {
  style_ = {csInheritable};
  // Runs before any derived constructor, so the owner's Notification sees a component of which
  // only the base part exists. The name is still empty here and cannot clash.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  RemoveFreeNotifications();
  DestroyComponents();
  // The owner is already null when the owner itself is freeing this component, because
  // DestroyComponents takes it out first.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::BeforeDestruction() {
  // Once this has run, the Destroying call in the destructor returns at once.
  if (!state_.Contains(csDestroying)) Destroying();
}

int TComponent::ComponentCount() const { return owned_ ? static_cast<int>(owned_->items.size()) : 0; }

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) ListIndexError(index);
  return owned_->items[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& items = owner_->owned_->items;
  auto it = std::find(items.rbegin(), items.rend(), this);
  // Turns a reverse position into an index: for index 1 of 4 items, `rend - it` is 2, and 2 - 1
  // gives 1.
  return it == items.rend() ? -1 : static_cast<int>(items.rend() - it) - 1;
}

void TComponent::SetComponentIndex(int value) {
  if (owner_ == nullptr) return;
  int current = ComponentIndex();
  if (current < 0) return;
  auto& items = owner_->owned_->items;
  // Out-of-range positions are clamped rather than refused: with 4 items, 9 becomes 3 and -2
  // becomes 0.
  value = std::clamp(value, 0, static_cast<int>(items.size()) - 1);
  if (value == current) return;
  items.erase(items.begin() + current);
  items.insert(items.begin() + value, this);
}

void TComponent::SetName(const String& new_name) {
  // The comparison is exact, so a change of case alone still goes through.
  if (name_ == new_name) return;
  if (!new_name.empty() && !IsValidIdent(new_name)) {
    throw EComponentError(u'\'' + new_name + S("' is not a valid component name"));
  }
  if (owner_ != nullptr) {
    owner_->ValidateRename(this, name_, new_name);
  } else {
    ValidateRename(nullptr, name_, new_name);
  }
  // The index key views name_, so the entry must go while the old text is still there and come
  // back after the assignment. Validation is done by now, so a refused name leaves both untouched.
  if (owner_ != nullptr) owner_->owned_->IndexRemove(this);
  name_ = new_name;
  if (owner_ != nullptr) owner_->owned_->IndexAdd(this);
}

void TComponent::ValidateRename(TComponent* component, const String& cur_name, const String& new_name) {
  // Also checked for components about to be inserted, so that names stay
  // unique under every owner.
  TComponent* same = component != nullptr ? FindComponent(new_name) : nullptr;
  // Lookup ignores case, so renaming edit1 to Edit1 finds the component itself and passes. An
  // empty new name finds nothing and passes too.
  if (same != nullptr && same != component && !NameFoldEqual()(cur_name, new_name)) {
    throw EComponentError(S("A component named ") + new_name + S(" already exists"));
  }
  // At design time the check climbs from owner to owner, so a name must be free at each level it
  // reaches.
  if (state_.Contains(csDesigning) && owner_ != nullptr) owner_->ValidateRename(component, cur_name, new_name);
}

// The component is asked first and by default passes the question to the container; an exception
// from either stops the insertion before anything has changed.
void TComponent::ValidateContainer(TComponent* container) { container->ValidateInsert(this); }

void TComponent::ValidateInsert(TComponent*) {}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  if (name.empty() || !owned_) return nullptr;
  auto it = owned_->by_name.find(name);
  return it == owned_->by_name.end() ? nullptr : it->second;
}

void TComponent::InsertComponent(TComponent* component) {
  component->ValidateContainer(this);
  // Both checks come before the old owner is left, so a refusal keeps the component where it was.
  // Inserting it again under the same owner moves it to the end.
  ValidateRename(component, String(), component->name_);
  // A component has one owner: leaving the old one keeps its list true.
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->owner_ != this) return;
  ValidateRename(component, component->name_, String());
  // Listeners are told while the component is still owned and listed; Remove then cuts the ties.
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  if (!owned_) owned_ = std::make_unique<Owned>();
  owned_->items.push_back(component);
  component->owner_ = this;
  owned_->IndexAdd(component);
}

void TComponent::Remove(TComponent* component) {
  auto& items = owned_->items;
  auto it = std::find(items.rbegin(), items.rend(), component);
  if (it == items.rend()) return;
  // A reverse iterator's base() is one place further on, so for the item at index 1, `it.base()`
  // is index 2 and `std::next(it).base()` is index 1, the one to erase.
  items.erase(std::next(it).base());
  owned_->IndexRemove(component);
  auto& listeners = owned_->listeners;
  // A component that has left must not be called by its former owner.
  listeners.erase(std::remove(listeners.begin(), listeners.end(), component), listeners.end());
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  // The count is read again on each pass, since freeing one component can remove others.
  while (ComponentCount() > 0) {
    TComponent* instance = owned_->items.back();
    // Only components someone asked to be told about need the owner's notice.
    if (instance->state_.Contains(csFreeNotification) ||
        (state_.Contains(csDesigning) && state_.Contains(csInline))) {
      RemoveComponent(instance);
    } else {
      // Leaves out the rename check and the notification, but still clears owner_, so the
      // component's destructor does not call back here.
      Remove(instance);
    }
    instance->Free();
  }
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  // The flag is set before the owned components are visited, so a repeated call stops at the test
  // above.
  state_.Include(csDestroying);
  for (int i = 0; i < ComponentCount(); ++i) owned_->items[static_cast<size_t>(i)]->Destroying();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Unlinks both sides, so neither keeps a pointer to the other.
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  if (!owned_) return;
  // Passed on to the owned components that hold references to siblings
  // (they asked with FreeNotification); the others need not hear of it.
  int i = static_cast<int>(owned_->listeners.size()) - 1;
  // Goes backwards and re-checks the end: if a call at 4 shrinks the list to 2 entries, the next
  // position is min(3, 1) = 1.
  while (i >= 0) {
    owned_->listeners[static_cast<size_t>(i)]->Notification(component, operation);
    --i;
    // A notified component may have freed others.
    i = std::min(i, static_cast<int>(owned_->listeners.size()) - 1);
  }
}

void TComponent::FreeNotification(TComponent* component) {
  if (owner_ == nullptr || component->owner_ != owner_) {
    // Never take a reference to a component that is being destroyed.
    PLATFORM_ASSERT(!state_.Contains(csDestroying) && !component->state_.Contains(csDestroying));
    if (!free_notifies_) free_notifies_ = std::make_unique<std::vector<TComponent*>>();
    if (std::find(free_notifies_->begin(), free_notifies_->end(), component) == free_notifies_->end()) {
      free_notifies_->push_back(component);
      // Makes the link mutual. A adds B and calls B, B adds A and calls A, and A finds B already
      // listed, which ends the exchange.
      component->FreeNotification(this);
    }
  } else if (component != this) {
    // A sibling: the owner tells it (see Notification).
    auto& listeners = owner_->owned_->listeners;
    if (std::find(listeners.begin(), listeners.end(), component) == listeners.end()) listeners.push_back(component);
  }
  // DestroyComponents reads this flag to choose the removal that notifies.
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  if (!free_notifies_) return;
  auto it = std::find(free_notifies_->begin(), free_notifies_->end(), component);
  if (it != free_notifies_->end()) free_notifies_->erase(it);
}

void TComponent::RemoveFreeNotifications() {
  // Takes the last entry afresh each time, because the notified component normally unlinks itself
  // and shortens this list.
  while (free_notifies_ && !free_notifies_->empty()) {
    TComponent* other = free_notifies_->back();
    other->Notification(this, opRemove);
    // An override that skips the base leaves the link: drop it here.
    RemoveFreeNotification(other);
  }
  free_notifies_.reset();
}

void TComponent::SetSubComponent(bool value) {
  if (value) {
    style_.Include(csSubComponent);
  } else {
    style_.Exclude(csSubComponent);
  }
}

void TComponent::SetDesigning(bool value, bool set_children) {
  if (value) {
    state_.Include(csDesigning);
  } else {
    state_.Exclude(csDesigning);
  }
  // Without `set_children` only this component's flag changes.
  if (set_children) {
    for (int i = 0; i < ComponentCount(); ++i) Components(i)->SetDesigning(value);
  }
}

void TComponent::SetAncestor(bool value) {
  if (value) {
    state_.Include(csAncestor);
  } else {
    state_.Exclude(csAncestor);
  }
  // Always passes the value down to the owned components, unlike SetInline and SetDesignInstance,
  // which change this one alone.
  for (int i = 0; i < ComponentCount(); ++i) Components(i)->SetAncestor(value);
}

void TComponent::SetInline(bool value) {
  if (value) {
    state_.Include(csInline);
  } else {
    state_.Exclude(csInline);
  }
}

void TComponent::SetDesignInstance(bool value) {
  if (value) {
    state_.Include(csDesignInstance);
  } else {
    state_.Exclude(csDesignInstance);
  }
}

// An unnamed component gives an empty path, which makes a collection it owns fall back to its
// class name.
String TComponent::GetNamePath() const { return name_; }

void TComponent::DefineProperties(TFiler* filer) {
  // This hook is optional: without it no extra properties are defined, whereas ReadState and
  // WriteState raise an error.
  if (g_filer_hooks.DefineProperties != nullptr) g_filer_hooks.DefineProperties(this, filer);
}

// Until this runs, code that tests csLoading still takes the component as loading.
void TComponent::Loaded() { state_.Exclude(csLoading); }

// The callback is never called here, so owned components are not reported as children by default.
void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

TComponent* TComponent::GetChildOwner() { return nullptr; }

TComponent* TComponent::GetChildParent() { return this; }

void TComponent::SetChildOrder(TComponent*, int) {}

bool TComponent::HasParent() const { return false; }

TComponent* TComponent::GetParentComponent() const { return nullptr; }

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::ReadState(TReader* reader) {
  // Raises an error rather than returning, so that a component left unread is not taken for a
  // loaded one.
  if (g_filer_hooks.ReadState == nullptr) throw EFilerError("Component streaming is not available");
  g_filer_hooks.ReadState(this, reader);
}

void TComponent::WriteState(TWriter* writer) {
  if (g_filer_hooks.WriteState == nullptr) throw EFilerError("Component streaming is not available");
  g_filer_hooks.WriteState(this, writer);
}

}  // namespace platform
