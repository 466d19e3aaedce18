"""A frame of every column kind, shared by the suites."""
import decimal

import numpy
import pandas

D = decimal.Decimal


def random_frame(rows, seed=17):
    """Every column kind the mapping knows, with Nulls of every spelling."""
    rng = numpy.random.default_rng(seed)
    a = rng.uniform(-2, 12, rows).round(2)
    a[rng.random(rows) < 0.1] = numpy.nan
    a[rng.random(rows) < 0.05] = 0.0
    texts = numpy.array([" ab", "AB c", "abx ", "12", "", "x", "1.5", "é", "AB"], dtype=object)
    s = texts[rng.integers(0, len(texts), rows)]
    s[rng.random(rows) < 0.08] = None
    s[rng.random(rows) < 0.04] = pandas.NA
    mixed = numpy.array([1, 2.5, "t", D("1.25"), None, True, numpy.nan, 2**40], dtype=object)
    big = rng.integers(-5, 5, rows, dtype=numpy.int64)
    big[rng.random(rows) < 0.1] = 2**40
    nint = pandas.array(rng.integers(0, 9, rows), dtype="Int64")
    nint[rng.random(rows) < 0.1] = pandas.NA
    nbool = pandas.array(rng.random(rows) < 0.5, dtype="boolean")
    nbool[rng.random(rows) < 0.1] = pandas.NA
    return pandas.DataFrame({
        "a": a,
        "b": rng.integers(-3, 20, rows, dtype=numpy.int64),
        "i32": rng.integers(0, 10, rows, dtype=numpy.int32),
        "big": big,
        "flag": rng.random(rows) < 0.3,
        "s": s,
        "m": mixed[rng.integers(0, len(mixed), rows)],
        "nint": nint,
        "nbool": nbool,
        "ns": pandas.array(s, dtype="string"),
    }, index=numpy.arange(rows) * 3 + 100)
