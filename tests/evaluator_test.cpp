/*
 * These tests drive the evaluator through its public calls. SetText parses the text into a tree,
 * Evaluate computes from that tree, asking the OnGetParam handler for @names, and GetResult reads
 * the value it left. The result outlives a failed run, so several tests evaluate, provoke an error
 * and then read again. Errors are matched by exact exception class and message, through
 * ExpectRaises or the local Read helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>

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
  // Still Empty after the refused run: raising must not leave a Null or any other value behind.
  EXPECT_TRUE(VarIsEmpty(E.GetResult().GetValue()));
}

TEST(Evaluator, OwnedEvaluatorIsFreedByItsOwner) {
  struct TProbe : TZEvaluator {
    TProbe(TComponent* AOwner, bool& AFreed) : TZEvaluator(AOwner), FFreed(AFreed) {}
    ~TProbe() override { FFreed = true; }
    bool& FFreed;
  };
  // Declared outside the inner block because ~TProbe writes through the reference while Form is
  // being destroyed.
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
  // A lone percent sign would be a broken format specifier if the message were formatted without
  // arguments.
  ExpectRaises([] { Error("100%"); }, "100%");
}

TEST(Evaluator, ErrorWithArgumentsFillsThemInFromTheLeft) {
  ExpectRaises([] { Error(_sMissingBracket, {_sClose}); }, "Missing close bracket.");
  ExpectRaises([] { Error(_sExpected, {"')'", "'+'"}); }, "Syntax error. ')' expected but '+' found.");
}

// What each accessor gives after one evaluation: its text, or "refused".
struct TResultCase {
  const char* Text;
  const char* Boolean;
  const char* Currency;
  const char* Float;
  const char* Integer;
  const char* String;
};

// Turns a raise into text so that one table column can hold either outcome. The typeid test is
// exact: a subclass carrying the same message gives that message instead of "refused", and the
// comparison fails.
template <typename F>
std::string Read(F AAccessor) {
  try {
    return AAccessor();
  } catch (const Exception& E) {
    if (typeid(E) == typeid(Exception) && E.Message() == _sInvalidVariantType) return "refused";
    return E.Message();
  }
}

TEST(Evaluator, ResultAccessorsAfterEvaluation) {
  const char* const no = "refused";
  const TResultCase cases[] = {
    {"1 + 2", no, no, "3", no, "3"},  // numeric literals are Doubles
    {"NULL", no, no, no, no, "NULL"},
    {"TRUE", "TRUE", no, no, no, "TRUE"},
    {"1 = 1", "TRUE", no, no, no, "TRUE"},
    {"@price", no, "12.5", no, no, "12.5"},  // the handler's Currency stays Currency
  };
  for (const TResultCase& c : cases) {
    TZEvaluator E;
    E.SetOnGetParam([](const std::string&, Variant& AValue) {
      // Currency counts ten-thousandths, so 125000 is 12.5, the text expected in the @price row.
      AValue = VarFromCurr(Currency{125000});
    });
    E.SetText(c.Text);
    E.Evaluate();
    const TResult& R = E.GetResult();
    // Each accessor has its own Read, so a refusal by one does not keep the others from being
    // checked.
    EXPECT_EQ(Read([&] { return std::string(R.AsBoolean() ? "TRUE" : "FALSE"); }), c.Boolean) << c.Text;
    EXPECT_EQ(Read([&] { return VarToStr(VarFromCurr(R.AsCurrency())); }), c.Currency) << c.Text;
    EXPECT_EQ(Read([&] { return VarToStr(VarFromReal(R.AsFloat())); }), c.Float) << c.Text;
    EXPECT_EQ(Read([&] { return VarToStr(VarFromInt(R.AsInteger())); }), c.Integer) << c.Text;
    EXPECT_EQ(Read([&] { return R.AsString(); }), c.String) << c.Text;
  }
}

TEST(Evaluator, FailedEvaluationKeepsTheEarlierResult) {
  TZEvaluator E;
  std::string Given = "4";
  // Given is captured by reference, so changing it alters the next Evaluate without a new parse.
  // The first run converts "4" and stores 4 * 2 = 8.
  E.SetOnGetParam([&](const std::string&, Variant& AValue) { AValue = VarFromLStr(Given); });
  E.SetText("@x * 2");
  E.Evaluate();
  Given = "four";
  ExpectRaises<EVariantError>([&] { E.Evaluate(); },
                              "Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(E.GetResult().AsFloat(), 8);
  E.SetText("");  // no tree now: nothing is computed and the result stays
  ExpectRaises([&] { E.Evaluate(); }, "Missing expression or expression tree.");
  EXPECT_EQ(E.GetResult().AsFloat(), 8);
}

TEST(Evaluator, FailedParseLeavesNoTreeAndTheFailedText) {
  const struct { const char* Text; const char* Message; } cases[] = {
    {"(1+2", "Missing close bracket."},
    {"1+2)", "Missing open bracket."},
  };
  for (const auto& c : cases) {
    TZEvaluator E;
    // A valid tree comes first, so the null tree below shows that the failed parse dropped it.
    E.SetText("7");
    ExpectRaises([&] { E.SetText(c.Text); }, c.Message);
    EXPECT_EQ(E.GetExprTree(), nullptr) << c.Text;
    EXPECT_EQ(E.GetText(), c.Text);
    E.SetText(c.Text);  // the same text again: nothing happens
    ExpectRaises([&] { E.Evaluate(); }, "Missing expression or expression tree.");
  }
}

TEST(Evaluator, RegisterPutsTheComponentOnItsPageOnce) {
  Register();
  Register();
  const auto& Entries = GetRegisteredComponents();
  // Counts only matching entries, so other registered components cannot disturb the result.
  const auto Count = std::count_if(Entries.begin(), Entries.end(), [](const TPaletteEntry& P) {
    return P.Page == "Tarvex" && P.ClassName == "TZEvaluator";
  });
  EXPECT_EQ(Count, 1);
  EXPECT_NE(FindGlyph("TZEVALUATOR"), nullptr);
}

}  // namespace
}  // namespace Ev
