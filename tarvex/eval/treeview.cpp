// The tree view: one item per node, a preorder copy of the tree. Each item's
// data is the node itself. A node whose kind has no word gets no item, and
// its children become top-level items.
#include <span>
#include <string_view>
#include <vector>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/platform/comctrls.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

const char* KindWord(TExprType AType) {
  switch (AType) {
    case etConstant: return _sConstant;
    case etWordConstant: return _sWordConstant;
    case etVariable: return _sVariable;
    case etOperator: return _sOperator;
    case etString: return _sString;
    case etFunction: return _sFunction;
    default: return nullptr;
  }
}

// The enumerator's identifier; a code outside the enumeration, which only
// a loaded tree can hold, shows as its value.
std::string OrdinalText(const Variant& AValue, std::span<const std::string_view> AIdents) {
  int32_t ordinal = -1;
  switch (VarType(AValue)) {
    case varInteger: ordinal = AValue.IntValue(); break;
    case varSmallint: ordinal = AValue.SmallintValue(); break;
    case varByte: ordinal = AValue.ByteValue(); break;
    default: break;
  }
  if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < AIdents.size())
    return std::string(AIdents[static_cast<std::size_t>(ordinal)]);
  return VarToStr(AValue);
}

std::string ValueText(const TZExprNode& ANode) {
  switch (ANode.GetExprType()) {
    case etOperator: return OrdinalText(ANode.GetValue(), OperatorIdent);
    case etFunction: return OrdinalText(ANode.GetValue(), FunctionIdent);
    default: return VarToStr(ANode.GetValue());
  }
}

// Repainting resumes however the work ends.
class TUpdateScope {
public:
  explicit TUpdateScope(TTreeNodes& AItems) : FItems(AItems) { FItems.BeginUpdate(); }
  ~TUpdateScope() { FItems.EndUpdate(); }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
  TTreeNodes& FItems;
};

}  // namespace

void TZEvaluator::ExprAsTreeView(TTreeView& ATreeView) const {
  TTreeNodes& items = ATreeView.GetItems();
  TUpdateScope update(items);
  items.Clear();
  if (!FExprTree) return;
  struct TPending {
    const TZExprNode* Node;
    TTreeNode* Parent;
  };
  // Iterative, so a tree of any depth shows without deep recursion.
  std::vector<TPending> pending{{FExprTree.get(), nullptr}};
  while (!pending.empty()) {
    const TPending next = pending.back();
    pending.pop_back();
    TTreeNode* item = nullptr;
    if (const char* word = KindWord(next.Node->GetExprType()))
      item = items.AddChildObject(next.Parent, Format(_sValue, {word, ValueText(*next.Node)}),
                                  const_cast<TZExprNode*>(next.Node));
    const TArgsObjectList& args = next.Node->GetArgs();
    for (int32_t i = args.Count(); i-- > 0;) pending.push_back({&args[i], item});
  }
}

}  // namespace Ev
