/*
 * Checks the object base class through a small class family: names and ancestry, casts,
 * destruction, integer handles, methods found by name, and events. A class takes part by pairing
 * PLATFORM_CLASS in its body with a PLATFORM_CLASS_INFO block at namespace scope, and the block
 * for TAnimal registers the methods that the lookup test later finds through a TDog. TPuppy has
 * neither half, which makes it the probe for undescribed classes. Method lookup and events meet in
 * TMethod, a code and object pair that an event can be built from and taken apart into.
 */
#include "platform/classes/object.h"

#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"
#include "platform/classes/persistent.h"

namespace platform {
namespace {

class TAnimal : public TPersistent {
  PLATFORM_CLASS(TAnimal, TPersistent)

 public:
  void Speak(TObject* sender) { last_sender = sender; }
  void Other(TObject*) {}
  TObject* last_sender = nullptr;
};

class TDog : public TAnimal {
  PLATFORM_CLASS(TDog, TAnimal)

 public:
  // The destructor writes through this pointer, so the flag must outlive the dog. With the default
  // null nothing is written.
  explicit TDog(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TDog() override {
    if (destroyed_) *destroyed_ = true;
  }
  void BeforeDestruction() override { ++before_destruction_calls; }
  // Static, so that it can still be read after the dog is deleted. All tests share it, so a test
  // that checks the count sets it to zero first.
  static inline int before_destruction_calls = 0;

 private:
  bool* destroyed_;
};

// A class without its own description reports its nearest described ancestor.
class TPuppy : public TDog {};

PLATFORM_CLASS_INFO(TAnimal) {
  c.Method<&TAnimal::Speak>("Speak");
  c.Method<&TAnimal::Other>("Other");
}
PLATFORM_CLASS_INFO(TDog) {}

// The class description is shared: an object carries only its vtable.
static_assert(sizeof(TObject) == sizeof(void*));

TEST(Object, ClassMetadata) {
  TDog dog;
  EXPECT_EQ(dog.ClassName(), u"TDog");
  EXPECT_EQ(dog.ClassType(), TDog::StaticClass());
  EXPECT_EQ(dog.ClassParent(), TAnimal::StaticClass());
  EXPECT_TRUE(dog.InheritsFrom(TDog::StaticClass()));
  EXPECT_TRUE(dog.InheritsFrom(TPersistent::StaticClass()));
  EXPECT_TRUE(dog.InheritsFrom(TObject::StaticClass()));
  EXPECT_FALSE(TAnimal().InheritsFrom(TDog::StaticClass()));
  EXPECT_TRUE(dog.ClassNameIs(u"tdog"));
  EXPECT_FALSE(dog.ClassNameIs(u"TDo"));
  EXPECT_EQ(TObject::StaticClass()->Parent(), nullptr);
  EXPECT_EQ(TPuppy().ClassName(), u"TDog");
}

// ClassCast answers as dynamic_cast does, also for a class without a
// description of its own below a described one.
TEST(Object, ClassCastAnswersAsDynamicCast) {
  TAnimal animal;
  TDog dog;
  TPuppy puppy;
  // The null entry holds ClassCast to the rule of dynamic_cast that a null pointer casts to null.
  TObject* objects[] = {&animal, &dog, &puppy, nullptr};
  for (TObject* o : objects) {
    EXPECT_EQ(ClassCast<TDog>(o), dynamic_cast<TDog*>(o));
    EXPECT_EQ(ClassCast<TAnimal>(o), dynamic_cast<TAnimal*>(o));
    EXPECT_EQ(ClassCast<TPersistent>(o), dynamic_cast<TPersistent*>(o));
  }
  EXPECT_EQ(ClassCast<TDog>(&puppy), &puppy);
  EXPECT_EQ(ClassCast<TDog>(&animal), nullptr);
}

TEST(Object, FreeRunsBeforeDestructionThenDeletes) {
  bool destroyed = false;
  TDog::before_destruction_calls = 0;
  TDog* dog = new TDog(&destroyed);
  FreeAndNil(dog);
  EXPECT_EQ(dog, nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TDog::before_destruction_calls, 1);
  FreeAndNil(dog);  // nil is fine
}

TEST(Object, HandlesAreValidUntilTheObjectDies) {
  TDog* dog = new TDog;
  int32_t h = HandleOfObject(dog);
  EXPECT_GT(h, 1);  // 0 is nil, 1 is reserved
  // Asking again for the same object gives its existing handle, not a new one.
  EXPECT_EQ(HandleOfObject(dog), h);
  EXPECT_EQ(ObjectFromHandle(h), dog);
  EXPECT_EQ(HandleOfObject(nullptr), 0);
  EXPECT_EQ(ObjectFromHandle(0), nullptr);
  dog->Free();
  // Only the number is left after Free, and it must resolve to nil, not to the old address.
  EXPECT_EQ(ObjectFromHandle(h), nullptr);
  EXPECT_EQ(ObjectFromHandle(1), nullptr);
  EXPECT_EQ(ObjectFromHandle(-5), nullptr);
}

TEST(Object, PublishedMethodsByNameAndCode) {
  TDog dog;
  TMethodCode speak = dog.MethodAddress(u"SPEAK");  // inherited, found without case
  ASSERT_NE(speak, nullptr);
  EXPECT_NE(speak, dog.MethodAddress(u"Other"));
  EXPECT_EQ(dog.MethodAddress(u"Bark"), nullptr);
  EXPECT_EQ(dog.MethodName(speak), u"Speak");
  EXPECT_EQ(dog.MethodName(nullptr), u"");

  // The code bound to the object calls the method on it.
  TAnimal sender;
  TNotifyEvent e = TNotifyEvent::FromMethod(TMethod{speak, static_cast<TObject*>(&dog)});
  e(&sender);
  EXPECT_EQ(dog.last_sender, &sender);
}

TEST(Object, EventBindsMembersAndCallables) {
  TDog dog;
  TNotifyEvent e = TNotifyEvent::Bind<&TAnimal::Speak>(&dog);
  EXPECT_TRUE(e.Assigned());
  EXPECT_EQ(e.Data(), static_cast<void*>(static_cast<TObject*>(&dog)));
  e(nullptr);
  EXPECT_EQ(dog.last_sender, nullptr);
  // Taking the event apart into its TMethod and building it again must give an equal event, so
  // both code and object survive the trip.
  EXPECT_EQ(TNotifyEvent::FromMethod(e.Method()), e);

  int calls = 0;
  auto count = [&calls](TObject*) { ++calls; };
  // The event is given the address of the lambda, so `count` is a named local that is still alive
  // at both calls.
  TNotifyEvent f = TNotifyEvent::Of(&count);
  f(&dog);
  f(&dog);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(TNotifyEvent().Assigned());
}

}  // namespace
}  // namespace platform
