// Tests of the component reader and writer (reader.h, writer.h) over a
// small family of components: a form, boxes with every kind of property,
// a group that owns its children, collection items with variants and
// references.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/embedded_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/classes/writer.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"

namespace platform {
namespace {

enum TShape : uint8_t { shRect, shCircle, shLine };
PLATFORM_TYPEINFO(TShape);
// The names stand in the order of the enumerators, so shCircle, value 1, pairs with the second
// one. A new enumerator needs its name in the same place.
PLATFORM_ENUM_INFO(TShape, "shRect", "shCircle", "shLine")
enum TStyleItem : uint8_t { stBold, stItalic, stUnderline };
PLATFORM_TYPEINFO(TStyleItem);
PLATFORM_ENUM_INFO(TStyleItem, "stBold", "stItalic", "stUnderline")
using TStyles = Set<TStyleItem>;
PLATFORM_TYPEINFO(TStyles);
PLATFORM_SET_INFO(TStyles, TStyleItem)
enum TDataKind : uint8_t { dkUnknown, dkString, dkInteger, dkFloat };
PLATFORM_TYPEINFO(TDataKind);
PLATFORM_ENUM_INFO(TDataKind, "dkUnknown", "dkString", "dkInteger", "dkFloat")

// An integer type whose values have names, like colours.
const TTypeInfo kTypeTColor = [] {
  // A copy of the plain integer description under another name. Its address links the Color
  // properties to the conversion functions passed to RegisterIntegerConsts.
  TTypeInfo t = kTypeInteger;
  t.Name = "TColor";
  return t;
}();
// Values without an entry are legal too: 0x123456 in RoundTripOfATree has no name here and still
// has to come back unchanged.
constexpr TIdentMapEntry kColors[] = {{0x000000, "clBlack"}, {0x0000FF, "clRed"}, {0xFFFFFF, "clWhite"}};
// A false result means the identifier is unknown; the clMauve case in Errors shows the reader
// turning that into an invalid property value.
bool ColorToInt(const String& ident, int32_t& value) { return IdentToInt(ident, value, kColors); }
bool ColorToIdent(int32_t value, String& ident) { return IntToIdent(value, ident, kColors); }

// Names of the objects in the order their Loaded ran. The vector is shared by all tests, so SetUp
// empties it.
std::vector<String>& LoadedLog() {
  static std::vector<String> log;
  return log;
}
// Raised by the TBox constructor and lowered by its destructor, so any value but 0 after a test
// means a box was leaked or freed twice.
int g_live_boxes = 0;

// A persistent sub-object written as "Pen.Color = ...".
class TPen : public TPersistent {
  PLATFORM_CLASS(TPen, TPersistent)

 public:
  int32_t color_ = 0;
  int32_t width_ = 1;
  TStyles style_;
};

// Lines stored through the defined property "UTF8W", as a memo's text is.
class TLines : public TPersistent {
  PLATFORM_CLASS(TLines, TPersistent)

 public:
  std::vector<String> lines;

  void DefineProperties(TFiler* filer) override {
    filer->DefineProperty(
        u"UTF8W",
        [this](TReader* r) {
          // Reading replaces the lines instead of adding to them, so an object that already has
          // content ends up with just what the text holds.
          lines.clear();
          r->ReadListBegin();
          while (!r->EndOfList()) lines.push_back(r->ReadString());
          r->ReadListEnd();
        },
        [this](TWriter* w) {
          w->WriteListBegin();
          // Empty lines are written as empty strings and so keep their place. An empty list is not
          // written at all, because the last argument of DefineProperty is then false.
          for (const String& line : lines) w->WriteString(line);
          w->WriteListEnd();
        },
        !lines.empty());
  }
};

// TParam holds a pointer to a box and TBox builds collections of TParam, so one of the two has to
// be declared ahead.
class TBox;

// A collection item with a variant and a component reference, the two kinds of value that need
// more than a plain conversion when read inside a collection.
class TParam : public TCollectionItem {
  PLATFORM_CLASS(TParam, TCollectionItem)

 public:
  explicit TParam(TCollection* collection) : TCollectionItem(collection) {}
  String name_;
  TDataKind kind_ = dkUnknown;
  Variant value_;
  // Not owned. The text may name a box that comes further down, so the reference can be filled in
  // only after that box exists.
  TBox* source_ = nullptr;
};

class TTestForm : public TComponent {
  PLATFORM_CLASS(TTestForm, TComponent)

 public:
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}
  // The form lists the components that have no parent box.
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) {
      // A box with a parent is written inside that parent. Listing it here as well would put it in
      // the text twice, and reading it back would fail on the duplicate name.
      if (Components(i)->GetParentComponent() == nullptr) proc(Components(i));
    }
  }
  // Published by name so that OnClick can be stored as text. Keeping the sender on the form shows
  // which form instance an event was bound to.
  void BoxClick(TObject* sender) { clicked_ = sender; }
  void Loaded() override {
    TComponent::Loaded();
    LoadedLog().push_back(Name());
  }

  String caption_;
  TObject* clicked_ = nullptr;
};

// Has one property of each kind the reader and writer handle. The parent and kids links are
// separate from ownership: a box is written under its parent but freed by its owner.
class TBox : public TComponent {
  PLATFORM_CLASS(TBox, TComponent)

 public:
  explicit TBox(TComponent* owner)
      : TComponent(owner),
        pen_(std::make_unique<TPen>()),
        lines_(std::make_unique<TLines>()),
        sql_(std::make_unique<TStringList>()),
        items_(std::make_unique<TOwnedCollection>(this, TParam::StaticClass())),
        params_(std::make_unique<TOwnedCollection>(this, TParam::StaticClass())) {
    ++g_live_boxes;
  }
  ~TBox() override {
    // The components a TGroup owns are freed after this body and after kids_ is gone. With parent_
    // still set, their destructors would erase themselves from a dead vector.
    for (TBox* kid : kids_) kid->parent_ = nullptr;
    // Covers the other order, where the child goes first: the parent must not keep a pointer to it
    // for its later GetChildren or its own destructor.
    if (parent_ != nullptr) std::erase(parent_->kids_, this);
    --g_live_boxes;
  }

