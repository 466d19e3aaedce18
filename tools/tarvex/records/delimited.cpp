// CSV (RFC 4180, strictly) and TSV (fields split at tabs, never quoted)
// into column buffers. CSV has two readers that agree on every input: our
// own scanner, which the tool runs, and libcsv in strict mode, which the
// tests and the fuzz target hold it against and the records bench times
// (libcsv copies every byte through a callback, our scanner runs several
// times as fast over the same chunk).
#include <csv.h>

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "batch.h"

namespace Tool::Records {

namespace {

int NoSpace(unsigned char) { return 0; }  // blanks belong to the field

// Where a record starts: the line of its first byte, counted from the
// chunk's start; a line feed inside quotes moves on the count.
struct TCsvReading {
  const TReadPlan* Plan = nullptr;
  TRecordBatch* Batch = nullptr;
  std::vector<std::string>* Names = nullptr;  // reading a header: every field
  std::size_t Field = 0;
  int64_t Line = 0;
  int64_t RecordLine = 0;
  bool InRecord = false;
  bool AfterCr = false;  // the last call ended a line with a CR: an LF now is its CRLF

  bool Stopped() const { return Batch && Batch->Malformed; }
  void Fail(std::string AMessage) {
    if (Batch && !Batch->Malformed) Batch->Malformed = TRecordProblem{InRecord ? RecordLine : Line, std::move(AMessage)};
  }
};

void OnField(void* AData, std::size_t ALength, void* AState) {
  TCsvReading& r = *static_cast<TCsvReading*>(AState);
  if (r.Stopped()) return;
  const std::string_view text(ALength ? static_cast<const char*>(AData) : "", ALength);
  if (!r.InRecord) {
    r.InRecord = true;
    r.RecordLine = r.Line;
  }
  if (r.Names) {
    r.Names->emplace_back(text);
  } else if (r.Field < r.Plan->Fields) {
    const int kept = r.Plan->Kept[r.Field];
    if (kept >= 0) AddCell(*r.Plan, *r.Batch, static_cast<std::size_t>(kept), text);
  }
  ++r.Field;
  r.Line += LineEnds(text);
  r.AfterCr = false;
}

// Called for every line feed and carriage return outside quotes, so that a
// blank line (and the line feed of a CRLF) shows as a record of no fields.
void OnRecord(int AEnd, void* AState) {
  TCsvReading& r = *static_cast<TCsvReading*>(AState);
  if (r.Stopped()) return;
  if (r.InRecord && r.Batch) {
    if (r.Field != r.Plan->Fields) {
      r.Fail("expected " + std::to_string(r.Plan->Fields) + " fields, found " + std::to_string(r.Field));
      return;
    }
    r.Batch->Lines.push_back(r.RecordLine);
    r.Batch->Spans.emplace_back(0, 0);  // libcsv tells no positions: fields are written again
    r.Batch->Plain.push_back(0);
  }
  r.InRecord = false;
  r.Field = 0;
  if (AEnd == '\r' || (AEnd == '\n' && !r.AfterCr)) ++r.Line;  // -1 at the end of the text
  r.AfterCr = AEnd == '\r';
}

// Runs libcsv over AText; the message of its failure, or empty. It knows
// no comments: the scanner alone reads those.
std::string ParseCsv(std::string_view AText, char ADelimiter, TCsvReading& AReading) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser, NoSpace);
  csv_set_delim(&parser, static_cast<unsigned char>(ADelimiter));
  std::string problem;
  if (csv_parse(&parser, AText.data(), AText.size(), OnField, OnRecord, &AReading) != AText.size()) {
    if (csv_error(&parser) == CSV_ENOMEM) {
      csv_free(&parser);
      throw std::bad_alloc();
    }
    problem = parser.quoted ? "text after a closing quote" : "quote inside an unquoted field";
  } else if (csv_fini(&parser, OnField, OnRecord, &AReading) != 0) {
    problem = "unclosed quote";
  }
  csv_free(&parser);
  return problem;
}

void ReadLibcsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  TCsvReading reading;
  reading.Plan = &APlan;
  reading.Batch = &ABatch;
  const std::string problem = ParseCsv(AChunk, APlan.Delimiter, reading);
  if (!problem.empty()) reading.Fail(problem);
  ABatch.LineFeeds = reading.Line;
}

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

