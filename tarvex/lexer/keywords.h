// Keyword lookup for the tokenizer and the grammar: the answers of
// KeywordMatch over a whole table, without walking the table. Entries are
// bucketed by length; each keyword of up to eight bytes is packed into one
// word, so a candidate costs one compare after the token is packed once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarvex/core/vocabulary.h"

namespace Ev {

template <std::size_t N>
class TKeywordIndex {
public:
  constexpr explicit TKeywordIndex(const std::array<std::string_view, N>& ATable) : FTable(ATable) {
    // a counting sort by length keeps the ordinal order within a bucket
    for (const std::string_view Keyword : ATable) ++FStart[Keyword.size() + 1];
    for (std::size_t L = 1; L <= MaxLength + 1; ++L) FStart[L] += FStart[L - 1];
    std::array<uint8_t, MaxLength + 2> Next = FStart;
    for (std::size_t I = 0; I < N; ++I) {
      const auto First = static_cast<unsigned char>(ATable[I][0]);
      for (const unsigned char C : {First, static_cast<unsigned char>(First - 'A' + 'a')})
        if (C == First || (First >= 'A' && First <= 'Z')) FFirst[C] = 1;
      const uint8_t At = Next[ATable[I].size()]++;
      FOrder[At] = static_cast<uint8_t>(I);
      FPacked[At] = Pack(ATable[I]);
    }
  }

  // The first ordinal whose keyword matches AText, letter case aside; -1 for none.
  constexpr int Find(std::string_view AText) const {
    const std::size_t Length = AText.size();
    if (Length == 0 || Length > MaxLength) return -1;
    const auto First = static_cast<unsigned char>(AText[0]);
    if (FFirst[First] == 0) return -1;  // most tokens end here
    if (Length <= 8) {
      const uint64_t Key = PackUpper(AText);
      for (std::size_t K = FStart[Length]; K < FStart[Length + 1]; ++K)
        if (FPacked[K] == Key) return FOrder[K];
      return -1;
    }
    for (std::size_t K = FStart[Length]; K < FStart[Length + 1]; ++K)
      if (KeywordMatch(AText, FTable[FOrder[K]])) return FOrder[K];
    return -1;
  }

private:
  static constexpr std::size_t MaxLength = 15;

  // Keywords are upper case already: KeywordMatch lifts only the text.
  static constexpr uint64_t Pack(std::string_view AKeyword) {
    uint64_t Word = 0;
    for (std::size_t I = 0; I < AKeyword.size() && I < 8; ++I)
      Word |= uint64_t{static_cast<unsigned char>(AKeyword[I])} << (8 * I);
    return Word;
  }
  static constexpr uint64_t PackUpper(std::string_view AText) {
    uint64_t Word = 0;
    for (std::size_t I = 0; I < AText.size(); ++I) {
      uint64_t C = static_cast<unsigned char>(AText[I]);
      C -= uint64_t{C - 'a' < 26} << 5;  // a-z to A-Z without a branch
      Word |= C << (8 * I);
    }
    return Word;
  }

  std::array<std::string_view, N> FTable;
  std::array<uint8_t, MaxLength + 2> FStart{};  // bucket of length L: FStart[L] .. FStart[L + 1]
  std::array<uint8_t, N> FOrder{};
  std::array<uint64_t, N> FPacked{};
  std::array<uint8_t, 256> FFirst{};  // first bytes of the keywords, either case
};

inline constexpr TKeywordIndex<OperatorCount> OperatorIndex{OperatorStr};
inline constexpr TKeywordIndex<SpecialOperatorStr.size()> SpecialOperatorIndex{SpecialOperatorStr};
inline constexpr TKeywordIndex<FunctionCount> FunctionIndex{FunctionStr};
inline constexpr TKeywordIndex<ConstStr.size()> ConstIndex{ConstStr};

// StrToOp and StrToFunction: ordinal 0 for "UKN" and for no match alike.
inline TOperator FindOperator(std::string_view AText) {
  const int Found = OperatorIndex.Find(AText);
  return Found < 0 ? AliasedOperator(AText) : static_cast<TOperator>(Found);
}
// The text is an operator token: a keyword of OperatorStr, or an alias.
inline bool IsOperatorText(std::string_view AText) {
  return OperatorIndex.Find(AText) >= 0 || AliasedOperator(AText) != opUnknown;
}
inline TFunction FindFunction(std::string_view AText) {
  const int Found = FunctionIndex.Find(AText);
  return static_cast<TFunction>(Found < 0 ? 0 : Found);
}

}  // namespace Ev
