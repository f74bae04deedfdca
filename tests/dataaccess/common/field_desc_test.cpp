/*
 * Checks how fields and object attributes are looked up by name or path, what copying a descriptor
 * carries over, and when reference-counted types are freed. The lookup tests build a small tree by
 * hand and run a table of paths against it. A new type starts with one reference owned by its
 * creator, and attributes and descriptors that point to it add their own, so each test must
 * release what it created. The last test covers the process-wide hooks and has to clear them
 * again.
 */
#include "dataaccess/common/field_desc.h"

#include <gtest/gtest.h>

#include "dataaccess/common/shared_object.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;

namespace {

// The list takes ownership, and the returned pointer serves to compare lookup results by identity.
// Field numbers follow the order of adding, from 1.
TFieldDesc* Add(TFieldDescs& list, const char16_t* name, const char16_t* actual, TFieldDesc* parent = nullptr) {
  auto d = std::make_unique<TFieldDesc>();
  d->SetName(name);
  d->SetActualName(actual);
  d->SetParentField(parent);
  d->SetFieldNo(static_cast<uint16_t>(list.Count() + 1));
  return list.Add(std::move(d));
}

// A type with attributes of the given names and types.
TObjectType* MakeType(const char16_t* name, TDataTypeCode type,
                      std::initializer_list<std::tuple<const char16_t*, TDataTypeCode, TObjectType*>> attrs) {
  // The caller receives the first reference and must release it.
  auto* t = new TObjectType;
  t->SetName(name);
  t->SetDataType(type);
  for (const auto& [attr_name, attr_type, attr_object] : attrs) {
    auto a = std::make_unique<TAttribute>();
    a->SetName(attr_name);
    a->SetDataType(attr_type);
    // Takes a reference of its own on the attribute's type, which lets the caller drop his once
    // the outer type is built.
    a->SetObjectType(attr_object);
    t->AddAttribute(std::move(a));
  }
  return t;
}

}  // namespace

TEST(FieldDescs, FindFieldByNameAndPath) {
  TFieldDescs list;
  TFieldDesc* name = Add(list, u"NAME", u"NAME");
  TFieldDesc* addr = Add(list, u"ADDR", u"ADDR");
  TFieldDesc* street = Add(list, u"STREET", u"ADDR.STREET", addr);
  TFieldDesc* child_name = Add(list, u"NAME", u"ADDR.NAME", addr);
  TFieldDesc* city = Add(list, u"CITY", u"ADDR.CITY", addr);

  const struct {
    const char16_t* lookup;
    TFieldDesc* expected;
  } cases[] = {
      {u"name", name},             // case is ignored, top level first
      {u"Addr.Name", child_name},  // a path finds the child even though NAME exists on top
      {u"street", street},         // a child by its bare name when no top-level field has it
      {u"CITY", city},
      {u"ADDR.ZIP", nullptr},
      {u"ZIP", nullptr},
  };
  // The label shows just the first three characters, so each lookup text must have at least three.
  for (const auto& c : cases) EXPECT_EQ(list.FindField(c.lookup), c.expected) << std::string(c.lookup, c.lookup + 3);

  try {
    (void)list.FieldByName(u"ZIP");
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Field ZIP not found");
  }
}

// The source also sets a sub type, the read-only flag and the key flag, which the checks below
// expect to stay behind.
TEST(FieldDesc, AssignCopiesOnlyTheDescriptiveFields) {
  TFieldDesc src;
  src.SetName(u"A");
  src.SetActualName(u"a_src");
  src.SetDataType(dcInt32);
  src.SetSubDataType(dcInt16);
  src.SetLength(7);
  src.SetScale(2);
  src.SetSize(4);
  src.SetOffset(12);
  src.SetRequired(true);
  src.SetFieldNo(3);
  src.SetReadOnly(true);
  src.SetIsKey(true);

  // Declared before dst, so it is destroyed after the descriptor that points to it.
  TFieldDesc parent;
  TFieldDesc dst;
  // Differs from the source's dcInt16, so a sub type copied by mistake would show. The parent is
  // set for the same reason.
  dst.SetSubDataType(dcFloat);
  dst.SetParentField(&parent);
  dst.Assign(src);
  EXPECT_EQ(dst.Name(), u"A");
  EXPECT_EQ(dst.ActualName(), u"a_src");
  EXPECT_EQ(dst.DataType(), dcInt32);
  EXPECT_EQ(dst.Length(), 7);
  EXPECT_EQ(dst.Scale(), 2);
  EXPECT_EQ(dst.Size(), 4u);
  EXPECT_EQ(dst.Offset(), 12u);
  EXPECT_TRUE(dst.Required());
  EXPECT_EQ(dst.FieldNo(), 3);
  EXPECT_EQ(dst.SubDataType(), dcFloat);
  EXPECT_FALSE(dst.ReadOnly());
  EXPECT_FALSE(dst.IsKey());
  EXPECT_EQ(dst.ParentField(), &parent);
}

