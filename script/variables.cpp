// Named items: reading and writing values with their conversions and read
// hooks, parameters, and the call of a script procedure.
#include "script/variables.h"

#include <algorithm>
#include <new>

#include "platform/core/exception.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "script/scope_exit.h"
#include "script/script.h"
#include "script/statement.h"

namespace script {

// Reads and writes the values of named script items, and runs a script routine when the value of
// its item is read. SetValue obeys the read-only flag and, in typed variables, converts; GetValue
// there lets a host hook answer first. StoredValue and SetStoredValue bypass both, and the routine
// code relies on that to keep locals across recursion. A TqsLocalsFrame has to exist before a
// nested call overwrites the parameters, and the frames of one routine must end in the reverse of
// the order in which they began, since they share its stacks.
TObject* qsObjectOf(const Variant& value) {
  switch (value.VarType()) {
    case platform::varSmallint:
    case platform::varInteger:
    case platform::varShortInt:
    case platform::varByte:
    case platform::varWord:
    case platform::varLongWord:
    case platform::varInt64:
      break;
    default:
      return nullptr;
  }
  const int64_t h = value.AsInt64();
  // Checked before the cast: narrowed to 32 bits, 4294967297 would become 1 and name an unrelated
  // object.
  if (h <= 0 || h > INT32_MAX) return nullptr;
  return platform::ObjectFromHandle(static_cast<int32_t>(h));
}

Variant qsObjectToVariant(TObject* object) { return Variant(platform::HandleOfObject(object)); }

// A count per thread rather than a flag, so the end of a nested marker leaves the outer one in
// force.
thread_local int TqsCompileTimeEvaluation::active_ = 0;

// --- TqsItemList

TqsItemList::~TqsItemList() { TqsItemList::Clear(); }

void TqsItemList::Clear() {
  while (!items_.empty()) {
    // Unlinked before it is destroyed, so a destructor that looks at this list no longer finds the
    // item there.
    std::unique_ptr<TqsItemList> item = std::move(items_.front());
    items_.erase(items_.begin());
  }
}

// Ownership passes to the caller, so dropping the result destroys the item. Later items move up
// one place.
std::unique_ptr<TqsItemList> TqsItemList::Remove(TqsItemList* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; });
  if (it == items_.end()) return nullptr;
  std::unique_ptr<TqsItemList> removed = std::move(*it);
  items_.erase(it);
  return removed;
}

// --- TqsCustomVariable

TqsCustomVariable::TqsCustomVariable(const String& name, TqsVarType typ, const String& type_name)
    : name_(name), typ_(typ), type_name_(type_name), uppercase_name_(platform::AnsiUpperCase(name)) {}

Variant TqsCustomVariable::GetValue() { return value_; }

// A write to a read-only item is ignored without an error.
void TqsCustomVariable::SetValue(const Variant& value) {
  if (!is_read_only_) value_ = value;
}

String TqsCustomVariable::GetFullTypeName() const {
  switch (typ_) {
    case fvtInt:
      return u"Integer";
    case fvtBool:
      return u"Boolean";
    case fvtFloat:
      return u"Extended";
    case fvtChar:
      return u"Char";
    case fvtString:
      return u"String";
    case fvtClass:
    case fvtEnum:
      return type_name_;
    case fvtArray:
      return u"Array";
    case fvtVariant:
    case fvtConstructor:
      return u"Variant";
  }
  return u"Variant";
}

// Counts the parameters without a default wherever they stand. Params casts unchecked, so the
// items here must be TqsParamItem objects.
int TqsCustomVariable::GetNumberOfRequiredParams() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i) {
    if (!Params(i)->IsOptional()) ++n;
  }
  return n;
}

// --- TqsVariable

Variant TqsVariable::GetValue() {
  if (on_get_var_value_) {
    // The hook sees the stored value and may replace it for this read only; nothing is written
    // back. A Null answer means "no answer", so a hook cannot make a variable holding 5 read as
    // Null.
    Variant r = on_get_var_value_(name_, typ_, value_);
    if (!platform::VarIsNull(r)) return r;
  }
  return value_;
}

void TqsVariable::SetValue(const Variant& value) {
  if (is_read_only_) return;
  // Each conversion finishes before value_ is touched. One that raises therefore leaves the old
  // value, and `value` may even refer to value_ itself. Types without a case, such as fvtChar, are
  // stored unconverted.
  switch (typ_) {
    case fvtInt:
      qsStoreScalar(value_, value.AsInteger());
      break;
    case fvtBool:
      qsStoreScalar(value_, value.AsBoolean());
      break;
    case fvtFloat:
      qsStoreScalar(value_, value.AsDouble());
      break;
    case fvtString:
      value_ = Variant(value.AsAnsiString());
      break;
    default:
      value_ = value;
  }
}

TqsStringVariable::TqsStringVariable(const String& name, TqsVarType typ, const String& type_name)
    : TqsVariable(name, typ, type_name) {}

Variant TqsStringVariable::GetValue() {
  if (on_get_var_value_) {
    Variant r = on_get_var_value_(name_, typ_, Variant(str_));
    if (!platform::VarIsNull(r)) return r;
  }
  return Variant(str_);
}

void TqsStringVariable::SetValue(const Variant& value) {
  if (is_read_only_) return;
  // The text lives in str_ and value_ stays unused, so StoredValue does not show it; this is why
  // TqsLocals lists string variables apart.
  if (value.VarType() == platform::varUString) {
    str_ = value.AsString();
  } else {
    str_ = platform::VarToStr(value);
  }
}

// --- Parameters

