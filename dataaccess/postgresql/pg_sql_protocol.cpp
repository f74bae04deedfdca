#include "dataaccess/postgresql/pg_sql_protocol.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/common/cr_vio_handler.h"
#include "dataaccess/postgresql/cr_vio_tcp.h"
#include "dataaccess/postgresql/cr_vio_tcp_ssl.h"
#include "dataaccess/postgresql/pg_scram.h"
#include "platform/core/codepage.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {

constexpr const char* kUnit = "PgSQLProtocolUni";
constexpr int32_t kSSLRequestCode = 80877103;
constexpr int32_t kCancelRequestCode = 80877102;
constexpr int kWaitSlice = 1;  // seconds between looks at the stop flag
// Command tags of statements that end the session's transaction or go back
// to a savepoint ("ROLLBACK" is both), closing large-object descriptors:
// COMMIT and END, also with AND CHAIN; "ROLLBACK" also for a COMMIT of a
// failed transaction.
constexpr const char* kTransactionEndTags[] = {"COMMIT", "ROLLBACK", "PREPARE TRANSACTION"};
constexpr const char* kSavepointTags[] = {"SAVEPOINT", "RELEASE", "ROLLBACK"};
// ROLLBACK TO SAVEPOINT (also a whole ROLLBACK).
constexpr const char kRollbackTag[] = "ROLLBACK";

// Authentication request codes.
constexpr int32_t kAuthOk = 0;
constexpr int32_t kAuthKerberosV5 = 2;
constexpr int32_t kAuthCleartextPassword = 3;
constexpr int32_t kAuthCryptPassword = 4;
constexpr int32_t kAuthMD5Password = 5;
constexpr int32_t kAuthSCMCredential = 6;
constexpr int32_t kAuthGSS = 7;
constexpr int32_t kAuthSSPI = 9;
constexpr int32_t kAuthSASL = 10;
constexpr int32_t kAuthSASLContinue = 11;
constexpr int32_t kAuthSASLFinal = 12;
// The frontend message that carries passwords and SASL responses.
constexpr char kPasswordMessage = 'p';
// Mechanisms of an AuthenticationSASL kept; more are read past.
constexpr size_t kMaxSASLMechanisms = 64;

struct TAuthMethodName {
  int32_t Code;
  const char16_t* Name;
};
constexpr TAuthMethodName kAuthMethodNames[] = {
    {kAuthKerberosV5, u"Kerberos V5"}, {kAuthSCMCredential, u"SCM credentials"}, {kAuthGSS, u"GSSAPI"},
    {kAuthSSPI, u"SSPI"}};

AnsiString SlashPath(AnsiString path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The decimal value of `text`, or 0 when it is not an integer.
int64_t IntOrZero(const AnsiString& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != 0) return 0;
  return v;
}

