// Like and Between.
#include <cstdint>
#include <cstring>
#include <string>

#include "tarvex/eval/like.h"

#include "tarvex/core/evaluator.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {

[[noreturn]] void RangeCheckError() { Raise<ERangeError>(pmRangeCheck); }

// A text read at 1-based positions; a position outside it raises before any
// byte is read.
class TChecked {
public:
  explicit TChecked(std::string_view AText)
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

// First occurrence of a byte in the value at or after a position, with what
// earlier searches found kept per byte: a mask such as "%b%b%b..." asks the
// same question again and again, and must not rescan the value each time.
class TByteFinder {
public:
  explicit TByteFinder(const TChecked& AValue) : FValue(AValue) {}
  // The position of the first AByte at or after AFrom (1 or more), or 0.
  int64_t Find(char AByte, int64_t AFrom) {
    const auto b = static_cast<unsigned char>(AByte);
    TSpan& known = FKnown[b];
    const bool valid = (FValid[b / 64] >> (b % 64)) & 1;
    if (!valid || AFrom > known.Hit) {
      known = {AFrom, Scan(AByte, AFrom, FValue.Length() + 1)};
      FValid[b / 64] |= uint64_t{1} << (b % 64);
    } else if (AFrom < known.From) {
      const int64_t hit = Scan(AByte, AFrom, known.From);
      known = {AFrom, hit < known.From ? hit : known.Hit};
    }
    return known.Hit <= FValue.Length() ? known.Hit : 0;
  }

private:
  // No AByte in From..Hit-1; Hit is the next one, or past the end for none.
  struct TSpan {
    int64_t From, Hit;
  };
  // The first AByte in AFrom..AEnd-1, or AEnd.
  int64_t Scan(char AByte, int64_t AFrom, int64_t AEnd) const {
    const char* start = FValue.Data() + (AFrom - 1);
    const void* hit = std::memchr(start, AByte, static_cast<std::size_t>(AEnd - AFrom));
    return hit ? AFrom + (static_cast<const char*>(hit) - start) : AEnd;
  }
  const TChecked& FValue;
  uint64_t FValid[4] = {};
  TSpan FKnown[256];
};

// The first byte of the mask at or after a position that is no blank. Every
// member of a run of blanks in a group looks past the same run: the run
// found last is kept, so that it is crossed once and not once per member.
class TBlankSkipper {
public:
  explicit TBlankSkipper(const TChecked& AMask) : FMask(AMask) {}
  int64_t Skip(int64_t APos) {
    if (APos < FFrom || APos > FTo) {
      int64_t to = APos;
      while (FMask.At(to) == ' ') ++to;
      FFrom = APos;
      FTo = to;
    }
    return FTo;
  }

private:
  const TChecked& FMask;
  int64_t FFrom = 1, FTo = 0;  // blanks at From..To-1, none at To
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
// either text raises ERangeError. Cost: O(|M| + 256 |V|), no allocation.
bool LikeMatch(std::string_view AValue, std::string_view AMask) {
  const TChecked v(AValue), m(AMask);
  TCandidate r(v);
  TByteFinder finder(v);
  TBlankSkipper blanks(m);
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
        const int64_t hit = finder.Find(m.At(i), from);
        const int64_t p = hit ? hit - from + 1 : 0;
        r.Append(rest, p - 1);
        j += p - 1;
      }
    } else if (c == '[') {
      bool accepted = false;
      ++i;
      while (i <= m.Length() && m.At(i) != ']') {
        int64_t k = blanks.Skip(i + 1);
        if (m.At(k) == '-') {
          k = blanks.Skip(k + 1);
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

bool TZEvaluator::Like(const std::string& AValue, const std::string& AMask) { return LikeMatch(AValue, AMask); }

// Inclusive at both ends. Only a value below the lower bound skips the upper
// one; a value unordered against the lower bound (Null beside a non-Null) is
// not below it, so the upper bound decides, and unordered there is outside.
bool TZEvaluator::Between(const Variant& AValue, const Variant& ALow, const Variant& AHigh) {
  if (VarCmp(AValue, ALow) == vrLessThan) return false;
  const TVariantRelationship high = VarCmp(AValue, AHigh);
  return high == vrEqual || high == vrLessThan;
}

}  // namespace Ev
