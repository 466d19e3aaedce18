// Any bytes as an expression, under both precedences: the parse ends with a
// tree or an Ev::Exception (and then no tree); a tree shows in a tree view,
// saves to bytes that load back and save again unchanged, and its
// bracketed text reads back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common.h"

namespace {

using namespace Ev;

// The saved bytes of the tree alone, without the text before them.
std::vector<uint8_t> TreeBytes(const TZEvaluator& AEvaluator) {
  std::vector<uint8_t> saved = Fuzz::Save(AEvaluator);
  uint32_t length = 0;
  std::memcpy(&length, saved.data() + 1, sizeof length);
  saved.erase(saved.begin(), saved.begin() + 5 + static_cast<std::ptrdiff_t>(length));
  return saved;
}

// Under two levels an IN's members are single operands: a sign node among
// them (@a IN (-@b)) has brackets there that the list does not read.
bool SignNodeInList(const TZExprNode& ANode) {
  std::vector<const TZExprNode*> pending{&ANode};
  while (!pending.empty()) {
    const TZExprNode& node = *pending.back();
    pending.pop_back();
    const TArgsObjectList& args = node.GetArgs();
    const bool list = node.GetExprType() == etOperator && node.GetValue().Kind() == varInteger &&
                      node.GetValue().IntValue() == opIN;
    for (int32_t i = 0; i < args.Count(); ++i) {
      if (list && i > 0 && args[i].GetExprType() == etOperator) return true;
      pending.push_back(&args[i]);
    }
  }
  return false;
}

// A complete tree's bracketed text parses, under the same precedence, to
// the very same tree; an incomplete one (an operand missing, an argument
// count wrong) only has to write out.
void CheckBrackets(const TZEvaluator& AEvaluator) {
  const std::string bracketed = AEvaluator.GetBracketedText();
  if (AEvaluator.BracketedTextWith(AEvaluator.GetPrecedence()) != bracketed) std::abort();
  try {
    AEvaluator.Check();
  } catch (const Exception&) {
    return;
  }
  if (AEvaluator.GetPrecedence() == pcTwoLevel && SignNodeInList(*AEvaluator.GetExprTree())) return;
  TZEvaluator again;
  again.SetPrecedence(AEvaluator.GetPrecedence());
  try {
    again.SetText(bracketed);
  } catch (const Exception&) {
    std::abort();
  }
  if (!again.GetExprTree() || again.GetUnusedPosition() != 0 || TreeBytes(again) != TreeBytes(AEvaluator))
    std::abort();
}

void CheckParse(const std::string& AText, TPrecedence APrecedence) {
  TZEvaluator evaluator;
  evaluator.SetPrecedence(APrecedence);
  try {
    evaluator.SetText(AText);
  } catch (const Exception&) {
    if (evaluator.GetExprTree() != nullptr) std::abort();  // a failed parse frees its tree
    (void)evaluator.GetCursor();
    return;
  }
  if (evaluator.GetText() != AText) std::abort();
  if (evaluator.GetCursor() < 0 || evaluator.GetCursor() > static_cast<int32_t>(AText.size()) + 3) std::abort();
  TTreeView view;
  evaluator.ExprAsTreeView(view);
  Fuzz::CheckRoundTrip(evaluator);
  if (evaluator.GetExprTree()) CheckBrackets(evaluator);
  (void)ReadsOtherwiseMessage(evaluator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  CheckParse(text, pcTwoLevel);
  CheckParse(text, pcStandard);
  return 0;
}
