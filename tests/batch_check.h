// EvaluateColumns against per-row Evaluate: random columns for the names of
// a text, and the rows where the two disagree. Shared by the differential
// test and the fuzz target fuzz_batch.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarvex/tarvex.h"

namespace Ev::BatchCheck {

// A small generator of its own, so that a seed gives the same table anywhere.
class TRandom {
public:
  // Seed 0 starts from state 1; a state of 0 would stay 0 through each shift and xor of Next.
  explicit TRandom(uint64_t ASeed) : FState(ASeed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  // Gives 0 to ALimit - 1. ALimit must not be 0, as it is the divisor.
  uint64_t Below(uint64_t ALimit) { return Next() % ALimit; }
  // True for one remainder out of AOdds, so OneIn(1) is true on each call. It uses up a draw
  // either way, which shifts what follows for the same seed.
  bool OneIn(uint64_t AOdds) { return Below(AOdds) == 0; }

private:
  uint64_t FState;
};

// Values that sit where the typed path ends: zeros, limits, non-finite
// numbers, texts that read as numbers and texts that don't.
inline double RandomDouble(TRandom& ARandom) {
  static const double Specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 1e308, -1e308, 1e-310,
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(), 2147483647.0, 123456789.123};
  // A quarter of the draws come from the list; the rest split evenly between small whole numbers
  // and hundredths.
  if (ARandom.OneIn(4)) return Specials[ARandom.Below(std::size(Specials))];
  // Whole numbers from -3 to 10: a range this narrow makes equal cells and zero divisors frequent.
  // The cast to signed comes before the subtraction, since an unsigned 0 - 3 would wrap to a huge
  // number.
  if (ARandom.OneIn(2)) return static_cast<double>(static_cast<int64_t>(ARandom.Below(14)) - 3);
  // Hundredths from -200.00 to 200.00; a draw of 20150 gives 1.5.
  return static_cast<double>(static_cast<int64_t>(ARandom.Below(40001)) - 20000) / 100;
}

inline int32_t RandomInt(TRandom& ARandom) {
  static const int32_t Specials[] = {0, 1, -1, 2, 3, 5, 8, std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::min(), 65536, -65536};
  // A third of the draws are taken from the list, whose limits overflow under a further addition
  // or multiplication; the others lie between -10 and 10.
  if (ARandom.OneIn(3)) return Specials[ARandom.Below(std::size(Specials))];
  return static_cast<int32_t>(ARandom.Below(21)) - 10;
}

inline std::string RandomText(TRandom& ARandom) {
  // The octal escape in the last entry ends after three digits, so it is one byte above 127
  // followed by "bc".
  static const char* const Texts[] = {"", "ab", " ab ", "AB", "abc", "Abc", "1.5", "12", " 3 ", "-7",
                                      "1,5", "x%y", "[a-c]", "ab_", "true", "False", "\t z\n", "ab%",
                                      "$1F", "1e400", "0", "a b c", "zz", "\344bc"};
  if (ARandom.OneIn(4)) {  // blanks around letters, about one in ten beginning "ab"
    std::string text(ARandom.Below(3), ' ');
    if (ARandom.OneIn(10)) text += "ab";
    // Two to six random letters, added after the optional "ab".
    for (uint64_t n = 2 + ARandom.Below(5); n > 0; --n) text += static_cast<char>('a' + ARandom.Below(26));
    text.append(ARandom.Below(3), ' ');
    return text;
  }
  return Texts[ARandom.Below(std::size(Texts))];
}

inline Variant RandomVariant(TRandom& ARandom) {
  // Cases 6 and 7 both fall to the default, so texts come up twice as often as each other kind.
  switch (ARandom.Below(8)) {
    case 0: return Null;
    case 1: return Unassigned;
    case 2: return VarFromBool(ARandom.OneIn(2));
    case 3: return VarFromInt(RandomInt(ARandom));
    case 4: return VarFromReal(RandomDouble(ARandom));
    case 5: return VarFromCurr(Currency::FromScaled(static_cast<int64_t>(ARandom.Below(2000001)) - 1000000));
    default: return VarFromLStr(RandomText(ARandom));
  }
}

// Columns of random kinds for the given names, some with Null rows.
class TRandomTable {
public:
  // Names, row count and seed fix the whole table: one generator serves the columns in the order
  // of ANames, so another name in front changes the columns after it.
  TRandomTable(const std::vector<std::string>& ANames, int64_t ARows, uint64_t ASeed)
      : FColumns(ARows) {
    TRandom random(ASeed);
    const auto rows = static_cast<std::size_t>(ARows);
    for (const std::string& name : ANames) {
      auto column = std::make_unique<TStorage>();
      const uint8_t* validity = nullptr;
      if (random.OneIn(3)) {
        // One bit a row, lowest bit first, set where the row has a value; 300 rows take 38 bytes.
        // Clearing row 10 clears bit 2 of byte 1.
        column->Validity.assign((rows + 7) / 8, 0xFF);
        for (std::size_t row = 0; row < rows; ++row)
          if (random.OneIn(20)) column->Validity[row / 8] &= static_cast<uint8_t>(~(1u << (row % 8)));
        validity = column->Validity.data();
      }
      // The typed kinds come up more often than Currency and variants.
      switch (random.Below(9)) {
        case 0: case 1: case 2:
          // Rows cleared in Validity get a value as well, which keeps the array indexed by row.
          // The array is filled before its data() is taken, because a later push_back could move
          // it; the other kinds follow the same order.
          for (std::size_t row = 0; row < rows; ++row) column->Doubles.push_back(RandomDouble(random));
          FColumns.AddDouble(name, column->Doubles.data(), validity);
          break;
        case 3: case 4:
          for (std::size_t row = 0; row < rows; ++row) column->Ints.push_back(RandomInt(random));
          FColumns.AddInteger(name, column->Ints.data(), validity);
          break;
        case 5:
          for (std::size_t row = 0; row < rows; ++row)
            column->Bools.push_back(static_cast<uint8_t>(random.Below(3)));  // 2 is TRUE too
          FColumns.AddBoolean(name, column->Bools.data(), validity);
          break;
        case 6: case 7:
          // One offset more than there are rows: row r spans Offsets[r] up to Offsets[r + 1]. The
          // texts "ab" and "" give 0, 2, 2, so an empty text is two equal offsets.
          column->Offsets.push_back(0);
          for (std::size_t row = 0; row < rows; ++row) {
            column->Bytes += RandomText(random);
            column->Offsets.push_back(static_cast<int32_t>(column->Bytes.size()));
          }
          FColumns.AddText(name, column->Offsets.data(), column->Bytes.data(), validity);
          break;
        default:
          if (random.OneIn(2)) {
            for (std::size_t row = 0; row < rows; ++row)
              column->Currencies.push_back(static_cast<int64_t>(random.Below(2000001)) - 1000000);
            FColumns.AddCurrency(name, column->Currencies.data(), validity);
          } else {
            // Variants carry Null and Unassigned themselves, so this kind is added without the
            // validity bits.
            for (std::size_t row = 0; row < rows; ++row) column->Variants.push_back(RandomVariant(random));
            FColumns.AddVariant(name, column->Variants.data());
          }
          break;
      }
      FStorage.push_back(std::move(column));
    }
  }
  const TColumns& Columns() const { return FColumns; }

private:
  // Backing arrays of one column. Only those of the kind drawn are filled, with Validity beside
  // them when the column was given Null rows.
  struct TStorage {
    std::vector<double> Doubles;
    std::vector<int32_t> Ints;
    std::vector<int64_t> Currencies;
    std::vector<uint8_t> Bools;
    std::vector<int32_t> Offsets;
    std::string Bytes;
    std::vector<Variant> Variants;
    std::vector<uint8_t> Validity;
  };
  TColumns FColumns;
  // Held by pointer so that a TStorage stays where it is while this vector grows. Moving one could
  // change the address of Bytes, as a short string may keep its characters inside the object.
  std::vector<std::unique_ptr<TStorage>> FStorage;
};

// The same kind and the same payload: Doubles by their bits.
inline bool Same(const Variant& A, const Variant& B) {
  // No conversion between kinds: Integer 2 and Double 2.0 differ, though they print alike.
  if (A.Kind() != B.Kind()) return false;
  if (A.IsText()) return A.StrValue() == B.StrValue();
  switch (A.Kind()) {
    case varDouble: {
      const double a = A.DoubleValue(), b = B.DoubleValue();
      // Comparing bits tells 0.0 from -0.0 and lets a NaN match an identical NaN, both of which ==
      // would get the other way round.
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case varInteger: return A.IntValue() == B.IntValue();
    case varBoolean: return A.BoolValue() == B.BoolValue();
    case varCurrency: return A.CurrencyValue() == B.CurrencyValue();
    case varEmpty: case varNull: return true;
    default: return VarToStr(A) == VarToStr(B);
  }
}

inline std::string Show(const Variant& AValue) {
  std::string text = "kind " + std::to_string(VarType(AValue));
  // A value that cannot be turned into text is shown by its kind alone, so that reporting a
  // difference does not itself raise.
  try {
    text += " '" + VarToStr(AValue) + "'";
  } catch (const Exception&) {
  }
  return text;
}

// What Evaluate gives for each row with a handler assigning each variable
// its cell: the value, or the message it raised.
struct TOutcome {
  // Left as constructed when Raised is set.
  Variant Value;
  bool Raised = false;
  std::string Message;
};

// With ANanIsNull the handler answers Null for a NaN of a Double column.
inline std::vector<TOutcome> Reference(TZEvaluator& AEvaluator, const TColumns& AColumns, bool ANanIsNull = false) {
  std::vector<TOutcome> outcomes(static_cast<std::size_t>(AColumns.GetRows()));
  // Shared with the handler, which captures it by reference: advancing the loop below is what
  // moves the handler on to the next row's cells.
  int64_t row = 0;
  AEvaluator.SetOnGetParam([&AColumns, &row, ANanIsNull](const std::string& AName, Variant& AValue) {
    // The result of Find is used unchecked, so AColumns must have a column for each variable the
    // expression asks for. A table built from GetVariableNames meets this.
    const TColumns::TColumn* column = AColumns.Find(AName);
    column->Read(row, AValue);
    if (ANanIsNull && column->Kind == ckDouble && VarType(AValue) == varDouble && std::isnan(AValue.DoubleValue()))
      AValue = Null;
  });
  for (; row < AColumns.GetRows(); ++row) {
    TOutcome& outcome = outcomes[static_cast<std::size_t>(row)];
    try {
      AEvaluator.Evaluate();
      outcome.Value = AEvaluator.GetResult().GetValue();
    } catch (const Exception& e) {
      // A raising row is recorded and the loop goes on, so each row gets its own outcome.
      outcome.Raised = true;
      outcome.Message = e.Message();
    }
  }
  // The handler refers to the local row and to AColumns, so it must not outlive this call. A
  // handler the caller had set before is gone afterwards.
  AEvaluator.SetOnGetParam(nullptr);
  return outcomes;
}

// A random selection of about one row in ARate, as TBatchOptions::Rows takes it.
inline std::vector<uint8_t> RandomSelection(int64_t ARows, uint64_t ASeed, uint64_t ARate = 3) {
  TRandom random(ASeed);
  // Starts with no row selected, and bits past the last row stay 0. An ARate of 1 selects all
  // rows.
  std::vector<uint8_t> bits(static_cast<std::size_t>((ARows + 7) / 8), 0);
  for (int64_t row = 0; row < ARows; ++row)
    if (random.OneIn(ARate)) bits[static_cast<std::size_t>(row / 8)] |= static_cast<uint8_t>(1u << (row % 8));
  return bits;
}

// Whether the typed arrays hold row ARow's value AValue as GetValue gave it.
inline bool Holds(const TBatchResult& AResult, int64_t ARow, const Variant& AValue) {
  const auto row = static_cast<std::size_t>(ARow);
  const bool value = !VarIsNull(AValue) && !VarIsEmpty(AValue);
  // Null and Empty both count as no value here; telling them apart is left to the comparison with
  // the reference in Differences.
  if (AResult.HasValue(ARow) != value) return false;
  // A variant result has no typed array to compare with, so agreement on having a value is enough.
  if (!value || AResult.GetKind() == ckVariant) return true;
  if (ColumnKindOf(AValue) != AResult.GetKind()) return false;
  switch (AResult.GetKind()) {
    // Goes through Same so that the sign of zero and NaN bits count.
    case ckDouble: return Same(VarFromReal(AResult.GetDoubles()[row]), AValue);
    case ckInteger: return AResult.GetIntegers()[row] == AValue.IntValue();
    case ckCurrency: return AResult.GetCurrencies()[row] == AValue.CurrencyValue().Scaled;
    // The array must hold exactly 1 or 0; another nonzero byte is a mismatch here, although input
    // columns may use 2 for TRUE.
    case ckBoolean: return AResult.GetBooleans()[row] == (AValue.BoolValue() ? 1 : 0);
    default: {
      const int64_t* offsets = AResult.GetTextOffsets();
      return std::string_view(AResult.GetTextBytes() + offsets[row], static_cast<std::size_t>(offsets[row + 1] - offsets[row])) ==
             AValue.StrValue();
    }
  }
}

// The rows where AResult differs from AReference, at most AMost of them;
// with ASelection, a row it leaves out must hold nothing and raise nothing.
inline std::vector<std::string> Differences(const std::vector<TOutcome>& AReference, const TBatchResult& AResult,
                                            std::size_t AMost = 5, const uint8_t* ASelection = nullptr) {
  std::vector<std::string> found;
  const auto report = [&](int64_t ARow, const std::string& AWhat) {
    if (found.size() < AMost) found.push_back("row " + std::to_string(ARow) + ": " + AWhat);
  };
  // Checked first, because the loop below indexes AReference by the result's rows. This entry is
  // added whatever AMost is.
  if (static_cast<std::size_t>(AResult.GetRows()) != AReference.size()) {
    found.push_back("rows " + std::to_string(AResult.GetRows()));
    return found;
  }
  std::map<int64_t, std::string> errors;
  // Starts at -1 so that an error on row 0 passes. Rows must rise strictly, so a second error for
  // the same row is reported too.
  int64_t previous = -1;
  for (const TRowError& error : AResult.GetErrors()) {
    if (error.Row <= previous) report(error.Row, "errors out of order");
    previous = error.Row;
    // For a repeated row the last message is the one compared below.
    errors[error.Row] = error.Message;
  }
  for (int64_t row = 0; row < AResult.GetRows(); ++row) {
    const TOutcome& want = AReference[static_cast<std::size_t>(row)];
    const Variant got = AResult.GetValue(row);
    const auto error = errors.find(row);
    // Runs for left-out and raising rows as well, so a validity bit that disagrees with GetValue
    // is found there too. One row can therefore give two reports.
    if (!Holds(AResult, row, got)) report(row, "the typed arrays do not hold " + Show(got));
    // Shifts bind tighter than &, so this takes the row's byte, shifts its bit down and masks it:
    // row 10 reads bit 2 of byte 1. The reference outcome of a left-out row is not looked at.
    if (ASelection && !(ASelection[row >> 3] >> (row & 7) & 1)) {
      if (error != errors.end()) report(row, "left out, yet raised '" + error->second + "'");
      else if (!VarIsEmpty(got)) report(row, "left out, yet holds " + Show(got));
    } else if (!want.Raised) {
      // An error is tested before the value, so a row that wrongly raised is reported with its
      // message and not as a wrong value.
      if (error != errors.end()) report(row, "raised '" + error->second + "', Evaluate gave " + Show(want.Value));
      else if (!Same(got, want.Value)) report(row, "gave " + Show(got) + ", Evaluate " + Show(want.Value));
    } else if (error == errors.end()) {
      report(row, "gave " + Show(got) + ", Evaluate raised '" + want.Message + "'");
    } else if (error->second != want.Message) {
      report(row, "raised '" + error->second + "', Evaluate '" + want.Message + "'");
    } else if (!VarIsEmpty(got)) {
      // A raising row must read as Empty; Null is reported as well, since it is a result an
      // expression can give.
      report(row, "raised, yet holds " + Show(got));
    }
  }
  // An empty list means the two agree, provided AMost is not 0.
  return found;
}

}  // namespace Ev::BatchCheck
