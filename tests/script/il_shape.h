// The shape of a translated IL document in one line: element names with
// their children in brackets, "compoundstmt(assignstmt(dsgn(node),expr(number)))",
// without the grammar's types element. Attributes are left out, so a test
// states the structure a grammar builds and nothing else.
#pragma once

#include <string>

#include "script/il_parser.h"
#include "script/script.h"
#include "script/xml_document.h"

namespace script::testing {

inline std::string Shape(const TqsXMLItem* item) {
  std::string r;
  for (int i = 0; i < item->Count(); ++i) {
    const TqsXMLItem* c = (*item)[i];
    if (c->Name() == u"types") continue;
    if (!r.empty()) r += ",";
    r += platform::StringToUtf8(c->Name());
    if (c->Count() > 0) r += "(" + Shape(c) + ")";
  }
  return r;
}

// The shape of `text` translated in `language`, or "error <message> at <pos>".
inline std::string ILShape(TqsScript* script, const String& language, const String& text) {
  TqsILParser il(script);
  il.SelectLanguage(language);
  if (!il.MakeILScript(text)) {
    return "error " + platform::StringToUtf8(script->ErrorMsg() + u" at " + script->ErrorPos());
  }
  return Shape(il.ILScript()->Root());
}

}  // namespace script::testing
