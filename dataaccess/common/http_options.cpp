/*
 * Publishes the HTTP and proxy settings as named properties, and copies and compares them.
 * AssignTo copies field by field when the target is of the matching class and otherwise leaves the
 * case to TPersistent. THttpOptions creates its TProxyOptions on construction and keeps it for
 * life, so copying and comparing reach into it without a null test.
 */
#include "dataaccess/common/http_options.h"

#include "platform/classes/class_describer.h"

namespace dataaccess {

PLATFORM_CLASS_INFO(TProxyOptions) {
  c.Property<&TProxyOptions::Hostname, &TProxyOptions::Hostname>("Hostname");
  c.Property<&TProxyOptions::Port, &TProxyOptions::Port>("Port");
  c.Property<&TProxyOptions::Username, &TProxyOptions::Username>("Username");
  c.Property<&TProxyOptions::Password, &TProxyOptions::Password>("Password");
}

void TProxyOptions::AssignTo(platform::TPersistent* dest) {
  auto* d = dynamic_cast<TProxyOptions*>(dest);
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->Hostname = Hostname;
  d->Port = Port;
  d->Username = Username;
  d->Password = Password;
}

PLATFORM_CLASS_INFO(THttpOptions) {
  c.Property<&THttpOptions::Url, &THttpOptions::Url>("Url");
  c.Property<&THttpOptions::Username, &THttpOptions::Username>("Username");
  c.Property<&THttpOptions::Password, &THttpOptions::Password>("Password");
  c.Property<&THttpOptions::ProxyOptions, &THttpOptions::SetProxyOptions>("ProxyOptions");
}

THttpOptions::THttpOptions() : proxy_options_(std::make_unique<TProxyOptions>()) {}

THttpOptions::~THttpOptions() = default;

void THttpOptions::AssignTo(platform::TPersistent* dest) {
  auto* d = dynamic_cast<THttpOptions*>(dest);
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->Url = Url;
  d->Username = Username;
  d->Password = Password;
  // Copies the contents, not the pointer: each object keeps its own proxy options, and later
  // changes to one do not reach the other.
  d->proxy_options_->Assign(proxy_options_.get());
}

bool THttpOptions::Equals(const THttpOptions* other) const {
  if (!other) return false;
  const TProxyOptions& a = *proxy_options_;
  const TProxyOptions& b = *other->proxy_options_;
  return Url == other->Url && Username == other->Username && Password == other->Password &&
         a.Hostname == b.Hostname && a.Port == b.Port && a.Username == b.Username && a.Password == b.Password;
}

}  // namespace dataaccess
