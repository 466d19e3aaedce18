// Like and Between.
#include <cstring>
#include <string>

#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {

[[noreturn]] void RangeCheckError() { throw ERangeError("Range check error"); }

// A text read at 1-based positions; a position outside it raises before any
// byte is read.
class TChecked {
public:
  explicit TChecked(const std::string& AText)
      : FData(AText.data()), FLength(static_cast<int64_t>(AText.size())) {}
  int64_t Length() const { return FLength; }
  const char* Data() const { return FData; }
  char At(int64_t APos) const {
    if (APos < 1 || APos > FLength) RangeCheckError();
    return FData[APos - 1];
  }

private:
  const char* FData;
  int64_t FLength;
};

// The candidate text, kept as how far it agrees with the tested text: once a
// piece departs from it, the candidate can never equal it again, since the
// walk only appends. So no text is built at all.
class TCandidate {
public:
  explicit TCandidate(const TChecked& AValue) : FValue(AValue) {}
  void Append(const char* AData, int64_t ACount) {
    if (ACount <= 0 || !FAgrees) return;
    if (ACount > FValue.Length() - FLength ||
        std::memcmp(FValue.Data() + FLength, AData, static_cast<std::size_t>(ACount)) != 0) {
      FAgrees = false;
      return;
    }
    FLength += ACount;
  }
  void Append(char AChar) { Append(&AChar, 1); }
  bool Equals() const { return FAgrees && FLength == FValue.Length(); }

private:
  const TChecked& FValue;
  int64_t FLength = 0;
  bool FAgrees = true;
};

}  // namespace

// Walks mask M and value V together, without backtracking, building a
// candidate R from what each mask element accepts; the answer is R = V.
//   "%"    at the end of M: R gets V from j on, j moves one on. Otherwise the
//          next mask byte is found literally in V from j on, at p (0 when
//          absent): R gets the p - 1 bytes before it, j moves by p - 1, and
//          that byte is handled next by these same rules.
//   "_"    R gets V[j].
//   "[..]" a group: single members, and ranges "a-z" (blanks around "-"
//          skipped); a range right after "^" accepts what lies outside it.
//          R gets V[j] when some member accepts it. No "]" runs to the end.
//   other  R gets the mask's own byte.
// The walk stops when either text is used up. Substrings clamp a start below
// 1 to 1 (j may fall below 1 after a "%"); any single byte read outside
// either text raises ERangeError. Cost: O(|M| * |V|), no allocation.
bool TZEvaluator::Like(const std::string& AValue, const std::string& AMask) {
  const TChecked v(AValue), m(AMask);
  TCandidate r(v);
  int64_t i = 1, j = 1;
  while (i <= m.Length() && j <= v.Length()) {
    const char c = m.At(i);
    if (c == '%') {
      ++i;
      const int64_t from = j < 1 ? 1 : j;
      const char* rest = v.Data() + (from - 1);
      const int64_t restLength = v.Length() - from + 1;
      if (i > m.Length()) {
        r.Append(rest, restLength);
        ++j;
      } else {
        const void* hit = std::memchr(rest, m.At(i), static_cast<std::size_t>(restLength));
        const int64_t p = hit ? static_cast<const char*>(hit) - rest + 1 : 0;
        r.Append(rest, p - 1);
        j += p - 1;
      }
    } else if (c == '[') {
      bool accepted = false;
      ++i;
      while (i <= m.Length() && m.At(i) != ']') {
        int64_t k = i + 1;
        while (m.At(k) == ' ') ++k;
        if (m.At(k) == '-') {
          ++k;
          while (m.At(k) == ' ') ++k;
          const auto low = static_cast<unsigned char>(m.At(i));
          const auto high = static_cast<unsigned char>(m.At(k));
          const auto tested = static_cast<unsigned char>(v.At(j));
          const bool inside = low <= tested && tested <= high;
          if (m.At(i - 1) == '^' ? !inside : inside) accepted = true;
          i = k;
        } else if (v.At(j) == m.At(i)) {
          accepted = true;
        }
        ++i;
      }
      if (accepted) r.Append(v.At(j));
      ++i;
      ++j;
    } else if (c == '_') {
      r.Append(v.At(j));
      ++i;
      ++j;
    } else {
      r.Append(c);
      ++i;
      ++j;
    }
  }
  return r.Equals();
}

// Inclusive at both ends. Only a value below the lower bound skips the upper
// one; a value unordered against the lower bound (Null beside a non-Null) is
// not below it, so the upper bound decides, and unordered there is outside.
bool TZEvaluator::Between(const Variant& AValue, const Variant& ALow, const Variant& AHigh) {
  if (VarCmp(AValue, ALow) == vrLessThan) return false;
  const TVariantRelationship high = VarCmp(AValue, AHigh);
  return high == vrEqual || high == vrLessThan;
}

}  // namespace Ev
