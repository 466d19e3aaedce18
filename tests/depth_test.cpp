// Deep input never crashes: parsing and freeing work to a depth of 10,000 on
// a default main-thread stack; beyond what fits, the parse raises a clean
// exception with the tree freed, also on a thread with a small stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "sanitized.h"
#include "system_support.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

constexpr int Deep = 10000;
constexpr int FarTooDeep = 1000000;

std::string Repeat(const std::string& APart, int ACount) {
  std::string Text;
  Text.reserve(APart.size() * static_cast<std::size_t>(ACount));
  for (int i = 0; i < ACount; ++i) Text += APart;
  return Text;
}

// AHead, then APart ACount times, then ATail.
std::string Wrap(const std::string& AHead, const std::string& APart, int ACount,
                 const std::string& ATail = "") {
  std::string Text = AHead;
  Text += Repeat(APart, ACount);
  Text += ATail;
  return Text;
}

std::string Brackets(int ADepth) { return Wrap(Repeat("(", ADepth), "1", 1, Repeat(")", ADepth)); }
std::string Calls(int ADepth) { return Wrap(Repeat("TRIM(", ADepth), "1", 1, Repeat(")", ADepth)); }
std::string RightSum(int ADepth) { return Wrap(Repeat("1+(", ADepth), "1", 1, Repeat(")", ADepth)); }
std::string Sum(int ATerms) { return Wrap("1", "+1", ATerms - 1); }
std::string Nots(int ACount) { return Wrap("", "NOT ", ACount, "@a"); }
std::string Signs(int ACount) { return Wrap("", "- ", ACount, "@a"); }

// Nodes on the path that always follows the last child.
int LastChildDepth(const TZExprNode* ANode) {
  int Depth = 0;
  for (; ANode; ++Depth) {
    const TArgsObjectList& Args = ANode->GetArgs();
    ANode = Args.Count() ? &Args[Args.Count() - 1] : nullptr;
  }
  return Depth;
}

// Nodes on the path that always follows the first child.
int FirstChildDepth(const TZExprNode* ANode) {
  int Depth = 0;
  for (; ANode; ++Depth) ANode = ANode->GetArgs().Count() ? &ANode->GetArgs()[0] : nullptr;
  return Depth;
}

// "" on success, else the message of a system error (exactly Ev::Exception).
std::string TryParse(TZEvaluator& AEvaluator, const std::string& AText) {
  try {
    AEvaluator.SetText(AText);
    return "";
  } catch (const Exception& E) {
    return typeid(E) == typeid(Exception) ? E.Message() : "platform error: " + E.Message();
  }
}

// True when the parse worked; under asan, whose frames are larger, the
// guard may stop it earlier, with the clean exception and no tree.
bool ParsedOrStoppedCleanly(TZEvaluator& AEvaluator, const std::string& AText) {
  const std::string Failure = TryParse(AEvaluator, AText);
  if (AddressSanitized && Failure == _sTooDeeplyNested) {
    EXPECT_EQ(AEvaluator.GetExprTree(), nullptr);
    return false;
  }
  EXPECT_EQ(Failure, "");
  EXPECT_NE(AEvaluator.GetExprTree(), nullptr);
  return Failure.empty();
}

void ExpectTooDeep(TZEvaluator& AEvaluator, const std::string& AText) {
  EXPECT_EQ(TryParse(AEvaluator, AText), _sTooDeeplyNested);
  EXPECT_EQ(AEvaluator.GetExprTree(), nullptr);
  EXPECT_EQ(AEvaluator.GetText(), AText);
}

TEST(DepthMainThread, TenThousandBrackets) {
  TZEvaluator Evaluator;
  if (!ParsedOrStoppedCleanly(Evaluator, Brackets(Deep))) GTEST_SKIP() << "stopped under asan";
  EXPECT_EQ(LastChildDepth(Evaluator.GetExprTree()), 1);  // brackets make no nodes
}

TEST(DepthMainThread, TenThousandNestedCalls) {
  TZEvaluator Evaluator;
  if (!ParsedOrStoppedCleanly(Evaluator, Calls(Deep))) GTEST_SKIP() << "stopped under asan";
  EXPECT_EQ(LastChildDepth(Evaluator.GetExprTree()), Deep + 1);
  Evaluator.SetText("");  // frees the deep tree
  EXPECT_EQ(Evaluator.GetExprTree(), nullptr);
}

