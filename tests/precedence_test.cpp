// The two precedences: each text read under both, shown as its bracketed
// text (or the exact error); strict mode's refusal of a text whose readings
// differ; the forms SQL and C users type.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "expect_raises.h"
#include "tarvex/lexer/tokens.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// The bracketed text of AText under APrecedence, or "error: <message>".
std::string Read(const std::string& AText, TPrecedence APrecedence) {
  // A new evaluator for each reading, so no tree or precedence carries over from another. The
  // precedence is set while there is no text yet, so the text is parsed once, under APrecedence.
  TZEvaluator evaluator;
  evaluator.SetPrecedence(APrecedence);
  try {
    evaluator.SetText(AText);
  } catch (const Exception& e) {
    // The exact type is compared, so an exception of a derived class shows as "platform error: "
    // and cannot pass for one of the "error: " texts in the tables. The tests below look for a
    // leading "error: ", which this prefix does not match.
    return (typeid(e) == typeid(Exception) ? "error: " : "platform error: ") + e.Message();
  }
  // Written outside the try block: a failure of the writer ends the test instead of being shown as
  // a parse error.
  return evaluator.GetBracketedText();
}

// One row: a text, then what Read must return for it under each precedence, either the bracketed
// text or the whole "error: ..." string.
struct TCase {
  const char* Text;
  // Two levels here: + and - bind loosest, while *, /, the comparisons, AND, XOR and OR share the
  // tighter level, left to right. So "@a = @b * @c" gives "(@a = @b) * @c", but "@a + @b = @c"
  // gives "@a + (@b = @c)".
  const char* TwoLevel;
  // Also decides the refusal where the two-level reading succeeds: a bracketed text other than
  // TwoLevel demands one, while an equal text or an error demands none.
  const char* Standard;
};

// googletest finds this by argument-dependent lookup, so it has to stay in TCase's namespace.
// Without it a failing row would be reported as the bytes of three pointers.
void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Text; }

