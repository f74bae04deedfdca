// The per-dataset policies of a TMemDataSet: TDataSetUpdater is where a
// record's change leaves the record store for the database (the dataset
// forwards the store's append, delete, update, apply and cache events to
// it), TDataSetService picks the updater and the field classes, sets
// numeric ranges of fields and writes the rowset XML of SaveToXML. The
// bases do no database work; the SQL dataset's classes override them.
#pragma once

#include <memory>

#include "dataaccess/common/data_types.h"
#include "platform/db/db_consts.h"

namespace platform {
class TField;
class TFieldDef;
class TStream;
}  // namespace platform

namespace dataaccess {

class TFieldDesc;
class TMemDataSet;
class TDataSetService;
class XmlTextWriter;

// An OnUpdateRecord answer of this system: the updater performs its own
// apply for the record.
inline constexpr platform::TUpdateAction uaDefaultApply = static_cast<platform::TUpdateAction>(10);

class TDataSetUpdater {
 public:
  // `owner` must not be nil (an internal error otherwise).
  explicit TDataSetUpdater(TDataSetService* owner);
  TDataSetUpdater(const TDataSetUpdater&) = delete;
  TDataSetUpdater& operator=(const TDataSetUpdater&) = delete;
  virtual ~TDataSetUpdater();

  [[nodiscard]] TMemDataSet* DataSet() const { return data_set_; }
  [[nodiscard]] TDataSetService* DataSetService() const { return data_set_service_; }

  // Entries of the dataset's forwarding handlers. The dataset's Modified
  // flag is the same before and after each of them.
  void HandleAppend();
  void HandleDelete();
  void HandleUpdate();
  void HandleCacheChanged();
  void HandleCacheApplied();
  void HandleCacheCanceled();
  // One cached record during ApplyUpdates: OnUpdateRecord, the updater's
  // own apply, batching and OnUpdateError decide the result in `action`.
  void HandleApplyRecord(TUpdateRecKind update_kind, TUpdateRecAction& action, bool last_item);

 protected:
  // The database work; the bases do nothing and answer success.
  virtual bool SendInsert() { return true; }
  virtual bool SendDelete() { return true; }
  virtual bool SendUpdate() { return true; }
  virtual bool CacheChangedHook() { return true; }
  virtual bool CacheAppliedHook() { return true; }
  virtual bool CacheCanceledHook() { return true; }
  [[nodiscard]] virtual bool BatchActive() { return false; }
  [[nodiscard]] virtual bool BatchFull() { return false; }
  virtual void SendBatch() {}

 private:
  TMemDataSet* data_set_;
  TDataSetService* data_set_service_;
};

class TDataSetService {
 public:
  explicit TDataSetService(TMemDataSet* owner);
  TDataSetService(const TDataSetService&) = delete;
  TDataSetService& operator=(const TDataSetService&) = delete;
  virtual ~TDataSetService();

  [[nodiscard]] TMemDataSet* DataSet() const { return data_set_; }
  [[nodiscard]] TDataSetUpdater* Updater() const { return updater_.get(); }

  // Creates this service's updater (called once by the constructor's caller
  // through Init, since a constructor cannot reach the overrides).
  virtual void MakeUpdater();
  // Frees the current updater and installs `updater`.
  virtual void ReplaceUpdater(std::unique_ptr<TDataSetUpdater> updater);
  // Minimum and maximum of a numeric field from its column's precision and
  // scale (the dataset's number-range option).
  virtual void SetNumberRange(platform::TFieldDef* field_def);
  // The field class made for a field type; nullptr for none (ftCursor).
  [[nodiscard]] virtual platform::TClass FieldClassOf(platform::TFieldType field_type) const;
  // After the record store prepared, opened or re-described its fields,
  // before the field definitions are built.
  virtual void AfterDataPrepared() {}
  // The rowset writer's per-column operations.
  virtual void WriteDataTypeAttributes(platform::TField* field, TFieldDesc* field_desc, XmlTextWriter& writer,
                                       const platform::String& column_alias);
  virtual void WriteColumnAttributes(platform::TField* field, TFieldDesc* field_desc, XmlTextWriter& writer,
                                     const platform::String& column_alias);
  virtual void FieldValueToXml(platform::TField* field, TFieldDesc* field_desc, platform::String& text);
  // Service properties (identifiers 101 to 103 in subclasses); the base
  // knows none: an internal error.
  virtual bool SetProp(int prop, const platform::Variant& value);
  virtual bool GetProp(int prop, platform::Variant& value);

  // The dataset's rows in the XML rowset persistence format, UTF-8 without
  // a byte-order mark. The dataset's active state and position are kept.
  void SaveToXML(platform::TStream& destination);

 private:
  TMemDataSet* data_set_;
  std::unique_ptr<TDataSetUpdater> updater_;
};

// Makes the service a dataset asks for (GetDataSetServiceClass).
using TDataSetServiceClass = std::unique_ptr<TDataSetService> (*)(TMemDataSet* owner);

// The map between the record store's data-type codes and the class
// library's field types. Subclasses (providers) extend it.
class TDataTypesMap {
 public:
  virtual ~TDataTypesMap() = default;
  // "Unknown data type" (an internal error) for codes outside the map.
  [[nodiscard]] virtual platform::TFieldType GetFieldType(TDataTypeCode data_type) const;
  // 0 for field types without a code.
  [[nodiscard]] virtual TDataTypeCode GetDataType(platform::TFieldType field_type) const;
};

}  // namespace dataaccess
