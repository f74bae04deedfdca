// The report classes as report scripts see them: constants, enumerations,
// every report class (published properties come from reflection), the
// global variables object and the members that are not published.
// RegisterReportModel adds the module to the interpreter's module list.
#pragma once

#include "script/variables.h"

namespace report {

class TqvxReportRTTI : public script::TqsRTTIModule {
 public:
  explicit TqvxReportRTTI(script::TqsScript* script);
  static script::TqsRTTIModule* Create(script::TqsScript* script) { return new TqvxReportRTTI(script); }
};

}  // namespace report