// Levels of the standard precedence, tightest first: sign; * /; + -;
// comparisons; NOT; AND; XOR; OR. Each pair of levels in both orders.
const TCase LevelPairs[] = {
    {"@a * @b + @c", "(@a * @b) + @c", "(@a * @b) + @c"},
    {"@a + @b * @c", "@a + (@b * @c)", "@a + (@b * @c)"},
    {"@a * @b = @c", "(@a * @b) = @c", "(@a * @b) = @c"},
    {"@a = @b * @c", "(@a = @b) * @c", "@a = (@b * @c)"},
    {"@a / @b AND @c", "(@a / @b) AND @c", "(@a / @b) AND @c"},
    {"@a AND @b / @c", "(@a AND @b) / @c", "@a AND (@b / @c)"},
    {"@a * @b XOR @c", "(@a * @b) XOR @c", "(@a * @b) XOR @c"},
    {"@a XOR @b * @c", "(@a XOR @b) * @c", "@a XOR (@b * @c)"},
    {"@a * @b OR @c", "(@a * @b) OR @c", "(@a * @b) OR @c"},
    {"@a OR @b * @c", "(@a OR @b) * @c", "@a OR (@b * @c)"},
    {"@a + @b = @c", "@a + (@b = @c)", "(@a + @b) = @c"},
    {"@a = @b + @c", "(@a = @b) + @c", "@a = (@b + @c)"},
    {"@a - @b AND @c", "@a - (@b AND @c)", "(@a - @b) AND @c"},
    {"@a AND @b - @c", "(@a AND @b) - @c", "@a AND (@b - @c)"},
    {"@a + @b XOR @c", "@a + (@b XOR @c)", "(@a + @b) XOR @c"},
    {"@a XOR @b + @c", "(@a XOR @b) + @c", "@a XOR (@b + @c)"},
    {"@a + @b OR @c", "@a + (@b OR @c)", "(@a + @b) OR @c"},
    {"@a OR @b + @c", "(@a OR @b) + @c", "@a OR (@b + @c)"},
    {"@a = @b AND @c", "(@a = @b) AND @c", "(@a = @b) AND @c"},
    {"@a AND @b = @c", "(@a AND @b) = @c", "@a AND (@b = @c)"},
    {"@a < @b XOR @c", "(@a < @b) XOR @c", "(@a < @b) XOR @c"},
    {"@a XOR @b < @c", "(@a XOR @b) < @c", "@a XOR (@b < @c)"},
    {"@a >= @b OR @c", "(@a >= @b) OR @c", "(@a >= @b) OR @c"},
    {"@a OR @b >= @c", "(@a OR @b) >= @c", "@a OR (@b >= @c)"},
    {"@a AND @b XOR @c", "(@a AND @b) XOR @c", "(@a AND @b) XOR @c"},
    {"@a XOR @b AND @c", "(@a XOR @b) AND @c", "@a XOR (@b AND @c)"},
    {"@a AND @b OR @c", "(@a AND @b) OR @c", "(@a AND @b) OR @c"},
    {"@a OR @b AND @c", "(@a OR @b) AND @c", "@a OR (@b AND @c)"},
    {"@a XOR @b OR @c", "(@a XOR @b) OR @c", "(@a XOR @b) OR @c"},
    {"@a OR @b XOR @c", "(@a OR @b) XOR @c", "@a OR (@b XOR @c)"},
    // the prefix sign, tightest, against each binary level
    {"-@a * @b", "(0 - @a) * @b", "(0 - @a) * @b"},
    {"@a * -@b", "@a * (0 - @b)", "@a * (0 - @b)"},
    {"-@a + @b", "(0 - @a) + @b", "(0 - @a) + @b"},
    {"@a + -@b", "@a + (0 - @b)", "@a + (0 - @b)"},
    {"-@a = @b", "(0 - @a) = @b", "(0 - @a) = @b"},
    {"@a = -@b", "@a = (0 - @b)", "@a = (0 - @b)"},
    {"-@a AND @b", "(0 - @a) AND @b", "(0 - @a) AND @b"},
    {"@a AND -@b", "@a AND (0 - @b)", "@a AND (0 - @b)"},
    {"-@a XOR @b", "(0 - @a) XOR @b", "(0 - @a) XOR @b"},
    {"@a XOR -@b", "@a XOR (0 - @b)", "@a XOR (0 - @b)"},
    {"-@a OR @b", "(0 - @a) OR @b", "(0 - @a) OR @b"},
    {"@a OR -@b", "@a OR (0 - @b)", "@a OR (0 - @b)"},
    {"NOT -@a", "NOT (0 - @a)", "NOT (0 - @a)"},
    {"- NOT @a", "error: Syntax error. Operator expected but NOT found.", "0 - (NOT @a)"},
    // the prefix NOT, between the comparisons and AND
    {"NOT @a * @b", "(NOT @a) * @b", "NOT (@a * @b)"},
    {"@a * NOT @b", "@a * (NOT @b)", "@a * (NOT @b)"},
    {"NOT @a + @b", "(NOT @a) + @b", "NOT (@a + @b)"},
    {"@a + NOT @b", "@a + (NOT @b)", "@a + (NOT @b)"},
    {"NOT @a = @b", "(NOT @a) = @b", "NOT (@a = @b)"},
    {"@a = NOT @b", "@a = (NOT @b)", "@a = (NOT @b)"},
    {"NOT @a AND @b", "(NOT @a) AND @b", "(NOT @a) AND @b"},
    {"@a AND NOT @b", "@a AND (NOT @b)", "@a AND (NOT @b)"},
    {"NOT @a XOR @b", "(NOT @a) XOR @b", "(NOT @a) XOR @b"},
    {"@a XOR NOT @b", "@a XOR (NOT @b)", "@a XOR (NOT @b)"},
    {"NOT @a OR @b", "(NOT @a) OR @b", "(NOT @a) OR @b"},
    {"@a OR NOT @b", "@a OR (NOT @b)", "@a OR (NOT @b)"},
    {"NOT NOT @a = @b", "(NOT (NOT @a)) = @b", "NOT (NOT (@a = @b))"},
    {"2 * NOT @a = 1", "(2 * (NOT @a)) = 1", "2 * (NOT (@a = 1))"},
    // the comparisons share one level, left to right
    {"@a = @b < @c", "(@a = @b) < @c", "(@a = @b) < @c"},
    {"@a <> @b > @c", "(@a <> @b) > @c", "(@a <> @b) > @c"},
    {"@a <= @b => @c", "(@a <= @b) => @c", "(@a <= @b) => @c"},
    {"@a =< @b + 1", "(@a =< @b) + 1", "@a =< (@b + 1)"},
    {"@a LIKE @b = @c", "(@a LIKE @b) = @c", "(@a LIKE @b) = @c"},
    {"@a = @b LIKE @c", "(@a = @b) LIKE @c", "(@a = @b) LIKE @c"},
    {"@s + 'x' LIKE 'a%'", "@s + ('x' LIKE 'a%')", "(@s + 'x') LIKE 'a%'"},
    {"@a LIKE 'x%' AND @b", "(@a LIKE 'x%') AND @b", "(@a LIKE 'x%') AND @b"},
    {"@a IN (1) = @b", "(@a IN (1)) = @b", "(@a IN (1)) = @b"},
    {"@a = @b IN (TRUE)", "(@a = @b) IN (TRUE)", "(@a = @b) IN (TRUE)"},
    {"@a + 1 IN (2, 3)", "@a + (1 IN (2, 3))", "(@a + 1) IN (2, 3)"},
    {"@a IN (1) OR @b", "(@a IN (1)) OR @b", "(@a IN (1)) OR @b"},
    {"@a BETWEEN 1 AND 2 = @b", "(@a BETWEEN 1 AND 2) = @b", "(@a BETWEEN 1 AND 2) = @b"},
    {"@a = @b BETWEEN FALSE AND TRUE", "(@a = @b) BETWEEN FALSE AND TRUE", "(@a = @b) BETWEEN FALSE AND TRUE"},
    {"@a * 2 BETWEEN 1 AND 5", "(@a * 2) BETWEEN 1 AND 5", "(@a * 2) BETWEEN 1 AND 5"},
    {"@a + 2 BETWEEN 1 AND 5", "@a + (2 BETWEEN 1 AND 5)", "(@a + 2) BETWEEN 1 AND 5"},
    {"@a IS NULL = @b", "(@a = NULL) = @b", "(@a = NULL) = @b"},
    {"@a = @b IS NULL", "(@a = @b) = NULL", "(@a = @b) = NULL"},
    {"@a + @b IS NULL", "@a + (@b = NULL)", "(@a + @b) = NULL"},
    {"@a IS NOT NULL AND @b", "(@a <> NULL) AND @b", "(@a <> NULL) AND @b"},
    {"NOT @a IS NULL", "(NOT @a) = NULL", "NOT (@a = NULL)"},
    // the trap the standard precedence is for
    {"@qty > 10 AND @price < 5", "((@qty > 10) AND @price) < 5", "(@qty > 10) AND (@price < 5)"},
};

