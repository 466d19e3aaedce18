// Any text over random columns of every kind: EvaluateColumns on 1 and on
// 4 threads must give each row what Evaluate gives with a handler assigning
// that row's cells, over every row, over a random selection (rows left out
// hold nothing and raise nothing) and with NaN read as Null. The first byte
// picks the decimal separator, the
// evaluator (a plain one runs the block engine, a derived one walks the
// tree) and the precedence, the next eight seed the columns, the rest is
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "tarvex/columns/block.h"
#include "tests/batch_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  Ev::Fuzz::TEvalInput input;
  if (!Ev::Fuzz::ReadEvalInput(AData, ASize, input)) return 0;
  Ev::TZEvaluator plain;
  Ev::Fuzz::TWalkingEvaluator walking;
  Ev::TZEvaluator& evaluator = (input.Flags & 2) ? walking : plain;
  evaluator.SetPrecedence((input.Flags & 4) ? Ev::pcStandard : Ev::pcTwoLevel);
  try {
    evaluator.SetText(input.Text);
  } catch (const Ev::Exception&) {
    return 0;
  }
  if (!evaluator.GetExprTree()) return 0;
  constexpr int64_t Rows = 2 * Ev::Block::BlockRows + 37;  // three blocks, one partial
  const Ev::BatchCheck::TRandomTable table(evaluator.GetVariableNames(), Rows, input.Seed);
  const std::vector<Ev::BatchCheck::TOutcome> reference = Ev::BatchCheck::Reference(evaluator, table.Columns());
  const std::vector<uint8_t> selection = Ev::BatchCheck::RandomSelection(Rows, input.Seed, 2 + input.Seed % 5);
  const std::vector<Ev::BatchCheck::TOutcome> nanIsNull = Ev::BatchCheck::Reference(evaluator, table.Columns(), true);
  const auto check = [](const std::vector<std::string>& ADifferences, const char* AHow, int AThreads) {
    for (const std::string& difference : ADifferences)
      std::fprintf(stderr, "%s, %d threads: %s\n", AHow, AThreads, difference.c_str());
    if (!ADifferences.empty()) std::abort();
  };
  for (const int threads : {1, 4}) {
    Ev::TBatchResult result;
    evaluator.EvaluateColumns(table.Columns(), result, {threads, false});
    check(Ev::BatchCheck::Differences(reference, result), "every row", threads);
    evaluator.EvaluateColumns(table.Columns(), result, {threads, false, selection.data()});
    check(Ev::BatchCheck::Differences(reference, result, 5, selection.data()), "selected rows", threads);
    evaluator.EvaluateColumns(table.Columns(), result, {threads, false, nullptr, true});
    check(Ev::BatchCheck::Differences(nanIsNull, result), "NaN as Null", threads);
  }
  return 0;
}
