// The trace client: message building, the ring of queued messages and the
// sender thread that drains it through the socket packer.
#include "dataaccess/components/tracelink_client.h"

#include <mutex>

#include "dataaccess/components/socket_message_packer.h"
#include "platform/classes/paths.h"
#include "platform/classes/system_services.h"
#include "platform/classes/thread.h"
#include "platform/core/format.h"

namespace uni {

namespace {

constexpr const char16_t* kMonitoringStarted = u"%s monitoring is started";
constexpr const char16_t* kMonitoringFinished = u"%s monitoring is finished";

class Locker {
 public:
  explicit Locker(platform::TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  Locker(const Locker&) = delete;
  Locker& operator=(const Locker&) = delete;
  ~Locker() { cs_.Leave(); }

 private:
  platform::TCriticalSection& cs_;
};

// The ring index wraps from the last slot to 0.
int NextSlot(int index) { return index == TTracelink::kCacheSize - 1 ? 0 : index + 1; }

}  // namespace

// Waits for queued messages and sends them until terminated.
class TEventSendThread : public platform::TThread {
 public:
  explicit TEventSendThread(TTracelink* owner) : TThread(true), owner_(owner) {}

 protected:
  // One wake-up may stand for several queued messages, so SendQueued drains the ring rather than
  // taking a single entry.
  void Execute() override {
    while (!Terminated()) {
      owner_->new_mes_event_.WaitFor(platform::INFINITE);
      owner_->SendQueued(*this);
    }
  }
  // Execute waits without a time limit; unless the event is set here, the destructor's WaitFor
  // could block forever on an idle thread.
  void TerminatedSet() override { owner_->new_mes_event_.SetEvent(); }

