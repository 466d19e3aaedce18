/*
 * Converts single Python values to tarvex variants and back, and moves text between Python strings
 * and raw bytes. A value going in passes through ToVariant to Convert, which tries the kinds in a
 * fixed order and hands ints, decimals and text to their own helpers. Errors raised on the way get
 * the variable or column name, and the row, attached. The Decimal type, its rounding mode and
 * pandas' NA are looked up once and then kept in function-local statics.
 */
#include "values.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace TarvexPy {

namespace {

py::handle DecimalType() {
  static const py::handle type = Keep(py::module_::import("decimal").attr("Decimal"));
  return type;
}

// pandas' NA once pandas has been imported by someone; nothing before.
py::handle PandasNA() {
  // An empty handle is looked up again on each call, so pandas imported later is still noticed.
  // Reading the module dictionary never imports it.
  static py::handle na;
  if (!na) {
    PyObject* pandas = PyDict_GetItemString(PyImport_GetModuleDict(), "pandas");
    if (pandas && PyObject_HasAttrString(pandas, "NA")) na = Keep(py::reinterpret_borrow<py::module_>(pandas).attr("NA"));
  }
  return na;
}

bool TypeNameStarts(py::handle AValue, const char* APrefix) {
  return std::strncmp(Py_TYPE(AValue.ptr())->tp_name, APrefix, std::strlen(APrefix)) == 0;
}

Ev::Variant FromInt(py::handle AValue) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(AValue.ptr(), &overflow);
  // -1 is also an ordinary result, so only a pending Python error tells failure apart.
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  // An int beyond 64 bits comes back as -1 with overflow set, so the flag must be tested as well
  // as the range. 2147483648 fails here and becomes the Double 2147483648.0; above 2^53 such a
  // Double may be rounded.
  if (!overflow && value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    return Ev::VarFromInt(static_cast<int32_t>(value));
  const double real = PyLong_AsDouble(AValue.ptr());  // OverflowError beyond a double
  if (real == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return Ev::VarFromReal(real);
}

// Rounded half to even to four decimals, as tarvex rounds to Currency; NaN
// and Infinity are outside it, and so is all of 1E16 and more, told by its
// exponent before scaling could overflow the context or build a huge int.
Ev::Variant FromDecimal(py::handle AValue) {
  static const py::handle halfEven = Keep(py::module_::import("decimal").attr("ROUND_HALF_EVEN"));
  int overflow = !AValue.attr("is_finite")().cast<bool>() || AValue.attr("adjusted")().cast<long long>() > 15;
  long long value = 0;
  if (!overflow) {
    // 1234.56785 scales to 12345678.5 and rounds to the even 12345678, which stands for 1234.5678.
    const py::object scaled = AValue.attr("scaleb")(4).attr("to_integral_value")(py::arg("rounding") = halfEven);
    // Catches what the exponent test lets through: 1E15 scales to 1E19, which is more than 64 bits
    // hold.
    value = PyLong_AsLongLongAndOverflow(py::int_(scaled).ptr(), &overflow);
  }
  if (overflow) throw py::value_error("Decimal " + py::str(AValue).cast<std::string>() + " is outside the Currency range");
  return Ev::VarFromCurr(Ev::Currency::FromScaled(value));
}

}  // namespace

py::handle Keep(py::object AObject) { return AObject.release(); }

bool AppendText(py::handle AText, std::string& AOut) {
  PyObject* object = AText.ptr();
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(object, &size)) {
      AOut.append(data, static_cast<std::size_t>(size));
      return true;
    }
    // The failed call leaves a Python error pending, which must go before the next call. U+DCE9
    // then gives the byte E9; a surrogate outside U+DC80 to U+DCFF still raises.
    PyErr_Clear();  // lone surrogates: the bytes they stand for
    const py::bytes encoded = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape"));
    if (!encoded) throw py::error_already_set();
    AOut.append(PyBytes_AS_STRING(encoded.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    return true;
  }
  if (PyBytes_Check(object)) {
    AOut.append(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    return true;
  }
  return false;
}

std::string TextOf(py::handle AText) {
  std::string text;
  if (!AppendText(AText, text))
    throw py::type_error(std::string("expected str or bytes, not ") + Py_TYPE(AText.ptr())->tp_name);
  return text;
}

py::str TextToPy(std::string_view AText) {
  PyObject* text = PyUnicode_DecodeUTF8(AText.data(), static_cast<Py_ssize_t>(AText.size()), "surrogateescape");
  if (!text) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

bool IsMissing(py::handle AValue) {
  PyObject* object = AValue.ptr();
  if (object == Py_None) return true;
  // NumPy's float64 derives from Python's float, so it is answered here.
  if (PyFloat_Check(object)) return std::isnan(PyFloat_AS_DOUBLE(object));
  if (TypeNameStarts(AValue, "numpy.float")) return std::isnan(AValue.cast<double>());  // float32 and float16
  const py::handle na = PandasNA();
  return na && object == na.ptr();
}

namespace {

// A negative ARow means there is no row to name: "column price, row 3" against "variable price".
std::string Place(const char* AWhat, const std::string& AName, int64_t ARow) {
  return std::string(AWhat) + " " + AName + (ARow < 0 ? "" : ", row " + std::to_string(ARow));
}

Ev::Variant FromDouble(double AValue) { return std::isnan(AValue) ? Ev::Variant::MakeNull() : Ev::VarFromReal(AValue); }

Ev::Variant Convert(py::handle AValue, const char* AWhat, const std::string& AName, int64_t ARow) {
  PyObject* object = AValue.ptr();
  // The common kinds first, by exact type.
  // NaN is pandas' and NumPy's missing value, as in a column
  if (PyFloat_CheckExact(object)) return FromDouble(PyFloat_AS_DOUBLE(object));
  // Python's bool is a subclass of int, so this must come before the PyLong_Check below, or True
  // would become the Integer 1.
  if (object == Py_True || object == Py_False) return Ev::VarFromBool(object == Py_True);
  if (PyLong_CheckExact(object)) return FromInt(AValue);
  if (object == Py_None) return Ev::Variant::MakeNull();
  if (PyUnicode_Check(object) || PyBytes_Check(object)) return Ev::VarFromLStr(TextOf(AValue));
  if (PyFloat_Check(object)) return FromDouble(PyFloat_AS_DOUBLE(object));
  if (PyLong_Check(object)) return FromInt(AValue);
  if (PyObject_IsInstance(object, DecimalType().ptr()) == 1) return FromDecimal(AValue);
  if (TypeNameStarts(AValue, "numpy.bool")) return Ev::VarFromBool(PyObject_IsTrue(object) == 1);
  if (TypeNameStarts(AValue, "numpy.")) {
    // NumPy's integers are no Python ints but offer __index__, which gives an int for FromInt to
    // range-check.
    if (PyIndex_Check(object)) return FromInt(py::reinterpret_steal<py::object>(PyNumber_Index(object)));
    if (TypeNameStarts(AValue, "numpy.float")) return FromDouble(AValue.cast<double>());
  }
  const py::handle na = PandasNA();
  if (na && object == na.ptr()) return Ev::Variant::MakeNull();
  throw py::type_error(std::string("tarvex takes no value of type ") + Py_TYPE(object)->tp_name + " (" +
                       Place(AWhat, AName, ARow) + ")");
}

}  // namespace

// Call it only from inside a catch block, since the bare throw passes on the exception being
// handled. Subclasses collapse: a UnicodeEncodeError comes out as a plain ValueError.
void RaiseNamed(py::error_already_set& AError, const char* AWhat, const std::string& AName, int64_t ARow) {
  if (!AError.matches(PyExc_ValueError) && !AError.matches(PyExc_ArithmeticError)) throw;
  PyObject* type = AError.matches(PyExc_OverflowError) ? PyExc_OverflowError : PyExc_ValueError;
  const std::string message = py::str(AError.value()).cast<std::string>() + " (" + Place(AWhat, AName, ARow) + ")";
  // Makes the original error current again, so that raise_from can chain it as the cause of the
  // new one.
  AError.restore();
  py::raise_from(type, message.c_str());
  throw py::error_already_set();
}

Ev::Variant ToVariant(py::handle AValue, const char* AWhat, const std::string& AName, int64_t ARow) {
  try {
    return Convert(AValue, AWhat, AName, ARow);
  } catch (py::error_already_set& e) {
    RaiseNamed(e, AWhat, AName, ARow);
  } catch (const py::value_error& e) {
    throw py::value_error(std::string(e.what()) + " (" + Place(AWhat, AName, ARow) + ")");
  }
}

py::object FromVariant(const Ev::Variant& AValue) {
  switch (Ev::VarType(AValue)) {
    case Ev::varBoolean: return py::bool_(AValue.BoolValue());
    case Ev::varDouble: return py::float_(AValue.DoubleValue());
    case Ev::varInteger: return py::int_(AValue.IntValue());
    case Ev::varString:
    case Ev::varOleStr: return TextToPy(AValue.StrValue());
    // Scaled counts ten-thousandths: 15000 gives Decimal("1.5000"), with its four decimals kept.
    case Ev::varCurrency: return DecimalType()(AValue.CurrencyValue().Scaled).attr("scaleb")(-4);
    case Ev::varSmallint: return py::int_(AValue.SmallintValue());
    case Ev::varByte: return py::int_(AValue.ByteValue());
    case Ev::varSingle: return py::float_(AValue.SingleValue());
    default: return py::none();  // Empty, Null
  }
}

}  // namespace TarvexPy
