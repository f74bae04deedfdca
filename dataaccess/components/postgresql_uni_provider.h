// The PostgreSQL provider: the PostgreSQL driver classes, the values it
// forces on every connection and record set, and its option lists.
#pragma once

#include "dataaccess/components/uni_provider.h"
#include "dataaccess/components/uni_sql_formatter.h"

namespace uni {

class TCustomDAConnection;

// The PostgreSQL connect-dialog defaults: the database is "template1".
class TPgConnectDialogService : public TConnectDialogService {
 public:
  [[nodiscard]] String GetDefaultDatabase() const override { return u"template1"; }
};

class TPostgreSQLUniProvider : public TUniProvider {
  PLATFORM_CLASS(TPostgreSQLUniProvider, TUniProvider)

 public:
  explicit TPostgreSQLUniProvider(platform::TComponent* owner) : TUniProvider(owner) {}
  [[nodiscard]] String GetProviderName() const override { return u"PostgreSQL"; }
  [[nodiscard]] bool IsDatabaseSupported() const override { return true; }
  [[nodiscard]] bool IsPortSupported() const override { return true; }

  [[nodiscard]] std::unique_ptr<dataaccess::TCRConnection> CreateConnection() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRCommand> CreateCommand() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRRecordSet> CreateRecordSet() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRMetaData> CreateMetaData() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> CreateParser(const String& text) const override;
  [[nodiscard]] TSQLParserClass GetParserClass() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRAlerter> CreateAlerter() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRLoader> CreateLoader() const override;
  [[nodiscard]] std::unique_ptr<TCRServerEnumerator> CreateServerEnumerator() const override;
  [[nodiscard]] std::unique_ptr<TConnectDialogService> CreateConnectDialogService() const override;
  [[nodiscard]] std::unique_ptr<TUniSqlFormatter> CreateSqlFormatter() const override;
  [[nodiscard]] std::unique_ptr<TDAScriptProcessor> CreateScriptProcessor(TDAScript* script) const override;
  [[nodiscard]] std::unique_ptr<TDADataSetService> CreateDataSetService(TCustomDADataSet* data_set) const override;
  [[nodiscard]] bool IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const override;
  [[nodiscard]] const dataaccess::TDataTypesMap& GetDataTypesMap() const override;
  // Blobs and memos are compressible blobs, a cursor a refcursor value,
  // ftOraBlob a server large object.
  [[nodiscard]] std::type_index GetParamObjectClass(const TDAParam& param) const override;
  [[nodiscard]] dataaccess::TSharedObject* CreateParamObject(const TDAParam& param) const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRConnectionParameters> CreateConnectionParameters() const override;
  [[nodiscard]] dataaccess::TCRConnection* GetPooledConnection(const dataaccess::TCRConnectionParameters& parameters,
                                                               dataaccess::TPoolMessageProc monitor) const override;
  [[nodiscard]] std::unique_ptr<TDADumpProcessor> CreateDumpProcessor(TDADump* dump) const override;
  [[nodiscard]] bool IsConnectionOfClass(const dataaccess::TCRConnection* c) const override;
  [[nodiscard]] bool IsCommandOfClass(const dataaccess::TCRCommand* c) const override;
  [[nodiscard]] bool IsRecordSetOfClass(const dataaccess::TCRRecordSet* rs) const override;

  using TUniProvider::SetObjectProps;
  // Force the values the universal components rely on, then the options.
  void SetObjectProps(dataaccess::TCRConnection& obj, const platform::TStrings& options) override;
  void SetObjectProps(dataaccess::TCRRecordSet& obj, const platform::TStrings& options) override;

  // The socket of the TCP transport under a connected connection (an
  // assertion failure for a closed one); -1 for another transport.
  [[nodiscard]] static int GetSocket(const TCustomDAConnection& connection);

  [[nodiscard]] TOptionsList& GetConnectionOptions() override;
  [[nodiscard]] TOptionsList& GetSQLOptions() override;
  [[nodiscard]] TOptionsList& GetDataSetOptions() override;
  [[nodiscard]] TOptionsList& GetLoaderOptions() override;
};

}  // namespace uni
