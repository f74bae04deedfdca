// Registration and handlers of the core classes module. Each class has its
// own method, read and write handlers, bound at registration, so a handler
// knows the class its member was registered under even for a constructor,
// which receives the class the script named.
#include "script/bindings/classes_rtti.h"

#include <algorithm>
#include <string>

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "script/helpers.h"
#include "script/script.h"
#include "script/xml_document.h"
#include "script/bindings/binding_helpers.h"

namespace script {

namespace {

using platform::TCollection;
using platform::TCollectionItem;
using platform::TComponent;
using platform::TFileStream;
using platform::TList;
using platform::TMemoryStream;
using platform::TPersistent;
using platform::TStream;
using platform::TStringList;
using platform::TStrings;
using platform::VarToStr;

using namespace binding;

// --- TObject, TPersistent, TCollection

Variant ObjectCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // The class passed in is the one the script named, so a descendant without a constructor of its
  // own, such as TStringList, is built as itself and not as a plain TObject. NewObject raises for
  // a class it has no way to build.
  if (name == u"CREATE") {
    // Called on an object rather than a class name: the object stays as it is.
    return Obj(instance != nullptr ? instance : NewObject(class_type));
  }
  if (name == u"FREE") {
    // Freeing nil is a quiet no-op, so this returns before the host is asked and before the
    // pointer is used.
    if (instance == nullptr) return Variant(0);
    // The host refuses objects it still uses (the report being run, its parts).
    if (caller != nullptr && caller->Prog() != nullptr) caller->Prog()->CheckFree(instance);
    // CheckFree returns nothing that is looked at, so the host refuses by raising, and that has to
    // happen before the object is gone.
    instance->Free();
  } else if (name == u"CLASSNAME") {
    return Variant(Self<TObject>(instance).ClassName());
  }
  // Zero is the dummy result of procedures. A name without a branch ends here as well and raises
  // nothing, so a member added to the registration needs its branch in the handler too. The other
  // call and read handlers end the same way.
  return Variant(0);
}

Variant PersistentCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // Arg lets nil through as nullptr and leaves its meaning to Assign, while a source that is not a
  // TPersistent raises EInvalidCast before the target is touched.
  if (name == u"ASSIGN") Self<TPersistent>(instance).Assign(Arg<TPersistent>(caller->ParamValue(0)));
  return Variant(0);
}

Variant CollectionCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TCollection& self = Self<TCollection>(instance);
  if (name == u"CLEAR") {
    self.Clear();
  } else if (name == u"ITEMS.GET") {
    // Reading the indexed property Items arrives as ITEMS.GET with the index as parameter 0. There
    // is no ITEMS.SET branch because the property is registered read-only.
    return Obj(self.Items(Int(caller, 0)));
  }
  return Variant(0);
}

Variant CollectionRead(TObject* instance, const String& name) {
  if (name == u"COUNT") return Variant(Self<TCollection>(instance).Count());
  return Variant(0);
}

// --- TList

Variant ListCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TList& self = Self<TList>(instance);
  // The host refuses changes to lists that hold what it owns (a component's
  // children).
  static constexpr const char16_t* kChanges[] = {u"ADD", u"REMOVE", u"CLEAR", u"DELETE", u"INSERT", u"ITEMS.SET"};
  // The check stands ahead of the branches, so a refused change leaves the list as it was. INDEXOF
  // and ITEMS.GET are not in the table and skip it. A new member that changes the list has to be
  // entered in the table, or the host is not asked.
  if (caller != nullptr && caller->Prog() != nullptr &&
      std::find(std::begin(kChanges), std::end(kChanges), name) != std::end(kChanges)) {
    caller->Prog()->CheckFree(&self, u"change");
  }
  // Arg keeps nil as nullptr, so a nil item reaches the list as a null pointer instead of raising
  // here.
  if (name == u"ADD") return Variant(self.Add(Arg<TObject>(caller->ParamValue(0))));
  if (name == u"REMOVE") return Variant(self.Remove(Arg<TObject>(caller->ParamValue(0))));
  if (name == u"INDEXOF") return Variant(self.IndexOf(Arg<TObject>(caller->ParamValue(0))));
  if (name == u"CLEAR") {
    self.Clear();
  } else if (name == u"DELETE") {
    self.Delete(Int(caller, 0));
  } else if (name == u"INSERT") {
    self.Insert(Int(caller, 0), Arg<TObject>(caller->ParamValue(1)));
  } else if (name == u"ITEMS.GET") {
    // The list holds objects wherever a script filled it.
    return Obj(static_cast<TObject*>(self.Items(Int(caller, 0))));
  } else if (name == u"ITEMS.SET") {
    // The assigned value follows the index: List[3] := Obj arrives with 3 as parameter 0 and Obj
    // as parameter 1.
    self.SetItems(Int(caller, 0), Arg<TObject>(caller->ParamValue(1)));
  }
  return Variant(0);
}

