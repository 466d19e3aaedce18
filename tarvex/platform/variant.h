// Ev::Variant: a small tagged value. Numbers, Booleans, Null and Empty live
// inline; a text is a handle to a shared, reference-counted buffer, so a copy
// costs two words and a count.
#pragma once

#include <atomic>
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
  constexpr Variant() noexcept : FKind(varEmpty) {}
  Variant(const Variant& AOther) noexcept : FKind(AOther.FKind), FPayload(AOther.FPayload) {
    if (IsText()) FPayload.Text->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  Variant(Variant&& AOther) noexcept : FKind(AOther.FKind), FPayload(AOther.FPayload) {
    AOther.FKind = varEmpty;
  }
  Variant& operator=(const Variant& AOther) noexcept {
    Variant(AOther).Swap(*this);
    return *this;
  }
  Variant& operator=(Variant&& AOther) noexcept {
    Variant(std::move(AOther)).Swap(*this);
    return *this;
  }
  constexpr ~Variant() { if (IsText()) Release(); }

  void Swap(Variant& AOther) noexcept {
    std::swap(FKind, AOther.FKind);
    std::swap(FPayload, AOther.FPayload);
  }

  constexpr TVarType Kind() const noexcept { return FKind; }
  constexpr bool IsText() const noexcept { return FKind == varString || FKind == varOleStr; }

  // Raw payloads; each is valid only for its own kind.
  bool BoolValue() const noexcept { return FPayload.Bool; }
  int16_t SmallintValue() const noexcept { return FPayload.Smallint; }
  int32_t IntValue() const noexcept { return FPayload.Int; }
  float SingleValue() const noexcept { return FPayload.Single; }
  double DoubleValue() const noexcept { return FPayload.Double; }
  Currency CurrencyValue() const noexcept { return Currency{FPayload.Int64}; }
  uint8_t ByteValue() const noexcept { return FPayload.Byte; }
  const std::string& StrValue() const noexcept { return FPayload.Text->Text; }
  // A text that this variant alone holds, for appending in place: a shared
  // buffer is copied first. Only for the text kinds.
  std::string& MutableStr();

  static constexpr Variant MakeNull() noexcept { return Variant(varNull); }
  static Variant MakeBool(bool AValue) noexcept { Variant v(varBoolean); v.FPayload.Bool = AValue; return v; }
  static Variant MakeSmallint(int16_t AValue) noexcept { Variant v(varSmallint); v.FPayload.Smallint = AValue; return v; }
  static Variant MakeInt(int32_t AValue) noexcept { Variant v(varInteger); v.FPayload.Int = AValue; return v; }
  static Variant MakeSingle(float AValue) noexcept { Variant v(varSingle); v.FPayload.Single = AValue; return v; }
  static Variant MakeDouble(double AValue) noexcept { Variant v(varDouble); v.FPayload.Double = AValue; return v; }
  static Variant MakeCurrency(Currency AValue) noexcept { Variant v(varCurrency); v.FPayload.Int64 = AValue.Scaled; return v; }
  static Variant MakeByte(uint8_t AValue) noexcept { Variant v(varByte); v.FPayload.Byte = AValue; return v; }
  // AKind is varString or varOleStr.
  static Variant MakeText(TVarType AKind, std::string AText);

private:
  struct TTextRep {
    explicit TTextRep(std::string AText) : Text(std::move(AText)) {}
    std::atomic<int32_t> Refs{1};
    std::string Text;
  };
  union TPayload {
    int64_t Int64 = 0;  // Currency
    bool Bool;
    int16_t Smallint;
    int32_t Int;
    float Single;
    double Double;
    uint8_t Byte;
    TTextRep* Text;  // counted: each variant holding it owns one reference
  };

  constexpr explicit Variant(TVarType AKind) noexcept : FKind(AKind) {}
  void Release() noexcept;

  TVarType FKind;
  TPayload FPayload;
};

extern const Variant Null;
extern const Variant Unassigned;

inline TVarType VarType(const Variant& AValue) noexcept { return AValue.Kind(); }
inline bool VarIsEmpty(const Variant& AValue) noexcept { return AValue.Kind() == varEmpty; }
inline bool VarIsNull(const Variant& AValue) noexcept { return AValue.Kind() == varNull; }
inline void VarCopy(Variant& ADest, const Variant& ASource) { ADest = ASource; }
inline void VarClr(Variant& AValue) noexcept { AValue = Variant(); }

