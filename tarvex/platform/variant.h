// Ev::Variant: a small tagged value. Numbers, Booleans, Null and Empty live
// inline; a text is a handle to a shared, reference-counted buffer, so a copy
// costs two words and a count.
#pragma once

#include <atomic>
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
  Variant() noexcept : FKind(varEmpty), FInt64(0) {}
  Variant(const Variant& AOther) noexcept : FKind(AOther.FKind), FInt64(AOther.FInt64) {
    if (IsText()) FText->Refs.fetch_add(1, std::memory_order_relaxed);
  }
  Variant(Variant&& AOther) noexcept : FKind(AOther.FKind), FInt64(AOther.FInt64) {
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
  ~Variant() { if (IsText()) Release(); }

  void Swap(Variant& AOther) noexcept {
    std::swap(FKind, AOther.FKind);
    std::swap(FInt64, AOther.FInt64);
  }

  TVarType Kind() const noexcept { return FKind; }
  bool IsText() const noexcept { return FKind == varString || FKind == varOleStr; }

  // Raw payloads; each is valid only for its own kind.
  bool BoolValue() const noexcept { return FBool; }
  int16_t SmallintValue() const noexcept { return FSmallint; }
  int32_t IntValue() const noexcept { return FInt; }
  float SingleValue() const noexcept { return FSingle; }
  double DoubleValue() const noexcept { return FDouble; }
  Currency CurrencyValue() const noexcept { return Currency{FInt64}; }
  uint8_t ByteValue() const noexcept { return FByte; }
  const std::string& StrValue() const noexcept { return FText->Text; }
  // A text that this variant alone holds, for appending in place.
  std::string& MutableStr();

  static Variant MakeNull() noexcept { Variant v; v.FKind = varNull; return v; }
  static Variant MakeBool(bool AValue) noexcept { Variant v; v.FKind = varBoolean; v.FBool = AValue; return v; }
  static Variant MakeSmallint(int16_t AValue) noexcept { Variant v; v.FKind = varSmallint; v.FSmallint = AValue; return v; }
  static Variant MakeInt(int32_t AValue) noexcept { Variant v; v.FKind = varInteger; v.FInt = AValue; return v; }
  static Variant MakeSingle(float AValue) noexcept { Variant v; v.FKind = varSingle; v.FSingle = AValue; return v; }
  static Variant MakeDouble(double AValue) noexcept { Variant v; v.FKind = varDouble; v.FDouble = AValue; return v; }
  static Variant MakeCurrency(Currency AValue) noexcept { Variant v; v.FKind = varCurrency; v.FInt64 = AValue.Scaled; return v; }
  static Variant MakeByte(uint8_t AValue) noexcept { Variant v; v.FKind = varByte; v.FByte = AValue; return v; }
  static Variant MakeText(TVarType AKind, std::string AText);

private:
  struct TTextRep {
    std::atomic<int32_t> Refs{1};
    std::string Text;
  };
  void Release() noexcept;

  TVarType FKind;
  union {
    bool FBool;
    int16_t FSmallint;
    int32_t FInt;
    float FSingle;
    double FDouble;
    int64_t FInt64;  // Currency, and the whole payload when copied
    uint8_t FByte;
    TTextRep* FText;
  };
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

TVariantRelationship VarCmp(const Variant& A, const Variant& B);

// In place: A := A op B.
void VarAdd(Variant& A, const Variant& B);
void VarSub(Variant& A, const Variant& B);
void VarMul(Variant& A, const Variant& B);
void VarRDiv(Variant& A, const Variant& B);
void VarAnd(Variant& A, const Variant& B);
void VarOr(Variant& A, const Variant& B);
void VarXor(Variant& A, const Variant& B);
void VarNot(Variant& A);

// Name of a kind as the conversion messages write it: "String", "Double", ...
const char* VarTypeName(TVarType AKind);

}  // namespace Ev
