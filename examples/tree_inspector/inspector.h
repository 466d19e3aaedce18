// The inspector's window: a line for the text, its tree below, updated as
// one types, a table of the tree's variables with the value they give, and
// in the status line what went wrong, and where.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <tarvex/qt/qttreeview.h>
#include <tarvex/tarvex.h>

class QLabel;
class QLineEdit;
class QTableWidget;
class QTreeWidget;

class TInspectorWindow : public QMainWindow {
  Q_OBJECT

public:
  explicit TInspectorWindow(QWidget* AParent = nullptr);

  // As if typed into the line, or into the variable's value cell.
  void SetText(const QString& AText);
  void SetVariable(const QString& AName, const QString& AValue);

private:
  void Parse();
  void ShowVariables();
  void Evaluate();
  void ShowError(const QString& AMessage, int APosition = 0);

  QLineEdit* FLine;
  QTreeWidget* FTree;
  QTableWidget* FVariables;
  QLabel* FValue;
  Ev::TZEvaluator FEvaluator;
  Ev::TQtTreeView FView;            // fills FTree
  QHash<QString, QString> FValues;  // as typed, by name, kept while the text changes
};
