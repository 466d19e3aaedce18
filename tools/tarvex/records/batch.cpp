/*
 * Collects the fields of a batch of records by column and hands each column to the library in the
 * narrowest form that fits. AddField turns one text into one cell, which keeps the text, a kind
 * and, where there is one, the converted value. FSeen gathers the kinds met, and AddTo uses it to
 * choose between a typed array and variants. Reset readies a batch for the next records, and
 * DelimitedPlan sets up the reading of a delimited format.
 */
#include "batch.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "../values.h"
#include "tarvex/platform/system.h"

namespace Tool::Records {

void TFieldColumn::Clear() {
  // There is one more offset than there are rows, so an empty column still holds the 0 that
  // AddNulls reads with back().
  FOffsets.assign(1, 0);
  FBytes.clear();
  FKinds.clear();
  FSeen = 0;
  FDoubles.clear();
  FIntegers.clear();
  FScaled.clear();
  FBooleans.clear();
}

// AddTo reads FIntegers by row number, so the value has to land at the index of the row that Add
// has just made.
void TFieldColumn::AddInteger(std::string_view AText, int32_t AValue) {
  Add(AText, clInteger);
  Put(FIntegers, AValue);
}

void TFieldColumn::AddCurrency(std::string_view AText, int64_t AScaled) {
  Add(AText, clCurrency);
  Put(FScaled, AScaled);
}

void TFieldColumn::AddBoolean(std::string_view AText, bool AValue) {
  Add(AText, clBoolean);
  Put(FBooleans, static_cast<uint8_t>(AValue));
}

void TFieldColumn::AddNulls(int64_t ACount) {
  // A negative count would turn into a huge size in the casts below, and a count of 0 must not
  // mark the column as holding Nulls.
  if (ACount <= 0) return;
  // Repeating the last offset gives each new row an empty text.
  FOffsets.resize(FOffsets.size() + static_cast<std::size_t>(ACount), FOffsets.back());
  FKinds.resize(FKinds.size() + static_cast<std::size_t>(ACount), clNull);
  FSeen |= 1u << clNull;
}

// Changes the kind alone; the text stays, and so does the old kind's bit in FSeen. A column of
// Doubles whose one text cell was set to Null therefore still goes over as variants.
void TFieldColumn::SetNull(int64_t ARow) {
  FKinds[ARow] = clNull;
  FSeen |= 1u << clNull;
}

void TFieldColumn::AddTo(Ev::TColumns& AColumns, const std::string& AName, TColumnHold& AHold) {
  const int64_t rows = GetRows();
  const unsigned values = FSeen & ~(1u << clNull);
  const uint8_t* validity = nullptr;
  // A set bit marks a row that has a value: three rows with a Null in the middle give 1, 0, 1.
  // Without Nulls the pointer stays null. The bitmap lives in AHold so that it outlasts this call.
  if (FSeen & (1u << clNull)) {
    std::vector<uint8_t>& bitmap = AHold.Bitmaps.emplace_back(Ev::BitmapBytes(rows), 0);
    for (int64_t row = 0; row < rows; ++row)
      if (FKinds[row] != clNull) Ev::SetBit(bitmap.data(), row);
    validity = bitmap.data();
  }
  // a column of one kind (Nulls aside) goes over as it is; mixed kinds as variants
  auto grown = [rows](auto& AValues) {
    AValues.resize(static_cast<std::size_t>(rows));  // up to rows that ended in Nulls
    return AValues.data();
  };
  switch (values) {
    // No value kind at all, as in a column of Nulls, goes over as text.
    case 0:
    case 1u << clText: AColumns.AddText(AName, FOffsets.data(), FBytes.data(), validity); return;
    case 1u << clDouble: AColumns.AddDouble(AName, grown(FDoubles), validity); return;
    case 1u << clInteger: AColumns.AddInteger(AName, grown(FIntegers), validity); return;
    case 1u << clCurrency: AColumns.AddCurrency(AName, grown(FScaled), validity); return;
    case 1u << clBoolean: AColumns.AddBoolean(AName, grown(FBooleans), validity); return;
    default: break;
  }
  // Each value array is indexed by the row itself, not by a count of its own kind, so the arrays
  // can be read side by side.
  std::vector<Ev::Variant>& cells = AHold.Variants.emplace_back(static_cast<std::size_t>(rows));
  for (int64_t row = 0; row < rows; ++row) {
    switch (FKinds[row]) {
      case clNull: cells[row] = Ev::Null; break;
      case clDouble: cells[row] = Ev::VarFromReal(FDoubles[row]); break;
      case clInteger: cells[row] = Ev::VarFromInt(FIntegers[row]); break;
      case clCurrency: cells[row] = Ev::VarFromCurr(Ev::Currency::FromScaled(FScaled[row])); break;
      case clBoolean: cells[row] = Ev::VarFromBool(FBooleans[row] != 0); break;
      default: cells[row] = Ev::VarFromLStr(std::string(Text(row))); break;
    }
  }
  AColumns.AddVariant(AName, cells.data());
}

void TRecordBatch::Reset(std::size_t AColumns) {
  Columns.resize(AColumns);
  for (TFieldColumn& column : Columns) column.Clear();
  Lines.clear();
  Spans.clear();
  Plain.clear();
  Refused.clear();
  Malformed.reset();
  LineFeeds = 0;
  LateCells.resize(AColumns);
  for (std::vector<TCellSpan>& cells : LateCells) cells.clear();
}

namespace {

// Optional sign, digits, optionally the decimal separator ("." unless
// --decimal-separator says otherwise) and digits: nothing else is a number.
bool ReadNumber(std::string_view AText, double& AValue) {
  const char separator = Ev::GetDecimalSeparator();
  switch (Ev::ReadPlainDecimal(AText, separator, AValue)) {
    case Ev::pdNotPlain: return false;
    case Ev::pdRead: return true;
    case Ev::pdLong: break;
  }
  // AText is not empty here, since AddField deals with that case first. The offset is 1 for a
  // leading "+" and 0 otherwise, and the separator becomes a point: with "," the form "+1,5" turns
  // into "1.5". A failed conversion makes AddField keep the field as text.
  std::string text(AText.substr(AText[0] == '+'));
  std::replace(text.begin(), text.end(), separator, '.');
  return Ev::System::ReadDouble(text.data(), text.data() + text.size(), AValue).ec == std::errc();
}

// Indexed by TCellKind, so the order must follow that enum; the assertion below checks just the
// number of entries.
constexpr const char* TypePrefix[] = {"null:", "double:", "int:", "cur:", "bool:", "str:"};
static_assert(std::size(TypePrefix) == clText + 1);

}  // namespace

// Adds one cell on each path, refused values included, so that the columns of a batch stay level.
void AddField(TFieldColumn& AColumn, std::string_view AText, const std::optional<TCellKind>& AType,
              int64_t ARow, std::vector<Ev::TRowError>& ARefused, bool AEmptyText) {
  if (AText.empty()) {
    AColumn.Add(AText, (AType ? *AType == clText : AEmptyText) ? clText : clNull);
    return;
  }
  if (!AType) {
    double value = 0;
    // Without a declared type a number becomes a Double even when it is whole: "12" is stored as
    // 12.0 beside its text.
    if (ReadNumber(AText, value)) AColumn.AddDouble(AText, value);
    else AColumn.Add(AText, clText);
    return;
  }
  if (*AType == clText) {
    AColumn.Add(AText, clText);
    return;
  }
  // the conversions of the -v prefixes, with their messages
  try {
    // A field "42" declared clInteger is parsed as "int:42". ParseValue throws before a cell is
    // added, so the handler below can add the Null without doubling the row.
    const Ev::Variant value = ParseValue(TypePrefix[*AType] + std::string(AText)).Value;
    switch (*AType) {
      case clDouble: AColumn.AddDouble(AText, value.DoubleValue()); break;
      case clInteger: AColumn.AddInteger(AText, value.IntValue()); break;
      case clCurrency: AColumn.AddCurrency(AText, value.CurrencyValue().Scaled); break;
      default: AColumn.AddBoolean(AText, value.BoolValue()); break;
    }
  } catch (const std::invalid_argument& e) {
    AColumn.Add(AText, clNull);
    ARefused.push_back({ARow, e.what()});
  }
}

TReadPlan DelimitedPlan(TFormat AFormat, std::size_t AFields, char ADelimiter) {
  TReadPlan plan;
  plan.Format = AFormat;
  plan.Delimiter = ADelimiter;
  plan.Fields = AFields;
  // Field f is kept at place f, from 0 to AFields - 1, and Types and Read get one entry per field
  // as well.
  for (std::size_t f = 0; f < AFields; ++f) plan.Kept.push_back(static_cast<int>(f));
  plan.Types.resize(AFields);
  plan.Read.assign(AFields, 0);
  return plan;
}


}  // namespace Tool::Records
