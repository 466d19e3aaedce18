// TZExprNode: one node of an expression tree, owning its children.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "tarvex/core/vocabulary.h"
#include "tarvex/platform/variant.h"

namespace Ev {

class TStream;
class TZExprNode;

// Owning, bounds-checked list of child nodes. The first two live in the
// list itself, since most nodes with children have two: a parse then costs
// one allocation per node.
class TArgsObjectList {
public:
  TArgsObjectList() = default;
  TArgsObjectList(TArgsObjectList&& AOther) noexcept { Swap(AOther); }
  // Takes AOther's children; the ones held before are freed.
  TArgsObjectList& operator=(TArgsObjectList&& AOther) noexcept;
  ~TArgsObjectList() = default;

  TZExprNode& GetItem(int32_t AIndex) const;  // EListError outside 0..Count-1
  void SetItem(int32_t AIndex, std::unique_ptr<TZExprNode> ANode);
  int32_t Add(std::unique_ptr<TZExprNode> ANode);
  void Clear();
  int32_t Count() const { return FCount; }
  // Unchecked, for walks that stay within Count.
  TZExprNode& operator[](int32_t AIndex) const { return *Slot(AIndex); }

private:
  friend class TZExprNode;
  static constexpr int32_t InlineCount = 2;

  const std::unique_ptr<TZExprNode>& Slot(int32_t AIndex) const {
    return AIndex < InlineCount ? FInline[static_cast<std::size_t>(AIndex)]
                                : FMore[static_cast<std::size_t>(AIndex - InlineCount)];
  }
  std::unique_ptr<TZExprNode>& Slot(int32_t AIndex) {
    return const_cast<std::unique_ptr<TZExprNode>&>(std::as_const(*this).Slot(AIndex));
  }
  void Swap(TArgsObjectList& AOther) noexcept;
  [[noreturn]] static void RaiseNotANode();

  std::array<std::unique_ptr<TZExprNode>, InlineCount> FInline;
  std::vector<std::unique_ptr<TZExprNode>> FMore;  // children from the third on
  int32_t FCount = 0;
};

class TZExprNode {
public:
  TZExprNode() = default;
  // Frees the whole subtree without recursing once per level.
  ~TZExprNode() {
    if (FArgs.FCount != 0) FreeSubtree();  // inline: most nodes are leaves
  }
  TZExprNode(const TZExprNode&) = delete;
  TZExprNode& operator=(const TZExprNode&) = delete;

  TExprType GetExprType() const { return FExprType; }
  const Variant& GetValue() const { return FValue; }
  const TArgsObjectList& GetArgs() const { return FArgs; }
  TArgsObjectList& GetArgs() { return FArgs; }

  void SetExprType(TExprType AType) { FExprType = AType; }
  // Keeps the current value when it compares equal to the new one.
  void SetValue(const Variant& AValue) {
    // Null equals only Null: what every fresh node holds takes any other kind
    if (VarIsNull(FValue)) {
      if (!VarIsNull(AValue)) FValue = AValue;
      return;
    }
    SetComparedValue(AValue);
  }

  void SaveToStream(TStream& AStream) const;
  void LoadFromStream(TStream& AStream);

  // A parse makes and frees nodes by the dozen: they come from a small free
  // list of the thread before the heap.
  static void* operator new(std::size_t ASize);
  static void operator delete(void* APtr, std::size_t ASize) noexcept;

private:
  void SetComparedValue(const Variant& AValue);
  void FreeSubtree();

  TArgsObjectList FArgs;
  TExprType FExprType = etUnknown;
  Variant FValue = Variant::MakeNull();
};

// Inline: the grammar adds every node it builds.
inline int32_t TArgsObjectList::Add(std::unique_ptr<TZExprNode> ANode) {
  if (!ANode) RaiseNotANode();  // a list holds nodes only
  if (FCount < InlineCount) FInline[static_cast<std::size_t>(FCount)] = std::move(ANode);
  else FMore.push_back(std::move(ANode));
  return FCount++;
}

}  // namespace Ev
