// The XML serializer of report objects.
#include "report/model/xml_serializer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/classes/writer.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "report/model/component.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"
#include "report/model/xml_reader.h"

namespace report {

using namespace platform;

// Turns report objects into XML attribute text and back by walking their property tables. Writing
// goes from WriteRootComponent through WriteItem to AppendObjXML, which puts out the properties
// that differ from an ancestor or a default. Reading goes through ReadItem and XMLToObj to
// SetAttribute; references to other components wait in fixups_ until FixupReferences can look them
// up among the loaded objects. owner_ is where those names are searched, so it must be set before
// fixups run. Single-object string forms share the same core, and the hooks at the end offer it to
// the rest of the engine.
PLATFORM_CLASS_INFO(TqvxXMLSerializer) {}

namespace {

bool IsOrdinalKind(TTypeKind kind) {
  return kind == tkInteger || kind == tkChar || kind == tkEnumeration || kind == tkSet || kind == tkWChar;
}

bool IsStringKind(TTypeKind kind) {
  return kind == tkString || kind == tkLString || kind == tkWString || kind == tkUString;
}

// ` <add><name>="<value>"` in one step: the attribute writers run for every
// property of every object.
void Append(String& text, std::u16string_view add, std::u16string_view name, std::u16string_view value) {
  const size_t at = text.size();
  // The 4 covers the blank, the equals sign and two quotes: "Font.", "Size" and "10" take 5 + 4 +
  // 2 + 4 = 15 characters. The fill below must write exactly that many.
  text.resize(at + add.size() + name.size() + value.size() + 4);
  char16_t* to = text.data() + at;
  *to++ = u' ';
  to = std::copy(add.begin(), add.end(), to);
  to = std::copy(name.begin(), name.end(), to);
  *to++ = u'=';
  *to++ = u'"';
  to = std::copy(value.begin(), value.end(), to);
  *to = u'"';
}

// ` <add><name>="` ... the caller appends the value and the closing quote.
void OpenAttribute(String& text, std::u16string_view add, std::u16string_view name) {
  const size_t at = text.size();
  // One less than in Append, since the closing quote is left to the caller.
  text.resize(at + add.size() + name.size() + 3);
  char16_t* to = text.data() + at;
  *to++ = u' ';
  to = std::copy(add.begin(), add.end(), to);
  to = std::copy(name.begin(), name.end(), to);
  *to++ = u'=';
  *to = u'"';
}

// An integer's decimal text in `buf`; the view is the part written.
std::u16string_view IntText(int64_t value, char16_t (&buf)[24]) {
  // The longest result, the smallest 64-bit value, has 20 characters with its sign, so 24 suffice
  // and the to_chars result needs no check.
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  const auto n = static_cast<size_t>(res.ptr - digits);
  std::copy(digits, digits + n, buf);
  return {buf, n};
}

// GetEnumName's text, widened in `buf` when the name is plain ASCII and
// fits; otherwise through GetEnumName into `spill`.
std::u16string_view EnumText(PTypeInfo type, int64_t value, char16_t (&buf)[64], String& spill) {
  // The range check guards the table index: names are stored from MinValue on, so with MinValue 1
  // the value 3 is entry 2.
  if (type->Kind == tkEnumeration && value >= type->MinValue && value <= type->MaxValue) {
    const std::string_view name = type->EnumNames[value - type->MinValue];
    // Only ASCII can be widened by copying each byte; other names need the conversion GetEnumName
    // does.
    if (name.size() <= std::size(buf) &&
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      std::copy(name.begin(), name.end(), buf);
      return {buf, name.size()};
    }
  }
  spill = GetEnumName(type, value);
  return spill;
}

// A text without its final line break.
String WithoutFinalBreak(String text) {
  // Takes off one break at most, be it CR LF, LF or CR: a text ending in two CR LF pairs keeps the
  // first.
  if (!text.empty() && text.back() == u'\n') text.pop_back();
  if (!text.empty() && text.back() == u'\r') text.pop_back();
  return text;
}

// Sets IsWriting on report objects for the duration of a write.
class WritingFlag {
 public:
  explicit WritingFlag(TqvxComponent* component) : component_(component) {
    if (component_ != nullptr) {
      // The earlier state is kept and put back, so a nested write of the same component does not
      // clear the flag while the outer one still runs.
      was_ = component_->IsWriting();
      component_->SetIsWriting(true);
    }
  }
  ~WritingFlag() {
    if (component_ != nullptr) component_->SetIsWriting(was_);
  }
  WritingFlag(const WritingFlag&) = delete;
  WritingFlag& operator=(const WritingFlag&) = delete;

