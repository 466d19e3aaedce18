// Evaluation speed: ns per Evaluate, and heap allocations per Evaluate
// (counted by replacing the global operator new), beside a hand-written
// C++ baseline for the first expression.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "tarvex/tarvex.h"

namespace {
std::atomic<long> Allocations{0};
}  // namespace

// Out of line, so that the compiler cannot pair an inlined malloc or free
// with a new or delete.
[[gnu::noinline]] void* operator new(std::size_t ASize) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(ASize ? ASize : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* APtr) noexcept { std::free(APtr); }
[[gnu::noinline]] void operator delete(void* APtr, std::size_t) noexcept { std::free(APtr); }

namespace {

using namespace Ev;

// The host's variables: a small table searched by name.
struct TTable {
  std::array<std::pair<std::string, Variant>, 4> Items = {{
    {"a", VarFromReal(3)},
    {"b", VarFromReal(5)},
    {"s", VarFromLStr("tarvex-benchmark")},
    {"n", VarFromReal(17)},
  }};
  const Variant* Find(const std::string& AName) const {
    for (const auto& item : Items)
      if (item.first == AName) return &item.second;
    return nullptr;
  }
};

const TTable Table;

void Answer(const std::string& AName, Variant& AValue) {
  if (const Variant* found = Table.Find(AName)) AValue = *found;
}

void RunEvaluate(benchmark::State& AState, const char* AText, const Variant& AExpected) {
  TZEvaluator evaluator;
  evaluator.SetOnGetParam(Answer);
  evaluator.SetText(AText);
  evaluator.Evaluate();  // warm up: first results may allocate
  const long before = Allocations.load();
  for (auto _ : AState) {
    evaluator.Evaluate();
    benchmark::DoNotOptimize(evaluator.GetResult().GetValue());
  }
  const long allocations = Allocations.load() - before;
  AState.counters["allocs/eval"] = benchmark::Counter(
      static_cast<double>(allocations) / static_cast<double>(AState.iterations()));
  const Variant& result = evaluator.GetResult().GetValue();
  if (VarType(result) != VarType(AExpected) || VarCmp(result, AExpected) != vrEqual)
    AState.SkipWithError("wrong result");
}

// All high-priority operators bind alike, so this reads as
// opPLUS(opMULT(a, 2), opGT(b, 10)), and FALSE counts 0.
void BM_Compare(benchmark::State& AState) {
  RunEvaluate(AState, "@a * 2 + @b > 10", VarFromReal(6));
}
BENCHMARK(BM_Compare);

// The same expression written by hand, reading the variables the same way.
void BM_CompareBaseline(benchmark::State& AState) {
  const std::string a = "a", b = "b";
  const long before = Allocations.load();
  double result = 0;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    const double va = Table.Find(a)->DoubleValue();
    const double vb = Table.Find(b)->DoubleValue();
    result = va * 2 + (vb > 10 ? -1.0 : 0.0);
    benchmark::DoNotOptimize(result);
  }
  AState.counters["allocs/eval"] = benchmark::Counter(
      static_cast<double>(Allocations.load() - before) / static_cast<double>(AState.iterations()));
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
