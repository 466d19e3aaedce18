// The compiled code of a plain evaluator against the tree walk of a derived
// one: for any text, both must give the same value, ask the handler for the
// same names in the same order, and raise the same errors. The first byte
// picks the separator, answers that are mostly reals (so that the code runs
// over doubles and hands over where a value breaks that) and many runs; the
// next eight seed the values, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "fuzz/common.h"

namespace {

struct THost {
  uint64_t Seed;
  bool Reals;
  uint32_t Calls = 0;
  std::string Log;

  void Answer(const std::string& AName, Ev::Variant& AValue) {
    Log += AName;
    Log += ';';
    const uint64_t pick = Ev::Fuzz::Mix(Seed + Calls++, AName);
    if (Reals && pick % 8 != 0) {
      static const double reals[] = {0, 1.5, -2, 3, 1e308, -1e308, 0.5, -0.0, 1e-300, 7};
      AValue = Ev::VarFromReal(reals[pick / 8 % (sizeof reals / sizeof *reals)]);
      return;
    }
    AValue = Ev::Fuzz::ValueFor(Seed + Calls, AName);
  }
};

std::string Outcome(Ev::TZEvaluator& AEvaluator, const THost& AHost) {
  std::string outcome;
  try {
    AEvaluator.Evaluate();
    const Ev::Variant& value = AEvaluator.GetResult().GetValue();
    outcome = "value " + std::to_string(Ev::VarType(value)) + " ";
    try {
      outcome += Ev::VarToStr(value);
    } catch (const Ev::Exception& E) {
      outcome += "(" + E.Message() + ")";
    }
  } catch (const Ev::Exception& E) {
    outcome = std::string("raise ") + typeid(E).name() + " " + E.Message();
  }
  return outcome + " | " + AHost.Log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  Ev::Fuzz::TEvalInput input;
  if (!Ev::Fuzz::ReadEvalInput(AData, ASize, input)) return 0;
  const uint64_t seed = input.Seed;
  const std::string& text = input.Text;
  const bool reals = input.Flags & 2;
  const int runs = (input.Flags & 4) ? 40 : 2;
  Ev::TZEvaluator plain;
  Ev::Fuzz::TWalkingEvaluator walking;
  THost plainHost{seed, reals, 0, {}}, walkingHost{seed, reals, 0, {}};
  plain.SetOnGetParam([&](const std::string& AName, Ev::Variant& AValue) { plainHost.Answer(AName, AValue); });
  walking.SetOnGetParam([&](const std::string& AName, Ev::Variant& AValue) { walkingHost.Answer(AName, AValue); });
  try {
    plain.SetText(text);
    walking.SetText(text);
  } catch (const Ev::Exception&) {
    return 0;
  }
  for (int run = 0; run < runs; ++run) {
    const std::string expected = Outcome(walking, walkingHost);
    if (expected.find("Expression too deeply nested.") != std::string::npos) return 0;  // only the walk nests
    const std::string actual = Outcome(plain, plainHost);
    if (actual != expected) {
      std::fprintf(stderr, "walk: %s\nflat: %s\n", expected.c_str(), actual.c_str());
      std::abort();
    }
  }
  return 0;
}
