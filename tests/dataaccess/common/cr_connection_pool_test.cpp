/*
 * Runs the pool manager, its pools and their connections against a fake driver. The manager looks
 * for a pool with equal parameters or creates one; the pool hands out an idle connection or makes
 * a new one while a slot is free, and ReturnToPool gives it back or destroys it. Maintenance
 * passes probe and shrink the idle ones and drop empty pools. Pool events arrive in a shared
 * message list that each new test manager empties, so expected messages count from that point.
 */
#include "dataaccess/common/cr_connection_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "dataaccess/common/http_options.h"
#include "fake_driver.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;
using dataaccess::test::FakeConnection;

namespace {

// Guards the list while pools report from several threads; the tests that read it take and return
// connections on one thread.
std::mutex messages_lock;
std::vector<std::u16string> messages;

// Adds the two flags to the text as " +p" and " +n", so comparing strings also checks which
// details the pool offered.
void Monitor(TCRConnectionPool*, const String& text, bool with_parameters, bool with_count) {
  std::lock_guard<std::mutex> lock(messages_lock);
  messages.push_back(text + (with_parameters ? u" +p" : u"") + (with_count ? u" +n" : u""));
}

// Returns a marker text when nothing was thrown, so a comparison with an expected message fails
// instead of passing unnoticed. Other exception types pass through.
String MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// Numbers its connections c1, c2 and so on, which lets a test tell a new connection from a reused
// one, and refuses the next fail_creates attempts.
class TestPool : public TCRLocalConnectionPool {
 public:
  TestPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& params, uint32_t wait)
      : TCRLocalConnectionPool(manager, params) {
    wait_timeout_ = wait;
  }
  int created = 0;
  int fail_creates = 0;

 protected:
  std::unique_ptr<TCRConnection> CreateNewConnection() override {
    if (fail_creates > 0) {
      // Counts down and throws before created is raised, so a refused attempt uses up no number.
      --fail_creates;
      throw platform::Exception(u"login refused");
    }
    auto c = std::make_unique<FakeConnection>();
    c->name = u"c" + platform::IntToStr(++created);
    c->Connect(String());
    return c;
  }
};

class TestManager : public TCRConnectionPoolManager {
 public:
  explicit TestManager(uint32_t wait = 30000) : wait_(wait) { messages.clear(); }
  TCRConnection* GetConnection(const TCRConnectionParameters& params, TPoolMessageProc monitor) override {
    // The monitor must be set before the pool is looked up, or the message about a newly created
    // pool would not reach it.
    SetSQLMonitorClass(monitor);
    return InternalGetConnection(params);
  }
  FakeConnection* Get(const TCRConnectionParameters& params) {
    // The cast holds because TestPool creates nothing but FakeConnection objects.
    return static_cast<FakeConnection*>(GetConnection(params, &Monitor));
  }
  TestPool* Pool(int i) { return static_cast<TestPool*>(pools_.at(static_cast<size_t>(i)).get()); }
  using TCRConnectionPoolManager::PoolCount;
  // Runs one maintenance pass on the calling thread, so tests need not wait for a timer.
  void Pass() { ValidatePools(nullptr); }

 protected:
  std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& params) override {
    return std::make_unique<TestPool>(this, params, wait_);
  }

 private:
  uint32_t wait_;
};

// Each call builds a separate but equal object, so finding the same pool again depends on
// comparing values. The temporary dies at the end of the calling statement, so a pool that needs
// the settings later must have its own copy.
std::unique_ptr<TCRConnectionParameters> Params(int max_pool_size = 100) {
  auto p = std::make_unique<TCRConnectionParameters>();
  p->Username = u"u";
  p->Server = u"srv";
  p->Password = u"pw";
  p->MaxPoolSize = max_pool_size;
  return p;
}