  // Stays true while parent_ is null: it tells that a box can have a parent, not that it has one
  // now.
  [[nodiscard]] bool HasParent() const override { return true; }
  [[nodiscard]] TComponent* GetParentComponent() const override { return parent_; }
  void SetParentComponent(TComponent* value) override {
    if (parent_ != nullptr) std::erase(parent_->kids_, this);
    // A parent that is not a box, such as the form, is taken as no parent. TTestForm::GetChildren
    // then lists the box itself.
    parent_ = (value != nullptr && value->InheritsFrom(TBox::StaticClass())) ? static_cast<TBox*>(value) : nullptr;
    if (parent_ != nullptr) parent_->kids_.push_back(this);
  }
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (TBox* kid : kids_) proc(kid);
  }
  void Loaded() override {
    // The snapshots are taken before the base call, because the tests expect csLoading to be still
    // set here and gone once reading is over.
    state_at_loaded_ = ComponentState();
    buddy_at_loaded_ = buddy_;
    ++loaded_count_;
    TComponent::Loaded();
    LoadedLog().push_back(Name());
  }
  void DefineProperties(TFiler* filer) override {
    // Calling the base first puts what it defines, such as Left, ahead of ParamData and Blob in
    // the text that WrittenTextAndOmittedDefaults compares.
    TComponent::DefineProperties(filer);
    filer->DefineProperty(
        u"ParamData",
        [this](TReader* r) {
          // Takes the opening of the collection from the text; ReadCollection then goes on from
          // the first item, so the two calls must stay in this order.
          EXPECT_EQ(r->ReadValue(), vaCollection);
          r->ReadCollection(params_.get());
        },
        [this](TWriter* w) { w->WriteCollection(params_.get()); }, params_->Count() > 0);
    filer->DefineBinaryProperty(
        u"Blob",
        [this](TStream* s) {
          // The stream holds just the decoded bytes, so its size is the length of the blob; the
          // buffer must have that size before the read.
          blob_.resize(static_cast<size_t>(s->Size()));
          s->ReadBuffer(blob_.data(), s->Size());
        },
        [this](TStream* s) { s->WriteBuffer(blob_.data(), static_cast<int64_t>(blob_.size())); }, !blob_.empty());
  }
  // The collection creates and owns the item; the returned pointer is for setting further fields.
  // Passing the collection lets one helper fill both items_ and params_.
  TParam* AddParam(TOwnedCollection& c, const char16_t* name, TDataKind kind, Variant value) {
    auto* p = static_cast<TParam*>(c.Add());
    p->name_ = name;
    p->kind_ = kind;
    p->value_ = std::move(value);
    return p;
  }

  String caption_;
  // The initial values from here on must agree with the Default() calls in the class info. A value
  // equal to its default is left out of the text, so a new box must hold it already: if visible_
  // began as false, a true value would be omitted and read back as false.
  int32_t count_ = 0;
  bool visible_ = true;
  TShape shape_ = shRect;
  TStyles styles_;
  double ratio_ = 0;
  Extended size_ = 0;
  Currency price_;
  char16_t letter_ = u'A';
  int64_t big_ = 0;
  int32_t color_ = 0xFFFFFF;
  std::unique_ptr<TPen> pen_;
  std::unique_ptr<TLines> lines_;
  std::unique_ptr<TStringList> sql_;
  std::unique_ptr<TOwnedCollection> items_;
  // Not published as a property; it reaches the text through ParamData in DefineProperties, which
  // tests collections written by hand.
  std::unique_ptr<TOwnedCollection> params_;
  // A plain reference, neither owned nor cleared when the other box is freed, so it must not be
  // followed once that box is gone.
  TBox* buddy_ = nullptr;
  TNotifyEvent on_click_;
  Variant data_;
  std::vector<uint8_t> blob_;

  TBox* parent_ = nullptr;
  std::vector<TBox*> kids_;
  // This and the next two fields are filled by Loaded, so tests can check afterwards how often it
  // ran and what was in place at that time.
  int loaded_count_ = 0;
  TBox* buddy_at_loaded_ = nullptr;
  TComponentState state_at_loaded_;

  // These getters have no setter beside them in the class info: the box keeps its own sub-object,
  // and the reader fills that one in place.
  [[nodiscard]] TPen* Pen() const { return pen_.get(); }
  [[nodiscard]] TLines* Lines() const { return lines_.get(); }
  [[nodiscard]] TStringList* SQL() const { return sql_.get(); }
  [[nodiscard]] TOwnedCollection* Items() const { return items_.get(); }
};

// A box whose children are its own components, as report objects are.
class TGroup : public TBox {
  PLATFORM_CLASS(TGroup, TBox)

 public:
  using TBox::TBox;
  // Makes the group the owner of the children read inside it. Their names then belong to the
  // group, so the form's FindComponent does not see them.
  [[nodiscard]] TComponent* GetChildOwner() override { return this; }
};

