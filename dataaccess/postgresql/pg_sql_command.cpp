/*
 * Runs one PostgreSQL statement: turns ":name" parameters into numbered markers, prepares the
 * text, sends the values, executes and reads output parameters from the first row.
 * UseSimpleProtocol picks the route: a prepared statement whose values BindParamValue writes, or
 * one text into which GetSQLWithValues puts them. The cursor goes from csInactive over csPrepared
 * to csExecuted, and CloseCursor and Unprepare lead back. The statement hangs on cursor_ref_, the
 * command's own cursor or one lent through SetCursor, and runs on used_connection_, which may be a
 * borrowed fetch connection. Procedure calls are written from catalog data and rewritten when the
 * bound arguments change.
 */
#include "dataaccess/postgresql/pg_sql_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char16_t* kStatement = u"The statement";

// Runs `convert` on parameter `p`'s value; a character the code page cannot
// carry is reported under the parameter's name.
template <typename F>
auto ForParam(const TParamDesc& p, F&& convert) {
  try {
    return convert();
  } catch (const platform::ECodePageError& e) {
    throw e.WithSubject(u"Parameter \"" + p.GetName() + u"\"");
  }
}

constexpr const char* kUnit = "PgClassesUni";

// Server types whose text a client reading would change: its number form
// (the decimal comma), its words (NaN, Infinity, yes) are the server's.
constexpr std::array<int32_t, 8> kServerReadsText{oid::Int2,   oid::Int4,    oid::Int8,  oid::Float4,
                                                  oid::Float8, oid::Numeric, oid::Money, oid::Bool};

bool IsTextParam(const TParamDesc& p) {
  switch (p.GetDataType()) {
    case dcString:
    case dcExtString:
    case dcWideString:
    case dcExtWideString:
    case dcMemo:
    case dcWideMemo: return true;
    default: return false;
  }
}

// A text parameter of a number or boolean goes in the text form, as the
// server reads that literal.
bool SendsAsText(const TParamDesc& p, int32_t type_oid) {
  // A string parameter "1.5" for a numeric marker goes as that text, while the same string for a
  // text column is not covered here. A null has no text to send, so it returns false.
  return !p.GetNull() && IsTextParam(p) &&
         std::find(kServerReadsText.begin(), kServerReadsText.end(), type_oid) != kServerReadsText.end();
}

// Parameter kinds whose text the client would otherwise write in its own
// number or date format.
bool HasServerText(TDataTypeCode code) {
  switch (code) {
    case dcInt16:
    case dcInt32:
    case dcInt64:
    case dcFloat:
    case dcCurrency:
    case dcBCD:
    case dcFMTBCD:
    case dcBoolean:
    case dcDate:
    case dcTime:
    case dcDateTime: return true;
    default: return false;
  }
}

// Folds only a-z, so "id" matches "ID" but letters outside ASCII have to be identical.
// ParseSQLParam uses it to match parameter names.
bool SameTextAscii(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The SQL keywords with EXCEPT, ONLY and WINDOW.
const TLexemList& PgKeywordLexems() {
  // Built on the first call and kept for the life of the program, since parsers store only its
  // address in keyword_lexems_.
  static const TLexemList table = [] {
    TLexemList t;
    const TLexemList& sql = SQLKeywordLexems();
    for (int i = 0; i < sql.Count(); ++i) t.Add(sql.Strings(i), sql.Codes(i));
    t.Add(u"EXCEPT", kPgExcept);
    t.Add(u"ONLY", kPgOnly);
    t.Add(u"WINDOW", kPgWindow);
    t.Sort();
    return t;
  }();
  return table;
}

constexpr int kWhere = 144, kGroup = 114, kHaving = 115, kUnion = 142, kFreeClause = 118, kOrder = 131,
              kLimit = 123, kOffset = 127, kFetch = 110, kFor = 111;

}  // namespace

// ---- dialect

std::unique_ptr<TSQLParser> NewPgParser(const String& text) { return std::make_unique<TPgParser>(text); }

// A base class constructor cannot reach this class's InitParser, so both constructors call it
// themselves.
TPgParser::TPgParser(const String& text) : TSQLParser(text) { InitParser(); }

TPgParser::TPgParser(platform::TStream& stream, dataaccess::Encoding* encoding) : TSQLParser(stream, encoding) {
  InitParser();
}

void TPgParser::InitParser() {
  // The base setup comes first so that the dialect settings below stand over its own.
  TSQLParser::InitParser();
  SetCommentBegin(u"/*");
  SetCommentEnd(u"*/");
  SetDollarQuoting(true);
  SetEscapeStrings(true);
  SetNestedComments(true);
  keyword_lexems_ = &PgKeywordLexems();
  // The server's order; FETCH FIRST is the standard's LIMIT.
  clauses_ = {kWhere,     kGroup,    kHaving, kPgWindow, kUnion, kFreeClause,
              kPgExcept, kOrder,    kLimit,  kOffset,   kFetch, kFor};
}

// Only A-Z change: "MyTable" becomes "mytable", and letters outside ASCII keep their case.
String TPgSQLInfo::FoldCase(const String& name) const {
  String out = name;
  for (char16_t& ch : out)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  return out;
}

bool TPgSQLInfo::IsReservedWord(const String& name) const {
  // Searched with binary_search, so the words have to stay in ascending order when one is added.
  static constexpr std::u16string_view kWords[] = {
      u"all", u"analyse", u"analyze", u"and", u"any", u"array", u"as", u"asc", u"asymmetric", u"authorization",
      u"binary", u"both", u"case", u"cast", u"check", u"collate", u"collation", u"column", u"concurrently",
      u"constraint", u"create", u"cross", u"current_catalog", u"current_date", u"current_role", u"current_schema",
      u"current_time", u"current_timestamp", u"current_user", u"default", u"deferrable", u"desc", u"distinct", u"do",
      u"else", u"end", u"except", u"false", u"fetch", u"for", u"foreign", u"freeze", u"from", u"full", u"grant",
      u"group", u"having", u"ilike", u"in", u"initially", u"inner", u"intersect", u"into", u"is", u"isnull",
      u"join", u"lateral", u"leading", u"left", u"like", u"limit", u"localtime", u"localtimestamp", u"natural",
      u"not", u"notnull", u"null", u"offset", u"on", u"only", u"or", u"order", u"outer", u"overlaps", u"placing",
      u"primary", u"references", u"returning", u"right", u"select", u"session_user", u"similar", u"some",
      u"symmetric", u"system_user", u"table", u"tablesample", u"then", u"to", u"trailing", u"true", u"union",
      u"unique", u"user", u"using", u"variadic", u"verbose", u"when", u"where", u"window", u"with"};
  // The comparison is exact and the list is in lower case, so a name has to be folded first:
  // "SELECT" would not be found.
  const std::u16string_view word(name);
  return std::binary_search(std::begin(kWords), std::end(kWords), word);
}

