#include "query.h"

#include <algorithm>
#include <deque>

namespace Tool::Records {

namespace {

// Only a Boolean true keeps a row; a number or Null from the --where drops it.
bool IsTrue(const Ev::Variant& AValue) { return AValue.IsPlain(Ev::varBoolean) && AValue.BoolValue(); }

// Message points into the batch, an evaluation result or the list of unwritable messages, so these
// must outlive the failures and stay unchanged.
struct TFailure {
  int64_t Row;
  const std::string* Message;
};

bool ValueBreaksTsv(const Ev::Variant& AValue) {
  return AValue.IsText() && BreaksTsv(std::string_view(AValue.StrValue()));
}

// The rows whose value is TRUE, as a bitmap: the rows a --select computes.
std::vector<uint8_t> TrueRows(const Ev::TBatchResult& AWhere) {
  const int64_t rows = AWhere.GetRows();
  std::vector<uint8_t> bits(Ev::BitmapBytes(rows), 0);
  const uint8_t* values = AWhere.GetBooleans();
  for (int64_t row = 0; row < rows; ++row)
    if (values ? values[row] && AWhere.HasValue(row) : IsTrue(AWhere.GetValue(row)))
      Ev::SetBit(bits.data(), row);
  return bits;
}

// The rows whose --where value is neither Boolean nor Null, with their errors.
std::vector<Ev::TRowError> NotBoolean(const Ev::TBatchResult& AWhere) {
  std::vector<Ev::TRowError> errors;
  if (AWhere.GetKind() == Ev::ckBoolean) return errors;  // typed: every value is a Boolean
  for (int64_t row = 0; row < AWhere.GetRows(); ++row) {
    const Ev::Variant& value = AWhere.GetValue(row);
    if (value.IsPlain(Ev::varBoolean) || value.IsPlain(Ev::varNull)) continue;
    if (std::string message = Ev::FilterValueError(value); !message.empty()) errors.push_back({row, std::move(message)});
  }
  return errors;
}

bool IsMissing(const Ev::Variant& AValue) {
  const Ev::TVarType kind = Ev::VarType(AValue);
  return kind == Ev::varNull || kind == Ev::varEmpty;
}

// A cell as read; a refused one (its text kept) as Null.
std::string_view CellText(const TFieldColumn& AColumn, int64_t ARow) {
  return AColumn.Kind(ARow) == clNull ? std::string_view() : AColumn.Text(ARow);
}

// What one chunk computes, for the failures and the writers to read.
struct TComputed {
  const TRecordBatch* Batch = nullptr;
  const Ev::TBatchResult* Where = nullptr;
  std::vector<Ev::TBatchResult> Selects;     // one per select; empty for a pure reference
  std::vector<Ev::TBatchResult> Aggregates;  // one per aggregate; empty for a count of records
  std::deque<std::string> Messages;          // of failures that the results do not hold
  std::vector<Ev::TRowError> NotBoolean;     // --where values that are no filter's

