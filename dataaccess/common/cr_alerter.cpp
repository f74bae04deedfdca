/*
 * Keeps an alerter's list of event names and answers its property calls, and supplies the dummy
 * alerter, which throws one shared message from send, start and stop.
 */
#include "dataaccess/common/cr_alerter.h"

#include "platform/classes/string_list.h"
#include "platform/core/exception.h"

namespace dataaccess {

namespace {
constexpr const char* kUnit = "CRAccess";
const char16_t kNotSupported[] = u"Event notification is not supported by DBMS or provider";
}  // namespace

TCRAlerter::TCRAlerter() : event_names_(std::make_unique<platform::TStringList>()) {}

// Defined here because unique_ptr needs the complete TStringList to delete it, and the header only
// forward-declares that class.
TCRAlerter::~TCRAlerter() = default;

bool TCRAlerter::SetProp(TCRPropId prop, const Variant&) {
  if (prop == prop::AutoCommit) return true;
  RaiseUnknownProp(kUnit, __LINE__, prop);
}

bool TCRAlerter::GetProp(TCRPropId prop, Variant&) { RaiseUnknownProp(kUnit, __LINE__, prop); }

void TCRDummyAlerter::SendEvent(const String&, const String&) { throw platform::Exception(kNotSupported); }
void TCRDummyAlerter::Start() { throw platform::Exception(kNotSupported); }
void TCRDummyAlerter::Stop() { throw platform::Exception(kNotSupported); }

}  // namespace dataaccess
