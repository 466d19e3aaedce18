// Evaluation speed: ns per Evaluate, and heap allocations per Evaluate
// (counted by replacing the global operator new), beside a hand-written
// C++ baseline for the first expression.
#include <string>

#include "bench/bench_host.h"

namespace {

using namespace Ev;
using BenchHost::RunEvaluate;
using BenchHost::Table;

// All high-priority operators bind alike, so this reads as
// opPLUS(opMULT(a, 2), opGT(b, 10)), and FALSE counts 0.
void BM_Compare(benchmark::State& AState) {
  RunEvaluate(AState, "@a * 2 + @b > 10", VarFromReal(6));
}
BENCHMARK(BM_Compare);

// The same expression written by hand, reading the variables the same way.
void BM_CompareBaseline(benchmark::State& AState) {
  const std::string a = "a", b = "b";
  const long before = BenchHost::Allocations.load();
  double result = 0;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    const double va = Table.Find(a)->DoubleValue();
    const double vb = Table.Find(b)->DoubleValue();
    result = va * 2 + (vb > 10 ? -1.0 : 0.0);
    benchmark::DoNotOptimize(result);
  }
  BenchHost::CountAllocations(AState, before);
  if (result != 6) AState.SkipWithError("wrong result");
}
BENCHMARK(BM_CompareBaseline);

void BM_Arithmetic(benchmark::State& AState) {
  // (8 * -2) / 10 - 5 / 3
  RunEvaluate(AState, "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
              VarFromReal((3.0 + 5.0) * (3.0 - 5.0) / (1 + 3.0 * 3.0) - 5.0 / 3));
}
BENCHMARK(BM_Arithmetic);

void BM_Like(benchmark::State& AState) {
  RunEvaluate(AState, "@s LIKE 't%-[a-c]ench%'", VarFromBool(true));
}
BENCHMARK(BM_Like);

void BM_In(benchmark::State& AState) {
  RunEvaluate(AState,
              "@n IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 17)",
              VarFromBool(true));
}
BENCHMARK(BM_In);

void BM_Between(benchmark::State& AState) {
  RunEvaluate(AState, "@n BETWEEN 10 AND 20", VarFromBool(true));
}
BENCHMARK(BM_Between);

}  // namespace
