/*
 * Quotes, unquotes and folds SQL identifiers and picks the tables and columns out of a SELECT by
 * scanning lexemes, without building a syntax tree. Both scans need command_, which creates the
 * parser for the dialect, and they pass names through NormalizeName before storing them. The table
 * list keeps one sorted index by name and one by alias; setters rebuild them, except while an
 * update is open, when lookups walk the list instead.
 */
#include "dataaccess/common/sql_info.h"

#include <algorithm>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/sql_parser.h"
#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";

// Keyword codes of the SQL lexer.
constexpr int kAs = 102;
constexpr int kFrom = 112;
constexpr int kFull = 113;
constexpr int kInner = 116;
constexpr int kJoin = 121;
constexpr int kLeft = 122;
constexpr int kOn = 128;
constexpr int kOnly = 129;  // known to the PostgreSQL lexer only
constexpr int kOuter = 132;
constexpr int kRight = 135;
constexpr int kSelect = 138;

// A positive code is not enough: the lexeme must also stand in the parser's keyword table.
bool IsKeyword(const TSQLParser& parser, int code, const String& lexem) {
  return code > 0 && parser.KeywordLexems() != nullptr && parser.KeywordLexems()->Find(lexem) >= 0;
}

// `value` between the quotes, each closing quote inside doubled.
String Enclose(const String& value, char16_t left_quote, char16_t right_quote) {
  // Only the closing quote is doubled. Between double quotes a"b becomes "a""b", and between
  // brackets a[b] becomes [a[b]]].
  String result;
  result.reserve(value.size() + 2);
  result += left_quote;
  for (char16_t c : value) {
    if (c == right_quote) result += c;
    result += c;
  }
  result += right_quote;
  return result;
}

// Whether every closing quote between the outer ones is doubled.
bool InnerQuotesDoubled(const String& value, char16_t right_quote) {
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] != right_quote) continue;
    // A quote whose only partner would be the outer closing one is not doubled: "a"" fails, "a""b"
    // passes.
    if (i + 2 >= value.size() || value[i + 1] != right_quote) return false;
    ++i;
  }
  return true;
}

bool IsUpperLetter(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLowerLetter(char16_t c) { return c >= u'a' && c <= u'z'; }

// A lexer over `sql` with its own position tracking of the previous lexeme.
struct Lexer {
  explicit Lexer(std::unique_ptr<TSQLParser> p) : parser(std::move(p)) {}

  std::unique_ptr<TSQLParser> parser;
  int code = lxEnd;
  String lexem;
  int prev_code = lxEnd;
  String prev_lexem;

  int Next() {
    // The previous lexeme is kept because ParseColumnsInfo tells an alias from an operand by what
    // stands before it.
    prev_code = code;
    prev_lexem = lexem;
    code = parser->GetNext(lexem);
    return code;
  }
  // A string literal whose text is a comma or parenthesis must not pass for the symbol.
  [[nodiscard]] bool Is(const char16_t* symbol) const { return code != lxString && lexem == symbol; }
  [[nodiscard]] bool IsKeyword() const { return dataaccess::IsKeyword(*parser, code, lexem); }
  // An identifier or any keyword.
  [[nodiscard]] bool IsWord() const { return code == lxIdentifier || IsKeyword(); }
};

}  // namespace

// ---- TSQLInfo -------------------------------------------------------------------

TSQLInfo::~TSQLInfo() = default;

// The test for existing quotes uses the dialect's own quote characters, not the two passed in. A
// value such as "a"b" fails it and is enclosed whole, giving """a""b""".
String TSQLInfo::Quote(const String& value, char16_t left_quote, char16_t right_quote) const {
  // Already quoted: kept only when well formed, so no quote inside can end the name early.
  if (IsQuoted(value) && InnerQuotesDoubled(value, RightQuote())) return value;
  return Enclose(value, left_quote, right_quote);
}

String TSQLInfo::QuoteIfNeed(const String& value) const { return QuotesNeeded(value) ? Quote(value) : value; }

String TSQLInfo::UnQuote(const String& value) const {
  if (!IsQuoted(value)) return value;
  // The way back from Quote: each doubled closing quote inside becomes one.
  String result;
  result.reserve(value.size() - 2);
  const char16_t right_quote = RightQuote();
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    result += value[i];
    // The bound keeps the outer closing quote from being taken as the second half of a pair.
    // "a""b" gives a"b.
    if (value[i] == right_quote && i + 2 < value.size() && value[i + 1] == right_quote) ++i;
  }
  return result;
}

