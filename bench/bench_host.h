// What the evaluation benchmarks share: a host that answers variables from a
// small table, and a count of heap allocations (the global operator new is
// replaced; include this header from one file of each benchmark only).
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "tarvex/tarvex.h"

namespace BenchHost {
inline std::atomic<long> Allocations{0};
}  // namespace BenchHost

// Out of line, so that the compiler cannot pair an inlined malloc or free
// with a new or delete.
[[gnu::noinline]] void* operator new(std::size_t ASize) {
  BenchHost::Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(ASize ? ASize : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* APtr) noexcept { std::free(APtr); }
[[gnu::noinline]] void operator delete(void* APtr, std::size_t) noexcept { std::free(APtr); }

namespace BenchHost {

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

inline const TTable Table;

inline void Answer(const std::string& AName, Variant& AValue) {
  if (const Variant* found = Table.Find(AName)) AValue = *found;
}

// Allocations per iteration since ABefore, as a counter.
inline void CountAllocations(benchmark::State& AState, long ABefore) {
  AState.counters["allocs/eval"] = benchmark::Counter(
      static_cast<double>(Allocations.load() - ABefore) / static_cast<double>(AState.iterations()));
}

// Evaluates AText in a loop; the result must be AExpected.
inline void RunEvaluate(benchmark::State& AState, const char* AText, const Variant& AExpected) {
  TZEvaluator evaluator;
  evaluator.SetOnGetParam(Answer);
  evaluator.SetText(AText);
  evaluator.Evaluate();  // warm up: first results may allocate
  const long before = Allocations.load();
  for (auto _ : AState) {
    evaluator.Evaluate();
    benchmark::DoNotOptimize(evaluator.GetResult().GetValue());
  }
  CountAllocations(AState, before);
  const Variant& result = evaluator.GetResult().GetValue();
  if (VarType(result) != VarType(AExpected) || VarCmp(result, AExpected) != vrEqual)
    AState.SkipWithError("wrong result");
}

}  // namespace BenchHost
