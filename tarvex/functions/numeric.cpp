// Numeric functions: SIGN, ROUND, TRUNCATE, ABS, MOD and POWER. ROUND and
// TRUNCATE act on the decimal digits a user sees: the number is written
// out, rounded or cut as text, and read back.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tarvex/functions/table.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

namespace {

// Past this many decimals the fixed form's 18 significant digits bind, not
// the decimals, so asking for more only adds zeros.
constexpr int32_t MaxRoundDecimals = 40;

double PositiveZero(double AValue) { return AValue == 0 ? 0.0 : AValue; }

// General text in plain notation with a separator: the form the text
// algorithms of ROUND and TRUNCATE are made for.
bool IsPlainFraction(const std::string& AText) {
  return AText.find('E') == std::string::npos && AText.find(GetDecimalSeparator()) != std::string::npos;
}

// A general text as sign, significant digits (no leading zeros) and the
// number of them before the decimal point, which may be 0 or less (0.00D)
// or more than there are digits (D00).
struct TDecimalDigits {
  bool Negative = false;
  std::string Digits;
  int32_t IntLength = 0;
};

TDecimalDigits ReadGeneralText(const std::string& AText) {
  TDecimalDigits result;
  const char separator = GetDecimalSeparator();
  std::size_t i = 0;
  if (i < AText.size() && AText[i] == '-') result.Negative = true, ++i;
  bool fraction = false;
  int32_t exponent = 0;
  for (; i < AText.size(); ++i) {
    const char c = AText[i];
    if (c == separator) {
      fraction = true;
    } else if (c == 'E') {
      const char* first = AText.data() + i + 1;
      if (*first == '+') ++first;
      std::from_chars(first, AText.data() + AText.size(), exponent);
      break;
    } else {
      result.Digits += c;
      if (!fraction) ++result.IntLength;
    }
  }
  result.IntLength += exponent;
  const std::size_t zeros = result.Digits.find_first_not_of('0');
  result.IntLength -= static_cast<int32_t>(zeros == std::string::npos ? result.Digits.size() : zeros);
  result.Digits.erase(0, zeros);
  return result;
}

// AValue rounded half away from zero (ARound) or cut toward zero at 10 to
// the power -ADecimals, on the digits of its 15-digit general text. A
// whole number keeps all its digits for decimals of 0 or more.
double CutDecimalDigits(double AValue, int32_t ADecimals, bool ARound) {
  if (ADecimals >= 0 && std::trunc(AValue) == AValue) return PositiveZero(AValue);
  const std::string general = FloatToStr(AValue);
  const TDecimalDigits value = ReadGeneralText(general);
  const int32_t keep = AddInt(value.IntLength, ADecimals);
  if (keep >= TextLength(value.Digits)) return PositiveZero(StrToFloat(general));
  std::string digits = keep > 0 ? value.Digits.substr(0, static_cast<std::size_t>(keep)) : std::string();
  if (ARound && keep >= 0 && value.Digits[static_cast<std::size_t>(keep)] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1');
    else ++digits[i - 1];
  }
  if (digits.empty()) return 0.0;  // every digit lay past the position
  // digits times 10 to the power -ADecimals, written without a separator
  char exponent[16];
  const auto end = std::to_chars(exponent, exponent + sizeof exponent, value.IntLength - keep).ptr;
  std::string text = value.Negative ? "-" : "";
  text.append(digits).append("E").append(exponent, end);
  // rounding up next to the largest double can leave the double range
  double result = 0;
  if (!TryStrToFloat(text, result)) Raise<EOverflow>(pmFloatOverflow);
  return PositiveZero(result);
}

double RoundValue(double AValue, int32_t ADecimals) {
  if (!std::isfinite(AValue)) return AValue;
  const std::string general = FloatToStr(AValue);
  if (ADecimals < 0 || !IsPlainFraction(general)) return CutDecimalDigits(AValue, ADecimals, true);
  // the precision covers the sign, the whole part and the decimals
  const int32_t separator = static_cast<int32_t>(general.find(GetDecimalSeparator())) + 1;  // short text
  int32_t precision = AddInt(separator, ADecimals);
  if (ADecimals > MaxRoundDecimals) {
    ADecimals = MaxRoundDecimals;
    precision = separator + MaxRoundDecimals;
  }
  return PositiveZero(StrToFloat(FloatToStrF(AValue, ffFixed, precision, ADecimals)));
}

double TruncateValue(double AValue, int32_t ADecimals) {
  if (!std::isfinite(AValue)) return AValue;
  std::string general = FloatToStr(AValue);
  if (!IsPlainFraction(general)) return CutDecimalDigits(AValue, ADecimals, false);
  const char separator = GetDecimalSeparator();
  const int32_t at = static_cast<int32_t>(general.find(separator)) + 1;
  // first position to clear; a negative count also clears whole digits
  const int32_t first = ADecimals >= 0 ? AddInt(AddInt(at, ADecimals), 1) : AddInt(at, ADecimals);
  if (first < 1) return 0.0;  // cleared before the first digit
  for (std::size_t i = static_cast<std::size_t>(first - 1); i < general.size(); ++i)
    if (general[i] != separator) general[i] = '0';
  return PositiveZero(StrToFloat(general));
}

}  // namespace

