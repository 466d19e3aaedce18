#include "tarvex/syntax/exprnode.h"

#include <new>

#include "tarvex/platform/classes.h"
#include "tarvex/platform/exceptions.h"

// Under AddressSanitizer every node goes to the heap, so that a use after
// free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define TARVEX_NODE_POOL 0
#endif
#endif
#ifndef TARVEX_NODE_POOL
#define TARVEX_NODE_POOL 1
#endif

namespace Ev {

namespace {

// The free list of node blocks of this thread. Trivially destructible, so
// that it stays usable while the thread's other objects are destroyed.
struct TFreeNode {
  TFreeNode* Next;
};
struct TNodePool {
  TFreeNode* Head = nullptr;
  uint32_t Count = 0;
  bool Armed = false;   // TNodePoolDrain runs at the end of the thread
  bool Closed = false;  // it has run: blocks go back to the heap at once
};
constexpr uint32_t NodePoolLimit = 2048;
// initial-exec: the pool is a few bytes, and every node reaches it twice
[[gnu::tls_model("initial-exec")]] constinit thread_local TNodePool NodePool;

struct TNodePoolDrain {
  ~TNodePoolDrain() {
    NodePool.Closed = true;
    while (TFreeNode* Block = NodePool.Head) {
      NodePool.Head = Block->Next;
      ::operator delete(Block);
    }
    NodePool.Count = 0;
  }
  void Arm() { NodePool.Armed = true; }
};
thread_local TNodePoolDrain NodePoolDrain;

}  // namespace

TZExprNode& TArgsObjectList::GetItem(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) ListIndexError(AIndex);
  return (*this)[AIndex];
}

void TArgsObjectList::SetItem(int32_t AIndex, std::unique_ptr<TZExprNode> ANode) {
  if (AIndex < 0 || AIndex >= Count()) ListIndexError(AIndex);
  if (!ANode) RaiseNotANode();
  // the old subtree is freed as ANode leaves scope, after the list is sound
  Slot(AIndex).swap(ANode);
}

// An empty pointer would be a child that is no node.
void TArgsObjectList::RaiseNotANode() { Raise<EInvalidCast>(pmInvalidCast); }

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
  std::array<std::unique_ptr<TZExprNode>, 8> FLocal;  // small enough to clear in a few stores
  std::size_t FTop = 0;
  std::vector<std::unique_ptr<TZExprNode>> FSpill;
};

}  // namespace

// Children are moved into one worklist and freed from there, so that every
// node dies with an empty list: a chain of any depth costs no stack.
void TZExprNode::FreeSubtree() {
  TPendingNodes Pending;
  TZExprNode* Node = this;
  std::unique_ptr<TZExprNode> Held;  // the node being emptied, freed when replaced
  do {
    TArgsObjectList& Kids = Node->FArgs;
    for (int32_t I = 0; I < Kids.FCount; ++I) {
      std::unique_ptr<TZExprNode>& Kid = Kids.Slot(I);
      if (Kid->FArgs.FCount == 0) Kid.reset();  // a leaf goes at once
      else Pending.Push(std::move(Kid));
    }
    Kids.FMore.clear();
    Kids.FCount = 0;
    Held = Pending.Pop();
    Node = Held.get();
  } while (Node);
}

void* TZExprNode::operator new(std::size_t ASize) {
  TNodePool& Pool = NodePool;
  if (TARVEX_NODE_POOL && ASize == sizeof(TZExprNode) && Pool.Head) {
    TFreeNode* Block = Pool.Head;
    Pool.Head = Block->Next;
    --Pool.Count;
    return Block;
  }
  return ::operator new(ASize);
}

void TZExprNode::operator delete(void* APtr, std::size_t ASize) noexcept {
  TNodePool& Pool = NodePool;
  if (TARVEX_NODE_POOL && ASize == sizeof(TZExprNode) && Pool.Count < NodePoolLimit && !Pool.Closed) {
    if (!Pool.Armed) NodePoolDrain.Arm();
    Pool.Head = ::new (APtr) TFreeNode{Pool.Head};
    ++Pool.Count;
    return;
  }
  ::operator delete(APtr);
}

void TZExprNode::SetComparedValue(const Variant& AValue) {
  if (VarCmp(FValue, AValue) == vrEqual) return;  // keeps the kind it has
  VarCopy(FValue, AValue);
}

}  // namespace Ev
