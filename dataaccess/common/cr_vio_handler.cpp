/*
 * Forwards stream operations to a pluggable handler, passing the handle that Connect obtained. A
 * null handle means not connected: Read, ReadNoWait and Write then return 0, IsSecure is false and
 * SetIsSecure does nothing. Close drops the handle, which Connect requires before it can run
 * again.
 */
#include "dataaccess/common/cr_vio_handler.h"

#include "dataaccess/common/cr_io_handler.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

// The handler is borrowed and must outlive this object, since the destructor's Close still calls
// Disconnect on it when connected.
TCRVioHandler::TCRVioHandler(String hostname, int port, TCRIOHandler* io_handler, String ssl_key, String ssl_cert,
                             String ssl_ca)
    : io_handler_(io_handler),
      hostname_(std::move(hostname)),
      port_(port),
      ssl_key_(std::move(ssl_key)),
      ssl_cert_(std::move(ssl_cert)),
      ssl_ca_(std::move(ssl_ca)) {
  PLATFORM_ASSERT(io_handler_ != nullptr);
}

TCRVioHandler::~TCRVioHandler() { Close(); }

int TCRVioHandler::GetTimeout() const { return handle_ ? io_handler_->GetTimeout(handle_) : timeout_; }

// Before Connect the value waits in timeout_ and Connect passes it on; while connected it goes
// straight to the handler.
void TCRVioHandler::SetTimeout(int value) {
  if (handle_)
    io_handler_->SetTimeout(handle_, value);
  else
    timeout_ = value;
}

void TCRVioHandler::Connect() {
  TCRVio::Connect();
  PLATFORM_ASSERT(handle_ == nullptr);
  handle_ = io_handler_->Connect(hostname_, port_, ssl_key_, ssl_cert_, ssl_ca_);
  // Without a positive value the handler's own setting is left alone.
  if (timeout_ > 0) io_handler_->SetTimeout(handle_, timeout_);
}

void TCRVioHandler::Close() {
  if (!handle_) return;
  io_handler_->Disconnect(handle_);
  handle_ = nullptr;
}

int TCRVioHandler::ReadNoWait(uint8_t* buffer, int offset, int count) {
  return handle_ ? io_handler_->ReadNoWait(handle_, buffer, offset, count) : 0;
}

int TCRVioHandler::WriteNoWait(const uint8_t*, int, int) {
  platform::AssertFailed("CRVio", __LINE__, u"Not implemented");
}

int TCRVioHandler::Read(uint8_t* buffer, int offset, int count) {
  return handle_ ? io_handler_->Read(handle_, buffer, offset, count) : 0;
}

int TCRVioHandler::Write(const uint8_t* buffer, int offset, int count) {
  return handle_ ? io_handler_->Write(handle_, buffer, offset, count) : 0;
}

bool TCRVioHandler::IsSecure() const { return handle_ && io_handler_->GetIsSecure(handle_); }

void TCRVioHandler::SetIsSecure(bool value) {
  if (handle_) io_handler_->SetIsSecure(handle_, value);
}

}  // namespace dataaccess
