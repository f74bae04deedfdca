// Script procedures attached to host events through the adapters: the
// arguments each adapter passes, var parameters written back, re-entry,
// errors, and adapters detaching when the script or the procedure goes.
#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/classes/control_events.h"
#include "platform/core/sysexcept.h"
#include "script/events.h"
#include "script/helpers.h"
#include "script_fixture.h"

namespace script {

using platform::TShiftState;

// A host component with one published event of each type.
class TProbe : public platform::TComponent {
  PLATFORM_CLASS(TProbe, platform::TComponent)

 public:
  explicit TProbe(platform::TComponent* owner) : TComponent(owner) {}

  // The check lets a test fire the event after its handler has been detached. The other events are
  // called directly through their fields, so a test may do that only while they are assigned.
  void Change() {
    if (on_change_) on_change_(this);
  }

  // The fields are public because tests fire them directly and inspect whether they are assigned.
  platform::TNotifyEvent on_change_;
  platform::TMouseEvent on_mouse_down_;
  platform::TMouseMoveEvent on_mouse_move_;
  platform::TKeyEvent on_key_down_;
  platform::TKeyPressEvent on_key_press_;
  platform::TCloseEvent on_close_;
  platform::TCloseQueryEvent on_close_query_;
  platform::TCanResizeEvent on_can_resize_;
};

PLATFORM_CLASS_INFO(TProbe) {
  // The same field serves as getter and setter, so an assignment made by a script lands in the
  // very member the tests fire. The published names must match those given to AddEvent in
  // Register.
  c.Property<&TProbe::on_change_, &TProbe::on_change_>("OnChange");
  c.Property<&TProbe::on_mouse_down_, &TProbe::on_mouse_down_>("OnMouseDown");
  c.Property<&TProbe::on_mouse_move_, &TProbe::on_mouse_move_>("OnMouseMove");
  c.Property<&TProbe::on_key_down_, &TProbe::on_key_down_>("OnKeyDown");
  c.Property<&TProbe::on_key_press_, &TProbe::on_key_press_>("OnKeyPress");
  c.Property<&TProbe::on_close_, &TProbe::on_close_>("OnClose");
  c.Property<&TProbe::on_close_query_, &TProbe::on_close_query_>("OnCloseQuery");
  c.Property<&TProbe::on_can_resize_, &TProbe::on_can_resize_>("OnCanResize");
}

// A descendant whose binding names the wrong adapter for OnKeyPress.
class TOddProbe : public TProbe {
  PLATFORM_CLASS(TOddProbe, TProbe)

 public:
  using TProbe::TProbe;
};

// No properties are added here; OnKeyPress reaches this class by inheritance from TProbe.
PLATFORM_CLASS_INFO(TOddProbe) {}

namespace {

using testing::ScriptTest;
using testing::Utf8;

class Events : public ScriptTest {
 protected:
  // The name set here is what the Changed procedure reads back through Sender, giving "change P"
  // in the log.
  Events() : probe_(new TProbe(nullptr)) {
    probe_->SetName(u"P");
    Register();
  }
  // probe_ belongs to this class and script_ to the base, so left to the language probe_ would be
  // destroyed first. The reset reverses that, and the adapters go while their host still exists.
  ~Events() override {
    // The host clears its events before the script goes (the tests check
    // that they are clear already where that matters).
    script_.reset();
  }

  // Kept apart from the constructor so that a test which replaces script_ can register everything
  // again. AddEvent pairs a property name with the factory that builds the adapter for it. The
  // script is given a plain pointer to the probe, which stays owned by probe_.
  void Register() {
    TqsClassVariable* cv = script_->AddClass(TProbe::StaticClass(), u"TComponent");
    cv->AddEvent(u"OnChange", &TqsNotifyEvent::Create);
    cv->AddEvent(u"OnMouseDown", &TqsMouseEvent::Create);
    cv->AddEvent(u"OnMouseMove", &TqsMouseMoveEvent::Create);
    cv->AddEvent(u"OnKeyDown", &TqsKeyEvent::Create);
    cv->AddEvent(u"OnKeyPress", &TqsKeyPressEvent::Create);
    cv->AddEvent(u"OnClose", &TqsCloseEvent::Create);
    cv->AddEvent(u"OnCloseQuery", &TqsCloseQueryEvent::Create);
    cv->AddEvent(u"OnCanResize", &TqsCanResizeEvent::Create);
    script_->AddObject(u"P", probe_.get());
  }