PLATFORM_CLASS_INFO(TPen) {
  c.Property<&TPen::color_, &TPen::color_>("Color", &kTypeTColor);  // no default: always stored
  c.Property<&TPen::width_, &TPen::width_>("Width").Default(1);
  c.Property<&TPen::style_, &TPen::style_>("Style");  // no default: always stored
}
PLATFORM_CLASS_INFO(TLines) {}
PLATFORM_CLASS_INFO(TParam) {
  c.Property<&TParam::name_, &TParam::name_>("Name");
  c.Property<&TParam::kind_, &TParam::kind_>("DataType").Default(dkUnknown);
  c.Property<&TParam::value_, &TParam::value_>("Value");
  c.Property<&TParam::source_, &TParam::source_>("Source");
}
PLATFORM_CLASS_INFO(TTestForm) {
  c.Property<&TTestForm::caption_, &TTestForm::caption_>("Caption");
  // The string is what OnClick holds in the text and what MethodAddress looks up, so it must match
  // the name used there.
  c.Method<&TTestForm::BoxClick>("BoxClick");
}
PLATFORM_CLASS_INFO(TBox) {
  // The text follows the order of these calls, so moving one changes the output the tests compare.
  // Caption, Ratio and Size name no default, yet an empty string or zero is still left out, as the
  // box Plain shows.
  c.Property<&TBox::caption_, &TBox::caption_>("Caption");
  c.Property<&TBox::count_, &TBox::count_>("Count").Default(0);
  c.Property<&TBox::visible_, &TBox::visible_>("Visible").Default(1);
  c.Property<&TBox::shape_, &TBox::shape_>("Shape").Default(shRect);
  // Defaults are given as ordinals: 0 is the empty set here, and 1 is true for Visible above.
  c.Property<&TBox::styles_, &TBox::styles_>("Styles").Default(0);
  c.Property<&TBox::ratio_, &TBox::ratio_>("Ratio");
  c.Property<&TBox::size_, &TBox::size_>("Size");
  c.Property<&TBox::price_, &TBox::price_>("Price");
  c.Property<&TBox::letter_, &TBox::letter_>("Letter").Default(u'A');
  c.Property<&TBox::big_, &TBox::big_>("Big").Default(0);
  c.Property<&TBox::color_, &TBox::color_>("Color", &kTypeTColor).Default(0xFFFFFF);
  c.Property<&TBox::Pen>("Pen");
  c.Property<&TBox::Lines>("Lines");
  c.Property<&TBox::SQL>("SQL");
  c.Property<&TBox::Items>("Items");
  c.Property<&TBox::buddy_, &TBox::buddy_>("Buddy");
  c.Property<&TBox::on_click_, &TBox::on_click_>("OnClick");
  c.Property<&TBox::data_, &TBox::data_>("Data");
}
PLATFORM_CLASS_INFO(TGroup) {}

void Register() {
  // SetUp runs for every test, but the registries last for the whole process, so the registration
  // is done once.
  static std::once_flag once;
  std::call_once(once, [] {
    // TPen is listed although it is not a component, so that Errors can tell a known class of the
    // wrong kind from an unknown one.
    RegisterClasses({TTestForm::StaticClass(), TBox::StaticClass(), TGroup::StaticClass(), TPen::StaticClass()});
    RegisterIntegerConsts(&kTypeTColor, &ColorToInt, &ColorToIdent);
  });
}

// Keeps the roots a test creates or reads and frees them at its end, even when an assertion has
// left the test early. After that no box may be alive.
class Filer : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    LoadedLog().clear();
  }
  void TearDown() override {
    for (TComponent* c : owned_) c->Free();
    EXPECT_EQ(g_live_boxes, 0) << "a box leaked or was freed twice";
  }
  // For roots without an owner. A component that has one would be freed by it and then again by
  // TearDown.
  template <typename T>
  T* Keep(T* c) {
    owned_.push_back(c);
    return c;
  }
  // The cast is not checked, so the text has to declare its root as a TTestForm. When reading
  // throws, nothing is kept.
  TTestForm* Read(const String& text) { return Keep(static_cast<TTestForm*>(ObjectTextToComponent(text))); }
  // Searches just the components that the given one owns and returns null when there is none. The
  // class is taken on trust from the template argument, so TGroup has to be asked for by name.
  template <typename T = TBox>
  static T* Find(TComponent* owner, const char16_t* name) {
    return static_cast<T*>(owner->FindComponent(name));
  }

  std::vector<TComponent*> owned_;
};

// A definition with one box and one sub-box, with the names that follow.
const char16_t kTwoBoxes[] =
    u"object Form1: TTestForm\n"
    u"  object Box1: TBox\n"
    u"    Buddy = Box2\n"
    u"    object Box2: TBox\n"
    u"      Count = 2\n"
    u"    end\n"
    u"  end\n"
    u"end\n";