TEST(CRConnectionParameters, EqualsAndText) {
  std::unique_ptr<TCRConnectionParameters> pa = Params();
  TCRConnectionParameters& a = *pa;
  std::unique_ptr<TCRConnectionParameters> b = a.Clone();
  EXPECT_TRUE(a.Equals(b.get()));
  EXPECT_FALSE(a.Equals(nullptr));
  b->Server = u"SRV";
  EXPECT_TRUE(a.Equals(b.get()));  // host names ignore case
  // Each change is applied to a fresh clone, so one difference cannot hide another. Unlike the
  // server name, user name and password respect case. The IOHandler entry just needs a pointer
  // that is not null.
  const std::function<void(TCRConnectionParameters&)> changes[] = {
      [](auto& p) { p.Password = u"PW"; },        [](auto& p) { p.Username = u"U"; },
      [](auto& p) { p.MinPoolSize = 1; },
      [](auto& p) { p.MaxPoolSize = 5; },         [](auto& p) { p.ConnectionLifeTime = 10; },
      [](auto& p) { p.Validate = true; },         [](auto& p) { p.Username = u"v"; },
      [](auto& p) { p.HttpOptions()->Url = u"x"; },
      [](auto& p) { p.IOHandler = reinterpret_cast<TCRIOHandler*>(&p); },
  };
  for (const auto& change : changes) {
    std::unique_ptr<TCRConnectionParameters> c = a.Clone();
    change(*c);
    EXPECT_FALSE(a.Equals(c.get()));
  }
  a.ConnectionLifeTime = 500;
  a.Validate = true;
  // The password takes part in Equals but does not appear in this text.
  EXPECT_EQ(a.AsString(),
            u"Username=u\rServer=srv\rMinPoolSize=0\rMaxPoolSize=100\rConnectionLifeTime=500\rValidate=True\r");
  // 3000000000 is above the signed 32-bit limit of 2147483647 and would print as a negative number
  // if treated as signed.
  a.ConnectionLifeTime = 3000000000u;  // unsigned
  EXPECT_NE(a.PoolingInfoAsString().find(u"ConnectionLifeTime=3000000000\r"), String::npos);
  EXPECT_THROW(a.SetProp(prop::Username, 1), platform::EAssertionFailed);
}

TEST(CRConnectionPool, ReturnedConnectionIsTakenAgain) {
  TestManager manager;
  FakeConnection* c = manager.Get(*Params());
  EXPECT_EQ(c->Pool(), manager.Pool(0));
  // A handler belongs to whoever took the connection; the pool has to clear it on return, or the
  // next taker's errors would reach the previous one.
  c->OnError = [](platform::Exception&, bool&, bool&, bool&, int, TConnLostCause&) {};
  c->ReturnToPool();
  EXPECT_FALSE(c->OnError);
  // The link to the pool exists only while the connection is handed out.
  EXPECT_EQ(c->Pool(), nullptr);
  EXPECT_EQ(manager.Pool(0)->PooledConnectionsCount(), 1);
  EXPECT_EQ(manager.Get(*Params()), c);
  EXPECT_EQ(manager.Pool(0)->CountConnections(), 1);
  // A first take reports the creation and then the taking; the second take reports just the
  // taking, since nothing was created.
  EXPECT_EQ(messages, (std::vector<std::u16string>{u"Connection pool created +p", u"Connection created in pool",
                                                   u"Connection taken from pool +n", u"Connection returned to pool +n",
                                                   u"Connection taken from pool +n"}));
  // Other parameters get their own pool.
  auto other = Params();
  other->Server = u"elsewhere";
  FakeConnection* d = manager.Get(*other);
  EXPECT_NE(d, c);
  EXPECT_EQ(manager.PoolCount(), 2);
  c->ReturnToPool();
  d->ReturnToPool();
}

TEST(CRConnectionPool, UnpooledConnectionCannotBeReturned) {
  FakeConnection c;
  EXPECT_THROW(c.ReturnToPool(), platform::EAssertionFailed);
  TestManager manager;
  FakeConnection* pooled = manager.Get(*Params());
  pooled->ReturnToPool();
  EXPECT_THROW(pooled->ReturnToPool(), platform::EAssertionFailed);  // idle in the pool
}

TEST(CRConnectionPool, ASecondTakerGetsTheReturnedConnection) {
  TestManager manager;
  FakeConnection* first = manager.Get(*Params(1));
  TCRConnection* second = nullptr;
  // The taker may arrive before or after the return below. Either way there is one slot, so it
  // must end up with the same connection, and created stays at 1.
  std::thread taker([&] { second = manager.Get(*Params(1)); });
  first->ReturnToPool();
  taker.join();
  EXPECT_EQ(second, first);
  EXPECT_EQ(manager.Pool(0)->created, 1);
  second->ReturnToPool();
}

TEST(CRConnectionPool, ATakerGivesUpWhenNoSlotFrees) {
  // A wait of 20 instead of the default 30000 lets the second taker give up quickly.
  TestManager manager(20);
  FakeConnection* first = manager.Get(*Params(1));
  EXPECT_EQ(MessageOf([&] { (void)manager.Get(*Params(1)); }), u"Maximum connections reached in pool");
  // The failed take must not have used up the slot: the returned connection can be taken again.
  first->ReturnToPool();
  EXPECT_EQ(manager.Get(*Params(1)), first);
  first->ReturnToPool();
}