 private:
  TqvxComponent* component_;
  bool was_ = false;
};

// The defined properties of `obj` in the component text form.
String DefinedProperties(TPersistent* obj) {
  TWriter writer;
  obj->DefineProperties(&writer);
  return writer.Text();
}

// Repairs text whose UTF-8 bytes were each read as an ANSI character: going back to ANSI restores
// the bytes, which are then decoded. In code page 1252, the two characters for bytes C3 A9 become
// one e with an acute accent.
String DecodeUtf8(const String& value) { return Utf8ToString(StringToAnsi(value)); }

// PropValue("Name"), without its search when the text starts with the
// attribute, as written texts do.
String NameAttribute(const TqvxXMLItem& item) {
  const std::u16string_view text(item.Text());
  constexpr std::u16string_view kName = u"Name=\"";
  // WriteItem puts Name first for every item but the root, so the general search is needed only
  // for text laid out in another way.
  if (text.substr(0, kName.size()) != kName) return item.PropValue(u"Name");
  const std::u16string_view rest = text.substr(kName.size());
  return qvxXMLUnescape(rest.substr(0, rest.find(u'"')));
}

// "-?digit{1,max_digits}": the value as StrToInt reads it.
bool PlainDecimal(std::u16string_view text, size_t max_digits, int64_t& value) {
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) text.remove_prefix(1);
  // The digit limit keeps the sum below from overflowing: the callers' 18 digits stay under the
  // 64-bit maximum of about 9.2e18. A lone "-" is empty by now and is refused.
  if (text.empty() || text.size() > max_digits) return false;
  int64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
  }
  value = negative ? -v : v;
  return true;
}

// False for text the integer syntax (blanks, sign, "$", "x", "0x", digits)
// cannot start.
bool MayBeInteger(std::u16string_view text) {
  // A cheap filter before the full conversion: an enumeration name such as "taLeft" is turned away
  // on its first letter. Passing it does not mean the text is a number.
  if (text.empty()) return false;
  const char16_t c = text[0];
  return c == u' ' || c == u'+' || c == u'-' || c == u'$' || c == u'x' || c == u'X' || (c >= u'0' && c <= u'9');
}

}  // namespace

TqvxXMLSerializer::TqvxXMLSerializer(TStream* stream) : errors_(std::make_unique<TStringList>()), stream_(stream) {
  // Sorting goes with dupIgnore, which drops repeats in a sorted list: a class missing for a
  // hundred objects is reported once.
  errors_->SetSorted(true);
  errors_->SetDuplicates(dupIgnore);
}

TqvxXMLSerializer::~TqvxXMLSerializer() = default;

// A result that is not empty starts with the blank every attribute opens with; a caller that wants
// none must cut it, as HookPersistentToXML does.
String TqvxXMLSerializer::ObjToXML(TPersistent* obj, const String& add, TPersistent* ancestor) {
  String result;
  AppendObjXML(result, obj, add, ancestor);
  return result;
}

