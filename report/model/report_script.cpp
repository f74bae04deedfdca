// The report's values, expressions and script preparation: the value
// resolver, Calc over the expression cache, the names registered in the
// report script, and the calls of script procedures named by events.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/file_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/engine_base.h"
#include "report/model/expression_cache.h"
#include "report/model/picture_view.h"
#include "report/model/report_options.h"
#include "report/model/report.h"
#include "report/model/report_component.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/model/variables.h"
#include "report/model/variables_writes.h"
#include "report/model/view.h"
#include "script/helpers.h"
#include "script/script.h"
#include "script/statement.h"

namespace report {

using namespace platform;
using script::TqsScript;

namespace {

// Both users of this list depend on its spelling. Get upper-cases the text before a parenthesis
// and compares it with these entries, so they must stay in capitals, and PrepareScript registers
// one script function under each.
constexpr const char16_t* kAggregates[] = {u"SUM", u"AVG", u"MIN", u"MAX", u"COUNT"};

// Tells whether a report variable holds text to be calculated as an expression or a value to be
// returned as it stands.
bool IsStringVariant(const Variant& v) {
  const uint16_t t = v.VarType();
  return t == varString || t == varOleStr || t == varUString;
}

// An argument the caller left out comes back as an Empty variant instead of an error, which lets
// the aggregate functions treat a missing Band or Flags as 0. Only the upper bound is checked, so
// i must not be negative.
Variant Arg(const Variant& params, int i) {
  if (!VarIsArray(params) || i > VarArrayHighBound(params, 1)) return Variant();
  return VarArrayGet(params, {i});
}

}  // namespace

// Created on the first call and never deleted, so it outlives the other static objects that may
// still use it at shutdown.
TqvxVariables& qvxGlobalVariables() {
  static auto* variables = new TqvxVariables();
  return *variables;
}

Variant TqvxReport::Calc(const String& expression) { return Calc(expression, nullptr, false); }

// Tries the text as a plain name first and hands it to the expression cache only when ResolveValue
// does not know it. An error ends in one of two ways: Null for an ignored division by zero, or an
// exception. A null a_script means the report's own script.
Variant TqvxReport::Calc(const String& expression, TqsScript* a_script, bool from_script) {
  if (a_script == nullptr) a_script = script_.get();
  Variant value;
  if (ResolveValue(expression, value)) return value;
  String error;
  value = expression_cache_->Calc(expression, error, a_script);
  if (error.empty()) return value;
  // The error is recognised by its exact message text, so this option stops working if that
  // wording changes where it is raised.
  if (error == u"Floating point division by zero" && engine_options_->IgnoreDevByZero()) return Variant::Null();
  if (from_script) {
    // An error met on behalf of a script is only thrown. Otherwise it also goes into errors_, with
    // the current object's name in front, and that alone makes PrepareReport return false.
    error = u"Error in Calc expression: " + error;
  } else {
    if (!cur_object_.empty()) error = cur_object_ + u": " + error;
    errors_->Add(error);
  }
  throw Exception(error);
}

// Splits a reference such as Customers."Name": the dot is at 9 and the closing quote at 15, so the
// alias is the first 9 characters and the field is the 4 characters from 11. Text of another form,
// or an unknown alias, leaves data_set null and field empty.
void TqvxReport::GetDatasetAndField(const String& complex_name, TqvxDataSet*& data_set, String& field) {
  data_set = nullptr;
  field.clear();
  // The whole text is the reference: a quote before the closing one means
  // more follows it (Rows."N" > 25), an expression and not a field.
  const size_t at = complex_name.find(u".\"");
  // The test for npos must come first: it also covers an empty string, on which back() may not be
  // called.
  if (at == String::npos || complex_name.back() != u'"') return;
  const size_t closing = complex_name.size() - 1;
  // Rejects text such as A." where a single quote would serve as both opening and closing one.
  // A."" passes with an empty field, which ResolveNamedValue then turns down.
  if (closing < at + 2 || complex_name.find(u'"', at + 2) != closing) return;
  data_set = GetDataset(complex_name.substr(0, at));
  if (data_set == nullptr) return;
  field = complex_name.substr(at + 2, closing - at - 2);
}

// Reads a value as of an earlier moment when replayed_reads_ holds its key, and otherwise runs
// read and notes the result if noted_reads_ is set. Keys are compared exactly, including case, and
// the first value noted for a key stays. A failed read is not noted.
bool TqvxReport::ReadValue(const String& key, Variant& value, const std::function<bool(Variant&)>& read) {
  const auto same = [&key](const std::pair<String, Variant>& noted) { return noted.first == key; };
  if (replayed_reads_ != nullptr) {
    const auto found = std::find_if(replayed_reads_->begin(), replayed_reads_->end(), same);
    if (found != replayed_reads_->end()) {
      value = found->second;
      return true;
    }
  }
  // A read that touches the printed page's numbers raises page_reads_, even deep inside a
  // variable's expression. The count is compared afterwards, and such a value is not noted, so it
  // is worked out again for the page where it is finally printed.
  const int page_reads = page_reads_;
  if (!read(value)) return false;
  if (noted_reads_ != nullptr && page_reads_ == page_reads &&
      std::none_of(noted_reads_->begin(), noted_reads_->end(), same))
    noted_reads_->emplace_back(key, value);
  return true;
}

// Outside noting and replaying the name is looked up directly. A false result means the name is
// unknown, which Calc takes as a sign that the text is an expression.
bool TqvxReport::ResolveValue(const String& name, Variant& value) {
  if (noted_reads_ == nullptr && replayed_reads_ == nullptr) return ResolveNamedValue(name, value);
  return ReadValue(name, value, [this, &name](Variant& named) { return ResolveNamedValue(name, named); });
}

// Returns a snapshot of the current rows of the report's datasets, or null when the engine says
// nothing will be recalculated after the datasets move. Holders share one const snapshot, so a
// later call builds a new object and never alters one already handed out.
std::shared_ptr<const TqvxKeptRows> TqvxReport::KeepRows() {
  if (engine_ != nullptr && !engine_->MayRecalcAfterMoves()) return nullptr;
  const uint64_t moves = qvxDataSetMoves();
  // While the move counter is unchanged the rows are the same, so repeated calls between two moves
  // cost no new copy.
  if (kept_rows_ != nullptr && moves == kept_rows_moves_) return kept_rows_;
  auto rows = std::make_shared<TqvxKeptRows>();
  for (int i = 0; i < data_sets_->Count(); ++i)
    if (TqvxDataSet* data_set = data_sets_->ItemAt(i)->DataSet()) rows->Keep(data_set);
  kept_rows_ = std::move(rows);
  kept_rows_moves_ = moves;
  return kept_rows_;
}

// The first source that knows the name wins: dataset field, system variable, host handlers, report
// variable, global variable, then script variable. Reordering these steps changes which value a
// duplicate name yields. On a false return the value is Null.
bool TqvxReport::ResolveNamedValue(const String& name, Variant& value) {
  value = Variant::Null();
  TqvxDataSet* data_set = nullptr;
  String field;
  GetDatasetAndField(name, data_set, field);
  if (data_set != nullptr && !field.empty()) {
    // During a replay the datasets may already stand on another row, so the field is taken from
    // the kept rows instead.
    value = replayed_rows_ != nullptr ? replayed_rows_->Value(data_set, field) : data_set->Value(field);
    if (engine_options_->ConvertNulls() && value.VarType() == varNull) value = data_set->ConvertedNull(field);
    return true;
  }

  int index = -1;
  if ((index = sys_variables_->IndexOf(name)) >= 0) {
    TqvxCustomEngine* engine = engine_.get();
    TqvxCustomPreviewPages* pages = preview_pages_.get();
    // Page, Page# and TotalPages are those of the page being printed.
    if (index >= 2 && index <= 4) ++page_reads_;
    // The cases follow the positions in sys_variables_, so that list and this switch must change
    // together. Without an engine or pages the dates are Null and the numbers 0, except case 3,
    // which gives 1.
    switch (index) {
      case 0: value = engine != nullptr ? Variant::FromDate(engine->StartDate()) : Variant::Null(); break;
      case 1: value = engine != nullptr ? Variant::FromDate(engine->StartTime()) : Variant::Null(); break;
      case 2: value = Variant(pages != nullptr ? pages->GetLogicalPageNo() : 0); break;
      case 3: value = Variant(pages != nullptr ? pages->CurPage() + 1 : 1); break;
      case 4: value = Variant(pages != nullptr ? pages->GetLogicalTotalPages() : 0); break;
      case 5: value = Variant(engine != nullptr ? engine->TotalPages() : 0); break;
      case 6: value = Variant(engine != nullptr ? engine->CurLine() : 0); break;
      case 7: value = Variant(engine != nullptr ? engine->CurLineThrough() : 0); break;
      default: value = qvxGlobalVariables().Get(u"CopyName0"); break;
    }
    return true;
  }

  // Starts Empty so that an answer can be told from silence: a handler that assigns Null has
  // answered, and the search ends. Both handlers are called, and the second sees what the first
  // left in host.
  Variant host;
  if (OnGetValue) OnGetValue(name, host);
  if (OnNewGetValue) OnNewGetValue(this, name, host);
  if (host.VarType() != varEmpty) {
    value = host;
    return true;
  }

  if ((index = variables_->IndexOf(name)) >= 0) {
    const Variant v = variables_->ItemAt(index)->Value();
    // Only string values are treated as expressions; a number or date is the result itself.
    if (!IsStringVariant(v)) {
      value = v;
      return true;
    }
    const String text = VarToStr(v);
    // Text with a line break is taken as plain multi-line text and is not calculated.
    if (text.find(u"\r\n") != String::npos) {
      value = v;
      return true;
    }
    // A variable whose text leads back to itself would recurse without end.
    const auto same = [&name](const String& other) { return AnsiSameText(other, name); };
    // resolving_ holds the variables now being worked out. If A holds B + 1 and B holds A, reading
    // A pushes A, then B, and the second request for A is found here and throws. The comparison
    // ignores case.
    if (std::any_of(resolving_.begin(), resolving_.end(), same)) {
      throw Exception(qvxSharedResources().Get(u"clExprError") + u" '" + name + u"'");
    }
    resolving_.push_back(name);
    // Takes the name off the list even when Calc throws. Left there, it would make the next read
    // of the same variable look like a cycle.
    struct Pop {
      std::vector<String>& list;
      ~Pop() { list.pop_back(); }
    } pop{resolving_};
    value = Calc(text, script_.get());
    return true;
  }

  // Unlike a report variable, a global one is returned as stored, even when it holds a string.
  if ((index = qvxGlobalVariables().IndexOf(name)) >= 0) {
    value = qvxGlobalVariables().ItemAt(index)->Value();
    return true;
  }

  if (script::TqsCustomVariable* item = script_->FindLocal(name)) {
    // Procedures and methods are not values. Leaving them unresolved lets Calc pass the text on to
    // the expression cache.
    if (dynamic_cast<script::TqsProcVariable*>(item) == nullptr &&
        dynamic_cast<script::TqsMethodHelper*>(item) == nullptr) {
      value = item->GetValue();
      return true;
    }
  }
  return false;
}

// Rebuilds the script for one run: old items go, names and functions are registered, and only then
// is the text compiled, since it may refer to any of them. Returns false on a compile error, which
// is added to errors_.
bool TqvxReport::PrepareScript() {
  expression_cache_->Clear();
  expression_cache_->SetScriptLanguage(script_language_);
  if (engine_ != nullptr) engine_->NotifyList()->Clear();
  script_->ClearItems(this);
  // Items registered from here on carry this report as their owner, the same value given to
  // ClearItems above. The guard below resets the owner on every way out.
  script_->SetAddedBy(this);
  script_->SetMainProg(true);
  struct ClearAddedBy {
    TqsScript* script;
    ~ClearAddedBy() { script->SetAddedBy(nullptr); }
  } clear_added_by{script_.get()};

  TList* all = AllObjects();
  std::vector<std::pair<String, TqvxComponent*>> named;
  for (int i = 0; i < all->Count(); ++i) {
    auto* obj = static_cast<TqvxComponent*>(all->Items(i));
    obj->SetIsDesigning(false);
    obj->BeforeStartReport();
    if (auto* picture = platform::ClassCast<TqvxPictureView>(obj)) picture->SetPictureChanged(true);
    // An object without a name cannot be referred to from the script, so it is left out, though it
    // has been prepared like the others.
    if (!obj->Name().empty()) named.emplace_back(obj->Name(), obj);
  }
  // The script keeps its names sorted: they are merged into it at once.
  // Equal names keep their order, so the first one still wins.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) < 0; });
  script_->AddObjects(std::vector<std::pair<String, TObject*>>(named.begin(), named.end()));
  script_->AddObject(u"Report", this);
  script_->AddObject(u"Engine", engine_.get());
  script_->AddObject(u"Outline", preview_pages_ != nullptr ? preview_pages_->Outline() : nullptr);
  script_->AddVariable(u"Value", u"Variant", Variant::Null());
  script_->AddVariable(u"Self", u"TqvxView", Variant::Null());

  // Get does not throw for an unknown name: it returns Null and the script goes on, but the line
  // added to errors_ makes the whole run fail at the end.
  script_->AddMethod(u"function Get(Name: String): Variant",
                     [this](TObject*, TClass, const String&, Variant& params) {
                       const String name = VarToStr(Arg(params, 0));
                       Variant value;
                       if (ResolveValue(name, value)) return value;
                       const size_t paren = name.find(u'(');
                       if (paren != String::npos) {
                         // Lets Get calculate an aggregate given as text: for "sum (X)" the part
                         // before the parenthesis is trimmed and upper-cased to SUM. Other calls
                         // in text are reported as unknown names.
                         const String head = UpperCase(Trim(name.substr(0, paren)));
                         for (const char16_t* aggregate : kAggregates) {
                           if (head == aggregate) return Calc(name, script_.get());
                         }
                       }
                       errors_->Add(qvxSharedResources().Get(u"clUnknownVar") + u" " + name);
                       return Variant::Null();
                     });
  script_->AddMethod(u"procedure Set(Name: String; Value: Variant)",
                     [this](TObject*, TClass, const String&, Variant& params) {
                       variables_->Set(VarToStr(Arg(params, 0)), Arg(params, 1));
                       return Variant();
                     });
  // The arguments arrive as expression text, so only the condition and the chosen branch are
  // calculated. The other branch may hold something that would fail, such as a division by zero.
  script_->AddMethod(u"macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
                     [this](TObject*, TClass, const String&, Variant& params) {
                       Variant result;
                       // Expressions are calculated in the script now running, so that they see
                       // its names, and in the report's script when none is running.
                       TqsScript* running = script_->ProgRunning() != nullptr ? script_->ProgRunning() : script_.get();
                       try {
                         const Variant condition = Calc(VarToStr(Arg(params, 0)), running);
                         // Only a Boolean True selects the first branch. A Null or a number, even
                         // 1, selects the second.
                         const bool yes = condition.VarType() == varBoolean && condition.AsBoolean();
                         result = Calc(VarToStr(Arg(params, yes ? 1 : 2)), running);
                       } catch (const Exception&) {
                         // IIF swallows errors of its branches.
                       }
                       return result;
                     });
  for (const char16_t* aggregate : kAggregates) {
    const String name = aggregate;
    const bool count = name == u"COUNT";
    const String decl = count ? String(u"macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant")
                              : u"macrofunction " + name + u"(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant";
    script_->AddMethod(decl, [this, count](TObject*, TClass, const String& method, Variant& params) {
      TqsScript* running = script_->ProgRunning() != nullptr ? script_->ProgRunning() : script_.get();
      // Position of the Band argument, with Flags right after it: 0 and 1 for COUNT, which takes
      // no expression, and 1 and 2 for the others.
      const int first = count ? 0 : 1;
      auto number = [&](int i) {
        const String text = Trim(VarToStr(Arg(params, i)));
        return text.empty() ? int64_t{0} : Calc(text, running).AsInt64();
      };
      // A total is read as of its row, as a name is.
      String key = method + u"(";
      // The key is built from the argument texts, not their values: SUM with a, B and 1 gives
      // SUM(a;B;1). Totals that differ in expression, band or flags are therefore noted apart.
      for (int i = 0; i <= first + 1; ++i) key += (i > 0 ? u";" : u"") + VarToStr(Arg(params, i));
      Variant total;
      // Band and Flags are calculated inside the callback, so a replayed total needs neither them
      // nor the engine's current sums.
      ReadValue(key + u")", total, [&](Variant& value) {
        const int64_t band = number(first);
        const int64_t flags = number(first + 1);
        if (engine_ == nullptr) return false;
        // Any object named: one that is no data band has no rows.
        auto* band_object = dynamic_cast<TqvxComponent*>(script::qsObjectOf(Variant(static_cast<int32_t>(band))));
        value = engine_->GetAggregateValue(method, count ? String() : VarToStr(Arg(params, 0)), band_object,
                                           static_cast<int32_t>(flags));
        return true;
      });
      return engine_ != nullptr ? total : Variant::Null();
    });
  }

  // Looked up again on each run because both variables have just been registered anew. LocalValue,
  // SetLocalValue and SetSelfValue work through these pointers.
  local_value_ = script_->Find(u"Value");
  self_value_ = script_->Find(u"Self");
  script_->SetLines(*script_text_);
  script_->SetSyntaxType(script_language_);
  const bool compiled = script_->Compile();
  if (!compiled) {
    errors_->Add(Format(qvxSharedResources().Get(u"clScrError"), {script_->ErrorPos(), script_->ErrorMsg()}));
  }
  return compiled;
}

// Checks the datasets, optionally saves the layout, runs the script and then the engine, and
// finally reloads the layout. The result is true only if the engine ran to its end and errors_
// stayed empty.
bool TqvxReport::PrepareReport(bool clear_last_report) {
  // A second run inside the first would clear and recompile the script and
  // the pages the first one is using.
  if (preparing_) return false;
  preparing_ = true;
  const ScopeExit prepared([this] { preparing_ = false; });
  // What this report's script writes to the global variables is not that
  // of a report it was prepared from.
  const TqvxVariablesWrites own_writes(nullptr);
  if (clear_last_report && preview_pages_ != nullptr) preview_pages_->Clear();
  print_options_->Duplex = dmNone;
  errors_->Clear();
  SetTerminated(false);
  bool result = false;
  // Goes through the whole list before giving up, so the user sees every missing dataset at once.
  // With one missing, neither the script nor the engine starts.
  for (int i = 0; i < data_sets_->Count(); ++i) {
    TqvxDataSetItem* item = data_sets_->ItemAt(i);
    if (item->DataSet() == nullptr) {
      errors_->Add(Format(qvxSharedResources().Get(u"clDSNotExist"), {item->DataSetName()}));
    }
  }
  if (errors_->Count() == 0) {
    const String password = report_options_->Password;
    const int32_t splicing_line = print_options_->SplicingLine;
    std::unique_ptr<TStream> saved;
    String saved_file;
    // The stream must be closed before its file is deleted, hence the reset first. As a scope
    // guard it also runs when something below throws.
    ScopeExit drop_saved_file([&] {
      saved.reset();
      if (!saved_file.empty()) DeleteFile(saved_file);
    });
    // The layout is saved before OnBeginDoc and the script can touch it, so that the reload brings
    // back the state from before the run.
    if (engine_options_->DestroyForms()) {
      if (engine_options_->UseFileCache()) {
        saved_file = qvxNewTempFileIn(engine_options_->TempDir());
        saved = std::make_unique<TFileStream>(saved_file, fmOpenReadWrite);
      } else {
        saved = std::make_unique<TMemoryStream>();
      }
      // Saves the layout without the password. The option stays empty during the run, and Restore
      // sets it again after the reload.
      report_options_->Password.clear();
      SaveToStream(*saved, true, false, false);
    }
    try {
      if (OnBeginDoc) OnBeginDoc(this);
      if (PrepareScript()) {
        if (OnAfterScriptCompile) OnAfterScriptCompile(this);
        if (script_->Statement() != nullptr && script_->Statement()->Count() > 0) script_->Execute();
        // The script's main program may have terminated the report, in which case the engine is
        // not started.
        const bool ran = !Terminated() && engine_ != nullptr;
        if (ran) result = engine_->Run();
        if (result && OnEndDoc) OnEndDoc(this);
        // Closes the preview after a termination or a failed run. A report that merely has no
        // engine leaves it open.
        if (Terminated() || (ran && !result)) ClosePreviewForm();
      }
    } catch (const Exception& e) {
      errors_->Add(e.Message());
    }
    if (saved != nullptr) {
      // Whatever the script or the engine changed in the layout goes.
      TStringList kept;
      // Loading may change the error list, so the messages of this run are set aside and appended
      // again afterwards.
      kept.Assign(errors_.get());
      saved->SetPosition(0);
      reloading_ = true;
      // Its destructor runs even if loading throws, so reloading_ cannot stay set and the password
      // and splicing line are not left as the stream had them.
      struct Restore {
        TqvxReport* self;
        const String& password;
        int32_t splicing_line;
        TStringList& kept;
        ~Restore() {
          self->reloading_ = false;
          self->report_options_->Password = password;
          self->print_options_->SplicingLine = splicing_line;
          self->errors_->AddStrings(kept);
        }
      } restore{this, password, splicing_line, kept};
      LoadFromStream(*saved);
    }
  }
  // One message is enough to fail the run, even when the engine finished: a script that read an
  // unknown name through Get ends here with false.
  if (errors_->Count() > 0) {
    result = false;
    qvxReportError(this, qvxSharedResources().Get(u"clErrors") + u"\r\n" + errors_->Text());
  }
  return result;
}

// Registers the function with no owner, unlike the names PrepareScript adds for this report.
// OnUserFunction is looked up at each call, so it may be assigned later; without it the function
// returns Null.
void TqvxReport::AddFunction(const String& func_name, const String& category, const String& description) {
  script_->SetAddedBy(nullptr);
  script_->AddMethod(
      func_name,
      [this](TObject*, TClass, const String& method, Variant& params) {
        return OnUserFunction ? OnUserFunction(method, params) : Variant::Null();
      },
      category, description);
}

// Null until PrepareScript has run for the first time; SetLocalValue does nothing in that state.
Variant TqvxReport::LocalValue() const { return local_value_ != nullptr ? local_value_->GetValue() : Variant::Null(); }

void TqvxReport::SetLocalValue(const Variant& value) {
  if (local_value_ != nullptr) local_value_->SetValue(value);
}

void TqvxReport::SetSelfValue(TqvxView* view) {
  if (self_value_ != nullptr) self_value_->SetValue(script::qsObjectToVariant(view));
}

bool TqvxReport::CaseSensitiveExpressions() const { return expression_cache_->CaseSensitive(); }
void TqvxReport::SetCaseSensitiveExpressions(bool value) { expression_cache_->SetCaseSensitive(value); }

// Calls the script procedure named by the event. An empty name means no handler, and outside an
// engine run nothing is called unless run_always is set.
void TqvxReport::DoNotifyEvent(TObject* obj, const String& event_name, bool run_always) {
  if (event_name.empty() || !(run_always || (engine_ != nullptr && engine_->Running()))) return;
  script_->CallFunction(event_name, VarArrayOf({script::qsObjectToVariant(obj)}));
}

// Same conditions as DoNotifyEvent, but params goes in by reference, so the caller can read back
// what the script changed.
void TqvxReport::DoParamEvent(const String& event_name, Variant& params, bool run_always) {
  if (event_name.empty() || !(run_always || (engine_ != nullptr && engine_->Running()))) return;
  script_->CallFunction1(event_name, params);
}

// The host's handler runs first, so the script's handler sees its changes to the object.
// DoAfterPrint keeps the same order.
void TqvxReport::DoBeforePrint(TqvxReportComponent* obj) {
  if (OnBeforePrint) OnBeforePrint(obj);
  DoNotifyEvent(obj, obj->OnBeforePrint());
}

void TqvxReport::DoAfterPrint(TqvxReportComponent* obj) {
  if (OnAfterPrint) OnAfterPrint(obj);
  DoNotifyEvent(obj, obj->OnAfterPrint());
}

void TqvxReport::DoPreviewClick(TqvxView* view, TMouseButton button, TShiftState shift, bool& modified,
                                bool double_click) {
  // Taken before the script runs, because afterwards view may point to a freed object and may only
  // be compared, not used.
  const Variant handle = script::qsObjectToVariant(view);
  Variant params = VarArrayOf({handle, Variant(static_cast<int32_t>(button)),
                               Variant(static_cast<int32_t>(shift.ToInt())), Variant(modified)});
  // Clicks come from the preview, when the engine is normally no longer running, so run_always is
  // set.
  DoParamEvent(double_click ? view->OnPreviewDblClick() : view->OnPreviewClick(), params, true);
  // The element at index 3 carries modified in both directions. With no script handler it still
  // holds the value put in above.
  modified = VarArrayGet(params, {3}).AsBoolean();
  const auto& host = double_click ? OnDblClickObject : OnClickObject;
  // The script's handler may have freed the object.
  if (host && script::qsObjectOf(handle) == view) host(view, button, shift, modified);
}

}  // namespace report
