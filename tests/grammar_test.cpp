// The grammar: texts in, trees (or the exact error) out.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "expect_raises.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// Compact form of a tree: operators and functions by their enumerator with
// their children, variables by name, strings quoted, numbers in their text
// form, word constants as NULL, TRUE, FALSE.
std::string Show(const TZExprNode& ANode) {
  // Leaves return at once; only operators and functions go on to the loop that adds their
  // children. Expected texts in the tables below are written in this form, so a change here
  // changes what they all mean.
  const Variant& Value = ANode.GetValue();
  std::string Head;
  switch (ANode.GetExprType()) {
    // Numbers appear bare and strings in quotes, which keeps the number 5 and the string '5' apart
    // in expected trees.
    case etConstant: return VarToStr(Value);
    case etVariable: return Value.StrValue();
    case etString: return "'" + Value.StrValue() + "'";
    // A value that is neither Null nor Boolean gives ?word, a form that no expected tree contains,
    // so such a node fails its test instead of passing for a valid one.
    case etWordConstant:
      if (VarIsNull(Value)) return "NULL";
      if (VarType(Value) == varBoolean) return Value.BoolValue() ? "TRUE" : "FALSE";
      return "?word";
    // The value of an operator or function node is its ordinal and serves directly as the index
    // into the name table.
    case etOperator: Head = OperatorIdent[static_cast<std::size_t>(Value.IntValue())]; break;
    case etFunction: Head = FunctionIdent[static_cast<std::size_t>(Value.IntValue())]; break;
    default: return "?";
  }
  Head += "(";
  // Children are listed in stored order, and one that is missing leaves no gap: opPLUS(3) has a
  // single child, without saying which side was absent.
  for (int32_t i = 0; i < ANode.GetArgs().Count(); ++i)
    Head += (i ? ", " : "") + Show(ANode.GetArgs().GetItem(i));
  return Head + ")";
}

// The tree of a text, "none" when it gives no tree, or "error: <message>"
// for a system error (exactly Ev::Exception, never a subclass).
std::string Parse(TZEvaluator& AEvaluator, const std::string& AText) {
  try {
    AEvaluator.SetText(AText);
  } catch (const Exception& E) {
    // An error of a derived class gets a different prefix, so it can't match an expected text that
    // begins with "error: ", even when the message is the same.
    return (typeid(E) == typeid(Exception) ? "error: " : "platform error: ") + E.Message();
  }
  // The tree stays owned by the evaluator and is turned into text right here, so callers of Parse
  // hold no pointer that a later SetText could free.
  const TZExprNode* Tree = AEvaluator.GetExprTree();
  return Tree ? Show(*Tree) : "none";
}

struct TCase {
  // Used as the test's name, so it has to be unique within its group and made of letters and
  // digits, as googletest demands.
  const char* Name;
  const char* Text;
  // A tree in the form Show writes, "none", or "error: " and the message. The start of this text
  // also decides which checks GivesTree makes.
  const char* Expected;
};

// Makes failure reports name the expression. The default printing would show the struct's bytes,
// which here are just three pointers.
void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Text; }

class GrammarTest : public testing::TestWithParam<TCase> {};

TEST_P(GrammarTest, GivesTree) {
  const TCase& Case = GetParam();
  TZEvaluator Evaluator;
  EXPECT_EQ(Parse(Evaluator, Case.Text), Case.Expected) << Case.Text;
  // A search from the back limited to position 0 asks whether the text begins with the prefix. For
  // such rows the failed parse must leave no tree but keep the new text, so a caller can still see
  // what was refused.
  if (std::string(Case.Expected).rfind("error: ", 0) == 0) {
    EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
    EXPECT_EQ(Evaluator.GetText(), Case.Text);
  }
  // Rows that end in "none" or an error have nothing to save, so the stream checks are for real
  // trees only.
  if (!Evaluator.GetExprTree()) return;
  // Every tree saves, loads back alike, and saves again to the same bytes.
  TMemoryStream First;
  Evaluator.SaveToStream(First);
  // Saving leaves the position at the end of the written data, so loading would find nothing to
  // read without this.
  First.SetPosition(0);
  TZEvaluator Loaded;
  Loaded.LoadFromStream(First);
  ASSERT_NE(Loaded.GetExprTree(), nullptr);
  EXPECT_EQ(Show(*Loaded.GetExprTree()), Case.Expected);
  TMemoryStream Second;
  Loaded.SaveToStream(Second);
  // Stricter than comparing the shown trees: Show leaves out details such as the kind of a number
  // or digits beyond its text form, while the bytes have to agree in everything that is saved.
  EXPECT_EQ(Second.GetData(), First.GetData());
}

std::string CaseName(const testing::TestParamInfo<TCase>& AInfo) { return AInfo.param.Name; }

