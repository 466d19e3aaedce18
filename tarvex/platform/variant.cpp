// The variant's kind tables: conversions, arithmetic, logic and ordering
// across every pair of kinds. The header keeps the common pairs inline.
//
// Numbers fall in three classes: integral (Empty, Boolean as -1 / 0, the
// small integers, Integer), real (Single, Double, and a text read as a
// number) and Currency. A pair computes in the higher class. Currency is
// exact: the other operand is made Currency first, rounded half to even,
// and products and quotients are rounded half to even again.
#include "tarvex/platform/variant.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>
#include <string_view>

#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/int128.h"
#include "tarvex/platform/sysutils.h"

namespace Ev {

constinit const Variant Null = Variant::MakeNull();
constinit const Variant Unassigned;

namespace {

constexpr int64_t CurrMin = std::numeric_limits<int64_t>::min();
constexpr int64_t CurrMax = std::numeric_limits<int64_t>::max();

[[noreturn]] void CannotConvert(TVarType AFrom, TVarType ATo) {
  Raise<EVariantError>(pmVariantConvert, {VarTypeName(AFrom), VarTypeName(ATo)});
}
[[noreturn]] void InvalidOperation() { Raise<EVariantError>(pmInvalidVariantOp); }
[[noreturn]] void ZeroDivide() { Raise<EZeroDivide>(pmZeroDivide); }
[[noreturn]] void FloatOverflow() { Raise<EOverflow>(pmFloatOverflow); }
[[noreturn]] void CurrencyOverflow() { Raise<EOverflow>(pmCurrencyOverflow); }

bool IsIntegral(TVarType AKind) {
  return AKind == varInteger || AKind == varSmallint || AKind == varByte || AKind == varBoolean ||
         AKind == varEmpty;
}

// Integral kinds as a number: a Boolean counts -1 / 0, Empty 0.
int32_t IntegralValue(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varInteger: return AValue.IntValue();
    case varSmallint: return AValue.SmallintValue();
    case varByte: return AValue.ByteValue();
    case varBoolean: return AValue.BoolValue() ? -1 : 0;
    default: return 0;
  }
}

// ---- Text forms ----

std::string UnsignedText(uint64_t AValue) {
  char buf[20];
  char* p = buf + sizeof buf;
  do { *--p = static_cast<char>('0' + AValue % 10); AValue /= 10; } while (AValue != 0);
  return std::string(p, buf + sizeof buf);
}

uint64_t Magnitude(int64_t AValue) {
  return AValue < 0 ? 0 - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
}

std::string IntText(int64_t AValue) {
  std::string text = UnsignedText(Magnitude(AValue));
  if (AValue < 0) text.insert(text.begin(), '-');
  return text;
}

// Exact decimal, no trailing zeros in the fraction, no separator when whole.
std::string CurrText(int64_t AScaled) {
  const uint64_t magnitude = Magnitude(AScaled);
  std::string text = AScaled < 0 ? "-" : "";
  text += UnsignedText(magnitude / Currency::Scale);
  uint64_t fraction = magnitude % Currency::Scale;
  if (fraction != 0) {
    char digits[4];
    int count = 4;
    for (int i = 3; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    while (digits[count - 1] == '0') --count;
    text += GetDecimalSeparator();
    text.append(digits, static_cast<std::size_t>(count));
  }
  return text;
}

// The significant digits and decimal exponent of a text that FloatToStr
// wrote, the value being 0.<digits> times ten to the exponent.
void SplitDecimal(const std::string& AText, std::string& ADigits, int& AExponent) {
  const char sep = GetDecimalSeparator();
  std::size_t i = AText[0] == '-' ? 1 : 0;
  int beforePoint = 0;
  bool inFraction = false;
  ADigits.clear();
  for (; i < AText.size() && AText[i] != 'E'; ++i) {
    if (AText[i] == sep) { inFraction = true; continue; }
    if (ADigits.empty() && AText[i] == '0') {  // a leading zero only shifts the point
      if (inFraction) --beforePoint;
      continue;
    }
    ADigits += AText[i];
    if (!inFraction) ++beforePoint;
  }
  int exponent = 0;
  if (i < AText.size()) {
    const bool negative = AText[++i] == '-';
    if (negative || AText[i] == '+') ++i;
    for (; i < AText.size(); ++i) exponent = exponent * 10 + (AText[i] - '0');
    if (negative) exponent = -exponent;
  }
  AExponent = beforePoint + exponent;
}

// The shortest text that reads back to the same Single, so that 0.1 shows
// as "0.1" and not with the noise of its binary value.
std::string SingleText(float AValue) {
  const std::string full = FloatToStr(AValue);
  if (AValue == 0 || !std::isfinite(AValue)) return full;
  std::string digits;
  int exponent = 0;
  SplitDecimal(full, digits, exponent);
  const std::string sign = AValue < 0 ? "-" : "";
  for (std::size_t count = 1; count < digits.size() && count <= 9; ++count) {
    std::string shortened = digits.substr(0, count);
    int shift = exponent;
    if (digits[count] >= '5') {  // round up, carrying
      std::size_t at = count;
      while (at > 0 && shortened[at - 1] == '9') shortened[--at] = '0';
      if (at == 0) { shortened.insert(shortened.begin(), '1'); ++shift; }
      else ++shortened[at - 1];
    }
    const std::string candidate =
        sign + "0" + GetDecimalSeparator() + shortened + "E" + IntText(shift);
    double back = 0;
    if (TryStrToFloat(candidate, back) && static_cast<float>(back) == AValue) return FloatToStr(back);
  }
  return full;
}

std::string TextForm(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varEmpty: return std::string();
    case varBoolean: return AValue.BoolValue() ? "TRUE" : "FALSE";
    case varSmallint: case varInteger: case varByte: return IntText(IntegralValue(AValue));
    case varSingle: return SingleText(AValue.SingleValue());
    case varDouble: return FloatToStr(AValue.DoubleValue());
    case varCurrency: return CurrText(AValue.CurrencyValue().Scaled);
    case varString: case varOleStr: return AValue.StrValue();
    default: CannotConvert(AValue.Kind(), varString);
  }
}

// ---- Texts read as values ----

std::string_view TrimBlanks(std::string_view AText) {
  std::size_t first = 0, last = AText.size();
  while (first < last && static_cast<unsigned char>(AText[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(AText[last - 1]) <= ' ') --last;
  return AText.substr(first, last - first);
}

// Blanks around ignored, the current separator, an exponent; never INF or NAN.
bool ReadNumber(const std::string& AText, double& AValue) {
  return TryStrToFloat(TrimBlanks(AText), AValue) && std::isfinite(AValue);
}

double TextAsNumber(const Variant& AValue, TVarType ATarget) {
  double value = 0;
  if (!ReadNumber(AValue.StrValue(), value)) CannotConvert(AValue.Kind(), ATarget);
  return value;
}

bool SameLetters(std::string_view AText, std::string_view AUpper) {
  if (AText.size() != AUpper.size()) return false;
  for (std::size_t i = 0; i < AText.size(); ++i) {
    if (ToCase(AText[i], true) != AUpper[i]) return false;
  }
  return true;
}

// "TRUE" / "FALSE" in any case, blanks around ignored.
bool ReadBoolWord(const std::string& AText, bool& AValue) {
  const std::string_view word = TrimBlanks(AText);
  if (SameLetters(word, "TRUE")) { AValue = true; return true; }
  if (SameLetters(word, "FALSE")) { AValue = false; return true; }
  return false;
}

// A Boolean word, else a number (non-zero being TRUE).
bool TextAsBool(const Variant& AValue) {
  bool result = false;
  if (ReadBoolWord(AValue.StrValue(), result)) return result;
  double number = 0;
  if (!ReadNumber(AValue.StrValue(), number)) CannotConvert(AValue.Kind(), varBoolean);
  return number != 0;
}

// ---- Rounding ----

// Rounded half to even; false when the result leaves 32 bits or AValue is NAN.
bool RoundToInt(double AValue, int32_t& AResult) {
  if (!(AValue > -2147483649.0 && AValue < 2147483648.0)) return false;
  double whole = std::trunc(AValue);
  const double rest = std::fabs(AValue - whole);  // exact below 2^52
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2) != 0)) whole += AValue < 0 ? -1 : 1;
  if (whole < -2147483648.0 || whole > 2147483647.0) return false;
  AResult = static_cast<int32_t>(whole);
  return true;
}

