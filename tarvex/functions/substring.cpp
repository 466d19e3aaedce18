// Substring and editing functions: SUBSTR/SUBSTRING, RIGHT, INSERTSTR, STUFF
// and LOCATE. The clamping of the text primitives settles every position
// before the first byte or past the last; the position arithmetic itself is
// checked, so only arguments near the 32-bit limits raise.
#include "tarvex/functions/arguments.h"
#include "tarvex/functions/textprims.h"

namespace Ev {

// SUBSTR(s, start [, length]): a negative start counts from the end (-1 is
// the last byte); a negative length takes the bytes that end at start.
std::string TZEvaluator::SubStr(const TZExprNode& ANode) {
  CheckArgCount(ANode, fuSubStr);  // for SUBSTRING as well
  const std::string text = TextArg(*this, ANode, 1);
  const int32_t start = IntArg(*this, ANode, 2);
  if (ANode.GetArgs().Count() == 2) return std::string(SubStrOf(text, start));
  return std::string(SubStrOf(text, start, IntArg(*this, ANode, 3)));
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

std::string TZEvaluator::Right(const TZExprNode& ANode) {
  const std::string text = TextArg(*this, ANode, 1);
  const int32_t count = IntArg(*this, ANode, 2);
  return SubString(text, AddInt(SubInt(TextLength(text), count), 1), count);
}

// INSERTSTR(position, target, source)
std::string TZEvaluator::InsertStr(const TZExprNode& ANode) {
  std::string target = TextArg(*this, ANode, 2);
  const int32_t position = IntArg(*this, ANode, 1);
  InsertText(TextArg(*this, ANode, 3), target, position);
  return target;
}

// STUFF(s, start, count, replacement): delete ignores a start below 1 while
// insert puts it in front, so such a start only inserts.
std::string TZEvaluator::Stuff(const TZExprNode& ANode) {
  std::string text = TextArg(*this, ANode, 1);
  const int32_t start = IntArg(*this, ANode, 2);
  const int32_t count = IntArg(*this, ANode, 3);
  DeleteText(text, start, count);
  InsertText(TextArg(*this, ANode, 4), text, start);
  return text;
}

// LOCATE(s, pattern [, start]): Null when the pattern is longer than s, and
// then the start is not evaluated. A start below 1 searches the whole text.
void TZEvaluator::Locate(const TZExprNode& ANode, Variant& AResult) {
  CheckArgCount(ANode, fuLocate);
  AResult = Null;
  const std::string text = TextArg(*this, ANode, 1);
  const std::string pattern = TextArg(*this, ANode, 2);
  if (pattern.size() > text.size()) return;
  if (ANode.GetArgs().Count() == 2) {
    AResult = VarFromInt(Position(pattern, text));
    return;
  }
  int32_t start = IntArg(*this, ANode, 3);
  if (start < 1) start = 1;
  const int32_t len = TextLength(text);
  if (start > len) {  // nothing left to search
    AResult = VarFromInt(0);
    return;
  }
  const int32_t at = Position(pattern, std::string_view(text).substr(static_cast<std::size_t>(start - 1)));
  AResult = VarFromInt(at == 0 ? 0 : AddInt(at, start - 1));
}

}  // namespace Ev
