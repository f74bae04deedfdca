// The script object: name registry, registration operations, clearing,
// binding modules, compiling, running, host calls and Evaluate.
#include "script/script.h"

#include <algorithm>
#include <new>
#include <iterator>
#include <mutex>

#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/classes/typinfo.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "script/bindings/classes_rtti.h"
#include "script/bindings/dialogs_rtti.h"
#include "script/bindings/forms_rtti.h"
#include "script/bindings/graphics_rtti.h"
#include "script/bindings/ini_rtti.h"
#include "script/bindings/sys_functions.h"
#include "script/events.h"
#include "script/helpers.h"
#include "script/il_parser.h"
#include "script/scope_exit.h"
#include "script/statement.h"
#include "script/tools.h"
#include "script/xml_document.h"

namespace script {

// Keeps the named items of one scope in a vector sorted without regard to case, and compiles and
// runs the program that uses them. Registration goes through AddEntry, or through one merge in
// AddObjects, and lookups search this vector by halves before moving up the parent chain. Bulk
// removal goes through FreeEntries, which selects entries by kind or by the owner stamped on them.
// Compiling hands the source to a TqsILParser and judges the outcome by the error message; Execute
// then runs the statement tree. Calls to single routines meet in CallRoutine, which Evaluate
// reaches through a temporary child script.
TObject* qsRTTIMarker() { return reinterpret_cast<TObject*>(uintptr_t{1}); }

// The list is shared by all scripts of the process. A script reads it once, in AddRTTI, so a
// module class added later reaches only scripts that have not yet done so, or that call ClearRTTI
// and AddRTTI again.
std::vector<TqsRTTIModuleClass>& qsRTTIModuleList() {
  static std::vector<TqsRTTIModuleClass> list{&TqsSysFunctions::Create, &TqsClassesRTTI::Create,
                                              &TqsGraphicsRTTI::Create, &TqsFormsRTTI::Create,
                                              &TqsDialogsRTTI::Create,  &TqsIniRTTI::Create};
  return list;
}

TqsScript::TqsScript(platform::TComponent* owner)
    : platform::TComponent(owner),
      lines_(std::make_unique<platform::TStringList>()),
      macros_(std::make_unique<platform::TStringList>()),
      statement_(std::make_unique<TqsStatement>(this, String(), String())),
      include_path_(std::make_unique<platform::TStringList>()) {
  include_path_->Add(String());
}

TqsScript::~TqsScript() {
  // A request still set here must leave the process-wide count, or other scripts would go on
  // walking their parent chains for a script that no longer exists.
  ClearStopRequest();
  Clear();
  ClearRTTI();
  // Takes what the two calls before it spare, such as a binding module registered without AddRTTI,
  // which Clear keeps and ClearRTTI skips while rtti_added_ is false.
  FreeEntries([](TObject*) { return true; });
}

// --- Registry

size_t TqsScript::LowerBound(const String& name) const {
  // Halves the range until it closes on the first name that is not below the wanted one. With a,
  // b, b, c and the name b, the middle goes 2, 1, 0 and the result is 1, the first b. For a name
  // above all others the result is items_.size(), so callers must check the bound before reading.
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (platform::AnsiCompareText(items_[mid].name, name) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void TqsScript::AddEntry(const String& name, TObject* item, std::unique_ptr<TObject> owned) {
  // Only variables carry an owner stamp. RemoveItems and ClearRTTI later select by it, so
  // added_by_ must be set before the registration, not after it.
  if (auto* v = dynamic_cast<TqsCustomVariable*>(item)) v->SetAddedBy(added_by_);
  // Inserting at the lower bound puts the new entry before equal names, which is why a lookup
  // finds the latest one.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(LowerBound(name)), Entry{name, item, std::move(owned)});
  locals_stale_ = true;
}

std::unique_ptr<TObject> TqsScript::Remove(TObject* item) {
  // Searches by identity, not by name, because several entries may share a name.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].object == item) {
      // Ownership is moved out before the erase, which would otherwise destroy the object along
      // with its entry.
      std::unique_ptr<TObject> owned = std::move(items_[i].owned);
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      locals_stale_ = true;
      return owned;
    }
  }
  throw platform::EStringListError("List index out of bounds (-1)");
}

TqsCustomVariable* TqsScript::FindLocal(const String& name) const {
  size_t i = LowerBound(name);
  if (i < items_.size() && platform::AnsiCompareText(items_[i].name, name) == 0) {
    // Only the first of equal names is looked at. When it is not a variable the result is nullptr,
    // even if an older entry of that name is one.
    return dynamic_cast<TqsCustomVariable*>(items_[i].object);
  }
  return nullptr;
}

TqsCustomVariable* TqsScript::Find(const String& name) const {
  // The nearest scope wins, so a local name hides the same name in a parent.
  for (const TqsScript* s = this; s != nullptr; s = s->parent_) {
    if (TqsCustomVariable* v = s->FindLocal(name)) return v;
  }
  return nullptr;
}

TqsClassVariable* TqsScript::FindClass(const String& name) const {
  return dynamic_cast<TqsClassVariable*>(Find(name));
}

void TqsScript::SetVariable(const String& name, const Variant& value) {
  // The search includes the parents, so an existing variable of an outer scope is assigned rather
  // than hidden by a new local one.
  if (TqsCustomVariable* v = Find(name)) {
    v->SetValue(value);
  } else {
    AddVariable(name, u"Variant", value);
  }
}

const TqsLocals& TqsScript::RebuildLocals() {
  // Builds a new list instead of changing the last one, since a running call may still hold a
  // reference to it. Older lists stay in locals_ until the script is destroyed.
  auto locals = std::make_unique<TqsLocals>();
  for (const Entry& e : items_) {
    // This test comes first, so a string variable goes into texts only, even if it would also pass
    // the next test.
    if (auto* s = dynamic_cast<TqsStringVariable*>(e.object)) {
      locals->texts.push_back(s);
    } else if (dynamic_cast<TqsVariable*>(e.object) != nullptr || dynamic_cast<TqsParamItem*>(e.object) != nullptr) {
      locals->items.push_back(static_cast<TqsCustomVariable*>(e.object));
    }
  }
  locals_.push_back(std::move(locals));
  locals_stale_ = false;
  return *locals_.back();
}

// --- Clearing

void TqsScript::FreeEntries(const std::function<bool(TObject*)>& which) {
  std::vector<Entry> doomed;
  std::vector<Entry> kept;
  kept.reserve(items_.size());
  // The predicate sees each object while all of them are still alive; nothing is freed until the
  // sorting out is done. Both halves keep their order, so the kept entries need no new sort.
  for (Entry& e : items_) (which(e.object) ? doomed : kept).push_back(std::move(e));
  // An event adapter goes with the procedure it runs, so that no host keeps
  // an event that leads into a freed procedure (freeing detaches it).
  if (!doomed.empty()) {
    std::vector<Entry> still_kept;
    still_kept.reserve(kept.size());
    for (Entry& e : kept) {
      auto* adapter = dynamic_cast<TqsCustomEvent*>(e.object);
      const bool orphan = adapter != nullptr && std::any_of(doomed.begin(), doomed.end(), [&](const Entry& d) {
                            return d.object == adapter->HandlerAddress();
                          });
      (orphan ? doomed : still_kept).push_back(std::move(e));
    }
    kept = std::move(still_kept);
  }
  items_ = std::move(kept);
  locals_stale_ = true;
  // Freed in order, once the registry no longer lists them.
  for (Entry& e : doomed) e.owned.reset();
}

void TqsScript::Clear() {
  // Keeps the binding modules and the variables stamped with the RTTI marker, so that a script can
  // be cleared and compiled again without another AddRTTI. Other objects that are not variables
  // go.
  FreeEntries([](TObject* o) {
    if (dynamic_cast<TqsRTTIModule*>(o) != nullptr) return false;
    auto* v = dynamic_cast<TqsCustomVariable*>(o);
    return v == nullptr || v->AddedBy() != qsRTTIMarker();
  });
  statement_->Clear();
  unit_lines_.clear();
  error_pos_.clear();
  error_msg_.clear();
  error_unit_.clear();
}

void TqsScript::RemoveItems(TObject* owner) {
  FreeEntries([owner](TObject* o) {
    auto* v = dynamic_cast<TqsCustomVariable*>(o);
    // Objects that are not variables have no stamp and stay. The exception is an event adapter
    // whose procedure is removed, which FreeEntries takes along.
    return v != nullptr && v->AddedBy() == owner;
  });
}

void TqsScript::ClearItems(TObject* owner) {
  RemoveItems(owner);
  // The statement tree and the table of executable lines go too, as they were built while the
  // removed names existed.
  statement_->Clear();
  unit_lines_.clear();
}

void TqsScript::ClearRTTI() {
  if (!rtti_added_) return;
  FreeEntries([](TObject* o) {
    if (dynamic_cast<TqsRTTIModule*>(o) != nullptr) return true;
    auto* v = dynamic_cast<TqsCustomVariable*>(o);
    return v != nullptr && v->AddedBy() == qsRTTIMarker();
  });
  rtti_added_ = false;
}

void TqsScript::AddRTTI() {
  // The flag makes repeated calls harmless; without it each module would be created and registered
  // twice.
  if (rtti_added_) return;
  added_by_ = qsRTTIMarker();
  // The stamp is taken off even if a module's constructor throws, so that names the host adds
  // later do not count as RTTI names and survive Clear.
  TqsScopeExit unmark([this] { added_by_ = nullptr; });
  // The module is created before it is registered itself, so names it registers from its
  // constructor already carry the marker. The modules share an empty name, as they are found by
  // type and not by name.
  for (TqsRTTIModuleClass create : qsRTTIModuleList()) Add(String(), std::unique_ptr<TqsRTTIModule>(create(this)));
  rtti_added_ = true;
}

// --- Registration

TqsClassVariable* TqsScript::AddClass(TClass a_class, const String& ancestor) {
  // A name known here or in a parent is left alone, and the caller gets nullptr instead of the
  // existing class.
  if (a_class == nullptr || Find(a_class->Name()) != nullptr) return nullptr;
  auto* cv = Add(a_class->Name(), std::make_unique<TqsClassVariable>(a_class, ancestor));
  cv->SetProgram(this);
  // The default property is taken over at this moment only. The ancestor must therefore be
  // registered first, and a later change to it does not reach this class.
  if (TqsClassVariable* parent = FindClass(ancestor)) cv->SetDefProperty(parent->DefProperty());
  return cv;
}

std::unique_ptr<TqsCustomVariable> TqsScript::NewVariable(const String& name, const String& typ, const Variant& value) {
  // The type name is resolved against this script, so a type the script defines must be registered
  // before a variable that uses it.
  auto v = std::make_unique<TqsVariable>(name, qsStrToVarType(typ, this), typ);
  v->SetValue(value);
  return v;
}

void TqsScript::AddConst(const String& name, const String& typ, const Variant& value) {
  // A known name, here or in a parent, keeps its old value and the new one is dropped without an
  // error. SetVariable is the operation that overwrites.
  if (Find(name) != nullptr) return;
  std::unique_ptr<TqsCustomVariable> v = NewVariable(name, typ, value);
  v->SetIsReadOnly(true);
  Add(name, std::move(v));
}

void TqsScript::AddVariable(const String& name, const String& typ, const Variant& value) {
  if (Find(name) != nullptr) return;
  std::unique_ptr<TqsCustomVariable> v = NewVariable(name, typ, value);
  v->SetOnGetVarValue(on_get_var_value_);
  Add(name, std::move(v));
}

namespace {

std::vector<String> SplitNames(const String& names) {
  std::vector<String> r;
  size_t start = 0;
  for (;;) {
    // Cuts at each comma and trims the piece: "Red, Green" gives Red from 0 to 3, then Green from
    // 4 on. The last piece has no comma and ends the loop, so an empty input still yields one
    // empty name.
    size_t comma = names.find(u',', start);
    r.push_back(platform::Trim(names.substr(start, comma == String::npos ? String::npos : comma - start)));
    if (comma == String::npos) break;
    start = comma + 1;
  }
  return r;
}

}  // namespace

void TqsScript::AddEnum(const String& typ, const String& names) {
  // The type name itself is registered as an enum variable beside its values. Unlike AddVariable
  // there is no check for known names, so these entries come before equal older ones.
  Add(typ, std::make_unique<TqsVariable>(typ, fvtEnum, typ));
  int i = 0;
  for (const String& n : SplitNames(names)) {
    auto* v = Add(n, std::make_unique<TqsVariable>(n, fvtEnum, typ));
    // Values count up from 0 in list order: for "Red, Green", Red is 0 and Green is 1. Reordering
    // the names changes what scripts compute with them.
    v->SetValue(Variant(i++));
    v->SetIsReadOnly(true);
  }
}

void TqsScript::AddEnumSet(const String& typ, const String& names) {
  Add(typ, std::make_unique<TqsVariable>(typ, fvtEnum, typ));
  int i = 0;
  for (const String& n : SplitNames(names)) {
    auto* v = Add(n, std::make_unique<TqsVariable>(n, fvtEnum, typ));
    // Each name gets one bit, so that values can be combined: three names give 1, 2 and 4. The
    // mask keeps the shift count between 0 and 31, within the width of an int.
    v->SetValue(Variant(1 << (i++ & 31)));
    v->SetIsReadOnly(true);
  }
}

void TqsScript::AddComponent(platform::TComponent* form) {
  TqsClassVariable* cv = FindClass(form->ClassName());
  if (cv == nullptr) {
    String ancestor;
    // Climbs from the form's own class and stops at the first of the three base classes it meets.
    // A component that descends from none of them is not registered at all.
    for (TClass c = form->ClassType(); c != nullptr && ancestor.empty(); c = c->Parent()) {
      if (platform::SameText(c->Name(), u"TForm")) ancestor = u"TForm";
      if (platform::SameText(c->Name(), u"TDataModule")) ancestor = u"TDataModule";
      if (platform::SameText(c->Name(), u"TFrame")) ancestor = u"TFrame";
    }
    if (ancestor.empty()) return;
    cv = AddClass(form->ClassType(), ancestor);
    // AddClass refuses when the class name is already taken by something that is not a class,
    // since FindClass did not find it above.
    if (cv == nullptr) return;
  }
  for (int i = 0; i < form->ComponentCount(); ++i) cv->AddComponent(form->Components(i));
  AddObject(form->Name(), form);
}

void TqsScript::AddMethod(const String& syntax, TqsCallMethodNewEvent call, const String& category,
                          const String& description) {
  auto m = std::make_unique<TqsMethodHelper>(syntax, this);
  m->OnCallNew = std::move(call);
  m->SetDescription(description.empty() ? m->Name() : description);
  m->SetCategory(category);
  // The name is copied first because the next call moves the helper away.
  const String name = m->Name();
  Add(name, std::move(m));
}

void TqsScript::AddMethod(const String& syntax, TqsCallMethodEvent call, const String& category,
                          const String& description) {
  auto m = std::make_unique<TqsMethodHelper>(syntax, this);
  m->OnCall = std::move(call);
  m->SetDescription(description.empty() ? m->Name() : description);
  m->SetCategory(category);
  const String name = m->Name();
  Add(name, std::move(m));
}

void TqsScript::AddObject(const String& name, TObject* obj) {
  // A null object is registered with an empty type name, as there is no class to ask.
  AddVariable(name, obj != nullptr ? obj->ClassName() : String(), qsObjectToVariant(obj));
}

namespace {

// The objects of the process that outlive every script, with the names
// scripts know them by and their published object properties.
struct LastingObject {
  TObject* object;
  String name;
  // Collected once at registration, since the list depends on the class. The property values are
  // read anew at each check.
  std::vector<platform::PPropInfo> props;
};
struct LastingObjects {
  std::mutex mutex;
  std::vector<LastingObject> objects;
};

LastingObjects& Lasting() {
  // Created at first use and shared by the process; the mutex guards the vector, because scripts
  // may run on different threads.
  static LastingObjects lasting;
  return lasting;
}

// Whether `object` is the lasting object or held in one of its published
// properties. Components a script makes with it as owner stay the script's
// to free.
bool BelongsTo(const LastingObject& root, const TObject* object) {
  if (object == root.object) return true;
  // Looks one level deep only: an object held by a property's own object is not found here.
  for (platform::PPropInfo prop : root.props) {
    if (platform::GetObjectProp(root.object, prop) == object) return true;
  }
  return false;
}

}  // namespace

void TqsScript::AddLastingObject(const String& name, TObject* obj) {
  AddObject(name, obj);
  if (obj == nullptr) return;
  LastingObjects& lasting = Lasting();
  std::lock_guard lock(lasting.mutex);
  for (const LastingObject& entry : lasting.objects) {
    // Many scripts may register the same object, but it is listed once and keeps the name of its
    // first registration. Entries are never taken out, so the pointer must stay valid as long as
    // scripts can run.
    if (entry.object == obj) return;
  }
  lasting.objects.push_back(
      {obj, name, platform::GetPropList(obj->ClassType(), platform::TTypeKinds{platform::tkClass})});
}

void TqsScript::CheckLasting(TObject* object, const char16_t* action) {
  if (object == nullptr) return;
  String name;
  {
    LastingObjects& lasting = Lasting();
    std::lock_guard lock(lasting.mutex);
    for (const LastingObject& root : lasting.objects) {
      if (!BelongsTo(root, object)) continue;
      const auto* component = dynamic_cast<const platform::TComponent*>(object);
      // A lasting object goes by its registered name, a component held in a property by its own
      // name, and anything else by its class name. An object registered as Application gives
      // "Cannot free Application: the program uses it".
      name = object == root.object ? root.name
             : component != nullptr && !component->Name().empty() ? component->Name()
                                                                   : object->ClassName();
      break;
    }
  }
  if (name.empty()) return;
  throw platform::EInvalidOperation(u"Cannot " + String(action) + u" " + name + u": the program uses it");
}

void TqsScript::AddObjects(const std::vector<std::pair<String, TObject*>>& named) {
  auto below = [](const auto& a, const auto& b) { return platform::AnsiCompareText(a.name, b.name) < 0; };
  // Names already known are skipped, as AddVariable does.
  std::vector<Entry> fresh;
  fresh.reserve(named.size());
  for (const auto& [name, obj] : named) {
    if (Find(name) == nullptr) fresh.push_back(Entry{name, obj, nullptr});
  }
  // Of equal new names the first wins: later ones would find it.
  if (!std::is_sorted(fresh.begin(), fresh.end(), below)) std::stable_sort(fresh.begin(), fresh.end(), below);
  fresh.erase(std::unique(fresh.begin(), fresh.end(),
                          [](const Entry& a, const Entry& b) { return platform::AnsiCompareText(a.name, b.name) == 0; }),
              fresh.end());
  if (fresh.empty()) return;
  for (Entry& e : fresh) {
    // Until here the entry held the host's object; now it gets the variable that wraps it. The
    // registry is still untouched, so an exception in this loop leaves it as it was.
    TObject* obj = e.object;
    std::unique_ptr<TqsCustomVariable> v =
        NewVariable(e.name, obj != nullptr ? obj->ClassName() : String(), qsObjectToVariant(obj));
    v->SetOnGetVarValue(on_get_var_value_);
    v->SetAddedBy(added_by_);
    e.object = v.get();
    e.owned = std::move(v);
  }
  // A new name goes before an equal old one, as an insertion at the lower
  // bound puts it.
  std::vector<Entry> merged;
  merged.reserve(items_.size() + fresh.size());
  // On a tie std::merge takes from the first range, so the fresh entries must be passed first.
  // Both ranges have to be sorted by the same comparison that LowerBound uses.
  std::merge(std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()),
             std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()),
             std::back_inserter(merged), below);
  items_ = std::move(merged);
  locals_stale_ = true;
}

