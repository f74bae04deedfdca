// TCustomConnectDialog: the non-visual part of the connect dialog (label
// texts, retries, the user name, server and server history kept in the
// registry, the list of servers offered) and the server enumerators. The
// visible dialog is reached through ConnectDialogHook; none is installed,
// so Execute answers False.
//
// Server discovery on this platform: TPgServerEnumerator offers the local
// server sockets (/var/run/postgresql, /tmp: ".s.PGSQL.<port>"), the hosts
// the user's PostgreSQL service files name, and "localhost". There is no
// service-control manager: TCRNetManager's service operations raise
// "function is not linked", as they do where the library is missing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/typinfo.h"
#include "platform/core/ustring.h"
#include "platform/core/variant.h"

namespace platform {
class TRegistry;
class TStrings;
}  // namespace platform

namespace uni {

using platform::String;

class TCustomDAConnection;
class TCustomConnectDialog;

enum TLabelSet : uint8_t {
  lsCustom,
  lsEnglish,
  lsFrench,
  lsGerman,
  lsItalian,
  lsPolish,
  lsPortuguese,
  lsRussian,
  lsSpanish
};
PLATFORM_TYPEINFO(TLabelSet);

// Label k of a set: 0 caption, 1 user name, 2 password, 3 server, 4 connect
// button, 5 cancel button (the dialog's), 6 database, 7 port, 8 protocol,
// 9 provider, 10 data source (for provider dialogs); empty where the set
// has no such text.
inline constexpr int kLabelCount = 11;
[[nodiscard]] String LabelText(TLabelSet set, int k);

// The visible dialog: answers whether the connection was established.
using TConnectDialogHook = bool (*)(TCustomConnectDialog* dialog);
extern TConnectDialogHook ConnectDialogHook;

class TCRServerEnumerator {
 public:
  virtual ~TCRServerEnumerator() = default;
  // No identifiers are known to the base (an assertion naming the id).
  virtual bool SetProp(int prop, const platform::Variant& value);
  virtual bool GetProp(int prop, platform::Variant& value);
  // Base: clears the list.
  virtual void GetServerList(platform::TStrings* list);
};

class TPgServerEnumerator : public TCRServerEnumerator {
 public:
  void GetServerList(platform::TStrings* list) override;
};

enum TCRServiceStatus : uint8_t {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};

struct TCRServiceInfo {
  String service_name;
  String display_name;
  TCRServiceStatus status = ssStopped;
};

class TCRNetManager {
 public:
  // The process's manager.
  static TCRNetManager& Instance();

  // Servers offering a service of `keywords` ("postgresql"): the local
  // sockets, the service files' hosts and "localhost"; remembered for
  // `cache_timeout` seconds. Nothing with `timeout` 0.
  void GetServerList(platform::TStrings* list, const String& keywords, int timeout, int cache_timeout);
  void ClearCachedServerList();
  void AddCachedServer(const String& keywords, const String& server);

  // Service control of another operating system: "function is not linked".
  static std::vector<TCRServiceInfo> GetServiceNames(const String& server);
  static TCRServiceStatus GetServiceStatus(const String& server, const String& service_name);
  static void ServiceStart(const String& server, const String& service_name, const String& param_str);
  static void ServiceStop(const String& server, const String& service_name);
  // "Unknown service status $%X (%d)" outside 1..7.
  static TCRServiceStatus StatusOf(uint32_t state);

  // Where the enumerator looks; tests point them elsewhere.
  std::vector<String> socket_dirs = {u"/var/run/postgresql", u"/tmp"};

 private:
  std::mutex lock_;
  std::vector<std::pair<String, std::vector<String>>> cache_;
  uint64_t last_tick_ = 0;
  bool enumerated_ = false;
};

class TCustomConnectDialog : public platform::TComponent {
  PLATFORM_CLASS(TCustomConnectDialog, platform::TComponent)

 public:
  explicit TCustomConnectDialog(platform::TComponent* owner);
  ~TCustomConnectDialog() override;

