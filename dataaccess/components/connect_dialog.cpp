// The connect dialog's non-visual part, its registry memory and the
// PostgreSQL server enumerator.
#include "dataaccess/components/connect_dialog.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>

#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/da_connection.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/registry.h"
#include "platform/classes/string_list.h"
#include "platform/classes/system_services.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"

namespace uni {

using namespace platform;

// Shows the dialog for Execute and returns whether the user connected. While it is null, Execute
// returns false and puts the connection's login fields back.
TConnectDialogHook ConnectDialogHook = nullptr;

namespace {

const char16_t kNotLinked[] = u"function is not linked";
const char16_t kUnknownStatus[] = u"Unknown service status $%X (%d)";
// The maker's name in GetKeyPath and the one it used before.
const char16_t kMakerName[] = u"Quavelsoft";
// Used only for reading: OpenReadOnlyWithFallback tries it when the key under the present name
// cannot be opened.
const char16_t kFormerMakerName[] = u"Quavel Labs";
// Titles of an application running inside the development environment.
constexpr const char16_t* kEnvironmentTitles[] = {u"Quavel Studio", u"Quavel Builder"};

// The process's title hook names the application's registry key.
String ApplicationTitle() { return dataaccess::GetApplicationTitle(); }

// Compares only the start of the title and ignores case, so a title with more text after the
// environment's name still counts.
bool InsideEnvironment() {
  const String title = ApplicationTitle();
  return std::any_of(std::begin(kEnvironmentTitles), std::end(kEnvironmentTitles), [&](const char16_t* env) {
    const String e = env;
    return title.size() >= e.size() && SameText(title.substr(0, e.size()), e);
  });
}

// The texts of each label set, in TLabelSet order (lsCustom has none): the
// dialog's six, then those of provider dialogs (database, port, protocol,
// provider, data source), which the Polish and Spanish sets lack.
constexpr const char16_t* kLabels[][kLabelCount] = {
    {u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u""},
    {u"Connect", u"User Name", u"Password", u"Server", u"Connect", u"Cancel", u"Database", u"Port", u"Protocol",
     u"Provider", u"Data source"},
    {u"Ouverture de session", u"Nom utilisateur", u"Mot de passe", u"Serveur", u"Ok", u"Annuler",
     u"Base de données", u"Port", u"Protocole", u"Fournisseur", u"Source de données"},
    {u"Anmeldung", u"Benutzername", u"Kennwort", u"Host-Zeichenfolge", u"Ok", u"Abbrechen", u"Datenbank", u"Port",
     u"Protokoll", u"Anbieter", u"Datenquelle"},
    {u"Connessione", u"Nome Utente", u"Parola d'ordine", u"Stringa Conn.Host", u"Ok", u"Elimina", u"Database",
     u"Porta", u"Protocollo", u"Provider", u"Origine dati"},
    {u"Rejestracja", u"Uiytkowhik", u"Hasio", u"Opis hosta", u"Ok", u"Anuluj", u"", u"", u"", u"", u""},
    {u"Iniciar Sessão", u"Nome do Usuário", u"Senha", u"Servidor", u"Ok", u"Cancelar", u"Banco de dados", u"Porta",
     u"Protocolo", u"Provedor", u"Fonte de dados"},
    {u"Соединение", u"Имя", u"Пароль", u"Сервер", u"Соединить", u"Отмена", u"База данных", u"Порт", u"Протокол",
     u"Провайдер", u"Источник данных"},
    {u"Conectar", u"Usuario", u"Clave", u"Cadena Conexiyn", u"Ok", u"Cancelar", u"", u"", u"", u"", u""},
};

// Drops empty names and names that differ from an earlier one only in case; the first spelling
// stays.
void AddUnique(std::vector<String>& list, const String& s) {
  if (s.empty()) return;
  for (const String& x : list) {
    if (SameText(x, s)) return;
  }
  list.push_back(s);
}

// Server lists are sorted ignoring case.
void SortServers(std::vector<String>& list) {
  std::stable_sort(list.begin(), list.end(), [](const String& a, const String& b) { return CompareText(a, b) < 0; });
}

// The hosts named by "host=" lines of a PostgreSQL service file.
void ReadServiceFile(const std::string& path, std::vector<String>& hosts) {
  // A file that cannot be opened yields no lines, so the caller may pass paths that do not exist.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // Spaces and tabs are removed, so "host = db1" counts as well as "host=db1". The comparison is
    // case-sensitive, and a commented line such as "#host=db1" has the key "#host" and is skipped.
    key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == ' ' || c == '\t'; }), key.end());
    if (key != "host") continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A host list ("a,b") names several servers.
    size_t start = 0;
    // For "a,b" the rounds start at 0 and 2 and add a and b. With "a," the second start equals the
    // size, which substr still accepts; it gives an empty piece that AddUnique drops.
    while (start <= value.size()) {
      const size_t comma = value.find(',', start);
      const std::string host = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      AddUnique(hosts, Utf8ToString(host));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

// "<dir>:<port>" for each ".s.PGSQL.<port>" socket in `dir`.
void ReadSocketDir(const String& dir, std::vector<String>& servers) {
  const std::string path = StringToUtf8(dir);
  DIR* d = opendir(path.c_str());
  // A directory that is missing or unreadable just adds no servers.
  if (d == nullptr) return;
  std::vector<String> found;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    static const std::string kPrefix = ".s.PGSQL.";
    // In /tmp, .s.PGSQL.5432 becomes "/tmp:5432", while the lock file .s.PGSQL.5432.lock beside it
    // is skipped.
    if (name.rfind(kPrefix, 0) != 0 || name.find(".lock") != std::string::npos) continue;
    found.push_back(dir + u":" + Utf8ToString(name.substr(kPrefix.size())));
  }
  closedir(d);
  std::sort(found.begin(), found.end());
  for (const String& s : found) AddUnique(servers, s);
}

}  // namespace

