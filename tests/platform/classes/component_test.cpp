/*
 * Checks how components are named, owned, ordered, notified of each other's end and flagged. Most
 * tests build a small tree of plain components or of a probe that logs its destruction and holds a
 * reference to another component, then free or move parts of it and look at what remains. Owned
 * components are created with new and left to their owner; a test frees one itself when its early
 * end is the point or when it has no owner. Some tests expect nothing explicitly and depend on a
 * memory checker to report a touch of a freed component.
 */
#include "platform/classes/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/class_describer.h"

namespace platform {
namespace {

// Logs its destruction and the notifications it receives; can hold a
// reference to another component, cleared when that one is freed.
class TProbe : public TComponent {
  PLATFORM_CLASS(TProbe, TComponent)

 public:
  // The name goes through SetName, so it has to keep the naming rules and be unique under the
  // owner. A null log turns logging off.
  TProbe(TComponent* owner, std::vector<std::string>* log, const char* name) : TComponent(owner), log_(log) {
    SetName(Utf8ToString(name));
  }
  ~TProbe() override {
    SetTarget(nullptr);  // touches the target: a stale reference shows under ASan
    // The suffix appears when csDestroying is missing at this moment. The exact log comparisons
    // below therefore also prove that the flag was set before the destructor ran.
    if (log_) log_->push_back("free " + StringToUtf8(Name()) + (ComponentState().Contains(csDestroying) ? "" : " (not destroying)"));
  }

  // The old link is dropped before the new one is made, so at most one target has this probe on
  // its list. Passing null just ends the current link.
  void SetTarget(TComponent* target) {
    if (target_) target_->RemoveFreeNotification(this);
    target_ = target;
    if (target_) target_->FreeNotification(this);
  }
  [[nodiscard]] TComponent* Target() const { return target_; }
  void Loaded() override {
    TComponent::Loaded();
    loaded = true;
  }
  bool loaded = false;

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Without this the pointer would outlive its target, and the SetTarget(nullptr) in the
    // destructor would call into freed memory.
    if (operation == opRemove && component == target_) target_ = nullptr;
  }

 private:
  // Not owned and may be null; the vector has to outlive the probe, because the destructor writes
  // to it.
  std::vector<std::string>* log_;
  TComponent* target_ = nullptr;
};

PLATFORM_CLASS_INFO(TProbe) {}

TEST(Component, NameRules) {
  struct Case {
    const char16_t* name;
    bool valid;
    const char* why;
  };
  const Case cases[] = {
      {u"Button1", true, "letters and digits"},
      {u"_x", true, "leading underscore"},
      {u"a_1_B", true, "mixed"},
      {u"", true, "empty name is allowed"},
      {u"1Button", false, "leading digit"},
      {u"Button 1", false, "blank"},
      {u"Button-1", false, "minus"},
      {u"Button.1", false, "dot"},
      {u"Кнопка", false, "non-ASCII letters"},
  };
  for (const Case& c : cases) {
    // A new component for each case starts with an empty name, so a rejected name can be seen to
    // leave the old one in place.
    TComponent comp(nullptr);
    if (c.valid) {
      EXPECT_NO_THROW(comp.SetName(c.name)) << c.why;
      EXPECT_EQ(comp.Name(), c.name) << c.why;
    } else {
      try {
        comp.SetName(c.name);
        ADD_FAILURE() << c.why << ": accepted";
      } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), u'\'' + String(c.name) + u"' is not a valid component name") << c.why;
      }
      EXPECT_EQ(comp.Name(), u"") << c.why;
    }
  }
}

TEST(Component, NamesAreUniqueAmongSiblingsWithoutRegardToCase) {
  TComponent owner(nullptr);
  TComponent other_owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName(u"Query1");
  try {
    b->SetName(u"QUERY1");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EComponentError& e) {
    // The message quotes the name as it was passed, QUERY1, not the stored Query1 that it clashes
    // with.
    EXPECT_EQ(e.Message(), u"A component named QUERY1 already exists");
  }
  EXPECT_EQ(b->Name(), u"");
  a->SetName(u"QUERY1");  // its own name in another case
  EXPECT_EQ(a->Name(), u"QUERY1");
  b->SetName(u"Query2");
  auto* c = new TComponent(&other_owner);
  c->SetName(u"Query1");  // another owner: fine
  // Inserting checks the name too, and leaves the component where it was.
  EXPECT_THROW(owner.InsertComponent(c), EComponentError);
  // The clash has to be found before the component leaves its old owner, or a failed insertion
  // would leave it with none.
  EXPECT_EQ(c->Owner(), &other_owner);
  // Components without owner may share names.
  TComponent x(nullptr), y(nullptr);
  x.SetName(u"Same");
  y.SetName(u"Same");
}

