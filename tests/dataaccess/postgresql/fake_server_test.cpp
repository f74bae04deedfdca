// The protocol against a scripted fake server: crypt authentication, which
// current servers no longer offer, and servers that send broken messages,
// close in the middle of one or never answer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_sql_protocol.h"

extern char** environ;

namespace {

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
    while (poll(&pfd, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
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
      {"silent", u"Socket error on read. WSAGetLastError return 110($6E)"},
  };
  for (const auto& c : cases) {
    ASSERT_GT(FakePort(), 0);
    pg::TPgSQLProtocol30 p;
    try {
      p.Connect("127.0.0.1", FakePort(), 1, c.scenario, "user", "");
      ADD_FAILURE() << c.scenario << ": connected";
      continue;
    } catch (const EPgError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.scenario;
      EXPECT_EQ(e.Severity(), pg::sFatal) << c.scenario;
    }
    // The object stays sound: further use fails cleanly, and so does
    // Terminate on the dead connection.
    pg::TPgSQLStatement stmt;
    EXPECT_THROW(p.ExecuteStmt(stmt, "select 1", pg::stUnknown), EPgError) << c.scenario;
    p.Disconnect();
  }
}

}  // namespace
