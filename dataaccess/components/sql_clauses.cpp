#include "dataaccess/components/sql_clauses.h"

#include <algorithm>

#include "dataaccess/common/sql_parser.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace uni {

using dataaccess::lxBlank;
using dataaccess::lxComment;
using dataaccess::lxEnd;
using dataaccess::lxIdentifier;
using dataaccess::lxString;
using dataaccess::lxSymbol;

char16_t MacroChar = u'&';
TCursorHook CursorHook = nullptr;

namespace {

constexpr int kSemicolon = 7;
constexpr int kBy = 104;
constexpr int kFrom = 112;
// The clause-order tables hold this code for INTERSECT, which the keyword
// tables leave a plain word.
constexpr int kIntersect = 118;
constexpr int kOr = 130;
constexpr int kOrder = 131;
constexpr int kSelect = 138;
constexpr int kWhere = 144;

// One walk over a SELECT text: the current lexeme, the nesting depth and
// whether the lexeme follows the macro character.
class ClauseWalk {
 public:
  ClauseWalk(const String& sql, TSQLParserClass parser_class, bool omit_blank, bool omit_comment)
      : parser_(parser_class(sql)) {
    parser_->SetOmitBlank(omit_blank);
    parser_->SetOmitComment(omit_comment);
  }

  // Moves to the statement's own SELECT: the first one outside parentheses
  // (so after a WITH list), else the first one; false when the text has none.
  bool ToSelect() {
    int depth = 0;
    String lexem;
    for (int code = parser_->GetNext(lexem); code != lxEnd; code = parser_->GetNext(lexem)) {
      if (code == lxSymbol && lexem == u"(") {
        ++depth;
      } else if (code == lxSymbol && lexem == u")") {
        depth = std::max(0, depth - 1);
      } else if (code == kSelect && depth == 0) {
        return true;
      }
    }
    parser_->ToBegin();
    return parser_->ToLexem(kSelect) == kSelect;
  }

  int Next() {
    state_.after_macro = state_.code != lxString && state_.lexem.size() == 1 && state_.lexem[0] == MacroChar;
    state_.code = parser_->GetNext(state_.lexem);
    state_.closes_select = false;
    if (state_.code == lxIdentifier && platform::SameText(state_.lexem, u"INTERSECT")) state_.code = kIntersect;
    if (state_.code == lxSymbol && state_.lexem == u"(") {
      ++state_.depth;
    } else if (state_.code == lxSymbol && state_.lexem == u")") {
      state_.closes_select = state_.depth == 0;
      state_.depth = std::max(0, state_.depth - 1);
    }
    return state_.code;
  }

  // Reads the next lexeme when it is a blank; leaves any other for Next.
  void SkipBlank() {
    const State saved = state_;
    if (Next() != lxBlank) {
      parser_->Back();
      state_ = saved;
    }
  }

  [[nodiscard]] int Code() const { return state_.code; }
  // The keyword counts as a clause of the statement itself.
  [[nodiscard]] bool AtTopKeyword(int code) const { return state_.code == code && state_.depth == 0 && !state_.after_macro; }
  [[nodiscard]] bool AtTopClause() const {
    return state_.depth == 0 && !state_.after_macro && parser_->IsClauseLexem(state_.code);
  }
  [[nodiscard]] bool AtTopClauseAfter(int code) const {
    return state_.depth == 0 && !state_.after_macro && parser_->CompareClauseLexems(state_.code, code) == 1;
  }
  // The ";" that ends the statement: a clause ends before it as at the end
  // of the text.
  [[nodiscard]] bool AtStatementEnd() const { return state_.code == kSemicolon && state_.depth == 0; }
  // The end of the SELECT's own WHERE and FROM: the statement's end, or the
  // ")" that closes a SELECT standing in parentheses ("(SELECT ...) UNION
  // (SELECT ...)"). ORDER BY and LIMIT after it belong to the whole text.
  [[nodiscard]] bool AtSelectEnd() const { return AtStatementEnd() || state_.closes_select; }
  TSQLParser& Parser() { return *parser_; }

