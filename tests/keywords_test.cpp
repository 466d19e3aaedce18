// The keyword index gives what a scan of its table with KeywordMatch gives,
// for every keyword and for texts that come close to one.
#include "tarvex/lexer/keywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ev {
namespace {

// Each keyword of every table in three letter cases, cut, extended and with
// one byte changed, plus texts no keyword is near.
std::vector<std::string> Candidates() {
  std::vector<std::string> texts = {"", "@", "(", ")", ",", "1", "==", "<<", "ANDX", "a",
                                    "SUBSTRINGS", "REPLICATEX", std::string("A\0D", 3),
                                    "\xC3\x84ND", "_", "UKNOWN", "LONGERTHANFIFTEENBYTES"};
  const auto add = [&texts](std::string_view AKeyword) {
    std::string k(AKeyword);
    std::string lower = k, mixed = k;
    for (std::size_t i = 0; i < k.size(); ++i) {
      if (k[i] >= 'A' && k[i] <= 'Z') {
        lower[i] = static_cast<char>(k[i] - 'A' + 'a');
        if (i % 2) mixed[i] = lower[i];
      }
    }
    texts.insert(texts.end(), {k, lower, mixed, k.substr(1), k.substr(0, k.size() - 1), k + "S",
                               "_" + k, k + "1"});
    for (std::size_t i = 0; i < k.size(); ++i) {
      std::string changed = k;
      changed[i] = static_cast<char>(changed[i] + 1);
      texts.push_back(changed);
    }
  };
  for (auto keyword : OperatorStr) add(keyword);
  for (auto keyword : FunctionStr) add(keyword);
  for (auto keyword : SpecialOperatorStr) add(keyword);
  for (auto keyword : ConstStr) add(keyword);
  return texts;
}

TEST(KeywordIndex, AgreesWithAScanOfEachTable) {
  for (const std::string& text : Candidates()) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OperatorIndex.Find(text), KeywordScan(OperatorStr, text));
    EXPECT_EQ(FunctionIndex.Find(text), KeywordScan(FunctionStr, text));
    EXPECT_EQ(SpecialOperatorIndex.Find(text), KeywordScan(SpecialOperatorStr, text));
    EXPECT_EQ(ConstIndex.Find(text), KeywordScan(ConstStr, text));
    EXPECT_EQ(FindOperator(text), StrToOp(text));
    EXPECT_EQ(FindFunction(text), StrToFunction(text));
  }
}

}  // namespace
}  // namespace Ev
