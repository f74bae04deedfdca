// Counting benchmark: the adult morbidity report's query opened through
// TUniConnection and ZOdeDidov, every visit counted into its rows and every
// memo of the stored adult layout written, against psql copying the same
// query's rows to /dev/null (\copy). Each side runs as a process of its own,
// in interleaved rounds; the parent prints medians of the wall time and of
// the peak resident memory, and the ratios.
//   report_count_bench HOST PORT DATABASE USER FROM TO [ROUNDS]   (dates YYYY-MM-DD)
//   report_count_bench --one HOST PORT DATABASE USER FROM TO
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/report_runs.h"
#include "dataaccess/components/uni.h"
#include "platform/classes/reader.h"
#include "platform/classes/strings.h"
#include "platform/core/datetime.h"
#include "platform/core/ustring.h"
#include "report/model/register.h"
#include "report/model/report.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kLines[] = {
    "select * from  PREGLEDI1 inner join osigurenici on osigurenici.mb = pregledi1.mb",
    "WHERE DATA  between  :datumod and :datumdo",
    "and (pregledi1.vidnausluga='1' or pregledi1.vidnausluga='2') ",
    "/*dodaden uslov*/",
    "",
};

platform::TDateTime ParseDate(const std::string& s) {
  return platform::EncodeDate(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)));
}

// The program's side: open, count, write every memo. Prints the counted visits.
int RunReport(char** argv) {
  report::RegisterReportModel();
  report::TqvxReport layout(nullptr);
  {
    std::ifstream file(std::string(KVD_FORMS_DIR) + "/qvxDeca.txt", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    platform::ObjectTextToComponent(platform::Utf8ToString(bytes.str()), &layout);
  }
  uni::TUniConnection connection(nullptr);
  connection.SetProviderName(u"PostgreSQL");
  connection.SetServer(platform::S(argv[0]));
  connection.SetPort(std::stoi(argv[1]));
  connection.SetDatabase(platform::S(argv[2]));
  connection.SetUsername(platform::S(argv[3]));
  connection.SetLoginPrompt(false);
  uni::ZOdeDidov query(nullptr);
  query.SetConnection(&connection);
  for (const char* line : kLines) query.SQL()->Add(platform::S(line));
  const platform::TDateTime from = ParseDate(argv[4]);
  const platform::TDateTime to = ParseDate(argv[5]) + 0.8037;

  app::TMorbidityChoices all;
  all.all_doctors = true;
  const app::TMorbidityFilter filter = app::BuildMorbidityFilter(app::TMorbidityReport::Adult, all);
  const auto t0 = Clock::now();
  app::PrepareMorbidityQuery(query, filter.filter, from, to);
  query.Open();
  const auto t1 = Clock::now();
  auto counts = std::make_unique<app::TKvdCounts>();
  app::CountMorbidity(app::TMorbidityReport::Adult, query, to, *counts);
  const auto t2 = Clock::now();
  app::FillMorbidityReport(app::TMorbidityReport::Adult, *counts,
                           {filter.place_text, filter.doctor_text, u"", from, to}, layout);
  const auto t3 = Clock::now();
  query.Close();
  auto s = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("  open %.3f s, count %.3f s (%lld counted), memos %.3f s\n", s(t0, t1), s(t1, t2),
              static_cast<long long>(std::accumulate(counts->V_M.begin(), counts->V_M.end(), 0LL) +
                                     std::accumulate(counts->V_Z.begin(), counts->V_Z.end(), 0LL)),
              s(t2, t3));
  return 0;
}

struct Sample {
  double seconds;
  long peak_kb;
};

// Runs `args` as a child process; its wall time and peak memory.
Sample Spawn(const std::vector<std::string>& args) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::string(argv[1]) == "--one") return RunReport(argv + 2);
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s HOST PORT DATABASE USER FROM TO [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 7 ? std::max(1, std::atoi(argv[7])) : 5;
  std::string sql;
  for (const char* line : kLines) sql += std::string(sql.empty() ? "" : " ") + line;
  auto replace = [&](const std::string& param, const std::string& value) {
    sql.replace(sql.find(param), param.size(), "'" + value + "'");
  };
  replace(":datumod", argv[5]);
  replace(":datumdo", argv[6]);
  const std::vector<std::string> copy = {"psql", "-X", "-q", "-h", argv[1], "-p", argv[2], "-d", argv[3], "-U", argv[4],
                                         "-c", "\\copy (" + sql + ") to '/dev/null'"};
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> report = {self, "--one", argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
  std::vector<double> copy_s, copy_kb, report_s, report_kb;
  Spawn(copy);  // warm the server's cache
  for (int i = 0; i < rounds; ++i) {
    const Sample c = Spawn(copy);
    const Sample r = Spawn(report);
    copy_s.push_back(c.seconds);
    copy_kb.push_back(static_cast<double>(c.peak_kb));
    report_s.push_back(r.seconds);
    report_kb.push_back(static_cast<double>(r.peak_kb));
  }
  const double cs = Median(copy_s);
  const double rs = Median(report_s);
  std::printf("rounds %d\n", rounds);
  std::printf("psql \\copy        %8.3f s  peak %8.0f KB\n", cs, Median(copy_kb));
  std::printf("adult report run  %8.3f s  peak %8.0f KB\n", rs, Median(report_kb));
  std::printf("ratio time %.2f  memory %.2f\n", rs / cs, Median(report_kb) / Median(copy_kb));
  // Where the report run's time goes, from one more run.
  std::string one = self + " --one";
  for (int i = 1; i <= 6; ++i) one += std::string(" ") + argv[i];
  std::fflush(stdout);
  return std::system(one.c_str()) == 0 ? 0 : 1;
  return 0;
}
