// The distributed-transaction coordinator's client library, loaded on the
// first distributed transaction: InitMSDTC loads it once (two threads load
// it once between them), DtcGetTransactionManagerEx calls its entry point.
// While the library or the entry point is missing the call raises
// "Function is not linked"; a missing library is looked for again by the
// next InitMSDTC. Also the coordinator's transaction dispenser and
// transaction interfaces as the driver uses them, and the OLE error a
// failing result code raises.
#pragma once

#include <cstdint>

#include "platform/classes/guid.h"
#include "platform/core/exception.h"
#include "platform/core/variant.h"

namespace dataaccess {

using HRESULT = int32_t;

// The class library's error for a failing OLE result code.
class EOleSysError : public platform::Exception {
 public:
  EOleSysError(platform::String message, HRESULT error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  const char* ClassName() const override { return "EOleSysError"; }
  std::unique_ptr<platform::Exception> Clone() const override { return std::make_unique<EOleSysError>(*this); }
  [[noreturn]] void Rethrow() const override { throw EOleSysError(*this); }
  [[nodiscard]] HRESULT ErrorCode() const { return error_code_; }

 private:
  HRESULT error_code_;
};

// Raises EOleSysError "OLE error XXXXXXXX" for a negative result.
void OleCheck(HRESULT result);

// The coordinator's running transaction.
class ICRTransactionSC : public platform::IUnknownObj {
 public:
  virtual HRESULT Commit(bool retaining, uint32_t grf_tc, uint32_t grf_rm) = 0;
  virtual HRESULT Abort(void* reason, bool retaining, bool async) = 0;
};

// The coordinator's transaction dispenser.
class ICRTransactionDispenserSC : public platform::IUnknownObj {
 public:
  virtual HRESULT BeginTransaction(platform::IUnknownObj* outer, int32_t iso_level, uint32_t iso_flags,
                                   platform::IUnknownObj* options, ICRTransactionSC** transaction) = 0;
};

// {3A6AD9E1-23B9-11CF-AD60-00AA00A74CCD}
extern const platform::TGUID IID_ITransactionDispenser;

using TDtcGetTransactionManagerEx = HRESULT (*)(char* host, char* tm_name, const platform::TGUID& riid,
                                                uint32_t options, void* config, void** dispenser);

// The library's file name.
extern const char* const kMSDTCLibraryName;

void InitMSDTC();
// Whether the library was found and loaded.
[[nodiscard]] bool MSDTCLoaded();
HRESULT DtcGetTransactionManagerEx(char* host, char* tm_name, const platform::TGUID& riid, uint32_t options,
                                   void* config, void** dispenser);

}  // namespace dataaccess
