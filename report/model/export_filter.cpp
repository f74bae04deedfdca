// The export-filter base.
#include "report/model/export_filter.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/strings.h"
#include "platform/core/sysexcept.h"
#include "report/model/registries.h"
#include "report/model/report.h"

namespace report {

using namespace platform;

// Publishes the filter's options as named properties and ties each filter's life to the
// export-filter registry: the constructor enters it and the destructor leaves it. NoRegisterScope
// raises a depth counter that the constructor reads; the answer stays in no_register_, so both
// ends of the filter's life act alike.
PLATFORM_CLASS_INFO(TqvxCustomExportFilter) {
  using F = TqvxCustomExportFilter;
  c.Property<&F::ShowDialog, &F::SetShowDialog>("ShowDialog").Default(1);
  c.Property<&F::FileName, &F::SetFileName>("FileName");
  c.Property<&F::ExportNotPrintable, &F::SetExportNotPrintable>("ExportNotPrintable").Default(0);
  c.Property<&F::UseFileCache, &F::SetUseFileCache>("UseFileCache");
  c.Property<&F::DefaultPath, &F::SetDefaultPath>("DefaultPath");
  c.Property<&F::ShowProgress, &F::SetShowProgress>("ShowProgress");
  c.Property<&F::OverwritePrompt, &F::SetOverwritePrompt>("OverwritePrompt");
  c.Property<&F::OnBeginExport, &F::SetOnBeginExport>("OnBeginExport");
}

namespace {

// A count, not a flag, so scopes can nest: closing the inner of two leaves 1, and new filters
// still stay out. Each thread has its own.
thread_local int no_register_depth = 0;

}  // namespace

TqvxCustomExportFilter::NoRegisterScope::NoRegisterScope() { ++no_register_depth; }
TqvxCustomExportFilter::NoRegisterScope::~NoRegisterScope() { --no_register_depth; }

TqvxCustomExportFilter::TqvxCustomExportFilter(TComponent* owner)
    : TComponent(owner), no_register_(no_register_depth > 0) {
  if (!no_register_) qvxExportFilterRegistry().Register(this);
}

TqvxCustomExportFilter::~TqvxCustomExportFilter() {
  // Asks the remembered answer, not the counter: CreateNoRegister's scope has closed by now.
  if (!no_register_) qvxExportFilterRegistry().Unregister(this);
}

int32_t TqvxCustomExportFilter::ShowModal() { return 1; }

// Without a report, nothing counts as cancelled.
bool TqvxCustomExportFilter::Cancelled() const { return report_ != nullptr && report_->Terminated(); }

void TqvxCustomExportFilter::ExportObject(TqvxComponent*) { AbstractError(); }

// Frees the former list, so pointers got earlier from Files() go stale.
void TqvxCustomExportFilter::SetFiles(std::unique_ptr<TStrings> value) { files_ = std::move(value); }

}  // namespace report
