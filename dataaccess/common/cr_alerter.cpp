#include "dataaccess/common/cr_alerter.h"

#include "platform/classes/string_list.h"

namespace dataaccess {

namespace {
constexpr const char* kUnit = "CRAccess";
}  // namespace

TCRAlerter::TCRAlerter() : event_names_(std::make_unique<platform::TStringList>()) {}

TCRAlerter::~TCRAlerter() = default;

bool TCRAlerter::SetProp(TCRPropId prop, const Variant&) {
  if (prop == prop::AutoCommit) return true;
  RaiseUnknownProp(kUnit, __LINE__, prop);
}

bool TCRAlerter::GetProp(TCRPropId prop, Variant&) { RaiseUnknownProp(kUnit, __LINE__, prop); }

}  // namespace dataaccess
