// Shared services of the interpreter: the registry of language grammars,
// type names and the compatibility rules behind every type check, literal
// texts as values, and the parser of routine declarations in which hosts
// register their routines ("procedure Inc(var i: Integer; incr: Integer = 1)").
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "platform/core/format.h"
#include "platform/core/format_settings.h"

#include "script/parser.h"
#include "script/variables.h"

namespace script {

class TqsXMLDocument;

// Registers or replaces the grammar of a language (names compare without case).
void qsAddLanguage(const String& name, const String& grammar);
// Raises Exception SLangNotFound for an unregistered name.
[[nodiscard]] String qsGetLanguage(const String& name);
// The grammar read into an XML document, shared and read-only; raises as
// qsGetLanguage does.
[[nodiscard]] std::shared_ptr<const TqsXMLDocument> qsGetLanguageDocument(const String& name);

[[nodiscard]] TqsVarType qsStrToVarType(const String& type_name, TqsScript* script);
// Whether a value described by `right` may be used where `left` is expected.
[[nodiscard]] bool qsTypesCompatible(const TqsTypeRec& left, const TqsTypeRec& right, TqsScript* script);
// As above for two items; an integer target never takes a floating source.
[[nodiscard]] bool qsVarsCompatible(TqsCustomVariable* target, TqsCustomVariable* source, TqsScript* script);
// Both registered classes, the second the first or one of its descendants.
[[nodiscard]] bool qsClassesCompatible(const String& left, const String& right, TqsScript* script);

// "" gives Null, 'x' a string, integers a 32- or 64-bit integer, anything
// else a double read with a full stop; raises EConvertError otherwise.
[[nodiscard]] Variant qsParseLiteral(const String& text);
// `text` read as the double a script keeps; raises EConvertError for what
// is no number or lies past a double's range (no infinity).
[[nodiscard]] double qsStrToDouble(const String& text, const platform::TFormatSettings& settings);
// A routine heading as an item with its parameter items.
[[nodiscard]] std::unique_ptr<TqsCustomVariable> qsParseDeclaration(const String& syntax, TqsScript* script);

// Format's argument list with the texts it refers to.
struct TqsVarRecs {
  std::deque<String> texts;
  std::vector<platform::FormatArg> args;
};
// A one-dimensional Variant array as Format's argument list (raises
// EVariantNotAnArrayError for a value that is no array).
void qsVariantArrayToVarRecs(const Variant& values, TqsVarRecs& list);

// "line:column" as a point; "" gives 0, 0.
[[nodiscard]] TPoint qsPosToPoint(const String& pos);

}  // namespace script
