// The export string table: texts of the export filters and their dialogs,
// added to the report engine's shared resource strings.
#pragma once

namespace report {

// Adds the table to qvxSharedResources(); later calls do nothing. Every
// filter's constructor calls it.
void qvxRegisterExportResources();

}  // namespace report