// Steps over the casts after a column. `code` and `lexem` come in holding the token after the
// column and, once casts are skipped, hold the first token behind them: for "a::numeric(10,2)[] x"
// that is x. The outer loop takes chains such as "a::text::int".
void TPgSQLInfo::SkipColumnSuffix(TSQLParser& parser, int& code, String& lexem) {
  auto next = [&] {
    do {
      code = parser.GetNext(lexem);
    } while (code == lxBlank || code == lxComment);
  };
  // A string literal is left out because its content might equal the symbol looked for.
  auto is = [&](const char16_t* symbol) { return code != lxString && lexem == symbol; };
  // A word of a type name (not a string, number or the end).
  auto word_is = [&](std::initializer_list<const char16_t*> words) {
    if (code == lxString || code == lxNumber || code == lxEnd) return false;
    const String upper = platform::AnsiUpperCase(lexem);
    return std::any_of(words.begin(), words.end(), [&](const char16_t* w) { return upper == w; });
  };
  while (is(u":")) {
    next();
    if (!is(u":")) return;
    next();  // the type name, perhaps qualified
    if (code == lxEnd) return;
    String type = platform::AnsiUpperCase(lexem);
    next();
    while (is(u".")) {
      next();
      if (code == lxEnd) return;
      // Only the last part of a qualified name counts, so pg_catalog.timestamp is treated as
      // TIMESTAMP by the tests below.
      type = platform::AnsiUpperCase(lexem);
      next();
    }
    // The names of more than one word.
    if (type == u"DOUBLE" && word_is({u"PRECISION"})) next();
    if (type == u"NATIONAL" && word_is({u"CHARACTER", u"CHAR"})) {
      // Taken as CHARACTER from here on, so that the next test also accepts the VARYING of
      // NATIONAL CHARACTER VARYING.
      type = u"CHARACTER";
      next();
    }
    if ((type == u"CHARACTER" || type == u"CHAR" || type == u"NCHAR" || type == u"BIT") && word_is({u"VARYING"}))
      next();
    // For INTERVAL DAY TO SECOND the calls pass DAY, then TO, then SECOND; a precision in
    // parentheses after that is taken by the next block.
    if (type == u"INTERVAL" && word_is({u"YEAR", u"MONTH", u"DAY", u"HOUR", u"MINUTE", u"SECOND"})) {
      next();
      if (word_is({u"TO"})) {
        next();
        next();
      }
    }
    if (is(u"(")) {
      // Counts nested parentheses, and stops at the end of the text when one is never closed.
      for (int depth = 1; depth > 0 && code != lxEnd;) {
        next();
        if (is(u"(")) ++depth;
        if (is(u")")) --depth;
      }
      next();
    }
    // Tested after the parentheses because the precision stands between the name and these words,
    // as in "timestamp(3) with time zone".
    if ((type == u"TIMESTAMP" || type == u"TIME") && word_is({u"WITH", u"WITHOUT"})) {
      next();
      if (word_is({u"TIME"})) next();
      if (word_is({u"ZONE"})) next();
    }
    // One round for each dimension, with or without a bound: "[3][]" takes two.
    while (is(u"[")) {
      while (!is(u"]") && code != lxEnd) next();
      next();
    }
  }
}

// ---- command

TPgSQLCommand::TPgSQLCommand() : cursor_(new TPgCursor()), cursor_ref_(cursor_) {}

TPgSQLCommand::~TPgSQLCommand() {
  try {
    Unprepare();
  } catch (const platform::Exception&) {
    // Destructors do not raise.
  }
  // A foreign cursor carries a reference that SetCursor added, so it is released here; for the own
  // cursor cursor_ref_ is the same single reference, released by the next line.
  if (cursor_ref_ != cursor_) cursor_ref_->Release();
  cursor_->Release();
}

// AddProcParam and OutputCursor cast parameters to TPgSQLParamDesc without a check, so the
// command's parameters have to be of this class.
std::unique_ptr<TParamDesc> TPgSQLCommand::CreateParamDesc() const { return std::make_unique<TPgSQLParamDesc>(); }

std::unique_ptr<TSQLInfo> TPgSQLCommand::CreateSQLInfo() { return std::make_unique<TPgSQLInfo>(this); }

std::unique_ptr<TSQLParser> TPgSQLCommand::CreateParser(const String& text) const {
  return std::make_unique<TPgParser>(text);
}

void TPgSQLCommand::SetConnection(TCRConnection* value) {
  // Handed the connection it has (as every use of the component does), the
  // command keeps the fetch connection its cursor runs on.
  if (value == GetConnection() && value == connection_pg_) return;
  // A fetch connection goes back to the connection that lent it.
  ReleaseUsedConnection();
  TCRCommand::SetConnection(value);
  // Null for a null value or a connection of another class; Prepare and the catalog methods then
  // raise "Connection is not defined".
  connection_pg_ = dynamic_cast<TPgSQLConnection*>(value);
  used_connection_ = connection_pg_;
}

