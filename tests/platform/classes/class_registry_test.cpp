/*
 * Tests registering classes by name, finding them without regard to case and creating objects from
 * the class found. Small component classes serve as samples, two of them sharing a name in
 * different namespaces so that a clash can be provoked. The registry outlives a single test, so
 * each test registers what it needs and the fixture takes it out again.
 */
#include "platform/classes/class_registry.h"

#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"

namespace platform {
namespace {

class TRegBase : public TComponent {
  PLATFORM_CLASS(TRegBase, TComponent)

 public:
  using TComponent::TComponent;
};

class TRegWidget : public TRegBase {
  PLATFORM_CLASS(TRegWidget, TRegBase)

 public:
  explicit TRegWidget(TComponent* owner) : TRegBase(owner) { constructed = true; }
  bool constructed = false;
};

namespace other {
// Same class name as above, another class.
class TRegWidget : public TComponent {
  PLATFORM_CLASS(TRegWidget, TComponent)

 public:
  using TComponent::TComponent;
};
PLATFORM_CLASS_INFO(TRegWidget) {}
}  // namespace other

PLATFORM_CLASS_INFO(TRegBase) {}
PLATFORM_CLASS_INFO(TRegWidget) {}

class RegistryTest : public ::testing::Test {
 protected:
  // Registering TRegWidget brings in its ancestors too, so all four are removed here, or later
  // tests would still find them. Classes already unregistered do no harm in the list.
  void TearDown() override {
    UnRegisterClasses({TRegWidget::StaticClass(), TRegBase::StaticClass(), TComponent::StaticClass(),
                       TPersistent::StaticClass()});
  }
};

TEST_F(RegistryTest, FindAndGetIgnoreCase) {
  RegisterClass(TRegWidget::StaticClass());
  EXPECT_EQ(FindClass(u"tregwidget"), TRegWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TREGWIDGET"), TRegWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TNoSuchClass"), nullptr);
  try {
    (void)FindClass(u"TNoSuchClass");
    FAIL() << "FindClass of an unknown name must raise";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), u"Class TNoSuchClass not found");
  }
}

TEST_F(RegistryTest, RegisteringAClassRegistersItsAncestorsUpToTPersistent) {
  RegisterClass(TRegWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TRegBase"), TRegBase::StaticClass());
  EXPECT_EQ(GetClass(u"TComponent"), TComponent::StaticClass());
  EXPECT_EQ(GetClass(u"TPersistent"), TPersistent::StaticClass());
  EXPECT_EQ(GetClass(u"TObject"), nullptr);
}

TEST_F(RegistryTest, UnRegisterRemovesOnlyThatClass) {
  RegisterClasses({TRegWidget::StaticClass()});
  UnRegisterClass(TRegWidget::StaticClass());
  EXPECT_EQ(GetClass(u"TRegWidget"), nullptr);
  EXPECT_NE(GetClass(u"TRegBase"), nullptr);
  UnRegisterClass(TRegWidget::StaticClass());  // not registered: nothing
}

TEST_F(RegistryTest, AnotherClassOfTheSameNameIsRefused) {
  RegisterClass(TRegWidget::StaticClass());
  RegisterClass(TRegWidget::StaticClass());  // again: nothing
  try {
    RegisterClass(other::TRegWidget::StaticClass());
    FAIL() << "a second class named TRegWidget must be refused";
  } catch (const EFilerError& e) {
    EXPECT_EQ(e.Message(), u"A class named TRegWidget already exists");
  }
  // The refused attempt must leave the first registration in place.
  EXPECT_EQ(GetClass(u"TRegWidget"), TRegWidget::StaticClass());
}

TEST_F(RegistryTest, ComponentsAreCreatedByNameWithTheirOwnConstructor) {
  RegisterClass(TRegWidget::StaticClass());
  TComponent owner(nullptr);
  TComponent* c = CreateComponent(FindClass(u"TRegWidget"), &owner);
  // Fatal on failure, because the static_cast below is valid only for exactly this class.
  ASSERT_EQ(c->ClassType(), TRegWidget::StaticClass());
  EXPECT_TRUE(static_cast<TRegWidget*>(c)->constructed);
  EXPECT_EQ(c->Owner(), &owner);
  // Each creator refuses the other's kind: TPersistent is not a component, and TRegWidget is one
  // and needs the call that takes an owner.
  EXPECT_THROW((void)CreateComponent(TPersistent::StaticClass(), &owner), EInvalidOperation);
  EXPECT_THROW((void)CreateObject(TRegWidget::StaticClass()), EInvalidOperation);
  TObject* p = CreateObject(TPersistent::StaticClass());
  EXPECT_EQ(p->ClassType(), TPersistent::StaticClass());
  // No owner was given for this object, so the test frees it itself.
  p->Free();
}

}  // namespace
}  // namespace platform