bool SameText(const AnsiString& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

String ServerText(const AnsiString& bytes) { return platform::AnsiToString(bytes); }

TPgSQLProtocol::TPgSQLProtocol() : net_(std::make_unique<TPgSQLNet>()) {}

bool TPgSQLProtocol::NameLess::operator()(const AnsiString& a, const AnsiString& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

TPgSQLProtocol::~TPgSQLProtocol() { SetActiveStmt(nullptr); }

TPgSQLStatement::~TPgSQLStatement() {
  if (active_in_) active_in_->SetActiveStmt(nullptr);
}

void TPgSQLProtocol::SetActiveStmt(TPgSQLStatement* stmt) {
  if (active_stmt_ == stmt) return;
  if (active_stmt_) active_stmt_->active_in_ = nullptr;
  active_stmt_ = stmt;
  if (stmt) {
    if (stmt->active_in_) stmt->active_in_->SetActiveStmt(nullptr);
    stmt->active_in_ = this;
  }
}

void TPgSQLProtocol::SetSSLOptions(TPgSSLMode ssl_mode, dataaccess::TCRIOHandler* io_handler,
                                   AnsiString ssl_ca_cert, AnsiString ssl_cert, AnsiString ssl_key,
                                   AnsiString ssl_cipher_list) {
  ssl_mode_ = ssl_mode;
  io_handler_ = io_handler;
  ssl_ca_cert_ = SlashPath(std::move(ssl_ca_cert));
  ssl_cert_ = SlashPath(std::move(ssl_cert));
  ssl_key_ = SlashPath(std::move(ssl_key));
  ssl_cipher_list_ = std::move(ssl_cipher_list);
}

void TPgSQLProtocol::SetProtocolState(TPgProtocolState state, TPgSQLStatement* stmt) {
  state_ = state;
  if (state == psIsReadyForQuery || state == psStmtPreparing || state == psStmtExecuting) SetActiveStmt(stmt);
  if (state == psStmtFetching && active_stmt_) active_stmt_->NoData = false;
}

// ---- connecting

std::unique_ptr<dataaccess::TCRVio> TPgSQLProtocol::CreateVio() {
  if (io_handler_ && (io_handler_->HandlerType() != u"ssl" || ssl_mode_ != _smDisable)) {
    return std::make_unique<dataaccess::TCRVioHandler>(platform::AnsiToString(server_), port_, io_handler_,
                                                       platform::AnsiToString(ssl_key_),
                                                       platform::AnsiToString(ssl_cert_),
                                                       platform::AnsiToString(ssl_ca_cert_));
  }
  if (ssl_mode_ != _smDisable && !io_handler_)
    return std::make_unique<TCRVioTcpSSL>(server_, port_, ssl_key_, ssl_cert_, ssl_ca_cert_, AnsiString(),
                                          ssl_cipher_list_);
  return std::make_unique<TCRVioTcp>(server_, port_);
}

void TPgSQLProtocol::ConnectVio(TPgSQLNet& net) {
  std::unique_ptr<dataaccess::TCRVio> vio = CreateVio();
  vio->SetTimeout(connection_timeout_);
  try {
    vio->Connect();
  } catch (const SocketException&) {
    throw EPgError(sFatal, vio->LastError());
  }
  net.SetVio(std::move(vio));
}

void TPgSQLProtocol::RequestSSL(TPgSQLNet& net) {
  net.WriteInt32(8);
  net.WriteInt32(kSSLRequestCode);
  net.FlushSend();
  char answer = net.ReadChar();
  if (answer == 'S') {
    // Bytes that came with the answer were not protected by TLS: refuse
    // them rather than read them as if they had been.
    if (net.GetReadBufferAvailable() > 0) net.Violation(u"Unexpected server response");
    // Only a TLS-capable transport can switch to TLS here.
    if (auto* tls_vio = dynamic_cast<TCRVioTcpSSL*>(net.Vio()))
      tls_vio->SetIsSecure(true);
    else if (auto* handler_vio = dynamic_cast<dataaccess::TCRVioHandler*>(net.Vio()))
      handler_vio->SetIsSecure(true);
    else
      platform::AssertFailed(kUnit, __LINE__);
    return;
  }
  if (ssl_mode_ == _smRequire) throw EPgError(sFatal, u"SSL connection is not allowed");
}

void TPgSQLProtocol::DoConnect(bool force_ssl, const AnsiString& database, const AnsiString& user_name) {
  ConnectVio(*net_);
  if (force_ssl || ssl_mode_ == _smRequire || ssl_mode_ == _smPrefer) RequestSSL(*net_);
  SendStartupMessage(database, user_name);
}

void TPgSQLProtocol::Connect(const AnsiString& server, int port, int connection_timeout, const AnsiString& database,
                             const AnsiString& user_name, const AnsiString& password) {
  server_ = server;
  port_ = port;
  connection_timeout_ = connection_timeout;
  try {
    Start(database, user_name, password);
  } catch (const EPgError& e) {
    if (!DropRefusedStartupSettings(e)) throw;
    Start(database, user_name, password);
  }
}

void TPgSQLProtocol::Start(const AnsiString& database, const AnsiString& user_name, const AnsiString& password) {
  try {
    DoConnect(false, database, user_name);
    Authenticate(user_name, password);
  } catch (const EPgError& e) {
    if (ssl_mode_ != _smAllow || e.Severity() != sFatal) throw;
    DoConnect(true, database, user_name);
    Authenticate(user_name, password);
  } catch (const platform::Exception&) {
    if (ssl_mode_ != _smAllow) throw;
    DoConnect(true, database, user_name);
    Authenticate(user_name, password);
  }
  if (state_ == psAuthenticated) {
    ProcessMessageQueue('K', false, false);
    ProcessMessageQueue('N', true, false);
    ReadServerVersion();
    SetSessionStyles();
  }
}

void TPgSQLProtocol::CheckParamCount(size_t count) {
  if (count > kMaxParams) throw platform::Exception(u"number of parameters must be between 0 and 65535");
}

void TPgSQLProtocol::SetStylesBySQL(int major, int minor) {
  for (const TSessionStyle& style : kSessionStyles) {
    if (std::pair(style.Major, style.Minor) <= std::pair(major, minor) || !VersionIsAtLeast(style.Major, style.Minor))
      continue;
    TPgSQLStatement stmt;
    SimpleQuery(stmt, AnsiString("SET ") + style.Name + " TO '" + style.Value + "'", true);
  }
}

int32_t TPgSQLProtocol::ReadAuthRequest(int32_t& length) {
  char type = ReadMessageType();
  // A refused login (a wrong password, say) names the server, as every
  // other connection error does.
  if (type == 'E') {
    std::unique_ptr<EPgError> error = ReadErrorResponse(true);
    SetProtocolState(psError);
    error->SetMessage(platform::Format(u"%s (server %s)", {error->Message(), ShownServer()}));
    error->Rethrow();
  }
  // Not a database server (a wrong address in the settings, say): the
  // message says which server answered.
  if (type != 'R') net_->Violation(platform::Format(u"Unexpected server response (server %s)", {ShownServer()}));
  length = ReadMessageLength();
  return net_->ReadInt32();
}

void TPgSQLProtocol::Authenticate(const AnsiString& user_name, const AnsiString& password) {
  SetProtocolState(psAuthenticating);
  sasl_mechanism_.clear();
  for (;;) {
    int32_t length = 0;
    int32_t code = ReadAuthRequest(length);
    // After a SASL exchange the server has proved itself: it may only let
    // the client in, never ask for the password again.
    if (!sasl_mechanism_.empty() && code != kAuthOk)
      RefuseSCRAM(EScramError(u"it asks for more after its final message", false));
    switch (code) {
      case kAuthOk:
        SetProtocolState(psAuthenticated);
        return;
      case kAuthCleartextPassword:
        SendPassword(password);
        break;
      case kAuthCryptPassword:
        SendCryptPassword(password);
        break;
      case kAuthMD5Password:
        SendMD5Password(user_name, password);
        break;
      case kAuthSASL:
        if (!HasSASL()) UnknownAuthMethod(code, length);
        AuthenticateSASL(length, has_sasl_credentials_ ? sasl_user_name_ : user_name,
                         has_sasl_credentials_ ? sasl_password_ : password);
        break;
      default:
        UnknownAuthMethod(code, length);
    }
  }
}

AnsiString TPgSQLProtocol::MakeClientNonce() { return MakeScramNonce(); }

AnsiString TPgSQLProtocol::ReadSASLData(int32_t length) {
  const int32_t size = length - 8;  // after the length and the request code
  if (size < 0 || size > TPgScramClient::kMaxMessageSize)
    RefuseSCRAM(EScramError(u"its SCRAM message is malformed", false));
  AnsiString data(static_cast<size_t>(size), '\0');
  net_->ReadBytes(reinterpret_cast<uint8_t*>(data.data()), 0, size);
  return data;
}

void TPgSQLProtocol::RefuseSCRAM(const EScramError& e) {
  net_->Violation(
      e.FromServer()
          ? platform::Format(u"SCRAM authentication failed: the server %s reports \"%s\"", {ShownServer(), e.Message()})
          : platform::Format(
                u"SCRAM authentication failed: the server %s did not prove that it knows the password (%s)",
                {ShownServer(), e.Message()}));
}

// SCRAM-SHA-256, bound to the TLS connection when the server offers the
// -PLUS mechanism and the transport can give the server's certificate.
// Whatever the server gets wrong ends the connection before anything more
// is sent.
void TPgSQLProtocol::AuthenticateSASL(int32_t length, const AnsiString& user_name, const AnsiString& password) {
  // The mechanisms, ended by an empty string.
  std::vector<AnsiString> mechanisms;
  for (int remaining = length - 8; remaining > 0;) {
    AnsiString mechanism = net_->ReadStringCut(kMaxNameSize);
    remaining -= static_cast<int>(mechanism.size()) + 1;
    if (mechanism.empty()) break;
    if (mechanisms.size() < kMaxSASLMechanisms) mechanisms.push_back(std::move(mechanism));
  }
  const auto offered = [&](const char* name) {
    return std::find(mechanisms.begin(), mechanisms.end(), name) != mechanisms.end();
  };
  TScramBinding binding = TScramBinding::None;
  AnsiString end_point_hash;
  auto* tls = dynamic_cast<TCRVioTcpSSL*>(net_->Vio());
  const bool secure = tls && tls->IsSecure();
  if (secure) {
    end_point_hash = tls->ServerEndPointHash();
    if (!end_point_hash.empty()) binding = offered(kScramSha256Plus) ? TScramBinding::Used : TScramBinding::NotOffered;
  }
  if (binding != TScramBinding::Used && !offered(kScramSha256)) {
    if (!secure && offered(kScramSha256Plus))
      net_->Violation(platform::Format(
          u"SCRAM authentication failed: the server %s accepts only %s, which needs a TLS connection (SSLMode)",
          {ShownServer(), platform::AnsiToString(kScramSha256Plus)}));
    String list;
    for (const AnsiString& m : mechanisms) list += (list.empty() ? u"" : u", ") + platform::AnsiToString(m);
    UnknownAuthMethod(kAuthSASL, list);
  }
  TPgScramClient scram(user_name, password, MakeClientNonce(), binding, end_point_hash);
  sasl_mechanism_ = scram.Mechanism();
  // SASLInitialResponse: the mechanism, then the client-first message
  // with its length.
  const AnsiString first = scram.ClientFirstMessage();
  BeginMessage(kPasswordMessage);
  net_->WriteString(sasl_mechanism_);
  net_->WriteInt32(static_cast<int32_t>(first.size()));
  net_->WriteBytes(reinterpret_cast<const uint8_t*>(first.data()), 0, static_cast<int>(first.size()));
  EndMessage();
  net_->FlushSend();

  int32_t code = ReadAuthRequest(length);
  if (code == kAuthOk) RefuseSCRAM(EScramError(u"it skipped the SCRAM exchange", false));
  if (code != kAuthSASLContinue) UnknownAuthMethod(code, length);
  AnsiString final_message;
  try {
    final_message = scram.ClientFinalMessage(ReadSASLData(length));
  } catch (const EScramError& e) {
    RefuseSCRAM(e);
  }
  // SASLResponse: the client-final message alone.
  BeginMessage(kPasswordMessage);
  net_->WriteBytes(reinterpret_cast<const uint8_t*>(final_message.data()), 0, static_cast<int>(final_message.size()));
  EndMessage();
  net_->FlushSend();

  code = ReadAuthRequest(length);
  if (code == kAuthOk) RefuseSCRAM(EScramError(u"its final message carries no signature", false));
  if (code != kAuthSASLFinal) UnknownAuthMethod(code, length);
  try {
    scram.CheckServerFinal(ReadSASLData(length));
  } catch (const EScramError& e) {
    RefuseSCRAM(e);
  }
}

String TPgSQLProtocol::ShownServer() const {
  return platform::Format(u"%s:%d", {platform::AnsiToString(TCRVioTcp::ShownHost(server_)), port_});
}

// The server asks for a method the driver does not speak: the message names
// the server and the method, and says how the password can be stored instead.
void TPgSQLProtocol::UnknownAuthMethod(int32_t code, int32_t length) {
  String method;
  if (code == kAuthSASL) {
    // The mechanisms follow as strings, ended by an empty one.
    int remaining = length - 8;
    while (remaining > 0) {
      AnsiString mechanism = net_->ReadString();
      remaining -= static_cast<int>(mechanism.size()) + 1;
      if (mechanism.empty()) break;
      if (!method.empty()) method += u", ";
      method += platform::AnsiToString(mechanism);
    }
  } else {
    for (const TAuthMethodName& known : kAuthMethodNames)
      if (known.Code == code) method = known.Name;
  }
  UnknownAuthMethod(code, method);
}

void TPgSQLProtocol::UnknownAuthMethod(int32_t code, const String& method) {
  net_->Violation(platform::Format(
      u"Unknown auth method: the server %s asks for %s, which this program does not support. "
      u"The user's password must be stored as md5 (SET password_encryption = 'md5', then set the password again)",
      {ShownServer(), method.empty() ? platform::Format(u"number %d", {code}) : method}));
}

void TPgSQLProtocol::ReadServerVersion() {
  TPgSQLResultSet rs(*this);
  // A second row is not read: the answer is wrong whatever follows.
  rs.Open("SELECT VERSION()", 1, u"Unable to get server version");
  if (rs.RecordsCount() != 1) platform::AssertFailed(kUnit, __LINE__, u"Unable to get server version");
  server_version_full_ = rs.GetValue(0, 0);
  size_t first = server_version_full_.find(' ');
  if (first != AnsiString::npos) {
    size_t second = server_version_full_.find(' ', first + 1);
    if (second != AnsiString::npos) server_version_ = server_version_full_.substr(first + 1, second - first - 1);
  }
  size_t dot1 = server_version_.find('.');
  major_server_version_ = static_cast<int>(IntOrZero(server_version_.substr(0, dot1)));
  minor_server_version_ = 0;
  if (dot1 != AnsiString::npos) {
    size_t dot2 = server_version_.find('.', dot1 + 1);
    if (dot2 != AnsiString::npos)
      minor_server_version_ = static_cast<int>(IntOrZero(server_version_.substr(dot1 + 1, dot2 - dot1 - 1)));
  }
}

AnsiString TPgSQLProtocol::GetServerParameter(const AnsiString& name) const {
  auto it = server_defaults_.find(name);
  return it == server_defaults_.end() ? AnsiString() : it->second;
}

void TPgSQLProtocol::Disconnect() {
  if (!net_->Vio()) return;
  try {
    net_->WriteChar('X');
    net_->WriteInt32(4);
    net_->FlushSend();
  } catch (const EPgError&) {
    // The server may be gone already; the transport is closed either way.
  }
  net_->SetVio(nullptr);
}

void TPgSQLProtocol::RequestCancel() {
  TPgSQLNet net;
  ConnectVio(net);
  if (ssl_mode_ == _smRequire || ssl_mode_ == _smPrefer) RequestSSL(net);
  net.WriteInt32(16);
  net.WriteInt32(kCancelRequestCode);
  net.WriteInt32(process_id_);
  net.WriteInt32(key_);
  net.FlushSend();
}

void TPgSQLProtocol::SetTimeout(int value) {
  PLATFORM_ASSERT(net_ && net_->Vio());
  net_->Vio()->SetTimeout(value);
}

// ---- the message loop

char TPgSQLProtocol::ReadMessageType() {
  net_->FinishMessage();
  return net_->ReadChar();
}

void TPgSQLProtocol::UnexpectedMessage(char type) {
  String text = u"Unexpected server response : ";
  text += static_cast<char16_t>(static_cast<unsigned char>(type));
  net_->Violation(text);
}

// RequiredResponse and WhileEqual: ('K', false) handles messages until a
// BackendKeyData has been handled; ('N', true) handles them while they are
// NoticeResponses and ends after the first other one; (0, false) runs until
// a handler says stop. With `wait` the loop blocks for data and goes on
// until TerminateMessageLoop was called and a handler then says stop.
void TPgSQLProtocol::ProcessMessageQueue(char required_response, bool while_equal, bool wait) {
  PLATFORM_ASSERT(!active_error_ && !active_notices_);
  int required = static_cast<unsigned char>(required_response);
  int last = while_equal ? required : 255;
  try {
    while (wait || ((last == required) == while_equal)) {
      if (wait) {
        // Only this thread touches the transport: a stop asked for from
        // another thread wakes the wait at once (a transport that cannot be
        // woken is looked at every second), and the request that ends the
        // loop is sent from here.
        while (net_->GetReadBufferAvailable() == 0 && net_->Vio() && !terminated_.load()) {
          if (net_->Vio()->WaitForData(kWaitSlice, wake_.Fd())) break;
          wake_.Clear();  // woken or timed out: the flag decides
        }
        if (terminated_.exchange(false)) {
          wait = false;
          Ping(false);
        }
      }
      char type = ReadMessageType();
      bool go_on = ProcessMessage(type);
      last = static_cast<unsigned char>(type);
      if (!go_on && !wait) break;
    }
  } catch (...) {
    // The failure in flight wins; what was collected is dropped with it.
    active_error_.reset();
    active_notices_.reset();
    throw;
  }
  std::unique_ptr<TPgErrors> notices = std::move(active_notices_);
  std::unique_ptr<EPgError> error = std::move(active_error_);
  if (last == 'Z') KeepIsoDateStyle();
  if (notices && OnNotice) OnNotice(*notices);
  if (error) error->Rethrow();
}

// The text readers know the ISO form of dates and time stamps only, and a
// time stamp with a zone in the other forms carries a zone abbreviation,
// not its offset. A DateStyle the user sets is put back to ISO once the
// request ends, its field order kept (literals the user writes read the
// same). A failed transaction takes no SET: its rollback restores the style.
void TPgSQLProtocol::KeepIsoDateStyle() {
  if (state_ != psIsReadyForQuery || transaction_status_ == kTxFailed || keeping_date_style_) return;
  const AnsiString style = GetServerParameter("DateStyle");
  if (style.empty() || SameText(style.substr(0, 3), "ISO")) return;
  const size_t comma = style.find(',');
  AnsiString order = comma == AnsiString::npos ? AnsiString() : style.substr(comma + 1);
  order.erase(0, std::min(order.find_first_not_of(' '), order.size()));
  const bool known_order = SameText(order, "DMY") || SameText(order, "MDY") || SameText(order, "YMD");
  keeping_date_style_ = true;
  platform::ScopeExit done{[this] { keeping_date_style_ = false; }};
  TPgSQLStatement stmt;
  SimpleQuery(stmt, AnsiString("SET DateStyle TO 'ISO") + (known_order ? ", " + order : AnsiString()) + "'", true);
}

void TPgSQLProtocol::TerminateMessageLoop() {
  terminated_ = true;
  wake_.Signal();
}

void TPgSQLProtocol::BeginMessage(char type) { net_->WriteChar(type); }

void TPgSQLProtocol::EndMessage() {}

bool TPgSQLProtocol::ProcessMessage(char type) {
  switch (type) {
    case 'A':
      ReadNotification();
      return true;
    case 'C':
      ReadMessageLength();
      ReadCommandComplete();
      return true;
    case 'D':
      if (!active_stmt_) UnexpectedMessage(type);
      SetProtocolState(psStmtFetching);
      return false;
    case 'E': {
      std::unique_ptr<EPgError> error = ReadErrorResponse(true);
      bool fatal = error->IsFatalError();
      // The server ends the connection (an administrator's stop, say): the
      // message says which server, as a socket error does.
      if (fatal)
        error->SetMessage(platform::Format(u"%s (server %s)", {error->Message(), ShownServer()}));
      active_error_ = std::move(error);
      return !fatal;
    }
    case 'G':
      SetProtocolState(psCopyIn);
      return false;
    case 'I':
      ReadMessageLength();
      active_error_ = std::make_unique<EPgError>(sError, u"No SQL statement provided");
      return true;
    case 'K':
      ReadMessageLength();
      process_id_ = net_->ReadInt32();
      key_ = net_->ReadInt32();
      return true;
    case 'N': {
      if (!active_notices_) {
        active_notices_ = std::make_unique<TPgErrors>();
        active_notices_size_ = 0;
      }
      if (active_notices_->Count() >= kMaxNoticesKept) {
        SkipNoticeResponse();
        active_notices_->AddDropped(1);
        return true;
      }
      std::unique_ptr<EPgError> notice = ReadErrorResponse(false);
      const size_t size = TextSize(*notice);
      if (active_notices_->Count() < kMaxNoticesKept && active_notices_size_ + size <= kMaxNoticeTextKept) {
        active_notices_size_ += size;
        active_notices_->Add(std::move(notice));
      } else {
        active_notices_->AddDropped(1);
      }
      return true;
    }
    case 'S':
      ReadParameterStatus();
      return true;
    case 'T':
      if (!active_stmt_) UnexpectedMessage(type);
      has_more_result_sets_ = state_ == psStmtFetching;
      ReadRowDescription();
      return active_stmt_->SimpleQueryExecute;
    case 'V':
      if (state_ != psFunctionExecuting) UnexpectedMessage(type);
      SetProtocolState(psFunctionExecuted);
      return false;
    case 'Z':
      ReadMessageLength();
      SetProtocolState(psIsReadyForQuery, nullptr);
      return false;
    case 'n':
      ReadMessageLength();
      return false;
    case 's':
      ReadMessageLength();
      SetProtocolState(psIsReadyForQuery, nullptr);
      return false;
    default:
      UnexpectedMessage(type);
  }
}

void TPgSQLProtocol::ReadParameterStatus() {
  const auto too_many = [this] { net_->Violation(u"The server reports too many parameters"); };
  if (static_cast<size_t>(ReadMessageLength()) > kMaxServerParameterBytes) too_many();
  AnsiString name = net_->ReadStringCut(kMaxServerParameterBytes + 1);
  AnsiString value = net_->ReadStringCut(kMaxServerParameterBytes + 1);
  auto it = server_defaults_.find(name);
  if (it != server_defaults_.end()) {
    server_defaults_size_ -= it->first.size() + it->second.size();
    server_defaults_.erase(it);
  }
  // An empty value removes the entry.
  if (value.empty()) return;
  server_defaults_size_ += name.size() + value.size();
  if (server_defaults_.size() >= kMaxServerParameters || server_defaults_size_ > kMaxServerParameterBytes) too_many();
  server_defaults_.emplace(std::move(name), std::move(value));
}

void TPgSQLProtocol::ReadCommandComplete() {
  AnsiString tag = net_->ReadStringCut(kMaxNameSize);
  // Also mid-way through a text of several statements, where the status of
  // the ReadyForQuery that ends it shows a transaction begun afterwards.
  if (std::any_of(std::begin(kTransactionEndTags), std::end(kTransactionEndTags),
                  [&tag](const char* end_tag) { return SameText(tag, end_tag); }))
    ++descriptor_epoch_;
  if (std::any_of(std::begin(kSavepointTags), std::end(kSavepointTags),
                  [&tag](const char* savepoint_tag) { return SameText(tag, savepoint_tag); }))
    ++savepoint_commands_;
  if (SameText(tag, kRollbackTag)) ++savepoint_rollbacks_;
  if (!active_stmt_) return;
  size_t space = tag.find(' ');
  AnsiString word = tag.substr(0, space);
  AnsiString rest = space == AnsiString::npos ? AnsiString() : tag.substr(space + 1);
  active_stmt_->StmtType = word;
  active_stmt_->LastInsertOID = 0;
  active_stmt_->RowsAffected = 0;
  if (SameText(word, "INSERT")) {
    size_t space2 = rest.find(' ');
    active_stmt_->LastInsertOID = IntOrZero(rest.substr(0, space2));
    if (space2 != AnsiString::npos) active_stmt_->RowsAffected = static_cast<int32_t>(IntOrZero(rest.substr(space2 + 1)));
  } else if (SameText(word, "UPDATE") || SameText(word, "DELETE")) {
    active_stmt_->RowsAffected = static_cast<int32_t>(IntOrZero(rest));
  }
}

// ---- statements

AnsiString TPgSQLProtocol::GenerateStmtID() {
  AnsiString id = "ST" + std::to_string(reinterpret_cast<uintptr_t>(this)) + std::to_string(stmt_counter_);
  ++stmt_counter_;  // wraps from the largest value back to 0
  return id;
}

AnsiString TPgSQLProtocol::GetFetchSQL(const AnsiString& name, bool fetch_all, int fetch_size) {
  if (fetch_all) return "FETCH ALL FROM " + name;
  return "FETCH FORWARD " + std::to_string(fetch_size) + " FROM " + name;
}

void TPgSQLProtocol::SimpleQuery(TPgSQLStatement& stmt, const AnsiString& sql, bool process) {
  SetProtocolState(psStmtExecuting, &stmt);
  stmt.SimpleQueryExecute = true;
  BeginMessage('Q');
  net_->WriteString(sql);
  EndMessage();
  net_->FlushSend();
  if (process) ProcessMessageQueue(0, false, false);
}

void TPgSQLProtocol::ExecuteStmt(TPgSQLStatement& stmt, const AnsiString& sql, TParsedStmtType parsed_type) {
  stmt.StatementID.clear();
  AnsiString text;
  if (parsed_type == stCursor) {
    stmt.StatementID = sql;
    text = GetFetchSQL(sql, stmt.FetchAll, stmt.FetchSize);
  } else if (parsed_type == stSelect && !stmt.FetchAll) {
    stmt.StatementID = GenerateStmtID();
    text = "DECLARE " + stmt.StatementID + " CURSOR " + (stmt.WithHold ? "WITH HOLD " : "") + "FOR " + sql +
           "\r\n;" + GetFetchSQL(stmt.StatementID, false, stmt.FetchSize);
  } else {
    text = sql;
  }
  SimpleQuery(stmt, text, true);
}

namespace {

// The fields of a row handed to a procedure one by one, or skipped.
class TFieldProcReader final : public TPgRowReader {
 public:
  explicit TFieldProcReader(const TFetchFieldProc& proc) : proc_(proc) {}
  void ReadField(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no) override {
    if (proc_)
      proc_(source, size, fetch_block, row_no, field_no);
    else
      source.Skip(size);
  }

 private:
  const TFetchFieldProc& proc_;
};

}  // namespace

int TPgSQLProtocol::FetchStmt(TPgSQLStatement& stmt, int rows, void* fetch_block,
                              const TFetchFieldProc& fetch_field_proc) {
  TFieldProcReader reader(fetch_field_proc);
  return FetchStmt(stmt, rows, fetch_block, reader);
}

int TPgSQLProtocol::FetchStmt(TPgSQLStatement& stmt, int rows, void* fetch_block, TPgRowReader& reader) {
  has_more_result_sets_ = false;
  if (state_ != psStmtFetching) {
    if (stmt.FetchAll) return 0;
    if (stmt.SimpleQueryExecute)
      SimpleQuery(stmt, GetFetchSQL(stmt.StatementID, false, stmt.FetchSize), true);
    else
      ExecutePreparedStmt(stmt);
  }
  int count = 0;
  while (count < rows && state_ == psStmtFetching) {
    PLATFORM_ASSERT(active_stmt_ == &stmt);
    ReadDataRow(stmt, count, fetch_block, reader);
    ++count;
    // The next row, already buffered: the message loop would only note it.
    net_->FinishMessage();
    if (net_->ReadByteIf('D')) {
      stmt.NoData = false;
      continue;
    }
    ProcessMessageQueue(0, false, false);
    if (has_more_result_sets_) break;
  }
  stmt.NoData = stmt.FetchAll ? (state_ != psStmtFetching || has_more_result_sets_) : count < rows;
  return count;
}

void TPgSQLProtocol::CloseStmt(TPgSQLStatement& stmt) {
  if (stmt.StatementID.empty()) return;
  try {
    TPgSQLStatement close;
    SimpleQuery(close, "CLOSE " + stmt.StatementID, true);
  } catch (const platform::Exception&) {
    // Closing never fails the caller.
  }
}

bool TPgSQLProtocol::IsVoidFunc(const TPgSQLStatement& stmt) const {
  return stmt.Fields.size() == 1 && stmt.Fields[0].TypeOid == 2278;
}

// Protocol 3.0 supplies these.
void TPgSQLProtocol::PrepareStmt(TPgSQLStatement&, const AnsiString&, TParsedStmtType, const std::vector<int32_t>&) {
  platform::AssertFailed(kUnit, __LINE__, u"Supported in 3.0 protocol only");
}
bool TPgSQLProtocol::DescribeResultTypes(const AnsiString&, std::vector<int32_t>&) { return false; }

void TPgSQLProtocol::UnPrepareStmt(TPgSQLStatement&) {
  platform::AssertFailed(kUnit, __LINE__, u"Supported in 3.0 protocol only");
}
void TPgSQLProtocol::BindStmt(TPgSQLStatement&, const TBindParamProc&) {
  platform::AssertFailed(kUnit, __LINE__, u"Supported in 3.0 protocol only");
}
void TPgSQLProtocol::ExecutePreparedStmt(TPgSQLStatement&) {
  platform::AssertFailed(kUnit, __LINE__, u"Supported in 3.0 protocol only");
}
void TPgSQLProtocol::CallServerFunc(int32_t, const TPgSQLFuncParams&, TPgSQLFuncParam&) {
  platform::AssertFailed(kUnit, __LINE__, u"Supported in 3.0 protocol only");
}

TPgSQLNet& TPgSQLProtocol::BeginCopyDataBlock() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  return *net_;
}
void TPgSQLProtocol::EndCopyDataBlock() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  net_->FlushSend();
}
void TPgSQLProtocol::PutCopyEnd() {
  PLATFORM_ASSERT(state_ == psCopyIn);
  net_->FlushSend();
  ProcessMessageQueue(0, false, false);
}
void TPgSQLProtocol::PutCopyFail(const AnsiString&) {
  PLATFORM_ASSERT(state_ == psCopyIn);
  net_->ClearWriteBuffer();
  static constexpr char kEndOfData[] = "\\.\n";
  net_->WriteBytes(reinterpret_cast<const uint8_t*>(kEndOfData), 0, 3);
  PutCopyEnd();
}

