// The component writer of the text form; see writer.h.
#include "platform/classes/writer.h"

#include <charconv>
#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/stream.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"

namespace platform {

namespace {

constexpr size_t kLineLength = 64;       // source characters per piece of a long string
constexpr size_t kBinaryLineBytes = 32;  // bytes per line of binary data
constexpr size_t kFlushSize = 1 << 16;   // the stream writer passes text on in pieces of about this size

// The quote counts as not plain, so a quoted run never contains one and needs no doubling;
// WriteString writes it as #39 instead.
bool IsPlain(char16_t c) { return c >= u' ' && c <= u'~' && c != u'\''; }

// Cuts each UTF-16 unit down to one byte, so callers must pass ASCII only. WriteString ensures
// this by testing its runs with IsPlain first.
void AppendAscii(std::string& out, std::u16string_view s) {
  for (char16_t c : s) out.push_back(static_cast<char>(c));
}

bool IsA(const TObject* o, TClass c) { return o != nullptr && o->InheritsFrom(c); }

}  // namespace

TWriter::TWriter() = default;

// Keeps only the address of the stream, which must therefore outlive the writer.
TWriter::TWriter(TStream& stream) : stream_(&stream) {}

// Does not flush. Code that writes values directly to a stream writer has to call FlushBuffer
// itself; WriteDescendent does so at its end.
TWriter::~TWriter() = default;

// ---- Defined properties

void TWriter::DefineProperty(const String& name, const TReaderProc&, const TWriterProc& write_data, bool has_data) {
  // Without data not even the name is written, since a name with no value after it would be
  // malformed.
  if (!has_data || !write_data) return;
  WritePropName(name);
  write_data(this);
  // BeginValue clears value_pending_, so if it is still set here the callback wrote nothing and
  // "Name = " was left open.
  if (value_pending_) throw EWriteError(u"Defined property " + name + u" wrote no value");
}

void TWriter::DefineBinaryProperty(const String& name, const TStreamProc&, const TStreamProc& write_data,
                                   bool has_data) {
  if (!has_data || !write_data) return;
  // The callback runs before the name goes out: WriteBinary needs the full size, and a callback
  // that throws leaves no half-written line.
  TMemoryStream data;
  write_data(&data);
  WritePropName(name);
  WriteBinary(data.Memory(), static_cast<size_t>(data.Size()));
}

// ---- Layout

void TWriter::StartLine(int level) {
  // Flushing happens only between lines, so the buffer can grow past kFlushSize by the length of
  // the current line. Without a stream the text simply accumulates.
  if (stream_ != nullptr && out_.size() >= kFlushSize) FlushBuffer();
  // The line break goes before a line, not after it, and the very first line gets none.
  // stream_started_ is tested too, because a flush empties out_ although text precedes this line.
  if (!out_.empty() || stream_started_) out_.push_back('\n');
  out_.append(static_cast<size_t>(level) * 2, ' ');
}

// Returns true when the value follows "Name = " on the same line.
bool TWriter::BeginValue() {
  // List elements have no names, so this test comes first and gives each element a line of its
  // own. In a component or collection item, a value without a pending name ends in the exception
  // below.
  if (!contexts_.empty() && contexts_.back() == Context::List) {
    StartLine(level_);
    return false;
  }
  if (value_pending_) {
    value_pending_ = false;
    return true;
  }
  if (contexts_.empty()) {
    // Loose values, outside any component: one per line.
    if (!out_.empty() || stream_started_) StartLine(level_);
    return false;
  }
  throw EWriteError("A value must follow a property name");
}

void TWriter::WritePropName(const String& name) {
  if (value_pending_) throw EWriteError("A property name must be followed by a value");
  StartLine(level_);
  // The prefix is non-empty inside a nested object: with prop_path_ "Font." and name "Size" the
  // line starts "Font.Size = ".
  out_ += prop_path_;
  AppendAscii(out_, name);
  out_ += " = ";
  value_pending_ = true;
}

// ---- Values

void TWriter::WriteListBegin() {
  // Must run before the List context is pushed: the parenthesis still belongs to the enclosing
  // property or list, and only later values count as elements.
  BeginValue();
  out_.push_back('(');
  contexts_.push_back(Context::List);
  ++level_;
}

void TWriter::WriteListEnd() {
  if (contexts_.empty() || contexts_.back() != Context::List) throw EWriteError("List end without a list");
  // Goes on the line of the last element; an empty list comes out as "()".
  out_.push_back(')');
  contexts_.pop_back();
  --level_;
}

void TWriter::WriteString(const String& value) {
  // Example: It's becomes 'It'#39's', quoted runs and codes following each other without a
  // separator.
  bool after_name = BeginValue();
  if (value.empty()) {
    out_ += "''";
    return;
  }
  int more = level_ + 1;
  // A long string starts on a fresh line below its name, so that its pieces line up. In a list
  // BeginValue has already started a line.
  if (after_name && value.size() > kLineLength) StartLine(more);
  size_t i = 0;
  size_t piece = 0;  // where the current piece of the line began
  const size_t n = value.size();
  while (i < n) {
    if (IsPlain(value[i])) {
      size_t j = i;
      // The first character is known to be plain. The run also stops at the piece limit, so 70
      // plain characters give a piece of 64, " +", and a piece of 6.
      do {
        ++i;
      } while (i < n && IsPlain(value[i]) && i - piece < kLineLength);
      out_.push_back('\'');
      AppendAscii(out_, std::u16string_view(value).substr(j, i - j));
      out_.push_back('\'');
    } else {
      out_.push_back('#');
      char buf[8];
      // A unit is at most 65535, so five digits fit the buffer. A character outside the BMP gives
      // two codes: U+1F600 becomes #55357#56832.
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(value[i]));
      out_.append(buf, r.ptr);
      ++i;
    }
    // The test of i against n prevents a dangling " +" when the string ends exactly at the limit,
    // as one of 64 characters does.
    if (i - piece >= kLineLength && i < n) {
      out_ += " +";
      StartLine(more);
      piece = i;
    }
  }
}

