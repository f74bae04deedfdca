// File names the export filters make up for themselves.
#pragma once

#include "platform/core/ustring.h"

namespace report {

class TqvxCustomExportFilter;

// The file of a filter working for another component: the report file's
// name in the temporary folder, or a new temporary file's name, with the
// filter's extension.
[[nodiscard]] platform::String qvxSlaveExportFileName(const TqvxCustomExportFilter& filter);

}  // namespace report
