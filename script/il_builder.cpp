// IL-to-program building: declarations, routines, parameters, variables
// and arrays, constants and every statement element, with the name rule,
// type aliases and type checks.
#include <algorithm>

#include "platform/core/exception.h"
#include "platform/core/sysstr.h"
#include "script/designator.h"
#include "script/expression.h"
#include "script/helpers.h"
#include "script/il_parser.h"
#include "script/messages.h"
#include "script/scope_exit.h"
#include "script/script.h"
#include "script/statement.h"
#include "script/tools.h"
#include "script/xml_document.h"

namespace script {

namespace {

// More elements than this in a declared array is refused rather than
// exhausting memory.
constexpr int64_t kMaxArrayElements = int64_t{1} << 24;

// Lowercases the ASCII letters alone ('A' is 65, 65 + 32 gives 'a'), so the result does not depend
// on a locale. Element names are compared in this form throughout, which means the literals they
// are compared with must be written in lowercase.
String NameOf(const TqsXMLItem* x) {
  String r = x->Name();
  for (char16_t& c : r) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return r;
}

String Quoted(const String& s) { return u"'" + s + u"'"; }

}  // namespace

// The message travels in the exception, but the position does not: ParseILScript takes it from
// error_pos_. Code that can fail must therefore set error_pos_ to the offending element first.
void TqsILParser::Fail(const String& message) { throw platform::Exception(message); }

// Builds the whole script into program_ and turns a platform exception into the program's error
// message, position and unit. The with list and the declared routines are cleared at the start
// because a failed earlier run can leave entries behind.
void TqsILParser::ParseILScript() {
  with_list_.clear();
  declared_.clear();
  program_->SetErrorUnit(String());
  unit_name_.clear();
  try {
    BuildProgram(il_script_->Root(), program_);
    program_->SetErrorPos(String());
  } catch (const platform::Exception& e) {
    program_->SetErrorMsg(e.Message());
    program_->SetErrorPos(error_pos_);
    // A failure inside a uses element skips the line that restores unit_name_, so this still names
    // the unit in which the error arose.
    program_->SetErrorUnit(unit_name_);
  }
}

// Builds one tree in two passes: routines are declared first, then statements and bodies are
// built, so a call may stand before the routine it names. It is re-entered for units and for
// routine bodies, which is why prog_root_, where ResolveType looks for a types element, is saved
// and put back.
void TqsILParser::BuildProgram(TqsXMLItem* e, TqsScript* prog) {
  TqsXMLItem* saved = prog_root_;
  prog_root_ = e;
  DeclareRoutines(e, prog);
  BuildChildren(e, prog, prog->Statement());
  prog_root_ = saved;
}

// Looks into nested blocks but not into other statements; a routine found elsewhere is declared by
// BuildStatement when it gets there. Bodies are left alone here.
void TqsILParser::DeclareRoutines(TqsXMLItem* e, TqsScript* prog) {
  for (int i = 0; i < e->Count(); ++i) {
    TqsXMLItem* c = (*e)[i];
    String n = NameOf(c);
    if (n == u"compoundstmt") {
      DeclareRoutines(c, prog);
    } else if (n == u"procedure") {
      DeclareRoutine(c, prog, false);
    } else if (n == u"function") {
      DeclareRoutine(c, prog, true);
    }
  }
}

// Registers the routine's header in prog and records it in declared_ under its element, so that
// BuildStatement can later pair the body with this variable without a lookup by name. Parameters
// come last because they are created inside the routine's own program, which exists only once the
// variable does.
TqsProcVariable* TqsILParser::DeclareRoutine(TqsXMLItem* e, TqsScript* prog, bool is_function) {
  String name;
  String type_name;
  bool is_void = false;
  TqsVarType typ = is_function ? fvtVariant : fvtInt;
  for (int i = 0; i < e->Count(); ++i) {
    TqsXMLItem* c = (*e)[i];
    String n = NameOf(c);
    if (n == u"name") {
      error_pos_ = c->PropValue(u"pos");
      name = c->PropValue(u"text");
      if (prog->FindLocal(name) != nullptr) Fail(qsMessage(SIdRedeclared) + Quoted(name));
      // A procedure needs nothing but its name from this loop and keeps the type fvtInt; a
      // function goes on to look for its type and stays a Variant when none is given.
      if (!is_function) break;
    } else if (n == u"type" && is_function) {
      error_pos_ = c->PropValue(u"pos");
      type_name = c->PropValue(u"text");
      // void as written: the language's alias replaces the name below.
      is_void = platform::SameText(type_name, u"void");
      typ = ResolveType(type_name, prog);
    }
  }
  // A function declared void is built as a procedure, though its type has been resolved like that
  // of another function.
  const bool is_func = is_function && !is_void;
  auto* proc = prog->Add(name, std::make_unique<TqsProcVariable>(name, typ, type_name, prog, is_func));
  proc->SetSourcePos(e->PropValue(u"pos"));
  proc->SetSourceUnit(unit_name_);
  declared_[e] = proc;
  for (int i = 0; i < e->Count(); ++i) {
    if (NameOf((*e)[i]) == u"parameters") BuildParameters((*e)[i], proc);
  }
  return proc;
}

// Creates the parameters of each var group. A varparams element makes the whole next group
// by-reference, while a varparam inside a group marks just the next identifier; both flags are
// reset after use so they do not leak to later parameters.
void TqsILParser::BuildParameters(TqsXMLItem* e, TqsProcVariable* proc) {
  bool by_ref = false;
  for (int i = 0; i < e->Count(); ++i) {
    TqsXMLItem* group = (*e)[i];
    String n = NameOf(group);
    if (n == u"varparams") {
      by_ref = true;
      continue;
    }
    if (n != u"var") continue;
    bool mark = false;
    for (int k = 0; k < group->Count(); ++k) {
      TqsXMLItem* c = (*group)[k];
      String cn = NameOf(c);
      if (cn == u"varparam") {
        mark = true;
      } else if (cn == u"ident") {
        error_pos_ = c->PropValue(u"pos");
        String pname = c->PropValue(u"text");
        if (proc->Prog()->FindLocal(pname) != nullptr) Fail(qsMessage(SIdRedeclared) + Quoted(pname));
        // The downcast relies on CreateVariable making a TqsParamItem whenever is_param is true.
        // No statement list is passed, as a default value is evaluated at once and needs no
        // assignment statement.
        std::unique_ptr<TqsParamItem> param(
            static_cast<TqsParamItem*>(CreateVariable(group, pname, proc->Prog(), nullptr, true, by_ref || mark).release()));
        // CreateVariable leaves the evaluated default, or the type's initial value, as the stored
        // value; it is kept separately here as the parameter's default. The routine variable takes
        // over the item, and its program gets a reference under the name so the body can find it.
        param->SetDefValue(param->StoredValue());
        proc->Prog()->AddReference(pname, proc->AddParam(std::move(param)));
        mark = false;
      }
    }
    by_ref = false;
  }
}

// Maps a type name to its kind and rewrites type_name in place when an alias applies, so callers
// that need the name as written must look at it beforehand. Aliases are followed one step: a hit
// in the tree's own types element wins, and the grammar's list is consulted only when there is
// none.
TqsVarType TqsILParser::ResolveType(String& type_name, TqsScript* prog) {
  auto alias = [&](const TqsXMLItem* types) {
    if (types == nullptr) return false;
    int i = types->Find(type_name);
    if (i < 0) return false;
    type_name = types->ItemAt(i)->PropValue(u"type");
    return true;
  };
  const TqsXMLItem* own = nullptr;
  if (prog_root_ != nullptr) {
    int i = prog_root_->Find(u"types");
    if (i >= 0) own = prog_root_->ItemAt(i);
  }
  if (!alias(own)) alias(GrammarTypes());
  TqsVarType typ = qsStrToVarType(type_name, prog);
  // The kind fvtClass alone does not prove that the class exists, so the name must also be known
  // to the program. The error quotes the name after alias replacement.
  if (typ == fvtClass && prog->FindClass(type_name) == nullptr) Fail(qsMessage(SUnknownType) + Quoted(type_name));
  return typ;
}

// When declarations are not required, an unknown name becomes a Variant in program_, not in prog.
// A name first used inside a routine is thus shared by the whole script instead of being local to
// that routine.
TqsCustomVariable* TqsILParser::FindName(const String& name, TqsScript* prog) {
  if (TqsCustomVariable* v = prog->Find(name)) return v;
  if (need_declare_vars_) Fail(qsMessage(SIdUndeclared) + Quoted(name));
  return program_->Add(name, std::make_unique<TqsVariable>(name, fvtVariant, String()));
}

void TqsILParser::CheckTypes(TqsCustomVariable* target, TqsCustomVariable* source, TqsScript* prog) {
  if (!qsVarsCompatible(target, source, prog)) {
    Fail(qsMessage(SIncompatibleTypes) + u": " + Quoted(target->GetFullTypeName()) + u", " +
         Quoted(source->GetFullTypeName()));
  }
}

// Makes one variable or parameter from a declaration element that may list several names; `v` is
// the whole declaration and `name` picks the part to use. The caller receives ownership and adds
// the item to its program. An initial value becomes a parameter's default, or, for a variable with
// a statement list, an assignment in that list.
std::unique_ptr<TqsCustomVariable> TqsILParser::CreateVariable(TqsXMLItem* v, const String& name, TqsScript* prog,
                                                               TqsStatement* list, bool is_param, bool by_ref) {
  // The caller has set error_pos_ to the identifier. Looking up the type moves it, so the
  // variable's source position is saved now.
  const String var_pos = error_pos_;
  String type_name = u"Variant";
  int type_index = -1;
  for (int i = 0; i < v->Count(); ++i) {
    if (NameOf((*v)[i]) == u"type") {
      type_index = i;
      type_name = (*v)[i]->PropValue(u"text");
      error_pos_ = (*v)[i]->PropValue(u"pos");
      break;
    }
  }
  TqsVarType typ = ResolveType(type_name, prog);
  Variant def;
  switch (typ) {
    case fvtInt:
    case fvtFloat:
    case fvtClass:
      def = Variant(0);
      break;
    case fvtBool:
      def = Variant(false);
      break;
    case fvtChar:
    case fvtString:
      def = Variant(String());
      break;
    default:
      def = Variant::Null();
  }
  // The declaration parts that belong to this name.
  TqsXMLItem* array = nullptr;
  TqsXMLItem* init = nullptr;
  int at = -1;
  for (int i = 0; i < v->Count(); ++i) {
    if (NameOf((*v)[i]) == u"ident" && platform::AnsiSameText((*v)[i]->PropValue(u"text"), name)) {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    for (int i = at + 1; i < v->Count(); ++i) {
      String n = NameOf((*v)[i]);
      // With the type first, as in `int a = 1, b = 2`, an array or init part belongs to the
      // identifier before it, so the search for `a` stops at `b`. With the type after the names,
      // the parts that follow apply to each name in the list, and the search runs on past the
      // other identifiers.
      if (type_index == 0 && n == u"ident") break;
      if (n == u"array") array = (*v)[i];
      if (n == u"init") init = (*v)[i];
    }
  }
  std::unique_ptr<TqsCustomVariable> item;
  if (is_param) {
    item = std::make_unique<TqsParamItem>(name, typ, type_name, init != nullptr, by_ref);
  } else if ((typ == fvtChar || typ == fvtString) && array == nullptr) {
    // A dimensioned variable holds a Variant array, whatever its elements.
    item = std::make_unique<TqsStringVariable>(name, typ, type_name);
  } else {
    item = std::make_unique<TqsVariable>(name, typ, type_name);
  }
  if (is_param && init != nullptr && init->Count() > 0) {
    std::unique_ptr<TqsExpression> e(BuildExpression((*init)[0], prog));
    // A throwaway variable of the declared type serves as the target of the type check. The
    // default is then evaluated during the build, so the parameter stores a value and not an
    // expression.
    TqsVariable probe(String(), typ, type_name);
    CheckTypes(&probe, e.get(), prog);
    TqsCompileTimeEvaluation now;
    def = e->GetValue();
  }
  TqsArrayHelper* helper = nullptr;
  if (array != nullptr) {
    std::vector<int> bounds;
    int64_t elements = 1;
    for (int i = 0; i < array->Count(); ++i) {
      TqsXMLItem* dim = (*array)[i];
      if (NameOf(dim) != u"dim") continue;
      std::vector<int> values;
      for (int k = 0; k < dim->Count() && values.size() < 2; ++k) {
        if (NameOf((*dim)[k]) != u"expr") continue;
        std::unique_ptr<TqsExpression> e(BuildExpression((*dim)[k], prog));
        TqsCompileTimeEvaluation now;
        values.push_back(e->GetValue().AsInteger());
      }
      if (values.empty()) continue;
      // One value is an element count and two are bounds: a dimension of 10 gives 0 to 9, and one
      // of 1 and 5 gives 1 to 5, 50 elements together. Checking the limit after each dimension
      // also keeps the product within 64 bits, since at most 2^24 is multiplied by at most 2^32.
      int low = values.size() == 2 ? values[0] : 0;
      int high = values.size() == 2 ? values[1] : values[0] - 1;
      if (high >= low) elements *= int64_t{high} - low + 1;
      if (elements > kMaxArrayElements) {
        throw platform::EVariantArrayCreateError("Error creating variant or safe array");
      }
      bounds.push_back(low);
      bounds.push_back(high);
    }
    // An array declared without usable dimensions starts with one dimension holding the single
    // element 0.
    if (bounds.empty()) bounds = {0, 0};
    def = platform::VarArrayCreate(std::span<const int>(bounds), platform::varVariant);
    // The helper carries the element type and the number of dimensions, while the variable itself
    // changes to fvtArray. The helper is handed to prog under an empty name, and the variable just
    // refers to it.
    helper = prog->Add(String(), std::make_unique<TqsArrayHelper>(String(), static_cast<int>(bounds.size() / 2), typ, type_name));
    item->SetTyp(fvtArray);
  }
  if (auto* s = dynamic_cast<TqsStringVariable*>(item.get())) {
    s->Str() = platform::VarToStr(def);
  } else {
    item->SetStoredValue(def);
  }
  item->SetRefItem(helper);
  item->SetSourcePos(var_pos);
  item->SetSourceUnit(unit_name_);
  item->SetOnGetVarValue(program_->OnGetVarValue());
  if (!is_param && init != nullptr && init->Count() > 0 && list != nullptr) {
    const String pos = v->PropValue(u"pos");
    // The item is not in prog yet, so the designator is linked to it directly instead of being
    // built from its name. Moving the owning pointer to the program later does not change the
    // object's address, so the link stays valid.
    auto d = std::make_unique<TqsVariableDesignator>(prog);
    d->AddLink()->SetRef(item.get());
    d->Finalize();
    std::unique_ptr<TqsExpression> e(BuildExpression((*init)[0], prog));
    CheckTypes(item.get(), e.get(), prog);
    auto* s = list->AddStatement(std::make_unique<TqsAssignmentStmt>(prog, unit_name_, pos));
    s->SetDesignator(std::move(d));
    s->SetExpression(std::move(e));
    s->Optimize();
    program_->AddCodeLine(unit_name_, pos);
  }
  return item;
}

// Expects the identifier first and the expression second. The expression is evaluated once, during
// the build, and supplies both the value and the type of the constant; the expression itself is
// then dropped.
void TqsILParser::BuildConst(TqsXMLItem* e, TqsScript* prog) {
  if (e->Count() < 2) return;
  error_pos_ = (*e)[0]->PropValue(u"pos");
  String name = (*e)[0]->PropValue(u"text");
  if (prog->FindLocal(name) != nullptr) Fail(qsMessage(SIdRedeclared) + Quoted(name));
  std::unique_ptr<TqsExpression> x(BuildExpression((*e)[1], prog));
  Variant value;
  {
    TqsCompileTimeEvaluation now;
    value = x->GetValue();
  }
  std::unique_ptr<TqsVariable> c;
  if (x->Typ() == fvtString || x->Typ() == fvtChar) {
    c = std::make_unique<TqsStringVariable>(name, x->Typ(), x->TypeName());
  } else {
    c = std::make_unique<TqsVariable>(name, x->Typ(), x->TypeName());
  }
  // The value is assigned before the variable is marked read-only; from then on an assignment to
  // it is rejected when BuildAssignment checks its target.
  c->SetValue(value);
  c->SetIsReadOnly(true);
  c->SetSourcePos(error_pos_);
  c->SetSourceUnit(unit_name_);
  prog->Add(name, std::move(c));
}

void TqsILParser::BuildChildren(TqsXMLItem* e, TqsScript* prog, TqsStatement* list, int from) {
  for (int i = from; i < e->Count(); ++i) BuildStatement((*e)[i], prog, list);
}

// Builds the target, an optional operator and the expression, checks them, and picks the statement
// class by the operator. For `x += 2` the operator is + and the expression holds just the 2, so
// the result is a TqsAssignPlusStmt.
void TqsILParser::BuildAssignment(TqsXMLItem* e, TqsScript* prog, TqsStatement* list) {
  const String pos = e->PropValue(u"pos");
  int i = 0;
  if (e->Count() == 0 || NameOf((*e)[0]) != u"dsgn") {
    // An assignment wrapped in another (Set x = y): build the inner one.
    for (int k = 0; k < e->Count(); ++k) {
      if (NameOf((*e)[k]) == u"assignstmt") BuildStatement((*e)[k], prog, list);
    }
    return;
  }
  std::unique_ptr<TqsDesignator> d(DoDesignator((*e)[i++], prog, emNone));
  String op;
  if (i < e->Count() && NameOf((*e)[i]) == u"modificator") op = (*e)[i++]->PropValue(u"text");
  if (i >= e->Count()) return;
  std::unique_ptr<TqsExpression> x(BuildExpression((*e)[i], prog));
  // The checks below concern the assignment as a whole, so they report its position, wherever
  // building the two sides left error_pos_.
  error_pos_ = pos;
  if (d->IsReadOnly()) Fail(qsMessage(SLeftCantAssigned));
  CheckTypes(d.get(), x.get(), prog);
  // Without a written operator the expression may reduce itself against the target and return one,
  // which then selects the statement class just as a written one would. This must come before the
  // statement is made, and while `d` and `x` are still held here.
  if (op.empty()) op = x->Optimize(d.get());
  std::unique_ptr<TqsAssignmentStmt> made;
  if (op == u"*") {
    made = std::make_unique<TqsAssignMulStmt>(prog, unit_name_, pos);
  } else if (op == u"+") {
    made = std::make_unique<TqsAssignPlusStmt>(prog, unit_name_, pos);
  } else if (op == u"-") {
    made = std::make_unique<TqsAssignMinusStmt>(prog, unit_name_, pos);
  } else if (op == u"/") {
    made = std::make_unique<TqsAssignDivStmt>(prog, unit_name_, pos);
  } else {
    made = std::make_unique<TqsAssignmentStmt>(prog, unit_name_, pos);
  }
  TqsAssignmentStmt* s = list->AddStatement(std::move(made));
  s->SetDesignator(std::move(d));
  s->SetExpression(std::move(x));
  s->Optimize();
}

void TqsILParser::BuildFor(TqsXMLItem* e, TqsScript* prog, TqsStatement* list) {
  const String pos = e->PropValue(u"pos");
  String kind = NameOf(e);
  if (kind == u"cppforstmt") {
    // First part, condition, second part, body. A header part may be several
    // elements (var a = 0, b = 1) and the body may be missing (a for that
    // ends its block): the condition splits the parts, and after it the
    // last of two or more elements is the body.
    int cond = 0;
    while (cond < e->Count() && NameOf((*e)[cond]) != u"expr") ++cond;
    if (cond >= e->Count()) Fail(qsMessage(SInvalidLanguage));  // IL no grammar makes
    auto* s = list->AddStatement(std::make_unique<TqsCppForStmt>(prog, unit_name_, pos));
    for (int i = 0; i < cond; ++i) BuildStatement((*e)[i], prog, s->FirstStmt());
    s->SetExpression(BuildExpression((*e)[cond], prog));
    // For `for (i = 0; i < 3; i++) f();` there are 4 elements with the condition at 1, so 4 - 1 >
    // 2 makes element 3 the body and element 2 the second part. Without a body there are 3
    // elements, 3 - 1 is not above 2, and element 2 remains the second part.
    const int body = e->Count() - cond > 2 ? e->Count() - 1 : e->Count();
    for (int i = cond + 1; i < body; ++i) BuildStatement((*e)[i], prog, s->SecondStmt());
    if (body < e->Count()) BuildStatement((*e)[body], prog, s);
    return;
  }
  if (e->Count() < 3) return;
  error_pos_ = (*e)[0]->PropValue(u"pos");
  TqsCustomVariable* counter = FindName((*e)[0]->PropValue(u"text"), prog);
  auto* var = dynamic_cast<TqsVariable*>(counter);
  // TqsStringVariable derives from TqsVariable, so the first cast lets it through and it has to be
  // excluded by name. The kinds accepted are integer, float and Variant; an array is refused by
  // its fvtArray type.
  if (var == nullptr || dynamic_cast<TqsStringVariable*>(counter) != nullptr ||
      (var->Typ() != fvtInt && var->Typ() != fvtFloat && var->Typ() != fvtVariant)) {
    Fail(qsMessage(SForError));
  }
  if (kind == u"forstmt") {
    auto* s = list->AddStatement(std::make_unique<TqsForStmt>(prog, unit_name_, pos));
    s->SetVariable(var);
    std::unique_ptr<TqsExpression> first = BuildExpression((*e)[1], prog);
    CheckTypes(var, first.get(), prog);
    s->SetBeginValue(std::move(first));
    int i = 2;
    // The elements are counter, start, an optional downto mark, end and body, so the index of the
    // end value depends on whether the mark is there.
    if (i < e->Count() && NameOf((*e)[i]) == u"downto") {
      s->SetDown(true);
      ++i;
    }
    if (i >= e->Count()) return;
    std::unique_ptr<TqsExpression> last = BuildExpression((*e)[i++], prog);
    CheckTypes(var, last.get(), prog);
    s->SetEndValue(std::move(last));
    if (i < e->Count()) BuildStatement((*e)[i], prog, s);
    return;
  }
  auto* s = list->AddStatement(std::make_unique<TqsVbForStmt>(prog, unit_name_, pos));
  s->SetVariable(var);
  std::unique_ptr<TqsExpression> first = BuildExpression((*e)[1], prog);
  CheckTypes(var, first.get(), prog);
  s->SetBeginValue(std::move(first));
  std::unique_ptr<TqsExpression> last = BuildExpression((*e)[2], prog);
  CheckTypes(var, last.get(), prog);
  s->SetEndValue(std::move(last));
  int i = 3;
  // The step is optional and is told from the body by its element name: an expr at index 3 is the
  // step, anything else there is the body.
  if (i < e->Count() && NameOf((*e)[i]) == u"expr") {
    std::unique_ptr<TqsExpression> step = BuildExpression((*e)[i++], prog);
    CheckTypes(var, step.get(), prog);
    s->SetStep(std::move(step));
  }
  if (i < e->Count()) BuildStatement((*e)[i], prog, s);
}

// Gives each designator a hidden variable and a TqsWithStmt, then builds the body into the same
// list, after those statements and not beneath them. In `with a, b do` the entry for `a` is
// already on with_list_ when `b` is built, so the order of the designators matters.
void TqsILParser::BuildWith(TqsXMLItem* e, TqsScript* prog, TqsStatement* list) {
  const size_t entries = with_list_.size();
  int i = 0;
  for (; i < e->Count() && NameOf((*e)[i]) == u"dsgn"; ++i) {
    std::unique_ptr<TqsDesignator> d(DoDesignator((*e)[i], prog, emNone));
    if (d->Typ() != fvtClass && d->Typ() != fvtVariant) Fail(qsMessage(SClassRequired));
    String hidden;
    // Takes the first free number. Hidden variables stay in prog after their block ends, so a
    // second with in the same program gets _WithList_1 even when the first is closed. The open
    // entries are compared too, because they may belong to a different program than prog.
    for (int n = 0;; ++n) {
      hidden = u"_WithList_" + platform::S(std::to_string(n));
      bool taken = prog->FindLocal(hidden) != nullptr;
      for (const auto& w : with_list_) taken = taken || platform::AnsiSameText(w.first, hidden);
      if (!taken) break;
    }
    auto* var = prog->Add(hidden, std::make_unique<TqsVariable>(hidden, d->Typ(), d->TypeName()));
    auto* s = list->AddStatement(std::make_unique<TqsWithStmt>(prog, unit_name_, e->PropValue(u"pos")));
    s->SetDesignator(std::move(d));
    s->SetVariable(var);
    with_list_.emplace_back(hidden, s);
  }
  // Drops this block's entries when the body is finished or fails, so later statements do not see
  // them. Entries of enclosing blocks, below `entries`, are kept.
  TqsScopeExit close([&] { with_list_.resize(entries); });
  BuildChildren(e, prog, list, i);
}

// Dispatches on the element name and appends what it builds to `list`. Names it does not know are
// skipped without an error, and BuildProgram depends on that: a routine's name, type and
// parameters elements pass through here along with its body.
void TqsILParser::BuildStatement(TqsXMLItem* e, TqsScript* prog, TqsStatement* list) {
  const String n = NameOf(e);
  const String pos = e->PropValue(u"pos");
  // An element without a position keeps the last one known, so that an error in it still points
  // near the right place.
  if (!pos.empty()) error_pos_ = pos;
  bool code_line = true;
  if (n == u"assignstmt") {
    BuildAssignment(e, prog, list);
  } else if (n == u"callstmt") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsCallStmt>(prog, unit_name_, pos));
    s->SetDesignator(DoDesignator((*e)[0], prog, emNone));
    if (e->Count() > 1 && NameOf((*e)[1]) == u"modificator") {
      s->SetModificator((*e)[1]->PropValue(u"text"));
      error_pos_ = pos;
      if (s->Designator()->IsReadOnly()) Fail(qsMessage(SLeftCantAssigned));
    }
  } else if (n == u"ifstmt") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsIfStmt>(prog, unit_name_, pos));
    s->SetCondition(BuildExpression((*e)[0], prog));
    for (int i = 1; i < e->Count(); ++i) {
      String cn = NameOf((*e)[i]);
      if (cn == u"thenstmt") BuildChildren((*e)[i], prog, s);
      if (cn == u"elsestmt") BuildChildren((*e)[i], prog, s->ElseStmt());
    }
  } else if (n == u"casestmt") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsCaseStmt>(prog, unit_name_, pos));
    s->SetCondition(BuildExpression((*e)[0], prog));
    for (int i = 1; i < e->Count(); ++i) {
      TqsXMLItem* c = (*e)[i];
      if (NameOf(c) == u"caseselector") {
        // A selector whose branch is empty still takes its values.
        if (c->Count() < 1 || c->Count() > 2 || NameOf((*c)[0]) != u"set") continue;
        auto* sel = s->AddStatement(std::make_unique<TqsCaseSelector>(prog, unit_name_, c->PropValue(u"pos")));
        sel->SetSetExpression(BuildSet((*c)[0], prog));
        // Anything that is not a selector counts as the else branch, and only when it is the last
        // element.
        if (c->Count() == 2) BuildStatement((*c)[1], prog, sel);
      } else if (i == e->Count() - 1) {
        BuildStatement(c, prog, s->ElseStmt());
      }
    }
  } else if (n == u"forstmt" || n == u"vbforstmt" || n == u"cppforstmt") {
    BuildFor(e, prog, list);
  } else if (n == u"whilestmt") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsWhileStmt>(prog, unit_name_, pos));
    s->SetCondition(BuildExpression((*e)[0], prog));
    if (e->Count() > 1) BuildStatement((*e)[1], prog, s);
  } else if (n == u"repeatstmt") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsRepeatStmt>(prog, unit_name_, pos));
    // The condition stands at the end, followed by the inverse mark if there is one. With two body
    // statements, a condition and the mark there are 4 elements: the index starts at 3, steps back
    // to 2, and elements 0 and 1 form the body.
    int cond = e->Count() - 1;
    if (NameOf((*e)[cond]) == u"inverse") {
      s->SetInverseCondition(true);
      --cond;
    }
    if (cond < 0) return;
    s->SetCondition(BuildExpression((*e)[cond], prog));
    for (int i = 0; i < cond; ++i) BuildStatement((*e)[i], prog, s);
  } else if (n == u"trystmt") {
    auto* s = list->AddStatement(std::make_unique<TqsTryStmt>(prog, unit_name_, pos));
    for (int i = 0; i < e->Count(); ++i) {
      TqsXMLItem* c = (*e)[i];
      String cn = NameOf(c);
      if (cn == u"exceptstmt") {
        s->SetIsExcept(true);
        BuildChildren(c, prog, s->ExceptStmt());
      } else if (cn == u"finallystmt") {
        // Both kinds of handler are stored in ExceptStmt; the IsExcept flag, left unset here, is
        // what tells a finally part from an except part.
        BuildChildren(c, prog, s->ExceptStmt());
      } else {
        BuildStatement(c, prog, s);
      }
    }
  } else if (n == u"break") {
    list->AddStatement(std::make_unique<TqsBreakStmt>(prog, unit_name_, pos));
  } else if (n == u"continue") {
    list->AddStatement(std::make_unique<TqsContinueStmt>(prog, unit_name_, pos));
  } else if (n == u"exit") {
    list->AddStatement(std::make_unique<TqsExitStmt>(prog, unit_name_, pos));
  } else if (n == u"return") {
    if (e->Count() > 0) {
      // A return with a value is rewritten as an assignment to Result followed by an exit. Going
      // through BuildAssignment gives the value the same type check and operator handling as a
      // written assignment.
      TqsXMLItem assign;
      assign.SetName(u"assignstmt");
      assign.SetPropValue(u"pos", pos);
      TqsXMLItem* d = assign.Add();
      d->SetName(u"dsgn");
      d->SetPropValue(u"pos", (*e)[0]->PropValue(u"pos"));
      TqsXMLItem* node = d->Add();
      node->SetName(u"node");
      node->SetPropValue(u"text", u"Result");
      node->SetPropValue(u"pos", (*e)[0]->PropValue(u"pos"));
      assign.Add()->Assign((*e)[0]);
      BuildAssignment(&assign, prog, list);
      program_->AddCodeLine(unit_name_, pos);
    }
    list->AddStatement(std::make_unique<TqsExitStmt>(prog, unit_name_, pos));
  } else if (n == u"with") {
    BuildWith(e, prog, list);
  } else if (n == u"delete") {
    if (e->Count() == 0) return;
    auto* s = list->AddStatement(std::make_unique<TqsCallStmt>(prog, unit_name_, pos));
    s->SetDesignator(DoDesignator((*e)[0], prog, emFree));
  } else if (n == u"compoundstmt") {
    BuildChildren(e, prog, list);
    code_line = false;
  } else if (n == u"uses") {
    const String saved = unit_name_;
    unit_name_ = e->PropValue(u"unit");
    String il;
    // The host may supply the unit's IL as text; if it leaves `il` empty, the trees already nested
    // in the element are used. Either way the unit is built into prog itself, so its names share
    // one scope with the script that uses it.
    if (program_->OnGetILUnit()) program_->OnGetILUnit()(program_, unit_name_, il);
    if (!il.empty()) {
      TqsXMLDocument doc;
      doc.LoadFromBytes(platform::StringToUtf8(il));
      BuildProgram(doc.Root(), prog);
    } else {
      for (int i = 0; i < e->Count(); ++i) BuildProgram((*e)[i], prog);
    }
    unit_name_ = saved;
    code_line = false;
  } else if (n == u"var") {
    for (int i = 0; i < e->Count(); ++i) {
      TqsXMLItem* c = (*e)[i];
      error_pos_ = c->PropValue(u"pos");
      if (NameOf(c) != u"ident") continue;
      String name = c->PropValue(u"text");
      if (prog->FindLocal(name) != nullptr) Fail(qsMessage(SIdRedeclared) + Quoted(name));
      // The variable joins the program after its initial value is built, so the expression cannot
      // refer to the new variable itself, while names declared earlier in the same element are
      // available to it.
      prog->Add(name, CreateVariable(e, name, prog, list, false, false));
    }
    code_line = false;
  } else if (n == u"const") {
    BuildConst(e, prog);
    code_line = false;
  } else if (n == u"procedure" || n == u"function") {
    // A routine written inside a statement other than a block was not
    // declared by the first pass; it is declared where it stands (a name
    // lookup could find another routine and build this body into it).
    TqsProcVariable* proc;
    auto it = declared_.find(e);
    if (it != declared_.end()) {
      proc = it->second;
      // The entry is removed because its key is an element's address: a unit's document is
      // destroyed once built, and a later element at the same address must not be taken for this
      // routine.
      declared_.erase(it);
    } else {
      proc = DeclareRoutine(e, prog, n == u"function");
      declared_.erase(e);
    }
    BuildProgram(e, proc->Prog());
    code_line = false;
  } else {
    code_line = false;
  }
  // Blocks, units and declarations register no line of their own here; their inner statements do
  // so when they pass through this method.
  if (code_line && !pos.empty()) program_->AddCodeLine(unit_name_, pos);
}

}  // namespace script