void TWriter::WriteInteger(int64_t value) {
  BeginValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void TWriter::WriteBoolean(bool value) { WriteIdent(value ? u"True" : u"False"); }

void TWriter::WriteChar(char16_t value) { WriteString(String(1, value)); }

namespace {

template <typename F>
void CheckFinite(F value) {
  // Tested before any of the value is appended; std::to_chars would otherwise produce words such
  // as "inf" or "nan".
  if (!std::isfinite(value)) throw EWriteError("Infinite and NaN float values cannot be stored");
}

}  // namespace

void TWriter::WriteFloatText(const char* text, size_t length, char kind) {
  std::string_view t(text, length);
  // Examples: "5" becomes "5.0", "1e+20" stays as it is because of its exponent, and "45000.75"
  // with kind 'd' becomes "45000.75d".
  BeginValue();
  out_.append(t);
  // A float keeps its kind when read back.
  if (t.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  if (kind != 0) out_ += kind;
}

void TWriter::WriteFloat(Extended value) {
  CheckFinite(value);
  char buf[64];
  // Without a precision argument std::to_chars gives the shortest text that converts back to the
  // same value of the argument's type.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteFloatText(buf, static_cast<size_t>(r.ptr - buf));
}

void TWriter::WriteDouble(double value) {
  CheckFinite(value);
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteFloatText(buf, static_cast<size_t>(r.ptr - buf));
}

void TWriter::WriteSingle(float value) {
  CheckFinite(value);
  char buf[32];
  // The float overload matters here: 0.1f gives "0.1", while the same value widened to double
  // would give "0.10000000149011612".
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  WriteFloatText(buf, static_cast<size_t>(r.ptr - buf));
}

void TWriter::WriteCurrency(Currency value) { WriteCurrencyText(value, 0); }

void TWriter::WriteCurrencyText(Currency value, char kind) {
  // Exact: the integer part, then the four decimals without trailing zeros.
  uint64_t magnitude = value.raw < 0 ? 0 - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw);
  std::string text = value.raw < 0 ? "-" : "";
  // The magnitude is unsigned, so even the lowest raw value has one. Raw -125000 gives "-", then
  // 12, then decimals "5000" trimmed to "5": "-12.5".
  text += std::to_string(magnitude / 10000);
  // Adding 10000 and dropping the leading 1 keeps the zeros in front: raw 500 gives 10500, "0500",
  // then "05", so the text is "0.05". One decimal always remains, as in "5.0".
  std::string frac = std::to_string(10000 + magnitude % 10000).substr(1);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  text += "." + frac;
  WriteFloatText(text.data(), text.size(), kind);
}

void TWriter::WriteIdent(const String& ident) {
  BeginValue();
  AppendAscii(out_, ident);
}

void TWriter::WriteVariant(const Variant& value) {
  TVarType type = VarType(value);
  switch (type) {
    // WriteProperty leaves out Unassigned variants before calling here, so this case serves direct
    // callers.
    case varEmpty:
      WriteIdent(u"nil");
      return;
    case varNull:
      WriteIdent(u"Null");
      return;
    case varBoolean:
      WriteBoolean(value.AsBoolean());
      return;
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
      WriteInteger(value.AsInt64());
      return;
    // A Single is widened first, so it is written with the digits of the double.
    case varSingle:
    case varDouble:
      WriteDouble(value.AsDouble());
      return;
    case varDate: {
      const double date = value.AsDouble();
      CheckFinite(date);
      char buf[40];
      auto r = std::to_chars(buf, buf + sizeof buf, date);
      WriteFloatText(buf, static_cast<size_t>(r.ptr - buf), 'd');
      return;
    }
    case varCurrency:
      WriteCurrencyText(value.AsCurrency(), 'c');
      return;
    case varString:
    case varUString:
    case varOleStr:
      WriteString(value.AsString());
      return;
    default:
      throw EWriteError(u"A variant of type " + VarTypeAsText(type) + u" cannot be stored");
  }
}

// Bit n stands for the element with ordinal n, up to 31: value 5 writes the names of elements 0
// and 2, value 0 writes "[]".
void TWriter::WriteSet(const TTypeInfo* set_type, uint32_t value) {
  BeginValue();
  out_.push_back('[');
  bool first = true;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if ((value & (uint32_t{1} << bit)) == 0) continue;
    if (!first) out_ += ", ";
    first = false;
    AppendAscii(out_, GetEnumName(set_type->CompType, bit));
  }
  out_.push_back(']');
}

