// TReader: reads components from the text form of a stored definition.
//
//   object Form1: TForm1          inherited Name: TClass  (an existing component)
//     Caption = 'Title'#13#10     inline Name: TClass     (a component read as a root of its own)
//     Font.Style = [fsBold]
//     SQL.Strings = (
//       'select *'
//       'from t')
//     Items = <
//       item
//         Name = 'a'
//       end>
//     Data = {0A0B}
//     DataSet = Query1            (a reference, resolved by name after the read)
//     object Query1: TQuery
//     end
//   end
//
// Objects are made through the class registry with the owner the
// containing object names (GetChildOwner, else the root) and given their
// parent (GetChildParent, SetParentComponent when HasParent); published
// properties are set through run-time type information, other names go to
// DefineProperties. When the whole definition has been read, component
// references are resolved and every component read gets Loaded, in reading
// order. Errors are EParserError for bad syntax and EReadError,
// EClassNotFound or the setter's own error otherwise; each message starts
// with "Line <n>: ".
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/classes/filer.h"
#include "platform/classes/parser.h"
#include "platform/core/types.h"

namespace platform {

class TClassInfo;
class TCollection;
class Variant;
using TClass = const TClassInfo*;
struct TPropInfo;

// Told of an error in a property's value or name; setting `handled` skips
// the property and reading goes on. Errors inside defined properties and
// errors outside properties (classes, names, syntax) cannot be handled.
using TReaderError = std::function<void(TReader* reader, const String& message, bool& handled)>;
// Asked for the component an `inherited` entry names when the owner has no
// component of that name; leaving `component` nil raises the error.
using TAncestorNotFoundEvent =
    std::function<void(TReader* reader, const String& component_name, const String& class_name, TComponent*& component)>;

class TReader : public TFiler {
 public:
  explicit TReader(String text);
  // The rest of `stream` as UTF-8 text (see TParser).
  explicit TReader(TStream& stream);
  ~TReader() override;

  void DefineProperty(const String& name, const TReaderProc& read_data, const TWriterProc& write_data,
                      bool has_data) override;
  void DefineBinaryProperty(const String& name, const TStreamProc& read_data, const TStreamProc& write_data,
                            bool has_data) override;

  // --- Components

  // Reads the definition into `root`, or into a new component of the
  // definition's class (without owner) when `root` is nil. The root takes
  // the definition's name (made unique among its owner's components and
  // the global components by "_1", "_2", ...). On failure a root made here
  // is freed; components already read into a given root stay.
  TComponent* ReadRootComponent(TComponent* root);
  // Reads one `object` entry into `component`, or into a new component
  // owned by Owner() when nil. Outside ReadRootComponent, the references
  // are resolved and Loaded is called before it returns.
  TComponent* ReadComponent(TComponent* component);
  // The body of a component: its properties, its children, `end`. The
  // base TComponent::ReadState calls it.
  void ReadData(TComponent* instance);
  // One `Name = value` line of `instance`.
  void ReadProperty(TPersistent* instance);
  // The owner and parent given to the components read next.
  [[nodiscard]] TComponent* Owner() const { return owner_; }
  void SetOwner(TComponent* value) { owner_ = value; }
  [[nodiscard]] TComponent* Parent() const { return parent_; }
  void SetParent(TComponent* value) { parent_ = value; }
  // The name DefineProperties is asked about while reading a property.
  [[nodiscard]] const String& PropName() const { return prop_name_; }

  // --- Values

  // The type of the next value without reading it.
  [[nodiscard]] TValueType NextValue() const;
  // Reads the type of the next value. A list or collection is opened (its
  // items follow); any other value is read whole and dropped; vaNull at
  // the end of a list reads the end.
  TValueType ReadValue();
  // True at the end of the innermost open list, collection or item.
  [[nodiscard]] bool EndOfList() const;
  void ReadListBegin();
  void ReadListEnd();
  // Reads any value and drops it.
  void SkipValue();

  [[nodiscard]] String ReadString();  // strings joined by '+' are one
  [[nodiscard]] String ReadWideString() { return ReadString(); }
  [[nodiscard]] int32_t ReadInteger();
  [[nodiscard]] int64_t ReadInt64();
  [[nodiscard]] bool ReadBoolean();
  // A one-character string (or its code as an integer).
  [[nodiscard]] char16_t ReadChar();
  // Floats and integers, rounded once to the type asked for.
  [[nodiscard]] Extended ReadFloat();
  [[nodiscard]] double ReadDouble();
  [[nodiscard]] float ReadSingle();
  [[nodiscard]] Currency ReadCurrency();
  [[nodiscard]] TDateTime ReadDate() { return ReadDouble(); }
  // An identifier; also True, False, nil and Null.
  [[nodiscard]] String ReadIdent();
  // nil (Unassigned), Null, True, False, integers, floats (as Double) and strings.
  [[nodiscard]] Variant ReadVariant();
  // `[a, b]` over the element names of the set type; the bit mask.
  [[nodiscard]] uint32_t ReadSet(const TTypeInfo* set_type);
  // `{ hex }` as bytes.
  [[nodiscard]] std::vector<uint8_t> ReadBinary();
  // A collection value `< item ... end ... >` (the '<' may have been read
  // by ReadValue). The collection is cleared first, also when the value is
  // empty, and filled inside one update bracket.
  void ReadCollection(TCollection* collection);

  // --- Events

  void SetOnError(TReaderError handler) { on_error_ = std::move(handler); }
  void SetOnAncestorNotFound(TAncestorNotFoundEvent handler) { on_ancestor_not_found_ = std::move(handler); }

 private:
  struct Fixup;
  struct Header;
  class NestingGuard;
  enum class Closer : uint8_t { Paren, Angle, End };

  Header ReadHeader();
  [[nodiscard]] TClass FindComponentClass(const Header& header) const;
  TComponent* ReadObject(TComponent* component);
  [[nodiscard]] String UniqueRootName(TComponent* root, const String& name) const;
  [[nodiscard]] static TComponent* FindNestedComponent(TComponent* lookup_root, const String& path);

  void ReadPropValue(TPersistent* instance, const TPropInfo* prop);
  void ReadClassProp(TPersistent* instance, const TPropInfo* prop);
  void ReadStringTo(String& out);
  void CheckValueToken(char16_t token, const char* expected) const;
  [[noreturn]] void Error(const String& message) const;
  [[noreturn]] void ErrorAt(int line, const String& message) const;
  [[noreturn]] void PropValueError() const;
  [[nodiscard]] bool IsObjectStart() const;
  void ResolveFixups();
  void CallLoaded();
  void ClearLoadingStates(size_t from);

  TParser parser_;
  TComponent* owner_ = nullptr;
  TComponent* parent_ = nullptr;
  String prop_name_;
  std::vector<Closer> closers_;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
  int read_depth_ = 0;  // nesting of ReadComponent/ReadRootComponent
  int nesting_ = 0;     // objects, collections and lists being read
  TReaderError on_error_;
  TAncestorNotFoundEvent on_ancestor_not_found_;
};

// Reads a definition in text form into `root`, or into a new component of
// its class (without owner) when `root` is nil; returns the component.
TComponent* ObjectTextToComponent(const String& text, TComponent* root = nullptr);
// The same from the rest of a stream holding UTF-8 text.
TComponent* ReadComponentFromStream(TStream& stream, TComponent* root = nullptr);
// The same from the data built into the program under `name`
// (TEmbeddedStream); raises EResNotFound when there is none.
TComponent* ReadComponentRes(const String& name, TComponent* root = nullptr);

}  // namespace platform
