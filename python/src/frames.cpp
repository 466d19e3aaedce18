/*
 * Carries columns from NumPy arrays into the engine's batch columns, and the engine's batch
 * results back into arrays. On the way in, an array is brought to a contiguous, aligned, native
 * layout, and its dtype kind then picks how its cells are read: in place where the layout allows
 * it, else through a converted copy. The columns get raw pointers, so the arrays and buffers
 * behind them are kept in the frame's own members and must stay unmoved while the columns are
 * read. On the way out, a typed result gives up its memory without a copy where its Nulls permit;
 * otherwise a new array is filled row by row.
 */
#include "frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "values.h"

namespace TarvexPy {

namespace {

// A set bit means the row has a value. No bitmap at all means that no row is Null, so columns
// without Nulls need not build one.
bool IsValid(const uint8_t* AValidity, int64_t ARow) { return !AValidity || Ev::BitAt(AValidity, ARow); }

}  // namespace

// Starts with every bit set, so callers only clear the bits of Null rows. It is called at the
// first Null found, which leaves a column without Nulls with a null pointer instead of a bitmap.
std::vector<uint8_t>* TFrame::Bitmap() {
  return &FBitmaps.emplace_back(Ev::BitmapBytes(FColumns.GetRows()), uint8_t{0xFF});
}

// The order matters: shape check, conversions, then storing the array, and only then taking
// pointers from it. A pointer taken before a conversion would belong to an array that is about to
// be replaced.
void TFrame::Add(const std::string& AName, py::array AValues, py::handle ANulls) {
  const int64_t rows = FColumns.GetRows();
  // The loops below index cells up to the frame's row count with no bounds check of their own, so
  // a shorter array has to be refused here.
  if (AValues.ndim() != 1 || AValues.shape(0) != rows)
    throw py::value_error("column " + AName + " is not a column of " + std::to_string(rows) + " rows");
  char kind = AValues.dtype().kind();
  if (kind == 'U' || kind == 'S') {  // NumPy's fixed-width texts: gathered as str objects
    AValues = AValues.attr("astype")("O");
    kind = 'O';
  }
  if (!AValues.dtype().attr("isnative").cast<bool>())  // '>f8' and such: in this machine's order, or they read as other numbers
    AValues = AValues.attr("astype")(AValues.dtype().attr("newbyteorder")("="));
  // aligned too: one made by frombuffer at an odd offset is read as doubles in place
  AValues = py::array::ensure(AValues, static_cast<int>(py::array::c_style) | py::detail::npy_api::NPY_ARRAY_ALIGNED_);
  if (!AValues) throw py::error_already_set();
  // The columns take raw pointers into this buffer, and this reference keeps it alive after the
  // caller drops the array.
  FArrays.push_back(AValues);

  std::vector<uint8_t>* validity = nullptr;
  if (!ANulls.is_none()) {
    // A mask of another dtype is cast to bool, so integers 0 and 1 work too. What cannot be
    // converted comes back empty and is refused together with a wrong shape.
    const auto nulls = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(ANulls);
    if (!nulls || nulls.ndim() != 1 || nulls.shape(0) != rows)
      throw py::value_error("the Null mask of column " + AName + " does not match its rows");
    const bool* null = nulls.data();
    for (int64_t row = 0; row < rows; ++row)
      if (null[row]) Ev::ClearBit((validity ? validity : (validity = Bitmap()))->data(), row);
  }
  // Asked for at each use, because validity stays null unless the mask held a Null.
  const auto bits = [&] { return validity ? validity->data() : nullptr; };

  const std::size_t size = static_cast<std::size_t>(AValues.itemsize());
  switch (kind) {
    case 'f': {
      // Other widths are widened into a new array: float32 has an item size of 4, not 8. That copy
      // needs its own place in FArrays, since the entry stored above only keeps the source alive.
      if (size != sizeof(double)) {
        AValues = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(AValues);
        FArrays.push_back(AValues);
      }
      // a NaN is Null: the engine reads it so (NanIsNull), with no pass here
      const double* values = static_cast<const double*>(AValues.data());
      FColumns.AddDouble(AName, values, bits());
      return;
    }
    // NumPy keeps a bool in one byte, so the cells are read in place as uint8_t.
    case 'b':
      FColumns.AddBoolean(AName, static_cast<const uint8_t*>(AValues.data()), bits());
      return;
    case 'i':
    case 'u': {
      const void* data = AValues.data();
      const bool sign = kind == 'i';
      switch (size) {
        case 1: return sign ? AddIntegers(AName, static_cast<const int8_t*>(data), bits())
                            : AddIntegers(AName, static_cast<const uint8_t*>(data), bits());
        case 2: return sign ? AddIntegers(AName, static_cast<const int16_t*>(data), bits())
                            : AddIntegers(AName, static_cast<const uint16_t*>(data), bits());
        case 4: return sign ? AddIntegers(AName, static_cast<const int32_t*>(data), bits())
                            : AddIntegers(AName, static_cast<const uint32_t*>(data), bits());
        case 8: return sign ? AddIntegers(AName, static_cast<const int64_t*>(data), bits())
                            : AddIntegers(AName, static_cast<const uint64_t*>(data), bits());
      }
      break;
    }
    case 'O': AddObjects(AName, AValues, validity); return;
  }
  // Reached by kinds without a case above, such as complex numbers and datetimes.
  throw py::type_error("tarvex takes no column of dtype " + py::str(AValues.dtype()).cast<std::string>() +
                       " (column " + AName + ")");
}

// In place when they are int32 already; narrowed once when every value fits
// 32 bits; otherwise each value as its own kind, Integer or Double.
template <typename TInt>
void TFrame::AddIntegers(const std::string& AName, const TInt* AValues, const uint8_t* AValidity) {
  const int64_t rows = FColumns.GetRows();
  if constexpr (std::is_same_v<TInt, int32_t>) {
    FColumns.AddInteger(AName, AValues, AValidity);
  } else {
    bool fits = true;
    // Stops at the first value outside the int32 range. Validity is not looked at, so a large
    // number under a Null row also sends the column down the slower path.
    for (int64_t row = 0; row < rows && fits; ++row) fits = std::in_range<int32_t>(AValues[row]);
    if (fits) {
      std::vector<int32_t>& narrow = FIntegers.emplace_back(AValues, AValues + rows);
      FColumns.AddInteger(AName, narrow.data(), AValidity);
      return;
    }
    std::vector<Ev::Variant>& cells = FVariants.emplace_back(static_cast<std::size_t>(rows));
    // Nulls are written into the cells themselves, so no bitmap is passed along. In a uint32
    // column 7 stays an Integer while 3000000000 becomes a Double. Beyond 2^53 a Double rounds:
    // 9007199254740993 is stored as 9007199254740992.
    for (int64_t row = 0; row < rows; ++row) {
      const TInt value = AValues[row];
      cells[row] = !IsValid(AValidity, row)               ? Ev::Variant::MakeNull()
                   : std::in_range<int32_t>(value)        ? Ev::VarFromInt(static_cast<int32_t>(value))
                                                          : Ev::VarFromReal(static_cast<double>(value));
    }
    FColumns.AddVariant(AName, cells.data());
  }
}

// Texts when every cell that is not missing is a str or bytes; otherwise
// every cell as its own value.
void TFrame::AddObjects(const std::string& AName, const py::array& AValues, std::vector<uint8_t>* AValidity) {
  const int64_t rows = FColumns.GetRows();
  PyObject* const* cells = static_cast<PyObject* const*>(AValues.data());
  // Row i owns the bytes from offsets[i] up to offsets[i + 1], hence one entry more than there are
  // rows. The cells "ab", None, "c" give the bytes "abc" and the offsets 0, 2, 2, 3; the missing
  // cell has an empty range and a cleared bit.
  std::vector<int32_t>& offsets = FIntegers.emplace_back(static_cast<std::size_t>(rows) + 1, 0);
  std::string& bytes = FBytes.emplace_back();

  // The common column, every cell an ASCII str or missing: measured first,
  // then copied once into bytes of its exact size.
  std::size_t total = 0;
  bool ascii = true;
  // A compact ASCII str stores one byte a character, so its length is also its byte count. Bits
  // cleared here for missing cells stay cleared for the later passes, even when this one gives up.
  for (int64_t row = 0; row < rows && ascii; ++row) {
    PyObject* cell = cells[row];
    if (!IsValid(AValidity ? AValidity->data() : nullptr, row)) continue;
    if (PyUnicode_CheckExact(cell) && PyUnicode_IS_COMPACT_ASCII(cell))
      total += static_cast<std::size_t>(PyUnicode_GET_LENGTH(cell));
    else if (IsMissing(cell)) Ev::ClearBit((AValidity ? AValidity : (AValidity = Bitmap()))->data(), row);
    else ascii = false;
  }
  // Offsets are int32, so the total must fit one. An ASCII column that is too large falls through
  // to the next pass, whose size check raises.
  if (ascii && total <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    bytes.resize(total);
    // Taken only after the measuring pass, which may have created the bitmap.
    const uint8_t* validity = AValidity ? AValidity->data() : nullptr;
    std::size_t at = 0;
    for (int64_t row = 0; row < rows; ++row) {
      // The measuring pass reached the last row, so each row still valid is known to be a compact
      // ASCII str and the unchecked macros may read it.
      if (IsValid(validity, row)) {
        const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(cells[row]));
        std::memcpy(bytes.data() + at, PyUnicode_DATA(cells[row]), length);
        at += length;
      }
      offsets[static_cast<std::size_t>(row) + 1] = static_cast<int32_t>(at);
    }
    FColumns.AddText(AName, offsets.data(), bytes.data(), validity);
    return;
  }

