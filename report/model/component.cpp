// The component base of report objects.
#include "report/model/component.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/format.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/font.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/xml_document.h"

namespace report {

using namespace platform;

PLATFORM_ENUM_INFO(TqvxRestriction, "rfDontModify", "rfDontSize", "rfDontMove", "rfDontDelete", "rfDontEdit")
PLATFORM_SET_INFO(TqvxRestrictions, TqvxRestriction)

PLATFORM_CLASS_INFO(TqvxComponent) {}

namespace {

// Positions and sizes are held to +-kMaxExtent pixels (about 2.6 km of
// paper), NaN as 0: no report comes near it, and a crafted value must not
// wrap around when drawing turns it into 32-bit device pixels.
constexpr Extended kMaxExtent = 1e7;
Extended BoundedExtent(Extended value) { return std::isnan(value) ? 0 : std::clamp(value, -kMaxExtent, kMaxExtent); }

TqvxSerializerHooks& SerializerHooks() {
  static TqvxSerializerHooks hooks;
  return hooks;
}

// DesignCreate's mode and flags for the constructor running on this thread.
struct DesignCreateContext {
  bool active = false;
  uint16_t flags = 0;
};
thread_local DesignCreateContext design_create;

// Casts through the class description (ClassCast): objects are made and
// named tens of thousands of times a report.
TComponent* OwnerFor(TComponent* owner) {
  if (auto* parent = platform::ClassCast<TqvxComponent>(owner)) return parent->Report();
  return owner;
}

// The class name without its first "Tqvx" and then its first "View" (of
// dialog controls: "Control").
String BaseNameOf(String name, bool control) {
  for (const char16_t* part : {u"Tqvx", control ? u"Control" : u"View"}) {
    const size_t at = name.find(part);
    if (at != String::npos) name.erase(at, std::char_traits<char16_t>::length(part));
  }
  return name;
}

void Attribute(String& text, std::u16string_view name, const String& value) {
  text += u' ';
  text += name;
  text += u"=\"";
  text += value;
  text += u'"';
}

// How one published property is copied: the kind's accessors, the setter
// of the target's property of that name.
enum class TqvxCopyOp : uint8_t { Object, ObjectInto, Method, Float, Variant, String, Ordinal };

struct TqvxCopyStep {
  PPropInfo from;
  PPropInfo to;
  TqvxCopyOp op;
};

// The steps copying the published properties of one class into another (the
// name aside), in the order of the source's properties; what would be
// skipped property by property (no target of that name and kind, no setter)
// has no step.
std::vector<TqvxCopyStep> MakeCopyPlan(TClass source, TClass dest) {
  std::vector<TqvxCopyStep> plan;
  for (PPropInfo prop : GetPropInfos(source)) {
    if (SameText(prop->Name, u"Name")) continue;
    PPropInfo target = source == dest ? prop : GetPropInfo(dest, prop->Name);
    if (target == nullptr || target->PropType->Kind != prop->PropType->Kind) continue;
    const bool settable = target->Setter != nullptr;
    TqvxCopyOp op;
    switch (prop->PropType->Kind) {
      case tkClass:
        op = settable ? TqvxCopyOp::Object : TqvxCopyOp::ObjectInto;
        break;
      case tkMethod:
        op = TqvxCopyOp::Method;
        break;
      case tkFloat:
        op = TqvxCopyOp::Float;
        break;
      case tkVariant:
        op = TqvxCopyOp::Variant;
        break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString:
        op = TqvxCopyOp::String;
        break;
      case tkInt64:
      case tkInteger:
      case tkChar:
      case tkWChar:
      case tkEnumeration:
      case tkSet:
        op = TqvxCopyOp::Ordinal;
        break;
      default:
        continue;
    }
    if (op != TqvxCopyOp::ObjectInto && !settable) continue;
    plan.push_back({prop, target, op});
  }
  return plan;
}

// The plan of a pair of classes, made once per thread (objects of a report
// are copied by the thousand, mostly of one class into the same class).
const std::vector<TqvxCopyStep>& CopyPlan(TClass source, TClass dest) {
  struct Key {
    TClass source;
    TClass dest;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.source) * 31 + std::hash<const void*>()(k.dest);
    }
  };
  thread_local std::unordered_map<Key, std::vector<TqvxCopyStep>, KeyHash> plans;
  thread_local Key last{nullptr, nullptr};
  thread_local const std::vector<TqvxCopyStep>* last_plan = nullptr;
  const Key key{source, dest};
  if (last_plan != nullptr && key == last) return *last_plan;
  auto it = plans.find(key);
  if (it == plans.end()) it = plans.emplace(key, MakeCopyPlan(source, dest)).first;
  last = key;
  last_plan = &it->second;
  return it->second;
}

