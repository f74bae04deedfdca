/*
 * Loads the MSDTC client library on demand and forwards DtcGetTransactionManagerEx to it.
 * InitMSDTC fills in the shared Library state under its lock; until it has found the function, the
 * entry points at a stub that raises, so calling it first gives an exception, not a null call.
 */
#include "dataaccess/common/mts_call.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

#include "platform/classes/sync_objs.h"

namespace dataaccess {

const platform::TGUID IID_ITransactionDispenser = {
    0x3A6AD9E1, 0x23B9, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};

const char* const kMSDTCLibraryName = "libxolehlp.so";

namespace {

// Shares the real function's signature so that the entry can be called without a test.
HRESULT NotLinked(char*, char*, const platform::TGUID&, uint32_t, void*, void**) {
  throw platform::Exception(u"Function is not linked");
}

// The unit's state; the library is given back at shutdown.
struct Library {
  platform::TCriticalSection lock;
  bool loaded = false;
  void* handle = nullptr;
  // Atomic because calls read it without taking the lock.
  std::atomic<TDtcGetTransactionManagerEx> entry{&NotLinked};

  ~Library() {
    if (handle != nullptr) dlclose(handle);
    loaded = false;
  }
};

Library& Lib() {
  static Library library;
  return library;
}

}  // namespace

void OleCheck(HRESULT result) {
  // Only negative results are failures; success codes other than zero pass too.
  if (result >= 0) return;
  char text[32];
  std::snprintf(text, sizeof text, "OLE error %.8X", static_cast<unsigned>(result));
  throw EOleSysError(platform::Utf8ToString(text), result);
}

void InitMSDTC() {
  Library& lib = Lib();
  lib.lock.Enter();
  // Releases the lock on every return below.
  struct Leave {
    Library& l;
    ~Leave() { l.lock.Leave(); }
  } leave{lib};
  if (lib.loaded) return;
  // Without the library the entry stays the stub, and the next call looks
  // for the library again.
  void* handle = dlopen(kMSDTCLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  lib.handle = handle;
  // If the symbol is absent, the stub stays in place and calls keep raising.
  if (void* entry = dlsym(handle, "DtcGetTransactionManagerEx"))
    lib.entry = reinterpret_cast<TDtcGetTransactionManagerEx>(entry);
  lib.loaded = true;
}

bool MSDTCLoaded() {
  Library& lib = Lib();
  lib.lock.Enter();
  const bool loaded = lib.loaded;
  lib.lock.Leave();
  return loaded;
}

HRESULT DtcGetTransactionManagerEx(char* host, char* tm_name, const platform::TGUID& riid, uint32_t options,
                                   void* config, void** dispenser) {
  return Lib().entry.load()(host, tm_name, riid, options, config, dispenser);
}

}  // namespace dataaccess
