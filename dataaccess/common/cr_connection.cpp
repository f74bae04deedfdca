#include "dataaccess/common/cr_connection.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_connection_pool.h"
#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/common/http_options.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/system_services.h"
#include "platform/core/scope_exit.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";

}  // namespace

TCRConnection::TCRConnection() : http_options_(std::make_unique<THttpOptions>()) {}
TCRConnection::~TCRConnection() = default;

TCRTransaction* TCRConnection::GetInternalTransaction() {
  if (!internal_transaction_) {
    internal_transaction_ = CreateInternalTransaction();
    internal_transaction_->AddConnection(this);
  }
  return internal_transaction_.get();
}

void TCRConnection::ReturnToPool() {
  DA_ASSERT(kUnit, pool_ != nullptr);
  OnError = nullptr;
  component_ = nullptr;
  pool_->PutConnection(this);
}

void TCRConnection::SetHttpOptions(THttpOptions* value) { http_options_->Assign(value); }

void TCRConnection::Enlist(TCRTransaction*) { throw platform::Exception(u"MS DTC transactions not supported"); }

void TCRConnection::UnEnlist(TCRTransaction*) { throw platform::Exception(u"MS DTC transactions not supported"); }

void TCRConnection::Connect(const String&) {
  connection_time_ = platform::GetTickCount();
  is_valid_ = true;
}

void TCRConnection::SetConnected(bool value) {
  if (value)
    Connect(String());
  else
    Disconnect();
}

void TCRConnection::Assign(const TCRConnection& source) {
  server_ = source.server_;
  username_ = source.username_;
  password_ = source.password_;
  enable_bcd_ = source.enable_bcd_;
  enable_fmt_bcd_ = source.enable_fmt_bcd_;
  OnError = source.OnError;
  io_handler_ = source.io_handler_;
}

// Without an OnError handler nothing is retried. A handler that asks for a
// reconnect is asked again after each failed attempt (Reconnect already
// True, the attempt counted from 1) until a reconnect succeeds, it answers
// Reconnect = False, or the attempts are spent: a server that is gone must
// not keep the caller connecting for ever, and the error is then raised. A
// call made while the loop runs returns at once.
void TCRConnection::DoError(platform::Exception& e, bool& fail) {
  int attempt = 0;
  TConnLostCause cause = clUnknown;
  const auto start = std::chrono::steady_clock::now();
  while (!in_process_error_) {
    bool reconnect = attempt > 0;
    bool reexecute = false;
    if (OnError) {
      in_process_error_ = true;
      try {
        OnError(e, fail, reconnect, reexecute, attempt, cause);
      } catch (...) {
        in_process_error_ = false;
        throw;
      }
      in_process_error_ = false;
    }
    if (reconnect && attempt >= kMaxReconnectAttempts) reconnect = false;
    if (reconnect && attempt > 0 && !PauseBeforeReconnect(attempt, start)) reconnect = false;
    if (reconnect) {
      reconnected_ = false;
      in_process_error_ = true;
      if (attempt == 0) {
        try {
          Disconnect();
        } catch (const std::exception&) {
          // The old connection is being dropped anyway.
        }
      }
      try {
        Connect(String());
        if (OnReconnectSuccess) OnReconnectSuccess();
        reconnected_ = true;
      } catch (const std::exception&) {
        // A failed attempt: the handler decides whether to try again.
      }
      in_process_error_ = false;
      if (reconnected_ && reexecute) throw EFailOver(cause);
      ++attempt;
    }
    if (!reconnect && attempt > 0 && !reconnected_) {
      // No reconnect passed: the error is raised, whatever the handler
      // answered for the reconnect it asked for.
      fail = true;
      if (OnReconnectError) {
        in_process_error_ = true;
        connected_ = true;
        try {
          OnReconnectError();
        } catch (const std::exception&) {
          // Reporting the lost connection must not replace the error itself.
        }
        connected_ = false;
        in_process_error_ = false;
      }
    }
    if (!reconnect || reconnected_) break;
  }
}

// The main thread keeps its windows painted and its timers running while it
// waits (the user's input waits until the error has been reported); another
// thread just sleeps.
bool TCRConnection::PauseBeforeReconnect(int attempt, std::chrono::steady_clock::time_point start) {
  const int pause_ms = kReconnectPausesMs[std::min(attempt, kMaxReconnectAttempts) - 1];
  const auto resume = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause_ms);
  if (resume - start > std::chrono::milliseconds(kReconnectTimeLimitMs)) return false;
  in_process_error_ = true;
  platform::ScopeExit clear([this] { in_process_error_ = false; });
  platform::TMainLoop& loop = platform::MainLoop();
  if (loop.IsMainThread()) return loop.WaitWithoutInput(pause_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  return true;
}

bool TCRConnection::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::AutoCommit: auto_commit_ = value.AsBoolean(); return true;
    case prop::ConvertEOL: convert_eol_ = value.AsBoolean(); return true;
    case prop::DisconnectedMode: disconnected_mode_ = value.AsBoolean(); return true;
    case prop::Database:
    case prop::Port: return true;  // a driver stores them
    case prop::EnableBCD: enable_bcd_ = value.AsBoolean(); return true;
    case prop::EnableFMTBCD: enable_fmt_bcd_ = value.AsBoolean(); return true;
    case prop::DefaultSortType: default_sort_type_ = static_cast<uint8_t>(value.AsInteger()); return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

bool TCRConnection::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::Username: value = username_; return true;
    case prop::EmptyStringParamSize: value = 0; return true;
    case prop::LastInsertId: value = static_cast<int64_t>(0); return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

}  // namespace dataaccess
