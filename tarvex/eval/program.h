// TFlatProgram: an expression tree compiled to postfix code, run with an
// explicit value stack. Used by Evaluate when no derived class replaced a
// virtual operation; it computes the same values, asks the handler in the
// same order and raises the same errors as the walk through Calculate.
#pragma once

#include <cstdint>
#include <deque>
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
    else Execute(AEvaluator, FStack.data(), AResult);
  }

  enum TCode : uint8_t;
  // What an op reads itself, as its code says.
  union TOperand {
    const TZExprNode* Node;
    const Variant* Value;      // a constant
    const std::string* Name;   // a variable
  };
  struct TOp {
    TCode Code;
    uint8_t Relations;  // comparisons: the relationships that give TRUE
    int32_t Jump;       // IN: where a match goes on
    TOperand Right;
    TOperand Left;
  };

private:
  void RunNested(TZEvaluator& AEvaluator, Variant& AResult);
  void Execute(TZEvaluator& AEvaluator, Variant* AStack, Variant& AResult) const;

  std::vector<TOp> FCode;
  std::deque<Variant> FConstants;  // constants converted once, for the ops to read
  std::vector<Variant> FStack;  // Empty between runs
  int32_t FDepth = 0;
};

}  // namespace Ev
