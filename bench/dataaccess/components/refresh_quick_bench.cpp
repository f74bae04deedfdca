// Quick refresh benchmark: a universal query over a table of N rows (4,000
// and 16,000) merges the rows the server changed (one row in ten) with
// RefreshQuick(True), against re-opening the same query, its peer; the
// medians of both, their ratio, and how the quick refresh grows from the
// smaller table to the larger one (4.0 is linear).
//   refresh_quick_bench HOST PORT DATABASE USER [ROUNDS]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_process.h"
#include "dataaccess/components/uni.h"
#include "platform/core/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  double refresh = 0;
  double reopen = 0;
};

Times Run(uni::TUniConnection& c, int rows, int rounds) {
  const platform::String n = platform::Utf8ToString(std::to_string(rows));
  c.ExecSQL(u"drop table if exists rq_bench");
  c.ExecSQL(u"create table rq_bench (id int primary key, name varchar(40), amount numeric(12,2), note text)");
  c.ExecSQL(u"insert into rq_bench select g, 'name ' || g, g / 3.0, case when g % 4 = 0 then 'n' || g end "
            u"from generate_series(1, " + n + u") g");
  uni::ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select id, name, amount, note from rq_bench order by id");
  q.Open();
  std::vector<double> refresh, reopen;
  for (int round = 0; round < rounds; ++round) {
    c.ExecSQL(u"update rq_bench set amount = amount + 1 where id % 10 = " +
              platform::Utf8ToString(std::to_string(round % 10)));
    auto t0 = Clock::now();
    q.RefreshQuick(true);
    refresh.push_back(bench::Seconds(t0));
    t0 = Clock::now();
    q.Close();
    q.Open();
    reopen.push_back(bench::Seconds(t0));
  }
  return {bench::Median(refresh), bench::Median(reopen)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 5 ? std::stoi(argv[5]) : 5;
  uni::TUniConnection c(nullptr);
  c.SetProviderName(u"PostgreSQL");
  c.SetServer(platform::Utf8ToString(argv[1]));
  c.SetPort(std::stoi(argv[2]));
  c.SetDatabase(platform::Utf8ToString(argv[3]));
  c.SetUsername(platform::Utf8ToString(argv[4]));
  c.SetLoginPrompt(false);
  c.Connect();
  std::printf("%8s %14s %14s %8s\n", "rows", "RefreshQuick s", "re-open s", "ratio");
  double first = 0;
  for (int rows : {4000, 16000}) {
    const Times t = Run(c, rows, rounds);
    std::printf("%8d %14.4f %14.4f %8.2f\n", rows, t.refresh, t.reopen, t.refresh / t.reopen);
    if (first == 0) {
      first = t.refresh;
    } else {
      std::printf("RefreshQuick 16000/4000 rows: %.2f (4.0 is linear)\n", t.refresh / first);
    }
  }
  c.ExecSQL(u"drop table rq_bench");
  return 0;
}
