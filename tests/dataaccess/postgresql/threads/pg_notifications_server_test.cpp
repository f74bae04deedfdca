// Notifications delivered on the main thread through the listening
// connection's thread, and the driver's event alerter.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_notifications.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;

std::unique_ptr<pg::TPgSQLConnection> Connect(const kvdtest::PgServer& server) {
  auto c = std::make_unique<pg::TPgSQLConnection>();
  c->SetServer(platform::Utf8ToString(server.host));
  c->SetUsername(platform::Utf8ToString(server.trust_user));
  c->SetProp(dataaccess::prop::Database, platform::Utf8ToString(server.database));
  c->SetProp(dataaccess::prop::Port, std::stoi(server.port));
  c->SetProp(dataaccess::prop::UseUnicode, true);
  c->Connect(String());
  return c;
}

// Runs the main loop until `done` or `seconds`.
template <typename F>
void PumpUntil(F done, int seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < until) platform::MainLoop().WaitAndProcess(50);
}

TEST(PgNotifications, DeliveredOnTheMainThreadAndStoppedCleanly) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String channel = u"kvd_note_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const std::thread::id main_thread = std::this_thread::get_id();
  pg::TPgSQLAlerter alerter;
  alerter.SetConnection(c.get());
  alerter.EventNames().Add(channel);
  std::vector<String> events;
  bool on_main = true;
  int32_t sender_pid = 0;
  alerter.OnPgEvent = [&](const String& name, int32_t pid) {
    events.push_back(name);
    sender_pid = pid;
    on_main = on_main && std::this_thread::get_id() == main_thread;
  };
  alerter.Start();
  ASSERT_TRUE(c->GetNotificationsHandler()->Listening());
  for (int i = 1; i <= 3; ++i) {
    sender->ExecCommand(u"NOTIFY " + channel);
    PumpUntil([&] { return static_cast<int>(events.size()) == i; });
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], channel);
  EXPECT_TRUE(on_main);
  EXPECT_EQ(sender_pid, sender->GetProcessID());
  // The alerter sends with NOTIFY on its own connection.
  alerter.SendEvent(channel, u"");
  PumpUntil([&] { return events.size() == 4; });
  EXPECT_EQ(events.size(), 4u);
  alerter.Stop();
  EXPECT_FALSE(c->GetNotificationsHandler()->Listening());
  // The user's connection was never disturbed.
  c->ExecCommand(u"SELECT 1");
}

// A callback that raises hands its exception to the application's handler;
// the listener goes on delivering.
TEST(PgNotifications, AnExceptionOfACallbackGoesToTheApplicationsHandler) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String channel = u"kvd_raise_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  std::vector<std::string> handled;
  platform::SetApplicationExceptionHandler([&](const std::exception& e) { handled.push_back(e.what()); });
  struct Restore {
    ~Restore() { platform::SetApplicationExceptionHandler({}); }
  } restore;
  pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
  int owner = 0;
  handler->RegisterEvents({channel}, &owner, [](const String&, int32_t) {
    throw platform::Exception(u"callback failed");
  });
  for (size_t i = 1; i <= 2; ++i) {
    sender->ExecCommand(u"NOTIFY " + channel);
    PumpUntil([&] { return handled.size() == i; });
  }
  ASSERT_EQ(handled.size(), 2u);
  EXPECT_NE(handled[0].find("callback failed"), std::string::npos) << handled[0];
  handler->UnregisterEvents({channel}, &owner);
}

// An alerter without a connection says so instead of crashing.
TEST(PgNotifications, AlerterWithoutAConnectionRaises) {
  pg::TPgSQLAlerter alerter;
  alerter.EventNames().Add(u"kvd_none");
  EXPECT_THROW(alerter.Start(), platform::Exception);
  EXPECT_FALSE(alerter.IsActive());
  EXPECT_THROW(alerter.SendEvent(u"kvd_none", u""), platform::Exception);
}