// The forms added to both precedences, the tokens, and BETWEEN and IN.
const TCase Forms[] = {
    {"@a NOT IN (1, 2)", "NOT (@a IN (1, 2))", "NOT (@a IN (1, 2))"},
    {"@a not in ('x')", "NOT (@a IN ('x'))", "NOT (@a IN ('x'))"},
    {"@a NOT LIKE 'x%'", "NOT (@a LIKE 'x%')", "NOT (@a LIKE 'x%')"},
    {"@a NOT BETWEEN 1 AND 5", "NOT (@a BETWEEN 1 AND 5)", "NOT (@a BETWEEN 1 AND 5)"},
    {"@a NOT BETWEEN 1 AND 2 OR @b", "(NOT (@a BETWEEN 1 AND 2)) OR @b", "(NOT (@a BETWEEN 1 AND 2)) OR @b"},
    {"@a NOT IN (1) AND @b NOT LIKE 'y'", "NOT (((NOT (@a IN (1))) AND @b) LIKE 'y')",
     "(NOT (@a IN (1))) AND (NOT (@b LIKE 'y'))"},
    {"@a IS NULL", "@a = NULL", "@a = NULL"},
    {"@a is not null", "@a <> NULL", "@a <> NULL"},
    {"@a == 'b'", "@a = 'b'", "@a = 'b'"},
    {"@a != 'b'", "@a <> 'b'", "@a <> 'b'"},
    {"@a == -1", "@a = -1", "@a = -1"},
    {"@a NOT @b", "error: Syntax error. Operator expected but NOT found.",
     "error: Syntax error. Operator expected but NOT found."},
    {"@a IS 5", "error: Syntax error. NULL expected but 5 found.", "error: Syntax error. NULL expected but 5 found."},
    {"@a IS NOT TRUE", "error: Syntax error. NULL expected but TRUE found.",
     "error: Syntax error. NULL expected but TRUE found."},
    {"@a IS NOT", "error: Syntax error. NULL expected but  found.", "error: Syntax error. NULL expected but  found."},
    // quoted variable names; strings in the quote they do not hold
    {"@\"Computer Science\" > 1", "@\"Computer Science\" > 1", "@\"Computer Science\" > 1"},
    {"@'^GSPC' * 2", "@\"^GSPC\" * 2", "@\"^GSPC\" * 2"},
    {"@'say \"hi\"'", "@'say \"hi\"'", "@'say \"hi\"'"},
    {"@\"plain\" + @\"\"", "@plain + @\"\"", "@plain + @\"\""},
    {"@\"a b\" -1", "@\"a b\" - 1", "@\"a b\" - 1"},
    {"@\"abc", "error: Missing end of string.", "error: Missing end of string."},
    {"\"it's\" + 'a\"b'", "\"it's\" + 'a\"b'", "\"it's\" + 'a\"b'"},
    // numbers in digits that read back the same
    {"$FF + 1.50 + 0.1", "(255 + 1.5) + 0.1", "(255 + 1.5) + 0.1"},
    {"-0 - 100000000000000000000", "-0 - 100000000000000000000", "-0 - 100000000000000000000"},
    {"0.000001 * 2.", "0.000001 * 2", "0.000001 * 2"},
    // function arguments and the root stay bare
    {"LEFT(@s, 1 + 2) = 'ab'", "LEFT(@s, 1 + 2) = 'ab'", "LEFT(@s, 1 + 2) = 'ab'"},
    {"COALESCE(@a, 0) * 2", "COALESCE(@a, 0) * 2", "COALESCE(@a, 0) * 2"},
    {"TRUE AND NULL", "TRUE AND NULL", "TRUE AND NULL"},
    // IN's members are whole expressions between commas
    {"@a IN (1 + 2, @b OR @c)", "@a IN (1, 2, @b, @c)", "@a IN ((1 + 2), (@b OR @c))"},
    {"@a IN (1 2 3)", "@a IN (1, 3)", "error: Syntax error. , expected but 2 found."},
    {"@a IN (1; 2)", "@a IN (1, 2)", "error: Syntax error. , expected but ; found."},
    {"@a IN ()", "@a IN ()", "@a IN ()"},
    {"@a IN ((1), -@b)", "error: Missing close bracket.", "@a IN (1, (0 - @b))"},
    {"@a IN\n(1)", "@a IN (1)", "@a IN (1)"},
    {"@a IN 1", "error: Syntax error. ( expected but 1 found.", "error: Syntax error. ( expected but 1 found."},
    {"@a IN (1", "error: Missing close bracket.", "error: Missing close bracket."},
    // BETWEEN's bounds are sums
    {"@a BETWEEN @b + 1 AND @c * 2", "error: Syntax error. Symbol or digit expected but @ found.",
     "@a BETWEEN (@b + 1) AND (@c * 2)"},
    {"@a BETWEEN 1 AND 5 AND @b", "(@a BETWEEN 1 AND 5) AND @b", "(@a BETWEEN 1 AND 5) AND @b"},
    {"@a BETWEEN 1 AND 2 + 3", "(@a BETWEEN 1 AND 2) + 3", "@a BETWEEN 1 AND (2 + 3)"},
    {"@a BETWEEN -1 AND 5", "error: Syntax error. Symbol or digit expected but - found.", "@a BETWEEN -1 AND 5"},
    {"@a BETWEEN 1 + 1 AND 3", "error: Syntax error. AND expected but + found.", "@a BETWEEN (1 + 1) AND 3"},
    {"@a BETWEEN 1 OR 2", "error: Syntax error. AND expected but OR found.",
     "error: Syntax error. AND expected but OR found."},
    {"@a BETWEEN 1 = 1 AND 2", "error: Syntax error. AND expected but = found.",
     "error: Syntax error. AND expected but = found."},
};

