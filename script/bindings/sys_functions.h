// The built-in functions module: the base types, constants, exception
// variables and the 68 routines every script knows (conversions, Format,
// dates, strings, math and the rest), registered into each script by
// TqsScript::AddRTTI. The routines are thin layers over the platform's.
#pragma once

#include <functional>

#include "script/variables.h"

namespace script {

class TqsMethodHelper;

class TqsSysFunctions : public TqsRTTIModule {
 public:
  explicit TqsSysFunctions(TqsScript* script);
  // The module class entry of qsRTTIModuleList.
  static TqsRTTIModule* Create(TqsScript* script) { return new TqsSysFunctions(script); }

  // Where ShowMessage sends its text (the user interface installs a message
  // box); by default the text goes to standard error.
  static void SetShowMessageHandler(std::function<void(const String&)> handler);

 private:
  Variant CallToText(const String& name, TqsMethodHelper* caller);
  Variant CallFromText(const String& name, TqsMethodHelper* caller);
  Variant CallFormat(const String& name, TqsMethodHelper* caller);
  Variant CallDate(const String& name, TqsMethodHelper* caller);
  Variant CallString(const String& name, TqsMethodHelper* caller);
  Variant CallMath(const String& name, TqsMethodHelper* caller);
  Variant CallOther(const String& name, TqsMethodHelper* caller);

  String cat_conv_ = u"ctConv";
  String cat_date_ = u"ctDate";
  String cat_format_ = u"ctFormat";
  String cat_math_ = u"ctMath";
  String cat_other_ = u"ctOther";
  String cat_str_ = u"ctString";
};

}  // namespace script