void TqsScript::AddType(const String& type_name, TqsVarType parent_type) {
  if (Find(type_name) != nullptr) return;
  Add(type_name, std::make_unique<TqsTypeVariable>(type_name, parent_type, String()));
}

// --- Compiling and running

bool TqsScript::Compile() {
  error_msg_.clear();
  TqsILParser parser(this);
  parser.SelectLanguage(syntax_type_);
  if (parser.MakeILScript(lines_->Text())) parser.ParseILScript();
  // Success is judged by the message alone, which is why it is cleared at the start. After an
  // error the position stays for the host to read.
  if (!error_msg_.empty()) return false;
  error_pos_.clear();
  return true;
}

bool TqsScript::GetILCode(platform::TStream& stream) {
  error_msg_.clear();
  TqsILParser parser(this);
  parser.SelectLanguage(syntax_type_);
  // Stops after the translation: the IL is written to the stream and no statements are built from
  // it.
  if (parser.MakeILScript(lines_->Text())) parser.ILScript()->SaveToStream(stream);
  if (!error_msg_.empty()) return false;
  error_pos_.clear();
  return true;
}

bool TqsScript::SetILCode(platform::TStream& stream) {
  error_msg_.clear();
  TqsILParser parser(this);
  parser.SelectLanguage(syntax_type_);
  // The IL comes from the stream in place of a translation, so the source in lines_ is not read.
  parser.ILScript()->LoadFromStream(stream);
  parser.ParseILScript();
  if (!error_msg_.empty()) return false;
  error_pos_.clear();
  return true;
}

