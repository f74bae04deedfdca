// PascalScript against Lua 5.4 on the same programs, each compiled once and
// timed on execution only, the runs of the two interpreters alternating.
// Every program leaves one integer (the global R in PascalScript, the
// returned value in Lua); the two must agree. Prints each best time, the
// ratio of the two interpreters and the geometric mean of the ratios.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/classes/string_list.h"
#include "script/script.h"

namespace {

// One program written twice. Both texts must compute the same integer, because main compares the
// results and fails the run when they differ. The name serves as benchmark name and as key prefix
// in the maps below, so it has to be unique.
struct Program {
  const char* name;
  // Has to declare a global R and assign it on each run, since RunBoth looks it up by that name.
  const char16_t* pascal;
  // A chunk that returns its integer; RunBoth asks the call for exactly one result.
  const char* lua;
};

// `add` and `concat` are the shapes the interpreter special-cases (an
// add-assignment, a one-character append); the others are ordinary code.
// The text of `concat` starts again every 1,000 characters, so that both
// interpreters measure concatenation rather than copying ever longer texts.
const Program kPrograms[] = {
    {"add",
     u"var i, s, R: Integer;\r\nbegin\r\n  s := 0;\r\n  for i := 1 to 10000000 do\r\n    s := s + 1;\r\n"
     u"  R := s\r\nend.",
     "local s = 0\nfor i = 1, 10000000 do\n  s = s + 1\nend\nreturn s"},
    {"concat",
     u"var i, R: Integer; t: String;\r\nbegin\r\n  t := ''; R := 0;\r\n  for i := 1 to 1000000 do\r\n  begin\r\n"
     u"    t := t + 'x';\r\n    if i mod 1000 = 0 then begin R := R + Length(t); t := '' end\r\n  end\r\nend.",
     "local t, r = '', 0\nfor i = 1, 1000000 do\n  t = t .. 'x'\n  if i % 1000 == 0 then r = r + #t; t = '' end\n"
     "end\nreturn r"},
    {"arith",
     u"var i, s, R: Integer;\r\nbegin\r\n  s := 0;\r\n  for i := 1 to 2000000 do\r\n"
     u"    s := (s + i * 7 - i div 3 + (i mod 13)) mod 1000003;\r\n  R := s\r\nend.",
     "local s = 0\nfor i = 1, 2000000 do\n  s = (s + i * 7 - i // 3 + (i % 13)) % 1000003\nend\nreturn s"},
    {"strings",
     u"var i, R: Integer; t, u: String;\r\nbegin\r\n  R := 0; u := 'abcdef';\r\n  for i := 1 to 300000 do\r\n"
     u"  begin\r\n    t := 'n' + IntToStr(i) + ':' + Copy(u, 2, 3) + ';';\r\n    R := R + Length(t)\r\n  end\r\nend.",
     "local r, u = 0, 'abcdef'\nfor i = 1, 300000 do\n  local t = 'n' .. tostring(i) .. ':' .. string.sub(u, 2, 4) .. ';'\n"
     "  r = r + #t\nend\nreturn r"},
    {"calls",
     u"var i, s, R: Integer;\r\n"
     u"function Mix(a, b, c: Integer): Integer;\r\nbegin\r\n  Result := a + b - c\r\nend;\r\n"
     u"begin\r\n  s := 0;\r\n  for i := 1 to 1000000 do\r\n    s := Mix(s, i, 3) mod 1000003;\r\n  R := s\r\nend.",
     "local function mix(a, b, c) return a + b - c end\nlocal s = 0\nfor i = 1, 1000000 do\n"
     "  s = mix(s, i, 3) % 1000003\nend\nreturn s"},
    {"fib",
     u"var R: Integer;\r\n"
     u"function Fib(n: Integer): Integer;\r\nbegin\r\n  if n < 2 then Result := n\r\n"
     u"  else Result := Fib(n - 1) + Fib(n - 2)\r\nend;\r\n"
     u"begin\r\n  R := Fib(27)\r\nend.",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nreturn fib(27)"},
    {"bubble",
     u"var a: array[1..1000] of Integer; i, j, t, x, R: Integer;\r\nbegin\r\n  x := 1;\r\n"
     u"  for i := 1 to 1000 do\r\n  begin\r\n    x := (x * 97 + 13) mod 10007;\r\n    a[i] := x\r\n  end;\r\n"
     u"  for i := 1 to 999 do\r\n    for j := 1 to 1000 - i do\r\n      if a[j] > a[j + 1] then\r\n"
     u"      begin\r\n        t := a[j]; a[j] := a[j + 1]; a[j + 1] := t\r\n      end;\r\n"
     u"  R := 0;\r\n  for i := 1 to 1000 do R := (R * 31 + a[i]) mod 1000003\r\nend.",
     "local a, x = {}, 1\nfor i = 1, 1000 do\n  x = (x * 97 + 13) % 10007\n  a[i] = x\nend\n"
     "for i = 1, 999 do\n  for j = 1, 1000 - i do\n    if a[j] > a[j + 1] then\n"
     "      local t = a[j]; a[j] = a[j + 1]; a[j + 1] = t\n    end\n  end\nend\n"
     "local r = 0\nfor i = 1, 1000 do r = (r * 31 + a[i]) % 1000003 end\nreturn r"},
    {"sieve",
     u"var f: array[0..300000] of Boolean; i, j, R: Integer;\r\nbegin\r\n"
     u"  for i := 2 to 300000 do f[i] := True;\r\n  R := 0;\r\n  for i := 2 to 300000 do\r\n"
     u"    if f[i] then\r\n    begin\r\n      R := R + 1;\r\n      j := i + i;\r\n"
     u"      while j <= 300000 do\r\n      begin\r\n        f[j] := False;\r\n        j := j + i\r\n      end\r\n"
     u"    end\r\nend.",
     "local f, r = {}, 0\nfor i = 2, 300000 do f[i] = true end\nfor i = 2, 300000 do\n  if f[i] then\n"
     "    r = r + 1\n    local j = i + i\n    while j <= 300000 do\n      f[j] = false\n      j = j + i\n"
     "    end\n  end\nend\nreturn r"},
    {"report",
     u"var counts: array[0..6] of Integer; i, k, R: Integer; line: String;\r\n"
     u"function Pad(s: String; n: Integer): String;\r\nbegin\r\n  Result := s;\r\n"
     u"  while Length(Result) < n do Result := ' ' + Result\r\nend;\r\n"
     u"function Category(i: Integer): Integer;\r\nbegin\r\n  Result := (i * 7 + i div 5) mod 7\r\nend;\r\n"
     u"begin\r\n  R := 0;\r\n  for k := 0 to 6 do counts[k] := 0;\r\n  for i := 1 to 50000 do\r\n  begin\r\n    k := Category(i);\r\n"
     u"    counts[k] := counts[k] + 1;\r\n"
     u"    line := Pad(IntToStr(i), 8) + ' | ' + Copy('ABCDEFG', k + 1, 1) + ' | ' + Pad(IntToStr(counts[k]), 6);\r\n"
     u"    R := (R + Length(line) * (k + 1)) mod 1000003\r\n  end;\r\n"
     u"  for k := 0 to 6 do R := R + counts[k] * k\r\nend.",
     "local counts = {}\nfor k = 0, 6 do counts[k] = 0 end\n"
     "local function pad(s, n) local r = s while #r < n do r = ' ' .. r end return r end\n"
     "local function category(i) return (i * 7 + i // 5) % 7 end\nlocal r = 0\nfor i = 1, 50000 do\n"
     "  local k = category(i)\n  counts[k] = counts[k] + 1\n"
     "  local line = pad(tostring(i), 8) .. ' | ' .. string.sub('ABCDEFG', k + 1, k + 1) .. ' | ' .. "
     "pad(tostring(counts[k]), 6)\n  r = (r + #line * (k + 1)) % 1000003\nend\n"
     "for k = 0, 6 do r = r + counts[k] * k end\nreturn r"},
};

// Keyed by program and interpreter, such as "fib/pascal" and "fib/lua"; filled by RunBoth and read
// by main after the benchmarks have run.
std::map<std::string, double> best;  // seconds per run
// Same keys as the times. For "add" both entries should be 10000000, for "concat" 1000000: a
// thousand texts of 1000 characters.
std::map<std::string, long long> results;

// Keeps the minimum, as load on the machine can lengthen a run but not shorten it. A name not seen
// before is stored whatever its time.
void Record(const std::string& name, double seconds) {
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
}

// Uses the steady clock, which does not jump when the system time is set.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Each iteration runs the program once in each interpreter, one right after
// the other, so that a change in the machine's load touches both; the best
// time of each counts.
void RunBoth(benchmark::State& state, const Program& p) {
  const std::string name = p.name;
  script::TqsScript s(nullptr);
  s.AddRTTI();
  s.Lines().SetText(p.pascal);
  // Compiling happens once, before the timed loop. On failure the function returns without
  // recording a time, and main then leaves the program out of the table and the means.
  if (!s.Compile()) {
    state.SkipWithError(("does not compile: " + platform::StringToUtf8(s.ErrorMsg())).c_str());
    return;
  }
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  // Compiles the chunk without running it and leaves it as a function on top of the stack, where
  // the loop expects it.
  if (luaL_loadstring(l, p.lua) != LUA_OK) {
    state.SkipWithError("does not load");
    lua_close(l);
    return;
  }
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // The programs set their variables anew at the start, so running the same compiled script
    // again gives the same R.
    s.Execute();
    Record(name + "/pascal", Seconds(t0));
    // lua_call removes the function it calls, so a copy is pushed and the compiled chunk stays on
    // the stack for the next iteration. The copy is made before the clock starts.
    lua_pushvalue(l, -1);
    t0 = std::chrono::steady_clock::now();
    lua_call(l, 0, 1);
    Record(name + "/lua", Seconds(t0));
    results[name + "/lua"] = lua_tointeger(l, -1);
    // Drops the result so that the chunk is on top again; otherwise the next lua_pushvalue would
    // copy an integer and the call would fail.
    lua_pop(l, 1);
  }
  // Read once after the loop, so this is the value left by the last run, outside the timing.
  results[name + "/pascal"] = s.Find(u"R")->GetValue().AsInt64();
  lua_close(l);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Program& p : kPrograms) {
    // The lambda keeps a reference to p and runs later, inside RunSpecifiedBenchmarks. That works
    // because p refers to an element of kPrograms, which lives as long as the process.
    benchmark::RegisterBenchmark(p.name, [&p](benchmark::State& s) { RunBoth(s, p); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double log_all = 0, log_sum = 0;
  int n_all = 0, n = 0;
  bool all_agree = true;
  for (const Program& p : kPrograms) {
    const std::string w = p.name;
    // Passes over programs that a command-line filter left out or that did not compile or load;
    // count() tests for the key without inserting it.
    if (best.count(w + "/pascal") == 0 || best.count(w + "/lua") == 0) continue;
    const double ps = best[w + "/pascal"], ls = best[w + "/lua"];
    // A difference is printed behind the row and remembered for the exit code, but the program's
    // ratio still enters the means.
    const bool agree = results[w + "/pascal"] == results[w + "/lua"];
    all_agree = all_agree && agree;
    std::printf("%-8s PascalScript %8.1f ms  Lua %8.1f ms  ratio %5.2f  result %lld%s\n", p.name, ps * 1000,
                ls * 1000, ps / ls, results[w + "/pascal"],
                agree ? "" : (" DIFFERS from Lua's " + std::to_string(results[w + "/lua"])).c_str());
    // Sums logarithms for the geometric mean, which treats twice as slow and twice as fast as
    // equal steps: ratios 0.5 and 2 average to exp(0) = 1, where the arithmetic mean would say
    // 1.25.
    log_all += std::log(ps / ls);
    ++n_all;
    // The second mean leaves out the two programs the interpreter special-cases, so they cannot
    // flatter the figure for ordinary code.
    if (w != "add" && w != "concat") {
      log_sum += std::log(ps / ls);
      ++n;
    }
  }
  // With no program timed the division would be 0 / 0, so the line is left out.
  if (n_all > 0) std::printf("geometric mean of all ratios: %.2f\n", std::exp(log_all / n_all));
  if (n > 0) std::printf("geometric mean without add and concat: %.2f\n", std::exp(log_sum / n));
  // The exit code reports agreement of the results, not speed; programs that were skipped do not
  // count against it.
  return all_agree ? 0 : 1;
}
