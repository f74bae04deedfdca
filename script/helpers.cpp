// Member helpers and host-class descriptions: array elements, string
// characters, published and handler-backed properties, host routine calls
// with their parameter conventions, components, events and automation
// members.
#include "script/helpers.h"

#include "platform/classes/component.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysstr.h"
#include "script/events.h"
#include "script/messages.h"
#include "script/scope_exit.h"
#include "script/script.h"
#include "script/tools.h"

namespace script {

using platform::VarIsNull;

// --- TqsArrayHelper

TqsArrayHelper::TqsArrayHelper(const String& name, int dim_count, TqsVarType typ, const String& type_name)
    : TqsCustomHelper(name, typ, type_name) {
  // A count of -1 makes three index parameters, the largest number Indices accepts, so one helper
  // can serve arrays of one to three dimensions.
  if (dim_count == -1) {
    Add(std::make_unique<TqsParamItem>(String(), fvtInt, String(), false, false));
    Add(std::make_unique<TqsParamItem>(String(), fvtInt, String(), true, false));
    Add(std::make_unique<TqsParamItem>(String(), fvtInt, String(), true, false));
  } else {
    for (int i = 0; i < dim_count; ++i) Add(std::make_unique<TqsParamItem>(String(), fvtInt, String(), false, false));
  }
}

// Converts as many of the given indexes as the array has dimensions and ignores the rest: for a
// two-dimensional array and three values, the third is unused. On false the contents of index are
// not set, so callers must not read them.
bool TqsArrayHelper::Indices(const Variant& array, std::span<const Variant> given, int (&index)[3], int& dims) {
  dims = platform::VarArrayDimCount(array);
  if (dims < 1 || dims > 3 || static_cast<size_t>(dims) > given.size()) return false;
  for (int i = 0; i < dims; ++i) index[i] = given[static_cast<size_t>(i)].AsInteger();
  return true;
}

Variant TqsArrayHelper::Element(const Variant& array, std::span<const Variant> index) {
  int at[3];
  int dims;
  // An array with an unsupported number of dimensions, a value that is not an array, or too few
  // indexes reads as Null.
  if (!Indices(array, index, at, dims)) return Variant::Null();
  return platform::VarArrayGet(array, std::span<const int>(at, static_cast<size_t>(dims)));
}

void TqsArrayHelper::SetElement(Variant& array, std::span<const Variant> index, const Variant& value) {
  int at[3];
  int dims;
  // The same mismatch on writing leaves the array untouched and raises nothing.
  if (!Indices(array, index, at, dims)) return;
  platform::VarArrayPut(array, value, std::span<const int>(at, static_cast<size_t>(dims)));
}

// Gathers the values already stored in the parameters. The returned span points into values_, so
// it holds only until the next call on this helper refills that vector.
std::span<const Variant> TqsArrayHelper::ParamValues() {
  values_.resize(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) values_[static_cast<size_t>(i)] = Params(i)->StoredValue();
  return values_;
}

Variant TqsArrayHelper::GetValue() {
  const Variant* array = &parent_value_;
  // Reads the array in place when the parent variable holds one. A string variable, or a parent
  // without a reference, is read through parent_value_ instead.
  if (parent_ref_ != nullptr && dynamic_cast<TqsStringVariable*>(parent_ref_) == nullptr &&
      platform::VarIsArray(*parent_ref_->PValue())) {
    array = parent_ref_->PValue();
  }
  return Element(*array, ParamValues());
}

void TqsArrayHelper::SetValue(const Variant& value) {
  if (parent_ref_ == nullptr) return;
  // Writes into the variable's own storage; changing parent_value_ would not reach the variable.
  // Without a reference there is nowhere to store, hence the return above.
  SetElement(*parent_ref_->PValue(), ParamValues(), value);
}

// --- TqsStringHelper

TqsStringHelper::TqsStringHelper() : TqsCustomHelper(u"__StringHelper", fvtChar, String()) {
  Add(std::make_unique<TqsParamItem>(String(), fvtInt, String(), false, false));
}

Variant TqsStringHelper::GetValue() {
  String text = platform::VarToStr(parent_value_);
  int i = Params(0)->GetValue().AsInteger();
  // Script strings count from 1: in 'abc' index 2 reads text[1], 'b', while 0 and 4 raise the
  // error. An empty string has no valid index.
  if (i < 1 || i > static_cast<int>(text.size())) throw platform::ERangeError("Range check error");
  return Variant(String(1, text[static_cast<size_t>(i - 1)]));
}

void TqsStringHelper::SetValue(const Variant& value) {
  String text = platform::VarToStr(parent_value_);
  int i = Params(0)->GetValue().AsInteger();
  if (i < 1 || i > static_cast<int>(text.size())) throw platform::ERangeError("Range check error");
  String v = platform::VarToStr(value);
  // Replaces exactly one character, so the length never changes: only the first character of a
  // longer value is used, and an empty value stores #0.
  text[static_cast<size_t>(i - 1)] = v.empty() ? u'\0' : v[0];
  // The whole changed text is assigned back to the variable; with no reference the change is
  // dropped.
  if (parent_ref_ != nullptr) parent_ref_->SetValue(Variant(text));
}

// --- TqsPropertyHelper

Variant TqsPropertyHelper::GetValue() {
  // Null remains the result when a published property has no instance, is not found by name, or is
  // of a kind not handled below.
  Variant result = Variant::Null();
  TObject* instance = qsObjectOf(parent_value_);
  if (is_published_) {
    if (instance != nullptr) {
      if (platform::PPropInfo prop = platform::GetPropInfo(instance, name_)) {
        switch (prop->PropType->Kind) {
          case platform::tkInteger:
          case platform::tkEnumeration:
          case platform::tkSet:
          case platform::tkClass:
            // Enumerations, sets and object references all travel as their ordinal value, so the
            // third element of an enumeration reads as 2.
            result = Variant(static_cast<int>(platform::GetOrdProp(instance, prop)));
            break;
          case platform::tkInt64:
            result = Variant(static_cast<long long>(platform::GetInt64Prop(instance, prop)));
            break;
          case platform::tkChar:
          case platform::tkWChar:
            result = Variant(String(1, static_cast<char16_t>(platform::GetOrdProp(instance, prop))));
            break;
          case platform::tkFloat:
            result = Variant(static_cast<double>(platform::GetFloatProp(instance, prop)));
            break;
          case platform::tkString:
          case platform::tkLString:
          case platform::tkWString:
          case platform::tkUString:
            result = Variant(platform::GetStrProp(instance, prop));
            break;
          case platform::tkVariant:
            // Variant properties have no typed accessor here; the getter itself fills the result.
            prop->Getter(instance, prop, &result);
            break;
          default:
            break;
        }
      }
    }
  } else if (OnGetValue) {
    // Handlers receive the upper-case name, whereas the published lookup uses the name as
    // declared. They are called even when instance is nullptr, so a handler must be prepared for
    // that.
    result = OnGetValue(instance, class_ref_, uppercase_name_);
  } else if (OnGetValueNew) {
    result = OnGetValueNew(instance, class_ref_, uppercase_name_, this);
  }
  // Turns an ordinal or handler result into a real Boolean: 1 gives True, 0 and Null give False.
  // Null is tested first so that it is never compared with 0.
  if (typ_ == fvtBool) result = Variant(!VarIsNull(result) && result != Variant(0));
  return result;
}

void TqsPropertyHelper::SetValue(const Variant& value) {
  // Assigning to a read-only property is ignored without an error.
  if (is_read_only_) return;
  TObject* instance = qsObjectOf(parent_value_);
  if (is_published_) {
    if (instance == nullptr) return;
    platform::PPropInfo prop = platform::GetPropInfo(instance, name_);
    if (prop == nullptr) return;
    switch (prop->PropType->Kind) {
      case platform::tkInteger:
      case platform::tkEnumeration:
      case platform::tkSet:
      case platform::tkClass:
        if (typ_ == fvtBool) {
          // Stores exactly 1 or 0, not whatever integer the Variant would convert to.
          platform::SetOrdProp(instance, prop, value == Variant(true) ? 1 : 0);
        } else {
          platform::SetOrdProp(instance, prop, value.AsInteger());
        }
        break;
      case platform::tkInt64:
        platform::SetInt64Prop(instance, prop, value.AsInt64());
        break;
      case platform::tkChar:
      case platform::tkWChar: {
        String s = platform::VarToStr(value);
        // Only the first character counts; an empty text writes character 0.
        platform::SetOrdProp(instance, prop, s.empty() ? 0 : s[0]);
        break;
      }
      case platform::tkFloat:
        platform::SetFloatProp(instance, prop, value.AsDouble());
        break;
      case platform::tkString:
      case platform::tkLString:
      case platform::tkWString:
      case platform::tkUString:
        platform::SetStrProp(instance, prop, platform::VarToStr(value));
        break;
      case platform::tkVariant:
        // Called directly, so a property without a setter has to be caught here.
        if (prop->Setter != nullptr) prop->Setter(instance, prop, &value);
        break;
      default:
        break;
    }
  } else if (OnSetValue) {
    OnSetValue(instance, class_ref_, uppercase_name_, value);
  } else if (OnSetValueNew) {
    OnSetValueNew(instance, class_ref_, uppercase_name_, value, this);
  }
}

// --- TqsMethodHelper

TqsMethodHelper::TqsMethodHelper(const String& syntax, TqsScript* script)
    : TqsCustomHelper(String(), fvtVariant, String()), syntax_(syntax) {
  // The declaration is parsed into a temporary item, from which name, type and flags are copied;
  // SwapItems then moves its parameters into this helper before the temporary is freed.
  std::unique_ptr<TqsCustomVariable> decl(qsParseDeclaration(syntax, script));
  name_ = decl->Name();
  uppercase_name_ = decl->UppercaseName();
  typ_ = decl->Typ();
  type_name_ = decl->TypeName();
  is_macro_ = decl->IsMacro();
  decl->SwapItems(*this);
  // A method result cannot be assigned to; AddIndexProperty changes this afterwards for index
  // properties.
  is_read_only_ = true;
  get_name_ = uppercase_name_;
  // The argument array for OnCall is made once and reused by each GetValue. It is not created
  // without parameters, since the bounds would be 0 to -1.
  if (Count() > 0) var_array_ = platform::VarArrayCreate({0, Count() - 1}, platform::varVariant);
}

TObject* TqsMethodHelper::Instance() const {
  if (VarIsNull(parent_value_)) return nullptr;
  return qsObjectOf(parent_value_);
}

TClass TqsMethodHelper::CallClass() const {
  // A constructor applied to a class name receives that class: it makes the
  // object of the class the script names (TStringList.Create).
  if (typ_ == fvtConstructor) {
    if (auto* cv = dynamic_cast<TqsClassVariable*>(parent_ref_)) return cv->ClassRef();
  }
  return class_ref_;
}

Variant TqsMethodHelper::ParamValue(int index) const {
  // The index just past the parameters delivers the value being assigned. For Items[2] := 'a' with
  // one parameter, ParamValue(0) is 2 and ParamValue(1) is 'a'. Outside an assignment it is Null
  // once SetValue has cleared it.
  if (index == Count()) return set_value_;
  return Params(index)->GetValue();
}

void TqsMethodHelper::SetParamValue(int index, const Variant& value) { Params(index)->SetValue(value); }

Variant TqsMethodHelper::GetValue() {
  TObject* instance = Instance();
  const String& name = get_name_;
  if (OnCall) {
    // Every element is overwritten before the call, so nothing from the previous call is left in
    // the shared array.
    for (int i = 0; i < Count(); ++i) *platform::VarArrayElementPtr(var_array_, {i}) = Params(i)->GetValue();
    Variant result = OnCall(instance, CallClass(), name, var_array_);
    for (int i = 0; i < Count(); ++i) {
      // The handler changes the array, not the parameters, so var parameters are copied back from
      // it; other changes to the array are discarded.
      if (Params(i)->IsVarParam()) Params(i)->SetValue(platform::VarArrayGet(var_array_, {i}));
    }
    return result;
  }
  // This style gets the helper itself and uses ParamValue and SetParamValue, so no copying in or
  // out is needed.
  if (OnCallNew) return OnCallNew(instance, CallClass(), name, this);
  return Variant(0);
}

void TqsMethodHelper::SetValue(const Variant& value) {
  // Only index properties accept an assignment; for ordinary methods it does nothing.
  if (!index_method_) return;
  TObject* instance = qsObjectOf(parent_value_);
  // One handler serves both directions and tells them apart by name: ITEMS for reading, ITEMS.SET
  // for writing.
  String name = uppercase_name_ + u".SET";
  if (OnCall) {
    // One element longer than the parameter list, with the assigned value last: for one index,
    // args[0] is the index and args[1] the value. var_array_ has no room for it, so a separate
    // array is built.
    Variant args = platform::VarArrayCreate({0, Count()}, platform::varVariant);
    for (int i = 0; i < Count(); ++i) *platform::VarArrayElementPtr(args, {i}) = Params(i)->GetValue();
    *platform::VarArrayElementPtr(args, {Count()}) = value;
    (void)OnCall(instance, class_ref_, name, args);
  } else if (OnCallNew) {
    set_value_ = value;
    // Clears the assigned value on leaving the block, also when the handler raises, so it is
    // neither kept alive nor seen by a later call.
    TqsScopeExit clear([this] { set_value_ = Variant::Null(); });
    (void)OnCallNew(instance, class_ref_, name, this);
  }
}

// --- TqsComponentHelper

TqsComponentHelper::TqsComponentHelper(platform::TComponent* component)
    : TqsCustomHelper(component->Name(), fvtClass, component->ClassName()), component_(component) {}

// The result is the fixed component given at construction, whatever the parent value is. The
// helper does not own it, so the component must outlive the helper's use.
Variant TqsComponentHelper::GetValue() { return qsObjectToVariant(component_); }

// --- TqsEventHelper

TqsEventHelper::TqsEventHelper(const String& name, TqsEventClass event)
    : TqsCustomHelper(name, fvtString, String()), event_(event) {}

// The assigned procedure cannot be read back: an event always reads as empty text.
Variant TqsEventHelper::GetValue() { return Variant(String()); }

// The value is the name of a script procedure, or '0' to clear the event. For '0' the
// default-constructed method is assigned and no adapter is made.
void TqsEventHelper::SetValue(const Variant& value) {
  TObject* instance = qsObjectOf(parent_value_);
  String text = platform::VarToStr(value);
  platform::TMethod method;
  if (text != u"0") {
    auto* proc = program_ != nullptr ? dynamic_cast<TqsProcVariable*>(program_->Find(text)) : nullptr;
    // Raised before the host is touched, so an unknown name, or one that is not a procedure,
    // leaves the current event as it was.
    if (proc == nullptr || event_ == nullptr) throw platform::Exception(qsMessage(SEventError));
    // Held by a unique_ptr so that the adapter is freed if the signature check below raises.
    std::unique_ptr<TqsCustomEvent> adapter(event_(instance, proc));
    // The host calls the adapter through the event's own signature: an
    // adapter made for another event type would be called with the wrong
    // arguments.
    if (instance != nullptr) {
      platform::PPropInfo prop = platform::FindPropInfo(instance, name_);
      if (prop->PropType->Kind != platform::tkMethod || prop->PropType->Signature != adapter->Signature()) {
        throw platform::EPropertyConvertError(u"Invalid property type: " + platform::TypeName(prop->PropType));
      }
    }
    // The method has to be fetched before the adapter is moved away on the next step. The program
    // then owns the adapter and keeps it alive while the host calls it; a replaced adapter is not
    // freed here.
    method = adapter->GetMethod();
    program_->Add(String(), std::move(adapter));
  }
  if (instance != nullptr) platform::SetMethodProp(instance, name_, method);
}

// --- TqsClassVariable

namespace {

// Maps a property's type kind to a script type. type_name is filled for enumerations, sets and
// classes and left empty for the other kinds.
TqsVarType PropTyp(platform::PPropInfo prop, String& type_name) {
  platform::PTypeInfo t = prop->PropType;
  type_name.clear();
  switch (t->Kind) {
    case platform::tkChar:
    case platform::tkWChar:
      return fvtChar;
    case platform::tkEnumeration: {
      type_name = platform::TypeName(t);
      // Boolean is described as an enumeration, so it is recognized by its type name.
      // TqsPropertyHelper depends on fvtBool to convert between 0 or 1 and False or True.
      if (platform::SameText(type_name, u"Boolean") || platform::SameText(type_name, u"bool")) return fvtBool;
      return fvtEnum;
    }
    case platform::tkFloat:
      return fvtFloat;
    case platform::tkString:
    case platform::tkLString:
    case platform::tkWString:
    case platform::tkUString:
      return fvtString;
    case platform::tkSet:
      type_name = platform::TypeName(t);
      return fvtEnum;
    case platform::tkClass:
      // A class property whose type carries no class reference gets an empty type name.
      type_name = t->ClassType() != nullptr ? t->ClassType()->Name() : String();
      return fvtClass;
    case platform::tkVariant:
      return fvtVariant;
    default:
      return fvtInt;
  }
}

}  // namespace

// A nullptr class is allowed: the variable then has an empty name and no published members.
TqsClassVariable::TqsClassVariable(TClass a_class, const String& ancestor)
    : TqsCustomVariable(a_class != nullptr ? a_class->Name() : String(), fvtClass,
                        a_class != nullptr ? a_class->Name() : String()),
      ancestor_(ancestor),
      class_ref_(a_class) {
  if (a_class != nullptr) {
    for (platform::PPropInfo prop : platform::GetPropList(a_class, platform::tkProperties, true)) {
      String type_name;
      TqsVarType typ = PropTyp(prop, type_name);
      auto* member = members_.Add(std::make_unique<TqsPropertyHelper>(prop->Name, typ, type_name));
      member->SetIsPublished(true);
      member->SetClassRef(a_class);
      // No setter means that assignments from the script are ignored.
      member->SetIsReadOnly(prop->Setter == nullptr);
    }
  }
  // The class's own item list holds one parameter, the argument of a cast such as TButton(x).
  // Members live separately in members_, so they are not mistaken for parameters.
  Add(std::make_unique<TqsParamItem>(String(), fvtVariant, String(), true, false));
}

TqsClassVariable::~TqsClassVariable() = default;

Variant TqsClassVariable::GetValue() {
  TqsParamItem* cast = Params(0);
  Variant v = cast->StoredValue();
  // The argument is used up by the read; otherwise a later use of the class name without an
  // argument would return the object of the previous cast.
  cast->SetStoredValue(Variant::Null());
  return v;
}

// members_ takes ownership. The returned pointer lets callers adjust the helper, and it stays
// valid only as long as this class variable keeps the member.
TqsMethodHelper* TqsClassVariable::AddMember(std::unique_ptr<TqsMethodHelper> m) {
  m->SetClassRef(class_ref_);
  return members_.Add(std::move(m));
}

TqsMethodHelper* TqsClassVariable::AddMethod(const String& syntax, TqsCallMethodNewEvent call) {
  auto m = std::make_unique<TqsMethodHelper>(syntax, program_);
  m->OnCallNew = std::move(call);
  return AddMember(std::move(m));
}

TqsMethodHelper* TqsClassVariable::AddMethod(const String& syntax, TqsCallMethodEvent call) {
  auto m = std::make_unique<TqsMethodHelper>(syntax, program_);
  m->OnCall = std::move(call);
  return AddMember(std::move(m));
}

namespace {

// Replaces the first word and adds a result type: "constructor Create(AOwner: TComponent)" becomes
// "function Create(AOwner: TComponent): Constructor". That result type sets it apart from an
// ordinary function.
String ConstructorSyntax(const String& syntax) {
  size_t blank = syntax.find(u' ');
  String rest = blank == String::npos ? String() : syntax.substr(blank);
  return u"function" + rest + u": Constructor";
}

}  // namespace

TqsMethodHelper* TqsClassVariable::AddConstructor(const String& syntax, TqsCallMethodNewEvent call) {
  return AddMethod(ConstructorSyntax(syntax), std::move(call));
}

TqsMethodHelper* TqsClassVariable::AddConstructor(const String& syntax, TqsCallMethodEvent call) {
  return AddMethod(ConstructorSyntax(syntax), std::move(call));
}

TqsPropertyHelper* TqsClassVariable::AddProperty(const String& name, const String& typ, TqsGetValueEvent get,
                                                 TqsSetValueEvent set) {
  auto* p = members_.Add(std::make_unique<TqsPropertyHelper>(name, qsStrToVarType(typ, program_), typ));
  p->OnGetValue = std::move(get);
  // Must come before the next line: once set has been moved from, it no longer tells whether a
  // handler was given.
  p->SetIsReadOnly(!set);
  p->OnSetValue = std::move(set);
  p->SetClassRef(class_ref_);
  return p;
}

TqsPropertyHelper* TqsClassVariable::AddPropertyEx(const String& name, const String& typ, TqsGetValueNewEvent get,
                                                   TqsSetValueNewEvent set) {
  auto* p = members_.Add(std::make_unique<TqsPropertyHelper>(name, qsStrToVarType(typ, program_), typ));
  p->OnGetValueNew = std::move(get);
  // As in AddProperty, the setter is tested before it is moved.
  p->SetIsReadOnly(!set);
  p->OnSetValueNew = std::move(set);
  p->SetClassRef(class_ref_);
  return p;
}

// Builds a function declaration from a comma-separated list of types, naming the parameters p0, p1
// and so on: Items with "Integer, String" and Variant gives "function Items(p0: Integer; p1:
// String): Variant". An empty list gives "function Items(): Variant".
String TqsClassVariable::IndexSyntax(const String& name, const String& params, const String& typ) const {
  String list;
  int n = 0;
  size_t start = 0;
  if (!params.empty()) {
    for (;;) {
      size_t comma = params.find(u',', start);
      // Without a further comma the rest of the text is taken; trimming allows blanks around the
      // commas.
      String t = platform::Trim(params.substr(start, comma == String::npos ? String::npos : comma - start));
      if (n > 0) list += u"; ";
      list += u"p" + platform::S(std::to_string(n++)) + u": " + t;
      if (comma == String::npos) break;
      start = comma + 1;
    }
  }
  return u"function " + name + u"(" + list + u"): " + typ;
}

TqsMethodHelper* TqsClassVariable::AddIndexProperty(const String& name, const String& params, const String& typ,
                                                    TqsCallMethodNewEvent call, bool read_only) {
  TqsMethodHelper* m = AddMethod(IndexSyntax(name, params, typ), std::move(call));
  // Overrides the read-only state that the helper's constructor sets for every method.
  m->SetIsReadOnly(read_only);
  // Lets TqsMethodHelper::SetValue pass assignments on to the handler under the .SET name.
  m->SetIndexMethod(true);
  return m;
}

TqsMethodHelper* TqsClassVariable::AddIndexProperty(const String& name, const String& params, const String& typ,
                                                    TqsCallMethodEvent call, bool read_only) {
  TqsMethodHelper* m = AddMethod(IndexSyntax(name, params, typ), std::move(call));
  m->SetIsReadOnly(read_only);
  m->SetIndexMethod(true);
  return m;
}

TqsMethodHelper* TqsClassVariable::AddDefaultProperty(const String& name, const String& params, const String& typ,
                                                      TqsCallMethodNewEvent call, bool read_only) {
  TqsMethodHelper* m = AddIndexProperty(name, params, typ, std::move(call), read_only);
  // The last default property added wins; an earlier one stays available under its name.
  def_property_ = m;
  return m;
}

TqsMethodHelper* TqsClassVariable::AddDefaultProperty(const String& name, const String& params, const String& typ,
                                                      TqsCallMethodEvent call, bool read_only) {
  TqsMethodHelper* m = AddIndexProperty(name, params, typ, std::move(call), read_only);
  def_property_ = m;
  return m;
}

TqsEventHelper* TqsClassVariable::AddEvent(const String& name, TqsEventClass event) {
  auto* e = members_.Add(std::make_unique<TqsEventHelper>(name, event));
  e->SetClassRef(class_ref_);
  return e;
}

// The member takes the component's Name at this moment, and Find looks it up by that; a later
// renaming is not followed.
TqsComponentHelper* TqsClassVariable::AddComponent(platform::TComponent* component) {
  return members_.Add(std::make_unique<TqsComponentHelper>(component));
}

// Searches this class first and then its ancestors by name, so a member hides one of the same name
// further up. Within one class the member added first wins.
TqsCustomVariable* TqsClassVariable::Find(const String& name) const {
  const TqsClassVariable* cv = this;
  // The limit of 64 classes ends the search when ancestor names form a circle, such as A naming B
  // and B naming A.
  for (int depth = 0; cv != nullptr && depth < 64; ++depth) {
    for (int i = 0; i < cv->members_.Count(); ++i) {
      auto* m = static_cast<TqsCustomVariable*>(cv->members_.Item(i));
      if (platform::AnsiSameText(m->Name(), name)) return m;
    }
    if (cv->program_ == nullptr || cv->ancestor_.empty()) return nullptr;
    // The ancestor is looked up by name on each search, so it may be registered after this class.
    // A class naming itself ends the search on the next line.
    TqsClassVariable* next = cv->program_->FindClass(cv->ancestor_);
    cv = next == cv ? nullptr : next;
  }
  return nullptr;
}

// --- TqsOLEHelper

TqsOLEHelper::TqsOLEHelper(const String& name) : TqsCustomHelper(name, fvtVariant, String()) {}

IqsDispatch* TqsOLEHelper::Dispatch() const {
  // The Variant's type is tested before its interface is taken. The function never returns
  // nullptr: anything but an IqsDispatch raises the cast error, so callers can use the result
  // directly.
  auto* d = parent_value_.VarType() == platform::varDispatch
                ? dynamic_cast<IqsDispatch*>(parent_value_.AsInterface())
                : nullptr;
  if (d == nullptr) {
    throw platform::EVariantTypeCastError(u"Could not convert variant of type (" +
                                          platform::VarTypeAsText(parent_value_.VarType()) +
                                          u") into type (Dispatch)");
  }
  return d;
}

Variant TqsOLEHelper::GetValue() {
  std::vector<Variant> args;
  for (int i = 0; i < Count(); ++i) args.push_back(Params(i)->GetValue());
  Variant result;
  int kind = IqsDispatch::dkMethod;
  // The name alone does not tell a method from a property, so when the script uses the result both
  // kinds are requested; a bare statement asks for a method call only.
  if (need_result_) kind |= IqsDispatch::dkPropertyGet;
  Dispatch()->Invoke(name_, kind, args, need_result_ ? &result : nullptr);
  return result;
}

void TqsOLEHelper::SetValue(const Variant& value) {
  std::vector<Variant> args;
  for (int i = 0; i < Count(); ++i) args.push_back(Params(i)->GetValue());
  // The new value goes after the index arguments: for obj.Cells(1, 2) := 5 the arguments are 1, 2,
  // 5.
  args.push_back(value);
  Dispatch()->Invoke(name_, IqsDispatch::dkPropertyPut, args, nullptr);
}

}  // namespace script
