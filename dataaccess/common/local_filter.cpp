// Parsing and evaluation of local filter texts.
#include "dataaccess/common/local_filter.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/bool_parser.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/mem_utils.h"
#include "platform/core/datetime.h"
#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";
// Parentheses and NOTs nested deeper than this are refused: the parser
// recurses once per level.
constexpr int kMaxDepth = 256;

[[noreturn]] void IllegalExpression() { throw platform::Exception(u"Illegal filter expression"); }

bool IsDateType(TDataTypeCode t) { return t == dcDate || t == dcTime || t == dcDateTime; }

// 'it''s' -> it's
String Unquote(const String& s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] == u'\'' && i + 1 < s.size() && s[i + 1] == u'\'') ++i;
  }
  return out;
}

// A date from the locale's date and time format, else from the variant
// conversion, which raises its conversion error for a text that is no date.
Variant ToDate(const Variant& v) {
  platform::TDateTime dt;
  if (platform::TryStrToDateTime(platform::VarToStr(v), dt)) return Variant::FromDate(dt);
  return Variant::FromDate(platform::VarToDateTime(v));
}

// A date or number beside a date field, as a number that orders moments
// before 1899 by their time of day too.
Variant InDateOrder(const Variant& v) {
  if (v.VarType() != platform::varDate && !platform::VarIsNumeric(v)) return v;
  return Variant(DateTimeOrder(v.AsDouble()));
}

}  // namespace

// Recursive descent over the lexemes of a TBoolParser; OR binds weakest.
class TFilterParser {
 public:
  TFilterParser(const String& text, const TData& data, TFilterExpression& expr)
      : parser_(text), data_(data), expr_(expr) {}

  TExpressionNode* Run() {
    Next();
    TExpressionNode* root = Expression();
    if (code_ != lxEnd) IllegalExpression();
    return root;
  }

 private:
  void Next() { code_ = parser_.GetNext(lexem_); }

  // expression: term { OR term }
  TExpressionNode* Expression() { return Chain(ntOr, lcOr, &TFilterParser::Term); }

  // term: factor { AND factor }
  TExpressionNode* Term() { return Chain(ntAnd, lcAnd, &TFilterParser::Factor); }

  // Operands joined by one operator, as a chain that leans right: "a AND b
  // AND c" is a AND (b AND c), which the evaluator walks in a loop however
  // long the chain is.
  TExpressionNode* Chain(TExpressionType type, int op, TExpressionNode* (TFilterParser::*operand)()) {
    std::vector<TExpressionNode*> operands{(this->*operand)()};
    while (code_ == op) {
      Next();
      operands.push_back((this->*operand)());
    }
    TExpressionNode* node = operands.back();
    for (size_t i = operands.size() - 1; i-- > 0;) node = Binary(type, operands[i], node);
    return node;
  }

  // factor: "(" expression ")" | NOT factor | TRUE | FALSE | comparison
  TExpressionNode* Factor() {
    switch (code_) {
      case lcOpenParen: {
        Nested nested(*this);
        Next();
        TExpressionNode* node = Expression();
        if (code_ != lcCloseParen) IllegalExpression();
        Next();
        return node;
      }
      case lcNot: {
        Nested nested(*this);
        Next();
        TExpressionNode* node = expr_.NewNode(ntNot);
        node->LeftOperand = Factor();
        return node;
      }
      case lcTrue:
      case lcFalse: {
        TExpressionNode* node = expr_.NewNode(code_ == lcTrue ? ntTrue : ntFalse);
        Next();
        return node;
      }
      case lcMinus:
      case lcPlus:
      case lcOpenBracket:
      case lcCloseBracket:
      case lxString:
      case lxNumber:
      case lxIdentifier:
        return Comparison();
      default:
        IllegalExpression();
    }
  }

  // comparison: operand ( "=" | ">" | "<" | ">=" | "<=" | "<>" | LIKE | NOT LIKE ) operand
  //           | operand IS [NOT] NULL
  TExpressionNode* Comparison() {
    TExpressionNode* left = Operand();
    TExpressionType type;
    switch (code_) {
      case lcEqual: type = ntEqual; break;
      case lcMore: type = ntMore; break;
      case lcLess: type = ntLess; break;
      case lcMoreEqual: type = ntMoreEqual; break;
      case lcLessEqual: type = ntLessEqual; break;
      case lcNoEqual: type = ntNoEqual; break;
      case lcLike: type = ntLike; break;
      case lcNot:
        Next();
        if (code_ != lcLike) IllegalExpression();
        type = ntNotLike;
        break;
      case lcIs: {
        Next();
        type = ntEqual;
        if (code_ == lcNot) {
          type = ntNoEqual;
          Next();
        }
        if (code_ != lcNull) IllegalExpression();
        Next();
        TExpressionNode* null_value = expr_.NewNode(ntValue);
        null_value->Value = Variant::Null();
        return Binary(type, left, null_value);
      }
      default:
        IllegalExpression();
    }
    Next();
    return Binary(type, left, Operand());
  }

