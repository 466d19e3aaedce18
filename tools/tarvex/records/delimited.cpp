// CSV (RFC 4180, strictly) and TSV (fields split at tabs, never quoted)
// into column buffers. One CSV scanner reads the records, the header and
// where a chunk may be cut; the tests and the fuzz target hold it to
// libcsv in strict mode.
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "batch.h"
#include "tarvex/columns/bitmap.h"

namespace Tool::Records {

namespace {

// The first delimiter, quote, CR or LF at or after AFrom, or AEnd: sixteen
// bytes a compare where the machine has SSE2.
const char* NextSpecial(const char* AFrom, const char* AEnd, char ADelimiter) {
#ifdef __SSE2__
  const __m128i comma = _mm_set1_epi8(ADelimiter), quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; AEnd - AFrom >= 16; AFrom += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AFrom));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                                      _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    if (const int mask = _mm_movemask_epi8(hits)) return AFrom + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (AFrom < AEnd && !IsCsvSpecial(*AFrom, ADelimiter)) ++AFrom;
  return AFrom;
}

// Past the line that starts at AFrom and its line end (LF, CRLF or, in CSV,
// a lone CR); ALine counts the end.
const char* SkipLine(const char* AFrom, const char* AEnd, bool ALoneCr, int64_t& ALine) {
  while (AFrom < AEnd && *AFrom != '\n' && !(ALoneCr && *AFrom == '\r')) ++AFrom;
  if (AFrom == AEnd) return AEnd;
  ++ALine;
  if (*AFrom++ == '\r' && AFrom < AEnd && *AFrom == '\n') ++AFrom;
  return AFrom;
}

enum TScan : uint8_t { snRecord, snEnd, snMalformed, snIncomplete };

// The text of a quoted field, its quotes inside written twice, as one quote
// each.
std::string_view Undoubled(std::string_view AText, std::string& AScratch) {
  AScratch.clear();
  for (std::size_t i = 0; i < AText.size(); ++i) {
    AScratch += AText[i];
    i += AText[i] == '"';
  }
  return AScratch;
}

// The CSV grammar, record by record: a field is quoted (a quote inside
// written twice) or has no quote at all; the delimiter parts fields; LF,
// CRLF or a lone CR ends the record, and a line of no bytes is no record,
// nor one that starts with the comment mark. A blank is part of its field.
//
// With FMore the text may go on past its end (a chunk being cut, a header
// being read): a record, or a skipped line, is complete only once its line
// end is seen, and not where a CR ends the text (an LF may follow); a
// quote that ends the text may be the first of two.
class TCsvScanner {
public:
  TCsvScanner(const TReadPlan& APlan, std::string_view AText, bool AMore)
      : Boundary(AText.data()), FAt(AText.data()), FEnd(AText.data() + AText.size()), FDelimiter(APlan.Delimiter),
        FComment(APlan.Comment ? static_cast<unsigned char>(*APlan.Comment) : -1), FMore(AMore) {}

  // Reads the next record, after the blank lines and comments before it,
  // and moves past its line end. ASplit hands each field to AOnField(index,
  // text) and counts them; without it (cutting a chunk) the scanner needs
  // only the quotes and the line ends.
  template <bool ASplit, typename TOnField>
  TScan Next(TOnField&& AOnField) {
    while (FAt < FEnd && (*FAt == '\n' || *FAt == '\r' || static_cast<unsigned char>(*FAt) == FComment)) {
      const char* const next = SkipLine(FAt, FEnd, true, Line);
      if (FMore && next == FEnd && FEnd[-1] != '\n') return snIncomplete;  // no end yet, or a CR that may be a CRLF
      FAt = Boundary = next;
    }
    if (FAt == FEnd) return FMore ? snIncomplete : snEnd;
    Start = FAt;
    RecordLine = Line;
    Plain = true;
    Fields = 0;
    // cutting stops at quotes and line ends only: a run of fields at a time
    const char stop = ASplit ? FDelimiter : '\n';
    for (;;) {
      std::string_view text;
      Field = FAt;
      if (FAt < FEnd && *FAt == '"') {
        Plain = false;
        bool doubled = false;
        if (const TScan scan = Quoted(text, doubled); scan != snRecord) return scan;
        Line += LineEnds(text);
        if (ASplit && doubled) text = Undoubled(text, FUndoubled);
      } else {
        const char* const from = FAt;
        FAt = NextSpecial(FAt, FEnd, stop);
        if (FAt < FEnd && *FAt == '"') {
          if (ASplit || FAt[-1] != FDelimiter) return Fail("quote inside an unquoted field");
          continue;  // cutting: the quote opens the field after a delimiter
        }
        text = std::string_view(from, static_cast<std::size_t>(FAt - from));
      }
      if constexpr (ASplit) AOnField(Fields, text);
      ++Fields;
      if (FAt == FEnd || *FAt != FDelimiter) break;
      ++FAt;
    }
    End = FAt;
    if (FAt == FEnd) return FMore ? snIncomplete : snRecord;
    if (FMore && *FAt == '\r' && FEnd - FAt == 1) return snIncomplete;
    FAt = Boundary = SkipLine(FAt, FEnd, true, Line);
    return snRecord;
  }

