// Script registration of the engine's classes.
#include "report/engine/engine_rtti.h"

#include "report/engine/dot_matrix.h"
#include "report/engine/engine.h"
#include "report/engine/outline.h"
#include "script/script.h"

namespace report {

namespace {

// Class and the registered ancestor whose members it shows.
struct TqvxScriptClass {
  platform::TClass (*Class)();
  const char16_t* Ancestor;
};

constexpr TqvxScriptClass kScriptClasses[] = {
    {&TqvxEngine::StaticClass, u"TqvxCustomEngine"},
    {&TqvxOutline::StaticClass, u"TqvxCustomOutline"},
    {&TqvxDMPMemoView::StaticClass, u"TqvxCustomMemoView"},
    {&TqvxDMPLineView::StaticClass, u"TqvxCustomLineView"},
    {&TqvxDMPCommand::StaticClass, u"TqvxView"},
    {&TqvxDMPPage::StaticClass, u"TqvxReportPage"},
};

}  // namespace

TqvxEngineRTTI::TqvxEngineRTTI(script::TqsScript* s) : TqsRTTIModule(s) {
  for (const TqvxScriptClass& c : kScriptClasses) (void)s->AddClass(c.Class(), c.Ancestor);
}

}  // namespace report
