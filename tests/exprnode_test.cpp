// The tree node and its owning child list.
#include "tarvex/syntax/exprnode.h"

#include <gtest/gtest.h>

#include <memory>

#include "tarvex/platform/exceptions.h"

namespace Ev {
namespace {

// A chain of ADepth nodes below the root, each the only child of the one above.
std::unique_ptr<TZExprNode> Chain(int ADepth) {
  auto Root = std::make_unique<TZExprNode>();
  TZExprNode* Tail = Root.get();
  for (int i = 0; i < ADepth; ++i) {
    auto Child = std::make_unique<TZExprNode>();
    TZExprNode* Next = Child.get();
    Tail->GetArgs().Add(std::move(Child));
    Tail = Next;
  }
  return Root;
}

TEST(ExprNode, NewNodeIsUnknownNullAndChildless) {
  TZExprNode Node;
  EXPECT_EQ(Node.GetExprType(), etUnknown);
  EXPECT_TRUE(VarIsNull(Node.GetValue()));
  EXPECT_EQ(Node.GetArgs().Count(), 0);
}

TEST(ExprNode, SetValueKeepsAnEqualValueOfAnotherKind) {
  TZExprNode Node;
  Node.SetValue(VarFromReal(1));
  Node.SetValue(VarFromInt(1));
  EXPECT_EQ(VarType(Node.GetValue()), varDouble);
  Node.SetValue(VarFromInt(2));
  EXPECT_EQ(VarType(Node.GetValue()), varInteger);
  EXPECT_EQ(Node.GetValue().IntValue(), 2);
}

TEST(ExprNode, SetValueOnANewNode) {
  TZExprNode Node;
  Node.SetValue(Variant::MakeNull());
  EXPECT_TRUE(VarIsNull(Node.GetValue()));
  Node.SetValue(VarFromLStr("foo"));
  EXPECT_EQ(VarType(Node.GetValue()), varString);
  EXPECT_EQ(Node.GetValue().StrValue(), "foo");
}

TEST(ArgsObjectList, AddGivesIndexesInOrder) {
  TArgsObjectList List;
  auto First = std::make_unique<TZExprNode>();
  auto Second = std::make_unique<TZExprNode>();
  TZExprNode* FirstPtr = First.get();
  TZExprNode* SecondPtr = Second.get();
  EXPECT_EQ(List.Add(std::move(First)), 0);
  EXPECT_EQ(List.Add(std::move(Second)), 1);
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(&List.GetItem(0), FirstPtr);
  EXPECT_EQ(&List.GetItem(1), SecondPtr);
}

TEST(ArgsObjectList, IndexOutsideTheListRaisesListError) {
  TArgsObjectList List;
  List.Add(std::make_unique<TZExprNode>());
  for (int32_t Index : {1, -1, 1000}) {
    SCOPED_TRACE(Index);
    EXPECT_THROW(List.GetItem(Index), EListError);
    EXPECT_THROW(List.SetItem(Index, std::make_unique<TZExprNode>()), EListError);
  }
  EXPECT_EQ(List.Count(), 1);
}

TEST(ArgsObjectList, ListErrorMessageNamesTheIndex) {
  TArgsObjectList List;
  try {
    List.GetItem(0);
    FAIL() << "no exception";
  } catch (const EListError& E) {
    EXPECT_STREQ(E.what(), "List index out of bounds (0)");
  }
}

TEST(ArgsObjectList, SetItemReplacesTheChild) {
  TArgsObjectList List;
  List.Add(std::make_unique<TZExprNode>());
  List.Add(Chain(3));  // the replaced subtree is freed (leak-checked builds)
  auto Node = std::make_unique<TZExprNode>();
  TZExprNode* NodePtr = Node.get();
  List.SetItem(1, std::move(Node));
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(&List.GetItem(1), NodePtr);
}

TEST(ArgsObjectList, HoldsNodesOnly) {
  TArgsObjectList List;
  EXPECT_THROW(List.Add(nullptr), EInvalidCast);
  List.Add(std::make_unique<TZExprNode>());
  EXPECT_THROW(List.SetItem(0, nullptr), EInvalidCast);
  EXPECT_EQ(List.Count(), 1);
}

TEST(ArgsObjectList, ClearFreesEveryChild) {
  TArgsObjectList List;
  List.Add(Chain(3));
  List.Add(std::make_unique<TZExprNode>());
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_THROW(List.GetItem(0), EListError);
}

// Freeing must not recurse once per level: a million levels would overflow
// any stack.
TEST(ExprNode, FreesAMillionDeepChain) {
  auto Root = Chain(1000000);
  Root.reset();
}

TEST(ArgsObjectList, ClearFreesAMillionDeepChain) {
  TArgsObjectList List;
  List.Add(Chain(1000000));
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

TEST(ExprNode, FreesAWideAndDeepTree) {
  // every node of the chain also carries two leaves
  auto Root = std::make_unique<TZExprNode>();
  TZExprNode* Tail = Root.get();
  for (int i = 0; i < 100000; ++i) {
    auto Child = std::make_unique<TZExprNode>();
    TZExprNode* Next = Child.get();
    Tail->GetArgs().Add(std::make_unique<TZExprNode>());
    Tail->GetArgs().Add(std::move(Child));
    Tail->GetArgs().Add(std::make_unique<TZExprNode>());
    Tail = Next;
  }
  Root.reset();
}

}  // namespace
}  // namespace Ev
