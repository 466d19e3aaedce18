/*
 * Describes a table's columns as borrowed pointers and holds the values an expression gives over
 * them in typed arrays. On the input side, columns are registered by name, found again by name,
 * checked against a row count and read one cell at a time as Variants. On the output side, a run
 * calls Reset, then SetKind, then writes values and validity bits, which GetValue turns back into
 * Variants. The row count, kind, validity, selection and errors are shared state, so a cell's
 * meaning depends on them together.
 */
#include "tarvex/columns/columns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "tarvex/core/messages.h"
#include "tarvex/platform/exceptions.h"

namespace Ev {

void TColumns::TColumn::Read(int64_t ARow, Variant& AValue, bool ANanIsNull) const {
  // The kind is tested before the cast, since Values points to doubles for ckDouble alone.
  if (IsNull(ARow) || (ANanIsNull && Kind == ckDouble && std::isnan(static_cast<const double*>(Values)[ARow]))) {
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
      // A text's length is the distance to the next offset, so the array holds one offset more
      // than there are rows. Offsets 0, 2, 5 over "abcde" give "ab" for row 0 and "cde" for row 1.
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
  // No bitmap is passed: a Variant cell carries its own Null, and Read copies it as it stands.
  Add(AName, ckVariant, AValues, nullptr, nullptr);
}

const TColumns::TColumn* TColumns::Find(const std::string& AName) const {
  // Searched from the back so that the latest column of a name wins. The pointer returned goes
  // into FColumns, so adding another column may invalidate it.
  for (auto it = FColumns.rbegin(); it != FColumns.rend(); ++it)
    if (it->Name == AName) return &*it;
  return nullptr;
}

TColumnKind ColumnKindOf(const Variant& AValue) {
  switch (AValue.Kind()) {
    case varDouble: return ckDouble;
    case varInteger: return ckInteger;
    case varCurrency: return ckCurrency;
    case varBoolean: return ckBoolean;
    case varString: return ckText;
    default: return ckVariant;
  }
}

Variant TBatchResult::GetValue(int64_t ARow) const {
  if (ARow < 0 || ARow >= FRows) Raise<EListError>(pmListIndex, {std::to_string(ARow)});
  const auto row = static_cast<std::size_t>(ARow);
  // Variants answer for themselves, without a look at validity, selection or errors.
  if (FKind == ckVariant) return FVariants[row];
  if (HasValue(ARow)) {
    switch (FKind) {
      case ckDouble: return VarFromReal(FDoubles[row]);
      case ckInteger: return VarFromInt(FIntegers[row]);
      case ckCurrency: return VarFromCurr(Currency::FromScaled(FWide[row]));
      case ckBoolean: return VarFromBool(FBooleans[row] != 0);
      default:
        return Variant::MakeTextOf(varString, std::string_view(FBytes.data() + FWide[row],
                                                               static_cast<std::size_t>(FWide[row + 1] - FWide[row])));
    }
  }
  // From here on the row has no value, and the reason decides between Empty and Null.
  if (!Selected(ARow) || ARow >= FEnd) return {};
  // The search compares row numbers alone and needs FErrors sorted by row; the probe's message
  // plays no part.
  const bool raised = std::binary_search(FErrors.begin(), FErrors.end(), TRowError{ARow, {}},
                                         [](const TRowError& A, const TRowError& B) { return A.Row < B.Row; });
  return raised ? Variant() : Variant::MakeNull();
}

std::vector<int64_t> TBatchResult::SelectedRows() const {
  std::vector<int64_t> rows;
  // Numbers and texts select no row, not even nonzero numbers: the list stays empty for those
  // kinds.
  if (FKind == ckBoolean) {
    for (int64_t row = 0; row < FRows; ++row)
      if (FBooleans[static_cast<std::size_t>(row)] && HasValue(row)) rows.push_back(row);
  } else if (FKind == ckVariant) {
    for (int64_t row = 0; row < FRows; ++row) {
      const Variant& value = FVariants[static_cast<std::size_t>(row)];
      if (value.IsPlain(varBoolean) && value.BoolValue()) rows.push_back(row);
    }
  }
  return rows;
}

// Leaves the kind and the value buffers as they were, so until SetKind follows they may be shorter
// than the new row count.
void TBatchResult::Reset(int64_t ARows, const uint8_t* ASelection) {
  const std::size_t bytes = BitmapBytes(ARows);
  FRows = FEnd = ARows;
  // Bits of an earlier run survive the resize, so the engine must write the bits of every row.
  FValidity.resize(bytes);
  if (ASelection) FSelection.assign(ASelection, ASelection + bytes);
  else FSelection.clear();
  FErrors.clear();
}

void TBatchResult::SetKind(TColumnKind AKind) { SizeValues(AKind, true); }

void TBatchResult::SizeValues(TColumnKind AKind, bool AFill) {
  const auto rows = static_cast<std::size_t>(FRows);
  // Buffers of another kind go: a result kept for the next run holds one kind.
  if (AKind != ckDouble) decltype(FDoubles)().swap(FDoubles);
  if (AKind != ckInteger) decltype(FIntegers)().swap(FIntegers);
  // Currencies and text offsets share FWide, so a change between the two keeps old numbers that
  // the engine has to overwrite.
  if (AKind != ckCurrency && AKind != ckText) std::vector<int64_t>().swap(FWide);
  if (AKind != ckBoolean) decltype(FBooleans)().swap(FBooleans);
  if (AKind != ckText) std::string().swap(FBytes);
  // Swapping with a temporary gives the memory back, where clear would keep the capacity.
  if (AKind != ckVariant) std::vector<Variant>().swap(FVariants);
  FKind = AKind;
  // values of an earlier run stay; new rows are 0 unless the engine writes them
  const auto size = [&](auto& AValues, std::size_t ASize) {
    const std::size_t before = AValues.size();
    AValues.resize(ASize);
    // Growing from 100 to 150 rows zeroes rows 100 to 149; at the same or a smaller size nothing
    // is filled.
    if (AFill && ASize > before) std::fill(AValues.begin() + static_cast<std::ptrdiff_t>(before), AValues.end(), 0);
  };
  switch (AKind) {
    case ckDouble: size(FDoubles, rows); break;
    case ckInteger: size(FIntegers, rows); break;
    // FWide uses the standard allocator, so its new entries are 0 even when AFill is false.
    case ckCurrency: FWide.resize(rows); break;
    case ckBoolean: size(FBooleans, rows); break;
    case ckText: FWide.resize(rows + 1); break;
    case ckVariant: FVariants.resize(rows); break;
  }
}

TTakenValues TBatchResultAccess::TakeValues(TBatchResult& AResult) {
  const auto take = [&](auto& AValues) {
    // Moving the vector keeps its heap buffer where it is, so no value is copied; the shared owner
    // then frees it.
    auto owner = std::make_shared<std::remove_reference_t<decltype(AValues)>>(std::move(AValues));
    void* data = owner->data();
    // as a new result, but for the validity's buffer, which the next run takes again
    AResult.FRows = AResult.FEnd = 0;
    AResult.FValidity.clear();
    AResult.FSelection.clear();
    AResult.FErrors.clear();
    AResult.SizeValues(ckVariant, true);
    return TTakenValues{std::move(owner), data};
  };
  switch (AResult.FKind) {
    case ckDouble: return take(AResult.FDoubles);
    case ckInteger: return take(AResult.FIntegers);
    case ckBoolean: return take(AResult.FBooleans);
    // Other kinds return no owner and no data, and the result stays untouched.
    default: return {};
  }
}

void TBatchResult::ToVariants() {
  if (FKind == ckVariant) return;
  std::vector<Variant> values(static_cast<std::size_t>(FRows));
  // Every row is read before SetKind, which frees the typed buffers GetValue reads from. A row
  // whose value was kept aside has no validity bit and comes out Null here; EvaluateColumns then
  // puts its value in.
  for (int64_t row = 0; row < FRows; ++row) values[static_cast<std::size_t>(row)] = GetValue(row);
  SetKind(ckVariant);
  FVariants = std::move(values);
}

}  // namespace Ev
