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
// Own count check of the functions that take a range of arguments.
void CheckArgCount(const TZExprNode& ANode, int32_t AMin, int32_t AMax, std::string_view AName);

Variant ArgValue(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);
std::string TextArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);     // Null raises
std::string LenientArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);  // Null is ""
int32_t IntArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);
double RealArg(TZEvaluator& AEvaluator, const TZExprNode& ANode, int32_t AArg);

}  // namespace Ev