void TqsScript::Execute() {
  // Flags left by an earlier Terminate would end this run at once. A stop request is not cleared
  // here, so one made before the run still stops it.
  exit_called_ = false;
  terminated_ = false;
  is_running_ = true;
  main_prog_ = true;
  // Resets the run flags when an exception leaves the program too; otherwise the script would go
  // on reporting that it is running.
  TqsScopeExit finish([this] {
    exit_called_ = false;
    terminated_ = false;
    is_running_ = false;
  });
  try {
    statement_->Execute();
  } catch (const std::bad_alloc&) {  // the host sees the platform's error
    platform::OutOfMemoryError();
  }
}

bool TqsScript::Run() {
  bool ok = Compile();
  if (ok) Execute();
  return ok;
}

void TqsScript::Terminate() {
  exit_called_ = true;
  terminated_ = true;
  // Each registered procedure has a program with flags of its own, so the call is passed on to
  // them. Only this script's registry is walked, not its parents.
  for (const Entry& e : items_) {
    if (auto* proc = dynamic_cast<TqsProcVariable*>(e.object)) proc->Prog()->Terminate();
  }
}

void TqsScript::RequestStop() {
  // The exchange tells whether the flag was already set, so two requests in a row raise the count
  // by 1 and one clearing brings it back. Relaxed order is enough, as no other data is handed over
  // with the flag.
  if (!stop_requested_.exchange(true, std::memory_order_relaxed)) stops_pending_.fetch_add(1, std::memory_order_relaxed);
}

