// Script items: the type classes, the owned item list every compiled node
// derives from, the named items (variables, constants, types, parameters,
// script procedures), the handler types through which host code answers,
// and the base of binding modules. Values are Variants; an object travels
// as its 32-bit handle (0 is nil).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/classes/object.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"

namespace script {

using platform::String;
using platform::TClass;
using platform::TObject;
using platform::Variant;

class TqsScript;
class TqsMethodHelper;
class TqsPropertyHelper;
class TqsParamItem;

enum TqsVarType {
  fvtInt,
  fvtBool,
  fvtFloat,
  fvtChar,
  fvtString,
  fvtClass,
  fvtArray,
  fvtVariant,
  fvtEnum,
  fvtConstructor,
};

struct TqsTypeRec {
  TqsVarType Typ = fvtVariant;
  String TypeName;
};

using TqsCallMethodEvent =
    std::function<Variant(TObject* instance, TClass class_type, const String& method_name, Variant& params)>;
using TqsCallMethodNewEvent =
    std::function<Variant(TObject* instance, TClass class_type, const String& method_name, TqsMethodHelper* caller)>;
using TqsGetValueEvent = std::function<Variant(TObject* instance, TClass class_type, const String& prop_name)>;
using TqsGetValueNewEvent =
    std::function<Variant(TObject* instance, TClass class_type, const String& prop_name, TqsPropertyHelper* caler)>;
using TqsSetValueEvent =
    std::function<void(TObject* instance, TClass class_type, const String& prop_name, const Variant& value)>;
using TqsSetValueNewEvent = std::function<void(TObject* instance, TClass class_type, const String& prop_name,
                                               const Variant& value, TqsPropertyHelper* caller)>;
using TqsGetVariableValueEvent =
    std::function<Variant(const String& var_name, TqsVarType var_typ, const Variant& old_value)>;
using TqsGetUnitEvent = std::function<void(TqsScript* sender, const String& unit_name, String& unit_text)>;
using TqsRunLineEvent =
    std::function<void(TqsScript* sender, const String& unit_name, const String& source_pos)>;
// Raises when the host still uses `object` and a script must not free it
// (`action` "free") or change the list it is ("change").
using TqsCheckFreeEvent = std::function<void(TObject* object, const char16_t* action)>;

// The object for an object handle held in a Variant; nullptr for nil, a
// non-integer value or a handle that names no living object.
[[nodiscard]] TObject* qsObjectOf(const Variant& value);
// The handle of an object as an integer Variant (0 for nullptr).
[[nodiscard]] Variant qsObjectToVariant(TObject* object);

// Marks a value computed while compiling (constants, array bounds,
// default values): script routines refuse to run meanwhile, so that a
// compilation always ends.
class TqsCompileTimeEvaluation {
 public:
  TqsCompileTimeEvaluation() { ++active_; }
  ~TqsCompileTimeEvaluation() { --active_; }
  TqsCompileTimeEvaluation(const TqsCompileTimeEvaluation&) = delete;
  TqsCompileTimeEvaluation& operator=(const TqsCompileTimeEvaluation&) = delete;
  [[nodiscard]] static bool Active() { return active_ > 0; }

 private:
  static thread_local int active_;
};

// Stores a scalar in place (a scalar Variant owns nothing, so this is the
// assignment without a call into the Variant library).
template <typename T>
inline void qsStoreScalar(Variant& target, T value) {
  target.~Variant();
  ::new (&target) Variant(value);
}

// Moves a value in place: the Variant's move assignment without a call
// into the Variant library (its move constructor is inline and cannot
// raise).
inline void qsMoveInto(Variant& target, Variant&& value) noexcept {
  if (&target == &value) return;
  target.~Variant();
  ::new (&target) Variant(std::move(value));
}

// An integer result: an Integer while it fits, else an Int64.
inline Variant qsIntVariant(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
  return Variant(static_cast<long long>(v));
}

// A list of owned objects; Clear frees them from the front.
class TqsItemList : public TObject {
 public:
  TqsItemList() = default;
  ~TqsItemList() override;

