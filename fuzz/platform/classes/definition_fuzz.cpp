// Reads arbitrary text as a stored component definition into a small family
// of components with every kind of property (numbers, texts, enumerations,
// sets, floats, references, events, collections, string lists, variants,
// binary data, nested children). Every failure must be an exception of the
// platform family, and whatever was created is freed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"

namespace platform {
namespace {

// Unscoped with values 0 to 2, so the describer handles it as an ordinal; the uint8_t base holds
// the whole range, which RangeFits asserts when Shape is described.
enum TFuzzShape : uint8_t { fsRect, fsCircle, fsLine };
PLATFORM_TYPEINFO(TFuzzShape);
// Names go in ordinal order: fsCircle is 1 and so takes the second name. A value added to the
// enumeration needs its name at the same position here.
PLATFORM_ENUM_INFO(TFuzzShape, "fsRect", "fsCircle", "fsLine")
using TFuzzShapes = Set<TFuzzShape>;
PLATFORM_TYPEINFO(TFuzzShapes);
// Builds on the element's PlatformTypeInfo, so the enumeration must be declared with its type
// description before this line.
PLATFORM_SET_INFO(TFuzzShapes, TFuzzShape)

class TFuzzBox;

class TFuzzItem : public TCollectionItem {
  PLATFORM_CLASS(TFuzzItem, TCollectionItem)

 public:
  explicit TFuzzItem(TCollection* collection) : TCollectionItem(collection) {}
  String name_;
  Variant value_;
  // A plain reference to a box; the item does not free it.
  TFuzzBox* source_ = nullptr;
};

class TFuzzForm : public TComponent {
  PLATFORM_CLASS(TFuzzForm, TComponent)

 public:
  explicit TFuzzForm(TComponent* owner) : TComponent(owner) {}
  void BoxClick(TObject*) {}
  String caption_;
};

class TFuzzBox : public TComponent {
  PLATFORM_CLASS(TFuzzBox, TComponent)

 public:
  explicit TFuzzBox(TComponent* owner)
      : TComponent(owner),
        lines_(std::make_unique<TStringList>()),
        items_(std::make_unique<TOwnedCollection>(this, TFuzzItem::StaticClass())) {}
  // Cuts both directions of the parent link. Kids may outlive this box or be destroyed once kids_
  // is gone, so their parent_ is cleared first; otherwise their own destructor would erase from a
  // dead vector.
  ~TFuzzBox() override {
    for (TFuzzBox* kid : kids_) kid->parent_ = nullptr;
    if (parent_ != nullptr) std::erase(parent_->kids_, this);
  }

  [[nodiscard]] bool HasParent() const override { return true; }
  [[nodiscard]] TComponent* GetParentComponent() const override { return parent_; }
  // Leaves the old parent's list before joining the new one, so a box is in at most one kids_
  // list, and once only. Setting the same parent again moves the box to the end. A value that is
  // not a TFuzzBox, such as the form, fails the cast and leaves parent_ null.
  void SetParentComponent(TComponent* value) override {
    if (parent_ != nullptr) std::erase(parent_->kids_, this);
    parent_ = dynamic_cast<TFuzzBox*>(value);
    if (parent_ != nullptr) parent_->kids_.push_back(this);
  }
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (TFuzzBox* kid : kids_) proc(kid);
  }
  void DefineProperties(TFiler* filer) override {
    TComponent::DefineProperties(filer);
    filer->DefineBinaryProperty(
        u"Blob",
        [this](TStream* s) {
          // Sized before the read so that data() has room for the whole stream; an earlier blob is
          // replaced.
          blob_.resize(static_cast<size_t>(s->Size()));
          s->ReadBuffer(blob_.data(), s->Size());
        },
        nullptr, false);
  }

  String caption_;
  int32_t count_ = 0;
  bool visible_ = true;
  TFuzzShape shape_ = fsRect;
  TFuzzShapes shapes_;
  double ratio_ = 0;
  Extended size_ = 0;
  Currency price_;
  char16_t letter_ = u'A';
  int64_t big_ = 0;
  TFuzzBox* buddy_ = nullptr;
  TNotifyEvent on_click_;
  Variant data_;
  std::unique_ptr<TStringList> lines_;
  std::unique_ptr<TOwnedCollection> items_;
  std::vector<uint8_t> blob_;
  TFuzzBox* parent_ = nullptr;
  // Not owned: kids_ and parent_ mirror each other and are changed together, in SetParentComponent
  // and the destructor.
  std::vector<TFuzzBox*> kids_;

