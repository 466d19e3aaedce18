// TZExprNode: one node of an expression tree, owning its children.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarvex/core/vocabulary.h"
#include "tarvex/platform/variant.h"

namespace Ev {

class TStream;
class TZExprNode;

// Owning, bounds-checked list of child nodes.
class TArgsObjectList {
public:
  TZExprNode& GetItem(int32_t AIndex) const;  // EListError outside 0..Count-1
  void SetItem(int32_t AIndex, std::unique_ptr<TZExprNode> ANode);
  int32_t Add(std::unique_ptr<TZExprNode> ANode);
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Unchecked, for walks that stay within Count.
  TZExprNode& operator[](int32_t AIndex) const { return *FItems[static_cast<std::size_t>(AIndex)]; }

private:
  friend class TZExprNode;
  std::vector<std::unique_ptr<TZExprNode>> FItems;
};

class TZExprNode {
public:
  TZExprNode() = default;
  // Frees the whole subtree without recursing once per level.
  ~TZExprNode();
  TZExprNode(const TZExprNode&) = delete;
  TZExprNode& operator=(const TZExprNode&) = delete;

  TExprType GetExprType() const { return FExprType; }
  const Variant& GetValue() const { return FValue; }
  const TArgsObjectList& GetArgs() const { return FArgs; }
  TArgsObjectList& GetArgs() { return FArgs; }

  void SetExprType(TExprType AType) { FExprType = AType; }
  // Keeps the current value when it compares equal to the new one.
  void SetValue(const Variant& AValue);

  void SaveToStream(TStream& AStream) const;
  void LoadFromStream(TStream& AStream);

private:
  TArgsObjectList FArgs;
  TExprType FExprType = etUnknown;
  Variant FValue = Variant::MakeNull();
};

}  // namespace Ev
