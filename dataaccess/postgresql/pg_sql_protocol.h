// The client side of the PostgreSQL frontend/backend protocol. TPgSQLProtocol
// holds what both protocol versions share: connecting (transport, TLS
// request, start-up packet, password authentication, start-up reports,
// server version), the message loop that hands every backend message to its
// handler, simple queries, server-side cursors, fetching, cancel and
// terminate. TPgSQLProtocol30 adds version 3.0 framing, the extended query
// (Parse, Bind, Describe, Execute, Sync, Close), fast-path function calls
// with the large-object functions, and COPY FROM STDIN; TPgSQLProtocol20
// speaks version 2.0 for old servers.
//
// One protocol object serves one connection and is used by one thread at a
// time; only RequestCancel and TerminateMessageLoop may be called from
// another thread while the owner is blocked in the message loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/postgresql/cr_vio_tcp.h"
#include "dataaccess/postgresql/pg_error.h"
#include "dataaccess/postgresql/pg_sql_net.h"

namespace dataaccess {
class TCRIOHandler;
class TCRVio;
}

namespace pg {

class EScramError;

enum TPgProtocolState : uint8_t {
  psNone,
  psError,
  psAuthenticating,
  psAuthenticated,
  psBackendParemeters,
  psIsReadyForQuery,
  psStmtPreparing,
  psStmtBinding,
  psStmtExecuting,
  psStmtFetching,
  psFunctionExecuting,
  psFunctionExecuted,
  psCopyIn,
};

// The protocol's TLS mode (twin of the connection's TSSLMode).
enum TPgSSLMode : uint8_t { _smDisable, _smRequire, _smPrefer, _smAllow };

enum TParsedStmtType : uint8_t { stUnknown, stSelect, stCursor };

// One result column or statement parameter.
struct TPgSQLItemDesc {
  AnsiString FieldName;
  int32_t TableOid = 0;
  int16_t TableCol = 0;
  int32_t TypeOid = 0;
  int16_t TypeSize = 0;
  int32_t TypeModifier = -1;
  int16_t FormatCode = 0;  // 0 text, 1 binary
};
using TPgSQLItemDescs = std::vector<TPgSQLItemDesc>;

class TPgSQLProtocol;

// One prepared or executed statement; owned by whoever created it. A
// statement destroyed while its results are being read (after an error,
// or abandoned by the caller) detaches itself from the protocol, which
// then treats further rows as unexpected.
struct TPgSQLStatement {
  TPgSQLStatement() = default;
  ~TPgSQLStatement();
  TPgSQLStatement(const TPgSQLStatement&) = delete;
  TPgSQLStatement& operator=(const TPgSQLStatement&) = delete;

  bool SimpleQueryExecute = false;  // last sent as a simple Query message
  AnsiString StatementID;           // cursor name, or suffix of statement and portal names
  AnsiString StmtType;              // first word of the last CommandComplete tag
  int64_t LastInsertOID = 0;
  int32_t RowsAffected = 0;
  bool FetchAll = true;  // rows in one request rather than through a cursor
  bool WithHold = false;
  int32_t FetchSize = 0;  // rows per FETCH or Execute; 0 = all
  bool NoData = true;
  TPgSQLItemDescs Params;
  TPgSQLItemDescs Fields;
  std::vector<uint8_t> FieldNulls;  // null bitmap of a 2.0 data row

