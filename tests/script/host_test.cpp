// Hosts and scripts: classes reached through reflection and handlers,
// objects, default and indexed properties, constructors, owned components,
// with, late binding, read hooks and the name registry's rules.
#include <gtest/gtest.h>

#include <map>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "script/helpers.h"
#include "script/statement.h"
#include "script_fixture.h"

namespace script {

// The order of the members counts: the names given to PLATFORM_ENUM_INFO and to AddEnum in the
// fixture are listed in the same order, so that wsSquare means the same value on both sides.
enum TWidgetShape : uint8_t { wsRound, wsSquare };
PLATFORM_TYPEINFO(TWidgetShape);
PLATFORM_ENUM_INFO(TWidgetShape, "wsRound", "wsSquare")

class TWidget : public platform::TComponent {
  PLATFORM_CLASS(TWidget, platform::TComponent)

 public:
  explicit TWidget(platform::TComponent* owner) : TComponent(owner) {}
  // Published with a getter and no setter, which makes it the read-only property of these tests.
  [[nodiscard]] int32_t Width() const { return 640; }

  int32_t count_ = 0;
  String caption_;
  bool enabled_ = true;
  TWidgetShape shape_ = wsRound;
  double ratio_ = 0;
  TWidget* buddy_ = nullptr;
};

PLATFORM_CLASS_INFO(TWidget) {
  // The first member named is read and the second written; here both are the field itself, so
  // tests can check a script's assignment directly in the object.
  c.Property<&TWidget::count_, &TWidget::count_>("Count");
  c.Property<&TWidget::caption_, &TWidget::caption_>("Caption");
  c.Property<&TWidget::enabled_, &TWidget::enabled_>("Enabled");
  c.Property<&TWidget::shape_, &TWidget::shape_>("Shape");
  c.Property<&TWidget::ratio_, &TWidget::ratio_>("Ratio");
  c.Property<&TWidget::buddy_, &TWidget::buddy_>("Buddy");
  c.Property<&TWidget::Width>("Width");
}

namespace {

using testing::ScriptTest;
using testing::Utf8;

class Host : public ScriptTest {
 protected:
  // Ownership forms a small tree: owner_ holds W and W2, and W holds Child. The ancestor
  // TComponent is registered before TWidget, which names it as its parent. Child is not added to
  // the script, so a script can reach it just through W.
  Host() : owner_(nullptr), widget_(new TWidget(&owner_)), other_(new TWidget(&owner_)), child_(new TWidget(widget_)) {
    widget_->SetName(u"W");
    other_->SetName(u"W2");
    child_->SetName(u"Child");
    script_->AddClass(platform::TComponent::StaticClass(), u"TPersistent");
    widgets_ = script_->AddClass(TWidget::StaticClass(), u"TComponent");
    script_->AddEnum(u"TWidgetShape", u"wsRound, wsSquare");
    script_->AddObject(u"W", widget_);
    script_->AddObject(u"W2", other_);
  }

