"""tarvex: expressions written as text, evaluated over values and columns.

    >>> e = tarvex.Expression("(@a * 2 + @b) > 10")
    >>> e.evaluate(a=6, b=1)
    True

``tarvex.dask`` (imported on first use) runs expressions over Dask frames.
"""
import numbers
import sys

import numpy

from ._errors import Error, EvaluationError, ParseError
from ._tarvex import Expression as _Expression

__all__ = ["Expression", "Error", "ParseError", "EvaluationError"]


class Expression(_Expression):
    """One parsed expression: ``Expression(text, strict=True, precedence="two-level")``.

    ``precedence="two-level"`` is the language's own grammar (``+`` and ``-``
    bind loosest, every other operator alike, left to right);
    ``"standard"`` binds as SQL does. ``strict=True`` refuses, as ParseError,
    text the grammar did not use, what ``Check()`` finds before any value
    (position 0), and a two-level text that the standard precedence reads
    otherwise (position 0); ``strict=False`` takes the component's rule.
    ``brackets`` is the tree as text with every operand that is an operator
    in brackets.

    An Expression pickles as its saved tree, which does not record the
    precedence: the copy evaluates and brackets the same, and its
    ``precedence`` is "two-level"."""

    __slots__ = ()

    @classmethod
    def load(cls, data):
        """The expression of a saved tree (bytes from ``save()``); no parse."""
        expression = cls("")
        expression._load(data)
        return expression

    def __reduce__(self):
        if self._has_tree():
            return _loaded, (self.save(),)
        # No tree: the empty text, only comments, or (strict=False) text the
        # grammar did not use, which strict=True would refuse on loading.
        return Expression, (self.text, False, self.precedence)

    def __repr__(self):
        return f"tarvex.Expression({self.text!r})"

    def evaluate_columns(self, frame, threads=1, errors="raise"):
        """The value of every row of ``frame`` (a pandas DataFrame, or a mapping
        of names to NumPy arrays or lists): a NumPy array, or a pandas Series on
        the frame's index. ``errors="null"`` gives Null for a row that raises;
        ``"raise"`` raises EvaluationError for the first. ``threads=0``: all cores."""
        values = self._batch(frame, threads, errors, False)
        pandas = _pandas_of(frame)
        return values if pandas is None else pandas.Series(values, index=frame.index)

    def filter(self, frame, threads=1, errors="raise"):
        """The rows of ``frame`` whose value is TRUE: a DataFrame for a DataFrame,
        otherwise a dict of NumPy arrays. FALSE and NULL drop a row; any other
        value is that row's error, as a row that raises: ``errors="raise"``
        raises EvaluationError for the first, ``"skip"`` (or ``"null"``) drops it."""
        rows = numpy.flatnonzero(self._batch(frame, threads, errors, True))
        if _pandas_of(frame) is not None:
            return frame.iloc[rows]
        return {name: (values if isinstance(values, numpy.ndarray) else _array(values))[rows]
                for name, values in frame.items()}

    def _batch(self, frame, threads, errors, selected):
        if errors not in ("raise", "null") and not (selected and errors == "skip"):
            choices = "'raise', 'null' or 'skip'" if selected else "'raise' or 'null'"
            raise ValueError(f"errors must be {choices}, not {errors!r}")
        if not isinstance(threads, numbers.Integral):
            raise TypeError(f"threads must be an int, not {type(threads).__name__}")
        threads = min(int(threads), 2**31 - 1)  # beyond an int: no fewer threads than that asks
        rows, columns = _columns(frame, self.variables)
        return self._run(columns, rows, threads, errors == "raise", selected)


def _loaded(data):
    return Expression.load(data)


def _pandas_of(frame):
    pandas = sys.modules.get("pandas")
    return pandas if pandas is not None and isinstance(frame, pandas.DataFrame) else None


def _columns(frame, names):
    """The row count, and (name, values, nulls) for each of names that the
    frame has; the engine names a missing one itself."""
    pandas = _pandas_of(frame)
    if pandas is not None:
        columns = []
        for name in names:
            if name in frame.columns:
                column = frame[name]
                if isinstance(column, pandas.DataFrame):
                    raise ValueError(f"column {name!r} appears more than once")
                columns.append((name, *_series_arrays(column, pandas)))
        return len(frame.index), columns

    if not (hasattr(frame, "keys") and hasattr(frame, "items")) or type(frame).__module__.startswith("pandas"):
        # a Series has keys and items too: those of its rows
        raise TypeError("frame must be a pandas DataFrame or a mapping of names to arrays or lists, "
                        f"not {type(frame).__name__}")
    lengths = set()
    for name, values in frame.items():
        try:
            if isinstance(values, (str, bytes)):  # a text has a length, of its characters
                raise TypeError
            lengths.add(len(values))
        except TypeError:
            raise TypeError(f"column {name!r} is one value, not an array or a list: {type(values).__name__}") from None
    if len(lengths) > 1:
        raise ValueError("the columns differ in length")
    rows = lengths.pop() if lengths else 0
    columns = []
    for name in names:
        if name in frame:
            values = frame[name]
            if pandas is None and type(values).__module__.startswith("pandas"):
                pandas = sys.modules["pandas"]
            if pandas is not None and isinstance(values, pandas.Series):
                columns.append((name, *_series_arrays(values, pandas)))
            elif isinstance(values, numpy.ma.MaskedArray):  # asarray would keep the values it masks
                columns.append((name, numpy.ma.getdata(values), numpy.ma.getmaskarray(values)))
            else:
                columns.append((name, _array(values), None))
    return rows, columns


def _array(values):
    """A mapping's column as an array. A list becomes NumPy's own array only
    where that keeps every value and its kind: NumPy makes [1, "a"] two texts,
    [True, 2] two numbers and drops the NULs that end a str."""
    if isinstance(values, numpy.ndarray) or hasattr(values, "__array__"):
        return numpy.asarray(values)
    kinds = {type(value) for value in values}
    if kinds == {float} or kinds == {bool}:
        return numpy.asarray(values)
    if kinds == {int}:
        array = numpy.asarray(values)
        if array.dtype.kind in "iu":
            return array
    array = numpy.empty(len(values), dtype=object)  # filled cell by cell: a cell may be a list itself
    array[:] = values if isinstance(values, list) else list(values)
    return array


def _series_arrays(series, pandas):
    """A Series as NumPy values and a Null mask (or None): in place for NumPy
    dtypes, through a mask for pandas' nullable ones."""
    dtype = series.dtype
    if isinstance(dtype, numpy.dtype):
        return series.to_numpy(), None
    types = pandas.api.types
    if types.is_bool_dtype(dtype):
        return series.to_numpy(dtype=bool, na_value=False), series.isna().to_numpy()
    # a nullable integer names its NumPy dtype; a sparse one, its subtype
    integers = getattr(dtype, "numpy_dtype", None) or getattr(dtype, "subtype", None)
    if types.is_integer_dtype(dtype) and integers is not None:
        return series.to_numpy(dtype=integers, na_value=0), series.isna().to_numpy()
    if types.is_float_dtype(dtype):
        return series.to_numpy(dtype="float64", na_value=numpy.nan), None
    return series.to_numpy(dtype=object), None


def __getattr__(name):
    if name == "dask":  # Dask is slow to import and not always wanted
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'tarvex' has no attribute {name!r}")
