"""tarvex over Dask DataFrames, on Dask's own scheduler.

The client parses the text once; each task gets the saved tree's bytes and
loads it (once per worker process), so that workers never parse the text and
never receive a live C++ object. A text that does not parse or that strict
mode refuses, a tree that Check() refuses, or a variable that names no
column fails here, before any task is sent.
"""
import contextlib
import functools

import dask.dataframe
import numpy
import pandas

from . import EvaluationError, Expression

__all__ = ["evaluate", "filter"]


def evaluate(ddf, text, *, threads=1, errors="raise", meta=None, strict=True, precedence="two-level"):
    """A Dask Series: the value of ``text`` (a text or an Expression) at
    every row of ``ddf``, as ``Expression.evaluate_columns`` gives it
    partition by partition. Its dtype is what the expression gives on Dask's
    sample of the columns (bool, float64 or object); ``meta`` names another.
    ``strict`` and ``precedence`` read a text as Expression does."""
    expression = _prepared(text, strict, precedence)
    # no rows: raises for a variable with no column, or threads or errors the workers would refuse
    expression.evaluate_columns(ddf._meta, threads=threads, errors=errors)
    if meta is None:
        sample = dask.dataframe.utils.meta_nonempty(ddf._meta)
        dtype = expression.evaluate_columns(sample, errors="null").dtype
        meta = pandas.Series(numpy.empty(0, dtype=dtype), index=ddf._meta.index[:0])
    else:
        meta = dask.dataframe.utils.make_meta(meta, index=ddf._meta.index)
    return ddf.map_partitions(_evaluate_partition, expression.save(), threads, errors, meta.dtype,
                              meta=meta, enforce_metadata=False)


def filter(ddf, text, *, threads=1, errors="raise", strict=True, precedence="two-level"):
    """A Dask DataFrame: the rows of ``ddf`` whose value is TRUE, as
    ``Expression.filter`` keeps them (``errors="skip"`` drops the rows that
    raise or give a value that is no filter's)."""
    expression = _prepared(text, strict, precedence)
    expression.filter(ddf._meta, threads=threads, errors=errors)
    return ddf.map_partitions(_filter_partition, expression.save(), threads, errors,
                              meta=ddf._meta, enforce_metadata=False)


def _prepared(text, strict, precedence):
    if not isinstance(text, Expression):
        return Expression(text, strict=strict, precedence=precedence)
    text._check()  # a missing operand fails here, not in every task
    return text


@functools.lru_cache(maxsize=64)
def _loaded(tree):
    return Expression.load(tree)


def _evaluate_partition(partition, tree, threads, errors, dtype):
    with _row_named(partition):
        values = _loaded(tree).evaluate_columns(partition, threads=threads, errors=errors)
    # No row tells a dtype: take the frame's, so that joining the parts keeps it.
    return values.astype(dtype) if len(values) == 0 else values


def _filter_partition(partition, tree, threads, errors):
    with _row_named(partition):
        return _loaded(tree).filter(partition, threads=threads, errors=errors)


@contextlib.contextmanager
def _row_named(partition):
    """An error's row counts from its partition's first row, which the client
    cannot tell: a note names the row by its index label."""
    try:
        yield
    except EvaluationError as error:
        if error.row is not None and hasattr(error, "add_note"):
            error.add_note(f"at index {partition.index[error.row]!r} (row {error.row} of its partition)")
        raise