  bool Kept(int64_t ARow) const { return !Where || IsTrue(Where->GetValue(ARow)); }
};

// The rows that fail, lowest first: cells --types refused, then the
// --where (its errors, then values that are no filter's), then each
// --select and --agg on the rows the --where keeps (in TSV also a value
// that TSV cannot write).
std::vector<TFailure> Failures(const TQuery& AQuery, TComputed& AComputed) {
  const TRecordBatch& batch = *AComputed.Batch;
  std::vector<TFailure> failures;
  const int64_t rows = batch.GetRows();
  for (const Ev::TRowError& e : batch.Refused)
    if (e.Row < rows) failures.push_back({e.Row, &e.Message});
  if (AComputed.Where)
    for (const Ev::TRowError& e : AComputed.Where->GetErrors()) failures.push_back({e.Row, &e.Message});
  for (const Ev::TRowError& e : AComputed.NotBoolean) failures.push_back({e.Row, &e.Message});
  auto results = [&](const std::vector<Ev::TBatchResult>& AResults) {
    for (const Ev::TBatchResult& result : AResults)
      for (const Ev::TRowError& e : result.GetErrors())
        if (AComputed.Kept(e.Row)) failures.push_back({e.Row, &e.Message});
  };
  results(AComputed.Selects);
  results(AComputed.Aggregates);
  for (std::size_t a = 0; a < AQuery.Aggregates.size(); ++a) {
    const TAggFunction function = AQuery.Functions[a];
    if (function != afSum && function != afMean) continue;
    for (int64_t row = 0; row < rows; ++row) {
      if (!AComputed.Kept(row)) continue;
      const Ev::Variant value = AComputed.Aggregates[a].GetValue(row);
      if (IsMissing(value) || IsNumber(value)) continue;
      TAccumulator probe;
      failures.push_back({row, &AComputed.Messages.emplace_back(probe.Add(function, value))});
    }
  }
  if (AQuery.OutFormat == rfTsv) {
    for (std::size_t s = 0; s < AQuery.Selects.size() && !AQuery.Count; ++s) {  // --count writes no select
      const TSelect& select = AQuery.Selects[s];
      const std::string* message = nullptr;
      for (int64_t row = 0; row < rows; ++row) {
        if (!AComputed.Kept(row)) continue;  // a row not kept may hold no select's value, nor a late field
        const bool breaks = select.Column >= 0
                                ? BreaksTsv(CellText(batch.Columns[static_cast<std::size_t>(select.Column)], row))
                                : ValueBreaksTsv(AComputed.Selects[s].GetValue(row));
        if (!breaks) continue;
        if (!message)
          message = &AComputed.Messages.emplace_back("the value of " + select.Name +
                                                     " holds a tab or a line break, which TSV cannot write");
        failures.push_back({row, message});
      }
    }
    for (std::size_t f = 0; f < AQuery.InputColumns.size(); ++f) {
      const TFieldColumn& column = batch.Columns[static_cast<std::size_t>(AQuery.InputColumns[f])];
      const std::string* message = nullptr;
      for (int64_t row = 0; row < rows; ++row) {
        if (!AComputed.Kept(row) || !BreaksTsv(column.Text(row))) continue;
        if (!message)
          message = &AComputed.Messages.emplace_back("the field " + AQuery.InputNames[f] +
                                                     " holds a tab or a line break, which TSV cannot write");
        failures.push_back({row, message});
      }
    }
  }
  std::stable_sort(failures.begin(), failures.end(),
                   [](const TFailure& A, const TFailure& B) { return A.Row < B.Row; });
  return failures;
}

void AppendSelectJson(std::string& AOut, const TQuery& AQuery, const TComputed& AComputed, std::size_t ASelect,
                      int64_t ARow) {
  const TSelect& select = AQuery.Selects[ASelect];
  if (select.Column < 0) return AppendJsonResult(AOut, AComputed.Selects[ASelect], ARow);
  const TFieldColumn& column = AComputed.Batch->Columns[static_cast<std::size_t>(select.Column)];
  AppendJsonCell(AOut, AQuery.Format, CellText(column, ARow), column.Kind(ARow));
}

void AppendJsonRecord(std::string& AOut, const TQuery& AQuery, std::string_view AChunk, const TComputed& AComputed,
                      int64_t ARow) {
  const TRecordBatch& batch = *AComputed.Batch;
  const auto [from, size] = batch.Spans[ARow];
  bool first = true;
  if (AQuery.Format == rfJsonl && AQuery.WritesInput()) {
    std::string_view line = AChunk.substr(from, size);
    if (AQuery.Selects.empty()) {
      AOut += line;
      AOut += '\n';
      return;
    }
    // the members as read, then the computed ones (a CR is JSON's blank too)
    line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
    line.remove_suffix(1);
    AOut += line;
    first = line.find_first_not_of(" \t\r{") == std::string_view::npos;
  } else {
    AOut += '{';
  }
  auto name = [&](const std::string& AName) {
    if (!first) AOut += ',';
    first = false;
    AppendJsonString(AOut, AName);
    AOut += ':';
  };
  for (std::size_t f = 0; f < AQuery.InputColumns.size(); ++f) {
    name(AQuery.InputNames[f]);
    const TFieldColumn& column = batch.Columns[static_cast<std::size_t>(AQuery.InputColumns[f])];
    AppendJsonCell(AOut, AQuery.Format, column.Text(ARow), clText);
  }
  for (std::size_t s = 0; s < AQuery.Selects.size(); ++s) {
    name(AQuery.Selects[s].Name);
    AppendSelectJson(AOut, AQuery, AComputed, s, ARow);
  }
  AOut += "}\n";
}

void AppendRecord(std::string& AOut, const TQuery& AQuery, std::string_view AChunk, const TComputed& AComputed,
                  int64_t ARow) {
  if (AQuery.OutFormat == rfJsonl) return AppendJsonRecord(AOut, AQuery, AChunk, AComputed, ARow);
  const TRecordBatch& batch = *AComputed.Batch;
  const auto [from, size] = batch.Spans[ARow];
  const TFormat format = AQuery.OutFormat;
  const char separator = format == rfCsv ? AQuery.Delimiter : '\t';
  const std::size_t start = AOut.size();
  std::size_t fields = 0;
  auto field = [&](std::string_view AText) {
    if (fields++) AOut += separator;
    // only --on-error null gets this far with a text TSV cannot write
    if (format != rfTsv || !BreaksTsv(AText)) AppendField(AOut, format, AText, AQuery.Delimiter);
  };
  if (!AQuery.InputColumns.empty()) {
    for (const int column : AQuery.InputColumns) field(batch.Columns[static_cast<std::size_t>(column)].Text(ARow));
  } else if (AQuery.WritesInput() && batch.Plain[ARow]) {
    AOut.append(AChunk.substr(from, size));
    fields = AQuery.Plan.Fields;
  } else if (AQuery.WritesInput()) {
    thread_local TRecordBatch record;
    ReadBatch(AQuery.WritePlan, AChunk.substr(from, size), record);
    for (const TFieldColumn& column : record.Columns) field(column.Text(0));
  }
  std::string scratch;
  for (std::size_t s = 0; s < AQuery.Selects.size(); ++s) {
    const TSelect& select = AQuery.Selects[s];
    if (select.Column >= 0) field(CellText(batch.Columns[static_cast<std::size_t>(select.Column)], ARow));
    else field(ResultText(AComputed.Selects[s], ARow, scratch));
  }
  // a lone empty field as nothing at all would be a blank line, which is no record
  if (format == rfCsv && AOut.size() == start) AOut += "\"\"";
  AOut += '\n';
}

// Adds the row to its group.
void Aggregate(const TQuery& AQuery, const TComputed& AComputed, int64_t ARow, TGroups& AGroups) {
  thread_local std::vector<std::string_view> keys;
  thread_local std::vector<uint8_t> kinds;
  keys.clear();
  kinds.clear();
  for (const int c : AQuery.GroupColumns) {
    const TFieldColumn& column = AComputed.Batch->Columns[static_cast<std::size_t>(c)];
    keys.push_back(CellText(column, ARow));
    kinds.push_back(column.Kind(ARow));
  }
  TGroup& group = AGroups.Find(keys, kinds, AQuery.Aggregates.size());
  for (std::size_t a = 0; a < AQuery.Aggregates.size(); ++a) {
    if (!AQuery.Aggregates[a].Evaluator) {
      group.Aggregates[a].AddRecord();
      continue;
    }
    const TAggFunction function = AQuery.Functions[a];
    const Ev::Variant value = AComputed.Aggregates[a].GetValue(ARow);
    // a value that failed, under --on-error null, is Null, which no aggregate counts
    if (IsMissing(value) || ((function == afSum || function == afMean) && !IsNumber(value))) continue;
    group.Aggregates[a].Add(function, value);
  }
}

}  // namespace

void RunChunk(const TQuery& AQuery, std::string_view AChunk, TRecordBatch& ABatch, TChunkResult& AResult) {
  AResult = {};
  ReadBatch(AQuery.Plan, AChunk, ABatch);
  AResult.LineFeeds = ABatch.LineFeeds;
  const int64_t rows = ABatch.GetRows();

  Ev::TColumns columns(rows);
  TColumnHold hold;
  auto addColumns = [&](bool ALate) {
    for (std::size_t c = 0; c < ABatch.Columns.size(); ++c)
      if (!AQuery.ColumnNames[c].empty() && AQuery.Plan.IsLate(c) == ALate)
        ABatch.Columns[c].AddTo(columns, AQuery.ColumnNames[c], hold);
  };
  addColumns(false);
  TComputed computed;
  computed.Batch = &ABatch;
  Ev::TBatchResult where;
  std::vector<uint8_t> kept;  // the selects compute only the rows the --where keeps
  bool keeps = true;          // and nothing where it keeps none
  Ev::TBatchOptions options;
  if (AQuery.Where) {
    AQuery.Where->EvaluateColumns(columns, where);
    computed.Where = &where;
    kept = TrueRows(where);
    options.Rows = kept.data();
    keeps = std::any_of(kept.begin(), kept.end(), [](uint8_t AByte) { return AByte != 0; });
    // the fields only the selects and the output read, for the kept rows alone
    if (keeps) {
      FillLate(AQuery.Plan, AChunk, ABatch, kept.data());
      addColumns(true);
    }
  }
  computed.Selects.resize(AQuery.Count || !keeps ? 0 : AQuery.Selects.size());  // --count writes none
  for (std::size_t s = 0; s < computed.Selects.size(); ++s)
    if (AQuery.Selects[s].Source.empty())
      AQuery.Selects[s].Evaluator->EvaluateColumns(columns, computed.Selects[s], options);
  computed.Aggregates.resize(AQuery.Aggregates.size());
  for (std::size_t a = 0; a < computed.Aggregates.size(); ++a)
    if (const auto& evaluator = AQuery.Aggregates[a].Evaluator)
      evaluator->EvaluateColumns(columns, computed.Aggregates[a]);

  if (AQuery.Where) computed.NotBoolean = NotBoolean(where);
  const std::vector<TFailure> failures = Failures(AQuery, computed);
  int64_t end = rows;
  if (AQuery.OnError == oeStop && !failures.empty()) {
    end = failures.front().Row;
    AResult.Stop = TRecordProblem{ABatch.Lines[end], *failures.front().Message};
  } else if (ABatch.Malformed) {
    AResult.Stop = ABatch.Malformed;
  }
  const bool writes = !AQuery.Count && !AQuery.Aggregating();
  if (writes) AResult.Text.reserve(AChunk.size() + AChunk.size() / 2);  // grown once, if at all
  auto failure = failures.begin();
  for (int64_t row = 0; row < end; ++row) {
    const bool failed = failure != failures.end() && failure->Row == row;
    while (failure != failures.end() && failure->Row == row) ++failure;
    if (failed && AQuery.OnError == oeSkip) {
      ++AResult.Skipped;
      continue;
    }
    if (!computed.Kept(row)) continue;
    ++AResult.Written;
    if (writes) AppendRecord(AResult.Text, AQuery, AChunk, computed, row);
    else if (AQuery.Aggregating()) Aggregate(AQuery, computed, row, AResult.Groups);
  }
}

}  // namespace Tool::Records
