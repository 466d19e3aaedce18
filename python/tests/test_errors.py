"""Every exception tarvex raises, with its attributes."""
import decimal
import pickle

import numpy
import pandas
import pytest

from tarvex import Error, EvaluationError, Expression, ParseError


def test_the_classes():
    assert issubclass(ParseError, Error) and issubclass(EvaluationError, Error)
    assert issubclass(Error, Exception)


@pytest.mark.parametrize("text, message, position", [
    ("(1+2", "Missing close bracket.", 5),
    ("1+2)", "Missing open bracket.", 6),
    ("'abc", "Missing end of string.", 5),
    ("1 /* x", "Missing end of comment.", 7),
    ("FOO(1)", "Undeclared identifier: FOO.", 4),
])
def test_a_text_that_does_not_parse(text, message, position):
    with pytest.raises(ParseError) as raised:
        Expression(text)
    assert (raised.value.message, raised.value.position, str(raised.value)) == (message, position, message)


@pytest.mark.parametrize("text, values, message", [
    ("1 / 0", {}, "Division by zero"),
    ("'a' * 2", {}, "Could not convert variant of type (String) into type (Double)"),
    ("@a + @b", {"a": 1}, "No value for variable b was given."),
    ("", {}, "Missing expression or expression tree."),
])
def test_an_evaluation_that_fails(text, values, message):
    with pytest.raises(EvaluationError) as raised:
        Expression(text).evaluate(**values)
    assert (raised.value.message, raised.value.row, str(raised.value)) == (message, None, message)


def test_a_failing_row_is_named():
    frame = {"a": numpy.array([1.0, 0.0, 2.0, 0.0])}
    with pytest.raises(EvaluationError) as raised:
        Expression("1 / @a").evaluate_columns(frame, threads=2)
    assert (raised.value.message, raised.value.row) == ("Division by zero", 1)
    assert str(raised.value) == "row 1: Division by zero"


def test_a_variable_with_no_column():
    with pytest.raises(EvaluationError) as raised:
        Expression("@a + @zz").evaluate_columns({"a": [1.0]})
    assert (raised.value.message, raised.value.row) == ("No column for variable zz.", None)


def test_a_damaged_tree():
    with pytest.raises(Error) as raised:
        Expression.load(b"\x07garbage")
    assert type(raised.value) is Error and raised.value.message == "Invalid file."
    data = Expression("1 + 2").save()
    with pytest.raises(Error, match="Invalid file."):
        Expression.load(data[:-3])


def test_a_tree_too_deep_to_copy_is_refused_on_every_call():
    # the two-level NOT builds its chain without recursion: deeper than a saved tree may be
    deep = Expression("NOT " * 200000 + "@a")
    assert deep.evaluate(a=True) is True
    for _ in range(2):
        with pytest.raises(Error, match="Expression too deeply nested."):
            deep.evaluate_columns({"a": [True]})
        with pytest.raises(Error, match="Expression too deeply nested."):
            deep.filter({"a": [True]})


def test_an_expression_without_a_tree_does_not_save():
    with pytest.raises(Error, match="Missing expression or expression tree."):
        Expression("").save()


@pytest.mark.parametrize("error", [
    Error("m"), ParseError("m", 3), EvaluationError("m"), EvaluationError("m", 7)], ids=repr)
def test_exceptions_pickle_with_their_attributes(error):
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is type(error) and vars(copy) == vars(error) and str(copy) == str(error)


def test_bad_arguments_to_columns():
    e = Expression("@a")
    with pytest.raises(ValueError, match="errors must be"):
        e.evaluate_columns({"a": [1]}, errors="ignore")
    with pytest.raises(ValueError, match="threads"):
        e.evaluate_columns({"a": [1]}, threads=-1)
    for threads in (1.0, None, "2"):
        with pytest.raises(TypeError, match="threads must be an int"):
            e.evaluate_columns({"a": [1]}, threads=threads)
    for threads in (numpy.int64(3), True, 2**31, 2**70):
        assert e.evaluate_columns({"a": [1] * 5}, threads=threads).tolist() == [1] * 5
    with pytest.raises(ValueError, match="differ in length"):
        e.evaluate_columns({"a": [1], "b": [1, 2]})
    for frame in ([1, 2], pandas.Series([1.0], name="a"), numpy.zeros(1, dtype=[("a", "f8")]), None):
        with pytest.raises(TypeError, match="frame must be a pandas DataFrame or a mapping"):
            e.evaluate_columns(frame)
    with pytest.raises(TypeError, match="datetime64"):
        e.evaluate_columns({"a": numpy.array(["2024-01-01"], dtype="datetime64[D]")})