// A notification still in the main loop's queue when its handler goes is
// dropped, not delivered to freed memory.
TEST(PgNotifications, PostedAfterTheHandlerIsGoneIsDropped) {
  KVD_REQUIRE_PG(server);
  auto sender = Connect(server);
  String channel;
  int delivered = 0;
  {
    auto c = Connect(server);
    channel = u"kvd_gone_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
    pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
    int owner = 0;
    handler->RegisterEvents({channel}, &owner, [&](const String&, int32_t) { ++delivered; });
    sender->ExecCommand(u"NOTIFY " + channel);
    // Give the listener time to post, without running the main loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  PumpUntil([] { return false; }, 1);
  EXPECT_EQ(delivered, 0);
}

// The listener's own backend is terminated: the listener notices, the
// next registration connects again and listens to the old and the new
// names, and destroying the connection joins the thread (no abort).
TEST(PgNotifications, ListenerWhoseBackendIsTerminatedReconnects) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String first = u"kvd_lost_a_" + suffix;
  const String second = u"kvd_lost_b_" + suffix;
  pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
  std::vector<String> events;
  int owner = 0;
  auto record = [&](const String& name, int32_t) { events.push_back(name); };
  handler->RegisterEvents({first}, &owner, record);
  ASSERT_TRUE(handler->Listening());

  // The listener's backend is the one whose last statement listened here.
  sender->ExecCommand(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN \"" + first +
                      u"\"'");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handler->Listening() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(handler->Listening());

  handler->RegisterEvents({second}, &owner, record);
  ASSERT_TRUE(handler->Listening());
  sender->ExecCommand(u"NOTIFY " + first);
  sender->ExecCommand(u"NOTIFY " + second);
  PumpUntil([&] { return events.size() == 2; });
  EXPECT_EQ(events, (std::vector<String>{first, second}));

  // Lost again, then the connection goes with the thread still joinable.
  sender->ExecCommand(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN \"" + second +
                      u"\"'");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  c.reset();
  // The user's connection was never disturbed by any of it.
  sender->ExecCommand(u"SELECT 1");
}

}  // namespace

namespace {

// Names are normalised (unquoted ones fold to lower case, quoted ones are
// kept), a callback registered twice is called twice and unregistered one
// at a time, and the last unregistration stops the listener, which the next
// registration starts again on a new connection.
TEST(PgNotifications, NamesCallbacksAndRestart) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String lower = u"kvd_case_" + suffix;
  const String upper = u"KVD_CASE_" + suffix;
  pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
  std::vector<String> events;
  int first = 0;
  int second = 0;
  auto record = [&](const String& name, int32_t) { events.push_back(name); };
  handler->RegisterEvents({lower, upper}, &first, record);  // one event, two callbacks
  handler->RegisterEvents({u"\"" + upper + u"\""}, &second, record);
  auto notify = [&](const String& name, size_t expected) {
    events.clear();
    sender->ExecCommand(u"NOTIFY " + name);
    PumpUntil([&] { return events.size() == expected; });
    // Nothing more arrives.
    PumpUntil([] { return false; }, 1);
  };
  notify(lower, 2);
  EXPECT_EQ(events, (std::vector<String>{lower, lower}));
  notify(u"\"" + upper + u"\"", 1);
  EXPECT_EQ(events, (std::vector<String>{upper}));

  // One of the two callbacks goes; the name stays listened.
  handler->UnregisterEvents({lower}, &first);
  notify(lower, 1);
  EXPECT_EQ(events.size(), 1u);
  handler->UnregisterEvents({upper}, &first);  // folds to the same event
  ASSERT_TRUE(handler->Listening());            // the quoted name is still listened
  notify(lower, 0);
  EXPECT_TRUE(events.empty());
  handler->UnregisterEvents({u"\"" + upper + u"\""}, &second);
  EXPECT_FALSE(handler->Listening());

  handler->RegisterEvents({lower}, &first, record);
  ASSERT_TRUE(handler->Listening());
  notify(lower, 1);
  EXPECT_EQ(events, (std::vector<String>{lower}));
  handler->UnregisterEvents({lower}, &first);
  EXPECT_FALSE(handler->Listening());
}

