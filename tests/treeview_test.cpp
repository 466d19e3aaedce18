/*
 * Fills a tree-view control from an evaluator's expression tree and reads it back as an indented
 * outline to compare. Trees come either from parsed text or from records written by hand into a
 * stream, which can hold nodes and codes a text would not give. Both routes end in Shown, which
 * also checks that the control's update count is back at zero. Other tests fill a view directly,
 * to see what happens to earlier items, which calls the fill makes and which node each item points
 * to.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "saved_tree.h"
#include "treeview_cases.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// The items as text: one caption a line, two blanks of indent per level.
std::string Outline(const TTreeView& AView) {
  std::string text;
  // Nesting shows only through GetLevel, so GetAll has to give each parent just before its own
  // descendants; a top-level item has level 0 and no indent.
  for (TTreeNode* item : AView.GetItems().GetAll())
    text += std::string(static_cast<std::size_t>(2 * item->GetLevel()), ' ') + item->GetText() + "\n";
  return text;
}

// What the evaluator shows, as an outline; the control is left repainting.
std::string Shown(const TZEvaluator& AEvaluator) {
  TTreeView view;
  AEvaluator.ExprAsTreeView(view);
  // Zero means every BeginUpdate was matched by an EndUpdate. EXPECT rather than ASSERT, because
  // ASSERT cannot return from a function that gives a value.
  EXPECT_EQ(view.GetItems().GetUpdateCount(), 0);
  return Outline(view);
}

std::string OutlineOf(const std::string& AText) {
  TZEvaluator evaluator;
  evaluator.SetText(AText);
  return Shown(evaluator);
}

// A loaded tree: the working text "x " and the records of ATree.
std::string OutlineOfLoaded(const TTreeBuilder& ATree) {
  TTreeBuilder stream;
  // The header has to come first in the stream; the tree's records are appended behind it as raw
  // bytes.
  stream.Header("x ").B.insert(stream.B.end(), ATree.B.begin(), ATree.B.end());
  TZEvaluator evaluator;
  evaluator.LoadFromStream(*StreamOf(stream.B));
  return Shown(evaluator);
}

TEST(TreeView, CaptionsAndNesting) {
  // Set before the loop, since 2.5 is both parsed and shown with this separator. The case with IN,
  // AND and LIKE has opLIKE at the root because the three bind alike and group from the left.
  SetDecimalSeparator('.');
  for (const TTreeViewCase& c : TreeViewCases) EXPECT_EQ(OutlineOf(c.Text), c.Outline) << c.Text;
}

TEST(TreeView, ReplacesWhatTheControlHeld) {
  TZEvaluator evaluator;
  evaluator.SetText("1 + 2");
  TTreeView view;
  TTreeNode* host = view.GetItems().AddChildObject(nullptr, "host item", nullptr);
  view.GetItems().AddChildObject(host, "host child", nullptr);
  evaluator.ExprAsTreeView(view);
  const std::string once = Outline(view);
  EXPECT_EQ(once, "Operator Value: opPLUS\n  Constant Value: 1\n  Constant Value: 2\n");
  // The second fill meets the evaluator's own items instead of the host's, and must replace them
  // rather than add to them.
  evaluator.ExprAsTreeView(view);
  EXPECT_EQ(Outline(view), once);
  EXPECT_EQ(view.GetItems().GetUpdateCount(), 0);
}

// An evaluator that was given no text still empties the control, so no stale items stay on show.
TEST(TreeView, WithoutATreeTheControlIsCleared) {
  TZEvaluator evaluator;
  TTreeView view;
  view.GetItems().AddChildObject(nullptr, "host item", nullptr);
  evaluator.ExprAsTreeView(view);
  EXPECT_EQ(view.GetItems().GetCount(), 0);
  EXPECT_EQ(view.GetItems().GetUpdateCount(), 0);
}

// A control of a toolkit replaces the item operations; the fill goes through them.
class TRecordingNodes : public TTreeNodes {
public:
  std::string Log;
  void BeginUpdate() override { Log += "begin\n"; TTreeNodes::BeginUpdate(); }
  void EndUpdate() override { Log += "end\n"; TTreeNodes::EndUpdate(); }
  void Clear() override { Log += "clear\n"; TTreeNodes::Clear(); }
  TTreeNode* AddChildObject(TTreeNode* AParent, const std::string& AText, void* AData) override {
    // The indent tells only whether there is a parent, not how deep the item lies: a grandchild
    // would log the same two blanks as a child.
    Log += (AParent ? "  add " : "add ") + AText + "\n";
    return TTreeNodes::AddChildObject(AParent, AText, AData);
  }
};

class TRecordingView : public TTreeView {
public:
  TRecordingView() : TTreeView(std::make_unique<TRecordingNodes>(), nullptr) {}
  // The cast holds only because the constructor installs a TRecordingNodes.
  const std::string& Log() const { return static_cast<const TRecordingNodes&>(GetItems()).Log; }
};

TEST(TreeView, AControlsOwnItemOperationsMakeTheFill) {
  TZEvaluator evaluator;
  evaluator.SetText("NOT @a");
  TRecordingView view;
  evaluator.ExprAsTreeView(view);
  // Clear falls inside the update bracket, and the parent is added before its child because the
  // child needs it as AParent.
  EXPECT_EQ(view.Log(), "begin\nclear\nadd Operator Value: opNOT\n  add Variable Value: a\nend\n");
  EXPECT_EQ(Outline(view), "Operator Value: opNOT\n  Variable Value: a\n");
}

TEST(TreeView, EachItemCarriesTheNodeItShows) {
  TZEvaluator evaluator;
  evaluator.SetText("ROUND(@a * 2, 1) > 3 OR NOT @b");
  TTreeView view;
  evaluator.ExprAsTreeView(view);
  ASSERT_EQ(view.GetItems().GetCount(), 1);
  // Walk items and nodes side by side.
  struct TPair { const TTreeNode* Item; const TZExprNode* Node; };
  // An explicit stack of pairs; the order of the visits does not matter, as each pair is checked
  // by itself.
  std::vector<TPair> pending{{view.GetItems().GetItem(0), evaluator.GetExprTree()}};
  int32_t seen = 0;
  while (!pending.empty()) {
    const TPair pair = pending.back();
    pending.pop_back();
    ++seen;
    ASSERT_EQ(pair.Item->GetData(), static_cast<const void*>(pair.Node));
    // Equal counts are asserted first, so that the index below is valid on both sides.
    ASSERT_EQ(pair.Item->GetCount(), pair.Node->GetArgs().Count());
    for (int32_t i = 0; i < pair.Item->GetCount(); ++i)
      pending.push_back({pair.Item->GetItem(i), &pair.Node->GetArgs().GetItem(i)});
  }
  EXPECT_EQ(seen, static_cast<int32_t>(view.GetItems().GetAll().size()));
  // The ten are OR, >, ROUND, *, @a, 2, 1, 3, NOT and @b.
  EXPECT_EQ(seen, 10);
}

TEST(TreeView, ChildrenOfANodeWithoutAKindWordAreLifted) {
  // Root without a kind word: its children become top-level items.
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Unknown(2).Num(1).Op(opMINUS).Num(2).Num(3)),
            "Constant Value: 1\n"
            "Operator Value: opMINUS\n"
            "  Constant Value: 2\n"
            "  Constant Value: 3\n");
  // Wherever such a node sits, its children go to the top level, in order.
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Op(opPLUS, 3).Num(1).Unknown(2).Num(2).Num(3).Num(4)),
            "Operator Value: opPLUS\n"
            "  Constant Value: 1\n"
            "  Constant Value: 4\n"
            "Constant Value: 2\n"
            "Constant Value: 3\n");
  // With no children to lift, nothing at all is shown.
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Unknown(0)), "");
}

TEST(TreeView, CodesOutsideTheEnumerationShowTheirNumber) {
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Op(42, 0)), "Operator Value: 42\n");
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Op(-1, 0)), "Operator Value: -1\n");
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Op(opBETWEEN, 0)), "Operator Value: opBETWEEN\n");
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Op(opUnknown, 0)), "Operator Value: opUnknown\n");
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Plain(etFunction, 0, varInteger, fuTruncate)),
            "Function Value: fuTruncate\n");
  // One past fuPower, the last function, so the caption falls back to the number.
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Plain(etFunction, 0, varInteger, fuPower + 1)),
            "Function Value: 33\n");
  EXPECT_EQ(OutlineOfLoaded(TTreeBuilder().Plain(etFunction, 0, varSmallint, fuTrim)),
            "Function Value: fuTrim\n");
}

// One item a level, 10000 levels: code that recursed once per level would need as many stack
// frames to fill, list or clear the control.
TEST(TreeView, DeepTreesShow) {
  constexpr int32_t Depth = 10000;
  TZEvaluator evaluator;
  evaluator.LoadFromStream(*StreamOf(DeepTree(Depth)));
  TTreeView view;
  evaluator.ExprAsTreeView(view);
  const std::vector<TTreeNode*> all = view.GetItems().GetAll();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(Depth));
  EXPECT_EQ(all.back()->GetText(), "Constant Value: 1");
  EXPECT_EQ(all.back()->GetLevel(), Depth - 1);
  evaluator.ExprAsTreeView(view);  // clearing a deep control
  EXPECT_EQ(view.GetItems().GetAll().size(), static_cast<std::size_t>(Depth));
}

}  // namespace
}  // namespace Ev
