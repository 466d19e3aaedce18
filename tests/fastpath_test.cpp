// The flat program a plain evaluator runs against the tree walk a derived
// one keeps: over the expressions of the other test programs, the fuzz
// corpora, random texts and random saved trees, both must give the same
// values, ask the handler for the same names in the same order, and raise
// the same errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "corpora.h"
#include "saved_tree.h"
#include "tarvex/core/messages.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

// Replaces nothing, so Evaluate walks the tree.
class TWalkingEvaluator : public TZEvaluator {};

// Answers by name and call number with a spread of kinds; some names get no
// answer or raise. Records every call.
struct TRecorder {
  std::string Log;
  uint32_t Calls = 0;
  bool Reals = false;  // answer mostly Doubles, the odd other kind between them

  void Answer(const std::string& AName, Variant& AValue) {
    Log += AName;
    Log += ';';
    const uint32_t pick = static_cast<uint32_t>(std::hash<std::string>{}(AName)) + Calls++;
    if (AName == "boom") Error("handler failed");
    if (AName == "none") return;
    if (Reals && pick % 16 < 14) {
      static const double reals[] = {0, 1.5, -2, 3, 1e308, -1e308, 0.5, 7, -0.0, 2, 1e-300, 4, 1.0 / 0.0,
                                     std::numeric_limits<double>::quiet_NaN()};
      AValue = VarFromReal(reals[pick % 16]);
      return;
    }
    switch (pick % 13) {
      case 0: AValue = VarFromInt(static_cast<int32_t>(pick % 7) - 3); break;
      case 1: AValue = VarFromReal(2.5); break;
      case 2: AValue = VarFromLStr(pick % 2 ? "Abc" : " xY "); break;
      case 3: AValue = VarFromBool(pick % 2 == 0); break;
      case 4: AValue = Null; break;
      case 5: AValue = VarFromLStr("12"); break;
      case 6: AValue = VarFromCurr(Currency::FromScaled(12345)); break;
      case 7: AValue = VarFromSmallint(-4); break;
      case 8: AValue = VarFromSingle(0.5f); break;
      case 9: AValue = VarFromByte(200); break;
      case 10: AValue = VarFromOleStr("ab%"); break;
      case 11: AValue = VarFromInt(2147483647); break;
      default: AValue = VarFromReal(0); break;
    }
  }
};

// What one Evaluate did, as text.
std::string Outcome(TZEvaluator& AEvaluator, TRecorder* ARecorder) {
  std::string outcome;
  try {
    AEvaluator.Evaluate();
    const Variant& value = AEvaluator.GetResult().GetValue();
    std::string text;
    try {
      text = VarToStr(value);
    } catch (const Exception& E) {
      text = "(" + E.Message() + ")";
    }
    outcome = "value " + std::to_string(VarType(value)) + " " + text;
  } catch (const Exception& E) {
    outcome = std::string("raise ") + typeid(E).name() + " " + E.Message();
  }
  if (ARecorder) outcome += " | " + ARecorder->Log;
  return outcome;
}

bool TooDeep(const std::string& AOutcome) {
  return AOutcome.find("Expression too deeply nested.") != std::string::npos;
}

// Runs both evaluators, prepared alike by APrepare, twice each (the second
// run reuses the compiled program), with and without a handler.
void Compare(const std::string& AWhat, const std::function<bool(TZEvaluator&)>& APrepare, bool AReals = false,
             int ARuns = 2) {
  for (bool withHandler : {true, false}) {
    TWalkingEvaluator walking;
    TZEvaluator flat;
    TRecorder walkingLog, flatLog;
    walkingLog.Reals = flatLog.Reals = AReals;
    if (withHandler) {
      walking.SetOnGetParam([&](const std::string& N, Variant& V) { walkingLog.Answer(N, V); });
      flat.SetOnGetParam([&](const std::string& N, Variant& V) { flatLog.Answer(N, V); });
    }
    if (!APrepare(walking) || !APrepare(flat)) return;
    for (int run = 0; run < ARuns; ++run) {
      const std::string expected = Outcome(walking, withHandler ? &walkingLog : nullptr);
      const std::string actual = Outcome(flat, withHandler ? &flatLog : nullptr);
      if (TooDeep(expected)) return;  // only the walk has a depth limit
      ASSERT_EQ(actual, expected) << AWhat;
    }
  }
}

void CompareText(const std::string& AText, bool AReals = false, int ARuns = 2) {
  Compare(
      AText,
      [&](TZEvaluator& E) {
        try {
          E.SetText(AText);
        } catch (const Exception&) {
          return false;
        }
        return E.GetExprTree() != nullptr;
      },
      AReals, ARuns);
}