  // operand: ("-" | "+") number | number | string | TRUE | FALSE | NULL
  //        | identifier { "." identifier } | "[" { lexeme } "]"
  TExpressionNode* Operand() {
    switch (code_) {
      case lcMinus:
      case lcPlus: {
        const bool negative = code_ == lcMinus;
        Next();
        if (code_ != lxNumber) IllegalExpression();
        return ValueNode(NumberValue(negative));
      }
      case lxNumber:
        return ValueNode(NumberValue());
      case lxString:
        return ValueNode(Variant(Unquote(lexem_)));
      case lcTrue:
        return ValueNode(Variant(true));
      case lcFalse:
        return ValueNode(Variant(false));
      case lcNull:
        return ValueNode(Variant::Null());
      case lxIdentifier: {
        String name = lexem_;
        Next();
        while (code_ == lxSymbol && lexem_ == u".") {
          Next();
          if (code_ != lxIdentifier) IllegalExpression();
          name += u'.';
          name += lexem_;
          Next();
        }
        return FieldNode(name);
      }
      case lcOpenBracket:
        return FieldNode(BracketedName());
      default:
        IllegalExpression();
    }
  }

  // The text between "[" (the current lexeme) and "]" or the end, blanks
  // kept; the lexeme after "]" becomes current.
  String BracketedName() {
    String name;
    parser_.SetOmitBlank(false);
    for (;;) {
      code_ = parser_.GetNext(lexem_);
      if (code_ == lcCloseBracket || code_ == lxEnd) break;
      name += lexem_;
    }
    parser_.SetOmitBlank(true);
    if (code_ == lcCloseBracket) Next();
    return name;
  }

  // Digits with the locale's decimal separator, as the lexer reads them.
  String NumberText() const { return lexem_; }

  // The number, negated when `negative`: a 64-bit integer when it has no
  // fraction and fits, otherwise a double.
  Variant NumberValue(bool negative = false) {
    const String text = NumberText();
    bool integral = true;
    for (char16_t c : text) integral = integral && c >= u'0' && c <= u'9';
    if (integral) {
      const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
      uint64_t v = 0;
      bool fits = true;
      for (char16_t c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        if (v > (limit - digit) / 10) {
          fits = false;
          break;
        }
        v = v * 10 + digit;
      }
      if (fits) return Variant(static_cast<long long>(negative ? 0 - v : v));
    }
    const double d = static_cast<double>(platform::StrToFloat(text));
    return Variant(negative ? -d : d);
  }

  TExpressionNode* ValueNode(Variant value) {
    TExpressionNode* node = expr_.NewNode(ntValue);
    node->Value = std::move(value);
    Next();
    return node;
  }

  // The current lexeme is already the one after the name.
  TExpressionNode* FieldNode(const String& name) {
    TFieldDesc* fd = data_.FindField(name);
    if (fd == nullptr) throw platform::Exception(u"Field " + name + u" not found");
    TExpressionNode* node = expr_.NewNode(ntField);
    node->FieldDesc = fd;
    return node;
  }

  TExpressionNode* Binary(TExpressionType type, TExpressionNode* left, TExpressionNode* right) {
    TExpressionNode* node = expr_.NewNode(type);
    node->LeftOperand = left;
    node->RightOperand = right;
    return node;
  }

  // One level of parentheses or NOT while it lives.
  class Nested {
   public:
    explicit Nested(TFilterParser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxDepth)
        throw platform::Exception(u"Illegal filter expression: nested deeper than " +
                                  platform::IntToStr(kMaxDepth) + u" levels");
    }
    ~Nested() { --parser_.depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    TFilterParser& parser_;
  };

  TBoolParser parser_;
  const TData& data_;
  TFilterExpression& expr_;
  int code_ = lxEnd;
  String lexem_;
  int depth_ = 0;
};

TFilterExpression::~TFilterExpression() = default;

TExpressionNode* TFilterExpression::NewNode(TExpressionType type) {
  nodes_.push_back(std::make_unique<TExpressionNode>());
  nodes_.back()->NodeType = type;
  return nodes_.back().get();
}

std::unique_ptr<TFilterExpression> TFilterExpression::Parse(const String& text, const TData& data) {
  if (platform::Trim(text).empty()) return nullptr;
  auto expr = std::make_unique<TFilterExpression>();
  TFilterParser parser(text, data, *expr);
  expr->root_ = parser.Run();
  return expr;
}

