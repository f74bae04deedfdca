/*
 * Tests a collection that creates and holds its items: their order, ids, moves, copying, name
 * paths and the change reports it sends out. TVariables records what reaches its Update and Notify
 * overrides, and the tests compare those records after each step. TReport owns such a collection
 * and publishes it as a property, which gives the items a path to be named by. Records pile up
 * until a test clears them, so an expected list covers everything since the last clear.
 */
#include "platform/classes/collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"

namespace platform {
namespace {

class TVariable : public TCollectionItem {
  PLATFORM_CLASS(TVariable, TCollectionItem)

 public:
  explicit TVariable(TCollection* collection) : TCollectionItem(collection) {}
  // Copies the name only, not the id or the position. Any other source, null included, goes to the
  // base class.
  void Assign(TPersistent* source) override {
    if (auto* v = dynamic_cast<TVariable*>(source)) {
      name = v->name;
      return;
    }
    TCollectionItem::Assign(source);
  }
  // Reports this one item as changed, so Update receives its pointer instead of the null that
  // stands for the whole collection.
  void Touch() { Changed(false); }
  String name;
};

// Records every Update call: the item, or nullptr for all items.
class TVariables : public TOwnedCollection {
  PLATFORM_CLASS(TVariables, TOwnedCollection)

 public:
  // The item class passed here is what Add and Insert create, which makes the static_casts to
  // TVariable in these tests valid. The owner may be null.
  explicit TVariables(TPersistent* owner) : TOwnedCollection(owner, TVariable::StaticClass()) {}
  std::vector<TCollectionItem*> updates;
  std::vector<TCollectionNotification> notes;

 protected:
  void Update(TCollectionItem* item) override { updates.push_back(item); }
  void Notify(TCollectionItem*, TCollectionNotification action) override { notes.push_back(action); }
};

class TReport : public TComponent {
  PLATFORM_CLASS(TReport, TComponent)

 public:
  explicit TReport(TComponent* owner) : TComponent(owner), variables_(new TVariables(this)) {}
  ~TReport() override { delete variables_; }
  [[nodiscard]] TVariables* Variables() const { return variables_; }

