// What a host learns before evaluating: where the use of the text ended,
// and the problems evaluation would meet whatever the values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expect_raises.h"
#include "saved_tree.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// Positions count characters from 1, and 0 stands for a text used to its end. In "1 2" the grammar
// is done after the 1 at position 1, so the leftover 2 is reported at 3. In "@x > 1E3" the number
// ends before the E, which gives 7.
TEST(UnusedPosition, WhereTheGrammarStopped) {
  struct TRow {
    const char* Text;
    int32_t Position;
  };
  const std::vector<TRow> rows = {
      {"", 0},
      {"   ", 0},
      {"1 + 2", 0},
      {"TRIM(@s) = 'a'", 0},
      {"@a IN (1, 2)", 0},
      {"@a BETWEEN 1 AND 5", 0},
      {"(1 + 2)", 0},
      {"-", 0},  // a sign is used even as the last token
      {"@a BETWEEN 1 AND", 0},  // and so is the AND of a BETWEEN
      {"1 2", 3},
      {"1 + 2 3", 7},
      {"@x > 1E3", 7},
      {"'O'Brien' LIKE 'O%'", 4},
      {"2 ^ 3", 3},
      {"1 +", 3},  // the last token never acts as an operator
      {"1, 2", 2},
      {"1 := 2", 3},
      {"(1) 2", 5},
      {"TRIM(@s) x", 10},
      {"1\n2", 3},
      {"  ,", 3},
      // comments are used text, unless text follows them
      {"1 // note", 0},
      {"1 /* a */ {b} // c", 0},
      {"1 /* one */ + 2", 3},
      {"1 /* c */ 'open", 3},
      {"1 /* c */ {open", 3},
  };
  for (const TRow& row : rows) {
    TZEvaluator E;
    // Leftover text does not make SetText raise: every row here parses, and the position is the
    // only sign that part of the text was ignored.
    E.SetText(row.Text);
    EXPECT_EQ(E.GetUnusedPosition(), row.Position) << row.Text;
  }
}

// The parser has to look past the comment to learn whether text follows it. The cursor then stands
// on the + at 11, while the unused part is reported from 3, where the comment begins.
TEST(UnusedPosition, LookingPastCommentsLeavesTheCursor) {
  TZEvaluator E;
  E.SetText("1 /* a */ + 2");
  EXPECT_EQ(E.GetCursor(), 11);
  EXPECT_EQ(E.GetUnusedPosition(), 3);
}

TEST(UnusedPosition, ZeroAfterALoadAndAfterAFailedParse) {
  TZEvaluator E;
  E.SetText("1 2");
  // These two asserts prove the position was not zero before the reload, so the zero expected
  // after it has to come from the load.
  ASSERT_EQ(E.GetUnusedPosition(), 3);
  E.SetText("(1) 2");
  ASSERT_EQ(E.GetUnusedPosition(), 5);
  SaveAndReload(E);
  EXPECT_EQ(E.GetUnusedPosition(), 0);
  // The closing bracket is missed at the 2, position 4. A parse that raises must not leave that
  // place behind as the unused position.
  EXPECT_THROW(E.SetText("(1 2"), Exception);
  EXPECT_EQ(E.GetUnusedPosition(), 0);
}

// A sign may stand before a variable, bracket, call or another operator's right operand. With a =
// 3 and b = 4, "@a - -@b" is 3 - (-4) = 7. "'5' -1" must still subtract although the minus touches
// the 1, and "-@a = -3" shows that the sign binds tighter than the comparison.
TEST(PrefixSigns, Evaluate) {
  struct TRow {
    const char* Text;
    const char* Result;
  };
  const std::vector<TRow> rows = {
      {"-@a", "-3"}, {"+@a", "3"}, {"-(2*3)", "-6"}, {"@a - -@b", "7"}, {"-@a * -@b", "12"},
      {"'5' - 1", "4"}, {"'5' -1", "4"}, {"-LENGTH('ab')", "-2"}, {"-@a = -3", "TRUE"},
  };
  for (const TRow& row : rows) {
    TZEvaluator E;
    // Every name other than "a" gets 4, and values go in as reals, yet whole results are expected
    // to print without decimals.
    E.SetOnGetParam([](const std::string& AName, Variant& AValue) { AValue = VarFromReal(AName == "a" ? 3 : 4); });
    E.SetText(row.Text);
    E.Evaluate();
    EXPECT_EQ(E.GetResult().AsString(), row.Result) << row.Text;
  }
}

