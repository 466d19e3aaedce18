// The LIKE walk over texts read in place: what TZEvaluator::Like answers,
// for the engines that hold no std::string of the value.
#pragma once

#include <string_view>

namespace Ev {

// Raises ERangeError where the walk reads outside either text.
bool LikeMatch(std::string_view AValue, std::string_view AMask);

// A mask of bytes that stand for themselves, then one "%" at the end.
inline bool IsPrefixMask(std::string_view AMask) {
  return !AMask.empty() && AMask.back() == '%' && AMask.find_first_of("%[_") == AMask.size() - 1;
}

// LIKE over such a mask, APrefix the mask without its "%": the walk takes
// the bytes of the prefix while the value lasts, then the rest of the
// value. So a value at least as long must begin with it, and a shorter one
// must be where it begins.
inline bool LikePrefix(std::string_view AValue, std::string_view APrefix) {
  return AValue.size() >= APrefix.size() ? AValue.starts_with(APrefix) : APrefix.starts_with(AValue);
}

}  // namespace Ev