// The rows are taken as variable arguments because the preprocessor does not treat braces as
// grouping: each comma inside TCase{...} splits an argument, and __VA_ARGS__ puts the pieces
// together again. Group becomes the first part of the test names, so it must differ between uses.
#define TARVEX_CASES(Group, ...) \
  INSTANTIATE_TEST_SUITE_P(Group, GrammarTest, testing::ValuesIn(std::vector<TCase>{__VA_ARGS__}), CaseName)

// There are two levels: plus and minus bind loosely, and all other binary operators share one
// tighter level, grouped from the left. So 1 + 2 = 3 adds 1 to the comparison of 2 and 3, and @a =
// 1 AND @b = 2 becomes ((a = 1) AND b) = 2 unless brackets say otherwise. NOT takes just the next
// operand. A minus straight after an operator belongs to the number, as in 2*-3, while after a
// number it subtracts, as in 3-1.
TARVEX_CASES(Shapes,
  TCase{"MultBeforePlus", "2 * 3 + 4 * 5", "opPLUS(opMULT(2, 3), opMULT(4, 5))"},
  TCase{"MinusGroupsLeft", "10 - 4 - 3", "opMINUS(opMINUS(10, 4), 3)"},
  TCase{"PlusAndMinusMix", "1 - 2 + 3 * 4 - 5", "opMINUS(opPLUS(opMINUS(1, 2), opMULT(3, 4)), 5)"},
  TCase{"EqualBindsTighterThanPlus", "1 + 2 = 3", "opPLUS(1, opEQ(2, 3))"},
  TCase{"HighOperatorsGroupLeft", "@a = 1 AND @b = 2", "opEQ(opAND(opEQ(a, 1), b), 2)"},
  TCase{"BracketsGroup", "(@a = 1) AND (@b = 2)", "opAND(opEQ(a, 1), opEQ(b, 2))"},
  TCase{"NestedBrackets", "((1 + 2)) * 3", "opMULT(opPLUS(1, 2), 3)"},
  TCase{"NotTakesOneOperand", "NOT @a AND @b", "opAND(opNOT(a), b)"},
  TCase{"NotAfterPlus", "1 + NOT @a", "opPLUS(1, opNOT(a))"},
  TCase{"InList", "@a IN (1, 2, 3)", "opIN(a, 1, 2, 3)"},
  TCase{"InThenPlus", "@a IN (1) + 2", "opPLUS(opIN(a, 1), 2)"},
  TCase{"BetweenThenOr", "@a BETWEEN 1 AND 5 OR @b", "opOR(opBETWEEN(a, 1, 5), b)"},
  TCase{"Like", "@a LIKE 'x%'", "opLIKE(a, 'x%')"},
  TCase{"EveryBinaryHighOperator",
        "1 AND 2 OR 3 XOR 4 = 5 > 6 < 7 >= 8 <= 9 <> 10 / 11 * 12 LIKE 13",
        "opLIKE(opMULT(opDIV(opDIF(opLTEQ(opGTEQ(opLT(opGT(opEQ(opXOR(opOR(opAND("
        "1, 2), 3), 4), 5), 6), 7), 8), 9), 10), 11), 12), 13)"},
  TCase{"OperatorWordsAnyCase", "@a and @b Or @c", "opOR(opAND(a, b), c)"},
  TCase{"SignedNumberAfterOperator", "2*-3", "opMULT(2, -3)"},
  TCase{"MinusAfterNumberIsOperator", "3-1", "opMINUS(3, 1)"});

// A sign before an operand that is no number: "-x" is 0 - x, "+x" is x.
TARVEX_CASES(Signs,
  TCase{"MinusVariable", "-@a", "opMINUS(0, a)"},
  TCase{"PlusVariable", "+@a", "a"},
  TCase{"MinusBracket", "-(2*3)", "opMINUS(0, opMULT(2, 3))"},
  TCase{"MinusCall", "-LENGTH(@s) + 1", "opPLUS(opMINUS(0, fuLength(s)), 1)"},
  TCase{"MinusAfterMinus", "@a - -@b", "opMINUS(a, opMINUS(0, b))"},
  TCase{"PlusAfterPlus", "@a + +@b", "opPLUS(a, b)"},
  TCase{"SignBindsTightest", "-@a * 2", "opMULT(opMINUS(0, a), 2)"},
  TCase{"SignAfterHighOperator", "2 * -@a", "opMULT(2, opMINUS(0, a))"},
  TCase{"SignAfterNot", "NOT -@a", "opNOT(opMINUS(0, a))"},
  TCase{"SignsRepeat", "- - @a", "opMINUS(0, opMINUS(0, a))"},
  TCase{"SignRunSplits", "+-@a", "opMINUS(0, a)"},
  TCase{"SignInArguments", "LEFT(@s, -@n)", "fuLeft(s, opMINUS(0, n))"},
  TCase{"SignAsUpperBound", "@a BETWEEN 1 AND -@b", "opBETWEEN(a, 1, opMINUS(0, b))"},
  TCase{"MinusAlone", "-", "opMINUS(0)"},
  TCase{"PlusAlone", "+", "none"},
  TCase{"MinusBeforeClose", "(-)", "opMINUS(0)"},
  TCase{"NumberKeepsItsSign", "-2", "-2"},
  TCase{"MinusAfterString", "'5' - 1", "opMINUS('5', 1)"},
  TCase{"MinusAfterStringUnspaced", "'a' -1", "opMINUS('a', 1)"},
  TCase{"PlusAfterString", "'a'+2", "opPLUS('a', 2)"});

