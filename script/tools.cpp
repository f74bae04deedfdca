// The language registry, type rules, literals, declaration parsing and
// Format's argument lists.
#include "script/tools.h"

#include <mutex>

#include "platform/classes/embedded_stream.h"
#include "platform/classes/typinfo.h"
#include "platform/core/exception.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "script/helpers.h"
#include "script/messages.h"
#include "script/script.h"
#include "script/xml_document.h"

namespace script {

namespace {

// Holds the process-wide table of script languages and the helpers that turn text into types,
// values and declarations. Grammars are stored as text under a name and parsed into a shared XML
// document on first request; the table is reached under its lock. The declaration parser builds a
// function item with its parameters, using the type lookup and the literal parser for types and
// default values. The remaining functions judge type compatibility, convert variant arrays into
// Format arguments and split source positions.
struct Language {
  String name;
  String grammar;
  // Null until first asked for, and dropped when the grammar is replaced. It is shared as const,
  // so callers that already hold the old document keep it alive.
  std::shared_ptr<const TqsXMLDocument> document;
};

struct LanguageList {
  // Guards entries. A pointer from FindLanguage is good just while this is held, as adding a
  // language may move the elements.
  std::mutex lock;
  std::vector<Language> entries;
};

LanguageList& Languages() {
  // Built on first use, with initialization that C++ makes thread-safe. The list is not deleted,
  // so it stays usable during program shutdown.
  static LanguageList* list = [] {
    // The grammars built into the program (script/grammars).
    auto* l = new LanguageList();
    for (const char16_t* name : {u"PascalScript", u"C++Script", u"BasicScript", u"JScript"}) {
      platform::TEmbeddedStream data(name);
      // The buffer is sized from the stream before the read, so the grammar arrives in one piece
      // and is then decoded from UTF-8.
      std::string bytes(static_cast<size_t>(data.Size()), '\0');
      data.ReadBuffer(bytes.data(), data.Size());
      l->entries.push_back(Language{name, platform::Utf8ToString(bytes), nullptr});
    }
    return l;
  }();
  return *list;
}

Language* FindLanguage(LanguageList& list, const String& name) {
  for (auto& e : list.entries) {
    // Names are compared without regard to case, so "pascalscript" finds "PascalScript".
    if (platform::AnsiSameText(e.name, name)) return &e;
  }
  return nullptr;
}

[[noreturn]] void RaiseLangNotFound(const String& name) {
  String msg = qsMessage(SLangNotFound);
  size_t p = msg.find(u"%s");
  // Replaces the first placeholder by hand; a message without one is thrown unchanged.
  if (p != String::npos) msg.replace(p, 2, name);
  throw platform::Exception(msg);
}

}  // namespace

void qsAddLanguage(const String& name, const String& grammar) {
  LanguageList& list = Languages();
  std::lock_guard<std::mutex> guard(list.lock);
  if (Language* e = FindLanguage(list, name)) {
    e->name = name;
    e->grammar = grammar;
    // The parsed form belongs to the old text, so it is discarded and rebuilt on the next request.
    e->document.reset();
  } else {
    list.entries.push_back(Language{name, grammar, nullptr});
  }
}

String qsGetLanguage(const String& name) {
  LanguageList& list = Languages();
  std::lock_guard<std::mutex> guard(list.lock);
  Language* e = FindLanguage(list, name);
  if (e == nullptr) RaiseLangNotFound(name);
  // Returns a copy, made before the guard releases the lock.
  return e->grammar;
}

std::shared_ptr<const TqsXMLDocument> qsGetLanguageDocument(const String& name) {
  LanguageList& list = Languages();
  std::lock_guard<std::mutex> guard(list.lock);
  Language* e = FindLanguage(list, name);
  if (e == nullptr) RaiseLangNotFound(name);
  if (!e->document) {
    auto doc = std::make_shared<TqsXMLDocument>();
    doc->LoadFromBytes(platform::StringToUtf8(e->grammar));
    // Stored after a successful load, so a grammar that fails to parse leaves the entry empty and
    // the next request tries again.
    e->document = doc;
  }
  return e->document;
}

// --- Types

TqsVarType qsStrToVarType(const String& type_name, TqsScript* script) {
  // No type name means a variant. A name the script does not know is taken for a class, so an
  // unknown type is not reported here.
  if (type_name.empty()) return fvtVariant;
  if (TqsCustomVariable* item = script->Find(type_name)) return item->Typ();
  return fvtClass;
}

// Tells whether a value of class right can go where left is expected: right must be the same class
// or descend from it, and both must be known to the script.
bool qsClassesCompatible(const String& left, const String& right, TqsScript* script) {
  TqsClassVariable* l = script->FindClass(left);
  TqsClassVariable* r = script->FindClass(right);
  if (l == nullptr || r == nullptr) return false;
  // Tested before the class references, so a class without one is still compatible with itself.
  if (l == r) return true;
  if (l->ClassRef() == nullptr || r->ClassRef() == nullptr) return false;
  return r->ClassRef()->InheritsFrom(l->ClassRef());
}

// The relation has a direction: left receives, right supplies. An integer accepts an enum, for
// example, but a float does not.
bool qsTypesCompatible(const TqsTypeRec& left, const TqsTypeRec& right, TqsScript* script) {
  const TqsVarType r = right.Typ;
  switch (left.Typ) {
    case fvtInt:
      return r == fvtInt || r == fvtFloat || r == fvtVariant || r == fvtEnum;
    case fvtBool:
      return r == fvtBool || r == fvtVariant;
    case fvtFloat:
      return r == fvtInt || r == fvtFloat || r == fvtVariant;
    case fvtChar:
    case fvtString:
      return r == fvtChar || r == fvtString || r == fvtVariant;
    case fvtClass:
      return r == fvtVariant || (r == fvtClass && qsClassesCompatible(left.TypeName, right.TypeName, script));
    case fvtArray:
      return r == fvtArray || r == fvtVariant;
    case fvtVariant:
      return true;
    case fvtEnum:
      // Two enums match by type name, ignoring case; integers are accepted without a check of
      // their range.
      return r == fvtInt || r == fvtVariant || (r == fvtEnum && platform::AnsiSameText(left.TypeName, right.TypeName));
    case fvtConstructor:
      return false;
  }
  return false;
}

bool qsVarsCompatible(TqsCustomVariable* target, TqsCustomVariable* source, TqsScript* script) {
  // Stricter than the type table, which lets an integer take a float: between variables that would
  // lose the fraction, so it is refused.
  if (target->Typ() == fvtInt && source->Typ() == fvtFloat) return false;
  return qsTypesCompatible(TqsTypeRec{target->Typ(), target->TypeName()},
                           TqsTypeRec{source->Typ(), source->TypeName()}, script);
}

// --- Literals

double qsStrToDouble(const String& text, const platform::TFormatSettings& settings) {
  double v;
  if (!platform::TryStrToFloat(text, v, settings)) {
    throw platform::EConvertError(u"'" + text + u"' is not a valid floating point value");
  }
  return v;
}

Variant qsParseLiteral(const String& text) {
  if (text.empty()) return Variant::Null();
  // Strips the outer quotes: 'abc' has 5 characters, so 3 are taken from index 1. A lone quote
  // gives an empty string.
  if (text[0] == u'\'') return Variant(text.size() >= 2 ? text.substr(1, text.size() - 2) : String());
  int64_t i;
  // Integers are tried first, so 10 stays an integer. Digits too large for 64 bits fall through
  // and become a double.
  if (platform::TryStrToInt64(text, i)) return qsIntVariant(i);
  platform::TFormatSettings settings = platform::FormatSettings();
  // Literals use a point whatever the user's regional settings are, so 1.5 reads the same on all
  // machines.
  settings.DecimalSeparator = u'.';
  return Variant(qsStrToDouble(text, settings));  // a number past a double's range is an error where it stands
}

// --- Declarations

std::unique_ptr<TqsCustomVariable> qsParseDeclaration(const String& syntax, TqsScript* script) {
  TqsParser p;
  if (script != nullptr && script->ExtendedCharset()) {
    // Adds the codes 128 to 255 to the identifier characters, which must happen before any name is
    // read.
    for (int c = 128; c < 256; ++c) p.IdentifierCharset().set(static_cast<size_t>(c));
  }
  p.SetText(syntax);
  String w = p.GetIdent();
  bool macro = false;
  if (platform::LowerCase(w).rfind(u"macro", 0) == 0) {
    macro = true;
    // The prefix is joined to the keyword: "macrofunction" loses 5 characters and leaves
    // "function".
    w = w.substr(5);
  }
  const bool is_func = platform::SameText(w, u"function");
  String name = p.GetIdent();
  String result_type;
  if (is_func) {
    // Parameters contain colons too, so the last one is searched for: in "function F(a: Integer):
    // String" it is the one before String.
    size_t colon = syntax.rfind(u':');
    if (colon != String::npos) {
      const int here = p.Position();
      // The found index counts from 0 and parser positions from 1, so adding 2 lands just past the
      // colon. The old position is restored afterwards to read the parameters.
      p.SetPosition(static_cast<int>(colon) + 2);
      result_type = p.GetIdent();
      p.SetPosition(here);
    }
  }
  auto result = std::make_unique<TqsCustomVariable>(name, qsStrToVarType(result_type, script), result_type);
  result->SetIsMacro(macro);
  p.SkipSpaces();
  if (p.GetChar() != u"(") return result;
  // One pass handles one group of parameters sharing a type, such as "a, b: Integer"; by_ref and
  // names start afresh for the next group.
  for (;;) {
    bool by_ref = false;
    std::vector<String> names;
    for (;;) {
      String id = p.GetIdent();
      if (platform::SameText(id, u"var")) {
        by_ref = true;
      } else if (platform::SameText(id, u"const")) {
      } else if (!id.empty()) {
        names.push_back(id);
      }
      p.SkipSpaces();
      const int before = p.Position();
      String c = p.GetChar();
      if (c == u":") {
        String type = p.GetIdent();
        Variant def = Variant::Null();
        p.SkipSpaces();
        const int after_type = p.Position();
        if (p.GetChar() == u"=") {
          // A default may be a number, a string, a negative number or a name, tried in that order.
          String lit = p.GetNumber();
          if (lit.empty()) lit = p.GetString();
          if (lit.empty()) {
            p.SkipSpaces();
            const int at = p.Position();
            if (p.GetChar() == u"-") {
              String n = p.GetNumber();
              if (!n.empty()) {
                lit = u"-" + n;
              } else {
                // A minus without a number after it is given back, so the name lookup starts from
                // the same place.
                p.SetPosition(at);
              }
            } else {
              p.SetPosition(at);
            }
          }
          if (!lit.empty()) {
            def = qsParseLiteral(lit);
          } else {
            String id2 = p.GetIdent();
            // A named default is read now, at parse time; an unknown name leaves def null and the
            // parameter required.
            if (TqsCustomVariable* item = script != nullptr ? script->Find(id2) : nullptr) def = item->GetValue();
          }
        } else {
          // The character read was not "=", so it is put back for the end-of-group test below.
          p.SetPosition(after_type);
        }
        const TqsVarType typ = qsStrToVarType(type, script);
        for (size_t i = 0; i < names.size(); ++i) {
          const bool last = i + 1 == names.size();
          // A default belongs to the last name of its group: in "a, b: Integer = 5" a is required
          // and b is optional with 5.
          const bool optional = last && !platform::VarIsNull(def);
          auto* param = result->Add(std::make_unique<TqsParamItem>(names[i], typ, type, optional, by_ref));
          if (optional) param->SetDefValue(def);
        }
        break;
      }
      if (c == u")") {
        // The bracket is put back so that the outer loop reads it and ends the whole list.
        p.SetPosition(before);
        break;
      }
      if (c == u";") break;
      if (id.empty() && c.empty()) break;  // nothing readable: stop
    }
    p.SkipSpaces();
    String c = p.GetChar();
    if (c == u")" || c.empty()) break;
  }
  return result;
}

// --- Argument lists

void qsVariantArrayToVarRecs(const Variant& values, TqsVarRecs& list) {
  const int high = platform::VarArrayHighBound(values, 1);
  // The upper bound is inclusive; an array whose bound is -1 adds no arguments.
  for (int i = 0; i <= high; ++i) {
    // An element that refers to another variant is followed to its value before its type is
    // examined.
    Variant v = platform::VarDeref(platform::VarArrayGet(values, {i}));
    switch (v.VarType()) {
      case platform::varSmallint:
      case platform::varInteger:
      case platform::varShortInt:
      case platform::varByte:
      case platform::varWord:
      case platform::varLongWord:
        list.args.emplace_back(static_cast<int>(v.AsInt64()));
        break;
      case platform::varSingle:
      case platform::varDouble:
      case platform::varCurrency:
      case platform::varDate:
        list.args.emplace_back(static_cast<long double>(v.AsDouble()));
        break;
      case platform::varOleStr:
      case platform::varString:
        // These two kinds are cut to 255 characters, while varUString below is passed at full
        // length.
        list.texts.push_back(v.AsString().substr(0, 255));
        list.args.emplace_back(list.texts.back());
        break;
      case platform::varUString:
        list.texts.push_back(v.AsString());
        list.args.emplace_back(list.texts.back());
        break;
      case platform::varBoolean:
        list.args.emplace_back(v.AsBoolean());
        break;
      case platform::varInt64:
        list.args.emplace_back(static_cast<long long>(v.AsInt64()));
        break;
      default:
        // A kind with no counterpart still takes a place as 0, so later arguments keep their
        // index.
        list.args.emplace_back(0);
    }
  }
}

// Positions are written line first: "12:5" gives Y 12 and X 5, "12" alone gives X 0, and an empty
// text gives a default point.
TPoint qsPosToPoint(const String& pos) {
  if (pos.empty()) return TPoint{};
  size_t colon = pos.find(u':');
  TPoint pt;
  pt.Y = platform::StrToInt(pos.substr(0, colon));
  pt.X = colon == String::npos ? 0 : platform::StrToInt(pos.substr(colon + 1));
  return pt;
}

}  // namespace script
