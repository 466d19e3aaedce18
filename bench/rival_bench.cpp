// The two numeric expressions of the evaluation benchmark beside muparser
// and beside the same arithmetic written by hand. muparser binds each
// variable to a double once, when the expression is set; tarvex asks its
// handler on every Evaluate, so it runs twice: with the table host of the
// other benchmarks, and with a handler that answers from bound doubles.
#include <muParser.h>

#include <string>

#include "bench/bench_host.h"

namespace {

using namespace Ev;

double A = 3, B = 5;

struct TExpression {
  const char* Ours;
  const char* Rival;
  double (*Native)(double, double);
};

// Our grammar binds all high-priority operators alike and counts TRUE as -1;
// for these values the comparison is FALSE either way.
const TExpression Compare{"@a * 2 + @b > 10", "a*2+(b>10)",
                          [](double a, double b) { return a * 2 + (b > 10 ? -1.0 : 0.0); }};
const TExpression Arithmetic{"(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
                             "(a+b)*(a-b)/(1+a*a)-b/3",
                             [](double a, double b) { return (a + b) * (a - b) / (1 + a * a) - b / 3; }};

double Expected(const TExpression& AExpression) { return AExpression.Native(A, B); }

// The handler closest to muparser's binding: the name picks a double.
void AnswerBound(const std::string& AName, Variant& AValue) {
  if (AName.size() == 1 && (AName[0] == 'a' || AName[0] == 'b'))
    AValue = VarFromReal(AName[0] == 'a' ? A : B);
}

void BM_Tarvex(benchmark::State& AState, const TExpression& AExpression) {
  BenchHost::RunEvaluate(AState, AExpression.Ours, VarFromReal(Expected(AExpression)));
}

void BM_TarvexBound(benchmark::State& AState, const TExpression& AExpression) {
  TZEvaluator evaluator;
  evaluator.SetOnGetParam(AnswerBound);
  evaluator.SetText(AExpression.Ours);
  evaluator.Evaluate();
  const long before = BenchHost::Allocations.load();
  for (auto _ : AState) {
    evaluator.Evaluate();
    benchmark::DoNotOptimize(evaluator.GetResult().GetValue());
  }
  BenchHost::CountAllocations(AState, before);
  if (evaluator.GetResult().AsFloat() != Expected(AExpression)) AState.SkipWithError("wrong result");
}

void BM_MuParser(benchmark::State& AState, const TExpression& AExpression) {
  double result = 0;
  try {
    mu::Parser parser;
    parser.DefineVar("a", &A);
    parser.DefineVar("b", &B);
    parser.SetExpr(AExpression.Rival);
    parser.Eval();  // the first Eval builds the byte code
    const long before = BenchHost::Allocations.load();
    for (auto _ : AState) {
      result = parser.Eval();
      benchmark::DoNotOptimize(result);
    }
    BenchHost::CountAllocations(AState, before);
  } catch (const mu::Parser::exception_type& e) {
    AState.SkipWithError(e.GetMsg().c_str());
    return;
  }
  if (result != Expected(AExpression)) AState.SkipWithError("wrong result");
}

void BM_Native(benchmark::State& AState, const TExpression& AExpression) {
  double result = 0;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(A);
    benchmark::DoNotOptimize(B);
    result = AExpression.Native(A, B);
    benchmark::DoNotOptimize(result);
  }
  if (result != Expected(AExpression)) AState.SkipWithError("wrong result");
}

BENCHMARK_CAPTURE(BM_Tarvex, Compare, Compare);
BENCHMARK_CAPTURE(BM_TarvexBound, Compare, Compare);
BENCHMARK_CAPTURE(BM_MuParser, Compare, Compare);
BENCHMARK_CAPTURE(BM_Native, Compare, Compare);
BENCHMARK_CAPTURE(BM_Tarvex, Arithmetic, Arithmetic);
BENCHMARK_CAPTURE(BM_TarvexBound, Arithmetic, Arithmetic);
BENCHMARK_CAPTURE(BM_MuParser, Arithmetic, Arithmetic);
BENCHMARK_CAPTURE(BM_Native, Arithmetic, Arithmetic);

}  // namespace
