/*
 * Keeps a copy-on-write list of comment delimiters together with a 256-bit set of their first
 * bytes. Add and Delete obtain a private list through OwnItems, change it, then rebuild the set
 * with IndexStarts, because MayStart answers from the set alone.
 */
#include "tarvex/lexer/comments.h"

#include "tarvex/core/messages.h"
#include "tarvex/platform/classes.h"

namespace Ev {

namespace {

// Entries that the scanner could find but never consume (it would stall).
constexpr const char* sInvalidCommentDelimiter = "Invalid comment delimiter.";

void CheckIndex(int32_t AIndex, int32_t ACount) {
  if (AIndex < 0 || AIndex >= ACount) ListIndexError(AIndex);
}

}  // namespace

int32_t TZComments::Add(const std::string& AStartText, const std::string& AEndText,
                        TCommentType AType) {
  const bool known = AType == ctSingleLine || AType == ctMultiLine;
  if (!known || AStartText.empty() || (AType == ctMultiLine && AEndText.empty()))
    Error(sInvalidCommentDelimiter);
  OwnItems().push_back({AStartText.substr(0, 2), AEndText.substr(0, 2), AType});
  IndexStarts();
  return GetCount() - 1;
}

void TZComments::Delete(int32_t AIndex) {
  CheckIndex(AIndex, GetCount());
  TComments& Items = OwnItems();
  Items.erase(Items.begin() + AIndex);
  IndexStarts();
}

// A shared table is never changed in place: whoever else holds it keeps it.
TComments& TZComments::OwnItems() {
  if (!FItems) FItems = std::make_shared<TComments>();
  else if (FItems.use_count() > 1) FItems = std::make_shared<TComments>(*FItems);
  return *FItems;
}

void TZComments::IndexStarts() {
  FStarts = {};
  if (!FItems) return;
  for (const TCommentRec& Entry : *FItems) {
    if (Entry.StartText.empty()) continue;
    const auto First = static_cast<unsigned char>(Entry.StartText[0]);
    // The top two bits pick the word, the low six the bit: "{" is 123, so word 1, bit 59.
    FStarts[First >> 6] |= uint64_t{1} << (First & 63);
  }
}

TCommentRec TZComments::GetComment(int32_t AIndex) const {
  // Without a table the count is 0 and every index is refused, so FItems is not null below.
  CheckIndex(AIndex, GetCount());
  return (*FItems)[static_cast<std::size_t>(AIndex)];
}

}  // namespace Ev
