"""The two precedences, strict mode's refusal and checks, and filters that
keep TRUE, drop FALSE and NULL, and refuse any other value."""
import math
import os
import pickle

import numpy
import pandas
import pytest

from tarvex import EvaluationError, Expression, ParseError


def readings():
    """tests/readings.tsv: each text as the two-level and the standard precedence read it."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "readings.tsv")
    with open(path, encoding="utf-8", newline="\n") as table:
        next(table)
        return [tuple(line.rstrip("\n").split("\t")) for line in table]


@pytest.mark.parametrize("text, two_level, standard", readings(), ids=lambda v: v)
def test_every_text_that_reads_otherwise_is_refused(text, two_level, standard):
    if two_level == standard:
        assert Expression(text).brackets == two_level
    else:
        with pytest.raises(ParseError) as raised:
            Expression(text)
        assert raised.value.message == (f'"{text}" reads as {two_level}; for {standard} write those brackets, '
                                        'or pass precedence="standard"')
        assert raised.value.position == 0
    assert Expression(text, strict=False).brackets == two_level
    assert Expression(text, precedence="standard").brackets == standard


def test_the_trap_under_each_precedence():
    # qty = 1 is no match; the two-level reading, ((@qty > 1) AND @price) < 2, says TRUE
    assert Expression("@qty > 1 AND @price < 2", strict=False).evaluate(qty=1, price=1) is True
    standard = Expression("@qty > 1 AND @price < 2", precedence="standard")
    assert (standard.evaluate(qty=1, price=1), standard.evaluate(qty=2, price=1)) == (False, True)
    assert standard.precedence == "standard" and Expression("1").precedence == "two-level"
    assert Expression("(@qty > 1) AND (@price < 2)").evaluate(qty=1, price=1) is False
    with pytest.raises(ValueError, match="precedence must be 'two-level' or 'standard', not 'sql'"):
        Expression("1", precedence="sql")


def test_the_refusal_is_escaped_on_one_line():
    with pytest.raises(ParseError) as raised:
        Expression("'a\nb' = 1 AND 1 < 2")
    assert raised.value.message.startswith("\"'a\\nb' = 1 AND 1 < 2\" reads as (('a\\nb' = 1) AND 1) < 2; ")


@pytest.mark.parametrize("text, message", [
    ("(1 *)", "Missing operand for *."),
    ("@a BETWEEN 1 AND", "Missing operand for BETWEEN."),
    ("LEFT(@s) AND @a < 2", "Invalid argument number for function LEFT."),  # before the readings
    ("IIF(@a, 1)", "Invalid argument number for function IIF."),
])
def test_strict_checks_before_any_value(text, message):
    with pytest.raises(ParseError) as raised:
        Expression(text)
    assert (raised.value.message, raised.value.position) == (message, 0)
    # strict=False leaves it to evaluation, whose message may say less
    with pytest.raises(EvaluationError):
        Expression(text, strict=False).evaluate(a=1, s="x")


def test_nan_is_null():
    e = Expression("COALESCE(@x, -1)")
    assert e.evaluate(x=float("nan")) == -1 and e.evaluate(x=numpy.float32("nan")) == -1
    assert Expression("@x IS NULL").evaluate(x=math.nan) is True
    assert Expression("@x").evaluate(x=numpy.nan) is None
    assert e.evaluate(x=math.inf) == math.inf


def test_sql_forms_on_a_row_with_nulls():
    e = Expression("(@note IS NULL) OR (UPPER(COALESCE(@note, '')) NOT LIKE '%GIFT%')")
    assert [e.evaluate(note=n) for n in (None, "a gift", "plain")] == [True, False, True]
    assert Expression('@"Computer Science" + @\'^GSPC\'').evaluate({"Computer Science": 1, "^GSPC": 2}) == 3


def test_pickling_keeps_the_tree_not_the_precedence():
    e = Expression("@a OR @b AND @c", precedence="standard")
    copy = pickle.loads(pickle.dumps(e))
    assert (copy.brackets, copy.precedence) == ("@a OR (@b AND @c)", "two-level")
    assert copy.evaluate(a=True, b=False, c=False) is e.evaluate(a=True, b=False, c=False) is True
    # no tree: the text, parsed again with its precedence
    comment = pickle.loads(pickle.dumps(Expression("// none", precedence="standard")))
    assert comment.precedence == "standard"


FRAME = {"v": numpy.array([1.0, 2.0, 3.0, 4.0, 5.0]),
         "k": numpy.array([True, False, None, 7.5, "x"], dtype=object)}


def test_filter_keeps_true_and_drops_false_and_null():
    kept = Expression("@k").filter({"v": FRAME["v"][:3], "k": FRAME["k"][:3]})
    assert kept["v"].tolist() == [1.0]


def test_filter_refuses_a_value_that_is_no_filters():
    with pytest.raises(EvaluationError) as raised:
        Expression("@k").filter(FRAME)
    assert (raised.value.message, raised.value.row) == ("the filter gives a Double (7.5), not TRUE or FALSE", 3)
    with pytest.raises(EvaluationError, match="row 0: the filter gives a Double \\(2\\), not TRUE or FALSE"):
        Expression("@v * 2").filter(FRAME)
    # a result of one kind: the first row with a value is the one named
    with pytest.raises(EvaluationError, match="row 2: the filter gives a Double \\(6\\)"):
        Expression("@v * 2").filter({"v": numpy.array([numpy.nan, numpy.nan, 3.0])})
    with pytest.raises(EvaluationError, match="row 1: the filter gives a String \\(ab\\)"):
        Expression("@s").filter({"s": [None, "ab", "c"]})
    # the lower row's error comes first, the engine's or the value's
    with pytest.raises(EvaluationError, match="row 0: Division by zero"):
        Expression("IIF(@v = 1, 1 / 0, @v)").filter(pandas.DataFrame(FRAME))
    with pytest.raises(EvaluationError, match="row 0: the filter gives a Double \\(1\\)"):
        Expression("IIF(@v = 2, 1 / 0, @v)").filter(pandas.DataFrame(FRAME), threads=2)


@pytest.mark.parametrize("errors", ["skip", "null"])
def test_filter_drops_rows_that_raise_or_are_no_filters(errors):
    frame = pandas.DataFrame(FRAME)
    kept = Expression("IIF(@v = 1, 1 / 0, @k)").filter(frame, errors=errors, threads=2)
    assert kept.index.tolist() == [] and list(kept.columns) == ["v", "k"]
    kept = Expression("(@v > 1) AND (@v < 5)").filter(frame, errors=errors)
    assert kept.v.tolist() == [2.0, 3.0, 4.0]


def test_skip_is_for_filters():
    with pytest.raises(ValueError, match="errors must be 'raise' or 'null', not 'skip'"):
        Expression("@v").evaluate_columns(FRAME, errors="skip")
    with pytest.raises(ValueError, match="errors must be 'raise', 'null' or 'skip', not 'drop'"):
        Expression("@v > 1").filter(FRAME, errors="drop")
