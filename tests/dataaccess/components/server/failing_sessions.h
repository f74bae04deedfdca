// What the tests of changes a failure meets share: a table t (k int primary
// key, v text) in the test's own schema, datasets over it on the editing
// session, the ends of a session (killed by the other one, or its answer
// lost on the way), and what reached the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"

namespace unitest {

inline bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

inline int32_t Pid(uni::TUniConnection& c) {
  return dynamic_cast<pg::TPgSQLConnection*>(c.IConnection())->GetProcessID();
}

// The local port of socket `fd`, IPv4 or IPv6 (0 when it has none).
inline int LocalPort(int fd) {
  sockaddr_storage a{};
  socklen_t size = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) return 0;
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
  return 0;
}

// A plain TCP transport that, once armed, lets a request out whole and
// then reads that connection as closed, so the server runs the request but
// its answer never comes. Arm() cuts after the next request, ArmAtCommit()
// after the next COMMIT (or the nth from now). RefuseConnects() fails the
// next connects, as a network that is down would. Each connection has its
// own socket: one closed late does not close a newer one.
class AnswerCutter : public dataaccess::TCRIOHandler {
 public:
  static constexpr int kEveryConnect = -1;

  AnswerCutter() : TCRIOHandler(nullptr) {}
  ~AnswerCutter() override {
    for (const auto& link : links_) Disconnect(link.get());
  }
  platform::TObject* Connect(const platform::String& server, int port, const platform::String&,
                             const platform::String&, const platform::String&) override {
    if (refused_ != 0) {
      if (refused_ > 0) --refused_;
      throw platform::Exception(u"cannot connect: the network is down");
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, Utf8(server).c_str(), &a.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      throw platform::Exception(u"cannot connect");
    }
    // (Kept until the transport goes: the driver may still hold a handle.)
    links_.push_back(std::make_unique<Link>());
    links_.back()->fd = fd;
    return links_.back().get();
  }
  void Disconnect(platform::TObject* h) override {
    Link& link = *static_cast<Link*>(h);
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
  }
  int ReadNoWait(platform::TObject* h, uint8_t* b, int o, int c) override {
    const Link& link = *static_cast<Link*>(h);
    return link.cut || link.fd < 0 ? 0 : static_cast<int>(recv(link.fd, b + o, static_cast<size_t>(c), 0));
  }
  int Read(platform::TObject* h, uint8_t* b, int o, int c) override { return ReadNoWait(h, b, o, c); }
  int Write(platform::TObject* h, const uint8_t* b, int o, int c) override {
    Link& link = *static_cast<Link*>(h);
    if (link.fd < 0) return -1;
    const int n = static_cast<int>(send(link.fd, b + o, static_cast<size_t>(c), MSG_NOSIGNAL));
    // A simple query: 'Q', its length, the text and a zero.
    static constexpr char kCommit[] = "COMMIT";
    const bool commit = c == 5 + static_cast<int>(sizeof kCommit) && b[o] == 'Q' &&
                        std::memcmp(b + o + 5, kCommit, sizeof kCommit) == 0;
    if (armed_ || (armed_at_commit_ > 0 && commit && --armed_at_commit_ == 0)) {
      link.cut = true;
      ++cuts_;
      armed_ = false;
      armed_at_commit_ = 0;
    }
    return n;
  }
  int GetTimeout(platform::TObject*) override { return 0; }
  void SetTimeout(platform::TObject*, int) override {}
  void Arm() { armed_ = true; }
  void ArmAtCommit(int nth = 1) { armed_at_commit_ = nth; }
  void Disarm() {
    armed_ = false;
    armed_at_commit_ = 0;
  }
  // The connections whose answers were cut so far.
  int Cuts() const { return cuts_; }
  // `count` connects fail (kEveryConnect: until asked again with 0).
  void RefuseConnects(int count) { refused_ = count; }
  // The local ports of the connections still open.
  std::vector<int> OpenPorts() const {
    std::vector<int> ports;
    for (const auto& link : links_)
      if (const int port = LocalPort(link->fd); port != 0) ports.push_back(port);
    return ports;
  }

 private:
  struct Link : platform::TObject {
    int fd = -1;
    bool cut = false;
  };
  std::vector<std::unique_ptr<Link>> links_;
  bool armed_ = false;
  int armed_at_commit_ = 0;  // the COMMITs to let out, the last one cut
  int cuts_ = 0;
  int refused_ = 0;  // connects still to fail, or kEveryConnect
};

class FailingSessionsTest : public TwoSessionsTest {
 protected:
  void CreateTable() {
    c_.ExecSQL(u"create table t (k int primary key, v text)");
    c_.ExecSQL(u"insert into t values (1, 'a')");
  }

  // Names are qualified: a reconnected session has the default search path.
  platform::String Table() const { return OwnSchemaName() + u".t"; }

  void Open(uni::ZOdeDidov& q, bool cached, uni::TLockMode mode = uni::lmNone) {
    q.Close();
    q.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q.SetKeyFields(u"k");
    q.SetCachedUpdates(cached);
    q.SetLockMode(mode);
    q.Open();
  }

  void Append(uni::ZOdeDidov& q, int k, const char* v) {
    q.Append();
    q.FieldByName(u"k")->SetAsInteger(k);
    q.FieldByName(u"v")->SetAsString(U(v));
    q.Post();
  }

  // The other session ends `c`'s; `wait`ing until it is gone (as the
  // server's own timeout would have ended it before the next request).
  void Kill(uni::TUniConnection& c, bool wait = false) {
    other_.ExecSQL(u"select pg_terminate_backend(" + platform::IntToStr(Pid(c)) + (wait ? u", 10000)" : u")"));
  }

  void Reconnect() {
    if (!c_.Connected()) c_.Connect();
    c_.ExecSQL(u"set search_path to " + OwnSchemaName() + u", public");
  }

  // The rows of t as the other session reads them, "|" between.
  std::string Rows() { return Server(u"select k || v from t order by k"); }

  // Sends `q`'s change again (its cache applied and committed, or its
  // record posted); answers the error, empty when it went out.
  static std::string SendAgain(uni::ZOdeDidov& q) {
    return ErrorOf([&] {
      if (q.CachedUpdates()) {
        q.ApplyUpdates();
        q.CommitUpdates();
      } else {
        q.Post();
      }
    });
  }
};

// The editing session's statements' texts run through a query component of
// its connection (not the connection's own), as a user's script runs them.
class TextSessionsTest : public FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
    text_.SetConnection(&c_);
  }

  void RunText(const char16_t* sql) {
    text_.SQL()->SetText(sql);
    text_.Execute();
  }

  // `q_`'s cached updates committed: refused as changed by another user
  // (and left pending) or not, t holding `rows` after.
  void ExpectCommittedUpdates(bool refused, const char* rows) {
    const std::string error = ErrorOf([&] { q_.CommitUpdates(); });
    if (refused) {
      EXPECT_TRUE(Contains(error, "Record was changed by another user")) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(q_.UpdatesPending(), refused);
    EXPECT_EQ(Rows(), rows);
  }

  uni::ZOdeDidov text_{nullptr};
};

}  // namespace unitest

using unitest::Contains;
