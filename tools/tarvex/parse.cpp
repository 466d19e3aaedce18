#include "parse.h"

#include <utility>

#include "messages.h"  // MessageOf

namespace Tool {

namespace {

bool IsComparison(int32_t AOperator) {
  switch (AOperator) {
    case Ev::opEQ: case Ev::opGT: case Ev::opLT: case Ev::opGTEQ: case Ev::opLTEQ:
    case Ev::opIGTEQ: case Ev::opILTEQ: case Ev::opDIF: case Ev::opIN: case Ev::opLIKE:
    case Ev::opBETWEEN:
      return true;
    default:
      return false;
  }
}

// The operator of a node, opUnknown for any other node.
int32_t OperatorOf(const Ev::TZExprNode& ANode) {
  if (ANode.GetExprType() != Ev::etOperator || Ev::VarType(ANode.GetValue()) != Ev::varInteger) return Ev::opUnknown;
  const int32_t op = ANode.GetValue().IntValue();
  return op > Ev::opUnknown && op < Ev::OperatorCount ? op : Ev::opUnknown;
}

}  // namespace

void ParseText(Ev::TZEvaluator& AEvaluator, const std::string& AText, bool ALenient) {
  try {
    // the same text again would not parse again
    if (AEvaluator.GetText() == AText) AEvaluator.SetText(AText.empty() ? " " : "");
    AEvaluator.SetText(AText);
  } catch (const std::exception& e) {
    // a text refused before the tokenizer saw it has no position
    const bool read = AEvaluator.GetText() == AText;
    throw TParseError(MessageOf(e), read ? AEvaluator.GetParser().TokenStart() : 0);
  }
  if (ALenient) return;
  if (std::string message = Ev::UnusedTextMessage(AEvaluator); !message.empty())
    throw TParseError(std::move(message), AEvaluator.GetUnusedPosition());
}

std::vector<std::string> PrecedenceNotes(const Ev::TZExprNode* ATree) {
  std::vector<std::string> notes;
  // a node with the operator of its parent; the walk keeps its own stack
  std::vector<std::pair<const Ev::TZExprNode*, int32_t>> pending;
  if (ATree) pending.emplace_back(ATree, Ev::opUnknown);
  while (!pending.empty()) {
    const auto [node, parent] = pending.back();
    pending.pop_back();
    const int32_t op = OperatorOf(*node);
    if ((parent == Ev::opPLUS || parent == Ev::opMINUS) && IsComparison(op))
      notes.push_back("note: \"" + std::string(Ev::OperatorStr[static_cast<std::size_t>(op)]) +
                      "\" is applied before the \"" + std::string(Ev::OperatorStr[static_cast<std::size_t>(parent)]) +
                      "\" around it; put brackets around the sum if it should be compared");
    const Ev::TArgsObjectList& args = node->GetArgs();
    for (int32_t i = args.Count(); i-- > 0;) pending.emplace_back(&args[i], op);
  }
  return notes;
}

}  // namespace Tool
