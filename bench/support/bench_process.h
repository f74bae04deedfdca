// What the benchmarks share: peak memory of this process, medians, elapsed
// seconds, and running one side of a comparison in a child process of its
// own (so each side's peak memory is its own) and reading what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Peak resident memory of this process in KiB (VmHWM).
inline long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs `program` with `args` and returns its standard output; a child that
// cannot start or fails ends the benchmark with `what` named.
inline std::string RunChild(const char* program, const std::vector<std::string>& args, const std::string& what) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", what.c_str());
    std::exit(1);
  }
  return out;
}

// The server and query of a database benchmark, as its command line names
// them: HOST PORT DATABASE USER SQL.
struct PgTarget {
  std::string host, db, user, sql;
  int port = 0;

  // The five arguments from argv[first] on.
  static PgTarget FromArgs(char** argv, int first) {
    return {argv[first], argv[first + 2], argv[first + 3], argv[first + 4], std::stoi(argv[first + 1])};
  }
  // The command line of a child that runs one side: --one SIDE and the five.
  [[nodiscard]] std::vector<std::string> ChildArgs(const std::string& side) const {
    return {"--one", side, host, std::to_string(port), db, user, sql};
  }
};

// Runs every side `rounds` times through `spawn(side)`; the order turns each
// round, so no side always runs first.
template <typename Result, typename Spawn>
std::map<std::string, std::vector<Result>> InterleavedRounds(const std::vector<std::string>& sides, int rounds,
                                                             Spawn spawn) {
  std::map<std::string, std::vector<Result>> results;
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < sides.size(); ++k) {
      const std::string& side = sides[(k + static_cast<size_t>(round)) % sides.size()];
      results[side].push_back(spawn(side));
    }
  return results;
}

// The median of one member over a side's runs.
template <typename Result, typename Field>
double MedianOf(const std::vector<Result>& runs, Field field) {
  std::vector<double> v;
  for (const Result& r : runs) v.push_back(static_cast<double>(r.*field));
  return Median(v);
}

}  // namespace bench
