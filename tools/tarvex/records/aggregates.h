// --group-by and --agg: the groups of one chunk, or of every chunk before
// it merged in order, so that groups keep the order in which they were
// first seen whatever the number of workers.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tarvex/tarvex.h>

namespace Tool::Records {

enum TAggFunction : uint8_t { afCount, afSum, afMin, afMax, afMean };
inline constexpr const char* AggFunctionNames[] = {"count", "sum", "min", "max", "mean"};
static_assert(std::size(AggFunctionNames) == afMean + 1);

// A value of a numeric kind: what sum and mean take.
bool IsNumber(const Ev::Variant& AValue);

// One aggregate of one group. Integer sums are kept exact in 64 bits and
// Double sums compensated (Neumaier), so that the chunks' partial sums
// merged give what one pass would, to the last digits written.
class TAccumulator {
public:
  // Adds a non-Null value; a message when AFunction cannot take it.
  std::string Add(TAggFunction AFunction, const Ev::Variant& AValue);
  void AddRecord() { ++FCount; }
  void Merge(TAggFunction AFunction, const TAccumulator& AOther);
  // count an Integer (a Double past 32 bits), the rest Null without values
  Ev::Variant Result(TAggFunction AFunction) const;

private:
  void AddDouble(double AValue);
  void AddExact(int64_t& ASum, int64_t AValue, int64_t AScale);
  int64_t FCount = 0;
  int64_t FIntegers = 0;   // the Integer values
  int64_t FScaled = 0;     // the Currency values
  double FSum = 0, FCompensation = 0;  // the Double values, and what overflowed the others
  bool FDoubles = false, FCurrencies = false;
  Ev::Variant FBest;       // min or max
};

// A group: its key as read (each key's text and whether it was Null) and
// its aggregates.
struct TGroup {
  std::vector<std::string> Keys;
  std::vector<uint8_t> KeyKinds;  // TCellKind of each key as read
  std::vector<TAccumulator> Aggregates;
};

class TGroups {
public:
  // The group of the key; a new one, last in order, when it is not there.
  TGroup& Find(const std::vector<std::string_view>& AKeys, const std::vector<uint8_t>& AKinds,
               std::size_t AAggregates);
  // Adds AOther's groups, which come after these in input order.
  void Merge(TGroups&& AOther, const std::vector<TAggFunction>& AFunctions);
  const std::vector<TGroup>& Get() const { return FGroups; }
  bool Empty() const { return FGroups.empty(); }

private:
  TGroup& FindByKey(std::string AKey, const TGroup* AFrom, std::size_t AAggregates);
  std::unordered_map<std::string, std::size_t> FIndex;  // keys joined with their kinds
  std::vector<TGroup> FGroups;
  std::string FKey;
};

}  // namespace Tool::Records
