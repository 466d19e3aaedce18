"""Expressions over columns: pandas frames, mappings of NumPy arrays or lists."""
import decimal
import glob
import math
import os
import resource
import signal
import subprocess
import sys
import threading

import numpy
import pandas
import pytest

from frames import random_frame
from tarvex import EvaluationError, Expression

D = decimal.Decimal


EXPRESSIONS = [
    "(@a * 2 + @b) > 10",
    "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3",
    "UPPER(TRIM(@s)) LIKE 'AB%'",
    "(@a BETWEEN 1 AND 10) AND (@i32 IN (1, 2, 3, 5, 8))",
    "@s + 'x'",
    "@m",
    "@m + 1",
    "@big * 2 + @i32",
    "@flag OR (@a > 5)",
    "LENGTH(@ns) + @nint",
    "NOT @nbool",
    "@a / @i32",
    "@s - 1",
    "STR(@a, 8, 2) + @s",
]


def cell(value):
    """A cell as evaluate takes it: NaN and pandas' NA are Null."""
    return None if value is pandas.NA or (isinstance(value, float) and math.isnan(value)) else value


def evaluate_row(expression, row):
    try:
        return expression.evaluate(row)
    except EvaluationError:
        return None


def agrees(column_value, value, dtype):
    if value is None:
        return column_value is None or (isinstance(column_value, float) and math.isnan(column_value))
    if dtype == numpy.float64:
        return type(value) in (int, float) and column_value == value
    return type(column_value) is type(value) and column_value == value


@pytest.fixture(scope="module")
def frame():
    return random_frame(10000)


@pytest.fixture(scope="module")
def rows(frame):
    return [{name: cell(value) for name, value in zip(frame.columns, values)}
            for values in frame.itertuples(index=False)]


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("text", EXPRESSIONS)
def test_columns_agree_with_evaluate_row_by_row(frame, rows, text, threads):
    e = Expression(text)
    result = e.evaluate_columns(frame, threads=threads, errors="null")
    assert isinstance(result, pandas.Series) and result.index.equals(frame.index)
    values = result.to_numpy().tolist()
    mismatches = [(i, rows[i], values[i], evaluate_row(e, rows[i])) for i in range(len(rows))
                  if not agrees(values[i], evaluate_row(e, rows[i]), result.dtype)]
    assert not mismatches[:5]


def test_a_mapping_of_arrays_and_lists():
    frame = {
        "a": [1.5, None, 3],                           # a list: its values as they are
        "s": numpy.array(["ab", "cd", "é"]),           # NumPy's own texts
        "b": numpy.array([b"x", b"\xff", b""], dtype="S1"),
        "n": pandas.Series([1, None, 3], dtype="Int64"),
    }
    result = Expression("@s + @b").evaluate_columns(frame)
    assert isinstance(result, numpy.ndarray) and result.tolist() == ["abx", "cd\udcff", "é"]
    assert Expression("@a + @n").evaluate_columns(frame).tolist()[::2] == [2.5, 6.0]
    assert math.isnan(Expression("@a + @n").evaluate_columns(frame)[1])


@pytest.mark.parametrize("text, frame, dtype, expected", [
    ("@a > 1", {"a": [1.0, 2.0]}, numpy.bool_, [False, True]),
    ("@a * 2", {"a": [1.0, 2.5]}, numpy.float64, [2.0, 5.0]),
    ("@i + 1", {"i": numpy.array([1, 2], dtype=numpy.int32)}, numpy.float64, [2.0, 3.0]),
    ("@b", {"b": [None, True]}, object, [None, True]),
    ("@v", {"v": numpy.array([2**40, -1], dtype=numpy.int64)}, numpy.float64, [2.0**40, -1.0]),
    ("@v", {"v": numpy.array([2**64 - 1], dtype=numpy.uint64)}, numpy.float64, [2.0**64]),
    ("@v * 2", {"v": numpy.array([-128], dtype=numpy.int8)}, numpy.float64, [-256.0]),
    ("@v", {"v": numpy.array([1.5], dtype=numpy.float32)}, numpy.float64, [1.5]),
    ("@a * 2", {"a": [numpy.nan, 2.0]}, numpy.float64, [math.nan, 4.0]),
    ("@s + ''", {"s": ["x", None]}, object, ["x", None]),
    ("@c * 2", {"c": [D("0.5"), D("1.25")]}, object, [D("1"), D("2.5")]),
    ("NULL", {"a": [1, 2]}, object, [None, None]),
    ("@a", {"a": []}, numpy.bool_, []),
])
def test_the_type_of_the_result(text, frame, dtype, expected):
    result = Expression(text).evaluate_columns(frame)
    assert result.dtype == dtype
    assert [None if isinstance(v, float) and math.isnan(v) else v for v in result.tolist()] == \
        [None if isinstance(v, float) and math.isnan(v) else v for v in expected]