// Copies the published properties of `source` into `dest` (the name aside):
// what the serializer's write-and-read-back of one object amounts to.
void CopyPublishedProperties(TObject* source, TObject* dest) {
  // The plan has checked each property's kind: values are read straight
  // through the getters, into the value type of the kind (see TPropGetter),
  // and written through the checking setters.
  String text;  // reused by the string properties
  for (const TqvxCopyStep& step : CopyPlan(source->ClassType(), dest->ClassType())) {
    switch (step.op) {
      case TqvxCopyOp::Object: {
        TObject* value = nullptr;
        step.from->Getter(source, step.from, &value);
        SetObjectProp(dest, step.to, value);
        break;
      }
      case TqvxCopyOp::ObjectInto: {
        TObject* value = GetObjectProp(source, step.from);
        if (auto* into = dynamic_cast<TPersistent*>(GetObjectProp(dest, step.to));
            into != nullptr && dynamic_cast<TPersistent*>(value) != nullptr &&
            dynamic_cast<TComponent*>(value) == nullptr) {
          into->Assign(static_cast<TPersistent*>(value));
        }
        break;
      }
      case TqvxCopyOp::Method:
        SetMethodProp(dest, step.to, GetMethodProp(source, step.from));
        break;
      case TqvxCopyOp::Float: {
        Extended value = 0;
        step.from->Getter(source, step.from, &value);
        SetFloatProp(dest, step.to, value);
        break;
      }
      case TqvxCopyOp::Variant:
        SetVariantProp(dest, step.to, GetVariantProp(source, step.from));
        break;
      case TqvxCopyOp::String:
        // The getter of a string kind writes a String (see TPropGetter).
        step.from->Getter(source, step.from, &text);
        SetStrProp(dest, step.to, text);
        break;
      case TqvxCopyOp::Ordinal: {
        int64_t value = 0;
        step.from->Getter(source, step.from, &value);
        SetOrdProp(dest, step.to, value);
        break;
      }
    }
  }
}

}  // namespace

// Descendants of one object by name (ASCII case folded, as CompareText
// compares); unnamed objects are not listed.
class TqvxNameIndex {
 public:
  // The objects of one name: nearly always one, held without a list.
  struct Holders {
    TqvxComponent* first = nullptr;
    std::vector<TqvxComponent*> more;

    [[nodiscard]] size_t Count() const { return first == nullptr ? 0 : 1 + more.size(); }
  };