namespace {

// The elements of an array text such as {a,b} or of an oidvector a b.
std::vector<String> SplitList(String text, char16_t separator) {
  std::vector<String> out;
  // Only the braced form loses its ends; an oidvector such as "23 25" is split as it stands.
  if (text.size() >= 2 && text.front() == u'{' && text.back() == u'}') text = text.substr(1, text.size() - 2);
  String item;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    if (ch == u'"') {
      quoted = !quoted;
      // The quotes stay in the item, to be taken off by Unquoted, while a backslash inside them is
      // dropped: {a,"b,c"} gives a and "b,c" still in its quotes.
      item += ch;
    } else if (ch == u'\\' && quoted && i + 1 < text.size()) {
      item += text[++i];
    } else if (ch == separator && !quoted) {
      out.push_back(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  // An empty last item is kept once another came before it, so positions stay right; an empty text
  // or {} gives an empty list.
  if (!item.empty() || !out.empty()) out.push_back(item);
  return out;
}

String Unquoted(const String& s) {
  return s.size() >= 2 && s.front() == u'"' && s.back() == u'"' ? s.substr(1, s.size() - 2) : s;
}

// A name for the statement text: in double quotes, quotes doubled.
String QuotedName(const String& name) {
  // The name a"b becomes "a""b".
  String out = u"\"";
  for (char16_t ch : name) {
    if (ch == u'"') out += u'"';
    out += ch;
  }
  return out + u"\"";
}

}  // namespace

void TPgSQLCommand::CreateProcCall(const String& name, bool need_describe, bool) {
  String proc = name;
  int overload = 1;
  // "name:2" means the second overload in GetProcParamsInfo's order. A suffix that is not wholly a
  // positive number, such as "2x" or "0", counts as 1.
  const size_t colon = name.find(u':');
  if (colon != String::npos) {
    proc = name.substr(0, colon);
    String n = name.substr(colon + 1);
    while (!n.empty() && n.front() == u' ') n.erase(0, 1);
    while (!n.empty() && n.back() == u' ') n.pop_back();
    int v = 0;
    const std::string digits = platform::StringToUtf8(n);
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    overload = r.ec == std::errc() && r.ptr == digits.data() + digits.size() && v > 0 ? v : 1;
  }
  // Without a description the parameters already in the list are used, and their directions decide
  // the form of the call below.
  if (need_describe) InitProcParams(proc, overload);
  // Only "exactly one" matters, so counting stops at two. One output makes "SELECT f(...)" with a
  // single column; none or several make "SELECT * FROM f(...)", which spreads a row into its
  // columns.
  int outputs = 0;
  for (int i = 0; i < params_.Count() && outputs < 2; ++i)
    if (params_.Items(i)->GetParamType() != pdInput) ++outputs;
  // The function's name as the server knows it: each part quoted.
  String schema;
  String function = proc;
  const size_t dot = proc.rfind(u'.');
  if (dot != String::npos) {
    schema = proc.substr(0, dot);
    function = proc.substr(dot + 1);
  }
  String quoted = QuotedName(SQLInfo()->NormalizeName(function, false, true));
  if (!schema.empty()) quoted = QuotedName(SQLInfo()->NormalizeName(schema, false, true)) + u"." + quoted;
  String head = outputs == 1 ? u"SELECT " : u"SELECT * FROM ";
  head += quoted;
  head += u'(';
  // Two texts are made. For one output and inputs a and b the user's is SELECT "f"(:a, :b), and
  // BuildProcCallText makes SELECT "f"($1, $2) for the server.
  String user = head;
  int n = 0;
  for (TParamDesc* p : CallArguments()) {
    if (n++ > 0) user += u", ";
    user += u':';
    user += p->GetName();
  }
  user += u")";
  // Kept up to the opening parenthesis, so that BuildProcCallText can write a new argument list
  // each time the call is prepared.
  proc_call_head_ = head;
  user_sql_ = user;
  parsed_stmt_type_ = stSelect;
  proc_call_ = true;
  BuildProcCallText();
}

std::vector<TParamDesc*> TPgSQLCommand::CallArguments() const {
  std::vector<TParamDesc*> args;
  for (int i = 0; i < params_.Count(); ++i) {
    TParamDesc* p = params_.Items(i);
    if (p->GetParamType() == pdInput || p->GetParamType() == pdInputOutput) args.push_back(p);
  }
  return args;
}

namespace {

// An input argument left unbound is not sent: the function's default applies.
bool IsOmitted(const TParamDesc* p) { return p->GetParamType() == pdInput && !p->GetIsBound(); }

// Arguments without a name in the catalog are named by their position.
bool HasArgumentName(const String& name) {
  return !name.empty() && !std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

// Each pair holds an argument and whether it is passed by name. The order is that of the markers,
// so entry 0 belongs to $1.
std::vector<std::pair<TParamDesc*, bool>> TPgSQLCommand::SentArguments() const {
  const std::vector<TParamDesc*> args = CallArguments();
  // Positional up to the first omitted argument, named after it; an
  // argument without a name can only be given by position, and then the
  // omitted ones before it are sent as they are.
  size_t positional = args.size();
  for (size_t i = 0; i < args.size(); ++i)
    if (IsOmitted(args[i])) {
      positional = i;
      break;
    }
  for (size_t i = positional; i < args.size(); ++i)
    if (!IsOmitted(args[i]) && !HasArgumentName(args[i]->GetName())) positional = i + 1;
  // With a bound, b left out and c bound, positional is 1 and the call reads f($1, "c" => $2). If
  // the third argument has no name, positional becomes 3 and all are sent by position, b included.
  std::vector<std::pair<TParamDesc*, bool>> sent;
  for (size_t i = 0; i < args.size(); ++i)
    if (i < positional || !IsOmitted(args[i])) sent.emplace_back(args[i], i >= positional);
  return sent;
}

void TPgSQLCommand::BuildProcCallText() {
  String server = proc_call_head_;
  place_holders_.clear();
  int n = 0;
  // Remembered so that FollowBoundArguments can tell later whether the prepared text still fits
  // what is bound.
  sent_arguments_ = SentArguments();
  for (const auto& [p, named] : sent_arguments_) {
    if (n++ > 0) server += u", ";
    if (named) server += QuotedName(p->GetName()) + u" => ";
    TParamPlaceHolder holder;
    // Position and EndPosition enclose the "$n" in the server's text; GetSQLWithValues cuts there
    // to put a value in place of the marker.
    holder.Position = server.size();
    server += u'$';
    server += platform::Utf8ToString(std::to_string(n));
    holder.EndPosition = server.size();
    holder.ParamRef = p;
    place_holders_.push_back(holder);
  }
  server += u")";
  sql_ = server;
}

void TPgSQLCommand::SetSQL(const String& value) {
  // A new text ends the procedure call; setting the same text again keeps it, so the call is still
  // rebuilt from its arguments.
  if (value != user_sql_) proc_call_ = false;
  TCRCommand::SetSQL(value);
}

void TPgSQLCommand::InitProcParams(const String& name, int overload) {
  if (connection_pg_ == nullptr) throw platform::Exception(u"Connection is not defined");
  String schema;
  String function = name;
  const size_t dot = name.rfind(u'.');
  if (dot != String::npos) {
    schema = name.substr(0, dot);
    // Of a name in three parts the first is dropped: "db.s.f" gives schema s and function f.
    const size_t dot2 = schema.rfind(u'.');
    if (dot2 != String::npos) schema = schema.substr(dot2 + 1);
    function = name.substr(dot + 1);
  }
  schema = schema.empty() ? connection_pg_->GetCachedSchema() : SQLInfo()->NormalizeName(schema, false, true);
  function = SQLInfo()->NormalizeName(function, false, true);
  const TProcParamsInfo info = GetProcParamsInfo(schema, function, overload);
  const int32_t ret_type = info.RetTypeOID;
  const bool returns_set = info.IsReturnSet;
  const std::vector<String>& modes = info.Modes;
  const std::vector<String>& names = info.Names;
  // Cleared only after the catalog query has succeeded, so an unknown procedure leaves the old
  // parameters in place. They go before proc_cursors_, to whose cursors they may point.
  params_.Clear();
  proc_cursors_.clear();
  bool all_in = true;
  for (const String& m : modes)
    if (m != u"i") all_in = false;
  // The return value becomes a parameter only if all arguments are inputs; with output arguments
  // the row's columns are those outputs. An empty mode list means all inputs.
  if (!returns_set && ret_type != oid::Void && all_in) AddProcParam(u"result", ret_type, u'r');
  for (size_t i = 0; i < info.TypeOIDs.size(); ++i) {
    String arg = i < names.size() ? Unquoted(names[i]) : String();
    // An argument without a name is called by its position, "1" for the first; HasArgumentName
    // recognises such names by their digits.
    if (arg.empty()) arg = platform::Utf8ToString(std::to_string(i + 1));
    char16_t mode = i < modes.size() && !modes[i].empty() ? modes[i][0] : u'i';
    // A set-returning function delivers its outputs as rows, so an in-out argument keeps only its
    // input side and pure outputs get no parameter.
    if (returns_set && mode == u'b') mode = u'i';
    if (returns_set && mode != u'i') continue;
    AddProcParam(arg, info.TypeOIDs[i], mode);
  }
}

TProcParamsInfo TPgSQLCommand::GetProcParamsInfo(const String& schema, const String& function, int overload) {
  if (connection_pg_ == nullptr) throw platform::Exception(u"Connection is not defined");
  auto literal = [&](const String& text) {
    return TPgTextConverter::EscapeString(connection_pg_->EncodeText(text), true, false, false);
  };
  // The overloads in a fixed order, so that "name:n" always means the same one.
  const AnsiString sql =
      "SELECT p.prorettype, p.proretset, p.proargtypes, p.proallargtypes, p.proargmodes, p.proargnames "
      "FROM pg_catalog.pg_proc p INNER JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
      "WHERE n.nspname = " + literal(schema) + " AND p.proname = " + literal(function) + " ORDER BY p.oid OFFSET " +
      std::to_string(overload > 0 ? overload - 1 : 0) + " LIMIT 1";
  TPgSQLResultSet rs(connection_pg_->GetProtocol());
  try {
    rs.Open(sql);
  } catch (const EPgError& e) {
    connection_pg_->ProcessError(e, component_);
  }
  // Also the outcome of an overload number past the last one, since OFFSET then skips every match.
  if (rs.RecordsCount() == 0)
    throw platform::Exception(u"Stored procedure \"" + schema + u"\".\"" + function + u"\" not found");
  auto value = [&](int col) { return connection_pg_->DecodeText(rs.GetValue(col, 0)); };
  TProcParamsInfo info;
  info.RetTypeOID = static_cast<int32_t>(std::stol(platform::StringToUtf8(value(0))));
  info.IsReturnSet = value(1) == u"t";
  // proallargtypes is null when all arguments are inputs; then proargtypes, separated by spaces,
  // is read. The other list is an array separated by commas and covers the outputs too.
  for (const String& t : value(3).empty() ? SplitList(value(2), u' ') : SplitList(value(3), u','))
    if (!t.empty()) info.TypeOIDs.push_back(static_cast<int32_t>(std::stol(platform::StringToUtf8(t))));
  info.Modes = SplitList(value(4), u',');
  info.Names = SplitList(value(5), u',');
  return info;
}

void TPgSQLCommand::AddProcParam(const String& name, int32_t type_oid, char16_t mode) {
  TParamDesc* p = AddParam();
  p->SetName(name);
  switch (mode) {
    case u'i': p->SetParamType(pdInput); break;
    case u'o': p->SetParamType(pdOutput); break;
    case u'b': p->SetParamType(pdInputOutput); break;
    // Not a mode read from the catalog: InitProcParams passes this letter for the function's
    // return value.
    case u'r': p->SetParamType(pdResult); break;
    default: platform::AssertFailed(kUnit, __LINE__, u"");
  }
  TPgDetectOptions options;
  options.UnknownAsString = true;
  options.EnableBCD = enable_bcd_;
  options.EnableFMTBCD = enable_fmt_bcd_;
  options.OIDAsInt = oid_as_int_;
  const TPgFieldType t = connection_pg_->GetTypes().DetectDataType(type_oid, -1, options);
  p->SetDataType(t.DataType);
  p->SetSubDataType(t.SubDataType);
  // A REFCURSOR output gets the cursor the call's row names, so that a
  // record set can read its rows.
  if (t.DataType == dcCursor && p->GetParamType() != pdInput) {
    // proc_cursors_ owns the cursor and the parameter gets a plain pointer, so the list has to
    // live as long as the parameters.
    proc_cursors_.emplace_back(new TPgRefCursor());
    static_cast<TPgSQLParamDesc*>(p)->SetAsCursor(proc_cursors_.back().get());
  }
}

bool TPgSQLCommand::OutParamsFromRow() const {
  const TPgSQLStatement* stmt = cursor_ref_->Stmt();
  if (stmt == nullptr || !IsOwnCursor() || stmt->Fields.empty()) return false;
  // A void function returns one column that belongs to no parameter. It is treated as an output
  // row, so that without a record set ReturnsRows does not report rows for it.
  const bool void_call = stmt->Fields.size() == 1 && stmt->Fields[0].TypeOid == oid::Void;
  return (out_params_count_ > 0 || void_call) &&
         (record_set_ == nullptr || record_set_->describe_execute_);
}

// While the record set has describe_execute_ set, a statement with columns returns rows even when
// its first row also fills output parameters.
bool TPgSQLCommand::ReturnsRows() const {
  const TPgSQLStatement* stmt = cursor_ref_->Stmt();
  return stmt != nullptr && !stmt->Fields.empty() &&
         ((record_set_ != nullptr && record_set_->describe_execute_) || !OutParamsFromRow());
}

void TPgSQLCommand::ReadOutParams() {
  TPgSQLRecordSet rs;
  rs.SetConnection(used_connection_);
  // Only the first row is used, so one row per fetch is enough.
  rs.SetProp(prop::FetchRows, 1);
  rs.SetProp(prop::FlatBuffers, false);
  // The two settings bring an OID as a number and a cursor as its name, the forms in which SetOID
  // and TPgRefCursor::Assign are given them below.
  rs.SetProp(prop::OIDAsInt, true);
  rs.SetProp(prop::CursorAsString, true);
  // The reading command works on this command's cursor, whose rows wait.
  TPgSQLCommand* reader = rs.Command();
  reader->used_connection_ = used_connection_;
  reader->cursor_ref_ = cursor_;
  // The reader's destructor releases a cursor that is not its own, so it needs a reference of its
  // own.
  cursor_->AddRef();
  // Makes the reader's Unprepare return at once, so that it does not free the statement this
  // command is still using.
  reader->native_preparation_ = false;
  rs.Open();
  void* rec = rs.AllocRecBuf();
  // Frees the record buffer and then closes the record set, also when a type mismatch or a
  // conversion raises.
  struct Free {
    TPgSQLRecordSet& rs;
    void* rec;
    ~Free() {
      rs.FreeRecBuf(rec);
      rs.Close();
    }
  } free_rec{rs, rec};
  rs.SetToBegin();
  rs.GetNextRecord(rec);
  // Without a row the parameters keep the values they had.
  if (rs.Eof()) return;
  int field = 0;
  for (int i = 0; i < params_.Count() && field < rs.FieldCount(); ++i) {
    TParamDesc* p = params_.Items(i);
    const TParamDirection d = p->GetParamType();
    if (d != pdOutput && d != pdInputOutput && d != pdResult) continue;
    // Outputs and columns are paired by order, not by name. `field` counts from 1 for the record
    // set's calls, hence the minus one for the field list.
    ++field;
    TFieldDesc* fd = rs.Fields().Items(field - 1);
    if (!TPgTextConverter::IsOutParamTypeCompatible(p->GetDataType(), fd->DataType()))
      throw platform::Exception(u"DataType of " + p->GetName() +
                                u" output parameter does not correspond to the type returned by query");
    if (rs.GetNull(field, rec)) {
      p->SetNull(true);
      continue;
    }
    // An object filled in place below was described as null when sent.
    p->SetNull(false);
    if (fd->DataType() == dcBlob) {
      p->SetValue(Variant(static_cast<TBlob*>(rs.GetFieldObject(field, rec))->AsAnsiString()));
      continue;
    }
    // An object the parameter already holds is filled in place, so a caller who kept a pointer to
    // it sees the result. Class and column type both have to fit, else the value goes through the
    // Variant below.
    TSharedObject* target = p->HoldsObject() ? p->GetObject() : nullptr;
    // Only fields of the value-object types hold an object in their slot.
    auto source = [&] { return rs.GetFieldObject(field, rec); };
    if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(target); ts != nullptr && fd->DataType() >= dcPgDate &&
                                                              fd->DataType() <= dcPgTimeStamp) {
      ts->Assign(*static_cast<TCustomPgTimeStamp*>(source()));
      continue;
    }
    if (auto* iv = dynamic_cast<TPgInterval*>(target); iv != nullptr && fd->DataType() == dcPgInterval) {
      iv->Assign(*static_cast<TPgInterval*>(source()));
      continue;
    }
    if (auto* g = dynamic_cast<TPgGeometric*>(target); g != nullptr && fd->DataType() >= dcPgPoint &&
                                                       fd->DataType() <= dcPgCircle) {
      g->Assign(*static_cast<TPgGeometric*>(source()));
      continue;
    }
    Variant v;
    rs.GetFieldAsVariant(field, rec, v);
    if (auto* cursor = dynamic_cast<TPgRefCursor*>(target)) {
      cursor->Assign(used_connection_, v.AsString());
    } else if (auto* lo = dynamic_cast<TPgSQLLargeObject*>(target)) {
      lo->SetOID(v.AsInteger());
    } else {
      p->SetValue(v);
    }
  }
}

// Chosen for the whole run: Prepare, InternalExecute and Unprepare each ask again, so the answer
// has to stay the same while a statement is prepared.
bool TPgSQLCommand::UseSimpleProtocol() const {
  TPgSQLConnection* c = used_connection_ != nullptr ? used_connection_ : connection_pg_;
  if (force_simple_protocol_) return true;
  if (c != nullptr && c->GetProtocolVersion() == pv20) return true;
  return record_set_ != nullptr && record_set_->CursorWithHold() && !record_set_->FetchAllOption();
}

int16_t TPgSQLCommand::GetFormatCode(int32_t type_oid, bool is_field) const {
  // 0 is the text format and 1 the binary one. fields_as_text_ affects only result columns;
  // parameters keep the format of their type.
  if ((is_field && fields_as_text_) || UseSimpleProtocol()) return 0;
  TPgSQLConnection* c = used_connection_ != nullptr ? used_connection_ : connection_pg_;
  TObjectType* object_type = nullptr;
  const TDataTypeCode code = c->GetTypes().GetInternalType(type_oid, &object_type);
  switch (code) {
    case dcUnknown:
    case dcString:
    case dcGuid:
    case dcPgVoid:
    case dcPgName:
    case dcPgChar: return 0;
    case dcObject: {
      const auto* row_type = static_cast<const TPgRowType*>(object_type);
      return row_type != nullptr && row_type->NeedsTextForm() ? 0 : 1;
    }
    case dcPgInterval: return c->IntervalAsString() ? 0 : 1;
    default:
      // Relies on the geometric type codes lying without a gap between dcPgPoint and dcPgCircle.
      if (code >= dcPgPoint && code <= dcPgCircle) return c->EnableGeometrics() ? 1 : 0;
      return 1;
  }
}

String TPgSQLCommand::ParseSQL(const String& sql, TParamDescs* params, bool replace_all,
                               const String& rename_prefix) {
  // The markers' positions belong to the text parsed before and mean nothing in the new one.
  place_holders_.clear();
  parsed_stmt_type_ = stUnknown;
  // The first word decides the statement type; comments do not count.
  {
    TPgParser parser(sql);
    parser.SetOmitBlank(true);
    parser.SetOmitComment(true);
    parser.SetUppered(true);
    parser.ToBegin();
    String lexem;
    const int code = parser.GetNext(lexem);
    // Only a leading SELECT is recognised. A text starting with WITH stays stUnknown, and Prepare
    // then never borrows a fetch connection for it.
    if (code != dataaccess::lxEnd && lexem == u"SELECT") parsed_stmt_type_ = stSelect;
  }
  return TCRCommand::ParseSQL(sql, params, replace_all, rename_prefix);
}

// ":name" becomes "$n", n the 1-based index of the parameter of that name
// (the same name gives the same marker).
void TPgSQLCommand::ParseSQLParam(String& builder, TSQLParser& parser, TParamDescs* params, char16_t left_quote,
                                  char16_t right_quote, const String&) {
  String lexem;
  const int code = parser.GetNext(lexem);
  // A keyword may serve as a parameter name, so ":order" is accepted.
  const bool keyword = code > 0 && parser.KeywordLexems() != nullptr && parser.KeywordLexems()->Find(lexem) >= 0;
  // Anything else after the colon is written back unchanged, which leaves the second colon of a
  // "::" cast in the text.
  if (params == nullptr || !(code == lxIdentifier || code == lxNumber || keyword)) {
    builder += u':';
    builder += lexem;
    return;
  }
  String name = lexem;
  // A quoted name: its quotes off, a doubled quote inside one quote.
  if (name.size() > 1 && name.front() == left_quote && name.back() == right_quote)
    name = platform::StringReplace(name.substr(1, name.size() - 2), String(2, right_quote), String(1, right_quote),
                                   {platform::rfReplaceAll});
  // Since the search ignores ASCII case, ":id" and ":ID" share one parameter and both become "$1".
  int index = -1;
  for (int i = 0; i < params->Count(); ++i)
    if (SameTextAscii(params->Items(i)->GetName(), name)) {
      index = i;
      break;
    }
  if (index < 0) {
    AddParam()->SetName(name);
    // Counts on AddParam having put the new parameter at the end of the same list.
    index = params->Count() - 1;
  }
  TParamPlaceHolder holder;
  holder.Position = builder.size();
  builder += u'$';
  builder += platform::Utf8ToString(std::to_string(index + 1));
  holder.EndPosition = builder.size();
  holder.ParamRef = params->Items(index);
  place_holders_.push_back(holder);
}

AnsiString TPgSQLCommand::EncodeStatement() const {
  try {
    return used_connection_->EncodeText(sql_, kStatement);
  } catch (const platform::ECodePageError&) {
    // Told at its position in the text as the caller wrote it, when it is there.
    if (UserSQL() != sql_) (void)used_connection_->EncodeText(UserSQL(), kStatement);
    throw;
  }
}

AnsiString TPgSQLCommand::GetFinalSQL() const {
  // On a cursor that is not the command's own there is no statement text; the cursor's name stands
  // in for it and has to come from a TPgRefCursor.
  if (IsOwnCursor()) return EncodeStatement();
  auto* ref = dynamic_cast<TPgRefCursor*>(cursor_ref_);
  DA_ASSERT(kUnit, ref != nullptr);
  // The name comes from the server's data: quoted whole, its quotes doubled.
  return used_connection_->EncodeText(QuotedName(ref->CursorName()));
}

std::vector<TParamDesc*> TPgSQLCommand::InputParams() const {
  std::vector<TParamDesc*> inputs;
  // A call sends only the arguments its text has markers for, in the same order; the other
  // parameters are outputs or left to their defaults.
  if (proc_call_ && IsOwnCursor()) {
    for (const auto& sent : SentArguments()) inputs.push_back(sent.first);
    return inputs;
  }
  for (int i = 0; i < params_.Count(); ++i) {
    TParamDesc* p = params_.Items(i);
    const TParamDirection d = p->GetParamType();
    // A parameter whose direction was never set counts as an input, and an in-out one is both sent
    // here and read by ReadOutParams.
    if (d == pdUnknown || d == pdInput || d == pdInputOutput) inputs.push_back(p);
  }
  return inputs;
}

bool TPgSQLCommand::OwnsParam(const TParamDesc* param) const {
  // Compares addresses only and never looks into `param`, so it may be asked about a parameter
  // that has since been deleted.
  for (int i = 0; i < params_.Count(); ++i)
    if (params_.Items(i) == param) return true;
  return false;
}

AnsiString TPgSQLCommand::GetSQLWithValues() const {
  if (!IsOwnCursor()) return GetFinalSQL();
  const bool unicode = used_connection_->UseUnicode();
  // The whole statement is encoded even when its pieces are encoded below, so that a character the
  // code page lacks is reported at its place in the full text and not within a piece.
  if (place_holders_.empty()) return EncodeStatement();
  (void)EncodeStatement();
  std::vector<TParamDesc*> inputs;
  AnsiString out;
  size_t start = 0;
  for (size_t i = 0; i < place_holders_.size(); ++i) {
    const TParamPlaceHolder& h = place_holders_[i];
    // Markers have to come in ascending order without overlapping, since the text is copied once
    // from left to right.
    DA_ASSERT(kUnit, h.Position >= start && h.EndPosition >= h.Position && h.EndPosition <= sql_.size());
    out += used_connection_->EncodeText(sql_.substr(start, h.Position - start));
    // A parameter replaced since the text was read counts as none.
    TParamDesc* p = h.ParamRef != nullptr && OwnsParam(h.ParamRef) ? h.ParamRef : nullptr;
    if (p == nullptr) {
      if (inputs.empty()) inputs = InputParams();
      // The replacement is found by position, marker i taking input i, which works only with one
      // input per marker; a name used twice gives two markers and one input and is refused here.
      if (inputs.size() != place_holders_.size()) throw platform::Exception(u"Invalid parameters specified");
      p = inputs[i];
    }
    // A null parameter goes as NULL, whatever object it still holds.
    TSharedObject* object = p->HoldsObject() ? p->GetObject() : nullptr;
    if (p->GetNull() || p->GetDataType() == dcCursor)
      out += "null";
    else
      out += ForParam(*p, [&] {
        return TPgTextConverter::ValueToText(p->GetValue(), object, p->GetDataType(), unicode, true, false);
      });
    // For "a = $1 and b = $2" the rounds append "a = " and the first value, then " and b = " and
    // the second; what follows the last marker is added after the loop.
    start = h.EndPosition;
  }
  out += used_connection_->EncodeText(sql_.substr(start));
  return out;
}

void TPgSQLCommand::RaiseError(const EPgError& e) { used_connection_->ProcessError(e, component_); }

void TPgSQLCommand::ReleaseUsedConnection() {
  if (used_connection_ != nullptr && used_connection_ != connection_pg_) {
    // Reset before the return, so a second call finds nothing borrowed. The release goes to the
    // lending connection, not to the borrowed one.
    used_connection_ = connection_pg_;
    if (connection_pg_ != nullptr) connection_pg_->ReleaseFetchConnection();
  }
}

void TPgSQLCommand::Prepare() {
  if (GetCursorState() != csInactive) return;
  if (connection_pg_ == nullptr) throw platform::Exception(u"Connection is not defined");
  used_connection_ = connection_pg_;
  // True when a record set reads the rows in blocks from an open server cursor without hold. Such
  // a cursor lives no longer than its transaction, so outside one a SELECT gets a fetch
  // connection.
  const bool by_cursor = record_set_ != nullptr && !record_set_->FetchAllOption() && !record_set_->CursorWithHold();
  if (IsOwnCursor() && parsed_stmt_type_ == stSelect && by_cursor && !connection_pg_->GetInTransaction())
    used_connection_ = connection_pg_->AcquireFetchConnection();
  if (IsOwnCursor()) {
    bool blank = true;
    // Every character up to the space counts as blank, so a text of only spaces and line breaks is
    // refused before anything is sent.
    for (char16_t c : sql_)
      if (c > u' ') blank = false;
    if (blank) {
      ReleaseUsedConnection();
      throw platform::Exception(u"No SQL statement provided");
    }
  } else if (!used_connection_->GetInTransaction()) {
    throw platform::Exception(u"Active transaction is required for operations with REFCURSOR");
  }
  in_param_refs_.clear();
  out_params_count_ = 0;
  // Arguments may have been bound or unbound since the call was created, so the text is written
  // anew before InputParams and PrepareStmt use it.
  if (proc_call_ && IsOwnCursor()) BuildProcCallText();
  const std::vector<TParamDesc*> inputs = InputParams();
  for (int i = 0; i < params_.Count(); ++i) {
    const TParamDirection d = params_.Items(i)->GetParamType();
    if (d == pdOutput || d == pdInputOutput || d == pdResult) ++out_params_count_;
  }
  const bool simple = UseSimpleProtocol();
  // Stays empty on the simple protocol, where InternalExecute takes InputParams directly and no
  // value is bound.
  if (!simple) in_param_refs_ = inputs;
  cursor_ref_->CreateStmt();
  TPgSQLStatement& stmt = *cursor_ref_->Stmt();
  try {
    if (!simple) {
      TPgSQLProtocol::CheckParamCount(inputs.size());
      std::vector<int32_t> types;
      // Types are given for a procedure call, where they help the server choose among overloads,
      // or when asked for by property; otherwise the list is empty and the server infers them.
      if ((use_param_types_ || proc_call_) && IsOwnCursor())
        for (TParamDesc* p : inputs) types.push_back(TPgSQLTypes::DataTypeToOID(p->GetDataType(), p->GetSubDataType()));
      TPgSQLProtocol& protocol = used_connection_->GetProtocol();
      used_connection_->GetTypes().NewStatement();
      try {
        protocol.PrepareStmt(stmt, GetFinalSQL(), GetParsedStmtType(), types);
      } catch (const EPgError& e) {
        // ReleaseUsedConnection changes used_connection_, so the connection on which the error
        // arose is remembered first and handles it.
        TPgSQLConnection* used = used_connection_;
        ReleaseUsedConnection();
        used->ProcessError(e, component_);
      }
      if (IsOwnCursor() && stmt.Params.size() != inputs.size())
        throw platform::Exception(u"Invalid parameters specified");
      // Formats can be chosen only now, because the type ids come from the server's description of
      // the prepared statement.
      for (TPgSQLItemDesc& d : stmt.Params) d.FormatCode = GetFormatCode(d.TypeOid, false);
      for (TPgSQLItemDesc& d : stmt.Fields) d.FormatCode = GetFormatCode(d.TypeOid, true);
    }
  } catch (...) {
    // Undone in the order of dependence: the server's statement while its description still
    // exists, then the description, then the borrowed connection.
    if (!simple && used_connection_->HasProtocol() && used_connection_->GetConnected())
      used_connection_->GetProtocol().UnPrepareStmt(stmt);
    cursor_ref_->FreeStmt();
    ReleaseUsedConnection();
    throw;
  }
  SetCursorState(csPrepared);
}

void TPgSQLCommand::Unprepare() {
  // A lent cursor that was already prepared when SetCursor took it is left alone, as its statement
  // belongs to whoever prepared it.
  if (!IsOwnCursor() && !native_preparation_) return;
  in_param_refs_.clear();
  // Runs at the end even if closing or unpreparing raises, so the command always ends inactive,
  // without a statement or a borrowed connection.
  struct Inactive {
    TPgSQLCommand* c;
    ~Inactive() {
      c->cursor_ref_->FreeStmt();
      c->ReleaseUsedConnection();
      c->SetCursorState(csInactive);
    }
  } inactive{this};
  if (GetPrepared() && cursor_ref_->Stmt() != nullptr) {
    CloseCursor();
    if (!UseSimpleProtocol() && used_connection_ != nullptr && used_connection_->GetConnected())
      used_connection_->GetProtocol().UnPrepareStmt(*cursor_ref_->Stmt());
  }
}

void TPgSQLCommand::Execute(int) {
  // Nothing happens for a cursor that is already bound or executed; it has to be closed before it
  // can run again.
  if (GetCursorState() > csPrepared) return;
  ran_savepoint_command_ = false;
  ran_savepoint_rollback_ = false;
  try {
    // The flag is cleared on leaving the try block, normally or by an exception, so it is already
    // false when AfterExecute is called.
    executing_ = true;
    auto not_executing = platform::ScopeExit([this] { executing_ = false; });
    InternalExecute();
  } catch (...) {
    if (record_set_ == nullptr && AfterExecute) AfterExecute(false);
    throw;
  }
  if (record_set_ == nullptr && AfterExecute) AfterExecute(true);
}

void TPgSQLCommand::FollowBoundArguments() {
  if (!proc_call_ || !IsOwnCursor() || !GetPrepared() || SentArguments() == sent_arguments_) return;
  // How the rows are read stays as the record set set it.
  const TPgSQLStatement& old = *cursor_ref_->Stmt();
  // Copied before Unprepare frees the statement `old` refers to.
  const bool fetch_all = old.FetchAll;
  const bool with_hold = old.WithHold;
  const int32_t fetch_size = old.FetchSize;
  Unprepare();
  Prepare();
  TPgSQLStatement& stmt = *cursor_ref_->Stmt();
  stmt.FetchAll = fetch_all;
  stmt.WithHold = with_hold;
  stmt.FetchSize = fetch_size;
}

void TPgSQLCommand::InternalExecute() {
  // Decides who cleans up: without a record set, a statement prepared here is also unprepared
  // here, while one prepared by the caller stays ready for the next run.
  const bool was_prepared = GetPrepared();
  if (!was_prepared) Prepare();
  FollowBoundArguments();
  // Taken after Prepare, so a failed run goes back to the prepared state and not to the inactive
  // one. The statement is fetched only now as well, because FollowBoundArguments may have replaced
  // it.
  const TCursorState old_state = GetCursorState();
  TPgSQLStatement& stmt = *cursor_ref_->Stmt();
  try {
    // Parameters replaced since the statement was prepared: the inputs in
    // their present order, when there are still as many.
    if (std::any_of(in_param_refs_.begin(), in_param_refs_.end(),
                    [this](const TParamDesc* p) { return !OwnsParam(p); })) {
      std::vector<TParamDesc*> inputs = InputParams();
      if (inputs.size() != stmt.Params.size()) throw platform::Exception(u"Invalid parameters specified");
      in_param_refs_ = std::move(inputs);
    }
    // A large object is written first so that its object id is the one
    // sent (also when the component left the parameter's type unknown, and
    // when the values go in the statement's text).
    for (TParamDesc* p : UseSimpleProtocol() ? InputParams() : in_param_refs_)
      if ((p->GetDataType() == dcPgLargeObject || p->GetDataType() == dcUnknown) && p->HoldsObject())
        if (auto* lo = dynamic_cast<TPgSQLLargeObject*>(p->GetObject()); lo != nullptr && lo->Cached()) {
          lo->SetConnection(used_connection_);
          lo->WriteBlob();
        }
    TPgSQLProtocol& protocol = used_connection_->GetProtocol();
    // Also when a later statement of the text failed.
    const uint64_t savepoint_commands = protocol.SavepointCommands();
    const uint64_t savepoint_rollbacks = protocol.SavepointRollbacks();
    const auto savepoints_seen = platform::ScopeExit([&] {
      ran_savepoint_command_ = protocol.SavepointCommands() != savepoint_commands;
      ran_savepoint_rollback_ = protocol.SavepointRollbacks() != savepoint_rollbacks;
    });
    protocol.SetTimeout(command_timeout_);
    if (UseSimpleProtocol()) {
      used_connection_->GetTypes().NewStatement();
      const AnsiString text = GetSQLWithValues();
      if (protocol.TransactionStatus() == TPgSQLProtocol::kTxInBlock) CheckResultRowTypes(text);
      protocol.ExecuteStmt(stmt, text, GetParsedStmtType());
    } else {
      // Chosen again for each run, since one prepared statement may get the string "1.5" now and a
      // number next time: the string goes as text (0), the number in binary (1).
      for (size_t i = 0; i < stmt.Params.size() && i < in_param_refs_.size(); ++i) {
        TPgSQLItemDesc& d = stmt.Params[i];
        if (std::find(kServerReadsText.begin(), kServerReadsText.end(), d.TypeOid) != kServerReadsText.end())
          d.FormatCode = SendsAsText(*in_param_refs_[i], d.TypeOid) ? 0 : 1;
      }
      protocol.BindStmt(stmt, [this](TPgSQLNet& dest, int param_no, const TPgSQLItemDesc& item) {
        BindParamValue(dest, param_no, item);
      });
      protocol.ExecutePreparedStmt(stmt);
    }
    SetCursorState(csExecuted);
    if (OutParamsFromRow()) {
      ReadOutParams();
      // ReadOutParams works on this same cursor and closes its record set at the end, so the state
      // is set once more in case that moved it.
      SetCursorState(csExecuted);
    }
    // With no record set to fetch them, remaining rows are read off and the server's cursor closed
    // at once.
    if (record_set_ == nullptr) CloseCursor();
    last_insert_oid_ = stmt.LastInsertOID;
    rows_affected_ = stmt.RowsAffected;
  } catch (const EPgError& e) {
    SetCursorState(old_state);
    rows_affected_ = 0;
    if (!was_prepared && record_set_ == nullptr) {
      // An exception from this cleanup is dropped, so that RaiseError below still runs.
      try {
        Unprepare();
      } catch (const platform::Exception&) {
        // The server error is the one the caller sees.
      }
    }
    RaiseError(e);
  } catch (...) {
    SetCursorState(old_state);
    rows_affected_ = 0;
    if (!was_prepared && record_set_ == nullptr) Unprepare();
    throw;
  }
  if (!was_prepared && record_set_ == nullptr) Unprepare();
}

// Run unprepared in a transaction of the user's, the statement's rows come
// while the session is busy, and the auxiliary connection that would check a
// composite type then does not see what the transaction altered: the cached
// types are checked before, those of the result when the server can name
// them without running the statement (one statement, protocol 3.0), else all.
void TPgSQLCommand::CheckResultRowTypes(const AnsiString& text) {
  TPgSQLTypes& types = used_connection_->GetTypes();
  if (!types.HasUncheckedRowTypes()) return;
  // The conditions are tested in order, so the server is asked for the result types only for a
  // single statement that is not a cursor; if it cannot tell, all cached types are checked.
  std::vector<int32_t> result_types;
  if (GetParsedStmtType() != stCursor && IsSingleStatement() &&
      used_connection_->GetProtocol().DescribeResultTypes(text, result_types))
    types.CheckCachedRowTypes(result_types);
  else
    types.CheckCachedRowTypes();
}

bool TPgSQLCommand::IsSingleStatement() const {
  TPgParser parser(sql_);
  parser.SetOmitBlank(true);
  parser.SetOmitComment(true);
  parser.ToBegin();
  String lexem;
  bool ended = false;  // a ";" met
  for (int code = parser.GetNext(lexem); code != dataaccess::lxEnd; code = parser.GetNext(lexem)) {
    // A closing ";" is allowed, but any token after it, even another ";", means more than one:
    // "select 1;" passes and "select 1; select 2" does not.
    if (ended) return false;
    if (lexem == u";") ended = true;
  }
  return true;
}

void TPgSQLCommand::BindParamValue(TPgSQLNet& dest, int param_no, const TPgSQLItemDesc& item_desc) {
  TParamDesc* p = in_param_refs_.at(static_cast<size_t>(param_no));
  if (p->GetNull()) {
    // A length of -1 with no bytes after it is how the protocol writes a null.
    dest.WriteInt32(-1);
    return;
  }
  TSharedObject* object = p->HoldsObject() ? p->GetObject() : nullptr;
  TPgDetectOptions options;
  options.UnknownAsString = true;
  options.OIDAsInt = true;
  // The type comes from the server's description of the marker, not from the parameter; the
  // parameter's own type matters only in the text cases below.
  const TPgFieldType t = used_connection_->GetTypes().DetectDataType(item_desc.TypeOid, item_desc.TypeModifier, options);
  // Writes the length in bytes of the encoded text and then the bytes, without a terminating zero.
  const auto write_text = [&](TDataTypeCode code) {
    const AnsiString text = ForParam(*p, [&] {
      return TPgTextConverter::ValueToText(p->GetValue(), object, code, used_connection_->UseUnicode(), false, false);
    });
    dest.WriteInt32(static_cast<int32_t>(text.size()));
    dest.WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), 0, static_cast<int>(text.size()));
  };
  if (item_desc.FormatCode == 0 && SendsAsText(*p, item_desc.TypeOid)) {
    write_text(p->GetDataType());
    return;
  }
  if (t.DataType == dcObject && item_desc.FormatCode == 0) {
    // A row that travels in the text form: a row object's text, or the
    // text given.
    write_text(dynamic_cast<TPgRow*>(object) != nullptr ? dcObject : dcWideString);
    return;
  }
  if (t.SubDataType == dcUnknown && item_desc.FormatCode == 0 && HasServerText(p->GetDataType())) {
    // A type the driver does not know (a domain, say) takes the value's
    // text in the server's own form.
    write_text(p->GetDataType());
    return;
  }
  // What is left is written in the form of the server's type. The text cases have to be tested
  // before this, since they override that form.
  ForParam(*p, [&] {
    TPgBinaryConverter::WriteValue(p->GetValue(), object, dest, t.DataType, t.SubDataType, used_connection_,
                                   t.ObjectType);
  });
}

void TPgSQLCommand::CloseCursor() {
  if (GetCursorState() < csBound || cursor_ref_->Stmt() == nullptr) return;
  // Sets the state back even when the connection is gone or draining raises; otherwise Execute
  // would take the cursor as still running and do nothing.
  struct Prepared {
    TPgSQLCommand* c;
    ~Prepared() { c->SetCursorState(csPrepared); }
  } prepared{this};
  if (used_connection_ == nullptr || !used_connection_->GetConnected()) return;
  // Rows still on their way have to be read before the close request, or its answer would be mixed
  // up with them.
  DrainCursor();
  used_connection_->GetProtocol().CloseStmt(*cursor_ref_->Stmt());
}

void TPgSQLCommand::DrainCursor() {
  TPgSQLStatement* stmt = cursor_ref_->Stmt();
  if (stmt == nullptr || used_connection_ == nullptr || !used_connection_->GetConnected()) return;
  TPgSQLProtocol& protocol = used_connection_->GetProtocol();
  // Fetching all, the rest of the result; fetching by blocks, the rows of the
  // request in flight (a fetch cancelled before it read them leaves them).
  while (protocol.ProtocolState() == psStmtFetching && (stmt->FetchAll || protocol.ActiveStmt() == stmt)) {
    // No receiver is passed, so rows are read only to get past them. A fetch that returns 0 with
    // no further result set ends the loop even if the state still says fetching.
    if (protocol.FetchStmt(*stmt, 1000, nullptr, nullptr) == 0 && !protocol.HasMoreResultSets()) break;
  }
}

void TPgSQLCommand::SetCursor(TCRCursor* value) {
  auto* cursor = static_cast<TPgCursor*>(value);
  if (cursor == cursor_ref_) return;
  // Only a foreign cursor holds a reference taken here; the own one is kept until the destructor.
  if (cursor_ref_ != cursor_) cursor_ref_->Release();
  if (cursor != nullptr && cursor != cursor_) {
    cursor->AddRef();
    cursor_ref_ = cursor;
    // A cursor not yet prepared will be prepared and unprepared by this command; one already
    // prepared keeps its statement when Unprepare is called.
    native_preparation_ = cursor->State() < csPrepared;
  } else {
    cursor_ref_ = cursor_;
    native_preparation_ = true;
  }
}

namespace {

// The cursor of an output parameter of cursor type, else nullptr.
TPgCursor* OutputCursor(TParamDesc* p) {
  const TParamDirection d = p->GetParamType();
  if ((d != pdOutput && d != pdInputOutput && d != pdResult) || p->GetDataType() != dcCursor) return nullptr;
  return static_cast<TPgSQLParamDesc*>(p)->AsCursor();
}

}  // namespace

TPgCursor* TPgSQLCommand::GetFirstCursor() {
  TPgCursor* first = nullptr;
  next_cursor_ref_ = nullptr;
  for (int i = 0; i < params_.Count(); ++i) {
    TPgCursor* cursor = OutputCursor(params_.Items(i));
    if (cursor == nullptr) continue;
    if (first == nullptr) {
      first = cursor;
    } else {
      // The second cursor is only remembered, for GetNextCursor to hand out, so this method has to
      // be called first.
      next_cursor_ref_ = cursor;
      break;
    }
  }
  return first;
}

// Hands out the remembered cursor and looks for its successor. With c1, c2 and c3, GetFirstCursor
// gives c1 and the next calls give c2, c3 (if it can be fetched when c2 is handed out) and then
// null.
TPgCursor* TPgSQLCommand::GetNextCursor() {
  TPgCursor* result = next_cursor_ref_;
  next_cursor_ref_ = nullptr;
  bool after = false;
  for (int i = 0; i < params_.Count() && result != nullptr; ++i) {
    TPgCursor* cursor = OutputCursor(params_.Items(i));
    if (cursor == nullptr) continue;
    if (after && cursor->CanFetch()) {
      next_cursor_ref_ = cursor;
      break;
    }
    // Set after the test above, so the cursor being returned is not picked as its own successor.
    if (cursor == result) after = true;
  }
  return result;
}

void TPgSQLCommand::BreakExec() {
  // Goes to the connection the statement runs on, which may be the fetch connection; an inactive
  // command has nothing to break.
  if (GetCursorState() != csInactive && used_connection_ != nullptr) used_connection_->BreakExec();
}

bool TPgSQLCommand::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    // Switches UseSimpleProtocol, so it belongs before Prepare and not between preparing and
    // executing.
    case prop::UnpreparedExecute: force_simple_protocol_ = value.AsBoolean(); return true;
    case prop::OIDAsInt: oid_as_int_ = value.AsBoolean(); return true;
    case prop::CommandTimeout: command_timeout_ = value.AsInteger(); return true;
    case prop::UseParamTypes: use_param_types_ = value.AsBoolean(); return true;
    case prop::FieldsAsText: fields_as_text_ = value.AsBoolean(); return true;
    default: return TCRCommand::SetProp(prop, value);
  }
}

bool TPgSQLCommand::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    // The results of the last run have cases only here; setting one of them falls through to the
    // base class. The row count is 0 after a failed run.
    case prop::RowsAffected: value = rows_affected_; return true;
    case prop::RanSavepointCommand: value = ran_savepoint_command_; return true;
    case prop::RanSavepointRollback: value = ran_savepoint_rollback_; return true;
    case prop::LastInsertId: value = static_cast<int64_t>(last_insert_oid_); return true;
    case prop::CommandTimeout: value = command_timeout_; return true;
    case prop::UseParamTypes: value = use_param_types_; return true;
    case prop::UnpreparedExecute: value = force_simple_protocol_; return true;
    case prop::OIDAsInt: value = oid_as_int_; return true;
    case prop::FieldsAsText: value = fields_as_text_; return true;
    default: return TCRCommand::GetProp(prop, value);
  }
}

}  // namespace pg