// ---- the internal text query

void TPgSQLResultSet::Open(const AnsiString& sql, int max_rows, const String& too_many) {
  values_.clear();
  records_count_ = 0;
  fields_count_ = 0;
  TPgSQLStatement stmt;
  auto fetch_value = [this](TPgSQLNet& source, int size, void*, int, int) {
    // The value grows with what arrives: memory is not taken on the
    // server's word alone.
    const int kept = std::min(size, kMaxValueSize);
    AnsiString value;
    for (int done = 0; done < kept;) {
      const int n = std::min(kept - done, TPgSQLNet::kReadBlockSize);
      value.resize(static_cast<size_t>(done + n));
      source.ReadBytes(reinterpret_cast<uint8_t*>(value.data()) + done, 0, n);
      done += n;
    }
    source.Skip(size - kept);
    values_.push_back(std::move(value));
  };
  try {
    protocol_.SimpleQuery(stmt, sql, true);
    fields_count_ = static_cast<int>(stmt.Fields.size());
    while (!stmt.NoData) {
      if (max_rows > 0 && records_count_ >= max_rows && protocol_.ProtocolState() == psStmtFetching)
        protocol_.Net().Violation(too_many);
      int n = protocol_.FetchStmt(stmt, max_rows > 0 ? 1 : 25, nullptr, fetch_value);
      records_count_ += n;
      if (n == 0) break;
    }
  } catch (...) {
    protocol_.CloseStmt(stmt);
    throw;
  }
  protocol_.CloseStmt(stmt);
}

const AnsiString& TPgSQLResultSet::GetValue(int col, int row) const {
  size_t index = static_cast<size_t>(col) + static_cast<size_t>(row) * static_cast<size_t>(fields_count_);
  PLATFORM_ASSERT(col >= 0 && row >= 0 && col < fields_count_ && index < values_.size());
  return values_[index];
}

}  // namespace pg