  void Add(TqvxComponent* c) {
    if (c->Name().empty()) return;
    auto it = names_.find(std::u16string_view(c->Name()));
    if (it == names_.end()) {
      names_.emplace(c->Name(), Holders{c, {}});
    } else if (it->second.first == nullptr) {
      it->second.first = c;
    } else {
      it->second.more.push_back(c);
    }
  }
  void Remove(TqvxComponent* c, const String& name) {
    if (name.empty()) return;
    auto it = names_.find(std::u16string_view(name));
    if (it == names_.end()) return;
    Holders& holders = it->second;
    std::erase(holders.more, c);
    if (holders.first == c) {
      holders.first = nullptr;
      if (!holders.more.empty()) {
        holders.first = holders.more.front();
        holders.more.erase(holders.more.begin());
      }
    }
    if (holders.first == nullptr) names_.erase(it);
  }
  void AddTree(TqvxComponent* root) {
    Add(root);
    for (int i = 0; i < root->ObjectCount(); ++i) AddTree(root->ObjectAt(i));
  }
  void RemoveTree(TqvxComponent* root) {
    Remove(root, root->Name());
    for (int i = 0; i < root->ObjectCount(); ++i) RemoveTree(root->ObjectAt(i));
  }
  [[nodiscard]] const Holders* Find(const String& name) const {
    auto it = names_.find(std::u16string_view(name));
    return it == names_.end() ? nullptr : &it->second;
  }

 private:
  // Keyed by the first holder's spelling, looked up without case.
  std::unordered_map<String, Holders, NameFoldHash, NameFoldEqual> names_;
};

void qvxSetSerializerHooks(const TqvxSerializerHooks& hooks) { SerializerHooks() = hooks; }

const TqvxSerializerHooks& qvxSerializerHooks() { return SerializerHooks(); }

TqvxComponent::TqvxComponent(TComponent* owner)
    : TComponent(OwnerFor(owner)) {
  if (design_create.active) {
    is_designing_ = true;
    design_create.active = false;
  }
  component_style_ = TqvxComponentStyle{csPreviewVisible};
  font_.SetName(u"Arial");
  font_.SetSize(10);
  font_.SetColor(0);
  font_.SetCharset(DEFAULT_CHARSET);
  font_.SetPixelsPerInch(96);
  font_.SetOnChange(TNotifyEvent::Bind<&TqvxComponent::FontChanged>(this));
  visible_ = true;
  SetParentFont(true);
  if (auto* parent = platform::ClassCast<TqvxComponent>(owner)) SetParent(parent);
}

TqvxComponent::~TqvxComponent() {
  SetParent(nullptr);
  Clear();
  // What Clear keeps (inherited objects) is freed later by its owner and must
  // not reach back into this object's child list then.
  for (int i = 0; i < objects_.Count(); ++i) static_cast<TqvxComponent*>(objects_.Items(i))->parent_ = nullptr;
  font_.SetOnChange(TNotifyEvent());
}

TqvxComponent* TqvxComponent::DesignCreate(TClass c, TComponent* owner, uint16_t flags) {
  design_create = DesignCreateContext{true, flags};
  try {
    TComponent* made = CreateComponent(c, owner);
    design_create = DesignCreateContext{};
    auto* result = dynamic_cast<TqvxComponent*>(made);
    if (result == nullptr) {
      made->Free();
      throw EInvalidCast(u"Invalid class typecast");
    }
    return result;
  } catch (...) {
    design_create = DesignCreateContext{};
    throw;
  }
}

// The stem depends on the class alone: made once per class (and thread).
const String& TqvxComponent::BaseName() const {
  thread_local std::unordered_map<TClass, String> stems;
  thread_local TClass last_class = nullptr;
  thread_local const String* last_stem = nullptr;
  const TClass c = ClassType();
  if (c == last_class) return *last_stem;
  auto it = stems.find(c);
  if (it == stems.end()) {
    it = stems.emplace(c, BaseNameOf(ClassName(), qvxInheritsFrom(this, u"TqvxDialogControl"))).first;
  }
  last_class = c;
  last_stem = &it->second;
  return it->second;
}

uint16_t TqvxComponent::DesignCreateFlags() { return design_create.flags; }

// --- tree -------------------------------------------------------------------

int TqvxComponent::ObjectCount() const { return objects_.Count(); }

TqvxComponent* TqvxComponent::ObjectAt(int index) const { return static_cast<TqvxComponent*>(objects_.Items(index)); }

