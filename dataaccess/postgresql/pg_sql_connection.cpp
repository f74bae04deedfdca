/*
 * Opens, configures and ends a PostgreSQL session, and runs the transaction commands sent over it.
 * Connect builds a protocol object, logs in, then sets the client encoding, time stamp format and
 * schema; Disconnect, Abandon and AssignConnect later drop, cut or share that object. Internal
 * statements go through ExecCommand and one lazily made command, which the transaction class uses
 * too. Server errors pass through ProcessError, which converts them, abandons the session when
 * they are fatal, and raises. Two further connections, auxiliary and fetch, are opened on demand
 * with the same settings, and the fetch one is counted by its users.
 */
#include "dataaccess/postgresql/pg_sql_connection.h"

#include <algorithm>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/postgresql/pg_notifications.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgClassesUni";
// Used by Connect when port_ is 0.
constexpr int kDefaultPort = 5432;
// SQLSTATE in_failed_sql_transaction.
constexpr char16_t kInFailedTransaction[] = u"25P02";
const char16_t kFailedTransactionRolledBack[] =
    u"the transaction was rolled back, not committed: a statement in it had failed";

// Changes only a to z, by subtracting 32: u is 117 and becomes 85, U. Encoding names are compared
// with the tables in this form, so it does not depend on the locale.
String Upper(String s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

// Strips control characters as well as spaces, since everything up to the space character counts
// as blank. A string of blanks leaves b equal to e and gives an empty result.
String Trimmed(const String& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// The server's name of the encoding the driver uses for text when
// UseUnicode is off: the process ANSI code page.
struct CodePageEncoding {
  int code_page;
  const char16_t* name;
};
constexpr CodePageEncoding kAnsiEncodings[] = {
    {866, u"WIN866"},      {874, u"WIN874"},      {1250, u"WIN1250"},    {1251, u"WIN1251"},
    {1252, u"WIN1252"},    {1253, u"WIN1253"},    {1254, u"WIN1254"},    {1255, u"WIN1255"},
    {1256, u"WIN1256"},    {1257, u"WIN1257"},    {1258, u"WIN1258"},    {20866, u"KOI8R"},
    {28591, u"LATIN1"},    {28592, u"LATIN2"},    {28593, u"LATIN3"},    {28594, u"LATIN4"},
    {28595, u"ISO_8859_5"}, {28596, u"ISO_8859_6"}, {28597, u"ISO_8859_7"}, {28598, u"ISO_8859_8"},
    {28599, u"LATIN5"},    {65001, u"UTF8"},
};

// An empty result means the code page has no entry in the table. SetClientEncoding then leaves the
// server's setting alone, and MaxCharBytes falls through to one byte a character.
String AnsiServerEncoding() {
  const int cp = platform::GetACP();
  for (const CodePageEncoding& e : kAnsiEncodings)
    if (e.code_page == cp) return e.name;
  return String();
}

// The server's encodings of more than one byte a character, with the most
// bytes one character may take; every other encoding has one.
struct WideEncoding {
  const char16_t* name;
  int bytes;
};
constexpr WideEncoding kWideEncodings[] = {
    {u"UTF8", 4},   {u"UNICODE", 4}, {u"MULE_INTERNAL", 4}, {u"EUC_TW", 4},         {u"GB18030", 4},
    {u"EUC_JP", 3}, {u"EUC_CN", 3},  {u"EUC_KR", 3},        {u"EUC_JIS_2004", 3},   {u"JOHAB", 3},
    {u"SJIS", 2},   {u"BIG5", 2},    {u"GBK", 2},           {u"UHC", 2},            {u"SHIFT_JIS_2004", 2},
};

// The comparison is exact and the table is in upper case, so callers pass the name through Upper
// first. EUC_JP gives 3; WIN1251 is not listed and gives 1.
int EncodingCharBytes(const String& name) {
  for (const WideEncoding& e : kWideEncodings)
    if (name == e.name) return e.bytes;
  return 1;
}

}  // namespace

TPgSQLConnection::TPgSQLConnection() : types_(std::make_unique<TPgSQLTypes>(this)) {}

// The notifications handler was made with a pointer to this connection, so it goes before the
// session is closed. The command is also bound to this connection and is freed while the
// connection's members still exist.
TPgSQLConnection::~TPgSQLConnection() {
  notifications_handler_.reset();
  try {
    Disconnect();
  } catch (const platform::Exception&) {
    // Destructors do not raise; the server connection is gone either way.
  }
  command_.reset();
  fetch_connection_.reset();
  aux_connection_.reset();
}

std::unique_ptr<TCRTransaction> TPgSQLConnection::CreateInternalTransaction() {
  return std::make_unique<TPgSQLTransaction>();
}

// DecodeText and EncodeText must agree with the client_encoding of the session: UTF-8 with
// use_unicode_, otherwise the ANSI code page. That is why SetProp sends the encoding again when
// use_unicode_ changes on an open connection.
String TPgSQLConnection::DecodeText(const AnsiString& bytes) const {
  return use_unicode_ ? platform::Utf8ToString(bytes) : platform::AnsiToString(bytes);
}

AnsiString TPgSQLConnection::EncodeText(const String& text, const String& subject) const {
  return use_unicode_ ? platform::StringToUtf8(text) : platform::StringToCodePageExact(text, platform::CP_ACP, subject);
}

// The Vio test matters after Abandon, which clears the Vio but leaves the protocol object in
// place. The error is raised as fatal, so passing it to ProcessError abandons the connection.
TPgSQLProtocol& TPgSQLConnection::GetProtocol() const {
  if (!protocol_ || !connected_ || !protocol_->Net().Vio())
    throw EPgError(sFatal, u"Connection is not connected");
  return *protocol_;
}

// Does nothing on an open connection. Failures fall into two stages: before connected_ is set only
// the protocol has to be dropped, while after it the whole session is taken down again.
void TPgSQLConnection::Connect(const String& connect_string) {
  if (connected_) return;
  try {
    switch (protocol_version_) {
      case pv20: ReplaceProtocol(std::make_shared<TPgSQLProtocol20>()); break;
      case pv30: ReplaceProtocol(std::make_shared<TPgSQLProtocol30>()); break;
      default: platform::AssertFailed(kUnit, __LINE__, u"");
    }
    // The SSL options and credentials are handed over before Connect because the handshake and the
    // login happen inside it.
    protocol_->SetSSLOptions(static_cast<TPgSSLMode>(ssl_mode_), io_handler_, platform::StringToAnsi(ssl_ca_cert_),
                             platform::StringToAnsi(ssl_cert_), platform::StringToAnsi(ssl_key_),
                             platform::StringToAnsi(ssl_cipher_list_));
    // SCRAM takes the names as typed, in UTF-8, whatever the client encoding.
    protocol_->SetSASLCredentials(platform::StringToUtf8(username_), platform::StringToUtf8(password_));
    protocol_->Connect(platform::StringToAnsi(server_), port_ == 0 ? kDefaultPort : port_, connection_timeout_,
                       EncodeText(database_, u"The database name"), EncodeText(username_, u"The user name"),
                       use_unicode_ ? platform::StringToUtf8(password_) : platform::StringToAnsi(password_));
  } catch (const platform::Exception& e) {
    // Dropped before the error is reported, since both paths below raise. The object is then left
    // without a half-open protocol and can be connected again.
    ReplaceProtocol(nullptr);
    const String prefix = u"Cannot connect to database\r";
    if (const auto* pe = dynamic_cast<const EPgError*>(&e)) {
      // The error is rebuilt field by field so that the prefix can be added without losing the
      // code, detail or hint. ProcessError raises, so the generic path below is for exceptions
      // that are not EPgError.
      EPgError error(pe->Severity(), pe->ErrorCode(), prefix + pe->Message(), pe->DetailMsg(), pe->Hint(),
                     pe->CallStack(), pe->FileName(), pe->ProcedureName(), pe->Position(), pe->LineNumber());
      ProcessError(error, component_);
    }
    std::unique_ptr<platform::Exception> copy = e.Clone();
    copy->SetMessage(prefix + e.Message());
    copy->Rethrow();
  }
  // Set before the set-up statements because they depend on it: GetProtocol raises and
  // VersionIsEqualOrHigher answers false while it is off. With it still off, a 9.0 server would be
  // sent the old name UNICODE in place of UTF8.
  connected_ = true;
  native_connection_ = true;
  // Both callbacks capture this connection. AssignConnect shares the protocol without setting them
  // again, so notices on a shared session still go to the connection that opened it.
  protocol_->OnNotice = [this](TPgErrors& errors) {
    if (!OnNotice) return;
    TPgErrors copies;
    // Each error is converted into a new list, because the protocol's own texts are not yet
    // decoded. The count of dropped notices is carried over separately, as it has no items to
    // copy.
    for (int i = 0; i < errors.Count(); ++i) copies.Add(ConvertError(errors.Items(i)));
    copies.AddDropped(errors.Dropped());
    OnNotice(copies);
  };
  protocol_->OnNotification = [this](int32_t pid, const AnsiString& name) {
    if (OnNotification) OnNotification(DecodeText(name), pid);
  };
  try {
    // The encoding comes first, so that the schema name sent two lines below is already read by
    // the server in the encoding the driver writes.
    SetClientEncoding();
    ReadIntegerDateTimes();
    if (!schema_.empty()) SetCurrentSchema(schema_);
    TCRConnection::Connect(connect_string);
  } catch (const EFailOver&) {
    // A failover exception passes through without the Disconnect that other failures get here.
    throw;
  } catch (...) {
    try {
      Disconnect();
    } catch (const platform::Exception&) {
      // The first failure is the one the caller sees.
    }
    throw;
  }
}

// Picks the encoding in the order use_unicode_, charset_, ANSI code page, and sends SET only when
// the server reports something else. With use_unicode_ on, charset_ is ignored. The Unicode name
// depends on the version: UTF8 from 8.1, UNICODE before it.
void TPgSQLConnection::SetClientEncoding() {
  const String current = Upper(platform::AnsiToString(protocol_->GetServerParameter("client_encoding")));
  if (use_unicode_) {
    if (VersionIsEqualOrHigher(8, 1)) {
      if (current != u"UTF8") ExecCommand(u"SET client_encoding='UTF8'");
    } else if (current != u"UNICODE") {
      ExecCommand(u"SET client_encoding='UNICODE'");
    }
  } else if (!charset_.empty()) {
    // A quote in the setting stays inside the literal.
    if (Upper(charset_) != current) ExecCommand(u"SET client_encoding=" + platform::QuotedStr(charset_));
  } else {
    // Text goes both ways in the ANSI code page, so the server must use it too;
    // a server of another encoding would otherwise get and send bytes we misread.
    const String ansi = AnsiServerEncoding();
    // SQL_ASCII is left as it is because the server does no conversion under it. With code page
    // 1251 and a server reporting UTF8, this sends WIN1251.
    if (!ansi.empty() && current != ansi && current != u"SQL_ASCII") ExecCommand(u"SET client_encoding='" + ansi + u"'");
  }
}

// Gives the most bytes one character can take in the session's encoding, or 1 with use_unicode_ or
// no protocol. For example, a charset_ of " gbk" on a server that reports no encoding is trimmed
// and raised to GBK, which gives 2.
int TPgSQLConnection::MaxCharBytes() const {
  if (use_unicode_ || !protocol_) return 1;
  String name = Upper(Trimmed(platform::AnsiToString(protocol_->GetServerParameter("client_encoding"))));
  // SQL_ASCII passes the database's bytes through as they are.
  if (name == u"SQL_ASCII") name = Upper(platform::AnsiToString(protocol_->GetServerParameter("server_encoding")));
  // A server that reports no parameters uses the encoding set at connect.
  if (name.empty()) name = Upper(Trimmed(charset_.empty() ? AnsiServerEncoding() : charset_));
  return EncodingCharBytes(name);
}

// The server reports integer_datetimes at start-up (protocol 3.0); 2.0
// servers keep time stamps as doubles.
void TPgSQLConnection::ReadIntegerDateTimes() {
  // Cleared first, so a 2.0 session, or a failure in the query below, leaves the flag off and not
  // at the value of an earlier session.
  integer_date_times_ = false;
  if (protocol_version_ != pv30) return;
  AnsiString value = protocol_->GetServerParameter("integer_datetimes");
  // When the start-up parameters did not include the setting, it is asked for with a query. If
  // that returns no row, value stays empty and the flag stays off.
  if (value.empty()) {
    TPgSQLResultSet rs(*protocol_);
    rs.Open("show integer_datetimes");
    if (rs.RecordsCount() > 0) value = rs.GetValue(0, 0);
  }
  std::transform(value.begin(), value.end(), value.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  integer_date_times_ = value == "on";
}

// A second call returns at once, because connected_ is cleared before the server is spoken to. A
// session borrowed through AssignConnect is not closed here: only this connection's reference to
// the protocol is dropped.
void TPgSQLConnection::Disconnect() {
  if (!connected_) return;
  cached_schema_.clear();
  connected_ = false;
  // A transaction ends with its session.
  in_transaction_ = false;
  if (native_connection_ && protocol_) {
    // Declared before the call so that the protocol is released even when its Disconnect raises.
    const platform::ScopeExit free_protocol([this] { ReplaceProtocol(nullptr); });
    protocol_->Disconnect();
  }
  ReplaceProtocol(nullptr);
  // fetch_con_count_ is not reset. Users of the fetch connection still release it, and
  // ReleaseFetchConnection skips the rollback when that connection is closed.
  if (fetch_connection_) fetch_connection_->Disconnect();
  if (aux_connection_) aux_connection_->Disconnect();
}

// Marks the session as lost without sending anything to the server. As connected_ is now off, a
// later Disconnect does nothing, and the old protocol object stays until Connect or AssignConnect
// replaces it. A borrowed session keeps its Vio, which belongs to the connection that opened it.
void TPgSQLConnection::Abandon() {
  connected_ = false;
  is_valid_ = false;
  cached_schema_.clear();
  in_transaction_ = false;
  if (protocol_ && native_connection_) protocol_->Net().SetVio(nullptr);
}

// Copies settings, not the session: the protocol, the transaction state and integer_date_times_
// stay as they are. A source of another class gives just what the base class copies.
void TPgSQLConnection::Assign(const TCRConnection& source) {
  TCRConnection::Assign(source);
  const auto* src = dynamic_cast<const TPgSQLConnection*>(&source);
  if (src == nullptr) return;
  database_ = src->database_;
  port_ = src->port_;
  protocol_version_ = src->protocol_version_;
  connection_timeout_ = src->connection_timeout_;
  ssl_mode_ = src->ssl_mode_;
  ssl_ca_cert_ = src->ssl_ca_cert_;
  ssl_cert_ = src->ssl_cert_;
  ssl_key_ = src->ssl_key_;
  ssl_cipher_list_ = src->ssl_cipher_list_;
  use_unicode_ = src->use_unicode_;
  charset_ = src->charset_;
  schema_ = src->schema_;
  enable_pg_time_stamps_ = src->enable_pg_time_stamps_;
  interval_as_string_ = src->interval_as_string_;
  enable_geometrics_ = src->enable_geometrics_;
  enable_composites_ = src->enable_composites_;
}

// Shares the source's session by holding the same protocol object. The own session is closed
// first, so a null source or one of another class leaves this connection closed.
void TPgSQLConnection::AssignConnect(TCRConnection* source) {
  if (source == this) return;
  Disconnect();
  auto* src = dynamic_cast<TPgSQLConnection*>(source);
  if (src == nullptr) return;
  Assign(*src);
  ReplaceProtocol(src->protocol_);
  // Copied because it is normally read from the server in Connect, which is not run for a shared
  // session.
  integer_date_times_ = src->integer_date_times_;
  GetInternalTransaction()->AssignConnect(src->GetInternalTransaction());
  connected_ = true;
  // Marks the session as borrowed, so that Disconnect and Abandon leave the wire to its owner.
  native_connection_ = false;
}

// Once is_valid_ is off this answers false without a ping. A failed ping, or a connection that is
// not open, turns it off and raises nothing.
bool TPgSQLConnection::CheckIsValid() {
  if (!is_valid_) return false;
  try {
    GetProtocol().Ping(true);
  } catch (const platform::Exception&) {
    is_valid_ = false;
  }
  return is_valid_;
}

// The next user gets the session outside a transaction: one its user left
// open (or failed) is rolled back, and a session that cannot be is not
// pooled again. The pool may free the connection, so it is handed back
// last.
void TPgSQLConnection::ReturnToPool() {
  // The handlers belong to the user who is giving the connection back. The protocol callbacks test
  // for an empty handler, so notices that arrive from now on are dropped.
  OnNotice = nullptr;
  OnNotification = nullptr;
  if (connected_ && is_valid_ && protocol_ && protocol_->TransactionStatus() != TPgSQLProtocol::kTxIdle) {
    try {
      // Sent straight over the protocol and not through the transaction object, so it also covers
      // a transaction that was opened by SQL text the transaction object knows nothing of.
      TPgSQLResultSet(*protocol_).Open("ROLLBACK");
      in_transaction_ = false;
    } catch (const platform::Exception&) {
      is_valid_ = false;
    }
  }
  TCRConnection::ReturnToPool();
}

String TPgSQLConnection::GetServerVersion() {
  return protocol_ ? platform::AnsiToString(protocol_->ServerVersion()) : String();
}

String TPgSQLConnection::GetServerVersionFull() {
  return protocol_ ? platform::AnsiToString(protocol_->ServerVersionFull()) : String();
}

int TPgSQLConnection::GetMajorServerVersion() const {
  return connected_ && protocol_ ? protocol_->MajorServerVersion() : 0;
}

int TPgSQLConnection::GetMinorServerVersion() const {
  return connected_ && protocol_ ? protocol_->MinorServerVersion() : 0;
}

// Compares the major number first: 9.0 passes a test for 8.1 although its minor number is lower,
// and 8.0 fails it. Without an open connection the answer is false, the same as for an old server.
bool TPgSQLConnection::VersionIsEqualOrHigher(int major_ver, int minor_ver) const {
  if (!connected_ || !protocol_) return false;
  const int major = protocol_->MajorServerVersion();
  return major > major_ver || (major == major_ver && protocol_->MinorServerVersion() >= minor_ver);
}

int32_t TPgSQLConnection::GetProcessID() const {
  DA_ASSERT(kUnit, protocol_ != nullptr);
  return protocol_->GetBackendPID();
}

String TPgSQLConnection::GetCurrentSchema() {
  if (!connected_) throw platform::Exception(u"Operation is not allowed when the connection is closed");
  TPgSQLResultSet rs(GetProtocol());
  try {
    rs.Open("SELECT CURRENT_SCHEMA()");
  } catch (const EPgError& e) {
    // ProcessError raises, so the result set is not read after a failed query.
    ProcessError(e, component_);
  }
  return rs.RecordsCount() > 0 ? DecodeText(rs.GetValue(0, 0)) : String();
}

void TPgSQLConnection::SetCurrentSchema(String value) {
  if (!connected_) throw platform::Exception(u"Operation is not allowed when the connection is closed");
  if (value.empty()) value = u"public";
  ExecCommand(u"SET search_path TO " + value);
  // Stored after the command has succeeded, so a refused name leaves the earlier schema_ in place.
  // An empty value has become public by now, and that is what is kept.
  schema_ = value;
  cached_schema_.clear();
}

// Asks the server only when no schema was set; otherwise schema_ is normalized locally. The answer
// is kept until SetCurrentSchema, Disconnect or Abandon clears it.
String TPgSQLConnection::GetCachedSchema() {
  // The name as the server stores it: unquoted names fold to lower case.
  if (cached_schema_.empty())
    cached_schema_ = schema_.empty() ? GetCurrentSchema() : TPgSQLInfo().NormalizeName(schema_, false, true);
  return cached_schema_;
}

std::unique_ptr<TPgSQLCommand> TPgSQLConnection::CreateCommand() {
  auto command = std::make_unique<TPgSQLCommand>();
  command->SetConnection(this);
  // Makes the command use the simple query protocol. StartTransaction relies on this, since it
  // sends two statements in one text, which the extended query does not accept.
  command->SetProp(prop::UnpreparedExecute, true);
  return command;
}

TPgSQLCommand* TPgSQLConnection::GetCommand() {
  if (!command_) command_ = CreateCommand();
  return command_.get();
}

// Every call reuses the one command and replaces its text, so nothing may be kept in that command
// between calls.
void TPgSQLConnection::ExecCommand(const String& sql) {
  TPgSQLCommand* command = GetCommand();
  command->SetSQL(sql);
  command->Execute();
}

void TPgSQLConnection::BreakExec() {
  // Another thread may be closing the connection: the protocol object is
  // kept alive by this copy while the request is sent.
  std::shared_ptr<TPgSQLProtocol> protocol;
  {
    // The lock is held for the copy alone, so sending the request does not hold up a thread that
    // is replacing the protocol.
    std::lock_guard<std::mutex> guard(protocol_lock_);
    protocol = protocol_;
  }
  if (protocol) protocol->RequestCancel();
}

// Assignments to protocol_ go through here so that BreakExec, on another thread, never copies the
// pointer while it is being changed.
void TPgSQLConnection::ReplaceProtocol(std::shared_ptr<TPgSQLProtocol> protocol) {
  std::lock_guard<std::mutex> guard(protocol_lock_);
  protocol_ = std::move(protocol);
}

TPgSQLNotificationsHandler* TPgSQLConnection::GetNotificationsHandler() {
  if (!notifications_handler_) notifications_handler_ = std::make_unique<TPgSQLNotificationsHandler>(this);
  return notifications_handler_.get();
}

// Settings are copied when the auxiliary connection is opened, not on each call. A later change on
// this connection reaches it after it has been closed and opened again.
TPgSQLConnection* TPgSQLConnection::GetAuxConnection() {
  if (!aux_connection_) aux_connection_ = std::make_unique<TPgSQLConnection>();
  if (!aux_connection_->GetConnected()) {
    aux_connection_->Assign(*this);
    aux_connection_->Connect(String());
  }
  return aux_connection_.get();
}

// Each successful call must be matched by one ReleaseFetchConnection. If connecting or starting
// the transaction raises, the count has not moved and nothing is to be released.
TPgSQLConnection* TPgSQLConnection::AcquireFetchConnection() {
  if (!fetch_connection_) fetch_connection_ = std::make_unique<TPgSQLConnection>();
  if (!fetch_connection_->GetConnected()) {
    fetch_connection_->Assign(*this);
    fetch_connection_->Connect(String());
  }
  // The first user starts the transaction; so does any user after the
  // connection was lost and connected again (the old transaction went with
  // it). A user counts once the transaction runs.
  if (!fetch_connection_->GetInTransaction()) fetch_connection_->GetInternalTransaction()->StartTransaction();
  ++fetch_con_count_;
  return fetch_connection_.get();
}

// With two users the first release takes the count from 2 to 1 and the transaction runs on; the
// second takes it to 0 and rolls back. The session itself stays open for the next user. A release
// without a matching acquire is ignored.
void TPgSQLConnection::ReleaseFetchConnection() {
  if (fetch_con_count_ == 0) return;
  if (--fetch_con_count_ == 0 && fetch_connection_ && fetch_connection_->GetConnected()) {
    TCRTransaction* t = fetch_connection_->GetInternalTransaction();
    if (t->GetInTransaction()) t->Rollback();
  }
}

std::unique_ptr<EPgError> TPgSQLConnection::ConvertError(const EPgError& e) const {
  auto conv = [this](const String& s) {
    // Narrows the text back to bytes and decodes those as UTF-8. Plain ASCII, such as the prefix
    // Connect adds, comes through unchanged.
    return use_unicode_ ? platform::Utf8ToString(platform::StringToAnsi(s)) : s;
  };
  return std::make_unique<EPgError>(e.Severity(), e.ErrorCode(), conv(e.Message()), conv(e.DetailMsg()),
                                    conv(e.Hint()), conv(e.CallStack()), conv(e.FileName()),
                                    conv(e.ProcedureName()), e.Position(), e.LineNumber());
}

// Does not return normally: it raises the converted error or, when DoError has cleared fail, ends
// the operation through Abort. Callers rely on this and have no code for carrying on.
void TPgSQLConnection::ProcessError(const EPgError& error, platform::TObject* component) {
  std::unique_ptr<EPgError> converted = ConvertError(error);
  converted->SetComponent(component != nullptr ? component : component_);
  // Done before DoError, so an error handler already sees a fatally failed connection as closed.
  if (converted->IsFatalError()) Abandon();
  bool fail = true;
  DoError(*converted, fail);
  if (fail) converted->Rethrow();
  platform::Abort();
}

// Most settings are just stored and take effect at the next Connect. UseUnicode, Charset and
// Schema also act on an open session, and then only when the value differs.
bool TPgSQLConnection::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::Database: database_ = value.AsString(); return true;
    case prop::Port: port_ = value.AsInteger(); return true;
    case prop::ProtocolVersion: protocol_version_ = static_cast<TProtocolVersion>(value.AsInteger()); return true;
    case prop::ConnectionTimeout: connection_timeout_ = value.AsInteger(); return true;
    case prop::SSLMode: ssl_mode_ = static_cast<TSSLMode>(value.AsInteger()); return true;
    case prop::SSLCACert: ssl_ca_cert_ = value.AsString(); return true;
    case prop::SSLCert: ssl_cert_ = value.AsString(); return true;
    case prop::SSLKey: ssl_key_ = value.AsString(); return true;
    case prop::SSLCipherList: ssl_cipher_list_ = value.AsString(); return true;
    case prop::UseUnicode: {
      const bool old = use_unicode_;
      // Stored before SetClientEncoding is called, because that method reads the member to choose
      // the encoding.
      use_unicode_ = value.AsBoolean();
      if (connected_ && old != use_unicode_) SetClientEncoding();
      return true;
    }
    case prop::Charset: {
      const String old = charset_;
      charset_ = Trimmed(value.AsString());
      if (connected_ && old != charset_) SetClientEncoding();
      return true;
    }
    case prop::Schema: {
      const String v = value.AsString();
      // On a closed connection the name is only remembered, and Connect applies it once the
      // session is up.
      if (connected_ && v != schema_)
        SetCurrentSchema(v);
      else
        schema_ = v;
      return true;
    }
    case prop::EnablePgTimeStamps: enable_pg_time_stamps_ = value.AsBoolean(); return true;
    case prop::IntervalAsString: interval_as_string_ = value.AsBoolean(); return true;
    case prop::EnableGeometrics: enable_geometrics_ = value.AsBoolean(); return true;
    case prop::EnableComposites: enable_composites_ = value.AsBoolean(); return true;
    default: return TCRConnection::SetProp(prop, value);
  }
}