@pytest.mark.parametrize("values", [
    [1, "a"],                    # NumPy makes both texts
    [True, 2],                   # NumPy makes both numbers
    [2.5, True],
    [1, 2.5],
    ["a\0", "b"],                # NumPy drops a str's closing NULs
    ("x", b"y\0", None),
    [D("1.5"), 2.5],
    [2**40, -1, 2**63],
], ids=repr)
def test_a_list_keeps_each_value_and_its_kind(values):
    e = Expression("@a")
    expected = [e.evaluate(a=value) for value in values]
    result = e.evaluate_columns({"a": values})
    if result.dtype != numpy.float64:  # numbers all: float64 by design
        expected = [(type(v), v) for v in expected]
        result = [(type(v), v) for v in result]
    assert list(result) == expected
    kept = Expression("TRUE").filter({"a": values})["a"].tolist()
    assert [(type(v), v) for v in kept] == [(type(v), v) for v in values]


def test_a_list_of_lists_is_refused_naming_the_column():
    with pytest.raises(TypeError, match=r"list \(column a, row 0\)"):
        Expression("@a").evaluate_columns({"a": [[1, 2], [3]]})
    for one, kind in ((5, "int"), ("abc", "str"), (b"ab", "bytes")):
        with pytest.raises(TypeError, match=f"column 'b' is one value, not an array or a list: {kind}"):
            Expression("@a").evaluate_columns({"a": [1], "b": one})


def _read_only(values):
    values = numpy.array(values)
    values.flags.writeable = False
    return values


def _unaligned(values, dtype):
    data = numpy.array(values, dtype=dtype).tobytes()
    values = numpy.frombuffer(b"\0" + data, dtype=dtype, offset=1)
    assert dtype == numpy.bool_ or not values.flags.aligned
    return values


GRID = numpy.arange(12.0).reshape(4, 3)


@pytest.mark.parametrize("values, expected", [
    (numpy.arange(8.0)[::2], [0.0, 2.0, 4.0, 6.0]),
    (numpy.arange(4.0)[::-1], [3.0, 2.0, 1.0, 0.0]),
    (GRID[:, 1], [1.0, 4.0, 7.0, 10.0]),
    (GRID.T[2], [2.0, 5.0, 8.0, 11.0]),
    (numpy.arange(8, dtype=numpy.int16)[1::2], [1.0, 3.0, 5.0, 7.0]),
    (numpy.array([1.5, -2.0], dtype=">f8"), [1.5, -2.0]),
    (numpy.array([1.5, -2.0], dtype=">f4"), [1.5, -2.0]),
    (numpy.array([7, -3], dtype=">i4"), [7.0, -3.0]),
    (numpy.array([2**40, -3], dtype=">i8"), [2.0**40, -3.0]),
    (numpy.array([2**16 - 1], dtype=">u2"), [65535.0]),
    (numpy.array([1.5, -2.0], dtype=">f8")[::-1], [-2.0, 1.5]),
    (_read_only([1.0, 2.0]), [1.0, 2.0]),
    (_unaligned([1.5, -2.0], numpy.float64), [1.5, -2.0]),  # read as doubles in place, misaligned
    (_unaligned([7, -3], numpy.int32), [7.0, -3.0]),
    (_unaligned([True, False], numpy.bool_), [True, False]),
], ids=lambda v: getattr(v, "dtype", None) and f"{v.dtype.str}{v.strides}")
def test_a_column_is_read_whatever_its_layout(values, expected):
    assert Expression("@a").evaluate_columns({"a": values}).tolist() == expected
    frame = pandas.DataFrame({"a": values}, index=numpy.arange(len(values)) * 10)
    assert Expression("@a").evaluate_columns(frame).tolist() == expected