 private:
  TTracelink* owner_;
};

TTracelink::TTracelink() = default;

// The sender must have stopped before the ring is freed, because it reads the slots without the
// lock. The startup message goes last: FreeMessage recognises it by its pointer, and it may sit in
// several slots.
TTracelink::~TTracelink() {
  if (send_thread_) {
    send_thread_->Terminate();
    send_thread_->WaitFor();
    send_thread_.reset();
  }
  for (int i = cache_head_.load(); i != cache_tail_.load(); i = NextSlot(i)) FreeMessage(event_cache_[i]);
  delete startup_message_.load();
}

uint32_t TTracelink::ProcessId() const { return platform::GetCurrentProcessId(); }

// Builds the message once and keeps ownership, so a caption set later does not change it. Both the
// sender thread and callers of Startup come here, hence the lock.
TStartupMessage* TTracelink::StartupMessage() {
  Locker lock(add_event_lock_);
  TStartupMessage* msg = startup_message_.load();
  if (msg == nullptr) {
    auto built = std::make_unique<TStartupMessage>();
    built->ProcessId = ProcessId();
    built->EventType = kEventStartup;
    // Reads caption_ directly because the lock that Caption() takes is already held.
    built->Description = platform::Format(kMonitoringStarted, {caption_});
    built->ExeName = platform::ParamStr(0);
    if (built->ExeName.empty()) built->ExeName = platform::GetModuleFileName();
    msg = built.release();
    startup_message_.store(msg);
  }
  return msg;
}

void TTracelink::Startup() { AddMessage(StartupMessage()); }

void TTracelink::Finish() {
  auto msg = std::make_unique<TEventMessage>();
  msg->ProcessId = ProcessId();
  msg->EventType = kEventFinish;
  msg->Description = platform::Format(kMonitoringFinished, {Caption()});
  AddMessage(msg.release());
}

void TTracelink::SendEventStart(TMonitorEvent& event) {
  // The id is written back into the caller's event so that SendEventEnd can name the same event.
  event.EventID = last_event_id_.fetch_add(1) + 1;
  auto msg = std::make_unique<TEventStartMessage>();
  msg->ProcessId = ProcessId();
  msg->EventType = event.EventType;
  msg->Description = event.Description;
  msg->EventID = event.EventID;
  msg->StartTime = platform::GetTickCount();
  msg->ObjectID = event.ObjectID;
  msg->ObjectName = event.ObjectName;
  msg->ObjectType = event.ObjectType;
  msg->ObjectTypeName = event.ObjectTypeName;
  msg->ParentID = event.ParentID;
  msg->ParentName = event.ParentName;
  msg->ParentType = event.ParentType;
  msg->ParentTypeName = event.ParentTypeName;
  msg->SQL = event.SQL;
  msg->Params = event.Params;
  msg->CallStack = event.CallStack;
  AddMessage(msg.release());
}

void TTracelink::SendEventEnd(const TMonitorEvent& event) {
  auto msg = std::make_unique<TEventEndMessage>();
  msg->ProcessId = ProcessId();
  msg->EventType = event.EventType;
  msg->Description = event.Description;
  msg->EndTime = platform::GetTickCount();
  // An event without an id is taken to end the most recently started one.
  msg->EventID = event.EventID != 0 ? event.EventID : last_event_id_.load();
  msg->Failed = event.Failed;
  msg->ErrorText = event.ErrorText;
  msg->Params = event.Params;
  msg->RowsAffected = event.RowsAffected;
  AddMessage(msg.release());
}

// Takes ownership of the message, even when it is dropped. One slot stays empty to tell a full
// ring from an empty one, so at most kCacheSize - 1 messages are queued.
void TTracelink::AddMessage(TMonitorMessage* msg) {
  Locker lock(add_event_lock_);
  int tail = cache_tail_.load();
  int next = NextSlot(tail);
  if (next == cache_head_.load()) {
    FreeMessage(msg);  // full: dropped
    return;
  }
  // The slot is filled before the tail moves, since the sender treats everything before the tail
  // as ready.
  event_cache_[tail] = msg;
  cache_tail_.store(next);
  new_mes_event_.SetEvent();
  // The thread is created with the first message; the lock keeps two callers from creating two.
  if (!send_thread_) {
    send_thread_ = std::make_unique<TEventSendThread>(this);
    send_thread_->Start();
  }
}

// The startup message is shared and sent again on each new link, so only the destructor deletes
// it.
void TTracelink::FreeMessage(TMonitorMessage* msg) {
  if (msg != startup_message_.load()) delete msg;
}

int TTracelink::QueuedCount() const {
  int n = cache_tail_.load() - cache_head_.load();
  // A negative difference means the tail has wrapped: with 10 slots, head 8 and tail 2 give -6 +
  // 10 = 4.
  return n < 0 ? n + kCacheSize : n;
}

void TTracelink::SendQueued(const TEventSendThread& thread) {
  // Once terminated, what is left in the ring stays unsent: each message
  // could wait the whole send time-out.
  while (!thread.Terminated()) {
    int head = cache_head_.load();
    if (head == cache_tail_.load()) break;
    TMonitorMessage* msg = event_cache_[head];
    SendMessage(msg);
    FreeMessage(msg);
    // The head moves only after the message is sent and freed, so AddMessage cannot reuse the slot
    // in the meantime.
    cache_head_.store(NextSlot(head));
  }
}

// Runs on the sender thread. The cast requires everything put in the ring to derive from
// TEventMessage.
void TTracelink::SendMessage(TMonitorMessage* msg) {
  auto* event = static_cast<TEventMessage*>(msg);
  bool was_active = packer_ && packer_->CheckActive();
  // Cleared first because IsMonitorActive sets it only when it has to call Open.
  opened_link_ = false;
  // A finish message goes out only over a link that is already alive; no connection is opened just
  // to report the end.
  bool send = event->EventType == kEventFinish ? was_active : IsMonitorActive();
  if (!send) return;
  // Every new link starts with the startup message, also one re-opened
  // because the probe above found the old one alive and the second probe
  // found it dead.
  TStartupMessage* startup = StartupMessage();
  // When the message is the startup message itself, this line is skipped so that it does not go
  // out twice.
  if ((!was_active || opened_link_) && msg != startup) packer_->WriteMessage(*startup);
  packer_->WriteMessage(*msg);
  if (event->EventType == kEventFinish) packer_->Close();
}

bool TTracelink::IsMonitorActive() {
  if (packer_ && packer_->CheckActive()) return true;
  if (!packer_) packer_ = std::make_unique<TSocketMessagePacker>();
  {
    // Settings are copied just before each Open, so a change takes effect at the next connect and
    // leaves an open link alone. The lock ends before Open, as a blocking connect would otherwise
    // hold up every thread that adds a message.
    Locker lock(add_event_lock_);
    packer_->SetHost(host_);
    packer_->SetPort(port_);
    packer_->SetReconnectTimeout(reconnect_timeout_);
    packer_->SetSendTimeout(send_timeout_);
  }
  opened_link_ = packer_->Open();
  return opened_link_;
}

// Returns a copy made under the lock, since another thread may be assigning the string.
String TTracelink::Caption() const {
  Locker lock(add_event_lock_);
  return caption_;
}

void TTracelink::SetCaption(const String& value) {
  Locker lock(add_event_lock_);
  caption_ = value;
}

String TTracelink::Host() const {
  Locker lock(add_event_lock_);
  return host_;
}

void TTracelink::SetHost(const String& value) {
  Locker lock(add_event_lock_);
  host_ = value;
}

uint32_t TTracelink::Port() const {
  Locker lock(add_event_lock_);
  return port_;
}

void TTracelink::SetPort(uint32_t value) {
  Locker lock(add_event_lock_);
  port_ = value;
}

uint32_t TTracelink::ReconnectTimeout() const {
  Locker lock(add_event_lock_);
  return reconnect_timeout_;
}

void TTracelink::SetReconnectTimeout(uint32_t ms) {
  Locker lock(add_event_lock_);
  reconnect_timeout_ = ms;
}

uint32_t TTracelink::SendTimeout() const {
  Locker lock(add_event_lock_);
  return send_timeout_;
}

void TTracelink::SetSendTimeout(uint32_t ms) {
  Locker lock(add_event_lock_);
  send_timeout_ = ms;
}

namespace {
std::mutex g_tracelink_mutex;
TTracelink* g_tracelink = nullptr;
}  // namespace

// Creates the client on first use; the reference is valid until FreeTracelink.
TTracelink& Tracelink() {
  std::lock_guard<std::mutex> lock(g_tracelink_mutex);
  if (g_tracelink == nullptr) g_tracelink = new TTracelink();
  return *g_tracelink;
}

void FreeTracelink() {
  TTracelink* t;
  {
    std::lock_guard<std::mutex> lock(g_tracelink_mutex);
    t = g_tracelink;
    // The pointer is cleared under the mutex but deleted outside it, because the destructor waits
    // for the sender thread, which may be in the middle of a send. A later Tracelink() call makes
    // a new client.
    g_tracelink = nullptr;
  }
  delete t;
}

}  // namespace uni