bool TSQLInfo::IsQuoted(const String& value) const {
  // The size test keeps a lone quote character from counting as both opening and closing.
  return value.size() > 1 && value.front() == LeftQuote() && value.back() == RightQuote();
}

bool TSQLInfo::QuotesNeeded(const String& value) const {
  if (value.empty()) return false;
  const TIdentCase ident_case = IdentCase();
  // Only letters in the case the server folds to can go without quotes. With icUpper, EMP_1 stays
  // plain, while Emp needs quotes because folding would change it.
  auto letter = [ident_case](char16_t c) {
    switch (ident_case) {
      case icUpper: return IsUpperLetter(c);
      case icLower: return IsLowerLetter(c);
      default: return IsUpperLetter(c) || IsLowerLetter(c);
    }
  };
  // A digit, underscore or dollar sign is accepted further on but not as the first character, so
  // _A needs quotes.
  if (!letter(value[0])) return true;
  for (size_t i = 1; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c == u'$' || c == u'_' || (c >= u'0' && c <= u'9') || letter(c)) continue;
    return true;
  }
  return IsReservedWord(value);
}

String TSQLInfo::NormalizeName(const String& value, char16_t left_quote, char16_t right_quote, bool quote_names,
                               bool unquote_names) const {
  // Text in quotes is never folded, and unquote_names wins over quote_names. With icUpper and both
  // flags false, emp and "EMP" both become EMP, while "Emp" keeps its quotes.
  auto normalize_part = [&](String name) {
    if (name.empty()) return String();
    if (!quote_names && !IsQuoted(name)) name = FoldCase(name);
    if (unquote_names) return UnQuote(name);
    if (quote_names) return Quote(name, left_quote, right_quote);
    // Judged on the text inside any quotes: a name that needs none loses them.
    return QuotesNeeded(UnQuote(name)) ? Quote(name, left_quote, right_quote) : UnQuote(name);
  };
  // Part by part from the left, each part copied once: a name of many
  // parts costs its length, not the square of it.
  String result;
  size_t start = 0;
  for (;;) {
    if (start == value.size()) return result;  // empty text, or nothing after the last dot
    size_t separator = String::npos;
    if (value[start] == left_quote) {
      // The closing quote is the first one not doubled; the dot must follow it.
      size_t at = start + 1;
      while (at < value.size()) {
        if (value[at] == right_quote) {
          if (at + 1 < value.size() && value[at + 1] == right_quote) {
            at += 2;
            continue;
          }
          break;
        }
        ++at;
      }
      // A dot inside quotes does not split: "a.b".c has the parts "a.b" and c. If the closing
      // quote is missing or something other than a dot follows it, the whole rest is taken as one
      // part.
      if (at + 1 < value.size() && value[at + 1] == u'.') separator = at + 1;
    } else {
      separator = value.find(u'.', start);
    }
    if (separator == String::npos) return result + normalize_part(value.substr(start));
    result += normalize_part(value.substr(start, separator - start));
    result += u'.';
    start = separator + 1;
  }
}

String TSQLInfo::FoldCase(const String& name) const {
  switch (IdentCase()) {
    case icUpper: return platform::AnsiUpperCase(name);
    case icLower: return platform::AnsiLowerCase(name);
    default: return name;
  }
}

void TSQLInfo::SplitObjectName(const String& name, TExtTableInfo& info) const {
  info.Table.clear();
  info.Schema.clear();
  info.Catalog.clear();
  info.DBLink.clear();
  String* parts[] = {&info.Table, &info.Schema, &info.Catalog};
  size_t part = 0;
  bool in_quotes = false;
  size_t end = name.size();  // one past the part being collected
  // Going from the right makes the last part the table however many qualifiers precede it:
  // cat.sch."a.b" gives Table "a.b", Schema sch and Catalog cat. The parts keep their quotes.
  for (size_t i = name.size(); i-- > 0;) {
    const char16_t c = name[i];
    if (in_quotes) {
      // Where both quotes are the same character, a doubled one leaves the quoted state and enters
      // it again at once, so it needs no case of its own.
      if (c == LeftQuote()) in_quotes = false;
    } else if (c == RightQuote()) {
      in_quotes = true;
    } else if (c == u'.') {
      // Parts beyond the third from the right are dropped.
      if (part < 3) *parts[part] = name.substr(i + 1, end - i - 1);
      ++part;
      end = i;
    }
  }
  if (part < 3) *parts[part] = name.substr(0, end);
}