// ---- Enumerators -----------------------------------------------------------------------

bool TCRServerEnumerator::SetProp(int prop, const Variant&) { throw EAssertionFailed(IntToStr(prop)); }

// The base enumerator knows no properties, so both accessors throw with the property number as the
// message. A descendant that has properties must override them.
bool TCRServerEnumerator::GetProp(int prop, Variant&) { throw EAssertionFailed(IntToStr(prop)); }

void TCRServerEnumerator::GetServerList(TStrings* list) { list->Clear(); }

void TPgServerEnumerator::GetServerList(TStrings* list) {
  TStringList found;
  // Collects into a local list first, so the caller's list keeps its contents if the search
  // throws. The timeout of 1 only has to be non-zero; a cached result serves for 120 seconds.
  TCRNetManager::Instance().GetServerList(&found, u"postgresql", 1, 120);
  list->Assign(&found);
}

// ---- Net manager -----------------------------------------------------------------------

TCRNetManager& TCRNetManager::Instance() {
  // The pointer is never deleted, so no destructor runs at process exit while other code might
  // still use the manager. The language makes this first initialisation thread-safe.
  static TCRNetManager* manager = new TCRNetManager();  // lives for the process
  return *manager;
}

// Fills the list from the cache, after a new scan of socket directories and service files when the
// cache is too old. The keywords only select the cache entry and do not filter what the scan
// finds. A timeout of 0 gives an empty list without scanning; other values do not limit the scan's
// duration.
void TCRNetManager::GetServerList(TStrings* list, const String& keywords, int timeout, int cache_timeout) {
  list->Clear();
  if (timeout == 0) return;
  dataaccess::NotifyWaitStart();
  // Pairs the wait start with a stop on every way out, exceptions included. It is declared before
  // the lock guard, so the lock is released first and the stop notice runs without it.
  ScopeExit stop([] { dataaccess::NotifyWaitStop(); });
  const uint64_t now = GetTickCount64();
  std::lock_guard<std::mutex> guard(lock_);
  // The age is in milliseconds: a cache_timeout of 120 allows 120000, and only a greater age
  // causes a rescan. The cast comes before the multiplication so that the product is computed in
  // 64 bits and not in int.
  if (!enumerated_ || now - last_tick_ > static_cast<uint64_t>(cache_timeout) * 1000) {
    std::vector<String> servers;
    for (const String& dir : socket_dirs) ReadSocketDir(dir, servers);
    std::vector<std::string> files;
    if (const char* f = getenv("PGSERVICEFILE")) files.emplace_back(f);
    if (const char* home = getenv("HOME")) files.push_back(std::string(home) + "/.pg_service.conf");
    // PGSYSCONFDIR replaces the default system directory, whereas the files from PGSERVICEFILE and
    // HOME are read in addition to either.
    if (const char* dir = getenv("PGSYSCONFDIR")) {
      files.push_back(std::string(dir) + "/pg_service.conf");
    } else {
      files.emplace_back("/etc/postgresql-common/pg_service.conf");
    }
    for (const std::string& f : files) ReadServiceFile(f, servers);
    // Makes sure that a scan that found nothing still offers one server.
    AddUnique(servers, u"localhost");
    SortServers(servers);
    auto it = std::find_if(cache_.begin(), cache_.end(), [&](const auto& e) { return e.first == keywords; });
    if (it == cache_.end()) {
      cache_.emplace_back(keywords, servers);
    } else {
      // Replaces the whole entry, so names put there by AddCachedServer for these keywords last
      // only until the next scan.
      it->second = servers;
    }
    last_tick_ = now;
    enumerated_ = true;
  }
  for (const auto& [key, servers] : cache_) {
    if (key != keywords) continue;
    for (const String& s : servers) list->Add(s);
  }
}

