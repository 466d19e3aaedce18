// Parse time: setting Text tokenizes, parses and frees the tree it replaces.
#include <benchmark/benchmark.h>

#include <string>

#include "tarvex/tarvex.h"

namespace {

// Setting the same text again does nothing, so each turn alternates between
// the text and the text with one more blank: both parse to the same tree.
void ParseEachTurn(benchmark::State& AState, const std::string& AText) {
  const std::string Texts[2] = {AText, AText + " "};
  Ev::TZEvaluator Evaluator;
  std::size_t Turn = 0;
  for (auto _ : AState) {
    Evaluator.SetText(Texts[Turn++ & 1]);
    benchmark::DoNotOptimize(Evaluator.GetExprTree());
  }
  if (!Evaluator.GetExprTree()) AState.SkipWithError("no tree");
  AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations()) *
                           static_cast<int64_t>(AText.size()));
}

void BM_ParseTypical(benchmark::State& AState) {
  // about 60 characters: variables, a call, a string, IN and both levels
  ParseEachTurn(AState, "(@price * 2 > 10) AND TRIM(@name) LIKE 'ab%' OR @n IN (1, 2)");
}
BENCHMARK(BM_ParseTypical);

// A sum of N terms: time per term stays flat as N grows (linear parsing).
void BM_ParseSum(benchmark::State& AState) {
  const int Terms = static_cast<int>(AState.range(0));
  std::string Text = "1";
  for (int i = 1; i < Terms; ++i) Text += "+1";
  ParseEachTurn(AState, Text);
  AState.SetItemsProcessed(static_cast<int64_t>(AState.iterations()) * Terms);
}
BENCHMARK(BM_ParseSum)->Arg(1000)->Arg(10000)->Arg(100000);

// Nested brackets and calls: the recursive paths, also linear.
void BM_ParseNestedCalls(benchmark::State& AState) {
  const int Depth = static_cast<int>(AState.range(0));
  std::string Text;
  for (int i = 0; i < Depth; ++i) Text += "TRIM(";
  Text += "@s";
  Text.append(static_cast<std::size_t>(Depth), ')');
  ParseEachTurn(AState, Text);
  AState.SetItemsProcessed(static_cast<int64_t>(AState.iterations()) * Depth);
}
BENCHMARK(BM_ParseNestedCalls)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