Variant ListRead(TObject* instance, const String& name) {
  if (name == u"COUNT") return Variant(Self<TList>(instance).Count());
  return Variant(0);
}

// --- TStrings, TStringList

Variant StringsCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // Functions and indexed reads return at once; procedures and indexed writes run through the
  // chain further down and share the zero at the end.
  TStrings& self = Self<TStrings>(instance);
  if (name == u"ADD") return Variant(self.Add(Str(caller, 0)));
  if (name == u"ADDOBJECT") return Variant(self.AddObject(Str(caller, 0), Arg<TObject>(caller->ParamValue(1))));
  if (name == u"INDEXOF") return Variant(self.IndexOf(Str(caller, 0)));
  if (name == u"INDEXOFNAME") return Variant(self.IndexOfName(Str(caller, 0)));
  if (name == u"INDEXOFOBJECT") return Variant(self.IndexOfObject(Arg<TObject>(caller->ParamValue(0))));
  if (name == u"NAMES.GET") return Variant(self.Names(Int(caller, 0)));
  if (name == u"OBJECTS.GET") return Obj(self.Objects(Int(caller, 0)));
  // Values is looked up by name, so its index is converted as text, whereas Names, Objects and
  // Strings take an integer position.
  if (name == u"VALUES.GET") return Variant(self.Values(Str(caller, 0)));
  if (name == u"STRINGS.GET") return Variant(self.Strings(Int(caller, 0)));
  if (name == u"CLEAR") {
    self.Clear();
  } else if (name == u"DELETE") {
    self.Delete(Int(caller, 0));
  } else if (name == u"INSERT") {
    self.Insert(Int(caller, 0), Str(caller, 1));
  } else if (name == u"INSERTOBJECT") {
    self.InsertObject(Int(caller, 0), Str(caller, 1), Arg<TObject>(caller->ParamValue(2)));
  } else if (name == u"LOADFROMFILE") {
    self.LoadFromFile(Str(caller, 0));
  } else if (name == u"LOADFROMSTREAM") {
    // The stream is passed by reference, hence RefArg: nil raises EAccessViolation and an object
    // of another class EInvalidCast, both before the load begins.
    self.LoadFromStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"SAVETOFILE") {
    self.SaveToFile(Str(caller, 0));
  } else if (name == u"SAVETOSTREAM") {
    self.SaveToStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"MOVE") {
    self.Move(Int(caller, 0), Int(caller, 1));
  } else if (name == u"OBJECTS.SET") {
    self.SetObjects(Int(caller, 0), Arg<TObject>(caller->ParamValue(1)));
  } else if (name == u"VALUES.SET") {
    // Values['Left'] := 5 arrives as the name "Left" and the number 5, and Str turns the number
    // into the text "5".
    self.SetValues(Str(caller, 0), Str(caller, 1));
  } else if (name == u"STRINGS.SET") {
    self.SetStrings(Int(caller, 0), Str(caller, 1));
  }
  return Variant(0);
}

Variant StringsRead(TObject* instance, const String& name) {
  TStrings& self = Self<TStrings>(instance);
  if (name == u"COMMATEXT") return Variant(self.CommaText());
  if (name == u"COUNT") return Variant(self.Count());
  if (name == u"TEXT") return Variant(self.Text());
  return Variant(0);
}

