// TqsScript: one script program and one scope of names. It holds the
// source and its language, the name registry every lookup goes through
// (sorted, case-insensitive, the most recent of equal names first), the
// registration operations hosts and binding modules use, compiling
// (translation to IL, then building), running, calling single routines,
// evaluating loose expressions and stopping a running program. Compile
// errors land in ErrorMsg/ErrorPos/ErrorUnit; run-time errors are
// exceptions.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/classes/component.h"
#include "script/variables.h"

namespace platform {
class TStringList;
class TStream;
}  // namespace platform

namespace script {

class TqsClassVariable;
class TqsStatement;

// The owner stamped on the names binding modules register.
TObject* qsRTTIMarker();

// Module classes whose instances AddRTTI creates, in list order; the
// built-in functions module is the first. Hosts add their own.
std::vector<TqsRTTIModuleClass>& qsRTTIModuleList();

class TqsScript : public platform::TComponent {
 public:
  explicit TqsScript(platform::TComponent* owner);
  ~TqsScript() override;

  // --- Registry (lookups never raise for an absent name)
  // Registers `item` under `name`; the script owns it. Returns the item.
  template <typename T>
  T* Add(const String& name, std::unique_ptr<T> item) {
    T* raw = item.get();
    AddEntry(name, raw, std::move(item));
    return raw;
  }
  // Registers an item owned elsewhere (a routine's parameter).
  void AddReference(const String& name, TObject* item) { AddEntry(name, item, nullptr); }
  // Unlinks `item` and hands back what the script owned of it (nullptr for
  // a reference); raises EStringListError when it is not registered.
  [[nodiscard]] std::unique_ptr<TObject> Remove(TObject* item);
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TObject* Items(int index) const { return items_[static_cast<size_t>(index)].object; }
  [[nodiscard]] TqsCustomVariable* FindLocal(const String& name) const;
  [[nodiscard]] TqsCustomVariable* Find(const String& name) const;
  [[nodiscard]] TqsClassVariable* FindClass(const String& name) const;
  void SetVariable(const String& name, const Variant& value);
  // The variables and parameters of this scope (a routine's locals). A
  // list stays valid while the script lives: a recursive call saved by it
  // is restored by it even if names are added meanwhile.
  [[nodiscard]] const TqsLocals& Locals() {
    return !locals_stale_ && !locals_.empty() ? *locals_.back() : RebuildLocals();
  }

  void Clear();
  void ClearItems(TObject* owner);
  void RemoveItems(TObject* owner);
  void ClearRTTI();
  void AddRTTI();

  // --- Registration
  TqsClassVariable* AddClass(TClass a_class, const String& ancestor);
  void AddConst(const String& name, const String& typ, const Variant& value);
  void AddEnum(const String& typ, const String& names);
  void AddEnumSet(const String& typ, const String& names);
  void AddComponent(platform::TComponent* form);
  void AddForm(platform::TComponent* form) { AddComponent(form); }
  void AddMethod(const String& syntax, TqsCallMethodNewEvent call, const String& category = String(),
                 const String& description = String());
  void AddMethod(const String& syntax, TqsCallMethodEvent call, const String& category = String(),
                 const String& description = String());
  void AddObject(const String& name, TObject* obj);
  // AddObject for an object that outlives every script of the process (the
  // application object, the global variables): no script may free it or an
  // object in its published properties.
  void AddLastingObject(const String& name, TObject* obj);
  // The same as AddObject for each pair in turn, but the new names are
  // merged into the sorted registry at once instead of one by one.
  void AddObjects(const std::vector<std::pair<String, TObject*>>& named);
  void AddVariable(const String& name, const String& typ, const Variant& value);
  void AddType(const String& type_name, TqsVarType parent_type);

