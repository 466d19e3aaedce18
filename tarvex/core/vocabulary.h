// The fixed vocabulary of the expression language. Ordinals of TExprType,
// TOperator, TFunction and TStreamElemType are stored in saved trees: never
// renumber them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tarvex/core/operatorlist.h"
#include "tarvex/functions/functionlist.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

enum TTokenType : uint8_t {
  tkUnknown, tkDelimiter, tkOperator, tkNumber, tkWord, tkString, tkSymbol,
  tkComment, tkFunction, tkVariable, tkSpecialOperator
};

#define TARVEX_OPERATOR_ENUMERATOR(AId, AWord, ATwoLevel, AStandard, AOperands, AClass) AId,
enum TOperator : uint8_t { TARVEX_OPERATORS(TARVEX_OPERATOR_ENUMERATOR) };
#undef TARVEX_OPERATOR_ENUMERATOR

enum TSpecialOperator : uint8_t { sopUnknown, sopAppropriate };

#define TARVEX_FUNCTION_ENUMERATOR(AId, AName, AMin, AMax, ACheck, ACountName, ABody) AId,
enum TFunction : uint8_t { TARVEX_FUNCTIONS(TARVEX_FUNCTION_ENUMERATOR) };
#undef TARVEX_FUNCTION_ENUMERATOR

// Who checks the argument count of a function (functionlist.h).
enum TCountCheck : uint8_t { ccNone, ccCall, ccOwn };

enum TExprConstant : uint8_t { csUnknown, csNull, csTrue, csFalse };
enum TCommentType : uint8_t { ctUnknown, ctSingleLine, ctMultiLine };
enum TExprType : uint8_t {
  etUnknown, etConstant, etWordConstant, etVariable, etOperator, etString, etFunction
};
enum TPriority : uint8_t { prLow, prHigh };
// An operator's level in the standard grammar, loosest first.
enum TStandardLevel : uint8_t { slNone, slOr, slXor, slAnd, slNot, slCompare, slSum, slProduct };
// What an operator does with its operands.
enum TOperatorClass : uint8_t { okNone, okLogic, okComparison, okArithmetic, okMembership };
// How the grammar binds operators: the two levels of the original language
// (+ and - loosest, every other operator equal), or SQL's usual levels.
enum TPrecedence : uint8_t { pcTwoLevel, pcStandard };
enum TCountSys : uint8_t { csDec, csHex };
enum TStreamElemType : uint8_t { stExpression };

#define TARVEX_OPERATOR_ONE(AId, AWord, ATwoLevel, AStandard, AOperands, AClass) +1
inline constexpr int OperatorCount = 0 TARVEX_OPERATORS(TARVEX_OPERATOR_ONE);
#undef TARVEX_OPERATOR_ONE
inline constexpr int FunctionCount = fuPower + 1;

// Keyword tables, indexed by their enumeration; entry 0 is the placeholder.
#define TARVEX_OPERATOR_WORD(AId, AWord, ATwoLevel, AStandard, AOperands, AClass) AWord,
inline constexpr std::array<std::string_view, OperatorCount> OperatorStr = {TARVEX_OPERATORS(TARVEX_OPERATOR_WORD)};
#undef TARVEX_OPERATOR_WORD
inline constexpr std::array<std::string_view, 2> SpecialOperatorStr = {"UKN", ":="};
// Tokens that C and SQL users write for "=" and "<>": the same operators.
struct TOperatorAlias {
  std::string_view Text;
  TOperator Operator;
};
inline constexpr std::array<TOperatorAlias, 2> OperatorAliases = {{{"==", opEQ}, {"!=", opDIF}}};
// The operator an alias stands for; opUnknown for any other text.
constexpr TOperator AliasedOperator(std::string_view AText) {
  for (const TOperatorAlias& alias : OperatorAliases)
    if (alias.Text == AText) return alias.Operator;
  return opUnknown;
}
#define TARVEX_FUNCTION_NAME(AId, AName, AMin, AMax, ACheck, ACountName, ABody) AName,
inline constexpr std::array<std::string_view, FunctionCount> FunctionStr = {TARVEX_FUNCTIONS(TARVEX_FUNCTION_NAME)};
#undef TARVEX_FUNCTION_NAME
inline constexpr std::array<std::string_view, 4> ConstStr = {"UKN", "NULL", "TRUE", "FALSE"};
// 0: the dispatcher leaves the count to the function itself.
#define TARVEX_FUNCTION_COUNT(AId, AName, AMin, AMax, ACheck, ACountName, ABody) (ACheck == ccCall ? AMin : 0),
inline constexpr std::array<int32_t, FunctionCount> FunctionParamCount = {TARVEX_FUNCTIONS(TARVEX_FUNCTION_COUNT)};
#undef TARVEX_FUNCTION_COUNT

// Enumerator identifiers, shown to users by the tree view.
#define TARVEX_OPERATOR_IDENT(AId, AWord, ATwoLevel, AStandard, AOperands, AClass) #AId,
inline constexpr std::array<std::string_view, OperatorCount> OperatorIdent = {TARVEX_OPERATORS(TARVEX_OPERATOR_IDENT)};
#undef TARVEX_OPERATOR_IDENT

