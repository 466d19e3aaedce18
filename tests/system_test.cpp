// The system layer: the portable fallbacks are checked against what the
// compiler and the standard library give, on every system.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarvex/platform/int128.h"
#include "tarvex/platform/system.h"

namespace Ev {
namespace {

// Turns the pointer into an offset and null into npos, so that the result compares directly with
// string_view::find.
std::size_t Search(std::string_view AText, std::string_view APattern) {
  const char* hit = System::SearchBytes(AText.data(), AText.size(), APattern.data(), APattern.size());
  return hit ? static_cast<std::size_t>(hit - AText.data()) : std::string_view::npos;
}

TEST(SearchBytes, FindsTheFirstOccurrence) {
  using namespace std::string_literals;
  // The table holds no expected offsets: string_view::find supplies them. Texts with a NUL need
  // the s suffix, because a plain literal would end at the first NUL when it becomes a
  // std::string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc", "abc"}, {"abc", "abcd"}, {"xabcabc", "abc"}, {"aaaaab", "aab"},
      {"aaaaaaaa", "aaab"}, {"abababac", "ababac"}, {"abcabcabd", "abcabd"},
      {"zzzzzzzzzz", "z"}, {"zzzz", "y"}, {"ba", "ab"},
      // bytes above 127 order after the others; NUL is a byte like any other
      {"a\xff\x80" "a\x80", "a\x80"}, {"\0\0\x01\0"s, "\0\x01"s}, {"\x80\x7f\x80\x7f\x81", "\x7f\x81"},
      // periodic patterns whose left part must be remembered across a shift
      {"abaabaabaabaabb", "abaabaabb"}, {"aabaabaabaabaab", "aabaabaab"}};
  for (const auto& [text, pattern] : cases)
    EXPECT_EQ(Search(text, pattern), std::string_view(text).find(pattern)) << text << " / " << pattern;
}

// Texts over two or three letters meet every factorisation the search
// chooses between.
TEST(SearchBytes, AgreesWithFindOnRandomTexts) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(19);
  for (int round = 0; round < 20000; ++round) {
    const int letters = 2 + round % 2;
    auto make = [&](std::size_t ALength) {
      std::string text;
      for (std::size_t i = 0; i < ALength; ++i) text += static_cast<char>('a' + random() % letters);
      return text;
    };
    // Patterns have 1 to 8 letters and texts 0 to 39, so empty texts and texts shorter than the
    // pattern occur too.
    const std::string pattern = make(1 + random() % 8);
    const std::string text = make(random() % 40);
    ASSERT_EQ(Search(text, pattern), std::string_view(text).find(pattern)) << text << " / " << pattern;
  }
}

// The worst case of a naive search: long runs of one letter.
TEST(SearchBytes, LongRunsAreFoundAtTheEnd) {
  const std::string text = std::string(200000, 'a') + "b";
  const std::string pattern = std::string(100000, 'a') + "b";
  // The text has 200000 letters before its b and the pattern 100000, so the match starts at 200000
  // - 100000 = 100000.
  EXPECT_EQ(Search(text, pattern), 100000u);
  // The b is the last byte of the text, so a pattern that goes on after it cannot match, though
  // long runs of it do.
  EXPECT_EQ(Search(text, pattern + "a"), std::string_view::npos);
}

#if defined(__SIZEOF_INT128__)
using TPortable = TWide128<true>;
using TPortableU = TWide128<false>;
// __extension__ keeps pedantic builds from warning about the non-standard type.
__extension__ using TBuiltIn = __int128;
__extension__ using TBuiltInU = unsigned __int128;

// The high half is shifted as an unsigned value and the sign comes back with the final cast, so no
// signed shift can overflow.
TBuiltIn Native(TPortable AValue) {
  return static_cast<TBuiltIn>((TBuiltInU{AValue.High()} << 64) | AValue.Low());
}
TBuiltIn Native(TPortableU AValue) { return Native(TPortable(AValue)); }
TPortable Portable(TBuiltIn AValue) {
  const auto bits = static_cast<TBuiltInU>(AValue);
  // The low half goes in as unsigned, so it is not sign-extended into the high half. For -1 both
  // halves are all ones, and their sum carries nothing across.
  return TPortable(TPortableU(static_cast<uint64_t>(bits >> 64)) << 64) +
         TPortable(static_cast<uint64_t>(bits));
}

// Edge values around the 64-bit and 128-bit limits, then 80 random ones. The tests pair each value
// with each other one, so additions here cost time by the square.
std::vector<TBuiltIn> Samples() {
  const TBuiltIn max = static_cast<TBuiltIn>(~TBuiltInU{0} >> 1);
  std::vector<TBuiltIn> values = {0, 1, -1, 2, -2, 3, 10000, -10000, INT64_MAX, INT64_MIN,
                                  TBuiltIn{INT64_MAX} + 1, TBuiltIn{INT64_MIN} - 1,
                                  TBuiltIn{UINT64_MAX}, -TBuiltIn{UINT64_MAX}, max, -max, -max - 1};
  std::mt19937_64 random(128);
  for (int i = 0; i < 40; ++i) {
    const TBuiltIn wide = static_cast<TBuiltIn>((TBuiltInU{random()} << 64) | random());
    values.push_back(wide);
    // A shift by 0 to 126 bits spreads the sizes. Without it nearly all random values would fill
    // the whole width.
    values.push_back(wide >> (random() % 127));
  }
  return values;
}

