// Long texts through LIKE and LOCATE: the time per value byte must stay flat
// as the texts grow, whatever the mask or the pattern.
#include <benchmark/benchmark.h>

#include <string>

#include "tarvex/tarvex.h"

namespace {

using namespace Ev;

// AText with @v a run of N "a" bytes and @m, @p built from N as the case asks.
void RunText(benchmark::State& AState, const char* AText, std::string (*AMakeArg)(int64_t)) {
  const int64_t n = AState.range(0);
  const Variant value = VarFromLStr(std::string(static_cast<std::size_t>(n), 'a'));
  const Variant arg = VarFromLStr(AMakeArg(n));
  TZEvaluator evaluator;
  evaluator.SetOnGetParam([&](const std::string& AName, Variant& AValue) { AValue = AName == "v" ? value : arg; });
  evaluator.SetText(AText);
  for (auto _ : AState) {
    evaluator.Evaluate();
    benchmark::DoNotOptimize(evaluator.GetResult().GetValue());
  }
  AState.SetComplexityN(n);
}

// A "%" before a byte the value lacks, once for every 100 value bytes.
std::string MissingAfterPercent(int64_t N) {
  std::string mask;
  for (int64_t k = 0; k < N / 100; ++k) mask += "%b";
  return mask;
}

// A group whose members are N blanks: each looks past the blanks after it.
std::string BlankGroup(int64_t N) {
  std::string mask(static_cast<std::size_t>(N) + 3, ' ');
  mask.front() = '[';
  mask.replace(mask.size() - 2, 2, "b]");
  return mask;
}

// A pattern that matches everywhere but in its last byte.
std::string AlmostMatching(int64_t N) { return std::string(static_cast<std::size_t>(N / 10), 'a') + "b"; }

void BM_LikeRepeatedPercent(benchmark::State& AState) { RunText(AState, "@v LIKE @m", MissingAfterPercent); }
void BM_LikeBlankGroup(benchmark::State& AState) { RunText(AState, "@v LIKE @m", BlankGroup); }
void BM_LocateAlmostMatching(benchmark::State& AState) { RunText(AState, "LOCATE(@v, @p)", AlmostMatching); }

}  // namespace

BENCHMARK(BM_LikeRepeatedPercent)->RangeMultiplier(10)->Range(10000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LikeBlankGroup)->RangeMultiplier(10)->Range(10000, 1000000)->Complexity(benchmark::oN);
BENCHMARK(BM_LocateAlmostMatching)->RangeMultiplier(10)->Range(10000, 1000000)->Complexity(benchmark::oN);
