// A tree-view control whose items are a QTreeWidget's: ExprAsTreeView fills
// the widget, one QTreeWidgetItem per node.
//
// Each item shows its caption (UTF-8) in column 0 and holds the node's
// address as its Qt::UserRole data, a void* (QMetaType::VoidStar):
//   auto* node = static_cast<const Ev::TZExprNode*>(item->data(0, Qt::UserRole).value<void*>());
// valid while the evaluator keeps that tree. Every item with children is
// expanded. Clear (and so each fill) removes all of the widget's items.
// The in-memory items (GetItems()) mirror the widget's: between fills,
// change the widget's items through them only.
#pragma once

#include <QTreeWidget>

#include "tarvex/platform/comctrls.h"

namespace Ev {

class TQtTreeView : public TTreeView {
public:
  // AWidget may go before the view: from then on only the in-memory items change.
  explicit TQtTreeView(QTreeWidget& AWidget, TComponent* AOwner = nullptr);
};

}  // namespace Ev
