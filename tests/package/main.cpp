/*
 * Succeeds only if evaluating without an expression raises an Ev::Exception.
 */
#include <tarvex/tarvex.h>

#include <cstdio>

int main() {
  Ev::TZEvaluator evaluator;
  try {
    evaluator.Evaluate();
  } catch (const Ev::Exception& e) {
    std::printf("%s\n", e.what());
    return 0;
  }
  return 1;
}