  // --- Compiling and running
  bool Compile();
  bool GetILCode(platform::TStream& stream);
  bool SetILCode(platform::TStream& stream);
  void Execute();
  bool Run();
  void Terminate();
  // Asks the script to stop from any thread (a watchdog, a timer, the
  // preview's stop). The next statement that reports its position in this
  // script or in one below it terminates them, as Terminate would; the
  // request stays until ClearStopRequest, so a routine the host calls later
  // stops at its first statement too.
  void RequestStop();
  void ClearStopRequest();
  [[nodiscard]] bool StopRequested() const { return stop_requested_.load(std::memory_order_relaxed); }
  // Calls `poll` on the script's thread once every kPollPasses passes of
  // the loops of a script at or below this one, so that a host keeps its
  // windows, timers and stop buttons alive while a script runs long.
  // nullptr removes it.
  static constexpr uint32_t kPollPasses = 1024;
  void SetOnPoll(std::function<void()> poll) { on_poll_ = std::move(poll); }
  // Calls the nearest run-line hook up the Parent chain, then honours a stop
  // request made anywhere on that chain.
  void RunLine(const String& unit_name, const String& source_pos) {
    ++lines_run_;
    for (TqsScript* s = this; s != nullptr; s = s->parent_) {
      if (s->on_run_line_) {
        s->on_run_line_(this, unit_name, source_pos);
        break;
      }
    }
    if (StopsPending()) HonourStopRequest();
  }
  // How many positions this script has reported (wraps around); a loop
  // tells by it whether a pass reported anything.
  [[nodiscard]] uint32_t LinesRun() const { return lines_run_; }
  // Counts a pass of a loop of this script; every kPollPasses passes runs
  // the polls up the Parent chain.
  void CountPass() {
    if (++passes_ % kPollPasses == 0) RunPolls();
  }
  void AddCodeLine(const String& unit_name, const String& pos);
  [[nodiscard]] bool IsExecutableLine(int line, const String& unit_name) const;

  // --- Calling from the host
  Variant CallFunction(const String& name, const Variant& params);
  Variant CallFunction1(const String& name, Variant& params);
  Variant CallFunction2(TqsProcVariable* func, const Variant& params);
  Variant Evaluate(const String& expression);

  // --- Properties
  [[nodiscard]] platform::TStringList& Lines() { return *lines_; }
  void SetLines(const platform::TStringList& lines);
  [[nodiscard]] const String& SyntaxType() const { return syntax_type_; }
  void SetSyntaxType(const String& v) { syntax_type_ = v; }
  [[nodiscard]] TObject* AddedBy() const { return added_by_; }
  void SetAddedBy(TObject* v) { added_by_ = v; }
  [[nodiscard]] const String& ErrorMsg() const { return error_msg_; }
  void SetErrorMsg(const String& v) { error_msg_ = v; }
  [[nodiscard]] const String& ErrorPos() const { return error_pos_; }
  void SetErrorPos(const String& v) { error_pos_ = v; }
  [[nodiscard]] const String& ErrorUnit() const { return error_unit_; }
  void SetErrorUnit(const String& v) { error_unit_ = v; }
  [[nodiscard]] bool ExtendedCharset() const { return extended_charset_; }
  void SetExtendedCharset(bool v) { extended_charset_ = v; }
  [[nodiscard]] bool MainProg() const { return main_prog_; }
  void SetMainProg(bool v) { main_prog_ = v; }
  [[nodiscard]] TqsScript* Parent() const { return parent_; }
  void SetParent(TqsScript* p) { parent_ = p; }
  [[nodiscard]] bool UseClassLateBinding() const { return use_class_late_binding_; }
  void SetUseClassLateBinding(bool v) { use_class_late_binding_ = v; }
  [[nodiscard]] bool IsRunning() const { return is_running_; }
  void SetIsRunning(bool v) { is_running_ = v; }
  [[nodiscard]] platform::TStringList& Macros() { return *macros_; }
  [[nodiscard]] TqsScript* ProgRunning() const { return prog_running_; }
  void SetProgRunning(TqsScript* p) { prog_running_ = p; }
  [[nodiscard]] TqsStatement* Statement() const { return statement_.get(); }
  [[nodiscard]] platform::TStringList& IncludePath() { return *include_path_; }
  [[nodiscard]] bool EvaluteRiseError() const { return evalute_rise_error_; }
  [[nodiscard]] bool RTTIAdded() const { return rtti_added_; }

