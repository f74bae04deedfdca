/*
 * Supplies the failing defaults of the pluggable transport: Connect raises the abstract-method
 * error, and the operations on an open handle raise an assertion failure. A concrete handler must
 * override whichever of them its callers use.
 */
#include "dataaccess/common/cr_io_handler.h"

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

namespace {
// Takes the caller's line so the failure identifies the method; being noreturn, it lets the int
// methods omit a return.
[[noreturn]] void NotOverridden(int line) {
  platform::AssertFailed("CRVio", line, u"Not overriden in an inherited class");
}
}  // namespace

PLATFORM_CLASS_INFO(TCRIOHandler) {}

TCRIOHandler::TCRIOHandler(platform::TComponent* owner) : TComponent(owner) {}

TCRIOHandler::~TCRIOHandler() = default;

TObject* TCRIOHandler::Connect(const String&, int, const String&, const String&, const String&) {
  platform::AbstractError();
}

void TCRIOHandler::Disconnect(TObject*) { NotOverridden(__LINE__); }
int TCRIOHandler::ReadNoWait(TObject*, uint8_t*, int, int) { NotOverridden(__LINE__); }
int TCRIOHandler::Read(TObject*, uint8_t*, int, int) { NotOverridden(__LINE__); }
int TCRIOHandler::Write(TObject*, const uint8_t*, int, int) { NotOverridden(__LINE__); }
int TCRIOHandler::GetTimeout(TObject*) { NotOverridden(__LINE__); }
void TCRIOHandler::SetTimeout(TObject*, int) { NotOverridden(__LINE__); }

}  // namespace dataaccess