  virtual void Clear();
  // Appends `item` (nullptr is kept as an empty place) and returns it.
  template <typename T>
  T* Add(std::unique_ptr<T> item) {
    T* raw = item.get();
    items_.push_back(std::move(item));
    return raw;
  }
  void Insert(int index, std::unique_ptr<TqsItemList> item) { items_.insert(items_.begin() + index, std::move(item)); }
  // Unlinks the first occurrence and hands it back; nullptr when absent.
  std::unique_ptr<TqsItemList> Remove(TqsItemList* item);
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TqsItemList* Item(int index) const { return items_[static_cast<size_t>(index)].get(); }
  // Exchanges the items with another list (designator Borrow).
  void SwapItems(TqsItemList& other) { items_.swap(other.items_); }

 protected:
  std::vector<std::unique_ptr<TqsItemList>> items_;
};

// The base of every named item. Its own items are its parameters.
class TqsCustomVariable : public TqsItemList {
 public:
  TqsCustomVariable(const String& name, TqsVarType typ, const String& type_name);

  [[nodiscard]] virtual Variant GetValue();
  virtual void SetValue(const Variant& value);
  [[nodiscard]] Variant* PValue() { return &value_; }
  [[nodiscard]] String GetFullTypeName() const;
  [[nodiscard]] int GetNumberOfRequiredParams() const;
  [[nodiscard]] TqsParamItem* Params(int index) const;

  [[nodiscard]] TObject* AddedBy() const { return added_by_; }
  void SetAddedBy(TObject* owner) { added_by_ = owner; }
  [[nodiscard]] bool IsMacro() const { return is_macro_; }
  void SetIsMacro(bool v) { is_macro_ = v; }
  [[nodiscard]] bool IsReadOnly() const { return is_read_only_; }
  void SetIsReadOnly(bool v) { is_read_only_ = v; }
  [[nodiscard]] const String& Name() const { return name_; }
  [[nodiscard]] bool NeedResult() const { return need_result_; }
  void SetNeedResult(bool v) { need_result_ = v; }
  [[nodiscard]] TqsCustomVariable* RefItem() const { return ref_item_; }
  void SetRefItem(TqsCustomVariable* item) { ref_item_ = item; }
  [[nodiscard]] const String& SourcePos() const { return source_pos_; }
  void SetSourcePos(const String& v) { source_pos_ = v; }
  [[nodiscard]] const String& SourceUnit() const { return source_unit_; }
  void SetSourceUnit(const String& v) { source_unit_ = v; }
  [[nodiscard]] TqsVarType Typ() const { return typ_; }
  void SetTyp(TqsVarType t) { typ_ = t; }
  [[nodiscard]] const String& TypeName() const { return type_name_; }
  void SetTypeName(const String& v) { type_name_ = v; }
  [[nodiscard]] const String& UppercaseName() const { return uppercase_name_; }
  [[nodiscard]] const TqsGetVariableValueEvent& OnGetVarValue() const { return on_get_var_value_; }
  void SetOnGetVarValue(TqsGetVariableValueEvent e) { on_get_var_value_ = std::move(e); }
  // The stored value as it is, without conversion or hooks.
  [[nodiscard]] const Variant& StoredValue() const { return value_; }
  void SetStoredValue(const Variant& v) { value_ = v; }
  void SetStoredValue(Variant&& v) { qsMoveInto(value_, std::move(v)); }
  void SetStoredInteger(int v) { qsStoreScalar(value_, v); }

 protected:
  TObject* added_by_ = nullptr;
  bool is_macro_ = false;
  bool is_read_only_ = false;
  String name_;
  bool need_result_ = true;
  TqsCustomVariable* ref_item_ = nullptr;
  String source_pos_;
  String source_unit_;
  TqsVarType typ_;
  String type_name_;
  String uppercase_name_;
  Variant value_ = Variant::Null();
  TqsGetVariableValueEvent on_get_var_value_;
};

// A variable or constant: writes convert by the type class.
class TqsVariable : public TqsCustomVariable {
 public:
  using TqsCustomVariable::TqsCustomVariable;
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
};

// A script string variable: keeps Unicode text.
class TqsStringVariable : public TqsVariable {
 public:
  TqsStringVariable(const String& name, TqsVarType typ, const String& type_name);
  [[nodiscard]] Variant GetValue() override;
  void SetValue(const Variant& value) override;
  [[nodiscard]] String& Str() { return str_; }

