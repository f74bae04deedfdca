// The core classes module: the class library's objects, persistent
// objects, collections, pointer lists, string lists, streams and
// components, and the interpreter's own XML item and document, with the
// stream and open-mode constants and the TDuplicates and
// TPrinterOrientation enumerations. Registered into each script by
// TqsScript::AddRTTI after the built-in functions, so that the later
// binding modules find these classes as ancestors.
//
// Constructors applied to a class name (TStringList.Create) make an object
// of the class the script names. Members called on a nil object raise
// EAccessViolation, and object arguments of the wrong class EInvalidCast.
#pragma once

#include "script/variables.h"

namespace script {

class TqsClassesRTTI : public TqsRTTIModule {
 public:
  explicit TqsClassesRTTI(TqsScript* script);
  // The module class entry of qsRTTIModuleList.
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsClassesRTTI(script); }
};

}  // namespace script
