// Placeholders until evaluation lands.
#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {
// Throws instead of returning, so the three definitions below need no return value and their
// callers see an exception, never an invented answer.
[[noreturn]] void Pending() { throw Exception("evaluation not built yet"); }
}  // namespace

Variant TZEvaluator::Calculate(const TZExprNode&) { Pending(); }
bool TZEvaluator::Like(const std::string&, const std::string&) { Pending(); }
bool TZEvaluator::Between(const Variant&, const Variant&, const Variant&) { Pending(); }

}  // namespace Ev