namespace {

void AddDescendants(const TqvxComponent* c, TList& list) {
  for (int i = 0; i < c->ObjectCount(); ++i) {
    TqvxComponent* child = c->ObjectAt(i);
    list.Add(child);
    AddDescendants(child, list);
  }
}

}  // namespace

TList* TqvxComponent::AllObjects() {
  if (all_objects_ == nullptr) all_objects_ = std::make_unique<TList>();
  all_objects_->Clear();
  AddDescendants(this, *all_objects_);
  return all_objects_.get();
}

void TqvxComponent::IndexSubtree(TqvxComponent* from, TqvxComponent* subtree, bool add) {
  for (TqvxComponent* c = from; c != nullptr; c = c->parent_) {
    if (c->name_index_ == nullptr) continue;
    if (add) {
      c->name_index_->AddTree(subtree);
    } else {
      c->name_index_->RemoveTree(subtree);
    }
  }
}

void TqvxComponent::SetParent(TqvxComponent* value) {
  if (parent_ != value) {
    if (parent_ != nullptr) {
      IndexSubtree(parent_, this, false);
      // The object is in the list once; looked for from the end, where a
      // parent freeing its children (Clear) finds each one at once.
      TList& siblings = parent_->objects_;
      for (int i = siblings.Count() - 1; i >= 0; --i) {
        if (siblings.Items(i) == this) {
          siblings.Delete(i);
          break;
        }
      }
    }
    if (value != nullptr) {
      value->objects_.Add(this);
      IndexSubtree(value, this, true);
    }
  }
  parent_ = value;
  if (value != nullptr) SetParentFont(parent_font_);
}

TqvxComponent* TqvxComponent::Page() const {
  for (const TqvxComponent* c = this; c != nullptr; c = c->parent_) {
    if (c->InheritsFrom(TqvxPage::StaticClass())) return const_cast<TqvxComponent*>(c);
  }
  return nullptr;
}

TqvxReport* TqvxComponent::Report() const {
  for (const TqvxComponent* c = this; c != nullptr; c = c->parent_) {
    if (c->InheritsFrom(TqvxReport::StaticClass())) return static_cast<TqvxReport*>(const_cast<TqvxComponent*>(c));
  }
  return nullptr;
}

namespace {

// CompareText(a, b) == 0, checked from the end: numbered names ("Memo1234")
// differ in their last characters.
bool SameName(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i] && fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first object of that name below `parent`, in the order of AllObjects,
// found without building the list.
TqvxComponent* FindInTree(TqvxComponent* parent, const String& name) {
  for (int i = 0; i < parent->ObjectCount(); ++i) {
    TqvxComponent* child = parent->ObjectAt(i);
    if (SameName(child->Name(), name)) return child;
    if (TqvxComponent* found = FindInTree(child, name)) return found;
  }
  return nullptr;
}

}  // namespace

// Names are looked up in an index of the descendants, built on the first
// call and kept by SetName and SetParent.
TqvxComponent* TqvxComponent::FindObject(const String& name) {
  if (!name.empty()) {
    if (name_index_ == nullptr) {
      name_index_ = std::make_unique<TqvxNameIndex>();
      for (int i = 0; i < ObjectCount(); ++i) name_index_->AddTree(ObjectAt(i));
    }
    const TqvxNameIndex::Holders* found = name_index_->Find(name);
    if (found == nullptr) return nullptr;
    // One holder is the answer; several leave the first in tree order to
    // the walk below.
    if (found->Count() == 1) return found->first;
  }
  return FindInTree(this, name);
}

void TqvxComponent::CreateUniqueName() {
  TqvxComponent* scope = Report();
  if (scope == nullptr) scope = parent_;
  // Without a report or a parent there is no scope: the object stays unnamed.
  if (scope == nullptr) return;
  for (int64_t n = 1;; ++n) {
    const String candidate = BaseName() + IntToStr(n);
    if (scope->FindObject(candidate) == nullptr) {
      SetName(candidate);
      return;
    }
  }
}

