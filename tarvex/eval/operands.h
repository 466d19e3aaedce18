// What the tree walk and the flat program share: the relationships a
// comparison accepts, operator codes, and the reading of operands.
#pragma once

#include <cstdint>
#include <string>

#include "tarvex/core/evaluator.h"
#include "tarvex/core/messages.h"
#include "tarvex/platform/variant.h"

namespace Ev::Operands {

// Relationships that make a comparison true, one bit each.
using TRelations = uint8_t;
constexpr TRelations Rel(TVariantRelationship AR) { return static_cast<TRelations>(1u << AR); }
constexpr TRelations relEQ = Rel(vrEqual);
constexpr TRelations relLT = Rel(vrLessThan);
constexpr TRelations relGT = Rel(vrGreaterThan);
constexpr TRelations relDIF = relLT | relGT | Rel(vrNotEqual);  // unordered counts as unequal

[[gnu::always_inline]] inline bool Compared(const Variant& ALeft, const Variant& ARight, TRelations ARelations) {
  return (Rel(VarCmp(ALeft, ARight)) & ARelations) != 0;
}

[[noreturn]] void TooDeeplyNested();
[[noreturn]] void NoValueFor(const std::string& AName);

inline int32_t OperatorCode(const Variant& AValue) {
  return AValue.Kind() == varInteger ? AValue.IntValue() : VarToInt(AValue);
}

// A text is read in place; any other kind is converted into ABuffer.
inline const std::string& StrictText(const Variant& AValue, std::string& ABuffer) {
  if (AValue.IsText()) return AValue.StrValue();
  ABuffer = VarToLStr(AValue);
  return ABuffer;
}

// The handler's answer for a variable whose name is text, into an Empty slot.
[[gnu::always_inline]] inline void Fetch(const TZEvaluator& AEvaluator, const std::string& AName, Variant& ASlot) {
  AEvaluator.AskParam(AName, ASlot);
  if (VarIsEmpty(ASlot)) NoValueFor(AName);
}

// A bound variable's value, into an Empty slot, as the handler assigning
// it would give it: an Empty Variant is no value.
[[gnu::always_inline]] inline void ReadBound(const TBinding& ABinding, const std::string& AName, Variant& ASlot) {
  switch (ABinding.Kind) {
    case TBinding::bkDouble: ASlot.SetDouble(*static_cast<const double*>(ABinding.Value)); return;
    case TBinding::bkInteger: ASlot.SetInt(*static_cast<const int32_t*>(ABinding.Value)); return;
    case TBinding::bkBoolean: ASlot.SetBool(*static_cast<const bool*>(ABinding.Value)); return;
    case TBinding::bkText:
      ASlot = Variant::MakeTextOf(varString, *static_cast<const std::string*>(ABinding.Value));
      return;
    default:
      ASlot = *static_cast<const Variant*>(ABinding.Value);
      if (VarIsEmpty(ASlot)) NoValueFor(AName);
  }
}

}  // namespace Ev::Operands
