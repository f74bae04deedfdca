// Fetch benchmark: reads every row of a 10-column table through the
// extended query protocol with the driver and with libpq in the same run,
// keeping every value in memory as both clients must, and prints the times
// and their ratio.
//   pg_fetch_bench HOST PORT DATABASE USER [TABLE] [ROUNDS]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Values of a whole result in one arena, as a client that fetches all
// rows before returning keeps them.
struct Rows {
  std::vector<char> arena;
  std::vector<int32_t> lengths;
  size_t count = 0;
};

size_t FetchWithDriver(const std::string& host, int port, const std::string& db, const std::string& user,
                       const std::string& sql) {
  pg::TPgSQLProtocol30 p;
  p.Connect(host, port, 15, db, user, "");
  pg::TPgSQLStatement stmt;
  p.PrepareStmt(stmt, sql, pg::stUnknown, {});
  p.BindStmt(stmt, nullptr);
  p.ExecutePreparedStmt(stmt);
  Rows rows;
  rows.arena.reserve(64 << 20);
  rows.lengths.reserve(10 << 20);
  auto keep = [&rows](pg::TPgSQLNet& net, int size, void*, int, int) {
    rows.lengths.push_back(size);
    if (size > 0) {
      size_t at = rows.arena.size();
      rows.arena.resize(at + static_cast<size_t>(size));
      net.ReadBytes(reinterpret_cast<uint8_t*>(rows.arena.data()), static_cast<int>(at), size);
    }
  };
  while (!p.NoData(stmt)) {
    int n = p.FetchStmt(stmt, 1000, nullptr, keep);
    rows.count += static_cast<size_t>(n);
    if (n == 0) break;
  }
  p.CloseStmt(stmt);
  p.UnPrepareStmt(stmt);
  p.Disconnect();
  return rows.count;
}

size_t FetchWithLibpq(const std::string& host, int port, const std::string& db, const std::string& user,
                      const std::string& sql) {
  std::string conninfo =
      "host=" + host + " port=" + std::to_string(port) + " dbname=" + db + " user=" + user + " sslmode=disable";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return 0;
  }
  // PQexecParams uses the extended protocol, as the driver does here.
  PGresult* res = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
  size_t count = PQresultStatus(res) == PGRES_TUPLES_OK ? static_cast<size_t>(PQntuples(res)) : 0;
  PQclear(res);
  PQfinish(conn);
  return count;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER [TABLE] [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string host = argv[1], db = argv[3], user = argv[4];
  int port = std::stoi(argv[2]);
  std::string table = argc > 5 ? argv[5] : "bench_rows";
  int rounds = argc > 6 ? std::stoi(argv[6]) : 5;
  std::string sql = "select * from " + table;

  std::vector<double> ours, theirs;
  size_t rows_ours = 0, rows_theirs = 0;
  try {
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      rows_ours = FetchWithDriver(host, port, db, user, sql);
      auto t1 = Clock::now();
      rows_theirs = FetchWithLibpq(host, port, db, user, sql);
      auto t2 = Clock::now();
      ours.push_back(Seconds(t1 - t0));
      theirs.push_back(Seconds(t2 - t1));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driver: %s\n", e.what());
    return 1;
  }
  if (rows_ours != rows_theirs || rows_ours == 0) {
    std::fprintf(stderr, "row counts differ: driver %zu, libpq %zu\n", rows_ours, rows_theirs);
    return 1;
  }
  double a = Median(ours), b = Median(theirs);
  std::printf("rows per fetch:        %zu (10 columns)\n", rows_ours);
  std::printf("driver, median of %d:  %.3f s\n", rounds, a);
  std::printf("libpq,  median of %d:  %.3f s\n", rounds, b);
  std::printf("ratio driver/libpq:    %.2f\n", a / b);
  return 0;
}