// The listener's connection is lost and the first registration after it
// cannot connect: the error reaches the caller, and the next registration
// that connects listens to every name kept from before.
TEST(PgNotifications, AFailedReconnectKeepsEveryName) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String kept = u"kvd_kept_" + suffix;
  const String failed = u"kvd_failed_" + suffix;
  const String later = u"kvd_later_" + suffix;
  pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
  std::vector<String> events;
  int owner = 0;
  auto record = [&](const String& name, int32_t) { events.push_back(name); };
  handler->RegisterEvents({kept}, &owner, record);
  sender->ExecCommand(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN \"" + kept +
                      u"\"'");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handler->Listening() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(handler->Listening());

  // The private connection takes the user's connection's settings: a
  // database that does not exist makes the reconnect fail.
  c->SetProp(dataaccess::prop::Database, u"kvd_no_such_database");
  EXPECT_THROW(handler->RegisterEvents({failed}, &owner, record), platform::Exception);
  EXPECT_FALSE(handler->Listening());
  c->SetProp(dataaccess::prop::Database, platform::Utf8ToString(server.database));

  handler->RegisterEvents({later}, &owner, record);
  ASSERT_TRUE(handler->Listening());
  for (const String& name : {kept, failed, later}) sender->ExecCommand(u"NOTIFY " + name);
  PumpUntil([&] { return events.size() == 2; });
  PumpUntil([] { return false; }, 1);
  EXPECT_EQ(events, (std::vector<String>{kept, later}));

  // Lost again, and a name unregistered meanwhile: the next registration
  // still listens to the name that stayed.
  sender->ExecCommand(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN \"" + later +
                      u"\"'");
  const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handler->Listening() && std::chrono::steady_clock::now() < again)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(handler->Listening());
  handler->UnregisterEvents({later}, &owner);
  handler->RegisterEvents({later}, &owner, record);
  events.clear();
  for (const String& name : {kept, later}) sender->ExecCommand(u"NOTIFY " + name);
  PumpUntil([&] { return events.size() == 2; });
  EXPECT_EQ(events, (std::vector<String>{kept, later}));
  handler->UnregisterEvents({kept, later}, &owner);
  EXPECT_FALSE(handler->Listening());
}

// Names that need quotes, names with letters beyond ASCII and payloads in
// any script reach the callbacks under the name the server reports.
TEST(PgNotifications, QuotedAndNonAsciiNamesAndPayloads) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto sender = Connect(server);
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String quoted_name = u"Ev \"Q\" \u00e4 " + suffix;         // as the server names it
  const String quoted = u"\"Ev \"\"Q\"\" \u00e4 " + suffix + u"\"";  // as SQL writes it
  const String plain = u"\u00c9v_" + suffix;                       // unquoted: only ASCII letters fold
  pg::TPgSQLNotificationsHandler* handler = c->GetNotificationsHandler();
  std::vector<String> events;
  int owner = 0;
  handler->RegisterEvents({quoted, plain}, &owner, [&](const String& name, int32_t) { events.push_back(name); });
  auto notify = [&](const String& sql, const std::vector<String>& expected) {
    events.clear();
    sender->ExecCommand(sql);
    PumpUntil([&] { return events.size() >= expected.size(); });
    PumpUntil([] { return false; }, 1);
    EXPECT_EQ(events, expected) << platform::StringToUtf8(sql);
  };
  notify(u"NOTIFY " + quoted, {quoted_name});
  notify(u"NOTIFY " + quoted + u", '\u0416\u00fc\u20ac \U0001F600 payload'", {quoted_name});
  notify(u"NOTIFY " + plain + u", '\u00e4'", {plain});
  notify(u"SELECT pg_notify('" + plain + u"', repeat('\u00fc', 3000))", {plain});

  // Unregistered and registered again: the quoted name is listened again.
  handler->UnregisterEvents({quoted}, &owner);
  notify(u"NOTIFY " + quoted, {});
  ASSERT_TRUE(handler->Listening());
  handler->UnregisterEvents({plain}, &owner);
  EXPECT_FALSE(handler->Listening());
  handler->RegisterEvents({quoted}, &owner, [&](const String& name, int32_t) { events.push_back(name); });
  notify(u"NOTIFY " + quoted, {quoted_name});
  handler->UnregisterEvents({quoted}, &owner);
  EXPECT_FALSE(handler->Listening());
}

}  // namespace
