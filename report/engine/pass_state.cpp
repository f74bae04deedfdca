#include "report/engine/pass_state.h"

#include "report/model/report.h"
#include "report/model/variables.h"
#include "script/script.h"

namespace report {

TqvxPassState::TqvxPassState(TqvxReport* report)
    : report_(report), script_(report->Script()), variables_(std::make_unique<TqvxVariables>()) {
  variables_->Assign(report->Variables());
  if (script_ == nullptr) return;
  const script::TqsLocals& locals = script_->Locals();
  for (script::TqsCustomVariable* item : locals.items) values_.emplace(item, item->StoredValue());
  for (script::TqsStringVariable* text : locals.texts) texts_.emplace(text, text->Str());
}

TqvxPassState::~TqvxPassState() = default;

void TqvxPassState::Restore() const {
  report_->Variables()->Assign(variables_.get());
  if (script_ == nullptr) return;
  const script::TqsLocals& locals = script_->Locals();
  for (script::TqsCustomVariable* item : locals.items) {
    const auto taken = values_.find(item);
    if (taken == values_.end()) continue;
    platform::Variant value = taken->second;
    if (item->Typ() == script::fvtClass && platform::VarIsOrdinal(value) && script::qsObjectOf(value) == nullptr)
      value = script::qsObjectToVariant(nullptr);
    item->SetStoredValue(std::move(value));
  }
  for (script::TqsStringVariable* text : locals.texts) {
    const auto taken = texts_.find(text);
    if (taken != texts_.end()) text->Str() = taken->second;
  }
}

}  // namespace report
