/*
 * Checks TZEvaluator's Like and Between against tables of worked cases, and Like against a model
 * too. The expected values follow a left-to-right walk that builds a string from mask and value
 * and finally compares it with the value, so results differ from SQL: a "%" stops at the next
 * occurrence of the character behind it and nothing backtracks. ModelLike spells that walk out,
 * and a seeded random run demands the same outcome from the matcher for each pair it makes.
 * Between's rows fix its bounds, its handling of Null and the order of its two comparisons.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// Like itself returns a bool or raises; the third value lets table and model name all three
// outcomes in one type.
enum TOutcome { kFalse, kTrue, kRangeError };

struct LikeCase {
  // Doubles as the gtest case name, so it has to be unique in its table and made of letters and
  // digits.
  const char* Name;
  // Value and mask are std::string because some rows carry NUL bytes, which would end a C string
  // early.
  std::string Value;
  std::string Mask;
  TOutcome Expected;
};

// gtest would otherwise print the raw bytes, padding included.
void PrintTo(const LikeCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// "x%_a" shows the step back after a failed search. On "xxa", "x" leads to position 2, no "_" is
// found there, the position drops to 1, "_" copies the first byte again and "a" completes "xxa".
// On "xya" the same steps also give "xxa", which differs.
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
    // The range error is part of the expected behaviour, so both the exception type and its exact
    // text are checked.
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
    // Byte 0 lies just below the low end 0x01; bytes from 0x80 up are inside only when compared as
    // unsigned.
    EXPECT_EQ(evaluator.Like(one, "[\x01-\xFF]"), b != 0) << b;
    // For "]" the mask becomes "[]]": the first "]" closes an empty group, which accepts nothing.
    // "^", "-" and blank are plain members here, as no dash follows them.
    EXPECT_EQ(evaluator.Like(one, "[" + one + "]"), b != ']') << b;
  }
}

// The walk written plainly, every "%" searching the value afresh: the model
// that the matcher, which keeps what earlier searches found, must agree with.
TOutcome ModelLike(const std::string& V, const std::string& M) {
  const auto n = static_cast<long>(V.size()), mLen = static_cast<long>(M.size());
  // Positions count from 1, and a read outside the string raises instead of returning a byte; the
  // range errors of the model all start here.
  auto at = [](const std::string& S, long APos) {
    if (APos < 1 || APos > static_cast<long>(S.size())) throw ERangeError("Range check error");
    return S[static_cast<std::size_t>(APos - 1)];
  };
  std::string r;
  // Signed on purpose: each failed search moves j one back, so "%" after "%" can take it to 0 and
  // below.
  long i = 1, j = 1;
  try {
    // The walk ends as soon as either side runs out, which is why "ab" matches "abc": the built
    // "ab" already equals the value.
    while (i <= mLen && j <= n) {
      const char c = at(M, i);
      if (c == '%') {
        ++i;
        // Only the search start is held at 1; j keeps its lower value. With "%%" on "abc" the
        // first "%" takes j to 0, and the second still copies from the first byte.
        const long from = j < 1 ? 1 : j;
        if (i > mLen) {
          r += V.substr(static_cast<std::size_t>(from - 1));
          ++j;
        } else {
          const std::size_t hit = V.find(at(M, i), static_cast<std::size_t>(from - 1));
          // Counted from 1 at the search start, 0 for a miss. "%c" on "abc" gives 3, so "ab" is
          // copied and j moves from 1 to 3; a miss moves j from 1 to 0.
          const long p = hit == std::string::npos ? 0 : static_cast<long>(hit) - from + 2;
          if (p > 1) r += V.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(p - 1));
          j += p - 1;
        }
      } else if (c == '[') {
        bool accepted = false;
        for (++i; i <= mLen && at(M, i) != ']'; ++i) {
          // Blanks between member and dash are skipped. The look-ahead reads through the bounds
          // check, so "[ab" raises at its last member, while "[a-z" ends on a range and does not.
          long k = i + 1;
          while (at(M, k) == ' ') ++k;
          if (at(M, k) == '-') {
            for (++k; at(M, k) == ' ';) ++k;
            const auto low = static_cast<unsigned char>(at(M, i)), high = static_cast<unsigned char>(at(M, k));
            const auto tested = static_cast<unsigned char>(at(V, j));
            // A "^" inverts only the range directly behind it. Before a single member, as in
            // "[^a]", it is a member itself.
            if ((at(M, i - 1) == '^') != (low <= tested && tested <= high)) accepted = true;
            // Continue behind the high end, so that it is not tested again as a single member.
            i = k;
          } else if (at(V, j) == at(M, i)) {
            accepted = true;
          }
        }
        // A refused group adds nothing but still uses up one position of the value.
        if (accepted) r += at(V, j);
        ++i;
        ++j;
      } else {
        // A literal is added without comparing it; a mismatch shows only in the final comparison.
        r += c == '_' ? at(V, j) : c;
        ++i;
        ++j;
      }
    }
  } catch (const ERangeError&) {
    return kRangeError;
  }
  return r == V ? kTrue : kFalse;
}

// Random masks heavy in "%", so that searches repeat, go back and miss.
TEST(Like, AgreesWithThePlainWalk) {
  const std::string ValueBytes = "aab%";
  const std::string MaskBytes = "%%%%ab_[]^- ";
  // The fixed seed yields the same pairs in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&seed](std::size_t ABound) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 16) % ABound);
  };
  TZEvaluator evaluator;
  for (int round = 0; round < 20000; ++round) {
    std::string value, mask;
    // Lengths run from 0 to 11, so empty values and masks occur too.
    for (std::size_t k = next(12); k > 0; --k) value += ValueBytes[next(ValueBytes.size())];
    for (std::size_t k = next(12); k > 0; --k) mask += MaskBytes[next(MaskBytes.size())];
    TOutcome got;
    try {
      got = evaluator.Like(value, mask) ? kTrue : kFalse;
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), "Range check error");
      got = kRangeError;
    }
    ASSERT_EQ(got, ModelLike(value, mask)) << "'" << value << "' LIKE '" << mask << "'";
  }
}

struct BetweenCase {
  const char* Name;
  Variant Value, Low, High;
  bool Expected;
};

void PrintTo(const BetweenCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// In AcrossKinds the scaled 25000 is the Currency 2.5, so an integer 3 is compared with a Currency
// below and a Double above.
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
      // 3 is not below either lower bound, so the comparison with "x" does take place and its
      // conversion error must reach the caller.
      evaluator.Between(VarFromReal(3), low, VarFromLStr("x"));
      ADD_FAILURE() << "no EVariantError";
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
    }
  }
}

}  // namespace
}  // namespace Ev
