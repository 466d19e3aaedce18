// One chunk of records through the expressions and out as text: the work
// that the record stream runs on every core.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "batch.h"

namespace Tool::Records {

enum TOnError : uint8_t { oeStop, oeSkip, oeNull };

struct TSelect {
  std::string Name;
  std::unique_ptr<Ev::TZEvaluator> Evaluator;
};

// What a run computes and writes; filled once, then read by every worker.
struct TQuery {
  TFormat Format = rfCsv;
  std::vector<std::string> InputNames;      // CSV/TSV: the header
  std::unique_ptr<Ev::TZEvaluator> Where;   // or none
  std::vector<TSelect> Selects;
  bool Keep = false;
  bool Count = false;
  TOnError OnError = oeStop;
  TReadPlan Plan;
  std::vector<std::string> ColumnNames;     // the variable each batch column answers, or ""
  TReadPlan WritePlan;                      // CSV/TSV: every field as text, to write a record again

  // Whether every input field is written: --where alone, --keep, or neither.
  bool WritesInput() const { return Selects.empty() || Keep; }
  // The header line of CSV and TSV output; empty for JSON lines and --count.
  std::string HeaderLine() const;
};

struct TChunkResult {
  std::string Text;
  int64_t Written = 0;   // records written, or counted
  int64_t Skipped = 0;
  int64_t LineFeeds = 0;  // in the chunk
  std::optional<TRecordProblem> Stop;  // the line and message that end the run
};

// Reads AChunk into ABatch (kept by the caller to reuse its buffers), runs
// the expressions over it and formats what it writes into AResult.
void RunChunk(const TQuery& AQuery, std::string_view AChunk, TRecordBatch& ABatch, TChunkResult& AResult);

// Field and value output of the three formats.
void AppendField(std::string& AOut, TFormat AFormat, std::string_view AText);
void AppendJsonString(std::string& AOut, std::string_view AText);
void AppendJsonValue(std::string& AOut, const Ev::Variant& AValue);
// AsString of a value; Null and Empty (a failed row) as nothing.
std::string ValueText(const Ev::Variant& AValue);
// Row ARow of a computed column as a field, or as a JSON value; texts read
// in place. A TSV field that TSV cannot write (only --on-error null gets so
// far with one) is written empty.
void AppendResultField(std::string& AOut, TFormat AFormat, const Ev::TBatchResult& AResult, int64_t ARow);
void AppendJsonResult(std::string& AOut, const Ev::TBatchResult& AResult, int64_t ARow);

}  // namespace Tool::Records
