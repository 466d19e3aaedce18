// 128-bit integers for exact Currency arithmetic: the compiler's own where
// it has them, else a pair of 64-bit words with the operations C++ gives
// the built-in types (wrapping, division truncating toward zero).
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <type_traits>

namespace Ev {

// A two's complement number split into a low and a high 64-bit word. Add, subtract, multiply and
// left shift give the same bits for both kinds; Signed matters for ordering, right shift and
// division.
template <bool Signed>
class TWide128 {
public:
  constexpr TWide128() = default;
  // The sign of T, not of this class, decides the high word: int -1 fills both words with ones,
  // while a uint64_t leaves the high word zero.
  template <std::integral T>
  constexpr TWide128(T AValue)  // NOLINT: as implicit as a built-in integer
      : FLo(static_cast<uint64_t>(AValue)),
        FHi(std::is_signed_v<T> && AValue < 0 ? ~uint64_t{0} : 0) {}
  // Copies the bits unchanged, so a signed -1 becomes the unsigned 2^128 - 1.
  template <bool OtherSigned>
    requires(OtherSigned != Signed)
  constexpr explicit TWide128(TWide128<OtherSigned> AValue) : FLo(AValue.Low()), FHi(AValue.High()) {}

  // Keeps only the low word, cut down further to T; the high word is dropped.
  template <std::integral T>
  constexpr explicit operator T() const { return static_cast<T>(FLo); }
  constexpr uint64_t Low() const { return FLo; }
  constexpr uint64_t High() const { return FHi; }

  friend constexpr TWide128 operator+(TWide128 A, TWide128 B) {
    const uint64_t lo = A.FLo + B.FLo;
    // An unsigned sum that wrapped is smaller than either operand, which signals the carry: all
    // ones plus 1 gives lo 0 and adds 1 to the high word.
    return Make(lo, A.FHi + B.FHi + (lo < A.FLo ? 1 : 0));
  }
  friend constexpr TWide128 operator-(TWide128 A, TWide128 B) {
    return Make(A.FLo - B.FLo, A.FHi - B.FHi - (A.FLo < B.FLo ? 1 : 0));
  }
  friend constexpr TWide128 operator-(TWide128 A) { return TWide128{} - A; }
  friend constexpr TWide128 operator*(TWide128 A, TWide128 B) {
    TWide128 product = MultiplyWords(A.FLo, B.FLo);
    // The cross products weigh 2^64, so they touch only the high word. The product of the two high
    // words weighs 2^128 and falls away, which also makes this right for negative operands.
    product.FHi += A.FLo * B.FHi + A.FHi * B.FLo;
    return product;
  }
  friend constexpr TWide128 operator/(TWide128 A, TWide128 B) { return Divide(A, B, false); }
  friend constexpr TWide128 operator%(TWide128 A, TWide128 B) { return Divide(A, B, true); }
  friend constexpr TWide128 operator&(TWide128 A, TWide128 B) { return Make(A.FLo & B.FLo, A.FHi & B.FHi); }
  friend constexpr TWide128 operator<<(TWide128 A, int AShift) {
    // Shifts must be 0 to 127. Zero returns early because the last line would otherwise shift a
    // 64-bit word by 64, which is undefined.
    if (AShift == 0) return A;
    if (AShift >= 64) return Make(0, A.FLo << (AShift - 64));
    return Make(A.FLo << AShift, (A.FHi << AShift) | (A.FLo >> (64 - AShift)));
  }
  // arithmetic for the signed kind, logical for the unsigned
  friend constexpr TWide128 operator>>(TWide128 A, int AShift) {
    if (AShift == 0) return A;
    const uint64_t fill = Signed && A.Negative() ? ~uint64_t{0} : 0;
    if (AShift >= 64) {
      const int rest = AShift - 64;
      // A shift of exactly 64 is split off for the same reason. For 68, rest is 4 and the top 4
      // bits of the low word come from fill.
      return Make(rest == 0 ? A.FHi : (A.FHi >> rest) | (fill << (64 - rest)), fill);
    }
    return Make((A.FLo >> AShift) | (A.FHi << (64 - AShift)), (A.FHi >> AShift) | (fill << (64 - AShift)));
  }
  friend constexpr bool operator==(TWide128 A, TWide128 B) = default;
  friend constexpr std::strong_ordering operator<=>(TWide128 A, TWide128 B) {
    if (A.FHi != B.FHi) {
      // Only the high word carries the sign; low words compare unsigned even for negative numbers.
      if constexpr (Signed) return static_cast<int64_t>(A.FHi) <=> static_cast<int64_t>(B.FHi);
      else return A.FHi <=> B.FHi;
    }
    return A.FLo <=> B.FLo;
  }

  constexpr TWide128& operator+=(TWide128 B) { return *this = *this + B; }
  constexpr TWide128& operator-=(TWide128 B) { return *this = *this - B; }
  constexpr TWide128& operator++() { return *this += 1; }

private:
  static constexpr TWide128 Make(uint64_t ALo, uint64_t AHi) {
    TWide128 result;
    result.FLo = ALo;
    result.FHi = AHi;
    return result;
  }
  constexpr bool Negative() const { return (FHi >> 63) != 0; }

  static constexpr TWide128 MultiplyWords(uint64_t A, uint64_t B) {
    const uint64_t a0 = A & 0xFFFFFFFF, a1 = A >> 32, b0 = B & 0xFFFFFFFF, b1 = B >> 32;
    const uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1, high = a1 * b1;
    // Sums three values below 2^32, so it cannot overflow 64 bits; what exceeds its low half is
    // carried into the high word below.
    const uint64_t cross = (low >> 32) + (mid1 & 0xFFFFFFFF) + (mid2 & 0xFFFFFFFF);
    return Make((cross << 32) | (low & 0xFFFFFFFF), high + (mid1 >> 32) + (mid2 >> 32) + (cross >> 32));
  }

  // Quotient or remainder of the magnitudes, signed as C++ signs them: the
  // quotient toward zero, the remainder with the dividend's sign.
  static constexpr TWide128 Divide(TWide128 A, TWide128 B, bool ARemainder) {
    const bool negativeA = Signed && A.Negative(), negativeB = Signed && B.Negative();
    // Negating the lowest signed value wraps to itself, but read as unsigned those bits are its
    // magnitude, 2^127. B must not be zero.
    const TWide128<false> n(negativeA ? -A : A), d(negativeB ? -B : B);
    TWide128<false> quotient, rest;
    if (n.High() == 0 && d.High() == 0) {
      quotient = n.Low() / d.Low();
      rest = n.Low() % d.Low();
    } else {
      // Binary long division: dividend bits enter rest from the top, and where d fits, it is
      // subtracted and that quotient bit set.
      for (int bit = 127; bit >= 0; --bit) {
        rest = (rest << 1) + ((n >> bit) & 1);
        if (rest >= d) {
          rest -= d;
          quotient = quotient + (TWide128<false>{1} << bit);
        }
      }
    }
    // For -7 and 2 the magnitudes give quotient 3 and rest 1, returned as -3 and -1.
    if (ARemainder) return negativeA ? -TWide128(rest) : TWide128(rest);
    return negativeA != negativeB ? -TWide128(quotient) : TWide128(quotient);
  }

  uint64_t FLo = 0;
  uint64_t FHi = 0;
};

#if defined(__SIZEOF_INT128__) && !defined(TARVEX_PORTABLE_INT128)
// __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ using TInt128 = __int128;
__extension__ using TUInt128 = unsigned __int128;
#else
using TInt128 = TWide128<true>;
using TUInt128 = TWide128<false>;
#endif

}  // namespace Ev
