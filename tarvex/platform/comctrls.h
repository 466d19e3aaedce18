// An in-memory tree-view control: a host walks its items or adapts them to
// its own GUI toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarvex/platform/classes.h"

namespace Ev {

class TTreeNodes;

class TTreeNode {
public:
  TTreeNode() = default;
  ~TTreeNode();  // frees its descendants without recursion
  TTreeNode(const TTreeNode&) = delete;
  TTreeNode& operator=(const TTreeNode&) = delete;

  const std::string& GetText() const { return FText; }
  void* GetData() const { return FData; }
  TTreeNode* GetParent() const { return FParent; }
  int32_t GetCount() const { return static_cast<int32_t>(FChildren.size()); }
  TTreeNode* GetItem(int32_t AIndex) const;  // EListError outside 0..count-1
  int32_t GetLevel() const;                  // 0 for a top-level item

private:
  friend class TTreeNodes;
  std::string FText;
  void* FData = nullptr;
  TTreeNode* FParent = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> FChildren;
};

class TTreeNodes {
public:
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  void Clear();
  // Adds an item as the last child of AParent, or as the last top-level item
  // when AParent is nullptr; returns the new item.
  TTreeNode* AddChildObject(TTreeNode* AParent, const std::string& AText, void* AData);
  // Top-level items.
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  TTreeNode* GetItem(int32_t AIndex) const;  // EListError outside 0..count-1
  // All items in preorder.
  std::vector<TTreeNode*> GetAll() const;

private:
  std::vector<std::unique_ptr<TTreeNode>> FItems;
  int32_t FUpdateCount = 0;
};

class TTreeView : public TComponent {
public:
  explicit TTreeView(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  TTreeNodes& GetItems() { return FItems; }
  const TTreeNodes& GetItems() const { return FItems; }

private:
  TTreeNodes FItems;
};

}  // namespace Ev
