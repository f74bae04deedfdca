// Statement trees shared by every language: lists, assignments (plain and
// compound), calls, if, case, the loops, try, break, continue, exit and
// with. Loops, lists and exits cooperate through the flags of the
// statement's program; statements report their position to the run-line
// hook before they run.
#pragma once

#include <memory>

#include "script/designator.h"
#include "script/expression.h"
#include "script/variables.h"

namespace script {

// Declares the tree that a script is executed from, where each node is a statement and also a list
// of child statements. A parser-side caller builds nodes through the setters and AddStatement,
// handing over ownership of expressions and designators, and then starts the run with Execute. The
// base class supplies the list run and the position report, and the derived classes put their
// conditions, loops or jumps around it. Nodes share no state with one another except through the
// program they all point to. Branches such as else parts are plain base statements owned by their
// parent.
class TqsStatement : public TqsItemList {
 public:
  TqsStatement(TqsScript* program, const String& unit_name, const String& source_pos);

  // The base version runs the children without reporting a position, which is why it serves as a
  // container for else parts, case branches and loop headers.
  virtual void Execute();
  // The list takes ownership; the returned pointer is borrowed and keeps the concrete type, so the
  // caller can go on configuring the node.
  template <typename T>
  T* AddStatement(std::unique_ptr<T> s) {
    return Add(std::move(s));
  }
  // The cast is unchecked, so the list must hold statements and nothing else.
  [[nodiscard]] TqsStatement* Statement(int i) const { return static_cast<TqsStatement*>(Item(i)); }
  [[nodiscard]] TqsScript* Program() const { return program_; }
  [[nodiscard]] const String& SourcePos() const { return source_pos_; }
  [[nodiscard]] const String& UnitName() const { return unit_name_; }

 protected:
  // Reports the position; false when the program has been terminated.
  bool Report();
  // After a loop's pass that began when the program had reported `seen`
  // lines: counts the pass and reports the loop's position when the pass
  // reported nothing. False when the program has been terminated.
  bool PassReported(uint32_t seen);
  // Runs the children in order and returns early on termination or on a pending break, continue or
  // exit, without clearing the flag.
  void RunList();

  // Borrowed: the program must outlive the statement, as every run goes through it.
  TqsScript* program_;
  String source_pos_;
  String unit_name_;
};

// Assigns an expression to a designator. Set both parts first and then call Optimize; replacing
// either part later leaves var_ and expr_ pointing at the old one until Optimize is called again.
class TqsAssignmentStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void Optimize();
  void SetDesignator(std::unique_ptr<TqsDesignator> d) { designator_ = std::move(d); }
  void SetExpression(std::unique_ptr<TqsExpression> e) { expression_ = std::move(e); }
  [[nodiscard]] TqsDesignator* Designator() const { return designator_.get(); }
  [[nodiscard]] TqsExpression* Expression() const { return expression_.get(); }

 protected:
  std::unique_ptr<TqsDesignator> designator_;
  std::unique_ptr<TqsExpression> expression_;
  // Borrowed pointer to the real target: the designator, or the variable it names. It is null
  // until Optimize runs.
  TqsCustomVariable* var_ = nullptr;
  // Borrowed pointer to the value source: the whole expression, or its single item.
  TqsCustomVariable* expr_ = nullptr;
  // s := s + t on a script string: appended in place when t is a text
  // (t a constant or a plain variable, so nothing runs in between).
  TqsStringVariable* append_to_ = nullptr;
};

// The compound forms inherit the setters and Optimize, and replace just the final step. This one
// is also the class that Optimize tests for when it enables the in-place append.
class TqsAssignPlusStmt : public TqsAssignmentStmt {
 public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
class TqsAssignMinusStmt : public TqsAssignmentStmt {
 public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
class TqsAssignMulStmt : public TqsAssignmentStmt {
 public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};
// Divides with the variant operator itself, where the other compound forms call a helper function.
class TqsAssignDivStmt : public TqsAssignmentStmt {
 public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};

// A call used as a statement, or an increment or decrement written as one.
class TqsCallStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetDesignator(std::unique_ptr<TqsDesignator> d) { designator_ = std::move(d); }
  [[nodiscard]] TqsDesignator* Designator() const { return designator_.get(); }
  [[nodiscard]] const String& Modificator() const { return modificator_; }
  // Empty means a plain call, "+" adds one and "-" subtracts one. Any other text makes Execute
  // report its position and do nothing more.
  void SetModificator(const String& m) { modificator_ = m; }

 private:
  std::unique_ptr<TqsDesignator> designator_;
  String modificator_;
};

class TqsIfStmt : public TqsStatement {
 public:
  TqsIfStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  void Execute() override;
  void SetCondition(std::unique_ptr<TqsExpression> e) { condition_ = std::move(e); }
  // Not null, since the constructor creates it; the caller fills it by adding statements.
  [[nodiscard]] TqsStatement* ElseStmt() const { return else_stmt_.get(); }

