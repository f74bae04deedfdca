/*
 * Turns SQL with :name markers into the text held in sql_ and keeps the command's settings. SetSQL
 * stores the caller's text in user_sql_ and runs ParseSQL, which copies what lies between markers
 * and passes each marker to ParseSQLParam, which writes ? and records the name through AddParam.
 * SQLInfo supplies the quote characters and CreateParser the tokenizer.
 */
#include "dataaccess/common/cr_command.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/sql_parser.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";

std::unique_ptr<TCRTableInfo> MakeTableInfo(TCRTablesInfo* owner) { return std::make_unique<TCRTableInfo>(owner); }

}  // namespace

TCRCommand::TCRCommand() = default;

TCRCommand::~TCRCommand() = default;

TSQLInfo* TCRCommand::SQLInfo() {
  if (!sql_info_) {
    sql_info_ = CreateSQLInfo();
    sql_info_->SetCommand(this);
  }
  return sql_info_.get();
}

std::unique_ptr<TSQLInfo> TCRCommand::CreateSQLInfo() { return std::make_unique<TSQLInfo>(this); }

std::unique_ptr<TParamDesc> TCRCommand::CreateParamDesc() const { return std::make_unique<TParamDesc>(); }

TCRTableInfoClass TCRCommand::GetTableInfoClass() const { return &MakeTableInfo; }

// The base has no SQL dialect, so this asserts. ParseSQL uses the result without a null check, so
// a derived command must return a parser before any text is scanned.
std::unique_ptr<TSQLParser> TCRCommand::CreateParser(const String&) const {
  DA_ASSERT(kUnit, false);
  return nullptr;
}

TParamDesc* TCRCommand::AddParam() { return params_.Add(CreateParamDesc()); }

void TCRCommand::SetCursor(TCRCursor*) { throw platform::Exception(u"Operation is not supported by the database"); }

// Setting the same text again returns early and leaves params_ as it is. With disable_param_scan_
// on, the text goes to sql_ unchanged and params_ is not touched.
void TCRCommand::SetSQL(const String& value) {
  if (value == user_sql_) return;
  user_sql_ = value;
  sql_ = disable_param_scan_ ? value : ParseSQL(value, &params_, true, String());
}

void TCRCommand::ParseSQL(bool replace_all) { sql_ = ParseSQL(user_sql_, &params_, replace_all, String()); }

String TCRCommand::ParseSQL(const String& sql, TParamDescs* params, bool, const String& rename_prefix) {
  TSQLInfo* info = SQLInfo();
  const char16_t left_quote = info->LeftQuote();
  const char16_t right_quote = info->RightQuote();
  String builder;
  builder.reserve(sql.size() + sql.size() / 2);
  std::unique_ptr<TSQLParser> parser = CreateParser(sql);
  if (params != nullptr) params->Clear();
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  // Names and plain text keep the case they were written in.
  parser->SetUppered(false);
  parser->SetDecSeparator(u'.');
  parser->ToBegin();
  size_t start = 0;
  while (parser->ToLexem(String(u":"))) {
    // The parser stands just past the colon, so one less is the colon's 0-based index. In "a =
    // :id" the colon is at 4 and CurrPos gives 5; "a = " is copied and start then moves to 7,
    // after the name.
    const auto colon = static_cast<size_t>(parser->CurrPos() - 1);
    builder.append(sql, start, colon - start);
    ParseSQLParam(builder, *parser, params, left_quote, right_quote, rename_prefix);
    start = static_cast<size_t>(parser->CurrPos());
  }
  if (start < sql.size()) builder.append(sql, start, String::npos);
  return builder;
}

void TCRCommand::ParseSQLParam(String& builder, TSQLParser& parser, TParamDescs* params, char16_t left_quote,
                               char16_t right_quote, const String& rename_prefix) {
  String lexem;
  int code = parser.GetNext(lexem);
  const bool at = code != lxString && lexem == u"@";
  if (at) code = parser.GetNext(lexem);
  // A reserved word right after the colon still counts as a parameter name.
  const bool keyword = code > 0 && parser.KeywordLexems() != nullptr && parser.KeywordLexems()->Find(lexem) >= 0;
  const bool names = params != nullptr || !rename_prefix.empty();
  // Not a parameter, or the caller wants neither a list nor a prefix: put back what was consumed,
  // since ParseSQL resumes copying after it.
  if (!names || !(code == lxIdentifier || code == lxNumber || keyword)) {
    builder += u':';
    if (at) builder += u'@';
    builder += lexem;
    return;
  }
  // The length test below stops a lone quote character from matching as both opening and closing
  // quote.
  String name = at ? u"@" + lexem : lexem;
  // A quoted name: its quotes off, a doubled quote inside one quote.
  if (name.size() > 1 && name.front() == left_quote && name.back() == right_quote)
    name = platform::StringReplace(name.substr(1, name.size() - 2), String(2, right_quote), String(1, right_quote),
                                   {platform::rfReplaceAll});
  // With a list, :id becomes ? and each occurrence adds its own descriptor, so :id used twice
  // gives two. Without one, the prefix replaces the colon: prefix "p_" turns :id into p_id.
  if (params != nullptr) {
    AddParam()->SetName(name);
    builder += u'?';
  } else {
    builder += rename_prefix;
    builder += name;
  }
}

bool TCRCommand::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::AutoCommit: auto_commit_ = value.AsBoolean(); return true;
    case prop::ScanParams: {
      const bool old = scan_params_;
      scan_params_ = value.AsBoolean();
      // Only a change from off to on rescans; switching off leaves sql_ and params_ as they were.
      if (scan_params_ && !old && !user_sql_.empty()) ParseSQL(true);
      return true;
    }
    case prop::CompressBlobMode: compress_blob_ = static_cast<uint8_t>(value.AsInteger()); return true;
    // Does not rescan the current text; the flag is read when SetSQL next receives different text.
    case prop::DisableParamScan: disable_param_scan_ = value.AsBoolean(); return true;
    // Accepted with the value ignored, so setting these does not end in the unknown-property
    // error.
    case prop::Unused33:
    case prop::IsStoredProc:
    case prop::OutParamsReady: return true;
    case prop::QuoteNames: quote_names_ = value.AsBoolean(); return true;
    case prop::EnableBCD: enable_bcd_ = value.AsBoolean(); return true;
    case prop::EnableFMTBCD: enable_fmt_bcd_ = value.AsBoolean(); return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

bool TCRCommand::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::Executing: value = executing_.load(); return true;
    case prop::OutParamsReady: value = true; return true;
    case prop::RowsAffectedValid:
    case prop::DescribeParams: value = false; return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

}  // namespace dataaccess