void TCRNetManager::ClearCachedServerList() {
  std::lock_guard<std::mutex> guard(lock_);
  cache_.clear();
  // Makes the next GetServerList with a non-zero timeout scan again, whatever the age in
  // last_tick_.
  enumerated_ = false;
}

void TCRNetManager::AddCachedServer(const String& keywords, const String& server) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const auto& e) { return e.first == keywords; });
  // Creates the entry when the keywords are new. enumerated_ is not touched, so an added server
  // does not count as a scan.
  if (it == cache_.end()) it = cache_.insert(cache_.end(), {keywords, {}});
  AddUnique(it->second, server);
  SortServers(it->second);
}

std::vector<TCRServiceInfo> TCRNetManager::GetServiceNames(const String&) { throw Exception(kNotLinked); }

TCRServiceStatus TCRNetManager::GetServiceStatus(const String&, const String&) { throw Exception(kNotLinked); }

void TCRNetManager::ServiceStart(const String&, const String&, const String&) { throw Exception(kNotLinked); }

void TCRNetManager::ServiceStop(const String&, const String&) { throw Exception(kNotLinked); }

TCRServiceStatus TCRNetManager::StatusOf(uint32_t state) {
  // States 1 to 7 map to the enum's ordinals 0 to 6, so state 4 gives ordinal 3 and the order of
  // TCRServiceStatus must follow the state numbers. Any other value is reported in hexadecimal and
  // decimal: 10 reads "$A (10)".
  if (state < 1 || state > 7) {
    DatabaseError(Format(kUnknownStatus, {static_cast<int32_t>(state), static_cast<int32_t>(state)}));
  }
  return static_cast<TCRServiceStatus>(state - 1);
}

// ---- Dialog ----------------------------------------------------------------------------

PLATFORM_ENUM_INFO(TLabelSet, "lsCustom", "lsEnglish", "lsFrench", "lsGerman", "lsItalian", "lsPolish",
                   "lsPortuguese", "lsRussian", "lsSpanish")

PLATFORM_CLASS_INFO(TCustomConnectDialog) {
  c.Property<&TCustomConnectDialog::Retries, &TCustomConnectDialog::SetRetries>("Retries").Default(3);
  c.Property<&TCustomConnectDialog::SavePassword, &TCustomConnectDialog::SetSavePassword>("SavePassword")
      .Default(false);
  c.Property<&TCustomConnectDialog::StoreLogInfo, &TCustomConnectDialog::SetStoreLogInfo>("StoreLogInfo")
      .Default(true);
  c.Property<&TCustomConnectDialog::DialogClass, &TCustomConnectDialog::SetDialogClass>("DialogClass");
  // Before the texts: texts read after it are the form's own.
  c.Property<&TCustomConnectDialog::LabelSet, &TCustomConnectDialog::SetLabelSet>("LabelSet").Default(lsEnglish);
  c.Property<&TCustomConnectDialog::Caption, &TCustomConnectDialog::SetCaption>("Caption");
  c.Property<&TCustomConnectDialog::UsernameLabel, &TCustomConnectDialog::SetUsernameLabel>("UsernameLabel");
  c.Property<&TCustomConnectDialog::PasswordLabel, &TCustomConnectDialog::SetPasswordLabel>("PasswordLabel");
  c.Property<&TCustomConnectDialog::ServerLabel, &TCustomConnectDialog::SetServerLabel>("ServerLabel");
  c.Property<&TCustomConnectDialog::ConnectButton, &TCustomConnectDialog::SetConnectButton>("ConnectButton");
  c.Property<&TCustomConnectDialog::CancelButton, &TCustomConnectDialog::SetCancelButton>("CancelButton");
}

