// TResult: the value of the last successful evaluation, handed out through
// accessors that each accept exactly one kind.
#pragma once

#include <cstdint>
#include <string>

#include "tarvex/platform/variant.h"

namespace Ev {

class TResult {
public:
  void SetValue(const Variant& AValue) { VarCopy(FValue, AValue); }
  void SetValue(Variant&& AValue) noexcept { FValue = std::move(AValue); }
  const Variant& GetValue() const noexcept { return FValue; }
  Variant& Value() noexcept { return FValue; }  // for the evaluator to fill in place

  // Each raises "Invalid Variant Type." for any other kind.
  bool AsBoolean() const;
  Currency AsCurrency() const;
  double AsFloat() const;
  int32_t AsInteger() const;
  std::string AsString() const;

private:
  Variant FValue;
};

// A value's kind in words, for messages: "a Double", "a String", "NULL".
std::string KindName(const Variant& AValue);
// A filter keeps TRUE and drops FALSE and Null; for any other value, the
// error of its row: "the filter gives a Double (6), not TRUE or FALSE".
// "" for a Boolean, Null or Empty.
std::string FilterValueError(const Variant& AValue);

}  // namespace Ev
