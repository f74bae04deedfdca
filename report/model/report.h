// The report object as the object model beneath it sees it: the root of a
// report tree, with the engine options, the error list and the expression
// hooks that components, views and datasets call. The report's own
// behaviour (script, engine, preview, files) builds on this class.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/control_events.h"
#include "platform/classes/persistent.h"
#include "platform/core/variant.h"
#include "report/model/component.h"

namespace platform {
class TCriticalSection;
class TCustomForm;
class TTimer;
class TCustomIniFile;
class TStream;
class TStringList;
class TThread;
class TStrings;
}  // namespace platform

namespace script {
class TqsCustomVariable;
class TqsScript;
}  // namespace script

namespace report {

class TqvxCustomEngine;
class TqvxCustomExportFilter;
class TqvxDrawText;
class TqvxCustomPreview;
class TqvxProgress;
class TqvxExpressionCache;
class TqvxReportComponent;
class TqvxCustomPreviewPages;
class TqvxDataSet;
class TqvxKeptRows;
class TqvxCustomDatabase;
class TqvxPreviewOptions;
class TqvxPrintOptions;
class TqvxReportDataSets;
class TqvxReportOptions;
class TqvxReportPage;
class TqvxStyles;
class TqvxVariables;
class TqvxView;
class TqvxPage;
// Defined in preview_base.h (ptRunning, ptExporting, ptPrinting).
enum TqvxProgressType : uint8_t;

enum TqvxSilentMode : uint8_t { simMessageBoxes, simSilent, simReThrow };
PLATFORM_TYPEINFO(TqvxSilentMode);

// How InheritFromTemplate settles names the report and the template share:
// ask, the template's object wins, or the report's object is renamed.
enum TqvxInheriteMode : uint8_t { imDefault, imDelete, imRename };

// The window that asks how to settle clashing names: true when confirmed,
// with `delete_mode` set for "delete" and cleared for "rename". The
// windows layer installs it; without it the rebase is cancelled.
using TqvxInheritFormHook = std::function<bool(bool& delete_mode)>;
TqvxInheritFormHook& qvxInheritFormHook();

class TqvxEngineOptions : public platform::TPersistent {
  PLATFORM_CLASS(TqvxEngineOptions, platform::TPersistent)

 public:
  TqvxEngineOptions() = default;
  void Assign(platform::TPersistent* source) override;

  [[nodiscard]] TqvxSilentMode NewSilentMode() const { return silent_mode_; }
  void SetNewSilentMode(TqvxSilentMode value) { silent_mode_ = value; }
  // True exactly when NewSilentMode is simSilent; False sets simMessageBoxes.
  [[nodiscard]] bool SilentMode() const { return silent_mode_ == simSilent; }
  void SetSilentMode(bool value) { silent_mode_ = value ? simSilent : simMessageBoxes; }
  // The report is driven from a worker thread.
  [[nodiscard]] bool EnableThreadSafe() const { return enable_thread_safe_; }
  void SetEnableThreadSafe(bool value) { enable_thread_safe_ = value; }
  // The report sees every dataset of the process (qvxGlobalDataSetList).
  [[nodiscard]] bool UseGlobalDataSetList() const { return use_global_data_set_list_; }
  void SetUseGlobalDataSetList(bool value) { use_global_data_set_list_ = value; }
  [[nodiscard]] bool DoublePass() const { return double_pass_; }
  void SetDoublePass(bool value) { double_pass_ = value; }
  // Megabytes of prepared pages kept in memory before the prepared-page
  // store moves finished pages to its temporary file (with UseFileCache).
  [[nodiscard]] int32_t MaxMemSize() const { return max_mem_size_; }
  void SetMaxMemSize(int32_t value) { max_mem_size_ = value; }
  // The thread that drives the report, for the host; not owned.
  [[nodiscard]] platform::TThread* ReportThread() const { return report_thread_; }
  void SetReportThread(platform::TThread* value) { report_thread_ = value; }
  // Save the layout before a preparation and restore it afterwards.
  [[nodiscard]] bool DestroyForms() const { return destroy_forms_; }
  void SetDestroyForms(bool value) { destroy_forms_ = value; }
  [[nodiscard]] bool UseFileCache() const { return use_file_cache_; }
  void SetUseFileCache(bool value) { use_file_cache_ = value; }
  // Folder of temporary files; empty means the system's.
  [[nodiscard]] const platform::String& TempDir() const { return temp_dir_; }
  void SetTempDir(const platform::String& value) { temp_dir_ = value; }
  // A Null field reads as 0, "" or False by its type.
  [[nodiscard]] bool ConvertNulls() const { return convert_nulls_; }
  void SetConvertNulls(bool value) { convert_nulls_ = value; }
  // A floating-point division by zero in an expression gives Null.
  [[nodiscard]] bool IgnoreDevByZero() const { return ignore_dev_by_zero_; }
  void SetIgnoreDevByZero(bool value) { ignore_dev_by_zero_ = value; }
  // Pages whose data bands have no rows are still prepared.
  [[nodiscard]] bool PrintIfEmpty() const { return print_if_empty_; }
  void SetPrintIfEmpty(bool value) { print_if_empty_ = value; }