// labels_ needs its six entries before the body runs, because SetLabelSet assigns them by index.
TCustomConnectDialog::TCustomConnectDialog(TComponent* owner) : TComponent(owner), labels_(6) {
  SetLabelSet(lsEnglish);
}

TCustomConnectDialog::~TCustomConnectDialog() {
  // Clears the connection's pointer to this dialog, which would otherwise dangle. The comparison
  // leaves a different dialog, assigned to the connection since, in place.
  if (connection_ != nullptr && connection_->ConnectDialog() == this) connection_->SetConnectDialog(nullptr);
}

void TCustomConnectDialog::SetConnection(TCustomDAConnection* value) {
  // Asks the connection to report its destruction, so that Notification can clear connection_
  // before it dangles.
  if (value != nullptr && value != connection_) value->FreeNotification(this);
  connection_ = value;
}

void TCustomConnectDialog::Notification(TComponent* component, TOperation operation) {
  // Compares with the present connection, so the removal of one that was assigned earlier changes
  // nothing.
  if (operation == opRemove && component == connection_) connection_ = nullptr;
  TComponent::Notification(component, operation);
}

// A value without texts of its own takes the English ones.
String LabelText(TLabelSet set, int k) {
  if (k < 0 || k >= kLabelCount) return {};
  // The table's row number is the set's ordinal, so a new set needs its row at the matching place;
  // an ordinal past the table reads the English row.
  const size_t texts = set < std::size(kLabels) ? set : lsEnglish;
  return kLabels[texts][k];
}

void TCustomConnectDialog::SetLabelSet(TLabelSet value) {
  label_set_ = value;
  // lsCustom keeps the texts that are there, so switching to it from French leaves the French
  // texts as a starting point.
  if (value == lsCustom) return;
  for (size_t k = 0; k < 6; ++k) labels_[k] = LabelText(value, static_cast<int>(k));
}

void TCustomConnectDialog::SetLabel(int k, const String& value) {
  labels_.at(static_cast<size_t>(k)) = value;
  // A text changed by the program makes the set custom. While a form loads, its stored label set
  // stays, so a form with lsFrench and its own caption still reports lsFrench.
  if (!ComponentState().Contains(csLoading)) label_set_ = lsCustom;
}

std::unique_ptr<TCRServerEnumerator> TCustomConnectDialog::CreateServerEnumerator() {
  return std::make_unique<TPgServerEnumerator>();
}

// The parts are joined without a separator, so GetKeyPath must return a path that ends in a
// backslash.
String TCustomConnectDialog::ApplicationKey() const { return GetKeyPath() + u"Connect\\" + ApplicationTitle(); }

bool TCustomConnectDialog::OpenReadOnlyWithFallback(TRegistry& registry, const String& key) {
  if (registry.OpenKeyReadOnly(key)) return true;
  const String maker = kMakerName;
  // The search ignores case, but the position found is applied to the original key, so only the
  // maker's name changes and the rest keeps its spelling. A key without that name has no fallback.
  const size_t at = UpperCase(key).find(UpperCase(maker));
  if (at == String::npos) return false;
  String former = key;
  former.replace(at, maker.size(), kFormerMakerName);
  return registry.OpenKeyReadOnly(former);
}

// The connection's fields are set as they stand: an open connection stays
// open while the dialog runs and after it is cancelled.
void TCustomConnectDialog::LoadInfoFromRegistry(TRegistry& registry) {
  // A value that is not stored leaves the connection's field as it was.
  if (registry.ValueExists(u"Username")) connection_->username_ = registry.ReadString(u"Username");
  if (registry.ValueExists(GetServerStoreName())) connection_->server_ = registry.ReadString(GetServerStoreName());
}

void TCustomConnectDialog::SaveInfoToRegistry(TRegistry& registry) {
  // Only the user name and the server are stored; the password is not written here.
  registry.WriteString(u"Username", connection_->Username());
  registry.WriteString(GetServerStoreName(), connection_->Server());
}

