#include "tarvex/platform/comctrls.h"

namespace Ev {

// A chain of nested items can be as deep as the tree it shows, so the
// descendants are moved into one flat list and freed from there, each
// childless by the time it goes.
TTreeNode::~TTreeNode() {
  std::vector<std::unique_ptr<TTreeNode>> Pending = std::move(FChildren);
  while (!Pending.empty()) {
    std::unique_ptr<TTreeNode> Node = std::move(Pending.back());
    Pending.pop_back();
    for (auto& Child : Node->FChildren) Pending.push_back(std::move(Child));
    Node->FChildren.clear();
  }
}

TTreeNode* TTreeNode::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount()) ListIndexError(AIndex);
  return FChildren[static_cast<std::size_t>(AIndex)].get();
}

int32_t TTreeNode::GetLevel() const {
  int32_t Level = 0;
  for (const TTreeNode* P = FParent; P != nullptr; P = P->FParent) ++Level;
  return Level;
}

void TTreeNodes::Clear() { FItems.clear(); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* AParent, const std::string& AText, void* AData) {
  auto Node = std::make_unique<TTreeNode>();
  Node->FText = AText;
  Node->FData = AData;
  Node->FParent = AParent;
  auto& Siblings = AParent != nullptr ? AParent->FChildren : FItems;
  Siblings.push_back(std::move(Node));
  return Siblings.back().get();
}

TTreeNode* TTreeNodes::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetCount()) ListIndexError(AIndex);
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

// Preorder without recursion: a stack of items still to visit, later
// siblings below earlier ones.
std::vector<TTreeNode*> TTreeNodes::GetAll() const {
  std::vector<TTreeNode*> All;
  std::vector<TTreeNode*> Stack;
  for (auto It = FItems.rbegin(); It != FItems.rend(); ++It) Stack.push_back(It->get());
  while (!Stack.empty()) {
    TTreeNode* Node = Stack.back();
    Stack.pop_back();
    All.push_back(Node);
    for (auto It = Node->FChildren.rbegin(); It != Node->FChildren.rend(); ++It)
      Stack.push_back(It->get());
  }
  return All;
}

}  // namespace Ev
