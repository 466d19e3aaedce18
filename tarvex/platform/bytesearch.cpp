// Two-way string matching (Crochemore and Perrin): linear time, constant
// space, for the systems whose C library has no memmem.
#include <algorithm>
#include <cstring>

#include "tarvex/platform/system.h"

namespace Ev::System {

namespace {

using TIndex = std::ptrdiff_t;

// Start (less one) of the maximal suffix of AX under the byte order, or its
// reverse when AReversed; its period in APeriod.
TIndex MaximalSuffix(const unsigned char* AX, TIndex ASize, bool AReversed, TIndex& APeriod) {
  TIndex suffix = -1, j = 0, k = 1;
  APeriod = 1;
  while (j + k < ASize) {
    const unsigned char a = AX[j + k];
    const unsigned char b = AX[suffix + k];
    if (AReversed ? a > b : a < b) {
      j += k;
      k = 1;
      APeriod = j - suffix;
    } else if (a == b) {
      if (k != APeriod) {
        ++k;
      } else {
        j += APeriod;
        k = 1;
      }
    } else {
      suffix = j;
      j = suffix + 1;
      k = APeriod = 1;
    }
  }
  return suffix;
}

}  // namespace

const char* SearchBytes(const char* AText, std::size_t ATextSize, const char* APattern,
                        std::size_t APatternSize) noexcept {
  if (APatternSize > ATextSize) return nullptr;
  const auto* x = reinterpret_cast<const unsigned char*>(APattern);
  const auto* y = reinterpret_cast<const unsigned char*>(AText);
  const auto m = static_cast<TIndex>(APatternSize);
  const auto n = static_cast<TIndex>(ATextSize);
  if (m == 1) return static_cast<const char*>(std::memchr(AText, x[0], ATextSize));

  // The critical factorisation: x = x[0..ell] x[ell+1..m).
  TIndex p = 0, q = 0;
  const TIndex i1 = MaximalSuffix(x, m, false, p);
  const TIndex i2 = MaximalSuffix(x, m, true, q);
  const TIndex ell = i1 > i2 ? i1 : i2;
  TIndex period = i1 > i2 ? p : q;

  if (std::memcmp(x, x + period, static_cast<std::size_t>(ell + 1)) == 0) {
    // periodic: what matched of the left part is remembered across a shift
    TIndex memory = -1;
    for (TIndex j = 0; j <= n - m;) {
      TIndex i = std::max(ell, memory) + 1;
      while (i < m && x[i] == y[i + j]) ++i;
      if (i < m) {
        j += i - ell;
        memory = -1;
        continue;
      }
      i = ell;
      while (i > memory && x[i] == y[i + j]) --i;
      if (i <= memory) return AText + j;
      j += period;
      memory = m - period - 1;
    }
    return nullptr;
  }
  period = std::max(ell + 1, m - ell - 1) + 1;
  for (TIndex j = 0; j <= n - m;) {
    TIndex i = ell + 1;
    while (i < m && x[i] == y[i + j]) ++i;
    if (i < m) {
      j += i - ell;
      continue;
    }
    i = ell;
    while (i >= 0 && x[i] == y[i + j]) --i;
    if (i < 0) return AText + j;
    j += period;
  }
  return nullptr;
}

}  // namespace Ev::System
