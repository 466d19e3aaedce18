// Guards against hostile input and hostile handlers: the length limit on the
// text, and changes to the expression from inside OnGetParam.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tarvex/tarvex.h"
#include "tests/expect_raises.h"

namespace Ev {
namespace {

// Saves through a separate evaluator, so the one under test never sees this text before loading
// it.
std::vector<uint8_t> SavedTree(const std::string& AText) {
  TZEvaluator source;
  source.SetText(AText);
  TMemoryStream stream;
  source.SaveToStream(stream);
  return stream.GetData();
}

void LoadBytes(TZEvaluator& AEvaluator, const std::vector<uint8_t>& ABytes) {
  TMemoryStream stream;
  stream.Write(ABytes.data(), static_cast<int32_t>(ABytes.size()));
  // Writing leaves the position at the end; without going back the load would find nothing to
  // read.
  stream.SetPosition(0);
  AEvaluator.LoadFromStream(stream);
}

TEST(TextLengthLimit, DefaultsToSixteenMebibytesAndRefusesOneByteMore) {
  TZEvaluator evaluator;
  EXPECT_EQ(evaluator.GetTextLengthLimit(), std::size_t{16} << 20);
  // All blanks, 16,777,217 of them: the length alone has to cause the refusal.
  ExpectRaises([&] { evaluator.SetText(std::string((std::size_t{16} << 20) + 1, ' ')); },
               "Expression text too long.");
}

TEST(TextLengthLimit, AcceptsTheLimitAndKeepsEverythingAsItWasBeyondIt) {
  TZEvaluator evaluator;
  evaluator.SetTextLengthLimit(7);
  evaluator.SetText("1 + 2");
  // The node's address is kept, because an equal tree built anew would also count as a change.
  const TZExprNode* tree = evaluator.GetExprTree();
  const int32_t cursor = evaluator.GetCursor();
  // Nine and eight bytes against a limit of seven; the second is a single number, so the count is
  // of bytes and not of tokens.
  for (const char* tooLong : {"1 + 2 * 3", "12345678"}) {
    ExpectRaises([&] { evaluator.SetText(tooLong); }, "Expression text too long.");
    EXPECT_EQ(evaluator.GetText(), "1 + 2");
    EXPECT_EQ(evaluator.GetExprTree(), tree);
    EXPECT_EQ(evaluator.GetCursor(), cursor);
  }
  evaluator.SetText("1 + 2*3");  // exactly seven
  evaluator.Evaluate();
  EXPECT_EQ(evaluator.GetResult().AsFloat(), 7.0);
}

TEST(TextLengthLimit, HoldsForLoadedTreesToo) {
  const std::vector<uint8_t> saved = SavedTree("1 + 2 * 3");
  TZEvaluator evaluator;
  evaluator.SetText("4");
  // The text has nine bytes, so 8 refuses it and 9 lets it in. The limit is the loading
  // evaluator's own; the one that saved the tree had the default.
  evaluator.SetTextLengthLimit(8);
  ExpectRaises([&] { LoadBytes(evaluator, saved); }, "Expression text too long.");
  EXPECT_EQ(evaluator.GetText(), "4");
  evaluator.SetTextLengthLimit(9);
  LoadBytes(evaluator, saved);
  EXPECT_EQ(evaluator.GetText(), "1 + 2 * 3");
}

// Each way a handler might replace the tree while it is being walked.
struct TChange {
  const char* Name;
  // A plain function pointer, so the lambdas below cannot capture; whatever they need comes in as
  // arguments.
  void (*Apply)(TZEvaluator&, const std::string& AFile);
};

class ChangeWhileEvaluating : public testing::TestWithParam<TChange> {};

// The handler tries the change on both calls and catches the error itself, so the evaluation goes
// on: @a becomes 1, @b becomes 2 and the sum is 3.
TEST_P(ChangeWhileEvaluating, RaisesAndLeavesTheTreeWhole) {
  // The change's name is part of the file name, which keeps the three instances apart when they
  // run at the same time.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("tarvex_limits_" + std::string(GetParam().Name) + ".bin");
  {
    TZEvaluator source;
    source.SetText("'other'");
    source.SaveToFile(file.string());
  }
  TZEvaluator evaluator;
  evaluator.SetText("@a + @b");
  const TZExprNode* tree = evaluator.GetExprTree();
  int calls = 0;
  evaluator.SetOnGetParam([&](const std::string&, Variant& AValue) {
    ++calls;
    ExpectRaises([&] { GetParam().Apply(evaluator, file.string()); },
                 "The expression cannot be changed while it is being evaluated.");
    AValue = VarFromInt(calls);
  });
  evaluator.Evaluate();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(evaluator.GetResult().AsInteger(), 3);
  EXPECT_EQ(evaluator.GetExprTree(), tree);
  EXPECT_EQ(evaluator.GetText(), "@a + @b");
  // Once the evaluation is over, the same change goes through.
  GetParam().Apply(evaluator, file.string());
  // Proves that the refusals came from the running evaluation and not from a change that could
  // never work.
  EXPECT_EQ(evaluator.GetText(), "'other'");
  std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ChangeWhileEvaluating,
    testing::Values(
        TChange{"SetText", [](TZEvaluator& AEvaluator, const std::string&) { AEvaluator.SetText("'other'"); }},
        TChange{"LoadFromStream",
                [](TZEvaluator& AEvaluator, const std::string&) { LoadBytes(AEvaluator, SavedTree("'other'")); }},
        TChange{"LoadFromFile",
                [](TZEvaluator& AEvaluator, const std::string& AFile) { AEvaluator.LoadFromFile(AFile); }}),
    [](const testing::TestParamInfo<TChange>& AInfo) { return std::string(AInfo.param.Name); });

TEST(ChangeWhileEvaluating, AHandlerMayEvaluateAgainAndTheGuardStillHolds) {
  TZEvaluator evaluator;
  evaluator.SetText("@a");
  int depth = 0;
  evaluator.SetOnGetParam([&](const std::string&, Variant& AValue) {
    // The inner evaluation calls this handler again with depth 2, so only the first call nests and
    // the recursion ends.
    if (++depth == 1) {
      evaluator.Evaluate();  // nested: reads the same tree, frees nothing
      // The inner evaluation has finished by now, but the outer one still walks the tree. A guard
      // that the inner end simply switched off would let this change through.
      ExpectRaises([&] { evaluator.SetText("2"); },
                   "The expression cannot be changed while it is being evaluated.");
    }
    AValue = VarFromInt(depth);
  });
  evaluator.Evaluate();
  // Both calls assign after the nesting, when depth is already 2.
  EXPECT_EQ(evaluator.GetResult().AsInteger(), 2);
  evaluator.SetText("2");  // the outer evaluation is over
  EXPECT_EQ(evaluator.GetText(), "2");
}

TEST(ChangeWhileEvaluating, AFailedEvaluationClearsTheGuard) {
  TZEvaluator evaluator;
  evaluator.SetText("@a");
  // The error leaves Evaluate through the handler, so the guard has to be released on that way out
  // as well, or the evaluator would refuse new texts from then on.
  evaluator.SetOnGetParam([](const std::string&, Variant&) { Error("host failed"); });
  ExpectRaises([&] { evaluator.Evaluate(); }, "host failed");
  evaluator.SetText("1");
  EXPECT_EQ(evaluator.GetText(), "1");
}

}  // namespace
}  // namespace Ev
