// Columns handed over from Python, and the values computed over them.
//
// NumPy arrays whose layout is tarvex's (float64, int32, bool) are read in
// place; other integers are narrowed once, texts gathered once into offsets
// and bytes, and a Null mask turned into the validity bitmap; a NaN Double is Null
// in the engine itself.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <tarvex/tarvex.h>

namespace TarvexPy {

namespace py = pybind11;

class TFrame {
public:
  explicit TFrame(int64_t ARows) : FColumns(ARows) {}
  // AValues: a one-dimensional array of the frame's row count; ANulls: None,
  // or an array of bools that is true where the row is Null.
  void Add(const std::string& AName, py::array AValues, py::handle ANulls);
  const Ev::TColumns& GetColumns() const { return FColumns; }

private:
  void AddObjects(const std::string& AName, const py::array& AValues, std::vector<uint8_t>* AValidity);
  template <typename TInt>
  void AddIntegers(const std::string& AName, const TInt* AValues, const uint8_t* AValidity);
  std::vector<uint8_t>* Bitmap();

  Ev::TColumns FColumns;
  // What the columns point into; deques, so that adding never moves a buffer.
  std::vector<py::object> FArrays;
  std::deque<std::vector<uint8_t>> FBitmaps;
  std::deque<std::vector<int32_t>> FIntegers;
  std::deque<std::string> FBytes;
  std::deque<std::vector<Ev::Variant>> FVariants;
};

// Read from the typed result: bool when every value is a Boolean, int32
// when every value is an Integer and none is Null, float64 when every value
// is a number or Null (Null as NaN, at least one number), object otherwise
// (Null and Empty as None). Typed values are handed over, not copied: the
// result is then left empty.
py::array ValuesToArray(Ev::TBatchResult& AResult);
// True where the value is TRUE.
py::array_t<bool> SelectedMask(Ev::TBatchResult& AResult);

}  // namespace TarvexPy
