// Report datasets: TqvxDataSet, the record cursor with named fields that
// the band engine walks and data-bound views read (record counting and
// ranges here, navigation forwarded to events or overridden), the user
// dataset whose values come from events, the base of datasets over
// database tables (field aliases) and of database connections, and the
// process-wide list every dataset joins while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/control_events.h"
#include "platform/classes/event.h"
#include "platform/classes/list.h"
#include "platform/classes/sync_objs.h"
#include "platform/classes/typinfo.h"
#include "platform/core/variant.h"
#include "report/model/report_component.h"

namespace platform {
class TStringList;
class TStrings;
}  // namespace platform

namespace report {

class TqvxReport;

enum TqvxRangeBegin : uint8_t { rbFirst, rbCurrent };
PLATFORM_TYPEINFO(TqvxRangeBegin);
enum TqvxRangeEnd : uint8_t { reLast, reCurrent, reCount };
PLATFORM_TYPEINFO(TqvxRangeEnd);
enum TqvxFieldType : uint8_t { fftNumeric, fftString, fftBoolean };

// OnCheckEOF(Sender, var Eof); the same call signature as TCloseQueryEvent,
// so it is published with its own description (kTypeTqvxCheckEOFEvent).
using TqvxCheckEOFEvent = platform::Event<void(platform::TObject* sender, bool& eof)>;
// OnGetValue(VarName, var Value).
using TqvxGetValueEvent = platform::Event<void(const platform::String& var_name, platform::Variant& value)>;
// OnNewGetValue(Sender, VarName, var Value).
using TqvxNewGetValueEvent =
    platform::Event<void(platform::TObject* sender, const platform::String& var_name, platform::Variant& value)>;
extern const platform::TTypeInfo kTypeTqvxCheckEOFEvent;

// Every dataset object of the process, in creation order; walk it while
// holding CriticalSection().
class TqvxGlobalDataSetList : public platform::TList {
  PLATFORM_CLASS(TqvxGlobalDataSetList, platform::TList)

 public:
  TqvxGlobalDataSetList() = default;

  void Lock() { critical_section_.Enter(); }
  void Unlock() { critical_section_.Leave(); }
  [[nodiscard]] platform::TCriticalSection& CriticalSection() { return critical_section_; }

 private:
  platform::TCriticalSection critical_section_;
};

[[nodiscard]] TqvxGlobalDataSetList& qvxGlobalDataSetList();

// How many times a dataset of the process opened, closed or moved so far:
// values read of the datasets' rows stay the same while it does not change.
[[nodiscard]] uint64_t qvxDataSetMoves();

class TqvxDataSet : public TqvxDialogComponent {
  PLATFORM_CLASS(TqvxDataSet, TqvxDialogComponent)

 public:
  // Joins the process-wide dataset list.
  explicit TqvxDataSet(platform::TComponent* owner);
  // Leaves the list.
  ~TqvxDataSet() override;

  // Values by field name; the base has no fields.
  [[nodiscard]] virtual platform::String DisplayText(const platform::String& field) { return platform::String(); }
  [[nodiscard]] virtual int32_t DisplayWidth(const platform::String& field) { return 10; }
  [[nodiscard]] virtual TqvxFieldType FieldType(const platform::String& field) { return fftNumeric; }
  [[nodiscard]] virtual platform::Variant Value(const platform::String& field);
  // What a Null of the field becomes with ConvertNulls: by FieldType 0, the
  // empty text or False.
  [[nodiscard]] virtual platform::Variant ConvertedNull(const platform::String& field);

  [[nodiscard]] const platform::String& UserName() const { return user_name_; }
  // Raises the resource text "prInvProp" for an empty or blank name.
  virtual void SetUserName(const platform::String& value);
  // Takes the name as user name when the dataset has none yet.
  void SetName(const platform::String& value) override;

  // Called by the report's dataset list around a run.
  virtual void Initialize() {}
  virtual void Finalize() {}
  // Call OnOpen / OnClose.
  virtual void Open();
  virtual void Close();
  virtual void First();
  virtual void Next();
  virtual void Prior();
  [[nodiscard]] virtual bool Eof();
  [[nodiscard]] virtual int32_t FieldsCount() { return 0; }
  [[nodiscard]] virtual bool IsBlobField(const platform::String& field_name) { return false; }
  [[nodiscard]] virtual int32_t RecordCount();
  virtual void AssignBlobTo(const platform::String& field_name, platform::TObject* obj) {}
  virtual void GetFieldList(platform::TStrings& list);
  // Whether GetFieldList lists the name (case ignored).
  [[nodiscard]] bool HasField(const platform::String& field_name);

  [[nodiscard]] bool CloseDataSource() const { return close_data_source_; }
  void SetCloseDataSource(bool value) { close_data_source_ = value; }
  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  [[nodiscard]] bool OpenDataSource() const { return open_data_source_; }
  void SetOpenDataSource(bool value) { open_data_source_ = value; }
  [[nodiscard]] TqvxRangeBegin RangeBegin() const { return range_begin_; }
  void SetRangeBegin(TqvxRangeBegin value) { range_begin_ = value; }
  [[nodiscard]] TqvxRangeEnd RangeEnd() const { return range_end_; }
  void SetRangeEnd(TqvxRangeEnd value) { range_end_ = value; }
  [[nodiscard]] int32_t RangeEndCount() const { return range_end_count_; }
  void SetRangeEndCount(int32_t value) { range_end_count_ = value; }
  [[nodiscard]] int32_t RecNo() const { return rec_no_; }
  // The row it stands on, kept to be read after it moved on (see
  // TqvxKeptRows).
  class KeptRow {
   public:
    virtual ~KeptRow() = default;
  };
  // Here the row's number: a value of the row is asked for again with
  // RecNo set back to it for the call, and no event runs.
  [[nodiscard]] virtual std::unique_ptr<KeptRow> KeepRow();
  // The value of `field` in `row`, which KeepRow of this dataset gave.
  [[nodiscard]] virtual platform::Variant KeptValue(const KeptRow& row, const platform::String& field);
  [[nodiscard]] TqvxReport* ReportRef() const { return report_ref_; }
  void SetReportRef(TqvxReport* value) { report_ref_ = value; }

