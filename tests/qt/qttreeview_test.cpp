// The Qt tree view, on the offscreen platform: the widget shows what the
// in-memory control holds, caption for caption and node for node.
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <memory>
#include <string>
#include <vector>

#include "saved_tree.h"
#include "tarvex/qt/qttreeview.h"
#include "tarvex/tarvex.h"
#include "treeview_cases.h"

namespace Ev {

namespace {

// Counts the steps up to the top: an item without a parent is level 0, its child level 1. Outline
// turns that into two blanks of indent a level.
int32_t LevelOf(const QTreeWidgetItem& AItem) {
  int32_t level = 0;
  for (const QTreeWidgetItem* p = AItem.parent(); p; p = p->parent()) ++level;
  return level;
}

// The widget's items in preorder, one caption a line in UTF-8, two blanks
// of indent per level: the outline the shared cases give.
std::string Outline(QTreeWidget& AWidget) {
  std::string text;
  // The iterator is given no flags, so collapsed items are visited as well. It yields null past
  // the last item, which ends the loop.
  for (QTreeWidgetItemIterator it(&AWidget); *it; ++it)
    text += std::string(static_cast<std::size_t>(2 * LevelOf(**it)), ' ') + (*it)->text(0).toUtf8().toStdString() + "\n";
  return text;
}

// The same outline from the in-memory items.
std::string Outline(const TTreeView& AView) {
  std::string text;
  // No sorting is done here, so this matches the widget's outline only if GetAll lists the items
  // in preorder too.
  for (const TTreeNode* item : AView.GetItems().GetAll())
    text += std::string(static_cast<std::size_t>(2 * item->GetLevel()), ' ') + item->GetText() + "\n";
  return text;
}

// The view keeps a node's address in column 0 under Qt::UserRole. The address is only compared,
// never followed, and an item without that data gives null.
const void* NodeOf(const QTreeWidgetItem& AItem) { return AItem.data(0, Qt::UserRole).value<void*>(); }

}  // namespace

class TQtTreeViewTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { SetDecimalSeparator('.'); }  // the application took the C library's locale

