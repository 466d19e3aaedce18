/*
 * Pins the language's vocabulary: the lookups from text to operator and function codes, the
 * character classes of the tokenizer, the sets over the enumerations and the tables indexed by
 * their ordinals. Expected values are written out here rather than derived from the tables, so a
 * shifted or altered row shows up. Loops run over plain int, which can step past the last
 * enumerator or byte value.
 */
#include <gtest/gtest.h>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// The whole text has to match: a leading blank makes " AND" unknown.
TEST(Vocabulary, StrToOpMatchesKeywordsWithoutRegardToCase) {
  struct Case { const char* Text; TOperator Expected; };
  const Case cases[] = {
    {"AND", opAND}, {"and", opAND}, {"AnD", opAND}, {"=>", opIGTEQ},
    {"between", opBETWEEN}, {" AND", opUnknown}, {"&&", opUnknown},
    {"", opUnknown}, {"ukn", opUnknown}, {"<>", opDIF}, {"in", opIN},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToOp(c.Text), c.Expected) << c.Text;
}

TEST(Vocabulary, StrToFunctionMatchesWholeNamesOnly) {
  EXPECT_EQ(StrToFunction("substring"), fuSubString);
  EXPECT_EQ(StrToFunction("substr"), fuSubStr);
  EXPECT_EQ(StrToFunction("TRIM("), fuUnknown);
  EXPECT_EQ(StrToFunction("Truncate"), fuTruncate);
  // A byte above 127 is negative where char is signed; the lookup must take it and find nothing.
  // The escape ends at "t", which is no hex digit.
  EXPECT_EQ(StrToFunction("\xE4trim"), fuUnknown);
}

TEST(Vocabulary, CharacterSets) {
  EXPECT_FALSE(IsDelimiter('\t'));
  EXPECT_TRUE(IsDelimiter('\r'));
  EXPECT_TRUE(IsDelimiter('\n'));
  EXPECT_TRUE(IsDelimiter(' '));
  EXPECT_TRUE(IsAlpha('_'));
  for (unsigned char c : {'$', '@'}) {
    EXPECT_FALSE(IsDelimiter(c) || IsAlpha(c) || IsDigit(c) || IsHexDigit(c) ||
                 IsCharOperator(c) || IsCharSpecialOperator(c) || IsStrDelimiter(c));
  }
  // No byte of a multi-byte UTF-8 character counts as a letter. The counter is int because an
  // unsigned char would never reach 256.
  for (int c = 128; c < 256; ++c) EXPECT_FALSE(IsAlpha(static_cast<unsigned char>(c)));
  // the sets by their own names, as a descendant tokenizer reads them
  int members = 0;
  for (const TCharSet* set : {&Delimiters, &Alphas, &Digits, &HexDigits, &CharOperators,
                              &CharSpecialOperators, &StrDelimiters})
    for (int c = 0; c < 256; ++c) members += set->Contains(static_cast<unsigned char>(c));
  // One term a set, in the order of the list above: 53 is 52 letters and the underscore, 22 is ten
  // digits and a to f in both cases. A character in two sets, such as '=', counts twice.
  EXPECT_EQ(members, 3 + 53 + 10 + 22 + 7 + 2 + 2);
  EXPECT_TRUE(HexDigits.Contains('f') && !HexDigits.Contains('g'));
  EXPECT_TRUE(CharSpecialOperators.Contains('=') && CharOperators.Contains('='));
}

TEST(Vocabulary, EnumerationSets) {
  for (int op = opUnknown; op <= opBETWEEN; ++op) EXPECT_TRUE(Operators.Contains(static_cast<TOperator>(op)));
  EXPECT_FALSE(Operators.Contains(static_cast<TOperator>(20)));
  EXPECT_TRUE(SpecialOperators.Contains(sopAppropriate));
  // Unlike opUnknown and fuUnknown, which are members of their sets.
  EXPECT_FALSE(SpecialOperators.Contains(sopUnknown));
  for (int f = fuUnknown; f <= fuPower; ++f) EXPECT_TRUE(Functions.Contains(static_cast<TFunction>(f)));
  EXPECT_FALSE(Functions.Contains(static_cast<TFunction>(33)));
}

TEST(Vocabulary, TablesKeepTheirShape) {
  EXPECT_EQ(OperatorStr[opBETWEEN], "BETWEEN");
  EXPECT_EQ(FunctionStr[fuCharIndex], "CHARINDEX");
  EXPECT_EQ(FunctionParamCount[fuStuff], 4);
  // The tool's help gives STR one to three arguments, so 0 here cannot be read as "takes none".
  EXPECT_EQ(FunctionParamCount[fuStr], 0);
  EXPECT_EQ(OperatorIdent[opPLUS], "opPLUS");
  EXPECT_EQ(FunctionIdent[fuTrim], "fuTrim");
}

// The operator table drives Check, both compilers and the grammar: a wrong
// row would change what they all accept at once.
TEST(Vocabulary, OperatorTableRows) {
  EXPECT_EQ(OperatorInfo(opNOT).Operands, 1);
  // Only the value on the left counts for IN, not the items of its list; BETWEEN counts the value
  // and both bounds.
  EXPECT_EQ(OperatorInfo(opIN).Operands, 1);
  EXPECT_EQ(OperatorInfo(opBETWEEN).Operands, 3);
  EXPECT_EQ(OperatorInfo(opLIKE).Operands, 2);
  EXPECT_EQ(OperatorInfo(opUnknown).Operands, 0);
  for (int op = opAND; op < OperatorCount; ++op) {
    const TOperatorInfo info = OperatorInfo(op);
    // Comparing the two conditions checks both directions: plus and minus must be prLow, and no
    // other operator may be.
    EXPECT_EQ(info.TwoLevel == prLow, op == opPLUS || op == opMINUS) << OperatorIdent[static_cast<std::size_t>(op)];
    EXPECT_EQ(info.Class == okComparison, info.Standard == slCompare && op != opIN && op != opBETWEEN)
        << OperatorIdent[static_cast<std::size_t>(op)];
  }
  // opUnknown binds tight in the two-level grammar, so that it is reported
  // rather than ending the text; an ordinal past the table binds loosest.
  EXPECT_EQ(OperatorInfo(opUnknown).TwoLevel, prHigh);
  for (const int op : {-1, OperatorCount, 255}) {
    EXPECT_EQ(OperatorInfo(op).Operands, 0);
    EXPECT_EQ(OperatorInfo(op).TwoLevel, prLow);
    EXPECT_EQ(OperatorInfo(op).Class, okNone);
  }
}

}  // namespace
}  // namespace Ev
