// The compiled code of a plain evaluator against the tree walk of a derived
// one: for any text, both must give the same value, ask the handler for the
// same names in the same order, and raise the same errors. With most names
// bound, both again, against the handler answering those names alike. The
// first byte picks the separator, answers that are mostly reals (so that the
// code's shortcuts for doubles run beside the odd other kind), many runs and
// the bindings; the next eight seed the values, the rest is the text.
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
  const Ev::Fuzz::TBoundValues* Bound;  // names a bound evaluator never asks for
  uint32_t Calls = 0;
  std::string Log;

  void Answer(const std::string& AName, Ev::Variant& AValue) {
    if (Bound && Bound->Answer(AName, AValue)) return;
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
  const bool bind = input.Flags & 8;
  Ev::TZEvaluator plain, boundPlain;
  Ev::Fuzz::TWalkingEvaluator walking, boundWalking;
  Ev::Fuzz::TBoundValues bound;
  const Ev::Fuzz::TBoundValues* answered = bind ? &bound : nullptr;
  THost plainHost{seed, reals, answered, 0, {}}, walkingHost{seed, reals, answered, 0, {}};
  THost boundPlainHost{seed, reals, nullptr, 0, {}}, boundWalkingHost{seed, reals, nullptr, 0, {}};
  plain.SetOnGetParam([&](const std::string& AName, Ev::Variant& AValue) { plainHost.Answer(AName, AValue); });
  walking.SetOnGetParam([&](const std::string& AName, Ev::Variant& AValue) { walkingHost.Answer(AName, AValue); });
  boundPlain.SetOnGetParam([&](const std::string& N, Ev::Variant& V) { boundPlainHost.Answer(N, V); });
  boundWalking.SetOnGetParam([&](const std::string& N, Ev::Variant& V) { boundWalkingHost.Answer(N, V); });
  try {
    plain.SetText(text);
    walking.SetText(text);
    if (bind) {
      boundPlain.SetText(text);
      boundWalking.SetText(text);
    }
  } catch (const Ev::Exception&) {
    return 0;
  }
  if (bind) {
    bound.Choose(walking, seed);
    bound.BindIn(boundPlain);
    bound.BindIn(boundWalking);
  }
  for (int run = 0; run < runs; ++run) {
    bound.Draw(seed + static_cast<uint64_t>(run));
    const std::string expected = Outcome(walking, walkingHost);
    if (expected.find("Expression too deeply nested.") != std::string::npos) return 0;  // only the walk nests
    const std::string actual = Outcome(plain, plainHost);
    if (actual != expected) {
      std::fprintf(stderr, "walk: %s\nflat: %s\n", expected.c_str(), actual.c_str());
      std::abort();
    }
    if (!bind) continue;
    const std::string boundWalked = Outcome(boundWalking, boundWalkingHost);
    const std::string boundRun = Outcome(boundPlain, boundPlainHost);
    if (boundWalked != expected || boundRun != expected) {
      std::fprintf(stderr, "handler: %s\nbound walk: %s\nbound flat: %s\n", expected.c_str(), boundWalked.c_str(),
                   boundRun.c_str());
      std::abort();
    }
  }
  return 0;
}
