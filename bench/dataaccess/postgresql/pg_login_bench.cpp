// SCRAM login benchmark: the driver's login (start-up, SCRAM-SHA-256 with
// the server's 4096 PBKDF2 rounds, start-up reports, version query) and
// Terminate, against its peer, libpq's login to the same role (the login
// psql makes) and PQfinish, in the same process. Rounds alternate between
// the two; prints the medians and the ratio. With TLS both use it (the
// driver with SCRAM-SHA-256-PLUS, libpq with its default channel binding).
//   pg_login_bench HOST PORT DATABASE USER PASSWORD [ROUNDS] [tls]
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: pg_login_bench HOST PORT DATABASE USER PASSWORD [ROUNDS] [tls]\n");
    return 2;
  }
  const std::string host = argv[1], port = argv[2], database = argv[3], user = argv[4], password = argv[5];
  const int rounds = argc > 6 ? std::stoi(argv[6]) : 50;
  const bool tls = argc > 7 && std::string(argv[7]) == "tls";
  const std::string conninfo = "host=" + host + " port=" + port + " dbname=" + database + " user=" + user +
                               " password=" + password + (tls ? " sslmode=require" : " sslmode=disable");
  std::string mechanism;
  std::vector<double> driver_ms, libpq_ms;
  for (int i = 0; i <= rounds; ++i) {  // round 0 warms up
    auto t0 = Clock::now();
    {
      pg::TPgSQLProtocol30 p;
      p.SetSSLOptions(tls ? pg::_smRequire : pg::_smDisable, nullptr, "", "", "", "");
      p.Connect(host, std::stoi(port), 15, database, user, password);
      mechanism = p.SASLMechanism();
      p.Disconnect();
    }
    const double driver = Ms(t0);
    t0 = Clock::now();
    PGconn* conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      std::fprintf(stderr, "libpq: %s", PQerrorMessage(conn));
      PQfinish(conn);
      return 1;
    }
    PQfinish(conn);
    const double libpq = Ms(t0);
    if (i == 0) continue;
    driver_ms.push_back(driver);
    libpq_ms.push_back(libpq);
  }
  const double d = Median(driver_ms), l = Median(libpq_ms);
  std::printf("login as %s%s, %d rounds (driver mechanism %s)\n", user.c_str(), tls ? " over TLS" : "", rounds,
              mechanism.c_str());
  std::printf("driver login     %8.2f ms (median)\n", d);
  std::printf("libpq/psql login %8.2f ms (median)\n", l);
  std::printf("ratio driver/libpq %.2f\n", l > 0 ? d / l : 0.0);
  return 0;
}
