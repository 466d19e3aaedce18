// Two texts as value and mask for LIKE: the value up to the first zero byte,
// the mask after it. The match ends with an answer or an Ev::Exception. The
// walk stops at the end of the shorter text, so a mask without wildcards
// matches exactly the values it begins with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tarvex/tarvex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  const std::string input(reinterpret_cast<const char*>(AData), ASize);
  const std::size_t split = input.find('\0');
  const std::string value = input.substr(0, split);
  const std::string mask = split == std::string::npos ? std::string() : input.substr(split + 1);
  Ev::TZEvaluator evaluator;
  try {
    const bool matched = evaluator.Like(value, mask);
    if (mask.find_first_of("%_[") == std::string::npos && matched != mask.starts_with(value)) std::abort();
  } catch (const Ev::Exception&) {
  }
  return 0;
}
