// Local filter expressions: the tree a filter text parses into
// (TExpressionNode) and TFilterExpression, which parses a text against a
// store's field descriptors and evaluates it against one record buffer.
// Comparisons, AND, OR, NOT, LIKE with the wildcards * % _, IS [NOT] NULL,
// field names plain, dotted or in brackets. The record list keeps one
// TFilterExpression while it is active (mem_data.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::String;
using platform::Variant;

class TData;
class TFieldDesc;

enum TExpressionType : uint8_t {
  ntEqual = 0,
  ntMore = 1,
  ntLess = 2,
  ntMoreEqual = 3,
  ntLessEqual = 4,
  ntNoEqual = 5,
  ntAnd = 6,
  ntOr = 7,
  ntNot = 8,
  ntField = 9,
  ntValue = 10,
  ntTrue = 11,
  ntFalse = 12,
  ntLike = 13,
  ntNotLike = 14
};

struct TExpressionNode {
  TExpressionType NodeType = ntTrue;
  // Operands are nodes of the same expression (not owned).
  TExpressionNode* LeftOperand = nullptr;
  TExpressionNode* RightOperand = nullptr;
  TFieldDesc* FieldDesc = nullptr;  // ntField
  Variant Value;                    // ntValue
};

class TFilterExpression {
 public:
  TFilterExpression() = default;
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;
  ~TFilterExpression();

  // The tree of `text`, or nullptr for a text that is blank. Raises
  // Exception "Illegal filter expression" for a text that does not follow
  // the grammar and "Field <name> not found" for an unknown field.
  [[nodiscard]] static std::unique_ptr<TFilterExpression> Parse(const String& text, const TData& data);

  // Whether the record passes. Conversion errors (a text compared with a
  // date field that is no date, a text compared with a number) propagate.
  [[nodiscard]] bool Eval(TData& data, void* rec_buf) const;

  [[nodiscard]] const TExpressionNode* Root() const { return root_; }

 private:
  friend class TFilterParser;
  TExpressionNode* NewNode(TExpressionType type);

  std::vector<std::unique_ptr<TExpressionNode>> nodes_;
  TExpressionNode* root_ = nullptr;
};

// Whether all of `text` matches `pattern`: "*" and "%" stand for any run of
// characters (none included), "_" for exactly one; every other character
// matches only itself, code unit for code unit.
[[nodiscard]] bool MatchPattern(const String& text, const String& pattern);

}  // namespace dataaccess
