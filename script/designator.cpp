// Designator finalisation, the shortcut designators, the general walk and
// late binding.
#include "script/designator.h"

#include <memory>
#include <span>

#include "platform/core/sysexcept.h"
#include "script/expression.h"
#include "script/helpers.h"
#include "script/il_parser.h"
#include "script/messages.h"
#include "script/script.h"
#include "script/xml_document.h"

namespace script {

namespace {

// Argument values of one link; small counts stay on the stack.
class ArgValues {
 public:
  // Up to six values are built in place in small_; a larger count gets a heap array that
  // constructs its own elements. data_ points to whichever is in use, so callers index both the
  // same way.
  explicit ArgValues(size_t n) : n_(n) {
    if (n > kSmall) {
      big_ = std::make_unique<Variant[]>(n);
      data_ = big_.get();
    } else {
      data_ = reinterpret_cast<Variant*>(small_);
      for (size_t i = 0; i < n; ++i) ::new (&data_[i]) Variant();
    }
  }
  // Values placed in small_ need explicit destructor calls, while big_ destroys its own. The test
  // must stay the exact opposite of the one in the constructor.
  ~ArgValues() {
    if (n_ <= kSmall) {
      for (size_t i = 0; i < n_; ++i) data_[i].~Variant();
    }
  }
  // data_ may point into the object's own small_ buffer, so a member-wise copy would refer to the
  // storage of the original.
  ArgValues(const ArgValues&) = delete;
  ArgValues& operator=(const ArgValues&) = delete;
  Variant& operator[](size_t i) { return data_[i]; }
  [[nodiscard]] std::span<Variant> Values() { return {data_, n_}; }

