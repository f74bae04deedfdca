// Protocol 3.0 of TPgSQLProtocol30: message framing, errors, start-up and
// passwords, row descriptions and data rows, the extended query, fast-path
// calls with the large-object functions, and COPY FROM STDIN.
#include "dataaccess/postgresql/pg_sql_protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dataaccess/postgresql/pg_crypt.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {

constexpr const char* kUnit = "PgSQLProtocolUni";
constexpr int32_t kProtocol30 = 196608;
// An old-style error answering a 3.0 start-up packet starts with "FATA",
// which then reads as the length.
constexpr int32_t kOldStyleErrorLength = 1178686529;
constexpr int kOldStyleErrorMax = 65536;
// COPY messages of this version only.
constexpr char kCopyData = 'd', kCopyDone = 'c', kCopyFail = 'f';
// Extended-query messages the client sends.
constexpr char kParse = 'P', kDescribe = 'D', kClose = 'C', kFlush = 'H', kSync = 'S';
// What a Describe or a Close names.
constexpr char kStatementTarget = 'S', kPortalTarget = 'P';
// The server's code for a setting it does not know.
constexpr const char16_t* kUndefinedObject = u"42704";
// A setting the server has with a narrower range (extra_float_digits 3
// before 9.0).
constexpr const char16_t* kInvalidParameterValue = u"22023";
// The version whose settings a refused start-up is tried again with.
constexpr std::pair<int, int> kOldStartup{7, 4};

int32_t IntOrZero(const AnsiString& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

}  // namespace

TPgSQLProtocol30::TPgSQLProtocol30() = default;
TPgSQLProtocol30::~TPgSQLProtocol30() = default;

// ---- framing

void TPgSQLProtocol30::BeginMessage(char type) {
  net_->WriteChar(type);
  net_->EnterSizeBlock();
}

void TPgSQLProtocol30::EndMessage() { net_->LeaveSizeBlock(true); }

int TPgSQLProtocol30::ReadMessageLength() {
  int32_t length = net_->ReadInt32();
  if (length < 4 || length > kMaxMessageLength) net_->Violation(u"Invalid server message length");
  net_->SetReadLimit(length - 4);
  return length;
}

bool TPgSQLProtocol30::ProcessMessage(char type) {
  switch (type) {
    case 'C': {
      TPgSQLProtocol::ProcessMessage(type);
      if (copy_out_) {
        // The refused COPY's end: the extended query reads on to the
        // ReadyForQuery of its Sync, and the refusal is raised after it.
        copy_out_ = false;
        if (active_stmt_ && !active_stmt_->SimpleQueryExecute) SendSync(false);
        return true;
      }
      if (active_stmt_ && !active_stmt_->SimpleQueryExecute) {
        if (state_ != psStmtFetching) return false;
        // The portal is done: end the request, and let this loop read the
        // ReadyForQuery that answers.
        SendSync(false);
      }
      return true;
    }
    case 'I':
      TPgSQLProtocol::ProcessMessage(type);
      // An empty statement of the extended query gets no CommandComplete:
      // end the request, and let this loop read the ReadyForQuery that
      // answers before the error is raised.
      if (active_stmt_ && !active_stmt_->SimpleQueryExecute) SendSync(false);
      return true;
    case kCopyInResponse: {
      ReadMessageLength();
      net_->ReadByte();
      int count = net_->ReadInt16();
      if (count < 0) net_->Violation(u"Invalid server message length");
      net_->Skip(count * 2);
      if (copy_in_expected_) return TPgSQLProtocol::ProcessMessage(type);
      // Not the bulk loader's: the server ends the COPY with an error, then
      // the request as after any error.
      BeginMessage(kCopyFail);
      net_->WriteString(kCopyInRefused);
      EndMessage();
      net_->FlushSend();
      return true;
    }
    case kCopyOutResponse:
      // Its rows are read past; the refusal is raised once the request ends.
      net_->Skip(ReadMessageLength() - 4);
      copy_out_ = true;
      active_error_ = std::make_unique<EPgError>(sError, kCopyOutRefused);
      return true;
    case kCopyData:
    case kCopyDone:
      if (!copy_out_) UnexpectedMessage(type);
      net_->Skip(ReadMessageLength() - 4);
      return true;
    case 'Z':
      copy_out_ = false;
      sync_sent_ = false;
      ReadMessageLength();
      transaction_status_ = net_->ReadChar();
      // Descriptors end with their transaction; in a failed one they
      // can only be given up (they close when it is rolled back).
      if (transaction_status_ != kTxInBlock) ++descriptor_epoch_;
      SetProtocolState(psIsReadyForQuery, nullptr);
      return false;
    case '1':
    case '2':
    case '3':
      ReadMessageLength();
      return false;
    case 't': {
      if (!active_stmt_) UnexpectedMessage(type);
      ReadMessageLength();
      int count = net_->ReadWord();
      // The count has 16 bits: with more parameters than that, the length
      // tells how many type OIDs follow (the statement cannot be bound).
      const int remaining = net_->ReadLimitRemaining();
      if (count * 4 < remaining && remaining % 4 == 0 && (remaining / 4 - count) % 65536 == 0) count = remaining / 4;
      if (count * 4 > remaining) net_->Violation(u"Invalid server message length");
      active_stmt_->Params.assign(static_cast<size_t>(count), TPgSQLItemDesc());
      for (auto& param : active_stmt_->Params) param.TypeOid = net_->ReadInt32();
      return true;
    }
    default:
      return TPgSQLProtocol::ProcessMessage(type);
  }
}

