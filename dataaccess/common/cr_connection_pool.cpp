/*
 * Keeps database connections open for reuse. The manager finds or adds the pool whose parameters
 * equal the caller's, and that pool hands out an idle connection or opens a new one; PutConnection
 * later queues it again or destroys it. The local pool holds idle connections in a ring and counts
 * the taken ones against MaxPoolSize, with busy_ waking callers that wait for a slot. A background
 * thread closes aged, failed and surplus idle connections and removes pools that have none left.
 * Locks nest in one order: the manager's list and get locks, then the pool's get, taken and pooled
 * locks.
 */
#include "dataaccess/common/cr_connection_pool.h"

#include <algorithm>
#include <cstdint>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/http_options.h"
#include "platform/classes/system_services.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRConnectionPool";
// Milliseconds from the start of one validation pass to the start of the next.
constexpr uint32_t kValidateInterval = 30000;

// Holds a critical section until destroyed or released.
class Lock {
 public:
  explicit Lock(platform::TCriticalSection& cs) : cs_(&cs) { cs_->Enter(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { Release(); }
  // Clearing cs_ makes a second call harmless, so the destructor does not leave a section that was
  // released early.
  void Release() {
    if (cs_ != nullptr) cs_->Leave();
    cs_ = nullptr;
  }

 private:
  platform::TCriticalSection* cs_;
};

}  // namespace

// ---- TCRConnectionParameters ------------------------------------------------------------

TCRConnectionParameters::TCRConnectionParameters() : http_options_(std::make_unique<THttpOptions>()) {}

TCRConnectionParameters::~TCRConnectionParameters() = default;

std::unique_ptr<TCRConnectionParameters> TCRConnectionParameters::CreateSame() const {
  return std::make_unique<TCRConnectionParameters>();
}

std::unique_ptr<TCRConnectionParameters> TCRConnectionParameters::Clone() const {
  std::unique_ptr<TCRConnectionParameters> copy = CreateSame();
  // The cast is needed because Assign takes a non-const source; AssignTo only reads this object.
  copy->Assign(const_cast<TCRConnectionParameters*>(this));
  return copy;
}

void TCRConnectionParameters::AssignTo(platform::TPersistent* dest) {
  auto* d = dynamic_cast<TCRConnectionParameters*>(dest);
  if (d == nullptr) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->Username = Username;
  d->Password = Password;
  d->Server = Server;
  d->ConnectionLifeTime = ConnectionLifeTime;
  d->Validate = Validate;
  d->IOHandler = IOHandler;
  d->OnError = OnError;
  // The options are copied into the destination's own object, so later changes to one set do not
  // show in the other.
  d->http_options_->Assign(http_options_.get());
}

// The password is left out, so two sets that differ only in it give the same text.
String TCRConnectionParameters::ConnectionInfoAsString() const {
  return u"Username=" + Username + u"\rServer=" + Server + u"\r";
}

String TCRConnectionParameters::PoolingInfoAsString() const {
  return u"MinPoolSize=" + platform::IntToStr(MinPoolSize) + u"\rMaxPoolSize=" + platform::IntToStr(MaxPoolSize) +
         u"\rConnectionLifeTime=" + platform::UIntToStr(ConnectionLifeTime) + u"\rValidate=" +
         platform::BoolToStr(Validate, true) + u"\r";
}

// Decides which callers share a pool. The server name is compared without regard to case, user
// name and password exactly. OnError takes no part: sets that differ only in their handler share
// one pool.
bool TCRConnectionParameters::Equals(const TCRConnectionParameters* other) const {
  return other != nullptr && MinPoolSize == other->MinPoolSize && MaxPoolSize == other->MaxPoolSize &&
         ConnectionLifeTime == other->ConnectionLifeTime && Validate == other->Validate &&
         Username == other->Username && platform::AnsiSameText(Server, other->Server) &&
         Password == other->Password && IOHandler == other->IOHandler &&
         http_options_->Equals(other->http_options_.get());
}

bool TCRConnectionParameters::SetProp(TCRPropId prop, const Variant&) { RaiseUnknownProp(kUnit, __LINE__, prop); }

// ---- TCRConnectionPool ---------------------------------------------------------------------

TCRConnectionPool::TCRConnectionPool(TCRConnectionPoolManager* manager,
                                     const TCRConnectionParameters& connection_parameters)
    : connection_parameters_(connection_parameters.Clone()), manager_(manager) {
  PoolMessage(u"Connection pool created", true, false);
}

TCRConnectionPool::~TCRConnectionPool() { PoolMessage(u"Connection pool destroyed", false, false); }

void TCRConnectionPool::PoolMessage(const String& text, bool with_parameters, bool with_count) {
  if (manager_ == nullptr) return;
  if (TPoolMessageProc proc = manager_->SQLMonitorClass()) proc(this, text, with_parameters, with_count);
}

// While a connection is on its way back the pool counts as in use, so the
// validation thread does not free it under the returning thread.
void TCRConnectionPool::PutConnection(TCRConnection* connection) {
  // Raised while the connection still counts as taken and lowered only after the last use of the
  // pool, so there is no moment when a returning thread is covered by neither count.
  ++returning_;
  struct Done {
    std::atomic<int>& r;
    ~Done() { --r; }
  } done{returning_};
  ReturnConnection(manager_ != nullptr ? manager_->InternalPutConnection(connection) : connection);
}

void TCRConnectionPool::Release(TCRConnection* connection) {
  DA_ASSERT(kUnit, connection->Pool() == this);
  connection->SetPool(nullptr);
}

// ---- TCRLocalConnectionPool ------------------------------------------------------------------

TCRLocalConnectionPool::TCRLocalConnectionPool(TCRConnectionPoolManager* manager,
                                               const TCRConnectionParameters& connection_parameters)
    : TCRConnectionPool(manager, connection_parameters) {
  // A negative maximum gives an empty ring; cast directly to size_t, it would become a huge size.
  const size_t size = static_cast<size_t>(std::max(connection_parameters_->MaxPoolSize, 0));
  pooled_connections_.assign(size, nullptr);
  versions_.assign(size, 0);
}

// The idle connections must go here, while the ring and its locks still exist; the base destructor
// runs after those members are gone.
TCRLocalConnectionPool::~TCRLocalConnectionPool() { TCRLocalConnectionPool::Clear(); }

int TCRLocalConnectionPool::PooledConnectionsCount() {
  Lock pooled(lock_pooled_);
  return pooled_connections_count_;
}

// Both locks at once, in the order of the locked take (taken, then pooled),
// so that the count is a consistent snapshot from any thread.
int TCRLocalConnectionPool::CountConnections() {
  Lock taken(lock_taken_);
  Lock pooled(lock_pooled_);
  return taken_connections_count_ + pooled_connections_count_;
}

// The clear version catches up with the invalidate version, so that every
// connection stamped before, even after an Invalidate, is discarded.
void TCRLocalConnectionPool::DiscardAll() { clear_version_ = ++invalidate_version_; }

// Leaves clear_version_ alone, so connections with an older version are probed before further use
// instead of being dropped outright.
void TCRLocalConnectionPool::Invalidate() { ++invalidate_version_; }

bool TCRLocalConnectionPool::LifeTimeValid(const TCRConnection* connection) const {
  const uint32_t life_time = connection_parameters_->ConnectionLifeTime;
  if (life_time == 0) return true;
  // The unsigned difference stays right when the tick count wraps: opened at 4294967290 and
  // checked at 10, the age is 16 ms.
  return static_cast<uint32_t>(platform::GetTickCount() - connection->ConnectionTime()) <= life_time;
}

// A probe that raises counts as failed.
bool TCRLocalConnectionPool::Probe(TCRConnection* connection) {
  bool valid;
  try {
    valid = connection->CheckIsValid();
  } catch (const std::exception&) {
    valid = false;
  }
  // Brings the connection up to the current version, so it is not probed again on that ground
  // until the next Invalidate or DiscardAll.
  connection->SetPoolVersion(invalidate_version_.load());
  return valid;
}

// Removes the connection at the head of the ring, the one queued first, without counting it as
// taken; that is the caller's part. With MaxPoolSize 0 the count is 0 too, so the modulo below is
// not reached.
bool TCRLocalConnectionPool::Take(TCRConnection*& connection, int32_t& stamp) {
  Lock pooled(lock_pooled_);
  if (pooled_connections_count_ == 0) return false;
  const size_t at = static_cast<size_t>(head_);
  connection = pooled_connections_[at];
  stamp = versions_[at];
  pooled_connections_[at] = nullptr;
  head_ = (head_ + 1) % connection_parameters_->MaxPoolSize;
  --pooled_connections_count_;
  return true;
}

// Takes an idle connection for validation or clearing and counts it as taken, so it can be probed
// or closed with none of the pool's locks held. It does not wait for a slot. lock_taken_ is
// entered again inside CountTaken by the same thread.
bool TCRLocalConnectionPool::TakeLocked(TCRConnection*& connection, int32_t& stamp) {
  Lock get(lock_get_);
  Lock taken(lock_taken_);
  if (taken_connections_count_ >= connection_parameters_->MaxPoolSize) return false;
  if (!Take(connection, stamp)) return false;
  CountTaken();
  return true;
}

void TCRLocalConnectionPool::CountTaken() {
  Lock taken(lock_taken_);
  // Filling the last slot closes the gate; UncountTaken opens it again.
  if (++taken_connections_count_ >= connection_parameters_->MaxPoolSize) busy_.ResetEvent();
}

void TCRLocalConnectionPool::UncountTaken() {
  Lock taken(lock_taken_);
  --taken_connections_count_;
  busy_.SetEvent();
}

// The connection is queued before its slot is given up. In the other order a woken caller could
// find the ring empty and open a needless connection, and CountConnections could briefly see 0.
void TCRLocalConnectionPool::Put(TCRConnection* connection, int32_t stamp) {
  {
    Lock pooled(lock_pooled_);
    DA_ASSERT(kUnit, pooled_connections_count_ < connection_parameters_->MaxPoolSize);
    const size_t at = static_cast<size_t>(tail_);
    pooled_connections_[at] = connection;
    versions_[at] = stamp;
    tail_ = (tail_ + 1) % connection_parameters_->MaxPoolSize;
    ++pooled_connections_count_;
  }
  UncountTaken();
}

// With still_taken the slot stays reserved for the replacement that GetConnection opens. Otherwise
// it is freed only after the delete, so a waiting caller does not open its connection while the
// old one still exists.
void TCRLocalConnectionPool::Destroy(TCRConnection* connection, bool still_taken) {
  // A destructor must not raise, so the connection is closed first.
  try {
    connection->Disconnect();
  } catch (const std::exception&) {
    // The connection is being dropped anyway.
  }
  delete connection;
  if (!still_taken) UncountTaken();
  PoolMessage(u"Connection destroyed in pool", false, true);
}

TCRConnection* TCRLocalConnectionPool::GetConnection() {
  const uint32_t t0 = platform::GetTickCount();
  const TCRConnectionParameters& params = *connection_parameters_;
  {
    Lock get(lock_get_);
    // Time spent queuing for lock_get_ counts towards the limit: with a limit of 1000 ms and 300
    // ms spent, 700 remain; with 1000 or more spent, the event is only tested. lock_taken_ must
    // not be held during the wait, because a returning thread needs it to signal busy_.
    const uint32_t spent = platform::GetTickCount() - t0;
    const uint32_t wait = spent < wait_timeout_ ? wait_timeout_ - spent : 0;
    if (busy_.WaitFor(wait) != platform::wrSignaled)
      throw platform::Exception(u"Maximum connections reached in pool");
    Lock taken(lock_taken_);
    // The event alone does not prove that a slot exists: with MaxPoolSize 0 the count 0 already
    // meets the limit. Since the count rises only under lock_get_, the slot found here cannot be
    // lost before CountTaken.
    if (taken_connections_count_ >= params.MaxPoolSize)
      throw platform::Exception(u"Maximum connections reached in pool");
    // Reserves the slot before a connection is at hand, so the slow probe or connect below runs
    // outside the locks and still respects the limit.
    CountTaken();
  }
  TCRConnection* connection = nullptr;
  int32_t stamp = 0;
  if (Take(connection, stamp)) {
    const int32_t version = connection->PoolVersion();
    // With clear version 4 and invalidate version 6, a connection at 3 is destroyed unprobed, one
    // at 5 is probed, and one at 6 is handed out as it is unless Validate is set.
    if (version < clear_version_.load() ||
        ((params.Validate || version < invalidate_version_.load()) && !Probe(connection))) {
      Destroy(connection, true);
      connection = nullptr;
    }
  }
  if (connection == nullptr) {
    try {
      connection = CreateNewConnection().release();
    } catch (...) {
      // The reserved slot must be given back, or each failed connect would shrink the pool for
      // good.
      UncountTaken();
      throw;
    }
    PoolMessage(u"Connection created in pool", false, false);
  }
  connection->SetPool(this);
  connection->SetPoolVersion(invalidate_version_.load());
  PoolMessage(u"Connection taken from pool", false, true);
  return connection;
}

void TCRLocalConnectionPool::ReturnConnection(TCRConnection* connection) {
  DA_ASSERT(kUnit, connection->Pool() == this);
  const int32_t version = connection->PoolVersion();
  // The checks run from cheap to costly; the server is probed only for a connection that passed
  // the rest but predates the last Invalidate.
  if (LifeTimeValid(connection) && connection->IsValid() && version >= clear_version_.load() &&
      (version >= invalidate_version_.load() || Probe(connection))) {
    int32_t stamp;
    {
      Lock lock(lock_version_);
      // Numbers the returns in order, which lets ValidatePool tell how long a connection has been
      // idle without storing times.
      stamp = ++version_;
    }
    // Must precede Put: once queued, the connection may be taken by another thread, which sets its
    // pool again.
    connection->SetPool(nullptr);
    Put(connection, stamp);
    PoolMessage(u"Connection returned to pool", false, true);
  } else {
    Destroy(connection, false);
  }
}

void TCRLocalConnectionPool::Release(TCRConnection* connection) {
  TCRConnectionPool::Release(connection);
  UncountTaken();
}

// One validation pass. statistics_ holds the return counter as it stood at the last eight passes,
// so a stamp above old0 means returned since the previous pass, and one not above old7 means idle
// for eight passes, about four minutes.
void TCRLocalConnectionPool::ValidatePool() {
  const int32_t old0 = statistics_[0];
  const int32_t old7 = statistics_[7];
  for (int i = 7; i > 0; --i) statistics_[i] = statistics_[i - 1];
  {
    Lock lock(lock_version_);
    statistics_[0] = version_;
  }
  // Closes about an eighth of the excess measured by the previous pass, so the pool shrinks
  // gradually. An excess of 16 gives 22 / 8 = 2, an excess of 2 gives 1, and an excess of 1 gives
  // 0. A negative result closes nothing.
  const int32_t surplus = (doomed_connections_count_ + 6) / 8;
  const int idle = PooledConnectionsCount();
  // Any minimum size: the estimate stays in range.
  const int64_t doomed = int64_t{idle} - connection_parameters_->MinPoolSize - surplus;
  // Halving the limits leaves room for the + 6 of the next pass.
  doomed_connections_count_ = static_cast<int32_t>(std::clamp<int64_t>(doomed, INT32_MIN / 2, INT32_MAX / 2));

  int destroyed = 0;
  TCRConnection* connection;
  int32_t stamp;
  // Kept connections go back to the tail, so without the bound on i the loop would keep circling
  // through the ring.
  for (int i = 0; i < idle && TakeLocked(connection, stamp); ++i) {
    const int32_t version = connection->PoolVersion();
    // Too long idle, over its life time or older than the last DiscardAll: destroyed without a
    // probe. Of the rest, only one returned since the previous pass and not invalidated is kept
    // unprobed.
    if (stamp > old7 && LifeTimeValid(connection) && version >= clear_version_.load() &&
        ((stamp > old0 && version >= invalidate_version_.load()) || Probe(connection))) {
      // The old stamp is kept, so validation does not make an idle connection look recently used.
      Put(connection, stamp);
    } else {
      Destroy(connection, false);
      ++destroyed;
    }
  }
  // Connections destroyed above count towards the surplus: with a surplus of 2 and one destroyed,
  // one more goes.
  for (int i = destroyed; i < surplus && TakeLocked(connection, stamp); ++i) Destroy(connection, false);
}

// Closes idle connections only; those handed out are untouched.
void TCRLocalConnectionPool::Clear() {
  TCRConnection* connection;
  int32_t stamp;
  while (TakeLocked(connection, stamp)) Destroy(connection, false);
}

// ---- TCRConnectionPoolManager --------------------------------------------------------------------

TCRConnectionPoolManager::TCRConnectionPoolManager() {
  validate_thread_ = platform::CreateThread<TValidateThread>(this);
}

// The thread is always waited for: freeing it while a pass runs would free
// what the pass uses.
TCRConnectionPoolManager::~TCRConnectionPoolManager() {
  if (validate_thread_ != nullptr) {
    validate_thread_->Terminate();
    validate_thread_->WaitFor();
    delete validate_thread_;
  }
  // Must run while the manager still exists, because pools call back into it through PoolMessage
  // as they are destroyed.
  ClearPools();
}

TCRConnection* TCRConnectionPoolManager::GetConnection(const TCRConnectionParameters&, TPoolMessageProc) {
  DA_ASSERT_MSG(kUnit, false, u"Must be overriden");
  return nullptr;
}

// The pool is looked up (or added) under the list lock as well, so the
// list never changes while the validation thread walks it.
TCRConnection* TCRConnectionPoolManager::InternalGetConnection(const TCRConnectionParameters& connection_parameters) {
  Lock list(lock_list_);
  // Held until the pool has counted the connection as taken. Otherwise ValidatePools could find
  // the chosen pool empty and free it between the lookup and the take.
  Lock get(lock_get_);
  TCRConnectionPool* pool = nullptr;
  for (const auto& p : pools_) {
    if (p->ConnectionParameters().Equals(&connection_parameters)) {
      pool = p.get();
      break;
    }
  }
  if (pool == nullptr) {
    pools_.push_back(CreateConnectionPool(connection_parameters));
    pool = pools_.back().get();
  }
  // Released before the wait for a connection, so PoolCount and the validation thread are not held
  // up by the list lock.
  list.Release();
  return pool->GetConnection();
}

void TCRConnectionPoolManager::ClearPools() {
  Lock list(lock_list_);
  pools_.clear();
}

int TCRConnectionPoolManager::PoolCount() {
  Lock list(lock_list_);
  return static_cast<int>(pools_.size());
}

void TCRConnectionPoolManager::ValidatePools(const platform::TThread* thread) {
  Lock list(lock_list_);
  // Walking backwards lets the current entry be erased without shifting those still to be visited.
  for (size_t i = pools_.size(); i-- > 0;) {
    if (thread != nullptr && thread->Terminated()) break;
    TCRConnectionPool* pool = pools_[i].get();
    pool->ValidatePool();
    // Declared outside the inner block so that the pool is destroyed after lock_get_ is released.
    std::unique_ptr<TCRConnectionPool> unused;
    {
      Lock get(lock_get_);
      // The order of the two tests matters. A returning thread raises its mark before the count
      // drops, so once the count reads 0 the mark still shows a thread inside. Tested the other
      // way round, a return could start between the tests and lose its pool.
      if (pool->CountConnections() == 0 && !pool->Returning()) {
        unused = std::move(pools_[i]);
        pools_.erase(pools_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

// ---- TValidateThread -----------------------------------------------------------------------------------

TValidateThread::TValidateThread(TCRConnectionPoolManager* manager) : TThread(false), manager_(manager) {}

// Execute uses event_ and manager_, so the thread must have ended before the members are
// destroyed.
TValidateThread::~TValidateThread() {
  Terminate();
  if (!Finished() && ThreadID() != 0) WaitFor();
}

void TValidateThread::Execute() {
  uint32_t elapsed = 0;
  while (!Terminated()) {
    // The length of the last pass is deducted: after 12000 ms the wait is 18000 ms, and after
    // 30000 ms or more the next pass starts at once. The first pass comes only after a full
    // interval. A signalled event ends the thread.
    if (elapsed < kValidateInterval && event_.WaitFor(kValidateInterval - elapsed) == platform::wrSignaled) break;
    const uint32_t t = platform::GetTickCount();
    manager_->ValidatePools(this);
    elapsed = platform::GetTickCount() - t;
  }
}

}  // namespace dataaccess
