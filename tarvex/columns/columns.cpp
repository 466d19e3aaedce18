/*
 * Keeps a table's columns as raw pointers tagged with a kind, and turns single cells into Variants
 * on demand. The typed Add methods all end in one private Add that erases the pointer's type; Read
 * casts it back by Kind. Check is to run before Read, since Read tests neither buffers nor row
 * range. The batch result holds one value per row, sized by Reset before an engine writes through
 * Values.
 */
#include "tarvex/columns/columns.h"

#include "tarvex/core/messages.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

void TColumns::TColumn::Read(int64_t ARow, Variant& AValue) const {
  // Tested before the cell is touched, so whatever a Null row holds in the buffer is never looked
  // at.
  if (IsNull(ARow)) {
    AValue = Variant::MakeNull();
    return;
  }
  switch (Kind) {
    case ckDouble: AValue = VarFromReal(static_cast<const double*>(Values)[ARow]); break;
    case ckInteger: AValue = VarFromInt(static_cast<const int32_t*>(Values)[ARow]); break;
    case ckCurrency:
      AValue = VarFromCurr(Currency::FromScaled(static_cast<const int64_t*>(Values)[ARow]));
      break;
    case ckBoolean: AValue = VarFromBool(static_cast<const uint8_t*>(Values)[ARow] != 0); break;
    case ckText: {
      const int32_t* offsets = static_cast<const int32_t*>(Values);
      // The length is the gap to the next offset, so n rows need n + 1 offsets: with 0, 3, 3, 5
      // row 1 is empty and row 2 is bytes 3 and 4.
      AValue = Variant::MakeTextOf(varString, std::string_view(Bytes + offsets[ARow],
                                                               static_cast<std::size_t>(offsets[ARow + 1] - offsets[ARow])));
      break;
    }
    case ckVariant: AValue = static_cast<const Variant*>(Values)[ARow]; break;
  }
}

void TColumns::TColumn::Check(int64_t ARows) const {
  if (ARows == 0) return;  // an empty array may come without buffers
  if (!Values) Error(_sColumnWithoutCells, {Name});
  if (Kind != ckText) return;
  const int32_t* offsets = static_cast<const int32_t*>(Values);
  const int32_t first = offsets[0], last = offsets[ARows];
  if (first < 0 || last < first || (!Bytes && last != 0))  // no bytes: every text empty at 0
    Error(_sColumnTextOffsets, {Name, std::to_string(first), std::to_string(last)});
}

TColumns::TColumns(int64_t ARows) : FRows(ARows) {
  if (ARows < 0) Raise<EListError>(pmRowCount, {std::to_string(ARows)});
}

void TColumns::Add(const std::string& AName, TColumnKind AKind, const void* AValues, const char* ABytes,
                   const uint8_t* AValidity) {
  // AKind is the only record of what AValues points to, so a wrong kind would make Read cast to
  // the wrong type.
  FColumns.push_back({AName, AKind, AValues, ABytes, AValidity});
}

void TColumns::AddDouble(const std::string& AName, const double* AValues, const uint8_t* AValidity) {
  Add(AName, ckDouble, AValues, nullptr, AValidity);
}
void TColumns::AddInteger(const std::string& AName, const int32_t* AValues, const uint8_t* AValidity) {
  Add(AName, ckInteger, AValues, nullptr, AValidity);
}
void TColumns::AddCurrency(const std::string& AName, const int64_t* AScaled, const uint8_t* AValidity) {
  Add(AName, ckCurrency, AScaled, nullptr, AValidity);
}
void TColumns::AddBoolean(const std::string& AName, const uint8_t* AValues, const uint8_t* AValidity) {
  Add(AName, ckBoolean, AValues, nullptr, AValidity);
}
void TColumns::AddText(const std::string& AName, const int32_t* AOffsets, const char* ABytes,
                       const uint8_t* AValidity) {
  Add(AName, ckText, AOffsets, ABytes, AValidity);
}
void TColumns::AddVariant(const std::string& AName, const Variant* AValues) {
  // No validity bitmap: a Null here comes from the Variant cell itself.
  Add(AName, ckVariant, AValues, nullptr, nullptr);
}

const TColumns::TColumn* TColumns::Find(const std::string& AName) const {
  // Searched from the back, so the latest of equal names wins. The pointer returned goes into
  // FColumns, and a later Add may reallocate it away.
  for (auto it = FColumns.rbegin(); it != FColumns.rend(); ++it)
    if (it->Name == AName) return &*it;
  return nullptr;
}

const Variant& TBatchResult::GetValue(int64_t ARow) const {
  if (ARow < 0 || ARow >= GetRows())
    Raise<EListError>(pmListIndex, {std::to_string(ARow)});
  return FValues[static_cast<std::size_t>(ARow)];
}

std::vector<int64_t> TBatchResult::SelectedRows() const {
  std::vector<int64_t> rows;
  // The type test comes first, so Null, Empty and numbers are skipped; TRUE, Null, TRUE gives rows
  // 0 and 2.
  for (std::size_t i = 0; i < FValues.size(); ++i)
    if (FValues[i].IsPlain(varBoolean) && FValues[i].BoolValue()) rows.push_back(static_cast<int64_t>(i));
  return rows;
}

void TBatchResult::Reset(int64_t ARows) {
  // Of the same size, the values stay for the engine to write over: a
  // second pass over every row would cost as much as a simple expression.
  if (FValues.size() != static_cast<std::size_t>(ARows)) {
    // Cleared before resizing, so no value of the old size survives in the rows both sizes share.
    FValues.clear();
    FValues.resize(static_cast<std::size_t>(ARows));
  }
  FErrors.clear();
}

}  // namespace Ev