// Appends stored properties, then memo text, then PropData. It calls itself for sub-objects with
// `add` grown to a path such as "Font.", and each level compares with the matching part of the
// ancestor. A null object adds nothing.
void TqvxXMLSerializer::AppendObjXML(String& result, TPersistent* obj, std::u16string_view add,
                                     TPersistent* ancestor) {
  if (obj == nullptr) return;
  // Each object cast once: fonts, frames and the like are written for every
  // object of a layout, and a failing cast walks their whole class chain.
  auto* component = platform::ClassCast<TqvxComponent>(obj);
  // The lookup goes by component name and may leave `ancestor` null, in which case the object is
  // compared with its defaults instead. An ancestor passed in by the caller takes precedence.
  if (ancestor == nullptr && OnGetAncestor && component != nullptr) OnGetAncestor(component->Name(), ancestor);
  WritingFlag obj_flag(component);
  WritingFlag ancestor_flag(platform::ClassCast<TqvxComponent>(ancestor));

  for (PPropInfo prop : GetPropInfos(obj->ClassType())) {
    if (prop->Getter == nullptr || !IsStoredProp(obj, prop)) continue;
    const TTypeKind kind = prop->PropType->Kind;
    PPropInfo anc_prop = ancestor != nullptr ? GetPropInfo(ancestor, prop->Name) : nullptr;
    // A property of the same name but another kind cannot be compared, so it counts as having no
    // ancestor.
    if (anc_prop != nullptr && anc_prop->PropType->Kind != kind) anc_prop = nullptr;
    const bool with_ancestor = anc_prop != nullptr;

    if (IsOrdinalKind(kind) || kind == tkInt64) {
      const int64_t value = GetOrdProp(obj, prop);
      bool write = serialize_default_values_;
      if (!write) {
        // With an ancestor the default plays no part. If the ancestor holds 5, a 0 is written even
        // when 0 is the default, because a load over the inherited object would otherwise keep the
        // 5.
        write = with_ancestor ? value != GetOrdProp(ancestor, anc_prop)
                              : prop->Default == kNoDefault || value != prop->Default;
      }
      if (write) {
        char16_t int_buf[24];
        char16_t enum_buf[64];
        String spill;
        Append(result, add, prop->Name,
               kind == tkEnumeration ? EnumText(prop->PropType, value, enum_buf, spill) : IntText(value, int_buf));
      }
    } else if (kind == tkFloat) {
      const Extended value = GetFloatProp(obj, prop);
      // Floats have no default to compare with, so without an ancestor they are written even at
      // zero. Against an ancestor, a difference below one millionth counts as equal.
      const bool write = serialize_default_values_ || !with_ancestor ||
                         std::fabs(static_cast<double>(value - GetFloatProp(ancestor, anc_prop))) >= 0.000001;
      if (write) Append(result, add, prop->Name, FloatToStr(value));
    } else if (IsStringKind(kind)) {
      const String value = GetStrProp(obj, prop);
      // An empty string is left out when there is no ancestor, but written over one that has text,
      // so that loading clears it.
      const bool write = serialize_default_values_ ||
                         (with_ancestor ? value != GetStrProp(ancestor, anc_prop) : !value.empty());
      if (write) {
        OpenAttribute(result, add, prop->Name);
        qvxAppendXMLEscaped(result, value);
        result += u'"';
      }
    } else if (kind == tkVariant) {
      const Variant value = GetVariantProp(obj, prop);
      bool write = serialize_default_values_ || !with_ancestor;
      // Variants are compared by their XML text, so two values that would be written alike count
      // as equal.
      if (!write) write = qvxVariantToXMLText(value) != qvxVariantToXMLText(GetVariantProp(ancestor, anc_prop));
      if (write) Append(result, add, prop->Name, qvxVariantToXMLText(value));
    } else if (kind == tkClass) {
      TObject* value = GetObjectProp(obj, prop);
      TObject* anc_value = with_ancestor ? GetObjectProp(ancestor, anc_prop) : nullptr;
      TClass prop_class = GetObjectPropClass(prop);
      // The declared class decides, not the value, which may be null. Components are written as a
      // reference by name; their own properties are not nested here.
      if (prop_class != nullptr && prop_class->InheritsFrom(TComponent::StaticClass())) {
        auto* ref = platform::ClassCast<TComponent>(value);
        auto* anc_ref = platform::ClassCast<TComponent>(anc_value);
        bool write = ref != nullptr;
        if (with_ancestor) {
          // The first test also guards the second: once it finds both null or both set, a `ref`
          // that is not null means `anc_ref` is not null either. Names match without regard to
          // case.
          write = (ref == nullptr) != (anc_ref == nullptr) ||
                  (ref != nullptr && !SameText(ref->Name(), anc_ref->Name()));
        }
        if (write) {
          // "nil" arises only when the ancestor has a reference and this object has none.
          // SetAttribute reads it as an order to clear the property.
          Append(result, add, prop->Name,
                 ref == nullptr ? String(u"nil")
                                : qvxComponentRefText(platform::ClassCast<TqvxComponent>(owner_), ref));
        }
      } else if (auto* list = platform::ClassCast<TStrings>(value)) {
        // This must come before the plain list branch, as these lists also pass the TStrings cast;
        // they get no ".Text" attribute here.
        if (platform::ClassCast<TqvxWideStrings>(list) != nullptr) continue;
        auto* anc_list = platform::ClassCast<TStrings>(anc_value);
        if (anc_list == nullptr || anc_list->Text() != list->Text()) {
          result += u' ';
          result.append(add);
          result.append(prop->Name);
          result.append(u".Text=\"");
          qvxAppendXMLEscaped(result, WithoutFinalBreak(list->Text()));
          result += u'"';
        }
      } else if (auto* sub = platform::ClassCast<TPersistent>(value)) {
        // "<add><name>." names the sub-object's attributes.
        char16_t buf[128];
        String spill;
        std::u16string_view sub_add;
        // Strictly less leaves room for the dot: lengths adding up to 127 fill all 128 places.
        // Longer prefixes go to `spill`; both live until the nested call returns.
        if (add.size() + prop->Name.size() < std::size(buf)) {
          char16_t* end = std::copy(prop->Name.begin(), prop->Name.end(), std::copy(add.begin(), add.end(), buf));
          *end++ = u'.';
          sub_add = std::u16string_view(buf, static_cast<size_t>(end - buf));
        } else {
          spill.append(add);
          spill.append(prop->Name);
          spill += u'.';
          sub_add = spill;
        }
        AppendObjXML(result, sub, sub_add, platform::ClassCast<TPersistent>(anc_value));
      }
    }
  }

  if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(component)) {
    auto* anc_memo = platform::ClassCast<TqvxCustomMemoView>(ancestor);
    const String text = memo->Text();
    if (anc_memo == nullptr || anc_memo->Text() != text) {
      OpenAttribute(result, {}, u"Text");
      qvxAppendXMLEscaped(result, WithoutFinalBreak(text));
      result += u'"';
    }
  }

  // Data outside the property table is taken as text and stored as hex of its UTF-8 bytes, so no
  // character in it needs escaping. ReadPropData undoes the steps in reverse. The whole block is
  // compared and written, not its single entries.
  const String defined = DefinedProperties(obj);
  if (!defined.empty()) {
    bool write = true;
    if (ancestor != nullptr) write = DefinedProperties(ancestor) != defined;
    if (write) {
      TMemoryStream bytes;
      const std::string utf8 = StringToUtf8(defined);
      bytes.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
      Append(result, add, u"PropData", qvxStreamToHex(bytes));
    }
  }
}

