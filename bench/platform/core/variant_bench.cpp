// The Variant operations the script interpreter and the record store run
// in their inner loops.
#include "platform/core/variant.h"

#include <benchmark/benchmark.h>

using namespace platform;

namespace {

// Operands are built before the timed loops, so an iteration covers the Variant operation and the
// life of its temporary results, and DoNotOptimize keeps results that nothing else reads from
// being optimized away.
void BM_IntegerAdd(benchmark::State& state) {
  Variant sum = 0;
  const Variant one = 1;
  for (auto _ : state) {
    sum = sum + one;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_IntegerAdd);

void BM_MixedAdd(benchmark::State& state) {
  // The operands differ in type, a 16-bit integer and a double, so the addition has to bring them
  // together: 3 + 2.5 gives 5.5.
  const Variant a = static_cast<int16_t>(3);
  const Variant b = 2.5;
  for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_MixedAdd);

void BM_CompareIntegers(benchmark::State& state) {
  const Variant a = 3, b = 4;
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_CompareIntegers);

void BM_CopyString(benchmark::State& state) {
  const Variant s = u"some text of a field";
  for (auto _ : state) {
    // The copy dies at the end of each iteration, so its destruction is timed too.
    Variant copy = s;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyString);

void BM_ConcatStrings(benchmark::State& state) {
  const Variant a = u"Total: ", b = u"12345";
  for (auto _ : state) benchmark::DoNotOptimize(a + b);
}
BENCHMARK(BM_ConcatStrings);

void BM_ArrayElementIncrement(benchmark::State& state) {
  Variant a = VarArrayCreate({0, 99}, varVariant);
  int i = 0;
  for (auto _ : state) {
    VarArrayPut(a, VarArrayGet(a, {i}) + 1, {i});
    // The bounds 0 to 99 are inclusive; the index goes from 99 back to 0.
    i = (i + 1) % 100;
  }
}
BENCHMARK(BM_ArrayElementIncrement);

void BM_ByteArrayFromBytes(benchmark::State& state) {
  std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 7);
  for (auto _ : state) benchmark::DoNotOptimize(VarArrayFromBytes(bytes));
}
BENCHMARK(BM_ByteArrayFromBytes)->Arg(16)->Arg(4096);

}  // namespace
