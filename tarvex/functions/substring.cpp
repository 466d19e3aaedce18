// Substring and editing functions: SUBSTR/SUBSTRING, RIGHT, INSERTSTR, STUFF
// and LOCATE. The clamping of the text primitives settles every position
// before the first byte or past the last; the position arithmetic itself is
// checked, so only arguments near the 32-bit limits raise.
#include <utility>

#include "tarvex/functions/table.h"
#include "tarvex/functions/textprims.h"

namespace Ev {

// SUBSTR(s, start [, length]): a negative start counts from the end (-1 is
// the last byte); a negative length takes the bytes that end at start.
Variant FnSubStr(TFunctionArgs& A) {
  Variant held;
  const std::string& text = A.Text(1, held);
  const int32_t start = A.Int(2);
  if (A.Count() == 2) return Variant::MakeTextOf(varString, SubStrOf(text, start));
  return Variant::MakeTextOf(varString, SubStrOf(text, start, A.Int(3)));
}

std::string_view SubStrOf(std::string_view AText, int32_t AStart) {
  const int32_t len = TextLength(AText);
  if (AStart >= 0) return SubStringView(AText, AStart, AddInt(SubInt(len, AStart), 1));
  return SubStringView(AText, AddInt(AddInt(len, AStart), 1), NegInt(AStart));
}

std::string_view SubStrOf(std::string_view AText, int32_t AStart, int32_t ACount) {
  const int32_t len = TextLength(AText);
  if (AStart >= 0) {
    if (ACount >= 0) return SubStringView(AText, AStart, ACount);
    return SubStringView(AText, AddInt(AddInt(AStart, ACount), 1), NegInt(ACount));
  }
  if (ACount >= 0) return SubStringView(AText, AddInt(AddInt(len, AStart), 1), ACount);
  return SubStringView(AText, AddInt(AddInt(AddInt(len, AStart), ACount), 2), NegInt(ACount));
}

Variant FnRight(TFunctionArgs& A) {
  Variant held;
  const std::string& text = A.Text(1, held);
  const int32_t count = A.Int(2);
  return VarFromLStr(SubString(text, AddInt(SubInt(TextLength(text), count), 1), count));
}

// INSERTSTR(position, target, source)
Variant FnInsertStr(TFunctionArgs& A) {
  std::string target = A.Text(2);
  const int32_t position = A.Int(1);
  InsertText(A.Text(3), target, position);
  return VarFromLStr(std::move(target));
}

// STUFF(s, start, count, replacement): delete ignores a start below 1 while
// insert puts it in front, so such a start only inserts.
Variant FnStuff(TFunctionArgs& A) {
  std::string text = A.Text(1);
  const int32_t start = A.Int(2);
  const int32_t count = A.Int(3);
  DeleteText(text, start, count);
  InsertText(A.Text(4), text, start);
  return VarFromLStr(std::move(text));
}

// LOCATE(s, pattern [, start]): Null when the pattern is longer than s, and
// then the start is not evaluated. A start below 1 searches the whole text.
Variant FnLocate(TFunctionArgs& A) {
  Variant heldText, heldPattern;
  const std::string& text = A.Text(1, heldText);
  const std::string& pattern = A.Text(2, heldPattern);
  if (pattern.size() > text.size()) return Null;
  if (A.Count() == 2) return VarFromInt(Position(pattern, text));
  int32_t start = A.Int(3);
  if (start < 1) start = 1;
  const int32_t len = TextLength(text);
  if (start > len) return VarFromInt(0);  // nothing left to search
  const int32_t at = Position(pattern, std::string_view(text).substr(static_cast<std::size_t>(start - 1)));
  return VarFromInt(at == 0 ? 0 : AddInt(at, start - 1));
}

}  // namespace Ev