@pytest.mark.parametrize("text, position, rest", [
    ("1 2", 3, "2"),
    ("1 +", 3, "+"),                              # the last token never acts as an operator
    ("TRIM(@s) x", 10, "x"),
    ("1 /* one */ + 2", 3, "/* one */ + 2"),
    ("1 'a\tb\\c\x01'", 3, "'a\\tb\\\\c\\x01'"),   # escaped as the tool writes tokens
    ("1 '" + "y" * 30 + "'", 3, "'" + "y" * 19),  # cut to 20 bytes before the escapes
])
def test_unused_text_is_refused(text, position, rest):
    with pytest.raises(ParseError) as raised:
        Expression(text)
    assert (raised.value.message, raised.value.position) == (f"Unexpected text at position {position}: {rest}", position)


def test_strict_false_takes_the_components_rule():
    assert Expression("1 2", strict=False).evaluate() == 1
    assert Expression("1 // a comment is used text").evaluate() == 1


@pytest.mark.parametrize("value, error, message", [
    (10**400, OverflowError, "too large"),
    (decimal.Decimal("1e30"), ValueError, "Decimal 1E[+]30 is outside the Currency range"),
    (decimal.Decimal("-1e999999999"), ValueError, "Decimal -1E[+]999999999 is outside the Currency range"),
    (decimal.Decimal("NaN"), ValueError, "Decimal NaN is outside the Currency range"),
    (decimal.Decimal("-Infinity"), ValueError, "Decimal -Infinity is outside the Currency range"),
    (decimal.Decimal("sNaN"), ValueError, "Decimal sNaN is outside the Currency range"),
    ("x\ud800", ValueError, "surrogates not allowed"),  # a lone surrogate that surrogateescape did not make
    ([1], TypeError, "tarvex takes no value of type list"),
], ids=lambda v: repr(v)[:20])
def test_a_value_tarvex_cannot_take_is_refused_naming_where_it_is(value, error, message):
    with pytest.raises(error, match=f"{message}.* \\(variable v\\)$"):
        Expression("@v").evaluate(v=value)
    for cells in ([1, value], ["a", value]):  # among numbers, and among texts
        with pytest.raises(error, match=f"{message}.* \\(column v, row 1\\)$"):
            Expression("@v").evaluate_columns({"v": numpy.array(cells, dtype=object)})


def run_apart(code):
    """Runs code in a fresh interpreter, which a crash ends alone; its output."""
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, (done.returncode, done.stderr)
    return done.stdout


def test_a_handler_that_evaluates_again_meets_the_depth_error():
    # under a raised recursion limit the stack ran out at about 3,400 levels
    out = run_apart("""
import sys
import tarvex
sys.setrecursionlimit(1000000)
e = tarvex.Expression("@a + 1")
levels = [0]
def handler(name):
    levels[0] += 1
    return e.evaluate(handler)
try:
    e.evaluate(handler)
except tarvex.EvaluationError as error:
    print(error.message, levels[0] > 100)
""")
    assert out == "Expression too deeply nested. True\n"


def test_columns_on_a_thread_with_a_small_stack():
    # the tree is loaded there, which needs no stack; the columns crashed
    out = run_apart("""
import threading
import numpy
import tarvex
for depth, size in ((200, 64), (100, 32)):
    data = tarvex.Expression("-(" * depth + "@a" + ")" * depth).save()
    got = []
    def body():
        e = tarvex.Expression.load(data)
        try:
            got.append(list(e.evaluate_columns({"a": numpy.array([1.0, 2.0])})))
        except tarvex.EvaluationError as error:
            got.append(error.message)
    threading.stack_size(size * 1024)
    thread = threading.Thread(target=body)
    thread.start()
    thread.join()
    print(got[0] in ([1.0, 2.0], "Expression too deeply nested."))
""")
    assert out == "True\nTrue\n"
