// Components over the PostgreSQL driver for the tests against the test
// cluster: a connection naming the driver classes and a query that reads
// every row at open, as the provider will configure them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <cctype>
#include <string>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/core/ustring.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/support/pgtest.h"

namespace pgcomp {

using platform::String;
using platform::Variant;

// Plugs the PostgreSQL driver into the generic connection and dataset components by overriding
// their factory methods, so tests reach the driver without a provider. Settings wait in the
// connection's fields until ConfigureIConnection copies them to a driver object. A test calls
// Configure first, then UseOwnSchema if it creates tables, since that step reconnects under a
// schema private to the test.
class TPgTestConnection : public uni::TCustomDAConnection {
  PLATFORM_CLASS(TPgTestConnection, uni::TCustomDAConnection)

 public:
  explicit TPgTestConnection(platform::TComponent* owner) : TCustomDAConnection(owner) {}
  // Disconnects here, while this class's overrides and fields still exist; in the base destructor
  // virtual calls would no longer reach them.
  ~TPgTestConnection() override { Disconnect(); }

  [[nodiscard]] const String& Database() const { return database_; }
  void SetDatabase(const String& value) { database_ = value; }
  [[nodiscard]] int32_t Port() const { return port_; }
  void SetPort(int32_t value) { port_ = value; }
  // The schema every session of this connection works in (empty: public).
  [[nodiscard]] const String& Schema() const { return schema_; }
  // Unlike the database and port setters, this also updates a driver object that already exists;
  // without one, the stored value waits for ConfigureIConnection.
  void SetSchema(const String& value) {
    schema_ = value;
    if (IConnection() != nullptr) IConnection()->SetProp(dataaccess::prop::Schema, value);
  }
  // The cast is unchecked, so the driver object must already exist.
  [[nodiscard]] int32_t BackendPid() const {
    return static_cast<pg::TPgSQLConnection*>(IConnection())->GetProcessID();
  }

  // A null pointer yields false, because dynamic_cast passes null through.
  [[nodiscard]] bool IsIRecordSetOfClass(const uni::TCRRecordSet* rs) const override {
    return dynamic_cast<const pg::TPgSQLRecordSet*>(rs) != nullptr;
  }
  [[nodiscard]] bool IsICommandOfClass(const uni::TCRCommand* c) const override {
    return dynamic_cast<const pg::TPgSQLCommand*>(c) != nullptr;
  }

 protected:
  std::unique_ptr<uni::TCRConnection> CreateIConnectionObject() override {
    return std::make_unique<pg::TPgSQLConnection>();
  }
  std::unique_ptr<uni::TCRCommand> CreateICommandObject() override { return std::make_unique<pg::TPgSQLCommand>(); }
  std::unique_ptr<uni::TCRRecordSet> CreateIRecordSetObject() override {
    return std::make_unique<pg::TPgSQLRecordSet>();
  }
  std::unique_ptr<dataaccess::TCRMetaData> CreateIMetaDataObject() override {
    return std::make_unique<pg::TPgSQLMetaData>();
  }
  void ConfigureIConnection(uni::TCRConnection& c) override {
    c.SetProp(dataaccess::prop::Database, database_);
    c.SetProp(dataaccess::prop::Port, port_);
    c.SetProp(dataaccess::prop::UseUnicode, true);
    c.SetProp(dataaccess::prop::ConnectionTimeout, 15);
    // An empty schema is not sent at all, which leaves the driver's own default in force.
    if (!schema_.empty()) c.SetProp(dataaccess::prop::Schema, schema_);
  }

 private:
  String database_;
  String schema_;
  int32_t port_ = 5432;
};

class TPgTestQuery : public uni::TCustomDADataSet {
  PLATFORM_CLASS(TPgTestQuery, uni::TCustomDADataSet)

 public:
  explicit TPgTestQuery(platform::TComponent* owner) : TCustomDADataSet(owner) { SetFetchAll(true); }
  ~TPgTestQuery() override { Close(); }
};

void RegisterTestClasses();

// The port arrives as text, and std::stoi throws if it does not start with a number.
inline void Configure(TPgTestConnection& c, const kvdtest::PgServer& pg) {
  c.SetServer(platform::Utf8ToString(pg.host));
  c.SetPort(std::stoi(pg.port));
  c.SetDatabase(platform::Utf8ToString(pg.database));
  c.SetUsername(platform::Utf8ToString(pg.trust_user));
  c.SetLoginPrompt(false);
}

// A schema of its own for the running test (tests run in parallel
// processes against one cluster): made afresh, then used by `c`.
inline void UseOwnSchema(TPgTestConnection& c) {
  // Null when no test is running, so call this only from within a test.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
  // Unquoted SQL names fold to lower case in PostgreSQL, so the property must match:
  // MetaDataTest.ClosingTheConnection gives t_metadatatest_closingtheconnection. The unsigned char
  // cast keeps tolower defined for negative chars.
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const String schema = platform::Utf8ToString(name);
  // Clears whatever an earlier run left behind, including the tables inside.
  c.ExecSQL(u"drop schema if exists " + schema + u" cascade");
  c.ExecSQL(u"create schema " + schema);
  // The schema is set between sessions, so the new one starts in it.
  c.Disconnect();
  c.SetSchema(schema);
  c.Connect();
}

inline std::string Utf8(const String& s) { return platform::StringToUtf8(s); }

}  // namespace pgcomp