 private:
  TqvxSilentMode silent_mode_ = simMessageBoxes;
  int32_t max_mem_size_ = 10;
  bool enable_thread_safe_ = false;
  bool use_global_data_set_list_ = true;
  bool double_pass_ = false;
  platform::TThread* report_thread_ = nullptr;
  bool destroy_forms_ = true;
  bool use_file_cache_ = false;
  platform::String temp_dir_;
  bool convert_nulls_ = true;
  bool ignore_dev_by_zero_ = false;
  bool print_if_empty_ = true;
};

class TqvxReport : public TqvxComponent {
  PLATFORM_CLASS(TqvxReport, TqvxComponent)

 public:
  // Builds the owned objects (the engine and prepared pages through the
  // factories the engine layer installs), then Clear.
  explicit TqvxReport(platform::TComponent* owner);
  ~TqvxReport() override;

  [[nodiscard]] platform::String GetDescription() const override;
  // Frees the children; empties variables and the data-set name; the
  // script becomes "begin", "", "end." in PascalScript.
  void Clear() override;
  // Stored form: the defined property "Variables" (unless a form
  // definition is written with StoreInDFM off).
  void DefineProperties(platform::TFiler* filer) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  // Report files. Loading clears, reads, keeps the host's run-time
  // settings, adds a data page when there is none, checks the password and
  // reports the errors by the silent mode. The installed compressor and
  // crypter unpack and decrypt first; saving encrypts (with a password) and
  // compresses (ReportOptions.Compressed) last. Without a crypter the file
  // holds the password scrambled.
  void LoadFromStream(platform::TStream& stream) override;
  void SaveToStream(platform::TStream& stream, bool save_children = true, bool save_default_values = false,
                    bool use_get_ancestor = false) override;
  // False when the file does not exist (the class library's error instead
  // with `exception_if_not_found`).
  bool LoadFromFile(const platform::String& file_name, bool exception_if_not_found = false);
  void SaveToFile(const platform::String& file_name);
  // Makes a data page the first child when there is none and moves the
  // dialog components onto it.
  void CheckDataPage();

  [[nodiscard]] TqvxEngineOptions* EngineOptions() const { return engine_options_.get(); }
  void SetEngineOptions(TqvxEngineOptions* value);
  // Error texts of the last load or preparation; sorted, duplicates dropped.
  [[nodiscard]] platform::TStringList* Errors() const { return errors_.get(); }
  // Whether pages and objects are written into a stored form definition.
  [[nodiscard]] bool StoreInDFM() const { return store_in_dfm_; }
  void SetStoreInDFM(bool value) { store_in_dfm_ = value; }
  // Request to stop preparation, printing or export.
  [[nodiscard]] bool Terminated() const {
    return terminated_ || stop_requested_.load(std::memory_order_relaxed);
  }
  // True also stops the report script; False also drops a stop request.
  virtual void SetTerminated(bool value);
  // The same request as Terminated := True, safe from any thread: a script
  // that runs away (a loop that never ends) stops at its next statement and
  // the run ends as a terminated one.
  void RequestStop();
  // Raises EInvalidOperation when the report still uses `object`, so that
  // its script cannot free it: the report, its engine, pages, lists and
  // options always; while the engine runs also its components, what they
  // hold and its datasets. Clearing or loading a component counts as
  // freeing it. Changing (`action` "change") a component's list of
  // children is refused always: it holds what the component owns.
  void CheckScriptFree(platform::TObject* object, const char16_t* action = u"free");

