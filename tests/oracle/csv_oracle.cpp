#include "csv_oracle.h"

#include <csv.h>

#include <algorithm>
#include <new>
#include <string>

namespace Tool::Records {

namespace {

int NoSpace(unsigned char) { return 0; }  // blanks belong to the field

// Where a record starts: the line of its first byte, counted from the
// chunk's start; a line feed inside quotes moves on the count.
struct TCsvReading {
  const TReadPlan* Plan = nullptr;
  TRecordBatch* Batch = nullptr;
  std::size_t Field = 0;
  int64_t Line = 0;
  int64_t RecordLine = 0;
  bool InRecord = false;
  bool AfterCr = false;  // the last call ended a line with a CR: an LF now is its CRLF

  bool Stopped() const { return Batch->Malformed.has_value(); }
  void Fail(std::string AMessage) {
    if (!Batch->Malformed) Batch->Malformed = TRecordProblem{InRecord ? RecordLine : Line, std::move(AMessage)};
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
  if (r.Field < r.Plan->Fields) {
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
  if (r.InRecord) {
    if (r.Field != r.Plan->Fields) {
      r.Fail("expected " + std::to_string(r.Plan->Fields) + " fields, found " + std::to_string(r.Field));
      return;
    }
    r.Batch->Lines.push_back(r.RecordLine);
    r.Batch->Spans.emplace_back(0, 0);
    r.Batch->Plain.push_back(0);
  }
  r.InRecord = false;
  r.Field = 0;
  if (AEnd == '\r' || (AEnd == '\n' && !r.AfterCr)) ++r.Line;  // -1 at the end of the text
  r.AfterCr = AEnd == '\r';
}

}  // namespace

void ReadCsvWithLibcsv(const TReadPlan& APlan, std::string_view AChunk, TRecordBatch& ABatch) {
  ABatch.Reset(static_cast<std::size_t>(std::count_if(APlan.Kept.begin(), APlan.Kept.end(), [](int k) { return k >= 0; })));
  TCsvReading reading;
  reading.Plan = &APlan;
  reading.Batch = &ABatch;
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser, NoSpace);
  csv_set_delim(&parser, static_cast<unsigned char>(APlan.Delimiter));
  std::string problem;
  if (csv_parse(&parser, AChunk.data(), AChunk.size(), OnField, OnRecord, &reading) != AChunk.size()) {
    if (csv_error(&parser) == CSV_ENOMEM) {
      csv_free(&parser);
      throw std::bad_alloc();
    }
    problem = parser.quoted ? "text after a closing quote" : "quote inside an unquoted field";
  } else if (csv_fini(&parser, OnField, OnRecord, &reading) != 0) {
    problem = "unclosed quote";
  }
  csv_free(&parser);
  if (!problem.empty()) reading.Fail(problem);
  ABatch.LineFeeds = reading.Line;
}

}  // namespace Tool::Records
