/*
 * Tests the run-time property descriptions and the functions that read and write properties by
 * name. TGadget publishes a member of nearly every supported kind through its PLATFORM_CLASS_INFO
 * block, and TBigGadget extends and overrides that description. A test typically looks up a
 * property by name, writes through the description, then compares the plain public field, so both
 * directions are checked apart. Refused writes are expected to throw and leave the field as it
 * was.
 */
#include "platform/classes/typinfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/core/variant.h"

namespace platform {
namespace {

enum TShape : uint8_t { shCircle, shSquare, shTriangle };
PLATFORM_TYPEINFO(TShape);
// The names follow the ordinals: shCircle is 0, shSquare 1 and shTriangle 2. Name lookup in both
// directions rests on this order, so a new value needs its name at the same position.
PLATFORM_ENUM_INFO(TShape, "shCircle", "shSquare", "shTriangle")
using TShapes = Set<TShape>;
PLATFORM_TYPEINFO(TShapes);
// Ties the set to its element type, which gives bit n of the set the name of ordinal n.
PLATFORM_SET_INFO(TShapes, TShape)

class TGadget : public TComponent {
  PLATFORM_CLASS(TGadget, TComponent)

 public:
  explicit TGadget(TComponent* owner) : TComponent(owner) {}

  // Virtual so that a write through the description made for TGadget can reach an override in a
  // descendant.
  virtual void SetCount(int32_t value) { count_ = value; }
  [[nodiscard]] int32_t Width() const { return 640; }
  // One accessor pair serves both Left and Top; the Index given in the description arrives as the
  // first argument.
  [[nodiscard]] int32_t GetPos(int index) const { return pos_[index]; }
  void SetPos(int index, int32_t value) { pos_[index] = value; }
  // The Stored condition of Caption: false while the text is still the initial one, which tells a
  // writer that it may be left out.
  [[nodiscard]] bool IsCaptionStored() const { return caption_ != u"default"; }
  void Clicked(TObject* sender) { clicked_by_ = sender; }
  // Takes an integer where TNotifyEvent passes a TObject pointer, so it serves as the method that
  // must not fit OnChange.
  void Compute(int32_t) {}

  int32_t count_ = 0;
  bool enabled_ = true;
  TShape shape_ = shSquare;
  TShapes shapes_;
  String caption_ = u"default";
  double ratio_ = 0;
  TDateTime when_ = 0;
  Currency price_;
  char16_t letter_ = u'a';
  int64_t big_ = 0;
  uint8_t level_ = 0;
  TGadget* buddy_ = nullptr;
  TNotifyEvent on_change_;
  Variant value_;
  uint32_t mask_ = 0;
  int32_t pos_[2] = {0, 0};
  TObject* clicked_by_ = nullptr;
};

// Overrides the virtual setter, republishes Shape with another default and
// adds a property of its own.
class TBigGadget : public TGadget {
  PLATFORM_CLASS(TBigGadget, TGadget)

