// The PostgreSQL provider and its option tables.
#include "dataaccess/components/postgresql_uni_provider.h"

#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/pg_dataset_service.h"
#include "dataaccess/components/pg_script_processor.h"
#include "dataaccess/postgresql/cr_vio_tcp.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "dataaccess/postgresql/pg_sql_net.h"
#include "dataaccess/postgresql/pg_notifications.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "platform/classes/class_describer.h"
#include "platform/core/exception.h"
#include "platform/core/sysexcept.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"

namespace uni {

namespace prop = dataaccess::prop;
using std::type_index;

// Supplies the PostgreSQL side of the universal components: factories for driver objects, class
// tests that recognise them, and option lists that map public option names to driver properties.
// Callers reach the provider through the registry at the end, create objects here and pass them to
// SetObjectProps, which sets fixed values before handing over to the base class. Each option list
// is built on first request and kept in the provider, and its entries name the driver classes they
// apply to, so a list and the factories must agree on those classes.
PLATFORM_CLASS_INFO(TPostgreSQLUniProvider) {}

namespace {

// Builds a concrete option and returns it as a pointer to the base type, the form in which the
// lists take ownership.
template <class O, class... Args>
std::unique_ptr<TOption> Opt(Args&&... args) {
  return std::make_unique<O>(std::forward<Args>(args)...);
}

}  // namespace

std::unique_ptr<dataaccess::TCRConnection> TPostgreSQLUniProvider::CreateConnection() const {
  return std::make_unique<pg::TPgSQLConnection>();
}
std::unique_ptr<dataaccess::TCRCommand> TPostgreSQLUniProvider::CreateCommand() const {
  return std::make_unique<pg::TPgSQLCommand>();
}
std::unique_ptr<dataaccess::TCRRecordSet> TPostgreSQLUniProvider::CreateRecordSet() const {
  return std::make_unique<pg::TPgSQLRecordSet>();
}
std::unique_ptr<dataaccess::TCRMetaData> TPostgreSQLUniProvider::CreateMetaData() const {
  return std::make_unique<pg::TPgSQLMetaData>();
}
// Uses the same function that GetParserClass hands out, so a parser made directly and one made
// later through the class value behave alike.
std::unique_ptr<dataaccess::TSQLParser> TPostgreSQLUniProvider::CreateParser(const String& text) const {
  return pg::NewPgParser(text);
}

TSQLParserClass TPostgreSQLUniProvider::GetParserClass() const { return pg::NewPgParser; }

std::unique_ptr<dataaccess::TCRAlerter> TPostgreSQLUniProvider::CreateAlerter() const {
  return std::make_unique<pg::TPgSQLAlerter>();
}

std::unique_ptr<dataaccess::TCRLoader> TPostgreSQLUniProvider::CreateLoader() const {
  return std::make_unique<pg::TPgSQLLoader>();
}

std::unique_ptr<TCRServerEnumerator> TPostgreSQLUniProvider::CreateServerEnumerator() const {
  return std::make_unique<TPgServerEnumerator>();
}

std::unique_ptr<TConnectDialogService> TPostgreSQLUniProvider::CreateConnectDialogService() const {
  return std::make_unique<TPgConnectDialogService>();
}
std::unique_ptr<TUniSqlFormatter> TPostgreSQLUniProvider::CreateSqlFormatter() const {
  return std::make_unique<TPgSqlFormatter>();
}
// The service is tied to the data set given here, so each data set needs its own.
std::unique_ptr<TDADataSetService> TPostgreSQLUniProvider::CreateDataSetService(TCustomDADataSet* data_set) const {
  return std::make_unique<TCustomPgDataSetService>(data_set);
}
// Compares the exact type, so a class derived from the service does not match, unlike the
// dynamic_cast tests further down. Null is ruled out first because typeid on a dereferenced null
// pointer throws.
bool TPostgreSQLUniProvider::IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const {
  return service != nullptr && typeid(*service) == typeid(TCustomPgDataSetService);
}
std::unique_ptr<dataaccess::TCRConnectionParameters> TPostgreSQLUniProvider::CreateConnectionParameters() const {
  return std::make_unique<pg::TPgConnectionParameters>();
}
// Unlike CreateConnection, this returns a raw pointer obtained from the pool manager, so the
// result must not be wrapped in an owning smart pointer as a new connection would be.
dataaccess::TCRConnection* TPostgreSQLUniProvider::GetPooledConnection(
    const dataaccess::TCRConnectionParameters& parameters, dataaccess::TPoolMessageProc monitor) const {
  return pg::TPgConnectionPoolManager::Get(parameters, monitor);
}
const dataaccess::TDataTypesMap& TPostgreSQLUniProvider::GetDataTypesMap() const {
  // One map serves every provider instance. It is built on the first call, and the language makes
  // that first construction thread-safe.
  static const TCustomPgDataTypesMap map;
  return map;
}

// Must list the same data types as CreateParamObject, so that the class announced for a parameter
// is the class of the object later made for it. A type without an object form, such as an integer,
// throws in both.
std::type_index TPostgreSQLUniProvider::GetParamObjectClass(const TDAParam& param) const {
  switch (param.DataType()) {
    case platform::ftBlob:
    case platform::ftMemo:
    case platform::ftWideMemo: return typeid(dataaccess::TCompressedBlob);
    case platform::ftCursor: return typeid(pg::TPgRefCursor);
    case platform::ftOraBlob: return typeid(pg::TPgSQLLargeObject);
    default: throw platform::Exception(u"Unknown data type");
  }
}

// Returns a newly allocated object through a raw pointer, and nothing here keeps a reference to
// it, so the caller has to take charge of its lifetime.
dataaccess::TSharedObject* TPostgreSQLUniProvider::CreateParamObject(const TDAParam& param) const {
  switch (param.DataType()) {
    case platform::ftBlob:
    case platform::ftMemo: return new dataaccess::TCompressedBlob();
    // Same class as for the other memo and blob types, so GetParamObjectClass needs no separate
    // case; only the constructor flag sets wide text apart.
    case platform::ftWideMemo: return new dataaccess::TCompressedBlob(true);
    case platform::ftCursor: return new pg::TPgRefCursor();
    // No connection is at hand when a parameter object is made, so the large object starts with a
    // null argument.
    case platform::ftOraBlob: return new pg::TPgSQLLargeObject(nullptr);
    default: throw platform::Exception(u"Unknown data type");
  }
}
// The processor made here brings the PostgreSQL lexer, without which a semicolon inside a
// dollar-quoted function body could be taken for the end of a statement.
std::unique_ptr<TDAScriptProcessor> TPostgreSQLUniProvider::CreateScriptProcessor(TDAScript* script) const {
  return std::make_unique<TPgScriptProcessor>(script);
}
std::unique_ptr<TDADumpProcessor> TPostgreSQLUniProvider::CreateDumpProcessor(TDADump* dump) const {
  return std::make_unique<TCustomPgDumpProcessor>(dump);
}
// This test and the two after it accept derived classes and return false for null, since
// dynamic_cast yields null in that case.
bool TPostgreSQLUniProvider::IsConnectionOfClass(const dataaccess::TCRConnection* c) const {
  return dynamic_cast<const pg::TPgSQLConnection*>(c) != nullptr;
}
bool TPostgreSQLUniProvider::IsCommandOfClass(const dataaccess::TCRCommand* c) const {
  return dynamic_cast<const pg::TPgSQLCommand*>(c) != nullptr;
}
bool TPostgreSQLUniProvider::IsRecordSetOfClass(const dataaccess::TCRRecordSet* rs) const {
  return dynamic_cast<const pg::TPgSQLRecordSet*>(rs) != nullptr;
}

void TPostgreSQLUniProvider::SetObjectProps(dataaccess::TCRConnection& obj, const platform::TStrings& options) {
  // The fixed values go in before the base class handles the options. None of these four
  // properties has an entry in GetConnectionOptions, so users cannot change them through that
  // list. An object of another class skips this block and gets only the base handling.
  if (dynamic_cast<pg::TPgSQLConnection*>(&obj) != nullptr) {
    obj.SetProp(prop::EnablePgTimeStamps, false);
    obj.SetProp(prop::EnableGeometrics, false);
    obj.SetProp(prop::EnableComposites, false);
    obj.SetProp(prop::IntervalAsString, true);
  }
  TUniProvider::SetObjectProps(obj, options);
}

void TPostgreSQLUniProvider::SetObjectProps(dataaccess::TCRRecordSet& obj, const platform::TStrings& options) {
  // Follows the same order as for connections: the fixed value first, then the options.
  // GetDataSetOptions has no entry for this property either.
  if (dynamic_cast<pg::TPgSQLRecordSet*>(&obj) != nullptr) obj.SetProp(prop::EnableEmptyStrings, true);
  TUniProvider::SetObjectProps(obj, options);
}

int TPostgreSQLUniProvider::GetSocket(const TCustomDAConnection& connection) {
  auto* pg_connection = dynamic_cast<pg::TPgSQLConnection*>(connection.IConnection());
  // The order of the tests matters: the driver connection is called only after the cast is known
  // to have succeeded. Both the component and the driver connection must report being connected,
  // because the transport is read right after.
  if (!connection.Connected() || pg_connection == nullptr || !pg_connection->GetConnected())
    platform::AssertFailed("PostgreSQLUniProvider", __LINE__);
  // Only the plain TCP transport exposes a socket here; with any other kind the cast gives null
  // and the result is -1.
  auto* tcp = dynamic_cast<pg::TCRVioTcp*>(pg_connection->GetProtocol().Net().Vio());
  return tcp != nullptr ? tcp->GetSocket() : -1;
}

TOptionsList& TPostgreSQLUniProvider::GetConnectionOptions() {
  // The list is filled only while the pointer is null, so later calls return the same object and
  // its entries are not added twice. There is no lock around this test.
  if (connection_options_ == nullptr) {
    auto& l = Lazy(connection_options_);
    // Both classes are named so that one option reaches a live connection as well as the
    // parameters object that GetPooledConnection takes. Dropping the second would leave pooled
    // connections without these settings.
    const std::vector<type_index> cls{type_index(typeid(pg::TPgSQLConnection)),
                                      type_index(typeid(pg::TPgConnectionParameters))};
    l.Add(Opt<TStringOption>(u"Charset", String(), cls, prop::Charset));
    l.Add(Opt<TIntegerOption>(u"ConnectionTimeout", 15, cls, prop::ConnectionTimeout));
    // The default is a position in the name list counted from 0, so 1 selects pv30. Reordering the
    // names would silently change the default.
    l.Add(std::make_unique<TEnumeratorOption>(u"ProtocolVersion", std::vector<String>{u"pv20", u"pv30"}, false,
                                              uint8_t{1}, cls, prop::ProtocolVersion));
    l.Add(Opt<TStringOption>(u"Schema", String(), cls, prop::Schema));
    l.Add(Opt<TBooleanOption>(u"UseUnicode", false, cls, prop::UseUnicode));
    // Position 0 is smDisable, so a connection is not encrypted unless the option is set.
    l.Add(std::make_unique<TEnumeratorOption>(
        u"SSLMode", std::vector<String>{u"smDisable", u"smRequire", u"smPrefer", u"smAllow"}, false, uint8_t{0}, cls,
        prop::SSLMode));
    l.Add(Opt<TStringOption>(u"SSLCACert", String(), cls, prop::SSLCACert));
    l.Add(Opt<TStringOption>(u"SSLCert", String(), cls, prop::SSLCert));
    l.Add(Opt<TStringOption>(u"SSLKey", String(), cls, prop::SSLKey));
    l.Add(Opt<TStringOption>(u"SSLCipherList", String(), cls, prop::SSLCipherList));
  }
  return *connection_options_;
}

TOptionsList& TPostgreSQLUniProvider::GetSQLOptions() {
  if (sql_options_ == nullptr) {
    auto& l = Lazy(sql_options_);
    // These entries apply to commands only. The same three names appear again in GetDataSetOptions
    // for record sets, so a new default usually has to be changed in both lists.
    const std::vector<type_index> cls{type_index(typeid(pg::TPgSQLCommand))};
    l.Add(Opt<TIntegerOption>(u"CommandTimeout", 0, cls, prop::CommandTimeout));
    l.Add(Opt<TBooleanOption>(u"UnpreparedExecute", false, cls, prop::UnpreparedExecute));
    l.Add(Opt<TBooleanOption>(u"UseParamTypes", false, cls, prop::UseParamTypes));
  }
  return *sql_options_;
}

TOptionsList& TPostgreSQLUniProvider::GetDataSetOptions() {
  if (dataset_options_ == nullptr) {
    auto& l = Lazy(dataset_options_);
    // The data set options are split between two targets: entries using this list go to the record
    // set, those further down to the data set service.
    const std::vector<type_index> rs{type_index(typeid(pg::TPgSQLRecordSet))};
    l.Add(Opt<TBooleanOption>(u"CacheBlobs", true, rs, prop::CacheBlobs));
    l.Add(Opt<TIntegerOption>(u"CommandTimeout", 0, rs, prop::CommandTimeout));
    l.Add(Opt<TBooleanOption>(u"DeferredBlobRead", false, rs, prop::DeferredBlobRead));
    // This default and the one for OIDAsInt apply to ordinary data sets. The dump processor's
    // CreateQuery sets the opposite of both on its own queries.
    l.Add(Opt<TBooleanOption>(u"ExtendedFieldsInfo", true, rs, prop::ExtendedFieldsInfo));
    l.Add(Opt<TBooleanOption>(u"FetchAll", true, rs, prop::FetchAll));
    l.Add(Opt<TBooleanOption>(u"OIDAsInt", false, rs, prop::OIDAsInt));
    l.Add(Opt<TBooleanOption>(u"UnknownAsString", false, rs, prop::UnknownAsString));
    l.Add(Opt<TBooleanOption>(u"UnpreparedExecute", false, rs, prop::UnpreparedExecute));
    l.Add(Opt<TBooleanOption>(u"UseParamTypes", false, rs, prop::UseParamTypes));
    l.Add(Opt<TBooleanOption>(u"CursorWithHold", false, rs, prop::CursorWithHold));
    // Automatic blob deletion and key sequences are handled by the service rather than the record
    // set, so these entries carry its class.
    const std::vector<type_index> service{type_index(typeid(TCustomPgDataSetService))};
    l.Add(Opt<TBooleanOption>(u"AutoDeleteBlob", true, service, prop::AutoDeleteBlob));
    l.Add(Opt<TStringOption>(u"KeySequence", String(), service, prop::KeySequence));
    // Position 1 makes smPost the default, counted from 0 as in the connection list.
    l.Add(std::make_unique<TEnumeratorOption>(u"SequenceMode", std::vector<String>{u"smInsert", u"smPost"}, false,
                                              uint8_t{1}, service, prop::SequenceMode));
  }
  return *dataset_options_;
}

TOptionsList& TPostgreSQLUniProvider::GetLoaderOptions() {
  if (loader_options_ == nullptr) {
    auto& l = Lazy(loader_options_);
    // Entries here apply to the loader class that CreateLoader makes; with another class they
    // would no longer match it.
    const std::vector<type_index> cls{type_index(typeid(pg::TPgSQLLoader))};
    l.Add(Opt<TBooleanOption>(u"TextMode", false, cls, prop::TextMode));
    l.Add(Opt<TIntegerOption>(u"BufferSize", 8192, cls, prop::BufferSize));
  }
  return *loader_options_;
}

TUniProviders& UniProviders() {
  // The first call creates the registry and registers the provider in one initialiser, so no
  // caller can see it empty, and concurrent first calls wait for each other. As it is never
  // destroyed, destructors of other static objects can still use it.
  static TUniProviders* registry = [] {
    auto* r = new TUniProviders();  // lives to the end of the process, as the unit-wide registry did
    // The provider gets no owner component, because the registry takes it over through the unique
    // pointer.
    r->RegisterProvider(std::make_unique<TPostgreSQLUniProvider>(nullptr));
    return r;
  }();
  return *registry;
}

}  // namespace uni