  // Must stay declared before the widgets, since members are initialised in this order and the
  // widgets take its address. It also frees them, so the plain pointers below own nothing.
  platform::TComponent owner_;
  TWidget* widget_;
  TWidget* other_;
  TWidget* child_;
  TqsClassVariable* widgets_ = nullptr;
};

TEST_F(Host, PublishedPropertiesThroughReflection) {
  // Set from the host so that n can prove that W.Buddy.Count follows the reference to W2; W's own
  // count is 5.
  other_->count_ = 11;
  Run(u"var wd: Integer; s: String; b: Boolean; n: Integer; r: Extended;\r\n"
      u"begin W.Count := 5; W.Caption := 'hi'; W.Enabled := False; W.Shape := wsSquare; W.Ratio := 0.5;\r\n"
      u"W.Buddy := W2; wd := W.Width; s := W.Caption + '!'; b := W.Enabled; n := W.Buddy.Count; r := W.Ratio * 2 end.");
  EXPECT_EQ(widget_->count_, 5);
  EXPECT_EQ(widget_->caption_, u"hi");
  EXPECT_FALSE(widget_->enabled_);
  EXPECT_EQ(widget_->shape_, wsSquare);
  EXPECT_EQ(widget_->buddy_, other_);
  EXPECT_EQ(Value(u"wd").AsInteger(), 640);
  EXPECT_EQ(Utf8(Value(u"s")), "hi!");
  // The property arrives as a real Boolean, not as a number that happens to be 0.
  EXPECT_EQ(Value(u"b").VarType(), platform::varBoolean);
  EXPECT_EQ(Value(u"n").AsInteger(), 11);
  EXPECT_DOUBLE_EQ(Value(u"r").AsDouble(), 1.0);
  // Width has no setter, and the compiler already refuses the assignment rather than leaving it to
  // run time.
  EXPECT_EQ(CompileError(u"begin W.Width := 1 end."), "Left side cannot be assigned to at 1:7");
  EXPECT_EQ(CompileError(u"begin W.Missing := 1 end."), "Undeclared identifier: 'Missing' at 1:16");
  EXPECT_EQ(CompileError(u"var s: String; begin W.Count := s end."), "Incompatible types: 'Integer', 'String' at 1:22");
}

TEST_F(Host, MethodsDefaultPropertiesAndVarParameters) {
  std::vector<std::string> calls;
  // instance is the object on which the script made the call, so with count_ at 3, W.Twice(4)
  // returns 12. The member name reaches the handler in upper case, as the recorded calls show.
  widgets_->AddMethod(u"function Twice(x: Integer): Integer",
                      [&](TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
                        calls.push_back(platform::StringToUtf8(name));
                        return Variant(static_cast<TWidget*>(instance)->count_ * caller->ParamValue(0).AsInteger());
                      });
  std::map<int, String> items;
  // One handler serves both directions and tells them apart by the suffix of the name. Parameter 0
  // is the index in both cases; a write carries the new value as parameter 1.
  widgets_->AddDefaultProperty(u"Items", u"Integer", u"String",
                               [&](TObject*, TClass, const String& name, TqsMethodHelper* caller) -> Variant {
                                 calls.push_back(platform::StringToUtf8(name));
                                 int i = caller->ParamValue(0).AsInteger();
                                 if (name == u"ITEMS.SET") {
                                   items[i] = platform::VarToStr(caller->ParamValue(1));
                                   return Variant();
                                 }
                                 return Variant(items[i]);
                               });
  // Bump changes its var parameter by writing into element 0 of the params array, and that value
  // is copied back to the caller's k. With the default step k goes from 1 to 2, and with 5 it
  // reaches 7.
  script_->AddMethod(u"procedure Bump(var v: Integer; by: Integer = 1)",
                     TqsCallMethodEvent([](TObject*, TClass, const String&, Variant& params) {
                       *platform::VarArrayElementPtr(params, {0}) =
                           platform::VarArrayGet(params, {0}) + platform::VarArrayGet(params, {1});
                       return Variant();
                     }));
  widget_->count_ = 3;
  Run(u"var t, k: Integer; s: String;\r\n"
      u"begin t := W.Twice(4); W[1] := 'x'; W.Items[2] := 'y'; s := W[1] + W.Items[2]; k := 1; Bump(k); Bump(k, 5) end.");
  EXPECT_EQ(Value(u"t").AsInteger(), 12);
  EXPECT_EQ(Utf8(Value(u"s")), "xy");
  EXPECT_EQ(Value(u"k").AsInteger(), 7);
  // W[1] and W.Items[2] end in the same handler. The two writes come before the two reads, in the
  // order of the script's statements.
  EXPECT_EQ(calls, (std::vector<std::string>{"TWICE", "ITEMS.SET", "ITEMS.SET", "ITEMS.GET", "ITEMS.GET"}));
  EXPECT_EQ(CompileError(u"begin W2.Twice end."), "Not enough actual parameters at 1:15");
  EXPECT_EQ(CompileError(u"begin W2.Twice(1, 2) end."), "Too many actual parameters at 1:15");
}

TEST_F(Host, ConstructorsTypecastsAndIs) {
  TqsClassVariable* components = script_->FindClass(u"TComponent");
  ASSERT_NE(components, nullptr);
  widgets_->AddConstructor(u"constructor Create(AOwner: TComponent)",
                           [&](TObject*, TClass cls, const String&, TqsMethodHelper* caller) {
                             // The handler is told on which class Create was called, so it can
                             // build the right kind of object.
                             EXPECT_EQ(cls, TWidget::StaticClass());
                             auto* owner = dynamic_cast<platform::TComponent*>(qsObjectOf(caller->ParamValue(0)));
                             // The new widget gets an owner in either case: the script's argument
                             // if that is a component, else owner_. That owner frees it, as
                             // neither the script nor the test does.
                             return qsObjectToVariant(new TWidget(owner != nullptr ? owner : &owner_));
                           });
  // c := x is accepted because a TWidget is a TComponent. The way back needs the typecast in
  // TWidget(c), and nil is not an instance of any class, so b2 is False.
  Run(u"var x: TWidget; c: TComponent; b1, b2: Boolean; n: Integer;\r\n"
      u"begin x := TWidget.Create(W); x.Count := 9; c := x; b1 := c is TWidget; b2 := nil is TWidget;\r\n"
      u"n := TWidget(c).Count end.");
  auto* made = dynamic_cast<TWidget*>(qsObjectOf(Value(u"x")));
  ASSERT_NE(made, nullptr);
  // The argument W was passed through to the constructor as the host object itself.
  EXPECT_EQ(made->Owner(), widget_);
  EXPECT_EQ(made->count_, 9);
  EXPECT_TRUE(Value(u"b1").AsBoolean());
  EXPECT_FALSE(Value(u"b2").AsBoolean());
  EXPECT_EQ(Value(u"n").AsInteger(), 9);
  // An ancestor object does not fit a descendant variable.
  EXPECT_EQ(CompileError(u"var x: TWidget; c: TComponent; begin x := c end."),
            "Incompatible types: 'TWidget', 'TComponent' at 1:38");
  EXPECT_EQ(CompileError(u"var x: TNoSuchClass; begin end."), "Unknown type: 'TNoSuchClass' at 1:20");
}

TEST_F(Host, WithOwnedComponentsAndLateBinding) {
  // Child is found through W by its component name. With two objects in the with list, Caption
  // goes to W2, the last one named. The member of the Variant v is resolved while the script runs.
  Run(u"var v: Variant; begin with W do begin Count := 7 end; with W, W2 do Caption := 'both';\r\n"
      u"W.Child.Count := 9; v := W2; v.Count := 4 end.");
  EXPECT_EQ(widget_->count_, 7);
  EXPECT_EQ(other_->caption_, u"both");
  EXPECT_EQ(other_->count_, 4);
  EXPECT_EQ(child_->count_, 9);
  // Compiling the with statements leaves an entry of this name in the script's own registry.
  ASSERT_TRUE(script_->FindLocal(u"_WithList_1") != nullptr);
  // A member of an object that does not exist yet is resolved at first use.
  script_->SetUseClassLateBinding(true);
  Run(u"var x: TWidget; begin x := W; x.Child.Count := 21 end.");
  EXPECT_EQ(child_->count_, 21);
  // With the setting off the same program must fail at compile time, which shows that the previous
  // run depended on it.
  script_->SetUseClassLateBinding(false);
  EXPECT_EQ(CompileError(u"var x: TWidget; begin x.Child.Count := 21 end."), "Undeclared identifier: 'Child' at 1:30");
}

TEST_F(Host, AnIntegerIsNoObjectUnlessItIsAHandle) {
  // An arbitrary number must not be taken for an object's address. The compiler reports the member
  // as undeclared instead of following the value.
  script_->AddVariable(u"N", u"Variant", Variant(12345));
  EXPECT_EQ(CompileError(u"begin N.Count := 1 end."), "Undeclared identifier: 'Count' at 1:14");
  // The same declared type, but the value was made from a real object, so its members can be
  // found.
  script_->AddVariable(u"H", u"Variant", qsObjectToVariant(widget_));
  Run(u"begin H.Count := 31 end.");
  EXPECT_EQ(widget_->count_, 31);
}

TEST_F(Host, ReadHooksConstantsAndVariables) {
  // A Null result means that the hook has nothing to say and the stored value stands. Hooked
  // therefore reads as 5 although 1 is stored, while Plain keeps its own 2.
  script_->SetOnGetVarValue([](const String& name, TqsVarType, const Variant&) {
    return name == u"Hooked" ? Variant(5) : Variant::Null();
  });
  script_->AddVariable(u"Hooked", u"Integer", Variant(1));
  script_->AddVariable(u"Plain", u"Integer", Variant(2));
  script_->AddConst(u"Limit", u"Integer", Variant(10));
  Run(u"var a, b: Integer; begin a := Hooked; b := Plain; Plain := Limit + 3 end.");
  EXPECT_EQ(Value(u"a").AsInteger(), 5);
  EXPECT_EQ(Value(u"b").AsInteger(), 2);
  // The constant's 10 plus 3, stored in the host's variable by the script.
  EXPECT_EQ(Value(u"Plain").AsInteger(), 13);
  EXPECT_EQ(CompileError(u"begin Limit := 1 end."), "Left side cannot be assigned to at 1:7");
}

TEST_F(Host, RegistryFindsTheMostRecentNameAndScopes) {
  // The two functions differ in their result alone, so the value tells which entry a lookup
  // returned.
  auto first = [](TObject*, TClass, const String&, TqsMethodHelper*) { return Variant(1); };
  auto second = [](TObject*, TClass, const String&, TqsMethodHelper*) { return Variant(2); };
  script_->AddMethod(u"function X: Integer", TqsCallMethodNewEvent(first));
  script_->AddMethod(u"function X: Integer", TqsCallMethodNewEvent(second));
  // Lookup ignores case and prefers the entry added last.
  TqsCustomVariable* found = script_->Find(u"x");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetValue().AsInteger(), 2);
  // Remove hands ownership to the caller. The older X, hidden until now, becomes visible again.
  std::unique_ptr<TObject> removed = script_->Remove(found);
  EXPECT_EQ(removed.get(), found);
  EXPECT_EQ(script_->Find(u"X")->GetValue().AsInteger(), 1);
  removed.reset();
  // found now refers to an object that has been freed and is no longer registered; Remove must
  // answer with an exception.
  EXPECT_THROW((void)script_->Remove(found), platform::Exception);

