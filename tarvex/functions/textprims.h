// Text primitives of the built-in functions, and the 32-bit checked
// arithmetic their position computations use. Positions are 1-based bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace Ev {

// 32-bit signed arithmetic; a result outside the range raises EIntOverflow
// "Integer overflow" instead of wrapping.
[[noreturn]] void IntOverflow();
inline int32_t CheckedInt(int64_t AValue) {
  if (AValue < std::numeric_limits<int32_t>::min() || AValue > std::numeric_limits<int32_t>::max())
    IntOverflow();
  return static_cast<int32_t>(AValue);
}
inline int32_t AddInt(int32_t A, int32_t B) { return CheckedInt(int64_t{A} + B); }
inline int32_t SubInt(int32_t A, int32_t B) { return CheckedInt(int64_t{A} - B); }
inline int32_t NegInt(int32_t A) { return CheckedInt(-int64_t{A}); }
// The length of a text as a 32-bit count.
inline int32_t TextLength(std::string_view AText) {
  if (AText.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) IntOverflow();
  return static_cast<int32_t>(AText.size());
}

// The count bytes of AText from position AIndex on, both clamped to the
// text: an index below 1 starts at the first byte and keeps the count, an
// index past the end or a count below 1 gives the empty text.
std::string SubString(std::string_view AText, int32_t AIndex, int32_t ACount);
std::string_view SubStringView(std::string_view AText, int32_t AIndex, int32_t ACount);
// SUBSTR of AText from AStart, to the end or ACount bytes: a part of AText.
std::string_view SubStrOf(std::string_view AText, int32_t AStart);
std::string_view SubStrOf(std::string_view AText, int32_t AStart, int32_t ACount);
// 1-based position of the first occurrence of APattern in AText, bytes
// compared exactly; 0 when either is empty or there is none.
int32_t Position(std::string_view APattern, std::string_view AText);
// Places ASource so that it begins at AIndex of AText: in front for an
// index below 1, appended for one past the end.
void InsertText(std::string_view ASource, std::string& AText, int32_t AIndex);
// Removes ACount bytes from AIndex on; nothing for an index outside 1..L or
// a count below 1, and the count is cut back to the end of the text.
void DeleteText(std::string& AText, int32_t AIndex, int32_t ACount);
// AText written ACount times; empty for a count below 1. The length is
// checked against the text limit before anything is built.
std::string RepeatText(std::string_view AText, int32_t ACount);

}  // namespace Ev
