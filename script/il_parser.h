// TqsILParser compiles in two stages. The translator interprets the
// selected language's grammar against the source text and emits the IL
// document (an XML tree of the constructs, each with its position),
// including used units and honouring a #language directive. The builder
// walks the IL and creates the script's items, statements, expressions and
// designators, resolving every name and checking types and argument counts.
// Failures of both stages land in the script's ErrorMsg/ErrorPos/ErrorUnit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "script/parser.h"
#include "script/variables.h"

namespace script {

class TqsXMLDocument;
class TqsXMLItem;
class TqsDesignator;
class TqsExpression;
class TqsSetExpression;
class TqsStatement;
class TqsWithStmt;
struct TqsGrammar;
struct TqsGrammarItem;

enum TqsEmitOp { emNone, emCreate, emFree };

class TqsILParser {
 public:
  explicit TqsILParser(TqsScript* program);
  ~TqsILParser();
  TqsILParser(const TqsILParser&) = delete;
  TqsILParser& operator=(const TqsILParser&) = delete;

  // Raises SLangNotFound for a language that is not registered.
  void SelectLanguage(const String& lang_name);
  // Translates `text` into ILScript; true when the start rule matched and
  // no error was recorded.
  bool MakeILScript(const String& text);
  // Builds ILScript into the script; errors are stored in the script.
  void ParseILScript();
  // Builds a designator from a dsgn element; raises on error.
  std::unique_ptr<TqsDesignator> DoDesignator(TqsXMLItem* xi, TqsScript* prog, TqsEmitOp emit_op);

  [[nodiscard]] TqsXMLDocument* ILScript() const { return il_script_.get(); }
  [[nodiscard]] TqsParser& Parser() { return parser_; }

 private:
  // --- Translation
  bool Match(const TqsGrammarItem* item);
  bool MatchLoop(const TqsGrammarItem* item, int start_pos);
  void CloseOutput(const TqsGrammarItem* item, size_t& start_line, int start_pos, bool success);
  void RecordError(const TqsGrammarItem* item, int start_pos);
  void IncludeUnit(const String& name, size_t& start_line);
  [[nodiscard]] bool TokenFound(const String& token, const String& text) const;
  String PositionAfterBlanks(int position);

  // --- Building
  void BuildProgram(TqsXMLItem* e, TqsScript* prog);
  void DeclareRoutines(TqsXMLItem* e, TqsScript* prog);
  TqsProcVariable* DeclareRoutine(TqsXMLItem* e, TqsScript* prog, bool is_function);
  void BuildParameters(TqsXMLItem* e, TqsProcVariable* proc);
  void BuildStatement(TqsXMLItem* e, TqsScript* prog, TqsStatement* list);
  void BuildChildren(TqsXMLItem* e, TqsScript* prog, TqsStatement* list, int from = 0);
  std::unique_ptr<TqsCustomVariable> CreateVariable(TqsXMLItem* v, const String& name, TqsScript* prog,
                                                    TqsStatement* list, bool is_param, bool by_ref);
  void BuildConst(TqsXMLItem* e, TqsScript* prog);
  void BuildAssignment(TqsXMLItem* e, TqsScript* prog, TqsStatement* list);
  void BuildFor(TqsXMLItem* e, TqsScript* prog, TqsStatement* list);
  void BuildWith(TqsXMLItem* e, TqsScript* prog, TqsStatement* list);
  // Type name after the language's aliases and its type class; raises
  // SUnknownType for a class name that is not registered.
  TqsVarType ResolveType(String& type_name, TqsScript* prog);
  // The undeclared-name rule.
  TqsCustomVariable* FindName(const String& name, TqsScript* prog);
  void CheckTypes(TqsCustomVariable* target, TqsCustomVariable* source, TqsScript* prog);
  [[noreturn]] void Fail(const String& message);
  // The grammar's types element, or nullptr.
  [[nodiscard]] const TqsXMLItem* GrammarTypes() const;

  // --- Expressions and designators
  std::unique_ptr<TqsExpression> BuildExpression(TqsXMLItem* x, TqsScript* prog);
  void AddExpressionChildren(TqsXMLItem* x, TqsExpression* e, TqsScript* prog);
  std::unique_ptr<TqsSetExpression> BuildSet(TqsXMLItem* x, TqsScript* prog);
  // 0 unresolved, 1 resolved, 2 the designator became late-bound.
  int WithLookup(const String& name, TqsXMLItem* xi, TqsDesignator* d, TqsScript* prog);
  void BuildOLEChain(TqsXMLItem* xi, int from, TqsDesignator* d, TqsScript* prog);
  void CompleteArguments(TqsDesignator* d, TqsScript* prog);

  String error_pos_;
  std::shared_ptr<const TqsGrammar> grammar_;
  std::unique_ptr<TqsXMLDocument> il_script_;
  String lang_name_;
  bool need_declare_vars_ = true;
  TqsParser parser_;
  TqsScript* program_;
  TqsXMLItem* prog_root_ = nullptr;
  String unit_name_;
  std::vector<String> uses_list_;
  std::vector<std::pair<String, TqsWithStmt*>> with_list_;
  // Routines declared by the first pass whose bodies are still to be built.
  std::map<const TqsXMLItem*, TqsProcVariable*> declared_;

  // Translation state of one MakeILScript.
  std::vector<String> lines_;
  String error_text_;
  String error_at_;
  bool term_ = false;
  uintptr_t stack_base_ = 0;  // address near the top of MakeILScript's stack
};

}  // namespace script