void TqvxComponent::FollowDataSet(TqvxDataSet*& field, TqvxDataSet* value) {
  if (field == value) return;
  if (field != nullptr) field->RemoveFreeNotification(this);
  field = value;
  if (field != nullptr) field->FreeNotification(this);
}

void TqvxComponent::LinkDataSet(TqvxDataSet*& field, String& name, TqvxDataSet* value) {
  FollowDataSet(field, value);
  name = value != nullptr ? value->UserName() : String();
}

void TqvxComponent::LinkDataSetByName(TqvxDataSet*& field, String& name, const String& value) {
  name = value;
  FollowDataSet(field, FindDataSet(field, value));
}

TqvxDataSet* TqvxComponent::FindDataSet(TqvxDataSet* data_set, const String& ds_name) {
  TqvxReport* report = Report();
  if (report == nullptr || report->EngineOptions()->UseGlobalDataSetList()) {
    return qvxFindGlobalDataSet(data_set, ds_name, report);
  }
  return report->FindEnabledDataSet(ds_name);
}

void TqvxComponent::Clear() {
  // The name index is made again by the next FindObject rather than kept
  // child by child while the tree goes.
  if (ObjectCount() > 0) name_index_.reset();
  // From the last child back: the report owns every object in creation
  // order, so each one freed leaves the end of the owner's list instead of
  // shifting all the objects made after it.
  for (int i = ObjectCount() - 1; i >= 0; --i) {
    if (i >= ObjectCount()) continue;
    TqvxComponent* child = ObjectAt(i);
    if (child->ComponentState().Contains(csAncestor)) {
      child->Clear();
    } else {
      child->Free();  // its destructor takes it out of the list
    }
  }
}

// --- names ------------------------------------------------------------------

void TqvxComponent::SetName(const String& value) {
  if (CompareText(value, Name()) == 0) return;
  // A reference written as "nil" reads back as no object.
  if (CompareText(value, u"nil") == 0) {
    throw Exception(u"\"" + value + u"\" cannot be an object's name: nil stands for no object");
  }
  if (!value.empty()) {
    if (TqvxReport* report = Report()) {
      TqvxComponent* other = report->FindObject(value);
      if (other != nullptr && other != this) throw Exception(qvxSharedResources().Get(u"prDupl"));
      if (IsAncestor()) {
        throw Exception(u"Could not rename " + Name() + u", it was introduced in the ancestor report");
      }
    }
  }
  const String old_name = Name();
  inherited::SetName(value);
  for (TqvxComponent* c = parent_; c != nullptr; c = c->parent_) {
    if (c->name_index_ == nullptr) continue;
    c->name_index_->Remove(this, old_name);
    c->name_index_->Add(this);
  }
}

bool TqvxComponent::IsAncestor() const { return ComponentState().Contains(csAncestor) || ancestor_; }

bool TqvxComponent::IsLoading() const { return is_loading_ || ComponentState().Contains(csLoading); }

// --- geometry -------------------------------------------------------------------

void TqvxComponent::SetLeft(Extended value) {
  if (is_designing_ && restrictions_.Contains(rfDontMove)) return;
  left_ = BoundedExtent(value);
}

void TqvxComponent::SetTop(Extended value) {
  if (is_designing_ && restrictions_.Contains(rfDontMove)) return;
  top_ = BoundedExtent(value);
}

void TqvxComponent::SetWidth(Extended value) {
  if (is_designing_ && restrictions_.Contains(rfDontSize)) return;
  width_ = BoundedExtent(value);
}

void TqvxComponent::SetHeight(Extended value) {
  if (is_designing_ && restrictions_.Contains(rfDontSize)) return;
  height_ = BoundedExtent(value);
}

