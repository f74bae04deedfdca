// TqvxComponent, the base of every object of a report tree: an ordered list
// of child objects with a parent link, bounds in report pixels (96 per inch,
// Extended) relative to the parent, a font that can follow the parent's,
// visibility, naming rules inside a report, lookup by name, and the
// attribute texts by which prepared pages store objects. The class-library
// owner of every object of a tree is its report, so the report's
// FindComponent finds them all; the parent link comes from the constructor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "platform/classes/component.h"
#include "platform/classes/control_events.h"
#include "platform/classes/list.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/core/types.h"
#include "platform/graphics/font.h"
#include "report/model/utils.h"

namespace platform {
class TStream;
class TStrings;
}  // namespace platform

namespace report {

class TqvxDataSet;
class TqvxReport;

enum TqvxRestriction : uint8_t { rfDontModify, rfDontSize, rfDontMove, rfDontDelete, rfDontEdit };
PLATFORM_TYPEINFO(TqvxRestriction);
using TqvxRestrictions = platform::Set<TqvxRestriction>;
PLATFORM_TYPEINFO(TqvxRestrictions);

enum TqvxComponentStyleItem : uint8_t { csContainer, csPreviewVisible, csDefaultDiff };
using TqvxComponentStyle = platform::Set<TqvxComponentStyleItem>;

// How a report tree is written to and read from the report file form; the
// XML serializer installs these. Without them SaveToStream, LoadFromStream
// and AllDiff raise EInvalidOperation.
struct TqvxSerializerHooks {
  void (*Save)(TqvxComponent* component, platform::TStream& stream, bool save_children, bool save_default_values,
               bool streaming) = nullptr;
  // Reads into `component` (already cleared); errors go to the report.
  void (*Load)(TqvxComponent* component, platform::TStream& stream) = nullptr;
  // "<ClassName attributes/>" of the object alone.
  platform::String (*ObjToXML)(TqvxComponent* component) = nullptr;
  // The attribute text of a collection item, and an item filled from one
  // (through the report's serializer, or a temporary one owned by it).
  platform::String (*PersistentToXML)(platform::TPersistent* item, TqvxReport* report) = nullptr;
  void (*XMLToPersistent)(const platform::String& text, platform::TPersistent* item, TqvxReport* report) = nullptr;
};
[[nodiscard]] const TqvxSerializerHooks& qvxSerializerHooks();
void qvxSetSerializerHooks(const TqvxSerializerHooks& hooks);

class TqvxNameIndex;

class TqvxComponent : public platform::TComponent {
  PLATFORM_CLASS(TqvxComponent, platform::TComponent)

 public:
  // `owner` is the parent object (any TqvxComponent: the new object becomes
  // its child and its report's owned component) or an outside owner.
  explicit TqvxComponent(platform::TComponent* owner);
  // Leaves the parent, frees the children, then the owned components.
  ~TqvxComponent() override;

  // A new object of `c` made in design mode; `flags` select a variant of
  // the class (read by constructors through DesignCreateFlags).
  [[nodiscard]] static TqvxComponent* DesignCreate(platform::TClass c, platform::TComponent* owner, uint16_t flags);

  // Tree.
  [[nodiscard]] platform::TList* Objects() const { return const_cast<platform::TList*>(&objects_); }
  [[nodiscard]] int ObjectCount() const;
  [[nodiscard]] TqvxComponent* ObjectAt(int index) const;
  // Every descendant, depth first in pre-order, without this object;
  // rebuilt on every call.
  [[nodiscard]] platform::TList* AllObjects();
  [[nodiscard]] virtual platform::TList* ContainerObjects() { return &objects_; }
  [[nodiscard]] TqvxComponent* Parent() const { return parent_; }
  virtual void SetParent(TqvxComponent* value);
  // The nearest ancestor (or this object) that is a page / the report.
  [[nodiscard]] TqvxComponent* Page() const;
  [[nodiscard]] TqvxReport* Report() const;
  // The first descendant in AllObjects order with this name (case
  // ignored). The first call builds an index of the descendants' names,
  // kept up to date by SetName and SetParent from then on.
  [[nodiscard]] TqvxComponent* FindObject(const platform::String& name);
  // Names the object BaseName + the first free number ("Memo2").
  void CreateUniqueName();
  [[nodiscard]] TqvxDataSet* FindDataSet(TqvxDataSet* data_set, const platform::String& ds_name);
  // Frees every child that was not inherited from an ancestor report.
  virtual void Clear();