// The parse stops at the first token no pending loop accepts.
TARVEX_CASES(Stops,
  TCase{"EmptyText", "", "none"},
  TCase{"SecondOperandIgnored", "1 2", "1"},
  TCase{"RestAfterGapIgnored", "1 + 2 3", "opPLUS(1, 2)"},
  TCase{"CommaEnds", "1, 2", "1"},
  TCase{"SpecialOperatorEnds", "1 := 2", "1"},
  TCase{"CommentInOperatorPositionEnds", "1 /* one */ + 2", "1"},
  TCase{"CommentAfterLastOperand", "1 + 2 // note", "opPLUS(1, 2)"},
  TCase{"CommentWhereOperandExpected", "/* c */ 1", "none"},
  TCase{"LastTokenNeverAnOperator", "@a IN", "a"});

// A missing operand adds no child and raises nothing.
TARVEX_CASES(MissingOperands,
  TCase{"TrailingPlus", "1 +", "1"},
  TCase{"LoneAsterisk", "*", "none"},
  TCase{"AsteriskThenNumber", "* 2", "opMULT(2)"},
  TCase{"OperatorAfterOperator", "1 * / 2", "opDIV(opMULT(1), 2)"},
  TCase{"OperatorStartsTerm", "1 + * 2", "opPLUS(1, opMULT(2))"},
  TCase{"EmptyBrackets", "()", "none"},
  TCase{"CommentAsRightOperand", "1 * {c} 2", "opMULT(1)"});

// The opening bracket is looked for in the characters, not in the tokens: blanks are skipped, but
// a tab, a comment or a quote is reported as the character found. Each element is one operand, and
// whatever token follows it is taken as the separator without a test. So (1 2 3) loses the 2,
// which sits in the separator's place, and in (1 + 2, 3) the plus separates, giving three
// elements. A sign belongs to its element, as in -@b.
TARVEX_CASES(In,
  TCase{"NeedsBracket", "@a IN 1", "error: Syntax error. ( expected but 1 found."},
  TCase{"CommentBeforeBracket", "@a IN /* c */ (1)", "error: Syntax error. ( expected but / found."},
  TCase{"QuotedBracket", "@a IN '('", "error: Syntax error. ( expected but ' found."},
  TCase{"OnlyBlanksPassedOver", "@a IN\t(1)", "error: Syntax error. ( expected but \t found."},
  TCase{"SemicolonSeparator", "@a IN (1; 2)", "opIN(a, 1, 2)"},
  TCase{"SeparatorUntested", "@a IN (1 2 3)", "opIN(a, 1, 3)"},
  TCase{"ElementsAreSingleOperands", "@a IN (1 + 2, 3)", "opIN(a, 1, 2, 3)"},
  TCase{"Empty", "@a IN ()", "opIN(a)"},
  TCase{"Strings", "@a IN ('x', 'y')", "opIN(a, 'x', 'y')"},
  TCase{"VariableFirst", "@a IN (@b, 2)", "opIN(a, b, 2)"},
  TCase{"WordConstants", "@a IN (NULL, true)", "opIN(a, NULL, TRUE)"},
  TCase{"Calls", "@a IN (TRIM(@b), LENGTH(@c))", "opIN(a, fuTrim(b), fuLength(c))"},
  TCase{"SignedElements", "@a IN (1, -@b, +@c)", "opIN(a, 1, opMINUS(0, b), c)"},
  TCase{"SignedFirstElement", "@a IN (-(@b), 2)", "opIN(a, opMINUS(0, b), 2)"},
  TCase{"SignedNumbersStayNumbers", "@a IN (-1, 2)", "opIN(a, -1, 2)"},
  TCase{"Unclosed", "@a IN (1, 2", "error: Missing close bracket."},
  TCase{"UndeclaredElement", "@a IN (1, foo)", "error: Undeclared identifier: foo."});