TqsParamItem::TqsParamItem(const String& name, TqsVarType typ, const String& type_name, bool is_optional,
                           bool is_var_param)
    : TqsCustomVariable(name, typ, type_name), is_optional_(is_optional), is_var_param_(is_var_param) {}

// --- Procedures

TqsProcVariable::TqsProcVariable(const String& name, TqsVarType typ, const String& type_name, TqsScript* parent,
                                 bool is_func)
    : TqsCustomVariable(name, typ, type_name), is_func_(is_func), program_(std::make_unique<TqsScript>(nullptr)) {
  // Assigning to the routine's own item has no effect; a function's result goes through the Result
  // variable in its scope.
  is_read_only_ = true;
  program_->SetParent(parent);
  if (parent != nullptr) program_->SetUseClassLateBinding(parent->UseClassLateBinding());
  if (is_func) {
    if (typ == fvtString || typ == fvtChar) {
      text_result_ = program_->Add(u"Result", std::make_unique<TqsStringVariable>(u"Result", typ, type_name));
      ref_item_ = text_result_;
    } else {
      ref_item_ = program_->Add(u"Result", std::make_unique<TqsVariable>(u"Result", typ, type_name));
      // Converts an empty value to the result type once; the outcome is kept so that each call can
      // start from it without converting again.
      ref_item_->SetValue(Variant());
      result_start_ = ref_item_->StoredValue();
    }
  }
}

// The scope goes first: its registry only refers to the parameters.
TqsProcVariable::~TqsProcVariable() { program_.reset(); }

Variant TqsProcVariable::GetValue() {
  if (TqsCompileTimeEvaluation::Active()) throw platform::Exception("Constant expression expected");
  // A recursion without end is a script error, not the end of the process.
  platform::CheckStack();
  // In a recursive call this is true, and the inner run must leave it true: the outer run is still
  // active, and TqsLocalsFrame saves only while it is set.
  const bool was_executing = executing_;
  executing_ = true;
  if (text_result_ != nullptr) {
    text_result_->Str().clear();
  } else if (is_func_) {
    // A copy is moved in, so result_start_ stays intact for the next call.
    ref_item_->SetStoredValue(Variant(result_start_));
  }
  // The main program of the scope chain: once a script has run as one it
  // stays one, so the first found is kept.
  if (main_ == nullptr) {
    for (TqsScript* s = program_.get(); s != nullptr; s = s->Parent()) {
      if (s->MainProg()) {
        main_ = s;
        break;
      }
    }
  }
  TqsScript* main = main_;
  TqsScript* running = main != nullptr ? main->ProgRunning() : nullptr;
  if (main != nullptr) main->SetProgRunning(program_.get());
  program_->SetExitCalled(false);
  program_->SetTerminated(false);
  program_->SetIsRunning(true);
  // Runs on return and on an exception alike. The main program gets back the routine that was
  // running before, and an exit requested in this run does not carry over to the caller's run of
  // the same routine.
  TqsScopeExit finish([&] {
    program_->SetExitCalled(false);
    program_->SetTerminated(false);
    program_->SetIsRunning(false);
    if (main != nullptr) main->SetProgRunning(running);
    executing_ = was_executing;
  });
  try {
    program_->Statement()->Execute();
  } catch (const std::bad_alloc&) {
    platform::OutOfMemoryError();
  }
  return is_func_ ? ref_item_->GetValue() : Variant::Null();
}

// --- Recursion

void TqsLocalsFrame::Save(TqsProcVariable* proc) {
  const TqsLocals& locals = proc->program_->Locals();
  std::vector<Variant>& values = proc->saved_values_;
  std::vector<String>& texts = proc->saved_texts_;
  // The heights before this level, to which a failed save returns. With two items and one text,
  // the first nested run fills values 0 and 1 and text 0, the second values 2 and 3 and text 1.
  const size_t values_before = values.size();
  const size_t texts_before = proc->texts_used_;
  bool saved = false;
  // A copy that fails (an array copied deeply) leaves the stacks as they were.
  TqsScopeExit rollback([&] {
    if (saved) return;
    values.resize(values_before);
    proc->texts_used_ = texts_before;
  });
  for (TqsCustomVariable* item : locals.items) values.push_back(item->StoredValue());
  // Grows but never shrinks; texts_used_, not the size, tells how many slots are taken.
  if (texts.size() < texts_before + locals.texts.size()) texts.resize(texts_before + locals.texts.size());
  for (TqsStringVariable* text : locals.texts) texts[proc->texts_used_++] = text->Str();
  // Only the address is kept, so the list of locals must stay alive and unchanged until Restore.
  proc->saved_lists_.push_back(&locals);
  saved = true;
  // Set last, so that the destructor restores only a complete save.
  proc_ = proc;
}

void TqsLocalsFrame::Restore() noexcept {
  const TqsLocals& locals = *proc_->saved_lists_.back();
  proc_->saved_lists_.pop_back();
  std::vector<Variant>& values = proc_->saved_values_;
  // Backwards, because the value on top of the stack belongs to the last item.
  for (size_t i = locals.items.size(); i-- > 0;) {
    locals.items[i]->SetStoredValue(std::move(values.back()));
    values.pop_back();
  }
  proc_->texts_used_ -= locals.texts.size();
  String* text = proc_->saved_texts_.data() + proc_->texts_used_;
  // Swapping needs no memory, as a noexcept restore requires, and leaves the inner run's buffer in
  // the slot for reuse.
  for (TqsStringVariable* t : locals.texts) t->Str().swap(*text++);
}

}  // namespace script