TEST_F(Filer, RoundTripOfATree) {
  auto* form = Keep(new TTestForm(nullptr));
  form->SetName(u"Form1");
  form->caption_ = u"\u0418\u0437\u0432\u0435\u0448\u0442\u0430\u0458 'Deca'";
  auto* box1 = new TBox(form);
  box1->SetName(u"Box1");
  auto* group = new TGroup(form);
  group->SetName(u"Group1");
  auto* inner = new TBox(group);
  inner->SetName(u"Inner");
  // Inner is both owned by the group and its child. Box2 below is owned by the form but has Box1
  // as parent, so it is written inside Box1 and found through the form.
  inner->SetParentComponent(group);
  auto* box2 = new TBox(form);
  box2->SetName(u"Box2");
  box2->SetParentComponent(box1);

  box1->caption_ = u"Don't\r\n\u0421\u0442\u043e\u043f";
  box1->count_ = -3;
  box1->visible_ = false;
  box1->shape_ = shCircle;
  box1->styles_ = {stBold, stUnderline};
  box1->ratio_ = 0.1;
  box1->size_ = 1.0L / 3;
  // The raw value counts ten-thousandths, so this is 12.3456.
  box1->price_ = Currency::FromRaw(123456);
  box1->letter_ = u'\u0416';
  box1->big_ = int64_t{1} << 40;
  box1->color_ = 0x0000FF;
  // A colour without a name, next to the named 0x0000FF above, so that both ways of writing a
  // colour are used.
  box1->pen_->color_ = 0x123456;
  box1->pen_->width_ = 2;
  box1->lines_->lines = {u"first", u"", u"\u0412\u0442\u043e\u0440\u0430"};
  box1->sql_->Add(u"select *");
  box1->sql_->Add(u"from \"\u0414\u0435\u0446\u0430\"");
  box1->AddParam(*box1->items_, u"a", dkInteger, Variant(7));
  box1->AddParam(*box1->items_, u"b", dkString, Variant(String(u"x'y")))->source_ = box2;  // read before Box2
  box1->AddParam(*box1->params_, u"p", dkFloat, Variant::Null());
  box1->buddy_ = inner;  // owned by the group: "Group1.Inner"
  // An event is a pair of code and object. It is written as the method's name, and the object has
  // to be found again when it is read.
  box1->on_click_ = TNotifyEvent::FromMethod(TMethod{form->MethodAddress(u"BoxClick"), static_cast<TObject*>(form)});
  box1->data_ = Variant(2.5);
  // Forty bytes take more than one line of 32 in the text, and the values wrap: 37 * 7 = 259 is
  // stored as 3.
  for (int i = 0; i < 40; ++i) box1->blob_.push_back(static_cast<uint8_t>(i * 7));
  // The shift binds first, so the low 16 bits hold 40 and the high ones 8. Both halves are
  // non-zero and have to be stored.
  box1->SetDesignInfo(8 << 16 | 40);
  box2->buddy_ = box1;
  inner->caption_ = String(100, u'x');

  const String text = ComponentToObjectText(form);
  TTestForm* copy = Read(text);
  // Equal texts alone would not reveal a value that the writer drops both times, so the fields are
  // compared one by one as well.
  EXPECT_EQ(ComponentToObjectText(copy), text);

  EXPECT_EQ(copy->caption_, form->caption_);
  auto* c1 = Find(copy, u"Box1");
  auto* c2 = Find(copy, u"Box2");
  auto* cgroup = Find<TGroup>(copy, u"Group1");
  ASSERT_TRUE(c1 && c2 && cgroup);
  auto* cinner = Find(cgroup, u"Inner");
  ASSERT_NE(cinner, nullptr);
  EXPECT_EQ(copy->FindComponent(u"Inner"), nullptr) << "the group owns its children";
  EXPECT_EQ(cinner->parent_, cgroup);
  EXPECT_EQ(c2->parent_, c1);

  EXPECT_EQ(c1->caption_, box1->caption_);
  EXPECT_EQ(c1->count_, -3);
  EXPECT_FALSE(c1->visible_);
  EXPECT_EQ(c1->shape_, shCircle);
  EXPECT_EQ(c1->styles_, (TStyles{stBold, stUnderline}));
  EXPECT_EQ(c1->ratio_, 0.1);
  // Exact equality is meant: the writer has to give enough digits to bring back the very same
  // Extended value.
  EXPECT_EQ(c1->size_, 1.0L / 3);
  EXPECT_EQ(c1->price_, Currency::FromRaw(123456));
  EXPECT_EQ(c1->letter_, u'\u0416');
  EXPECT_EQ(c1->big_, int64_t{1} << 40);
  EXPECT_EQ(c1->color_, 0x0000FF);
  EXPECT_EQ(c1->pen_->color_, 0x123456);
  EXPECT_EQ(c1->pen_->width_, 2);
  EXPECT_EQ(c1->lines_->lines, box1->lines_->lines);
  EXPECT_TRUE(c1->sql_->Equals(*box1->sql_));
  ASSERT_EQ(c1->items_->Count(), 2);
  auto* a = static_cast<TParam*>(c1->items_->Items(0));
  auto* b = static_cast<TParam*>(c1->items_->Items(1));
  EXPECT_EQ(a->name_, u"a");
  EXPECT_EQ(a->kind_, dkInteger);
  EXPECT_EQ(VarType(a->value_), varInteger);
  EXPECT_EQ(a->value_.AsInteger(), 7);
  EXPECT_EQ(b->value_.AsString(), u"x'y");
  EXPECT_EQ(b->source_, c2) << "a reference to a component read later";
  ASSERT_EQ(c1->params_->Count(), 1);
  EXPECT_TRUE(VarIsNull(static_cast<TParam*>(c1->params_->Items(0))->value_));
  EXPECT_EQ(c1->buddy_, cinner);
  EXPECT_EQ(c2->buddy_, c1);
  ASSERT_TRUE(c1->on_click_.Assigned());
  // The sender is the copied box, and the click must be recorded by the copied form. An event
  // still bound to the original form would leave copy->clicked_ null.
  c1->on_click_(c1);
  EXPECT_EQ(copy->clicked_, c1) << "the event is bound to the new form";
  EXPECT_EQ(c1->data_.AsDouble(), 2.5);
  EXPECT_EQ(c1->blob_, box1->blob_);
  EXPECT_EQ(c1->DesignInfo(), box1->DesignInfo());
  EXPECT_EQ(cinner->caption_, inner->caption_);
}

TEST_F(Filer, WrittenTextAndOmittedDefaults) {
  auto* form = Keep(new TTestForm(nullptr));
  form->SetName(u"Form1");
  auto* plain = new TBox(form);
  plain->SetName(u"Plain");
  auto* box = new TBox(form);
  box->SetName(u"Box1");
  // "Don't" and the line break make 7 characters, so the first piece of 64 takes 57 of the letters
  // and the other 3 go to the second.
  box->caption_ = u"Don't\r\n" + String(60, u'a');
  box->styles_ = {stBold, stItalic};
  // Written as 100.0: a whole number keeps a decimal part, so the text still shows a
  // floating-point value.
  box->ratio_ = 100;
  box->pen_->style_ = {stItalic};
  box->lines_->lines = {u"a", u"b"};
  box->sql_->Add(u"select *");
  box->sql_->Add(u"from t");
  box->AddParam(*box->params_, u"p1", dkInteger, Variant(7));
  // One byte more than fits on a line of 32, so the last one stands alone before the closing
  // brace.
  box->blob_ = std::vector<uint8_t>(33, 0xAB);
  box->blob_[0] = 1;
  // Gives Left = 16; the high half is zero and nothing is written for it.
  box->SetDesignInfo(16);

  // Compares the whole text, so a change in indentation, property order or omitted defaults shows
  // up here even if the reader would still accept it.
  EXPECT_EQ(ComponentToObjectText(form),
            u"object Form1: TTestForm\n"
            u"  object Plain: TBox\n"  // only what has no default
            u"    Pen.Color = clBlack\n"
            u"    Pen.Style = []\n"
            u"    Items = <>\n"
            u"  end\n"
            u"  object Box1: TBox\n"
            u"    Caption = \n"  // longer than 64 characters: on lines of its own
            u"      'Don'#39't'#13#10'" +
                String(57, u'a') +
                u"' +\n"
                u"      'aaa'\n"
            u"    Styles = [stBold, stItalic]\n"
            u"    Ratio = 100.0\n"
            u"    Pen.Color = clBlack\n"
            u"    Pen.Style = [stItalic]\n"
            u"    Lines.UTF8W = (\n"
            u"      'a'\n"
            u"      'b')\n"
            u"    SQL.Strings = (\n"
            u"      'select *'\n"
            u"      'from t')\n"
            u"    Items = <>\n"
            u"    Left = 16\n"
            u"    ParamData = <\n"
            u"      item\n"
            u"        Name = 'p1'\n"
            u"        DataType = dkInteger\n"
            u"        Value = 7\n"
            u"      end>\n"
            u"    Blob = {\n"
            u"      01ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB\n"
            u"      AB}\n"
            u"  end\n"
            u"end\n");
}

