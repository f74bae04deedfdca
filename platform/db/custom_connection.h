// TCustomConnection: the class library's connection component base. It
// keeps the login-prompt flag, the connect events and the list of client
// objects that follow the connection (datasets and others), each with an
// optional callback told when the connection opens or closes. Datasets
// among the clients also receive deConnectChange, which closes them when
// the connection goes.
#pragma once

#include <functional>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/event.h"

namespace platform {

class TDataSet;

using TConnectChangeEvent = std::function<void(TObject* sender, bool connecting)>;
using TLoginEvent = Event<void(TObject* sender, const String& username, const String& password)>;

class TCustomConnection : public TComponent {
  PLATFORM_CLASS(TCustomConnection, TComponent)

 public:
  explicit TCustomConnection(TComponent* owner);
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  [[nodiscard]] bool Connected() const { return GetConnected(); }
  // True: BeforeConnect, DoConnect, clients told, AfterConnect.
  // False: BeforeDisconnect, clients told, DoDisconnect, AfterDisconnect.
  virtual void SetConnected(bool value);
  [[nodiscard]] bool LoginPrompt() const { return login_prompt_; }
  void SetLoginPrompt(bool value) { login_prompt_ = value; }

  // Registered datasets, in order of registration.
  [[nodiscard]] int DataSetCount() const;
  [[nodiscard]] TDataSet* DataSets(int index) const;
  // Every registered client, in order of registration.
  [[nodiscard]] int ClientCount() const { return static_cast<int>(clients_.size()); }
  [[nodiscard]] TObject* Clients(int index) const { return clients_.at(static_cast<size_t>(index)).client; }
  [[nodiscard]] bool IsClient(const TObject* client) const;

  virtual void RegisterClient(TObject* client, TConnectChangeEvent event = {});
  virtual void UnRegisterClient(TObject* client);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;
  TLoginEvent OnLogin;

 protected:
  [[nodiscard]] virtual bool GetConnected() const = 0;
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // Each client's callback, and deConnectChange to each dataset. A client
  // that unregisters meanwhile is skipped.
  virtual void SendConnectEvent(bool connecting);
  // The Connected value read from a stored form.
  bool streamed_connected_ = false;

 private:
  struct Client {
    TObject* client;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  bool login_prompt_ = false;
};

}  // namespace platform