void StringsWrite(TObject* instance, const String& name, const Variant& value) {
  TStrings& self = Self<TStrings>(instance);
  // Count has no branch because it is registered without write access. VarToStr accepts values
  // that are not text, so assigning 12 to Text sets the text "12".
  if (name == u"COMMATEXT") {
    self.SetCommaText(VarToStr(value));
  } else if (name == u"TEXT") {
    self.SetText(VarToStr(value));
  }
}

Variant StringListCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TStringList& self = Self<TStringList>(instance);
  if (name == u"FIND") {
    int index = 0;
    const bool found = self.Find(Str(caller, 0), index);
    // Index is the var parameter at position 1. It is written back even when nothing was found, so
    // the script sees whatever position Find left there.
    caller->SetParamValue(1, Variant(index));
    return Variant(found);
  }
  if (name == u"SORT") self.Sort();
  return Variant(0);
}

Variant StringListRead(TObject* instance, const String& name) {
  TStringList& self = Self<TStringList>(instance);
  if (name == u"DUPLICATES") return Variant(static_cast<int>(self.Duplicates()));
  if (name == u"SORTED") return Variant(self.Sorted());
  return Variant(0);
}

void StringListWrite(TObject* instance, const String& name, const Variant& value) {
  TStringList& self = Self<TStringList>(instance);
  if (name == u"DUPLICATES") {
    const int v = value.AsInteger();
    // A script can assign any integer to the enumeration, so the range is checked before the cast;
    // otherwise the list could be given a mode that has no name.
    if (v < platform::dupIgnore || v > platform::dupError) throw platform::ERangeError("Range check error");
    self.SetDuplicates(static_cast<platform::TDuplicates>(v));
  } else if (name == u"SORTED") {
    self.SetSorted(value.AsBoolean());
  }
}

// --- Streams

// Read(var Buffer: string; Count): Count bytes into the text's memory, two
// bytes to a character, low byte first; the text gets as many characters
// as bytes were read, those past the bytes' half being #0.
Variant StreamRead(TStream& stream, TqsMethodHelper* caller) {
  // Parameter 0, the buffer, is purely an output here: its old content is not looked at, and the
  // new text replaces it at the end.
  const int count = Int(caller, 1);
  // The text is cut to the bytes read, so a buffer beyond the stream's end
  // would only be thrown away.
  const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  // Takes the smaller of Count and the bytes left, and at least zero. With size 10, position 7 and
  // Count 100, left is 3 and three bytes are requested; a negative Count requests none.
  std::string bytes(static_cast<size_t>(std::clamp<int64_t>(count, 0, left)), '\0');
  const int64_t got = bytes.empty() ? 0 : stream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  String text(static_cast<size_t>(got), u'\0');
  for (int64_t i = 0; i < got; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    // The text starts zeroed, so each byte can be OR-ed into its half of a character. The bytes 41
    // 42 43 (hexadecimal) give the characters 4241, 0043 and 0000: three characters for three
    // bytes, the last one unused.
    text[static_cast<size_t>(i / 2)] |= static_cast<char16_t>(i % 2 == 0 ? byte : byte << 8);
  }
  caller->SetParamValue(0, Variant(std::move(text)));
  return Variant(static_cast<int>(got));
}

// Write(Buffer: string; Count): Count bytes of the text's memory; a count
// past the text's end is cut to it.
Variant StreamWrite(TStream& stream, TqsMethodHelper* caller) {
  const String text = Str(caller, 0);
  // Two bytes to a character make the limit: for "AB" it is 4, so Count 10 writes four bytes,
  // Count 3 writes 41 00 42 (hexadecimal), and a negative Count writes none. Without the limit the
  // write would run past the end of the buffer.
  const int64_t count = std::clamp<int64_t>(Int(caller, 1), 0, static_cast<int64_t>(text.size()) * 2);
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Masking and shifting put the low byte first whatever the machine's own order, matching
    // StreamRead. "AB" written with Count 4 and read back with Count 4 gives A, B and two #0
    // characters.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  // The result is the number of bytes the stream reports as written, which the script can compare
  // with its Count.
  const int64_t written = count == 0 ? 0 : stream.Write(bytes.data(), count);
  return Variant(static_cast<int>(written));
}

