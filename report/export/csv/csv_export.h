// TqvxCSVExport: the CSV export filter. Every exported page is laid out in
// a layout matrix and written at once: one 8-bit line per grid row, one
// field per object, a separator for every further cell an object covers.
#pragma once

#include <memory>

#include "platform/core/ustring.h"
#include "report/export/filter_properties.h"
#include "report/model/export_filter.h"

namespace platform {
class TSafeFile;
}

namespace report {

class TqvxIEMatrix;

class TqvxCSVExport : public TqvxCustomExportFilter {
  PLATFORM_CLASS(TqvxCSVExport, TqvxCustomExportFilter)

 public:
  explicit TqvxCSVExport(platform::TComponent* owner);
  ~TqvxCSVExport() override;

  [[nodiscard]] platform::String GetDescription() const override;
  // The options dialog; mrOk at once when writing into a Stream.
  int32_t ShowModal() override;
  // Raises the file-creation error when the file cannot be made.
  bool Start() override;
  void ExportObject(TqvxComponent* obj) override;
  void Finish() override;
  void Discard() noexcept override;
  void FinishPage(TqvxReportPage* page, int index) override;
  void StartPage(TqvxReportPage* page, int index) override;

  // One field's bytes with its ending separator byte.
  [[nodiscard]] platform::AnsiString MakeField(platform::AnsiString text) const;

  platform::String Separator = u";";
  bool OEMCodepage = false;
  bool OpenAfterExport = false;
  bool NoSysSymbols = true;
  bool ForcedQuotes = false;
  QVX_FILTER_OPTION(platform::String, Separator)
  QVX_FILTER_OPTION(bool, OEMCodepage)
  QVX_FILTER_OPTION(bool, OpenAfterExport)
  QVX_FILTER_OPTION(bool, NoSysSymbols)
  QVX_FILTER_OPTION(bool, ForcedQuotes)


 private:
  void WritePageRows(platform::TStream& stream);

  std::unique_ptr<TqvxIEMatrix> matrix_;
  std::unique_ptr<platform::TSafeFile> file_;
  platform::TStream* exp_ = nullptr;
};

}  // namespace report
