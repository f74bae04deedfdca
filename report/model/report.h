// The report object as the object model beneath it sees it: the root of a
// report tree, with the engine options, the error list and the expression
// hooks that components, views and datasets call. The report's own
// behaviour (script, engine, preview, files) builds on this class.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/persistent.h"
#include "platform/core/variant.h"
#include "report/model/component.h"

namespace platform {
class TCriticalSection;
class TStringList;
}  // namespace platform

namespace report {

class TqvxDataSet;
class TqvxView;

enum TqvxSilentMode : uint8_t { simMessageBoxes, simSilent, simReThrow };
PLATFORM_TYPEINFO(TqvxSilentMode);

class TqvxEngineOptions : public platform::TPersistent {
  PLATFORM_CLASS(TqvxEngineOptions, platform::TPersistent)

 public:
  TqvxEngineOptions() = default;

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
  // Save the layout before a preparation and restore it afterwards.
  [[nodiscard]] bool DestroyForms() const { return destroy_forms_; }
  void SetDestroyForms(bool value) { destroy_forms_ = value; }
  [[nodiscard]] bool UseFileCache() const { return use_file_cache_; }
  void SetUseFileCache(bool value) { use_file_cache_ = value; }
  // Folder of temporary files; empty means the system's.
  [[nodiscard]] const platform::String& TempDir() const { return temp_dir_; }
  void SetTempDir(const platform::String& value) { temp_dir_ = value; }

 private:
  TqvxSilentMode silent_mode_ = simMessageBoxes;
  bool enable_thread_safe_ = false;
  bool use_global_data_set_list_ = true;
  bool double_pass_ = false;
  bool destroy_forms_ = true;
  bool use_file_cache_ = false;
  platform::String temp_dir_;
};

class TqvxReport : public TqvxComponent {
  PLATFORM_CLASS(TqvxReport, TqvxComponent)

 public:
  explicit TqvxReport(platform::TComponent* owner);
  ~TqvxReport() override;

  [[nodiscard]] TqvxEngineOptions* EngineOptions() const { return engine_options_.get(); }
  // Error texts of the last load or preparation; sorted, duplicates dropped.
  [[nodiscard]] platform::TStringList* Errors() const { return errors_.get(); }
  // Whether pages and objects are written into a stored form definition.
  [[nodiscard]] bool StoreInDFM() const { return store_in_dfm_; }
  void SetStoreInDFM(bool value) { store_in_dfm_ = value; }
  // Request to stop preparation, printing or export.
  [[nodiscard]] bool Terminated() const { return terminated_; }
  virtual void SetTerminated(bool value) { terminated_ = value; }

  // The value of an expression; the base knows no expressions and raises
  // "Error in expression".
  virtual platform::Variant Calc(const platform::String& expression);
  // Sets the script variable "Self" before an object is printed.
  virtual void SetSelfValue(TqvxView* view) {}
  // The dataset of the report's enabled list with this user name, used when
  // the global dataset list is off; none at this level.
  [[nodiscard]] virtual TqvxDataSet* FindEnabledDataSet(const platform::String& user_name) const {
    return nullptr;
  }

  void GetChildren(const platform::TGetChildProc& proc, platform::TComponent* root) override;

 private:
  std::unique_ptr<TqvxEngineOptions> engine_options_;
  std::unique_ptr<platform::TStringList> errors_;
  bool store_in_dfm_ = true;
  bool terminated_ = false;
};

// The report engine's process-wide lock (recursive): reading reports in
// thread-safe mode.
[[nodiscard]] platform::TCriticalSection& qvxGlobalLock();

}  // namespace report
