// Registration and handlers of the INI module.
#include "script/bindings/ini_rtti.h"

#include <string>

#include "platform/classes/ini_files.h"
#include "platform/classes/stream.h"
#include "platform/classes/string_list.h"
#include "script/bindings/binding_helpers.h"

namespace script {

namespace {

using namespace binding;
using platform::TCustomIniFile;
using platform::TIniFile;
using platform::TMemIniFile;
using platform::TStream;
using platform::TStringList;
using platform::TStrings;

// Index 0 gives "Items0". Writer and reader both build their keys here; a changed pattern would
// leave lists that are already stored unreadable.
String ItemKey(int index) { return u"Items" + platform::S(std::to_string(index)); }

// The section's list: "Items0".."ItemsN-1", then "Count"; erased first when `clear`.
void WriteTStrings(TCustomIniFile& ini, const String& section, TStrings& value, bool clear) {
  // Erasing removes the whole section, including keys that do not belong to the list. Without it
  // old items stay behind: writing 2 strings over 5 leaves "Items2" to "Items4" in place, but
  // Count becomes 2 and ReadTStrings stops there.
  if (clear) ini.EraseSection(section);
  for (int i = 0; i < value.Count(); ++i) ini.WriteString(section, ItemKey(i), value.Strings(i));
  // Count is written for an empty list too, as 0, so a later read finds an empty list and not the
  // length of an earlier one.
  ini.WriteInteger(section, u"Count", value.Count());
}

// Reverses WriteTStrings. Without `clear` the stored strings are appended to what the list already
// holds.
void ReadTStrings(TCustomIniFile& ini, const String& section, TStrings& value, bool clear) {
  // A section without Count reads as 0, so the loop adds nothing; a negative count does the same.
  // The list is still emptied if `clear` is set.
  const int count = ini.ReadInteger(section, u"Count", 0);
  if (clear) value.Clear();
  // A missing item is added as an empty string, so the items after it keep their positions.
  for (int i = 0; i < count; ++i) value.Add(ini.ReadString(section, ItemKey(i), String()));
}

// Nothing for a nil object or stream, or an INI class other than the two.
void SaveIniFileToStream(TObject* ini, TStream* stream) {
  if (ini == nullptr || stream == nullptr) return;
  TStringList text;
  // The two classes keep their text in different places. For a TIniFile it is read from the file
  // on disk by name, for a TMemIniFile it is taken from memory, including changes not yet in its
  // file.
  if (auto* file = dynamic_cast<TIniFile*>(ini)) {
    text.LoadFromFile(file->FileName());
  } else if (auto* mem = dynamic_cast<TMemIniFile*>(ini)) {
    mem->GetStrings(text);
  } else {
    // Leaves before the stream is touched, so an unsupported class writes nothing to it.
    return;
  }
  text.SaveToStream(*stream);
}

// Reverses SaveIniFileToStream: the text goes from the stream into the file on disk or into
// memory, depending on the class.
void LoadIniFileFromStream(TObject* ini, TStream* stream) {
  if (ini == nullptr || stream == nullptr) return;
  auto* file = dynamic_cast<TIniFile*>(ini);
  auto* mem = dynamic_cast<TMemIniFile*>(ini);
  // The class is checked before reading, so that an unsupported object does not use up the
  // stream's data.
  if (file == nullptr && mem == nullptr) return;
  TStringList text;
  text.LoadFromStream(*stream);
  // For a TIniFile the file is replaced as a whole, not merged with its old sections. For a
  // TMemIniFile only the object in memory changes; nothing is written to disk here.
  if (file != nullptr)
    text.SaveToFile(file->FileName());
  else
    mem->SetStrings(text);
}

// Serves the members declared on TCustomIniFile. Plain string access, section listing and the
// stream copies are declared on the two descendants and go through IniCall.
Variant CustomIniCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  if (name == u"CREATE") {
    if (instance != nullptr) return Obj(instance);
    // The class asked for selects the C++ type to build, and parameter 0 is the file name.
    // TCustomIniFile itself descends from neither, so creating it directly ends in the exception
    // below.
    if (class_type->InheritsFrom(TMemIniFile::StaticClass())) return Obj(new TMemIniFile(Str(caller, 0)));
    if (class_type->InheritsFrom(TIniFile::StaticClass())) return Obj(new TIniFile(Str(caller, 0)));
    throw platform::EInvalidOperation(u"Cannot create an object of class " + class_type->Name());
  }
  // Past construction the instance is used as an object in every branch, so CREATE has to stay
  // above this line.
  TCustomIniFile& self = Self<TCustomIniFile>(instance);
  auto s = [caller](int i) { return Str(caller, i); };
  auto v = [caller](int i) { return caller->ParamValue(i); };
  if (name == u"READINTEGER") return Variant(self.ReadInteger(s(0), s(1), v(2).AsInteger()));
  if (name == u"READBOOL") return Variant(self.ReadBool(s(0), s(1), v(2).AsBoolean()));
  // The default is passed on as a double day value, and the result is wrapped by FromDate so that
  // the script gets a date and not a plain number. ReadDateTime and ReadTime do the same.
  if (name == u"READDATE") return Variant::FromDate(self.ReadDate(s(0), s(1), v(2).AsDouble()));
  if (name == u"READDATETIME") return Variant::FromDate(self.ReadDateTime(s(0), s(1), v(2).AsDouble()));
  if (name == u"READTIME") return Variant::FromDate(self.ReadTime(s(0), s(1), v(2).AsDouble()));
  if (name == u"READFLOAT") return Variant(self.ReadFloat(s(0), s(1), v(2).AsDouble()));
  // The data itself travels through the stream in parameter 2; the integer returned is what
  // ReadBinaryStream reports.
  if (name == u"READBINARYSTREAM") return Variant(self.ReadBinaryStream(s(0), s(1), RefArg<TStream>(v(2))));
  if (name == u"SECTIONEXISTS") return Variant(self.SectionExists(s(0)));
  if (name == u"VALUEEXISTS") return Variant(self.ValueExists(s(0), s(1)));
  // The write procedures have no result of their own and fall through to the common return at the
  // end.
  if (name == u"WRITEINTEGER") {
    self.WriteInteger(s(0), s(1), v(2).AsInteger());
  } else if (name == u"WRITEBOOL") {
    self.WriteBool(s(0), s(1), v(2).AsBoolean());
  } else if (name == u"WRITEDATE") {
    self.WriteDate(s(0), s(1), v(2).AsDouble());
  } else if (name == u"WRITEDATETIME") {
    self.WriteDateTime(s(0), s(1), v(2).AsDouble());
  } else if (name == u"WRITETIME") {
    self.WriteTime(s(0), s(1), v(2).AsDouble());
  } else if (name == u"WRITEFLOAT") {
    self.WriteFloat(s(0), s(1), v(2).AsDouble());
  } else if (name == u"WRITEBINARYSTREAM") {
    self.WriteBinaryStream(s(0), s(1), RefArg<TStream>(v(2)));
  } else if (name == u"WRITETSTRINGS") {
    // The list is parameter 1 and the clear flag parameter 2. A script that omits the flag gets
    // True, the default in the registered signature.
    WriteTStrings(self, s(0), RefArg<TStrings>(v(1)), v(2).AsBoolean());
  } else if (name == u"READTSTRINGS") {
    ReadTStrings(self, s(0), RefArg<TStrings>(v(1)), v(2).AsBoolean());
  }
  return Variant(0);  // ReadTStrings declares a String result it never sets
}

// FileName is the one property registered on the INI classes, and it is read-only.
Variant CustomIniRead(TObject* instance, const String& name) {
  if (name == u"FILENAME") return Variant(Self<TCustomIniFile>(instance).FileName());
  return Variant(0);
}

// The members TMemIniFile and TIniFile both declare.
Variant IniCall(TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
  // The two stream methods come before the instance is turned into a reference, because their
  // helpers take a plain pointer, accept null and find out the class themselves.
  if (name == u"SAVEINIFILETOSTREAM") {
    SaveIniFileToStream(instance, Arg<TStream>(caller->ParamValue(0)));
    return Variant(0);
  }
  if (name == u"LOADINIFILEFROMSTREAM") {
    LoadIniFileFromStream(instance, Arg<TStream>(caller->ParamValue(0)));
    return Variant(0);
  }
  if (name == u"CREATE") {
    if (instance != nullptr) return Obj(instance);
    // Builds the in-memory kind without looking at class_type. That fits the registration: of the
    // two classes using this handler, only TMemIniFile declares a constructor with it.
    return Obj(new TMemIniFile(Str(caller, 0)));
  }
  TCustomIniFile& self = Self<TCustomIniFile>(instance);
  auto s = [caller](int i) { return Str(caller, i); };
  if (name == u"READSTRING") return Variant(self.ReadString(s(0), s(1), s(2)));
  if (name == u"WRITESTRING") {
    self.WriteString(s(0), s(1), s(2));
  } else if (name == u"READSECTIONVALUESEX") {
    TStrings& out = RefArg<TStrings>(caller->ParamValue(1));
    // The section is read as "name=value" lines into a temporary list, and only the values reach
    // the caller: "a=1" and "b=2" become "1" and "2".
    TStringList lines;
    self.ReadSectionValues(s(0), lines);
    // The caller's list is cleared even if the section has no lines, so nothing from an earlier
    // read remains.
    out.Clear();
    for (int i = 0; i < lines.Count(); ++i) out.Add(lines.Values(lines.Names(i)));
  } else if (name == u"DELETEKEY") {
    self.DeleteKey(s(0), s(1));
  } else if (name == u"READSECTION") {
    self.ReadSection(s(0), RefArg<TStrings>(caller->ParamValue(1)));
  } else if (name == u"READSECTIONS") {
    self.ReadSections(RefArg<TStrings>(caller->ParamValue(0)));
  } else if (name == u"READSECTIONVALUES") {
    self.ReadSectionValues(s(0), RefArg<TStrings>(caller->ParamValue(1)));
  } else if (name == u"ERASESECTION") {
    self.EraseSection(s(0));
  } else if (name == u"CLEAR") {
    // Clear, GetStrings and SetStrings exist only on the in-memory class, hence the narrower type
    // here. Only the TMemIniFile registration declares them.
    Self<TMemIniFile>(instance).Clear();
  } else if (name == u"GETSTRINGS") {
    Self<TMemIniFile>(instance).GetStrings(RefArg<TStrings>(caller->ParamValue(0)));
  } else if (name == u"SETSTRINGS") {
    Self<TMemIniFile>(instance).SetStrings(RefArg<TStrings>(caller->ParamValue(0)));
  }
  return Variant(0);
}

}  // namespace

