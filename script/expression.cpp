// Expression trees: node classes per operator, placement by priority,
// the type check, short-circuit Boolean operators, sets and `in`, and the
// compound-assignment rewrite.
#include "script/expression.h"

#include "platform/core/exception.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "script/designator.h"
#include "script/helpers.h"
#include "script/tools.h"

namespace script {

using platform::VarIsArray;
using platform::VarIsNull;

namespace {

// Both operands Integers: the common case, computed here as the Variant
// operators would (division by zero and the one overflowing quotient are
// left to them).
using detail::BothInt;

// Evaluates left, then right. Two Integers are widened to int64 before IntExpr, so a sum,
// difference or product cannot overflow: 2147483647 + 1 gives 2147483648, which qsIntVariant
// wraps. IntExpr either returns or falls through to Expr, which handles the remaining operand
// types.
#define QS_BINARY_NODE(Name, OpType, IntExpr, Expr)                \
  class Name : public TqsOperatorNode {                            \
   public:                                                         \
    Name() : TqsOperatorNode(OpType) {}                            \
    Variant GetValue() override {                                  \
      Variant l = left->GetValue();                                \
      Variant r = right->GetValue();                               \
      if (BothInt(l, r)) {                                         \
        const int64_t x = l.AsInteger(), y = r.AsInteger();        \
        IntExpr;                                                   \
      }                                                            \
      return Expr;                                                 \
    }                                                              \
  };

// For operators with no Integer shortcut: it only marks x and y as used, so two Integers fall
// through to the Variant operator.
#define QS_NO_INT_PATH (void)x, (void)y

// Placeholder root while the tree is being built. Its priority 7 is the highest, so an operator
// climbing the tree stops here at the latest; Finalize then removes it.
class TNoneNode : public TqsOperatorNode {
 public:
  TNoneNode() : TqsOperatorNode(opNone) {}
  Variant GetValue() override { return left != nullptr ? left->GetValue() : Variant::Null(); }
};

QS_BINARY_NODE(TGreatNode, opGreat, return Variant(x > y), Variant(l > r))
QS_BINARY_NODE(TLessNode, opLess, return Variant(x < y), Variant(l < r))
QS_BINARY_NODE(TLessEqNode, opLessEq, return Variant(x <= y), Variant(l <= r))
QS_BINARY_NODE(TGreatEqNode, opGreatEq, return Variant(x >= y), Variant(l >= r))
QS_BINARY_NODE(TNonEqNode, opNonEq, return Variant(x != y), Variant(l != r))
QS_BINARY_NODE(TEqNode, opEq, return Variant(x == y), Variant(l == r))
QS_BINARY_NODE(TPlusNode, opPlus, return qsIntVariant(x + y), l + r)
QS_BINARY_NODE(TMinusNode, opMinus, return qsIntVariant(x - y), l - r)
QS_BINARY_NODE(TXorNode, opXor, QS_NO_INT_PATH, l ^ r)
QS_BINARY_NODE(TMulNode, opMul, return qsIntVariant(x * y), l* r)
QS_BINARY_NODE(TDivFloatNode, opDivFloat, QS_NO_INT_PATH, l / r)
QS_BINARY_NODE(TDivIntNode, opDivInt, if (y != 0 && y != -1) return qsIntVariant(x / y), platform::IntDiv(l, r))
QS_BINARY_NODE(TModNode, opMod, if (y != 0 && y != -1) return qsIntVariant(x % y), l % r)
QS_BINARY_NODE(TShlNode, opShl, QS_NO_INT_PATH, l << r)
QS_BINARY_NODE(TShrNode, opShr, QS_NO_INT_PATH, l >> r)

#undef QS_NO_INT_PATH
#undef QS_BINARY_NODE

class TStrCatNode : public TqsOperatorNode {
 public:
  // Reports itself as opPlus, so placement and type check treat it exactly like "+"; only
  // evaluation differs.
  TStrCatNode() : TqsOperatorNode(opPlus) {}
  Variant GetValue() override {
    Variant l = left->GetValue();
    Variant r = right->GetValue();
    // The left operand alone decides: when it is a string, the right one is converted to text and
    // appended, so 'a' and 1 give 'a1'. Otherwise the ordinary Variant sum applies.
    if (l.VarType() == platform::varString || l.VarType() == platform::varUString) {
      String text = platform::VarToStr(l);
      const String tail = platform::VarToStr(r);
      // The joined length is checked before the concatenation builds the text.
      platform::CheckStringLength(text.size() + tail.size());
      return Variant(std::move(text) + tail);
    }
    return l + r;
  }
};

class TOrNode : public TqsOperatorNode {
 public:
  TOrNode() : TqsOperatorNode(opOr) {}
  Variant GetValue() override {
    // Set by TqsExpression::Check when both operands are Boolean. The right side then runs only if
    // the left is False, so side effects or errors on the right are skipped. Without the flag both
    // sides are evaluated and combined by the Variant operator.
    if (optimize_bool) {
      Variant l = left->GetValue();
      if (l.AsBoolean()) return l;
      return right->GetValue();
    }
    Variant l = left->GetValue();
    Variant r = right->GetValue();
    return l | r;
  }
};

class TAndNode : public TqsOperatorNode {
 public:
  TAndNode() : TqsOperatorNode(opAnd) {}
  Variant GetValue() override {
    if (optimize_bool) {
      Variant l = left->GetValue();
      // Mirror image of the or node: a False left operand is itself the result, and the right one
      // is not evaluated.
      if (l.AsBoolean()) return right->GetValue();
      return l;
    }
    Variant l = left->GetValue();
    Variant r = right->GetValue();
    return l & r;
  }
};

// Exists in the tree only while its bracket is open. Priority 6 keeps operators inside the bracket
// from climbing out; the matching ")" replaces the node with its content.
class TLeftBracketNode : public TqsOperatorNode {
 public:
  TLeftBracketNode() : TqsOperatorNode(opLeftBracket) {}
  Variant GetValue() override { return left != nullptr ? left->GetValue() : Variant::Null(); }
};

// Never linked into the tree: AddOperator uses its priority to find the open bracket and deletes
// it.
class TRightBracketNode : public TqsOperatorNode {
 public:
  TRightBracketNode() : TqsOperatorNode(opRightBracket) {}
  Variant GetValue() override { return Variant::Null(); }
};

class TNotNode : public TqsOperatorNode {
 public:
  TNotNode() : TqsOperatorNode(opNot) {}
  Variant GetValue() override { return ~left->GetValue(); }
};

class TUnMinusNode : public TqsOperatorNode {
 public:
  TUnMinusNode() : TqsOperatorNode(opUnMinus) {}
  Variant GetValue() override { return -left->GetValue(); }
};

class TInNode : public TqsOperatorNode {
 public:
  TInNode() : TqsOperatorNode(opIn) {}
  Variant GetValue() override {
    // A set constructor is tested item by item without building an array, so items after the first
    // match are not evaluated.
    if (auto* set = dynamic_cast<TqsSetNode*>(right)) return Variant(set->SetExpression()->Check(left->GetValue()));
    Variant a = right->GetValue();
    Variant l = left->GetValue();
    // A right operand that is not an array makes `in` a plain equality test.
    if (!VarIsArray(a)) return Variant(l == a);
    const int high = platform::VarArrayHighBound(a, 1);
    bool result = false;
    for (int i = 0; i <= high && !result; ++i) {
      Variant e = platform::VarArrayGet(a, {i});
      result = l == e;
      // A Null between two elements marks a range, as TqsSetExpression::GetValue writes it. In [1,
      // Null, 5, 9] with 4 on the left, element 1 is not equal, the Null follows, and 1 <= 4 <= 5
      // succeeds. The test i + 2 <= high makes sure the upper bound exists before it is read.
      if (!result && i + 2 <= high && VarIsNull(platform::VarArrayGet(a, {i + 1}))) {
        result = e <= l && l <= platform::VarArrayGet(a, {i + 2});
        // Skips the marker and the upper bound; the loop's own increment then moves to the element
        // after the range.
        i += 2;
      }
    }
    return Variant(result);
  }
};

class TIsNode : public TqsOperatorNode {
 public:
  TIsNode() : TqsOperatorNode(opIs) {}
  Variant GetValue() override {
    TObject* object = qsObjectOf(left->GetValue());
    // A nil object belongs to no class, so the result is False and the right side is not looked
    // at.
    if (object == nullptr) return Variant(false);
    TClass c = nullptr;
    // The class is taken from the first link of the right-hand designator, not from its value. If
    // that link does not refer to a class variable, c stays nullptr and the result is False.
    if (auto* d = dynamic_cast<TqsDesignatorNode*>(right)) {
      if (d->Designator()->Count() > 0) {
        if (auto* cv = dynamic_cast<TqsClassVariable*>(d->Designator()->Link(0)->Ref())) c = cv->ClassRef();
      }
    }
    return Variant(c != nullptr && object->InheritsFrom(c));
  }
};

}  // namespace

// --- Nodes

TqsExpressionNode::~TqsExpressionNode() {
  // A node owns both operands, so deleting it frees the whole subtree. Code that wants to keep a
  // child must set its slot to nullptr before deleting the parent.
  delete left;
  delete right;
}

void TqsExpressionNode::AddChild(TqsExpressionNode* child) {
  // Fills left first, then right, so operands arrive in source order. After a RemoveChild the
  // freed slot is filled again: an empty left is taken first, otherwise the new child goes to the
  // right.
  if (left == nullptr) {
    left = child;
  } else {
    right = child;
  }
  child->parent = this;
}

// Only unlinks the child: it is not freed, and its parent pointer stays as it was until AddChild
// sets it anew.
void TqsExpressionNode::RemoveChild(TqsExpressionNode* child) {
  if (left == child) {
    left = nullptr;
  } else if (right == child) {
    right = nullptr;
  }
}

TqsOperandNode::TqsOperandNode(const Variant& value) {
  value_ = value;
  switch (value.VarType()) {
    case platform::varBoolean:
      typ_ = fvtBool;
      break;
    case platform::varSingle:
    case platform::varDouble:
    case platform::varCurrency:
      typ_ = fvtFloat;
      break;
    case platform::varOleStr:
    case platform::varString:
    case platform::varUString:
      typ_ = fvtString;
      break;
    // Whatever is not listed above, a Null included, counts as an Integer type.
    default:
      typ_ = fvtInt;
  }
}

TqsDesignatorNode::TqsDesignatorNode(std::unique_ptr<TqsDesignator> designator)
    : TqsOperandNode(Variant()), designator_(std::move(designator)) {
  TqsDesignator* d = designator_.get();
  // A plain variable is read directly from its item, bypassing the designator; other designators
  // are read through themselves. var_ is not owned in either case.
  var_ = d->Kind() == dkVariable && dynamic_cast<TqsVariableDesignator*>(d) != nullptr ? d->RefItem() : d;
  // The base constructor derived fvtInt from the empty Variant, so the real type has to be set
  // here.
  typ_ = d->Typ();
  type_name_ = d->TypeName();
}

// Defined here because the header only forward-declares TqsDesignator, and unique_ptr needs the
// complete type to delete it.
TqsDesignatorNode::~TqsDesignatorNode() = default;

Variant TqsDesignatorNode::GetValue() { return var_->GetValue(); }

TqsSetNode::TqsSetNode(std::unique_ptr<TqsSetExpression> set) : TqsOperandNode(Variant()), set_(std::move(set)) {
  typ_ = fvtVariant;
}
TqsSetNode::~TqsSetNode() = default;
Variant TqsSetNode::GetValue() { return set_->GetValue(); }

// A lower number binds tighter. AddOperator lets a new operator climb past nodes whose priority is
// lower or equal, so 1 + 2 * 3 leaves "+" (3) above "*" (2), and the product is formed first.
// Operands have 0 and are always passed.
int TqsOperatorNode::Priority() const {
  switch (op_) {
    case opNone:
      return 7;
    case opGreat:
    case opLess:
    case opLessEq:
    case opGreatEq:
    case opNonEq:
    case opEq:
    case opIn:
    case opIs:
      return 4;
    case opPlus:
    case opMinus:
    case opOr:
    case opXor:
      return 3;
    case opMul:
    case opDivFloat:
    case opDivInt:
    case opMod:
    case opAnd:
    case opShl:
    case opShr:
      return 2;
    case opLeftBracket:
      // Above the operators (1 to 4) and above ")" (5), so both an operator inside the bracket and
      // the closing bracket stop climbing at the nearest open one.
      return 6;
    case opRightBracket:
      return 5;
    case opNot:
    case opUnMinus:
      // Tightest of the operators: -a * b groups as (-a) * b, and not a = b as (not a) = b.
      return 1;
  }
  return 0;
}

// The caller owns the new node. "STRCAT" and "UNMINUS" are separate texts because "+" and "-"
// always give the numeric or Variant binary nodes.
TqsOperatorNode* qsCreateOperatorNode(const String& op) {
  String u = platform::UpperCase(op);
  if (u == u" ") return new TNoneNode();
  if (u == u">") return new TGreatNode();
  if (u == u"<") return new TLessNode();
  if (u == u"<=") return new TLessEqNode();
  if (u == u">=") return new TGreatEqNode();
  if (u == u"<>") return new TNonEqNode();
  if (u == u"=") return new TEqNode();
  if (u == u"+") return new TPlusNode();
  if (u == u"STRCAT") return new TStrCatNode();
  if (u == u"-") return new TMinusNode();
  if (u == u"OR") return new TOrNode();
  if (u == u"XOR") return new TXorNode();
  if (u == u"*") return new TMulNode();
  if (u == u"/") return new TDivFloatNode();
  if (u == u"DIV") return new TDivIntNode();
  if (u == u"MOD") return new TModNode();
  if (u == u"AND") return new TAndNode();
  if (u == u"SHL") return new TShlNode();
  if (u == u"SHR") return new TShrNode();
  if (u == u"(") return new TLeftBracketNode();
  if (u == u")") return new TRightBracketNode();
  if (u == u"NOT") return new TNotNode();
  if (u == u"UNMINUS") return new TUnMinusNode();
  if (u == u"IN") return new TInNode();
  if (u == u"IS") return new TIsNode();
  return nullptr;
}

// --- TqsExpression

TqsExpression::TqsExpression(TqsScript* script)
    : TqsCustomExpression(String(), fvtVariant, String()), script_(script) {
  SetRoot(new TNoneNode());
}

// Does not free the previous root; callers delete or detach it first. It must run on every change
// of root, because eval_ would otherwise keep pointing into a deleted tree.
void TqsExpression::SetRoot(TqsExpressionNode* node) {
  node_ = cur_node_ = node;
  node->parent = nullptr;
  eval_ = node;
  if (TqsCustomVariable* single = SingleItem()) eval_ = single;
}

TqsExpression::~TqsExpression() { delete node_; }

// Hangs an operand under the current node and makes it current, so the next binary operator can
// take it over as its left operand.
void TqsExpression::Attach(TqsExpressionNode* node) {
  node->SetSourcePos(source_pos_);
  cur_node_->AddChild(node);
  cur_node_ = node;
}

void TqsExpression::AddConst(const Variant& value) { Attach(new TqsOperandNode(value)); }
void TqsExpression::AddDesignator(std::unique_ptr<TqsDesignator> designator) {
  Attach(new TqsDesignatorNode(std::move(designator)));
}
void TqsExpression::AddSet(std::unique_ptr<TqsSetExpression> set) { Attach(new TqsSetNode(std::move(set))); }

void TqsExpression::AddOperator(const String& op) {
  TqsOperatorNode* n = qsCreateOperatorNode(op);
  if (n == nullptr) return;
  n->SetSourcePos(source_pos_);
  // This comparison is case-sensitive, unlike qsCreateOperatorNode, so callers must pass "not" and
  // "unminus" in lower case. Prefix operators have no left operand to take over and go straight
  // below the current node.
  if (op == u"(" || op == u"unminus" || op == u"not") {
    cur_node_->AddChild(n);
    cur_node_ = n;
    return;
  }
  if (n->Op() == opRightBracket) {
    TqsExpressionNode* q = cur_node_;
    while (q != nullptr && n->Priority() >= q->Priority()) q = q->parent;
    // The node was needed only for its priority while climbing to the open bracket.
    delete n;
    if (q == nullptr || q->parent == nullptr) return;  // unbalanced: the builder prevents it
    TqsExpressionNode* p = q->parent;
    TqsExpressionNode* inner = q->left;
    // Detaches the content so that deleting the bracket node below does not free it.
    q->left = nullptr;
    if (p->left == q) {
      p->left = inner;
    } else {
      p->right = inner;
    }
    if (inner != nullptr) inner->parent = p;
    delete q;
    // The content now stands for the whole group. In (1 + 2) * 3 the "+" becomes current, and "*"
    // starts climbing from the parent of "+", so it takes the complete sum as its left operand
    // although the bracket is gone.
    cur_node_ = inner != nullptr ? inner : p;
    return;
  }
  if (cur_node_ == node_) {
    node_->AddChild(n);
  } else {
    TqsExpressionNode* q = cur_node_;
    TqsExpressionNode* p = nullptr;
    auto* cur_op = dynamic_cast<TqsOperatorNode*>(cur_node_);
    // Directly after an open bracket there is nothing to take over, so p stays nullptr. Otherwise
    // the search starts at the parent, with the current node as the candidate left operand.
    if (cur_op == nullptr || cur_op->Op() != opLeftBracket) {
      q = cur_node_->parent;
      p = cur_node_;
    }
    // Passing equal priorities makes operators left-associative: for 10 - 4 - 3 the second "-"
    // climbs over the first and takes it as left operand, giving 3. With a strict comparison it
    // would stay below and give 9.
    while (q != nullptr && n->Priority() >= q->Priority()) {
      p = q;
      q = q->parent;
    }
    if (q == nullptr) {  // cannot happen: the root has the highest priority
      delete n;
      return;
    }
    // The order matters: p must leave its slot first, so that n lands in that same slot and p can
    // then become the left child of n.
    if (p != nullptr) q->RemoveChild(p);
    q->AddChild(n);
    if (p != nullptr) n->AddChild(p);
  }
  cur_node_ = n;
}

TqsTypeRec TqsExpression::Check(TqsExpressionNode* node, String& error_pos) {
  // The missing right side of a unary operator or bracket counts as an untyped Variant.
  if (node == nullptr) return TqsTypeRec{fvtVariant, String()};
  auto* op_node = dynamic_cast<TqsOperatorNode*>(node);
  if (op_node == nullptr) return TqsTypeRec{node->Typ(), node->TypeName()};
  const TqsOperatorType op = op_node->Op();
  // Loaded IL may leave an operator without an operand; evaluating it would
  // follow a null pointer.
  const bool bracket = op == opNone || op == opLeftBracket || op == opRightBracket;
  const bool unary = op == opNot || op == opUnMinus;
  if (!bracket && (node->left == nullptr || (!unary && node->right == nullptr)))
    throw platform::Exception(u"Invalid file format: operator without an operand");
  // Operands are checked before their operator, so an error deeper in the tree is the one recorded
  // first.
  TqsTypeRec l = Check(node->left, error_pos);
  TqsTypeRec r = Check(node->right, error_pos);
  if (l.Typ == fvtBool && r.Typ == fvtBool) op_node->optimize_bool = true;
  bool sound;
  // Needs its own case, since the class rule below admits only "=" and "<>".
  if (op == opIs && l.Typ == fvtClass && r.Typ == fvtClass) {
    sound = true;
  } else {
    sound = qsTypesCompatible(l, r, script_);
    if (sound) {
      switch (l.Typ) {
        case fvtBool:
          sound = op == opNonEq || op == opEq || op == opOr || op == opXor || op == opAnd || op == opNot;
          break;
        case fvtChar:
        case fvtString:
          // Relies on the enum order: the six comparisons opGreat to opEq must stay contiguous.
          sound = (op >= opGreat && op <= opEq) || op == opPlus || op == opIn;
          break;
        case fvtClass:
        case fvtArray:
          sound = op == opNonEq || op == opEq;
          break;
        default:
          break;
      }
    }
  }
  if (!sound) {
    // Keeps the first position found; checking goes on with the left type.
    if (error_pos.empty()) error_pos = node->SourcePos();
    return l;
  }
  TqsTypeRec result = l;
  if ((l.Typ == fvtInt && r.Typ == fvtFloat) || (l.Typ == fvtFloat && r.Typ == fvtInt)) result.Typ = fvtFloat;
  // "/" on two Integers yields a float type, as 7 / 2 is 3.5; otherwise the result takes the left
  // operand's type unless a rule here changes it.
  if (op == opDivFloat && l.Typ == fvtInt && r.Typ == fvtInt) result.Typ = fvtFloat;
  if ((op >= opGreat && op <= opEq) || op == opIn || op == opIs) result = TqsTypeRec{fvtBool, String()};
  node->SetTyp(result.Typ);
  return result;
}

// To be called once, after the last token: it removes the placeholder root, and a second call
// would remove the real one. The flags and types set here belong to the finished tree.
String TqsExpression::Finalize() {
  TqsExpressionNode* root = node_->left;
  node_->left = nullptr;
  delete node_;
  // An expression without tokens evaluates to Null.
  if (root == nullptr) root = new TqsOperandNode(Variant::Null());
  SetRoot(root);
  String error_pos;
  TqsTypeRec t = Check(node_, error_pos);
  typ_ = t.Typ;
  type_name_ = t.TypeName;
  // Only an expression that is a single designator can be written to; for x + 1, SetValue does
  // nothing.
  is_read_only_ = true;
  if (auto* d = dynamic_cast<TqsDesignatorNode*>(node_)) is_read_only_ = d->Designator()->IsReadOnly();
  return error_pos;
}

void TqsExpression::SetValue(const Variant& value) {
  if (is_read_only_) return;
  if (auto* d = dynamic_cast<TqsDesignatorNode*>(node_)) d->Designator()->SetValue(value);
}

TqsCustomVariable* TqsExpression::SingleItem() const {
  // Tested first because a designator node is an operand node too; the other order would return
  // the node instead of the variable behind it.
  if (auto* d = dynamic_cast<TqsDesignatorNode*>(node_)) return d->Var();
  if (dynamic_cast<TqsOperandNode*>(node_) != nullptr) return node_;
  return nullptr;
}

// Works on the finalized tree; before Finalize the root is the placeholder and the answer is " ".
// Only the root operator is examined: x + a * b leaves a * b, while x - 1 - 2 is unchanged because
// its left side is x - 1.
String TqsExpression::Optimize(TqsDesignator* designator) {
  auto* vd = dynamic_cast<TqsVariableDesignator*>(designator);
  auto* root = dynamic_cast<TqsOperatorNode*>(node_);
  if (vd == nullptr || root == nullptr) return u" ";
  const TqsOperatorType op = root->Op();
  if (op != opPlus && op != opMinus && op != opMul && op != opDivFloat) return u" ";
  auto same_var = [&](TqsExpressionNode* n) {
    auto* dn = dynamic_cast<TqsDesignatorNode*>(n);
    if (dn == nullptr) return false;
    auto* other = dynamic_cast<TqsVariableDesignator*>(dn->Designator());
    return other != nullptr && other->RefItem() == vd->RefItem();
  };
  const char16_t* text = op == opPlus ? u"+" : op == opMinus ? u"-" : op == opMul ? u"*" : u"/";
  if (same_var(root->left)) {
    TqsExpressionNode* rest = root->right;
    // Detached first, so deleting the root frees just the operator and the target's own node.
    root->right = nullptr;
    delete root;
    SetRoot(rest);
    return text;
  }
  TqsVarType vt = vd->RefItem()->Typ();
  // With the target on the right only commutative operators qualify: e + x becomes "+", e - x does
  // not. Strings are excluded because 'a' + s is not s + 'a', and Variants because they may hold
  // strings.
  if (same_var(root->right) && (op == opPlus || op == opMul) && vt != fvtString && vt != fvtVariant) {
    TqsExpressionNode* rest = root->left;
    root->left = nullptr;
    delete root;
    SetRoot(rest);
    return text;
  }
  return u" ";
}

// --- TqsSetExpression

Variant TqsSetExpression::GetValue() {
  std::vector<Variant> values;
  values.reserve(items_.size());
  for (const auto& item : items_) {
    // A range marker becomes Null: [1..5, 9] gives the array 1, Null, 5, 9, the form the `in` node
    // understands.
    values.push_back(item != nullptr ? static_cast<TqsCustomVariable*>(item.get())->GetValue() : Variant::Null());
  }
  return platform::VarArrayOf(values);
}

bool TqsSetExpression::Check(const Variant& value) {
  const size_t n = items_.size();
  for (size_t i = 0; i < n; ++i) {
    if (items_[i] == nullptr) continue;
    Variant a = static_cast<TqsCustomVariable*>(items_[i].get())->GetValue();
    // The item stands alone when it is the last one or no marker follows it.
    if (i + 1 >= n || items_[i + 1] != nullptr) {
      if (value == a) return true;
    } else {
      if (i + 2 < n && items_[i + 2] != nullptr) {
        // The upper bound is evaluated only when the value is not below the lower one.
        if (a <= value && value <= static_cast<TqsCustomVariable*>(items_[i + 2].get())->GetValue()) return true;
      }
      // Together with the loop's increment this steps past marker and upper bound: with 1, marker,
      // 5, 9 and the value 7, the range fails at index 0 and the search goes on with 9 at index 3.
      i += 2;
    }
  }
  return false;
}

}  // namespace script
