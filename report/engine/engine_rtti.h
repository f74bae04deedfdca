// The engine's classes as report scripts see them: the engine and outline
// behind the script objects "Engine" and "Outline", and the dot-matrix
// objects. Their members are those of the model's bases; RegisterReportEngine
// adds the module after the model's.
#pragma once

#include "script/variables.h"

namespace report {

class TqvxEngineRTTI : public script::TqsRTTIModule {
 public:
  explicit TqvxEngineRTTI(script::TqsScript* script);
  static script::TqsRTTIModule* Create(script::TqsScript* script) { return new TqvxEngineRTTI(script); }
};

}  // namespace report
