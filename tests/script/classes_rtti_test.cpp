// The core classes as scripts see them: string lists, pointer lists,
// streams, components, collections, the XML item and document, the
// constructors' rules and the errors of misuse.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/classes/class_describer.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/string_stream.h"
#include "platform/core/sysexcept.h"
#include "script/helpers.h"
#include "script_fixture.h"

namespace script {

// A component whose own constructor leaves a mark.
class TGadget : public platform::TComponent {
  PLATFORM_CLASS(TGadget, platform::TComponent)

 public:
  // The text is set nowhere else, so reading it back from a script shows which constructor ran.
  explicit TGadget(platform::TComponent* owner) : TComponent(owner), caption_(u"made") {}
  String caption_;
};

// The field is given twice, as the source for reading and as the target for writing, so scripts
// reach it directly under the name Caption.
PLATFORM_CLASS_INFO(TGadget) { c.Property<&TGadget::caption_, &TGadget::caption_>("Caption"); }

namespace {

using testing::ScriptTest;
using testing::Utf8;

// The tests here run Pascal programs on the script object and read the results from its global
// variables. Where a program is meant to fail, Failure turns the outcome into one text, so a wrong
// class, a wrong message and a missing error all show up as a plain string mismatch.
class CoreClasses : public ScriptTest {
 protected:
  // The class name and message of the exception the program raises.
  std::string Failure(const String& text) {
    // The prefix keeps a program that does not compile apart from one that fails while running.
    if (!Compile(text)) return "compile error: " + platform::StringToUtf8(script_->ErrorMsg());
    try {
      script_->Execute();
    } catch (const platform::Exception& e) {
      // Catching by reference keeps the real exception class, so ClassName gives names such as
      // EListError and not the base class. An exception of a type outside platform::Exception
      // passes through to the test framework.
      return std::string(e.ClassName()) + ": " + platform::StringToUtf8(e.Message());
    }
    return "no error";
  }
};

TEST_F(CoreClasses, ConstantsAndEnumerations) {
  // Enumeration members reach the script as plain ordinals. The open modes use the lowest values
  // and the share modes start at 16, so the two can be joined with or, as the file test below
  // does.
  struct Case {
    const char16_t* name;
    int value;
  } cases[] = {
      {u"fmCreate", 65280},      {u"fmOpenRead", 0},     {u"fmOpenWrite", 1},     {u"fmOpenReadWrite", 2},
      {u"fmShareExclusive", 16}, {u"fmShareDenyWrite", 32}, {u"fmShareDenyNone", 64}, {u"soFromBeginning", 0},
      {u"soFromCurrent", 1},     {u"soFromEnd", 2},      {u"dupAccept", 1},       {u"dupError", 2},
      {u"poLandscape", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.name).AsInteger(), c.value) << Utf8(Variant(c.name));
}

TEST_F(CoreClasses, StringList) {
  // One program walks the list through several states, so the order of its steps matters. Results
  // are copied to variables before the next step changes the list, and Sorted is switched off
  // before Insert and the index assignment, which choose positions themselves. The finally part
  // frees both lists even if a step raises.
  Run(u"var L, L2: TStringList; i, n, d: Integer; found, sorted: Boolean; values, sortedText, comma, nm, msg, dup: String;\r\n"
      u"begin L := TStringList.Create; L2 := TStringList.Create;\r\n"
      u"try\r\n"
      u"  L.Values['x'] := '1'; values := L.Text; n := L.Count;\r\n"
      u"  L.Clear; L.Add('c'); L.Add('a'); L.Sorted := True; sorted := L.Sorted; sortedText := L.CommaText;\r\n"
      u"  found := L.Find('b', i);\r\n"
      u"  L.Duplicates := dupError; d := L.Duplicates;\r\n"
      u"  try L.Add('a') except msg := ExceptionClassName + ': ' + ExceptionMessage end;\r\n"
      u"  L.Sorted := False; L.Insert(0, 'k=v'); L[1] := 'b'; nm := L.Names[0] + '/' + L.Values['k'] + '/' + L[1];\r\n"
      u"  L.Move(0, 2); L.Delete(0); L2.Assign(L); dup := L2.CommaText + '|' + IntToStr(L2.IndexOf('k=v')) + IntToStr(L2.IndexOfName('k'));\r\n"
      u"  L.CommaText := 'p, \"q r\"'; comma := L[1]\r\n"
      u"finally L.Free; L2.Free end end.");
  // Assigning a value to a name that is not in the list adds the line x=1, and Text closes that
  // line with a line end too.
  EXPECT_EQ(Utf8(Value(u"values")), "x=1\r\n");
  EXPECT_EQ(Value(u"n").AsInteger(), 1);
  EXPECT_TRUE(Value(u"sorted").AsBoolean());
  EXPECT_EQ(Utf8(Value(u"sortedText")), "a,c");
  EXPECT_FALSE(Value(u"found").AsBoolean());
  EXPECT_EQ(Value(u"i").AsInteger(), 1);  // where 'b' would go
  EXPECT_EQ(Value(u"d").AsInteger(), 2);
  // The list was sorted and Duplicates was dupError when 'a' was added again. The script's own
  // except part caught the error, so the program went on.
  EXPECT_EQ(Utf8(Value(u"msg")), "EStringListError: String list does not allow duplicates");
  EXPECT_EQ(Utf8(Value(u"nm")), "k/v/b");
  // After the insert and the index assignment the list is k=v, b, c. Move(0, 2) makes it b, c, k=v
  // and Delete(0) leaves c, k=v, so the full text and the name are both found at 1.
  EXPECT_EQ(Utf8(Value(u"dup")), "c,k=v|11");
  // The quotes keep the space inside the second item, while the space after the comma is dropped.
  EXPECT_EQ(Utf8(Value(u"comma")), "q r");
}

TEST_F(CoreClasses, StringsHoldObjects) {
  // The list refers to the objects without owning them: B sits in both places when L is freed, and
  // the program then frees A and B itself. The class names are taken before that, while the
  // objects still exist.
  Run(u"var L: TStringList; A, B: TObject; same: Boolean; i, j: Integer; cls: String;\r\n"
      u"begin L := TStringList.Create; A := TObject.Create; B := TObject.Create;\r\n"
      u"  L.AddObject('a', A); L.InsertObject(0, 'b', B); L.Objects[1] := B;\r\n"
      u"  same := L.Objects[0] = L.Objects[1]; i := L.IndexOfObject(B); j := L.IndexOfObject(A);\r\n"
      u"  cls := L.ClassName + ' ' + L.Objects[0].ClassName;\r\n"
      u"  L.Free; A.Free; B.Free end.");
  EXPECT_TRUE(Value(u"same").AsBoolean());
  // InsertObject puts B in front and the assignment to Objects[1] replaces A by B, so B is found
  // at the first of its two places and A is not found.
  EXPECT_EQ(Value(u"i").AsInteger(), 0);
  EXPECT_EQ(Value(u"j").AsInteger(), -1);
  EXPECT_EQ(Utf8(Value(u"cls")), "TStringList TObject");
}

TEST_F(CoreClasses, PointerList) {
  // The list goes from A, B to C, A, B after the insert and to C, A, A after the assignment. The
  // comparison also shows that L[2] and L.Items[1] read the same list. Clear drops the pointers,
  // not the objects, which are freed one by one afterwards.
  Run(u"var L: TList; A, B, C: TObject; i1, i2, r, n, k: Integer; same: Boolean;\r\n"
      u"begin L := TList.Create; A := TObject.Create; B := TObject.Create; C := TObject.Create;\r\n"
      u"  i1 := L.Add(A); i2 := L.Add(B); r := L.Remove(C);\r\n"
      u"  L.Insert(0, C); L[2] := A; same := L[2] = L.Items[1]; k := L.IndexOf(B);\r\n"
      u"  L.Delete(0); n := L.Count; L.Clear;\r\n"
      u"  L.Free; A.Free; B.Free; C.Free end.");
  EXPECT_EQ(Value(u"i1").AsInteger(), 0);
  EXPECT_EQ(Value(u"i2").AsInteger(), 1);
  // Removing an object that is not in the list answers -1 and raises nothing.
  EXPECT_EQ(Value(u"r").AsInteger(), -1);
  EXPECT_TRUE(Value(u"same").AsBoolean());
  EXPECT_EQ(Value(u"k").AsInteger(), -1);  // B was overwritten
  EXPECT_EQ(Value(u"n").AsInteger(), 2);
}

TEST_F(CoreClasses, StreamsReadAndWriteTextMemory) {
  // The host owns this stream on its stack; the script gets a reference to it and must not free
  // it.
  platform::TStringStream source(u"hello");
  script_->AddVariable(u"Src", u"TStream", qsObjectToVariant(&source));
  // Read and Write count bytes, while a script string has two bytes per character, so 'AB' fills
  // four. Position goes back to 0 before each read or load, because writing and copying leave it
  // at the end. A count of 0 makes CopyFrom take the whole source.
  Run(u"var M: TMemoryStream; L: TStringList; w, r, odd, clipped, copied: Integer; s, t, lines: String; big, p: Variant;\r\n"
      u"begin M := TMemoryStream.Create; L := TStringList.Create;\r\n"
      u"try\r\n"
      u"  w := M.Write('AB', 4); p := M.Position; M.Seek(0, soFromBeginning);\r\n"
      u"  r := M.Read(s, 4); M.Position := 0; odd := M.Read(t, 3);\r\n"
      u"  clipped := M.Write('C', 10);\r\n"
      u"  M.Clear; copied := M.CopyFrom(Src, 0);\r\n"
      u"  M.Position := 0; L.LoadFromStream(M); L.Add('world'); M.Clear; L.SaveToStream(M);\r\n"
      u"  M.Position := 0; L.Clear; L.LoadFromStream(M); lines := L.CommaText;\r\n"
      u"  big := M.Seek(3000000000, soFromBeginning)\r\n"
      u"finally M.Free; L.Free end end.");
  EXPECT_EQ(Value(u"w").AsInteger(), 4);
  // Position is read before the Seek, so it shows how far Write moved on.
  EXPECT_EQ(Value(u"p").AsInteger(), 4);
  EXPECT_EQ(Value(u"r").AsInteger(), 4);
  // Four characters for four bytes: 'A' and 'B' from two bytes each, then #0.
  EXPECT_EQ(Value(u"s").AsString(), String(u"AB\0\0", 4));
  // Three bytes: 'A', the low byte of 'B', then #0.
  EXPECT_EQ(Value(u"odd").AsInteger(), 3);
  EXPECT_EQ(Value(u"t").AsString(), String(u"AB\0", 3));
  EXPECT_EQ(Value(u"clipped").AsInteger(), 2);  // one character holds two bytes
  // The source holds one byte per letter, unlike the strings passed to Write, so hello counts as
  // five.
  EXPECT_EQ(Value(u"copied").AsInteger(), 5);
  EXPECT_EQ(Utf8(Value(u"lines")), "hello,world");
  // 3000000000 does not fit in 32 bits, so the type is checked as well as the value. The position
  // also lies far past the end of the data, which Seek accepts.
  EXPECT_EQ(Value(u"big").VarType(), platform::varInt64);
  EXPECT_EQ(Value(u"big").AsInt64(), 3000000000LL);
}

TEST_F(CoreClasses, FileStreamsAndFiles) {
  // A directory of its own under the framework's temporary one lets the test delete everything it
  // made in a single call.
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "classes_rtti_test";
  std::filesystem::create_directories(dir);
  const String file = platform::Utf8ToString((dir / "data.txt").string());
  const String missing = platform::Utf8ToString((dir / "missing.txt").string());
  // The paths are passed in as script variables, so they need no quoting inside the program text.
  script_->AddVariable(u"FileName", u"String", Variant(file));
  script_->AddVariable(u"Missing", u"String", Variant(missing));
  // Each stream is freed before the file is opened again, which closes it and lets the next open
  // see the finished data. Saving the list replaces the four bytes written first.
  Run(u"var F: TFileStream; L: TStringList; size: Variant; first: String;\r\n"
      u"begin F := TFileStream.Create(FileName, fmCreate); F.Write('xy', 4); F.Free;\r\n"
      u"  F := TFileStream.Create(FileName, fmOpenRead or fmShareDenyNone); size := F.Size; F.Free;\r\n"
      u"  L := TStringList.Create; L.Add('one'); L.Add('two'); L.SaveToFile(FileName); L.Clear;\r\n"
      u"  L.LoadFromFile(FileName); first := L[1]; L.Free end.");
  EXPECT_EQ(Value(u"size").AsInt64(), 4);
  // Size comes back as a 64-bit value even when it is as small as 4.
  EXPECT_EQ(Value(u"size").VarType(), platform::varInt64);
  EXPECT_EQ(Utf8(Value(u"first")), "two");
  // rfind with position 0 tests the start of the text; what follows is left open, since the path
  // differs between machines.
  EXPECT_EQ(Failure(u"var F: TFileStream; begin F := TFileStream.Create(Missing, fmOpenRead) end.")
                .rfind("EFOpenError: Cannot open file", 0),
            0u);
  std::filesystem::remove_all(dir);
}

TEST_F(CoreClasses, ComponentTrees) {
  // The host component outlives the program's run and owns what the script creates under it, so
  // the program frees neither A nor B. G is made with nil as its owner, so the program has to free
  // it itself.
  platform::TComponent host(nullptr);
  host.SetName(u"Host");
  script_->AddObject(u"Host", &host);
  // Naming TComponent as the parent lets the script use Create, Owner and Free on a TGadget, next
  // to its own Caption.
  script_->AddClass(TGadget::StaticClass(), u"TComponent");
  Run(u"var A, B: TComponent; G: TGadget; ownerName, caption: String; isHost, noOwner: Boolean;\r\n"
      u"begin A := TComponent.Create(Host); A.Name := 'First'; A.Tag := 7;\r\n"
      u"  B := TComponent.Create(A); B.Name := 'Second';\r\n"
      u"  ownerName := B.Owner.Name; isHost := A.Owner = Host;\r\n"
      u"  G := TGadget.Create(nil); caption := G.Caption; noOwner := G.Owner = nil; G.Free end.");
  EXPECT_EQ(Utf8(Value(u"ownerName")), "First");
  EXPECT_TRUE(Value(u"isHost").AsBoolean());
  EXPECT_EQ(Utf8(Value(u"caption")), "made");  // TGadget's own constructor ran
  EXPECT_TRUE(Value(u"noOwner").AsBoolean());
  // The host sees the tree the script made, and frees it.
  ASSERT_EQ(host.ComponentCount(), 1);
  // The search ignores case: the script named the component First.
  platform::TComponent* first = host.FindComponent(u"first");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host.Components(0), first);
  EXPECT_EQ(first->Tag(), 7);
  ASSERT_EQ(first->ComponentCount(), 1);
  EXPECT_EQ(first->Components(0)->Name(), u"Second");
  // The script variable holds the very object in the tree, not a copy. The checks on the tree come
  // before the next program, which puts one more child under the host.
  EXPECT_EQ(qsObjectOf(Value(u"B")), first->Components(0));
  // Names stay unique among siblings.
  EXPECT_EQ(Failure(u"var A: TComponent; begin A := TComponent.Create(Host); A.Name := 'First' end."),
            "EComponentError: A component named First already exists");
}

TEST_F(CoreClasses, Collections) {
  // The item class is given here, so the two Add calls below make TCollectionItem objects, which
  // is the class name the script then reads.
  platform::TCollection items(platform::TCollectionItem::StaticClass());
  items.Add();
  items.Add();
  script_->AddVariable(u"Coll", u"TCollection", qsObjectToVariant(&items));
  // The script's own collection is made without an item class and starts empty. Coll is the host's
  // object, so Clear works on the items added above.
  Run(u"var C: TCollection; n, m: Integer; cls, made: String;\r\n"
      u"begin n := Coll.Count; cls := Coll[1].ClassName; Coll.Clear; m := Coll.Count;\r\n"
      u"  C := TCollection.Create; made := C.ClassName + IntToStr(C.Count); C.Free end.");
  EXPECT_EQ(Value(u"n").AsInteger(), 2);
  EXPECT_EQ(Utf8(Value(u"cls")), "TCollectionItem");
  EXPECT_EQ(Value(u"m").AsInteger(), 0);
  // Checked from the C++ side as well, to show that the script emptied this collection itself.
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(Utf8(Value(u"made")), "TCollection0");
  // This relies on the Clear in the program before: with no items left, even index 0 is out of
  // range.
  EXPECT_EQ(Failure(u"var x: TObject; begin x := Coll[0] end."), "EListError: List index out of bounds (0)");
}

TEST_F(CoreClasses, XMLItemsAndDocuments) {
  // Saving comes before E is inserted, so D2 gets a root with x first and Root[0] there is still
  // that item. Position must return to 0 or the load would start at the end of the stream. E is
  // made alone, read while blank, and then moved to the front of R.
  Run(u"var D, D2: TqsXMLDocument; M: TMemoryStream; R, I, E: TqsXMLItem; n, k, data, blank: Integer; s, back, empty: String;\r\n"
      u"begin D := TqsXMLDocument.Create; D2 := TqsXMLDocument.Create; M := TMemoryStream.Create;\r\n"
      u"  R := D.Root; R.Name := 'root'; I := R.Add; I.Name := 'x'; I.Text := 'c=\"d\"'; I.Prop['a'] := '1 < 2';\r\n"
      u"  I.Data := 42; data := I.Data; R.FindItem('y').Prop['b'] := 'z';\r\n"
      u"  n := R.Count; k := R.Find('Y'); s := R[0].Name + R.Items[1].Prop['b'] + I.Parent.Name + I.Root.Name;\r\n"
      u"  D.SaveToStream(M); M.Position := 0; D2.LoadFromStream(M);\r\n"
      u"  back := D2.Root.Name + ':' + D2.Root[0].Prop['a'] + ':' + D2.Root[0].Prop['c'] + ':' + D2.Root[0].Text;\r\n"
      u"  E := TqsXMLItem.Create; empty := E.Name + E.Text; blank := E.Count;\r\n"
      u"  R.InsertItem(0, E); E.Name := 'e'; s := s + '|' + R[0].Name + IntToStr(R.Count);\r\n"
      u"  D.Free; D2.Free; M.Free end.");
  // FindItem adds the item when the name is missing, so y becomes the second child next to x.
  EXPECT_EQ(Value(u"n").AsInteger(), 2);
  // Find ignores case: 'Y' finds the item named y at index 1.
  EXPECT_EQ(Value(u"k").AsInteger(), 1);
  EXPECT_EQ(Value(u"data").AsInteger(), 42);
  // The parts are x, z from the property of y, and root twice, since the parent of x is also the
  // root. After the bar, E stands first and the count has grown from 2 to 3.
  EXPECT_EQ(Utf8(Value(u"s")), "xzrootroot|e3");
  // Text is the raw attribute text that Prop reads and writes.
  EXPECT_EQ(Utf8(Value(u"back")), "root:1 < 2:d:c=\"d\" a=\"1 &#60; 2\"");
  EXPECT_EQ(Utf8(Value(u"empty")), "");
  EXPECT_EQ(Value(u"blank").AsInteger(), 0);
  // An item moved into its own subtree would make the tree a loop.
  EXPECT_EQ(Failure(u"var D: TqsXMLDocument; I: TqsXMLItem;\r\n"
                    u"begin D := TqsXMLDocument.Create; I := D.Root.Add;\r\n"
                    u"  try I.AddItem(D.Root) finally D.Free end end."),
            "EInvalidOperation: Cannot move an item into its own subtree");
}

TEST_F(CoreClasses, ConstructorsAndMisuse) {
  // Declared as a plain TObject in the script, the stream can be cast to any class there, so a
  // wrong cast is found while running and not by the compiler.
  platform::TMemoryStream stream;
  script_->AddVariable(u"Mem", u"TObject", qsObjectToVariant(&stream));
  // Object variables start as nil, which is what the access violation rows rely on. Assigning C
  // passes the class check, because a TComponent is a TPersistent, and fails later in Assign,
  // hence EConvertError and not EInvalidCast. The range rows use 3, one past the highest seek
  // origin and duplicates value, which are both 2.
  struct Case {
    const char16_t* program;
    const char* failure;
  } cases[] = {
      // Abstract classes cannot be made.
      {u"var S: TStrings; begin S := TStrings.Create end.", "EInvalidOperation: Cannot create an object of class TStrings"},
      {u"var S: TStream; begin S := TStream.Create end.", "EInvalidOperation: Cannot create an object of class TStream"},
      // A nil object.
      {u"var L: TStringList; begin L.Add('x') end.", "EAccessViolation: Access violation"},
      {u"var L: TStringList; M: TStream; begin L := TStringList.Create; try L.SaveToStream(M) finally L.Free end end.",
       "EAccessViolation: Access violation"},
      // An object of another class.
      {u"begin TStringList(Mem).Add('x') end.", "EInvalidCast: Invalid class typecast"},
      {u"var L: TStringList; begin L := TStringList.Create; try L.Assign(TPersistent(Mem)) finally L.Free end end.",
       "EInvalidCast: Invalid class typecast"},
      {u"var L: TStringList; C: TComponent; begin L := TStringList.Create; C := TComponent.Create(nil);\r\n"
       u"try L.Assign(C) finally L.Free; C.Free end end.",
       "EConvertError: Cannot assign a TComponent to a TStringList"},
      // Values outside the types.
      {u"begin TMemoryStream(Mem).Seek(0, 3) end.", "ERangeError: Range check error"},
      {u"var L: TStringList; begin L := TStringList.Create; try L.Duplicates := 3 finally L.Free end end.",
       "ERangeError: Range check error"},
      // Free of nil does nothing.
      {u"var L: TStringList; begin L.Free end.", "no error"},
  };
  // The programs share one script object, so those that create objects free them in a finally part
  // before the error reaches Failure.
  for (const Case& c : cases) EXPECT_EQ(Failure(c.program), c.failure) << Utf8(Variant(c.program));
}

}  // namespace
}  // namespace script