  // With FMore and no comments: the length of the text's longest prefix
  // that ends after a record, or the whole text where a record is
  // malformed (its reader says why). The stretch up to each quote goes
  // whole, since only a quote can put a line end inside a field.
  std::size_t Cut() {
    const char* const begin = FAt;
    const char* boundary = FAt;
    const std::size_t whole = static_cast<std::size_t>(FEnd - begin);
    for (;;) {
      const char* const quote = static_cast<const char*>(std::memchr(FAt, '"', static_cast<std::size_t>(FEnd - FAt)));
      const char* const to = quote ? quote : FEnd - (FEnd > FAt && FEnd[-1] == '\r');  // an LF may follow
      if (const char* end = LastLineEnd(FAt, to)) boundary = end + 1;
      if (!quote) return static_cast<std::size_t>(boundary - begin);
      if (quote != begin && quote[-1] != FDelimiter && quote[-1] != '\n' && quote[-1] != '\r') return whole;
      FAt = quote;
      std::string_view text;
      bool doubled = false;
      if (const TScan scan = Quoted(text, doubled); scan != snRecord)
        return scan == snMalformed ? whole : static_cast<std::size_t>(boundary - begin);
    }
  }

  const char* Position() const { return FAt; }

  int64_t Line = 0;        // line ends passed
  const char* Boundary;    // after the last record or skipped line read whole
  // the record read: its bytes (line end left out), first line and fields
  const char* Start = nullptr;
  const char* End = nullptr;
  int64_t RecordLine = 0;
  bool Plain = true;       // no quotes
  std::size_t Fields = 0;
  const char* Field = nullptr;  // where the field being read starts, its quote included
  std::string Problem;     // what made it malformed

private:
  // The quoted field at FAt, its text as written (a quote inside doubled);
  // FAt moves past its closing quote, which must be followed by a
  // delimiter, a line end or the end.
  TScan Quoted(std::string_view& AText, bool& ADoubled) {
    const char* const from = ++FAt;
    for (;;) {
      const char* close = static_cast<const char*>(std::memchr(FAt, '"', static_cast<std::size_t>(FEnd - FAt)));
      if (!close) return FMore ? snIncomplete : Fail("unclosed quote");
      FAt = close + 1;
      if (FAt == FEnd && FMore) return snIncomplete;  // it may be the first of two
      if (FAt == FEnd || *FAt != '"') break;
      ADoubled = true;
      ++FAt;
    }
    AText = std::string_view(from, static_cast<std::size_t>(FAt - 1 - from));
    if (FAt < FEnd && *FAt != FDelimiter && *FAt != '\n' && *FAt != '\r') return Fail("text after a closing quote");
    return snRecord;
  }

  // The last LF or CR in [AFrom, ATo), or nullptr.
  static const char* LastLineEnd(const char* AFrom, const char* ATo) {
    const char* feed = static_cast<const char*>(memrchr(AFrom, '\n', static_cast<std::size_t>(ATo - AFrom)));
    const char* const after = feed ? feed + 1 : AFrom;
    const char* cr = static_cast<const char*>(memrchr(after, '\r', static_cast<std::size_t>(ATo - after)));
    return cr ? cr : feed;
  }

  TScan Fail(std::string AProblem) {
    Problem = std::move(AProblem);
    return snMalformed;
  }

  const char* FAt;
  const char* const FEnd;
  const char FDelimiter;
  const int FComment;
  const bool FMore;
  std::string FUndoubled;
};

// Where each field of a record goes: the batch column it is read into at
// once, or the one whose LateCells keep its bytes; -1 for neither.
struct TFieldTargets {
  std::vector<int> Now, Late;
  explicit TFieldTargets(const TReadPlan& APlan) : Now(APlan.Kept), Late(APlan.Kept.size(), -1) {
    for (std::size_t f = 0; f < Now.size(); ++f)
      if (Now[f] >= 0 && APlan.IsLate(static_cast<std::size_t>(Now[f]))) std::swap(Now[f], Late[f]);
  }
};

TCellSpan SpanOf(std::string_view AChunk, const char* AFrom, const char* ATo) {
  return {static_cast<int32_t>(AFrom - AChunk.data()), static_cast<int32_t>(ATo - AFrom)};
}

