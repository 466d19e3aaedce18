#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "expect_raises.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

TEST(Evaluator, NewComponentHasNoTextNoTreeAndAnEmptyResult) {
  TZEvaluator E;
  EXPECT_EQ(E.GetText(), "");
  EXPECT_EQ(E.GetCursor(), 1);
  EXPECT_EQ(E.GetExprTree(), nullptr);
  EXPECT_FALSE(E.GetOnGetParam());
  EXPECT_TRUE(VarIsEmpty(E.GetResult().GetValue()));
  EXPECT_EQ(E.GetOwner(), nullptr);
  ExpectRaises([&] { E.Evaluate(); }, "Missing expression or expression tree.");
  EXPECT_TRUE(VarIsEmpty(E.GetResult().GetValue()));
}

TEST(Evaluator, OwnedEvaluatorIsFreedByItsOwner) {
  struct TProbe : TZEvaluator {
    TProbe(TComponent* AOwner, bool& AFreed) : TZEvaluator(AOwner), FFreed(AFreed) {}
    ~TProbe() override { FFreed = true; }
    bool& FFreed;
  };
  bool Freed = false;
  {
    TComponent Form;
    auto* E = new TProbe(&Form, Freed);  // handed over to Form
    EXPECT_EQ(E->GetOwner(), &Form);
    ASSERT_EQ(Form.GetComponentCount(), 1);
    EXPECT_EQ(Form.GetComponent(0), E);
  }
  EXPECT_TRUE(Freed);
}

TEST(Evaluator, ErrorWithoutArgumentsKeepsTheMessageAsItIs) {
  ExpectRaises([] { Error(_sMissingBracket); }, "Missing %s bracket.");
  ExpectRaises([] { Error("100%"); }, "100%");
}

TEST(Evaluator, ErrorWithArgumentsFillsThemInFromTheLeft) {
  ExpectRaises([] { Error(_sMissingBracket, {_sClose}); }, "Missing close bracket.");
  ExpectRaises([] { Error(_sExpected, {"')'", "'+'"}); }, "Syntax error. ')' expected but '+' found.");
}

TEST(Evaluator, RegisterPutsTheComponentOnItsPageOnce) {
  Register();
  Register();
  const auto& Entries = GetRegisteredComponents();
  const auto Count = std::count_if(Entries.begin(), Entries.end(), [](const TPaletteEntry& P) {
    return P.Page == "Tarvex" && P.ClassName == "TZEvaluator";
  });
  EXPECT_EQ(Count, 1);
  EXPECT_NE(FindGlyph("TZEVALUATOR"), nullptr);
}

}  // namespace
}  // namespace Ev
