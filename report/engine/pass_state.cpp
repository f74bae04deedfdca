#include "report/engine/pass_state.h"

#include "report/model/report.h"
#include "report/model/variables.h"
#include "script/script.h"

namespace report {

TqvxPassState::TqvxPassState(TqvxReport* report)
    : report_(report), script_(report->Script()), variables_(std::make_unique<TqvxVariables>()) {
  variables_->Assign(report->Variables());
  if (script_ != nullptr) Take(script_);
}

TqvxPassState::~TqvxPassState() = default;

void TqvxPassState::Take(script::TqsScript* scope) {
  const script::TqsLocals& locals = scope->Locals();
  for (script::TqsCustomVariable* item : locals.items) {
    const platform::Variant& value = item->StoredValue();
    // A Variant holding an object is told from a number only while the
    // object lives.
    values_.emplace(item, Taken{value, item->Typ() == script::fvtVariant && script::qsObjectOf(value) != nullptr});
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

void TqvxPassState::Restore() const {
  report_->Variables()->Assign(variables_.get());
  if (script_ != nullptr) Put(script_);
}

}  // namespace report
