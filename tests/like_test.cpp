#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

enum TOutcome { kFalse, kTrue, kRangeError };

struct LikeCase {
  const char* Name;
  std::string Value;
  std::string Mask;
  TOutcome Expected;
};

std::vector<LikeCase> LikeCases() {
  return {
    // The walk's own table.
    {"Exact", "abc", "abc", kTrue},
    {"CaseDiffers", "abc", "ABC", kFalse},
    {"MaskShorter", "abc", "ab", kFalse},
    {"ValueShorterStopsWalk", "ab", "abc", kTrue},
    {"Underscore", "ac", "a_c", kTrue},
    {"EmptyValue", "", "abc", kTrue},
    {"EmptyMask", "abc", "", kFalse},
    {"TrailingPercent", "abc", "a%", kTrue},
    {"PercentAlone", "abc", "%", kTrue},
    {"PercentThenLast", "abc", "%c", kTrue},
    {"PercentStopsAtFirstOccurrence", "abcabc", "%c", kFalse},
    {"PercentTwice", "abcabc", "%c%", kTrue},
    {"PercentAbsentChar", "abc", "%x", kFalse},
    {"TwoPercents", "hello world", "h%o w%d", kTrue},
    {"PercentFindsUnderscoreLiterally", "a_c", "%_c", kTrue},
    {"PercentBeforeUnderscore", "xxa", "x%_a", kTrue},
    {"PercentBeforeUnderscoreNoBacktrack", "xya", "x%_a", kFalse},
    {"GroupedPercent", "%1", "[%]1", kTrue},
    {"RangeInside", "b1", "[a-c]1", kTrue},
    {"RangeOutside", "x1", "[a-c]1", kFalse},
    {"InvertedRangeOutside", "x1", "[^a-c]1", kTrue},
    {"InvertedRangeInside", "b1", "[^a-c]1", kFalse},
    {"CaretIsAMember", "a1", "[^a]1", kTrue},
    {"CaretInvertsOnlyRanges", "b1", "[^a]1", kFalse},
    {"BlanksAroundDash", "b1", "[a - c]1", kTrue},
    {"BlankMember", " 1", "[a b]1", kTrue},
    {"EmptyGroup", "a1", "[]1", kFalse},
    {"GroupWithoutCloseRange", "abc", "[a-z", kFalse},
    {"DoublePercent", "abc", "%%", kTrue},
    {"GroupWithoutCloseLooksPastEnd", "abc", "[ab", kRangeError},
    {"UnderscoreBelowStart", "abc", "%_", kRangeError},
    // Around the walk's limits.
    {"GroupWithoutCloseEndsInBlank", "abc", "[a ", kRangeError},
    {"GroupWithoutCloseEndsInDash", "abc", "[a-", kRangeError},
    {"GroupWithoutCloseEndsInDashBlank", "abc", "[a- ", kRangeError},
    {"GroupAfterJReturns", "abc", "%x[a]", kFalse},  // "x" brings j back to 1
    {"GroupRightBelowStart", "abc", "%[a]", kRangeError},
    {"EmptyGroupBelowStartReadsNothing", "abc", "%[]", kFalse},
    {"LiteralBelowStart", "abc", "%xabc", kFalse},
    {"OpenBracketAlone", "a", "[", kFalse},
    {"EmptyBoth", "", "", kTrue},
    {"EmptyValueBadMask", "", "[ab", kTrue},   // the walk never starts
    {"ReversedRange", "b1", "[c-a]1", kFalse},
    {"ReversedInvertedRange", "b1", "[^c-a]1", kTrue},
    {"MembersAccumulate", "b", "[abc]", kTrue},
    {"HighBytes", "\xE9\xFF", "[\x80-\xFF]\xFF", kTrue},
    {"HighByteRangeIsUnsigned", "a", "[\x01-\xFF]", kTrue},
    {"EmbeddedNul", std::string("a\0c", 3), std::string("a_c", 3), kTrue},
    {"NulFoundAfterPercent", std::string("ab\0c", 4), std::string("%\0c", 3), kTrue},
    {"GroupMemberAfterRange", "z", "[a-cz]", kTrue},
    {"PercentFindsBracketThenGroup", "ab[", "%[[]", kTrue},
    {"PercentFindsBracketThenOpenGroup", "ab[c", "%[c", kRangeError},
  };
}

class LikeTable : public ::testing::TestWithParam<LikeCase> {};

TEST_P(LikeTable, Matches) {
  const LikeCase& c = GetParam();
  TZEvaluator evaluator;
  switch (c.Expected) {
    case kRangeError:
      try {
        evaluator.Like(c.Value, c.Mask);
        FAIL() << "no ERangeError";
      } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "Range check error");
      }
      break;
    default:
      EXPECT_EQ(evaluator.Like(c.Value, c.Mask), c.Expected == kTrue);
  }
}

INSTANTIATE_TEST_SUITE_P(Like, LikeTable, ::testing::ValuesIn(LikeCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Every byte, as itself, under "_", in a range and as a group's one member.
TEST(Like, AllBytes) {
  TZEvaluator evaluator;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(evaluator.Like(one, one), b != '[') << b;  // a lone "[" is an empty group
    EXPECT_TRUE(evaluator.Like(one, "_")) << b;
    EXPECT_EQ(evaluator.Like(one, "[\x01-\xFF]"), b != 0) << b;
    EXPECT_EQ(evaluator.Like(one, "[" + one + "]"), b != ']') << b;
  }
}

struct BetweenCase {
  const char* Name;
  Variant Value, Low, High;
  bool Expected;
};

std::vector<BetweenCase> BetweenCases() {
  const Variant one = VarFromReal(1), five = VarFromReal(5);
  return {
    {"AtUpperBound", five, one, five, true},
    {"AtLowerBound", one, one, five, true},
    {"Below", VarFromReal(0), one, five, false},
    {"Above", VarFromReal(6), one, five, false},
    {"ReversedBounds", VarFromReal(3), five, one, false},
    {"AcrossKinds", VarFromInt(3), VarFromCurr(Currency::FromScaled(25000)), VarFromReal(3), true},
    {"Strings", VarFromLStr("b"), VarFromLStr("a"), VarFromLStr("b"), true},
    {"StringsPrefixFirst", VarFromLStr("a"), VarFromLStr("ab"), VarFromLStr("b"), false},
    // Null orders against nothing but Null: never below the lower bound, so
    // the upper bound decides, and unordered there lies outside.
    {"NullValue", Null, one, five, false},
    {"NullLow", VarFromReal(3), Null, five, true},
    {"NullLowAboveHigh", VarFromReal(6), Null, five, false},
    {"NullHigh", VarFromReal(3), one, Null, false},
    {"NullValueNullHigh", Null, one, Null, true},
    {"AllNull", Null, Null, Null, true},
    // Below the lower bound the upper one is never compared.
    {"BelowSkipsUpper", VarFromReal(0), one, VarFromLStr("x"), false},
  };
}

class BetweenTable : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(BetweenTable, Decides) {
  const BetweenCase& c = GetParam();
  TZEvaluator evaluator;
  EXPECT_EQ(evaluator.Between(c.Value, c.Low, c.High), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Between, BetweenTable, ::testing::ValuesIn(BetweenCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Between, UnorderableUpperBoundRaises) {
  TZEvaluator evaluator;
  // Not below the lower bound, also when unordered against it (Null).
  for (const Variant& low : {VarFromReal(1), Null}) {
    try {
      evaluator.Between(VarFromReal(3), low, VarFromLStr("x"));
      ADD_FAILURE() << "no EVariantError";
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
    }
  }
}

}  // namespace
}  // namespace Ev
