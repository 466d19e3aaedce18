// An in-memory tree-view control: a host walks its items or adapts them to
// its own GUI toolkit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// The item operations are virtual: a control of a GUI toolkit replaces them
// to change its own items as well.
class TTreeNodes {
public:
  TTreeNodes() = default;
  virtual ~TTreeNodes() = default;
  TTreeNodes(const TTreeNodes&) = delete;
  TTreeNodes& operator=(const TTreeNodes&) = delete;

  virtual void BeginUpdate() { ++FUpdateCount; }
  virtual void EndUpdate() { if (FUpdateCount > 0) --FUpdateCount; }
  int32_t GetUpdateCount() const { return FUpdateCount; }
  virtual void Clear();
  // Adds an item as the last child of AParent, or as the last top-level item
  // when AParent is nullptr; returns the new item.
  virtual TTreeNode* AddChildObject(TTreeNode* AParent, const std::string& AText, void* AData);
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
  explicit TTreeView(TComponent* AOwner = nullptr) : TTreeView(std::make_unique<TTreeNodes>(), AOwner) {}
  TTreeNodes& GetItems() { return *FItems; }
  const TTreeNodes& GetItems() const { return *FItems; }

protected:
  // For a control whose items are also a toolkit's: AItems replaces the
  // item operations.
  TTreeView(std::unique_ptr<TTreeNodes> AItems, TComponent* AOwner)
      : TComponent(AOwner), FItems(std::move(AItems)) {}

private:
  std::unique_ptr<TTreeNodes> FItems;
};

}  // namespace Ev