void TqvxXMLSerializer::ReadPropData(const String& hex, TPersistent* obj) {
  TMemoryStream bytes;
  qvxHexToStream(hex, bytes);
  const std::string utf8(static_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size()));
  const String text = Utf8ToString(utf8);
  if (Trim(text).empty()) return;
  TReader reader(text);
  // Until the text is exhausted or the reader raises: either ends PropData.
  try {
    // The counter bounds the loop at one read more than the text has characters, so a reader that
    // neither advances nor raises cannot hang the load.
    for (size_t guard = 0; guard <= text.size(); ++guard) reader.ReadProperty(obj);
  } catch (const Exception&) {
  }
}

// Applies one attribute: it finds the target object, tries the special names, then sets the
// property by kind. `value` is still escaped; text branches unescape it. Conversion errors are
// thrown, and XMLToObj records them.
void TqvxXMLSerializer::SetAttribute(TPersistent* obj, std::u16string_view name, std::u16string_view value) {
  // Walk the dotted name through object-valued properties.
  TPersistent* target = obj;
  std::u16string_view last = name;
  // For "Font.Size" the first pass moves the target to the Font object and leaves "Size". If a
  // step cannot be followed, the rest keeps its dot and is looked up as one name.
  for (size_t dot; (dot = last.find(u'.')) != std::u16string_view::npos;) {
    PPropInfo prop = GetPropInfo(target, last.substr(0, dot));
    if (prop == nullptr || prop->PropType->Kind != tkClass) break;
    auto* sub = platform::ClassCast<TPersistent>(GetObjectProp(target, prop));
    if (sub == nullptr) break;
    target = sub;
    last.remove_prefix(dot + 1);
  }

  // Each cast only where a name needs it: a layout sets hundreds of
  // thousands of attributes.
  auto* component = last.size() == 1 ? platform::ClassCast<TqvxComponent>(target) : nullptr;
  // One-letter names are short forms for components. A letter not handled here goes on to the
  // ordinary property lookup.
  if (component != nullptr) {
    switch (last[0]) {
      case u'l': component->SetLeft(qvxTextToFloat(value)); return;
      case u't': component->SetTop(qvxTextToFloat(value)); return;
      case u'w': component->SetWidth(qvxTextToFloat(value)); return;
      case u'h': component->SetHeight(qvxTextToFloat(value)); return;
      case u'x':
        if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(component)) memo->SetText(qvxXMLUnescape(value));
        return;
      case u'u':
        if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(component)) {
          const String text = qvxXMLUnescape(value);
          memo->SetText(old_format_ ? DecodeUtf8(text) : text);
        }
        return;
      default: break;
    }
  }
  // The dotted walk may have ended at a string list, as with "Lines.Text", so the list is tried
  // before the memo.
  if (last == u"Text") {
    if (auto* list = platform::ClassCast<TStrings>(target)) {
      list->SetText(qvxXMLUnescape(value));
      return;
    }
    if (auto* memo = platform::ClassCast<TqvxCustomMemoView>(target)) {
      const String text = qvxXMLUnescape(value);
      memo->SetText(old_format_ ? DecodeUtf8(text) : text);
      return;
    }
  }
  if (last == u"PropData") {
    ReadPropData(String(value), target);
    return;
  }
  // A report's name is not taken from the text, so the object being loaded keeps its own.
  if (last == u"Name" && platform::ClassCast<TqvxReport>(target) != nullptr) return;

  // A name with no writable property is passed over without an entry in errors_.
  PPropInfo prop = GetPropInfo(target, last);
  if (prop == nullptr || !IsWritableProp(prop)) {
    if (prop != nullptr && prop->PropType->Kind == tkClass) {
      // A read-only list property still takes "Prop.Text" through its object.
    }
    return;
  }
  const TTypeKind kind = prop->PropType->Kind;
  int64_t number = 0;
  if (kind == tkInteger || kind == tkChar || kind == tkSet || kind == tkWChar) {
    // Up to 9 digits always fit 32 bits, so the quick path needs no range check. Longer numbers
    // and other notations go to StrToInt.
    SetOrdProp(target, prop, PlainDecimal(value, 9, number) ? number : StrToInt(String(value)));
  } else if (kind == tkInt64) {
    SetOrdProp(target, prop, PlainDecimal(value, 18, number) ? number : StrToInt64(String(value)));
  } else if (kind == tkEnumeration) {
    // An enumeration may be given by number or by name. Text that only looks like a number at its
    // start fails the conversion and is then tried as a name.
    if (PlainDecimal(value, 18, number) || (MayBeInteger(value) && TryStrToInt64(String(value), number))) {
      SetOrdProp(target, prop, number);
    } else {
      const int64_t ordinal = GetEnumValue(prop->PropType, value);
      if (ordinal < 0) {
        throw EConvertError(u"Invalid property value " + String(last) + u"=\"" + String(value) + u"\"");
      }
      SetOrdProp(target, prop, ordinal);
    }
  } else if (kind == tkFloat) {
    SetFloatProp(target, prop, qvxTextToFloat(value));
  } else if (IsStringKind(kind)) {
    SetStrProp(target, prop, qvxXMLUnescape(value));
  } else if (kind == tkVariant) {
    SetVariantProp(target, prop, Variant(qvxXMLUnescape(value)));
  } else if (kind == tkClass) {
    if (value == u"nil") {
      SetObjectProp(target, prop, nullptr);  // cleared against an ancestor
    } else {
      // The component named may not have been read yet, so the reference waits for
      // FixupReferences. The name is copied because `value` only views the caller's text, and the
      // target object must live until then.
      fixups_.push_back({target, prop, String(value)});
    }
  }
}