TEST_F(Filer, StringLiteralForms) {
  struct Case {
    String value;
    String text;
    const char* why;
  } cases[] = {
      {u"", u"''", "empty"},
      {u"abc", u"'abc'", "plain"},
      {u"Don't", u"'Don'#39't'", "a quote is written as a code"},
      {u"a\r\nb", u"'a'#13#10'b'", "controls as codes between runs"},
      {u"\tx~", u"#9'x~'", "a code first"},
      {u"\u041c\u0430\u043a", u"#1052#1072#1082", "Cyrillic as codes"},
      {String(64, u'a'), u"'" + String(64, u'a') + u"'", "64 characters fit one piece"},
      {String(70, u'a'), u"'" + String(64, u'a') + u"' +\n  'aaaaaa'", "longer strings are cut with +"},
  };
  for (const Case& c : cases) {
    // Strings can be written and read without any object around them, which keeps the literal
    // rules apart from the rest of the format.
    TWriter writer;
    writer.WriteString(c.value);
    EXPECT_EQ(writer.Text(), c.text) << c.why;
    TReader reader(c.text);
    EXPECT_EQ(reader.ReadString(), c.value) << c.why;
  }

  // Forms the reader takes that the writer does not make.
  struct ReadCase {
    const char16_t* text;
    const char16_t* value;
  } read_cases[] = {
      {u"'It''s'", u"It's"},
      {u"'a' + 'b'", u"ab"},
      {u"'a' +\r\n   #66 +\n'c'", u"aBc"},
      {u"#$41'\u0416'", u"A\u0416"},
  };
  // Covers a doubled quote, pieces joined by + within or across lines, a code in decimal (#66 is
  // B) and in hexadecimal (#$41 is A), and pieces that touch without a plus sign.
  for (const ReadCase& c : read_cases) {
    TReader reader{String(c.text)};
    EXPECT_EQ(reader.ReadString(), c.value) << String(c.text).size();
  }
}

TEST_F(Filer, FloatsReadBackExactly) {
  struct Case {
    double ratio;
    Extended size;
    int64_t price_raw;
    // The expected part of the text, or null where the digits are not spelled out and just the
    // values read back are compared.
    const char16_t* lines;
  } cases[] = {
      {0.1, 0.1L, 1, u"    Ratio = 0.1\n    Size = 0.1\n    Price = 0.0001\n"},
      {-2.5e-300, 1e4000L, -123456789, u"    Ratio = -2.5e-300\n    Size = 1e+4000\n    Price = -12345.6789\n"},
      {1.0 / 3, 2.0L / 3, 10000, nullptr},
      {123456789012345680.0, -1.5L, 120000, u"    Ratio = 123456789012345680.0\n    Size = -1.5\n    Price = 12.0\n"},
      {0.30000000000000004, 1e-4900L, 5, u"    Ratio = 0.30000000000000004\n    Size = 1e-4900\n    Price = 0.0005\n"},
      // Below the normal range of Extended; a Currency past 2^53 / 10^4.
      {0.5, 4e-4951L, 7083636654114676055, u"    Size = 4e-4951\n    Price = 708363665411467.6055\n"},
      {0.5, -1e-4950L, INT64_MAX, u"    Size = -1e-4950\n    Price = 922337203685477.5807\n"},
      {0.5, 1.5L, INT64_MIN, u"    Price = -922337203685477.5808\n"},
  };
  for (const Case& c : cases) {
    auto* form = Keep(new TTestForm(nullptr));
    auto* box = new TBox(form);
    box->SetName(u"B");
    box->ratio_ = c.ratio;
    box->size_ = c.size;
    // The raw price is in ten-thousandths: 120000 is 12.0 and 1 is 0.0001. INT64_MIN has no
    // positive counterpart in 64 bits, so it cannot be written by negating it first.
    box->price_ = Currency::FromRaw(c.price_raw);
    String text = ComponentToObjectText(form);
    if (c.lines != nullptr) {
      EXPECT_NE(text.find(c.lines), String::npos) << StringToUtf8(text);
    }
    auto* copy = Find(Read(text), u"B");
    EXPECT_EQ(copy->ratio_, c.ratio);
    EXPECT_EQ(copy->size_, c.size);
    EXPECT_EQ(copy->price_.raw, c.price_raw);
  }

  // Currency both ways under a seeded model: every four-decimal text reads
  // as its raw value and is written back as the same text.
  std::mt19937_64 rng(5007);
  auto* form = Keep(new TTestForm(nullptr));
  auto* box = new TBox(form);
  box->SetName(u"B");
  for (int i = 0; i < 5007; ++i) {
    // The cast spreads the random values over the full signed range, negative ones included.
    const auto raw = static_cast<int64_t>(rng());
    box->price_ = Currency::FromRaw(raw);
    const String text = ComponentToObjectText(form);
    TComponent* copy = ObjectTextToComponent(text);
    const int64_t back = Find(copy, u"B")->price_.raw;
    const String again = ComponentToObjectText(copy);
    // Freed here and not handed to Keep, so 5007 forms do not pile up, and ahead of the ASSERT
    // lines, which would leave the test and leak the copy's box.
    copy->Free();
    ASSERT_EQ(back, raw) << StringToUtf8(text);
    ASSERT_EQ(again, text);
  }

  TWriter writer;
  // NaN and infinity are refused while writing, so no text arises that the reader could not turn
  // back into the value.
  EXPECT_THROW(writer.WriteDouble(std::numeric_limits<double>::quiet_NaN()), EWriteError);
  EXPECT_THROW(writer.WriteFloat(-std::numeric_limits<Extended>::infinity()), EWriteError);
}

