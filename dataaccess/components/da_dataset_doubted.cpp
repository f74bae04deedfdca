// Cached changes sent in a transaction that a statement's text may have
// undone since (it went back to a savepoint): the values each went out
// with, and the settling of an insert, key change or delete with them
// before it goes out again.
#include <algorithm>
#include <vector>

#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_dataset_updater_internal.h"
#include "dataaccess/components/da_params.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;
using updater::IsServerObjectType;
using updater::KeyCondition;
using updater::kRecordChanged;
using updater::RecordValue;
using updater::RowReadableByKey;
using updater::SetStatement;

namespace {

const char16_t kInsertNotFound[] =
    u"The row inserted before the transaction went back to a savepoint has no key to find it by: the server may "
    u"hold it already. The insert stays pending; cancel it if the table holds the row";

const Variant* AppliedValue(const TCustomDADataSet::TRowValues& applied, TField* f) {
  const auto it = std::find_if(applied.begin(), applied.end(), [f](const auto& v) { return v.first == f; });
  return it != applied.end() ? &it->second : nullptr;
}

}  // namespace

void TDADataSetUpdater::NoteAppliedValues() {
  if (!data_set_->CachedUpdates() || !data_set_->InCacheProcessing()) return;
  TDADataSetService* service = data_set_->Service();
  TCustomDADataSet::TRowValues values;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() != fkData || IsServerObjectType(f->DataType()) || !service->IsUpdatingTableField(f))
      continue;
    values.emplace_back(f, RecordValue(*data_set_, f, false));
  }
  data_set_->NoteAppliedValues(std::move(values));
}