// A name is listed at its first occurrence and not again, so "@b * @a + @b" gives b, a. Case makes
// a different name, operands inside calls, IN lists and BETWEEN bounds count, and a name inside a
// comment does not.
TEST(VariableNames, DistinctInTextOrderAsWritten) {
  using TNames = std::vector<std::string>;
  struct TRow {
    const char* Text;
    TNames Names;
  };
  const std::vector<TRow> rows = {
      {"", {}},
      {"1 + 2", {}},
      {"@b * @a + @b", {"b", "a"}},
      {"@x = @X", {"x", "X"}},
      {"LEFT(@s, @n) IN (@t, @s)", {"s", "n", "t"}},
      {"@v BETWEEN LENGTH(@lo) AND -@hi", {"v", "lo", "hi"}},
      {"NOT @a // @b", {"a"}},
  };
  for (const TRow& row : rows) {
    TZEvaluator E;
    E.SetText(row.Text);
    EXPECT_EQ(E.GetVariableNames(), row.Names) << row.Text;
  }
  // The names have to survive a save and reload, so a host can also ask a loaded tree which
  // variables it needs.
  TZEvaluator E;
  E.SetText("@p + @q");
  SaveAndReload(E);
  EXPECT_EQ(E.GetVariableNames(), (TNames{"p", "q"}));
}