bool TPgSQLConnection::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::Database: value = database_; return true;
    case prop::Schema: value = schema_; return true;
    case prop::UseUnicode: value = use_unicode_; return true;
    case prop::EnablePgTimeStamps: value = enable_pg_time_stamps_; return true;
    case prop::IntervalAsString: value = interval_as_string_; return true;
    case prop::EnableGeometrics: value = enable_geometrics_; return true;
    case prop::EnableComposites: value = enable_composites_; return true;
    case prop::ProtocolVersion: value = static_cast<int>(protocol_version_); return true;
    default: return TCRConnection::GetProp(prop, value);
  }
}

// ---- transactions

TPgSQLConnection& TPgSQLTransaction::First() const {
  // Transaction commands go to the first connection in the list, so a transaction without
  // connections cannot do anything and raises here.
  if (connections_.empty()) throw platform::Exception(u"There are no connections in the transaction");
  return *static_cast<TPgSQLConnection*>(connections_.front());
}

void TPgSQLTransaction::StartTransaction() {
  TPgSQLConnection& connection = First();
  if (!connection.GetConnected())
    throw platform::Exception(u"One of the connections in the transaction is not active");
  String level;
  switch (isolation_level_) {
    case ilReadCommitted: level = u"READ COMMITTED"; break;
    case ilReadUnCommitted: level = u"READ UNCOMMITTED"; break;
    case ilRepeatableRead: level = u"REPEATABLE READ"; break;
    // Snapshot isolation is requested as SERIALIZABLE. With read_only_ set, the text sent is
    // BEGIN; SET TRANSACTION ISOLATION LEVEL SERIALIZABLE READ ONLY.
    case ilSnapshot: level = u"SERIALIZABLE"; break;
    default: throw platform::Exception(u"Unsupported transaction isolation level");
  }
  connection.ExecCommand(u"BEGIN; SET TRANSACTION ISOLATION LEVEL " + level + (read_only_ ? u" READ ONLY" : u""));
  // The flags are set after the server has accepted the command, so a failed start leaves the
  // transaction inactive.
  active_ = true;
  native_transaction_ = true;
  connection.SetInTransaction(true);
}

