// Placeholders until the tree view lands.
#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {
[[noreturn]] void Pending() { throw Exception("tree view not built yet"); }
}  // namespace

void TZEvaluator::ExprAsTreeView(TTreeView&) const { Pending(); }

}  // namespace Ev
