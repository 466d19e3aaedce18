// The tree node and its owning child list.
#include "tarvex/syntax/exprnode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "expect_raises.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {
namespace {

// A chain of ADepth nodes below the root, each the only child of the one above.
std::unique_ptr<TZExprNode> Chain(int ADepth) {
  auto Root = std::make_unique<TZExprNode>();
  TZExprNode* Tail = Root.get();
  for (int i = 0; i < ADepth; ++i) {
    auto Child = std::make_unique<TZExprNode>();
    // Taken before the move, which leaves Child null. The node stays at the same heap address, so
    // the pointer remains valid as the next tail.
    TZExprNode* Next = Child.get();
    Tail->GetArgs().Add(std::move(Child));
    Tail = Next;
  }
  // The root comes on top of ADepth, so Chain(3) holds four nodes.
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
  // Integer 1 equals the stored Double 1.0, so the assignment is dropped and the kind stays
  // Double. The kind a node ends up with therefore depends on what it held before.
  Node.SetValue(VarFromInt(1));
  EXPECT_EQ(VarType(Node.GetValue()), varDouble);
  // 2 differs from 1, so value and kind are both replaced.
  Node.SetValue(VarFromInt(2));
  EXPECT_EQ(VarType(Node.GetValue()), varInteger);
  EXPECT_EQ(Node.GetValue().IntValue(), 2);
}

TEST(ExprNode, SetValueOnANewNode) {
  TZExprNode Node;
  Node.SetValue(Variant::MakeNull());
  EXPECT_TRUE(VarIsNull(Node.GetValue()));
  // Null against a string has to count as a difference, or the text would never be stored.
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
  // Index 1 equals the count, the first position past the end; -1 checks the lower bound.
  const struct {
    int32_t Index;
    const char* Message;
  } Rows[] = {{1, "List index out of bounds (1)"},
              {-1, "List index out of bounds (-1)"},
              {1000, "List index out of bounds (1000)"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Index);
    ExpectRaises<EListError>([&] { List.GetItem(Row.Index); }, Row.Message);
    // SetItem only replaces: even an index equal to the count raises instead of appending.
    ExpectRaises<EListError>([&] { List.SetItem(Row.Index, std::make_unique<TZExprNode>()); },
                             Row.Message);
  }
  EXPECT_EQ(List.Count(), 1);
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

// The first children live in the list, the rest beside it: every index
// reads, replaces and moves alike.
TEST(ArgsObjectList, ChildrenPastTheFirstTwoBehaveTheSame) {
  // Five children put indexes 0 and 1 in the list and 2 to 4 beside it, so both kinds of storage
  // are covered.
  TArgsObjectList List;
  std::vector<TZExprNode*> Nodes;
  for (int32_t i = 0; i < 5; ++i) {
    auto Node = std::make_unique<TZExprNode>();
    Nodes.push_back(Node.get());
    EXPECT_EQ(List.Add(std::move(Node)), i);
  }
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(&List.GetItem(i), Nodes[static_cast<std::size_t>(i)]);
    auto Node = std::make_unique<TZExprNode>();
    // SetItem frees the old child, so the recorded address must be renewed before it is compared
    // again.
    Nodes[static_cast<std::size_t>(i)] = Node.get();
    List.SetItem(i, std::move(Node));
    EXPECT_EQ(&List[i], Nodes[static_cast<std::size_t>(i)]);
  }
  TArgsObjectList Moved(std::move(List));
  // Reading the moved-from list is deliberate: a move must leave it empty and usable, with no
  // claim on the nodes it gave up.
  EXPECT_EQ(List.Count(), 0);
  TArgsObjectList Target;
  Target.Add(Chain(2));  // freed by the assignment
  Target = std::move(Moved);
  EXPECT_EQ(Moved.Count(), 0);
  ASSERT_EQ(Target.Count(), 5);
  // The same addresses after two moves show that the nodes were handed over, not copied.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(&Target.GetItem(i), Nodes[static_cast<std::size_t>(i)]);
  ExpectRaises<EListError>([&] { Target.GetItem(5); }, "List index out of bounds (5)");
  Target.Clear();
  EXPECT_EQ(Target.Count(), 0);
}

TEST(ArgsObjectList, HoldsNodesOnly) {
  TArgsObjectList List;
  // A null child is refused when it is offered, so code walking the tree need not expect one. The
  // final count of 1 comes from the valid Add alone.
  ExpectRaises<EInvalidCast>([&] { List.Add(nullptr); }, "Invalid class typecast");
  List.Add(std::make_unique<TZExprNode>());
  ExpectRaises<EInvalidCast>([&] { List.SetItem(0, nullptr); }, "Invalid class typecast");
  EXPECT_EQ(List.Count(), 1);
}

TEST(ArgsObjectList, ClearFreesEveryChild) {
  TArgsObjectList List;
  // Count sees only direct children, two here, although five nodes are to be freed.
  List.Add(Chain(3));
  List.Add(std::make_unique<TZExprNode>());
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

// Freeing must not recurse once per level: a million levels would overflow
// any stack.
TEST(ExprNode, FreesAMillionDeepChain) {
  auto Root = Chain(1000000);
  // There is no expectation to check: the test passes by returning from the reset without
  // exhausting the stack.
  Root.reset();
}

TEST(ArgsObjectList, ClearFreesAMillionDeepChain) {
  TArgsObjectList List;
  // Clear must release the chain while the list itself lives on, so it needs the same protection
  // from recursion as destroying a node.
  List.Add(Chain(1000000));
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

TEST(ExprNode, FreesAWideAndDeepTree) {
  // every node of the chain also carries two leaves
  auto Root = std::make_unique<TZExprNode>();
  TZExprNode* Tail = Root.get();
  // Each level adds a leaf, the next chain node and another leaf, making 300001 nodes with the
  // root. The deep child sits between siblings and the last leaf is a third child, so freeing has
  // to cope with depth, width and both kinds of storage together.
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