 private:
  String str_;
};

// The variables and parameters of one scope; script string variables,
// which keep their text apart, are listed apart.
struct TqsLocals {
  std::vector<TqsCustomVariable*> items;
  std::vector<TqsStringVariable*> texts;
};

class TqsTypeVariable : public TqsCustomVariable {
 public:
  using TqsCustomVariable::TqsCustomVariable;
};

class TqsParamItem : public TqsCustomVariable {
 public:
  TqsParamItem(const String& name, TqsVarType typ, const String& type_name, bool is_optional, bool is_var_param);

  [[nodiscard]] const Variant& DefValue() const { return def_value_; }
  void SetDefValue(const Variant& v) { def_value_ = v; }
  [[nodiscard]] bool IsOptional() const { return is_optional_; }
  void SetIsOptional(bool v) { is_optional_ = v; }
  [[nodiscard]] bool IsVarParam() const { return is_var_param_; }
  void SetIsVarParam(bool v) { is_var_param_ = v; }
  // SetValue for an argument value that is not kept elsewhere.
  void Pass(Variant&& value) {
    if (!is_read_only_) qsMoveInto(value_, std::move(value));
  }

 private:
  Variant def_value_ = Variant::Null();
  bool is_optional_;
  bool is_var_param_;
};

inline TqsParamItem* TqsCustomVariable::Params(int index) const { return static_cast<TqsParamItem*>(Item(index)); }

// A script procedure or function; reading it runs it.
class TqsProcVariable final : public TqsCustomVariable {
 public:
  TqsProcVariable(const String& name, TqsVarType typ, const String& type_name, TqsScript* parent, bool is_func);
  ~TqsProcVariable() override;

  [[nodiscard]] Variant GetValue() override;
  [[nodiscard]] TqsScript* Prog() const { return program_.get(); }
  [[nodiscard]] bool Executing() const { return executing_; }
  [[nodiscard]] bool IsFunc() const { return is_func_; }
  TqsParamItem* AddParam(std::unique_ptr<TqsParamItem> param) {
    has_var_params_ = has_var_params_ || param->IsVarParam();
    return Add(std::move(param));
  }
  [[nodiscard]] bool HasVarParams() const { return has_var_params_; }

 private:
  friend class TqsLocalsFrame;
  // The values of the routine's locals saved by the levels of recursion,
  // one block per level on each stack (kept between calls, so a recursive
  // call allocates nothing once its depth has been reached before), and
  // the list of locals each level saved.
  std::vector<Variant> saved_values_;
  std::vector<String> saved_texts_;  // slots keep their capacity
  size_t texts_used_ = 0;
  std::vector<const TqsLocals*> saved_lists_;
  bool has_var_params_ = false;
  TqsScript* main_ = nullptr;                 // the main program, once found
  TqsStringVariable* text_result_ = nullptr;  // Result, when it is a script string
  Variant result_start_;                      // what Result holds when a call begins
  bool executing_ = false;
  bool is_func_;
  std::unique_ptr<TqsScript> program_;
};

// While a routine runs again inside itself, keeps the values its variables
// and parameters have in the outer run and puts them back when the inner
// run ends, also by an exception.
class TqsLocalsFrame {
 public:
  // Saves nothing unless `proc` is running.
  explicit TqsLocalsFrame(TqsProcVariable* proc) {
    if (proc != nullptr && proc->Executing()) Save(proc);
  }
  ~TqsLocalsFrame() {
    if (proc_ != nullptr) Restore();
  }
  TqsLocalsFrame(const TqsLocalsFrame&) = delete;
  TqsLocalsFrame& operator=(const TqsLocalsFrame&) = delete;
  [[nodiscard]] bool Saved() const { return proc_ != nullptr; }

 private:
  void Save(TqsProcVariable* proc);
  void Restore() noexcept;

  TqsProcVariable* proc_ = nullptr;
};

class TqsCustomExpression : public TqsCustomVariable {
 public:
  using TqsCustomVariable::TqsCustomVariable;
};

// The base of binding modules: the constructor registers the module's names.
class TqsRTTIModule : public TObject {
 public:
  explicit TqsRTTIModule(TqsScript* script) : script_(script) {}
  [[nodiscard]] TqsScript* Script() const { return script_; }

 private:
  TqsScript* script_;
};

using TqsRTTIModuleClass = TqsRTTIModule* (*)(TqsScript* script);

}  // namespace script