  // Always "4.10.5"; the setter ignores its value.
  [[nodiscard]] platform::String Version() const { return u"4.10.5"; }
  void SetVersion(const platform::String&) {}
  [[nodiscard]] const platform::String& ParentReport() const { return parent_report_; }
  // Loads the parent report file into this report (relative names beside
  // the report file, then beside the program) and marks everything it
  // brought as inherited; "" removes the marks.
  void SetParentReport(const platform::String& value);
  // The loaded copy of the parent; nil without one.
  [[nodiscard]] TqvxReport* ParentReportObject() const { return parent_report_object_.get(); }
  // Makes the template file the report's parent and merges the report's own
  // objects into its layout; the template's script follows the report's in
  // one comment block. False (and nothing changed) for the report's own
  // file, a template that does not exist, or a cancelled clash window.
  bool InheritFromTemplate(const platform::String& templ_name, TqvxInheriteMode inherite_mode = imDefault);
  // Loads the parent in the host's way instead of the file lookup.
  std::function<void(TqvxReport* report, const platform::String& template_name)> OnLoadTemplate;
  [[nodiscard]] TqvxDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TqvxDataSet* value);
  [[nodiscard]] platform::String DataSetName() const;
  void SetDataSetName(const platform::String& value);
  [[nodiscard]] bool DotMatrixReport() const { return dot_matrix_report_; }
  void SetDotMatrixReport(bool value) { dot_matrix_report_ = value; }
  [[nodiscard]] const platform::String& IniFile() const { return ini_file_; }
  void SetIniFile(const platform::String& value) { ini_file_ = value; }
  [[nodiscard]] bool OldStyleProgress() const { return old_style_progress_; }
  void SetOldStyleProgress(bool value) { old_style_progress_ = value; }
  [[nodiscard]] const platform::String& ScriptLanguage() const { return script_language_; }
  void SetScriptLanguage(const platform::String& value) { script_language_ = value; }
  // The empty list while a form definition is written with StoreInDFM off.
  [[nodiscard]] platform::TStrings* ScriptText() const;
  void SetScriptText(platform::TStrings* value);
  [[nodiscard]] bool ShowProgress() const { return show_progress_; }
  void SetShowProgress(bool value) { show_progress_ = value; }
  [[nodiscard]] const platform::String& OnRunDialogs() const { return on_run_dialogs_; }
  void SetOnRunDialogs(const platform::String& value) { on_run_dialogs_ = value; }
  [[nodiscard]] const platform::String& OnStartReport() const { return on_start_report_; }
  void SetOnStartReport(const platform::String& value) { on_start_report_ = value; }
  [[nodiscard]] const platform::String& OnStopReport() const { return on_stop_report_; }
  void SetOnStopReport(const platform::String& value) { on_stop_report_ = value; }
  [[nodiscard]] const platform::String& OnReportPrint() const { return on_report_print_; }
  void SetOnReportPrint(const platform::String& value) { on_report_print_ = value; }

