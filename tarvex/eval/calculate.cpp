// Calculate: the value of one node, and through recursion of its subtree.
//
// Every operand is computed into a temporary of the running call and
// combined in place in the left operand's temporary, which is then moved
// out: numbers never touch the heap, a text is copied by its handle.
// Calculate answers a constant, the most common node, in place and hands
// every other node to a function of its own, kept out of line: so a
// constant costs no frame, and each level of a deep tree two small ones.
// The rare operators stay out of Operate too, to keep its frame small.
#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/eval/answers.h"
#include "tarvex/eval/operands.h"
#include "tarvex/platform/stackguard.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

namespace {

using TVarOp = void (*)(Variant&, const Variant&);
using namespace Operands;

// Child AIndex; a short node raises the list's index error through GetItem.
inline const TZExprNode& Child(const TArgsObjectList& AArgs, int32_t AIndex) {
  return AIndex < AArgs.Count() ? AArgs[AIndex] : AArgs.GetItem(AIndex);
}

// A name that is no text: only a loaded tree gets here. Its text is the name
// a binding or the handler knows it by.
[[gnu::noinline]] void AskOtherName(const TZEvaluator& AEvaluator, const Variant& AName, Variant& AResult) {
  if (!AEvaluator.GetOnGetParam() && !AEvaluator.HasBindings()) Error(_sUnassignedGetParam);
  const std::string name = VarToStr(AName);
  if (const TBinding* bound = AEvaluator.FindBinding(name)) return ReadBound(*bound, name, AResult);
  AEvaluator.AskParam(name, AResult);
  if (VarIsEmpty(AResult)) NoValueFor(name);
}

[[gnu::noinline]] Variant GetVariable(const TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const Variant& name = ANode.GetValue();
  Variant result;  // Empty until the handler fills it; built in the caller's slot
  if (const TVariableSource* source = ThreadVariableSource(); source && source->Serves(AEvaluator)) [[unlikely]] {
    const std::string text = name.IsText() ? name.StrValue() : VarToStr(name);
    source->Answer(text, result);
    if (VarIsEmpty(result)) NoValueFor(text);
    return result;
  }
  if (!name.IsText()) {
    AskOtherName(AEvaluator, name, result);
  } else if (const TBinding* bound = AEvaluator.FindBinding(name.StrValue())) {
    ReadBound(*bound, name.StrValue(), result);
  } else {
    Fetch(AEvaluator, name.StrValue(), result);
  }
  return result;
}

template <TVarOp AOp>
Variant Combine(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  Variant left = AEvaluator.Calculate(Child(args, 0));
  const Variant right = AEvaluator.Calculate(Child(args, 1));
  AOp(left, right);
  return left;
}

Variant Compare(TZEvaluator& AEvaluator, const TZExprNode& ANode, TRelations ATrue) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant left = AEvaluator.Calculate(Child(args, 0));
  const Variant right = AEvaluator.Calculate(Child(args, 1));
  return Variant::MakeBool((Rel(VarCmp(left, right)) & ATrue) != 0);
}

Variant Negate(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  Variant operand = AEvaluator.Calculate(Child(ANode.GetArgs(), 0));
  VarNot(operand);
  return operand;
}

// Null for an empty list; members after the first match are not computed.
[[gnu::noinline]] Variant IsIn(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant tested = AEvaluator.Calculate(Child(args, 0));
  const int32_t count = args.Count();
  if (count == 1) return Variant::MakeNull();
  bool found = false;
  for (int32_t i = 1; i < count && !found; ++i)
    found = VarCmp(tested, AEvaluator.Calculate(args[i])) == vrEqual;
  return Variant::MakeBool(found);
}

// The mask is computed and made text before the tested value is computed.
[[gnu::noinline]] Variant IsLike(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  std::string maskBuffer, valueBuffer;
  const Variant mask = AEvaluator.Calculate(Child(args, 1));
  const std::string& maskText = StrictText(mask, maskBuffer);
  const Variant value = AEvaluator.Calculate(Child(args, 0));
  const std::string& valueText = StrictText(value, valueBuffer);
  return Variant::MakeBool(AEvaluator.Like(valueText, maskText));
}

// Upper bound first, then lower, then the tested value.
[[gnu::noinline]] Variant IsBetween(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  const TArgsObjectList& args = ANode.GetArgs();
  const Variant high = AEvaluator.Calculate(Child(args, 2));
  const Variant low = AEvaluator.Calculate(Child(args, 1));
  const Variant value = AEvaluator.Calculate(Child(args, 0));
  return Variant::MakeBool(AEvaluator.Between(value, low, high));
}

// A function call, after the depth test: AFunction may be replaced.
[[gnu::noinline]] Variant CallFunction(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  return AEvaluator.AFunction(ANode);
}

[[gnu::noinline]] Variant Operate(TZEvaluator& AEvaluator, const TZExprNode& ANode) {
  if (StackNearlyExhausted()) TooDeeplyNested();
  static_assert(OperatorCount == opBETWEEN + 1, "a new operator needs its rule below");
  switch (OperatorCode(ANode.GetValue())) {
    case opAND: return Combine<VarAnd>(AEvaluator, ANode);
    case opOR: return Combine<VarOr>(AEvaluator, ANode);
    case opXOR: return Combine<VarXor>(AEvaluator, ANode);
    case opNOT: return Negate(AEvaluator, ANode);
    case opEQ: return Compare(AEvaluator, ANode, relEQ);
    case opGT: return Compare(AEvaluator, ANode, relGT);
    case opLT: return Compare(AEvaluator, ANode, relLT);
    case opGTEQ:
    case opIGTEQ: return Compare(AEvaluator, ANode, relGT | relEQ);
    case opLTEQ:
    case opILTEQ: return Compare(AEvaluator, ANode, relLT | relEQ);
    case opDIF: return Compare(AEvaluator, ANode, relDIF);
    case opPLUS: return Combine<VarAdd>(AEvaluator, ANode);
    case opMINUS: return Combine<VarSub>(AEvaluator, ANode);
    case opDIV: return Combine<VarRDiv>(AEvaluator, ANode);
    case opMULT: return Combine<VarMul>(AEvaluator, ANode);
    case opIN: return IsIn(AEvaluator, ANode);
    case opLIKE: return IsLike(AEvaluator, ANode);
    case opBETWEEN: return IsBetween(AEvaluator, ANode);
    default: return Variant::MakeNull();  // opUnknown and codes of no operator
  }
}

}  // namespace

const TVariableSource*& ThreadVariableSource() noexcept {
  thread_local const TVariableSource* source = nullptr;
  return source;
}

namespace Operands {
void TooDeeplyNested() { Error(_sTooDeeplyNested); }
void NoValueFor(const std::string& AName) { Error(_sNoValueForVar, {AName}); }
}  // namespace Operands

Variant TZEvaluator::Calculate(const TZExprNode& ANode) {
  switch (ANode.GetExprType()) {
    case etConstant:
    case etWordConstant:
    case etString:
      return ANode.GetValue();
    case etVariable:
      return GetVariable(*this, ANode);
    case etFunction:
      return CallFunction(*this, ANode);
    case etOperator:
      return Operate(*this, ANode);
    default:
      return Variant::MakeNull();  // etUnknown and kinds of no node
  }
}

}  // namespace Ev
