// Providers: the objects through which the universal components reach one
// database system by name. A provider hands out the driver objects of its
// system and the typed option lists that carry option lines
// ("Prefix.Name=Value") to the driver objects' SetProp. The registry holds
// one row per known system name; a row may carry a live provider.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "dataaccess/common/cr_connection_pool.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/components/sql_clauses.h"
#include "platform/classes/component.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"

namespace platform {
class TObject;
class TStrings;
}  // namespace platform

namespace dataaccess {
class TCRAlerter;
class TDataSetService;
class TDataTypesMap;

class TCRLoader;
class TCRConnection;
class TCRCommand;
class TCRRecordSet;
class TCRMetaData;
class TCRTransaction;
class TSQLParser;
class TSharedObject;
}  // namespace dataaccess

namespace uni {

class TCRServerEnumerator;

using platform::String;
using platform::Variant;

class TUniSqlFormatter;
class TDAScript;
class TDAScriptProcessor;
class TDADump;
class TDADumpProcessor;
class TCustomDADataSet;
class TDADataSetService;
class TDAParam;

// One typed provider option.
class TOption {
 public:
  TOption(String name, Variant default_value, std::vector<std::type_index> classes, dataaccess::TCRPropId index);
  virtual ~TOption() = default;

  [[nodiscard]] const String& OptionName() const { return name_; }
  [[nodiscard]] dataaccess::TCRPropId InternalIndex() const { return index_; }
  [[nodiscard]] Variant GetDefaultValue() const { return default_; }
  // True when `type` is exactly one of the option's classes.
  [[nodiscard]] bool AppliesTo(std::type_index type) const;

  virtual void FillValuesList(std::vector<String>& list) const {}
  [[nodiscard]] virtual String GetAsString(const Variant& value) const;
  [[nodiscard]] virtual Variant GetAsNative(const String& value) const { return value; }
  [[nodiscard]] virtual bool CheckValue(const String& value) const { return true; }
  // Raises "Invalid value: <v> for option <name>" for a text not accepted.
  void Validate(const String& value) const;

 private:
  String name_;
  dataaccess::TCRPropId index_;
  std::vector<std::type_index> classes_;
  Variant default_;
};

class TIntegerOption : public TOption {
 public:
  using TOption::TOption;
  [[nodiscard]] String GetAsString(const Variant& value) const override;
  [[nodiscard]] Variant GetAsNative(const String& value) const override;
  [[nodiscard]] bool CheckValue(const String& value) const override;
};

class TStringOption : public TOption {
 public:
  using TOption::TOption;
};

class TBooleanOption : public TOption {
 public:
  using TOption::TOption;
  void FillValuesList(std::vector<String>& list) const override;
  [[nodiscard]] String GetAsString(const Variant& value) const override;
  [[nodiscard]] Variant GetAsNative(const String& value) const override;
  [[nodiscard]] bool CheckValue(const String& value) const override;
};

// An enumeration given by its value names in ordinal order; `internal`
// names carry a leading "_" that the option neither shows nor accepts.
class TEnumeratorOption : public TOption {
 public:
  TEnumeratorOption(String name, std::vector<String> value_names, bool internal, uint8_t default_value,
                    std::vector<std::type_index> classes, dataaccess::TCRPropId index);
  void FillValuesList(std::vector<String>& list) const override;
  [[nodiscard]] String GetAsString(const Variant& value) const override;
  [[nodiscard]] Variant GetAsNative(const String& value) const override;
  [[nodiscard]] bool CheckValue(const String& value) const override;

 private:
  [[nodiscard]] int Find(const String& value) const;
  std::vector<String> names_;
  bool internal_;
};

using TSetPropFunc = std::function<void(dataaccess::TCRPropId, const Variant&)>;

// The options of one kind of driver object, kept in name order.
class TOptionsList {
 public:
  explicit TOptionsList(String prefix) : prefix_(std::move(prefix)) {}

  void Add(std::unique_ptr<TOption> option);
  [[nodiscard]] TOption* OptionByName(const String& name) const;
  [[nodiscard]] int Count() const { return static_cast<int>(options_.size()); }
  // Writes every option that applies to `dest` (exact class): the value of
  // the first line naming it, else its default.
  void ImportOptions(const platform::TStrings& source, std::type_index dest, const TSetPropFunc& set_prop) const;
  void ExportDefOptions(platform::TStrings& dest) const;
  [[nodiscard]] Variant GetValueByName(const platform::TStrings& source, const String& name) const;