  [[nodiscard]] TCustomDAConnection* Connection() const { return connection_; }
  // Watches the connection: its removal clears the link.
  void SetConnection(TCustomDAConnection* value);
  [[nodiscard]] uint16_t Retries() const { return retries_; }
  void SetRetries(uint16_t value) { retries_ = value; }
  [[nodiscard]] bool SavePassword() const { return save_password_; }
  void SetSavePassword(bool value) { save_password_ = value; }
  [[nodiscard]] bool StoreLogInfo() const { return store_log_info_; }
  void SetStoreLogInfo(bool value) { store_log_info_ = value; }
  void SetUseServerHistory(bool value) { use_server_history_ = value; }
  [[nodiscard]] bool NeedConnect() const { return need_connect_; }
  void SetNeedConnect(bool value) { need_connect_ = value; }
  [[nodiscard]] const String& DialogClass() const { return dialog_class_; }
  void SetDialogClass(const String& value) { dialog_class_ = value; }
  [[nodiscard]] TLabelSet LabelSet() const { return label_set_; }
  virtual void SetLabelSet(TLabelSet value);
  // Label k: 0 caption, 1 user name, 2 password, 3 server, 4 connect, 5 cancel.
  [[nodiscard]] const String& Label(int k) const { return labels_.at(static_cast<size_t>(k)); }
  // Switches LabelSet to lsCustom (not while loading).
  void SetLabel(int k, const String& value);
  [[nodiscard]] const String& Caption() const { return Label(0); }
  void SetCaption(const String& v) { SetLabel(0, v); }
  [[nodiscard]] const String& UsernameLabel() const { return Label(1); }
  void SetUsernameLabel(const String& v) { SetLabel(1, v); }
  [[nodiscard]] const String& PasswordLabel() const { return Label(2); }
  void SetPasswordLabel(const String& v) { SetLabel(2, v); }
  [[nodiscard]] const String& ServerLabel() const { return Label(3); }
  void SetServerLabel(const String& v) { SetLabel(3, v); }
  [[nodiscard]] const String& ConnectButton() const { return Label(4); }
  void SetConnectButton(const String& v) { SetLabel(4, v); }
  [[nodiscard]] const String& CancelButton() const { return Label(5); }
  void SetCancelButton(const String& v) { SetLabel(5, v); }

  virtual bool Execute();
  // From the enumerator when the history is not used and it finds servers,
  // else the registry history.
  virtual void GetServerList(platform::TStrings* list);
  // The enumerator GetServerList asks; one of another class than the
  // dialog's is replaced there.
  virtual void SetServerEnumerator(std::unique_ptr<TCRServerEnumerator> value) {
    server_enumerator_ = std::move(value);
  }
  [[nodiscard]] TCRServerEnumerator* ServerEnumerator() const { return server_enumerator_.get(); }
  void SaveServerListToRegistry();
  void LoadServerListFromRegistry(platform::TStrings* list);

 protected:
  [[nodiscard]] virtual std::unique_ptr<TCRServerEnumerator> CreateServerEnumerator();
  // The maker's key; a key not found under it is looked for under the
  // maker's former name.
  [[nodiscard]] virtual String GetKeyPath() const { return u"\\Software\\Quavelsoft\\"; }
  [[nodiscard]] virtual String GetServerStoreName() const { return u"Server"; }
  [[nodiscard]] String GetServerListKeyPath() const { return GetKeyPath() + u"Connect"; }
  virtual void SaveInfoToRegistry(platform::TRegistry& registry);
  virtual void LoadInfoFromRegistry(platform::TRegistry& registry);
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  [[nodiscard]] String ApplicationKey() const;
  // Opens `key` for reading, else the same path under the former name.
  static bool OpenReadOnlyWithFallback(platform::TRegistry& registry, const String& key);

  TCustomDAConnection* connection_ = nullptr;
  uint16_t retries_ = 3;
  String dialog_class_;
  bool save_password_ = false;
  bool store_log_info_ = true;
  bool use_server_history_ = true;
  bool need_connect_ = true;
  TLabelSet label_set_ = lsEnglish;
  std::vector<String> labels_;
  std::unique_ptr<TCRServerEnumerator> server_enumerator_;
};

}  // namespace uni