 private:
  friend class TPgSQLProtocol;
  TPgSQLProtocol* active_in_ = nullptr;  // the protocol reading its results
};

enum TPgSQLFuncDataType : uint8_t { fdtInteger, fdtBuffer };

// An argument or result of a fast-path call. For a buffer result, Size is
// the capacity of VPointer on entry and the received length on return.
struct TPgSQLFuncParam {
  bool IsNull = false;
  int32_t Size = 0;
  TPgSQLFuncDataType DataType = fdtInteger;
  int32_t VInteger = 0;
  void* VPointer = nullptr;
};
using TPgSQLFuncParams = std::vector<TPgSQLFuncParam>;

// Reads one field of a data row: exactly `size` bytes from `source` (none
// for NULL, size -1).
using TFetchFieldProc =
    std::function<void(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no)>;

// Takes the fields of data rows: one by one as a TFetchFieldProc does, or,
// where it can, a whole row at once.
class TPgRowReader {
 public:
  virtual ~TPgRowReader() = default;
  // One field: exactly `size` bytes from `source` (none for NULL, size -1).
  virtual void ReadField(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no) = 0;
  // A protocol 3.0 row gathered whole in `source`'s read buffer (from
  // ReadPtr, framed by the read limit): `field_count` fields, each an
  // Int32 size (-1 for NULL) and its bytes. Consumes the row up to its end
  // and returns true, or returns false having read nothing, and the fields
  // then come one by one through ReadField.
  virtual bool ReadRow(TPgSQLNet& /*source*/, int /*field_count*/, void* /*fetch_block*/, int /*row_no*/) {
    return false;
  }
};
// Writes one parameter value: Int32 length (-1 for NULL), then the bytes.
using TBindParamProc = std::function<void(TPgSQLNet& dest, int param_no, const TPgSQLItemDesc& item_desc)>;
using TPgProtocolNoticeEvent = std::function<void(TPgErrors& errors)>;
using TPgProtocolNotificationEvent = std::function<void(int32_t pid, const AnsiString& name)>;

class TPgSQLProtocol {
 public:
  TPgSQLProtocol();
  virtual ~TPgSQLProtocol();
  TPgSQLProtocol(const TPgSQLProtocol&) = delete;
  TPgSQLProtocol& operator=(const TPgSQLProtocol&) = delete;

  // Backslashes in the three file names become forward slashes. An I/O
  // handler (not owned) carries the connection instead of TCP: always when
  // its type is not "ssl", otherwise when TLS is asked for.
  void SetSSLOptions(TPgSSLMode ssl_mode, dataaccess::TCRIOHandler* io_handler, AnsiString ssl_ca_cert,
                     AnsiString ssl_cert, AnsiString ssl_key, AnsiString ssl_cipher_list);
  // Opens the connection: transport, TLS request, start-up packet,
  // authentication, start-up reports, server version. The strings are sent
  // byte for byte. A failure raises EPgError (fatal for transport and
  // protocol failures) and leaves the object unusable.
  void Connect(const AnsiString& server, int port, int connection_timeout, const AnsiString& database,
               const AnsiString& user_name, const AnsiString& password);
  // The user name and password for a SASL (SCRAM) login, as UTF-8: SCRAM
  // takes them so whatever the client encoding. Without them the texts
  // given to Connect are used.
  void SetSASLCredentials(AnsiString user_name, AnsiString password) {
    sasl_user_name_ = std::move(user_name);
    sasl_password_ = std::move(password);
    has_sasl_credentials_ = true;
  }
  // The SASL mechanism of the last login (kScramSha256 or
  // kScramSha256Plus); empty when the server asked for none.
  [[nodiscard]] const AnsiString& SASLMechanism() const { return sasl_mechanism_; }
  // Sends Terminate and closes the transport.
  void Disconnect();
  // Sends a cancel request for the running request on a connection of its
  // own; callable from another thread. Nothing is read back.
  void RequestCancel();
  // Sets the transport's time-out in seconds (the command time-out).
  void SetTimeout(int value);