 public:
  using TGadget::TGadget;
  // The factor of 10 reveals which setter ran: writing 4 stores 40 here and 4 in a plain TGadget.
  void SetCount(int32_t value) override { TGadget::SetCount(value * 10); }
  String extra_;
};

PLATFORM_CLASS_INFO(TGadget) {
  // Reads come straight from the field while writes go through SetCount, so the two directions
  // take different paths.
  c.Property<&TGadget::count_, &TGadget::SetCount>("Count").Default(0);
  c.Property<&TGadget::enabled_, &TGadget::enabled_>("Enabled").Default(1);
  c.Property<&TGadget::shape_, &TGadget::shape_>("Shape").Default(shSquare);
  // The default of a set is its bit mask, so 0 means the empty set.
  c.Property<&TGadget::shapes_, &TGadget::shapes_>("Shapes").Default(0);
  // The explicit type makes the property report TCaption as its type name, and the Stored
  // condition is asked on the given instance.
  c.Property<&TGadget::caption_, &TGadget::caption_>("Caption", &kTypeTCaption).Stored<&TGadget::IsCaptionStored>();
  c.Property<&TGadget::ratio_, &TGadget::ratio_>("Ratio");
  c.Property<&TGadget::when_, &TGadget::when_>("When", &kTypeTDateTime);
  c.Property<&TGadget::price_, &TGadget::price_>("Price");
  c.Property<&TGadget::letter_, &TGadget::letter_>("Letter");
  c.Property<&TGadget::big_, &TGadget::big_>("Big");
  c.Property<&TGadget::level_, &TGadget::level_>("Level");
  // A getter without a setter makes the property read-only.
  c.Property<&TGadget::Width>("Width");
  c.Property<&TGadget::GetPos, &TGadget::SetPos>("Left").Index(0);
  c.Property<&TGadget::GetPos, &TGadget::SetPos>("Top").Index(1);
  c.Property<&TGadget::buddy_, &TGadget::buddy_>("Buddy");
  c.Property<&TGadget::on_change_, &TGadget::on_change_>("OnChange");
  c.Property<&TGadget::value_, &TGadget::value_>("Value");
  c.Property<&TGadget::mask_, &TGadget::mask_>("Mask");
  c.Method<&TGadget::Clicked>("Clicked");
  c.Method<&TGadget::Compute>("Compute");
}

PLATFORM_CLASS_INFO(TBigGadget) {
  c.Property<&TBigGadget::extra_, &TBigGadget::extra_>("Extra");
  // Shape is described again with another default. It keeps its inherited position, although Extra
  // is declared before it here, and TGadget's own description still says shSquare.
  c.Property<&TGadget::shape_, &TGadget::shape_>("Shape").Default(shCircle);
}

// Descriptions that do not fit their members.
class TWrongKind : public TObject {
  PLATFORM_CLASS(TWrongKind, TObject)
  int32_t count_ = 0;
};
PLATFORM_CLASS_INFO(TWrongKind) { c.Property<&TWrongKind::count_>("Count", &kTypeString); }

class TTooWide : public TObject {
  PLATFORM_CLASS(TTooWide, TObject)
  int16_t small_ = 0;
};
// Integer admits values up to 2147483647, far beyond what an int16_t can hold, so the mismatch has
// to be caught in the description rather than at a later write.
PLATFORM_CLASS_INFO(TTooWide) { c.Property<&TTooWide::small_>("Small", &kTypeInteger); }

std::vector<String> Names(const std::vector<PPropInfo>& list) {
  std::vector<String> names;
  for (PPropInfo p : list) names.push_back(p->Name);
  return names;
}

TEST(TypInfo, PropertiesInDeclarationOrderBaseFirst) {
  // Name and Tag are inherited from TComponent and come first; the rest repeats the order of the
  // Property calls in TGadget's block.
  const std::vector<String> base = {u"Name",    u"Tag",   u"Count", u"Enabled", u"Shape", u"Shapes",
                                    u"Caption", u"Ratio", u"When",  u"Price",   u"Letter", u"Big",
                                    u"Level",   u"Width", u"Left",  u"Top",     u"Buddy",  u"OnChange",
                                    u"Value",   u"Mask"};
  EXPECT_EQ(Names(GetPropInfos(TGadget::StaticClass())), base);
  // A republished property keeps its place; new ones follow.
  std::vector<String> big = base;
  big.push_back(u"Extra");
  const auto& list = GetPropInfos(TBigGadget::StaticClass());
  EXPECT_EQ(Names(list), big);
  // NameIndex is the position in the class's full list. TBigGadget has the 20 inherited entries at
  // 0 to 19 and Extra at 20.
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->NameIndex, static_cast<int32_t>(i));