// One text with the exact message expected. Check raises at the first problem it meets, so a text
// with two problems also fixes the order in which nodes are visited.
struct TCheckCase {
  const char* Text;
  const char* Message;  // "" when Check passes
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// TCheckCase. Without it a failing case would be printed as raw bytes instead of its text.
void PrintTo(const TCheckCase& ACase, std::ostream* AOut) { *AOut << ACase.Text; }

class CheckCases : public testing::TestWithParam<TCheckCase> {};

// Check asks no variable, and evaluating never raises what Check let pass.
TEST_P(CheckCases, RaisesTheFirstProblem) {
  const TCheckCase& c = GetParam();
  TZEvaluator E;
  int asked = 0;
  E.SetOnGetParam([&asked](const std::string&, Variant&) { ++asked; });
  // Outside the expected raise on purpose: each text, even "(1 *)", must parse, so the problem is
  // left in the tree for Check to find. An exception here fails the test.
  E.SetText(c.Text);
  if (*c.Message) ExpectRaises([&] { E.Check(); }, c.Message);
  else EXPECT_NO_THROW(E.Check());
  // The handler only counts its calls. Any call would mean that Check needed a value, which a host
  // may not have yet.
  EXPECT_EQ(asked, 0);
}

// "1 +" passes because a trailing operator is left as unused text, while a lone "-" is used as a
// sign and lacks its operand. "LEFT(TRIM())" names LEFT since a node is checked before its
// children. SUBSTRING is reported under the name SUBSTR. Tests are named by index, so a case
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Check, CheckCases,
    testing::Values(
        TCheckCase{"1 + 2", ""}, TCheckCase{"1 +", ""}, TCheckCase{"@a IN ()", ""},
        TCheckCase{"@a + LENGTH(@b) > 2 AND NOT @c", ""},
        TCheckCase{"", "Missing expression or expression tree."},
        TCheckCase{"NOT", "Missing expression or expression tree."},
        // operators short of operands
        TCheckCase{"* 2", "Missing operand for *."}, TCheckCase{"-", "Missing operand for -."},
        TCheckCase{"(@a AND)", "Missing operand for AND."}, TCheckCase{"(NOT)", "Missing operand for NOT."},
        TCheckCase{"@a BETWEEN 1 AND", "Missing operand for BETWEEN."},
        TCheckCase{"1 + (2 =)", "Missing operand for =."}, TCheckCase{"(1 =>)", "Missing operand for =>."},
        // a node before its children, children in order
        TCheckCase{"TRIM() + (1 *)", "Invalid argument number for function TRIM."},
        TCheckCase{"(1 *) + TRIM()", "Missing operand for *."},
        TCheckCase{"LEFT(TRIM())", "Invalid argument number for function LEFT."},
        // argument counts of each family
        TCheckCase{"TRIM(1, 2)", "Invalid argument number for function TRIM."},
        TCheckCase{"LENGTH()", "Invalid argument number for function LENGTH."},
        TCheckCase{"UPPER('a', 'b')", "Invalid argument number for function UPPER."},
        TCheckCase{"CHAR()", "Invalid argument number for function CHAR."},
        TCheckCase{"HEXTOINT()", "Invalid argument number for function HEXTOINT."},
        TCheckCase{"SIGN(1, 2)", "Invalid argument number for function SIGN."},
        TCheckCase{"LEFT('a')", "Invalid argument number for function LEFT."},
        TCheckCase{"CHARINDEX('a')", "Invalid argument number for function CHARINDEX."},
        TCheckCase{"REPLICATE('a')", "Invalid argument number for function REPLICATE."},
        TCheckCase{"ROUND(1)", "Invalid argument number for function ROUND."},
        TCheckCase{"INSERTSTR(1, 'a')", "Invalid argument number for function INSERTSTR."},
        TCheckCase{"STUFF('a', 1, 1)", "Invalid argument number for function STUFF."},
        TCheckCase{"STR()", "Invalid argument number for function STR."},
        TCheckCase{"STR(1, 2, 3, 4)", "Invalid argument number for function STR."},
        TCheckCase{"STR(1) + STR(1, 2, 0)", ""},
        TCheckCase{"SUBSTR('a')", "Invalid argument number for function SUBSTR."},
        TCheckCase{"SUBSTRING('a', 1, 1, 1)", "Invalid argument number for function SUBSTR."},
        TCheckCase{"SUBSTRING('a', 1) + SUBSTR('a', 1, 1)", ""},
        TCheckCase{"LOCATE('a')", "Invalid argument number for function LOCATE."},
        TCheckCase{"LOCATE('a', 'b', 1)", ""},
        TCheckCase{"STRING()", "Invalid argument number for function STRING."},
        TCheckCase{"STRING(1, 2, 3)", ""}),
    [](const testing::TestParamInfo<TCheckCase>& AInfo) { return "Case" + std::to_string(AInfo.index); });

// A call with the wrong count raises the same message at evaluation.
TEST(Check, AgreesWithEvaluation) {
  for (const char* text : {"TRIM()", "LEFT('a')", "STUFF('a', 1, 1)", "STR()", "SUBSTRING('a')",
                           "LOCATE('a')", "STRING()", "ROUND(1, 2, 3)"}) {
    TZEvaluator E;
    E.SetText(text);
    // Both start empty, so two calls that raise nothing would compare equal; the check that the
    // first is not empty rules that out.
    std::string checked, evaluated;
    try { E.Check(); } catch (const Exception& X) { checked = X.Message(); }
    try { E.Evaluate(); } catch (const Exception& X) { evaluated = X.Message(); }
    EXPECT_FALSE(checked.empty()) << text;
    EXPECT_EQ(checked, evaluated) << text;
  }
}

// The sum nests to the left, one level for each +, and the faulty (2*) is the right operand of the
// topmost one. With children visited in order, Check goes through some 100000 levels before it
// gets there, which would exhaust the stack if each level were a recursive call.
TEST(Check, DeepTreeCostsNoStack) {
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  TZEvaluator E;
  E.SetText(sum + "+(2*)");
  ExpectRaises([&] { E.Check(); }, "Missing operand for *.");
}

}  // namespace
}  // namespace Ev
