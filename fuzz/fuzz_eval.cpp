// Any text, evaluated with variables of every kind drawn from the input, with
// the decimal separator "." or ",". The first byte picks the separator and
// the evaluator (a plain one runs compiled code, a derived one walks the
// tree), the next eight seed the variable values, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  Ev::Fuzz::TEvalInput input;
  if (!Ev::Fuzz::ReadEvalInput(AData, ASize, input)) return 0;
  const uint64_t seed = input.Seed;
  const std::string& text = input.Text;
  Ev::TZEvaluator plain;
  Ev::Fuzz::TWalkingEvaluator walking;
  Ev::TZEvaluator& evaluator = (input.Flags & 2) ? walking : plain;
  evaluator.SetPrecedence((input.Flags & 4) ? Ev::pcStandard : Ev::pcTwoLevel);
  evaluator.SetOnGetParam([seed](const std::string& AName, Ev::Variant& AValue) { AValue = Ev::Fuzz::ValueFor(seed, AName); });
  try {
    evaluator.SetText(text);
  } catch (const Ev::Exception&) {
    return 0;
  }
  for (int round = 0; round < 2; ++round) {
    try {
      evaluator.Evaluate();
      const Ev::TResult& result = evaluator.GetResult();
      try { (void)result.AsString(); } catch (const Ev::Exception&) {}
      try { (void)result.AsFloat(); } catch (const Ev::Exception&) {}
      try { (void)result.AsInteger(); } catch (const Ev::Exception&) {}
      try { (void)result.AsBoolean(); } catch (const Ev::Exception&) {}
      try { (void)result.AsCurrency(); } catch (const Ev::Exception&) {}
    } catch (const Ev::Exception&) {
    }
  }
  Ev::Fuzz::CheckRoundTrip(evaluator);
  return 0;
}
