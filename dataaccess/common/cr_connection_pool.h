// The connection pool: open driver connections kept for reuse. A manager
// keeps one pool per distinct parameter set (TCRConnectionParameters);
// each local pool keeps its idle connections in a fixed ring with a version
// stamp each, limits how many connections exist at once, discards those
// that are too old, idle too long, invalidated or found dead, and shrinks
// towards its minimum size. A thread of the manager runs a maintenance pass
// over every pool every 30 seconds. Pool events go to the monitor function
// the caller hands in. A driver supplies the parameter, pool and manager
// classes (new connections, pools, its public entry point).
//
// Locks: the manager's list lock before its get lock, before any lock of a
// pool; within a pool get, then taken, then pooled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_connection.h"
#include "platform/classes/persistent.h"
#include "platform/classes/sync_objs.h"
#include "platform/classes/thread.h"

namespace dataaccess {

class TCRConnectionPool;
class TCRConnectionPoolManager;
class TCRIOHandler;
class THttpOptions;

// Receives the pool's events (the SQL monitor supplies one; nullptr: none).
using TPoolMessageProc = void (*)(TCRConnectionPool* pool, const String& text, bool with_parameters,
                                  bool with_count);

class TCRConnectionParameters : public platform::TPersistent {
 public:
  TCRConnectionParameters();
  ~TCRConnectionParameters() override;

  // A new object of this class holding the same values.
  [[nodiscard]] std::unique_ptr<TCRConnectionParameters> Clone() const;
  // "Username=%s\rServer=%s\r".
  [[nodiscard]] virtual String ConnectionInfoAsString() const;
  // "MinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=True\r".
  [[nodiscard]] virtual String PoolingInfoAsString() const;
  // Sizes, lifetime and Validate equal, user name and password exactly (role
  // names are case-sensitive), server ignoring case, the same I/O handler and
  // equal HTTP options.
  [[nodiscard]] virtual bool Equals(const TCRConnectionParameters* other) const;
  // The base accepts no identifier.
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  [[nodiscard]] String AsString() const { return ConnectionInfoAsString() + PoolingInfoAsString(); }
  [[nodiscard]] THttpOptions* HttpOptions() const { return http_options_.get(); }

  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  String Username;
  String Server;
  String Password;
  // Milliseconds; 0: unlimited.
  uint32_t ConnectionLifeTime = 0;
  // Probe an idle connection every time it is taken.
  bool Validate = false;
  // Not owned.
  TCRIOHandler* IOHandler = nullptr;
  // Handed to every connection the pool creates.
  TErrorProc OnError;

 protected:
  // A blank object of this class (Clone assigns the values).
  [[nodiscard]] virtual std::unique_ptr<TCRConnectionParameters> CreateSame() const;
  void AssignTo(platform::TPersistent* dest) override;

 private:
  std::unique_ptr<THttpOptions> http_options_;
};

class TCRConnectionPool {
 public:
  // Keeps its own copy of the parameters; reports "Connection pool created".
  TCRConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& connection_parameters);
  TCRConnectionPool(const TCRConnectionPool&) = delete;
  TCRConnectionPool& operator=(const TCRConnectionPool&) = delete;
  virtual ~TCRConnectionPool();

  // The maintenance pass.
  virtual void ValidatePool() {}
  // Destroys every idle connection.
  virtual void Clear() {}
  // Every connection older than now is destroyed when next seen.
  virtual void DiscardAll() {}
  // Connections handed out plus idle ones.
  [[nodiscard]] virtual int CountConnections() { return taken_connections_count_; }
  virtual void ReturnConnection(TCRConnection* connection) = 0;
  [[nodiscard]] virtual TCRConnection* GetConnection() = 0;
  // Every connection older than now must prove itself by a probe.
  virtual void Invalidate() {}
  // A taken connection that will not come back (its session ended while in
  // use): it leaves the pool and its place is free; the caller keeps it.
  virtual void Release(TCRConnection* connection);

  // Gives a connection back (through the manager's hook).
  void PutConnection(TCRConnection* connection);
  // Whether a PutConnection is under way.
  [[nodiscard]] bool Returning() const { return returning_.load() != 0; }
  [[nodiscard]] const TCRConnectionParameters& ConnectionParameters() const { return *connection_parameters_; }
  [[nodiscard]] TCRConnectionPoolManager* Manager() const { return manager_; }

 protected:
  void PoolMessage(const String& text, bool with_parameters, bool with_count);

  std::unique_ptr<TCRConnectionParameters> connection_parameters_;
  TCRConnectionPoolManager* manager_;
  int32_t taken_connections_count_ = 0;

 private:
  std::atomic<int> returning_{0};
};

class TCRLocalConnectionPool : public TCRConnectionPool {
 public:
  TCRLocalConnectionPool(TCRConnectionPoolManager* manager, const TCRConnectionParameters& connection_parameters);
  // Destroys the idle connections.
  ~TCRLocalConnectionPool() override;

