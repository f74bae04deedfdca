// The export library's one registration list.
#include "report/export/register.h"

#include "platform/classes/class_registry.h"
#include "report/export/csv/csv_export.h"
#include "report/export/export_resources.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/rtf/rtf_export.h"
#include "report/model/register.h"

namespace report {

// Registers the report model, then the export resources, then the PDF, CSV and RTF filter classes;
// the static initialiser runs this once, even if several threads make the first call together.
void RegisterExportFilters() {
  static const bool done = [] {
    RegisterReportModel();
    qvxRegisterExportResources();
    platform::RegisterClasses(
        {TqvxPDFExport::StaticClass(), TqvxCSVExport::StaticClass(), TqvxRTFExport::StaticClass()});
    return true;
  }();
  (void)done;
}

}  // namespace report