// Has no state of its own. The parameter makes each row a test by itself, so one failing row does
// not hide the rest.
class ReadingTest : public testing::TestWithParam<TCase> {};

// Each reading as the table gives it; a bracketed text reads back as
// itself; and strict mode refuses exactly where the two readings differ.
TEST_P(ReadingTest, BothReadingsAndTheRefusal) {
  const TCase& c = GetParam();
  // The readings obtained here, not the strings of the table, feed the checks below.
  const std::string twoLevel = Read(c.Text, pcTwoLevel), standard = Read(c.Text, pcStandard);
  EXPECT_EQ(twoLevel, c.TwoLevel);
  EXPECT_EQ(standard, c.Standard);
  // Under two levels IN's members and BETWEEN's lower bound are single
  // operands, so the brackets of the standard reading do not read there.
  for (const std::string& reading : {twoLevel, standard}) {
    // Goes on to the other reading instead of leaving: "- NOT @a" is an error under two levels but
    // reads as "0 - (NOT @a)" under the standard precedence.
    if (reading.starts_with("error: ")) continue;
    // Both readings are read back under the standard precedence, the two-level one too: its
    // brackets must be enough to hold its shape under the other rules. "(@a = @b) * @c" would lose
    // its shape without them, as the standard reading groups @b * @c first.
    EXPECT_EQ(Read(reading, pcStandard), reading);
    // Looks for the words as the writer spaces them, anywhere in the reading. This also passes
    // over readings that would do, such as "(@a IN (1)) = @b", whose one member is a single
    // operand.
    if (reading.find(" IN (") == std::string::npos && reading.find(" BETWEEN ") == std::string::npos) {
      EXPECT_EQ(Read(reading, pcTwoLevel), reading);
    }
  }

  // Left at the default precedence, two-level, since that is the side from which strict mode
  // compares.
  TZEvaluator evaluator;
  try {
    evaluator.SetText(c.Text);
  } catch (const Exception&) {
    // A text that two levels cannot read gives strict mode no tree to compare. Its error has been
    // checked against the table above.
    return;
  }
  // An error on the standard side is no difference to report: "@a IN (1; 2)" reads under two
  // levels, fails under the standard precedence, and must give no message.
  const bool differ = !standard.starts_with("error: ") && standard != twoLevel;
  // The message quotes the text as typed and shows the reading in force; the hint shows the
  // standard reading to bracket instead. Both are empty when there is nothing to refuse, so the
  // two must agree.
  EXPECT_EQ(ReadsOtherwiseMessage(evaluator), differ ? "\"" + std::string(c.Text) + "\" reads as " + twoLevel : "");
  EXPECT_EQ(ReadsOtherwiseHint(evaluator), differ ? "for " + standard + " write those brackets" : "");
  // Setting the precedence parses the text again, so for these rows the call below would raise.
  if (standard.starts_with("error: ")) return;
  evaluator.SetPrecedence(pcStandard);  // nothing is compared there
  EXPECT_EQ(ReadsOtherwiseMessage(evaluator), "");
  EXPECT_EQ(ReadsOtherwiseHint(evaluator), "");
}