void TPgSQLProtocol30::SkipNoticeResponse() { net_->Skip(ReadMessageLength() - 4); }

std::unique_ptr<EPgError> TPgSQLProtocol30::ReadErrorResponse(bool is_error) {
  int32_t length = net_->ReadInt32();
  if (length == kOldStyleErrorLength) {
    net_->SetReadLimit(kOldStyleErrorMax);
    String text = ServerText("FATA" + net_->ReadString());
    net_->ClearReadLimit();
    TPgSeverity severity;
    SplitSeverity(text, severity);
    if (is_error) SetProtocolState(psError);
    return std::make_unique<EPgError>(severity, std::move(text));
  }
  if (length < 4 || length > kMaxMessageLength) net_->Violation(u"Invalid server message length");
  net_->SetReadLimit(length - 4);

  TPgSeverity severity = sError;
  AnsiString code, message, detail, hint, context, file, routine, position, line;
  // The fields together keep at most kMaxErrorTextSize bytes.
  size_t room = kMaxErrorTextSize;
  for (;;) {
    char field = net_->ReadChar();
    if (field == 0) break;
    AnsiString value = net_->ReadStringCut(room);
    room -= value.size();
    switch (field) {
      case 'S': severity = StrToSeverity(ServerText(value)); break;
      case 'C': code = std::move(value); break;
      case 'M': message = std::move(value); break;
      case 'D': detail = std::move(value); break;
      case 'H': hint = std::move(value); break;
      case 'P': position = std::move(value); break;
      case 'W': context = std::move(value); break;
      case 'F': file = std::move(value); break;
      case 'L': line = std::move(value); break;
      case 'R': routine = std::move(value); break;
      default: break;
    }
  }
  bool fatal = severity == sFatal || severity == sPanic;
  if (is_error && !fatal) {
    bool simple = active_stmt_ && active_stmt_->SimpleQueryExecute;
    if (!simple && !sync_sent_ && state_ != psFunctionExecuting && state_ != psCopyIn) {
      // The server skips extended-query messages after an error until Sync;
      // its ReadyForQuery ends the loop that is reading this error.
      try {
        SendSync(false);
      } catch (const EPgError&) {
        // The error itself is what the caller needs to see.
      }
    }
  }
  if (is_error) SetProtocolState(psError);
  return std::make_unique<EPgError>(severity, ServerText(code), ServerText(message), ServerText(detail),
                                    ServerText(hint), ServerText(context), ServerText(file), ServerText(routine),
                                    IntOrZero(position), IntOrZero(line));
}

// ---- start-up and passwords

void TPgSQLProtocol30::SendStartupMessage(const AnsiString& database, const AnsiString& user_name) {
  net_->EnterSizeBlock();
  net_->WriteInt32(kProtocol30);
  net_->WriteString("user");
  net_->WriteString(user_name);
  net_->WriteString("database");
  net_->WriteString(database);
  // The text forms the driver reads, whatever the server's defaults.
  for (const TSessionStyle& style : kSessionStyles) {
    if (old_startup_ && std::pair(style.Major, style.Minor) > kOldStartup) continue;
    net_->WriteString(style.Name);
    net_->WriteString(style.Value);
  }
  net_->WriteByte(0);
  net_->LeaveSizeBlock(true);
  net_->FlushSend();
}

