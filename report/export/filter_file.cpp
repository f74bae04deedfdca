// File names the export filters make up for themselves.
#include "report/export/filter_file.h"

#include "platform/core/path_str.h"
#include "report/model/export_filter.h"
#include "report/model/report.h"
#include "report/model/utils.h"

namespace report {

// Chooses an output path for a filter that was given none, preferring a recognisable name: a
// report file "daily.dat" with the extension ".csv" becomes "daily.csv" in the temporary folder.
// Reports of the same file name from different folders therefore share one path. Without a report
// or a file name, a new temporary name is used.
platform::String qvxSlaveExportFileName(const TqvxCustomExportFilter& filter) {
  const platform::String report_file = filter.Report() != nullptr ? filter.Report()->FileName() : platform::String();
  if (!report_file.empty()) {
    return platform::ChangeFileExt(
        platform::IncludeTrailingPathDelimiter(qvxTempFolderPath()) + platform::ExtractFileName(report_file),
        filter.DefaultExt());
  }
  return platform::ChangeFileExt(qvxNewTempFileName(), filter.DefaultExt());
}

}  // namespace report
