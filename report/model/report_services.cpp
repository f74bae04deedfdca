// The report's dataset lists, its folder, the export it passes on to its
// prepared pages and its text-layout object.
#include "platform/classes/list.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/classes/typinfo.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/application.h"
#include "report/model/dataset.h"
#include "report/model/draw_text.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/model/styles.h"
#include "report/model/variables.h"
#include "script/script.h"

namespace report {

using namespace platform;

void TqvxReport::SetTerminated(bool value) {
  terminated_ = value;
  if (value) {
    script_->Terminate();
  } else {
    stop_requested_.store(false, std::memory_order_relaxed);
    script_->ClearStopRequest();
  }
}

namespace {

// Whether `object` is `owner` or held in one of its published object properties.
bool Holds(TObject* owner, const TObject* object) {
  if (owner == object) return true;
  for (PPropInfo prop : GetPropList(owner->ClassType(), TTypeKinds{tkClass})) {
    if (GetObjectProp(owner, prop) == object) return true;
  }
  return false;
}

// Whether `object` is a component below `parent`, its list of children or
// held in a published object property of it. A component's list of all
// descendants is made again when asked for, so it is asked for only when
// `object` is a list.
bool HeldBelow(TqvxComponent* parent, const TObject* object, bool is_list) {
  for (int i = 0; i < parent->ObjectCount(); ++i) {
    TqvxComponent* child = parent->ObjectAt(i);
    if (Holds(child, object) || object == child->Objects() || (is_list && object == child->AllObjects()) ||
        HeldBelow(child, object, is_list)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void TqvxReport::CheckScriptFree(TObject* object, const char16_t* action) {
  const bool is_list = dynamic_cast<const TList*>(object) != nullptr;
  const TqvxCustomOutline* outline = preview_pages_ != nullptr ? preview_pages_->Outline() : nullptr;
  bool used = Holds(this, object) || object == engine_.get() || object == preview_pages_.get() ||
              object == outline || object == script_.get() || object == variables_.get() ||
              object == styles_.get() || object == errors_.get() || object == data_sets_.get() ||
              object == enabled_data_sets_.get() || object == Objects() || (is_list && object == AllObjects()) ||
              (preview_pages_ != nullptr && preview_pages_->KeepsPage(object));
  if (!used && engine_ != nullptr && engine_->Running()) {
    for (const TqvxReportDataSets* list : {data_sets_.get(), enabled_data_sets_.get()}) {
      for (int i = 0; i < list->Count() && !used; ++i) used = list->ItemAt(i)->DataSet() == object;
    }
    used = used || HeldBelow(this, object, is_list);
  } else if (!used && is_list && String(action) == u"change") {
    used = HeldBelow(this, object, false);
  }
  // The host that owns the report (a window, the application) outlives the
  // script, and so does what its published properties hold.
  bool host = false;
  for (TComponent* owner = Owner(); owner != nullptr && !used && !host; owner = owner->Owner()) {
    host = Holds(owner, object);
  }
  // So does what the host owns (its datasets, its other reports), unless the
  // host is the application, whose forms a script may make and free.
  if (!used && !host && Owner() != nullptr && Owner() != &Application()) {
    for (auto* c = dynamic_cast<const TComponent*>(object); c != nullptr && c != this && !host; c = c->Owner()) {
      host = c->Owner() == Owner();
    }
  }
  if (!used && !host) return;
  const auto* component = dynamic_cast<const TComponent*>(object);
  const String name = component != nullptr && !component->Name().empty() ? component->Name() : object->ClassName();
  throw EInvalidOperation(u"Cannot " + String(action) + u" " + name +
                          (host ? u": the program uses it" : u": the report uses it"));
}

void TqvxReport::RequestStop() {
  stop_requested_.store(true, std::memory_order_relaxed);
  script_->RequestStop();
}

String TqvxReport::GetAlias(TqvxDataSet* data_set) const {
  if (data_set == nullptr) return String();
  if (data_sets_->Find(data_set) != nullptr) return data_set->UserName();
  return qvxSharedResources().Get(u"clDSNotIncl");
}

void TqvxReport::GetDataSetList(TStrings& list, bool only_db) const {
  for (int i = 0; i < data_sets_->Count(); ++i) {
    TqvxDataSet* data_set = data_sets_->ItemAt(i)->DataSet();
    if (data_set == nullptr || (only_db && dynamic_cast<TqvxUserDataSet*>(data_set) != nullptr)) continue;
    list.AddObject(data_set->UserName(), data_set);
  }
}

TqvxDataSet* TqvxReport::FindEnabledDataSet(const String& user_name) const {
  TqvxDataSetItem* item = enabled_data_sets_->Find(user_name);
  return item != nullptr ? item->DataSet() : nullptr;
}

void TqvxReport::GetActiveDataSetList(TStrings& list) const {
  if (engine_options_->UseGlobalDataSetList()) {
    TqvxGlobalDataSetList& global = qvxGlobalDataSetList();
    global.Lock();
    for (int i = 0; i < global.Count(); ++i) {
      auto* data_set = static_cast<TqvxDataSet*>(global.Items(i));
      if (!data_set->UserName().empty() && data_set->Enabled()) list.AddObject(data_set->UserName(), data_set);
    }
    global.Unlock();
    return;
  }
  for (int i = 0; i < enabled_data_sets_->Count(); ++i) {
    TqvxDataSet* data_set = enabled_data_sets_->ItemAt(i)->DataSet();
    if (data_set != nullptr) list.AddObject(data_set->UserName(), data_set);
  }
}

String TqvxReport::GetApplicationFolder() const {
  if (ComponentState().Contains(csDesigning)) return IncludeTrailingPathDelimiter(GetCurrentDir());
  return ExtractFilePath(ParamStr(0));
}

bool TqvxReport::Export(TqvxCustomExportFilter* filter) {
  return preview_pages_ != nullptr && preview_pages_->Export(filter);
}

TqvxDrawText* TqvxReport::DrawText() {
  if (draw_text_ == nullptr) draw_text_ = std::make_unique<TqvxDrawText>();
  return draw_text_.get();
}

}  // namespace report
