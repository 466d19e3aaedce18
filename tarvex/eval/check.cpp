// Check: the problems that evaluation meets whatever the values, found
// without evaluating. The walk keeps its own stack, so that a deep tree
// costs no call depth.
#include <vector>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/operands.h"
#include "tarvex/functions/table.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

void CheckNode(const TZExprNode& ANode) {
  const int32_t count = ANode.GetArgs().Count();
  if (ANode.GetExprType() == etOperator) {
    const int32_t op = Operands::OperatorCode(ANode.GetValue());
    if (count < OperatorInfo(op).Operands) Error(_sMissingOperand, {std::string(OperatorStr[static_cast<std::size_t>(op)])});
  } else if (ANode.GetExprType() == etFunction) {
    const int32_t f = VarToInt(ANode.GetValue());
    if (f <= fuUnknown || f >= FunctionCount) return;  // evaluates to Null untouched
    const TArgRange range = ArgRange(static_cast<TFunction>(f));
    if (count < range.Min || count > range.Max) ArgNumberError(range.Name);
  }
}

}  // namespace

void TZEvaluator::Check() const {
  if (!FExprTree) Error(_sMissingExprTree);
  std::vector<const TZExprNode*> pending{FExprTree.get()};
  while (!pending.empty()) {
    const TZExprNode& node = *pending.back();
    pending.pop_back();
    CheckNode(node);
    const TArgsObjectList& args = node.GetArgs();
    for (int32_t i = args.Count(); i-- > 0;) pending.push_back(&args[i]);  // first child on top
  }
}

}  // namespace Ev