// Rows are named by their index, as in LevelPairs/ReadingTest.BothReadingsAndTheRefusal/0. A row
// put into the middle renumbers the tests after it, which matters to anyone filtering by name.
INSTANTIATE_TEST_SUITE_P(LevelPairs, ReadingTest, testing::ValuesIn(LevelPairs));
INSTANTIATE_TEST_SUITE_P(Forms, ReadingTest, testing::ValuesIn(Forms));

// Spells both sentences out in full, where ReadingTest builds them from the readings. Under two
// levels >, AND and < are taken left to right: @qty > 10, then AND @price, and that result is
// compared with 5.
TEST(Refusal, TheTrapReadsAsTheConventionsShowIt) {
  TZEvaluator evaluator;
  evaluator.SetText("@qty > 10 AND @price < 5");
  EXPECT_EQ(ReadsOtherwiseMessage(evaluator), "\"@qty > 10 AND @price < 5\" reads as ((@qty > 10) AND @price) < 5");
  EXPECT_EQ(ReadsOtherwiseHint(evaluator), "for (@qty > 10) AND (@price < 5) write those brackets");
  // the text as written, blanks and all
  evaluator.SetText("@qty>10  AND\n@price<5");
  EXPECT_EQ(ReadsOtherwiseMessage(evaluator), "\"@qty>10  AND\n@price<5\" reads as ((@qty > 10) AND @price) < 5");
}

// Where the standard reading fails or stops short of the two-level one, its
// bracketed text would drop part of what the user wrote.
TEST(Refusal, NoneWhereTheStandardReadingCoversOtherText) {
  // The first text raises under the standard precedence, at the 2. In the other two the + comes
  // after a finished IN list or IS NULL, which cannot become part of a sum there, so the standard
  // reading ends before it: "@a = NULL", with + 1 left over.
  for (const char* text : {"@a IN (1 2 3)", "@a IN (1) + @b", "@a IS NULL + 1"}) {
    TZEvaluator evaluator;
    evaluator.SetText(text);
    EXPECT_EQ(ReadsOtherwiseMessage(evaluator), "") << text;
    EXPECT_EQ(ReadsOtherwiseHint(evaluator), "") << text;
  }
}

