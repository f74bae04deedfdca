// TDAMetaData: a read-only dataset whose rows are catalog information
// (tables, columns, procedures, databases ...) that the driver metadata
// object builds for a kind and NAME=VALUE restrictions. The connection's
// catalog lists (GetTableNames and kin) read through it.
#pragma once

#include <functional>
#include <memory>

#include "dataaccess/common/cr_metadata.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/classes/string_list.h"

namespace uni {

using platform::String;

class TCustomDAConnection;
class TDATransaction;

class TDAMetaData : public dataaccess::TMemDataSet {
  PLATFORM_CLASS(TDAMetaData, dataaccess::TMemDataSet)

 public:
  explicit TDAMetaData(platform::TComponent* owner);
  ~TDAMetaData() override;

  [[nodiscard]] TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  [[nodiscard]] TDATransaction* Transaction() const { return transaction_; }
  virtual void SetTransaction(TDATransaction* value);
  [[nodiscard]] const String& MetaDataKind() const { return metadata_kind_; }
  void SetMetaDataKind(const String& value);
  // NAME=VALUE lines; a change closes the dataset.
  [[nodiscard]] platform::TStrings* Restrictions() const { return restrictions_.get(); }
  void SetRestrictions(platform::TStrings* value) { restrictions_->Assign(value); }

  void GetMetaDataKinds(platform::TStrings* list);
  void GetRestrictions(platform::TStrings* list, const String& metadata_kind);
  [[nodiscard]] virtual TDATransaction* UsedTransaction() const;

 protected:
  // Around each catalog read: connect, and gain the used transaction.
  virtual void BeginConnection();
  virtual void EndConnection();
  void CreateData() override;
  void OpenCursor(bool info_query) override;
  void InternalOpen() override;
  void CloseCursor() override;
  [[nodiscard]] bool GetCanModify() const override { return false; }
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void CheckIMetaData();
  // The store belongs to the driver metadata object: let go of it.
  void DetachStore();
  void ConnectChange(bool connecting);

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  String metadata_kind_;
  std::unique_ptr<platform::TStringList> restrictions_;
  std::unique_ptr<dataaccess::TCRMetaData> imetadata_;
  std::function<void(platform::TObject*)> restrictions_changed_;
};

}  // namespace uni