inline Variant VarFromBool(bool AValue) noexcept { return Variant::MakeBool(AValue); }
inline Variant VarFromInt(int32_t AValue) noexcept { return Variant::MakeInt(AValue); }
inline Variant VarFromReal(double AValue) noexcept { return Variant::MakeDouble(AValue); }
inline Variant VarFromCurr(Currency AValue) noexcept { return Variant::MakeCurrency(AValue); }
inline Variant VarFromSmallint(int16_t AValue) noexcept { return Variant::MakeSmallint(AValue); }
inline Variant VarFromSingle(float AValue) noexcept { return Variant::MakeSingle(AValue); }
inline Variant VarFromByte(uint8_t AValue) noexcept { return Variant::MakeByte(AValue); }
inline Variant VarFromLStr(std::string AValue) { return Variant::MakeText(varString, std::move(AValue)); }
inline Variant VarFromPStr(const char* AValue) { return Variant::MakeText(varString, AValue ? AValue : ""); }
// Wide text: kept as its 8-bit form, tagged varOleStr.
inline Variant VarFromOleStr(std::string AValue) { return Variant::MakeText(varOleStr, std::move(AValue)); }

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

inline TVariantRelationship VarCmp(const Variant& A, const Variant& B) {
  if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int32_t a = A.IntValue(), b = B.IntValue();
    return a < b ? vrLessThan : a > b ? vrGreaterThan : vrEqual;
  }
  if (A.Kind() == varDouble && B.Kind() == varDouble) {
    const double a = A.DoubleValue(), b = B.DoubleValue();
    if (a < b) return vrLessThan;
    if (a > b) return vrGreaterThan;
    if (a == b) return vrEqual;
  }
  return VarCmpAny(A, B);
}

// In place: A := A op B. Integer pairs stay Integer unless the result leaves
// 32 bits; a Double result must be finite.
inline void VarAdd(Variant& A, const Variant& B) {
  if (A.Kind() == varDouble && B.Kind() == varDouble) {
    const double r = A.DoubleValue() + B.DoubleValue();
    if (std::isfinite(r)) { A = Variant::MakeDouble(r); return; }
  } else if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int64_t r = int64_t{A.IntValue()} + B.IntValue();
    if (r == static_cast<int32_t>(r)) { A = Variant::MakeInt(static_cast<int32_t>(r)); return; }
  }
  VarArithAny(A, B, vaAdd);
}

inline void VarSub(Variant& A, const Variant& B) {
  if (A.Kind() == varDouble && B.Kind() == varDouble) {
    const double r = A.DoubleValue() - B.DoubleValue();
    if (std::isfinite(r)) { A = Variant::MakeDouble(r); return; }
  } else if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int64_t r = int64_t{A.IntValue()} - B.IntValue();
    if (r == static_cast<int32_t>(r)) { A = Variant::MakeInt(static_cast<int32_t>(r)); return; }
  }
  VarArithAny(A, B, vaSub);
}

inline void VarMul(Variant& A, const Variant& B) {
  if (A.Kind() == varDouble && B.Kind() == varDouble) {
    const double r = A.DoubleValue() * B.DoubleValue();
    if (std::isfinite(r)) { A = Variant::MakeDouble(r); return; }
  } else if (A.Kind() == varInteger && B.Kind() == varInteger) {
    const int64_t r = int64_t{A.IntValue()} * B.IntValue();
    if (r == static_cast<int32_t>(r)) { A = Variant::MakeInt(static_cast<int32_t>(r)); return; }
  }
  VarArithAny(A, B, vaMul);
}

inline void VarRDiv(Variant& A, const Variant& B) {
  if (A.Kind() == varDouble && B.Kind() == varDouble && B.DoubleValue() != 0) {
    const double r = A.DoubleValue() / B.DoubleValue();
    if (std::isfinite(r)) { A = Variant::MakeDouble(r); return; }
  }
  VarArithAny(A, B, vaRDiv);
}

inline void VarAnd(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A = Variant::MakeBool(A.BoolValue() && B.BoolValue());
  else
    VarLogicAny(A, B, vlAnd);
}

inline void VarOr(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A = Variant::MakeBool(A.BoolValue() || B.BoolValue());
  else
    VarLogicAny(A, B, vlOr);
}

inline void VarXor(Variant& A, const Variant& B) {
  if (A.Kind() == varBoolean && B.Kind() == varBoolean)
    A = Variant::MakeBool(A.BoolValue() != B.BoolValue());
  else
    VarLogicAny(A, B, vlXor);
}

void VarNot(Variant& A);

// Name of a kind as the conversion messages write it: "String", "Double", ...
const char* VarTypeName(TVarType AKind);

}  // namespace Ev
