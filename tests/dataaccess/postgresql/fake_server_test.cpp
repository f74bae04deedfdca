// The protocol against a scripted fake server: crypt authentication and
// protocol 2.0, which current servers no longer offer, a server that refuses
// TLS, and servers that send broken messages, close in the middle of one or
// never answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>

#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "platform/core/ustring.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
#endif

namespace {

// The most heap the call of `run` held at once beyond what was held
// before, in bytes. Under AddressSanitizer from its allocation hooks
// (resident memory there includes its quarantine); elsewhere from the
// growth of the peak resident size, which may read low but never high.
class PeakMemory {
 public:
  explicit PeakMemory(const std::function<void()>& run) {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&Allocated, &Freed) != 0;
    EXPECT_TRUE(installed);
    live_ = 0;
    peak_ = 0;
    counting_ = true;
    run();
    counting_ = false;
    bytes_ = peak_.load();
#else
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    run();
    ::getrusage(RUSAGE_SELF, &after);
    bytes_ = (after.ru_maxrss - before.ru_maxrss) * 1024;
#endif
  }
  [[nodiscard]] int64_t Bytes() const { return bytes_; }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static void Allocated(const volatile void*, size_t size) {
    if (!counting_) return;
    const int64_t now = live_ += static_cast<int64_t>(size);
    int64_t peak = peak_.load();
    while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
    }
  }
  static void Freed(const volatile void* p) {
    if (counting_ && p != nullptr) live_ -= static_cast<int64_t>(__sanitizer_get_allocated_size(p));
  }
  static inline std::atomic<bool> counting_{false};
  static inline std::atomic<int64_t> live_{0};
  static inline std::atomic<int64_t> peak_{0};
#endif
  int64_t bytes_ = 0;
};

using pg::EPgError;

// Runs fake_pg_server.py, which serves each connection by the scenario
// named as its database.
class FakeServer {
 public:
  FakeServer() {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = KVD_FAKE_PG_SERVER;
    char* argv[] = {const_cast<char*>("python3"), script.data(), nullptr};
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start python3");
    }
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    char c;
    // A loaded machine can take long to start python.
    while (poll(&pfd, 1, 120000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~FakeServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] int Port() const { return port_; }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
};

// One server for every test of this program.
int FakePort() {
  static FakeServer server;
  return server.Port();
}

TEST(FakeServer, CryptPasswordAuthentication) {
  ASSERT_GT(FakePort(), 0);
  pg::TPgSQLProtocol30 p;
  p.Connect("127.0.0.1", FakePort(), 10, "crypt", "crypt_user", "password");
  EXPECT_EQ(p.ServerVersion(), "7.2.1");
  EXPECT_EQ(p.MajorServerVersion(), 7);
  EXPECT_EQ(p.MinorServerVersion(), 2);
  EXPECT_EQ(p.GetBackendPID(), 1234);
  p.Disconnect();  // the server checks that Terminate came
}

TEST(FakeServer, WrongCryptPasswordIsRefused) {
  pg::TPgSQLProtocol30 p;
  try {
    p.Connect("127.0.0.1", FakePort(), 10, "crypt", "crypt_user", "wrong");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"28P01");
    EXPECT_EQ(e.Severity(), pg::sFatal);
  }
}

