// Any bytes as a saved tree. A load either fails with Ev::Exception, leaving
// no tree, or gives a tree that evaluates (or fails with Ev::Exception), shows
// in a tree view, and saves to bytes that load and save again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize > 1 << 20) return 0;
  Ev::SetMaxTextLength(1 << 20);  // keep REPLICATE within the fuzzer's memory
  Ev::TZEvaluator evaluator;
  try {
    Ev::Fuzz::Load(evaluator, AData, ASize);
  } catch (const Ev::Exception&) {
    if (evaluator.GetExprTree() != nullptr) std::abort();  // a failed load changed the component
    return 0;
  }
  evaluator.SetOnGetParam([](const std::string& AName, Ev::Variant& AValue) {
    AValue = AName.size() % 2 ? Ev::VarFromInt(1) : Ev::VarFromLStr(AName);
  });
  try {
    evaluator.Evaluate();
    try { (void)evaluator.GetResult().AsString(); } catch (const Ev::Exception&) {}
  } catch (const Ev::Exception&) {
  }
  Ev::TTreeView view;
  evaluator.ExprAsTreeView(view);
  Ev::Fuzz::CheckRoundTrip(evaluator);
  return 0;
}
