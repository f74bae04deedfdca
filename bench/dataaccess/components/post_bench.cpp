// Posting edits: a universal query edits and posts each of N rows (StrictUpdate
// on, each change undoable until its row count is checked, and off), against
// the same parameterised UPDATE run by the connection, its peer; the medians
// of the three and their ratios to the peer.
//   post_bench HOST PORT DATABASE USER [ROUNDS]
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_process.h"
#include "dataaccess/components/uni.h"
#include "platform/core/ustring.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 2000;

double PostEveryRow(uni::TUniConnection& c, bool strict, int value) {
  uni::ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.Options()->strict_update = strict;
  q.SQL()->SetText(u"select id, name, amount from post_bench order by id");
  q.Open();
  const auto t0 = Clock::now();
  for (q.First(); !q.Eof(); q.Next()) {
    q.Edit();
    q.FieldByName(u"amount")->SetAsInteger(value);
    q.Post();
  }
  return bench::Seconds(t0);
}

double PlainUpdates(uni::TUniConnection& c, int value) {
  uni::TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"update post_bench set amount = :amount where id = :id");
  const auto t0 = Clock::now();
  for (int id = 1; id <= kRows; ++id) {
    sql.ParamByName(u"amount")->SetAsInteger(value);
    sql.ParamByName(u"id")->SetAsInteger(id);
    sql.Execute();
  }
  return bench::Seconds(t0);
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
  c.ExecSQL(u"drop table if exists post_bench");
  c.ExecSQL(u"create table post_bench (id int primary key, name varchar(40), amount int)");
  c.ExecSQL(u"insert into post_bench select g, 'name ' || g, 0 from generate_series(1, " +
            platform::Utf8ToString(std::to_string(kRows)) + u") g");
  std::vector<double> strict, loose, plain;
  for (int round = 1; round <= rounds; ++round) {
    // Each pass writes a value of its own: an unchanged record sends nothing.
    strict.push_back(PostEveryRow(c, true, 3 * round));
    loose.push_back(PostEveryRow(c, false, 3 * round + 1));
    plain.push_back(PlainUpdates(c, 3 * round + 2));
  }
  const double s = bench::Median(strict), l = bench::Median(loose), p = bench::Median(plain);
  std::printf("%d rows, one post each, medians of %d rounds\n", kRows, rounds);
  std::printf("%-28s %10s %8s\n", "", "seconds", "ratio");
  std::printf("%-28s %10.4f %8.2f\n", "Post, StrictUpdate on", s, s / p);
  std::printf("%-28s %10.4f %8.2f\n", "Post, StrictUpdate off", l, l / p);
  std::printf("%-28s %10.4f %8.2f\n", "UPDATE by the connection", p, 1.0);
  c.ExecSQL(u"drop table post_bench");
  return 0;
}
