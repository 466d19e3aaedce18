// Bound variables: read from the host's memory at each occurrence, never
// asked of the handler, and giving what a handler assigning the same values
// gives, in the compiled program and in the tree walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "corpora.h"
#include "expect_raises.h"
#include "saved_tree.h"
#include "tarvex/core/messages.h"
#include "tarvex/tarvex.h"

namespace Ev {
namespace {

class TWalkingEvaluator : public TZEvaluator {};

// One variable's value where a binding reads it, and what a handler
// assigning the same value gives.
struct TCell {
  TBinding::TKind Kind = TBinding::bkDouble;
  bool Bound = false;
  double D = 0;
  int32_t I = 0;
  bool B = false;
  std::string S;
  Variant V;

  void Answer(Variant& AValue) const {
    switch (Kind) {
      case TBinding::bkDouble: AValue = VarFromReal(D); break;
      case TBinding::bkInteger: AValue = VarFromInt(I); break;
      case TBinding::bkBoolean: AValue = VarFromBool(B); break;
      case TBinding::bkText: AValue = VarFromLStr(S); break;
      default: AValue = V; break;
    }
  }
  void BindIn(TZEvaluator& E, const std::string& AName) const {
    switch (Kind) {
      case TBinding::bkDouble: E.Bind(AName, &D); break;
      case TBinding::bkInteger: E.Bind(AName, &I); break;
      case TBinding::bkBoolean: E.Bind(AName, &B); break;
      case TBinding::bkText: E.Bind(AName, &S); break;
      default: E.Bind(AName, &V); break;
    }
  }
  // New values of the same kind, in place, so that bindings stay.
  void Draw(uint64_t AHash) {
    static const double reals[] = {0, 1.5, -2, 3, 1e308, -1e308, 0.5, -0.0, 1e-300, 2, 1.0 / 0.0,
                                   std::numeric_limits<double>::quiet_NaN()};
    static const int32_t ints[] = {0, 1, -3, 2, 2147483647, -2147483647 - 1};
    static const char* const texts[] = {"Abc", " xY ", "12", "", "ab%", "1.5", "tarvex-binding-text"};
    const Variant variants[] = {Null, Unassigned, VarFromCurr(Currency::FromScaled(12345)), VarFromOleStr("ab%"),
                                VarFromSmallint(-4), VarFromSingle(0.5f), VarFromByte(200), VarFromInt(7),
                                VarFromReal(2.5), VarFromLStr(" A "), VarFromBool(true)};
    D = reals[AHash % std::size(reals)];
    I = ints[AHash % std::size(ints)];
    B = AHash % 2 == 0;
    S = texts[AHash % std::size(texts)];
    V = variants[AHash % std::size(variants)];
  }
};

uint64_t Hash(uint64_t ASeed, const std::string& AName) {
  uint64_t h = ASeed * 0x9E3779B97F4A7C15ull + 1;
  for (const char c : AName) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h ^ (h >> 31);
}

// The host: cells by name, a handler answering from them that logs each
// call; "boom" raises and "none" answers nothing where the handler is asked.
struct THost {
  std::map<std::string, TCell> Cells;  // node-based: bindings point into it
  std::string Log;
  bool Reference = false;  // asked for every name: log the ones the bound evaluators ask for

