#include "report/engine/pass_state.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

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
  for (int i = 0; i < qvxGlobalVariables().Count(); ++i) global_ids_.push_back(qvxGlobalVariables().ItemAt(i)->ID());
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

void TqvxPassState::PutGlobals() {
  if (global_writes_->Empty()) return;
  TqvxVariables& globals = qvxGlobalVariables();
  // The items written go to the end, in their order, so that the others
  // stand in their old order.
  std::vector<TqvxVariable*> written;
  for (int i = 0; i < globals.Count(); ++i) {
    if (global_writes_->Noted(globals.ItemAt(i)->Name())) written.push_back(globals.ItemAt(i));
  }
  std::unordered_map<int, size_t> by_id;
  std::unordered_map<platform::String, std::deque<size_t>> by_name;
  for (size_t w = 0; w < written.size(); ++w) {
    written[w]->SetIndex(globals.Count() - 1);
    by_id.emplace(written[w]->ID(), w);
    by_name[TqvxVariablesWrites::Key(written[w]->Name())].push_back(w);
  }
  // Each place written gets the item that stood there while it is in the
  // list, whatever its name now (a script may hold it), else one of its
  // name, else a new one.
  std::vector<TqvxVariable*> put(static_cast<size_t>(globals_->Count()), nullptr);
  for (int taken = 0; taken < globals_->Count(); ++taken) {
    if (!global_writes_->Noted(globals_->ItemAt(taken)->Name())) continue;
    const auto same = by_id.find(global_ids_[taken]);
    if (same != by_id.end()) put[taken] = std::exchange(written[same->second], nullptr);
  }
  for (int taken = 0; taken < globals_->Count(); ++taken) {
    const TqvxVariable* saved = globals_->ItemAt(taken);
    if (put[taken] != nullptr || !global_writes_->Noted(saved->Name())) continue;
    std::deque<size_t>& same = by_name[TqvxVariablesWrites::Key(saved->Name())];
    while (!same.empty() && written[same.front()] == nullptr) same.pop_front();
    if (same.empty()) continue;
    put[taken] = std::exchange(written[same.front()], nullptr);
    same.pop_front();
  }
  // Each goes back to its old place, the first the first (its place
  // shifts the next).
  for (int taken = 0; taken < globals_->Count(); ++taken) {
    TqvxVariable* saved = globals_->ItemAt(taken);
    if (!global_writes_->Noted(saved->Name())) continue;
    TqvxVariable* item = put[taken] != nullptr ? put[taken] : globals.Add();
    item->Assign(saved);
    item->SetIndex(std::min(taken, globals.Count() - 1));
    global_ids_[taken] = item->ID();
  }
  // Those the pass added go.
  for (TqvxVariable* item : written) {
    if (item != nullptr) globals.Delete(item->Index());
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
