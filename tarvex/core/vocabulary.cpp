#include "tarvex/core/vocabulary.h"

namespace Ev {

namespace {

// First entry from ordinal 0 that matches; "UKN" and no match both give 0.
template <std::size_t N>
uint8_t Lookup(const std::array<std::string_view, N>& ATable, std::string_view AText) {
  for (std::size_t i = 0; i < N; ++i)
    if (KeywordMatch(AText, ATable[i])) return static_cast<uint8_t>(i);
  return 0;
}

}  // namespace

TOperator StrToOp(std::string_view AText) {
  const auto found = static_cast<TOperator>(Lookup(OperatorStr, AText));
  return found == opUnknown ? AliasedOperator(AText) : found;
}

TFunction StrToFunction(std::string_view AText) {
  return static_cast<TFunction>(Lookup(FunctionStr, AText));
}

}  // namespace Ev
