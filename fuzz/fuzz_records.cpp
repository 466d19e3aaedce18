// The record readers on any bytes: CSV (our scanner and libcsv must agree
// record by record, cell by cell, on the malformed record too), TSV and
// JSON lines, then every column handed over as columns and read back.
// Each CSV record read again from its bytes gives its fields.
// A well-formed text read in two pieces, cut where CompleteRecords says,
// gives the records of the whole. A column read late (after a filter) on
// every row reads as it does at once.
//
// CSV takes one of four delimiters, and any format may skip comment lines
// (libcsv knows none: it is held to the scanner without them). The header
// reader runs on the same text, and JSON lines are read through dotted
// names of nested objects and arrays.
//
// Input: a byte of format (two low bits), delimiter (two bits) and comment
// (one bit), a byte of --types overrides (three bits for each of the first
// two columns), then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "records/batch.h"
#include "tarvex/columns/bitmap.h"
#ifdef TARVEX_HAVE_CSV_ORACLE
#include "csv_oracle.h"
#endif

namespace {

using namespace Tool::Records;

// Everything a reader tells of a batch, positions aside.
std::string Describe(const TRecordBatch& ABatch, int64_t ALineOffset = 0) {
  std::string out;
  for (int64_t row = 0; row < ABatch.GetRows(); ++row) {
    out += std::to_string(ABatch.Lines[row] + ALineOffset) + ":";
    for (const TFieldColumn& column : ABatch.Columns) {
      out += std::to_string(column.Kind(row)) + "=";
      out += column.Text(row);
      out += '\x1f';
    }
    out += '\n';
  }
  return out;
}

void CheckShape(const TRecordBatch& ABatch, std::size_t ASize) {
  const int64_t rows = ABatch.GetRows();
  if (static_cast<int64_t>(ABatch.Spans.size()) != rows || static_cast<int64_t>(ABatch.Plain.size()) != rows) std::abort();
  for (int64_t row = 0; row < rows; ++row) {
    if (row && ABatch.Lines[row] < ABatch.Lines[row - 1]) std::abort();
    const auto [from, size] = ABatch.Spans[row];
    if (from < 0 || size < 0 || static_cast<std::size_t>(from) + static_cast<std::size_t>(size) > ASize) std::abort();
  }
  for (const TFieldColumn& column : ABatch.Columns)
    if (column.GetRows() < rows) std::abort();
  for (const Ev::TRowError& refused : ABatch.Refused)
    if (refused.Row < 0 || refused.Row > rows) std::abort();
}

// Each cell read through the columns has the kind it was read as.
void CheckColumns(TRecordBatch& ABatch) {
  static const Ev::TVarType Kinds[] = {Ev::varNull, Ev::varDouble, Ev::varInteger, Ev::varCurrency, Ev::varBoolean,
                                       Ev::varString};
  Ev::TColumns columns(ABatch.GetRows());
  TColumnHold hold;
  for (std::size_t c = 0; c < ABatch.Columns.size(); ++c) ABatch.Columns[c].AddTo(columns, std::to_string(c), hold);
  for (std::size_t c = 0; c < ABatch.Columns.size(); ++c) {
    const Ev::TColumns::TColumn& column = columns.GetColumns()[c];
    for (int64_t row = 0; row < ABatch.GetRows(); ++row) {
      Ev::Variant value;
      column.Read(row, value);
      if (Ev::VarType(value) != Kinds[ABatch.Columns[c].Kind(row)]) std::abort();
    }
  }
}

// Whether column AColumn of both batches reads as the same values.
bool SameValues(TRecordBatch& AOne, TRecordBatch& AOther, std::size_t AColumn) {
  Ev::TColumns one(AOne.GetRows()), other(AOther.GetRows());
  TColumnHold hold;
  AOne.Columns[AColumn].AddTo(one, "c", hold);
  AOther.Columns[AColumn].AddTo(other, "c", hold);
  for (int64_t row = 0; row < AOne.GetRows(); ++row) {
    Ev::Variant a, b;
    one.GetColumns()[0].Read(row, a);
    other.GetColumns()[0].Read(row, b);
    if (Ev::VarType(a) != Ev::VarType(b) || (Ev::VarType(a) == Ev::varDouble && a.DoubleValue() != b.DoubleValue()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, std::size_t ASize) {
  if (ASize < 2) return 0;
  const TFormat format = static_cast<TFormat>((AData[0] & 3) % 3);
  static const char Delimiters[] = {',', ';', '|', '\t'};
  const char delimiter = Delimiters[(AData[0] >> 2) & 3];
  const bool comments = (AData[0] >> 4) & 1;
  const std::string_view text(reinterpret_cast<const char*>(AData) + 2, ASize - 2);
  TReadPlan plan = DelimitedPlan(format, 3, delimiter);
  if (comments) plan.Comment = '#';
  plan.Read.assign(3, 1);
  if (format == rfJsonl) plan.Keys = {"a", "b.c", "b.1"};
  for (std::size_t c = 0; c < 2; ++c) {
    const unsigned type = (AData[1] >> (3 * c)) & 7;
    if (type <= clText) plan.Types[c] = static_cast<TCellKind>(type);
  }

  TRecordBatch batch;
  ReadBatch(plan, text, batch);
  CheckShape(batch, text.size());
  const std::string whole = Describe(batch);
#ifdef TARVEX_HAVE_CSV_ORACLE
  if (format == rfCsv && !comments) {
    TRecordBatch other;
    ReadCsvWithLibcsv(plan, text, other);
    if (Describe(other) != whole) std::abort();
    if (other.Malformed.has_value() != batch.Malformed.has_value()) std::abort();
    if (batch.Malformed &&
        (other.Malformed->Line != batch.Malformed->Line || other.Malformed->Message != batch.Malformed->Message))
      std::abort();
  }
#endif
  // a CSV record's bytes read again give its fields: the writer counts on it
  for (int64_t row = 0; row < batch.GetRows() && format == rfCsv; ++row) {
    TRecordBatch again;
    const auto [from, size] = batch.Spans[row];
    ReadBatch(DelimitedPlan(format, 3, delimiter), text.substr(from, size), again);
    if (again.GetRows() != 1) std::abort();
    for (std::size_t c = 0; c < 3; ++c)
      if (again.Columns[c].Text(0) != batch.Columns[c].Text(row)) std::abort();
  }
  if (!batch.Malformed) {
    const std::size_t cut = CompleteRecords(plan, text);
    TRecordBatch first, second;
    ReadBatch(plan, text.substr(0, cut), first);
    ReadBatch(plan, text.substr(cut), second);
    if (first.Malformed || second.Malformed) std::abort();
    if (first.LineFeeds + second.LineFeeds != batch.LineFeeds) std::abort();
    if (Describe(first) + Describe(second, first.LineFeeds) != whole) std::abort();
  }
  CheckColumns(batch);
  // an untyped column read late, on every row, reads as it does at once:
  // its texts and kinds, and the values of its numbers
  TReadPlan late = plan;
  late.Late = {0, 0, 1};
  TRecordBatch later;
  ReadBatch(late, text, later);
  const std::vector<uint8_t> every(Ev::BitmapBytes(later.GetRows()), 0xff);
  FillLate(late, text, later, every.data());
  if (Describe(later) != whole || !SameValues(batch, later, 2)) std::abort();
  // the header (or, without one, the first record's count of fields) after blank lines and comments
  if (format != rfJsonl) {
    try {
      const std::optional<THeader> header = ReadHeader(plan, text, true);
      if (!header || header->Size > text.size() || header->Skipped > header->Size ||
          header->SkippedLines > header->Lines)
        std::abort();
    } catch (const TMalformedHeader&) {
    }
  }
  return 0;
}
