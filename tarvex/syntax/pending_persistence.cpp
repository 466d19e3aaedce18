// Placeholders until the saved-tree format lands.
#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {
// Stands in for saving and loading of both node and evaluator: each call throws before its stream
// is touched.
[[noreturn]] void Pending() { throw Exception("saved trees not built yet"); }
}  // namespace

void TZExprNode::SaveToStream(TStream&) const { Pending(); }
void TZExprNode::LoadFromStream(TStream&) { Pending(); }
void TZEvaluator::SaveToStream(TStream&) const { Pending(); }
void TZEvaluator::LoadFromStream(TStream&) { Pending(); }
// The name is never used, so no file is created or opened before the throw.
void TZEvaluator::SaveToFile(const std::string&) const { Pending(); }
void TZEvaluator::LoadFromFile(const std::string&) { Pending(); }

}  // namespace Ev
