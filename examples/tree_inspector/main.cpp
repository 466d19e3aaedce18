// A small inspector of expressions: type a text and see the tree the
// evaluator parses, give its variables values and see what it gives.
//   tree_inspector ["TEXT"]
#include <QApplication>

#include "inspector.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  TInspectorWindow window;
  if (const QStringList arguments = app.arguments(); arguments.size() > 1) window.SetText(arguments.at(1));
  window.show();
  return app.exec();
}
