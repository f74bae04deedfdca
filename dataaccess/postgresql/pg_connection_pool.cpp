/*
 * Keys, creates and hands out pooled PostgreSQL connections. A TPgConnectionParameters is the pool
 * key: the manager gives it to a new pool, which reads it back to set up and connect each
 * TPgSQLConnection it creates. One manager serves the process; the first Get creates it and Free
 * removes it, with manager_lock guarding the pointer. A setting added to the parameters has to be
 * handled in AssignTo, Equals, SetProp and CreateNewConnection alike, or connections with
 * different settings could share a pool.
 */
#include "dataaccess/postgresql/pg_connection_pool.h"

#include <mutex>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/sysstr.h"

namespace pg {

using namespace dataaccess;

namespace {

// Folds only a to z, so "utf8" and "UTF8" give the same pool whatever the locale; any other
// character must match exactly.
bool SameTextAscii(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Held around each use of Manager(), because that returns a reference to the pointer itself, which
// Get fills and Free empties.
std::mutex manager_lock;
std::unique_ptr<TPgConnectionPoolManager>& Manager() {
  static std::unique_ptr<TPgConnectionPoolManager> manager;
  return manager;
}

}  // namespace

std::unique_ptr<TCRConnectionParameters> TPgConnectionParameters::CreateSame() const {
  return std::make_unique<TPgConnectionParameters>();
}

// A target of another class gets just what the base class copies.
void TPgConnectionParameters::AssignTo(platform::TPersistent* dest) {
  TCRConnectionParameters::AssignTo(dest);
  if (auto* d = dynamic_cast<TPgConnectionParameters*>(dest)) {
    d->Database = Database;
    d->Port = Port;
    d->ProtocolVersion = ProtocolVersion;
    d->Charset = Charset;
    d->UseUnicode = UseUnicode;
    d->Schema = Schema;
    d->ConnectionTimeout = ConnectionTimeout;
    d->SSL_Mode = SSL_Mode;
    d->SSL_CACert = SSL_CACert;
    d->SSL_Cert = SSL_Cert;
    d->SSL_Key = SSL_Key;
    d->SSL_CipherList = SSL_CipherList;
  }
}

String TPgConnectionParameters::ConnectionInfoAsString() const {
  return TCRConnectionParameters::ConnectionInfoAsString() + u"Port=" +
         platform::Utf8ToString(std::to_string(Port)) + u"\rDatabase=" + Database + u"\r";
}

bool TPgConnectionParameters::Equals(const TCRConnectionParameters* other) const {
  if (!TCRConnectionParameters::Equals(other)) return false;
  const auto* o = dynamic_cast<const TPgConnectionParameters*>(other);
  if (o == nullptr) return true;
  bool same = Database == o->Database && SameTextAscii(Charset, o->Charset) && Port == o->Port &&
              ProtocolVersion == o->ProtocolVersion && UseUnicode == o->UseUnicode &&
              ConnectionTimeout == o->ConnectionTimeout && SSL_Mode == o->SSL_Mode && Schema == o->Schema;
  // With TLS disabled the certificate, key and cipher settings have no effect, so keys that differ
  // only there still count as equal and share connections.
  if (same && SSL_Mode != smDisable)
    same = SSL_CACert == o->SSL_CACert && SSL_Cert == o->SSL_Cert && SSL_Key == o->SSL_Key &&
           SSL_CipherList == o->SSL_CipherList;
  return same;
}

bool TPgConnectionParameters::SetProp(TCRPropId p, const Variant& value) {
  switch (p) {
    case prop::Database: Database = value.AsString(); return true;
    case prop::Port: Port = value.AsInteger(); return true;
    case prop::Schema: Schema = value.AsString(); return true;
    case prop::UseUnicode: UseUnicode = value.AsBoolean(); return true;
    case prop::Charset: Charset = value.AsString(); return true;
    case prop::ConnectionTimeout: ConnectionTimeout = value.AsInteger(); return true;
    case prop::ProtocolVersion: ProtocolVersion = static_cast<uint8_t>(value.AsInteger()); return true;
    case prop::SSLMode: SSL_Mode = static_cast<uint8_t>(value.AsInteger()); return true;
    case prop::SSLCACert: SSL_CACert = value.AsString(); return true;
    case prop::SSLCert: SSL_Cert = value.AsString(); return true;
    case prop::SSLKey: SSL_Key = value.AsString(); return true;
    case prop::SSLCipherList: SSL_CipherList = value.AsString(); return true;
    default: return TCRConnectionParameters::SetProp(p, value);
  }
}

// Applies the pool's parameters to a fresh connection and connects it before returning. All
// settings come before Connect, which needs them to reach the server. If any step throws, the
// unique_ptr frees the half-built connection and the caller gets the exception.
std::unique_ptr<TCRConnection> TPgLocalConnectionPool::CreateNewConnection() {
  const auto& p = static_cast<const TPgConnectionParameters&>(ConnectionParameters());
  auto c = std::make_unique<TPgSQLConnection>();
  NotifyWaitStart();
  // Ends the wait notification on every way out, so an exception from Connect cannot leave it
  // switched on.
  struct Stop {
    ~Stop() { NotifyWaitStop(); }
  } stop;
  c->SetProp(prop::Database, p.Database);
  c->SetProp(prop::Port, p.Port);
  c->SetProp(prop::ProtocolVersion, static_cast<int>(p.ProtocolVersion));
  c->SetProp(prop::Charset, p.Charset);
  c->SetProp(prop::UseUnicode, p.UseUnicode);
  c->SetProp(prop::Schema, p.Schema);
  c->SetProp(prop::ConnectionTimeout, p.ConnectionTimeout);
  c->SetProp(prop::SSLMode, static_cast<int>(p.SSL_Mode));
  c->SetProp(prop::SSLCACert, p.SSL_CACert);
  c->SetProp(prop::SSLCert, p.SSL_Cert);
  c->SetProp(prop::SSLKey, p.SSL_Key);
  c->SetProp(prop::SSLCipherList, p.SSL_CipherList);
  c->SetIOHandler(p.IOHandler);
  c->OnError = p.OnError;
  c->SetUsername(p.Username);
  c->SetPassword(p.Password);
  c->SetServer(p.Server);
  c->Connect(String());
  return c;
}

std::unique_ptr<TCRConnectionPool> TPgConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& connection_parameters) {
  return std::make_unique<TPgLocalConnectionPool>(this, connection_parameters);
}

// The monitor argument is ignored here; a monitor is set only when Get creates the manager.
TCRConnection* TPgConnectionPoolManager::GetConnection(const TCRConnectionParameters& connection_parameters,
                                                       TPoolMessageProc) {
  return InternalGetConnection(connection_parameters);
}

TCRConnection* TPgConnectionPoolManager::Get(const TCRConnectionParameters& connection_parameters,
                                             TPoolMessageProc sql_monitor_class) {
  TPgConnectionPoolManager* manager = nullptr;
  {
    // The lock covers finding or creating the manager, not getting the connection, so one thread
    // waiting for a server does not hold up the others.
    std::lock_guard<std::mutex> guard(manager_lock);
    if (!Manager()) {
      Manager() = std::make_unique<TPgConnectionPoolManager>();
      Manager()->SetSQLMonitorClass(sql_monitor_class);
    }
    manager = Manager().get();
  }
  return manager->InternalGetConnection(connection_parameters);
}

void TPgConnectionPoolManager::Clear() {
  std::lock_guard<std::mutex> guard(manager_lock);
  if (Manager()) Manager()->ClearPools();
}

void TPgConnectionPoolManager::Free() {
  // The pointer is moved out under the lock and the manager destroyed after it is released, so its
  // teardown does not run with manager_lock held. Without a manager this does nothing, and a later
  // Get creates a new one.
  std::unique_ptr<TPgConnectionPoolManager> manager;
  {
    std::lock_guard<std::mutex> guard(manager_lock);
    manager = std::move(Manager());
  }
}

}  // namespace pg
