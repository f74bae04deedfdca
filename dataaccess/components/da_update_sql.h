// TCustomDAUpdateSQL: user-written update statements for a dataset (one
// string list per statement kind) or, per kind, another SQL component or
// dataset that does the work. A dataset whose UpdateObject is set sends its
// changes through it instead of generating statements.
#pragma once

#include <array>
#include <memory>

#include "dataaccess/components/sql_clauses.h"
#include "platform/classes/component.h"
#include "platform/classes/string_list.h"
#include "platform/db/db_consts.h"

namespace uni {

class TCustomDADataSet;

class TCustomDAUpdateSQL : public platform::TComponent {
  PLATFORM_CLASS(TCustomDAUpdateSQL, platform::TComponent)

 public:
  explicit TCustomDAUpdateSQL(platform::TComponent* owner);
  ~TCustomDAUpdateSQL() override;

  [[nodiscard]] platform::TStrings* SQL(TStatementType type) const;
  // The list of an update kind (ukModify: ModifySQL ...).
  [[nodiscard]] virtual platform::TStrings* GetUpdateKindSQL(platform::TUpdateKind kind) const {
    return SQL(UpdateKindToStatementType(kind));
  }
  [[nodiscard]] platform::TStrings* InsertSQL() const { return SQL(stInsert); }
  [[nodiscard]] platform::TStrings* ModifySQL() const { return SQL(stUpdate); }
  [[nodiscard]] platform::TStrings* DeleteSQL() const { return SQL(stDelete); }
  [[nodiscard]] platform::TStrings* LockSQL() const { return SQL(stLock); }
  [[nodiscard]] platform::TStrings* RefreshSQL() const { return SQL(stRefresh); }
  void SetInsertSQL(platform::TStrings* v) { SQL(stInsert)->Assign(v); }
  void SetModifySQL(platform::TStrings* v) { SQL(stUpdate)->Assign(v); }
  void SetDeleteSQL(platform::TStrings* v) { SQL(stDelete)->Assign(v); }
  void SetLockSQL(platform::TStrings* v) { SQL(stLock)->Assign(v); }
  void SetRefreshSQL(platform::TStrings* v) { SQL(stRefresh)->Assign(v); }

  // The component that runs the statements of a kind: one of GetSQLClass or
  // GetDataSetClass (not this component's dataset).
  [[nodiscard]] platform::TComponent* UpdateObject(TStatementType type) const;
  void SetUpdateObject(TStatementType type, platform::TComponent* value);
  [[nodiscard]] platform::TComponent* InsertObject() const { return UpdateObject(stInsert); }
  [[nodiscard]] platform::TComponent* ModifyObject() const { return UpdateObject(stUpdate); }
  [[nodiscard]] platform::TComponent* DeleteObject() const { return UpdateObject(stDelete); }
  [[nodiscard]] platform::TComponent* LockObject() const { return UpdateObject(stLock); }
  [[nodiscard]] platform::TComponent* RefreshObject() const { return UpdateObject(stRefresh); }
  void SetInsertObject(platform::TComponent* v) { SetUpdateObject(stInsert, v); }
  void SetModifyObject(platform::TComponent* v) { SetUpdateObject(stUpdate, v); }
  void SetDeleteObject(platform::TComponent* v) { SetUpdateObject(stDelete, v); }
  void SetLockObject(platform::TComponent* v) { SetUpdateObject(stLock, v); }
  void SetRefreshObject(platform::TComponent* v) { SetUpdateObject(stRefresh, v); }

  [[nodiscard]] virtual TCustomDADataSet* DataSet() const { return data_set_; }
  virtual void SetDataSet(TCustomDADataSet* value);

  // Runs the statement of the kind for the dataset's current record.
  void ExecSQL(platform::TUpdateKind kind);
  void Apply(platform::TUpdateKind kind) { ExecSQL(kind); }

 protected:
  // The classes an update object may be of.
  [[nodiscard]] virtual platform::TClass GetDataSetClass() const;
  [[nodiscard]] virtual platform::TClass GetSQLClass() const;
  void AssignTo(platform::TPersistent* dest) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TCustomDADataSet* data_set_ = nullptr;
  std::array<std::unique_ptr<platform::TStringList>, 10> sql_text_;
  std::array<platform::TComponent*, 10> update_object_{};
};

}  // namespace uni