namespace {

class Evaluator {
 public:
  Evaluator(TData& data, void* rec_buf) : data_(data), rec_buf_(rec_buf) {}

  // Chains of AND and OR lean right (see the parser): their right
  // operands are walked in this loop, not by recursion.
  bool Eval(const TExpressionNode* node) {
    for (;;) {
      if (node->NodeType == ntAnd) {
        if (!Eval(node->LeftOperand)) return false;
      } else if (node->NodeType == ntOr) {
        if (Eval(node->LeftOperand)) return true;
      } else {
        return EvalNode(node);
      }
      node = node->RightOperand;
    }
  }

 private:
  bool EvalNode(const TExpressionNode* node) {
    switch (node->NodeType) {
      case ntNot:
        return !Eval(node->LeftOperand);
      case ntTrue:
        return true;
      case ntFalse:
        return false;
      case ntField:
      case ntValue:
        DA_ASSERT(kUnit, false);
        return false;
      default:
        return Compare(node);
    }
  }

  Variant OperandValue(const TExpressionNode* operand) {
    if (operand->NodeType == ntValue) return operand->Value;
    DA_ASSERT(kUnit, operand->NodeType == ntField);
    Variant v;
    data_.GetFieldAsVariant(operand->FieldDesc->FieldNo(), rec_buf_, v);
    return v;
  }

  static bool IsDateField(const TExpressionNode* operand) {
    return operand->NodeType == ntField && IsDateType(operand->FieldDesc->DataType());
  }

  bool Compare(const TExpressionNode* node) {
    DA_ASSERT(kUnit, node->LeftOperand != nullptr && node->RightOperand != nullptr);
    Variant v1 = OperandValue(node->LeftOperand);
    Variant v2 = OperandValue(node->RightOperand);
    if (IsDateField(node->LeftOperand) && platform::VarIsStr(v2)) v2 = ToDate(v2);
    if (IsDateField(node->RightOperand) && platform::VarIsStr(v1)) v1 = ToDate(v1);
    if (IsDateField(node->LeftOperand) || IsDateField(node->RightOperand)) {
      v1 = InDateOrder(v1);
      v2 = InDateOrder(v2);
    }
    if (data_.FilterCaseInsensitive()) {
      if (platform::VarIsStr(v1)) v1 = Variant(platform::AnsiUpperCase(platform::VarToStr(v1)));
      if (platform::VarIsStr(v2)) v2 = Variant(platform::AnsiUpperCase(platform::VarToStr(v2)));
    }
    const bool any_null = platform::VarIsNull(v1) || platform::VarIsNull(v2);
    const bool partial = !data_.FilterNoPartialCompare();
    const bool str1 = platform::VarIsStr(v1);
    const bool str2 = platform::VarIsStr(v2);
    switch (node->NodeType) {
      case ntEqual:
      case ntLike:
        if (partial && (str1 || (node->NodeType == ntLike && str2)))
          return MatchPattern(platform::VarToStr(v1), platform::VarToStr(v2));
        return v1 == v2;
      case ntNoEqual:
      case ntNotLike:
        if (partial && (str1 || str2)) return !MatchPattern(platform::VarToStr(v1), platform::VarToStr(v2));
        return v1 != v2;
      case ntMore:
        return !any_null && v1 > v2;
      case ntLess:
        return !any_null && v1 < v2;
      case ntMoreEqual:
        return !any_null && v1 >= v2;
      case ntLessEqual:
        return !any_null && v1 <= v2;
      default:
        DA_ASSERT(kUnit, false);
        return false;
    }
  }

  TData& data_;
  void* rec_buf_;
};

}  // namespace

bool TFilterExpression::Eval(TData& data, void* rec_buf) const {
  DA_ASSERT(kUnit, root_ != nullptr);
  return Evaluator(data, rec_buf).Eval(root_);
}

// Greedy matching with one backtrack point (the last wildcard seen): a
// later wildcard can absorb whatever an earlier one would have, so linear
// backtracking finds a match whenever one exists.
bool MatchPattern(const String& text, const String& pattern) {
  auto is_any = [](char16_t c) { return c == u'*' || c == u'%'; };
  size_t t = 0;
  size_t p = 0;
  size_t star = String::npos;  // pattern position after the last wildcard
  size_t star_text = 0;        // text position that wildcard is tried from
  while (t < text.size()) {
    if (p < pattern.size() && is_any(pattern[p])) {
      star = ++p;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == u'_' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != String::npos) {
      p = star;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_any(pattern[p])) ++p;
  return p == pattern.size();
}

}  // namespace dataaccess
