// TCustomConnection: connect sequence and the client list.
#include "platform/db/custom_connection.h"

#include <algorithm>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/sysexcept.h"
#include "platform/db/dataset.h"

namespace platform {

PLATFORM_CLASS_INFO(TCustomConnection) {
  c.Property<&TCustomConnection::Connected, &TCustomConnection::SetConnected>("Connected").Default(0);
  c.Property<&TCustomConnection::login_prompt_, &TCustomConnection::login_prompt_>("LoginPrompt").Default(0);
  c.Property<&TCustomConnection::AfterConnect, &TCustomConnection::AfterConnect>("AfterConnect");
  c.Property<&TCustomConnection::BeforeConnect, &TCustomConnection::BeforeConnect>("BeforeConnect");
  c.Property<&TCustomConnection::AfterDisconnect, &TCustomConnection::AfterDisconnect>("AfterDisconnect");
  c.Property<&TCustomConnection::BeforeDisconnect, &TCustomConnection::BeforeDisconnect>("BeforeDisconnect");
}

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

// Asking for the current state runs no handlers. Clients are told after DoConnect and before
// DoDisconnect, so on closing they are called while the connection has not yet been taken down. An
// exception from any step leaves the later steps undone.
void TCustomConnection::SetConnected(bool value) {
  // During form loading, true is only noted in streamed_connected_ and nothing is opened here;
  // false takes the normal path.
  if (ComponentState().Contains(csReading) && value) {
    streamed_connected_ = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    SendConnectEvent(true);
    if (AfterConnect) AfterConnect(this);
  } else {
    if (BeforeDisconnect) BeforeDisconnect(this);
    SendConnectEvent(false);
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
}

int TCustomConnection::DataSetCount() const {
  return static_cast<int>(std::count_if(clients_.begin(), clients_.end(), [](const Client& c) {
    return dynamic_cast<TDataSet*>(c.client) != nullptr;
  }));
}

// The index counts datasets only, so it differs from the one Clients takes. With clients dataset
// A, another object, dataset B, index 1 gives B here. A negative index matches nothing and raises.
TDataSet* TCustomConnection::DataSets(int index) const {
  int n = 0;
  for (const Client& c : clients_) {
    if (auto* ds = dynamic_cast<TDataSet*>(c.client)) {
      if (n++ == index) return ds;
    }
  }
  throw EListError(Format(u"List index out of bounds (%d)", {index}));
}

bool TCustomConnection::IsClient(const TObject* client) const {
  return std::any_of(clients_.begin(), clients_.end(), [&](const Client& c) { return c.client == client; });
}

// A second registration is ignored together with its callback; to replace a callback, unregister
// the client first.
void TCustomConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  if (IsClient(client)) return;
  clients_.push_back({client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TObject* client) {
  auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.client == client; });
  if (it != clients_.end()) clients_.erase(it);
}

void TCustomConnection::SendConnectEvent(bool connecting) {
  // Callbacks may change clients_ and invalidate its iterators, so a copy is walked. A client
  // added meanwhile is not told in this round.
  const std::vector<Client> snapshot = clients_;
  for (const Client& c : snapshot) {
    if (!IsClient(c.client)) continue;
    if (c.event) c.event(this, connecting);
    // The callback may have unregistered its client, whose pointer must then not reach the cast.
    if (!IsClient(c.client)) continue;
    if (auto* ds = dynamic_cast<TDataSet*>(c.client)) ds->DataEvent(deConnectChange, connecting ? 1 : 0);
  }
}

}  // namespace platform
