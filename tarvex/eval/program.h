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
    FExecute(AEvaluator, FCode.Code.data(), FStack.data(), AResult);
  }

  bool HasPure() const { return FPure != nullptr; }

  // The value of a program whose every variable is a bound double, read
  // straight from memory: nothing can raise or call the handler. False,
  // with AResult untouched, where Run must compute it.
  [[gnu::always_inline]] bool RunPure(Variant& AResult) {
    const Flat::TPureOp* const code = FPure;
    if (!code) return false;
    if (!Flat::RunPure(code, AResult)) [[unlikely]] return PureMissed();
    ++FPureRuns;
    return true;
  }

private:
  using TOp = Flat::TOp;
  bool PureMissed();
  void RunNested(TZEvaluator& AEvaluator, Variant& AResult);
  // ABound: whether any variable of the code is bound.
  template <bool ABound>
  static void Execute(TZEvaluator& AEvaluator, const TOp* ACode, Variant* AStack, Variant& AResult);
  using TExecute = void (*)(TZEvaluator& AEvaluator, const TOp* ACode, Variant* AStack, Variant& AResult);

  const Flat::TFlatCode& FCode;
  const TExecute FExecute;                 // the Execute for the code's variables
  std::vector<Variant> FStack;             // Empty between runs
  const Flat::TPureOp* FPure = nullptr;    // the code over doubles while it is used
  uint32_t FPureRuns = 0, FPureMisses = 0;
};

// The code of a tree with the run state of one evaluator.
class TFlatProgram {
public:
  // Bound variables are read as AEvaluator binds them; nullptr: none are.
  TFlatProgram(const TZExprNode& ARoot, const TZEvaluator* ABindings);
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) { FRun.Run(AEvaluator, AResult, ANested); }
  [[gnu::always_inline]] bool RunPure(Variant& AResult) { return FRun.RunPure(AResult); }
  // Whether RunPure may give the value.
  bool HasPure() const { return FRun.HasPure(); }
  void RunImpure(TZEvaluator& AEvaluator, Variant& AResult) { FRun.RunImpure(AEvaluator, AResult); }

private:
  const Flat::TFlatCode FCode;
  TFlatRun FRun;
};

}  // namespace Ev