// A server older than 8.4 ends the start-up on a setting it does not know
// (IntervalStyle), one older than 9.0 on a value it does not take
// (extra_float_digits 3); its intervals under DateStyle ISO are the
// postgres style.
bool TPgSQLProtocol30::DropRefusedStartupSettings(const EPgError& e) {
  if (old_startup_ || e.Severity() != sFatal) return false;
  if (e.ErrorCode() != kUndefinedObject && e.ErrorCode() != kInvalidParameterValue) return false;
  old_startup_ = true;
  return true;
}

// After a start-up with the 7.4 settings alone, a server that turns out to
// have a newer one (it refused the packet for another reason) gets it by SQL.
void TPgSQLProtocol30::SetSessionStyles() {
  if (old_startup_) SetStylesBySQL(kOldStartup.first, kOldStartup.second);
}

void TPgSQLProtocol30::SendPassword(const AnsiString& password) {
  BeginMessage('p');
  net_->WriteString(password);
  EndMessage();
  net_->FlushSend();
}

void TPgSQLProtocol30::SendCryptPassword(const AnsiString& password) {
  AnsiString salt(2, '\0');
  net_->ReadBytes(reinterpret_cast<uint8_t*>(salt.data()), 0, 2);
  SendPassword(TUnixCrypt::Crypt(salt, password));
}

void TPgSQLProtocol30::SendMD5Password(const AnsiString& user_name, const AnsiString& password) {
  uint8_t salt[4];
  net_->ReadBytes(salt, 0, 4);
  SendPassword(MakeMD5Password(user_name, password, salt));
}

// ---- rows

void TPgSQLProtocol30::ReadRowDescription() {
  PLATFORM_ASSERT(active_stmt_);
  ReadMessageLength();
  int count = net_->ReadInt16();
  // Each column takes at least 19 bytes: check before sizing anything.
  if (count < 0 || count * 19 > net_->ReadLimitRemaining()) net_->Violation(u"Invalid server message length");
  TPgSQLItemDescs& fields = active_stmt_->Fields;
  fields.assign(static_cast<size_t>(count), TPgSQLItemDesc());
  for (TPgSQLItemDesc& f : fields) {
    f.FieldName = net_->ReadStringCut(kMaxNameSize);
    f.TableOid = net_->ReadInt32();
    f.TableCol = net_->ReadInt16();
    f.TypeOid = net_->ReadInt32();
    f.TypeSize = net_->ReadInt16();
    f.TypeModifier = net_->ReadInt32();
    f.FormatCode = net_->ReadInt16();
  }
}

void TPgSQLProtocol30::ReadDataRow(TPgSQLStatement& stmt, int row_no, void* fetch_block, TPgRowReader& reader) {
  ReadMessageLength();
  net_->ReadInt16();  // the statement's field count governs
  int fields = static_cast<int>(stmt.Fields.size());
  if (net_->BufferMessage() && reader.ReadRow(*net_, fields, fetch_block, row_no)) return;
  for (int i = 0; i < fields; ++i) {
    int32_t size = net_->ReadInt32();
    int left = net_->ReadLimitRemaining();
    if (size < -1 || size > left) net_->Violation(u"Invalid server message length");
    reader.ReadField(*net_, size, fetch_block, row_no, i);
    // A reader that takes more or less than its field is a driver bug.
    PLATFORM_ASSERT(net_->ReadLimitRemaining() == left - std::max(size, 0));
  }
}

void TPgSQLProtocol30::ReadNotification() {
  ReadMessageLength();
  int32_t pid = net_->ReadInt32();
  AnsiString name = net_->ReadStringCut(kMaxNameSize);
  net_->ReadStringCut(0);  // payload
  if (OnNotification) OnNotification(pid, name);
}

// ---- extended query

void TPgSQLProtocol30::WriteFormatCodes(const TPgSQLItemDescs& descs) {
  bool all_binary = std::all_of(descs.begin(), descs.end(), [](const auto& d) { return d.FormatCode != 0; });
  if (all_binary) {
    net_->WriteInt16(1);
    net_->WriteInt16(1);
    return;
  }
  net_->WriteInt16(static_cast<int16_t>(descs.size()));
  for (const auto& d : descs) net_->WriteInt16(d.FormatCode);
}