  EXPECT_EQ(Names(GetPropList(TGadget::StaticClass(), TTypeKinds{tkClass, tkMethod})),
            (std::vector<String>{u"Buddy", u"OnChange"}));
  auto sorted = Names(GetPropList(TComponent::StaticClass(), tkAny, true));
  EXPECT_EQ(sorted, (std::vector<String>{u"Name", u"Tag"}));
  // Sorting by name puts Big ahead of Buddy, although Name is first in declaration order.
  EXPECT_EQ(Names(GetPropList(TGadget::StaticClass(), tkAny, true)).front(), u"Big");
}

TEST(TypInfo, DescriptionsThatDoNotFitTheMemberAreRefused) {
  // The description is checked when the class object is requested, so a bad one goes unnoticed
  // until something calls StaticClass.
  EXPECT_THROW((void)TWrongKind::StaticClass(), EAssertionFailed);  // a string type on an integer
  EXPECT_THROW((void)TTooWide::StaticClass(), EAssertionFailed);    // Integer on a 16-bit member
}

TEST(TypInfo, TypeDescriptions) {
  struct Case {
    const char16_t* prop;
    TTypeKind kind;
    const char16_t* type_name;
  };
  const Case cases[] = {
      {u"Name", tkUString, u"TComponentName"}, {u"Tag", tkInt64, u"NativeInt"},
      {u"Count", tkInteger, u"Integer"},       {u"Enabled", tkEnumeration, u"Boolean"},
      {u"Shape", tkEnumeration, u"TShape"},    {u"Shapes", tkSet, u"TShapes"},
      {u"Caption", tkUString, u"TCaption"},    {u"Ratio", tkFloat, u"Double"},
      {u"When", tkFloat, u"TDateTime"},        {u"Price", tkFloat, u"Currency"},
      {u"Letter", tkWChar, u"Char"},           {u"Big", tkInt64, u"Int64"},
      {u"Level", tkInteger, u"Byte"},          {u"Buddy", tkClass, u"TGadget"},
      {u"OnChange", tkMethod, u"TNotifyEvent"}, {u"Value", tkVariant, u"Variant"},
      {u"Mask", tkInteger, u"Cardinal"},
  };
  TGadget g(nullptr);
  for (const Case& c : cases) {
    PPropInfo p = GetPropInfo(&g, c.prop);
    ASSERT_NE(p, nullptr) << StringToUtf8(c.prop);
    EXPECT_EQ(p->PropType->Kind, c.kind) << StringToUtf8(c.prop);
    EXPECT_EQ(TypeName(p->PropType), c.type_name) << StringToUtf8(c.prop);
    EXPECT_TRUE(PropIsType(&g, c.prop, c.kind));
  }
  EXPECT_EQ(GetObjectPropClass(GetPropInfo(&g, u"Buddy")), TGadget::StaticClass());
  EXPECT_EQ(GetPropInfo(&g, u"Shape")->PropType->CompType, nullptr);
  // The element type is compared by address: the set must refer to the very description that Shape
  // uses, not to an equal copy.
  EXPECT_EQ(GetPropInfo(&g, u"Shapes")->PropType->CompType, GetPropInfo(&g, u"Shape")->PropType);
}

TEST(TypInfo, LookupIgnoresCaseAndFiltersKinds) {
  TGadget g(nullptr);
  EXPECT_EQ(GetPropInfo(&g, u"cOuNt"), GetPropInfo(TGadget::StaticClass(), u"Count"));
  // A kind filter that does not match gives the same null result as an unknown name, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(GetPropInfo(&g, u"Count", TTypeKinds{tkString}), nullptr);
  EXPECT_EQ(GetPropInfo(&g, u"Nothing"), nullptr);
  // The cast picks the overload that takes an instance; a null instance yields null instead of
  // being dereferenced.
  EXPECT_EQ(GetPropInfo(static_cast<TObject*>(nullptr), u"Count"), nullptr);
  EXPECT_TRUE(IsPublishedProp(&g, u"onchange"));
  EXPECT_FALSE(IsPublishedProp(TComponent::StaticClass(), u"Count"));
}

TEST(TypInfo, OrdinalKindsByName) {
  TGadget g(nullptr);
  SetOrdProp(&g, u"Count", 42);
  EXPECT_EQ(g.count_, 42);
  EXPECT_EQ(GetOrdProp(&g, u"Count"), 42);
  SetOrdProp(&g, u"Enabled", 0);
  EXPECT_FALSE(g.enabled_);
  EXPECT_EQ(GetOrdProp(&g, u"Enabled"), 0);
  // A character travels as the number of its UTF-16 code unit.
  SetOrdProp(&g, u"Letter", u'Z');
  EXPECT_EQ(g.letter_, u'Z');
  SetInt64Prop(&g, u"Big", int64_t{1} << 40);
  EXPECT_EQ(GetInt64Prop(&g, u"Big"), int64_t{1} << 40);
  SetOrdProp(&g, u"Tag", -7);
  EXPECT_EQ(g.Tag(), -7);
  // Both writes end in SetPos, with index 0 for Left and 1 for Top, so separate values in pos_
  // prove that the index was passed on.
  SetOrdProp(&g, u"Left", 5);
  SetOrdProp(&g, u"Top", 6);
  EXPECT_EQ(g.pos_[0], 5);
  EXPECT_EQ(g.pos_[1], 6);
  EXPECT_EQ(GetOrdProp(&g, u"Top"), 6);
  EXPECT_EQ(GetOrdProp(&g, u"Width"), 640);
}

TEST(TypInfo, OrdinalValuesOutsideTheTypeAreRefused) {
  TGadget g(nullptr);
  struct Case {
    const char16_t* prop;
    int64_t value;
  };
  // The values lie just outside what each type can hold. For Shapes the elements use bits 0 to 2,
  // so masks 0 to 7 are valid and 8, which is bit 3, is not.
  const Case cases[] = {
      {u"Count", int64_t{INT32_MAX} + 1},  // Integer is 32-bit
      {u"Level", 256},                      // Byte
      {u"Level", -1},
      {u"Enabled", 2},    // Boolean has two values
      {u"Shape", 3},      // past shTriangle
      {u"Shapes", 8},     // a bit outside the element range
      {u"Letter", 0x10000},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(SetOrdProp(&g, c.prop, c.value), ERangeError) << StringToUtf8(c.prop) << " " << c.value;
  }
  // The range check comes before the store, so the fields keep their initial values.
  EXPECT_EQ(g.count_, 0);
  EXPECT_EQ(g.level_, 0);
}

TEST(TypInfo, EnumerationsAndSetsByName) {
  TGadget g(nullptr);
  EXPECT_EQ(GetEnumProp(&g, u"Shape"), u"shSquare");
  // Value names are matched without regard to case, as property names are.
  SetEnumProp(&g, u"Shape", u"SHTRIANGLE");
  EXPECT_EQ(g.shape_, shTriangle);
  EXPECT_EQ(GetEnumProp(&g, u"Enabled"), u"True");
  SetEnumProp(&g, u"Enabled", u"false");
  EXPECT_FALSE(g.enabled_);
  try {
    SetEnumProp(&g, u"Shape", u"shHexagon");
    ADD_FAILURE() << "unknown value name accepted";
  } catch (const EPropertyConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid property element: shHexagon");
  }
  EXPECT_EQ(g.shape_, shTriangle);

  EXPECT_EQ(GetSetProp(&g, u"Shapes"), u"");
  EXPECT_EQ(GetSetProp(&g, u"Shapes", true), u"[]");
  // Brackets and blanks are accepted on input, and the order written does not matter: reading back
  // lists the elements by ordinal, without brackets unless asked for.
  SetSetProp(&g, u"Shapes", u"[shTriangle, shCircle]");
  EXPECT_EQ(g.shapes_, (TShapes{shCircle, shTriangle}));
  EXPECT_EQ(GetSetProp(&g, u"Shapes"), u"shCircle,shTriangle");
  EXPECT_EQ(GetSetProp(&g, u"Shapes", true), u"[shCircle,shTriangle]");
  // shCircle is bit 0 and shTriangle bit 2, so the mask is 1 + 4 = 5.
  EXPECT_EQ(GetOrdProp(&g, u"Shapes"), 0b101);
  SetSetProp(&g, u"Shapes", u"shSquare");
  EXPECT_EQ(g.shapes_, TShapes{shSquare});
  // One unknown name makes the whole text fail, even though shSquare before it is valid.
  EXPECT_THROW(SetSetProp(&g, u"Shapes", u"[shSquare,bogus]"), EPropertyConvertError);
  EXPECT_EQ(g.shapes_, TShapes{shSquare});
}

TEST(TypInfo, EnumNamesAndValues) {
  PTypeInfo shape = PlatformTypeInfo(static_cast<const TShape*>(nullptr));
  EXPECT_EQ(GetEnumName(shape, 2), u"shTriangle");
  // An ordinal past the last name gives an empty string, while a plain integer type, having no
  // names, gives the number as text.
  EXPECT_EQ(GetEnumName(shape, 3), u"");
  EXPECT_EQ(GetEnumName(&kTypeBoolean, 1), u"True");
  EXPECT_EQ(GetEnumName(&kTypeInteger, -12), u"-12");
  EXPECT_EQ(GetEnumValue(shape, u"shcircle"), 0);
  // A prefix is not a match; -1 means not found and cannot clash with a real ordinal, which starts
  // at 0.
  EXPECT_EQ(GetEnumValue(shape, u"shCircl"), -1);
  EXPECT_EQ(GetEnumValue(&kTypeBoolean, u"TRUE"), 1);
  EXPECT_EQ(GetEnumValue(&kTypeInteger, u"1"), -1);
}

TEST(TypInfo, StringsFloatsAndObjects) {
  TGadget g(nullptr);
  TGadget buddy(nullptr);
  TComponent plain(nullptr);
  SetStrProp(&g, u"Caption", u"Печати");
  EXPECT_EQ(GetStrProp(&g, u"caption"), u"Печати");
  SetStrProp(&g, u"Name", u"Gadget1");
  EXPECT_EQ(g.Name(), u"Gadget1");

  SetFloatProp(&g, u"Ratio", 2.5L);
  EXPECT_EQ(g.ratio_, 2.5);
  SetFloatProp(&g, u"When", 45000.25L);
  EXPECT_EQ(GetFloatProp(&g, u"When"), 45000.25L);
  // Currency keeps an integer scaled by 10000: 12.34567 becomes 123456.7 and is rounded to 123457,
  // which reads back as 12.3457.
  SetFloatProp(&g, u"Price", 12.34567L);  // rounded to four decimals
  EXPECT_EQ(g.price_.raw, 123457);
  EXPECT_EQ(GetFloatProp(&g, u"Price"), 123457 / 10000.0L);

  SetObjectProp(&g, u"Buddy", &buddy);
  EXPECT_EQ(g.buddy_, &buddy);
  EXPECT_EQ(GetObjectProp(&g, u"Buddy"), &buddy);
  // The optional class acts as a filter on the result: a TGadget passes as a TPersistent but is
  // not a TBigGadget, so the second call gives null without an error.
  EXPECT_EQ(GetObjectProp(&g, u"Buddy", TPersistent::StaticClass()), &buddy);
  EXPECT_EQ(GetObjectProp(&g, u"Buddy", TBigGadget::StaticClass()), nullptr);
  try {
    // A TComponent is an ancestor of TGadget, not a descendant, so storing it in a TGadget pointer
    // has to be refused.
    SetObjectProp(&g, u"Buddy", &plain);
    ADD_FAILURE() << "an object of another class was accepted";
  } catch (const EInvalidCast& e) {
    EXPECT_EQ(e.Message(), u"Invalid class typecast");
  }
  EXPECT_EQ(g.buddy_, &buddy);
  SetObjectProp(&g, u"Buddy", nullptr);
  EXPECT_EQ(g.buddy_, nullptr);
}

TEST(TypInfo, ObjectPropertiesAsOrdinalsUseHandles) {
  TGadget g(nullptr);
  auto* buddy = new TGadget(nullptr);
  // An ordinal here is a 32-bit handle that stands for the object, not its address.
  SetOrdProp(&g, u"Buddy", HandleOfObject(buddy));
  EXPECT_EQ(g.buddy_, buddy);
  EXPECT_EQ(GetOrdProp(&g, u"Buddy"), HandleOfObject(buddy));
  int32_t stale = HandleOfObject(buddy);
  // Cleared before the object is freed so that g holds no dangling pointer, and so that the check
  // after the refused write has a known null to compare with.
  g.buddy_ = nullptr;
  buddy->Free();
  EXPECT_THROW(SetOrdProp(&g, u"Buddy", stale), EInvalidPointer);
  EXPECT_EQ(g.buddy_, nullptr);
  // Handle 0 stands for no object, in writing and in reading.
  SetOrdProp(&g, u"Buddy", 0);
  EXPECT_EQ(GetOrdProp(&g, u"Buddy"), 0);
}

TEST(TypInfo, PropValuesAsVariants) {
  TGadget g(nullptr);
  TGadget buddy(nullptr);
  struct Case {
    const char16_t* prop;
    Variant set;       // written with SetPropValue
    Variant expected;  // read back with GetPropValue
    TVarType type;     // of the value read back
  };
  // Conversion follows the property's kind, not that of the variant supplied. Mask 4 is bit 2 and
  // reads back as shTriangle, while text given to Letter contributes its first character only.
  const Case cases[] = {
      {u"Count", Variant(u"17"), Variant(17), varInteger},
      {u"Count", Variant(2.7), Variant(3), varInteger},  // Variant rounding
      {u"Mask", Variant(4000000000u), Variant(4000000000u), varLongWord},
      {u"Big", Variant(int64_t{1} << 40), Variant(int64_t{1} << 40), varInt64},
      {u"Tag", Variant(5), Variant(int64_t{5}), varInt64},
      {u"Enabled", Variant(u"False"), Variant(false), varBoolean},
      {u"Enabled", Variant(true), Variant(true), varBoolean},
      {u"Shape", Variant(u"shTriangle"), Variant(u"shTriangle"), varUString},
      {u"Shape", Variant(0), Variant(u"shCircle"), varUString},
      {u"Shapes", Variant(u"[shCircle,shSquare]"), Variant(u"shCircle,shSquare"), varUString},
      {u"Shapes", Variant(4), Variant(u"shTriangle"), varUString},
      {u"Letter", Variant(u"Xy"), Variant(int32_t{u'X'}), varInteger},
      {u"Caption", Variant(12), Variant(u"12"), varUString},
      {u"Ratio", Variant(0.5f), Variant(0.5), varDouble},
      {u"When", Variant(45000.5), Variant::FromDate(45000.5), varDate},
      {u"Price", Variant(Currency::FromRaw(12345)), Variant(Currency::FromRaw(12345)), varCurrency},
      {u"Value", Variant::Null(), Variant::Null(), varNull},
      {u"Value", Variant(u"any"), Variant(u"any"), varUString},
      {u"Buddy", Variant(HandleOfObject(&buddy)), Variant(HandleOfObject(&buddy)), varInteger},
  };
  // The rows write to one shared object in order, and later checks rely on what the last row for a
  // property left behind, such as 3 in Count.
  for (const Case& c : cases) {
    SetPropValue(&g, c.prop, c.set);
    Variant got = GetPropValue(&g, c.prop);
    EXPECT_EQ(VarType(got), c.type) << StringToUtf8(c.prop);
    EXPECT_TRUE(VarSameValue(got, c.expected)) << StringToUtf8(c.prop) << ": " << StringToUtf8(VarToStr(got));
  }
  EXPECT_EQ(g.buddy_, &buddy);
  // Passing false asks for the ordinal instead of the value's name.
  EXPECT_TRUE(VarSameValue(GetPropValue(&g, u"Shape", false), Variant(0)));  // shCircle, set above
  // An event reads as the name of its type, but a variant cannot be written to it.
  EXPECT_TRUE(VarSameValue(GetPropValue(&g, u"OnChange"), Variant(u"TNotifyEvent")));
  EXPECT_THROW(SetPropValue(&g, u"OnChange", Variant(1)), EPropertyConvertError);
  EXPECT_THROW(SetPropValue(&g, u"Count", Variant(u"many")), EVariantTypeCastError);
  EXPECT_THROW(SetPropValue(&g, u"Enabled", Variant(u"maybe")), EPropertyConvertError);
  EXPECT_THROW(SetPropValue(&g, u"Nothing", Variant(1)), EPropertyError);
  EXPECT_EQ(g.count_, 3);
}

TEST(TypInfo, VirtualSetterIsCalledVirtually) {
  TBigGadget big(nullptr);
  // The description names TGadget::SetCount, yet a call through a pointer to a virtual member
  // picks the override of the actual object, so the 4 is stored as 40.
  SetOrdProp(&big, u"Count", 4);
  EXPECT_EQ(big.count_, 40);
  TGadget small(nullptr);
  SetOrdProp(&small, u"Count", 4);
  EXPECT_EQ(small.count_, 4);
}

TEST(TypInfo, EventsAndPublishedMethods) {
  TGadget form(nullptr);
  TGadget button(nullptr);
  PPropInfo on_change = GetPropInfo(&button, u"OnChange");
  EXPECT_FALSE(GetMethodProp(&button, on_change).Assigned());

  // What the reader does for "OnChange = Clicked".
  const TPublishedMethod* m = form.ClassType()->FindMethod(u"clicked");
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(MethodFitsProp(*m, on_change));
  EXPECT_FALSE(MethodFitsProp(*form.ClassType()->FindMethod(u"Compute"), on_change));
  // Data is the receiver converted to a TObject pointer first. A void pointer made directly from
  // another class type need not hold the same address, so the comparison further down repeats the
  // same conversion.
  SetMethodProp(&button, on_change, TMethod{m->Code, static_cast<TObject*>(&form)});
  ASSERT_TRUE(button.on_change_.Assigned());
  button.on_change_(&button);
  EXPECT_EQ(form.clicked_by_, &button);

  // What the writer does: the method's name from its code.
  TMethod written = GetMethodProp(&button, u"OnChange");
  EXPECT_EQ(written.Data, static_cast<void*>(static_cast<TObject*>(&form)));
  // Code is enough to get the name back, in its declared spelling rather than the lower-case one
  // used for the lookup.
  EXPECT_EQ(form.MethodName(written.Code), u"Clicked");

  // An empty TMethod unassigns the event.
  SetMethodProp(&button, u"OnChange", TMethod{});
  EXPECT_FALSE(button.on_change_.Assigned());
}

TEST(TypInfo, StoredAndDefault) {
  TGadget g(nullptr);
  PPropInfo caption = GetPropInfo(&g, u"Caption");
  EXPECT_FALSE(IsStoredProp(&g, caption));
  g.caption_ = u"other";
  EXPECT_TRUE(IsStoredProp(&g, caption));
  // These two answers come from TComponent's own description: Name is marked as not stored, Tag is
  // not.
  EXPECT_FALSE(IsStoredProp(&g, u"Name"));
  EXPECT_TRUE(IsStoredProp(&g, u"Tag"));

  EXPECT_EQ(GetPropInfo(&g, u"Count")->Default, 0);
  EXPECT_EQ(GetPropInfo(&g, u"Enabled")->Default, 1);
  // A property described without Default reports kNoDefault, which keeps it distinct from Count,
  // whose default really is 0.
  EXPECT_EQ(GetPropInfo(&g, u"Ratio")->Default, kNoDefault);
  EXPECT_EQ(GetPropInfo(&g, u"Shape")->Default, shSquare);
  EXPECT_EQ(GetPropInfo(TBigGadget::StaticClass(), u"Shape")->Default, shCircle);
}

TEST(TypInfo, WrongUseIsReported) {
  TGadget g(nullptr);
  try {
    (void)GetOrdProp(&g, u"Colour");
    // Reached only if no exception was thrown; without it a call that wrongly succeeded would pass
    // unnoticed.
    ADD_FAILURE() << "unknown property accepted";
  } catch (const EPropertyError& e) {
    EXPECT_EQ(e.Message(), u"Property Colour does not exist");
  }
  EXPECT_FALSE(IsWritableProp(GetPropInfo(&g, u"Width")));
  EXPECT_TRUE(IsWritableProp(GetPropInfo(&g, u"Count")));
  try {
    SetOrdProp(&g, u"Width", 1);
    ADD_FAILURE() << "read-only property written";
  } catch (const EPropReadOnly& e) {
    EXPECT_EQ(e.Message(), u"Property is read-only");
  }
  // The typed accessors do not convert between kinds, unlike GetPropValue and SetPropValue. The
  // message names the property's actual type, Integer, not the one requested.
  try {
    (void)GetStrProp(&g, u"Count");
    ADD_FAILURE() << "integer read as a string";
  } catch (const EPropertyConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid property type: Integer");
  }
  EXPECT_THROW((void)GetFloatProp(&g, u"Caption"), EPropertyConvertError);
  EXPECT_THROW((void)GetEnumProp(&g, u"Count"), EPropertyConvertError);
  EXPECT_THROW((void)GetSetProp(&g, u"Shape"), EPropertyConvertError);
  EXPECT_THROW(SetMethodProp(&g, u"Buddy", TMethod{}), EPropertyConvertError);
  EXPECT_THROW((void)GetObjectProp(&g, u"OnChange"), EPropertyConvertError);
}

}  // namespace
}  // namespace platform