 private:
  static constexpr size_t kSmall = 6;
  size_t n_;
  Variant* data_;
  alignas(Variant) unsigned char small_[kSmall * sizeof(Variant)];
  std::unique_ptr<Variant[]> big_;
};

// Evaluates the arguments of `link` and hands them to the parameters of its
// item. All are evaluated first: an argument may read a parameter of the
// routine being called (recursion).
void PassArguments(TqsDesignatorItem* link, TqsCustomVariable* item, int count) {
  if (count <= 0) return;
  const bool macro = item->IsMacro();
  auto value_of = [&](int k) {
    TqsExpression* arg = link->Arg(k);
    // A macro receives the source text of its argument, unevaluated; other items receive the
    // value.
    return macro ? Variant(arg->Source()) : arg->GetValue();
  };
  // With one argument no parameter can be overwritten before it is read, so the buffer is not
  // needed.
  if (count == 1) {
    item->Params(0)->Pass(value_of(0));
    return;
  }
  ArgValues values(static_cast<size_t>(count));
  // Example: f(a, b) with a = 1 and b = 2 calls f(b, a). The values 2 and 1 are collected first,
  // giving a = 2 and b = 1; passing each at once would leave both at 2.
  for (int k = 0; k < count; ++k) qsMoveInto(values[k], value_of(k));
  for (int k = 0; k < count; ++k) item->Params(k)->Pass(std::move(values[k]));
}

// Climbs from `program` itself through its parents to the nearest script flagged as main, and
// falls back to `program` when none is.
TqsScript* FindMainProg(TqsScript* program) {
  for (TqsScript* s = program; s != nullptr; s = s->Parent()) {
    if (s->MainProg()) return s;
  }
  return program;
}

}  // namespace

// Records the kind beside the pointer because Walk and CallRoutine use static_cast on the strength
// of it. A null item fails the casts and becomes lkOther.
void TqsDesignatorItem::SetRef(TqsCustomVariable* v) {
  ref_ = v;
  if (dynamic_cast<TqsDesignator*>(v) != nullptr) {
    kind_ = lkNested;
  } else if (dynamic_cast<TqsProcVariable*>(v) != nullptr) {
    kind_ = lkProc;
  } else if (dynamic_cast<TqsCustomHelper*>(v) != nullptr) {
    kind_ = lkHelper;
  } else {
    kind_ = lkOther;
  }
}

TqsDesignator::TqsDesignator(TqsScript* program)
    : TqsCustomVariable(String(), fvtVariant, String()), main_prog_(FindMainProg(program)), program_(program) {
  program->SetUseClassLateBinding(main_prog_->UseClassLateBinding());
}

TqsDesignator::~TqsDesignator() = default;

TqsDesignatorItem* TqsDesignator::AddLink() { return Add(std::make_unique<TqsDesignatorItem>()); }

void TqsDesignator::DeleteLink(int i) { items_.erase(items_.begin() + i); }

void TqsDesignator::SetLateBindingXmlSource(std::unique_ptr<TqsXMLItem> item) { late_binding_ = std::move(item); }

// Needs the complete chain: the designator takes its type from the last link, then its shape
// decides the kind and the references used by the shortcut classes. An empty chain is left
// untouched.
void TqsDesignator::Finalize() {
  if (Count() == 0) return;
  TqsCustomVariable* last = Link(Count() - 1)->Ref();
  if (last != nullptr) {
    typ_ = last->Typ();
    type_name_ = last->TypeName();
    is_read_only_ = last->IsReadOnly();
    // A constructor call yields an object, so the type becomes a class and its name comes from the
    // link before the constructor.
    if (typ_ == fvtConstructor) {
      typ_ = fvtClass;
      if (Count() >= 2 && Link(Count() - 2)->Ref() != nullptr) type_name_ = Link(Count() - 2)->Ref()->TypeName();
    }
  }
  kind_ = dkOther;
  TqsCustomVariable* first = Link(0)->Ref();
  if (Count() == 1 && (dynamic_cast<TqsVariable*>(first) != nullptr || dynamic_cast<TqsParamItem*>(first) != nullptr)) {
    kind_ = dkVariable;
    ref_item_ = first;
  } else if (Count() == 2 && dynamic_cast<TqsStringVariable*>(first) != nullptr && Link(1)->Count() > 0) {
    // For s[i], ref1_ is the index expression, the first argument of the second link.
    kind_ = dkStringArray;
    ref_item_ = first;
    ref1_ = Link(1)->Arg(0);
  } else if (Count() == 2 && dynamic_cast<TqsVariable*>(first) != nullptr && first->Typ() == fvtArray &&
             dynamic_cast<TqsArrayHelper*>(first->RefItem()) != nullptr &&
             Link(1)->Ref() == first->RefItem()) {
    // For arr[i, j], ref1_ is the array helper instead, and ref2_ is the link whose arguments are
    // the indexes.
    kind_ = dkArray;
    ref_item_ = first;
    ref1_ = first->RefItem();
    ref2_ = Link(1);
  }
}

void TqsDesignator::Borrow(TqsDesignator* other) {
  // The links change owners, so `other` is left with the old ones. The references copied below may
  // point into the links and have to move along with them; the program pointers stay as they were.
  SwapItems(*other);
  kind_ = other->kind_;
  ref1_ = other->ref1_;
  ref2_ = other->ref2_;
  typ_ = other->typ_;
  type_name_ = other->type_name_;
  is_read_only_ = other->is_read_only_;
  ref_item_ = other->ref_item_;
}

void TqsDesignator::ResolveLateBinding() {
  // Taking the source out empties late_binding_, so after a successful build later reads and
  // writes skip this step.
  std::unique_ptr<TqsXMLItem> source = std::move(late_binding_);
  TqsILParser builder(program_);
  std::unique_ptr<TqsDesignator> d = builder.DoDesignator(source.get(), program_, emNone);
  if (d->LateBindingXmlSource() != nullptr) {
    // Still nothing to resolve against: the chain names a member of no object.
    String name;
    if (source->Count() > 0) name = (*source)[source->Count() - 1]->PropValue(u"text");
    throw platform::Exception(qsMessage(SIdUndeclared) + u"'" + name + u"'");
  }
  Borrow(d.get());
  kind_ = dkOther;  // this object keeps the general walk
}

Variant TqsDesignator::GetValue() {
  if (late_binding_ != nullptr) ResolveLateBinding();
  // A chain that is just one routine call needs no parent value, so it bypasses the walk.
  if (Count() == 1 && Link(0)->Kind() == lkProc) return CallRoutine(Link(0), need_result_);
  return Walk(false, Variant());
}

Variant TqsDesignator::CallRoutine(TqsDesignatorItem* link, bool need_result) {
  auto* proc = static_cast<TqsProcVariable*>(link->Ref());
  // Surplus arguments or parameters on either side are ignored.
  const int count = std::min(proc->Count(), link->Count());
  if (!proc->Executing() || !proc->HasVarParams()) {
    // The frame has to exist before the arguments are passed, since passing overwrites parameters
    // that a running call of the same routine may still need.
    TqsLocalsFrame frame(proc);
    PassArguments(link, proc, count);
    // Set only after the arguments are evaluated: in f(f(1)) the inner call sets the same flag on
    // the same routine.
    proc->SetNeedResult(need_result);
    Variant result = proc->GetValue();
    if (proc->HasVarParams()) {
      for (int k = 0; k < count; ++k) {
        TqsParamItem* p = proc->Params(k);
        if (p->IsVarParam()) link->Arg(k)->SetValue(p->GetValue());
      }
    }
    return result;
  }
  // Recursion with var parameters: they are passed back once the caller's
  // locals are back (an argument may be one of them).
  Variant result;
  std::vector<std::pair<int, Variant>> pending;
  {
    TqsLocalsFrame frame(proc);
    PassArguments(link, proc, count);
    proc->SetNeedResult(need_result);
    qsMoveInto(result, proc->GetValue());
    for (int k = 0; k < count; ++k) {
      TqsParamItem* p = proc->Params(k);
      // The values are read while the frame is still open, because closing it brings back the
      // caller's parameters.
      if (p->IsVarParam()) pending.emplace_back(k, p->GetValue());
    }
  }
  for (auto& [k, v] : pending) link->Arg(k)->SetValue(v);
  return result;
}

void TqsDesignator::SetValue(const Variant& value) {
  if (late_binding_ != nullptr) ResolveLateBinding();
  Walk(true, value);
}

// For a.b.c := 5 the links a and b are read, and c alone is written. A read returns the value of
// the last link, or Null for an empty chain; the result of a write is of no use to SetValue.
Variant TqsDesignator::Walk(bool write, const Variant& value) {
  Variant current = Variant::Null();
  TqsCustomVariable* prev = nullptr;
  const int n = Count();
  for (int i = 0; i < n; ++i) {
    TqsDesignatorItem* link = Link(i);
    TqsCustomVariable* item = link->Ref();
    const TqsLinkKind kind = link->Kind();
    const bool last = i == n - 1;
    if (kind == lkNested || (kind == lkProc && !(write && last))) {
      // Inner links must deliver a result for the next link to work on; only the last one follows
      // need_result_.
      qsMoveInto(current, kind == lkNested ? item->GetValue() : CallRoutine(link, last ? need_result_ : true));
      prev = item;
      continue;
    }
    const int count = std::min(item->Count(), link->Count());
    // A routine here is written to (which does nothing but pass arguments).
    std::vector<std::pair<int, Variant>> pending;
    {
      // Items other than routines get an empty frame, and Saved() below then tells whether var
      // parameters can be written back at once or must wait for the locals to be restored.
      TqsLocalsFrame frame(kind == lkProc ? static_cast<TqsProcVariable*>(item) : nullptr);
      PassArguments(link, item, count);
      if (kind == lkHelper) {
        auto* helper = static_cast<TqsCustomHelper*>(item);
        // The parent is set after the arguments are evaluated, because an argument may go through
        // the same helper and replace it.
        helper->SetParentRef(prev);
        helper->SetParentValue(std::move(current));
        helper->SetProg(program_);
      }
      prev = item;
      if (write && last) {
        item->SetValue(value);
      } else {
        item->SetNeedResult(last ? need_result_ : true);
        qsMoveInto(current, item->GetValue());
      }
      for (int k = 0; k < count; ++k) {
        TqsParamItem* p = item->Params(k);
        if (!p->IsVarParam()) continue;
        if (frame.Saved()) {
          pending.emplace_back(k, p->GetValue());
        } else {
          link->Arg(k)->SetValue(p->GetValue());
        }
      }
    }
    for (auto& [k, v] : pending) link->Arg(k)->SetValue(v);
  }
  return current;
}

// --- Shortcuts

Variant TqsVariableDesignator::GetValue() {
  // The first use of a late-bound name goes through the base class, which resolves and walks the
  // chain; afterwards the item is reached directly.
  if (late_binding_ != nullptr) return TqsDesignator::GetValue();
  return ref_item_->GetValue();
}

void TqsVariableDesignator::SetValue(const Variant& value) {
  if (late_binding_ != nullptr) return TqsDesignator::SetValue(value);
  ref_item_->SetValue(value);
}

namespace {

// Script strings count from 1: "abc" accepts 1 to 3, while 0 and 4 raise a range error. An empty
// string accepts no index.
int StringIndex(TqsCustomVariable* index_expr, const String& text) {
  int i = index_expr->GetValue().AsInteger();
  if (i < 1 || i > static_cast<int>(text.size())) throw platform::ERangeError("Range check error");
  return i;
}

}  // namespace

Variant TqsStringDesignator::GetValue() {
  String& text = static_cast<TqsStringVariable*>(ref_item_)->Str();
  int i = StringIndex(ref1_, text);
  return Variant(String(1, text[static_cast<size_t>(i - 1)]));
}

void TqsStringDesignator::SetValue(const Variant& value) {
  String& text = static_cast<TqsStringVariable*>(ref_item_)->Str();
  int i = StringIndex(ref1_, text);
  String v = platform::VarToStr(value);
  // Only the first character is stored, so the length never changes: writing "xy" to s[2] of "abc"
  // gives "axc". An empty value stores a NUL character.
  text[static_cast<size_t>(i - 1)] = v.empty() ? u'\0' : v[0];
}

Variant TqsArrayDesignator::GetValue() {
  const int n = ref2_->Count();
  // A single index is passed as a span over one local value; arr[i, j] collects its two values in
  // order first.
  if (n == 1) {
    const Variant index = ref2_->Arg(0)->GetValue();
    return TqsArrayHelper::Element(*ref_item_->PValue(), {&index, 1});
  }
  ArgValues index(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) qsMoveInto(index[k], ref2_->Arg(k)->GetValue());
  return TqsArrayHelper::Element(*ref_item_->PValue(), index.Values());
}

void TqsArrayDesignator::SetValue(const Variant& value) {
  const int n = ref2_->Count();
  if (n == 1) {
    const Variant index = ref2_->Arg(0)->GetValue();
    TqsArrayHelper::SetElement(*ref_item_->PValue(), {&index, 1}, value);
    return;
  }
  // The indexes are all evaluated before the element is stored, so an index that raises an error
  // leaves the array element unwritten.
  ArgValues index(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) qsMoveInto(index[k], ref2_->Arg(k)->GetValue());
  TqsArrayHelper::SetElement(*ref_item_->PValue(), index.Values(), value);
}

}  // namespace script
