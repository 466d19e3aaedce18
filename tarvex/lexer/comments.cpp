#include "tarvex/lexer/comments.h"

#include "tarvex/core/messages.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

namespace {

// Entries that the scanner could find but never consume (it would stall).
constexpr const char* sInvalidCommentDelimiter = "Invalid comment delimiter.";

// Decimal text of an index, without the C library's number formatting.
std::string IndexText(int32_t AIndex) {
  int64_t n = AIndex;
  const bool negative = n < 0;
  if (negative) n = -n;
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  } while (n != 0);
  return negative ? "-" + digits : digits;
}

void CheckIndex(int32_t AIndex, int32_t ACount) {
  if (AIndex < 0 || AIndex >= ACount)
    throw EListError("List index out of bounds (" + IndexText(AIndex) + ")");
}

}  // namespace

int32_t TZComments::Add(const std::string& AStartText, const std::string& AEndText,
                        TCommentType AType) {
  const bool known = AType == ctSingleLine || AType == ctMultiLine;
  if (!known || AStartText.empty() || (AType == ctMultiLine && AEndText.empty()))
    Error(sInvalidCommentDelimiter);
  FItems.push_back({AStartText.substr(0, 2), AEndText.substr(0, 2), AType});
  return GetCount() - 1;
}

void TZComments::Delete(int32_t AIndex) {
  CheckIndex(AIndex, GetCount());
  FItems.erase(FItems.begin() + AIndex);
}

TCommentRec TZComments::GetComment(int32_t AIndex) const {
  CheckIndex(AIndex, GetCount());
  return FItems[static_cast<std::size_t>(AIndex)];
}

}  // namespace Ev