TEST(Wide128, ArithmeticMatchesTheBuiltInType) {
  const std::vector<TBuiltIn> values = Samples();
  const TBuiltIn min = static_cast<TBuiltIn>(TBuiltInU{1} << 127);
  for (const TBuiltIn a : values) {
    const TPortable pa = Portable(a);
    // The expected value is negated as unsigned, because negating the smallest signed value
    // overflows.
    ASSERT_EQ(Native(-pa), static_cast<TBuiltIn>(-static_cast<TBuiltInU>(a)));
    for (const TBuiltIn b : values) {
      const TPortable pb = Portable(b);
      // Sums, differences and products are expected to wrap modulo 2^128. The unsigned built-in
      // type defines that, while signed overflow is undefined.
      const auto ua = static_cast<TBuiltInU>(a), ub = static_cast<TBuiltInU>(b);
      ASSERT_EQ(Native(pa + pb), static_cast<TBuiltIn>(ua + ub));
      ASSERT_EQ(Native(pa - pb), static_cast<TBuiltIn>(ua - ub));
      ASSERT_EQ(Native(pa * pb), static_cast<TBuiltIn>(ua * ub));
      ASSERT_EQ(Native(pa & pb), a & b);
      ASSERT_EQ(pa < pb, a < b);
      ASSERT_EQ(pa == pb, a == b);
      const TPortableU upa(pa), upb(pb);
      ASSERT_EQ(upa < upb, ua < ub);
      if (b == 0) continue;
      ASSERT_EQ(Native(upa / upb), static_cast<TBuiltIn>(ua / ub));
      ASSERT_EQ(Native(upa % upb), static_cast<TBuiltIn>(ua % ub));
      if (a == min && b == -1) continue;  // overflows, as for the built-in type
      // Streams have no output for __int128, so the message shows both operands as doubles, which
      // may be rounded.
      ASSERT_EQ(Native(pa / pb), a / b) << static_cast<double>(a) << " / " << static_cast<double>(b);
      ASSERT_EQ(Native(pa % pb), a % b);
    }
    // The shifts stop at 127, since a shift by the full width is undefined for the built-in type.
    for (int shift = 0; shift < 128; ++shift) {
      const auto ua = static_cast<TBuiltInU>(a);
      ASSERT_EQ(Native(pa << shift), static_cast<TBuiltIn>(ua << shift));
      // The signed shift copies the sign bit down, while the unsigned one below fills with zeros.
      ASSERT_EQ(Native(pa >> shift), a >> shift);
      ASSERT_EQ(Native(TPortableU(pa) >> shift), static_cast<TBuiltIn>(ua >> shift));
    }
  }
}

TEST(Wide128, MixesWithNarrowIntegersAsTheBuiltInTypeDoes) {
  EXPECT_EQ(Native(TPortable(int64_t{-5})), -5);
  // A negative int is sign-extended over all 128 bits, so -1 becomes all ones and not just a low
  // half of ones.
  EXPECT_EQ(Native(TPortableU(-1)), static_cast<TBuiltIn>(~TBuiltInU{0}));
  EXPECT_EQ(static_cast<int32_t>(TPortable(-7) * 3), -21);
  EXPECT_TRUE(TPortable(-1) < 0);
  // 2^63 is one more than INT64_MAX. The check fails if the top bit of the low half is taken for a
  // sign.
  EXPECT_TRUE(TPortableU(uint64_t{1} << 63) > INT64_MAX);
  EXPECT_EQ(Native(2 * TPortable(-3) + 1), -5);
  TPortableU counter = UINT64_MAX;
  // The low half is all ones, so the increment must carry into the high half and give 2^64.
  ++counter;
  EXPECT_EQ(Native(counter), TBuiltIn{1} << 64);
}
#endif

TEST(StackLowAddress, LiesBelowTheFramesOfEveryThread) {
  auto check = [] {
    const uintptr_t low = System::StackLowAddress();
    // The current frame serves as an address known to lie inside this thread's stack.
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    ASSERT_NE(low, 0u);
    EXPECT_LT(low, frame);
    // The distance must stay under 1 GiB, which catches an address that is lower but belongs to
    // something else.
    EXPECT_LT(frame - low, uintptr_t{1} << 30);
  };
  check();
  // A second thread has a stack of its own, so an answer stored once for the first thread would
  // not fit here.
  std::thread(check).join();
}

}  // namespace
}  // namespace Ev