// Prepares the login fields, lets the hook run the dialog and saves the login if it connected.
// With store_log_info_ off, the registry is neither read nor written and the dialog starts from
// the connection's own values. The result is false when there is no hook or the hook reports no
// connection.
bool TCustomConnectDialog::Execute() {
  if (connection_ == nullptr) DatabaseError(u"Connection is not defined");
  TCustomDAConnection& c = *connection_;
  const String old_username = c.username_;
  const String old_password = c.password_;
  const String old_server = c.server_;
  bool result = false;
  // Puts the old login back unless the call succeeds. result becomes true only at the very end, so
  // an exception in the hook or while saving to the registry also restores the fields.
  ScopeExit restore([&] {
    if (result) return;
    c.username_ = old_username;
    c.password_ = old_password;
    c.server_ = old_server;
  });
  if (store_log_info_) {
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    const bool inside_environment = InsideEnvironment();
    // Outside the development environment a stored login replaces the connection's values; inside
    // it, it is used only when no user name is set, so that values entered at design time survive.
    if (OpenReadOnlyWithFallback(registry, ApplicationKey()) && (!inside_environment || c.username_.empty())) {
      LoadInfoFromRegistry(registry);
    }
    // The password must belong to the user name shown: if the connection had ann and the registry
    // gave bob, ann's password is cleared. Outside the environment it is also cleared whenever
    // save_password_ is off.
    if ((!save_password_ && !inside_environment) || !SameText(c.username_, old_username)) c.password_.clear();
  }
  const bool connected = ConnectDialogHook != nullptr && ConnectDialogHook(this);
  if (connected && store_log_info_) {
    SaveServerListToRegistry();
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    if (registry.OpenKey(ApplicationKey(), true)) SaveInfoToRegistry(registry);
  }
  result = connected;
  return result;
}

void TCustomConnectDialog::LoadServerListFromRegistry(TStrings* list) {
  TRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  if (!OpenReadOnlyWithFallback(registry, GetServerListKeyPath())) return;
  // Cleared only once a key is open, so without a stored list the caller's list stays unchanged.
  list->Clear();
  // Numbers start at 1 and reading stops at the first gap: with 1, 2 and 4 stored, only the first
  // two are returned. Writers must therefore number without gaps.
  for (int i = 1;; ++i) {
    const String name = Format(u"%s %d", {GetServerStoreName(), i});
    if (!registry.ValueExists(name)) break;
    list->Add(registry.ReadString(name));
  }
}

void TCustomConnectDialog::SaveServerListToRegistry() {
  if (connection_ == nullptr || connection_->Server().empty()) return;
  TStringList history;
  // Read before anything is written, because the writes below reuse the same numbers. The reading
  // may fall back to the former maker's key, and its entries are then written under the present
  // one.
  LoadServerListFromRegistry(&history);
  TRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  if (!registry.OpenKey(GetServerListKeyPath(), true)) return;
  int n = 1;
  // The latest server takes number 1 and the older ones move down behind it.
  registry.WriteString(Format(u"%s %d", {GetServerStoreName(), n++}), connection_->Server());
  std::vector<String> written = {connection_->Server()};
  for (int i = 0; i < history.Count(); ++i) {
    const String s = history.Strings(i);
    // Skips names already written, ignoring case: history A, B, C with server b is stored as b, A,
    // C. With a history of A, a, B and server A only two entries remain, and the loop at the end
    // deletes numbers 3 and 4.
    if (std::any_of(written.begin(), written.end(), [&](const String& w) { return SameText(w, s); })) continue;
    written.push_back(s);
    registry.WriteString(Format(u"%s %d", {GetServerStoreName(), n++}), s);
  }
  // Numbered values past the new end would come back as history entries.
  for (int i = n; i <= history.Count() + 1; ++i) registry.DeleteValue(Format(u"%s %d", {GetServerStoreName(), i}));
}

void TCustomConnectDialog::GetServerList(TStrings* list) {
  if (!use_server_history_) {
    std::unique_ptr<TCRServerEnumerator> own = CreateServerEnumerator();
    // The enumerator is kept between calls, along with any state it holds, until
    // CreateServerEnumerator returns another dynamic type; otherwise the new object is discarded.
    if (server_enumerator_ == nullptr || typeid(*server_enumerator_) != typeid(*own)) {
      server_enumerator_ = std::move(own);
    }
    server_enumerator_->GetServerList(list);
    // An empty result falls through to the stored history, which is also the only source when
    // use_server_history_ is set.
    if (list->Count() > 0) return;
  }
  LoadServerListFromRegistry(list);
}

}  // namespace uni
