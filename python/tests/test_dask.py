"""tarvex.dask on a real cluster of worker processes."""
import logging
import os
import signal
import sys
import time

import dask
import dask.dataframe as dd
import numpy
import pandas
import pytest
from distributed import Client, LocalCluster

import tarvex
import tarvex.dask
from frames import random_frame
from tarvex import EvaluationError, Expression, ParseError

F1 = "(@a * 2 + @b) > 10"
F2 = "(@a + @b) * (@a - @b) / (1 + @a * @a) - @b / 3"
F3 = "UPPER(TRIM(@s)) LIKE 'AB%'"


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR) as cluster, \
            Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def frame():
    return random_frame(20000)


@pytest.fixture(scope="module")
def ddf(client, frame):
    return dd.from_pandas(frame, npartitions=6).persist()


def test_filter_equals_pandas(ddf, frame):
    pandas.testing.assert_frame_equal(tarvex.dask.filter(ddf, F1).compute(),
                                      frame[(frame.a * 2 + frame.b) > 10])



def _plain_frames():
    """Frames of plain NumPy columns, which filter gathers itself, in the
    layouts pandas gives them: several blocks of one dtype, a transposed
    block, unusual widths, and indexes of every kind."""
    rng = numpy.random.default_rng(5)
    rows = 3000
    a = rng.uniform(-2, 12, rows)
    a[rng.random(rows) < 0.1] = numpy.nan
    names = numpy.array(["x", None, "ab", 2.5, ("t", 1)], dtype=object)
    plain = pandas.DataFrame({
        "a": a,
        "i8": rng.integers(-100, 100, rows, dtype=numpy.int8),
        "u16": rng.integers(0, 9, rows, dtype=numpy.uint16),
        "big": rng.integers(-2**62, 2**62, rows, dtype=numpy.int64),
        "flag": rng.random(rows) < 0.5,
        "c": rng.random(rows) + 1j * rng.random(rows),
        "f32": rng.random(rows).astype(numpy.float32),
        "s": names[rng.integers(0, len(names), rows)],
    })
    spread = plain.copy()
    spread.insert(1, "b", rng.random(rows) * 10)  # a second float block, not joined
    wide = pandas.DataFrame(numpy.asfortranarray(rng.uniform(-2, 12, (rows, 3))), columns=["a", "z", "z"])
    wide.columns.name = "cols"
    return {
        "range": plain,
        "range stepping down, named": plain.set_axis(pandas.RangeIndex(10**9, 10**9 - 7 * rows, -7, name="n")),
        "labels": plain.set_axis(rng.permutation(rows) * 2 - 500),
        "texts as labels": plain.set_axis([f"r{row}" for row in range(rows)]),
        "two blocks of floats": spread,
        "transposed, same names": wide,
    }


PLAIN = _plain_frames()


@pytest.mark.parametrize("name", PLAIN)
def test_filter_keeps_every_layout(client, name):
    frame = PLAIN[name]
    a = frame.a
    ddf = dd.from_pandas(frame, npartitions=5, sort=False)
    for text, wanted in [("@a > 3", a > 3), ("@a > 100", a > 100), ("TRUE", a.notna() | a.isna())]:
        pandas.testing.assert_frame_equal(tarvex.dask.filter(ddf, text).compute(), frame[wanted.to_numpy()],
                                          check_index_type=True, check_column_type=True)


@pytest.mark.filterwarnings("ignore:Running on a single-machine scheduler")
def test_the_rows_kept_outlive_the_ones_dropped():
    # in this process, so that the texts' references can be counted
    texts = numpy.array([f"t{row}" for row in range(100)], dtype=object)
    frame = pandas.DataFrame({"a": numpy.arange(400.0), "s": texts[numpy.arange(400) % 100]})
    ddf = dd.from_pandas(frame, npartitions=4)

    def parts(text):  # each partition's own result, not a concatenated copy
        return pandas.concat(dask.compute(*tarvex.dask.filter(ddf, text).to_delayed(), scheduler="sync"))

    counts = [sys.getrefcount(text) for text in texts]
    kept = []
    for bound in range(0, 400, 40):
        # each result dropped at once hands its buffer on; the ones kept must stay as they were
        assert len(parts(f"@a >= {bound + 20}")) == 380 - bound
        kept.append(dask.compute(*tarvex.dask.filter(ddf, f"@a < {bound}").to_delayed(), scheduler="sync"))
        kept.append(dask.compute(*tarvex.dask.filter(ddf, "@a > 100").to_delayed(), scheduler="sync")[2].s)
    for bound, rows, column in zip(range(0, 400, 40), kept[::2], kept[1::2]):
        pandas.testing.assert_frame_equal(pandas.concat(rows), frame[frame.a < bound])
        pandas.testing.assert_series_equal(column, frame.s[(frame.a > 100) & (frame.index >= 200) & (frame.index < 300)])
    assert [sys.getrefcount(text) for text in texts] != counts
    del kept, rows, column
    assert [sys.getrefcount(text) for text in texts] == counts


def test_filter_of_texts_equals_pandas_string_methods(frame):
    # Where LIKE and startswith agree: LIKE's walk ends with the value, so
    # an empty text matches every mask.
    texts = frame[frame.s.map(lambda s: isinstance(s, str) and s != "")]
    starts = texts.s.str.strip().str.upper().str.startswith("AB")
    kept = tarvex.dask.filter(dd.from_pandas(texts, npartitions=4), F3, threads=2).compute()
    pandas.testing.assert_frame_equal(kept, texts[starts])


def test_evaluate_equals_pandas(ddf, frame):
    a, b = frame.a, frame.b
    pandas.testing.assert_series_equal(tarvex.dask.evaluate(ddf, F2).compute(),
                                       (a + b) * (a - b) / (1 + a * a) - b / 3, check_names=False)