TEST(Refusal, NothingToCompareWithoutATree) {
  TZEvaluator evaluator;
  // Without a tree the answer is the same empty string as for a text that needs no refusal, and
  // nothing raises, so a caller need not look for a tree first.
  EXPECT_EQ(ReadsOtherwiseMessage(evaluator), "");
  EXPECT_EQ(ReadsOtherwiseHint(evaluator), "");
  EXPECT_EQ(evaluator.GetBracketedText(), "");
  EXPECT_EQ(evaluator.BracketedTextWith(pcStandard), "");
  EXPECT_EQ(evaluator.BracketedTextWith(pcTwoLevel), "");
}

TEST(Precedence, SettingItParsesTheTextAgain) {
  TZEvaluator evaluator;
  // The default that the other tests rely on when they set no precedence.
  EXPECT_EQ(evaluator.GetPrecedence(), pcTwoLevel);
  evaluator.SetPrecedence(pcStandard);  // no text: nothing to parse
  EXPECT_EQ(evaluator.GetExprTree(), nullptr);
  evaluator.SetText("@a + @b = @c");
  EXPECT_EQ(evaluator.GetBracketedText(), "(@a + @b) = @c");
  // Reads the evaluator's text under a precedence other than its own.
  EXPECT_EQ(evaluator.BracketedTextWith(pcTwoLevel), "@a + (@b = @c)");
  EXPECT_EQ(evaluator.BracketedTextWith(pcStandard), "(@a + @b) = @c");
  evaluator.SetPrecedence(pcTwoLevel);
  EXPECT_EQ(evaluator.GetPrecedence(), pcTwoLevel);
  EXPECT_EQ(evaluator.GetBracketedText(), "@a + (@b = @c)");
  // The text stays as typed; parsing again does not replace it with its bracketed form.
  EXPECT_EQ(evaluator.GetText(), "@a + @b = @c");

  // a text that only one precedence reads: the other raises and leaves no tree
  evaluator.SetText("@a IN (1 2)");
  // Where the other reading fails, this returns an empty string, while setting that precedence, as
  // on the next line, raises the error.
  EXPECT_EQ(evaluator.BracketedTextWith(pcStandard), "");
  ExpectRaises([&] { evaluator.SetPrecedence(pcStandard); }, "Syntax error. , expected but 2 found.");
  // The new precedence stays in force although its parse raised; it is not put back.
  EXPECT_EQ(evaluator.GetPrecedence(), pcStandard);
  EXPECT_EQ(evaluator.GetExprTree(), nullptr);
  // The text outlives the failed parse, so it can still be read under the other precedence with no
  // tree present. Setting that precedence brings the tree back.
  EXPECT_EQ(evaluator.BracketedTextWith(pcTwoLevel), "@a IN (1)");
  evaluator.SetPrecedence(pcTwoLevel);
  EXPECT_EQ(evaluator.GetBracketedText(), "@a IN (1)");
}

// A saved tree keeps no precedence: it loads as saved, and setting the
// precedence parses its text again.
TEST(Precedence, SavedTreesLoadAsSaved) {
  TZEvaluator standard;
  standard.SetPrecedence(pcStandard);
  standard.SetText("@a + @b = @c");
  TMemoryStream stream;
  standard.SaveToStream(stream);
  // Saving leaves the position at the end of the stream; loading has to start from the beginning.
  stream.SetPosition(0);
  TZEvaluator loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.GetBracketedText(), "(@a + @b) = @c");
  // The loaded evaluator stands at two-level, the default, with a tree built under the standard
  // precedence. Asked for its own precedence it writes that tree and does not parse the text, so
  // the standard reading comes back.
  EXPECT_EQ(loaded.BracketedTextWith(pcTwoLevel), "(@a + @b) = @c");  // the tree at hand
  loaded.SetPrecedence(pcStandard);
  EXPECT_EQ(loaded.GetBracketedText(), "(@a + @b) = @c");
  // This parse replaces the saved tree, and the two-level reading appears for the first time.
  loaded.SetPrecedence(pcTwoLevel);
  EXPECT_EQ(loaded.GetBracketedText(), "@a + (@b = @c)");
}

