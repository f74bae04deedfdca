// PascalScript against Lua 5.4 on the same two programs: 10,000,000 integer
// additions and 1,000,000 string concatenations. Prints each time and the
// ratio of the two interpreters after the benchmarks.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "platform/classes/string_list.h"
#include "script/script.h"

namespace {

const char16_t kPascalAdd[] =
    u"var i, s: Integer;\r\nbegin\r\n  s := 0;\r\n  for i := 1 to 10000000 do\r\n    s := s + 1\r\nend.";
// The text starts again every 1,000 characters, so that both interpreters
// measure concatenation rather than copying ever longer texts.
const char16_t kPascalConcat[] =
    u"var i: Integer; t: String;\r\nbegin\r\n  t := '';\r\n  for i := 1 to 1000000 do\r\n  begin\r\n"
    u"    t := t + 'x';\r\n    if i mod 1000 = 0 then t := ''\r\n  end\r\nend.";
const char kLuaAdd[] = "local s = 0\nfor i = 1, 10000000 do\n  s = s + 1\nend\nreturn s";
const char kLuaConcat[] =
    "local t = ''\nfor i = 1, 1000000 do\n  t = t .. 'x'\n  if i % 1000 == 0 then t = '' end\nend\nreturn #t";

std::map<std::string, double> best;  // seconds per run

void Record(const std::string& name, double seconds) {
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
}

void RunPascal(benchmark::State& state, const char16_t* text, const char* name) {
  script::TqsScript s(nullptr);
  s.AddRTTI();
  s.Lines().SetText(text);
  if (!s.Compile()) {
    state.SkipWithError("does not compile");
    return;
  }
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    s.Execute();
    Record(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void RunLua(benchmark::State& state, const char* text, const char* name) {
  lua_State* l = luaL_newstate();
  luaL_openlibs(l);
  if (luaL_loadstring(l, text) != LUA_OK) {
    state.SkipWithError("does not load");
    lua_close(l);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(l, -1);
    auto t0 = std::chrono::steady_clock::now();
    lua_call(l, 0, 1);
    Record(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    lua_pop(l, 1);
  }
  lua_close(l);
}

void BM_PascalScriptAdditions(benchmark::State& state) { RunPascal(state, kPascalAdd, "add/pascal"); }
void BM_LuaAdditions(benchmark::State& state) { RunLua(state, kLuaAdd, "add/lua"); }
void BM_PascalScriptConcatenations(benchmark::State& state) { RunPascal(state, kPascalConcat, "concat/pascal"); }
void BM_LuaConcatenations(benchmark::State& state) { RunLua(state, kLuaConcat, "concat/lua"); }

BENCHMARK(BM_PascalScriptAdditions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LuaAdditions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PascalScriptConcatenations)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LuaConcatenations)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* what : {"add", "concat"}) {
    std::string w = what;
    if (best.count(w + "/pascal") == 0 || best.count(w + "/lua") == 0) continue;
    double p = best[w + "/pascal"], l = best[w + "/lua"];
    std::printf("%-7s PascalScript %8.1f ms  Lua %8.1f ms  ratio %.1f\n", what, p * 1000, l * 1000, p / l);
  }
  return 0;
}