// ANumerator / ADenominator rounded half to even.
TInt128 DivideHalfEven(TInt128 ANumerator, TInt128 ADenominator) {
  TInt128 quotient = ANumerator / ADenominator;
  const TInt128 rest = ANumerator % ADenominator;
  const TInt128 twice = 2 * (rest < 0 ? -rest : rest);
  const TInt128 divisor = ADenominator < 0 ? -ADenominator : ADenominator;
  if (twice > divisor || (twice == divisor && (quotient & 1) != 0))
    quotient += (ANumerator < 0) != (ADenominator < 0) ? -1 : 1;
  return quotient;
}

int64_t CheckedCurrency(TInt128 AScaled) {
  if (AScaled < CurrMin || AScaled > CurrMax) CurrencyOverflow();
  return static_cast<int64_t>(AScaled);
}

// The magnitude of a finite double times 10,000, exactly: its whole part and
// how the rest compares with one half.
enum TRest : uint8_t { rsNone, rsBelowHalf, rsHalf, rsAboveHalf };
struct TScaledReal {
  bool Negative = false;
  bool Huge = false;  // whole part far beyond 64 bits
  TUInt128 Whole = 0;
  TRest Rest = rsNone;
};

TScaledReal ScaleExact(double AValue) {
  const uint64_t bits = std::bit_cast<uint64_t>(AValue);
  TScaledReal result;
  result.Negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) { mantissa |= uint64_t{1} << 52; exponent = biased - 1075; }
  const TUInt128 scaled = TUInt128{mantissa} * Currency::Scale;  // below 2^67
  if (mantissa == 0) return result;
  if (exponent >= 0) {
    if (exponent > 60) result.Huge = true;
    else result.Whole = scaled << exponent;
    return result;
  }
  const int shift = -exponent;
  if (shift >= 128) { result.Rest = rsBelowHalf; return result; }
  result.Whole = scaled >> shift;
  const TUInt128 rest = scaled & ((TUInt128{1} << shift) - 1);
  const TUInt128 half = TUInt128{1} << (shift - 1);
  result.Rest = rest == 0 ? rsNone : rest < half ? rsBelowHalf : rest == half ? rsHalf : rsAboveHalf;
  return result;
}