void TWriter::WriteBinary(const void* data, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  BeginValue();
  out_.push_back('{');
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    // True for byte 0 as well, so the digits begin on the line below the brace. With size 0 the
    // loop is skipped and the result is "{}".
    if (i % kBinaryLineBytes == 0) StartLine(level_ + 1);
    out_.push_back(kHex[bytes[i] >> 4]);
    out_.push_back(kHex[bytes[i] & 15]);
  }
  out_.push_back('}');
}

void TWriter::WriteCollection(TCollection* collection) {
  BeginValue();
  out_.push_back('<');
  contexts_.push_back(Context::Collection);
  ++level_;
  std::string saved_path;
  // Names inside an item are relative to that item, so the path of an enclosing object must not
  // prefix them. It is put back after the last item.
  saved_path.swap(prop_path_);
  // A null collection is written like an empty one, as "<>".
  for (int i = 0; collection != nullptr && i < collection->Count(); ++i) {
    StartLine(level_);
    out_ += "item";
    contexts_.push_back(Context::Properties);
    ++level_;
    // Items can hold collections and nested objects of their own; the Properties context pushed
    // above makes their values require names again.
    WriteProperties(collection->Items(i));
    --level_;
    contexts_.pop_back();
    StartLine(level_);
    out_ += "end";
  }
  prop_path_.swap(saved_path);
  out_.push_back('>');
  contexts_.pop_back();
  --level_;
}

// ---- Properties

void TWriter::WriteProperties(TPersistent* instance) {
  for (const TPropInfo* prop : instance->ClassType()->Properties()) {
    if (prop->Getter == nullptr) continue;
    // A property without a setter cannot be assigned when read, but an object behind a read-only
    // class property can still have its own properties filled in.
    if (prop->Setter == nullptr && prop->PropType->Kind != tkClass) continue;
    if (!IsStoredProp(instance, prop)) continue;
    WriteProperty(instance, prop);
  }
  instance->DefineProperties(this);
}

