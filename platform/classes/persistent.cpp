// TPersistent.
#include "platform/classes/persistent.h"

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace platform {

// Assign works by double dispatch: it asks the source's AssignTo to copy itself, and the base
// AssignTo turns back to the destination's AssignError. A pair that neither class handles
// therefore ends in EConvertError instead of recursion.
PLATFORM_CLASS_INFO(TPersistent) {}

TPersistent::~TPersistent() = default;

void TPersistent::Assign(TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  String source_name = source ? source->ClassName() : S("nil");
  throw EConvertError(S("Cannot assign a ") + source_name + S(" to a ") + ClassName());
}

void TPersistent::DefineProperties(TFiler*) {}

TPersistent* TPersistent::GetOwner() const { return nullptr; }

String TPersistent::GetNamePath() const {
  String result = ClassName();
  if (TPersistent* owner = GetOwner()) {
    String path = owner->GetNamePath();
    // An owner with an empty path adds no leading dot.
    if (!path.empty()) result = path + u'.' + result;
  }
  return result;
}

}  // namespace platform