void TqvxComponent::SetBounds(Extended left, Extended top, Extended width, Extended height) {
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
}

Extended TqvxComponent::AbsLeft() const {
  if (parent_ == nullptr || parent_->InheritsFrom(TqvxDialogPage::StaticClass())) return Left();
  return parent_->AbsLeft() + Left();
}

Extended TqvxComponent::AbsTop() const {
  if (parent_ == nullptr || parent_->InheritsFrom(TqvxDialogPage::StaticClass())) return Top();
  return parent_->AbsTop() + Top();
}

namespace {

bool IsView(const TqvxComponent* c) { return c->InheritsFrom(TqvxView::StaticClass()); }

// The Align property of a view child (views publish it), baNone otherwise.
int AlignOf(const TqvxComponent* c) { return IsView(c) ? static_cast<const TqvxView*>(c)->Align() : 0; }

// The ordinals of TqvxAlign.
enum : int { kNone, kLeft, kRight, kCenter, kWidth, kBottom, kClient };

}  // namespace

void TqvxComponent::AlignChildren() {
  // Most bands align nothing: then there is no order of views to build.
  bool aligned = false;
  for (int i = 0; i < ObjectCount() && !aligned; ++i) aligned = AlignOf(ObjectAt(i)) != kNone;
  if (!aligned) return;
  TStringList sorted;
  sorted.SetDuplicates(dupAccept);
  sorted.SetSorted(true);
  for (int i = 0; i < ObjectCount(); ++i) {
    TqvxComponent* c = ObjectAt(i);
    if (!IsView(c)) continue;
    const String key = c->Left() >= 0 ? u"1" + Format(u"%9.2f", {c->Left()}) : u"0" + Format(u"%9.2f", {-c->Left()});
    sorted.AddObject(key, c);
  }
  auto view = [&](int i) { return static_cast<TqvxComponent*>(sorted.Objects(i)); };
  auto place = [&](int i, int dir) {
    TqvxComponent* v = view(i);
    const int align = AlignOf(v);
    TqvxComponent* neighbour = nullptr;
    for (int k = i; k >= 0 && k < sorted.Count(); k -= dir) {
      TqvxComponent* cand = view(k);
      if (cand == v) continue;
      if (cand->AbsTop() >= v->AbsTop() + v->Height() - 0.0001L) continue;
      if (v->AbsTop() >= cand->AbsTop() + cand->Height() - 0.0001L) continue;
      if (align == kWidth) {
        if (dir == 1 && cand->Left() > v->Left()) continue;
        if (dir == -1 && v->Left() + v->Width() > cand->Left() + cand->Width()) continue;
      }
      neighbour = cand;
      break;
    }
    if (dir == 1 && (align == kLeft || align == kWidth)) {
      v->SetLeft(neighbour != nullptr ? neighbour->Left() + neighbour->Width() : 0);
    } else if (align == kRight) {
      v->SetLeft((neighbour != nullptr ? neighbour->Left() : Width()) - v->Width());
    } else if (dir == -1 && align == kWidth) {
      v->SetWidth((neighbour != nullptr ? neighbour->Left() : Width()) - v->Left());
    }
  };
  for (int i = 0; i < sorted.Count(); ++i) {
    const int align = AlignOf(view(i));
    if (align == kLeft || align == kWidth) place(i, 1);
  }
  for (int i = sorted.Count() - 1; i >= 0; --i) {
    const int align = AlignOf(view(i));
    if (align == kRight || align == kWidth) place(i, -1);
  }
  for (int i = 0; i < ObjectCount(); ++i) {
    TqvxComponent* v = ObjectAt(i);
    if (!IsView(v)) continue;
    switch (AlignOf(v)) {
      case kCenter:
        v->SetLeft((Width() - v->Width()) / 2);
        break;
      case kBottom:
        v->SetTop(Height() - v->Height());
        break;
      case kClient:
        v->SetLeft(0);
        v->SetTop(0);
        v->SetWidth(Width());
        v->SetHeight(Height());
        break;
      default:
        break;
    }
  }
}

