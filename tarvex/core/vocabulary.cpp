/*
 * Turns operator and function words into their ordinals by scanning the keyword tables, ignoring
 * ASCII case.
 */
#include "tarvex/core/vocabulary.h"

namespace Ev {

namespace {

// "UKN" and no match both give 0.
template <std::size_t N>
uint8_t Lookup(const std::array<std::string_view, N>& ATable, std::string_view AText) {
  const int found = KeywordScan(ATable, AText);
  return found < 0 ? 0 : static_cast<uint8_t>(found);
}

}  // namespace

TOperator StrToOp(std::string_view AText) {
  const auto found = static_cast<TOperator>(Lookup(OperatorStr, AText));
  // Text the table misses gets a second try among the aliases, where "!=" gives opDIF.
  return found == opUnknown ? AliasedOperator(AText) : found;
}

TFunction StrToFunction(std::string_view AText) {
  return static_cast<TFunction>(Lookup(FunctionStr, AText));
}

}  // namespace Ev