TEST(DepthMainThread, TenThousandRightNestedSums) {
  TZEvaluator Evaluator;
  if (!ParsedOrStoppedCleanly(Evaluator, RightSum(Deep))) GTEST_SKIP() << "stopped under asan";
  EXPECT_EQ(LastChildDepth(Evaluator.GetExprTree()), Deep + 1);
}

// Operator chains are read by loops, so their length is bounded by memory
// only; the trees are as deep as the chains are long.
TEST(DepthMainThread, LongChainsParseAndFree) {
  TZEvaluator Evaluator;
  ASSERT_EQ(TryParse(Evaluator, Sum(Deep)), "");
  EXPECT_EQ(FirstChildDepth(Evaluator.GetExprTree()), Deep);
  ASSERT_EQ(TryParse(Evaluator, Sum(200000)), "");
  EXPECT_EQ(FirstChildDepth(Evaluator.GetExprTree()), 200000);
  ASSERT_EQ(TryParse(Evaluator, Nots(200000)), "");
  EXPECT_EQ(LastChildDepth(Evaluator.GetExprTree()), 200001);
  ASSERT_EQ(TryParse(Evaluator, Wrap("1", "*1", 200000 - 1)), "");
  EXPECT_EQ(FirstChildDepth(Evaluator.GetExprTree()), 200000);
}

TEST(DepthMainThread, FarTooDeepRaisesCleanly) {
  TZEvaluator Evaluator;
  ExpectTooDeep(Evaluator, Brackets(FarTooDeep));
  ExpectTooDeep(Evaluator, Calls(FarTooDeep));
  ExpectTooDeep(Evaluator, RightSum(FarTooDeep));
  ExpectTooDeep(Evaluator, Wrap("@a IN (", Calls(FarTooDeep), 1, ")"));
  ExpectTooDeep(Evaluator, Signs(FarTooDeep));
  ASSERT_EQ(TryParse(Evaluator, "1 + 2"), "");  // still usable
  EXPECT_NE(Evaluator.GetExprTree(), nullptr);
}

TEST(DepthSmallStack, DeepTextsRaiseCleanly) {
  std::string Failures[5];
  bool Shallow = false;
  ASSERT_TRUE(TestSystem::RunOnStack(256 * 1024, [&] {
    TZEvaluator Evaluator;
    Failures[0] = TryParse(Evaluator, Brackets(FarTooDeep));
    Failures[1] = TryParse(Evaluator, Calls(FarTooDeep));
    Failures[2] = TryParse(Evaluator, RightSum(FarTooDeep));
    Failures[3] = TryParse(Evaluator, Wrap("@a BETWEEN 1 AND ", Calls(FarTooDeep), 1));
    Failures[4] = TryParse(Evaluator, Signs(FarTooDeep));
    Shallow = TryParse(Evaluator, Calls(50)).empty() && Evaluator.GetExprTree() != nullptr;
  }));
  for (const std::string& Failure : Failures) EXPECT_EQ(Failure, _sTooDeeplyNested);
  EXPECT_TRUE(Shallow);
}

// The standard levels recurse through more frames a bracket; the guard
// holds on each of them, NOT included, which recurses there.
TEST(DepthStandard, FarTooDeepRaisesCleanly) {
  TZEvaluator Evaluator;
  Evaluator.SetPrecedence(pcStandard);
  ExpectTooDeep(Evaluator, Brackets(FarTooDeep));
  ExpectTooDeep(Evaluator, Calls(FarTooDeep));
  ExpectTooDeep(Evaluator, RightSum(FarTooDeep));
  ExpectTooDeep(Evaluator, Nots(FarTooDeep));
  ExpectTooDeep(Evaluator, Signs(FarTooDeep));
  // longer units, fewer of them: the text stays within its length limit
  ExpectTooDeep(Evaluator, Wrap("", "@b IN (", FarTooDeep / 10, "1"));
  ExpectTooDeep(Evaluator, Wrap("", "@a BETWEEN -(", FarTooDeep / 10, "1"));
  ExpectTooDeep(Evaluator, Wrap("", "@a OR (@b AND (@c = (", FarTooDeep / 10, "1"));
  ASSERT_EQ(TryParse(Evaluator, Sum(200000)), "");  // chains are loops here too
  EXPECT_EQ(FirstChildDepth(Evaluator.GetExprTree()), 200000);
  ASSERT_EQ(TryParse(Evaluator, Wrap("@a", " AND @a", 200000)), "");
  EXPECT_EQ(FirstChildDepth(Evaluator.GetExprTree()), 200001);
}

