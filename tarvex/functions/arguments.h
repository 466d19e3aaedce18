// Argument access shared by the built-in functions: argument k is the k-th
// child of the function node (from 1), computed through Calculate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarvex/core/evaluator.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

// "Invalid argument number for function <AName>."
[[noreturn]] void ArgNumberError(std::string_view AName);

// The argument counts a function accepts, and the name its refusal gives
// (SUBSTRING refuses as SUBSTR). A function of no name accepts any count.
struct TArgRange {
  int32_t Min;
  int32_t Max;
  std::string_view Name;
};
TArgRange ArgRange(TFunction AFunction);
// Own count check of the functions that take a range of arguments; the
// others are checked by AFunction before their bodies run.
void CheckArgCount(const TZExprNode& ANode, TFunction AFunction);

Variant ArgValue(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);
std::string TextArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);     // Null raises
std::string LenientArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);  // Null is ""
int32_t IntArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);
double RealArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);

}  // namespace Ev