 private:
  std::unique_ptr<TqsExpression> condition_;
  std::unique_ptr<TqsStatement> else_stmt_;
};

// One branch of a case: the set of values it answers to, with the inherited list as its body.
class TqsCaseSelector : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  [[nodiscard]] bool Check(const Variant& value);
  void SetSetExpression(std::unique_ptr<TqsSetExpression> s) { set_expression_ = std::move(s); }

 private:
  std::unique_ptr<TqsSetExpression> set_expression_;
};

// The inherited list must hold TqsCaseSelector nodes, because Execute casts its items to that type
// without a check.
class TqsCaseStmt : public TqsStatement {
 public:
  TqsCaseStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  void Execute() override;
  void SetCondition(std::unique_ptr<TqsExpression> e) { condition_ = std::move(e); }
  [[nodiscard]] TqsStatement* ElseStmt() const { return else_stmt_.get(); }

 private:
  std::unique_ptr<TqsExpression> condition_;
  std::unique_ptr<TqsStatement> else_stmt_;
};

// Tests its condition after the body, so the body is entered at least once unless the program is
// terminated first.
class TqsRepeatStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetCondition(std::unique_ptr<TqsExpression> e) { condition_ = std::move(e); }
  void SetInverseCondition(bool v) { inverse_condition_ = v; }

 private:
  std::unique_ptr<TqsExpression> condition_;
  // False gives repeat-until, which stops on true; true gives do-while, which stops on false.
  bool inverse_condition_ = false;
};

// Tests its condition before each pass, so the body may not run at all.
class TqsWhileStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetCondition(std::unique_ptr<TqsExpression> e) { condition_ = std::move(e); }

 private:
  std::unique_ptr<TqsExpression> condition_;
};

// Counts by one over integers, with both bounds evaluated a single time before the loop starts.
class TqsForStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetBeginValue(std::unique_ptr<TqsExpression> e) { begin_value_ = std::move(e); }
  void SetDown(bool v) { down_ = v; }
  void SetEndValue(std::unique_ptr<TqsExpression> e) { end_value_ = std::move(e); }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  std::unique_ptr<TqsExpression> begin_value_;
  bool down_ = false;
  std::unique_ptr<TqsExpression> end_value_;
  // Borrowed, and required before Execute, which writes the counter into it on each pass.
  TqsCustomVariable* variable_ = nullptr;
};

// Counts with variants, so bounds and step may be fractional. Bounds and step are evaluated once,
// before the first pass.
class TqsVbForStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetBeginValue(std::unique_ptr<TqsExpression> e) { begin_value_ = std::move(e); }
  void SetEndValue(std::unique_ptr<TqsExpression> e) { end_value_ = std::move(e); }
  void SetStep(std::unique_ptr<TqsExpression> e) { step_ = std::move(e); }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  std::unique_ptr<TqsExpression> begin_value_;
  std::unique_ptr<TqsExpression> end_value_;
  // May stay null; the step is then 1.
  std::unique_ptr<TqsExpression> step_;
  TqsCustomVariable* variable_ = nullptr;
};

// The header's first and last parts are statement lists of their own, filled through FirstStmt and
// SecondStmt.
class TqsCppForStmt : public TqsStatement {
 public:
  TqsCppForStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  void Execute() override;
  [[nodiscard]] TqsStatement* FirstStmt() const { return first_stmt_.get(); }
  [[nodiscard]] TqsStatement* SecondStmt() const { return second_stmt_.get(); }
  void SetExpression(std::unique_ptr<TqsExpression> e) { expression_ = std::move(e); }

 private:
  std::unique_ptr<TqsStatement> first_stmt_;
  // May stay null, which means no condition to fail.
  std::unique_ptr<TqsExpression> expression_;
  std::unique_ptr<TqsStatement> second_stmt_;
};

// The inherited list is the protected body; the second list is either its handler or its finally
// part.
class TqsTryStmt : public TqsStatement {
 public:
  TqsTryStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  void Execute() override;
  void SetIsExcept(bool v) { is_except_ = v; }
  [[nodiscard]] TqsStatement* ExceptStmt() const { return except_stmt_.get(); }

 private:
  // Chooses the role of except_stmt_: true runs it on an error and ends the error there, false
  // runs it in both cases and lets the error continue.
  bool is_except_ = false;
  std::unique_ptr<TqsStatement> except_stmt_;
};

// Raises a flag and returns without a position report; the enclosing loop makes up for a pass that
// reported nothing.
class TqsBreakStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsContinueStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

// Unlike break and continue, it reports its position, and the loops do not clear its flag.
class TqsExitStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsWithStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
  void SetDesignator(std::unique_ptr<TqsDesignator> d) { designator_ = std::move(d); }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  std::unique_ptr<TqsDesignator> designator_;
  // Borrowed, while the designator is owned by the statement.
  TqsCustomVariable* variable_ = nullptr;
};

}  // namespace script