TEST(DepthStandard, SmallStackRaisesCleanly) {
  std::string Failures[4];
  bool Shallow = false;
  ASSERT_TRUE(TestSystem::RunOnStack(256 * 1024, [&] {
    TZEvaluator Evaluator;
    Evaluator.SetPrecedence(pcStandard);
    Failures[0] = TryParse(Evaluator, Brackets(FarTooDeep));
    Failures[1] = TryParse(Evaluator, Nots(FarTooDeep));
    Failures[2] = TryParse(Evaluator, Wrap("@a IN (", Calls(FarTooDeep), 1, ")"));
    Failures[3] = TryParse(Evaluator, Wrap("", "@a BETWEEN -(", FarTooDeep / 10, "1"));
    Shallow = TryParse(Evaluator, Brackets(20)).empty() && Evaluator.GetExprTree() != nullptr;
  }));
  for (const std::string& Failure : Failures) EXPECT_EQ(Failure, _sTooDeeplyNested);
  EXPECT_TRUE(Shallow);
}

TEST(DepthStandard, TenThousandBracketsOnTheMainThread) {
  TZEvaluator Evaluator;
  Evaluator.SetPrecedence(pcStandard);
  if (!ParsedOrStoppedCleanly(Evaluator, Brackets(Deep))) GTEST_SKIP() << "stopped under asan";
  EXPECT_EQ(Evaluator.GetBracketedText(), "1");
}

TEST(DepthSmallStack, TenThousandDeepFitsOrRaisesCleanly) {
  std::string Failures[3];
  ASSERT_TRUE(TestSystem::RunOnStack(256 * 1024, [&] {
    TZEvaluator Evaluator;
    Failures[0] = TryParse(Evaluator, Brackets(Deep));
    Failures[1] = TryParse(Evaluator, Calls(Deep));
    Failures[2] = TryParse(Evaluator, Sum(Deep));
  }));
  EXPECT_TRUE(Failures[0].empty() || Failures[0] == _sTooDeeplyNested) << Failures[0];
  EXPECT_TRUE(Failures[1].empty() || Failures[1] == _sTooDeeplyNested) << Failures[1];
  EXPECT_EQ(Failures[2], "");  // a chain needs no stack
}

// A tree loaded on a thread with a small stack (loading needs none) meets
// every engine there: each gives the value or the depth error (which of
// the two depends on the build's frame sizes), and none runs off the stack.
TEST(DepthSmallStack, LoadedTreeRunsOnEveryEngine) {
  const double Cells[3] = {1, 2, 3};
  for (const auto& Case : {std::pair{200, 64}, std::pair{100, 32}, std::pair{2000, 256}}) {
    const int Depth = Case.first, Stack = Case.second;
    TZEvaluator Source;
    Source.SetText(Wrap(Repeat("-(", Depth), "@a", 1, Repeat(")", Depth)));
    TMemoryStream Saved;
    Source.SaveToStream(Saved);
    std::string Evaluated, Columns[3];
    ASSERT_TRUE(TestSystem::RunOnStack(static_cast<std::size_t>(Stack) * 1024, [&] {
      TZEvaluator Evaluator;
      Saved.SetPosition(0);
      Evaluator.LoadFromStream(Saved);
      Evaluator.SetOnGetParam([](const std::string&, Variant& AValue) { AValue = VarFromReal(1); });
      try {
        Evaluator.Evaluate();
        Evaluated = Evaluator.GetResult().AsString();
      } catch (const Exception& E) {
        Evaluated = E.Message();
      }
      TColumns Table(3);
      Table.AddDouble("a", Cells);
      TBatchResult Result;
      Evaluator.EvaluateColumns(Table, Result);
      for (int64_t Row = 0; Row < 3; ++Row) Columns[Row] = VarToStr(Result.GetValue(Row));
      for (const TRowError& Failure : Result.GetErrors()) Columns[Failure.Row] = Failure.Message;
    })) << Stack;
    const auto valueOr = [&](const std::string& AGot, double ACell) {
      return AGot == _sTooDeeplyNested || AGot == FloatToStr(Depth % 2 ? -ACell : ACell);
    };
    EXPECT_TRUE(valueOr(Evaluated, 1)) << Evaluated;
    for (int64_t Row = 0; Row < 3; ++Row)
      EXPECT_TRUE(valueOr(Columns[Row], Cells[Row])) << Depth << " on " << Stack << " KiB, row " << Row << ": "
                                                      << Columns[Row];
  }
}

}  // namespace
}  // namespace Ev
