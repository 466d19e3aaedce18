// Any text: parse, evaluate with a handler that answers every variable, show
// the tree, save and load it back. Only Ev::Exception may escape the library.
#include <tarvex/tarvex.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  Ev::SetMaxTextLength(1 << 20);  // keep REPLICATE within the fuzzer's memory
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  Ev::TZEvaluator evaluator;
  evaluator.SetOnGetParam([](const std::string& AName, Ev::Variant& AValue) {
    switch (AName.size() % 4) {
      case 0: AValue = Ev::VarFromReal(1.5); break;
      case 1: AValue = Ev::VarFromLStr(AName); break;
      case 2: AValue = Ev::Null; break;
      default: AValue = Ev::VarFromInt(-7);
    }
  });
  try {
    evaluator.SetText(text);
  } catch (const Ev::Exception&) {
    return 0;
  }
  try {
    evaluator.Evaluate();
    (void)evaluator.GetResult().AsString();
  } catch (const Ev::Exception&) {
  }
  try {
    Ev::TTreeView view;
    evaluator.ExprAsTreeView(view);
    Ev::TMemoryStream stream;
    evaluator.SaveToStream(stream);
    stream.SetPosition(0);
    Ev::TZEvaluator loaded;
    loaded.LoadFromStream(stream);
  } catch (const Ev::Exception&) {
  }
  return 0;
}