  // Counts the script's own items that are adapters of whatever event type, by casting to their
  // common base; each successful cast adds 1.
  int Adapters() const {
    int n = 0;
    for (int i = 0; i < script_->Count(); ++i) n += dynamic_cast<TqsCustomEvent*>(script_->Items(i)) != nullptr;
    return n;
  }

  std::unique_ptr<TProbe> probe_;
};

TEST_F(Events, EachAdapterPassesItsArgumentsAndWritesBack) {
  // The main block connects every event by assigning the procedure's name as a string. The
  // procedures stay callable after Run has returned, which is what lets the host fire them below.
  Run(u"var log: String;\r\n"
      u"procedure Changed(Sender: TObject); begin log := log + 'change ' + TComponent(Sender).Name + ';' end;\r\n"
      u"procedure Down(Sender: TObject; Button, Shift, X, Y: Integer);\r\n"
      u"begin log := log + 'down ' + IntToStr(Button) + ' ' + IntToStr(Shift) + ' ' + IntToStr(X) + ' ' + IntToStr(Y) + ';' end;\r\n"
      u"procedure Moved(Sender: TObject; Shift, X, Y: Integer);\r\n"
      u"begin log := log + 'move ' + IntToStr(Shift) + ' ' + IntToStr(X) + ' ' + IntToStr(Y) + ';' end;\r\n"
      u"procedure KeyDown(Sender: TObject; var Key: Integer; Shift: Integer);\r\n"
      u"begin log := log + 'key ' + IntToStr(Key) + ' ' + IntToStr(Shift) + ';'; Key := Key + 1 end;\r\n"
      u"procedure KeyPress(Sender: TObject; var Key: Char); begin log := log + 'press ' + Key + ';'; Key := 'A' end;\r\n"
      u"procedure Closing(Sender: TObject; var Action: Integer); begin log := log + 'close ' + IntToStr(Action) + ';'; Action := 1 end;\r\n"
      u"procedure Query(Sender: TObject; var CanClose: Boolean); begin if CanClose then CanClose := False end;\r\n"
      u"procedure Sizing(Sender: TObject; var NewWidth, NewHeight: Integer; var Resize: Boolean);\r\n"
      u"begin NewWidth := NewWidth * 2; NewHeight := NewHeight + 1; Resize := not Resize end;\r\n"
      u"begin P.OnChange := 'Changed'; P.OnMouseDown := 'Down'; P.OnMouseMove := 'Moved'; P.OnKeyDown := 'KeyDown';\r\n"
      u"  P.OnKeyPress := 'KeyPress'; P.OnClose := 'Closing'; P.OnCloseQuery := 'Query'; P.OnCanResize := 'Sizing' end.");
  // Bit i for the i-th shift-state member, the first eight only (ssPen is the ninth).
  const TShiftState shift{platform::ssShift, platform::ssCtrl, platform::ssDouble, platform::ssPen};
  probe_->Change();
  // The middle button arrives as 2. The shift set arrives as 69, that is 1 for ssShift, 4 for
  // ssCtrl and 64 for ssDouble, with ssPen dropped.
  probe_->on_mouse_down_(probe_.get(), platform::mbMiddle, shift, 10, -20);
  // ssAlt alone is the second member, so it arrives as 2.
  probe_->on_mouse_move_(probe_.get(), TShiftState{platform::ssAlt}, 3, 4);
  // One below the largest 16-bit value: the handler adds 1 and the result, 65535, still fits when
  // it is written back.
  uint16_t key = 65535 - 1;
  probe_->on_key_down_(probe_.get(), key, TShiftState{});
  char16_t ch = u'z';
  probe_->on_key_press_(probe_.get(), ch);
  // caFree reaches the script as 2, and the 1 it stores comes back as caHide.
  platform::TCloseAction action = platform::caFree;
  probe_->on_close_(probe_.get(), action);
  bool can_close = true;
  probe_->on_close_query_(probe_.get(), can_close);
  // All three arguments are var parameters: the width doubles to 200, the height grows to 51 and
  // resize is inverted.
  int32_t width = 100, height = 50;
  bool resize = true;
  probe_->on_can_resize_(probe_.get(), width, height, resize);

  // The log holds the calls in the order they were fired. Query and Sizing write nothing to it and
  // are checked through their var parameters instead.
  EXPECT_EQ(Utf8(Value(u"log")), "change P;down 2 69 10 -20;move 2 3 4;key 65534 0;press z;close 2;");
  EXPECT_EQ(key, 65535);
  EXPECT_EQ(ch, u'A');
  EXPECT_EQ(action, platform::caHide);
  EXPECT_FALSE(can_close);
  EXPECT_EQ(width, 200);
  EXPECT_EQ(height, 51);
  EXPECT_FALSE(resize);
  // Eight assignments in the script made eight adapters, one for each.
  EXPECT_EQ(Adapters(), 8);
  script_->Clear();
}

TEST_F(Events, ProceduresWithFewerParameters) {
  // No parameter at all runs with nothing assigned; a key-press handler
  // without its Key parameter leaves the host's key alone.
  Run(u"var n: Integer; procedure Count; begin n := n + 1 end; procedure Press(Sender: TObject); begin n := n + 10 end;\r\n"
      u"begin P.OnChange := 'Count'; P.OnKeyPress := 'Press' end.");
  probe_->Change();
  char16_t ch = u'q';
  probe_->on_key_press_(probe_.get(), ch);
  // Count adds 1 without taking a Sender and Press adds 10 with Sender alone, so 11 shows that
  // both ran once.
  EXPECT_EQ(Value(u"n").AsInteger(), 11);
  EXPECT_EQ(ch, u'q');
  script_->Clear();
}

TEST_F(Events, AnEventRaisedFromItsOwnHandlerDoesNotRunIt) {
  // Declared outside the handler so that the value left by the nested call can be examined after
  // the outer one has returned.
  char16_t inner = 0;
  // Fires the event that is being handled. If the adapter ran its procedure again, Changed would
  // call back here without end.
  script_->AddMethod(u"procedure ChangeAgain", TqsCallMethodNewEvent([&](TObject*, TClass, const String&, TqsMethodHelper*) {
                       probe_->Change();
                       return Variant();
                     }));
  script_->AddMethod(u"procedure PressAgain", TqsCallMethodNewEvent([&](TObject*, TClass, const String&, TqsMethodHelper*) {
                       // A value different from both 'a' and 'B' is passed in, so that any change
                       // made by the nested call is visible.
                       inner = u'x';
                       probe_->on_key_press_(probe_.get(), inner);
                       return Variant();
                     }));
  Run(u"var n: Integer; procedure Changed(Sender: TObject); begin n := n + 1; ChangeAgain end;\r\n"
      u"procedure Press(Sender: TObject; var Key: Char); begin Key := 'B'; PressAgain end;\r\n"
      u"begin P.OnChange := 'Changed'; P.OnKeyPress := 'Press' end.");
  probe_->Change();
  // The nested Change came back without running the procedure, so n was raised just once.
  EXPECT_EQ(Value(u"n").AsInteger(), 1);
  // Press stores 'B' before it calls PressAgain. The order matters: the nested call then finds 'B'
  // as the current Key and hands it to inner, and the outer call returns the same value.
  char16_t outer = u'a';
  probe_->on_key_press_(probe_.get(), outer);
  // The inner call did not run the procedure but took its Key as it stood.
  EXPECT_EQ(inner, u'B');
  EXPECT_EQ(outer, u'B');
  script_->Clear();
}

TEST_F(Events, AssigningAndClearing) {
  Run(u"var s: String; procedure A(Sender: TObject); begin s := 'A' end; procedure B(Sender: TObject); begin s := 'B' end;\r\n"
      u"begin P.OnChange := 'A'; P.OnChange := 'B' end.");
  // Two adapters, both owned by the script; the event runs the second.
  EXPECT_EQ(Adapters(), 2);
  probe_->Change();
  EXPECT_EQ(Utf8(Value(u"s")), "B");
  // P was registered by the host, so it is still known to this second program. Assigning nil
  // empties the host's field itself.
  Run(u"begin P.OnChange := nil end.");
  EXPECT_FALSE(probe_->on_change_.Assigned());
  // Naming a variable instead of a procedure passes the compiler, as the name is just a string
  // there; the check comes when the assignment is executed.
  ASSERT_TRUE(Compile(u"var x: Integer; begin P.OnChange := 'x' end."));
  try {
    script_->Execute();
    // Without this line a run that raised nothing would skip the catch block and pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(Utf8(Variant(e.Message())), "Event handler must be a procedure");
  }
  // An adapter made for another event type is refused: the host would call
  // it with the wrong arguments.
  TProbe* odd = new TOddProbe(probe_.get());
  TqsClassVariable* cv = script_->AddClass(TOddProbe::StaticClass(), u"TProbe");
  // Overrides, for this class, the key-press factory with the one for notify events, to create the
  // mismatch.
  cv->AddEvent(u"OnKeyPress", &TqsNotifyEvent::Create);
  script_->AddObject(u"Odd", odd);
  ASSERT_TRUE(Compile(u"procedure A(Sender: TObject); begin end; begin Odd.OnKeyPress := 'A' end."));
  try {
    script_->Execute();
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    // The message names the type of the property being assigned, not that of the adapter.
    EXPECT_EQ(Utf8(Variant(e.Message())), "Invalid property type: TKeyPressEvent");
  }
  // The refusal comes before anything is stored in the host.
  EXPECT_FALSE(odd->on_key_press_.Assigned());
}

TEST_F(Events, ErrorsReachTheHostsCall) {
  Run(u"procedure Changed(Sender: TObject); begin StrToInt('x') end;\r\n"
      u"procedure Closing(Sender: TObject; var Action: Integer); begin Action := 7 end;\r\n"
      u"procedure Query(Sender: TObject; var CanClose: Variant); begin CanClose := 'perhaps' end;\r\n"
      u"begin P.OnChange := 'Changed'; P.OnClose := 'Closing'; P.OnCloseQuery := 'Query' end.");
  // The failed conversion inside the procedure passes through the adapter to whoever fired the
  // event.
  EXPECT_THROW(probe_->Change(), platform::EConvertError);
  platform::TCloseAction action = platform::caNone;
  // 7 lies outside TCloseAction. The error is raised before the write-back, so action keeps caNone
  // as the next line checks.
  EXPECT_THROW(probe_->on_close_(probe_.get(), action), platform::ERangeError);
  EXPECT_EQ(action, platform::caNone);
  bool can_close = true;
  // CanClose is declared as Variant in this handler, which lets the procedure store a string. The
  // failure comes when the adapter turns 'perhaps' back into a Boolean.
  EXPECT_THROW(probe_->on_close_query_(probe_.get(), can_close), platform::EVariantError);
  script_->Clear();
}

// Whichever way the procedure goes, the host's event goes with it, and
// firing the event afterwards calls nothing (run under the address
// sanitizer, a call into the freed adapter or procedure would be caught).
TEST_F(Events, AdaptersDetachWhenTheirProcedureGoes) {
  enum How { kClear, kClearItems, kDestroy };
  struct Case {
    const char* how;
    How clear;
  } cases[] = {
      {"Clear", kClear},
      {"ClearItems of the program's owner", kClearItems},
      {"the script destroyed", kDestroy},
  };
  for (const Case& c : cases) {
    // Each case needs its own script, because the previous one was cleared or destroyed. The new
    // one lacks the set-up done by the fixture, hence the two calls that follow.
    script_ = std::make_unique<TqsScript>(nullptr);
    script_->AddRTTI();
    Register();
    Run(u"var n: Integer; procedure Changed(Sender: TObject); begin n := n + 1 end;\r\n"
        u"procedure Press(Sender: TObject; var Key: Char); begin Key := 'k' end;\r\n"
        u"begin P.OnChange := 'Changed'; P.OnKeyPress := 'Press' end.");
    probe_->Change();
    switch (c.clear) {
      case kClear:
        script_->Clear();
        break;
      case kClearItems:
        // program_ is the owner under which the compiled program's items are removed; the adapters
        // must go along with the procedures they call.
        script_->ClearItems(&program_);
        break;
      case kDestroy:
        script_.reset();
        break;
    }
    EXPECT_FALSE(probe_->on_change_.Assigned()) << c.how;
    EXPECT_FALSE(probe_->on_key_press_.Assigned()) << c.how;
    // Change tests its field first, so an emptied event makes this a harmless no-op, while a field
    // still set would call into a freed adapter.
    probe_->Change();
    // After kDestroy there is no script left, and Adapters would dereference a null pointer.
    if (script_) {
      EXPECT_EQ(Adapters(), 0) << c.how;
    }
  }
}

TEST_F(Events, AHostFreedFirstIsLeftAlone) {
  Run(u"procedure Changed(Sender: TObject); begin end; begin P.OnChange := 'Changed' end.");
  // Frees the host while its adapter is still in the script, the reverse of the order the
  // fixture's destructor arranges.
  probe_.reset();
  script_->Clear();  // the adapter must not reach into the freed host
  EXPECT_EQ(Adapters(), 0);
}

}  // namespace
}  // namespace script