void TSQLInfo::ParseTablesInfo(const String& sql, TCRTablesInfo* tables_info) {
  tables_info->Clear();
  DA_ASSERT(kUnit, command_ != nullptr);
  Lexer lx(command_->CreateParser(sql));
  lx.parser->SetOmitBlank(true);
  lx.parser->SetOmitComment(true);
  tables_info->BeginUpdate();
  // The scan returns from many places. This closes the update on each of them, so the indexes are
  // sorted once at the end and not after every table.
  struct EndUpdate {
    TCRTablesInfo* t;
    ~EndUpdate() { t->EndUpdate(); }
  } end_update{tables_info};

  if (lx.parser->ToLexem(kSelect) != kSelect) return;
  // Only a FROM outside parentheses starts the table list. In SELECT (SELECT x FROM a) FROM b the
  // first FROM is met at depth 1 and passed over.
  int depth = 0;
  for (;;) {
    if (lx.Next() == lxEnd) return;
    if (lx.Is(u"("))
      ++depth;
    else if (lx.Is(u")"))
      --depth;
    else if (lx.code == kFrom && depth == 0)
      break;
  }
  lx.Next();
  for (;;) {
    // A dotted name.
    String name;
    while (lx.IsWord() || lx.Is(u".")) {
      if (lx.code == kOnly) {
        lx.Next();
        continue;
      }
      const bool dot = lx.Is(u".");
      name += lx.lexem;
      lx.Next();
      // After a dot the name must go on; after a word it goes on only if a dot follows. So in "s.t
      // x" the name ends at t, and x is left for the alias.
      if (dot) continue;
      if (!lx.Is(u".")) break;
    }
    // An item that opens with a parenthesis gives no name, so a subquery is not recorded and the
    // skipping loop below passes over it.
    if (!name.empty()) {
      if (lx.code == kAs) lx.Next();
      String alias;
      // A keyword may serve as an alias unless it continues the join or starts a clause: in "a
      // LEFT JOIN b", LEFT is not the alias of a.
      const bool join_word = lx.code == kJoin || lx.code == kInner || lx.code == kLeft || lx.code == kRight ||
                             lx.code == kFull || lx.code == kOn;
      if (lx.code == lxIdentifier ||
          (lx.IsKeyword() && !join_word && !lx.parser->IsClauseLexem(lx.code))) {
        alias = lx.lexem;
        lx.Next();
      }
      // "(" after the name marks a table function, which is not recorded.
      if (!lx.Is(u"(")) {
        TCRTableInfo* info = tables_info->Add();
        info->SetTableName(NormalizeName(name));
        info->SetTableAlias(NormalizeName(alias));
      }
    }
    if (lx.code == lxEnd) return;
    // On to the next table of the list.
    depth = 0;
    // Skips what is left of this item, such as an ON condition. In "a JOIN b ON a.id = b.id, c" it
    // runs from ON to the comma. Commas and join words inside parentheses do not count, and a
    // clause lexeme at depth 0 ends the list.
    for (;;) {
      if (lx.Is(u"("))
        ++depth;
      else if (lx.Is(u")"))
        --depth;
      if (depth == 0) {
        if (lx.code == kFull || lx.code == kInner || lx.code == kJoin || lx.code == kLeft || lx.code == kRight ||
            lx.Is(u","))
          break;
        if (lx.parser->IsClauseLexem(lx.code)) return;
      }
      if (lx.code == lxEnd) return;
      lx.Next();
    }
    // Takes a run such as LEFT OUTER JOIN as a whole, so that the next round starts on the table
    // name.
    while (lx.code == kFull || lx.code == kInner || lx.code == kJoin || lx.code == kLeft || lx.code == kOuter ||
           lx.code == kRight)
      lx.Next();
    if (lx.Is(u",")) lx.Next();
    if (lx.code == lxEnd) return;
  }
}

