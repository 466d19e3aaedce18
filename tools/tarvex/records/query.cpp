#include "query.h"

#include <algorithm>

namespace Tool::Records {

namespace {

bool IsTrue(const Ev::Variant& AValue) { return AValue.IsPlain(Ev::varBoolean) && AValue.BoolValue(); }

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
  std::vector<uint8_t> bits(static_cast<std::size_t>((rows + 7) / 8), 0);
  const uint8_t* values = AWhere.GetBooleans();
  for (int64_t row = 0; row < rows; ++row)
    if (values ? values[row] && AWhere.HasValue(row) : IsTrue(AWhere.GetValue(row)))
      bits[static_cast<std::size_t>(row >> 3)] |= static_cast<uint8_t>(1u << (row & 7));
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

// The rows that fail, lowest first: cells --types refused, then the
// --where (its errors, then values that are no filter's), then each
// --select on the rows the --where keeps (in TSV also a value that TSV
// cannot write; AUnwritable holds a message per select).
std::vector<TFailure> Failures(const TQuery& AQuery, const TRecordBatch& ABatch, const Ev::TBatchResult* AWhere,
                               const std::vector<Ev::TRowError>& ANotBoolean,
                               const std::vector<Ev::TBatchResult>& ASelects,
                               const std::vector<std::string>& AUnwritable) {
  std::vector<TFailure> failures;
  const int64_t rows = ABatch.GetRows();
  for (const Ev::TRowError& e : ABatch.Refused)
    if (e.Row < rows) failures.push_back({e.Row, &e.Message});
  if (AWhere)
    for (const Ev::TRowError& e : AWhere->GetErrors()) failures.push_back({e.Row, &e.Message});
  for (const Ev::TRowError& e : ANotBoolean) failures.push_back({e.Row, &e.Message});
  for (const Ev::TBatchResult& select : ASelects)
    for (const Ev::TRowError& e : select.GetErrors())
      if (!AWhere || IsTrue(AWhere->GetValue(e.Row))) failures.push_back({e.Row, &e.Message});
  if (AQuery.Format == rfTsv)
    for (std::size_t s = 0; s < ASelects.size(); ++s)
      for (int64_t row = 0; row < rows; ++row)
        if ((!AWhere || IsTrue(AWhere->GetValue(row))) && ValueBreaksTsv(ASelects[s].GetValue(row)))
          failures.push_back({row, &AUnwritable[s]});
  std::stable_sort(failures.begin(), failures.end(),
                   [](const TFailure& A, const TFailure& B) { return A.Row < B.Row; });
  return failures;
}

void AppendRecord(std::string& AOut, const TQuery& AQuery, std::string_view AChunk, const TRecordBatch& ABatch,
                  const std::vector<Ev::TBatchResult>& ASelects, int64_t ARow) {
  const auto [from, size] = ABatch.Spans[ARow];
  if (AQuery.Format == rfJsonl) {
    std::string_view line = AChunk.substr(from, size);
    if (ASelects.empty()) {
      AOut += line;
      AOut += '\n';
      return;
    }
    bool first = true;
    if (AQuery.Keep) {
      // the members as read, then the computed ones (a CR is JSON's blank too)
      line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
      line.remove_suffix(1);
      AOut += line;
      first = line.find_first_not_of(" \t\r{") == std::string_view::npos;
    } else {
      AOut += '{';
    }
    for (std::size_t s = 0; s < ASelects.size(); ++s) {
      if (!first) AOut += ',';
      first = false;
      AppendJsonString(AOut, AQuery.Selects[s].Name);
      AOut += ':';
      AppendJsonResult(AOut, ASelects[s], ARow);
    }
    AOut += "}\n";
    return;
  }
  const char separator = AQuery.Format == rfCsv ? ',' : '\t';
  const std::size_t start = AOut.size();
  std::size_t fields = 0;
  if (AQuery.WritesInput() && ABatch.Plain[ARow]) {
    AOut.append(AChunk.substr(from, size));
    fields = AQuery.Plan.Fields;
  } else if (AQuery.WritesInput()) {
    thread_local TRecordBatch record;
    ReadBatch(AQuery.WritePlan, AChunk.substr(from, size), record);
    for (const TFieldColumn& column : record.Columns) {
      if (fields++) AOut += separator;
      AppendField(AOut, AQuery.Format, column.Text(0));
    }
  }
  for (const Ev::TBatchResult& select : ASelects) {
    if (fields++) AOut += separator;
    AppendResultField(AOut, AQuery.Format, select, ARow);
  }
  // a lone empty field as nothing at all would be a blank line, which is no record
  if (AQuery.Format == rfCsv && AOut.size() == start) AOut += "\"\"";
  AOut += '\n';
}

}  // namespace

void RunChunk(const TQuery& AQuery, std::string_view AChunk, TRecordBatch& ABatch, TChunkResult& AResult) {
  AResult = {};
  ReadBatch(AQuery.Plan, AChunk, ABatch);
  AResult.LineFeeds = ABatch.LineFeeds;
  const int64_t rows = ABatch.GetRows();

  Ev::TColumns columns(rows);
  TColumnHold hold;
  for (std::size_t c = 0; c < ABatch.Columns.size(); ++c)
    if (!AQuery.ColumnNames[c].empty()) ABatch.Columns[c].AddTo(columns, AQuery.ColumnNames[c], hold);
  Ev::TBatchResult where;
  std::vector<uint8_t> kept;  // the selects compute only the rows the --where keeps
  Ev::TBatchOptions options;
  if (AQuery.Where) {
    AQuery.Where->EvaluateColumns(columns, where);
    kept = TrueRows(where);
    options.Rows = kept.data();
  }
  std::vector<Ev::TBatchResult> selects(AQuery.Count ? 0 : AQuery.Selects.size());  // --count writes none
  for (std::size_t s = 0; s < selects.size(); ++s)
    AQuery.Selects[s].Evaluator->EvaluateColumns(columns, selects[s], options);

  std::vector<std::string> unwritable;
  if (AQuery.Format == rfTsv)
    for (std::size_t s = 0; s < selects.size(); ++s)
      unwritable.push_back("the value of " + AQuery.Selects[s].Name +
                           " holds a tab or a line break, which TSV cannot write");
  const std::vector<Ev::TRowError> notBoolean = AQuery.Where ? NotBoolean(where) : std::vector<Ev::TRowError>();
  const std::vector<TFailure> failures =
      Failures(AQuery, ABatch, AQuery.Where ? &where : nullptr, notBoolean, selects, unwritable);
  int64_t end = rows;
  if (AQuery.OnError == oeStop && !failures.empty()) {
    end = failures.front().Row;
    AResult.Stop = TRecordProblem{ABatch.Lines[end], *failures.front().Message};
  } else if (ABatch.Malformed) {
    AResult.Stop = ABatch.Malformed;
  }
  if (!AQuery.Count) AResult.Text.reserve(AChunk.size() + AChunk.size() / 2);  // grown once, if at all
  auto failure = failures.begin();
  for (int64_t row = 0; row < end; ++row) {
    if (AQuery.OnError == oeSkip && failure != failures.end() && failure->Row == row) {
      ++AResult.Skipped;
      while (failure != failures.end() && failure->Row == row) ++failure;
      continue;
    }
    if (AQuery.Where && !IsTrue(where.GetValue(row))) continue;
    ++AResult.Written;
    if (!AQuery.Count) AppendRecord(AResult.Text, AQuery, AChunk, ABatch, selects, row);
  }
}

}  // namespace Tool::Records
