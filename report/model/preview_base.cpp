// The preview-control base: every operation is the engine layer's.
#include "report/model/preview_base.h"

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace report {

using namespace platform;

// Registers the preview base class and gives its virtual methods bodies that only call
// AbstractError, so a descendant has to override whatever the report calls.
PLATFORM_CLASS_INFO(TqvxCustomPreview) {}

// As these are not pure virtual, a forgotten override shows when it is called, not when compiling.
void TqvxCustomPreview::Init() { AbstractError(); }
void TqvxCustomPreview::Lock() { AbstractError(); }
void TqvxCustomPreview::Unlock() { AbstractError(); }
void TqvxCustomPreview::RefreshReport() { AbstractError(); }
void TqvxCustomPreview::InternalOnProgressStart(TqvxReport*, TqvxProgressType, int) { AbstractError(); }
void TqvxCustomPreview::InternalOnProgress(TqvxReport*, TqvxProgressType, int) { AbstractError(); }
void TqvxCustomPreview::InternalOnProgressStop(TqvxReport*, TqvxProgressType, int) { AbstractError(); }

}  // namespace report
