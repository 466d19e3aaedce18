/*
 * Reads the held Variant back as one C++ type, with Require testing the kind before the payload is
 * touched. Only AsString converts; the others do not, so an Integer 3 read with AsFloat raises.
 */
#include "tarvex/core/result.h"

#include "tarvex/core/messages.h"

namespace Ev {

namespace {

void Require(const Variant& AValue, TVarType AKind) {
  if (VarType(AValue) != AKind) Error(_sInvalidVariantType);
}

}  // namespace

bool TResult::AsBoolean() const {
  Require(FValue, varBoolean);
  return FValue.BoolValue();
}

Currency TResult::AsCurrency() const {
  Require(FValue, varCurrency);
  return FValue.CurrencyValue();
}

double TResult::AsFloat() const {
  Require(FValue, varDouble);
  return FValue.DoubleValue();
}

int32_t TResult::AsInteger() const {
  Require(FValue, varInteger);
  return FValue.IntValue();
}

std::string TResult::AsString() const {
  switch (VarType(FValue)) {
    case varNull: return "NULL";
    case varBoolean: return FValue.BoolValue() ? "TRUE" : "FALSE";
    case varSmallint: case varInteger: case varSingle: case varDouble:
    case varCurrency: case varByte: case varString:
      return VarToStr(FValue);
    // An Empty value, as held before the first evaluation, ends here, while Null has its own text.
    default: Error(_sInvalidVariantType);
  }
}

}  // namespace Ev
