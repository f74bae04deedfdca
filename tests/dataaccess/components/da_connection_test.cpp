// The connection and transaction components without a server: the name of
// the internal default transaction, the connect dialog a copy refers to,
// and what a stored form keeps of a connection.
#include <gtest/gtest.h>

#include <memory>

#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

namespace uni {
namespace {

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }

// The internal transaction is named after the connection, follows its
// renames, and keeps a name its user gave it.
TEST(ConnectionInternalTransactionTest, NameFollowsTheConnection) {
  TCustomDAConnection c(nullptr);
  TDATransaction* tr = c.InternalDefTransaction();
  EXPECT_EQ(Utf8(tr->Name()), "");
  struct Step {
    const char16_t* connection;
    const char* transaction;
  };
  const Step steps[] = {{u"DB", "trDB"}, {u"Main", "trMain"}, {u"", ""}, {u"Other", "trOther"}};
  for (const Step& step : steps) {
    c.SetName(step.connection);
    EXPECT_EQ(Utf8(tr->Name()), step.transaction) << Utf8(step.connection);
  }
  tr->SetName(u"Mine");
  c.SetName(u"Renamed");
  EXPECT_EQ(Utf8(tr->Name()), "Mine");
  EXPECT_EQ(c.InternalDefTransaction(), tr);
}

// A connection read from a stored form names its internal transaction.
TEST(ConnectionInternalTransactionTest, NamedWhenReadFromAStoredForm) {
  TCustomDAConnection c(nullptr);
  platform::ObjectTextToComponent(u"object DB: TCustomDAConnection\n  Server = 'localhost'\nend\n", &c);
  EXPECT_EQ(Utf8(c.Name()), "DB");
  EXPECT_EQ(Utf8(c.InternalDefTransaction()->Name()), "trDB");
}

// A copy of the settings refers to the same connect dialog and forgets it
// when the dialog is freed.
TEST(ConnectionAssignTest, CopyForgetsAFreedConnectDialog) {
  TCustomDAConnection source(nullptr);
  TCustomDAConnection copy(nullptr);
  auto dialog = std::make_unique<TCustomConnectDialog>(nullptr);
  source.SetConnectDialog(dialog.get());
  copy.Assign(&source);
  EXPECT_EQ(copy.ConnectDialog(), dialog.get());
  dialog.reset();
  EXPECT_EQ(copy.ConnectDialog(), nullptr);
  EXPECT_EQ(source.ConnectDialog(), nullptr);
}

// LoginPrompt defaults to True, so a stored False must survive writing and
// reading; an unconnected connection stores no Connected value.
TEST(ConnectionStoredFormTest, LoginPromptAndConnectedRoundTrip) {
  struct Case {
    bool login_prompt;
    bool written;
  };
  for (const Case& k : {Case{false, true}, Case{true, false}}) {
    TCustomDAConnection c(nullptr);
    c.SetName(u"DB");
    c.SetLoginPrompt(k.login_prompt);
    const std::string text = Utf8(platform::ComponentToObjectText(&c));
    EXPECT_EQ(text.find("LoginPrompt") != std::string::npos, k.written) << text;
    EXPECT_EQ(text.find("Connected"), std::string::npos) << text;
    TCustomDAConnection back(nullptr);
    platform::ObjectTextToComponent(platform::Utf8ToString(text), &back);
    EXPECT_EQ(back.LoginPrompt(), k.login_prompt) << text;
  }
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

// The settings of a transaction survive a stored form; defaults are not
// written.
TEST(TransactionStoredFormTest, SettingsRoundTrip) {
  TDATransaction plain(nullptr);
  plain.SetName(u"Plain");
  const std::string defaults = Utf8(platform::ComponentToObjectText(&plain));
  for (const char* name : {"TransactionType", "IsolationLevel", "ReadOnly", "DefaultCloseAction"})
    EXPECT_EQ(defaults.find(name), std::string::npos) << defaults;

  TDATransaction tr(nullptr);
  tr.SetName(u"Tr");
  tr.SetTransactionType(ttMTS);
  tr.SetIsolationLevel(dataaccess::ilRepeatableRead);
  tr.SetReadOnly(true);
  tr.SetDefaultCloseAction(dataaccess::taCommit);
  const std::string text = Utf8(platform::ComponentToObjectText(&tr));
  EXPECT_NE(text.find("IsolationLevel = ilRepeatableRead"), std::string::npos) << text;
  TDATransaction back(nullptr);
  platform::ObjectTextToComponent(platform::Utf8ToString(text), &back);
  EXPECT_EQ(back.TransactionType(), ttMTS);
  EXPECT_EQ(back.IsolationLevel(), dataaccess::ilRepeatableRead);
  EXPECT_TRUE(back.ReadOnly());
  EXPECT_EQ(back.DefaultCloseAction(), dataaccess::taCommit);
}

// Copying options takes every value but the sort order.
TEST(ConnectionOptionsTest, AssignLeavesTheSortOrder) {
  TCustomDAConnection a(nullptr);
  TCustomDAConnection b(nullptr);
  TDAConnectionOptions* from = a.Options();
  from->SetKeepDesignConnected(false);
  from->SetDisconnectedMode(true);
  from->SetLocalFailover(true);
  from->SetDefaultSortType(stBinary);
  from->SetEnableBCD(true);
  from->SetEnableFMTBCD(true);
  b.SetOptions(from);
  TDAConnectionOptions* to = b.Options();
  EXPECT_FALSE(to->KeepDesignConnected());
  EXPECT_TRUE(to->DisconnectedMode());
  EXPECT_TRUE(to->LocalFailover());
  EXPECT_EQ(to->DefaultSortType(), stCaseSensitive);
  EXPECT_TRUE(to->EnableBCD());
  EXPECT_TRUE(to->EnableFMTBCD());
  EXPECT_EQ(to->Owner(), &b);
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

// A stored Connected value whose login dialog fails raises "Cannot connect
// to database" from the loaded form (outside a form it aborts silently).
TEST(ConnectionStoredFormTest, FailedDialogWhenLoadedCannotConnect) {
  if (platform::GetClass(u"TCustomDAConnection") == nullptr)
    platform::RegisterClasses({TCustomDAConnection::StaticClass(), TCustomConnectDialog::StaticClass()});
  ConnectDialogHook = [](TCustomConnectDialog*) { return false; };
  struct Reset {
    ~Reset() { ConnectDialogHook = nullptr; }
  } reset;
  platform::TComponent module(nullptr);
  try {
    platform::ObjectTextToComponent(
        u"object Module: TComponent\n"
        u"  object Dialog: TCustomConnectDialog\n"
        u"  end\n"
        u"  object DB: TCustomDAConnection\n"
        u"    ConnectDialog = Dialog\n"
        u"    Connected = True\n"
        u"  end\n"
        u"end\n",
        &module);
    ADD_FAILURE() << "the form loaded";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "Cannot connect to database");
  }
  auto* db = dynamic_cast<TCustomDAConnection*>(module.FindComponent(u"DB"));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->ConnectDialog(), module.FindComponent(u"Dialog"));
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->ConnectCount(), 0);
  EXPECT_FALSE(db->StreamedConnected());

