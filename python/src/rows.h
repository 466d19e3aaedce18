// The kept rows of a frame's arrays, gathered at once into one buffer.
//
// A filter's result is made and dropped again and again (a Dask task keeps
// its partition's rows only to count or reduce them), and a fresh array of a
// few MB costs more in page faults than the copy into it, above all where
// malloc gives large blocks back at once (Dask's workers set
// MALLOC_TRIM_THRESHOLD_). So the arrays gathered by one call share one
// buffer, and a buffer whose last array is gone is kept for the next call
// (at most two, 64 MiB in all), for a call that needs at least a quarter
// of it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace TarvexPy {

namespace py = pybind11;

// AMask: one bool a row. ASources: arrays with one cell a row along their
// last axis (1-D, or 2-D as a pandas block holds its columns) of a plain
// NumPy kind (bool, integers, floats, complex, object), or (start, step)
// for the labels of a range. The result: for each source, a C-ordered array
// of the rows where AMask is true (int64 for a range), over the one buffer.
py::list TakeRows(const py::array& AMask, const py::list& ASources);

}  // namespace TarvexPy
