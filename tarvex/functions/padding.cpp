// Padding, repetition and number-to-text: SPACE, STRING, REPEAT/REPLICATE
// and STR. Texts that would pass the text limit are refused before they are
// built.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "tarvex/functions/table.h"
#include "tarvex/functions/textprims.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

namespace {

// Decimals past the width only add zeros that the cut drops: the rounding
// position of the fixed form then lies within the precision's digits (the
// width), after at most this many leading zeros of a tiny value.
constexpr int64_t MaxLeadingZeros = 330;

// STR's fixed text of AValue, cut to ALength bytes. With decimals, a cut
// that leaves no decimal digit, or that cuts into a scientific fallback,
// marks the whole text; without decimals, a cut that drops digits does.
std::string FixedText(double AValue, int32_t ALength, int32_t APrecision, int32_t ADecimals) {
  if (ALength <= 0) return {};
  ADecimals = static_cast<int32_t>(std::clamp<int64_t>(
      ADecimals, 0, std::min<int64_t>(int64_t{ALength} + MaxLeadingZeros, INT32_MAX)));
  // the text holds a digit, the separator and the decimals before the cut
  if (ADecimals > 0) CheckTextLength(std::min<std::size_t>(ALength, std::size_t(ADecimals) + 2));
  std::string text = FloatToStrF(AValue, ffFixed, APrecision, ADecimals);
  const bool cut = text.size() > static_cast<std::size_t>(ALength);
  const bool scientific = text.find('E') != std::string::npos;
  if (cut) text.resize(static_cast<std::size_t>(ALength));
  bool mark = cut;
  if (ADecimals > 0) {
    const std::size_t sep = text.find(GetDecimalSeparator());
    mark = sep == std::string::npos || sep + 1 == text.size() || (cut && scientific);
  }
  if (mark) text.assign(text.size(), '*');
  return text;
}

}  // namespace

Variant FnSpace(TFunctionArgs& A) { return VarFromLStr(RepeatText(" ", A.Int(1))); }

// STRING(a1, a2, ...): the lenient texts of all arguments joined.
Variant FnString(TFunctionArgs& A) {
  std::string result;
  for (int32_t i = 1; i <= A.Count(); ++i) {
    const std::string part = A.Lenient(i);
    CheckTextLength(result.size() + part.size());
    result += part;
  }
  return VarFromLStr(std::move(result));
}

Variant FnReplicate(TFunctionArgs& A) {
  const std::string text = A.Text(1);
  return VarFromLStr(RepeatText(text, A.Int(2)));
}

// STR(x): precision 10, no cut. STR(x, length): precision 4, cut to length.
// STR(x, length, decimals): the length is the precision and the width;
// decimals are evaluated before the length.
Variant FnStr(TFunctionArgs& A) {
  const double value = A.Real(1);
  switch (A.Count()) {
    case 1: return VarFromLStr(FloatToStrF(value, ffFixed, 10, 0));
    case 2: return VarFromLStr(FixedText(value, A.Int(2), 4, 0));
    default: break;
  }
  const int32_t decimals = A.Int(3);
  const int32_t length = A.Int(2);
  return VarFromLStr(FixedText(value, length, length, decimals));
}

}  // namespace Ev