TEST(FakeServer, BrokenServersGiveAClearFatalError) {
  struct Case {
    const char* scenario;
    std::u16string message;
  } cases[] = {
      {"truncated", u"Connection closed by the server"},
      {"close_mid_message", u"Connection closed by the server"},
      {"lying_length", u"Invalid server message length"},
      {"short_length", u"Invalid server message length"},
      {"huge_length", u"Invalid server message length"},
      {"column_count_lie", u"Invalid server message length"},
      {"field_size_lie", u"Invalid server message length"},
      {"unknown_type", u"Unexpected server response : ?"},
      {"silent", u"Socket error on read from 127.0.0.1:%PORT%: Connection timed out"},
  };
  for (const auto& c : cases) {
    ASSERT_GT(FakePort(), 0);
    pg::TPgSQLProtocol30 p;
    try {
      p.Connect("127.0.0.1", FakePort(), 1, c.scenario, "user", "");
      ADD_FAILURE() << c.scenario << ": connected";
      continue;
    } catch (const EPgError& e) {
      std::u16string expected = c.message;
      if (auto at = expected.find(u"%PORT%"); at != std::u16string::npos)
        expected.replace(at, 6, platform::Utf8ToString(std::to_string(FakePort())));
      EXPECT_EQ(e.Message(), expected) << c.scenario;
      EXPECT_EQ(e.Severity(), pg::sFatal) << c.scenario;
    }
    // The object stays sound: further use fails cleanly, and so does
    // Terminate on the dead connection.
    pg::TPgSQLStatement stmt;
    EXPECT_THROW(p.ExecuteStmt(stmt, "select 1", pg::stUnknown), EPgError) << c.scenario;
    p.Disconnect();
  }
}

// A protocol whose SCRAM client nonce is RFC 7677's.
class RfcNonceProtocol : public pg::TPgSQLProtocol30 {
 protected:
  std::string MakeClientNonce() override { return "rOprNGfwEbeRWgbNEkqO"; }
};

// The server checks the proof; with RFC 7677's nonce it also compares the
// client-final message with the published one, and says so in its version.
TEST(FakeServer, ScramSha256Login) {
  ASSERT_GT(FakePort(), 0);
  RfcNonceProtocol rfc;
  rfc.Connect("127.0.0.1", FakePort(), 10, "scram", "user", "pencil");
  EXPECT_EQ(rfc.SASLMechanism(), "SCRAM-SHA-256");
  EXPECT_EQ(rfc.ServerVersionFull(), "PostgreSQL 15.0 on fake, client-final as published");
  rfc.Disconnect();

  pg::TPgSQLProtocol30 random_nonce;
  random_nonce.Connect("127.0.0.1", FakePort(), 10, "scram", "user", "pencil");
  EXPECT_EQ(random_nonce.ServerVersionFull(), "PostgreSQL 15.0 on fake, proof checked");
  random_nonce.Disconnect();

  // Attributes after the signature are extensions, read past.
  pg::TPgSQLProtocol30 extended;
  extended.Connect("127.0.0.1", FakePort(), 10, "scram_final_extension", "user", "pencil");
  EXPECT_EQ(extended.ServerVersionFull(), "PostgreSQL 15.0 on fake, proof checked");
  extended.Disconnect();

  pg::TPgSQLProtocol30 wrong;
  try {
    wrong.Connect("127.0.0.1", FakePort(), 10, "scram", "user", "pen");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), u"28P01");
  }
}

