// TPgSQLConnection, the PostgreSQL driver connection: the settings it gets
// as property identifiers, the protocol object it creates and connects,
// the SQL of its own after connecting (client encoding, integer
// date-times, schema search path), its type map, its internal command,
// the fetch connection for cursors outside the main transaction, and the
// error path (ProcessError) every server error of its commands and record
// sets goes through. TPgSQLTransaction runs transactions and savepoints
// with SQL.
//
// A fatal error (the transport failed, timed out, or the server ended the
// session) leaves the connection closed: nothing of the lost exchange can
// be read by a later statement, which fails until the connection is opened
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/postgresql/pg_error.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace pg {

using dataaccess::TCRTransaction;
using platform::String;
using platform::Variant;

class TPgSQLCommand;
class TPgSQLNotificationsHandler;
class TPgSQLTypes;

enum TProtocolVersion : uint8_t { pv20, pv30 };
enum TSSLMode : uint8_t { smDisable, smRequire, smPrefer, smAllow };

using TPgNoticeEvent = std::function<void(TPgErrors& errors)>;
using TPgSQLNotificationEvent = std::function<void(const String& name, int32_t pid)>;

// Servers from these major versions know identity and generated columns.
constexpr int kIdentityColumnsVersion = 10;
constexpr int kGeneratedColumnsVersion = 12;

class TPgSQLConnection : public dataaccess::TCRConnection {
 public:
  TPgSQLConnection();
  ~TPgSQLConnection() override;

  std::unique_ptr<TCRTransaction> CreateInternalTransaction() override;
  // Opens the server connection; a failure carries "Cannot connect to
  // database" and a CR in front of the protocol's message.
  void Connect(const String& connect_string) override;
  void Disconnect() override;
  void Assign(const dataaccess::TCRConnection& source) override;
  void AssignConnect(dataaccess::TCRConnection* source) override;
  bool CheckIsValid() override;
  void ReturnToPool() override;
  String GetServerVersion() override;
  String GetServerVersionFull() override;
  String GetClientVersion() override { return u"8.0 Direct"; }
  bool CanChangeDatabase() override { return false; }
  bool SetProp(dataaccess::TCRPropId prop, const Variant& value) override;
  bool GetProp(dataaccess::TCRPropId prop, Variant& value) override;

  [[nodiscard]] int GetMajorServerVersion() const;
  [[nodiscard]] int GetMinorServerVersion() const;
  [[nodiscard]] bool VersionIsEqualOrHigher(int major_ver, int minor_ver) const;
  [[nodiscard]] int32_t GetProcessID() const;
  [[nodiscard]] TProtocolVersion GetProtocolVersion() const { return protocol_version_; }
  // The protocol object; raises a fatal EPgError when the connection is not
  // open (also after a fatal error, until it is connected again).
  [[nodiscard]] TPgSQLProtocol& GetProtocol() const;
  [[nodiscard]] bool HasProtocol() const { return protocol_ != nullptr; }
  [[nodiscard]] TPgSQLTypes& GetTypes() const { return *types_; }
  [[nodiscard]] String GetCurrentSchema();
  void SetCurrentSchema(String value);
  [[nodiscard]] String GetCachedSchema();
  [[nodiscard]] bool GetInTransaction() const { return in_transaction_; }
  void SetInTransaction(bool value) { in_transaction_ = value; }
  [[nodiscard]] TPgSQLCommand* GetCommand();
  [[nodiscard]] std::unique_ptr<TPgSQLCommand> CreateCommand();
  // Runs a statement through the internal command.
  void ExecCommand(const String& sql);
  // Cancels the running request; callable from another thread.
  void BreakExec();
  // Made on first request; owned.
  [[nodiscard]] TPgSQLNotificationsHandler* GetNotificationsHandler();
  // A second connection with the same settings, made on first need and kept.
  [[nodiscard]] TPgSQLConnection* GetAuxConnection();
  [[nodiscard]] TPgSQLConnection* AcquireFetchConnection();
  void ReleaseFetchConnection();

  // Converts the error for the caller (texts decoded when UseUnicode),
  // passes it through the error-and-reconnect handler and raises it (or the
  // silent abort). A fatal error closes the connection first.
  [[noreturn]] void ProcessError(const EPgError& error, platform::TObject* component);
  // The error with its texts decoded (UTF-8 when UseUnicode).
  [[nodiscard]] std::unique_ptr<EPgError> ConvertError(const EPgError& error) const;
  // Server bytes as a String: UTF-8 when UseUnicode, else the ANSI page.
  [[nodiscard]] String DecodeText(const AnsiString& bytes) const;
  // Text for the server: UTF-8 when UseUnicode, else the ANSI page, where a
  // character the page cannot carry raises ECodePageError naming `subject`.
  [[nodiscard]] AnsiString EncodeText(const String& text, const String& subject = u"The text") const;

  [[nodiscard]] bool UseUnicode() const { return use_unicode_; }
  // The most bytes one character of the text the server sends may take
  // without UseUnicode (its client encoding); 1 with UseUnicode.
  [[nodiscard]] int MaxCharBytes() const;
  [[nodiscard]] bool EnablePgTimeStamps() const { return enable_pg_time_stamps_; }
  [[nodiscard]] bool IntervalAsString() const { return interval_as_string_; }
  [[nodiscard]] bool EnableGeometrics() const { return enable_geometrics_; }
  [[nodiscard]] bool EnableComposites() const { return enable_composites_; }
  [[nodiscard]] bool IntegerDateTimes() const { return integer_date_times_; }
  [[nodiscard]] const String& Database() const { return database_; }

  TPgNoticeEvent OnNotice;
  TPgSQLNotificationEvent OnNotification;

 private:
  void SetClientEncoding();
  void ReadIntegerDateTimes();
  // Closes the transport after a fatal error; the connection is closed.
  void Abandon();
  // Every change of protocol_ goes through here (BreakExec reads it from
  // another thread).
  void ReplaceProtocol(std::shared_ptr<TPgSQLProtocol> protocol);

  String database_;
  int port_ = 0;
  TProtocolVersion protocol_version_ = pv30;
  int connection_timeout_ = 0;
  TSSLMode ssl_mode_ = smDisable;
  String ssl_ca_cert_, ssl_cert_, ssl_key_, ssl_cipher_list_;
  bool use_unicode_ = false;
  String charset_;
  String schema_;
  String cached_schema_;
  bool enable_pg_time_stamps_ = false;
  bool interval_as_string_ = false;
  bool enable_geometrics_ = false;
  bool enable_composites_ = false;
  std::shared_ptr<TPgSQLProtocol> protocol_;  // shared with AssignConnect targets
  std::mutex protocol_lock_;                  // guards replacing protocol_
  std::unique_ptr<TPgSQLCommand> command_;
  std::unique_ptr<TPgSQLTypes> types_;
  std::unique_ptr<TPgSQLConnection> fetch_connection_;
  std::unique_ptr<TPgSQLConnection> aux_connection_;
  std::unique_ptr<TPgSQLNotificationsHandler> notifications_handler_;
  bool in_transaction_ = false;
  bool integer_date_times_ = false;
  int fetch_con_count_ = 0;
};

class TPgSQLTransaction : public TCRTransaction {
 public:
  void StartTransaction() override;
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;

 private:
  [[nodiscard]] TPgSQLConnection& First() const;
  void Finish(const char16_t* sql);
};

}  // namespace pg
