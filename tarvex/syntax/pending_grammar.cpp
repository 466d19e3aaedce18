// Placeholders until the node and the grammar land.
#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {
// Throws a plain Exception on behalf of the list, node and grammar methods below, which leave
// their arguments unread. Being [[noreturn]], it lets the ones with a result end without a return
// statement.
[[noreturn]] void Pending() { throw Exception("grammar not built yet"); }
}  // namespace

TZExprNode& TArgsObjectList::GetItem(int32_t) const { Pending(); }
void TArgsObjectList::SetItem(int32_t, std::unique_ptr<TZExprNode>) { Pending(); }
int32_t TArgsObjectList::Add(std::unique_ptr<TZExprNode>) { Pending(); }
void TArgsObjectList::Clear() { Pending(); }
// Must not call Pending(): a destructor is noexcept by default, so a throw here would end the
// program through std::terminate.
TZExprNode::~TZExprNode() {}
void TZExprNode::SetValue(const Variant&) { Pending(); }

void TZEvaluator::Expression(std::unique_ptr<TZExprNode>&) { Pending(); }
void TZEvaluator::Term(std::unique_ptr<TZExprNode>&) { Pending(); }
void TZEvaluator::Factor(std::unique_ptr<TZExprNode>&, TOperator) { Pending(); }
std::unique_ptr<TZExprNode> TZEvaluator::CreateExprNode(TExprType, const Variant&) { Pending(); }
TPriority TZEvaluator::Priority(TOperator) { Pending(); }
Variant TZEvaluator::WordConstToVar(const std::string&) { Pending(); }

}  // namespace Ev