// A server that gets its side of SCRAM wrong: the login fails with an
// error naming the server and why, and the client closes the connection
// without sending anything more (the server notes what came).
TEST(FakeServer, ScramServerThatDoesNotProveItself) {
  ASSERT_GT(FakePort(), 0);
  const std::string server = "127.0.0.1:" + std::to_string(FakePort());
  const struct {
    const char* scenario;
    std::string reason;
  } cases[] = {
      {"scram_wrong_signature", "its signature is wrong"},
      {"scram_no_signature", "its final message carries no signature"},
      {"scram_foreign_nonce", "its nonce does not extend the client's"},
      {"scram_iterations_0", "it asks for 0 iterations, fewer than 4096"},
      {"scram_truncated_first", "its SCRAM message is malformed"},
      {"scram_truncated_final", "its SCRAM message is malformed"},
      {"scram_cleartext_after_final", "it asks for more after its final message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    RfcNonceProtocol p;
    try {
      p.Connect("127.0.0.1", FakePort(), 10, c.scenario, "user", "pencil");
      ADD_FAILURE() << "connected";
      continue;
    } catch (const EPgError& e) {
      EXPECT_EQ(platform::StringToUtf8(e.Message()), "SCRAM authentication failed: the server " + server +
                                                         " did not prove that it knows the password (" + c.reason +
                                                         ")");
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
    pg::TPgSQLProtocol30 report;
    report.Connect("127.0.0.1", FakePort(), 30, "scram_report", c.scenario, "");
    EXPECT_EQ(report.ServerVersionFull(), "PostgreSQL 15.0 on fake, closed");
    report.Disconnect();
    pg::TPgSQLStatement stmt;
    EXPECT_THROW(p.ExecuteStmt(stmt, "select 1", pg::stUnknown), EPgError);
  }
}

// A server that ends the connection, or a service that is no database
// server, is named in the message by the name a socket error gives it:
// "localhost" where no host is set.
TEST(FakeServer, AConnectionEndedByTheServerNamesTheServer) {
  ASSERT_GT(FakePort(), 0);
  const std::string port = std::to_string(FakePort());
  for (const auto& [scenario, message] :
       {std::pair{"admin_stop", "terminating connection due to administrator command"},
        std::pair{"not_postgres", "Unexpected server response"}})
    for (const auto& [host, shown] : {std::pair{"127.0.0.1", "127.0.0.1"}, std::pair{"", "localhost"}}) {
      pg::TPgSQLProtocol30 p;
      try {
        p.Connect(host, FakePort(), 10, scenario, "user", "");
        ADD_FAILURE() << scenario << " connected";
      } catch (const EPgError& e) {
        EXPECT_EQ(platform::StringToUtf8(e.Message()),
                  std::string(message) + " (server " + shown + ":" + port + ")");
      }
    }
}

// A server that floods the client at start-up: parameters, notices, rows
// of the version query, an error of 50 MB, a notification, a column name
// and a command tag of 200 MB. Each connect ends, with a clear error where
// the answer is wrong, and the client holds little of it.
TEST(FakeServer, FloodsEndWithoutUnboundedMemoryOrTime) {
  constexpr int64_t kMemoryBound = 100 << 20;
  struct Case {
    const char* scenario;
    pg::TPgSeverity severity;
    std::u16string message;  // the error's start; empty: the connect succeeds
  } cases[] = {
      {"parameter_flood", pg::sFatal, u"The server reports too many parameters"},
      {"notice_flood", pg::sError, u""},
      {"version_rows", pg::sFatal, u"Unable to get server version"},
      {"huge_error", pg::sError, u"eeeeeeee"},
      {"huge_names", pg::sError, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    ASSERT_GT(FakePort(), 0);
    pg::TPgSQLProtocol30 p;
    int notices = 0;
    int64_t dropped = 0;
    p.OnNotice = [&](pg::TPgErrors& list) {
      notices += list.Count();
      dropped += list.Dropped();
    };
    std::u16string message;
    pg::TPgSeverity severity = pg::sError;
    const auto start = std::chrono::steady_clock::now();
    const PeakMemory memory([&] {
      try {
        // The time-out is far above what a flood needs even on a loaded
        // machine: these cases bound memory, not time.
        p.Connect("127.0.0.1", FakePort(), 120, c.scenario, "user", "");
      } catch (const EPgError& e) {
        message = e.Message();
        severity = e.Severity();
      } catch (const platform::Exception& e) {
        message = u"not a server error: " + e.Message();
      }
    });
    std::cout << c.scenario << ": " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
              << " s, " << memory.Bytes() / 1024 << " KB at most" << std::endl;
    EXPECT_LT(memory.Bytes(), kMemoryBound);
    if (c.message.empty()) {
      EXPECT_EQ(message, u"");
    } else {
      EXPECT_EQ(message.substr(0, c.message.size()), c.message);
      EXPECT_EQ(severity, c.severity);
      EXPECT_LE(message.size(), pg::TPgSQLProtocol::kMaxErrorTextSize);
    }
    if (std::string(c.scenario) == "notice_flood") {
      EXPECT_EQ(notices, pg::TPgSQLProtocol::kMaxNoticesKept);
      EXPECT_EQ(notices + dropped, 300000);
    }
    p.Disconnect();
  }
}

TEST(FakeServer, ServerRefusingTls) {
  // The server answers 'N' to an SSL request and says in its version text
  // whether one came.
  struct Case {
    pg::TPgSSLMode mode;
    const char* version;  // empty: the connect fails
  } cases[] = {
      {pg::_smPrefer, "PostgreSQL 15.0 on fake, ssl request"},
      {pg::_smAllow, "PostgreSQL 15.0 on fake, no ssl request"},
      {pg::_smDisable, "PostgreSQL 15.0 on fake, no ssl request"},
      {pg::_smRequire, ""},
  };
  for (const auto& c : cases) {
    ASSERT_GT(FakePort(), 0);
    pg::TPgSQLProtocol30 p;
    p.SetSSLOptions(c.mode, nullptr, "", "", "", "");
    try {
      p.Connect("127.0.0.1", FakePort(), 10, "trust", "user", "");
      EXPECT_EQ(p.ServerVersionFull(), c.version);
      p.Disconnect();
    } catch (const EPgError& e) {
      EXPECT_EQ(std::string(c.version), "") << "mode " << int(c.mode);
      EXPECT_EQ(e.Message(), u"SSL connection is not allowed");
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
  }
}

// Reads every value of a simple query's rows as text ("NULL" for NULL).
std::vector<std::string> Query(pg::TPgSQLProtocol& p, const std::string& sql) {
  pg::TPgSQLStatement stmt;
  std::vector<std::string> out;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  while (!p.NoData(stmt)) {
    int n = p.FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      out.push_back(size < 0 ? "NULL" : net.ReadString(size));
    });
    if (n == 0) break;
  }
  return out;
}

TEST(FakeServer, Protocol20Session) {
  ASSERT_GT(FakePort(), 0);
  pg::TPgSQLProtocol20 p;
  p.Connect("127.0.0.1", FakePort(), 10, "v2", "v2_user", "v2_secret");  // MD5
  EXPECT_EQ(p.ServerVersion(), "7.3.4");
  EXPECT_EQ(p.MajorServerVersion(), 7);
  EXPECT_EQ(p.MinorServerVersion(), 3);
  EXPECT_EQ(p.GetBackendPID(), 4321);

  EXPECT_EQ(Query(p, "select three"), (std::vector<std::string>{"x", "NULL", "zz", "NULL", "", "NULL"}));
  std::vector<std::string> nine(9, "NULL");
  nine.front() = "first";
  nine.back() = "ninth";
  EXPECT_EQ(Query(p, "select nine"), nine);

  try {
    Query(p, "select bad");
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), pg::sError);
    EXPECT_EQ(e.Message(), u"parser: parse error at or near \"bad\"");
  }
  std::vector<std::u16string> notices;
  p.OnNotice = [&](pg::TPgErrors& list) {
    for (int i = 0; i < list.Count(); ++i) notices.push_back(list.Items(i).Message());
  };
  EXPECT_EQ(Query(p, "select notice"), std::vector<std::string>{"1"});
  EXPECT_EQ(notices, std::vector<std::u16string>{u"watch out"});
  std::string channel;
  p.OnNotification = [&](int32_t, const std::string& name) { channel = name; };
  Query(p, "notify");
  EXPECT_EQ(channel, "v2_channel");

  // COPY: the server checks the rows it received.
  pg::TPgSQLStatement copy;
  p.ExpectCopyIn(true);
  p.ExecuteStmt(copy, "copy", pg::stUnknown);
  ASSERT_EQ(p.ProtocolState(), pg::psCopyIn);
  pg::TPgSQLNet& net = p.BeginCopyDataBlock();
  std::string data = "1\tone\n2\ttwo\n\\.\n";
  net.WriteBytes(reinterpret_cast<const uint8_t*>(data.data()), 0, static_cast<int>(data.size()));
  p.EndCopyDataBlock();
  p.PutCopyEnd();
  p.ExpectCopyIn(false);

  // Fast path: function 1 adds its arguments, function 2 has no result.
  pg::TPgSQLFuncParams args(2);
  args[0].VInteger = 40;
  args[1].VInteger = 2;
  pg::TPgSQLFuncParam result;
  p.CallServerFunc(1, args, result);
  EXPECT_EQ(result.VInteger, 42);
  p.CallServerFunc(2, {}, result);
  EXPECT_EQ(result.Size, 0);
  EXPECT_THROW(p.CallServerFunc(3, {}, result), EPgError);

  p.Ping(true);
  EXPECT_EQ(Query(p, "select three").size(), 6u);  // still in step
  p.Disconnect();
}