  [[nodiscard]] TqvxPreviewOptions* PreviewOptions() const { return preview_options_.get(); }
  void SetPreviewOptions(TqvxPreviewOptions* value);
  [[nodiscard]] TqvxPrintOptions* PrintOptions() const { return print_options_.get(); }
  void SetPrintOptions(TqvxPrintOptions* value);
  [[nodiscard]] TqvxReportOptions* ReportOptions() const { return report_options_.get(); }
  void SetReportOptions(TqvxReportOptions* value);
  // The datasets the layout uses (stored as "Datasets").
  [[nodiscard]] TqvxReportDataSets* DataSets() const { return data_sets_.get(); }
  // The datasets offered when the global dataset list is off.
  [[nodiscard]] TqvxReportDataSets* EnabledDataSets() const { return enabled_data_sets_.get(); }
  // The dataset of the DataSets item with this user name; nil.
  [[nodiscard]] TqvxDataSet* GetDataset(const platform::String& alias) const;
  [[nodiscard]] TqvxVariables* Variables() const { return variables_.get(); }
  // Named styles (stored as "Style").
  [[nodiscard]] TqvxStyles* Styles() const { return styles_.get(); }
  // Nil empties the styles; otherwise they are copied and applied.
  void SetStyles(TqvxStyles* value);
  // The nine system variable names; their order is the resolver's index.
  [[nodiscard]] platform::TStrings* SysVariables() const;
  [[nodiscard]] const platform::String& FileName() const { return file_name_; }
  void SetFileName(const platform::String& value) { file_name_ = value; }
  [[nodiscard]] bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  [[nodiscard]] bool Reloading() const { return reloading_; }
  void SetReloading(bool value) { reloading_ = value; }
  // The last LoadFromStream read its stream without an exception.
  [[nodiscard]] bool StreamLoaded() const { return stream_loaded_; }
  [[nodiscard]] const platform::String& CurObject() const { return cur_object_; }
  void SetCurObject(const platform::String& value) { cur_object_ = value; }
  [[nodiscard]] int PagesCount() const { return ObjectCount(); }
  [[nodiscard]] TqvxComponent* PageAt(int index) const { return ObjectAt(index); }
  // Nil until the engine layer installs its factories.
  [[nodiscard]] TqvxCustomEngine* Engine() const { return engine_.get(); }
  [[nodiscard]] TqvxCustomPreviewPages* PreviewPages() const { return preview_pages_.get(); }

  // The value of an expression in the report script (see the next).
  virtual platform::Variant Calc(const platform::String& expression);
  // A plain name the report knows gives its value; anything else is
  // compiled once and run in `a_script` (nil: the report script). Errors
  // raise Exception; `from_script` marks Report.Calc in script code ("Error
  // in Calc expression: " and not added to Errors).
  platform::Variant Calc(const platform::String& expression, script::TqsScript* a_script, bool from_script = false);
  // True when `name` is a field, system variable, host value, report or
  // global variable, or script variable.
  bool ResolveValue(const platform::String& name, platform::Variant& value);
  // How many times a value read the page being printed (Page, Page#,
  // TotalPages) so far: what read it is calculated again when its band
  // moves on to the next page.
  [[nodiscard]] int PageReads() const { return page_reads_; }
  // Values read by name (fields, variables, host values, totals) that did
  // not read the page, the first of each name: an expression that read the
  // page is calculated again with them where its band moves on, its row
  // being gone by then.
  using ReadValues = std::vector<std::pair<platform::String, platform::Variant>>;
  // Notes them into `into` from now (nil: no longer); returns where they
  // went before.
  ReadValues* NoteReadValues(ReadValues* into) { return std::exchange(noted_reads_, into); }
  // Answers the names in `from` with their values from now (nil: no
  // longer); returns those answered before.
  const ReadValues* ReplayReadValues(const ReadValues* from) { return std::exchange(replayed_reads_, from); }
  // The rows the report's datasets stand on (the same object while none of
  // them moves): a name not read the first time reads its row's value
  // where the expression is calculated again. Nil where the engine will
  // not calculate it again after they moved (the rows stand as they are).
  [[nodiscard]] std::shared_ptr<const TqvxKeptRows> KeepRows();
  // Answers the datasets' fields from the rows `from` kept from now (nil:
  // no longer); returns those answered from before.
  const TqvxKeptRows* ReplayRows(const TqvxKeptRows* from) { return std::exchange(replayed_rows_, from); }
  // `alias."field"`: the dataset and the field, or nil and "".
  void GetDatasetAndField(const platform::String& complex_name, TqvxDataSet*& data_set, platform::String& field);
  // Builds the prepared pages: checks the datasets, saves the layout
  // (DestroyForms), compiles and runs the script, runs the engine, puts the
  // layout back; errors are reported by the silent mode. True on success.
  // Asked again while it runs (a handler run by the messages the script or
  // the engine lets through) it does nothing and returns false.
  bool PrepareReport(bool clear_last_report = true);
  [[nodiscard]] bool Preparing() const { return preparing_; }
  // Registers the objects and built-in names and compiles the script text;
  // a compile error goes to Errors.
  bool PrepareScript();
  // A host function declared with a full declaration, answered by
  // OnUserFunction; it survives later preparations.
  void AddFunction(const platform::String& func_name, const platform::String& category = {},
                   const platform::String& description = {});
  // Calls the script procedure `event_name` with the object (when the
  // engine runs, or always with `run_always`).
  void DoNotifyEvent(platform::TObject* obj, const platform::String& event_name, bool run_always = false);
  void DoParamEvent(const platform::String& event_name, platform::Variant& params, bool run_always = false);
  void DoBeforePrint(TqvxReportComponent* obj);
  void DoAfterPrint(TqvxReportComponent* obj);
  // A click on a prepared object in the preview: the object's
  // OnPreviewDblClick or OnPreviewClick procedure with (object, button,
  // shift, var modified), then the host's OnDblClickObject or
  // OnClickObject. `modified` asks the preview to store the changed page.
  void DoPreviewClick(TqvxView* view, platform::TMouseButton button, platform::TShiftState shift, bool& modified,
                      bool double_click);
  // Host events of clicks and the mouse over prepared objects.
  std::function<void(TqvxView* sender, platform::TMouseButton button, platform::TShiftState shift, bool& modified)>
      OnClickObject;
  std::function<void(TqvxView* sender, platform::TMouseButton button, platform::TShiftState shift, bool& modified)>
      OnDblClickObject;
  std::function<void(TqvxView* sender)> OnMouseOverObject;
  [[nodiscard]] script::TqsScript* Script() const { return script_.get(); }
  [[nodiscard]] TqvxExpressionCache* ExpressionCache() const { return expression_cache_.get(); }
  // The script variables "Value" and "Self" (valid after PrepareScript).
  [[nodiscard]] platform::Variant LocalValue() const;
  void SetLocalValue(const platform::Variant& value);
  [[nodiscard]] bool CaseSensitiveExpressions() const;
  void SetCaseSensitiveExpressions(bool value);

