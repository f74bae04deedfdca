// Provider options, the abstract provider and the provider registry.
#include "dataaccess/components/uni_provider.h"

#include <algorithm>
#include <climits>
#include <typeinfo>

#include "dataaccess/common/cr_alerter.h"
#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/cr_loader.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_dump.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/da_script.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/strings.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"

namespace uni {

using platform::Exception;

namespace {
// A failed integer conversion reads as this value, which is therefore not accepted.
constexpr int kBadInteger = -2147483647;
}  // namespace

// ---- options

TOption::TOption(String name, Variant default_value, std::vector<std::type_index> classes,
                 dataaccess::TCRPropId index)
    : name_(std::move(name)), index_(index), classes_(std::move(classes)), default_(std::move(default_value)) {}

// Base classes do not count: an option meant for a derived driver class must list that class
// itself.
bool TOption::AppliesTo(std::type_index t) const {
  return std::find(classes_.begin(), classes_.end(), t) != classes_.end();
}

String TOption::GetAsString(const Variant& value) const { return value.AsString(); }

void TOption::Validate(const String& value) const {
  if (!CheckValue(value)) throw Exception(u"Invalid value: " + value + u" for option " + name_);
}

String TIntegerOption::GetAsString(const Variant& value) const { return platform::IntToStr(value.AsInt64()); }

// Gives kBadInteger for text that does not convert, so callers run Validate first. Blanks around
// the number are dropped: " 12 " reads as 12.
Variant TIntegerOption::GetAsNative(const String& value) const {
  int n = 0;
  return platform::TryStrToInt(platform::Trim(value), n) ? n : kBadInteger;
}

// The marker value itself is refused even when typed as a valid number, because GetAsNative could
// not tell it from a failure.
bool TIntegerOption::CheckValue(const String& value) const {
  int n = 0;
  return platform::TryStrToInt(platform::Trim(value), n) && n != kBadInteger;
}

void TBooleanOption::FillValuesList(std::vector<String>& list) const {
  list.push_back(u"False");
  list.push_back(u"True");
}

String TBooleanOption::GetAsString(const Variant& value) const { return value.AsBoolean() ? u"True" : u"False"; }

// Any text other than "True" reads as false, misspellings included; CheckValue is what tells
// "False" from a wrong word.
Variant TBooleanOption::GetAsNative(const String& value) const {
  return platform::SameText(platform::Trim(value), u"True");
}

bool TBooleanOption::CheckValue(const String& value) const {
  const String v = platform::Trim(value);
  return platform::SameText(v, u"True") || platform::SameText(v, u"False");
}

// The default is an ordinal, an index into value_names, and not a name.
TEnumeratorOption::TEnumeratorOption(String name, std::vector<String> value_names, bool internal,
                                     uint8_t default_value, std::vector<std::type_index> classes,
                                     dataaccess::TCRPropId index)
    : TOption(std::move(name), Variant(default_value), std::move(classes), index),
      names_(std::move(value_names)),
      internal_(internal) {}

void TEnumeratorOption::FillValuesList(std::vector<String>& list) const {
  for (const String& n : names_) list.push_back(n);
}

// An ordinal outside the list gives an empty string instead of an error.
String TEnumeratorOption::GetAsString(const Variant& value) const {
  const int i = value.AsInteger();
  return i >= 0 && i < static_cast<int>(names_.size()) ? names_[i] : String();
}

// The position in the list is the ordinal, so the order of the names must follow the driver's
// enumeration. Case and surrounding blanks are ignored, and -1 means no match.
int TEnumeratorOption::Find(const String& value) const {
  const String v = platform::Trim(value);
  for (size_t i = 0; i < names_.size(); ++i)
    if (platform::SameText(names_[i], v)) return static_cast<int>(i);
  return -1;
}

// An unknown name falls back to ordinal 0, so it has to be caught by Validate beforehand. The
// result is one byte, the same width as the default, which limits ordinals to 0 through 255.
Variant TEnumeratorOption::GetAsNative(const String& value) const {
  return static_cast<unsigned char>(std::max(Find(value), 0));
}

bool TEnumeratorOption::CheckValue(const String& value) const { return Find(value) >= 0; }

// For "Ab.Cd=x.y" the "=" is at 5 and the first dot at 2, which gives prefix "Ab", name "Cd" (two
// characters from 3) and value "x.y". Nothing is trimmed here, and the outputs stay untouched when
// the result is false.
bool ExtractOption(const String& line, String& prefix, String& name, String& value) {
  const size_t e = line.find(u'=');
  if (e == String::npos) return false;
  size_t d = line.find(u'.');
  // A dot after the "=" belongs to the value: in "Cd=x.y" it must not split the line, so the
  // prefix is empty and the name is "Cd".
  if (d != String::npos && d > e) d = String::npos;
  if (d != String::npos) {
    prefix = line.substr(0, d);
    name = line.substr(d + 1, e - d - 1);
  } else {
    prefix.clear();
    name = line.substr(0, e);
  }
  value = line.substr(e + 1);
  return true;
}

// Inserting at the upper bound keeps the list in name order without regard to case. An option
// whose name is already there goes after the earlier one, so lookups by name still find the first.
void TOptionsList::Add(std::unique_ptr<TOption> option) {
  auto pos = std::upper_bound(options_.begin(), options_.end(), option, [](const auto& a, const auto& b) {
    return platform::CompareText(a->OptionName(), b->OptionName()) < 0;
  });
  options_.insert(pos, std::move(option));
}

// The list keeps ownership of the option it returns; nullptr means the name is unknown.
TOption* TOptionsList::OptionByName(const String& name) const {
  for (const auto& o : options_)
    if (platform::SameText(o->OptionName(), name)) return o.get();
  return nullptr;
}

// A line without a prefix suits every provider, while one with another provider's prefix is passed
// over. With the prefix "Ab", the lines "Zz.Cd=1" and "Cd=2" give "2" for option "Cd". Lines that
// do not match also overwrite value, so it counts only when the result is true.
bool TOptionsList::FindLine(const platform::TStrings& source, const TOption& option, String& value) const {
  String prefix, name;
  for (int i = 0; i < source.Count(); ++i) {
    if (!ExtractOption(source.Strings(i), prefix, name, value)) continue;
    if ((prefix.empty() || platform::SameText(prefix, prefix_)) && platform::SameText(name, option.OptionName()))
      return true;
  }
  return false;
}

// Options without a line are written too, with their default, so importing again after a line was
// removed resets that property. A bad value raises in the middle of the loop: options earlier in
// name order have then already been set.
void TOptionsList::ImportOptions(const platform::TStrings& source, std::type_index dest,
                                 const TSetPropFunc& set_prop) const {
  for (const auto& o : options_) {
    // Skipped before the text is checked, so a bad value for an option of another class raises
    // nothing here.
    if (!o->AppliesTo(dest)) continue;
    String text;
    Variant value;
    if (FindLine(source, *o, text)) {
      o->Validate(text);
      value = o->GetAsNative(text);
    } else {
      value = o->GetDefaultValue();
    }
    set_prop(o->InternalIndex(), value);
  }
}

// The lines have the form FindLine reads back, and the list covers the options of every class.
void TOptionsList::ExportDefOptions(platform::TStrings& dest) const {
  for (const auto& o : options_)
    dest.Add(prefix_ + u"." + o->OptionName() + u"=" + o->GetAsString(o->GetDefaultValue()));
}

// An unknown option gives an empty Variant, which differs from a known one without a line, where
// the default comes back. Bad text raises as in ImportOptions, but the option's classes play no
// part.
Variant TOptionsList::GetValueByName(const platform::TStrings& source, const String& name) const {
  TOption* o = OptionByName(name);
  if (o == nullptr) return {};
  String text;
  if (!FindLine(source, *o, text)) return o->GetDefaultValue();
  o->Validate(text);
  return o->GetAsNative(text);
}

// ---- provider

PLATFORM_CLASS_INFO(TUniProvider) {}

// The typeid of the reference is that of the object's run-time class, and this selects the
// options. A provider's connection class must therefore be named in the options meant for it. The
// other overloads work alike with their own lists.
void TUniProvider::SetObjectProps(dataaccess::TCRConnection& obj, const platform::TStrings& options) {
  GetConnectionOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(dataaccess::TCRCommand& obj, const platform::TStrings& options) {
  GetSQLOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(dataaccess::TCRRecordSet& obj, const platform::TStrings& options) {
  GetDataSetOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
  // The dataset list is applied a second time with the command's class, so one list can hold
  // options for both objects. The record set must already have its command at this point.
  dataaccess::TCRCommand& c = *obj.GetCommand();
  GetDataSetOptions().ImportOptions(options, typeid(c), [&c](auto p, const Variant& v) { c.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(dataaccess::TCRLoader& obj, const platform::TStrings& options) {
  GetLoaderOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(dataaccess::TCRAlerter& obj, const platform::TStrings& options) {
  GetAlerterOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

// Server discovery has no list of its own: it shares the connection options, and the class filter
// picks out those that name the enumerator's class.
void TUniProvider::SetObjectProps(TCRServerEnumerator& obj, const platform::TStrings& options) {
  GetConnectionOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TConnectDialogService& obj, const platform::TStrings& options) {
  GetConnectionOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

std::unique_ptr<TCRServerEnumerator> TUniProvider::CreateServerEnumerator() const {
  return std::make_unique<TCRServerEnumerator>();
}

std::unique_ptr<TConnectDialogService> TUniProvider::CreateConnectDialogService() const {
  return std::make_unique<TConnectDialogService>();
}

// SetObjectProps gets here if a connection option lists this base class, so options for the dialog
// must name a derived service that overrides SetProp.
bool TConnectDialogService::SetProp(int prop, const Variant&) {
  platform::AssertFailed("UniProvider", __LINE__, platform::IntToStr(prop));
}

bool TConnectDialogService::GetProp(int prop, Variant&) {
  platform::AssertFailed("UniProvider", __LINE__, platform::IntToStr(prop));
}

// ---- registry

TUniProviders::TUniProviders() {
  // The sibling-product column is not used by this system and left empty.
  struct Row {
    // The short name must be usable inside an identifier, since unit and component names are built
    // from it: "SQL Server" has the short name "SQLServer", which gives TSQLServerUniProvider.
    const char16_t *name, *short_name, *package, *sibling;
  };
  // These rows only make the names known. Their Provider stays null until RegisterProvider fills
  // it, and until then GetProvider returns nullptr for them.
  static constexpr Row kRows[] = {
      {u"Access", u"Access", u"accessprovider", u""},  {u"Advantage", u"Advantage", u"adsprovider", u""},
      {u"ASE", u"ASE", u"aseprovider", u""},        {u"DB2", u"DB2", u"db2provider", u""},
      {u"InterBase", u"InterBase", u"ibprovider", u""}, {u"MySQL", u"MySQL", u"myprovider", u""},
      {u"ODBC", u"ODBC", u"odbcprovider", u""},          {u"Oracle", u"Oracle", u"oraprovider", u""},
      {u"PostgreSQL", u"PostgreSQL", u"pgprovider", u""},
      {u"SQL Server", u"SQLServer", u"msprovider", u""}, {u"SQLite", u"SQLite", u"liteprovider", u""},
  };
  for (const Row& r : kRows)
    RegisterProviderDesc(r.name, r.short_name, r.package, String(u"Norvane.Merovex.") + r.short_name, r.sibling);
}

// Takes the lock itself although some callers already hold it, which is why the mutex is
// recursive. The returned pointer stays valid when rows_ grows, because the vector holds pointers
// to the rows and no method removes a row.
TUniProviderDesc* TUniProviders::FindProviderDesc(const String& name) {
  std::lock_guard guard(lock_);
  for (auto& r : rows_)
    if (platform::CompareText(r->ProviderName, name) == 0) return r.get();
  return nullptr;
}

void TUniProviders::RegisterProviderDesc(const String& name, const String& short_name, const String& package,
                                         const String& assembly, const String& sibling) {
  std::lock_guard guard(lock_);
  // A second description under the same name, in any case, is silently ignored and the first row
  // stays. The check and the insertion share one lock, so two threads cannot both add the name.
  if (FindProviderDesc(name) != nullptr) return;
  auto row = std::make_unique<TUniProviderDesc>();
  row->ProviderName = name;
  row->ProviderShortName = short_name;
  row->PackageName = package;
  row->AssemblyName = assembly;
  row->SiblingProduct = sibling;
  rows_.push_back(std::move(row));
}

TUniProviderDesc& TUniProviders::GetProviderDesc(const String& provider_name) {
  TUniProviderDesc* d = FindProviderDesc(provider_name);
  if (d == nullptr) throw Exception(platform::Format(u"%s is not a valid provider name", {provider_name}));
  return *d;
}

// The registry becomes the owner and destroys a provider registered earlier under the name. The
// name must already have a row, otherwise GetProviderDesc raises and the new provider is destroyed
// with the argument.
void TUniProviders::RegisterProvider(std::unique_ptr<TUniProvider> provider) {
  std::lock_guard guard(lock_);
  // std::move is only a cast, so the provider can still be asked for its name before the
  // assignment takes it over.
  GetProviderDesc(provider->GetProviderName()).Provider = std::move(provider);
}

// Destroys the provider but keeps its row, so the name stays valid and can be registered again.
// Pointers obtained from GetProvider must not be used afterwards.
void TUniProviders::UnRegisterProvider(const String& provider_name) {
  std::lock_guard guard(lock_);
  GetProviderDesc(provider_name).Provider.reset();
}

TUniProvider* TUniProviders::GetProvider(const String& provider_name) {
  TUniProviderDesc* d = FindProviderDesc(provider_name);
  return d != nullptr ? d->Provider.get() : nullptr;
}

// Lists only systems with a live provider, in row order, after emptying the caller's list.
void TUniProviders::GetProviderNames(platform::TStrings& names) {
  std::lock_guard guard(lock_);
  names.Clear();
  for (auto& r : rows_)
    if (r->Provider != nullptr) names.Add(r->ProviderName);
}

// Three cases get different errors: an empty name, a name without a row (raised by
// GetProviderDesc), and a known name whose provider was not registered.
void RaiseProviderError(const String& provider_name) {
  if (provider_name.empty()) platform::DatabaseError(u"Provider is not defined");
  TUniProviderDesc& d = UniProviders().GetProviderDesc(provider_name);
  throw Exception(platform::Format(
      u"%s provider is not registered. You should add the %s unit to the uses clause of any unit in your project "
      u"or place the %s component on the form.",
      {d.ProviderName, d.GetProviderUnitName(), d.GetProviderComponentName()}));
}

std::unique_ptr<TDADataSetService> TUniProvider::CreateDataSetService(TCustomDADataSet* data_set) const {
  return std::make_unique<TDADataSetService>(data_set);
}

// The class must match exactly, so a provider that creates a derived service has to override this
// together with CreateDataSetService.
bool TUniProvider::IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const {
  return service != nullptr && typeid(*service) == typeid(TDADataSetService);
}

std::unique_ptr<dataaccess::TCRConnectionParameters> TUniProvider::CreateConnectionParameters() const {
  return nullptr;
}

dataaccess::TCRConnection* TUniProvider::GetPooledConnection(const dataaccess::TCRConnectionParameters&,
                                                             dataaccess::TPoolMessageProc) const {
  return nullptr;
}

void TUniProvider::SetObjectProps(dataaccess::TCRConnectionParameters& obj, const platform::TStrings& options) {
  GetConnectionOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

// One default-constructed map serves every provider that does not override this, and the reference
// stays good until the process ends.
const dataaccess::TDataTypesMap& TUniProvider::GetDataTypesMap() const {
  static const dataaccess::TDataTypesMap map;
  return map;
}

// Must name the class CreateParamObject builds for the same type, since TUniParam compares the
// two. Cursor types raise here, so a provider with cursor parameters overrides both methods.
std::type_index TUniProvider::GetParamObjectClass(const TDAParam& param) const {
  switch (param.DataType()) {
    case platform::ftBlob: return typeid(dataaccess::TCompressedBlob);
    case platform::ftMemo:
    case platform::ftWideMemo: return typeid(dataaccess::TBlob);
    default: throw platform::Exception(u"Unknown data type");
  }
}

// The caller takes over the new object's reference. ftMemo and ftWideMemo use the same class and
// differ only in the constructor flag.
dataaccess::TSharedObject* TUniProvider::CreateParamObject(const TDAParam& param) const {
  switch (param.DataType()) {
    case platform::ftBlob: return new dataaccess::TCompressedBlob();
    case platform::ftMemo: return new dataaccess::TBlob();
    case platform::ftWideMemo: return new dataaccess::TBlob(true);
    default: throw platform::Exception(u"Unknown data type");
  }
}

void TUniProvider::SetObjectProps(dataaccess::TDataSetService& obj, const platform::TStrings& options) {
  GetDataSetOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TDAScriptProcessor& obj, const platform::TStrings& options) {
  GetScriptOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

void TUniProvider::SetObjectProps(TDADumpProcessor& obj, const platform::TStrings& options) {
  GetDumpOptions().ImportOptions(options, typeid(obj), [&obj](auto p, const Variant& v) { obj.SetProp(p, v); });
}

// Callers get an object even where events are not supported, so the error comes when the alerter
// is used and not when it is created.
std::unique_ptr<dataaccess::TCRAlerter> TUniProvider::CreateAlerter() const {
  return std::make_unique<dataaccess::TCRDummyAlerter>();
}

std::unique_ptr<dataaccess::TCRLoader> TUniProvider::CreateLoader() const { return nullptr; }

std::unique_ptr<TDAScriptProcessor> TUniProvider::CreateScriptProcessor(TDAScript* script) const {
  return std::make_unique<TDAScriptProcessor>(script);
}

std::unique_ptr<TDADumpProcessor> TUniProvider::CreateDumpProcessor(TDADump* dump) const {
  return std::make_unique<TDADumpProcessor>(dump);
}

}  // namespace uni