void CompareTree(const TBytes& ABytes) {
  Compare("saved tree", [&](TZEvaluator& E) {
    try {
      E.LoadFromStream(*StreamOf(ABytes));
    } catch (const Exception&) {
      return false;
    }
    return true;
  });
}

TEST(FastPath, TestCorporaEvaluateAlike) {
  const std::vector<std::string> texts = Corpora::TestTexts();
  for (const std::string& text : texts) CompareText(text);
  EXPECT_GT(texts.size(), 500u);
}

TEST(FastPath, FuzzCorporaEvaluateAlike) {
  if (!Corpora::ForEachFuzzInput([](const std::string& AText) { CompareText(AText); },
                                 [](const std::string& ABytes) { CompareTree(TBytes(ABytes.begin(), ABytes.end())); }))
    GTEST_SKIP();
}

// Random expressions of the grammar, small enough for the walk.
struct TTextMaker {
  std::mt19937 Random;
  int Pick(int AN) { return static_cast<int>(Random() % static_cast<uint32_t>(AN)); }

  std::string Atom() {
    static const char* const atoms[] = {"@a", "@b", "@s", "@none", "@boom", "1", "0", "2.5", "-3",
                                        "'Ab'", "'A%'", "'x_[a-c]'", "TRUE", "FALSE", "NULL", "''",
                                        "2147483647", "@a1", "'12'", "' aB '", "-1"};
    return atoms[Pick(sizeof atoms / sizeof *atoms)];
  }

  std::string Expr(int ADepth) {
    if (ADepth <= 0 || Pick(4) == 0) return Atom();
    static const char* const binary[] = {"+", "-", "*", "/", "AND", "OR", "XOR", "=", "<>", "<",
                                         ">", ">=", "<=", "=>", "=<", "LIKE"};
    static const char* const functions[] = {"UPPER", "LOWER", "TRIM", "SUBSTR", "LENGTH", "LEFT",
                                            "ROUND", "SIGN", "STR", "LOCATE", "CHARINDEX", "LTRIM",
                                            "RTRIM", "UCASE", "LCASE", "SUBSTRING"};
    switch (Pick(7)) {
      case 0: return "NOT " + Expr(ADepth - 1);
      case 1: return "(" + Expr(ADepth - 1) + ")";
      case 2: {
        std::string list = Expr(ADepth - 1) + " IN (";
        const int n = Pick(4);
        for (int i = 0; i < n; ++i) list += (i ? ", " : "") + Expr(ADepth - 2);
        return list + ")";
      }
      case 3:
        return Expr(ADepth - 1) + " BETWEEN " + Expr(ADepth - 2) + " AND " + Expr(ADepth - 2);
      case 4: {
        std::string call = std::string(functions[Pick(sizeof functions / sizeof *functions)]) + "(";
        const int n = Pick(4);
        for (int i = 0; i < n; ++i) call += (i ? ", " : "") + Expr(ADepth - 2);
        return call + ")";
      }
      default:
        return Expr(ADepth - 1) + " " + binary[Pick(sizeof binary / sizeof *binary)] + " " +
               Expr(ADepth - 1);
    }
  }
};

TEST(FastPath, RandomTextsEvaluateAlike) {
  TTextMaker maker{std::mt19937(20261222)};
  for (int i = 0; i < 4000; ++i) CompareText(maker.Expr(1 + i % 6));
}

// Arithmetic, comparisons and logic over variables that are mostly reals,
// the odd one of another kind, results that overflow and comparisons that
// are unordered: the variant code's shortcuts for doubles must give what
// the walk gives. Many runs each, as a program's state outlives a run.
TEST(FastPath, RandomRealTextsEvaluateAlike) {
  std::mt19937 random(2212);
  const auto pick = [&](int AN) { return static_cast<int>(random() % static_cast<uint32_t>(AN)); };
  const std::function<std::string(int)> expr = [&](int ADepth) -> std::string {
    static const char* const atoms[] = {"@a", "@b", "@c", "@a", "@b", "2", "0", "1.5", "TRUE", "FALSE", "@none", "@boom"};
    static const char* const binary[] = {"+", "-", "*", "/", "=", "<>", "<", ">", ">=", "<=", "AND", "OR", "XOR"};
    if (ADepth <= 0 || pick(5) == 0) return atoms[pick(sizeof atoms / sizeof *atoms)];
    switch (pick(6)) {
      case 0: return "NOT " + expr(ADepth - 1);
      case 1: return "(" + expr(ADepth - 1) + ")";
      default: return expr(ADepth - 1) + " " + binary[pick(sizeof binary / sizeof *binary)] + " " + expr(ADepth - 1);
    }
  };
  for (int i = 0; i < 3000; ++i) CompareText(expr(1 + i % 5), true, i % 50 == 0 ? 200 : 3);
  // Booleans beside doubles in arithmetic.
  for (const char* text : {"@a > 1 + @b", "NOT (@a < @b) - @c", "(@a = @b) * 2 + @c / @a", "TRUE + @a * @b"})
    CompareText(text, true, 300);
}