  [[nodiscard]] AnsiString GetServerParameter(const AnsiString& name) const;
  [[nodiscard]] int32_t GetBackendPID() const { return process_id_; }
  [[nodiscard]] const AnsiString& ServerVersionFull() const { return server_version_full_; }
  [[nodiscard]] const AnsiString& ServerVersion() const { return server_version_; }
  [[nodiscard]] int MajorServerVersion() const { return major_server_version_; }
  [[nodiscard]] int MinorServerVersion() const { return minor_server_version_; }
  [[nodiscard]] TPgProtocolState ProtocolState() const { return state_; }
  // The session's transaction state as the last ReadyForQuery gave it
  // (kTxIdle, kTxInBlock, kTxFailed); kTxUnknown when the server does not
  // tell (protocol 2.0).
  static constexpr char kTxIdle = 'I', kTxInBlock = 'T', kTxFailed = 'E', kTxUnknown = '?';
  [[nodiscard]] char TransactionStatus() const { return transaction_status_; }
  [[nodiscard]] TPgSQLNet& Net() const { return *net_; }
  // Moves on whenever the large-object descriptors opened before may be
  // closed or unusable: a transaction ended or failed, or one went back to
  // a savepoint.
  [[nodiscard]] uint64_t DescriptorEpoch() const { return descriptor_epoch_; }
  // Moves on with each SAVEPOINT, RELEASE or ROLLBACK the server completed.
  [[nodiscard]] uint64_t SavepointCommands() const { return savepoint_commands_; }
  // Moves on with each ROLLBACK the server completed (to a savepoint or not).
  [[nodiscard]] uint64_t SavepointRollbacks() const { return savepoint_rollbacks_; }

  // The message loop: handles messages until a handler says stop (see the
  // .cpp for RequiredResponse and WhileEqual). Raises the server error
  // collected on the way after the request's last message, and hands
  // collected notices to OnNotice first.
  void ProcessMessageQueue(char required_response, bool while_equal, bool wait);
  // Ends a waiting loop; callable from another thread.
  void TerminateMessageLoop();

  // Version-specific operations.
  virtual void BeginMessage(char type);
  virtual void EndMessage();
  virtual bool ProcessMessage(char type);
  virtual int ReadMessageLength() = 0;
  virtual std::unique_ptr<EPgError> ReadErrorResponse(bool is_error) = 0;
  // Passes over a notice that is not kept.
  virtual void SkipNoticeResponse() { ReadErrorResponse(false); }
  virtual void SendStartupMessage(const AnsiString& database, const AnsiString& user_name) = 0;
  virtual void SendPassword(const AnsiString& password) = 0;
  virtual void SendCryptPassword(const AnsiString& password) = 0;
  virtual void SendMD5Password(const AnsiString& user_name, const AnsiString& password) = 0;
  virtual void ReadRowDescription() = 0;
  virtual void ReadNotification() = 0;
  virtual void ReadDataRow(TPgSQLStatement& stmt, int row_no, void* fetch_block, TPgRowReader& reader) = 0;
  virtual void ReadCommandComplete();

  // Statements. Rows of a fetching statement must be read before another
  // request is sent on the connection.
  virtual void CloseStmt(TPgSQLStatement& stmt);
  virtual void ExecuteStmt(TPgSQLStatement& stmt, const AnsiString& sql, TParsedStmtType parsed_type);
  virtual void PrepareStmt(TPgSQLStatement& stmt, const AnsiString& sql, TParsedStmtType parsed_type,
                           const std::vector<int32_t>& param_types);
  virtual void UnPrepareStmt(TPgSQLStatement& stmt);
  // The type OIDs of the columns `sql` (one statement) returns, none when it
  // returns no rows, asked without running it; false when the protocol
  // cannot ask. An error is the one running `sql` would raise.
  virtual bool DescribeResultTypes(const AnsiString& sql, std::vector<int32_t>& types);
  virtual void BindStmt(TPgSQLStatement& stmt, const TBindParamProc& bind_param_proc);
  virtual void ExecutePreparedStmt(TPgSQLStatement& stmt);
  virtual void Ping(bool process_response) = 0;
  // Reads up to `rows` rows; returns how many were read. Without a
  // procedure the values are skipped.
  int FetchStmt(TPgSQLStatement& stmt, int rows, void* fetch_block, const TFetchFieldProc& fetch_field_proc);
  virtual int FetchStmt(TPgSQLStatement& stmt, int rows, void* fetch_block, TPgRowReader& reader);
  virtual void CallServerFunc(int32_t func_oid, const TPgSQLFuncParams& in_params, TPgSQLFuncParam& out_param);
  virtual TPgSQLNet& BeginCopyDataBlock();
  virtual void EndCopyDataBlock();
  virtual void PutCopyEnd();
  // Ends the copy in failure, dropping what is not sent yet: with 3.0 the
  // server keeps none of its rows; 2.0 has no such message and ends it as
  // PutCopyEnd does. The server's answer to the failure is read, not raised.
  virtual void PutCopyFail(const AnsiString& reason);
  // COPY FROM STDIN is taken up only while expected (by the bulk loader);
  // protocol 3.0 refuses any other COPY with the connection kept usable.
  void ExpectCopyIn(bool value) { copy_in_expected_ = value; }

