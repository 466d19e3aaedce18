// Ev::Variant: a small tagged value. Numbers, Booleans, Null and Empty live
// inline; a text is a handle to a shared, reference-counted buffer, so a copy
// costs two words and a count.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>

namespace Ev {

// Kind codes as VarType gives them; saved trees store them.
using TVarType = uint16_t;
inline constexpr TVarType varEmpty = 0;
inline constexpr TVarType varNull = 1;
inline constexpr TVarType varSmallint = 2;
inline constexpr TVarType varInteger = 3;
inline constexpr TVarType varSingle = 4;
inline constexpr TVarType varDouble = 5;
inline constexpr TVarType varCurrency = 6;
inline constexpr TVarType varOleStr = 8;  // wide text, held as its 8-bit form
inline constexpr TVarType varBoolean = 11;
inline constexpr TVarType varByte = 17;
inline constexpr TVarType varString = 256;

// Fixed point with four decimals: the value times 10,000.
struct Currency {
  static constexpr int64_t Scale = 10000;
  int64_t Scaled = 0;

  static constexpr Currency FromScaled(int64_t AScaled) { return Currency{AScaled}; }
  constexpr double ToDouble() const { return static_cast<double>(Scaled) / Scale; }
  friend constexpr auto operator<=>(Currency, Currency) = default;
};

enum TVariantRelationship : uint8_t { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
public:
  constexpr Variant() noexcept : FTag(varEmpty), FBits(0) {}
  Variant(const Variant& AOther) noexcept : FTag(AOther.FTag), FBits(AOther.FBits) {
    if (IsText()) Rep()->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  Variant(Variant&& AOther) noexcept : FTag(AOther.FTag), FBits(AOther.FBits) {
    AOther.FTag = varEmpty;
  }
  // Both assignments take the new reference before they drop the old one,
  // which keeps assigning a variant to itself sound, and write the kind and
  // payload in place rather than through a swap.
  Variant& operator=(const Variant& AOther) noexcept {
    const uint32_t tag = AOther.FTag;
    const uint64_t bits = AOther.FBits;
    if (AOther.IsText()) AOther.Rep()->Refs.fetch_add(1, std::memory_order_relaxed);
    if (IsText()) Release();
    FTag = tag;
    FBits = bits;
    return *this;
  }
  Variant& operator=(Variant&& AOther) noexcept {
    const uint32_t tag = AOther.FTag;
    const uint64_t bits = AOther.FBits;
    AOther.FTag = varEmpty;  // first, so that moving a variant into itself keeps it
    if (IsText()) Release();
    FTag = tag;
    FBits = bits;
    return *this;
  }
  constexpr ~Variant() { if (IsText()) Release(); }

  void Swap(Variant& AOther) noexcept {
    std::swap(FTag, AOther.FTag);
    std::swap(FBits, AOther.FBits);
  }

  constexpr TVarType Kind() const noexcept { return static_cast<TVarType>(FTag); }
  constexpr bool IsText() const noexcept { return FTag >= TextTag; }
  // Whether the variant is of AKind, a kind that is no text: one compare,
  // after which the compiler knows there is no buffer to release.
  constexpr bool IsPlain(TVarType AKind) const noexcept { return FTag == AKind; }

  // Raw payloads; each is valid only for its own kind.
  bool BoolValue() const noexcept { return FBits != 0; }
  int16_t SmallintValue() const noexcept { return static_cast<int16_t>(FBits); }
  int32_t IntValue() const noexcept { return static_cast<int32_t>(FBits); }
  float SingleValue() const noexcept { return std::bit_cast<float>(static_cast<uint32_t>(FBits)); }
  double DoubleValue() const noexcept { return std::bit_cast<double>(FBits); }
  Currency CurrencyValue() const noexcept { return Currency{static_cast<int64_t>(FBits)}; }
  uint8_t ByteValue() const noexcept { return static_cast<uint8_t>(FBits); }
  const std::string& StrValue() const noexcept { return Rep()->Text; }
  // A text that this variant alone holds, for appending in place: a shared
  // buffer is copied first, with room for AReserve bytes so that the append
  // after it does not grow the copy again. Only for the text kinds.
  std::string& MutableStr(std::size_t AReserve = 0) {
    if (Rep()->Refs.load(std::memory_order_acquire) != 1) Unshare(AReserve);
    return Rep()->Text;
  }

  // In place, with no temporary: a Boolean or number replaces the value.
  void SetBool(bool AValue) noexcept { Assign(varBoolean, AValue); }
  void SetInt(int32_t AValue) noexcept { Assign(varInteger, Widen(AValue)); }
  void SetDouble(double AValue) noexcept { Assign(varDouble, std::bit_cast<uint64_t>(AValue)); }

  static constexpr Variant MakeNull() noexcept { return Variant(varNull, 0); }
  static constexpr Variant MakeBool(bool AValue) noexcept { return Variant(varBoolean, AValue); }
  static constexpr Variant MakeSmallint(int16_t AValue) noexcept { return Variant(varSmallint, Widen(AValue)); }
  static constexpr Variant MakeInt(int32_t AValue) noexcept { return Variant(varInteger, Widen(AValue)); }
  static constexpr Variant MakeSingle(float AValue) noexcept {
    return Variant(varSingle, std::bit_cast<uint32_t>(AValue));
  }
  static constexpr Variant MakeDouble(double AValue) noexcept {
    return Variant(varDouble, std::bit_cast<uint64_t>(AValue));
  }
  static constexpr Variant MakeCurrency(Currency AValue) noexcept { return Variant(varCurrency, Widen(AValue.Scaled)); }
  static constexpr Variant MakeByte(uint8_t AValue) noexcept { return Variant(varByte, AValue); }
  // AKind is varString or varOleStr.
  static Variant MakeText(TVarType AKind, std::string AText);
  // The same, copying AText straight into the buffer.
  static Variant MakeTextOf(TVarType AKind, std::string_view AText);

private:
  struct TTextRep {
    explicit TTextRep(std::string AText) : Text(std::move(AText)) {}
    std::atomic<int32_t> Refs{1};
    std::string Text;
  };

  // Set above the kind code of a counted text, so that the test every copy
  // and destructor makes is one compare.
  static constexpr uint32_t TextTag = 0x10000;

  constexpr Variant(TVarType AKind, uint64_t ABits) noexcept
      : FTag(AKind | (AKind == varString || AKind == varOleStr ? TextTag : 0)), FBits(ABits) {}
  static constexpr uint64_t Widen(int64_t AValue) noexcept { return static_cast<uint64_t>(AValue); }
  TTextRep* Rep() const noexcept { return reinterpret_cast<TTextRep*>(static_cast<uintptr_t>(FBits)); }
  // Text buffers come from and go back to a small per-thread cache.
  struct TRepCache;
  struct TRepCacheCloser;
  static thread_local TRepCache FRepCache;
  static thread_local TRepCacheCloser FRepCacheCloser;
  static TTextRep* NewRep(std::string&& AText);
  static TTextRep* NewRep(std::string_view AText);
  static void FreeRep(TTextRep* ARep) noexcept;

  void Release() noexcept;
  void Assign(TVarType AKind, uint64_t ABits) noexcept {
    if (IsText()) Release();
    FTag = AKind;
    FBits = ABits;
  }
  void Unshare(std::size_t AReserve);

  uint32_t FTag;  // the kind code, with TextTag for a text
  // The payload, always written whole so that a copy never reads a partly
  // written word: a number's bits, or a counted TTextRep pointer (each
  // variant holding it owns one reference).
  uint64_t FBits;
};

extern const Variant Null;
extern const Variant Unassigned;

inline TVarType VarType(const Variant& AValue) noexcept { return AValue.Kind(); }
inline bool VarIsEmpty(const Variant& AValue) noexcept { return AValue.Kind() == varEmpty; }
inline bool VarIsNull(const Variant& AValue) noexcept { return AValue.Kind() == varNull; }
inline void VarCopy(Variant& ADest, const Variant& ASource) { ADest = ASource; }
[[gnu::always_inline]] inline void VarClr(Variant& AValue) noexcept { AValue = Variant(); }

inline Variant VarFromBool(bool AValue) noexcept { return Variant::MakeBool(AValue); }
inline Variant VarFromInt(int32_t AValue) noexcept { return Variant::MakeInt(AValue); }
inline Variant VarFromReal(double AValue) noexcept { return Variant::MakeDouble(AValue); }
inline Variant VarFromCurr(Currency AValue) noexcept { return Variant::MakeCurrency(AValue); }
inline Variant VarFromSmallint(int16_t AValue) noexcept { return Variant::MakeSmallint(AValue); }
inline Variant VarFromSingle(float AValue) noexcept { return Variant::MakeSingle(AValue); }
inline Variant VarFromByte(uint8_t AValue) noexcept { return Variant::MakeByte(AValue); }
// A text is copied once, straight into the variant's buffer; a temporary
// is moved there.
inline Variant VarFromLStr(const std::string& AValue) { return Variant::MakeTextOf(varString, AValue); }
inline Variant VarFromLStr(std::string&& AValue) { return Variant::MakeText(varString, std::move(AValue)); }
inline Variant VarFromPStr(const char* AValue) { return Variant::MakeText(varString, AValue ? AValue : ""); }
// Wide text: kept as its 8-bit form, tagged varOleStr.
inline Variant VarFromOleStr(const std::string& AValue) { return Variant::MakeTextOf(varOleStr, AValue); }
inline Variant VarFromOleStr(std::string&& AValue) { return Variant::MakeText(varOleStr, std::move(AValue)); }

// Conversions; each returns a value of its own kind unchanged.
std::string VarToLStr(const Variant& AValue);  // strict: Null raises EVariantError
std::string VarToStr(const Variant& AValue);   // lenient: Null gives ""
int32_t VarToInt(const Variant& AValue);
double VarToReal(const Variant& AValue);
bool VarToBool(const Variant& AValue);
Currency VarToCurr(const Variant& AValue);

// The full kind tables behind the operations below, which test the common
// pairs inline first; call those rather than these.
enum TVarArith : uint8_t { vaAdd, vaSub, vaMul, vaRDiv };
enum TVarLogic : uint8_t { vlAnd, vlOr, vlXor };
void VarArithAny(Variant& A, const Variant& B, TVarArith AOp);
void VarLogicAny(Variant& A, const Variant& B, TVarLogic AOp);
TVariantRelationship VarCmpAny(const Variant& A, const Variant& B);

// Integer and Double, the kinds literals and most hosts give, as a double
// (exact for every Integer); false for the other kinds.
[[gnu::always_inline]] inline bool VarFastReal(const Variant& AValue, double& AReal) {
  if (AValue.Kind() == varDouble) AReal = AValue.DoubleValue();
  else if (AValue.Kind() == varInteger) AReal = AValue.IntValue();
  else return false;
  return true;
}

[[gnu::always_inline]] inline TVariantRelationship VarCmp(const Variant& A, const Variant& B) {
  if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int32_t a = A.IntValue(), b = B.IntValue();
    return a < b ? vrLessThan : a > b ? vrGreaterThan : vrEqual;
  }
  double a = 0, b = 0;
  if (VarFastReal(A, a) && VarFastReal(B, b)) {
    if (a < b) return vrLessThan;
    if (a > b) return vrGreaterThan;
    if (a == b) return vrEqual;
  }
  return VarCmpAny(A, B);
}

// An operand of the inline arithmetic as a double: Integer, Double, or a
// Boolean as -1 / 0, as the full table counts it; false for the other kinds.
[[gnu::always_inline]] inline bool VarFastOperand(const Variant& AValue, double& AReal) {
  if (VarFastReal(AValue, AReal)) return true;
  if (AValue.Kind() != varBoolean) return false;
  AReal = AValue.BoolValue() ? -1 : 0;
  return true;
}

// The inline part of + - *: Integer pairs whose result fits 32 bits, and a
// Double beside a Double, an Integer or a Boolean whose result is finite.
// False leaves A untouched.
template <typename TOp>
[[gnu::always_inline]] inline bool VarArithFast(Variant& A, const Variant& B, TOp AOp) {
  double a = 0, b = 0;
  if (A.Kind() == varDouble && B.Kind() == varDouble) {
    a = A.DoubleValue();
    b = B.DoubleValue();
  } else if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int64_t r = AOp(int64_t{A.IntValue()}, int64_t{B.IntValue()});
    if (r != static_cast<int32_t>(r)) return false;
    A.SetInt(static_cast<int32_t>(r));
    return true;
  } else if ((A.Kind() != varDouble && B.Kind() != varDouble) || !VarFastOperand(A, a) ||
             !VarFastOperand(B, b)) {
    return false;  // without a Double, an integral pair stays integral
  }
  const double r = AOp(a, b);
  if (!std::isfinite(r)) return false;
  A.SetDouble(r);
  return true;
}

