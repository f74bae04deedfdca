// Members that act on a parent value (an object, a string or an array):
// array elements, string characters, host properties, host routines and
// methods, owned components, event properties and automation members; and
// TqsClassVariable, the script's description of a host class. Designators
// fill a helper's parent data before every use.
#pragma once

#include <span>

#include "platform/classes/event.h"
#include "script/variables.h"

namespace platform {
class TComponent;
}

namespace script {

class TqsCustomEvent;
using TqsEventClass = TqsCustomEvent* (*)(TObject* instance, class TqsProcVariable* handler);

class TqsCustomHelper : public TqsCustomVariable {
 public:
  using TqsCustomVariable::TqsCustomVariable;

  [[nodiscard]] TqsCustomVariable* ParentRef() const { return parent_ref_; }
  void SetParentRef(TqsCustomVariable* v) { parent_ref_ = v; }
  [[nodiscard]] const Variant& ParentValue() const { return parent_value_; }
  void SetParentValue(Variant v) { parent_value_ = std::move(v); }
  [[nodiscard]] TqsScript* Prog() const { return program_; }
  void SetProg(TqsScript* p) { program_ = p; }

 protected:
  TqsCustomVariable* parent_ref_ = nullptr;
  Variant parent_value_;
  TqsScript* program_ = nullptr;
};

// An element of the Variant array held by the parent item.
class TqsArrayHelper : public TqsCustomHelper {
 public:
  // dim_count -1: three indices, the last two optional.
  TqsArrayHelper(const String& name, int dim_count, TqsVarType typ, const String& type_name);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;

  // The element of `array` at `index`, Null when `array` is no array or has
  // more dimensions than indices are given (or more than three).
  [[nodiscard]] static Variant Element(const Variant& array, std::span<const Variant> index);
  // Stores the element; does nothing where Element gives Null.
  static void SetElement(Variant& array, std::span<const Variant> index, const Variant& value);

 private:
  // Indices for the stored array's dimensions; false for 0 or more than 3.
  static bool Indices(const Variant& array, std::span<const Variant> given, int (&index)[3], int& dims);
  [[nodiscard]] std::span<const Variant> ParamValues();

  std::vector<Variant> values_;  // parameter values gathered for Indices
};

// A character of the parent's text.
class TqsStringHelper : public TqsCustomHelper {
 public:
  TqsStringHelper();
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
};

class TqsPropertyHelper : public TqsCustomHelper {
 public:
  using TqsCustomHelper::TqsCustomHelper;
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;

  [[nodiscard]] TClass ClassRef() const { return class_ref_; }
  void SetClassRef(TClass c) { class_ref_ = c; }
  [[nodiscard]] bool IsPublished() const { return is_published_; }
  void SetIsPublished(bool v) { is_published_ = v; }
  TqsGetValueEvent OnGetValue;
  TqsSetValueEvent OnSetValue;
  TqsGetValueNewEvent OnGetValueNew;
  TqsSetValueNewEvent OnSetValueNew;

 private:
  TClass class_ref_ = nullptr;
  bool is_published_ = false;
};

// A host routine or method, built from its declaration string.
class TqsMethodHelper : public TqsCustomHelper {
 public:
  TqsMethodHelper(const String& syntax, TqsScript* script);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;

  // Parameter `index` (from 0); the parameter count gives the value being
  // assigned in an indexed-property write.
  [[nodiscard]] Variant ParamValue(int index) const;
  void SetParamValue(int index, const Variant& value);

  [[nodiscard]] const String& Category() const { return category_; }
  void SetCategory(const String& v) { category_ = v; }
  [[nodiscard]] TClass ClassRef() const { return class_ref_; }
  void SetClassRef(TClass c) { class_ref_ = c; }
  [[nodiscard]] const String& Description() const { return description_; }
  void SetDescription(const String& v) { description_ = v; }
  [[nodiscard]] bool IndexMethod() const { return index_method_; }
  void SetIndexMethod(bool v) {
    index_method_ = v;
    get_name_ = v ? uppercase_name_ + u".GET" : uppercase_name_;
  }
  [[nodiscard]] const String& Syntax() const { return syntax_; }
  TqsCallMethodEvent OnCall;
  TqsCallMethodNewEvent OnCallNew;

 private:
  TObject* Instance() const;
  TClass CallClass() const;

  String category_;
  TClass class_ref_ = nullptr;
  String description_;
  String get_name_;  // the name handlers receive for a read
  bool index_method_ = false;
  Variant set_value_ = Variant::Null();
  String syntax_;
  Variant var_array_;
};

// A component owned by the host object, reached by its name.
class TqsComponentHelper : public TqsCustomHelper {
 public:
  explicit TqsComponentHelper(platform::TComponent* component);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override {}