  void SetFetchAll(TPgSQLStatement& stmt, bool value) { stmt.FetchAll = value; }
  void SetFetchRows(TPgSQLStatement& stmt, int value) { stmt.FetchSize = value; }
  void SetWithHold(TPgSQLStatement& stmt, bool value) { stmt.WithHold = value; }
  [[nodiscard]] const TPgSQLItemDescs& DescribeFields(const TPgSQLStatement& stmt) const { return stmt.Fields; }
  [[nodiscard]] const TPgSQLItemDescs& DescribeParams(const TPgSQLStatement& stmt) const { return stmt.Params; }
  [[nodiscard]] bool RowsReturn(const TPgSQLStatement& stmt) const { return !stmt.Fields.empty(); }
  [[nodiscard]] bool NoData(const TPgSQLStatement& stmt) const { return stmt.NoData; }
  [[nodiscard]] int32_t RowsAffected(const TPgSQLStatement& stmt) const { return stmt.RowsAffected; }
  [[nodiscard]] int64_t LastInsertOID(const TPgSQLStatement& stmt) const { return stmt.LastInsertOID; }
  [[nodiscard]] const AnsiString& StatementType(const TPgSQLStatement& stmt) const { return stmt.StmtType; }
  [[nodiscard]] bool HasMoreResultSets() const { return has_more_result_sets_; }
  // The statement whose answer is being read, if any.
  [[nodiscard]] const TPgSQLStatement* ActiveStmt() const { return active_stmt_; }
  // Exactly one result column of type void.
  [[nodiscard]] bool IsVoidFunc(const TPgSQLStatement& stmt) const;

  // "FETCH ALL FROM name" or "FETCH FORWARD n FROM name".
  static AnsiString GetFetchSQL(const AnsiString& name, bool fetch_all, int fetch_size);

  TPgProtocolNoticeEvent OnNotice;
  TPgProtocolNotificationEvent OnNotification;

  static constexpr int32_t kMaxMessageLength = 0x40000000;
  // What a server may make the client keep: the texts of one error or
  // notice (bytes, longer texts are cut), the notices of one request (more
  // are dropped and counted), and the parameters it reports (more, or
  // more bytes, end the connection).
  static constexpr size_t kMaxErrorTextSize = size_t{1} << 20;
  static constexpr int kMaxNoticesKept = 1000;
  static constexpr size_t kMaxNoticeTextKept = size_t{4} << 20;
  static constexpr size_t kMaxServerParameters = 1000;
  static constexpr size_t kMaxServerParameterBytes = size_t{1} << 20;
  // Names (of columns, of notifications) and command tags are cut at this
  // many bytes; a notification's payload is not kept.
  static constexpr size_t kMaxNameSize = 1024;
  // The extended query counts parameters in 16 bits: more are refused
  // ("number of parameters must be between 0 and 65535") before anything
  // is sent.
  static constexpr size_t kMaxParams = 65535;
  static void CheckParamCount(size_t count);

 protected:
  // The settings that fix the text forms the driver reads (dates, times,
  // intervals, and floats with every digit), whatever the server's or the
  // role's defaults; each exists (with this value) from the server version
  // given.
  struct TSessionStyle {
    const char* Name;
    const char* Value;
    int Major, Minor;
  };
  static constexpr TSessionStyle kSessionStyles[] = {
      {"DateStyle", "ISO", 7, 3}, {"IntervalStyle", "postgres", 8, 4}, {"extra_float_digits", "3", 9, 0}};
  // COPY: what both versions answer a COPY with, and the refusal of one
  // that is not the bulk loader's (the connection stays usable).
  static constexpr char kCopyInResponse = 'G', kCopyOutResponse = 'H';
  static constexpr const char* kCopyInRefused = "COPY FROM STDIN is not supported here";
  static constexpr const char16_t* kCopyOutRefused = u"COPY TO STDOUT is not supported";

