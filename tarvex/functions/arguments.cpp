/*
 * Checks the number of children of a function node and computes single arguments on request.
 * CheckArgCount takes the accepted range from ArgRange and raises through ArgNumberError; the
 * typed helpers evaluate through ArgValue and then convert the result. No value is kept here, so
 * asking twice for an argument calls Calculate twice.
 */
#include "tarvex/functions/arguments.h"

#include <limits>

#include "tarvex/core/messages.h"

namespace Ev {

void ArgNumberError(std::string_view AName) { Error(_sInvalidArgNumber, {std::string(AName)}); }

TArgRange ArgRange(TFunction AFunction) {
  constexpr int32_t Any = std::numeric_limits<int32_t>::max();
  switch (AFunction) {
    case fuUnknown: return {0, Any, FunctionStr[fuUnknown]};
    case fuStr: return {1, 3, FunctionStr[fuStr]};
    case fuString: return {1, Any, FunctionStr[fuString]};
    case fuSubString:
    case fuSubStr: return {2, 3, FunctionStr[fuSubStr]};
    case fuLocate: return {2, 3, FunctionStr[fuLocate]};
    // A fixed count is a range with equal ends.
    default: {
      const int32_t count = FunctionParamCount[AFunction];
      return {count, count, FunctionStr[AFunction]};
    }
  }
}

void CheckArgCount(const TZExprNode& ANode, TFunction AFunction) {
  const int32_t count = ANode.GetArgs().Count();
  const TArgRange range = ArgRange(AFunction);
  // Both ends are accepted: LOCATE passes with 2 or 3 arguments and raises with 1 or 4.
  if (count < range.Min || count > range.Max) ArgNumberError(range.Name);
}

Variant ArgValue(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg) {
  // The list counts from 0, so argument 1 is item 0.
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