 private:
  struct State {
    int code = lxEnd;
    String lexem;
    int depth = 0;
    bool after_macro = false;
    bool closes_select = false;
  };
  std::unique_ptr<TSQLParser> parser_;
  State state_;
};

// Inserts at a 1-based index, clamped to the text.
void InsertAt(String& s, const String& text, int64_t index) {
  const auto at = static_cast<size_t>(std::clamp<int64_t>(index - 1, 0, static_cast<int64_t>(s.size())));
  s.insert(at, text);
}

// Deletes the 1-based characters from `first` to `last` inclusive.
void DeleteRange(String& s, int64_t first, int64_t last) {
  const int64_t size = static_cast<int64_t>(s.size());
  first = std::max<int64_t>(first, 1);
  last = std::min(last, size);
  if (last >= first) s.erase(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

bool HasCarriageReturnBefore(const String& s, int64_t end) {
  const auto n = static_cast<size_t>(std::clamp<int64_t>(end, 0, static_cast<int64_t>(s.size())));
  return s.find(u'\r', 0) < n;
}

// The 1-based index of the clause text after the keyword just read: past
// one blank, or directly after the keyword when text touches it
// ("WHERE'x' = a").
int64_t AfterKeyword(const String& sql, ClauseWalk& walk) {
  const int64_t end = walk.Parser().CurrPos();  // 0-based, after the keyword
  const bool blank = end < static_cast<int64_t>(sql.size()) && sql[static_cast<size_t>(end)] <= u' ';
  return end + (blank ? 2 : 1);
}

// The clause ends after its last lexeme: a comment between it and the next
// clause (or the end) is left out, since callers append text to the answer.
String ReadClause(const String& sql, int keyword, TSQLParserClass parser_class, bool omit_comment) {
  ClauseWalk walk(sql, parser_class, true, omit_comment);
  if (!walk.ToSelect()) return String();
  int64_t from = 0;
  int64_t end = 0;  // 0-based, after the clause's last lexeme so far
  while (walk.Next() != lxEnd) {
    if (from == 0 && walk.AtTopKeyword(keyword)) {
      from = AfterKeyword(sql, walk);
    } else if ((walk.Code() != keyword && walk.AtTopClause()) || walk.AtSelectEnd()) {
      break;
    }
    if (walk.Code() != lxComment) end = walk.Parser().CurrPos();
  }
  if (from == 0 || end < from) return String();
  return sql.substr(static_cast<size_t>(from - 1), static_cast<size_t>(end - from + 1));
}

// The blank run before the current lexeme: its 0-based start, 0 when none.
class BlankRun {
 public:
  // Feeds one lexeme; true when it was a blank.
  bool Feed(ClauseWalk& walk) {
    previous_ = start_;
    if (walk.Code() == lxBlank) {
      if (start_ == 0) start_ = walk.Parser().PrevPos();
      return true;
    }
    start_ = 0;
    return false;
  }
  // The run that ended at the last non-blank lexeme fed.
  [[nodiscard]] int64_t Before() const { return previous_; }
  void Restore() { start_ = previous_; }
  [[nodiscard]] int64_t Start() const { return start_; }
  void Set(int64_t value) { start_ = value; }

 private:
  int64_t start_ = 0;
  int64_t previous_ = 0;
};

// Where an old clause ends (0-based, exclusive): the blanks before the
// keyword or final ";" that stopped the walk, the keyword itself when no
// blank precedes it (`glued`), the ";" itself, or the end of the text.
int64_t ClauseEnd(ClauseWalk& walk, BlankRun& blanks, const String& sql, bool& glued) {
  glued = false;
  if (blanks.Start() != 0) return blanks.Start();
  if (walk.Code() != lxEnd) {
    glued = !walk.AtSelectEnd();
    return walk.Parser().PrevPos();
  }
  return static_cast<int64_t>(sql.size());
}

// Replaces the old clause text (`index` to `end`, 1-based; index 0 when the
// clause is absent) with `text`, or adds `keyword` + text at the clause's end.
// A following keyword that touched the old clause keeps a blank before it.
String ReplaceClause(String sql, int64_t index, int64_t end, bool glued, bool found, const String& keyword,
                     const String& text) {
  const String gap = glued ? String(u" ") : String();
  if (index != 0) DeleteRange(sql, index, end);
  if (found) {
    // The keyword keeps a blank after it when the old text touched it
    // ("WHERE(a = 1)").
    const bool touching = !text.empty() && index >= 2 && sql[static_cast<size_t>(index - 2)] > u' ';
    InsertAt(sql, text.empty() ? gap : (touching ? u" " : u"") + text + gap, index);
  } else if (!text.empty()) {
    String added = keyword + text + gap;
    if (HasCarriageReturnBefore(sql, end)) added = u"\r " + added;
    InsertAt(sql, added, end + 1);
  }
  return sql;
}

// A condition joined to an existing one with AND: in parentheses when an OR
// outside parentheses would otherwise bind the old condition only to its
// first part.
String Joined(const String& condition, TSQLParserClass parser_class) {
  ClauseWalk walk(condition, parser_class, true, true);
  while (walk.Next() != lxEnd) {
    if (walk.AtTopKeyword(kOr)) return u"(" + condition + u")";
  }
  return condition;
}

// A text put in front of other text ends its line when it ends in a line
// comment, so that what follows is not commented out.
String EndingLine(const String& text, TSQLParserClass parser_class) {
  std::unique_ptr<TSQLParser> parser = parser_class(text);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(false);
  String lexem;
  String last;
  int last_code = lxEnd;
  for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem)) {
    last_code = code;
    last = lexem;
  }
  const bool line_comment = last_code == lxComment && last.size() >= 2 && last[0] == u'-' && last[1] == u'-';
  return line_comment && last.back() != u'\r' && last.back() != u'\n' ? text + u"\r" : text;
}

// A dataset's field list as an SQL list: each ";" between names becomes
// ","; one inside a quoted name or a string stays.
String FieldListToSQL(const String& fields, TSQLParserClass parser_class) {
  String result = fields;
  std::unique_ptr<TSQLParser> parser = parser_class(fields);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  String lexem;
  for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem)) {
    const int64_t end = parser->CurrPos();  // 0-based, after the lexeme
    if (code == kSemicolon && end >= 1 && result[static_cast<size_t>(end - 1)] == u';')
      result[static_cast<size_t>(end - 1)] = u',';
  }
  return result;
}

}  // namespace

