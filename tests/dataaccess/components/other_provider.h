// A second provider for tests of components that follow their connection's
// provider: the PostgreSQL driver under the name "OtherTest", whose metadata
// object also lists the kind "OtherKind".
#pragma once

#include <memory>

#include "dataaccess/components/postgresql_uni_provider.h"
#include "dataaccess/components/uni_provider.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "platform/classes/string_list.h"

namespace uni::test_providers {

class TOtherMetaData : public pg::TPgSQLMetaData {
 protected:
  void InternalGetMetaDataKindsList(platform::TStrings* list) override {
    TPgSQLMetaData::InternalGetMetaDataKindsList(list);
    list->Add(u"OtherKind");
  }
};

class TOtherProvider : public TPostgreSQLUniProvider {
 public:
  using TPostgreSQLUniProvider::TPostgreSQLUniProvider;
  [[nodiscard]] String GetProviderName() const override { return u"OtherTest"; }
  [[nodiscard]] std::unique_ptr<dataaccess::TCRMetaData> CreateMetaData() const override {
    return std::make_unique<TOtherMetaData>();
  }
};

// Registers "OtherTest" for the life of the object.
class OtherProviderRegistration {
 public:
  OtherProviderRegistration() {
    UniProviders().RegisterProviderDesc(u"OtherTest", u"OtherTest", u"", u"", u"");
    UniProviders().RegisterProvider(std::make_unique<TOtherProvider>(nullptr));
  }
  ~OtherProviderRegistration() { UniProviders().UnRegisterProvider(u"OtherTest"); }
  OtherProviderRegistration(const OtherProviderRegistration&) = delete;
  OtherProviderRegistration& operator=(const OtherProviderRegistration&) = delete;
};

}  // namespace uni::test_providers