Variant StreamCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TStream& self = Self<TStream>(instance);
  if (name == u"READ") return StreamRead(self, caller);
  if (name == u"WRITE") return StreamWrite(self, caller);
  if (name == u"SEEK") {
    const int origin = Int(caller, 1);
    // Origin is a plain Word in the script's syntax, so it is checked before the cast and a bad
    // value raises before the position moves. The script constants soFromBeginning to soFromEnd
    // cover 0 to 2.
    if (origin < platform::soBeginning || origin > platform::soEnd) throw platform::ERangeError("Range check error");
    // Offset and result are handled in 64 bits although the syntax says Longint, so a position
    // beyond 2 GB is not cut here.
    return Variant(static_cast<long long>(
        self.Seek(caller->ParamValue(0).AsInt64(), static_cast<platform::TSeekOrigin>(origin))));
  }
  if (name == u"COPYFROM") {
    // A nil source raises EAccessViolation. The count is handed over as it is, so what zero or a
    // negative number means is up to CopyFrom.
    return Variant(static_cast<long long>(
        self.CopyFrom(RefArg<TStream>(caller->ParamValue(0)), caller->ParamValue(1).AsInt64())));
  }
  return Variant(0);
}

Variant StreamReadProp(TObject* instance, const String& name) {
  TStream& self = Self<TStream>(instance);
  if (name == u"POSITION") return Variant(static_cast<long long>(self.Position()));
  if (name == u"SIZE") return Variant(static_cast<long long>(self.Size()));
  return Variant(0);
}

void StreamWriteProp(TObject* instance, const String& name, const Variant& value) {
  // Position is the one property of TStream registered as writable; Size can be read but not set.
  if (name == u"POSITION") Self<TStream>(instance).SetPosition(value.AsInt64());
}

Variant FileStreamCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // Create is the sole member registered under this class; Read, Write, Seek and the rest are
  // registered on TStream and handled by StreamCall.
  if (name != u"CREATE") return Variant(0);
  if (instance != nullptr) return Obj(instance);
  // Only the file stream itself takes a name and a mode.
  if (class_type != TFileStream::StaticClass()) {
    // Building a plain TFileStream for a descendant would hand the script an object of a class
    // other than the one it named, so the call raises instead.
    throw platform::EInvalidOperation(u"Cannot create an object of class " + class_type->Name());
  }
  // Mode is an open mode combined with a share mode: fmOpenReadWrite or fmShareDenyWrite is 2 + 32
  // = 34. This handler keeps no reference to the new stream, so releasing it is left to the
  // script.
  return Obj(new TFileStream(Str(caller, 0), static_cast<unsigned>(Int(caller, 1))));
}

Variant MemoryStreamCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // The cast comes first and raises for nil, so this handler cannot serve a constructor, which
  // runs without an instance. None is registered for the class; ObjectCall builds memory streams
  // through NewObject.
  TMemoryStream& self = Self<TMemoryStream>(instance);
  if (name == u"CLEAR") {
    self.Clear();
  } else if (name == u"LOADFROMSTREAM") {
    self.LoadFromStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"LOADFROMFILE") {
    self.LoadFromFile(Str(caller, 0));
  } else if (name == u"SAVETOSTREAM") {
    self.SaveToStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"SAVETOFILE") {
    self.SaveToFile(Str(caller, 0));
  }
  return Variant(0);
}

// --- TComponent

Variant ComponentCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  if (name != u"CREATE") return Variant(0);
  if (instance != nullptr) return Obj(instance);
  // AOwner may be nil, which creates a component without owner that the script has to free. A
  // given owner frees the component along with itself, and an argument that is not a component
  // raises EInvalidCast.
  return Obj(platform::CreateComponent(class_type, Arg<TComponent>(caller->ParamValue(0))));
}

Variant ComponentRead(TObject* instance, const String& name) {
  if (name == u"OWNER") return Obj(Self<TComponent>(instance).Owner());
  return Variant(0);
}

// --- TqsXMLItem, TqsXMLDocument

