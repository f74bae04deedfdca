// TComponent: named objects in an ownership tree. An owner frees the
// components it owns (last inserted first), keeps their names unique among
// siblings (compared without case) and finds them by name through an index;
// components that hold references to one another learn of each other's
// destruction through free notification. The component reader and writer
// drive the state flags and the child hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/classes/set.h"

namespace platform {

class TComponent;
class TReader;
class TWriter;

enum TOperation : uint8_t { opInsert, opRemove };

enum TComponentStateItem : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csAncestor,
  csUpdating,
  csFixups,
  csFreeNotification,
  csInline,
  csDesignInstance,
};
using TComponentState = Set<TComponentStateItem>;

enum TComponentStyleItem : uint8_t { csInheritable, csCheckPropAvail, csSubComponent, csTransient };
using TComponentStyle = Set<TComponentStyleItem>;

using TGetChildProc = std::function<void(TComponent* child)>;

class TComponent : public TPersistent {
  PLATFORM_CLASS(TComponent, TPersistent)

 public:
  // Inserts the new component into `owner` (when given). Owners receive
  // Notification(this, opInsert) from here, before the derived parts of the
  // new component are constructed.
  explicit TComponent(TComponent* owner);
  // Destroying, free notifications sent, owned components freed last-first,
  // then removed from the owner.
  ~TComponent() override;

  void BeforeDestruction() override;

  [[nodiscard]] TComponent* Owner() const { return owner_; }
  [[nodiscard]] int ComponentCount() const;
  // Raises EListError "List index out of bounds (%d)" outside 0..Count-1.
  [[nodiscard]] TComponent* Components(int index) const;
  // Position in the owner's list; -1 without owner.
  [[nodiscard]] int ComponentIndex() const;
  // Moves the component in its owner's list (clamped to the list).
  void SetComponentIndex(int value);
  [[nodiscard]] TComponentState ComponentState() const { return state_; }
  [[nodiscard]] TComponentStyle ComponentStyle() const { return style_; }

  [[nodiscard]] const String& Name() const { return name_; }
  // Raises EComponentError "'%s' is not a valid component name" for a name
  // that is not an identifier, and "A component named %s already exists"
  // for a sibling's name (compared without case). "" is always allowed.
  virtual void SetName(const String& new_name);
  [[nodiscard]] intptr_t Tag() const { return tag_; }
  void SetTag(intptr_t value) { tag_ = value; }
  // Designer position of a non-visual component (stored as Left and Top).
  [[nodiscard]] int32_t DesignInfo() const { return design_info_; }
  void SetDesignInfo(int32_t value) { design_info_ = value; }

  // The owned component of that name, compared without case; nullptr when
  // none or for "".
  [[nodiscard]] TComponent* FindComponent(std::u16string_view name) const;
  // Takes ownership of `component`, moving it from its previous owner.
  void InsertComponent(TComponent* component);
  // Gives up ownership of `component` (nothing when not owned here).
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last inserted first.
  void DestroyComponents();
  // Marks this component and the ones it owns as being destroyed.
  void Destroying();

  // Asks that `component` be told (Notification opRemove) when this one is
  // freed, and this one when `component` is freed. Between siblings of one
  // owner, the owner tells `component` of every insertion and removal.
  void FreeNotification(TComponent* component);
  // Cancels FreeNotification in both directions.
  void RemoveFreeNotification(TComponent* component);
  void SetSubComponent(bool value);
  void Updating() { state_.Include(csUpdating); }
  void Updated() { state_.Exclude(csUpdating); }

  [[nodiscard]] String GetNamePath() const override;
  [[nodiscard]] TPersistent* GetOwner() const override { return owner_; }
  void DefineProperties(TFiler* filer) override;

  // Called after the reader has set all properties; clears csLoading.
  virtual void Loaded();

  // Hooks of the component reader and writer.
  // Calls `proc` for each child the writer stores under this component; none here.
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  // The owner the reader gives to children read inside this component; nil here.
  [[nodiscard]] virtual TComponent* GetChildOwner();
  // The parent the reader gives to children read inside this component; this here.
  [[nodiscard]] virtual TComponent* GetChildParent();
  virtual void SetChildOrder(TComponent* child, int order);
  [[nodiscard]] virtual bool HasParent() const;
  [[nodiscard]] virtual TComponent* GetParentComponent() const;
  virtual void SetParentComponent(TComponent* value);
  // Read or write this component's properties and children through the
  // installed filer hooks (see SetComponentFilerHooks).
  virtual void ReadState(TReader* reader);
  virtual void WriteState(TWriter* writer);

 protected:
  // Told when a component is inserted into or removed from this one's list,
  // and when a component this one asked FreeNotification of is freed. The
  // base cancels the free notification and passes the call on to the owned
  // components that asked FreeNotification of a sibling.
  virtual void Notification(TComponent* component, TOperation operation);
  // Raises the duplicate-name error when `component` (owned here, or about
  // to be inserted) would take the name of a component owned here.
  virtual void ValidateRename(TComponent* component, const String& cur_name, const String& new_name);
  virtual void ValidateContainer(TComponent* container);
  virtual void ValidateInsert(TComponent* component);
  void SetDesigning(bool value, bool set_children = true);
  void SetAncestor(bool value);
  void SetInline(bool value);
  void SetDesignInstance(bool value);

 private:
  // The reader and writer set csLoading, csReading, csWriting, csFixups.
  friend class TReader;
  friend class TWriter;
  struct Owned;

  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);
  void RemoveFreeNotifications();

  TComponent* owner_ = nullptr;
  String name_;
  intptr_t tag_ = 0;
  std::unique_ptr<Owned> owned_;                            // created on first insert
  std::unique_ptr<std::vector<TComponent*>> free_notifies_;  // created on first FreeNotification
  int32_t design_info_ = 0;
  TComponentState state_;
  TComponentStyle style_;
};

// True for an identifier: a letter or "_", then letters, digits or "_".
[[nodiscard]] bool IsValidIdent(std::u16string_view name);

// A new component of `c` owned by `owner`. Raises EInvalidOperation when
// `c` is not a component class that can be made by name.
[[nodiscard]] TComponent* CreateComponent(TClass c, TComponent* owner);

// The component reader and writer supply the base behaviour of
// DefineProperties, ReadState and WriteState through these hooks when they
// are registered; without them ReadState and WriteState raise EFilerError.
struct TComponentFilerHooks {
  void (*DefineProperties)(TComponent* component, TFiler* filer) = nullptr;
  void (*ReadState)(TComponent* component, TReader* reader) = nullptr;
  void (*WriteState)(TComponent* component, TWriter* writer) = nullptr;
};
void SetComponentFilerHooks(const TComponentFilerHooks& hooks);

}  // namespace platform