 private:
  platform::TComponent* component_;
};

// An event property of a host class: assigning a procedure name attaches it
// through an adapter of the member's adapter class (events.h).
class TqsEventHelper : public TqsCustomHelper {
 public:
  TqsEventHelper(const String& name, TqsEventClass event);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
  [[nodiscard]] TClass ClassRef() const { return class_ref_; }
  void SetClassRef(TClass c) { class_ref_ = c; }

 private:
  TClass class_ref_ = nullptr;
  TqsEventClass event_;
};

// The script's description of a host class.
class TqsClassVariable : public TqsCustomVariable {
 public:
  TqsClassVariable(TClass a_class, const String& ancestor);
  ~TqsClassVariable() override;

  // A class name used as a value: without an argument the value to which a
  // constructor is applied, with one a typecast of that value.
  [[nodiscard]] Variant GetValue() override;

  TqsMethodHelper* AddConstructor(const String& syntax, TqsCallMethodNewEvent call);
  TqsMethodHelper* AddConstructor(const String& syntax, TqsCallMethodEvent call);
  TqsMethodHelper* AddMethod(const String& syntax, TqsCallMethodNewEvent call);
  TqsMethodHelper* AddMethod(const String& syntax, TqsCallMethodEvent call);
  TqsPropertyHelper* AddProperty(const String& name, const String& typ, TqsGetValueEvent get,
                                 TqsSetValueEvent set = nullptr);
  TqsPropertyHelper* AddPropertyEx(const String& name, const String& typ, TqsGetValueNewEvent get,
                                   TqsSetValueNewEvent set = nullptr);
  TqsMethodHelper* AddIndexProperty(const String& name, const String& params, const String& typ,
                                    TqsCallMethodNewEvent call, bool read_only = false);
  TqsMethodHelper* AddIndexProperty(const String& name, const String& params, const String& typ,
                                    TqsCallMethodEvent call, bool read_only = false);
  TqsMethodHelper* AddDefaultProperty(const String& name, const String& params, const String& typ,
                                      TqsCallMethodNewEvent call, bool read_only = false);
  TqsMethodHelper* AddDefaultProperty(const String& name, const String& params, const String& typ,
                                      TqsCallMethodEvent call, bool read_only = false);
  TqsEventHelper* AddEvent(const String& name, TqsEventClass event);
  TqsComponentHelper* AddComponent(platform::TComponent* component);
  // The member of that name here or in an ancestor description; nullptr when none.
  [[nodiscard]] TqsCustomVariable* Find(const String& name) const;

  [[nodiscard]] const String& Ancestor() const { return ancestor_; }
  [[nodiscard]] TClass ClassRef() const { return class_ref_; }
  [[nodiscard]] TqsCustomVariable* DefProperty() const { return def_property_; }
  void SetDefProperty(TqsCustomVariable* p) { def_property_ = p; }
  [[nodiscard]] int MembersCount() const { return members_.Count(); }
  [[nodiscard]] TqsCustomVariable* Member(int i) const { return static_cast<TqsCustomVariable*>(members_.Item(i)); }
  [[nodiscard]] TqsScript* Program() const { return program_; }
  void SetProgram(TqsScript* p) { program_ = p; }

 private:
  TqsMethodHelper* AddMember(std::unique_ptr<TqsMethodHelper> m);
  String IndexSyntax(const String& name, const String& params, const String& typ) const;

  String ancestor_;
  TClass class_ref_;
  TqsCustomVariable* def_property_ = nullptr;
  TqsItemList members_;
  TqsScript* program_ = nullptr;
};

// The automation interface a Variant of type varDispatch holds. An
// automation bridge implements it; the interpreter calls members by name.
class IqsDispatch : public platform::IUnknownObj {
 public:
  enum TDispatchKind { dkMethod = 1, dkPropertyGet = 2, dkPropertyPut = 4 };
  // Calls `name` with `args` (in script order). `result` is nullptr when no
  // result is wanted. Failures raise an Exception of the platform family.
  virtual void Invoke(const String& name, int kind, const std::vector<Variant>& args, Variant* result) = 0;

 protected:
  ~IqsDispatch() = default;
};

// A member of an automation object, reached by name at run time.
class TqsOLEHelper : public TqsCustomHelper {
 public:
  explicit TqsOLEHelper(const String& name);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;

 private:
  IqsDispatch* Dispatch() const;
};

}  // namespace script
