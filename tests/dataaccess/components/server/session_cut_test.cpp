// A connection cut under the client (the server sends nothing) inside a
// transaction: with the posted or applied rows, under a row lock, and after
// a COMMIT went out but before its answer came, when the server may well
// have committed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

constexpr const char* kNotCommitted = "The transaction could not be committed; what was posted in it did not reach";
constexpr const char* kBrokenPipe = "Broken pipe";
constexpr const char* kMayHaveCommitted = "the server may have committed it";

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A plain TCP transport that, once armed, lets the next request out whole
// and then reads the connection as closed, so the server runs the request
// but its answer never comes.
class AnswerCutter : public dataaccess::TCRIOHandler {
 public:
  AnswerCutter() : TCRIOHandler(nullptr) {}
  platform::TObject* Connect(const String& server, int port, const String&, const String&, const String&) override {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, Utf8(server).c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      throw platform::Exception(u"cannot connect");
    }
    fd_ = fd;
    cut_ = false;
    return &handle_;
  }
  void Disconnect(platform::TObject*) override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int ReadNoWait(platform::TObject*, uint8_t* b, int o, int c) override {
    return cut_ ? 0 : static_cast<int>(recv(fd_, b + o, static_cast<size_t>(c), 0));
  }
  int Read(platform::TObject* h, uint8_t* b, int o, int c) override { return ReadNoWait(h, b, o, c); }
  int Write(platform::TObject*, const uint8_t* b, int o, int c) override {
    const int n = static_cast<int>(send(fd_, b + o, static_cast<size_t>(c), MSG_NOSIGNAL));
    cut_ = std::exchange(armed_, false);
    return n;
  }
  int GetTimeout(platform::TObject*) override { return 0; }
  void SetTimeout(platform::TObject*, int) override {}
  void Arm() { armed_ = true; }

 private:
  platform::TObject handle_;
  int fd_ = -1;
  bool armed_ = false;
  bool cut_ = false;
};

class SessionCutTest : public unitest::TwoSessionsTest {
 protected:
  void SetUp() override {
    TwoSessionsTest::SetUp();
    if (IsSkipped()) return;
    c_.ExecSQL(u"create table t (k int primary key, v text)");
    c_.ExecSQL(u"insert into t values (1, 'a')");
  }

  String Table() const { return unitest::OwnSchemaName() + u".t"; }

  void Open(ZOdeDidov& q, bool cached, uni::TLockMode mode = uni::lmNone) {
    q.Close();
    q.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q.SetKeyFields(u"k");
    q.SetCachedUpdates(cached);
    q.SetLockMode(mode);
    q.Open();
  }

  void Append(ZOdeDidov& q, int k, const char* v) {
    q.Append();
    q.FieldByName(u"k")->SetAsInteger(k);
    q.FieldByName(u"v")->SetAsString(U(v));
    q.Post();
  }

  // Shuts the client's socket of c_ down, as a cut network would: the
  // server sends nothing.
  void Cut() {
    const int32_t pid = dynamic_cast<pg::TPgSQLConnection*>(c_.IConnection())->GetProcessID();
    const int port = std::stoi(Server(u"select client_port from pg_stat_activity where pid = " + platform::IntToStr(pid)));
    DIR* d = opendir("/proc/self/fd");
    ASSERT_NE(d, nullptr);
    int found = 0;
    while (dirent* e = readdir(d)) {
      const int fd = std::atoi(e->d_name);
      sockaddr_in a{};
      socklen_t len = sizeof a;
      if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
      if (ntohs(a.sin_port) != port) continue;
      shutdown(fd, SHUT_RDWR);
      ++found;
    }
    closedir(d);
    ASSERT_EQ(found, 1);
  }

  void Reconnect() {
    if (!c_.Connected()) c_.Connect();
    c_.ExecSQL(u"set search_path to " + unitest::OwnSchemaName() + u", public");
  }

  std::string Rows() { return Server(u"select k || v from t order by k"); }
};