void TWriter::WriteProperty(TPersistent* instance, const TPropInfo* prop) {
  const TTypeInfo* type = prop->PropType;
  switch (type->Kind) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: {
      int64_t value = GetOrdProp(instance, prop);
      // kNoDefault marks a property with no declared default; it is written whatever its value,
      // zero included.
      if (prop->Default != kNoDefault && value == prop->Default) return;
      WritePropName(prop->Name);
      if (type->Kind == tkInteger) {
        // An integer type may have a function that names some of its values; a value it does not
        // know is written as a number.
        TIntToIdent int_to_ident = FindIntToIdent(type);
        String ident;
        if (int_to_ident != nullptr && int_to_ident(static_cast<int32_t>(value), ident)) {
          WriteIdent(ident);
        } else {
          WriteInteger(value);
        }
      } else if (type->Kind == tkEnumeration) {
        WriteIdent(GetEnumName(type, value));
      } else if (type->Kind == tkSet) {
        WriteSet(type, static_cast<uint32_t>(value));
      } else {
        WriteChar(static_cast<char16_t>(value));
      }
      return;
    }
    case tkInt64: {
      int64_t value = GetInt64Prop(instance, prop);
      if (prop->Default != kNoDefault && value == prop->Default) return;
      WritePropName(prop->Name);
      WriteInteger(value);
      return;
    }
    case tkFloat: {
      Extended value = GetFloatProp(instance, prop);
      // Floats do not consult prop->Default. Negative zero also compares equal and is left out,
      // while NaN does not and goes on to raise EWriteError.
      if (value == 0) return;
      WritePropName(prop->Name);
      switch (type->FloatType) {
        case TFloatType::ftSingle:
          WriteSingle(static_cast<float>(value));
          break;
        case TFloatType::ftDouble:
        case TFloatType::ftComp:
          WriteDouble(static_cast<double>(value));
          break;
        case TFloatType::ftExtended:
          WriteFloat(value);
          break;
        case TFloatType::ftCurr:
          WriteCurrency(Currency::FromRaw(rtti_detail::CurrencyRawOf(value)));
          break;
      }
      return;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: {
      String value = GetStrProp(instance, prop);
      if (value.empty()) return;
      WritePropName(prop->Name);
      WriteString(value);
      return;
    }
    case tkVariant: {
      Variant value = GetVariantProp(instance, prop);
      if (VarIsEmpty(value)) return;
      WritePropName(prop->Name);
      WriteVariant(value);
      return;
    }
    case tkMethod: {
      TMethod value = GetMethodProp(instance, prop);
      // Event names are looked up in the current lookup root, which within an inline component is
      // that component.
      if (!value.Assigned() || lookup_root_ == nullptr) return;
      // Only methods published by the root have a name to store.
      String name = lookup_root_->MethodName(value.Code);
      // Checked before the property name is written, so an event that cannot be named is left out
      // rather than left open.
      if (name.empty()) return;
      WritePropName(prop->Name);
      WriteIdent(name);
      return;
    }
    case tkClass:
      WriteClassProperty(instance, prop);
      return;
    default:
      return;
  }
}

void TWriter::WriteClassProperty(TPersistent* instance, const TPropInfo* prop) {
  // Other components are written as references by name, collections as item lists, and the
  // remaining persistent objects in place under a dotted path. Objects that are not TPersistent
  // are left out.
  TObject* value = GetObjectProp(instance, prop);
  if (value == nullptr) return;
  if (IsA(value, TComponent::StaticClass())) {
    auto* component = static_cast<TComponent*>(value);
    if (!component->ComponentStyle().Contains(csSubComponent)) {
      // WriteProperties lets class properties without a setter through, but a reference can only
      // be restored by assigning it.
      if (prop->Setter == nullptr) return;
      String reference = ComponentReference(component);
      if (reference.empty()) return;
      WritePropName(prop->Name);
      WriteIdent(reference);
      return;
    }
    // A subcomponent is written in place, like any other persistent object.
  } else if (IsA(value, TCollection::StaticClass())) {
    WritePropName(prop->Name);
    WriteCollection(static_cast<TCollection*>(value));
    return;
  } else if (!IsA(value, TPersistent::StaticClass())) {
    return;
  }
  // Nothing is written for the object itself, only its properties with the longer prefix. If they
  // are all left out, no trace of it remains. Cutting back to the saved length lets nested objects
  // extend the path in turn.
  size_t saved = prop_path_.size();
  AppendAscii(prop_path_, prop->Name);
  prop_path_.push_back('.');
  WriteProperties(static_cast<TPersistent*>(value));
  prop_path_.resize(saved);
}