// --- font and flags ----------------------------------------------------------------

void TqvxComponent::SetFont(TFont* value) {
  // Objects take their parent's font as they are made and moved: most often
  // an equal one, which Assign would copy only to find that nothing changes.
  const bool same = value != nullptr && value->PixelsPerInch() == font_.PixelsPerInch() && value->Data() == font_.Data();
  if (!same) font_.Assign(value);
  parent_font_ = false;
}

void TqvxComponent::SetParentFont(bool value) {
  if (value && parent_ != nullptr) SetFont(parent_->Font());
  parent_font_ = value;
}

void TqvxComponent::SetVisible(bool value) { visible_ = value; }

void TqvxComponent::FontChanged(TObject* sender) {
  parent_font_ = false;
  for (int i = 0; i < ObjectCount(); ++i) {
    TqvxComponent* child = ObjectAt(i);
    if (child->ParentFont()) child->SetParentFont(true);
  }
}

// --- copying and storage ------------------------------------------------------------

void TqvxComponent::Assign(TPersistent* source) {
  auto* from = platform::ClassCast<TqvxComponent>(source);
  if (from == nullptr) return;
  Clear();
  CopyPublishedProperties(from, this);
}

void TqvxComponent::AssignAll(TqvxComponent* source, bool streaming) {
  Assign(source);
  // Children keep their names unless that would clash inside one report.
  const bool keep_names = Report() == nullptr || Report() != source->Report();
  std::function<void(TqvxComponent*, TqvxComponent*)> copy_children = [&](TqvxComponent* from, TqvxComponent* into) {
    for (int i = 0; i < from->ObjectCount(); ++i) {
      TqvxComponent* child = from->ObjectAt(i);
      auto* copy = static_cast<TqvxComponent*>(CreateComponent(child->ClassType(), into));
      CopyPublishedProperties(child, copy);
      if (keep_names) copy->SetName(child->Name());
      copy_children(child, copy);
    }
  };
  copy_children(source, this);
}

void TqvxComponent::LoadFromStream(TStream& stream) {
  Clear();
  if (SerializerHooks().Load == nullptr) throw EInvalidOperation(u"No report serializer is installed");
  TqvxReport* report = Report();
  if (report != nullptr && report->EngineOptions()->EnableThreadSafe()) {
    TqvxLockGuard guard(qvxGlobalLock());
    SerializerHooks().Load(this, stream);
    return;
  }
  SerializerHooks().Load(this, stream);
}

void TqvxComponent::SaveToStream(TStream& stream, bool save_children, bool save_default_values, bool streaming) {
  if (SerializerHooks().Save == nullptr) throw EInvalidOperation(u"No report serializer is installed");
  SerializerHooks().Save(this, stream, save_children, save_default_values, streaming);
}

// --- attribute texts -----------------------------------------------------------------

String TqvxComponent::Diff(TqvxComponent* component) { return CommonDiff(component); }

String qvxFontDiff(const TFont& font, const TFont& other) {
  String text;
  if (font.Name() != other.Name()) Attribute(text, u"Font.Name", qvxXMLEscape(font.Name()));
  if (font.Size() != other.Size()) Attribute(text, u"Font.Size", IntToStr(font.Size()));
  if (font.Color() != other.Color()) Attribute(text, u"Font.Color", IntToStr(font.Color()));
  if (font.Style() != other.Style()) Attribute(text, u"Font.Style", IntToStr(static_cast<int>(font.Style().ToInt())));
  if (font.Charset() != other.Charset()) Attribute(text, u"Font.Charset", IntToStr(font.Charset()));
  return text;
}

