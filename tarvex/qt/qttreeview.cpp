#include "tarvex/qt/qttreeview.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <unordered_map>

namespace Ev {

namespace {

// The in-memory items, each change made to the widget's as well.
class TQtTreeNodes : public TTreeNodes {
public:
  explicit TQtTreeNodes(QTreeWidget& AWidget) : FWidget(&AWidget) {}

  // Only the outermost pair turns painting off and on.
  void BeginUpdate() override {
    if (GetUpdateCount() == 0 && FWidget) FWidget->setUpdatesEnabled(false);
    TTreeNodes::BeginUpdate();
  }

  void EndUpdate() override {
    TTreeNodes::EndUpdate();
    if (GetUpdateCount() == 0 && FWidget) FWidget->setUpdatesEnabled(true);
  }

  void Clear() override {
    TTreeNodes::Clear();
    FShown.clear();
    if (FWidget) DeleteItems(*FWidget);
  }

  TTreeNode* AddChildObject(TTreeNode* AParent, const std::string& AText, void* AData) override {
    TTreeNode* node = TTreeNodes::AddChildObject(AParent, AText, AData);
    if (!FWidget) return node;
    auto item = std::make_unique<QTreeWidgetItem>(
        QStringList{QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()))});
    item->setData(0, Qt::UserRole, QVariant::fromValue(AData));
    QTreeWidgetItem* shown = item.get();
    const auto parent = AParent ? FShown.find(AParent) : FShown.end();
    if (parent != FShown.end()) {
      parent->second->addChild(item.release());
      parent->second->setExpanded(true);
    } else {
      FWidget->addTopLevelItem(item.release());
    }
    FShown.emplace(node, shown);
    return node;
  }

private:
  // Leaves first, each taken from its parent before it goes: a
  // QTreeWidgetItem frees its children by recursion, as deep as the tree.
  static void DeleteItems(QTreeWidget& AWidget) {
    QList<QTreeWidgetItem*> pending = AWidget.invisibleRootItem()->takeChildren();
    while (!pending.isEmpty()) {
      QTreeWidgetItem* item = pending.takeLast();
      pending.append(item->takeChildren());
      delete item;
    }
  }

  QPointer<QTreeWidget> FWidget;
  std::unordered_map<const TTreeNode*, QTreeWidgetItem*> FShown;  // each item's counterpart
};

}  // namespace

TQtTreeView::TQtTreeView(QTreeWidget& AWidget, TComponent* AOwner)
    : TTreeView(std::make_unique<TQtTreeNodes>(AWidget), AOwner) {}

}  // namespace Ev
