// The variant on the evaluator's hot path: combining two numbers in the
// left operand, comparing, copying a text handle and appending in place.
#include <benchmark/benchmark.h>

#include <string>

#include "tarvex/platform/variant.h"

namespace {

using namespace Ev;

void BM_VarAddDouble(benchmark::State& AState) {
  const Variant step = VarFromReal(0.5);
  Variant sum = VarFromReal(0);
  for (auto _ : AState) {
    VarAdd(sum, step);
    benchmark::DoNotOptimize(sum);
  }
  if (sum.DoubleValue() != 0.5 * static_cast<double>(AState.iterations())) AState.SkipWithError("wrong sum");
}
BENCHMARK(BM_VarAddDouble);

// The baseline: the same sum on plain doubles.
void BM_PlainAddDouble(benchmark::State& AState) {
  double sum = 0;
  for (auto _ : AState) {
    sum += 0.5;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_PlainAddDouble);

void BM_VarAddInteger(benchmark::State& AState) {
  const Variant step = VarFromInt(1);
  Variant sum = VarFromInt(0);
  for (auto _ : AState) {
    VarAdd(sum, step);
    if (sum.IntValue() == 1 << 30) sum = VarFromInt(0);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_VarAddInteger);

// A Double beside an Integer takes the full kind table.
void BM_VarMulMixed(benchmark::State& AState) {
  const Variant factor = VarFromInt(1);
  Variant product = VarFromReal(1.5);
  for (auto _ : AState) {
    VarMul(product, factor);
    benchmark::DoNotOptimize(product);
  }
}
BENCHMARK(BM_VarMulMixed);

void BM_VarAddCurrency(benchmark::State& AState) {
  const Variant step = VarFromCurr(Currency{1});
  Variant sum = VarFromCurr(Currency{0});
  for (auto _ : AState) {
    VarAdd(sum, step);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_VarAddCurrency);

void BM_VarCmpDouble(benchmark::State& AState) {
  const Variant a = VarFromReal(12), b = VarFromReal(10);
  for (auto _ : AState) benchmark::DoNotOptimize(VarCmp(a, b));
}
BENCHMARK(BM_VarCmpDouble);

void BM_VarCmpIntegerDouble(benchmark::State& AState) {
  const Variant a = VarFromInt(12), b = VarFromReal(10);
  for (auto _ : AState) benchmark::DoNotOptimize(VarCmp(a, b));
}
BENCHMARK(BM_VarCmpIntegerDouble);

void BM_VarCmpString(benchmark::State& AState) {
  const Variant a = VarFromLStr("alpha beta"), b = VarFromLStr("alpha gamma");
  for (auto _ : AState) benchmark::DoNotOptimize(VarCmp(a, b));
}
BENCHMARK(BM_VarCmpString);

// A constant node's text handed out and dropped, as each evaluation does.
void BM_CopyString(benchmark::State& AState) {
  const Variant text = VarFromLStr(std::string(64, 'x'));
  for (auto _ : AState) {
    Variant copy = text;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyString);

// A text built by repeated appends, as a chain of + does: the left operand
// alone holds its text, so each append grows it in place.
void BM_AppendString(benchmark::State& AState) {
  const Variant piece = VarFromLStr(std::string(16, 'y'));
  const auto count = AState.range(0);
  for (auto _ : AState) {
    Variant text = VarFromLStr("");
    for (int64_t i = 0; i < count; ++i) VarAdd(text, piece);
    benchmark::DoNotOptimize(text);
  }
  AState.SetBytesProcessed(AState.iterations() * count * 16);
}
BENCHMARK(BM_AppendString)->Arg(4)->Arg(64)->Arg(1024);

// The baseline: the same appends on a plain string.
void BM_PlainAppendString(benchmark::State& AState) {
  const std::string piece(16, 'y');
  const auto count = AState.range(0);
  for (auto _ : AState) {
    std::string text;
    for (int64_t i = 0; i < count; ++i) text += piece;
    benchmark::DoNotOptimize(text);
  }
  AState.SetBytesProcessed(AState.iterations() * count * 16);
}
BENCHMARK(BM_PlainAppendString)->Arg(4)->Arg(64)->Arg(1024);

// The evaluator's shape: a shared constant on the left, then one append,
// which copies the text once.
void BM_JoinConstants(benchmark::State& AState) {
  const Variant left = VarFromLStr("hello, "), right = VarFromLStr("world");
  for (auto _ : AState) {
    Variant result = left;
    VarAdd(result, right);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_JoinConstants);

}  // namespace
