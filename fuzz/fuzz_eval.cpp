// Any text, evaluated with variables of every kind drawn from the input, with
// the decimal separator "." or ",". The first byte picks the separator and
// the evaluator (a plain one runs compiled code, a derived one walks the
// tree), the next eight seed the variable values, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/common.h"

namespace {

uint64_t Mix(uint64_t ASeed, const std::string& AName) {
  uint64_t h = ASeed ^ 0x9E3779B97F4A7C15ull;
  for (const char c : AName) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h ^ (h >> 29);
}

Ev::Variant ValueFor(uint64_t ASeed, const std::string& AName) {
  const uint64_t h = Mix(ASeed, AName);
  const uint64_t bits = ASeed * (h | 1);
  switch (h % 7) {
    case 0: return Ev::Null;
    case 1: return Ev::Unassigned;
    case 2: return Ev::VarFromBool(bits & 1);
    case 3: return Ev::VarFromInt(static_cast<int32_t>(bits));
    case 4: {
      double value;  // any bit pattern, NaN and infinities included
      std::memcpy(&value, &bits, sizeof value);
      return Ev::VarFromReal(value);
    }
    case 5: return Ev::VarFromCurr(Ev::Currency::FromScaled(static_cast<int64_t>(bits)));
    default: return Ev::VarFromLStr(AName.substr(0, bits % (AName.size() + 1)) + std::to_string(bits % 100));
  }
}

// Replaces nothing, but being derived it walks the tree.
class TWalkingEvaluator : public Ev::TZEvaluator {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize < 9) return 0;
  Ev::SetMaxTextLength(1 << 20);  // keep REPLICATE within the fuzzer's memory
  Ev::SetDecimalSeparator((AData[0] & 1) ? ',' : '.');
  uint64_t seed;
  std::memcpy(&seed, AData + 1, sizeof seed);
  const std::string text(reinterpret_cast<const char*>(AData + 9), ASize - 9);
  Ev::TZEvaluator plain;
  TWalkingEvaluator walking;
  Ev::TZEvaluator& evaluator = (AData[0] & 2) ? walking : plain;
  evaluator.SetOnGetParam([seed](const std::string& AName, Ev::Variant& AValue) { AValue = ValueFor(seed, AName); });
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