  TqsScript child(nullptr);
  child.SetParent(script_.get());
  script_->AddVariable(u"A", u"Integer", Variant(1));
  child.AddVariable(u"A", u"Integer", Variant(2));
  // The parent already knows A, so adding it to the child creates no entry there. Find passes on
  // to the parent and returns its 1, not the child's 2.
  EXPECT_EQ(child.FindLocal(u"A"), nullptr);
  EXPECT_EQ(child.Find(u"A")->GetValue().AsInteger(), 1);
}

// Objects added at once land exactly where adding them one by one puts
// them: known names skipped, the first of equal names kept, a new name
// before an equal old entry that is no variable.
TEST_F(Host, ObjectsAddedAtOnceAsOneByOne) {
  // Distinct objects make it possible to see which of several equal names was kept.
  platform::TComponent a(nullptr), b(nullptr), c(nullptr), d(nullptr);
  auto not_a_variable = [](TObject*, TClass, const String&, TqsMethodHelper*) { return Variant(0); };
  const std::vector<std::pair<String, TObject*>> named = {
      {u"Memo10", &a}, {u"memo2", &b}, {u"MEMO10", &c}, {u"W", &d}, {u"Zeta", &c}, {u"Abs", &d}, {u"Gamma", &a}};
  TqsScript one_by_one(nullptr), at_once(nullptr);
  // Both scripts start from identical entries: two variables, one of which clashes with a name in
  // the list, and the method Gamma, which is the old entry that is no variable.
  for (TqsScript* s : {&one_by_one, &at_once}) {
    s->AddVariable(u"W", u"Integer", Variant(1));
    s->AddMethod(u"function Gamma: Integer", TqsCallMethodNewEvent(not_a_variable));
    s->AddVariable(u"Omega", u"Integer", Variant(2));
  }
  for (const auto& [name, obj] : named) one_by_one.AddObject(name, obj);
  at_once.AddObjects(named);
  // The loop below indexes both scripts by the same counter, so unequal counts have to stop the
  // test here.
  ASSERT_EQ(at_once.Count(), one_by_one.Count());
  for (int i = 0; i < one_by_one.Count(); ++i) {
    auto* x = dynamic_cast<TqsCustomVariable*>(one_by_one.Items(i));
    auto* y = dynamic_cast<TqsCustomVariable*>(at_once.Items(i));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    // Comparing position by position checks the order of the entries as well as their presence.
    EXPECT_EQ(y->Name(), x->Name()) << i;
    EXPECT_EQ(qsObjectOf(y->GetValue()), qsObjectOf(x->GetValue())) << i;
  }
  // Memo10 and MEMO10 are one name when case is ignored, so the first object, a, is the one that
  // remains.
  EXPECT_EQ(qsObjectOf(at_once.Find(u"memo10")->GetValue()), &a);
}

TEST_F(Host, ClearingKeepsWhatItShould) {
  platform::TComponent stamp(nullptr);
  ASSERT_TRUE(Compile(u"var mine: Integer; begin mine := 1 end."));
  // Entries added from here until the reset to nullptr carry this stamp, and ClearItems uses it to
  // pick what to remove.
  script_->SetAddedBy(&stamp);
  script_->AddVariable(u"Stamped", u"Integer", Variant(1));
  script_->SetAddedBy(nullptr);
  script_->SetErrorMsg(u"kept");
  script_->ClearItems(&stamp);
  EXPECT_EQ(script_->Find(u"Stamped"), nullptr);
  EXPECT_NE(script_->Find(u"mine"), nullptr);
  EXPECT_EQ(script_->ErrorMsg(), u"kept");
  // The compiled statements are dropped even though the program's variable and the error message
  // survive.
  EXPECT_EQ(script_->Statement()->Count(), 0);
  // Clear goes further and removes the program's variables and the host's objects, yet keeps
  // library routines such as IntToStr.
  script_->Clear();
  EXPECT_EQ(script_->Find(u"mine"), nullptr);
  EXPECT_EQ(script_->Find(u"W"), nullptr);
  EXPECT_NE(script_->Find(u"IntToStr"), nullptr);
  const int count = script_->Count();
  script_->AddRTTI();
  // Adding the library a second time must not duplicate its entries.
  EXPECT_EQ(script_->Count(), count);
  script_->ClearRTTI();
  EXPECT_EQ(script_->Find(u"IntToStr"), nullptr);
  // After ClearRTTI the library can be loaded again, so the earlier load is not remembered as
  // still in force.
  script_->AddRTTI();
  EXPECT_NE(script_->Find(u"IntToStr"), nullptr);
}

}  // namespace
}  // namespace script

