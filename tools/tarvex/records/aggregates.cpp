/*
 * Computes count, sum, min, max and mean per group in a form that can be built in parts and
 * merged. TAccumulator keeps separate totals for integers, currencies and doubles, and Result
 * decides at the end which kind of value they make together. TGroups finds a group through a
 * joined key that maps to an index in a vector, and the vector holds the groups in the order first
 * seen. An accumulator does not remember its function, so Add, Merge and Result must be given the
 * same one.
 */
#include "aggregates.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Tool::Records {

namespace {

// Values min and max compare among themselves: numbers, texts, Booleans.
enum TOrderClass { ocNumber, ocText, ocBoolean, ocNone };

// The order of the enumerators matters: Before ranks values of different classes by it.
TOrderClass ClassOf(const Ev::Variant& AValue) {
  if (IsNumber(AValue)) return ocNumber;
  switch (Ev::VarType(AValue)) {
    case Ev::varBoolean: return ocBoolean;
    case Ev::varString:
    case Ev::varOleStr: return ocText;
    default: return ocNone;
  }
}

std::string Describe(const Ev::Variant& AValue) {
  Ev::TResult text;
  text.SetValue(AValue);
  return std::string(Ev::VarTypeName(Ev::VarType(AValue))) + " (" + text.AsString() + ")";
}

// Whether A comes before B: numbers, then texts, then Booleans, each in
// its own order.
bool Before(const Ev::Variant& A, const Ev::Variant& B) {
  // Across classes the class alone decides: of 5 and "a", min gives 5 and max gives "a".
  if (ClassOf(A) != ClassOf(B)) return ClassOf(A) < ClassOf(B);
  switch (ClassOf(A)) {
    case ocText: return A.StrValue() < B.StrValue();
    case ocBoolean: return !A.BoolValue() && B.BoolValue();
    default: break;
  }
  const Ev::TVarType a = Ev::VarType(A), b = Ev::VarType(B);
  // Compares the scaled integers, since as Doubles two large amounts that differ in the last digit
  // could come out equal.
  if (a == Ev::varCurrency && b == Ev::varCurrency) return A.CurrencyValue().Scaled < B.CurrencyValue().Scaled;
  return Ev::VarToReal(A) < Ev::VarToReal(B);
}

}  // namespace

bool IsNumber(const Ev::Variant& AValue) {
  switch (Ev::VarType(AValue)) {
    case Ev::varSmallint:
    case Ev::varInteger:
    case Ev::varSingle:
    case Ev::varDouble:
    case Ev::varCurrency:
    case Ev::varByte: return true;
    default: return false;
  }
}

// The rounding error of each addition is gathered in FCompensation. Adding 1 to 1e16 leaves FSum
// at 1e16 and puts 1 in the compensation; adding -1e16 then makes FSum 0, and Result still finds
// the 1. The order of the operations is the method: reassociating them would cancel the
// correction.
void TAccumulator::AddDouble(double AValue) {
  const double sum = FSum + AValue;
  if (std::fabs(FSum) >= std::fabs(AValue)) FCompensation += (FSum - sum) + AValue;
  else FCompensation += (AValue - sum) + FSum;
  FSum = sum;
}

// On overflow ASum keeps its old total and just the new value goes to the Double sum, so nothing
// is lost or counted twice. AScale brings it back to units: a scaled 25000 with 10000 is added as
// 2.5.
void TAccumulator::AddExact(int64_t& ASum, int64_t AValue, int64_t AScale) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(ASum, AValue, &sum)) {
    ASum = sum;
    return;
  }
  AddDouble(static_cast<double>(AValue) / static_cast<double>(AScale));  // past 64 bits: a Double
  FDoubles = true;
}

// Returns an empty string when the value was taken. A refused value leaves the accumulator as it
// was, because the kind is checked before FCount grows.
std::string TAccumulator::Add(TAggFunction AFunction, const Ev::Variant& AValue) {
  const TOrderClass kind = ClassOf(AValue);
  if (AFunction == afCount) {
    ++FCount;
    return {};
  }
  if (AFunction == afMin || AFunction == afMax) {
    if (kind == ocNone) return std::string(AggFunctionNames[AFunction]) + " cannot order a " + Describe(AValue);
    // FBest means nothing while FCount is 0, so the count is tested first and raised afterwards.
    // Before is strict, so of equal values the first one stays: max of Integer 2 and then Double
    // 2.0 keeps the Integer.
    if (!FCount || (AFunction == afMin ? Before(AValue, FBest) : Before(FBest, AValue))) FBest = AValue;
    ++FCount;
    return {};
  }
  if (kind != ocNumber) return std::string(AggFunctionNames[AFunction]) + " takes numbers, not a " + Describe(AValue);
  ++FCount;
  switch (Ev::VarType(AValue)) {
    case Ev::varSmallint:
    case Ev::varInteger:
    case Ev::varByte: AddExact(FIntegers, Ev::VarToInt(AValue), 1); return {};
    case Ev::varCurrency:
      FCurrencies = true;
      AddExact(FScaled, AValue.CurrencyValue().Scaled, 10000);
      return {};
    default:
      FDoubles = true;
      AddDouble(Ev::VarToReal(AValue));
      return {};
  }
}

