// The connection pool of the PostgreSQL driver: parameters that add the
// PostgreSQL settings to the pool key, a pool that creates and connects
// TPgSQLConnection objects, and the process-wide manager.
#pragma once

#include <cstdint>
#include <memory>

#include "dataaccess/common/cr_connection_pool.h"

namespace pg {

using platform::String;
using platform::Variant;

class TPgConnectionParameters : public dataaccess::TCRConnectionParameters {
 public:
  // "...Port=%d\rDatabase=%s\r".
  [[nodiscard]] String ConnectionInfoAsString() const override;
  // The base's comparison, then the PostgreSQL settings; the database name
  // and the schema compare exactly (the server's names are case-sensitive).
  [[nodiscard]] bool Equals(const dataaccess::TCRConnectionParameters* other) const override;
  bool SetProp(dataaccess::TCRPropId prop, const Variant& value) override;

  String Database;
  int32_t Port = 0;
  uint8_t ProtocolVersion = 1;  // TProtocolVersion
  String Charset;
  bool UseUnicode = false;
  String Schema;
  int32_t ConnectionTimeout = 0;
  uint8_t SSL_Mode = 0;  // TSSLMode
  String SSL_CACert, SSL_Cert, SSL_Key, SSL_CipherList;

 protected:
  [[nodiscard]] std::unique_ptr<dataaccess::TCRConnectionParameters> CreateSame() const override;
  void AssignTo(platform::TPersistent* dest) override;
};

class TPgLocalConnectionPool : public dataaccess::TCRLocalConnectionPool {
 public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;

 protected:
  [[nodiscard]] std::unique_ptr<dataaccess::TCRConnection> CreateNewConnection() override;
};

class TPgConnectionPoolManager : public dataaccess::TCRConnectionPoolManager {
 public:
  // A connection from the process's manager (made on first use; a manager
  // that exists keeps the monitor it was made with).
  [[nodiscard]] static dataaccess::TCRConnection* Get(
      const dataaccess::TCRConnectionParameters& connection_parameters, dataaccess::TPoolMessageProc sql_monitor_class);
  // Clears the pools of the process's manager, when there is one.
  static void Clear();
  // Frees the process's manager (its thread is stopped and its pools freed);
  // called at shut-down rather than left to static destruction.
  static void Free();

  dataaccess::TCRConnection* GetConnection(const dataaccess::TCRConnectionParameters& connection_parameters,
                                           dataaccess::TPoolMessageProc sql_monitor_class) override;

 protected:
  [[nodiscard]] std::unique_ptr<dataaccess::TCRConnectionPool> CreateConnectionPool(
      const dataaccess::TCRConnectionParameters& connection_parameters) override;
};

}  // namespace pg