void TqsScript::ClearStopRequest() {
  if (stop_requested_.exchange(false, std::memory_order_relaxed)) stops_pending_.fetch_sub(1, std::memory_order_relaxed);
}

void TqsScript::HonourStopRequest() {
  for (TqsScript* s = this; s != nullptr; s = s->parent_) {
    // The count that leads here covers the whole process, so the request may belong to an
    // unrelated script; then the loop ends without doing anything.
    if (!s->StopRequested()) continue;
    s->Terminate();
    Terminate();  // a script the chain's registries do not reach (Evaluate's)
    return;
  }
}

void TqsScript::RunPolls() {
  for (TqsScript* s = this; s != nullptr; s = s->parent_) {
    // Each hook on the chain is called, unlike the run-line hook, where the nearest one ends the
    // search.
    if (s->on_poll_) s->on_poll_();
  }
}

void TqsScript::AddCodeLine(const String& unit_name, const String& pos) {
  // Takes the line from a "line:column" text: "12:5" gives 12. Without a colon the whole text is
  // used, and text that is no number is ignored.
  String line = pos.substr(0, pos.find(u':'));
  int n;
  if (!platform::TryStrToInt(line, n)) return;
  unit_lines_[unit_name].insert(n);
}

bool TqsScript::IsExecutableLine(int line, const String& unit_name) const {
  auto it = unit_lines_.find(unit_name);
  return it != unit_lines_.end() && it->second.count(line) != 0;
}