// The lower bound is tested by its first character after blanks: a letter, a digit or a quote may
// start it, while @, a sign, $, a bracket or a tab is refused. It is a single operand, so in 1 + 1
// AND 3 the plus stands where AND is expected. The upper bound has no such test and may be a
// variable, a bracket, a signed operand or a NOT. When it is missing, the node has two children
// and no error is raised.
TARVEX_CASES(Between,
  TCase{"VariableLowerBound", "@a BETWEEN @b AND 5",
        "error: Syntax error. Symbol or digit expected but @ found."},
  TCase{"SignedLowerBound", "@a BETWEEN -1 AND 5",
        "error: Syntax error. Symbol or digit expected but - found."},
  TCase{"HexLowerBound", "@a BETWEEN $1 AND 5",
        "error: Syntax error. Symbol or digit expected but $ found."},
  TCase{"BracketLowerBound", "@a BETWEEN (1) AND 5",
        "error: Syntax error. Symbol or digit expected but ( found."},
  TCase{"TabBeforeLowerBound", "@a BETWEEN\t1 AND 5",
        "error: Syntax error. Symbol or digit expected but \t found."},
  TCase{"ExpressionLowerBound", "@a BETWEEN 1 + 1 AND 3",
        "error: Syntax error. AND expected but + found."},
  TCase{"OtherWordForAnd", "@a BETWEEN 1 or 5", "error: Syntax error. AND expected but or found."},
  TCase{"AndAnyCase", "@a BETWEEN 1 and 5", "opBETWEEN(a, 1, 5)"},
  TCase{"StringAndWordBounds", "@a BETWEEN 'a' AND null", "opBETWEEN(a, 'a', NULL)"},
  TCase{"CallLowerBound", "@a BETWEEN LENGTH(@s) AND 3", "opBETWEEN(a, fuLength(s), 3)"},
  TCase{"BracketUpperBound", "@a BETWEEN 1 AND (@b + 1)", "opBETWEEN(a, 1, opPLUS(b, 1))"},
  TCase{"MissingUpperBound", "@a BETWEEN 1 AND", "opBETWEEN(a, 1)"});

// Word constants and function names match in any case, while variables and the words in error
// messages keep their spelling. The number 1e3 stops after the 1, so e3 is what is found where a
// comma belongs. If the stray operand is the last thing in the text, the unclosed bracket is
// reported instead of the comma. The number of arguments is not tested here: TRIM(1, 2, 3) gives a
// tree, and the count error comes when that tree is evaluated.
TARVEX_CASES(Operands,
  TCase{"WordNull", "null", "NULL"},
  TCase{"WordTrue", "True", "TRUE"},
  TCase{"WordFalse", "FALSE", "FALSE"},
  TCase{"UndeclaredWord", "foo", "error: Undeclared identifier: foo."},
  TCase{"UndeclaredWordAsWritten", "1 + Foo_1", "error: Undeclared identifier: Foo_1."},
  TCase{"Variable", "@foo", "foo"},
  TCase{"VariableKeepsCase", "@Foo = 1", "opEQ(Foo, 1)"},
  TCase{"String", "'abc'", "'abc'"},
  TCase{"DoubleQuotedString", "\"it's\"", "'it's'"},
  TCase{"Hex", "$FF", "255"},
  TCase{"CallOneArgument", "UPPER(@s)", "fuUpper(s)"},
  TCase{"CallNoArgument", "UPPER()", "fuUpper()"},
  TCase{"CallExpressionArguments", "SUBSTR(@s, 2, 1 + 1)", "fuSubStr(s, 2, opPLUS(1, 1))"},
  TCase{"CallSemicolonSeparator", "LEFT(@s; 2)", "fuLeft(s, 2)"},
  // an operand where a separator belongs: the argument before it stopped short
  TCase{"CallExponentIsNoNumber", "ROUND(1e3, 0)", "error: Syntax error. , expected but e3 found."},
  TCase{"CallMissingComma", "LEFT(@s 2)", "error: Syntax error. , expected but 2 found."},
  TCase{"CallStringAfterArgument", "LEFT(@s + 'a' 'b', 1)", "error: Syntax error. , expected but b found."},
  TCase{"CallVariableAfterArgument", "TRIM(@a @b)", "error: Syntax error. , expected but @b found."},
  TCase{"CallCallAfterArgument", "TRIM(@a TRIM(@b))", "error: Syntax error. , expected but TRIM found."},
  TCase{"CallWordConstantAfterArgument", "LEFT(@s NULL)", "error: Syntax error. , expected but NULL found."},
  TCase{"CallOperandAfterArgumentLast", "LEFT(@s 2", "error: Missing close bracket."},
  TCase{"CallArgumentCountUntested", "TRIM(1, 2, 3)", "fuTrim(1, 2, 3)"},
  TCase{"CallNameAnyCase", "trim(@s)", "fuTrim(s)"},
  TCase{"CallsNested", "LOWER(TRIM(@s)) = 'a'", "opEQ(fuLower(fuTrim(s)), 'a')"},
  TCase{"CallNameAlone", "TRIM", "error: Syntax error. ( expected but TRIM found."},
  TCase{"CallWithoutBracket", "TRIM @s", "error: Syntax error. ( expected but @s found."},
  TCase{"CallUnclosed", "TRIM(@s", "error: Missing close bracket."},
  TCase{"BracketWithSecondOperand", "(1 2)", "error: Missing close bracket."});