  // Makes the transport (not yet connected). Tests replace it.
  virtual std::unique_ptr<dataaccess::TCRVio> CreateVio();
  // The SCRAM client nonce (random). Tests replace it.
  virtual AnsiString MakeClientNonce();
  // Whether the version frames SASL messages (3.0); 2.0 has no SASL.
  [[nodiscard]] virtual bool HasSASL() const { return false; }
  // A start-up refused with `e` may be tried again with fewer settings:
  // answers whether the settings were cut.
  virtual bool DropRefusedStartupSettings(const EPgError&) { return false; }
  // Run once the server's version is known.
  virtual void SetSessionStyles() {}
  // Sets by SQL the session styles newer than `major`.`minor` that the
  // server has.
  void SetStylesBySQL(int major, int minor);
  void KeepIsoDateStyle();
  [[nodiscard]] bool VersionIsAtLeast(int major, int minor) const {
    return major_server_version_ > major || (major_server_version_ == major && minor_server_version_ >= minor);
  }
  void SetProtocolState(TPgProtocolState state, TPgSQLStatement* stmt = nullptr);
  void SetActiveStmt(TPgSQLStatement* stmt);
  // Ends the previous message and reads the next type byte.
  char ReadMessageType();
  // "ST" + this object's number + the statement counter.
  AnsiString GenerateStmtID();
  void SimpleQuery(TPgSQLStatement& stmt, const AnsiString& sql, bool process);
  // Raises "Unexpected server response : <type>" and closes the transport.
  [[noreturn]] void UnexpectedMessage(char type);

  std::unique_ptr<TPgSQLNet> net_;
  TPgProtocolState state_ = psNone;
  char transaction_status_ = kTxUnknown;
  bool keeping_date_style_ = false;
  TPgSQLStatement* active_stmt_ = nullptr;
  bool has_more_result_sets_ = false;
  std::unique_ptr<EPgError> active_error_;
  std::unique_ptr<TPgErrors> active_notices_;
  size_t active_notices_size_ = 0;  // code units of the notices kept
  std::atomic<bool> terminated_{false};
  TWakeUpEvent wake_;  // ends the message loop's wait for data when terminated
  uint64_t stmt_counter_ = 0;
  uint64_t descriptor_epoch_ = 0;
  uint64_t savepoint_commands_ = 0;
  uint64_t savepoint_rollbacks_ = 0;
  TPgSSLMode ssl_mode_ = _smDisable;
  dataaccess::TCRIOHandler* io_handler_ = nullptr;
  bool copy_in_expected_ = false;

 private:
  friend class TPgSQLResultSet;
  friend struct TPgSQLStatement;
  void ConnectVio(TPgSQLNet& net);
  void DoConnect(bool force_ssl, const AnsiString& database, const AnsiString& user_name);
  void Start(const AnsiString& database, const AnsiString& user_name, const AnsiString& password);
  void RequestSSL(TPgSQLNet& net);
  void Authenticate(const AnsiString& user_name, const AnsiString& password);
  // Reads the next authentication request: its code, with the message
  // length in `length` (0 for 2.0). A server error is raised naming the
  // server.
  int32_t ReadAuthRequest(int32_t& length);
  // The SASL exchange after AuthenticationSASL, up to the server's final
  // message checked; AuthenticationOk is read by Authenticate.
  void AuthenticateSASL(int32_t length, const AnsiString& user_name, const AnsiString& password);
  // The data of a SASLContinue or SASLFinal message.
  AnsiString ReadSASLData(int32_t length);
  // Ends the connection on a SCRAM exchange the server got wrong, with a
  // message naming the server.
  [[noreturn]] void RefuseSCRAM(const EScramError& e);
  [[noreturn]] void UnknownAuthMethod(int32_t code, int32_t length);
  [[noreturn]] void UnknownAuthMethod(int32_t code, const String& method);
  // "host:port" as messages show the server.
  String ShownServer() const;
  void ReadServerVersion();
  void ReadParameterStatus();

