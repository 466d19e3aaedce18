// The inspector, typed into on the offscreen platform: its tree, the value
// and the status line's error with the column of the tool's caret.
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "inspector.h"

class TInspectorTest : public QObject {
  Q_OBJECT

private slots:
  void typing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("items");
    QTest::newRow("value") << "@price * 2 > 10" << "" << "Value: TRUE" << 5;
    QTest::newRow("bracket") << "(@a + 1" << "error at column 7: Missing close bracket." << "" << 0;
    QTest::newRow("utf-8") << "'Grü' + )" << "error at column 9: Missing open bracket." << "" << 0;
    QTest::newRow("string") << "'Grü' + 'x" << "error at column 9: Missing end of string." << "" << 0;
    // unused text keeps the tree of what was read
    QTest::newRow("unused") << "@a +" << "error at column 4: Unexpected text at position 4: +" << "" << 1;
    QTest::newRow("evaluation") << "@price / 'x'" << "error: Could not convert variant of type (String) into type (Double)" << "" << 3;
  }

  void typing() {
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(QString, value);
    QFETCH(int, items);
    TInspectorWindow window;
    window.SetVariable("price", "6");
    // key by key (QTest has keys for ASCII only), the tree made afresh each time
    auto* line = window.findChild<QLineEdit*>();
    for (const QChar c : text)
      c.unicode() < 128 ? QTest::keyClick(line, c.toLatin1()) : line->insert(QString(c));
    QCOMPARE(window.statusBar()->currentMessage(), status);
    QCOMPARE(window.findChild<QLabel*>("value")->text(), value);
    const auto* tree = window.findChild<QTreeWidget*>();
    int shown = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) ++shown;
    QCOMPARE(shown, items);
  }

  // An emptied line shows nothing: no tree, no value, no error.
  void clearingTheLine() {
    TInspectorWindow window;
    auto* line = window.findChild<QLineEdit*>();
    QTest::keyClicks(line, "1 +");
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(window.findChild<QLabel*>("value")->text(), QString("Value: 1"));
    QTest::keyClick(line, Qt::Key_Backspace);
    QCOMPARE(window.findChild<QLabel*>("value")->text(), QString());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    QCOMPARE(window.findChild<QTreeWidget*>()->topLevelItemCount(), 0);
  }

  // The table lists the tree's variables, keeping what was typed for each.
  void variables() {
    TInspectorWindow window;
    window.SetText("@b + @a + @b");
    auto* table = window.findChild<QTableWidget*>();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QString("b"));
    QCOMPARE(table->item(1, 0)->text(), QString("a"));
    table->item(0, 1)->setText("2");
    table->item(1, 1)->setText("3");
    QCOMPARE(window.findChild<QLabel*>("value")->text(), QString("Value: 7"));
    window.SetText("@a");
    QCOMPARE(table->rowCount(), 1);
    window.SetText("@a * @b");
    QCOMPARE(table->item(1, 1)->text(), QString("2"));
    QCOMPARE(window.findChild<QLabel*>("value")->text(), QString("Value: 6"));
  }
};

QTEST_MAIN(TInspectorTest)
#include "inspector_test.moc"
