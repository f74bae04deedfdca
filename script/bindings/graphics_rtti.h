// The graphics module: colour constants, the font, pen and brush
// enumerations, and fonts, pens, brushes, canvases, graphics, pictures,
// metafiles and bitmaps. Registered after the core classes, whose
// TPersistent is the ancestor of most classes here.
#pragma once

#include "script/variables.h"

namespace script {

class TqsGraphicsRTTI : public TqsRTTIModule {
 public:
  explicit TqsGraphicsRTTI(TqsScript* script);
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsGraphicsRTTI(script); }

 private:
  // Registers the colour of that name as an Integer constant.
  void AddColorConstant(const String& name);
};

}  // namespace script