// The name by which `component` is found from the lookup root: "Name" for
// the root's own components, "Owner" for the root, "Owner.Name" for others.
String TWriter::ComponentReference(TComponent* component) const {
  if (lookup_root_ == nullptr || component->Owner() == lookup_root_) return component->Name();
  // Comes before the test for an empty name, so a lookup root without a name can still be referred
  // to.
  if (component == lookup_root_) return u"Owner";
  TComponent* owner = component->Owner();
  if (component->Name().empty()) return String();
  // Example: component "Table" owned by "Data" gives "Data.Table". If the owner is missing or has
  // no name, the result is "Table.Owner".
  if (owner != nullptr && !owner->Name().empty()) return owner->Name() + u"." + component->Name();
  return component->Name() + u".Owner";
}

// ---- Components

void TWriter::WriteData(TComponent* instance) {
  StartLine(level_);
  TComponentState state = instance->ComponentState();
  // The inline state wins when a component has both flags.
  out_ += state.Contains(csInline) ? "inline " : state.Contains(csAncestor) ? "inherited " : "object ";
  if (!instance->Name().empty()) {
    AppendAscii(out_, instance->Name());
    out_ += ": ";
  }
  AppendAscii(out_, instance->ClassName());
  std::string saved_path;
  // The component's own property names start without a prefix; the path of the surroundings is
  // restored after its children.
  saved_path.swap(prop_path_);
  contexts_.push_back(Context::Properties);
  ++level_;
  // Names inside an inline component, its own properties included, are
  // written relative to it.
  TComponent* saved_lookup_root = lookup_root_;
  // Also governs references and event names of the children written below, until the saved root is
  // put back.
  if (state.Contains(csInline)) lookup_root_ = instance;
  try {
    WriteProperties(instance);
    // Each child passes through WriteComponent and its WriteState, which normally leads back here
    // one level deeper, so the nesting of the text follows the recursion.
    if (!ignore_children_) instance->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
  } catch (...) {
    lookup_root_ = saved_lookup_root;
    throw;
  }
  lookup_root_ = saved_lookup_root;
  // Lowered before "end" is written, so that it lines up with the header line.
  --level_;
  contexts_.pop_back();
  prop_path_.swap(saved_path);
  StartLine(level_);
  out_ += "end";
}

void TWriter::WriteComponent(TComponent* component) {
  // The flag is set only while WriteState runs and is removed on both ways out, so an exception
  // does not leave the component marked as writing.
  component->state_.Include(csWriting);
  try {
    component->WriteState(this);
  } catch (...) {
    component->state_.Exclude(csWriting);
    throw;
  }
  component->state_.Exclude(csWriting);
}

void TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  // Raised before any state changes, so the writer stays usable after the refusal.
  if (ancestor != nullptr) throw EFilerError("Writing against an ancestor is not supported");
  // Both roots are restored on success and on failure; ComponentReference, event lookup and
  // GetChildren depend on them during the write.
  TComponent* saved_root = root_;
  TComponent* saved_lookup_root = lookup_root_;
  root_ = lookup_root_ = root;
  try {
    WriteComponent(root);
  } catch (...) {
    root_ = saved_root;
    lookup_root_ = saved_lookup_root;
    throw;
  }
  root_ = saved_root;
  lookup_root_ = saved_lookup_root;
  // Ends the last line, since StartLine only puts breaks in front of lines. Without a stream the
  // flush below does nothing and the text stays available to Text.
  out_.push_back('\n');
  FlushBuffer();
}

void TWriter::WriteRootComponent(TComponent* root) { WriteDescendent(root, nullptr); }

// Returns only what is still in the buffer; on a stream writer, text already flushed is not
// included.
String TWriter::Text() const { return Utf8ToString(out_); }

void TWriter::FlushBuffer() {
  if (stream_ == nullptr || out_.empty()) return;
  stream_->WriteBuffer(out_.data(), static_cast<int64_t>(out_.size()));
  // Cleared only after WriteBuffer returns, so the text is kept if the stream throws.
  out_.clear();
  stream_started_ = true;
}

// ---- Convenience

String ComponentToObjectText(TComponent* component) {
  TWriter writer;
  writer.WriteRootComponent(component);
  return writer.Text();
}

void WriteComponentToStream(TStream& stream, TComponent* component) {
  TWriter writer(stream);
  // This call also flushes the remaining text, so nothing is lost when the local writer is
  // destroyed.
  writer.WriteRootComponent(component);
}

}  // namespace platform
