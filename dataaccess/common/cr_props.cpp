/*
 * Writes the identifier as decimal text and passes it to AssertFailed with unit and line.
 */
#include "dataaccess/common/cr_props.h"

#include <string>

#include "platform/core/sysexcept.h"

namespace dataaccess {

void RaiseUnknownProp(const char* unit, int line, TCRPropId prop) {
  platform::AssertFailed(unit, line, platform::Utf8ToString(std::to_string(prop)));
}

}  // namespace dataaccess