Variant FnSign(TFunctionArgs& A) {
  const double value = A.Real(1);
  return VarFromInt(value > 0 ? 1 : (value < 0 ? -1 : 0));
}

Variant FnRound(TFunctionArgs& A) {
  const double value = A.Real(1);
  return VarFromReal(RoundValue(value, A.Int(2)));
}

Variant FnTruncate(TFunctionArgs& A) {
  const double value = A.Real(1);
  return VarFromReal(TruncateValue(value, A.Int(2)));
}

namespace {

bool IsIntegralKind(TVarType AKind) { return AKind == varInteger || AKind == varSmallint || AKind == varByte; }

double FiniteResult(double AValue) {
  if (!std::isfinite(AValue)) Raise<EOverflow>(pmFloatOverflow);
  return AValue;
}

}  // namespace

// Integers stay Integers but for -2147483648, whose magnitude only a Double
// holds; Doubles and Currency keep their kind; any other value is read as
// a Double.
Variant FnAbs(TFunctionArgs& A) {
  const Variant value = A.Value(1);
  switch (value.Kind()) {
    case varNull: return Null;
    case varDouble: return VarFromReal(std::fabs(value.DoubleValue()));
    case varCurrency: {
      const int64_t scaled = value.CurrencyValue().Scaled;
      if (scaled == std::numeric_limits<int64_t>::min()) Raise<EOverflow>(pmCurrencyOverflow);
      return VarFromCurr(Currency::FromScaled(scaled < 0 ? -scaled : scaled));
    }
    default:
      if (IsIntegralKind(value.Kind())) {
        const int64_t magnitude = std::llabs(int64_t{VarToInt(value)});
        if (magnitude > std::numeric_limits<int32_t>::max()) return VarFromReal(static_cast<double>(magnitude));
        return VarFromInt(static_cast<int32_t>(magnitude));
      }
      return VarFromReal(std::fabs(VarToReal(value)));
  }
}

// Both operands are computed, a first. The remainder has the sign of a; a
// zero divisor raises what a division by zero raises.
Variant FnMod(TFunctionArgs& A) {
  const Variant a = A.Value(1);
  const Variant b = A.Value(2);
  if (VarIsNull(a) || VarIsNull(b)) return Null;
  if (IsIntegralKind(a.Kind()) && IsIntegralKind(b.Kind())) {
    const int64_t divisor = VarToInt(b);
    if (divisor == 0) Raise<EZeroDivide>(pmZeroDivide);
    return VarFromInt(static_cast<int32_t>(int64_t{VarToInt(a)} % divisor));  // -2147483648 mod -1 is 0
  }
  const double x = VarToReal(a), y = VarToReal(b);
  if (y == 0) Raise<EZeroDivide>(pmZeroDivide);
  return VarFromReal(FiniteResult(std::fmod(x, y)));
}

Variant FnPower(TFunctionArgs& A) {
  const Variant a = A.Value(1);
  const Variant b = A.Value(2);
  if (VarIsNull(a) || VarIsNull(b)) return Null;
  return VarFromReal(FiniteResult(std::pow(VarToReal(a), VarToReal(b))));
}

}  // namespace Ev
