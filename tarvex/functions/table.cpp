/*
 * Expands the function list into FunctionTable, whose index is the function's ordinal, and answers
 * count questions from its rows. It also hands out arguments computed beforehand.
 */
#include "tarvex/functions/table.h"

#include <limits>
#include <utility>

#include "tarvex/core/messages.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

#define TARVEX_FUNCTION_DEF(AId, AName, AMin, AMax, ACheck, ACountName, ABody) \
  TFunctionDef{AName, AMin, AMax, ACheck, ACountName, Fn##ABody},
const std::array<TFunctionDef, FunctionCount> FunctionTable = {TARVEX_FUNCTIONS(TARVEX_FUNCTION_DEF)};
#undef TARVEX_FUNCTION_DEF

void ArgNumberError(std::string_view AName) { Error(_sInvalidArgNumber, {std::string(AName)}); }

TArgRange ArgRange(TFunction AFunction) {
  const TFunctionDef& def = FunctionTable[AFunction];
  // No limit becomes the largest int32_t, so STRING gives 1 to 2147483647.
  return {def.MinArgs, def.MaxArgs < 0 ? std::numeric_limits<int32_t>::max() : def.MaxArgs, def.CountName};
}

void CheckArgCount(const TFunctionDef& ADef, int32_t ACount) {
  if (ACount < ADef.MinArgs || (ADef.MaxArgs >= 0 && ACount > ADef.MaxArgs)) ArgNumberError(ADef.CountName);
}

Variant TValueArgs::Value(int32_t AArg) {
  if (AArg < 1 || AArg > FCount) Raise<EListError>(pmListIndex, {std::to_string(AArg - 1)});
  // The move empties the caller's slot of its text, so a body should ask for each argument once.
  return std::move(FValues[AArg - 1]);
}

Variant FnUnknown(TFunctionArgs&) { return Null; }

}  // namespace Ev