void TSQLInfo::ParseColumnsInfo(const String& sql, TColumnsInfo* columns_info) {
  DA_ASSERT(kUnit, command_ != nullptr);
  Lexer lx(command_->CreateParser(sql));
  lx.parser->SetOmitComment(true);
  if (lx.parser->ToLexem(kSelect) != kSelect) return;
  int depth = 0;
  for (;;) {
    lx.Next();
    // DISTINCT is no keyword of the lexer's table but a modifier all the same.
    while (lx.parser->IsSelectModifier(lx.code) ||
           (lx.code == lxIdentifier && platform::SameText(lx.lexem, u"DISTINCT")))
      lx.Next();
    String name, table, alias, expr;
    bool is_expr = false;

    const bool star = lx.code > 0 && lx.Is(u"*");
    if (lx.code == lxIdentifier || (lx.IsKeyword() && lx.code != kFrom) || star) {
      name = lx.lexem;
      lx.Next();
      // Each further part pushes the earlier ones into the qualifier: s.t.c ends with table s.t
      // and name c.
      for (int parts = 0; parts < 3 && lx.Is(u"."); ++parts) {
        lx.Next();
        if (!(lx.code == lxIdentifier || lx.IsKeyword() || (lx.code > 0 && lx.Is(u"*")))) break;
        table = table.empty() ? name : table + u"." + name;
        name = lx.lexem;
        lx.Next();
      }
      SkipColumnSuffix(*lx.parser, lx.code, lx.lexem);
      if (lx.code == kAs) {
        lx.Next();
        alias = lx.lexem;
        lx.Next();
      } else if (lx.code == lxIdentifier || (lx.IsKeyword() && lx.code != kFrom)) {
        alias = lx.lexem;
        lx.Next();
      }
    }

    bool first = true;
    // Entered only when the item does not end after a name and alias, which makes it an
    // expression. For "a+1 b", a moves into expr, + and 1 are appended, and b, coming after a
    // number, is held as the alias.
    while (!(depth == 0 && (lx.Is(u",") || lx.code == kFrom)) && lx.code != lxEnd) {
      if (first) {
        expr = table.empty() ? name : table + u"." + name;
        alias.clear();
        is_expr = true;
        first = false;
      } else if (!alias.empty()) {
        // The word held as alias was not the last one, so it belongs to the expression. In "1+1
        // mod 2", mod is put back before 2 is added.
        expr += alias;
        alias.clear();
      }
      if (lx.Is(u"("))
        ++depth;
      else if (lx.Is(u")"))
        --depth;
      if (depth == 0) {
        // AS is left out of expr. The AS of a CAST stands inside parentheses and does not come
        // here.
        if (lx.code == kAs) {
          lx.Next();
          continue;
        }
        // A word straight after an operand or a closing parenthesis may be the alias; after an
        // operator it is an operand itself.
        const bool after_operand = lx.prev_code == lxIdentifier || lx.prev_code == lxNumber ||
                                   lx.prev_code == lxString || IsKeyword(*lx.parser, lx.prev_code, lx.prev_lexem) ||
                                   (lx.prev_code != lxString && lx.prev_lexem == u")");
        if (lx.IsWord() && after_operand)
          alias = lx.lexem;
        else
          expr += lx.lexem;
      }
      lx.Next();
    }

    // A bare word can also be a function or constant of the dialect; with a qualifier in front it
    // is taken as a column.
    if (!is_expr && table.empty() && lx.parser->IsFunctionOrConst(platform::AnsiUpperCase(name))) {
      is_expr = true;
      expr = name;
    }
    auto column = std::make_unique<TColumnInfo>();
    if (is_expr) {
      column->Expr = expr;
    } else {
      // Names are folded to the dialect's case unless quoted, and then lose their quotes. With
      // icUpper, t.* gives Name * and Table T.
      column->Name = NormalizeName(name, false, true);
      column->Table = NormalizeName(table, false, true);
    }
    // The scan does not connect columns with the table list; -1 marks that no table is assigned.
    column->TableIndex = -1;
    column->Alias = NormalizeName(alias, false, true);
    columns_info->Add(std::move(column));
    if (!lx.Is(u",") || lx.code == lxEnd) return;
  }
}

// ---- TCRTableInfo -------------------------------------------------------------------

TCRTableInfo::~TCRTableInfo() = default;

void TCRTableInfo::SetTableName(const String& value) {
  table_name_ = value;
  // The index holds a copy of the name, so a change calls for a rebuild. RebuildIndex does nothing
  // while an update is open, which makes an update worthwhile around many changes.
  if (owner_ != nullptr) owner_->RebuildIndex(owner_->name_index_, false);
}

void TCRTableInfo::SetTableAlias(const String& value) {
  table_alias_ = value;
  if (owner_ != nullptr) owner_->RebuildIndex(owner_->alias_index_, true);
}

// ---- TCRTablesInfo -------------------------------------------------------------------

TCRTablesInfo::TCRTablesInfo(TCRTableInfoClass table_info_class) : table_info_class_(table_info_class) {}