  AnsiString server_;
  int port_ = 0;
  int connection_timeout_ = 0;
  int32_t key_ = 0;
  int32_t process_id_ = 0;
  // The value of every ParameterStatus by name (ASCII letters of the
  // name in either case), and the bytes they take.
  struct NameLess {
    bool operator()(const AnsiString& a, const AnsiString& b) const;
  };
  std::map<AnsiString, AnsiString, NameLess> server_defaults_;
  size_t server_defaults_size_ = 0;
  AnsiString server_version_full_, server_version_;
  int major_server_version_ = 0;
  int minor_server_version_ = 0;
  AnsiString ssl_ca_cert_, ssl_cert_, ssl_key_, ssl_cipher_list_;
  AnsiString sasl_user_name_, sasl_password_;
  bool has_sasl_credentials_ = false;
  AnsiString sasl_mechanism_;
};

// The large-object functions' OIDs, looked up once per connection.
struct TPgSQLLargeObjectsAPI {
  int32_t lo_creat = 0, lo_create = 0, lo_open = 0, lo_write = 0, lo_read = 0, lo_lseek = 0, lo_tell = 0,
          lo_close = 0, lo_unlink = 0;
};

class TPgSQLProtocol30 : public TPgSQLProtocol {
 public:
  TPgSQLProtocol30();
  ~TPgSQLProtocol30() override;

  void BeginMessage(char type) override;
  void EndMessage() override;
  bool ProcessMessage(char type) override;
  int ReadMessageLength() override;
  std::unique_ptr<EPgError> ReadErrorResponse(bool is_error) override;
  void SkipNoticeResponse() override;
  void SendStartupMessage(const AnsiString& database, const AnsiString& user_name) override;
  void SendPassword(const AnsiString& password) override;
  void SendCryptPassword(const AnsiString& password) override;
  void SendMD5Password(const AnsiString& user_name, const AnsiString& password) override;
  void ReadRowDescription() override;
  void ReadNotification() override;
  void ReadDataRow(TPgSQLStatement& stmt, int row_no, void* fetch_block, TPgRowReader& reader) override;
  bool DropRefusedStartupSettings(const EPgError& e) override;
  void SetSessionStyles() override;
  [[nodiscard]] bool HasSASL() const override { return true; }

  void CloseStmt(TPgSQLStatement& stmt) override;
  void PrepareStmt(TPgSQLStatement& stmt, const AnsiString& sql, TParsedStmtType parsed_type,
                   const std::vector<int32_t>& param_types) override;
  void UnPrepareStmt(TPgSQLStatement& stmt) override;
  bool DescribeResultTypes(const AnsiString& sql, std::vector<int32_t>& types) override;
  void BindStmt(TPgSQLStatement& stmt, const TBindParamProc& bind_param_proc) override;
  void ExecutePreparedStmt(TPgSQLStatement& stmt) override;
  void Ping(bool process_response) override;
  void CallServerFunc(int32_t func_oid, const TPgSQLFuncParams& in_params, TPgSQLFuncParam& out_param) override;
  int32_t CallServerFuncInt(int32_t func_oid, const std::vector<int32_t>& args);
  TPgSQLNet& BeginCopyDataBlock() override;
  void EndCopyDataBlock() override;
  void PutCopyEnd() override;
  void PutCopyFail(const AnsiString& reason) override;

  // Large objects (the function table is loaded on first use).
  int32_t lo_create(int32_t mode);
  int32_t lo_open(int32_t obj_oid, int32_t mode);
  int32_t lo_write(int32_t obj_handle, const void* buffer, int32_t count);
  // Reads at most `count` bytes into `buffer`; returns how many came.
  int32_t lo_read(int32_t obj_handle, void* buffer, int32_t count);
  int32_t lo_lseek(int32_t obj_handle, int32_t offset, int32_t origin);
  int32_t lo_tell(int32_t obj_handle);
  int32_t lo_close(int32_t obj_handle);
  int32_t lo_unlink(int32_t obj_oid);

