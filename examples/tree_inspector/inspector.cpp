#include "inspector.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace {

// A cell's text as a value: an integer, else a number, else the text itself.
Ev::Variant ValueOf(const QString& AText) {
  bool ok = false;
  if (const int number = AText.toInt(&ok); ok) return Ev::VarFromInt(number);
  if (const double number = AText.toDouble(&ok); ok) return Ev::VarFromReal(number);
  return Ev::VarFromLStr(AText.toStdString());
}

// The column of the 1-based byte APosition of AText, as the command-line
// tool puts its caret: a byte that continues a UTF-8 character counts none.
int ColumnOf(const std::string& AText, int APosition) {
  const auto end = AText.begin() + std::min<std::ptrdiff_t>(APosition - 1, std::ssize(AText));
  return 1 + static_cast<int>(std::count_if(AText.begin(), end, [](char c) {
           return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
         }));
}

}  // namespace

TInspectorWindow::TInspectorWindow(QWidget* AParent)
    : QMainWindow(AParent),
      FLine(new QLineEdit),
      FTree(new QTreeWidget),
      FVariables(new QTableWidget(0, 2)),
      FValue(new QLabel),
      FView(*FTree) {
  setWindowTitle(tr("Tree inspector"));
  FLine->setPlaceholderText(tr("Type an expression, such as @price * 2 > 10"));
  FTree->setHeaderLabel(tr("Tree"));
  FVariables->setHorizontalHeaderLabels({tr("Variable"), tr("Value")});
  FVariables->horizontalHeader()->setStretchLastSection(true);
  FVariables->verticalHeader()->hide();
  FValue->setObjectName("value");
  FValue->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(FLine);
  layout->addWidget(FTree, 3);
  layout->addWidget(FVariables, 2);
  layout->addWidget(FValue);
  setCentralWidget(central);
  resize(520, 500);

  // The handler answers from the table: a variable without a value stays Empty.
  FEvaluator.SetOnGetParam([this](const std::string& AName, Ev::Variant& AValue) {
    const auto found = FValues.constFind(QString::fromStdString(AName));
    if (found != FValues.constEnd() && !found->isEmpty()) AValue = ValueOf(*found);
  });
  connect(FLine, &QLineEdit::textChanged, this, &TInspectorWindow::Parse);
  connect(FVariables, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* AItem) {
    if (AItem->column() != 1) return;
    FValues[FVariables->item(AItem->row(), 0)->text()] = AItem->text();
    Evaluate();
  });
  Parse();
}

void TInspectorWindow::SetText(const QString& AText) { FLine->setText(AText); }

void TInspectorWindow::SetVariable(const QString& AName, const QString& AValue) {
  FValues[AName] = AValue;
  ShowVariables();
  Evaluate();
}

// A text that does not parse leaves no tree, and so an empty view.
void TInspectorWindow::Parse() {
  const std::string text = FLine->text().toStdString();
  try {
    FEvaluator.SetText(text);
    if (const std::string unused = Ev::UnusedTextMessage(FEvaluator); !unused.empty())
      ShowError(QString::fromStdString(unused), ColumnOf(text, FEvaluator.GetUnusedPosition()));
    else
      Evaluate();
  } catch (const Ev::Exception& e) {
    // a text refused before the tokenizer saw it (too long) has no position
    const bool read = FEvaluator.GetText() == text;
    ShowError(QString::fromStdString(e.Message()), read ? ColumnOf(text, FEvaluator.GetParser().TokenStart()) : 0);
  }
  FEvaluator.ExprAsTreeView(FView);
  ShowVariables();
}

// One row for each variable of the tree, in text order.
void TInspectorWindow::ShowVariables() {
  const QSignalBlocker blocker(FVariables);  // rows made here are no edits
  FVariables->setRowCount(0);
  for (const std::string& name : FEvaluator.GetVariableNames()) {
    const QString shown = QString::fromStdString(name);
    const int row = FVariables->rowCount();
    FVariables->insertRow(row);
    auto* nameItem = new QTableWidgetItem(shown);
    nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
    FVariables->setItem(row, 0, nameItem);
    FVariables->setItem(row, 1, new QTableWidgetItem(FValues.value(shown)));
  }
}

void TInspectorWindow::Evaluate() {
  if (!Ev::UnusedTextMessage(FEvaluator).empty()) return;  // the status line says why
  FValue->clear();
  statusBar()->clearMessage();
  if (!FEvaluator.GetExprTree()) return;  // nothing typed
  try {
    FEvaluator.Evaluate();
    FValue->setText(tr("Value: %1").arg(QString::fromStdString(FEvaluator.GetResult().AsString())));
  } catch (const Ev::Exception& e) {
    ShowError(QString::fromStdString(e.Message()));
  }
}

void TInspectorWindow::ShowError(const QString& AMessage, int AColumn) {
  FValue->clear();
  statusBar()->showMessage(AColumn > 0 ? tr("error at column %1: %2").arg(AColumn).arg(AMessage)
                                       : tr("error: %1").arg(AMessage));
}