std::optional<bool> TDADataSetUpdater::SettleByAppliedValues(TStatementType type,
                                                             const std::vector<std::pair<TField*, Variant>>& applied) {
  TCustomDADataSet& ds = *data_set_;
  TDADataSetService* service = ds.Service();
  const std::vector<TField*> keys = service->KeyFields();
  const String table = Trim(service->UpdatingTable());
  // Whether the row can be read by the key the change went out with.
  auto applied_key_known = [&] {
    return !keys.empty() && !table.empty() && std::none_of(keys.begin(), keys.end(), [&](TField* k) {
      const Variant* v = AppliedValue(applied, k);
      return v == nullptr || VarIsNull(*v);
    });
  };
  // An edit that kept its key: its row holds it or not, compared as the
  // server stores each value.
  bool kept_key = false;
  if (type == stUpdate || type == stDelete) {
    if (!RowReadableByKey(ds, true) || !applied_key_known()) return std::nullopt;
    kept_key = std::none_of(keys.begin(), keys.end(), [&](TField* k) {
      return !SameFieldValue(RecordValue(ds, k, true), *AppliedValue(applied, k));
    });
    // A delete under the key it read is settled by the values it read.
    if (kept_key && type == stDelete) return std::nullopt;
  } else if (type != stInsert) {
    return std::nullopt;
  } else if (!applied_key_known()) {
    // Neither held nor undone can be told: sent again it may be there twice.
    DatabaseError(kInsertNotFound);
  }
  const bool quote = ds.Options()->QuoteNames();
  const String table_sql = ds.SQLInfo()->NormalizeName(table, quote);
  // Columns named as the change's own statements name them.
  auto column = [&](TField* f) { return service->SQLGenerator()->QuoteName(service->ActualFieldName(f)); };
  TCustomDADataSet& query = *RowQuery(stCustom);
  const bool param_check = query.ParamCheck();
  const ScopeExit close([&query, param_check] {
    query.Close();
    query.SetParamCheck(param_check);
  });
  const String by_key = KeyCondition(ds, keys);
  auto bind_key = [&](bool old) {
    for (size_t i = 0; i < keys.size(); ++i)
      query.ParamByName(u"K_" + IntToStr(static_cast<int>(i)))
          ->AssignFieldValue(keys[i], old ? RecordValue(ds, keys[i], true) : *AppliedValue(applied, keys[i]));
  };
  if (type != stInsert && !kept_key) {
    // Under its old key the change was undone: it goes out as it is.
    SetStatement(query, u"SELECT 1 FROM " + table_sql + u" WHERE " + by_key, [&] { bind_key(true); });
    query.Open();
    if (query.RecordCount() > 0) return false;
  }
  // The row under the key the change gave it, compared with what it sent
  // as the server stores each value (of a column the insert left out, the
  // server's default counts; a delete goes out over a value set to NULL).
  const std::unordered_map<String, String> types = ColumnTypes(query, table_sql);
  // Only what a change writes is compared or written again (not a column
  // the server computes).
  const std::vector<TField*> written = service->DataFields();
  auto writes = [&written](TField* f) { return std::find(written.begin(), written.end(), f) != written.end(); };
  String holds;
  std::vector<std::pair<TField*, const Variant*>> compared;
  for (const auto& [f, value] : applied) {
    if (!writes(f) || (type != stUpdate && VarIsNull(value))) continue;
    const String name = u":V_" + IntToStr(static_cast<int>(compared.size()));
    const auto t = types.find(service->ActualFieldName(f));
    const String sent = t != types.end() ? u"CAST(" + name + u" AS " + t->second + u")" : name;
    if (!holds.empty()) holds += u" AND ";
    holds += u"CAST(" + column(f) + u" AS text) IS NOT DISTINCT FROM CAST(" + sent + u" AS text)";
    compared.emplace_back(f, &value);
  }
  if (holds.empty()) holds = u"TRUE";
  SetStatement(query, u"SELECT " + holds + u" FROM " + table_sql + u" WHERE " + by_key, [&] {
    bind_key(false);
    for (size_t i = 0; i < compared.size(); ++i) {
      const auto& [f, value] = compared[i];
      query.ParamByName(u"V_" + IntToStr(static_cast<int>(i)))->AssignFieldValue(f, *value);
    }
  });
  query.Open();
  // An edit that kept its key and is not held goes out again as it is:
  // undone, or met by its lock as another user's change.
  if (kept_key && (query.RecordCount() == 0 || !query.Fields()->Fields(0)->AsBoolean())) return std::nullopt;
  if (query.RecordCount() == 0) {
    // A key change whose row is under neither key: nothing to send it to.
    // A delete finds nothing left to delete.
    if (type == stUpdate) DatabaseError(kRecordChanged);
    return type == stDelete;
  }
  if (!query.Fields()->Fields(0)->AsBoolean()) DatabaseError(kRecordChanged);
  if (type == stDelete) {
    SetStatement(query, u"DELETE FROM " + table_sql + u" WHERE " + by_key, [&] { bind_key(false); });
    query.Execute();
    if (query.RowsAffected() != 1) DatabaseError(kRecordChanged);
    return true;
  }
  // Held: what the record changed since goes out as an update of that row.
  String set;
  std::vector<std::pair<TField*, Variant>> changed;
  for (const auto& [f, value] : applied) {
    Variant now = RecordValue(ds, f, false);
    if (!writes(f) || SameFieldValue(value, now)) continue;
    if (!set.empty()) set += u", ";
    set += column(f) + u" = :N_" + IntToStr(static_cast<int>(changed.size()));
    changed.emplace_back(f, std::move(now));
  }
  if (changed.empty()) return true;
  SetStatement(query, u"UPDATE " + table_sql + u" SET " + set + u" WHERE " + by_key, [&] {
    bind_key(false);
    for (size_t i = 0; i < changed.size(); ++i) {
      const auto& [f, value] = changed[i];
      query.ParamByName(u"N_" + IntToStr(static_cast<int>(i)))->AssignFieldValue(f, value);
    }
  });
  query.Execute();
  if (query.RowsAffected() != 1) DatabaseError(kRecordChanged);
  return true;
}

}  // namespace uni
