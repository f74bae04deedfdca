// Fetch benchmark: an application-shaped result (a join of 40 columns)
// read into memory by three clients, each in a process of its own, in
// interleaved rounds:
//   driver    the driver record set, fetching all rows into the record store
//   libpq     libpq in the binary format, each value converted to the same
//             native type the record store keeps, into one record per row
//   protocol  the bare protocol client, values kept as received
//   raw       libpq's result as received (the peer of protocol)
// Each child reports the time until the rows are in memory, the time with
// their release, and its peak resident memory; the parent prints medians
// and the ratios driver/libpq and protocol/raw. The same executable runs
// every side, so the baseline memory is the same; nobody trims the heap.
//   pg_fetch_bench HOST PORT DATABASE USER SQL [ROUNDS]
//   pg_fetch_bench --one SIDE HOST PORT DATABASE USER SQL
#include <arpa/inet.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_process.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/core/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;

using Target = bench::PgTarget;

struct Result {
  size_t rows = 0;
  double to_rows = 0;       // seconds until the rows are in memory
  double with_release = 0;  // seconds including their release
  long peak_kb = 0;         // peak resident set
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- driver: the record set, every row in the record store

Result RunDriver(const Target& t) {
  Result r;
  const auto t0 = Clock::now();
  {
    pg::TPgSQLConnection c;
    c.SetServer(platform::Utf8ToString(t.host));
    c.SetUsername(platform::Utf8ToString(t.user));
    c.SetProp(dataaccess::prop::Database, platform::Utf8ToString(t.db));
    c.SetProp(dataaccess::prop::Port, t.port);
    c.Connect(platform::String());
    auto rs = std::make_unique<pg::TPgSQLRecordSet>();
    rs->SetConnection(&c);
    rs->SetSQL(platform::Utf8ToString(t.sql));
    rs->SetProp(dataaccess::prop::FetchRows, 1000);
    rs->Open();
    r.rows = static_cast<size_t>(rs->RecordCount());
    r.to_rows = Seconds(Clock::now() - t0);
    rs->Close();
    rs.reset();
  }
  r.with_release = Seconds(Clock::now() - t0);
  return r;
}

// ---- libpq: binary values converted into records of native values

uint32_t Be32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return ntohl(v);
}
uint64_t Be64(const char* p) { return (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4); }

double NumericToDouble(const char* p) {
  const int n = static_cast<int16_t>(Be32(p) >> 16);
  const int weight = static_cast<int16_t>(Be32(p) & 0xFFFF);
  const int sign = static_cast<int>(Be32(p + 4) >> 16);
  if (sign == 0xC000) return std::nan("");
  double v = 0;
  for (int i = 0; i < n; ++i) {
    const int digit = static_cast<int>(static_cast<uint16_t>((static_cast<unsigned char>(p[8 + 2 * i]) << 8) |
                                                             static_cast<unsigned char>(p[9 + 2 * i])));
    v += digit * std::pow(10000.0, weight - i);
  }
  return sign == 0x4000 ? -v : v;
}

enum class Kind { Int2, Int4, Int8, Float8, Numeric, Date, Stamp, Bool, Text, Memo };

struct Column {
  Kind kind;
  size_t offset;
  size_t size;
};

Kind KindOf(Oid type) {
  switch (type) {
    case 21: return Kind::Int2;
    case 23: return Kind::Int4;
    case 20: return Kind::Int8;
    case 701: return Kind::Float8;
    case 1700: return Kind::Numeric;
    case 1082: return Kind::Date;
    case 1114: return Kind::Stamp;
    case 16: return Kind::Bool;
    case 25: return Kind::Memo;
    default: return Kind::Text;
  }
}