// A connection that cannot be made gives its slot back.
TEST(CRConnectionPool, FailedConnectReleasesTheSlot) {
  // With a single slot, a refused attempt that kept it would make the second one fail with
  // "Maximum connections reached in pool" instead of "login refused".
  TestManager manager(20);
  (void)manager.Get(*Params(1))->ReturnToPool();
  // Makes sure the idle c1 is not handed out, so the next take has to create a connection and runs
  // into the refusals.
  manager.Pool(0)->DiscardAll();
  manager.Pool(0)->fail_creates = 2;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(MessageOf([&] { (void)manager.Get(*Params(1)); }), u"login refused");
  EXPECT_EQ(manager.Pool(0)->CountConnections(), 0);
  FakeConnection* c = manager.Get(*Params(1));
  // c1 was discarded and the two refusals took no number.
  EXPECT_EQ(c->name, u"c2");
  c->ReturnToPool();
}

TEST(CRConnectionPool, ConnectionsPastTheirLifetimeAreDestroyed) {
  TestManager manager;
  auto params = Params();
  params->ConnectionLifeTime = 1000;
  FakeConnection* c = manager.Get(*params);
  // The counter is static and runs on across tests, so only the difference from this snapshot
  // means anything.
  const int destroyed = FakeConnection::destroyed;
  // An age of at least 2000 exceeds the lifetime of 1000, and the check happens on return: the
  // connection is destroyed instead of becoming idle.
  c->AgeBy(2000);
  c->ReturnToPool();
  EXPECT_EQ(FakeConnection::destroyed, destroyed + 1);
  EXPECT_EQ(manager.Pool(0)->CountConnections(), 0);
  EXPECT_EQ(messages.back(), u"Connection destroyed in pool +n");
  FakeConnection* young = manager.Get(*params);
  young->ReturnToPool();
  EXPECT_EQ(manager.Pool(0)->PooledConnectionsCount(), 1);
}

TEST(CRConnectionPool, InvalidConnectionsAreNotKept) {
  TestManager manager;
  FakeConnection* c = manager.Get(*Params());
  c->SetIsValid(false);
  const int destroyed = FakeConnection::destroyed;
  c->ReturnToPool();
  EXPECT_EQ(FakeConnection::destroyed, destroyed + 1);

  // With Validate, an idle connection is probed at every take; a dead one
  // is replaced.
  auto params = Params();
  // Validate is part of the comparison, so this take goes to a second pool with connections of its
  // own.
  params->Validate = true;
  FakeConnection* v = manager.Get(*params);
  v->ReturnToPool();
  EXPECT_EQ(manager.Get(*params), v);
  EXPECT_EQ(v->probes, 1);
  v->ReturnToPool();
  v->alive = false;
  // Copied now because the next take destroys v. Names are compared, not pointers, since a new
  // object may get the old address.
  const std::u16string dead = v->name;
  FakeConnection* w = manager.Get(*params);
  EXPECT_NE(w->name, dead);
  w->ReturnToPool();
}

TEST(CRConnectionPool, InvalidateProbesAndDiscardAllReplaces) {
  TestManager manager;
  FakeConnection* c = manager.Get(*Params());
  c->ReturnToPool();
  // Invalidate leaves the connection in place but makes the next take probe it first; DiscardAll
  // below replaces it unprobed.
  manager.Pool(0)->Invalidate();
  EXPECT_EQ(manager.Get(*Params()), c);
  EXPECT_EQ(c->probes, 1);
  c->ReturnToPool();
  EXPECT_EQ(manager.Get(*Params()), c);
  EXPECT_EQ(c->probes, 1);  // proved once is enough
  // A connection handed out before DiscardAll is not kept when it returns,
  // although it was stamped after the Invalidate.
  manager.Pool(0)->DiscardAll();
  const int destroyed = FakeConnection::destroyed;
  c->ReturnToPool();
  EXPECT_EQ(FakeConnection::destroyed, destroyed + 1);
  FakeConnection* d = manager.Get(*Params());
  d->ReturnToPool();
  manager.Pool(0)->DiscardAll();
  FakeConnection* e = manager.Get(*Params());
  EXPECT_EQ(e->name, u"c3");
  // The two destroyed connections are c1, dropped on its return, and c2, which was idle when
  // DiscardAll was called.
  EXPECT_EQ(FakeConnection::destroyed, destroyed + 2);
  e->ReturnToPool();
}

// Ten idle connections nobody takes: the first pass keeps them, later
// passes shrink the ring by about an eighth of the last surplus, and the
// ninth pass drops the ones not returned within eight passes.
TEST(CRConnectionPool, MaintenanceShrinksTheRing) {
  TestManager manager;
  std::vector<FakeConnection*> taken;
  // All ten are taken before the first is returned; taking and returning in turn would reuse one
  // connection.
  for (int i = 0; i < 10; ++i) taken.push_back(manager.Get(*Params()));
  for (FakeConnection* c : taken) c->ReturnToPool();
  TestPool* pool = manager.Pool(0);
  std::vector<int> idle;
  for (int pass = 0; pass < 9; ++pass) {
    // Called on the pool itself, because a pass through the manager could remove the emptied pool
    // that the checks still read.
    pool->ValidatePool();
    idle.push_back(pool->PooledConnectionsCount());
  }
  EXPECT_EQ(idle, (std::vector<int>{10, 8, 7, 6, 5, 4, 3, 2, 0}));
  EXPECT_EQ(pool->CountConnections(), 0);
}

