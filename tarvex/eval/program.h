// The flat program: an expression tree compiled to postfix code (flatcode.h)
// and run with an explicit value stack. Used by Evaluate when no derived
// class replaced a virtual operation; it computes the same values, asks the
// handler in the same order and raises the same errors as the walk through
// Calculate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvex/eval/flatcode.h"
#include "tarvex/platform/variant.h"

namespace Ev {

class TZEvaluator;
class TZExprNode;

// The state of the runs of one code: stacks, and what the real tier has
// learnt of the host. One per thread; the code it runs is shared and must
// outlive it.
class TFlatRun {
public:
  explicit TFlatRun(const Flat::TFlatCode& ACode);
  TFlatRun(const TFlatRun&) = delete;
  TFlatRun& operator=(const TFlatRun&) = delete;

  // Stores the value of the tree in AResult, which is left as it was on an
  // error. A nested run (a handler evaluating again) gets a stack of its own.
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) {
    if (ANested) RunNested(AEvaluator, AResult);
    else if (FRealOn) RunReal(AEvaluator, AResult);
    else Execute(AEvaluator, FStack.data(), FStack.data(), FCode.Code.data(), AResult);
  }

private:
  using TOp = Flat::TOp;
  void RunNested(TZEvaluator& AEvaluator, Variant& AResult);
  void Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart, Variant& AResult) const;
  void RunReal(TZEvaluator& AEvaluator, Variant& AResult);
  // Hands the run over to Execute at op AAt: the values on the real stack,
  // then APending, fetched by the op; AFinish is the form of what is left of
  // the op to do, or WholeOp, or AfterOp to go on after it.
  static constexpr int WholeOp = -1, AfterOp = -2;
  void HandOver(TZEvaluator& AEvaluator, std::size_t AAt, Variant* APending, int ACount, int AFinish,
                Variant& AResult);

  const Flat::TFlatCode& FCode;
  std::vector<Variant> FStack;  // Empty between runs
  std::vector<double> FReals;   // the real stack, each op's slots fixed in advance
  std::vector<bool> FKinds;     // scratch for a hand-over: Boolean slots
  bool FRealOn = false;
  Variant FFetched[2];          // answers the real stack cannot hold, for a hand-over; Empty between runs
  uint32_t FRealRuns = 0, FHandOvers = 0;
};

// The code of a tree with the run state of one evaluator.
class TFlatProgram {
public:
  explicit TFlatProgram(const TZExprNode& ARoot);
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) { FRun.Run(AEvaluator, AResult, ANested); }

private:
  const Flat::TFlatCode FCode;
  TFlatRun FRun;
};

}  // namespace Ev
