// Shows the inspector with a text and its variables, grabs the window into a
// PNG and checks it: the window's size, and every item row of the tree drawn
// (more than its background). A second PNG (the README's copy) must pass
// the same checks against the window as it is drawn now.
//   inspector_screenshot OUT.png [REFERENCE.png]
// To renew the README's copy: xvfb-run -a inspector_screenshot docs/tree_inspector.png
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "inspector.h"

namespace {

// Pixels other than a row's commonest colour: its text and lines.
int InkIn(const QImage& AImage, const QRect& ARow) {
  QHash<QRgb, int> counts;
  for (int y = ARow.top(); y <= ARow.bottom(); ++y)
    for (int x = ARow.left(); x <= ARow.right(); ++x) ++counts[AImage.pixel(x, y)];
  int commonest = 0, all = 0;
  for (const int count : counts) {
    commonest = std::max(commonest, count);
    all += count;
  }
  return all - commonest;
}

// An empty string when AImage shows ARows drawn, else what is wrong.
QString Problems(const QImage& AImage, const QSize& ASize, const std::vector<QRect>& ARows) {
  if (AImage.isNull()) return "cannot be read";
  if (AImage.size() != ASize)
    return QString("is %1x%2, the window %3x%4")
        .arg(AImage.width()).arg(AImage.height()).arg(ASize.width()).arg(ASize.height());
  for (std::size_t i = 0; i < ARows.size(); ++i)
    if (InkIn(AImage, ARows[i]) < 20) return QString("shows item row %1 blank").arg(i + 1);
  return {};
}

bool Report(const char* AFile, const QString& AProblems) {
  if (AProblems.isEmpty()) return true;
  std::fprintf(stderr, "%s %s\n", AFile, qPrintable(AProblems));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: inspector_screenshot OUT.png [REFERENCE.png]\n");
    return 2;
  }
  TInspectorWindow window;
  window.SetText("(@name LIKE 'Grü%') AND (@price * @qty > 100)");
  window.SetVariable("name", "Grünkohl");
  window.SetVariable("price", "2.5");
  window.SetVariable("qty", "48");
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  QTest::qWait(200);  // the tree lays out its items after a timer

  // Each item row in the window's pixels; every one must be in sight.
  const auto* tree = window.findChild<QTreeWidget*>();
  const qreal scale = window.devicePixelRatioF();
  std::vector<QRect> rows;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
    const QRect row = tree->visualItemRect(*it);
    if (!tree->viewport()->rect().contains(row)) {
      std::fprintf(stderr, "item row %zu is out of sight\n", rows.size() + 1);
      return 1;
    }
    const QRect inWindow(tree->viewport()->mapTo(&window, row.topLeft()), row.size());
    rows.push_back(QRect((QRectF(inWindow).topLeft() * scale).toPoint(), (QSizeF(inWindow.size()) * scale).toSize()));
  }
  if (rows.size() != 9) {
    std::fprintf(stderr, "the tree shows %zu items, not 9\n", rows.size());
    return 1;
  }

  const QImage shot = window.grab().toImage();
  if (!shot.save(argv[1], "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const QSize size = (QSizeF(window.size()) * scale).toSize();
  bool fine = Report(argv[1], Problems(QImage(argv[1]), size, rows));
  if (argc == 3 && !Report(argv[2], Problems(QImage(argv[2]), size, rows))) {
    std::fprintf(stderr, "renew it: xvfb-run -a inspector_screenshot %s\n", argv[2]);
    fine = false;
  }
  return fine ? 0 : 1;
}