  [[nodiscard]] const TqsGetUnitEvent& OnGetILUnit() const { return on_get_il_unit_; }
  void SetOnGetILUnit(TqsGetUnitEvent e) { on_get_il_unit_ = std::move(e); }
  [[nodiscard]] const TqsGetUnitEvent& OnGetUnit() const { return on_get_unit_; }
  void SetOnGetUnit(TqsGetUnitEvent e) { on_get_unit_ = std::move(e); }
  [[nodiscard]] const TqsRunLineEvent& OnRunLine() const { return on_run_line_; }
  void SetOnRunLine(TqsRunLineEvent e) { on_run_line_ = std::move(e); }
  // The host's check before a script frees an object (Free) or changes a
  // list (action "change"): every hook up the Parent chain may refuse by
  // raising.
  void SetOnCheckFree(TqsCheckFreeEvent e) { on_check_free_ = std::move(e); }
  void CheckFree(TObject* object, const char16_t* action = u"free") const {
    CheckLasting(object, action);
    for (const TqsScript* s = this; s != nullptr; s = s->parent_) {
      if (s->on_check_free_) s->on_check_free_(object, action);
    }
  }
  // Raises EInvalidOperation "Cannot <action> <name>: the program uses it"
  // when `object` belongs to an object registered with AddLastingObject.
  static void CheckLasting(TObject* object, const char16_t* action = u"free");
  [[nodiscard]] const TqsGetVariableValueEvent& OnGetVarValue() const { return on_get_var_value_; }
  void SetOnGetVarValue(TqsGetVariableValueEvent e) { on_get_var_value_ = std::move(e); }

  // Run flags.
  [[nodiscard]] bool BreakCalled() const { return break_called_; }
  void SetBreakCalled(bool v) { break_called_ = v; }
  [[nodiscard]] bool ContinueCalled() const { return continue_called_; }
  void SetContinueCalled(bool v) { continue_called_ = v; }
  [[nodiscard]] bool ExitCalled() const { return exit_called_; }
  void SetExitCalled(bool v) { exit_called_ = v; }
  [[nodiscard]] bool Terminated() const { return terminated_; }
  void SetTerminated(bool v) { terminated_ = v; }

 private:
  struct Entry {
    String name;
    TObject* object;
    std::unique_ptr<TObject> owned;  // the object, unless owned elsewhere
  };
  void AddEntry(const String& name, TObject* item, std::unique_ptr<TObject> owned);
  const TqsLocals& RebuildLocals();
  // Whether any script of the process has a stop request: one load, so that
  // reporting a position stays cheap.
  [[nodiscard]] static bool StopsPending() { return stops_pending_.load(std::memory_order_relaxed) != 0; }
  void RunPolls();
  // Terminates this script and the requesting one when a script up the
  // Parent chain has a stop request.
  void HonourStopRequest();
  // Index of the first entry whose name is not below `name`.
  [[nodiscard]] size_t LowerBound(const String& name) const;
  void FreeEntries(const std::function<bool(TObject*)>& which);
  // Runs `func` with `params`; the parameters' values after the run go back
  // into `var_params` when it is given.
  Variant CallRoutine(TqsProcVariable* func, const Variant& params, Variant* var_params);
  std::unique_ptr<TqsCustomVariable> NewVariable(const String& name, const String& typ, const Variant& value);

  TObject* added_by_ = nullptr;
  bool break_called_ = false;
  bool continue_called_ = false;
  bool exit_called_ = false;
  String error_msg_;
  String error_pos_;
  String error_unit_;
  bool extended_charset_ = false;
  std::vector<Entry> items_;
  bool is_running_ = false;
  std::unique_ptr<platform::TStringList> lines_;
  std::vector<std::unique_ptr<TqsLocals>> locals_;  // the current list last
  bool locals_stale_ = true;
  std::unique_ptr<platform::TStringList> macros_;
  bool main_prog_ = false;
  TqsGetUnitEvent on_get_il_unit_;
  TqsGetUnitEvent on_get_unit_;
  TqsRunLineEvent on_run_line_;
  TqsGetVariableValueEvent on_get_var_value_;
  TqsCheckFreeEvent on_check_free_;
  std::function<void()> on_poll_;
  uint32_t passes_ = 0;
  uint32_t lines_run_ = 0;
  TqsScript* parent_ = nullptr;
  TqsScript* prog_running_ = nullptr;
  bool rtti_added_ = false;
  std::unique_ptr<TqsStatement> statement_;
  String syntax_type_ = u"PascalScript";
  bool terminated_ = false;
  std::atomic<bool> stop_requested_{false};
  inline static std::atomic<int> stops_pending_{0};  // scripts with a request
  std::map<String, std::set<int>> unit_lines_;
  std::unique_ptr<platform::TStringList> include_path_;
  bool use_class_late_binding_ = false;
  bool evalute_rise_error_ = false;
};

}  // namespace script
