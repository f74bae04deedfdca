// TCRIOHandler, the interface of a pluggable transport component that an
// application can attach to a connection (a tunnel, say), and
// TCRIOHandlerUtils through which connection components register with it.
// The system itself supplies no handler; TCRVioHandler adapts one to the
// driver's byte-stream transport.
#pragma once

#include <cstdint>

#include "platform/classes/component.h"

namespace dataaccess {

using platform::String;
using platform::TObject;

class TCRIOHandler : public platform::TComponent {
  PLATFORM_CLASS(TCRIOHandler, TComponent)

 public:
  explicit TCRIOHandler(platform::TComponent* owner);
  ~TCRIOHandler() override;

  virtual void RegisterClient(TObject* client) {}
  virtual void UnRegisterClient(TObject* client) {}
  virtual void SetIsSecure(TObject* handle, bool value) {}
  [[nodiscard]] virtual bool GetIsSecure(TObject* handle) { return false; }
  [[nodiscard]] virtual String GetHandlerType() { return String(); }
  // Opens a connection and returns its handle; a handler must supply it.
  virtual TObject* Connect(const String& server, int port, const String& ssl_key, const String& ssl_cert,
                           const String& ssl_ca);
  // The base of these raises "Not overriden in an inherited class".
  virtual void Disconnect(TObject* handle);
  virtual int ReadNoWait(TObject* handle, uint8_t* buffer, int offset, int count);
  virtual int Read(TObject* handle, uint8_t* buffer, int offset, int count);
  virtual int Write(TObject* handle, const uint8_t* buffer, int offset, int count);
  [[nodiscard]] virtual int GetTimeout(TObject* handle);
  virtual void SetTimeout(TObject* handle, int value);

  [[nodiscard]] String HandlerType() { return GetHandlerType(); }
};

struct TCRIOHandlerUtils {
  static void RegisterClient(TCRIOHandler* handler, TObject* client) { handler->RegisterClient(client); }
  static void UnRegisterClient(TCRIOHandler* handler, TObject* client) { handler->UnRegisterClient(client); }
};

}  // namespace dataaccess