TEST_F(Filer, LoadedOncePerObjectAfterReferences) {
  TTestForm* form = Read(kTwoBoxes);
  auto* box1 = Find(form, u"Box1");
  auto* box2 = Find(form, u"Box2");
  // The root comes first and a parent before its children, in the order of the text.
  EXPECT_EQ(LoadedLog(), (std::vector<String>{u"Form1", u"Box1", u"Box2"}));
  EXPECT_EQ(box1->loaded_count_, 1);
  EXPECT_EQ(box2->loaded_count_, 1);
  // Buddy stands before Box2 in the text, so it cannot be set at once. It must be filled in after
  // all objects are read but before the first Loaded.
  EXPECT_EQ(box1->buddy_at_loaded_, box2) << "references are resolved before Loaded";
  EXPECT_TRUE(box1->state_at_loaded_.Contains(csLoading));
  EXPECT_FALSE(box1->state_at_loaded_.Contains(csReading));
  // The product of two sets is their intersection; it is empty when neither flag is left.
  for (TComponent* c : {static_cast<TComponent*>(form), static_cast<TComponent*>(box1), static_cast<TComponent*>(box2)}) {
    EXPECT_TRUE((c->ComponentState() * TComponentState{csLoading, csReading}).Empty()) << StringToUtf8(c->Name());
  }
}

TEST_F(Filer, ReadingIntoAGivenRoot) {
  auto* form = Keep(new TTestForm(nullptr));
  auto* existing = new TBox(form);
  // The entry "inherited Box9" has to find this box by name and change it instead of creating a
  // second one.
  existing->SetName(u"Box9");
  TReader reader(u"object Main: TTestForm\n"
                 u"  Caption = 'x'\n"
                 u"  inherited Box9: TBox\n"
                 u"    Count = 5\n"
                 u"  end\n"
                 u"  inherited Gone: TBox\n"
                 u"  end\n"
                 u"end\n");
  TComponent* supplied = nullptr;
  reader.SetOnAncestorNotFound([&](TReader*, const String& name, const String& class_name, TComponent*& c) {
    EXPECT_EQ(name, u"Gone");
    EXPECT_EQ(class_name, u"TBox");
    // The handler creates the missing component under the form, which owns it from then on.
    c = supplied = new TBox(form);
  });
  EXPECT_EQ(reader.ReadRootComponent(form), form);
  EXPECT_EQ(form->Name(), u"Main");
  EXPECT_EQ(form->caption_, u"x");
  EXPECT_EQ(existing->count_, 5);
  // Box9 and the supplied box; a third would mean that an inherited entry had created its own
  // component.
  EXPECT_EQ(form->ComponentCount(), 2);
  // The last name is empty because the box from the handler was created without one, and the
  // reader does not give it the name Gone.
  EXPECT_EQ(LoadedLog(), (std::vector<String>{u"Main", u"Box9", u""}));
  ASSERT_NE(supplied, nullptr);

  // Without the handler the entry is an error.
  auto* other = Keep(new TTestForm(nullptr));
  try {
    ObjectTextToComponent(u"object F: TTestForm\n  inherited Gone: TBox\n  end\nend", other);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Line 2: Ancestor for 'Gone' not found");
  }
  // A root passed in by the caller survives the failure, so it must not be left marked as loading.
  // TearDown frees it.
  EXPECT_FALSE(other->ComponentState().Contains(csLoading)) << "states are cleared after a failed read";
}

TEST_F(Filer, InlineComponentsResolveNamesInside) {
  const String text =
      u"object Form1: TTestForm\n"
      u"  object Inner: TBox\n"
      u"  end\n"
      u"  inline Frame1: TGroup\n"
      u"    Buddy = Inner\n"  // the frame's own Inner, not the form's
      u"    object Inner: TBox\n"
      u"      Buddy = Owner\n"  // the frame itself
      u"    end\n"
      u"  end\n"
      u"end\n";
  TTestForm* form = Read(text);
  auto* frame = Find<TGroup>(form, u"Frame1");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->ComponentState().Contains(csInline));
  auto* inner = Find(frame, u"Inner");
  ASSERT_NE(inner, nullptr);
  // Two boxes may share a name here because one belongs to the form and the other to the frame.
  EXPECT_NE(inner, Find(form, u"Inner"));
  EXPECT_EQ(frame->buddy_, inner);
  EXPECT_EQ(inner->buddy_, frame);
  // Defaults aside, the writer gives the same names back.
  String written = ComponentToObjectText(form);
  EXPECT_NE(written.find(u"  inline Frame1: TGroup\n"), String::npos);
  EXPECT_NE(written.find(u"    Buddy = Inner\n"), String::npos);
  EXPECT_NE(written.find(u"      Buddy = Owner\n"), String::npos);
}