// Rounded half to even to four decimals; EOverflow beyond Currency's range.
int64_t RealToCurrency(double AValue, TVarType AKind) {
  if (std::isnan(AValue)) CannotConvert(AKind, varCurrency);
  if (std::isinf(AValue)) CurrencyOverflow();
  const TScaledReal s = ScaleExact(AValue);
  if (s.Huge) CurrencyOverflow();
  TUInt128 whole = s.Whole;
  if (s.Rest == rsAboveHalf || (s.Rest == rsHalf && (whole & 1) != 0)) ++whole;
  if (whole > TUInt128{1} << 63) CurrencyOverflow();
  const TInt128 signedWhole = static_cast<TInt128>(whole);
  return CheckedCurrency(s.Negative ? -signedWhole : signedWhole);
}

// The double nearest to a Currency. Up to 2^53 the scaled value is exact as
// a double and one division rounds once; beyond, that would round twice, so
// the exact decimal text is read instead.
double CurrencyToReal(int64_t AScaled) {
  constexpr uint64_t exactLimit = uint64_t{1} << 53;
  double value = 0;
  if (Magnitude(AScaled) > exactLimit && TryStrToFloat(CurrText(AScaled), value)) return value;
  return static_cast<double>(AScaled) / Currency::Scale;
}

bool CurrencyToInt(int64_t AScaled, int32_t& AResult) {
  const TInt128 whole = DivideHalfEven(AScaled, Currency::Scale);
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
    return false;
  AResult = static_cast<int32_t>(whole);
  return true;
}