namespace script {
namespace {

// An automation object that records the calls made on it.
class FakeDispatch : public IqsDispatch {
 public:
  // Reference counting is recorded but frees nothing, since the object lives on the test's stack.
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  void Invoke(const String& name, int kind, const std::vector<Variant>& args, Variant* result) override {
    // Each call is noted as name/kind, with "/r" if a result is wanted, followed by the arguments;
    // an assignment passes its new value as an argument.
    std::string call = platform::StringToUtf8(name) + "/" + std::to_string(kind) + (result ? "/r" : "");
    for (const Variant& a : args) call += " " + platform::StringToUtf8(platform::VarToStr(a));
    calls.push_back(call);
    // Items returns the object itself so that a script can go on to a further member, as in
    // Items[3].Count. Every other member answers 7.
    if (result != nullptr) *result = name == u"Items" ? Variant::FromDispatch(this) : Variant(7);
  }
  int refs = 0;
  std::vector<std::string> calls;
};

TEST_F(Host, AutomationMembersAreCalledByName) {
  FakeDispatch fake;
  script_->AddVariable(u"Obj", u"Variant", Variant::FromDispatch(&fake));
  Run(u"var n: Integer; begin Obj.Visible := True; Obj.Quit; n := Obj.Cells(1, 2); n := n + Obj.Items[3].Count end.");
  // Assigning a member arrives as kind 4, a bare call as 1, and a use whose value is needed as 3
  // with a result pointer.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Visible/4 True", "Quit/1", "Cells/3/r 1 2", "Items/3/r 3",
                                                  "Count/3/r"}));
  // Cells gives 7 and Items[3].Count another 7.
  EXPECT_EQ(Value(u"n").AsInteger(), 14);
  EXPECT_GT(fake.refs, 0);  // held by the variable
  // The script must go before fake leaves scope, because it still holds references to it. The
  // count must then be back at 0, which shows that each AddRef was matched by a Release, including
  // those for the result of Items.
  script_.reset();
  EXPECT_EQ(fake.refs, 0);
}

}  // namespace
}  // namespace script
