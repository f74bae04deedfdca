// The dialogs module: the standard dialogs' classes and options, and the
// global MessageDlg, InputBox and InputQuery.
#pragma once

#include "script/variables.h"

namespace script {

class TqsDialogsRTTI : public TqsRTTIModule {
 public:
  explicit TqsDialogsRTTI(TqsScript* script);
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsDialogsRTTI(script); }
};

}  // namespace script