// Bracket balance is checked after the grammar, over the brackets read; a
// quoted bracket is a string, never a bracket.
TARVEX_CASES(Brackets,
  TCase{"MissingClose", "(1+2", "error: Missing close bracket."},
  TCase{"MissingOpen", "1+2)", "error: Missing open bracket."},
  TCase{"ExtraClose", "(1))", "error: Missing open bracket."},
  TCase{"QuotedCloseBracket", "(1 ')' + 2)", "error: Missing close bracket."},
  TCase{"QuotedOpenBracketAfterCall", "TRIM '('", "error: Syntax error. ( expected but ( found."},
  TCase{"QuotedBracketBetweenArguments", "TRIM(1 ')' 2)", "error: Syntax error. , expected but ) found."},
  TCase{"LoneOpen", "(", "error: Missing close bracket."},
  TCase{"OpenAfterPlus", "1 + (", "error: Missing close bracket."},
  TCase{"OpenInCall", "TRIM((", "error: Missing close bracket."},
  TCase{"OpenAfterIn", "@a IN (", "error: Missing close bracket."});

// "=>", "=<", "UKN" and NOT after an operand.
TARVEX_CASES(Mended,
  TCase{"IGTEQIsBinary", "1 => 2", "opIGTEQ(1, 2)"},
  TCase{"ILTEQIsBinary", "@a =< 2 + 1", "opPLUS(opILTEQ(a, 2), 1)"},
  TCase{"UknAsOperator", "1 UKN 2", "error: Undeclared identifier: UKN."},
  TCase{"UknAsWritten", "ukn 1", "error: Undeclared identifier: ukn."},
  TCase{"UknLastIsNoOperator", "1 ukn", "1"},
  TCase{"NotAfterAnd", "@a AND NOT @b", "opAND(a, opNOT(b))"},
  TCase{"NotNot", "NOT NOT @a", "opNOT(opNOT(a))"},
  TCase{"NotNotAfterEqual", "@a = NOT NOT @b", "opEQ(a, opNOT(opNOT(b)))"},
  TCase{"NotChainGoesOn", "@a AND NOT @b OR @c", "opOR(opAND(a, opNOT(b)), c)"},
  TCase{"NotAsUpperBound", "@a BETWEEN 1 AND NOT @b", "opBETWEEN(a, 1, opNOT(b))"},
  TCase{"NotAfterMissingOperand", "* NOT 2", "opMULT(opNOT(2))"},
  TCase{"NotInArguments", "TRIM(NOT @a, @b AND NOT @c)", "fuTrim(opNOT(a), opAND(b, opNOT(c)))"},
  TCase{"NotAfterOperand", "@a NOT @b", "error: Syntax error. Operator expected but NOT found."},
  TCase{"NotAfterTermAsWritten", "@a AND @b Not @c",
        "error: Syntax error. Operator expected but Not found."},
  TCase{"NotAfterBracket", "(@a) NOT @b", "error: Syntax error. Operator expected but NOT found."},
  TCase{"NotAfterNotTerm", "NOT @a NOT @b", "error: Syntax error. Operator expected but NOT found."});

#undef TARVEX_CASES

// Checks what Show can't display: 12 and $FF are both stored as Double, and operators and
// functions carry an Integer ordinal. The table covers the kinds, and the lines after it the
// values themselves.
TEST(GrammarNodes, KindsAndValues) {
  struct TRow {
    const char* Text;
    TExprType Kind;
    TVarType ValueKind;
  };
  const TRow Rows[] = {
    {"null", etWordConstant, varNull},       {"True", etWordConstant, varBoolean},
    {"FALSE", etWordConstant, varBoolean},   {"$FF", etConstant, varDouble},
    {"12", etConstant, varDouble},           {"@foo", etVariable, varString},
    {"'abc'", etString, varString},          {"1 + 2", etOperator, varInteger},
    {"UPPER(@s)", etFunction, varInteger},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TZEvaluator Evaluator;
    Evaluator.SetText(Row.Text);
    const TZExprNode* Tree = Evaluator.GetExprTree();
    // Must be an ASSERT, since the two lines after it read through the pointer.
    ASSERT_NE(Tree, nullptr);
    EXPECT_EQ(Tree->GetExprType(), Row.Kind);
    EXPECT_EQ(VarType(Tree->GetValue()), Row.ValueKind);
  }
  // One evaluator takes all the remaining texts in turn. The tree is fetched anew after each
  // SetText, because the one before has been replaced.
  TZEvaluator Evaluator;
  Evaluator.SetText("True");
  EXPECT_TRUE(Evaluator.GetExprTree()->GetValue().BoolValue());
  Evaluator.SetText("FALSE");
  EXPECT_FALSE(Evaluator.GetExprTree()->GetValue().BoolValue());
  Evaluator.SetText("$FF");
  EXPECT_EQ(Evaluator.GetExprTree()->GetValue().DoubleValue(), 255);
  Evaluator.SetText("@foo");
  EXPECT_EQ(Evaluator.GetExprTree()->GetValue().StrValue(), "foo");
  Evaluator.SetText("1 + 2");
  EXPECT_EQ(Evaluator.GetExprTree()->GetValue().IntValue(), opPLUS);
  Evaluator.SetText("UPPER(@s)");
  EXPECT_EQ(Evaluator.GetExprTree()->GetValue().IntValue(), fuUpper);
}

