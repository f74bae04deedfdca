// Helpers of the driver tests against the test cluster: a connection made
// from the cluster's settings, a query read into rows of Variants through
// the driver record set, and psql as the independent reader.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_error.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/classes/string_list.h"
#include "platform/core/variant.h"
#include "tests/support/pgtest.h"

namespace pgdrivertest {

namespace prop = dataaccess::prop;
using platform::String;
using platform::Variant;
using Row = std::vector<Variant>;

inline std::unique_ptr<pg::TPgSQLConnection> Connect(
    const kvdtest::PgServer& server, const std::function<void(pg::TPgSQLConnection&)>& configure = {}) {
  auto c = std::make_unique<pg::TPgSQLConnection>();
  c->SetServer(platform::Utf8ToString(server.host));
  c->SetUsername(platform::Utf8ToString(server.trust_user));
  c->SetProp(prop::Database, platform::Utf8ToString(server.database));
  c->SetProp(prop::Port, std::stoi(server.port));
  c->SetProp(prop::UseUnicode, true);
  c->SetProp(prop::ConnectionTimeout, 15);
  if (configure) configure(*c);
  c->Connect(String());
  return c;
}

inline void ReadAll(dataaccess::TData& rs, std::vector<Row>& rows) {
  void* rec = rs.AllocRecBuf();
  struct Free {
    dataaccess::TData& rs;
    void* rec;
    ~Free() { rs.FreeRecBuf(rec); }
  } free_rec{rs, rec};
  rs.SetToBegin();
  for (;;) {
    rs.GetNextRecord(rec);
    if (rs.Eof()) break;
    Row row;
    for (int f = 1; f <= rs.FieldCount(); ++f) {
      Variant v;
      rs.GetFieldAsVariant(f, rec, v);
      row.push_back(v);
    }
    rows.push_back(std::move(row));
  }
}

// Every row of `sql`; `configure` sets options and parameters first.
inline std::vector<Row> Query(pg::TPgSQLConnection& c, const String& sql,
                              const std::function<void(pg::TPgSQLRecordSet&)>& configure = {}) {
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(&c);
  rs.SetSQL(sql);
  if (configure) configure(rs);
  rs.Open();
  std::vector<Row> rows;
  ReadAll(rs, rows);
  rs.Close();
  return rows;
}

// The server error a call raises (its SQLSTATE and message) and whether it
// is fatal; "no error" when it raises none.
template <typename F>
std::pair<std::string, bool> ServerError(F f) {
  try {
    f();
  } catch (const pg::EPgError& e) {
    return {platform::StringToUtf8(e.ErrorCode()) + " " + platform::StringToUtf8(e.Message()), e.IsFatalError()};
  }
  return {"no error", false};
}

// The integer in the first column of the first row of `sql`.
inline int Count(pg::TPgSQLConnection& c, const String& sql) { return Query(c, sql)[0][0].AsInteger(); }

inline std::string Text(const Variant& v) {
  if (v.VarType() == platform::varNull) return "NULL";
  return platform::StringToUtf8(v.AsString());
}

// What psql prints for `sql` (unaligned, tuples only), the last newline cut.
inline std::string Psql(const kvdtest::PgServer& server, const std::string& sql) {
  char path[] = "/tmp/kvd-psql-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "<no temp file>";
  FILE* in = fdopen(fd, "w");
  std::fputs(sql.c_str(), in);
  std::fclose(in);
  const std::string cmd = "PGTZ=Europe/Skopje psql -X -q -A -t -h " + server.host + " -p " + server.port + " -U " +
                          server.trust_user + " -d " + server.database + " -f " + path + " 2>&1";
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f != nullptr) {
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
    pclose(f);
  }
  std::remove(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The server log's lines of backend `pid`, once its disconnection is logged
// (or what there is after 10 s). A pid the system gave an earlier backend
// again has that backend's lines before: only the last connection's count.
inline std::string BackendLog(const kvdtest::PgServer& server, int pid) {
  const std::string tag = "[" + std::to_string(pid) + "]";
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    lines.clear();
    std::ifstream in(server.log_path);
    std::stringstream log;
    log << in.rdbuf();
    for (std::string line; std::getline(log, line);) {
      if (line.find(tag) == std::string::npos) continue;
      if (line.find("connection received:") != std::string::npos) lines.clear();
      lines += line + "\n";
    }
    if (lines.find("disconnection:") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return lines;
}

// A fixture reading the metadata object's answers on connection `c_`.
class MetaDataTest : public ::testing::Test {
 protected:
  // Rows of one metadata request, restrictions as name=value lines.
  std::vector<Row> Get(const char16_t* kind, std::initializer_list<String> restrictions = {}) {
    std::vector<Row> rows;
    ReadAll(*Request(kind, restrictions), rows);
    return rows;
  }
  // The value of column `name` in each row.
  std::vector<std::string> Column(const char16_t* kind, const char16_t* name,
                                  std::initializer_list<String> restrictions = {}) {
    dataaccess::TData* data = Request(kind, restrictions);
    const int field = data->FieldByName(name)->FieldNo();
    std::vector<Row> rows;
    ReadAll(*data, rows);
    std::vector<std::string> out;
    for (const Row& row : rows) out.push_back(Text(row[static_cast<size_t>(field - 1)]));
    return out;
  }

  std::unique_ptr<pg::TPgSQLConnection> c_;
  pg::TPgSQLMetaData meta_;

 private:
  dataaccess::TData* Request(const char16_t* kind, std::initializer_list<String> restrictions) {
    platform::TStringList list;
    for (const String& r : restrictions) list.Add(r);
    return meta_.GetMetaData(c_.get(), nullptr, kind, &list);
  }
};

}  // namespace pgdrivertest
