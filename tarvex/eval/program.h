// TFlatProgram: an expression tree compiled to postfix code, run with an
// explicit value stack. Used by Evaluate when no derived class replaced a
// virtual operation; it computes the same values, asks the handler in the
// same order and raises the same errors as the walk through Calculate.
#pragma once

#include <cstdint>
#include <vector>

#include "tarvex/platform/variant.h"

namespace Ev {

class TZEvaluator;
class TZExprNode;

class TFlatProgram {
public:
  explicit TFlatProgram(const TZExprNode& ARoot);
  // The value of the tree; re-entrant (a nested run gets a stack of its own).
  Variant Run(TZEvaluator& AEvaluator);

  enum TCode : uint8_t;
  struct TOp {
    TCode Code;
    uint8_t Relations;  // comparisons: the relationships that give TRUE
    int32_t Jump;       // IN: where a match goes on
    const TZExprNode* Node;
  };

private:
  Variant Execute(TZEvaluator& AEvaluator, Variant* AStack) const;

  std::vector<TOp> FCode;
  std::vector<Variant> FStack;  // Empty between runs
  int32_t FDepth = 0;
  bool FRunning = false;
};

}  // namespace Ev