std::unique_ptr<TSQLParser> CreateBaseSQLParser(const String& text) { return std::make_unique<TSQLParser>(text); }

String AddWhereToSQL(const String& sql, const String& condition_text, TSQLParserClass parser_class,
                     bool omit_comment) {
  String result = sql;
  if (platform::Trim(condition_text).empty()) return result;
  const String condition = EndingLine(condition_text, parser_class);
  ClauseWalk walk(sql, parser_class, true, omit_comment);
  if (!walk.ToSelect()) return result;

  int64_t where_index = 0;
  int last = lxEnd;
  for (;;) {
    if (walk.Next() == lxEnd) break;
    if (walk.AtTopKeyword(kWhere)) {
      where_index = AfterKeyword(sql, walk);
    } else if (walk.AtTopClause()) {
      break;
    } else if (walk.AtSelectEnd()) {
      // Whatever follows the final ";" (a comment) or the closing ")" stays
      // after it.
      const int64_t semicolon = walk.Parser().CurrPos();  // 1-based index of the ";" or ")"
      const String added = where_index != 0 ? u" AND " + Joined(condition, parser_class) + u" "
                                            : u"\rWHERE " + condition + u" ";
      if (where_index == 0) {
        InsertAt(result, added, semicolon);
      } else {
        InsertAt(result, u"(", where_index);
        InsertAt(result, (last == lxComment ? String(u"\r)") : String(u")")) + added, semicolon + 1);
      }
      return result;
    }
    last = walk.Code();
  }

  const bool has_where = where_index != 0;
  const String added = has_where ? u" AND " + Joined(condition, parser_class) + u" " : u"\rWHERE " + condition + u" ";
  TSQLParser& parser = walk.Parser();
  // A line comment, read as a lexeme or skipped, must not swallow the
  // parenthesis appended after it.
  const bool skipped_comment_at_end =
      walk.Code() == lxEnd && !platform::Trim(sql.substr(static_cast<size_t>(parser.PrevPos()))).empty();
  const String closing = last == lxComment || skipped_comment_at_end ? String(u"\r)") : String(u")");
  if (walk.Code() != lxEnd) {
    // Directly after the last lexeme before the next clause.
    const int64_t at = parser.PrevPos() + 1;
    if (has_where) {
      InsertAt(result, closing + added, at);
      InsertAt(result, u"(", where_index);
    } else {
      InsertAt(result, added, at);
    }
    return result;
  }
  // At the end of the text; a final ";" stays last.
  const int64_t semicolon = parser.PrevPos();  // 1-based index of the ";"
  if (has_where) {
    InsertAt(result, u"(", where_index);
    if (last == kSemicolon)
      InsertAt(result, closing + added, semicolon + (where_index <= semicolon ? 1 : 0));
    else
      result = platform::Trim(result) + closing + added;
  } else {
    if (last == kSemicolon)
      InsertAt(result, added, semicolon);
    else
      result = platform::Trim(result) + added;
  }
  return result;
}