  // Naming.
  void SetName(const platform::String& value) override;
  // The class name without its first "Tqvx" and then its first "View"
  // ("Memo" for TqvxMemoView; dialog controls drop "Control"): the stem of
  // generated names.
  [[nodiscard]] const platform::String& BaseName() const;

  // Geometry.
  [[nodiscard]] Extended Left() const { return left_; }
  [[nodiscard]] Extended Top() const { return top_; }
  [[nodiscard]] Extended Width() const { return width_; }
  [[nodiscard]] Extended Height() const { return height_; }
  virtual void SetLeft(Extended value);
  virtual void SetTop(Extended value);
  virtual void SetWidth(Extended value);
  virtual void SetHeight(Extended value);
  void SetBounds(Extended left, Extended top, Extended width, Extended height);
  [[nodiscard]] Extended AbsLeft() const;
  [[nodiscard]] Extended AbsTop() const;
  // Places the view children by their Align property.
  virtual void AlignChildren();

  // Font and flags.
  [[nodiscard]] platform::TFont* Font() const { return const_cast<platform::TFont*>(&font_); }
  // Copies the font; the object no longer follows its parent's font.
  virtual void SetFont(platform::TFont* value);
  [[nodiscard]] bool ParentFont() const { return parent_font_; }
  virtual void SetParentFont(bool value);
  [[nodiscard]] bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  [[nodiscard]] int32_t GroupIndex() const { return group_index_; }
  void SetGroupIndex(int32_t value) { group_index_ = value; }
  [[nodiscard]] TqvxRestrictions Restrictions() const { return restrictions_; }
  void SetRestrictions(TqvxRestrictions value) { restrictions_ = value; }
  [[nodiscard]] const platform::String& Description() const { return description_; }
  void SetDescription(const platform::String& value) { description_ = value; }
  [[nodiscard]] TqvxComponentStyle qvComponentStyle() const { return component_style_; }
  void SetqvComponentStyle(TqvxComponentStyle value) { component_style_ = value; }
  [[nodiscard]] bool IsAncestor() const;
  void SetIsAncestor(bool value) { ancestor_ = value; }
  [[nodiscard]] bool IsDesigning() const { return is_designing_; }
  void SetIsDesigning(bool value) { is_designing_ = value; }
  [[nodiscard]] bool IsLoading() const;
  void SetIsLoading(bool value) { is_loading_ = value; }
  [[nodiscard]] bool IsPrinting() const { return is_printing_; }
  void SetIsPrinting(bool value) { is_printing_ = value; }
  [[nodiscard]] bool IsWriting() const { return is_writing_; }
  void SetIsWriting(bool value) { is_writing_ = value; }
  [[nodiscard]] const platform::String& AliasName() const { return alias_name_; }
  void SetAliasName(const platform::String& value) { alias_name_ = value; }
  [[nodiscard]] TqvxComponent* OriginalComponent() const { return original_component_; }
  void SetOriginalComponent(TqvxComponent* value) { original_component_ = value; }
  [[nodiscard]] const TqvxRect& OriginalRect() const { return original_rect_; }
  void SetOriginalRect(const TqvxRect& value) { original_rect_ = value; }
  [[nodiscard]] TqvxComponent* OriginalBand() const { return original_band_; }
  void SetOriginalBand(TqvxComponent* value) { original_band_ = value; }

  // Copying: every published property of `source` (defaults included, the
  // name excepted); this object's own children are freed first.
  void Assign(platform::TPersistent* source) override;
  // The same, and copies of `source`'s children.
  void AssignAll(TqvxComponent* source, bool streaming = false);
  // The report file form (through the installed serializer).
  virtual void LoadFromStream(platform::TStream& stream);
  virtual void SaveToStream(platform::TStream& stream, bool save_children = true, bool save_default_values = false,
                            bool streaming = false);

  // Attribute texts of prepared pages: the attributes that differ from
  // `component`, each as ` name="value"`.
  [[nodiscard]] virtual platform::String Diff(TqvxComponent* component);
  [[nodiscard]] platform::String CommonDiff(TqvxComponent* component);
  // The serializer's attribute text, then CommonDiff against `component`.
  [[nodiscard]] platform::String AllDiff(TqvxComponent* component);

