/*
 * Cuts, searches, edits and repeats byte strings for callers that count positions from 1. The
 * slicing and editing routines clamp or reject the position first, then work on a 0-based range
 * that lies inside the text. Lengths go through TextLength, which raises when they exceed 32 bits,
 * and the routines that build longer text consult CheckTextLength before they grow anything.
 */
#include "tarvex/functions/textprims.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "tarvex/platform/exceptions.h"
#include "tarvex/platform/sysutils.h"
#include "tarvex/platform/system.h"

namespace Ev {

void IntOverflow() { Raise<EIntOverflow>(pmIntOverflow); }

// The view points into the bytes of AText and must not outlive them; SubString makes the owning
// copy. For "hello", index 4 and count 9 give start 3 and count 2, so "lo".
std::string_view SubStringView(std::string_view AText, int32_t AIndex, int32_t ACount) {
  const int32_t len = TextLength(AText);
  // compared before subtracting, so the clamps never overflow
  const int32_t start = AIndex < 1 ? 0 : (AIndex - 1 > len ? len : AIndex - 1);
  const int32_t count = ACount < 0 ? 0 : (ACount > len - start ? len - start : ACount);
  return AText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count));
}

std::string SubString(std::string_view AText, int32_t AIndex, int32_t ACount) {
  return std::string(SubStringView(AText, AIndex, ACount));
}

int32_t Position(std::string_view APattern, std::string_view AText) {
  if (APattern.empty() || AText.empty()) return 0;
  // linear in the worst case; find is not ('aaa...ab' in 'aaa...a')
  const char* hit = System::FindBytes(AText.data(), AText.size(), APattern.data(), APattern.size());
  if (!hit) return 0;
  const auto at = static_cast<std::size_t>(hit - AText.data());
  return AddInt(TextLength(AText.substr(0, at)), 1);
}

void InsertText(std::string_view ASource, std::string& AText, int32_t AIndex) {
  if (ASource.empty()) return;
  const int32_t len = TextLength(AText);
  const int32_t start = AIndex < 1 ? 0 : (AIndex - 1 > len ? len : AIndex - 1);
  // Checked before the insert, so a refused length leaves AText unchanged.
  CheckTextLength(AText.size() + ASource.size());
  AText.insert(static_cast<std::size_t>(start), ASource);
}

void DeleteText(std::string& AText, int32_t AIndex, int32_t ACount) {
  const int32_t len = TextLength(AText);
  if (len == 0 || AIndex < 1 || AIndex > len || ACount <= 0) return;
  // AIndex is within 1..len here, so this cannot overflow; index 4 of five bytes leaves at most 2.
  const int32_t count = ACount > len - AIndex + 1 ? len - AIndex + 1 : ACount;
  AText.erase(static_cast<std::size_t>(AIndex - 1), static_cast<std::size_t>(count));
}

std::string RepeatText(std::string_view AText, int32_t ACount) {
  std::string result;
  if (ACount <= 0 || AText.empty()) return result;
  const std::size_t count = static_cast<std::size_t>(ACount);
  // the product may not fit: saturate, so the limit check still refuses it
  const std::size_t total = AText.size() > std::numeric_limits<std::size_t>::max() / count
                                ? std::numeric_limits<std::size_t>::max()
                                : AText.size() * count;
  CheckTextLength(total);
  result.reserve(total);
  result.append(AText);
  while (result.size() <= total / 2) result.append(result);  // doubling: few appends
  // The loop ends past half of total, so one partial copy finishes: "ab" five times grows 2, 4, 8,
  // then 10.
  result.append(result, 0, total - result.size());
  return result;
}

}  // namespace Ev