// Factor reads one token first and one after each operand it builds.
TEST(GrammarFactor, TokenConsumption) {
  struct TRow {
    const char* Text;
    // Whether Factor leaves a node behind; for a comma it gives none and raises nothing.
    bool Operand;
    // The token the parser stands on afterwards. For (1 + 2) * 3 the whole bracket counts as one
    // operand, so it is the asterisk; for ", 5" the comma is still current, left for the caller to
    // judge.
    const char* Current;
  };
  const TRow Rows[] = {
    {"12 + 3", true, "+"},
    {"TRIM(@s) = 'a'", true, "="},
    {"(1 + 2) * 3", true, "*"},
    {", 5", false, ","},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    TZEvaluator Evaluator;
    // The text goes to the parser and not to the evaluator, whose SetText would parse the whole of
    // it and leave no first token for Factor to read.
    Evaluator.GetParser().SetText(Row.Text);
    std::unique_ptr<TZExprNode> Node;
    // Passing opUnknown says that no operator stands before this operand.
    Evaluator.Factor(Node, opUnknown);
    EXPECT_EQ(Node != nullptr, Row.Operand);
    EXPECT_EQ(Evaluator.GetParser().Token(), Row.Current);
  }
}

TEST(GrammarFactor, GivesNoOperandAtTheEnd) {
  TZEvaluator Evaluator;
  Evaluator.GetParser().SetText("7");
  std::unique_ptr<TZExprNode> Node;
  Evaluator.Factor(Node, opUnknown);
  ASSERT_NE(Node, nullptr);
  // A second, empty holder: had the first one been passed again, its old node could hide that
  // nothing new was built.
  std::unique_ptr<TZExprNode> Again;
  Evaluator.Factor(Again, opUnknown);  // the 7 is not read a second time
  EXPECT_EQ(Again, nullptr);
}

// Any text must end: every grammar loop goes through one of the operations
// counted here, so a loop that stops reading tokens runs into the fuse.
class TFusedEvaluator : public TZEvaluator {
public:
  // Not derived from Exception, so a handler for grammar errors can't take it for one; it passes
  // through SetText to the test, where it has a handler of its own.
  struct EBlown {};
  TFusedEvaluator(long ABudget, TExprType ADeclined) : FBudget(ABudget), FDeclined(ADeclined) {}
  // The overrides are virtual, so the calls the base grammar makes to itself while it recurses
  // come through here too and are counted, not just the outermost one.
  void Expression(std::unique_ptr<TZExprNode>& ANode) override { Burn(); TZEvaluator::Expression(ANode); }
  void Term(std::unique_ptr<TZExprNode>& ANode) override { Burn(); TZEvaluator::Term(ANode); }
  void Factor(std::unique_ptr<TZExprNode>& ANode, TOperator AOperator) override {
    Burn();
    TZEvaluator::Factor(ANode, AOperator);
  }
  TPriority Priority(TOperator AOperator) override { Burn(); return TZEvaluator::Priority(AOperator); }
  std::unique_ptr<TZExprNode> CreateExprNode(TExprType AType, const Variant& AValue) override {
    Burn();
    // Returns no node for the chosen kind, which drives the grammar through its paths for a
    // missing node. The call has been counted by then, so a loop that keeps asking for a declined
    // node still uses up the budget.
    return AType == FDeclined ? nullptr : TZEvaluator::CreateExprNode(AType, AValue);
  }

private:
  void Burn() {
    // A budget of N lets N operations through and throws on the next: with 1, the first call
    // brings it to 0 and the second to -1.
    if (--FBudget < 0) throw EBlown{};
  }
  long FBudget;
  TExprType FDeclined;  // etUnknown: decline nothing
};

// No node holds more children than its kind takes.
void ExpectSoundShape(const TZExprNode& ARoot, const std::string& AText) {
  // Walks the tree with its own list instead of recursion, so its depth costs no call stack. The
  // visiting order doesn't matter, as each node is judged alone.
  std::vector<const TZExprNode*> Pending{&ARoot};
  while (!Pending.empty()) {
    const TZExprNode& Node = *Pending.back();
    Pending.pop_back();
    const int32_t Count = Node.GetArgs().Count();
    // Zero is the rule for leaves: constants, strings, variables and word constants may have no
    // children at all.
    int32_t Most = 0;
    if (Node.GetExprType() == etFunction) {
      Most = Count;
    } else if (Node.GetExprType() == etOperator) {
      const TOperator Op = static_cast<TOperator>(Node.GetValue().IntValue());
      ASSERT_NE(Op, opUnknown) << AText;
      // IN takes any number of elements, NOT one operand, BETWEEN three, and the other operators
      // two. These are upper limits only, because a missing operand leaves a node with fewer
      // children and is no error.
      Most = Op == opIN ? Count : Op == opNOT ? 1 : Op == opBETWEEN ? 3 : 2;
    } else {
      ASSERT_NE(Node.GetExprType(), etUnknown) << AText;
    }
    ASSERT_LE(Count, Most) << AText << " gives " << Show(ARoot);
    for (int32_t i = 0; i < Count; ++i) Pending.push_back(&Node.GetArgs()[i]);
  }
}