// AOther is taken to come later in the input: on a tie the value already here stays, as it would
// in one pass.
void TAccumulator::Merge(TAggFunction AFunction, const TAccumulator& AOther) {
  if (AFunction == afMin || AFunction == afMax) {
    if (AOther.FCount && (!FCount || (AFunction == afMin ? Before(AOther.FBest, FBest) : Before(FBest, AOther.FBest))))
      FBest = AOther.FBest;
    FCount += AOther.FCount;
    return;
  }
  FCount += AOther.FCount;
  FCurrencies |= AOther.FCurrencies;
  FDoubles |= AOther.FDoubles;
  // Two partial sums can overflow together even if neither did alone; AddExact then moves AOther's
  // part to the Double sum.
  AddExact(FIntegers, AOther.FIntegers, 1);
  AddExact(FScaled, AOther.FScaled, 10000);
  AddDouble(AOther.FSum);
  AddDouble(AOther.FCompensation);
}

Ev::Variant TAccumulator::Result(TAggFunction AFunction) const {
  auto counted = [](int64_t AValue) {
    return AValue >= INT32_MIN && AValue <= INT32_MAX ? Ev::VarFromInt(static_cast<int32_t>(AValue))
                                                      : Ev::VarFromReal(static_cast<double>(AValue));
  };
  if (AFunction == afCount) return counted(FCount);
  // A count has already returned by now, so a group without values counts 0 but has a Null sum,
  // min, max and mean.
  if (!FCount) return Ev::Null;
  if (AFunction == afMin || AFunction == afMax) return FBest;
  const double doubles = FSum + FCompensation;
  if (AFunction == afMean) {
    return Ev::VarFromReal((static_cast<double>(FIntegers) + static_cast<double>(FScaled) / 10000 + doubles) /
                           static_cast<double>(FCount));
  }
  if (!FDoubles && !FCurrencies) return counted(FIntegers);
  if (!FDoubles) {
    int64_t scaled = 0;
    // Integers and currencies together stay an exact Currency: 3 and 1.50 give 30000 + 15000 =
    // 45000, which is 4.50. If either step overflows, the Double below is returned instead.
    if (!__builtin_mul_overflow(FIntegers, int64_t(10000), &scaled) &&
        !__builtin_add_overflow(scaled, FScaled, &scaled))
      return Ev::VarFromCurr(Ev::Currency::FromScaled(scaled));
  }
  return Ev::VarFromReal(static_cast<double>(FIntegers) + static_cast<double>(FScaled) / 10000 + doubles);
}

// The index stored for a new key is the place the group is about to take at the end of FGroups.
// The returned reference lasts until another group is added, which may move the vector. Without
// AFrom the caller has to fill in the keys.
TGroup& TGroups::FindByKey(std::string AKey, const TGroup* AFrom, std::size_t AAggregates) {
  const auto [it, added] = FIndex.try_emplace(std::move(AKey), FGroups.size());
  if (added) {
    TGroup& group = FGroups.emplace_back();
    if (AFrom) {
      group.Keys = AFrom->Keys;
      group.KeyKinds = AFrom->KeyKinds;
    }
    group.Aggregates.resize(AAggregates);
  }
  return FGroups[it->second];
}

TGroup& TGroups::Find(const std::vector<std::string_view>& AKeys, const std::vector<uint8_t>& AKinds,
                      std::size_t AAggregates) {
  FKey.clear();
  for (std::size_t k = 0; k < AKeys.size(); ++k) {
    const uint64_t size = AKeys[k].size();
    // The kind and the length before each text keep joined keys apart: "ab", "c" differs from "a",
    // "bc", and a Null from an empty text.
    FKey += static_cast<char>(AKinds[k]);
    FKey.append(reinterpret_cast<const char*>(&size), sizeof size);
    FKey += AKeys[k];
  }
  // Looks up with the reused buffer first, so that a known group costs no copy of the key.
  const auto it = FIndex.find(FKey);
  if (it != FIndex.end()) return FGroups[it->second];
  TGroup& group = FindByKey(FKey, nullptr, AAggregates);
  group.Keys.assign(AKeys.begin(), AKeys.end());
  group.KeyKinds = AKinds;
  return group;
}

void TGroups::Merge(TGroups&& AOther, const std::vector<TAggFunction>& AFunctions) {
  if (FGroups.empty()) {
    *this = std::move(AOther);
    return;
  }
  std::vector<std::string> keys(AOther.FGroups.size());
  // FIndex has no order of its own; turning it round into a list by index lets new groups be added
  // in the order AOther first saw them.
  for (auto& [key, index] : AOther.FIndex) keys[index] = key;
  for (std::size_t g = 0; g < AOther.FGroups.size(); ++g) {
    const TGroup& from = AOther.FGroups[g];
    TGroup& into = FindByKey(std::move(keys[g]), &from, AFunctions.size());
    for (std::size_t a = 0; a < AFunctions.size(); ++a) into.Aggregates[a].Merge(AFunctions[a], from.Aggregates[a]);
  }
}

}  // namespace Tool::Records
