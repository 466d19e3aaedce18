// One chunk of records through the expressions and out as text: the work
// that the record stream runs on every core.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aggregates.h"
#include "batch.h"

namespace Tool::Records {

enum TOnError : uint8_t { oeStop, oeSkip, oeNull };

struct TSelect {
  std::string Name;
  std::unique_ptr<Ev::TZEvaluator> Evaluator;  // none for --select NAME
  std::string Source;  // a pure reference (--select NAME, or an expression that is a variable alone): its column,
                       // which it writes as read and never computes
  int Column = -1;     // and that column's batch column, which it writes as read
};

struct TAggregate {
  std::string Name;
  TAggFunction Function = afCount;
  std::unique_ptr<Ev::TZEvaluator> Evaluator;  // none: count the records
};

// What a run computes and writes; filled once, then read by every worker.
struct TQuery {
  TFormat Format = rfCsv;
  TFormat OutFormat = rfCsv;
  char Delimiter = ',';                     // CSV in and out
  std::vector<std::string> InputNames;      // CSV/TSV: the header
  std::unique_ptr<Ev::TZEvaluator> Where;   // or none
  std::vector<TSelect> Selects;
  bool Keep = false;
  bool Count = false;
  TOnError OnError = oeStop;
  TReadPlan Plan;
  std::vector<std::string> ColumnNames;     // the variable each batch column answers, or ""
  TReadPlan WritePlan;                      // CSV/TSV: every field as text, to write a record again
  std::vector<int> InputColumns;            // CSV/TSV written as another format: each field's batch column
  std::vector<std::string> GroupBy;
  std::vector<int> GroupColumns;            // the batch column of each key
  std::vector<TAggregate> Aggregates;
  std::vector<TAggFunction> Functions;      // of each aggregate

  bool Aggregating() const { return !GroupBy.empty() || !Aggregates.empty(); }
  // Whether every input field is written: --where alone, --keep, or neither.
  bool WritesInput() const { return !Aggregating() && (Selects.empty() || Keep); }
  // The header line of CSV and TSV output; empty for JSON lines and --count.
  std::string HeaderLine() const;
  // The records of the groups, once every chunk is merged into AGroups.
  std::string GroupLines(const TGroups& AGroups) const;
};

struct TChunkResult {
  std::string Text;
  int64_t Written = 0;   // records written, or counted
  int64_t Skipped = 0;
  int64_t LineFeeds = 0;  // in the chunk
  std::optional<TRecordProblem> Stop;  // the line and message that end the run
  TGroups Groups;          // aggregating: the chunk's groups
};

// Reads AChunk into ABatch (kept by the caller to reuse its buffers), runs
// the expressions over it and formats what it writes into AResult.
void RunChunk(const TQuery& AQuery, std::string_view AChunk, TRecordBatch& ABatch, TChunkResult& AResult);

// Field and value output of the three formats. ADelimiter: CSV's separator.
void AppendField(std::string& AOut, TFormat AFormat, std::string_view AText, char ADelimiter = ',');
// Invalid UTF-8 is written as U+FFFD, a byte each.
void AppendJsonString(std::string& AOut, std::string_view AText);
void AppendJsonValue(std::string& AOut, const Ev::Variant& AValue);
// A cell as read from AFrom, as a JSON value: a JSON cell as it was; a CSV
// or TSV field empty as null, a number that JSON writes alike as that
// number, the rest as a string.
void AppendJsonCell(std::string& AOut, TFormat AFrom, std::string_view AText, TCellKind AKind);
// AsString of a value; Null and Empty (a failed row) as nothing.
std::string ValueText(const Ev::Variant& AValue);
// Row ARow of a computed column as the text of a field (ValueText, held in
// AScratch unless a text result is read in place), or as a JSON value.
std::string_view ResultText(const Ev::TBatchResult& AResult, int64_t ARow, std::string& AScratch);
void AppendJsonResult(std::string& AOut, const Ev::TBatchResult& AResult, int64_t ARow);

}  // namespace Tool::Records