// Moving an item below itself would make the tree a loop.
TqsXMLItem& Movable(TqsXMLItem& target, const Variant& value) {
  TqsXMLItem& item = RefArg<TqsXMLItem>(value);
  // The walk starts at the target itself and climbs to the top item. With Root > A > B, adding A
  // to B meets B, then A, and raises; adding B to Root meets just Root and passes. It runs before
  // the tree is changed, so a refused move leaves it intact.
  for (TqsXMLItem* p = &target; p != nullptr; p = p->Parent()) {
    if (p == &item) throw platform::EInvalidOperation("Cannot move an item into its own subtree");
  }
  return item;
}

Variant XMLItemCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // Create has to be handled before the cast below, since a constructor called on a class name
  // comes without an instance and Self would raise.
  if (name == u"CREATE") return Obj(instance != nullptr ? instance : NewObject(class_type));
  TqsXMLItem& self = Self<TqsXMLItem>(instance);
  if (name == u"ADD") return Obj(self.Add());
  if (name == u"FIND") return Variant(self.Find(Str(caller, 0)));
  if (name == u"FINDITEM") return Obj(self.FindItem(Str(caller, 0)));
  if (name == u"ROOT") return Obj(self.Root());
  if (name == u"ITEMS.GET") return Obj(self.ItemAt(Int(caller, 0)));
  if (name == u"PROP.GET") return Variant(self.PropValue(Str(caller, 0)));
  if (name == u"ADDITEM") {
    self.AddItem(&Movable(self, caller->ParamValue(0)));
  } else if (name == u"CLEAR") {
    self.Clear();
  } else if (name == u"INSERTITEM") {
    // InsertItem takes the index first, so the item is parameter 1 here but parameter 0 in
    // AddItem. Both go through Movable; another member that attaches an existing item would need
    // it too.
    self.InsertItem(Int(caller, 0), &Movable(self, caller->ParamValue(1)));
  } else if (name == u"PROP.SET") {
    // Prop is indexed by name: Item.Prop['Width'] := 10 arrives as "Width" and 10, and the value
    // is stored as the text "10".
    self.SetPropValue(Str(caller, 0), Str(caller, 1));
  }
  return Variant(0);
}

Variant XMLItemRead(TObject* instance, const String& name) {
  TqsXMLItem& self = Self<TqsXMLItem>(instance);
  // Data is a free field; scripts keep integers in it.
  if (name == u"DATA") return Variant(static_cast<int>(reinterpret_cast<intptr_t>(self.Data())));
  if (name == u"COUNT") return Variant(self.Count());
  if (name == u"NAME") return Variant(self.Name());
  // The top item has no parent and gives nil; the climb in Movable ends on the same condition.
  if (name == u"PARENT") return Obj(self.Parent());
  if (name == u"TEXT") return Variant(self.Text());
  return Variant(0);
}

void XMLItemWrite(TObject* instance, const String& name, const Variant& value) {
  TqsXMLItem& self = Self<TqsXMLItem>(instance);
  if (name == u"DATA") {
    // The integer itself is stored as the pointer's value; nothing is allocated and the pointer
    // must not be dereferenced. The widening keeps the sign, so -1 is read back as -1.
    self.SetData(reinterpret_cast<void*>(static_cast<intptr_t>(value.AsInteger())));
  } else if (name == u"NAME") {
    self.SetName(VarToStr(value));
  } else if (name == u"TEXT") {
    self.SetText(VarToStr(value));
  }
}

Variant XMLDocumentCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // As with items, creation comes before the cast because there may be no instance yet.
  if (name == u"CREATE") return Obj(instance != nullptr ? instance : NewObject(class_type));
  TqsXMLDocument& self = Self<TqsXMLDocument>(instance);
  if (name == u"SAVETOSTREAM") {
    self.SaveToStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"LOADFROMSTREAM") {
    self.LoadFromStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"SAVETOFILE") {
    self.SaveToFile(Str(caller, 0));
  } else if (name == u"LOADFROMFILE") {
    self.LoadFromFile(Str(caller, 0));
  }
  return Variant(0);
}

Variant XMLDocumentRead(TObject* instance, const String& name) {
  // Root is the entry to the tree: from this item a script reaches the others through the members
  // of TqsXMLItem.
  if (name == u"ROOT") return Obj(Self<TqsXMLDocument>(instance).Root());
  return Variant(0);
}

}  // namespace