@pytest.mark.parametrize("text", [F1, "@s + @ns", "@m", "LENGTH(@s) + @nint", "1 / @a"])
def test_evaluate_equals_the_columns_of_one_process(ddf, frame, text):
    expected = Expression(text).evaluate_columns(frame, errors="null")
    got = tarvex.dask.evaluate(ddf, text, errors="null").compute()
    pandas.testing.assert_series_equal(got, expected)


def test_the_meta_is_what_the_partitions_give(ddf):
    assert tarvex.dask.evaluate(ddf, "@i32 > 3")._meta.dtype == bool
    assert tarvex.dask.evaluate(ddf, "@i32 > 3").compute().dtype == bool
    assert tarvex.dask.evaluate(ddf, F2)._meta.dtype == float
    assert tarvex.dask.evaluate(ddf, "@s + 'x'")._meta.dtype == object
    kept = tarvex.dask.filter(ddf, "@i32 = 9")
    assert kept._meta.dtypes.equals(ddf._meta.dtypes)
    # partitions left with no row still give the frame's dtype
    none = tarvex.dask.filter(ddf, "@a > 100")
    assert tarvex.dask.evaluate(none, "@a * 2").compute().dtype == float


@pytest.mark.parametrize("call", [tarvex.dask.evaluate, tarvex.dask.filter])
def test_errors_come_at_once_on_the_client(ddf, call):
    with pytest.raises(ParseError, match="Missing close bracket."):
        call(ddf, "(@a")
    with pytest.raises(EvaluationError, match="No column for variable zz."):
        call(ddf, "@a + @zz")
    with pytest.raises(ValueError, match="errors must be"):
        call(ddf, "@a", errors="ignore")
    with pytest.raises(TypeError, match="threads must be an int"):
        call(ddf, "@a", threads=2.0)


def test_filter_takes_an_expression_of_either_precedence(ddf, frame):
    wanted = frame[(frame.a > 2) & (frame.b < 5)]
    standard = Expression("@a > 2 AND @b < 5", precedence="standard")
    pandas.testing.assert_frame_equal(tarvex.dask.filter(ddf, standard).compute(), wanted)
    pandas.testing.assert_frame_equal(
        tarvex.dask.filter(ddf, "@a > 2 AND @b < 5", precedence="standard", threads=2).compute(), wanted)
    pandas.testing.assert_frame_equal(tarvex.dask.filter(ddf, Expression("(@a > 2) AND (@b < 5)")).compute(), wanted)
    pandas.testing.assert_series_equal(tarvex.dask.evaluate(ddf, Expression(F2)).compute(),
                                       tarvex.dask.evaluate(ddf, F2).compute())


@pytest.mark.parametrize("call", [tarvex.dask.evaluate, tarvex.dask.filter])
def test_strict_mode_refuses_on_the_client(ddf, call):
    with pytest.raises(ParseError, match='reads as \\(\\(@a > 2\\) AND @b\\) < 5; .* or pass precedence="standard"'):
        call(ddf, "@a > 2 AND @b < 5")
    # an Expression made leniently is checked all the same, before any task
    for text in ("(@a *)", "LEFT(@s)"):
        with pytest.raises(ParseError, match="Missing operand for|Invalid argument number"):
            call(ddf, Expression(text, strict=False))


def test_a_filter_value_that_is_no_filters_on_a_worker(ddf, frame):
    with pytest.raises(EvaluationError, match="the filter gives a Double"):
        tarvex.dask.filter(ddf, "@a * 2").compute()
    # skip drops the rows that raise (a = 0) or give no TRUE or FALSE (NaN is Null: dropped anyway)
    kept = tarvex.dask.filter(ddf, "IIF(@b > 3, 1 / @a > 0, @a)", errors="skip").compute()
    pandas.testing.assert_frame_equal(kept, frame[(frame.b > 3) & (frame.a > 0)])


def test_a_row_that_raises_on_a_worker(ddf, frame):
    with pytest.raises(EvaluationError, match="Division by zero") as raised:
        tarvex.dask.evaluate(ddf, "1 / @a").compute()
    assert raised.value.row is not None
    # the row counts from its partition's start: the note names it by its label
    [note] = raised.value.__notes__
    label = int(note.split()[2])
    assert note == f"at index {label} (row {raised.value.row} of its partition)" and frame.a[label] == 0
    start = max(division for division in ddf.divisions[:-1] if division <= label)
    assert frame.index.get_loc(label) - frame.index.get_loc(start) == raised.value.row


def test_a_pickled_expression_goes_to_a_worker_process(client):
    e = Expression("UPPER(@s) + STR(@n)")
    result = client.submit(lambda expression: (os.getpid(), expression.evaluate(s="ab", n=3)), e).result()
    assert result[0] != os.getpid() and result[1] == e.evaluate(s="ab", n=3)


def _slowly(partition):
    time.sleep(0.3)
    return partition


def test_a_worker_killed_mid_computation(client, frame):
    ddf = dd.from_pandas(frame, npartitions=12)
    future = client.compute(tarvex.dask.filter(ddf.map_partitions(_slowly, meta=ddf._meta), F1))
    deadline = time.monotonic() + 30
    busy = []
    while not busy and time.monotonic() < deadline:
        busy = [worker for worker, keys in client.processing().items() if keys]
        time.sleep(0.05)
    assert busy, "no worker took a task"
    time.sleep(0.4)  # past the first partitions, into the others
    victim = client.run(os.getpid)[busy[0]]
    os.kill(victim, signal.SIGKILL)
    assert not future.done()
    pandas.testing.assert_frame_equal(future.result(timeout=120), frame[(frame.a * 2 + frame.b) > 10])
    assert victim not in client.run(os.getpid).values()