// The operands that evaluating an operator reads (an IN with only its tested
// value gives Null), and the operator's levels and class; an ordinal of no
// operator reads none, binds loosest and has no class.
struct TOperatorInfo {
  TPriority TwoLevel;
  TStandardLevel Standard;
  int32_t Operands;
  TOperatorClass Class;
};
#define TARVEX_OPERATOR_INFO(AId, AWord, ATwoLevel, AStandard, AOperands, AClass) \
  TOperatorInfo{ATwoLevel, AStandard, AOperands, AClass},
inline constexpr std::array<TOperatorInfo, OperatorCount> OperatorInfos = {TARVEX_OPERATORS(TARVEX_OPERATOR_INFO)};
#undef TARVEX_OPERATOR_INFO
constexpr TOperatorInfo OperatorInfo(int32_t AOperator) {
  if (AOperator < 0 || AOperator >= OperatorCount) return {prLow, slNone, 0, okNone};
  return OperatorInfos[static_cast<std::size_t>(AOperator)];
}
#define TARVEX_FUNCTION_IDENT(AId, AName, AMin, AMax, ACheck, ACountName, ABody) #AId,
inline constexpr std::array<std::string_view, FunctionCount> FunctionIdent = {TARVEX_FUNCTIONS(TARVEX_FUNCTION_IDENT)};
#undef TARVEX_FUNCTION_IDENT
inline constexpr std::array<std::string_view, 11> TokenTypeIdent = {
  "tkUnknown", "tkDelimiter", "tkOperator", "tkNumber", "tkWord", "tkString",
  "tkSymbol", "tkComment", "tkFunction", "tkVariable", "tkSpecialOperator"};
static_assert(TokenTypeIdent.size() == tkSpecialOperator + 1);

// A set over an enumeration of at most 64 ordinals.
template <class E>
class TEnumSet {
public:
  constexpr TEnumSet(std::initializer_list<E> AMembers) {
    for (const E e : AMembers) FBits |= uint64_t{1} << e;
  }
  // Every ordinal from AFirst to ALast.
  static constexpr TEnumSet Range(E AFirst, E ALast) {
    TEnumSet set({});
    for (int e = AFirst; e <= ALast; ++e) set.FBits |= uint64_t{1} << e;
    return set;
  }
  constexpr bool Contains(E e) const { return e < 64 && (FBits >> e & 1) != 0; }

private:
  uint64_t FBits = 0;
};

inline constexpr auto Operators = TEnumSet<TOperator>::Range(opUnknown, static_cast<TOperator>(OperatorCount - 1));
inline constexpr TEnumSet<TSpecialOperator> SpecialOperators{sopAppropriate};
inline constexpr auto Functions = TEnumSet<TFunction>::Range(fuUnknown, fuPower);

// A set of bytes, built at compile time from its members.
class TCharSet {
public:
  constexpr explicit TCharSet(std::string_view AMembers) {
    for (const char c : AMembers) {
      const auto b = static_cast<unsigned char>(c);
      FBits[b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  constexpr bool Contains(unsigned char c) const { return (FBits[c >> 6] >> (c & 63) & 1) != 0; }

private:
  std::array<uint64_t, 4> FBits{};
};

// Character sets of the tokenizer; bytes of 128 and up belong to none.
inline constexpr TCharSet Delimiters{"\n\r "};  // the tab is no delimiter
inline constexpr TCharSet Alphas{"ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"};
inline constexpr TCharSet Digits{"0123456789"};
inline constexpr TCharSet HexDigits{"0123456789ABCDEFabcdef"};
inline constexpr TCharSet CharOperators{"*+-/<=>"};
inline constexpr TCharSet CharSpecialOperators{":="};
inline constexpr TCharSet StrDelimiters{"\"'"};

inline constexpr bool IsDelimiter(unsigned char c) { return Delimiters.Contains(c); }
inline constexpr bool IsAlpha(unsigned char c) { return Alphas.Contains(c); }
inline constexpr bool IsDigit(unsigned char c) { return Digits.Contains(c); }
inline constexpr bool IsHexDigit(unsigned char c) { return HexDigits.Contains(c); }
inline constexpr bool IsCharOperator(unsigned char c) { return CharOperators.Contains(c); }
inline constexpr bool IsCharSpecialOperator(unsigned char c) { return CharSpecialOperators.Contains(c); }
inline constexpr bool IsStrDelimiter(unsigned char c) { return StrDelimiters.Contains(c); }

// The text, upper-cased over ASCII only, equals the keyword exactly.
constexpr bool KeywordMatch(std::string_view AText, std::string_view AKeyword) {
  if (AText.size() != AKeyword.size()) return false;
  for (std::size_t i = 0; i < AText.size(); ++i)
    if (ToCase(AText[i], true) != AKeyword[i]) return false;
  return true;
}

// The first ordinal of ATable whose entry AText matches, or -1: the plain
// scan that the keyword index (lexer/keywords.h) answers without walking.
template <std::size_t N>
constexpr int KeywordScan(const std::array<std::string_view, N>& ATable, std::string_view AText) {
  for (std::size_t i = 0; i < N; ++i)
    if (KeywordMatch(AText, ATable[i])) return static_cast<int>(i);
  return -1;
}

TOperator StrToOp(std::string_view AText);
TFunction StrToFunction(std::string_view AText);

}  // namespace Ev