  // A stored connection text found for ReportOptions.ConnectionName.
  std::function<void(const platform::String& conn_string)> OnSetConnection;
  std::function<platform::String(const platform::String& conn_string)> OnEditConnection;

  // Host values, asked for names the report does not know itself.
  std::function<void(const platform::String& var_name, platform::Variant& value)> OnGetValue;
  std::function<void(platform::TObject* sender, const platform::String& var_name, platform::Variant& value)>
      OnNewGetValue;
  std::function<platform::Variant(const platform::String& method_name, platform::Variant& params)> OnUserFunction;
  std::function<void(TqvxReportComponent* sender)> OnBeforePrint;
  std::function<void(TqvxReportComponent* sender)> OnAfterPrint;
  // Builds a page's output in place of its bands (the engine calls it).
  std::function<void(TqvxPage* page)> OnManualBuild;
  // Drill names of the drill-down groups the user toggled.
  [[nodiscard]] platform::TStringList* DrillState() const { return drill_state_.get(); }
  // Printing of the prepared pages (False when nothing was printed).
  bool Print();
  // Makes PrintOptions.Printer the current printer when the printer list
  // knows it; otherwise nothing.
  void SelectPrinter();
  // The report's settings store: registry-backed when IniFile starts with
  // "\Software\", else the INI file of that name.
  [[nodiscard]] std::unique_ptr<platform::TCustomIniFile> GetIniFile() const;
  std::function<void(platform::TObject* sender)> OnPrintReport;
  std::function<void(platform::TObject* sender)> OnAfterPrintReport;
  // Before each printed page, with the number of the copy being printed.
  std::function<void(TqvxReportPage* page, int copy_no)> OnPrintPage;
  // Sets the script variable "Self" before an object is printed.
  virtual void SetSelfValue(TqvxView* view);
  // The dataset of the report's EnabledDataSets with this user name (ASCII
  // case ignored), used when the global dataset list is off; nil when none.
  [[nodiscard]] virtual TqvxDataSet* FindEnabledDataSet(const platform::String& user_name) const;

