#include "tarvex/functions/arguments.h"

#include "tarvex/core/messages.h"

namespace Ev {

void ArgNumberError(std::string_view AName) { Error(_sInvalidArgNumber, {std::string(AName)}); }

void CheckArgCount(const TZExprNode& ANode, int32_t AMin, int32_t AMax, std::string_view AName) {
  const int32_t count = ANode.GetArgs().Count();
  if (count < AMin || count > AMax) ArgNumberError(AName);
}

Variant ArgValue(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  return AEvaluator.Calculate(ANode.GetArgs().GetItem(AArg - 1));
}

std::string TextArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  return VarToLStr(ArgValue(AEvaluator, ANode, AArg));
}

std::string LenientArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  return VarToStr(ArgValue(AEvaluator, ANode, AArg));
}

int32_t IntArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  return VarToInt(ArgValue(AEvaluator, ANode, AArg));
}

double RealArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  return VarToReal(ArgValue(AEvaluator, ANode, AArg));
}

}  // namespace Ev