// A mask of plain bytes and a final "%" is matched without the walk; a
// value shorter than the bytes matches where they begin.
TEST(FastPath, PrefixMasksMatchLikeTheWalk) {
  for (const char* value : {"''", "'A'", "'AB'", "'ABC'", "'X'", "'AX'", "' A'", "12", "NULL", "1.5"})
    for (const char* mask : {"'AB%'", "'%'", "'A%'", "'A]^-%'", "'1%'", "'AB%%'", "'A_%'", "'AB'"})
      CompareText(std::string(value) + " LIKE " + mask);
}

// Random saved trees: short and overfull nodes, codes of no operator or
// function, names that are no text, kinds no parse gives.
void RandomTree(std::mt19937& ARandom, TTreeBuilder& AB, int ADepth) {
  const auto pick = [&](int AN) { return static_cast<int>(ARandom() % static_cast<uint32_t>(AN)); };
  const int children = ADepth <= 0 ? 0 : pick(5);
  int kind = ADepth <= 0 ? pick(4) : pick(10);
  switch (kind) {
    case 0: AB.Num(pick(5) - 1.5); break;
    case 1: AB.Str(etString, 0, pick(2) ? "Ab" : "a%"); break;
    case 2: AB.Str(etVariable, 0, pick(3) ? "a" : "none"); break;
    case 3: AB.Plain(etVariable, 0, varInteger, static_cast<uint32_t>(pick(3))); break;
    case 4: AB.Plain(etFunction, children, varInteger, static_cast<uint32_t>(pick(30))); break;
    case 5: AB.Unknown(children); break;
    case 6: AB.Plain(etConstant, children, varBoolean, static_cast<uint64_t>(pick(2))); break;
    case 7: AB.Str(etOperator, children, pick(2) ? "x" : "7"); break;
    case 8: AB.Plain(etOperator, children, varDouble, std::bit_cast<uint64_t>(pick(20) + 0.0)); break;
    default: AB.Op(pick(22), children); break;
  }
  const bool leaf = kind <= 3;
  if (!leaf)
    for (int i = 0; i < children; ++i) RandomTree(ARandom, AB, ADepth - 1);
}

TEST(FastPath, RandomSavedTreesEvaluateAlike) {
  std::mt19937 random(1222);
  for (int i = 0; i < 4000; ++i) {
    TTreeBuilder builder;
    builder.Header("random ");
    RandomTree(random, builder, 1 + i % 5);
    CompareTree(builder.B);
  }
}

// Beyond the walk's depth limit, and flat: a long sum needs no recursion.
TEST(FastPath, LongSumsEvaluateOnTheFlatPath) {
  std::string text = "@a";
  for (int i = 1; i < 100000; ++i) text += "+@a";
  TZEvaluator E;
  int calls = 0;
  E.SetOnGetParam([&](const std::string&, Variant& V) { ++calls; V = VarFromInt(1); });
  E.SetText(text);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().GetValue().IntValue(), 100000);
  EXPECT_EQ(calls, 100000);
}

// A new tree replaces the compiled program: after a parse, a load, and none.
TEST(FastPath, ProgramFollowsTheTree) {
  TZEvaluator E;
  E.SetText("1 + 2");
  E.Evaluate();
  EXPECT_EQ(VarToInt(E.GetResult().GetValue()), 3);
  E.SetText("2 * 5");
  E.Evaluate();
  EXPECT_EQ(VarToInt(E.GetResult().GetValue()), 10);
  TMemoryStream saved;
  TZEvaluator other;
  other.SetText("'x'");
  other.SaveToStream(saved);
  saved.SetPosition(0);
  E.LoadFromStream(saved);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().GetValue().StrValue(), "x");
  E.FreeExprTree();
  EXPECT_THROW(E.Evaluate(), Exception);
}

// A handler may evaluate its own evaluator again: the nested run has a stack of its own.
TEST(FastPath, NestedRunsKeepTheirStacks) {
  TZEvaluator E;
  int depth = 0;
  int32_t inner = 0;
  E.SetOnGetParam([&](const std::string&, Variant& V) {
    if (depth++ == 0) {
      E.Evaluate();
      V = E.GetResult().GetValue();
      inner = VarToInt(V);
    } else {
      V = VarFromInt(5);
    }
  });
  E.SetText("1 + @a * 2");
  E.Evaluate();
  EXPECT_EQ(inner, 11);
  EXPECT_EQ(VarToInt(E.GetResult().GetValue()), 23);
}

}  // namespace
}  // namespace Ev
