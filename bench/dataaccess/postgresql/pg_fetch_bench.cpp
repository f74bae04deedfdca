// Fetch benchmark: an application-shaped result (a join of 40 columns)
// read into memory by several clients, each in a process of its own, in
// interleaved rounds after one warm-up round that is not counted:
//   driver    the driver record set, fetching all rows into the record store
//   stream    libpq in single-row mode, each row converted as it arrives to
//             the same native types the record store keeps (the peer)
//   libpq     libpq's whole result first, then converted likewise
//   protocol  the bare protocol client, values kept as received
//   raw       libpq's result as received (the peer of protocol)
// Each child reports the time until the rows are in memory, the time with
// their release, and its peak resident memory; the parent prints medians
// and the ratios driver/stream, driver/libpq and protocol/raw. The same
// executable runs every side, so the baseline memory is the same; nobody
// trims the heap.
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
#include <memory>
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

// The record store's layout: values in column order, then a null byte each;
// a memo column holds a pointer to a copy of its text.
class RecordLayout {
 public:
  explicit RecordLayout(const PGresult* res) : cols_(PQnfields(res)) {
    size_t at = 0;
    for (int c = 0; c < cols_; ++c) {
      const Kind k = KindOf(PQftype(res, c));
      size_t size = 8;
      if (k == Kind::Int2 || k == Kind::Bool) size = 2;
      if (k == Kind::Int4) size = 4;
      if (k == Kind::Text) size = static_cast<size_t>(std::max(PQfmod(res, c) - 4, 1)) + 1;
      columns_.push_back({k, at, size});
      at += size;
    }
    nulls_at_ = at;
    record_size_ = at + static_cast<size_t>(cols_);
  }

  // One record of row `row` of `res`, converted to native values.
  [[nodiscard]] void* Convert(const PGresult* res, int row) const {
    auto* rec = static_cast<char*>(std::malloc(record_size_));
    std::memset(rec, 0, record_size_);
    for (int c = 0; c < cols_; ++c) {
      const Column& col = columns_[static_cast<size_t>(c)];
      char* dest = rec + col.offset;
      if (PQgetisnull(res, row, c)) {
        rec[nulls_at_ + static_cast<size_t>(c)] = 1;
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
    return rec;
  }

  // Frees the records and the memo texts they point to.
  void Release(std::vector<void*>& records) const {
    for (void* rec : records) {
      for (int c = 0; c < cols_; ++c) {
        const Column& col = columns_[static_cast<size_t>(c)];
        if (col.kind == Kind::Memo && static_cast<char*>(rec)[nulls_at_ + static_cast<size_t>(c)] == 0) {
          char* p;
          std::memcpy(&p, static_cast<char*>(rec) + col.offset, sizeof(p));
          std::free(p);
        }
      }
      std::free(rec);
    }
    std::vector<void*>().swap(records);
  }

 private:
  int cols_;
  std::vector<Column> columns_;
  size_t nulls_at_ = 0;
  size_t record_size_ = 0;
};

PGconn* ConnectLibpq(const Target& t) {
  const std::string conninfo = "host=" + t.host + " port=" + std::to_string(t.port) + " dbname=" + t.db +
                               " user=" + t.user + " sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  return conn;
}

// The whole result first, then converted (convert) or kept as received.
Result RunLibpq(const Target& t, bool convert) {
  Result r;
  const auto t0 = Clock::now();
  PGconn* conn = ConnectLibpq(t);
  PGresult* res = PQexecParams(conn, t.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
  if (PQresultStatus(res) != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  const int rows = PQntuples(res);
  if (convert) {
    const RecordLayout layout(res);
    std::vector<void*> records;
    records.reserve(static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row) records.push_back(layout.Convert(res, row));
    PQclear(res);
    r.to_rows = Seconds(Clock::now() - t0);
    layout.Release(records);
  } else {
    r.to_rows = Seconds(Clock::now() - t0);
    PQclear(res);
  }
  PQfinish(conn);
  r.rows = static_cast<size_t>(rows);
  r.with_release = Seconds(Clock::now() - t0);
  return r;
}

// Single-row mode: each row converted as it arrives and its result freed,
// as a client streaming a large result would.
Result RunLibpqStream(const Target& t) {
  Result r;
  const auto t0 = Clock::now();
  PGconn* conn = ConnectLibpq(t);
  if (!PQsendQueryParams(conn, t.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1) || !PQsetSingleRowMode(conn)) {
    std::fprintf(stderr, "libpq-stream: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  std::unique_ptr<RecordLayout> layout;
  std::vector<void*> records;
  while (PGresult* res = PQgetResult(conn)) {
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_SINGLE_TUPLE) {
      if (!layout) layout = std::make_unique<RecordLayout>(res);
      records.push_back(layout->Convert(res, 0));
    } else if (status != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "libpq-stream: %s", PQerrorMessage(conn));
      std::exit(1);
    }
    PQclear(res);
  }
  r.rows = records.size();
  r.to_rows = Seconds(Clock::now() - t0);
  if (layout) layout->Release(records);
  PQfinish(conn);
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
    else if (side == "stream")
      r = RunLibpqStream(t);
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
  const std::vector<std::string> sides = {"driver", "stream", "libpq", "protocol", "raw"};
  for (const std::string& side : sides) Spawn(argv[0], side, t);  // warm-up: server cache, page cache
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
  std::printf("driver/stream:  to rows %.2f, with release %.2f, peak memory %.2f\n",
              ratio("driver", "stream", &Result::to_rows), ratio("driver", "stream", &Result::with_release),
              ratio("driver", "stream", &Result::peak_kb));
  std::printf("driver/libpq:   to rows %.2f, with release %.2f, peak memory %.2f\n",
              ratio("driver", "libpq", &Result::to_rows), ratio("driver", "libpq", &Result::with_release),
              ratio("driver", "libpq", &Result::peak_kb));
  std::printf("protocol/raw:   to rows %.2f, with release %.2f, peak memory %.2f\n",
              ratio("protocol", "raw", &Result::to_rows), ratio("protocol", "raw", &Result::with_release),
              ratio("protocol", "raw", &Result::peak_kb));
  return 0;
}
