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
  Slot(AIndex).swap(ANode);
}

int32_t TArgsObjectList::Add(std::unique_ptr<TZExprNode> ANode) {
  CheckNode(ANode);
  if (FCount < InlineCount) FInline[static_cast<std::size_t>(FCount)] = std::move(ANode);
  else FMore.push_back(std::move(ANode));
  return FCount++;
}

void TArgsObjectList::Swap(TArgsObjectList& AOther) noexcept {
  FInline.swap(AOther.FInline);
  FMore.swap(AOther.FMore);
  std::swap(FCount, AOther.FCount);
}

TArgsObjectList& TArgsObjectList::operator=(TArgsObjectList&& AOther) noexcept {
  if (this == &AOther) return *this;
  TArgsObjectList Old(std::move(*this));  // freed as it leaves scope, after the list is sound
  Swap(AOther);
  return *this;
}

void TArgsObjectList::Clear() {
  // each child frees its own subtree without recursing
  TArgsObjectList Old(std::move(*this));
}

namespace {

// The destructor's worklist: a stack in the frame, spilling into the heap
// only for wide or bushy trees.
class TPendingNodes {
public:
  void Push(std::unique_ptr<TZExprNode>&& ANode) {
    if (FTop < FLocal.size() && FSpill.empty()) FLocal[FTop++] = std::move(ANode);
    else FSpill.push_back(std::move(ANode));
  }
  std::unique_ptr<TZExprNode> Pop() {
    if (!FSpill.empty()) {
      std::unique_ptr<TZExprNode> Node = std::move(FSpill.back());
      FSpill.pop_back();
      return Node;
    }
    return FTop == 0 ? nullptr : std::move(FLocal[--FTop]);
  }

private:
  std::array<std::unique_ptr<TZExprNode>, 32> FLocal;
  std::size_t FTop = 0;
  std::vector<std::unique_ptr<TZExprNode>> FSpill;
};

}  // namespace

// Children are moved into one worklist and freed from there, so that every
// node dies with an empty list: a chain of any depth costs no stack.
TZExprNode::~TZExprNode() {
  if (FArgs.FCount == 0) return;
  TPendingNodes Pending;
  TZExprNode* Node = this;
  std::unique_ptr<TZExprNode> Held;  // the node being emptied, freed when replaced
  do {
    TArgsObjectList& Kids = Node->FArgs;
    for (int32_t I = 0; I < Kids.FCount; ++I) Pending.Push(std::move(Kids.Slot(I)));
    Kids.FMore.clear();
    Kids.FCount = 0;
    Held = Pending.Pop();
    Node = Held.get();
  } while (Node);
}

void TZExprNode::SetValue(const Variant& AValue) {
  // Null equals only Null: what every fresh node holds takes any other kind
  if (VarIsNull(FValue)) {
    if (!VarIsNull(AValue)) FValue = AValue;
    return;
  }
  if (VarCmp(FValue, AValue) == vrEqual) return;  // keeps the kind it has
  VarCopy(FValue, AValue);
}

}  // namespace Ev
