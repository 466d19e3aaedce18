// COALESCE and IIF: each computes only the arguments its value needs, in
// order, so that a Null column can be given a default and a branch that
// would fail (a division by zero, a conversion) is never reached.
#include "tarvex/functions/table.h"

namespace Ev {

// The first argument that is not Null, computed left to right and no further.
Variant FnCoalesce(TFunctionArgs& A) {
  for (int32_t k = 1; k <= A.Count(); ++k) {
    Variant value = A.Value(k);
    if (!VarIsNull(value)) return value;
  }
  return Null;
}

// The condition is read as AND reads an operand: TRUE takes the second
// argument; FALSE, a zero and Null take the third.
bool ConditionHolds(const Variant& ACondition) {
  if (ACondition.Kind() == varBoolean) return ACondition.BoolValue();
  Variant held = ACondition;
  VarAnd(held, VarFromBool(true));
  if (VarIsNull(held)) return false;
  return held.Kind() == varBoolean ? held.BoolValue() : VarToInt(held) != 0;
}

Variant FnIIf(TFunctionArgs& A) { return A.Value(ConditionHolds(A.Value(1)) ? 2 : 3); }

}  // namespace Ev
