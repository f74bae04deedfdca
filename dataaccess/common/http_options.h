// HTTP tunnelling settings that connections and pool keys carry and
// compare: THttpOptions (URL, credentials, proxy) and its TProxyOptions. No
// transport of the system uses them; they are there for a pluggable
// transport supplied from outside.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/persistent.h"

namespace dataaccess {

using platform::String;

class TProxyOptions : public platform::TPersistent {
  PLATFORM_CLASS(TProxyOptions, TPersistent)

 public:
  String Hostname;
  int32_t Port = 0;
  String Username;
  String Password;

 protected:
  void AssignTo(platform::TPersistent* dest) override;
};

class THttpOptions : public platform::TPersistent {
  PLATFORM_CLASS(THttpOptions, TPersistent)

 public:
  THttpOptions();
  ~THttpOptions() override;

  [[nodiscard]] TProxyOptions* ProxyOptions() const { return proxy_options_.get(); }
  // Copies `value` into the owned proxy options.
  void SetProxyOptions(TProxyOptions* value) { proxy_options_->Assign(value); }
  // True when URL, credentials and every proxy setting are equal (exact,
  // case-sensitive); false for nil.
  [[nodiscard]] bool Equals(const THttpOptions* other) const;

  String Url;
  String Username;
  String Password;

 protected:
  void AssignTo(platform::TPersistent* dest) override;

 private:
  std::unique_ptr<TProxyOptions> proxy_options_;
};

}  // namespace dataaccess
