// Compiled expressions: a tree of operand nodes (constants, designators,
// set constructors) and operator nodes, placed by priority as the builder
// feeds tokens in source order, type-checked by Finalize and evaluated over
// Variants; the set constructor of `in` and case labels; and the rewrite
// of x := x op e into a compound assignment.
#pragma once

#include <cstdint>
#include <memory>

#include "script/variables.h"

namespace script {

class TqsDesignator;
class TqsSetExpression;

// Sum, difference and product as the Variant operators give them; two
// Integers are computed here (a result outside Integer becomes Int64).
namespace detail {
inline bool BothInt(const Variant& l, const Variant& r) {
  return l.VarType() == platform::varInteger && r.VarType() == platform::varInteger;
}
}  // namespace detail

inline Variant qsPlus(const Variant& l, const Variant& r) {
  if (detail::BothInt(l, r)) return qsIntVariant(int64_t{l.AsInteger()} + r.AsInteger());
  return l + r;
}
inline Variant qsMinus(const Variant& l, const Variant& r) {
  if (detail::BothInt(l, r)) return qsIntVariant(int64_t{l.AsInteger()} - r.AsInteger());
  return l - r;
}
inline Variant qsTimes(const Variant& l, const Variant& r) {
  if (detail::BothInt(l, r)) return qsIntVariant(int64_t{l.AsInteger()} * r.AsInteger());
  return l * r;
}

enum TqsOperatorType {
  opNone,
  opGreat,
  opLess,
  opLessEq,
  opGreatEq,
  opNonEq,
  opEq,
  opPlus,
  opMinus,
  opOr,
  opXor,
  opMul,
  opDivFloat,
  opDivInt,
  opMod,
  opAnd,
  opShl,
  opShr,
  opLeftBracket,
  opRightBracket,
  opNot,
  opUnMinus,
  opIn,
  opIs,
};

class TqsExpressionNode : public TqsCustomVariable {
 public:
  TqsExpressionNode() : TqsCustomVariable(String(), fvtVariant, String()) {}
  ~TqsExpressionNode() override;

  [[nodiscard]] virtual int Priority() const = 0;
  void AddChild(TqsExpressionNode* child);
  void RemoveChild(TqsExpressionNode* child);

  TqsExpressionNode* left = nullptr;
  TqsExpressionNode* right = nullptr;
  TqsExpressionNode* parent = nullptr;
};

class TqsOperandNode : public TqsExpressionNode {
 public:
  explicit TqsOperandNode(const Variant& value);
  [[nodiscard]] int Priority() const override { return 0; }
  [[nodiscard]] Variant GetValue() override { return value_; }
};

class TqsDesignatorNode : public TqsOperandNode {
 public:
  explicit TqsDesignatorNode(std::unique_ptr<TqsDesignator> designator);
  ~TqsDesignatorNode() override;
  [[nodiscard]] Variant GetValue() override;
  [[nodiscard]] TqsDesignator* Designator() const { return designator_.get(); }
  [[nodiscard]] TqsCustomVariable* Var() const { return var_; }

 private:
  std::unique_ptr<TqsDesignator> designator_;
  TqsCustomVariable* var_;
};

class TqsSetNode : public TqsOperandNode {
 public:
  explicit TqsSetNode(std::unique_ptr<TqsSetExpression> set);
  ~TqsSetNode() override;
  [[nodiscard]] Variant GetValue() override;
  [[nodiscard]] TqsSetExpression* SetExpression() const { return set_.get(); }

 private:
  std::unique_ptr<TqsSetExpression> set_;
};

class TqsOperatorNode : public TqsExpressionNode {
 public:
  explicit TqsOperatorNode(TqsOperatorType op) : op_(op) {}
  [[nodiscard]] int Priority() const override;
  [[nodiscard]] TqsOperatorType Op() const { return op_; }
  bool optimize_int = false;
  bool optimize_bool = false;

 private:
  TqsOperatorType op_;
};

// Builds an operator node for its text (case-insensitive); nullptr for an
// unknown text.
[[nodiscard]] TqsOperatorNode* qsCreateOperatorNode(const String& op);

class TqsExpression final : public TqsCustomExpression {
 public:
  explicit TqsExpression(TqsScript* script);
  ~TqsExpression() override;

  void AddConst(const Variant& value);
  void AddDesignator(std::unique_ptr<TqsDesignator> designator);
  void AddSet(std::unique_ptr<TqsSetExpression> set);
  void AddOperator(const String& op);
  // Empty when sound, else the position of the first incompatible operator.
  String Finalize();
  // "+", "-", "*" or "/" when x := x op e becomes a compound assignment
  // (the target is removed from the tree), else " ".
  String Optimize(TqsDesignator* designator);
  // The item an assignment may read directly, or nullptr.
  [[nodiscard]] TqsCustomVariable* SingleItem() const;

  [[nodiscard]] Variant GetValue() override { return eval_->GetValue(); }
  void SetValue(const Variant& value) override;
  [[nodiscard]] const String& Source() const { return source_; }
  void SetSource(const String& s) { source_ = s; }
  [[nodiscard]] TqsExpressionNode* Root() const { return node_; }

 private:
  void Attach(TqsExpressionNode* node);
  TqsTypeRec Check(TqsExpressionNode* node, String& error_pos);

  // Makes `node` the root and picks what GetValue reads.
  void SetRoot(TqsExpressionNode* node);

  TqsExpressionNode* cur_node_;
  TqsExpressionNode* node_;
  TqsCustomVariable* eval_;  // the root, or the one item it reads
  TqsScript* script_;
  String source_;
};

// Elements and ranges; a nullptr item marks a range between its neighbours.
class TqsSetExpression : public TqsCustomVariable {
 public:
  TqsSetExpression() : TqsCustomVariable(String(), fvtVariant, String()) {}
  [[nodiscard]] Variant GetValue() override;
  [[nodiscard]] bool Check(const Variant& value);
  // nullptr marks a range.
  void AddItem(std::unique_ptr<TqsCustomVariable> item) { Add(std::move(item)); }
};

}  // namespace script