  void GetChildren(const platform::TGetChildProc& proc, platform::TComponent* root) override;

  // The dataset's user name when DataSets holds it, else the text
  // "(dataset is not included in Report.DataSets)"; "" for nil.
  [[nodiscard]] platform::String GetAlias(TqvxDataSet* data_set) const;
  // User name and dataset of every DataSets item that has a dataset; with
  // `only_db` user-defined datasets are left out.
  void GetDataSetList(platform::TStrings& list, bool only_db = false) const;
  // The enabled, named datasets of the global list (UseGlobalDataSetList),
  // else the EnabledDataSets items that have a dataset.
  void GetActiveDataSetList(platform::TStrings& list) const;
  // The program's folder (the current folder at design time), with a
  // trailing delimiter.
  [[nodiscard]] platform::String GetApplicationFolder() const;
  bool Export(TqvxCustomExportFilter* filter);
  // The report's own text-layout object, made on first use.
  [[nodiscard]] TqvxDrawText* DrawText();
  // No designer is part of this program: the entry points do nothing.
  void DesignReport(bool modal = true, bool mdi_child = false) {}
  [[nodiscard]] bool DesignPreviewPage() { return false; }

  // For the database components of dialog pages (none is part of this
  // program): before one connects, which may set `connected`, and after one
  // has disconnected.
  std::function<void(TqvxCustomDatabase* sender, bool& connected)> OnBeforeConnect;
  std::function<void(TqvxCustomDatabase* sender)> OnAfterDisconnect;
  // Around a preparation and after its script compiled.
  std::function<void(platform::TObject* sender)> OnBeginDoc;
  std::function<void(platform::TObject* sender)> OnEndDoc;
  std::function<void(platform::TObject* sender)> OnAfterScriptCompile;
  // Showing. ShowReport arms the 50 ms start timer and opens the preview
  // window (modal by default: it returns when the window closes); the timer
  // fires inside the window's loop and prepares the report there. With
  // OldStyleProgress the report is prepared first and shown only when that
  // succeeds. Nothing happens while the report is being prepared.
  void ShowReport(bool clear_last_report = true);
  // Shows the prepared pages in the linked preview control, or else in a
  // new preview window made through qvxPreviewFormHooks.
  void ShowPreparedReport();
  // The preview control that shows the prepared pages; a new one is linked
  // and initialised, nil unlinks the old one.
  [[nodiscard]] TqvxCustomPreview* Preview() const { return preview_; }
  void SetPreview(TqvxCustomPreview* value);
  // The window made by ShowPreparedReport while it is open; nil otherwise.
  [[nodiscard]] platform::TCustomForm* PreviewForm() const { return preview_form_; }
  [[nodiscard]] platform::TTimer* Timer() const { return timer_.get(); }
  // The progress window shown for exports and prints (and runs with
  // OldStyleProgress); nil when none.
  [[nodiscard]] TqvxProgress* Progress() const { return progress_.get(); }
  // Progress of preparing (pages counted from 1), exporting and printing;
  // a running preparation also reaches the preview with 0-based pages.
  virtual void InternalOnProgressStart(TqvxProgressType progress_type);
  virtual void InternalOnProgress(TqvxProgressType progress_type, int progress);
  virtual void InternalOnProgressStop(TqvxProgressType progress_type);
  // Status text (or hint) of the preview window.
  void SetProgressMessage(const platform::String& value, bool is_hint = false);

  std::function<void(TqvxReport* sender)> OnPreview;
  std::function<void(platform::TCustomForm* form)> OnClosePreview;
  std::function<void(TqvxReport* sender, TqvxProgressType progress_type, int progress)> OnProgressStart;
  std::function<void(TqvxReport* sender, TqvxProgressType progress_type, int progress)> OnProgress;
  std::function<void(TqvxReport* sender, TqvxProgressType progress_type, int progress)> OnProgressStop;

 private:
  void StartTimer(platform::TObject* sender);
  // Closes the preview window of ShowPreparedReport, when there is one.
  void ClosePreviewForm();
  // ResolveValue but for the values noted or replayed.
  bool ResolveNamedValue(const platform::String& name, platform::Variant& value);
  // The value `read` gives under `key` (false: none): the one replayed, or
  // read and noted when reading it read no page.
  bool ReadValue(const platform::String& key, platform::Variant& value,
                 const std::function<bool(platform::Variant&)>& read);

