/*
 * Turns server notifications into callbacks on the main loop. Registering a new name sends LISTEN
 * on a private connection set up from the base connection, and a background thread then waits in
 * that connection's message loop. lock_connection_ decides who uses the connection: the thread
 * holds it while it waits, and a caller takes it to send a command. allow_mutex_ guards the two
 * flags that keep the thread from taking it straight back or tell it to end. Each notification is
 * posted with its handler's number and matched to the registered names on delivery.
 */
#include "dataaccess/postgresql/pg_notifications.h"

#include <atomic>
#include <map>

#include "dataaccess/postgresql/pg_sql_command.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/scope_exit.h"

namespace pg {

namespace {

// The live handlers by number, so that a notification posted before its
// handler was destroyed finds nothing instead of freed memory.
std::mutex handlers_lock;
std::map<uint64_t, TPgSQLNotificationsHandler*>& Handlers() {
  static std::map<uint64_t, TPgSQLNotificationsHandler*> handlers;
  return handlers;
}
// Numbers are handed out once and not reused, so a late post cannot reach a handler created after
// its own was destroyed.
std::atomic<uint64_t> next_handler_id{1};

String Quoted(const String& name) {
  // Doubles inner quotes so that the name stays one identifier: a"b becomes "a""b".
  String out = u"\"";
  for (char16_t ch : name) {
    if (ch == u'"') out += u'"';
    out += ch;
  }
  return out + u"\"";
}

}  // namespace

TPgSQLNotificationsHandler::TPgSQLNotificationsHandler(TPgSQLConnection* base_connection)
    : base_connection_(base_connection), connection_(std::make_unique<TPgSQLConnection>()),
      id_(next_handler_id.fetch_add(1)) {
  connection_->OnNotification = [this](const String& name, int32_t pid) {
    // On the listener thread: hand the notification to the main loop.
    const uint64_t id = id_;
    platform::MainLoop().Post([id, name, pid] {
      TPgSQLNotificationsHandler* handler = nullptr;
      {
        // The lock covers only the lookup. handlers_lock is not recursive, so a callback that
        // creates or destroys a handler would deadlock if Deliver ran under it.
        std::lock_guard<std::mutex> guard(handlers_lock);
        auto it = Handlers().find(id);
        if (it != Handlers().end()) handler = it->second;
      }
      if (handler != nullptr) handler->Deliver(name, pid);
    });
  };
  std::lock_guard<std::mutex> guard(handlers_lock);
  Handlers()[id_] = this;
}

TPgSQLNotificationsHandler::~TPgSQLNotificationsHandler() {
  {
    std::lock_guard<std::mutex> guard(handlers_lock);
    Handlers().erase(id_);
  }
  try {
    if (lost_)
      DropLostConnection();
    else if (thread_.joinable())
      StopListening();
  } catch (const platform::Exception&) {
    // Destructors do not raise; the thread has been joined.
  }
  // Destroying a joinable std::thread ends the program, so the thread is joined even when closing
  // raised.
  if (thread_.joinable()) thread_.join();
}

TPgSQLNotificationsHandler::TEventInfo* TPgSQLNotificationsHandler::FindEvent(const String& name) {
  for (TEventInfo& e : events_)
    if (e.EventName == name) return &e;
  return nullptr;
}

void TPgSQLNotificationsHandler::RegisterEvents(const std::vector<String>& events, const void* owner,
                                                TPgSQLNotificationEvent callback) {
  struct Release {
    TPgSQLNotificationsHandler* h;
    // Gives the connection back to the listener on return and on exceptions; without it the thread
    // would stay blocked on lock_connection_.
    ~Release() { h->UnlockConnection(); }
  } release{this};
  // Names kept while nothing listens (the connection was lost, or connecting
  // again failed) are listened to again first.
  const bool relisten = !events_.empty() && !Listening();
  if (lost_) DropLostConnection();
  if (relisten)
    for (const TEventInfo& e : events_) Listen(e.EventName);
  TPgSQLInfo info;
  for (const String& raw : events) {
    const String name = info.NormalizeName(raw, false, true);
    TEventInfo* event = FindEvent(name);
    if (event == nullptr) {
      // LISTEN goes first: when it raises, no entry is left for a name that is not listened to.
      Listen(name);
      events_.push_back({name, {}});
      event = &events_.back();
    }
    event->Callbacks.push_back({owner, callback});
  }
}

void TPgSQLNotificationsHandler::UnregisterEvents(const std::vector<String>& events, const void* owner) {
  struct Release {
    TPgSQLNotificationsHandler* h;
    ~Release() { h->UnlockConnection(); }
  } release{this};
  // Names are dropped without UNLISTEN when the connection is gone.
  if (lost_) DropLostConnection();
  TPgSQLInfo info;
  std::vector<String> removed;
  for (const String& raw : events) {
    const String name = info.NormalizeName(raw, false, true);
    for (size_t i = 0; i < events_.size(); ++i) {
      TEventInfo& e = events_[i];
      if (e.EventName != name) continue;
      for (size_t k = 0; k < e.Callbacks.size(); ++k) {
        if (e.Callbacks[k].Owner != owner) continue;
        // The last callback takes the whole entry with it. Both erasures invalidate references
        // into the vectors, so the loops are left at once.
        if (e.Callbacks.size() == 1) {
          removed.push_back(name);
          events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          e.Callbacks.erase(e.Callbacks.begin() + static_cast<std::ptrdiff_t>(k));
        }
        break;
      }
      break;
    }
  }
  if (events_.empty()) {
    if (Listening()) StopListening();
  } else if (Listening()) {
    for (const String& name : removed) Unlisten(name);
  }
}

void TPgSQLNotificationsHandler::Listen(const String& name) {
  // Each path leaves the connection locked by the caller, so a series of names locks it once and
  // the thread cannot read the replies.
  if (!connection_->GetConnected() || !Listening())
    StartListening();
  else if (!connection_is_locked_)
    LockConnection();
  connection_->ExecCommand(u"LISTEN " + Quoted(name));
}

void TPgSQLNotificationsHandler::Unlisten(const String& name) {
  if (!connection_is_locked_) LockConnection();
  connection_->ExecCommand(u"UNLISTEN " + Quoted(name));
}

void TPgSQLNotificationsHandler::StartListening() {
  if (thread_.joinable()) thread_.join();
  lost_ = false;
  connection_->Assign(*base_connection_);
  connection_->Connect(String());
  // Locked before the thread exists, so that the LISTEN that follows has the connection to itself;
  // Execute blocks until UnlockConnection.
  lock_connection_.lock();
  connection_is_locked_ = true;
  terminated_ = false;
  thread_ = std::thread([this] { Execute(); });
}

void TPgSQLNotificationsHandler::LockConnection() {
  {
    std::lock_guard<std::mutex> guard(allow_mutex_);
    // Closed before the message loop is interrupted: otherwise the thread could start its next
    // round and retake the mutex ahead of the caller.
    allow_lock_ = false;
  }
  if (connection_->HasProtocol()) connection_->GetProtocol().TerminateMessageLoop();
  lock_connection_.lock();
  {
    std::lock_guard<std::mutex> guard(allow_mutex_);
    allow_lock_ = true;
  }
  allow_changed_.notify_all();
  connection_is_locked_ = true;
}

void TPgSQLNotificationsHandler::UnlockConnection() {
  if (!connection_is_locked_) return;
  connection_is_locked_ = false;
  lock_connection_.unlock();
}

void TPgSQLNotificationsHandler::StopListening() {
  {
    std::lock_guard<std::mutex> guard(allow_mutex_);
    terminated_ = true;
  }
  allow_changed_.notify_all();
  const platform::ScopeExit join([this] {
    // Unlock before join: the thread may be blocked on lock_connection_, and joining while holding
    // it would never return.
    UnlockConnection();
    if (thread_.joinable()) thread_.join();
  });
  if (!connection_is_locked_) LockConnection();
  connection_->Disconnect();
}

void TPgSQLNotificationsHandler::DropLostConnection() {
  if (thread_.joinable()) thread_.join();
  UnlockConnection();
  try {
    connection_->Disconnect();
  } catch (const platform::Exception&) {
    // The connection is gone already; its remains are freed all the same.
  }
  lost_ = false;
}

void TPgSQLNotificationsHandler::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(allow_mutex_);
      allow_changed_.wait(guard, [this] { return allow_lock_ || terminated_; });
      if (terminated_) return;
    }
    std::lock_guard<std::mutex> hold(lock_connection_);
    {
      std::lock_guard<std::mutex> guard(allow_mutex_);
      // Checked again because StopListening may have closed the connection while the thread waited
      // for the mutex; this keeps a wanted end from being marked as lost.
      if (terminated_) return;
    }
    if (!connection_->GetConnected()) {
      lost_ = true;
      return;
    }
    try {
      connection_->GetProtocol().ProcessMessageQueue(0, false, true);
    } catch (const platform::Exception&) {
      // The listening connection is gone; the next registration connects
      // again.
      lost_ = true;
      return;
    }
  }
}