// Splits the text into name="value" pairs and sets them in order, except those the component wants
// last. The views point into `s`, which must stay unchanged until the held ones are set.
void TqvxXMLSerializer::XMLToObj(const String& s, TPersistent* obj) {
  auto* component = platform::ClassCast<TqvxComponent>(obj);
  const std::span<const std::u16string_view> read_last =
      component != nullptr ? component->AttributesReadLast() : std::span<const std::u16string_view>();
  // (place in read_last, name, value) of the attributes held back.
  std::vector<std::tuple<size_t, std::u16string_view, std::u16string_view>> held;
  auto set = [&](std::u16string_view name, std::u16string_view value) {
    // Errors are caught per attribute, so one bad value is recorded and the others are still
    // applied.
    try {
      SetAttribute(obj, name, value);
    } catch (const Exception& e) {
      errors_->Add(e.Message());
    }
  };
  const std::u16string_view text(s);
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    while (pos < n && text[pos] == u' ') ++pos;
    const size_t eq = text.find(u'=', pos);
    // Text that no longer forms a complete pair ends the scan; the pairs before it stay applied.
    if (eq == std::u16string_view::npos) break;
    std::u16string_view name = text.substr(pos, eq - pos);
    while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
    if (name.empty()) break;
    const size_t open = text.find(u'"', eq + 1);
    if (open == std::u16string_view::npos) break;
    // The first quote after the opening one closes the value, which is why writers must escape
    // quotes inside it.
    const size_t close = text.find(u'"', open + 1);
    if (close == std::u16string_view::npos) break;
    const std::u16string_view value = text.substr(open + 1, close - open - 1);
    pos = close + 1;
    const auto later = std::find_if(read_last.begin(), read_last.end(), [name](std::u16string_view held_name) {
      // Comparing lengths first spares building two strings for nearly every attribute.
      return held_name.size() == name.size() && SameText(String(held_name), String(name));
    });
    if (later != read_last.end()) {
      held.emplace_back(static_cast<size_t>(later - read_last.begin()), name, value);
    } else {
      set(name, value);
    }
  }
  // Held attributes follow the component's list, not the text: with a list of A, B and the text B,
  // A, C, the order is C, A, B. The stable sort keeps repeats of one name in text order, so the
  // last still wins.
  std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  for (const auto& [place, name, value] : held) set(name, value);
}