// One record after another: a field is quoted (a quote inside written
// twice) or has no quote at all; the delimiter parts fields; LF, CRLF or a
// lone CR ends the record, and a line of no bytes is no record, nor one
// that starts with the comment mark. A blank is part of its field. Stops
// at the first malformed record.
void ScanCsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  const std::size_t fields = APlan.Fields;
  const int* const kept = APlan.Kept.data();
  const char delimiter = APlan.Delimiter;
  const int comment = APlan.Comment ? static_cast<unsigned char>(*APlan.Comment) : -1;
  const char* p = AChunk.data();
  const char* const end = p + AChunk.size();
  int64_t line = 0;
  std::string undoubled;
  while (p < end) {
    if (*p == '\n' || *p == '\r' || static_cast<unsigned char>(*p) == comment) {
      p = SkipLine(p, end, true, line);
      continue;
    }
    const char* const start = p;
    const int64_t recordLine = line;
    auto fail = [&](std::string AMessage) { ABatch.Malformed = TRecordProblem{recordLine, std::move(AMessage)}; };
    bool plain = true;
    std::size_t field = 0;
    for (;;) {
      std::string_view text;
      if (p < end && *p == '"') {
        plain = false;
        const char* const from = ++p;
        bool doubled = false;
        for (;;) {
          const char* close = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
          if (!close) return fail("unclosed quote");
          p = close + 1;
          if (p == end || *p != '"') break;
          doubled = true;
          ++p;
        }
        text = std::string_view(from, static_cast<std::size_t>(p - 1 - from));
        line += LineEnds(text);
        if (doubled) {
          undoubled.clear();
          for (std::size_t i = 0; i < text.size(); ++i) {
            undoubled += text[i];
            i += text[i] == '"';
          }
          text = undoubled;
        }
        if (p < end && *p != delimiter && *p != '\n' && *p != '\r') return fail("text after a closing quote");
      } else {
        const char* const from = p;
        p = NextSpecial(p, end, delimiter);
        if (p < end && *p == '"') return fail("quote inside an unquoted field");
        text = std::string_view(from, static_cast<std::size_t>(p - from));
      }
      if (field < fields && kept[field] >= 0) AddCell(APlan, ABatch, static_cast<std::size_t>(kept[field]), text);
      ++field;
      if (p == end || *p != delimiter) break;
      ++p;
    }
    if (field != fields) return fail("expected " + std::to_string(fields) + " fields, found " + std::to_string(field));
    ABatch.Lines.push_back(recordLine);
    ABatch.Spans.emplace_back(static_cast<int32_t>(start - AChunk.data()), static_cast<int32_t>(p - start));
    ABatch.Plain.push_back(plain);
    if (p < end) p = SkipLine(p, end, true, line);
  }
  ABatch.LineFeeds = line;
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
  ForEachLine(AChunk, [&](std::string_view AText, int64_t ALine) {
    if (AText.empty() || IsComment(APlan, AText)) return true;
    const std::size_t fields = SplitTabs(AText, [&](std::size_t AField, std::string_view AValue) {
      if (AField < APlan.Fields && APlan.Kept[AField] >= 0)
        AddCell(APlan, ABatch, static_cast<std::size_t>(APlan.Kept[AField]), AValue);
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

void ReadBatch(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  ABatch.Reset(APlan.Format == rfJsonl ? APlan.Keys.size() : static_cast<std::size_t>(
                                                                 std::count_if(APlan.Kept.begin(), APlan.Kept.end(),
                                                                               [](int k) { return k >= 0; })));
  switch (APlan.Format) {
    case rfCsv:  // each CSV reader counts the line ends as it goes
      if (APlan.Libcsv) return ReadLibcsv(APlan, AChunk, ABatch);
      return ScanCsv(APlan, AChunk, ABatch);
    case rfTsv: ReadTsv(APlan, AChunk, ABatch); break;
    case rfJsonl: ReadJsonLines(APlan, AChunk, ABatch); break;
  }
  ABatch.LineFeeds = std::count(AChunk.begin(), AChunk.end(), '\n');
}

namespace {

// The position after the last line feed of AText[AFrom, ATo), or 0.
std::size_t CutAfterLastFeed(std::string_view AText, std::size_t AFrom, std::size_t ATo) {
  const void* feed = memrchr(AText.data() + AFrom, '\n', ATo - AFrom);
  return feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - AText.data()) + 1 : 0;
}

// The same for CSV, where a lone CR ends a record too: after the last LF,
// or after a CR past it, but not a CR that ends AText (an LF may follow).
std::size_t CutAfterLastEnd(std::string_view AText, std::size_t AFrom, std::size_t ATo) {
  const std::size_t feed = CutAfterLastFeed(AText, AFrom, ATo);
  const std::size_t from = std::max(feed, AFrom);
  const std::size_t to = ATo == AText.size() && ATo > from ? ATo - 1 : ATo;
  const void* cr = memrchr(AText.data() + from, '\r', to - from);
  return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - AText.data()) + 1 : feed;
}

// CSV with comments, where a comment line's quotes do not count: one pass
// forward, record by record, as the scanner reads them.
std::size_t CompleteWithComments(const TReadPlan& APlan, std::string_view AText) {
  const char* const begin = AText.data();
  const char* const end = begin + AText.size();
  std::size_t cut = 0;
  for (const char* p = begin; p < end;) {
    const char* q = p;
    if (*p == *APlan.Comment) {
      while (q < end && *q != '\n' && *q != '\r') ++q;
    } else {
      for (bool quoted = false; q < end && (quoted || (*q != '\n' && *q != '\r')); ++q) quoted ^= *q == '"';
    }
    if (q == end || (*q == '\r' && q + 1 == end)) break;  // no end yet, or an LF may follow
    p = q + 1 + (*q == '\r' && q[1] == '\n');
    cut = static_cast<std::size_t>(p - begin);
  }
  return cut;
}

// The blank lines and comments at the start of AText: their bytes and line
// ends; false when AText may end inside them.
bool SkipBeforeHeader(const TReadPlan& APlan, std::string_view AText, bool ADone, std::size_t& ASkipped,
                      int64_t& ALines) {
  const char* const begin = AText.data();
  const char* const end = begin + AText.size();
  const bool csv = APlan.Format == rfCsv;  // a lone CR ends a line
  const char* p = begin;
  for (;;) {
    const bool crlf = p + 1 < end && p[0] == '\r' && p[1] == '\n';
    const bool skip = p < end && (*p == '\n' || crlf || (csv && *p == '\r') || (APlan.Comment && *p == *APlan.Comment));
    if (!skip) break;
    const char* const next = SkipLine(p, end, csv, ALines);
    if (next == end && !ADone && end[-1] != '\n') return false;  // the line, or its CRLF, may go on
    p = next;
  }
  if (p + 1 == end && *p == '\r' && !ADone) return false;
  ASkipped = static_cast<std::size_t>(p - begin);
  return true;
}

}  // namespace

std::size_t CompleteRecords(const TReadPlan& APlan, std::string_view AText) {
  if (APlan.Format != rfCsv) return CutAfterLastFeed(AText, 0, AText.size());
  if (APlan.Comment) return CompleteWithComments(APlan, AText);
  // Well-formed CSV quotes in pairs, so a line end ends a record when an
  // even number of quotes comes before it; strict parsing refuses the rest.
  // The quotes are found going forward, the line end going back from the
  // last stretch outside quotes.
  thread_local std::vector<std::size_t> quotes;
  quotes.clear();
  for (const char* q = AText.data(); (q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(
                                          AText.data() + AText.size() - q))));)
    quotes.push_back(static_cast<std::size_t>(q++ - AText.data()));
  // stretches outside quotes: [0, q0), (q1, q2), (q3, q4) ... and after the last even one
  std::size_t k = quotes.size() - quotes.size() % 2;  // quotes before the last outside stretch
  std::size_t to = quotes.size() % 2 ? quotes.back() : AText.size();
  for (;;) {
    const std::size_t from = k ? quotes[k - 1] + 1 : 0;
    if (const std::size_t cut = CutAfterLastEnd(AText, from, to)) return cut;
    if (k == 0) return 0;
    to = quotes[k - 2];
    k -= 2;
  }
}