void TPgSQLNotificationsHandler::Deliver(const String& name, int32_t pid) {
  TEventInfo* event = FindEvent(name);
  if (event == nullptr) return;
  // A copy, because a callback may register or unregister and so change the vectors being walked.
  const std::vector<TCallback> callbacks = event->Callbacks;
  for (const TCallback& c : callbacks)
    if (c.Call) c.Call(name, pid);
}

// ---- alerter

TPgSQLAlerter::~TPgSQLAlerter() {
  try {
    Stop();
  } catch (const platform::Exception&) {
    // Destructors do not raise.
  }
}

std::vector<String> TPgSQLAlerter::Names() const {
  std::vector<String> names;
  for (int i = 0; i < event_names_->Count(); ++i) names.push_back(event_names_->Strings(i));
  return names;
}

TPgSQLConnection& TPgSQLAlerter::PgConnection() const {
  if (connection_ == nullptr) throw platform::Exception(u"Connection is not defined");
  return *static_cast<TPgSQLConnection*>(connection_);
}

void TPgSQLAlerter::SendEvent(const String& event_name, const String&) {
  PgConnection().ExecCommand(u"NOTIFY " + event_name);
}

void TPgSQLAlerter::Start() {
  if (active_) return;
  // `this` is the owner key that Stop passes again. active_ is set only after success, so a failed
  // Start can be repeated.
  PgConnection().GetNotificationsHandler()->RegisterEvents(
      Names(), this, [this](const String& name, int32_t pid) { DoOnEvent(name, pid); });
  active_ = true;
}

void TPgSQLAlerter::Stop() {
  if (!active_) return;
  PgConnection().GetNotificationsHandler()->UnregisterEvents(Names(), this);
  active_ = false;
}

void TPgSQLAlerter::DoOnEvent(const String& name, int32_t pid) {
  // The general event gets an empty message; the pid goes only to OnPgEvent.
  if (OnEvent) OnEvent(name, String());
  if (OnPgEvent) OnPgEvent(name, pid);
}

}  // namespace pg