  // Starts again from row 0 with bytes still empty, overwriting the offsets. Eight bytes a row is
  // only a first reservation; the string grows as needed.
  bytes.reserve(static_cast<std::size_t>(rows) * 8);
  bool texts = true;
  for (int64_t row = 0; row < rows && texts; ++row) {
    PyObject* cell = cells[row];
    if (PyUnicode_CheckExact(cell) && PyUnicode_IS_COMPACT_ASCII(cell)) {  // most texts: their bytes as they are
      if (IsValid(AValidity ? AValidity->data() : nullptr, row))
        bytes.append(static_cast<const char*>(PyUnicode_DATA(cell)), static_cast<std::size_t>(PyUnicode_GET_LENGTH(cell)));
    } else if (IsValid(AValidity ? AValidity->data() : nullptr, row)) {
      if (IsMissing(cell)) Ev::ClearBit((AValidity ? AValidity : (AValidity = Bitmap()))->data(), row);
      else {
        try {
          // A false result ends the loop: the column is not all text, and what was gathered is
          // dropped below.
          texts = AppendText(cell, bytes);
        } catch (py::error_already_set& e) {
          RaiseNamed(e, "column", AName, row);
        }
      }
    }
    // Tested on each row before the size is narrowed to int32, so an offset cannot wrap.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      throw py::value_error("column " + AName + " holds more than 2 GiB of text");
    offsets[static_cast<std::size_t>(row) + 1] = static_cast<int32_t>(bytes.size());
  }
  if (texts) {
    FColumns.AddText(AName, offsets.data(), bytes.data(), AValidity ? AValidity->data() : nullptr);
    return;
  }
  // Swapping with empty temporaries gives the memory back, which clear() would not promise. The
  // empty buffers stay in their containers, unused by this column.
  std::string().swap(bytes);
  std::vector<int32_t>().swap(offsets);
  std::vector<Ev::Variant>& values = FVariants.emplace_back(static_cast<std::size_t>(rows));
  const uint8_t* validity = AValidity ? AValidity->data() : nullptr;
  // IsMissing is asked again because the text pass stopped early: missing cells after that point
  // still have their bit set.
  for (int64_t row = 0; row < rows; ++row)
    values[row] = !IsValid(validity, row) || IsMissing(cells[row]) ? Ev::Variant::MakeNull()
                                                                   : ToVariant(cells[row], "column", AName, row);
  FColumns.AddVariant(AName, values.data());
}