Result RunLibpq(const Target& t, bool convert) {
  Result r;
  const auto t0 = Clock::now();
  const std::string conninfo = "host=" + t.host + " port=" + std::to_string(t.port) + " dbname=" + t.db +
                               " user=" + t.user + " sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  PGresult* res = PQexecParams(conn, t.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  const int rows = PQntuples(res);
  const int cols = PQnfields(res);
  std::vector<void*> records;
  if (convert) {
    // The record store's layout: values in column order, then a null byte each.
    std::vector<Column> layout;
    size_t at = 0;
    for (int c = 0; c < cols; ++c) {
      const Kind k = KindOf(PQftype(res, c));
      size_t size = 8;
      if (k == Kind::Int2 || k == Kind::Bool) size = 2;
      if (k == Kind::Int4) size = 4;
      if (k == Kind::Text) size = static_cast<size_t>(std::max(PQfmod(res, c) - 4, 1)) + 1;
      layout.push_back({k, at, size});
      at += size;
    }
    const size_t record_size = at + static_cast<size_t>(cols);
    records.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) {
      auto* rec = static_cast<char*>(std::malloc(record_size));
      std::memset(rec, 0, record_size);
      for (int c = 0; c < cols; ++c) {
        const Column& col = layout[static_cast<size_t>(c)];
        char* dest = rec + col.offset;
        if (PQgetisnull(res, row, c)) {
          rec[at + static_cast<size_t>(c)] = 1;
          continue;
        }
        const char* v = PQgetvalue(res, row, c);
        const int len = PQgetlength(res, row, c);
        switch (col.kind) {
          case Kind::Int2: {
            const auto x = static_cast<int16_t>((static_cast<unsigned char>(v[0]) << 8) | static_cast<unsigned char>(v[1]));
            std::memcpy(dest, &x, 2);
            break;
          }
          case Kind::Int4: {
            const int32_t x = static_cast<int32_t>(Be32(v));
            std::memcpy(dest, &x, 4);
            break;
          }
          case Kind::Int8: {
            const int64_t x = static_cast<int64_t>(Be64(v));
            std::memcpy(dest, &x, 8);
            break;
          }
          case Kind::Float8: {
            const uint64_t bits = Be64(v);
            std::memcpy(dest, &bits, 8);
            break;
          }
          case Kind::Numeric: {
            const double x = NumericToDouble(v);
            std::memcpy(dest, &x, 8);
            break;
          }
          case Kind::Date: {
            const double x = static_cast<int32_t>(Be32(v)) + 36526.0;
            std::memcpy(dest, &x, 8);
            break;
          }
          case Kind::Stamp: {
            const double x = static_cast<double>(static_cast<int64_t>(Be64(v))) / 86400e6 + 36526.0;
            std::memcpy(dest, &x, 8);
            break;
          }
          case Kind::Bool: {
            const uint16_t x = v[0] != 0 ? 1 : 0;
            std::memcpy(dest, &x, 2);
            break;
          }
          case Kind::Text: {
            const size_t n = std::min(static_cast<size_t>(len), col.size - 1);
            std::memcpy(dest, v, n);
            dest[n] = 0;
            break;
          }
          case Kind::Memo: {
            char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
            std::memcpy(copy, v, static_cast<size_t>(len));
            copy[len] = 0;
            std::memcpy(dest, &copy, sizeof(copy));
            break;
          }
        }
      }
      records.push_back(rec);
    }
    PQclear(res);
    res = nullptr;
    r.to_rows = Seconds(Clock::now() - t0);
    for (void* rec : records) {
      for (int c = 0; c < cols; ++c)
        if (layout[static_cast<size_t>(c)].kind == Kind::Memo && static_cast<char*>(rec)[at + static_cast<size_t>(c)] == 0) {
          char* p;
          std::memcpy(&p, static_cast<char*>(rec) + layout[static_cast<size_t>(c)].offset, sizeof(p));
          std::free(p);
        }
      std::free(rec);
    }
    std::vector<void*>().swap(records);
  } else {
    r.to_rows = Seconds(Clock::now() - t0);
    PQclear(res);
  }
  PQfinish(conn);
  r.rows = static_cast<size_t>(rows);
  r.with_release = Seconds(Clock::now() - t0);
  return r;
}

// ---- protocol: the values as received, in one arena