  [[nodiscard]] TStringList* Lines() const { return lines_.get(); }
  [[nodiscard]] TOwnedCollection* Items() const { return items_.get(); }
};

// Children are its own components, as report objects are.
class TFuzzGroup : public TFuzzBox {
  PLATFORM_CLASS(TFuzzGroup, TFuzzBox)

 public:
  using TFuzzBox::TFuzzBox;
  // Plain boxes keep TComponent's answer, so the two classes cover children owned by their parent
  // and children merely linked to it.
  [[nodiscard]] TComponent* GetChildOwner() override { return this; }
};

PLATFORM_CLASS_INFO(TFuzzItem) {
  c.Property<&TFuzzItem::name_, &TFuzzItem::name_>("Name");
  c.Property<&TFuzzItem::value_, &TFuzzItem::value_>("Value");
  c.Property<&TFuzzItem::source_, &TFuzzItem::source_>("Source");
}
PLATFORM_CLASS_INFO(TFuzzForm) {
  c.Property<&TFuzzForm::caption_, &TFuzzForm::caption_>("Caption");
  // Published under this name so that an event such as OnClick can be bound to it by text.
  c.Method<&TFuzzForm::BoxClick>("BoxClick");
}
PLATFORM_CLASS_INFO(TFuzzBox) {
  c.Property<&TFuzzBox::caption_, &TFuzzBox::caption_>("Caption");
  c.Property<&TFuzzBox::count_, &TFuzzBox::count_>("Count").Default(0);
  // Defaults repeat the field initialisers, since a value equal to its default is left out on
  // writing: true is 1 in canonical form, and Letter's u'A' is 65.
  c.Property<&TFuzzBox::visible_, &TFuzzBox::visible_>("Visible").Default(1);
  c.Property<&TFuzzBox::shape_, &TFuzzBox::shape_>("Shape").Default(fsRect);
  c.Property<&TFuzzBox::shapes_, &TFuzzBox::shapes_>("Shapes").Default(0);
  c.Property<&TFuzzBox::ratio_, &TFuzzBox::ratio_>("Ratio");
  c.Property<&TFuzzBox::size_, &TFuzzBox::size_>("Size");
  // Passes through Extended and is kept as a whole number of ten-thousandths: 2.5 becomes raw
  // 25000.
  c.Property<&TFuzzBox::price_, &TFuzzBox::price_>("Price");
  c.Property<&TFuzzBox::letter_, &TFuzzBox::letter_>("Letter").Default(u'A');
  c.Property<&TFuzzBox::big_, &TFuzzBox::big_>("Big").Default(0);
  c.Property<&TFuzzBox::buddy_, &TFuzzBox::buddy_>("Buddy");
  c.Property<&TFuzzBox::on_click_, &TFuzzBox::on_click_>("OnClick");
  c.Property<&TFuzzBox::data_, &TFuzzBox::data_>("Data");
  // Lines and Items have a getter but no setter, so the objects made in the constructor stay in
  // place for the box's whole life.
  c.Property<&TFuzzBox::Lines>("Lines");
  c.Property<&TFuzzBox::Items>("Items");
}
// Adds nothing of its own, yet is needed: it defines StaticClass, whose parent description brings
// in the properties of TFuzzBox.
PLATFORM_CLASS_INFO(TFuzzGroup) {}

}  // namespace
}  // namespace platform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform;
  static std::once_flag once;
  std::call_once(once, [] {
    // TFuzzItem is not listed because the collection is handed its class directly in TFuzzBox's
    // constructor.
    RegisterClasses({TFuzzForm::StaticClass(), TFuzzBox::StaticClass(), TFuzzGroup::StaticClass()});
  });
  try {
    // The length is passed along because the input has no terminating zero. The root is released
    // inside the try block, so no component tree carries over to the next input.
    std::unique_ptr<TComponent> root(
        ObjectTextToComponent(Utf8ToString(std::string_view(reinterpret_cast<const char*>(data), size))));
  } catch (const Exception&) {
    // A clear error is the answer to a broken definition.
  }
  return 0;
}