// The date style, and from 8.4 the interval style, are set by SQL after
// the start-up; a COPY outside the bulk loader is refused and the
// connection stays in step.
TEST(FakeServer, Protocol20SessionStylesAndCopyRefusals) {
  ASSERT_GT(FakePort(), 0);
  const struct {
    const char* database;
    std::vector<std::string> styles;
  } servers[] = {
      {"v2", {"ISO, MDY"}},
      {"v2_84", {"ISO, MDY", "postgres"}},
  };
  for (const auto& server : servers) {
    SCOPED_TRACE(server.database);
    pg::TPgSQLProtocol20 p;
    p.Connect("127.0.0.1", FakePort(), 10, server.database, "v2_user", "v2_secret");
    std::vector<std::string> styles = Query(p, "show DateStyle");
    if (server.styles.size() > 1) styles.push_back(Query(p, "show IntervalStyle").at(0));
    EXPECT_EQ(styles, server.styles);
    for (const char* copy : {"copy t from stdin", "copy t to stdout"}) {
      SCOPED_TRACE(copy);
      try {
        Query(p, copy);
        ADD_FAILURE() << "no error";
      } catch (const EPgError& e) {
        EXPECT_EQ(e.Severity(), pg::sError);
        EXPECT_NE(e.Message().find(u"is not supported"), std::u16string::npos);
      }
      EXPECT_EQ(Query(p, "select three").size(), 6u);
    }
    p.Disconnect();
  }
}

