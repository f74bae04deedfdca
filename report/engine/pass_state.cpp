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

// Puts the items of `saved` back into `list` at the places whose names
// `written_name` tells; `ids` has the ids of the items standing in the places
// of `saved`, and gets those of the items put there. The items written go
// to the end, in their order, so that the others stand in their old order.
// Each place written gets the item that stood there while it is in the
// list, whatever its name now (a script may hold it), else one of its
// name, else a new one; then goes back to its place, the first the first
// (its place shifts the next). The items left over go.
void PutBack(TqvxVariables& list, const TqvxVariables& saved, std::vector<int>& ids,
             const std::function<bool(const platform::String&)>& written_name) {
  std::vector<TqvxVariable*> written;
  for (int i = 0; i < list.Count(); ++i) {
    if (written_name(list.ItemAt(i)->Name())) written.push_back(list.ItemAt(i));
  }
  std::unordered_map<int, size_t> by_id;
  std::unordered_map<platform::String, std::deque<size_t>> by_name;
  for (size_t w = 0; w < written.size(); ++w) {
    written[w]->SetIndex(list.Count() - 1);
    by_id.emplace(written[w]->ID(), w);
    by_name[TqvxVariablesWrites::Key(written[w]->Name())].push_back(w);
  }
  std::vector<TqvxVariable*> put(static_cast<size_t>(saved.Count()), nullptr);
  for (int taken = 0; taken < saved.Count(); ++taken) {
    if (!written_name(saved.ItemAt(taken)->Name())) continue;
    const auto same = by_id.find(ids[taken]);
    if (same != by_id.end()) put[taken] = std::exchange(written[same->second], nullptr);
  }
  for (int taken = 0; taken < saved.Count(); ++taken) {
    const TqvxVariable* item = saved.ItemAt(taken);
    if (put[taken] != nullptr || !written_name(item->Name())) continue;
    std::deque<size_t>& same = by_name[TqvxVariablesWrites::Key(item->Name())];
    while (!same.empty() && written[same.front()] == nullptr) same.pop_front();
    if (same.empty()) continue;
    put[taken] = std::exchange(written[same.front()], nullptr);
    same.pop_front();
  }
  for (int taken = 0; taken < saved.Count(); ++taken) {
    TqvxVariable* from = saved.ItemAt(taken);
    if (!written_name(from->Name())) continue;
    TqvxVariable* item = put[taken] != nullptr ? put[taken] : list.Add();
    item->Assign(from);
    item->SetIndex(std::min(taken, list.Count() - 1));
    ids[taken] = item->ID();
  }
  for (TqvxVariable* item : written) {
    if (item != nullptr) list.Delete(item->Index());
  }
}

// The ids of the items of `list`, in their order.
std::vector<int> ItemIds(const TqvxVariables& list) {
  std::vector<int> ids;
  for (int i = 0; i < list.Count(); ++i) ids.push_back(list.ItemAt(i)->ID());
  return ids;
}

}  // namespace

TqvxPassState::TqvxPassState(TqvxReport* report)
    : report_(report),
      script_(report->Script()),
      variables_(std::make_unique<TqvxVariables>()),
      globals_(std::make_unique<TqvxVariables>()),
      global_writes_(std::make_unique<TqvxVariablesWrites>(&qvxGlobalVariables())) {
  variables_->Assign(report->Variables());
  variable_ids_ = ItemIds(*report->Variables());
  globals_->Assign(&qvxGlobalVariables());
  global_ids_ = ItemIds(qvxGlobalVariables());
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
  PutBack(qvxGlobalVariables(), *globals_, global_ids_,
          [this](const platform::String& name) { return global_writes_->Noted(name); });
}

void TqvxPassState::Restore() {
  {
    // Putting back is no write of the pass.
    const TqvxVariablesWrites putting_back(nullptr);
    // The report's variables, each written or not.
    PutBack(*report_->Variables(), *variables_, variable_ids_, [](const platform::String&) { return true; });
    PutGlobals();
    if (script_ != nullptr) Put(script_);
  }
  global_writes_->Clear();
}

}  // namespace report
