// TTracelink: the process's client of the external monitoring program. It
// turns monitor events into start and end messages, keeps them in a bounded
// ring and lets one background thread send them, opening, probing and
// re-opening the link as needed, so the traced program never waits for the
// network. A full ring drops new messages. The SQL monitor
// (da_sql_monitor.h) fills the events.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/components/tracelink_messages.h"
#include "platform/classes/sync_objs.h"

namespace uni {

class TEventSendThread;
class TSocketMessagePacker;

struct TMonitorEvent {
  uint32_t EventID = 0;
  int32_t EventType = 0;
  int32_t ObjectID = 0;
  String ObjectName;
  int32_t ObjectType = 0;
  String ObjectTypeName;
  int32_t ParentID = 0;
  String ParentName;
  int32_t ParentType = 0;
  String ParentTypeName;
  String Description;
  String SQL;
  TMsgSQLParams Params;
  bool Failed = false;
  String ErrorText;
  int32_t RowsAffected = 0;
  std::vector<String> CallStack;
};

class TTracelink {
 public:
  // Slots of the ring; one stays free, so it holds kCacheSize - 1 messages.
  static constexpr int kCacheSize = 1001;

  TTracelink();
  TTracelink(const TTracelink&) = delete;
  TTracelink& operator=(const TTracelink&) = delete;
  // Stops and joins the sender thread; messages still queued are not sent.
  ~TTracelink();

  // Queues the startup message (built on the first call, with the caption
  // of that moment).
  void Startup();
  // Queues the finish message; it is sent only over a link that is open.
  void Finish();
  // Sets Event.EventID to a new id and queues a start message.
  void SendEventStart(TMonitorEvent& event);
  // Queues an end message for Event.EventID, or for the latest id issued
  // when that is 0.
  void SendEventEnd(const TMonitorEvent& event);
  void SendEvent(TMonitorEvent& event) {
    SendEventStart(event);
    SendEventEnd(event);
  }
  // Sender thread only: whether the link is open (probing it), else
  // whether it could be opened now.
  bool IsMonitorActive();

  // Settings; any thread. The packer takes them when it next opens.
  [[nodiscard]] String Caption() const;
  void SetCaption(const String& value);
  [[nodiscard]] String Host() const;
  void SetHost(const String& value);
  [[nodiscard]] uint32_t Port() const;
  void SetPort(uint32_t value);
  [[nodiscard]] uint32_t ReconnectTimeout() const;
  void SetReconnectTimeout(uint32_t ms);
  [[nodiscard]] uint32_t SendTimeout() const;
  void SetSendTimeout(uint32_t ms);

  // Messages waiting in the ring (including the one being sent).
  [[nodiscard]] int QueuedCount() const;

 private:
  friend class TEventSendThread;

  // Takes `msg` into the ring, or frees it when the ring is full.
  void AddMessage(TMonitorMessage* msg);
  // The sender thread's pass over the ring.
  void SendQueued(const TEventSendThread& thread);
  void SendMessage(TMonitorMessage* msg);
  void FreeMessage(TMonitorMessage* msg);
  // Built on first need and kept; never freed before the client.
  TStartupMessage* StartupMessage();
  [[nodiscard]] uint32_t ProcessId() const;

  std::unique_ptr<TSocketMessagePacker> packer_;
  // Set by IsMonitorActive when it had to open the link.
  bool opened_link_ = false;

  mutable platform::TCriticalSection add_event_lock_;  // ring tail, settings, thread creation
  String caption_;
  String host_;
  uint32_t port_ = 1000;
  uint32_t reconnect_timeout_ = 5000;
  uint32_t send_timeout_ = 1000;
  std::atomic<uint32_t> last_event_id_{0};
  TMonitorMessage* event_cache_[kCacheSize] = {};
  std::atomic<int> cache_head_{0};  // written by the sender thread only
  std::atomic<int> cache_tail_{0};  // written under add_event_lock_
  std::atomic<TStartupMessage*> startup_message_{nullptr};
  platform::TEvent new_mes_event_{false, false};
  std::unique_ptr<TEventSendThread> send_thread_;
};

// The process's client, created on first use.
[[nodiscard]] TTracelink& Tracelink();
// Frees the process's client (at shut-down); the next Tracelink() makes a
// new one.
void FreeTracelink();

}  // namespace uni
