// TFlatProgram: an expression tree compiled to postfix code, run with an
// explicit value stack. Used by Evaluate when no derived class replaced a
// virtual operation; it computes the same values, asks the handler in the
// same order and raises the same errors as the walk through Calculate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarvex/platform/variant.h"

namespace Ev {

class TZEvaluator;
class TZExprNode;

class TFlatProgram {
public:
  explicit TFlatProgram(const TZExprNode& ARoot);
  // Stores the value of the tree in AResult, which is left as it was on an
  // error. A nested run (a handler evaluating again) gets a stack of its own.
  void Run(TZEvaluator& AEvaluator, Variant& AResult, bool ANested) {
    if (ANested) RunNested(AEvaluator, AResult);
    else if (FRealOn) RunReal(AEvaluator, AResult);
    else Execute(AEvaluator, FStack.data(), FStack.data(), FCode.data(), AResult);
  }

  enum TCode : uint8_t;
  // What an op reads itself, as its code says.
  union TOperand {
    const TZExprNode* Node;
    const Variant* Value;      // a constant
    const std::string* Name;   // a variable
    int32_t Number;            // a number argument converted once
  };
  struct TOp {
    TCode Code;
    uint8_t Relations;  // comparisons: the relationships that give TRUE
    int32_t Jump;       // IN and ocGoto: where to go on
    TOperand Right;
    TOperand Left;
  };

  // The same code run over doubles, for a program made of real arithmetic,
  // comparisons and logic on real variables: each op's operands and result
  // have one kind that can be known in advance, Double or Boolean. A value
  // or result that breaks this hands over to the variant code at that op.
  struct TRealOp {
    TCode Code;
    uint8_t Relations;
    bool Boolean;    // the kind of the op's result: Boolean (-1 / 0) or Double
    int32_t Result;  // the slot of the result, the left operand's; the right one's is next
    double Constant;
    const std::string* Right;
    const std::string* Left;
  };

private:
  void RunNested(TZEvaluator& AEvaluator, Variant& AResult);
  void Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant* ASp, const TOp* AStart, Variant& AResult) const;
  void CompileReal();
  void RunReal(TZEvaluator& AEvaluator, Variant& AResult);
  // Hands the run over to Execute at op AAt: the values on the real stack,
  // then APending, fetched by the op; AFinish is the form of what is left of
  // the op to do, or WholeOp, or AfterOp to go on after it.
  static constexpr int WholeOp = -1, AfterOp = -2;
  void HandOver(TZEvaluator& AEvaluator, std::size_t AAt, Variant* APending, int ACount, int AFinish,
                Variant& AResult);

  std::vector<TOp> FCode;
  std::vector<Variant> FStack;  // Empty between runs
  int32_t FDepth = 0;
  std::vector<TRealOp> FReal;
  std::vector<double> FReals;  // the real stack, each op's slots fixed in advance
  std::vector<bool> FKinds;    // scratch for a hand-over: Boolean slots
  bool FRealOn = false;
  bool FRealBoolean = false;  // the kind of the result
  Variant FFetched[2];        // answers the real stack cannot hold, for a hand-over; Empty between runs
  uint32_t FRealRuns = 0, FHandOvers = 0;
};

}  // namespace Ev
