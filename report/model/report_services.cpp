// The report's dataset lists, its folder, the export it passes on to its
// prepared pages and its text-layout object.
#include "platform/classes/list.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/core/path_str.h"
#include "report/model/dataset.h"
#include "report/model/draw_text.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "script/script.h"

namespace report {

using namespace platform;

void TqvxReport::SetTerminated(bool value) {
  terminated_ = value;
  if (value) script_->Terminate();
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