void TPgSQLProtocol30::SendFlush() {
  BeginMessage(kFlush);
  EndMessage();
  net_->FlushSend();
  ProcessMessageQueue(0, false, false);
}

void TPgSQLProtocol30::SendSync(bool process) {
  BeginMessage(kSync);
  EndMessage();
  net_->FlushSend();
  if (process) ProcessMessageQueue(0, false, false);
}

void TPgSQLProtocol30::SyncAndReadToReady() {
  BeginMessage(kSync);
  EndMessage();
  sync_sent_ = true;
  const platform::ScopeExit clear([this] { sync_sent_ = false; });
  net_->FlushSend();
  while (sync_sent_) ProcessMessageQueue(0, false, false);
}

void TPgSQLProtocol30::SendClose(char kind, const AnsiString& name) {
  try {
    BeginMessage(kClose);
    net_->WriteChar(kind);
    net_->WriteString(name);
    EndMessage();
    SyncAndReadToReady();  // CloseComplete, ReadyForQuery
  } catch (const platform::Exception&) {
    // Closing never fails the caller.
  }
}

void TPgSQLProtocol30::Ping(bool process_response) { SendSync(process_response); }

void TPgSQLProtocol30::PrepareStmt(TPgSQLStatement& stmt, const AnsiString& sql, TParsedStmtType parsed_type,
                                   const std::vector<int32_t>& param_types) {
  PLATFORM_ASSERT(stmt.StatementID.empty());
  CheckParamCount(param_types.size());
  SetProtocolState(psStmtPreparing, &stmt);
  stmt.SimpleQueryExecute = false;
  AnsiString text = parsed_type == stCursor ? "FETCH ALL FROM " + sql : sql;
  stmt.StatementID = GenerateStmtID();
  try {
    BeginMessage(kParse);
    net_->WriteString(StatementName(stmt));
    net_->WriteString(text);
    net_->WriteInt16(static_cast<int16_t>(param_types.size()));
    for (int32_t oid : param_types) net_->WriteInt32(oid);
    EndMessage();
    BeginMessage(kDescribe);
    net_->WriteChar(kStatementTarget);
    net_->WriteString(StatementName(stmt));
    EndMessage();
    // ParseComplete, ParameterDescription, RowDescription or NoData, then
    // ReadyForQuery: a statement prepared and not yet run leaves the
    // session idle. The named statement outlives the Sync.
    SyncAndReadToReady();
  } catch (...) {
    CloseStmt(stmt);
    throw;
  }
  SetProtocolState(psIsReadyForQuery, nullptr);
}

bool TPgSQLProtocol30::DescribeResultTypes(const AnsiString& sql, std::vector<int32_t>& types) {
  TPgSQLStatement stmt;
  const platform::ScopeExit forget([this, &stmt] {
    if (active_stmt_ == &stmt) active_stmt_ = nullptr;
  });
  SetProtocolState(psStmtPreparing, &stmt);
  stmt.SimpleQueryExecute = false;
  // The unnamed statement: the next Parse replaces it.
  BeginMessage(kParse);
  net_->WriteString("");
  net_->WriteString(sql);
  net_->WriteInt16(0);
  EndMessage();
  BeginMessage(kDescribe);
  net_->WriteChar(kStatementTarget);
  net_->WriteString("");
  EndMessage();
  SendFlush();                           // ParseComplete; an error is read to its ReadyForQuery
  ProcessMessageQueue(0, false, false);  // ParameterDescription, then RowDescription or NoData
  SendSync(true);                        // ReadyForQuery
  types.clear();
  for (const TPgSQLItemDesc& field : stmt.Fields) types.push_back(field.TypeOid);
  return true;
}

void TPgSQLProtocol30::UnPrepareStmt(TPgSQLStatement& stmt) {
  if (stmt.SimpleQueryExecute || stmt.StatementID.empty()) return;
  SendClose(kStatementTarget, StatementName(stmt));
}

void TPgSQLProtocol30::BindStmt(TPgSQLStatement& stmt, const TBindParamProc& bind_param_proc) {
  CheckParamCount(stmt.Params.size());
  SetProtocolState(psStmtBinding);
  BeginMessage('B');
  net_->WriteString(PortalName(stmt));
  net_->WriteString(StatementName(stmt));
  WriteFormatCodes(stmt.Params);
  net_->WriteInt16(static_cast<int16_t>(stmt.Params.size()));
  try {
    for (size_t i = 0; i < stmt.Params.size(); ++i) {
      if (bind_param_proc)
        bind_param_proc(*net_, static_cast<int>(i), stmt.Params[i]);
      else
        net_->WriteInt32(-1);
    }
  } catch (...) {
    // Nothing of a half-written Bind may reach the server.
    EndMessage();
    net_->ClearWriteBuffer();
    throw;
  }
  WriteFormatCodes(stmt.Fields);
  EndMessage();
  SendFlush();  // BindComplete
}

