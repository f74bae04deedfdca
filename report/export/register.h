// Registration of the export filter classes with the class registry, so
// stored form definitions can make them by name.
#pragma once

namespace report {

// Registers the report model first; later calls do nothing.
void RegisterExportFilters();

}  // namespace report