@pytest.mark.parametrize("missing", [None, math.nan, numpy.float64("nan"), numpy.float32("nan"),
                                     numpy.float16("nan"), pandas.NA], ids=repr)
def test_every_spelling_of_missing_in_an_object_column_is_null(missing):
    result = Expression("@s").evaluate_columns({"s": numpy.array([missing, "x"], dtype=object)})
    assert result.tolist() == [None, "x"]


@pytest.mark.parametrize("data", [[1.0, 2.0, 3.0], [1, 2, 3], [2**40, 2, 3], ["x", "y", "z"], [True, False, True]],
                         ids=lambda data: type(data[0]).__name__)
def test_a_masked_array_is_null_where_it_is_masked(data):
    masked = numpy.ma.masked_array(numpy.array(data, dtype=object if isinstance(data[0], str) else None),
                                   mask=[False, True, False])
    result = Expression("@a").evaluate_columns({"a": masked})
    assert [None if isinstance(v, float) and math.isnan(v) else v for v in result.tolist()] == [data[0], None, data[2]]
    kept = Expression("TRUE").filter({"a": masked})["a"]
    assert isinstance(kept, numpy.ma.MaskedArray) and kept.mask.tolist() == [False, True, False]


@pytest.mark.parametrize("values, expected", [
    (pandas.arrays.SparseArray([1, 0, 2**40]), [1, 0, 2**40]),
    (pandas.arrays.SparseArray([True, False]), [True, False]),
    (pandas.arrays.SparseArray([1.5, math.nan]), [1.5, None]),
    (pandas.arrays.SparseArray(["a", None]), ["a", None]),
    (pandas.array([7, None], dtype="UInt8"), [7, None]),
    (pandas.array([1.5, None], dtype="Float32"), [1.5, None]),
    (pandas.Categorical([1, None]), [1, None]),
    (pandas.Categorical([True, None]), [True, None]),
], ids=lambda v: str(v.dtype) if hasattr(v, "dtype") else "")
def test_pandas_extension_columns(values, expected):
    result = Expression("@a").evaluate_columns(pandas.DataFrame({"a": values}, index=numpy.arange(len(values))[::-1] + 7))
    assert [None if isinstance(v, float) and math.isnan(v) else v for v in result.tolist()] == expected


def test_errors_null_gives_null_where_a_row_raises():
    frame = {"a": numpy.array([2.0, 0.0, 4.0])}
    result = Expression("1 / @a").evaluate_columns(frame, errors="null")
    assert result.dtype == numpy.float64 and result[0] == 0.5 and math.isnan(result[1]) and result[2] == 0.25


def test_a_call_never_shows_the_values_of_the_one_before():
    # One expression, frames of one size: the rows that raise, or that a
    # stopped call never reached, come back Null whatever was there before.
    e = Expression("1 / @a")
    ones = numpy.ones(5000)
    assert e.evaluate_columns({"a": ones}).tolist() == [1.0] * 5000
    with pytest.raises(EvaluationError):
        e.evaluate_columns({"a": numpy.zeros(5000)})
    zeros_after = ones.copy()
    zeros_after[4000:] = 0.0
    result = e.evaluate_columns({"a": zeros_after}, threads=3, errors="null")
    assert result[:4000].tolist() == [1.0] * 4000 and numpy.isnan(result[4000:]).all()
    assert e.evaluate_columns({"a": numpy.zeros(5000)}, errors="null").tolist() == [None] * 5000


@pytest.mark.parametrize("text, dtype", [("@a * 2", numpy.float64), ("@a > 2", numpy.bool_),
                                         ("LENGTH(SUBSTR('abcdef', 1, @a))", numpy.int32)])
def test_a_result_is_its_own_after_the_next_call_and_the_expression(text, dtype):
    # Values come back without a copy: the next call, on one thread or many,
    # must not write into an array handed out before, nor its loss free it.
    e = Expression(text)
    a = numpy.arange(5000) % 7 + 0.0
    first = e.evaluate_columns({"a": a}, threads=4)
    expected = first.copy()
    second = e.evaluate_columns({"a": a[::-1].copy()}, threads=4)
    assert first.dtype == dtype and first.flags.writeable
    assert (first == expected).all() and not (second == first).all()
    third = e.evaluate_columns({"a": a}, threads=1)
    del e
    assert (first == expected).all() and (third == expected).all()
    first[0] = 1  # the caller's to write


