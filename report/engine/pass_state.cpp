#include "report/engine/pass_state.h"

#include <algorithm>
#include <functional>

#include "platform/core/scope_exit.h"
#include "report/model/report.h"
#include "report/model/variables.h"
#include "report/model/variables_writes.h"
#include "script/script.h"

namespace report {

namespace {

// Visits the elements of an array of Variants, the first dimension varying
// fastest (`visit` may change them); nothing for another value.
void ForEachElement(platform::Variant& array, const std::function<void(size_t, platform::Variant&)>& visit) {
  if (!platform::VarIsArray(array) || (array.VarType() & platform::varTypeMask) != platform::varVariant) return;
  size_t count = 1;
  for (int dim = 1; dim <= platform::VarArrayDimCount(array); ++dim) {
    count *= static_cast<size_t>(
        std::max(0, platform::VarArrayHighBound(array, dim) - platform::VarArrayLowBound(array, dim) + 1));
  }
  auto* elements = static_cast<platform::Variant*>(platform::VarArrayLock(array));
  const platform::ScopeExit unlock([&array] { platform::VarArrayUnlock(array); });
  for (size_t i = 0; i < count; ++i) visit(i, elements[i]);
}

// Whether the variable is an array whose elements may hold objects (of a
// class or Variants).
bool IsArrayOfObjects(const script::TqsCustomVariable* item) {
  if (item->Typ() != script::fvtArray || item->RefItem() == nullptr) return false;
  const script::TqsVarType typ = item->RefItem()->Typ();
  return typ == script::fvtClass || typ == script::fvtVariant;
}

}  // namespace

TqvxPassState::TqvxPassState(TqvxReport* report)
    : report_(report),
      script_(report->Script()),
      variables_(std::make_unique<TqvxVariables>()),
      globals_(std::make_unique<TqvxVariables>()),
      global_writes_(std::make_unique<TqvxVariablesWrites>(&qvxGlobalVariables())) {
  variables_->Assign(report->Variables());
  globals_->Assign(&qvxGlobalVariables());
  if (script_ != nullptr) Take(script_);
}

TqvxPassState::~TqvxPassState() = default;

void TqvxPassState::Take(script::TqsScript* scope) {
  const script::TqsLocals& locals = scope->Locals();
  for (script::TqsCustomVariable* item : locals.items) {
    const platform::Variant& value = item->StoredValue();
    // A Variant, or an element, holding an object is told from a number
    // only while the object lives.
    Taken taken{value, item->Typ() == script::fvtVariant && script::qsObjectOf(value) != nullptr, {}};
    if (IsArrayOfObjects(item)) {
      platform::Variant elements = taken.value;
      ForEachElement(elements, [&taken](size_t i, platform::Variant& element) {
        if (script::qsObjectOf(element) != nullptr) taken.elements.push_back(i);
      });
    }
    values_.emplace(item, std::move(taken));
  }
  for (script::TqsStringVariable* text : locals.texts) texts_.emplace(text, text->Str());
  // A routine's variables keep their values from one call to the next.
  for (int i = 0; i < scope->Count(); ++i) {
    auto* routine = dynamic_cast<script::TqsProcVariable*>(scope->Items(i));
    if (routine != nullptr && !routine->Executing()) Take(routine->Prog());
  }
}

void TqvxPassState::Put(script::TqsScript* scope) const {
  const script::TqsLocals& locals = scope->Locals();
  for (script::TqsCustomVariable* item : locals.items) {
    const auto taken = values_.find(item);
    if (taken == values_.end()) continue;
    platform::Variant value = taken->second.value;
    const bool object = taken->second.object || (item->Typ() == script::fvtClass && platform::VarIsOrdinal(value));
    if (object && script::qsObjectOf(value) == nullptr) value = script::qsObjectToVariant(nullptr);
    if (!taken->second.elements.empty()) {
      const std::vector<size_t>& held = taken->second.elements;
      ForEachElement(value, [&held](size_t i, platform::Variant& element) {
        if (std::binary_search(held.begin(), held.end(), i) && script::qsObjectOf(element) == nullptr)
          element = script::qsObjectToVariant(nullptr);
      });
    }
    item->SetStoredValue(std::move(value));
  }
  for (script::TqsStringVariable* text : locals.texts) {
    const auto taken = texts_.find(text);
    if (taken != texts_.end()) text->Str() = taken->second;
  }
  for (int i = 0; i < scope->Count(); ++i) {
    auto* routine = dynamic_cast<script::TqsProcVariable*>(scope->Items(i));
    if (routine != nullptr && !routine->Executing()) Put(routine->Prog());
  }
}

void TqvxPassState::PutGlobals() const {
  TqvxVariables& globals = qvxGlobalVariables();
  // Those added go first; then those missing go back to their old places,
  // in their old order (the first one's place shifts the next).
  std::vector<int> taken_at;
  for (const platform::String& name : global_writes_->Names()) {
    const int taken = globals_->IndexOf(name);
    if (taken >= 0) {
      taken_at.push_back(taken);
      continue;
    }
    for (int at = globals.IndexOf(name); at >= 0; at = globals.IndexOf(name)) globals.Delete(at);
  }
  std::sort(taken_at.begin(), taken_at.end());
  for (const int taken : taken_at) {
    TqvxVariable* saved = globals_->ItemAt(taken);
    const int at = globals.IndexOf(saved->Name());
    TqvxVariable* item = at >= 0 ? globals.ItemAt(at) : taken < globals.Count() ? globals.Insert(taken) : globals.Add();
    item->Assign(saved);
  }
}

void TqvxPassState::Restore() {
  {
    // Putting back is no write of the pass.
    const TqvxVariablesWrites putting_back(nullptr);
    report_->Variables()->Assign(variables_.get());
    PutGlobals();
    if (script_ != nullptr) Put(script_);
  }
  global_writes_->Clear();
}

}  // namespace report