  void captions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outline");
    for (const TTreeViewCase& c : TreeViewCases)
      QTest::newRow(c.Text) << QString::fromUtf8(c.Text) << QString::fromUtf8(c.Outline);
  }

  void captions() {
    QFETCH(QString, text);
    QFETCH(QString, outline);
    QTreeWidget widget;
    TQtTreeView view(widget);
    TZEvaluator evaluator;
    evaluator.SetText(text.toStdString());
    evaluator.ExprAsTreeView(view);
    QCOMPARE(Outline(widget), outline.toStdString());
    QCOMPARE(Outline(view), outline.toStdString());
    // A fill must close each update it opens: a count left above zero would leave the widget
    // unpainted.
    QCOMPARE(view.GetItems().GetUpdateCount(), 0);
    QVERIFY(widget.updatesEnabled());
  }

  // Walks the widget's items and the tree's nodes side by side.
  void itemsCarryTheirNodesAndAreExpanded() {
    QTreeWidget widget;
    TQtTreeView view(widget);
    TZEvaluator evaluator;
    evaluator.SetText("ROUND(@a * 2, 1) > 3 OR NOT @b");
    evaluator.ExprAsTreeView(view);
    QCOMPARE(widget.topLevelItemCount(), 1);
    struct TPair { const QTreeWidgetItem* Item; const TZExprNode* Node; };
    // A stack of pairs still to compare. An item and its node are pushed together, so the order of
    // popping does not matter.
    std::vector<TPair> pending{{widget.topLevelItem(0), evaluator.GetExprTree()}};
    int32_t seen = 0;
    while (!pending.empty()) {
      const TPair pair = pending.back();
      pending.pop_back();
      ++seen;
      QCOMPARE(NodeOf(*pair.Item), static_cast<const void*>(pair.Node));
      // QCOMPARE returns from the test when it fails, so the loop below never asks the node for an
      // argument it lacks.
      QCOMPARE(pair.Item->childCount(), pair.Node->GetArgs().Count());
      if (pair.Item->childCount() > 0) QVERIFY(pair.Item->isExpanded());
      for (int32_t i = 0; i < pair.Item->childCount(); ++i)
        pending.push_back({pair.Item->child(i), &pair.Node->GetArgs().GetItem(i)});
    }
    // The ten nodes are OR, >, ROUND, *, @a, 2, 1, 3, NOT and @b. The count shows that the walk
    // reached them all.
    QCOMPARE(seen, 10);
  }

  void aSecondFillReplacesTheFirst() {
    QTreeWidget widget;
    // An item the view did not make: the fill has to remove it too, or it would stand in the
    // outline.
    widget.addTopLevelItem(new QTreeWidgetItem(QStringList{"host item"}));
    TQtTreeView view(widget);
    TZEvaluator evaluator;
    evaluator.SetText("1 + 2");
    evaluator.ExprAsTreeView(view);
    evaluator.SetText("NOT @b");
    evaluator.ExprAsTreeView(view);
    const std::string second = "Operator Value: opNOT\n  Variable Value: b\n";
    QCOMPARE(Outline(widget), second);
    // SetText made a new tree, so the item must carry the new node's address and not one left from
    // "1 + 2".
    QCOMPARE(NodeOf(*widget.topLevelItem(0)), static_cast<const void*>(evaluator.GetExprTree()));
    // Filling again from the same tree must replace the items, not append them.
    evaluator.ExprAsTreeView(view);
    QCOMPARE(Outline(widget), second);
    QCOMPARE(Outline(view), second);
  }

  // A text that does not parse leaves no tree, and the view shows none.
  void anErrorLeavesTheViewCleared() {
    QTreeWidget widget;
    TQtTreeView view(widget);
    TZEvaluator evaluator;
    evaluator.SetText("@a + 1");
    evaluator.ExprAsTreeView(view);
    QCOMPARE(widget.topLevelItemCount(), 1);
    // The throw comes from SetText; the fill that follows then runs with no tree and has to empty
    // the view.
    QVERIFY_THROWS_EXCEPTION(Exception, evaluator.SetText("(@a + 1"));
    evaluator.ExprAsTreeView(view);
    QCOMPARE(widget.topLevelItemCount(), 0);
    QCOMPARE(view.GetItems().GetCount(), 0);
    QVERIFY(widget.updatesEnabled());

    TZEvaluator empty;  // never given a text
    // Something has to be in the view first, or the empty evaluator's clearing would prove
    // nothing.
    evaluator.SetText("1");
    evaluator.ExprAsTreeView(view);
    empty.ExprAsTreeView(view);
    QCOMPARE(widget.topLevelItemCount(), 0);
  }

  void paintingIsOffOnlyWhileFilling() {
    QTreeWidget widget;
    TQtTreeView view(widget);
    // The calls nest: two begins and one end leave the count at 1, so painting stays off until the
    // second end.
    view.GetItems().BeginUpdate();
    view.GetItems().BeginUpdate();
    view.GetItems().EndUpdate();
    QVERIFY(!widget.updatesEnabled());
    view.GetItems().EndUpdate();
    QVERIFY(widget.updatesEnabled());
    view.GetItems().EndUpdate();  // one too many changes nothing
    QVERIFY(widget.updatesEnabled());
  }

  void theWidgetMayGoFirst() {
    // Held by pointer so that the widget can be destroyed while the view, which was given a
    // reference to it, lives on.
    auto widget = std::make_unique<QTreeWidget>();
    TQtTreeView view(*widget);
    TZEvaluator evaluator;
    evaluator.SetText("1 + 2");
    evaluator.ExprAsTreeView(view);
    widget.reset();
    evaluator.ExprAsTreeView(view);
    QCOMPARE(Outline(view), std::string("Operator Value: opPLUS\n  Constant Value: 1\n  Constant Value: 2\n"));
  }

  // Filling and clearing a deep chain of items, shown or not.
  void deepTreesShow() {
    constexpr int32_t depth = 2000;
    QTreeWidget widget;
    TQtTreeView view(widget);
    TZEvaluator evaluator;
    evaluator.LoadFromStream(*StreamOf(DeepTree(depth)));
    evaluator.ExprAsTreeView(view);
    QTreeWidgetItem* item = widget.topLevelItem(0);
    // Starts on the item of level 0 and goes down 1999 times, to the last of the 2000 items, the
    // constant at the end of the chain.
    for (int32_t level = 1; level < depth; ++level) {
      QCOMPARE(item->childCount(), 1);
      item = item->child(0);
    }
    QCOMPARE(item->text(0), QString("Constant Value: 1"));
    // The second fill must first clear a chain 2000 deep, and must not leave both behind.
    evaluator.ExprAsTreeView(view);
    QCOMPARE(view.GetItems().GetAll().size(), static_cast<std::size_t>(depth));
    TZEvaluator().ExprAsTreeView(view);
    QCOMPARE(widget.topLevelItemCount(), 0);
  }
};

}  // namespace Ev

// The macro makes the application object that widgets need before it runs the slots. It stands
// outside the namespace, hence the qualified name.
QTEST_MAIN(Ev::TQtTreeViewTest)
#include "qttreeview_test.moc"