// TCustomIniFile is registered first because the other two name it as their ancestor. Its typed
// reads and writes are bound to CustomIniCall, while members declared on the descendants are bound
// to IniCall.
TqsIniRTTI::TqsIniRTTI(TqsScript* s) : TqsRTTIModule(s) {
  TqsScript& sc = *s;
  ClassMembers(sc.AddClass(TCustomIniFile::StaticClass(), u"TObject"), CustomIniCall, CustomIniRead)
      .Constructor(u"constructor Create(const FileName: String)")
      .Method(u"function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt")
      .Method(u"procedure WriteInteger(const Section, Ident: String; Value: LongInt)")
      .Method(u"function ReadBool(const Section, Ident: String; Default: Boolean): Boolean")
      .Method(u"procedure WriteBool(const Section, Ident: String; Value: Boolean)")
      .Method(u"function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime")
      .Method(u"procedure WriteDate(const Section, Name: String; Value: TDateTime)")
      .Method(u"function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime")
      .Method(u"procedure WriteDateTime(const Section, Name: String; Value: TDateTime)")
      .Method(u"function ReadFloat(const Section, Name: String; Default: Double): Double")
      .Method(u"procedure WriteFloat(const Section, Name: String; Value: Double)")
      .Method(u"function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime")
      .Method(u"procedure WriteTime(const Section, Name: String; Value: TDateTime);")
      .Method(u"function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer")
      .Method(u"procedure WriteBinaryStream(const Section, Name: String; Value: TStream)")
      .Method(u"function SectionExists(const Section: String): Boolean")
      .Method(u"function ValueExists(const Section, Ident: String): Boolean")
      .Method(u"procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)")
      .Method(u"function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;")
      .Property(u"FileName", u"String");
  // Adds the string and section members to either descendant, so that both declare the same
  // signatures. It returns the builder it was given, which lets the caller continue the chain with
  // members of its own.
  auto shared = [](ClassMembers& m) -> ClassMembers& {
    return m.Method(u"procedure WriteString(const Section, Ident, Value: String)")
        .Method(u"function ReadString(const Section, Ident, Default: String): String;")
        .Method(u"procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)")
        .Method(u"procedure DeleteKey(const Section, Ident: String)")
        .Method(u"procedure ReadSection(const Section: String; Strings: TStrings)")
        .Method(u"procedure ReadSections(Strings: TStrings)")
        .Method(u"procedure ReadSectionValues(const Section: String; Strings: TStrings)")
        .Method(u"procedure EraseSection(const Section: String)");
  };
  ClassMembers mem(sc.AddClass(TMemIniFile::StaticClass(), u"TCustomIniFile"), IniCall);
  shared(mem.Constructor(u"constructor Create(const FileName: String)"))
      .Method(u"procedure Clear")
      .Method(u"procedure GetStrings(List: TStrings)")
      .Method(u"procedure SetStrings(List: TStrings)")
      .Method(u"procedure SaveIniFileToStream(oStream: TStream)")
      .Method(u"procedure LoadIniFileFromStream(oStream: TStream)");
  // A named variable is needed because `shared` takes a non-const reference, which a temporary
  // cannot bind to. No constructor is declared here; the one on TCustomIniFile builds a TIniFile
  // when that class is asked for.
  ClassMembers file(sc.AddClass(TIniFile::StaticClass(), u"TCustomIniFile"), IniCall);
  shared(file)
      .Method(u"procedure SaveIniFileToStream(oStream: TStream)")
      .Method(u"procedure LoadIniFileFromStream(oStream: TStream)");
}

}  // namespace script