TEST(GrammarRandom, EveryShortTextEndsSoundly) {
  // Besides whole tokens the list has halves that break off in the middle: lone quotes, comment
  // openings, @ and $ with nothing after them, and brackets hidden in comments and strings, which
  // the bracket balance must not count.
  static const char* const Pieces[] = {
    "(", ")", ",", ";", "NOT", "not", "IN", "BETWEEN", "AND", "and", "OR", "XOR", "UKN", "=>", "=<",
    ">=", "<>", "=", "+", "-", "*", "/", "LIKE", "TRIM", "SUBSTR", "UPPER", "foo", "_x", "null", "True",
    "@a", "@", "'s'", "')'", "\"(\"", "1", "2.5", "$F", "$", "-1", "/*c*/", "{)}", "//c\n", ":=", "::",
    ":", "#", "\t", "'", "/*", "{"};
  // The empty gap lets neighbouring pieces run together into new tokens, such as foo and 1 into
  // foo1, or / and * into the start of a comment. A blank is listed twice and so is picked half of
  // the time.
  static const char* const Gaps[] = {"", " ", " ", "\n"};
  // Three of the six entries are etUnknown, so about half of the rounds use the normal factory and
  // the rest go without operators, calls or constants.
  static const TExprType Declined[] = {etUnknown, etUnknown, etUnknown, etOperator, etFunction, etConstant};
  // The standard fixes the output of mt19937 for a given seed, and Pick uses a plain remainder
  // instead of a library distribution, whose results may differ between libraries. The same texts
  // therefore come up in each run, and a failure can be repeated.
  std::mt19937 Random(20240611);
  const auto Pick = [&Random](const auto& ATable) {
    // The tables arrive by reference with their array type intact, which is what lets sizeof give
    // the number of entries. A pointer passed here would give a wrong length.
    return ATable[Random() % (sizeof(ATable) / sizeof(ATable[0]))];
  };
  for (int Round = 0; Round < 20000; ++Round) {
    std::string Text;
    for (int Count = 1 + static_cast<int>(Random() % 12); Count > 0; --Count) {
      Text += Pick(Pieces);
      Text += Pick(Gaps);
    }
    // The budget grows in step with the text: one character allows 10 * (1 + 2) = 30 operations.
    // The added 2 leaves room for the fixed work a very short text needs. A grammar change that
    // costs more operations for each token may need a larger factor here.
    TFusedEvaluator Evaluator(10 * static_cast<long>(Text.size() + 2), Pick(Declined));
    try {
      Evaluator.SetText(Text);
    } catch (const Exception&) {
      // A refused text is a normal outcome for random input; what has to hold is that no
      // half-built tree remains and that the text is kept.
      ASSERT_EQ(Evaluator.GetExprTree(), nullptr) << Text;
      ASSERT_EQ(Evaluator.GetText(), Text);
      continue;
    } catch (const TFusedEvaluator::EBlown&) {
      FAIL() << "no end in sight: " << Text;
    }
    if (const TZExprNode* Tree = Evaluator.GetExprTree()) ExpectSoundShape(*Tree, Text);
    // An ASSERT inside ExpectSoundShape returns from that function only. Without this check the
    // loop would go on after the first bad tree.
    if (HasFatalFailure()) return;
  }
}

TEST(GrammarCycle, NewComponentHasNoTree) {
  TZEvaluator Evaluator;
  EXPECT_EQ(Evaluator.GetText(), "");
  // The cursor counts from 1, so a component without text stands at the first position and not at
  // 0.
  EXPECT_EQ(Evaluator.GetCursor(), 1);
  EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
}

TEST(GrammarCycle, EmptyTextFreesTheTree) {
  TZEvaluator Evaluator;
  Evaluator.SetText("1+2");
  // Makes sure that there is a tree to free; otherwise the check after the empty text would prove
  // nothing.
  ASSERT_NE(Evaluator.GetExprTree(), nullptr);
  Evaluator.SetText("");
  EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
  ExpectRaises([&] { Evaluator.Evaluate(); }, "Missing expression or expression tree.");
}

