// The connect dialog's non-visual part: label sets, Execute without a
// visible dialog, the server history in the registry, and the PostgreSQL
// server enumerator over local sockets and service files.
#include "dataaccess/components/connect_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/da_connection.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/reader.h"
#include "platform/classes/registry.h"
#include "platform/classes/writer.h"
#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"

namespace uni {
namespace {

using platform::String;

// Gives each test a new, empty directory as XDG_CONFIG_HOME, so registry keys written by one test
// are not there for the next. The exact history counts checked below depend on this.
class ConnectDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so this has to be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/kvd-connect-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    // setenv copies the text, so the local array may go away when SetUp returns.
    setenv("XDG_CONFIG_HOME", dir, 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

TEST_F(ConnectDialogTest, LabelSets) {
  TCustomConnectDialog d(nullptr);
  EXPECT_EQ(d.LabelSet(), lsEnglish);
  EXPECT_EQ(platform::StringToUtf8(d.Label(3)), "Server");
  d.SetLabelSet(lsRussian);
  EXPECT_EQ(platform::StringToUtf8(d.Label(0)), "Соединение");
  EXPECT_EQ(platform::StringToUtf8(d.Label(5)), "Отмена");
  // Changing one text makes the set a custom one but leaves the other texts alone: label 1 is
  // still the Russian one.
  d.SetLabel(0, u"Login");
  EXPECT_EQ(d.LabelSet(), lsCustom);
  EXPECT_EQ(platform::StringToUtf8(d.Label(1)), "Имя");
}

// The labels of provider dialogs follow the dialog's six; the Polish and
// Spanish sets have none, a value without texts of its own takes English.
TEST_F(ConnectDialogTest, ProviderDialogLabels) {
  // Labels 0 to 5 belong to the dialog itself, so the five texts expected here put kLabelCount at
  // 11.
  std::vector<std::string> english;
  for (int k = 6; k < kLabelCount; ++k) english.push_back(platform::StringToUtf8(LabelText(lsEnglish, k)));
  EXPECT_EQ(english, (std::vector<std::string>{"Database", "Port", "Protocol", "Provider", "Data source"}));
  EXPECT_EQ(platform::StringToUtf8(LabelText(lsRussian, 6)), "База данных");
  EXPECT_EQ(LabelText(lsPolish, 6), u"");
  EXPECT_EQ(LabelText(lsSpanish, 10), u"");
  // 40 is no known label set, so the English text is used, unlike the Polish and Spanish sets,
  // which give an empty text.
  EXPECT_EQ(LabelText(static_cast<TLabelSet>(40), 7), u"Port");
  // The index one past the last label gives an empty text, not an error.
  EXPECT_EQ(LabelText(lsEnglish, kLabelCount), u"");
}

TEST_F(ConnectDialogTest, ExecuteWithoutDialogKeepsTheSettings) {
  TCustomDAConnection c(nullptr);
  c.SetUsername(u"u");
  c.SetPassword(u"p");
  c.SetServer(u"s");
  TCustomConnectDialog d(nullptr);
  // No connection is set yet, and that is an error rather than a plain false.
  EXPECT_THROW(d.Execute(), platform::EDatabaseError);
  d.SetConnection(&c);
  // With a connection but no hook there is no dialog to show: Execute returns false and leaves the
  // settings alone.
  EXPECT_FALSE(d.Execute());
  EXPECT_EQ(platform::StringToUtf8(c.Username()), "u");
  EXPECT_EQ(platform::StringToUtf8(c.Password()), "p");
  EXPECT_EQ(platform::StringToUtf8(c.Server()), "s");

  // A visible dialog that succeeds: user name and server are remembered.
  ConnectDialogHook = [](TCustomConnectDialog*) { return true; };
  EXPECT_TRUE(d.Execute());
  // The hook is global, so it is cleared to keep later tests without a visible dialog.
  ConnectDialogHook = nullptr;
  platform::TStringList history;
  d.LoadServerListFromRegistry(&history);
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(platform::StringToUtf8(history.Strings(0)), "s");
}

// What the hook saw of the connection while the dialog ran.
struct Seen {
  std::string username, password, server;
};
// A hook is handed only the dialog, so RecordAndCancel leaves its findings here for the test to
// read after Execute.
Seen g_seen;

// Runs in place of the visible dialog, while the connection holds the login being offered. The
// values are copied now because returning false makes Execute put the connection's own settings
// back.
bool RecordAndCancel(TCustomConnectDialog* d) {
  g_seen = {platform::StringToUtf8(d->Connection()->Username()), platform::StringToUtf8(d->Connection()->Password()),
            platform::StringToUtf8(d->Connection()->Server())};
  return false;
}

// Title reads this at each call, so a test switches to another application key by assigning it,
// without setting the title hook again.
String g_title;
String Title() { return g_title; }

// The user name and server last used come back from the registry (under
// the application's title) before the dialog shows, whatever the connection
// held; inside the development environment only for an empty user name.
TEST_F(ConnectDialogTest, ExecuteOffersTheLastLogin) {
  dataaccess::SetApplicationTitleHook(Title);
  g_title = u"Stats";
  {
    TCustomDAConnection c(nullptr);
    c.SetUsername(u"u");
    c.SetServer(u"s");
    TCustomConnectDialog d(nullptr);
    d.SetConnection(&c);
    ConnectDialogHook = [](TCustomConnectDialog*) { return true; };
    EXPECT_TRUE(d.Execute());
  }
  platform::TRegistry r;
  r.SetRootKey(platform::HKEY_CURRENT_USER);
  // The application title is the last part of the key, so each title has its own remembered login.
  ASSERT_TRUE(r.OpenKeyReadOnly(u"\\Software\\Quavelsoft\\Connect\\Stats"));
  EXPECT_EQ(platform::StringToUtf8(r.ReadString(u"Username")), "u");

  struct Case {
    const char16_t* title;
    bool save_password;
    Seen expected;
    const char* why;
  };
  // All cases start from other, p and x, with u and s remembered. Under the title Stats the
  // remembered user replaces other, and p goes with it even when passwords are kept, since it
  // belonged to another user. In the third case the user name is not empty, so nothing is replaced
  // and p and x stay too.
  const Case cases[] = {
      {u"Stats", false, {"u", "", "s"}, "read over the user's own name; password not kept"},
      {u"Stats", true, {"u", "", "s"}, "kept password dropped: another user"},
      {u"Quavel Studio - Stats", true, {"other", "p", "x"}, "environment: a given user name stays"},
  };
  for (const Case& k : cases) {
    g_title = k.title;
    // Only the Stats key was filled by the Execute above. Writing the same login under the other
    // title makes sure that the third case keeps its settings by rule, not because nothing was
    // remembered.
    if (g_title != u"Stats") {
      // The environment's application key holds the same login.
      platform::TRegistry w;
      w.SetRootKey(platform::HKEY_CURRENT_USER);
      ASSERT_TRUE(w.OpenKey(u"\\Software\\Quavelsoft\\Connect\\" + g_title, true));
      w.WriteString(u"Username", u"u");
      w.WriteString(u"Server", u"s");
    }
    TCustomDAConnection c(nullptr);
    c.SetUsername(u"other");
    c.SetPassword(u"p");
    c.SetServer(u"x");
    TCustomConnectDialog d(nullptr);
    d.SetConnection(&c);
    d.SetSavePassword(k.save_password);
    ConnectDialogHook = RecordAndCancel;
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(g_seen.username, k.expected.username) << k.why;
    EXPECT_EQ(g_seen.password, k.expected.password) << k.why;
    EXPECT_EQ(g_seen.server, k.expected.server) << k.why;
    // Cancelled: the connection's own settings are back.
    EXPECT_EQ(platform::StringToUtf8(c.Username()), "other");
    EXPECT_EQ(platform::StringToUtf8(c.Password()), "p");
  }
  ConnectDialogHook = nullptr;
  // The title hook outlives the test like the dialog hook does, so both are cleared.
  dataaccess::SetApplicationTitleHook(nullptr);
}

// Keys written under the maker's former name are still read.
TEST_F(ConnectDialogTest, HistoryUnderTheFormerMakerName) {
  {
    platform::TRegistry r;
    r.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey(u"\\Software\\Quavel Labs\\Connect", true));
    // History entries are values named "Server " and a number that starts at 1.
    r.WriteString(u"Server 1", u"old");
  }
  TCustomConnectDialog d(nullptr);
  platform::TStringList history;
  d.LoadServerListFromRegistry(&history);
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(platform::StringToUtf8(history.Strings(0)), "old");
}

TEST_F(ConnectDialogTest, NamedLabelsAndProperties) {
  TCustomConnectDialog d(nullptr);
  EXPECT_EQ(d.Retries(), 3);
  EXPECT_TRUE(d.StoreLogInfo());
  EXPECT_FALSE(d.SavePassword());
  EXPECT_EQ(platform::StringToUtf8(d.ConnectButton()), "Connect");
  d.SetLabelSet(lsGerman);
  EXPECT_EQ(platform::StringToUtf8(d.ServerLabel()), "Host-Zeichenfolge");
  // One changed text makes the set custom, yet the caption checked next is still the German one.
  d.SetCancelButton(u"Stop");
  EXPECT_EQ(d.LabelSet(), lsCustom);
  EXPECT_EQ(platform::StringToUtf8(d.Caption()), "Anmeldung");
  EXPECT_EQ(platform::StringToUtf8(d.CancelButton()), "Stop");
  d.SetDialogClass(u"TMyConnectForm");
  EXPECT_EQ(platform::StringToUtf8(d.DialogClass()), "TMyConnectForm");
}

// LabelSet is stored with the form; texts stored after it stay the form's.
TEST_F(ConnectDialogTest, LabelSetInAStoredForm) {
  // Reading a component from text needs its class to be registered. The registry serves the whole
  // process, so the check avoids registering the class again if that was done before.
  if (platform::GetClass(u"TCustomConnectDialog") == nullptr)
    platform::RegisterClasses({TCustomConnectDialog::StaticClass()});
  TCustomConnectDialog russian(nullptr);
  platform::ObjectTextToComponent(u"object D: TCustomConnectDialog\n  LabelSet = lsRussian\nend\n", &russian);
  EXPECT_EQ(russian.LabelSet(), lsRussian);
  EXPECT_EQ(platform::StringToUtf8(russian.ConnectButton()), "Соединить");
  TCustomConnectDialog custom(nullptr);
  platform::ObjectTextToComponent(
      u"object D: TCustomConnectDialog\n  LabelSet = lsCustom\n  Caption = 'Login'\nend\n", &custom);
  EXPECT_EQ(custom.LabelSet(), lsCustom);
  EXPECT_EQ(platform::StringToUtf8(custom.Caption()), "Login");
  // Writes the component back to text, to see that the custom set is stored and not only read.
  const String text = platform::ComponentToObjectText(&custom);
  EXPECT_NE(text.find(u"LabelSet = lsCustom"), String::npos) << platform::StringToUtf8(text);
  // A value without texts of its own shows the English ones.
  custom.SetLabelSet(static_cast<TLabelSet>(42));
  EXPECT_EQ(platform::StringToUtf8(custom.Caption()), "Connect");
}

// A dialog outliving its connection forgets it.
TEST_F(ConnectDialogTest, FreedConnectionIsForgotten) {
  TCustomConnectDialog d(nullptr);
  {
    TCustomDAConnection c(nullptr);
    d.SetConnection(&c);
  }
  // The connection was destroyed at the end of the block, and the dialog must have dropped its
  // pointer by itself. From here it behaves like a dialog that never had a connection.
  EXPECT_EQ(d.Connection(), nullptr);
  EXPECT_THROW(d.Execute(), platform::EDatabaseError);
}

// Servers offered: the enumerator's when the history is not used (an
// enumerator of another class is replaced by the dialog's), else the history.
TEST_F(ConnectDialogTest, ServerListFromEnumeratorOrHistory) {
  {
    platform::TRegistry r;
    r.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey(u"\\Software\\Quavelsoft\\Connect", true));
    r.WriteString(u"Server 1", u"remembered");
  }
  TCustomConnectDialog d(nullptr);
  platform::TStringList list;
  // The history is used by default, so the single remembered entry is the whole list.
  d.GetServerList(&list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(platform::StringToUtf8(list.Strings(0)), "remembered");

  d.SetUseServerHistory(false);
  d.SetServerEnumerator(std::make_unique<TCRServerEnumerator>());
  d.GetServerList(&list);
  EXPECT_NE(dynamic_cast<TPgServerEnumerator*>(d.ServerEnumerator()), nullptr);
  // Other entries depend on the machine the test runs on, so only localhost is looked for.
  EXPECT_GE(list.IndexOf(u"localhost"), 0);
  auto own = std::make_unique<TPgServerEnumerator>();
  // The address is taken before ownership moves to the dialog. Comparing it afterwards shows that
  // an enumerator of the right class is kept and not replaced.
  TCRServerEnumerator* kept = own.get();
  d.SetServerEnumerator(std::move(own));
  d.GetServerList(&list);
  EXPECT_EQ(d.ServerEnumerator(), kept);
}

TEST_F(ConnectDialogTest, ACancelledDialogAbortsTheConnect) {
  TCustomDAConnection c(nullptr);
  TCustomConnectDialog d(nullptr);
  c.SetConnectDialog(&d);
  // Giving the connection a dialog also sets the dialog's connection, so SetConnection is not
  // needed.
  EXPECT_EQ(d.Connection(), &c);
  ConnectDialogHook = [](TCustomConnectDialog*) { return false; };
  EXPECT_THROW(c.Connect(), platform::EAbort);
  ConnectDialogHook = nullptr;
  // The abort leaves no trace of the attempt: the count is 0, so a later Connect starts afresh.
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

TEST_F(ConnectDialogTest, ServerHistoryDropsDuplicatesAndStaleEntries) {
  {
    platform::TRegistry r;
    r.SetRootKey(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey(u"\\Software\\Quavelsoft\\Connect", true));
    r.WriteString(u"Server 1", u"a");
    r.WriteString(u"Server 2", u"B");
    r.WriteString(u"Server 3", u"b");
  }
  TCustomDAConnection c(nullptr);
  c.SetServer(u"b");
  TCustomConnectDialog d(nullptr);
  d.SetConnection(&c);
  // The stored list is a, B, b and the current server is b. The current one goes to the front, and
  // B and b count as repeats of it because case is ignored, which leaves b, a.
  d.SaveServerListToRegistry();
  platform::TStringList history;
  d.LoadServerListFromRegistry(&history);
  ASSERT_EQ(history.Count(), 2);
  EXPECT_EQ(platform::StringToUtf8(history.Strings(0)), "b");
  EXPECT_EQ(platform::StringToUtf8(history.Strings(1)), "a");
  platform::TRegistry r;
  r.SetRootKey(platform::HKEY_CURRENT_USER);
  ASSERT_TRUE(r.OpenKeyReadOnly(u"\\Software\\Quavelsoft\\Connect"));
  // The list shrank from three entries to two, so the third value has to be deleted; left in
  // place, it would be read back as a server.
  EXPECT_FALSE(r.ValueExists(u"Server 3"));
}

int g_waits = 0;

TEST_F(ConnectDialogTest, PgServerEnumeratorFindsSocketsAndServiceHosts) {
  const std::string sockets = dir_ + "/run";
  mkdir(sockets.c_str(), 0700);
  // Ordinary files are enough here, as the search goes by file name: the number at the end is the
  // port, giving the entry "directory:5433". The .lock file next to it must not become an entry.
  std::ofstream(sockets + "/.s.PGSQL.5433").put('x');
  std::ofstream(sockets + "/.s.PGSQL.5433.lock").put('x');
  const std::string service = dir_ + "/pg_service.conf";
  // The first host line names two servers, which must become separate entries. The port line adds
  // nothing to the list.
  std::ofstream(service) << "[main]\nhost = db2.example,DB1.example\nport=5432\n[other]\nhost=localhost\n";
  setenv("PGSERVICEFILE", service.c_str(), 1);
  TCRNetManager& m = TCRNetManager::Instance();
  // The manager is shared by the whole process. Looking only in the test's directory keeps servers
  // running on this machine out of the list, and clearing the cache keeps out a list found by an
  // earlier test.
  m.socket_dirs = {platform::Utf8ToString(sockets)};
  m.ClearCachedServerList();
  platform::TStringList list;
  // The search shows the wait state.
  g_waits = 0;
  // The first hook adds 1 and the second adds 10, so 11 means that each ran once.
  dataaccess::SetWaitHooks([] { ++g_waits; }, [] { g_waits += 10; });
  TPgServerEnumerator().GetServerList(&list);
  dataaccess::SetWaitHooks(nullptr, nullptr);
  EXPECT_EQ(g_waits, 11);
  unsetenv("PGSERVICEFILE");
  std::string all;
  for (int i = 0; i < list.Count(); ++i) all += platform::StringToUtf8(list.Strings(i)) + ";";
  // Sorted ignoring case.
  EXPECT_EQ(all, sockets + ":5433;DB1.example;db2.example;localhost;");
  // Within the cache time the same list comes back without looking again.
  std::remove((sockets + "/.s.PGSQL.5433").c_str());
  TPgServerEnumerator().GetServerList(&list);
  // The socket file is gone and PGSERVICEFILE is unset, so a new search would miss those entries;
  // a count of 4 can only come from the cache.
  EXPECT_EQ(list.Count(), 4);
  // Drops the list with this test's paths and then restores the socket directories, so that later
  // searches look in the usual places.
  m.ClearCachedServerList();
  m.socket_dirs = {u"/var/run/postgresql", u"/tmp"};

  EXPECT_THROW(TCRNetManager::GetServiceNames(u"localhost"), platform::Exception);
  // 4 is the number Windows uses for a running service. Its service states go from 1 to 7, so 9 is
  // refused with an error.
  EXPECT_EQ(TCRNetManager::StatusOf(4), ssRunning);
  EXPECT_THROW(TCRNetManager::StatusOf(9), platform::EDatabaseError);
}

}  // namespace
}  // namespace uni