def test_nulls_of_a_float_result_are_nan_after_a_call_without():
    e = Expression("@a * 2")
    assert not numpy.isnan(e.evaluate_columns({"a": numpy.ones(3000)}, threads=3)).any()
    a = numpy.ones(3000)
    a[[5, 2999]] = numpy.nan
    result = e.evaluate_columns({"a": a}, threads=3)
    assert numpy.isnan(result).nonzero()[0].tolist() == [5, 2999] and (numpy.delete(result, [5, 2999]) == 2).all()


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_forked_child_runs_on_threads_of_its_own():
    # The parent's threads are kept between calls; the child has none of
    # them and must not wait for them.
    e = Expression("@a + 1")
    a = numpy.arange(300_000, dtype=float)
    assert (e.evaluate_columns({"a": a}, threads=4) == a + 1).all()
    pid = os.fork()
    if pid == 0:
        code = 3
        try:
            signal.alarm(60)
            code = 0 if (e.evaluate_columns({"a": a}, threads=4) == a + 1).all() else 1
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
    assert (e.evaluate_columns({"a": a}, threads=4) == a + 1).all()


def test_filter_keeps_the_rows_whose_value_is_true(frame):
    e = Expression("(@a * 2 + @b) > 10")
    kept = e.filter(frame)
    expected = frame[(frame.a * 2 + frame.b) > 10]
    pandas.testing.assert_frame_equal(kept, expected)
    subset = {"a": frame.a.to_numpy(), "b": frame.b.to_numpy(), "s": frame.s.to_numpy()}
    kept = e.filter(subset, threads=3)
    assert set(kept) == {"a", "b", "s"}
    pandas.testing.assert_series_equal(pandas.Series(kept["s"], name="s"), expected.s.reset_index(drop=True))


def test_filter_with_errors_null_leaves_out_the_rows_that_raise():
    frame = pandas.DataFrame({"a": [2.0, 0.0, 4.0, 1.0]})
    assert Expression("1 / @a < 1").filter(frame, errors="null").index.tolist() == [0, 2]
    with pytest.raises(EvaluationError) as raised:
        Expression("1 / @a < 1").filter(frame)
    assert raised.value.row == 1


def test_other_threads_run_while_columns_are_computed():
    frame = {"s": numpy.array(["  abcdef  "] * 2_000_000, dtype=object)}
    e = Expression("(UPPER(TRIM(@s)) + LOWER(@s)) LIKE '%X%'")
    e.evaluate_columns({"s": frame["s"][:10]})   # the columns' copy of the tree is made
    done = threading.Event()
    ticks_during = []

    def run():
        e.evaluate_columns(frame, threads=1)
        done.set()

    worker = threading.Thread(target=run)
    worker.start()
    ticks = 0
    while not done.is_set():
        ticks += 1
    worker.join()
    ticks_during.append(ticks)
    assert ticks_during[0] > 1000


@pytest.mark.skipif(not hasattr(os, "getuid") or os.getuid() != 0, reason="wants root, to run as nobody")
def test_more_threads_than_the_system_gives_still_compute_every_row():
    # As nobody, with room for a few more tasks, the system refuses most of
    # the 4000 threads asked for; the run aborted the process then.
    script = """if True:
        import numpy, tarvex
        values = numpy.arange(256 * 4000, dtype=float)
        print((tarvex.Expression("@a + 1").evaluate_columns({"a": values}, threads=4000) == values + 1).all())
    """
    nobody = 65534

    def as_nobody(limited):
        def start():
            if limited:
                tasks = sum(1 for status in glob.glob("/proc/[0-9]*/task/*/status")
                            if _uid_of(status) == nobody)
                resource.setrlimit(resource.RLIMIT_NPROC, (tasks + 16, tasks + 16))
            os.setgid(nobody)
            os.setuid(nobody)
        return start

    def run(code, limited):
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                              preexec_fn=as_nobody(limited), cwd="/")

    if run("import tarvex", False).returncode != 0:
        pytest.skip("nobody cannot read the build")
    done = run(script, True)
    assert (done.returncode, done.stdout.strip()) == (0, "True"), done.stderr


def _uid_of(status):
    try:
        with open(status) as lines:
            return next(int(line.split()[1]) for line in lines if line.startswith("Uid:"))
    except OSError:
        return None
