/*
 * Reads a stored evaluation value out by kind, the typed accessors through one shared check and
 * AsString through its own switch, and words kinds for error messages.
 */
#include "tarvex/core/result.h"

#include "tarvex/core/messages.h"

namespace Ev {

namespace {

// The kind must match exactly, with no conversion: an Integer 5 read through AsFloat raises
// instead of giving 5.0.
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

// Null and Boolean get fixed words here instead of going through VarToStr; an Empty value raises
// rather than reading as blank text.
std::string TResult::AsString() const {
  switch (VarType(FValue)) {
    case varNull: return "NULL";
    case varBoolean: return FValue.BoolValue() ? "TRUE" : "FALSE";
    case varSmallint: case varInteger: case varSingle: case varDouble:
    case varCurrency: case varByte: case varString:
      return VarToStr(FValue);
    default: Error(_sInvalidVariantType);
  }
}

std::string KindName(const Variant& AValue) {
  switch (VarType(AValue)) {
    case varEmpty: return "nothing";
    case varNull: return "NULL";
    case varInteger: return "an Integer";
    case varDouble: return "a Double";
    case varCurrency: return "a Currency";
    case varBoolean: return "a Boolean";
    case varString: return "a String";
    // A varByte, for one, shows its number.
    default: return "a value of kind " + std::to_string(VarType(AValue));
  }
}

std::string FilterValueError(const Variant& AValue) {
  switch (VarType(AValue)) {
    case varEmpty: case varNull: case varBoolean: return "";
    // Numbers land here too: an Integer 1 is refused, not taken as TRUE.
    default: break;
  }
  // AsString of every kind left
  return "the filter gives " + KindName(AValue) + " (" + VarToStr(AValue) + "), not TRUE or FALSE";
}

}  // namespace Ev