  // Hooks (nothing at this level).
  [[nodiscard]] virtual platform::String GetDescription() const { return ClassName(); }
  virtual void AddSourceObjects() {}
  virtual void BeforeStartReport() {}
  virtual void OnNotify(platform::TObject* sender) {}
  virtual void OnPaste() {}
  virtual bool ContainerAdd(TqvxComponent* obj) { return false; }
  virtual bool ContainerMouseDown(platform::TObject* sender, int x, int y) { return false; }
  virtual void ContainerMouseMove(platform::TObject* sender, int x, int y) {}
  virtual void ContainerMouseUp(platform::TObject* sender, int x, int y) {}
  // Attributes the serializer sets after all the others, in this order,
  // wherever the file puts them.
  [[nodiscard]] virtual std::span<const std::u16string_view> AttributesReadLast() const { return {}; }

  // Published fonts are stored only when they do not follow the parent.
  [[nodiscard]] bool IsFontStored() const { return !parent_font_; }

  // Class-library streaming: children in Objects order, read with this
  // object as their owner argument.
  void GetChildren(const platform::TGetChildProc& proc, platform::TComponent* root) override;
  [[nodiscard]] platform::TComponent* GetChildOwner() override { return this; }

 protected:
  // A dataset property of the object: the object is told when the dataset
  // in `field` is freed (its Notification drops it), `name` holds the
  // dataset's user name, or the name set until such a dataset exists.
  void LinkDataSet(TqvxDataSet*& field, platform::String& name, TqvxDataSet* value);
  void LinkDataSetByName(TqvxDataSet*& field, platform::String& name, const platform::String& value);
  // Handler of the font's change event: the object stops following its
  // parent, and children that follow it take the new font.
  virtual void FontChanged(platform::TObject* sender);
  // Flags passed to DesignCreate while the object is being constructed.
  [[nodiscard]] static uint16_t DesignCreateFlags();
  // Whether CommonDiff leaves out `w` (a text object whose width follows
  // its text).
  [[nodiscard]] virtual bool WidthFollowsContent() const { return false; }


 private:
  // `field` becomes `value`, following its freeing instead of the old one's.
  void FollowDataSet(TqvxDataSet*& field, TqvxDataSet* value);
  // Adds `subtree` to (or takes it out of) the name index of `from` and of
  // each of its ancestors that keeps one.
  static void IndexSubtree(TqvxComponent* from, TqvxComponent* subtree, bool add);

  platform::TFont font_;
  platform::TList objects_;
  std::unique_ptr<platform::TList> all_objects_;  // made by the first AllObjects
  std::unique_ptr<TqvxNameIndex> name_index_;  // made by the first FindObject
  TqvxComponent* parent_ = nullptr;
  Extended left_ = 0;
  Extended top_ = 0;
  Extended width_ = 0;
  Extended height_ = 0;
  bool parent_font_ = true;
  int32_t group_index_ = 0;
  bool is_designing_ = false;
  bool is_loading_ = false;
  bool is_printing_ = false;
  bool is_writing_ = false;
  TqvxRestrictions restrictions_;
  bool visible_ = true;
  platform::String description_;
  bool ancestor_ = false;
  TqvxComponentStyle component_style_;
  platform::String alias_name_;
  TqvxComponent* original_component_ = nullptr;
  TqvxRect original_rect_;
  TqvxComponent* original_band_ = nullptr;
};

// |b - a| > 0.0001: how attribute texts compare floating-point values.
[[nodiscard]] bool qvxFloatDiffers(Extended a, Extended b);
// x rounded to eight decimals (halves to even).
[[nodiscard]] Extended qvxRoundToEightDecimals(Extended x);
// A top or left to two decimals, as objects and bands are ordered by it
// (compared as the text "%9.2f", a negative one came after the others).
[[nodiscard]] double qvxPositionKey(Extended value);
// The low eight bits of the shift-state set, as script event procedures
// receive it.
[[nodiscard]] uint8_t qvxShiftStateToByte(platform::TShiftState shift);
// The first dataset of the process-wide list with this user name (case
// ignored) that is not owned by a report other than `report`; `def` when
// none or without a report, nil for an empty name.
[[nodiscard]] TqvxDataSet* qvxFindGlobalDataSet(TqvxDataSet* def, const platform::String& name, TqvxComponent* report);
// The user names of the enabled datasets, each with its dataset as object.
void qvxListGlobalDataSets(platform::TStrings& list);
// The font attributes of `font` that differ from `other`, as attribute text.
[[nodiscard]] platform::String qvxFontDiff(const platform::TFont& font, const platform::TFont& other);

}  // namespace report