  // Connecting by hand afterwards: the same failure is a silent abort.
  EXPECT_THROW(db->Connect(), platform::EAbort);
  EXPECT_EQ(db->ConnectCount(), 0);
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

// A connection freed before its connect dialog (both on one form) leaves
// the dialog pointing nowhere rather than at freed memory.
TEST(ConnectionAssignTest, DialogOutlivesItsConnectionOnAForm) {
  platform::TComponent form(nullptr);
  auto* dialog = new TCustomConnectDialog(&form);
  auto* c = new TCustomDAConnection(&form);
  c->SetConnectDialog(dialog);
  EXPECT_EQ(dialog->Connection(), c);
  delete c;
  EXPECT_EQ(dialog->Connection(), nullptr);
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

TCustomConnectDialog* g_shown = nullptr;
TCustomDAConnection* g_shown_for = nullptr;

// With a visible dialog installed, a login prompt without a given dialog
// shows one of the connection's dialog class, made for this connect only.
TEST(ConnectionLoginPromptTest, MakesADialogWhenNoneIsGiven) {
  ConnectDialogHook = [](TCustomConnectDialog* dialog) {
    g_shown = dialog;
    g_shown_for = dialog->Connection();
    return false;
  };
  struct Reset {
    ~Reset() { ConnectDialogHook = nullptr; }
  } reset;
  TCustomDAConnection c(nullptr);
  EXPECT_TRUE(c.LoginPrompt());
  EXPECT_THROW(c.Connect(), platform::EAbort);
  EXPECT_NE(g_shown, nullptr);
  EXPECT_EQ(g_shown_for, &c);
  EXPECT_EQ(c.ConnectDialog(), nullptr);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace uni

namespace uni {
namespace {

// A login dialog that raises leaves the connect count as it was, like any
// failed connect.
TEST(ConnectionLoginPromptTest, RaisingDialogCountsNothing) {
  ConnectDialogHook = [](TCustomConnectDialog*) -> bool { throw platform::EDatabaseError(u"dialog failed"); };
  struct Reset {
    ~Reset() { ConnectDialogHook = nullptr; }
  } reset;
  TCustomDAConnection c(nullptr);
  EXPECT_THROW(c.Connect(), platform::EDatabaseError);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

}  // namespace
}  // namespace uni