// Resolves the queued references once their targets can exist. A name that is not found, or a
// missing owner, leaves the property as it is and records no error.
void TqvxXMLSerializer::FixupReferences() {
  auto* owner = platform::ClassCast<TqvxComponent>(owner_);
  for (const TqvxFixupItem& fixup : fixups_) {
    TComponent* found = nullptr;
    if (owner != nullptr) {
      found = owner->FindObject(fixup.value);
      if (found == nullptr) {
        try {
          found = qvxFindComponentByName(owner, fixup.value);
        } catch (const Exception&) {
          found = nullptr;
        }
      }
    }
    if (found == nullptr) continue;
    TClass wanted = GetObjectPropClass(fixup.prop);
    // A component found by name may be of an unrelated class, and it must not be put in a property
    // declared for another.
    if (wanted != nullptr && !found->InheritsFrom(wanted)) continue;
    try {
      SetObjectProp(fixup.obj, fixup.prop, found);
    } catch (const Exception& e) {
      errors_->Add(e.Message());
    }
  }
  // The entries hold plain object pointers, so they must not remain for a later read.
  fixups_.clear();
}

// Appends to what the list already holds. It must be called while entries are still pending, as
// FixupReferences empties them.
void TqvxXMLSerializer::CopyFixupList(std::vector<TqvxFixupItem>& list) const {
  list.insert(list.end(), fixups_.begin(), fixups_.end());
}

void TqvxXMLSerializer::WriteItem(TqvxComponent* obj, TqvxXMLItem* item, bool save_children, bool streaming,
                                  bool is_root) {
  // "inherited" carries no class, so ReadItem can only apply it to an object that already exists.
  // A streaming write names the class, which lets the reader create the object.
  item->SetName(obj->IsAncestor() && !streaming ? String(u"inherited") : obj->ClassName());
  // Built in one buffer kept across the items, then copied at its size.
  String& text = scratch_;
  text.clear();
  if (!is_root) {
    text.append(u"Name=\"");
    qvxAppendXMLEscaped(text, obj->Name());
    text += u'"';
  }
  AppendObjXML(text, obj, {}, nullptr);
  // Only a root's text can start with the blank of its first attribute; the others start with
  // Name.
  const size_t skip = !text.empty() && text[0] == u' ' ? 1 : 0;
  item->SetText(String(std::u16string_view(text).substr(skip)));
  if (!save_children) return;
  for (int i = 0; i < obj->ObjectCount(); ++i) {
    // The shared scratch_ can be reused by the children because this item's text has already been
    // copied into it by SetText.
    WriteItem(obj->ObjectAt(i), item->Add(), true, streaming, false);
  }
}

void TqvxXMLSerializer::WriteRootComponent(TqvxComponent* root, bool save_children, TqvxXMLItem* item,
                                           bool streaming) {
  // Without an owner set beforehand, references are written relative to the root itself.
  if (owner_ == nullptr) owner_ = root;
  // With an item given, the tree is built there and the stream is not touched.
  if (item != nullptr) {
    WriteItem(root, item, save_children, streaming, true);
    return;
  }
  TqvxXMLDocument doc;
  doc.SetAutoIndent(true);
  WriteItem(root, doc.Root(), save_children, streaming, true);
  doc.SaveToStream(stream_);
}