// --- Host calls

Variant TqsScript::CallFunction2(TqsProcVariable* func, const Variant& params) {
  return CallRoutine(func, params, nullptr);
}

Variant TqsScript::CallRoutine(TqsProcVariable* func, const Variant& params, Variant* var_params) {
  if (func == nullptr) return Variant::Null();
  // The host may run a routine again while it runs (an event whose handler
  // makes the host raise it again): the outer run keeps its locals.
  TqsLocalsFrame frame(func);
  // Anything but an array, such as Null, means no arguments. An array longer than the parameter
  // list raises an error, while a shorter one leaves the remaining parameters with the values they
  // have.
  if (platform::VarIsArray(params)) {
    const int high = platform::VarArrayHighBound(params, 1);
    for (int i = 0; i <= high; ++i) {
      if (i >= func->Count()) {
        throw platform::EListError(platform::S("List index out of bounds (" + std::to_string(i) + ")"));
      }
      func->Params(i)->SetValue(platform::VarArrayGet(params, {i}));
    }
  }
  // Reading the value of a procedure variable is what runs it, so the parameters must be set
  // before this line and read back after it.
  Variant result = func->GetValue();
  if (var_params != nullptr && platform::VarIsArray(*var_params)) {
    const int high = platform::VarArrayHighBound(*var_params, 1);
    // Stops at the shorter of the two: with three parameters and an array of two, only elements 0
    // and 1 are written. This happens while the frame is still in place, so the values are those
    // of this run.
    for (int i = 0; i < func->Count() && i <= high; ++i) {
      platform::VarArrayPut(*var_params, func->Params(i)->GetValue(), {i});
    }
  }
  return result;
}

