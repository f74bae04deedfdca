// Registers the report object model's classes with the class library, so
// stored definitions can create them by name.
#pragma once

namespace report {

void RegisterReportModel();

}  // namespace report
