#include "report/engine/pass_state.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "platform/classes/list.h"
#include "platform/classes/strings.h"
#include "platform/core/scope_exit.h"
#include "report/model/component.h"
#include "report/model/report.h"
#include "report/model/variables.h"
#include "report/model/variables_writes.h"
#include "script/made_objects.h"
#include "script/script.h"
#include "script/xml_document.h"

namespace report {

namespace {

using platform::TObject;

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

// `scope` and the scopes of the routines declared in it (also those
// running, when `running`).
void ForEachScope(script::TqsScript* scope, bool running, const std::function<void(script::TqsScript*)>& visit) {
  visit(scope);
  for (int i = 0; i < scope->Count(); ++i) {
    auto* routine = dynamic_cast<script::TqsProcVariable*>(scope->Items(i));
    if (routine != nullptr && (running || !routine->Executing())) ForEachScope(routine->Prog(), running, visit);
  }
}

using ObjectVisit = std::function<void(TObject*)>;

// The living object a value holds, or those an array of Variants holds.
void ForEachObjectIn(const platform::Variant& value, const ObjectVisit& visit) {
  if (TObject* object = script::qsObjectOf(value)) {
    visit(object);
    return;
  }
  platform::Variant elements = value;
  ForEachElement(elements, [&visit](size_t, platform::Variant& element) {
    if (TObject* object = script::qsObjectOf(element)) visit(object);
  });
}

// The living objects the variables of `scope` hold (object and Variant
// variables, the elements of their arrays).
void ForEachHeldObject(script::TqsScript* scope, const ObjectVisit& visit) {
  for (script::TqsCustomVariable* item : scope->Locals().items) {
    if (item->Typ() == script::fvtClass || item->Typ() == script::fvtVariant || IsArrayOfObjects(item))
      ForEachObjectIn(item->StoredValue(), visit);
  }
}

// What a list holds: a string list's objects, a pointer list's items, the
// objects of a variables list's values. Objects listed may be dead.
void ForEachListed(TObject* list, const std::function<void(const void*)>& visit) {
  if (auto* strings = dynamic_cast<platform::TStrings*>(list)) {
    for (int i = 0; i < strings->Count(); ++i) visit(strings->Objects(i));
  } else if (auto* pointers = dynamic_cast<platform::TList*>(list)) {
    for (int i = 0; i < pointers->Count(); ++i) visit(pointers->Items(i));
  } else if (auto* values = dynamic_cast<platform::TCollection*>(list)) {
    for (int i = 0; i < values->Count(); ++i) {
      if (auto* item = dynamic_cast<TqvxVariable*>(values->Items(i))) ForEachObjectIn(item->Value(), visit);
    }
  }
}

// An object another owns: a component's owner, a collection's item, a
// report object's parent, an XML item's parent.
bool HasOwner(TObject* object) {
  if (auto* persistent = dynamic_cast<platform::TPersistent*>(object); persistent && persistent->GetOwner())
    return true;
  if (auto* component = dynamic_cast<TqvxComponent*>(object); component && component->Parent()) return true;
  if (auto* item = dynamic_cast<script::TqsXMLItem*>(object); item && item->Parent()) return true;
  return false;
}

}  // namespace

TqvxPassState::TqvxPassState(TqvxReport* report)
    : report_(report),
      script_(report->Script()),
      variables_(std::make_unique<TqvxVariables>()),
      globals_(std::make_unique<TqvxVariables>()),
      global_writes_(std::make_unique<TqvxVariablesWrites>(&qvxGlobalVariables())),
      made_(std::make_unique<script::TqsMadeObjects>()) {
  variables_->Assign(report->Variables());
  globals_->Assign(&qvxGlobalVariables());
  if (script_ != nullptr) ForEachScope(script_, false, [this](script::TqsScript* scope) { Take(scope); });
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
}

void TqvxPassState::PutGlobals() const {
  TqvxVariables& globals = qvxGlobalVariables();
  for (const platform::String& name : global_writes_->Names()) {
    const int taken = globals_->IndexOf(name);
    int at = globals.IndexOf(name);
    if (taken < 0) {
      for (; at >= 0; at = globals.IndexOf(name)) globals.Delete(at);
      continue;
    }
    TqvxVariable* item = at >= 0 ? globals.ItemAt(at) : taken < globals.Count() ? globals.Insert(taken) : globals.Add();
    item->Assign(globals_->ItemAt(taken));
  }
}

std::vector<int32_t> TqvxPassState::DroppedObjects() const {
  std::vector<int32_t> dropped;
  if (script_ == nullptr) return dropped;
  std::unordered_set<const TObject*> made;
  for (const int32_t handle : made_->Handles()) {
    if (const TObject* object = platform::ObjectFromHandle(handle)) made.insert(object);
  }
  if (made.empty()) return dropped;
  ForEachScope(script_, false, [&](script::TqsScript* scope) {
    ForEachHeldObject(scope, [&](TObject* object) {
      const int32_t handle = platform::HandleOfObject(object);
      if (made.count(object) != 0 && std::find(dropped.begin(), dropped.end(), handle) == dropped.end())
        dropped.push_back(handle);
    });
  });
  return dropped;
}

void TqvxPassState::Restore() {
  const std::vector<int32_t> dropped = DroppedObjects();
  {
    // Putting back is no write of the pass.
    const TqvxVariablesWrites putting_back(nullptr);
    report_->Variables()->Assign(variables_.get());
    PutGlobals();
    if (script_ != nullptr) ForEachScope(script_, false, [this](script::TqsScript* scope) { Put(scope); });
  }
  global_writes_->Clear();
  made_->Clear();
  if (dropped.empty()) return;

  // What is held still: by a variable of the script (routines running
  // too), of the report or of the process, or by what those hold or the
  // dropped objects list.
  std::unordered_set<const void*> held;
  const auto hold = [&held](const void* object) { held.insert(object); };
  ForEachScope(script_, true, [&hold](script::TqsScript* scope) { ForEachHeldObject(scope, hold); });
  ForEachListed(report_->Variables(), hold);
  ForEachListed(&qvxGlobalVariables(), hold);
  std::unordered_set<const void*> listed;
  const auto list = [&listed](const void* object) { listed.insert(object); };
  for (const void* object : held) ForEachListed(const_cast<TObject*>(static_cast<const TObject*>(object)), list);
  for (const int32_t handle : dropped) ForEachListed(platform::ObjectFromHandle(handle), list);
  for (const int32_t handle : dropped) {
    // One freed before may have freed this one with it.
    TObject* object = platform::ObjectFromHandle(handle);
    if (object != nullptr && held.count(object) == 0 && listed.count(object) == 0 && !HasOwner(object))
      object->Free();
  }
}

}  // namespace report
