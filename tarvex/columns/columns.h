// Columns of a host's table, and the values one expression gives over them.
//
// TColumns holds pointers into the host's memory and never copies a cell;
// the memory must outlive every EvaluateColumns run over it. Texts use the
// layout of Apache Arrow's string arrays, so that Arrow, pandas and file
// readers hand their buffers over as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    bool IsNull(int64_t ARow) const {
      return Validity && !(Validity[ARow >> 3] & (1u << (ARow & 7)));
    }
    // Raises where the buffers plainly break the layout for ARows rows: no
    // cells, or texts whose first or last offset is out of range. Offsets
    // between are not checked: that would cost a pass over every row.
    void Check(int64_t ARows) const;
    // The cell as a handler assigning it would give it.
    void Read(int64_t ARow, Variant& AValue) const;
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

class TBatchResult {
public:
  int64_t GetRows() const { return static_cast<int64_t>(FValues.size()); }
  const Variant& GetValue(int64_t ARow) const;      // Empty where the row raised
  const std::vector<TRowError>& GetErrors() const { return FErrors; }  // by ascending row
  std::vector<int64_t> SelectedRows() const;        // rows whose value is Boolean TRUE

  // For the engines that fill it. Reset sizes the result for ARows; the
  // values of an earlier run of the same size stay until the engine writes
  // every row over.
  void Reset(int64_t ARows);
  Variant* Values() { return FValues.data(); }
  std::vector<TRowError>& Errors() { return FErrors; }

private:
  std::vector<Variant> FValues;
  std::vector<TRowError> FErrors;
};

}  // namespace Ev