// ---- Numbers of any kind ----

enum TNumClass : uint8_t { ncIntegral, ncReal, ncCurrency };
struct TNum {
  TNumClass Class;
  int64_t Int;  // the integral value, or Currency scaled
  double Real;
};

// Not for Null.
TNum AsNum(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varSingle: return {ncReal, 0, AValue.SingleValue()};
    case varDouble: return {ncReal, 0, AValue.DoubleValue()};
    case varCurrency: return {ncCurrency, AValue.CurrencyValue().Scaled, 0};
    case varString: case varOleStr: return {ncReal, 0, TextAsNumber(AValue, varDouble)};
    default:
      if (!IsIntegral(AValue.Kind())) InvalidOperation();
      return {ncIntegral, IntegralValue(AValue), 0};
  }
}

double RealOf(const TNum& ANum) { return ANum.Class == ncReal ? ANum.Real : static_cast<double>(ANum.Int); }

int64_t CurrencyOf(const TNum& ANum, TVarType AKind) {
  switch (ANum.Class) {
    case ncIntegral: return ANum.Int * Currency::Scale;
    case ncReal: return RealToCurrency(ANum.Real, AKind);
    default: return ANum.Int;
  }
}

Variant RealResult(double AValue) {
  if (!std::isfinite(AValue)) FloatOverflow();
  return Variant::MakeDouble(AValue);
}

Variant RealArith(double A, double B, TVarArith AOp) {
  switch (AOp) {
    case vaAdd: return RealResult(A + B);
    case vaSub: return RealResult(A - B);
    case vaMul: return RealResult(A * B);
    default:
      if (B == 0) ZeroDivide();
      return RealResult(A / B);
  }
}

Variant IntegralArith(int64_t A, int64_t B, TVarArith AOp) {
  int64_t r = 0;
  switch (AOp) {
    case vaAdd: r = A + B; break;
    case vaSub: r = A - B; break;
    case vaMul: r = A * B; break;
    default: return RealArith(static_cast<double>(A), static_cast<double>(B), vaRDiv);
  }
  if (r == static_cast<int32_t>(r)) return Variant::MakeInt(static_cast<int32_t>(r));
  return Variant::MakeDouble(static_cast<double>(r));  // no wrap
}

Variant CurrencyArith(TInt128 A, TInt128 B, TVarArith AOp) {
  TInt128 r = 0;
  switch (AOp) {
    case vaAdd: r = A + B; break;
    case vaSub: r = A - B; break;
    case vaMul: r = DivideHalfEven(A * B, Currency::Scale); break;
    default:
      if (B == 0) ZeroDivide();
      r = DivideHalfEven(A * Currency::Scale, B);
  }
  return Variant::MakeCurrency(Currency{CheckedCurrency(r)});
}

// Empty beside a text is the empty text.
bool Concatenates(const Variant& A, const Variant& B) {
  return (A.IsText() && (B.IsText() || VarIsEmpty(B))) || (VarIsEmpty(A) && B.IsText());
}

}  // namespace

void VarConcat(Variant& A, const Variant& B) {
  if (VarIsEmpty(A)) { A = B; return; }
  if (VarIsEmpty(B)) return;
  const std::size_t length = A.StrValue().size() + B.StrValue().size();
  CheckTextLength(length);
  A.MutableStr(length).append(B.StrValue());  // B may be A itself: append copes
}