  TqvxCustomPreview* preview_ = nullptr;
  platform::TCustomForm* preview_form_ = nullptr;
  std::unique_ptr<platform::TTimer> timer_;
  std::unique_ptr<TqvxProgress> progress_;

 private:
  // Reports Errors under the "clErrors" header, when there are any.
  void ReportErrors();

  std::unique_ptr<TqvxEngineOptions> engine_options_;
  std::unique_ptr<platform::TStringList> errors_;
  std::unique_ptr<TqvxVariables> variables_;
  std::unique_ptr<TqvxStyles> styles_;
  std::unique_ptr<TqvxPreviewOptions> preview_options_;
  std::unique_ptr<TqvxPrintOptions> print_options_;
  std::unique_ptr<TqvxReportOptions> report_options_;
  std::unique_ptr<TqvxReportDataSets> data_sets_;
  std::unique_ptr<TqvxReportDataSets> enabled_data_sets_;
  std::unique_ptr<platform::TStringList> script_text_;
  std::unique_ptr<platform::TStringList> fake_script_text_;
  std::unique_ptr<platform::TStringList> sys_variables_;
  std::unique_ptr<TqvxCustomEngine> engine_;
  std::unique_ptr<TqvxCustomPreviewPages> preview_pages_;
  std::unique_ptr<script::TqsScript> script_;
  std::unique_ptr<TqvxReport> parent_report_object_;
  std::unique_ptr<TqvxExpressionCache> expression_cache_;
  std::unique_ptr<platform::TStringList> drill_state_;
  std::unique_ptr<TqvxDrawText> draw_text_;
  script::TqsCustomVariable* local_value_ = nullptr;
  script::TqsCustomVariable* self_value_ = nullptr;
  // Report variables being evaluated: a variable that names itself would
  // recurse for ever.
  std::vector<platform::String> resolving_;
  int page_reads_ = 0;
  ReadValues* noted_reads_ = nullptr;
  const ReadValues* replayed_reads_ = nullptr;
  std::shared_ptr<const TqvxKeptRows> kept_rows_;
  uint64_t kept_rows_moves_ = 0;
  const TqvxKeptRows* replayed_rows_ = nullptr;
  bool store_in_dfm_ = true;
  bool terminated_ = false;
  std::atomic<bool> stop_requested_{false};
  platform::String parent_report_;
  TqvxDataSet* data_set_ = nullptr;
  platform::String data_set_name_;
  bool dot_matrix_report_ = false;
  platform::String ini_file_ = u"\\Software\\Quavelsoft";
  bool old_style_progress_ = false;
  platform::String script_language_;
  bool show_progress_ = true;
  platform::String on_run_dialogs_;
  platform::String on_start_report_;
  platform::String on_stop_report_;
  platform::String on_report_print_;
  platform::String file_name_;
  bool modified_ = false;
  bool reloading_ = false;
  bool preparing_ = false;
  bool stream_loaded_ = false;
  platform::String cur_object_;
};

// The preview window's routines, installed by the window's library: make
// the window with its preview control, initialise it, free it on close
// (modeless showing), and show a status text or hint in it.
struct TqvxPreviewFormHooks {
  std::function<platform::TCustomForm*(TqvxReport* report, TqvxCustomPreview*& preview)> CreatePreviewForm;
  std::function<void(platform::TCustomForm* form)> InitPreviewForm;
  std::function<void(platform::TCustomForm* form)> SetFreeOnClose;
  std::function<void(platform::TCustomForm* form, const platform::String& value, bool is_hint)> SetMessageText;
};
[[nodiscard]] TqvxPreviewFormHooks& qvxPreviewFormHooks();

// The process's global variables, shared by every report.
[[nodiscard]] TqvxVariables& qvxGlobalVariables();

// The report engine's process-wide lock (recursive): reading reports in
// thread-safe mode.
[[nodiscard]] platform::TCriticalSection& qvxGlobalLock();

}  // namespace report