// Applies the item's attributes, then finds or creates each child and descends. `read` collects
// the objects parents first and keeps them marked as loading until ReadRootComponent ends the
// load.
void TqvxXMLSerializer::ReadItem(TqvxXMLItem* item, TqvxComponent* obj, std::vector<TqvxComponent*>& read) {
  obj->SetIsLoading(true);
  read.push_back(obj);
  XMLToObj(item->Text(), obj);
  auto* owner = platform::ClassCast<TqvxComponent>(owner_);
  for (int i = 0; i < item->Count(); ++i) {
    TqvxXMLItem* child_item = item->ItemAt(i);
    const bool inherited = SameText(child_item->Name(), u"inherited");
    TClass c = nullptr;
    if (!inherited) {
      c = GetClass(child_item->Name());
      // The class must be registered, derive from TqvxComponent and be built with an owner, as
      // CreateComponent is given one below. Otherwise the child and all under it are skipped with
      // an error.
      if (c == nullptr || !c->InheritsFrom(TqvxComponent::StaticClass()) ||
          c->Factory() != TClassFactory::Owner) {
        errors_->Add(qvxSharedResources().Get(u"xrCantFindClass") + u" " + child_item->Name());
        continue;
      }
    }
    const String name = NameAttribute(*child_item);
    // An object already in the owner is updated in place, which is how changes are applied over
    // inherited objects; only a name not found leads to a new one.
    TqvxComponent* child = owner != nullptr && !name.empty() ? owner->FindObject(name) : nullptr;
    if (child == nullptr) {
      // With no class to create from, `c` is null here, so the item has to be skipped.
      if (inherited) continue;
      try {
        child = static_cast<TqvxComponent*>(CreateComponent(c, obj));
      } catch (const Exception& e) {
        errors_->Add(e.Message());
        continue;
      }
    }
    ReadItem(child_item, child, read);
  }
}

// Loads into an existing root, from the given item or from the stream. The item's class need only
// be registered or "inherited"; it is not compared with the root's own class.
void TqvxXMLSerializer::ReadRootComponent(TqvxComponent* root, TqvxXMLItem* item) {
  if (owner_ == nullptr) owner_ = root;
  // Declared outside the branch because `item` points into the document until ReadItem is done.
  std::unique_ptr<TqvxXMLDocument> doc;
  if (item == nullptr) {
    doc = std::make_unique<TqvxXMLDocument>();
    doc->LoadFromStream(stream_);
    old_format_ = doc->OldVersion();
    item = doc->Root();
  }
  std::vector<TqvxComponent*> read;
  if (!SameText(item->Name(), u"inherited") && GetClass(item->Name()) == nullptr) {
    errors_->Add(qvxSharedResources().Get(u"xrCantFindClass") + u" " + item->Name());
  } else {
    ReadItem(item, root, read);
  }
  FixupReferences();
  // Loaded runs after the fixups, so an object sees its references in place. Parents come first,
  // so their children are still marked as loading at that time. A report only has its flag
  // cleared.
  for (TqvxComponent* obj : read) {
    obj->SetIsLoading(false);
    if (platform::ClassCast<TqvxReport>(obj) == nullptr) obj->Loaded();
  }
}

String TqvxXMLSerializer::WriteComponentStr(TqvxComponent* c) {
  // Objects come one by one, each with a serializer of its own: the buffer
  // that spares the text its regrowth is kept per thread.
  thread_local String scratch;
  scratch.clear();
  scratch += c->ClassName();
  // The buffer is shared by all calls on the thread, so nothing reached from here may call
  // WriteComponentStr again before the copy is returned.
  AppendObjXML(scratch, c, {}, nullptr);
  return scratch;
}

// Reads the form WriteComponentStr makes: a class name, a blank, then attributes. Blank text gives
// null, and a class name alone gives an object with its initial values.
TqvxComponent* TqvxXMLSerializer::ReadComponentStr(TqvxComponent* root, const String& s, bool dont_fixup) {
  owner_ = root;
  const String text = Trim(s);
  if (text.empty()) return nullptr;
  const size_t blank = text.find(u' ');
  const String class_name = text.substr(0, blank);
  TClass c = FindClass(class_name);
  auto* obj = platform::ClassCast<TqvxComponent>(CreateComponent(c, root));
  if (obj == nullptr) throw EInvalidOperation(u"Cannot create an object of class " + class_name);
  obj->SetIsLoading(true);
  struct Finish {
    TqvxXMLSerializer* self;
    TqvxComponent* obj;
    bool dont_fixup;
    // As a destructor this also runs when reading the attributes throws, so the object never stays
    // marked as loading. With `dont_fixup` the pending references are dropped unresolved.
    ~Finish() {
      if (dont_fixup) {
        self->fixups_.clear();
      } else {
        self->FixupReferences();
      }
      obj->SetIsLoading(false);
      if (platform::ClassCast<TqvxReport>(obj) == nullptr) obj->Loaded();
    }
  } finish{this, obj, dont_fixup};
  // Comes after `finish` is set up, so the references queued here are dealt with on every way out.
  if (blank != String::npos) XMLToObj(text.substr(blank + 1), obj);
  return obj;
}