TEST(Precedence, ValuesFollowTheReading) {
  TZEvaluator evaluator;
  evaluator.SetOnGetParam([](const std::string& AName, Variant& AValue) {
    AValue = VarFromReal(AName == "qty" ? 1 : 1);
  });
  evaluator.SetText("@qty > 1 AND @price < 2");
  evaluator.Evaluate();
  EXPECT_TRUE(evaluator.GetResult().GetValue().BoolValue());  // ((1 > 1) AND 1) < 2
  evaluator.SetPrecedence(pcStandard);
  // The changed precedence built a new tree, so the expression is evaluated again before its
  // result is read.
  evaluator.Evaluate();
  // With both variables 1 the standard reading is (1 > 1) AND (1 < 2), false AND true, the
  // opposite of the value above.
  EXPECT_FALSE(evaluator.GetResult().GetValue().BoolValue());
}

TEST(Precedence, ChangingItWhileEvaluatingRaises) {
  TZEvaluator evaluator;
  // Runs inside Evaluate, while the tree is being walked; parsing again at this point would
  // replace that tree under the walk.
  evaluator.SetOnGetParam([&](const std::string&, Variant& AValue) {
    ExpectRaises([&] { evaluator.SetPrecedence(pcStandard); }, _sChangedWhileEvaluating);
    // ExpectRaises has taken the exception, so the handler still supplies a value and the
    // evaluation runs to its end.
    AValue = VarFromInt(1);
  });
  evaluator.SetText("@a + 1");
  evaluator.Evaluate();
  // Refused before anything changed, unlike a failed parse, which leaves the new precedence set.
  EXPECT_EQ(evaluator.GetPrecedence(), pcTwoLevel);
}

// The tokens the grammar reads these forms from.
TEST(Tokens, AliasesQuotedNamesAndTheUnusedSymbols) {
  TZParser parser;
  parser.SetText("@\"a b\" != 1 == @'x\"' ! && || !=");
  std::vector<std::pair<TTokenType, std::string>> tokens;
  while (!parser.Eof()) {
    parser.NextToken();
    tokens.emplace_back(parser.TokenType(), parser.Token());
  }
  // Quoted names lose their quotes but keep the @, and one kind of quote may hold the other: @'x"'
  // becomes @x". The aliases keep their own spelling as tokens. && comes as two symbols, one for
  // each character.
  const std::vector<std::pair<TTokenType, std::string>> expected = {
      {tkVariable, "@a b"}, {tkOperator, "!="}, {tkNumber, "1"}, {tkOperator, "=="}, {tkVariable, "@x\""},
      {tkSymbol, "!"},      {tkSymbol, "&"},    {tkSymbol, "&"}, {tkSymbol, "|"},    {tkSymbol, "|"},
      {tkOperator, "!="}};
  EXPECT_EQ(tokens, expected);
  parser.SetText("@\"\"");
  parser.NextToken();
  EXPECT_EQ(parser.TokenType(), tkVariable);
  // An empty quoted name leaves just the @, so the token type is what marks it as a variable.
  EXPECT_EQ(parser.Token(), "@");
  // Both spellings of a comparison become one operator, which is why "@a == 'b'" is written back
  // as "@a = 'b'".
  EXPECT_EQ(StrToOp("=="), opEQ);
  EXPECT_EQ(StrToOp("!="), opDIF);
  EXPECT_EQ(StrToOp("!"), opUnknown);
}

// && || and a lone ! end the text where they stand, for the host to name
// the word to write.
TEST(Tokens, CSymbolsAreUnusedText) {
  const struct {
    const char* Text;
    // Counted from 1, the first character left unread: in "@a && @b" the first & is the fourth. 0
    // means the whole text was used, and 1, as for "!@a", that none of it was.
    int32_t Position;
  } cases[] = {{"@a && @b", 4}, {"@a || @b", 4}, {"!@a", 1}, {"@a ! = 1", 4}, {"@a != 1", 0}};
  for (const auto& c : cases)
    for (const TPrecedence precedence : {pcTwoLevel, pcStandard}) {
      TZEvaluator evaluator;
      evaluator.SetPrecedence(precedence);
      evaluator.SetText(c.Text);
      EXPECT_EQ(evaluator.GetUnusedPosition(), c.Position) << c.Text;
    }
}