TEST_F(Filer, ReadComponentOnItsOwn) {
  auto* form = Keep(new TTestForm(nullptr));
  form->SetName(u"Form1");
  auto* first = new TBox(form);
  first->SetName(u"First");
  TReader reader(u"object Second: TBox\n  Buddy = First\n  object Third: TBox\n  end\nend\n");
  // Set before reading, because the owner receives the new component and is also where the name
  // First is looked up.
  reader.SetOwner(form);
  // Null asks for a new component. It belongs to the form, so it is not passed to Keep.
  auto* second = static_cast<TBox*>(reader.ReadComponent(nullptr));
  EXPECT_EQ(second->Owner(), form);
  EXPECT_EQ(second->buddy_, first);
  EXPECT_EQ(second->kids_.size(), 1u);
  // Both objects read are told, Third included, but not First or the form, which were there
  // already.
  EXPECT_EQ(LoadedLog(), (std::vector<String>{u"Second", u"Third"}));
}

TEST_F(Filer, Errors) {
  struct Case {
    const char16_t* body;  // inside "object Form1: TTestForm" ... "end", from line 2
    const char* exception;
    const char16_t* message;
  } cases[] = {
      {u"  object X: TNope\n  end\n", "EClassNotFound", u"Line 2: Class TNope not found"},
      {u"  object X: TPen\n  end\n", "EReadError", u"Line 2: Class TPen is not a component class"},
      {u"  Bogus = 1\n", "EReadError", u"Line 2: Property Bogus does not exist"},
      {u"  object B: TBox\n    Pen.Bogus = 1\n  end\n", "EReadError", u"Line 3: Property Pen.Bogus does not exist"},
      {u"  object B: TBox\n    Caption.X = 1\n  end\n", "EReadError", u"Line 3: Property Caption.X does not exist"},
      {u"  object B: TBox\n    Count = 'x'\n  end\n", "EReadError", u"Line 3: Integer expected but string found"},
      {u"  object B: TBox\n    Shape = shStar\n  end\n", "EReadError", u"Line 3: Invalid property value"},
      {u"  object B: TBox\n    Color = clMauve\n  end\n", "EReadError", u"Line 3: Invalid property value"},
      {u"  object B: TBox\n    Styles = [stBold, stStrike]\n  end\n", "EReadError",
       u"Line 3: Invalid property element: stStrike"},
      {u"  object B: TBox\n    OnClick = Nope\n  end\n", "EReadError", u"Line 3: Method Nope not found"},
      {u"  object B: TBox\n    Count 3\n  end\n", "EParserError", u"Line 3: '=' expected but '3' found"},
      {u"  object B: TBox\n    Caption = 'x\n  end\n", "EParserError", u"Line 3: Unterminated string"},
      {u"  object B: TBox\n    Blob = {0A1}\n  end\n", "EParserError", u"Line 3: Invalid binary value"},
      {u"  object B: TBox\n  end\n  object B: TBox\n  end\n", "EComponentError",
       u"Line 4: A component named B already exists"},
      {u"  object B: TBox\n    Items = <\n      item\n        Bogus = 1\n      end>\n  end\n", "EReadError",
       u"Line 5: Property Bogus does not exist"},
  };
  for (const Case& c : cases) {
    String text = u"object Form1: TTestForm\n" + String(c.body) + u"end\n";
    try {
      ObjectTextToComponent(text);
      ADD_FAILURE() << "no error for " << StringToUtf8(text);
    } catch (const Exception& e) {
      // The handler catches the common base class, so the actual class is compared by name.
      EXPECT_STREQ(e.ClassName(), c.exception) << StringToUtf8(text);
      EXPECT_EQ(e.Message(), c.message);
    }
    // Checked after each case, so boxes created before the error must be gone even though the
    // caller received no root to free.
    EXPECT_EQ(g_live_boxes, 0) << "the new root and its components are freed";
  }

  // The end of the text where `end` should be.
  EXPECT_THROW(ObjectTextToComponent(u"object Form1: TTestForm\n  object B: TBox\n  end\n"), EParserError);
}

TEST_F(Filer, DeepNestingIsRefused) {
  // Once a stack overflow: 50,000 nested object blocks.
  String text = u"object Form1: TTestForm\n";
  // The blocks are left without their end: reading has to stop at the depth limit long before the
  // text runs out.
  for (int i = 0; i < 50000; ++i) text += u"object G: TGroup\n";
  try {
    ObjectTextToComponent(text);
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message(), u"Line 502: Nesting deeper than 500 levels");
  }
  EXPECT_EQ(g_live_boxes, 0);

  // Nested lists, skipped after an unknown property.
  TReader reader(u"object Form1: TTestForm\n  Bogus = " + String(50000, u'(') + u"\nend\n");
  // This handler accepts every error offered to it, yet the depth limit must still end the read,
  // or skipping the value would recurse without bound.
  reader.SetOnError([](TReader*, const String&, bool& handled) { handled = true; });
  EXPECT_THROW(reader.ReadRootComponent(nullptr), EReadError);

  // Well within the limit, nesting reads as before.
  text = u"object Form1: TTestForm\n";
  // All groups may be called G because each one belongs to the group around it, so no two have the
  // same owner.
  for (int i = 0; i < 100; ++i) text += u"object G: TGroup\n";
  // One end more than there are groups; the last closes the form.
  for (int i = 0; i <= 100; ++i) text += u"end\n";
  TComponent* c = Read(text);
  int depth = 0;
  while (c->ComponentCount() > 0) {
    // Going down by ownership works because a TGroup owns its children. The form itself was
    // already kept by Read.
    c = c->Components(0);
    ++depth;
  }
  EXPECT_EQ(depth, 100);
}

TEST_F(Filer, ErrorHandlerSkipsUnknownProperties) {
  TReader reader(u"object Form1: TTestForm\n"
                 u"  object B: TBox\n"
                 u"    Count = 1\n"
                 u"    Bogus = ('a' + 'b' [x, y] <\n      item\n        X = {00}\n      end> (1 2))\n"
                 u"    Shape = shStar\n"
                 u"    Visible = False\n"
                 u"  end\n"
                 u"end\n");
  std::vector<String> messages;
  reader.SetOnError([&](TReader*, const String& message, bool& handled) {
    messages.push_back(message);
    // Marks the error as dealt with, so the reader skips the value and goes on with the next
    // property.
    handled = true;
  });
  auto* form = Keep(static_cast<TTestForm*>(reader.ReadRootComponent(nullptr)));
  auto* box = Find(form, u"B");
  EXPECT_EQ(box->count_, 1);
  EXPECT_FALSE(box->visible_);
  EXPECT_EQ(box->loaded_count_, 1);
  EXPECT_EQ(messages, (std::vector<String>{u"Line 4: Property Bogus does not exist", u"Line 8: Invalid property value"}));
}

