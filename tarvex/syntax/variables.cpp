// The variables a tree asks for, found without evaluating it.
#include <unordered_set>
#include <vector>

#include "tarvex/core/evaluator.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

// Preorder with children in order is text order; an explicit stack, since a
// tree may be nested deeper than the thread's stack allows to recurse.
std::vector<std::string> TZEvaluator::GetVariableNames() const {
  std::vector<std::string> names;
  if (!FExprTree) return names;
  std::unordered_set<std::string> seen;
  std::vector<const TZExprNode*> pending{FExprTree.get()};
  while (!pending.empty()) {
    const TZExprNode& node = *pending.back();
    pending.pop_back();
    if (node.GetExprType() == etVariable) {
      // A loaded tree may name a variable by a number: its text is the name
      // the handler is asked.
      const Variant& value = node.GetValue();
      std::string name = value.IsText() ? value.StrValue() : VarToStr(value);
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
    const TArgsObjectList& args = node.GetArgs();
    for (int32_t i = args.Count(); i-- > 0;) pending.push_back(&args[i]);
  }
  return names;
}

}  // namespace Ev
