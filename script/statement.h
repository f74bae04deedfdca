// Statement trees shared by every language: lists, assignments (plain and
// compound), calls, if, case, the loops, try, break, continue, exit and
// with. Loops, lists and exits cooperate through the flags of the
// statement's program; statements report their position to the run-line
// hook before they run.
#pragma once

#include "script/variables.h"

namespace script {

class TqsDesignator;
class TqsExpression;
class TqsSetExpression;

class TqsStatement : public TqsItemList {
 public:
  TqsStatement(TqsScript* program, const String& unit_name, const String& source_pos);

  virtual void Execute();
  void AddStatement(TqsStatement* s) { Add(s); }
  [[nodiscard]] TqsStatement* Statement(int i) const { return static_cast<TqsStatement*>(Item(i)); }
  [[nodiscard]] TqsScript* Program() const { return program_; }
  [[nodiscard]] const String& SourcePos() const { return source_pos_; }
  [[nodiscard]] const String& UnitName() const { return unit_name_; }

 protected:
  // Reports the position; false when the program has been terminated.
  bool Report();
  void RunList();

  TqsScript* program_;
  String source_pos_;
  String unit_name_;
};

class TqsAssignmentStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsAssignmentStmt() override;
  void Execute() override;
  void Optimize();
  void SetDesignator(TqsDesignator* d) { designator_ = d; }
  void SetExpression(TqsExpression* e) { expression_ = e; }
  [[nodiscard]] TqsDesignator* Designator() const { return designator_; }
  [[nodiscard]] TqsExpression* Expression() const { return expression_; }

 protected:
  TqsDesignator* designator_ = nullptr;
  TqsExpression* expression_ = nullptr;
  TqsCustomVariable* var_ = nullptr;
  TqsCustomVariable* expr_ = nullptr;
  // s := s + t on a script string: appended in place when t is a text
  // (t a constant or a plain variable, so nothing runs in between).
  TqsStringVariable* append_to_ = nullptr;
};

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
class TqsAssignDivStmt : public TqsAssignmentStmt {
 public:
  using TqsAssignmentStmt::TqsAssignmentStmt;
  void Execute() override;
};

class TqsCallStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsCallStmt() override;
  void Execute() override;
  void SetDesignator(TqsDesignator* d) { designator_ = d; }
  [[nodiscard]] TqsDesignator* Designator() const { return designator_; }
  [[nodiscard]] const String& Modificator() const { return modificator_; }
  void SetModificator(const String& m) { modificator_ = m; }

 private:
  TqsDesignator* designator_ = nullptr;
  String modificator_;
};

class TqsIfStmt : public TqsStatement {
 public:
  TqsIfStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  ~TqsIfStmt() override;
  void Execute() override;
  void SetCondition(TqsExpression* e) { condition_ = e; }
  [[nodiscard]] TqsStatement* ElseStmt() const { return else_stmt_; }

 private:
  TqsExpression* condition_ = nullptr;
  TqsStatement* else_stmt_;
};

class TqsCaseSelector : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsCaseSelector() override;
  [[nodiscard]] bool Check(const Variant& value);
  void SetSetExpression(TqsSetExpression* s) { set_expression_ = s; }

 private:
  TqsSetExpression* set_expression_ = nullptr;
};

class TqsCaseStmt : public TqsStatement {
 public:
  TqsCaseStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  ~TqsCaseStmt() override;
  void Execute() override;
  void SetCondition(TqsExpression* e) { condition_ = e; }
  [[nodiscard]] TqsStatement* ElseStmt() const { return else_stmt_; }

 private:
  TqsExpression* condition_ = nullptr;
  TqsStatement* else_stmt_;
};

class TqsRepeatStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsRepeatStmt() override;
  void Execute() override;
  void SetCondition(TqsExpression* e) { condition_ = e; }
  void SetInverseCondition(bool v) { inverse_condition_ = v; }

 private:
  TqsExpression* condition_ = nullptr;
  bool inverse_condition_ = false;
};

class TqsWhileStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsWhileStmt() override;
  void Execute() override;
  void SetCondition(TqsExpression* e) { condition_ = e; }

 private:
  TqsExpression* condition_ = nullptr;
};

class TqsForStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsForStmt() override;
  void Execute() override;
  void SetBeginValue(TqsExpression* e) { begin_value_ = e; }
  void SetDown(bool v) { down_ = v; }
  void SetEndValue(TqsExpression* e) { end_value_ = e; }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  TqsExpression* begin_value_ = nullptr;
  bool down_ = false;
  TqsExpression* end_value_ = nullptr;
  TqsCustomVariable* variable_ = nullptr;
};

class TqsVbForStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsVbForStmt() override;
  void Execute() override;
  void SetBeginValue(TqsExpression* e) { begin_value_ = e; }
  void SetEndValue(TqsExpression* e) { end_value_ = e; }
  void SetStep(TqsExpression* e) { step_ = e; }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  TqsExpression* begin_value_ = nullptr;
  TqsExpression* end_value_ = nullptr;
  TqsExpression* step_ = nullptr;
  TqsCustomVariable* variable_ = nullptr;
};

class TqsCppForStmt : public TqsStatement {
 public:
  TqsCppForStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  ~TqsCppForStmt() override;
  void Execute() override;
  [[nodiscard]] TqsStatement* FirstStmt() const { return first_stmt_; }
  [[nodiscard]] TqsStatement* SecondStmt() const { return second_stmt_; }
  void SetExpression(TqsExpression* e) { expression_ = e; }

 private:
  TqsStatement* first_stmt_;
  TqsExpression* expression_ = nullptr;
  TqsStatement* second_stmt_;
};

class TqsTryStmt : public TqsStatement {
 public:
  TqsTryStmt(TqsScript* program, const String& unit_name, const String& source_pos);
  ~TqsTryStmt() override;
  void Execute() override;
  void SetIsExcept(bool v) { is_except_ = v; }
  [[nodiscard]] TqsStatement* ExceptStmt() const { return except_stmt_; }

 private:
  bool is_except_ = false;
  TqsStatement* except_stmt_;
};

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

class TqsExitStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  void Execute() override;
};

class TqsWithStmt : public TqsStatement {
 public:
  using TqsStatement::TqsStatement;
  ~TqsWithStmt() override;
  void Execute() override;
  void SetDesignator(TqsDesignator* d) { designator_ = d; }
  void SetVariable(TqsCustomVariable* v) { variable_ = v; }

 private:
  TqsDesignator* designator_ = nullptr;
  TqsCustomVariable* variable_ = nullptr;
};

}  // namespace script
