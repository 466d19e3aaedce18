// Columns of a host's table, and the values one expression gives over them.
//
// TColumns holds pointers into the host's memory and never copies a cell;
// the memory must outlive every EvaluateColumns run over it. Texts use the
// layout of Apache Arrow's string arrays, so that Arrow, pandas and file
// readers hand their buffers over as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tarvex/columns/bitmap.h"
#include "tarvex/core/batchoptions.h"
#include "tarvex/platform/variant.h"

namespace Ev {

enum TColumnKind : uint8_t { ckDouble, ckInteger, ckCurrency, ckBoolean, ckText, ckVariant };

class TColumns {
public:
  struct TColumn {
    std::string Name;
    TColumnKind Kind;
    const void* Values;        // the cells; for texts the offsets
    const char* Bytes;         // texts only
    const uint8_t* Validity;   // optional: bit i clear (least significant bit first) = row i is Null
    bool IsNull(int64_t ARow) const { return Validity && !BitAt(Validity, ARow); }
    // Raises where the buffers plainly break the layout for ARows rows: no
    // cells, or texts whose first or last offset is out of range. Offsets
    // between are not checked: that would cost a pass over every row.
    void Check(int64_t ARows) const;
    // The cell as a handler assigning it would give it; with ANanIsNull a
    // NaN Double is Null.
    void Read(int64_t ARow, Variant& AValue, bool ANanIsNull = false) const;
  };

  explicit TColumns(int64_t ARows);
  int64_t GetRows() const { return FRows; }

  void AddDouble(const std::string& AName, const double* AValues, const uint8_t* AValidity = nullptr);
  void AddInteger(const std::string& AName, const int32_t* AValues, const uint8_t* AValidity = nullptr);
  void AddCurrency(const std::string& AName, const int64_t* AScaled, const uint8_t* AValidity = nullptr);
  void AddBoolean(const std::string& AName, const uint8_t* AValues, const uint8_t* AValidity = nullptr);
  // row i is ABytes[AOffsets[i] .. AOffsets[i + 1])
  void AddText(const std::string& AName, const int32_t* AOffsets, const char* ABytes,
               const uint8_t* AValidity = nullptr);
  void AddVariant(const std::string& AName, const Variant* AValues);

  // The column of that exact name, or nullptr; a name added twice gives the last.
  const TColumn* Find(const std::string& AName) const;
  const std::vector<TColumn>& GetColumns() const { return FColumns; }

private:
  void Add(const std::string& AName, TColumnKind AKind, const void* AValues, const char* ABytes,
           const uint8_t* AValidity);

  int64_t FRows;
  std::vector<TColumn> FColumns;
};

struct TRowError {
  int64_t Row;
  std::string Message;
};

// An allocator whose resize leaves new numbers unwritten, so that the
// threads that write them first touch their pages, not the one that sizes
// the buffer.
template <typename T>
struct TUnfilled : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TUnfilled<U>;
  };
  TUnfilled() = default;
  template <typename U>
  TUnfilled(const TUnfilled<U>&) noexcept {}
  template <typename U, typename... TArgs>
  void construct(U* AAt, TArgs&&... AArgs) {
    if constexpr (sizeof...(TArgs) == 0) ::new (static_cast<void*>(AAt)) U;
    else ::new (static_cast<void*>(AAt)) U(std::forward<TArgs>(AArgs)...);
  }
};

