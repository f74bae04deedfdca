// The data-access error classes shared by every driver: EDAError, the base
// of driver and server errors (error code, raising component, fatal and
// key-violation tests), and EFailOver, the signal that an interrupted
// operation is to run again after the connection was re-established.
#pragma once

#include <cstdint>

#include "platform/core/sysexcept.h"

namespace platform {
class TObject;
}

namespace dataaccess {

using platform::String;

// The operation a lost connection interrupted, in priority order.
enum TConnLostCause : uint8_t {
  clUnknown,
  clExecute,
  clOpen,
  clRefresh,
  clApply,
  clServiceQuery,
  clTransStart,
  clConnectionApply,
  clConnect,
};

class EDAError : public platform::EDatabaseError {
 public:
  EDAError(int32_t error_code, String message);
  const char* ClassName() const override { return "EDAError"; }
  std::unique_ptr<platform::Exception> Clone() const override;
  [[noreturn]] void Rethrow() const override;

  // The driver's or server's error number; 0 when none.
  [[nodiscard]] int32_t ErrorCode() const { return error_code_; }
  // The component (or driver object) that raised the error; not owned.
  [[nodiscard]] platform::TObject* Component() const { return component_; }
  void SetComponent(platform::TObject* component) { component_ = component; }

  // True when the server connection is unusable after this error.
  [[nodiscard]] virtual bool IsFatalError() const { return false; }
  [[nodiscard]] virtual bool IsKeyViolation() const { return false; }

 private:
  int32_t error_code_;
  platform::TObject* component_ = nullptr;
};

class EFailOver : public platform::Exception {
 public:
  explicit EFailOver(TConnLostCause cause) : Exception(String()), conn_lost_cause_(cause) {}
  const char* ClassName() const override { return "EFailOver"; }
  std::unique_ptr<platform::Exception> Clone() const override { return std::make_unique<EFailOver>(*this); }
  [[noreturn]] void Rethrow() const override { throw EFailOver(*this); }
  [[nodiscard]] TConnLostCause ConnLostCause() const { return conn_lost_cause_; }

 private:
  TConnLostCause conn_lost_cause_;
};

}  // namespace dataaccess
