// TCRAlerter, the base of database event alerters: a list of event names,
// start, stop, send, and the callbacks that receive events and failures.
// A driver implements it over its server's notifications.
#pragma once

#include <functional>
#include <memory>

#include "dataaccess/common/cr_props.h"
#include "platform/core/variant.h"

namespace platform {
class Exception;
class TStringList;
}  // namespace platform

namespace dataaccess {

using platform::String;
using platform::Variant;

class TCRConnection;
class TCRTransaction;

using TCRAlerterEventCallback = std::function<void(const String& event_name, const String& message)>;
using TCRAlerterErrorCallback = std::function<void(platform::Exception& e)>;

class TCRAlerter {
 public:
  TCRAlerter();
  TCRAlerter(const TCRAlerter&) = delete;
  TCRAlerter& operator=(const TCRAlerter&) = delete;
  virtual ~TCRAlerter();

  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  virtual void SetTransaction(TCRTransaction* value) { transaction_ = value; }
  // Accepts AutoCommit (without effect) and nothing else.
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  // Accepts no identifier.
  virtual bool GetProp(TCRPropId prop, Variant& value);
  virtual void SendEvent(const String& event_name, const String& message) = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  [[nodiscard]] virtual bool IsActive() { return active_; }

  [[nodiscard]] TCRConnection* Connection() const { return connection_; }
  [[nodiscard]] TCRTransaction* Transaction() const { return transaction_; }
  [[nodiscard]] platform::TStringList& EventNames() const { return *event_names_; }

  TCRAlerterEventCallback OnEvent;
  TCRAlerterErrorCallback OnError;

 protected:
  TCRConnection* connection_ = nullptr;
  TCRTransaction* transaction_ = nullptr;
  std::unique_ptr<platform::TStringList> event_names_;
  bool active_ = false;
};

// The alerter of a database system without event notification: sending,
// starting and stopping raise "Event notification is not supported by DBMS
// or provider".
class TCRDummyAlerter : public TCRAlerter {
 public:
  void SendEvent(const String& event_name, const String& message) override;
  void Start() override;
  void Stop() override;
};

}  // namespace dataaccess