// The records of a CSV chunk, up to the first malformed one.
void ScanCsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  const std::size_t fields = APlan.Fields;
  const TFieldTargets targets(APlan);
  TCsvScanner scanner(APlan, AChunk, false);
  auto onField = [&](std::size_t AField, std::string_view AText) {
    if (AField >= fields) return;
    if (const int now = targets.Now[AField]; now >= 0) AddCell(APlan, ABatch, static_cast<std::size_t>(now), AText);
    else if (const int late = targets.Late[AField]; late >= 0)
      ABatch.LateCells[static_cast<std::size_t>(late)].push_back(SpanOf(AChunk, scanner.Field, scanner.Position()));
  };
  for (TScan scan; (scan = scanner.Next<true>(onField)) != snEnd;) {
    if (scan == snRecord && scanner.Fields != fields)
      scanner.Problem = "expected " + std::to_string(fields) + " fields, found " + std::to_string(scanner.Fields);
    if (!scanner.Problem.empty()) {
      ABatch.Malformed = TRecordProblem{scanner.RecordLine, std::move(scanner.Problem)};
      return;
    }
    ABatch.Lines.push_back(scanner.RecordLine);
    ABatch.Spans.emplace_back(static_cast<int32_t>(scanner.Start - AChunk.data()),
                              static_cast<int32_t>(scanner.End - scanner.Start));
    ABatch.Plain.push_back(scanner.Plain);
  }
  ABatch.LineFeeds = scanner.Line;
}

// Each line feed ends a record; a carriage return before it is dropped.
template <typename TOnLine>
void ForEachLine(std::string_view AText, TOnLine&& AOnLine) {
  int64_t line = 0;
  while (!AText.empty()) {
    const std::size_t end = std::min(AText.find('\n'), AText.size());
    std::string_view text = AText.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!AOnLine(text, line++)) return;
    AText.remove_prefix(std::min(end + 1, AText.size()));
  }
}

template <typename TOnField>
std::size_t SplitTabs(std::string_view ALine, TOnField&& AOnField) {
  std::size_t field = 0;
  for (;;) {
    const std::size_t tab = ALine.find('\t');
    AOnField(field++, ALine.substr(0, tab));
    if (tab == std::string_view::npos) return field;
    ALine.remove_prefix(tab + 1);
  }
}

bool IsComment(const TReadPlan& APlan, std::string_view ALine) {
  return APlan.Comment && !ALine.empty() && ALine[0] == *APlan.Comment;
}

void ReadTsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  const TFieldTargets targets(APlan);
  ForEachLine(AChunk, [&](std::string_view AText, int64_t ALine) {
    if (AText.empty() || IsComment(APlan, AText)) return true;
    const std::size_t fields = SplitTabs(AText, [&](std::size_t AField, std::string_view AValue) {
      if (AField >= APlan.Fields) return;
      if (const int now = targets.Now[AField]; now >= 0) AddCell(APlan, ABatch, static_cast<std::size_t>(now), AValue);
      else if (const int late = targets.Late[AField]; late >= 0)
        ABatch.LateCells[static_cast<std::size_t>(late)].push_back(
            SpanOf(AChunk, AValue.data(), AValue.data() + AValue.size()));
    });
    if (fields != APlan.Fields) {
      ABatch.Malformed = TRecordProblem{ALine, "expected " + std::to_string(APlan.Fields) + " fields, found " +
                                                   std::to_string(fields)};
      return false;
    }
    ABatch.Lines.push_back(ALine);
    ABatch.Spans.emplace_back(static_cast<int32_t>(AText.data() - AChunk.data()), static_cast<int32_t>(AText.size()));
    ABatch.Plain.push_back(1);
    return true;
  });
}

}  // namespace

void ReadJsonLines(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch);
void FillJsonNumbers(const TReadPlan& APlan, TRecordBatch& ABatch, const uint8_t* ARows);

void FillLate(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch, const uint8_t* ARows) {
  if (APlan.Format == rfJsonl) return FillJsonNumbers(APlan, ABatch, ARows);
  const int64_t rows = ABatch.GetRows();
  std::string scratch;
  for (std::size_t c = 0; c < APlan.Late.size(); ++c) {
    if (!APlan.Late[c]) continue;
    TFieldColumn& column = ABatch.Columns[c];
    const TCellSpan* const cells = ABatch.LateCells[c].data();
    for (int64_t row = 0; row < rows;) {
      int64_t kept = row;  // the next row to read, past a run of the others
      while (kept < rows && !Ev::BitAt(ARows, kept))
        kept += (kept & 7) == 0 && ARows[kept >> 3] == 0 ? 8 : 1;
      kept = std::min(kept, rows);
      column.AddNulls(kept - row);
      if (kept == rows) break;
      std::string_view text = AChunk.substr(static_cast<std::size_t>(cells[kept].From),
                                            static_cast<std::size_t>(cells[kept].Size));
      if (APlan.Format == rfCsv && !text.empty() && text[0] == '"') {  // quotes end it: it is well formed
        text = text.substr(1, text.size() - 2);
        if (text.find('"') != std::string_view::npos) text = Undoubled(text, scratch);
      }
      AddCellAt(APlan, ABatch, c, text, kept);
      row = kept + 1;
    }
  }
}