  platform::TNotifyEvent OnClose;
  platform::TNotifyEvent OnFirst;
  platform::TNotifyEvent OnNext;
  platform::TNotifyEvent OnOpen;
  platform::TNotifyEvent OnPrior;
  TqvxCheckEOFEvent OnCheckEOF;

 protected:
  void SetRecNo(int32_t value) { rec_no_ = value; }
  bool initialized_ = false;

 private:
  bool close_data_source_ = false;
  bool enabled_ = true;
  bool eof_ = false;
  bool open_data_source_ = true;
  TqvxRangeBegin range_begin_ = rbFirst;
  TqvxRangeEnd range_end_ = reLast;
  int32_t range_end_count_ = 0;
  TqvxReport* report_ref_ = nullptr;
  platform::String user_name_;
  int32_t rec_no_ = 0;
};

// The rows some datasets stood on: a value read of them after they moved
// on is that of the row kept.
class TqvxKeptRows {
 public:
  void Keep(TqvxDataSet* data_set);
  // The value of `field` in the row kept of `data_set`; its value now when
  // no row of it was kept.
  [[nodiscard]] platform::Variant Value(TqvxDataSet* data_set, const platform::String& field) const;

 private:
  std::vector<std::pair<TqvxDataSet*, std::unique_ptr<TqvxDataSet::KeptRow>>> rows_;
};

class TqvxUserDataSet : public TqvxDataSet {
  PLATFORM_CLASS(TqvxUserDataSet, TqvxDataSet)

 public:
  explicit TqvxUserDataSet(platform::TComponent* owner);
  ~TqvxUserDataSet() override;

  // The field names, one a line; the setter copies.
  [[nodiscard]] platform::TStrings* Fields() const;
  void SetFields(platform::TStrings* value);

  // Null, then OnGetValue, then OnNewGetValue (each sees the value so far).
  [[nodiscard]] platform::Variant Value(const platform::String& field) override;
  // The text of the value of the last handler assigned (each starts from
  // Null); "" without handlers.
  [[nodiscard]] platform::String DisplayText(const platform::String& field) override;
  void GetFieldList(platform::TStrings& list) override;
  [[nodiscard]] int32_t FieldsCount() override;

  TqvxGetValueEvent OnGetValue;
  TqvxNewGetValueEvent OnNewGetValue;

 private:
  std::unique_ptr<platform::TStringList> fields_;
};

class TqvxCustomDBDataSet : public TqvxDataSet {
  PLATFORM_CLASS(TqvxCustomDBDataSet, TqvxDataSet)

 public:
  explicit TqvxCustomDBDataSet(platform::TComponent* owner);
  ~TqvxCustomDBDataSet() override;

  // Lines "field=alias"; the setter copies.
  [[nodiscard]] platform::TStrings* FieldAliases() const;
  void SetFieldAliases(platform::TStrings* value);
  // The alias of a field (its name when it has none) and the reverse.
  [[nodiscard]] platform::String GetAlias(const platform::String& field_name) const;
  [[nodiscard]] platform::String ConvertAlias(const platform::String& alias) const;
  [[nodiscard]] int32_t FieldsCount() override;

 protected:
  // Sorted field names for subclasses.
  [[nodiscard]] platform::TStringList* FieldNames() const { return fields_.get(); }

 private:
  std::unique_ptr<platform::TStringList> aliases_;
  std::unique_ptr<platform::TStringList> fields_;
};

// The abstract connection component of dialog pages; every operation
// does nothing here.
class TqvxCustomDatabase : public TqvxDialogComponent {
  PLATFORM_CLASS(TqvxCustomDatabase, TqvxDialogComponent)

 public:
  explicit TqvxCustomDatabase(platform::TComponent* owner);

  virtual void SetConnected(bool value) {}
  virtual void SetDatabaseName(const platform::String& value) {}
  virtual void SetLoginPrompt(bool value) {}
  virtual void SetParams(platform::TStrings* value) {}
  [[nodiscard]] virtual bool GetConnected() { return false; }
  [[nodiscard]] virtual platform::String GetDatabaseName() { return platform::String(); }
  [[nodiscard]] virtual bool GetLoginPrompt() { return false; }
  [[nodiscard]] virtual platform::TStrings* GetParams() { return nullptr; }
  [[nodiscard]] virtual platform::String ToString() { return platform::String(); }
  virtual void FromString(const platform::String& connection) {}
  virtual void SetLogin(const platform::String& login, const platform::String& password) {}
};

}  // namespace report

namespace platform {
PLATFORM_TYPEINFO(report::TqvxGetValueEvent);
PLATFORM_TYPEINFO(report::TqvxNewGetValueEvent);
}  // namespace platform
