// Loads arbitrary bytes as a saved tree. A load either fails with
// Ev::Exception or gives a tree that saves, loads and saves again to the
// same bytes, shows in a tree view and evaluates or fails with
// Ev::Exception; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tarvex/tarvex.h"

namespace {

std::vector<uint8_t> Save(const Ev::TZEvaluator& AEvaluator) {
  Ev::TMemoryStream stream;
  AEvaluator.SaveToStream(stream);
  return stream.GetData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize > 1 << 20) return 0;
  Ev::TMemoryStream input;
  if (ASize > 0) input.Write(AData, static_cast<int32_t>(ASize));
  input.SetPosition(0);
  Ev::TZEvaluator evaluator;
  try {
    evaluator.LoadFromStream(input);
  } catch (const Ev::Exception&) {
    if (evaluator.GetExprTree() != nullptr) std::abort();  // a failed load changed the component
    return 0;
  }
  const std::vector<uint8_t> once = Save(evaluator);
  Ev::TMemoryStream again;
  again.Write(once.data(), static_cast<int32_t>(once.size()));
  again.SetPosition(0);
  Ev::TZEvaluator reloaded;
  reloaded.LoadFromStream(again);
  if (again.GetPosition() != again.GetSize() || Save(reloaded) != once) std::abort();
  Ev::TTreeView view;
  reloaded.ExprAsTreeView(view);
  reloaded.SetOnGetParam([](const std::string&, Ev::Variant& AValue) { AValue = Ev::VarFromInt(1); });
  try {
    reloaded.Evaluate();
  } catch (const Ev::Exception&) {
  }
  return 0;
}