TEST_F(SessionCutTest, CutInsideATransactionWithAppliedRows) {
  Open(q_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  Cut();
  const std::string error = ErrorOf([&] { c_.Commit(); });
  EXPECT_TRUE(Contains(error, kNotCommitted)) << error;
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_TRUE(q_.UpdatesPending());
  EXPECT_EQ(Rows(), "1a");
  Reconnect();
  EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); q_.CommitUpdates(); }), "");
  EXPECT_EQ(Rows(), "1a|2b");
}

TEST_F(SessionCutTest, CutInsideATransactionNextApply) {
  Open(q_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  Append(q_, 3, "c");
  Cut();
  const std::string error = ErrorOf([&] { q_.ApplyUpdates(); });
  EXPECT_TRUE(Contains(error, kBrokenPipe)) << error;
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_TRUE(q_.UpdatesPending());
  EXPECT_EQ(Rows(), "1a");
  Reconnect();
  EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); q_.CommitUpdates(); }), "");
  EXPECT_EQ(Rows(), "1a|2b|3c");
}

TEST_F(SessionCutTest, CutUnderAPessimisticEdit) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a' where k = 1");
    Open(q_, cached, uni::lmPessimistic);
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"mine");
    Cut();
    const std::string error = ErrorOf([&] {
      q_.Post();
      if (cached) q_.ApplyUpdates();
    });
    EXPECT_TRUE(Contains(error, kBrokenPipe)) << error;
    if (cached) EXPECT_TRUE(q_.UpdatesPending());
    else EXPECT_EQ(q_.State(), platform::dsEdit);
    EXPECT_EQ(Rows(), "1a");
    Reconnect();
    EXPECT_EQ(ErrorOf([&] {
                if (cached) {
                  q_.ApplyUpdates();
                  q_.CommitUpdates();
                } else {
                  q_.Post();
                }
              }),
              "");
    EXPECT_EQ(Rows(), "1mine");
    q_.Close();
  }
}

TEST_F(SessionCutTest, CutAfterPostsInATransaction) {
  Open(q_, false);
  c_.StartTransaction();
  Append(q_, 2, "b");
  Cut();
  const std::string error = ErrorOf([&] { Append(q_, 3, "c"); });
  EXPECT_TRUE(Contains(error, "did not reach")) << error;
  EXPECT_EQ(q_.State(), platform::dsInsert);
  EXPECT_EQ(Rows(), "1a");
}

// The COMMIT goes out whole and the connection fails before its answer:
// the server committed. The error says the outcome is not known rather than
// that nothing reached the server; what was applied is pending (the user
// checks before sending it again: an insert is refused as a duplicate, not
// written twice).
TEST_F(SessionCutTest, ACommitWhoseAnswerIsLostMayHaveBeenDone) {
  AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  for (const bool failover : {false, true}) {
    SCOPED_TRACE(failover ? "failover" : "no failover");
    c_.Options()->SetLocalFailover(failover);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    Open(q_, true);
    Open(q2_, false);
    c_.StartTransaction();
    Append(q_, 2, "b");
    q_.ApplyUpdates();
    Append(q2_, 3, "c");
    const String pid = platform::IntToStr(dynamic_cast<pg::TPgSQLConnection*>(c_.IConnection())->GetProcessID());
    cutter.Arm();
    const std::string error = ErrorOf([&] { c_.Commit(); });
    // The server ends the session after the COMMIT, when it reads the
    // closed connection.
    for (int i = 0; i < 3000 && Server(u"select count(*) from pg_stat_activity where pid = " + pid) != "0"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Contains(error, kMayHaveCommitted)) << error;
    EXPECT_TRUE(Contains(error, "Connection closed by the server")) << error;
    EXPECT_FALSE(Contains(error, "did not reach")) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a|2b|3c");
    EXPECT_TRUE(q_.UpdatesPending());
    Reconnect();
    EXPECT_TRUE(Contains(ErrorOf([&] { q_.ApplyUpdates(); }), "duplicate key"));
    EXPECT_EQ(Rows(), "1a|2b|3c");
    q_.Close();
    q2_.Close();
  }
}

}  // namespace
