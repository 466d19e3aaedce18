// The extension's C++ side through its C interface, without a server: so
// that the sanitizers and memcheck see it, which cannot load into one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge.h"

namespace {

// Drives the extension's C interface in-process, as a caller would: create a state, prepare it
// with an expression, declare one kind per variable, then evaluate or match rows given as arrays
// of TvValue. The arrays for kinds and values are passed without a count, so they must hold at
// least one entry per variable, in the order tv_variable_name numbers them. Status codes tell
// success from failure, and the words of a failure are read from the state itself. A unique_ptr
// owns each state, so it is freed even when an ASSERT leaves a test early.
struct TFree {
  void operator()(TvState* AState) const { tv_free(AState); }
};
using TState = std::unique_ptr<TvState, TFree>;

// EXPECT rather than ASSERT, because a gtest ASSERT can only stand in a function returning void.
// After a failed prepare the state is therefore still returned and the test goes on with it.
TState Prepared(const std::string& AText, TvPrecedence APrecedence = tvpTwoLevel) {
  TState state(tv_create());
  EXPECT_EQ(tv_prepare(state.get(), AText.data(), AText.size(), APrecedence), tvsOk) << tv_message(state.get());
  return state;
}

TvValue Int(int32_t AValue) { return TvValue{tvkInteger, AValue, 0, 0, nullptr, 0}; }
TvValue Real(double AValue) { return TvValue{tvkDouble, 0, AValue, 0, nullptr, 0}; }
// The value points into AValue and copies nothing, so the string must outlive every call that
// reads the value. Callers keep named strings for this; a temporary would leave a dangling
// pointer.
TvValue Text(const std::string& AValue) { return TvValue{tvkText, 0, 0, 0, AValue.data(), AValue.size()}; }
const TvValue NullValue{tvkNull, 0, 0, 0, nullptr, 0};

// Folds status, kind and content into one string, so that two states can be compared with a single
// EXPECT_EQ and a failed row differs from any result. Text is taken with its Length, not up to a
// terminator.
std::string Eval(TvState* AState, const std::vector<TvValue>& AValues) {
  TvResult result{};
  if (tv_eval(AState, AValues.data(), &result) != tvsOk) return std::string("error: ") + tv_message(AState);
  switch (result.Kind) {
    case tvrNull: return "null";
    case tvrBoolean: return result.Boolean ? "true" : "false";
    case tvrNumber: return "number " + std::string(result.Text, result.Length);
    case tvrNonFinite: return "nonfinite " + std::string(result.Text, result.Length);
    case tvrText: return "text " + std::string(result.Text, result.Length);
  }
  // Reached only when Kind holds none of the values listed above.
  return "?";
}

TEST(PostgresBridge, StrictModeRefusesWithTheLibrarysMessages) {
  struct TCase {
    const char* Text;
    const char* Message;
    const char* Hint;
  };
  // Positions count from 1: in "1 2" the unread 2 is the third character. In the last case the
  // two-level reading takes > AND < from left to right, which gives the brackets in the message.
  const TCase cases[] = {
      {"(@a >", "Missing close bracket.", nullptr},
      {"@a > 1 )", "Missing open bracket.", nullptr},
      {"1 2", "Unexpected text at position 3: 2", nullptr},
      {"1 2\t3", "Unexpected text at position 3: 2\\t3", nullptr},  // on one line
      {"LEFT(@s)", "Invalid argument number for function LEFT.", nullptr},
      {"@a > 1 AND @b < 5", "\"@a > 1 AND @b < 5\" reads as ((@a > 1) AND @b) < 5",
       "for (@a > 1) AND (@b < 5) write those brackets, or SET tarvex.precedence = 'standard'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TState state(tv_create());
    const std::string text = c.Text;
    EXPECT_EQ(tv_prepare(state.get(), text.data(), text.size(), tvpTwoLevel), tvsParseError);
    EXPECT_STREQ(tv_message(state.get()), c.Message);
    if (c.Hint) EXPECT_STREQ(tv_hint(state.get()), c.Hint);
    else EXPECT_EQ(tv_hint(state.get()), nullptr);
  }
  // under the standard precedence nothing is compared
  TState standard = Prepared("@a > 1 AND @b < 5", tvpStandard);
  ASSERT_EQ(tv_variable_count(standard.get()), 2);
  size_t length = 0;
  // Built without the length, so this also needs the name to end in a null byte; the length is
  // checked on its own below.
  EXPECT_EQ(std::string(tv_variable_name(standard.get(), 1, &length)), "b");
  EXPECT_EQ(length, 1u);
}

// A state reads rows of its columns' kinds through typed bindings, and any
// other row through Variants: declared all texts, every number row goes
// there. Both must give the same, and so must one state whose rows change kind.
TEST(PostgresBridge, TypedAndVariantRowsAgree) {
  const std::string padded = "  ab ", plain = "x";
  // 5e9 stands in the column declared integer, so that row changes kind. 2147483647 is the largest
  // int32_t, so @i + @i leaves 32 bits there.
  const std::vector<std::vector<TvValue>> rows = {
      {Int(20), Real(0.5), Text(padded)}, {Real(5e9), Real(-2), Text(plain)}, {NullValue, Real(1), Text(padded)},
      {Int(2147483647), NullValue, Text(plain)}, {Int(-3), Real(3), NullValue}};
  const char* texts[] = {"@i + @i", "(@i * 2 + @d) > 10", "UPPER(TRIM(@s)) + STR(@i)", "@d / @i",
                         "IIF(@d > 0, @s, @i)"};
  const TvKind kinds[] = {tvkInteger, tvkDouble, tvkText};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TState typed = Prepared(text), variants = Prepared(text);
    // the variables in text order; the declared kinds by name
    std::vector<TvKind> declared;
    // Maps each variable to its column in the rows: "@d / @i" gives {1, 0}, and so the declared
    // kinds double, integer.
    std::vector<int> column;
    for (int i = 0; i < tv_variable_count(typed.get()); ++i) {
      size_t length = 0;
      const char* bytes = tv_variable_name(typed.get(), i, &length);
      const std::string name(bytes, length);
      column.push_back(name == "i" ? 0 : name == "d" ? 1 : 2);
      declared.push_back(kinds[column.back()]);
    }
    ASSERT_EQ(tv_declare(typed.get(), declared.data()), tvsOk);
    const std::vector<TvKind> texts(declared.size(), tvkText);
    ASSERT_EQ(tv_declare(variants.get(), texts.data()), tvsOk);
    for (const auto& row : rows) {
      std::vector<TvValue> values;
      for (const int c : column) values.push_back(row[static_cast<std::size_t>(c)]);
      // Errors compare as text too, so this shows agreement, not correctness; the sums below pin
      // actual values.
      EXPECT_EQ(Eval(typed.get(), values), Eval(variants.get(), values));
    }
  }
  // Both @i are one variable: the single value 20 fills both and gives 40.
  TState sum = Prepared("@i + @i");
  ASSERT_EQ(tv_declare(sum.get(), kinds), tvsOk);
  EXPECT_EQ(Eval(sum.get(), {Int(20)}), "number 40");
  EXPECT_EQ(Eval(sum.get(), {Real(5e9)}), "number 1e+10");  // a bigint beyond 32 bits; numeric_in reads it
  EXPECT_EQ(Eval(sum.get(), {NullValue}), "null");
  EXPECT_EQ(Eval(sum.get(), {Int(-3)}), "number -6");
}

TEST(PostgresBridge, MatchGivesBooleansAndNullAndRefusesOtherValues) {
  TState state = Prepared("@a");
  const TvKind kinds[] = {tvkBoolean};
  ASSERT_EQ(tv_declare(state.get(), kinds), tvsOk);
  // 5 is none of the expected results, so a call that left it unwritten would fail the next check.
  int result = 5;
  TvValue yes{tvkBoolean, 0, 0, 1, nullptr, 0};
  EXPECT_EQ(tv_match(state.get(), &yes, &result), tvsOk);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(tv_match(state.get(), &NullValue, &result), tvsOk);
  EXPECT_EQ(result, -1);
  const TvValue six = Real(6);
  EXPECT_EQ(tv_match(state.get(), &six, &result), tvsEvalError);
  EXPECT_STREQ(tv_message(state.get()), "the filter gives a Double (6), not TRUE or FALSE");
  const std::string word = "no";
  const TvValue text = Text(word);
  EXPECT_EQ(tv_match(state.get(), &text, &result), tvsEvalError);
  EXPECT_STREQ(tv_message(state.get()), "the filter gives a String (no), not TRUE or FALSE");
}

TEST(PostgresBridge, EvalGivesJsonKindsAndRowErrors) {
  struct TCase {
    const char* Text;
    double A;
    const char* Expected;
  };
  // 1e300 * 1e10 exceeds the largest double, about 1.8e308, so the row already holds infinity.
  // "NULL" has no variable and its value goes unused. Division by zero must pass prepare and fail
  // only on the row.
  const TCase cases[] = {
      {"@a / 3", 1, "number 0.3333333333333333"},
      {"@a * 10", 0.1, "number 1"},
      {"@a > 1", 2, "true"},
      {"@a", -0.0, "number -0"},
      {"@a", 1e300 * 1e10, "nonfinite Infinity"},
      {"NULL", 0, "null"},
      {"'t' + STR(@a)", 5, "text t5"},
      {"@a / 0", 1, "error: Division by zero"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TState state = Prepared(c.Text);
    const TvKind kinds[] = {tvkDouble};
    ASSERT_EQ(tv_declare(state.get(), kinds), tvsOk);
    EXPECT_EQ(Eval(state.get(), {Real(c.A)}), c.Expected);
  }
}

}  // namespace