void TPgSQLProtocol30::ExecutePreparedStmt(TPgSQLStatement& stmt) {
  SetProtocolState(psStmtExecuting, &stmt);
  stmt.SimpleQueryExecute = false;
  BeginMessage('E');
  net_->WriteString(PortalName(stmt));
  net_->WriteInt32(stmt.FetchSize);
  EndMessage();
  SendFlush();
  if (state_ != psStmtFetching && state_ != psCopyIn) SendSync(true);
}

void TPgSQLProtocol30::CloseStmt(TPgSQLStatement& stmt) {
  if (stmt.SimpleQueryExecute) {
    TPgSQLProtocol::CloseStmt(stmt);
    return;
  }
  if (stmt.StatementID.empty() || state_ == psCopyIn) return;
  // The Sync also ends the implicit transaction a portal fetched in part
  // outside a transaction block still holds.
  SendClose(kPortalTarget, PortalName(stmt));
}

// ---- fast path

void TPgSQLProtocol30::CallServerFunc(int32_t func_oid, const TPgSQLFuncParams& in_params,
                                      TPgSQLFuncParam& out_param) {
  SetProtocolState(psFunctionExecuting);
  BeginMessage('F');
  net_->WriteInt32(func_oid);
  net_->WriteInt16(1);
  net_->WriteInt16(1);
  net_->WriteInt16(static_cast<int16_t>(in_params.size()));
  for (const TPgSQLFuncParam& p : in_params) {
    if (p.IsNull) {
      net_->WriteInt32(-1);
    } else if (p.DataType == fdtInteger) {
      net_->WriteInt32(4);
      net_->WriteInt32(p.VInteger);
    } else {
      net_->WriteInt32(p.Size);
      net_->WriteBytes(static_cast<const uint8_t*>(p.VPointer), 0, p.Size);
    }
  }
  net_->WriteInt16(1);
  EndMessage();
  SendFlush();
  if (state_ != psFunctionExecuted) net_->Violation(u"Unexpected server response");
  ReadMessageLength();
  int32_t size = net_->ReadInt32();
  if (size < -1 || size > net_->ReadLimitRemaining()) net_->Violation(u"Invalid server message length");
  out_param.IsNull = size == -1;
  if (out_param.DataType == fdtInteger) {
    if (size == 2)
      out_param.VInteger = net_->ReadWord();
    else if (size == 4)
      out_param.VInteger = net_->ReadInt32();
    else
      net_->Skip(size);
  } else if (size > 0) {
    // The caller's buffer holds Size bytes; a longer result is refused.
    if (size > out_param.Size || !out_param.VPointer) net_->Violation(u"Invalid server message length");
    net_->ReadBytes(static_cast<uint8_t*>(out_param.VPointer), 0, size);
  }
  out_param.Size = size;
  ProcessMessageQueue(0, false, false);
}

int32_t TPgSQLProtocol30::CallServerFuncInt(int32_t func_oid, const std::vector<int32_t>& args) {
  TPgSQLFuncParams params(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    params[i].DataType = fdtInteger;
    params[i].Size = 4;
    params[i].VInteger = args[i];
  }
  TPgSQLFuncParam result;
  result.DataType = fdtInteger;
  CallServerFunc(func_oid, params, result);
  return result.VInteger;
}