TEST(SharedObject, ReferenceCounting) {
  // Must live on the heap, since the last Release destroys it.
  auto* obj = new TSharedObject;
  EXPECT_EQ(obj->RefCount(), 1);
  obj->AddRef();
  obj->Release();
  EXPECT_EQ(obj->RefCount(), 1);
  obj->CheckValid();
  obj->Release();  // destroyed
  TSharedObject::Free(nullptr);  // nil does nothing
}

TEST(ObjectType, AttributePaths) {
  // ADDRESS: STREET string, CITY string. PERSON: NAME, HOME ADDRESS, PHONES array of ADDRESS.
  TObjectType* address = MakeType(u"ADDRESS", dcObject, {{u"Street", dcString, nullptr}, {u"City", dcString, nullptr}});
  TObjectType* list = MakeType(u"ADDRESS_LIST", dcArray, {{u"ELEMENT", dcObject, address}});
  // The paths below use the indexes 0, 1 and 2, all within this size.
  list->SetSize(3);
  TObjectType* person = MakeType(
      u"PERSON", dcObject,
      {{u"Name", dcString, nullptr}, {u"Home", dcObject, address}, {u"Others", dcArray, list}});
  // From here on the two types live only through the attributes that refer to them. If attributes
  // did not count their types, the lookups below would read freed memory.
  address->Release();
  list->Release();

  const struct {
    const char16_t* path;
    const char16_t* found;  // nullptr: not found
  } cases[] = {
      {u"name", u"Name"},
      {u"  NAME", u"Name"},                // leading blanks are dropped
      {u"Home.City", u"City"},
      {u"home.street", u"Street"},
      {u"Others", u"Others"},
      {u"Others[1].Street", u"Street"},    // array element is an object
      {u"Others[2]", u"ELEMENT"},
      {u"Others[1.Street", nullptr},       // bracket never closed
      {u"Name.Street", nullptr},           // a dot after a scalar
      {u"Home.Zip", nullptr},
      {u"Home.", nullptr},
  };
  // The label takes the first four characters, so no path may be shorter than "name".
  for (const auto& c : cases) {
    TAttribute* a = person->FindAttribute(c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(a, nullptr) << std::string(c.path, c.path + 4);
    } else {
      // Ends the test on a null result, which the next line would dereference.
      ASSERT_NE(a, nullptr) << std::string(c.path, c.path + 4);
      EXPECT_EQ(a->Name(), c.found);
    }
  }
  // FindAttribute answers an unknown name with nullptr, AttributeByName with an exception.
  EXPECT_THROW((void)person->AttributeByName(u"Zip"), platform::Exception);

  // The array type's own path: "[i]" names its element.
  TAttribute* element = person->FindAttribute(u"Others")->ObjectType()->FindAttribute(u"[0].City");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->Name(), u"City");
  // Drops the last outside reference; the nested types go with the attributes that hold them.
  person->Release();
}

TEST(ObjectType, SelfReferenceIsNotCounted) {
  auto* node = new TObjectType;
  node->SetName(u"NODE");
  node->SetDataType(dcObject);
  auto next = std::make_unique<TAttribute>();
  next->SetName(u"NEXT");
  next->SetDataType(dcReference);
  next->SetObjectType(node);
  // The attribute pointed to node before it belonged to it, so the count is checked only after the
  // add. Were the self reference counted, it would be 2, and one Release could never bring it to
  // zero.
  node->AddAttribute(std::move(next));
  EXPECT_EQ(node->RefCount(), 1);
  node->Release();  // freed by one release: no leak under the sanitizer

  // A foreign type is counted by attributes and descriptors alike.
  auto* inner = new TObjectType;
  inner->SetName(u"INNER");
  {
    // The inner scope ends the descriptor's life, which must give its reference back: 1, then 2,
    // then 1 again.
    TFieldDesc d;
    d.SetObjectType(inner);
    EXPECT_EQ(inner->RefCount(), 2);
  }
  EXPECT_EQ(inner->RefCount(), 1);
  inner->Release();
}

TEST(Hooks, WaitAndTitleHooks) {
  // Static, so the lambdas can use it without a capture. Start adds 1 and stop adds 10, so 11
  // proves that each ran once.
  static int calls = 0;
  NotifyWaitStart();  // no hook: nothing
  EXPECT_EQ(GetApplicationTitle(), u"");
  SetWaitHooks([] { ++calls; }, [] { calls += 10; });
  SetApplicationTitleHook([] { return String(u"KVD"); });
  NotifyWaitStart();
  NotifyWaitStop();
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(GetApplicationTitle(), u"KVD");
  // The hooks outlive the test, and its opening lines expect none to be set, so they are cleared
  // for whatever runs next in the process.
  SetWaitHooks(nullptr, nullptr);
  SetApplicationTitleHook(nullptr);
}