TEST(Component, FindComponentIgnoresCaseAndFollowsRenames) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName(u"DB");
  b->SetName(u"qIzvestaj");
  EXPECT_EQ(owner.FindComponent(u"db"), a);
  EXPECT_EQ(owner.FindComponent(u"QIZVESTAJ"), b);
  EXPECT_EQ(owner.FindComponent(u""), nullptr);
  EXPECT_EQ(owner.FindComponent(u"nothing"), nullptr);

  b->SetName(u"qPoseta");
  EXPECT_EQ(owner.FindComponent(u"qIzvestaj"), nullptr);
  EXPECT_EQ(owner.FindComponent(u"qposeta"), b);
  a->SetName(u"");
  EXPECT_EQ(owner.FindComponent(u"DB"), nullptr);
  b->SetName(u"DB");  // the freed name can be taken
  EXPECT_EQ(owner.FindComponent(u"db"), b);

  TComponent other(nullptr);
  other.InsertComponent(b);  // moves: gone from the old owner's index
  EXPECT_EQ(owner.FindComponent(u"DB"), nullptr);
  EXPECT_EQ(other.FindComponent(u"DB"), b);
  // The one left is `a`, which has no name by now but still counts as owned.
  EXPECT_EQ(owner.ComponentCount(), 1);
  // Deleting an owned component directly has to take it off its owner's list as well, otherwise
  // `other` would free it again when it goes out of scope.
  delete b;
  EXPECT_EQ(other.FindComponent(u"DB"), nullptr);
  EXPECT_EQ(other.ComponentCount(), 0);
}

TEST(Component, OwnerFreesOwnedLastCreatedFirst) {
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, &log, "Form");
  new TProbe(form, &log, "A");
  auto* b = new TProbe(form, &log, "B");
  new TProbe(b, &log, "B1");
  new TProbe(b, &log, "B2");
  new TProbe(form, &log, "C");
  EXPECT_EQ(form->ComponentCount(), 3);
  EXPECT_EQ(form->Components(1), b);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(form->ComponentIndex(), -1);
  form->Free();
  // Each destructor body logs before the components it owns are freed: Form, then its children
  // from the last, C, B, A, with B's own B2 and B1 in between.
  EXPECT_EQ(log, (std::vector<std::string>{"free Form", "free C", "free B", "free B2", "free B1", "free A"}));
}

TEST(Component, ComponentsOutOfRangeAndIndexMoves) {
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  auto* c = new TComponent(&owner);
  try {
    (void)owner.Components(3);
    ADD_FAILURE() << "index 3 accepted";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (3)");
  }
  EXPECT_THROW((void)owner.Components(-1), EListError);
  // The order goes from a, b, c to c, a, b; moving a to 99 then gives c, b, a, since the last
  // valid index is 2.
  c->SetComponentIndex(0);
  EXPECT_EQ(owner.Components(0), c);
  EXPECT_EQ(owner.Components(1), a);
  a->SetComponentIndex(99);  // clamped to the end
  EXPECT_EQ(owner.Components(2), a);
  EXPECT_EQ(owner.Components(1), b);
}

TEST(Component, FreeNotificationAcrossOwnersBothDirections) {
  for (bool target_dies_first : {true, false}) {
    TComponent form1(nullptr), form2(nullptr);
    auto* holder = new TProbe(&form1, nullptr, "Holder");
    auto* target = new TProbe(&form2, nullptr, "Target");
    auto* back = new TProbe(&form2, nullptr, "Back");
    holder->SetTarget(target);
    // The holder is now both a listener of the target and a target of `back`, so freeing it has to
    // settle links in both directions.
    back->SetTarget(holder);  // and the other way round
    ASSERT_EQ(holder->Target(), target);
    if (target_dies_first) {
      target->Free();
      EXPECT_EQ(holder->Target(), nullptr);
      holder->Free();  // must not touch the freed target
      EXPECT_EQ(back->Target(), nullptr);
    } else {
      holder->Free();
      EXPECT_EQ(back->Target(), nullptr);
      target->Free();  // must not notify the freed holder
    }
  }
}