TEST(CRConnectionPool, MaintenanceExaminesEachIdleConnectionOnce) {
  TestManager manager;
  auto params = Params(3);
  params->MinPoolSize = 3;  // no shrinking
  std::vector<FakeConnection*> all;
  for (int i = 0; i < 3; ++i) all.push_back(manager.Get(*params));
  for (FakeConnection* c : all) c->ReturnToPool();
  TestPool* pool = manager.Pool(0);
  pool->ValidatePool();
  pool->ValidatePool();  // idle since the previous pass: every one is probed
  for (FakeConnection* c : all) EXPECT_EQ(c->probes, 1);
  EXPECT_EQ(pool->PooledConnectionsCount(), 3);
  all[1]->alive = false;
  // Asks for a new proof from connections already probed, so the two live ones reach a count of 2.
  // all[1] is destroyed in the pass that follows and must not be touched after it.
  pool->Invalidate();
  pool->ValidatePool();  // all[1] is gone now
  EXPECT_EQ(pool->PooledConnectionsCount(), 2);
  EXPECT_EQ(all[0]->probes, 2);
  EXPECT_EQ(all[2]->probes, 2);
}

TEST(CRConnectionPool, EmptyPoolsLeaveTheManager) {
  TestManager manager;
  FakeConnection* c = manager.Get(*Params());
  // A pool with a connection out has to stay, or the connection would have nowhere to return to.
  manager.Pass();
  EXPECT_EQ(manager.PoolCount(), 1);  // a connection is out
  c->ReturnToPool();
  manager.Pool(0)->DiscardAll();
  manager.Pass();
  EXPECT_EQ(manager.PoolCount(), 0);
  EXPECT_EQ(messages.back(), u"Connection pool destroyed");
}

TEST(CRConnectionPool, ThreadsShareOnePool) {
  TestManager manager;
  std::vector<std::thread> threads;
  // Four threads compete for two slots, so takers also have to wait for each other while the
  // passes below run alongside.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) manager.Get(*Params(2))->ReturnToPool();
    });
  for (int i = 0; i < 20; ++i) manager.Pass();
  for (std::thread& t : threads) t.join();
  // Zero is allowed as well, since a pass may find the pool empty and remove it. Two would mean
  // that equal parameters had produced separate pools.
  EXPECT_LE(manager.PoolCount(), 1);
}

TEST(CRConnectionPoolManager, BaseHasNoPublicEntry) {
  // Overrides just the pool factory, so the call below reaches the base GetConnection, which
  // refuses with an assertion.
  struct Bare : TCRConnectionPoolManager {
    std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters&) override {
      return nullptr;
    }
  } manager;
  try {
    (void)manager.GetConnection(*Params(), nullptr);
    FAIL();
  } catch (const platform::EAssertionFailed& e) {
    EXPECT_NE(platform::StringToUtf8(e.Message()).find("Must be overriden"), std::string::npos);
  }
}

// Sizes nobody meant: no slot at all refuses at once, a minimum out of
// range neither overflows the surplus nor keeps connections it should drop.
TEST(CRConnectionPool, SizesOutOfRange) {
  for (int max_pool_size : {0, -1, INT32_MIN}) {
    TestManager manager(20);
    // The message is the same as for a full pool.
    EXPECT_EQ(MessageOf([&] { (void)manager.Get(*Params(max_pool_size)); }), u"Maximum connections reached in pool")
        << max_pool_size;
  }
  // With two idle connections, subtracting INT32_MIN would give 2147483650, beyond the int range.
  // At the other end, a minimum above the maximum of 3 must not hold the connections for good.
  for (int min_pool_size : {INT32_MIN, INT32_MAX}) {
    TestManager manager;
    auto params = Params(3);
    params->MinPoolSize = min_pool_size;
    FakeConnection* a = manager.Get(*params);
    FakeConnection* b = manager.Get(*params);
    a->ReturnToPool();
    b->ReturnToPool();
    // Ten passes are one more than the ring of ten needed to run empty; after them the manager
    // must have dropped the pool too.
    for (int pass = 0; pass < 10; ++pass) manager.Pass();
    EXPECT_EQ(manager.PoolCount(), 0) << min_pool_size;
  }
}

}  // namespace