TEST_F(Filer, ReferencesAcrossRoots) {
  auto* other = Keep(new TTestForm(nullptr));
  other->SetName(u"Form2");
  auto* target = new TBox(other);
  target->SetName(u"Far");
  // Static so that the finder can reach it without capturing anything.
  static TTestForm* global_form = nullptr;
  global_form = other;
  TFindGlobalComponent finder = [](const String& name) -> TComponent* {
    return name == u"Form2" ? global_form : nullptr;
  };
  RegisterFindGlobalComponentProc(finder);
  TTestForm* form = Read(u"object Form1: TTestForm\n"
                         u"  object A: TBox\n"
                         u"    Buddy = Form2.Far\n"
                         u"  end\n"
                         u"  object B: TBox\n"
                         u"    Buddy = Form3.Far\n"  // not found: stays nil
                         u"  end\n"
                         u"end\n");
  // The finder must not stay registered: it would hand out the form after TearDown has freed it.
  // Unregistering takes the same value that was registered.
  UnregisterFindGlobalComponentProc(finder);
  EXPECT_EQ(Find(form, u"A")->buddy_, target);
  // An unresolved name raises no error, because a form that is not there yet is not a mistake in
  // this text.
  EXPECT_EQ(Find(form, u"B")->buddy_, nullptr);
  // The writer names it the same way.
  EXPECT_NE(ComponentToObjectText(form).find(u"Buddy = Form2.Far"), String::npos);
}

TEST_F(Filer, ValuesOneByOne) {
  TReader reader(u"(1 300 70000 5000000000 1.5 'a' #1052 True False nil Null Name [a, b] {00FF} <item end> ())");
  reader.ReadListBegin();
  // Whole numbers get the smallest type that holds them: 1 fits 8 bits, 300 needs 16, 70000 needs
  // 32 and 5000000000 needs 64. The literal #1052 lies outside the narrow characters and counts as
  // a wide string.
  const TValueType expected[] = {vaInt8,  vaInt16, vaInt32, vaInt64, vaExtended, vaString,     vaWString, vaTrue,
                                 vaFalse, vaNil,   vaNull,  vaIdent, vaSet,      vaBinary,     vaCollection, vaList};
  for (TValueType t : expected) {
    ASSERT_FALSE(reader.EndOfList());
    // NextValue looks ahead without taking anything, so SkipValue still starts at the same value
    // and passes over it whole, including nested lists and items.
    EXPECT_EQ(reader.NextValue(), t);
    reader.SkipValue();
  }
  EXPECT_TRUE(reader.EndOfList());
  // The end of a list gives the same answer as the word Null, so a loop has to ask EndOfList
  // first.
  EXPECT_EQ(reader.NextValue(), vaNull);
  reader.ReadListEnd();

  TReader values(u"<> 5000000000 'x' Null nil 1.25 True");
  EXPECT_EQ(values.ReadValue(), vaCollection);
  EXPECT_TRUE(values.EndOfList());
  // Closes the empty collection; the number after it can be read only when the closing sign has
  // been taken.
  values.ReadListEnd();
  EXPECT_EQ(VarType(values.ReadVariant()), varInt64);
  EXPECT_EQ(values.ReadVariant().AsString(), u"x");
  EXPECT_TRUE(VarIsNull(values.ReadVariant()));
  // The words differ: Null gives a Null variant, nil an empty one.
  EXPECT_TRUE(VarIsEmpty(values.ReadVariant()));
  EXPECT_EQ(VarType(values.ReadVariant()), varDouble);
  EXPECT_TRUE(values.ReadBoolean());
}

TEST_F(Filer, StreamsAndEmbeddedDefinitions) {
  TMemoryStream stream;
  auto* form = Keep(new TTestForm(nullptr));
  form->SetName(u"Form1");
  form->caption_ = u"\u0416";
  WriteComponentToStream(stream, form);
  // Writing leaves the position at the end, and reading starts from the current position.
  stream.SetPosition(0);
  EXPECT_EQ(static_cast<TTestForm*>(Keep(ReadComponentFromStream(stream)))->caption_, u"\u0416");

  // UTF-8 with or without a byte-order mark; other bytes in the ANSI code page (1251).
  for (std::string bytes : {std::string("\xEF\xBB\xBFobject F: TTestForm\n  Caption = '\xD0\x96'\nend"),
                            std::string("object F: TTestForm\n  Caption = '\xD0\x96'\nend"),
                            std::string("object F: TTestForm\n  Caption = '\xC6'\nend")}) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    // All three give the same letter: D0 96 is its UTF-8 form, while a C6 followed by a quote is
    // not valid UTF-8 and so has to be read in the ANSI code page.
    EXPECT_EQ(static_cast<TTestForm*>(Keep(ReadComponentFromStream(s)))->caption_, u"\u0416") << bytes;
  }

  // Static storage keeps the bytes valid after the test, whichever way the registry holds them.
  static const char kEmbedded[] = "object Embedded: TTestForm\n  object B: TBox\n  end\nend\n";
  // The length from strlen leaves out the closing zero, which is not part of the definition.
  RegisterEmbeddedData("FILER_TEST_FORM", kEmbedded, std::strlen(kEmbedded));
  TComponent* embedded = Keep(ReadComponentRes(u"FILER_TEST_FORM"));
  EXPECT_EQ(embedded->Name(), u"Embedded");
  EXPECT_NE(embedded->FindComponent(u"B"), nullptr);
  EXPECT_THROW(ReadComponentRes(u"FILER_NO_SUCH_FORM"), EResNotFound);
}

}  // namespace
}  // namespace platform
