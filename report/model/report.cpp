// The report object's base.
#include "report/model/report.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

PLATFORM_ENUM_INFO(TqvxSilentMode, "simMessageBoxes", "simSilent", "simReThrow")

PLATFORM_CLASS_INFO(TqvxEngineOptions) {
  c.Property<&TqvxEngineOptions::SilentMode, &TqvxEngineOptions::SetSilentMode>("SilentMode").Default(0);
  c.Property<&TqvxEngineOptions::NewSilentMode, &TqvxEngineOptions::SetNewSilentMode>("NewSilentMode")
      .Default(simMessageBoxes);
}

PLATFORM_CLASS_INFO(TqvxReport) {
  c.Property<&TqvxReport::EngineOptions>("EngineOptions");
  c.Property<&TqvxReport::StoreInDFM, &TqvxReport::SetStoreInDFM>("StoreInDFM").Default(1);
}

TqvxReport::TqvxReport(TComponent* owner)
    : TqvxComponent(owner),
      engine_options_(std::make_unique<TqvxEngineOptions>()),
      errors_(std::make_unique<TStringList>()) {
  errors_->SetSorted(true);
  errors_->SetDuplicates(dupIgnore);
}

TqvxReport::~TqvxReport() {
  // The tree goes before the options and lists its objects may consult.
  Clear();
}

Variant TqvxReport::Calc(const String& expression) {
  throw Exception(qvxSharedResources().Get(u"clExprError") + u" " + expression);
}

void TqvxReport::GetChildren(const TGetChildProc& proc, TComponent* root) {
  if (store_in_dfm_) inherited::GetChildren(proc, root);
}

TCriticalSection& qvxGlobalLock() {
  static auto* lock = new TCriticalSection();
  return *lock;
}

}  // namespace report