void ReadBatch(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  ABatch.Reset(APlan.Format == rfJsonl ? APlan.Keys.size() : static_cast<std::size_t>(
                                                                 std::count_if(APlan.Kept.begin(), APlan.Kept.end(),
                                                                               [](int k) { return k >= 0; })));
  switch (APlan.Format) {
    case rfCsv: return ScanCsv(APlan, AChunk, ABatch);  // it counts the line ends as it goes
    case rfTsv: ReadTsv(APlan, AChunk, ABatch); break;
    case rfJsonl: ReadJsonLines(APlan, AChunk, ABatch); break;
  }
  ABatch.LineFeeds = std::count(AChunk.begin(), AChunk.end(), '\n');
}

namespace {

// The position after the last line feed of AText, or 0.
std::size_t CutAfterLastFeed(std::string_view AText) {
  const void* feed = memrchr(AText.data(), '\n', AText.size());
  return feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - AText.data()) + 1 : 0;
}

// TSV: the blank lines and comments at the start of AText, their bytes and
// line ends; false when AText may end inside them.
bool SkipBeforeTsvHeader(const TReadPlan& APlan, std::string_view AText, bool ADone, std::size_t& ASkipped,
                         int64_t& ALines) {
  const char* const begin = AText.data();
  const char* const end = begin + AText.size();
  const char* p = begin;
  for (;;) {
    const bool crlf = p + 1 < end && p[0] == '\r' && p[1] == '\n';
    const bool skip = p < end && (*p == '\n' || crlf || (APlan.Comment && *p == *APlan.Comment));
    if (!skip) break;
    const char* const next = SkipLine(p, end, false, ALines);
    if (next == end && !ADone && end[-1] != '\n') return false;  // the line may go on
    p = next;
  }
  if (p + 1 == end && *p == '\r' && !ADone) return false;  // an LF may follow
  ASkipped = static_cast<std::size_t>(p - begin);
  return true;
}

std::optional<THeader> ReadTsvHeader(const TReadPlan& APlan, std::string_view AText, bool ADone) {
  THeader header;
  if (!SkipBeforeTsvHeader(APlan, AText, ADone, header.Skipped, header.Lines)) return std::nullopt;
  header.SkippedLines = header.Lines;
  AText.remove_prefix(header.Skipped);
  std::size_t size = AText.find('\n') + 1;  // npos + 1 is 0
  if (!size) {
    if (!ADone) return std::nullopt;
    size = AText.size();
  }
  header.Size = header.Skipped + size;
  const std::string_view line = AText.substr(0, size);
  header.Lines += std::count(line.begin(), line.end(), '\n');
  ForEachLine(line, [&](std::string_view AText, int64_t) {
    SplitTabs(AText, [&](std::size_t, std::string_view AName) { header.Names.emplace_back(AName); });
    return false;
  });
  return header;
}

}  // namespace

std::size_t CompleteRecords(const TReadPlan& APlan, std::string_view AText) {
  if (APlan.Format != rfCsv) return CutAfterLastFeed(AText);
  TCsvScanner scanner(APlan, AText, true);
  if (!APlan.Comment) return scanner.Cut();  // a comment line's quotes do not count: record by record then
  for (;;) {
    switch (scanner.Next<false>([](std::size_t, std::string_view) {})) {
      case snRecord: break;
      case snMalformed: return AText.size();  // its reader stops there and says why
      default: return static_cast<std::size_t>(scanner.Boundary - AText.data());
    }
  }
}

std::optional<THeader> ReadHeader(const TReadPlan& APlan, std::string_view AText, bool ADone) {
  if (APlan.Format != rfCsv) return ReadTsvHeader(APlan, AText, ADone);
  THeader header;
  TCsvScanner scanner(APlan, AText, !ADone);
  const TScan scan = scanner.Next<true>([&](std::size_t, std::string_view AName) { header.Names.emplace_back(AName); });
  if (scan == snIncomplete) return std::nullopt;
  if (scan == snMalformed) throw TMalformedHeader(scanner.Problem);
  header.Size = static_cast<std::size_t>(scanner.Position() - AText.data());
  header.Skipped = scan == snEnd ? header.Size : static_cast<std::size_t>(scanner.Start - AText.data());
  header.Lines = scanner.Line;
  header.SkippedLines = scan == snEnd ? scanner.Line : scanner.RecordLine;
  return header;
}

}  // namespace Tool::Records
