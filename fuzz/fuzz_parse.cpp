// Any bytes as an expression: the parse ends with a tree or an Ev::Exception
// (and then no tree); a tree shows in a tree view, and saves to bytes that
// load back and save again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  Ev::TZEvaluator evaluator;
  try {
    evaluator.SetText(text);
  } catch (const Ev::Exception&) {
    if (evaluator.GetExprTree() != nullptr) std::abort();  // a failed parse frees its tree
    (void)evaluator.GetCursor();
    return 0;
  }
  if (evaluator.GetText() != text) std::abort();
  if (evaluator.GetCursor() < 0 || evaluator.GetCursor() > static_cast<int32_t>(ASize) + 3) std::abort();
  Ev::TTreeView view;
  evaluator.ExprAsTreeView(view);
  Ev::Fuzz::CheckRoundTrip(evaluator);
  return 0;
}
