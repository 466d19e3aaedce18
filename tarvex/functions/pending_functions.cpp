// Placeholders until the built-in functions land.
#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {
// Being noreturn, it lets the methods below that promise a value end without a return statement.
[[noreturn]] void Pending() { throw Exception("functions not built yet"); }
}  // namespace

// The throw comes before the node is looked at, so no argument is evaluated.
Variant TZEvaluator::AFunction(const TZExprNode&) { Pending(); }
std::string TZEvaluator::SubStr(const TZExprNode&) { Pending(); }
std::string TZEvaluator::InsertStr(const TZExprNode&) { Pending(); }
std::string TZEvaluator::AStr(const TZExprNode&) { Pending(); }
std::string TZEvaluator::Right(const TZExprNode&) { Pending(); }
std::string TZEvaluator::Space(const TZExprNode&) { Pending(); }
std::string TZEvaluator::AString(const TZExprNode&) { Pending(); }
std::string TZEvaluator::Stuff(const TZExprNode&) { Pending(); }
// AResult keeps whatever the caller had in it, since nothing is assigned before the throw.
void TZEvaluator::Locate(const TZExprNode&, Variant&) { Pending(); }
std::string TZEvaluator::Replicate(const TZExprNode&) { Pending(); }
// The numeric methods throw too, so no 0 can pass for a result.
int32_t TZEvaluator::Sign(const TZExprNode&) { Pending(); }
double TZEvaluator::ARound(const TZExprNode&) { Pending(); }
double TZEvaluator::ATruncate(const TZExprNode&) { Pending(); }

}  // namespace Ev