namespace {

// Whether every one of ARows rows has a value, and whether any has.
struct TCount {
  bool All, Any;
};
// Needs a real bitmap, unlike IsValid. Bits past the last row are masked so they cannot sway the
// answer: with 10 rows the second byte counts only its low 2 bits, the others being taken as 1 for
// all and as 0 for any.
TCount CountValues(const uint8_t* AValidity, int64_t ARows) {
  uint8_t all = 0xFF, any = 0;
  const int64_t whole = ARows >> 3;
  for (int64_t i = 0; i < whole; ++i) {  // vectorizes
    all &= AValidity[i];
    any |= AValidity[i];
  }
  if (ARows & 7) {
    const auto last = static_cast<uint8_t>(AValidity[whole] & ((1u << (ARows & 7)) - 1));
    all &= static_cast<uint8_t>(last | ~((1u << (ARows & 7)) - 1));
    any |= last;
  }
  return {all == 0xFF, any != 0};
}

// Integers as float64, Null as NaN.
py::array Floats(const int32_t* AValues, const uint8_t* AValidity, int64_t ARows) {
  py::array_t<double> out(ARows);
  double* data = out.mutable_data();
  for (int64_t row = 0; row < ARows; ++row)
    data[row] = IsValid(AValidity, row) ? AValues[row] : std::numeric_limits<double>::quiet_NaN();
  return out;
}

// The values of a typed result as an array that owns them, with no copy;
// the result is left empty.
template <typename TValue>
py::array_t<TValue> Adopt(Ev::TBatchResult& AResult) {
  // Read before TakeValues, which empties the result.
  const int64_t rows = AResult.GetRows();
  Ev::TTakenValues values = Ev::TBatchResultAccess::TakeValues(AResult);
  // The array's base is a capsule holding a heap copy of the shared owner, so the memory lives as
  // long as the array or a view of it. The unique_ptr covers a throw while the capsule is made;
  // release() then leaves the capsule as the sole deleter.
  auto owner = std::make_unique<std::shared_ptr<void>>(std::move(values.Owner));
  const py::capsule base(owner.get(), [](void* AOwner) { delete static_cast<std::shared_ptr<void>*>(AOwner); });
  owner.release();
  return py::array_t<TValue>(std::vector<py::ssize_t>{rows}, std::vector<py::ssize_t>{sizeof(TValue)},
                             static_cast<TValue*>(values.Data), base);
}

// The result of mixed kinds: float64 when every value is a number, else objects.
py::array VariantsToArray(const Ev::TBatchResult& AResult) {
  const int64_t rows = AResult.GetRows();
  // A result with Nulls alone has no number to justify float64 and becomes an object array.
  bool numbers = true, anyNumber = false;
  for (int64_t row = 0; row < rows && numbers; ++row) {
    switch (Ev::VarType(AResult.GetValue(row))) {
      case Ev::varDouble:
      case Ev::varInteger:
      case Ev::varSmallint:
      case Ev::varSingle:
      case Ev::varByte: anyNumber = true; break;
      case Ev::varNull:
      case Ev::varEmpty: break;
      default: numbers = false;
    }
  }
  if (numbers && anyNumber) {
    py::array_t<double> out(rows);
    double* data = out.mutable_data();
    for (int64_t row = 0; row < rows; ++row) {
      const Ev::Variant value = AResult.GetValue(row);
      // The kinds listed here must match those the first loop counts as numbers; one added only
      // there would come out as NaN.
      switch (Ev::VarType(value)) {
        case Ev::varDouble: data[row] = value.DoubleValue(); break;
        case Ev::varInteger: data[row] = value.IntValue(); break;
        case Ev::varSmallint: data[row] = value.SmallintValue(); break;
        case Ev::varSingle: data[row] = value.SingleValue(); break;
        case Ev::varByte: data[row] = value.ByteValue(); break;
        default: data[row] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    return out;
  }
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{rows});
  PyObject** data = static_cast<PyObject**>(out.mutable_data());
  // The slot takes over the released reference, and Py_XSETREF drops whatever the new array held
  // there, NULL included.
  for (int64_t row = 0; row < rows; ++row) Py_XSETREF(data[row], FromVariant(AResult.GetValue(row)).release().ptr());
  return out;
}

}  // namespace

py::array ValuesToArray(Ev::TBatchResult& AResult) {
  const int64_t rows = AResult.GetRows();
  // An empty result is a bool array whatever its kind, and the bitmap is not touched.
  if (rows == 0) return py::array_t<bool>(0);
  const uint8_t* validity = AResult.GetValidity();
  const TCount count = CountValues(validity, rows);
  switch (AResult.GetKind()) {
    case Ev::ckBoolean:
      if (count.All) return Adopt<bool>(AResult);
      // A bool array has no room for Null, so Booleans with any Null go on to VariantsToArray and
      // become objects.
      break;
    case Ev::ckInteger:
      if (count.All) return Adopt<int32_t>(AResult);
      if (count.Any) return Floats(AResult.GetIntegers(), validity, rows);
      break;
    case Ev::ckDouble:
      // With no value at all the result becomes objects, as for the other kinds, and not a column
      // of NaN.
      if (!count.Any) break;
      if (!count.All) {  // Null as NaN, in the result's own numbers
        double* values = AResult.Doubles();
        // Goes a bitmap byte at a time, passing over eight rows at once when none is Null. The min
        // bounds the last group: with 10 rows it covers rows 8 and 9.
        for (int64_t row = 0; row < rows; row += 8)
          if (validity[row >> 3] != 0xFF)
            for (int64_t i = row; i < std::min(rows, row + 8); ++i)
              if (!Ev::BitAt(validity, i)) values[i] = std::numeric_limits<double>::quiet_NaN();
      }
      return Adopt<double>(AResult);
    case Ev::ckText: {
      const int64_t* offsets = AResult.GetTextOffsets();
      const char* bytes = AResult.GetTextBytes();
      py::array out(py::dtype("O"), std::vector<py::ssize_t>{rows});
      PyObject** data = static_cast<PyObject**>(out.mutable_data());
      for (int64_t row = 0; row < rows; ++row) {
        py::object value = IsValid(validity, row)
                               ? py::object(TextToPy(std::string_view(bytes + offsets[row],
                                                                      static_cast<std::size_t>(offsets[row + 1] - offsets[row]))))
                               : py::none();
        Py_XSETREF(data[row], value.release().ptr());
      }
      return out;
    }
    default: break;
  }
  return VariantsToArray(AResult);
}

// A filter's view of a result: Null counts as not selected, so the mask is always plain bool.
py::array_t<bool> SelectedMask(Ev::TBatchResult& AResult) {
  const int64_t rows = AResult.GetRows();
  if (AResult.GetKind() == Ev::ckBoolean && rows > 0) {  // FALSE in place where there is no value
    uint8_t* values = AResult.Booleans();
    const uint8_t* validity = AResult.GetValidity();
    // The validity bit is 0 or 1, so the AND keeps a valid row's value and turns a Null row into
    // FALSE, whatever byte lay under it.
    for (int64_t row = 0; row < rows; ++row) values[row] &= Ev::BitAt(validity, row);
    return Adopt<bool>(AResult);
  }
  py::array_t<bool> out(rows);
  bool* data = out.mutable_data();
  for (int64_t row = 0; row < rows; ++row) {
    const Ev::Variant value = AResult.GetValue(row);
    // Other kinds are not converted to Boolean: their rows stay unselected, and BoolValue is read
    // only once the kind is known.
    data[row] = value.IsPlain(Ev::varBoolean) && value.BoolValue();
  }
  return out;
}

}  // namespace TarvexPy
