// Registration benchmark: the time to register a new name on a listener
// that is already waiting for notifications (the listener thread is woken,
// gives up the private connection, the LISTEN runs, the thread waits
// again) against its peer, a LISTEN on an ordinary connection (one round
// trip). Rounds alternate between the two after a pause that lets the
// listener settle into its wait; prints the medians and the ratio.
//   pg_listen_bench HOST PORT DATABASE USER [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_notifications.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::String;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Configure(pg::TPgSQLConnection& c, char** argv) {
  c.SetServer(platform::Utf8ToString(argv[1]));
  c.SetProp(dataaccess::prop::Port, std::stoi(argv[2]));
  c.SetProp(dataaccess::prop::Database, platform::Utf8ToString(argv[3]));
  c.SetUsername(platform::Utf8ToString(argv[4]));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: pg_listen_bench HOST PORT DATABASE USER [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 20;
  pg::TPgSQLConnection base;
  Configure(base, argv);
  base.Connect(String());
  pg::TPgSQLConnection peer;
  Configure(peer, argv);
  peer.Connect(String());
  pg::TPgSQLNotificationsHandler handler(&base);
  const int owner = 0;
  std::vector<String> names{u"bench_first"};
  handler.RegisterEvents(names, &owner, [](const String&, int32_t) {});
  std::vector<double> register_ms, listen_ms;
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the listener waits again
    const String name = platform::Utf8ToString("bench_" + std::to_string(i));
    auto t0 = Clock::now();
    handler.RegisterEvents({name}, &owner, [](const String&, int32_t) {});
    register_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    names.push_back(name);
    t0 = Clock::now();
    peer.ExecCommand(u"LISTEN peer_" + name);
    listen_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  handler.UnregisterEvents(names, &owner);
  const double reg = Median(register_ms), listen = Median(listen_ms);
  std::printf("register on a waiting listener  %8.3f ms (median of %d)\n", reg, rounds);
  std::printf("LISTEN on a connection (peer)   %8.3f ms\n", listen);
  std::printf("ratio register/LISTEN           %8.2f\n", listen > 0 ? reg / listen : 0.0);
  return 0;
}
