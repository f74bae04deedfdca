// Test helpers for the PostgreSQL driver: an in-memory transport that
// serves scripted server bytes and records what the client wrote, builders
// for backend messages, and a protocol that connects through such a
// transport.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "dataaccess/common/cr_io.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace pgtest {

// Serves `input` in pieces of at most `chunk` bytes; afterwards reads
// return 0 as from a peer that closed.
class FakeVio : public dataaccess::TCRVio {
 public:
  explicit FakeVio(std::string input, int chunk = 1 << 20,
                   std::shared_ptr<std::string> sink = std::make_shared<std::string>())
      : sink_(std::move(sink)), input_(std::move(input)), chunk_(chunk) {}
  int GetTimeout() const override { return timeout_; }
  void SetTimeout(int value) override { timeout_ = value; }
  void Close() override { closed_ = true; }
  int ReadNoWait(uint8_t* buffer, int offset, int count) override {
    ++reads;
    last_error_.clear();
    if (closed_) {
      last_error_ = u"closed";
      return 0;
    }
    int n = static_cast<int>(std::min<size_t>({static_cast<size_t>(count), static_cast<size_t>(chunk_),
                                               input_.size() - pos_}));
    std::memcpy(buffer + offset, input_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int WriteNoWait(const uint8_t* buffer, int offset, int count) override {
    if (closed_ || write_zero) return 0;
    sink_->append(reinterpret_cast<const char*>(buffer) + offset, static_cast<size_t>(count));
    return count;
  }
  // As the TCP transport: nothing is written once closed.
  int Write(const uint8_t* buffer, int offset, int count) override {
    return closed_ ? 0 : TCRVio::Write(buffer, offset, count);
  }
  bool WaitForData(int) override { return pos_ < input_.size(); }
  [[nodiscard]] bool Closed() const { return closed_; }
  [[nodiscard]] size_t Unread() const { return input_.size() - pos_; }

  // Everything the client wrote.
  [[nodiscard]] const std::string& Written() const { return *sink_; }
  int reads = 0;
  bool write_zero = false;

 private:
  std::shared_ptr<std::string> sink_;
  std::string input_;
  size_t pos_ = 0;
  int chunk_;
  int timeout_ = 0;
  bool closed_ = false;
};

inline std::string Int32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}
inline std::string Int16(int16_t v) {
  auto u = static_cast<uint16_t>(v);
  return {static_cast<char>(u >> 8), static_cast<char>(u)};
}
inline std::string Str(const std::string& s) { return s + std::string(1, '\0'); }
// A backend message: type, Int32 length counting itself, body.
inline std::string Msg(char type, const std::string& body) { return std::string(1, type) + Int32(4 + static_cast<int32_t>(body.size())) + body; }

inline std::string AuthOk() { return Msg('R', Int32(0)); }
inline std::string Ready() { return Msg('Z', "I"); }
inline std::string KeyData(int32_t pid, int32_t key) { return Msg('K', Int32(pid) + Int32(key)); }
inline std::string ParamStatus(const std::string& name, const std::string& value) {
  return Msg('S', Str(name) + Str(value));
}
// Text columns named as given.
inline std::string RowDesc(std::initializer_list<std::string> names, int32_t type_oid = 25) {
  std::string body = Int16(static_cast<int16_t>(names.size()));
  for (const auto& n : names) body += Str(n) + Int32(0) + Int16(0) + Int32(type_oid) + Int16(-1) + Int32(-1) + Int16(0);
  return Msg('T', body);
}
// Text values; "\x01NULL" stands for NULL.
inline std::string DataRow(std::initializer_list<std::string> values) {
  std::string body = Int16(static_cast<int16_t>(values.size()));
  for (const auto& v : values) body += v == "\x01NULL" ? Int32(-1) : Int32(static_cast<int32_t>(v.size())) + v;
  return Msg('D', body);
}
inline std::string Complete(const std::string& tag) { return Msg('C', Str(tag)); }
// An ErrorResponse ('E') or NoticeResponse ('N') with the usual fields.
inline std::string ErrorMsg(char type, const std::string& severity, const std::string& code, const std::string& text,
                            const std::string& extra = std::string()) {
  return Msg(type, "S" + Str(severity) + "C" + Str(code) + "M" + Str(text) + extra + std::string(1, '\0'));
}
// Everything a server sends from AuthenticationOk to the answer of the
// version query.
inline std::string StartupTail(const std::string& version = "PostgreSQL 15.4 on x86_64-pc-linux-gnu, compiled") {
  return AuthOk() + ParamStatus("server_encoding", "UTF8") + KeyData(4242, 777) + Ready() + RowDesc({"version"}) +
         DataRow({version}) + Complete("SELECT 1") + Ready();
}

// A protocol (3.0 or 2.0) whose transport is a FakeVio over `input`.
template <class Protocol>
class FakeProtocolOf : public Protocol {
 public:
  explicit FakeProtocolOf(std::string input, int chunk = 1 << 20) : input_(std::move(input)), chunk_(chunk) {}
  // Connects as user "u" to database "d" with password "pw".
  void ConnectFake() { this->Connect("fake", 5432, 0, "d", "u", "pw"); }
  [[nodiscard]] FakeVio& Vio() const { return *static_cast<FakeVio*>(this->Net().Vio()); }
  // Everything written on the connection, also after the transport is gone.
  [[nodiscard]] const std::string& Written() const { return *written_; }

 protected:
  std::unique_ptr<dataaccess::TCRVio> CreateVio() override {
    return std::make_unique<FakeVio>(input_, chunk_, written_);
  }

 private:
  std::shared_ptr<std::string> written_ = std::make_shared<std::string>();
  std::string input_;
  int chunk_;
};
using FakeProtocol = FakeProtocolOf<pg::TPgSQLProtocol30>;
using FakeProtocol20 = FakeProtocolOf<pg::TPgSQLProtocol20>;

}  // namespace pgtest
