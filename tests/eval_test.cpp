/*
 * Runs expressions through the evaluator and checks the value together with its kind, the exact
 * error, and the names the variable handler was asked for. The Recording fixture ties this
 * together: its handler answers from FValues and appends to FAsked, while Run takes a text through
 * parsing, an optional save and reload, evaluation and the result. Rows in tables feed the two
 * parameterized tests, which run each row on the parsed tree and then on a reloaded one. Trees
 * built by hand skip the text and go straight to Calculate. The last tests nest trees until the
 * stack guard must stop them.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "expect_raises.h"
#include "sanitized.h"
#include "saved_tree.h"
#include "system_support.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// An evaluator whose handler answers from a table and records what it asked.
class Recording : public ::testing::Test {
protected:
  Recording() {
    FEvaluator.SetOnGetParam([this](const std::string& AName, Variant& AValue) {
      FAsked.push_back(AName);
      auto found = FValues.find(AName);
      // A name missing from the table leaves AValue as it was handed over, which the evaluator
      // reports as an unanswered variable. A name stored with Null does count as an answer.
      if (found != FValues.end()) AValue = found->second;
    });
  }

  // With AReload the parsed tree is saved and loaded back before it runs.
  Variant Run(const std::string& AText, bool AReload = false) {
    // FAsked is not cleared here, so a test that calls Run twice and checks the names must clear
    // it in between.
    FEvaluator.SetText(AText);
    if (AReload) SaveAndReload(FEvaluator);
    FEvaluator.Evaluate();
    return FEvaluator.GetResult().GetValue();
  }

  TZEvaluator FEvaluator;
  std::map<std::string, Variant> FValues;
  // Names in the order of the calls, repeats included.
  std::vector<std::string> FAsked;
};

using Names = std::vector<std::string>;

::testing::AssertionResult SameVariant(const Variant& AActual, const Variant& AExpected) {
  // The kinds are compared first, so an Integer 3 does not pass for a Double 3. The short circuit
  // also keeps VarCmp away from mixed kinds, where comparing a text with a number can raise
  // instead of giving an answer.
  if (VarType(AActual) == VarType(AExpected) && VarCmp(AActual, AExpected) == vrEqual)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got kind " << VarType(AActual) << " '" << VarToStr(AActual) << "', expected kind "
         << VarType(AExpected) << " '" << VarToStr(AExpected) << "'";
}

// --- Rows: a text, and the value and kind it gives or the error it raises.

struct EvalCase {
  // Becomes the last part of the gtest name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* Name;
  std::string Text;
  Variant Expected;                          // when ErrorType is null
  // Decides which check a row gets: null compares Expected, anything else expects an error of this
  // type with Message. The pointer stays valid because type_info objects live as long as the
  // program.
  const std::type_info* ErrorType = nullptr;
  std::string Message;
};

// gtest would otherwise print the raw bytes, padding included.
void PrintTo(const EvalCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

EvalCase Gives(const char* AName, std::string AText, Variant AExpected) {
  return {AName, std::move(AText), std::move(AExpected), nullptr, {}};
}
EvalCase Fails(const char* AName, std::string AText, const std::type_info& AType, std::string AMessage) {
  return {AName, std::move(AText), Variant(), &AType, std::move(AMessage)};
}

// Defined above the tables that copy them, as variables of one source file are initialized from
// top to bottom.
const Variant True = VarFromBool(true);
const Variant False = VarFromBool(false);

// Number literals evaluate to Double, hence VarFromReal throughout. BETWEEN rejects a value below
// the lower bound first, then one not within the upper: 3 is not less than NULL, so a NULL lower
// bound lets it through, while a NULL upper bound gives FALSE. "* 2" parses into a multiplication
// with a single child, so the error about index 1 comes up only when the missing second operand is
// fetched.
std::vector<EvalCase> EvalCases() {
  return {
    Gives("Add", "1 + 2", VarFromReal(3)),
    Gives("Subtract", "7 - 10", VarFromReal(-3)),
    Gives("Multiply", "3 * 4", VarFromReal(12)),
    Gives("Divide", "1 / 4", VarFromReal(0.25)),
    Gives("LeftToRight", "10 - 4 - 3", VarFromReal(3)),
    Gives("Priority", "2 + 3 * 4", VarFromReal(14)),
    Gives("Brackets", "(2 + 3) * 4", VarFromReal(20)),
    Gives("Concatenate", "'ab' + \"cd\"", VarFromLStr("abcd")),
    Gives("StringConstant", "'x'", VarFromLStr("x")),
    Gives("Greater", "2 > 1", True),
    Gives("NotGreater", "1 > 1", False),
    Gives("Less", "1 < 2", True),
    Gives("Equal", "2 = 2", True),
    Gives("NotEqual", "2 <> 2", False),
    Gives("GreaterOrEqual", "2 >= 2", True),
    Gives("LessOrEqual", "3 <= 2", False),
    Gives("ArrowGreaterOrEqual", "2 => 1", True),
    Gives("ArrowGreaterOrEqualFails", "1 => 2", False),
    Gives("ArrowLessOrEqual", "2 =< 2", True),
    Gives("ArrowLessOrEqualFails", "3 =< 2", False),
    Gives("StringsCompare", "'abc' < 'abd'", True),
    Gives("And", "TRUE AND FALSE", False),
    Gives("Or", "FALSE OR TRUE", True),
    Gives("Xor", "TRUE XOR TRUE", False),
    Gives("Not", "NOT FALSE", True),
    Gives("NotNot", "NOT NOT TRUE", True),
    Gives("WordConstants", "NULL", Null),
    Gives("NullEqualsNull", "NULL = NULL", True),
    Gives("NullIsNotOne", "NULL = 1", False),
    Gives("NullNotLess", "NULL < 1", False),
    Gives("NullDiffers", "NULL <> 1", True),
    Gives("NullPlus", "NULL + 1", Null),
    Gives("NullAndFalse", "NULL AND FALSE", False),
    Gives("NullAndTrue", "NULL AND TRUE", Null),
    Gives("InFound", "2 IN (1, 2, 3)", True),
    Gives("InMissing", "5 IN (1, 2)", False),
    Gives("InNull", "NULL IN (1, NULL)", True),
    Gives("InStrings", "'b' IN ('a', 'b')", True),
    Gives("Like", "'abc' LIKE 'a%'", True),
    Gives("LikeFails", "'abc' LIKE 'ab'", False),
    Gives("LikeNumberAsText", "12 LIKE '1_'", True),
    Gives("BetweenUpper", "5 BETWEEN 1 AND 5", True),
    Gives("BetweenLower", "1 BETWEEN 1 AND 5", True),
    Gives("BetweenBelow", "0 BETWEEN 1 AND 5", False),
    Gives("BetweenAbove", "6 BETWEEN 1 AND 5", False),
    Gives("BetweenReversedBounds", "3 BETWEEN 5 AND 1", False),
    Gives("BetweenNullValue", "NULL BETWEEN 1 AND 5", False),
    Gives("BetweenNullLow", "3 BETWEEN NULL AND 5", True),  // not below NULL
    Gives("BetweenNullHigh", "3 BETWEEN 1 AND NULL", False),
    Gives("BetweenStrings", "'b' BETWEEN 'a' AND 'c'", True),
    // The upper bound is never compared once the lower one fails.
    Gives("BetweenBelowSkipsHigh", "0 BETWEEN 1 AND 'x'", False),
    Fails("BetweenComparesHigh", "3 BETWEEN 1 AND 'x'", typeid(EVariantError),
          "Could not convert variant of type (String) into type (Double)"),
    Fails("ShortNode", "* 2", typeid(EListError), "List index out of bounds (1)"),
    Fails("LikeNullValue", "NULL LIKE 'a'", typeid(EVariantError),
          "Could not convert variant of type (Null) into type (String)"),
    Fails("LikeNullMask", "'a' LIKE NULL", typeid(EVariantError),
          "Could not convert variant of type (Null) into type (String)"),
    Fails("LikeIndexError", "'abc' LIKE '%_'", typeid(ERangeError), "Range check error"),
    Fails("TextTimesNumber", "'x' * 2", typeid(EVariantError),
          "Could not convert variant of type (String) into type (Double)"),
    Fails("DivideByZero", "1 / 0", typeid(EZeroDivide), "Division by zero"),
  };
}

class EvalTable : public Recording, public ::testing::WithParamInterface<EvalCase> {};

TEST_P(EvalTable, Evaluates) {
  const EvalCase& c = GetParam();
  for (bool reload : {false, true}) {
    if (c.ErrorType) {
      // Parsing, reloading and evaluating all happen inside the lambda, so an error from any of
      // these steps counts.
      EXPECT_TRUE(Raises([&] { Run(c.Text, reload); }, *c.ErrorType, c.Message)) << reload;
    } else {
      EXPECT_TRUE(SameVariant(Run(c.Text, reload), c.Expected)) << reload;
    }
  }
  // No row of this table has a variable, so a single request from either pass would be wrong.
  EXPECT_TRUE(FAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(Operators, EvalTable, ::testing::ValuesIn(EvalCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- Variables: when the handler is asked, and what it may answer.

struct OrderCase {
  const char* Name;
  std::string Text;
  std::map<std::string, Variant> Values;
  // The full sequence expected from one run, not just the set of names.
  Names Asked;
  Variant Expected;
};

void PrintTo(const OrderCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

// Pins down the order of evaluation, which handlers can observe. AND and OR ask for both sides
// even when the first settles the result, whereas IN asks for its value once and then for list
// items up to the first match: with a=1, b=0 and c=1 it stops at c and never asks for d. LIKE
// starts with the mask and BETWEEN with the upper bound. In the last row 3 * 2 gives 6, 11 > 10
// counts as -1, and the sum is 5.
std::vector<OrderCase> OrderCases() {
  return {
    {"BothSidesOfAnd", "@a AND @b", {{"a", False}, {"b", True}}, {"a", "b"}, False},
    {"BothSidesOfOr", "@a OR @b", {{"a", True}, {"b", False}}, {"a", "b"}, True},
    {"LeftToRight", "@a * @b - @c",
     {{"a", VarFromReal(2)}, {"b", VarFromReal(3)}, {"c", VarFromReal(1)}},
     {"a", "b", "c"}, VarFromReal(5)},
    {"EveryOccurrence", "@a + @a", {{"a", VarFromInt(2)}}, {"a", "a"}, VarFromInt(4)},
    {"MaskFirst", "@v LIKE @p", {{"v", VarFromLStr("ab")}, {"p", VarFromLStr("a_")}},
     {"p", "v"}, True},
    {"UpperBoundFirst", "@v BETWEEN 1 AND @hi", {{"v", VarFromInt(2)}, {"hi", VarFromInt(3)}},
     {"hi", "v"}, True},
    {"InStopsAtMatch", "2 IN (1, 2, @x)", {}, {}, True},
    {"InAsksUntilMatch", "@a IN (@b, @c, @d)",
     {{"a", VarFromInt(1)}, {"b", VarFromInt(0)}, {"c", VarFromInt(1)}, {"d", VarFromInt(1)}},
     {"a", "b", "c"}, True},
    {"InAsksAll", "@a IN (@b, @c)",
     {{"a", VarFromInt(1)}, {"b", VarFromInt(0)}, {"c", VarFromInt(2)}},
     {"a", "b", "c"}, False},
    {"NameAsWritten", "@Price * 2", {{"Price", VarFromReal(6)}}, {"Price"}, VarFromReal(12)},
    {"NullIsAnAnswer", "@n", {{"n", Null}}, {"n"}, Null},
    // opPLUS(opMULT(a, 2), opGT(b, 10)): TRUE counts -1.
    {"ArithmeticAndComparison", "@a * 2 + @b > 10",
     {{"a", VarFromReal(3)}, {"b", VarFromReal(11)}}, {"a", "b"}, VarFromReal(5)},
  };
}

class HandlerOrder : public Recording, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(HandlerOrder, AsksInOrder) {
  const OrderCase& c = GetParam();
  FValues = c.Values;
  for (bool reload : {false, true}) {
    // The handler only appends, so without this the second pass would also hold the names of the
    // first.
    FAsked.clear();
    EXPECT_TRUE(SameVariant(Run(c.Text, reload), c.Expected)) << reload;
    EXPECT_EQ(FAsked, c.Asked) << reload;
  }
}

INSTANTIATE_TEST_SUITE_P(Variables, HandlerOrder, ::testing::ValuesIn(OrderCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Recording, UnansweredVariableNamesItself) {
  EXPECT_TRUE(Raises([&] { Run("1 + @Price"); }, typeid(Exception),
                     "No value for variable Price was given."));
  // The name is recorded although the run fails: the handler is asked first, and the error follows
  // from the Empty it leaves behind.
  EXPECT_EQ(FAsked, Names{"Price"});
}

// Every call starts from Empty, whatever the handler gave before.
TEST_F(Recording, HandlerIsHandedEmpty) {
  std::vector<TVarType> seen;
  // Replaces the fixture's handler for this test, so FValues and FAsked play no part. Each request
  // is answered with 1, and three of them add up to 3.
  FEvaluator.SetOnGetParam([&](const std::string&, Variant& AValue) {
    seen.push_back(VarType(AValue));
    AValue = VarFromInt(1);
  });
  EXPECT_TRUE(SameVariant(Run("@a + @a + @b"), VarFromInt(3)));
  EXPECT_EQ(seen, (std::vector<TVarType>{varEmpty, varEmpty, varEmpty}));
}

TEST_F(Recording, ConversionOfMaskFailsBeforeValueIsAsked) {
  // v has a usable answer, so its absence from FAsked shows that the Null mask stopped the run
  // before the value was reached.
  FValues = {{"m", Null}, {"v", VarFromLStr("a")}};
  EXPECT_TRUE(Raises([&] { Run("@v LIKE @m"); }, typeid(EVariantError),
                     "Could not convert variant of type (Null) into type (String)"));
  EXPECT_EQ(FAsked, Names{"m"});
}

TEST_F(Recording, FailedEvaluateKeepsResult) {
  FValues = {{"a", VarFromReal(5)}};
  Run("@a + 1");
  // The parsed tree stays in place; only the answer disappears, so the same expression now fails
  // and the earlier 5 + 1 = 6 must survive.
  FValues.clear();
  EXPECT_TRUE(Raises([&] { FEvaluator.Evaluate(); }, typeid(Exception),
                     "No value for variable a was given."));
  EXPECT_TRUE(SameVariant(FEvaluator.GetResult().GetValue(), VarFromReal(6)));
  // Here the text is replaced as well, and the old result still stands after the failure.
  EXPECT_THROW(Run("1 / 0"), EZeroDivide);
  EXPECT_TRUE(SameVariant(FEvaluator.GetResult().GetValue(), VarFromReal(6)));
}

TEST(Evaluate, WithoutHandler) {
  TZEvaluator evaluator;
  evaluator.SetText("1 + 2");
  evaluator.Evaluate();  // no variable, no handler needed
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 3);
  evaluator.SetText("1 + @a");
  EXPECT_TRUE(Raises([&] { evaluator.Evaluate(); }, typeid(Exception),
                     "When using variables OnGetParam should beimplemented to give the value for them."));
  // Still the 3 from the first expression, as the failed run stores nothing.
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 3);
}

TEST(Evaluate, WithoutTree) {
  TZEvaluator evaluator;
  EXPECT_TRUE(Raises([&] { evaluator.Evaluate(); }, typeid(Exception),
                     "Missing expression or expression tree."));
  evaluator.SetText("1 + 2");
  evaluator.Evaluate();
  // An empty text drops the tree but not the last result, which is checked below.
  evaluator.SetText("");
  EXPECT_TRUE(Raises([&] { evaluator.Evaluate(); }, typeid(Exception),
                     "Missing expression or expression tree."));
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 3);
}

// --- Hand-built trees: shapes the grammar does not make, as a loaded tree may hold.

std::unique_ptr<TZExprNode> Leaf(TExprType AType, const Variant& AValue) {
  auto node = std::make_unique<TZExprNode>();
  node->SetExprType(AType);
  node->SetValue(AValue);
  return node;
}

// Builds an operator node whose children keep the order of the arguments. The node takes ownership
// of them, so callers pass temporaries or use std::move. With no children the fold does nothing,
// which gives the operand-less nodes some tests need. Taking the code as a Variant allows it to be
// stored as another kind than Integer.
template <class... TKids>
std::unique_ptr<TZExprNode> Op(const Variant& ACode, TKids... AKids) {
  auto node = Leaf(etOperator, ACode);
  (node->GetArgs().Add(std::move(AKids)), ...);
  return node;
}
template <class... TKids>
std::unique_ptr<TZExprNode> Op(int32_t ACode, TKids... AKids) {
  return Op(VarFromInt(ACode), std::move(AKids)...);
}

std::unique_ptr<TZExprNode> Var(const char* AName) { return Leaf(etVariable, VarFromPStr(AName)); }
std::unique_ptr<TZExprNode> Num(double AValue) { return Leaf(etConstant, VarFromReal(AValue)); }

class HandBuilt : public Recording {
protected:
  HandBuilt() { FValues = {{"a", VarFromInt(1)}, {"b", VarFromInt(2)}, {"c", VarFromInt(3)}}; }
  // Works on the given node alone, so no text has to be set first.
  Variant Calc(const TZExprNode& ANode) { return FEvaluator.Calculate(ANode); }
};

// Operator codes without a meaning and node types without a meaning both give Null. FAsked is
// never cleared between the calls, so the single check at the end proves that none of them visited
// a child.
TEST_F(HandBuilt, NullWithoutComputingChildren) {
  EXPECT_TRUE(SameVariant(Calc(*Op(opUnknown, Var("a"), Var("b"))), Null));
  EXPECT_TRUE(SameVariant(Calc(*Op(99, Var("a"))), Null));
  EXPECT_TRUE(SameVariant(Calc(*Op(-1, Var("a"))), Null));
  auto unknown = Leaf(etUnknown, VarFromInt(1));
  unknown->GetArgs().Add(Var("a"));
  EXPECT_TRUE(SameVariant(Calc(*unknown), Null));
  EXPECT_TRUE(SameVariant(Calc(*Leaf(static_cast<TExprType>(42), VarFromInt(1))), Null));
  EXPECT_TRUE(FAsked.empty());
}

TEST_F(HandBuilt, BetweenAsksUpperLowerValue) {
  // The children are value, lower bound and upper bound, so this asks whether 2 lies between 1 and
  // 3.
  EXPECT_TRUE(SameVariant(Calc(*Op(opBETWEEN, Var("b"), Var("a"), Var("c"))), True));
  EXPECT_EQ(FAsked, (Names{"c", "a", "b"}));
}

TEST_F(HandBuilt, EmptyInListGivesNull) {
  // A value with no list items gives Null, not FALSE, though the value itself is still computed.
  EXPECT_TRUE(SameVariant(Calc(*Op(opIN, Var("a"))), Null));
  EXPECT_EQ(FAsked, Names{"a"});
}

TEST_F(HandBuilt, MissingChildRaisesListIndexError) {
  struct Case { const char* Name; std::unique_ptr<TZExprNode> Node; const char* Message; Names Asked; };
  // A plain array, because the rows own their nodes and a vector's initializer list would have to
  // copy them. The index in each message shows which child is fetched first: plus and the
  // comparison compute child 0 before missing child 1, so a is asked, while LIKE and BETWEEN start
  // at their last child and fail before asking anything.
  Case cases[] = {
    {"NotWithoutOperand", Op(opNOT), "List index out of bounds (0)", {}},
    {"InWithoutOperand", Op(opIN), "List index out of bounds (0)", {}},
    {"PlusWithOne", Op(opPLUS, Var("a")), "List index out of bounds (1)", {"a"}},
    {"CompareWithOne", Op(opGT, Var("a")), "List index out of bounds (1)", {"a"}},
    {"LikeWithOne", Op(opLIKE, Var("a")), "List index out of bounds (1)", {}},
    {"BetweenWithTwo", Op(opBETWEEN, Var("a"), Var("b")), "List index out of bounds (2)", {}},
  };
  for (Case& c : cases) {
    FAsked.clear();
    EXPECT_TRUE(Raises([&] { Calc(*c.Node); }, typeid(EListError), c.Message)) << c.Name;
    EXPECT_EQ(FAsked, c.Asked) << c.Name;
  }
}

TEST_F(HandBuilt, LoadedValuesOfOtherKinds) {
  // An operator code held as a Double, a variable name held as a number.
  EXPECT_TRUE(SameVariant(Calc(*Op(VarFromReal(opPLUS), Num(1), Num(2))), VarFromReal(3)));
  // The number 7 is turned into the text "7" to serve as the variable's name, hence this key.
  FValues["7"] = VarFromInt(7);
  EXPECT_TRUE(SameVariant(Calc(*Leaf(etVariable, VarFromInt(7))), VarFromInt(7)));
  EXPECT_EQ(FAsked, Names{"7"});
}

// Evaluates one tree twice and then looks at its leaves, so an evaluation that wrote results back
// into the nodes would show up.
TEST_F(HandBuilt, TreeIsUnchanged) {
  auto tree = Op(opPLUS, Var("a"), Num(2));
  Calc(*tree);
  EXPECT_TRUE(SameVariant(Calc(*tree), VarFromReal(3)));
  EXPECT_TRUE(SameVariant(tree->GetArgs().GetItem(0).GetValue(), VarFromPStr("a")));
  EXPECT_TRUE(SameVariant(tree->GetArgs().GetItem(1).GetValue(), VarFromReal(2)));
}

// --- Depth.

// NOT(NOT(...(TRUE))) with ADepth operators.
std::unique_ptr<TZExprNode> NotChain(int ADepth) {
  auto node = Leaf(etWordConstant, True);
  // Wraps from the inside out in a loop, so building needs no stack however deep the chain gets.
  // An even ADepth gives TRUE, an odd one FALSE.
  for (int i = 0; i < ADepth; ++i) node = Op(opNOT, std::move(node));
  return node;
}

const char* const TooDeep = "Expression too deeply nested.";

TEST(Depth, TenThousandLevelsEvaluate) {
  TZEvaluator evaluator;
  std::string text;
  // 10,000 times "1+" and a final 1 make 10,001 ones, which is the sum expected below.
  for (int i = 0; i < 10000; ++i) text += "1+";
  text += "1";
  evaluator.SetText(text);
  auto chain = NotChain(10000);
  if (AddressSanitized) {
    // Larger frames: the guard may stop early, but cleanly.
    try {
      evaluator.Evaluate();
      evaluator.Calculate(*chain);
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), TooDeep);
    }
    // Only the message is checked in this build, and if the first evaluation stops early the
    // second is not tried.
    return;
  }
  evaluator.Evaluate();
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 10001);
  EXPECT_TRUE(SameVariant(evaluator.Calculate(*chain), True));
}

TEST(Depth, DeeperThanTheStackRaisesCleanly) {
  // Built, and later freed, on the calling thread, so the small stack has to carry nothing but
  // Calculate.
  auto chain = NotChain(10000);
  TZEvaluator evaluator;
  std::string message;
  ASSERT_TRUE(TestSystem::RunOnStack(256 * 1024, [&] {
    try {
      evaluator.Calculate(*chain);
    } catch (const Exception& e) {
      // The prefix makes a subclass of Exception fail the comparison below. If nothing is raised,
      // message stays empty and fails it too.
      message = std::string(typeid(e) == typeid(Exception) ? "" : "subclass: ") + e.what();
    }
  }));
  EXPECT_EQ(message, TooDeep);
}

TEST(Depth, DeeperThanTheMainStackRaisesCleanly) {
  const std::size_t stack = TestSystem::MainStackSize();
  // The chain grows with the stack, so this bound also caps the number of nodes: 64 MiB gives
  // 4,194,304 levels.
  if (stack == 0 || stack > 64u * 1024 * 1024) GTEST_SKIP() << "main stack without a usable limit";
  // No level fits in 16 bytes of stack.
  auto chain = NotChain(static_cast<int>(stack / 16));
  TZEvaluator evaluator;
  EXPECT_TRUE(Raises([&] { evaluator.Calculate(*chain); }, typeid(Exception), TooDeep));
}

}  // namespace
}  // namespace Ev