// In place: A := A op B.
[[gnu::always_inline]] inline void VarAdd(Variant& A, const Variant& B) {
  if (!VarArithFast(A, B, [](auto a, auto b) { return a + b; })) VarArithAny(A, B, vaAdd);
}

[[gnu::always_inline]] inline void VarSub(Variant& A, const Variant& B) {
  if (!VarArithFast(A, B, [](auto a, auto b) { return a - b; })) VarArithAny(A, B, vaSub);
}

[[gnu::always_inline]] inline void VarMul(Variant& A, const Variant& B) {
  if (!VarArithFast(A, B, [](auto a, auto b) { return a * b; })) VarArithAny(A, B, vaMul);
}

// Always real, so any pair of the inline kinds divides here.
[[gnu::always_inline]] inline void VarRDiv(Variant& A, const Variant& B) {
  double a = 0, b = 0;
  if (VarFastOperand(A, a) && VarFastOperand(B, b) && b != 0) {
    const double r = a / b;
    if (std::isfinite(r)) { A.SetDouble(r); return; }
  }
  VarArithAny(A, B, vaRDiv);
}

[[gnu::always_inline]] inline void VarAnd(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A.SetBool(A.BoolValue() && B.BoolValue());
  else
    VarLogicAny(A, B, vlAnd);
}

[[gnu::always_inline]] inline void VarOr(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A.SetBool(A.BoolValue() || B.BoolValue());
  else
    VarLogicAny(A, B, vlOr);
}

[[gnu::always_inline]] inline void VarXor(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A.SetBool(A.BoolValue() != B.BoolValue());
  else
    VarLogicAny(A, B, vlXor);
}

void VarNot(Variant& A);
// A := A + B where A and B are texts, or one is Empty beside a text: B
// appended to A, in place when A holds its buffer alone.
void VarConcat(Variant& A, const Variant& B);

// Name of a kind as the conversion messages write it: "String", "Double", ...
const char* VarTypeName(TVarType AKind);

}  // namespace Ev