void TPgSQLTransaction::Finish(const char16_t* sql) {
  CheckActive();
  TPgSQLConnection& connection = First();
  // The destructor clears both flags even when the command below raises. A COMMIT that fails
  // therefore still leaves the transaction inactive, and a new one can be started.
  struct Inactive {
    TPgSQLTransaction* t;
    TPgSQLConnection& c;
    ~Inactive() {
      t->active_ = false;
      c.SetInTransaction(false);
    }
  } inactive{this, connection};
  // A transaction this object did not start itself sends nothing; only the flags are cleared.
  if (native_transaction_) connection.ExecCommand(sql);
}

// The server answers the COMMIT of a failed transaction with a rollback and
// no error: that commit fails.
void TPgSQLTransaction::Commit() {
  CheckActive();
  TPgSQLConnection& connection = First();
  // The connection is tested first because GetProtocol raises on a closed one.
  if (native_transaction_ && connection.GetConnected() &&
      connection.GetProtocol().TransactionStatus() == TPgSQLProtocol::kTxFailed) {
    Finish(u"ROLLBACK");
    // Raises, so the COMMIT below is not reached. The rollback has already run and the flags are
    // clear, so the caller has nothing left to undo.
    connection.ProcessError(EPgError(sError, kInFailedTransaction, kFailedTransactionRolledBack, String(), String(),
                                     String(), String(), String(), 0, 0),
                            nullptr);
  }
  Finish(u"COMMIT");
}

void TPgSQLTransaction::Rollback() { Finish(u"ROLLBACK"); }

void TPgSQLTransaction::Savepoint(const String& name) {
  CheckActive();
  First().ExecCommand(u"SAVEPOINT " + name);
}

void TPgSQLTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  First().ExecCommand(u"RELEASE SAVEPOINT " + name);
}

// Does not go through Finish: the transaction goes on after a rollback to a savepoint, so its
// flags must stay set.
void TPgSQLTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  First().ExecCommand(u"ROLLBACK TO SAVEPOINT " + name);
}

}  // namespace pg
