#include "tarvex/syntax/exprnode.h"

#include "tarvex/platform/classes.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {

// A list holds nodes only: an empty pointer would be a child that is no node.
void CheckNode(const std::unique_ptr<TZExprNode>& ANode) {
  if (!ANode) throw EInvalidCast("Invalid class typecast");
}

}  // namespace

TZExprNode& TArgsObjectList::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) ListIndexError(AIndex);
  return (*this)[AIndex];
}

void TArgsObjectList::SetItem(int32_t AIndex, std::unique_ptr<TZExprNode> ANode) {
  if (AIndex < 0 || AIndex >= Count()) ListIndexError(AIndex);
  CheckNode(ANode);
  // the old subtree is freed as ANode leaves scope, after the list is sound
  FItems[static_cast<std::size_t>(AIndex)].swap(ANode);
}

int32_t TArgsObjectList::Add(std::unique_ptr<TZExprNode> ANode) {
  CheckNode(ANode);
  if (FItems.capacity() == 0) FItems.reserve(2);  // most nodes with children have two
  FItems.push_back(std::move(ANode));
  return Count() - 1;
}

void TArgsObjectList::Clear() {
  // each child frees its own subtree without recursing
  std::vector<std::unique_ptr<TZExprNode>> Items = std::move(FItems);
  FItems.clear();
}

// Children are moved into one worklist and freed from there, so that every
// node dies with an empty list: a chain of any depth costs no stack.
TZExprNode::~TZExprNode() {
  if (FArgs.FItems.empty()) return;
  std::vector<std::unique_ptr<TZExprNode>> Pending = std::move(FArgs.FItems);
  while (!Pending.empty()) {
    std::unique_ptr<TZExprNode> Node = std::move(Pending.back());
    Pending.pop_back();
    std::vector<std::unique_ptr<TZExprNode>>& Kids = Node->FArgs.FItems;
    for (std::unique_ptr<TZExprNode>& Kid : Kids) Pending.push_back(std::move(Kid));
    Kids.clear();
  }
}

void TZExprNode::SetValue(const Variant& AValue) {
  if (VarCmp(FValue, AValue) == vrEqual) return;  // keeps the kind it has
  VarCopy(FValue, AValue);
}

}  // namespace Ev
