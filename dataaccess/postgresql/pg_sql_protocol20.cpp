// Protocol 2.0 of TPgSQLProtocol20: server messages without lengths, the
// fixed-field start-up packet, password packets without a type byte,
// errors and notices as one text, row descriptions and data rows with a
// null bitmap, notifications without payload, the empty-query ping and the
// fast-path call of that version.
//
// Without lengths the stream cannot frame whole messages; counts and sizes
// are checked where they are read, and a data row's field readers are held
// to their field with a read limit.
#include "dataaccess/postgresql/pg_sql_protocol.h"

#include <algorithm>

#include "dataaccess/postgresql/pg_crypt.h"
#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {
constexpr int32_t kProtocol20 = 131072;
}  // namespace

TPgSQLProtocol20::TPgSQLProtocol20() = default;
TPgSQLProtocol20::~TPgSQLProtocol20() = default;

int TPgSQLProtocol20::ReadMessageLength() { return 0; }

bool TPgSQLProtocol20::ProcessMessage(char type) {
  switch (type) {
    case 'I': {
      // The empty string's zero byte, then the ReadyForQuery that always
      // follows; the request's state stays.
      uint8_t terminator = net_->ReadByte();
      char next = net_->ReadChar();
      if (terminator != 0 || next != 'Z') net_->Violation(u"Unexpected server response");
      return false;
    }
    case 'P':
      net_->ReadStringCut(0);  // portal name
      return true;
    case kCopyInResponse: {
      if (copy_in_expected_) return TPgSQLProtocol::ProcessMessage(type);
      // Not the bulk loader's. This version cannot fail a COPY: its data
      // ends at once, so nothing is copied, and the refusal is raised once
      // the request ends.
      static constexpr uint8_t kNoRows[] = {'\\', '.', '\n'};
      net_->WriteBytes(kNoRows, 0, static_cast<int>(sizeof kNoRows));
      net_->FlushSend();
      active_error_ = std::make_unique<EPgError>(sError, platform::AnsiToString(kCopyInRefused));
      return true;
    }
    case kCopyOutResponse:
      // Its rows are read past; the refusal is raised once the request ends.
      SkipCopyOutData();
      active_error_ = std::make_unique<EPgError>(sError, kCopyOutRefused);
      return true;
    default:
      return TPgSQLProtocol::ProcessMessage(type);
  }
}

void TPgSQLProtocol20::SkipCopyOutData() {
  // Lines up to one that is only "\\."; a backslash in the data is doubled.
  bool line_start = true;
  for (;;) {
    const char c = net_->ReadChar();
    if (line_start && c == '\\') {
      const char next = net_->ReadChar();
      if (next == '.') {
        if (net_->ReadChar() != '\n') net_->Violation(u"Unexpected server response");
        return;
      }
      line_start = next == '\n';
      continue;
    }
    line_start = c == '\n';
  }
}

std::unique_ptr<EPgError> TPgSQLProtocol20::ReadErrorResponse(bool is_error) {
  String text = ServerText(net_->ReadStringCut(kMaxErrorTextSize));
  TPgSeverity severity;
  SplitSeverity(text, severity);
  if (is_error) SetProtocolState(psError);
  return std::make_unique<EPgError>(severity, std::move(text));
}

// ---- start-up and passwords

void TPgSQLProtocol20::SendStartupMessage(const AnsiString& database, const AnsiString& user_name) {
  net_->EnterSizeBlock();
  net_->WriteInt32(kProtocol20);
  net_->WriteString(database, 64);
  net_->WriteString(user_name, 32);
  net_->WriteString(AnsiString(), 64);  // options
  net_->WriteString(AnsiString(), 64);  // unused
  net_->WriteString(AnsiString(), 64);  // tty
  net_->LeaveSizeBlock(true);
  net_->FlushSend();
}

void TPgSQLProtocol20::SendPassword(const AnsiString& password) {
  net_->EnterSizeBlock();
  net_->WriteString(password);
  net_->LeaveSizeBlock(true);
  net_->FlushSend();
}

void TPgSQLProtocol20::SendCryptPassword(const AnsiString& password) {
  AnsiString salt(2, '\0');
  net_->ReadBytes(reinterpret_cast<uint8_t*>(salt.data()), 0, 2);
  SendPassword(TUnixCrypt::Crypt(salt, password));
}

void TPgSQLProtocol20::SendMD5Password(const AnsiString& user_name, const AnsiString& password) {
  uint8_t salt[4];
  net_->ReadBytes(salt, 0, 4);
  SendPassword(MakeMD5Password(user_name, password, salt));
}

