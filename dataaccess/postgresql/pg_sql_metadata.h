// TPgSQLMetaData answers metadata requests (tables, columns, procedures and
// their parameters, indexes and their columns, constraints, databases,
// data types, users, sequences, schemas) from the PostgreSQL catalogs,
// through a driver record set; the layouts and the dispatch are the base's.
#pragma once

#include <memory>

#include "dataaccess/common/cr_metadata.h"

namespace platform {
class TStrings;
}

namespace pg {

using platform::String;

class TPgSQLMetaData : public dataaccess::TCRMetaData {
 protected:
  [[nodiscard]] std::unique_ptr<dataaccess::TCRRecordSet> CreateRecordSet() override;
  dataaccess::TData* InternalGetMetaData(const String& metadata_kind, platform::TStrings* restrictions) override;
  void InternalGetMetaDataKindsList(platform::TStrings* list) override;
  void InternalGetRestrictionsList(platform::TStrings* list, const String& metadata_kind) override;
  dataaccess::TData* GetTables(platform::TStrings* restrictions) override;
  dataaccess::TData* GetColumns(platform::TStrings* restrictions) override;
  dataaccess::TData* GetProcedures(platform::TStrings* restrictions) override;
  void CreateProcedureParametersFields() override;
  dataaccess::TData* GetProcedureParameters(platform::TStrings* restrictions) override;
  dataaccess::TData* GetIndexes(platform::TStrings* restrictions) override;
  dataaccess::TData* GetIndexColumns(platform::TStrings* restrictions) override;
  dataaccess::TData* GetConstraints(platform::TStrings* restrictions) override;
  dataaccess::TData* GetDatabases(platform::TStrings* restrictions) override;
  dataaccess::TData* GetDataTypes(platform::TStrings* restrictions) override;
  dataaccess::TData* GetUsers(platform::TStrings* restrictions) override;
  dataaccess::TData* GetSequences(platform::TStrings* restrictions);
  dataaccess::TData* GetSchemas(platform::TStrings* restrictions);

 private:
  // Opens the record set on `sql` and returns it.
  dataaccess::TData* Open(const String& sql);
  // The schema condition: the connection's schema with SCOPE=LOCAL.
  [[nodiscard]] String ScopeSchema(platform::TStrings* restrictions, const String& schema_name);
};

}  // namespace pg