 private:
  // Owned by the report: created in its constructor and deleted in its destructor.
  TVariables* variables_;
};

PLATFORM_CLASS_INFO(TVariable) {}
PLATFORM_CLASS_INFO(TVariables) {}
PLATFORM_CLASS_INFO(TReport) { c.Property<&TReport::Variables>("Variables"); }

String Order(const TCollection& c) {
  String s;
  for (int i = 0; i < c.Count(); ++i) s += static_cast<TVariable*>(c.Items(i))->name;
  return s;
}

TVariable* AddNamed(TCollection& c, const char16_t* name) {
  auto* v = static_cast<TVariable*>(c.Add());
  v->name = name;
  return v;
}

TEST(Collection, AddDeleteAndIds) {
  TVariables vars(nullptr);
  TVariable* a = AddNamed(vars, u"a");
  TVariable* b = AddNamed(vars, u"b");
  EXPECT_EQ(a->ClassType(), TVariable::StaticClass());
  EXPECT_EQ(a->Collection(), &vars);
  EXPECT_EQ(b->Index(), 1);
  EXPECT_EQ(b->ID(), 1);
  // Removes a, which had id 0. b moves to index 0 but keeps id 1, and the next item gets 2
  // although only one is left.
  vars.Delete(0);
  TVariable* c = AddNamed(vars, u"c");
  EXPECT_EQ(c->ID(), 2);  // ids are not reused
  EXPECT_EQ(vars.FindItemID(1), b);
  EXPECT_EQ(vars.FindItemID(0), nullptr);
  TVariable* d = static_cast<TVariable*>(vars.Insert(0));
  d->name = u"d";
  EXPECT_EQ(Order(vars), u"dbc");
  delete b;  // freeing an item takes it out
  EXPECT_EQ(Order(vars), u"dc");
  vars.Clear();
  EXPECT_EQ(vars.Count(), 0);
}

TEST(Collection, IndexErrors) {
  TVariables vars(nullptr);
  AddNamed(vars, u"a");
  struct Case {
    const char* why;
    void (*op)(TVariables&);
    const char16_t* message;
  };
  const Case cases[] = {
      {"Items past the end", [](TVariables& v) { (void)v.Items(1); }, u"List index out of bounds (1)"},
      {"Delete below zero", [](TVariables& v) { v.Delete(-1); }, u"List index out of bounds (-1)"},
      {"Index moved past the end", [](TVariables& v) { v.Items(0)->SetIndex(5); }, u"List index out of bounds (5)"},
      {"Insert past the end", [](TVariables& v) { (void)v.Insert(2); }, u"List index out of bounds (2)"},
  };
  for (const Case& c : cases) {
    try {
      c.op(vars);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.why;
    }
  }
  // The cases share one collection, so this also shows that the failed Insert and Delete changed
  // nothing.
  EXPECT_EQ(vars.Count(), 1);
}

TEST(Collection, IndexMovesItems) {
  TVariables vars(nullptr);
  for (const char16_t* n : {u"a", u"b", u"c", u"d"}) AddNamed(vars, n);
  vars.updates.clear();
  // The index is the final position, counted with the item already taken out: a leaves abcd and
  // lands last, giving bcda. Moving it from 3 to 1 then gives bacd.
  vars.Items(0)->SetIndex(3);
  EXPECT_EQ(Order(vars), u"bcda");
  vars.Items(3)->SetIndex(1);
  EXPECT_EQ(Order(vars), u"bacd");
  vars.Items(2)->SetIndex(2);  // same place: no change reported
  EXPECT_EQ(vars.updates, (std::vector<TCollectionItem*>{nullptr, nullptr}));
}

TEST(Collection, UpdatesAreReportedOncePerBracket) {
  TVariables vars(nullptr);
  TVariable* a = AddNamed(vars, u"a");
  EXPECT_EQ(vars.updates, (std::vector<TCollectionItem*>{nullptr}));  // the add
  vars.updates.clear();
  a->Touch();
  EXPECT_EQ(vars.updates, (std::vector<TCollectionItem*>{a}));  // one item changed
  vars.updates.clear();

  vars.BeginUpdate();
  vars.BeginUpdate();
  AddNamed(vars, u"b");
  a->Touch();
  vars.Delete(0);
  vars.EndUpdate();
  EXPECT_TRUE(vars.updates.empty());
  vars.EndUpdate();
  // Only the outer EndUpdate reports, and the add, the touch and the delete arrive as a single
  // null.
  EXPECT_EQ(vars.updates, (std::vector<TCollectionItem*>{nullptr}));
  // The notes were not cleared, so the first cnAdded comes from adding a before the bracket.
  // Deleting a gives the last two, in that order.
  EXPECT_EQ(vars.notes, (std::vector<TCollectionNotification>{cnAdded, cnAdded, cnDeleting, cnExtracting}));

  vars.updates.clear();
  vars.EndUpdate();  // unmatched: the count stays at zero
  EXPECT_EQ(vars.UpdateCount(), 0);
}

TEST(Collection, AssignCopiesItemsThroughAssign) {
  TVariables from(nullptr), to(nullptr);
  AddNamed(from, u"x");
  AddNamed(from, u"y");
  AddNamed(to, u"old");
  to.updates.clear();
  to.Assign(&from);
  EXPECT_EQ(Order(to), u"xy");
  EXPECT_NE(to.Items(0), from.Items(0));
  // Dropping the old item and adding two copies counts as one change.
  EXPECT_EQ(to.updates, (std::vector<TCollectionItem*>{nullptr}));
  to.Assign(&to);  // onto itself: nothing lost
  EXPECT_EQ(Order(to), u"xy");
  TComponent c(nullptr);
  EXPECT_THROW(to.Assign(&c), EConvertError);
}

TEST(Collection, OwnerAndNamePath) {
  TComponent form(nullptr);
  auto* report = new TReport(&form);
  report->SetName(u"qvxReport1");
  TVariable* v = AddNamed(*report->Variables(), u"a");
  AddNamed(*report->Variables(), u"b");
  EXPECT_EQ(report->Variables()->Owner(), report);
  EXPECT_EQ(v->GetOwner(), report->Variables());
  EXPECT_EQ(report->Variables()->GetNamePath(), u"qvxReport1.Variables");
  EXPECT_EQ(report->Variables()->Items(1)->GetNamePath(), u"qvxReport1.Variables[1]");
  // The display name is the class name here, not the item's own name field, which holds "a".
  EXPECT_EQ(v->GetDisplayName(), u"TVariable");
  TVariables lone(nullptr);
  // Without an owner there is no property to name, so the path falls back to the class name.
  EXPECT_EQ(lone.GetNamePath(), u"TVariables");
}

TEST(Collection, ItemsMoveBetweenCollections) {
  TVariables a(nullptr), b(nullptr);
  TVariable* x = AddNamed(a, u"x");
  x->SetCollection(&b);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Items(0), x);
  x->SetCollection(nullptr);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(x->Index(), -1);
  // Once out of every collection, the item belongs to the test, which has to delete it.
  delete x;
}

}  // namespace
}  // namespace platform