  void Answer(const std::string& AName, Variant& AValue) {
    const auto found = Cells.find(AName);
    if (!Reference || found == Cells.end() || !found->second.Bound) Log += AName + ";";
    if (AName == "boom" && (found == Cells.end() || !found->second.Bound)) Error("handler failed");
    if (found == Cells.end() || (AName == "none" && !found->second.Bound)) return;
    found->second.Answer(AValue);
  }
};

std::string Outcome(TZEvaluator& AEvaluator, THost& AHost) {
  AHost.Log.clear();
  std::string outcome;
  try {
    AEvaluator.Evaluate();
    const Variant& value = AEvaluator.GetResult().GetValue();
    outcome = "value " + std::to_string(VarType(value)) + " ";
    try {
      outcome += VarToStr(value);
    } catch (const Exception& E) {
      outcome += "(" + E.Message() + ")";
    }
  } catch (const Exception& E) {
    outcome = std::string("raise ") + typeid(E).name() + " " + E.Message();
  }
  return outcome + " | " + AHost.Log;
}

// The same expression three ways: every variable answered by the handler
// (the reference), and with most bound, in the compiled program and in the
// tree walk. Values change between runs; kinds stay. AReals: mostly bound
// doubles, the programs that run on doubles.
void CompareBound(const std::string& AWhat, const std::function<bool(TZEvaluator&)>& APrepare, uint64_t ASeed,
                  bool AReals = false, int ARuns = 3) {
  TZEvaluator reference, flat;
  TWalkingEvaluator walking;
  if (!APrepare(reference) || !APrepare(flat) || !APrepare(walking)) return;
  std::vector<std::string> names = reference.GetVariableNames();
  for (const char* extra : {"0", "1", "2", "7", "a", "boom", "none"}) names.push_back(extra);
  THost host;
  for (const std::string& name : names) {
    if (host.Cells.count(name)) continue;
    TCell& cell = host.Cells[name];
    const uint64_t h = Hash(ASeed, name);
    cell.Kind = AReals && h % 8 != 0 ? TBinding::bkDouble : static_cast<TBinding::TKind>(h % 5);
    cell.Bound = h / 8 % 4 != 0;
    cell.Draw(h / 32);
    if (cell.Bound) {
      cell.BindIn(flat, name);
      cell.BindIn(walking, name);
    }
  }
  THost* const shared = &host;
  const auto answer = [shared](const std::string& N, Variant& V) { shared->Answer(N, V); };
  reference.SetOnGetParam(answer);
  flat.SetOnGetParam(answer);
  walking.SetOnGetParam(answer);
  for (int run = 0; run < ARuns; ++run) {
    for (auto& [name, cell] : host.Cells) cell.Draw(Hash(ASeed + 100 + static_cast<uint64_t>(run), name));
    host.Reference = true;
    const std::string expected = Outcome(reference, host);
    host.Reference = false;
    const std::string walked = Outcome(walking, host);
    if (walked.find("Expression too deeply nested.") != std::string::npos) return;
    ASSERT_EQ(walked, expected) << AWhat << " (walk, run " << run << ")";
    ASSERT_EQ(Outcome(flat, host), expected) << AWhat << " (compiled, run " << run << ")";
  }
}

void CompareBoundText(const std::string& AText, uint64_t ASeed, bool AReals = false, int ARuns = 3) {
  CompareBound(AText, [&](TZEvaluator& E) {
    try {
      E.SetText(AText);
    } catch (const Exception&) {
      return false;
    }
    return E.GetExprTree() != nullptr;
  }, ASeed, AReals, ARuns);
}

TEST(Bindings, TestCorporaEvaluateAsHandled) {
  const std::vector<std::string> texts = Corpora::TestTexts();
  ASSERT_GT(texts.size(), 500u);
  uint64_t seed = 0;
  for (const std::string& text : texts) {
    CompareBoundText(text, ++seed);
    CompareBoundText(text, ++seed, true);
  }
}

TEST(Bindings, FuzzCorporaEvaluateAsHandled) {
  uint64_t seed = 0;
  const bool found = Corpora::ForEachFuzzInput(
      [&](const std::string& AText) {
        CompareBoundText(AText, ++seed);
        CompareBoundText(AText, ++seed, true);
      },
      [&](const std::string& ABytes) {
        CompareBound("saved tree", [&](TZEvaluator& E) {
          try {
            E.LoadFromStream(*StreamOf(TBytes(ABytes.begin(), ABytes.end())));
          } catch (const Exception&) {
            return false;
          }
          return true;
        }, ++seed);
      });
  if (!found) GTEST_SKIP();
}

// Real arithmetic over bound doubles with the odd bound value of another
// kind: where every variable is a bound double the compiled code computes
// on doubles without effects, gives up on an overflow or unordered
// comparison, and after many of those stops trying; a bound value of
// another kind leaves the program to the variant code.
TEST(Bindings, RealProgramsEvaluateAsHandled) {
  for (const char* text : {"@a * 2 + @b > 10", "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
                           "@a / @b", "NOT (@a < @b) - @c", "(@a = @b) * 2 + @c / @a", "@a > 1 AND @c <= @b",
                           "@a + @none", "@boom * @a", "TRUE + @a * @b",
                           "(@a <> @b) AND (@a >= 2) OR (@b = @a) XOR (@a => @b) AND (@b =< 1)"})
    for (uint64_t seed = 0; seed < 60; ++seed) CompareBoundText(text, seed, true, seed % 10 == 0 ? 100 : 5);
}

// A long sum is as deep as it is long: the compiled code must not recurse
// over it, bound or not.
TEST(Bindings, LongSumsOfBoundDoubles) {
  for (const char* term : {"@a", "1"}) {
    std::string text = term;
    for (int i = 1; i < 400000; ++i) (text += "+") += term;
    TZEvaluator E;
    const double a = 1;
    E.Bind("a", &a);
    E.SetText(text);
    E.Evaluate();
    EXPECT_EQ(E.GetResult().AsFloat(), 400000) << term;
  }
}

// A sum nested to the right holds one value a level until its end: around
// the most the code over doubles holds at once, and far past it.
TEST(Bindings, RightNestedSumsOfBoundDoubles) {
  for (const int levels : {2, 63, 64, 65, 66, 300}) {
    std::string text = "@a";
    for (int i = 1; i < levels; ++i) text = "@a + (" + text + ")";
    TZEvaluator E;
    const double a = 0.5;
    E.Bind("a", &a);
    E.SetText(text);
    E.Evaluate();
    EXPECT_EQ(E.GetResult().AsFloat(), levels * 0.5) << levels;
  }
}

// Every evaluator style, for the fixed behaviours of a binding.
template <class TEvaluator>
class BindingsOf : public ::testing::Test {};
using TEvaluators = ::testing::Types<TZEvaluator, TWalkingEvaluator>;
TYPED_TEST_SUITE(BindingsOf, TEvaluators);

TYPED_TEST(BindingsOf, BoundNamesNeverReachTheHandler) {
  TypeParam E;
  double a = 4;
  std::string s = "xy";
  std::string log;
  E.Bind("a", &a);
  E.Bind("s", &s);
  E.SetOnGetParam([&](const std::string& N, Variant& V) {
    log += N + ";";
    V = VarFromReal(10);
  });
  E.SetText("@a * @b + LENGTH(@s) + @a");
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 4 * 10 + 2 + 4);
  EXPECT_EQ(log, "b;");
  // Without a handler, only a name that is not bound raises.
  E.SetOnGetParam(nullptr);
  E.SetText("@a + LENGTH(@s)");
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 6);
  E.SetText("@a + @b");
  ExpectRaises([&] { E.Evaluate(); }, _sUnassignedGetParam);
}