TCRTablesInfo::~TCRTablesInfo() = default;

TCRTableInfo* TCRTablesInfo::Add() {
  list_.push_back(table_info_class_(this));
  TCRTableInfo* item = list_.back().get();
  item->owner_ = this;
  // Lookup returns this number, so it must equal the item's position in list_.
  item->index_ = Count() - 1;
  return item;
}

void TCRTablesInfo::Clear() {
  list_.clear();
  // With an update open this call returns at once and the old entries remain until EndUpdate.
  // Lookup does not read the indexes in that time.
  RebuildIndex(name_index_, false);
  RebuildIndex(alias_index_, true);
}

void TCRTablesInfo::EndUpdate() {
  // In nested updates only the outermost call brings the count to 0 and so rebuilds the indexes.
  --update_count_;
  RebuildIndex(name_index_, false);
  RebuildIndex(alias_index_, true);
}

TCRTableInfo* TCRTablesInfo::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::Exception(u"List index out of bounds (" + platform::IntToStr(index) + u")");
  return list_[static_cast<size_t>(index)].get();
}

TCRTableInfo* TCRTablesInfo::FindByName(const String& table_name) const {
  const int index = IndexByName(table_name);
  return index >= 0 ? list_[static_cast<size_t>(index)].get() : nullptr;
}

int TCRTablesInfo::IndexOf(const TCRTableInfo* table_info) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].get() == table_info) return static_cast<int>(i);
  return -1;
}

int TCRTablesInfo::IndexByName(const String& table_name) const { return Lookup(name_index_, false, table_name); }

int TCRTablesInfo::IndexByAlias(const String& table_alias) const { return Lookup(alias_index_, true, table_alias); }

void TCRTablesInfo::SetCaseSensitive(bool value) {
  // The indexes are sorted by the old comparison, and a binary search with the new one could miss
  // entries, so both are sorted again.
  case_sensitive_ = value;
  RebuildIndex(name_index_, false);
  RebuildIndex(alias_index_, true);
}

int TCRTablesInfo::Compare(const String& a, const String& b) const {
  return case_sensitive_ ? platform::AnsiCompareStr(a, b) : platform::AnsiCompareText(a, b);
}

void TCRTablesInfo::RebuildIndex(TIndex& index, bool by_alias) {
  if (update_count_ != 0) return;
  index.clear();
  index.reserve(list_.size());
  for (const auto& item : list_) index.emplace_back(by_alias ? item->table_alias_ : item->table_name_, item.get());
  // The stable sort keeps equal names in list order, so Lookup finds the one added first, just as
  // the walk through the list does.
  std::stable_sort(index.begin(), index.end(),
                   [this](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; });
}

int TCRTablesInfo::Lookup(const TIndex& index, bool by_alias, const String& text) const {
  if (update_count_ != 0) {
    for (const auto& item : list_) {
      const String& key = by_alias ? item->table_alias_ : item->table_name_;
      if (case_sensitive_ ? key == text : platform::AnsiCompareText(key, text) == 0) return item->index_;
    }
    return -1;
  }
  auto it = std::lower_bound(index.begin(), index.end(), text,
                             [this](const auto& entry, const String& t) { return Compare(entry.first, t) < 0; });
  // lower_bound stops at the first entry not less than the text, which may be a different, greater
  // name.
  if (it == index.end() || Compare(it->first, text) != 0) return -1;
  return it->second->index_;
}

// ---- TColumnsInfo -------------------------------------------------------------------

TColumnInfo* TColumnsInfo::Add(std::unique_ptr<TColumnInfo> item) {
  items_.push_back(std::move(item));
  return items_.back().get();
}

// ---- TCRFieldDesc ---------------------------------------------------------------------

String TCRFieldDesc::ActualNameQuoted(const TSQLInfo& sql_info, bool quote_names) {
  // There is one slot for each value of quote_names, and an empty slot means not yet built. Once
  // filled, it is returned without asking sql_info again.
  String& cached = actual_name_quoted_[quote_names ? 1 : 0];
  if (!cached.empty()) return cached;
  // The actual name is the server's, never quoted: enclosed whole, whatever it looks like.
  if (quote_names || sql_info.QuotesNeeded(ActualName()))
    cached = Enclose(ActualName(), sql_info.LeftQuote(), sql_info.RightQuote());
  else
    cached = ActualName();
  return cached;
}

}  // namespace dataaccess
