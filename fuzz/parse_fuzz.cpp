// Any bytes as an expression: the parse must end without a crash, fail only
// with the library's own exceptions, and leave no tree after a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tarvex/tarvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string text(reinterpret_cast<const char*>(AData), ASize);
  Ev::TZEvaluator evaluator;
  try {
    evaluator.SetText(text);
  } catch (const Ev::Exception&) {
    if (evaluator.GetExprTree()) std::abort();  // a failed parse frees its tree
  }
  if (evaluator.GetText() != text) std::abort();
  return 0;
}