// The value is read at each occurrence: a handler that changes the bound
// value between two occurrences shows in the second.
TYPED_TEST(BindingsOf, ValuesAreReadAtEachOccurrence) {
  TypeParam E;
  int32_t a = 1;
  E.Bind("a", &a);
  E.SetOnGetParam([&](const std::string&, Variant& V) {
    a = 100;
    V = VarFromInt(0);
  });
  E.SetText("@a + @b + @a");
  E.Evaluate();
  EXPECT_EQ(VarType(E.GetResult().GetValue()), varInteger);
  EXPECT_EQ(E.GetResult().AsInteger(), 101);
  a = 5;
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsInteger(), 105);
}

// Each pointer kind gives the kind its factory gives; a Variant gives itself.
TYPED_TEST(BindingsOf, EachKindAsItsFactoryGivesIt) {
  TypeParam E;
  const double d = 2.5;
  const int32_t i = -7;
  const bool b = true;
  const std::string s = std::string("a\0b", 3);
  const Variant v = VarFromCurr(Currency::FromScaled(15000));
  E.Bind("d", &d);
  E.Bind("i", &i);
  E.Bind("b", &b);
  E.Bind("s", &s);
  E.Bind("v", &v);
  const struct {
    const char* Text;
    TVarType Kind;
    const char* AsText;
  } cases[] = {{"@d", varDouble, "2.5"}, {"@i", varInteger, "-7"}, {"@b", varBoolean, "TRUE"},
               {"LENGTH(@s)", varInteger, "3"}, {"@v", varCurrency, "1.5"}, {"@d * 2 > @i", varBoolean, "TRUE"},
               {"@s = @s", varBoolean, "TRUE"}, {"@i + @i", varInteger, "-14"}};
  for (const auto& c : cases) {
    E.SetText(c.Text);
    E.Evaluate();
    EXPECT_EQ(VarType(E.GetResult().GetValue()), c.Kind) << c.Text;
    EXPECT_EQ(E.GetResult().AsString(), c.AsText) << c.Text;
  }
}