namespace {

// ---- Ordering ----

template <typename T>
TVariantRelationship Order(T A, T B) {
  return A < B ? vrLessThan : B < A ? vrGreaterThan : vrEqual;
}

TVariantRelationship OrderReal(double A, double B) {
  if (A < B) return vrLessThan;
  if (A > B) return vrGreaterThan;
  return A == B ? vrEqual : vrNotEqual;  // NAN is unordered
}

// A Currency against the exact value of a double.
TVariantRelationship OrderCurrencyReal(int64_t AScaled, double AReal) {
  if (std::isnan(AReal)) return vrNotEqual;
  if (std::isinf(AReal)) return AReal > 0 ? vrLessThan : vrGreaterThan;
  const TScaledReal s = ScaleExact(AReal);
  const bool realZero = !s.Huge && s.Whole == 0 && s.Rest == rsNone;
  const int realSign = realZero ? 0 : s.Negative ? -1 : 1;
  const int currSign = AScaled < 0 ? -1 : AScaled > 0 ? 1 : 0;
  if (currSign != realSign) return currSign < realSign ? vrLessThan : vrGreaterThan;
  if (currSign == 0) return vrEqual;
  // same sign: compare magnitudes, then turn round for negatives
  const TUInt128 magnitude = Magnitude(AScaled);
  int order = 0;
  if (s.Huge || magnitude < s.Whole) order = -1;
  else if (magnitude > s.Whole) order = 1;
  else order = s.Rest == rsNone ? 0 : -1;
  if (currSign < 0) order = -order;
  return order < 0 ? vrLessThan : order > 0 ? vrGreaterThan : vrEqual;
}

TVariantRelationship Reverse(TVariantRelationship AOrder) {
  return AOrder == vrLessThan ? vrGreaterThan : AOrder == vrGreaterThan ? vrLessThan : AOrder;
}

TVariantRelationship OrderNums(const TNum& A, const TNum& B) {
  if (A.Class == ncIntegral && B.Class == ncIntegral) return Order(A.Int, B.Int);
  if (A.Class == ncCurrency || B.Class == ncCurrency) {
    if (A.Class == ncReal) return Reverse(OrderCurrencyReal(B.Int, A.Real));
    if (B.Class == ncReal) return OrderCurrencyReal(A.Int, B.Real);
    const int64_t a = A.Class == ncCurrency ? A.Int : A.Int * Currency::Scale;
    const int64_t b = B.Class == ncCurrency ? B.Int : B.Int * Currency::Scale;
    return Order(a, b);
  }
  return OrderReal(RealOf(A), RealOf(B));  // an integral value is exact as a double
}

// A Boolean beside a Boolean, a text or Empty; FALSE < TRUE.
bool BoolSide(const Variant& AValue) {
  if (AValue.Kind() == varBoolean) return AValue.BoolValue();
  if (AValue.IsText()) return TextAsBool(AValue);
  return false;  // Empty
}

// ---- Logic ----

// An operand of AND, OR, XOR, NOT: a Boolean, or a 32-bit integer.
struct TLogic {
  bool IsBool;
  int32_t Value;  // a Boolean as -1 / 0
};

TLogic IntegerOperand(double AValue, TVarType AKind) {
  int32_t value = 0;
  if (!RoundToInt(AValue, value)) CannotConvert(AKind, varInteger);
  return {false, value};
}

// Not for Null; Empty gives the Integer 0.
TLogic AsLogic(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varBoolean: return {true, AValue.BoolValue() ? -1 : 0};
    case varSingle: return IntegerOperand(AValue.SingleValue(), varSingle);
    case varDouble: return IntegerOperand(AValue.DoubleValue(), varDouble);
    case varCurrency: {
      int32_t value = 0;
      if (!CurrencyToInt(AValue.CurrencyValue().Scaled, value)) CannotConvert(varCurrency, varInteger);
      return {false, value};
    }
    case varString: case varOleStr: {
      bool word = false;
      if (ReadBoolWord(AValue.StrValue(), word)) return {true, word ? -1 : 0};
      double number = 0;
      if (!ReadNumber(AValue.StrValue(), number)) CannotConvert(AValue.Kind(), varBoolean);
      return IntegerOperand(number, AValue.Kind());
    }
    default:
      if (!IsIntegral(AValue.Kind())) InvalidOperation();
      return {false, IntegralValue(AValue)};
  }
}

