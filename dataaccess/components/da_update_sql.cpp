// TCustomDAUpdateSQL: the statements and objects of each update kind.
#include "dataaccess/components/da_update_sql.h"

#include <algorithm>

#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_dataset_service.h"
#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"

namespace uni {

using namespace platform;

namespace {
const char16_t kCircular[] = u"Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects";
const char16_t kOnlyAllowed[] = u"Only %s and %s objects are allowed in update properties";
// The kinds that get a string list. The arrays have ten slots, so for a kind not named here SQL()
// returns null even though its index is in range.
constexpr TStatementType kKinds[] = {stInsert, stUpdate, stDelete, stLock, stRefresh};
}  // namespace

// Values set by property name go through the setters: text is copied into the existing list, and
// an object passes the class and circularity checks of SetUpdateObject.
PLATFORM_CLASS_INFO(TCustomDAUpdateSQL) {
  c.Property<&TCustomDAUpdateSQL::InsertSQL, &TCustomDAUpdateSQL::SetInsertSQL>("InsertSQL");
  c.Property<&TCustomDAUpdateSQL::ModifySQL, &TCustomDAUpdateSQL::SetModifySQL>("ModifySQL");
  c.Property<&TCustomDAUpdateSQL::DeleteSQL, &TCustomDAUpdateSQL::SetDeleteSQL>("DeleteSQL");
  c.Property<&TCustomDAUpdateSQL::LockSQL, &TCustomDAUpdateSQL::SetLockSQL>("LockSQL");
  c.Property<&TCustomDAUpdateSQL::RefreshSQL, &TCustomDAUpdateSQL::SetRefreshSQL>("RefreshSQL");
  c.Property<&TCustomDAUpdateSQL::InsertObject, &TCustomDAUpdateSQL::SetInsertObject>("InsertObject");
  c.Property<&TCustomDAUpdateSQL::ModifyObject, &TCustomDAUpdateSQL::SetModifyObject>("ModifyObject");
  c.Property<&TCustomDAUpdateSQL::DeleteObject, &TCustomDAUpdateSQL::SetDeleteObject>("DeleteObject");
  c.Property<&TCustomDAUpdateSQL::LockObject, &TCustomDAUpdateSQL::SetLockObject>("LockObject");
  c.Property<&TCustomDAUpdateSQL::RefreshObject, &TCustomDAUpdateSQL::SetRefreshObject>("RefreshObject");
}

TCustomDAUpdateSQL::TCustomDAUpdateSQL(TComponent* owner) : TComponent(owner) {
  for (TStatementType type : kKinds) sql_text_[type] = std::make_unique<TStringList>();
}

TCustomDAUpdateSQL::~TCustomDAUpdateSQL() {
  // Clears the dataset's pointer to this object before it dangles, but leaves it alone when the
  // dataset has since been given another update object.
  if (data_set_ != nullptr && data_set_->UpdateObject() == this) data_set_->SetUpdateObject(nullptr);
}

TStrings* TCustomDAUpdateSQL::SQL(TStatementType type) const {
  return static_cast<size_t>(type) < sql_text_.size() ? sql_text_[type].get() : nullptr;
}

TComponent* TCustomDAUpdateSQL::UpdateObject(TStatementType type) const {
  return static_cast<size_t>(type) < update_object_.size() ? update_object_[type] : nullptr;
}

TClass TCustomDAUpdateSQL::GetDataSetClass() const { return TCustomDADataSet::StaticClass(); }

TClass TCustomDAUpdateSQL::GetSQLClass() const { return TCustomDASQL::StaticClass(); }

// The checks come before the slot changes, so a refused object leaves the old one in place. An
// index outside the array makes at() throw, while the getter answers null.
void TCustomDAUpdateSQL::SetUpdateObject(TStatementType type, TComponent* value) {
  TComponent*& slot = update_object_.at(type);
  if (value != nullptr) {
    if (!value->InheritsFrom(GetSQLClass()) && !value->InheritsFrom(GetDataSetClass())) {
      throw Exception(Format(kOnlyAllowed, {GetDataSetClass()->Name(), GetSQLClass()->Name()}));
    }
    if (value == data_set_) throw Exception(kCircular);
    value->FreeNotification(this);
  }
  // The new value is stored before the search, so old is found just when a slot still refers to
  // it. With one object as both InsertObject and ModifyObject, replacing the first keeps the watch
  // that the second needs.
  TComponent* old = slot;
  slot = value;
  // An object no slot holds any more is no longer watched.
  const bool still_held = std::find(update_object_.begin(), update_object_.end(), old) != update_object_.end();
  if (old != nullptr && !still_held && old != data_set_) old->RemoveFreeNotification(this);
}

void TCustomDAUpdateSQL::SetDataSet(TCustomDADataSet* value) {
  if (value == data_set_) return;
  // The old dataset may also sit in a slot as an update object. Its watch must then stay, or the
  // slot would dangle once that dataset is destroyed.
  const bool held = std::find(update_object_.begin(), update_object_.end(), data_set_) != update_object_.end();
  if (data_set_ != nullptr && !held) data_set_->RemoveFreeNotification(this);
  data_set_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

// The updater runs the statements of the dataset's update object: a
// component given the dataset directly (one of several that serve it from
// OnUpdateRecord) stands in as that object while its statement runs.
void TCustomDAUpdateSQL::ExecSQL(TUpdateKind kind) {
  const TStatementType type = UpdateKindToStatementType(kind);
  PLATFORM_ASSERT(data_set_ != nullptr);
  // Kept in a local because swapping update objects can change data_set_, and the restore step
  // needs the dataset it started with.
  TCustomDADataSet* ds = data_set_;
  ds->CheckDataSetService();
  TCustomDAUpdateSQL* const previous = ds->UpdateObject();
  // Only an object that serves this dataset alone is put back through the
  // dataset (which would take one serving another dataset from that one).
  const bool stand_in = previous != this && (previous == nullptr || previous->DataSet() == ds);
  if (stand_in) ds->SetUpdateObject(this);
  // Runs on an exception too, so a failed statement does not leave this component installed.
  // Putting the previous object back can detach this one from the dataset, hence the SetDataSet
  // call, which returns at once when the link is intact.
  ScopeExit restore([&] {
    if (!stand_in) return;
    ds->SetUpdateObject(previous);
    SetDataSet(ds);
  });
  ds->Service()->DAUpdater()->PerformSQL(type);
}

void TCustomDAUpdateSQL::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TCustomDAUpdateSQL*>(dest)) {
    // stLock is not in the list, so the target keeps its own lock text and lock object.
    constexpr TStatementType kCopied[] = {stRefresh, stUpdate, stInsert, stDelete};
    for (TStatementType type : kCopied) d->SQL(type)->Assign(SQL(type));
    // The dataset goes before the objects so that SetUpdateObject compares each object with the
    // new dataset and not the target's old one.
    d->SetDataSet(data_set_);
    // Through the setter: the target watches the objects it now refers to.
    for (TStatementType type : kCopied) d->SetUpdateObject(type, update_object_[type]);
    return;
  }
  TComponent::AssignTo(dest);
}

// One component may fill several slots, so the loop does not stop at the first match. Clearing
// data_set_ keeps the destructor from calling into a dataset that is gone.
void TCustomDAUpdateSQL::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    for (TComponent*& slot : update_object_) {
      if (slot == component) slot = nullptr;
    }
    if (component == data_set_) data_set_ = nullptr;
  }
  TComponent::Notification(component, operation);
}

}  // namespace uni