Result RunProtocol(const Target& t) {
  Result r;
  const auto t0 = Clock::now();
  {
    pg::TPgSQLProtocol30 p;
    p.Connect(t.host, t.port, 15, t.db, t.user, "");
    pg::TPgSQLStatement stmt;
    p.PrepareStmt(stmt, t.sql, pg::stUnknown, {});
    for (auto& f : stmt.Fields) f.FormatCode = 1;
    p.BindStmt(stmt, nullptr);
    p.ExecutePreparedStmt(stmt);
    std::vector<char> arena;
    std::vector<int32_t> lengths;
    auto keep = [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      lengths.push_back(size);
      if (size > 0) {
        const size_t at = arena.size();
        arena.resize(at + static_cast<size_t>(size));
        net.ReadBytes(reinterpret_cast<uint8_t*>(arena.data()), static_cast<int>(at), size);
      }
    };
    while (!p.NoData(stmt)) {
      const int n = p.FetchStmt(stmt, 1000, nullptr, keep);
      r.rows += static_cast<size_t>(n);
      if (n == 0) break;
    }
    r.to_rows = Seconds(Clock::now() - t0);
    p.CloseStmt(stmt);
    p.UnPrepareStmt(stmt);
    p.Disconnect();
  }
  r.with_release = Seconds(Clock::now() - t0);
  return r;
}

int RunOne(const std::string& side, const Target& t) {
  Result r;
  try {
    if (side == "driver")
      r = RunDriver(t);
    else if (side == "libpq")
      r = RunLibpq(t, true);
    else if (side == "raw")
      r = RunLibpq(t, false);
    else
      r = RunProtocol(t);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", side.c_str(), e.what());
    return 1;
  }
  r.peak_kb = bench::PeakKb();
  std::printf("%zu %.6f %.6f %ld\n", r.rows, r.to_rows, r.with_release, r.peak_kb);
  return 0;
}

// Runs one side in a child process and reads its report.
Result Spawn(const char* self, const std::string& side, const Target& t) {
  const std::string out =
      bench::RunChild(self, t.ChildArgs(side), side);
  Result r;
  if (std::sscanf(out.c_str(), "%zu %lf %lf %ld", &r.rows, &r.to_rows, &r.with_release, &r.peak_kb) != 4) {
    std::fprintf(stderr, "%s failed\n", side.c_str());
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--one") {
    const Target t = Target::FromArgs(argv, 3);
    return RunOne(argv[2], t);
  }
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER SQL [ROUNDS]\n", argv[0]);
    return 2;
  }
  const Target t = Target::FromArgs(argv, 1);
  const int rounds = argc > 6 ? std::stoi(argv[6]) : 5;
  const std::vector<std::string> sides = {"driver", "libpq", "protocol", "raw"};
  auto results =
      bench::InterleavedRounds<Result>(sides, rounds, [&](const std::string& side) { return Spawn(argv[0], side, t); });
  const size_t rows = results["driver"][0].rows;
  for (const auto& [side, list] : results)
    for (const Result& r : list)
      if (r.rows != rows) {
        std::fprintf(stderr, "row counts differ: %s %zu, driver %zu\n", side.c_str(), r.rows, rows);
        return 1;
      }
  auto median = [&](const std::string& side, auto field) { return bench::MedianOf(results[side], field); };
  std::printf("rows: %zu; medians of %d interleaved rounds, one process per run\n", rows, rounds);
  std::printf("%-9s %12s %16s %12s\n", "side", "to rows (s)", "with release (s)", "peak (MB)");
  for (const std::string& side : sides)
    std::printf("%-9s %12.3f %16.3f %12.1f\n", side.c_str(), median(side, &Result::to_rows),
                median(side, &Result::with_release), median(side, &Result::peak_kb) / 1024.0);
  auto ratio = [&](const std::string& a, const std::string& b, auto field) {
    return median(a, field) / median(b, field);
  };
  std::printf("driver/libpq:   to rows %.2f, with release %.2f, peak memory %.2f\n",
              ratio("driver", "libpq", &Result::to_rows), ratio("driver", "libpq", &Result::with_release),
              ratio("driver", "libpq", &Result::peak_kb));
  std::printf("protocol/raw:   to rows %.2f, with release %.2f, peak memory %.2f\n",
              ratio("protocol", "raw", &Result::to_rows), ratio("protocol", "raw", &Result::with_release),
              ratio("protocol", "raw", &Result::peak_kb));
  return 0;
}