// The values of one run, typed in Arrow's layouts: a validity bitmap (bit
// set: the row has a value) beside the values of the one kind every row
// with a value has. Rows whose kinds differ keep Variants (ckVariant).
class TBatchResult {
public:
  int64_t GetRows() const { return FRows; }
  TColumnKind GetKind() const { return FKind; }
  const uint8_t* GetValidity() const { return FValidity.data(); }
  // By GetKind(): ckDouble, ckInteger, ckCurrency (scaled), ckBoolean (one
  // byte a row, 0 or 1), ckText (int64 offsets, rows + 1 of them, and
  // bytes); nullptr for the other kinds.
  const double* GetDoubles() const { return FKind == ckDouble ? FDoubles.data() : nullptr; }
  const int32_t* GetIntegers() const { return FKind == ckInteger ? FIntegers.data() : nullptr; }
  const int64_t* GetCurrencies() const { return FKind == ckCurrency ? FWide.data() : nullptr; }
  const uint8_t* GetBooleans() const { return FKind == ckBoolean ? FBooleans.data() : nullptr; }
  const int64_t* GetTextOffsets() const { return FKind == ckText ? FWide.data() : nullptr; }
  const char* GetTextBytes() const { return FKind == ckText ? FBytes.data() : nullptr; }
  bool HasValue(int64_t ARow) const { return BitAt(FValidity.data(), ARow); }
  // Any kind; Null where the row's value is Null, Empty where the row
  // raised or was not computed (not selected, or past the one error).
  Variant GetValue(int64_t ARow) const;
  const std::vector<TRowError>& GetErrors() const { return FErrors; }  // by ascending row
  std::vector<int64_t> SelectedRows() const;        // rows whose value is Boolean TRUE

  // For the engines that fill it. Reset sizes the validity for ARows, with
  // the selection ASelection (nullptr: every row) copied; SetKind then sizes
  // the values of AKind. Validity and values of an earlier run of the same
  // size and kind stay for the engine to write over.
  void Reset(int64_t ARows, const uint8_t* ASelection);
  void SetKind(TColumnKind AKind);
  uint8_t* Validity() { return FValidity.data(); }
  double* Doubles() { return FDoubles.data(); }
  int32_t* Integers() { return FIntegers.data(); }
  int64_t* Wide() { return FWide.data(); }     // Currencies, or text offsets
  uint8_t* Booleans() { return FBooleans.data(); }
  std::string& Bytes() { return FBytes; }
  Variant* Variants() { return FVariants.data(); }
  std::vector<TRowError>& Errors() { return FErrors; }
  // Turns the result into Variants, each row as GetValue gives it; then
  // Variants() holds them.
  void ToVariants();
  // Rows from AEnd on were left out: a run stopped at its first error.
  void SetEnd(int64_t AEnd) { FEnd = AEnd; }
  // Whether row ARow is in the selection.
  bool Selected(int64_t ARow) const {
    return FSelection.empty() || BitAt(FSelection.data(), ARow);
  }

private:
  friend struct TBatchResultAccess;
  // SetKind; with AFill false the values of rows new to the buffer are left
  // unwritten, for an engine that writes every row.
  void SizeValues(TColumnKind AKind, bool AFill);

  int64_t FRows = 0;
  int64_t FEnd = 0;  // rows from here on were not computed
  TColumnKind FKind = ckVariant;
  std::vector<uint8_t> FValidity;
  std::vector<double, TUnfilled<double>> FDoubles;
  std::vector<int32_t, TUnfilled<int32_t>> FIntegers;
  std::vector<int64_t> FWide;
  std::vector<uint8_t, TUnfilled<uint8_t>> FBooleans;
  std::string FBytes;
  std::vector<Variant> FVariants;
  std::vector<uint8_t> FSelection;  // empty: every row
  std::vector<TRowError> FErrors;
};

// Values handed over whole: Data lives as long as Owner does.
struct TTakenValues {
  std::shared_ptr<void> Owner;
  void* Data = nullptr;
};

// What the column engine and the Python module do to a result beyond
// filling it.
struct TBatchResultAccess {
  // SetKind for an engine that writes the value of every row itself, Null
  // and left-out rows included: new rows are not filled first.
  static void SetKindToOverwrite(TBatchResult& AResult, TColumnKind AKind) { AResult.SizeValues(AKind, false); }
  // The values of a result of kind ckDouble, ckInteger or ckBoolean, handed
  // over without a copy; the result is left as a new one, and its next run
  // makes new values. Nothing for the other kinds.
  static TTakenValues TakeValues(TBatchResult& AResult);
};

// The kind of column that holds AValue as it is, or ckVariant (Null and
// Empty too).
TColumnKind ColumnKindOf(const Variant& AValue);

}  // namespace Ev