Variant LogicResult(TLogic AValue) {
  return AValue.IsBool ? Variant::MakeBool(AValue.Value != 0) : Variant::MakeInt(AValue.Value);
}

// Null AND v is v when v is FALSE or 0; Null OR v is v when v is TRUE or -1;
// Null otherwise.
Variant LogicWithNull(const Variant& AOther, TVarLogic AOp) {
  if (VarIsNull(AOther) || AOp == vlXor) return Variant::MakeNull();
  const TLogic other = AsLogic(AOther);
  const int32_t decisive = AOp == vlAnd ? 0 : -1;
  return other.Value == decisive ? LogicResult(other) : Variant::MakeNull();
}

}  // namespace

// ---- The text buffer ----

// Freed buffers of small texts are kept per thread and reused, so that a
// text made and dropped on every evaluation costs no trip to the heap. Off
// under AddressSanitizer, which must see every use after free.
#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_REP_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_REP_CACHE 0
#endif
#endif
#ifndef TARVEX_REP_CACHE
#define TARVEX_REP_CACHE 1
#endif

// Trivially destroyed, so that it stays readable while a thread exits.
struct Variant::TRepCache {
  static constexpr int Capacity = 32;
  static constexpr std::size_t LargestKept = 256;  // bytes the buffer holds
  TTextRep* Items[Capacity] = {};
  int Count = 0;
  bool Armed = false;   // the closer is registered
  bool Closed = false;  // the thread is exiting: free at once
};

// Frees what the cache holds when its thread exits; registered on the
// first buffer the thread keeps.
struct Variant::TRepCacheCloser {
  bool Touched = false;
  ~TRepCacheCloser() {
    TRepCache& cache = FRepCache;
    cache.Closed = true;
    while (cache.Count > 0) std::unique_ptr<TTextRep> dropped(cache.Items[--cache.Count]);
  }
};

constinit thread_local Variant::TRepCache Variant::FRepCache{};
thread_local Variant::TRepCacheCloser Variant::FRepCacheCloser;

Variant::TTextRep* Variant::NewRep(std::string&& AText) {
  TRepCache& cache = FRepCache;
  if (TARVEX_REP_CACHE && cache.Count > 0) {
    TTextRep* rep = cache.Items[--cache.Count];
    rep->Refs.store(1, std::memory_order_relaxed);
    rep->Text = std::move(AText);
    return rep;
  }
  return std::make_unique<TTextRep>(std::move(AText)).release();  // the count owns it
}

Variant::TTextRep* Variant::NewRep(std::string_view AText) {
  TRepCache& cache = FRepCache;
  if (TARVEX_REP_CACHE && cache.Count > 0) {
    TTextRep* rep = cache.Items[--cache.Count];
    rep->Refs.store(1, std::memory_order_relaxed);
    rep->Text.assign(AText);
    return rep;
  }
  return NewRep(std::string(AText));
}

void Variant::FreeRep(TTextRep* ARep) noexcept {
  TRepCache& cache = FRepCache;
  if (TARVEX_REP_CACHE && !cache.Closed && cache.Count < TRepCache::Capacity &&
      ARep->Text.capacity() <= TRepCache::LargestKept) {
    if (!cache.Armed) {
      cache.Armed = true;
      FRepCacheCloser.Touched = true;
    }
    ARep->Text.clear();
    cache.Items[cache.Count++] = ARep;
    return;
  }
  std::unique_ptr<TTextRep> last(ARep);
}