// ---- rows

void TPgSQLProtocol20::ReadRowDescription() {
  PLATFORM_ASSERT(active_stmt_);
  int count = net_->ReadWord();
  TPgSQLItemDescs& fields = active_stmt_->Fields;
  fields.assign(static_cast<size_t>(count), TPgSQLItemDesc());
  active_stmt_->FieldNulls.assign(static_cast<size_t>((count + 7) / 8), 0);
  for (TPgSQLItemDesc& f : fields) {
    f.FieldName = net_->ReadStringCut(kMaxNameSize);
    f.TypeOid = net_->ReadInt32();
    f.TypeSize = net_->ReadInt16();
    f.TypeModifier = net_->ReadInt32();
  }
}

void TPgSQLProtocol20::ReadDataRow(TPgSQLStatement& stmt, int row_no, void* fetch_block, TPgRowReader& reader) {
  int fields = static_cast<int>(stmt.Fields.size());
  PLATFORM_ASSERT(stmt.FieldNulls.size() == static_cast<size_t>((fields + 7) / 8));
  net_->ReadBytes(stmt.FieldNulls.data(), 0, static_cast<int>(stmt.FieldNulls.size()));
  for (int j = 0; j < fields; ++j) {
    int size = -1;
    if (stmt.FieldNulls[static_cast<size_t>(j / 8)] & (0x80 >> (j % 8))) {
      // The length counts its own four bytes.
      int32_t length = net_->ReadInt32();
      if (length < 4 || length > kMaxMessageLength) net_->Violation(u"Invalid server message length");
      size = length - 4;
    }
    net_->SetReadLimit(std::max(size, 0));
    reader.ReadField(*net_, size, fetch_block, row_no, j);
    // A reader that takes less than its field is a driver bug (more is
    // stopped by the limit).
    PLATFORM_ASSERT(net_->ReadLimitRemaining() == 0);
    net_->ClearReadLimit();
  }
}

void TPgSQLProtocol20::ReadNotification() {
  int32_t pid = net_->ReadInt32();
  AnsiString name = net_->ReadStringCut(kMaxNameSize);
  if (OnNotification) OnNotification(pid, name);
}

void TPgSQLProtocol20::SetSessionStyles() { SetStylesBySQL(0, 0); }

// ---- ping and fast path

void TPgSQLProtocol20::Ping(bool process_response) {
  if (process_response) {
    TPgSQLStatement stmt;
    SimpleQuery(stmt, AnsiString(), true);
    return;
  }
  // Only the message: this may run on another thread than the owner's
  // message loop, which reads the answer.
  BeginMessage('Q');
  net_->WriteString(AnsiString());
  EndMessage();
  net_->FlushSend();
}

void TPgSQLProtocol20::CallServerFunc(int32_t func_oid, const TPgSQLFuncParams& in_params,
                                      TPgSQLFuncParam& out_param) {
  SetProtocolState(psFunctionExecuting);
  BeginMessage('F');
  net_->WriteString(" ");
  net_->WriteInt32(func_oid);
  net_->WriteInt32(static_cast<int32_t>(in_params.size()));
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
  EndMessage();
  net_->FlushSend();
  ProcessMessageQueue(0, false, false);
  if (state_ != psFunctionExecuted) net_->Violation(u"Unexpected server response");

  // Result parts up to '0'; a function without result sends none.
  int32_t capacity = out_param.Size;
  out_param.IsNull = false;
  out_param.Size = 0;
  for (;;) {
    char part = net_->ReadChar();
    if (part == '0') break;
    if (part != 'G') net_->Violation(u"Unexpected server response");
    int32_t size = net_->ReadInt32();
    if (size < 0 || size > kMaxMessageLength) net_->Violation(u"Invalid server message length");
    if (out_param.DataType == fdtInteger) {
      if (size == 4)
        out_param.VInteger = net_->ReadInt32();
      else if (size == 2)
        out_param.VInteger = net_->ReadWord();
      else
        net_->Skip(size);
    } else if (size > 0) {
      // The caller's buffer holds Size bytes; a longer result is refused.
      if (size > capacity || !out_param.VPointer) net_->Violation(u"Invalid server message length");
      net_->ReadBytes(static_cast<uint8_t*>(out_param.VPointer), 0, size);
    }
    out_param.Size = size;
  }
  SetProtocolState(psIsReadyForQuery);
  ProcessMessageQueue(0, false, false);
}

}  // namespace pg