 private:
  [[nodiscard]] bool FindLine(const platform::TStrings& source, const TOption& option, String& value) const;
  String prefix_;
  std::vector<std::unique_ptr<TOption>> options_;
};

// Splits an option line; false when it names no option (no "=").
bool ExtractOption(const String& line, String& prefix, String& name, String& value);

// The defaults a connect dialog working through a provider asks for: connect
// mode 1, no database history, no default database, every field enabled.
// It knows no property identifier.
class TConnectDialogService {
 public:
  virtual ~TConnectDialogService() = default;
  virtual bool SetProp(int prop, const Variant& value);
  virtual bool GetProp(int prop, Variant& value);
  [[nodiscard]] virtual int GetConnectMode() const { return 1; }
  [[nodiscard]] virtual bool UseDatabaseHistory() const { return false; }
  [[nodiscard]] virtual String GetDefaultDatabase() const { return String(); }
  [[nodiscard]] virtual bool UsernameEnabled() const { return true; }
  [[nodiscard]] virtual bool PasswordEnabled() const { return true; }
  [[nodiscard]] virtual bool ServerEnabled() const { return true; }
  [[nodiscard]] virtual bool DatabaseEnabled() const { return true; }
  [[nodiscard]] virtual bool PortEnabled() const { return true; }
};

// The abstract provider. The registry's instance is the one connections
// use; one placed on a stored form has no run-time role.
class TUniProvider : public platform::TComponent {
  PLATFORM_CLASS(TUniProvider, platform::TComponent)

 public:
  explicit TUniProvider(platform::TComponent* owner) : TComponent(owner) {}

  [[nodiscard]] virtual String GetProviderName() const = 0;
  [[nodiscard]] virtual bool IsDatabaseSupported() const { return false; }
  [[nodiscard]] virtual bool IsPortSupported() const { return false; }
  [[nodiscard]] virtual bool IsDataSetNeedTransaction() const { return false; }
  [[nodiscard]] virtual bool IsInOutParamSupported() const { return true; }
  [[nodiscard]] virtual bool IsPoolingSupported() const { return true; }
  [[nodiscard]] virtual bool NeedRecreateProcCall() const { return false; }

  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRConnection> CreateConnection() const = 0;
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRCommand> CreateCommand() const = 0;
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRRecordSet> CreateRecordSet() const = 0;
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRMetaData> CreateMetaData() const = 0;
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TSQLParser> CreateParser(const String& text) const = 0;
  // The dialect's lexer for clause editing and macros; the base answers
  // the generic SQL lexer.
  [[nodiscard]] virtual TSQLParserClass GetParserClass() const { return CreateBaseSQLParser; }
  [[nodiscard]] virtual std::unique_ptr<TUniSqlFormatter> CreateSqlFormatter() const = 0;
  // The event alerter; the base answers one that raises "Event notification
  // is not supported by DBMS or provider" at every operation.
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRAlerter> CreateAlerter() const;
  // The bulk loader; nullptr where the system has none.
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRLoader> CreateLoader() const;
  // The server discovery of the system (the base one lists none) and the
  // connect-dialog defaults.
  [[nodiscard]] virtual std::unique_ptr<TCRServerEnumerator> CreateServerEnumerator() const;
  [[nodiscard]] virtual std::unique_ptr<TConnectDialogService> CreateConnectDialogService() const;
  // The script executor's and the table dump's processors; the base
  // answers the base classes.
  [[nodiscard]] virtual std::unique_ptr<TDAScriptProcessor> CreateScriptProcessor(TDAScript* script) const;
  [[nodiscard]] virtual std::unique_ptr<TDADumpProcessor> CreateDumpProcessor(TDADump* dump) const;
  // The dataset service of the provider's datasets.
  [[nodiscard]] virtual std::unique_ptr<TDADataSetService> CreateDataSetService(TCustomDADataSet* data_set) const;
  [[nodiscard]] virtual bool IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const;
  [[nodiscard]] virtual const dataaccess::TDataTypesMap& GetDataTypesMap() const;
  // The class of the value object the driver takes for a parameter of an
  // object type, and a new one (one reference) for it; other types raise
  // "Unknown data type".
  [[nodiscard]] virtual std::type_index GetParamObjectClass(const TDAParam& param) const;
  [[nodiscard]] virtual dataaccess::TSharedObject* CreateParamObject(const TDAParam& param) const;
  // Pooling: the parameters a pool is keyed by (none: the provider does not
  // pool) and a connected driver connection from the process's pools.
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRConnectionParameters> CreateConnectionParameters() const;
  [[nodiscard]] virtual dataaccess::TCRConnection* GetPooledConnection(
      const dataaccess::TCRConnectionParameters& parameters, dataaccess::TPoolMessageProc monitor) const;
  [[nodiscard]] virtual bool IsConnectionOfClass(const dataaccess::TCRConnection* c) const = 0;
  [[nodiscard]] virtual bool IsCommandOfClass(const dataaccess::TCRCommand* c) const = 0;
  [[nodiscard]] virtual bool IsRecordSetOfClass(const dataaccess::TCRRecordSet* rs) const = 0;

