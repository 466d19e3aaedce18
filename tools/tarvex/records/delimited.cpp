// CSV (RFC 4180, strictly) and TSV (fields split at tabs, never quoted)
// into column buffers. CSV has two readers that agree on every input: our
// own scanner, which the tool runs, and libcsv in strict mode, which the
// tests and the fuzz target hold it against and the records bench times
// (libcsv copies every byte through a callback, our scanner runs several
// times as fast over the same chunk).
#include <csv.h>

#include <algorithm>
#include <cstring>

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
  r.Line += std::count(text.begin(), text.end(), '\n');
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
  if (AEnd == '\n') ++r.Line;
}

// Runs libcsv over AText; the message of its failure, or empty.
std::string ParseCsv(std::string_view AText, TCsvReading& AReading) {
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser, NoSpace);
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
  const std::string problem = ParseCsv(AChunk, reading);
  if (!problem.empty()) reading.Fail(problem);
}

// One record after another: a field is quoted (a quote inside written
// twice) or has no quote at all; a comma parts fields; LF, CRLF or a lone
// CR ends the record, and a line of no bytes is no record. A blank is part
// of its field. Stops at the first malformed record.
void ScanCsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  const char* p = AChunk.data();
  const char* const end = p + AChunk.size();
  int64_t line = 0;
  std::string undoubled;
  while (p < end) {
    if (*p == '\n' || *p == '\r') {
      line += *p++ == '\n';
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
        line += std::count(text.begin(), text.end(), '\n');
        if (doubled) {
          undoubled.clear();
          for (std::size_t i = 0; i < text.size(); ++i) {
            undoubled += text[i];
            i += text[i] == '"';
          }
          text = undoubled;
        }
        if (p < end && *p != ',' && *p != '\n' && *p != '\r') return fail("text after a closing quote");
      } else {
        const char* const from = p;
        while (p < end && !IsCsvSpecial(*p)) ++p;
        if (p < end && *p == '"') return fail("quote inside an unquoted field");
        text = std::string_view(from, static_cast<std::size_t>(p - from));
      }
      if (field < APlan.Fields && APlan.Kept[field] >= 0) AddCell(APlan, ABatch, static_cast<std::size_t>(APlan.Kept[field]), text);
      ++field;
      if (p == end || *p != ',') break;
      ++p;
    }
    if (field != APlan.Fields)
      return fail("expected " + std::to_string(APlan.Fields) + " fields, found " + std::to_string(field));
    ABatch.Lines.push_back(recordLine);
    ABatch.Spans.emplace_back(static_cast<int32_t>(start - AChunk.data()), static_cast<int32_t>(p - start));
    ABatch.Plain.push_back(plain);
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') {
      ++p;
      ++line;
    }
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

void ReadTsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  ForEachLine(AChunk, [&](std::string_view AText, int64_t ALine) {
    if (AText.empty()) return true;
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
    case rfCsv:
      if (!APlan.Libcsv) return ScanCsv(APlan, AChunk, ABatch);  // counts the line feeds as it goes
      ReadLibcsv(APlan, AChunk, ABatch);
      break;
    case rfTsv: ReadTsv(APlan, AChunk, ABatch); break;
    case rfJsonl: ReadJsonLines(APlan, AChunk, ABatch); break;
  }
  ABatch.LineFeeds = std::count(AChunk.begin(), AChunk.end(), '\n');
}

std::size_t CompleteRecords(TFormat AFormat, std::string_view AText) {
  if (AFormat != rfCsv) {
    const std::size_t end = AText.rfind('\n');
    return end == std::string_view::npos ? 0 : end + 1;
  }
  // Well-formed CSV quotes in pairs, so a line feed ends a record when an
  // even number of quotes comes before it; strict parsing refuses the rest.
  std::size_t cut = 0, from = 0;
  const char* base = AText.data();
  for (;;) {
    const void* open = std::memchr(base + from, '"', AText.size() - from);
    const std::size_t to = open ? static_cast<const char*>(open) - base : AText.size();
    const std::size_t feed = AText.substr(from, to - from).rfind('\n');
    if (feed != std::string_view::npos) cut = from + feed + 1;
    if (!open) return cut;
    const void* close = std::memchr(base + to + 1, '"', AText.size() - to - 1);
    if (!close) return cut;
    from = static_cast<const char*>(close) - base + 1;
  }
}

std::optional<THeader> ReadHeader(TFormat AFormat, std::string_view AText, bool ADone) {
  std::size_t size = AFormat == rfCsv ? 0 : AText.find('\n') + 1;  // npos + 1 is 0
  if (AFormat == rfCsv) {
    // the first record boundary: a line feed after an even number of quotes
    bool quoted = false;
    for (std::size_t i = 0; i < AText.size() && !size; ++i) {
      if (AText[i] == '"') quoted = !quoted;
      else if (AText[i] == '\n' && !quoted) size = i + 1;
    }
  }
  if (!size) {
    if (!ADone) return std::nullopt;
    size = AText.size();
  }
  THeader header;
  header.Size = size;
  const std::string_view line = AText.substr(0, size);
  if (AFormat == rfCsv) {
    TCsvReading reading;
    reading.Names = &header.Names;
    const std::string problem = ParseCsv(line, reading);
    if (!problem.empty()) throw TMalformedHeader(problem);
  } else {
    ForEachLine(line, [&](std::string_view AText, int64_t) {
      SplitTabs(AText, [&](std::size_t, std::string_view AName) { header.Names.emplace_back(AName); });
      return false;
    });
  }
  return header;
}

}  // namespace Tool::Records
