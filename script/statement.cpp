// Execution of statements: lists, assignments, calls, conditions, loops,
// try blocks, break, continue, exit and with.
#include "script/statement.h"

#include <new>

#include "platform/core/exception.h"
#include "platform/core/sysexcept.h"
#include "script/designator.h"
#include "script/expression.h"
#include "script/script.h"

namespace script {

// Runs a parsed script by walking a tree of statement objects. RunList hands control to the
// virtual Execute of the children in turn, while conditions and values come from expression and
// designator objects evaluated on the way. Jumps are flags on the shared program, not C++
// exceptions: a list stops when it sees one, and a loop consumes break and continue but leaves
// exit set for the levels outside it. Assignments work through pointers that Optimize fills, so it
// has to be called before their Execute.
TqsStatement::TqsStatement(TqsScript* program, const String& unit_name, const String& source_pos)
    : program_(program), source_pos_(source_pos), unit_name_(unit_name) {}

// The termination test follows RunLine, so a stop requested during that call is seen at once and
// the caller can return before doing its work.
bool TqsStatement::Report() {
  program_->RunLine(unit_name_, source_pos_);
  return !program_->Terminated();
}

bool TqsStatement::PassReported(uint32_t seen) {
  program_->CountPass();  // may run the host's poll, which may stop the program
  // If seen was 40 and the counter is still 40, nothing in the pass reported, so the loop's own
  // position goes out; at 41 just the termination state is read.
  if (program_->LinesRun() == seen) return Report();
  return !program_->Terminated();
}

void TqsStatement::RunList() {
  TqsScript* p = program_;
  for (const auto& item : items_) {
    if (p->Terminated()) return;
    static_cast<TqsStatement*>(item.get())->Execute();
    // The flags are left set here on purpose: the enclosing lists must stop too, until a loop
    // clears break or continue.
    if (p->BreakCalled() || p->ContinueCalled() || p->ExitCalled()) return;
  }
}

void TqsStatement::Execute() { RunList(); }

// --- Assignments


void TqsAssignmentStmt::Optimize() {
  // By default the assignment goes through the designator itself. A plain variable is addressed
  // directly, which saves a step on each execution.
  var_ = designator_.get();
  if (designator_ != nullptr && designator_->Kind() == dkVariable &&
      dynamic_cast<TqsVariableDesignator*>(designator_.get()) != nullptr) {
    var_ = designator_->RefItem();
  }
  expr_ = expression_.get();
  if (expression_ != nullptr) {
    // An expression made of a single item is replaced by that item, so Execute skips the
    // expression's own evaluation.
    if (TqsCustomVariable* single = expression_->SingleItem()) expr_ = single;
  }
  // Cleared first, so that a repeated call cannot keep a target that no longer qualifies. The
  // shortcut needs a += statement, a writable string variable without a read handler, and a source
  // that is an operand or a handler-free variable but not a designator node.
  append_to_ = nullptr;
  auto* target = dynamic_cast<TqsStringVariable*>(var_);
  const bool plain_source = dynamic_cast<TqsOperandNode*>(expr_) != nullptr ||
                            (dynamic_cast<TqsVariable*>(expr_) != nullptr && !expr_->OnGetVarValue());
  if (dynamic_cast<TqsAssignPlusStmt*>(this) != nullptr && target != nullptr && !target->OnGetVarValue() &&
      !target->IsReadOnly() && plain_source && dynamic_cast<TqsDesignatorNode*>(expr_) == nullptr) {
    append_to_ = target;
  }
}

void TqsAssignmentStmt::Execute() {
  if (!Report()) return;
  var_->SetValue(expr_->GetValue());
}

void TqsAssignPlusStmt::Execute() {
  if (!Report()) return;
  if (append_to_ != nullptr) {
    // The variant decides at run time: a text is appended in place, anything else goes through the
    // variant addition below and SetValue.
    Variant v = expr_->GetValue();
    const auto t = v.VarType();
    if (t == platform::varUString || t == platform::varString || t == platform::varOleStr) {
      // The tail is a separate string, so s += s works: with "ab" the tail stays "ab" while the
      // target grows to "abab".
      const String tail = v.AsString();
      platform::CheckStringLength(append_to_->Str().size() + tail.size());
      append_to_->Str() += tail;
      return;
    }
    var_->SetValue(Variant(append_to_->Str()) + v);
    return;
  }
  // The target is read before the right side is evaluated, so a function on the right that changes
  // the target does not affect the old value used here.
  Variant target = var_->GetValue();
  var_->SetValue(qsPlus(target, expr_->GetValue()));
}

void TqsAssignMinusStmt::Execute() {
  if (!Report()) return;
  Variant target = var_->GetValue();
  var_->SetValue(qsMinus(target, expr_->GetValue()));
}

void TqsAssignMulStmt::Execute() {
  if (!Report()) return;
  Variant target = var_->GetValue();
  var_->SetValue(qsTimes(target, expr_->GetValue()));
}

void TqsAssignDivStmt::Execute() {
  if (!Report()) return;
  Variant target = var_->GetValue();
  var_->SetValue(target / expr_->GetValue());
}

// --- Calls


void TqsCallStmt::Execute() {
  if (!Report()) return;
  if (modificator_.empty()) {
    // The call stands alone as a statement, so the designator is told that its result is not
    // wanted before it is evaluated.
    designator_->SetNeedResult(false);
    (void)designator_->GetValue();
  } else if (modificator_ == u"+") {
    // An increment reads the designator and then writes it, so a designator with handlers or
    // indexes is worked through twice.
    designator_->SetValue(qsPlus(designator_->GetValue(), Variant(1)));
  } else if (modificator_ == u"-") {
    designator_->SetValue(qsMinus(designator_->GetValue(), Variant(1)));
  }
}

// --- Conditions

TqsIfStmt::TqsIfStmt(TqsScript* program, const String& unit_name, const String& source_pos)
    : TqsStatement(program, unit_name, source_pos),
      else_stmt_(std::make_unique<TqsStatement>(program, unit_name, source_pos)) {}


void TqsIfStmt::Execute() {
  if (!Report()) return;
  if (condition_->GetValue().AsBoolean()) {
    RunList();
  } else {
    // The else part exists even when the script has none; its list is then empty and running it
    // does nothing.
    else_stmt_->Execute();
  }
}


bool TqsCaseSelector::Check(const Variant& value) { return set_expression_->Check(value); }

TqsCaseStmt::TqsCaseStmt(TqsScript* program, const String& unit_name, const String& source_pos)
    : TqsStatement(program, unit_name, source_pos),
      else_stmt_(std::make_unique<TqsStatement>(program, unit_name, source_pos)) {}


void TqsCaseStmt::Execute() {
  // The selector value is computed once, ahead of the position report, and then compared with the
  // branches in their order.
  Variant value = condition_->GetValue();
  if (!Report()) return;
  for (const auto& item : items_) {
    auto* selector = static_cast<TqsCaseSelector*>(item.get());
    if (selector->Check(value)) {
      selector->Execute();
      // The first matching branch wins and there is no fall-through, so overlapping sets are
      // settled by order.
      return;
    }
  }
  else_stmt_->Execute();
}

// --- Loops
//
// Every pass of a loop reaches the run-line hook: a pass whose body
// reported nothing (an empty body, a lone continue) reports the loop's
// position, so the hook and a stop request reach a loop that runs away.


void TqsRepeatStmt::Execute() {
  if (!Report()) return;
  TqsScript* p = program_;
  for (;;) {
    // Taken before the body, so that PassReported can tell whether this pass reported a line.
    const uint32_t seen = p->LinesRun();
    RunList();
    if (p->BreakCalled() || p->ExitCalled()) break;
    // Continue has done its job once the list has stopped. Left set, it would cut the next pass
    // short after its first statement.
    p->SetContinueCalled(false);
    bool c = condition_->GetValue().AsBoolean();
    // Normally a true condition ends the loop; with inverse_condition_ a false one does.
    if (inverse_condition_ ? !c : c) break;
    if (!PassReported(seen)) break;
  }
  // Break ends this loop alone, so it is cleared here; exit stays set and stops the outer lists as
  // well.
  p->SetBreakCalled(false);
}


void TqsWhileStmt::Execute() {
  if (!Report()) return;
  TqsScript* p = program_;
  for (;;) {
    if (!condition_->GetValue().AsBoolean()) break;
    const uint32_t seen = p->LinesRun();
    RunList();
    if (p->BreakCalled() || p->ExitCalled()) break;
    p->SetContinueCalled(false);
    if (!PassReported(seen)) break;
  }
  p->SetBreakCalled(false);
}


void TqsForStmt::Execute() {
  const int64_t first = begin_value_->GetValue().AsInteger();
  const int64_t last = end_value_->GetValue().AsInteger();
  if (!Report()) return;
  TqsScript* p = program_;
  const int64_t step = down_ ? -1 : 1;
  // The number of passes is fixed before the first one: 3 to 5 gives 3, 5 down to 3 gives 3, and 5
  // to 3 gives -1, so the body is skipped. Changing the variable in the body does not alter the
  // count.
  const int64_t runs = down_ ? first - last + 1 : last - first + 1;
  int64_t counter = first;
  // The counter is 64 bits wide, so a loop ending at 2147483647 can step past it without overflow.
  // That last step is not stored, and the variable keeps the final value used.
  for (int64_t run = 0; run < runs; ++run, counter += step) {
    variable_->SetStoredInteger(static_cast<int>(counter));
    const uint32_t seen = p->LinesRun();
    RunList();
    if (p->BreakCalled() || p->ExitCalled()) break;
    p->SetContinueCalled(false);
    if (!PassReported(seen)) break;
  }
  p->SetBreakCalled(false);
}


void TqsVbForStmt::Execute() {
  Variant counter = begin_value_->GetValue();
  Variant last = end_value_->GetValue();
  Variant step = step_ != nullptr ? step_->GetValue() : Variant(1);
  // The sign of the step picks the test: from 10 to 1 by -4 the body sees 10, 6 and 2, then -2
  // fails.
  const bool negative = step < Variant(0);
  if (!Report()) return;
  TqsScript* p = program_;
  for (;;) {
    if (negative ? !(counter >= last) : !(counter <= last)) break;
    variable_->SetStoredValue(counter);
    const uint32_t seen = p->LinesRun();
    RunList();
    if (p->BreakCalled() || p->ExitCalled()) break;
    p->SetContinueCalled(false);
    if (!PassReported(seen)) break;
    counter = counter + step;
  }
  p->SetBreakCalled(false);
}

TqsCppForStmt::TqsCppForStmt(TqsScript* program, const String& unit_name, const String& source_pos)
    : TqsStatement(program, unit_name, source_pos),
      first_stmt_(std::make_unique<TqsStatement>(program, unit_name, source_pos)),
      second_stmt_(std::make_unique<TqsStatement>(program, unit_name, source_pos)) {}


void TqsCppForStmt::Execute() {
  if (!Report()) return;
  TqsScript* p = program_;
  first_stmt_->Execute();
  if (p->Terminated()) return;
  for (;;) {
    // A missing condition counts as true, so such a loop ends by break, exit or termination.
    if (expression_ != nullptr && !expression_->GetValue().AsBoolean()) break;
    const uint32_t seen = p->LinesRun();
    RunList();
    if (p->BreakCalled() || p->ExitCalled()) break;
    p->SetContinueCalled(false);
    // Runs after a continue too, because the flag was cleared just before; after a break or exit
    // it is skipped. Lines it reports count towards the pass.
    second_stmt_->Execute();
    if (!PassReported(seen)) break;
  }
  p->SetBreakCalled(false);
}

// --- Try

TqsTryStmt::TqsTryStmt(TqsScript* program, const String& unit_name, const String& source_pos)
    : TqsStatement(program, unit_name, source_pos),
      except_stmt_(std::make_unique<TqsStatement>(program, unit_name, source_pos)) {}


void TqsTryStmt::Execute() {
  if (!Report()) return;
  TqsScript* p = program_;
  if (is_except_) {
    // The two variables are set before the handler runs, so the script can read them there. An
    // error raised by the handler itself leaves this statement.
    auto handle = [&](const platform::Exception& e) {
      p->SetVariable(u"ExceptionClassName", Variant(platform::S(e.ClassName())));
      p->SetVariable(u"ExceptionMessage", Variant(e.Message()));
      except_stmt_->Execute();
    };
    try {
      RunList();
    } catch (const platform::Exception& e) {
      handle(e);
    } catch (const std::bad_alloc&) {  // the allocator's refusal is the platform's error
      handle(platform::EOutOfMemory(u"Out of memory"));
    }
    return;
  }
  // The finally part runs whole whatever is pending: exit, break and
  // continue are suspended around it and restored afterwards.
  auto run_finally = [&] {
    const bool exit_called = p->ExitCalled();
    const bool break_called = p->BreakCalled();
    const bool continue_called = p->ContinueCalled();
    // RunList stops after one statement while a flag is set, so a pending break would otherwise
    // cut the finally part short.
    p->SetExitCalled(false);
    p->SetBreakCalled(false);
    p->SetContinueCalled(false);
    except_stmt_->Execute();
    // Either source is enough: a break from the try body survives, and so does one raised in the
    // finally part.
    p->SetExitCalled(exit_called || p->ExitCalled());
    p->SetBreakCalled(break_called || p->BreakCalled());
    p->SetContinueCalled(continue_called || p->ContinueCalled());
  };
  try {
    RunList();
  } catch (...) {
    run_finally();
    // The finally part does not swallow the error; the original exception goes on to the caller.
    throw;
  }
  run_finally();
}

// --- Jumps and with

void TqsBreakStmt::Execute() { program_->SetBreakCalled(true); }

void TqsContinueStmt::Execute() { program_->SetContinueCalled(true); }

void TqsExitStmt::Execute() {
  // The result of the report is not needed: the exit flag is set even if the program was
  // terminated during the call.
  program_->RunLine(unit_name_, source_pos_);
  program_->SetExitCalled(true);
}


void TqsWithStmt::Execute() {
  RunList();
  variable_->SetValue(designator_->GetValue());
}

}  // namespace script