String SetWhereInSQL(const String& sql, const String& condition_text, TSQLParserClass parser_class) {
  const String condition = condition_text.empty() ? condition_text : EndingLine(condition_text, parser_class);
  ClauseWalk walk(sql, parser_class, false, true);
  if (!walk.ToSelect()) return sql;

  BlankRun blanks;
  int64_t index = 0;
  bool has_where = false;
  for (;;) {
    if (walk.Next() == lxEnd) break;
    if (blanks.Feed(walk)) continue;
    if (walk.AtTopKeyword(kWhere)) {
      has_where = true;
      if (!condition.empty()) {
        walk.SkipBlank();
        index = walk.Parser().CurrPos() + 1;
      } else {
        index = (blanks.Before() != 0 ? blanks.Before() : walk.Parser().PrevPos()) + 1;
      }
    } else if (walk.AtTopClause() || walk.AtSelectEnd()) {
      blanks.Restore();
      break;
    }
  }
  bool glued = false;
  const int64_t end = ClauseEnd(walk, blanks, sql, glued);
  return ReplaceClause(sql, index, end, glued, has_where, u" WHERE ", condition);
}

String GetFromText(const String& sql, TSQLParserClass parser_class, bool omit_comment) {
  return ReadClause(sql, kFrom, parser_class, omit_comment);
}

String GetWhereText(const String& sql, TSQLParserClass parser_class, bool omit_comment) {
  return ReadClause(sql, kWhere, parser_class, omit_comment);
}

String SetOrderByInSQL(const String& sql, const String& fields_list, TSQLParserClass parser_class) {
  const String fields =
      fields_list.empty() ? fields_list : EndingLine(FieldListToSQL(fields_list, parser_class), parser_class);
  ClauseWalk walk(sql, parser_class, false, true);
  if (!walk.ToSelect()) return sql;

  BlankRun blanks;
  int64_t index = 0;
  bool has_order = false;
  for (;;) {
    if (walk.Next() == lxEnd) break;
    if (blanks.Feed(walk)) continue;
    if (walk.AtTopKeyword(kOrder)) {
      const int64_t before = (blanks.Before() != 0 ? blanks.Before() : walk.Parser().PrevPos()) + 1;
      walk.Next();
      if (walk.Next() != kBy) {
        blanks.Set(0);
        if (walk.Code() == lxEnd) break;
        continue;
      }
      has_order = true;
      if (fields.empty()) {
        index = before;
      } else {
        walk.SkipBlank();
        index = walk.Parser().CurrPos() + 1;
      }
      blanks.Set(0);
    } else if (walk.AtTopClauseAfter(kOrder) || walk.AtStatementEnd()) {
      blanks.Restore();
      break;
    }
  }
  bool glued = false;
  const int64_t end = ClauseEnd(walk, blanks, sql, glued);
  return ReplaceClause(sql, index, end, glued, has_order, u" ORDER BY ", fields);
}

String GetOrderByText(const String& sql, TSQLParserClass parser_class) {
  ClauseWalk walk(sql, parser_class, false, true);
  if (!walk.ToSelect()) return String();
  int64_t start = 0;
  for (;;) {
    if (walk.Next() == lxEnd) return String();
    if (!walk.AtTopKeyword(kOrder)) continue;
    if (walk.Next() == lxBlank) walk.Next();
    if (walk.Code() == kBy) {
      walk.SkipBlank();
      start = walk.Parser().CurrPos();
      break;
    }
    if (walk.Code() == lxEnd) return String();
  }
  String rest = sql.substr(static_cast<size_t>(start));
  ClauseWalk list(rest, parser_class, true, true);
  // A comment after the list (at the end of the text) is no part of it.
  int64_t end = 0;
  while (list.Next() != lxEnd) {
    if (list.AtTopClause() || list.AtStatementEnd()) break;
    end = list.Parser().CurrPos();
  }
  return platform::Trim(rest.substr(0, static_cast<size_t>(end)));
}

TStatementType StatementKind(TStatementTypes types) {
  if (types == TStatementTypes{stLock, stRefresh}) return stLock;
  for (int t = stQuery; t <= stBatchUpdate; ++t) {
    const auto kind = static_cast<TStatementType>(t);
    if (types == TStatementTypes{kind}) return kind;
  }
  return stCustom;
}

TStatementType UpdateKindToStatementType(platform::TUpdateKind kind) {
  switch (kind) {
    case platform::ukModify:
      return stUpdate;
    case platform::ukInsert:
      return stInsert;
    case platform::ukDelete:
      return stDelete;
  }
  platform::AssertFailed("DBAccess", __LINE__);
}

}  // namespace uni