  // Apply option lines to a driver object through its SetProp: the list
  // of the object's kind (a record set also passes the dataset list to its
  // command).
  virtual void SetObjectProps(dataaccess::TCRConnection& obj, const platform::TStrings& options);
  virtual void SetObjectProps(dataaccess::TCRCommand& obj, const platform::TStrings& options);
  virtual void SetObjectProps(dataaccess::TCRRecordSet& obj, const platform::TStrings& options);
  virtual void SetObjectProps(dataaccess::TCRLoader& obj, const platform::TStrings& options);
  virtual void SetObjectProps(dataaccess::TCRAlerter& obj, const platform::TStrings& options);
  virtual void SetObjectProps(TCRServerEnumerator& obj, const platform::TStrings& options);
  virtual void SetObjectProps(TConnectDialogService& obj, const platform::TStrings& options);
  // The connection option lines that belong to the pool's parameters.
  virtual void SetObjectProps(dataaccess::TCRConnectionParameters& obj, const platform::TStrings& options);
  // The dataset option lines that belong to the dataset service.
  virtual void SetObjectProps(dataaccess::TDataSetService& obj, const platform::TStrings& options);
  // The script and dump option lists into their processors.
  virtual void SetObjectProps(TDAScriptProcessor& obj, const platform::TStrings& options);
  virtual void SetObjectProps(TDADumpProcessor& obj, const platform::TStrings& options);

  [[nodiscard]] virtual TOptionsList& GetConnectionOptions() = 0;
  [[nodiscard]] virtual TOptionsList& GetSQLOptions() = 0;
  [[nodiscard]] virtual TOptionsList& GetDataSetOptions() = 0;
  [[nodiscard]] virtual TOptionsList& GetScriptOptions() { return Lazy(script_options_); }
  [[nodiscard]] virtual TOptionsList& GetLoaderOptions() { return Lazy(loader_options_); }
  [[nodiscard]] virtual TOptionsList& GetDumpOptions() { return Lazy(dump_options_); }
  [[nodiscard]] virtual TOptionsList& GetAlerterOptions() { return Lazy(alerter_options_); }

 protected:
  TOptionsList& Lazy(std::unique_ptr<TOptionsList>& list) {
    if (list == nullptr) list = std::make_unique<TOptionsList>(GetProviderName());
    return *list;
  }
  std::unique_ptr<TOptionsList> connection_options_, sql_options_, dataset_options_, script_options_,
      loader_options_, dump_options_, alerter_options_;
};

struct TUniProviderDesc {
  String ProviderName, ProviderShortName, PackageName, AssemblyName, SiblingProduct;
  std::unique_ptr<TUniProvider> Provider;
  [[nodiscard]] String GetProviderUnitName() const { return ProviderShortName + u"UniProvider"; }
  [[nodiscard]] String GetProviderComponentName() const { return u"T" + GetProviderUnitName(); }
};

// The registry of known provider names.
class TUniProviders {
 public:
  TUniProviders();
  void RegisterProvider(std::unique_ptr<TUniProvider> provider);
  void UnRegisterProvider(const String& provider_name);
  // Raises "%s is not a valid provider name" when no row has the name.
  TUniProviderDesc& GetProviderDesc(const String& provider_name);
  // None when no row matches or the row has no provider. Never raises.
  [[nodiscard]] TUniProvider* GetProvider(const String& provider_name);
  void GetProviderNames(platform::TStrings& names);
  void RegisterProviderDesc(const String& name, const String& short_name, const String& package,
                            const String& assembly, const String& sibling);

 private:
  TUniProviderDesc* FindProviderDesc(const String& name);
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TUniProviderDesc>> rows_;
};

// The process's registry, with the PostgreSQL provider registered.
TUniProviders& UniProviders();

// Raises the error of a connection whose provider is missing.
[[noreturn]] void RaiseProviderError(const String& provider_name);

}  // namespace uni
