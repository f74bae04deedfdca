// Notifications: TPgSQLNotificationsHandler listens on a private connection
// of its own, served by a background thread that waits in the protocol's
// message loop; each notification is posted to the main loop, so callbacks
// run on the main thread. TPgSQLAlerter, the driver's event alerter,
// registers its event names there and sends events with NOTIFY.
//
// A posted notification names its handler by a number, looked up when it
// is delivered: one that arrives after its handler is gone is dropped.
// When the private connection ends under the listener (server restart,
// terminated backend), the thread ends and marks the connection lost; the
// next registration connects again and listens to every name it kept (also
// after a registration in between could not connect).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_alerter.h"
#include "dataaccess/postgresql/pg_sql_connection.h"

namespace platform {
class TStrings;
}

namespace pg {

class TPgSQLNotificationsHandler {
 public:
  explicit TPgSQLNotificationsHandler(TPgSQLConnection* base_connection);
  ~TPgSQLNotificationsHandler();
  TPgSQLNotificationsHandler(const TPgSQLNotificationsHandler&) = delete;
  TPgSQLNotificationsHandler& operator=(const TPgSQLNotificationsHandler&) = delete;

  // Listens to each name (normalised as a name) and adds the callback;
  // `owner` identifies the callback for UnregisterEvents.
  void RegisterEvents(const std::vector<String>& events, const void* owner, TPgSQLNotificationEvent callback);
  // Removes the owner's first callback of each name; a name left without
  // callbacks is no longer listened to, and with no names left the
  // listening connection closes.
  void UnregisterEvents(const std::vector<String>& events, const void* owner);
  // A listener thread runs on a live connection.
  [[nodiscard]] bool Listening() const { return thread_.joinable() && !lost_; }

 private:
  struct TCallback {
    const void* Owner;
    TPgSQLNotificationEvent Call;
  };
  struct TEventInfo {
    String EventName;
    std::vector<TCallback> Callbacks;
  };

  void Listen(const String& name);
  void Unlisten(const String& name);
  void StartListening();
  void StopListening();
  // After the listener lost its connection: joins the thread and closes
  // what is left of the connection, without raising.
  void DropLostConnection();
  // Takes the private connection from the listener thread.
  void LockConnection();
  void UnlockConnection();
  void Execute();
  // On the main thread.
  void Deliver(const String& name, int32_t pid);
  [[nodiscard]] TEventInfo* FindEvent(const String& name);

  TPgSQLConnection* base_connection_;
  std::unique_ptr<TPgSQLConnection> connection_;
  std::vector<TEventInfo> events_;
  std::thread thread_;
  std::mutex lock_connection_;
  bool connection_is_locked_ = false;
  std::mutex allow_mutex_;
  std::condition_variable allow_changed_;
  bool allow_lock_ = true;
  bool terminated_ = false;
  std::atomic<bool> lost_{false};
  uint64_t id_;
};

class TPgSQLAlerter : public dataaccess::TCRAlerter {
 public:
  ~TPgSQLAlerter() override;
  // NOTIFY with the name as given; the message is not sent.
  void SendEvent(const String& event_name, const String& message) override;
  void Start() override;
  void Stop() override;

  TPgSQLNotificationEvent OnPgEvent;

 private:
  [[nodiscard]] std::vector<String> Names() const;
  // The alerter's connection; "Connection is not defined" without one.
  [[nodiscard]] TPgSQLConnection& PgConnection() const;
  void DoOnEvent(const String& name, int32_t pid);
};

}  // namespace pg
