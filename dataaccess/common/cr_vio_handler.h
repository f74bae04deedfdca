// TCRVioHandler: the byte-stream transport over a pluggable transport
// component (TCRIOHandler). Every operation goes through the handler with
// the handle of the connection it opened.
#pragma once

#include "dataaccess/common/cr_io.h"

namespace platform {
class TObject;
}

namespace dataaccess {

class TCRIOHandler;

class TCRVioHandler : public TCRVio {
 public:
  // The handler must be given (assertion failure otherwise); not owned.
  TCRVioHandler(String hostname, int port, TCRIOHandler* io_handler, String ssl_key, String ssl_cert,
                String ssl_ca);
  ~TCRVioHandler() override;

  [[nodiscard]] int GetTimeout() const override;
  void SetTimeout(int value) override;
  void Connect() override;
  void Close() override;
  int ReadNoWait(uint8_t* buffer, int offset, int count) override;
  // Writes go through Write; this one is an assertion failure.
  int WriteNoWait(const uint8_t* buffer, int offset, int count) override;
  int Read(uint8_t* buffer, int offset, int count) override;
  int Write(const uint8_t* buffer, int offset, int count) override;

  [[nodiscard]] bool IsSecure() const;
  void SetIsSecure(bool value);

 private:
  TCRIOHandler* io_handler_;
  platform::TObject* handle_ = nullptr;
  String hostname_;
  int port_;
  int timeout_ = 0;
  String ssl_key_, ssl_cert_, ssl_ca_;
};

}  // namespace dataaccess