Variant Variant::MakeText(TVarType AKind, std::string AText) {
  assert(AKind == varString || AKind == varOleStr);
  return Variant(AKind, reinterpret_cast<uintptr_t>(NewRep(std::move(AText))));
}

Variant Variant::MakeTextOf(TVarType AKind, std::string_view AText) {
  assert(AKind == varString || AKind == varOleStr);
  return Variant(AKind, reinterpret_cast<uintptr_t>(NewRep(AText)));
}

// The sole holder needs no read-modify-write: nobody else can take a
// reference to the buffer meanwhile.
void Variant::Release() noexcept {
  std::atomic<int32_t>& refs = Rep()->Refs;
  if (refs.load(std::memory_order_acquire) == 1 || refs.fetch_sub(1, std::memory_order_acq_rel) == 1) FreeRep(Rep());
}

void Variant::Unshare(std::size_t AReserve) {
  assert(IsText());
  TTextRep* own = nullptr;
  if (AReserve <= Rep()->Text.size()) {
    own = NewRep(std::string_view(Rep()->Text));
  } else {
    std::string text;
    text.reserve(AReserve);
    text.assign(Rep()->Text);
    own = NewRep(std::move(text));
  }
  Release();
  FBits = reinterpret_cast<uintptr_t>(own);
}

const char* VarTypeName(TVarType AKind) {
  switch (AKind) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varByte: return "Byte";
    case varString: return "String";
    default: return "Unknown";
  }
}

// ---- Conversions ----

std::string VarToLStr(const Variant& AValue) {
  if (VarIsNull(AValue)) CannotConvert(varNull, varString);
  return TextForm(AValue);
}

std::string VarToStr(const Variant& AValue) {
  return VarIsNull(AValue) ? std::string() : TextForm(AValue);
}

int32_t VarToInt(const Variant& AValue) {
  const TVarType kind = AValue.Kind();
  if (IsIntegral(kind)) return IntegralValue(AValue);
  int32_t result = 0;
  switch (kind) {
    case varSingle: if (RoundToInt(AValue.SingleValue(), result)) return result; break;
    case varDouble: if (RoundToInt(AValue.DoubleValue(), result)) return result; break;
    case varCurrency: if (CurrencyToInt(AValue.CurrencyValue().Scaled, result)) return result; break;
    case varString: case varOleStr:
      if (RoundToInt(TextAsNumber(AValue, varInteger), result)) return result;
      break;
    default: break;
  }
  CannotConvert(kind, varInteger);
}

double VarToReal(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varDouble: return AValue.DoubleValue();
    case varSingle: return AValue.SingleValue();
    case varCurrency: return CurrencyToReal(AValue.CurrencyValue().Scaled);
    case varString: case varOleStr: return TextAsNumber(AValue, varDouble);
    default:
      if (!IsIntegral(AValue.Kind())) CannotConvert(AValue.Kind(), varDouble);
      return IntegralValue(AValue);
  }
}

bool VarToBool(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varBoolean: return AValue.BoolValue();
    case varSingle: return AValue.SingleValue() != 0;
    case varDouble: return AValue.DoubleValue() != 0;
    case varCurrency: return AValue.CurrencyValue().Scaled != 0;
    case varString: case varOleStr: return TextAsBool(AValue);
    default:
      if (!IsIntegral(AValue.Kind())) CannotConvert(AValue.Kind(), varBoolean);
      return IntegralValue(AValue) != 0;
  }
}