std::optional<THeader> ReadHeader(const TReadPlan& APlan, std::string_view AText, bool ADone) {
  THeader header;
  if (!SkipBeforeHeader(APlan, AText, ADone, header.Skipped, header.Lines)) return std::nullopt;
  header.SkippedLines = header.Lines;
  const std::size_t skipped = header.Skipped;
  AText.remove_prefix(skipped);
  std::size_t size = APlan.Format == rfCsv ? 0 : AText.find('\n') + 1;  // npos + 1 is 0
  if (APlan.Format == rfCsv) {
    // the first record end outside quotes (after an even number of them):
    // LF, CRLF or a lone CR, as for the records after it
    bool quoted = false;
    const char* const text = AText.data();
    for (std::size_t i = 0; i < AText.size() && !size; ++i) {
      i = static_cast<std::size_t>(NextSpecial(text + i, text + AText.size(), APlan.Delimiter) - text);
      if (i == AText.size()) break;
      if (AText[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && AText[i] == '\n') {
        size = i + 1;
      } else if (!quoted && AText[i] == '\r') {
        if (i + 1 == AText.size() && !ADone) return std::nullopt;  // an LF may follow
        size = i + 1 + (i + 1 < AText.size() && AText[i + 1] == '\n');
      }
    }
  }
  if (!size) {
    if (!ADone) return std::nullopt;
    size = AText.size();
  }
  header.Size = skipped + size;
  const std::string_view line = AText.substr(0, size);
  if (APlan.Format == rfCsv) {
    header.Lines += LineEnds(line);
    TCsvReading reading;
    reading.Names = &header.Names;
    const std::string problem = ParseCsv(line, APlan.Delimiter, reading);
    if (!problem.empty()) throw TMalformedHeader(problem);
  } else {
    header.Lines += std::count(line.begin(), line.end(), '\n');
    ForEachLine(line, [&](std::string_view AText, int64_t) {
      SplitTabs(AText, [&](std::size_t, std::string_view AName) { header.Names.emplace_back(AName); });
      return false;
    });
  }
  return header;
}

}  // namespace Tool::Records
