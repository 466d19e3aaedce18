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

try:
    from pandas.core.internals import BlockManager
except ImportError:  # a pandas laid out otherwise takes its rows with iloc
    BlockManager = None

from . import EvaluationError, Expression
from ._tarvex import _take_rows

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
        kept = _loaded(tree)._batch(partition, threads, errors, True)
    return _kept_rows(partition, kept)


def _kept_rows(frame, kept):
    """``frame.iloc[numpy.flatnonzero(kept)]``. Where every block holds plain
    NumPy values, the rows are gathered at once into one buffer that the
    next partition reuses once this one's rows are dropped, and a range index
    gives its labels without being read."""
    manager = frame._mgr
    if not _plain(manager):
        return frame.iloc[numpy.flatnonzero(kept)]
    index = frame.index
    # where RangeIndex takes as Index does: into the index class it names
    ranged = type(index) is pandas.RangeIndex and pandas.RangeIndex.take is pandas.Index.take
    blocks = manager.blocks
    taken = _take_rows(kept, [block.values for block in blocks] + ([(index.start, index.step)] if ranged else []))
    labels = index._constructor._simple_new(taken.pop(), name=index.name) if ranged \
        else index.take(numpy.flatnonzero(kept))
    rows = type(manager)(tuple(block.make_block_same_class(values) for block, values in zip(blocks, taken)),
                         [manager.axes[0], labels], verify_integrity=False)
    made = frame._constructor_from_mgr(rows, axes=rows.axes) if hasattr(frame, "_constructor_from_mgr") \
        else frame._constructor(rows)
    return made.__finalize__(frame, method="take")


def _plain(manager):
    return BlockManager is not None and isinstance(manager, BlockManager) and all(
        type(block.values) is numpy.ndarray and block.values.dtype.kind in "biufcO"
        and block.values.dtype.itemsize in (1, 2, 4, 8, 16) for block in manager.blocks)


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
