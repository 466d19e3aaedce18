// The function table: for every built-in function its name, its rule of
// argument counts and its one body over the arguments. The tree walk (through
// AFunction), the flat program and the column engine all run these bodies;
// the node-taking virtual methods of TZEvaluator are thin adapters over them,
// kept so that a derived evaluator can replace one function.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/vocabulary.h"
#include "tarvex/functions/functionlist.h"
#include "tarvex/syntax/exprnode.h"

namespace Ev {

// The arguments of one call. Argument k (from 1) is computed when the body
// asks for it, and only then: the order of the asks is the order in which
// arguments are evaluated, the handler is called and errors surface.
class TFunctionArgs {
public:
  virtual int32_t Count() const = 0;
  virtual Variant Value(int32_t AArg) = 0;
  std::string Text(int32_t AArg) { return VarToLStr(Value(AArg)); }    // Null raises
  // The same text read in place where the argument is one, AHolder keeping
  // it alive: a body that only reads a text does not copy it.
  const std::string& Text(int32_t AArg, Variant& AHolder) {
    AHolder = Value(AArg);
    if (!AHolder.IsText()) AHolder = VarFromLStr(VarToLStr(AHolder));
    return AHolder.StrValue();
  }
  std::string Lenient(int32_t AArg) { return VarToStr(Value(AArg)); }  // Null is ""
  int32_t Int(int32_t AArg) {
    const Variant value = Value(AArg);
    return value.IsPlain(varInteger) ? value.IntValue() : VarToInt(value);  // most are Integers already
  }
  double Real(int32_t AArg) { return VarToReal(Value(AArg)); }

protected:
  ~TFunctionArgs() = default;
};

// The children of a function node, each computed through Calculate; a
// missing one raises the child list's index error.
class TNodeArgs final : public TFunctionArgs {
public:
  TNodeArgs(TZEvaluator& AEvaluator, const TZExprNode& ANode) : FEvaluator(AEvaluator), FNode(ANode) {}
  int32_t Count() const override { return FNode.GetArgs().Count(); }
  Variant Value(int32_t AArg) override { return FEvaluator.Calculate(FNode.GetArgs().GetItem(AArg - 1)); }

private:
  TZEvaluator& FEvaluator;
  const TZExprNode& FNode;
};

// Arguments computed already, in the caller's slots: a body takes each
// over, so that a text it returns changed can change in place.
class TValueArgs final : public TFunctionArgs {
public:
  TValueArgs(Variant* AValues, int32_t ACount) : FValues(AValues), FCount(ACount) {}
  int32_t Count() const override { return FCount; }
  Variant Value(int32_t AArg) override;

private:
  Variant* FValues;
  int32_t FCount;
};

using TFunctionBody = Variant (*)(TFunctionArgs& AArgs);

struct TFunctionDef {
  std::string_view Name;
  int32_t MinArgs, MaxArgs;  // MaxArgs -1: no limit
  TCountCheck Check;
  std::string_view CountName;  // what the count error names
  TFunctionBody Body;
};

extern const std::array<TFunctionDef, FunctionCount> FunctionTable;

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
// Raises the count error when ACount breaks the rule of ADef.
void CheckArgCount(const TFunctionDef& ADef, int32_t ACount);

// Function AFunction over AArgs: the count check of a body that owns it,
// then the body. AFunction must be an ordinal of the table.
inline Variant RunFunction(int32_t AFunction, TFunctionArgs& AArgs) {
  const TFunctionDef& def = FunctionTable[static_cast<std::size_t>(AFunction)];
  if (def.Check == ccOwn) CheckArgCount(def, AArgs.Count());
  return def.Body(AArgs);
}

// IIF's reading of its condition, as AND reads an operand; Null is false.
bool ConditionHolds(const Variant& ACondition);

// The bodies, one per line of functionlist.h.
#define TARVEX_FUNCTION_BODY(AId, AName, AMin, AMax, ACheck, ACountName, ABody) Variant Fn##ABody(TFunctionArgs& AArgs);
TARVEX_FUNCTIONS(TARVEX_FUNCTION_BODY)
#undef TARVEX_FUNCTION_BODY

}  // namespace Ev