// Registers constants and enumerations first, then the classes, each after its ancestor, which
// AddClass is given by name. Every syntax string has its counterpart in a handler, which compares
// the member's name in upper case, with .GET or .SET added for indexed access; renaming a member
// means changing both places.
TqsClassesRTTI::TqsClassesRTTI(TqsScript* s) : TqsRTTIModule(s) {
  TqsScript& sc = *s;
  static constexpr struct {
    const char16_t* name;
    int value;
  } kConstants[] = {
      {u"fmCreate", 65280},        {u"fmOpenRead", 0},         {u"fmOpenWrite", 1},
      {u"fmOpenReadWrite", 2},     {u"fmShareExclusive", 16},  {u"fmShareDenyWrite", 32},
      {u"fmShareDenyNone", 64},    {u"soFromBeginning", 0},    {u"soFromCurrent", 1},
      {u"soFromEnd", 2},
  };
  // The constants are plain integers, so scripts can combine file modes with "or" before passing
  // them to TFileStream.Create.
  for (const auto& c : kConstants) sc.AddConst(c.name, u"Integer", Variant(c.value));
  sc.AddEnum(u"TDuplicates", u"dupIgnore, dupAccept, dupError");
  sc.AddEnum(u"TPrinterOrientation", u"poPortrait, poLandscape");

  // TObject is the root and names no ancestor. The ClassMembers builder lasts for this one
  // statement; the registered callbacks hold copies of the handler pointers, so they do not depend
  // on it.
  ClassMembers(sc.AddClass(TObject::StaticClass(), String()), ObjectCall)
      .Constructor(u"constructor Create")
      .Method(u"procedure Free")
      .Method(u"function ClassName: String");
  ClassMembers(sc.AddClass(TPersistent::StaticClass(), u"TObject"), PersistentCall)
      .Method(u"procedure Assign(Source: TPersistent)");
  (void)sc.AddClass(TCollectionItem::StaticClass(), u"TPersistent");
  // The last argument of Default and Indexed means read-only, while the one of Property means
  // writable. Here true therefore bars assignments to Items, and Count is read-only by omission.
  ClassMembers(sc.AddClass(TCollection::StaticClass(), u"TPersistent"), CollectionCall, CollectionRead)
      .Method(u"procedure Clear")
      .Property(u"Count", u"Integer")
      .Default(u"Items", u"Integer", u"TCollectionItem", true);
  // With false, Items accepts assignments, which is why ListCall has an ITEMS.SET branch and lists
  // that name among the changes to check.
  ClassMembers(sc.AddClass(TList::StaticClass(), u"TObject"), ListCall, ListRead)
      .Method(u"function Add(Item: TObject): Integer")
      .Method(u"procedure Clear")
      .Method(u"procedure Delete(Index: Integer)")
      .Method(u"function IndexOf(Item: TObject): Integer")
      .Method(u"procedure Insert(Index: Integer; Item: TObject)")
      .Method(u"function Remove(Item: TObject): Integer")
      .Property(u"Count", u"Integer")
      .Default(u"Items", u"Integer", u"TObject", false);
  ClassMembers(sc.AddClass(TStrings::StaticClass(), u"TPersistent"), StringsCall, StringsRead, StringsWrite)
      .Method(u"function Add(const S: string): Integer")
      .Method(u"function AddObject(const S: string; AObject: TObject): Integer")
      .Method(u"procedure Clear")
      .Method(u"procedure Delete(Index: Integer)")
      .Method(u"function IndexOf(const S: string): Integer")
      .Method(u"function IndexOfName(const Name: string): Integer")
      .Method(u"function IndexOfObject(AObject: TObject): Integer")
      .Method(u"procedure Insert(Index: Integer; const S: string)")
      .Method(u"procedure InsertObject(Index: Integer; const S: string; AObject: TObject)")
      .Method(u"procedure LoadFromFile(const FileName: string)")
      .Method(u"procedure LoadFromStream(Stream: TStream)")
      .Method(u"procedure SaveToFile(const FileName: string)")
      .Method(u"procedure Move(CurIndex, NewIndex: Integer)")
      .Method(u"procedure SaveToStream(Stream: TStream)")
      .Property(u"CommaText", u"string", true)
      .Property(u"Count", u"Integer")
      .Indexed(u"Names", u"Integer", u"string", true)
      .Indexed(u"Objects", u"Integer", u"TObject", false)
      .Indexed(u"Values", u"String", u"string", false)
      .Default(u"Strings", u"Integer", u"string", false)
      .Property(u"Text", u"string", true);
  // Just the members that TStringList adds are bound to its handlers. Text, Add and the others
  // stay bound to those of TStrings, so StringListRead has no branch for them.
  ClassMembers(sc.AddClass(TStringList::StaticClass(), u"TStrings"), StringListCall, StringListRead,
               StringListWrite)
      .Method(u"function Find(s: String; var Index: Integer): Boolean")
      .Method(u"procedure Sort")
      .Property(u"Duplicates", u"TDuplicates", true)
      .Property(u"Sorted", u"Boolean", true);
  ClassMembers(sc.AddClass(TStream::StaticClass(), u"TObject"), StreamCall, StreamReadProp, StreamWriteProp)
      .Method(u"function Read(var Buffer: string; Count: Longint): Longint")
      .Method(u"function Write(Buffer: string; Count: Longint): Longint")
      .Method(u"function Seek(Offset: Longint; Origin: Word): Longint")
      .Method(u"function CopyFrom(Source: TStream; Count: Longint): Longint")
      .Property(u"Position", u"Longint", true)
      .Property(u"Size", u"Longint");
  // No read handler is passed, which is fine while the class registers no property: the getter
  // made by Property calls the handler without testing it for null.
  ClassMembers(sc.AddClass(TFileStream::StaticClass(), u"TStream"), FileStreamCall)
      .Constructor(u"constructor Create(Filename: String; Mode: Word)");
  ClassMembers(sc.AddClass(TMemoryStream::StaticClass(), u"TStream"), MemoryStreamCall)
      .Method(u"procedure Clear")
      .Method(u"procedure LoadFromStream(Stream: TStream)")
      .Method(u"procedure LoadFromFile(Filename: String)")
      .Method(u"procedure SaveToStream(Stream: TStream)")
      .Method(u"procedure SaveToFile(Filename: String)");
  ClassMembers(sc.AddClass(TComponent::StaticClass(), u"TPersistent"), ComponentCall, ComponentRead)
      .Constructor(u"constructor Create(AOwner: TComponent)")
      .Property(u"Owner", u"TComponent");
  ClassMembers(sc.AddClass(TqsXMLItem::StaticClass(), u"TObject"), XMLItemCall, XMLItemRead, XMLItemWrite)
      .Constructor(u"constructor Create")
      .Method(u"procedure AddItem(Item: TqsXMLItem)")
      .Method(u"procedure Clear")
      .Method(u"procedure InsertItem(Index: Integer; Item: TqsXMLItem)")
      .Method(u"function Add: TqsXMLItem")
      .Method(u"function Find(const Name: String): Integer")
      .Method(u"function FindItem(const Name: String): TqsXMLItem")
      .Method(u"function Root: TqsXMLItem")
      .Property(u"Data", u"Integer", true)
      .Property(u"Count", u"Integer")
      .Default(u"Items", u"Integer", u"TqsXMLItem", true)
      .Indexed(u"Prop", u"String", u"String", false)
      .Property(u"Name", u"String", true)
      .Property(u"Parent", u"TqsXMLItem")
      .Property(u"Text", u"String", true);
  // Root is registered without write access and no write handler is given. Making a property here
  // writable requires passing one, because the setter calls it unchecked.
  ClassMembers(sc.AddClass(TqsXMLDocument::StaticClass(), u"TObject"), XMLDocumentCall, XMLDocumentRead)
      .Constructor(u"constructor Create")
      .Method(u"procedure SaveToStream(Stream: TStream)")
      .Method(u"procedure LoadFromStream(Stream: TStream)")
      .Method(u"procedure SaveToFile(const FileName: String)")
      .Method(u"procedure LoadFromFile(const FileName: String)")
      .Property(u"Root", u"TqsXMLItem");
}

}  // namespace script
