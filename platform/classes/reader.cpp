// The component reader of the text form; see reader.h.
#include "platform/classes/reader.h"

#include <cmath>

#include "platform/classes/class_registry.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/embedded_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/typinfo.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"

namespace platform {

namespace {

// Builds components from their text form by recursive descent over the parser's tokens: a header
// finds or creates a component, its ReadState gets this reader, and ReadProperty sets values
// through type information. References to components are queued and resolved once the outermost
// object is in, since they may name components further down; then Loaded is called on those this
// read marked as loading. The fields root_, lookup_root_, owner_ and parent_ hold the context for
// nested objects, and closers_ remembers which token ends each open list. A failed read drops the
// queues and loading marks before the exception goes on.
bool HasLine(const Exception& e) { return e.Message().starts_with(u"Line "); }

String LinePrefix(int line) { return u"Line " + IntToStr(line) + u": "; }

// Gives an error raised while reading the entry at `line` its place,
// unless it already has one.
void Annotate(Exception& e, int line) {
  if (!HasLine(e)) e.SetMessage(LinePrefix(line) + e.Message());
}

// Gives nil both for nil and for an object of another class, so ReadProperty needs one test before
// it goes further down a path.
TPersistent* AsPersistent(TObject* o) {
  return (o != nullptr && o->InheritsFrom(TPersistent::StaticClass())) ? static_cast<TPersistent*>(o) : nullptr;
}

// The deepest nesting of objects, collections and lists a definition may have.
constexpr int kMaxNesting = 500;

}  // namespace

// Counts one level of nesting while it lives; past kMaxNesting the
// definition is refused before it can run the stack out.
class TReader::NestingGuard {
 public:
  explicit NestingGuard(TReader& reader) : reader_(reader) {
    // The check comes before the count: when it raises, the constructor has not finished, the
    // destructor does not run, and nesting_ stays balanced. With 500 guards alive the next one is
    // refused.
    if (reader_.nesting_ >= kMaxNesting) reader_.Error(u"Nesting deeper than " + IntToStr(kMaxNesting) + u" levels");
    ++reader_.nesting_;
  }
  ~NestingGuard() { --reader_.nesting_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  TReader& reader_;
};

// A component reference read as a name, set when the whole definition is in.
struct TReader::Fixup {
  TPersistent* instance;
  const TPropInfo* prop;
  String name;
  // The lookup root at the moment of reading. Inline objects change lookup_root_ for a while, so
  // by the time the fixups are resolved the reader's own field may hold another component.
  TComponent* lookup_root;
  // Kept for error messages, as the parser has long moved on when the reference is set.
  int line;
};

// The header of an entry: ( "object" | "inherited" | "inline" ) [ Name ":" ] Class [ "[" n "]" ]
struct TReader::Header {
  int line = 0;
  bool is_inherited = false;
  bool is_inline = false;
  String name;
  String class_name;
  // -1 means that the header had no "[n]"; ReadObject changes the child order for values from 0
  // up.
  int child_pos = -1;
};

TReader::TReader(String text) : parser_(std::move(text)) {}

TReader::TReader(TStream& stream) : parser_(stream) {}

TReader::~TReader() = default;

// ---- Errors

void TReader::ErrorAt(int line, const String& message) const { throw EReadError(LinePrefix(line) + message); }

// Uses the line of the current token. Code that has already read past the faulty value must save
// the line first and call ErrorAt.
void TReader::Error(const String& message) const { ErrorAt(parser_.SourceLine(), message); }

void TReader::PropValueError() const { Error(u"Invalid property value"); }

void TReader::CheckValueToken(char16_t token, const char* expected) const {
  char16_t t = parser_.Token();
  // Two widenings are accepted: a wide string where a string is expected, and an integer where a
  // number is expected. So 3 is good for ReadDouble, but 3.0 is not good for ReadInteger.
  if (t == token || (token == toString && t == toWString) || (token == toFloat && t == toInteger)) return;
  Error(S(expected) + u" expected but " + parser_.TokenDescription() + u" found");
}

// ---- Defined properties

void TReader::DefineProperty(const String& name, const TReaderProc& read_data, const TWriterProc&, bool) {
  // ReadProperty leaves the name it looks for in prop_name_ and calls DefineProperties, which
  // comes back here for the properties the object declares. Clearing the name after the read tells
  // ReadProperty that the property was found.
  if (!prop_name_.empty() && read_data && SameText(name, prop_name_)) {
    read_data(this);
    prop_name_.clear();
  }
}

void TReader::DefineBinaryProperty(const String& name, const TStreamProc& read_data, const TStreamProc&, bool) {
  if (!prop_name_.empty() && read_data && SameText(name, prop_name_)) {
    std::vector<uint8_t> bytes = ReadBinary();
    TMemoryStream stream;
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Writing left the position at the end; the callback has to start at the first byte.
    stream.SetPosition(0);
    read_data(&stream);
    prop_name_.clear();
  }
}

// ---- Values

TValueType TReader::NextValue() const {
  // Looks at the current token without consuming it, so the caller can still choose a read method.
  switch (parser_.Token()) {
    case toInteger: {
      // The narrowest type that holds the value is reported: 127 is vaInt8, 128 is vaInt16, 40000
      // is vaInt32.
      int64_t v = parser_.TokenInt();
      if (v >= INT8_MIN && v <= INT8_MAX) return vaInt8;
      if (v >= INT16_MIN && v <= INT16_MAX) return vaInt16;
      if (v >= INT32_MIN && v <= INT32_MAX) return vaInt32;
      return vaInt64;
    }
    case toFloat:
      if (parser_.FloatKind() == u'c') return vaCurrency;
      return parser_.FloatKind() == u'd' ? vaDate : vaExtended;
    case toString:
      return parser_.TokenWideString().size() > 255 ? vaLString : vaString;
    case toWString:
      return vaWString;
    case toSymbol:
      // vaNull stands for the word Null as well as for the tokens that close a list or body.
      // Callers that need the difference must look at the symbol again, as ReadValue and
      // ReadVariant do.
      if (parser_.TokenSymbolIs(u"end") || parser_.TokenSymbolIs(u"Null")) return vaNull;
      if (parser_.TokenSymbolIs(u"True")) return vaTrue;
      if (parser_.TokenSymbolIs(u"False")) return vaFalse;
      if (parser_.TokenSymbolIs(u"nil")) return vaNil;
      return vaIdent;
    case u'(':
      return vaList;
    case u'[':
      return vaSet;
    case u'<':
      return vaCollection;
    case u'{':
      return vaBinary;
    case u')':
    case u'>':
      return vaNull;
    default:
      Error(u"Value expected but " + parser_.TokenDescription() + u" found");
  }
}

TValueType TReader::ReadValue() {
  // Simple values, sets and binary data are consumed whole, but lists and collections are just
  // opened: the caller reads the elements until EndOfList and then calls ReadListEnd.
  TValueType t = NextValue();
  switch (t) {
    case vaList:
      ReadListBegin();
      break;
    case vaCollection:
      parser_.NextToken();
      // ReadCollection recognises by this entry that the "<" has already been consumed.
      closers_.push_back(Closer::Angle);
      break;
    case vaNull:
      if (parser_.TokenSymbolIs(u"Null")) {
        parser_.NextToken();
      } else {
        ReadListEnd();
      }
      break;
    default:
      SkipValue();
      break;
  }
  return t;
}

bool TReader::EndOfList() const {
  // With no list open the reader stands in the body of an object, which "end" closes.
  if (closers_.empty()) return parser_.TokenSymbolIs(u"end");
  switch (closers_.back()) {
    case Closer::Paren:
      return parser_.Token() == u')';
    case Closer::Angle:
      return parser_.Token() == u'>';
    case Closer::End:
      return parser_.TokenSymbolIs(u"end");
  }
  return false;
}

void TReader::ReadListBegin() {
  CheckValueToken(u'(', "List");
  parser_.NextToken();
  closers_.push_back(Closer::Paren);
}

void TReader::ReadListEnd() {
  // The innermost open list decides which token is required. The check comes before the pop, so a
  // mismatch raises with closers_ unchanged.
  Closer c = closers_.empty() ? Closer::End : closers_.back();
  switch (c) {
    case Closer::Paren:
      parser_.CheckToken(u')');
      break;
    case Closer::Angle:
      parser_.CheckToken(u'>');
      break;
    case Closer::End:
      parser_.CheckTokenSymbol(u"end");
      break;
  }
  if (!closers_.empty()) closers_.pop_back();
  parser_.NextToken();
}

void TReader::SkipValue() {
  // Consumes one complete value without setting anything and without touching closers_.
  // ReadProperty relies on this to go on behind a value whose error was handled.
  switch (parser_.Token()) {
    case toString:
    case toWString: {
      // A string may consist of several pieces joined by "+", so a single NextToken would stop in
      // the middle of it.
      String ignored;
      ReadStringTo(ignored);
      return;
    }
    case toInteger:
    case toFloat:
    case toSymbol:
      parser_.NextToken();
      return;
    case u'(': {
      // The guard bounds the recursion. In an unclosed list the end of the text reaches the
      // default case below and raises, which ends the loop.
      NestingGuard nesting(*this);
      parser_.NextToken();
      while (parser_.Token() != u')') SkipValue();
      parser_.NextToken();
      return;
    }
    case u'[':
      parser_.NextToken();
      while (parser_.Token() != u']') {
        // CheckToken raises here; without it the loop would never leave an unclosed set.
        if (parser_.Token() == toEOF) parser_.CheckToken(u']');
        parser_.NextToken();
      }
      parser_.NextToken();
      return;
    case u'<': {
      NestingGuard nesting(*this);
      parser_.NextToken();
      while (parser_.Token() != u'>') {
        parser_.CheckTokenSymbol(u"item");
        parser_.NextToken();
        if (parser_.Token() == u'[') {
          while (parser_.Token() != u']' && parser_.Token() != toEOF) parser_.NextToken();
          parser_.CheckToken(u']');
          parser_.NextToken();
        }
        while (!parser_.TokenSymbolIs(u"end")) {
          // An item holds Name = value entries until its "end". At the end of the text this check
          // raises, so a missing "end" cannot loop.
          parser_.CheckToken(toSymbol);
          parser_.NextToken();
          parser_.CheckToken(u'=');
          parser_.NextToken();
          SkipValue();
        }
        parser_.NextToken();
      }
      parser_.NextToken();
      return;
    }
    case u'{': {
      std::vector<uint8_t> ignored;
      parser_.HexToBinary(ignored);
      parser_.NextToken();
      return;
    }
    default:
      Error(u"Value expected but " + parser_.TokenDescription() + u" found");
  }
}

void TReader::ReadStringTo(String& out) {
  CheckValueToken(toString, "String");
  out = parser_.TokenWideString();
  // 'ab' + 'cd' gives abcd. The condition itself moves past the piece just taken, so on exit the
  // current token is the first one after the whole string.
  while (parser_.NextToken() == u'+') {
    parser_.NextToken();
    parser_.CheckToken(toString);
    out += parser_.TokenWideString();
  }
}

String TReader::ReadString() {
  String s;
  ReadStringTo(s);
  return s;
}

int32_t TReader::ReadInteger() {
  CheckValueToken(toInteger, "Integer");
  int64_t v = parser_.TokenInt();
  // Checked before the token is consumed, so the message shows its text and line. 2147483647
  // passes, 2147483648 raises.
  if (v < INT32_MIN || v > INT32_MAX) Error(u"Integer out of range: " + String(parser_.TokenText()));
  parser_.NextToken();
  return static_cast<int32_t>(v);
}

int64_t TReader::ReadInt64() {
  CheckValueToken(toInteger, "Integer");
  int64_t v = parser_.TokenInt();
  parser_.NextToken();
  return v;
}

bool TReader::ReadBoolean() {
  bool value = parser_.TokenSymbolIs(u"True");
  if (!value && !parser_.TokenSymbolIs(u"False")) {
    Error(u"Boolean expected but " + parser_.TokenDescription() + u" found");
  }
  parser_.NextToken();
  return value;
}

char16_t TReader::ReadChar() {
  // A character may be given by its code, 65 for "A", or as a string of length one. Length counts
  // UTF-16 units, so a character that needs a surrogate pair is refused.
  if (parser_.Token() == toInteger) {
    int64_t v = parser_.TokenInt();
    if (v < 0 || v > 0xFFFF) Error(u"Character code out of range: " + String(parser_.TokenText()));
    parser_.NextToken();
    return static_cast<char16_t>(v);
  }
  if (parser_.Token() != toString && parser_.Token() != toWString) {
    Error(u"Character expected but " + parser_.TokenDescription() + u" found");
  }
  // ReadString moves to the token after the string, which may be on a later line.
  int line = parser_.SourceLine();
  String s = ReadString();
  if (s.size() != 1) ErrorAt(line, S("One character expected"));
  return s[0];
}

Extended TReader::ReadFloat() {
  CheckValueToken(toFloat, "Number");
  Extended v = parser_.TokenFloat();
  parser_.NextToken();
  return v;
}

double TReader::ReadDouble() {
  CheckValueToken(toFloat, "Number");
  double v = parser_.TokenDouble();
  parser_.NextToken();
  return v;
}

float TReader::ReadSingle() {
  CheckValueToken(toFloat, "Number");
  float v = parser_.TokenSingle();
  parser_.NextToken();
  return v;
}

Currency TReader::ReadCurrency() {
  CheckValueToken(toFloat, "Number");
  // The decimal text itself, rounded half to even to four decimals: exact
  // where a binary float is not.
  static const TFormatSettings settings = [] {
    // The point is forced so that the text is read the same way whatever separator the default
    // settings hold. The copy is made once, on the first call.
    TFormatSettings s = DefaultFormatSettings();
    s.DecimalSeparator = u'.';
    return s;
  }();
  Currency value;
  if (!TryStrToCurr(String(parser_.TokenNumber()), value, settings)) Error(u"Currency value out of range");
  parser_.NextToken();
  return value;
}

String TReader::ReadIdent() {
  parser_.CheckToken(toSymbol);
  String s(parser_.TokenText());
  parser_.NextToken();
  return s;
}

Variant TReader::ReadVariant() {
  switch (NextValue()) {
    case vaNil:
      parser_.NextToken();
      return Variant();
    case vaNull:
      // A closing token also reports vaNull; it is no value and must end in the error below.
      if (!parser_.TokenSymbolIs(u"Null")) break;
      parser_.NextToken();
      return Variant::Null();
    case vaFalse:
    case vaTrue:
      return Variant(ReadBoolean());
    case vaInt8:
    case vaInt16:
    case vaInt32:
      return Variant(ReadInteger());
    case vaInt64:
      // int64_t is long on some platforms and long long on others; the cast fixes the type that
      // Variant is built from.
      return Variant(static_cast<long long>(ReadInt64()));
    case vaExtended:
      return Variant(ReadDouble());
    case vaCurrency:
      return Variant(ReadCurrency());
    case vaDate:
      return Variant::FromDate(ReadDouble());
    case vaString:
    case vaLString:
    case vaWString:
      return Variant(ReadString());
    default:
      break;
  }
  Error(u"Variant value expected but " + parser_.TokenDescription() + u" found");
}

uint32_t TReader::ReadSet(const TTypeInfo* set_type) {
  CheckValueToken(u'[', "Set");
  parser_.NextToken();
  uint32_t mask = 0;
  if (parser_.Token() != u']') {
    for (;;) {
      parser_.CheckToken(toSymbol);
      // The ordinal of an element is its bit number: elements with ordinals 0 and 3 give 1 + 8 =
      // 9, and "[]" gives 0. The limit of 31 matches the 32-bit mask; a larger shift would be
      // undefined.
      int64_t v = GetEnumValue(set_type->CompType, parser_.TokenText());
      if (v < 0 || v > 31) Error(u"Invalid property element: " + String(parser_.TokenText()));
      mask |= uint32_t{1} << v;
      if (parser_.NextToken() != u',') break;
      // After a comma the loop demands another name, so a trailing comma as in "[a,]" raises.
      parser_.NextToken();
    }
  }
  parser_.CheckToken(u']');
  parser_.NextToken();
  return mask;
}

std::vector<uint8_t> TReader::ReadBinary() {
  CheckValueToken(u'{', "Binary value");
  std::vector<uint8_t> bytes;
  parser_.HexToBinary(bytes);
  parser_.NextToken();
  return bytes;
}

void TReader::ReadCollection(TCollection* collection) {
  NestingGuard nesting(*this);
  // Two starting points are allowed: the "<" is still the current token, or ReadValue has consumed
  // it and left Angle on closers_.
  if (parser_.Token() == u'<') {
    parser_.NextToken();
    closers_.push_back(Closer::Angle);
  } else if (closers_.empty() || closers_.back() != Closer::Angle) {
    Error(u"Collection expected but " + parser_.TokenDescription() + u" found");
  }
  // EndUpdate must follow on both ways out, otherwise the collection would stay in its updating
  // state after an error.
  collection->BeginUpdate();
  try {
    // The definition replaces the existing items instead of adding to them.
    collection->Clear();
    while (!EndOfList()) {
      parser_.CheckTokenSymbol(u"item");
      if (parser_.NextToken() == u'[') {
        // The form of the "[n]" is checked but its number is not used: items are added in the
        // order of the text.
        parser_.NextToken();
        parser_.CheckToken(toInteger);
        parser_.NextToken();
        parser_.CheckToken(u']');
        parser_.NextToken();
      }
      TCollectionItem* item = collection->Add();
      // Inside an item the list ends with "end"; without this entry EndOfList would wait for ">"
      // and take "end" for a property name.
      closers_.push_back(Closer::End);
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  } catch (...) {
    collection->EndUpdate();
    throw;
  }
  collection->EndUpdate();
}

// ---- Properties

// property := Name { "." Name } "=" value
void TReader::ReadProperty(TPersistent* instance) {
  int line = parser_.SourceLine();
  parser_.CheckToken(toSymbol);
  // A view into the parser's text, which stays while the value is read.
  const std::u16string_view path = parser_.TokenText();
  parser_.NextToken();
  parser_.CheckToken(u'=');
  parser_.NextToken();
  // The point to return to when on_error_ handles a failure. By then part of the value may be
  // consumed and lists may be open, so both the position and the depth of closers_ are kept.
  TParser::Mark value_start = parser_.SavePosition();
  size_t closers = closers_.size();
  bool can_handle = true;
  try {
    // Every name before the last must be a property holding an object;
    // the last is a published property of that object or one it defines.
    TPersistent* target = instance;
    std::u16string_view last(path);
    // For "Font.Name" the first pass looks up Font in the instance, moves target to the object it
    // holds and leaves "Name" in last. A name without a dot skips the loop.
    for (size_t dot; (dot = last.find(u'.')) != std::u16string_view::npos; last.remove_prefix(dot + 1)) {
      const TPropInfo* p = GetPropInfo(target, last.substr(0, dot));
      if (p == nullptr) {
        // Defined properties may have dotted names of their own.
        last = path;
        break;
      }
      // A property of another kind gives nil here and so ends in the same error as an object
      // property that holds nothing.
      TObject* sub = p->PropType->Kind == tkClass ? GetObjectProp(target, p) : nullptr;
      target = AsPersistent(sub);
      if (target == nullptr) ErrorAt(line, u"Property " + String(path) + u" does not exist");
    }
    const TPropInfo* p = last.find(u'.') == std::u16string_view::npos ? GetPropInfo(target, last) : nullptr;
    if (p != nullptr) {
      ReadPropValue(target, p);
    } else {
      // Defined properties cannot be skipped once their reader has begun.
      can_handle = false;
      // DefineProperty and DefineBinaryProperty compare against this name and clear it when they
      // have read the value. If it is still set afterwards, the object declares no such property.
      prop_name_ = String(last);
      target->DefineProperties(this);
      bool unknown = !prop_name_.empty();
      prop_name_.clear();
      // Set back before the unknown name is reported: no defined reader has run in that case, so
      // on_error_ may still choose to skip the value.
      can_handle = true;
      if (unknown) ErrorAt(line, u"Property " + String(path) + u" does not exist");
    }
  } catch (const EParserError&) {
    // Syntax errors are not offered to on_error_, since going on would mean skipping a value whose
    // tokens cannot be read. This clause must stand before the one for Exception to take effect.
    throw;
  } catch (Exception& e) {
    prop_name_.clear();
    Annotate(e, line);
    bool handled = false;
    // The handler sees the message with its line. Setting handled drops this one value and reading
    // goes on with the next property; otherwise the exception continues outward.
    if (can_handle && on_error_) on_error_(this, e.Message(), handled);
    if (!handled) throw;
    // The value is read again from its first token, this time just to find its end. The closers of
    // lists opened by the failed attempt go first, as nothing will close them.
    parser_.RestorePosition(value_start);
    closers_.resize(closers);
    SkipValue();
  }
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo* prop) {
  const TTypeInfo* type = prop->PropType;
  switch (type->Kind) {
    case tkInteger:
      // An integer may be written as a constant's name if a conversion is registered for its type.
      // Without one, or for an unknown name, the value is refused.
      if (parser_.Token() == toSymbol) {
        TIdentToInt ident_to_int = FindIdentToInt(type);
        int32_t value = 0;
        if (ident_to_int == nullptr || !ident_to_int(String(parser_.TokenText()), value)) PropValueError();
        parser_.NextToken();
        SetOrdProp(instance, prop, value);
      } else {
        // ReadInt64 rather than ReadInteger, whose range check would refuse 4294967295 for an
        // unsigned property.
        SetOrdProp(instance, prop, ReadInt64());
      }
      break;
    case tkChar:
    case tkWChar:
      SetOrdProp(instance, prop, ReadChar());
      break;
    case tkEnumeration: {
      parser_.CheckToken(toSymbol);
      int64_t value = GetEnumValue(type, parser_.TokenText());
      if (value < 0) PropValueError();
      parser_.NextToken();
      SetOrdProp(instance, prop, value);
      break;
    }
    case tkSet:
      SetOrdProp(instance, prop, ReadSet(type));
      break;
    case tkFloat:
      switch (type->FloatType) {
        case TFloatType::ftSingle:
          SetFloatProp(instance, prop, ReadSingle());
          break;
        case TFloatType::ftDouble:
          SetFloatProp(instance, prop, ReadDouble());
          break;
        case TFloatType::ftCurr:
          // raw counts ten-thousandths: 1.25 is held as 12500, and 12500 / 10000 gives 1.25 again.
          SetFloatProp(instance, prop, static_cast<Extended>(ReadCurrency().raw) / 10000);
          break;
        default:
          SetFloatProp(instance, prop, ReadFloat());
          break;
      }
      break;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetStrProp(instance, prop, ReadString());
      break;
    case tkInt64:
      SetInt64Prop(instance, prop, ReadInt64());
      break;
    case tkVariant:
      SetVariantProp(instance, prop, ReadVariant());
      break;
    case tkMethod:
      if (NextValue() == vaNil) {
        parser_.NextToken();
        SetMethodProp(instance, prop, TMethod{});
      } else {
        // Saved before ReadIdent moves on, since both errors below concern the name.
        int line = parser_.SourceLine();
        String name = ReadIdent();
        // Handlers are methods of the lookup root, found by name in its class. Inside an inline
        // object that is the inline object itself, not the outer root.
        const TPublishedMethod* m = lookup_root_ ? lookup_root_->ClassType()->FindMethod(name) : nullptr;
        if (m == nullptr) ErrorAt(line, u"Method " + name + u" not found");
        // The handler is later called through the property's type, so a method with a different
        // signature must be refused here.
        if (!MethodFitsProp(*m, prop)) ErrorAt(line, u"Method " + name + u" does not fit property " + prop->Name);
        SetMethodProp(instance, prop, TMethod{m->Code, static_cast<TObject*>(lookup_root_)});
      }
      break;
    case tkClass:
      ReadClassProp(instance, prop);
      break;
    default:
      PropValueError();
  }
}

void TReader::ReadClassProp(TPersistent* instance, const TPropInfo* prop) {
  switch (NextValue()) {
    case vaCollection: {
      // The collection must already exist in the property: it is filled in place and the property
      // itself is not set.
      TObject* value = GetObjectProp(instance, prop);
      if (value == nullptr || !value->InheritsFrom(TCollection::StaticClass())) PropValueError();
      ReadCollection(static_cast<TCollection*>(value));
      break;
    }
    case vaNil:
      parser_.NextToken();
      SetObjectProp(instance, prop, nullptr);
      break;
    case vaIdent: {
      // Whether the property can take a reference at all is settled now, while the parser still
      // stands at the name. Looking up the component waits for ResolveFixups.
      TClass c = GetObjectPropClass(prop);
      if (c == nullptr || !c->InheritsFrom(TComponent::StaticClass()) || prop->Setter == nullptr) PropValueError();
      int line = parser_.SourceLine();
      fixups_.push_back(Fixup{instance, prop, ReadIdent(), lookup_root_, line});
      break;
    }
    default:
      PropValueError();
  }
}

// ---- Components

bool TReader::IsObjectStart() const {
  return parser_.TokenSymbolIs(u"object") || parser_.TokenSymbolIs(u"inherited") || parser_.TokenSymbolIs(u"inline");
}

TReader::Header TReader::ReadHeader() {
  Header h;
  h.line = parser_.SourceLine();
  h.is_inherited = parser_.TokenSymbolIs(u"inherited");
  h.is_inline = parser_.TokenSymbolIs(u"inline");
  if (!h.is_inherited && !h.is_inline) parser_.CheckTokenSymbol(u"object");
  parser_.NextToken();
  // The first identifier is taken for the class until a ":" shows that it was the name. "object
  // Button1: TButton [2]" gives name Button1, class TButton and child_pos 2; "object TButton"
  // leaves the name empty.
  h.class_name = parser_.TokenComponentIdent();
  if (parser_.NextToken() == u':') {
    parser_.NextToken();
    h.name = std::move(h.class_name);
    h.class_name = parser_.TokenComponentIdent();
    parser_.NextToken();
  }
  if (parser_.Token() == u'[') {
    parser_.NextToken();
    parser_.CheckToken(toInteger);
    h.child_pos = static_cast<int>(parser_.TokenInt());
    parser_.NextToken();
    parser_.CheckToken(u']');
    parser_.NextToken();
  }
  return h;
}

TClass TReader::FindComponentClass(const Header& h) const {
  TClass c = GetClass(h.class_name);
  if (c == nullptr) throw EClassNotFound(LinePrefix(h.line) + u"Class " + h.class_name + u" not found");
  if (!c->InheritsFrom(TComponent::StaticClass())) ErrorAt(h.line, u"Class " + h.class_name + u" is not a component class");
  return c;
}

// body := { property } { object } "end"
void TReader::ReadData(TComponent* instance) {
  while (parser_.Token() == toSymbol && !parser_.TokenSymbolIs(u"end") && !IsObjectStart()) ReadProperty(instance);
  // Owner and parent apply to the children of this instance alone. They are put back on success
  // and on failure, because siblings read next need the outer values.
  TComponent* old_owner = owner_;
  TComponent* old_parent = parent_;
  parent_ = instance->GetChildParent();
  owner_ = instance->GetChildOwner();
  // A component that names no owner for its children leaves them to the root.
  if (owner_ == nullptr) owner_ = root_;
  try {
    while (IsObjectStart()) ReadComponent(nullptr);
  } catch (...) {
    owner_ = old_owner;
    parent_ = old_parent;
    throw;
  }
  owner_ = old_owner;
  parent_ = old_parent;
  // Properties must come before nested objects: one that follows an object is not read and fails
  // this check.
  parser_.CheckTokenSymbol(u"end");
  parser_.NextToken();
}

TComponent* TReader::ReadObject(TComponent* component) {
  NestingGuard nesting(*this);
  Header h = ReadHeader();
  TComponent* result = component;
  bool created = false;
  try {
    // Without a given component, "inherited" means one that already exists in owner_ or is
    // supplied by the event, and other headers create a new one. The created flag later decides
    // whether a failure frees it.
    if (result == nullptr) {
      if (h.is_inherited) {
        result = owner_ ? owner_->FindComponent(h.name) : nullptr;
        if (result == nullptr && on_ancestor_not_found_) on_ancestor_not_found_(this, h.name, h.class_name, result);
        if (result == nullptr) ErrorAt(h.line, u"Ancestor for '" + h.name + u"' not found");
      } else {
        result = CreateComponent(FindComponentClass(h), owner_);
        created = true;
      }
    }
  } catch (Exception& e) {
    Annotate(e, h.line);
    throw;
  }
  // Must come before old_lookup_root is saved, or the first object read would have its lookup root
  // reset to nil afterwards.
  if (root_ == nullptr) root_ = lookup_root_ = result;
  size_t first_loaded = loaded_.size();
  TComponent* old_lookup_root = lookup_root_;
  try {
    // A component that is already loading is not listed again, so CallLoaded does not call it
    // twice.
    if (!result->state_.Contains(csLoading)) {
      result->state_.Include(csLoading);
      loaded_.push_back(result);
    }
    // An inherited component keeps the name by which it was found.
    if (!h.is_inherited) result->SetName(h.name);
    if (h.is_inline) {
      result->state_.Include(csInline);
      // Names and handlers inside an inline object refer to that object; the outer lookup root
      // returns after ReadState.
      lookup_root_ = result;
    }
    // The parent is in place before ReadState, so the properties are read with it already set.
    if (result->HasParent()) result->SetParentComponent(parent_);
    result->state_.Include(csReading);
    result->ReadState(this);
    result->state_.Exclude(csReading);
    lookup_root_ = old_lookup_root;
    if (h.child_pos >= 0 && parent_ != nullptr) parent_->SetChildOrder(result, h.child_pos);
  } catch (...) {
    lookup_root_ = old_lookup_root;
    if (created) {
      // What was read inside the failed component goes with it.
      ClearLoadingStates(first_loaded);
      // loaded_ holds plain pointers. The entries from first_loaded on must go before Free, or the
      // outer handlers would touch destroyed components.
      loaded_.resize(first_loaded);
      if (root_ == result) root_ = lookup_root_ = nullptr;
      result->Free();
    }
    // Throwing again inside a new try gives access to the message of an Exception, while other
    // types pass through unchanged.
    try {
      throw;
    } catch (Exception& e) {
      Annotate(e, h.line);
      throw;
    }
  }
  return result;
}

TComponent* TReader::ReadComponent(TComponent* component) {
  // Nested objects come through here too. Fixups and Loaded are left to the outermost call, when
  // the whole definition has been read.
  if (read_depth_ > 0) return ReadObject(component);
  // An owner set beforehand serves as root, so references can reach the components it already
  // owns.
  if (root_ == nullptr && owner_ != nullptr) root_ = lookup_root_ = owner_;
  ++read_depth_;
  TComponent* result = nullptr;
  try {
    result = ReadObject(component);
    ResolveFixups();
  } catch (...) {
    --read_depth_;
    // Nothing of a failed read may remain for the next one: pending references are dropped, and
    // the loading marks are removed while loaded_ still lists the components.
    fixups_.clear();
    ClearLoadingStates(0);
    loaded_.clear();
    throw;
  }
  --read_depth_;
  // Loaded runs after the references are set and the depth is back, so it can rely on both.
  CallLoaded();
  return result;
}

String TReader::UniqueRootName(TComponent* root, const String& name) const {
  if (name.empty()) return name;
  auto taken = [root](const String& n) {
    TComponent* owner = root->Owner();
    TComponent* sibling = owner ? owner->FindComponent(n) : nullptr;
    if (sibling != nullptr && sibling != root) return true;
    TComponent* global = FindGlobalComponent(n);
    return global != nullptr && global != root;
  };
  String candidate = name;
  // If Form1 is taken, Form1_1 is tried, then Form1_2, until a name is free among the owner's
  // components and the global ones. The root's own name does not count as taken.
  for (int i = 1; taken(candidate); ++i) candidate = name + u"_" + IntToStr(i);
  return candidate;
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  Header h = ReadHeader();
  bool created = false;
  if (root == nullptr) {
    try {
      root = CreateComponent(FindComponentClass(h), nullptr);
    } catch (Exception& e) {
      Annotate(e, h.line);
      throw;
    }
    created = true;
  }
  root_ = lookup_root_ = root;
  // The root owns the components read inside it unless a component names another owner, and it has
  // no parent here.
  owner_ = root;
  parent_ = nullptr;
  ++read_depth_;
  try {
    if (!root->state_.Contains(csLoading)) {
      root->state_.Include(csLoading);
      loaded_.push_back(root);
    }
    // A root passed in may meet another component that already has the header's name, so its name
    // is made unique first.
    root->SetName(created ? h.name : UniqueRootName(root, h.name));
    root->state_.Include(csReading);
    root->ReadState(this);
    root->state_.Exclude(csReading);
    ResolveFixups();
  } catch (...) {
    --read_depth_;
    fixups_.clear();
    ClearLoadingStates(0);
    loaded_.clear();
    // A root passed in by the caller stays alive on failure; one created here is freed, after the
    // loading marks have been taken off.
    if (created) root->Free();
    try {
      throw;
    } catch (Exception& e) {
      Annotate(e, h.line);
      throw;
    }
  }
  --read_depth_;
  CallLoaded();
  return root;
}

// path := Name { "." Name }; the first name is looked up in the lookup
// root, then among the global components; "Owner" first stands for the
// lookup root, later for the component named before it.
TComponent* TReader::FindNestedComponent(TComponent* lookup_root, const String& path) {
  TComponent* current = nullptr;
  size_t start = 0;
  bool first = true;
  // For "Form1.Edit1" the dot is at 5 and start becomes 6; the second pass finds no dot, takes 11
  // as the end and sets start to 12, which ends the loop.
  while (start <= path.size()) {
    size_t dot = path.find(u'.', start);
    if (dot == String::npos) dot = path.size();
    String name = path.substr(start, dot - start);
    if (first) {
      if (lookup_root != nullptr) {
        current = lookup_root->FindComponent(name);
        // A component really named Owner is preferred to the special meaning, and the root's own
        // name works as well.
        if (current == nullptr && SameText(name, u"Owner")) current = lookup_root;
        if (current == nullptr && SameText(name, lookup_root->Name())) current = lookup_root;
      }
      if (current == nullptr) current = FindGlobalComponent(name);
      first = false;
    } else if (!SameText(name, u"Owner")) {
      current = current->FindComponent(name);
    }
    // Stops at the first name that is not found, so the next pass has a component to search in.
    if (current == nullptr) return nullptr;
    start = dot + 1;
  }
  return current;
}

// A reference whose component cannot be found stays nil.
void TReader::ResolveFixups() {
  std::vector<Fixup> fixups;
  // Working on a local list leaves fixups_ empty, so a property setter that runs code on this
  // reader cannot disturb the loop.
  fixups.swap(fixups_);
  for (const Fixup& f : fixups) {
    TComponent* c = FindNestedComponent(f.lookup_root, f.name);
    if (c == nullptr) continue;
    try {
      SetObjectProp(f.instance, f.prop, c);
    } catch (Exception& e) {
      Annotate(e, f.line);
      throw;
    }
  }
}

void TReader::CallLoaded() {
  std::vector<TComponent*> loaded;
  // A component is listed before its body is read, so Loaded reaches a container before the
  // components nested in it.
  loaded.swap(loaded_);
  for (size_t i = 0; i < loaded.size(); ++i) {
    try {
      loaded[i]->Loaded();
    } catch (...) {
      // The component that failed and those not reached would otherwise stay marked as loading.
      for (size_t j = i; j < loaded.size(); ++j) loaded[j]->state_.Exclude(csLoading);
      throw;
    }
  }
}

void TReader::ClearLoadingStates(size_t from) {
  // Entries before `from` belong to enclosing objects that are still being read and keep their
  // marks.
  for (size_t i = from; i < loaded_.size(); ++i) {
    loaded_[i]->state_.Exclude(csLoading);
    loaded_[i]->state_.Exclude(csReading);
  }
}

// ---- Convenience

TComponent* ObjectTextToComponent(const String& text, TComponent* root) {
  // With a nil root the result is a new component without an owner, which the caller must free.
  TReader reader(text);
  return reader.ReadRootComponent(root);
}

TComponent* ReadComponentFromStream(TStream& stream, TComponent* root) {
  TReader reader(stream);
  return reader.ReadRootComponent(root);
}

TComponent* ReadComponentRes(const String& name, TComponent* root) {
  TEmbeddedStream stream(name);
  return ReadComponentFromStream(stream, root);
}

}  // namespace platform