void TPgSQLProtocol30::InitLargeObjectsAPI() {
  if (large_objects_) return;
  PLATFORM_ASSERT(MajorServerVersion() > 7 || (MajorServerVersion() == 7 && MinorServerVersion() >= 3));
  TPgSQLResultSet rs(*this);
  rs.Open(
      "select proname, oid from pg_catalog.pg_proc where proname in ('lo_open','lo_close', 'lo_creat','lo_create', "
      "'lo_unlink', 'lo_lseek','lo_tell','loread','lowrite') and pronamespace = (select oid from "
      "pg_catalog.pg_namespace where nspname = 'pg_catalog')");
  auto api = std::make_unique<TPgSQLLargeObjectsAPI>();
  for (int row = 0; row < rs.RecordsCount(); ++row) {
    const AnsiString& name = rs.GetValue(0, row);
    int32_t oid = IntOrZero(rs.GetValue(1, row));
    if (name == "lo_open") api->lo_open = oid;
    else if (name == "lo_close") api->lo_close = oid;
    else if (name == "lo_creat") api->lo_creat = oid;
    else if (name == "lo_create") api->lo_create = oid;
    else if (name == "lo_unlink") api->lo_unlink = oid;
    else if (name == "lo_lseek") api->lo_lseek = oid;
    else if (name == "lo_tell") api->lo_tell = oid;
    else if (name == "loread") api->lo_read = oid;
    else if (name == "lowrite") api->lo_write = oid;
  }
  large_objects_ = std::move(api);
}

int32_t TPgSQLProtocol30::lo_create(int32_t mode) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_creat, {mode});
}

int32_t TPgSQLProtocol30::lo_open(int32_t obj_oid, int32_t mode) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_open, {obj_oid, mode});
}

int32_t TPgSQLProtocol30::lo_write(int32_t obj_handle, const void* buffer, int32_t count) {
  InitLargeObjectsAPI();
  TPgSQLFuncParams params(2);
  params[0].VInteger = obj_handle;
  params[0].Size = 4;
  params[1].DataType = fdtBuffer;
  params[1].Size = count;
  params[1].VPointer = const_cast<void*>(buffer);
  TPgSQLFuncParam result;
  CallServerFunc(large_objects_->lo_write, params, result);
  return result.VInteger;
}

int32_t TPgSQLProtocol30::lo_read(int32_t obj_handle, void* buffer, int32_t count) {
  InitLargeObjectsAPI();
  TPgSQLFuncParams params(2);
  params[0].VInteger = obj_handle;
  params[0].Size = 4;
  params[1].VInteger = count;
  params[1].Size = 4;
  TPgSQLFuncParam result;
  result.DataType = fdtBuffer;
  result.Size = count;
  result.VPointer = buffer;
  CallServerFunc(large_objects_->lo_read, params, result);
  return std::max(result.Size, 0);
}

int32_t TPgSQLProtocol30::lo_lseek(int32_t obj_handle, int32_t offset, int32_t origin) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_lseek, {obj_handle, offset, origin});
}

int32_t TPgSQLProtocol30::lo_tell(int32_t obj_handle) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_tell, {obj_handle});
}

int32_t TPgSQLProtocol30::lo_close(int32_t obj_handle) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_close, {obj_handle});
}

int32_t TPgSQLProtocol30::lo_unlink(int32_t obj_oid) {
  InitLargeObjectsAPI();
  return CallServerFuncInt(large_objects_->lo_unlink, {obj_oid});
}

// ---- COPY FROM STDIN

TPgSQLNet& TPgSQLProtocol30::BeginCopyDataBlock() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  BeginMessage('d');
  return *net_;
}

void TPgSQLProtocol30::EndCopyDataBlock() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  EndMessage();
  net_->FlushSend();
}

void TPgSQLProtocol30::PutCopyEnd() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  BeginMessage(kCopyDone);
  EndMessage();
  EndCopy();
}

void TPgSQLProtocol30::PutCopyFail(const AnsiString& reason) {
  PLATFORM_ASSERT(state_ == psCopyIn);
  net_->ClearWriteBuffer();  // a half-written row never leaves
  BeginMessage(kCopyFail);
  net_->WriteString(reason);
  EndMessage();
  try {
    EndCopy();
  } catch (const EPgError& e) {
    if (e.IsFatalError()) throw;  // the server's answer to the failure is expected
  }
}

void TPgSQLProtocol30::EndCopy() {
  // A COPY sent as a simple query has a ReadyForQuery of its own before the
  // one answering the Sync; one of the extended query has only that one.
  const bool simple = active_stmt_ == nullptr || active_stmt_->SimpleQueryExecute;
  net_->FlushSend();
  try {
    // Reads the CommandComplete (and, simple, its ReadyForQuery); an error
    // is raised once the ReadyForQuery after it has been read.
    SendSync(true);
  } catch (const EPgError& e) {
    if (!e.IsFatalError() && simple) ProcessMessageQueue(0, false, false);
    throw;
  }
  ProcessMessageQueue(0, false, false);  // the ReadyForQuery answering the Sync
}

}  // namespace pg