Currency VarToCurr(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varCurrency: return AValue.CurrencyValue();
    case varSingle: return Currency{RealToCurrency(AValue.SingleValue(), varSingle)};
    case varDouble: return Currency{RealToCurrency(AValue.DoubleValue(), varDouble)};
    case varString: case varOleStr:
      return Currency{RealToCurrency(TextAsNumber(AValue, varCurrency), AValue.Kind())};
    default:
      if (!IsIntegral(AValue.Kind())) CannotConvert(AValue.Kind(), varCurrency);
      return Currency{int64_t{IntegralValue(AValue)} * Currency::Scale};
  }
}

// ---- Operations ----

// Null wins; + joins texts; otherwise both sides are numbers (a text read
// as one) and the pair computes in the higher class.
void VarArithAny(Variant& A, const Variant& B, TVarArith AOp) {
  if (VarIsNull(A) || VarIsNull(B)) { A = Variant::MakeNull(); return; }
  if (AOp == vaAdd && Concatenates(A, B)) { VarConcat(A, B); return; }
  const TNum a = AsNum(A), b = AsNum(B);
  if (a.Class == ncCurrency || b.Class == ncCurrency)
    A = CurrencyArith(CurrencyOf(a, A.Kind()), CurrencyOf(b, B.Kind()), AOp);
  else if (a.Class == ncReal || b.Class == ncReal)
    A = RealArith(RealOf(a), RealOf(b), AOp);
  else
    A = IntegralArith(a.Int, b.Int, AOp);
}

// Two Booleans give a Boolean; anything else works bitwise on 32 bits, a
// Boolean counting -1 / 0. Empty is FALSE beside a Boolean, else 0.
void VarLogicAny(Variant& A, const Variant& B, TVarLogic AOp) {
  if (VarIsNull(A)) { A = LogicWithNull(B, AOp); return; }
  if (VarIsNull(B)) { A = LogicWithNull(A, AOp); return; }
  TLogic a = AsLogic(A), b = AsLogic(B);
  if (VarIsEmpty(A)) a.IsBool = b.IsBool;
  if (VarIsEmpty(B)) b.IsBool = a.IsBool;
  TLogic r{a.IsBool && b.IsBool, 0};
  switch (AOp) {
    case vlAnd: r.Value = a.Value & b.Value; break;
    case vlOr: r.Value = a.Value | b.Value; break;
    default: r.Value = a.Value ^ b.Value; break;
  }
  A = LogicResult(r);
}

void VarNot(Variant& A) {
  if (VarIsNull(A)) return;
  const TLogic a = AsLogic(A);
  A = LogicResult({a.IsBool, ~a.Value});
}

// Null equals only Null and is unordered against the rest; texts compare
// byte by byte; a Boolean beside a Boolean, a text or Empty compares as
// FALSE < TRUE; everything else compares as numbers by exact value.
TVariantRelationship VarCmpAny(const Variant& A, const Variant& B) {
  if (VarIsNull(A) || VarIsNull(B)) return VarIsNull(A) && VarIsNull(B) ? vrEqual : vrNotEqual;
  if ((A.IsText() || B.IsText()) && (A.IsText() || VarIsEmpty(A)) && (B.IsText() || VarIsEmpty(B))) {
    const std::string_view a = A.IsText() ? std::string_view(A.StrValue()) : std::string_view();
    const std::string_view b = B.IsText() ? std::string_view(B.StrValue()) : std::string_view();
    const int order = a.compare(b);  // as unsigned bytes; a prefix first
    return order < 0 ? vrLessThan : order > 0 ? vrGreaterThan : vrEqual;
  }
  const auto boolSide = [](const Variant& AValue) {
    return AValue.Kind() == varBoolean || AValue.IsText() || VarIsEmpty(AValue);
  };
  if ((A.Kind() == varBoolean || B.Kind() == varBoolean) && boolSide(A) && boolSide(B))
    return Order(BoolSide(A), BoolSide(B));
  return OrderNums(AsNum(A), AsNum(B));
}

}  // namespace Ev
