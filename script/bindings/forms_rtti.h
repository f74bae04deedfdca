// The forms module: modal results, cursors, border styles and virtual
// keys, the control classes from TControl down to the form with their
// event properties, and the application object "Application". Also
// installs the message box as the target of the built-in ShowMessage.
#pragma once

#include "script/variables.h"

namespace script {

class TqsFormsRTTI : public TqsRTTIModule {
 public:
  explicit TqsFormsRTTI(TqsScript* script);
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsFormsRTTI(script); }
};

}  // namespace script
