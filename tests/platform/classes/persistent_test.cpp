/*
 * Checks how persistent objects copy into each other and how they name themselves. Assign on the
 * target tries first; a source it does not know goes to the base class, which lets the source try
 * through AssignTo and raises an error if that fails too. TPoint3 knows only its own class and
 * TPoint2 knows only how to fill a TPoint3, so the two cover both routes and the failing pairs.
 */
#include "platform/classes/persistent.h"

#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"

namespace platform {
namespace {

class TPoint2 : public TPersistent {
  PLATFORM_CLASS(TPoint2, TPersistent)

 public:
  int x = 0;

 protected:
  // Knows how to copy itself into a TPoint3.
  void AssignTo(TPersistent* dest) override;
};

class TPoint3 : public TPersistent {
  PLATFORM_CLASS(TPoint3, TPersistent)

 public:
  int x = 0;
  void Assign(TPersistent* source) override {
    // A null source also fails this cast and goes on to the base class, which raises the nil
    // error.
    if (auto* p = dynamic_cast<TPoint3*>(source)) {
      x = p->x;
      return;
    }
    TPersistent::Assign(source);
  }
};

void TPoint2::AssignTo(TPersistent* dest) {
  if (auto* p = dynamic_cast<TPoint3*>(dest)) {
    p->x = x;
    return;
  }
  // The base version raises the error, so a target that is not handled here must be passed on to
  // it.
  TPersistent::AssignTo(dest);
}

class TNamed : public TPersistent {
  PLATFORM_CLASS(TNamed, TPersistent)

 public:
  explicit TNamed(TPersistent* owner = nullptr) : owner_(owner) {}
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

// Nothing is published, but the error texts and name paths below contain the names of these
// classes.
PLATFORM_CLASS_INFO(TPoint2) {}
PLATFORM_CLASS_INFO(TPoint3) {}
PLATFORM_CLASS_INFO(TNamed) {}

TEST(Persistent, AssignUsesTheTargetOrTheSource) {
  TPoint2 p2;
  TPoint3 a, b;
  b.x = 7;
  a.Assign(&b);  // the target knows the source
  EXPECT_EQ(a.x, 7);
  p2.x = 9;
  a.Assign(&p2);  // the source knows the target
  EXPECT_EQ(a.x, 9);
}

TEST(Persistent, AssignErrorNamesBothClasses) {
  struct Case {
    const char* why;
    TPersistent* dest;
    TPersistent* source;
    const char16_t* message;
  };
  TPoint2 p2;
  TPoint3 p3;
  // The message names the source first and the target second. In the last case TPoint2 has no
  // Assign of its own, and its AssignTo accepts only a TPoint3, so even a copy to itself fails.
  const Case cases[] = {
      {"nil source", &p3, nullptr, u"Cannot assign a nil to a TPoint3"},
      {"no class knows the pair", &p2, &p3, u"Cannot assign a TPoint3 to a TPoint2"},
      {"same class without Assign", &p2, &p2, u"Cannot assign a TPoint2 to a TPoint2"},
  };
  for (const Case& c : cases) {
    try {
      c.dest->Assign(c.source);
      ADD_FAILURE() << c.why << ": no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.why;
    }
  }
}

TEST(Persistent, NamePathFollowsOwners) {
  TNamed root;
  TNamed child(&root);
  EXPECT_EQ(root.GetNamePath(), u"TNamed");
  // The owner's path comes first, then a dot and the object's own class name.
  EXPECT_EQ(child.GetNamePath(), u"TNamed.TNamed");
}

}  // namespace
}  // namespace platform
