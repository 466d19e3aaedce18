// The flat program: an expression tree compiled to postfix code (flatcode.h)
// and run with an explicit value stack. Used by Evaluate when no derived
// class replaced a virtual operation; it computes the same values, asks the
// handler in the same order and raises the same errors as the walk through
// Calculate.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvex/eval/flatcode.h"
#include "tarvex/platform/variant.h"

namespace Ev {

class TZEvaluator;
class TZExprNode;

// The state of the runs of one code: its stack, and whether the tree over
// doubles pays for the host's values. One per thread; the code it runs is
// shared and must outlive it.
class TFlatRun {
public:
  explicit TFlatRun(const Flat::TFlatCode& ACode);
  TFlatRun(const TFlatRun&) = delete;
  TFlatRun& operator=(const TFlatRun&) = delete;

  // Stores the value of the tree in AResult, which is left as it was on an
  // error. A nested run (a handler evaluating again) gets a stack of its own.
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) {
    if (ANested) RunNested(AEvaluator, AResult);
    else if (!RunPure(AResult)) RunImpure(AEvaluator, AResult);
  }

  // The same, not nested, where RunPure has given up already.
  void RunImpure(TZEvaluator& AEvaluator, Variant& AResult) {
    Execute(AEvaluator, FStack.data(), FStack.data(), FCode.Code.data(), AResult);
  }

  // The value of a program whose every variable is a bound double, read
  // straight from memory: nothing can raise or call the handler. False,
  // with AResult untouched, where Run must compute it.
  [[gnu::always_inline]] bool RunPure(Variant& AResult) {
    const Flat::TPureNode* const root = FPure;
    if (!root) return false;
    const double value = root->Eval(*root);
    if (std::isnan(value)) [[unlikely]] return PureMissed();
    ++FPureRuns;
    if (FPureBoolean) AResult.SetBool(value != 0);
    else AResult.SetDouble(value);
    return true;
  }

private:
  using TOp = Flat::TOp;
  bool PureMissed();
  void RunNested(TZEvaluator& AEvaluator, Variant& AResult);
  void Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart, Variant& AResult) const;

  const Flat::TFlatCode& FCode;
  std::vector<Variant> FStack;             // Empty between runs
  const Flat::TPureNode* FPure = nullptr;  // the root of the pure code while it is used
  const bool FPureBoolean;                 // the kind of its result
  uint32_t FPureRuns = 0, FPureMisses = 0;
};

// The code of a tree with the run state of one evaluator.
class TFlatProgram {
public:
  // Bound variables are read as AEvaluator binds them; nullptr: none are.
  TFlatProgram(const TZExprNode& ARoot, const TZEvaluator* ABindings);
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) { FRun.Run(AEvaluator, AResult, ANested); }
  [[gnu::always_inline]] bool RunPure(Variant& AResult) { return FRun.RunPure(AResult); }
  void RunImpure(TZEvaluator& AEvaluator, Variant& AResult) { FRun.RunImpure(AEvaluator, AResult); }

private:
  const Flat::TFlatCode FCode;
  TFlatRun FRun;
};

}  // namespace Ev