Variant TqsScript::CallFunction(const String& name, const Variant& params) {
  // Looks in this scope only, not in the parents. An unknown name, or one that is not a procedure,
  // becomes nullptr and the call returns Null without an error.
  return CallFunction2(dynamic_cast<TqsProcVariable*>(FindLocal(name)), params);
}

Variant TqsScript::CallFunction1(const String& name, Variant& params) {
  // The arguments are read before the run and written after it.
  return CallRoutine(dynamic_cast<TqsProcVariable*>(FindLocal(name)), params, &params);
}

Variant TqsScript::Evaluate(const String& expression) {
  evalute_rise_error_ = false;
  Variant result = Variant::Null();
  // Names in the expression are resolved from the program that is running now, so its local
  // variables can be seen; with none running, from this script.
  TqsScript* context = prog_running_ != nullptr ? prog_running_ : this;
  TqsRunLineEvent saved_run_line = std::move(on_run_line_);
  // Sets this script's line hook aside, so that it is not called for the lines of the expression.
  // The explicit nullptr is needed because a moved-from function object has no specified content.
  on_run_line_ = nullptr;
  TqsScopeExit restore([&] { on_run_line_ = std::move(saved_run_line); });
  {
    TqsScript temp(nullptr);
    bool has_rtti = false;
    for (TqsScript* s = context; s != nullptr && !has_rtti; s = s->Parent()) has_rtti = s->RTTIAdded();
    // Done before the parent is set: AddClass skips names found up the chain, so the order decides
    // what gets registered. It is left out when a script on the chain already has these names.
    if (!has_rtti) temp.AddRTTI();
    temp.SetParent(context);
    temp.SetOnGetVarValue(context->OnGetVarValue());
    temp.SetSyntaxType(syntax_type_);
    String text;
    // The expression becomes the return value of a small function in the script's own language. In
    // Pascal, a + 1 turns into "begin Result := a + 1 end". A language name that matches none of
    // the three tests gets the Pascal form.
    if (platform::AnsiSameText(syntax_type_, u"C++Script")) {
      text = u"Variant qsEvaluateFUNC() { return " + expression + u"; } {}";
    } else if (platform::AnsiSameText(syntax_type_, u"BasicScript")) {
      text = u"function qsEvaluateFUNC\r\nreturn " + expression + u"\r\nend function";
    } else if (platform::AnsiSameText(syntax_type_, u"JScript")) {
      text = u"function qsEvaluateFUNC() { return (" + expression + u"); }";
    } else {
      text = u"function qsEvaluateFUNC: Variant; begin Result := " + expression + u" end; begin end.";
    }
    temp.Lines().SetText(text);
    if (temp.Compile()) {
      result = temp.CallFunction(u"qsEvaluateFUNC", Variant::Null());
    } else {
      // A compile error comes back as the result, so the caller must ask EvaluteRiseError to tell
      // it from a string value. An exception during the run is not caught here and reaches the
      // caller.
      result = Variant(temp.ErrorMsg());
      evalute_rise_error_ = true;
    }
  }
  return result;
}

void TqsScript::SetLines(const platform::TStringList& lines) { lines_->SetText(lines.Text()); }

}  // namespace script