// A 3.0 server older than 8.4 refuses IntervalStyle at start-up, one older
// than 9.0 extra_float_digits 3: the driver connects again with the date
// style alone (and sets by SQL the newer settings the server has). A
// refusal that stays is the caller's error.
TEST(FakeServer, OldServerRefusingIntervalStyle) {
  ASSERT_GT(FakePort(), 0);
  for (const auto& [user, version] :
       {std::pair{"someone", "8.3.23"}, std::pair{"newer", "9.6.24"}, std::pair{"v84", "8.4.22"}}) {
    SCOPED_TRACE(user);
    pg::TPgSQLProtocol30 p;
    p.Connect("127.0.0.1", FakePort(), 10, "old_startup", user, "");
    EXPECT_EQ(p.ServerVersion(), version);
    if (std::string(user) != "someone") {
      EXPECT_EQ(Query(p, "show IntervalStyle"), std::vector<std::string>{"postgres"});
    }
    p.Disconnect();
  }
  pg::TPgSQLProtocol30 refused;
  try {
    refused.Connect("127.0.0.1", FakePort(), 10, "old_startup", "refuses_all", "");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), pg::sFatal);
    EXPECT_EQ(e.ErrorCode(), u"42704");
  }
}

TEST(FakeServer, Protocol20Refusals) {
  ASSERT_GT(FakePort(), 0);
  pg::TPgSQLProtocol20 wrong;
  try {
    wrong.Connect("127.0.0.1", FakePort(), 10, "v2", "v2_user", "wrong");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), pg::sFatal);
    EXPECT_EQ(platform::StringToUtf8(e.Message()), "Password authentication failed for user \"v2_user\" (server 127.0.0.1:" +
                                                       std::to_string(FakePort()) + ")");
  }
  // A 3.0 client gets the old server's refusal as an old-style error.
  pg::TPgSQLProtocol30 newer;
  try {
    newer.Connect("127.0.0.1", FakePort(), 10, "v2", "v2_user", "v2_secret");
    FAIL() << "accepted";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.Severity(), pg::sFatal);
    EXPECT_EQ(platform::StringToUtf8(e.Message()),
              "unsupported frontend protocol (server 127.0.0.1:" + std::to_string(FakePort()) + ")");
  }
}

}  // namespace