TEST(Component, FreeNotificationBetweenSiblingsGoesThroughTheOwner) {
  auto* form = new TProbe(nullptr, nullptr, "Form");
  auto* holder = new TProbe(form, nullptr, "Holder");
  auto* target = new TProbe(form, nullptr, "Target");
  holder->SetTarget(target);
  EXPECT_TRUE(target->ComponentState().Contains(csFreeNotification));
  target->Free();
  EXPECT_EQ(holder->Target(), nullptr);

  // The owner frees the later sibling first and still tells the holder.
  auto* target2 = new TProbe(form, nullptr, "Target2");
  holder->SetTarget(target2);
  // Target2 was created after Holder and so is freed before it. If the holder were not told, its
  // own destructor would reach for a freed target.
  form->Free();
}

TEST(Component, FreeNotificationEndsEvenWhenAnOverrideSkipsTheBase) {
  struct TDeaf : public TComponent {
    using TComponent::TComponent;
    int heard = 0;
    // Leaves out the base call, so the sender cannot count on TComponent::Notification to undo the
    // link.
    void Notification(TComponent*, TOperation) override { ++heard; }
  };
  auto* deaf = new TDeaf(nullptr);
  auto* target = new TComponent(nullptr);
  target->FreeNotification(deaf);
  delete target;  // must not loop, nor leave `deaf` a link to the freed target
  EXPECT_EQ(deaf->heard, 1);
  delete deaf;
}

TEST(Component, RemoveFreeNotificationStopsNotices) {
  auto* holder = new TProbe(nullptr, nullptr, "Holder");
  auto* target = new TProbe(nullptr, nullptr, "Target");
  holder->SetTarget(target);
  holder->SetTarget(nullptr);
  delete holder;
  delete target;  // would notify the freed holder if the link were left
}

TEST(Component, FreeMarksTheWholeTreeBeforeAnyDestructorRuns) {
  std::vector<std::string> log;
  auto* form = new TProbe(nullptr, &log, "Form");
  auto* a = new TProbe(form, &log, "A");
  new TProbe(a, &log, "A1");
  form->Free();
  EXPECT_EQ(log, (std::vector<std::string>{"free Form", "free A", "free A1"}));

  log.clear();
  TProbe keeper(nullptr, nullptr, "Keeper");
  new TProbe(&keeper, &log, "B");
  // Frees what the keeper owns but not the keeper. B is marked as being destroyed, hence no suffix
  // in its entry, while the keeper's own state stays clear.
  keeper.DestroyComponents();
  EXPECT_EQ(log, (std::vector<std::string>{"free B"}));
  EXPECT_EQ(keeper.ComponentCount(), 0);
  EXPECT_FALSE(keeper.ComponentState().Contains(csDestroying));
}

TEST(Component, NotificationOnInsertAndRemove) {
  struct TWatcher : public TComponent {
    using TComponent::TComponent;
    std::vector<std::pair<TComponent*, TOperation>> seen;
    void Notification(TComponent* c, TOperation op) override {
      TComponent::Notification(c, op);
      seen.emplace_back(c, op);
    }
  };
  TWatcher owner(nullptr);
  auto* a = new TComponent(&owner);
  // Removal hands the component back to the caller, which is why it is deleted at the end.
  owner.RemoveComponent(a);
  EXPECT_EQ(a->Owner(), nullptr);
  owner.RemoveComponent(a);  // not owned: nothing
  ASSERT_EQ(owner.seen.size(), 2u);
  EXPECT_EQ(owner.seen[0], std::make_pair(a, opInsert));
  EXPECT_EQ(owner.seen[1], std::make_pair(a, opRemove));
  delete a;
}

TEST(Component, StateStyleAndHooks) {
  TProbe p(nullptr, nullptr, "P");
  EXPECT_TRUE(p.ComponentStyle().Contains(csInheritable));
  p.SetSubComponent(true);
  EXPECT_TRUE(p.ComponentStyle().Contains(csSubComponent));
  p.SetSubComponent(false);
  EXPECT_FALSE(p.ComponentStyle().Contains(csSubComponent));
  p.Updating();
  EXPECT_TRUE(p.ComponentState().Contains(csUpdating));
  p.Updated();
  EXPECT_FALSE(p.ComponentState().Contains(csUpdating));
  p.Loaded();
  EXPECT_TRUE(p.loaded);
  EXPECT_EQ(p.GetChildOwner(), nullptr);
  EXPECT_EQ(p.GetChildParent(), &p);
  EXPECT_FALSE(p.HasParent());
  EXPECT_EQ(p.GetNamePath(), u"P");
  // A plain ReadState call outside of reading is refused with an exception, even with a null
  // reader.
  EXPECT_THROW(p.ReadState(nullptr), EFilerError);
}

}  // namespace
}  // namespace platform