// A Variant holding Empty is no value, as a handler leaving it Empty; Null is one.
TYPED_TEST(BindingsOf, EmptyVariantIsNoValue) {
  TypeParam E;
  Variant v;
  E.Bind("Price", &v);
  E.SetText("@Price");
  ExpectRaises([&] { E.Evaluate(); }, "No value for variable Price was given.");
  v = Null;
  E.Evaluate();
  EXPECT_EQ(VarType(E.GetResult().GetValue()), varNull);
}

// Bindings outlast a new text and a load; names match exactly; rebinding,
// to the same kind or another, Unbind, ClearBindings and a null pointer
// take effect at the next Evaluate.
TYPED_TEST(BindingsOf, BindingsFollowTheirChanges) {
  TypeParam E;
  double a = 2, other = 3;
  std::string text = "t";
  E.SetOnGetParam([](const std::string& N, Variant& V) { V = VarFromLStr("h" + N); });
  E.Bind("a", &a);
  E.SetText("@a");
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "2");
  E.SetText("@A + STR(@a, 1)");  // exact names: A is the handler's
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "hA2");
  TZEvaluator source;
  source.SetText("@a * 10");
  TMemoryStream saved;
  source.SaveToStream(saved);
  saved.SetPosition(0);
  E.LoadFromStream(saved);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 20);
  E.Bind("a", &other);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 30);
  E.SetText("@a + ''");
  E.Bind("a", &text);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "t");
  E.Unbind("a");
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "ha");
  E.Bind("a", &a);
  E.Bind("a", static_cast<const double*>(nullptr));
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "ha");
  E.Bind("a", &a);
  E.ClearBindings();
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsString(), "ha");
  E.Unbind("never bound");
}

// The bindings cannot change under a running evaluation.
TYPED_TEST(BindingsOf, BindingRefusedWhileEvaluating) {
  TypeParam E;
  double a = 1;
  E.SetOnGetParam([&](const std::string&, Variant& V) {
    ExpectRaises([&] { E.Bind("a", &a); }, _sChangedWhileEvaluating);
    ExpectRaises([&] { E.Unbind("a"); }, _sChangedWhileEvaluating);
    ExpectRaises([&] { E.ClearBindings(); }, _sChangedWhileEvaluating);
    V = VarFromReal(2);
  });
  E.SetText("@b + 1");
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 3);
}

// Columns answer their variables; a binding on the evaluator is not asked.
TYPED_TEST(BindingsOf, ColumnsAnswerTheirVariables) {
  TypeParam E;
  const double bound = 1000;
  const std::vector<double> values{1, 2, 3};
  E.Bind("a", &bound);
  E.SetText("@a * 2");
  TColumns columns(3);
  columns.AddDouble("a", values.data());
  TBatchResult result;
  E.EvaluateColumns(columns, result);
  for (int64_t row = 0; row < 3; ++row) EXPECT_EQ(VarToReal(result.GetValue(row)), 2 * values[row]);
  E.Evaluate();
  EXPECT_EQ(E.GetResult().AsFloat(), 2000);
}

}  // namespace
}  // namespace Ev