  // Statement and portal names of a prepared statement.
  static AnsiString StatementName(const TPgSQLStatement& stmt) { return "PRSTMT" + stmt.StatementID; }
  static AnsiString PortalName(const TPgSQLStatement& stmt) { return "PORTAL" + stmt.StatementID; }

 private:
  void WriteFormatCodes(const TPgSQLItemDescs& descs);
  void SendFlush();
  void SendSync(bool process);
  // Sends what is written with a Sync behind it and reads the answer to its
  // ReadyForQuery: the server is then idle (its idle timeouts run) and an
  // implicit transaction is ended. The server's error is raised after it.
  void SyncAndReadToReady();
  // Closes a prepared statement or a portal (`kind` 'S' or 'P'), with a
  // Sync; never fails the caller.
  void SendClose(char kind, const AnsiString& name);
  // After the copy's end message: a Sync, and the server's answer read to
  // its end; the server's error for the copy is raised.
  void EndCopy();
  void InitLargeObjectsAPI();

  std::unique_ptr<TPgSQLLargeObjectsAPI> large_objects_;
  bool copy_out_ = false;  // a refused COPY TO STDOUT is being read past
  bool sync_sent_ = false;  // a Sync is on its way: an error needs no other
  // The server refused a setting of the start-up packet (one older than
  // 8.4 has no IntervalStyle): only the settings of 7.4 are sent.
  bool old_startup_ = false;
};

// Protocol 2.0, for servers older than 7.4: no message lengths, no
// extended query (prepare, bind and execute of a prepared statement are
// assertion failures "Supported in 3.0 protocol only"), errors and notices
// as one "SEVERITY:  text" string, data rows with a null bitmap, its own
// fast-path call. COPY data goes out unframed (the base's COPY operations).
class TPgSQLProtocol20 : public TPgSQLProtocol {
 public:
  TPgSQLProtocol20();
  ~TPgSQLProtocol20() override;

  bool ProcessMessage(char type) override;
  // Reads nothing and returns 0.
  int ReadMessageLength() override;
  std::unique_ptr<EPgError> ReadErrorResponse(bool is_error) override;
  void SendStartupMessage(const AnsiString& database, const AnsiString& user_name) override;
  void SendPassword(const AnsiString& password) override;
  void SendCryptPassword(const AnsiString& password) override;
  void SendMD5Password(const AnsiString& user_name, const AnsiString& password) override;
  void ReadRowDescription() override;
  void ReadNotification() override;
  void ReadDataRow(TPgSQLStatement& stmt, int row_no, void* fetch_block, TPgRowReader& reader) override;
  // An empty query.
  void Ping(bool process_response) override;
  void CallServerFunc(int32_t func_oid, const TPgSQLFuncParams& in_params, TPgSQLFuncParam& out_param) override;

 protected:
  // The start-up packet has no settings: they are set by SQL.
  void SetSessionStyles() override;

 private:
  // Reads a COPY's rows up to their end marker.
  void SkipCopyOutData();
};

// A small text query for the driver's own needs (server version, function
// table): every value as text, row by row.
class TPgSQLResultSet {
 public:
  explicit TPgSQLResultSet(TPgSQLProtocol& protocol) : protocol_(protocol) {}
  // Values longer than kMaxValueSize bytes are cut. With `max_rows` > 0 a
  // further row is not read: the connection is closed and a fatal EPgError
  // with `too_many` raised.
  void Open(const AnsiString& sql, int max_rows = 0, const String& too_many = String());
  static constexpr int kMaxValueSize = 1 << 20;
  [[nodiscard]] int RecordsCount() const { return records_count_; }
  [[nodiscard]] int FieldsCount() const { return fields_count_; }
  // NULL and empty values are both "".
  [[nodiscard]] const AnsiString& GetValue(int col, int row) const;

 private:
  TPgSQLProtocol& protocol_;
  std::vector<AnsiString> values_;
  int records_count_ = 0;
  int fields_count_ = 0;
};

// Server text as a String, through the process ANSI code page (the driver
// connection decodes UTF-8 on top when the connection uses it).
[[nodiscard]] String ServerText(const AnsiString& bytes);

}  // namespace pg
