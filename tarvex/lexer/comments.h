// TZComments: the table of comment delimiters a tokenizer recognises.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarvex/core/vocabulary.h"

namespace Ev {

struct TCommentRec {
  std::string StartText;  // at most two characters
  std::string EndText;    // empty for a single-line comment
  TCommentType CommentType = ctUnknown;
};

using TComments = std::vector<TCommentRec>;

class TZComments {
public:
  // Appends an entry (texts cut to two characters) and returns its index.
  // Refuses entries the scanner could not consume: an empty start text, a
  // multi-line entry without end text, an unknown type ("Invalid comment
  // delimiter.").
  int32_t Add(const std::string& AStartText, const std::string& AEndText, TCommentType AType);
  void Delete(int32_t AIndex);                   // EListError outside the table
  TCommentRec GetComment(int32_t AIndex) const;  // EListError outside the table
  int32_t GetCount() const { return FItems ? static_cast<int32_t>(FItems->size()) : 0; }
  // Some entry's start text begins with AByte: the tokenizer's quick test.
  bool MayStart(unsigned char AByte) const { return (FStarts[AByte >> 6] >> (AByte & 63) & 1) != 0; }

private:
  // The tokenizer reads the entries in place while it scans.
  friend class TZParser;
  // A table is shared until it changes: every tokenizer starts with the same
  // entries. Without a table there are none.
  TComments& OwnItems();
  void IndexStarts();  // after every change of the entries
  std::shared_ptr<TComments> FItems;
  std::array<uint64_t, 4> FStarts{};
};

}  // namespace Ev
