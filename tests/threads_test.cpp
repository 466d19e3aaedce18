// Evaluators on different threads share nothing but the decimal separator,
// which nobody changes here: eight threads parse, evaluate, save and load at
// once, and each must get exactly what a single thread gets.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev {
namespace {

const char* const kTexts[] = {
    "@a * 2 + 1",
    "UPPER(TRIM(@s)) + STR(@a, 8, 2)",
    "@s LIKE '[a-c]%' AND NOT (@a > 3)",
    "REPLICATE(@s, 3) + INTTOHEX(@a, 4)",
    "ROUND(@a / 3, 2) + TRUNCATE(@a * 1.5, 0)",
    "@a IN (1, 2, 3) OR @a BETWEEN 10 AND 20",
    "SUBSTR(@s, 2, LENGTH(@s)) + CHAR(65 + @a)",
    "1 / 0",  // fails the same on every thread
};

// Text of the result of AText with @a = AIndex, or the error message; after a
// save and a load, the loaded tree must give the same.
std::string RoundTrip(const std::string& AText, int32_t AIndex) {
  auto handler = [AIndex](const std::string& AName, Variant& AValue) {
    AValue = AName == "a" ? VarFromInt(AIndex) : VarFromLStr(" abc" + std::to_string(AIndex));
  };
  auto outcome = [](TZEvaluator& AEvaluator) {
    try {
      AEvaluator.Evaluate();
      return VarToStr(AEvaluator.GetResult().GetValue());
    } catch (const Exception& E) {
      return std::string("error: ") + E.what();
    }
  };
  TZEvaluator evaluator;
  evaluator.SetOnGetParam(handler);
  evaluator.SetText(AText);
  const std::string first = outcome(evaluator);
  TMemoryStream stream;
  evaluator.SaveToStream(stream);
  stream.SetPosition(0);
  TZEvaluator loaded;
  loaded.SetOnGetParam(handler);
  loaded.LoadFromStream(stream);
  TTreeView view;
  loaded.ExprAsTreeView(view);
  const std::string second = outcome(loaded);
  return first == second ? first : "mismatch: " + first + " / " + second;
}

TEST(Threads, EightEvaluatorsAtOnceAgreeWithOneThread) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::string> expected;
  for (int32_t i = 0; i < kRounds; ++i)
    for (const char* text : kTexts) expected.push_back(RoundTrip(text, i));
  ASSERT_EQ(expected[std::size(kTexts)], "3");  // @a * 2 + 1 with @a = 1

  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int32_t i = 0; i < kRounds; ++i)
        for (std::size_t j = 0; j < std::size(kTexts); ++j) {
          // each thread walks the texts in its own order
          const std::size_t n = (j + static_cast<std::size_t>(t)) % std::size(kTexts);
          if (RoundTrip(kTexts[n], i) != expected[static_cast<std::size_t>(i) * std::size(kTexts) + n]) ++failures;
        }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace Ev
