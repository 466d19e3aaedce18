// Python values and tarvex variants, both ways.
//
// float is Double, int Integer (outside 32 bits a Double), bool Boolean,
// None Null, str a String of its UTF-8 bytes (surrogateescape, so that a text
// read back from tarvex goes in again unchanged), bytes a String of those
// bytes, decimal.Decimal Currency. NumPy's scalars count as their Python
// kinds and pandas' NA as None.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pybind11/pybind11.h>
#include <tarvex/tarvex.h>

namespace TarvexPy {

namespace py = pybind11;

// Raises TypeError naming AWhat and AName (the variable or column) and ARow
// (of a column) for a value of any other type, and ValueError or
// OverflowError naming them for one out of tarvex's range.
Ev::Variant ToVariant(py::handle AValue, const char* AWhat, const std::string& AName, int64_t ARow = -1);
// The Python error being handled, a ValueError or an ArithmeticError (a text
// that is no UTF-8, a number too large), raised again naming where the value
// came from; any other passes unchanged.
[[noreturn]] void RaiseNamed(py::error_already_set& AError, const char* AWhat, const std::string& AName,
                             int64_t ARow = -1);
// Empty and Null give None.
py::object FromVariant(const Ev::Variant& AValue);

// The bytes of a str (UTF-8, surrogateescape) or of bytes; TypeError otherwise.
std::string TextOf(py::handle AText);
// Appends the bytes of a str or bytes to AOut; false for any other type.
bool AppendText(py::handle AText, std::string& AOut);
py::str TextToPy(std::string_view AText);

// Held for the life of the process and never released: a static py::object
// would be released after the interpreter has gone.
py::handle Keep(py::object AObject);

// None, a NaN of Python's or NumPy's floats, or pandas' NA: a Null cell of a column.
bool IsMissing(py::handle AValue);

}  // namespace TarvexPy
