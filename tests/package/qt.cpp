// A Qt host of the installed package: fills a QTreeWidget with a tree.
#include <QApplication>
#include <QTreeWidget>

#include <tarvex/qt/qttreeview.h>
#include <tarvex/tarvex.h>

#include <cstdio>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTreeWidget widget;
  Ev::TQtTreeView view(widget);
  Ev::TZEvaluator evaluator;
  evaluator.SetText("1 + 2");
  evaluator.ExprAsTreeView(view);
  const QTreeWidgetItem* top = widget.topLevelItem(0);
  if (!top || top->childCount() != 2) return 1;
  std::printf("%s\n", qPrintable(top->text(0)));
  return top->text(0) == "Operator Value: opPLUS" ? 0 : 1;
}