String TqvxComponent::CommonDiff(TqvxComponent* component) {
  String text;
  if (qvxFloatDiffers(component->Left(), Left())) Attribute(text, u"l", FloatToStr(Left()));
  if (InheritsFrom(TqvxBand::StaticClass()) || qvxFloatDiffers(component->Top(), Top())) {
    Attribute(text, u"t", FloatToStr(Top()));
  }
  if (!WidthFollowsContent() && qvxFloatDiffers(component->Width(), Width())) Attribute(text, u"w", FloatToStr(Width()));
  if (qvxFloatDiffers(component->Height(), Height())) Attribute(text, u"h", FloatToStr(Height()));
  if (component->Visible() != Visible()) Attribute(text, u"Visible", Visible() ? u"1" : u"0");
  if (!ParentFont()) text += qvxFontDiff(*Font(), *component->Font());
  if (component->ParentFont() != ParentFont()) Attribute(text, u"ParentFont", ParentFont() ? u"1" : u"0");
  if (component->Tag() != Tag()) Attribute(text, u"Tag", IntToStr(static_cast<int64_t>(Tag())));
  return text;
}

String TqvxComponent::AllDiff(TqvxComponent* component) {
  if (SerializerHooks().ObjToXML == nullptr) throw EInvalidOperation(u"No report serializer is installed");
  String text = SerializerHooks().ObjToXML(this);
  const size_t blank = text.find(u' ');
  if (blank == String::npos) {
    text.clear();
  } else {
    text.erase(0, blank + 1);
    if (text.size() >= 2) text.erase(text.size() - 2);
  }
  if (component != nullptr) text += u" " + CommonDiff(component);
  if (InheritsFrom(TqvxNullBand::StaticClass())) {
    Attribute(text, u"l", FloatToStr(Left()));
    Attribute(text, u"t", FloatToStr(Top()));
  }
  return text;
}

// --- class-library streaming -----------------------------------------------------------

void TqvxComponent::GetChildren(const TGetChildProc& proc, TComponent* root) {
  for (int i = 0; i < ObjectCount(); ++i) proc(ObjectAt(i));
}

// --- shared routines ---------------------------------------------------------------------

bool qvxFloatDiffers(Extended a, Extended b) { return std::fabs(b - a) > 0.0001L; }

Extended qvxRoundToEightDecimals(Extended x) { return static_cast<Extended>(Round(x * 1e8L)) / 1e8L; }

double qvxPositionKey(Extended value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
  return std::strtod(buffer, nullptr);
}

uint8_t qvxShiftStateToByte(TShiftState shift) { return static_cast<uint8_t>(shift.ToInt() & 0xFF); }

TqvxDataSet* qvxFindGlobalDataSet(TqvxDataSet* def, const String& name, TqvxComponent* report) {
  if (name.empty()) return nullptr;
  if (report == nullptr) return def;
  TqvxGlobalDataSetList& list = qvxGlobalDataSetList();
  TqvxLockGuard guard(list.CriticalSection());
  for (int i = 0; i < list.Count(); ++i) {
    auto* ds = static_cast<TqvxDataSet*>(list.Items(i));
    if (AnsiCompareText(ds->UserName(), name) != 0) continue;
    // A dataset owned by another report is not this report's.
    if (dynamic_cast<TqvxReport*>(report) != nullptr && dynamic_cast<TqvxReport*>(ds->Owner()) != nullptr &&
        ds->Owner() != report) {
      continue;
    }
    return ds;
  }
  return def;
}

void qvxListGlobalDataSets(TStrings& strings) {
  TqvxGlobalDataSetList& list = qvxGlobalDataSetList();
  TqvxLockGuard guard(list.CriticalSection());
  strings.Clear();
  for (int i = 0; i < list.Count(); ++i) {
    auto* ds = static_cast<TqvxDataSet*>(list.Items(i));
    if (!ds->UserName().empty() && ds->Enabled()) strings.AddObject(ds->UserName(), ds);
  }
}

}  // namespace report
