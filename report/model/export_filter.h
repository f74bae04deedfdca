// TqvxCustomExportFilter, the base of the export filters: the options every
// filter shares, its place in the export-filter registry (the preview's
// export menu), and the protocol the export driver calls: ShowModal, Start,
// StartPage, ExportObject for every object, FinishPage, Finish (Discard
// instead when the export fails or is cancelled).
#pragma once

#include <memory>

#include "platform/classes/component.h"
#include "platform/classes/event.h"
#include "platform/core/types.h"

namespace platform {
class TStream;
class TStrings;
}  // namespace platform

namespace report {

class TqvxComponent;
class TqvxCustomPreviewPages;
class TqvxReport;
class TqvxReportPage;

class TqvxCustomExportFilter : public platform::TComponent {
  PLATFORM_CLASS(TqvxCustomExportFilter, platform::TComponent)

 public:
  // Registers the filter in qvxExportFilterRegistry().
  explicit TqvxCustomExportFilter(platform::TComponent* owner);
  // Leaves the registry (unless made by CreateNoRegister).
  ~TqvxCustomExportFilter() override;

  // A filter without owner kept out of the registry.
  template <typename T>
  [[nodiscard]] static std::unique_ptr<T> CreateNoRegister() {
    NoRegisterScope scope;
    return std::make_unique<T>(nullptr);
  }

  // The filter's name in the export menu; the base has none.
  [[nodiscard]] virtual platform::String GetDescription() const { return platform::String(); }
  // The options dialog; the base answers mrOk (1).
  virtual int32_t ShowModal();
  // False cancels the export.
  virtual bool Start() { return true; }
  virtual void ExportObject(TqvxComponent* obj);
  virtual void Finish() {}
  // Ends an export that failed or was cancelled, in place of Finish: the
  // half-written output is removed and a file it was to replace stays as
  // it was. Raises nothing.
  virtual void Discard() noexcept {}
  virtual void FinishPage(TqvxReportPage* page, int index) {}
  virtual void StartPage(TqvxReportPage* page, int index) {}
  // The user stopped the export (the report's Terminated): Finish still
  // runs, and a filter writing a file then keeps none.
  [[nodiscard]] bool Cancelled() const;

  [[nodiscard]] bool CurPage() const { return cur_page_; }
  void SetCurPage(bool value) { cur_page_ = value; }
  [[nodiscard]] bool ExportNotPrintable() const { return export_not_printable_; }
  void SetExportNotPrintable(bool value) { export_not_printable_ = value; }
  [[nodiscard]] const platform::String& FileName() const { return file_name_; }
  void SetFileName(const platform::String& value) { file_name_ = value; }
  [[nodiscard]] bool NoRegister() const { return no_register_; }
  [[nodiscard]] const platform::String& PageNumbers() const { return page_numbers_; }
  void SetPageNumbers(const platform::String& value) { page_numbers_ = value; }
  [[nodiscard]] TqvxReport* Report() const { return report_; }
  void SetReport(TqvxReport* value) { report_ = value; }
  // The prepared pages being exported (not owned): their outline and
  // anchors. The export walk sets it for its run.
  [[nodiscard]] TqvxCustomPreviewPages* PreviewPages() const { return preview_pages_; }
  void SetPreviewPages(TqvxCustomPreviewPages* value) { preview_pages_ = value; }
  [[nodiscard]] bool ShowDialog() const { return show_dialog_; }
  void SetShowDialog(bool value) { show_dialog_ = value; }
  // Export into this stream instead of FileName; not owned.
  [[nodiscard]] platform::TStream* Stream() const { return stream_; }
  void SetStream(platform::TStream* value) { stream_ = value; }
  [[nodiscard]] bool UseFileCache() const { return use_file_cache_; }
  void SetUseFileCache(bool value) { use_file_cache_ = value; }
  [[nodiscard]] const platform::String& DefaultPath() const { return default_path_; }
  void SetDefaultPath(const platform::String& value) { default_path_ = value; }
  [[nodiscard]] bool SlaveExport() const { return slave_export_; }
  void SetSlaveExport(bool value) { slave_export_ = value; }
  [[nodiscard]] bool ShowProgress() const { return show_progress_; }
  void SetShowProgress(bool value) { show_progress_ = value; }
  [[nodiscard]] const platform::String& DefaultExt() const { return default_ext_; }
  void SetDefaultExt(const platform::String& value) { default_ext_ = value; }
  [[nodiscard]] const platform::String& FilterDesc() const { return filter_desc_; }
  void SetFilterDesc(const platform::String& value) { filter_desc_ = value; }
  [[nodiscard]] bool SuppressPageHeadersFooters() const { return suppress_page_headers_footers_; }
  void SetSuppressPageHeadersFooters(bool value) { suppress_page_headers_footers_ = value; }
  [[nodiscard]] const platform::String& ExportTitle() const { return export_title_; }
  void SetExportTitle(const platform::String& value) { export_title_ = value; }
  [[nodiscard]] bool OverwritePrompt() const { return overwrite_prompt_; }
  void SetOverwritePrompt(bool value) { overwrite_prompt_ = value; }
  // Names of the files written; nil until a filter sets a list.
  [[nodiscard]] platform::TStrings* Files() const { return files_.get(); }
  void SetFiles(std::unique_ptr<platform::TStrings> value);
  [[nodiscard]] const platform::TNotifyEvent& OnBeginExport() const { return on_begin_export_; }
  void SetOnBeginExport(const platform::TNotifyEvent& value) { on_begin_export_ = value; }

 private:
  struct NoRegisterScope {
    NoRegisterScope();
    ~NoRegisterScope();
  };

  bool cur_page_ = false;
  bool export_not_printable_ = false;
  platform::String file_name_;
  bool no_register_ = false;
  platform::String page_numbers_;
  TqvxReport* report_ = nullptr;
  TqvxCustomPreviewPages* preview_pages_ = nullptr;
  bool show_dialog_ = true;
  platform::TStream* stream_ = nullptr;
  bool use_file_cache_ = true;
  platform::String default_path_;
  bool slave_export_ = false;
  bool show_progress_ = true;
  platform::String default_ext_;
  platform::String filter_desc_;
  bool suppress_page_headers_footers_ = false;
  platform::String export_title_;
  bool overwrite_prompt_ = false;
  std::unique_ptr<platform::TStrings> files_;
  platform::TNotifyEvent on_begin_export_;
};

}  // namespace report