// Any double written as the language's digits reads back with its bits,
// whatever the decimal separator.
TEST(BracketedText, NumbersReadBackToTheSameDouble) {
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(22);
  // Beside everyday fractions these hold the edges of the type: the smallest subnormal, the
  // smallest normal and the largest double. 9007199254740993 is 2^53 + 1, which no double holds;
  // the literal rounds to 9007199254740992.
  std::vector<double> values = {0.1, 1.0 / 3, 1e300, 123456789.125, 5e-324, 2.2250738585072014e-308,
                                1.7976931348623157e308, 9007199254740993.0, 0.000123};
  for (int i = 0; i < 300; ++i) {
    uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can also form infinities and NaNs, which have no digits. The sign is dropped so
    // that each text is made of digits alone.
    if (std::isfinite(value)) values.push_back(std::fabs(value));
  }
  // The separator is shared by the whole process, so it is kept here and put back at the end;
  // otherwise later tests would run with a comma.
  const char separator = GetDecimalSeparator();
  for (const char decimal : {'.', ','}) {
    SetDecimalSeparator(decimal);
    for (const double value : values) {
      // Fixed notation gets long: the largest double has 309 digits, and 5e-324 takes 326
      // characters, "0." and 324 decimals.
      char digits[400];
      // Without a precision to_chars writes enough digits to give the same double back, and with a
      // point whatever the separator is. It adds no terminating zero, hence the string built from
      // digits to end.
      const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed).ptr;
      TZEvaluator evaluator;
      evaluator.SetText(std::string(digits, end) + " * 1");  // a text that holds the value
      TZEvaluator again;
      again.SetText(evaluator.GetBracketedText());
      // Multiplying by 1 is exact, so the result still has the bits of the number that was read.
      again.Evaluate();
      const double back = again.GetResult().GetValue().DoubleValue();
      // Compares bits, since == would take 0 and -0 for equal.
      EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << evaluator.GetBracketedText();
    }
  }
  SetDecimalSeparator(separator);
}

// The writer keeps its own stack: a deep tree writes out.
TEST(BracketedText, DeepTreesWriteOut) {
  std::string text;
  // A writer calling itself once for each NOT would need 200000 nested calls here, enough to
  // exhaust a usual call stack.
  for (int i = 0; i < 200000; ++i) text += "NOT ";
  text += "@a";
  TZEvaluator evaluator;
  evaluator.SetText(text);
  std::string expected;
  // Starts at 1 because the innermost NOT stands before a bare variable and takes no brackets.
  // Three NOTs would give "NOT (NOT (NOT @a))": two opening brackets, two closing.
  for (int i = 1; i < 200000; ++i) expected += "NOT (";
  EXPECT_EQ(evaluator.GetBracketedText(), expected + "NOT @a" + std::string(199999, ')'));
}

// What no parse gives, from a loaded tree: written as well as it can be.
TEST(BracketedText, LoadedConstantsOfOtherKinds) {
  TZExprNode root;
  root.SetExprType(etOperator);
  // An operator node carries its operator as an integer value.
  root.SetValue(VarFromInt(opPLUS));
  auto integer = std::make_unique<TZExprNode>();
  integer->SetExprType(etConstant);
  integer->SetValue(VarFromInt(-7));
  auto currency = std::make_unique<TZExprNode>();
  currency->SetExprType(etConstant);
  // Currency counts in ten-thousandths, so 15000 is the 1.5 expected below.
  currency->SetValue(VarFromCurr(Currency::FromScaled(15000)));
  // The root takes ownership of the nodes, and the order of adding is the order of the operands:
  // -7 on the left, 1.5 on the right.
  root.GetArgs().Add(std::move(integer));
  root.GetArgs().Add(std::move(currency));
  TMemoryStream stream;
  // Deliberately not the text of this tree: the bracketed text has to come from the loaded nodes,
  // not from parsing.
  const std::string text = "x ";
  // What follows is laid out by hand as LoadFromStream reads it: one byte, the length of the text
  // in four bytes, its characters without a terminator, then the tree.
  const uint8_t tag = 0;
  stream.Write(&tag, 1);
  const int32_t size = static_cast<int32_t>(text.size());
  stream.Write(&size, 4);
  stream.Write(text.data(), size);
  root.SaveToStream(stream);
  stream.SetPosition(0);
  TZEvaluator evaluator;
  evaluator.LoadFromStream(stream);
  EXPECT_EQ(evaluator.GetBracketedText(), "-7 + 1.5");
}

}  // namespace
}  // namespace Ev
