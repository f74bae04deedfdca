// The INI module: the class library's INI files, with reading a section's
// values only, storing a string list in a section ("Items0".. and
// "Count"), and copying an INI file's text to and from a stream.
#pragma once

#include "script/variables.h"

namespace script {

class TqsIniRTTI : public TqsRTTIModule {
 public:
  explicit TqsIniRTTI(TqsScript* script);
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsIniRTTI(script); }
};

}  // namespace script
