// TDAMetaData: catalog rows from the driver metadata object.
#include "dataaccess/components/da_metadata.h"

#include <typeinfo>

#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/classes/class_describer.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/db_consts.h"
#include "platform/db/field_defs.h"

namespace uni {

using namespace platform;

// Presents catalog information as the rows of a read-only dataset. OpenCursor takes the connection
// into use, InternalOpen has the driver metadata object build a store for the kind and
// restrictions, and the connection is given back once the open is done. The store belongs to
// imetadata_ although the base class holds it in a unique_ptr, so DetachStore has to run before
// that pointer is replaced or the metadata object goes. A change of connection, kind or
// restrictions closes the dataset, except while the component is being read from a stream.
PLATFORM_CLASS_INFO(TDAMetaData) {
  c.Property<&TDAMetaData::Connection, &TDAMetaData::SetConnection>("Connection");
  c.Property<&TDAMetaData::MetaDataKind, &TDAMetaData::SetMetaDataKind>("MetaDataKind");
  c.Property<&TDAMetaData::Restrictions, &TDAMetaData::SetRestrictions>("Restrictions");
}

TDAMetaData::TDAMetaData(TComponent* owner) : TMemDataSet(owner) {
  restrictions_ = std::make_unique<TStringList>();
  restrictions_changed_ = [this](TObject*) {
    if (!ComponentState().Contains(csReading)) Close();
  };
  restrictions_->OnChange = TNotifyEvent::Of(&restrictions_changed_);
}

TDAMetaData::~TDAMetaData() {
  // Closing can run event handlers that raise, and an exception that leaves a destructor ends the
  // program.
  try {
    Close();
  } catch (...) {
  }
  // data_ lives in the base class and outlasts imetadata_; if it still held the store, the store
  // would be deleted a second time.
  DetachStore();
  // The event points at restrictions_changed_, which is declared after restrictions_ and therefore
  // destroyed before it.
  restrictions_->OnChange = nullptr;
  if (connection_ != nullptr) connection_->UnRegisterClient(this);
}

void TDAMetaData::SetConnection(TCustomDAConnection* value) {
  if (value == connection_) return;
  if (!ComponentState().Contains(csReading)) Close();
  if (connection_ != nullptr) {
    connection_->UnRegisterClient(this);
    connection_->RemoveFreeNotification(this);
  }
  // The store must be let go before its owner, the metadata object, is destroyed on the next line.
  DetachStore();
  imetadata_.reset();
  connection_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    value->RegisterClient(this, [this](TObject*, bool connecting) { ConnectChange(connecting); });
  }
}

void TDAMetaData::SetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TDAMetaData::SetMetaDataKind(const String& value) {
  if (value == metadata_kind_) return;
  if (!ComponentState().Contains(csReading)) Close();
  metadata_kind_ = value;
}

void TDAMetaData::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component == connection_) {
      Close();
      DetachStore();
      imetadata_.reset();
      connection_ = nullptr;
    }
    if (component == transaction_) transaction_ = nullptr;
  }
  TMemDataSet::Notification(component, operation);
}

void TDAMetaData::ConnectChange(bool connecting) {
  if (connecting) return;
  if (connection_ != nullptr && connection_->Options()->DisconnectedMode()) return;  // rows stay readable
  Close();
}

// The transaction set on this component counts only if the connection supports several at once;
// otherwise the connection's own one is used, even when transaction_ is set.
TDATransaction* TDAMetaData::UsedTransaction() const {
  if (connection_ == nullptr) return nullptr;
  if (connection_->IsMultipleTransactionsSupported() && transaction_ != nullptr) return transaction_;
  return connection_->UsedTransaction();
}

// A connection that now uses another driver (a universal connection given
// another provider) gets a metadata object of that driver.
void TDAMetaData::CheckIMetaData() {
  PLATFORM_ASSERT(connection_ != nullptr);
  std::unique_ptr<dataaccess::TCRMetaData> fresh = connection_->CreateIMetaData();
  // The new object is needed to compare the dynamic types. With the same driver it is dropped, and
  // the present object stays together with its store.
  if (imetadata_ != nullptr && typeid(*imetadata_) == typeid(*fresh)) return;
  // Rows still shown belong to the old object.
  if (data_ != nullptr) {
    Close();
    DetachStore();
  }
  imetadata_ = std::move(fresh);
}

void TDAMetaData::GetMetaDataKinds(TStrings* list) {
  CheckIMetaData();
  imetadata_->GetMetaDataKindsList(list);
}

void TDAMetaData::GetRestrictions(TStrings* list, const String& metadata_kind) {
  CheckIMetaData();
  imetadata_->GetRestrictionsList(list, metadata_kind);
}

void TDAMetaData::BeginConnection() {
  if (connection_ == nullptr) DatabaseError(u"Connection is not defined");
  TDATransaction* tr = UsedTransaction();
  PLATFORM_ASSERT(tr != nullptr);
  connection_->InternalConnect();
  if (connection_->IsMultipleTransactionsSupported()) tr->GainTransaction();
}

void TDAMetaData::EndConnection() {
  if (connection_ == nullptr) return;
  connection_->InternalDisconnect();
  if (connection_->IsMultipleTransactionsSupported()) {
    if (TDATransaction* tr = UsedTransaction()) tr->ReleaseTransaction();
  }
}

// Nothing to create: the store comes ready from the metadata object in InternalOpen.
void TDAMetaData::CreateData() {}

void TDAMetaData::OpenCursor(bool info_query) {
  if (connection_ == nullptr) DatabaseError(u"Connection is not defined");
  TCustomDAConnection* c = connection_;
  c->PushOperation(dataaccess::clOpen, c->IsFailOverAllowed());
  // Declared outside the inner block so that it runs last: both ways of ending the connection use
  // still happen inside the pushed operation.
  ScopeExit pop([c] { c->PopOperation(); });
  BeginConnection();
  {
    // A failed open ends the connection use as well; its error passes on.
    bool opened = false;
    ScopeExit end([&] {
      if (opened) return;
      try {
        EndConnection();
      } catch (...) {
      }
    });
    // After a failover the transactions are restored and the open is tried again; any other error
    // leaves the loop and passes the guard above.
    for (;;) {
      try {
        TMemDataSet::OpenCursor(info_query);
        break;
      } catch (const EFailOver&) {
        c->RestoreTransactionsAfterFailOver();
      }
    }
    opened = true;
  }
  // After an open, an error of ending the use (a disconnect handler) passes on.
  EndConnection();
}

void TDAMetaData::InternalOpen() {
  CheckIMetaData();
  // data_ may still hold a store from an earlier open, and replacing the pointer without releasing
  // it would delete what the metadata object owns.
  DetachStore();
  TDATransaction* tr = UsedTransaction();
  if (tr != nullptr && tr->ITransaction() == nullptr && connection_->IConnection() != nullptr) {
    tr->CheckITransaction();
  }
  dataaccess::TData* store = imetadata_->GetMetaData(connection_->IConnection(),
                                                      tr != nullptr ? tr->ITransaction() : nullptr,
                                                      metadata_kind_, restrictions_.get());
  AttachData(std::unique_ptr<dataaccess::TData>(store));
  TMemDataSet::InternalOpen();
}

void TDAMetaData::CloseCursor() {
  TMemDataSet::CloseCursor();
  // Another kind can have other columns, so the field definitions must be built anew at the next
  // open.
  FieldDefs()->SetUpdated(false);
  DetachStore();
}

void TDAMetaData::DetachStore() { (void)data_.release(); }

}  // namespace uni