  void ValidatePool() override;
  void Clear() override;
  void DiscardAll() override;
  [[nodiscard]] int CountConnections() override;
  // Back into the ring when it is young enough, valid, not discarded and
  // not invalidated (or it passes a probe); destroyed otherwise.
  void ReturnConnection(TCRConnection* connection) override;
  // Waits up to 30 s for a free slot ("Maximum connections reached in
  // pool"), then takes an idle connection or creates one. A failed
  // creation gives its slot back before its error propagates.
  [[nodiscard]] TCRConnection* GetConnection() override;
  void Invalidate() override;
  void Release(TCRConnection* connection) override;

  // Idle connections in the ring.
  [[nodiscard]] int PooledConnectionsCount();

 protected:
  // Creates and connects a driver connection from the parameters.
  [[nodiscard]] virtual std::unique_ptr<TCRConnection> CreateNewConnection() = 0;

  // Milliseconds a taker waits for a free slot.
  uint32_t wait_timeout_ = 30000;

 private:
  bool Take(TCRConnection*& connection, int32_t& stamp);
  // The maintenance form: also enters the get and taken locks, refuses when
  // every slot is taken and counts the connection as taken.
  bool TakeLocked(TCRConnection*& connection, int32_t& stamp);
  void CountTaken();
  void UncountTaken();
  void Put(TCRConnection* connection, int32_t stamp);
  // Frees the connection; unless still counted for a taker, its slot is
  // given back.
  void Destroy(TCRConnection* connection, bool still_taken);
  [[nodiscard]] bool LifeTimeValid(const TCRConnection* connection) const;
  bool Probe(TCRConnection* connection);

  std::vector<TCRConnection*> pooled_connections_;
  std::vector<int32_t> versions_;
  int pooled_connections_count_ = 0;
  int head_ = 0;
  int tail_ = 0;
  int32_t version_ = 0;
  int32_t statistics_[8] = {};
  int32_t doomed_connections_count_ = 0;
  std::atomic<int32_t> invalidate_version_{0};
  std::atomic<int32_t> clear_version_{0};
  // Signalled while fewer than MaxPoolSize connections are taken.
  platform::TEvent busy_{true, true};
  platform::TCriticalSection lock_pooled_;
  platform::TCriticalSection lock_taken_;
  platform::TCriticalSection lock_version_;
  platform::TCriticalSection lock_get_;
};

class TValidateThread;

class TCRConnectionPoolManager {
 public:
  // Starts the validation thread.
  TCRConnectionPoolManager();
  TCRConnectionPoolManager(const TCRConnectionPoolManager&) = delete;
  TCRConnectionPoolManager& operator=(const TCRConnectionPoolManager&) = delete;
  // Stops the validation thread (waiting for a pass under way to end), then
  // frees the pools.
  virtual ~TCRConnectionPoolManager();

  // The public entry of a driver's manager (internal error on the base).
  [[nodiscard]] virtual TCRConnection* GetConnection(const TCRConnectionParameters& connection_parameters,
                                                     TPoolMessageProc sql_monitor_class);
  void ClearPools();
  [[nodiscard]] TPoolMessageProc SQLMonitorClass() const { return sql_monitor_class_.load(); }

 protected:
  friend class TCRConnectionPool;
  friend class TValidateThread;

  [[nodiscard]] virtual std::unique_ptr<TCRConnectionPool> CreateConnectionPool(
      const TCRConnectionParameters& connection_parameters) = 0;
  // The pool of these parameters (made when there is none) hands out a
  // connection; requests to all pools are served one at a time.
  [[nodiscard]] virtual TCRConnection* InternalGetConnection(const TCRConnectionParameters& connection_parameters);
  // The connection to put back.
  [[nodiscard]] virtual TCRConnection* InternalPutConnection(TCRConnection* connection) { return connection; }
  // One maintenance pass over the pools, last first: each is validated, and
  // one left without any connection is freed. Stops between pools once
  // `thread` is terminated.
  void ValidatePools(const platform::TThread* thread);

  [[nodiscard]] int PoolCount();
  void SetSQLMonitorClass(TPoolMessageProc value) { sql_monitor_class_ = value; }

  std::vector<std::unique_ptr<TCRConnectionPool>> pools_;
  platform::TCriticalSection lock_get_;
  platform::TCriticalSection lock_list_;

 private:
  std::atomic<TPoolMessageProc> sql_monitor_class_{nullptr};
  TValidateThread* validate_thread_ = nullptr;
};

// Runs a maintenance pass every 30 seconds until terminated.
class TValidateThread : public platform::TThread {
 public:
  explicit TValidateThread(TCRConnectionPoolManager* manager);
  ~TValidateThread() override;

 protected:
  void Execute() override;
  void TerminatedSet() override { event_.SetEvent(); }

 private:
  TCRConnectionPoolManager* manager_;
  platform::TEvent event_{false, false};
};

}  // namespace dataaccess