void TqvxXMLSerializer::WriteComponent(TqvxComponent* c) {
  // The component is written as one element with no header and no children, which is why
  // ReadComponent calls ReadRootItem without ReadHeader.
  const std::string utf8 = "<" + StringToUtf8(WriteComponentStr(c)) + "/>";
  stream_->WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
}

TqvxComponent* TqvxXMLSerializer::ReadComponent(TqvxComponent* root) {
  TqvxXMLReader reader(stream_);
  TqvxXMLItem item;
  reader.ReadRootItem(&item, false);
  // Joins name and text back into the string form; if there are no attributes, the trailing blank
  // is trimmed there. The reader's destructor then leaves the stream just after the element, ready
  // for the next one.
  return ReadComponentStr(root, item.Name() + u" " + item.Text(), false);
}

// References are looked up only if `root` is a TqvxComponent; with null or another class they are
// dropped and the other attributes still apply.
void TqvxXMLSerializer::ReadPersistentStr(TComponent* root, TPersistent* obj, const String& s) {
  owner_ = root;
  XMLToObj(s, obj);
  FixupReferences();
}

namespace {

void HookSave(TqvxComponent* component, TStream& stream, bool save_children, bool save_default_values,
              bool streaming) {
  TqvxXMLSerializer serializer(&stream);
  serializer.SetSerializeDefaultValues(save_default_values);
  auto* report = platform::ClassCast<TqvxReport>(component);
  if (report != nullptr && report->ParentReportObject() != nullptr) {
    // Inherited objects are written as their differences from the parent.
    serializer.OnGetAncestor = [report](const String& name, TPersistent*& ancestor) {
      TqvxReport* parent = report->ParentReportObject();
      ancestor = name == report->Name() ? static_cast<TPersistent*>(parent) : parent->FindObject(name);
    };
  }
  serializer.WriteRootComponent(component, save_children, nullptr, streaming);
}

void HookLoad(TqvxComponent* component, TStream& stream) {
  TqvxXMLSerializer serializer(&stream);
  serializer.ReadRootComponent(component);
  // Errors that did not stop the load are handed to the report, since the serializer and its list
  // end with this call.
  if (TqvxReport* report = component->Report()) report->Errors()->AddStrings(*serializer.Errors());
}

String HookObjToXML(TqvxComponent* component) {
  // No stream is needed: the string methods used here and in the next two hooks do not touch it.
  TqvxXMLSerializer serializer(nullptr);
  serializer.SetOwner(component->Report());
  return u"<" + serializer.WriteComponentStr(component) + u"/>";
}

String HookPersistentToXML(TPersistent* item, TqvxReport* report) {
  TqvxXMLSerializer serializer(nullptr);
  serializer.SetOwner(report);
  String text = serializer.ObjToXML(item);
  if (!text.empty() && text[0] == u' ') text.erase(0, 1);
  return text;
}

void HookXMLToPersistent(const String& text, TPersistent* item, TqvxReport* report) {
  TqvxXMLSerializer serializer(nullptr);
  serializer.ReadPersistentStr(report, item, text);
  if (report != nullptr) report->Errors()->AddStrings(*serializer.Errors());
}

}  // namespace

// Must run before the engine saves or loads through these hooks. Each hook makes a serializer of
// its own, so no owner, error or pending reference carries over between calls.
void InstallXMLSerializer() {
  TqvxSerializerHooks hooks;
  hooks.Save = &HookSave;
  hooks.Load = &HookLoad;
  hooks.ObjToXML = &HookObjToXML;
  hooks.PersistentToXML = &HookPersistentToXML;
  hooks.XMLToPersistent = &HookXMLToPersistent;
  qvxSetSerializerHooks(hooks);
}

}  // namespace report