TEST(GrammarCycle, SameBadTextRaisesOnce) {
  TZEvaluator Evaluator;
  EXPECT_EQ(Parse(Evaluator, "(1+2"), "error: Missing close bracket.");
  EXPECT_EQ(Parse(Evaluator, "(1+2"), "none");  // the same text: nothing happens
  EXPECT_EQ(Evaluator.GetText(), "(1+2");
  // A different text is parsed again in full, so the earlier failure leaves nothing behind that
  // disturbs it.
  EXPECT_EQ(Parse(Evaluator, "1+2"), "opPLUS(1, 2)");
  EXPECT_EQ(Parse(Evaluator, "1+2)"), "error: Missing open bracket.");
  EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
}

// The old tree goes even though the new text gives none, so a later Evaluate can't run the former
// expression under the new text.
TEST(GrammarCycle, FailedParseFreesTheOldTree) {
  TZEvaluator Evaluator;
  Evaluator.SetText("1+2");
  EXPECT_EQ(Parse(Evaluator, "1 + foo"), "error: Undeclared identifier: foo.");
  EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
}

TEST(GrammarPriority, OnlyPlusAndMinusAreLow) {
  TZEvaluator Evaluator;
  // Goes through all ordinals below OperatorCount, so a new operator is expected to be high unless
  // the condition below is extended for it.
  for (int Op = 0; Op < OperatorCount; ++Op) {
    const TOperator AOp = static_cast<TOperator>(Op);
    EXPECT_EQ(Evaluator.Priority(AOp), AOp == opPLUS || AOp == opMINUS ? prLow : prHigh)
        << OperatorIdent[static_cast<std::size_t>(Op)];
  }
}

TEST(GrammarWordConst, ToVariant) {
  EXPECT_TRUE(VarIsNull(TZEvaluator::WordConstToVar("nUlL")));
  EXPECT_EQ(VarType(TZEvaluator::WordConstToVar("true")), varBoolean);
  EXPECT_TRUE(TZEvaluator::WordConstToVar("true").BoolValue());
  EXPECT_FALSE(TZEvaluator::WordConstToVar("False").BoolValue());
  // Words that are no constants give Empty and not Null, since Null is already the answer for the
  // word null. The match covers the whole word, so a trailing blank or a shortened NUL doesn't
  // count.
  for (const char* Other : {"foo", "", "TRUE ", "NUL"})
    EXPECT_TRUE(VarIsEmpty(TZEvaluator::WordConstToVar(Other))) << Other;
}

TEST(GrammarFactory, BuildsNodes) {
  TZEvaluator Evaluator;
  // For a word constant the factory is given the word as text and stores the value it stands for,
  // a Boolean here. Other kinds, such as the number below, keep the value they are given.
  auto Word = Evaluator.CreateExprNode(etWordConstant, VarFromLStr("tRUE"));
  ASSERT_NE(Word, nullptr);
  EXPECT_EQ(Word->GetExprType(), etWordConstant);
  EXPECT_TRUE(Word->GetValue().BoolValue());
  auto Number = Evaluator.CreateExprNode(etConstant, VarFromReal(2.5));
  ASSERT_NE(Number, nullptr);
  EXPECT_EQ(Number->GetValue().DoubleValue(), 2.5);
  EXPECT_EQ(Number->GetArgs().Count(), 0);
}

TEST(GrammarFactory, SwallowsAFailureAndGivesNone) {
  TZEvaluator Evaluator;
  // a word constant needs its text; Null has none
  EXPECT_EQ(Evaluator.CreateExprNode(etWordConstant, Variant::MakeNull()), nullptr);
}

// A derived factory may decline any node: parsing must still end cleanly.
class TDecliningEvaluator : public TZEvaluator {
public:
  explicit TDecliningEvaluator(TExprType AKind) : FKind(AKind) {}
  std::unique_ptr<TZExprNode> CreateExprNode(TExprType AType, const Variant& AValue) override {
    return AType == FKind ? nullptr : TZEvaluator::CreateExprNode(AType, AValue);
  }

private:
  TExprType FKind;
};

TEST(GrammarFactory, DeclinedNodesEndOrDropCleanly) {
  TDecliningEvaluator NoOperators(etOperator);
  // Without a node for the plus the parse ends there and keeps the operand it already had; the
  // rest of the text is not used.
  EXPECT_EQ(Parse(NoOperators, "1 + 2 * 3"), "1");
  TDecliningEvaluator NoCalls(etFunction);
  // The call's arguments are still read up to the closing bracket, so the parse goes on properly
  // behind it. The call itself then counts as a missing operand, which leaves the plus with the 3
  // alone.
  EXPECT_EQ(Parse(NoCalls, "TRIM(1, 2) + 3"), "opPLUS(3)");
  TDecliningEvaluator NoConstants(etConstant);
  // Both operands are declined, yet the operator is built, with no children. Code that walks a
  // tree therefore can't rely on an operator having its full number of operands.
  EXPECT_EQ(Parse(NoConstants, "1 + 2"), "opPLUS()");
}

}  // namespace
}  // namespace Ev
